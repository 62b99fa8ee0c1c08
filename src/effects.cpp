// The falling-pieces backdrop of the title screen.
#include "kubiral.h"

backpiece backpieces[backpiececount];

// Placeholders until the title lands.
void initialize_pieces() {}
void draw_pieces() {}
void draw_freepiece(signed char, int, int, signed char) {}
