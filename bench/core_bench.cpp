// The game ticks: one input tick with a move, one gravity tick, and a lock
// that clears four rows. The ticks must stay plain loops over the grid that
// allocate nothing; the "allocs" counter shows it.
#include "fakes.h"
#include "test_support.h"
#include "main/main.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

void *operator new(std::size_t size)
{
    allocations++;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

void fresh_game()
{
    start_allegro_for_tests();
    reset_game_state();
    prepare_matrix();
    count = 1000000;
    LEVELCOUNT = 1000000;
}

void report_allocations(benchmark::State &state, long before)
{
    state.counters["allocs"] = benchmark::Counter(double(allocations - before), benchmark::Counter::kAvgIterations);
}

void BM_InputTickWithMove(benchmark::State &state)
{
    fresh_game();
    current_piece = 0;
    key[KEY_LEFT] = 1;
    long before = allocations;
    for (auto _ : state) {
        xp = 5;
        ENABLE_KEY = 1;
        keyboard();
        benchmark::DoNotOptimize(matrix);
    }
    report_allocations(state, before);
    release_keys();
}
BENCHMARK(BM_InputTickWithMove);

void BM_GravityTick(benchmark::State &state)
{
    fresh_game();
    current_piece = 3;
    long before = allocations;
    for (auto _ : state) {
        yp = 5;
        piece_down();
        benchmark::DoNotOptimize(matrix);
    }
    report_allocations(state, before);
}
BENCHMARK(BM_GravityTick);

void BM_LockWithFourRowClear(benchmark::State &state)
{
    fresh_game();
    long before = allocations;
    for (auto _ : state) {
        state.PauseTiming();
        fake.sounds.clear();  // keeps its capacity: the seam allocates nothing either
        prepare_matrix();
        for (int row = 19; row <= 22; row++)
            set_wall_row(row, "9123456.1239");
        current_piece = 1;
        xp = 6;
        yp = 19;
        r = 2;
        stamp_piece(1, xp, yp, r);
        state.ResumeTiming();
        collision_detect(1);
        benchmark::DoNotOptimize(matrixwall);
    }
    report_allocations(state, before);
}
BENCHMARK(BM_LockWithFourRowClear);

}  // namespace
