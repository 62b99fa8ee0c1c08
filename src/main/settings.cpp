// The player's settings: kubiral.cfg in their configuration folder, read
// with the library's own configuration functions, and the launcher's
// options, which override it for one run. The file is only ever read, and
// only what the library's parser can take safely reaches it.
#include "main.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

settings chosen;

namespace {

// The words a setting takes, each with its value.
struct word {
    const char *text;
    int value;
};

const word modewords[] = {{"auto", displayauto}, {"window", displaywindow}, {"fullscreen", displayfullscreen}};
const word scalewords[] = {{"auto", scaleauto}, {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}};
const word switchwords[] = {{"on", 1},   {"off", 0},   {"yes", 1}, {"no", 0},
                            {"true", 1}, {"false", 0}, {"1", 1},   {"0", 0}};

struct settingkey {
    const char *name;
    const word *first, *last;
    int settings::*field;
};

const settingkey keys[] = {
    {"mode", std::begin(modewords), std::end(modewords), &settings::mode},
    {"scale", std::begin(scalewords), std::end(scalewords), &settings::scale},
    {"music", std::begin(switchwords), std::end(switchwords), &settings::music},
    {"sounds", std::begin(switchwords), std::end(switchwords), &settings::sounds},
    {"pause_on_focus_loss", std::begin(switchwords), std::end(switchwords), &settings::pauseonfocusloss},
};

const word *find_word(const word *first, const word *last, const char *text)
{
    for (const word *w = first; w != last; w++)
        if (strcasecmp(w->text, text) == 0)
            return w;
    return nullptr;
}

// An option of the launcher: what it sets, and to what. --scale takes its
// value from the next argument.
struct option {
    const char *name;
    int settings::*field;
    int value;
};

const option options[] = {
    {"--window", &settings::mode, displaywindow},
    {"--fullscreen", &settings::mode, displayfullscreen},
    {"--no-music", &settings::music, 0},
    {"--no-sounds", &settings::sounds, 0},
};

// The words a setting takes, as a player reads them: "a, b or c".
std::string listed(const word *first, const word *last)
{
    std::string list;
    for (const word *w = first; w != last; w++)
        list += std::string(w == first ? "" : w + 1 == last ? " or " : ", ") + w->text;
    return list;
}

constexpr int unset = -1;
constexpr std::size_t mostsettingsbytes = 1 << 16;  // far more than any settings file
constexpr mode_t privatefolder = 0700;              // the log's folders and file: the player's alone
constexpr mode_t privatefile = 0600;

// The library's own key map: X key codes, as the X server numbers its keys,
// each moved to one of the library's key numbers.
constexpr const char *keymapsection = "xkeymap";
constexpr const char *keyssection = "keys";  // the actions of play, each moved to a key by its name
constexpr const char *padsection = "pad";    // the pad's actions, each moved to a button by its number
// The library's own section for its joystick driver, of which the game
// takes the device of the first pad, for one the driver does not find itself.
constexpr const char *joysticksection = "joystick";
constexpr const char *joystickdevice = "joystick_device";
constexpr const char *keycodeprefix = "keycode";
constexpr int firstkeycode = 8;
constexpr int lastkeycode = 255;

bool printable_ascii(char c) { return (c >= ' ' && c <= '~') || c == '\t'; }

// The lines of the file that the library's parser may see. Its decoder
// takes the text as UTF-8 and loops forever on some bytes, and its line
// buffer overflows on others; every key and value we know is ASCII. So
// comments, which may be in any language, are dropped first, whole lines
// and the ends of lines alike, and any other line that holds a byte outside
// printable ASCII is named and dropped.
std::string parsable_lines(const std::string &path, const std::string &text)
{
    std::string kept;
    std::size_t number = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, std::min(text.find('#', at), end) - at);
        at = end + 1;
        number++;
        line.erase(line.find_last_not_of(" \t\r") + 1);
        auto bad = std::find_if_not(line.begin(), line.end(), printable_ascii);
        if (bad != line.end()) {
            say_setting(path, "line " + std::to_string(number) + " holds " + escaped(std::string(1, *bad)) +
                                  ", which is not printable ASCII; the line is ignored");
            continue;
        }
        kept += line + '\n';
    }
    return kept;
}

// A number written in decimal digits alone, within [low, high].
bool read_number(const char *text, int low, int high, int &value)
{
    if (!*text || std::strspn(text, "0123456789") != std::strlen(text) || std::strlen(text) > 9)
        return false;
    value = std::atoi(text);
    return value >= low && value <= high;
}

// One line of the key map, checked before the library's keyboard sees it:
// an X key code it has room for and a key it knows. The library would index
// its tables with either.
bool check_keymap_line(const std::string &path, const char *name, const char *value, int &keycode, int &keynumber)
{
    std::string line = std::string("[") + keymapsection + "] '" + name + " = " + value + "'";
    std::size_t prefix = std::strlen(keycodeprefix);
    if (std::strncmp(name, keycodeprefix, prefix) != 0 ||
        !read_number(name + prefix, firstkeycode, lastkeycode, keycode)) {
        say_setting(path, line + ": an X key code is keycode" + std::to_string(firstkeycode) + " to keycode" +
                              std::to_string(lastkeycode) + "; the line is ignored");
        return false;
    }
    if (!read_number(value, 1, KEY_MAX - 1, keynumber)) {
        say_setting(path, line + ": a key number is 1 to " + std::to_string(KEY_MAX - 1) + "; the line is ignored");
        return false;
    }
    return true;
}

// How many single-byte edits make one word the other.
std::size_t edit_distance(const std::string &a, const std::string &b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); j++)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); i++) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); j++) {
            std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

constexpr std::size_t nearedits = 2;  // a name this close to a known one is taken for a typo of it

// A line for a name the section does not have, with the known name it
// comes closest to, if that is near.
std::string no_such(const char *section, const std::string &name, const std::vector<std::string> &known)
{
    std::string line = std::string(section ? "[" : "") + (section ? section : "") + (section ? "] " : "") +
                       "no setting '" + escaped(name) + "'";
    auto nearest = std::min_element(known.begin(), known.end(), [&name](const std::string &a, const std::string &b) {
        return edit_distance(name, a) < edit_distance(name, b);
    });
    if (nearest != known.end() && edit_distance(name, *nearest) <= nearedits)
        line += " (did you mean '" + *nearest + "'?)";
    return line + "; the line is ignored";
}

std::vector<std::string> config_names(const char *section)
{
    std::vector<std::string> found;
    const char **names = nullptr;
    int entries = list_config_entries(section, &names);
    for (int i = 0; i < entries; i++)
        found.emplace_back(names[i]);
    free_config_entries(&names);
    return found;
}

// The top section's keys, each read into its setting.
void read_top_section(const std::string &path, settings &s, const settings &given)
{
    std::vector<std::string> known;
    for (const settingkey &k : keys)
        known.emplace_back(k.name);
    for (const std::string &name : config_names(nullptr)) {
        const settingkey *k =
            std::find_if(std::begin(keys), std::end(keys), [&name](const settingkey &c) { return name == c.name; });
        if (k == std::end(keys)) {
            say_setting(path, no_such(nullptr, name, known));
            continue;
        }
        const char *value = get_config_string(nullptr, k->name, "");
        if (const word *w = find_word(k->first, k->last, value))
            s.*k->field = w->value;
        else
            say_setting(path,
                        "'" + escaped(value) + "' is no value for " + k->name + " (it takes " +
                            listed(k->first, k->last) + "); " +
                            (given.*k->field == unset ? "the default is used" : "the command line's choice is used"));
    }
}

// The [keys] section: a key's name for each action it names.
void read_keys_section(const std::string &path, settings &s)
{
    std::vector<std::string> known;
    for (int a = 0; a < keyactions; a++)
        known.emplace_back(action_name(a));
    for (const std::string &name : config_names(keyssection)) {
        int a = find_action(name.c_str());
        if (a == keyactions)
            say_setting(path, no_such(keyssection, name, known));
        else
            s.keynames[a] = get_config_string(keyssection, name.c_str(), "");
    }
}

// The [pad] section: a button's number for each action it names.
void read_pad_section(const std::string &path, settings &s)
{
    std::vector<std::string> known;
    for (int a = 0; a < padactions; a++)
        if (pad_action_name(a))
            known.emplace_back(pad_action_name(a));
    for (const std::string &name : config_names(padsection)) {
        int a = find_pad_action(name.c_str());
        if (a == padactions) {
            say_setting(path, no_such(padsection, name, known));
            continue;
        }
        const char *value = get_config_string(padsection, name.c_str(), "");
        int button;
        if (read_number(value, 0, MAX_JOYSTICK_BUTTONS - 1, button))
            s.padbuttons[a] = button;
        else
            say_setting(path, std::string("[") + padsection + "] '" + name + " = " + value + "': a button is 0 to " +
                                  std::to_string(MAX_JOYSTICK_BUTTONS - 1) + "; " + name + " stays on button " +
                                  std::to_string(s.padbuttons[a]));
    }
}

// The [joystick] section's device, if it names a place: "" for none.
std::string joystick_device(const std::string &path)
{
    std::string device;
    for (const std::string &name : config_names(joysticksection)) {
        const char *value = get_config_string(joysticksection, name.c_str(), "");
        if (name != joystickdevice)
            say_setting(path, no_such(joysticksection, name, {joystickdevice}));
        else if (value[0] != '/')
            say_setting(path, std::string("[") + joysticksection + "] '" + name + " = " + value +
                                  "': a pad's device is a path from /; the line is ignored");
        else
            device = value;
    }
    return device;
}

using keymap = std::vector<std::pair<int, int>>;  // X key code, key number

// The key map's lines that pass the check.
keymap checked_keymap(const std::string &path)
{
    keymap checked;
    for (const std::string &name : config_names(keymapsection)) {
        int keycode, keynumber;
        const char *value = get_config_string(keymapsection, name.c_str(), "");
        if (check_keymap_line(path, name.c_str(), value, keycode, keynumber))
            checked.emplace_back(keycode, keynumber);
    }
    return checked;
}

// A file in one of the player's base folders: the folder the variable names,
// or its usual place in the home folder. A path that is not absolute is
// ignored, as the base directory specification has it; "" without a home.
std::string in_base_folder(const char *variable, const char *inhome, const char *file)
{
    const char *base = std::getenv(variable);
    if (base && base[0] == '/')
        return base + std::string(file);
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home + std::string(inhome) + file;
    return "";
}

// Where the lines about the settings of this start are kept, once one is said.
std::string logpath;
int logfile = -1;

// The folders of a path that are not there yet, as the player's own.
void make_folders_for(const std::string &path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), privatefolder);
}

void log_line(const std::string &line)
{
    if (logfile < 0 && !logpath.empty()) {
        make_folders_for(logpath);
        // Never through a link, and never into what another start has made meanwhile.
        logfile = open(logpath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, privatefile);
        logpath.clear();
    }
    if (logfile >= 0 && write(logfile, line.data(), line.size()) < 0) {
        close(logfile);
        logfile = -1;  // a full disk: stderr has it all the same
    }
}

}  // namespace

std::string settings_log_path() { return in_base_folder("XDG_STATE_HOME", "/.local/state", "/kubiral/kubiral.log"); }

void keep_settings_log(const std::string &path)
{
    if (logfile >= 0)
        close(logfile);
    logfile = -1;
    logpath = path;
    if (!path.empty())
        unlink(path.c_str());  // the last start's lines only; a link goes, what it leads to stays
}

void say_setting(const std::string &path, const std::string &what)
{
    std::string line = "Kubiral: " + path + ": " + what + "\n";
    std::fputs(line.c_str(), stderr);
    log_line(line);
}

std::string escaped(const std::string &text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c >= ' ' && c <= '~' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        }
    }
    return out;
}

settings nothing_given()
{
    settings s;
    for (const settingkey &k : keys)
        s.*k.field = unset;
    return s;
}

void overlay(const settings &given, settings &s)
{
    for (const settingkey &k : keys)
        if (given.*k.field != unset)
            s.*k.field = given.*k.field;
}

std::string settings_path() { return in_base_folder("XDG_CONFIG_HOME", "/.config", "/kubiral/kubiral.cfg"); }

// The file's values are read with the library's own functions, from its
// text in memory, so the player's file is never written. Its [xkeymap]
// section and its pad's device are then laid into the library's override,
// which the sound layer's settings keep in memory (prepare_sound comes
// first): the library's keyboard driver reads its key map there as it
// starts, and again whenever the keyboard's mapping changes, and its
// joystick driver the device whenever it starts. What `given` sets is said to win
// over a bad value.
void read_settings(const std::string &path, settings &s, const settings &given)
{
    if (path.empty())
        return;
    std::string text, why;
    playerfile state = read_player_file(path, mostsettingsbytes, text, why);
    if (state != playerfile::opened) {
        if (state != playerfile::missing)
            std::fprintf(stderr, "Kubiral: %s; the default settings are used\n", why.c_str());
        return;
    }
    std::string lines = parsable_lines(path, text);
    push_config_state();
    set_config_data(lines.data(), static_cast<int>(lines.size()));
    read_top_section(path, s, given);
    read_keys_section(path, s);
    read_pad_section(path, s);
    keymap moved = checked_keymap(path);
    std::string device = joystick_device(path);
    pop_config_state();
    for (const auto &[keycode, keynumber] : moved)
        set_config_int(keymapsection, (keycodeprefix + std::to_string(keycode)).c_str(), keynumber);
    if (!device.empty())
        set_config_string(joysticksection, joystickdevice, device.c_str());
}

bool read_options(int argc, char **argv, settings &s, std::string &fault)
{
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--scale") == 0) {
            const word *w =
                i + 1 < argc ? find_word(std::begin(scalewords), std::end(scalewords), argv[i + 1]) : nullptr;
            if (!w) {
                fault = "--scale takes auto, 1, 2, 3 or 4";
                return false;
            }
            s.scale = w->value;
            i++;
            continue;
        }
        const option *o = std::find_if(std::begin(options), std::end(options),
                                       [arg](const option &c) { return std::strcmp(c.name, arg) == 0; });
        if (o == std::end(options)) {
            fault = std::string("unknown option '") + arg + "'";
            return false;
        }
        s.*o->field = o->value;
    }
    return true;
}
