#!/usr/bin/env python3
"""What a won game costs: the autoplayer wins a game at a risk level through
the real window, and this prints how long the game took, how many rows the
player cleared, the game process's CPU use over the game (user + system CPU
seconds per wall second, from /proc/<pid>/stat) and its peak resident size
(VmHWM from /proc/<pid>/status).

    scripts/measure_autoplay.py [--binary build/kubiral] [--data build/data] [--level 1] [--runs 1]

The game is timed from the choice in the menu to the congratulations screen.
"""

import argparse
import os
import sys
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(REPO, "tests"))
from harness import autoplayer as ap
from harness import Game  # noqa: E402
from window.test_autoplay import FINAL_BLUE, choose_risk_level  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
LEVEL_SIZES = {1: 20, 2: 50, 3: 100, 4: 200, 5: 400}


def cpu_seconds(pid):
    """User + system CPU seconds of the process, all its threads."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return None


def one_game(args):
    size = LEVEL_SIZES[args.level]
    with Game(binary=args.binary, data=args.data, name="measure") as game:
        game.window(15)
        choose_risk_level(game, str(args.level))
        pid = game.proc.pid
        wall0, cpu0 = time.monotonic(), cpu_seconds(pid)
        player = ap.AutoPlayer(game)
        player.play(5 * size, size, deadline=wall0 + args.limit)
        game.wait_for(lambda s: s.fraction_color((0, 0, 1024, 200), FINAL_BLUE, 2, step=8) > 0.95,
                      15, "the congratulations screen")
        wall1, cpu1 = time.monotonic(), cpu_seconds(pid)
        return {"seconds": wall1 - wall0, "pieces": player.locks, "rows": player.rows_cleared,
                "points": player.points, "cpu": (cpu1 - cpu0) / (wall1 - wall0),
                "peak_rss_mib": peak_rss_kib(pid) / 1024.0, "resyncs": player.resyncs}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=os.path.join(REPO, "build", "kubiral"))
    parser.add_argument("--data", default=None, help="run-time folder (default: data/ beside the binary)")
    parser.add_argument("--level", type=int, default=1, choices=sorted(LEVEL_SIZES))
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--limit", type=float, default=1800.0, help="seconds allowed for one game")
    args = parser.parse_args()
    print("%-4s %9s %7s %5s %7s %9s %13s" % ("run", "seconds", "pieces", "rows", "points",
                                              "cpu/wall", "peak RSS MiB"))
    for run in range(1, args.runs + 1):
        r = one_game(args)
        print("%-4d %9.1f %7d %5d %7d %9.3f %13.1f" % (run, r["seconds"], r["pieces"], r["rows"],
                                                       r["points"], r["cpu"], r["peak_rss_mib"]))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
