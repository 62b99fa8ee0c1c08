// Our small sound-effects layer: samples made from whole WAV files held in
// memory, played on any free voice of the game library's digital mixer.
#ifndef SFX_H
#define SFX_H

#include <allegro.h>

struct sfxsample;  // a sample handle; nullptr is the empty handle

void sfx_init(int rate, int channels);  // before install_sound: mixing rate and voices
sfxsample *sfx_load(const void *bytes, long size);  // nullptr for a bad sound file
void sfx_set_defaults(sfxsample *sample, int volume, int priority);  // 0-255 each
void sfx_play(sfxsample *sample);  // returns at once; the empty handle plays nothing

#endif
