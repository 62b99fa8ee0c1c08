// The high-score board on the title screen and the name entry after a
// completed game.
#include "score.h"
#include "kubiral_config.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

BITMAP *scoreboard = nullptr;

namespace {

constexpr int boardtitlex = 30;
constexpr int boardrowy = 15;  // first row of the table
constexpr int boardrowstep = 14;
constexpr int boardscorex = 100;
static_assert(boardrowy + boardrowstep * tableentries <= scoreboardh, "every row fits on the board");

constexpr int promptx = 370;
constexpr int prompty = 600;
constexpr int echox = 550;  // first typed character
constexpr int echostep = 10;
constexpr int okx = 640;
constexpr int wipex1 = 500, wipey1 = 550, wipex2 = 650, wipey2 = 650;
constexpr int wipecolour = 25000;  // a raw pixel value, not a makecol colour

// A field holds one byte a character, as the name entry stores a key (its
// low byte), while the library reads text as UTF-8: a byte from 0x80 up,
// drawn as it is, would start a sequence that runs on past the field's end.
std::string field_text(const char *field)
{
    char text[fieldlength * 2 + 1];  // each of these characters takes at most two UTF-8 bytes
    return uconvert(field, U_ASCII, text, U_CURRENT, sizeof text);
}

void draw_board()
{
    BITMAP *fresh = create_bitmap(scoreboardw, scoreboardh);
    if (!fresh)
        return;  // the board as it was, or none: the title shows without it
    destroy_bitmap(scoreboard);
    scoreboard = fresh;
    clear_bitmap(scoreboard);
    for (int k = 0; k < tableentries; k++) {
        int y = boardrowy + boardrowstep * k;
        int namecolour = makecol(rand() % 255, 255, 0);
        textprintf_ex(scoreboard, myfont, 0, y, namecolour, -1, "%s", field_text(table[k].name).c_str());
        int scorecolour = makecol(rand() % 255, 255, 200);
        textprintf_ex(scoreboard, myfont, boardscorex, y, scorecolour, -1, "%s", field_text(table[k].digits).c_str());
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

// The entry is drawn into the back buffer and sent from there, as every
// picture of the game is.
void print_at(int x, int y, int colour, const char *text)
{
    textprintf_ex(buffer, myfont, x, y, colour, -1, "%s", text);
    send_area(x, y, text_length(myfont, text), text_height(myfont));
}

// The name typed on the screen; Enter or a seventh character ends it. Keys
// left over from the game are dropped once, at the start; after that every
// key counts, however fast it follows the one before.
void type_name(char name[fieldlength])
{
    std::memset(name, ' ', fieldlength);
    print_at(promptx, prompty, makecol(255, 255, 0), "Type your name:");
    clear_keybuf();
    int i = 0;
    while (i < fieldlength) {
        int k = wait_for_key();
        int scancode = k >> 8;
        int c = k & 0xff;
        // Closing the game enters the name typed so far, as Enter would, so
        // that the score it earned is kept.
        if (scancode == KEY_ENTER || quitting)
            break;
        if (scancode == KEY_BACKSPACE) {
            rectfill(buffer, wipex1, wipey1, wipex2, wipey2, wipecolour);
            send_area(wipex1, wipey1, wipex2 - wipex1 + 1, wipey2 - wipey1 + 1);
            std::memset(name, ' ', fieldlength);
            playrot();
            i = 0;
            continue;
        }
        name[i] = static_cast<char>(c);
        playrot();
        char typed[8];  // the key's character, as UTF-8
        uszprintf(typed, sizeof typed, "%c", c);
        print_at(echox + echostep * i, prompty, makecol(255, 0, 0), typed);
        i++;
    }
    print_at(okx, prompty, makecol(255, 255, 0), "OK!");
}

}  // namespace

// ---- the board and the name entry

void read_scores()
{
    packfile_password(packpassword);
    // A table whose last write failed is newer than the file: try again, and
    // while the folder stays unwritable show the table as it stands. A table
    // kept in memory for the run is shown as it stands too.
    if (tableunsaved)
        compile_scoreboard();
    if (!tableunsaved && !scoresinmemory)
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
