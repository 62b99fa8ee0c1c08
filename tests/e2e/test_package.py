#!/usr/bin/env python3
"""The .deb that cpack built (CTest runs cpack first): its name and fields,
and the verdicts of the Debian tools on it and on the files it holds:
desktop-file-validate, appstreamcli, groff and lintian. Each tool's full
output is printed, so the log shows warnings and notes too.

Configuration from CTest: KUBIRAL_DEB_DIR (where cpack put the .deb),
KUBIRAL_VERSION (the project's version).
"""

import glob
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import install_tree as it  # noqa: E402

VERSION = os.environ.get("KUBIRAL_VERSION", "1.0.0")
TOOL_TIMEOUT = 300  # lintian takes a while on a busy machine

# Packages that only the build or the tests need; the game must not pull them in.
NOT_AT_RUN_TIME = ("libgtest", "googletest", "libbenchmark", "xvfb", "xdotool", "imagemagick",
                   "openbox", "lintian", "cmake", "-dev", "freepats", "fonts-dejavu")


def run(args, **kw):
    done = subprocess.run(args, capture_output=True, text=True, timeout=TOOL_TIMEOUT, **kw)
    sys.stderr.write("$ %s  (status %d)\n%s%s" % (" ".join(args), done.returncode, done.stdout, done.stderr))
    return done


def depends_names(field):
    return [alt.split()[0] for item in field.split(",") for alt in item.split("|") if alt.strip()]


class DebPackage(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        folder = os.environ.get("KUBIRAL_DEB_DIR") or os.path.join(it.build_dir(), "package")
        cls.debs = glob.glob(os.path.join(folder, "*.deb"))
        cls.root = tempfile.mkdtemp(prefix="kubiral-deb-")
        if len(cls.debs) == 1:
            subprocess.run(["dpkg-deb", "-x", cls.debs[0], cls.root], check=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.assertEqual(len(self.debs), 1, "one package: %s" % self.debs)
        self.deb = self.debs[0]

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], capture_output=True, text=True,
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

    def test_lintian_finds_no_errors_or_warnings(self):
        done = run(["lintian", "--pedantic", "--display-experimental", "--display-info", self.deb])
        tags = [line for line in done.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(tags, [])
        self.assertIn(done.returncode, (0, 1), "lintian itself failed")


if __name__ == "__main__":
    unittest.main(verbosity=2)
