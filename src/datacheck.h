// The loader's datafile check. The game library's datafile loader trusts
// every size and count in the file: a bad one makes it read through a null
// pointer, free twice or allocate without bound. So a datafile is read whole
// into memory, every object the game uses is checked in full against what
// the library loads safely, and only a copy of those checked objects ever
// reaches the library.
#ifndef DATACHECK_H
#define DATACHECK_H

#include <allegro.h>

#include <cstddef>
#include <string>
#include <vector>

// Limits of what the game can need; anything larger is refused unread.
constexpr long maxdatafilebytes = 16L << 20;  // a whole datafile, unpacked
constexpr long maxobjectbytes = 4L << 20;     // any one object
constexpr int maxbitmapw = 1024;              // no picture is drawn larger than the screen
constexpr int maxbitmaph = 768;
constexpr int maxfontranges = 64;
constexpr int maxglyphs = 1024;               // in all ranges of a font
constexpr int maxglyphside = 64;              // pixels, either way
constexpr long maxtunebeats = 20000;          // hours of music; the length count walks every beat

// Checks the unpacked bytes of a datafile (from its "ALL." on): it holds at
// least `count` objects, of the kinds given in order (DAT_BITMAP, DAT_MIDI,
// DAT_FONT, or DAT_DATA for a whole WAV sound file), each well-formed in
// full. Empty when good; else the fault, worded to follow the file's name.
// When good and `copy` is given, it receives a datafile of exactly those
// objects, without properties, that the library's loader reads safely.
std::string check_datafile(const unsigned char *bytes, std::size_t size, const int *kinds, int count,
                           std::vector<unsigned char> *copy);

// Reads `file` under `password`, checks it as above and loads the checked
// copy. nullptr with `fault` set when the file is unreadable or wrong. The
// packfile password is `password` again on return.
DATAFILE *load_checked_datafile(const char *file, const char *password, const int *kinds, int count,
                                std::string &fault);

#endif
