#!/usr/bin/env python3
"""The game played with a gamepad alone: the test pad (harness/pad.py), which
the game reads through the library's own joystick driver, named in the
settings file.

- A whole run by the pad: START leaves the title; the menu's marker walks
  down and up the levels and A picks the marked one; the autoplayer wins
  the hundred pieces with A and the d-pad, START pausing and resuming play
  on the way (the d-pad does nothing while paused); the name is spelled
  arcade style (up, right, up, up, A, down, START), each step seen on the
  screen, and stands on the title's board and in user.dat; BACK held in
  the menu quits, not before a second has passed.
- A pad plugged in late: found on the title, where START then leaves it;
  the marker stays on level 1 at up and picks level 2 after down; the
  d-pad moves the piece and A turns it; pulled out, the pad pauses play,
  and plugged in again its START goes on with nothing left held; held
  down, the d-pad drops pieces until the game is lost. Then a brushed BACK
  quits nothing, the marker starts again on level 1, whose count differs
  from level 2's, and BACK held in play quits.
"""

import sys
import time

from harness import GameTestCase, main
from harness import autoplayer as ap
from harness.pad import A, AXIS_MAX, BACK, DPAD_X, DPAD_Y, START, TestPad, pad_folder
from package.test_installed import logo_shown
from window.test_autoplay import (LEVEL_SIZE, PIECES, WON_GAME_LIMIT, board_rows, congratulations,
                                  game_over_picture, read_score_file, wait_board)
from window.test_desktop import WELL, banner_shown, top_row
from window.test_screens import (COUNT_X, COUNT_Y, CURTAIN_TIMEOUT, DIGIT, GREEN, START_TIMEOUT,
                                 curtain_rows, falling_cells, falling_piece, menu_shown, piece_cells,
                                 play_shown, shape)

PAD_SETTINGS = "[joystick]\njoystick_device = %s\n"
TAP_HOLD = 0.05        # s a tap is held: the game keeps only the latest state of its 10 ms polls
TAP_APART = 0.07       # s from a release to the next press, so that two taps are not one hold
TAP_RETRY = 1.0        # s a tap's effect is waited for before tapping again (a pad just plugged in)
FOUND_LIMIT = 6.0      # s for a pad plugged in to be found and its tap to act
MARKER_X = 386         # the marker ">" stands left of each level's number (405)
LEVEL_Y = {level: 200 + 20 * level for level in range(1, 6)}
PAUSE_AFTER = 3        # locks before the whole run's pause
PAUSE_WAIT = 2.0       # s for the pause picture to come or go after START
UNPLUG_LIMIT = 2.5     # s from the pad pulled out to the pause picture (pads are looked for each second)
STILL = 1.0            # s the well is watched to be still
QUIT_HOLD = 1.0        # s BACK is held before it quits
QUIT_LIMIT = 5.0       # s BACK is held at most, waiting for the game to end
BRUSH = 0.3            # s of a brushed BACK
DROP_LIMIT = 10.0      # s for a piece held down to lock
LOSE_LIMIT = 60.0      # s for the pieces held down to fill the well
NAME = "AB9"           # up from a blank gives A, up twice B, down 9
NAME_ROW = (ap.ECHO_X, ap.ECHO_Y, 7 * ap.ECHO_STEP, 20)  # the name's letters and the cursor's mark
STEP_WAIT = 3.0        # s for one step of the name entry to show


# ------------------------------------------------------------ the pad's taps

def tap(pad, button):
    pad.tap(button, TAP_HOLD)
    time.sleep(TAP_APART)  # spaces it from the next tap


def point(pad, axis, sign):
    """The d-pad pushed one way for a tap and let go."""
    pad.axis(axis, sign * AXIS_MAX)
    try:
        time.sleep(TAP_HOLD)  # the tap's length
    finally:
        pad.axis(axis, 0)
    time.sleep(TAP_APART)


def tap_until(game, pad, button, shown, what, timeout=FOUND_LIMIT):
    """Tap button until shown(shot): a pad just plugged in is found within
    a second or two, and a tap before that goes unseen. Each tap's effect
    is waited for long enough that a second tap does not act twice."""
    deadline = time.monotonic() + timeout
    while True:
        tap(pad, button)
        shot = game.wait_for(shown, TAP_RETRY, what, fail=False)
        if shot is not None:
            return shot
        if time.monotonic() > deadline:
            path = game.save_artifact("no-effect")
            raise AssertionError("tapping %d for %.0f s did not bring %s; last screen: %s" % (
                button, timeout, what, path))


def leave_title(game, pad):
    tap_until(game, pad, START, lambda s: curtain_rows(s) or menu_shown(s), "the curtain after START")
    return game.wait_for(menu_shown, CURTAIN_TIMEOUT, "the risk-level menu")


# ------------------------------------------------------------ what the screen shows

def marked_levels(shot):
    """The levels with the pad's green marker before their number."""
    return [level for level, y in LEVEL_Y.items() if shot.has_color((MARKER_X, y, 16, 16), GREEN)]


def wait_marker(game, level, what):
    return game.wait_for(lambda s: marked_levels(s) == [level], 2, "the marker on level %d %s" % (level, what))


def count_digit(shot, i):
    return shot.crop_key((COUNT_X + DIGIT * i, COUNT_Y, DIGIT, DIGIT))


def place_rect(i):
    return (ap.ECHO_X + ap.ECHO_STEP * i, ap.ECHO_Y, ap.ECHO_STEP, ap.TEXT_ROWS)


def cursor_places(shot):
    """The places the yellow mark under the name stands under."""
    return {(x - ap.ECHO_X) // ap.ECHO_STEP for x, _ in ap.screen_ink(shot, NAME_ROW, ap.PROMPT_YELLOW)}


def piece_in(shot):
    """The falling piece's cells once it is wholly in the well, else None."""
    cells = falling_cells(piece_cells(shot))
    return cells if len(cells) == 4 and top_row(cells) >= 1 else None


def column(cells):
    return min(c for c, _ in cells)


def is_square(cells):
    return shape(cells) == frozenset({(0, 0), (0, 1), (1, 0), (1, 1)})


class PadGame(GameTestCase):

    def setUp(self):
        self.folder = pad_folder(self, "kubiral-pad-game-")

    def start_with_pad(self, plugged=True):
        """The pad, then the game reading it; the game is stopped first."""
        pad = TestPad(self.folder, plugged=plugged)
        self.addCleanup(pad.stop)
        return pad, self.start_game(settings=PAD_SETTINGS % pad.device)

    def assert_still(self, game, since, what):
        """The well stays as it is in since for STILL seconds."""
        end = time.monotonic() + STILL
        while time.monotonic() < end:
            self.assertEqual(game.screenshot().changed(since, WELL), 0, what)
            time.sleep(0.1)

    def quit_with_back(self, game, pad, where):
        """BACK held until the game ends: not before a second, status 0."""
        pressed = time.monotonic()
        pad.button(BACK, True)
        try:
            status = game.wait_exit(QUIT_LIMIT)
        finally:
            pad.button(BACK, False)
        took = time.monotonic() - pressed
        sys.stderr.write("BACK held in %s: the game ended after %.0f ms\n" % (where, took * 1000))
        self.assertEqual(status, 0)
        self.assertGreaterEqual(took, QUIT_HOLD, "BACK quit before it was held a second")

    def drop_piece(self, game, pad):
        """The d-pad held down until the piece locks (the count changes)."""
        before = ap.rect_key(game.screenshot(), ap.COUNT_RECT)
        pad.axis(DPAD_Y, AXIS_MAX)
        try:
            game.wait_for(lambda s: ap.rect_key(s, ap.COUNT_RECT) != before, DROP_LIMIT, "the piece held down to lock")
        finally:
            pad.axis(DPAD_Y, 0)
        time.sleep(TAP_APART)

    # ------------------------------------------------------------ a whole run

    def test_a_whole_run_by_pad_alone(self):
        pad, game = self.start_with_pad()
        glyphs = ap.Glyphs()
        self.assertTrue(ap.learn_default_board(glyphs, wait_board(game)), "no glyphs learned from the board")

        # The marker starts on level 1 and walks the levels, one a tap.
        menu = leave_title(game, pad)
        self.assertEqual(marked_levels(menu), [1], "the marker starts on level 1")
        for sign, level in ((1, 2), (1, 3)):
            point(pad, DPAD_Y, sign)
            wait_marker(game, level, "after down")
        for sign, level in ((-1, 2), (-1, 1)):
            point(pad, DPAD_Y, sign)
            wait_marker(game, level, "after up")
        tap(pad, A)
        game.wait_for(play_shown, CURTAIN_TIMEOUT + 1, "the play screen after A")

        def pause_and_go_on(player):
            if player.locks != PAUSE_AFTER:
                return
            going = game.screenshot()
            tap(pad, START)
            stopped = game.wait_for(banner_shown(going), PAUSE_WAIT, "the pause picture after START")
            point(pad, DPAD_X, -1)
            self.assert_still(game, stopped, "the well moved while paused")
            tap(pad, START)
            game.wait_for(lambda s: not banner_shown(going)(s), PAUSE_WAIT, "the pause picture to go after START")

        # Won by the autoplayer on the pad: a game that did not go on after
        # the pause, or took a wrong level, would not end at the hundredth lock.
        player = ap.AutoPlayer(game, log=lambda m: sys.stderr.write(m + "\n"), controls=ap.PadControls(pad))
        started = time.monotonic()
        player.play(PIECES, LEVEL_SIZE, deadline=started + WON_GAME_LIMIT, between=pause_and_go_on)
        sys.stderr.write("won by pad: %.1f s, %d rows, %d points, %d corrections, %d resyncs\n" % (
            time.monotonic() - started, player.rows_cleared, player.points, player.corrections, player.resyncs))
        self.assertEqual(player.locks, PIECES)
        game.wait_for(congratulations, 10, "the congratulations screen")

        self.spell_name(game, pad, glyphs)

        # The title's board holds the name, and so does the score file.
        expected = ap.expected_board(ap.DEFAULT_TABLE, NAME, player.points)
        ink = wait_board(game)
        self.assertEqual([name for name, _ in ap.read_board(glyphs, ink)], [name for name, _ in board_rows(expected)],
                         "the names on the board")
        self.assertEqual(read_score_file(game.workdir), [("%-7s" % n, v) for n, v in expected])

        leave_title(game, pad)
        wait_marker(game, 1, "in the next game's menu")
        self.quit_with_back(game, pad, "the menu")

    def spell_name(self, game, pad, glyphs):
        """NAME spelled on the pad, each step seen; its glyphs learned from the echo."""
        before = game.wait_for(lambda s: s.has_color(ap.PROMPT_RECT, ap.PROMPT_YELLOW), 20, "the name prompt")

        def letter(shot, i):
            """The red of place i that was not there before, from the place's corner."""
            x0, y0 = place_rect(i)[:2]
            new = ap.screen_ink(shot, place_rect(i), ap.ECHO_RED) - ap.screen_ink(before, place_rect(i), ap.ECHO_RED)
            return frozenset((x - x0, y - y0) for x, y in new)

        def step(act, what, shown):
            act()
            return game.wait_for(shown, STEP_WAIT, what)

        def cursor_at(i):
            return lambda s: cursor_places(s) == {i}

        game.wait_for(cursor_at(0), STEP_WAIT, "the cursor's mark under the first place")
        shot = step(lambda: point(pad, DPAD_Y, -1), "a letter after up", lambda s: letter(s, 0))
        first = letter(shot, 0)
        step(lambda: point(pad, DPAD_X, 1), "the cursor on the second place after right", cursor_at(1))
        shot = step(lambda: point(pad, DPAD_Y, -1), "a letter at the second place", lambda s: letter(s, 1))
        self.assertEqual(letter(shot, 1), first, "up from a blank gives the same letter at each place")
        shot = step(lambda: point(pad, DPAD_Y, -1), "the next letter after a second up",
                    lambda s: letter(s, 1) not in (first, frozenset()))
        second = letter(shot, 1)
        step(lambda: tap(pad, A), "the cursor on the third place after A", cursor_at(2))
        shot = step(lambda: point(pad, DPAD_Y, 1), "a letter after down", lambda s: letter(s, 2))
        third = letter(shot, 2)
        self.assertNotIn(third, (first, second), "down from a blank goes the other way round")
        self.assertEqual(letter(shot, 0), first, "the first letter stays")
        self.assertEqual(letter(shot, 1), second, "the second letter stays")

        shot = step(lambda: tap(pad, START), "OK! after START",
                    lambda s: s.has_color(ap.OK_RECT, ap.PROMPT_YELLOW))
        for i, ch in enumerate(NAME):
            cells = letter(shot, i)
            width = max(x for x, _ in cells) + 1
            ink = [[(x, y) in cells for x in range(width)] for y in range(ap.TEXT_ROWS)]
            glyphs.learn(ch, ap.ink_columns(ink, 0, width, 0))
        for i in range(len(NAME), 7):
            self.assertFalse(letter(shot, i), "a letter at place %d, past the name" % (i + 1))

    # ------------------------------------------------------------ a pad plugged in late

    def test_a_pad_plugged_in_late(self):
        pad, game = self.start_with_pad(plugged=False)
        game.wait_for(logo_shown, START_TIMEOUT, "the title")
        game.wait_until(lambda: game.elapsed() >= 3.0, 5, "3 s from the game's start")
        pad.plug()
        menu = leave_title(game, pad)
        self.assertEqual(marked_levels(menu), [1], "the marker on level 1")
        point(pad, DPAD_Y, -1)  # up from the first level stays there
        point(pad, DPAD_Y, 1)
        wait_marker(game, 2, "after up and down")
        tap(pad, START)
        level_2 = game.wait_for(play_shown, CURTAIN_TIMEOUT + 1, "the play screen after START")

        # A square would look the same turned: dropped for the next piece.
        for _ in range(4):
            piece = falling_piece(game, "a falling piece")
            if not is_square(piece):
                break
            self.drop_piece(game, pad)
        else:
            self.fail("only squares came")
        point(pad, DPAD_X, -1)
        moved = piece_in(game.wait_for(lambda s: piece_in(s) and column(piece_in(s)) != column(piece), 2,
                                       "the piece moved by the d-pad"))
        self.assertEqual(column(moved), column(piece) - 1, "the d-pad's left moves the piece one column")
        tap(pad, A)
        game.wait_for(lambda s: piece_in(s) and shape(piece_in(s)) != shape(moved), 2, "the piece turned by A")

        # Pulled out: play pauses as on a lost focus, within the second
        # between two looks for pads.
        going = game.screenshot()
        pulled = time.monotonic()
        pad.unplug()
        stopped = game.wait_for(banner_shown(going), UNPLUG_LIMIT, "the pause picture after the pad went")
        sys.stderr.write("pad pulled out: paused within %.0f ms\n" % ((stopped.taken - pulled) * 1000))
        self.assert_still(game, stopped, "the well moved with the pad pulled out")

        # Plugged in again, its START goes on, and the piece falls in its column.
        pad.plug()
        tap_until(game, pad, START, lambda s: not banner_shown(going)(s), "the pause picture to go after START")
        resumed = falling_piece(game, "the piece after the pause")
        fell = piece_in(game.wait_for(lambda s: piece_in(s) and top_row(piece_in(s)) > top_row(resumed), 2,
                                      "the piece falling again"))
        self.assertEqual(column(fell), column(resumed), "nothing is left held: the piece stays in its column")

        # Held down, every piece drops in the middle until the well is full.
        pad.axis(DPAD_Y, AXIS_MAX)
        try:
            game.wait_for(lambda s: not play_shown(s), LOSE_LIMIT, "the end of the game", interval=0.1)
        finally:
            pad.axis(DPAD_Y, 0)
        game.wait_for(game_over_picture, 10, "the game-over picture")
        game.wait_for(logo_shown, 20, "the title after the game-over picture")

        menu = leave_title(game, pad)
        self.assertEqual(marked_levels(menu), [1], "the marker starts again on level 1")
        pad.button(BACK, True)
        time.sleep(BRUSH)  # a brush of BACK, well short of its second
        pad.button(BACK, False)
        end = time.monotonic() + QUIT_HOLD + 0.5
        while time.monotonic() < end:
            self.assertTrue(game.alive(), "a brushed BACK quit")
            self.assertTrue(menu_shown(game.screenshot()), "a brushed BACK left the menu")
            time.sleep(0.1)
        tap(pad, A)
        level_1 = game.wait_for(play_shown, CURTAIN_TIMEOUT + 1, "the play screen after A")
        self.assertEqual(count_digit(level_1, 0), count_digit(level_2, 0))
        self.assertNotEqual(count_digit(level_1, 1), count_digit(level_2, 1),
                            "level 1's 20 pieces and level 2's 50 show alike")
        self.quit_with_back(game, pad, "play")


if __name__ == "__main__":
    main()
