// The score file, the high-score table, the board and the name entry.
#include "kubiral.h"

scoreentry table[tableentries];
BITMAP *scoreboard = nullptr;

// Placeholders until the score work lands.
void create_scoreboard() {}
int check_checksum() { return 0; }
unsigned char generate_checksum(const char *) { return 0; }
void compile_scoreboard() {}
void cnvintchar(char *, int) {}
int pointstoint(const char *) { return 0; }
void read_scores() {}
void new_score(int) {}
void sort_table() {}
