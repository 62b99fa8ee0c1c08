// The sound steps of start-up, the volumes, the four sound effects and the
// choice of music.
#include "loader.h"

#include <cstdlib>

int midilen = 0;

namespace {

constexpr int fullvolume = 255;

// Tune number -> tune; any number past the table plays tune 0.
MIDI *const *const tunes[] = {&turkish, &quenst, &tarvik, &vardesk, &molvra1,
                              &molvra2, &music1, &music2, &music3,  &music4};
constexpr unsigned char tunecount = sizeof tunes / sizeof tunes[0];

}  // namespace

void prepare_sound() { sfx_init(mixrate, mixchannels); }

// Digital and MIDI drivers as found; with no sound device both stay silent.
// With music off there is no synthesiser at all; it plays through the
// digital driver, so that stays while either is wanted. The synthesiser's
// instruments are all loaded here, once (the patch set holds only what the
// tunes use). Left to itself, the library reads them in at every tune start
// and leaves patches.dat open each time: a file handle and 4 kB lost per
// tune, until no file can be opened.
void start_sound()
{
    bool digital = chosen.music || chosen.sounds;
    install_sound(digital ? DIGI_AUTODETECT : DIGI_NONE, chosen.music ? MIDI_AUTODETECT : MIDI_NONE, nullptr);
    if (chosen.music)
        load_midi_patches();
}

// Our own mix at the full, so that the effects stand over the music as
// they were made to; the system mixer is the player's, and the desktop's
// volume control governs what reaches the speakers.
void set_volumes() { set_volume(fullvolume, fullvolume); }

bool music_heard() { return chosen.music && midi_driver && midi_driver->id != MIDI_NONE; }

namespace {

void play_effect(sfxsample *sample)
{
    if (chosen.sounds)
        sfx_play(sample);
}

}  // namespace

void playbang() { play_effect(bang1); }
void playdrop1() { play_effect(drop1); }
void playrot() { play_effect(rot_blip); }
void playtada() { play_effect(tada); }

void select_music(unsigned char n)
{
    if (!chosen.music)
        return;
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
