// The player's settings: kubiral.cfg in their configuration folder, read
// with the library's own configuration functions, and the launcher's
// options, which override it for one run. The file is only ever read.
#include "main.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

settings chosen;

namespace {

// The words a setting takes, each with its value.
struct word {
    const char *text;
    int value;
};

const word modewords[] = {{"auto", displayauto}, {"window", displaywindow}, {"fullscreen", displayfullscreen}};
const word scalewords[] = {{"auto", scaleauto}, {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}};
const word switchwords[] = {{"on", 1}, {"off", 0}};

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
        if (std::strcmp(w->text, text) == 0)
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

constexpr int unset = -1;
constexpr const char *keymapsection = "xkeymap";        // the library's own key map
constexpr std::streamsize mostsettingsbytes = 1 << 16;  // far more than any settings file; a link to a device ends

}  // namespace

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

std::string settings_path()
{
    // A relative XDG_CONFIG_HOME is to be ignored, as the base directory
    // specification has it.
    const char *confighome = std::getenv("XDG_CONFIG_HOME");
    if (confighome && confighome[0] == '/')
        return std::string(confighome) + "/kubiral/kubiral.cfg";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.config/kubiral/kubiral.cfg";
    return "";
}

// The file's values are read with the library's own functions, from its
// text in memory, so the player's file is never written. Its [xkeymap]
// section is then laid into the library's override, which the sound
// layer's settings keep in memory (prepare_sound comes first): the
// library's keyboard driver reads its key map there as it starts, and again
// whenever the keyboard's mapping changes.
void read_settings(const std::string &path, settings &s)
{
    std::ifstream file(path, std::ios::binary);
    if (path.empty() || !file)
        return;
    std::string contents(mostsettingsbytes, '\0');
    file.read(&contents[0], mostsettingsbytes);
    contents.resize(static_cast<std::size_t>(file.gcount()));
    push_config_state();
    set_config_data(contents.data(), static_cast<int>(contents.size()));
    for (const settingkey &k : keys) {
        const char *text = get_config_string(nullptr, k.name, nullptr);
        if (!text)
            continue;
        if (const word *w = find_word(k.first, k.last, text))
            s.*k.field = w->value;
        else
            std::fprintf(stderr, "Kubiral: %s: '%s' is no value for %s; the default is used\n", path.c_str(), text,
                         k.name);
    }
    std::vector<std::pair<std::string, std::string>> keymap;
    const char **names = nullptr;
    int entries = list_config_entries(keymapsection, &names);
    for (int i = 0; i < entries; i++)
        keymap.emplace_back(names[i], get_config_string(keymapsection, names[i], ""));
    free_config_entries(&names);
    pop_config_state();
    for (const auto &[name, value] : keymap)
        set_config_string(keymapsection, name.c_str(), value.c_str());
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
