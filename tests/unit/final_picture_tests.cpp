// The congratulations screen as the game composes it with the built
// pictures: the final score's digits, drawn at their fixed place over the
// picture, sit inside the picture's score panel with room on every side, the
// panel is centred on them and stands clear of the picture's frame, and the
// label above it is centred on them too.
#include "fakes.h"
#include "kubiral_config.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace {

const std::string datadir = KUBIRAL_DATA_DIR;

// Where the game draws the score (renderpoint(point, 480, 510)): seven
// 20 x 20 digits, and the picture, 400 x 300 at (312, 234).
constexpr int cellsx = 500, cellsy = 510, cellsw = 7 * 20, cellsh = 20;
constexpr int picturex = 312, picturey = 234, picturew = 400, pictureh = 300;
constexpr int reach = 40;         // the panel's edge lies within this many px of the digits
constexpr int panelspread = 1;    // px by which the panel's sides may differ around the digits
constexpr int labelspread = 2;    // px by which the label's centre may miss the digits' centre
constexpr int labelbright = 400;  // r + g + b of the label's letters, well above the plate

struct box {
    int x0, y0, x1, y1;  // inclusive
};

DATAFILE *load(const char *name)
{
    packfile_password(packpassword);
    DATAFILE *d = load_datafile((datadir + "/" + name).c_str());
    packfile_password(nullptr);
    return d;
}

int brightness(int c) { return getr(c) + getg(c) + getb(c); }

// The colour most of a rectangle has.
int commonest(BITMAP *b, const box &r)
{
    std::map<int, int> counts;
    for (int y = r.y0; y <= r.y1; y++)
        for (int x = r.x0; x <= r.x1; x++)
            counts[getpixel(b, x, y)]++;
    return std::max_element(counts.begin(), counts.end(),
                            [](auto &one, auto &other) { return one.second < other.second; })
        ->first;
}

// The bounding box of the pixels of r that are not `colour`.
box ink(BITMAP *b, const box &r, int colour)
{
    box found{r.x1 + 1, r.y1 + 1, r.x0 - 1, r.y0 - 1};
    for (int y = r.y0; y <= r.y1; y++)
        for (int x = r.x0; x <= r.x1; x++)
            if (getpixel(b, x, y) != colour)
                found = {std::min(found.x0, x), std::min(found.y0, y), std::max(found.x1, x), std::max(found.y1, y)};
    return found;
}

// How far `colour` runs from (x, y) in steps of (dx, dy): the panel's room
// there; and the first other colour after it.
struct run {
    int length, next;
};

run run_from(BITMAP *b, int x, int y, int dx, int dy, int colour)
{
    int n = 0;
    while (n < reach && getpixel(b, x + dx * n, y + dy * n) == colour)
        n++;
    return {n, getpixel(b, x + dx * n, y + dy * n)};
}

class FinalPicture : public ::testing::Test {
protected:
    static DATAFILE *data, *digits;

    static void SetUpTestSuite()
    {
        start_allegro_for_tests();
        data = load("data.dat");
        digits = load("font.dat");
    }

    void SetUp() override
    {
        ASSERT_TRUE(data && digits) << "the datafiles in " << datadir << " do not load";
        reset_game_state();
        final = static_cast<BITMAP *>(data[dataobject::final].dat);
#define BIND_DIGIT(global, kind) global = static_cast<BITMAP *>(digits[fontobject::global].dat);
        FONT_OBJECTS(BIND_DIGIT)
#undef BIND_DIGIT
    }

    // The screen as the first congratulations frame leaves it.
    static BITMAP *frame_for(int score)
    {
        static BITMAP *shot = create_bitmap(screenw, screenh);
        bool taken = false;
        fake.on_rest = [&](unsigned int) {
            if (!taken)
                blit(screen, shot, 0, 0, 0, 0, screenw, screenh);
            taken = true;
        };
        point = score;
        gratz_screen();
        fake.on_rest = nullptr;
        return shot;
    }
};

DATAFILE *FinalPicture::data = nullptr;
DATAFILE *FinalPicture::digits = nullptr;

TEST_F(FinalPicture, DigitsSitInACentredPanelInsideTheFrameUnderACentredLabel)
{
    const box cells{cellsx, cellsy, cellsx + cellsw - 1, cellsy + cellsh - 1};
    const box picture{picturex, picturey, picturex + picturew - 1, picturey + pictureh - 1};
    // The digits with the lowest and the highest ink, the widest and zeros.
    for (int score : {1234567, 8888888, 9999999, 0}) {
        SCOPED_TRACE("score " + std::to_string(score));
        BITMAP *shot = frame_for(score);
        const int frame = getpixel(shot, picture.x0 + picturew / 2, picture.y1);  // the picture's bottom edge
        const int panel = commonest(shot, cells);
        const box digitink = ink(shot, cells, panel);
        ASSERT_LE(digitink.x0, digitink.x1) << "no digits on the panel";

        // From the digits' ink out to the panel's edge, in all four directions,
        // along every row or column of the ink.
        int room[4] = {reach, reach, reach, reach};  // left, right, top, bottom
        for (int y = digitink.y0; y <= digitink.y1; y++) {
            run left = run_from(shot, digitink.x0 - 1, y, -1, 0, panel);
            run right = run_from(shot, digitink.x1 + 1, y, 1, 0, panel);
            room[0] = std::min(room[0], left.length);
            room[1] = std::min(room[1], right.length);
            EXPECT_NE(left.next, frame) << "the panel runs into the frame at the left, row " << y;
            EXPECT_NE(right.next, frame) << "the panel runs into the frame at the right, row " << y;
        }
        for (int x = digitink.x0; x <= digitink.x1; x++) {
            run up = run_from(shot, x, digitink.y0 - 1, 0, -1, panel);
            run down = run_from(shot, x, digitink.y1 + 1, 0, 1, panel);
            room[2] = std::min(room[2], up.length);
            room[3] = std::min(room[3], down.length);
            EXPECT_NE(down.next, frame) << "the panel runs into the frame at the bottom, column " << x;
        }
        std::printf("score %07d: panel room around the digits' ink: left %d, right %d, top %d, bottom %d px\n", score,
                    room[0], room[1], room[2], room[3]);
        for (int side = 0; side < 4; side++) {
            EXPECT_GE(room[side], 1) << "side " << side;
            EXPECT_LT(room[side], reach) << "no panel edge on side " << side;
        }

        // The panel is centred on the digit cells and lies inside the picture.
        const box edges{digitink.x0 - room[0], digitink.y0 - room[2], digitink.x1 + room[1], digitink.y1 + room[3]};
        EXPECT_LE(std::abs((cells.x0 - edges.x0) - (edges.x1 - cells.x1)), panelspread)
            << "panel off the digits' centre";
        EXPECT_LT(edges.y1, picture.y1 - 1) << "the panel reaches the picture's edge";

        // The label: the bright letters just above the panel, over its width.
        const box above{edges.x0, edges.y0 - reach, edges.x1, edges.y0 - 2};
        box label{above.x1 + 1, above.y1 + 1, above.x0 - 1, above.y0 - 1};
        for (int y = above.y0; y <= above.y1; y++)
            for (int x = above.x0; x <= above.x1; x++)
                if (brightness(getpixel(shot, x, y)) > labelbright)
                    label = {std::min(label.x0, x), std::min(label.y0, y), std::max(label.x1, x),
                             std::max(label.y1, y)};
        ASSERT_LE(label.x0, label.x1) << "no label above the panel";
        EXPECT_LE(std::abs((label.x0 + label.x1) - (cells.x0 + cells.x1)), 2 * labelspread)
            << "label centred at " << (label.x0 + label.x1) / 2.0 << ", digits at " << (cells.x0 + cells.x1) / 2.0;
    }
}

}  // namespace
