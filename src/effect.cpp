// The waving banner and the play screen's background.
#include "kubiral.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

std::array<int, screenh> gradrows{};

namespace {

constexpr int rampstart = 670;      // rows above are black
constexpr double rampslope = 0.25;  // grey level gained per row

}  // namespace

// Black above, a dark grey ramp along the bottom of the play screen: one
// colour a row, so a table of rows holds it where a whole bitmap would
// take 3 MB.
void gradient()
{
    for (int row = 0; row < screenh; row++) {
        int g = static_cast<int>((row - rampstart) * rampslope);
        gradrows[row] = row < rampstart ? 0 : makecol(g, g, g);
    }
}

// Every play frame starts from this picture. Rows of one colour go as one
// rectangle: most of the screen is black, and the ramp changes every fourth row.
void draw_gradient(BITMAP *target, const area &a)
{
    int left = std::max(a.x, 0);
    int right = std::min(a.x + a.w, screenw) - 1;
    int bottom = std::min(a.y + a.h, screenh);
    if (left > right)
        return;
    for (int row = std::max(a.y, 0); row < bottom;) {
        int end = row + 1;
        while (end < bottom && gradrows[end] == gradrows[row])
            end++;
        rectfill(target, left, row, right, end - 1, gradrows[row]);
        row = end;
    }
}

// ---- the waving banner

namespace {

constexpr int wavespace = 400;         // the banner stretches the image and this many rows below it
constexpr int waveamplitude = 10;      // pixels up or down
constexpr double wavepi = 3.14159265;  // the wave's own pi, kept as it always was
constexpr double degrees = 180.0;      // one column is one degree of the wave
constexpr double phasestep = 0.1;      // radians per frame
// The image's inner rows land at most one amplitude above or below their
// place, which is one amplitude down: rows 1 to h + 18 of the canvas.
constexpr int waverows = 2 * waveamplitude - 1;
constexpr int blankpixel = 0;

int offset_of(int column, double phase)
{
    double angle = column * wavepi / degrees;
    return static_cast<int>(sin(angle + phase) * waveamplitude);
}

// The banner stretches an image-wide area image + 400 rows tall of which only
// the top `kept` rows can hold the wave; the rest is blank. The first banner
// row that the library's stretch takes from the blank part, found by
// stretching a ruler of numbered rows the same way; bannerh when none is.
int first_blank_row(int sourcerows, int kept)
{
    BITMAP *ruler = create_bitmap_ex(32, 1, sourcerows);
    BITMAP *drawn = create_bitmap_ex(32, 1, bannerh);
    int first = -1;  // unknown without memory for the ruler
    if (ruler && drawn) {
        for (int row = 0; row < sourcerows; row++)
            putpixel(ruler, 0, row, row);
        stretch_blit(ruler, drawn, 0, 0, 1, sourcerows, 0, 0, 1, bannerh);
        first = bannerh;
        for (int row = 0; row < bannerh && first == bannerh; row++)
            if (getpixel(drawn, 0, row) >= kept)
                first = row;
    }
    if (ruler)
        destroy_bitmap(ruler);
    if (drawn)
        destroy_bitmap(drawn);
    return first;
}

// Draws only into rows top to bottom - 1 of the target, within its clipping.
void stretch_rows(BITMAP *canvas, int sourcerows, BITMAP *target, int x, int y, int bottom)
{
    int x1, y1, x2, y2;
    get_clip_rect(target, &x1, &y1, &x2, &y2);
    int clipped = get_clip_state(target);
    int top = clipped ? std::max(y, y1) : y;
    int last = std::min(bottom - 1, clipped ? y2 : target->h - 1);
    if (top <= last) {
        set_clip_rect(target, clipped ? x1 : 0, top, clipped ? x2 : target->w - 1, last);
        set_clip_state(target, TRUE);
        masked_stretch_blit(canvas, target, 0, 0, canvas->w, sourcerows, x, y, bannerw, bannerh);
        set_clip_rect(target, x1, y1, x2, y2);
        set_clip_state(target, clipped);
    }
}

}  // namespace

// The phase is left alone, so a banner defined again waves on where it stood.
void flaggie::define_bitmap(BITMAP *source, BITMAP *targetbitmap)
{
    // The old bitmaps go only after the copy: the source may be one of them.
    BITMAP *oldimage = image;
    BITMAP *oldcanvas = canvas;
    image = create_bitmap(source->w, source->h);
    if (image)
        blit(source, image, 0, 0, 0, 0, source->w, source->h);
    int sourcerows = source->h + wavespace;
    int kept = source->h + waverows;
    blankfrom = first_blank_row(sourcerows, kept);
    if (blankfrom < 0) {
        kept = sourcerows;  // the whole area then, as it is stretched
        blankfrom = bannerh;
    }
    canvas = create_bitmap(source->w, kept);
    if (canvas)
        clear_to_color(canvas, blankpixel);
    target = targetbitmap;
    if (oldimage)
        destroy_bitmap(oldimage);
    if (oldcanvas)
        destroy_bitmap(oldcanvas);
}

void flaggie::render(int left, int top)
{
    // Nothing to wave before a definition, or when its bitmaps could not be made.
    if (!image || !canvas || !target)
        return;
    clear_to_color(canvas, blankpixel);
    phase += phasestep;
    // The outer ring of the image is left out of the banner. Neighbouring
    // columns that share an offset are copied in one piece.
    int last = image->w - 1;  // one past the last column copied
    if (image->h > 2)
        for (int from = 1; from < last;) {
            int offset = offset_of(from, phase);
            int to = from + 1;
            while (to < last && offset_of(to, phase) == offset)
                to++;
            blit(image, canvas, from, 1, from, 1 + waveamplitude + offset, to - from, image->h - 2);
            from = to;
        }
    // The stretch reads canvas rows only for the banner rows above blankfrom;
    // below them it would read blank rows, so those are filled instead. Where
    // the blank pixel is the mask colour they are not drawn at all.
    int sourcerows = image->h + wavespace;
    stretch_rows(canvas, sourcerows, target, left, top, top + blankfrom);
    if (blankfrom < bannerh && bitmap_mask_color(canvas) != blankpixel)
        rectfill(target, left, top + blankfrom, left + bannerw - 1, top + bannerh - 1, blankpixel);
}
