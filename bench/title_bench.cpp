// One title frame at full size -- the backdrop under way, the three title
// images, the score board and the waving banner -- against the floor of any
// full-screen frame: three plain blits of a 1024 x 768 bitmap at the same
// depth. The "floor_ratio" counter is the title frame's time over that floor,
// both measured in the same run.
#include "test_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using benchclock = std::chrono::steady_clock;

constexpr int warmupframes = 600;  // past the full-size frame, with the backdrop spread out
constexpr int floorblits = 3;

void three_blits(BITMAP *from, BITMAP *to)
{
    for (int i = 0; i < floorblits; i++)
        blit(from, to, 0, 0, 0, 0, screenw, screenh);
}

// Nanoseconds per floor, the best of several batches.
double floor_ns(BITMAP *from, BITMAP *to)
{
    constexpr int batches = 7, perbatch = 50;
    double best = 1e300;
    for (int b = 0; b < batches; b++) {
        auto start = benchclock::now();
        for (int i = 0; i < perbatch; i++)
            three_blits(from, to);
        std::chrono::duration<double, std::nano> took = benchclock::now() - start;
        best = std::min(best, took.count() / perbatch);
    }
    return best;
}

BITMAP *picture(int w, int h, int colour)
{
    BITMAP *b = create_bitmap(w, h);
    clear_to_color(b, colour);
    return b;
}

// Title images at the sizes the real ones have, and a title visit run up to
// full size in a working folder of its own (the frame writes the score file).
void title_at_full_size()
{
    start_allegro_for_tests();
    reset_game_state();
    header = picture(400, 200, makecol(200, 60, 60));
    vers = picture(200, 50, makecol(60, 200, 60));
    programmer = picture(240, 60, makecol(60, 60, 200));
    penter = picture(250, 50, makecol(220, 220, 40));
    char folder[] = "/tmp/kubiral-bench-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0) {
        perror("title bench: working folder");
        exit(EXIT_FAILURE);
    }
    initialize_pieces();
    wtf = 0;
    q = 0;
    z = 0;
    y = 0;
    for (int i = 0; i < warmupframes; i++)
        first_screen();
    unlink("user.dat");
    rmdir(folder);
}

void BM_ThreeFullScreenBlits(benchmark::State &state)
{
    start_allegro_for_tests();
    BITMAP *from = picture(screenw, screenh, makecol(10, 20, 30));
    for (auto _ : state)
        three_blits(from, buffer);
    destroy_bitmap(from);
}
BENCHMARK(BM_ThreeFullScreenBlits)->Unit(benchmark::kMicrosecond);

void BM_TitleFrame(benchmark::State &state)
{
    title_at_full_size();
    auto start = benchclock::now();
    for (auto _ : state)
        first_screen();
    std::chrono::duration<double, std::nano> took = benchclock::now() - start;

    BITMAP *from = picture(screenw, screenh, makecol(10, 20, 30));
    double floor = floor_ns(from, buffer);
    destroy_bitmap(from);
    clear_bitmap(buffer);
    state.counters["floor_ratio"] = took.count() / state.iterations() / floor;
    state.counters["floor_us"] = floor / 1000.0;
}
BENCHMARK(BM_TitleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
