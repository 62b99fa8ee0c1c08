// The effects over the music, measured on the mix that the game's own mixer
// and synthesiser make (rendered offline, see mixdown.h): the blip, the
// thud and the bang each raise the 50 ms level at their onset by at least
// 6 dB over every moment of every tune, and the loudest moment of a tune
// with the most effects the game can start at once does not clip. And the
// music itself: the title tune and two game tunes, which between them play
// every instrument, keep the loudness and the spectrum they had with
// freepats' instruments whole; and so does each instrument alone, playing
// the notes the tunes give it (in a tune the drums cover its highs).
#include "mixdown.h"

#include "kubiral.h"
#include "loader/loader.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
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

// ---- the music's sound

constexpr int spectrumsize = 8192;   // frames in an analysis window, which move on by half
constexpr int bandcount = 23;        // third octaves, from 50 Hz to 8 kHz
constexpr double lowestband = 50;    // Hz, the centre of the first
constexpr double loudnessslack = 1;  // dB
constexpr double bandslack = 3;      // dB

struct sound {
    double loudness = 0;           // dB, K-weighted as broadcast loudness is, without its gates
    double bands[bandcount] = {};  // dB below full scale
};

struct heard {
    int tune;
    sound then;
};

// clang-format off
// Each tune as it sounded with freepats' instruments whole (7 MB: every
// layer, every sample at its own rate), before the patch set was cut to
// what the tunes reach: written down once. A change to the patch set, the
// instruments or the mixer that moves a band by more than bandslack or the
// loudness by more than loudnessslack shows here.
const heard reference[] = {
    {8, {-30.8, {-52.3, -47.3, -48.4, -47.6, -48.8, -49.7, -46.6, -47.5, -44.3, -41.0, -40.5, -39.2,
                 -37.3, -39.4, -42.6, -50.2, -51.2, -51.7, -52.4, -53.5, -51.4, -53.6, -54.5}}},
    {2, {-32.7, {-49.3, -47.9, -50.3, -48.2, -49.8, -52.7, -48.8, -46.2, -44.3, -42.9, -42.7, -45.4,
                 -44.6, -41.4, -43.8, -45.3, -45.7, -49.4, -52.4, -53.8, -54.2, -56.2, -57.9}}},
    {5, {-30.8, {-60.2, -53.3, -51.6, -45.7, -49.9, -49.2, -44.4, -45.1, -43.2, -40.0, -41.3, -39.4,
                 -37.8, -41.5, -44.6, -43.3, -46.2, -49.4, -50.2, -54.4, -56.6, -58.4, -58.5}}},
};

struct alone {
    int program;
    sound then;
};

// The same for each instrument alone, every note the tunes play on it
// struck in turn, from the lowest: the bands within instrumentrange of its
// strongest are held.
constexpr double instrumentrange = 30;  // dB
const alone instruments[] = {
    {0, {-35.0, {-88.7, -79.9, -73.0, -67.5, -56.7, -51.7, -50.1, -45.7, -44.1, -41.5, -42.2, -41.6,
                 -45.8, -48.0, -47.7, -52.3, -55.5, -58.5, -62.5, -68.4, -72.2, -78.3, -89.0}}},
    {6, {-36.9, {-71.5, -71.1, -71.6, -69.4, -52.5, -50.0, -48.8, -48.5, -50.3, -48.9, -52.1, -50.8,
                 -47.4, -50.0, -52.5, -50.7, -52.2, -53.8, -52.5, -53.6, -54.2, -52.6, -52.7}}},
    {9, {-37.6, {-101.7, -99.6, -95.7, -89.9, -86.4, -82.9, -81.3, -81.3, -84.3, -84.9, -57.2, -52.5,
                 -52.9, -51.9, -49.8, -55.8, -57.7, -54.0, -51.6, -50.9, -47.6, -48.6, -52.3}}},
    {33, {-37.5, {-53.1, -47.0, -46.5, -45.6, -45.7, -45.6, -45.5, -45.4, -46.1, -48.2, -51.4, -54.2,
                  -57.8, -61.3, -64.3, -64.8, -69.0, -68.9, -70.8, -70.7, -75.9, -73.2, -79.0}}},
    {45, {-40.9, {-87.8, -87.5, -83.3, -74.4, -75.7, -70.8, -65.5, -49.1, -46.0, -46.9, -47.7, -51.0,
                  -53.7, -58.0, -58.2, -61.0, -63.4, -63.6, -65.6, -68.4, -72.7, -79.6, -85.9}}},
    {48, {-35.3, {-100.8, -95.9, -90.5, -83.2, -78.0, -66.9, -60.0, -55.6, -52.0, -51.0, -47.0, -46.6,
                  -46.2, -45.5, -46.5, -46.5, -46.5, -47.5, -49.0, -51.7, -53.6, -55.9, -59.9}}},
    {60, {-36.3, {-89.9, -87.7, -86.9, -85.9, -77.8, -56.8, -55.2, -55.3, -48.9, -43.6, -40.5, -42.3,
                  -44.9, -50.0, -51.9, -55.2, -60.2, -65.9, -72.7, -76.8, -83.7, -88.2, -91.7}}},
    {71, {-32.3, {-83.9, -81.0, -80.2, -78.7, -59.5, -47.6, -43.8, -44.5, -43.2, -43.3, -44.9, -44.2,
                  -42.7, -42.3, -42.6, -43.0, -44.3, -46.9, -54.1, -61.1, -61.1, -63.7, -72.2}}},
    {73, {-31.6, {-84.5, -84.4, -85.2, -84.2, -83.0, -82.1, -81.1, -58.4, -53.2, -49.4, -43.1, -40.5,
                  -40.2, -40.6, -42.1, -40.7, -42.5, -45.6, -48.2, -59.4, -60.2, -67.5, -72.6}}},
};
// clang-format on

double band_centre(int band) { return lowestband * std::pow(2.0, band / 3.0); }

void fft(std::vector<std::complex<double>> &a)
{
    size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        std::complex<double> step = std::polar(1.0, -2 * M_PI / static_cast<double>(length));
        for (size_t i = 0; i < n; i += length) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < length / 2; k++) {
                std::complex<double> u = a[i + k], v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
}

// The power gain at f of the K-weighting (ITU-R BS.1770: a high shelf and
// a high-pass, given as two filters at 48 kHz).
double kweight(double f)
{
    const double shelf[2][3] = {{1.53512485958697, -2.69169618940638, 1.19839281085285},
                                {1, -1.69065929318241, 0.73248077421585}};
    const double highpass[2][3] = {{1, -2, 1}, {1, -1.99004745483398, 0.99007225036621}};
    std::complex<double> z = std::polar(1.0, -2 * M_PI * f / 48000);
    auto response = [z](const double(&c)[2][3]) {
        return (c[0][0] + c[0][1] * z + c[0][2] * z * z) / (c[1][0] + c[1][1] * z + c[1][2] * z * z);
    };
    return std::norm(response(shelf) * response(highpass));
}

// Both channels' power spectra, averaged over Hann windows, summed into
// the bands and, weighted, into the loudness.
sound listen(const pcm &music)
{
    std::vector<double> power(spectrumsize / 2 + 1);
    std::vector<double> hann(spectrumsize);
    double hannpower = 0;
    for (size_t i = 0; i < hann.size(); i++) {
        hann[i] = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / spectrumsize);
        hannpower += hann[i] * hann[i];
    }
    long frames = static_cast<long>(music.size() / 2), windows = 0;
    std::vector<std::complex<double>> a(spectrumsize);
    for (long at = 0; at + spectrumsize <= frames; at += spectrumsize / 2, windows++) {
        for (int channel = 0; channel < 2; channel++) {
            for (int i = 0; i < spectrumsize; i++)
                a[static_cast<size_t>(i)] =
                    music[static_cast<size_t>(2 * (at + i) + channel)] / 32768.0 * hann[static_cast<size_t>(i)];
            fft(a);
            for (size_t k = 1; k < power.size(); k++)
                power[k] += 2 * std::norm(a[k]) / (spectrumsize * hannpower);
        }
    }
    sound s;
    double weighted = 0;
    std::vector<double> inband(bandcount);
    for (size_t k = 1; k < power.size(); k++) {
        double f = static_cast<double>(k) * mixdownrate / spectrumsize, p = power[k] / static_cast<double>(windows);
        weighted += p * kweight(f);
        for (int b = 0; b < bandcount; b++)
            if (f >= band_centre(b) / std::pow(2.0, 1 / 6.0) && f < band_centre(b) * std::pow(2.0, 1 / 6.0))
                inband[static_cast<size_t>(b)] += p;
    }
    s.loudness = -0.691 + 10 * std::log10(weighted);
    for (int b = 0; b < bandcount; b++)
        s.bands[b] = 10 * std::log10(inband[static_cast<size_t>(b)] + 1e-30);
    return s;
}

// ---- each instrument alone

constexpr int drumchannel = 9;
constexpr int ticksperbeat = 480;  // at the player's first tempo, a beat is half a second
// Ticks: 0.2 s. The patch set keeps of every note a quarter second more
// than the tunes play of it, so each sounds here as in them.
constexpr int struck = 192;
constexpr int between = 96;

unsigned long varlen(const unsigned char *&p, const unsigned char *end)
{
    unsigned long v = 0;
    while (p < end) {
        unsigned char c = *p++;
        v = v << 7 | (c & 0x7f);
        if (!(c & 0x80))
            break;
    }
    return v;
}

// Program -> the notes the ten tunes play on it.
std::map<int, std::set<int>> notes_played()
{
    std::map<int, std::set<int>> played;
    for (int n = 0; n < tunecount; n++) {
        int program[16] = {};
        for (const auto &track : tune(n)->track) {
            const unsigned char *p = track.data, *end = p + track.len;
            unsigned char running = 0;
            while (p && p < end) {
                varlen(p, end);
                if (p >= end)
                    break;
                unsigned char status = *p & 0x80 ? *p++ : running;
                if (status == 0xff || status == 0xf0 || status == 0xf7) {
                    p += status == 0xff ? 1 : 0;
                    p += varlen(p, end);
                    continue;
                }
                running = status;
                int kind = status & 0xf0, channel = status & 0x0f, length = kind == 0xc0 || kind == 0xd0 ? 1 : 2;
                if (p + length > end)
                    break;
                if (kind == 0xc0)
                    program[channel] = p[0];
                else if (kind == 0x90 && p[1] > 0 && channel != drumchannel)
                    played[program[channel]].insert(p[0]);
                p += length;
            }
        }
    }
    return played;
}

// A tune of one track: the program, then each note struck in turn.
struct scale {
    std::vector<unsigned char> bytes;
    MIDI midi{};

    scale(int program, const std::set<int> &notes)
    {
        bytes = {0, 0xc0, static_cast<unsigned char>(program)};
        for (int note : notes) {
            put_delta(between);
            bytes.insert(bytes.end(), {0x90, static_cast<unsigned char>(note), 100});
            put_delta(struck);
            bytes.insert(bytes.end(), {0x80, static_cast<unsigned char>(note), 0});
        }
        bytes.insert(bytes.end(), {0, 0xff, 0x2f, 0});
        midi.divisions = ticksperbeat;
        midi.track[0].data = bytes.data();
        midi.track[0].len = static_cast<int>(bytes.size());
    }
    void put_delta(int ticks)
    {
        if (ticks >= 0x80)
            bytes.push_back(static_cast<unsigned char>(0x80 | ticks >> 7));
        bytes.push_back(static_cast<unsigned char>(ticks & 0x7f));
    }
    long frames(size_t notes) const
    {
        return static_cast<long>(notes) * (struck + between) * mixdownrate / (2 * ticksperbeat) + mixdownrate;
    }
};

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
    sound heard;  // for the tunes held to the reference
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
    static std::map<int, sound> alone;  // program -> how it sounds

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
        std::map<int, std::set<int>> played = notes_played();
        for (const auto &i : instruments) {
            mixdown_settle(10 * mixdownrate);
            scale notes(i.program, played[i.program]);
            play_midi(&notes.midi, FALSE);
            alone[i.program] = listen(render(notes.frames(played[i.program].size())));
            stop_midi();
        }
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
        for (const heard &h : reference)
            if (h.tune == n)
                t.heard = listen(music);
    }

    void SetUp() override { ASSERT_TRUE(started) << why; }
};

bool Mix::started = false;
std::string Mix::why;
pcm Mix::single[effectcount];
pcm Mix::together;
pcm Mix::fanfares;
tunemeasure Mix::tunes[tunecount];
std::map<int, sound> Mix::alone;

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

// The instruments of the patch set are cut to what the tunes reach and
// resampled; the music must still sound as it did.
TEST_F(Mix, TunesKeepTheirLoudnessAndSpectrum)
{
    for (const heard &h : reference) {
        const sound &now = tunes[h.tune].heard;
        std::printf("    {%d, {%.1f, {", h.tune, now.loudness);
        for (int b = 0; b < bandcount; b++)
            std::printf("%s%.1f", b ? ", " : "", now.bands[b]);
        std::printf("}}},\n");
        EXPECT_NEAR(now.loudness, h.then.loudness, loudnessslack) << "tune " << h.tune;
        for (int b = 0; b < bandcount; b++)
            EXPECT_NEAR(now.bands[b], h.then.bands[b], bandslack)
                << "tune " << h.tune << ", the band at " << std::lround(band_centre(b)) << " Hz";
    }
}

TEST_F(Mix, InstrumentsKeepTheirLoudnessAndSpectrum)
{
    for (const auto &i : instruments) {
        const sound &now = alone[i.program];
        std::printf("    {%d, {%.1f, {", i.program, now.loudness);
        for (int b = 0; b < bandcount; b++)
            std::printf("%s%.1f", b ? ", " : "", now.bands[b]);
        std::printf("}}},\n");
        EXPECT_NEAR(now.loudness, i.then.loudness, loudnessslack) << "program " << i.program;
        double strongest = *std::max_element(std::begin(i.then.bands), std::end(i.then.bands));
        for (int b = 0; b < bandcount; b++) {
            if (i.then.bands[b] <= strongest - instrumentrange)
                continue;
            EXPECT_NEAR(now.bands[b], i.then.bands[b], bandslack)
                << "program " << i.program << ", the band at " << std::lround(band_centre(b)) << " Hz";
        }
    }
}

}  // namespace
