// Fuzz target: the score file's read and check, through the game's own
// check_checksum and read_scores on a user.dat in the working folder.
//
// Input: one mode byte, then the file. Bit 0 of the mode: 0 = the rest is
// the file's plain bytes, sealed here under the packfile password as the
// game writes it (so the fuzzer can reach a right checksum); 1 = the rest is
// the file as it lies on disk.
#include "fuzz_support.h"
#include "score/score.h"
#include "kubiral_config.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr const char *filename = "user.dat";
constexpr int maxscore = 9999999;  // seven digits

// What the board and the name entry rely on, whatever the file held.
void check_table()
{
    for (const scoreentry &e : table) {
        if (e.name[fieldlength] != 0 || e.digits[fieldlength] != 0)
            fuzz_fail("a table field is not ended");
        if (e.value != pointstoint(e.digits) || e.value < 0 || e.value > maxscore)
            fuzz_fail("a table value does not match its digits");
    }
    if (!scoreboard)
        fuzz_fail("no board was drawn");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    start_library_in_private_folder("scores");
    screen = create_bitmap(screenw, screenh);
    myfont = font;  // the library's own font in place of data.dat's
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    if (size < 1)
        return 0;
    write_input(filename, F_WRITE, bytes + 1, size - 1, !(bytes[0] & 1));
    tableunsaved = false;
    scoresinmemory = false;
    bool whole = check_checksum() == 1;
    read_scores();
    check_table();
    // A table that passed the check is shown as the file holds it; any other
    // is replaced by the default table, which then passes.
    if (!whole && check_checksum() != 1)
        fuzz_fail("a damaged file was not replaced by the default table");
    if (whole && !(bytes[0] & 1) && size - 1 >= static_cast<std::size_t>(scorefilesize)) {
        const char *plain = reinterpret_cast<const char *>(bytes + 1);
        for (int k = 0; k < tableentries; k++)
            if (std::memcmp(table[k].name, plain + 2 * fieldlength * k, fieldlength) != 0)
                fuzz_fail("the table shown is not the file's");
    }
    return 0;
}
