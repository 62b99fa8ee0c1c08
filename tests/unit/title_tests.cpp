// The title screen: the falling-pieces backdrop, the waving banner and the
// title frame's timeline.
#include "fakes.h"
#include "temp_folder.h"
#include "test_support.h"
#include "render/render.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// ---------------------------------------------------------------- helpers

int pixel(BITMAP *b, int x, int y) { return getpixel(b, x, y); }

// Pixels of the given colour inside the rectangle (every pixel when colour is -1: not 0).
int count_colour(BITMAP *b, int colour, int x0 = 0, int y0 = 0, int w = -1, int h = -1)
{
    if (w < 0)
        w = b->w;
    if (h < 0)
        h = b->h;
    int n = 0;
    for (int yy = y0; yy < y0 + h; yy++)
        for (int xx = x0; xx < x0 + w; xx++) {
            int c = getpixel(b, xx, yy);
            n += colour == -1 ? c != 0 : c == colour;
        }
    return n;
}

int lit(BITMAP *b) { return count_colour(b, -1); }

bool same_pixels(BITMAP *a, BITMAP *b)
{
    for (int row = 0; row < a->h; row++)
        if (std::memcmp(a->line[row], b->line[row], a->w * sizeof(uint32_t)) != 0)
            return false;
    return true;
}

BITMAP *solid(int w, int h, int colour)
{
    BITMAP *b = create_bitmap(w, h);
    clear_to_color(b, colour);
    return b;
}

void quiet_backdrop()
{
    // Side 2 is neither drawn nor moved.
    for (backpiece &p : backpieces)
        p = {0, 0, 2, 0};
}

bool layer_empty()
{
    return std::all_of(std::begin(matrixbuf), std::end(matrixbuf), [](signed char c) { return c == 0; });
}

class Title : public ::testing::Test {
protected:
    // The fixtures below take colours with makecol when they are made, which
    // only gives the right pixel values once the colour depth is set.
    static void SetUpTestSuite() { start_allegro_for_tests(); }

    void SetUp() override
    {
        start_allegro_for_tests();
        reset_game_state();
        srand(1);  // the same restarts on every run
        clear_bitmap(buffer);
        clear_bitmap(screen);
        quiet_backdrop();
    }
};

// ---------------------------------------------------------------- backdrop

struct pieceimage {
    signed char kind;
    BITMAP **tile;
    signed char cell;
    const char *rows[4];  // '#' where a tile lies, column by column left to right
};

const pieceimage pieceimages[] = {
    {0, &box_o, 20, {"###.", ".#..", "....", "...."}}, {1, &box_r, 20, {".#..", ".#..", ".#..", ".#.."}},
    {2, &box_b, 20, {"##..", "##..", "....", "...."}}, {3, &box_m, 20, {"##..", ".##.", "....", "...."}},
    {4, &box_c, 20, {".##.", "##..", "....", "...."}}, {5, &box_y, 20, {"###.", "#...", "....", "...."}},
    {6, &box_g, 20, {"#...", "###.", "....", "...."}}, {2, &box_b, 9, {"##..", "##..", "....", "...."}},
};

TEST_F(Title, FreePieceDrawsItsTilesAtTheCellSizeAndLeavesTheLayerEmpty)
{
    const int x = 100, y = 200;
    for (const pieceimage &p : pieceimages) {
        SCOPED_TRACE("kind " + std::to_string(p.kind) + " cell " + std::to_string(p.cell));
        clear_bitmap(buffer);
        draw_freepiece(p.kind, x, y, p.cell);
        int tile = pixel(*p.tile, 0, 0);
        for (int b = 0; b < 4; b++)
            for (int a = 0; a < 4; a++) {
                int want = p.rows[b][a] == '#' ? tile : 0;
                int left = x + a * p.cell, top = y + b * p.cell;
                EXPECT_EQ(pixel(buffer, left, top), want) << "cell " << a << "," << b;
                EXPECT_EQ(pixel(buffer, left + p.cell - 1, top + p.cell - 1), want) << "cell " << a << "," << b;
            }
        EXPECT_EQ(lit(buffer), 4 * p.cell * p.cell);
        EXPECT_TRUE(layer_empty());
    }
}

TEST_F(Title, FreePieceOfAnUnknownKindOnlyEmptiesTheCorner)
{
    for (signed char kind : {-1, 7, 100}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        std::fill(std::begin(matrixbuf), std::end(matrixbuf), wallcode);
        draw_freepiece(kind, 100, 200, 20);
        for (int column = 0; column < matrixcols; column++)
            for (int row = 0; row < matrixrows; row++) {
                bool corner = column < 4 && row < 4;
                ASSERT_EQ(matrixbuf[cellindex(column, row)], corner ? 0 : wallcode) << column << "," << row;
            }
        EXPECT_EQ(lit(buffer), 0) << "the wall code in the corner must not be drawn";
    }
}

TEST_F(Title, BackdropPiecesFallThreePixelsAndStartAgainPastTheBottom)
{
    struct restart {
        int start;   // top before the first frame
        int after1;  // top after it (-60: started again)
        int drawn2;  // top drawn on the second frame; 0: started again at -60
    };
    const restart cases[] = {
        {757, 760, 760},  // reaches 760 exactly: drawn there once more
        {758, -60, 0},    // drawn at 758, then starts again in the same frame
        {760, -60, 0},
        {100, 103, 103},
    };
    const int square = pixel(box_b, 0, 0);
    for (const restart &c : cases) {
        SCOPED_TRACE("start " + std::to_string(c.start));
        quiet_backdrop();
        backpieces[5] = {40, c.start, 1, 2};
        backpieces[6] = {7, 300, 9, 3};  // an unknown side: neither drawn nor moved

        clear_bitmap(buffer);
        draw_pieces();
        EXPECT_EQ(pixel(buffer, 41, c.start + 1), square) << "drawn where it stood";
        EXPECT_EQ(backpieces[5].ypos, c.after1);
        if (c.after1 == -60) {
            EXPECT_GE(backpieces[5].xpos, 0);
            EXPECT_LT(backpieces[5].xpos, 250);
            EXPECT_LE(backpieces[5].side, 1);
            EXPECT_GE(backpieces[5].kind, 0);
            EXPECT_LT(backpieces[5].kind, piecekinds);
        }

        clear_bitmap(buffer);
        draw_pieces();
        if (c.drawn2) {
            EXPECT_EQ(pixel(buffer, 41, c.drawn2 + 1), square);
        } else {
            // Drawn again from -60: even an upright bar ends above y 20.
            EXPECT_EQ(count_colour(buffer, -1, 0, 20, screenw, screenh - 20), 0);
            EXPECT_EQ(backpieces[5].ypos, -57);
        }
        EXPECT_EQ(backpieces[6].ypos, 300);
        EXPECT_EQ(backpieces[6].xpos, 7);
    }
}

TEST_F(Title, BackdropBandsLieAtTheLeftEdgeAndFrom720)
{
    struct band {
        unsigned char side;
        int x;  // where the piece's square begins for xpos 10
    };
    const int square = pixel(box_b, 0, 0);
    for (band c : {band{1, 10}, band{0, 730}}) {
        quiet_backdrop();
        backpieces[0] = {10, 100, c.side, 2};
        clear_bitmap(buffer);
        draw_pieces();
        EXPECT_EQ(pixel(buffer, c.x, 100), square) << "side " << int(c.side);
        EXPECT_EQ(pixel(buffer, c.x + 39, 139), square) << "side " << int(c.side);
        EXPECT_EQ(lit(buffer), 4 * 20 * 20) << "side " << int(c.side);
    }
}

TEST_F(Title, ScatteredPiecesStayAboveTheScreenForFiftyTwoFrames)
{
    initialize_pieces();
    for (const backpiece &p : backpieces) {
        EXPECT_GE(p.xpos, 0);
        EXPECT_LT(p.xpos, 250);
        EXPECT_GE(p.ypos, -1000);
        EXPECT_LE(p.ypos, -233);
        EXPECT_LE(p.side, 1);
        EXPECT_GE(p.kind, 0);
        EXPECT_LT(p.kind, piecekinds);
    }
    for (int frame = 0; frame < 52; frame++)
        draw_pieces();
    EXPECT_EQ(lit(buffer), 0);
    EXPECT_TRUE(layer_empty());
}

// ---------------------------------------------------------------- banner

class Banner : public Title {
protected:
    void TearDown() override
    {
        for (BITMAP *b : owned)
            destroy_bitmap(b);
        if (banner.image)
            destroy_bitmap(banner.image);
        if (banner.canvas)
            destroy_bitmap(banner.canvas);
    }
    BITMAP *own(BITMAP *b)
    {
        owned.push_back(b);
        return b;
    }
    // A framed image: the outer ring in one colour, the inside in another.
    BITMAP *framed(int w, int h)
    {
        BITMAP *b = own(solid(w, h, ring));
        rectfill(b, 1, 1, w - 2, h - 2, inside);
        return b;
    }
    // Canvas row of the topmost lit pixel in a column, or -1.
    int top_row(int column)
    {
        for (int row = 0; row < banner.canvas->h; row++)
            if (pixel(banner.canvas, column, row) != 0)
                return row;
        return -1;
    }

    flaggie banner;
    std::vector<BITMAP *> owned;
    const int ring = makecol(255, 0, 0);
    const int inside = makecol(0, 0, 255);
};

TEST_F(Banner, FirstFrameShiftsColumnsAlongTheTruncatedSine)
{
    BITMAP *target = own(solid(400, 600, 0));
    const int h = 8;
    banner.define_bitmap(framed(300, h), target);
    banner.render(0, 0);
    EXPECT_DOUBLE_EQ(banner.phase, 0.1);

    struct column {
        int i, offset;
    };
    for (column c : {column{1, 1}, column{90, 9}, column{180, 0}, column{270, -9}}) {
        SCOPED_TRACE("column " + std::to_string(c.i));
        int top = 1 + 10 + c.offset;
        int bottom = h - 2 + 10 + c.offset;
        EXPECT_EQ(top_row(c.i), top);
        EXPECT_EQ(pixel(banner.canvas, c.i, bottom), inside);
        EXPECT_EQ(pixel(banner.canvas, c.i, bottom + 1), 0);
        EXPECT_EQ(count_colour(banner.canvas, inside, c.i, 0, 1, banner.canvas->h), h - 2);
    }
}

TEST_F(Banner, OuterRingOfTheImageNeverReachesTheCanvas)
{
    BITMAP *target = own(solid(400, 600, 0));
    banner.define_bitmap(framed(300, 8), target);
    for (int frame = 0; frame < 5; frame++) {
        banner.render(0, 0);
        EXPECT_EQ(count_colour(banner.canvas, ring), 0);
        EXPECT_EQ(top_row(0), -1);
        EXPECT_EQ(top_row(299), -1);
        EXPECT_EQ(count_colour(banner.canvas, inside), 298 * 6);
    }
}

TEST_F(Banner, TinyImageCopiesNothingButTheCanvasIsStillDrawnAt250By450)
{
    struct size {
        int w, h;
    };
    const int backdrop = makecol(0, 200, 0);
    for (size s : {size{2, 10}, size{10, 2}, size{1, 1}, size{2, 2}}) {
        SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
        BITMAP *target = own(solid(400, 600, backdrop));
        banner.define_bitmap(own(solid(s.w, s.h, inside)), target);
        banner.render(10, 20);
        EXPECT_EQ(lit(banner.canvas), 0);
        // Colour 0 is not the mask colour at 32 bits, so the empty canvas covers its place.
        EXPECT_EQ(count_colour(target, 0), 250 * 450);
        EXPECT_EQ(count_colour(target, 0, 10, 20, 250, 450), 250 * 450);
    }
}

TEST_F(Banner, ImageOf250By50IsDrawnAtItsOwnSize)
{
    BITMAP *target = own(solid(screenw, screenh, 0));
    banner.define_bitmap(framed(250, 50), target);
    banner.render(385, 700 - 400);  // the whole banner on the target
    // The canvas at its own size, and the rows below the wave's reach blank.
    for (int row = 0; row < 450; row++)
        for (int column = 0; column < banner.canvas->w; column++) {
            int want = row < banner.canvas->h ? pixel(banner.canvas, column, row) : 0;
            ASSERT_EQ(pixel(target, 385 + column, 300 + row), want) << column << "," << row;
        }
}

TEST_F(Banner, SecondDefinitionTakesTheNewImageAndKeepsThePhase)
{
    BITMAP *target = own(solid(400, 600, 0));
    banner.define_bitmap(framed(300, 8), target);
    for (int frame = 0; frame < 3; frame++)
        banner.render(0, 0);
    const double phase = banner.phase;

    BITMAP *other = own(solid(120, 30, makecol(0, 255, 255)));
    BITMAP *secondtarget = own(solid(400, 600, 0));
    banner.define_bitmap(other, secondtarget);
    EXPECT_EQ(banner.phase, phase);
    EXPECT_NE(banner.image, other) << "the banner keeps its own copy";
    EXPECT_EQ(banner.image->w, 120);
    EXPECT_EQ(banner.canvas->w, 120);
    EXPECT_EQ(banner.canvas->h, 30 + 19) << "just the rows the wave reaches";
    EXPECT_EQ(banner.target, secondtarget);

    clear_to_color(other, inside);  // changing the source after the copy changes nothing
    banner.render(0, 0);
    EXPECT_DOUBLE_EQ(banner.phase, phase + 0.1);
    EXPECT_EQ(count_colour(banner.canvas, makecol(0, 255, 255)), 118 * 28);
    EXPECT_EQ(count_colour(banner.canvas, inside), 0);
    EXPECT_GT(lit(secondtarget), 0);
}

TEST_F(Banner, RedefinedFromItsOwnCopyKeepsThePicture)
{
    BITMAP *target = own(solid(400, 600, 0));
    banner.define_bitmap(framed(300, 8), target);
    banner.define_bitmap(banner.image, target);  // the old copy is the source
    banner.render(0, 0);
    EXPECT_EQ(count_colour(banner.canvas, inside), 298 * 6);
}

// Bytes the allocator has handed out and not had back.
long long heap_in_use()
{
    struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks) + static_cast<long long>(m.hblkhd);
}

TEST_F(Banner, RedefiningReleasesTheOldBitmaps)
{
    // The title defines the banner again on every visit that lasts long enough.
    BITMAP *target = own(solid(400, 600, 0));
    BITMAP *source = own(solid(500, 500, inside));
    banner.define_bitmap(source, target);
    const long long onedefinition = 500LL * (500 + 500 + 400) * 4;
    const long long before = heap_in_use();
    for (int visit = 0; visit < 20; visit++)
        banner.define_bitmap(source, target);
    EXPECT_LT(heap_in_use() - before, onedefinition);
}

TEST_F(Banner, UndefinedBannerDrawsNothing)
{
    banner.render(0, 0);
    EXPECT_EQ(banner.phase, 0.0);
    EXPECT_EQ(lit(buffer), 0);
}

// ---------------------------------------------------------------- title frame

// One visit of the title screen, as the main loop starts it, in a working
// folder of its own (the frame reads and may create the score file there).
class TitleVisit : public Title {
protected:
    void SetUp() override
    {
        Title::SetUp();
        ASSERT_FALSE(folder.dir.empty()) << "no temporary folder could be made";
        folder.enter_folder();

        saved = {header, vers, programmer, penter};
        header = solid(40, 20, headercolour);
        vers = solid(40, 20, verscolour);
        programmer = solid(40, 20, programmercolour);
        penter = solid(250, 50, bannercolour);
        if (flag1.image)
            destroy_bitmap(flag1.image);
        if (flag1.canvas)
            destroy_bitmap(flag1.canvas);
        flag1.image = flag1.canvas = flag1.target = nullptr;
        start_visit();
    }
    void TearDown() override
    {
        for (BITMAP *b : {header, vers, programmer, penter})
            destroy_bitmap(b);
        header = saved[0];
        vers = saved[1];
        programmer = saved[2];
        penter = saved[3];
        if (flag1.image) {
            destroy_bitmap(flag1.image);
            destroy_bitmap(flag1.canvas);
            flag1.image = flag1.canvas = flag1.target = nullptr;
        }
    }
    void start_visit()
    {
        wtf = 0;
        q = 0;
        z = 0;
        y = 0;
        calls = 0;
    }
    void call_until(int n)
    {
        for (; calls < n; calls++)
            first_screen();
    }
    bool score_file_exists() { return access("user.dat", F_OK) == 0; }

    // The expected frame outside the banner's place: the growing images as
    // plain rectangles, in the order the frame draws them.
    BITMAP *expected_frame(int boardw, int boardh)
    {
        BITMAP *b = solid(screenw, screenh, 0);
        auto box = [b](int x, int yy, int w, int h, int colour) {
            if (w > 0 && h > 0)
                rectfill(b, x, yy, x + w - 1, yy + h - 1, colour);
        };
        box(377, 500, boardw, boardh, boardcolour);
        box(512 - q, 100, 2 * q, q, headercolour);
        box(512 - z, 300, 2 * z, z / 2, verscolour);
        box(512 - y, 400, 2 * y, y / 2, programmercolour);
        return b;
    }

    TempFolder folder;  // the working folder, and the score file's
    std::vector<BITMAP *> saved;
    int calls = 0;
    const int headercolour = makecol(250, 10, 10);
    const int verscolour = makecol(10, 250, 10);
    const int programmercolour = makecol(10, 10, 250);
    const int bannercolour = makecol(250, 250, 10);
    const int boardcolour = makecol(10, 250, 250);
};

// Banner's place on the screen: the canvas is 250 x 450 from (385, 700).
constexpr int bannerx = 385, bannery = 700, bannerw = 250, bannerh = screenh - bannery;

TEST_F(TitleVisit, FramesFollowTheTimeline)
{
    struct checkpoint {
        int call;
        int wtf, q, z, y, pe;
        int boardw, boardh;  // the board as drawn in this frame; 0: not drawn
        bool banner;
    };
    const checkpoint timeline[] = {
        {1, 1, 0, 0, 0, 0, 0, 0, false},  // the backdrop only
        {10, 10, 0, 0, 0, 0, 0, 0, false},
        {11, 11, 3, 0, 0, 0, 0, 0, false},  // header 6 x 3 at (509, 100)
        {43, 11, 99, 0, 0, 0, 0, 0, false},
        {44, 11, 102, 3, 0, 0, 0, 0, false},  // vers 6 x 1 at (509, 300)
        {76, 11, 198, 99, 0, 0, 0, 0, false},
        {77, 11, 201, 102, 2, 0, 0, 0, false},  // header and vers full; programmer 4 x 1
        {135, 11, 201, 102, 118, 0, 0, 0, false},
        {136, 11, 201, 102, 120, 1, 0, 0, false},  // programmer full at 240 x 60
        {174, 11, 201, 102, 120, 39, 0, 0, false},
        {175, 11, 201, 102, 120, 40, 0, 0, false},  // score table read, banner defined
        {176, 11, 201, 102, 120, 41, 0, 0, false},
        // The board grows 2 px in height a frame, as wide as its 200 x 114 proportions allow.
        {177, 11, 201, 102, 120, 42, 3, 2, false},  // the board appears
        {185, 11, 201, 102, 120, 50, 31, 18, false},
        {186, 11, 201, 102, 120, 51, 35, 20, true},  // the banner appears
        {251, 11, 201, 102, 120, 116, 263, 150, true},
        {261, 11, 201, 102, 120, 126, 298, 170, true},
        {262, 11, 201, 102, 120, 127, 300, 171, true},  // 1.5 times the board: one last pixel
        {400, 11, 201, 102, 120, 265, 300, 171, true},  // nothing grows any more
    };
    double phase = 0;
    for (const checkpoint &c : timeline) {
        call_until(c.call);
        SCOPED_TRACE("call " + std::to_string(c.call));
        EXPECT_EQ(wtf.load(), c.wtf);
        EXPECT_EQ(q.load(), c.q);
        EXPECT_EQ(z.load(), c.z);
        EXPECT_EQ(y.load(), c.y);
        EXPECT_EQ(pe, c.pe);
        EXPECT_EQ(score_file_exists(), c.call >= 175);
        EXPECT_EQ(flag1.image != nullptr, c.call >= 175);
        if (c.call == 175) {
            EXPECT_EQ(flag1.target, buffer);
            ASSERT_NE(scoreboard, nullptr);
            clear_to_color(scoreboard, boardcolour);  // makes the board's extent visible
            phase = flag1.phase;
        }
        if (c.call == 186) {
            EXPECT_DOUBLE_EQ(flag1.phase, phase + 0.1);
        }

        BITMAP *want = expected_frame(c.boardw, c.boardh);
        int wrong = 0;
        for (int yy = 0; yy < screenh; yy++)
            for (int xx = 0; xx < screenw; xx++) {
                bool inbanner = xx >= bannerx && xx < bannerx + bannerw && yy >= bannery;
                if (c.banner && inbanner)
                    continue;
                wrong += pixel(screen, xx, yy) != pixel(want, xx, yy);
            }
        destroy_bitmap(want);
        EXPECT_EQ(wrong, 0) << "pixels that differ from the expected frame";
        if (c.banner) {
            EXPECT_GT(count_colour(screen, bannercolour, bannerx, bannery, bannerw, bannerh), 0);
        }
        EXPECT_EQ(same_pixels(buffer, screen), true) << "the back buffer keeps the frame shown";
    }
}

TEST_F(TitleVisit, FirstFramesShowTheBackdropOnly)
{
    backpieces[0] = {20, 300, 1, 2};
    call_until(1);
    const int square = pixel(box_b, 0, 0);
    EXPECT_EQ(count_colour(screen, square, 20, 300, 40, 40), 40 * 40);
    EXPECT_EQ(lit(screen), 40 * 40);
    call_until(10);
    EXPECT_EQ(count_colour(screen, square, 20, 327, 40, 40), 40 * 40);
    EXPECT_EQ(lit(screen), 40 * 40);
}

TEST_F(TitleVisit, ShortVisitNeitherReadsTheTableNorDefinesTheBanner)
{
    call_until(174);
    start_visit();  // the player left; a new visit begins
    call_until(1);
    EXPECT_FALSE(score_file_exists());
    EXPECT_EQ(flag1.image, nullptr);
}

TEST_F(TitleVisit, SecondVisitStartsFromNothingDespiteTheLastVisitsCounters)
{
    call_until(300);
    ASSERT_GT(pe, 50);
    const double phase = flag1.phase;
    start_visit();
    call_until(1);
    EXPECT_EQ(pe, 0);
    EXPECT_EQ(lit(screen), 0) << "no board, no banner, no title image";
    EXPECT_EQ(flag1.phase, phase);
    call_until(175);
    EXPECT_EQ(pe, 40);
    clear_to_color(scoreboard, boardcolour);
    call_until(177);
    // The board starts small again: its height went back to 0 with the new visit.
    EXPECT_EQ(count_colour(screen, boardcolour), 3 * 2);
}

}  // namespace
