// The play screen, the curtain, the end screens and the risk-level menu,
// checked through the pixels they leave in `screen` (a memory bitmap here)
// and in `buffer`.
#include "fakes.h"
#include "test_support.h"
#include "main/main.h"
#include "render/render.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

namespace {

BITMAP *solid(int w, int h, int colour)
{
    BITMAP *b = create_bitmap(w, h);
    clear_to_color(b, colour);
    return b;
}

// An image whose top-left w0 x h0 pixels are one colour and the rest another,
// to see which part of it was read.
BITMAP *two_part(int w, int h, int w0, int h0, int inner, int outer)
{
    BITMAP *b = solid(w, h, outer);
    rectfill(b, 0, 0, w0 - 1, h0 - 1, inner);
    return b;
}

int colour_of(BITMAP *image) { return getpixel(image, 0, 0); }

// The image's colour fills exactly the rectangle (x, y, w, h): its corners
// carry the colour and the pixels just outside (where on the bitmap) do not.
::testing::AssertionResult fills(BITMAP *bmp, int x, int y, int w, int h, int colour)
{
    const struct {
        int px, py;
        bool inside;
    } probes[] = {
        {x, y, true},      {x + w - 1, y, true}, {x, y + h - 1, true}, {x + w - 1, y + h - 1, true},
        {x - 1, y, false}, {x + w, y, false},    {x, y - 1, false},    {x, y + h, false},
    };
    for (const auto &p : probes) {
        if (p.px < 0 || p.py < 0 || p.px >= bmp->w || p.py >= bmp->h)
            continue;
        bool has = getpixel(bmp, p.px, p.py) == colour;
        if (has != p.inside)
            return ::testing::AssertionFailure()
                   << "at (" << p.px << ", " << p.py << ") expected " << (p.inside ? "" : "no ")
                   << "image colour for the rectangle (" << x << ", " << y << ", " << w << " x " << h << ")";
    }
    return ::testing::AssertionSuccess();
}

// Like fills, for an image that may have a neighbour of its own colour: only
// the four corners inside the rectangle are looked at.
::testing::AssertionResult covers(BITMAP *bmp, int x, int y, int w, int h, int colour)
{
    const int corners[][2] = {{x, y}, {x + w - 1, y}, {x, y + h - 1}, {x + w - 1, y + h - 1}};
    for (const auto &c : corners)
        if (getpixel(bmp, c[0], c[1]) != colour)
            return ::testing::AssertionFailure()
                   << "at (" << c[0] << ", " << c[1] << ") expected the colour " << colour << " of the rectangle (" << x
                   << ", " << y << ", " << w << " x " << h << ")";
    return ::testing::AssertionSuccess();
}

// Digits drawn at slots x + 20 (i + 1), read back by colour: the stand-in
// digit images are plain greys 10 + digit; '.' is a blank slot.
std::string read_digits(BITMAP *bmp, int x, int y, int n)
{
    std::string s;
    for (int i = 0; i < n; i++) {
        int c = getpixel(bmp, x + 20 * (i + 1) + 10, y + 10);
        char ch = '?';
        if (c == 0)
            ch = '.';
        for (int d = 0; d < 10; d++)
            if (c == makecol(10 + d, 10 + d, 10 + d))
                ch = static_cast<char>('0' + d);
        s += ch;
    }
    return s;
}

bool screen_has(int colour)
{
    for (int row = 0; row < screen->h; row++)
        for (int x = 0; x < screen->w; x++)
            if (getpixel(screen, x, row) == colour)
                return true;
    return false;
}

bool same_pixels(BITMAP *a, BITMAP *b)
{
    for (int row = 0; row < a->h; row++)
        if (std::memcmp(a->line[row], b->line[row], a->w * sizeof(uint32_t)) != 0)
            return false;
    return true;
}

// Scripted keys for readkey; asking past the script is a fault (the menu
// would wait for ever) and ends it with a 1.
std::deque<int> script;
int keys_past_script = 0;
std::vector<bool> menu_seen_at_readkey;

// The menu's yellow heading is on the screen.
bool menu_on_screen()
{
    for (int yy = 200; yy < 208; yy++)
        for (int x = 420; x < 440; x++)
            if (getpixel(screen, x, yy) == makecol(255, 255, 0))
                return true;
    return false;
}

int scripted_keypressed() { return !script.empty(); }

int scripted_readkey()
{
    // Record whether the menu is showing, then spoil the screen so that the
    // next look shows whether the menu was drawn again.
    menu_seen_at_readkey.push_back(menu_on_screen());
    clear_to_color(screen, makecol(1, 2, 3));
    if (script.empty()) {
        keys_past_script++;
        return KEY_1 << 8;
    }
    int k = script.front();
    script.pop_front();
    return k << 8;
}

class Screens : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        start_allegro_for_tests();
        // Every picture its own colour and a size unlike the size it is drawn
        // at, so that a check sees which image landed where, stretched to what.
        next = solid(35, 10, makecol(250, 10, 10));
        score = solid(45, 10, makecol(10, 250, 10));
        count_img = solid(45, 10, makecol(10, 10, 250));
        level_img = solid(45, 10, makecol(250, 250, 10));
        pause_img = solid(80, 15, makecol(250, 10, 200));
        levelup = solid(50, 15, makecol(10, 250, 250));
        tac = solid(30, 12, makecol(120, 30, 200));
        tacs = solid(30, 12, makecol(200, 120, 30));
        gameovr = solid(50, 35, makecol(90, 200, 90));
        final = solid(100, 75, makecol(200, 90, 90));
        // Drawn whole: the part past 32 x 32 must show in the border.
        black = two_part(44, 44, 32, 32, makecol(60, 60, 60), makecol(61, 61, 61));
        // Grid tiles are read from their top-left 32 x 32 only.
        box_b = two_part(48, 48, 32, 32, makecol(70, 80, 90), makecol(71, 81, 91));
        scale_tiles();
        install_keyboard_hooks(scripted_keypressed, scripted_readkey);
    }

    void SetUp() override
    {
        reset_game_state();
        clear_bitmap(screen);
        clear_bitmap(buffer);
        script.clear();
        keys_past_script = 0;
        menu_seen_at_readkey.clear();
    }
};

// ---------------------------------------------------------------- tile table

TEST_F(Screens, TileTableNamesOneImagePerDrawnCode)
{
    const struct {
        int code;
        BITMAP *tile;
    } cases[] = {
        {-1, nullptr}, {0, nullptr}, {1, box_o},   {2, box_r},  {3, box_b},    {4, box_c},     {5, box_m},
        {6, box_y},    {7, box_g},   {8, nullptr}, {9, wall_1}, {10, nullptr}, {127, nullptr}, {255, nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tile_for(c.code), c.tile) << "code " << c.code;
}

// ---------------------------------------------------------------- background

TEST_F(Screens, BackgroundIsBlackOverAGreyRampOneLevelPerFourRows)
{
    gradient();
    clear_to_color(buffer, makecol(200, 10, 10));
    draw_gradient(buffer, {0, 0, screenw, screenh});
    const struct {
        int row, grey;
    } cases[] = {{0, 0},   {669, 0}, {670, 0},  {673, 0},  {674, 1}, {677, 1},
                 {678, 2}, {700, 7}, {765, 23}, {766, 24}, {767, 24}};
    for (const auto &c : cases)
        for (int x : {0, 512, 1023})
            EXPECT_EQ(getpixel(buffer, x, c.row), makecol(c.grey, c.grey, c.grey)) << "row " << c.row << " x " << x;
}

// The background is drawn part by part as frames change: every part must
// hold the pixels of the whole-screen picture the background used to be
// (black, then one hline a row), and nothing outside it may change.
TEST_F(Screens, BackgroundInAnyPartHoldsTheWholePicturesPixels)
{
    BITMAP *whole = create_bitmap(screenw, screenh);
    clear_bitmap(whole);
    for (int row = 670; row < screenh; row++) {
        int g = static_cast<int>((row - 670) * 0.25);
        hline(whole, 0, row, screenw, makecol(g, g, g));
    }
    gradient();
    const int untouched = makecol(200, 10, 10);
    const area parts[] = {
        {0, 0, screenw, screenh},                     // the first frame of a game
        {250, 100, 312, 624},                         // the well, across the ramp's first row
        {0, 669, 1, 2},                               // the last black row and the first of the ramp
        {700, 673, 40, 2},                            // across a change of grey
        {512, 767, 512, 1},                           // the last row
        {-20, 760, 50, 30},                           // partly off the screen
        {1000, -5, 40, 10},       {300, 300, 0, 10},  // nothing
    };
    for (const area &part : parts) {
        clear_to_color(buffer, untouched);
        draw_gradient(buffer, part);
        int wrong = 0;
        for (int row = 0; row < screenh; row++)
            for (int x = 0; x < screenw; x++) {
                bool inside = x >= part.x && x < part.x + part.w && row >= part.y && row < part.y + part.h;
                wrong += getpixel(buffer, x, row) != (inside ? getpixel(whole, x, row) : untouched);
            }
        EXPECT_EQ(wrong, 0) << "part " << part.x << ", " << part.y << ", " << part.w << " x " << part.h;
    }
    destroy_bitmap(whole);
}

// ---------------------------------------------------------------- play frame

class PlayFrame : public Screens {
protected:
    void SetUp() override
    {
        Screens::SetUp();
        prepare_matrix();
        stamp_piece(0, 4, 0, 1);  // a T at the spawn column
        matrixwall[cellindex(1, 22)] = 3;
        compile_matrix();
        matrix[cellindex(5, 24)] = wallcode;  // below the floor: never drawn
        point = 1234;
        count = 7;
        level = 2;
        next_piece = 1;
        draw_next();
    }
};

TEST_F(PlayFrame, LaysOutGridPanelAndBorderWhereThePlayerExpectsThem)
{
    render();
    const int wall = colour_of(wall_1);
    const int tee = colour_of(box_o);
    const int border = makecol(60, 60, 60);
    const int borderedge = makecol(61, 61, 61);
    const struct {
        const char *what;
        int x, y, colour;
    } probes[] = {
        {"left wall, top", 250, 100, wall},
        {"left wall, inner edge", 275, 697, wall},
        {"right wall", 536, 100, wall},
        {"right wall, outer edge", 561, 697, wall},
        {"floor, left end", 250, 698, wall},
        {"floor, right end", 561, 723, wall},
        {"left of the grid", 249, 400, 0},
        {"right of the grid", 562, 400, 0},
        {"below the floor: the ramp", 400, 724, makecol(13, 13, 13)},
        {"row 24 is not drawn", 250 + 5 * 26 + 3, 724, makecol(13, 13, 13)},
        {"empty well cell", 276, 100, 0},
        {"T, left cell", 250 + 4 * 26, 100, tee},
        {"T, right cell", 250 + 6 * 26 + 25, 100 + 25, tee},
        {"T, stem", 250 + 5 * 26 + 12, 100 + 26 + 25, tee},
        {"beside the stem", 250 + 4 * 26 + 12, 100 + 26 + 12, 0},
        {"locked cell, from its top-left 32 x 32", 276 + 25, 100 + 22 * 26 + 25, makecol(70, 80, 90)},
        {"border, top-left", 5, 0, border},
        {"border, left of it", 4, 0, 0},
        {"border tile drawn whole", 5 + 21, 21, borderedge},
        {"border, right column", 995, 300, border},
        {"border, right column's right edge", 1016, 330, borderedge},
        {"right of the border", 1017, 300, 0},
        {"border, top row meets right column", 994, 0, borderedge},
        {"border, bottom row", 500, 748, border},
        {"border, bottom row clipped", 500, 767, borderedge},
        {"border, left column below 748", 5, 766, borderedge},
        {"preview background", 710, 140, 0},
        {"preview bar, column 1", 710 + 22, 140, colour_of(box_r)},
        {"preview bar, bottom", 710 + 43, 140 + 87, colour_of(box_r)},
        {"below the preview bar", 710 + 30, 140 + 90, 0},
        {"no pause banner", 330, 250, 0},
    };
    for (const auto &p : probes)
        EXPECT_EQ(getpixel(screen, p.x, p.y), p.colour) << p.what << " at (" << p.x << ", " << p.y << ")";

    const struct {
        const char *what;
        BITMAP *image;
        int x, y, w, h;
    } pictures[] = {
        {"next", next, 700, 100, 70, 20},           {"score", score, 690, 250, 90, 20},
        {"count_img", count_img, 690, 380, 90, 20}, {"level_img", level_img, 690, 520, 90, 20},
        {"tac 1", tac, 640, 570, 30, 12},           {"tac 2", tac, 680, 570, 30, 12},
        {"tacs 3", tacs, 720, 570, 30, 12},         {"tacs 5", tacs, 800, 570, 30, 12},
    };
    for (const auto &p : pictures)
        EXPECT_TRUE(fills(screen, p.x, p.y, p.w, p.h, colour_of(p.image))) << p.what;

    EXPECT_EQ(read_digits(screen, 650, 280, 7), "0001234");
    EXPECT_EQ(read_digits(screen, 685, 410, 3), "007");

    // The back buffer keeps the frame: the next one builds on it.
    EXPECT_TRUE(same_pixels(buffer, screen));
}

TEST_F(PlayFrame, PauseBannerLiesOverTheWellWhilePaused)
{
    paused = 1;
    render();
    EXPECT_TRUE(fills(screen, 330, 250, 160, 30, colour_of(pause_img)));
    paused = 0;
    render();
    EXPECT_NE(getpixel(screen, 330, 250), colour_of(pause_img));
}

// The border's top row lies over the banner's last frames; with a border
// tile that is all mask colour the banner shows wherever it is drawn.
class BannerFrame : public PlayFrame {
protected:
    void SetUp() override
    {
        PlayFrame::SetUp();
        keep = black;
        black = create_bitmap(22, 22);
        clear_to_color(black, bitmap_mask_color(black));
        scale_tiles();
    }
    void TearDown() override
    {
        destroy_bitmap(black);
        black = keep;
        scale_tiles();
    }
    BITMAP *keep = nullptr;
};

TEST_F(BannerFrame, LevelUpBannerClimbsTwoPixelsAFrameWhetherPausedOrNot)
{
    const struct {
        int before;
        unsigned char paused;
        int after;
        bool drawn;
    } cases[] = {
        {300, 0, 298, true},    {300, 1, 298, true},
        {10, 0, 8, true},       {-298, 0, -300, false},  // drawn, but wholly above the screen
        {-300, 0, -300, false},                          // at rest
        {-300, 1, -300, false},
    };
    for (const auto &c : cases) {
        levelpos = c.before;
        paused = c.paused;
        render();
        EXPECT_EQ(levelpos, c.after) << "from " << c.before;
        if (c.drawn) {
            EXPECT_TRUE(fills(screen, 307, c.after, 200, 30, colour_of(levelup))) << "from " << c.before;
        } else {
            EXPECT_FALSE(screen_has(colour_of(levelup))) << "from " << c.before;
        }
    }
}

TEST_F(PlayFrame, LevelUpBannerPassesUnderTheBordersTopRow)
{
    levelpos = 10;
    render();
    EXPECT_EQ(getpixel(screen, 400, 21), makecol(61, 61, 61));  // the tile's outer ring
    EXPECT_EQ(getpixel(screen, 400, 22), colour_of(levelup));
    EXPECT_EQ(getpixel(screen, 400, 37), colour_of(levelup));
}

TEST_F(BannerFrame, LevelUpBannerShowsFor164FramesAndRestsAfter300)
{
    levelpos = 300;
    int shown = 0;
    for (int frame = 0; frame < 320; frame++) {
        render();
        bool visible = false;
        for (int yy = 0; yy < screenh && !visible; yy++)
            visible = getpixel(screen, 400, yy) == colour_of(levelup);
        shown += visible;
        if (frame == 299) {
            EXPECT_EQ(levelpos, -300);
        }
    }
    EXPECT_EQ(levelpos, -300);
    // The visible frames are the first ones: y from 298 down to -28.
    EXPECT_EQ(shown, 164);
}

// ---------------------------------------------------------------- digits and marks

TEST_F(Screens, ScoreAndCountShowTheirLastDigitsWithLeadingZeros)
{
    const struct {
        bool score;
        int value;
        const char *shown;
    } cases[] = {
        {true, 0, "0000000"},        {true, 1234, "0001234"}, {true, 9999999, "9999999"}, {true, 10000000, "0000000"},
        {true, 12345678, "2345678"}, {true, -5, "000000."},   {true, -1234, "000...."},   {false, 0, "000"},
        {false, 7, "007"},           {false, 400, "400"},     {false, 999, "999"},        {false, 1000, "000"},
        {false, 1234, "234"},        {false, -7, "00."},      {false, -45, "0.."},
    };
    for (const auto &c : cases) {
        clear_bitmap(buffer);
        int n = c.score ? 7 : 3;
        if (c.score)
            renderpoint(c.value, 100, 50);
        else
            rendercount(c.value, 100, 50);
        EXPECT_EQ(read_digits(buffer, 100, 50, n), c.shown) << c.value;
        // Each digit fills its 20 x 20 slot, the first one 20 px right of x;
        // a blank slot stays black to its corners.
        EXPECT_EQ(getpixel(buffer, 119, 50), 0) << c.value;
        EXPECT_EQ(getpixel(buffer, 100 + 20 * (n + 1), 69), 0) << c.value;
        EXPECT_EQ(getpixel(buffer, 120, 49), 0) << c.value;
        EXPECT_EQ(getpixel(buffer, 120, 70), 0) << c.value;
        for (int i = 0; i < n; i++) {
            int d = c.shown[i] - '0';
            int colour = c.shown[i] == '.' ? 0 : makecol(10 + d, 10 + d, 10 + d);
            EXPECT_TRUE(covers(buffer, 120 + 20 * i, 50, 20, 20, colour)) << c.value << " digit " << i;
        }
    }
}

TEST_F(Screens, DigitsAreReadFromTheSharedRectangleAndNeverPastTheirOwnImage)
{
    BITMAP *keep3 = F3, *keep7 = F7;
    // A larger image: only its top-left 20 x 20 (the size of F2) is read.
    F3 = two_part(40, 40, 20, 20, makecol(13, 13, 13), makecol(99, 1, 1));
    // A narrower image: read only as far as it goes, at the same scale.
    F7 = solid(10, 20, makecol(17, 17, 17));
    rendercount(37, 100, 50);
    EXPECT_TRUE(fills(buffer, 140, 50, 20, 20, makecol(13, 13, 13)));
    EXPECT_TRUE(fills(buffer, 160, 50, 10, 20, makecol(17, 17, 17)));
    EXPECT_EQ(getpixel(buffer, 175, 60), 0);
    destroy_bitmap(F3);
    destroy_bitmap(F7);
    F3 = keep3;
    F7 = keep7;
}

TEST_F(Screens, LevelMarksShowCompletedLevelsFromTheLeft)
{
    const struct {
        int level;
        const char *marks;  // t: tac, s: tacs, .: nothing
    } cases[] = {
        {0, "sssss"}, {1, "tssss"}, {2, "ttsss"},  {3, "tttss"},   {4, "tttts"},
        {5, "ttttt"}, {6, "....."}, {-1, "....."}, {100, "....."},
    };
    for (const auto &c : cases) {
        clear_bitmap(buffer);
        level = c.level;
        renderlevel();
        std::string seen;
        for (int i = 0; i < 5; i++) {
            int x = 640 + 40 * i;
            int px = getpixel(buffer, x, 570);
            seen += px == colour_of(tac) ? 't' : px == colour_of(tacs) ? 's' : px == 0 ? '.' : '?';
            if (c.marks[i] != '.') {  // unscaled: the mark's own 30 x 12
                EXPECT_TRUE(fills(buffer, x, 570, 30, 12, px)) << "level " << c.level << " mark " << i;
            }
        }
        EXPECT_EQ(seen, c.marks) << "level " << c.level;
    }
}

// ---------------------------------------------------------------- preview

TEST_F(Screens, PreviewShowsEachKindInItsFixedOrientationAndLeavesTheLayerEmpty)
{
    const struct {
        signed char kind;
        int code;
        const char *rows[4];
    } cases[] = {
        {0, 1, {"XXX.", ".X..", "....", "...."}}, {1, 2, {".X..", ".X..", ".X..", ".X.."}},
        {2, 3, {"XX..", "XX..", "....", "...."}}, {3, 5, {"XX..", ".XX.", "....", "...."}},
        {4, 4, {".XX.", "XX..", "....", "...."}}, {5, 6, {"XXX.", "X...", "....", "...."}},
        {6, 7, {"X...", "XXX.", "....", "...."}}, {7, 0, {"....", "....", "....", "...."}},
    };
    for (const auto &c : cases) {
        // Whatever the last preview was, it is wiped first.
        clear_to_color(nextbuffer, makecol(5, 5, 5));
        // A stale cell in the corner is overwritten by the stamp, which
        // empties the layer first; a kind that stamps nothing relies on the
        // layer being empty already, as it is between pieces.
        if (c.code)
            matrixbuf[cellindex(2, 2)] = 1;
        next_piece = c.kind;
        draw_next();
        int tile = c.code ? getpixel(tile_for(c.code), 0, 0) : -1;
        for (int row = 0; row < 4; row++)
            for (int column = 0; column < 4; column++) {
                // Neighbouring tiles share a colour: each cell's corners show
                // whether it is drawn, and at exactly 22 x 22.
                bool filled = c.rows[row][column] == 'X';
                EXPECT_TRUE(covers(nextbuffer, 22 * column, 22 * row, 22, 22, filled ? tile : 0))
                    << "kind " << int(c.kind) << " cell " << column << "," << row;
            }
        EXPECT_EQ(getpixel(nextbuffer, 99, 99), 0);
        for (signed char cell : matrixbuf)
            ASSERT_EQ(cell, 0) << "kind " << int(c.kind);
    }
}

// ---------------------------------------------------------------- curtain

// What one curtain frame shows in each of the 24 tile rows on the screen:
// 'T' the kind's tile across the whole row, 'o' the old picture, '.' black.
void curtain_rows(char s[25])
{
    for (int k = 0; k < 24; k++) {
        int left = getpixel(screen, 16, 32 * k + 16);
        int right = getpixel(screen, 32 * 31 + 16, 32 * k + 16);
        char c = '?';
        if (left == right && left == makecol(30, 60, 90))
            c = 'o';
        else if (left == right && left == 0)
            c = '.';
        else if (left == right && left == getpixel(box_y, 0, 0))
            c = 'Y';
        else if (left == right && left == getpixel(box_m, 0, 0))
            c = 'M';
        else if (left == right && left == getpixel(box_r, 0, 0))
            c = 'R';
        else if (left == right && left == getpixel(box_g, 0, 0))
            c = 'G';
        s[k] = c;
    }
    s[24] = 0;
}

std::string curtain_rows()
{
    char s[25];
    curtain_rows(s);
    return s;
}

// The frames the curtain should show, written out from its frame table.
std::vector<std::string> expected_curtain(char tile)
{
    std::vector<std::string> frames;
    for (int f = 1; f <= 53; f++) {
        std::string s(24, '.');
        for (int k = 0; k < 24; k++) {
            bool drawn = (f <= 23 && k <= f - 1) || (f == 24 && k >= 1) || (f >= 25 && f <= 47 && k >= f - 23);
            char behind = f <= 23 ? 'o' : '.';
            s[k] = drawn && tile ? tile : behind;
        }
        frames.push_back(s);
    }
    return frames;
}

TEST_F(Screens, CurtainSweepsItsKindsTileDownOverTheOldPictureIn53Frames)
{
    const struct {
        signed char kind;
        char tile;  // 0: no tiles at all
    } cases[] = {{0, 'Y'}, {1, 'M'}, {2, 'R'}, {3, 'G'}, {4, 0}, {-1, 0}, {100, 0}};
    for (const auto &c : cases) {
        fake.clear();
        clear_to_color(screen, makecol(30, 60, 90));
        std::vector<std::string> frames;
        fake.on_rest = [&](unsigned int) { frames.push_back(curtain_rows()); };
        clear_effect(c.kind);
        fake.on_rest = nullptr;

        std::vector<std::string> expected = expected_curtain(c.tile);
        ASSERT_EQ(frames.size(), expected.size()) << "kind " << int(c.kind);
        for (size_t f = 0; f < frames.size(); f++)
            EXPECT_EQ(frames[f], expected[f]) << "kind " << int(c.kind) << ", frame " << f + 1;
        // One rest a frame, together about 0.4 s.
        ASSERT_EQ(fake.rests.size(), 53u);
        for (unsigned int ms : fake.rests)
            EXPECT_TRUE(ms >= 1 && ms <= 8) << ms;
        // Ends on a black screen with the back buffer cleared.
        for (int x : {0, 512, 1023})
            for (int yy : {0, 400, 767}) {
                EXPECT_EQ(getpixel(screen, x, yy), 0);
                EXPECT_EQ(getpixel(buffer, x, yy), 0);
            }
    }
}

// Takes the address space down to what is in use, so that the next large
// allocation fails. Only in a death test's child process.
void run_out_of_memory()
{
    struct rlimit limit = {};
    getrlimit(RLIMIT_AS, &limit);
    FILE *f = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (!f || std::fscanf(f, "%lu", &pages) != 1)
        _exit(3);
    std::fclose(f);
    limit.rlim_cur = pages * 4096 + (1 << 20);
    setrlimit(RLIMIT_AS, &limit);
    // Take what the heap still has free, so nothing large can come from it.
    for (size_t chunk = 1 << 20; chunk >= 64; chunk /= 2)
        while (std::malloc(chunk)) {
        }
}

TEST_F(Screens, CurtainWithoutMemoryForItsCopyStillSweepsAndEndsBlack)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space limits do not work under the address sanitizer";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto curtain = [] {
        // Nothing here may allocate once the memory has run out.
        static char frames[60][25];
        static int n = 0;
        clear_to_color(screen, makecol(30, 60, 90));
        fake.on_rest = [](unsigned int) {
            if (n < 60)
                curtain_rows(frames[n++]);
        };
        // The stand-in rest notes every wait: room for them before the memory
        // runs out, or it would be the stand-in that fails to allocate.
        fake.rests.reserve(std::size(frames));
        run_out_of_memory();
        clear_effect(0);
        // The band sweeps over black where the copy would have been.
        bool ok = n == 53 && std::strcmp(frames[0], "Y.......................") == 0 &&
                  std::strcmp(frames[30], "........YYYYYYYYYYYYYYYY") == 0 && getpixel(screen, 0, 0) == 0 &&
                  getpixel(screen, 1023, 767) == 0;
        _exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(curtain(), ::testing::ExitedWithCode(0), "");
}

// A game can start with no memory to spare for its background.
TEST_F(Screens, BackgroundNeedsNoMemoryOfItsOwn)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space limits do not work under the address sanitizer";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto background = [] {
        run_out_of_memory();
        gradient();
        draw_gradient(buffer, {0, 0, screenw, screenh});
        _exit(getpixel(buffer, 100, screenh - 1) == makecol(24, 24, 24) && getpixel(buffer, 100, 0) == 0 ? 0 : 1);
    };
    EXPECT_EXIT(background(), ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- end screens

class EndScreens : public Screens {
protected:
    void SetUp() override
    {
        Screens::SetUp();
        install_int(render, 40);
        install_int(keyboard, 10);
        install_int(keyboard_wait, 10);
        install_int(piece_down, 300);
        fake.removals.clear();
        clear_to_color(screen, makecol(30, 60, 90));
    }
};

TEST_F(EndScreens, GameOverStopsPlayShowsThePictureAndRaisesTheFlagForItsTime)
{
    long long before = clock_ms();
    gameover_screen();
    EXPECT_EQ(gameover, 1);
    EXPECT_TRUE(fills(screen, 412, 349, 200, 70, colour_of(gameovr)));
    EXPECT_TRUE(getpixel(screen, 0, 0) == 0 && getpixel(screen, 1023, 767) == 0 && getpixel(screen, 411, 349) == 0);
    // The picture's 4 s are kept by the title, not by resting in the timer callback.
    EXPECT_TRUE(fake.rests.empty());
    EXPECT_GE(pictureuntil, before + 4000);
    EXPECT_LE(pictureuntil, clock_ms() + 4000);
    EXPECT_EQ(fake.installed.size(), 1u);
    EXPECT_EQ(fake.installed.count(keyboard_wait), 1u);
    EXPECT_EQ(getpixel(buffer, 412, 349), 0);
}

TEST_F(EndScreens, CongratulationsShowTheScoreFor5sThenDropKeysAndRaiseBothFlags)
{
    point = 1234;
    int frames = 0, flags_early = 0, frames_right = 0;
    fake.on_rest = [&](unsigned int) {
        frames++;
        flags_early += gameover != 0 || gratz != 0;
        // A mid-blue screen, the picture centred, the score over its lower part.
        bool right = getpixel(screen, 0, 0) == 25000 && getpixel(screen, 1023, 767) == 25000 &&
                     fills(screen, 312, 234, 400, 300, colour_of(final)) &&
                     read_digits(screen, 480, 510, 7) == "0001234" && getpixel(screen, 499, 515) == colour_of(final) &&
                     getpixel(screen, 640, 515) == colour_of(final);
        frames_right += right;
        if (fake.rested_ms <= 5000)
            simulate_keypress(KEY_A << 8 | 'a');  // the player hammers keys meanwhile
    };
    gratz_screen();
    fake.on_rest = nullptr;
    EXPECT_EQ(fake.rested_ms, 5100u);
    // Every moment of every frame, and the last one stays up during the final pause.
    EXPECT_EQ(frames_right, frames);
    EXPECT_EQ(flags_early, 0);
    EXPECT_EQ(gameover, 1);
    EXPECT_EQ(gratz, 1);
    EXPECT_FALSE(keypressed()) << "keys typed during the picture would reach the name entry";
    EXPECT_EQ(fake.installed.count(render), 0u);
    EXPECT_EQ(fake.installed.count(piece_down), 0u);
    EXPECT_EQ(fake.installed.count(keyboard), 0u);
}

TEST_F(EndScreens, CongratulationsWithAScoreOf0ShowSevenZeros)
{
    point = 0;
    std::string shown;
    fake.on_rest = [&](unsigned int) { shown = read_digits(screen, 480, 510, 7); };
    gratz_screen();
    fake.on_rest = nullptr;
    EXPECT_EQ(shown, "0000000");
}

// ---------------------------------------------------------------- menu

// The main keyboard's digits 1 to 5 pick a risk level; ESC ends the game at
// once, as the menu's controls line says; every other key is passed over.
// Keys come one at a time while the menu waits; a key pressed before the
// menu began (on the title, in the curtain) is not the player's choice.
TEST_F(Screens, MenuTakesOnlyTheMainKeyboardsDigits1To5AndEsc)
{
    const struct {
        std::vector<int> keys;
        int levelcount;  // 0: none chosen
        bool quits;
        std::vector<int> waiting = {};  // in the buffer as the menu begins
    } cases[] = {
        {{KEY_1}, 20, false},
        {{KEY_2}, 50, false},
        {{KEY_3}, 100, false},
        {{KEY_4}, 200, false},
        {{KEY_5}, 400, false},
        {{KEY_A, KEY_1_PAD, KEY_5_PAD, KEY_0, KEY_6, KEY_9, KEY_ENTER, KEY_SPACE, KEY_4}, 200, false},
        {{KEY_ESC}, 0, true},
        {{KEY_A, KEY_ENTER, KEY_ESC}, 0, true},
        {{KEY_3}, 100, false, {KEY_2}},
        {{KEY_3}, 100, false, {KEY_ESC}},
    };
    static std::deque<int> typed;
    // A menu that waits past the keys is given a 1 and counted, rather
    // than left waiting for ever.
    fake.on_rest = [](unsigned int) {
        if (typed.empty()) {
            keys_past_script++;
            typed.push_back(KEY_1);
        }
        script.push_back(typed.front());
        typed.pop_front();
    };
    for (const auto &c : cases) {
        typed.assign(c.keys.begin(), c.keys.end());
        script.assign(c.waiting.begin(), c.waiting.end());
        menu_seen_at_readkey.clear();
        LEVELCOUNT = 0;
        quitting = 0;
        modeselect();
        EXPECT_EQ(LEVELCOUNT, c.levelcount);
        EXPECT_EQ(quitting != 0, c.quits);
        EXPECT_TRUE(typed.empty() && script.empty()) << "keys were left unread";
        EXPECT_EQ(keys_past_script, 0) << "the menu asked for keys after a valid digit";
        // Drawn anew before every key it waits for; the waiting keys are
        // read away before it is drawn.
        std::vector<bool> drawn(c.waiting.size(), false);
        drawn.insert(drawn.end(), c.keys.size(), true);
        EXPECT_EQ(menu_seen_at_readkey, drawn);
    }
    quitting = 0;
    fake.on_rest = nullptr;
}

TEST_F(Screens, MenuSleepsBetweenLooksForAKey)
{
    // The player takes three looks to press 2.
    fake.on_rest = [](unsigned int) {
        if (fake.rests.size() == 3)
            script.push_back(KEY_2);
    };
    modeselect();
    fake.on_rest = nullptr;
    EXPECT_EQ(LEVELCOUNT, 50);
    EXPECT_EQ(fake.rests, std::vector<unsigned int>(3, 10));
    EXPECT_EQ(keys_past_script, 0);
}

TEST_F(Screens, MenuShowsItsEighteenTextsInTheirColoursAndPlaces)
{
    // Copy the screen at the moment the menu waits for its key.
    static BITMAP *shown = create_bitmap(screenw, screenh);
    clear_to_color(screen, makecol(9, 9, 9));
    install_keyboard_hooks(scripted_keypressed, [] {
        blit(screen, shown, 0, 0, 0, 0, screenw, screenh);
        script.clear();
        return KEY_3 << 8;
    });
    fake.on_rest = [](unsigned int) { script.push_back(KEY_3); };  // pressed while the menu waits
    modeselect();
    fake.on_rest = nullptr;
    install_keyboard_hooks(scripted_keypressed, scripted_readkey);

    const struct {
        int x, y, r, g, b;
        const char *text;
    } texts[] = {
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
        {130, 630, 255, 255, 255, "If you want to see your name in score board, you must deploy all pieces correctly"},
        {130, 650, 255, 255, 255,
         "If you experienced on zenkor and you want a bigger score, select higher risk for lot of pieces."},
        {130, 670, 255, 255, 255, "Saving game not allowed. Use pause function in longer games."},
        {75, 700, 0, 255, 0, "CONTROLS:"},
        {160, 700, 255, 255, 255,
         "Cursor Keys: Move Piece , Space: Rotate Piece , P: Pause , M: Change music , ESC: INSTANT QUIT"},
    };
    BITMAP *expected = create_bitmap(screenw, screenh);
    clear_bitmap(expected);
    for (const auto &t : texts)
        textout_ex(expected, myfont, t.text, t.x, t.y, makecol(t.r, t.g, t.b), -1);
    // The version line: fixed start, then the project's own contact line.
    const char *version = "Kubiral V1.0 - August 2010 - ";
    textout_ex(expected, myfont, version, 240, 750, makecol(0, 0, 255), -1);
    int versionend = 240 + text_length(myfont, version);
    rectfill(expected, versionend, 750, screenw - 1, screenh - 1, 0);
    BITMAP *compared = create_bitmap(screenw, screenh);
    blit(shown, compared, 0, 0, 0, 0, screenw, screenh);
    rectfill(compared, versionend, 750, screenw - 1, screenh - 1, 0);
    EXPECT_TRUE(same_pixels(compared, expected));

    // Something in blue follows the fixed part of the version line.
    int blue = 0;
    for (int x = versionend; x < screenw; x++)
        for (int yy = 750; yy < 758; yy++)
            blue += getpixel(shown, x, yy) == makecol(0, 0, 255);
    EXPECT_GT(blue, 20);
    EXPECT_EQ(LEVELCOUNT, 100);
    destroy_bitmap(expected);
    destroy_bitmap(compared);
}

}  // namespace
