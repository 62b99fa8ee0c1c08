// Shapes freepats' instrument patches (GUS .pat files) for the music patch
// set: of each instrument the tunes play, only what their notes reach, at
// the lowest rate that keeps its sound, tuned to the mixer's steps, at the
// music's level.
//
// - Layers: a patch holds a waveform for each range of keys; only those a
//   note of the tunes sounds on stay (chosen as the game library's
//   synthesiser chooses them).
// - Length: the library's mixer plays a sustained note's loop for good and
//   never the wave after it, so a layer ends at its loop's end; where the
//   longest note played on it has died away before the loop begins, it ends
//   there instead (with room to spare, and a short fade).
// - Rate: the lowest that keeps all but `nearlyall` of a layer's energy,
//   not under `lowestrate`, and high enough that the mirror image which the
//   mixer's straight-line interpolation leaves of a sound (about the wave's
//   rate times the note's speed through it) stays above `imagefloor`. A
//   lower rate also dulls the interpolated sound more; patchwave.cpp lifts
//   the wave to make up for it.
// - Tuning: the mixer steps through a wave in 256ths of a frame, always
//   rounding down, so a note can sound flat by up to a step; at a lower rate
//   the steps are coarser. Each layer's exact rate (through its loop's new
//   length) and the root pitch written in its header are chosen so that the
//   notes played on it come out as near their pitch as the steps allow.
// - Level: every waveform is scaled by one gain. The music has to sit well
//   under the sound effects; turned down through its velocities and channel
//   volumes alone, it would lose its balance: the synthesiser gives a note a
//   whole-number loudness of 0-126 (velocity times channel volume), so quiet
//   parts would fall to one or two steps and fades would move in audible
//   steps. Quieter waveforms leave the tunes their own velocities and
//   channel volumes; the 16-bit waveforms lose nothing that can be heard.
//
//   kubiral_patchshape <gain> <mix rate> <list> <report> <tune.mid>...
//
// The list has a line for each patch: "tone <program> <in.pat> <out.pat>"
// or "drum <key> <in.pat> <out.pat>". A program or drum no tune plays gets
// no file; drums are kept whole, at the gain. The report says what each instrument
// kept and how near its notes come to their pitch.
#include "patchshape.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace {

// ---- what the shaping keeps

constexpr double nearlyall = -40;     // dB of a layer's energy that may go above its new rate's band
constexpr double lowestrate = 16000;  // Hz
constexpr double imagefloor = 12000;  // Hz
constexpr double worthwhile = 0.9;    // a new rate under this much of the old one, or the old one stays
constexpr double heardmargin = 1.25;  // times the longest a note sounds ...
constexpr double heardslack = 0.25;   // ... and this many seconds more, kept of a layer cut before its loop
constexpr double fadeseconds = 0.005;
constexpr double ratesearch = 0.05;  // how much faster than chosen a layer's rate may go, for its tuning
constexpr int ratetries = 1000;      // rates tried within that
constexpr long shortloop = 4096;     // frames: a loop shorter is repeated, so that its new length can be finer
constexpr double intune = 5;         // cents: a note may be this far off, or as far as the freepats layer left it
constexpr double tiecents = 0.5;     // tunings whose farthest notes are this near count as equal

// ---- the file's layout, as the game library's patch loader reads it

constexpr size_t headersize = 239;  // file, instrument and layer headers
constexpr size_t waveformsat = 85, datasizeat = 89, instrumentsizeat = 147, layersizeat = 194;
constexpr size_t samplecountat = 198;
constexpr size_t instrumentandlayer = 110;  // header bytes the instrument's size counts besides its layer
constexpr size_t waveheadersize = 96;       // before each waveform's data
constexpr size_t fractionsat = 7, lengthat = 8, loopstartat = 12, loopendat = 16, rateat = 20, lowat = 22, highat = 26,
                 rootat = 30, envrateat = 37, envoffsetat = 43, modeat = 55, scalefactorat = 58;
constexpr int mode16bit = 1, modeunsigned = 2, modeloop = 4, modebidir = 8, modebackward = 16, modesustain = 32;
constexpr int loopmodes = modeloop | modebidir | modebackward;
constexpr int unscaled = 1024;  // the scale factor of a patch whose pitch follows the key
const char magic[] = "GF1PATCH110";

// ---- the library's synthesiser and mixer, as far as the shaping depends on them

constexpr int mixfraction = 256;        // a mixer's step is a whole number of these per frame
constexpr long highestfreq = 1L << 19;  // the synthesiser halves a frequency from here
constexpr int sustainfloor = 16;        // envelope offsets below this are silence
constexpr int shortrelease = 10;        // ms: a release shorter than this stops the note at once

unsigned long get(const std::vector<unsigned char> &h, size_t at, int bytes)
{
    unsigned long v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | h[at + static_cast<size_t>(i)];
    return v;
}

void put(std::vector<unsigned char> &h, size_t at, int bytes, unsigned long v)
{
    for (int i = 0; i < bytes; i++, v >>= 8)
        h[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v & 0xff);
}

struct layer {
    std::vector<unsigned char> header;
    looped sound;  // in the sample's own scale: -32768..32767 or -128..127
    int mode = 0;
    bool wide() const { return mode & mode16bit; }
    double rate() const { return static_cast<double>(get(header, rateat, 2)); }
    double root() const { return static_cast<double>(get(header, rootat, 4)); }  // mHz
};

struct patch {
    std::vector<unsigned char> header;
    std::vector<layer> layers;
};

std::vector<unsigned char> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<double> decode(const unsigned char *p, size_t bytes, int mode)
{
    bool wide = mode & mode16bit;
    long offset = mode & modeunsigned ? (wide ? 0x8000 : 0x80) : 0;
    std::vector<double> wave;
    if (wide) {
        for (size_t i = 0; i + 1 < bytes; i += 2) {
            long v = (p[i] | p[i + 1] << 8) - offset;
            wave.push_back(static_cast<double>(!offset && v >= 0x8000 ? v - 0x10000 : v));
        }
    } else {
        for (size_t i = 0; i < bytes; i++) {
            long v = p[i] - offset;
            wave.push_back(static_cast<double>(!offset && v >= 0x80 ? v - 0x100 : v));
        }
    }
    return wave;
}

std::vector<unsigned char> encode(const std::vector<double> &wave, int mode, double gain)
{
    bool wide = mode & mode16bit;
    long top = wide ? 0x7fff : 0x7f, offset = mode & modeunsigned ? top + 1 : 0;
    std::vector<unsigned char> bytes;
    for (double x : wave) {
        long v = std::clamp(std::lround(x * gain), -top - 1, top) + offset;
        unsigned long u = static_cast<unsigned long>(v) & (wide ? 0xffff : 0xff);
        bytes.push_back(static_cast<unsigned char>(u & 0xff));
        if (wide)
            bytes.push_back(static_cast<unsigned char>(u >> 8));
    }
    return bytes;
}

patch read_patch(const std::string &path)
{
    std::vector<unsigned char> bytes = read_file(path);
    if (bytes.size() < headersize || std::memcmp(bytes.data(), magic, sizeof magic - 1) != 0)
        fail(path + " is not a GUS patch");
    patch p;
    p.header.assign(bytes.begin(), bytes.begin() + headersize);
    size_t at = headersize;
    for (int n = bytes[samplecountat]; n > 0; n--) {
        if (at + waveheadersize > bytes.size())
            fail(path + " is cut short");
        layer l;
        l.header.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + waveheadersize));
        l.mode = l.header[modeat];
        size_t length = get(l.header, lengthat, 4);
        at += waveheadersize;
        if (length > bytes.size() - at)
            fail(path + " is cut short");
        l.sound.wave = decode(&bytes[at], length, l.mode);
        long width = l.wide() ? 2 : 1, frames = static_cast<long>(l.sound.wave.size());
        l.sound.loopstart = std::min(static_cast<long>(get(l.header, loopstartat, 4)) / width, frames);
        l.sound.loopend = std::min(static_cast<long>(get(l.header, loopendat, 4)) / width, frames);
        p.layers.push_back(l);
        at += length;
    }
    return p;
}

void write_patch(const std::string &path, patch &p, double gain)
{
    std::vector<unsigned char> data;
    for (layer &l : p.layers) {
        std::vector<unsigned char> wave = encode(l.sound.wave, l.mode, gain);
        long width = l.wide() ? 2 : 1;
        put(l.header, lengthat, 4, wave.size());
        put(l.header, loopstartat, 4, static_cast<unsigned long>(l.sound.loopstart * width));
        put(l.header, loopendat, 4, static_cast<unsigned long>(l.sound.loopend * width));
        l.header[modeat] = static_cast<unsigned char>(l.mode);
        data.insert(data.end(), l.header.begin(), l.header.end());
        data.insert(data.end(), wave.begin(), wave.end());
    }
    size_t waves = data.size() - p.layers.size() * waveheadersize;
    p.header[samplecountat] = static_cast<unsigned char>(p.layers.size());
    put(p.header, waveformsat, 2, p.layers.size());
    put(p.header, datasizeat, 4, waves);
    put(p.header, layersizeat, 4, data.size());
    put(p.header, instrumentsizeat, 4, data.size() + instrumentandlayer);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(p.header.data()), static_cast<std::streamsize>(p.header.size()));
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out.flush())
        fail("cannot write " + path);
}

// ---- the synthesiser's view of a layer

// The frequency of each MIDI note, in mHz, made as the synthesiser makes it.
const std::vector<long> &note_frequencies()
{
    static const std::vector<long> table = [] {
        std::vector<long> t(130);
        float f = 14080000;  // A10
        t[129] = static_cast<long>(f);
        for (int i = 128; i >= 0; i--) {
            f = static_cast<float>(f / std::pow(2.0, 1.0 / 12.0));
            t[static_cast<size_t>(i)] = static_cast<long>(f);
        }
        return t;
    }();
    return table;
}

long note_frequency(int note) { return note_frequencies()[static_cast<size_t>(note)]; }

// The layers a note sounds on: every one whose key range holds it (at most
// five), or else the nearest.
std::set<size_t> layers_for(const patch &p, int note)
{
    if (p.layers.size() == 1)
        return {0};
    long f = note_frequency(note), bestdistance = LONG_MAX;
    std::set<size_t> on;
    size_t best = 0;
    for (size_t i = 0; i < p.layers.size(); i++) {
        long low = static_cast<int>(get(p.layers[i].header, lowat, 4));
        long high = static_cast<int>(get(p.layers[i].header, highat, 4));
        if (f >= low && f <= high) {
            on.insert(i);
            if (on.size() > 4)
                break;
        } else if (std::min(std::labs(f - low), std::labs(f - high)) < bestdistance) {
            bestdistance = std::min(std::labs(f - low), std::labs(f - high));
            best = i;
        }
    }
    if (on.empty())
        on.insert(best);
    return on;
}

// The envelope as the synthesiser reads it: how long a released note takes
// to die away (ms), and whether the layer still loops.
struct envelope {
    int release = 0;
    bool loops = false;
};

envelope read_envelope(const layer &l)
{
    static const int scale[4] = {1, 8, 64, 512};
    int rate[6], offset[6];
    for (int j = 0; j < 6; j++) {
        int r = l.header[envrateat + static_cast<size_t>(j)];
        rate[j] = (65536 * scale[r >> 6] / ((r & 0x3f) ? (r & 0x3f) : 1)) >> 12;
        offset[j] = l.header[envoffsetat + static_cast<size_t>(j)];
    }
    int decay = 0, sustain = 0, j = 0;
    if (l.mode & modesustain) {
        sustain = offset[2];
        decay = rate[0] * offset[0] / 256 + rate[1] * std::abs(offset[1] - offset[0]) / 256 +
                rate[2] * std::abs(offset[2] - offset[1]) / 256;
        j = 3;
    } else {
        for (j = 0; j < 6; j++) {
            decay += rate[j] * std::abs(offset[j] - (j ? offset[j - 1] : 0)) / 256;
            if (offset[j] < sustainfloor) {
                j++;
                break;
            }
        }
    }
    envelope e;
    for (; j < 6; j++) {
        e.release += rate[j] * std::abs(offset[j] - offset[j - 1]) / 256;
        if (offset[j] < sustainfloor)
            break;
    }
    if (e.release < shortrelease)
        e.release = 0;
    bool silent = sustain < sustainfloor;
    e.loops = (l.mode & loopmodes) && !(silent && decay == 0);
    return e;
}

// Frames of the wave a note plays per second: its speed through the layer.
double frames_per_second(const layer &l, int note) { return note_frequency(note) * l.rate() / l.root(); }

// How far into the layer its notes play, in frames.
double heard_frames(const layer &l, const notetimes &notes)
{
    double release = read_envelope(l).release / 1000.0, far = 0;
    for (const auto &[note, seconds] : notes)
        far = std::max(far, (seconds + release + heardslack) * heardmargin * frames_per_second(l, note));
    return far;
}

// ---- tuning

// How far (cents) the mixer's step for a note is from the note's pitch,
// with `rate` and `root` in the header and the wave truly at `truerate`
// with its pitch at `trueroot`.
double cents_off(int note, unsigned long rate, unsigned long root, double truerate, double trueroot, int mixrate)
{
    double scale = static_cast<double>(rate) / static_cast<double>(root);
    unsigned long freq = static_cast<unsigned long>(static_cast<double>(note_frequency(note)) * scale);
    while (freq >= static_cast<unsigned long>(highestfreq - 1))
        freq /= 2;
    long step = static_cast<long>(freq * mixfraction) / mixrate;
    double wanted = note_frequency(note) * truerate / trueroot / mixrate * mixfraction;
    return 1200 * std::log2(static_cast<double>(step) / wanted);
}

struct tuning {
    unsigned long rate = 0, root = 0;
    double worst = 1e9, mean = 1e9;  // cents, either way

    // The farthest note first; of two nearly as far, the nearer on average.
    bool better_than(const tuning &t) const
    {
        return std::fabs(worst - t.worst) < tiecents ? mean < t.mean : worst < t.worst;
    }
};

tuning tuned(const std::vector<int> &notes, unsigned long rate, unsigned long root, double truerate, double trueroot,
             int mixrate)
{
    tuning t{rate, root, 0, 0};
    for (int note : notes) {
        double off = std::fabs(cents_off(note, rate, root, truerate, trueroot, mixrate));
        t.worst = std::max(t.worst, off);
        t.mean += off / static_cast<double>(notes.size());
    }
    return t;
}

// The header's rate and root for a wave truly at `truerate`: the root is
// moved (a little sharp of the truth) to where the rounded-down steps of
// the notes fall nearest their pitches. The roots tried are those at which
// some note's step goes up by one.
tuning tune(const std::vector<int> &notes, double truerate, double trueroot, int mixrate)
{
    tuning best;
    best.rate = static_cast<unsigned long>(std::lround(truerate));
    double rate = static_cast<double>(best.rate);
    std::vector<unsigned long> roots = {static_cast<unsigned long>(std::lround(trueroot * rate / truerate))};
    for (int note : notes) {
        double wanted = note_frequency(note) * truerate / trueroot / mixrate * mixfraction;
        for (long step = static_cast<long>(wanted); step <= static_cast<long>(wanted) + 1; step++) {
            double freq = std::ceil(static_cast<double>(step) * mixrate / mixfraction);
            roots.push_back(static_cast<unsigned long>(note_frequency(note) * rate / freq));
        }
    }
    for (unsigned long root : roots) {
        tuning t = tuned(notes, best.rate, root, truerate, trueroot, mixrate);
        if (t.better_than(best))
            best = t;
    }
    return best;
}

// ---- shaping a layer

struct report {
    long bytesbefore = 0, bytesafter = 0;
    double worstbefore = 0, worstafter = 0;  // cents
    std::string lines;
};

void fade_out(std::vector<double> &wave, double rate)
{
    size_t frames = std::min(wave.size(), static_cast<size_t>(fadeseconds * rate));
    for (size_t i = 0; i < frames; i++)
        wave[wave.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(frames);
}

// Cuts the layer to what its notes reach.
void keep_heard(layer &l, const notetimes &notes)
{
    envelope e = read_envelope(l);
    long frames = static_cast<long>(l.sound.wave.size());
    bool loops = e.loops && l.sound.loops();
    if (!loops) {  // as the synthesiser plays it
        l.mode &= ~loopmodes;
        l.sound.loopstart = l.sound.loopend = frames;
    } else if (l.mode & (modebidir | modebackward)) {
        return;  // played to and fro: kept whole
    }
    double heard = heard_frames(l, notes);
    if (loops && heard >= static_cast<double>(l.sound.loopstart)) {
        l.sound.wave.resize(static_cast<size_t>(l.sound.loopend));  // never played past
    } else if (heard < static_cast<double>(frames)) {
        frames = static_cast<long>(std::ceil(heard));
        l.sound.wave.resize(static_cast<size_t>(frames));
        fade_out(l.sound.wave, l.rate());
        l.mode &= ~loopmodes;
        l.sound.loopstart = l.sound.loopend = frames;
        l.header[fractionsat] = 0;
    }
}

bool can_resample(const layer &l)
{
    return !(l.mode & (modebidir | modebackward)) && get(l.header, scalefactorat, 2) == unscaled &&
           l.sound.wave.size() > 1;
}

// A short loop repeated into a longer one, which sounds the same: a loop's
// new length must be whole, and a longer loop leaves finer rates to choose.
void lengthen_loop(looped &s)
{
    long length = s.loopend - s.loopstart;
    if (!s.loops() || length >= shortloop)
        return;
    long times = (shortloop + length - 1) / length;
    std::vector<double> loop(s.wave.begin() + s.loopstart, s.wave.begin() + s.loopend);
    for (long i = 1; i < times; i++)
        s.wave.insert(s.wave.end(), loop.begin(), loop.end());
    s.loopend = s.loopstart + times * length;
}

// The ratios to try for a new rate: a loop's new length must be whole.
std::vector<double> ratios_near(const looped &s, double ratio)
{
    std::vector<double> tries;
    if (s.loops()) {
        double length = static_cast<double>(s.loopend - s.loopstart);
        long shortest = std::max(1L, std::lround(length * ratio));
        long longest = std::max(shortest, std::lround(length * ratio * (1 + ratesearch)));
        long stride = std::max(1L, (longest - shortest) / ratetries);
        for (long n = shortest; n <= longest; n += stride)
            tries.push_back(static_cast<double>(n) / length);
    } else {
        for (int i = 0; i <= ratetries; i++)
            tries.push_back(ratio * (1 + ratesearch * i / ratetries));
    }
    return tries;
}

void shape_layer(layer &l, const notetimes &notes, int mixrate, report &r)
{
    std::vector<int> played;
    for (const auto &note : notes)
        played.push_back(note.first);
    double oldrate = l.rate(), oldroot = l.root();
    long width = l.wide() ? 2 : 1;
    r.bytesbefore += static_cast<long>(l.sound.wave.size()) * width;
    tuning original = tuned(played, get(l.header, rateat, 2), get(l.header, rootat, 4), oldrate, oldroot, mixrate);
    double before = original.worst;

    keep_heard(l, notes);
    double ratio = 1;
    if (can_resample(l)) {
        double edge = band_edge(l.sound.wave, oldrate, nearlyall);
        double slowest = 1e9;  // frames a second, of the rate
        for (int note : played)
            slowest = std::min(slowest, frames_per_second(l, note) / oldrate);
        double wanted = std::max({lowestrate, 2 * edge / keptband, imagefloor / slowest});
        if (wanted < oldrate * worthwhile) {
            ratio = wanted / oldrate;
            lengthen_loop(l.sound);
        }
    }
    tuning best;
    double bestratio = 1;
    for (double tried : ratio < 1 ? ratios_near(l.sound, ratio) : std::vector<double>{1.0}) {
        tuning t = tune(played, oldrate * tried, oldroot, mixrate);
        if (t.better_than(best)) {
            best = t;
            bestratio = tried;
        }
    }
    if (bestratio != 1) {
        l.sound = resample(l.sound, bestratio);
        l.header[fractionsat] = 0;
    }
    if (best.worst > std::max(before, intune))
        fail("notes " + std::to_string(played.front()) + "-" + std::to_string(played.back()) + " would sound " +
             std::to_string(best.worst) + " cents off their pitch");
    put(l.header, rateat, 2, best.rate);
    put(l.header, rootat, 4, best.root);
    r.bytesafter += static_cast<long>(l.sound.wave.size()) * width;
    r.worstbefore = std::max(r.worstbefore, before);
    r.worstafter = std::max(r.worstafter, best.worst);
    char line[200];
    std::snprintf(
        line, sizeof line,
        "  notes %3d-%-3d %5.0f -> %5lu Hz, %7zu frames, loop %s, cents off: worst %4.1f -> %4.1f, mean %4.1f "
        "-> %4.1f\n",
        played.front(), played.back(), oldrate, best.rate, l.sound.wave.size(), l.sound.loops() ? "kept" : "none",
        before, best.worst, original.mean, best.mean);
    r.lines += line;
}

// ---- whole patches

struct entry {
    std::string kind;
    int number = 0;
    std::string from, to;
};

std::vector<entry> read_list(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        fail("cannot read " + path);
    std::vector<entry> list;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        entry e;
        if (!(words >> e.kind))
            continue;
        if (!(words >> e.number >> e.from >> e.to) || (e.kind != "tone" && e.kind != "drum"))
            fail(path + ": not a patch line: " + line);
        list.push_back(e);
    }
    return list;
}

std::string shape_tone(const entry &e, const notetimes &notes, double gain, int mixrate)
{
    patch p = read_patch(e.from);
    std::map<size_t, notetimes> onlayer;
    for (const auto &[note, seconds] : notes)
        for (size_t i : layers_for(p, note))
            onlayer[i][note] = seconds;
    std::vector<layer> kept;
    report r;
    for (size_t i = 0; i < p.layers.size(); i++) {
        if (!onlayer.count(i))
            continue;
        kept.push_back(p.layers[i]);
        shape_layer(kept.back(), onlayer[i], mixrate, r);
    }
    size_t layers = p.layers.size();
    p.layers = kept;
    write_patch(e.to, p, gain);
    char head[160];
    std::snprintf(head, sizeof head, "program %d: %zu of %zu layers, %ld -> %ld bytes, worst %.1f -> %.1f cents\n",
                  e.number, kept.size(), layers, r.bytesbefore, r.bytesafter, r.worstbefore, r.worstafter);
    return head + r.lines;
}

}  // namespace

void fail(const std::string &what)
{
    std::fprintf(stderr, "kubiral_patchshape: %s\n", what.c_str());
    std::exit(1);
}

int main(int argc, char **argv)
{
    if (argc < 6)
        fail("usage: kubiral_patchshape <gain> <mix rate> <list> <report> <tune.mid>...");
    char *end;
    double gain = std::strtod(argv[1], &end);
    if (*end || !(gain > 0 && gain <= 1))
        fail(std::string("the gain must be a number above 0 and at most 1, not ") + argv[1]);
    long mixrate = std::strtol(argv[2], &end, 10);
    if (*end || mixrate < 8000 || mixrate > 192000)
        fail(std::string("not a mixing rate: ") + argv[2]);
    std::set<int> drums;
    std::map<int, notetimes> notes = tune_notes(std::vector<std::string>(argv + 5, argv + argc), drums);
    std::string summary;
    for (const entry &e : read_list(argv[3])) {
        if (e.kind == "drum" && drums.count(e.number)) {
            patch p = read_patch(e.from);
            write_patch(e.to, p, gain);
        } else if (e.kind == "tone" && notes.count(e.number)) {
            summary += shape_tone(e, notes[e.number], gain, static_cast<int>(mixrate));
        }
    }
    std::ofstream out(argv[4]);
    if (!(out << summary) || !out.flush())
        fail(std::string("cannot write ") + argv[4]);
    return 0;
}
