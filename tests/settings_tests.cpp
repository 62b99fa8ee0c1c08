// The player's settings file, the launcher's options over it, and the scale
// that fits a screen.
#include "main/main.h"
#include "stderr_capture.h"
#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The five chosen settings as one value, so that a failing EXPECT_EQ compares and prints them all
// at once.
struct chosenvalues {
    int mode, scale, music, sounds, pauseonfocusloss;
};

chosenvalues values(const settings &s) { return {s.mode, s.scale, s.music, s.sounds, s.pauseonfocusloss}; }

bool operator==(const chosenvalues &a, const chosenvalues &b)
{
    return a.mode == b.mode && a.scale == b.scale && a.music == b.music && a.sounds == b.sounds &&
           a.pauseonfocusloss == b.pauseonfocusloss;
}

// Found by googletest through argument-dependent lookup in this namespace, so failures show named
// fields instead of raw bytes.
void PrintTo(const chosenvalues &v, std::ostream *os)
{
    *os << "{mode " << v.mode << ", scale " << v.scale << ", music " << v.music << ", sounds " << v.sounds << ", pause "
        << v.pauseonfocusloss << "}";
}

// What read_settings leaves when a file is empty or missing: automatic mode and scale, with music,
// sounds and pausing all on.
const chosenvalues defaults = {displayauto, scaleauto, 1, 1, 1};

class Settings : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        start_allegro_for_tests();
    }
    // Drops the config data the library holds, so that nothing read in one test is seen by the
    // next.
    void TearDown() override { override_config_data(nullptr, 0); }

    // Overwrites kubiral.cfg in the test's folder on each call and returns its path, which
    // prefixes every line the reader writes.
    std::string write_file(const std::string &text)
    {
        std::string path = (dir / "kubiral.cfg").string();
        std::ofstream(path) << text;
        return path;
    }
};

TEST_F(Settings, FileSetsEachKeyAndABadValueKeepsTheDefaultWithOneLine)
{
    // In "bad values" each bad key keeps its default while the good one still counts: mode big
    // stays automatic, scale 5 stays automatic, music yes stays 1, but sounds off gives 0.
    const struct {
        const char *what;
        const char *text;
        chosenvalues want;
        std::vector<std::string> said;  // the lines on stderr, each as found in it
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
        {"bad values",
         "mode = big\nscale = 5\nmusic = yes\nsounds = off\n",
         {displayauto, scaleauto, 1, 0, 1},
         {"'big' is no value for mode", "'5' is no value for scale", "'yes' is no value for music"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write_file(c.text);
        settings s;
        stderr_capture capture;
        read_settings(path, s);
        std::string said = capture.said();
        EXPECT_EQ(values(s), c.want);
        // The count must match exactly, so a stray extra line fails the case even when every
        // wanted line is found.
        EXPECT_EQ(lines(said), static_cast<long>(c.said.size())) << said;
        for (const std::string &line : c.said)
            EXPECT_NE(said.find(path + ": " + line + "; the default is used"), std::string::npos) << said;
        // Each case then reads its file against empty config data instead of keys left by the case
        // before.
        override_config_data(nullptr, 0);
    }
}

TEST_F(Settings, MissingFileMeansTheDefaults)
{
    settings s;
    stderr_capture capture;
    // A path under a folder that does not exist and an empty path both give the defaults and say
    // nothing.
    read_settings((dir / "none" / "kubiral.cfg").string(), s);
    read_settings("", s);
    EXPECT_EQ(values(s), defaults);
    EXPECT_EQ(capture.said(), "");
}

TEST_F(Settings, TheFileIsNeverWritten)
{
    const std::string text = "# mine\nscale = 2\n";
    std::string path = write_file(text);
    settings s;
    read_settings(path, s);
    // Changes the setting only in memory after reading; the file must still read back byte for
    // byte, its comment line included.
    set_config_string(nullptr, "scale", "4");  // as the library might, on the player's behalf
    override_config_data(nullptr, 0);
    std::ifstream f(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()), text);
}

// XDG_CONFIG_HOME counts only when it is set, not empty and absolute; otherwise HOME/.config is
// used, and with neither the path is empty.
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
    // The environment is saved here and put back after the loop, so the tests that follow see
    // their own values.
    std::string keepconfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    std::string keephome = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const auto &c : cases) {
        c.confighome ? setenv("XDG_CONFIG_HOME", c.confighome, 1) : unsetenv("XDG_CONFIG_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(settings_path(), c.want) << (c.confighome ? c.confighome : "(unset)");
    }
    keepconfig.empty() ? unsetenv("XDG_CONFIG_HOME") : setenv("XDG_CONFIG_HOME", keepconfig.c_str(), 1);
    setenv("HOME", keephome.c_str(), 1);
}

// The options as the program is started with them: read into settings of
// their own; false with the fault when one is bad.
bool options_read(const std::vector<const char *> &args, settings &given, std::string &fault)
{
    // argv[0] stands for the program's name, as it does at start-up, so read_options sees the
    // options from the second entry on.
    std::vector<char *> argv = {const_cast<char *>("kubiral")};
    for (const char *a : args)
        argv.push_back(const_cast<char *>(a));
    // Starting from nothing_given means that only the options present mark a setting as given.
    given = nothing_given();
    return read_options(static_cast<int>(argv.size()), argv.data(), given, fault);
}

// The options override the file for one run, one setting each; the last of
// two that set the same one counts.
TEST(Options, OverrideTheFileSettingBySetting)
{
    // Sounds and pausing keep their default of 1 here, as the wanted rows show.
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
        // Only the settings the options gave replace the file's values: "--scale 1 --no-sounds"
        // turns {window, 3, 0, 1, 1} into {window, 1, 0, 0, 1}.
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
        // The fault must match the expected text exactly, so the wording of each message is part
        // of what is tested.
        EXPECT_FALSE(options_read(c.args, given, fault));
        EXPECT_EQ(fault, c.fault);
    }
}

// The largest whole scale whose picture fits: the window's room is the work
// area less the frame, the full screen's the screen itself.
TEST(Scale, LargestWholeScaleThatFits)
{
    // Each row gives the room in pixels and the scale wanted; 8192 x 8192 still gives 4, the
    // largest scale the settings allow.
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
