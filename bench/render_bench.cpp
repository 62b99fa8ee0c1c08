// Play frames and curtain frames, each against the floor of any full-screen
// frame (floor.h): "floor_ratio" is the frame's time over it.
#include "fakes.h"
#include "floor.h"
#include "render/render.h"

namespace {

using floorbench::versus_floor;

constexpr int curtainframes = 53;  // frames of one whole curtain

// A busy moment of a game: the stack half way up the well, a piece falling,
// the level-up banner on its way, a long score and three levels done.
void game_in_progress()
{
    start_allegro_for_tests();
    reset_game_state();
    prepare_matrix();
    for (int row = 12; row < floorrow; row++)
        for (int column = 1; column <= 10; column++)
            if ((row * 7 + column * 3) % 5 != 0)
                matrixwall[cellindex(column, row)] = 1 + (row + column) % piecekinds;
    stamp_piece(0, spawncolumn, 3, 1);
    compile_matrix();
    next_piece = 1;
    draw_next();
    point = 1234567;
    count = 87;
    level = 3;
    levelpos = 200;
}

// A busy frame: the piece one column over, the level-up banner two pixels
// higher, the score up. Only these parts are redrawn and sent.
void busy_frame()
{
    static int step = 0;
    step++;
    xp = step % 2 ? 5 : 4;
    stamp_piece(0, xp, 3, 1);
    compile_matrix();
    if (levelpos <= 100)
        levelpos = 200;
    point = point + 50;
    render();
}

void BM_PlayFrame(benchmark::State &state)
{
    game_in_progress();
    for (auto _ : state)
        busy_frame();
    versus_floor(state, busy_frame, 20, 20);
}
BENCHMARK(BM_PlayFrame)->Unit(benchmark::kMicrosecond);

// Paused with nothing moving: the frame is like the last and nothing is done.
void BM_PausedFrame(benchmark::State &state)
{
    game_in_progress();
    levelpos = levelposrest;
    paused = 1;
    render();
    for (auto _ : state)
        render();
    versus_floor(
        state, [] { render(); }, 20, 20);
    paused = 0;
}
BENCHMARK(BM_PausedFrame)->Unit(benchmark::kMicrosecond);

// The first frame of a game, made and sent whole.
void BM_WholePlayFrame(benchmark::State &state)
{
    game_in_progress();
    auto whole = [] {
        forget_shown_frames();
        levelpos = 200;
        render();
    };
    for (auto _ : state)
        whole();
    versus_floor(state, whole, 20, 20);
}
BENCHMARK(BM_WholePlayFrame)->Unit(benchmark::kMicrosecond);

// A whole curtain is 53 frames with a 3 ms rest each (not waited for here);
// the figures are per frame.
void BM_CurtainFrame(benchmark::State &state)
{
    game_in_progress();
    render();  // a play frame on the screen for the curtain to sweep over
    for (auto _ : state)
        clear_effect(0);
    state.SetItemsProcessed(state.iterations() * curtainframes);
    versus_floor(
        state, [] { clear_effect(0); }, 2, 2 * curtainframes);
    fake.clear();
}
BENCHMARK(BM_CurtainFrame)->Unit(benchmark::kMillisecond);

}  // namespace
