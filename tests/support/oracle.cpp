/*
 * Draws the game's screens the plain way, each frame built from scratch. The helpers stretch
 * images and tiles at draw time, and play_frame layers a whole play screen over background. banner
 * keeps a private copy of its source and redraws a taller canvas on every render. title copies the
 * game's counters and backdrop in start, which must come before frame; each frame draws into back,
 * copies it to shown, then clears back. curtain hands every frame to the caller's callback and
 * frees its own copies at the end.
 */
#include "oracle.h"
#include "render/render.h"

#include <algorithm>

#include <cmath>
#include <cstring>

namespace oracle {

namespace {

// The caller owns the returned bitmap and must destroy it.
BITMAP *copy_of(BITMAP *b)
{
    BITMAP *c = create_bitmap(b->w, b->h);
    blit(b, c, 0, 0, 0, 0, b->w, b->h);
    return c;
}

// A title counter still at 0 gives a zero width, so nothing is drawn.
void stretch_whole(BITMAP *image, BITMAP *out, int x, int y, int w, int h)
{
    if (!image || w <= 0 || h <= 0)
        return;
    masked_stretch_blit(image, out, 0, 0, image->w, image->h, x, y, w, h);
}

// Tiles are 32x32 sources scaled to size; a code for which tile_for gives null draws nothing.
void stretch_tile(int code, BITMAP *out, int x, int y, int size)
{
    BITMAP *tile = tile_for(code);
    if (tile && size > 0)
        masked_stretch_blit(tile, out, 0, 0, 32, 32, x, y, size, size);
}

// Draws n digits, the most significant first, digit i at x + 20*(i+1); value 1234 with n = 7 gives
// 0001234, since place starts at 1000000.
void digits(BITMAP *out, int value, int x, int y, int n)
{
    BITMAP *const images[] = {F0, F1, F2, F3, F4, F5, F6, F7, F8, F9};
    int place = 1;
    for (int i = 1; i < n; i++)
        place *= 10;
    for (int i = 0; i < n; i++, place /= 10) {
        signed char digit = value % (place * 10) / place;
        // A negative value gives negative digits, which are skipped.
        if (digit < 0 || digit > 9)
            continue;
        BITMAP *image = images[digit];
        // Clipped to F2's size and scaled so that an image of F2's size comes out 20 wide.
        int w = image->w < F2->w ? image->w : F2->w;
        int h = image->h < F2->h ? image->h : F2->h;
        masked_stretch_blit(image, out, 0, 0, w, h, x + 20 * (i + 1), y, 20 * w / F2->w, 20 * h / F2->h);
    }
}

}  // namespace

// The play screen's background as a picture: black, and from row 670 down
// a grey ramp that gains a level every four rows.
void background(BITMAP *out)
{
    clear_bitmap(out);
    for (int row = 670; row < screenh; row++) {
        // Rows 670-673 are level 0, rows 674-677 level 1, and so on.
        int g = (row - 670) / 4;
        hline(out, 0, row, screenw - 1, makecol(g, g, g));
    }
}

// At or below levelposrest no banner is drawn; otherwise it sits two rows above, e.g. 300 gives
// 298.
int banner_after(int levelposbefore) { return levelposbefore <= levelposrest ? nobanner : levelposbefore - 2; }

void play_frame(BITMAP *out, int bannertop)
{
    background(out);
    for (int i = 0; i < 12; i++)
        for (int j = 0; j < 24; j++)
            stretch_tile(matrix[i * 28 + j], out, 250 + i * 26, 100 + j * 26, 26);
    if (bannertop != nobanner)
        stretch_whole(levelup, out, 307, bannertop, 200, 30);
    for (int k = 0; k < 35; k++) {
        stretch_whole(black, out, 5, 22 * k, 22, 22);
        stretch_whole(black, out, 995, 22 * k, 22, 22);
    }
    for (int k = 0; k < 45; k++) {
        stretch_whole(black, out, 5 + 22 * k, 0, 22, 22);
        stretch_whole(black, out, 5 + 22 * k, 748, 22, 22);
    }
    stretch_whole(next, out, 700, 100, 70, 20);
    stretch_whole(score, out, 690, 250, 90, 20);
    stretch_whole(count_img, out, 690, 380, 90, 20);
    stretch_whole(level_img, out, 690, 520, 90, 20);
    if (paused)
        stretch_whole(pause_img, out, 330, 250, 160, 30);
    masked_blit(nextbuffer, out, 0, 0, 710, 140, nextbuffer->w, nextbuffer->h);
    digits(out, point, 650, 280, 7);
    digits(out, count, 685, 410, 3);
    int done = level;
    // Only levels 0-5 get marks: the first `level` are tac and the rest tacs.
    if (done >= 0 && done <= 5)
        for (int i = 0; i < 5; i++) {
            BITMAP *mark = i < done ? tac : tacs;
            masked_blit(mark, out, 0, 0, 640 + 40 * i, 570, mark->w, mark->h);
        }
}

void preview(BITMAP *out)
{
    signed char corner[4][4];
    clear_bitmap(out);
    // Stamps the piece, then reads back the 4x4 corner; cell [i][j] is drawn 22*i across and 22*j
    // down.
    stamp_preview(next_piece);
    take_corner(corner);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            stretch_tile(corner[i][j], out, 22 * i, 22 * j, 22);
}

void freepiece(BITMAP *out, signed char kind, int x, int y, signed char cell)
{
    signed char cells[4][4];
    stamp_preview(kind);
    take_corner(cells);
    // Only codes 1-7 are drawn, so empty cells leave the backdrop showing.
    for (int a = 0; a < 4; a++)
        for (int b = 0; b < 4; b++)
            if (cells[a][b] >= 1 && cells[a][b] <= 7)
                stretch_tile(cells[a][b], out, x + a * cell, y + b * cell, cell);
}

// ---- the banner

void banner::define(BITMAP *source)
{
    // Releases first, so defining a banner again frees its earlier bitmaps.
    release();
    image = copy_of(source);
    canvas = create_bitmap(source->w, source->h + 400);
}

void banner::render(BITMAP *target, int x, int y)
{
    if (!image)
        return;
    clear_bitmap(canvas);
    phase += 0.1;
    for (int i = 1; i < image->w - 1; i++) {
        // Column i is taken as i degrees, so each column shifts down by 10 plus an offset from -10
        // to 10.
        double angle = i * 3.14159265 / 180;
        int offset = static_cast<int>(sin(angle + phase) * 10);
        for (int j = 1; j < image->h - 1; j++)
            putpixel(canvas, i, j + 10 + offset, getpixel(image, i, j));
    }
    // Always stretched to 250x450, whatever the source's size.
    masked_stretch_blit(canvas, target, 0, 0, canvas->w, canvas->h, x, y, 250, 450);
}

void banner::release()
{
    if (image)
        destroy_bitmap(image);
    if (canvas)
        destroy_bitmap(canvas);
    image = canvas = nullptr;
}

// ---- the title

void title::start(BITMAP *entry)
{
    std::memcpy(pieces, backpieces, sizeof pieces);
    wtf = ::wtf;
    q = ::q;
    z = ::z;
    y = ::y;
    pe = ::pe;
    hgh = 0;
    flag.release();
    // Keeps the game banner's phase, which release does not reset.
    flag.phase = flag1.phase;
    if (!back)
        back = create_bitmap(screenw, screenh);
    if (!shown)
        shown = create_bitmap(screenw, screenh);
    blit(entry, back, 0, 0, 0, 0, screenw, screenh);
}

BITMAP *title::frame()
{
    for (backpiece &p : pieces) {
        if (p.side == 0 || p.side == 1) {
            freepiece(back, p.kind, p.side == 0 ? p.xpos + 720 : p.xpos, p.ypos, 20);
            p.ypos += 3;
        }
        if (p.ypos > 760) {
            p.xpos = rand() % 250;
            p.side = rand() % 2;
            p.kind = rand() % 7;
            p.ypos = -60;
        }
    }
    // For the first 11 frames pe and hgh are held at 0, before the headings grow.
    if (wtf <= 10) {
        wtf++;
        pe = 0;
        hgh = 0;
    }
    if (pe > 40)
        stretch_whole(scoreboard, back, 377, 500, hgh * scoreboardw / scoreboardh, hgh);
    // q grows by 3 until it passes 199; z then grows to 102, and y by 2 until it passes 119.
    if (q <= 199 && wtf > 10)
        q += 3;
    stretch_whole(header, back, 512 - q, 100, 2 * q, q);
    if (q > 100 && z <= 99)
        z += 3;
    stretch_whole(vers, back, 512 - z, 300, 2 * z, z / 2);
    if (z > 100 && y <= 119)
        y += 2;
    stretch_whole(programmer, back, 512 - y, 400, 2 * y, y / 2);
    if (y >= 119) {
        pe++;
        // At pe 40 the banner is defined from penter and keeps its running phase; it is rendered
        // from pe 51.
        if (pe == 40) {
            double phase = flag.phase;
            flag.define(penter);
            flag.phase = phase;
        }
    }
    if (pe > 40 && hgh < scoreboardh * 3 / 2)
        hgh = std::min(hgh + 2, scoreboardh * 3 / 2);
    if (pe > 50)
        flag.render(back, 385, 700);
    blit(back, shown, 0, 0, 0, 0, screenw, screenh);
    // Clearing back means the next frame starts from black.
    clear_to_color(back, 0);
    return shown;
}

void title::release()
{
    flag.release();
    if (back)
        destroy_bitmap(back);
    if (shown)
        destroy_bitmap(shown);
    back = shown = nullptr;
}

// ---- the curtain

void curtain(BITMAP *screenbefore, BITMAP *bufferbefore, signed char kind, const std::function<void(BITMAP *)> &frame)
{
    BITMAP *const tiles[] = {box_y, box_m, box_r, box_g};
    BITMAP *tile = kind >= 0 && kind < 4 ? tiles[kind] : nullptr;
    BITMAP *copy = copy_of(screenbefore);
    BITMAP *back = copy_of(bufferbefore);
    int endrow = 0, firstrow = 0;
    // endrow climbs by one a frame; once it reaches 24, on frame 24, firstrow climbs too and the
    // old screen is cleared. firstrow reaches 30 on frame 53, the last frame.
    do {
        if (endrow <= 24)
            endrow++;
        if (endrow >= 24) {
            firstrow++;
            clear_bitmap(copy);
        }
        masked_blit(copy, back, 0, 0, 0, 0, copy->w, copy->h);
        // A kind outside 0-3 draws no tiles; otherwise 32 tiles fill each row from firstrow to
        // endrow - 1.
        if (tile)
            for (int k = firstrow; k < endrow; k++)
                for (int i = 0; i < 32; i++)
                    masked_blit(tile, back, 0, 0, 32 * i, 32 * k, tile->w, tile->h);
        frame(back);
        clear_bitmap(back);
    } while (firstrow <= 29);
    destroy_bitmap(copy);
    destroy_bitmap(back);
}

}  // namespace oracle
