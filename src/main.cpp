// Start-up, the main loop and the game ticks.
#include "kubiral.h"
#include "kubiral_config.h"
#include "sfx.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

BITMAP *buffer = nullptr;

std::atomic<unsigned char> gameover{0};
std::atomic<unsigned char> gratz{0};
std::atomic<unsigned char> paused{0};
unsigned char ENABLE_KEY = 1;
std::atomic<int> key_wait{0};

namespace {

constexpr int libraryversion = 0x40202;  // the 4.2 interface we are written against
constexpr int defaultdepth = 32;         // where the desktop's depth cannot be found
constexpr int mixrate = 44100;
constexpr int mixchannels = 32;
constexpr int titlerest = 3000;          // ms of title tune before the title frames start
constexpr int pauserest = 200;           // extra ms after a pause toggle
constexpr int topoutbangs = 5;
constexpr int bangrest = 100;
constexpr int curtainrest = 1000;
constexpr int curtainkinds = 4;

[[noreturn]] void graphics_failure()
{
    // Without a system driver the library cannot show a message box; the
    // text then goes to standard error.
    if (system_driver)
        allegro_message("Grafik Hatasi!");
    else
        fputs("Grafik Hatasi!\n", stderr);
    exit(-1);
}

void stamp_current()
{
    stamp_piece(current_piece, xp, yp, r);
    compile_matrix();
}

// One step down, locking and bringing in the next piece when blocked.
void step_down()
{
    if (collision_detect(1))
        yp = 0;
    else
        yp++;
    stamp_current();
}

void reset_for_title()
{
    gratz = 0;
    packfile_password(packpassword);
    point = 0;
    levelpos = levelposrest;
    q = 0;
    z = 0;
    y = 0;
    nodown = 0;
    wtf = 0;
}

void show_title()
{
    initialize_pieces();
    rest(pollperiod);
    select_music(titletune);
    rest(titlerest);
    install_int(first_screen, frameperiod);
    while (!key[KEY_ENTER] && !key[KEY_ESC])
        rest(pollperiod);
    remove_int(first_screen);
    clear_effect(rand() % curtainkinds);
}

void set_up_game()
{
    level = 0;
    key_wait = 0;
    count = LEVELCOUNT.load();
    srand(time(nullptr));
    current_piece = rand() % piecekinds;
    next_piece = rand() % piecekinds;
    draw_next();
    prepare_matrix();
}

void install_play_timers()
{
    install_int(render, frameperiod);
    install_int(keyboard, tickperiod);
    install_int(keyboard_wait, tickperiod);
    install_int(piece_down, gravityperiods[0]);
}

// Polls the keys and the music until the game ends. Returns false when the
// player quits with ESC.
bool play_loop()
{
    for (;;) {
        if (key[KEY_ESC]) {
            clear_keybuf();
            return false;
        }
        if (key[KEY_M])
            select_music(randomtune);
        if (key[KEY_P]) {
            paused ^= 1;
            rest(pauserest);
        }
        if (midi_time == midilen)
            select_music(randomtune);
        if (gameover == 1)
            return true;
        rest(pollperiod);
    }
}

}  // namespace

void init()
{
    // A 4.4 library answers -1 to the 4.2 version we ask for, yet starts all
    // the same; only a missing system driver (no display) stops us here.
    _install_allegro_version_check(SYSTEM_AUTODETECT, &errno, atexit, libraryversion);
    if (!system_driver)
        graphics_failure();
    int depth = desktop_color_depth();
    set_color_depth(depth ? depth : defaultdepth);
    if (set_gfx_mode(GFX_AUTODETECT, screenw, screenh, 0, 0) != 0)
        graphics_failure();
    sfx_init(mixrate, mixchannels);
    install_timer();
    install_keyboard();
    install_mouse();
}

int game_main()
{
    init();
    buffer = create_bitmap(screenw, screenh);
    if (!buffer) {
        // Every screen is composed in it: nothing can be shown without it.
        fputs("Kubiral: not enough memory for the back buffer\n", stderr);
        exit(EXIT_FAILURE);
    }
    loaddatafile1();
    gratz = 0;
    gradient();
    read_scores();

    for (;;) {
        if (gratz == 1)
            new_score(point);
        reset_for_title();
        show_title();
        modeselect();
        stop_midi();
        if (key[KEY_ESC]) {
            clear_keybuf();
            return 0;
        }
        gameover = 0;
        srand(time(nullptr));
        clear_effect(rand() % curtainkinds);
        select_music(randomtune);
        set_up_game();
        install_play_timers();
        if (!play_loop())
            return 0;
        stop_midi();
        read_scores();
    }
}

// readkey alone waits in a loop of 1 ms sleeps; a player may leave the menu
// or the name entry up for a long time, so look for a key every 10 ms.
int wait_for_key()
{
    while (!keypressed())
        rest(keylookrest);
    return readkey();
}

void keyboard_wait()
{
    if (key_wait <= 1) {
        ENABLE_KEY = 1;
    } else {
        key_wait--;
        ENABLE_KEY = 0;
    }
}

void keyboard()
{
    if (paused == 1 || ENABLE_KEY == 0)
        return;
    ENABLE_KEY = 0;
    const signed char wasx = xp, wasy = yp, wasr = r;

    // Both side tests see the piece as stamped at the start of the tick.
    if (!collision_detect(3) && key[KEY_LEFT] && !key[KEY_DOWN])
        xp--;
    if (!collision_detect(2) && key[KEY_RIGHT] && !key[KEY_DOWN])
        xp++;

    if (key[KEY_SPACE]) {
        r = r == 4 ? 1 : r + 1;
        stamp_current();
        if (rotate_collision()) {
            r = r == 1 ? 4 : r - 1;
            stamp_current();
        } else {
            playrot();
        }
    }

    if (key[KEY_DOWN] && nodown == 0)
        step_down();

    if (key[KEY_LEFT] || key[KEY_RIGHT])
        key_wait = sidewait;
    if (key[KEY_DOWN])
        key_wait = downwait;
    if (key[KEY_SPACE])
        key_wait = rotatewait;

    stamp_current();
    // A move, a turn or a drop is shown at once, not at the next frame.
    if (xp != wasx || yp != wasy || r != wasr)
        show_play_changes();
}

void piece_down()
{
    if (paused == 1 || key[KEY_DOWN] || nodown == 1)
        return;
    step_down();
}

void game_over()
{
    remove_int(keyboard);
    remove_int(keyboard_wait);
    remove_int(piece_down);
    for (int i = 0; i < topoutbangs; i++) {
        playbang();
        rest(bangrest);
    }
    rest(curtainrest);
    srand(time(nullptr));
    clear_effect(rand() % curtainkinds);
    remove_int(render);
    gameover_screen();
}
