#!/usr/bin/env python3
"""The sounds, heard: the game's output through ALSA into a paced capture
(harness.SoundCapture), measured as energy in short windows of stream time.

The title tune is not silent; a turn adds the blip; a lock adds the thud; a
game over gives five bangs about 100 ms apart (heard without music, from a
copy of the game that has no patch set beside it). Without a sound device the
game runs as usual, silently. The time from a key press to the first sample
of its sound in the stream is printed (it bounds the play call's latency).
"""

import itertools
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import CAPTURE_RATE, GameTestCase, artifact_dir, binary_path, main  # noqa: E402

START_TIMEOUT = 15
CURTAIN_TIMEOUT = 5
WINDOW_MS = 5            # energy windows
ONSET_RISE = 600         # RMS rise (of 32768) within LOOKBACK windows that starts an effect
LOOKBACK = 4
ONSET_GAP = 0.05         # s: rises closer than this belong to one onset
MUSIC_RMS = 100          # the title tune is louder than this on average
BANG_GAP_MIN = 0.04      # s between two game-over bangs at the least (the game rests 100 ms)
BANG_SPAN = (0.33, 0.50)  # s from the first bang to the fifth
BANG_ECHO = 0.07         # s after a bang's attack in which its own noise may rise again
QUIET_BEFORE_BANGS = 0.15  # s: the last lock comes well before the game over
QUIET_AFTER_BANGS = 0.8  # s: the game rests a second before its curtain
YELLOW = (255, 255, 0)


def screen_black(shot):
    return shot.region((0, 0, 1024, 768), step=8).dark_fraction() > 0.999


def menu_shown(shot):
    return shot.has_color((420, 200, 200, 16), YELLOW)


def play_shown(shot):
    """The well's floor: twelve identical tiles that are not black."""
    floor = [shot.crop_key((250 + 26 * c, 698, 26, 26), 2) for c in range(12)]
    return len(set(floor)) == 1 and not shot.region((250, 698, 26, 26), step=2).dark_fraction() > 0.9


def onsets(capture, t0, t1):
    """Monotonic times in [t0, t1] where an effect starts: the energy rises
    by ONSET_RISE within a few windows."""
    step = CAPTURE_RATE * WINDOW_MS // 1000
    first = max(0, capture.frame_at(t0) - LOOKBACK * step)
    levels = capture.levels(first, capture.frame_at(t1), WINDOW_MS)
    found = []
    for i in range(LOOKBACK, len(levels)):
        if levels[i] - min(levels[i - LOOKBACK:i]) > ONSET_RISE:
            when = capture.time_at(first + (i - LOOKBACK // 2) * step)
            if when is not None and when >= t0 and (not found or when - found[-1] > ONSET_GAP):
                found.append(when)
    return found


def wait_stream(capture, until, timeout=3.0):
    """Wait until the capture has taken the stream up to monotonic time until."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        last = capture.time_at(capture.frames())
        if last is not None and last >= until:
            return
        time.sleep(0.02)
    raise AssertionError("the sound stream stopped before %.1f s" % until)


def five_bangs(times):
    """Five onsets about 100 ms apart, alone between the last lock and the
    quiet after them, or None. The mixer starts a sound at its next fragment
    (23 ms), so single gaps vary; the five together span about 400 ms. The
    bangs overlap, and a bang's own noise may add a rise shortly after its
    attack: such rises are passed over."""
    def explained(t, train):
        return t in train or any(0 < t - b <= BANG_ECHO for b in train)

    for train in itertools.combinations(times, 5):
        gaps = [b - a for a, b in zip(train, train[1:])]
        if min(gaps) < BANG_GAP_MIN or not BANG_SPAN[0] <= train[-1] - train[0] <= BANG_SPAN[1]:
            continue
        around = [t for t in times if train[0] - QUIET_BEFORE_BANGS < t < train[-1] + QUIET_AFTER_BANGS]
        if all(explained(t, train) for t in around):
            return list(train)
    return None


class Sound(GameTestCase):

    def capture_path(self, tag):
        return os.path.join(artifact_dir(), "sound-%s.wav" % tag)

    def press_until(self, game, key, predicate, timeout, what, interval=0.02):
        game.press(key)
        try:
            return game.wait_for(predicate, timeout, what, interval=interval)
        finally:
            game.release(key)

    def to_play(self, game):
        self.press_until(game, "Return", menu_shown, CURTAIN_TIMEOUT, "the risk-level menu")
        self.press_until(game, "1", play_shown, CURTAIN_TIMEOUT, "the play screen")

    def test_the_title_tune_is_heard(self):
        game = self.start_game(sound=self.capture_path("title"))
        capture = game.capture
        game.wait_for(lambda s: not screen_black(s), START_TIMEOUT, "the title screen")
        # The title tune starts 100 ms into the title's three silent seconds.
        titled = time.monotonic()
        music = capture.rms(titled - 2.5, titled)
        sys.stderr.write("title tune: RMS %.0f of 32768\n" % music)
        self.assertGreater(music, MUSIC_RMS, "the title tune is heard")

    def test_turn_lock_and_game_over_are_heard(self):
        # A copy of the game without the music patch set beside it plays no
        # music, so every rise in the stream is one of its effects.
        quiet = tempfile.mkdtemp(prefix="kubiral-no-music-")
        self.addCleanup(shutil.rmtree, quiet, True)
        binary = os.path.join(quiet, "kubiral")
        shutil.copy2(binary_path(), binary)
        game = self.start_game(sound=self.capture_path("effects"), binary=binary)
        capture = game.capture
        game.wait_for(lambda s: not screen_black(s), START_TIMEOUT, "the title screen")
        self.to_play(game)
        time.sleep(0.8)  # the first piece well inside the well, free to turn

        turned = time.monotonic()
        game.hold("space", 50)
        wait_stream(capture, turned + 0.6)
        blip = onsets(capture, turned, turned + 0.6)
        self.assertEqual(len(blip), 1, "one blip for one turn")
        heard = capture.first_above(turned, turned + 0.6, ONSET_RISE / 2, WINDOW_MS)
        sys.stderr.write("turn key to first sample of the blip: %.0f ms\n"
                         % ((heard - turned) * 1000))
        self.assertEqual(onsets(capture, turned + 0.6, time.monotonic()), [],
                         "nothing else sounds while the piece falls")

        # Down held: the piece drops and locks; the pieces after it pile up
        # in the middle until the stack tops out.
        dropped = time.monotonic()
        game.press("Down")
        try:
            game.wait_for(lambda s: not play_shown(s), 40, "the end of the game", interval=0.05)
        finally:
            game.release("Down")
        ended = time.monotonic()
        wait_stream(capture, ended)
        heard = onsets(capture, dropped, ended)
        self.assertTrue(heard, "a lock adds the thud")
        sys.stderr.write("onsets after Down (s): %s\n"
                         % " ".join("%.2f" % (t - dropped) for t in heard))
        bangs = five_bangs(heard)
        self.assertIsNotNone(bangs, "five bangs about 100 ms apart at the game over")
        sys.stderr.write("game-over bangs apart (ms): %s\n"
                         % " ".join("%.0f" % ((b - a) * 1000) for a, b in zip(bangs, bangs[1:])))
        self.assertGreater(len(heard[:heard.index(bangs[0])]), 0, "the locks before the game over")

    def test_without_a_sound_device_the_game_runs_silently(self):
        conf = os.path.join(artifact_dir(), "no-sound-device.conf")
        with open(conf, "w") as f:
            f.write("pcm.!default { type hw card 31 }\nctl.!default { type hw card 31 }\n")
        base = "/usr/share/alsa/alsa.conf"
        env = {"ALSA_CONFIG_PATH": base + ":" + conf if os.path.exists(base) else conf}
        game = self.start_game(sound=None, env=env)
        shown = time.monotonic()
        game.wait_for(lambda s: not screen_black(s), START_TIMEOUT, "the title screen")
        sys.stderr.write("no sound device: window to title in %.2f s (3.1 s of it the title's rests)\n"
                         % (time.monotonic() - shown))
        self.to_play(game)
        game.hold("space", 50)
        game.hold("Down", 300)
        time.sleep(0.5)
        self.assertTrue(game.alive())


if __name__ == "__main__":
    main()
