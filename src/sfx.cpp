#include "sfx.h"

// Placeholder until the sound layer lands.
struct sfxsample {
    int unused;
};

void sfx_init(int, int) {}
sfxsample *sfx_load(const void *, long) { return nullptr; }
void sfx_set_defaults(sfxsample *, int, int) {}
void sfx_play(sfxsample *) {}
