// Link seam for the unit tests: takes the place of the sound layer, so that
// tests can count what the game played.
#include "fakes.h"

#include "sfx.h"

void sfx_init(int rate, int channels)
{
    fake.sfx_rate = rate;
    fake.sfx_channels = channels;
}

sfxsample *sfx_load(const void *, long) { return nullptr; }
void sfx_set_defaults(sfxsample *, int, int) {}

void sfx_play(sfxsample *sample)
{
    fake.sounds.push_back(sample);
}
