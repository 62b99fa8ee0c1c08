// Fuzz target: the settings reader as the game runs it, the library's own
// parser included: the input is kubiral.cfg in the working folder.
#include "fuzz_support.h"
#include "main/main.h"

#include <cstdint>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char *filename = "kubiral.cfg";
constexpr int firstkeycode = 8;  // the X key codes the library's keyboard has room for
constexpr int lastkeycode = 255;

// Every value read is one the game has a use for.
void check_settings(const settings &s)
{
    if (s.mode < displayauto || s.mode > displayfullscreen)
        fuzz_fail("a display mode that is none");
    if (s.scale < scaleauto || s.scale > 4)
        fuzz_fail("a scale out of range");
    for (int on : {s.music, s.sounds, s.pauseonfocusloss})
        if (on != 0 && on != 1)
            fuzz_fail("a switch that is neither on nor off");
}

// What the library's keyboard will index with: nothing it has no room for.
void check_keymap()
{
    const char **names = nullptr;
    int entries = list_config_entries("xkeymap", &names);
    for (int i = 0; i < entries; i++) {
        std::string name = names[i];
        int keycode = name.rfind("keycode", 0) == 0 ? std::atoi(name.c_str() + 7) : -1;
        if (keycode < firstkeycode || keycode > lastkeycode || name != "keycode" + std::to_string(keycode))
            fuzz_fail("a key map line for no X key code reached the library");
        int key = get_config_int("xkeymap", names[i], -1);
        if (key < 1 || key >= KEY_MAX)
            fuzz_fail("a key map line for no key reached the library");
    }
    free_config_entries(&names);
}

int silence = -1;  // where the reader's lines about bad input go: there are many

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    start_library_in_private_folder("settings");
    silence = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    write_file(filename, bytes, size);
    override_config_data("", 0);  // as the sound layer leaves it, empty of keys
    settings s;
    int said = dup(STDERR_FILENO);
    dup2(silence, STDERR_FILENO);
    read_settings(filename, s, nothing_given());
    std::fflush(stderr);
    dup2(said, STDERR_FILENO);
    close(said);
    check_settings(s);
    check_keymap();
    return 0;
}
