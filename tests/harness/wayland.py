"""A Wayland desktop for the window tests: sway on its headless backend,
with XWayland, through which the game (an X11 program) reaches the player.

Sway will not run as root, so as root it runs as the unprivileged uid
65534 (no user is made), with a runtime folder of its own; the X display it
opens lets root in. Screenshots come from grim (the output as the compositor
composed it), windows and focus from sway's tree, keys from xdotool through
XWayland's XTEST (a Wayland typing tool would replace the X keymap).
"""

import contextlib
import json
import os
import re
import shutil
import subprocess
import tempfile
import time

from .common import HarnessError, _child_setup, _stop_process, run_tool
from .screen import Screenshot

NOBODY = 65534
WAYLAND_TOOLS = ("sway", "swaymsg", "Xwayland", "grim", "xhost", "setpriv")


def wayland_unavailable():
    """Why sway cannot be started here, or None."""
    missing = [t for t in WAYLAND_TOOLS if shutil.which(t) is None]
    if missing:
        return "no %s (scripts/deps.sh installs them)" % ", ".join(missing)
    return None


class SwayDisplay:
    """Sway on one headless output of `output` pixels at a whole `scale`,
    with XWayland. The same face as Display: .name (the X display), .env,
    .screenshot(), .run_client(), .stop(); and sway's own: .swaymsg(),
    .views(), .view_of(pid), .focus(view), .run_wayland_client()."""

    def __init__(self, output=(1920, 1080), scale=1, start_timeout=15.0):
        self.output, self.scale, self.start_timeout = output, scale, start_timeout
        self.uid = NOBODY if os.geteuid() == 0 else os.geteuid()
        self.proc = None
        self.clients = []
        self.name = None
        self.region = None
        self._dir = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    # start and stop ---------------------------------------------------------
    def start(self):
        why = wayland_unavailable()
        if why:
            raise HarnessError("cannot start sway: %s" % why)
        self._dir = tempfile.mkdtemp(prefix="kubiral-sway-")
        os.chmod(self._dir, 0o755)
        self.runtime = os.path.join(self._dir, "runtime")
        os.mkdir(self.runtime, 0o700)
        os.chown(self.runtime, self.uid, self.uid)
        config = os.path.join(self._dir, "config")
        with open(config, "w") as f:
            f.write("xwayland enable\noutput HEADLESS-1 resolution %dx%d scale %d\n"
                    % (self.output + (self.scale,)))
        log = open(os.path.join(self._dir, "sway.log"), "wb")
        try:
            self.proc = subprocess.Popen(self._as_sway_user(["sway", "-c", config]), env=self._sway_env(),
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                         preexec_fn=_child_setup)
        finally:
            log.close()
        deadline = time.monotonic() + self.start_timeout
        self.ipc = self._wait_for(self._ipc_socket, deadline, "its IPC socket")
        self.wayland = self._wait_for(self._wayland_socket, deadline, "its Wayland socket")
        self.name = ":%d" % self._wait_for(self._x_display, deadline, "XWayland's X socket")
        # XWayland starts with the first X client; the first one lets root in.
        self._wait_for(self._let_root_in, deadline, "XWayland to answer")
        return self

    def _as_sway_user(self, args):
        if self.uid == os.geteuid():
            return args
        return ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.uid, "--clear-groups"] + args

    def _sway_env(self):
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.runtime,
                "XDG_RUNTIME_DIR": self.runtime, "WLR_BACKENDS": "headless",
                "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}

    def _wait_for(self, found, deadline, what):
        """found() until it gives something other than None."""
        while True:
            value = found()
            if value is not None:
                return value
            if self.proc.poll() is not None:
                self._fail("sway ended at start (status %d) before %s" % (self.proc.returncode, what))
            if time.monotonic() > deadline:
                self._fail("no %s within %.0f s" % (what, self.start_timeout))
            time.sleep(0.05)

    def _ipc_socket(self):
        names = [n for n in os.listdir(self.runtime) if n.startswith("sway-ipc.")]
        return os.path.join(self.runtime, names[0]) if names else None

    def _wayland_socket(self):
        names = [n for n in os.listdir(self.runtime) if re.fullmatch(r"wayland-\d+", n)]
        return names[0] if names else None

    def _x_display(self):
        """The number of the X socket that sway holds open for XWayland:
        its file descriptors' socket inodes, named in /proc/net/unix."""
        inodes = set()
        fds = "/proc/%d/fd" % self.proc.pid
        for fd in os.listdir(fds):
            with contextlib.suppress(OSError):
                m = re.fullmatch(r"socket:\[(\d+)\]", os.readlink(os.path.join(fds, fd)))
                if m:
                    inodes.add(m.group(1))
        with open("/proc/net/unix") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 8 and parts[6] in inodes:
                    m = re.fullmatch(r"@?/tmp/\.X11-unix/X(\d+)", parts[7])
                    if m:
                        return int(m.group(1))
        return None

    def _let_root_in(self):
        if self.uid == os.geteuid():
            return True
        done = run_tool(self._as_sway_user(["xhost", "+si:localuser:root"]),
                        env=dict(self._sway_env(), DISPLAY=self.name), check=False)
        return True if done.returncode == 0 else None

    def _fail(self, why):
        log = ""
        with contextlib.suppress(OSError):
            with open(os.path.join(self._dir, "sway.log"), errors="replace") as f:
                log = f.read()[-2000:]
        self.stop()
        raise HarnessError("cannot start sway: %s\n%s" % (why, log))

    def stop(self):
        for proc in self.clients:
            _stop_process(proc)
        self.clients = []
        _stop_process(self.proc)
        self.proc = None
        if self._dir:
            shutil.rmtree(self._dir, ignore_errors=True)
            self._dir = None

    # what X clients and Wayland clients see -------------------------------------
    @property
    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        for var in ("WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SWAYSOCK"):
            env.pop(var, None)
        return env

    def _wayland_env(self):
        return dict(self._sway_env(), WAYLAND_DISPLAY=self.wayland, DISPLAY=self.name)

    def screenshot(self, method=None):
        """The output as composed, at its own pixels (scale x the layout's);
        only .region of it, (x, y, w, h) in the layout's pixels, once set."""
        where = ["-g", "%d,%d %dx%d" % self.region] if self.region else []
        done = run_tool(["grim", "-t", "ppm"] + where + ["-"], env=self._wayland_env())
        return Screenshot.from_ppm(done.stdout)

    def run_client(self, *args):
        """Another X program on the display, stopped with it."""
        return self._run([str(a) for a in args], self.env)

    def run_wayland_client(self, *args):
        """A Wayland program, as sway's user, stopped with the display."""
        return self._run(self._as_sway_user([str(a) for a in args]), self._wayland_env())

    def _run(self, args, env):
        log = open(os.path.join(self._dir, "clients.log"), "ab")
        try:
            proc = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                    preexec_fn=_child_setup)
        finally:
            log.close()
        self.clients.append(proc)
        return proc

    # sway's view of its windows -------------------------------------------------
    def swaymsg(self, *args):
        """A sway command or query; its answer as JSON."""
        done = run_tool(["swaymsg", "-s", self.ipc, "-r"] + [str(a) for a in args])
        return json.loads(done.stdout)

    def views(self):
        """Every window sway shows: dicts with its con "id", "pid", "rect"
        (in the layout's pixels), "focused", "fullscreen_mode", "shell"
        (xwayland or xdg_shell) and for X windows "window" (the X id)."""
        found = []

        def walk(node):
            if node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.swaymsg("-t", "get_tree"))
        return found

    def view_of(self, pid, timeout=10.0):
        """The window of a process, once sway shows it."""
        deadline = time.monotonic() + timeout
        while True:
            mine = [v for v in self.views() if v["pid"] == pid]
            if mine:
                return mine[0]
            if time.monotonic() > deadline:
                raise HarnessError("no window of process %d within %.0f s" % (pid, timeout))
            time.sleep(0.05)

    def content(self, view):
        """Where a window's own pixels are, (x, y, w, h) in the layout's
        pixels: its rectangle less sway's border."""
        r, inner = view["rect"], view["window_rect"]
        return (r["x"] + inner["x"], r["y"] + inner["y"], inner["width"], inner["height"])

    def focused(self):
        return next((v for v in self.views() if v["focused"]), None)

    def focus(self, view, timeout=5.0):
        """Give a window the focus, as a click does, and wait until it has it."""
        self.swaymsg("[con_id=%d] focus" % view["id"])
        deadline = time.monotonic() + timeout
        while (self.focused() or {}).get("id") != view["id"]:
            if time.monotonic() > deadline:
                raise HarnessError("window %d did not take the focus within %.0f s" % (view["id"], timeout))
            time.sleep(0.02)
