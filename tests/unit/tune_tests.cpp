// The music and the sound effects as built: the ten tunes in data.dat play
// for one to three minutes and sound like music (a tune, its accompaniment
// and drums); the patch set next to the game holds every instrument and drum
// they use; the four sound files are plain PCM of the right lengths, not
// clipped. (How the copies the game plays at once fit over the music is
// measured on the mix itself, in mix_tests.)
#include "kubiral_config.h"
#include "midifile.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string datadir = KUBIRAL_DATA_DIR;
const std::string patchset = KUBIRAL_PATCHES;

// data.dat's object of each tune number 0-9.
constexpr int tune_objects[] = {dataobject::turkish, dataobject::quenst,  dataobject::tarvik, dataobject::vardesk,
                                dataobject::molvra1, dataobject::molvra2, dataobject::music1, dataobject::music2,
                                dataobject::music3,  dataobject::music4};
constexpr int shortest_tune = 60, longest_tune = 180;  // seconds
constexpr int drum_channel = 9;

DATAFILE *load_sealed(const std::string &path)
{
    packfile_password(packpassword);
    DATAFILE *d = load_datafile(path.c_str());
    packfile_password(nullptr);
    return d;
}

// What a tune asks of the synthesiser: notes per channel, the programs
// chosen, the drum keys struck.
struct usage {
    std::map<int, int> notes;  // channel -> note-ons
    std::set<int> programs;
    std::set<int> drums;
};

usage scan(const MIDI *midi)
{
    usage u;
    for (const auto &track : midi->track) {
        const unsigned char *p = track.data, *end = p + track.len;
        unsigned char running = 0;
        while (p && p < end) {
            varlen(p, end);  // delta time
            if (p >= end)
                break;
            unsigned char status = *p & 0x80 ? *p++ : running;
            if (status == 0xff) {
                p++;
                p += varlen(p, end);
                continue;
            }
            if (status == 0xf0 || status == 0xf7) {
                p += varlen(p, end);
                continue;
            }
            running = status;
            int kind = status & 0xf0, channel = status & 0x0f;
            int length = kind == 0xc0 || kind == 0xd0 ? 1 : 2;
            if (p + length > end)
                break;
            if (kind == 0x90 && p[1] > 0) {
                u.notes[channel]++;
                if (channel == drum_channel)
                    u.drums.insert(p[0]);
            }
            if (kind == 0xc0 && channel != drum_channel)
                u.programs.insert(p[0]);
            p += length;
        }
    }
    return u;
}

class BuiltTunes : public ::testing::Test {
protected:
    static DATAFILE *data;

    static void SetUpTestSuite()
    {
        start_allegro_for_tests();
        data = load_sealed(datadir + "/data.dat");
    }
    void SetUp() override { ASSERT_TRUE(data) << "data.dat in " << datadir << " does not load"; }

    static MIDI *tune(int n) { return static_cast<MIDI *>(data[tune_objects[n]].dat); }
};

DATAFILE *BuiltTunes::data = nullptr;

// The play loop changes the tune when midi_time reaches this length.
TEST_F(BuiltTunes, EachTunePlaysOneToThreeMinutes)
{
    for (int n = 0; n < 10; n++) {
        ASSERT_EQ(data[tune_objects[n]].type, DAT_MIDI) << "tune " << n;
        int seconds = get_midi_length(tune(n));
        EXPECT_GE(seconds, shortest_tune) << "tune " << n;
        EXPECT_LE(seconds, longest_tune) << "tune " << n;
    }
}

TEST_F(BuiltTunes, EachTuneHasDrumsAndAtLeastTwoOtherParts)
{
    for (int n = 0; n < 10; n++) {
        usage u = scan(tune(n));
        EXPECT_GT(u.notes[drum_channel], 0) << "tune " << n << " has no drums";
        long parts = std::count_if(u.notes.begin(), u.notes.end(),
                                   [](const auto &c) { return c.first != drum_channel && c.second > 0; });
        EXPECT_GE(parts, 2) << "tune " << n;
    }
}

// The synthesiser plays nothing for an instrument its patch set lacks, so a
// tune with a new instrument needs a patch set that has it.
TEST_F(BuiltTunes, PatchSetHoldsEveryInstrumentAndDrumTheTunesUse)
{
    DATAFILE *patches = load_sealed(patchset);
    ASSERT_TRUE(patches) << patchset << " does not load under the packfile password";

    std::set<std::string> objects;
    std::string index;
    for (DATAFILE *d = patches; d->type != DAT_END; d++) {
        std::string name = get_datafile_property(d, DAT_NAME);
        objects.insert(name);
        if (name == "default_cfg")
            index.assign(static_cast<const char *>(d->dat), static_cast<size_t>(d->size));
    }
    ASSERT_FALSE(index.empty()) << "the patch set has no index";

    // "<program+1> <object>" lines, then drum lines "<key> <object>" inside
    // the begin_multipatch block.
    std::map<int, std::string> program_patch, drum_patch;
    std::istringstream lines(index);
    std::string line;
    bool drums = false;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first, second;
        if (!(words >> first) || first[0] == '#')
            continue;
        words >> second;
        if (second == "begin_multipatch")
            drums = true;
        else if (first == "end_multipatch")
            drums = false;
        else if (drums)
            drum_patch[std::atoi(first.c_str())] = second;
        else
            program_patch[std::atoi(first.c_str()) - 1] = second;
    }

    for (int n = 0; n < 10; n++) {
        usage u = scan(tune(n));
        for (int program : u.programs) {
            ASSERT_TRUE(program_patch.count(program)) << "tune " << n << ": program " << program << " not in the index";
            EXPECT_TRUE(objects.count(program_patch[program])) << "tune " << n << ": program " << program;
        }
        for (int key : u.drums) {
            ASSERT_TRUE(drum_patch.count(key)) << "tune " << n << ": drum " << key << " not in the index";
            EXPECT_TRUE(objects.count(drum_patch[key])) << "tune " << n << ": drum " << key;
        }
    }
    unload_datafile(patches);
}

// Without the password the synthesiser could not read the patch set while
// the game has the password set; with another password it must not either.
TEST_F(BuiltTunes, PatchSetIsSealedUnderThePackfilePassword)
{
    DATAFILE *open = load_datafile(patchset.c_str());
    EXPECT_EQ(open, nullptr);
    if (open)
        unload_datafile(open);
}

// ---------------------------------------------------------------- sound effects

struct wav {
    int format = 0, channels = 0, rate = 0, bits = 0;
    std::vector<int16_t> samples;
    double seconds() const { return channels && rate ? static_cast<double>(samples.size()) / channels / rate : 0; }
    double peak() const
    {
        int top = 0;
        for (int16_t s : samples)
            top = std::max(top, std::abs(static_cast<int>(s)));
        return top / 32768.0;
    }
};

uint32_t le(const unsigned char *p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

// Walks the RIFF chunks; a chunk that runs past the end fails the test.
wav parse_wav(const unsigned char *bytes, long size)
{
    wav w;
    EXPECT_GE(size, 12);
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) || std::memcmp(bytes + 8, "WAVE", 4))
        return w;
    for (long at = 12; at + 8 <= size;) {
        const unsigned char *chunk = bytes + at;
        long length = le(chunk + 4, 4);
        EXPECT_LE(at + 8 + length, size) << "chunk runs past the end";
        if (at + 8 + length > size)
            break;
        if (!std::memcmp(chunk, "fmt ", 4) && length >= 16) {
            w.format = le(chunk + 8, 2);
            w.channels = le(chunk + 10, 2);
            w.rate = le(chunk + 12, 4);
            w.bits = le(chunk + 22, 2);
        } else if (!std::memcmp(chunk, "data", 4)) {
            for (long i = 0; i + 1 < length; i += 2)
                w.samples.push_back(static_cast<int16_t>(le(chunk + 8 + i, 2)));
        }
        at += 8 + length + (length & 1);
    }
    return w;
}

constexpr double fullscale = 32767.0 / 32768;  // the peak of a clipped file

struct effect {
    const char *name;
    int object;
    double shortest, longest;  // seconds
};

const effect effects[] = {
    {"bang", dataobject::bang1, 0.2, 0.6},
    {"blip", dataobject::rot_blip, 0.03, 0.15},
    {"thud", dataobject::drop1, 0.08, 0.3},
    {"tada", dataobject::tada, 0.8, 1.5},
};

TEST_F(BuiltTunes, SoundEffectsArePcmOfTheirLengthsUnclipped)
{
    for (const effect &e : effects) {
        wav w = parse_wav(static_cast<const unsigned char *>(data[e.object].dat), data[e.object].size);
        EXPECT_EQ(w.format, 1) << e.name << " is not PCM";
        EXPECT_EQ(w.bits, 16) << e.name;
        EXPECT_EQ(w.rate, 44100) << e.name;
        EXPECT_TRUE(w.channels == 1 || w.channels == 2) << e.name;
        EXPECT_GE(w.seconds(), e.shortest) << e.name;
        EXPECT_LE(w.seconds(), e.longest) << e.name;
        EXPECT_GT(w.peak(), 0.1) << e.name << " is nearly silent";
        EXPECT_LT(w.peak(), fullscale) << e.name << " is clipped";
    }
}

}  // namespace
