#!/usr/bin/env python3
"""How long a new player waits: a fresh `git clone` of a branch into a
temporary folder, then its ./play.sh on an Xvfb display, timed from the
start of play.sh to the title's logo on the screen. Packages are not
installed by this script; install them first (scripts/deps.sh), so that the
time is the build's and the start's.

    scripts/measure_first_play.py [--repo .] [--branch HEAD] [--runs 1]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(REPO, "tests"))
from harness import Display, Game  # noqa: E402
from window.test_title import PROBES, lit_count  # noqa: E402

BUILD_TIMEOUT = 1800  # seconds: a whole build on a busy machine


def logo_shown(shot):
    return lit_count(shot, PROBES["logo"], step=4) > 20


def one_run(repo, branch):
    tmp = tempfile.mkdtemp(prefix="kubiral-first-play-")
    try:
        clone = os.path.join(tmp, "kubiral")
        subprocess.run(["git", "clone", "-q", "--branch", branch, repo, clone], check=True)
        with Display() as display:
            game = Game(display=display, binary=os.path.join(clone, "play.sh"), workdir=clone,
                        name="first-play")
            try:
                game.start()
                game.wait_for(logo_shown, BUILD_TIMEOUT, "the title", interval=0.5)
                return game.elapsed()
            finally:
                game.stop()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repo", default=REPO)
    parser.add_argument("--branch", default=None, help="branch to clone (default: the current one)")
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    branch = args.branch or subprocess.run(["git", "-C", args.repo, "rev-parse", "--abbrev-ref", "HEAD"],
                                           capture_output=True, text=True, check=True).stdout.strip()
    for run in range(args.runs):
        started = time.monotonic()
        seconds = one_run(args.repo, branch)
        print("%s run %d: title after %.1f s (whole run %.1f s)"
              % (branch, run + 1, seconds, time.monotonic() - started), flush=True)


if __name__ == "__main__":
    main()
