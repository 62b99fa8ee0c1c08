"""A test gamepad: tests/support/test_pad mounts a FUSE file system whose js0
the game's joystick driver reads as the kernel's joystick device.

    reason = pad_unavailable()          # None, or why there is no pad here
    with TestPad(folder) as pad:        # plugged in, js0 at pad.device
        pad.tap(A)                      # from harness.pad import A, DPAD_X, ...
        pad.axis(DPAD_X, -32767)        # held left
        pad.unplug()

Each call returns once the program has queued the event, so that what the
game reads next includes it. Every wait is bounded; stop() (also on leaving
the with block) ends the program and makes sure that its mount is gone.

The program: KUBIRAL_TEST_PAD, else <repo>/build/tests/test_pad.
"""

import contextlib
import os
import queue
import re
import subprocess
import tempfile
import threading
import time

from .common import REPO, STOP_GRACE, HarnessError, _child_setup, _stop_process, run_tool

# The numbers the kernel's joystick driver gives an Xbox-style pad.
A, B, X, Y, LB, RB, BACK, START, GUIDE, LSTICK, RSTICK = range(11)
# Axes: negative is left or up.
LEFT_X, LEFT_Y, LT, RIGHT_X, RIGHT_Y, RT, DPAD_X, DPAD_Y = range(8)
BUTTONS, AXES = 11, 8
AXIS_MAX = 32767

START_TIMEOUT = 10.0  # s from starting the program to its mount
REPLY_TIMEOUT = 5.0   # s for the "ok" of one control line
DEVICE = "js0"


def pad_binary():
    return os.environ.get("KUBIRAL_TEST_PAD") or os.path.join(REPO, "build", "tests", "test_pad")


def _mounted(path):
    """Whether something is mounted at path (a dead FUSE mount included)."""
    # Not realpath(path) itself: a dead mount's root cannot be looked at.
    path = os.path.join(os.path.realpath(os.path.dirname(path)), os.path.basename(path))
    with open("/proc/self/mountinfo") as f:
        for line in f:
            # The fifth field, with space, tab, newline and backslash octal-escaped.
            point = re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), line.split()[4])
            if point == path:
                return True
    return False


def _unmount(path):
    """Lazily unmount path; a dead mount (its program gone) goes too."""
    for args in (["umount", "-l", path], ["fusermount3", "-u", "-z", path]):
        with contextlib.suppress(HarnessError):
            run_tool(args, check=False)
        if not _mounted(path):
            return
    raise HarnessError("the test pad's mount %s is still there" % path)


_unavailable = []


def pad_unavailable():
    """None when a test pad can be had here; else a short reason. Cached."""
    if not _unavailable:
        _unavailable.append(_find_why_unavailable())
    return _unavailable[0]


def _find_why_unavailable():
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    try:
        os.close(os.open("/dev/fuse", os.O_RDWR))
    except OSError as e:
        return "cannot open /dev/fuse: %s" % e.strerror
    binary = pad_binary()
    if not os.access(binary, os.X_OK):
        return "no test pad program at %s (fuse3 missing when it was built?)" % binary
    with tempfile.TemporaryDirectory(prefix="kubiral-pad-") as folder:
        try:
            with TestPad(folder, plugged=False):
                pass
        except HarnessError as e:
            return "the test pad cannot mount: %s" % e
    return None


def pad_folder(test, prefix):
    """A folder of its own for a unittest's pads, removed after it; the test
    is skipped with the reason where there can be no pad. Tests are skipped
    one by one, not by class: CTest takes "Ran 0 tests" for a failure."""
    reason = pad_unavailable()
    if reason:
        test.skipTest(reason)
    folder = tempfile.TemporaryDirectory(prefix=prefix)
    test.addCleanup(folder.cleanup)
    return folder.name


class TestPad:
    """The test pad's program, mounted in a new folder inside folder."""

    def __init__(self, folder, plugged=True):
        self.mountpoint = tempfile.mkdtemp(prefix="pad-", dir=folder)
        self.device = os.path.join(self.mountpoint, DEVICE)
        self.log_path = self.mountpoint + ".log"
        self._lines = queue.Queue()
        self._proc = None
        self.left_mount = False
        args = [pad_binary()] + (["--plugged"] if plugged else []) + [self.mountpoint]
        with open(self.log_path, "wb") as log:
            try:
                self._proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                              stderr=log, preexec_fn=_child_setup)
            except OSError as e:
                raise HarnessError("cannot start %s: %s" % (args[0], e))
        self.pid = self._proc.pid
        threading.Thread(target=self._read_lines, args=(self._proc.stdout,), daemon=True).start()
        try:
            self._expect("ready", START_TIMEOUT, "mounted")
        except BaseException:
            self.stop()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def _read_lines(self, out):
        for line in out:
            self._lines.put(line.decode(errors="replace").strip())
        out.close()
        self._lines.put(None)  # the program has ended

    def _log(self):
        with contextlib.suppress(OSError), open(self.log_path, errors="replace") as f:
            return f.read().strip()
        return ""

    def _expect(self, word, timeout, what):
        try:
            line = self._lines.get(timeout=timeout)
        except queue.Empty:
            raise HarnessError("the test pad not %s within %.0f s" % (what, timeout))
        if line != word:
            said = "ended" if line is None else "said %r" % line
            raise HarnessError("the test pad %s instead of %s %s" % (said, what, self._log()))

    def send(self, line):
        """One control line; returns once the program has acted on it."""
        if self._proc is None or self._proc.poll() is not None:
            raise HarnessError("the test pad has ended: %s" % self._log())
        try:
            self._proc.stdin.write((line + "\n").encode())
            self._proc.stdin.flush()
        except (BrokenPipeError, ValueError):
            raise HarnessError("the test pad has ended: %s" % self._log())
        self._expect("ok", REPLY_TIMEOUT, "done with %r" % line)

    def plug(self):
        self.send("plug")

    def unplug(self):
        self.send("unplug")

    def button(self, n, pressed):
        self.send("button %d %d" % (n, 1 if pressed else 0))

    def axis(self, n, value):
        self.send("axis %d %d" % (n, value))

    def tap(self, n, hold=0.05):
        self.button(n, True)
        time.sleep(hold)  # the tap's length, not a wait for anything
        self.button(n, False)

    def stop(self):
        """End the program (stdin closed, else TERM, else KILL) and make sure
        that its mount has gone. Returns its exit status; None if stopped
        before. .left_mount: whether the program had left its mount behind
        (then unmounted here)."""
        proc, self._proc = self._proc, None
        if proc is None:
            return None
        with contextlib.suppress(OSError, ValueError):
            proc.stdin.close()  # its own clean unmount
        try:
            proc.wait(timeout=STOP_GRACE)
        except subprocess.TimeoutExpired:
            _stop_process(proc)
        # Its mount outlives it only when it was killed.
        self.left_mount = _mounted(self.mountpoint)
        if self.left_mount:
            _unmount(self.mountpoint)
        with contextlib.suppress(OSError):
            os.rmdir(self.mountpoint)
        return proc.returncode
