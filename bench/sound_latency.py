#!/usr/bin/env python3
"""Latency from a play call to its first audible sample in the stream.

Runs `sound_bench --latency` on an Xvfb display with ALSA's default device
routed into the paced capture of the end-to-end harness (the stream is taken
at its real rate, through a FIFO of harness.CAPTURE_PIPE bytes, as a sound
card would take it). The program prints the CLOCK_MONOTONIC time of each
play call; the capture knows when each stream frame left the FIFO, on the
same clock. Prints the latency of each click and their median.

    bench/sound_latency.py [path/to/sound_bench]
"""

import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
from harness import CAPTURE_PIPE, CAPTURE_RATE, Display, SoundCapture, alsa_env  # noqa: E402

WINDOW_MS = 1
AUDIBLE = 300  # RMS of 32768 in one window: the click plays at about 5000
RUN_TIMEOUT = 30


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "bench", "sound_bench")
    with tempfile.TemporaryDirectory(prefix="kubiral-latency-") as tmp, Display() as display:
        capture = SoundCapture(tmp, os.path.join(tmp, "latency.wav")).start()
        try:
            env = display.env
            env.update(alsa_env(tmp, "capture", capture))
            done = subprocess.run([binary, "--latency"], env=env, capture_output=True,
                                  timeout=RUN_TIMEOUT, text=True)
        finally:
            capture.stop()
        if done.returncode != 0:
            sys.exit("sound_bench --latency failed: %s" % done.stderr.strip()[-500:])
        plays = [float(line) for line in done.stdout.split()]
        latencies = []
        for t in plays:
            heard = capture.first_above(t, t + 0.5, AUDIBLE, WINDOW_MS)
            if heard is not None:
                latencies.append((heard - t) * 1000)
        print("play call to first audible sample (ms): %s"
              % " ".join("%.0f" % v for v in latencies))
        print("clicks heard %d of %d; median %.0f ms, min %.0f, max %.0f; FIFO %d ms, underruns %d"
              % (len(latencies), len(plays), statistics.median(latencies), min(latencies),
                 max(latencies), CAPTURE_PIPE * 1000 // (CAPTURE_RATE * 4), capture.underruns))


if __name__ == "__main__":
    main()
