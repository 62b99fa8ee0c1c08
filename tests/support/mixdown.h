// The game's sound rendered offline: the game library's own mixer and MIDI
// synthesiser, fed by a stand-in output driver and a stand-in clock that
// both advance only when asked. A tune of minutes renders in seconds, sample
// for sample as the game mixes it on a sound card (the same rate, fragment
// size, voices, volumes and patch set), without a sound device or a display.
#ifndef MIXDOWN_H
#define MIXDOWN_H

#include <cstdint>
#include <string>
#include <vector>

constexpr int mixdownrate = 44100;  // frames per second, two channels each

// Starts the library without a display, with the game's sound set-up and
// its loading step run in datadir (data.dat, font.dat), and the music patch
// set at patches. False (with the reason in why) when anything is missing.
bool mixdown_start(const std::string &datadir, const std::string &patches, std::string &why);

// Frames the mixer mixes at a time, as the game's sound driver asks: a
// sound starts at the start of one.
int mixdown_fragment();

// The next `frames` frames of the mix, interleaved left/right, appended to
// out; the clock moves on by as much.
void mixdown_render(std::vector<int16_t> &out, long frames);

// Renders until no voice sounds (at most `limit` frames), dropping the
// frames: the stream is silent afterwards, at the start of a fragment, so
// that a sound or tune started next begins with the next frame rendered.
void mixdown_settle(long limit);

#endif
