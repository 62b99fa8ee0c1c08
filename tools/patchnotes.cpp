// The tunes' notes, read back from their MIDI files as the game library's
// player plays them: which notes each program plays, and the longest each
// sounds. The patch shaper keeps of an instrument only what those reach.
#include "patchshape.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace {

constexpr int drumchannel = 9;
constexpr double defaulttempo = 500000;  // microseconds a quarter note, until a tempo event
constexpr int tempoevent = 0x51;

struct event {
    long tick;
    int track, order;  // at one tick, the library plays the tracks in turn
    unsigned char status, a, b;
    double tempo;  // a tempo event's microseconds a quarter note, else 0
};

struct reader {
    const std::vector<unsigned char> &bytes;
    size_t at;
    const std::string &name;

    unsigned char byte()
    {
        if (at >= bytes.size())
            fail(name + " is cut short");
        return bytes[at++];
    }
    unsigned long number(int size)
    {
        unsigned long v = 0;
        while (size--)
            v = v << 8 | byte();
        return v;
    }
    unsigned long varlen()
    {
        unsigned long v = 0;
        unsigned char c;
        do {
            c = byte();
            v = v << 7 | (c & 0x7f);
        } while (c & 0x80);
        return v;
    }
};

void read_track(reader &r, size_t end, int track, std::vector<event> &events)
{
    long tick = 0;
    unsigned char running = 0;
    for (int order = 0; r.at < end; order++) {
        tick += static_cast<long>(r.varlen());
        unsigned char status = r.bytes.at(r.at) & 0x80 ? r.byte() : running;
        if (status == 0xff) {
            int type = r.byte();
            size_t length = r.varlen();
            if (type == tempoevent && length == 3)
                events.push_back({tick, track, order, status, 0, 0, static_cast<double>(r.number(3))});
            else
                r.at += length;
        } else if (status == 0xf0 || status == 0xf7) {
            r.at += r.varlen();
        } else {
            if (!(status & 0x80))
                fail(r.name + ": a data byte with no status before it");
            running = status;
            int kind = status & 0xf0;
            unsigned char a = r.byte();
            unsigned char b = kind == 0xc0 || kind == 0xd0 ? 0 : r.byte();
            events.push_back({tick, track, order, status, a, b, 0});
        }
    }
    r.at = end;
}

std::vector<event> read_midi(const std::string &path, double &ticks_per_quarter)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    reader r{bytes, 0, path};
    if (r.number(4) != 0x4d546864)  // "MThd"
        fail(path + " is not a MIDI file");
    size_t headerend = r.number(4) + 8;
    r.number(2);  // format: every track is read either way
    int tracks = static_cast<int>(r.number(2));
    unsigned long division = r.number(2);
    if (division & 0x8000)
        fail(path + ": time in SMPTE frames is not read here");
    ticks_per_quarter = static_cast<double>(division);
    r.at = headerend;
    std::vector<event> events;
    for (int t = 0; t < tracks; t++) {
        if (r.number(4) != 0x4d54726b)  // "MTrk"
            fail(path + ": track " + std::to_string(t) + " is not where the header says");
        size_t length = r.number(4);
        read_track(r, r.at + length, t, events);
    }
    std::sort(events.begin(), events.end(), [](const event &x, const event &y) {
        return x.tick != y.tick ? x.tick < y.tick : x.track != y.track ? x.track < y.track : x.order < y.order;
    });
    return events;
}

// A note that sounds: its program and when it began.
struct sounding {
    int program;
    double since;
};

void note_ended(std::map<int, notetimes> &notes, const sounding &s, int key, double now)
{
    double &longest = notes[s.program][key];
    longest = std::max(longest, now - s.since);
}

void add_tune(const std::string &path, std::map<int, notetimes> &notes, std::set<int> &drums)
{
    double quarter = 1;
    std::vector<event> events = read_midi(path, quarter);
    double tempo = defaulttempo, seconds = 0;
    long lasttick = 0;
    int program[16] = {};
    std::map<int, sounding> on[16];  // per channel: key -> the note
    for (const event &e : events) {
        seconds += static_cast<double>(e.tick - lasttick) * tempo / quarter / 1e6;
        lasttick = e.tick;
        if (e.tempo > 0) {
            tempo = e.tempo;
            continue;
        }
        int kind = e.status & 0xf0, channel = e.status & 0x0f;
        if (channel == drumchannel) {
            if (kind == 0x90 && e.b > 0)
                drums.insert(e.a);
            continue;
        }
        if (kind == 0xc0) {
            program[channel] = e.a;
        } else if (kind == 0x90 || kind == 0x80) {
            auto playing = on[channel].find(e.a);
            if (playing != on[channel].end()) {
                // The library's player ends a note struck again while it
                // sounds, and does not strike it anew.
                note_ended(notes, playing->second, e.a, seconds);
                on[channel].erase(playing);
            } else if (kind == 0x90 && e.b > 0) {
                on[channel][e.a] = {program[channel], seconds};
            }
        }
    }
    // The player stops every note at the tune's end.
    for (auto &channel : on)
        for (const auto &[key, s] : channel)
            note_ended(notes, s, key, seconds);
}

}  // namespace

std::map<int, notetimes> tune_notes(const std::vector<std::string> &midifiles, std::set<int> &drums)
{
    std::map<int, notetimes> notes;
    for (const std::string &path : midifiles)
        add_tune(path, notes, drums);
    return notes;
}
