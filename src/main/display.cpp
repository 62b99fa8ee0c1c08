// The graphics mode. Both ways of showing the game use the library's
// windowed X driver, so the monitor's own mode is never changed: a window
// holding the picture at a whole scale, or a window the size of the desktop
// that the window manager is asked to show full screen, with the picture
// centred on black at the largest whole scale that fits.
#include "main.h"

#include <xalleg.h>

#include <climits>
#include <cstdio>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

namespace {

constexpr int largestscale = 4;

// Room left for the window manager's frame around a window, which is not
// known until the window is shown: a title bar and borders.
constexpr int framewidth = 16;
constexpr int frameheight = 64;

// A size the window manager gives, within the desktop's: it may say
// anything, even more than the screen or less than nothing.
int within(long given, int most) { return given > 0 && given < most ? static_cast<int>(given) : most; }

// The desktop's area that windows may take, less panels and docks, as the
// window manager gives it; the whole desktop without one.
bool work_area(int &w, int &h)
{
    if (get_desktop_resolution(&w, &h) != 0)
        return false;
    XLOCK();
    Atom workarea = XInternAtom(_xwin.display, "_NET_WORKAREA", True);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char *data = nullptr;
    if (workarea != None &&
        XGetWindowProperty(_xwin.display, DefaultRootWindow(_xwin.display), workarea, 0, 4, False, XA_CARDINAL, &type,
                           &format, &items, &after, &data) == Success &&
        data && format == 32 && items >= 4) {
        const long *area = reinterpret_cast<const long *>(data);  // x, y, width, height of the first desktop
        w = within(area[2], w);
        h = within(area[3], h);
    }
    if (data)
        XFree(data);
    XUNLOCK();
    return true;
}

// The full-screen state is asked for before the window is first shown, as
// the window manager specification has it, so that the window manager
// shows it full screen from the start, without a frame.
void ask_full_screen(bool on)
{
    XLOCK();
    Atom state = XInternAtom(_xwin.display, "_NET_WM_STATE", False);
    Atom fullscreen = XInternAtom(_xwin.display, "_NET_WM_STATE_FULLSCREEN", False);
    if (on)
        XChangeProperty(_xwin.display, _xwin.wm_window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&fullscreen), 1);
    else
        XDeleteProperty(_xwin.display, _xwin.wm_window, state);
    XUNLOCK();
}

// The window names its process and machine, as the window manager
// specification asks, so that a desktop can tie the window to the process
// (to end one that hangs, say).
void name_the_process()
{
    char host[HOST_NAME_MAX + 1] = {};
    gethostname(host, sizeof host - 1);
    char *hostlist[] = {host};
    XTextProperty machine;
    long pid = getpid();
    XLOCK();
    if (XStringListToTextProperty(hostlist, 1, &machine)) {
        XSetWMClientMachine(_xwin.display, _xwin.wm_window, &machine);
        XFree(machine.value);
    }
    Atom wmpid = XInternAtom(_xwin.display, "_NET_WM_PID", False);
    XChangeProperty(_xwin.display, _xwin.wm_window, wmpid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&pid), 1);
    XUNLOCK();
}

bool open_full_screen()
{
    int w, h;
    if (get_desktop_resolution(&w, &h) != 0)
        return false;
    ask_full_screen(true);
    if (set_gfx_mode(GFX_XWINDOWS, w, h, 0, 0) == 0)
        return true;
    ask_full_screen(false);
    return false;
}

bool open_window(int scale) { return set_gfx_mode(GFX_XWINDOWS, screenw * scale, screenh * scale, 0, 0) == 0; }

// An asked scale too large for the room is lowered to the largest that
// fits, and the player told both.
int scale_within(int asked, int fits, const char *room, int w, int h)
{
    if (asked == scaleauto || asked <= fits)
        return asked == scaleauto ? fits : asked;
    std::fprintf(stderr, "Kubiral: scale %d (%dx%d) does not fit the %s, %dx%d; scale %d is used\n", asked,
                 screenw * asked, screenh * asked, room, w, h, fits);
    return fits;
}

int window_scale(int asked)
{
    int w, h;
    if (!work_area(w, h))
        return asked == scaleauto ? 1 : asked;
    return scale_within(asked, fitting_scale(w - framewidth, h - frameheight), "desktop's work area", w, h);
}

// A screen smaller than the picture shows only part of it whichever way; a
// window can at least be moved to see the rest.
bool screen_too_small()
{
    int w, h;
    if (get_desktop_resolution(&w, &h) != 0 || (w >= screenw && h >= screenh))
        return false;
    std::fprintf(stderr,
                 "Kubiral: the screen, %dx%d, is smaller than the game's %dx%d picture; it is shown in a window, "
                 "which can be moved to see all of it\n",
                 w, h, screenw, screenh);
    return true;
}

}  // namespace

int fitting_scale(int w, int h)
{
    for (int scale = largestscale; scale > 1; scale--)
        if (screenw * scale <= w && screenh * scale <= h)
            return scale;
    return 1;
}

// Full screen unless a window is asked for or the screen is too small, and a
// window where full screen cannot be had. False when neither can be set.
bool open_display(const settings &s)
{
    name_the_process();
    bool small = screen_too_small();
    if (!small && s.mode != displaywindow && open_full_screen()) {
        present_at(scale_within(s.scale, fitting_scale(SCREEN_W, SCREEN_H), "screen", SCREEN_W, SCREEN_H));
        return true;
    }
    int scale = small ? 1 : window_scale(s.scale);
    if (!open_window(scale))
        return false;
    present_at(scale);
    return true;
}
