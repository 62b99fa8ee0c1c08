// The ten tunes, written down as data in a small text notation and turned
// into Standard MIDI Files (format 1) for the game library's MIDI player.
//
// A tune is a list of instruments (tracks), a list of sections and the order
// in which the sections play. A section gives each track one line:
//
//   melody lines   MML-like: o4 sets the octave (o4 c = middle C), < and >
//                  step it, l8 sets the default length; notes c d e f g a b
//                  with # or - (sharp, flat, = natural), a length (1 2 4 8
//                  16 32, 3 6 12 24 for triplets) and dots; r is a rest;
//                  {c e g}4 is a chord; & ties into the next note; v sets
//                  the loudness (0-127), q the share of its length a note
//                  sounds (in eighths), k+2 / k-3 a key signature; | checks
//                  that a bar line falls there.
//   chord lines    "(style) Am E7:2 G/B:1.5 -:1": chord symbols, each lasting
//                  one bar or the given number of quarter beats ("-" is
//                  silence), played in the named accompaniment style.
//   drum lines     "k:x...x... s:....x...": one row per drum, a step per
//                  sixteenth (k8: for eighths), x hit, X accent, o soft.
//                  Rows repeat until the section ends, unless they end
//                  in "!" ("c:x!" is one crash at the start).
//   references     "=A" repeats the same track's line of section A, "=A.lead"
//                  another track's line; "^n" after it transposes by n
//                  semitones.
//
// An accompaniment style is a pattern over the tones of the current chord:
// 1 3 5 7 are root, third, fifth and seventh (sixth, or the octave when the
// chord has none), 8 the octave, 9 the third above it, 0 the bass note
// (the slash note, else the root); a , or ' after a tone moves it an octave
// down or up; several tones in one token sound together. A token's length
// follows a /, "*" holds to the end of the chord. The pattern starts again
// with each chord.
#ifndef TUNEBOOK_H
#define TUNEBOOK_H

#include <vector>

constexpr int drum_channel = 9;  // General MIDI percussion (channel 10)

struct instrument {
    const char *name;
    int program;  // General MIDI program 0-127; ignored on the drum channel
    int channel;  // 0-15, drum_channel for percussion
    int volume;   // controller 7
    int pan;      // controller 10, 64 = centre
};

struct trackline {  // one track's part of a section
    const char *track;
    const char *text;
};

struct section {
    const char *name;
    int bars;
    int tempo;  // quarter notes per minute from here on; 0 keeps the last
    std::vector<trackline> lines;
};

struct style {
    const char *name;
    const char *pattern;
};

struct tune {
    const char *title;
    int tempo;
    int beats;      // time signature: beats per bar ...
    int beat_unit;  // ... of this note value (4: quarters, 8: eighths)
    std::vector<instrument> instruments;
    std::vector<style> styles;
    std::vector<section> sections;
    const char *order;  // section names separated by spaces
    double trim = 0;    // dB on every channel volume, so that the loudest moments of all tunes come out alike
};

// Tune n is the game's tune number n.
extern const std::vector<tune> tunebook;
// Accompaniment styles that every tune may use besides its own.
extern const std::vector<style> common_styles;

#endif
