// The waving banner and the play screen's background.
#include "kubiral.h"

BITMAP *grad = nullptr;

// Placeholders until the screens land.
void gradient() { grad = create_bitmap(screenw, screenh); }
void flaggie::define_bitmap(BITMAP *, BITMAP *targetbitmap) { target = targetbitmap; }
void flaggie::render(int, int) {}
