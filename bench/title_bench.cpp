// One title frame at full size -- the backdrop under way, the three title
// images, the score board and the waving banner -- against the floor of any
// full-screen frame: three plain blits of a 1024 x 768 bitmap at the same
// depth. The "floor_ratio" counter is the title frame's time over that floor,
// both measured in the same run, in this thread's CPU time.
#include "test_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

constexpr int warmupframes = 600;  // past the full-size frame, with the backdrop spread out
constexpr int floorblits = 3;

// This thread's CPU time: the machine may be busy with other work, which
// would otherwise land on whichever side happened to run at the time.
double thread_ns()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

void three_blits(BITMAP *from, BITMAP *to)
{
    for (int i = 0; i < floorblits; i++)
        blit(from, to, 0, 0, 0, 0, screenw, screenh);
}

BITMAP *picture(int w, int h, int colour)
{
    BITMAP *b = create_bitmap(w, h);
    clear_to_color(b, colour);
    return b;
}

// Title images at the sizes the real ones have, and a title visit run up to
// full size in a working folder of its own (the frame writes the score file).
// Once per process: the frame goes on from there like a title left standing.
void title_at_full_size()
{
    static bool done = false;
    if (done)
        return;
    done = true;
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

// The ratio comes from batches of title frames and floors taken in turn,
// the best batch of each, so both sides meet the same conditions.
void BM_TitleFrame(benchmark::State &state)
{
    title_at_full_size();
    for (auto _ : state)
        first_screen();

    constexpr int batches = 9, perbatch = 20;
    BITMAP *from = picture(screenw, screenh, makecol(10, 20, 30));
    BITMAP *to = create_bitmap(screenw, screenh);
    double title = 1e300, floor = 1e300;
    for (int b = 0; b < batches; b++) {
        double start = thread_ns();
        for (int i = 0; i < perbatch; i++)
            first_screen();
        double middle = thread_ns();
        for (int i = 0; i < perbatch; i++)
            three_blits(from, to);
        double end = thread_ns();
        title = std::min(title, (middle - start) / perbatch);
        floor = std::min(floor, (end - middle) / perbatch);
    }
    destroy_bitmap(from);
    destroy_bitmap(to);
    state.counters["title_us"] = title / 1000.0;
    state.counters["floor_us"] = floor / 1000.0;
    state.counters["floor_ratio"] = title / floor;
}
BENCHMARK(BM_TitleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
