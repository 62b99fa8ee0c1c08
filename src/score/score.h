// What the score module's files share, and its tests reach: the table, the
// score file's calls and reading the table from the file.
#ifndef KUBIRAL_SCORE_H
#define KUBIRAL_SCORE_H

#include "kubiral.h"

constexpr int fieldlength = 7;  // a name or a score in the file: 7 characters

struct scoreentry {
    char name[8];    // 7 characters padded with spaces; the 8th stays 0
    char digits[8];  // the score as 7 digit characters; the 8th stays 0
    int value;       // pointstoint(digits)
};
constexpr int tableentries = 7;
constexpr int scorefilesize = 99;
extern scoreentry table[tableentries];
extern bool tableunsaved;    // the last write of user.dat failed: the table is newer than the file
extern bool scoresinmemory;  // user.dat is not ours to touch: the table lives in memory for this run

void create_scoreboard();                            // the default table written as user.dat
int check_checksum();                                // 1 when user.dat holds a whole table whose checksum holds
unsigned char generate_checksum(const char *bytes);  // of the table's 98 bytes
void compile_scoreboard();                           // the table written as user.dat
void cnvintchar(char *out, int value);               // a score as its last seven digits
int pointstoint(const char *digits);                 // seven characters as a score; any but a digit counts 0
void sort_table();                                   // best first; equal scores keep their order

// The table from user.dat, or the default table where the file is missing,
// damaged or not ours; a missing or damaged file gets the default written.
void load_from_file();

#endif
