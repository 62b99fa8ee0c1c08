"""What the parts of the harness share: the repository's places, the tools it
starts, and how it stops what it started."""

import contextlib
import ctypes
import os
import shutil
import signal
import subprocess
import tempfile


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
