// What the loader module's files share, and nothing outside it uses but its
// tests, benchmarks and fuzz targets: the datafile check, our small
// sound-effects layer with its WAV reader, and the objects only the loader
// touches.
#ifndef KUBIRAL_LOADER_H
#define KUBIRAL_LOADER_H

#include "kubiral.h"

#include <cstddef>
#include <string>
#include <vector>

struct sfxsample;  // a sample of the sound-effects layer

// ---------------------------------------------------------------- loader.cpp: the datafiles

extern DATAFILE *data;   // data.dat, kept for the whole run
extern DATAFILE *data2;  // font.dat
extern MIDI *turkish, *tarvik, *quenst, *molvra1, *vardesk, *molvra2;
extern MIDI *music1, *music2, *music3, *music4;
extern sfxsample *bang1, *rot_blip, *drop1, *tada;  // the four sound effects

// Reads `file` under `password`, checks it as below and loads the checked
// copy. nullptr with `fault` set when the file is unreadable or wrong. The
// packfile password is `password` again on return.
DATAFILE *load_checked_datafile(const char *file, const char *password, const int *kinds, int kindcount,
                                std::string &fault);

// ---------------------------------------------------------------- datacheck.cpp: the datafile check
// The game library's datafile loader trusts every size and count in the
// file: a bad one makes it read through a null pointer, free twice or
// allocate without bound. So a datafile is read whole into memory, every
// object the game uses is checked in full against what the library loads
// safely, and only a copy of those checked objects ever reaches the library.

// Limits of what the game can need; anything larger is refused unread.
constexpr long maxdatafilebytes = 16L << 20;  // a whole datafile, unpacked
constexpr long maxobjectbytes = 4L << 20;     // any one object
constexpr int maxbitmapw = 1024;              // no picture is drawn larger than the screen
constexpr int maxbitmaph = 768;
constexpr int maxfontranges = 64;
constexpr int maxglyphs = 1024;       // in all ranges of a font
constexpr int maxglyphside = 64;      // pixels, either way
constexpr long maxtunebeats = 20000;  // hours of music; the length count walks every beat

constexpr const char *unreadable = "cannot be read: it is damaged, cut short or packed under another password.";

// Checks the unpacked bytes of a datafile (from its "ALL." on): it holds at
// least `kindcount` objects, of the kinds given in order (DAT_BITMAP, DAT_MIDI,
// DAT_FONT, or DAT_DATA for a whole WAV sound file), each well-formed in
// full. Empty when good; else the fault, worded to follow the file's name.
// When good and `copy` is given, it receives a datafile of exactly those
// objects, without properties, that the library's loader reads safely.
std::string check_datafile(const unsigned char *bytes, std::size_t size, const int *kinds, int kindcount,
                           std::vector<unsigned char> *copy);

// ---------------------------------------------------------------- sound.cpp: the sound steps of start-up

void start_sound();  // the library's drivers and the music's instruments
void set_volumes();  // our own digital and MIDI volume at the full; the system mixer is never touched

// ---------------------------------------------------------------- sfx.cpp: the sound-effects layer
// Samples made from whole WAV files held in memory, played on any free voice
// of the game library's digital mixer. nullptr is the empty sample handle.

constexpr int mixrate = 44100;   // the mixer's rate, Hz
constexpr int mixchannels = 32;  // voices for the sound effects

void sfx_init(int rate, int channels);                               // before install_sound: mixing rate and voices
sfxsample *sfx_load(const void *bytes, long size);                   // nullptr for a bad sound file
void sfx_set_defaults(sfxsample *sample, int volume, int priority);  // 0-255 each
void sfx_play(sfxsample *sample);                                    // returns at once; the empty handle plays nothing

// For tests and tools (the game keeps its samples for the whole run): the
// library's sample behind a handle, or nullptr; and freeing a handle.
const SAMPLE *sfx_sample(const sfxsample *sample);
void sfx_destroy(sfxsample *sample);

// ---------------------------------------------------------------- wav.cpp: the WAV reader

// The PCM sound of a WAV file as read_wav finds it; pcm points into the
// file's bytes and holds frames * channels * bits / 8 bytes.
struct wavsound {
    int channels;  // 1 or 2
    int bits;      // 8 (unsigned) or 16 (signed, little-endian)
    int rate;      // frames per second
    long frames;
    const unsigned char *pcm;
};

// False for anything but a whole, well-formed PCM WAV file of 8 or 16 bits,
// mono or stereo; never reads outside bytes[0, size).
bool read_wav(const void *bytes, long size, wavsound &sound);

// A WAV file's little-endian fields.
inline unsigned le16(const unsigned char *p) { return p[0] | p[1] << 8; }

inline unsigned long le32(const unsigned char *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned long>(p[3]) << 24;
}

#endif
