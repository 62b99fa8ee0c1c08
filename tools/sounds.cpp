// The four sound effects, synthesised: a bang for a cleared row, a blip for
// a turn or a typed letter, a soft thud for a locked piece and a short
// fanfare for a completed level. Written as 16-bit mono PCM WAV at 44.1 kHz.
#include "assetgen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>

namespace {

constexpr int rate = 44100;
constexpr double pi = 3.14159265358979323846;

// Peaks after normalising. Each effect must stand out over the loudest
// moment of any tune, so the blip, the thud and the bang keep their full
// level through their first 50 ms; yet the most the game starts at once (a
// level's last piece clearing four rows: its thud, four bangs and three
// fanfares, with a turn's blip still sounding) must fit over the music
// without clipping. The mix test measures both on the game's own mixer.
constexpr double bang_peak = 0.40;
constexpr double tada_peak = 0.22;
constexpr double blip_peak = 0.32;
constexpr double thud_peak = 0.48;

using wave = std::vector<double>;

// A small deterministic noise source, so that the files are the same on
// every build.
struct noise {
    uint32_t state = 0x1234567u;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 23) - 1.0;
    }
};

wave silence(double seconds) { return wave(static_cast<size_t>(seconds * rate), 0.0); }

// How a sound rises and dies away: a short linear attack (so that no file
// starts with a click), a hold at full level, then an exponential decay.
struct contour {
    double attack, hold, decay;  // seconds

    double at(double t) const
    {
        double rise = attack > 0 ? std::min(1.0, t / attack) : 1.0;
        return rise * std::exp(-std::max(0.0, t - hold) / decay);
    }
};

// One-pole low-pass filter with the given cut-off, applied in place.
void lowpass(wave &w, double cutoff)
{
    double k = 1.0 - std::exp(-2.0 * pi * cutoff / rate);
    double y = 0;
    for (double &s : w) {
        y += k * (s - y);
        s = y;
    }
}

// A short fade at the end, so that the tail ends exactly at zero.
void fade_out(wave &w, double seconds)
{
    size_t n = std::min(w.size(), static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < n; i++)
        w[w.size() - 1 - i] *= static_cast<double>(i) / n;
}

void normalise(wave &w, double peak)
{
    double top = 0;
    for (double s : w)
        top = std::max(top, std::fabs(s));
    if (top > 0)
        for (double &s : w)
            s *= peak / top;
}

// Rounds off the tops of the waveform (a soft clipper), so that a sound
// carries more energy for its peak: louder over the music at the same
// headroom. Works on the sound scaled to a peak of 1.
void saturate(wave &w, double drive)
{
    normalise(w, 1.0);
    for (double &s : w)
        s = std::tanh(drive * s) / std::tanh(drive);
}

// A tone whose frequency glides exponentially from f0 to f1, made of the
// given harmonic amplitudes.
void add_tone(wave &w, double start, double length, double f0, double f1, double amplitude, const contour &shape,
              const std::vector<double> &harmonics, double vibrato = 0)
{
    size_t first = static_cast<size_t>(start * rate);
    size_t count = static_cast<size_t>(length * rate);
    double phase = 0;
    for (size_t i = 0; i < count && first + i < w.size(); i++) {
        double t = static_cast<double>(i) / rate;
        double f = f0 * std::pow(f1 / f0, t / length) * (1.0 + vibrato * std::sin(2 * pi * 5.5 * t));
        phase += 2 * pi * f / rate;
        double s = 0;
        for (size_t h = 0; h < harmonics.size(); h++)
            s += harmonics[h] * std::sin(phase * static_cast<double>(h + 1));
        w[first + i] += amplitude * shape.at(t) * s;
    }
}

// A burst of noise from the start of w with the given contour, darkened by
// low-pass filters at the cutoffs, mixed in at `gain`.
void add_noise_burst(wave &w, const contour &shape, const std::vector<double> &cutoffs, double gain)
{
    wave burst(w.size(), 0.0);
    noise n;
    for (size_t i = 0; i < burst.size(); i++)
        burst[i] = n.next() * shape.at(static_cast<double>(i) / rate);
    for (double cutoff : cutoffs)
        lowpass(burst, cutoff);
    for (size_t i = 0; i < w.size(); i++)
        w[i] += gain * burst[i];
}

// The bang: a low punch that drops in pitch under a burst of darkened noise.
wave make_bang()
{
    wave w = silence(0.45);
    add_tone(w, 0, 0.45, 150, 42, 1.0, {0.002, 0.04, 0.09}, {1.0, 0.3});
    add_noise_burst(w, {0.001, 0.03, 0.06}, {2200, 3500}, 1.3);
    saturate(w, 2.0);
    fade_out(w, 0.05);
    normalise(w, bang_peak);
    return w;
}

// The blip: a short, soft rising tone.
wave make_blip()
{
    wave w = silence(0.08);
    add_tone(w, 0, 0.08, 990, 1320, 1.0, {0.003, 0.045, 0.012}, {1.0, 0.25, 0.08});
    saturate(w, 1.2);
    fade_out(w, 0.01);
    normalise(w, blip_peak);
    return w;
}

// The thud: a dull low knock with a little felt-like noise on its onset.
wave make_thud()
{
    wave w = silence(0.2);
    add_tone(w, 0, 0.2, 110, 60, 1.0, {0.002, 0.045, 0.04}, {1.0, 0.15});
    add_noise_burst(w, {0.001, 0.0, 0.012}, {900}, 0.8);
    saturate(w, 2.0);
    lowpass(w, 1200);
    fade_out(w, 0.03);
    normalise(w, thud_peak);
    return w;
}

double note_hz(int midi_note) { return 440.0 * std::pow(2.0, (midi_note - 69) / 12.0); }

// The fanfare: a brassy pick-up chord ("ta") and a long major chord ("da").
wave make_tada()
{
    const std::vector<double> brass = {1.0, 0.7, 0.5, 0.35, 0.22, 0.14, 0.08};
    constexpr double ta = 0.14, gap = 0.02, da = 0.95;
    wave w = silence(ta + gap + da);
    for (int note : {67, 71, 74})  // G major, the dominant
        add_tone(w, 0, ta, note_hz(note), note_hz(note), 0.30, {0.012, 0.0, 0.25}, brass);
    for (int note : {60, 64, 67, 72, 76})  // C major, spread wide
        add_tone(w, ta + gap, da, note_hz(note), note_hz(note), 0.25, {0.02, 0.0, 0.45}, brass, 0.004);
    lowpass(w, 5000);
    fade_out(w, 0.12);
    normalise(w, tada_peak);
    return w;
}

void put16(std::FILE *f, unsigned v)
{
    std::fputc(static_cast<int>(v & 0xff), f);
    std::fputc(static_cast<int>((v >> 8) & 0xff), f);
}

void put32(std::FILE *f, unsigned long v)
{
    put16(f, static_cast<unsigned>(v & 0xffff));
    put16(f, static_cast<unsigned>((v >> 16) & 0xffff));
}

void save_wav(const std::string &path, const wave &w)
{
    constexpr unsigned channels = 1, bits = 16;
    const unsigned long bytes = w.size() * channels * bits / 8;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        fail("cannot write " + path);
    std::fputs("RIFF", f);
    put32(f, 36 + bytes);
    std::fputs("WAVEfmt ", f);
    put32(f, 16);
    put16(f, 1);  // PCM
    put16(f, channels);
    put32(f, rate);
    put32(f, rate * channels * bits / 8);
    put16(f, channels * bits / 8);
    put16(f, bits);
    std::fputs("data", f);
    put32(f, bytes);
    for (double s : w) {
        long v = std::lround(std::clamp(s, -1.0, 1.0) * 32767.0);
        put16(f, static_cast<unsigned>(v) & 0xffffu);
    }
    if (std::fclose(f) != 0)
        fail("cannot write " + path);
}

}  // namespace

void make_sounds(const std::string &dir)
{
    const std::pair<const char *, std::function<wave()>> sounds[] = {
        {"bang.wav", make_bang},
        {"blip.wav", make_blip},
        {"thud.wav", make_thud},
        {"tada.wav", make_tada},
    };
    for (const auto &[name, make] : sounds)
        save_wav(dir + "/" + name, make());
}
