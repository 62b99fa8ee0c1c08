"""The game as a process in a window, driven like a player, and the test case
that stops its games and keeps their last screen when a test fails."""

import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from .common import DEFAULT_HOLD_MS, HarnessError, SCREEN_H, SCREEN_W, TOOL_TIMEOUT, _child_setup, _stop_process, artifact_dir, binary_path, data_path, require_tools, run_tool
from .xdisplay import Display
from .sound import SoundCapture, alsa_env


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
