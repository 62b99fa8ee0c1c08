// What the patch shaper's three files share: the tunes' notes (patchnotes.cpp),
// the waveform work (patchwave.cpp) and the patches themselves (patchshape.cpp).
#ifndef PATCHSHAPE_H
#define PATCHSHAPE_H

#include <map>
#include <set>
#include <string>
#include <vector>

[[noreturn]] void fail(const std::string &what);

// ---- the tunes

// Each note a program plays, and the longest it sounds: from its note-on to
// its note-off (or the tune's end), in seconds.
using notetimes = std::map<int, double>;

// Program number -> its notes, over every tune; the keys struck on the drum
// channel go into drums.
std::map<int, notetimes> tune_notes(const std::vector<std::string> &midifiles, std::set<int> &drums);

// ---- waveforms

// The part of the new rate's Nyquist band that resampling keeps; above it
// the low-pass falls away.
constexpr double keptband = 0.9;

// The lowest frequency (Hz) above which the wave, at `rate`, holds less
// than `below_db` (negative) of its energy.
double band_edge(const std::vector<double> &wave, double rate, double below_db);

// A waveform and its forward loop [loopstart, loopend) in frames; a wave
// that does not loop has loopstart == loopend == its length.
struct looped {
    std::vector<double> wave;
    long loopstart = 0, loopend = 0;
    bool loops() const { return loopstart < loopend; }
};

// The wave at `ratio` times its rate, low-passed below the new rate's
// Nyquist frequency. A loop's length times the ratio must be whole: the new
// loop is seamless, its samples made from the loop repeated as the mixer
// plays it.
looped resample(const looped &from, double ratio);

#endif
