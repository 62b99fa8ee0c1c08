// The datafile check: each kind of object refused for every way it could
// mislead the game library's loader or player, the good forms of each kind
// loaded, the frame and size rules of the file, and the checked copy loaded
// just as the library loads the file itself.
#include "loader/loader.h"
#include "datafiles.h"
#include "temp_folder.h"
#include "test_support.h"
#include "wavfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace datafiles;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Builds datafiles in memory from the byte helpers (frame, datafile, bitmap, monofont, midi, wav)
// and checks them two ways: through check_datafile directly, and by sealing them to disk and
// loading them with load_checked_datafile. The object cases require both routes to give the same
// fault string. The Sealed fixture gives each test a temporary folder and a started library, and
// clears the pack password afterwards so a password set in one test cannot reach the next. The
// loading tests run the checked loader on the game's real data folder and compare its results with
// plain load_datafile.
const fs::path datadir = KUBIRAL_DATA_DIR;

// Adapts vectors to the pointer-and-count call. It returns the checker's fault string, which is
// empty when the file is accepted, and forwards `copy` only for the test that wants the rebuilt
// file.
std::string check(const bytes &file, const std::vector<int> &kinds, bytes *copy = nullptr)
{
    return check_datafile(file.data(), file.size(), kinds.data(), static_cast<int>(kinds.size()), copy);
}

// A folder of its own for the sealed files of one test.
class Sealed : public TempFolderTest {
protected:
    // The base class runs first so that `dir` exists before the library is started.
    void SetUp() override
    {
        TempFolderTest::SetUp();
        start_allegro_for_tests();
    }
    void TearDown() override
    {
        // The library's pack password is global; one test sets it for load_datafile, and clearing
        // it here keeps later tests from reading with it.
        packfile_password(nullptr);
        TempFolderTest::TearDown();
    }
};

// The file sealed under the password in `dir`, then checked and loaded.
DATAFILE *load_sealed(const fs::path &dir, const bytes &file, const std::vector<int> &kinds, std::string &fault)
{
    // Every call writes the same name, so check_cases overwrites one file case after case instead
    // of filling the folder.
    const std::string path = (dir / "crafted.dat").string();
    // EXPECT rather than ASSERT: if sealing fails, the load still runs and its fault is reported
    // against the case.
    EXPECT_TRUE(seal(path, file));
    return load_checked_datafile(path.c_str(), packpassword, kinds.data(), static_cast<int>(kinds.size()), fault);
}

// ---------------------------------------------------------------- objects

struct objectcase {
    const char *what;
    int kind;
    bytes body;
    const char *fault;  // empty: the object loads
};

// Takes `b` by value, so the original helper output stays untouched; with(monofont(), {0}) is a
// font with one stray trailing byte.
bytes with(bytes b, const bytes &more)
{
    append(b, more);
    return b;
}

// Builds a track body from raw event bytes and appends the end-of-track event unless `end` is
// false. The cases about a missing end, cut events or a hand-written end pass false.
bytes track(std::initializer_list<unsigned char> events, bool end = true)
{
    bytes t(events);
    if (end)
        append(t, endoftrack);
    return t;
}

// bitmap(depth, width, height, pixel bytes). The last argument is what the object holds, not what
// it needs: 5 x 3 at 24 bits needs 15 × 3 = 45 bytes, so 44 is refused. At 32 bits the needed size
// is also three bytes a pixel (45), so 60 is refused. With alpha (-32), 5 × 3 × 4 = 60 is the
// accepted size. Screen size 1024 x 768 passes and one column more fails.
std::vector<objectcase> bitmapcases()
{
    return {
        {"8 bits", DAT_BITMAP, bitmap(8, 5, 3, 15), ""},
        {"15 bits", DAT_BITMAP, bitmap(15, 5, 3, 30), ""},
        {"16 bits", DAT_BITMAP, bitmap(16, 5, 3, 30), ""},
        {"24 bits", DAT_BITMAP, bitmap(24, 5, 3, 45), ""},
        {"32 bits, stored as three bytes a pixel", DAT_BITMAP, bitmap(32, 5, 3, 45), ""},
        {"32 bits with alpha", DAT_BITMAP, bitmap(-32, 5, 3, 60), ""},
        {"the size of the screen", DAT_BITMAP, bitmap(8, 1024, 768, 1024 * 768), ""},
        {"48 bits", DAT_BITMAP, bitmap(48, 4, 4, 96), "has a colour depth of 48 bits"},
        {"4 bits (old planar)", DAT_BITMAP, bitmap(4, 4, 4, 8), "has a colour depth of 4 bits"},
        {"24 bits with alpha", DAT_BITMAP, bitmap(-24, 4, 4, 64), "has a colour depth of -24 bits"},
        {"32767 x 32767", DAT_BITMAP, bitmap(24, 32767, 32767, 48), "is 32767 x 32767 pixels"},
        {"no width", DAT_BITMAP, bitmap(24, 0, 5, 0), "is 0 x 5 pixels"},
        {"wider than the screen", DAT_BITMAP, bitmap(8, 1025, 1, 1025), "is 1025 x 1 pixels"},
        {"a pixel short", DAT_BITMAP, bitmap(24, 5, 3, 44), "holds 44 bytes of pixels where 5 x 3 at 24 bits take 45"},
        {"32 bits stored as four bytes a pixel", DAT_BITMAP, bitmap(32, 5, 3, 60),
         "holds 60 bytes of pixels where 5 x 3 at 32 bits take 45"},
        {"cut in its head", DAT_BITMAP, {0, 24, 0}, "is cut short"},
    };
}

std::vector<objectcase> fontcases()
{
    // Range 0 at depth 8 covering 'a' and 'b'. Each glyph below is a two-byte width 3 and a
    // two-byte height 4, then 3 × 4 = 12 pixel bytes, one byte a pixel.
    bytes colour8 = fonthead(1);
    fontrange(colour8, 8, 'a', 'b');
    for (int c = 0; c < 2; c++)
        append(colour8, {0, 3, 0, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    bytes colour32 = fonthead(1);
    fontrange(colour32, 32, 'x', 'x');
    // One 2 x 1 glyph at 32-bit depth stored as three bytes a pixel, 6 pixel bytes in all, the
    // same packing the bitmaps use.
    append(colour32, {0, 2, 0, 1, 9, 9, 9, 8, 8, 8});
    bytes oldname8 = colour8;
    // Byte 4 is the depth of range 0, as the depth 7, depth 48 and 255 cases show by changing only
    // that byte.
    oldname8[4] = 0;
    bytes mono255 = monofont();
    mono255[4] = 255;
    // Two ranges of one-colour glyphs: ' ' to '!' with two 4 x 9 glyphs, then 0xE9 alone with one
    // 9 x 9 glyph.
    bytes tworanges = fonthead(2);
    fontrange(tworanges, 1, ' ', '!');
    monoglyph(tworanges, 4, 9);
    monoglyph(tworanges, 4, 9);
    fontrange(tworanges, 1, 0xE9, 0xE9);
    monoglyph(tworanges, 9, 9);

    bytes old = monofont();
    // Changing byte 1 of the head is what makes the checker see an older font format.
    old[1] = 8;
    bytes moreranges = monofont();
    // Byte 3 raises the range count to 2 while the data still holds one range.
    moreranges[3] = 2;
    bytes backwards = fonthead(1);
    fontrange(backwards, 1, 'C', 'A');
    bytes beyondunicode = fonthead(1);
    fontrange(beyondunicode, 1, 0x110000, 0x110000);
    monoglyph(beyondunicode, 6, 9);
    bytes toomany = fonthead(1);
    // 0 to 1024 inclusive is 1025 characters, one over the limit. It needs no glyphs because the
    // count is refused first.
    fontrange(toomany, 1, 0, 1024);
    bytes nowidth = fonthead(1);
    fontrange(nowidth, 1, 'A', 'A');
    monoglyph(nowidth, 0, 9);
    bytes tall = fonthead(1);
    fontrange(tall, 1, 'A', 'A');
    monoglyph(tall, 6, 65);
    bytes shortpixels = monofont();
    // Dropping one pixel byte from the last glyph, character 67 ('C'), of the default monofont.
    shortpixels.pop_back();
    bytes nohead = monofont('A', 'B');
    nohead[12] = 'C';  // its last character: one more than it holds
    bytes mixed = with(monofont(), {});
    // A one-colour range followed by an 8-bit range 'a' with a single 1 x 1 glyph of pixel value
    // 7.
    mixed[3] = 2;
    fontrange(mixed, 8, 'a', 'a');
    append(mixed, {0, 1, 0, 1, 7});
    bytes depth7 = monofont();
    depth7[4] = 7;
    bytes depth48 = colour8;
    depth48[4] = 48;

    return {
        {"one-colour", DAT_FONT, monofont(), ""},
        {"one-colour, marked 255", DAT_FONT, mono255, ""},
        {"8-bit colour", DAT_FONT, colour8, ""},
        {"8-bit colour under its old name 0", DAT_FONT, oldname8, ""},
        {"32-bit colour", DAT_FONT, colour32, ""},
        {"two ranges", DAT_FONT, tworanges, ""},
        {"old format", DAT_FONT, old, "is in an old font format"},
        {"no ranges", DAT_FONT, fonthead(0), "has no character ranges"},
        {"65 ranges", DAT_FONT, fonthead(65), "has 65 character ranges; the game needs at most 64"},
        {"more ranges than data", DAT_FONT, moreranges, "has more character ranges than its data holds"},
        {"a range that ends before it starts", DAT_FONT, backwards, "has character range 0 from 67 to 65"},
        {"a range past Unicode", DAT_FONT, beyondunicode, "has character range 0 from 1114112 to 1114112"},
        {"1025 characters", DAT_FONT, toomany, "has more than 1024 characters"},
        {"a glyph without width", DAT_FONT, nowidth, "has character 65 of 0 x 9 pixels"},
        {"a glyph taller than 64", DAT_FONT, tall, "has character 65 of 6 x 65 pixels"},
        {"the last glyph cut", DAT_FONT, shortpixels, "ends before the pixels of character 67 do"},
        {"a range longer than its glyphs", DAT_FONT, nohead, "ends before character 67"},
        {"a byte after the last glyph", DAT_FONT, with(monofont(), {0}), "has 1 bytes after its last character"},
        {"one-colour and coloured ranges", DAT_FONT, mixed, "mixes one-colour and coloured character ranges"},
        {"depth 7", DAT_FONT, depth7, "has character range 0 of depth 7, which the game library cannot read"},
        {"depth 48", DAT_FONT, depth48, "has character range 0 of depth 48"},
    };
}

std::vector<objectcase> midicases()
{
    bytes cut = midi(96, {tunetrack()});
    // The tune is stored as 32 length-prefixed tracks, so cutting 40 bytes removes the four-byte
    // lengths of the last ten empty tracks.
    cut.resize(cut.size() - 40);  // the last empty tracks' lengths are gone
    bytes longtrack;
    // Hand-built tune: divisions 96, then track 0 claims 1000 bytes while only the short tune
    // follows.
    put16(longtrack, 96);
    put32(longtrack, 1000);
    append(longtrack, tunetrack());
    return {
        {"a short tune", DAT_MIDI, midi(96, {tunetrack()}), ""},
        {"a tune in track 3", DAT_MIDI, midi(96, {{}, {}, {}, tunetrack()}), ""},
        {"a system-exclusive message", DAT_MIDI, midi(96, {track({0x00, 0xF0, 0x02, 0x7E, 0xF7})}), ""},
        {"no divisions", DAT_MIDI, midi(0, {tunetrack()}), "has 0 divisions to the beat"},
        {"time-code divisions", DAT_MIDI, midi(0xE728, {tunetrack()}), "has 59176 divisions to the beat"},
        {"a track without its end", DAT_MIDI, midi(96, {track({0x00, 0x90, 0x40, 0x40}, false)}),
         "ends without an end-of-track event in track 0"},
        {"a note above 127", DAT_MIDI, midi(96, {track({0x00, 0x90, 0x85, 0x40})}),
         "has a data byte above 127 in track 0"},
        {"a program above 127", DAT_MIDI, midi(96, {track({0x00, 0xC0, 0xC8})}), "has a data byte above 127"},
        {"a data byte before any status", DAT_MIDI, midi(96, {track({0x00, 0x40, 0x40})}),
         "has a data byte without a status byte in track 0"},
        {"a system message", DAT_MIDI, midi(96, {track({0x00, 0xF1, 0x00})}),
         "has a system message the player cannot read"},
        {"a tempo of two bytes", DAT_MIDI, midi(96, {track({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1})}),
         "has a tempo change of 2 bytes in track 0"},
        {"a byte after the end of track", DAT_MIDI, midi(96, {with(tunetrack(), {0})}),
         "has bytes after the end of the track"},
        {"a meta event cut", DAT_MIDI, midi(96, {track({0x00, 0xFF, 0x01, 0x10, 'a'}, false)}),
         "has a meta event cut short"},
        {"a system-exclusive message cut", DAT_MIDI, midi(96, {track({0x00, 0xF0, 0x10, 0x01}, false)}),
         "has a system-exclusive message cut short"},
        {"a five-byte delta time", DAT_MIDI, midi(96, {track({0x81, 0x81, 0x81, 0x81, 0x01, 0xFF, 0x2F, 0x00}, false)}),
         "has a delta time cut short or longer than four bytes"},
        {"a fault in track 5 named", DAT_MIDI, midi(96, {tunetrack(), {}, {}, {}, {}, track({0x00, 0x90}, false)}),
         "in track 5"},
        {"only empty tracks", DAT_MIDI, midi(96, {}), "has only empty tracks"},
        {"hours of silence", DAT_MIDI, midi(1, {track({0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00}, false)}),
         "lasts 268435455 beats; the game needs at most 20000"},
        {"a track longer than the object", DAT_MIDI, longtrack, "has track 0 cut short"},
        {"fewer than 32 tracks", DAT_MIDI, cut, "cut short"},
        {"a byte after the 32 tracks", DAT_MIDI, with(midi(96, {tunetrack()}), {0}), "has 1 bytes after its 32 tracks"},
    };
}

std::vector<objectcase> soundcases()
{
    bytes whole = wavfile::wav({});
    bytes cut = whole;
    cut.pop_back();
    wavfile::wavspec floats;
    // Format 3 at 32 bits is a floating-point WAV; only integer PCM of 8 or 16 bits passes.
    floats.format = 3;
    floats.bits = 32;
    return {
        {"a WAV file", DAT_DATA, whole, ""},
        {"no WAV file", DAT_DATA, {1, 2, 3}, "is not a whole PCM WAV sound file of 8 or 16 bits"},
        {"a WAV file cut short", DAT_DATA, cut, "is not a whole PCM WAV sound file"},
        {"a WAV file of floats", DAT_DATA, wavfile::wav(floats), "is not a whole PCM WAV sound file"},
    };
}

// The returned words must match the kind names the checker puts into its faults, since check_cases
// builds the expected prefix from them. Sound data falls to the default.
std::string kindname(int kind)
{
    switch (kind) {
    case DAT_BITMAP: return "a bitmap";
    case DAT_MIDI: return "a MIDI tune";
    case DAT_FONT: return "a font";
    default: return "a data object";
    }
}

// Each object alone in a datafile: refused with its fault named, or
// checked and then loaded by the library as an object of its kind.
void check_cases(const fs::path &dir, const std::vector<objectcase> &cases)
{
    for (const objectcase &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is the only object, and the catalogue names only its kind.
        const bytes file = datafile({frame(c.kind, c.body)});
        std::string fault = check(file, {c.kind});
        std::string loadfault;
        DATAFILE *loaded = load_sealed(dir, file, {c.kind}, loadfault);
        // A non-empty fault text marks a case that must be refused.
        if (*c.fault) {
            EXPECT_THAT(fault, StartsWith("is damaged: object 0, " + kindname(c.kind) + ", "));
            EXPECT_THAT(fault, HasSubstr(c.fault));
            EXPECT_EQ(loaded, nullptr);
            // The loader must report exactly the fault the in-memory check reports for the same
            // bytes.
            EXPECT_EQ(loadfault, fault);
        } else {
            EXPECT_EQ(fault, "");
            EXPECT_NE(loaded, nullptr) << loadfault;
            if (loaded) {
                EXPECT_EQ(loaded[0].type, c.kind);
                // The object followed at once by the terminator, so exactly one object was loaded.
                EXPECT_EQ(loaded[1].type, DAT_END);
            }
        }
        // A refused case that loads anyway is still freed, so one failure does not leak into later
        // cases.
        if (loaded)
            unload_datafile(loaded);
    }
}

class ObjectCheck : public Sealed {};

TEST_F(ObjectCheck, Bitmaps) { check_cases(dir, bitmapcases()); }
TEST_F(ObjectCheck, Fonts) { check_cases(dir, fontcases()); }
TEST_F(ObjectCheck, MidiTunes) { check_cases(dir, midicases()); }
TEST_F(ObjectCheck, SoundFiles) { check_cases(dir, soundcases()); }

// ---------------------------------------------------------------- the file

TEST(FileCheck, FramesAndSizes)
{
    // A 2 x 2 bitmap at 8 bits with its 4 pixel bytes, small enough to reuse in every file case.
    const bytes tile = frame(DAT_BITMAP, bitmap(8, 2, 2, 4));
    const bytes font = frame(DAT_FONT, monofont());
    const std::vector<int> two = {DAT_BITMAP, DAT_FONT};
    bytes huge = tile;
    // Keeps only the first four bytes, the kind, and then writes both size fields as 2147483647.
    // Because they agree, the case reaches the size limit rather than the disagreement rule.
    huge.resize(4);
    put32(huge, 0x7FFFFFFF);
    put32(huge, 0x7FFFFFFF);
    bytes manyobjects = datafile({tile, font});
    // Overwrites a byte of the object count so the file claims more objects than follow.
    manyobjects[7] = 0xFF;
    bytes cutextra = datafile({tile, font, tile});
    // The third object lies past the two the game needs and is cut by a byte, yet the whole file
    // is refused: the checker reads every object, not just the catalogue's.
    cutextra.pop_back();
    bytes bigproperty = datafile({with(property(DAT_NAME, "T"), tile), font});
    bigproperty[16] = 0x7F;  // the property's size, past the end of the file
    bytes cutobject = datafile({tile, font});
    cutobject.pop_back();
    bytes toolarge = datafile({tile, font});
    // Padded with zero bytes to one past the limit; the size fault is reported rather than the
    // damage the padding would cause.
    toolarge.resize(static_cast<std::size_t>(maxdatafilebytes) + 1);
    struct filecase {
        const char *what;
        bytes file;
        std::string fault;
    };
    // The single message shared by every file the checker cannot parse at all.
    const std::string unreadable = "cannot be read: it is damaged, cut short or packed under another password.";
    const filecase cases[] = {
        {"two good objects", datafile({tile, font}), ""},
        {"properties in front", datafile({with(property(DAT_NAME, "TILE"), tile), with(property(DAT_NAME, "F"), font)}),
         ""},
        {"more objects than needed", datafile({tile, font, frame(DAT_ID('X', 'Y', 'Z', '!'), {1, 2})}), ""},
        {"size fields that disagree", datafile({tile, frame(DAT_FONT, monofont(), 55, 56)}),
         "is damaged: object 1 gives its size as 55 and as 56 bytes."},
        {"an object compressed on its own", datafile({frame(DAT_BITMAP, bitmap(8, 2, 2, 4), 10, 0xFFFFFFF6), font}),
         "is damaged: object 0 gives its size as 10 and as -10 bytes."},
        {"an object larger than 4 MB", datafile({frame(DAT_BITMAP, bitmap(8, 2, 2, 4), 5 << 20), font}),
         "is damaged: object 0 is 5242880 bytes; the game needs none larger than 4194304."},
        {"huge size fields", datafile({huge, font}),
         "is damaged: object 0 is 2147483647 bytes; the game needs none larger than 4194304."},
        {"a property larger than the file", bigproperty, unreadable},
        {"an object cut short", cutobject, unreadable},
        {"a huge object count", manyobjects, unreadable},
        {"an unused object cut short", cutextra, unreadable},
        {"fewer objects than needed", datafile({tile}), "holds 1 objects; the game needs 2."},
        {"another kind where a font belongs", datafile({tile, tile}),
         "has a bitmap as object 1, where the game needs a font."},
        {"no datafile", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, unreadable},
        {"nothing", {}, unreadable},
        {"more than 16 MB", toolarge, "is too large: more than 16 MB unpacked."},
    };
    for (const filecase &c : cases) {
        SCOPED_TRACE(c.what);
        // Whole fault strings are compared, so wording and punctuation are held fixed too.
        EXPECT_EQ(check(c.file, two), c.fault);
    }
}

// The copy holds exactly the objects the game uses, without properties,
// in a form the library reads without a password.
TEST(FileCheck, CopyHoldsTheCheckedObjectsOnly)
{
    const bytes tile = frame(DAT_BITMAP, bitmap(8, 2, 2, 4));
    const bytes font = frame(DAT_FONT, monofont());
    bytes copy;
    // The input has a name property on the first tile and an extra tile past the catalogue. The
    // copy must drop both.
    ASSERT_EQ(check(datafile({with(property(DAT_NAME, "TILE"), tile), font, tile}), {DAT_BITMAP, DAT_FONT}, &copy), "");
    // The copy begins with these four bytes, followed by an ordinary datafile of just the two
    // catalogue objects.
    bytes expected = {'s', 'l', 'h', '.'};
    append(expected, datafile({tile, font}));
    EXPECT_EQ(copy, expected);
}

// ---------------------------------------------------------------- loading

// Every object the game uses, loaded from the checked copy, equals the one
// the library loads from the file itself.
TEST_F(Sealed, BuiltDatafileLoadsAsTheLibraryLoadsIt)
{
    const std::vector<int> kinds = [] {
        std::vector<int> k;
        // One letter per object of the real file, 38 in all: B a bitmap, D data, M a tune, and any
        // other letter a font.
        for (char c : std::string("BBBBBBBBDDBBBMBDBMBMBMMMBBBBBDBBMMMMBF"))
            k.push_back(c == 'B' ? DAT_BITMAP : c == 'D' ? DAT_DATA : c == 'M' ? DAT_MIDI : DAT_FONT);
        return k;
    }();
    const std::string path = (datadir / "data.dat").string();
    std::string fault;
    DATAFILE *checked =
        load_checked_datafile(path.c_str(), packpassword, kinds.data(), static_cast<int>(kinds.size()), fault);
    ASSERT_NE(checked, nullptr) << fault;
    // Plain load_datafile reads the sealed file only with the password set; TearDown clears it
    // again.
    packfile_password(packpassword);
    DATAFILE *direct = load_datafile(path.c_str());
    ASSERT_NE(direct, nullptr);
    for (std::size_t i = 0; i < kinds.size(); i++) {
        SCOPED_TRACE(i);
        // ASSERT, since the casts below depend on both objects being of the same kind.
        ASSERT_EQ(checked[i].type, direct[i].type);
        EXPECT_EQ(checked[i].size, direct[i].size);
        if (kinds[i] == DAT_BITMAP) {
            auto *a = static_cast<BITMAP *>(checked[i].dat), *b = static_cast<BITMAP *>(direct[i].dat);
            ASSERT_EQ(a->w, b->w);
            ASSERT_EQ(a->h, b->h);
            ASSERT_EQ(bitmap_color_depth(a), bitmap_color_depth(b));
            int differ = 0;
            // Counts differing pixels rather than stopping at the first, so a failure shows how
            // much differs.
            for (int y = 0; y < a->h; y++)
                for (int x = 0; x < a->w; x++)
                    differ += getpixel(a, x, y) != getpixel(b, x, y);
            EXPECT_EQ(differ, 0);
        } else if (kinds[i] == DAT_MIDI) {
            auto *a = static_cast<MIDI *>(checked[i].dat), *b = static_cast<MIDI *>(direct[i].dat);
            EXPECT_EQ(a->divisions, b->divisions);
            for (int t = 0; t < MIDI_TRACKS; t++) {
                ASSERT_EQ(a->track[t].len, b->track[t].len);
                // Track bytes are compared only for tracks that hold any, after their lengths are
                // required to match.
                if (a->track[t].len > 0) {
                    EXPECT_EQ(std::memcmp(a->track[t].data, b->track[t].data, a->track[t].len), 0);
                }
            }
        } else if (kinds[i] == DAT_FONT) {
            auto *a = static_cast<FONT *>(checked[i].dat), *b = static_cast<FONT *>(direct[i].dat);
            EXPECT_EQ(text_height(a), text_height(b));
            // Fonts are compared by line height and by the width of a sample line, not glyph by
            // glyph.
            EXPECT_EQ(text_length(a, "- HIGH SCORES - 0000700"), text_length(b, "- HIGH SCORES - 0000700"));
        } else {
            EXPECT_EQ(std::memcmp(checked[i].dat, direct[i].dat, direct[i].size), 0);
        }
    }
    // The terminator directly after the catalogue: nothing past it was loaded.
    EXPECT_EQ(checked[kinds.size()].type, DAT_END);
    unload_datafile(checked);
    unload_datafile(direct);
}

// Objects past those the game uses are not loaded; the password the game
// passed is set again afterwards, for the score file and the patch set.
TEST_F(Sealed, LoadsOnlyTheCatalogueAndLeavesThePasswordSet)
{
    const std::vector<int> fourbitmaps(4, DAT_BITMAP);
    const std::string path = (datadir / "font.dat").string();
    std::string fault;
    DATAFILE *loaded = load_checked_datafile(path.c_str(), packpassword, fourbitmaps.data(), 4, fault);
    ASSERT_NE(loaded, nullptr) << fault;
    // The fifth slot is the terminator, so any objects past the four catalogue bitmaps were not
    // loaded.
    EXPECT_EQ(loaded[4].type, DAT_END);
    unload_datafile(loaded);
    // Reading the packed file's first long as DAT_MAGIC works only while the game's password is in
    // force, which shows the loader set it again.
    PACKFILE *f = pack_fopen(path.c_str(), F_READ_PACKED);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pack_mgetl(f), DAT_MAGIC);
    pack_fclose(f);
}

TEST_F(Sealed, AFileThatCannotBeOpenedIsUnreadable)
{
    const int kind = DAT_BITMAP;
    std::string fault;
    // The temporary folder is empty, so this path cannot be opened.
    EXPECT_EQ(load_checked_datafile((dir / "none.dat").c_str(), packpassword, &kind, 1, fault), nullptr);
    EXPECT_THAT(fault, StartsWith("cannot be read"));
}

// With too few file handles left, at the file or at the copy the library
// loads, the fault names that reason rather than memory or damage.
TEST_F(Sealed, TooFewFileHandlesAreNamedAsTheReason)
{
    const std::vector<int> fourbitmaps(4, DAT_BITMAP);
    const std::string path = (datadir / "font.dat").string();
    const int nextfree = dup(0);  // the lowest handle not in use
    ASSERT_GE(nextfree, 0);
    // Closing it again leaves every handle below `nextfree` in use and `nextfree` the lowest free
    // one.
    close(nextfree);
    rlimit saved;
    getrlimit(RLIMIT_NOFILE, &saved);
    for (int spare : {0, 1}) {  // none for the file itself; one, for the file but not the copy
        SCOPED_TRACE(spare);
        // With a soft limit of `nextfree`, no further handle can be opened; with `nextfree + 1`,
        // exactly one can, enough for the file but not for the copy.
        rlimit few = {static_cast<rlim_t>(nextfree + spare), saved.rlim_max};
        setrlimit(RLIMIT_NOFILE, &few);
        std::string fault;
        DATAFILE *loaded = load_checked_datafile(path.c_str(), packpassword, fourbitmaps.data(), 4, fault);
        // Restored before the expectations so that the rest of this test and later tests have
        // their handles back, even when an expectation fails.
        setrlimit(RLIMIT_NOFILE, &saved);
        EXPECT_EQ(loaded, nullptr);
        // The fault must carry the system's own text for EMFILE rather than speak of memory or
        // damage.
        EXPECT_EQ(fault, std::string("cannot be loaded: ") + std::strerror(EMFILE) + ".");
        unload_datafile(loaded);
    }
}

}  // namespace
