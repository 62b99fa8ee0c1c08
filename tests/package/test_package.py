#!/usr/bin/env python3
"""The .deb that cpack built (CTest runs cpack first): its name and fields,
and the verdicts of the Debian tools on it and on the files it holds:
desktop-file-validate, appstreamcli, groff and lintian. Each tool's full
output is printed, so the log shows warnings and notes too. Every place
that shows the version shows the project's. The debug package beside it
holds the symbols of the stripped game under its build id.

Configuration from CTest: KUBIRAL_DEB_DIR (where cpack put the .deb),
KUBIRAL_VERSION (the project's version).
"""

import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from package import install_tree as it

VERSION = os.environ.get("KUBIRAL_VERSION", "1.0.0")
TOOL_TIMEOUT = 300  # lintian takes a while on a busy machine

# Packages that only the build or the tests need; the game must not pull them in.
NOT_AT_RUN_TIME = ("libgtest", "googletest", "libbenchmark", "xvfb", "xdotool", "imagemagick",
                   "openbox", "lintian", "cmake", "-dev", "freepats", "fonts-dejavu")
# lintian's tags that stay, at any level, and why; any other fails.
LINTIAN_ACCEPTED = {
    # An experimental tag: the game sits in /usr/lib/games/kubiral beside the
    # patch set the library looks for there, started by /usr/games/kubiral.
    "executable-in-usr-lib",
}
# Sections a shipped binary needs none of: the compiler's note and the
# symbols and debugging information that kubiral-dbgsym holds.
NOT_SHIPPED_SECTIONS = re.compile(r"^\.(comment|note|symtab|strtab|debug_.*)$")


def run(args, **kw):
    done = subprocess.run(args, capture_output=True, text=True, timeout=TOOL_TIMEOUT, **kw)
    sys.stderr.write("$ %s  (status %d)\n%s%s" % (" ".join(args), done.returncode, done.stdout, done.stderr))
    return done


def depends_names(field):
    return [alt.split()[0] for item in field.split(",") for alt in item.split("|") if alt.strip()]


def sections(binary):
    out = subprocess.run(["readelf", "-S", "-W", binary], capture_output=True, text=True, check=True,
                         timeout=30).stdout
    return re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", out, re.M)


def build_id(binary):
    out = subprocess.run(["readelf", "-n", binary], capture_output=True, text=True, check=True,
                         timeout=30).stdout
    return re.search(r"Build ID: ([0-9a-f]+)", out).group(1)


class DebPackage(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        folder = os.environ.get("KUBIRAL_DEB_DIR") or os.path.join(it.build_dir(), "package")
        cls.debs = glob.glob(os.path.join(folder, "kubiral_*.deb"))
        cls.dbgsyms = glob.glob(os.path.join(folder, "kubiral-dbgsym_*.deb"))
        cls.root = tempfile.mkdtemp(prefix="kubiral-deb-")
        for debs in (cls.debs, cls.dbgsyms):
            if len(debs) == 1:
                subprocess.run(["dpkg-deb", "-x", debs[0], cls.root], check=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.assertEqual(len(self.debs), 1, "one package: %s" % self.debs)
        self.deb = self.debs[0]

    def field(self, name, deb=None):
        return subprocess.run(["dpkg-deb", "-f", deb or self.deb, name], capture_output=True, text=True,
                              check=True, timeout=30).stdout.strip()

    def test_name_and_fields(self):
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                              check=True).stdout.strip()
        self.assertEqual(os.path.basename(self.deb), "kubiral_%s_%s.deb" % (VERSION, arch))
        self.assertEqual((self.field("Package"), self.field("Version"), self.field("Section")),
                         ("kubiral", VERSION, "games"))
        depends = self.field("Depends")
        sys.stderr.write("Depends: %s\nRecommends: %s\nsize: %d bytes\n"
                         % (depends, self.field("Recommends"), os.path.getsize(self.deb)))
        names = depends_names(depends)
        self.assertIn("liballegro4.4", names, "the game library, found by dpkg-shlibdeps")
        self.assertIn("libc6", names)
        for name in names:
            self.assertFalse(any(bad in name for bad in NOT_AT_RUN_TIME), "%s is not needed to play" % name)

    def test_the_desktop_tools_find_nothing_wrong(self):
        desktop = run(["desktop-file-validate", os.path.join(self.root, it.DESKTOP_ENTRY)])
        self.assertEqual((desktop.returncode, desktop.stdout + desktop.stderr), (0, ""))
        appstream = run(["appstreamcli", "validate", "--no-net", os.path.join(self.root, it.METAINFO)])
        self.assertEqual(appstream.returncode, 0, "appstreamcli: errors or warnings")
        with gzip.open(os.path.join(self.root, it.MANUAL), "rt") as f:
            manual = f.read()
        groff = run(["groff", "-man", "-ww", "-z"], input=manual)
        self.assertEqual((groff.returncode, groff.stderr), (0, ""), "groff warnings")

    def test_lintian_finds_nothing_but_the_accepted_tags(self):
        self.assertEqual(len(self.dbgsyms), 1, "one debug package: %s" % self.dbgsyms)
        done = run(["lintian", "--pedantic", "--display-experimental", "--display-info",
                    self.deb, self.dbgsyms[0]])
        tags = [line for line in done.stdout.splitlines() if re.match(r"[EWIPX]: ", line)]
        self.assertEqual([t for t in tags if t.split()[2] not in LINTIAN_ACCEPTED], [])
        self.assertIn(done.returncode, (0, 1), "lintian itself failed")

    def test_every_place_shows_the_projects_version(self):
        launcher = subprocess.run([os.path.join(self.root, it.LAUNCHER), "--version"], capture_output=True,
                                  text=True, timeout=30).stdout.strip()
        release = ElementTree.parse(os.path.join(self.root, it.METAINFO)).find("releases/release")
        with gzip.open(os.path.join(self.root, it.DOCDIR, "changelog.gz"), "rt") as f:
            changelog = f.readline()
        with gzip.open(os.path.join(self.root, it.MANUAL), "rt") as f:
            manual = next(line for line in f if line.startswith(".TH "))
        found = {
            "kubiral --version": launcher.split()[-1],
            "the package": self.field("Version"),
            "the debug package": self.field("Version", self.dbgsyms[0]),
            "the AppStream release": release.get("version"),
            "the changelog": re.match(r"kubiral \(([^)]+)\)", changelog).group(1),
            "the manual page": re.search(r'"Kubiral ([^"]+)"', manual).group(1),
        }
        self.assertEqual(found, {place: VERSION for place in found})

    def test_the_debug_package_holds_the_stripped_games_symbols(self):
        self.assertEqual(len(self.dbgsyms), 1, "one debug package: %s" % self.dbgsyms)
        dbgsym = self.dbgsyms[0]
        game = os.path.join(self.root, it.GAME)
        identity = build_id(game)
        self.assertEqual((self.field("Package", dbgsym), self.field("Depends", dbgsym),
                          self.field("Build-Ids", dbgsym)),
                         ("kubiral-dbgsym", "kubiral (= %s)" % VERSION, identity))
        debug = os.path.join(self.root, "usr/lib/debug/.build-id", identity[:2], identity[2:] + ".debug")
        self.assertTrue(os.path.isfile(debug), "the symbols under the game's build id")
        self.assertEqual(build_id(debug), identity)
        self.assertIn(".debug_info", sections(debug))
        self.assertEqual([s for s in sections(game) if NOT_SHIPPED_SECTIONS.match(s)], [],
                         "sections the shipped game needs none of")
        self.assertIn(".gnu_debuglink", sections(game))


if __name__ == "__main__":
    unittest.main(verbosity=2)
