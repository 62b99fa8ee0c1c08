#!/usr/bin/env python3
"""The sounds, heard: the game's output through ALSA into a paced capture
(harness.SoundCapture), measured as energy in short windows of stream time.

The title tune is not silent; a turn adds the blip; a lock adds the thud; a
game over gives five bangs about 100 ms apart (heard without music, from a
copy of the game that has no patch set beside it). With the music playing,
each effect raises the 50 ms level at its onset by at least 6 dB over the
music just before it. Without a sound device the game runs as usual,
silently. The time from a key press to the first sample of its sound in the
stream is printed (it bounds the play call's latency).
"""

import array
import math
import operator
import os
import shutil
import sys
import tempfile
import time
import wave

from harness import CAPTURE_RATE, REPO, GameTestCase, artifact_dir, binary_path, main

START_TIMEOUT = 15
CURTAIN_TIMEOUT = 5
WINDOW_MS = 5            # energy windows
ONSET_RISE = 600         # RMS rise (of 32768) within LOOKBACK windows that starts an effect
LOOKBACK = 4
ONSET_GAP = 0.05         # s: rises closer than this belong to one onset
MUSIC_RMS = 100          # the title tune is louder than this on average
BANG_GAP_MIN = 0.04      # s between two game-over bangs at the least (the game rests 100 ms)
BANG_SPAN = (0.33, 0.50)  # s from the first bang to the fifth
BANG_LENGTH = 0.5        # s: a bang has died away
SILENT = 20              # RMS of 32768
QUIET_AFTER_BANGS = 0.8  # s: the game rests a second before its curtain
YELLOW = (255, 255, 0)

# Effects over the music: each one is found in the stream by its own
# waveform (from the asset build), so a rise of the music is never taken for
# it, and its rise is measured as the paced capture hears it.
MARGIN_DB = 6.0          # the 50 ms level at the onset over the 50 ms before it
MARGIN_WINDOW = CAPTURE_RATE // 20
MATCH_WINDOW = CAPTURE_RATE * 3 // 100  # 30 ms of the effect's start to find it by
MATCH_STEP = 8           # frames between the first guesses, then every frame near the best
MATCH = 0.8              # normalised correlation that counts as the effect
MUSIC_FLOOR = 60         # RMS of 32768: the music is heard before the onset
TURNS = 3
THUD_FRAMES = CAPTURE_RATE // 4  # a thud and its tail
TURN_GAP = 0.7           # s between turns, so each blip is over the music alone


def assets_path():
    return os.environ.get("KUBIRAL_ASSETS") or os.path.join(REPO, "build", "assets")


def effect_start(name):
    """The first MATCH_WINDOW samples of an effect's sound file (mono, 16-bit)."""
    with wave.open(os.path.join(assets_path(), name + ".wav")) as w:
        if w.getnchannels() != 1 or w.getsampwidth() != 2:
            raise AssertionError("%s.wav is not 16-bit mono" % name)
        samples = array.array("h", w.readframes(MATCH_WINDOW))
    if sys.byteorder == "big":
        samples.byteswap()
    return samples


def left_channel(capture, first, last):
    """The left channel of stream frames [first, last) as an array."""
    frames = array.array("h", bytes(capture.data[first * 4:last * 4]))
    if sys.byteorder == "big":
        frames.byteswap()
    return frames[0::2]


def find_effect(capture, start, t0, t1):
    """Stream frames in [t0, t1] where the effect whose sound begins with
    `start` begins: where its normalised correlation with the stream's left
    channel peaks at MATCH or more; peaks within 50 ms are one effect."""
    first = capture.frame_at(t0)
    last = min(capture.frame_at(t1), capture.frames() - len(start))
    if last <= first:
        return []
    x = left_channel(capture, first, last + len(start))
    energy = [0.0]
    for v in x:
        energy.append(energy[-1] + v * v)
    norm = math.sqrt(sum(v * v for v in start))

    def match(i):
        power = energy[i + len(start)] - energy[i]
        if power <= 0:
            return 0.0
        return sum(map(operator.mul, x[i:i + len(start)], start)) / (norm * math.sqrt(power))

    peaks = []  # (frame, match) of each local best, in stream order
    for guess in range(0, last - first, MATCH_STEP):
        if match(guess) < MATCH / 2:
            continue
        near = range(max(0, guess - MATCH_STEP), min(last - first, guess + MATCH_STEP + 1))
        best = max(near, key=match)
        if match(best) >= MATCH:
            peaks.append((best + first, match(best)))
    # Close peaks are one effect (the correlation swings with its waveform):
    # the best of them is where it starts.
    found = []
    for frame, score in peaks:
        if found and frame - found[-1][0] <= MARGIN_WINDOW:
            if score > found[-1][1]:
                found[-1] = (frame, score)
        else:
            found.append((frame, score))
    return [frame for frame, _ in found]


def rise_db(capture, frame):
    """How much the 50 ms level from the frame on exceeds the 50 ms before it,
    and that level before it (RMS of 32768)."""
    before, after = capture.levels(frame - MARGIN_WINDOW, frame + MARGIN_WINDOW,
                                   MARGIN_WINDOW * 1000 // CAPTURE_RATE)
    return 20 * math.log10(max(after, 1e-9) / max(before, 1e-9)), before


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

    def drop_to_the_end(self, game):
        """Down held until the stack tops out and play ends; when Down went
        down and when play ended, with the capture caught up to then."""
        dropped = time.monotonic()
        game.press("Down")
        try:
            game.wait_for(lambda s: not play_shown(s), 40, "the end of the game", interval=0.05)
        finally:
            game.release("Down")
        ended = time.monotonic()
        wait_stream(game.capture, ended)
        return dropped, ended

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
        blip = find_effect(capture, effect_start("blip"), turned, turned + 0.6)
        self.assertEqual(len(blip), 1, "one blip for one turn")
        heard = capture.first_above(turned, turned + 0.6, ONSET_RISE / 2, WINDOW_MS)
        sys.stderr.write("turn key to first sample of the blip: %.0f ms\n"
                         % ((heard - turned) * 1000))
        self.assertEqual(onsets(capture, turned + 0.6, time.monotonic()), [],
                         "nothing else sounds while the piece falls")

        # Down held: the piece drops and locks; the pieces after it pile up
        # in the middle until the stack tops out.
        dropped, ended = self.drop_to_the_end(game)
        bangs = find_effect(capture, effect_start("bang"), dropped, ended)
        sys.stderr.write("bangs after Down (s): %s\n"
                         % " ".join("%.2f" % (capture.time_at(b) - dropped) for b in bangs))
        self.assertEqual(len(bangs), 5, "five bangs at the game over")
        times = [capture.time_at(b) for b in bangs]
        gaps = [b - a for a, b in zip(times, times[1:])]
        sys.stderr.write("game-over bangs apart (ms): %s\n" % " ".join("%.0f" % (g * 1000) for g in gaps))
        self.assertGreaterEqual(min(gaps), BANG_GAP_MIN, "the game rests between its bangs")
        self.assertTrue(BANG_SPAN[0] <= times[-1] - times[0] <= BANG_SPAN[1], "about 100 ms apart")
        # The game rests before its curtain: the bangs die away, nothing follows.
        self.assertLess(capture.rms(times[-1] + BANG_LENGTH, times[-1] + QUIET_AFTER_BANGS), SILENT,
                        "silence after the bangs")
        thuds = find_effect(capture, effect_start("thud"), dropped, times[0])
        self.assertTrue(thuds, "the locks before the game over")

    def test_each_effect_stands_out_over_the_music(self):
        game = self.start_game(sound=self.capture_path("over-music"))
        capture = game.capture
        game.wait_for(lambda s: not screen_black(s), START_TIMEOUT, "the title screen")
        self.to_play(game)
        time.sleep(0.8)  # the tune under way, the first piece free to turn
        measured = []

        def check(name, onsets):
            for onset in onsets:
                rise, music = rise_db(capture, onset)
                measured.append((name, rise, music))
                sys.stderr.write("%s over the music: +%.1f dB (music before it: RMS %.0f of 32768)\n"
                                 % (name, rise, music))
                self.assertGreaterEqual(rise, MARGIN_DB, "%s over the music" % name)

        blip = effect_start("blip")
        for _ in range(TURNS):
            turned = time.monotonic()
            game.hold("space", 50)
            wait_stream(capture, turned + TURN_GAP)
            found = find_effect(capture, blip, turned, turned + TURN_GAP)
            self.assertEqual(len(found), 1, "one blip for one turn")
            check("blip", found)

        dropped, ended = self.drop_to_the_end(game)
        # The game over's bangs come last, about 100 ms apart; the first one
        # sounds over the music, the others over the ones before them.
        bangs = find_effect(capture, effect_start("bang"), dropped, ended)
        self.assertTrue(bangs, "the game over's bangs")
        train = [b for b in bangs if capture.time_at(bangs[-1]) - capture.time_at(b) <= BANG_SPAN[1]]
        check("bang", train[:1])
        thuds = find_effect(capture, effect_start("thud"), dropped, capture.time_at(train[0]) - BANG_GAP_MIN)
        self.assertTrue(thuds, "a thud for each lock")
        # Near the top the pieces lock in quick succession, each thud over
        # the one before: only those with the music alone before them count.
        check("thud", [t for t, before in zip(thuds, [None] + thuds)
                       if before is None or t - before > THUD_FRAMES])
        heard = [music for _, _, music in measured if music > MUSIC_FLOOR]
        self.assertTrue(heard, "at least one effect measured over audible music")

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
