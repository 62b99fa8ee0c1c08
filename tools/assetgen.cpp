// The asset generators: each writes one group of the game's assets (the
// pictures with the digits, the text font and the icons, the sound
// effects, or the tunes) as ordinary files into a work folder. One
// program per group, so that changing one group's code remakes only it.
//
//   kubiral_<group> <folder> <sans.ttf> <bold.ttf>
#include "assetgen.h"

#include <cerrno>

int main(int argc, char **argv)
{
    if (argc != 4)
        fail("usage: kubiral_<group> <folder> <sans.ttf> <bold.ttf>");
    const std::string dir = argv[1];
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        fail("cannot start the game library");
    set_color_depth(32);
    set_color_conversion(COLORCONV_NONE);
    set_font_files(argv[2], argv[3]);
#if defined(ASSETS_PICTURES)
    make_pictures(dir);
    make_digits(dir);
    make_textfont(dir);
    make_icons(dir);
#elif defined(ASSETS_SOUNDS)
    make_sounds(dir);
#elif defined(ASSETS_TUNES)
    make_tunes(dir);
#else
#error "ASSETS_PICTURES, ASSETS_SOUNDS or ASSETS_TUNES says which group this program makes"
#endif
    return 0;
}
