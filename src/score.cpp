// The score file, the high-score table, the board and the name entry.
#include "kubiral.h"
#include "kubiral_config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

scoreentry table[tableentries];
BITMAP *scoreboard = nullptr;
bool tableunsaved = false;

namespace {

constexpr const char *scorefile = "user.dat";
// The new table is written here first and renamed over the score file only
// once it is complete, so a crash or a full disk never leaves half a table.
constexpr const char *scoretemp = "user.dat.tmp";
constexpr const char *scorefolder = ".";

constexpr int fieldlength = 7;                  // name and score fields in the file
constexpr int recordlength = 2 * fieldlength;   // one entry in the file
constexpr int tablebytes = tableentries * recordlength;  // bytes 0-97; byte 98 is the checksum

constexpr const char defaultscores[] =
    "ZENKOR 0000700ZENKOR 0000600ZENKOR 0000500ZENKOR 0000400"
    "ZENKOR 0000300ZENKOR 0000200ZENKOR 0000100";
static_assert(sizeof defaultscores - 1 == tablebytes, "the default table fills bytes 0-97");

constexpr int boardw = 200;
constexpr int boardh = 100;
constexpr int boardtitlex = 30;
constexpr int boardrowy = 15;       // first row of the table
constexpr int boardrowstep = 14;
constexpr int boardscorex = 100;

constexpr int promptx = 370;
constexpr int prompty = 600;
constexpr int echox = 550;          // first typed character
constexpr int echostep = 10;
constexpr int okx = 640;
constexpr int wipex1 = 500, wipey1 = 550, wipex2 = 650, wipey2 = 650;
constexpr int wipecolour = 25000;   // a raw pixel value, not a makecol colour
constexpr int keyrest = 30;         // ms before each key is awaited

using scorebytes = char[scorefilesize];

// ---- the file as the packfile layer hands it over

// All 99 bytes with a matching checksum; a file that cannot be opened or
// runs short fails like one with a wrong checksum.
bool read_checked(scorebytes bytes)
{
    PACKFILE *f = pack_fopen(scorefile, F_READ);
    if (!f)
        return false;
    long got = pack_fread(bytes, scorefilesize, f);
    pack_fclose(f);
    return got == scorefilesize &&
           generate_checksum(bytes) == static_cast<unsigned char>(bytes[tablebytes]);
}

// The packfile layer buffers the bytes and does not report a write that
// runs short at close (a full disk), so the size on disk is what tells.
bool whole_on_disk(const char *path)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return false;
    struct stat st;
    bool whole = fstat(fd, &st) == 0 && st.st_size == scorefilesize && fsync(fd) == 0;
    close(fd);
    return whole;
}

// Makes the rename itself survive a power cut; the table is in place
// whether or not this succeeds.
void sync_folder()
{
    int fd = open(scorefolder, O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

bool write_scorefile(const scorebytes bytes)
{
    PACKFILE *f = pack_fopen(scoretemp, F_WRITE);
    if (!f)
        return false;
    pack_fwrite(bytes, scorefilesize, f);
    pack_fclose(f);
    if (!whole_on_disk(scoretemp) || std::rename(scoretemp, scorefile) != 0) {
        std::remove(scoretemp);
        return false;
    }
    sync_folder();
    return true;
}

void seal(scorebytes bytes)
{
    bytes[tablebytes] = static_cast<char>(generate_checksum(bytes));
}

// ---- the table

void load_table(const scorebytes bytes)
{
    for (int k = 0; k < tableentries; k++) {
        const char *record = bytes + k * recordlength;
        std::memcpy(table[k].name, record, fieldlength);
        std::memcpy(table[k].digits, record + fieldlength, fieldlength);
        table[k].value = pointstoint(table[k].digits);
    }
}

// The table as the file holds it. A missing, short or damaged file is
// replaced by the default table, which is shown even when it cannot be
// written.
void load_from_file()
{
    scorebytes bytes;
    if (!read_checked(bytes)) {
        create_scoreboard();
        std::memcpy(bytes, defaultscores, tablebytes);
    }
    load_table(bytes);
}

void draw_board()
{
    BITMAP *fresh = create_bitmap(boardw, boardh);
    if (!fresh)
        return;  // the board as it was, or none: the title shows without it
    destroy_bitmap(scoreboard);
    scoreboard = fresh;
    clear_bitmap(scoreboard);
    for (int k = 0; k < tableentries; k++) {
        int y = boardrowy + boardrowstep * k;
        int namecolour = makecol(rand() % 255, 255, 0);
        textprintf_ex(scoreboard, myfont, 0, y, namecolour, -1, "%s", table[k].name);
        int scorecolour = makecol(rand() % 255, 255, 200);
        textprintf_ex(scoreboard, myfont, boardscorex, y, scorecolour, -1, "%s", table[k].digits);
    }
    textprintf_ex(scoreboard, myfont, boardtitlex, 0, makecol(255, 255, 10), -1, "- HIGH SCORES -");
}

// Only the characters change places; the values are recomputed after.
void swap_fields(scoreentry &a, scoreentry &b)
{
    std::swap_ranges(a.name, a.name + fieldlength, b.name);
    std::swap_ranges(a.digits, a.digits + fieldlength, b.digits);
}

void recompute_values()
{
    for (scoreentry &e : table)
        e.value = pointstoint(e.digits);
}

// The name typed on the screen; Enter or a seventh character ends it.
void type_name(char name[fieldlength])
{
    std::memset(name, ' ', fieldlength);
    textprintf_ex(screen, myfont, promptx, prompty, makecol(255, 255, 0), -1, "Type your name:");
    int i = 0;
    while (i < fieldlength) {
        rest(keyrest);
        clear_keybuf();
        int k = wait_for_key();
        int scancode = k >> 8;
        int c = k & 0xff;
        if (scancode == KEY_ENTER)
            break;
        if (scancode == KEY_BACKSPACE) {
            rectfill(screen, wipex1, wipey1, wipex2, wipey2, wipecolour);
            std::memset(name, ' ', fieldlength);
            playrot();
            i = 0;
            continue;
        }
        name[i] = static_cast<char>(c);
        playrot();
        textprintf_ex(screen, myfont, echox + echostep * i, prompty, makecol(255, 0, 0), -1, "%c", c);
        i++;
    }
    textprintf_ex(screen, myfont, okx, prompty, makecol(255, 255, 0), -1, "OK!");
}

}  // namespace

// ---- the score file

unsigned char generate_checksum(const char *bytes)
{
    unsigned char sum = 0;
    for (int i = 0; i < tablebytes; i++)
        sum += static_cast<unsigned char>(bytes[i]);
    return sum;
}

void create_scoreboard()
{
    scorebytes bytes;
    std::memcpy(bytes, defaultscores, tablebytes);
    seal(bytes);
    write_scorefile(bytes);
}

int check_checksum()
{
    scorebytes bytes;
    return read_checked(bytes) ? 1 : 0;
}

void compile_scoreboard()
{
    scorebytes bytes;
    for (int k = 0; k < tableentries; k++) {
        char *record = bytes + k * recordlength;
        std::memcpy(record, table[k].name, fieldlength);
        std::memcpy(record + fieldlength, table[k].digits, fieldlength);
    }
    seal(bytes);
    tableunsaved = !write_scorefile(bytes);
}

void cnvintchar(char *out, int value)
{
    int unit = 1000000;  // 10^6, the place of the first character
    for (int k = 0; k < fieldlength; k++, unit /= 10) {
        int digit = value % (unit * 10) / unit;
        out[k] = static_cast<char>('0' + (digit >= 0 && digit <= 9 ? digit : 0));
    }
}

int pointstoint(const char *digits)
{
    int value = 0;
    for (int k = 0; k < fieldlength; k++) {
        char c = digits[k];
        value = value * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
    }
    return value;
}

// ---- the board and the name entry

void read_scores()
{
    packfile_password(packpassword);
    // A table whose last write failed is newer than the file: try again, and
    // while the folder stays unwritable show the table as it stands.
    if (tableunsaved)
        compile_scoreboard();
    if (!tableunsaved)
        load_from_file();
    draw_board();
}

void new_score(int points)
{
    char name[fieldlength];
    type_name(name);
    scoreentry &lowest = table[tableentries - 1];
    if (lowest.value < points) {
        cnvintchar(lowest.digits, points);
        std::memcpy(lowest.name, name, fieldlength);
    }
    sort_table();
    compile_scoreboard();
}

void sort_table()
{
    for (int pass = 0; pass < tableentries; pass++) {
        for (int n = tableentries - 1; n >= 1; n--) {
            if (table[n].value > table[n - 1].value)
                swap_fields(table[n], table[n - 1]);
            recompute_values();
        }
    }
}
