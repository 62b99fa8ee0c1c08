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

import contextlib
import ctypes
import fcntl
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCREEN_W, SCREEN_H = 1024, 768
TOOL_TIMEOUT = 10.0  # seconds for any one helper tool (xdotool, import, ...)
DEFAULT_HOLD_MS = 150  # longer than the 100 ms polls of Enter, ESC, P and M
STOP_GRACE = 3.0  # seconds between TERM and KILL

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)


class HarnessError(RuntimeError):
    """The harness could not do its part; the message says what and why."""


def binary_path():
    return os.environ.get("KUBIRAL_BIN") or os.path.join(REPO, "build", "kubiral")


def data_path(binary=None):
    """The run-time folder: KUBIRAL_DATA, else data/ beside the game binary."""
    return os.environ.get("KUBIRAL_DATA") or os.path.join(
        os.path.dirname(os.path.abspath(binary or binary_path())), "data")


def artifact_dir():
    path = os.environ.get("KUBIRAL_E2E_ARTIFACTS") or os.path.join(
        tempfile.gettempdir(), "kubiral-e2e-artifacts")
    os.makedirs(path, exist_ok=True)
    return path


def require_tools(*names):
    missing = [n for n in names if shutil.which(n) is None]
    if missing:
        raise HarnessError("missing tools: %s (scripts/deps.sh installs them)"
                           % ", ".join(missing))


def _die_with_parent():
    """In the child: get SIGTERM when the harness dies, even by SIGKILL."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        PR_SET_PDEATHSIG = 1
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except Exception:  # not Linux: the context managers still clean up
        pass


def _child_setup():
    os.setsid()  # own process group, so stop() also ends helpers (xmessage)
    _die_with_parent()


def run_tool(args, env=None, timeout=TOOL_TIMEOUT, check=True, input=None):
    """Run a helper tool with a bounded wait; returns CompletedProcess."""
    try:
        done = subprocess.run(args, env=env, input=input, capture_output=True,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        raise HarnessError("%s did not finish within %.0f s" % (args[0], timeout))
    except FileNotFoundError:
        raise HarnessError("missing tool %s (scripts/deps.sh installs it)" % args[0])
    if check and done.returncode != 0:
        raise HarnessError("%s failed (%d): %s" % (" ".join(args), done.returncode,
                                                    done.stderr.decode(errors="replace").strip()))
    return done


def _stop_process(proc, grace=STOP_GRACE):
    """TERM the process group, wait a bounded time, then KILL it."""
    if proc is None:
        return
    if proc.poll() is None:
        for sig in (signal.SIGTERM, signal.SIGKILL):
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.killpg(proc.pid, sig)
            try:
                proc.wait(timeout=grace)
                break
            except subprocess.TimeoutExpired:
                continue
    # Helpers left in the group (a message box) go too.
    with contextlib.suppress(ProcessLookupError, PermissionError):
        os.killpg(proc.pid, signal.SIGKILL)


# --------------------------------------------------------------- screenshots

class RegionStats:
    """Colour statistics of a rectangle: per-channel mean, min and max."""

    def __init__(self, pixels):
        self.pixels = pixels
        self.count = len(pixels)
        if not pixels:
            self.mean = self.min = self.max = (0, 0, 0)
            return
        self.mean = tuple(sum(p[c] for p in pixels) / self.count for c in range(3))
        self.min = tuple(min(p[c] for p in pixels) for c in range(3))
        self.max = tuple(max(p[c] for p in pixels) for c in range(3))

    def dark_fraction(self, limit=16):
        """Share of pixels whose every channel is below limit."""
        if not self.count:
            return 1.0
        return sum(1 for p in self.pixels if max(p) < limit) / self.count

    def uniform(self, tol=0):
        return all(self.max[c] - self.min[c] <= tol for c in range(3))

    def __repr__(self):
        return "RegionStats(n=%d, mean=%s, min=%s, max=%s)" % (
            self.count, tuple(round(m, 1) for m in self.mean), self.min, self.max)


def color_near(a, b, tol=0):
    return all(abs(a[c] - b[c]) <= tol for c in range(3))


class Screenshot:
    """One picture of the display. Pixels are (r, g, b) at screen coordinates."""

    def __init__(self, width, height, data, stride, bpp, offsets, taken=None):
        self.width, self.height = width, height
        self._data, self._stride, self._bpp = data, stride, bpp
        self._r, self._g, self._b = offsets
        self.taken = taken if taken is not None else time.monotonic()

    # readers -----------------------------------------------------------
    @classmethod
    def from_xwd(cls, raw):
        """Parse an XWD image (Xvfb's -fbdir file, or xwd output), 24/32 bpp."""
        head = struct.unpack(">25I", raw[:100])
        header_size, _, pixmap_format, _, width, height = head[:6]
        byte_order, bits_per_pixel, bytes_per_line = head[7], head[11], head[12]
        red_mask, green_mask, blue_mask, ncolors = head[14], head[15], head[16], head[19]
        if pixmap_format != 2 or bits_per_pixel not in (24, 32):
            raise HarnessError("unsupported XWD image (format %d, %d bpp)"
                               % (pixmap_format, bits_per_pixel))
        start = header_size + 12 * ncolors
        bpp = bits_per_pixel // 8

        def offset(mask):
            shift = (mask & -mask).bit_length() - 1
            byte = shift // 8
            return byte if byte_order == 0 else bpp - 1 - byte
        data = raw[start:start + bytes_per_line * height]
        return cls(width, height, data, bytes_per_line, bpp,
                   (offset(red_mask), offset(green_mask), offset(blue_mask)))

    @classmethod
    def from_ppm(cls, raw):
        """Parse a binary PPM (P6, maxval 255)."""
        fields, pos = [], 0
        while len(fields) < 4:
            while raw[pos:pos + 1].isspace():
                pos += 1
            if raw[pos:pos + 1] == b"#":
                pos = raw.index(b"\n", pos) + 1
                continue
            end = pos
            while not raw[end:end + 1].isspace():
                end += 1
            fields.append(raw[pos:end])
            pos = end
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise HarnessError("unsupported PPM image")
        width, height = int(fields[1]), int(fields[2])
        data = raw[pos + 1:pos + 1 + width * height * 3]
        return cls(width, height, data, width * 3, 3, (0, 1, 2))

    # pixels --------------------------------------------------------------
    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError("pixel (%d, %d) outside %dx%d" % (x, y, self.width, self.height))
        o = y * self._stride + x * self._bpp
        d = self._data
        return (d[o + self._r], d[o + self._g], d[o + self._b])

    def rgb_row(self, x, y, w):
        """w pixels of row y from x on, as bytes r, g, b, r, g, b, ...: quick
        enough to compare whole pictures."""
        if not (0 <= x and x + w <= self.width and 0 <= y < self.height):
            raise IndexError("row %d from %d, %d wide, outside %dx%d" % (y, x, w, self.width, self.height))
        o = y * self._stride + x * self._bpp
        row = self._data[o:o + w * self._bpp]
        out = bytearray(w * 3)
        for c, off in enumerate((self._r, self._g, self._b)):
            out[c::3] = row[off::self._bpp]
        return bytes(out)

    def near(self, xy, rgb, tol=0):
        return color_near(self.pixel(*xy), rgb, tol)

    def _clip(self, rect):
        x, y, w, h = rect
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        return x0, y0, max(0, x1 - x0), max(0, y1 - y0)

    def pixels(self, rect, step=1):
        """All pixels of rect = (x, y, w, h), clipped to the picture, row by row."""
        x0, y0, w, h = self._clip(rect)
        d, bpp, stride = self._data, self._bpp, self._stride
        ro, go, bo = self._r, self._g, self._b
        out = []
        for yy in range(y0, y0 + h, step):
            base = yy * stride
            for xx in range(x0, x0 + w, step):
                o = base + xx * bpp
                out.append((d[o + ro], d[o + go], d[o + bo]))
        return out

    def region(self, rect, step=1):
        return RegionStats(self.pixels(rect, step))

    def count_color(self, rect, rgb, tol=0, step=1):
        return sum(1 for p in self.pixels(rect, step) if color_near(p, rgb, tol))

    def fraction_color(self, rect, rgb, tol=0, step=1):
        pix = self.pixels(rect, step)
        return sum(1 for p in pix if color_near(p, rgb, tol)) / len(pix) if pix else 0.0

    def has_color(self, rect, rgb, tol=0, step=1):
        return any(color_near(p, rgb, tol) for p in self.pixels(rect, step))

    def bbox_color(self, rect, rgb, tol=0):
        """(x0, y0, x1, y1) inclusive of the pixels near rgb in rect, or None."""
        x0, y0, w, h = self._clip(rect)
        xs, ys = [], []
        for yy in range(y0, y0 + h):
            for xx in range(x0, x0 + w):
                if color_near(self.pixel(xx, yy), rgb, tol):
                    xs.append(xx)
                    ys.append(yy)
        if not xs:
            return None
        return (min(xs), min(ys), max(xs), max(ys))

    def colors(self, rect, step=1):
        """Distinct colours in rect with their pixel counts, most common first."""
        counts = {}
        for p in self.pixels(rect, step):
            counts[p] = counts.get(p, 0) + 1
        return sorted(counts.items(), key=lambda kv: -kv[1])

    def crop_key(self, rect, step=1):
        """A hashable fingerprint of rect, to compare two places or two moments."""
        return tuple(self.pixels(rect, step))

    def changed(self, other, rect, tol=0, step=1):
        """Number of pixels of rect that differ from other by more than tol."""
        return sum(1 for a, b in zip(self.pixels(rect, step), other.pixels(rect, step))
                   if not color_near(a, b, tol))

    # output --------------------------------------------------------------
    def to_ppm(self):
        if self._bpp == 3 and (self._r, self._g, self._b) == (0, 1, 2) \
                and self._stride == self.width * 3:
            body = bytes(self._data)
        else:
            body = bytearray(self.width * self.height * 3)
            row = self.width * self._bpp
            for yy in range(self.height):
                src = memoryview(self._data)[yy * self._stride:yy * self._stride + row]
                dst = yy * self.width * 3
                for c, off in enumerate((self._r, self._g, self._b)):
                    body[dst + c:dst + self.width * 3:3] = src[off::self._bpp]
        return b"P6\n%d %d\n255\n" % (self.width, self.height) + bytes(body)

    def save_png(self, path):
        """Write the picture as PNG (through ImageMagick), or PPM without it."""
        ppm = self.to_ppm()
        if shutil.which("convert"):
            with contextlib.suppress(HarnessError):
                run_tool(["convert", "ppm:-", "png:" + path], input=ppm)
                return path
        path = os.path.splitext(path)[0] + ".ppm"
        with open(path, "wb") as f:
            f.write(ppm)
        return path


# -------------------------------------------------------------------- display

class Display:
    """Xvfb on a free display number, with its frame buffer in a file.

    Screenshots read that file directly (a few milliseconds, fast enough for
    animations); method="import" takes them with ImageMagick instead.
    """

    def __init__(self, size=(SCREEN_W, SCREEN_H), depth=24, start_timeout=15.0,
                 window_manager=False):
        self.size, self.depth, self.start_timeout = size, depth, start_timeout
        self.window_manager = window_manager
        self.proc = None
        self.wm = None
        self.clients = []
        self.name = None
        self._dir = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    SERVER = "Xvfb"

    def server_command(self, displayfd):
        """The X server's command line; the server writes its display number
        to displayfd once it accepts connections."""
        return ["Xvfb", "-displayfd", str(displayfd), "-screen", "0",
                "%dx%dx%d" % (self.size[0], self.size[1], self.depth),
                "-fbdir", self._dir, "-nolisten", "tcp", "-noreset"]

    def start(self):
        require_tools(self.SERVER, "xdpyinfo")
        self._dir = tempfile.mkdtemp(prefix="kubiral-%s-" % self.SERVER.lower())
        log = open(os.path.join(self._dir, "server.log"), "wb")
        rfd, wfd = os.pipe()
        try:
            # -displayfd: the server takes the first free display number
            # itself and writes it to the pipe once it accepts connections.
            self.proc = subprocess.Popen(
                self.server_command(wfd), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                pass_fds=(wfd,), preexec_fn=_child_setup)
        except FileNotFoundError:
            raise HarnessError("cannot start %s: not installed" % self.SERVER)
        finally:
            os.close(wfd)
            log.close()
        try:
            number = self._read_display_number(rfd)
        finally:
            os.close(rfd)
        self.name = ":%s" % number
        # It answers: xdpyinfo connects.
        deadline = time.monotonic() + self.start_timeout
        while True:
            done = run_tool(["xdpyinfo", "-display", self.name], check=False)
            if done.returncode == 0:
                break
            if time.monotonic() > deadline:
                self._fail("display %s does not answer" % self.name)
            time.sleep(0.05)
        if self.window_manager:
            self._start_window_manager()
        return self

    def _start_window_manager(self):
        require_tools("openbox", "xprop")
        env = self.env
        # Its settings and session files stay in the display's folder.
        for var in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"):
            env[var] = os.path.join(self._dir, "wm", var.lower())
        log = open(os.path.join(self._dir, "wm.log"), "wb")
        try:
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                       stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                       preexec_fn=_child_setup)
        finally:
            log.close()
        deadline = time.monotonic() + self.start_timeout
        while b"window id #" not in run_tool(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                             env=self.env, check=False).stdout:
            if self.wm.poll() is not None:
                self._fail("openbox ended at start (status %d): %s" % (
                    self.wm.returncode, self._log("wm.log")))
            if time.monotonic() > deadline:
                self._fail("openbox did not take the display within %.0f s: %s" % (
                    self.start_timeout, self._log("wm.log")))
            time.sleep(0.05)
        self._wait_until_managing(deadline)

    def _wait_until_managing(self, deadline):
        """Openbox names itself on the root window before it has finished
        starting, and a window mapped in that moment is never managed (nor
        mapped). So a small probe window is mapped, again each second,
        until the manager lists it; then it goes, and so does its entry."""
        with xlib_connection(self.name) as (x11, dpy):
            probe = x11.XCreateSimpleWindow(dpy, x11.XDefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0)
            mapped = 0.0
            while str(probe) not in self.client_windows():
                if time.monotonic() > deadline:
                    self._fail("openbox did not manage a window within %.0f s: %s" % (
                        self.start_timeout, self._log("wm.log")))
                if time.monotonic() - mapped > 1.0:
                    x11.XUnmapWindow(dpy, probe)
                    x11.XMapWindow(dpy, probe)
                    x11.XFlush(dpy)
                    mapped = time.monotonic()
                time.sleep(0.05)
            x11.XDestroyWindow(dpy, probe)
            x11.XFlush(dpy)
        while self.client_windows():
            if time.monotonic() > deadline:
                self._fail("openbox still lists its probe window")
            time.sleep(0.05)

    def _log(self, name):
        with contextlib.suppress(OSError):
            with open(os.path.join(self._dir, name), errors="replace") as f:
                return f.read()[-2000:]
        return ""

    def client_windows(self):
        """Ids of the windows that the window manager manages, oldest first."""
        out = run_tool(["xprop", "-root", "_NET_CLIENT_LIST"], env=self.env,
                       check=False).stdout.decode(errors="replace")
        if "#" not in out:
            return []
        return [str(int(w.strip(), 16)) for w in out.split("#", 1)[1].split(",") if w.strip()]

    def geometry(self, wid):
        """A window's width, height and the screen position of its top-left
        corner: (w, h, x, y)."""
        info = run_tool(["xwininfo", "-id", str(wid)], env=self.env).stdout.decode(errors="replace")
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return tuple(int(values[k]) for k in ("Width", "Height", "Absolute upper-left X",
                                               "Absolute upper-left Y"))

    def _read_display_number(self, rfd):
        deadline = time.monotonic() + self.start_timeout
        text = b""
        while not text.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0:
                self._fail("no display number within %.0f s" % self.start_timeout)
            ready, _, _ = select.select([rfd], [], [], min(left, 0.2))
            if ready:
                chunk = os.read(rfd, 64)
                if not chunk:
                    self._fail("the display pipe was closed")
                text += chunk
            elif self.proc.poll() is not None:
                self._fail("the server ended at start (status %d)" % self.proc.returncode)
        return int(text.strip())

    def _fail(self, why):
        log = self._log("server.log") + self.server_log()
        self.stop()
        raise HarnessError("cannot start %s: %s\n%s" % (self.SERVER, why, log))

    def server_log(self):
        return ""

    @property
    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        return env

    def screenshot(self, method="fbdir"):
        if method == "import":
            done = run_tool(["import", "-display", self.name, "-window", "root",
                             "-depth", "8", "ppm:-"])
            return Screenshot.from_ppm(done.stdout)
        with open(os.path.join(self._dir, "Xvfb_screen0"), "rb") as f:
            return Screenshot.from_xwd(f.read())

    def run_client(self, *args):
        """Start another program on the display (a second window, say); it
        is stopped with the display."""
        log = open(os.path.join(self._dir, "clients.log"), "ab")
        try:
            proc = subprocess.Popen([str(a) for a in args], env=self.env, stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=log, preexec_fn=_child_setup)
        except FileNotFoundError:
            raise HarnessError("missing tool %s (scripts/deps.sh installs it)" % args[0])
        finally:
            log.close()
        self.clients.append(proc)
        return proc

    def stop(self):
        for proc in self.clients:
            _stop_process(proc)
        self.clients = []
        _stop_process(self.wm)
        self.wm = None
        _stop_process(self.proc)
        self.proc = None
        if self._dir:
            shutil.rmtree(self._dir, ignore_errors=True)
            self._dir = None


class XorgDisplay(Display):
    """Xorg with Debian's dummy video driver (xserver-xorg-video-dummy): a
    server without a monitor that, unlike Xvfb, has the mode-switch
    extensions (RandR with a list of modes, XFree86-VidModeExtension), so a
    program that changes the monitor's mode would succeed, and be seen at it
    with .current_mode(). Its modes: the size given, and 1024 x 768 with
    the standard timing. It runs without input devices (keys come through
    XTEST) and on the console it finds without switching it. Root may start
    it as it is; others need Xorg's wrapper to allow them. Screenshots go
    through ImageMagick's import, as there is no frame-buffer file.
    """

    SERVER = "Xorg"
    CONFIG = """Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
    Option "DontZap" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam %(videoram)d
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
    Modeline "%(w)dx%(h)d" %(clock).2f %(w)d %(hs)d %(he)d %(ht)d %(h)d %(vs)d %(ve)d %(vt)d +hsync +vsync
    Modeline "1024x768" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth %(depth)d
    SubSection "Display"
        Depth %(depth)d
        Modes "%(w)dx%(h)d" "1024x768"
        Virtual %(w)d %(h)d
    EndSubSection
EndSection
"""

    def server_command(self, displayfd):
        require_tools("xrandr")
        w, h = self.size
        # A 60 Hz mode line with CVT-like blanking; the dummy driver only
        # checks it against the monitor's ranges.
        ht, vt = w + 280, h + 45
        values = dict(w=w, h=h, hs=w + 88, he=w + 132, ht=ht, vs=h + 4, ve=h + 9, vt=vt,
                      clock=ht * vt * 60 / 1e6, depth=self.depth,
                      videoram=max(65536, w * h * 4 * 2 // 1024))
        config = os.path.join(self._dir, "xorg.conf")
        with open(config, "w") as f:
            f.write(self.CONFIG % values)
        configdir = os.path.join(self._dir, "xorg.conf.d")  # none of the system's snippets
        os.mkdir(configdir)
        return ["Xorg", "-displayfd", str(displayfd), "-config", config, "-configdir", configdir,
                "-logfile", os.path.join(self._dir, "xorg.log"), "-nolisten", "tcp", "-noreset",
                "-sharevts", "-novtswitch", "-keeptty"]

    def server_log(self):
        return self._log("xorg.log")

    def screenshot(self, method="import"):
        return Display.screenshot(self, "import")

    def current_mode(self):
        """The screen's current mode as RandR reports it: (width, height)."""
        out = run_tool(["xrandr", "--current"], env=self.env).stdout.decode(errors="replace")
        for line in out.splitlines():
            parts = line.split()
            if parts and "*" in line and "x" in parts[0]:
                w, h = parts[0].split("x")
                return int(w), int(h.split("_")[0])
        raise HarnessError("xrandr shows no current mode:\n%s" % out)


# ----------------------------------------------------------------------- game

CAPTURE_RATE = 44100  # the captured stream: 44.1 kHz, stereo, signed 16-bit
CAPTURE_CHANNELS = 2
CAPTURE_FRAME = 4  # bytes per frame
CAPTURE_PIPE = 8192  # bytes the game may run ahead of the reader (46 ms)
F_SETPIPE_SZ = 1031


class SoundCapture:
    """What the game plays, taken the way a sound card takes it.

    ALSA's default device converts the game's output to CAPTURE_RATE stereo
    S16_LE and writes it into a FIFO. ALSA's file and null devices do not pace
    playback, so a reader thread takes the stream at exactly its byte rate;
    the FIFO holds CAPTURE_PIPE bytes, so the game's mixer runs at most that
    far ahead, like a card's buffer. Each block read is logged with its
    time.monotonic(), so stream positions map to wall-clock time. When the
    game falls behind (an underrun), the clock waits for it, as a card would
    play silence. stop() writes the stream to `path` (.wav with a header,
    anything else raw).
        .frames()                  frames taken so far
        .time_at(frame), .frame_at(t)  stream position <-> monotonic time
        .levels(start, end, window_ms) RMS (0..32768) per window of stream time
        .rms(t0, t1)               RMS over a span of wall-clock time
    """

    def __init__(self, dirpath, path):
        self.path = path
        self.fifo = os.path.join(dirpath, "sound.fifo")
        self.data = bytearray()
        self.log = []  # (frame, monotonic time) of each block read
        self.underruns = 0
        self._stop = threading.Event()
        self._thread = None
        self._fd = None

    def alsa_config(self):
        return ('pcm.!default {\n  type plug\n  slave {\n    pcm "kubiral_capture"\n'
                '    format S16_LE\n    rate %d\n    channels %d\n  }\n}\n'
                'pcm.kubiral_capture {\n  type file\n  slave.pcm "null"\n'
                '  file "%s"\n  format "raw"\n}\n' % (CAPTURE_RATE, CAPTURE_CHANNELS, self.fifo))

    def start(self):
        os.mkfifo(self.fifo)
        # Opened without waiting for a writer, so the game never blocks on it.
        self._fd = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)
        with contextlib.suppress(OSError):
            fcntl.fcntl(self._fd, F_SETPIPE_SZ, CAPTURE_PIPE)
        self._thread = threading.Thread(target=self._run, name="sound-capture", daemon=True)
        self._thread.start()
        return self

    def _take(self, limit):
        try:
            block = os.read(self._fd, limit)
        except BlockingIOError:
            return b""
        return block

    def _run(self):
        byterate = CAPTURE_RATE * CAPTURE_FRAME
        start = None  # monotonic time of stream position 0
        while not self._stop.is_set():
            now = time.monotonic()
            if start is None:
                block = self._take(CAPTURE_FRAME * 256)
                if block:
                    start = now - len(self.data) / byterate
                    self._keep(block, now)
                else:
                    time.sleep(0.002)
                continue
            due = int((now - start) * byterate) - len(self.data)
            due -= due % CAPTURE_FRAME
            if due > 0:
                block = self._take(due)
                self._keep(block, now)
                if len(block) < due:
                    # Underrun: the stream resumes where it stopped.
                    self.underruns += 1
                    start = now - len(self.data) / byterate
            time.sleep(0.002)

    def _keep(self, block, now):
        if block:
            self.log.append((len(self.data) // CAPTURE_FRAME, now))
            self.data += block

    def stop(self):
        if self._thread is not None:
            self._stop.set()
            self._thread.join(timeout=STOP_GRACE)
            self._thread = None
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None
            self._write()

    def _write(self):
        body = bytes(self.data[:len(self.data) - len(self.data) % CAPTURE_FRAME])
        with open(self.path, "wb") as f:
            if self.path.endswith(".wav"):
                f.write(b"RIFF" + struct.pack("<I", 36 + len(body)) + b"WAVE")
                f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, CAPTURE_CHANNELS, CAPTURE_RATE,
                                              CAPTURE_RATE * CAPTURE_FRAME, CAPTURE_FRAME, 16))
                f.write(b"data" + struct.pack("<I", len(body)))
            f.write(body)

    # stream time and wall-clock time ---------------------------------------
    def frames(self):
        return len(self.data) // CAPTURE_FRAME

    def time_at(self, frame):
        """When the frame left the FIFO (monotonic seconds), or None before the stream."""
        log = list(self.log)
        best = None
        for pos, t in log:
            if pos > frame:
                break
            best = (pos, t)
        if best is None:
            return None
        return best[1] + (frame - best[0]) / CAPTURE_RATE

    def frame_at(self, when):
        """The stream position taken at monotonic time `when` (clamped)."""
        log = list(self.log)
        best = None
        for pos, t in log:
            if t > when:
                break
            best = (pos, t)
        if best is None:
            return 0
        return min(self.frames(), best[0] + int((when - best[1]) * CAPTURE_RATE))

    # levels ---------------------------------------------------------------
    def _rms_frames(self, start, end):
        start, end = max(0, start), min(self.frames(), end)
        if end <= start:
            return 0.0
        count = (end - start) * CAPTURE_CHANNELS
        values = struct.unpack_from("<%dh" % count, self.data, start * CAPTURE_FRAME)
        return (sum(v * v for v in values) / count) ** 0.5

    def levels(self, start, end, window_ms=10):
        """RMS per window of window_ms from frame start to frame end."""
        step = max(1, CAPTURE_RATE * window_ms // 1000)
        return [self._rms_frames(f, f + step) for f in range(start, end, step)]

    def rms(self, t0, t1):
        return self._rms_frames(self.frame_at(t0), self.frame_at(t1))

    def first_above(self, t0, t1, level, window_ms=5):
        """Monotonic time of the first window in [t0, t1] louder than level, or None."""
        step = CAPTURE_RATE * window_ms // 1000
        start = self.frame_at(t0)
        for i, rms in enumerate(self.levels(start, self.frame_at(t1), window_ms)):
            if rms > level:
                return self.time_at(start + i * step)
        return None


def alsa_env(dirpath, sound, capture=None):
    """Environment entries that point ALSA's default device at nothing or a capture."""
    if sound is None:
        return {}
    conf = os.path.join(dirpath, "asound.conf")
    if sound == "null":
        body = 'pcm.!default { type null }\n'
    else:
        body = capture.alsa_config()
    with open(conf, "w") as f:
        f.write(body)
    base = "/usr/share/alsa/alsa.conf"
    return {"ALSA_CONFIG_PATH": base + ":" + conf if os.path.exists(base) else conf}


class Game:
    """The real game binary in a window on an Xvfb display. See the module doc."""

    def __init__(self, display=None, env=None, sound="null", scores=None,
                 workdir=None, name=None, binary=None, data=None, args=(), user=None,
                 settings=None):
        self.binary = binary or binary_path()
        self.user = user
        self.settings = settings
        self.args = [str(a) for a in args]
        self.data = data or data_path(self.binary)
        self.extra_env = env or {}
        self.sound = sound
        self.scores = scores
        self.workdir_mode = workdir
        self.name = name or "game"
        self.display = display
        self._own_display = display is None
        self.proc = None
        self.wid = None
        self.last_shot = None
        self.capture = None  # SoundCapture when sound is a file
        self._tmp = None
        self._started = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None:
            with contextlib.suppress(Exception):
                self.save_artifact("failure")
        self.stop()
        return False

    # start and stop -------------------------------------------------------
    def _prepare_workdir(self):
        if not os.path.exists(self.binary):
            raise HarnessError("no game binary at %s (build it first)" % self.binary)
        if self.workdir_mode is not None and os.path.isabs(self.workdir_mode):
            return self.workdir_mode
        if not os.path.exists(os.path.join(self.data, "data.dat")):
            raise HarnessError("no data.dat in %s (the build makes it)" % self.data)
        if self.workdir_mode == "data":
            return self.data
        work = os.path.join(self._tmp, "data")
        os.mkdir(work)
        for entry in os.listdir(self.data):
            if entry.startswith("user.dat"):
                continue  # each game keeps its own score file
            os.symlink(os.path.join(os.path.abspath(self.data), entry),
                       os.path.join(work, entry))
        return work

    def _write_settings(self):
        """The private configuration folder, with kubiral.cfg if one is given."""
        home = os.path.join(self._tmp, "config")
        os.makedirs(os.path.join(home, "kubiral"))
        self.settings_file = os.path.join(home, "kubiral", "kubiral.cfg")
        if self.settings is not None:
            with open(self.settings_file, "w") as f:
                f.write(self.settings)
        return home

    def start(self):
        self._tmp = tempfile.mkdtemp(prefix="kubiral-game-")
        if self.user is not None:
            os.chmod(self._tmp, 0o755)  # the sound configuration is read by the game
        if self.display is None:
            self.display = Display().start()
        self.workdir = self._prepare_workdir()
        if self.scores is not None:
            with open(os.path.join(self.workdir, "user.dat"), "wb") as f:
                f.write(self.scores)
        env = self.display.env
        if self.sound not in (None, "null"):
            self.capture = SoundCapture(self._tmp, os.path.abspath(self.sound)).start()
        env.update(alsa_env(self._tmp, self.sound, self.capture))
        env["XDG_CONFIG_HOME"] = self._write_settings()
        env.update(self.extra_env)
        self._stderr_path = os.path.join(self._tmp, "stderr.txt")
        with open(self._stderr_path, "wb") as err, open(os.path.join(self._tmp, "stdout.txt"), "wb") as out:
            as_user = {} if self.user is None else {
                "user": self.user[0], "group": self.user[1], "extra_groups": []}
            self.proc = subprocess.Popen([os.path.abspath(self.binary)] + self.args, cwd=self.workdir, env=env,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                         preexec_fn=_child_setup, **as_user)
        self._started = time.monotonic()
        return self

    def stop(self):
        """End the game and, if the harness started it, the display. Idempotent."""
        _stop_process(self.proc)
        if self.capture is not None:
            self.capture.stop()
        if self._own_display and self.display is not None:
            self.display.stop()
            self.display = None
        if self._tmp:
            if self.proc is not None:
                with contextlib.suppress(OSError):
                    self._stderr_cache = self.stderr()
            shutil.rmtree(self._tmp, ignore_errors=True)
            self._tmp = None

    # process ---------------------------------------------------------------
    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    @property
    def returncode(self):
        return self.proc.poll() if self.proc else None

    def elapsed(self):
        return time.monotonic() - self._started

    def wait_exit(self, timeout):
        """Wait at most timeout s for the game to end; returns its exit status."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.save_artifact("still-running")
            raise AssertionError("the game did not end within %.1f s" % timeout)

    def stderr(self):
        if self._tmp is None:
            return getattr(self, "_stderr_cache", "")
        with open(self._stderr_path, errors="replace") as f:
            return f.read()

    def message_boxes(self):
        """Texts of message boxes (xmessage) the game has opened."""
        texts = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            with contextlib.suppress(OSError):
                if os.getpgid(int(pid)) != self.proc.pid or int(pid) == self.proc.pid:
                    continue
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    argv = f.read().split(b"\0")
                if os.path.basename(argv[0]) == b"xmessage":
                    texts.append(b" ".join(a for a in argv[1:] if a).decode(errors="replace"))
        return texts

    def _gone(self, what):
        boxes = self.message_boxes() if self.proc else []
        return HarnessError("%s: the game %s; stderr: %s%s" % (
            what, "ended with status %s" % self.returncode if not self.alive() else "is stuck",
            self.stderr().strip()[-500:] or "(empty)",
            "; message box: %s" % boxes if boxes else ""))

    # window and keys --------------------------------------------------------
    def xdotool(self, *args, timeout=TOOL_TIMEOUT, check=True):
        return run_tool(["xdotool"] + [str(a) for a in args], env=self.display.env,
                        timeout=timeout, check=check)

    def _fullsize_windows(self, size=(SCREEN_W, SCREEN_H)):
        """Top-level windows of a size at the top-left corner that are mapped."""
        tree = run_tool(["xwininfo", "-root", "-children"], env=self.display.env,
                        check=False).stdout.decode(errors="replace")
        size = "%dx%d+0+0" % size
        found = []
        for line in tree.splitlines():
            parts = line.split()
            if parts and parts[0].startswith("0x") and size in line:
                info = run_tool(["xwininfo", "-id", parts[0]], env=self.display.env,
                                check=False).stdout
                if b"IsViewable" in info:
                    found.append(str(int(parts[0], 16)))
        return found

    def window(self, timeout=10.0, size=(SCREEN_W, SCREEN_H)):
        """Wait for the game's window (mapped, 1024 x 768 or `size`, at the
        top-left corner, as it is without a window manager) and focus it.

        It is found by its size and place, which no other window there has."""
        require_tools("xdotool", "xwininfo")
        deadline = time.monotonic() + timeout
        while True:
            if not self.alive():
                raise self._gone("no game window")
            if self.message_boxes():
                raise self._gone("the game shows a message box")
            found = self._fullsize_windows(size)
            if found:
                self.wid = found[0]
                self.xdotool("windowfocus", self.wid, check=False)
                self.xdotool("mousemove", SCREEN_W // 2, SCREEN_H // 2, check=False)
                return self.wid
            if time.monotonic() > deadline:
                raise self._gone("no %dx%d window within %.0f s" % (size + (timeout,)))
            time.sleep(0.1)

    def managed_window(self, timeout=10.0):
        """Wait for the window that the window manager manages and focus it.

        Only the game runs on the display, so it is the one client there."""
        deadline = time.monotonic() + timeout
        while True:
            if not self.alive():
                raise self._gone("no managed window")
            if self.message_boxes():
                raise self._gone("the game shows a message box")
            clients = self.display.client_windows()
            if clients:
                self.wid = clients[0]
                self.xdotool("windowfocus", self.wid, check=False)
                return self.wid
            if time.monotonic() > deadline:
                raise self._gone("no managed window within %.0f s" % timeout)
            time.sleep(0.1)

    def press(self, key):
        self.xdotool("keydown", key)

    def release(self, key):
        self.xdotool("keyup", key)

    def hold(self, key, ms=DEFAULT_HOLD_MS):
        """Hold key for ms milliseconds: long enough to be seen by a poll.

        One xdotool process sends both events, so the hold lasts ms however
        long starting a process takes on a loaded machine."""
        try:
            self.xdotool("keydown", key, "sleep", ms / 1000.0, "keyup", key,
                         timeout=TOOL_TIMEOUT + ms / 1000.0)
        except BaseException:
            self.xdotool("keyup", key, check=False)
            raise

    def tap(self, *keys, ms=DEFAULT_HOLD_MS, gap_ms=50):
        """Hold each key in turn for ms, gap_ms apart."""
        for k in keys:
            self.hold(k, ms)
            time.sleep(gap_ms / 1000.0)

    def type_text(self, text, delay_ms=60):
        """Type text as key presses (for readkey-driven screens)."""
        self.xdotool("type", "--delay", delay_ms, text, timeout=TOOL_TIMEOUT + len(text) * delay_ms / 1000.0)

    # screen -------------------------------------------------------------------
    def screenshot(self, method="fbdir"):
        self.last_shot = self.display.screenshot(method)
        return self.last_shot

    def wait_for(self, predicate, timeout, what, interval=0.05, fail=True):
        """Screenshots until predicate(shot) is true; returns that shot.

        On timeout the last screenshot is saved and AssertionError names `what`
        (or None is returned with fail=False)."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.screenshot()
            if predicate(shot):
                return shot
            if time.monotonic() > deadline:
                if not fail:
                    return None
                path = self.save_artifact("timeout")
                raise AssertionError("waited %.1f s for %s; game %s; last screen: %s" % (
                    timeout, what, "running" if self.alive() else "ended (%s)" % self.returncode,
                    path))
            if not self.alive():
                raise self._gone("waiting for %s" % what)
            time.sleep(interval)

    def wait_until(self, condition, timeout, what, interval=0.05):
        """Poll condition() until true, bounded by timeout."""
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError("waited %.1f s for %s" % (timeout, what))
            time.sleep(interval)

    def save_artifact(self, tag):
        """Save the last (or a fresh) screenshot as PNG and stderr; returns the PNG path."""
        base = os.path.join(artifact_dir(), "%s-%s" % (self.name, tag))
        shot = self.last_shot
        if shot is None and self.display is not None:
            with contextlib.suppress(Exception):
                shot = self.screenshot()
        path = shot.save_png(base + ".png") if shot is not None else "(no screenshot)"
        with contextlib.suppress(OSError):
            with open(base + ".stderr.txt", "w") as f:
                f.write(self.stderr())
        return path


@contextlib.contextmanager
def xlib_connection(name):
    """libX11 through ctypes, with the calls the harness makes, and a
    connection of its own to display `name`, closed afterwards."""
    x11 = ctypes.CDLL("libX11.so.6")
    display, window = ctypes.c_void_p, ctypes.c_ulong
    x11.XOpenDisplay.restype = display
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [display]
    x11.XFlush.argtypes = [display]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [display, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [display, window, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XDefaultRootWindow.restype = window
    x11.XDefaultRootWindow.argtypes = [display]
    x11.XCreateSimpleWindow.restype = window
    x11.XCreateSimpleWindow.argtypes = [display, window] + [ctypes.c_int] * 4 + \
        [ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    for call in ("XMapWindow", "XUnmapWindow", "XDestroyWindow"):
        getattr(x11, call).argtypes = [display, window]
    dpy = x11.XOpenDisplay(name.encode())
    if not dpy:
        raise HarnessError("cannot open display %s" % name)
    try:
        yield x11, dpy
    finally:
        x11.XCloseDisplay(dpy)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]


def _client_message(x11, dpy, wid, message_type, *data):
    event = _ClientMessage()
    event.type = 33  # ClientMessage
    event.window = int(wid)
    event.message_type = x11.XInternAtom(dpy, message_type, 0)
    event.format = 32
    for i, value in enumerate(data):
        event.data[i] = value
    return event


def send_close(display, wid):
    """Send WM_DELETE_WINDOW to the window, as a window manager does for its
    close button."""
    with xlib_connection(display.name) as (x11, dpy):
        event = _client_message(x11, dpy, wid, b"WM_PROTOCOLS",
                                x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0), 0)  # at CurrentTime
        if not x11.XSendEvent(dpy, int(wid), 0, 0, ctypes.byref(event)):
            raise HarnessError("XSendEvent failed")
        x11.XFlush(dpy)


def activate(display, wid):
    """Ask the window manager to make a window the active one, with the
    focus, as a click on it does (_NET_ACTIVE_WINDOW from a user's action).
    Returns the monotonic time the request left, with no tool to start
    first, so that what follows can be timed from it."""
    substructure = (1 << 19) | (1 << 20)  # SubstructureNotifyMask | SubstructureRedirectMask
    with xlib_connection(display.name) as (x11, dpy):
        event = _client_message(x11, dpy, wid, b"_NET_ACTIVE_WINDOW", 2, 0)  # by the user, at CurrentTime
        sent = time.monotonic()
        if not x11.XSendEvent(dpy, x11.XDefaultRootWindow(dpy), 0, substructure, ctypes.byref(event)):
            raise HarnessError("XSendEvent failed")
        x11.XFlush(dpy)
    return sent


# ------------------------------------------------------------------ unittest

class GameTestCase(unittest.TestCase):
    """TestCase whose games are stopped at cleanup, with artefacts on failure."""

    def start_game(self, window=True, **kw):
        kw.setdefault("name", self.id().split(".", 1)[-1])
        game = Game(**kw)
        self.addCleanup(game.stop)
        self.addCleanup(self._save_on_failure, game)
        game.start()
        if window:
            game.window()
        return game

    def _save_on_failure(self, game):
        # Cleanups run before the outcome is reported; it knows already.
        outcome = getattr(self, "_outcome", None)
        errors = getattr(outcome, "errors", None) or []  # Python before 3.11
        if not getattr(outcome, "success", True) or any(e for _, e in errors):
            with contextlib.suppress(Exception):
                path = game.save_artifact("failure")
                sys.stderr.write("screenshot of the failure: %s\n" % path)


def main():
    """Run the unittest module that calls it; SIGTERM (a CTest timeout) cleans up."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    unittest.main(verbosity=2)
