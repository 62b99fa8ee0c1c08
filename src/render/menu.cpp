// The risk-level menu: how many pieces make up each level.
#include "render.h"

#include <algorithm>
#include <iterator>

std::atomic<int> LEVELCOUNT{0};

namespace {

struct menutext {
    int x, y;
    int red, green, blue;
    const char *text;
};

const menutext menutexts[] = {
    {420, 200, 255, 255, 0, "- SELECT RISK LEVEL -"},
    {405, 220, 0, 255, 0, "1."},
    {420, 220, 255, 255, 255, "LOWEST   ( 100 pieces )"},
    {405, 240, 0, 255, 0, "2."},
    {420, 240, 255, 255, 255, "LOW   ( 250 pieces )"},
    {405, 260, 0, 255, 0, "3."},
    {420, 260, 255, 255, 255, "MEDIUM   ( 500 pieces )"},
    {405, 280, 0, 255, 0, "4."},
    {420, 280, 255, 255, 255, "HIGH   ( 1000 pieces )"},
    {405, 300, 0, 255, 0, "5."},
    {420, 300, 255, 255, 255, "HIGHEST   ( 2000 pieces )"},
    {75, 630, 0, 255, 0, "HINTS:"},
    {130, 630, 255, 255, 255, "If you want to see your name in score board, you must deploy all pieces correctly"},
    {130, 650, 255, 255, 255,
     "If you experienced on zenkor and you want a bigger score, select higher risk for lot of pieces."},
    {130, 670, 255, 255, 255, "Saving game not allowed. Use pause function in longer games."},
    {75, 700, 0, 255, 0, "CONTROLS:"},
    {160, 700, 255, 255, 255,
     "Cursor Keys: Move Piece , Space: Rotate Piece , P: Pause , M: Change music , ESC: INSTANT QUIT"},
    {240, 750, 0, 0, 255, "Kubiral V1.0 - August 2010 - the Kubiral team"},
};

// Pieces per level for the main keyboard's digits 1 to 5.
constexpr int firstchoice = KEY_1;
const int levelcounts[] = {20, 50, 100, 200, 400};
constexpr int choices = static_cast<int>(std::size(levelcounts));

// A pad's marker points at a level from the left of its number, in the
// number's colour.
constexpr int firstnumber = 1;  // menutexts: the numbers "1." to "5.", each before its label
constexpr int markergap = 12;   // from the marker's left edge to the number's
constexpr const char *marker = ">";

void draw_menu(int marked)
{
    clear_bitmap(buffer);
    for (const menutext &t : menutexts)
        textprintf_ex(buffer, myfont, t.x, t.y, makecol(t.red, t.green, t.blue), -1, "%s", t.text);
    if (pad_present()) {
        const menutext &number = menutexts[firstnumber + 2 * marked];
        textprintf_ex(buffer, myfont, number.x - markergap, number.y, makecol(number.red, number.green, number.blue),
                      -1, "%s", marker);
    }
    show_buffer();
}

// The marker moved by the pad's up and down, within the levels.
int moved_marker(int marked, unsigned pad)
{
    if (pad & padbit(padup))
        marked--;
    if (pad & padbit(paddown))
        marked++;
    return std::clamp(marked, 0, choices - 1);
}

}  // namespace

// Shown anew after every key until a digit from 1 to 5 picks the risk level,
// or until the game is to end: the quit key (ESC) ends it at once, as the
// menu's own controls line says. A pad moves a marker over the levels and
// picks the marked one; its quit button, held, ends the game as ESC does.
void modeselect()
{
    clear_keybuf();  // a digit tapped on the title or in the curtain picks nothing
    forget_pad_presses();
    int marked = 0;
    for (;;) {
        draw_menu(marked);
        unsigned pad;
        int k = wait_for_input(pad);
        if ((k >> 8) == actionkeys[quitkey] || (pad & padbit(padquit)))
            quitting = 1;
        if (quitting)
            return;
        int choice = pad & (padbit(padchoose) | padbit(padenter)) ? marked : (k >> 8) - firstchoice;
        if (choice >= 0 && choice < choices) {
            LEVELCOUNT = levelcounts[choice];
            return;
        }
        marked = moved_marker(marked, pad);
    }
}
