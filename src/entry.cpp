/*
 * Program entry: runs the game through game_main and exits with its status.
 */
#include "kubiral.h"

int main()
{
    return game_main();
}
END_OF_MAIN()
