// The waveform work of the patch shaper: how far up a wave's energy reaches,
// and the wave at a lower rate.
#include "patchshape.h"

#include <cmath>
#include <complex>

namespace {

constexpr double pi = 3.14159265358979323846;

// In place, radix 2; the size a power of two.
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
        std::complex<double> step = std::polar(1.0, -2 * pi / static_cast<double>(length));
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

// The resampler's low-pass: a windowed sinc, tabulated finely and read with
// linear interpolation between the table's points.
constexpr int zeros = 24;         // zero crossings of the sinc each side
constexpr double kaiserbeta = 9;  // side lobes near -90 dB
constexpr int tablesteps = 512;   // table points per zero crossing

double sinc(double x) { return x == 0 ? 1 : std::sin(pi * x) / (pi * x); }

double bessel_i0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 50; k++) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

std::vector<double> sinc_table()
{
    std::vector<double> table(zeros * tablesteps + 2);
    for (size_t i = 0; i < table.size(); i++) {
        double t = static_cast<double>(i) / tablesteps;  // in zero crossings
        double edge = t / zeros;
        double window = edge < 1 ? bessel_i0(kaiserbeta * std::sqrt(1 - edge * edge)) / bessel_i0(kaiserbeta) : 0;
        table[i] = sinc(t) * window;
    }
    return table;
}

// The signal as the mixer plays it from frame k on: the wave, then its loop
// over and over; silence before the start and after a wave that ends.
double heard(const looped &w, long k)
{
    if (k < 0)
        return 0;
    if (k >= w.loopend) {
        if (!w.loops())
            return 0;
        k = w.loopstart + (k - w.loopstart) % (w.loopend - w.loopstart);
    }
    return w.wave[static_cast<size_t>(k)];
}

// The loop alone, repeated both ways.
double repeated(const looped &w, long k)
{
    long length = w.loopend - w.loopstart;
    long into = (k - w.loopstart) % length;
    return w.wave[static_cast<size_t>(w.loopstart + (into < 0 ? into + length : into))];
}

// The mixer reads a wave between its frames along a straight line, which
// dulls it the more the nearer a sound comes to the wave's Nyquist
// frequency (by sinc squared of frequency over rate). At a lower rate the
// same sound sits nearer it; the wave is lifted there beforehand, by a
// filter at the old rate, so that the mixer plays it as bright as before.
constexpr int lifttaps = 32;      // each side of the filter's centre
constexpr int liftpoints = 1024;  // its response, sampled over the old rate

std::vector<double> lift_filter(double ratio)
{
    double edge = keptband / 2;  // of the new rate, where the low-pass begins
    std::vector<double> response(liftpoints);
    for (int i = 0; i < liftpoints; i++) {
        double f = static_cast<double>(std::min(i, liftpoints - i)) / liftpoints;  // of the old rate
        double fnew = std::min(f / ratio, edge);
        double fold = fnew * ratio;
        double dulled = sinc(fnew) * sinc(fnew), before = sinc(fold) * sinc(fold);
        response[static_cast<size_t>(i)] = before / dulled;
    }
    std::vector<double> taps(2 * lifttaps + 1);
    for (int n = -lifttaps; n <= lifttaps; n++) {
        double sum = 0;
        for (int i = 0; i < liftpoints; i++)
            sum += response[static_cast<size_t>(i)] * std::cos(2 * pi * i * n / liftpoints);
        double hann = 0.5 + 0.5 * std::cos(pi * n / (lifttaps + 1));
        taps[static_cast<size_t>(n + lifttaps)] = sum / liftpoints * hann;
    }
    return taps;
}

looped lifted(const looped &from, double ratio)
{
    std::vector<double> taps = lift_filter(ratio);
    looped to = from;
    for (long k = 0; k < static_cast<long>(from.wave.size()); k++) {
        bool inloop = from.loops() && k >= from.loopstart;
        double sum = 0;
        for (int n = -lifttaps; n <= lifttaps; n++)
            sum += taps[static_cast<size_t>(n + lifttaps)] * (inloop ? repeated(from, k - n) : heard(from, k - n));
        to.wave[static_cast<size_t>(k)] = sum;
    }
    return to;
}

}  // namespace

double band_edge(const std::vector<double> &wave, double rate, double below_db)
{
    size_t n = 1;
    while (n < wave.size())
        n <<= 1;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < wave.size(); i++) {
        double hann = 0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(i) / static_cast<double>(wave.size()));
        a[i] = wave[i] * hann;
    }
    fft(a);
    std::vector<double> power(n / 2 + 1);
    double total = 0;
    for (size_t i = 0; i < power.size(); i++)
        total += power[i] = std::norm(a[i]);
    double limit = total * std::pow(10.0, below_db / 10), above = 0;
    size_t i = power.size();
    while (i > 0 && above + power[i - 1] < limit)
        above += power[--i];
    return static_cast<double>(i) * rate / static_cast<double>(n);
}

looped resample(const looped &original, double ratio)
{
    static const std::vector<double> table = sinc_table();
    looped from = ratio < 1 ? lifted(original, ratio) : original;
    double cutoff = std::min(1.0, ratio) * keptband;  // of the old Nyquist frequency
    double reach = zeros / cutoff;                    // the kernel's half-width, old frames
    looped to;
    long attack = from.loops() ? static_cast<long>(std::ceil(static_cast<double>(from.loopstart) * ratio)) : 0;
    long length = from.loops() ? attack + std::lround(static_cast<double>(from.loopend - from.loopstart) * ratio)
                               : static_cast<long>(std::ceil(static_cast<double>(from.wave.size()) * ratio));
    to.loopstart = from.loops() ? attack : length;
    to.loopend = length;
    to.wave.resize(static_cast<size_t>(length));
    for (long j = 0; j < length; j++) {
        double centre = static_cast<double>(j) / ratio;
        long first = static_cast<long>(std::ceil(centre - reach)), last = static_cast<long>(std::floor(centre + reach));
        bool inloop = from.loops() && j >= attack;
        double sum = 0;
        for (long k = first; k <= last; k++) {
            double at = std::fabs(centre - static_cast<double>(k)) * cutoff * tablesteps;
            size_t i = static_cast<size_t>(at);
            if (i + 1 >= table.size())
                continue;
            double weight = table[i] + (table[i + 1] - table[i]) * (at - static_cast<double>(i));
            sum += weight * (inloop ? repeated(from, k) : heard(from, k));
        }
        to.wave[static_cast<size_t>(j)] = sum * cutoff;
    }
    return to;
}
