#!/usr/bin/env python3
"""The title screen in a real window: the backdrop alone at first, then the
logo, the version, the credit, the score board and the waving banner, each
growing in at its place and in that order; Enter leaves it at any moment,
but only when pressed while the title is up.
All seven entries of the score board can be read.

The art may change, so the checks look at where things are drawn and in
which order they come, not at the pictures themselves; only the score
board's text colours are the game's own fixed colours.
"""

import os
import subprocess
import tempfile
import time

from harness import autoplayer as ap
from harness import REPO, GameTestCase, main

# The middle of the screen, between the backdrop's two bands (left pieces
# end by x 309, the right band starts at 720): only the title draws here.
MIDDLE = (330, 0, 720 - 330, 768)

# Full-size places, (x, y, w, h), in the order they grow in.
PLACES = [
    ("logo", (311, 100, 402, 201)),
    ("version", (410, 300, 204, 51)),
    ("credit", (392, 400, 240, 60)),
    ("score board", (377, 500, 300, 171)),
    ("banner", (385, 700, 250, 68)),  # its 250 x 450 canvas, cut by the screen
]
# Rows where only that element can be lit, within the middle columns.
PROBES = {
    "logo": (330, 100, 390, 200),
    "version": (330, 301, 390, 50),
    "credit": (330, 400, 390, 60),
    "score board": (330, 500, 390, 171),
    "banner": (330, 700, 390, 68),
}
ORDER = [name for name, _ in PLACES]
BANDS = [(0, 0, 310, 768), (720, 0, 304, 768)]

# The board: a 200 x 114 picture drawn one and a half times as large.
BOARD_X, BOARD_Y, BOARD_SCALE = 377, 500, 1.5
HEADING = (255, 255, 10)
ROW_TOPS = [15 + 14 * k for k in range(7)]  # in the board picture
DIGITS_X = 100                              # likewise

# A table whose seventh entry is made only of letters and digits that the six
# rows above it show: what those rows teach is enough to read it.
TABLE = [("BEN", 9150), ("DORI", 8427), ("LIN", 6307), ("HUGO", 4286),
         ("EMIL", 3109), ("NOEL", 2650), ("LEON", 1050)]

START_TIMEOUT = 20   # start-up, the title tune's opening rest, the first frames
BUILD_TIMEOUT = 25   # from the first shot to the whole title on screen
MENU_TIMEOUT = 8     # Enter, the curtain, the menu


def lit(p):
    return p != (0, 0, 0)


def lit_count(shot, rect, step=2):
    pixels = shot.pixels(rect, step)
    return len(pixels) - pixels.count((0, 0, 0))


# The board comes in small and its text is thin: a sparse look could miss it.
PROBE_STEPS = {"score board": 1}


def visible(shot):
    """Names of the title elements on screen, in growing order."""
    return [name for name in ORDER if lit_count(shot, PROBES[name], step=PROBE_STEPS.get(name, 3)) > 0]


def backdrop_shown(shot):
    return any(lit_count(shot, band, step=4) for band in BANDS)


def menu_shown(shot):
    return shot.has_color((420, 200, 200, 16), (255, 255, 0))


def lit_outside_places(shot):
    """Lit pixels of the middle columns that lie in none of the places."""
    x0, y0, w, h = MIDDLE
    stray = []
    for yy in range(y0, y0 + h, 2):
        row = shot.pixels((x0, yy, w, 1))
        for i, p in enumerate(row):
            if not lit(p):
                continue
            xx = x0 + i
            if not any(px <= xx < px + pw and py <= yy < py + ph for _, (px, py, pw, ph) in PLACES):
                stray.append((xx, yy, p))
    return stray


def lit_bbox(shot, rect):
    x0, y0, w, h = rect
    xs, ys = [], []
    for yy in range(y0, y0 + h):
        for i, p in enumerate(shot.pixels((x0, yy, w, 1))):
            if lit(p):
                xs.append(x0 + i)
                ys.append(yy)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def board_rows(shot):
    """Per row of the board, the shapes of its name and of its score: each the
    lit lines of the row in that field's colour family, with the lines that
    the stretching doubled counted once, so that equal text gives equal shapes
    whichever of its lines were doubled."""
    split = BOARD_X + int(DIGITS_X * BOARD_SCALE)

    def shape(lines):
        out = []
        for line in lines:
            if line and (not out or out[-1] != line):
                out.append(line)
        return tuple(out)

    rows = []
    for top in ROW_TOPS:
        y0 = BOARD_Y + int(top * BOARD_SCALE)
        y1 = BOARD_Y + int((top + 14) * BOARD_SCALE)
        names, scores = [], []
        for yy in range(y0, y1):
            line = shot.pixels((BOARD_X, yy, 300, 1))
            names.append(frozenset(BOARD_X + i for i, (r, g, b) in enumerate(line)
                                   if g == 255 and b == 0 and BOARD_X + i < split))
            scores.append(frozenset(BOARD_X + i for i, (r, g, b) in enumerate(line)
                                    if g == 255 and b == 200 and BOARD_X + i >= split))
        rows.append((shape(names), shape(scores)))
    return rows


def packed_table(table):
    """user.dat holding table, written by the game's own score code."""
    writer = os.environ.get("KUBIRAL_SCORE_WRITER") or os.path.join(
        REPO, "build", "tests", "score_crash_writer")
    text = "".join("%-7s%07d" % entry for entry in table)
    with tempfile.TemporaryDirectory(prefix="kubiral-table-") as folder:
        subprocess.run([writer, folder, "-1", text], check=True, timeout=30)
        with open(os.path.join(folder, "user.dat"), "rb") as f:
            return f.read()


def board_standing(game):
    """The first shot in which the whole board, once up, has stood still for a while."""
    board = PLACES[3][1]
    previous = [None]

    def still(shot):  # against a shot taken at least 5 frames before
        same = previous[0] is not None and shot.changed(previous[0], board) == 0
        previous[0] = shot if ap.board_visible(shot) else None
        return same
    return game.wait_for(still, START_TIMEOUT + BUILD_TIMEOUT, "the score board at its full size",
                         interval=0.2)


class TitleScreenTest(GameTestCase):

    def watch_title_build_up(self, game):
        """Screenshots from the first frames until the whole title stands;
        returns [(time, visible names, backdrop seen)] and the last shot."""
        seen = []
        deadline = time.monotonic() + START_TIMEOUT + BUILD_TIMEOUT
        while True:
            shot = game.screenshot()
            names = visible(shot)
            seen.append((shot.taken, names, backdrop_shown(shot)))
            if len(names) == len(ORDER):
                return seen, shot
            if time.monotonic() > deadline:
                self.fail("the whole title did not come within %d s; last seen: %s"
                          % (START_TIMEOUT + BUILD_TIMEOUT, names))
            if not game.alive():
                self.fail("the game ended on the title: %s" % game.stderr()[-300:])
            time.sleep(0.05)

    def test_title_grows_in_order_to_its_places_and_enter_leaves_it(self):
        game = self.start_game()  # no score file: the board shows the defaults
        seen, _ = self.watch_title_build_up(game)

        self.assertEqual(seen[0][1], [], "the first frames show the backdrop only")
        for taken, names, _ in seen:
            self.assertEqual(names, ORDER[:len(names)],
                             "each element comes only after the ones before it")
        first = {}
        for taken, names, backdrop in seen:
            for name in names + (["backdrop"] if backdrop else []):
                first.setdefault(name, taken)
        # The backdrop's pieces start above the screen and take 2 s to come in.
        self.assertIn("backdrop", first, "the backdrop's pieces fall in")
        self.assertGreater(first["backdrop"], first["logo"], "the logo comes before the first piece")
        # Logo from frame 11, banner from frame 186, 40 ms apart: 7 s.
        gap = first["banner"] - first["logo"]
        self.assertGreater(gap, 5.0, "logo to banner")
        self.assertLess(gap, 15.0, "logo to banner")

        # Frame 262: the board stands at 300 x 171 and stops growing.
        full = board_standing(game)
        self.assertEqual(lit_outside_places(full)[:5], [], "lit pixels outside the title's places")
        for name, rect in PLACES:
            with self.subTest(name):
                self.assertGreater(lit_count(full, rect), rect[2] * rect[3] // 4 // 20,
                                   "%s barely drawn" % name)
        for name, (x, y, w, h) in PLACES[:3]:
            with self.subTest(name):
                x0, y0, x1, y1 = lit_bbox(full, (x, y, w, h))
                self.assertGreater(x1 - x0, w * 0.6, "%s at full width" % name)

        # The seven default entries: the same name and a different score on
        # each row, the seventh as whole as the others.
        heading = full.bbox_color((BOARD_X, BOARD_Y, 300, 22), HEADING)
        self.assertIsNotNone(heading, "the board's heading")
        self.assertLess(heading[1], BOARD_Y + 5)
        rows = board_rows(full)
        names = {name for name, _ in rows}
        scores = [score for _, score in rows]
        self.assertEqual(len(rows), 7)
        self.assertTrue(all(name and score for name, score in rows), "a name and a score on each row")
        self.assertEqual(len(names), 1, "the same default name on every row")
        self.assertEqual(len(set(scores)), 7, "a different score on every row")

        # From here the title only waves and the backdrop falls.
        time.sleep(0.3)
        later = game.screenshot()
        for name, rect in PLACES[:4]:
            with self.subTest(name):
                self.assertEqual(later.changed(full, rect), 0, "%s stands still" % name)
        self.assertGreater(later.changed(full, PLACES[4][1]), 100, "the banner waves")
        self.assertGreater(sum(later.changed(full, band, step=2) for band in BANDS), 0,
                           "the backdrop falls")

        game.hold("Return", 300)
        game.wait_for(menu_shown, MENU_TIMEOUT, "the menu after Enter on the whole title")

    def test_all_seven_entries_of_a_table_can_be_read(self):
        game = self.start_game(scores=packed_table(TABLE))
        ink = ap.board_ink(board_standing(game))
        glyphs = ap.Glyphs()
        for k, (name, value) in enumerate(TABLE[:6]):  # lines whose glyphs touch teach nothing
            name_ink, score_ink = ap.board_row(ink, k)
            glyphs.learn_line(name, name_ink)
            glyphs.learn_line("%07d" % value, score_ink)
        self.assertEqual(ap.read_board(glyphs, ink), [(name, "%07d" % value) for name, value in TABLE])

    def test_enter_held_from_the_start_is_no_press_on_the_title(self):
        # The title acts on presses made while it is up; a key already down
        # as it comes is not one, however long it is held.
        game = self.start_game()
        game.press("Return")
        try:
            game.wait_for(lambda s: "logo" in visible(s), START_TIMEOUT, "the logo with Enter held")
            time.sleep(1.0)
            self.assertFalse(menu_shown(game.screenshot()), "Enter held from the start left the title")
        finally:
            game.release("Return")
        game.hold("Return", 50)
        game.wait_for(menu_shown, MENU_TIMEOUT, "the menu after a fresh Enter")

    def test_enter_while_the_titles_grow_leaves_at_once(self):
        game = self.start_game()
        growing = game.wait_for(lambda s: "logo" in visible(s), START_TIMEOUT, "the logo growing in")
        self.assertNotIn("score board", visible(growing))
        game.hold("Return", 300)
        pressed = time.monotonic()
        game.wait_for(menu_shown, MENU_TIMEOUT, "the menu after Enter on the growing title")
        self.assertLess(time.monotonic() - pressed, MENU_TIMEOUT)


if __name__ == "__main__":
    main()
