"""X displays (Xvfb, or Xorg with its dummy driver), a window manager on them,
and the messages a window manager sends."""

import contextlib
import ctypes
import os
import select
import shutil
import subprocess
import tempfile
import time

from .common import HarnessError, SCREEN_H, SCREEN_W, _child_setup, _stop_process, require_tools, run_tool
from .screen import Screenshot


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
