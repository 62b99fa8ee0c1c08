// The floor of any full-screen frame: three plain blits of a 1024 x 768
// bitmap at the same depth (the background copy, the copy to the screen,
// the clear). A frame is measured against it in the same run, in this
// thread's CPU time, so that other work on the machine lands on neither side.
#ifndef FLOOR_H
#define FLOOR_H

#include "test_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace floorbench {

constexpr int floorblits = 3;
constexpr int batches = 9;

inline double thread_ns()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

inline void three_blits(BITMAP *from, BITMAP *to)
{
    for (int i = 0; i < floorblits; i++)
        blit(from, to, 0, 0, 0, 0, screenw, screenh);
}

// Batches of frames and of floors taken in turn, the best batch of each, so
// both sides meet the same conditions. Sets the counters frame_us, floor_us
// and floor_ratio, per frame.
template <typename Frame> void versus_floor(benchmark::State &state, Frame frame, int callsperbatch, int framesperbatch)
{
    BITMAP *from = create_bitmap(screenw, screenh);
    BITMAP *to = create_bitmap(screenw, screenh);
    clear_to_color(from, makecol(10, 20, 30));
    double best = 1e300, floor = 1e300;
    for (int b = 0; b < batches; b++) {
        double start = thread_ns();
        for (int i = 0; i < callsperbatch; i++)
            frame();
        double middle = thread_ns();
        for (int i = 0; i < framesperbatch; i++)
            three_blits(from, to);
        double end = thread_ns();
        best = std::min(best, (middle - start) / framesperbatch);
        floor = std::min(floor, (end - middle) / framesperbatch);
    }
    destroy_bitmap(from);
    destroy_bitmap(to);
    state.counters["frame_us"] = best / 1000.0;
    state.counters["floor_us"] = floor / 1000.0;
    state.counters["floor_ratio"] = best / floor;
}

inline void BM_ThreeFullScreenBlits(benchmark::State &state)
{
    start_allegro_for_tests();
    BITMAP *from = create_bitmap(screenw, screenh);
    clear_to_color(from, makecol(10, 20, 30));
    for (auto _ : state)
        three_blits(from, buffer);
    destroy_bitmap(from);
}

}  // namespace floorbench

BENCHMARK(floorbench::BM_ThreeFullScreenBlits)->Unit(benchmark::kMicrosecond);

#endif
