// The changed-rectangle core. Every frame is the picture that drawing its
// parts in order over a cleared back buffer gives. To cost little, a frame
// redraws only the rectangles in which something changed since the frame
// before, and sends only those to the screen; the back buffer keeps the last
// frame in between.
#include "render.h"

bool framekept = false;

namespace {

// The changes of the frame being made, kept coarse and without allocating:
// for each band of rows and half of the screen, the span of columns touched.
// Few rectangles come out of it, which suits the display, to which every
// rectangle sent is one more request.
constexpr int bandheight = 16;
constexpr int bandcount = screenh / bandheight;
constexpr int halves = 2;
constexpr int halfwidth = screenw / halves;

struct span {
    int lo = screenw, hi = 0;  // columns lo to hi - 1; none while lo >= hi
};
span changedspans[bandcount][halves];

constexpr int maxchanged = bandcount * halves;
area changed[maxchanged];  // the changes collected last
int changedcount = 0;

void forget_changes()
{
    for (auto &band : changedspans)
        for (span &s : band)
            s = span();
}

}  // namespace

void mark_changed(int left, int top, int w, int h)
{
    area a = common({left, top, w, h}, wholescreen);
    if (empty(a))
        return;
    for (int band = a.y / bandheight; band <= (a.y + a.h - 1) / bandheight; band++)
        for (int half = a.x / halfwidth; half <= (a.x + a.w - 1) / halfwidth; half++) {
            span &s = changedspans[band][half];
            s.lo = std::min(s.lo, std::max(a.x, half * halfwidth));
            s.hi = std::max(s.hi, std::min(a.x + a.w, (half + 1) * halfwidth));
        }
}

void mark(const area &a) { mark_changed(a.x, a.y, a.w, a.h); }

// The marked spans as rectangles, a span that stays the same over several
// bands as one rectangle; the marks are cleared for the next frame.
changes collect_changes()
{
    changedcount = 0;
    for (int half = 0; half < halves; half++) {
        area run;
        for (int band = 0; band < bandcount; band++) {
            span &s = changedspans[band][half];
            area here = {s.lo, band * bandheight, s.hi - s.lo, bandheight};
            s = span();
            if (!empty(run) && !empty(here) && here.x == run.x && here.w == run.w) {
                run.h += bandheight;
                continue;
            }
            if (!empty(run))
                changed[changedcount++] = run;
            run = empty(here) ? area() : here;
        }
        if (!empty(run))
            changed[changedcount++] = run;
    }
    return {changed, changed + changedcount};
}

void clip_to(const area &a) { set_clip_rect(buffer, a.x, a.y, a.x + a.w - 1, a.y + a.h - 1); }

void unclip() { set_clip_rect(buffer, 0, 0, buffer->w - 1, buffer->h - 1); }

// ---------------------------------------------------------------- the screen

namespace {

// Where the picture sits on the screen: each of its pixels a block of
// scale x scale screen pixels, its top-left corner at (left, top). The
// library's stretch copies whole blocks, with no smoothing.
struct presentation {
    int scale = 1;
    int left = 0, top = 0;
};
presentation shown;

}  // namespace

void present_at(int scale)
{
    shown.scale = scale;
    shown.left = (screen->w - screenw * scale) / 2;
    shown.top = (screen->h - screenh * scale) / 2;
}

// Every frame reaches the screen through here, and the curtain reads the
// screen back through copy_screen: the one place that knows how the back
// buffer is presented.
void send(const area &a)
{
    int n = shown.scale;
    if (n == 1)
        blit(buffer, screen, a.x, a.y, shown.left + a.x, shown.top + a.y, a.w, a.h);
    else
        stretch_blit(buffer, screen, a.x, a.y, a.w, a.h, shown.left + a.x * n, shown.top + a.y * n, a.w * n, a.h * n);
}

void send(const changes &c)
{
    for (const area &a : c)
        send(a);
}

void send_area(int left, int top, int w, int h)
{
    area a = common({left, top, w, h}, wholescreen);
    if (!empty(a))
        send(a);
}

void show_buffer()
{
    send(wholescreen);
    forget_shown_frames();
}

void copy_screen(BITMAP *to)
{
    int n = shown.scale;
    if (n == 1)
        blit(screen, to, shown.left, shown.top, 0, 0, screenw, screenh);
    else
        stretch_blit(screen, to, shown.left, shown.top, screenw * n, screenh * n, 0, 0, screenw, screenh);
}

void forget_shown_frames()
{
    forget_play_frame();
    forget_title_frame();
    framekept = false;
    forget_changes();
}
