// Prints the high-score table of the user.dat in the folder given, read with
// the game's own score code, one entry a line: "NAME   |0001234|1234".
//   score_table FOLDER [NAME POINTS]
// With NAME and POINTS, first enters them as the name entry after a
// completed game does (the lowest entry is replaced if beaten, the table
// sorted and written), without the typing.
// Exit status 0 with the table printed; 1 when the file is missing or its
// checksum fails (then nothing is read, so the file is left as it is), or
// cannot be written; 2 for a wrong call.
#include "score/score.h"
#include "kubiral_config.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

int main(int argc, char **argv)
{
    if ((argc != 2 && argc != 4) || chdir(argv[1]) != 0)
        return 2;
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
    myfont = font;  // read_scores draws the board; the built-in font will do
    packfile_password(packpassword);
    if (!exists("user.dat") || !check_checksum()) {
        std::puts("no valid user.dat");
        return 1;
    }
    read_scores();
    if (argc == 4) {
        scoreentry &lowest = table[tableentries - 1];
        int points = std::atoi(argv[3]);
        if (lowest.value < points) {
            cnvintchar(lowest.digits, points);
            std::memset(lowest.name, ' ', sizeof lowest.name - 1);
            std::memcpy(lowest.name, argv[2], std::min(std::strlen(argv[2]), sizeof lowest.name - 1));
        }
        sort_table();
        compile_scoreboard();
        if (tableunsaved)
            return 1;
    }
    for (const scoreentry &e : table)
        std::printf("%.7s|%.7s|%d\n", e.name, e.digits, e.value);
    return 0;
}
