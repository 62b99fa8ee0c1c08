"""End-to-end harness: the real game in a real X window, driven like a player.

Python 3 standard library only; the tools are Xvfb, xdotool, ImageMagick
(`import`, `convert`) and x11-utils (and Xorg with its dummy driver and
xrandr for XorgDisplay). Every wait is bounded and everything
started is stopped again, also on exceptions and timeouts.

Quick start::

    from harness import Game, GameTestCase

    class MenuTest(GameTestCase):
        def test_menu(self):
            game = self.start_game()           # Xvfb + build/kubiral, window found
            game.hold("Return", 300)           # Enter held across a 100 ms poll
            shot = game.wait_for(lambda s: s.has_color((420, 200, 200, 20), (255, 255, 0)),
                                 timeout=15, what="the menu's yellow title")
            self.assertTrue(shot.near((425, 205), (255, 255, 0)))
            game.hold("Escape", 200)
            ...

Configuration comes from the environment that CTest sets:

    KUBIRAL_BIN            the game binary (default: <repo>/build/kubiral)
    KUBIRAL_DATA           the run-time folder with data.dat (default: data/ beside
                           the game binary, as build/data beside build/kubiral)
    KUBIRAL_E2E_ARTIFACTS  where failure screenshots go (default: a temp folder)

API
---
Display(size=(1024, 768), depth=24, window_manager=False)
    -- context manager; Xvfb on a free display
    .name ":N", .env (os.environ with DISPLAY), .screenshot(), .stop()
    window_manager=True also starts openbox, a window manager that follows
    the desktop standards (EWMH), and waits (bounded) until it has taken the
    display and manages windows: a probe window has come and gone. Its
    configuration and cache stay in the display's temporary folder.
    .client_windows()  windows the manager manages (_NET_CLIENT_LIST)
    .geometry(wid)     a window's (w, h, x, y) on the screen
    .run_client(*args) another program on the display, stopped with it
XorgDisplay(size, depth=24, window_manager=False)
    -- the same on Xorg with the dummy video driver, which has the mode-switch
    extensions that Xvfb lacks; .current_mode() is RandR's (w, h). Root
    starts it as it is; screenshots go through import.
Game(display=None, env=None, sound="null", scores=None, workdir=None, name=None,
     binary=None, data=None, args=(), user=None, settings=None)
    -- context manager; starts its own Display unless one is given.
    sound: "null" (ALSA discards everything), a path ending in .wav / .raw
    (what the game plays, taken at the real rate like a sound card takes it,
    is in .capture while it runs and written to that file when the game
    stops; see SoundCapture), or None (environment as is).
    scores: bytes for user.dat in the game's working folder (None: no file).
    workdir: None runs in a private folder that mirrors the run-time folder
    with symbolic links (so parallel games never share user.dat); "data"
    runs in the run-time folder itself;
    an absolute path runs there as it is (for a command that makes its own
    working folder, like the installed launcher).
    binary: the program to start (default KUBIRAL_BIN); args: its arguments.
    user: (uid, gid) to start it as another user, with no other groups
    (the harness must run as root); its working folder must be theirs.
    settings: text of the player's kubiral.cfg (at .settings_file). Each
    game has a private XDG_CONFIG_HOME, so the settings of whoever runs the
    tests never count; env may name another (or "" to fall back on
    HOME/.config).
    .window(timeout, size)   wait for the game's 1024 x 768 (or size) window, focus it
    .managed_window(timeout) wait for the window that the window manager
                             manages (Display with window_manager=True)
    .press(key) .release(key) .hold(key, ms) .tap(*keys, ms) .type_text(text)
        key names are X keysyms: Return Escape space Left Right Down p m 1 KP_1
    .screenshot()            Screenshot of the whole display (also .last_shot)
    .wait_for(pred, timeout, what, interval)   first Screenshot with pred(shot)
    .wait_until(cond, timeout, what)           same for a condition without shot
    .alive()  .wait_exit(timeout) -> status  .returncode  .stderr()  .elapsed()
    .save_artifact(tag)      PNG of the last screenshot + stderr for the reader
    .stop()                  ends the game (TERM, then KILL), idempotent
    .capture                 SoundCapture of a game started with sound=path
send_close(display, wid)     -- WM_DELETE_WINDOW to a window, as its close button sends
activate(display, wid)       -- _NET_ACTIVE_WINDOW: the window manager gives it the focus;
    returns when the request left
SwayDisplay(output=(1920, 1080), scale=1)  (harness.wayland)
    -- the same face on a Wayland desktop: sway on its headless backend with
    XWayland, as uid 65534 when the harness runs as root (sway refuses
    root). .screenshot() is grim's: the output at its own pixels, or only
    .region (x, y, w, h in the layout's pixels) once set. .views() lists
    sway's windows, .view_of(pid) waits for a process's, .content(view) is
    where its pixels are, .focus(view) gives it the focus, .swaymsg(...) any
    command; .run_wayland_client(...) starts a Wayland program.
    wayland_unavailable() says why sway cannot start here, or None.
SoundCapture  -- the paced sound capture: .frames() .time_at(frame)
    .frame_at(t) .levels(start, end, window_ms) .rms(t0, t1) .underruns
Screenshot (pure Python, RGB tuples, coordinates are screen pixels)
    .pixel(x, y)  .near((x, y), rgb, tol)  .region(rect) -> RegionStats
    .rgb_row(x, y, w) -> bytes r, g, b, ... (quick, for whole pictures)
    .count_color(rect, rgb, tol)  .fraction_color(rect, rgb, tol)
    .has_color(rect, rgb, tol)  .bbox_color(rect, rgb, tol)  .colors(rect)
    .changed(other, rect, tol)  .crop_key(rect, step)  .save_png(path)
    rect = (x, y, w, h); RegionStats has .mean .min .max .count .dark_fraction()
GameTestCase(unittest.TestCase)
    .start_game(**kw) -> Game stopped at cleanup; its last screenshot and stderr
    are saved under the test's id when the test fails.
HarnessError -- raised when the harness itself cannot do its part (no Xvfb,
    no window, a tool missing); the message says what and why.
"""

from .common import *  # noqa: F401,F403
from .screen import *  # noqa: F401,F403
from .xdisplay import *  # noqa: F401,F403
from .sound import *  # noqa: F401,F403
from .game import *  # noqa: F401,F403
