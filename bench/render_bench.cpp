// One play frame and one curtain frame, each against the floor of any
// full-screen frame (floor.h): "floor_ratio" is the frame's time over it.
#include "fakes.h"
#include "floor.h"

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

void BM_PlayFrame(benchmark::State &state)
{
    game_in_progress();
    for (auto _ : state) {
        levelpos = 200;  // keep the banner on screen
        render();
    }
    versus_floor(state, [] {
        levelpos = 200;
        render();
    }, 20, 20);
}
BENCHMARK(BM_PlayFrame)->Unit(benchmark::kMicrosecond);

// A whole curtain is 53 frames with a 3 ms rest each (not waited for here);
// the figures are per frame.
void BM_CurtainFrame(benchmark::State &state)
{
    game_in_progress();
    render();  // a play frame on the screen for the curtain to sweep over
    for (auto _ : state)
        clear_effect(0);
    state.SetItemsProcessed(state.iterations() * curtainframes);
    versus_floor(state, [] { clear_effect(0); }, 2, 2 * curtainframes);
    fake.clear();
}
BENCHMARK(BM_CurtainFrame)->Unit(benchmark::kMillisecond);

}  // namespace
