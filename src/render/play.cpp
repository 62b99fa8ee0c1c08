// The play screen: the well, the next-piece preview, the score, the pieces
// left, the level marks, the level-up and pause banners, and the frame of
// black tiles; each play frame made from what changed since the last.
#include "render.h"

#include <climits>

std::atomic<int> levelpos{levelposrest};

namespace {

// The right-hand panel's captions.
const placedimage captions[] = {
    {&next, 700, 100, 70, 20},
    {&score, 690, 250, 90, 20},
    {&count_img, 690, 380, 90, 20},
    {&level_img, 690, 520, 90, 20},
};
const placedimage pausebanner = {&pause_img, 330, 250, 160, 30};
const placedimage levelupbanner = {&levelup, 307, 0, 200, 30};  // y comes from levelpos
constexpr int levelupclimb = 2;                                 // pixels the level-up banner rises per frame
constexpr int nobanner = INT_MIN;                               // where a frame without the level-up banner draws it

constexpr int gridx = 250;  // the well's grid, walls and floor included
constexpr int gridy = 100;
const area gridarea = {gridx, gridy, matrixcols *gridcell, drawnrows *gridcell};

constexpr int previewx = 710;
constexpr int previewy = 140;
constexpr int previewsize = 4;  // the preview shows a 4 x 4 corner of the grid

constexpr int scorex = 650;  // the first digit stands one digit to the right
constexpr int scorey = 280;
constexpr int countx = 685;
constexpr int county = 410;
constexpr int pointdigits = 7;
constexpr int countdigits = 3;
constexpr int digitsize = 20;
BITMAP *const *const digitimages[] = {&F0, &F1, &F2, &F3, &F4, &F5, &F6, &F7, &F8, &F9};

constexpr int markx = 640;  // the five level marks
constexpr int marky = 570;
constexpr int markstep = 40;

// The frame of black tiles along the screen's edges.
constexpr int borderleft = 5;
constexpr int borderright = 995;
constexpr int bordertop = 0;
constexpr int borderbottom = 748;
constexpr int bordersidetiles = 35;
constexpr int borderedgetiles = 45;

area banner_area(int top) { return top == nobanner ? area() : placed_area(levelupbanner, top); }

area preview_area() { return {previewx, previewy, nextbuffer->w, nextbuffer->h}; }

area digits_area(int x, int y, int digits) { return {x + digitsize, y, digitsize * digits, digitsize}; }

area marks_area()
{
    return {markx, marky, markstep * (levels - 1) + std::max(tac->w, tacs->w), std::max(tac->h, tacs->h)};
}

// Started at 300 by a level-up, the banner climbs until it rests at -300.
// Returns where this frame draws it.
int climb_levelup_banner()
{
    int top = levelpos;
    if (top <= levelposrest)
        return nobanner;
    top -= levelupclimb;
    levelpos = top;
    return top;
}

// One tile of the frame, where it meets `part`.
void draw_frame_tile(const area &part, int x, int y)
{
    if (meet(part, {x, y, bordertile, bordertile}))
        draw_border_tile(x, y);
}

void draw_border(const area &part)
{
    for (int k = 0; k < bordersidetiles; k++) {
        draw_frame_tile(part, borderleft, bordertile * k);
        draw_frame_tile(part, borderright, bordertile * k);
    }
    for (int k = 0; k < borderedgetiles; k++) {
        draw_frame_tile(part, borderleft + bordertile * k, bordertop);
        draw_frame_tile(part, borderleft + bordertile * k, borderbottom);
    }
}

// Digits of value, most significant first, with leading zeros; only the last
// `digits` digits show. Every digit is drawn at the scale of F2's rectangle,
// which the images are meant to share; a smaller image is read only within
// its own bounds and drawn at that same scale.
void draw_digits(int value, int x, int y, int digits)
{
    int place = 1;
    for (int i = 1; i < digits; i++)
        place *= 10;
    for (int i = 0; i < digits; i++, place /= 10) {
        signed char digit = value % (place * 10) / place;
        if (digit < 0 || digit > 9)  // only a negative value gives these
            continue;
        BITMAP *image = *digitimages[digit];
        int w = std::min(F2->w, image->w);
        int h = std::min(F2->h, image->h);
        masked_stretch_blit(image, buffer, 0, 0, w, h, x + digitsize * (i + 1), y, digitsize * w / F2->w,
                            digitsize * h / F2->h);
    }
}

// The first `done` marks are completed levels; any other value draws none.
void draw_marks(int done)
{
    if (done < 0 || done > levels)
        return;
    for (int i = 0; i < levels; i++) {
        BITMAP *mark = i < done ? tac : tacs;
        masked_blit(mark, buffer, 0, 0, markx + markstep * i, marky, mark->w, mark->h);
    }
}

// Everything a play frame shows that can change during a game.
struct playframe {
    signed char cells[matrixcols][drawnrows];
    int bannertop;  // nobanner: the level-up banner is not drawn
    bool paused;
    unsigned preview;  // previews drawn so far by draw_next
    int point, count, level;
};

playframe shownplay;  // the frame on the screen, while playshown
bool playshown = false;
unsigned previewsdrawn = 0;

playframe frame_now(int bannertop)
{
    playframe f;
    for (int i = 0; i < matrixcols; i++)
        for (int j = 0; j < drawnrows; j++)
            f.cells[i][j] = matrix[cellindex(i, j)];
    f.bannertop = bannertop;
    f.paused = paused != 0;
    f.preview = previewsdrawn;
    f.point = point;
    f.count = count;
    f.level = level;
    return f;
}

void draw_cells(const area &part, const playframe &f)
{
    area a = common(part, gridarea);
    if (empty(a))
        return;
    for (int i = (a.x - gridx) / gridcell; i <= (a.x + a.w - 1 - gridx) / gridcell; i++)
        for (int j = (a.y - gridy) / gridcell; j <= (a.y + a.h - 1 - gridy) / gridcell; j++)
            draw_cell(buffer, f.cells[i][j], gridx + i * gridcell, gridy + j * gridcell, gridcell);
}

// The frame's parts in drawing order, as far as they lie in `part`.
void compose_play(const area &part, const playframe &f)
{
    clip_to(part);
    draw_gradient(buffer, part);
    draw_cells(part, f);
    if (meet(part, banner_area(f.bannertop)))
        draw_placed(levelupbanner, f.bannertop);
    draw_border(part);
    for (const placedimage &caption : captions)
        if (meet(part, placed_area(caption, caption.y)))
            draw_placed(caption, caption.y);
    if (f.paused && meet(part, placed_area(pausebanner, pausebanner.y)))
        draw_placed(pausebanner, pausebanner.y);
    if (meet(part, preview_area()))
        masked_blit(nextbuffer, buffer, 0, 0, previewx, previewy, nextbuffer->w, nextbuffer->h);
    if (meet(part, digits_area(scorex, scorey, pointdigits)))
        renderpoint(f.point, scorex, scorey);
    if (meet(part, digits_area(countx, county, countdigits)))
        rendercount(f.count, countx, county);
    if (meet(part, marks_area()))
        draw_marks(f.level);
    unclip();
}

void mark_play_changes(const playframe &was, const playframe &now)
{
    // The cells that changed as one rectangle: a piece that moved, or the
    // rows a clear took down.
    int left = matrixcols, top = drawnrows, right = -1, bottom = -1;
    for (int i = 0; i < matrixcols; i++)
        for (int j = 0; j < drawnrows; j++)
            if (was.cells[i][j] != now.cells[i][j]) {
                left = std::min(left, i);
                top = std::min(top, j);
                right = std::max(right, i);
                bottom = std::max(bottom, j);
            }
    if (right >= 0)
        mark({gridx + left * gridcell, gridy + top * gridcell, (right - left + 1) * gridcell,
              (bottom - top + 1) * gridcell});
    if (was.bannertop != now.bannertop) {
        mark(banner_area(was.bannertop));
        mark(banner_area(now.bannertop));
    }
    if (was.paused != now.paused)
        mark(placed_area(pausebanner, pausebanner.y));
    if (was.preview != now.preview)
        mark(preview_area());
    if (was.point != now.point)
        mark(digits_area(scorex, scorey, pointdigits));
    if (was.count != now.count)
        mark(digits_area(countx, county, countdigits));
    if (was.level != now.level)
        mark(marks_area());
}

// The first frame of a game is made whole; after it, only what changed.
void show_play(int bannertop)
{
    playframe now = frame_now(bannertop);
    if (!playshown) {
        compose_play(wholescreen, now);
        send(wholescreen);
    } else {
        mark_play_changes(shownplay, now);
        changes c = collect_changes();
        for (const area &a : c)
            compose_play(a, now);
        send(c);
    }
    shownplay = now;
    playshown = true;
    framekept = true;
}

}  // namespace

// One play frame: the level-up banner climbs, and what changed is shown.
void render() { show_play(climb_levelup_banner()); }

// Between frames the banner stays where the last frame put it.
void show_play_changes()
{
    if (playshown)
        show_play(shownplay.bannertop);
}

// Borrows the falling-piece layer to stamp the next piece, and leaves it empty.
void draw_next()
{
    signed char corner[previewsize][previewsize];
    clear_bitmap(nextbuffer);
    stamp_preview(next_piece);
    take_corner(corner);
    for (int i = 0; i < previewsize; i++)
        for (int j = 0; j < previewsize; j++)
            draw_cell(nextbuffer, corner[i][j], previewcell * i, previewcell * j, previewcell);
    previewsdrawn++;
}

void renderpoint(int value, int left, int top) { draw_digits(value, left, top, pointdigits); }

void rendercount(int value, int left, int top) { draw_digits(value, left, top, countdigits); }

// Not called by the game, whose frames draw the marks of the level they
// took (compose_play).
void renderlevel() { draw_marks(level); }

void forget_play_frame() { playshown = false; }
