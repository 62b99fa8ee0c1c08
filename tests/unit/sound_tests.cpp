// The music choice and the WAV reader of the sound-effects layer.
#include "test_support.h"
#include "wavfile.h"

#include "loader/loader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// ---- link seam: the library's MIDI player, recorded instead of played

namespace {

// Each call to the three MIDI functions below is logged as one entry; length queries and stops
// carry loop 0, and stops carry no tune.
struct musiccall {
    char what;  // 's' stop, 'l' length, 'p' play
    MIDI *tune;
    int loop;
};
// Shared by the replacements and the tests; Music::SetUp empties it, and a test that counts calls
// for one step clears it again first.
std::vector<musiccall> musiccalls;

// A length that names its tune: standins[n] has divisions n, so tune 4 measures 64, and
// first_random_choice turns midilen back into a tune number by taking 60 off.
int tune_length(const MIDI *tune) { return 60 + static_cast<int>(tune->divisions); }

}  // namespace

extern "C" {

// A stop records no tune, so a log holding only 's' means the music stopped and nothing started.
void stop_midi(void) { musiccalls.push_back({'s', nullptr, 0}); }

// Records the tune and its loop flag and reports success without playing anything.
int play_midi(MIDI *midi, int loop)
{
    musiccalls.push_back({'p', midi, loop});
    return 0;
}

// Records the query and answers with the made-up length, which select_music is expected to keep in
// midilen.
int get_midi_length(MIDI *midi)
{
    musiccalls.push_back({'l', midi, 0});
    return tune_length(midi);
}

}  // extern "C"

namespace {

// ---- select_music

constexpr int tunecount = 10;
// Each tune global is pointed into this array, so subtracting its start from a played pointer
// gives the tune number.
MIDI standins[tunecount];  // tune number n is standins[n]; divisions = n tells them apart

// The globals in tune-number order.
MIDI **const tuneglobals[tunecount] = {&turkish, &quenst, &tarvik, &vardesk, &molvra1,
                                       &molvra2, &music1, &music2, &music3,  &music4};

// Every test starts from ten known tunes and an empty call log.
class Music : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Redone before each test because a test may set a global to nullptr, as AMissingTune does
        // with music3.
        for (int n = 0; n < tunecount; n++) {
            standins[n].divisions = n;
            *tuneglobals[n] = &standins[n];
        }
        musiccalls.clear();
        // Cleared so that a length kept from an earlier test cannot satisfy a later check.
        midilen = 0;
    }

    // The tune number of the last tune started.
    static int last_played()
    {
        // Searched from the end, since each select_music call adds its own play after earlier
        // ones; -1 when nothing has been played.
        for (auto c = musiccalls.rbegin(); c != musiccalls.rend(); ++c)
            if (c->what == 'p')
                return static_cast<int>(c->tune - standins);
        return -1;
    }

    // Random choices until `tune` comes up, so that it is the last one.
    static void choose_random_tune(int tune)
    {
        // A fixed seed makes the same sequence of choices each run; the assertion fails the test
        // if 1000 choices never reach the tune.
        srand(1);
        for (int i = 0; i < 1000 && last_played() != tune; i++)
            select_music(randomtune);
        ASSERT_EQ(last_played(), tune);
    }

    // A seed after which the first rand() % 10 is `tune`.
    static unsigned seed_drawing(int tune)
    {
        // Tries seeds 1, 2, 3... until a draw of rand() % tunecount straight after srand gives the
        // tune, so the next draw can be steered.
        for (unsigned seed = 1;; seed++) {
            srand(seed);
            if (rand() % tunecount == tune)
                return seed;
        }
    }
};

// Numbers 0 to 9 play their own tune; the other numbers tried, 11 to 255, play tune 0. Each does
// exactly stop, measure, play once.
TEST_F(Music, EveryNumberStopsMeasuresAndPlaysItsTuneOnce)
{
    struct {
        unsigned char n;
        int tune;
    } const cases[] = {{0, 0}, {1, 1}, {2, 2},  {3, 3},  {4, 4},   {5, 5},   {6, 6},  {7, 7},
                       {8, 8}, {9, 9}, {11, 0}, {12, 0}, {127, 0}, {200, 0}, {255, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.n));
        // Cleared per case so that the size check counts this call's entries alone.
        musiccalls.clear();
        select_music(c.n);
        MIDI *tune = &standins[c.tune];
        ASSERT_EQ(musiccalls.size(), 3u);
        EXPECT_EQ(musiccalls[0].what, 's');
        EXPECT_EQ(musiccalls[1].what, 'l');
        EXPECT_EQ(musiccalls[1].tune, tune);
        EXPECT_EQ(musiccalls[2].what, 'p');
        EXPECT_EQ(musiccalls[2].tune, tune);
        EXPECT_EQ(musiccalls[2].loop, 0);
        // For example tune 7 gives a midilen of 67.
        EXPECT_EQ(midilen, tune_length(tune));
    }
}

// Three seeds, 2000 picks each; a pick equal to the one before fails at once, and every tune must
// come up more than 100 times.
TEST_F(Music, RandomTunesNeverRepeatAndReachEveryTune)
{
    for (unsigned seed : {1u, 7u, 1234u}) {
        srand(seed);
        int counts[tunecount] = {};
        // -1 matches no tune, so the first pick is always accepted.
        int previous = -1;
        for (int i = 0; i < 2000; i++) {
            select_music(randomtune);
            int tune = last_played();
            ASSERT_NE(tune, previous) << "pick " << i << ", seed " << seed;
            counts[tune]++;
            previous = tune;
        }
        for (int n = 0; n < tunecount; n++)
            EXPECT_GT(counts[n], 100) << "tune " << n;
    }
}

TEST_F(Music, TheTitleTuneLeavesTheLastRandomChoiceAlone)
{
    // Whatever the draws, the tune drawn first after the title tune is the
    // one drawn before it: it is drawn again.
    choose_random_tune(3);
    select_music(titletune);
    // Tune 8, held in music3, is the title tune.
    ASSERT_EQ(last_played(), 8);
    // The steered draw is 3, the last random choice, so another draw must follow.
    srand(seed_drawing(3));
    select_music(randomtune);
    EXPECT_NE(last_played(), 3);

    // The title tune was no random choice, so a random choice may repeat it.
    choose_random_tune(3);
    select_music(titletune);
    // This time the draw is 8; the last random choice was 3, so 8 is accepted.
    srand(seed_drawing(8));
    select_music(randomtune);
    EXPECT_EQ(last_played(), 8);
}

// Runs in a fresh process, where no random tune has been chosen yet; exits
// with the tune number of the first random choice.
[[noreturn]] void first_random_choice()
{
    // The same setup as Music::SetUp, so the child's tune numbers match its divisions.
    for (int n = 0; n < tunecount; n++) {
        standins[n].divisions = n;
        *tuneglobals[n] = &standins[n];
    }
    // Finds the first seed whose first draw is tune 0.
    unsigned seed = 1;
    for (;; seed++) {
        srand(seed);
        if (rand() % tunecount == 0)
            break;
    }
    srand(seed);  // the first draw is tune 0, which must be drawn again
    select_music(randomtune);
    // The exit status is the tune number: a length of 65 exits with 5.
    std::exit(static_cast<int>(midilen - 60));
}

// A normal exit whose status is a tune from 1 to 9.
bool exited_with_a_tune_other_than_0(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) >= 1 && WEXITSTATUS(status) < tunecount;
}

TEST_F(Music, TheFirstRandomChoiceIsNeverTuneZero)
{
    // The threadsafe style runs the child as a fresh run of the test binary instead of a fork, so
    // no random choice made by earlier tests carries over into it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern leaves stderr unchecked; only the exit status matters.
    EXPECT_EXIT(first_random_choice(), exited_with_a_tune_other_than_0, "");
}

TEST_F(Music, AMissingTuneStopsTheMusicAndStartsNothing)
{
    // music3 is the title tune, so it is the one missing here.
    music3 = nullptr;
    select_music(titletune);
    ASSERT_EQ(musiccalls.size(), 1u);
    EXPECT_EQ(musiccalls[0].what, 's');
}

// ---- WAV reader

using namespace wavfile;

// Writes v little-endian: 0x00012345 becomes 45 23 01 00 at file[at] onwards.
void set32(std::vector<unsigned char> &file, size_t at, unsigned long v)
{
    for (int i = 0; i < 4; i++)
        file[at + i] = v >> (8 * i) & 0xFF;
}

// Offsets in a plain file from wav(): RIFF size, fmt fields, data size.
constexpr size_t riffsizeat = 4, channelsat = 22, rateat = 24, bitsat = 34, datasizeat = 40;

// Reads from a heap copy of exactly the file's size, so that the sanitizers
// see any read past its end.
bool read_exact(const std::vector<unsigned char> &file, wavsound &sound)
{
    // At least one byte is allocated so an empty file still has a pointer to pass and free.
    auto *copy = static_cast<unsigned char *>(std::malloc(file.size() ? file.size() : 1));
    if (!file.empty())
        std::memcpy(copy, file.data(), file.size());
    bool ok = read_wav(copy, static_cast<long>(file.size()), sound);
    if (ok) {
        // The accepted sound must end inside the copy: 4 frames of 16-bit mono span 8 bytes from
        // pcm.
        EXPECT_GE(sound.pcm, copy);
        EXPECT_LE(sound.pcm + sound.frames * sound.channels * sound.bits / 8, copy + file.size());
    }
    std::free(copy);
    return ok;
}

struct goodcase {
    const char *name;
    std::vector<unsigned char> file;
    int channels, bits, rate;
    long frames;
};

std::vector<goodcase> good_files()
{
    std::vector<goodcase> cases;
    // The plain file is 16-bit mono at 44100 Hz with four samples, so four frames.
    cases.push_back({"16-bit mono", wav({}), 1, 16, 44100, 4});

    wavspec stereo8;
    stereo8.channels = 2;
    stereo8.bits = 8;
    stereo8.rate = 22050;
    stereo8.pcm = {0, 255, 128, 128, 1, 2};
    // Six bytes at two bytes a frame make 3 frames.
    cases.push_back({"8-bit stereo", wav(stereo8), 2, 8, 22050, 3});

    // Other chunks around, one of odd size with its pad byte, data first.
    std::vector<unsigned char> chunks;
    put_chunk(chunks, "LIST", {'I', 'N', 'F', 'O', 'x'});
    put_chunk(chunks, "data", wavspec{}.pcm);
    put_chunk(chunks, "fact", {4, 0, 0, 0});
    put_chunk(chunks, "fmt ", fmt_body({}));
    cases.push_back({"chunks in any order, padded", riff(chunks), 1, 16, 44100, 4});

    // The extensible format tag 0xFFFE is stored low byte first.
    std::vector<unsigned char> extensible = fmt_body({});
    extensible[0] = 0xFE;
    extensible[1] = 0xFF;
    // 22 bytes follow: valid bits 2, channel mask 4 and a 16-byte sub-format GUID, of which 2 are
    // written and 14 zeroed.
    put16(extensible, 22);                         // extension size
    put16(extensible, 16);                         // valid bits
    put32(extensible, 4);                          // channel mask
    put16(extensible, 1);                          // sub-format: PCM ...
    extensible.resize(extensible.size() + 14, 0);  // ... rest of its GUID
    chunks.clear();
    put_chunk(chunks, "fmt ", extensible);
    put_chunk(chunks, "data", wavspec{}.pcm);
    cases.push_back({"extensible PCM", riff(chunks), 1, 16, 44100, 4});

    std::vector<unsigned char> trailing = wav({});
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
    // The junk lies beyond what the RIFF size covers and must be ignored.
    cases.push_back({"bytes after the RIFF size", trailing, 1, 16, 44100, 4});

    // An odd 8-bit data chunk at the end, its pad byte missing.
    wavspec odd8;
    odd8.bits = 8;
    odd8.pcm = {1, 2, 3};
    std::vector<unsigned char> nopad = wav(odd8);
    // Dropping the pad byte shortens the file by one, and the RIFF size is rewritten to match; it
    // excludes the 8 bytes of "RIFF" and the size itself.
    nopad.pop_back();
    set32(nopad, riffsizeat, nopad.size() - 8);
    cases.push_back({"odd 8-bit data without pad", nopad, 1, 8, 44100, 3});
    return cases;
}

TEST(WavReader, ReadsWellFormedFiles)
{
    for (const goodcase &c : good_files()) {
        SCOPED_TRACE(c.name);
        wavsound sound{};
        ASSERT_TRUE(read_exact(c.file, sound));
        EXPECT_EQ(sound.channels, c.channels);
        EXPECT_EQ(sound.bits, c.bits);
        EXPECT_EQ(sound.rate, c.rate);
        EXPECT_EQ(sound.frames, c.frames);
    }
}

struct badcase {
    const char *name;
    std::vector<unsigned char> file;
};

std::vector<badcase> bad_files()
{
    std::vector<badcase> cases;
    // Builds a file from the plain spec after one change to it.
    auto with = [](auto change) {
        wavspec s;
        change(s);
        return wav(s);
    };
    // The plain file with one 32-bit field overwritten.
    auto patched = [](size_t at, unsigned long v) {
        std::vector<unsigned char> f = wav({});
        set32(f, at, v);
        return f;
    };
    std::vector<unsigned char> good = wav({});

    cases.push_back({"empty", {}});
    // Only "RIFF", its size and "WAVE"; no chunk at all.
    cases.push_back({"header only", std::vector<unsigned char>(good.begin(), good.begin() + 12)});
    cases.push_back({"cut in the format", std::vector<unsigned char>(good.begin(), good.begin() + 20)});
    cases.push_back({"cut in the sound", std::vector<unsigned char>(good.begin(), good.end() - 3)});
    std::vector<unsigned char> notriff = good;
    notriff[0] = 'X';
    cases.push_back({"not RIFF", notriff});
    std::vector<unsigned char> notwave = good;
    notwave[8] = 'A';
    cases.push_back({"not WAVE", notwave});
    // The file size is 8 more than the bytes after the size field, so this claims 8 bytes past the
    // end.
    cases.push_back({"RIFF size past the end", patched(riffsizeat, good.size())});
    cases.push_back({"RIFF size too small for its header", patched(riffsizeat, 2)});
    cases.push_back({"data longer than the file", patched(datasizeat, 1000)});
    // The largest 32-bit size, which an offset added to it would carry past 32 bits.
    cases.push_back({"data size near 4 GiB", patched(datasizeat, 0xFFFFFFFF)});
    cases.push_back({"zero channels", with([](wavspec &s) { s.channels = 0; })});
    cases.push_back({"three channels", with([](wavspec &s) {
                         s.channels = 3;
                         // Six bytes make one whole 3-channel frame, so only the channel count is
                         // at fault; the same holds for the 24-bit case's two frames.
                         s.pcm.resize(6);
                     })});
    cases.push_back({"24-bit", with([](wavspec &s) {
                         s.bits = 24;
                         s.pcm.resize(6);
                     })});
    cases.push_back({"32-bit", with([](wavspec &s) { s.bits = 32; })});
    cases.push_back({"zero bits", with([](wavspec &s) {
                         s.bits = 0;
                         // A block size is given so only the bit depth is at fault.
                         s.blockalign = 2;
                     })});
    cases.push_back({"12-bit", with([](wavspec &s) {
                         s.bits = 12;
                         s.blockalign = 2;
                     })});
    cases.push_back({"float", with([](wavspec &s) {
                         s.format = 3;
                         s.bits = 32;
                     })});
    cases.push_back({"ADPCM", with([](wavspec &s) { s.format = 0x11; })});
    // A mono 16-bit frame is 2 bytes, not 4.
    cases.push_back({"block size not a frame", with([](wavspec &s) { s.blockalign = 4; })});
    cases.push_back({"rate 0", with([](wavspec &s) { s.rate = 0; })});
    cases.push_back({"rate absurd", patched(rateat, 0xFFFFFFFF)});
    cases.push_back({"no sound", with([](wavspec &s) { s.pcm.clear(); })});
    cases.push_back({"half a 16-bit value", with([](wavspec &s) { s.pcm.resize(3); })});
    // A 16-bit stereo frame is 4 bytes, so six bytes are one and a half frames.
    cases.push_back({"a frame and a half", with([](wavspec &s) {
                         s.channels = 2;
                         s.pcm.resize(6);
                     })});

    std::vector<unsigned char> chunks;
    put_chunk(chunks, "data", wavspec{}.pcm);
    cases.push_back({"no format", riff(chunks)});
    chunks.clear();
    put_chunk(chunks, "fmt ", fmt_body({}));
    cases.push_back({"no data", riff(chunks)});
    chunks.clear();
    std::vector<unsigned char> shortfmt = fmt_body({});
    // The plain fields are 16 bytes; 14 cuts off the bit depth.
    shortfmt.resize(14);
    put_chunk(chunks, "fmt ", shortfmt);
    put_chunk(chunks, "data", wavspec{}.pcm);
    cases.push_back({"format chunk too short", riff(chunks)});
    chunks.clear();
    std::vector<unsigned char> floatext = fmt_body({});
    floatext[0] = 0xFE;
    floatext[1] = 0xFF;
    // 16 plain bytes, 2 of extension size, 2 of valid bits and 4 of mask put the sub-format at
    // byte 24; 3 there is float.
    floatext.resize(40, 0);
    floatext[24] = 3;
    put_chunk(chunks, "fmt ", floatext);
    put_chunk(chunks, "data", wavspec{}.pcm);
    cases.push_back({"extensible float", riff(chunks)});
    chunks.clear();
    std::vector<unsigned char> shortext = fmt_body({});
    shortext[0] = 0xFE;
    shortext[1] = 0xFF;
    put_chunk(chunks, "fmt ", shortext);
    put_chunk(chunks, "data", wavspec{}.pcm);
    cases.push_back({"extensible without its extension", riff(chunks)});
    return cases;
}

TEST(WavReader, RefusesBrokenFilesAndLoadsNothingFromThem)
{
    for (const badcase &c : bad_files()) {
        SCOPED_TRACE(c.name);
        wavsound sound{};
        EXPECT_FALSE(read_exact(c.file, sound));
        // sfx_load must refuse every file read_wav refuses.
        EXPECT_EQ(sfx_load(c.file.data(), static_cast<long>(c.file.size())), nullptr);
    }
    wavsound sound{};
    // A null buffer and a negative length are refused without being read.
    EXPECT_FALSE(read_wav(nullptr, 100, sound));
    std::vector<unsigned char> good = wav({});
    EXPECT_FALSE(read_wav(good.data(), -1, sound));
}

TEST(WavReader, EveryCutOfAGoodFileIsRefused)
{
    for (const goodcase &c : good_files()) {
        SCOPED_TRACE(c.name);
        // Only the low two bytes of the RIFF size are read, as these files stay under 64 KiB;
        // every shorter prefix up to its end must be refused.
        size_t riffend = 8 + (c.file[4] | c.file[5] << 8);  // the files are small
        wavsound sound{};
        for (size_t n = 0; n < riffend; n++) {
            std::vector<unsigned char> cut(c.file.begin(), c.file.begin() + n);
            EXPECT_FALSE(read_exact(cut, sound)) << n << " bytes";
        }
    }
}

TEST(WavReader, DamagedHeadersNeverReadOutsideTheFile)
{
    // Whatever the reader accepts must lie inside the file (read_exact checks,
    // the sanitizers watch every read).
    for (const goodcase &c : good_files()) {
        // Each of the first 64 bytes takes each edge value in turn; no result is expected, only
        // that read_exact's bounds checks and the sanitizers see nothing outside the file.
        for (size_t at = 0; at < std::min<size_t>(c.file.size(), 64); at++) {
            for (unsigned char v : {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF}) {
                std::vector<unsigned char> f = c.file;
                f[at] = v;
                wavsound sound{};
                read_exact(f, sound);
            }
        }
    }
}

// ---- samples

TEST(Samples, ASampleHoldsTheSoundInTheLibrarysLayout)
{
    std::vector<unsigned char> file = wav({});  // -32768, -1, 0, 32767
    sfxsample *s = sfx_load(file.data(), static_cast<long>(file.size()));
    ASSERT_NE(s, nullptr);
    const SAMPLE *sample = sfx_sample(s);
    EXPECT_EQ(sample->bits, 16);
    EXPECT_EQ(sample->stereo, 0);
    EXPECT_EQ(sample->freq, 44100);
    EXPECT_EQ(sample->len, 4u);
    // Stored 16-bit values have their top bit flipped: -32768 becomes 0x0000, -1 0x7FFF, 0 0x8000
    // and 32767 0xFFFF.
    const auto *values = static_cast<const std::uint16_t *>(sample->data);
    EXPECT_EQ(values[0], 0x0000);
    EXPECT_EQ(values[1], 0x7FFF);
    EXPECT_EQ(values[2], 0x8000);
    EXPECT_EQ(values[3], 0xFFFF);

    // The last argument becomes the sample's priority; the 180 is not checked here.
    sfx_set_defaults(s, 180, 200);
    EXPECT_EQ(sample->priority, 200);
    sfx_destroy(s);

    wavspec stereo8;
    stereo8.channels = 2;
    stereo8.bits = 8;
    stereo8.pcm = {0, 255, 128, 7};
    file = wav(stereo8);
    s = sfx_load(file.data(), static_cast<long>(file.size()));
    ASSERT_NE(s, nullptr);
    sample = sfx_sample(s);
    EXPECT_EQ(sample->bits, 8);
    EXPECT_EQ(sample->stereo, 1);
    // len counts frames: four bytes of 8-bit stereo are two.
    EXPECT_EQ(sample->len, 2u);
    // 8-bit sound is stored byte for byte as the file holds it.
    EXPECT_EQ(std::memcmp(sample->data, stereo8.pcm.data(), 4), 0);
    sfx_destroy(s);
}

// Every call takes a null handle, and sfx_sample answers it with nullptr.
TEST(Samples, TheEmptyHandleDoesNothing)
{
    sfx_set_defaults(nullptr, 180, 200);
    sfx_play(nullptr);
    EXPECT_EQ(sfx_sample(nullptr), nullptr);
    sfx_destroy(nullptr);
}

}  // namespace
