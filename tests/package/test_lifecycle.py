#!/usr/bin/env python3
"""The packages as dpkg handles them, and a crash read with the debug package.

- Install, play, upgrade, purge: in a throwaway root of its own (dpkg
  --root, its database seeded with this machine's entries for the packages
  the game depends on, whose libraries it runs with), the package of this
  build is installed; a new unprivileged user (a uid and gid no account
  has, with a fresh home) starts the command of the installed menu entry
  and sees the title; a score of theirs is entered; the same tree built as
  the next version (release.py) is installed over it, and the player's
  table heads the board of the upgraded game; the package is purged. Then
  the root holds what it held before the install, and the player's own
  folder: nothing else. dpkg's own records are left out of that comparison.
- A crash: the game from the package, stripped, is killed by SIGSEGV at
  its title; gdb reads the core file's backtrace with the game's function
  names and source lines from the kubiral-dbgsym package, found by build id,
  and without that package has none of them.

Runs as root (dpkg into the root, the player's uid). Configuration from
CTest: KUBIRAL_DEB_DIR (this build's packages), KUBIRAL_BUILD_DIR,
KUBIRAL_VERSION, KUBIRAL_SCORE_TABLE.
"""

import configparser
import glob
import grp
import os
import pwd
import re
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
from unittest import mock

from package import install_tree as it
from package import release
from harness import GameTestCase, main, require_tools
from package.test_installed import (TITLE_TIMEOUT, logo_shown, score_table,
                                    wait_for_whole_board)
from package.test_package import depends_names

DPKG_TIMEOUT = 120
GDB_TIMEOUT = 120
EXIT_TIMEOUT = 15   # the library shuts down before the signal ends the game
FIRST_FREE_ID = 60000
PLAYER_NAME, PLAYER_POINTS = "NEWBIE", 999999
# dpkg's own records of what it did: they change by design.
DPKG_RECORDS = ("var/lib/dpkg/", "var/log/dpkg.log")


def first_package():
    folder = os.environ.get("KUBIRAL_DEB_DIR") or os.path.join(it.build_dir(), "package")
    return release.packages(folder)["kubiral_%s_%s.deb" % (release.VERSION, architecture())]


def architecture():
    return subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True, timeout=30).stdout.strip()


def new_user():
    """A uid and gid that no account on this machine has."""
    uid = FIRST_FREE_ID
    while True:
        try:
            pwd.getpwuid(uid)
        except KeyError:
            try:
                grp.getgrgid(uid)
            except KeyError:
                return uid, uid
        uid += 1


def host_status(names):
    """This machine's dpkg status entries of the installed packages named."""
    with open("/var/lib/dpkg/status") as f:
        entries = f.read().split("\n\n")
    found = {}
    for entry in entries:
        fields = dict(line.split(": ", 1) for line in entry.splitlines() if ": " in line and line[0] != " ")
        if fields.get("Package") in names and fields.get("Status") == "install ok installed":
            found[fields["Package"]] = entry.strip() + "\n"
    return found


def package_depends(deb):
    field = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True, text=True,
                           check=True, timeout=30).stdout
    return {name.split(":")[0] for name in depends_names(field)}


class ThrowawayRoot:
    """A folder with a dpkg database of its own, in which packages are
    installed with dpkg --root, logged there as well."""

    def __init__(self, depends):
        self.root = tempfile.mkdtemp(prefix="kubiral-root-")
        os.chmod(self.root, 0o755)  # the player reaches the game through it
        admin = self.path("var/lib/dpkg")
        for folder in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, folder))
        os.makedirs(self.path("var/log"))
        # What the game depends on is this machine's, so dpkg checks the
        # Depends against the versions the game will run with.
        seeded = host_status(depends)
        missing = sorted(set(depends) - set(seeded))
        if missing:
            raise AssertionError("not installed on this machine: %s" % ", ".join(missing))
        with open(os.path.join(admin, "status"), "w") as f:
            f.write("\n".join(seeded[name] for name in sorted(seeded)))
        for name in seeded:
            arch = [line.split(": ", 1)[1] for line in seeded[name].splitlines()
                    if line.startswith("Architecture: ")][0]
            multi = "Multi-Arch: same" in seeded[name]
            open(os.path.join(admin, "info", "%s%s.list" % (name, ":" + arch if multi else "")), "w").close()

    def path(self, relative):
        return os.path.join(self.root, relative)

    def dpkg(self, *args):
        done = subprocess.run(["dpkg", "--root=" + self.root, "--log=" + self.path("var/log/dpkg.log")]
                              + list(args), capture_output=True, text=True, timeout=DPKG_TIMEOUT)
        sys.stderr.write("$ dpkg %s  (status %d)\n%s%s" % (" ".join(args), done.returncode,
                                                           done.stdout, done.stderr))
        if done.returncode != 0:
            raise AssertionError("dpkg %s failed" % " ".join(args))
        return done.stdout

    def state(self, package):
        done = subprocess.run(["dpkg-query", "--root=" + self.root, "-W", "-f=${Version} ${db:Status-Abbrev}",
                               package], capture_output=True, text=True, timeout=30)
        return done.stdout.strip() if done.returncode == 0 else "unknown"

    def listing(self):
        return {p: e for p, e in it.listing(self.root).items()
                if not any(p == r.rstrip("/") or p.startswith(r) for r in DPKG_RECORDS)}

    def remove(self):
        it.remove(self.root)


class Lifecycle(GameTestCase):

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("dpkg --root and a player's uid need root")
        require_tools("dpkg", "dpkg-query")
        self.first = first_package()
        nexts = glob.glob(os.path.join(release.release_dir(), "next", "kubiral_*.deb"))
        self.assertEqual(len(nexts), 1, "one package of the next version: %s" % nexts)
        self.next = nexts[0]
        self.next_version = release.next_version(release.VERSION)
        self.root = ThrowawayRoot(package_depends(self.first) | package_depends(self.next))
        self.addCleanup(self.root.remove)
        self.user = new_user()
        self.home = self.root.path("home/player")
        os.makedirs(self.home, mode=0o755)
        os.chown(self.home, *self.user)
        self.folder = os.path.join(self.home, ".local", "share", "kubiral")
        # The score helper where the player can run it, whatever the build folder's modes.
        self.tools = tempfile.mkdtemp(prefix="kubiral-tools-")
        self.addCleanup(shutil.rmtree, self.tools, True)
        os.chmod(self.tools, 0o755)
        tool = os.environ.get("KUBIRAL_SCORE_TABLE") or os.path.join(it.build_dir(), "tests", "score_table")
        patch = mock.patch.dict(os.environ, {"KUBIRAL_SCORE_TABLE": shutil.copy(tool, self.tools)})
        patch.start()
        self.addCleanup(patch.stop)

    def menu_command(self):
        """The installed menu entry's command, found on a PATH that has the
        installed games folder, as the desktop starts it."""
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(self.root.path(it.DESKTOP_ENTRY))
        args = shlex.split(entry["Desktop Entry"]["Exec"])
        path = self.root.path("usr/games") + ":/usr/bin:/bin"
        program = shutil.which(args[0], path=path)
        self.assertIsNotNone(program, "%s is not on the PATH %s" % (args[0], path))
        return program, args[1:], path

    def play(self, name):
        program, args, path = self.menu_command()
        return self.start_game(binary=program, args=args, workdir=self.home, user=self.user, name=name,
                               env={"HOME": self.home, "XDG_DATA_HOME": "", "PATH": path})

    def test_install_play_upgrade_and_purge(self):
        before = self.root.listing()

        self.root.dpkg("--install", self.first)
        self.assertEqual(self.root.state("kubiral"), "%s ii" % release.VERSION)
        game = self.play("first-start")
        game.wait_for(logo_shown, TITLE_TIMEOUT, "the title of the installed game")
        game.stop()
        scores = os.path.join(self.folder, "user.dat")
        self.assertEqual(os.stat(scores).st_uid, self.user[0], "the player's own user.dat")
        self.assertEqual(score_table(self.folder, PLAYER_NAME, PLAYER_POINTS, user=self.user)[0],
                         PLAYER_NAME)
        with open(scores, "rb") as f:
            table = f.read()

        self.root.dpkg("--install", self.next)
        self.assertEqual(self.root.state("kubiral"), "%s ii" % self.next_version)
        program, _, path = self.menu_command()
        done = subprocess.run([program, "--version"], capture_output=True, text=True, timeout=30,
                              env={"PATH": path}, user=self.user[0], group=self.user[1], extra_groups=[])
        self.assertEqual(done.stdout, "kubiral %s\n" % self.next_version)
        with open(scores, "rb") as f:
            self.assertTrue(f.read() == table, "the upgrade left the player's scores alone")
        game = self.play("upgraded")
        rows = wait_for_whole_board(game)
        game.stop()
        # The default table has one name on every row: the player's heads it.
        self.assertEqual(len({n for n, _ in rows}), 2, "the player's name and the default one")
        self.assertNotEqual(rows[0][0], rows[1][0], "the player's entry heads the board")
        self.assertEqual(score_table(self.folder, user=self.user)[0], PLAYER_NAME)

        self.root.dpkg("--purge", "kubiral")
        self.assertIn(self.root.state("kubiral"), ("unknown", "pn", "un"), "purged")
        after = self.root.listing()
        players = os.path.relpath(self.folder, self.root.root)
        kept = {p for p in after if p == players or p.startswith(players + "/")}
        kept |= {os.path.dirname(players), os.path.dirname(os.path.dirname(players))}  # .local/share
        changed = sorted(p for p in (set(before) | set(after)) - kept if before.get(p) != after.get(p))
        self.assertEqual(changed, [], "left behind or changed by install, play, upgrade and purge")
        self.assertIn(players + "/user.dat", after, "the player's scores stay")


class CrashReport(GameTestCase):

    def setUp(self):
        require_tools("gdb", "dpkg-deb")
        folder = os.path.dirname(first_package())
        self.tmp = tempfile.mkdtemp(prefix="kubiral-crash-")
        self.addCleanup(it.remove, self.tmp)
        self.root = os.path.join(self.tmp, "root")
        for name in ("kubiral", "kubiral-dbgsym"):
            deb = "%s/%s_%s_%s.deb" % (folder, name, release.VERSION, architecture())
            subprocess.run(["dpkg-deb", "-x", deb, self.root], check=True, timeout=60)
        self.home = os.path.join(self.tmp, "home")
        os.mkdir(self.home)
        self.folder = os.path.join(self.home, ".local", "share", "kubiral")
        limit = resource.getrlimit(resource.RLIMIT_CORE)
        resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_CORE, limit)

    def core_of_a_crash(self):
        game = self.start_game(binary=os.path.join(self.root, it.LAUNCHER), workdir=self.home,
                               env={"HOME": self.home, "XDG_DATA_HOME": ""})
        game.wait_for(logo_shown, TITLE_TIMEOUT, "the title")
        with open("/proc/sys/kernel/core_pattern") as f:
            pattern = f.read().strip()
        if pattern.startswith("|") or "/" in pattern:
            # The kernel hands core files to a collector: take one from the game as it runs.
            core = os.path.join(self.tmp, "core")
            subprocess.run(["gdb", "-batch", "-nx", "-p", str(game.proc.pid), "-ex",
                            "generate-core-file " + core], capture_output=True, timeout=GDB_TIMEOUT)
            return core
        os.kill(game.proc.pid, signal.SIGSEGV)
        self.assertEqual(game.wait_exit(EXIT_TIMEOUT), -signal.SIGSEGV)
        cores = glob.glob(os.path.join(self.folder, "core*"))
        self.assertEqual(len(cores), 1, "one core file in the player's folder: %s" % cores)
        return cores[0]

    def backtrace(self, core, debug_folder):
        done = subprocess.run(["gdb", "-batch", "-nx", "-iex", "set debug-file-directory " + debug_folder,
                               "-ex", "thread apply all bt", os.path.join(self.root, it.GAME), core],
                              capture_output=True, text=True, timeout=GDB_TIMEOUT)
        return [line for line in done.stdout.splitlines() if line.startswith("#")]

    def test_a_core_file_reads_back_with_the_games_names_from_the_debug_package(self):
        core = self.core_of_a_crash()
        with_symbols = self.backtrace(core, os.path.join(self.root, "usr/lib/debug"))
        sys.stderr.write("backtrace with kubiral-dbgsym:\n%s\n" % "\n".join(with_symbols))
        named = re.compile(r" game_main \(.*\) at \./src/\S+\.cpp:\d+$")
        self.assertTrue(any(named.search(line) for line in with_symbols),
                        "the game's main loop, named, with its source file (relative) and line")
        without = self.backtrace(core, os.path.join(self.tmp, "no-debug"))
        self.assertFalse(any("game_main" in line for line in without),
                         "the shipped game itself holds no names:\n%s" % "\n".join(without))


if __name__ == "__main__":
    main()
