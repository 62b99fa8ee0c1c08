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

// A pad spells the name arcade style: up and down step the letter at the
// cursor through this order, round and round.
constexpr char arcadeletters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
constexpr int arcadecount = sizeof arcadeletters - 1;
constexpr int markgap = 1;  // between the name's letters and the mark under the cursor
constexpr int markheight = 2;

// The letter after (step 1) or before (step -1) c; from a character the
// order does not have, as from the space.
char stepped(char c, int step)
{
    const char *at = c ? std::strchr(arcadeletters, c) : nullptr;
    int i = at ? static_cast<int>(at - arcadeletters) : arcadecount - 1;
    return arcadeletters[(i + step + arcadecount) % arcadecount];
}

// Where the name is drawn: its places, and the mark under them.
area name_area() { return {echox, prompty, echostep * (fieldlength + 1), text_height(myfont) + markgap + markheight}; }

// The picture behind the name, kept so that a letter the pad changes can be
// drawn again on what was there; nullptr when there is no memory for it.
BITMAP *keep_behind(const area &a)
{
    BITMAP *behind = create_bitmap(a.w, a.h);
    if (behind)
        blit(buffer, behind, a.x, a.y, 0, 0, a.w, a.h);
    return behind;
}

// The name's characters in place, each as its key drew it, and with a pad
// the cursor's place marked beneath, in the prompt's colour.
void show_name(const char name[fieldlength], int cursor, BITMAP *behind)
{
    area a = name_area();
    if (behind)
        blit(behind, buffer, 0, 0, a.x, a.y, a.w, a.h);
    for (int i = 0; i < fieldlength; i++) {
        char typed[8];  // the key's character, as UTF-8
        uszprintf(typed, sizeof typed, "%c", name[i]);
        textprintf_ex(buffer, myfont, echox + echostep * i, prompty, makecol(255, 0, 0), -1, "%s", typed);
    }
    if (pad_present() && cursor < fieldlength) {
        int top = prompty + text_height(myfont) + markgap;
        rectfill(buffer, echox + echostep * cursor, top, echox + echostep * (cursor + 1) - 2, top + markheight - 1,
                 makecol(255, 255, 0));
    }
    send_area(a.x, a.y, a.w, a.h);
}

// The pad's presses on the name: up and down change the letter at the
// cursor, choose and right move on, back and left go back one. The cursor
// after them.
int spelled(char name[fieldlength], int cursor, unsigned pad)
{
    int step = (pad & padbit(padup) ? 1 : 0) - (pad & padbit(paddown) ? 1 : 0);
    if (step) {
        name[cursor] = stepped(name[cursor], step);
        playrot();
    }
    if (pad & (padbit(padchoose) | padbit(padright)))
        return cursor + 1;
    if (pad & (padbit(padback) | padbit(padleft)))
        return std::max(cursor - 1, 0);
    return cursor;
}

// The name typed on the screen; Enter or a seventh character ends it. Keys
// left over from the game are dropped once, at the start; after that every
// key counts, however fast it follows the one before. A pad spells it in
// the same places, and the two mix: a key types at the cursor and moves on.
void type_name(char name[fieldlength])
{
    std::memset(name, ' ', fieldlength);
    print_at(promptx, prompty, makecol(255, 255, 0), "Type your name:");
    BITMAP *behind = keep_behind(name_area());
    clear_keybuf();
    forget_pad_presses();
    int i = 0;
    show_name(name, i, behind);
    while (i < fieldlength) {
        unsigned pad;
        int k = wait_for_input(pad);
        int scancode = k >> 8;
        // Closing the game enters the name typed so far, as Enter would, so
        // that the score it earned is kept.
        if (scancode == KEY_ENTER || quitting || (pad & padbit(padenter)))
            break;
        if (scancode == KEY_BACKSPACE) {
            rectfill(buffer, wipex1, wipey1, wipex2, wipey2, wipecolour);
            send_area(wipex1, wipey1, wipex2 - wipex1 + 1, wipey2 - wipey1 + 1);
            destroy_bitmap(behind);
            behind = keep_behind(name_area());
            std::memset(name, ' ', fieldlength);
            playrot();
            i = 0;
        } else if (k) {
            name[i++] = static_cast<char>(k & 0xff);
            playrot();
        } else {
            i = spelled(name, i, pad);
        }
        show_name(name, i, behind);
    }
    destroy_bitmap(behind);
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
