#!/usr/bin/env python3
"""Soak: the game played with random held keys for a given time, in a real
window under Xvfb (tests/harness/), restarted each time it ends.

It fails on any sanitizer report, any exit status but 0, and any hang: a
game that does not show its window, or does not end within a bounded time
when told to (ESC held while Enter and "1" are pressed ends it from the
title, the menu, play or the name entry). The game's resident memory is
sampled every second; a summary and, with --rss-log, every sample are
written out.

    scripts/soak.py --minutes 2                       # the sanitizer build
    scripts/soak.py --minutes 30 --binary build/kubiral --session 1800 \\
        --rss-log rss.csv                             # memory of one long run

Defaults: the sanitizer build's game (build-sanitize/kubiral), the run-time
folder beside it (build-sanitize/data), sessions of 20 to 60 s ended by
ESC, and now and then an ESC among the random keys. Exit status 0 when nothing went wrong.
"""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(REPO, "tests"))
from harness import Display, Game, HarnessError  # noqa: E402

WINDOW_TIMEOUT = 60.0  # start-up under the sanitizers is slow on a busy machine
END_TIMEOUT = 30.0     # from "end now" to the process gone
END_ATTEMPT = 0.5      # seconds between the Enter and "1" presses while ESC is held
SAMPLE_PERIOD = 1.0    # seconds between RSS samples
PAGE_KB = os.sysconf("SC_PAGE_SIZE") // 1024

# Keys and how often each is held: play keys most, then the keys that lead
# through the title and the menu, the name entry's letters now and then.
KEYS = ([("Left", 8), ("Right", 8), ("Down", 6), ("space", 6), ("Return", 3)]
        + [(d, 1) for d in "12345"]
        + [("p", 1), ("m", 1), ("BackSpace", 1)]
        + [(c, 0.3) for c in "abcxyz"])
ESCAPE_WEIGHT = 0.01  # of all holds: most sessions run their length

SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                   "SUMMARY: AddressSanitizer", "SUMMARY: UndefinedBehaviorSanitizer",
                   "WARNING: AddressSanitizer")


class SoakFailure(Exception):
    pass


def sanitizer_env():
    return {
        # The full unwinder: see tests/support/lsan.supp on the ALSA module.
        "ASAN_OPTIONS": "detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0",
        "LSAN_OPTIONS": "suppressions=%s:print_suppressions=0" % os.path.join(REPO, "tests", "support", "lsan.supp"),
        "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1",
    }


def thread_stacks(pid):
    """Every thread's stack of a stuck game, through gdb where it is installed."""
    if not shutil.which("gdb"):
        return "(no gdb to show where it is stuck)"
    try:
        done = subprocess.run(["gdb", "-batch", "-p", str(pid), "-ex", "thread apply all bt 30"],
                              capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return "(gdb did not answer within 60 s)"
    lines = done.stdout.decode(errors="replace").splitlines()
    return "\n".join(l for l in lines if l.startswith(("#", "Thread")))


def rss_kb(pid):
    try:
        with open("/proc/%d/statm" % pid) as f:
            return int(f.read().split()[1]) * PAGE_KB
    except (OSError, IndexError, ValueError):
        return None


class Soak:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.start = time.monotonic()
        self.deadline = self.start + args.minutes * 60
        self.samples = []  # (seconds since the soak began, session, RSS in kB)
        self.sessions = 0
        self.own_exits = 0  # ended by an ESC among the random keys
        self.keys_held = 0
        self.last_sample = 0.0
        choices = KEYS + ([("Escape", ESCAPE_WEIGHT * sum(w for _, w in KEYS))]
                          if not args.no_random_escape else [])
        self.keys = [k for k, _ in choices]
        self.weights = [w for _, w in choices]

    def log(self, text):
        print("[%7.1f s] %s" % (time.monotonic() - self.start, text), flush=True)

    def sample(self, game, force=False):
        now = time.monotonic()
        if not force and now - self.last_sample < SAMPLE_PERIOD:
            return
        self.last_sample = now
        kb = rss_kb(game.proc.pid) if game.alive() else None
        if kb is not None:
            self.samples.append((now - self.start, self.sessions, kb))

    def check_output(self, game, how):
        text = game.stderr()
        marks = [m for m in SANITIZER_MARKS if m in text]
        status = game.returncode
        if marks:
            raise SoakFailure("session %d (%s): sanitizer report (%s):\n%s"
                              % (self.sessions, how, ", ".join(marks), text[-6000:]))
        if status != 0:
            raise SoakFailure("session %d (%s): the game ended with status %s; stderr:\n%s"
                              % (self.sessions, how, status, text[-3000:] or "(empty)"))

    def end_game(self, game):
        """ESC held, Enter and "1" pressed until the game has ended."""
        if not game.alive():
            return
        limit = time.monotonic() + END_TIMEOUT
        try:
            game.press("Escape")
            while game.alive():
                if time.monotonic() > limit:
                    game.save_artifact("soak-hang")
                    raise SoakFailure("session %d: the game did not end within %.0f s of ESC (hang); "
                                      "stderr:\n%s\nthreads:\n%s" % (
                                          self.sessions, END_TIMEOUT, game.stderr()[-3000:],
                                          thread_stacks(game.proc.pid)))
                game.hold("Return", 120)
                game.hold("1", 120)
                # Not sampled: the leak check at exit takes memory of its own.
                end = time.monotonic() + END_ATTEMPT
                while game.alive() and time.monotonic() < end:
                    time.sleep(0.05)
        except HarnessError:
            if game.alive():
                raise
        finally:
            # Released even after the game has gone: a key left down in the
            # X server is never seen pressed by the next game.
            try:
                game.release("Escape")
            except HarnessError:
                pass
        game.wait_exit(5)

    def play(self, game, until):
        """Random keys held until `until`, or until the game ends by itself."""
        while time.monotonic() < until:
            if not game.alive():
                self.own_exits += 1
                return "it ended after an ESC among the keys"
            key = self.rng.choices(self.keys, self.weights)[0]
            try:
                game.hold(key, self.rng.randint(20, 400))
            except HarnessError:
                if game.alive():
                    raise
                continue
            self.keys_held += 1
            gap = time.monotonic() + self.rng.uniform(0, 0.15)
            while time.monotonic() < gap:
                self.sample(game)
                time.sleep(0.02)
            self.sample(game)
        self.end_game(game)
        return "ended by ESC"

    def session(self, display):
        self.sessions += 1
        length = self.rng.uniform(*self.args.session)
        until = min(self.deadline, time.monotonic() + length)
        env = sanitizer_env()
        game = Game(display=display, env=env, binary=self.args.binary, data=self.args.data,
                    name="soak-%d" % self.sessions)
        try:
            game.start()
            try:
                game.window(timeout=WINDOW_TIMEOUT)
            except HarnessError as e:
                if game.alive():
                    raise SoakFailure("session %d: %s" % (self.sessions, e))
                self.check_output(game, "at start")
                raise SoakFailure("session %d: the game ended at start: %s" % (self.sessions, e))
            self.sample(game, force=True)
            how = self.play(game, until)
            self.check_output(game, how)
        finally:
            game.stop()

    def run(self):
        with Display() as display:
            while time.monotonic() < self.deadline:
                self.session(display)
                peak = max((kb for _, s, kb in self.samples if s == self.sessions), default=0)
                self.log("session %d clean; %d keys held so far; peak RSS %.1f MB"
                         % (self.sessions, self.keys_held, peak / 1024))

    def summary(self):
        kbs = [kb for _, _, kb in self.samples]
        text = ["soak: %.1f min, %d sessions (%d ended by a random ESC), %d keys held, "
                "no sanitizer report, no bad exit, no hang"
                % ((time.monotonic() - self.start) / 60, self.sessions, self.own_exits, self.keys_held)]
        if kbs:
            text.append("RSS: %d samples, min %.1f MB, median %.1f MB, max %.1f MB"
                        % (len(kbs), min(kbs) / 1024, sorted(kbs)[len(kbs) // 2] / 1024, max(kbs) / 1024))
            # Memory over time, by tenths of the soak: a leak shows as a climb.
            span = max(t for t, _, _ in self.samples) or 1
            tenths = []
            for i in range(10):
                part = [kb for t, _, kb in self.samples if i * span / 10 <= t < (i + 1) * span / 10 + 1e-9]
                if part:
                    tenths.append("%.1f" % (max(part) / 1024))
            text.append("RSS peak per tenth of the time (MB): " + " ".join(tenths))
        return "\n".join(text)

    def write_rss(self, path):
        with open(path, "w") as f:
            f.write("seconds,session,rss_kb\n")
            for t, s, kb in self.samples:
                f.write("%.1f,%d,%d\n" % (t, s, kb))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--minutes", type=float, default=2.0)
    parser.add_argument("--binary", default=os.path.join(REPO, "build-sanitize", "kubiral"))
    parser.add_argument("--data", default=None, help="run-time folder (default: data/ beside the binary)")
    parser.add_argument("--session", type=float, nargs=2, default=(20.0, 60.0), metavar=("MIN", "MAX"),
                        help="seconds of random keys before the game is ended with ESC")
    parser.add_argument("--no-random-escape", action="store_true",
                        help="ESC only to end a session, never among the random keys")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--rss-log", help="CSV of every RSS sample")
    args = parser.parse_args()
    if args.seed is None:
        args.seed = random.randrange(1 << 30)
    print("soak: %s for %.1f min, seed %d" % (args.binary, args.minutes, args.seed), flush=True)
    soak = Soak(args)
    # A CTest timeout sends TERM: leave through the clean-ups that stop the game.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("soak: terminated"))
    try:
        soak.run()
    except (SoakFailure, HarnessError, AssertionError) as e:
        print("soak FAILED: %s" % e, file=sys.stderr, flush=True)
        print(soak.summary().replace("no sanitizer report, no bad exit, no hang", "then a failure"))
        return 1
    finally:
        if args.rss_log:
            soak.write_rss(args.rss_log)
    print(soak.summary())
    return 0


if __name__ == "__main__":
    sys.exit(main())
