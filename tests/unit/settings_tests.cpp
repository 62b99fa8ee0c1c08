// The player's settings file, the launcher's options over it, and the scale
// that fits a screen.
#include "main/main.h"
#include "stderr_capture.h"
#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uid_t nobodyid = 65534;

struct chosenvalues {
    int mode, scale, music, sounds, pauseonfocusloss;
};

chosenvalues values(const settings &s) { return {s.mode, s.scale, s.music, s.sounds, s.pauseonfocusloss}; }

bool operator==(const chosenvalues &a, const chosenvalues &b)
{
    return a.mode == b.mode && a.scale == b.scale && a.music == b.music && a.sounds == b.sounds &&
           a.pauseonfocusloss == b.pauseonfocusloss;
}

void PrintTo(const chosenvalues &v, std::ostream *os)
{
    *os << "{mode " << v.mode << ", scale " << v.scale << ", music " << v.music << ", sounds " << v.sounds << ", pause "
        << v.pauseonfocusloss << "}";
}

const chosenvalues defaults = {displayauto, scaleauto, 1, 1, 1};

class Settings : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        start_allegro_for_tests();
        override_config_data("", 0);  // where the game's sound layer keeps its settings
    }
    void TearDown() override { override_config_data("", 0); }

    static void put_text(const fs::path &where, const std::string &text) { std::ofstream(where) << text; }

    std::string write_file(const std::string &text)
    {
        std::string path = (dir / "kubiral.cfg").string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The settings the file at path gives, and what was said of it. A read
    // that would wait is ended by an alarm.
    std::string read(const std::string &path, settings &s, const settings &given = nothing_given())
    {
        stderr_capture capture;
        alarm(hangseconds);
        read_settings(path, s, given);
        alarm(0);
        return capture.said();
    }

    static constexpr unsigned hangseconds = 20;
};

// Exactly these lines were said of the file at path, each as found after
// "Kubiral: <path>: ", in any order.
void expect_said(const std::string &said, const std::string &path, const std::vector<std::string> &expected)
{
    EXPECT_EQ(lines(said), static_cast<long>(expected.size())) << said;
    for (const std::string &line : expected)
        EXPECT_NE(said.find("Kubiral: " + path + ": " + line + "\n"), std::string::npos) << said;
}

// A table of the actions' keys or buttons, some of them moved.
template <typename Action, std::size_t N>
std::array<int, N> moved(std::array<int, N> table, std::initializer_list<std::pair<Action, int>> changes)
{
    for (auto [action, to] : changes)
        table[action] = to;
    return table;
}

// What the key map moved, as the library's keyboard will read it.
std::vector<std::pair<int, int>> moved_keys()
{
    std::vector<std::pair<int, int>> moved;
    for (int keycode = 0; keycode < 512; keycode++) {
        int to = get_config_int("xkeymap", ("keycode" + std::to_string(keycode)).c_str(), -1);
        if (to != -1)
            moved.emplace_back(keycode, to);
    }
    return moved;
}

TEST_F(Settings, FileSetsEachKeyAndABadValueKeepsTheDefaultWithOneLine)
{
    const struct {
        const char *what;
        const char *text;
        chosenvalues want;
        std::vector<std::string> said;  // the lines on stderr, each as found in it after the path
    } cases[] = {
        {"empty", "", defaults, {}},
        {"every key",
         "mode = window\nscale = 3\nmusic = off\nsounds = off\npause_on_focus_loss = off\n",
         {displaywindow, 3, 0, 0, 0},
         {}},
        {"full screen, scale auto, all on",
         "mode = fullscreen\nscale = auto\nmusic = on\n",
         {displayfullscreen, scaleauto, 1, 1, 1},
         {}},
        {"a key map beside the keys",
         "music = off\n[xkeymap]\nkeycode38 = 82\n",
         {displayauto, scaleauto, 0, 1, 1},
         {}},
        {"Windows line ends", "music = off\r\nsounds = off\r\n", {displayauto, scaleauto, 0, 0, 1}, {}},
        {"bad values",
         "mode = big\nscale = 5\nmusic = maybe\nsounds = off\n",
         {displayauto, scaleauto, 1, 0, 1},
         {"'big' is no value for mode (it takes auto, window or fullscreen); the default is used",
          "'5' is no value for scale (it takes auto, 1, 2, 3 or 4); the default is used",
          "'maybe' is no value for music (it takes on, off, yes, no, true, false, 1 or 0); the default is used"}},
        {"every way to say on and off, in any case",
         "music = No\nsounds = FALSE\npause_on_focus_loss = 0\nmode = Window\n",
         {displaywindow, scaleauto, 0, 0, 0},
         {}},
        {"yes, true and 1", "music = yes\nsounds = true\npause_on_focus_loss = 1\n", defaults, {}},
        {"comments at the ends of lines",
         "music = off # quiet at night\nscale = 2\t#\xc3\xa0 deux\nmode = window#\n",
         {displaywindow, 2, 0, 1, 1},
         {}},
        {"unknown keys, near a known one or not",
         "scael = 2\npause_on_focus_lost = off\nvolume = 11\nmusic = off\n",
         {displayauto, scaleauto, 0, 1, 1},
         {"no setting 'scael' (did you mean 'scale'?); the line is ignored",
          "no setting 'pause_on_focus_lost' (did you mean 'pause_on_focus_loss'?); the line is ignored",
          "no setting 'volume'; the line is ignored"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write_file(c.text);
        settings s;
        std::string said = read(path, s);
        EXPECT_EQ(values(s), c.want);
        expect_said(said, path, c.said);
        override_config_data("", 0);
    }
}

TEST_F(Settings, ABadValueSaysWhenAnOptionDecidesInstead)
{
    settings given = nothing_given();
    given.scale = 2;
    settings s;
    std::string said = read(write_file("scale = 9\n"), s, given);
    EXPECT_NE(said.find("'9' is no value for scale (it takes auto, 1, 2, 3 or 4); the command line's choice is used"),
              std::string::npos)
        << said;
}

TEST_F(Settings, MissingFileMeansTheDefaults)
{
    settings s;
    std::string said = read((dir / "none" / "kubiral.cfg").string(), s);
    said += read("", s);
    EXPECT_EQ(values(s), defaults);
    EXPECT_EQ(said, "");
}

// Anything but a regular file the game can read is never opened in a way
// that waits or reads from it: one line names it and why, and the defaults
// are played.
TEST_F(Settings, WhatIsNoReadableFileIsNamedAndTheDefaultsUsed)
{
    const fs::path cfg = dir / "kubiral.cfg";
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    const struct {
        const char *what;
        std::function<void()> make;
        std::string said;  // the line after "Kubiral: "
    } cases[] = {
        {"a FIFO", [&] { mkfifo(cfg.c_str(), 0644); }, cfg.string() + " is not a regular file"},
        {"a link to a FIFO", [&] { fs::create_symlink(dir / "fifo", cfg); },
         cfg.string() + ", a link to " + (dir / "fifo").string() + ", is not a regular file"},
        {"a terminal or other device", [&] { fs::create_symlink("/dev/tty", cfg); },
         cfg.string() + ", a link to /dev/tty, is not a regular file"},
        {"a folder", [&] { fs::create_directory(cfg); }, cfg.string() + " is not a regular file"},
        {"a link loop", [&] { fs::create_symlink(cfg, cfg); }, cfg.string() + ": " + std::strerror(ELOOP)},
        {"over 64 KiB", [&] { std::ofstream(cfg) << "music = off\n"
                                                 << std::string(1 << 16, '\n'); },
         cfg.string() + " is larger than 65536 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(cfg);
        c.make();
        settings s;
        std::string said = read(cfg.string(), s);
        EXPECT_EQ(values(s), defaults);
        EXPECT_EQ(said, "Kubiral: " + c.said + "; the default settings are used\n");
    }
}

TEST_F(Settings, AFileThePlayerMayNotReadIsNamedWithTheReason)
{
    std::string path = write_file("music = off\n");
    chmod(path.c_str(), 0);
    if (geteuid() == 0)
        setfsuid(nobodyid);  // root reads it all the same
    settings s;
    std::string said = read(path, s);
    if (geteuid() == 0)
        setfsuid(0);
    EXPECT_EQ(values(s), defaults);
    EXPECT_EQ(said, "Kubiral: " + path + ": " + std::strerror(EACCES) + "; the default settings are used\n");
}

// The library's parser decodes the text as UTF-8, loops forever on some
// bytes and overflows its line buffer on others: it sees printable ASCII
// alone. Comments may be in any language; another line with any other byte
// is named and dropped, and the rest of the file still counts.
TEST_F(Settings, OnlyPrintableAsciiLinesReachTheLibrary)
{
    const std::string emoji = "\xf0\x9f\x8e\xae";
    const struct {
        const char *what;
        std::string line;
        std::string said;  // "" when the line is dropped silently or read
    } cases[] = {
        {"a comment in any language", "# Einstellungen f\xc3\xbcr " + emoji, ""},
        {"an indented comment", "  \t# \xff\xfe\xfd", ""},
        {"a comment of 300 bytes ending in an emoji", "#" + std::string(253, 'x') + emoji + std::string(42, 'y'), ""},
        {"a value of 300 bytes ending in an emoji", "mode = " + std::string(247, 'x') + emoji + "y",
         "line 2 holds \\xf0, which is not printable ASCII; the line is ignored"},
        {"bytes FD, FE and FF with continuation bytes", "sounds = \xfd\xbf\xbf\xbf\xbf\xbf",
         "line 2 holds \\xfd, which is not printable ASCII; the line is ignored"},
        {"FE", "\xfe\x80\x80\x80\x80\x80\x80 = on",
         "line 2 holds \\xfe, which is not printable ASCII; the line is ignored"},
        {"a Latin-1 value", "mode = fen\xeatre",
         "line 2 holds \\xea, which is not printable ASCII; the line is ignored"},
        {"a NUL byte", std::string("sounds = off\0x", 14),
         "line 2 holds \\x00, which is not printable ASCII; the line is ignored"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write_file("music = off\n" + c.line + "\nscale = 2\n");
        settings s;
        std::string said = read(path, s);
        EXPECT_EQ(values(s), (chosenvalues{displayauto, 2, 0, 1, 1})) << "the other lines count";
        EXPECT_EQ(said, c.said.empty() ? "" : "Kubiral: " + path + ": " + c.said + "\n");
        override_config_data("", 0);
    }
}

// Every line of the key map is checked before the library sees it: its X
// key codes index a table of 256, its key numbers the key array.
TEST_F(Settings, KeyMapTakesOnlyKeyCodesAndKeysTheLibraryHas)
{
    const std::string keycodes = "an X key code is keycode8 to keycode255; the line is ignored";
    const std::string keynumbers = "a key number is 1 to " + std::to_string(KEY_MAX - 1) + "; the line is ignored";
    const struct {
        const char *line;
        std::vector<std::pair<int, int>> moved;
        std::string said;  // after "[xkeymap] '<line>': "
    } cases[] = {
        {"keycode38 = 82", {{38, 82}}, ""},
        {"keycode8 = 1", {{8, 1}}, ""},
        {"keycode255 = 126", {{255, 126}}, ""},
        {"keycode38 = 0", {}, keynumbers},
        {"keycode38 = 127", {}, keynumbers},
        {"keycode38 = 128", {}, keynumbers},
        {"keycode38 = 100000", {}, keynumbers},
        {"keycode38 = -1", {}, keynumbers},
        {"keycode38 = left", {}, keynumbers},
        {"keycode38 = 0x52", {}, keynumbers},
        {"keycode38 = 82 # A as left", {{38, 82}}, ""},
        {"keycode38 = 99999999999999999999", {}, keynumbers},
        {"keycode7 = 82", {}, keycodes},
        {"keycode256 = 82", {}, keycodes},
        {"keycode-1 = 82", {}, keycodes},
        {"keycode = 82", {}, keycodes},
        {"left = 82", {}, keycodes},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        std::string path = write_file(std::string("[xkeymap]\n") + c.line + "\n");
        settings s;
        std::string said = read(path, s);
        EXPECT_EQ(moved_keys(), c.moved);
        std::string line = std::string(c.line).substr(0, std::string(c.line).find(" #"));
        EXPECT_EQ(said, c.said.empty() ? "" : "Kubiral: " + path + ": [xkeymap] '" + line + "': " + c.said + "\n");
        override_config_data("", 0);
    }
}

// [keys] moves the actions of play to keys named as the library names them,
// in any case. A name no key has, or a key that would serve two actions,
// is said, and the action keeps its own key.
TEST_F(Settings, KeysMoveActionsByName)
{
    const std::array<int, keyactions> own = {KEY_LEFT, KEY_RIGHT, KEY_DOWN, KEY_SPACE, KEY_P, KEY_M, KEY_ESC};
    auto with = [&own](std::initializer_list<std::pair<keyaction, int>> changes) { return moved(own, changes); };
    const struct {
        const char *what;
        const char *text;
        std::array<int, keyactions> want;
        std::vector<std::string> said;  // after "Kubiral: <path>: "
    } cases[] = {
        {"none moved", "", own, {}},
        {"WASD and Q",
         "[keys]\nleft = A\nright = d\ndown = S\nrotate = w\nquit = Q\n",
         with({{leftkey, KEY_A}, {rightkey, KEY_D}, {downkey, KEY_S}, {rotatekey, KEY_W}, {quitkey, KEY_Q}}),
         {}},
        {"names of several letters",
         "[keys]\nrotate = UP\npause = Pause\nmusic = f1\n",
         with({{rotatekey, KEY_UP}, {pausekey, KEY_PAUSE}, {musickey, KEY_F1}}),
         {}},
        {"left and right swapped",
         "[keys]\nleft = RIGHT\nright = LEFT\n",
         with({{leftkey, KEY_RIGHT}, {rightkey, KEY_LEFT}}),
         {}},
        {"a name no key has",
         "[keys]\nleft = Lfet\nright = D\n",
         with({{rightkey, KEY_D}}),
         {"[keys] 'left = Lfet': no key has that name; left stays on LEFT"}},
        {"a key already another action's",
         "[keys]\nleft = SPACE\n",
         own,
         {"[keys] 'left = SPACE': SPACE is also rotate's key; left stays on LEFT"}},
        {"one key for two moved actions",
         "[keys]\nleft = A\nright = A\n",
         with({{rightkey, KEY_A}}),
         {"[keys] 'left = A': A is also right's key; left stays on LEFT"}},
        {"an action it does not know",
         "[keys]\nrotte = W\njump = J\n",
         own,
         {"[keys] no setting 'rotte' (did you mean 'rotate'?); the line is ignored",
          "[keys] no setting 'jump'; the line is ignored"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write_file(c.text);
        settings s;
        std::string said = read(path, s);
        stderr_capture capture;
        bind_keys(s, path);
        said += capture.said();
        EXPECT_EQ(actionkeys, c.want);
        expect_said(said, path, c.said);
        override_config_data("", 0);
    }
    actionkeys = own;
}

// [pad] moves the pad's actions to other buttons by number; [joystick]
// names the device of a pad the library does not find itself, which goes
// where its joystick driver reads it.
TEST_F(Settings, PadButtonsMoveByNumberAndTheDeviceReachesTheLibrary)
{
    auto with = [](std::initializer_list<std::pair<padaction, int>> changes) {
        return moved(defaultpadbuttons, changes);
    };
    const struct {
        const char *what;
        const char *text;
        std::array<int, padactions> want;
        const char *device;             // "" for none
        std::vector<std::string> said;  // after "Kubiral: <path>: "
    } cases[] = {
        {"none moved", "", defaultpadbuttons, "", {}},
        {"moved, any case",
         "[pad]\nRotate = 2\npause = 9\nquit = 31\n",
         with({{padrotate, 2}, {padpause, 9}, {padquit, 31}}),
         "",
         {}},
        {"not a button",
         "[pad]\nrotate = 32\nmusic = -1\nback = x\nenter = 0x7\nchoose = 1\n",
         with({{padchoose, 1}}),
         "",
         {"[pad] 'rotate = 32': a button is 0 to 31; rotate stays on button 0",
          "[pad] 'music = -1': a button is 0 to 31; music stays on button 3",
          "[pad] 'back = x': a button is 0 to 31; back stays on button 1",
          "[pad] 'enter = 0x7': a button is 0 to 31; enter stays on button 7"}},
        {"a direction is no button, nor is a typo",
         "[pad]\nleft = 4\nrotat = 2\n",
         defaultpadbuttons,
         "",
         {"[pad] no setting 'left'; the line is ignored",
          "[pad] no setting 'rotat' (did you mean 'rotate'?); the line is ignored"}},
        {"the device", "[joystick]\njoystick_device = /tmp/pads/js0\n", defaultpadbuttons, "/tmp/pads/js0", {}},
        {"a device that is no path, and what the game does not take",
         "[joystick]\njoystick_device = js0\njoytype = LNXA\n",
         defaultpadbuttons,
         "",
         {"[joystick] 'joystick_device = js0': a pad's device is a path from /; the line is ignored",
          "[joystick] no setting 'joytype'; the line is ignored"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write_file(c.text);
        settings s;
        std::string said = read(path, s);
        EXPECT_EQ(s.padbuttons, c.want);
        EXPECT_STREQ(get_config_string("joystick", "joystick_device", ""), c.device);
        expect_said(said, path, c.said);
        override_config_data("", 0);
    }
}

// The lines about the settings also go to a log of this start alone, for
// a player who started the game from the desktop and saw no stderr; a link
// in its place is replaced, never followed.
TEST_F(Settings, LinesAreKeptInALogOfTheLastStart)
{
    const fs::path log = dir / "state" / "kubiral" / "kubiral.log";
    std::string path = write_file("scael = 2\n");
    settings s;
    keep_settings_log(log.string());
    std::string said = read(path, s);
    keep_settings_log(log.string());  // the next start says nothing
    std::ifstream none(log);
    EXPECT_FALSE(none.good()) << "the last start's lines are gone";

    put_text(dir / "victim", "precious");
    fs::create_directories(log.parent_path());
    fs::create_symlink(dir / "victim", log);
    keep_settings_log(log.string());
    said = read(path, s);
    keep_settings_log("");  // no more logging for the other tests
    std::ifstream f(log);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()), said);
    EXPECT_NE(said, "");
    EXPECT_EQ(fs::status(log.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    std::ifstream victim(dir / "victim");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), std::istreambuf_iterator<char>()), "precious");
}

TEST_F(Settings, TheFileIsNeverWritten)
{
    const std::string text = "# mine\nscale = 2\n";
    std::string path = write_file(text);
    settings s;
    read(path, s);
    set_config_string(nullptr, "scale", "4");  // as the library might, on the player's behalf
    override_config_data("", 0);
    std::ifstream f(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()), text);
}

TEST(SettingsPath, FollowsTheBaseDirectorySpecification)
{
    const struct {
        const char *confighome;  // nullptr: unset
        const char *home;
        const char *want;
    } cases[] = {
        {"/cfg", "/home/p", "/cfg/kubiral/kubiral.cfg"},
        {nullptr, "/home/p", "/home/p/.config/kubiral/kubiral.cfg"},
        {"relative/cfg", "/home/p", "/home/p/.config/kubiral/kubiral.cfg"},
        {"", "/home/p", "/home/p/.config/kubiral/kubiral.cfg"},
        {nullptr, nullptr, ""},
    };
    std::string keepconfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    std::string keephome = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const auto &c : cases) {
        c.confighome ? setenv("XDG_CONFIG_HOME", c.confighome, 1) : unsetenv("XDG_CONFIG_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(settings_path(), c.want) << (c.confighome ? c.confighome : "(unset)");
    }
    setenv("HOME", "/home/p", 1);
    for (const char *statehome : {"/st", "relative/st"}) {
        setenv("XDG_STATE_HOME", statehome, 1);
        EXPECT_EQ(settings_log_path(),
                  statehome[0] == '/' ? "/st/kubiral/kubiral.log" : "/home/p/.local/state/kubiral/kubiral.log");
    }
    unsetenv("XDG_STATE_HOME");
    keepconfig.empty() ? unsetenv("XDG_CONFIG_HOME") : setenv("XDG_CONFIG_HOME", keepconfig.c_str(), 1);
    setenv("HOME", keephome.c_str(), 1);
}

// The options as the program is started with them: read into settings of
// their own; false with the fault when one is bad.
bool options_read(const std::vector<const char *> &args, settings &given, std::string &fault)
{
    std::vector<char *> argv = {const_cast<char *>("kubiral")};
    for (const char *a : args)
        argv.push_back(const_cast<char *>(a));
    given = nothing_given();
    return read_options(static_cast<int>(argv.size()), argv.data(), given, fault);
}

// The options override the file for one run, one setting each; the last of
// two that set the same one counts.
TEST(Options, OverrideTheFileSettingBySetting)
{
    const settings fromfile = [] {
        settings s;
        s.mode = displaywindow;
        s.scale = 3;
        s.music = 0;
        return s;
    }();
    const struct {
        std::vector<const char *> args;
        chosenvalues want;
    } cases[] = {
        {{}, {displaywindow, 3, 0, 1, 1}},
        {{"--fullscreen"}, {displayfullscreen, 3, 0, 1, 1}},
        {{"--fullscreen", "--window"}, {displaywindow, 3, 0, 1, 1}},
        {{"--scale", "1", "--no-sounds"}, {displaywindow, 1, 0, 0, 1}},
        {{"--scale", "auto", "--no-music"}, {displaywindow, scaleauto, 0, 1, 1}},
    };
    for (const auto &c : cases) {
        settings given;
        std::string fault;
        ASSERT_TRUE(options_read(c.args, given, fault)) << fault;
        settings s = fromfile;
        overlay(given, s);
        EXPECT_EQ(values(s), c.want) << c.args.size() << " options";
    }
}

TEST(Options, BadOnesAreNamed)
{
    const struct {
        std::vector<const char *> args;
        const char *fault;
    } cases[] = {
        {{"--windowed"}, "unknown option '--windowed'"},
        {{"--scale"}, "--scale takes auto, 1, 2, 3 or 4"},
        {{"--scale", "5"}, "--scale takes auto, 1, 2, 3 or 4"},
        {{"--window", "-x"}, "unknown option '-x'"},
        {{"--help"}, "unknown option '--help'"},  // the launcher's, not the game's
    };
    for (const auto &c : cases) {
        settings given;
        std::string fault;
        EXPECT_FALSE(options_read(c.args, given, fault));
        EXPECT_EQ(fault, c.fault);
    }
}

// The largest whole scale whose picture fits: the window's room is the work
// area less the frame, the full screen's the screen itself.
TEST(Scale, LargestWholeScaleThatFits)
{
    const struct {
        int w, h, want;
    } cases[] = {
        {1024, 768, 1},  {800, 600, 1},   {1920, 1080, 1},           {2560, 1440, 1},
        {2048, 1536, 2}, {3840, 2160, 2}, {3840 - 16, 2160 - 64, 2}, {4096, 3072, 4},
        {8192, 8192, 4}, {3072, 2303, 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fitting_scale(c.w, c.h), c.want) << c.w << " x " << c.h;
}

}  // namespace
