// The program's entry: the window's icon and class name, then game_main.
#include "main.h"

#include <xalleg.h>

#include "kubiral_icon.xpm"  // made by the asset build

// The library makes its window's icon from this XPM when it creates the
// window; it is defined in the library but declared in none of its headers.
extern "C" void *allegro_icon;

int main(int argc, char **argv)
{
    allegro_icon = const_cast<char **>(kubiral_icon);
    // The window's class names the game, so a desktop can match the window
    // to its menu entry.
    xwin_set_window_name("kubiral", "Kubiral");
    return game_main(argc, argv);
}
END_OF_MAIN()
