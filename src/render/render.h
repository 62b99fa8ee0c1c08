// What the render module's files share, and nothing outside it uses but
// its tests: rectangles of the screen, the changed-rectangle core, the tiles
// and images drawn to a size, and what one screen asks of another.
#ifndef KUBIRAL_RENDER_H
#define KUBIRAL_RENDER_H

#include "kubiral.h"

#include <algorithm>

// ---------------------------------------------------------------- rectangles

// (`area`, a rectangle of the screen: kubiral.h)

const area wholescreen = {0, 0, screenw, screenh};

inline bool empty(const area &a) { return a.w <= 0 || a.h <= 0; }

inline bool same(const area &a, const area &b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

inline area common(const area &a, const area &b)
{
    int left = std::max(a.x, b.x);
    int top = std::max(a.y, b.y);
    int right = std::min(a.x + a.w, b.x + b.w);
    int bottom = std::min(a.y + a.h, b.y + b.h);
    return {left, top, right - left, bottom - top};
}

inline bool meet(const area &a, const area &b) { return !empty(common(a, b)); }

// ---------------------------------------------------------------- changes.cpp: the changed-rectangle core

// The rectangles of one frame's changes: few, and no two overlapping.
struct changes {
    const area *first = nullptr;
    const area *last = nullptr;
    const area *begin() const { return first; }
    const area *end() const { return last; }
};

void mark(const area &a);   // the frame being made changes `a`
changes collect_changes();  // what was marked since the last collection; the marks are cleared

// Drawing into the back buffer stays inside `a` until unclip.
void clip_to(const area &a);
void unclip();

// The only ways pixels go between the back buffer and the screen.
void send(const area &a);      // the back buffer's pixels in `a`, to the screen
void send(const changes &c);   // each rectangle of c
void show_buffer();            // a whole frame made elsewhere; the next frames are made whole
void copy_screen(BITMAP *to);  // the picture the screen shows, into a bitmap of the picture's size

// The back buffer holds the last play or title frame, where composing each
// frame from nothing would have left it cleared.
extern bool framekept;

// Each screen forgets the frame it showed last, so that its next is made whole.
void forget_play_frame();    // play.cpp
void forget_title_frame();   // title.cpp
void forget_shown_frames();  // both, and every mark and kept frame

// ---------------------------------------------------------------- images.cpp: tiles and placed images

constexpr signed char gridcell = 26;  // the play screen's grid
constexpr int previewcell = 22;       // the next-piece preview
constexpr int bordertile = 22;        // the play screen's frame of black tiles

BITMAP *tile_for(int code);  // tile of a cell code, or nullptr where nothing is drawn
bool has_mask_pixel(BITMAP *b);
void draw_border_tile(int left, int top);  // one black frame tile, bordertile square, into buffer

// An image stretched whole to a fixed place and size, so that the layout
// does not depend on the images' own sizes.
struct placedimage {
    BITMAP *const *image;
    int x, y, w, h;
};

// No image (a board that could not be made) or no size draws nothing.
void draw_scaled(BITMAP *image, BITMAP *target, int left, int top, int w, int h);
void draw_placed(const placedimage &p, int top);  // into buffer, at p's x and this top
inline area placed_area(const placedimage &p, int top) { return {p.x, top, p.w, p.h}; }

// ---------------------------------------------------------------- play.cpp

void renderpoint(int value, int left, int top);  // seven digits, leading zeros
void rendercount(int value, int left, int top);  // three digits
void renderlevel();                              // the five level marks for `level`

// ---------------------------------------------------------------- title.cpp

extern flaggie flag1;  // the waving "press enter" banner of the title
extern int pe;         // title counter, see first_screen

#endif
