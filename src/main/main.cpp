// Start-up, the main loop, and the ways out: quitting, failing, a lost
// display.
#include "main.h"
#include "kubiral_config.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <X11/Xlib.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

BITMAP *buffer = nullptr;

std::atomic<unsigned char> gameover{0};
std::atomic<unsigned char> gratz{0};
std::atomic<unsigned char> paused{0};
std::atomic<unsigned char> quitting{0};

namespace {

constexpr int libraryversion = 0x40202;  // the 4.2 interface we are written against
constexpr int defaultdepth = 32;         // where the desktop's depth cannot be found
constexpr int titlerest = 3000;          // ms of title tune before the title frames start
constexpr unsigned int holdslice = 10;   // ms: how long any wait may go on once the game is to end
constexpr const char *windowtitle = "Kubiral";

constexpr int usagestatus = 2;
constexpr const char *usage =
    "usage: kubiral [--window | --fullscreen] [--scale auto|1|2|3|4] [--no-music] [--no-sounds]\n";

constexpr int graphicsfailurestatus = -1;
constexpr const char *graphicsfailure = "Grafik Hatasi!";

constexpr int quitsignalnumbers[] = {SIGINT, SIGTERM, SIGHUP};

constexpr int mmapthreshold = 128 * 1024;  // bytes: malloc's own starting value, kept

// Why the library found no display, as the player can act on it.
std::string no_display()
{
    const char *name = std::getenv("DISPLAY");
    if (!name || !*name)
        return "Kubiral: no display to open: DISPLAY is not set (is an X server running?)";
    return std::string("Kubiral: cannot open the display '") + escaped(name) +
           "' (is an X server running, and is DISPLAY set?)";
}

// Milliseconds that a topped-out game's picture has still to stay up.
unsigned int picture_left() { return ms_until(pictureuntil); }

// Enter or the quit key pressed since the last look, or the pad's choose
// or enter: the title is left.
bool title_left()
{
    bool left = false;
    while (keypressed()) {
        int k = readkey() >> 8;
        left = left || k == KEY_ENTER || k == actionkeys[quitkey];
    }
    watch_pads();
    return left || (pad_presses() & (padbit(padchoose) | padbit(padenter)));
}

// False when the game is to end instead.
bool show_title()
{
    initialize_pieces();
    hold(pollperiod);
    select_music(titletune);
    // The title's frames wait for the first bars of its tune; without one
    // there is nothing to wait for.
    if (music_heard())
        hold(titlerest);
    // The title tune starts under the game-over picture; the title's frames
    // wait until the picture has been up its full time.
    hold(picture_left());
    if (quitting)
        return false;
    clear_keybuf();  // only what is pressed while the title is up counts
    forget_pad_presses();
    install_int(first_screen, frameperiod);
    while (!title_left() && hold(pollperiod)) {
    }
    remove_int(first_screen);
    if (quitting)
        return false;
    clear_effect(rand() % curtainkinds);
    return true;
}

// Raised by the library's background thread when the window loses the
// keyboard focus or is minimised; the play loop acts on it as on P.
std::atomic<unsigned char> focuslost{0};

// Pieces are falling: not the end sequences, which run once the last piece
// has locked or the stack has reached the top.
bool pieces_falling() { return gameover == 0 && nodown == 0 && level < levels && count > 0; }

// The presses of the keys the play loop acts on, in the order they came:
// every press counts, however short, and a held key is one press. Then the
// pad's, which its poll has gathered since the last look.
void act_on_presses()
{
    while (keypressed() && !quitting) {
        int k = readkey() >> 8;
        if (k == actionkeys[quitkey])
            quitting = 1;
        else if (k == actionkeys[musickey])
            select_music(randomtune);
        else if (k == actionkeys[pausekey])
            paused ^= 1;
    }
    unsigned pad = pad_presses();
    if (pad & padbit(padquit))
        quitting = 1;
    if (quitting)
        return;
    if (pad & padbit(padmusic))
        select_music(randomtune);
    if (pad & padbit(padpause))
        paused ^= 1;
}

// Acts on the keys and watches the music until the game ends. Returns false
// when the player quits.
bool play_loop()
{
    pads_polled_by_tick(true);
    playstate state;
    while ((state = play_step()) == playstate::going)
        hold(pollperiod);
    pads_polled_by_tick(false);
    return state == playstate::over;
}

// The close button and the signals only raise the flag: every wait of either
// thread looks at it, and the main thread then leaves through exit, so that
// the library shuts down in order and the score file is never cut short.
void request_quit() { quitting = 1; }

extern "C" void quit_on_signal(int) { request_quit(); }

// The display is gone (the window was killed, or the X server ended): nothing
// can be drawn or shut down through it any more, and Xlib would exit while
// holding its lock, so leave at once.
int display_lost(Display *) { leave_at_once(); }

}  // namespace

void set_up_game()
{
    reseed();
    current_piece = rand() % piecekinds;
    next_piece = rand() % piecekinds;
    draw_next();
    prepare_matrix();
}

void install_play_timers()
{
    focuslost = 0;   // a window left during the title or the menu pauses nothing
    clear_keybuf();  // nor does a P pressed there or in the curtain
    forget_pad_presses();
    install_int(render, frameperiod);
    install_int(keyboard, tickperiod);
    install_int(keyboard_wait, tickperiod);
    install_int(piece_down, gravityperiods[0]);
}

void note_focus_lost() { focuslost = 1; }

playstate play_step()
{
    watch_pads();
    act_on_presses();
    if (quitting) {
        // Also cuts short an end sequence running on the timer thread.
        clear_keybuf();
        return playstate::quit;
    }
    // Kept until the pieces fall again, if a line scan is under way.
    if (focuslost && pieces_falling()) {
        focuslost = 0;
        paused = 1;
    }
    if (midi_time == midilen)
        select_music(randomtune);
    return gameover == 1 ? playstate::over : playstate::going;
}

void init(const settings &given)
{
    // The library puts its own quit handlers in as it starts, which shut it
    // down from inside the signal or abort, so the quit signals wait until
    // ours are back. Its background thread, made meanwhile, keeps them
    // blocked and leaves them to the main thread.
    sigset_t quitsignals, before;
    sigemptyset(&quitsignals);
    for (int signal : quitsignalnumbers)
        sigaddset(&quitsignals, signal);
    pthread_sigmask(SIG_BLOCK, &quitsignals, &before);
    // A 4.4 library answers -1 to the 4.2 version we ask for, yet starts all
    // the same; only a missing system driver (no display) stops us here.
    _install_allegro_version_check(SYSTEM_AUTODETECT, &errno, atexit, libraryversion);
    catch_quit_signals();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!system_driver)
        fatal_error(graphicsfailurestatus, no_display().c_str());
    // The sound layer's settings take the library's one override, and the
    // file's key map goes into it; both before the keyboard, which reads
    // the key map there.
    prepare_sound();
    keep_settings_log(settings_log_path());
    std::string settingsfile = settings_path();
    read_settings(settingsfile, chosen, given);
    overlay(given, chosen);
    set_window_title(windowtitle);
    int depth = desktop_color_depth();
    set_color_depth(depth ? depth : defaultdepth);
    if (!open_display(chosen))
        fatal_error(graphicsfailurestatus, graphicsfailure);
    install_timer();
    install_keyboard();
    bind_keys(chosen, settingsfile);
    count_presses();
    start_pads();
    install_mouse();
    if (chosen.pauseonfocusloss) {
        set_display_switch_mode(SWITCH_BACKGROUND);
        set_display_switch_callback(SWITCH_OUT, note_focus_lost);
    }
    set_close_button_callback(request_quit);
    XSetIOErrorHandler(display_lost);
}

void fatal_error(int status, const char *text)
{
    // The text always reaches standard error; a player started from a
    // desktop menu has no terminal, so it goes into a box too, once the
    // full-screen picture that would hide the box is gone.
    fprintf(stderr, "%s\n", text);
    if (system_driver && system_driver->id != SYSTEM_NONE) {
        if (screen)
            set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
        allegro_message("%s\n", text);
    }
    exit(status);  // exit's handlers shut the library down
}

void leave_at_once() { _exit(EXIT_SUCCESS); }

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

void reset_for_game()
{
    gameover = 0;
    level = 0;
    key_wait = 0;
    count = LEVELCOUNT.load();
}

void catch_quit_signals()
{
    // In place of the library's handlers, which shut it down from inside the
    // signal and may then abort or hang.
    struct sigaction action {};
    action.sa_handler = quit_on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal : quitsignalnumbers)
        sigaction(signal, &action, nullptr);
}

long long clock_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

unsigned int ms_until(long long when)
{
    long long left = when - clock_ms();
    return left > 0 ? static_cast<unsigned int>(left) : 0;
}

bool hold(unsigned int ms)
{
    for (;;) {
        // Until a topped-out game's picture goes, the player is still in
        // that game, where ESC ends the program.
        if (key[actionkeys[quitkey]] && clock_ms() < pictureuntil)
            quitting = 1;
        if (quitting)
            return false;
        if (ms == 0)
            return true;
        unsigned int part = std::min(ms, holdslice);
        rest(part);
        ms -= part;
    }
}

void keep_malloc_lean()
{
    // Left to itself, malloc raises the size from which it maps a block on
    // its own to the largest such block freed so far, and then keeps blocks
    // that large in its heap with up to twice as much free there, never
    // given back: after the first curtain's 3 MB copy the game stayed 3 MB
    // larger. A threshold set once stays where it is.
    mallopt(M_MMAP_THRESHOLD, mmapthreshold);
}

int game_main(int argc, char **argv)
{
    keep_malloc_lean();
    catch_quit_signals();  // from the first moment, so no quit signal kills the game
    settings given = nothing_given();
    std::string fault;
    if (!read_options(argc, argv, given, fault)) {
        std::fprintf(stderr, "kubiral: %s\n%s", fault.c_str(), usage);
        return usagestatus;
    }
    init(given);
    buffer = create_bitmap(screenw, screenh);
    if (!buffer)  // every screen is composed in it: nothing can be shown without it
        fatal_error(EXIT_FAILURE, "Kubiral: not enough memory for the back buffer");
    loaddatafile1();
    gratz = 0;
    gradient();
    read_scores();

    for (;;) {
        if (gratz == 1)
            new_score(point);
        if (quitting)
            return 0;  // only now: a name being typed is entered first
        reset_for_title();
        if (!show_title())
            return 0;
        modeselect();
        stop_midi();
        if (key[actionkeys[quitkey]] || quitting) {
            clear_keybuf();
            return 0;
        }
        reset_for_game();
        reseed();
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
// or the name entry up for a long time, so look for a key, and at the pads,
// every 10 ms.
int wait_for_input(unsigned &pad)
{
    pad = 0;
    for (;;) {
        if (keypressed())
            return readkey();
        watch_pads();
        if (quitting || (pad = pad_presses()) != 0)
            return 0;
        rest(keylookrest);
    }
}
