// Play screen, title screen, curtain, end screens and the risk-level menu.
#include "kubiral.h"

#include <algorithm>
#include <iterator>

flaggie flag1;
std::atomic<int> levelpos{levelposrest};
std::atomic<long long> pictureuntil{0};
std::atomic<int> LEVELCOUNT{0};
std::atomic<int> wtf{0}, q{0}, z{0}, y{0};
int pe = 0;

// ---------------------------------------------------------------- play screen

namespace {

// The one tile table, by cell code; a code past its end or with no entry
// draws nothing, so the background shows through.
BITMAP *const *const tiles[] = {
    nullptr,                                                  // 0: empty
    &box_o, &box_r, &box_b, &box_c, &box_m, &box_y, &box_g,  // 1-7: the pieces
    nullptr,                                                  // 8
    &wall_1,                                                  // 9: walls and floor
};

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

constexpr int gridx = 250;  // the well's grid, walls and floor included
constexpr int gridy = 100;
constexpr signed char gridcell = 26;

constexpr int previewx = 710;
constexpr int previewy = 140;
constexpr int previewcell = 22;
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
constexpr int bordertile = 22;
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

void draw_tile(BITMAP *tile, BITMAP *target, int x, int y, int size)
{
    if (size <= 0)
        return;
    masked_stretch_blit(tile, target, 0, 0, tilesize, tilesize, x, y, size, size);
}

// Started at 300 by a level-up, the banner climbs until it rests at -300.
void draw_levelup_banner()
{
    int top = levelpos;
    if (top <= levelposrest)
        return;
    top -= levelupclimb;
    levelpos = top;
    draw_placed(levelupbanner, top);
}

void draw_border()
{
    for (int k = 0; k < bordersidetiles; k++) {
        draw_scaled(black, buffer, borderleft, bordertile * k, bordertile, bordertile);
        draw_scaled(black, buffer, borderright, bordertile * k, bordertile, bordertile);
    }
    for (int k = 0; k < borderedgetiles; k++) {
        draw_scaled(black, buffer, borderleft + bordertile * k, bordertop, bordertile, bordertile);
        draw_scaled(black, buffer, borderleft + bordertile * k, borderbottom, bordertile, bordertile);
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

}  // namespace

BITMAP *tile_for(int code)
{
    if (code < 0 || code >= static_cast<int>(std::size(tiles)) || !tiles[code])
        return nullptr;
    return *tiles[code];
}

// One play frame, composed in the back buffer and shown whole.
void render()
{
    blit(grad, buffer, 0, 0, 0, 0, screenw, screenh);
    matrixtorender(gridx, gridy, gridcell);
    draw_levelup_banner();
    draw_border();
    for (const placedimage &caption : captions)
        draw_placed(caption, caption.y);
    if (paused)
        draw_placed(pausebanner, pausebanner.y);
    masked_blit(nextbuffer, buffer, 0, 0, previewx, previewy, nextbuffer->w, nextbuffer->h);
    renderpoint(point, scorex, scorey);
    rendercount(count, countx, county);
    renderlevel();
    blit(buffer, screen, 0, 0, 0, 0, screenw, screenh);
    clear_to_color(buffer, makecol(0, 0, 0));
}

void matrixtorender(int x, int y, signed char cell)
{
    for (int i = 0; i < matrixcols; i++)
        for (int j = 0; j < drawnrows; j++) {
            BITMAP *tile = tile_for(matrix[cellindex(i, j)]);
            if (tile)
                draw_tile(tile, buffer, x + i * cell, y + j * cell, cell);
        }
}

// Borrows the falling-piece layer to stamp the next piece, and leaves it empty.
void draw_next()
{
    signed char corner[previewsize][previewsize];
    clear_bitmap(nextbuffer);
    stamp_preview(next_piece);
    take_corner(corner);
    for (int i = 0; i < previewsize; i++)
        for (int j = 0; j < previewsize; j++) {
            BITMAP *tile = tile_for(corner[i][j]);
            if (tile)
                draw_tile(tile, nextbuffer, previewcell * i, previewcell * j, previewcell);
        }
}

void renderpoint(int value, int x, int y) { draw_digits(value, x, y, pointdigits); }

void rendercount(int value, int x, int y) { draw_digits(value, x, y, countdigits); }

// The first `level` marks are completed levels; any other value draws none.
void renderlevel()
{
    int done = level;
    if (done < 0 || done > levels)
        return;
    for (int i = 0; i < levels; i++) {
        BITMAP *mark = i < done ? tac : tacs;
        masked_blit(mark, buffer, 0, 0, markx + markstep * i, marky, mark->w, mark->h);
    }
}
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

// Into the back buffer; a size of 0 draws nothing.
void draw_scaled(BITMAP *image, int x, int y, int w, int h) { draw_scaled(image, buffer, x, y, w, h); }

}  // namespace

void first_screen()
{
    static int hgh = 0;  // height of the score board as drawn; the width keeps the board's proportions

    draw_pieces();
    if (wtf <= backdropcalls) {
        wtf++;
        pe = 0;  // a new visit never shows the last visit's board or banner
        hgh = 0;
    }
    // The board is drawn with the sizes the previous call left.
    if (pe > boardready)
        draw_scaled(scoreboard, boardx, boardy, hgh * scoreboardw / scoreboardh, hgh);

    if (q <= headerlast && wtf > backdropcalls)
        q += headerstep;
    draw_scaled(header, titlecentre - q, headertop, 2 * q, q);
    if (q > versafter && z <= verslast)
        z += versstep;
    draw_scaled(vers, titlecentre - z, verstop, 2 * z, z / 2);
    if (z > programmerafter && y <= programmerlast)
        y += programmerstep;
    draw_scaled(programmer, titlecentre - y, programmertop, 2 * y, y / 2);

    if (y >= programmerlast) {
        pe++;
        if (pe == boardready) {
            read_scores();
            flag1.define_bitmap(penter, buffer);
        }
    }
    if (pe > boardready && hgh < boardgrown)
        hgh = std::min(hgh + boardstep, boardgrown);
    if (pe > bannerafter)
        flag1.render(bannerx, bannery);

    blit(buffer, screen, 0, 0, 0, 0, screenw, screenh);
    clear_to_color(buffer, 0);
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

void show_buffer()
{
    blit(buffer, screen, 0, 0, 0, 0, screenw, screenh);
}

void stop_play_callbacks()
{
    remove_int(render);
    remove_int(piece_down);
    remove_int(keyboard);
}

}  // namespace

// A band of tiles grows down over the picture on the screen, then slides off
// the bottom and leaves the screen black.
void clear_effect(signed char kind)
{
    BITMAP *tile = curtain_tile(kind);
    // Without memory for the copy the band sweeps over black instead.
    BITMAP *copy = create_bitmap(screenw, screenh);
    if (copy)
        blit(screen, copy, 0, 0, 0, 0, buffer->w, buffer->h);

    int endrow = 0;    // one past the last tile row drawn
    int firstrow = 0;  // the first tile row drawn
    do {
        if (endrow <= curtainrows)
            endrow++;
        if (endrow >= curtainrows) {
            firstrow++;
            if (copy)
                clear_bitmap(copy);
        }
        if (copy)
            masked_blit(copy, buffer, 0, 0, 0, 0, copy->w, copy->h);
        if (tile)
            for (int k = firstrow; k < endrow; k++)
                for (int i = 0; i < curtaincolumns; i++)
                    masked_blit(tile, buffer, 0, 0, tilesize * i, tilesize * k, tile->w, tile->h);
        show_buffer();
        clear_bitmap(buffer);
    } while (hold(curtainframerest) && firstrow <= curtainlastfirst);

    if (copy)
        destroy_bitmap(copy);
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
