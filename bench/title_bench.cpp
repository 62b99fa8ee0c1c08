// One title frame at full size -- the backdrop under way, the three title
// images, the score board and the waving banner -- against the floor of any
// full-screen frame (floor.h): "floor_ratio" is the frame's time over it.
#include "floor.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int warmupframes = 600;  // past the full-size frame, with the backdrop spread out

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

void BM_TitleFrame(benchmark::State &state)
{
    title_at_full_size();
    for (auto _ : state)
        first_screen();
    floorbench::versus_floor(
        state, [] { first_screen(); }, 20, 20);
}
BENCHMARK(BM_TitleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
