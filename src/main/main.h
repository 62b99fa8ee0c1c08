// What the main module's files share, and nothing outside it uses but its
// tests: the timer periods, the input delays, and the steps of start-up and
// of the main loop.
#ifndef KUBIRAL_MAIN_H
#define KUBIRAL_MAIN_H

#include "kubiral.h"

#include <string>

extern unsigned char ENABLE_KEY;   // 1: the next input tick may act (timer thread only)
extern std::atomic<int> key_wait;  // input-delay ticks until the input tick may act again

// Input delays, in 10 ms input-delay ticks, set by an acting input tick.
constexpr int sidewait = 8;     // one column every 80 ms
constexpr int downwait = 5;     // one row every 50 ms
constexpr int rotatewait = 15;  // one turn every 150 ms

constexpr int frameperiod = 40;  // title and play frames, ms
constexpr int tickperiod = 10;   // input and input-delay ticks, ms
constexpr int pollperiod = 100;  // the main loop's polls, ms
constexpr int keylookrest = 10;  // between looks into the keyboard buffer, ms
constexpr int curtainkinds = 4;  // the curtain's tiles: clear_effect's kinds 0-3

int game_main(int argc, char **argv);  // the program's main function; returns the exit status
void keep_malloc_lean();               // first thing: large blocks are mapped on their own and given back when freed
void init(const settings &given);  // start-up: library, settings, graphics mode, sound layer, timer, keyboard, mouse
void reset_for_title();            // the values every title screen starts from
void reset_for_game();             // the values every game starts from, before its pieces are dealt
void keyboard_wait();              // input-delay tick
void set_up_game();                // the first two pieces dealt, the preview and the empty grid
void install_play_timers();        // the play frame and the three ticks; what was pressed before is dropped
void note_focus_lost();            // the display-switch callback: play pauses as on P
// One look of the play loop, every 100 ms: the presses since the last
// (quit, music, pause), the focus, the end of the tune and of the game.
enum class playstate { going, over, quit };
playstate play_step();
void catch_quit_signals();          // SIGINT, SIGTERM and SIGHUP raise `quitting`
[[noreturn]] void leave_at_once();  // with the display gone: status 0, no shutdown

// keys.cpp
const char *action_name(int action);  // as [keys] names it
int find_action(const char *name);    // the action [keys] names so, any case; keyactions for none
// The actions' keys, each moved where the settings name a key for it;
// a name no key has, or a key two actions would share, said on stderr.
void bind_keys(const settings &s, const std::string &path);
void count_presses();  // a held key is one press; after the keyboard is installed

// pad.cpp
constexpr int halftravel = 64;  // of a stick's 127 each way: past it the stick points
// Within it the stick is centred, so that a worn one does not drift; between
// it and half travel a direction stays as it was, so that it does not flicker.
constexpr int deadzone = 48;
unsigned stick_directions(int across, int down, unsigned before);  // padbits of a stick's directions
const char *pad_action_name(int action);                           // as [pad] names it; nullptr for a direction
int find_pad_action(const char *name);  // the action [pad] names so, any case; padactions for none
void start_pads();                      // at start-up: the pads there now, and from now on those plugged in
void watch_pads();                      // on the main thread: pads plugged in or pulled out (a look a second at most)
void pads_polled_by_tick(bool tick);    // true: the input tick polls, in play; false: a tick of the pad's own
void poll_pads();                       // the pads' state into what they hold and what was pressed
unsigned pad_held();                    // padbits held at the last poll

// display.cpp
int fitting_scale(int w, int h);       // the largest whole scale, 1-4, at which the picture fits w x h
bool open_display(const settings &s);  // full screen or a window, as chosen; false when neither can be set

// settings.cpp
std::string settings_path();  // $XDG_CONFIG_HOME/kubiral/kubiral.cfg; "" without a home
// A player who starts the game from the desktop's menu never sees stderr:
// the lines about the settings of this start also go to a log, made at the
// first, in place of the last start's.
std::string settings_log_path();                  // $XDG_STATE_HOME/kubiral/kubiral.log; "" without a home
void keep_settings_log(const std::string &path);  // "": no log
// The file's settings into s (a bad value: said on stderr, default kept);
// its key map, checked, into the library's configuration override. `given`:
// what the options set, which a bad value's line says wins.
void read_settings(const std::string &path, settings &s, const settings &given);
std::string escaped(const std::string &text);  // as it can be shown: bytes outside printable ASCII as \xNN
// A line about the settings file at path: on stderr, and in the log of this start.
void say_setting(const std::string &path, const std::string &what);
settings nothing_given();  // every setting unset, for the options to fill in
bool read_options(int argc, char **argv, settings &s, std::string &fault);  // false with `fault` on a bad option
void overlay(const settings &given, settings &s);                           // the settings given, over s

#endif
