#!/usr/bin/env python3
"""Memory over a long session: does the game's resident size level off?

The release game runs in a real window under Xvfb (tests/harness/),
with its data folder as the working folder, and is led round and round:
title -> risk-level menu -> a game in which M changes the tune again and
again -> a game topped out with Down held -> the game-over picture -> the
title again. Its memory is sampled every few seconds: VmRSS, and from
/proc/PID/smaps_rollup how much of it is anonymous (the heap and the
library's allocations) and how much is mapped files (code, libraries).

The memory probe (build/bench/libmemory_probe.so, preloaded) notes every
tune the game starts with the resident size before and after (the music's
software synthesiser loads the instruments a tune needs the first time they
are needed, unless they were all loaded at start-up), and malloc's own
account of its heaps twice a second: how much the program holds and how
much malloc keeps free. A leak shows as "in use" climbing; heap
fragmentation as "free" climbing. The open files are counted too.

    scripts/memory_soak.py                         # 8 minutes, build/kubiral
    scripts/memory_soak.py --minutes 3 --csv rss.csv
    scripts/memory_soak.py --start-runs 5          # only the start-up time

Prints the RSS curve (a line per game), the first start of each tune with
what it added, and a summary: where RSS levels off and how much it still
moves after the last new tune. --start-runs N instead starts the game N
times and prints how long it takes from exec to the title tune's start.
It is a measurement, not a test: it fails only when the game cannot be led
round (no window, a screen that never comes), never on a figure.

Left to itself, glibc raises its mmap threshold to the size of the largest
block it has mapped and freed (a full-screen bitmap: 3 MB, the curtain's
copy) and from then on keeps up to twice as much free in its heap; the game
fixes the threshold as it starts (keep_malloc_lean in src/main/main.cpp),
so a step from one round to the next is the game's own.
"""

import argparse
import os
import statistics
import sys
import tempfile
import threading
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(REPO, "tests"))
from harness import Display, Game, HarnessError  # noqa: E402
from window.test_screens import menu_shown, play_shown  # noqa: E402

PROBE = os.path.join(REPO, "build", "bench", "libmemory_probe.so")
WINDOW_TIMEOUT = 30.0
MENU_TIMEOUT = 40.0     # game-over picture, title tune's rest, the title's first frames
PLAY_TIMEOUT = 10.0     # the curtain into play
TOPOUT_TIMEOUT = 90.0   # Down held until the stack reaches the top
TUNE_KEY_MS = 150       # M held across one 100 ms poll
TUNE_GAP = 0.35         # between two M presses: the new tune's start takes a while
TUNE_COUNT = 10         # the tunes the game has


def read_kb_fields(path, names):
    """{name: kB} of the "Name:  value kB" lines of a /proc file."""
    found = {}
    try:
        with open(path) as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in names:
                    found[key] = int(rest.split()[0])
    except (OSError, ValueError, IndexError):
        pass
    return found


def open_files(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return 0


def memory_of(pid):
    """(VmRSS, VmHWM, anonymous, file-backed) in kB and the open file
    descriptors, or None once it is gone."""
    status = read_kb_fields("/proc/%d/status" % pid, ("VmRSS", "VmHWM"))
    rollup = read_kb_fields("/proc/%d/smaps_rollup" % pid, ("Rss", "Anonymous"))
    if "VmRSS" not in status:
        return None
    anon = rollup.get("Anonymous", 0)
    return (status["VmRSS"], status.get("VmHWM", 0), anon, rollup.get("Rss", status["VmRSS"]) - anon,
            open_files(pid))


def read_probe(path):
    """What the probe has written: ([(seconds, tune address, RSS kB before,
    RSS kB after, ms)], [(seconds, in use, free, mmapped, heaps) in kB])."""
    tunes, heap = [], []
    try:
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 6 and parts[0] == "tune":
                    tunes.append((float(parts[1]), parts[2], int(parts[3]), int(parts[4]), float(parts[5])))
                elif len(parts) == 6 and parts[0] == "heap":
                    heap.append((float(parts[1]),) + tuple(int(v) // 1024 for v in parts[2:]))
    except OSError:
        pass
    return tunes, heap


class Sampler(threading.Thread):
    """Samples the game's memory every `period` seconds until stopped."""

    def __init__(self, pid, period, start):
        super().__init__(daemon=True)
        self.pid, self.period, self.start_time = pid, period, start
        self.samples = []  # (seconds since the start, cycle, phase, rss, hwm, anon, file-backed, fds)
        self.cycle, self.phase = 0, "start"
        self.halt = threading.Event()

    def take(self):
        m = memory_of(self.pid)
        if m:
            self.samples.append((time.monotonic() - self.start_time, self.cycle, self.phase) + m)
        return m

    def run(self):
        while not self.halt.wait(self.period):
            self.take()


class MemorySoak:
    def __init__(self, args):
        self.args = args
        self.start = time.monotonic()
        self.deadline = self.start + args.minutes * 60
        # One point per game, at the same place: (seconds, cycle, rss, anon,
        # open files, tunes heard, the last heap line).
        self.at_menu = []
        self.tune_changes = 0

    def log(self, text):
        print("[%6.1f s] %s" % (time.monotonic() - self.start, text), flush=True)

    def to_menu(self, game):
        limit = time.monotonic() + MENU_TIMEOUT
        while True:
            game.hold("Return", 250)
            if menu_shown(game.screenshot()):
                return
            if time.monotonic() > limit:
                game.save_artifact("memory-soak-no-menu")
                raise HarnessError("no risk-level menu within %.0f s" % MENU_TIMEOUT)
            time.sleep(0.25)

    def change_tunes(self, game, times):
        for _ in range(times):
            if time.monotonic() > self.deadline:
                return
            game.hold("m", TUNE_KEY_MS)
            self.tune_changes += 1
            time.sleep(TUNE_GAP)

    def top_out(self, game):
        game.press("Down")
        try:
            game.wait_for(lambda s: not play_shown(s), TOPOUT_TIMEOUT, "the end of the game", interval=0.25)
        finally:
            game.release("Down")

    def cycle(self, game, sampler, probe):
        sampler.phase = "title"
        self.to_menu(game)
        m = sampler.take()
        heard, heap = None, None
        if probe:
            tunes, heaps = read_probe(probe)
            heard = len({address for _, address, _, _, _ in tunes})
            heap = heaps[-1] if heaps else None
        self.at_menu.append((time.monotonic() - self.start, sampler.cycle, m[0], m[2], m[4], heard, heap))
        self.log("game %3d at the menu: RSS %6.1f MB (anonymous %6.1f MB), %d files open%s%s"
                 % (sampler.cycle, m[0] / 1024, m[2] / 1024, m[4],
                    "" if heard is None else ", %d of %d tunes started so far" % (heard, TUNE_COUNT),
                    "" if heap is None else "; heap in use %.1f MB, free %.1f MB" % (heap[1] / 1024, heap[2] / 1024)))
        sampler.phase = "menu"
        game.hold("1", 100)
        game.wait_for(play_shown, PLAY_TIMEOUT, "the play screen", interval=0.1)
        sampler.phase = "play"
        self.change_tunes(game, self.args.tune_changes)
        self.top_out(game)
        sampler.phase = "game over"
        sampler.cycle += 1

    def run(self):
        probe = None
        env = {}
        if self.args.probe:
            probe = os.path.join(self.args.tmp, "memory.log")
            env = {"LD_PRELOAD": self.args.probe, "KUBIRAL_MEMORY_PROBE": probe}
        with Display() as display:
            game = Game(display=display, env=env, binary=self.args.binary, data=self.args.data,
                        name="memory-soak")
            try:
                game.start()
                game.window(timeout=WINDOW_TIMEOUT)
                sampler = Sampler(game.proc.pid, self.args.period, self.start)
                sampler.take()
                sampler.start()
                try:
                    while time.monotonic() < self.deadline:
                        self.cycle(game, sampler, probe)
                    sampler.phase = "end"
                    sampler.take()
                finally:
                    sampler.halt.set()
                    sampler.join()
                if not game.alive():
                    raise HarnessError("the game ended by itself: status %s\n%s"
                                       % (game.returncode, game.stderr()[-2000:]))
            finally:
                game.stop()
        return sampler.samples, read_probe(probe) if probe else ([], [])


def first_starts(tunes, start):
    """The first start of each tune, in order: (seconds, address, before, after, ms)."""
    seen, firsts = set(), []
    for t, address, before, after, ms in tunes:
        if address not in seen:
            seen.add(address)
            firsts.append((t - start, address, before, after, ms))
    return firsts


def slope_mb_per_min(points):
    """Least-squares slope of (seconds, kB) points, in MB per minute."""
    if len(points) < 3:
        return None
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    if sxx == 0:
        return None
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx * 60 / 1024


def mb(kb):
    return kb / 1024


def report(soak, samples, tunes, heaps):
    print("\nRSS curve, one line per game (sampled at the risk-level menu):")
    print("%8s %5s %8s %8s %6s %6s %12s %9s %11s" % ("seconds", "game", "RSS MB", "anon MB", "files", "tunes",
                                                     "heap in use", "heap free", "own mmaps"))
    for t, cycle, rss, anon, fds, heard, heap in soak.at_menu:
        print("%8.1f %5d %8.1f %8.1f %6d %6s" % (t, cycle, mb(rss), mb(anon), fds, "-" if heard is None else heard)
              + ("" if heap is None else " %12.1f %9.1f %11.1f" % (mb(heap[1]), mb(heap[2]), mb(heap[3]))))
    last = samples[-1]
    print("%8.1f %5s %8.1f %8.1f %6d   (last sample)" % (last[0], "end", mb(last[3]), mb(last[5]), last[7]))

    settled_from = None
    if tunes:
        firsts = first_starts(tunes, soak.start)
        print("\nFirst start of each tune (the title's tune first), RSS just before and after play_midi:")
        print("%8s %6s %9s %9s %8s %9s" % ("seconds", "tune", "before MB", "after MB", "added", "took ms"))
        for i, (t, _, before, after, ms) in enumerate(firsts, 1):
            print("%8.1f %6d %9.1f %9.1f %+7.2f %9.0f" % (t, i, mb(before), mb(after), mb(after - before), ms))
        print("%d play_midi calls (the library's own from get_midi_length included), %d different tunes"
              % (len(tunes), len(firsts)))
        seen, again = set(), []
        for _, address, _, _, ms in tunes:
            if address in seen:
                again.append(ms)
            seen.add(address)
        if again:
            print("a tune started again: median %.0f ms, max %.0f ms inside play_midi over %d calls"
                  % (statistics.median(again), max(again), len(again)))
        if len(firsts) == TUNE_COUNT:
            settled_from = firsts[-1][0]

    rss = [s[3] for s in samples]
    print("\nsummary: %.1f min, %d games, %d tune changes asked with M, %d samples"
          % ((samples[-1][0]) / 60, len(soak.at_menu), soak.tune_changes, len(samples)))
    print("RSS: first %.1f MB, peak %.1f MB (VmHWM %.1f MB), last %.1f MB; open files: first %d, last %d"
          % (mb(rss[0]), mb(max(rss)), mb(max(s[4] for s in samples)), mb(rss[-1]), samples[0][7], samples[-1][7]))
    if tunes and settled_from is None:
        print("not every tune was started: run longer or with more --tune-changes")
    # The plateau is judged once every tune has started (with the probe;
    # without it, over the second half) and one whole round has been made:
    # the first round brings in what is made once (the title's images,
    # malloc's kept heap).
    if settled_from is None:
        settled_from = samples[-1][0] / 2
    if len(soak.at_menu) > 1:
        settled_from = max(settled_from, soak.at_menu[1][0])
    after = [s for s in samples if s[0] > settled_from]
    if len(after) >= 3:
        r = [s[3] for s in after]
        a = [s[5] for s in after]
        fds = [s[7] for s in after]
        print("from %.0f s on (%d samples): RSS %.1f to %.1f MB (spread %.2f MB), anonymous %.1f to %.1f MB; "
              "trend %+.3f MB/min; open files %d to %d"
              % (settled_from, len(after), mb(min(r)), mb(max(r)), mb(max(r) - min(r)),
                 mb(min(a)), mb(max(a)), slope_mb_per_min([(s[0], s[3]) for s in after]), min(fds), max(fds)))
    late = [h for h in heaps if h[0] - soak.start > settled_from]
    if len(late) >= 3:
        use = [h[1] for h in late]
        free = [h[2] for h in late]
        print("heap from then on: in use %.2f to %.2f MB (trend %+.3f MB/min), free in the heaps %.2f to %.2f MB"
              % (mb(min(use)), mb(max(use)), slope_mb_per_min([(h[0], h[1]) for h in late]),
                 mb(min(free)), mb(max(free))))


def write_csv(path, samples):
    with open(path, "w") as f:
        f.write("seconds,game,phase,rss_kb,hwm_kb,anon_kb,file_kb,open_files\n")
        for s in samples:
            f.write("%.1f,%d,%s,%d,%d,%d,%d,%d\n" % s)


def start_times(args):
    """Seconds from exec to the title tune's start, per run: the end of the
    second play_midi, the game's own after the one inside get_midi_length."""
    times = []
    with Display() as display:
        for run in range(args.start_runs):
            probe = os.path.join(args.tmp, "start-%d.log" % run)
            env = {"LD_PRELOAD": args.probe, "KUBIRAL_MEMORY_PROBE": probe}
            game = Game(display=display, env=env, binary=args.binary, data=args.data, name="start")
            try:
                game.start()
                began = time.monotonic()
                game.window(timeout=WINDOW_TIMEOUT)
                game.wait_until(lambda: len(read_probe(probe)[0]) >= 2, 30, "the title tune")
                calls = read_probe(probe)[0][:2]
                t, _, _, after, ms = calls[1]
                took = t + ms / 1000 - began
                times.append(took)
                print("run %d: title tune started %.3f s after exec (its two play_midi calls %.0f + %.0f ms); "
                      "RSS then %.1f MB" % (run + 1, took, calls[0][4], ms, after / 1024), flush=True)
            finally:
                game.stop()
    print("start to the title tune: median %.3f s, min %.3f s, max %.3f s over %d runs"
          % (statistics.median(times), min(times), max(times), len(times)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--minutes", type=float, default=8.0)
    parser.add_argument("--binary", default=os.path.join(REPO, "build", "kubiral"))
    parser.add_argument("--data", default=None, help="run-time folder (default: data/ beside the binary)")
    parser.add_argument("--period", type=float, default=2.0, help="seconds between samples")
    parser.add_argument("--tune-changes", type=int, default=12, help="M presses in each game")
    parser.add_argument("--probe", default=PROBE if os.path.exists(PROBE) else None,
                        help="the memory probe to preload (default: build/bench/libmemory_probe.so)")
    parser.add_argument("--no-probe", dest="probe", action="store_const", const=None)
    parser.add_argument("--csv", help="every sample as CSV")
    parser.add_argument("--start-runs", type=int, default=0,
                        help="only measure the start-up time, over this many starts")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="kubiral-memory-") as tmp:
        args.tmp = tmp
        if args.start_runs:
            if not args.probe:
                parser.error("--start-runs needs the memory probe (build the bench targets)")
            start_times(args)
            return 0
        print("memory soak: %s for %.1f min, %d M presses a game, probe %s"
              % (args.binary, args.minutes, args.tune_changes, args.probe or "off"), flush=True)
        soak = MemorySoak(args)
        try:
            samples, (tunes, heaps) = soak.run()
        except (HarnessError, AssertionError) as e:
            print("memory soak FAILED: %s" % e, file=sys.stderr)
            return 1
        if args.csv:
            write_csv(args.csv, samples)
        report(soak, samples, tunes, heaps)
    return 0


if __name__ == "__main__":
    sys.exit(main())
