#!/usr/bin/env python3
"""Kubiral beside the falling-block games Debian ships, measured the same way.

Each game runs alone on its own Xvfb display (tests/harness/), with ALSA
pointed at a device that discards everything and a home folder of its own.
For each game the script measures, one after the other:

  - CPU of the game and of its X server (user + system CPU seconds per wall
    second, % of one core, from /proc/<pid>/stat) over a stretch in its menu,
    in play with no key pressed, and paused; for Kubiral also on the title
    screen once it has grown to full size;
  - key-to-screen latency: Left and Right in turn, sent through XTest, with
    the display's frame buffer read every 2 ms in the well's rows until the
    piece is seen to move sideways; a press comes right after the piece was
    seen to fall, so that the next change is the key's;
  - peak resident size (VmHWM) at the end;
  - memory at each screen: the resident set (RSS) and the proportional set
    (PSS: each shared page divided among the processes that map it, so the
    libraries every desktop program maps count for little), from
    /proc/<pid>/smaps_rollup once the screen has been up a while; for
    Kubiral also after --games whole games (at the menu, where a game
    starts), each lost the quickest honest way: Down held until the stack
    reaches the top. A won game takes the test autoplayer minutes;
  - start-up, --starts times a round: from exec to the window mapped (the
    X server's MapNotify, seen by a client of our own), to ready (for
    Kubiral the title tune's start: the intro begins; timed by the memory
    probe, build/bench/libmemory_probe.so, preloaded) and to the first pixel
    drawn that the display did not show before the exec. These starts are
    runs of their own, so that the probe is in no other figure.

Beside them runs a bare program on the game library that only waits
(bench/idle_floor.cpp), in the menu column: the cost of the library's own
threads and memory, which no frame of the game can go below.

Kubiral is also measured in its ways of showing the picture, each on an
Xvfb of the size given: the CPU in play and the latency, and the CPU in play
is put side by side as ratios of pairs measured in the same round:

  - scale 2 / scale 1: --window --scale 2 and --scale 1 on 2560 x 1600;
  - full screen / window: the full screen of a 1920 x 1080 desktop (the
    picture at 1x, centred) and a 1024 x 768 window (--window --scale 1) on
    that desktop.

  - pad / keys: a 1024 x 768 window played with a gamepad plugged in (the
    test pad of tests/support/test_pad, a FUSE file the library's joystick
    driver reads as the kernel's device), its latency taken from the d-pad's
    event to the screen, and the same window with the keys. The pad views
    need /dev/fuse and build/tests/test_pad.

  - sway / Xvfb: the 1024 x 768 window on sway's headless 1920 x 1080
    output through XWayland (tests/harness/wayland.py; the X server's
    column is XWayland and sway together, which composes the window onto
    the output), and the same window on a 1920 x 1080 Xvfb. CPU only.

Each ratio is given for the game alone and for the game with its X server
(which copies the larger picture to the screen); --views '' leaves them out.
The views' memory is taken at their menu, in play and paused.

For the memory and start-up alone: --presses 0 --seconds 1 leave out the
latency trials and shorten the CPU stretches.

The games run in rotating order, round after round, so that the load of a
shared machine falls on all of them alike; the table gives each figure's range
over the rounds, and the load average seen during each game's turn.

    scripts/compare_peers.py [--rounds 3] [--seconds 10] [--presses 20]
        [--kubiral NAME=BINARY ...] [--peers ltris,stax,quadrapassel]
        [--views "scale 1,scale 2,window 1920x1080,full 1920x1080,keys,pad,wayland"]
        [--games 5] [--starts 1]

--kubiral may be given several times (e.g. before=/tmp/old/kubiral
after=build/kubiral) to measure two builds side by side; the default is
build/kubiral. The script installs nothing: a peer that is not installed is
left out with a note (apt-get install ltris stax quadrapassel). It needs
Xvfb, xdotool, xwininfo, libX11 and libXtst, as the window tests do.
"""

import argparse
import contextlib
import ctypes
import mmap
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(REPO, "tests"))
from harness import Display, Game, alsa_env, run_tool  # noqa: E402
from harness.pad import AXIS_MAX, DPAD_X, TestPad, pad_unavailable  # noqa: E402
from harness.wayland import SwayDisplay  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
STATES = ("title", "menu", "play", "paused")
POLL = 0.002          # seconds between looks at the frame buffer
PRESS_TIMEOUT = 0.5   # a press not seen within this is a miss
SYNC_TIMEOUT = 3.0    # longest wait for the piece to fall before a press
TITLE_GROWN = 13.0    # seconds from the first title frame to the whole title
MENU_TIMEOUT = 40.0   # a lost game's curtain and picture, the title tune's rest, the title
TOPOUT_TIMEOUT = 90.0  # Down held until the stack reaches the top
START_TIMEOUT = 30.0  # exec to the last start-up figure
PROBE = os.path.join(REPO, "build", "bench", "libmemory_probe.so")


# ------------------------------------------------------------------ processes

def cpu_seconds(pid):
    """User + system CPU seconds of a process, all its threads."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def peak_rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return None


def command_name(pid):
    with open("/proc/%d/comm" % pid) as f:
        return f.read().strip()


def memory_mib(pid):
    """(resident, proportional) set size of a process in MiB."""
    found = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("Rss", "Pss"):
                found[key] = int(rest.split()[0]) / 1024.0
    return found.get("Rss"), found.get("Pss")


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def cpu_use(gamepid, serverpids, seconds):
    """(game, X server) in % of one core over `seconds`; the server's figure
    is the sum of serverpids (XWayland and its compositor, say)."""
    def server():
        return sum(cpu_seconds(pid) for pid in serverpids)
    wall0 = time.monotonic()
    game0, server0 = cpu_seconds(gamepid), server()
    time.sleep(seconds)
    wall = time.monotonic() - wall0
    return (100.0 * (cpu_seconds(gamepid) - game0) / wall, 100.0 * (server() - server0) / wall)


# ------------------------------------------------------------------ the display

class Framebuffer:
    """Xvfb's frame buffer file, mapped: the rows of a rectangle read in place,
    without a whole screenshot."""

    def __init__(self, display):
        path = os.path.join(display._dir, "Xvfb_screen0")
        self._file = open(path, "rb")
        self._map = mmap.mmap(self._file.fileno(), 0, access=mmap.ACCESS_READ)
        head = struct.unpack(">25I", self._map[:100])
        self.bpp = head[11] // 8
        self.stride = head[12]
        self.start = head[0] + 12 * head[19]

    def rows(self, rect):
        x, y, w, h = rect
        first = self.start + x * self.bpp
        return [self._map[first + row * self.stride:first + row * self.stride + w * self.bpp]
                for row in range(y, y + h)]

    def close(self):
        self._map.close()
        self._file.close()


def first_difference(a, b):
    """Index of the first byte where two equal-length byte strings differ."""
    lo, hi = 0, len(a)
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if a[lo:mid] != b[lo:mid]:
            hi = mid
        else:
            lo = mid
    return lo


def last_difference(a, b):
    lo, hi = 0, len(a)
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if a[mid:hi] != b[mid:hi]:
            lo = mid
        else:
            hi = mid
    return lo


def changed_columns(before, after, bpp):
    """(first, last) column of a region that differs between two grabs, or None."""
    first = last = None
    for a, b in zip(before, after):
        if a == b:
            continue
        f, l = first_difference(a, b) // bpp, last_difference(a, b) // bpp
        first = f if first is None else min(first, f)
        last = l if last is None else max(last, l)
    return None if first is None else (first, last)


class XTest:
    """Key events straight into the X server, timed to when it has them."""

    def __init__(self, display_name):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display_name.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display %s" % display_name)

    def key(self, name, down):
        code = self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1 if down else 0, 0)
        self.x11.XSync(self.dpy, 0)
        return time.monotonic()

    def close(self):
        self.x11.XCloseDisplay(self.dpy)


class MapWatch:
    """The windows mapped on a display, as the X server tells a client of
    ours that watches the root window: the time the first one was seen."""

    MAP_NOTIFY = 19
    SUBSTRUCTURE_NOTIFY = 1 << 19

    def __init__(self, display_name):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x11.XPending.argtypes = [ctypes.c_void_p]
        self.x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = self.x11.XOpenDisplay(display_name.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display %s" % display_name)
        self.x11.XSelectInput(self.dpy, self.x11.XDefaultRootWindow(self.dpy), self.SUBSTRUCTURE_NOTIFY)
        self.x11.XSync(self.dpy, 0)
        self.event = ctypes.create_string_buffer(192)  # an XEvent; its first int is the type
        self.mapped = None

    def look(self):
        """Takes the events that have come; the time of the first map, or None."""
        while self.mapped is None and self.x11.XPending(self.dpy):
            self.x11.XNextEvent(self.dpy, self.event)
            if struct.unpack_from("i", self.event.raw)[0] == self.MAP_NOTIFY:
                self.mapped = time.monotonic()
        return self.mapped

    def close(self):
        self.x11.XCloseDisplay(self.dpy)


def latencies(display, rect, presses, sync, keys=None):
    """Milliseconds from each key press to the first frame in which the piece
    in `rect` has moved sideways; misses are left out. `keys`: what presses
    them, key(name, down) -> the time the game can have it (XTest's by default).

    With `sync`, a press waits until the piece is seen to fall and goes in at
    once after it; the columns that fall tells where the piece is, and a
    sideways move shows as a change beyond them on the side it went."""
    fb = Framebuffer(display)
    xtest = keys or XTest(display.name)
    found = []
    try:
        for n in range(presses):
            key = ("Left", "Right")[n % 2]
            span = None
            reference = fb.rows(rect)
            if sync:
                deadline = time.monotonic() + SYNC_TIMEOUT
                while span is None and time.monotonic() < deadline:
                    time.sleep(POLL)
                    grab = fb.rows(rect)
                    span = changed_columns(reference, grab, fb.bpp)
                    reference = grab
                if span is None:
                    continue
                time.sleep(POLL)
                reference = fb.rows(rect)
            pressed = xtest.key(key, True)
            seen = None
            while seen is None and time.monotonic() - pressed < PRESS_TIMEOUT:
                grab = fb.rows(rect)
                moved = changed_columns(reference, grab, fb.bpp)
                now = time.monotonic()
                if moved is not None:
                    if span is None:
                        seen = now
                    elif key == "Left" and moved[0] < span[0] - 1 and moved[1] <= span[1] + 1:
                        seen = now
                    elif key == "Right" and moved[1] > span[1] + 1 and moved[0] >= span[0] - 1:
                        seen = now
                    elif moved[0] >= span[0] - 1 and moved[1] <= span[1] + 1:
                        reference = grab  # it fell on: still the same columns
                    else:
                        break  # a new piece, a cleared row: not this press's doing
                time.sleep(POLL)
            xtest.key(key, False)
            if seen is not None:
                found.append(1000.0 * (seen - pressed))
            time.sleep(0.15)
    finally:
        if keys is None:
            xtest.close()
        fb.close()
    return found


class PadKeys:
    """Left and Right on the test pad's d-pad, timed to when the pad's
    program has queued the event."""

    def __init__(self, pad):
        self.pad = pad

    def key(self, name, down):
        self.pad.axis(DPAD_X, (-AXIS_MAX if name == "Left" else AXIS_MAX) if down else 0)
        return time.monotonic()


# ------------------------------------------------------------------ the games

WINDOW_MANAGER = "openbox"


def start_window_manager(env):
    """A window manager, for a game whose toolkit takes keys only in a window
    a manager has made the active one; None if none is installed."""
    path = shutil.which(WINDOW_MANAGER)
    if not path:
        return None
    wm = subprocess.Popen([path, "--sm-disable"], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=os.setsid)
    time.sleep(1)
    return wm


def stop_process(proc):
    if proc is None or proc.poll() is not None:
        return
    with contextlib.suppress(ProcessLookupError):
        os.killpg(proc.pid, 15)
    try:
        proc.wait(3)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, 9)
        proc.wait(3)


class Program:
    """One game under measurement. Subclasses say how to reach each state."""

    states = ("menu", "play", "paused")
    measured = None  # the states whose CPU is measured, when not all are
    startup = ("mapped", "drawn")  # the start-up figures it can give
    sync = True
    needs_wm = False  # its toolkit takes keys only in the window a manager made active

    def __init__(self, label):
        self.label = label
        self.display = None
        self.proc = None
        self.home = None
        self.before_exec = None  # called with the display just before the game is started
        self.env = {}  # more of the game's environment

    def xdotool(self, *args):
        return run_tool(["xdotool"] + [str(a) for a in args], env=self.display.env, check=False)

    def keys(self):
        """What presses the latency trials' keys; None: XTest."""
        return None

    def window(self, name, timeout=20):
        """Waits for the game's window and gives it the keyboard."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.xdotool("search", "--onlyvisible", "--name", name).stdout.decode().split()
            if found:
                self.windowid = found[0]
                self.xdotool("windowmove", self.windowid, 0, 0)  # where the places below are measured
                self.focus()
                return found[0]
            time.sleep(0.2)
        raise RuntimeError("%s: no window" % self.label)

    def focus(self):
        # Through the window manager where there is one, and directly.
        if getattr(self, "windowid", None):
            self.xdotool("windowactivate", self.windowid)
            self.xdotool("windowfocus", self.windowid)

    def start(self):
        self.home = tempfile.mkdtemp(prefix="compare-peers-")
        self.display = Display().start()
        env = dict(self.display.env)
        self.wm = start_window_manager(env) if self.needs_wm else None
        env.update(alsa_env(self.home, "null"))
        env.update({"HOME": self.home, "GSETTINGS_BACKEND": "memory", "NO_AT_BRIDGE": "1"})
        env.update(self.env)
        if self.before_exec:
            self.before_exec(self.display)
        self.proc = subprocess.Popen(self.command, env=env, cwd=self.home, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     preexec_fn=os.setsid)

    @property
    def pid(self):
        return self.proc.pid

    def server_pids(self):
        """What draws the game's picture on the screen besides the game."""
        return [self.display.proc.pid]

    def stop(self):
        stop_process(self.proc)
        stop_process(getattr(self, "wm", None))
        if self.display is not None:
            self.display.stop()
        if self.home:
            shutil.rmtree(self.home, ignore_errors=True)

    def still(self, rect, seconds=1.5):
        """True when nothing in rect changes for `seconds`."""
        fb = Framebuffer(self.display)
        try:
            first = fb.rows(rect)
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline:
                time.sleep(0.05)
                if fb.rows(rect) != first:
                    return False
            return True
        finally:
            fb.close()


class Kubiral(Program):
    states = ("title", "menu", "play", "paused")
    startup = ("mapped", "ready", "drawn")
    well = (276, 100, 260, 598)

    def __init__(self, label, binary, args=(), desktop=(1024, 768), window=(1024, 768), pad=False):
        """args: the game's options; desktop: the display's size; window: the
        size of the game's window on it, at the top-left corner (there is no
        window manager), with the picture centred in it at a whole scale;
        pad: a test pad plugged in, on which the latency trials press."""
        super().__init__(label)
        self.binary = binary
        self.args, self.desktop, self.window_size = args, desktop, window
        self.pad = None
        if pad:
            reason = pad_unavailable()
            if reason:
                raise RuntimeError("no test pad: %s" % reason)
            self.padfolder = tempfile.mkdtemp(prefix="compare-pad-")
            self.pad = TestPad(self.padfolder)
        self.scale = min(window[0] // 1024, window[1] // 768)
        self.origin = ((window[0] - 1024 * self.scale) // 2, (window[1] - 768 * self.scale) // 2)
        self.game = None

    def place(self, rect):
        """A rectangle of the picture, on the screen."""
        x, y, w, h = rect
        n = self.scale
        return (self.origin[0] + x * n, self.origin[1] + y * n, w * n, h * n)

    def start(self):
        self.display = Display(size=self.desktop).start()
        settings = "[joystick]\njoystick_device = %s\n" % self.pad.device if self.pad else None
        self.game = Game(display=self.display, binary=self.binary, args=self.args, sound="null",
                         name="compare-" + self.label, settings=settings, env=self.env)
        if self.before_exec:
            self.before_exec(self.display)
        self.game.start()
        self.proc = self.game.proc
        self.game.window(20, size=self.window_size)

    def stop(self):
        if self.game is not None:
            self.game.stop()
        if self.display is not None:
            self.display.stop()
        if self.pad is not None:
            self.pad.stop()
            shutil.rmtree(self.padfolder, ignore_errors=True)

    def keys(self):
        return PadKeys(self.pad) if self.pad else None

    def in_play(self, shot):
        """The well's floor is drawn."""
        return shot.region(self.place((250, 698, 312, 26)), step=4).dark_fraction() < 0.5

    def play_games(self, n):
        """The game in play, paused, and then n - 1 more, each lost with
        Down held until the stack reaches the top; ends in the menu."""
        g = self.game
        g.hold("p", 150)
        for game in range(n):
            if game:
                self.to("menu")
                self.to("play")
            g.press("Down")
            try:
                g.wait_for(lambda s: not self.in_play(s), TOPOUT_TIMEOUT, "the end of a game", interval=0.25)
            finally:
                g.release("Down")
        self.to("menu", MENU_TIMEOUT)

    def to(self, state, timeout=20):
        g = self.game
        menu = self.place((420, 200, 200, 16))
        if state == "title":
            g.wait_for(lambda s: s.region(self.place((0, 0, 1024, 768)), step=16).dark_fraction() < 0.999,
                       20, "the title")
            time.sleep(TITLE_GROWN)
        elif state == "menu":
            # Enter until the title takes it (it waits out its first seconds).
            deadline = time.monotonic() + timeout
            while not g.screenshot().has_color(menu, (255, 255, 0), step=2):
                if time.monotonic() > deadline:
                    raise RuntimeError("%s: no menu" % self.label)
                g.hold("Return", 300)
                time.sleep(0.3)
            time.sleep(0.5)
        elif state == "play":
            g.hold("3", 150)  # 100 pieces a level: no level-up while measuring
            g.wait_for(lambda s: not s.has_color(menu, (255, 255, 0), step=2) and self.in_play(s),
                       10, "the play screen")
            time.sleep(1.0)
        elif state == "paused":
            g.hold("p", 150)
            time.sleep(0.5)
        return True

    def latency_rect(self):
        return self.place(self.well)


class KubiralOnSway(Kubiral):
    """The window on sway's headless output, through XWayland; the CPU only,
    as there is no frame buffer file to watch for the latency."""

    def start(self):
        self.display = SwayDisplay(output=self.desktop).start()
        self.game = Game(display=self.display, binary=self.binary, args=self.args, sound="null",
                         name="compare-" + self.label)
        self.game.start()
        self.proc = self.game.proc
        view = self.display.view_of(self.proc.pid, 20)
        self.display.focus(view)
        self.display.region = self.display.content(view)  # screenshots of the window alone

    def server_pids(self):
        """XWayland and sway, which composes its windows onto the output."""
        sway = self.display.proc.pid
        with open("/proc/%d/task/%d/children" % (sway, sway)) as f:
            children = [int(p) for p in f.read().split()]
        return [pid for pid in children if command_name(pid) == "Xwayland"] + [sway]

    def focus(self):
        pass  # the view has had it since the start


# Kubiral's ways of showing its picture: options, desktop, window.
VIEWS = {
    "scale 1": (("--window", "--scale", "1"), (2560, 1600), (1024, 768)),
    "scale 2": (("--window", "--scale", "2"), (2560, 1600), (2048, 1536)),
    "window 1920x1080": (("--window", "--scale", "1"), (1920, 1080), (1024, 768)),
    "full 1920x1080": (("--fullscreen",), (1920, 1080), (1920, 1080)),
    "keys": (("--window", "--scale", "1"), (1024, 768), (1024, 768)),
    "pad": (("--window", "--scale", "1"), (1024, 768), (1024, 768)),
    "wayland": (("--window", "--scale", "1"), (1920, 1080), (1024, 768)),
}
VIEW_STATES = ("menu", "play", "paused")  # through the menu to play, then the latency trials
VIEW_MEASURED = ("play",)
# The costs in play put side by side: (what, view, the view it is set
# against); each in play but the library's floor, which only waits.
RATIOS = [("scale 2 / scale 1", "scale 2", "scale 1"),
          ("full screen / window", "full 1920x1080", "window 1920x1080"),
          ("pad / keys", "pad", "keys"),
          ("sway / Xvfb", "wayland", "window 1920x1080"),
          ("play / library floor", "kubiral", "library floor")]
FLOOR_STATE = "menu"  # the floor's one state


class Quadrapassel(Program):
    command = ["/usr/games/quadrapassel"]
    needs_wm = True
    board = (63, 54, 273, 549)
    playbutton = (492, 536)

    def to(self, state):
        if state == "menu":
            self.window("Quadrapassel")
            time.sleep(3)
        elif state == "play":
            self.xdotool("mousemove", *self.playbutton)
            self.xdotool("click", "1")
            self.xdotool("mousemove", 1020, 764)  # no tooltip over the board
            self.focus()
            time.sleep(1.5)
        elif state == "paused":
            self.xdotool("key", "Pause")
            time.sleep(0.5)
            return self.still(self.board)
        return True

    def latency_rect(self):
        return self.board


class LTris(Program):
    command = ["/usr/games/ltris"]
    bowl = (72, 0, 196, 396)

    def to(self, state):
        if state == "menu":
            self.window(".")
            time.sleep(2)
        elif state == "play":
            # New Game, the game type from Demo to Classic, Start Game.
            self.xdotool("mousemove", 160, 266)
            self.xdotool("click", "1")
            time.sleep(1)
            self.xdotool("mousemove", 630, 470)
            self.xdotool("key", "--delay", "100", "Down", "Down", "Down", "Down", "Down", "Right",
                         "Up", "Up", "Up", "Up", "Return")
            time.sleep(2)
        elif state == "paused":
            self.xdotool("key", "p")
            time.sleep(0.5)
            return self.still(self.bowl)
        return True

    def latency_rect(self):
        return self.bowl


class Stax(Program):
    command = ["/usr/games/stax"]
    magnet = (250, 80, 300, 40)  # the row the magnet moves along
    field = (250, 135, 300, 400)
    sync = False

    def to(self, state):
        if state == "menu":
            self.window(".")
            time.sleep(2)
        elif state == "play":
            self.xdotool("key", "Return")
            time.sleep(2)
        elif state == "paused":
            self.xdotool("key", "p")
            time.sleep(0.5)
            return self.still(self.field)
        return True

    def latency_rect(self):
        return self.magnet


class Floor(Program):
    """A bare program on the game library that only waits (bench/idle_floor):
    what the library's own threads cost, under every idle figure of the game."""

    states = ("menu",)
    startup = ("mapped",)  # it draws only black

    def __init__(self, label, binary):
        super().__init__(label)
        self.command = [binary]

    def to(self, state):
        time.sleep(3)  # the library's full-screen window has no name to wait for
        return True


PEERS = {"quadrapassel": Quadrapassel, "stax": Stax, "ltris": LTris}


# ------------------------------------------------------------------ measuring

def measure(program, seconds, presses, games):
    """One turn of one game: {state: (game %, server %)}, latencies, peak RSS,
    {state: (RSS, PSS)} (with "games": after `games` whole games, where the
    game can play them), load."""
    result = {"cpu": {}, "latency": [], "rss": None, "memory": {}, "load": [load_average()]}
    program.start()
    try:
        for state in program.states:
            if state == "paused" and presses:
                # The key-to-screen trials come in play, after play's CPU.
                program.focus()
                result["latency"] = latencies(program.display, program.latency_rect(), presses, program.sync,
                                              program.keys())
            if not program.to(state):
                result["cpu"][state] = None  # the game does not stop in it
                continue
            if program.measured is None or state in program.measured:
                result["cpu"][state] = cpu_use(program.pid, program.server_pids(), seconds)
                result["load"].append(load_average())
            result["memory"][state] = memory_mib(program.pid)
        if games and hasattr(program, "play_games") and program.measured is None:
            program.play_games(games)
            time.sleep(seconds)
            result["memory"]["games"] = memory_mib(program.pid)
            result["load"].append(load_average())
        result["rss"] = peak_rss_mib(program.pid)
    finally:
        program.stop()
    return result


class StartWatch(threading.Thread):
    """Looks on from the exec of a game: the seconds to its window mapped,
    to ready (Kubiral's title tune started, which the memory probe notes in
    `log`) and to the first pixel drawn that the display did not show
    before; each None until seen."""

    def __init__(self, display, figures, log):
        super().__init__(daemon=True)
        self.figures, self.log = figures, log
        self.seen = dict.fromkeys(figures)
        self.map = MapWatch(display.name)
        self.fb = Framebuffer(display)
        self.rect = (0, 0) + tuple(display.size)
        self.before = self.fb.rows(self.rect)
        self.began = time.monotonic()
        self.start()

    def ready(self):
        """When the game's own first play_midi returned; the one before it is
        the library's, inside get_midi_length."""
        if not os.path.exists(self.log):
            return None
        with open(self.log) as f:
            tunes = [line.split() for line in f if line.startswith("tune ")]
        return float(tunes[1][1]) + float(tunes[1][5]) / 1000 if len(tunes) >= 2 else None

    def run(self):
        deadline = self.began + START_TIMEOUT
        try:
            while time.monotonic() < deadline and None in self.seen.values():
                if self.seen.get("mapped", 0) is None and self.map.look() is not None:
                    self.seen["mapped"] = self.map.mapped - self.began
                if self.seen.get("drawn", 0) is None and self.fb.rows(self.rect) != self.before:
                    self.seen["drawn"] = time.monotonic() - self.began
                if self.seen.get("ready", 0) is None:
                    at = self.ready()
                    if at is not None:
                        self.seen["ready"] = at - self.began
                time.sleep(POLL)
        finally:
            self.map.close()
            self.fb.close()


def start_up(program, probe):
    """One start of a game: {figure: seconds from the exec, or None where it
    was not seen within START_TIMEOUT} for the program's start-up figures."""
    figures = list(program.startup)
    tmp = tempfile.mkdtemp(prefix="compare-start-")
    log = os.path.join(tmp, "probe.log")
    if "ready" in figures:
        if probe:
            program.env = {"LD_PRELOAD": probe, "KUBIRAL_MEMORY_PROBE": log}
        else:
            figures.remove("ready")
    watch = []
    program.before_exec = lambda display: watch.append(StartWatch(display, figures, log))
    try:
        program.start()
        if watch:
            watch[0].join(START_TIMEOUT + 1)
    finally:
        program.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    return watch[0].seen if watch else {}


def span(values, fmt="%.1f"):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    lo, hi = min(values), max(values)
    return fmt % lo if fmt % lo == fmt % hi else (fmt % lo) + "-" + (fmt % hi)


def print_table(names, results, seconds):
    print()
    print("CPU: %% of one core, game / its X server, %g s each; latency: ms from key press "
          "to the piece seen moving (median, p90, presses seen); ranges over rounds." % seconds)
    header = ["game"] + list(STATES) + ["latency median", "p90", "seen", "peak RSS MiB", "load"]
    rows = [header]
    for name in names:
        turns = results[name]
        row = [name]
        for state in STATES:
            figures = [t["cpu"].get(state, "absent") for t in turns]
            if all(f == "absent" for f in figures):
                row.append("")
            elif any(f is None for f in figures):
                row.append("does not pause" if state == "paused" else "-")
            else:
                row.append("%s / %s" % (span([f[0] for f in figures]), span([f[1] for f in figures])))
        medians, p90s, seen = [], [], []
        for t in turns:
            lat = sorted(t["latency"])
            seen.append(len(lat))
            if lat:
                medians.append(statistics.median(lat))
                p90s.append(lat[min(len(lat) - 1, int(round(0.9 * (len(lat) - 1))))])
        row += [span(medians), span(p90s), span(seen, "%d"), span([t["rss"] for t in turns]),
                span([v for t in turns for v in t["load"]])]
        rows.append(row)
    print_rows(rows)


MEMORY_STATES = STATES + ("games",)
STARTUP_FIGURES = (("mapped", "window mapped"), ("ready", "ready"), ("drawn", "first pixel"))


def print_memory(names, results, games):
    states = MEMORY_STATES if games else STATES
    print()
    print("Memory: RSS / PSS in MiB at each screen, once it has been up a while%s; ranges over rounds."
          % ("; after %d games: at the menu after that many whole games" % games if games else ""))
    rows = [["game"] + list(STATES) + (["after %d games" % games] if games else []) + ["load"]]
    for name in names:
        turns = results[name]
        row = [name]
        for state in states:
            figures = [t["memory"][state] for t in turns if t["memory"].get(state)]
            row.append("%s / %s" % (span([f[0] for f in figures]), span([f[1] for f in figures]))
                       if figures else "")
        row.append(span([v for t in turns for v in t["load"]]))
        rows.append(row)
    print_rows(rows)


def print_startup(names, starts):
    """Start-up figures: median (range) over every start."""
    names = [n for n in names if starts.get(n)]
    if not names:
        return
    print()
    print("Start-up: seconds from exec, median (range) over the starts; ready is the title tune's start.")
    rows = [["game"] + [label for _, label in STARTUP_FIGURES] + ["starts", "load"]]
    for name in names:
        row = [name]
        for key, _ in STARTUP_FIGURES:
            values = [s[key] for s, _ in starts[name] if s.get(key) is not None]
            missed = sum(1 for s, _ in starts[name] if key in s and s[key] is None)
            row.append("" if not values and not missed else
                       ("%.3f (%s)" % (statistics.median(values), span(values, "%.3f")) if values else "-")
                       + (" %d not seen" % missed if missed else ""))
        row += [str(len(starts[name])), span([load for _, load in starts[name]])]
        rows.append(row)
    print_rows(rows)


def print_rows(rows):
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    for r in rows:
        print("  ".join(cell.ljust(w) for cell, w in zip(r, widths)).rstrip())


def print_ratios(results):
    """CPU in play of each pair of views, round by round, as ratios."""
    rows = [["in play", "game: median (range)", "game + X server", "rounds", "load"]]
    for what, view, base in RATIOS:
        basestate = FLOOR_STATE if base == "library floor" else "play"
        pairs = [(a["cpu"].get("play"), b["cpu"].get(basestate), a["load"] + b["load"])
                 for a, b in zip(results.get(view, []), results.get(base, []))]
        pairs = [p for p in pairs if p[0] and p[1] and p[1][0] > 0]
        if not pairs:
            continue
        game = [a[0] / b[0] for a, b, _ in pairs]
        total = [(a[0] + a[1]) / (b[0] + b[1]) for a, b, _ in pairs]
        rows.append([what, "%.2f (%s)" % (statistics.median(game), span(game, "%.2f")),
                     "%.2f (%s)" % (statistics.median(total), span(total, "%.2f")),
                     str(len(pairs)), span([v for _, _, load in pairs for v in load])])
    if len(rows) > 1:
        print()
        print("Kubiral's ways of showing the picture, and play against the library's floor: CPU in play as "
              "ratios of pairs measured in the same round.")
        print_rows(rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10.0, help="seconds of CPU measurement per state")
    parser.add_argument("--presses", type=int, default=20, help="key presses for the latency")
    parser.add_argument("--kubiral", action="append", default=[], metavar="NAME=BINARY")
    parser.add_argument("--peers", default="ltris,stax,quadrapassel")
    parser.add_argument("--floor", default=os.path.join(REPO, "build", "bench", "idle_floor"),
                        help="the bare waiting program built from bench/idle_floor.cpp; '' leaves it out")
    parser.add_argument("--games", type=int, default=5,
                        help="whole games played before Kubiral's memory is taken again; 0 leaves them out")
    parser.add_argument("--starts", type=int, default=1, help="start-up trials of each game a round")
    parser.add_argument("--probe", default=PROBE,
                        help="the memory probe, preloaded in Kubiral's start-up trials to time its title tune")
    parser.add_argument("--views", default=",".join(VIEWS),
                        help="Kubiral's ways of showing the picture to measure (of the first --kubiral); "
                             "'' leaves them out")
    args = parser.parse_args()

    programs = []
    kubirals = [entry.partition("=") for entry in args.kubiral or ["kubiral=" + os.path.join(REPO, "build", "kubiral")]]
    for name, _, binary in kubirals:
        programs.append((name, lambda n=name, b=os.path.abspath(binary): Kubiral(n, b)))
    first = os.path.abspath(kubirals[0][2])
    for view in filter(None, args.views.split(",")):
        options, desktop, window = VIEWS[view]

        def make(v=view, o=options, d=desktop, w=window):
            if v == "wayland":
                program = KubiralOnSway(v, first, o, d, w)
                program.states, program.measured = ("menu", "play"), VIEW_MEASURED
            else:
                program = Kubiral(v, first, o, d, w, pad=v == "pad")
                program.states, program.measured = VIEW_STATES, VIEW_MEASURED
            return program
        programs.append((view, make))
    for peer in filter(None, args.peers.split(",")):
        cls = PEERS[peer]
        if not os.path.exists(cls.command[0]):
            print("%s is not installed; left out (apt-get install %s)" % (peer, peer))
            continue
        programs.append((peer, lambda n=peer, c=cls: c(n)))

    if args.floor and os.path.exists(args.floor):
        programs.append(("library floor", lambda b=os.path.abspath(args.floor): Floor("library floor", b)))
    names = [n for n, _ in programs]
    results = {n: [] for n in names}
    starts = {n: [] for n in names}  # (figures, load) of each start
    probe = args.probe if args.probe and os.path.exists(args.probe) else None
    if not probe:
        print("no memory probe at %s (build the bench targets): Kubiral's start-up without ready" % args.probe)
    for turn in range(args.rounds):
        order = programs[turn % len(programs):] + programs[:turn % len(programs)]
        for name, make in order:
            print("round %d: %s" % (turn + 1, name), flush=True)
            try:
                if name not in VIEWS:
                    for _ in range(args.starts):
                        starts[name].append((start_up(make(), probe), load_average()))
                results[name].append(measure(make(), args.seconds, args.presses, args.games))
            except Exception as e:  # one game's trouble must not end the others' turns
                print("  %s failed: %s" % (name, e), flush=True)
    measured = [n for n in names if results[n]]
    print_table(measured, results, args.seconds)
    print_ratios(results)
    print_memory(measured, results, args.games)
    print_startup(names, starts)


if __name__ == "__main__":
    main()
