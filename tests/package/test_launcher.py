#!/usr/bin/env python3
"""The installed tree and its `kubiral` command, without a display.

The tree is installed into a staging root; for the command's checks the game
binary in it is replaced by a stand-in that reports the working folder, the
ALLEGRO variable and the arguments it was started with, so the command's own
work (options, the player's folder, the links, the messages) is seen on its
own. The real game behind the command answers the options without a display.
"""

import gzip
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

from package import install_tree as it

VERSION = os.environ.get("KUBIRAL_VERSION", "1.0.0")
RUN_TIMEOUT = 10

STAND_IN = """#!/bin/sh
echo "cwd=$(pwd -P)"
echo "allegro=${ALLEGRO-<unset>}"
for arg; do echo "arg=$arg"; done
"""
USAGE_STATUS = 2      # the game's answer to an option it does not know
NO_DISPLAY_STATUS = 255  # the game's answer to a missing display, once the options are read

# Everything the install puts into the tree; nothing else may be there.
EXPECTED_FILES = {
    it.LAUNCHER: 0o755,
    it.GAME: 0o755,
    it.PATCHES: 0o644,
    it.DATADIR + "/data.dat": 0o644,
    it.DATADIR + "/font.dat": 0o644,
    it.DESKTOP_ENTRY: 0o644,
    it.METAINFO: 0o644,
    it.MANUAL: 0o644,
    it.DOCDIR + "/copyright": 0o644,
    it.DOCDIR + "/changelog.gz": 0o644,
}
EXPECTED_FILES.update({it.icon_path(s): 0o644 for s in it.ICON_SIZES})


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def help_options(text):
    """The options that a --help text lists for playing, each as its
    arguments (a value where the help says N): ["--window"], ["--scale", "2"]."""
    found = []
    for line in text.splitlines():
        m = re.match(r"  (-[^\s,]+)(?:, (--\S+))?( N)?\s", line)
        if m:
            name = m.group(2) or m.group(1)
            found.append([name, "2"] if m.group(3) else [name])
    return found


def run_installed(root, *args, home):
    """The installed command as it is, with no display."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home}
    return subprocess.run([os.path.join(root, it.LAUNCHER)] + list(args), env=env,
                          capture_output=True, text=True, timeout=RUN_TIMEOUT)


class InstallTreeTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="kubiral-layout-")
        it.stage(cls.root)

    @classmethod
    def tearDownClass(cls):
        it.remove(cls.root)

    def test_the_tree_holds_exactly_the_game_files_with_their_modes(self):
        found = {}
        for folder, dirs, files in os.walk(self.root):
            for d in dirs:
                mode = os.stat(os.path.join(folder, d)).st_mode & 0o777
                self.assertEqual(mode, 0o755, "folder %s" % os.path.join(folder, d))
            for name in files:
                path = os.path.join(folder, name)
                found[os.path.relpath(path, self.root)] = os.stat(path).st_mode & 0o777
        self.assertEqual(found, EXPECTED_FILES)

    def test_icons_are_pngs_of_their_folder_size(self):
        for size in it.ICON_SIZES:
            with self.subTest(size=size):
                self.assertEqual(png_size(os.path.join(self.root, it.icon_path(size))), (size, size))

    def test_the_game_takes_every_option_the_help_lists_and_refuses_others(self):
        home = tempfile.mkdtemp(prefix="kubiral-options-")
        self.addCleanup(it.remove, home)
        listed = help_options(run_installed(self.root, "--help", home=home).stdout)
        playing = [o for o in listed if o[0] not in ("--help", "--version")]
        self.assertEqual(sorted(o[0] for o in playing),
                         ["--fullscreen", "--no-music", "--no-sounds", "--scale", "--window"])
        # Taken: the game goes on to open its display, and finds none.
        for args in playing + [sum(playing, []), ["--scale", "auto"], ["--scale", "4"]]:
            with self.subTest(args=args):
                done = run_installed(self.root, *args, home=home)
                self.assertEqual(done.returncode, NO_DISPLAY_STATUS, done.stderr)
                self.assertNotIn("usage", done.stderr.lower())
        # Refused: a line naming the fault and the usage, on stderr.
        cases = [(["--bogus"], "unknown option '--bogus'"), (["-w"], "unknown option '-w'"),
                 (["window"], "unknown option 'window'"), (["--window", "--extra"], "unknown option '--extra'"),
                 ([""], "unknown option ''"), (["--scale"], "--scale takes"), (["--scale", "5"], "--scale takes"),
                 (["--scale", "0"], "--scale takes")]
        for args, fault in cases:
            with self.subTest(args=args):
                done = run_installed(self.root, *args, home=home)
                self.assertEqual(done.returncode, USAGE_STATUS, done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertIn("kubiral: " + fault, done.stderr)
                self.assertIn("usage: kubiral", done.stderr.lower())

    def test_compressed_files_carry_no_name_or_time(self):
        # gzip -n: the same sources give the same bytes (and lintian asks for it).
        for path in (it.MANUAL, it.DOCDIR + "/changelog.gz"):
            with self.subTest(path):
                with open(os.path.join(self.root, path), "rb") as f:
                    head = f.read(10)
                flags, mtime = head[3], struct.unpack("<I", head[4:8])[0]
                self.assertEqual((flags & 0x08, mtime), (0, 0), "FNAME flag and MTIME")
                with gzip.open(os.path.join(self.root, path)) as f:
                    self.assertTrue(f.read())

    def test_changelog_top_entry_is_this_version(self):
        with gzip.open(os.path.join(self.root, it.DOCDIR, "changelog.gz"), "rt") as f:
            first = f.readline()
        self.assertTrue(first.startswith("kubiral (%s) " % VERSION), first)


class LauncherTest(unittest.TestCase):
    """The kubiral command in front of a stand-in game."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="kubiral-launcher-")
        it.stage(cls.root)
        game = os.path.join(cls.root, it.GAME)
        with open(game, "w") as f:
            f.write(STAND_IN)
        os.chmod(game, 0o755)
        cls.datadir = os.path.realpath(os.path.join(cls.root, it.DATADIR))

    @classmethod
    def tearDownClass(cls):
        it.remove(cls.root)

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kubiral-player-")
        self.addCleanup(it.remove, self.tmp)
        self.home = os.path.join(self.tmp, "home")
        os.mkdir(self.home)
        self.cwd = os.path.join(self.tmp, "started-from")  # where a relative path would land
        os.mkdir(self.cwd)

    def run_launcher(self, *args, env=None, launcher=None):
        base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home}
        base.update(env or {})
        base = {k: v for k, v in base.items() if v is not None}
        return subprocess.run([launcher or os.path.join(self.root, it.LAUNCHER)] + list(args), cwd=self.cwd,
                              env=base, capture_output=True, text=True, timeout=RUN_TIMEOUT)

    def report(self, done):
        """What the stand-in game reported (its arguments as a list under
        "args"), or None when it was not started."""
        self.assertEqual(done.returncode, 0, done.stderr)
        pairs = [line.split("=", 1) for line in done.stdout.splitlines() if "=" in line]
        if not pairs:
            return None
        lines = {k: v for k, v in pairs if k != "arg"}
        lines["args"] = [v for k, v in pairs if k == "arg"]
        return lines

    def assert_links_to(self, folder, datadir):
        for name in ("data.dat", "font.dat"):
            path = os.path.join(folder, name)
            self.assertTrue(os.path.islink(path), "%s is a link" % name)
            self.assertEqual(os.path.realpath(path), os.path.join(datadir, name))

    # ---- options

    def test_help_and_version_print_and_do_not_start_the_game(self):
        words = ["Usage: kubiral", "--window", "--fullscreen", "--scale", "--no-music", "--no-sounds",
                 "-h, --help", "--version",
                 # the keys, and the settings file with its keys
                 "cursor left and right", "Space", "P pauses", "M plays another tune", "ESC quits",
                 "1 to 5", "$XDG_CONFIG_HOME/kubiral/kubiral.cfg", "~/.config/kubiral/kubiral.cfg",
                 "mode", "scale", "music", "sounds", "pause_on_focus_loss",
                 # the actions [keys] moves, and its example for WASD
                 "[keys]", "left, right, down, rotate, pause, music and quit", "left = A right = D down = S rotate = W"]
        for args in (["--help"], ["-h"], ["--window", "-h"], ["--scale", "2", "--help"]):
            with self.subTest(args=args):
                done = self.run_launcher(*args)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                text = " ".join(done.stdout.split())  # lines joined where they wrap
                for word in words:
                    self.assertIn(word, text)
                self.assertNotIn("cwd=", done.stdout)
        done = self.run_launcher("--version")
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "kubiral %s\n" % VERSION, ""))

    def test_options_go_to_the_game_as_given_and_the_library_configuration_is_left_alone(self):
        cases = [
            ([], {}),
            (["--window"], {"ALLEGRO": "/players/own"}),
            (["--fullscreen", "--scale", "2", "--no-music", "--no-sounds"], {}),
            (["--window", "--fullscreen"], {}),
            (["--bogus", "two words", ""], {}),  # the game says what it does not know
        ]
        for args, env in cases:
            with self.subTest(args=args, env=env):
                got = self.report(self.run_launcher(*args, env=env))
                self.assertEqual(got["args"], args)
                self.assertEqual(got["allegro"], env.get("ALLEGRO", "<unset>"))

    # ---- the player's folder

    def test_the_game_runs_in_the_players_folder_with_links_to_the_datafiles(self):
        xdg = os.path.join(self.tmp, "xdg")
        cases = [
            ({}, os.path.join(self.home, ".local", "share", "kubiral")),
            ({"XDG_DATA_HOME": xdg}, os.path.join(xdg, "kubiral")),
            ({"XDG_DATA_HOME": "relative/data"}, os.path.join(self.home, ".local", "share", "kubiral")),
        ]
        for env, folder in cases:
            with self.subTest(env=env):
                got = self.report(self.run_launcher(env=env))
                self.assertEqual(got["cwd"], os.path.realpath(folder))
                self.assert_links_to(folder, self.datadir)

    def test_stale_links_are_renewed_and_the_scores_kept(self):
        folder = os.path.join(self.home, ".local", "share", "kubiral")
        os.makedirs(folder)
        os.symlink("/old/prefix/share/games/kubiral/data.dat", os.path.join(folder, "data.dat"))
        with open(os.path.join(folder, "font.dat"), "wb") as f:
            f.write(b"a copy from long ago")
        with open(os.path.join(folder, "user.dat"), "wb") as f:
            f.write(b"the player's table")
        self.report(self.run_launcher())
        self.assert_links_to(folder, self.datadir)
        with open(os.path.join(folder, "user.dat"), "rb") as f:
            self.assertEqual(f.read(), b"the player's table")

    def test_the_tree_is_found_from_any_place(self):
        # Through a link in another folder, and as a copy at another prefix.
        bindir = os.path.join(self.tmp, "bin")
        os.mkdir(bindir)
        os.symlink(os.path.join(self.root, it.LAUNCHER), os.path.join(bindir, "kubiral"))
        moved = os.path.join(self.tmp, "elsewhere", "opt")
        shutil.copytree(os.path.join(self.root, it.PREFIX), moved, symlinks=True)
        cases = [
            (os.path.join(bindir, "kubiral"), self.datadir),
            (os.path.join(moved, "games", "kubiral"),
             os.path.realpath(os.path.join(moved, "share", "games", "kubiral"))),
        ]
        for launcher, datadir in cases:
            with self.subTest(launcher=launcher):
                got = self.report(self.run_launcher("--window", launcher=launcher))
                self.assertEqual(got["args"], ["--window"])
                self.assert_links_to(got["cwd"], datadir)

    def test_an_unusable_folder_is_reported_with_status_1(self):
        blocker = os.path.join(self.tmp, "a-file")
        with open(blocker, "w") as f:
            f.write("not a folder")
        cases = [
            ("under a regular file", {"XDG_DATA_HOME": os.path.join(blocker, "data")},
             "cannot make the folder %s/data/kubiral" % blocker),
            ("no home at all", {"HOME": None}, "neither XDG_DATA_HOME nor HOME"),
            ("a relative home", {"HOME": "relhome"}, "neither XDG_DATA_HOME nor HOME"),
        ]
        if os.geteuid() != 0:  # root writes into a read-only folder all the same
            locked = os.path.join(self.tmp, "locked")
            os.makedirs(os.path.join(locked, "kubiral"))
            os.chmod(os.path.join(locked, "kubiral"), 0o555)
            cases.append(("a read-only folder", {"XDG_DATA_HOME": locked},
                          "cannot write in the folder %s/kubiral" % locked))
        for what, env, message in cases:
            with self.subTest(what):
                done = self.run_launcher(env=dict(env, DISPLAY=None))
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr)
                self.assertEqual(done.stdout, "", "the game is not started")
                self.assertFalse(os.path.exists(os.path.join(self.cwd, "relhome")), "a folder under the current one")

    def test_a_tree_without_its_game_is_reported_with_status_1(self):
        broken = os.path.join(self.tmp, "broken")
        shutil.copytree(os.path.join(self.root, it.PREFIX), broken, symlinks=True)
        os.remove(os.path.join(broken, "lib", "games", "kubiral", "kubiral"))
        done = self.run_launcher(launcher=os.path.join(broken, "games", "kubiral"))
        self.assertEqual(done.returncode, 1)
        self.assertIn("not installed completely", done.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
