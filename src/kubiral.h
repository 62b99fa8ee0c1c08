// Kubiral: the globals and functions that cross modules, grouped by the
// module that owns them. The values that one thread writes while the other
// polls them are atomics; everything else is plain, and where both threads
// use it they do so at different times.
#ifndef KUBIRAL_H
#define KUBIRAL_H

#include "datafile_index.h"  // generated: the datafiles' objects, and `tilesize`

#include <allegro.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <string>

// ---------------------------------------------------------------- main
// Start-up, the main loop and the game ticks (timer callbacks).

constexpr int screenw = 1024;  // width of the graphics mode and of `buffer`
constexpr int screenh = 768;   // height of the same

extern BITMAP *buffer;  // back buffer: every screen is composed here, then copied to the screen

// The actions of play that a player may move to other keys.
enum keyaction { leftkey, rightkey, downkey, rotatekey, pausekey, musickey, quitkey, keyactions };
extern std::array<int, keyactions> actionkeys;  // the key each is on; set at start-up, before any timer

// What a pad does: its four directions (the left stick or the d-pad); in
// play rotate, pause, music and quit (which counts once held a second, also
// in the menu); on the title, in the menu and in the name entry choose, back
// and enter; and padplugged, raised when a pad comes or goes. The settings'
// [pad] section moves the actions to other buttons.
enum padaction {
    padleft,
    padright,
    padup,
    paddown,
    padrotate,
    padpause,
    padmusic,
    padquit,
    padchoose,
    padback,
    padenter,
    padplugged,
    padactions
};
constexpr int nobutton = -1;
// The buttons of the common layout the kernel reports for an Xbox-style
// pad: A 0, B 1, Y 3, Back 6, Start 7.
constexpr std::array<int, padactions> defaultpadbuttons = {nobutton, nobutton, nobutton, nobutton, 0, 7,
                                                           3,        6,        0,        1,        7, nobutton};
constexpr unsigned padbit(int action) { return 1u << action; }

// The player's settings for this run: kubiral.cfg, then the launcher's options.
enum displaymode { displayauto, displaywindow, displayfullscreen };
constexpr int scaleauto = 0;  // the largest whole scale that fits
struct settings {
    int mode = displayauto;  // a displaymode
    int scale = scaleauto;   // each pixel of the picture an N x N block, 1-4, or scaleauto
    int music = 1;
    int sounds = 1;
    int pauseonfocusloss = 1;
    std::string keynames[keyactions];  // the file's [keys], by action; "" keeps the action's key
    std::array<int, padactions> padbuttons = defaultpadbuttons;  // the button of each pad action, as [pad] moves it
};
extern settings chosen;

extern std::atomic<unsigned char> gameover;  // 1 ends the play loop (raised by the end screens)
extern std::atomic<unsigned char> gratz;     // 1 after a completed game: the name entry runs
extern std::atomic<unsigned char> paused;    // toggled by P; freezes the input and gravity ticks
extern std::atomic<unsigned char> quitting;  // the game is to end (ESC, close button, signal): waits stop short

void keyboard();    // input tick
void piece_down();  // gravity tick
void game_over();   // end of a topped-out game, on the timer thread
// The next key from the keyboard buffer, as readkey gives it, or 0 with the
// pad's actions pressed meanwhile in `pad`; 0 and no pad once the game is to end.
int wait_for_input(unsigned &pad);
[[noreturn]] void fatal_error(int status, const char *text);  // the one way out when the game cannot go on
bool hold(unsigned int ms);                                   // rest, cut short once the game is to end; false then
long long clock_ms();                                         // a steady clock in milliseconds
// The pad, polled with the keys: what each screen acts on.
unsigned pad_presses();                 // the pad actions pressed since the last call, as padbits
void forget_pad_presses();              // a screen starts: nothing pressed on the pad before counts
bool pad_present();                     // a pad is plugged in
unsigned int ms_until(long long when);  // from now to a time of clock_ms; 0 once it has passed

// A file the player hands the game, opened only when it is a regular file
// and without waiting; `why` names the path and the reason it was refused.
enum class playerfile { opened, missing, notregular, unreadable };
playerfile open_player_file(const std::string &path, int &fd, std::string &why);  // fd open for reading when opened
// The whole file into `bytes`; one larger than `most` bytes is refused (unreadable).
playerfile read_player_file(const std::string &path, std::size_t most, std::string &bytes, std::string &why);

// ---------------------------------------------------------------- matrix
// The playfield: three layers of 12 columns x 28 rows, stored column by
// column (cell = column * matrixrows + row, row 0 at the top).

constexpr int matrixcols = 12;
constexpr int matrixrows = 28;
constexpr int matrixcells = matrixcols * matrixrows;
constexpr int drawnrows = 24;   // rows 0-23 are composed and drawn
constexpr int floorrow = 23;    // the floor; the well is rows 0-22
constexpr int spawncolumn = 4;  // where every new piece comes in
constexpr signed char wallcode = 9;

constexpr int cellindex(int column, int row) { return column * matrixrows + row; }

extern signed char matrixbuf[matrixcells];   // falling-piece layer
extern signed char matrixwall[matrixcells];  // walls, floor and locked cells
extern signed char matrix[matrixcells];      // composite grid, what the play screen draws

extern std::atomic<int> point;             // the score
extern int mulpnt;                         // points for the next row cleared by this lock (timer thread only)
extern std::atomic<unsigned char> nodown;  // 1 while a line scan runs: no gravity, no down key
extern std::atomic<int> count;             // pieces still to lock in this level, the falling one included
extern std::atomic<int> level;             // levels completed, 0-5

constexpr int levels = 5;
extern const int gravityperiods[levels];  // gravity tick period in ms, by level

void reseed();  // srand from the clock, unless its second is the one of the last reseed
void prepare_matrix();
void compile_matrix();
// What collision_detect tests; any other mode is never blocked.
enum collisionmode : signed char { downward = 1, rightward = 2, leftward = 3 };
bool collision_detect(signed char mode);  // a collisionmode; downward locks the piece when blocked
bool rotate_collision();
void piece_to_wall();  // the lock and the line scan: the ticks lock through collision_detect,
void check_full();     // the tests call them alone (a one-file module keeps them here)

// ---------------------------------------------------------------- pieces
// The seven piece kinds exist only as stamps into the falling-piece layer.

constexpr int piecekinds = 7;
extern std::atomic<signed char> current_piece;  // kind of the falling piece, 0-6
extern std::atomic<signed char> next_piece;     // kind shown in the preview
extern signed char xp;                          // column of the falling piece's stamp origin
extern signed char yp;                          // row of the same
extern signed char r;                           // orientation 1-4, kept from piece to piece

// Each kind's stamp by its name; the game stamps through stamp_piece, the
// tests by name (a one-file module keeps them here).
void draw_t(signed char column, signed char row, signed char o);
void draw_l(signed char column, signed char row, signed char o);
void draw_o(signed char column, signed char row);
void draw_s(signed char column, signed char row, signed char o);
void draw_z(signed char column, signed char row, signed char o);
void draw_dl(signed char column, signed char row, signed char o);
void draw_tl(signed char column, signed char row, signed char o);
void stamp_piece(signed char kind, signed char column, signed char row,
                 signed char o);          // by kind; others stamp nothing
void stamp_preview(signed char kind);     // a kind at (0, 0) in its fixed preview orientation
void take_corner(signed char out[4][4]);  // copies the 4 x 4 corner out of matrixbuf and empties it

// ---------------------------------------------------------------- render
// Play screen, title screen, curtain, end screens and the risk-level menu.

// A rectangle of the screen; empty when it has no width or no height.
struct area {
    int x = 0, y = 0, w = 0, h = 0;
};

extern std::atomic<int> levelpos;            // top edge of the level-up banner; -300 = at rest
extern std::atomic<long long> pictureuntil;  // clock_ms() until which the game-over picture stays up
constexpr int levelposrest = -300;
extern std::atomic<int> LEVELCOUNT;    // pieces per level, chosen in the menu
extern std::atomic<int> wtf, q, z, y;  // title counters, reset before each title visit

void present_at(int scale);  // each pixel of the picture a scale x scale block, centred on the screen
void send_area(int left, int top, int w, int h);  // a rectangle of the back buffer, to the screen
void scale_tiles();  // tiles scaled once to each size they are drawn at; again after one is replaced
void draw_cell(BITMAP *target, int code, int left, int top, int size);  // a code's tile, size x size
void mark_changed(int left, int top, int w, int h);  // a rectangle of the screen the frame being made changes
void render();
void show_play_changes();  // what changed in play since the last frame, shown at once
void draw_next();
void first_screen();
void clear_effect(signed char kind);
void gameover_screen();
void gratz_screen();
void modeselect();

// ---------------------------------------------------------------- loader
// Datafiles, their objects, the sound effects and the music. The objects'
// order, kinds and globals: tools/datafiles.manifest.

extern BITMAP *box_c, *box_r, *box_b, *box_m, *box_y, *box_o, *box_g, *wall_1;
extern BITMAP *header, *vers, *programmer, *next, *gameovr, *score, *penter;
extern BITMAP *pause_img, *level_img, *count_img, *tac, *tacs, *final, *black, *levelup;
extern FONT *myfont;
extern BITMAP *F0, *F1, *F2, *F3, *F4, *F5, *F6, *F7, *F8, *F9;
extern BITMAP *nextbuffer;  // the next-piece preview, 100 x 100
extern int midilen;         // length of the current tune in whole seconds

constexpr unsigned char titletune = 8;
constexpr unsigned char randomtune = 10;

void prepare_sound();  // the sound layer's rate and voices, in the library's configuration override
void loaddatafile1();
void playbang();
void playdrop1();
void playrot();
void playtada();
void select_music(unsigned char n);
bool music_heard();  // music is on and there is a driver to play it

// ---------------------------------------------------------------- effects
// The falling-pieces backdrop of the title screen.

struct backpiece {
    int xpos;            // offset within the band, 0-249
    int ypos;            // top edge in pixels
    unsigned char side;  // 0: right band, 1: left band
    signed char kind;
};
constexpr int backpiececount = 100;
extern backpiece backpieces[backpiececount];

constexpr signed char backdropcell = 20;  // pixels per cell of a backdrop piece

void initialize_pieces();
void draw_pieces();
void mark_backdrop_changes();  // where the pieces were drawn last and where draw_pieces draws them next
void draw_freepiece(signed char kind, int left, int top, signed char cell);

// ---------------------------------------------------------------- effect
// The waving banner and the play screen's background.

class flaggie {
public:
    BITMAP *image = nullptr;   // own copy of the source image
    BITMAP *canvas = nullptr;  // work bitmap: the rows the wave reaches, 19 more than the image
    BITMAP *target = nullptr;  // where render draws; not owned
    double phase = 0.0;        // phase of the wave in radians
    int blankfrom = 0;         // banner rows from here on stretch the blank rows below the wave

    void define_bitmap(BITMAP *source, BITMAP *targetbitmap);
    void render(int left, int top);
};

constexpr int bannerw = 250;  // the waving banner's size on its target, whatever the image's
constexpr int bannerh = 450;

extern std::array<int, screenh> gradrows;  // the play screen's background, a colour a row, made once by gradient

void gradient();
void draw_gradient(BITMAP *target, const area &a);  // the background's pixels in `a`

// ---------------------------------------------------------------- score
// The score file user.dat, the in-memory table, the board and the name entry
// (the table and the file's own calls: score/score.h).

constexpr int scoreboardw = 200;  // the drawn table: a heading and seven rows 14 px apart
constexpr int scoreboardh = 114;
extern BITMAP *scoreboard;  // the drawn table, scoreboardw x scoreboardh

void read_scores();          // the table from user.dat (or the default), drawn into `scoreboard`
void new_score(int points);  // the name entry for a completed game, and the table written

#endif
