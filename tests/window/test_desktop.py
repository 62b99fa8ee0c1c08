#!/usr/bin/env python3
"""The game on today's desktops, as a player meets it.

- Focus: mid-game, another window takes the focus, or the game's window is
  minimised: play pauses at once, with the banner and a frozen well, and
  stays paused when the focus comes back until P. A key held as the focus
  went does not stick. A window taken away in the menu pauses nothing.
- Presentation: the curtain from its first frame to the next screen lasts
  about 0.4 s, and ESC in the risk-level menu ends the game with status 0.
  That menu (a still picture) at --scale 2 is each pixel of the menu at 1x
  as a 2 x 2 block, and on a 1920 x 1080 screen of Xorg's dummy driver
  (whose mode could be switched, unlike Xvfb's) the full screen shows it
  pixel for pixel, centred on black, while the mode stays 1920 x 1080. In a
  window, scale auto is the largest that fits the work area, which is held
  to the desktop whatever the window manager says; a screen smaller than the
  picture gets a window at scale 1 and a line that says so.
- Settings: a kubiral.cfg with the music off, the Left key moved to A in the
  library's [xkeymap] section and a bad value for sounds: no music under the
  title, A moves the piece left, one line on stderr names the file, the key
  and the value, and the sounds stay on, their default. A key map line with
  a key number the library does not have is named and dropped (A does
  nothing, the game runs on) while the next one counts. A FIFO in the
  settings file's place delays nothing, and a user.dat linked to the
  player's notes leaves the notes and their backup as they were.
"""

import os
import shutil
import sys
import tempfile
import threading
import time

from harness import (SCREEN_H, SCREEN_W, Display, GameTestCase, XorgDisplay,
                     activate, artifact_dir, data_path, main, require_tools, run_tool)
from package.test_installed import logo_shown
from window.test_screens import (CELL, GRID_Y, KEY_MS, PAUSE_BANNER, START_TIMEOUT, WELL_X,
                                 YELLOW, curtain_rows, falling_piece, menu_shown, screen_black, to_menu,
                                 to_play)

WELL = (WELL_X, GRID_Y, 10 * CELL, 23 * CELL)
PAUSE_LIMIT = 0.2          # s from the focus going to a frozen well under the banner
STILL = 0.6                # s the well is watched to be still
CURTAIN_SPAN = (0.35, 0.5)  # s from the curtain's first frame to the next screen
ESC_LIMIT = 1.0            # s from ESC to the end of the process (the game takes ~0.1 s)
MENU_TIMEOUT = 20
WINDOW_TIMEOUT = 20


def banner_shown(before):
    """More of the banner's 160 x 30 differs from `before` than a moving
    piece could change."""
    return lambda shot: shot.changed(before, PAUSE_BANNER, 8) > 3000


def top_row(cells):
    return min(r for _, r in cells)


def focus_to(game, wid):
    """Give a window the focus through the window manager, as a click does,
    and wait until it has it. Returns when the request left."""
    sent = activate(game.display, wid)
    game.wait_until(lambda: game.xdotool("getactivewindow", check=False).stdout.split() == [str(wid).encode()],
                    5, "window %s to be active" % wid, interval=0.01)
    return sent


def moment_of(game, predicate, timeout, what):
    """Watch the screen until predicate holds: the moment it came, halfway
    between the last screenshot without it and the first with it, and how
    far apart those two were."""
    before = time.monotonic()
    deadline = before + timeout
    while True:
        shot = game.screenshot()
        if predicate(shot):
            return (before + shot.taken) / 2, shot.taken - before
        if time.monotonic() > deadline:
            game.save_artifact("timeout")
            raise AssertionError("waited %.1f s for %s" % (timeout, what))
        before = shot.taken
        time.sleep(0.002)


def blocks(row, scale):
    """An RGB row with each pixel repeated scale times."""
    out = bytearray(len(row) * scale)
    for c in range(3):
        for k in range(scale):
            out[3 * k + c::3 * scale] = row[c::3]
    return bytes(out)


def picture_faults(shot, origin, scale, reference):
    """Where the shot fails to show the 1x reference picture (at 0, 0) at
    origin with every pixel a scale x scale block: the screen rows that
    differ, and the first differing pixel as (x, y, shown, wanted)."""
    ox, oy = origin
    rows, first = [], None
    for y in range(SCREEN_H):
        want = blocks(reference.rgb_row(0, y, SCREEN_W), scale)
        for k in range(scale):
            got = shot.rgb_row(ox, oy + y * scale + k, SCREEN_W * scale)
            if got != want:
                rows.append(oy + y * scale + k)
                if first is None:
                    i = next(i for i in range(0, len(got), 3) if got[i:i + 3] != want[i:i + 3])
                    first = (ox + i // 3, oy + y * scale + k, tuple(got[i:i + 3]), tuple(want[i:i + 3]))
    return rows, first


def lit_outside(shot, origin, size):
    """Screen rows with a pixel that is not black outside the rectangle."""
    ox, oy = origin
    w, h = size
    lit = []
    for y in range(shot.height):
        if oy <= y < oy + h:
            parts = (shot.rgb_row(0, y, ox), shot.rgb_row(ox + w, y, shot.width - ox - w))
        else:
            parts = (shot.rgb_row(0, y, shot.width),)
        if any(any(p) for p in parts):
            lit.append(y)
    return lit


def menu_at(origin, scale):
    """The menu's yellow heading, shown at origin at a scale."""
    ox, oy = origin
    return lambda shot: shot.has_color((ox + 420 * scale, oy + 200 * scale, 200 * scale, 16 * scale),
                                       YELLOW, step=scale)


def to_menu_at(game, origin, scale):
    """From the title to the menu by Enter, with screenshots too slow to
    watch the curtain (large or through import)."""
    game.wait_for(lambda s: not screen_black(s, (origin[0], origin[1], SCREEN_W * scale, SCREEN_H * scale)),
                  START_TIMEOUT, "the title screen")
    shown = menu_at(origin, scale)
    deadline = time.monotonic() + MENU_TIMEOUT
    while not shown(game.screenshot()):
        if time.monotonic() > deadline:
            game.save_artifact("no-menu")
            raise AssertionError("no risk-level menu at %s, scale %d" % (origin, scale))
        game.hold("Return", 250)
        time.sleep(0.3)
    return still_picture(game)


def still_picture(game):
    """A screenshot of a screen that has stopped changing: two alike in a row."""
    last = game.screenshot()
    deadline = time.monotonic() + 5
    while True:
        time.sleep(0.2)
        shot = game.screenshot()
        if shot.crop_key((0, 0, shot.width, shot.height), 7) == last.crop_key((0, 0, shot.width, shot.height), 7):
            return shot
        if time.monotonic() > deadline:
            raise AssertionError("the screen keeps changing")
        last = shot


def back_and_p(test, game, focus_back, paused, before):
    """With the focus back (focus_back() gives it), still paused; P lets
    the piece fall again, in its column: no key is left held."""
    focus_back()
    time.sleep(STILL)
    back = game.screenshot()
    test.assertEqual(back.changed(paused, WELL), 0, "still paused with the focus back")
    test.assertTrue(banner_shown(before)(back), "the banner stays")
    game.hold("p", 150)
    game.wait_for(lambda s: not banner_shown(before)(s), 2, "the banner to go")
    resumed = falling_piece(game, "the piece after P")
    time.sleep(0.7)
    moved = falling_piece(game, "the piece falling again")
    test.assertGreater(top_row(moved), top_row(resumed), "it falls again")
    test.assertEqual(min(c for c, _ in moved), min(c for c, _ in resumed),
                     "no key is left held: the piece stays in its column")
    return resumed


class Focus(GameTestCase):

    def test_focus_lost_pauses_play_until_p(self):
        require_tools("xmessage")
        display = Display(window_manager=True).start()
        self.addCleanup(display.stop)
        game = self.start_game(display=display, window=False)
        wid = game.managed_window(WINDOW_TIMEOUT)
        self.assertEqual(display.geometry(wid), (SCREEN_W, SCREEN_H, 0, 0), "full screen")
        to_menu(game)

        # A second window comes and takes the focus while the menu is up,
        # below the well and the banner; the game gets it back.
        clients = set(display.client_windows())
        display.run_client("xmessage", "-geometry", "+820+690", "elsewhere")
        game.wait_until(lambda: set(display.client_windows()) - clients, 10, "the second window")
        other = (set(display.client_windows()) - clients).pop()
        focus_to(game, other)
        time.sleep(0.3)
        focus_to(game, wid)
        to_play(game)
        first = falling_piece(game, "the first piece")
        time.sleep(0.7)
        self.assertGreater(top_row(falling_piece(game, "the piece falling")), top_row(first),
                           "a window taken away in the menu pauses nothing")

        # Another window takes the focus: the screen shows the pause at once.
        before = game.screenshot()
        # Left goes down as the focus goes, and comes up in the other window.
        game.press("Left")
        went = activate(display, other)
        paused = game.wait_for(banner_shown(before), 2, "the pause banner", interval=0.01)
        game.release("Left")
        sys.stderr.write("another window took the focus: paused within %.0f ms\n" % ((paused.taken - went) * 1000))
        self.assertLess(paused.taken - went, PAUSE_LIMIT, "paused at once")
        time.sleep(STILL)
        self.assertEqual(game.screenshot().changed(paused, WELL), 0, "the well is frozen")
        back_and_p(self, game, lambda: focus_to(game, wid), paused, before)

        # The window is minimised: on its return the pause shows, and after
        # P the piece goes on from about where it was when the window went.
        before = game.screenshot()
        where = top_row(falling_piece(game, "the piece before the window goes"))
        game.xdotool("windowminimize", "--sync", wid)
        time.sleep(1.5)  # five rows' falls, were it not paused
        focus_to(game, wid)
        paused = game.wait_for(banner_shown(before), 2, "the pause banner after the window's return")
        resumed = back_and_p(self, game, lambda: focus_to(game, wid), paused, before)
        self.assertIn(top_row(resumed) - where, (0, 1, 2), "paused as the window went")

class Presentation(GameTestCase):

    reference = None  # the menu at 1x, in the first game's 1024 x 768 full screen

    def menu_reference(self):
        if Presentation.reference is None:
            game = self.start_game(name="reference-menu")
            to_menu(game)
            Presentation.reference = still_picture(game)
            game.stop()
        return Presentation.reference

    def test_curtain_lasts_about_0_4_s_and_escape_in_the_menu_quits(self):
        game = self.start_game()
        game.wait_for(lambda s: not screen_black(s), START_TIMEOUT, "the title screen")
        game.press("Return")
        try:
            began, seen_began = moment_of(game, curtain_rows, 5, "the curtain after the title")
        finally:
            game.release("Return")
        ended, seen_ended = moment_of(game, menu_shown, 5, "the menu after the curtain")
        span = ended - began
        sys.stderr.write("curtain: %.0f ms from its first frame to the menu (each moment seen to %.0f and "
                         "%.0f ms)\n" % (span * 1000, seen_began * 1000, seen_ended * 1000))
        self.assertTrue(CURTAIN_SPAN[0] <= span <= CURTAIN_SPAN[1],
                        "the curtain took %.3f s, not %.2f-%.2f s" % ((span,) + CURTAIN_SPAN))
        if Presentation.reference is None:
            Presentation.reference = still_picture(game)

        game.press("Escape")
        pressed = time.monotonic()
        status = game.wait_exit(5)
        took = time.monotonic() - pressed
        sys.stderr.write("ESC in the menu: status %s after %.0f ms\n" % (status, took * 1000))
        self.assertEqual(status, 0)
        self.assertLess(took, ESC_LIMIT)

    def test_menu_at_scale_2_is_the_menu_at_1x_in_2x2_blocks(self):
        reference = self.menu_reference()
        display = Display(size=(2560, 1600), window_manager=True).start()
        self.addCleanup(display.stop)
        game = self.start_game(display=display, args=("--window", "--scale", "2"), window=False)
        w, h, x, y = display.geometry(game.managed_window(WINDOW_TIMEOUT))
        self.assertEqual((w, h), (2 * SCREEN_W, 2 * SCREEN_H))
        shot = to_menu_at(game, (x, y), 2)
        rows, first = picture_faults(shot, (x, y), 2, reference)
        self.assertEqual(len(rows), 0, "%d screen rows differ; the first pixel: %s" % (len(rows), first))

    def test_full_screen_on_1920x1080_centres_the_picture_and_keeps_the_mode(self):
        reference = self.menu_reference()
        require_tools("Xorg")
        desktop = (1920, 1080)
        display = XorgDisplay(size=desktop, window_manager=True).start()
        self.addCleanup(display.stop)
        self.assertEqual(display.current_mode(), desktop)
        modes, stop = [], threading.Event()

        def watch():
            while not stop.is_set():
                modes.append(display.current_mode())
                stop.wait(0.2)
        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        self.addCleanup(watcher.join, 5)
        self.addCleanup(stop.set)

        game = self.start_game(display=display, window=False)  # full screen: the default
        wid = game.managed_window(WINDOW_TIMEOUT)
        self.assertEqual(display.geometry(wid), desktop + (0, 0))
        origin = ((desktop[0] - SCREEN_W) // 2, (desktop[1] - SCREEN_H) // 2)
        shot = to_menu_at(game, origin, 1)
        rows, first = picture_faults(shot, origin, 1, reference)
        self.assertEqual(len(rows), 0, "%d screen rows differ; the first pixel: %s" % (len(rows), first))
        self.assertEqual(lit_outside(shot, origin, (SCREEN_W, SCREEN_H)), [], "black around the picture")
        game.press("Escape")
        self.assertEqual(game.wait_exit(5), 0)
        stop.set()
        watcher.join(5)
        sys.stderr.write("modes seen: %d looks, %s\n" % (len(modes), sorted(set(modes))))
        self.assertGreater(len(modes), 5)
        self.assertEqual(set(modes), {desktop}, "the monitor's mode stays the desktop's")

    def test_auto_scale_is_the_largest_window_that_fits(self):
        for desktop, scale in (((3840, 2160), 2), ((1280, 1024), 1)):
            with self.subTest(desktop=desktop):
                display = Display(size=desktop, window_manager=True).start()
                self.addCleanup(display.stop)
                game = self.start_game(display=display, args=("--window",), window=False,
                                       name="auto-%dx%d" % desktop)
                w, h, _, _ = display.geometry(game.managed_window(WINDOW_TIMEOUT))
                self.assertEqual((w, h), (SCREEN_W * scale, SCREEN_H * scale))
                game.stop()
                display.stop()

    def test_a_nonsense_work_area_a_small_screen_or_too_large_a_scale_gives_scale_1(self):
        # A work area is whatever the window manager writes; it is held to
        # the desktop. A screen smaller than the picture gets a window that
        # can be moved, and a line that says so, even when full screen is
        # asked; a scale too large for the room is lowered, with a line.
        cases = [((1920, 1080), "2147483648,2147483648", ("--window",), ""),
                 ((1920, 1080), "4096,3072", ("--window",), ""),
                 ((1024, 600), None, ("--fullscreen",), "the screen, 1024x600, is smaller than the game's 1024x768"),
                 ((1920, 1080), None, ("--window", "--scale", "4"),
                  "scale 4 (4096x3072) does not fit the desktop's work area, 1920x1080; scale 1 is used")]
        for desktop, area, args, said in cases:
            with self.subTest(desktop=desktop, area=area, args=args):
                display = Display(size=desktop).start()
                self.addCleanup(display.stop)
                if area:
                    run_tool(["xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                              "0,0," + area], env=display.env)
                game = self.start_game(display=display, args=args, window=False,
                                       name="area-%dx%d" % desktop)
                wid = game.window(WINDOW_TIMEOUT)  # 1024 x 768 at the top-left corner
                pid = run_tool(["xprop", "-id", wid, "_NET_WM_PID"], env=display.env).stdout.decode()
                self.assertIn("= %d" % game.proc.pid, pid, "the window names its process")
                lines = [line for line in game.stderr().splitlines() if line.startswith("Kubiral:")]
                self.assertEqual(len(lines), 1 if said else 0, game.stderr())
                if said:
                    self.assertIn(said, lines[0])
                game.press("Escape")
                game.stop()
                display.stop()


SETTINGS = """# A player's own settings
music = off
sounds = loud

[xkeymap]
# A as the Left key
keycode38 = 82
"""
SILENT = 20          # RMS of 32768: no music
BLIP_LEVEL = 300     # RMS of 32768 in 5 ms windows: a turn's blip


class Settings(GameTestCase):

    def test_settings_file_music_off_a_moved_key_and_a_bad_value(self):
        game = self.start_game(settings=SETTINGS, sound=os.path.join(artifact_dir(), "sound-settings.wav"))
        game.wait_for(logo_shown, START_TIMEOUT, "the title's logo")
        # The title tune would play from 100 ms after the start: listen to
        # its first seconds, while the title is up (without music it comes
        # at once).
        titled = time.monotonic()
        game.wait_until(lambda: game.capture.log and game.capture.log[-1][1] > titled + 2.5, 10,
                        "2.5 s of sound taken under the title")
        heard = game.capture.rms(titled, titled + 2.5)
        taken = game.capture.frame_at(titled + 2.5) - game.capture.frame_at(titled)
        sys.stderr.write("under the title with the music off: RMS %.1f over %d frames\n" % (heard, taken))
        self.assertGreater(taken, 2 * 44100, "the sound stream runs")
        self.assertLess(heard, SILENT, "no music")

        path = game.settings_file
        said = [line for line in game.stderr().splitlines() if "loud" in line]
        self.assertEqual(len(said), 1, game.stderr())
        for part in (path, "sounds", "'loud'"):
            self.assertIn(part, said[0])

        to_menu(game)
        to_play(game)
        start = falling_piece(game, "the first piece")
        game.hold("a", KEY_MS)
        moved = falling_piece(game, "the piece after A")
        self.assertEqual(min(c for c, _ in moved) - min(c for c, _ in start), -1, "A moves the piece left")

        # The sounds keep their default, on: a turn's blip is heard.
        turned = time.monotonic()
        game.hold("space", KEY_MS)
        time.sleep(0.5)
        self.assertIsNotNone(game.capture.first_above(turned, turned + 0.5, BLIP_LEVEL), "the blip is heard")

        # The player's file as it was, also once the game has ended.
        game.press("Escape")
        self.assertEqual(game.wait_exit(5), 0)
        with open(path) as f:
            self.assertEqual(f.read(), SETTINGS, "the game never rewrites the player's file")

    def test_a_key_map_line_out_of_range_is_dropped_and_the_rest_counts(self):
        # 128 as a key number would have the library write past its key
        # table at every press of A.
        game = self.start_game(settings="[xkeymap]\nkeycode38 = 128\nkeycode40 = 83\n")
        to_menu(game)
        to_play(game)
        start = falling_piece(game, "the first piece")
        game.hold("a", KEY_MS)
        time.sleep(0.2)
        self.assertTrue(game.alive(), "A ended the game: " + game.stderr())
        after = falling_piece(game, "the piece after A")
        self.assertEqual(min(c for c, _ in after), min(c for c, _ in start), "A does nothing, as without the line")
        game.hold("d", KEY_MS)
        moved = falling_piece(game, "the piece after D")
        self.assertEqual(min(c for c, _ in moved) - min(c for c, _ in start), 1, "D moves the piece right")
        said = [line for line in game.stderr().splitlines() if "keycode38" in line]
        self.assertEqual(len(said), 1, game.stderr())
        self.assertIn("a key number is 1 to 126", said[0])
        game.press("Escape")
        self.assertEqual(game.wait_exit(5), 0)

    def test_a_fifo_for_settings_and_a_linked_score_file_stop_and_lose_nothing(self):
        # The settings file is a FIFO nobody writes to; user.dat a link to
        # the player's notes, beside the notes' own backup.
        config = tempfile.mkdtemp(prefix="kubiral-config-")
        self.addCleanup(shutil.rmtree, config, True)
        os.mkdir(os.path.join(config, "kubiral"))
        fifo = os.path.join(config, "kubiral", "kubiral.cfg")
        os.mkfifo(fifo)
        folder = tempfile.mkdtemp(prefix="kubiral-player-")
        self.addCleanup(shutil.rmtree, folder, True)
        for entry in os.listdir(data_path()):
            if not entry.startswith("user.dat"):
                os.symlink(os.path.join(os.path.abspath(data_path()), entry), os.path.join(folder, entry))
        notes = {"notes.txt": b"my notes", "notes.txt.bak": b"my notes, the week before"}
        for name, text in notes.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(text)
        os.symlink("notes.txt", os.path.join(folder, "user.dat"))

        game = self.start_game(window=False, workdir=folder, env={"XDG_CONFIG_HOME": config})
        game.window()
        game.wait_for(logo_shown, START_TIMEOUT, "the title's logo")
        for name, text in notes.items():
            with open(os.path.join(folder, name), "rb") as f:
                self.assertEqual(f.read(), text, name)
        user = os.path.join(folder, "user.dat")
        self.assertFalse(os.path.islink(user))
        self.assertEqual(os.path.getsize(user), 99, "a table of its own")
        self.assertEqual(os.readlink(user + ".bak"), "notes.txt", "the link kept as the backup")
        said = [line for line in game.stderr().splitlines() if line.startswith("Kubiral:")]
        self.assertEqual(len(said), 2, game.stderr())
        self.assertIn(fifo + " is not a regular file; the default settings are used", said[0])
        self.assertIn("user.dat was a link", said[1])
        game.press("Escape")


if __name__ == "__main__":
    main()
