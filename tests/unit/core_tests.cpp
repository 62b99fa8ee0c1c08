// The playfield, the pieces, the collision tests, locking, levels, the line
// scan and the game ticks.
#include "fakes.h"
#include "test_support.h"
#include "loader/loader.h"
#include "main/main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Stand-in sample handles: the sound seam records which one was played.
char bangtag, droptag, rottag, tadatag;

// Each test starts with the library up and every game global reset; the four sound globals point
// at four distinct tags, so an entry in fake.sounds can be matched to the sample that was played
// by its address alone.
class Core : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_allegro_for_tests();
        reset_game_state();
        bang1 = reinterpret_cast<sfxsample *>(&bangtag);
        drop1 = reinterpret_cast<sfxsample *>(&droptag);
        rot_blip = reinterpret_cast<sfxsample *>(&rottag);
        tada = reinterpret_cast<sfxsample *>(&tadatag);
    }
    // Keeps a key held in one test from carrying into the next.
    void TearDown() override { release_keys(); }
};

using cellset = std::set<std::pair<int, int>>;  // (column, row)

// Every nonzero cell of a layer, visited column by column; when code is given it ends holding the
// last nonzero code found, which is why callers use it only where all cells share one code.
cellset layer_cells(const signed char *layer, signed char *code = nullptr)
{
    cellset cells;
    for (int column = 0; column < matrixcols; column++)
        for (int row = 0; row < matrixrows; row++)
            if (signed char c = layer[cellindex(column, row)]) {
                cells.insert({column, row});
                if (code)
                    *code = c;
            }
    return cells;
}

// "XXX/.X." at origin (x, y): the cells marked X.
cellset picture_cells(const std::string &picture, int x, int y)
{
    cellset cells;
    int dx = 0, dy = 0;
    for (char c : picture) {
        // '/' starts the next row back at the first column: "XXX/.X." at (4, 5) gives (4,5),
        // (5,5), (6,5) and (5,6).
        if (c == '/') {
            dy++;
            dx = 0;
            continue;
        }
        if (c == 'X')
            cells.insert({x + dx, y + dy});
        dx++;
    }
    return cells;
}

void stamp(int kind, int x, int y, int o) { stamp_piece(kind, x, y, o); }

// Stamps the falling piece where it stands and composes the grid, as a tick does.
void place_piece(int kind, int x, int y, int o)
{
    // The globals are set too, so that collision tests and ticks treat this as the falling piece.
    current_piece = kind;
    xp = x;
    yp = y;
    r = o;
    stamp_piece(kind, x, y, o);
    // Composes the layers into matrix, which the collision tests and the renderer read.
    compile_matrix();
}

}  // namespace

// ---------------------------------------------------------------- stamps

TEST_F(Core, EveryStampWritesItsPictureAndCodeWhateverTheLayerHeld)
{
    struct entry {
        int kind, orientation;
        const char *picture;
        signed char code;
    };
    // clang-format off
    const entry pictures[] = {
        {0, 1, "XXX/.X.", 1},    {0, 2, ".X/XX/.X", 1},   {0, 3, ".X./XXX", 1},   {0, 4, "X./XX/X.", 1},
        {1, 1, "..../..../XXXX", 2}, {1, 2, ".X/.X/.X/.X", 2}, {1, 3, "..../..../XXXX", 2},
        {1, 4, ".X/.X/.X/.X", 2},
        {2, 1, "XX/XX", 3},      {2, 2, "XX/XX", 3},      {2, 3, "XX/XX", 3},     {2, 4, "XX/XX", 3},
        {3, 1, "XX./.XX", 5},    {3, 2, ".X/XX/X.", 5},   {3, 3, "XX./.XX", 5},   {3, 4, ".X/XX/X.", 5},
        {4, 1, ".XX/XX.", 4},    {4, 2, "X./XX/.X", 4},   {4, 3, ".XX/XX.", 4},   {4, 4, "X./XX/.X", 4},
        {5, 1, "XXX/X..", 6},    {5, 2, "XX/.X/.X", 6},   {5, 3, "..X/XXX", 6},   {5, 4, "X./X./XX", 6},
        {6, 1, "X../XXX", 7},    {6, 2, "XX/X./X.", 7},   {6, 3, "XXX/..X", 7},   {6, 4, ".X/.X/XX", 7},
    };
    // clang-format on
    for (const entry &e : pictures) {
        SCOPED_TRACE(testing::Message() << "kind " << e.kind << " orientation " << e.orientation);
        // Filling the layer with 8 first shows that a stamp clears everything else: only the
        // piece's four cells may remain.
        std::fill(std::begin(matrixbuf), std::end(matrixbuf), 8);
        stamp(e.kind, 4, 5, e.orientation);
        signed char code = 0;
        cellset cells = layer_cells(matrixbuf, &code);
        EXPECT_EQ(cells, picture_cells(e.picture, 4, 5));
        EXPECT_EQ(cells.size(), 4u);
        EXPECT_EQ(code, e.code);
    }
}

TEST_F(Core, NamedStampsMatchTheirKinds)
{
    using stampfn = void (*)(signed char, signed char, signed char);
    // The square has no orientation argument, so its slot is empty and draw_o is called instead.
    const stampfn named[] = {draw_t, draw_l, nullptr, draw_s, draw_z, draw_dl, draw_tl};
    for (int kind = 0; kind < piecekinds; kind++)
        for (int o = 1; o <= 4; o++) {
            // The generic stamp's cells are the reference that the named stamp must reproduce in
            // the same place.
            stamp(kind, 3, 2, o);
            cellset expected = layer_cells(matrixbuf);
            if (named[kind])
                named[kind](3, 2, o);
            else
                draw_o(3, 2);
            EXPECT_EQ(layer_cells(matrixbuf), expected) << "kind " << kind << " orientation " << o;
        }
}

TEST_F(Core, OrientationsOutsideOneToFourEmptyTheLayerAndWriteNothing)
{
    // The square, kind 2, is left out because it takes no orientation; the draw_o check after the
    // loop covers it.
    for (int kind : {0, 1, 3, 4, 5, 6})
        for (int o : {0, 5, -1, 127}) {
            // Filling with 1 is what makes the empty result show that the layer was cleared rather
            // than left alone.
            std::fill(std::begin(matrixbuf), std::end(matrixbuf), 1);
            stamp(kind, 4, 0, o);
            EXPECT_TRUE(layer_cells(matrixbuf).empty()) << "kind " << kind << " orientation " << o;
        }
    draw_o(4, 0);
    EXPECT_EQ(layer_cells(matrixbuf), picture_cells("XX/XX", 4, 0));
}

TEST_F(Core, KindsOutsideTheTableStampNothingAtAll)
{
    // This cell surviving shows that an unknown kind returns before the layer is even cleared,
    // unlike a bad orientation.
    matrixbuf[cellindex(2, 2)] = 5;
    for (int kind : {-1, 7, 100})
        stamp(kind, 4, 0, 1);
    EXPECT_EQ(layer_cells(matrixbuf), (cellset{{2, 2}}));
}

TEST_F(Core, CellsOutsideTheGridAreDroppedAndNoOtherLayerChanges)
{
    prepare_matrix();
    compile_matrix();
    // Snapshots of the other two layers show that drawing writes only to matrixbuf.
    std::vector<signed char> wall(std::begin(matrixwall), std::end(matrixwall));
    std::vector<signed char> composite(std::begin(matrix), std::end(matrix));

    // At (9, 0) the lying bar fills row 2, columns 9-12; column 12 is outside the 0-11 grid and is
    // dropped.
    draw_l(9, 0, 1);  // the lying bar reaches column 12
    EXPECT_EQ(layer_cells(matrixbuf), (cellset{{9, 2}, {10, 2}, {11, 2}}));
    // The standing bar fills column 11, rows 25-28; the grid has rows 0-27, so only three cells
    // remain.
    draw_l(10, 25, 2);  // the standing bar reaches rows 28 and 29
    EXPECT_EQ(layer_cells(matrixbuf), (cellset{{11, 25}, {11, 26}, {11, 27}}));
    // Orientation 3 is ".X./XXX": at (-1, -1) its cells are (0,-1), (-1,0), (0,0) and (1,0), and
    // only the last two lie on the grid.
    draw_t(-1, -1, 3);  // column and row -1
    EXPECT_EQ(layer_cells(matrixbuf), (cellset{{0, 0}, {1, 0}}));

    EXPECT_EQ(std::vector<signed char>(std::begin(matrixwall), std::end(matrixwall)), wall);
    EXPECT_EQ(std::vector<signed char>(std::begin(matrix), std::end(matrix)), composite);
}

TEST_F(Core, PreviewStampsFitTheCornerAndTakingItLeavesTheLayerEmpty)
{
    const char *previews[] = {"XXX/.X.", ".X/.X/.X/.X", "XX/XX", "XX./.XX", ".XX/XX.", "XXX/X..", "X../XXX"};
    for (int kind = 0; kind < piecekinds; kind++) {
        stamp_preview(kind);
        signed char corner[4][4];
        // The corner is indexed [column][row]; taking it also empties the stamp layer, which the
        // next check confirms.
        take_corner(corner);
        cellset cells;
        for (int column = 0; column < 4; column++)
            for (int row = 0; row < 4; row++)
                if (corner[column][row])
                    cells.insert({column, row});
        EXPECT_EQ(cells, picture_cells(previews[kind], 0, 0)) << "kind " << kind;
        EXPECT_TRUE(layer_cells(matrixbuf).empty());
    }
}

// ---------------------------------------------------------------- grid

TEST_F(Core, PrepareMatrixPutsUpWallsAndFloorOnly)
{
    // All three layers are first filled with nonzero values to show which of them prepare_matrix
    // rewrites.
    std::fill(std::begin(matrixbuf), std::end(matrixbuf), 3);
    std::fill(std::begin(matrixwall), std::end(matrixwall), 3);
    std::fill(std::begin(matrix), std::end(matrix), 6);
    prepare_matrix();

    int walls = 0;
    for (int column = 0; column < matrixcols; column++)
        for (int row = 0; row < matrixrows; row++) {
            // The walls are columns 0 and 11 in all 28 rows, and the floor is row 23 between them:
            // 28 + 28 + 10 = 66 cells.
            bool wall = column == 0 || column == 11 || row == 23;
            EXPECT_EQ(matrixwall[cellindex(column, row)], wall ? 9 : 0) << column << "," << row;
            walls += wall;
        }
    EXPECT_EQ(walls, 66);
    EXPECT_TRUE(layer_cells(matrixbuf).empty());
    EXPECT_TRUE(std::all_of(std::begin(matrix), std::end(matrix), [](signed char c) { return c == 6; }));
    // A cell index is column × 28 + row: (1, 22) is 1 × 28 + 22 = 50, so index 51 is (1, 23), a
    // floor cell.
    EXPECT_EQ(cellindex(1, 22), 50);
    EXPECT_EQ(matrixwall[51], 9);
}

TEST_F(Core, CompileMatrixSumsTheDrawnRowsOnly)
{
    prepare_matrix();
    draw_t(4, 0, 1);
    // Rows 24-27 lie below the composed rows: they are expected to keep the 0 that
    // reset_game_state left in matrix.
    matrixbuf[cellindex(5, 25)] = 2;  // below the drawn rows: never composed
    compile_matrix();
    for (int column = 0; column < matrixcols; column++)
        for (int row = 0; row < matrixrows; row++) {
            int i = cellindex(column, row);
            int expected = row < 24 ? matrixbuf[i] + matrixwall[i] : 0;
            EXPECT_EQ(matrix[i], expected) << column << "," << row;
        }
}

// ---------------------------------------------------------------- collisions

TEST_F(Core, CollisionTestsAtWallsFloorAndStack)
{
    struct entry {
        const char *what;
        int kind, x, y, o;
        int stackcolumn, stackrow;  // one locked cell, or -1
        bool down, right, left;
    };
    const entry cases[] = {
        {"free in the middle", 0, 4, 5, 1, -1, -1, false, false, false},
        {"against the left wall", 0, 1, 5, 1, -1, -1, false, false, true},
        {"against the right wall", 0, 8, 5, 1, -1, -1, false, true, false},
        {"lying bar on the floor", 1, 3, 20, 1, -1, -1, true, false, false},
        {"standing bar on the floor", 1, 4, 19, 2, -1, -1, true, false, false},
        {"one row above the floor", 1, 3, 19, 1, -1, -1, false, false, false},
        {"on a locked cell", 2, 4, 5, 0, 5, 7, true, false, false},
        {"locked cell diagonally below", 2, 4, 5, 0, 6, 7, false, false, false},
        {"locked cell to the right", 2, 4, 5, 0, 6, 6, false, true, false},
        {"locked cell to the left", 2, 4, 5, 0, 3, 5, false, false, true},
    };
    for (const entry &c : cases) {
        SCOPED_TRACE(c.what);
        reset_game_state();
        prepare_matrix();
        if (c.stackcolumn >= 0)
            matrixwall[cellindex(c.stackcolumn, c.stackrow)] = 4;
        // count is set so that a lock's decrement shows: 10 becomes 9.
        count = 10;
        place_piece(c.kind, c.x, c.y, c.o);
        std::vector<signed char> before(std::begin(matrixbuf), std::end(matrixbuf));

        EXPECT_EQ(collision_detect(rightward), c.right);
        EXPECT_EQ(collision_detect(leftward), c.left);
        // A direction that is none of the three reports no collision.
        EXPECT_FALSE(collision_detect(7));
        // The side tests must leave the stamp layer alone; the down test comes last because a down
        // collision locks the piece and changes the layers.
        EXPECT_EQ(std::vector<signed char>(std::begin(matrixbuf), std::end(matrixbuf)), before);
        EXPECT_EQ(collision_detect(downward), c.down);
        EXPECT_EQ(count, c.down ? 9 : 10);
    }
}

TEST_F(Core, RotateCollisionSeesOverlapsOnly)
{
    prepare_matrix();
    // Lying at (9, 0), the bar's row 2 covers column 11, a wall cell. Standing in column 10, rows
    // 0-3, it is free until a locked cell is put at (10, 3).
    draw_l(9, 0, 1);  // lying bar across the right wall
    EXPECT_TRUE(rotate_collision());
    draw_l(9, 0, 2);
    EXPECT_FALSE(rotate_collision());
    matrixwall[cellindex(10, 3)] = 5;
    EXPECT_TRUE(rotate_collision());
}

// ---------------------------------------------------------------- locking and levels

TEST_F(Core, ALockedPieceJoinsTheStackAndTheNextPieceComesIn)
{
    prepare_matrix();
    count = 5;
    next_piece = 6;
    // ".X./XXX" at (6, 21) fills (7,21), (6,22), (7,22) and (8,22), resting on the floor row.
    place_piece(0, 6, 21, 3);  // T pointing up, resting on the floor
    ASSERT_TRUE(collision_detect(downward));

    // The 66 wall and floor cells plus the four cells of the locked piece.
    EXPECT_EQ(layer_cells(matrixwall).size(), 66u + 4u);
    EXPECT_EQ(matrixwall[cellindex(7, 21)], 1);
    EXPECT_EQ(matrixwall[cellindex(6, 22)], 1);
    EXPECT_TRUE(layer_cells(matrixbuf).empty());
    EXPECT_EQ(current_piece, 6);
    EXPECT_GE(next_piece, 0);
    EXPECT_LT(next_piece, 7);
    // The next piece enters at the spawn column and the top row.
    EXPECT_EQ(xp, 4);
    EXPECT_EQ(yp, 0);
    EXPECT_EQ(r, 3);  // the new piece keeps the orientation
    EXPECT_EQ(count, 4);
    EXPECT_EQ(mulpnt, 50);
    // A lock that clears no row plays only the drop sound.
    EXPECT_EQ(fake.sounds, std::vector<sfxsample *>{drop1});
}

// Five levels of 20 pieces each: the hundredth lock ends the game as a win.
TEST_F(Core, AWholeGameAtTwentyPiecesALevel)
{
    prepare_matrix();
    LEVELCOUNT = 20;
    count = 20;
    for (int lock = 1; lock <= 100; lock++) {
        SCOPED_TRACE(testing::Message() << "lock " << lock);
        // Cleared on every lock, so that installs shows what this lock alone did.
        fake.installs.clear();
        piece_to_wall();
        // Locks 20, 40, 60 and 80 each end a level: lock 45, for example, gives level 2.
        int completed = lock / 20;
        EXPECT_EQ(level, completed);
        // Each of the first four level-ups reinstalls the gravity timer at the next period and
        // sets the banner to 300; the test puts the banner back to rest itself, so the next
        // level-up's 300 is seen afresh.
        if (lock % 20 == 0 && lock < 100) {
            ASSERT_EQ(fake.installs.size(), 1u);
            EXPECT_EQ(fake.installs[0].proc, &piece_down);
            EXPECT_EQ(fake.installs[0].period, gravityperiods[completed]);
            EXPECT_EQ(levelpos, 300);
            levelpos = levelposrest;
        } else {
            EXPECT_TRUE(fake.installs.empty());
        }
        if (lock < 100) {
            // count falls from 20 and refills at each level-up: after lock 25 it is 15.
            EXPECT_EQ(count, 20 - lock % 20);
        }
        EXPECT_EQ(gameover, lock == 100);
    }
    EXPECT_EQ((std::vector<int>(gravityperiods, gravityperiods + levels)), (std::vector<int>{300, 250, 230, 200, 180}));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(levelpos, levelposrest);  // the fifth level brings no banner
    EXPECT_EQ(gratz, 1);
    // Three fanfares for each of the five level ends, the last of which is the win.
    EXPECT_EQ(fake.played(tada), 15);
    // The win stops all three play timers.
    for (timerproc proc : {&render, &piece_down, &keyboard})
        EXPECT_NE(std::find(fake.removals.begin(), fake.removals.end(), proc), fake.removals.end());
    EXPECT_GE(fake.rested_ms, 3000u + 5100u) << "the last frame's 3 s and the picture's 5.1 s";
}

TEST_F(Core, ALevelUpThatClearsARowPlaysFanfaresThenBangThenDrop)
{
    prepare_matrix();
    LEVELCOUNT = 20;
    count = 1;
    // A row full except for column 7.
    set_wall_row(22, "9111111.1119");
    // Standing at (6, 19), the bar fills column 7, rows 19-22, which closes the gap.
    place_piece(1, 6, 19, 2);  // standing bar into the gap
    ASSERT_TRUE(collision_detect(downward));
    // The level-up fanfares come first, then the bang of the cleared row, then the drop of the
    // lock.
    EXPECT_EQ(fake.sounds, (std::vector<sfxsample *>{tada, tada, tada, bang1, drop1}));
    // One row is worth the starting 50 points.
    EXPECT_EQ(point, 50);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(count, 20);
}

TEST_F(Core, TheWinningLockScoresItsRowsAndNeverEndsAsAGameOver)
{
    prepare_matrix();
    LEVELCOUNT = 20;
    // Level 4, so that this lock ends the fifth and last level.
    level = 4;
    count = 1;
    set_wall_row(22, "9111111.1119");
    // A stack in row 2 would count as a top-out on any other lock.
    set_wall_row(2, "9.....1....9");  // a stack already in the top zone
    place_piece(1, 6, 19, 2);
    ASSERT_TRUE(collision_detect(downward));

    EXPECT_EQ(point, 50);
    EXPECT_EQ(fake.played(bang1), 1);  // the row, and no game-over bangs
    EXPECT_EQ(gratz, 1);
    EXPECT_EQ(gameover, 1);
    // keyboard_wait is removed by the game-over sequence, so it staying installed shows that the
    // sequence did not run.
    EXPECT_EQ(std::count(fake.removals.begin(), fake.removals.end(), &keyboard_wait), 0);
    EXPECT_EQ(nodown, 0);
}

// ---------------------------------------------------------------- line scan

TEST_F(Core, LineScan)
{
    struct entry {
        const char *what;
        std::vector<std::pair<int, std::string>> before;  // rows of the wall layer
        int points, bangs;
        bool topout;
        std::vector<std::pair<int, std::string>> after;
        int mulpntafter;
    };
    // An empty row: only the side walls in columns 0 and 11.
    const std::string empty = "9..........9";
    // clang-format off
    const entry cases[] = {
        {"no full row leaves the score alone",
         {{22, "9123456712.9"}, {21, "9.....1....9"}},
         0, 0, false, {{22, "9123456712.9"}, {21, "9.....1....9"}}, 50},
        {"rows 22 and 21 full, a cell in row 20",
         {{22, "9111111111" "19"}, {21, "9222222222" "29"}, {20, "9...3......9"}},
         150, 2, false, {{22, "9...3......9"}, {21, empty}, {20, empty}}, 150},
        {"rows 22 and 20 full, row 21 not",
         {{22, "9111111111" "19"}, {21, "95.5.5.5.5.9"}, {20, "9222222222" "29"}},
         150, 2, false, {{22, "95.5.5.5.5.9"}, {21, empty}, {20, empty}}, 150},
        {"four rows under one cell",
         {{22, "9111111111" "19"}, {21, "9111111111" "19"}, {20, "9111111111" "19"},
          {19, "9111111111" "19"}, {18, "9......6...9"}},
         500, 4, false, {{22, "9......6...9"}, {21, empty}, {18, empty}}, 250},
        {"a bar in rows 3-6 completes row 6 and leaves the top zone",
         {{6, "9111112111" "19"}, {5, "9.....2....9"}, {4, "9.....2....9"}, {3, "9.....2....9"}},
         50, 1, false, {{6, "9.....2....9"}, {5, "9.....2....9"}, {4, "9.....2....9"}, {3, empty}}, 100},
        {"a bar in rows 2-5 completes row 5 and still tops out",
         {{5, "9111112111" "19"}, {4, "9.....2....9"}, {3, "9.....2....9"}, {2, "9.....2....9"}},
         50, 1 + 5, true, {{5, "9.....2....9"}, {4, "9.....2....9"}, {3, "9.....2....9"}}, 100},
        {"rows 0 and 1 are not moved: row 1 ends up in row 2 and stays in row 1",
         {{4, "9111112111" "19"}, {3, "9.....2....9"}, {2, "9.....2....9"}, {1, "9.....2....9"}},
         50, 1 + 5, true, {{4, "9.....2....9"}, {3, "9.....2....9"}, {2, "9.....2....9"},
                           {1, "9.....2....9"}, {0, empty}}, 100},
        {"a full row in the top zone is a top-out, not points",
         {{3, "9111111111" "19"}},
         0, 5, true, {{3, "9111111111" "19"}}, 50},
    };
    // clang-format on
    for (const entry &c : cases) {
        SCOPED_TRACE(c.what);
        reset_game_state();
        prepare_matrix();
        for (const auto &[row, cells] : c.before)
            set_wall_row(row, cells);
        // Scans every row of the wall layer for full rows, as a lock does.
        check_full();

        // Each cleared row scores mulpnt and then raises it by 50: two rows give 50 + 100 = 150
        // and leave 150; four give 50 + 100 + 150 + 200 = 500 and leave 250.
        EXPECT_EQ(point, c.points);
        EXPECT_EQ(fake.played(bang1), c.bangs);
        // The cases place the top zone at row 3 and above: a stack left in row 3 tops out, while
        // one that reaches only row 4 does not.
        EXPECT_EQ(gameover, c.topout);
        EXPECT_EQ(nodown, c.topout ? 1 : 0);
        EXPECT_EQ(mulpnt, c.mulpntafter);
        for (const auto &[row, cells] : c.after)
            EXPECT_EQ(wall_row(row), cells) << "row " << row;
        // The side walls survive the downward shift in all 28 rows.
        for (int row = 0; row < 28; row++) {
            EXPECT_EQ(matrixwall[cellindex(0, row)], 9);
            EXPECT_EQ(matrixwall[cellindex(11, row)], 9);
        }
        if (c.points > 0) {  // the scan keeps the composite grid up to date
            for (int i = 0; i < matrixcells; i++) {
                // i % matrixrows is the cell's row, since an index is column × 28 + row.
                if (i % matrixrows < drawnrows) {
                    ASSERT_EQ(matrix[i], matrixwall[i]) << "cell " << i;
                }
            }
        }
    }
}

TEST_F(Core, ATopOutPlaysTheWholeGameOverSequence)
{
    prepare_matrix();
    set_wall_row(1, "9....3.....9");
    // Four running timers; the game over must stop every one of them.
    fake.installed = {{&render, 40}, {&keyboard, 10}, {&keyboard_wait, 10}, {&piece_down, 300}};
    check_full();

    EXPECT_TRUE(fake.installed.empty());
    ASSERT_GE(fake.removals.size(), 4u);
    // The three game timers are removed first, before anything else is stopped.
    EXPECT_EQ((std::vector<timerproc>(fake.removals.begin(), fake.removals.begin() + 3)),
              (std::vector<timerproc>{&keyboard, &keyboard_wait, &piece_down}));
    EXPECT_EQ(fake.played(bang1), 5);
    // 100 ms before the sequence, five bangs 100 ms apart, then a second of
    // silence before the curtain's first frame (whose rest, under 10 ms, is
    // the first shorter than the 10 ms slices of every other wait).
    std::vector<unsigned long> bangtimes;
    for (size_t i = 0; i < fake.sounds.size(); i++)
        if (fake.sounds[i] == bang1)
            bangtimes.push_back(fake.soundtimes[i]);
    EXPECT_EQ(bangtimes, (std::vector<unsigned long>{100, 200, 300, 400, 500}));
    auto curtain = std::find_if(fake.rests.begin(), fake.rests.end(), [](unsigned int ms) { return ms < 10; });
    ASSERT_NE(curtain, fake.rests.end());
    // 100 ms before the first bang, 100 ms after each of the five bangs, then 1000 ms: 100 + 500 +
    // 1000 = 1600.
    EXPECT_EQ(std::accumulate(fake.rests.begin(), curtain, 0ul), 1600ul);
    EXPECT_EQ(gameover, 1);
    // A top-out is never counted as a win.
    EXPECT_EQ(gratz, 0);
}

// ---------------------------------------------------------------- input and gravity ticks

TEST_F(Core, InputTickKeyRules)
{
    struct entry {
        const char *what;
        std::vector<int> keys;
        int kind, x, y, o;
        int xafter, yafter, oafter;
        int waitafter;  // key_wait starts at 1
        int rotsounds;
    };
    const entry cases[] = {
        {"no key", {}, 0, 5, 5, 1, 5, 5, 1, 1, 0},
        {"left", {KEY_LEFT}, 0, 5, 5, 1, 4, 5, 1, 8, 0},
        {"right", {KEY_RIGHT}, 0, 5, 5, 1, 6, 5, 1, 8, 0},
        {"left at the wall", {KEY_LEFT}, 0, 1, 5, 1, 1, 5, 1, 8, 0},
        {"left and right, both free", {KEY_LEFT, KEY_RIGHT}, 0, 5, 5, 1, 5, 5, 1, 8, 0},
        {"left and right, left blocked", {KEY_LEFT, KEY_RIGHT}, 0, 1, 5, 1, 2, 5, 1, 8, 0},
        {"left and down", {KEY_LEFT, KEY_DOWN}, 0, 5, 5, 1, 5, 6, 1, 5, 0},
        {"right and down", {KEY_RIGHT, KEY_DOWN}, 0, 5, 5, 1, 5, 6, 1, 5, 0},
        {"down", {KEY_DOWN}, 0, 5, 5, 1, 5, 6, 1, 5, 0},
        {"space", {KEY_SPACE}, 0, 5, 5, 1, 5, 5, 2, 15, 1},
        {"space from 4 gives 1", {KEY_SPACE}, 0, 5, 5, 4, 5, 5, 1, 15, 1},
        {"space and down", {KEY_SPACE, KEY_DOWN}, 0, 5, 5, 1, 5, 6, 2, 15, 1},
        {"space into the wall is refused quietly", {KEY_SPACE}, 1, 9, 5, 2, 9, 5, 2, 15, 0},
        {"space into the wall from 4 goes back to 4", {KEY_SPACE}, 1, 9, 5, 4, 9, 5, 4, 15, 0},
        {"the square turns every time", {KEY_SPACE}, 2, 9, 5, 3, 9, 5, 4, 15, 1},
    };
    for (const entry &c : cases) {
        SCOPED_TRACE(c.what);
        reset_game_state();
        prepare_matrix();
        count = 10;
        // With ENABLE_KEY set by the reset and key_wait at 1, the tick is free to act.
        key_wait = 1;
        place_piece(c.kind, c.x, c.y, c.o);
        for (int k : c.keys)
            key[k] = 1;
        // Left and right together cancel when both are free; down overrides sideways moves; a
        // rotation that would overlap is quietly undone, and 4 wraps to 1. Moves set the wait to
        // 8, down to 5 and space to 15.
        keyboard();

        EXPECT_EQ(xp, c.xafter);
        EXPECT_EQ(yp, c.yafter);
        EXPECT_EQ(r, c.oafter);
        EXPECT_EQ(key_wait, c.waitafter);
        EXPECT_EQ(fake.played(rot_blip), c.rotsounds);
        // Every tick that acts clears ENABLE_KEY, so the next action must wait until keyboard_wait
        // enables input again.
        EXPECT_EQ(ENABLE_KEY, 0);
        cellset expected = layer_cells(matrixbuf);
        stamp_piece(c.kind, c.xafter, c.yafter, c.oafter);  // the tick ends with the piece stamped
        EXPECT_EQ(layer_cells(matrixbuf), expected);
    }
}

TEST_F(Core, InputTickDoesNothingWhilePausedOrWaiting)
{
    prepare_matrix();
    place_piece(0, 5, 5, 1);
    key[KEY_LEFT] = key[KEY_DOWN] = key[KEY_SPACE] = 1;
    // While paused the tick returns early, before it touches ENABLE_KEY; afterwards a cleared
    // ENABLE_KEY blocks the held keys instead.
    paused = 1;
    keyboard();
    EXPECT_EQ(ENABLE_KEY, 1);
    paused = 0;
    ENABLE_KEY = 0;
    keyboard();
    EXPECT_EQ(xp, 5);
    EXPECT_EQ(yp, 5);
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(fake.sounds.empty());
}

TEST_F(Core, DownKeyAndGravityRestWhileRowsAreCleared)
{
    prepare_matrix();
    place_piece(0, 5, 5, 1);
    // nodown is raised while rows are being cleared; neither the down key nor gravity may move the
    // piece then.
    nodown = 1;
    key[KEY_DOWN] = 1;
    keyboard();
    release_keys();
    piece_down();
    EXPECT_EQ(yp, 5);
}

TEST_F(Core, ALockOnTheDownKeyBringsTheNextPieceInTheSameTick)
{
    prepare_matrix();
    count = 10;
    next_piece = 1;
    // The square covers rows 21 and 22, so the down key locks it at once.
    place_piece(2, 5, 21, 1);  // the square on the floor
    key[KEY_DOWN] = 1;
    keyboard();
    EXPECT_EQ(current_piece, 1);
    EXPECT_EQ(xp, 4);
    EXPECT_EQ(yp, 0);
    cellset expected = layer_cells(matrixbuf);
    stamp_piece(1, 4, 0, 1);
    EXPECT_EQ(layer_cells(matrixbuf), expected);
    // The locked square left its code, 3, in the wall layer.
    EXPECT_EQ(matrixwall[cellindex(5, 22)], 3);
}

TEST_F(Core, InputDelayGate)
{
    struct entry {
        int waitbefore, waitafter;
        unsigned char enable;
    };
    // keyboard_wait lowers the wait only while it is above 1, and it enables input only when the
    // wait was already 1 or less: 2 becomes 1 and input stays off until the next call.
    const entry cases[] = {{0, 0, 1}, {1, 1, 1}, {2, 1, 0}, {15, 14, 0}};
    for (const entry &c : cases) {
        key_wait = c.waitbefore;
        // 7 is neither 0 nor 1, so every case shows which of the two the gate wrote.
        ENABLE_KEY = 7;
        keyboard_wait();
        EXPECT_EQ(key_wait, c.waitafter) << c.waitbefore;
        EXPECT_EQ(ENABLE_KEY, c.enable) << c.waitbefore;
    }
}

// Holding a key: in every 10 ms period both ticks run once, in either order.
TEST_F(Core, HeldKeysRepeatAtTheirPace)
{
    struct entry {
        const char *what;
        int heldkey;
        int period;  // periods of 10 ms between actions
    };
    const entry cases[] = {{"left", KEY_LEFT, 8}, {"down", KEY_DOWN, 5}, {"space", KEY_SPACE, 15}};
    for (const entry &c : cases)
        for (bool waitfirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (waitfirst ? ", delay tick first" : ", input tick first"));
            reset_game_state();
            prepare_matrix();
            count = 100;
            // count is 100, so no level-up happens during 40 periods; the square can take eight
            // steps down from row 0 or five steps left from column 9 without hitting anything.
            place_piece(2, 9, 0, 1);
            key[c.heldkey] = 1;
            std::vector<int> actions;
            for (int period = 0; period < 40; period++) {
                std::tuple<int, int, int> before{xp, yp, r};
                if (waitfirst)
                    keyboard_wait();
                keyboard();
                if (!waitfirst)
                    keyboard_wait();
                // An action is any change of position or orientation during the period.
                if (before != std::tuple<int, int, int>{xp, yp, r})
                    actions.push_back(period);
            }
            ASSERT_GE(actions.size(), 3u);
            for (size_t i = 1; i < actions.size(); i++)
                EXPECT_EQ(actions[i] - actions[i - 1], c.period);
        }
}

TEST_F(Core, GravityTick)
{
    struct entry {
        const char *what;
        unsigned char paused;
        bool downheld;
        int yafter;
    };
    // With the down key held, gravity skips its step, because the input tick moves the piece
    // instead.
    const entry cases[] = {{"falls one row", 0, false, 6}, {"paused", 1, false, 5}, {"down key held", 0, true, 5}};
    for (const entry &c : cases) {
        SCOPED_TRACE(c.what);
        reset_game_state();
        prepare_matrix();
        place_piece(4, 5, 5, 1);
        paused = c.paused;
        key[KEY_DOWN] = c.downheld;
        piece_down();
        EXPECT_EQ(yp, c.yafter);
        EXPECT_EQ(layer_cells(matrixbuf), picture_cells(".XX/XX.", 5, c.yafter));
        // matrix is recomposed too: ".XX/XX." at (5, y) has its upper-left cell at (6, y), with
        // code 4.
        EXPECT_EQ(matrix[cellindex(6, c.yafter)], 4);
    }
}

// ---------------------------------------------------------------- random dealing

namespace {

// A piece resting on the floor of an empty well, locked by the down test.
void lock_a_piece()
{
    prepare_matrix();
    place_piece(0, 6, 21, 3);
    collision_detect(downward);
}

}  // namespace

// Within one second of the clock the dealing goes on from piece to piece
// instead of starting again: a stack locked in a hurry gets mixed kinds.
TEST_F(Core, PiecesLockedWithinOneSecondAreNotAllDealtTheSameKind)
{
    // The clock stays fixed, so all ten locks fall within one second.
    fake.clock = 1700000000;
    count = 100;  // no level-up on the way
    std::set<int> dealt;
    for (int i = 0; i < 10; i++) {
        lock_a_piece();
        dealt.insert(next_piece);
    }
    EXPECT_GT(dealt.size(), 1u);
    // At most one seed may be taken within that second.
    EXPECT_LE(fake.seeds.size(), 1u) << "reseeded again within the second";
}

// Each place that seeded from the clock still does so once the clock's
// second has moved on, and only then.
TEST_F(Core, EveryReseedPointReseedsWhenTheSecondChanges)
{
    struct reseedpoint {
        const char *what;
        void (*run)();
    };
    const reseedpoint points[] = {
        {"a new piece", lock_a_piece},
        {"the game over", game_over},
        {"the title backdrop", initialize_pieces},
        {"reseed itself", reseed},
    };
    // Each point gets its own second, 10 apart, so that no seed from an earlier point counts.
    long long second = 1800000000;
    for (const reseedpoint &p : points) {
        SCOPED_TRACE(p.what);
        count = 100;
        second += 10;
        fake.clock = second;
        fake.seeds.clear();
        p.run();
        p.run();
        // Two runs in the same second seed once; a run in the next second seeds again.
        EXPECT_EQ(fake.seeds, (std::vector<unsigned>{static_cast<unsigned>(second)}));
        fake.clock = second + 1;
        p.run();
        EXPECT_EQ(fake.seeds,
                  (std::vector<unsigned>{static_cast<unsigned>(second), static_cast<unsigned>(second + 1)}));
    }
}

namespace {

// ---- the play loop's look, every 100 ms

// Presses come from the keyboard buffer: each counts once, however short,
// in the order they came; the focus going pauses as P does, but only while
// pieces fall; the quit key ends the game at once.
TEST_F(Core, PlayLoopActsOnEachPressTheFocusAndTheEnd)
{
    const int music = chosen.music;
    chosen.music = 0;  // no tune to end or change
    struct {
        const char *what;
        std::vector<int> presses;
        bool focuslost;
        bool linescan;
        unsigned char wantpaused;
        playstate want;
    } cases[] = {
        {"nothing", {}, false, false, 0, playstate::going},
        {"a P", {KEY_P}, false, false, 1, playstate::going},
        {"two Ps between two looks", {KEY_P, KEY_P}, false, false, 0, playstate::going},
        {"keys that are not the loop's", {KEY_A, KEY_ENTER, KEY_SPACE}, false, false, 0, playstate::going},
        {"the focus lost", {}, true, false, 1, playstate::going},
        {"the focus lost and a P", {KEY_P}, true, false, 1, playstate::going},
        {"the focus lost in a line scan", {}, true, true, 0, playstate::going},
        {"ESC", {KEY_ESC}, false, false, 0, playstate::quit},
        {"P then ESC", {KEY_P, KEY_ESC, KEY_P}, false, false, 1, playstate::quit},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        reset_game_state();
        // The timers are installed before the presses, because installing them empties the
        // keyboard buffer, as the next test shows.
        install_play_timers();
        for (int k : c.presses)
            press_key(k);
        if (c.focuslost)
            note_focus_lost();
        nodown = c.linescan;
        EXPECT_EQ(play_step(), c.want);
        EXPECT_EQ(paused, c.wantpaused);
        EXPECT_EQ(quitting, c.want == playstate::quit);
        EXPECT_FALSE(keypressed()) << "a press was left for a later look";
        if (c.linescan) {  // the pause waits for the pieces to fall again
            nodown = 0;
            EXPECT_EQ(play_step(), playstate::going);
            EXPECT_EQ(paused, 1);
        }
    }
    reset_game_state();
    // Once the game-over flag is set, the loop reports that the game is over.
    gameover = 1;
    EXPECT_EQ(play_step(), playstate::over);
    chosen.music = music;
}

// Presses made before the game began (in the menu, in the curtain) are
// not the game's.
TEST_F(Core, PlayLoopDropsWhatWasPressedBeforeTheGame)
{
    press_key(KEY_P);
    press_key(KEY_ESC);
    // Installing the play timers drops the two presses made before it.
    install_play_timers();
    EXPECT_EQ(play_step(), playstate::going);
    EXPECT_EQ(paused, 0);
}

}  // namespace
