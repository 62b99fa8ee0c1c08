#include "test_support.h"

#include "fakes.h"
#include "main/main.h"
#include "render/render.h"

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstdlib>

namespace {

// A memory bitmap of the given size, filled with one colour; the caller owns it.
BITMAP *standin(int w, int h, int colour)
{
    BITMAP *b = create_bitmap(w, h);
    clear_to_color(b, colour);
    return b;
}

}  // namespace

void start_allegro_for_tests()
{
    // The static flag makes every later call return at once, so each test suite can call this
    // without starting the library twice.
    static bool started = false;
    if (started)
        return;
    started = true;
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
    screen = create_bitmap(screenw, screenh);
    buffer = create_bitmap(screenw, screenh);
    make_standin_assets();
}

void make_standin_assets()
{
    BITMAP **tiles[] = {&box_c, &box_r, &box_b, &box_m, &box_y, &box_o, &box_g, &wall_1, &black};
    // shade steps by 20 over the nine tiles (40, 60, … 200), so red and green differ from tile to
    // tile and no two tiles share a colour.
    int shade = 40;
    for (BITMAP **t : tiles) {
        *t = standin(tilesize, tilesize, makecol(shade, 255 - shade, 128));
        shade += 20;
    }
    BITMAP **pictures[] = {&header,    &vers,      &programmer, &next, &gameovr, &score, &penter,
                           &pause_img, &level_img, &count_img,  &tac,  &tacs,    &final, &levelup};
    for (BITMAP **p : pictures)
        *p = standin(40, 20, makecol(200, 100, 50));
    BITMAP **digits[] = {&F0, &F1, &F2, &F3, &F4, &F5, &F6, &F7, &F8, &F9};
    for (int i = 0; i < 10; i++)
        *digits[i] = standin(20, 20, makecol(10 + i, 10 + i, 10 + i));
    myfont = font;
    nextbuffer = standin(100, 100, 0);
    // Runs only after every tile and picture global holds a bitmap.
    scale_tiles();
    gradient();
}

void release_keys()
{
    for (int i = 0; i < KEY_MAX; i++)
        key[i] = 0;
}

namespace {

int presses_init() { return 0; }
void presses_exit() {}

// A keyboard that is only its buffer: readkey takes what press_key put in.
KEYBOARD_DRIVER presses = {AL_ID('P', 'R', 'E', 'S'),
                           "presses",
                           "presses",
                           "presses",
                           FALSE,
                           presses_init,
                           presses_exit,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr};

}  // namespace

void press_key(int scancode)
{
    // The driver is installed on the first press if none is set, and it stays installed for the
    // rest of the process.
    if (!keyboard_driver)
        keyboard_driver = &presses;
    // The library packs a key as scancode in the high byte and ASCII in the low byte; the low byte
    // stays 0 here.
    simulate_keypress(scancode << 8);
}

void reset_game_state()
{
    // What the game itself resets between games...
    LEVELCOUNT = 20;
    reset_for_title();
    reset_for_game();
    // ...and what carries over from one game to the next, at its start value:
    // the falling piece,
    current_piece = 0;
    next_piece = 0;
    // The falling piece goes back to the spawn column at the top row.
    xp = spawncolumn;
    yp = 0;
    r = 1;
    // the grid,
    std::fill(std::begin(matrix), std::end(matrix), 0);
    std::fill(std::begin(matrixbuf), std::end(matrixbuf), 0);
    std::fill(std::begin(matrixwall), std::end(matrixwall), 0);
    // and the flags and values of the ticks and of quitting.
    mulpnt = 50;
    paused = 0;
    ENABLE_KEY = 1;
    quitting = 0;
    pictureuntil = 0;
    // Held keys and buffered presses are cleared separately, because the input tick reads key[]
    // while the play loop reads the buffer.
    release_keys();
    clear_keybuf();
    // The recorded sounds, timers, rests and seeds start empty, so counts such as fake.played()
    // hold for this test only.
    fake.clear();
    forget_shown_frames();
}

std::string wall_row(int row)
{
    std::string s;
    for (int column = 0; column < matrixcols; column++) {
        // Codes are single digits, 1 to 9, with 9 for the walls and the floor; a row reads, for
        // example, "9....3.....9".
        signed char c = matrixwall[cellindex(column, row)];
        s += c == 0 ? '.' : static_cast<char>('0' + c);
    }
    return s;
}

void set_wall_row(int row, const std::string &cells)
{
    for (int column = 0; column < matrixcols; column++) {
        // cells must hold at least matrixcols characters.
        char c = cells[column];
        // '.' becomes 0 and a digit becomes its value, so "91..." writes 9, 1, 0, 0, 0 into
        // columns 0-4.
        matrixwall[cellindex(column, row)] = c == '.' ? 0 : c - '0';
    }
}
