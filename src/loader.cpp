// Datafiles, the sound effects and the music.
#include "kubiral.h"
#include "kubiral_config.h"
#include "sfx.h"

#include <cstdlib>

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

// ---- sound steps of the loading

constexpr int sfxvolume = 180;
constexpr int sfxpriority = 200;
constexpr int fullvolume = 255;

// Where each sound effect lies in data.dat, in loading order.
struct soundobject {
    int index;
    sfxsample **sample;
};
const soundobject soundobjects[] = {{8, &bang1}, {9, &rot_blip}, {15, &drop1}, {29, &tada}};

// Digital and MIDI drivers as found; with no sound device both stay silent.
void start_sound() { install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr); }

void load_samples()
{
    if (!data)
        return;
    for (const soundobject &o : soundobjects) {
        const DATAFILE &object = data[o.index];
        *o.sample = sfx_load(object.dat, object.size);
        sfx_set_defaults(*o.sample, sfxvolume, sfxpriority);
    }
}

void set_volumes()
{
    set_hardware_volume(fullvolume, fullvolume);
    set_volume(fullvolume, fullvolume);
}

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

// Tune number -> tune; any number past the table plays tune 0.
MIDI *const *const tunes[] = {&turkish, &quenst, &tarvik, &vardesk, &molvra1,
                              &molvra2, &music1, &music2, &music3, &music4};
constexpr unsigned char tunecount = sizeof tunes / sizeof tunes[0];

void select_music(unsigned char n)
{
    static unsigned char lastsel = 0;
    stop_midi();
    if (n == randomtune) {
        unsigned char pick;
        do
            pick = static_cast<unsigned char>(rand() % tunecount);
        while (pick == lastsel);
        lastsel = n = pick;
    }
    MIDI *tune = *tunes[n < tunecount ? n : 0];
    if (!tune)
        return;  // the library's length count would wait forever on no tune
    midilen = get_midi_length(tune);
    play_midi(tune, FALSE);
}
