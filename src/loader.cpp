// Datafiles, the sound effects and the music.
#include "kubiral.h"
#include "kubiral_config.h"
#include "sfx.h"

DATAFILE *data = nullptr;
DATAFILE *data2 = nullptr;
BITMAP *box_c, *box_r, *box_b, *box_m, *box_y, *box_o, *box_g, *wall_1;
BITMAP *header, *vers, *programmer, *next, *gameovr, *score, *penter;
BITMAP *pause_img, *level_img, *count_img, *tac, *tacs, *final, *black, *levelup;
MIDI *turkish, *tarvik, *quenst, *molvra1, *vardesk, *molvra2;
MIDI *music1, *music2, *music3, *music4;
FONT *myfont;
BITMAP *F0, *F1, *F2, *F3, *F4, *F5, *F6, *F7, *F8, *F9;
BITMAP *nextbuffer = nullptr;
int midilen = 0;
sfxsample *bang1, *rot_blip, *drop1, *tada;

namespace {

// ---- sound steps of the loading (placeholders until the sound work lands)

void start_sound() {}
void load_samples() {}
void set_volumes() {}

}  // namespace

// ---- datafiles (placeholder until the asset work lands)

void loaddatafile1()
{
    packfile_password(packpassword);
    start_sound();
    nextbuffer = create_bitmap(100, 100);
    load_samples();
    set_volumes();
    packfile_password(packpassword);
    midilen = -1;
}

// ---- sound effects and music

void playbang() { sfx_play(bang1); }
void playdrop1() { sfx_play(drop1); }
void playrot() { sfx_play(rot_blip); }
void playtada() { sfx_play(tada); }
void select_music(unsigned char) {}
