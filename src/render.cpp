// Play screen, title screen, curtain, end screens and the risk-level menu.
#include "kubiral.h"

#include <algorithm>
#include <climits>
#include <iterator>

flaggie flag1;
std::atomic<int> levelpos{levelposrest};
std::atomic<long long> pictureuntil{0};
std::atomic<int> LEVELCOUNT{0};
std::atomic<int> wtf{0}, q{0}, z{0}, y{0};
int pe = 0;

// Every frame is the picture that drawing its parts in order over a cleared
// back buffer gives. To cost little, a frame redraws only the rectangles in
// which something changed since the frame before, and sends only those to
// the screen; the back buffer keeps the last frame in between.

// ---------------------------------------------------------------- changed rectangles

namespace {

// A rectangle of the screen; empty when it has no width or no height.
struct area {
    int x = 0, y = 0, w = 0, h = 0;
};

const area wholescreen = {0, 0, screenw, screenh};

bool empty(const area &a) { return a.w <= 0 || a.h <= 0; }

bool same(const area &a, const area &b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

area common(const area &a, const area &b)
{
    int left = std::max(a.x, b.x);
    int top = std::max(a.y, b.y);
    int right = std::min(a.x + a.w, b.x + b.w);
    int bottom = std::min(a.y + a.h, b.y + b.h);
    return {left, top, right - left, bottom - top};
}

bool meet(const area &a, const area &b) { return !empty(common(a, b)); }

// Drawing into the back buffer stays inside `a` until unclip.
void clip_to(const area &a) { set_clip_rect(buffer, a.x, a.y, a.x + a.w - 1, a.y + a.h - 1); }

void unclip() { set_clip_rect(buffer, 0, 0, buffer->w - 1, buffer->h - 1); }

void send(const area &a) { blit(buffer, screen, a.x, a.y, a.x, a.y, a.w, a.h); }

void mark(const area &a) { mark_changed(a.x, a.y, a.w, a.h); }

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

// The marked spans as rectangles, a span that stays the same over several
// bands as one rectangle; the marks are cleared for the next frame.
void collect_changes()
{
    changedcount = 0;
    for (int half = 0; half < halves; half++) {
        area run;
        for (int band = 0; band < bandcount; band++) {
            span &s = changedspans[band][half];
            area next = {s.lo, band * bandheight, s.hi - s.lo, bandheight};
            s = span();
            if (!empty(run) && !empty(next) && next.x == run.x && next.w == run.w) {
                run.h += bandheight;
                continue;
            }
            if (!empty(run))
                changed[changedcount++] = run;
            run = empty(next) ? area() : next;
        }
        if (!empty(run))
            changed[changedcount++] = run;
    }
}

// The back buffer holds the last play or title frame, where composing each
// frame from nothing would have left it cleared.
bool framekept = false;

// A whole frame made elsewhere is on the screen.
void show_buffer()
{
    blit(buffer, screen, 0, 0, 0, 0, screenw, screenh);
    forget_shown_frames();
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

// ---------------------------------------------------------------- tiles

namespace {

// The one tile table, by cell code; a code past its end or with no entry
// draws nothing, so the background shows through.
BITMAP *const *const tiles[] = {
    nullptr,                                                  // 0: empty
    &box_o, &box_r, &box_b, &box_c, &box_m, &box_y, &box_g,  // 1-7: the pieces
    nullptr,                                                  // 8
    &wall_1,                                                  // 9: walls and floor
};
constexpr int tilecodes = static_cast<int>(std::size(tiles));

constexpr signed char gridcell = 26;
constexpr int previewcell = 22;
constexpr int bordertile = 22;
// Every size a tile is drawn at: the grid, the preview, the title's backdrop.
constexpr int cellsizes[] = {gridcell, previewcell, backdropcell};
constexpr int cellsizecount = static_cast<int>(std::size(cellsizes));

// A tile stretched once, by the same library call that drawing it would
// make, so that its pixels are the same. A tile without a pixel of the mask
// colour is drawn with a plain blit, which gives the same pixels again.
struct scaledtile {
    BITMAP *image = nullptr;
    bool opaque = false;
};
scaledtile scaledtiles[tilecodes][cellsizecount];
scaledtile scaledborder;

bool has_mask_pixel(BITMAP *b)
{
    int mask = bitmap_mask_color(b);
    for (int row = 0; row < b->h; row++)
        for (int x = 0; x < b->w; x++)
            if (getpixel(b, x, row) == mask)
                return true;
    return false;
}

// The source's top-left sw x sh pixels at size x size; none without memory.
scaledtile scale(BITMAP *source, int sw, int sh, int size)
{
    scaledtile t;
    if (!source || !(t.image = create_bitmap(size, size)))
        return t;
    clear_to_color(t.image, bitmap_mask_color(t.image));
    masked_stretch_blit(source, t.image, 0, 0, sw, sh, 0, 0, size, size);
    t.opaque = !has_mask_pixel(t.image);
    return t;
}

void release(scaledtile &t)
{
    if (t.image)
        destroy_bitmap(t.image);
    t = scaledtile();
}

void draw_scaledtile(const scaledtile &t, BITMAP *target, int x, int y)
{
    if (t.opaque)
        blit(t.image, target, 0, 0, x, y, t.image->w, t.image->h);
    else
        masked_blit(t.image, target, 0, 0, x, y, t.image->w, t.image->h);
}

}  // namespace

BITMAP *tile_for(int code)
{
    if (code < 0 || code >= tilecodes || !tiles[code])
        return nullptr;
    return *tiles[code];
}

void scale_tiles()
{
    for (int code = 0; code < tilecodes; code++)
        for (int s = 0; s < cellsizecount; s++) {
            release(scaledtiles[code][s]);
            scaledtiles[code][s] = scale(tile_for(code), tilesize, tilesize, cellsizes[s]);
        }
    release(scaledborder);
    if (black)
        scaledborder = scale(black, black->w, black->h, bordertile);
}

// Tiles are drawn from their top-left 32 x 32 pixels; at a size nothing was
// scaled for, or without memory for a scaled copy, they are stretched here.
void draw_cell(BITMAP *target, int code, int left, int top, int size)
{
    BITMAP *tile = tile_for(code);
    if (!tile || size <= 0)
        return;
    for (int s = 0; s < cellsizecount; s++)
        if (cellsizes[s] == size && scaledtiles[code][s].image) {
            draw_scaledtile(scaledtiles[code][s], target, left, top);
            return;
        }
    masked_stretch_blit(tile, target, 0, 0, tilesize, tilesize, left, top, size, size);
}

// ---------------------------------------------------------------- play screen

namespace {

// An image stretched whole to a fixed place and size, so that the layout
// does not depend on the images' own sizes.
struct placedimage {
    BITMAP *const *image;
    int x, y, w, h;
};

// The right-hand panel's captions.
const placedimage captions[] = {
    {&next, 700, 100, 70, 20},
    {&score, 690, 250, 90, 20},
    {&count_img, 690, 380, 90, 20},
    {&level_img, 690, 520, 90, 20},
};
const placedimage pausebanner = {&pause_img, 330, 250, 160, 30};
const placedimage levelupbanner = {&levelup, 307, 0, 200, 30};  // y comes from levelpos
constexpr int levelupclimb = 2;  // pixels the level-up banner rises per frame
constexpr int nobanner = INT_MIN;  // where a frame without the level-up banner draws it

constexpr int gridx = 250;  // the well's grid, walls and floor included
constexpr int gridy = 100;
const area gridarea = {gridx, gridy, matrixcols * gridcell, drawnrows * gridcell};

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

// No image (a board that could not be made) or no size draws nothing.
void draw_scaled(BITMAP *image, BITMAP *target, int x, int y, int w, int h)
{
    if (!image || w <= 0 || h <= 0)
        return;
    masked_stretch_blit(image, target, 0, 0, image->w, image->h, x, y, w, h);
}

void draw_placed(const placedimage &p, int y)
{
    draw_scaled(*p.image, buffer, p.x, y, p.w, p.h);
}

area placed_area(const placedimage &p, int y) { return {p.x, y, p.w, p.h}; }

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
void draw_border_tile(const area &part, int x, int y)
{
    if (!meet(part, {x, y, bordertile, bordertile}))
        return;
    if (scaledborder.image)
        draw_scaledtile(scaledborder, buffer, x, y);
    else
        draw_scaled(black, buffer, x, y, bordertile, bordertile);
}

void draw_border(const area &part)
{
    for (int k = 0; k < bordersidetiles; k++) {
        draw_border_tile(part, borderleft, bordertile * k);
        draw_border_tile(part, borderright, bordertile * k);
    }
    for (int k = 0; k < borderedgetiles; k++) {
        draw_border_tile(part, borderleft + bordertile * k, bordertop);
        draw_border_tile(part, borderleft + bordertile * k, borderbottom);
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
        masked_stretch_blit(image, buffer, 0, 0, w, h, x + digitsize * (i + 1), y,
                            digitsize * w / F2->w, digitsize * h / F2->h);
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
    int bannertop;     // nobanner: the level-up banner is not drawn
    bool paused;
    unsigned preview;  // previews drawn so far by draw_next
    int point, count, level;
};

playframe shownplay;   // the frame on the screen, while playshown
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
    blit(grad, buffer, part.x, part.y, part.x, part.y, part.w, part.h);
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
        collect_changes();
        for (int i = 0; i < changedcount; i++) {
            compose_play(changed[i], now);
            send(changed[i]);
        }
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

void matrixtorender(int left, int top, signed char cell)
{
    for (int i = 0; i < matrixcols; i++)
        for (int j = 0; j < drawnrows; j++)
            draw_cell(buffer, matrix[cellindex(i, j)], left + i * cell, top + j * cell, cell);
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

void renderlevel() { draw_marks(level); }

// ---- the title screen

namespace {

constexpr int titlecentre = screenw / 2;  // the three title images are centred here
constexpr int backdropcalls = 10;         // calls that show the backdrop alone
constexpr int headertop = 100;
constexpr int headerlast = 199;           // header grows while q is at most this
constexpr int headerstep = 3;
constexpr int versafter = 100;            // vers starts once the header is this high
constexpr int verstop = 300;
constexpr int verslast = 99;
constexpr int versstep = 3;
constexpr int programmerafter = 100;      // programmer starts once vers is this wide (half)
constexpr int programmertop = 400;
constexpr int programmerlast = 119;       // grows while y is at most this; full from it on
constexpr int programmerstep = 2;
constexpr int boardready = 40;            // pe at which the table is read and the banner made
constexpr int boardx = titlecentre - 135;
constexpr int boardy = 500;
constexpr int boardgrown = scoreboardh * 3 / 2;  // height at full size: the board at 1.5 times
constexpr int boardstep = 2;                     // height added per frame while it grows
constexpr int bannerafter = 50;           // pe after which the banner waves
constexpr int bannerx = 385;
constexpr int bannery = 700;
const area bannerarea = {bannerx, bannery, bannerw, bannerh};

// Where a title frame draws the images over the backdrop; an empty area
// draws nothing.
struct titleframe {
    area board, header, vers, programmer;
    bool banner = false;
};

// An image kept at the size it stopped growing at, stretched once.
struct grownimage {
    BITMAP *source = nullptr;
    BITMAP *scaled = nullptr;
};
grownimage grownboard, grownheader, grownvers, grownprogrammer;

// What the next title frame can build on: nothing known, the first frame of
// a visit (drawn over whatever the back buffer held), or a frame over black.
enum class titlebase { none, entry, black };
titlebase shownbase = titlebase::none;
titleframe showntitle;

void drop(grownimage &g)
{
    if (g.scaled)
        destroy_bitmap(g.scaled);
    g = grownimage();
}

bool holds(const grownimage &g, BITMAP *image, const area &a)
{
    return g.scaled && g.source == image && g.scaled->w == a.w && g.scaled->h == a.h;
}

void draw_grown(const grownimage &g, BITMAP *image, const area &a)
{
    if (holds(g, image, a))
        masked_blit(g.scaled, buffer, 0, 0, a.x, a.y, a.w, a.h);
    else
        draw_scaled(image, buffer, a.x, a.y, a.w, a.h);
}

// An image that kept its size since the last frame has stopped growing:
// from now on it is copied, not stretched.
void keep_grown(grownimage &g, BITMAP *image, const area &was, const area &now)
{
    if (empty(now) || !image || was.w != now.w || was.h != now.h || holds(g, image, now))
        return;
    drop(g);
    if (!(g.scaled = create_bitmap(now.w, now.h)))
        return;
    g.source = image;
    clear_to_color(g.scaled, bitmap_mask_color(g.scaled));
    masked_stretch_blit(image, g.scaled, 0, 0, image->w, image->h, 0, 0, now.w, now.h);
}

struct titleimage {
    grownimage &grown;
    BITMAP *image;
    area place;
};

// The images over the backdrop, in drawing order.
void draw_title_images(const titleframe &f, bool onlychanges)
{
    const titleimage images[] = {
        {grownboard, scoreboard, f.board},
        {grownheader, header, f.header},
        {grownvers, vers, f.vers},
        {grownprogrammer, programmer, f.programmer},
    };
    for (const titleimage &t : images) {
        if (empty(t.place) || !t.image)
            continue;
        if (!onlychanges) {
            draw_grown(t.grown, t.image, t.place);
            continue;
        }
        for (int i = 0; i < changedcount; i++)
            if (meet(changed[i], t.place)) {
                clip_to(changed[i]);
                draw_grown(t.grown, t.image, t.place);
                unclip();
            }
    }
}

void keep_grown_images(const titleframe &was, const titleframe &now)
{
    keep_grown(grownboard, scoreboard, was.board, now.board);
    keep_grown(grownheader, header, was.header, now.header);
    keep_grown(grownvers, vers, was.vers, now.vers);
    keep_grown(grownprogrammer, programmer, was.programmer, now.programmer);
}

void mark_title_changes(const titleframe &was, const titleframe &now)
{
    mark_backdrop_changes();
    const area moved[][2] = {
        {was.board, now.board}, {was.header, now.header}, {was.vers, now.vers}, {was.programmer, now.programmer}};
    for (const auto &m : moved)
        if (!same(m[0], m[1])) {
            mark(m[0]);
            mark(m[1]);
        }
    // The banner waves on every frame.
    if (was.banner || now.banner)
        mark(bannerarea);
}

// The score table is read and rendered anew, and the banner made.
void prepare_board()
{
    read_scores();
    flag1.define_bitmap(penter, buffer);
    drop(grownboard);
}

}  // namespace

void first_screen()
{
    static int hgh = 0;  // height of the score board as drawn; the width keeps the board's proportions

    // The first frame of a visit lies over what the back buffer holds; a
    // frame left there by the title or a game would have been cleared.
    const bool visitstart = wtf == 0;
    if (visitstart) {
        if (framekept)
            clear_bitmap(buffer);
        for (grownimage *g : {&grownboard, &grownheader, &grownvers, &grownprogrammer})
            drop(*g);
    }

    titleframe now;
    if (wtf <= backdropcalls) {
        wtf++;
        pe = 0;  // a new visit never shows the last visit's board or banner
        hgh = 0;
    }
    // The board is drawn with the sizes the previous call left.
    if (pe > boardready)
        now.board = {boardx, boardy, hgh * scoreboardw / scoreboardh, hgh};

    if (q <= headerlast && wtf > backdropcalls)
        q += headerstep;
    now.header = {titlecentre - q, headertop, 2 * q, q};
    if (q > versafter && z <= verslast)
        z += versstep;
    now.vers = {titlecentre - z, verstop, 2 * z, z / 2};
    if (z > programmerafter && y <= programmerlast)
        y += programmerstep;
    now.programmer = {titlecentre - y, programmertop, 2 * y, y / 2};

    bool boardnow = false;
    if (y >= programmerlast) {
        pe++;
        boardnow = pe == boardready;
    }
    if (pe > boardready && hgh < boardgrown)
        hgh = std::min(hgh + boardstep, boardgrown);
    now.banner = pe > bannerafter;

    // The backdrop is drawn first, then the table is read (both draw random
    // numbers, in this order), then the images and the banner on top.
    bool onlychanges = !visitstart && shownbase == titlebase::black;
    if (onlychanges) {
        mark_title_changes(showntitle, now);
        collect_changes();
        for (int i = 0; i < changedcount; i++) {
            const area &a = changed[i];
            rectfill(buffer, a.x, a.y, a.x + a.w - 1, a.y + a.h - 1, 0);
        }
    } else if (!visitstart) {
        clear_bitmap(buffer);
    }
    // Every piece drawn lies inside the changes, which mark where it goes.
    draw_pieces();
    if (boardnow)
        prepare_board();
    draw_title_images(now, onlychanges);
    if (now.banner)
        flag1.render(bannerx, bannery);

    if (onlychanges) {
        for (int i = 0; i < changedcount; i++)
            send(changed[i]);
    } else {
        send(wholescreen);
    }
    keep_grown_images(showntitle, now);
    showntitle = now;
    shownbase = visitstart ? titlebase::entry : titlebase::black;
    playshown = false;
    framekept = true;
}

void forget_shown_frames()
{
    playshown = false;
    shownbase = titlebase::none;
    framekept = false;
    forget_changes();
}

// ---------------------------------------------------------------- curtain and end screens

namespace {

// The curtain's tile by kind; any other kind sweeps no tiles at all.
BITMAP *const *const curtaintiles[] = {&box_y, &box_m, &box_r, &box_g};
constexpr int curtaincolumns = screenw / tilesize;
constexpr int curtainrows = screenh / tilesize;  // tile rows that fill the screen
constexpr int curtainlastfirst = 29;             // the curtain ends once its first row passes this
constexpr unsigned int curtainframerest = 3;

const placedimage gameoverpicture = {&gameovr, screenw / 2 - 100, screenh / 2 - 35, 200, 70};
constexpr unsigned int gameoverrest = 4000;

const placedimage finalpicture = {&final, screenw / 2 - 200, screenh / 2 - 150, 400, 300};
constexpr int finalscorex = 480;
constexpr int finalscorey = 510;
constexpr int finalbackground = 25000;  // a raw pixel value: mid blue at 24 and 32 bits
constexpr int finalframes = 50;
constexpr unsigned int finalframerest = 100;

BITMAP *curtain_tile(signed char kind)
{
    if (kind < 0 || kind >= static_cast<int>(std::size(curtaintiles)))
        return nullptr;
    return *curtaintiles[kind];
}

void stop_play_callbacks()
{
    remove_int(render);
    remove_int(piece_down);
    remove_int(keyboard);
}

// What one band of the screen, a tile row high, shows in a curtain frame:
// enough to tell whether the next frame changes it.
struct curtainband {
    bool covered = false;     // opaque tiles hide everything behind them
    bool oldpicture = false;  // the picture from before the curtain shows behind the tiles
    bool entry = false;       // behind that, the back buffer as the curtain found it
    int firsttile = 0, endtile = 0;  // the tile rows drawn over the band
};

bool same(const curtainband &a, const curtainband &b)
{
    return a.covered == b.covered && a.oldpicture == b.oldpicture && a.entry == b.entry &&
           a.firsttile == b.firsttile && a.endtile == b.endtile;
}

struct curtain {
    BITMAP *copy;        // the picture from before, or none without memory for it
    BITMAP *tile;        // none for a kind without tiles
    bool opaque;         // the tile has no pixel of the mask colour
    bool oldpicture;     // the copy still shows; it is blank once the band reaches the bottom
    bool entryblack;     // the back buffer was black when the curtain began
    int frames;          // frames shown so far
    curtainband shown[curtainrows];
};

curtainband band_of(const curtain &c, int k, int firstrow, int endrow)
{
    curtainband b;
    if (c.tile) {
        int reach = (c.tile->h - 1) / tilesize;  // rows below its own that a tall tile reaches into
        b.firsttile = std::max(firstrow, k - reach);
        b.endtile = std::min(endrow, k + 1);
        if (b.firsttile >= b.endtile)
            b.firsttile = b.endtile = 0;
        if (c.opaque && c.tile->w >= tilesize && c.tile->h >= tilesize && k >= firstrow && k < endrow) {
            b = curtainband();
            b.covered = true;
            return b;
        }
    }
    b.oldpicture = c.oldpicture;
    b.entry = c.frames == 0 && !c.entryblack;
    return b;
}

void draw_curtain_tiles(const curtain &c, const area &part, int firstrow, int endrow)
{
    if (!c.tile)
        return;
    for (int k = firstrow; k < endrow; k++)
        if (meet(part, {0, tilesize * k, screenw, c.tile->h}))
            for (int i = 0; i < curtaincolumns; i++)
                masked_blit(c.tile, buffer, 0, 0, tilesize * i, tilesize * k, c.tile->w, c.tile->h);
}

// A band recomposed: black, the picture from before while it shows, the tiles.
void compose_curtain(const curtain &c, const area &part, int firstrow, int endrow)
{
    clip_to(part);
    rectfill(buffer, part.x, part.y, part.x + part.w - 1, part.y + part.h - 1, 0);
    if (c.copy && c.oldpicture)
        masked_blit(c.copy, buffer, part.x, part.y, part.x, part.y, part.w, part.h);
    draw_curtain_tiles(c, part, firstrow, endrow);
    unclip();
}

void show_curtain_frame(curtain &c, int firstrow, int endrow)
{
    if (c.frames == 0) {
        // The first frame lies over whatever the back buffer held.
        if (c.copy)
            masked_blit(c.copy, buffer, 0, 0, 0, 0, c.copy->w, c.copy->h);
        draw_curtain_tiles(c, wholescreen, firstrow, endrow);
        send(wholescreen);
        for (int k = 0; k < curtainrows; k++)
            c.shown[k] = band_of(c, k, firstrow, endrow);
    } else {
        for (int k = 0; k < curtainrows; k++) {
            curtainband b = band_of(c, k, firstrow, endrow);
            if (!same(b, c.shown[k]))
                mark({0, tilesize * k, screenw, tilesize});
            c.shown[k] = b;
        }
        collect_changes();
        for (int i = 0; i < changedcount; i++) {
            compose_curtain(c, changed[i], firstrow, endrow);
            send(changed[i]);
        }
    }
    c.frames++;
}

}  // namespace

// A band of tiles grows down over the picture on the screen, then slides off
// the bottom and leaves the screen black. Each frame sends only the bands of
// tile rows it changes.
void clear_effect(signed char kind)
{
    curtain c = {};
    c.tile = curtain_tile(kind);
    c.opaque = c.tile && !has_mask_pixel(c.tile);
    // Without memory for the copy the band sweeps over black instead.
    c.copy = create_bitmap(screenw, screenh);
    if (c.copy)
        blit(screen, c.copy, 0, 0, 0, 0, buffer->w, buffer->h);
    c.oldpicture = c.copy != nullptr;
    // A frame kept in the back buffer goes, as it would have after its own showing.
    c.entryblack = framekept;
    if (framekept)
        clear_bitmap(buffer);
    forget_shown_frames();

    int endrow = 0;    // one past the last tile row drawn
    int firstrow = 0;  // the first tile row drawn
    do {
        if (endrow <= curtainrows)
            endrow++;
        if (endrow >= curtainrows) {
            firstrow++;
            c.oldpicture = false;  // the copy is blank from here on
        }
        show_curtain_frame(c, firstrow, endrow);
    } while (hold(curtainframerest) && firstrow <= curtainlastfirst);

    if (c.copy)
        destroy_bitmap(c.copy);
}

// Runs on the timer thread inside the tick that topped the game out.
// gameover goes up first, so the main loop moves on while the picture shows.
// The picture's time is kept by the title, which waits for it, and not by
// resting here: a rest in a timer callback would hold up every call into the
// timer, and with them the title tune and quitting.
void gameover_screen()
{
    stop_play_callbacks();
    pictureuntil = clock_ms() + gameoverrest;
    gameover = 1;
    clear_bitmap(buffer);
    draw_placed(gameoverpicture, gameoverpicture.y);
    show_buffer();
    clear_bitmap(buffer);
}

// Runs on the timer thread inside the tick that locked the last piece.
void gratz_screen()
{
    stop_play_callbacks();
    for (int frame = 0; frame < finalframes; frame++) {
        clear_to_color(buffer, finalbackground);
        draw_placed(finalpicture, finalpicture.y);
        renderpoint(point, finalscorex, finalscorey);
        show_buffer();
        if (!hold(finalframerest))
            break;
    }
    // Keys hammered during the picture must not reach the name entry.
    clear_keybuf();
    hold(finalframerest);
    // gratz first: the main loop asks for it as soon as it sees gameover.
    gratz = 1;
    gameover = 1;
}

// ---------------------------------------------------------------- risk-level menu

namespace {

struct menutext {
    int x, y;
    int red, green, blue;
    const char *text;
};

const menutext menutexts[] = {
    {420, 200, 255, 255, 0, "- SELECT RISK LEVEL -"},
    {405, 220, 0, 255, 0, "1."},
    {420, 220, 255, 255, 255, "LOWEST   ( 100 pieces )"},
    {405, 240, 0, 255, 0, "2."},
    {420, 240, 255, 255, 255, "LOW   ( 250 pieces )"},
    {405, 260, 0, 255, 0, "3."},
    {420, 260, 255, 255, 255, "MEDIUM   ( 500 pieces )"},
    {405, 280, 0, 255, 0, "4."},
    {420, 280, 255, 255, 255, "HIGH   ( 1000 pieces )"},
    {405, 300, 0, 255, 0, "5."},
    {420, 300, 255, 255, 255, "HIGHEST   ( 2000 pieces )"},
    {75, 630, 0, 255, 0, "HINTS:"},
    {130, 630, 255, 255, 255,
     "If you want to see your name in score board, you must deploy all pieces correctly"},
    {130, 650, 255, 255, 255,
     "If you experienced on zenkor and you want a bigger score, select higher risk for lot of pieces."},
    {130, 670, 255, 255, 255, "Saving game not allowed. Use pause function in longer games."},
    {75, 700, 0, 255, 0, "CONTROLS:"},
    {160, 700, 255, 255, 255,
     "Cursor Keys: Move Piece , Space: Rotate Piece , P: Pause , M: Change music , ESC: INSTANT QUIT"},
    {240, 750, 0, 0, 255, "Kubiral V1.0 - August 2010 - the Kubiral team"},
};

// Pieces per level for the main keyboard's digits 1 to 5.
constexpr int firstchoice = KEY_1;
const int levelcounts[] = {20, 50, 100, 200, 400};

void draw_menu()
{
    clear_bitmap(buffer);
    for (const menutext &t : menutexts)
        textprintf_ex(buffer, myfont, t.x, t.y, makecol(t.red, t.green, t.blue), -1, "%s", t.text);
    show_buffer();
}

}  // namespace

// Shown anew after every key until a digit from 1 to 5 picks the risk level,
// or until the game is to end.
void modeselect()
{
    for (;;) {
        draw_menu();
        int k = wait_for_key();
        if (quitting)
            return;
        int choice = (k >> 8) - firstchoice;
        if (choice >= 0 && choice < static_cast<int>(std::size(levelcounts))) {
            LEVELCOUNT = levelcounts[choice];
            return;
        }
    }
}
