"""Whole games through the real window: one won at risk level 1, one lost,
and the won game's score still on the board after a restart. The winner's
name is typed at a quick typist's pace, 30 ms a key, and then the window is
closed, which enters it as Enter would. A third game is won to press ESC
during its congratulations picture, which ends the game at once.

The autoplayer (autoplayer.py) reads the screen and sends keys; the score
file is read back afterwards with score_table, a checker built from the
game's own score code.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time


from harness import autoplayer as ap
import harness

LEVEL_SIZE = 20              # risk level 1: five levels of 20 pieces
PIECES = 5 * LEVEL_SIZE
NAME = "BOT189"              # 8 and 9 are digits the default rows lack
TYPING_MS = 30               # between two keys of the name
WON_GAME_LIMIT = 600.0       # seconds for the hundred pieces
LOST_GAME_LIMIT = 120.0
ECHO_WAIT = 5.0              # seconds for the typed name and OK! to show
CLOSE_LIMIT = 1.0            # seconds from the close button to the end of the game
ESC_LIMIT = 1.0              # seconds from ESC to the end (about 0.1 s; room for a loaded machine)
FINAL_BLUE = (0, 97, 168)    # the congratulations screen's background


def score_table_tool():
    return os.environ.get("KUBIRAL_SCORE_TABLE") or os.path.join(
        harness.REPO, "build", "tests", "score_table")


def read_score_file(folder):
    """[(name, value)] of user.dat in folder, read by the game's score code
    from a copy, so that the game's own file is never touched."""
    with tempfile.TemporaryDirectory(prefix="kubiral-scores-") as tmp:
        shutil.copy(os.path.join(folder, "user.dat"), os.path.join(tmp, "user.dat"))
        done = subprocess.run([score_table_tool(), tmp], capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise AssertionError("score_table failed (%d): %s" % (done.returncode, done.stdout + done.stderr))
    rows = [line.split("|") for line in done.stdout.splitlines()]
    return [(name, int(value)) for name, _, value in rows]


def board_rows(table):
    """How the board rows of a table look to the glyph reader."""
    return [(name.replace(" ", ""), "%07d" % value) for name, value in table[:ap.BOARD_ROWS]]


def wait_board(game, timeout=45.0):
    """The title's score board once it has stopped growing: its pixels."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        shot = game.wait_for(ap.board_visible, max(1.0, deadline - time.monotonic()),
                             "the score board on the title")
        ink = ap.board_ink(shot)
        if ink == last:
            return ink
        last = ink
        if time.monotonic() > deadline:
            raise AssertionError("the score board kept changing")
        time.sleep(0.3)


def choose_risk_level(game, key="1", timeout=30.0):
    """Enter on the title (held across a poll) until the menu shows, then a digit."""
    deadline = time.monotonic() + timeout
    while True:
        game.hold("Return", 250)
        shot = game.screenshot()
        if shot.has_color((420, 200, 200, 12), ap.PROMPT_YELLOW):
            break
        if time.monotonic() > deadline:
            game.save_artifact("no-menu")
            raise AssertionError("no risk-level menu within %.0f s" % timeout)
        time.sleep(0.3)
    game.xdotool("key", key)


def type_name(game, glyphs, name, enter=True):
    """Type name, TYPING_MS a key, once the prompt shows, and Enter if asked;
    check that every character is echoed in its place and learn each one's
    glyph from its echo."""
    before = game.wait_for(lambda s: s.has_color(ap.PROMPT_RECT, ap.PROMPT_YELLOW), 20, "the name prompt")

    def echo(shot, rect):  # the picture behind may hold the echo's red too
        return ap.screen_ink(shot, rect, ap.ECHO_RED) - ap.screen_ink(before, rect, ap.ECHO_RED)

    def place(i):
        return (ap.ECHO_X + ap.ECHO_STEP * i, ap.ECHO_Y, ap.ECHO_STEP, ap.TEXT_ROWS)

    game.xdotool("type", "--delay", TYPING_MS, name)
    if enter:
        game.xdotool("key", "Return")  # typed, a newline would be the Linefeed key
        shot = game.wait_for(lambda s: s.has_color(ap.OK_RECT, ap.PROMPT_YELLOW), ECHO_WAIT, "OK! after the name")
    else:
        shot = game.wait_for(lambda s: echo(s, place(len(name) - 1)), ECHO_WAIT, "the echo of the last character")

    def echoed(rect):
        return echo(shot, rect)
    for i, ch in enumerate(name):
        new = echoed(place(i))
        if not new:
            game.save_artifact("name-echo")
            raise AssertionError("%r, character %d of the name, was not echoed" % (ch, i + 1))
        x0 = min(x for x, _ in new)
        width = max(x for x, _ in new) - x0 + 1
        ink = [[(x0 + x, ap.ECHO_Y + y) in new for x in range(width)] for y in range(ap.TEXT_ROWS)]
        glyphs.learn(ch, ap.ink_columns(ink, 0, width, 0))
    if echoed((ap.ECHO_X + ap.ECHO_STEP * len(name), ap.ECHO_Y, ap.ECHO_STEP * (7 - len(name)), ap.TEXT_ROWS)):
        game.save_artifact("name-echo")
        raise AssertionError("more characters echoed than typed")


def congratulations(shot):
    return shot.fraction_color((0, 0, 1024, 200), FINAL_BLUE, 2, step=8) > 0.95


def game_over_picture(shot):
    """The game-over picture alone, centred on a black screen."""
    centre = shot.region((412, 349, 200, 70), step=2)
    return centre.dark_fraction() < 0.9 and \
        shot.region((250, 100, 150, 240), step=4).dark_fraction() == 1.0 and \
        shot.region((650, 250, 250, 200), step=4).dark_fraction() == 1.0


class AutoplayTest(harness.GameTestCase):

    def win_game(self, game):
        """Choose risk level 1 and win it; returns the player, at the
        congratulations screen."""
        choose_risk_level(game, "1")
        player = ap.AutoPlayer(game, log=lambda m: sys.stderr.write(m + "\n"))
        started = time.monotonic()
        player.play(PIECES, LEVEL_SIZE, deadline=started + WON_GAME_LIMIT)
        sys.stderr.write("won game: %.1f s, %d rows, %d points, %d resyncs\n" % (
            time.monotonic() - started, player.rows_cleared, player.points, player.resyncs))
        self.assertEqual(player.locks, PIECES)
        self.assertEqual(player.marks_seen, [1, 2, 3, 4], "level marks after each level-up")
        self.assertEqual(player.banners_seen, [1, 2, 3, 4], "level-up banner after each level-up")

        # The last frame of play: five marks, nothing left, the whole score
        # (the last piece's rows included).
        # A screenshot can fall between the parts of one frame reaching the
        # display, so each waits until the digits it reads are there too.
        shot = game.wait_for(lambda s: ap.marks_filled(s, player.empty_mark) == 5 and
                             player.digits.number_at(s, ap.COUNT_X, ap.COUNT_Y, 3) == 0,
                             3, "five level marks and no piece left")
        self.assertEqual(player.digits.number_at(shot, ap.SCORE_X, ap.SCORE_Y, 7), player.points)

        shot = game.wait_for(lambda s: congratulations(s) and
                             player.digits.number_at(s, 500, 510, 7) is not None,
                             10, "the congratulations screen and its score")
        self.assertEqual(player.digits.number_at(shot, 500, 510, 7), player.points,
                         "final score on the congratulations screen")
        return player

    def test_won_game_enters_the_board_and_survives_a_restart(self):
        game = self.start_game()
        glyphs = ap.Glyphs()
        ink = wait_board(game)
        self.assertTrue(ap.learn_default_board(glyphs, ink), "no glyphs learned from the board")
        self.assertEqual(ap.read_board(glyphs, ink), board_rows(ap.DEFAULT_TABLE))

        player = self.win_game(game)

        # The name typed quickly, then the window closed instead of Enter:
        # the name is entered as it stands and the game ends.
        type_name(game, glyphs, NAME, enter=False)
        closed = time.monotonic()
        harness.send_close(game.display, game.wid)
        status = game.wait_exit(10)
        took = time.monotonic() - closed
        sys.stderr.write("closed during the name entry: status %s after %.0f ms\n" % (status, took * 1000))
        self.assertEqual(status, 0)
        self.assertLess(took, CLOSE_LIMIT)

        expected = ap.expected_board(ap.DEFAULT_TABLE, NAME, player.points)
        stored = read_score_file(game.workdir)
        sys.stderr.write("name typed at %d ms a key: stored %s\n" % (
            TYPING_MS, [n for n, v in stored if v == player.points]))
        self.assertEqual(stored, [("%-7s" % n, v) for n, v in expected])
        with open(os.path.join(game.workdir, "user.dat"), "rb") as f:
            scores = f.read()
        game.stop()

        again = self.start_game(scores=scores)
        self.assertEqual(ap.read_board(glyphs, wait_board(again)), board_rows(expected),
                         "the board after a restart")

    def test_escape_during_the_congratulations_ends_the_game_at_once(self):
        game = self.start_game()
        self.win_game(game)
        time.sleep(1.0)
        self.assertTrue(congratulations(game.screenshot()), "the picture shows for 5 s")
        pressed = time.monotonic()
        game.press("Escape")
        status = game.wait_exit(10)
        took = time.monotonic() - pressed
        sys.stderr.write("ESC during the congratulations: status %s after %.0f ms\n" % (status, took * 1000))
        self.assertEqual(status, 0)
        self.assertLess(took, ESC_LIMIT)
        self.assertEqual(read_score_file(game.workdir), ap.DEFAULT_TABLE, "no name was entered")

    def test_lost_game_shows_game_over_and_asks_no_name(self):
        game = self.start_game()
        choose_risk_level(game, "1")
        player = ap.AutoPlayer(game)
        player.play(PIECES, LEVEL_SIZE, careless=True, deadline=time.monotonic() + LOST_GAME_LIMIT)
        self.assertTrue(player.topped or player.ended, "the careless player should have topped out")
        self.assertLess(player.locks, LEVEL_SIZE)
        game.wait_for(game_over_picture, 10, "the game-over picture")
        # No name is asked: the title comes back without the prompt.
        deadline = time.monotonic() + 45
        while True:
            shot = game.screenshot()
            self.assertFalse(shot.has_color(ap.PROMPT_RECT, ap.PROMPT_YELLOW), "a name was asked for")
            if ap.board_visible(shot):
                break
            self.assertLess(time.monotonic(), deadline, "no title after the game-over picture")
            time.sleep(0.2)
        self.assertEqual(read_score_file(game.workdir), ap.DEFAULT_TABLE)


if __name__ == "__main__":
    harness.main()
