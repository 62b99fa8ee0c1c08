// The floor under every idle figure of the game: a bare program on the game
// library that opens the same window, starts the sound, the timer and the
// keyboard, shows one picture and only waits for ESC. What it costs is the
// library's own threads (scripts/compare_peers.py measures it beside the game).
#include <allegro.h>

#include <cerrno>
#include <cstdlib>

int main()
{
    install_allegro(SYSTEM_AUTODETECT, &errno, atexit);
    set_color_depth(desktop_color_depth() ? desktop_color_depth() : 32);
    if (set_gfx_mode(GFX_AUTODETECT, 1024, 768, 0, 0) != 0)
        return EXIT_FAILURE;
    install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr);
    install_timer();
    install_keyboard();
    install_mouse();
    clear_to_color(screen, makecol(0, 0, 0));
    constexpr unsigned int lookrest = 10;  // as the game's menu looks for a key
    while (!key[KEY_ESC])
        rest(lookrest);
    return EXIT_SUCCESS;
}
END_OF_MAIN()
