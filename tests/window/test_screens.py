#!/usr/bin/env python3
"""The screens in a real window: title, curtain, risk-level menu, the play
screen's layout, a piece under the keys, pause, topping out, and quitting.

Positions are the ones the game draws at; colours of art come from the
screen itself (a tile compared with its neighbours, a digit with another
place that shows the same digit), so that new art does not break the tests.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from harness import GameTestCase, binary_path, data_path, main

# Where the game draws.
GRID_X, GRID_Y, CELL = 250, 100, 26  # the 12 x 24 drawn grid
WELL_X = GRID_X + CELL               # first well column
WELL_COLS, WELL_ROWS = 10, 23
FLOOR_Y = GRID_Y + WELL_ROWS * CELL  # 698
BORDER_TILE = 22
PREVIEW = (710, 140, 100, 100)
SCORE_X, SCORE_Y = 670, 280          # first of seven digits, 20 px apart
COUNT_X, COUNT_Y = 705, 410          # first of three digits
DIGIT = 20
MARK_X, MARK_Y, MARK_STEP = 640, 570, 40
CAPTIONS = {"next": (700, 100, 70, 20), "score": (690, 250, 90, 20),
            "pieces left": (690, 380, 90, 20), "level": (690, 520, 90, 20)}
PAUSE_BANNER = (330, 250, 160, 30)
GAME_OVER = (412, 349, 200, 70)
RAMP_TOP = 670

YELLOW, GREEN, WHITE, BLUE = (255, 255, 0), (0, 255, 0), (255, 255, 255), (0, 0, 255)
MENU_TEXTS = [  # x, y, colour, what
    (420, 200, YELLOW, "heading"),
    (405, 220, GREEN, "1."), (420, 220, WHITE, "level 1"),
    (405, 240, GREEN, "2."), (420, 240, WHITE, "level 2"),
    (405, 260, GREEN, "3."), (420, 260, WHITE, "level 3"),
    (405, 280, GREEN, "4."), (420, 280, WHITE, "level 4"),
    (405, 300, GREEN, "5."), (420, 300, WHITE, "level 5"),
    (75, 630, GREEN, "HINTS:"), (130, 630, WHITE, "hint 1"),
    (130, 650, WHITE, "hint 2"), (130, 670, WHITE, "hint 3"),
    (75, 700, GREEN, "CONTROLS:"), (160, 700, WHITE, "controls"),
    (240, 750, BLUE, "version line"),
]

START_TIMEOUT = 15  # start-up, the title tune's rests and the first title frames
CURTAIN_TIMEOUT = 5
KEY_MS = 50  # one action of the input tick, shorter than its 80 ms repeat


def dark(p, limit=24):
    return max(p) < limit


def screen_black(shot, rect=(0, 0, 1024, 768)):
    return shot.region(rect, step=8).dark_fraction() > 0.999


def curtain_rows(shot, rows=(0, 23)):
    """Tile rows that repeat every 32 px across the whole width: the curtain.

    Row 0 is covered in the curtain's first 23 frames and row 23 in the next
    24, so looking at those two is enough, and quick enough to catch it."""
    found = []
    for k in rows:
        line = shot.pixels((0, 32 * k + 16, 1024, 1))
        if any(not dark(p, 8) for p in line) and all(
                line[x] == line[x + 32] for x in range(0, 1024 - 32, 3)):
            found.append(k)
    return found


def menu_shown(shot):
    return shot.has_color((420, 200, 200, 16), YELLOW)


def cell_rect(col, row):
    """Screen rectangle of grid cell (col, row); grid column 0 is the left wall."""
    return (GRID_X + CELL * col, GRID_Y + CELL * row, CELL, CELL)


def play_shown(shot):
    """The floor is drawn: twelve identical tiles that are not black."""
    floor = [shot.crop_key(cell_rect(c, WELL_ROWS), 2) for c in range(12)]
    return len(set(floor)) == 1 and not screen_black(shot, cell_rect(0, WELL_ROWS))


def piece_cells(shot, rows=range(WELL_ROWS)):
    """Well cells (column 0-9, row) that hold a tile."""
    cells = set()
    for row in rows:
        for col in range(WELL_COLS):
            x, y, w, h = cell_rect(col + 1, row)
            if shot.region((x + 4, y + 4, w - 8, h - 8), step=3).dark_fraction() < 0.5:
                cells.add((col, row))
    return cells


def falling_cells(cells):
    """The topmost group of four joined cells: the falling piece while it is
    clear of the stack (the stack is whatever lies below, joined or not)."""
    left, groups = set(cells), []
    while left:
        group, todo = set(), [left.pop()]
        while todo:
            c, r = todo.pop()
            group.add((c, r))
            for n in ((c - 1, r), (c + 1, r), (c, r - 1), (c, r + 1)):
                if n in left:
                    left.remove(n)
                    todo.append(n)
        groups.append(group)
    pieces = [g for g in groups if len(g) == 4]
    return min(pieces, key=lambda g: min(r for _, r in g)) if pieces else set()


def shape(cells):
    """Cells moved to the origin, to compare shapes wherever they lie."""
    c0 = min(c for c, _ in cells)
    r0 = min(r for _, r in cells)
    return frozenset((c - c0, r - r0) for c, r in cells)


def press_for_curtain(game, key, what):
    """Hold key until the curtain it starts is on the screen.

    The whole curtain takes about 0.4 s, so it is watched for from the
    moment the key goes down. Returns the first screenshot that shows it."""
    game.press(key)
    try:
        return game.wait_for(lambda s: curtain_rows(s), CURTAIN_TIMEOUT, what, interval=0.003)
    finally:
        game.release(key)


def to_menu(game):
    game.wait_for(lambda s: not screen_black(s), START_TIMEOUT, "the title screen")
    press_for_curtain(game, "Return", "the curtain after the title")
    return game.wait_for(menu_shown, CURTAIN_TIMEOUT, "the risk-level menu")


def to_play(game, digit="1"):
    press_for_curtain(game, digit, "the curtain after the menu")
    return game.wait_for(play_shown, CURTAIN_TIMEOUT, "the play screen")


def falling_piece(game, what):
    """The falling piece's cells, once it is wholly inside the well."""
    def seen(shot):
        cells = falling_cells(piece_cells(shot))
        return len(cells) == 4 and min(r for _, r in cells) >= 1
    return falling_cells(piece_cells(game.wait_for(seen, 5, what, interval=0.02)))


class Screens(GameTestCase):

    # ------------------------------------------------------------ menu

    def check_menu(self, shot):
        for x, y, colour, what in MENU_TEXTS:
            box = shot.bbox_color((x - 3, y - 3, 130, 19), colour)
            self.assertIsNotNone(box, "menu text %s in %s at (%d, %d)" % (what, colour, x, y))
            self.assertTrue(x <= box[0] <= x + 4 and y <= box[1] <= y + 6,
                            "menu text %s starts at %s, drawn at (%d, %d)" % (what, box[:2], x, y))
        # Nothing else on the menu: no yellow or blue outside their lines,
        # black between the level list and the hints.
        self.assertEqual(shot.count_color((0, 0, 1024, 196), YELLOW) +
                         shot.count_color((0, 218, 1024, 550), YELLOW), 0)
        self.assertEqual(shot.count_color((0, 0, 1024, 746), BLUE), 0)
        self.assertTrue(screen_black(shot, (0, 330, 1024, 290)))
        # The version line ends with the project's contact line, in blue.
        box = shot.bbox_color((240, 748, 784, 20), BLUE)
        self.assertGreater(box[2], 240 + 250, "the version line is cut short")

    # ------------------------------------------------------------ play screen

    def check_layout(self, shot):
        # Walls and floor: every cell the same tile, and it is not black.
        tile = shot.crop_key(cell_rect(0, 0), 1)
        self.assertFalse(screen_black(shot, cell_rect(0, 0)), "the wall tile is drawn")
        walls = [cell_rect(0, r) for r in range(24)] + [cell_rect(11, r) for r in range(24)] + \
                [cell_rect(c, WELL_ROWS) for c in range(12)]
        for rect in walls:
            self.assertTrue(shot.crop_key(rect, 1) == tile,
                            "wall or floor tile at %s" % (rect,))
        self.assertTrue(screen_black(shot, (GRID_X - 20, GRID_Y, 18, 598)), "left of the grid")
        self.assertTrue(screen_black(shot, (GRID_X + 12 * CELL + 2, GRID_Y, 18, 598)),
                        "right of the grid")
        # The well below the first rows (where the piece may be) is empty.
        self.assertEqual(piece_cells(shot, range(8, WELL_ROWS)), set())

        # The frame of border tiles: all alike, not black, clipped at the bottom.
        border = shot.crop_key((5, 0, BORDER_TILE, BORDER_TILE))
        self.assertFalse(screen_black(shot, (5, 0, BORDER_TILE, BORDER_TILE)), "border tile")
        places = [(5, BORDER_TILE * k) for k in range(34)] + \
                 [(995, BORDER_TILE * k) for k in range(34)] + \
                 [(5 + BORDER_TILE * k, 0) for k in range(45)]
        for x, y in places:
            self.assertTrue(shot.crop_key((x, y, BORDER_TILE, BORDER_TILE)) == border,
                            "border tile at (%d, %d)" % (x, y))
        top_part = shot.crop_key((5, 0, BORDER_TILE, 20))
        for x in (5 + BORDER_TILE * k for k in range(45)):
            self.assertTrue(shot.crop_key((x, 748, BORDER_TILE, 20)) == top_part,
                            "bottom border tile at x %d" % x)
        self.assertTrue(screen_black(shot, (0, 0, 5, 700)), "left of the border")
        self.assertTrue(screen_black(shot, (1017, 0, 7, 700)), "right of the border")

        # The background: black above row 670, then one grey level per four rows.
        for x in (100, 600, 900):
            self.assertTrue(screen_black(shot, (x, 30, 1, 600)), "black background at x %d" % x)
            for y in range(RAMP_TOP, 748):
                g = (y - RAMP_TOP) // 4
                self.assertEqual(shot.pixel(x, y), (g, g, g), "grey ramp at (%d, %d)" % (x, y))

        # Captions: something inside each, black just around it.
        for what, (x, y, w, h) in CAPTIONS.items():
            self.assertFalse(screen_black(shot, (x, y, w, h)), "caption %s" % what)
            self.assertTrue(screen_black(shot, (x - 6, y - 6, w + 12, 5)), "above caption %s" % what)

        # Score 0000000 and pieces left 020: seven identical zeros; the count's
        # first and last digits are that zero, its middle one is not.
        zero = shot.crop_key((SCORE_X, SCORE_Y, DIGIT, DIGIT))
        self.assertFalse(screen_black(shot, (SCORE_X, SCORE_Y, DIGIT, DIGIT)), "score digit")
        for i in range(7):
            self.assertTrue(shot.crop_key((SCORE_X + DIGIT * i, SCORE_Y, DIGIT, DIGIT)) == zero,
                            "score digit %d is a zero" % i)
        self.assertTrue(screen_black(shot, (SCORE_X - 20, SCORE_Y, 19, DIGIT)), "before the score")
        self.assertTrue(screen_black(shot, (SCORE_X + 140, SCORE_Y, 20, DIGIT)), "after the score")
        count = [shot.crop_key((COUNT_X + DIGIT * i, COUNT_Y, DIGIT, DIGIT)) for i in range(3)]
        self.assertTrue(count[0] == zero, "pieces left, first digit 0")
        self.assertTrue(count[2] == zero, "pieces left, last digit 0")
        self.assertTrue(count[1] != zero, "pieces left, middle digit 2")
        self.assertFalse(screen_black(shot, (COUNT_X + DIGIT, COUNT_Y, DIGIT, DIGIT)))

        # Five level marks, all alike (no level done yet).
        mark = shot.crop_key((MARK_X, MARK_Y, 32, 32))
        self.assertFalse(screen_black(shot, (MARK_X, MARK_Y, 32, 32)), "level mark")
        for i in range(5):
            self.assertTrue(shot.crop_key((MARK_X + MARK_STEP * i, MARK_Y, 32, 32)) == mark,
                            "level mark %d" % i)
        self.assertTrue(screen_black(shot, (MARK_X + 5 * MARK_STEP, MARK_Y, 40, 32)), "no sixth mark")

        # The preview: tiles in its top-left 88 x 88, nothing right or below.
        x, y, w, h = PREVIEW
        self.assertFalse(screen_black(shot, (x, y, 88, 88)), "the next piece")
        self.assertTrue(screen_black(shot, (x + 90, y, 10, h)), "right of the preview tiles")
        self.assertTrue(screen_black(shot, (x, y + 90, w, 10)), "below the preview tiles")

    def test_menu_play_screen_piece_pause_and_escape(self):
        game = self.start_game()
        menu = to_menu(game)
        self.check_menu(menu)

        # Keys other than the main keyboard's 1-5 (and ESC, which quits) leave
        # the menu up.
        game.tap("a", "KP_1", "6", ms=80)
        time.sleep(0.3)
        self.assertTrue(game.alive(), "the game is still running")
        self.assertTrue(menu_shown(game.screenshot()), "the menu is still up")

        self.check_layout(to_play(game))

        # The piece falls on its own (300 ms a row), keeping its shape.
        before = falling_piece(game, "the first piece in the well")
        time.sleep(0.7)
        after = falling_piece(game, "the piece after a fall")
        self.assertEqual(shape(after), shape(before))
        self.assertGreater(min(r for _, r in after), min(r for _, r in before), "it fell")

        # Cursor keys move it one column at a time.
        for key, step in (("Left", -1), ("Right", 1)):
            start = falling_piece(game, "the piece before %s" % key)
            game.hold(key, KEY_MS)
            moved = falling_piece(game, "the piece after %s" % key)
            self.assertEqual(min(c for c, _ in moved) - min(c for c, _ in start), step, key)

        # Space turns it (every kind but the square changes shape); a square
        # is sent down with the down key to get the next piece.
        for attempt in range(4):
            start = falling_piece(game, "a piece to turn")
            if len({c for c, _ in start}) == 2 and len({r for _, r in start}) == 2:
                game.hold("Down", 1500)
                continue
            game.hold("space", KEY_MS)
            turned = falling_piece(game, "the turned piece")
            self.assertNotEqual(shape(turned), shape(start), "Space turns the piece")
            break
        else:
            self.fail("only squares came")

        # P: the banner over the well, the piece frozen, keys ignored; P again
        # takes the banner away and the piece falls again.
        unpaused = game.screenshot()
        game.hold("p", 150)
        # More of the banner's 160 x 30 changes than a moving piece could change.
        paused = game.wait_for(lambda s: s.changed(unpaused, PAUSE_BANNER, 8) > 3000, 2,
                               "the pause banner")
        game.hold("Left", KEY_MS)
        time.sleep(0.8)
        still = game.screenshot()
        self.assertEqual(still.changed(paused, (WELL_X, GRID_Y, 260, 598)), 0, "nothing moves while paused")
        time.sleep(0.3)  # past the 200 ms after a pause toggle
        game.hold("p", 150)

        def banner_gone(shot):
            cells = piece_cells(shot)
            x0, y0, w, h = PAUSE_BANNER
            for y in range(y0, y0 + h, 2):
                for x in range(x0, x0 + w, 2):
                    col, row = (x - WELL_X) // CELL, (y - GRID_Y) // CELL
                    if (col, row) not in cells and not dark(shot.pixel(x, y)):
                        return False
            return True
        game.wait_for(banner_gone, 2, "the pause banner to go")
        resumed = falling_piece(game, "the piece after the pause")
        time.sleep(0.7)
        self.assertNotEqual(falling_piece(game, "the piece falling again"), resumed)

        # ESC in play ends the program at once with status 0.
        game.press("Escape")
        pressed = time.monotonic()
        status = game.wait_exit(5)
        took = time.monotonic() - pressed
        sys.stderr.write("ESC in play: ended after %.0f ms\n" % (took * 1000))
        self.assertEqual(status, 0)
        self.assertLess(took, 1.0, "ESC ends the game within a few hundred ms")

    def test_topped_out_game_ends_on_game_over_then_title_then_escape_in_menu(self):
        game = self.start_game()
        to_menu(game)
        to_play(game)

        # Every piece dropped straight down in the middle: the stack reaches
        # the top rows in a handful of pieces.
        game.press("Down")
        try:
            game.wait_for(lambda s: not play_shown(s), 30, "the end of the game", interval=0.1)
        finally:
            game.release("Down")

        def game_over_picture(shot):
            x, y, w, h = GAME_OVER
            return not screen_black(shot, GAME_OVER) and \
                screen_black(shot, (0, 0, 1024, y - 1)) and \
                screen_black(shot, (0, y + h + 1, 1024, 768 - y - h - 1)) and \
                screen_black(shot, (0, y, x - 1, h)) and screen_black(shot, (x + w + 1, y, 1024 - x - w - 1, h))
        shown = game.wait_for(game_over_picture, 10, "the game-over picture", interval=0.05)
        # The picture is drawn centred on the screen, and so is what it shows.
        x, y, w, h = GAME_OVER
        lit = [(px, py) for py in range(y - 40, y + h + 40) for px in range(x - 40, x + w + 40)
               if not dark(shown.pixel(px, py))]
        left, right = min(p[0] for p in lit), max(p[0] for p in lit)
        top, bottom = min(p[1] for p in lit), max(p[1] for p in lit)
        self.assertTrue(x <= left and right < x + w and y <= top and bottom < y + h,
                        "the picture lies within %s: %s" % (GAME_OVER, (left, top, right, bottom)))
        self.assertLessEqual(abs((left + right) / 2 - 511.5), 6, "centred across")
        self.assertLessEqual(abs((top + bottom) / 2 - 383.5), 6, "centred down")
        # Four seconds later the title comes back.
        game.wait_for(lambda s: not game_over_picture(s) and not screen_black(s), 10,
                      "the title after the game-over picture")
        self.assertFalse(play_shown(game.last_shot))

        # ESC held while a digit is pressed in the menu ends the program.
        to_menu(game)
        game.press("Escape")
        try:
            game.hold("1", 150)
            status = game.wait_exit(5)
        finally:
            if game.alive():
                game.release("Escape")
        self.assertEqual(status, 0)


class WithoutDisplay(unittest.TestCase):

    def test_no_display_is_named_and_ends_with_status_255(self):
        work = tempfile.mkdtemp(prefix="kubiral-nodisplay-")
        self.addCleanup(shutil.rmtree, work, True)
        for name in ("data.dat", "font.dat"):
            src = os.path.join(data_path(), name)
            if os.path.exists(src):
                os.symlink(os.path.abspath(src), os.path.join(work, name))
        base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        cases = [(None, "no display to open: DISPLAY is not set"),
                 (":9999", "cannot open the display ':9999' (is an X server running, and is DISPLAY set?)"),
                 ("\x1b]0;x\x07", "cannot open the display '\\x1b]0;x\\x07'")]
        for display, said in cases:
            with self.subTest(display=display):
                env = dict(base, DISPLAY=display) if display is not None else base
                done = subprocess.run([os.path.abspath(binary_path())], cwd=work, env=env,
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
                self.assertEqual(done.returncode, 255)
                self.assertIn("Kubiral: " + said, done.stderr.decode(errors="replace"))


if __name__ == "__main__":
    main()
