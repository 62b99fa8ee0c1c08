#!/usr/bin/env python3
"""The game on a Wayland desktop, where it reaches the player through
XWayland: sway on its headless backend (harness/wayland.py).

- Pictures: in a window, the title (its still middle: logo, version and
  credit, and the lettering of the score board, whose colours are drawn at
  random) and the risk-level menu are pixel for pixel the pictures under
  Xvfb; --fullscreen fills the 1920 x 1080 output with the menu centred on
  black; at output scale 2 each pixel of the menu is a 2 x 2 block of the
  output, the compositor's doubling.
- Desktop: an X window and then a Wayland window taking the focus pause
  play, which stays paused when the focus comes back until P; sway's close
  request ends the game with status 0 at once.

Where sway cannot start, the tests skip and say why.
"""

import sys
import time
import unittest

from harness import SCREEN_H, SCREEN_W, GameTestCase, HarnessError, main, require_tools
from harness.wayland import SwayDisplay, wayland_unavailable
from window.test_desktop import (WELL, back_and_p, banner_shown, lit_outside, picture_faults, still_picture,
                                 to_menu_at)
from window.test_screens import START_TIMEOUT, falling_cells, piece_cells, play_shown, screen_black, to_menu
from window.test_title import PROBES, lit, lit_count

OUTPUT = (1920, 1080)
CENTRED = ((OUTPUT[0] - SCREEN_W) // 2, (OUTPUT[1] - SCREEN_H) // 2)
# The title's middle above the banner: the backdrop's bands lie left and
# right of it, and once grown nothing there moves. Above the board, pixel
# for pixel; the board's names and scores take colours at random, so there
# only which pixels are lit.
TITLE_STILL = (330, 100, 390, 571)
TITLE_EXACT = (330, 100, 390, 400)
BOARD = (330, 500, 390, 171)
TITLE_TIMEOUT = 30  # the intro's 3 s over black, then each element growing in
PAUSE_TIMEOUT = 3   # s from the focus going to the banner, through grim's slow screenshots
STILL = 0.6         # s the well is watched to be still
CLOSE_LIMIT = 0.5   # s from the close request to the end of the process
NEW_PIECE_ROWS = 3  # the top rows where a piece counts as new
NEW_PIECE_TIMEOUT = 20  # s: the piece before it lands, and the next comes in


def title_grown(game, origin=(0, 0)):
    """The title with its logo, version, credit and score board grown in and
    standing still: two screenshots alike in its middle."""
    ox, oy = origin
    probes = [(x + ox, y + oy, w, h) for name, (x, y, w, h) in PROBES.items() if name != "banner"]
    still = (TITLE_STILL[0] + ox, TITLE_STILL[1] + oy) + TITLE_STILL[2:]
    last = None
    deadline = time.monotonic() + TITLE_TIMEOUT
    while True:
        shot = game.screenshot()
        if all(lit_count(shot, p) for p in probes):
            if last is not None and shot.changed(last, still) == 0:
                return shot
            last = shot
        if time.monotonic() > deadline:
            game.save_artifact("title")
            raise AssertionError("the title did not stand whole within %d s" % TITLE_TIMEOUT)
        time.sleep(0.3)


def title_faults(shot, reference):
    """Rows of the title's still middle where shot and reference differ."""
    x, y, w, h = TITLE_EXACT
    rows = [yy for yy in range(y, y + h) if shot.rgb_row(x, yy, w) != reference.rgb_row(x, yy, w)]
    x, y, w, h = BOARD
    return rows + [yy for yy in range(y, y + h) if [lit(p) for p in shot.pixels((x, yy, w, 1))] !=
                   [lit(p) for p in reference.pixels((x, yy, w, 1))]]


def to_play_at(game):
    """From the menu to play by 1, with screenshots too slow to watch the
    curtain."""
    deadline = time.monotonic() + START_TIMEOUT
    while not play_shown(game.screenshot()):
        if time.monotonic() > deadline:
            game.save_artifact("no-play")
            raise AssertionError("no play screen after 1")
        game.hold("1", 150)
        time.sleep(0.3)


def new_piece(game, what):
    """A piece just come into the well: room for it to fall on through the
    pause and after P, however slow grim's screenshots and the machine."""
    def seen(shot):
        cells = falling_cells(piece_cells(shot))
        return len(cells) == 4 and 1 <= min(r for _, r in cells) <= NEW_PIECE_ROWS
    game.wait_for(seen, NEW_PIECE_TIMEOUT, what, interval=0.02)


class Wayland(GameTestCase):

    references = {}  # the title and the menu under Xvfb, taken once

    @classmethod
    def setUpClass(cls):
        why = wayland_unavailable()
        if why:
            raise unittest.SkipTest(why)

    def reference(self, screen):
        if not Wayland.references:
            game = self.start_game(name="xvfb-reference")
            Wayland.references["title"] = title_grown(game)
            to_menu(game)
            Wayland.references["menu"] = still_picture(game)
            game.stop()
        return Wayland.references[screen]

    def sway(self, **kw):
        try:
            display = SwayDisplay(**kw).start()
        except HarnessError as e:
            self.skipTest(str(e))
        self.addCleanup(display.stop)
        return display

    def game_on(self, display, *args):
        """The game on sway's XWayland, its window found in sway's tree and
        given the focus; screenshots show that window only when it is one."""
        game = self.start_game(display=display, args=args, window=False)
        view = display.view_of(game.proc.pid, timeout=START_TIMEOUT)
        game.wid = str(view["window"])
        display.focus(view)
        return game, view

    def test_title_and_menu_in_a_window_are_the_pictures_under_xvfb_and_close_ends_it(self):
        title, menu = self.reference("title"), self.reference("menu")
        display = self.sway(output=OUTPUT)
        game, view = self.game_on(display, "--window")
        display.region = display.content(view)
        self.assertEqual(display.region[2:], (SCREEN_W, SCREEN_H), "a 1x window")

        faults = title_faults(title_grown(game), title)
        self.assertEqual(faults, [], "the title's rows that differ from Xvfb's")
        shot = to_menu_at(game, (0, 0), 1)
        rows, first = picture_faults(shot, (0, 0), 1, menu)
        self.assertEqual(len(rows), 0, "%d menu rows differ; the first pixel: %s" % (len(rows), first))

        display.swaymsg("[con_id=%d] kill" % view["id"])
        asked = time.monotonic()
        status = game.wait_exit(5)
        took = time.monotonic() - asked
        sys.stderr.write("sway's close request: status %s after %.0f ms\n" % (status, took * 1000))
        self.assertEqual(status, 0)
        self.assertLess(took, CLOSE_LIMIT)

    def test_full_screen_centres_the_menu_on_black(self):
        menu = self.reference("menu")
        display = self.sway(output=OUTPUT)
        game, view = self.game_on(display, "--fullscreen")
        self.assertEqual(display.content(display.view_of(game.proc.pid)), (0, 0) + OUTPUT)
        shot = to_menu_at(game, CENTRED, 1)
        self.assertEqual((shot.width, shot.height), OUTPUT)
        rows, first = picture_faults(shot, CENTRED, 1, menu)
        self.assertEqual(len(rows), 0, "%d screen rows differ; the first pixel: %s" % (len(rows), first))
        self.assertEqual(lit_outside(shot, CENTRED, (SCREEN_W, SCREEN_H)), [], "black around the picture")

    def test_at_output_scale_2_each_pixel_of_the_menu_is_a_2x2_block(self):
        menu = self.reference("menu")
        # The panel of 3840 x 2160 that XWayland gives its X clients as 1920 x 1080.
        display = self.sway(output=(2 * OUTPUT[0], 2 * OUTPUT[1]), scale=2)
        game, view = self.game_on(display, "--window")
        display.region = display.content(view)
        self.assertEqual(display.region[2:], (SCREEN_W, SCREEN_H), "the game sees the logical desktop")
        shot = to_menu_at(game, (0, 0), 2)
        self.assertEqual((shot.width, shot.height), (2 * SCREEN_W, 2 * SCREEN_H))
        rows, first = picture_faults(shot, (0, 0), 2, menu)
        self.assertEqual(len(rows), 0, "%d output rows differ; the first pixel: %s" % (len(rows), first))

    def test_an_x_window_and_a_wayland_window_taking_the_focus_pause_play_until_p(self):
        require_tools("xmessage", "foot")
        display = self.sway(output=OUTPUT)
        game, view = self.game_on(display, "--window")
        display.region = display.content(view)
        to_menu_at(game, (0, 0), 1)
        to_play_at(game)
        others = (("an X window", lambda: display.run_client("xmessage", "elsewhere")),
                  ("a Wayland window", lambda: display.run_wayland_client("foot", "sleep", "600")))
        for what, start in others:
            with self.subTest(what):
                new_piece(game, "a new piece before %s" % what)
                before = game.screenshot()
                other = start()
                # A new window takes the focus.
                game.wait_until(lambda: (display.focused() or {}).get("pid") == other.pid, 10,
                                "%s to take the focus" % what)
                paused = game.wait_for(banner_shown(before), PAUSE_TIMEOUT, "the pause banner")
                time.sleep(STILL)
                self.assertEqual(game.screenshot().changed(paused, WELL), 0, "the well is frozen")
                back_and_p(self, game, lambda: display.focus(view), paused, before)
                self.assertFalse(screen_black(game.screenshot()))


if __name__ == "__main__":
    main()
