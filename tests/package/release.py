#!/usr/bin/env python3
"""A second build of the release beside the first, for the checks that
compare them and for the upgrade test:

    release.py     (CTest's release_build, before the tests that need it)

makes <build>/release/:

    kubiral-<version>/  the sources: the source release (the dist target's
                        tarball) unpacked, or, when the work tree has changes
                        that are not committed or is no git checkout, a copy
                        of its own source files, which the first build used
    build/              the release game and its assets only, built with the
                        other umask (002, or 022 when this one is 002)
    this/               the packages of that build: the same version as the
                        first build's, for the comparison
    next/               the same tree built again as the next version, for
                        the upgrade
    source.txt          where the sources came from

Configuration from CTest: KUBIRAL_BUILD_DIR, KUBIRAL_CMAKE, KUBIRAL_CPACK,
KUBIRAL_VERSION, KUBIRAL_BUILD_TYPE (the first build's).
"""

import fnmatch
import glob
import os
import re
import shutil
import subprocess
import tarfile

from package import install_tree as it

VERSION = os.environ.get("KUBIRAL_VERSION", "1.0.0")
BUILD_TIMEOUT = 900  # the game and its assets, on two busy cores
STEP_TIMEOUT = 120   # configuring, packing, the tarball


def release_dir():
    return os.path.join(it.build_dir(), "release")


def source_release():
    """The dist target's tarball in the first build folder."""
    return os.path.join(it.build_dir(), "kubiral-%s.tar.gz" % VERSION)


def next_version(version):
    parts = version.split(".")
    parts[-1] = str(int(parts[-1]) + 1)
    return ".".join(parts)


def packages(folder):
    """The .deb files in folder, by name."""
    return {os.path.basename(p): p for p in sorted(glob.glob(os.path.join(folder, "*.deb")))}


def run(args, timeout=STEP_TIMEOUT, **kw):
    done = subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kw)
    if done.returncode != 0:
        raise RuntimeError("%s failed (%d):\n%s%s" % (" ".join(args), done.returncode,
                                                      done.stdout[-3000:], done.stderr[-3000:]))
    return done.stdout


# ------------------------------------------------------------ the work tree

def is_git_checkout():
    return os.path.exists(os.path.join(it.REPO, ".git")) and shutil.which("git") is not None


def git(*args):
    return run(["git", "-C", it.REPO] + list(args))


def uncommitted():
    """Tracked files whose content differs from the last commit."""
    return [line[3:] for line in git("status", "--porcelain", "--untracked-files=no").splitlines()]


def tracked_files():
    return [name for name in git("ls-files", "-z").split("\0") if name]


def ignored(relative, patterns):
    """Whether .gitignore's patterns (the forms it uses: /anchored, dir/,
    wildcards) leave out this path, relative to the top of the tree."""
    parts = relative.split("/")
    for pattern in patterns:
        folder_only = pattern.endswith("/")
        pattern = pattern.rstrip("/")
        if "/" in pattern:  # anchored at the top
            candidates = ["/".join(parts[:n]) for n in range(1, len(parts) + 1)]
            pattern = pattern.lstrip("/")
        else:
            candidates = parts
        for n, candidate in enumerate(candidates):
            is_last = n == len(candidates) - 1
            if fnmatch.fnmatchcase(candidate, pattern) and not (folder_only and is_last):
                return True
    return False


def source_files():
    """The work tree's source files: git's tracked files, or, outside a git
    checkout, every file that .gitignore does not leave out."""
    if is_git_checkout():
        return [f for f in tracked_files() if os.path.lexists(os.path.join(it.REPO, f))]
    with open(os.path.join(it.REPO, ".gitignore")) as f:
        patterns = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    found = []
    for folder, dirs, files in os.walk(it.REPO):
        rel = os.path.relpath(folder, it.REPO)
        rel = "" if rel == "." else rel + "/"
        dirs[:] = [d for d in dirs if d != ".git" and not ignored(rel + d + "/x", patterns)]
        found += [rel + name for name in files if name != ".git" and not ignored(rel + name, patterns)]
    return found


def copy_work_tree(dest):
    for name in source_files():
        target = os.path.join(dest, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(it.REPO, name), target, follow_symlinks=False)


# ------------------------------------------------------------ the second build

def other_umask():
    mine = os.umask(0o022)
    os.umask(mine)
    return 0o022 if mine == 0o002 else 0o002


def build(source, folder, umask, env=None):
    """Configure, build and pack the release game alone; the packages land
    in folder/package."""
    cmake = os.environ.get("KUBIRAL_CMAKE") or "cmake"
    cpack = os.environ.get("KUBIRAL_CPACK") or "cpack"
    build_type = os.environ.get("KUBIRAL_BUILD_TYPE") or "RelWithDebInfo"
    env = dict(os.environ, **(env or {}))
    previous = os.umask(umask)
    try:
        run([cmake, "-S", source, "-B", folder, "-DCMAKE_BUILD_TYPE=" + build_type,
             "-DKUBIRAL_TESTS=OFF", "-DKUBIRAL_BENCH=OFF"], env=env)
        run([cmake, "--build", folder, "-j%d" % (os.cpu_count() or 2)], timeout=BUILD_TIMEOUT, env=env)
        shutil.rmtree(os.path.join(folder, "package"), ignore_errors=True)
        run([cpack, "--config", "CPackConfig.cmake"], cwd=folder, env=env)
    finally:
        os.umask(previous)
    return packages(os.path.join(folder, "package"))


def set_version(source, version):
    """Change the project's version in its one place."""
    path = os.path.join(source, "CMakeLists.txt")
    with open(path) as f:
        text = f.read()
    changed, count = re.subn(r"(project\(kubiral VERSION )[0-9.]+", r"\g<1>" + version, text)
    if count != 1:
        raise RuntimeError("no 'project(kubiral VERSION ...)' in %s" % path)
    with open(path, "w") as f:
        f.write(changed)


def move_packages(found, dest):
    os.makedirs(dest)
    for name, path in found.items():
        shutil.move(path, os.path.join(dest, name))


def main():
    top = release_dir()
    it.remove(top)
    os.makedirs(top)
    source = os.path.join(top, "kubiral-%s" % VERSION)
    env = {}
    if is_git_checkout() and not uncommitted():
        cmake = os.environ.get("KUBIRAL_CMAKE") or "cmake"
        run([cmake, "--build", it.build_dir(), "--target", "dist"])
        with tarfile.open(source_release()) as tar:
            tar.extractall(top)
        origin = "the source release %s" % os.path.basename(source_release())
    else:
        copy_work_tree(source)
        origin = "a copy of the work tree's sources (%s)" % (
            "changes not committed" if is_git_checkout() else "no git checkout")
        if is_git_checkout() and "SOURCE_DATE_EPOCH" not in os.environ:
            # As the first build's packages are: by the last commit.
            env["SOURCE_DATE_EPOCH"] = git("log", "-1", "--format=%ct").strip()
    with open(os.path.join(top, "source.txt"), "w") as f:
        f.write(origin + "\n")
    umask = other_umask()
    print("building %s with umask %03o in %s" % (origin, umask, top))

    folder = os.path.join(top, "build")
    found = build(source, folder, umask, env)
    move_packages(found, os.path.join(top, "this"))
    set_version(source, next_version(VERSION))
    found = build(source, folder, umask, env)
    move_packages(found, os.path.join(top, "next"))
    print("made %s" % ", ".join(sorted(packages(os.path.join(top, "this")))
                                 + sorted(packages(os.path.join(top, "next")))))


if __name__ == "__main__":
    main()
