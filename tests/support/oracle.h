// The straightforward composition of the screens, kept as the oracle of the
// game's frames: every frame drawn whole from nothing, each tile and image
// stretched at the moment it is drawn, shown whole, the back buffer cleared
// after it. It reads the game's state and assets and draws only into bitmaps
// of its own, so a test can hold the game's back buffer and screen against
// it pixel for pixel.
#ifndef ORACLE_H
#define ORACLE_H

#include "kubiral.h"

#include <climits>
#include <functional>

namespace oracle {

constexpr int nobanner = INT_MIN;

// Where the next play frame draws the level-up banner, for levelpos as it
// stands before that frame; nobanner when it draws none.
int banner_after(int levelposbefore);

// One play frame of the game's state into `out`, the level-up banner at
// `bannertop`.
void play_frame(BITMAP *out, int bannertop);

// The next-piece preview of next_piece into `out` (100 x 100). Borrows the
// falling-piece layer like the game's own.
void preview(BITMAP *out);

// A piece of the title's backdrop into `out`.
void freepiece(BITMAP *out, signed char kind, int x, int y, signed char cell);

// The banner's old way: a canvas 400 rows taller than the image, cleared and
// filled pixel by pixel on every frame, stretched whole onto the target.
struct banner {
    BITMAP *image = nullptr;
    BITMAP *canvas = nullptr;
    double phase = 0.0;

    void define(BITMAP *source);
    void render(BITMAP *target, int x, int y);
    void release();
};

// A title visit of its own, started from the game's backdrop, counters and
// banner phase at the start of a visit. The score board is the game's own
// `scoreboard`, which the game's frame reads before the oracle's needs it.
struct title {
    backpiece pieces[backpiececount];
    int wtf = 0, q = 0, z = 0, y = 0, pe = 0, hgh = 0;
    banner flag;
    BITMAP *back = nullptr;   // its back buffer
    BITMAP *shown = nullptr;  // the last frame as shown

    // `entry`: what the back buffer holds when the visit starts.
    void start(BITMAP *entry);
    // One call of the title frame; returns the frame shown.
    BITMAP *frame();
    void release();
};

// The curtain's frames, from the screen and the back buffer as it finds them;
// `frame` sees each frame as shown.
void curtain(BITMAP *screenbefore, BITMAP *bufferbefore, signed char kind, const std::function<void(BITMAP *)> &frame);

}  // namespace oracle

#endif
