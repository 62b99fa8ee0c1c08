#!/usr/bin/env python3
"""How much processor the game takes while it waits for the player.

Runs the real game under Xvfb (tests/harness/), with ALSA pointed at a
device that discards everything (or at no device at all with --sound none),
and measures the game process's user + system CPU seconds per wall second,
from /proc/<pid>/stat, over a stretch on each of: the title screen, the
risk-level menu, a game in play (no keys pressed) and the same game paused.

    scripts/cpu_use.py [--seconds 20] [--sound null|none] [--binary build/kubiral]

A screen that spins shows up as a figure near 1.0 (one whole core).
"""

import argparse
import os
import sys
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(REPO, "tests"))
from harness import Game  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User + system CPU seconds of the process, all its threads."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # After the command name: state is field 3, utime 14 and stime 15.
    return (int(fields[11]) + int(fields[12])) / TICKS


def measure(game, seconds):
    wall0, cpu0 = time.monotonic(), cpu_seconds(game.proc.pid)
    time.sleep(seconds)
    wall1, cpu1 = time.monotonic(), cpu_seconds(game.proc.pid)
    return (cpu1 - cpu0) / (wall1 - wall0)


def not_black(shot):
    return shot.region((0, 0, 1024, 768), step=16).dark_fraction() < 0.999


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--sound", choices=("null", "none"), default="null",
                        help="null: ALSA discards the sound; none: no sound device at all")
    parser.add_argument("--binary", default=None)
    args = parser.parse_args()

    env = {}
    if args.sound == "none":
        # An ALSA configuration with no devices in it.
        env["ALSA_CONFIG_PATH"] = os.devnull
    results = []
    with Game(binary=args.binary, sound="null" if args.sound == "null" else None,
              env=env, name="cpu-use") as game:
        game.window(15)
        game.wait_for(not_black, 20, "the title screen")
        time.sleep(1)  # past the first frames
        results.append(("title", measure(game, args.seconds)))

        game.hold("Return", 300)
        game.wait_for(lambda s: s.has_color((420, 200, 200, 16), (255, 255, 0)), 10, "the menu")
        time.sleep(0.5)
        results.append(("menu", measure(game, args.seconds)))

        game.hold("3", 150)  # 100 pieces a level: no level-up while measuring
        game.wait_for(lambda s: not s.has_color((420, 200, 200, 16), (255, 255, 0)) and
                      s.region((250, 698, 312, 26), step=4).dark_fraction() < 0.5, 10, "the play screen")
        time.sleep(0.5)
        results.append(("play", measure(game, args.seconds)))

        game.hold("p", 150)
        time.sleep(0.5)
        results.append(("paused", measure(game, args.seconds)))
        game.hold("Escape", 200)
        game.wait_exit(5)

    print("CPU seconds per wall second (user + system), %g s each, sound %s:"
          % (args.seconds, args.sound))
    for name, value in results:
        print("  %-7s %.3f" % (name, value))


if __name__ == "__main__":
    main()
