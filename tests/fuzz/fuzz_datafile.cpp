// Fuzz target: the loader's datafile check, the game library's load of what
// it passes, and the loaded objects in use.
//
// Input: one mode byte, then the file. Bit 0 of the mode: 0 = the rest is a
// datafile's unpacked bytes (from "ALL." on), sealed here under the packfile
// password the way the game's tools write it; 1 = the rest is the file as it
// lies on disk, so that the packfile layer's decryption and unpacking are
// fuzzed too. The higher bits pick what the file must hold.
#include "loader/loader.h"
#include "datafile_index.h"
#include "fuzz_support.h"
#include "kubiral_config.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::vector<int> catalogues[] = {
    {DAT_BITMAP},
    {DAT_FONT},
    {DAT_MIDI},
    {DAT_DATA},
    {std::begin(fontobject::kinds), std::end(fontobject::kinds)},  // the make-up of font.dat
    {DAT_BITMAP, DAT_DATA, DAT_MIDI, DAT_FONT},
};
constexpr int cataloguecount = sizeof catalogues / sizeof catalogues[0];
constexpr const char *filename = "fuzz.dat";

BITMAP *canvas = nullptr;

// Every loaded object used as the game uses its kind.
void use(const DATAFILE &object)
{
    switch (object.type) {
    case DAT_BITMAP: {
        auto *b = static_cast<BITMAP *>(object.dat);
        masked_stretch_blit(b, canvas, 0, 0, b->w, b->h, 0, 0, canvas->w, canvas->h);
        blit(b, canvas, 0, 0, 0, 0, b->w, b->h);
        break;
    }
    case DAT_FONT: {
        auto *f = static_cast<FONT *>(object.dat);
        char text[256];
        for (int c = 1; c < 256; c++)
            text[c - 1] = static_cast<char>(c);
        text[255] = 0;
        text_length(f, "- HIGH SCORES -");
        textout_ex(canvas, f, "- HIGH SCORES - 0000700 ZENKOR", 0, 0, makecol(255, 255, 0), -1);
        textprintf_ex(canvas, f, 0, 20, -1, -1, "%s", text);
        break;
    }
    case DAT_MIDI:
        // Walks the whole tune as the player would play it.
        get_midi_length(static_cast<MIDI *>(object.dat));
        break;
    case DAT_DATA: sfx_destroy(sfx_load(object.dat, object.size)); break;
    default: fuzz_fail("the check passed an object of another kind");
    }
}

}  // namespace

// Without a display the library has no timer. The MIDI player, walked to
// the end of a tune by get_midi_length, only asks for its next call; these
// take the place of the library's timer calls (the library calls them
// through its own exported names).
extern "C" {
int install_int(void (*)(void), long) { return 0; }
int install_int_ex(void (*)(void), long) { return 0; }
void remove_int(void (*)(void)) {}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    start_library_in_private_folder("datafile");
    canvas = create_bitmap(64, 48);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::vector<int> &kinds = catalogues[(bytes[0] >> 1) % cataloguecount];
    write_input(filename, F_WRITE_NOPACK, bytes + 1, size - 1, !(bytes[0] & 1));
    std::string fault;
    DATAFILE *loaded =
        load_checked_datafile(filename, packpassword, kinds.data(), static_cast<int>(kinds.size()), fault);
    if (!loaded) {
        if (fault.empty())
            fuzz_fail("refused without a reason");
        return 0;
    }
    for (std::size_t i = 0; i < kinds.size(); i++) {
        if (loaded[i].type != kinds[i])
            fuzz_fail("loaded an object of another kind");
        use(loaded[i]);
    }
    if (loaded[kinds.size()].type != DAT_END)
        fuzz_fail("loaded more objects than were checked");
    unload_datafile(loaded);
    return 0;
}
