// The built datafiles and their loading: what data.dat and font.dat hold,
// and how the game stops when a datafile is missing, cut short, packed
// under another password or of the wrong make-up.
#include "datafiles.h"
#include "fakes.h"
#include "kubiral_config.h"
#include "temp_folder.h"
#include "test_support.h"
#include "loader/loader.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path datadir = KUBIRAL_DATA_DIR;

constexpr int datacount = dataobject::count;
constexpr int digitcount = fontobject::count;
namespace object = dataobject;
const int tiles[] = {object::box_c, object::box_r, object::box_b,  object::box_m, object::box_y,
                     object::box_o, object::box_g, object::wall_1, object::black};  // pieces, wall, border
const int soundfiles[] = {object::bang1, object::rot_blip, object::drop1, object::tada};

// A kind as one letter: Bitmap, Data (a sound file), Midi, Font.
char kindletter(int type)
{
    switch (type) {
    case DAT_BITMAP: return 'B';
    case DAT_DATA: return 'D';
    case DAT_MIDI: return 'M';
    case DAT_FONT: return 'F';
    default: return '?';
    }
}

DATAFILE *load(const char *name)
{
    packfile_password(packpassword);
    DATAFILE *d = load_datafile((datadir / name).c_str());
    packfile_password(nullptr);
    return d;
}

int objectcount(const DATAFILE *d)
{
    int n = 0;
    while (d[n].type != DAT_END)
        n++;
    return n;
}

BITMAP *bitmap(const DATAFILE *d, int i) { return static_cast<BITMAP *>(d[i].dat); }

class BuiltDatafiles : public ::testing::Test {
protected:
    static DATAFILE *data;
    static DATAFILE *digits;

    static void SetUpTestSuite()
    {
        start_allegro_for_tests();
        data = load("data.dat");
        digits = load("font.dat");
    }
    void SetUp() override { ASSERT_TRUE(data && digits) << "the datafiles in " << datadir << " do not load"; }
};

DATAFILE *BuiltDatafiles::data = nullptr;
DATAFILE *BuiltDatafiles::digits = nullptr;

TEST_F(BuiltDatafiles, DataHoldsTheObjectsInOrderAndOfTheirKinds)
{
    ASSERT_EQ(objectcount(data), datacount);
    std::string kinds, manifest;
    for (int i = 0; i < datacount; i++) {
        kinds += kindletter(data[i].type);
        manifest += kindletter(dataobject::kinds[i]);
    }
    EXPECT_EQ(kinds, manifest);
}

TEST_F(BuiltDatafiles, TilesAreSolid32PixelSquares)
{
    for (int i : tiles) {
        ASSERT_EQ(data[i].type, DAT_BITMAP) << "object " << i;
        BITMAP *b = bitmap(data, i);
        EXPECT_EQ(b->w, tilesize) << "object " << i;
        EXPECT_EQ(b->h, tilesize) << "object " << i;
        // A hole in a tile would let the background show through the stack.
        int holes = 0;
        for (int y = 0; y < b->h; y++)
            for (int x = 0; x < b->w; x++)
                holes += getpixel(b, x, y) == bitmap_mask_color(b);
        EXPECT_EQ(holes, 0) << "object " << i;
    }
}

// Everything else is drawn masked over the play screen or the title, so
// it must stand on the mask colour rather than on a box.
TEST_F(BuiltDatafiles, PicturesStandOnTheMaskColour)
{
    for (int i = 0; i < datacount; i++) {
        if (data[i].type != DAT_BITMAP || std::find(std::begin(tiles), std::end(tiles), i) != std::end(tiles))
            continue;
        BITMAP *b = bitmap(data, i);
        EXPECT_EQ(getpixel(b, 0, 0), bitmap_mask_color(b)) << "object " << i;
    }
}

// The sound layer reads them straight from memory, so they must be whole
// WAV files, not turned into the game library's own samples.
TEST_F(BuiltDatafiles, SoundFilesAreWholeWavFiles)
{
    for (int i : soundfiles) {
        ASSERT_EQ(data[i].type, DAT_DATA) << "object " << i;
        const unsigned char *bytes = static_cast<const unsigned char *>(data[i].dat);
        ASSERT_GT(data[i].size, 44) << "object " << i;
        EXPECT_EQ(std::memcmp(bytes, "RIFF", 4), 0) << "object " << i;
        EXPECT_EQ(std::memcmp(bytes + 8, "WAVE", 4), 0) << "object " << i;
        long riffsize = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<long>(bytes[7]) << 24;
        EXPECT_EQ(riffsize + 8, data[i].size) << "object " << i;
    }
}

// Table rows are 14 px apart and typed letters 10 px apart; the longest
// lines of the risk-level menu must fit on the screen.
TEST_F(BuiltDatafiles, TextFontFitsTheLayout)
{
    FONT *f = static_cast<FONT *>(data[object::myfont].dat);
    EXPECT_LE(text_height(f), 14);
    for (char c = ' '; c <= '~'; c++)
        EXPECT_LE(text_length(f, std::string(1, c).c_str()), 10) << "'" << c << "'";
    struct line {
        int x;
        const char *text;
    };
    const line longest[] = {
        {130, "If you want to see your name in score board, you must deploy all pieces correctly"},
        {130, "If you experienced on zenkor and you want a bigger score, select higher risk for lot of pieces."},
        {160, "Cursor Keys: Move Piece , Space: Rotate Piece , P: Pause , M: Change music , ESC: INSTANT QUIT"},
    };
    for (const line &l : longest)
        EXPECT_LE(l.x + text_length(f, l.text), screenw) << l.text;
    EXPECT_LE(30 + text_length(f, "- HIGH SCORES -"), 200);
    EXPECT_LE(100 + text_length(f, "0000700"), 200);
}

TEST_F(BuiltDatafiles, FontHoldsTenDigitsOfOneSize)
{
    ASSERT_EQ(objectcount(digits), digitcount);
    for (int i = 0; i < digitcount; i++) {
        ASSERT_EQ(digits[i].type, DAT_BITMAP) << "digit " << i;
        EXPECT_EQ(bitmap(digits, i)->w, bitmap(digits, 0)->w) << "digit " << i;
        EXPECT_EQ(bitmap(digits, i)->h, bitmap(digits, 0)->h) << "digit " << i;
    }
}

// One picture of every image, for looking at them (written to the build
// folder, as BMP and, where ImageMagick is installed, as PNG).
TEST_F(BuiltDatafiles, WritesAContactSheet)
{
    constexpr int cell = 420, margin = 10;
    std::vector<BITMAP *> images;
    for (int i = 0; i < datacount; i++)
        if (data[i].type == DAT_BITMAP)
            images.push_back(bitmap(data, i));
    for (int i = 0; i < digitcount; i++)
        images.push_back(bitmap(digits, i));
    BITMAP *sheet = create_bitmap(4 * cell, 1400);
    clear_to_color(sheet, makecol(40, 44, 52));
    int x = margin, y = margin, rowheight = 0;
    for (BITMAP *b : images) {
        int w = b->w < 100 ? b->w * 2 : b->w, h = b->w < 100 ? b->h * 2 : b->h;
        if (x + w > sheet->w) {
            x = margin;
            y += rowheight + margin;
            rowheight = 0;
        }
        rectfill(sheet, x, y, x + w - 1, y + h - 1, makecol(0, 0, 0));
        masked_stretch_blit(b, sheet, 0, 0, b->w, b->h, x, y, w, h);
        x += w + margin;
        rowheight = std::max(rowheight, h);
    }
    // The text font as the menu and the score table use it, and twice as large.
    FONT *f = static_cast<FONT *>(data[object::myfont].dat);
    const char *lines[] = {
        "- SELECT RISK LEVEL -   1. LOWEST   ( 100 pieces )   - HIGH SCORES -   ZENKOR  0000700",
        "If you experienced on zenkor and you want a bigger score, select higher risk for lot of pieces.",
        "Cursor Keys: Move Piece , Space: Rotate Piece , P: Pause , M: Change music , ESC: INSTANT QUIT",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
    };
    y += rowheight + margin;
    const int textstart = y;
    for (const char *line : lines) {
        textout_ex(sheet, f, line, margin, y, makecol(255, 255, 255), -1);
        y += 14;
    }
    for (int i = 0; i < 7; i++)
        textprintf_ex(sheet, f, margin + 10 * i, y, makecol(255, 0, 0), -1, "%c", "WMAXIMW"[i]);
    y += 14;
    stretch_blit(sheet, sheet, 0, textstart, sheet->w / 2, y - textstart, 0, y + margin, sheet->w, 2 * (y - textstart));
    y += margin + 2 * (y - textstart);
    rowheight = 0;
    BITMAP *used = create_sub_bitmap(sheet, 0, 0, sheet->w, std::min(sheet->h, y + rowheight + margin));
    const fs::path bmp = fs::path(KUBIRAL_BUILD_DIR) / "asset_contact_sheet.bmp";
    EXPECT_EQ(save_bitmap(bmp.c_str(), used, nullptr), 0);
    destroy_bitmap(used);
    destroy_bitmap(sheet);
    std::string convert =
        "convert '" + bmp.string() + "' '" + fs::path(bmp).replace_extension(".png").string() + "' 2>/dev/null";
    if (std::system(convert.c_str()) != 0)
        GTEST_LOG_(INFO) << "no PNG written: ImageMagick's convert is not installed";
}

// ---------------------------------------------------------------- bad input

// A folder in which the game starts with the given datafiles.
class BadDatafiles : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        start_allegro_for_tests();
        reset_game_state();
    }

    void copy(const char *from, const char *to) { fs::copy_file(datadir / from, dir / to); }
    void cut_short(const char *name) { fs::resize_file(dir / name, fs::file_size(dir / name) / 2); }
    // The game's start-up, as far as the datafiles go, in this folder.
    void start() const
    {
        if (chdir(dir.c_str()) == 0)
            loaddatafile1();
    }
};

// A real datafile packed by the game library's tool under another password.
void pack_under_another_password(const fs::path &datafile)
{
    const fs::path picture = datafile.parent_path() / "tile.bmp";
    BITMAP *b = create_bitmap(tilesize, tilesize);
    clear_to_color(b, makecol(200, 40, 40));
    packfile_password(nullptr);  // the loading leaves the game's password set
    ASSERT_EQ(save_bitmap(picture.c_str(), b, nullptr), 0);
    destroy_bitmap(b);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execl(KUBIRAL_DAT_TOOL, "dat", datafile.c_str(), "-t", "BMP", "-a", picture.c_str(), "-007", "not the password",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "dat failed";
    ASSERT_TRUE(fs::exists(datafile));
}

// Each global as the manifest names it, with the kind of its object.
struct boundglobal {
    const char *name;
    int kind;
    void *global;
};
#define BOUND_GLOBAL(global, kind) {#global, kind, global},
// After loading, so that the globals hold what the loader bound.
std::vector<boundglobal> data_globals() { return {DATA_OBJECTS(BOUND_GLOBAL)}; }
std::vector<boundglobal> font_globals() { return {FONT_OBJECTS(BOUND_GLOBAL)}; }
#undef BOUND_GLOBAL

TEST_F(BadDatafiles, GoodFilesLoadAndBindEveryGlobalByPosition)
{
    copy("data.dat", "data.dat");
    copy("font.dat", "font.dat");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    loaddatafile1();
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data2, nullptr);
    ASSERT_NE(nextbuffer, nullptr);
    EXPECT_EQ(nextbuffer->w, 100);
    EXPECT_EQ(nextbuffer->h, 100);

    const std::vector<boundglobal> globals = data_globals();
    ASSERT_EQ(globals.size(), static_cast<std::size_t>(datacount));
    DATAFILE *asbuilt = load("data.dat");  // the sound files, which the loader has let go
    ASSERT_NE(asbuilt, nullptr);
    int samples = 0;
    for (int i = 0; i < datacount; i++) {
        const boundglobal &g = globals[static_cast<std::size_t>(i)];
        SCOPED_TRACE(g.name);
        if (g.kind != DAT_DATA) {
            EXPECT_EQ(g.global, data[i].dat);
            continue;
        }
        // A sound file becomes its sample, whole, at volume 180 and priority
        // 200; then its bytes go, as the sample keeps its own copy.
        samples++;
        ASSERT_NE(g.global, nullptr);
        const fakecalls::loadedsound &made = fakecalls::made(static_cast<sfxsample *>(g.global));
        EXPECT_EQ(made.size, asbuilt[i].size);
        EXPECT_EQ(made.bytes, std::string(static_cast<const char *>(asbuilt[i].dat), asbuilt[i].size));
        EXPECT_EQ(made.volume, 180);
        EXPECT_EQ(made.priority, 200);
        EXPECT_EQ(data[i].dat, nullptr);
        EXPECT_EQ(data[i].size, 0);
    }
    unload_datafile(asbuilt);
    EXPECT_EQ(samples, static_cast<int>(std::size(soundfiles)));
    const std::vector<boundglobal> digits = font_globals();
    ASSERT_EQ(digits.size(), static_cast<std::size_t>(digitcount));
    for (int i = 0; i < digitcount; i++)
        EXPECT_EQ(digits[static_cast<std::size_t>(i)].global, data2[i].dat) << digits[static_cast<std::size_t>(i)].name;
}

TEST_F(BadDatafiles, MissingFilesAreNamed)
{
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(EXIT_FAILURE), "data\\.dat is missing");
    copy("data.dat", "data.dat");
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(EXIT_FAILURE), "font\\.dat is missing");
}

TEST_F(BadDatafiles, FilesCutShortAreRefused)
{
    copy("data.dat", "data.dat");
    copy("font.dat", "font.dat");
    cut_short("font.dat");
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(EXIT_FAILURE), "font\\.dat cannot be read");
    cut_short("data.dat");
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(EXIT_FAILURE), "data\\.dat cannot be read");
}

TEST_F(BadDatafiles, AnotherPasswordIsRefused)
{
    pack_under_another_password(dir / "data.dat");
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(EXIT_FAILURE), "data\\.dat cannot be read");
}

// The two datafiles swapped: too few objects for data.dat, and objects of
// the wrong kinds for font.dat.
TEST_F(BadDatafiles, WrongMakeUpIsNamed)
{
    copy("font.dat", "data.dat");
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(EXIT_FAILURE),
                "data\\.dat holds " + std::to_string(digitcount) + " objects; the game needs " +
                    std::to_string(datacount));
    fs::remove(dir / "data.dat");
    copy("data.dat", "data.dat");
    copy("data.dat", "font.dat");
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(EXIT_FAILURE),
                "font\\.dat has a data object as object 8, where the game needs a bitmap");
}

// Datafiles crafted to mislead the game library's loader, each sealed under
// the password: the start-up names the file, the object and the fault and
// ends with status 1, and the library never sees the file.
TEST_F(BadDatafiles, CraftedObjectsAreRefusedByName)
{
    using datafiles::bytes;
    auto set16 = [](bytes &b, std::size_t at, unsigned v) {
        b.at(at) = v >> 8 & 0xFF;
        b.at(at + 1) = v & 0xFF;
    };
    auto set32 = [&](bytes &b, std::size_t at, std::uint32_t v) {
        set16(b, at, v >> 16);
        set16(b, at + 2, v & 0xFFFF);
    };
    constexpr std::size_t sizes = 4, unpacked = 8, body = 12;  // in an object's frame
    struct crafted {
        const char *what;
        const char *file;
        int index;
        std::function<void(bytes &object, std::size_t frame)> change;
        const char *message;
    };
    const crafted cases[] = {
        {"second size field disagrees", "data.dat", 0,
         [&](bytes &o, std::size_t f) { set32(o, f + unpacked, datafiles::get32(o, f + sizes) + 1); },
         "data\\.dat is damaged: object 0 gives its size as 3078 and as 3079 bytes\\."},
        {"48-bit bitmap", "data.dat", 10, [&](bytes &o, std::size_t f) { set16(o, f + body, 48); },
         "data\\.dat is damaged: object 10, a bitmap, has a colour depth of 48 bits\\."},
        {"32767 x 32767 digit", "font.dat", 3,
         [&](bytes &o, std::size_t f) {
             set16(o, f + body + 2, 32767);
             set16(o, f + body + 4, 32767);
         },
         "font\\.dat is damaged: object 3, a bitmap, is 32767 x 32767 pixels"},
        {"font with no ranges", "data.dat", 37, [&](bytes &o, std::size_t f) { set16(o, f + body + 2, 0); },
         "data\\.dat is damaged: object 37, a font, has no character ranges\\."},
        {"font with more ranges than data", "data.dat", 37, [&](bytes &o, std::size_t f) { set16(o, f + body + 2, 2); },
         "data\\.dat is damaged: object 37, a font, has more character ranges than its data holds\\."},
        {"huge size fields", "data.dat", 13,
         [&](bytes &o, std::size_t f) {
             set32(o, f + sizes, 0x7FFFFFFF);
             set32(o, f + unpacked, 0x7FFFFFFF);
         },
         "data\\.dat is damaged: object 13 is 2147483647 bytes; the game needs none larger than 4194304\\."},
    };
    for (const crafted &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<bytes> objects = datafiles::split(datafiles::unpack((datadir / c.file).string()));
        bytes &object = objects.at(static_cast<std::size_t>(c.index));
        c.change(object, datafiles::framestart(object));
        fs::remove(dir / "data.dat");
        fs::remove(dir / "font.dat");
        copy("data.dat", "data.dat");
        copy("font.dat", "font.dat");
        fs::remove(dir / c.file);
        ASSERT_TRUE(datafiles::seal((dir / c.file).string(), datafiles::datafile(objects)));
        EXPECT_EXIT(start(), ::testing::ExitedWithCode(EXIT_FAILURE), c.message);
    }
}

// No datafile the game needs unpacks to more than a few megabytes; a larger
// one is refused before it is read to its end.
TEST_F(BadDatafiles, HugeFileIsRefused)
{
    datafiles::bytes digits = datafiles::unpack((datadir / "font.dat").string());
    digits.resize(17u << 20);
    copy("data.dat", "data.dat");
    ASSERT_TRUE(datafiles::seal((dir / "font.dat").string(), digits, false));
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(EXIT_FAILURE),
                "font\\.dat is too large: more than 16 MB unpacked\\.");
}

}  // namespace
