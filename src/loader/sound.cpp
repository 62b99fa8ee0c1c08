// The sound steps of start-up, the volumes, the four sound effects and the
// choice of music.
#include "loader.h"

#include <cstdlib>

int midilen = 0;

namespace {

constexpr int fullvolume = 255;

// The system mixer's volume as found; -1 where the driver has none, which
// set_hardware_volume leaves alone.
int founddigivolume = -1;
int foundmidivolume = -1;

// Tune number -> tune; any number past the table plays tune 0.
MIDI *const *const tunes[] = {&turkish, &quenst, &tarvik, &vardesk, &molvra1,
                              &molvra2, &music1, &music2, &music3, &music4};
constexpr unsigned char tunecount = sizeof tunes / sizeof tunes[0];

}  // namespace

// Digital and MIDI drivers as found; with no sound device both stay silent.
// The synthesiser's instruments are all loaded here, once (the patch set
// holds only what the tunes use). Left to itself, the library reads them in
// at every tune start and leaves patches.dat open each time: a file handle
// and 4 kB lost per tune, until no file can be opened.
void start_sound()
{
    install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr);
    load_midi_patches();
}

void set_volumes()
{
    // Raising the system mixer changes the player's desktop: note what it
    // was, to put it back on every way out of the game.
    get_hardware_volume(&founddigivolume, &foundmidivolume);
    atexit(restore_volume);
    set_hardware_volume(fullvolume, fullvolume);
    set_volume(fullvolume, fullvolume);
}

void restore_volume()
{
    set_hardware_volume(founddigivolume, foundmidivolume);
}

void playbang() { sfx_play(bang1); }
void playdrop1() { sfx_play(drop1); }
void playrot() { sfx_play(rot_blip); }
void playtada() { sfx_play(tada); }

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
