// Rewrites user.dat in the folder given with the table given, the way the
// game does after a name entry, optionally killed in the middle of it:
//   score_crash_writer FOLDER KILLAFTER TABLE
// KILLAFTER: the number of file calls after which the writer is killed, or -1
// to let it finish. TABLE: the 98 characters of the new table, or "-" to read
// the table instead, as the game does when it starts.
// Exit status 0 when the table was written (or read), 1 when the write failed.
#include "crash_points.h"
#include "score/score.h"
#include "kubiral_config.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

constexpr int tablelength = 98;

}  // namespace

// The first read of the table in this process: the game's start.
int start(int killafter)
{
    set_color_depth(32);
    myfont = font;  // the board is drawn; the built-in font will do
    if (killafter >= 0)
        arm_crash(killafter);
    read_scores();
    disarm_crash();
    return 0;
}

int main(int argc, char **argv)
{
    bool starting = argc == 4 && std::strcmp(argv[3], "-") == 0;
    if (argc != 4 || (!starting && std::strlen(argv[3]) != tablelength) || chdir(argv[1]) != 0)
        return 2;
    int killafter = std::atoi(argv[2]);
    install_allegro(SYSTEM_NONE, &errno, atexit);
    packfile_password(packpassword);
    if (starting)
        return start(killafter);
    for (int k = 0; k < tableentries; k++) {
        const char *record = argv[3] + 2 * fieldlength * k;
        std::memcpy(table[k].name, record, fieldlength);
        std::memcpy(table[k].digits, record + fieldlength, fieldlength);
    }
    if (killafter >= 0)
        arm_crash(killafter);
    compile_scoreboard();
    disarm_crash();
    return tableunsaved ? 1 : 0;
}
END_OF_MAIN()
