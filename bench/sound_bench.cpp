// The cost of one sfx_play call: it must return at once, whether the mixer
// has free voices, has to steal one, or there is no sound device at all.
// With `--latency` (run by bench/sound_latency.py under a paced capture) it
// instead plays a click every 300 ms and prints each play call's
// CLOCK_MONOTONIC time, so the script can find each click in the stream.
#include "loader/loader.h"
#include "wavfile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int clickms = 50;
constexpr int latencyclicks = 20;
constexpr int clickperiodms = 300;

// A 1 kHz click as a 16-bit mono WAV file.
std::vector<unsigned char> click_wav()
{
    const unsigned frames = mixrate * clickms / 1000;
    wavfile::wavspec click;
    click.rate = mixrate;
    click.pcm.clear();
    for (unsigned i = 0; i < frames; i++)
        wavfile::put16(click.pcm, static_cast<std::uint16_t>(
                                      static_cast<std::int16_t>(20000 * std::sin(2 * M_PI * 1000.0 * i / mixrate))));
    return wavfile::wav(click);
}

sfxsample *click = nullptr;

// Allegro and the sound system as the game starts them; the sound device is
// whatever ALSA's default is (the benchmark points it at its null device).
bool start_sound()
{
    static bool started = false, ok = false;
    if (started)
        return ok;
    started = true;
    // The library's sound modules and its timer come with its X system driver.
    if (!getenv("DISPLAY") || allegro_init() != 0)
        return false;
    install_timer();
    sfx_init(mixrate, mixchannels);
    ok = install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) == 0 && digi_card != DIGI_NONE;
    std::vector<unsigned char> wav = click_wav();
    click = sfx_load(wav.data(), static_cast<long>(wav.size()));
    sfx_set_defaults(click, 180, 200);
    return ok;
}

void BM_play_on_the_mixer(benchmark::State &state)
{
    if (!start_sound()) {
        state.SkipWithError("no X display or no digital sound driver");
        return;
    }
    for (auto _ : state)
        sfx_play(click);  // past 32 voices each call steals the oldest
}
BENCHMARK(BM_play_on_the_mixer);

void BM_play_the_empty_handle(benchmark::State &state)
{
    for (auto _ : state)
        sfx_play(nullptr);
}
BENCHMARK(BM_play_the_empty_handle);

double now_s()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

int latency_run()
{
    if (!start_sound()) {
        std::fprintf(stderr, "no X display or no digital sound driver\n");
        return 1;
    }
    rest(1000);  // the stream under way
    for (int i = 0; i < latencyclicks; i++) {
        double before = now_s();
        sfx_play(click);
        std::printf("%.6f\n", before);
        std::fflush(stdout);
        rest(clickperiodms);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--latency") == 0)
        return latency_run();
    // Unless told otherwise, the mixer writes into ALSA's null device.
    if (!getenv("ALSA_CONFIG_PATH")) {
        std::string conf = std::string(P_tmpdir) + "/kubiral-sound-bench.conf";
        if (FILE *f = std::fopen(conf.c_str(), "w")) {
            std::fputs("pcm.!default { type null }\n", f);
            std::fclose(f);
            std::string path = "/usr/share/alsa/alsa.conf:" + conf;
            setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
