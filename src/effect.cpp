// The waving banner and the play screen's background.
#include "kubiral.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

BITMAP *grad = nullptr;

namespace {

constexpr int rampstart = 670;        // rows above are black
constexpr double rampslope = 0.25;    // grey level gained per row

}  // namespace

// Black above, a dark grey ramp along the bottom of the play screen. Every
// play frame starts from this picture, so a game cannot run without it.
void gradient()
{
    grad = create_bitmap(screenw, screenh);
    if (!grad)
        fatal_error(EXIT_FAILURE, "Kubiral: not enough memory for the play screen's background");
    clear_bitmap(grad);
    for (int row = rampstart; row < screenh; row++) {
        int g = static_cast<int>((row - rampstart) * rampslope);
        hline(grad, 0, row, screenw, makecol(g, g, g));
    }
}

// ---- the waving banner

namespace {

constexpr int wavespace = 400;           // the canvas is this much taller than the image
constexpr int waveamplitude = 10;        // pixels up or down
constexpr double wavepi = 3.14159265;    // the wave's own pi, kept as it always was
constexpr double degrees = 180.0;        // one column is one degree of the wave
constexpr double phasestep = 0.1;        // radians per frame
constexpr int bannerw = 250;             // the canvas always lands at this size
constexpr int bannerh = 450;

}  // namespace

// The phase is left alone, so a banner defined again waves on where it stood.
void flaggie::define_bitmap(BITMAP *source, BITMAP *targetbitmap)
{
    // The old bitmaps go only after the copy: the source may be one of them.
    BITMAP *oldimage = image;
    BITMAP *oldcanvas = canvas;
    image = create_bitmap(source->w, source->h);
    canvas = create_bitmap(source->w, source->h + wavespace);
    if (image)
        blit(source, image, 0, 0, 0, 0, source->w, source->h);
    target = targetbitmap;
    if (oldimage)
        destroy_bitmap(oldimage);
    if (oldcanvas)
        destroy_bitmap(oldcanvas);
}

void flaggie::render(int x, int y)
{
    // Nothing to wave before a definition, or when its bitmaps could not be made.
    if (!image || !canvas || !target)
        return;
    clear_bitmap(canvas);
    phase += phasestep;
    // The outer ring of the image is left out of the banner.
    for (int i = 1; i < image->w - 1; i++) {
        double angle = i * wavepi / degrees;
        int offset = static_cast<int>(sin(angle + phase) * waveamplitude);
        for (int j = 1; j < image->h - 1; j++)
            putpixel(canvas, i, j + waveamplitude + offset, getpixel(image, i, j));
    }
    masked_stretch_blit(canvas, target, 0, 0, canvas->w, canvas->h, x, y, bannerw, bannerh);
}
