#!/usr/bin/env python3
"""The installed game as players meet it, started through the installed
`kubiral` command from a read-only staging install under Xvfb.

- Two players one after the other, each with a fresh home: each reaches the
  title, gets a user.dat of their own, and a score entered for one shows on
  that player's board and not on the other's. The install tree stays byte
  for byte as installed.
- A folder that cannot be made: a message box and status 1.
- Under a window manager (openbox), `kubiral --window` is a managed window
  with the game's title, class and icon; `--fullscreen` is a full-screen
  window of the desktop's size with the picture centred, even for a player
  whose own settings file asks for a window.
- The .deb, unpacked with dpkg-deb: the game reaches its title and its
  music plays, so the package holds everything the game needs (DebPackage,
  run by its own CTest entry after the package is built).

Configuration comes from CTest: KUBIRAL_BUILD_DIR (what to install),
KUBIRAL_SCORE_TABLE (the score-table helper), KUBIRAL_ICON_XPM (the window
icon as built), KUBIRAL_DEB_DIR (where cpack put the .deb).
"""

import ctypes
import ctypes.util
import glob
import os
import re
import subprocess
import sys
import tempfile
import time

from package import install_tree as it
from harness import (Display, GameTestCase, artifact_dir, main, require_tools,
                     run_tool)
from window.test_title import PROBES, board_rows, lit_count

TITLE_TIMEOUT = 25   # start-up, the title tune's silent start, the logo
BOARD_TIMEOUT = 45   # until the score board stands at its full size
BOX_TIMEOUT = 10
EXIT_TIMEOUT = 5
MUSIC_RMS = 100      # the title tune is louder than this on average (of 32768)
TITLE = "Kubiral"
DESKTOP = (1280, 1024)
WM_CLASS = ("kubiral", "Kubiral")

staged = None  # the read-only install shared by the tests of this module


def stage_once():
    global staged
    if staged is None:
        staged = it.StagedTree()


def tearDownModule():
    if staged is not None:
        staged.remove()


def logo_shown(shot, origin=(0, 0)):
    x, y, w, h = PROBES["logo"]
    return lit_count(shot, (x + origin[0], y + origin[1], w, h), step=4) > 20


def score_table(folder, *entry, user=None):
    """The names of the table in folder's user.dat, after entering entry
    (NAME, POINTS) when given; user=(uid, gid) runs it as that player."""
    tool = os.environ.get("KUBIRAL_SCORE_TABLE") or os.path.join(it.build_dir(), "tests", "score_table")
    as_user = {} if user is None else {"user": user[0], "group": user[1], "extra_groups": []}
    done = subprocess.run([tool, folder] + [str(e) for e in entry], capture_output=True,
                          text=True, timeout=30, **as_user)
    if done.returncode != 0:
        raise AssertionError("score_table %s failed (%d): %s" % (folder, done.returncode, done.stdout))
    return [line.split("|")[0].strip() for line in done.stdout.splitlines()]


def wait_for_whole_board(game):
    """The title's score board once it has stopped growing: its six rows
    (see test_title.board_rows), each with a name and a score."""
    previous = [None]

    def standing(shot):
        rows = board_rows(shot)
        still = all(n and s for n, s in rows) and rows == previous[0]
        previous[0] = rows
        return still
    shot = game.wait_for(standing, BOARD_TIMEOUT, "the whole score board", interval=0.3)
    return board_rows(shot)


class Players(GameTestCase):

    @classmethod
    def setUpClass(cls):
        stage_once()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kubiral-players-")
        self.addCleanup(it.remove, self.tmp)

    def tearDown(self):
        self.assertEqual(staged.changes(), [], "the install tree was changed")

    def start(self, home, env=None, **kw):
        os.makedirs(home, exist_ok=True)
        env = dict({"HOME": home, "XDG_DATA_HOME": ""}, **(env or {}))
        return self.start_game(binary=staged.path(it.LAUNCHER), workdir=home, env=env, **kw)

    def test_each_player_keeps_a_table_of_their_own(self):
        alice = os.path.join(self.tmp, "alice")
        alice_folder = os.path.join(alice, ".local", "share", "kubiral")
        bob = os.path.join(self.tmp, "bob")
        bob_folder = os.path.join(self.tmp, "bob-data", "kubiral")  # through XDG_DATA_HOME

        game = self.start(alice, name="alice-first")
        game.wait_for(logo_shown, TITLE_TIMEOUT, "the title for the first player")
        self.assertTrue(os.path.isfile(os.path.join(alice_folder, "user.dat")),
                        "the first player's user.dat is made in their folder")
        game.stop()
        self.assertEqual(score_table(alice_folder, "ALICE", 999999)[0], "ALICE")

        game = self.start(alice, name="alice-again")
        alice_rows = wait_for_whole_board(game)
        game.stop()

        game = self.start(bob, env={"XDG_DATA_HOME": os.path.dirname(bob_folder)}, name="bob")
        bob_rows = wait_for_whole_board(game)
        game.stop()
        self.assertTrue(os.path.isfile(os.path.join(bob_folder, "user.dat")),
                        "the second player's user.dat is made in their folder")
        self.assertNotIn("ALICE", score_table(bob_folder))

        # The default table has one name on every row; ALICE's entry heads
        # her board and no other.
        self.assertEqual(len({name for name, _ in bob_rows}), 1, "the second player sees the defaults")
        self.assertNotEqual(alice_rows[0], bob_rows[0], "the first player's entry heads her board")
        self.assertEqual(alice_rows[1][0], bob_rows[0][0], "below it, the default name")

    def test_a_folder_that_cannot_be_made_is_reported_in_a_message_box(self):
        require_tools("xmessage")
        blocker = os.path.join(self.tmp, "a-file")
        with open(blocker, "w") as f:
            f.write("not a folder")
        home = os.path.join(self.tmp, "home")
        game = self.start(home, env={"XDG_DATA_HOME": os.path.join(blocker, "data")}, window=False)
        game.wait_until(game.message_boxes, BOX_TIMEOUT, "the message box")
        self.assertIn("cannot make the folder %s/data/kubiral" % blocker, game.message_boxes()[0])
        self.assertTrue(game.alive(), "the command waits for the player to read the message")
        box = game.xdotool("search", "--sync", "--name", "^Kubiral$").stdout.split()[0].decode()
        game.xdotool("windowfocus", "--sync", box)
        game.xdotool("key", "Return")
        self.assertEqual(game.wait_exit(EXIT_TIMEOUT), 1)
        self.assertIn("cannot make the folder", game.stderr())


# ------------------------------------------------------------ window manager

def window_icon(display, wid):
    """The icon of a window's WM_HINTS, read from the X server: its size and
    {(x, y): (r, g, b)} for the pixels that its mask lets show."""
    hints = run_tool(["xprop", "-id", wid, "WM_HINTS"], env=display.env).stdout.decode()
    found = {k: re.search(r"bitmap id # %s: (0x[0-9a-f]+)" % k, hints)
             for k in ("to use for icon", "of mask for icon")}
    if not all(found.values()):
        raise AssertionError("no icon pixmap and mask in WM_HINTS:\n%s" % hints)
    pixmap, mask = (int(m.group(1), 16) for m in found.values())

    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
    x11.XGetImage.restype = ctypes.c_void_p
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XGetPixel.restype = ctypes.c_ulong
    x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    x11.XDestroyImage.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    all_planes, zpixmap = 0xFFFFFFFFFFFFFFFF, 2

    dpy = x11.XOpenDisplay(display.name.encode())
    if not dpy:
        raise AssertionError("cannot open display %s" % display.name)
    try:
        def read(drawable):
            root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
            w, h, border, depth = (ctypes.c_uint() for _ in range(4))
            if not x11.XGetGeometry(dpy, drawable, *(ctypes.byref(v) for v in
                                                     (root, x, y, w, h, border, depth))):
                raise AssertionError("no pixmap 0x%x" % drawable)
            image = x11.XGetImage(dpy, drawable, 0, 0, w.value, h.value, all_planes, zpixmap)
            try:
                return (w.value, h.value), [[x11.XGetPixel(image, xx, yy) for xx in range(w.value)]
                                            for yy in range(h.value)]
            finally:
                x11.XDestroyImage(image)
        size, colours = read(pixmap)
        mask_size, shown = read(mask)
    finally:
        x11.XCloseDisplay(dpy)
    if mask_size != size:
        raise AssertionError("icon %s with a mask of %s" % (size, mask_size))
    return size, {(xx, yy): ((p >> 16) & 255, (p >> 8) & 255, p & 255)
                  for yy, row in enumerate(colours) for xx, p in enumerate(row) if shown[yy][xx]}


def xpm_icon(path):
    """The same from an XPM file: its size and its drawn (not None) pixels."""
    with open(path) as f:
        strings = re.findall(r'"([^"]*)"', f.read())
    w, h, ncolours, cpp = (int(v) for v in strings[0].split()[:4])
    palette = {}
    for line in strings[1:1 + ncolours]:
        key, rest = line[:cpp], line[cpp:].split()
        value = rest[rest.index("c") + 1]
        palette[key] = None if value == "None" else tuple(bytes.fromhex(value[1:]))
    pixels = {}
    for yy, row in enumerate(strings[1 + ncolours:1 + ncolours + h]):
        for xx in range(w):
            colour = palette[row[xx * cpp:(xx + 1) * cpp]]
            if colour is not None:
                pixels[(xx, yy)] = colour
    return (w, h), pixels


class WindowManager(GameTestCase):

    @classmethod
    def setUpClass(cls):
        stage_once()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kubiral-wm-")
        self.addCleanup(it.remove, self.tmp)
        # Larger than the picture, so that a full screen shows it centred.
        self.display = Display(size=DESKTOP, window_manager=True).start()
        self.addCleanup(self.display.stop)

    def tearDown(self):
        self.assertEqual(staged.changes(), [], "the install tree was changed")

    def start(self, *args, settings=None):
        """The command as a player starts it; settings is their own
        ~/.config/kubiral/kubiral.cfg."""
        home = os.path.join(self.tmp, "home")
        config = os.path.join(home, ".config", "kubiral")
        os.makedirs(config, exist_ok=True)
        if settings:
            with open(os.path.join(config, "kubiral.cfg"), "w") as f:
                f.write(settings)
        return self.start_game(binary=staged.path(it.LAUNCHER), args=args, workdir=home,
                               display=self.display, window=False,
                               env={"HOME": home, "XDG_DATA_HOME": "", "XDG_CONFIG_HOME": ""})

    def xprop(self, wid, name):
        out = run_tool(["xprop", "-id", wid, name], env=self.display.env).stdout.decode()
        return out.split("=", 1)[1].strip() if "=" in out else None

    def test_window_option_gives_a_managed_window_with_title_class_and_icon(self):
        game = self.start("--window")
        wid = game.managed_window()
        self.assertEqual(self.xprop(wid, "WM_CLASS"), '"%s", "%s"' % WM_CLASS)
        self.assertIsNotNone(self.xprop(wid, "_NET_FRAME_EXTENTS"), "the manager framed it")
        size, pixels = window_icon(self.display, wid)
        want_size, want = xpm_icon(os.environ.get("KUBIRAL_ICON_XPM") or os.path.join(
            it.build_dir(), "assets", "kubiral_icon.xpm"))
        self.assertEqual(size, want_size, "the icon pixmap's size")
        self.assertTrue(pixels == want, "the window icon is the game's own: %d of %d pixels differ"
                        % (len(set(pixels.items()) ^ set(want.items())), len(want)))

        info = run_tool(["xwininfo", "-id", wid], env=self.display.env).stdout.decode()
        origin = tuple(int(re.search(r"Absolute upper-left %s:\s+(-?\d+)" % a, info).group(1))
                       for a in "XY")
        game.wait_for(lambda s: logo_shown(s, origin), TITLE_TIMEOUT, "the title in the window")
        # Read once the title screen is up: the start-up names the window
        # after it was mapped.
        self.assertEqual(self.xprop(wid, "WM_NAME"), '"%s"' % TITLE)

    def test_fullscreen_option_wins_over_the_players_own_settings(self):
        own = "mode = window\n"
        game = self.start(settings=own)
        wid = game.managed_window()  # without an option, the player's own settings count
        self.assertNotIn("_NET_WM_STATE_FULLSCREEN", self.xprop(wid, "_NET_WM_STATE") or "")
        self.assertEqual(self.display.geometry(wid)[:2], (1024, 768), "a window of the picture's size")
        game.stop()

        game = self.start("--fullscreen", settings=own)
        wid = game.managed_window()
        self.assertIn("_NET_WM_STATE_FULLSCREEN", self.xprop(wid, "_NET_WM_STATE") or "",
                      "the window manager shows it full screen")
        self.assertEqual(self.display.geometry(wid), DESKTOP + (0, 0), "the whole desktop, its mode as it was")
        centre = ((DESKTOP[0] - 1024) // 2, (DESKTOP[1] - 768) // 2)
        shot = game.wait_for(lambda s: logo_shown(s, centre), TITLE_TIMEOUT,
                             "the title centred on the full screen")
        w, h = DESKTOP
        cx, cy = centre
        around = ((0, 0, w, cy), (0, cy + 768, w, h - cy - 768), (0, cy, cx, 768),
                  (cx + 1024, cy, w - cx - 1024, 768))
        for rect in around:
            self.assertEqual(shot.region(rect, step=4).dark_fraction(), 1.0,
                             "black around the picture: %s" % (rect,))


# ------------------------------------------------------------ the package

class DebPackage(GameTestCase):

    def test_the_unpacked_package_reaches_the_title_with_its_music(self):
        require_tools("dpkg-deb")
        debs = glob.glob(os.path.join(os.environ.get("KUBIRAL_DEB_DIR") or
                                      os.path.join(it.build_dir(), "package"), "kubiral_*.deb"))
        self.assertEqual(len(debs), 1, "one package: %s" % debs)
        tmp = tempfile.mkdtemp(prefix="kubiral-deb-")
        self.addCleanup(it.remove, tmp)
        root = os.path.join(tmp, "root")
        run_tool(["dpkg-deb", "-x", debs[0], root], timeout=60)
        home = os.path.join(tmp, "home")
        os.mkdir(home)
        game = self.start_game(binary=os.path.join(root, it.LAUNCHER), workdir=home,
                               env={"HOME": home, "XDG_DATA_HOME": ""},
                               sound=os.path.join(artifact_dir(), "sound-deb-title.wav"))
        game.wait_for(logo_shown, TITLE_TIMEOUT, "the title")
        # The title tune starts 100 ms into the title's three silent seconds;
        # the library plays it only with the patch set it finds beside the game.
        titled = time.monotonic()
        music = game.capture.rms(titled - 2.5, titled)
        sys.stderr.write("title tune from the package: RMS %.0f of 32768\n" % music)
        self.assertGreater(music, MUSIC_RMS, "the title tune is heard")
        self.assertTrue(os.path.isfile(os.path.join(home, ".local", "share", "kubiral", "user.dat")))


if __name__ == "__main__":
    main()
