// The effects over the music, measured on the mix that the game's own mixer
// and synthesiser make (rendered offline, see mixdown.h): the blip, the
// thud and the bang each raise the 50 ms level at their onset by at least
// 6 dB over every moment of every tune, and the loudest moment of a tune
// with the most effects the game can start at once does not clip. And the
// music itself: the title tune and two game tunes, which between them play
// every instrument, keep the loudness and the spectrum they had with
// freepats' instruments whole; and so does each instrument alone, playing
// the notes those tunes give it (in a tune the drums cover its highs).
#include "midifile.h"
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

// The same for each instrument alone, every note those tunes play on it
// struck in turn, from the lowest. Its sound is a few strong partials, and a
// note tuned a few cents can carry one across a band's edge, so each band
// is held together with its two neighbours (an octave about its centre),
// where it is within instrumentrange of the strongest.
constexpr double instrumentrange = 30;  // dB
const alone instruments[] = {
    {0, {-34.9, {-93.4, -84.6, -75.5, -70.7, -66.9, -65.8, -65.1, -46.8, -42.0, -42.4, -41.5, -40.8,
                 -44.9, -50.4, -50.6, -52.2, -57.6, -58.4, -62.2, -69.1, -70.9, -80.5, -90.4}}},
    {6, {-37.6, {-72.1, -71.9, -71.5, -72.6, -72.6, -71.5, -75.3, -69.2, -51.3, -46.8, -51.7, -49.6,
                 -46.1, -50.8, -54.9, -50.5, -52.1, -53.6, -52.6, -55.0, -55.2, -54.6, -52.8}}},
    {9, {-37.6, {-101.6, -99.2, -95.2, -89.4, -86.1, -82.6, -81.0, -81.8, -84.5, -84.5, -56.7, -52.0,
                 -54.2, -51.3, -50.8, -55.2, -57.7, -53.5, -51.1, -51.7, -47.0, -50.0, -51.0}}},
    {33, {-37.5, {-52.4, -46.4, -46.9, -45.2, -45.4, -45.8, -45.1, -45.8, -46.5, -47.6, -52.8, -54.1,
                  -58.9, -62.6, -67.8, -67.3, -71.9, -70.4, -70.3, -72.1, -77.0, -74.3, -84.3}}},
    {45, {-40.5, {-87.2, -86.8, -82.1, -73.0, -74.5, -69.9, -64.9, -47.9, -45.9, -45.6, -47.4, -52.7,
                  -53.7, -57.9, -60.6, -61.4, -65.7, -65.7, -67.1, -69.6, -75.3, -81.7, -87.4}}},
    {48, {-35.3, {-102.2, -97.0, -93.8, -86.9, -81.9, -73.4, -66.6, -56.0, -52.8, -52.3, -47.5, -47.9,
                  -45.9, -45.5, -46.3, -46.2, -46.7, -47.4, -48.6, -51.2, -53.0, -55.0, -58.8}}},
    {60, {-36.3, {-89.9, -87.7, -86.9, -85.9, -77.8, -56.8, -55.2, -55.3, -48.9, -43.6, -40.5, -42.3,
                  -44.9, -50.0, -51.9, -55.2, -60.2, -65.9, -72.7, -76.8, -83.7, -88.2, -91.7}}},
    {71, {-33.0, {-82.8, -79.7, -78.5, -77.2, -57.9, -45.9, -43.4, -43.0, -42.6, -41.7, -44.3, -45.1,
                  -43.5, -42.3, -43.2, -45.5, -48.1, -54.4, -56.1, -61.9, -63.6, -69.9, -77.0}}},
    {73, {-31.3, {-85.0, -84.3, -86.1, -84.9, -82.5, -83.1, -81.4, -71.7, -54.6, -50.5, -43.3, -41.1,
                  -39.7, -40.2, -41.4, -40.1, -43.1, -44.7, -47.7, -59.2, -59.4, -67.5, -72.2}}},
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

// Program -> the notes the reference's tunes play on it.
std::map<int, std::set<int>> notes_played()
{
    std::map<int, std::set<int>> played;
    for (const heard &h : reference) {
        int program[16] = {};
        for (const auto &track : tune(h.tune)->track) {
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

// Tune n played from its start through its length and its last notes'
// release; seconds is that length.
pcm play_tune(int n, int &seconds)
{
    mixdown_settle(10 * mixdownrate);
    seconds = get_midi_length(tune(n));
    play_midi(tune(n), FALSE);
    pcm music = render(static_cast<long>((seconds + tailseconds) * mixdownrate));
    stop_midi();
    return music;
}

pcm play_tune(int n)
{
    int seconds;
    return play_tune(n, seconds);
}

constexpr long effectframes = mixdownrate * 3 / 2;  // what is rendered of effects started together

// CTest runs each test in a process of its own, so each test renders and
// measures only what it reads.
class Mix : public ::testing::Test {
protected:
    static bool started;
    static std::string why;

    static void SetUpTestSuite() { started = mixdown_start(KUBIRAL_DATA_DIR, KUBIRAL_PATCHES, why); }
    void SetUp() override { ASSERT_TRUE(started) << why; }
};

bool Mix::started = false;
std::string Mix::why;

TEST_F(Mix, EachEffectStandsOutOverEveryMomentOfEveryTune)
{
    pcm single[effectcount];
    std::printf("effect   level of its first 50 ms\n");
    for (int e = 0; e < effectcount; e++) {
        single[e] = effects_alone({*effects[e].sample}, effectframes);
        std::printf("%-8s %6.1f dBFS\n", effects[e].name, dbfs(power(single[e].data(), window)));
    }
    // A level's end: three at once.
    std::vector<double> fanfarelevels = window_levels(effects_alone({tada, tada, tada}, effectframes));
    std::printf("(three fanfares at a level's end: loudest 50 ms %.1f dBFS)\n",
                *std::max_element(fanfarelevels.begin(), fanfarelevels.end()));
    std::printf("\ntune  length  music 50 ms (dBFS)   effect over music: worst / median (dB)\n"
                "              median   loudest     blip          thud          bang\n");
    for (int n = 0; n < tunecount; n++) {
        int seconds;
        pcm music = play_tune(n, seconds);
        std::vector<double> levels = window_levels(music);
        margins over[effectcount];
        for (int e = 0; e < effectcount; e++)
            over[e] = over_music(music, single[e]);
        std::printf("%4d  %4d s  %7.1f  %7.1f ", n, seconds, median(levels),
                    *std::max_element(levels.begin(), levels.end()));
        for (const margins &m : over)
            std::printf("   %5.1f / %5.1f", m.worst, m.median);
        std::printf("\n");
        for (int e = 0; e < effectcount; e++)
            EXPECT_GE(over[e].worst, required_margin) << effects[e].name << " over tune " << n;
    }
}

TEST_F(Mix, NothingClipsWithTheMostEffectsAtOnceOverTheLoudestMoment)
{
    // The most the game starts at once, the last piece of a level: its
    // thud, four rows' bangs and the three fanfares; a turn just before it.
    int effectpeak = peak(effects_alone({drop1, bang1, bang1, bang1, bang1, tada, tada, tada, rot_blip}, effectframes));
    std::printf("peak of the effects at once: %d of %d\n", effectpeak, fullscale);
    for (int n = 0; n < tunecount; n++) {
        pcm music = play_tune(n);
        int tunepeak = peak(music);
        std::printf("tune %d: peak %d, with the effects at most %d\n", n, tunepeak, tunepeak + effectpeak);
        EXPECT_EQ(clipped(music), 0) << "tune " << n << " clips by itself";
        EXPECT_LE(tunepeak + effectpeak, fullscale) << "tune " << n << " with the effects at once";
    }
}

// The instruments of the patch set are cut to what the tunes reach and
// resampled; the music must still sound as it did.
TEST_F(Mix, TunesKeepTheirLoudnessAndSpectrum)
{
    for (const heard &h : reference) {
        const sound now = listen(play_tune(h.tune));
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

// A band and its neighbours, in dB.
double octave_about(const sound &s, int band)
{
    double power = 0;
    for (int b = std::max(0, band - 1); b <= std::min(bandcount - 1, band + 1); b++)
        power += std::pow(10.0, s.bands[b] / 10);
    return 10 * std::log10(power);
}

TEST_F(Mix, InstrumentsKeepTheirLoudnessAndSpectrum)
{
    std::map<int, std::set<int>> played = notes_played();
    for (const auto &i : instruments) {
        mixdown_settle(10 * mixdownrate);
        scale notes(i.program, played[i.program]);
        play_midi(&notes.midi, FALSE);
        const sound now = listen(render(notes.frames(played[i.program].size())));
        stop_midi();
        std::printf("    {%d, {%.1f, {", i.program, now.loudness);
        for (int b = 0; b < bandcount; b++)
            std::printf("%s%.1f", b ? ", " : "", now.bands[b]);
        std::printf("}}},\n");
        EXPECT_NEAR(now.loudness, i.then.loudness, loudnessslack) << "program " << i.program;
        double strongest = -1e9;
        for (int b = 0; b < bandcount; b++)
            strongest = std::max(strongest, octave_about(i.then, b));
        for (int b = 0; b < bandcount; b++) {
            if (octave_about(i.then, b) <= strongest - instrumentrange)
                continue;
            EXPECT_NEAR(octave_about(now, b), octave_about(i.then, b), bandslack)
                << "program " << i.program << ", the octave about " << std::lround(band_centre(b)) << " Hz";
        }
    }
}

}  // namespace
