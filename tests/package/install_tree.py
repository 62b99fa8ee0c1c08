"""The game installed as a player gets it: `cmake --install` into a staging
root (DESTDIR) with the prefix /usr, and a listing of that tree to prove
that nothing was written into it.

Configuration from the environment that CTest sets:

    KUBIRAL_BUILD_DIR   the build folder to install from (default <repo>/build)
    KUBIRAL_CMAKE       the cmake command (default: cmake on PATH)
"""

import hashlib
import os
import shutil
import stat
import subprocess
import tempfile

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PREFIX = "usr"
INSTALL_TIMEOUT = 120  # seconds; installing copies a few megabytes

# Where the installed files live, relative to the staging root.
LAUNCHER = "usr/games/kubiral"
GAME = "usr/lib/games/kubiral/kubiral"
PATCHES = "usr/lib/games/kubiral/patches.dat"
DATADIR = "usr/share/games/kubiral"
APP_ID = "io.github.kubiral.Kubiral"
DESKTOP_ENTRY = "usr/share/applications/%s.desktop" % APP_ID
METAINFO = "usr/share/metainfo/%s.metainfo.xml" % APP_ID
MANUAL = "usr/share/man/man6/kubiral.6.gz"
DOCDIR = "usr/share/doc/kubiral"
ICON_SIZES = (16, 32, 48, 64, 128, 256)


def icon_path(size):
    return "usr/share/icons/hicolor/%dx%d/apps/kubiral.png" % (size, size)


def build_dir():
    return os.environ.get("KUBIRAL_BUILD_DIR") or os.path.join(REPO, "build")


def stage(root):
    """Install the build into root as DESTDIR with the prefix /usr."""
    env = dict(os.environ, DESTDIR=root)
    cmake = os.environ.get("KUBIRAL_CMAKE") or "cmake"
    done = subprocess.run([cmake, "--install", build_dir(), "--prefix", "/" + PREFIX],
                          env=env, capture_output=True, text=True, timeout=INSTALL_TIMEOUT)
    if done.returncode != 0:
        raise RuntimeError("cmake --install failed (%d): %s" % (done.returncode, done.stderr))
    return root


def listing(root):
    """Every entry under root: path, type, mode and content digest (or link target)."""
    entries = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                what = "link " + os.readlink(path)
            elif stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    what = "file " + hashlib.sha256(f.read()).hexdigest()
            else:
                what = "dir"
            entries[os.path.relpath(path, root)] = (what, stat.S_IMODE(st.st_mode))
    return entries


def make_read_only(root):
    subprocess.run(["chmod", "-R", "a-w", root], check=True, timeout=30)


def remove(root):
    """Remove a tree that may have been made read-only."""
    subprocess.run(["chmod", "-R", "u+w", root], check=False, timeout=30)
    shutil.rmtree(root, ignore_errors=True)


class StagedTree:
    """A read-only staged install with its listing taken before any use."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="kubiral-install-")
        stage(self.root)
        make_read_only(self.root)
        self.before = listing(self.root)

    def path(self, relative):
        return os.path.join(self.root, relative)

    def changes(self):
        """Entries added, removed or changed since staging, as a sorted list."""
        after = listing(self.root)
        return sorted(p for p in set(self.before) | set(after) if self.before.get(p) != after.get(p))

    def remove(self):
        remove(self.root)
