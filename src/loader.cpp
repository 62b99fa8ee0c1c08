// Datafiles, the sound effects and the music.
#include "kubiral.h"
#include "datacheck.h"
#include "kubiral_config.h"
#include "sfx.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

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

// ---- what the datafiles hold

// One object of a datafile: the kind it must be and the global it is bound
// to, a BITMAP **, MIDI ** or FONT ** as the kind says; for a sound file
// (DAT_DATA) the sfxsample ** of the sample the sound layer makes of it.
struct catalogueentry {
    int kind;
    void *global;
};

// In the order of the manifest that the datafiles were packed from.
#define CATALOGUE_ENTRY(global, kind) {kind, &global},
const catalogueentry datacatalogue[] = {DATA_OBJECTS(CATALOGUE_ENTRY)};
const catalogueentry fontcatalogue[] = {FONT_OBJECTS(CATALOGUE_ENTRY)};
#undef CATALOGUE_ENTRY

// ---- sound steps of the loading

constexpr int sfxvolume = 180;
constexpr int sfxpriority = 200;
constexpr int fullvolume = 255;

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

void load_samples()
{
    if (!data)
        return;
    for (size_t i = 0; i < std::size(datacatalogue); i++) {
        if (datacatalogue[i].kind != DAT_DATA)
            continue;
        sfxsample *&sample = *static_cast<sfxsample **>(datacatalogue[i].global);
        sample = sfx_load(data[i].dat, data[i].size);
        sfx_set_defaults(sample, sfxvolume, sfxpriority);
    }
}

// The system mixer's volume as found; -1 where the driver has none, which
// set_hardware_volume leaves alone.
int founddigivolume = -1;
int foundmidivolume = -1;

}  // namespace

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

// ---- datafiles

namespace {

constexpr const char *datafilename = "data.dat";
constexpr const char *fontfilename = "font.dat";
constexpr int previewpixels = 100;  // the next-piece preview is this square

// Nothing can run without its assets: say which file is wrong and how, and
// stop before anything is drawn.
[[noreturn]] void load_failure(const char *file, const std::string &what)
{
    fatal_error(EXIT_FAILURE, (std::string("Kubiral cannot start: ") + file + " " + what).c_str());
}

// Only a datafile checked in full reaches the game library's loader.
template <size_t n> DATAFILE *load_checked(const char *file, const int (&kinds)[n])
{
    if (!exists(file))
        load_failure(file, "is missing from the working directory; start the game from its data folder.");
    std::string fault;
    DATAFILE *loaded = load_checked_datafile(file, packpassword, kinds, static_cast<int>(n), fault);
    if (!loaded)
        load_failure(file, fault);
    return loaded;
}

template <size_t n> void bind(DATAFILE *loaded, const catalogueentry (&catalogue)[n])
{
    for (size_t i = 0; i < n; i++) {
        void *object = loaded[i].dat;
        switch (catalogue[i].kind) {
        case DAT_BITMAP: *static_cast<BITMAP **>(catalogue[i].global) = static_cast<BITMAP *>(object); break;
        case DAT_MIDI: *static_cast<MIDI **>(catalogue[i].global) = static_cast<MIDI *>(object); break;
        case DAT_FONT: *static_cast<FONT **>(catalogue[i].global) = static_cast<FONT *>(object); break;
        default: break;  // the sound files: made into samples by the sound steps
        }
    }
}

// The score and counters draw every digit from the rectangle of F2, so
// they must all be the same size.
void check_digit_sizes()
{
    for (size_t i = 0; i < std::size(fontcatalogue); i++) {
        const BITMAP *digit = *static_cast<BITMAP *const *>(fontcatalogue[i].global);
        if (digit->w != F2->w || digit->h != F2->h)
            load_failure(fontfilename, "has digit " + std::to_string(i) + " of " + std::to_string(digit->w) + " x " +
                                           std::to_string(digit->h) + " pixels; all ten must be " +
                                           std::to_string(F2->w) + " x " + std::to_string(F2->h) + ".");
    }
}

}  // namespace

void loaddatafile1()
{
    data = load_checked(datafilename, dataobject::kinds);
    bind(data, datacatalogue);
    scale_tiles();
    start_sound();
    nextbuffer = create_bitmap(previewpixels, previewpixels);
    if (!nextbuffer)
        load_failure("the preview", "cannot be made: not enough memory.");
    load_samples();
    set_volumes();
    data2 = load_checked(fontfilename, fontobject::kinds);
    bind(data2, fontcatalogue);
    check_digit_sizes();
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
