// What the score module's files share: the width of a field of the table,
// and reading the table from its file.
#ifndef KUBIRAL_SCORE_H
#define KUBIRAL_SCORE_H

#include "kubiral.h"

constexpr int fieldlength = 7;  // a name or a score in the file: 7 characters

// The table from user.dat, or the default table where the file is missing,
// damaged or not ours; a missing or damaged file gets the default written.
void load_from_file();

#endif
