// The effects over the music, measured on the mix that the game's own mixer
// and synthesiser make (rendered offline, see mixdown.h): the blip, the
// thud and the bang each raise the 50 ms level at their onset by at least
// 6 dB over every moment of every tune, and the loudest moment of a tune
// with the most effects the game can start at once does not clip.
#include "mixdown.h"

#include "kubiral.h"
#include "loader/loader.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int tunecount = 10;
constexpr long window = mixdownrate / 20;  // 50 ms, the window of the paced capture
constexpr double required_margin = 6.0;    // dB
constexpr int fullscale = 32767;
constexpr double tailseconds = 2.0;  // the last notes' release after a tune's length

using pcm = std::vector<int16_t>;  // interleaved left/right

MIDI *tune(int n)
{
    MIDI *const tunes[tunecount] = {turkish, quenst, tarvik, vardesk, molvra1, molvra2, music1, music2, music3, music4};
    return tunes[n];
}

struct effect {
    const char *name;
    sfxsample **sample;
};

const effect effects[] = {{"blip", &rot_blip}, {"thud", &drop1}, {"bang", &bang1}};
constexpr int effectcount = sizeof effects / sizeof effects[0];

// What one effect does over one tune, over all its onset moments.
struct margins {
    double worst = 1e9, median = 0;
};

struct tunemeasure {
    int seconds = 0;
    double loudest = 0;  // dBFS of the loudest 50 ms window
    double median = 0;   // dBFS, median 50 ms window
    int peak = 0;
    long clipped = 0;  // samples at full scale
    margins over[effectcount];
};

double db(double power) { return 10 * std::log10(power); }

double power(const int16_t *p, long frames)
{
    double sum = 0;
    for (long i = 0; i < 2 * frames; i++)
        sum += static_cast<double>(p[i]) * p[i];
    return sum / (2.0 * frames);
}

double dbfs(double pow) { return pow > 0 ? db(pow / (static_cast<double>(fullscale) * fullscale)) : -200; }

// The level (dBFS) of each 50 ms window in turn.
std::vector<double> window_levels(const pcm &s)
{
    std::vector<double> levels;
    for (long at = 0; at + window <= static_cast<long>(s.size() / 2); at += window)
        levels.push_back(dbfs(power(s.data() + 2 * at, window)));
    return levels;
}

int peak(const pcm &s)
{
    int top = 0;
    for (int16_t v : s)
        top = std::max(top, std::abs(static_cast<int>(v)));
    return top;
}

long clipped(const pcm &s)
{
    return std::count_if(s.begin(), s.end(), [](int16_t v) { return v >= fullscale || v < -fullscale; });
}

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

pcm render(long frames)
{
    pcm out;
    mixdown_render(out, frames);
    return out;
}

// The mix of the effects started together on a silent stream.
pcm effects_alone(const std::vector<sfxsample *> &samples, long frames)
{
    mixdown_settle(10 * mixdownrate);
    for (sfxsample *s : samples)
        sfx_play(s);
    return render(frames);
}

// The effect's first window added to the music's window at each moment the
// mixer can start it (the start of a fragment), against the music's window
// alone.
margins over_music(const pcm &music, const pcm &e)
{
    std::vector<double> found;
    for (long at = 0; at + window <= static_cast<long>(music.size() / 2); at += mixdown_fragment()) {
        const int16_t *m = music.data() + 2 * at;
        double alone = 0, mixed = 0;
        for (long i = 0; i < 2 * window; i++) {
            double both = static_cast<double>(m[i]) + e[static_cast<size_t>(i)];
            alone += static_cast<double>(m[i]) * m[i];
            mixed += both * both;
        }
        if (alone > 0)
            found.push_back(db(mixed / alone));
    }
    margins r;
    if (!found.empty()) {
        r.worst = *std::min_element(found.begin(), found.end());
        r.median = median(found);
    }
    return r;
}

class Mix : public ::testing::Test {
protected:
    static bool started;
    static std::string why;
    static pcm single[effectcount];
    static pcm together;  // the most the game starts at once
    static pcm fanfares;  // a level's end: three at once
    static tunemeasure tunes[tunecount];

    static void SetUpTestSuite()
    {
        started = mixdown_start(KUBIRAL_DATA_DIR, KUBIRAL_PATCHES, why);
        if (!started)
            return;
        constexpr long effectframes = mixdownrate * 3 / 2;
        for (int e = 0; e < effectcount; e++)
            single[e] = effects_alone({*effects[e].sample}, effectframes);
        // The last piece of a level: its thud, four rows' bangs and the three
        // fanfares; a turn just before it.
        together = effects_alone({drop1, bang1, bang1, bang1, bang1, tada, tada, tada, rot_blip}, effectframes);
        fanfares = effects_alone({tada, tada, tada}, effectframes);
        for (int n = 0; n < tunecount; n++)
            measure(n);
    }

    static void measure(int n)
    {
        tunemeasure &t = tunes[n];
        mixdown_settle(10 * mixdownrate);
        t.seconds = get_midi_length(tune(n));
        play_midi(tune(n), FALSE);
        pcm music = render(static_cast<long>((t.seconds + tailseconds) * mixdownrate));
        stop_midi();
        std::vector<double> levels = window_levels(music);
        t.loudest = *std::max_element(levels.begin(), levels.end());
        t.median = median(levels);
        t.peak = peak(music);
        t.clipped = clipped(music);
        for (int e = 0; e < effectcount; e++)
            t.over[e] = over_music(music, single[e]);
    }

    void SetUp() override { ASSERT_TRUE(started) << why; }
};

bool Mix::started = false;
std::string Mix::why;
pcm Mix::single[effectcount];
pcm Mix::together;
pcm Mix::fanfares;
tunemeasure Mix::tunes[tunecount];

TEST_F(Mix, EachEffectStandsOutOverEveryMomentOfEveryTune)
{
    std::printf("effect   level of its first 50 ms\n");
    for (int e = 0; e < effectcount; e++)
        std::printf("%-8s %6.1f dBFS\n", effects[e].name, dbfs(power(single[e].data(), window)));
    std::vector<double> fanfarelevels = window_levels(fanfares);
    std::printf("(three fanfares at a level's end: loudest 50 ms %.1f dBFS)\n",
                *std::max_element(fanfarelevels.begin(), fanfarelevels.end()));
    std::printf("\ntune  length  music 50 ms (dBFS)   effect over music: worst / median (dB)\n"
                "              median   loudest     blip          thud          bang\n");
    for (int n = 0; n < tunecount; n++) {
        const tunemeasure &t = tunes[n];
        std::printf("%4d  %4d s  %7.1f  %7.1f ", n, t.seconds, t.median, t.loudest);
        for (const margins &m : t.over)
            std::printf("   %5.1f / %5.1f", m.worst, m.median);
        std::printf("\n");
        for (int e = 0; e < effectcount; e++)
            EXPECT_GE(t.over[e].worst, required_margin) << effects[e].name << " over tune " << n;
    }
}

TEST_F(Mix, NothingClipsWithTheMostEffectsAtOnceOverTheLoudestMoment)
{
    int effectpeak = peak(together);
    std::printf("peak of the effects at once: %d of %d\n", effectpeak, fullscale);
    for (int n = 0; n < tunecount; n++) {
        const tunemeasure &t = tunes[n];
        std::printf("tune %d: peak %d, with the effects at most %d\n", n, t.peak, t.peak + effectpeak);
        EXPECT_EQ(t.clipped, 0) << "tune " << n << " clips by itself";
        EXPECT_LE(t.peak + effectpeak, fullscale) << "tune " << n << " with the effects at once";
    }
}

}  // namespace
