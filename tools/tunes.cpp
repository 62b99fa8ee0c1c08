// The ten tunes, written down as data in a small text notation and turned
// into Standard MIDI Files (format 1) for the game library's MIDI player.
//
// A tune is a list of instruments (tracks), a list of sections and the order
// in which the sections play. A section gives each track one line:
//
//   melody lines   MML-like: o4 sets the octave (o4 c = middle C), < and >
//                  step it, l8 sets the default length; notes c d e f g a b
//                  with # or - (sharp, flat, = natural), a length (1 2 4 8
//                  16 32, 3 6 12 24 for triplets) and dots; r is a rest;
//                  {c e g}4 is a chord; & ties into the next note; v sets
//                  the loudness (0-127), q the share of its length a note
//                  sounds (in eighths), k+2 / k-3 a key signature; | checks
//                  that a bar line falls there.
//   chord lines    "(style) Am E7:2 G/B:1.5 -:1": chord symbols, each lasting
//                  one bar or the given number of quarter beats ("-" is
//                  silence), played in the named accompaniment style.
//   drum lines     "k:x...x... s:....x...": one row per drum, a step per
//                  sixteenth (k8: for eighths), x hit, X accent, o soft.
//                  Rows repeat until the section ends, unless they end
//                  in "!" ("c:x!" is one crash at the start).
//   references     "=A" repeats the same track's line of section A, "=A.lead"
//                  another track's line; "^n" after it transposes by n
//                  semitones.
//
// An accompaniment style is a pattern over the tones of the current chord:
// 1 3 5 7 are root, third, fifth and seventh (sixth, or the octave when the
// chord has none), 8 the octave, 9 the third above it, 0 the bass note
// (the slash note, else the root); a , or ' after a tone moves it an octave
// down or up; several tones in one token sound together. A token's length
// follows a /, "*" holds to the end of the chord. The pattern starts again
// with each chord.
#include "assetgen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

constexpr int ppq = 480;                 // ticks per quarter note
constexpr long whole_note = 4 * ppq;
constexpr int drum_channel = 9;          // General MIDI percussion (channel 10)
constexpr int default_velocity = 90;
constexpr int default_gate = 7;          // notes sound 7/8 of their length
constexpr int reverb_level = 40;         // controller 91
// Every channel volume is scaled by this, and by its tune's trim. How far
// the music sits under the sound effects is set by the patch set's gain
// (tools/patches.cmake), which keeps these volumes in the synthesiser's fine
// steps; the mix test measures the two together.
constexpr double mix_scale = 0.72;
// The library's player applies a channel volume only after the events of
// the moment it is read in, so the first notes wait this long for theirs.
constexpr long lead_in = ppq / 16;

// ---------------------------------------------------------------- the data

struct instrument {
    const char *name;
    int program;   // General MIDI program 0-127; ignored on the drum channel
    int channel;   // 0-15, drum_channel for percussion
    int volume;    // controller 7
    int pan;       // controller 10, 64 = centre
};

struct line {
    const char *track;
    const char *text;
};

struct section {
    const char *name;
    int bars;
    int tempo;     // quarter notes per minute from here on; 0 keeps the last
    std::vector<line> lines;
};

struct style {
    const char *name;
    const char *pattern;
};

struct tune {
    const char *title;
    int tempo;
    int beats;      // time signature: beats per bar ...
    int beat_unit;  // ... of this note value (4: quarters, 8: eighths)
    std::vector<instrument> instruments;
    std::vector<style> styles;
    std::vector<section> sections;
    const char *order;  // section names separated by spaces
    double trim = 0;    // dB on every channel volume, so that the loudest moments of all tunes come out alike
};

extern const std::vector<tune> tunebook;

// ---------------------------------------------------------------- notes

struct note {
    long start, length;  // written length; ties add up
    int pitch, velocity;
    int gate = 8;        // it sounds gate/8 of its length
};

// Where a line is being read, for the messages of malformed data.
struct place {
    std::string where;
    [[noreturn]] void error(const std::string &what, const char *at) const
    {
        fail(where + ": " + what + " at \"" + std::string(at).substr(0, 24) + "\"");
    }
};

long read_number(const char *&p)
{
    long n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)))
        n = n * 10 + (*p++ - '0');
    return n;
}

// A note length such as 8, 4. or 16; the default when none is written.
long read_length(const char *&p, long fallback, const place &at)
{
    const char *start = p;
    long length = fallback;
    if (std::isdigit(static_cast<unsigned char>(*p))) {
        long n = read_number(p);
        if (n <= 0 || whole_note % n != 0)
            at.error("no such note length", start);
        length = whole_note / n;
    }
    for (long add = length / 2; *p == '.'; add /= 2, p++)
        length += add;
    return length;
}

constexpr int letter_semitone[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
const char sharp_order[] = "fcgdaeb";
const char flat_order[] = "beadgcf";

struct melody_reader {
    place at;
    long tick = 0;
    int octave = 4;
    long length = whole_note / 4;
    int velocity = default_velocity;
    int gate = default_gate;
    int key[7] = {};  // alteration of each letter a..g by the key signature
    std::vector<note> notes;
    bool tie = false;
    long bar_length;

    int pitch_of(const char *&p, int oct)
    {
        int letter = *p++ - 'a';
        int alter = key[letter];
        if (*p == '=' || *p == '#' || *p == '+' || *p == '-') {
            alter = 0;
            for (; *p == '#' || *p == '+' || *p == '-' || *p == '='; p++)
                alter += *p == '-' ? -1 : *p == '=' ? 0 : 1;
        }
        return 12 * (oct + 1) + letter_semitone[letter] + alter;
    }

    void sound(const std::vector<int> &pitches, long len)
    {
        if (tie) {
            // extend the notes that the tie carries over
            for (note &n : notes)
                if (n.start + n.length == tick &&
                    std::find(pitches.begin(), pitches.end(), n.pitch) != pitches.end())
                    n.length += len;
            tie = false;
        } else {
            for (int p : pitches)
                notes.push_back({tick, len, p, velocity, gate});
        }
        tick += len;
    }

    void key_signature(int count)
    {
        std::fill(std::begin(key), std::end(key), 0);
        for (int i = 0; i < std::abs(count) && i < 7; i++) {
            char letter = count > 0 ? sharp_order[i] : flat_order[i];
            key[letter - 'a'] = count > 0 ? 1 : -1;
        }
    }

    void read(const char *p)
    {
        while (*p) {
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
            const char *here = p;
            if (std::isspace(static_cast<unsigned char>(c))) {
                p++;
            } else if (c >= 'a' && c <= 'g') {
                int pitch = pitch_of(p, octave);
                sound({pitch}, read_length(p, length, at));
                tie = tie || *p == '&';
                if (*p == '&')
                    p++;
            } else if (c == 'r') {
                p++;
                tick += read_length(p, length, at);
            } else if (c == '&') {
                tie = true;
                p++;
            } else if (c == '{') {
                std::vector<int> chord;
                int oct = octave;
                for (p++; *p && *p != '}';) {
                    if (*p >= 'a' && *p <= 'g')
                        chord.push_back(pitch_of(p, oct));
                    else if (*p == '>' || *p == '<')
                        oct += *p++ == '>' ? 1 : -1;
                    else if (std::isspace(static_cast<unsigned char>(*p)))
                        p++;
                    else
                        at.error("unexpected character in a chord", p);
                }
                if (*p != '}')
                    at.error("chord not closed", here);
                p++;
                sound(chord, read_length(p, length, at));
                tie = tie || *p == '&';
                if (*p == '&')
                    p++;
            } else if (c == 'o') {
                p++;
                octave = static_cast<int>(read_number(p));
            } else if (c == '>' || c == '<') {
                octave += *p++ == '>' ? 1 : -1;
            } else if (c == 'l') {
                p++;
                length = read_length(p, length, at);
            } else if (c == 'v') {
                p++;
                velocity = std::clamp(static_cast<int>(read_number(p)), 1, 127);
            } else if (c == 'q') {
                p++;
                gate = std::clamp(static_cast<int>(read_number(p)), 1, 8);
            } else if (c == 'k') {
                p++;
                int sign = *p == '-' ? -1 : 1;
                if (*p == '-' || *p == '+')
                    p++;
                key_signature(sign * static_cast<int>(read_number(p)));
            } else if (c == '|') {
                if (tick % bar_length != 0)
                    at.error("bar line " + std::to_string(tick % bar_length) + " ticks into a bar", p);
                p++;
            } else {
                at.error("unexpected character", p);
            }
        }
    }
};

std::vector<note> read_melody(const char *text, long bar_length, const place &at)
{
    melody_reader r;
    r.at = at;
    r.bar_length = bar_length;
    r.read(text);
    return r.notes;
}

// ---------------------------------------------------------------- chords

struct chord {
    int root = -1;      // pitch class; -1 for silence
    int bass = -1;      // pitch class of the slash note
    std::vector<int> tones;  // intervals above the root: root, third, fifth[, seventh]
    long length = 0;
};

struct quality {
    const char *suffix;
    std::vector<int> tones;
};

// Longest suffixes first, so that "m7" is not read as "m".
const quality qualities[] = {
    {"maj7", {0, 4, 7, 11}}, {"m7b5", {0, 3, 6, 10}}, {"dim7", {0, 3, 6, 9}},
    {"sus4", {0, 5, 7}},     {"sus2", {0, 2, 7}},     {"aug", {0, 4, 8}},
    {"dim", {0, 3, 6}},      {"m7", {0, 3, 7, 10}},   {"m6", {0, 3, 7, 9}},
    {"m", {0, 3, 7}},        {"7", {0, 4, 7, 10}},    {"6", {0, 4, 7, 9}},
    {"", {0, 4, 7}},
};

int pitch_class(const char *&p, const place &at)
{
    char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (letter < 'a' || letter > 'g')
        at.error("chord root expected", p);
    p++;
    int pc = letter_semitone[letter - 'a'];
    if (*p == '#')
        pc++, p++;
    else if (*p == 'b')
        pc--, p++;
    return (pc + 12) % 12;
}

std::vector<chord> read_chords(const char *text, long bar_length, const place &at)
{
    std::vector<chord> chords;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        if (word == "|")
            continue;
        const char *p = word.c_str();
        chord c;
        if (*p == '-') {
            p++;
        } else {
            c.root = pitch_class(p, at);
            const quality *q = std::find_if(std::begin(qualities), std::end(qualities),
                                            [p](const quality &k) { return std::strncmp(p, k.suffix, std::strlen(k.suffix)) == 0; });
            c.tones = q->tones;
            p += std::strlen(q->suffix);
            c.bass = c.root;
            if (*p == '/') {
                p++;
                c.bass = pitch_class(p, at);
            }
        }
        c.length = bar_length;
        if (*p == ':') {
            char *end;
            double beats = std::strtod(p + 1, &end);
            c.length = std::lround(beats * ppq);
            p = end;
        }
        if (*p || c.length <= 0)
            at.error("malformed chord", word.c_str());
        chords.push_back(c);
    }
    return chords;
}

// The pitch of tone digit d (with octave marks) of chord c, the root
// placed in the given octave.
int chord_tone(const chord &c, char digit, int octave)
{
    int base = 12 * (octave + 1) + c.root;
    bool has_seventh = c.tones.size() > 3;
    switch (digit) {
    case '0': return 12 * (octave + 1) + c.bass - (c.bass > c.root ? 12 : 0);
    case '1': return base;
    case '3': return base + c.tones[1];
    case '5': return base + c.tones[2];
    case '7': return base + (has_seventh ? c.tones[3] : 12);
    case '8': return base + 12;
    default: return base + 12 + c.tones[1];  // '9'
    }
}

// Plays the style's pattern over each chord in turn.
std::vector<note> accompany(const char *pattern, const std::vector<chord> &chords, const place &at)
{
    std::vector<note> notes;
    long tick = 0;
    for (const chord &c : chords) {
        long end = tick + c.length;
        if (c.root < 0) {
            tick = end;
            continue;
        }
        int octave = 3, velocity = default_velocity, gate = default_gate;
        long length = whole_note / 4;
        std::istringstream tokens(pattern);
        std::string token;
        long pass_start = tick;
        for (long t = tick; t < end;) {
            if (!(tokens >> token)) {  // the pattern repeats
                if (t == pass_start)
                    at.error("style pattern takes no time", pattern);
                pass_start = t;
                tokens.clear();
                tokens.seekg(0);
                continue;
            }
            const char *p = token.c_str();
            if (*p == 'o' || *p == 'v' || *p == 'q' || *p == 'l') {
                char what = *p++;
                if (what == 'l') {
                    length = read_length(p, length, at);
                } else {
                    int n = static_cast<int>(read_number(p));
                    (what == 'o' ? octave : what == 'v' ? velocity : gate) = n;
                }
                continue;
            }
            std::vector<int> pitches;
            bool rest = *p == 'r';
            if (rest)
                p++;
            while (std::isdigit(static_cast<unsigned char>(*p))) {
                int pitch = chord_tone(c, *p++, octave);
                for (; *p == ',' || *p == '\''; p++)
                    pitch += *p == ',' ? -12 : 12;
                pitches.push_back(pitch);
            }
            long len = length;
            if (*p == '*') {
                len = end - t;
                p++;
            } else if (*p == '/') {
                p++;
                len = read_length(p, length, at);
            }
            if (*p || (!rest && pitches.empty()))
                at.error("malformed pattern token", token.c_str());
            len = std::min(len, end - t);
            for (int pitch : pitches)
                notes.push_back({t, len, pitch, velocity, gate});
            t += len;
        }
        tick = end;
    }
    return notes;
}

// ---------------------------------------------------------------- drums

struct drum {
    char letter;
    int key;  // General MIDI percussion key
};

const drum drumkit[] = {
    {'k', 36},  // bass drum
    {'s', 38},  // snare
    {'l', 39},  // hand clap
    {'h', 42},  // closed hi-hat
    {'p', 44},  // pedal hi-hat
    {'o', 46},  // open hi-hat
    {'t', 45},  // low tom
    {'m', 47},  // middle tom
    {'T', 50},  // high tom
    {'c', 49},  // crash cymbal
    {'r', 51},  // ride cymbal
    {'a', 54},  // tambourine
};

int step_velocity(char c)
{
    switch (c) {
    case 'X': return 118;
    case 'x': return 92;
    case 'o': return 62;
    default: return 0;
    }
}

std::vector<note> read_drums(const char *text, long section_length, const place &at)
{
    std::vector<note> notes;
    std::istringstream rows(text);
    std::string row;
    while (rows >> row) {
        const char *p = row.c_str();
        const drum *d = std::find_if(std::begin(drumkit), std::end(drumkit),
                                     [p](const drum &k) { return k.letter == *p; });
        if (d == std::end(drumkit))
            at.error("no such drum", p);
        p++;
        long step = whole_note / 16;
        if (std::isdigit(static_cast<unsigned char>(*p)))
            step = read_length(p, step, at);
        if (*p++ != ':' || !*p)
            at.error("drum row needs ':' and steps", row.c_str());
        std::string steps = p;
        bool once = steps.back() == '!';
        if (once)
            steps.pop_back();
        for (long t = 0, i = 0; t < section_length && !(once && i >= static_cast<long>(steps.size())); t += step, i++) {
            char c = steps[static_cast<size_t>(i) % steps.size()];
            if (c != '.' && c != '-' && step_velocity(c) == 0)
                at.error("unknown drum step", row.c_str());
            if (step_velocity(c) > 0)
                notes.push_back({t, step, d->key, step_velocity(c)});
        }
    }
    return notes;
}

// ---------------------------------------------------------------- tunes

const section &find_section(const tune &t, const std::string &name)
{
    for (const section &s : t.sections)
        if (name == s.name)
            return s;
    fail(std::string(t.title) + ": no section " + name);
}

extern const std::vector<style> common_styles;

const char *find_style(const tune &t, const std::string &name)
{
    for (const auto *list : {&t.styles, &common_styles})
        for (const style &s : *list)
            if (name == s.name)
                return s.pattern;
    fail(std::string(t.title) + ": no style " + name);
}

// The text of a track's line in a section, references followed; empty
// when the section leaves the track silent.
std::string line_text(const tune &t, const section &s, const std::string &track, int &transpose, int depth = 0)
{
    for (const line &l : s.lines) {
        if (track != l.track)
            continue;
        std::string text = l.text;
        if (text.empty() || text[0] != '=')
            return text;
        if (depth > 8)
            fail(std::string(t.title) + ": references go round in circles");
        std::string ref = text.substr(1);
        size_t caret = ref.find('^');
        if (caret != std::string::npos) {
            transpose += std::atoi(ref.c_str() + caret + 1);
            ref.resize(caret);
        }
        size_t dot = ref.find('.');
        std::string other = dot == std::string::npos ? track : ref.substr(dot + 1);
        if (dot != std::string::npos)
            ref.resize(dot);
        return line_text(t, find_section(t, ref), other, transpose, depth + 1);
    }
    return "";
}

long bar_ticks(const tune &t) { return whole_note * t.beats / t.beat_unit; }

std::vector<note> section_notes(const tune &t, const section &s, const instrument &ins)
{
    place at{std::string(t.title) + ", section " + s.name + ", " + ins.name};
    int transpose = 0;
    std::string text = line_text(t, s, ins.name, transpose);
    long length = bar_ticks(t) * s.bars;
    std::vector<note> notes;
    long end = 0;
    if (text.empty())
        return notes;
    if (ins.channel == drum_channel) {
        notes = read_drums(text.c_str(), length, at);
        end = length;
    } else if (text[0] == '(') {
        size_t close = text.find(')');
        if (close == std::string::npos)
            at.error("style name not closed", text.c_str());
        std::vector<chord> chords = read_chords(text.c_str() + close + 1, bar_ticks(t), at);
        for (const chord &c : chords)
            end += c.length;
        notes = accompany(find_style(t, text.substr(1, close - 1)), chords, at);
    } else {
        notes = read_melody(text.c_str(), bar_ticks(t), at);
        for (const note &n : notes)
            end = std::max(end, n.start + n.length);
        end = std::max(end, length);  // trailing rests are fine, overruns are not
        for (const note &n : notes)
            if (n.start >= length)
                at.error("line runs past the section's " + std::to_string(s.bars) + " bars", text.c_str());
    }
    if (end != length && ins.channel != drum_channel && text[0] == '(')
        at.error("chords fill " + std::to_string(end) + " of " + std::to_string(length) + " ticks", text.c_str());
    for (note &n : notes) {
        n.pitch += ins.channel == drum_channel ? 0 : transpose;
        n.length = std::min(n.length, length - n.start);
        if (n.pitch < 0 || n.pitch > 127)
            at.error("note out of range", text.c_str());
    }
    return notes;
}

std::vector<std::string> order_of(const tune &t)
{
    std::vector<std::string> names;
    std::istringstream words(t.order);
    std::string w;
    while (words >> w)
        names.push_back(w);
    return names;
}

// ---------------------------------------------------------------- MIDI file

struct event {
    long tick;
    int rank;  // at equal ticks: note-offs, then set-up, then note-ons
    std::vector<uint8_t> bytes;
};

void put_varlen(std::vector<uint8_t> &out, unsigned long v)
{
    uint8_t buf[5];
    int n = 0;
    buf[n++] = v & 0x7f;
    while (v >>= 7)
        buf[n++] = static_cast<uint8_t>((v & 0x7f) | 0x80);
    while (n)
        out.push_back(buf[--n]);
}

void put_be(std::vector<uint8_t> &out, unsigned long v, int bytes)
{
    while (bytes--)
        out.push_back(static_cast<uint8_t>((v >> (8 * bytes)) & 0xff));
}

event meta(long tick, uint8_t type, const std::vector<uint8_t> &data)
{
    event e{tick, 1, {0xff, type}};
    put_varlen(e.bytes, data.size());
    e.bytes.insert(e.bytes.end(), data.begin(), data.end());
    return e;
}

event text_meta(long tick, uint8_t type, const std::string &s)
{
    return meta(tick, type, std::vector<uint8_t>(s.begin(), s.end()));
}

event tempo_event(long tick, int bpm)
{
    std::vector<uint8_t> data;
    put_be(data, 60000000ul / static_cast<unsigned long>(bpm), 3);
    return meta(tick, 0x51, data);
}

std::vector<uint8_t> track_chunk(std::vector<event> events, long end)
{
    std::stable_sort(events.begin(), events.end(), [](const event &a, const event &b) {
        return a.tick != b.tick ? a.tick < b.tick : a.rank < b.rank;
    });
    events.push_back(meta(end, 0x2f, {}));
    std::vector<uint8_t> body;
    long last = 0;
    for (const event &e : events) {
        put_varlen(body, static_cast<unsigned long>(e.tick - last));
        body.insert(body.end(), e.bytes.begin(), e.bytes.end());
        last = e.tick;
    }
    std::vector<uint8_t> chunk = {'M', 'T', 'r', 'k'};
    put_be(chunk, body.size(), 4);
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

uint8_t status(int kind, int channel) { return static_cast<uint8_t>(kind | channel); }

uint8_t channel_volume(const tune &t, const instrument &ins)
{
    long v = std::lround(ins.volume * mix_scale * std::pow(10.0, t.trim / 20));
    if (v < 1 || v > 127)
        fail(std::string(t.title) + ", " + ins.name + ": channel volume " + std::to_string(v) + " out of range");
    return static_cast<uint8_t>(v);
}

std::vector<uint8_t> midi_file(const tune &t)
{
    std::vector<std::string> order = order_of(t);
    std::vector<event> conductor = {text_meta(0, 0x03, t.title)};
    int log2_unit = 0;
    while ((1 << log2_unit) < t.beat_unit)
        log2_unit++;
    conductor.push_back(meta(0, 0x58, {static_cast<uint8_t>(t.beats), static_cast<uint8_t>(log2_unit), 24, 8}));
    conductor.push_back(tempo_event(0, t.tempo));

    std::vector<long> starts;
    long end = lead_in;
    for (const std::string &name : order) {
        const section &s = find_section(t, name);
        if (s.tempo > 0)
            conductor.push_back(tempo_event(end, s.tempo));
        starts.push_back(end);
        end += bar_ticks(t) * s.bars;
    }

    std::vector<std::vector<uint8_t>> chunks = {track_chunk(conductor, end)};
    for (const instrument &ins : t.instruments) {
        std::vector<event> events = {text_meta(0, 0x03, ins.name)};
        int ch = ins.channel;
        if (ch != drum_channel)
            events.push_back({0, 1, {status(0xc0, ch), static_cast<uint8_t>(ins.program)}});
        events.push_back({0, 1, {status(0xb0, ch), 7, channel_volume(t, ins)}});
        events.push_back({0, 1, {status(0xb0, ch), 10, static_cast<uint8_t>(ins.pan)}});
        events.push_back({0, 1, {status(0xb0, ch), 91, reverb_level}});
        for (size_t i = 0; i < order.size(); i++)
            for (const note &n : section_notes(t, find_section(t, order[i]), ins)) {
                long on = starts[i] + n.start;
                uint8_t key = static_cast<uint8_t>(n.pitch);
                events.push_back({on, 2, {status(0x90, ch), key, static_cast<uint8_t>(n.velocity)}});
                events.push_back({on + std::max(n.length * n.gate / 8, 1L), 0, {status(0x80, ch), key, 0}});
            }
        chunks.push_back(track_chunk(events, end));
    }

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    put_be(file, chunks.size(), 2);
    put_be(file, ppq, 2);
    for (const auto &c : chunks)
        file.insert(file.end(), c.begin(), c.end());
    return file;
}

void save_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        fail("cannot write " + path);
}

}  // namespace

void make_tunes(const std::string &dir)
{
    for (size_t n = 0; n < tunebook.size(); n++)
        save_file(dir + "/tune" + std::to_string(n) + ".mid", midi_file(tunebook[n]));
}

// ================================================================ the tunes
//
// Tune n is the game's tune number n; tune 8 plays on the title screen.
// The classical pieces are long out of copyright; the arrangements, the
// added episodes and the other tunes are our own.

namespace {

// The few General MIDI instruments the tunes use; the patch set holds only these.
constexpr int piano = 0;
constexpr int harpsichord = 6;
constexpr int glockenspiel = 9;
constexpr int finger_bass = 33;
constexpr int pizzicato = 45;
constexpr int strings = 48;
constexpr int horn = 60;
constexpr int clarinet = 71;
constexpr int flute = 73;
constexpr int drums = 0;
constexpr int centre = 64;

const std::vector<style> common_styles = {
    {"pad", "o4 v52 q8 135*"},
    {"padlow", "o3 v50 q8 358*"},
    {"root4", "o2 q6 0/4"},
    {"root8", "o2 q5 0/8"},
    {"octaves", "o2 q5 0/8 0'/8"},
    {"rootfifth", "o2 q6 0/4 5,/4"},
    {"offbeat", "o4 q4 v72 r/8 135/8"},
    {"block", "o4 q6 v70 135/4"},
    {"arp8", "o4 q8 v64 l8 1 5 8 5"},
    {"arp16", "o4 q8 v60 l16 1 3 5 8"},
    {"held", "o2 q8 0*"},
};

const std::vector<tune> tunebook = {
    // 0: Rondo alla turca (W. A. Mozart, from the Piano Sonata K. 331),
    // with a march episode of our own in A major.
    {"Rondo alla turca", 126, 2, 4,
     {{"lead", flute, 0, 100, centre}, {"lead2", clarinet, 1, 108, 54}, {"harm", pizzicato, 2, 84, 84},
      {"bass", finger_bass, 3, 108, centre}, {"pad", strings, 4, 60, 40}, {"drums", drums, drum_channel, 92, centre}},
     {{"oompah", "o4 q4 v70 r/8 135/8"}, {"march", "o2 q5 0/8 r/8 5,/8 r/8"}},
     {
         {"I", 2, 0,
          {{"lead", "r2 | r4 o4 l16 b a g# a |"},
           {"bass", "(march) Am Am"},
           {"drums", "k:x...x... h:..o...o."}}},
         {"A", 8, 0,
          {{"lead", "o5 l16 c8 r8 d c < b > c | e8 r8 f e d# e | b a g# a b a g# a | > c4 < a8 > c8 |"
                    "< b8 a8 g#8 a8 | b8 a8 g#8 a8 | b8 a8 g#8 f#8 | e4 < b a g# a |"},
           {"harm", "(oompah) Am Am Am Am E E E E"},
           {"bass", "(march) Am Am Am Am E E E E"},
           {"drums", "k:x...x... h:..o...o."}}},
         {"A2", 8, 0,
          {{"lead", "o5 l16 c8 r8 d c < b > c | e8 r8 f e d# e | b a g# a b a g# a | > c4 < a8 b8 |"
                    "> c8 < b8 a8 g#8 | a8 e8 f8 d8 | c4 < b8. a16 | a4 r4 |"},
           {"harm", "(oompah) Am Am Am Am Am:1 E:1 Am:1 Dm:1 Am:1 E:1 Am"},
           {"bass", "(march) Am Am Am Am Am:1 E:1 Am:1 Dm:1 Am:1 E:1 Am"},
           {"drums", "k:x...x... h:..o...o."}}},
         {"Ab", 8, 0,
          {{"lead2", "=A.lead"}, {"harm", "=A"}, {"bass", "=A"}, {"pad", "(pad) Am Am Am Am E E E E"},
           {"drums", "k:x...x... s:....x... h:x.x.x.x. a:..x...x."}}},
         {"A2b", 8, 0,
          {{"lead2", "=A2.lead"}, {"harm", "=A2"}, {"bass", "=A2"},
           {"pad", "(pad) Am Am Am Am Am:1 E:1 Am:1 Dm:1 Am:1 E:1 Am"},
           {"drums", "k:x...x... s:....x... h:x.x.x.x. a:..x...x."}}},
         {"B", 8, 0,
          {{"lead", "o5 l16 g8 g8 a g f e | d4 e8 f8 | g8 g8 a g f e | d4 c8 d8 |"
                    "e8 e8 f e d c | < b4 > c8 d8 | e8 e8 f e d c | < b4 b a g# a |"},
           {"lead2", "o4 l8 e e c4 | < b4 > c d | e e c4 | < b4 a b | > c c < a4 | g#4 a b | > c c < a4 | g#2 |"},
           {"harm", "(oompah) C G7 C G7 Am E Am E"},
           {"bass", "(march) C G7 C G7 Am E Am E"},
           {"drums", "c:x! k:x...x... s:....x..o h:x.x.x.x. a:..x...x."}}},
         {"M", 8, 0,
          {{"lead", "o5 l16 e8 e8 f# e d c# | < b4 > c#8 d8 | e8 e8 f# e d c# | < b4 a4 |"
                    "> c#8 < a8 > d8 < b8 | > e8 c#8 f#8 d8 | e8 a8 g#8 b8 | a4 r4 |"},
           {"harm", "(oompah) A E A E A:1 D:1 A:1 D:1 A:1 E:1 A"},
           {"bass", "(march) A E A E A:1 D:1 A:1 D:1 A:1 E:1 A"},
           {"pad", "(pad) A E A E A:1 D:1 A:1 D:1 A:1 E:1 A"},
           {"drums", "c:x! k:x...x... s:..o.x.o. h:x.x.x.x. a:xxxxxxxx"}}},
         {"M2", 8, 0,
          {{"lead", "=M^12"}, {"lead2", "=M.lead"}, {"harm", "=M"}, {"bass", "=M"}, {"pad", "=M"},
           {"drums", "c:x! k:x...x... s:..o.x.ox h:x.x.x.x. a:xxxxxxxx"}}},
         {"C", 4, 0,
          {{"lead", "o5 l8 c# e a e | c# e a e | {c# e a}4 {c# e a}4 | {< a > a}4 r4 |"},
           {"lead2", "o4 l8 a > c# e c# | < a > c# e c# | {< a > c# e}4 {< a > c# e}4 | {< a > a}4 r4 |"},
           {"harm", "(oompah) A A A:1 -:3"},
           {"bass", "o2 l8 q5 a r e r | a r e r | a4 a4 | a4 r4 |"},
           {"drums", "c:x.......x.......x...x...! k:x...x...x...x...x...x...x...x! s:x.x.x.x.x.x.xxxxX...X...X!"}}},
     },
     "I A A2 Ab A2b B A2b M M2 A A2 B A2 C", -0.5},

    // 1: Ode to Joy (L. van Beethoven, from the Ninth Symphony), three times,
    // the last a semitone higher.
    {"Ode to Joy", 112, 4, 4,
     {{"lead", strings, 0, 100, centre}, {"lead2", flute, 1, 100, 50}, {"horn", horn, 2, 96, 76},
      {"harm", pizzicato, 3, 80, 90}, {"bass", finger_bass, 4, 104, centre}, {"pad", strings, 5, 58, 36},
      {"drums", drums, drum_channel, 88, centre}},
     {},
     {
         {"I", 2, 0,
          {{"bass", "(rootfifth) D A"}, {"harm", "(offbeat) D A"}, {"drums", "k:x.......x....... h:o.o.o.o.o.o.o.o."}}},
         {"T", 16, 0,
          {{"lead", "o4 l4 f# f# g a | a g f# e | d d e f# | f#4. e8 e2 |"
                    "f# f# g a | a g f# e | d d e f# | e4. d8 d2 |"
                    "e e f# d | e f#8 g8 f# d | e f#8 g8 f# e | d e < a2 > |"
                    "f# f# g a | a g f# e | d d e f# | e4. d8 d2 |"},
           {"harm", "(offbeat) D A/C# D A D A/C# D A:2 D:2 A:2 D:2 A:2 D:2 A:2 Bm:2 G:1 A:1 A7:2 D A/C# D A:2 D:2"},
           {"bass", "(rootfifth) D A/C# D A D A/C# D A:2 D:2 A:2 D:2 A:2 D:2 A:2 Bm:2 G:1 A:1 A7:2 D A/C# D A:2 D:2"},
           {"drums", "k:x.......x....... h:o.o.o.o.o.o.o.o."}}},
         {"T2", 16, 0,
          {{"lead2", "=T.lead^12"}, {"harm", "=T"}, {"bass", "=T"},
           {"pad", "(pad) D A/C# D A D A/C# D A:2 D:2 A:2 D:2 A:2 D:2 A:2 Bm:2 G:1 A:1 A7:2 D A/C# D A:2 D:2"},
           {"horn", "o3 l2 a a | a g | f# g | a a | a a | a g | f# g | a f# |"
                    "a f# | a f# | a g | g a | a a | a g | f# g | a f# |"},
           {"drums", "c:x! k:x.......x....... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"T3", 16, 0,
          {{"lead", "=T^1"}, {"lead2", "=T.lead^13"}, {"horn", "=T2^1"}, {"harm", "=T^1"}, {"bass", "=T^1"},
           {"pad", "=T2^1"}, {"drums", "c:x! k:x.......x.x..... s:....x.......x... h:x.x.x.x.x.x.x.x. a:....x.......x..."}}},
         {"E", 2, 0,
          {{"lead", "o4 l1 {e- g b-} & | {e- g b-} |"}, {"lead2", "o5 l1 e- & | e- |"},
           {"horn", "o3 l1 b- & | b- |"}, {"bass", "o2 l4 e- b- e- b- | e-1 |"}, {"pad", "(pad) Eb:8"},
           {"drums", "c:x! k:x...x...x...x...x! s:........x.x.xxxxX!"}}},
     },
     "I T T2 T3 E", 0},

    // 2: In the Hall of the Mountain King (E. Grieg, Peer Gynt), growing
    // louder and faster with every round.
    {"In the Hall of the Mountain King", 112, 4, 4,
     {{"lead", clarinet, 0, 104, 56}, {"lead2", flute, 1, 96, 72}, {"lead3", strings, 2, 100, 40},
      {"harm", pizzicato, 3, 88, 88}, {"bass", finger_bass, 4, 108, centre}, {"horn", horn, 5, 92, 30},
      {"drums", drums, drum_channel, 92, centre}},
     {{"thump", "o4 q3 v80 r/4 135/4"}},
     {
         {"S", 8, 0,
          {{"lead", "o3 l8 b > c# d e f# d f#4 | e# c# e#4 e c e4 | < b > c# d e f# d f# b | a f# d f# a2 |"
                    "o4 f# g# a# b > c# < a# > c#4 | d < a# > d4 c# < a# > c#4 | < f# g# a# b > c# < a# > c# f# | e c# < a# > c# e2 |"},
           {"harm", "(thump) Bm C#:2 C:2 Bm D F# Daug:2 F#:2 F# F#7"},
           {"bass", "(rootfifth) Bm C#:2 C:2 Bm D F# Daug:2 F#:2 F# F#7"},
           {"drums", "k:o.......o......."}}},
         {"S2", 8, 124,
          {{"lead", "=S"}, {"harm", "=S"}, {"bass", "=S"}, {"drums", "k:x.......x....... h:o.o.o.o.o.o.o.o."}}},
         {"S3", 8, 138,
          {{"lead2", "=S.lead^12"}, {"lead", "=S"}, {"harm", "=S"}, {"bass", "=S"},
           {"drums", "k:x.......x....... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"S4", 8, 152,
          {{"lead3", "=S.lead^12"}, {"lead", "=S"}, {"harm", "=S"}, {"bass", "(root8) Bm C#:2 C:2 Bm D F# Daug:2 F#:2 F# F#7"},
           {"horn", "(padlow) Bm C#:2 C:2 Bm D F# Daug:2 F#:2 F# F#7"},
           {"drums", "c:x! k:x...x...x...x... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"S5", 8, 168,
          {{"lead3", "=S.lead^12"}, {"lead2", "=S.lead^24"}, {"lead", "=S"}, {"harm", "=S"}, {"bass", "=S4"},
           {"horn", "=S4"}, {"drums", "c:x! k:x...x...x...x... s:....x.......x.x. h:xxxxxxxxxxxxxxxx"}}},
         {"S6", 8, 184,
          {{"lead3", "=S.lead^12"}, {"lead2", "=S.lead^24"}, {"lead", "=S"}, {"harm", "=S"}, {"bass", "=S4"},
           {"horn", "=S.lead"}, {"drums", "c:x.......x.......! k:x.x.x.x.x.x.x.x. s:....x.......x.xx h:xxxxxxxxxxxxxxxx t:............xxxx"}}},
         {"E", 2, 184,
          {{"lead3", "o4 l4 {b > d f#} r {b > d f#} r | {b > d f# b}2 r2 |"}, {"lead", "o3 l4 b r b r | b2 r2 |"},
           {"lead2", "o5 l4 b r b r | b2 r2 |"}, {"horn", "o3 l4 f# r f# r | f#2 r2 |"}, {"bass", "o2 l4 q5 b r b r | b2 r2 |"},
           {"drums", "c:x.......x.......x! k:x.......x.......x! t:xxxxxxxx"}}},
     },
     "S S2 S3 S4 S5 S6 E", -0.5},

    // 3: Minuet in G (from the notebook for Anna Magdalena Bach), played
    // twice through, the second time with flute and strings.
    {"Minuet in G", 132, 3, 4,
     {{"lead", harpsichord, 0, 108, 60}, {"lead2", flute, 1, 100, 70}, {"harm", harpsichord, 2, 80, 80},
      {"bass", finger_bass, 3, 96, centre}, {"pad", strings, 4, 56, 40}, {"drums", drums, drum_channel, 80, centre}},
     {{"minuet", "o3 q5 v74 0/4 o4 135/4 135/4"}},
     {
         {"A", 8, 0,
          {{"lead", "o5 l8 d4 < g a b > c | d4 < g4 g4 | > e4 c d e f# | g4 < g4 g4 |"
                    "> c4 d c < b a | b4 > c < b a g | f#4 g a b g | a2. |"},
           {"harm", "(minuet) G G C G C G D D"},
           {"drums", "k:x........... a:....o...o..."}}},
         {"A1", 8, 0,
          {{"lead", "o5 l8 d4 < g a b > c | d4 < g4 g4 | > e4 c d e f# | g4 < g4 g4 |"
                    "> c4 d c < b a | b4 > c < b a g | a4 b a g f# | g2. |"},
           {"harm", "(minuet) G G C G C G D G"},
           {"drums", "k:x........... a:....o...o..."}}},
         {"B", 8, 0,
          {{"lead", "o5 l8 b4 g a b g | a4 d e f# d | g4 e f# g d | c#4 < b > c# < a4 |"
                    "a b > c# d e f# | g4 f#4 e4 | f#4 < a4 > c#4 | d2. |"},
           {"harm", "(minuet) G D G A A A7 D:1 A7:2 D"},
           {"drums", "k:x........... a:....o...o..."}}},
         {"B1", 8, 0,
          {{"lead", "o5 l8 d4 < g f# g4 | > e4 < g f# g4 | > d4 c4 < b4 | a g f# g a4 |"
                    "d e f# g a b | > c4 < b4 a4 | b > d < g4 f#4 | g2. |"},
           {"harm", "(minuet) G C G D D Am G:2 D:1 G"},
           {"drums", "k:x........... a:....o...o..."}}},
         {"A2", 8, 0,
          {{"lead2", "=A.lead"}, {"harm", "=A"}, {"bass", "(root4) G G C G C G D D"}, {"pad", "(pad) G G C G C G D D"},
           {"drums", "c:x! k:x........... h:..x.x...x.x. a:....x...x..."}}},
         {"A21", 8, 0,
          {{"lead2", "=A1.lead"}, {"harm", "=A1"}, {"bass", "(root4) G G C G C G D G"}, {"pad", "(pad) G G C G C G D G"},
           {"drums", "k:x........... h:..x.x...x.x. a:....x...x..."}}},
         {"B2", 8, 0,
          {{"lead2", "=B.lead"}, {"lead", "=B^-12"}, {"harm", "=B"}, {"bass", "(root4) G D G A A A7 D:1 A7:2 D"},
           {"pad", "(pad) G D G A A A7 D:1 A7:2 D"}, {"drums", "k:x.....x..... h:..x.x...x.x. a:....x...x..."}}},
         {"B21", 8, 0,
          {{"lead2", "=B1.lead"}, {"lead", "=B1^-12"}, {"harm", "=B1"}, {"bass", "(root4) G C G D D Am G:2 D:1 G"},
           {"pad", "(pad) G C G D D Am G:2 D:1 G"}, {"drums", "k:x.....x..... h:..x.x...x.x. a:....x...x..."}}},
         {"E", 2, 0,
          {{"lead2", "o5 l4 d < b g | g2. |"}, {"lead", "o4 l4 {g b} {d g} {< b > d} | {< g b > d g}2. |"},
           {"bass", "o2 l4 g d < b | g2. |"}, {"pad", "(pad) G G"}, {"drums", "c:x...........x! k:x...x...x...x!"}}},
     },
     "A A1 B B1 A2 A21 B2 B21 E", 4},

    // 4: Für Elise (L. van Beethoven, Bagatelle WoO 59), three rounds: piano,
    // then flute, then strings over a light beat.
    {"Fur Elise", 120, 3, 8,
     {{"lead", piano, 0, 110, centre}, {"lead2", flute, 1, 100, 70}, {"lead3", strings, 2, 96, 50},
      {"glock", glockenspiel, 3, 70, 84}, {"bass", finger_bass, 4, 100, centre}, {"pad", strings, 5, 52, 40},
      {"drums", drums, drum_channel, 84, centre}},
     {{"hold", "o2 q7 0/4."}},
     {
         {"I", 1, 0, {{"lead", "r4 o5 l16 e d# |"}}},
         {"A", 8, 0,
          {{"lead", "o5 l16 e d# e < b > d c | < a8 r c e a | b8 r e g# b | > c8 r < e > e d# |"
                    "e d# e < b > d c | < a8 r c e a | b8 r e > c < b | a8 r8 > e d# |"},
           {"pad", "(pad) - Am E Am - Am E Am"}}},
         {"A1", 8, 0,
          {{"lead", "o5 l16 e d# e < b > d c | < a8 r c e a | b8 r e g# b | > c8 r < e > e d# |"
                    "e d# e < b > d c | < a8 r c e a | b8 r e > c < b | a8 r b > c d |"},
           {"pad", "(pad) - Am E Am - Am E Am"}}},
         {"X", 8, 0,
          {{"lead", "o5 l16 e8. < g > f e | d8. < f > e d | c8. < e > d c | < b8 r e > e r |"
                    "r e > e r r < d# | e r r d# e d# | e d# e d# e d# | e8 r8 e d# |"},
           {"pad", "(pad) C G Am E E E E E"}}},
         {"A2", 8, 0,
          {{"lead2", "=A.lead"}, {"bass", "(hold) - Am E Am - Am E Am"}, {"drums", "k:x..... h:..o.o."}}},
         {"A21", 8, 0,
          {{"lead2", "=A1.lead"}, {"bass", "=A2"}, {"drums", "k:x..... h:..o.o."}}},
         {"X2", 8, 0,
          {{"lead2", "=X.lead"}, {"bass", "(hold) C G Am E E E E E"}, {"pad", "=X"},
           {"drums", "k:x.....x..... s:......o..... h:..o.o...o.o."}}},
         {"A3", 8, 0,
          {{"lead3", "=A.lead"}, {"glock", "=A.lead^12"}, {"bass", "=A2"}, {"pad", "=A"},
           {"drums", "c:x! k:x.....x..... s:......x..... h:x.x.x.x.x.x."}}},
         {"A31", 8, 0,
          {{"lead3", "=A1.lead"}, {"glock", "=A1.lead^12"}, {"bass", "=A2"}, {"pad", "=A1"},
           {"drums", "k:x.....x..... s:......x..... h:x.x.x.x.x.x."}}},
         {"X3", 8, 0,
          {{"lead3", "=X.lead"}, {"lead", "=X"}, {"bass", "=X2"}, {"pad", "=X"},
           {"drums", "k:x.....x..... s:......x..... h:x.x.x.x.x.x."}}},
         {"E", 2, 0,
          {{"lead", "o4 l16 a8 r c e a | {a > c e a}4. |"}, {"lead3", "o4 l8 r4. | {c e a}4. |"},
           {"bass", "o2 l8 a4. | a4. |"}, {"drums", "c:......x! k:x.....x!"}}},
     },
     "I A A1 X A1 A2 A21 X2 A21 A3 A31 X3 A31 E", 0.5},

    // 5: Canon in D (J. Pachelbel): the ground bass and the rising voices
    // entering one after another, each taking up the line of the one before.
    {"Canon in D", 76, 4, 4,
     {{"v1", flute, 0, 96, 80}, {"v2", clarinet, 1, 96, 48}, {"v3", strings, 2, 92, 64},
      {"harp", harpsichord, 3, 74, 96}, {"bass", finger_bass, 4, 100, centre}, {"pad", strings, 5, 50, 30},
      {"drums", drums, drum_channel, 76, centre}},
     {},
     {
         {"L", 4, 0,
          {{"v1", "o5 l4 f# e d c# < b a b > c# | d c# < b a g f# g e |"},
           {"v2", "o4 l8 d f# a g f# d f# e d < b > d a g b a g | f# d e c# d f# a > c# | d < b > c# < a b g a a |"},
           {"v3", "o5 l16 a8 f# g a8 f# g a < a b > c# d e f# g | f#8 d e f#8 < f# g a b a g a f# g a |"
                  "g8 b a g8 f# e f# e d e f# g a b | g8 b a b8 > c# d < a b > c# d e f# g a |"},
           {"bass", "o3 l4 q7 d < a b f# g d g a > | d < a b f# g d g a > |"},
           {"pad", "(pad) D:1 A:1 Bm:1 F#m:1 G:1 D:1 G:1 A:1 D:1 A:1 Bm:1 F#m:1 G:1 D:1 G:1 A:1"},
           {"harp", "(arp16) D:1 A:1 Bm:1 F#m:1 G:1 D:1 G:1 A:1 D:1 A:1 Bm:1 F#m:1 G:1 D:1 G:1 A:1"}}},
         {"C0", 4, 0, {{"bass", "=L"}, {"pad", "=L"}}},
         {"C1", 4, 0, {{"bass", "=L"}, {"pad", "=L"}, {"v1", "=L"}}},
         {"C2", 4, 0, {{"bass", "=L"}, {"pad", "=L"}, {"v1", "=L.v2^12"}, {"v2", "=L.v1^-12"}, {"drums", "r:x.......x.......x.......x......."}}},
         {"C3", 4, 0,
          {{"bass", "=L"}, {"pad", "=L"}, {"v1", "=L.v3"}, {"v2", "=L"}, {"v3", "=L.v1"},
           {"drums", "k:x.......x....... r:x.x.x.x.x.x.x.x."}}},
         {"C4", 4, 0,
          {{"bass", "=L"}, {"harp", "=L"}, {"v2", "=L.v3^-12"}, {"v3", "=L.v2^12"},
           {"drums", "k:x.......x....... s:....o.......o... r:x.x.x.x.x.x.x.x."}}},
         {"C5", 4, 0,
          {{"bass", "=L"}, {"harp", "=L"}, {"pad", "=L"}, {"v1", "=L.v1"}, {"v3", "=L.v3"},
           {"drums", "c:x! k:x.......x....... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"C6", 4, 0,
          {{"bass", "=L"}, {"harp", "=L"}, {"pad", "=L"}, {"v1", "=L.v3^12"}, {"v2", "=L.v2"}, {"v3", "=L.v1"},
           {"drums", "k:x.......x.x..... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"E", 2, 0,
          {{"v1", "o5 l4 f# e d c# | d1 |"}, {"v2", "o4 l4 a g f# e | f#1 |"}, {"v3", "o4 l4 d < b > d e | {d a}1 |"},
           {"bass", "o3 l4 d < b g a | d1 |"}, {"pad", "(pad) D:1 Bm:1 G:1 A:1 D"}, {"drums", "c:................x! k:x.......x.......x!"}}},
     },
     "C0 C1 C2 C3 C4 C5 C6 E", 3},

    // 6: Gearwork (original): a driving tune in E minor.
    {"Gearwork", 132, 4, 4,
     {{"lead", clarinet, 0, 104, 56}, {"lead2", flute, 1, 100, 72}, {"harm", piano, 2, 78, 88},
      {"bass", finger_bass, 3, 108, centre}, {"pad", strings, 4, 56, 40}, {"drums", drums, drum_channel, 96, centre}},
     {},
     {
         {"I", 2, 0,
          {{"bass", "(root8) Em Em"}, {"drums", "k:x.......x.x..... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"A", 8, 0,
          {{"lead", "k+1 o5 l8 e4 b4 a g f g | e4 g4 e d c d | f4 a4 f e d e | d#4 f4 b2 |"
                    "e4 b4 > e4 < b4 | > c4 < b a g4 e4 | a4 g f e4 d#4 | e2 r2 |"},
           {"harm", "(offbeat) Em C D B7 Em C Am:2 B7:2 Em"},
           {"bass", "(root8) Em C D B7 Em C Am:2 B7:2 Em"},
           {"drums", "k:x.......x.x..... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"B", 8, 0,
          {{"lead", "k+1 o5 l8 g4. e c4 e4 | f4. d < a4 > d4 | d4. < b f4 b4 | > e2 g4 f4 |"
                    "e4. c < a4 > c4 | d4. < a f4 a4 | b4 > d4 g4 d4 | f4 d#4 < b2 |"},
           {"harm", "(arp16) C D Bm Em Am D G B7"},
           {"bass", "(octaves) C D Bm Em Am D G B7"},
           {"pad", "(pad) C D Bm Em Am D G B7"},
           {"drums", "c:x! k:x.......x.x..... s:....x.......x... h:x.x.x.x.x.x.x.o."}}},
         {"A2", 8, 0,
          {{"lead2", "=A.lead"}, {"lead", "=A^-12"}, {"harm", "=A"}, {"bass", "=A"}, {"pad", "(pad) Em C D B7 Em C Am:2 B7:2 Em"},
           {"drums", "c:x! k:x.......x.x..... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"B2", 8, 0,
          {{"lead2", "=B.lead"}, {"harm", "=B"}, {"bass", "=B"}, {"pad", "=B"},
           {"drums", "c:x! k:x.......x.x..... s:....x.......x.x. h:xxxxxxxxxxxxxxxx"}}},
         {"E", 2, 0,
          {{"lead", "o5 l8 e4 b4 > e4 r4 | < e1 |"}, {"lead2", "o5 l8 g4 b4 > e4 r4 | < b1 |"},
           {"bass", "o2 l8 e e e e e e e e | e1 |"}, {"pad", "(pad) Em Em"},
           {"drums", "c:................x! k:x...x...x...x...x! s:........x.x.xxxx"}}},
     },
     "I A A B A2 B2 A E", 0.5},

    // 7: Lantern Boats (original): a gentle tune in 6/8.
    {"Lantern Boats", 96, 6, 8,
     {{"lead", flute, 0, 100, 70}, {"lead2", clarinet, 1, 100, 50}, {"harm", piano, 2, 80, 84},
      {"bass", finger_bass, 3, 96, centre}, {"pad", strings, 4, 54, 40}, {"drums", drums, drum_channel, 74, centre}},
     {{"roll", "o3 q8 v62 l8 1 5 8 9 8 5"}, {"sway", "o2 q6 0/4. 5/4."}},
     {
         {"I", 2, 0, {{"harm", "(roll) F F"}, {"bass", "(sway) F F"}}},
         {"A", 8, 0,
          {{"lead", "k-1 o5 l8 c4 < a f4 a | > d4 c < a4 f | b4 > d f4 d | c4. r4 < g |"
                    "a4 > c f4 e | e4 d c4 < a | b4 a g4 e | f2. |"},
           {"harm", "(roll) F Dm Bb C F Am Bb:1.5 C:1.5 F"},
           {"bass", "(sway) F Dm Bb C F Am Bb:1.5 C:1.5 F"},
           {"drums", "k:x........... r:x.....o....."}}},
         {"B", 8, 0,
          {{"lead", "k-1 o5 l8 d4 f a4 f | d4 < b > d4 f | c4 < a f4 a | g4. e4. |"
                    "f4 a > d4 < a | b4 a g4 d | f4 g a4 b | > c2. |"},
           {"lead2", "k-1 o4 l4. f a | f b | a f | e c | d f | d g | d e | f2. |"},
           {"harm", "(roll) Dm Bb F C Dm Gm Bb:1.5 C:1.5 F"},
           {"bass", "(sway) Dm Bb F C Dm Gm Bb:1.5 C:1.5 F"},
           {"pad", "(pad) Dm Bb F C Dm Gm Bb:1.5 C:1.5 F"},
           {"drums", "k:x........... s:......o..... r:x.x.x.x.x.x."}}},
         {"A2", 8, 0,
          {{"lead2", "=A.lead"}, {"lead", "=A^12"}, {"harm", "=A"}, {"bass", "=A"}, {"pad", "(pad) F Dm Bb C F Am Bb:1.5 C:1.5 F"},
           {"drums", "k:x........... s:......o..... r:x.x.x.x.x.x."}}},
         {"B2", 8, 0,
          {{"lead", "=B"}, {"lead2", "=B"}, {"harm", "=B"}, {"bass", "=B"}, {"pad", "=B"},
           {"drums", "c:x! k:x.....x..... s:......x..... r:x.x.x.x.x.x."}}},
         {"E", 2, 0,
          {{"lead", "o5 l8 c4 < a f4 a | f2. |"}, {"harm", "(roll) F:3 F:1.5 -:1.5"}, {"bass", "o2 f2. | f2. |"},
           {"pad", "(pad) F F"}, {"drums", "k:x........... r:x.....x.....x!"}}},
     },
     "I A B A2 B2 A E", 2.5},

    // 8: Bright Morning (original), the title tune: a fanfare in C major.
    {"Bright Morning", 140, 4, 4,
     {{"lead", flute, 0, 104, 66}, {"glock", glockenspiel, 1, 72, 90}, {"horn", horn, 2, 100, 44},
      {"harm", piano, 3, 78, 82}, {"bass", finger_bass, 4, 108, centre}, {"pad", strings, 5, 58, 36},
      {"drums", drums, drum_channel, 92, centre}},
     {},
     {
         {"I", 2, 0,
          {{"harm", "(block) C G"}, {"bass", "(root8) C G"},
           {"drums", "k:x...x...x...x... s:................x.x.x.x.xxxxXXXX h:x.x.x.x.x.x.x.x."}}},
         {"A", 8, 0,
          {{"lead", "o5 l8 c4 e g o6 c4 o5 g4 | o5 b4 g d g2 | o5 a4 > c < a e4 a4 | o5 f4 a g f4 e4 |"
                    "o5 e4 g > c e4 d4 | o6 c4 < a f a4 > c4 | o5 b4 > d c < b4 a4 | o5 g4 e4 c2 |"},
           {"harm", "(offbeat) C G Am F C F G C"},
           {"bass", "(octaves) C G Am F C F G C"},
           {"drums", "c:x! k:x...x...x...x... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"B", 8, 0,
          {{"lead", "o5 l8 d4. f a4 f4 | o5 g4. b > d4 < b4 | o5 e4. g b4 g4 | o5 a2 > c4 < a4 |"
                    "o5 f4. a > d4 < a4 | o5 g4 b4 > d4 f4 | o6 e4 d4 c4 < b4 | o6 c2. r4 |"},
           {"horn", "o4 l2 f a | g b | g b | a e | f a | g b | a g | g1 |"},
           {"harm", "(arp16) Dm G Em Am Dm G Fmaj7:2 G:2 C"},
           {"bass", "(rootfifth) Dm G Em Am Dm G Fmaj7:2 G:2 C"},
           {"pad", "(pad) Dm G Em Am Dm G Fmaj7:2 G:2 C"},
           {"drums", "k:x.......x.x..... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"A2", 8, 0,
          {{"lead", "=A"}, {"glock", "=A.lead"}, {"horn", "=A.lead^-12"}, {"harm", "=A"}, {"bass", "=A"},
           {"pad", "(pad) C G Am F C F G C"}, {"drums", "c:x! k:x...x...x...x... s:....x.......x... h:x.x.x.x.x.x.x.x. a:....x.......x..."}}},
         {"B2", 8, 0,
          {{"lead", "=B"}, {"glock", "=B.lead"}, {"horn", "=B"}, {"harm", "=B"}, {"bass", "=B"}, {"pad", "=B"},
           {"drums", "c:x! k:x.......x.x..... s:....x.......x.x. h:x.x.x.x.x.x.x.x."}}},
         {"C", 4, 0,
          {{"lead", "o5 l2 e f | g a | g1 & | g1 |"}, {"glock", "o6 l4 c e g e | c f a f | e g > c < g | > c1 |"},
           {"horn", "o4 l2 c c | c f | d1 | e1 |"}, {"bass", "o2 l2 c f | e f | g1 | c1 |"}, {"pad", "(pad) C:2 F:2 C:2 F:2 G C"},
           {"drums", "c:x...............................x...............x! k:x.......x.......x.......x.......x.......x.......x...x...x! s:............................................xxxxX!"}}},
     },
     "I A B A2 B2 A2 C", 1.5},

    // 9: Night Express (original): a fast tune in A minor.
    {"Night Express", 150, 4, 4,
     {{"lead", flute, 0, 100, 70}, {"lead2", clarinet, 1, 104, 50}, {"harm", piano, 2, 76, 86},
      {"bass", finger_bass, 3, 110, centre}, {"pad", strings, 4, 56, 36}, {"drums", drums, drum_channel, 96, centre}},
     {},
     {
         {"I", 2, 0,
          {{"bass", "(octaves) Am Am"}, {"drums", "k:x...x...x...x... h:x.x.x.x.x.x.x.o."}}},
         {"A", 8, 0,
          {{"lead", "o5 l8 a e a b > c < b a e | o5 f a > c < a f a > c < a | o5 g b > d < b g4 d4 | o5 e g# b g# e2 |"
                    "o5 a4 > c4 < b a g# a | o5 f4 a4 g f e f | o5 d4 f4 e4 g#4 | o5 a2 r2 |"},
           {"harm", "(arp16) Am F G E Am F Dm:2 E:2 Am"},
           {"bass", "(octaves) Am F G E Am F Dm:2 E:2 Am"},
           {"drums", "k:x...x...x...x... s:....x.......x... h:x.x.x.x.x.x.x.o."}}},
         {"B", 8, 0,
          {{"lead", "o5 l4 e g > c < g | o5 d g b g | o5 c e a e | o4 b > e g e |"
                    "o5 f8 g8 a > c < a | o5 g8 a8 g e c | o5 d8 e8 f a d | o5 e2 g# b |"},
           {"harm", "(offbeat) C G Am Em F C Dm E"},
           {"bass", "(root8) C G Am Em F C Dm E"},
           {"pad", "(pad) C G Am Em F C Dm E"},
           {"drums", "c:x! k:x.......x.x..... s:....x.......x... h:x.x.x.x.x.x.x.x."}}},
         {"A2", 8, 0,
          {{"lead2", "=A.lead^-12"}, {"lead", "=A"}, {"harm", "=A"}, {"bass", "=A"}, {"pad", "(pad) Am F G E Am F Dm:2 E:2 Am"},
           {"drums", "c:x! k:x...x...x...x... s:....x.......x... h:xxxxxxxxxxxxxxxx"}}},
         {"B2", 8, 0,
          {{"lead2", "=B.lead"}, {"lead", "=B^12"}, {"harm", "=B"}, {"bass", "=B"}, {"pad", "=B"},
           {"drums", "c:x! k:x.......x.x..... s:....x.......x.xx h:x.x.x.x.x.x.x.x."}}},
         {"E", 2, 0,
          {{"lead", "o5 l8 a e a b > c < b a e | a1 |"}, {"lead2", "o4 l1 e | {c e a} |"}, {"bass", "o2 l8 a a a a a a a a | a1 |"},
           {"pad", "(pad) Am Am"}, {"drums", "c:................x! k:x...x...x...x...x! s:........x.x.xxxx"}}},
     },
     "I A A B A2 B2 A E", 0.5},
};

}  // namespace
