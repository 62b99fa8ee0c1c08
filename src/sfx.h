// Our small sound-effects layer: samples made from whole WAV files held in
// memory, played on any free voice of the game library's digital mixer.
#ifndef SFX_H
#define SFX_H

#include <allegro.h>

struct sfxsample;  // a sample handle; nullptr is the empty handle

constexpr int mixrate = 44100;   // the mixer's rate, Hz
constexpr int mixchannels = 32;  // voices for the sound effects

void sfx_init(int rate, int channels);  // before install_sound: mixing rate and voices
sfxsample *sfx_load(const void *bytes, long size);  // nullptr for a bad sound file
void sfx_set_defaults(sfxsample *sample, int volume, int priority);  // 0-255 each
void sfx_play(sfxsample *sample);  // returns at once; the empty handle plays nothing

// The PCM sound of a WAV file as read_wav finds it; pcm points into the
// file's bytes and holds frames * channels * bits / 8 bytes.
struct wavsound {
    int channels;  // 1 or 2
    int bits;      // 8 (unsigned) or 16 (signed, little-endian)
    int rate;      // frames per second
    long frames;
    const unsigned char *pcm;
};

// False for anything but a whole, well-formed PCM WAV file of 8 or 16 bits,
// mono or stereo; never reads outside bytes[0, size).
bool read_wav(const void *bytes, long size, wavsound &sound);

// For tests and tools (the game keeps its samples for the whole run): the
// library's sample behind a handle, or nullptr; and freeing a handle.
const SAMPLE *sfx_sample(const sfxsample *sample);
void sfx_destroy(sfxsample *sample);

#endif
