// The notation reader: turns the tunebook (tunebook.cpp, in the notation
// that tunebook.h describes) into Standard MIDI Files (format 1) for the
// game library's MIDI player.
#include "assetgen.h"
#include "tunebook.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// A quarter note is 480 ticks, so a whole note is 1920. Every length in the notation is measured
// in these ticks, from the 60 of a thirty-second to the 640 of a triplet half (1920 / 3).
constexpr int ppq = 480;  // ticks per quarter note
constexpr long whole_note = 4 * ppq;
constexpr int default_velocity = 90;
constexpr int default_gate = 7;   // notes sound 7/8 of their length
constexpr int reverb_level = 40;  // controller 91
// Every channel volume is scaled by this, and by its tune's trim. How far
// the music sits under the sound effects is set by the patch set's gain
// (tools/patches.cmake), which keeps these volumes in the synthesiser's fine
// steps; the mix test measures the two together.
constexpr double mix_scale = 0.72;
// The library's player applies a channel volume only after the events of
// the moment it is read in, so the first notes wait this long for theirs.
constexpr long lead_in = ppq / 16;

// ---------------------------------------------------------------- notes

struct note {
    // Start is in ticks from the start of the section. The MIDI writer adds the section's place in
    // the tune later.
    long start, length;  // written length; ties add up
    int pitch, velocity;
    // Drum notes never set this field, so they keep 8 and sound for their whole step.
    int gate = 8;  // it sounds gate/8 of its length
};

// Where a line is being read, for the messages of malformed data.
struct place {
    std::string where;
    // Reports the place, the message and at most 24 characters of the text from the bad point on.
    [[noreturn]] void error(const std::string &what, const char *at) const
    {
        fail(where + ": " + what + " at \"" + std::string(at).substr(0, 24) + "\"");
    }
};

// Reads decimal digits and moves p past them. It gives 0 when no digit follows, which callers such
// as 'o' or 'v' then take as the value.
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
    // The start of the number is kept so that an error quotes the length as written.
    const char *start = p;
    long length = fallback;
    if (std::isdigit(static_cast<unsigned char>(*p))) {
        long n = read_number(p);
        // A number is a note length only if it divides the 1920-tick whole note: 4 gives 480 and 3
        // gives 640.
        if (n <= 0 || whole_note % n != 0)
            at.error("no such note length", start);
        length = whole_note / n;
    }
    // Each dot adds half of what the last one added. "4." is 480 + 240 = 720 and "8.." is 240 +
    // 120 + 60 = 420. With no number written, the dots lengthen the fallback.
    for (long add = length / 2; *p == '.'; add /= 2, p++)
        length += add;
    return length;
}

// Semitones above C for each letter, indexed from 'a'.
constexpr int letter_semitone[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
// The first n letters of sharp_order get +1 for a key of n sharps, and of flat_order get -1 for n
// flats: k+2 sharpens f and c.
const char sharp_order[] = "fcgdaeb";
const char flat_order[] = "beadgcf";

struct melody_reader {
    place at;
    long tick = 0;
    int octave = 4;
    long length = whole_note / 4;
    int velocity = default_velocity;
    int gate = default_gate;
    // The key is indexed by letter minus 'a'. It is reset only by a 'k' command or by a new
    // reader.
    int key[7] = {};  // alteration of each letter a..g by the key signature
    std::vector<note> notes;
    bool tie = false;
    long bar_length;

    // With o4, the formula 12 * (4 + 1) + 0 gives 60 for c, and a gives 69. Any written accidental
    // replaces the key's alteration instead of adding to it. In k+1, "f" is 66 and "f=" is 65.
    // Accidentals add up, so "c##" is 62.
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

    // A tie does not start new notes. It lengthens each note that ends exactly at the current tick
    // and has one of the new pitches. Time moves on by len either way.
    void sound(const std::vector<int> &pitches, long len)
    {
        if (tie) {
            // extend the notes that the tie carries over
            for (note &n : notes)
                if (n.start + n.length == tick && std::find(pitches.begin(), pitches.end(), n.pitch) != pitches.end())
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
        // The key is cleared first, so "k0" restores naturals and a new signature does not mix
        // with the old one.
        std::fill(std::begin(key), std::end(key), 0);
        for (int i = 0; i < std::abs(count) && i < 7; i++) {
            char letter = count > 0 ? sharp_order[i] : flat_order[i];
            key[letter - 'a'] = count > 0 ? 1 : -1;
        }
    }

    // The lower-cased character only picks the command. Each branch moves p past what it consumed,
    // and a ',' or any other unknown character ends the run with an error.
    void read(const char *p)
    {
        while (*p) {
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
            const char *here = p;
            if (std::isspace(static_cast<unsigned char>(c))) {
                p++;
            } else if (c >= 'a' && c <= 'g') {
                int pitch = pitch_of(p, octave);
                // The note's length is read before the '&' check, so "c4&" ties this note into the
                // next.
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
                // An octave shift inside braces changes only the local oct. At o4, "{c > c}4"
                // sounds 60 and 72 for 480 ticks, and the next note is back in octave 4.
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
                // The loop stops at '}' or at the end of the text. Only the first case is a closed
                // chord.
                if (*p != '}')
                    at.error("chord not closed", here);
                p++;
                sound(chord, read_length(p, length, at));
                tie = tie || *p == '&';
                if (*p == '&')
                    p++;
            } else if (c == 'o') {
                p++;
                // The octave is set absolutely. A bare "o" reads 0.
                octave = static_cast<int>(read_number(p));
            } else if (c == '>' || c == '<') {
                octave += *p++ == '>' ? 1 : -1;
            } else if (c == 'l') {
                p++;
                // The current length is the fallback, so "l." makes the default length dotted.
                length = read_length(p, length, at);
            } else if (c == 'v') {
                p++;
                // Velocity is kept to 1-127 and gate to 1-8 eighths. Out-of-range values are
                // pulled in rather than rejected.
                velocity = std::clamp(static_cast<int>(read_number(p)), 1, 127);
            } else if (c == 'q') {
                p++;
                gate = std::clamp(static_cast<int>(read_number(p)), 1, 8);
            } else if (c == 'k') {
                p++;
                // "k+2", "k2" and "k-3" are all accepted. The sign is optional and only '-' gives
                // flats.
                int sign = *p == '-' ? -1 : 1;
                if (*p == '-' || *p == '+')
                    p++;
                key_signature(sign * static_cast<int>(read_number(p)));
            } else if (c == '|') {
                // Bars are counted from the start of the line. In 4/4, a '|' at tick 2880 is
                // reported as 960 ticks into a bar.
                if (tick % bar_length != 0)
                    at.error("bar line " + std::to_string(tick % bar_length) + " ticks into a bar", p);
                p++;
            } else {
                at.error("unexpected character", p);
            }
        }
    }
};

// A new reader for each line means octave 4, a quarter-note default, velocity 90, gate 7 and no
// key signature at the start of every line.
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
    // Silence keeps root -1 and no tones. accompany checks this root to skip the chord.
    int root = -1;           // pitch class; -1 for silence
    int bass = -1;           // pitch class of the slash note
    std::vector<int> tones;  // intervals above the root: root, third, fifth[, seventh]
    long length = 0;
};

struct quality {
    const char *suffix;
    std::vector<int> tones;
};

// Longest suffixes first, so that "m7" is not read as "m".
const quality qualities[] = {
    {"maj7", {0, 4, 7, 11}}, {"m7b5", {0, 3, 6, 10}}, {"dim7", {0, 3, 6, 9}}, {"sus4", {0, 5, 7}},  {"sus2", {0, 2, 7}},
    {"aug", {0, 4, 8}},      {"dim", {0, 3, 6}},      {"m7", {0, 3, 7, 10}},  {"m6", {0, 3, 7, 9}}, {"m", {0, 3, 7}},
    {"7", {0, 4, 7, 10}},    {"6", {0, 4, 7, 9}},     {"", {0, 4, 7}},
};

// The letter may be either case. '#' raises it and 'b' lowers it, and the result wraps into 0-11:
// "Cb" gives -1 + 12 = 11.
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

// Chord lengths are in ticks. A chord with no ":" lasts bar_length, so it is one bar of the tune's
// time signature whatever the section's length.
std::vector<chord> read_chords(const char *text, long bar_length, const place &at)
{
    std::vector<chord> chords;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        // A lone "|" is only there to make bars easy to see and takes no time.
        if (word == "|")
            continue;
        const char *p = word.c_str();
        chord c;
        if (*p == '-') {
            p++;
        } else {
            c.root = pitch_class(p, at);
            const quality *q = std::find_if(std::begin(qualities), std::end(qualities), [p](const quality &k) {
                return std::strncmp(p, k.suffix, std::strlen(k.suffix)) == 0;
            });
            c.tones = q->tones;
            p += std::strlen(q->suffix);
            // Without a slash, the bass is the root itself. Tone '0' then plays the root.
            c.bass = c.root;
            if (*p == '/') {
                p++;
                c.bass = pitch_class(p, at);
            }
        }
        c.length = bar_length;
        if (*p == ':') {
            char *end;
            // The beat count is in quarter notes whatever the time signature: ":1.5" gives
            // lround(1.5 * 480) = 720 ticks.
            double beats = std::strtod(p + 1, &end);
            c.length = std::lround(beats * ppq);
            p = end;
        }
        // Leftover characters such as an unknown suffix, and a zero or negative length, both
        // reject the word.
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
    // The root sits in the given octave: root A (9) in octave 3 is 12 * 4 + 9 = 57.
    int base = 12 * (octave + 1) + c.root;
    bool has_seventh = c.tones.size() > 3;
    switch (digit) {
    // The bass goes at or below the root. For C/B in octave 3, the root is 48 and the bass is 48 +
    // 11 - 12 = 47.
    case '0': return 12 * (octave + 1) + c.bass - (c.bass > c.root ? 12 : 0);
    case '1': return base;
    case '3': return base + c.tones[1];
    case '5': return base + c.tones[2];
    // For a triad, '7' falls back to the octave. The sixth chords "6" and "m6" carry their sixth
    // as the fourth tone, so they play it here.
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
        // Octave, velocity, gate and length are reset for every chord. A setting token in the
        // pattern holds only until the chord ends.
        int octave = 3, velocity = default_velocity, gate = default_gate;
        long length = whole_note / 4;
        std::istringstream tokens(pattern);
        std::string token;
        long pass_start = tick;
        for (long t = tick; t < end;) {
            // Running out of tokens rewinds the pattern within the same chord. If a whole pass
            // added no time, as when it holds only setting tokens, rewinding would never end, so
            // this is an error.
            if (!(tokens >> token)) {  // the pattern repeats
                if (t == pass_start)
                    at.error("style pattern takes no time", pattern);
                pass_start = t;
                tokens.clear();
                tokens.seekg(0);
                continue;
            }
            const char *p = token.c_str();
            // A setting token uses the whole token. In 'o', 'v' and 'q' the number is taken as
            // written, with no clamping.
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
            // Several digits in one token sound together: "15'" plays the root and the fifth an
            // octave up. Marks apply only to the digit just before them.
            while (std::isdigit(static_cast<unsigned char>(*p))) {
                int pitch = chord_tone(c, *p++, octave);
                for (; *p == ',' || *p == '\''; p++)
                    pitch += *p == ',' ? -12 : 12;
                pitches.push_back(pitch);
            }
            long len = length;
            // '*' holds the tone to the chord's end. "/" plus a length gives a length for this
            // token only, and the default is kept.
            if (*p == '*') {
                len = end - t;
                p++;
            } else if (*p == '/') {
                p++;
                len = read_length(p, length, at);
            }
            if (*p || (!rest && pitches.empty()))
                at.error("malformed pattern token", token.c_str());
            // A token that would overrun the chord is cut short. A half-note token in a 480-tick
            // chord sounds 480 ticks, and then the pattern restarts with the next chord.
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

// Letters are case-sensitive, so 't' and 'T' name different toms. The search takes the first drum
// with a matching letter.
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

// A return of 0 means the step plays nothing. read_drums uses this both to skip steps and to
// reject unknown characters other than '.' and '-'.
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
        const drum *d =
            std::find_if(std::begin(drumkit), std::end(drumkit), [p](const drum &k) { return k.letter == *p; });
        if (d == std::end(drumkit))
            at.error("no such drum", p);
        p++;
        // One step is a sixteenth, 120 ticks, unless a length follows the letter: "k8:" steps by
        // 240.
        long step = whole_note / 16;
        if (std::isdigit(static_cast<unsigned char>(*p)))
            step = read_length(p, step, at);
        if (*p++ != ':' || !*p)
            at.error("drum row needs ':' and steps", row.c_str());
        std::string steps = p;
        // Without '!', row characters cycle by index modulo their count. A 2-bar 4/4 section has
        // 32 sixteenth steps, so an 8-step row plays four times. With '!', the row stops after one
        // pass.
        bool once = steps.back() == '!';
        if (once)
            steps.pop_back();
        for (long t = 0, i = 0; t < section_length && !(once && i >= static_cast<long>(steps.size())); t += step, i++) {
            char c = steps[static_cast<size_t>(i) % steps.size()];
            // Only steps that are actually reached are checked. Steps past the section's end in a
            // long row are never read.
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

// The tune's own styles are searched before the common ones, so a tune style hides a common style
// with the same name.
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
    // Only the first line naming the track counts.
    for (const trackline &l : s.lines) {
        if (track != l.track)
            continue;
        std::string text = l.text;
        if (text.empty() || text[0] != '=')
            return text;
        // A chain of more than nine references is treated as a loop and fails.
        if (depth > 8)
            fail(std::string(t.title) + ": references go round in circles");
        std::string ref = text.substr(1);
        // The caret is split off before the dot. "=A.lead^-2" adds -2 to transpose, then takes the
        // line of "lead" in section A. Transposes add up along a chain of references.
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
    // A track with no line in the section is silent there.
    return "";
}

// 4/4 gives 1920 ticks and 6/8 gives 1920 * 6 / 8 = 1440.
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
    // The drum channel is decided by the instrument, not by the text, so a drum track's line is
    // always read as drum rows.
    if (ins.channel == drum_channel) {
        notes = read_drums(text.c_str(), length, at);
        end = length;
    } else if (text[0] == '(') {
        size_t close = text.find(')');
        if (close == std::string::npos)
            at.error("style name not closed", text.c_str());
        // Everything after ')' is the chord list. The name inside the brackets picks the style.
        std::vector<chord> chords = read_chords(text.c_str() + close + 1, bar_ticks(t), at);
        for (const chord &c : chords)
            end += c.length;
        notes = accompany(find_style(t, text.substr(1, close - 1)), chords, at);
    } else {
        notes = read_melody(text.c_str(), bar_ticks(t), at);
        for (const note &n : notes)
            end = std::max(end, n.start + n.length);
        end = std::max(end, length);  // trailing rests are fine, overruns are not
        // Only a note that starts at or after the section's end is an error. One that starts
        // inside and rings past the end is clipped below.
        for (const note &n : notes)
            if (n.start >= length)
                at.error("line runs past the section's " + std::to_string(s.bars) + " bars", text.c_str());
    }
    // The chords must add up to exactly the section's length. Three one-bar chords in a 4-bar
    // section are rejected.
    if (end != length && ins.channel != drum_channel && text[0] == '(')
        at.error("chords fill " + std::to_string(end) + " of " + std::to_string(length) + " ticks", text.c_str());
    for (note &n : notes) {
        n.pitch += ins.channel == drum_channel ? 0 : transpose;
        // Each note is clipped to the section's end.
        n.length = std::min(n.length, length - n.start);
        if (n.pitch < 0 || n.pitch > 127)
            at.error("note out of range", text.c_str());
    }
    return notes;
}

// Names may repeat. Each time a name appears, its section is played again.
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
    // Rank orders events that share a tick. A note that stops where the same pitch starts again is
    // switched off first, and controllers come before the notes at that tick.
    int rank;  // at equal ticks: note-offs, then set-up, then note-ons
    std::vector<uint8_t> bytes;
};

// Bytes are written in 7-bit groups, most significant first, and every group but the last has its
// top bit set. 480 = 3 * 128 + 96 becomes 0x83 0x60.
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

// The most significant byte comes first: 480 in two bytes is 0x01 0xE0.
void put_be(std::vector<uint8_t> &out, unsigned long v, int bytes)
{
    while (bytes--)
        out.push_back(static_cast<uint8_t>((v >> (8 * bytes)) & 0xff));
}

// A meta event is 0xFF, its type, the data length as a varlen and the data. Its rank is the set-up
// rank.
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
    // The tempo is stored as microseconds per quarter: 120 bpm is 500000, 0x07A120 in three bytes.
    put_be(data, 60000000ul / static_cast<unsigned long>(bpm), 3);
    return meta(tick, 0x51, data);
}

std::vector<uint8_t> track_chunk(std::vector<event> events, long end)
{
    // The sort is stable, so events with the same tick and rank keep the order they were pushed
    // in. Program then comes before volume, pan and reverb.
    std::stable_sort(events.begin(), events.end(), [](const event &a, const event &b) {
        return a.tick != b.tick ? a.tick < b.tick : a.rank < b.rank;
    });
    // The end-of-track event is added after sorting at the given end tick, so it stays last.
    events.push_back(meta(end, 0x2f, {}));
    std::vector<uint8_t> body;
    long last = 0;
    for (const event &e : events) {
        // Delta times are measured from the previous event, so the list must be in tick order
        // here.
        put_varlen(body, static_cast<unsigned long>(e.tick - last));
        body.insert(body.end(), e.bytes.begin(), e.bytes.end());
        last = e.tick;
    }
    std::vector<uint8_t> chunk = {'M', 'T', 'r', 'k'};
    put_be(chunk, body.size(), 4);
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

// kind is the high nibble of the status byte: 0x90 | 9 = 0x99 is a note-on on the drum channel.
uint8_t status(int kind, int channel) { return static_cast<uint8_t>(kind | channel); }

uint8_t channel_volume(const tune &t, const instrument &ins)
{
    // Trim is in decibels. Volume 100 with trim -6 gives 100 * 0.72 * 0.501 ≈ 36.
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
    // The MIDI time signature stores the beat unit as a power of two: 4 becomes 2 and 8 becomes 3.
    while ((1 << log2_unit) < t.beat_unit)
        log2_unit++;
    // 24 MIDI clocks per metronome click and 8 thirty-seconds per quarter note.
    conductor.push_back(meta(0, 0x58, {static_cast<uint8_t>(t.beats), static_cast<uint8_t>(log2_unit), 24, 8}));
    conductor.push_back(tempo_event(0, t.tempo));

    std::vector<long> starts;
    // Sections are placed end to end from the lead-in. starts[i] holds the first tick of order[i],
    // and a section's tempo change is placed at its start.
    long end = lead_in;
    for (const std::string &name : order) {
        const section &s = find_section(t, name);
        if (s.tempo > 0)
            conductor.push_back(tempo_event(end, s.tempo));
        starts.push_back(end);
        end += bar_ticks(t) * s.bars;
    }

    // The conductor track comes first. After it, each instrument adds one track, and every track
    // ends at the same tick.
    std::vector<std::vector<uint8_t>> chunks = {track_chunk(conductor, end)};
    for (const instrument &ins : t.instruments) {
        std::vector<event> events = {text_meta(0, 0x03, ins.name)};
        int ch = ins.channel;
        // On the drum channel the program change is left out.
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
                // A note sounds gate/8 of its length, and at least one tick. A quarter note at
                // gate 7 gets its note-off 420 ticks after its note-on.
                events.push_back({on + std::max(n.length * n.gate / 8, 1L), 0, {status(0x80, ch), key, 0}});
            }
        chunks.push_back(track_chunk(events, end));
    }

    // The header is chunk length 6 and format 1, then the track count and the ticks per quarter.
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
    // The write fails if the file will not open, if fewer bytes are written or if closing reports
    // an error.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        fail("cannot write " + path);
}

}  // namespace

void make_tunes(const std::string &dir)
{
    // Tune n is written to tune<n>.mid, so the file number is the tune's index in the tunebook.
    for (size_t n = 0; n < tunebook.size(); n++)
        save_file(dir + "/tune" + std::to_string(n) + ".mid", midi_file(tunebook[n]));
}
