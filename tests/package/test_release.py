#!/usr/bin/env python3
"""The release as anyone can rebuild it.

- Reproducible: the packages of the first build (build/package, made by
  CTest's deb_build) and of a second build of the same sources in another
  folder with the other umask (release.py, CTest's release_build) are the
  same bytes; on a difference the files that differ are listed (with
  diffoscope's report where it is installed). Every member of the packages
  is dated by the last commit, and no file in them holds a path of either
  build or the builder's name.
- The source release: the dist target's kubiral-<version>.tar.gz holds
  exactly the files the last commit tracks, is the same bytes when made
  again, and it is what the second build was built from.

Configuration from CTest: KUBIRAL_BUILD_DIR, KUBIRAL_CMAKE, KUBIRAL_VERSION,
KUBIRAL_DEB_DIR (the first build's packages).
"""

import getpass
import hashlib
import os
import shutil
import socket
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
from unittest import mock

from package import install_tree as it
from package import release

DIFFOSCOPE_TIMEOUT = 600
REPORT_LINES = 300   # of diffoscope's report in the log
AR_MAGIC = b"!<arch>\n"
AR_HEADER = 60


def first_packages():
    return release.packages(os.environ.get("KUBIRAL_DEB_DIR") or os.path.join(it.build_dir(), "package"))


def second_packages():
    return release.packages(os.path.join(release.release_dir(), "this"))


def unpack(deb, dest):
    """The files of a package and its control files under DEBIAN/."""
    subprocess.run(["dpkg-deb", "-R", deb, dest], check=True, timeout=120)
    return dest


def ar_members(deb):
    """(name, date, owner, group, mode) of each member of a .deb."""
    members = []
    with open(deb, "rb") as f:
        if f.read(len(AR_MAGIC)) != AR_MAGIC:
            raise AssertionError("%s is no ar archive" % deb)
        while True:
            header = f.read(AR_HEADER)
            if len(header) < AR_HEADER:
                return members
            fields = [header[a:b].decode().strip() for a, b in
                      ((0, 16), (16, 28), (28, 34), (34, 40), (40, 48), (48, 58))]
            members.append(tuple(fields[:5]))
            size = int(fields[5])
            f.seek(size + size % 2, os.SEEK_CUR)


def differing_files(a, b):
    """The paths whose type, mode or bytes differ between two unpacked packages."""
    left, right = it.listing(a), it.listing(b)
    return sorted(p for p in set(left) | set(right) if left.get(p) != right.get(p))


def last_commit_time():
    if "SOURCE_DATE_EPOCH" in os.environ:
        return int(os.environ["SOURCE_DATE_EPOCH"])
    if not release.is_git_checkout():
        return None
    return int(release.git("log", "-1", "--format=%ct"))


class Reproducible(unittest.TestCase):

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kubiral-repro-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.first, self.second = first_packages(), second_packages()
        self.assertTrue(self.first, "no packages of the first build")
        with open(os.path.join(release.release_dir(), "source.txt")) as f:
            sys.stderr.write("second build made from %s" % f.read())

    def explain(self, name):
        """Which files differ inside two packages of one name, on stderr."""
        a, b = self.first[name], self.second[name]
        report = ["%s differs:" % name]
        if ar_members(a) != ar_members(b):
            report.append("  the ar members: %s\n            and %s" % (ar_members(a), ar_members(b)))
        ua = unpack(a, os.path.join(self.tmp, "first-" + name))
        ub = unpack(b, os.path.join(self.tmp, "second-" + name))
        report += ["  " + path for path in differing_files(ua, ub)]
        if shutil.which("diffoscope"):
            done = subprocess.run(["diffoscope", "--text", "-", a, b], capture_output=True, text=True,
                                  timeout=DIFFOSCOPE_TIMEOUT)
            lines = done.stdout.splitlines()
            report += lines[:REPORT_LINES] + (["  ... %d more lines" % (len(lines) - REPORT_LINES)]
                                              if len(lines) > REPORT_LINES else [])
        else:
            report.append("  (diffoscope is not installed: no report of the bytes)")
        sys.stderr.write("\n".join(report) + "\n")

    def test_two_builds_give_the_same_packages(self):
        self.assertEqual(sorted(self.second), sorted(self.first), "the same package files")
        differ = []
        for name in sorted(self.first):
            with open(self.first[name], "rb") as a, open(self.second[name], "rb") as b:
                same = a.read() == b.read()
            sys.stderr.write("%s: %d bytes, %s\n" % (name, os.path.getsize(self.first[name]),
                                                     "the same" if same else "DIFFERENT"))
            if not same:
                self.explain(name)
                differ.append(name)
        self.assertEqual(differ, [], "packages that differ between the two builds (see the log)")

    def test_every_member_is_dated_by_the_last_commit(self):
        epoch = last_commit_time()
        if epoch is None:
            self.skipTest("no git history to date the packages from")
        for name, deb in self.first.items():
            with self.subTest(name):
                dates = {int(m[1]) for m in ar_members(deb)}
                for part in ("--ctrl-tarfile", "--fsys-tarfile"):
                    tar = subprocess.run(["dpkg-deb", part, deb], capture_output=True, check=True,
                                         timeout=120).stdout
                    path = os.path.join(self.tmp, "part.tar")
                    with open(path, "wb") as f:
                        f.write(tar)
                    with tarfile.open(path) as t:
                        dates |= {int(m.mtime) for m in t.getmembers()}
                self.assertEqual(dates, {epoch})

    def test_no_file_holds_a_build_path_or_the_builders_name(self):
        folders = {it.REPO, os.path.realpath(it.REPO), it.build_dir(), release.release_dir()}
        words = {f.encode() for f in folders}
        for name in (getpass.getuser(), socket.gethostname()):
            if len(name) >= 4 and name != "root":  # shorter ones turn up by chance; root owns every file
                words.add(name.encode())
        for name, deb in self.first.items():
            root = unpack(deb, os.path.join(self.tmp, "scan-" + name))
            found = []
            for folder, _, files in os.walk(root):
                for f in files:
                    path = os.path.join(folder, f)
                    if os.path.islink(path):
                        continue
                    if path.endswith(".debug"):  # its sections are compressed
                        plain = path + ".plain"
                        subprocess.run(["objcopy", "--decompress-debug-sections", path, plain],
                                       check=True, timeout=120)
                        path = plain
                    with open(path, "rb") as fh:
                        data = fh.read()
                    found += ["%s: %s" % (os.path.relpath(path, root), w.decode())
                              for w in words if w in data]
            with self.subTest(name):
                self.assertEqual(found, [])


class SourceRelease(unittest.TestCase):

    def setUp(self):
        if not release.is_git_checkout():
            self.skipTest("no git checkout: a source release is made from one")
        self.tarball = release.source_release()

    def make(self):
        cmake = os.environ.get("KUBIRAL_CMAKE") or "cmake"
        release.run([cmake, "--build", it.build_dir(), "--target", "dist"])
        with open(self.tarball, "rb") as f:
            return f.read()

    def test_two_makings_are_the_same_bytes(self):
        first = self.make()
        time.sleep(1.1)  # a date of the making would now differ
        self.assertTrue(first == self.make(), "the second making differs")
        sys.stderr.write("%s: %d bytes\n" % (os.path.basename(self.tarball), len(first)))

    def test_it_holds_exactly_the_tracked_files(self):
        self.make()
        prefix = "kubiral-%s/" % release.VERSION
        held = {}
        with tarfile.open(self.tarball) as tar:
            for member in tar.getmembers():
                self.assertTrue((member.name + "/").startswith(prefix), member.name)
                if member.isdir():
                    continue
                data = tar.extractfile(member).read() if member.isfile() else member.linkname.encode()
                mode = "120000" if member.issym() else "100755" if member.mode & 0o111 else "100644"
                blob = hashlib.sha1(b"blob %d\0" % len(data) + data).hexdigest()
                held[member.name[len(prefix):]] = (mode, blob)
        tracked = {}
        for line in release.git("ls-tree", "-r", "HEAD").splitlines():
            info, path = line.split("\t", 1)
            mode, _, blob = info.split()
            tracked[path] = (mode, blob)
        self.assertEqual(sorted(set(held) ^ set(tracked)), [], "files only in one of the two")
        self.assertEqual(sorted(p for p in held if held[p] != tracked[p]), [], "files that differ")

    def test_outside_git_the_same_files_count_as_sources(self):
        # What the second build copies from a source release, which has no
        # git: .gitignore must leave out what the builds make, and only that,
        # as git itself reads it.
        with mock.patch.object(release, "is_git_checkout", lambda: False):
            found = release.source_files()
        kept = release.git("ls-files", "-z", "--cached", "--others", "--exclude-standard").split("\0")
        kept = {f for f in kept if f and os.path.lexists(os.path.join(it.REPO, f))}
        self.assertEqual(sorted(found), sorted(kept))

    def test_the_second_build_was_made_from_it(self):
        with open(os.path.join(release.release_dir(), "source.txt")) as f:
            origin = f.read().strip()
        if not origin.startswith("the source release"):
            self.skipTest("the second build was made from %s" % origin)
        self.assertTrue(second_packages(), "the unpacked source release built the packages")


if __name__ == "__main__":
    unittest.main(verbosity=2)
