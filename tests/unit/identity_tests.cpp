// Every frame the game shows -- play, title, curtain -- held pixel for pixel
// against the straightforward composition (oracle.h), in the back buffer and
// on the screen, while only the changed parts are redrawn and sent. The
// stand-in pictures are patterned and full of mask-colour holes, so that a
// wrong sample of a stretch, a lost mask or a part drawn in the wrong order
// shows.
#include "fakes.h"
#include "oracle.h"
#include "temp_folder.h"
#include "test_support.h"
#include "main/main.h"
#include "render/render.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace {

// ---------------------------------------------------------------- pictures

// A picture whose every pixel differs from its neighbours, with holes of the
// mask colour where `holes` says (every n-th pixel along a diagonal; 0: none).
BITMAP *patterned(int w, int h, int seed, int holes)
{
    BITMAP *b = create_bitmap(w, h);
    const int mask = bitmap_mask_color(b);
    for (int yy = 0; yy < h; yy++)
        for (int xx = 0; xx < w; xx++) {
            bool hole = holes && (xx * 3 + yy * 5 + seed) % holes == 0;
            // Green is never 0, so no colour is the mask colour by chance.
            int colour =
                makecol((xx * 37 + seed * 50) & 255, ((yy * 23 + seed * 30) & 255) | 1, (xx * yy + seed) & 255);
            putpixel(b, xx, yy, hole ? mask : colour);
        }
    return b;
}

bool same_pixels(BITMAP *a, BITMAP *b)
{
    for (int row = 0; row < a->h; row++)
        if (std::memcmp(a->line[row], b->line[row], a->w * sizeof(uint32_t)) != 0)
            return false;
    return true;
}

// Where two pictures differ, for the failure message.
std::string differences(BITMAP *got, BITMAP *want)
{
    int n = 0, x0 = screenw, y0 = screenh, x1 = -1, y1 = -1;
    for (int yy = 0; yy < want->h; yy++)
        for (int xx = 0; xx < want->w; xx++)
            if (getpixel(got, xx, yy) != getpixel(want, xx, yy)) {
                n++;
                x0 = std::min(x0, xx);
                y0 = std::min(y0, yy);
                x1 = std::max(x1, xx);
                y1 = std::max(y1, yy);
            }
    std::ostringstream s;
    s << n << " pixels differ";
    if (n)
        s << " within (" << x0 << ", " << y0 << ") - (" << x1 << ", " << y1 << "), first at (" << x0 << ", " << y0
          << ")";
    return s.str();
}

::testing::AssertionResult shows(BITMAP *got, BITMAP *want)
{
    if (same_pixels(got, want))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences(got, want);
}

uint64_t digest(BITMAP *b)
{
    uint64_t h = 1469598103934665603ULL;
    for (int row = 0; row < b->h; row++) {
        const uint32_t *p = reinterpret_cast<const uint32_t *>(b->line[row]);
        for (int xx = 0; xx < b->w; xx++)
            h = (h ^ p[xx]) * 1099511628211ULL;
    }
    return h;
}

// ---------------------------------------------------------------- the picture on the screen

// How the fixture presents the picture: each pixel a scale x scale block,
// the picture's corner at (left, top) of a screen with a margin around it,
// as the full screen centres it.
struct presentedat {
    int scale = 1, left = 0, top = 0;
};
presentedat presented;
constexpr int margin = 13;  // on each side of a scaled picture: an odd offset catches a lost one

// The picture as the player sees it on the screen. At a scale above 1 every
// block must be of one colour; a block that is not shows as its corner's
// colour inverted, which matches nothing.
BITMAP *seen()
{
    if (presented.scale == 1)
        return screen;
    static BITMAP *picture = create_bitmap(screenw, screenh);
    const int n = presented.scale;
    const std::size_t rowbytes = sizeof(uint32_t) * screenw * n;
    for (int row = 0; row < screenh; row++) {
        uint32_t *out = reinterpret_cast<uint32_t *>(picture->line[row]);
        const uint32_t *block[4] = {};  // the screen rows of this picture row (a scale of at most 4)
        for (int dy = 0; dy < n; dy++)
            block[dy] = reinterpret_cast<const uint32_t *>(screen->line[presented.top + row * n + dy]) + presented.left;
        bool rowsalike = true;
        for (int dy = 1; dy < n; dy++)
            rowsalike &= std::memcmp(block[dy], block[0], rowbytes) == 0;
        for (int column = 0; column < screenw; column++) {
            const uint32_t colour = block[0][column * n];
            bool uniform = true;
            for (int dy = 0; dy < (rowsalike ? 1 : n); dy++)
                for (int dx = 0; dx < n; dx++)
                    uniform &= block[dy][column * n + dx] == colour;
            out[column] = uniform ? colour : colour ^ 0xffffff;
        }
    }
    return picture;
}

// A picture put on the screen as the game would show it.
void put_on_screen(BITMAP *picture)
{
    const int n = presented.scale;
    stretch_blit(picture, screen, 0, 0, screenw, screenh, presented.left, presented.top, screenw * n, screenh * n);
}

// Every asset the screens draw, as the tests replace them.
struct assets {
    BITMAP **slot;
    int w, h, holes;
};
const assets standins[] = {
    // Tiles: read from their top-left 32 x 32; one larger, one with holes.
    {&box_o, 32, 32, 0},      {&box_r, 32, 32, 9},   {&box_b, 40, 36, 0},     {&box_c, 32, 32, 13},
    {&box_m, 32, 32, 0},      {&box_y, 32, 32, 11},  {&box_g, 32, 32, 0},     {&wall_1, 32, 32, 7},
    {&black, 44, 30, 10},  // the border tile, drawn from its whole rectangle
    {&next, 35, 10, 6},       {&score, 45, 10, 0},   {&count_img, 45, 10, 5}, {&level_img, 45, 10, 0},
    {&pause_img, 80, 15, 4},  {&levelup, 50, 15, 4}, {&tac, 30, 12, 5},       {&tacs, 28, 14, 0},
    {&F0, 20, 20, 6},         {&F1, 20, 20, 0},      {&F2, 20, 20, 5},        {&F3, 20, 20, 7},
    {&F4, 20, 20, 0},         {&F5, 20, 20, 8},      {&F6, 20, 20, 3},        {&F7, 20, 20, 0},
    {&F8, 20, 20, 9},         {&F9, 20, 20, 4},      {&header, 40, 20, 6},    {&vers, 37, 11, 0},
    {&programmer, 50, 13, 5}, {&penter, 250, 50, 8},
};

class Identity : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        start_allegro_for_tests();
        present(GetParam());
        int seed = 1;
        for (const assets &a : standins) {
            kept.push_back(*a.slot);
            *a.slot = patterned(a.w, a.h, seed++, a.holes);
        }
        scale_tiles();
        reset_game_state();
        clear_bitmap(screen);
        clear_bitmap(buffer);
        expected = create_bitmap(screenw, screenh);
    }
    void TearDown() override
    {
        for (size_t i = 0; i < std::size(standins); i++) {
            destroy_bitmap(*standins[i].slot);
            *standins[i].slot = kept[i];
        }
        scale_tiles();
        destroy_bitmap(expected);
        release_keys();
        present(1);
    }

    // The screen swapped for one that holds the picture at `scale`, centred
    // with a margin; at 1, the usual screen.
    void present(int scale)
    {
        if (scale == presented.scale)
            return;
        if (scale == 1) {
            destroy_bitmap(screen);
            screen = usualscreen;
        } else {
            usualscreen = screen;
            screen = create_bitmap(screenw * scale + 2 * margin, screenh * scale + 2 * margin);
        }
        clear_bitmap(screen);
        present_at(scale);
        presented = {scale, scale == 1 ? 0 : margin, scale == 1 ? 0 : margin};
    }

    std::vector<BITMAP *> kept;
    BITMAP *expected = nullptr;
    static BITMAP *usualscreen;
};
BITMAP *Identity::usualscreen = nullptr;

// ---------------------------------------------------------------- play frames

class PlayIdentity : public Identity {
protected:
    void SetUp() override
    {
        Identity::SetUp();
        prepare_matrix();
        next_piece = 3;
        draw_next();
        point = 0;
        count = 20;
        level = 0;
    }

    // One frame of the game held against the oracle's, back buffer and screen.
    void frame_matches(const std::string &what)
    {
        int top = oracle::banner_after(levelpos);
        render();
        oracle::play_frame(expected, top);
        EXPECT_TRUE(shows(buffer, expected)) << what << ": back buffer";
        EXPECT_TRUE(shows(seen(), expected)) << what << ": screen";
    }

    void falling(signed char kind, int x, int yy, signed char o)
    {
        current_piece = kind;
        xp = static_cast<signed char>(x);
        yp = static_cast<signed char>(yy);
        r = o;
        stamp_piece(kind, xp, yp, r);
        compile_matrix();
    }
};

// The columns and the lowest row a stamp fills, found by stamping it.
struct extent {
    int left, right, bottom;
};

extent extent_of(signed char kind, signed char o)
{
    stamp_piece(kind, 0, 0, o);
    extent e = {matrixcols, -1, -1};
    for (int column = 0; column < matrixcols; column++)
        for (int row = 0; row < matrixrows; row++)
            if (matrixbuf[cellindex(column, row)]) {
                e.left = std::min(e.left, column);
                e.right = std::max(e.right, column);
                e.bottom = std::max(e.bottom, row);
            }
    return e;
}

TEST_P(PlayIdentity, EveryKindAndOrientationAgainstBothWallsAndTheFloor)
{
    frame_matches("an empty well");
    for (signed char kind = 0; kind < piecekinds; kind++)
        for (signed char o = 1; o <= 4; o++) {
            extent e = extent_of(kind, o);
            const struct {
                const char *where;
                int x, yy;
            } places[] = {
                {"at the left wall, top", 1 - e.left, 0},
                {"at the right wall", 10 - e.right, 7 + kind},
                {"on the floor, left", 1 - e.left, 22 - e.bottom},
                {"on the floor, right", 10 - e.right, 22 - e.bottom},
            };
            for (const auto &p : places) {
                falling(kind, p.x, p.yy, o);
                frame_matches("kind " + std::to_string(kind) + " orientation " + std::to_string(o) + " " + p.where);
            }
        }
}

TEST_P(PlayIdentity, StackBannersPauseDigitsMarksAndPreviewInEveryCombination)
{
    auto stack = [](int toprow) {
        for (int row = toprow; row < floorrow; row++)
            for (int column = 1; column <= 10; column++)
                matrixwall[cellindex(column, row)] =
                    (row * 7 + column * 3) % 6 == 0 ? 0 : 1 + (row + column) % piecekinds;
        compile_matrix();
    };
    const struct {
        const char *what;
        std::function<void()> change;
    } steps[] = {
        {"the first frame of a game", [] {}},
        {"a tall stack", [&] { stack(3); }},
        {"a piece over the stack", [&] { falling(0, 4, 0, 1); }},
        {"the level-up banner starts", [] { levelpos = 300; }},
        {"the banner climbs", [] {}},
        {"the banner over the stack, paused",
         [] {
             levelpos = 120;
             paused = 1;
         }},
        {"paused, the banner under the pause banner", [] { levelpos = 262; }},
        {"paused, the banner climbs on", [] {}},
        {"resumed", [] { paused = 0; }},
        {"the banner under the border's top row", [] { levelpos = 12; }},
        {"the banner half off the screen", [] { levelpos = -12; }},
        {"the banner's last visible row", [] { levelpos = -27; }},
        {"the banner gone above the screen", [] { levelpos = -30; }},
        {"the banner comes to rest", [] { levelpos = -298; }},
        {"at rest", [] {}},
        {"paused without a banner", [] { paused = 1; }},
        {"resumed without a banner", [] { paused = 0; }},
        {"the highest score shown", [] { point = 9999999; }},
        {"a score past seven digits", [] { point = 12345678; }},
        {"score 0", [] { point = 0; }},
        {"a negative score", [] { point = -1234; }},
        {"400 pieces left", [] { count = 400; }},
        {"none left", [] { count = 0; }},
        {"three levels done", [] { level = 3; }},
        {"all five", [] { level = 5; }},
        {"a level out of range", [] { level = 6; }},
        {"none done", [] { level = 0; }},
        {"a new preview",
         [] {
             next_piece = 1;
             draw_next();
         }},
        {"every other preview",
         [] {
             for (signed char k : {0, 2, 4, 5, 6}) {
                 next_piece = k;
                 draw_next();
             }
         }},
        {"the stack cleared to a few rows",
         [&] {
             prepare_matrix();
             stack(19);
             falling(1, 5, 2, 2);
         }},
        {"everything at once",
         [&] {
             stack(10);
             falling(6, 8, 3, 3);
             levelpos = 200;
             point = 7654321;
             count = 99;
             level = 4;
             next_piece = 0;
             draw_next();
         }},
        {"nothing changed", [] {}},
        {"the screen drawn over elsewhere",
         [] {
             clear_to_color(screen, makecol(1, 2, 3));
             clear_to_color(buffer, makecol(3, 2, 1));
             forget_shown_frames();
         }},
    };
    for (const auto &s : steps) {
        s.change();
        frame_matches(s.what);
    }
}

TEST_P(PlayIdentity, PreviewIsTheStretchedTilesOfEachKind)
{
    BITMAP *want = create_bitmap(100, 100);
    for (signed char kind : {0, 1, 2, 3, 4, 5, 6, 7, -1}) {
        next_piece = kind;
        draw_next();
        oracle::preview(want);
        EXPECT_TRUE(shows(nextbuffer, want)) << "kind " << int(kind);
    }
    destroy_bitmap(want);
}

TEST_P(PlayIdentity, BackdropPiecesAtEverySizeAndHalfOffTheScreen)
{
    BITMAP *want = create_bitmap(screenw, screenh);
    const struct {
        int x, yy;
    } places[] = {{100, 200}, {-30, -25}, {990, 700}, {1010, 10}, {500, 750}, {0, -79}};
    for (signed char cell : {20, 22, 26, 9, 33})
        for (signed char kind = -1; kind <= piecekinds; kind++)
            for (const auto &p : places) {
                clear_bitmap(buffer);
                clear_bitmap(want);
                draw_freepiece(kind, p.x, p.yy, cell);
                oracle::freepiece(want, kind, p.x, p.yy, cell);
                EXPECT_TRUE(shows(buffer, want))
                    << "kind " << int(kind) << " cell " << int(cell) << " at " << p.x << ", " << p.yy;
            }
    destroy_bitmap(want);
}

// ---------------------------------------------------------------- what is sent

const int spoilt = makecol(201, 3, 5);

void spoil_screen() { clear_to_color(screen, spoilt); }

bool untouched(int x, int yy, int w, int h)
{
    BITMAP *picture = seen();
    for (int row = yy; row < yy + h; row++)
        for (int column = x; column < x + w; column++)
            if (getpixel(picture, column, row) != spoilt)
                return false;
    return true;
}

bool shows_part(BITMAP *want, int x, int yy, int w, int h)
{
    BITMAP *picture = seen();
    for (int row = yy; row < yy + h; row++)
        for (int column = x; column < x + w; column++)
            if (getpixel(picture, column, row) != getpixel(want, column, row))
                return false;
    return true;
}

TEST_P(PlayIdentity, AFrameLikeTheLastIsNotSentAtAll)
{
    const struct {
        const char *what;
        std::function<void()> change;
    } cases[] = {
        {"a resting piece", [this] { falling(2, 5, 9, 1); }},
        {"paused", [] { paused = 1; }},
        {"paused, the banner at rest",
         [] {
             paused = 1;
             levelpos = -300;
         }},
        {"the banner above the screen", [] { levelpos = -100; }},
    };
    for (const auto &c : cases) {
        reset_game_state();
        prepare_matrix();
        c.change();
        render();
        spoil_screen();
        render();
        EXPECT_TRUE(untouched(0, 0, screenw, screenh)) << c.what;
        int top = oracle::banner_after(levelpos);
        render();
        oracle::play_frame(expected, top);
        EXPECT_TRUE(shows(buffer, expected)) << c.what;
    }
}

TEST_P(PlayIdentity, MovedPieceReachesTheScreenAndNothingFarFromIt)
{
    falling(0, 4, 5, 1);
    render();
    spoil_screen();
    falling(0, 5, 5, 1);  // one column to the right
    int top = oracle::banner_after(levelpos);
    render();
    oracle::play_frame(expected, top);
    EXPECT_TRUE(shows(buffer, expected));
    EXPECT_TRUE(shows_part(expected, 250 + 4 * 26, 100 + 5 * 26, 4 * 26, 2 * 26)) << "the piece, old and new cells";
    const struct {
        const char *what;
        int x, yy, w, h;
    } far[] = {
        {"the score", 650, 280, 160, 20}, {"the preview", 710, 140, 100, 100}, {"the left border", 5, 0, 22, 768},
        {"the ramp", 0, 740, 1024, 28},   {"the floor", 250, 698, 312, 26},
    };
    for (const auto &f : far)
        EXPECT_TRUE(untouched(f.x, f.yy, f.w, f.h)) << f.what << " was sent again";
}

TEST_P(PlayIdentity, AMoveTurnOrDropIsShownByTheInputTickItself)
{
    levelpos = 100;  // a banner on its way: it stays where the last frame drew it
    falling(3, 4, 6, 1);
    render();
    const int bannertop = levelpos;
    const struct {
        const char *what;
        int keycode;
    } keys[] = {{"left", KEY_LEFT}, {"right", KEY_RIGHT}, {"turn", KEY_SPACE}, {"drop", KEY_DOWN}};
    for (const auto &k : keys) {
        const signed char before[] = {xp, yp, r};
        release_keys();
        key[k.keycode] = 1;
        ENABLE_KEY = 1;
        keyboard();
        release_keys();
        ASSERT_NE(std::vector<signed char>(before, before + 3), (std::vector<signed char>{xp, yp, r})) << k.what;
        // No frame was made, yet the screen shows the piece where it went.
        oracle::play_frame(expected, bannertop);
        EXPECT_TRUE(shows(buffer, expected)) << k.what;
        EXPECT_TRUE(shows(seen(), expected)) << k.what;
        EXPECT_EQ(levelpos, bannertop) << k.what << ": the banner keeps to the frame clock";
    }
}

TEST_P(PlayIdentity, ATickThatMovesNothingSendsNothing)
{
    falling(3, 1, 6, 1);  // against the left wall
    render();
    const struct {
        const char *what;
        std::function<void()> tick;
    } ticks[] = {
        {"no key", [] { keyboard(); }},
        {"left against the wall",
         [] {
             key[KEY_LEFT] = 1;
             keyboard();
         }},
        {"the gravity tick, until the next frame", [] { piece_down(); }},
    };
    BITMAP *shown = create_bitmap(screen->w, screen->h);
    for (const auto &t : ticks) {
        blit(screen, shown, 0, 0, 0, 0, screen->w, screen->h);
        spoil_screen();
        ENABLE_KEY = 1;
        t.tick();
        release_keys();
        EXPECT_TRUE(untouched(0, 0, screenw, screenh)) << t.what;
        blit(shown, screen, 0, 0, 0, 0, screen->w, screen->h);
    }
    destroy_bitmap(shown);
    frame_matches("the next frame shows the gravity step");
}

// ---------------------------------------------------------------- curtain

// The curtain's frames as the screen and the back buffer show them at each
// of its pauses, against the oracle's from the same screen and back buffer.
void curtain_matches(signed char kind, BITMAP *oraclebuffer, const std::string &what)
{
    BITMAP *before = create_bitmap(screenw, screenh);
    blit(seen(), before, 0, 0, 0, 0, screenw, screenh);
    std::vector<uint64_t> want;
    oracle::curtain(before, oraclebuffer, kind, [&](BITMAP *frame) { want.push_back(digest(frame)); });
    destroy_bitmap(before);

    std::vector<uint64_t> onscreen, inbuffer;
    fake.on_rest = [&](unsigned int) {
        onscreen.push_back(digest(seen()));
        inbuffer.push_back(digest(buffer));
    };
    clear_effect(kind);
    fake.on_rest = nullptr;
    ASSERT_EQ(onscreen.size(), want.size()) << what;
    for (size_t f = 0; f < want.size(); f++) {
        EXPECT_EQ(onscreen[f], want[f]) << what << ": screen, frame " << f + 1;
        EXPECT_EQ(inbuffer[f], want[f]) << what << ": back buffer, frame " << f + 1;
    }
}

TEST_P(PlayIdentity, CurtainFramesFromEveryStart)
{
    BITMAP *black = create_bitmap(screenw, screenh);
    clear_bitmap(black);
    BITMAP *picture = patterned(screenw, screenh, 5, 0);
    BITMAP *holes = patterned(screenw, screenh, 6, 3);
    BITMAP *otherholes = patterned(screenw, screenh, 7, 4);

    // After a play frame: the straightforward back buffer was cleared.
    for (signed char kind : {0, 1, 2, 3, 4, -1}) {
        falling(kind < 0 ? 0 : kind % piecekinds, 4, 8, 1);
        levelpos = 150;
        forget_shown_frames();
        render();
        curtain_matches(kind, black, "after a play frame, kind " + std::to_string(kind));
    }
    // After the menu: the back buffer holds what the screen shows.
    blit(picture, buffer, 0, 0, 0, 0, screenw, screenh);
    put_on_screen(picture);
    forget_shown_frames();
    curtain_matches(2, picture, "after the menu");
    // Pictures with mask-colour pixels, different on the screen and in the
    // back buffer: the holes show what lies behind.
    for (signed char kind : {1, 3, 5}) {
        blit(holes, buffer, 0, 0, 0, 0, screenw, screenh);
        put_on_screen(otherholes);
        forget_shown_frames();
        curtain_matches(kind, holes, "over holes, kind " + std::to_string(kind));
    }
    for (BITMAP *b : {black, picture, holes, otherholes})
        destroy_bitmap(b);
}

TEST_P(PlayIdentity, CurtainWithATallTileWithHoles)
{
    BITMAP *keep = box_g;
    box_g = patterned(40, 45, 3, 6);
    scale_tiles();
    BITMAP *black = create_bitmap(screenw, screenh);
    clear_bitmap(black);
    falling(2, 4, 8, 1);
    render();
    curtain_matches(3, black, "a 40 x 45 tile with holes");
    destroy_bitmap(box_g);
    box_g = keep;
    scale_tiles();
    destroy_bitmap(black);
}

TEST_P(PlayIdentity, CurtainAfterAFrameWithMaskColouredPixels)
{
    // A background that holds the mask colour puts it on the screen; behind
    // it the straightforward back buffer was cleared, and shows black.
    const std::array<int, screenh> keep = gradrows;
    for (int row = 0; row < screenh; row++)
        gradrows[row] = row % 3 == 0 ? bitmap_mask_color(buffer) : makecol(row & 255, 40, 90);
    BITMAP *black = create_bitmap(screenw, screenh);
    clear_bitmap(black);
    falling(5, 4, 8, 1);
    render();
    curtain_matches(0, black, "after a frame with holes");
    gradrows = keep;
    destroy_bitmap(black);
}

// What malloc holds from the system, in all its arenas: its heaps, and
// the blocks it mapped on their own.
std::size_t heap_held()
{
    struct mallinfo2 m = mallinfo2();
    return m.arena + m.hblkhd;
}

// Each curtain copies the picture it sweeps over into a bitmap of its own
// and gives it back: curtains one after another each show their own
// screen's picture (holes where the last one had none, and the other way
// round), and the game holds no more memory after them than before.
// (Left to itself, malloc kept the copies after the first in its heap,
// and the heap's 3 MB for good.)
TEST_P(PlayIdentity, CurtainsOneAfterAnotherEachShowTheirOwnPictureAndGiveItsCopyBack)
{
    keep_malloc_lean();
    BITMAP *black = create_bitmap(screenw, screenh);
    clear_bitmap(black);
    BITMAP *plain = patterned(screenw, screenh, 11, 0);
    BITMAP *holes = patterned(screenw, screenh, 12, 5);
    BITMAP *inbuffer = patterned(screenw, screenh, 13, 0);
    const struct {
        BITMAP *onscreen, *inbuffer;
        signed char kind;
        const char *what;
    } curtains[] = {
        {plain, black, 1, "plain over black"},
        {holes, inbuffer, 2, "holes over a picture"},
        {plain, inbuffer, 3, "plain again over a picture"},
        {holes, black, 0, "holes over black"},
    };
    seen();  // the fixture's own picture of a scaled screen, made once
    const std::size_t before = heap_held();
    for (const auto &c : curtains) {
        put_on_screen(c.onscreen);
        blit(c.inbuffer, buffer, 0, 0, 0, 0, screenw, screenh);
        forget_shown_frames();
        curtain_matches(c.kind, c.inbuffer, c.what);
        EXPECT_LT(heap_held(), before + (1u << 20)) << "after the curtain " << c.what;
    }
    for (BITMAP *b : {black, plain, holes, inbuffer})
        destroy_bitmap(b);
}

// ---------------------------------------------------------------- banner

TEST_P(Identity, BannerAtEverySizeAndPlaceAgainstTheOldWay)
{
    const struct {
        int w, h;
    } sizes[] = {{250, 50}, {120, 30}, {300, 8}, {2, 10}, {10, 2}, {600, 90}, {40, 400}, {5, 3}};
    const struct {
        int x, yy;
    } places[] = {{385, 700}, {0, 0}, {700, -200}, {-100, 318}, {100, 500}};
    BITMAP *want = create_bitmap(screenw, screenh);
    BITMAP *got = create_bitmap(screenw, screenh);
    int seed = 20;
    for (const auto &size : sizes) {
        BITMAP *source = patterned(size.w, size.h, seed++, 4);
        flaggie banner;
        oracle::banner old;
        banner.phase = old.phase = 2.5;
        banner.define_bitmap(source, got);
        old.define(source);
        for (const auto &p : places)
            for (int frame = 0; frame < 3; frame++) {
                clear_to_color(got, makecol(9, 9, 9));
                clear_to_color(want, makecol(9, 9, 9));
                banner.render(p.x, p.yy);
                old.render(want, p.x, p.yy);
                EXPECT_TRUE(shows(got, want))
                    << size.w << " x " << size.h << " at " << p.x << ", " << p.yy << ", frame " << frame;
            }
        destroy_bitmap(banner.image);
        destroy_bitmap(banner.canvas);
        old.release();
        destroy_bitmap(source);
    }
    destroy_bitmap(want);
    destroy_bitmap(got);
}

// ---------------------------------------------------------------- title frames

class TitleIdentity : public Identity {
protected:
    void SetUp() override
    {
        Identity::SetUp();
        ASSERT_FALSE(folder.dir.empty()) << "no temporary folder could be made";
        folder.enter_folder();
        flag1.phase = 0.7;
        // The backdrop spread over the whole screen, every kind, and a piece
        // on no band.
        initialize_pieces();
        for (int i = 0; i < backpiececount; i++) {
            backpiece &p = backpieces[i];
            p.ypos = -90 + (i * 37) % 860;
            p.kind = static_cast<signed char>(i % piecekinds);
            p.side = static_cast<unsigned char>(i % 2);
        }
        backpieces[17].side = 2;
    }
    void TearDown() override
    {
        ora.release();
        Identity::TearDown();
    }

    void visit(BITMAP *entry)
    {
        wtf = 0;
        q = 0;
        z = 0;
        y = 0;
        ora.start(entry);
    }

    void frames_match(int calls, const std::string &what)
    {
        for (int call = 1; call <= calls; call++) {
            // Both draw the same random numbers for the pieces that start again.
            srand(1000 + call);
            first_screen();
            srand(1000 + call);
            BITMAP *want = ora.frame();
            ASSERT_TRUE(shows(seen(), want)) << what << ", call " << call << ": screen";
            ASSERT_TRUE(shows(buffer, want)) << what << ", call " << call << ": back buffer";
        }
    }

    TempFolder folder;  // the working folder, and the score file's
    oracle::title ora;
};

TEST_P(TitleIdentity, VisitsFromEveryStart)
{
    BITMAP *black = create_bitmap(screenw, screenh);
    clear_bitmap(black);
    // The first visit: the back buffer black, as the game over leaves it.
    forget_shown_frames();
    visit(black);
    frames_match(400, "the first visit");  // every image grown, pieces started again

    // A second visit right after: the title's own frame would have been cleared.
    visit(black);
    frames_match(190, "a second visit");

    // After a won game the back buffer still holds the congratulations.
    BITMAP *picture = patterned(screenw, screenh, 9, 5);
    blit(picture, buffer, 0, 0, 0, 0, screenw, screenh);
    clear_to_color(screen, makecol(4, 5, 6));
    forget_shown_frames();
    visit(picture);
    frames_match(60, "a visit after the congratulations");
    destroy_bitmap(picture);
    destroy_bitmap(black);
}

TEST_P(TitleIdentity, TitleFramesSendOnlyWhatChanged)
{
    forget_shown_frames();
    BITMAP *black = create_bitmap(screenw, screenh);
    clear_bitmap(black);
    visit(black);
    frames_match(300, "up to full size");
    // The images stand still now; only the backdrop and the banner move.
    spoil_screen();
    srand(7);
    first_screen();
    EXPECT_TRUE(untouched(420, 100, 180, 200)) << "the middle of the header was sent again";
    EXPECT_TRUE(untouched(420, 500, 200, 150)) << "the middle of the board was sent again";
    EXPECT_FALSE(untouched(385, 700, 250, 68)) << "the banner waves";
    destroy_bitmap(black);
}

// Every frame holds at the scale of a big screen too, centred on it, in
// every rectangle that is sent.
INSTANTIATE_TEST_SUITE_P(Scale, PlayIdentity, ::testing::Values(1, 2));
INSTANTIATE_TEST_SUITE_P(Scale, TitleIdentity, ::testing::Values(1, 2));
INSTANTIATE_TEST_SUITE_P(Scale, Identity, ::testing::Values(1));

}  // namespace
