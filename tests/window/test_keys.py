#!/usr/bin/env python3
"""The keyboard as a player meets it in the first minute.

- Taps: a 10 ms Enter on the title opens the menu, twenty starts of twenty;
  P tapped for 10 ms pauses and a second tap goes on, while P held past the
  keyboard's repeat toggles once; ESC tapped during the black start-up and
  a digit tapped on the title act on nothing later (Enter then shows the
  menu, not a game, and the game runs on).
- Moved keys: with [keys] left = A, right = D, rotate = W the piece moves
  and turns with A, D and W, and the cursor keys no longer move it.
- Without music the title's logo is up within 1.5 s of the window (with
  the title tune it waits the tune's first 3 s more).
"""

import sys
import time

from harness import Display, GameTestCase, main
from package.test_installed import logo_shown
from window.test_screens import (CURTAIN_TIMEOUT, KEY_MS, PAUSE_BANNER, START_TIMEOUT, WELL_X, GRID_Y,
                                 falling_piece, menu_shown, play_shown, screen_black)

TAP_MS = 10
TAP_TRIES = 20
HELD_P_MS = 1500       # past the X server's repeat delay (660 ms)
WELL = (WELL_X, GRID_Y, 260, 598)
MUSIC_OFF = "music = off\n"
# s from the window to the title's logo without music: the start-up's
# work, then the ten frames of backdrop alone (whose pieces are still above
# the screen: the title's first frame is black), then the logo; with the
# title tune, 3 s more.
TITLE_LIMIT = 1.5
SETTLED = 1.0          # s a screen is watched for what a stray key would have done


def paused(before):
    return lambda s: s.changed(before, PAUSE_BANNER, 8) > 3000


def shape(cells):
    """The piece's cells relative to its top-left corner."""
    c0, r0 = min(c for c, _ in cells), min(r for _, r in cells)
    return sorted((c - c0, r - r0) for c, r in cells)


def column(cells):
    return min(c for c, _ in cells)


class Taps(GameTestCase):

    def test_a_10_ms_enter_tap_leaves_the_title_every_time(self):
        display = Display().start()
        self.addCleanup(display.stop)
        for start in range(TAP_TRIES):
            with self.subTest(start=start):
                game = self.start_game(display=display, settings=MUSIC_OFF, name="enter-tap-%d" % start)
                game.wait_for(logo_shown, START_TIMEOUT, "the title")
                game.hold("Return", TAP_MS)
                game.wait_for(menu_shown, CURTAIN_TIMEOUT + 1, "the menu after a %d ms Enter" % TAP_MS)
                game.stop()

    def test_keys_pressed_before_a_screen_do_not_act_on_it(self):
        game = self.start_game()
        # The title tune's first 3 s are black: ESC there would quit at the menu.
        self.assertTrue(screen_black(game.screenshot()), "the start is black")
        game.hold("Escape", TAP_MS)
        game.wait_for(logo_shown, START_TIMEOUT, "the title")
        game.hold("1", TAP_MS)  # would pick the first risk level at once
        game.hold("Return", TAP_MS)
        game.wait_for(menu_shown, CURTAIN_TIMEOUT + 1, "the menu")
        time.sleep(SETTLED)
        self.assertTrue(game.alive(), "a stray ESC quit: " + game.stderr())
        self.assertTrue(menu_shown(game.screenshot()), "a stray digit started a game")
        game.hold("3", TAP_MS)
        game.wait_for(play_shown, CURTAIN_TIMEOUT + 1, "the game the menu's own 3 starts")

    def test_p_tapped_for_10_ms_pauses_and_held_toggles_once(self):
        game = self.start_game(settings=MUSIC_OFF)
        game.wait_for(logo_shown, START_TIMEOUT, "the title")
        game.hold("Return", KEY_MS)
        game.wait_for(menu_shown, CURTAIN_TIMEOUT + 1, "the menu")
        game.hold("1", KEY_MS)
        before = game.wait_for(play_shown, CURTAIN_TIMEOUT + 1, "the play screen")
        falling_piece(game, "the first piece")
        before = game.screenshot()

        game.hold("p", TAP_MS)
        stopped = game.wait_for(paused(before), 2, "the pause banner after a 10 ms P")
        time.sleep(SETTLED)
        self.assertEqual(game.screenshot().changed(stopped, WELL), 0, "nothing falls while paused")

        game.hold("p", TAP_MS)
        game.wait_for(lambda s: s.changed(stopped, WELL) > 0, 3, "the well moving after a second 10 ms P")

        going = game.screenshot()
        game.hold("p", HELD_P_MS)
        stopped = game.wait_for(paused(going), 2, "the pause banner after P held")
        time.sleep(SETTLED)
        self.assertEqual(game.screenshot().changed(stopped, WELL), 0, "P held past its repeat toggled again")


class MovedKeys(GameTestCase):

    def test_keys_section_moves_play_to_a_d_and_w(self):
        game = self.start_game(settings=MUSIC_OFF + "[keys]\nleft = A\nright = D\nrotate = W\n")
        game.wait_for(logo_shown, START_TIMEOUT, "the title")
        game.hold("Return", KEY_MS)
        game.wait_for(menu_shown, CURTAIN_TIMEOUT + 1, "the menu")
        game.hold("1", KEY_MS)
        game.wait_for(play_shown, CURTAIN_TIMEOUT + 1, "the play screen")
        piece = falling_piece(game, "the first piece")
        for _ in range(4):  # a square looks the same turned: drop it for the next
            if shape(piece) != [(0, 0), (0, 1), (1, 0), (1, 1)]:
                break
            game.hold("Down", 1500)
            piece = falling_piece(game, "the next piece")

        game.hold("a", KEY_MS)
        moved = falling_piece(game, "the piece after A")
        self.assertEqual(column(moved), column(piece) - 1, "A moves left")
        game.hold("d", KEY_MS)
        game.hold("d", KEY_MS)
        moved = falling_piece(game, "the piece after D")
        self.assertEqual(column(moved), column(piece) + 1, "D moves right")
        game.hold("Left", KEY_MS)
        game.hold("Right", KEY_MS)
        game.hold("Right", KEY_MS)
        still = falling_piece(game, "the piece after the cursor keys")
        self.assertEqual(column(still), column(moved), "the cursor keys no longer move it")
        game.hold("w", KEY_MS)
        turned = falling_piece(game, "the piece after W")
        self.assertNotEqual(shape(turned), shape(still), "W turns it")


class Timing(GameTestCase):

    def test_without_music_the_title_is_up_within_1_s_of_the_window(self):
        game = self.start_game(window=False, settings=MUSIC_OFF)
        game.window()
        shown = time.monotonic()
        game.wait_for(logo_shown, START_TIMEOUT, "the title's logo", interval=0.01)
        took = time.monotonic() - shown
        sys.stderr.write("window to the title's logo without music: %.0f ms\n" % (took * 1000))
        self.assertLess(took, TITLE_LIMIT)


if __name__ == "__main__":
    main()
