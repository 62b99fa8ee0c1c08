"""The autoplayer's own logic, on screens drawn here: the stack model, the
placement choice, reading the well, the preview, the digits and the board."""

import random
import unittest


from harness import autoplayer as ap
from harness import Screenshot


class Canvas:
    """A 1024 x 768 RGB picture that becomes a harness Screenshot."""

    def __init__(self, w=1024, h=768):
        self.w, self.h = w, h
        self.data = bytearray(w * h * 3)

    def put(self, x, y, rgb):
        o = (y * self.w + x) * 3
        self.data[o:o + 3] = bytes(rgb)

    def rect(self, x, y, w, h, rgb):
        for yy in range(y, y + h):
            o = (yy * self.w + x) * 3
            self.data[o:o + 3 * w] = bytes(rgb) * w

    def tile(self, x, y, size, rgb):
        """A bevelled tile: dark rim, light inner rim, darker dot in the middle."""
        self.rect(x, y, size, size, tuple(c // 2 for c in rgb))
        self.rect(x + 1, y + 1, size - 2, size - 2, tuple((c + 255) // 2 for c in rgb))
        self.rect(x + 3, y + 3, size - 6, size - 6, rgb)
        m = size // 2
        self.rect(x + m - 2, y + m - 2, 4, 4, tuple(c * 3 // 4 for c in rgb))

    def shot(self):
        return Screenshot(self.w, self.h, bytes(self.data), self.w * 3, 3, (0, 1, 2))


WALL = (120, 120, 130)
KIND_COLOURS = {0: (250, 140, 10), 1: (210, 30, 40), 2: (40, 70, 220), 3: (220, 20, 210),
                4: (10, 210, 220), 5: (230, 230, 20), 6: (40, 200, 50)}


def play_screen(stack, piece=None, next_kind=0):
    """stack: {(c, r): kind}; piece: (kind, r, x, y)."""
    cv = Canvas()
    for r in range(24):
        cv.tile(ap.GRID_X, ap.GRID_Y + ap.CELL * r, ap.CELL, WALL)
        cv.tile(ap.GRID_X + 11 * ap.CELL, ap.GRID_Y + ap.CELL * r, ap.CELL, WALL)
    for c in range(1, 11):
        cv.tile(ap.GRID_X + ap.CELL * c, ap.GRID_Y + 23 * ap.CELL, ap.CELL, WALL)
    cells = dict(stack)
    if piece:
        cells.update({cell: piece[0] for cell in ap.cells_of(*piece)})
    for (c, r), kind in cells.items():
        cv.tile(ap.GRID_X + ap.CELL * c, ap.GRID_Y + ap.CELL * r, ap.CELL, KIND_COLOURS[kind])
    for i, j in ap.cells_of(next_kind, ap.PREVIEW_R[next_kind], 0, 0):
        cv.tile(ap.PREVIEW_X + ap.PREVIEW_CELL * i, ap.PREVIEW_Y + ap.PREVIEW_CELL * j,
                ap.PREVIEW_CELL, KIND_COLOURS[next_kind])
    return cv


def rows(*specs):
    """Stack cells from text rows, bottom row last: '#' locked, '.' empty."""
    cells = set()
    for k, spec in enumerate(reversed(specs)):
        cells |= {(c + 1, 22 - k) for c, ch in enumerate(spec) if ch == "#"}
    return frozenset(cells)


class StackModelTest(unittest.TestCase):

    def test_lock_clears_full_rows_and_scores_them(self):
        cases = [
            # (stack, piece, rows cleared, points, cells left)
            (rows("#########."), (1, 2, 9, 19), 1, 50, 3),                 # standing bar, one row
            (rows("########..", "########.."), (2, 1, 9, 21), 2, 150, 0),  # square, two rows
            (rows("#########.", "#########.", "#########.", "#########."), (1, 2, 9, 19), 4, 500, 0),
            (rows("#########.", "#####.....", "#########."), (1, 2, 9, 19), 2, 150, 7),  # rows 22 and 20
            (rows(".........."), (0, 1, 1, 21), 0, 0, 4),
        ]
        for stack, piece, cleared, points, left in cases:
            with self.subTest(piece=piece):
                new, n, got, topped = ap.lock(stack, ap.cells_of(*piece))
                self.assertEqual((n, got, len(new), topped), (cleared, points, left, False))

    def test_rows_above_a_cleared_row_drop_in_their_columns(self):
        stack = rows("#.#.......", "#########.")
        new, n, _, _ = ap.lock(stack, ap.cells_of(1, 2, 9, 19))  # bar in column 10, rows 19-22
        self.assertEqual(n, 1)
        self.assertEqual(new, {(1, 22), (3, 22), (10, 22), (10, 21), (10, 20)})

    def test_a_cell_left_in_the_top_rows_tops_out(self):
        stack = frozenset((5, r) for r in range(6, 23))
        _, _, _, topped = ap.lock(stack, ap.cells_of(1, 2, 4, 2))
        self.assertTrue(topped)

    def test_landing_row_stops_on_the_stack(self):
        stack = rows("..#.......")
        self.assertEqual(ap.landing_row(stack, 2, 1, 2, 0), 20)  # square over column 3
        self.assertEqual(ap.landing_row(stack, 2, 1, 4, 0), 21)  # beside it, on the floor

    def test_grounded_drops_what_floats_above_the_stack(self):
        stack = rows("#.........", "##########"[:5] + ".....")
        banner = {(c, 9) for c in range(2, 10)}
        self.assertEqual(ap.grounded(stack | banner), stack)


class PlacementTest(unittest.TestCase):

    def test_bar_fills_a_deep_well_and_clears_four_rows(self):
        stack = rows(*["#########."] * 4)
        plan = ap.best_placement(stack, 1, 1, ap.SPAWN_X, 0)
        self.assertEqual((plan.x, plan.rows, plan.points), (9, 4, 500))
        self.assertEqual(ap.SHAPES[1][plan.r], ap.SHAPES[1][2])

    def test_pieces_lie_flat_on_an_empty_well(self):
        for kind in ap.SHAPES:
            with self.subTest(kind=ap.KIND_NAMES[kind]):
                plan = ap.best_placement(frozenset(), kind, 1, ap.SPAWN_X, 0)
                self.assertLessEqual(max(ap.heights(plan.stack)), 2)
                if kind not in (3, 4):  # a skew piece on flat ground always leaves a hole
                    self.assertEqual(ap.holes(plan.stack), 0)

    def test_a_refused_turn_blocks_the_later_ones(self):
        # The bar standing in column 10 cannot lie down: its cells would leave the well.
        plans = ap.placements(frozenset(), 1, 2, 9, 0)
        self.assertTrue(plans)
        self.assertTrue(all(p.turns == 0 for p in plans))

    def test_turns_keep_the_orientation_cycle(self):
        self.assertEqual([ap.turned(1, n) for n in range(5)], [1, 2, 3, 4, 1])
        self.assertEqual(ap.turned(4, 1), 1)

    def test_random_games_stay_low(self):
        """A hundred random pieces never come near the top, also when each is
        found a few rows down, as on a busy machine."""
        for seed, found_at in [(7, 0), (1, 3), (2, 3), (3, 3), (4, 5)]:
            with self.subTest(seed=seed, found_at=found_at):
                rng = random.Random(seed)
                stack, r, worst = frozenset(), 1, 0
                for _ in range(100):
                    plan = ap.best_placement(stack, rng.randrange(7), r, ap.SPAWN_X, found_at)
                    self.assertIsNotNone(plan, "no placement left")
                    stack, r = plan.stack, plan.r
                    worst = max(worst, max(ap.heights(stack)))
                self.assertLess(worst, 15)


class ScreenReadingTest(unittest.TestCase):

    def setUp(self):
        self.stack = {(1, 22): 3, (2, 22): 3, (3, 22): 0, (3, 21): 0, (9, 22): 5}
        self.piece = (3, 2, 4, 1)  # S standing, same colour as two stack cells
        self.shot = play_screen(self.stack, self.piece, next_kind=1).shot()

    def test_walls_preview_and_ink(self):
        self.assertIsNotNone(ap.read_walls(self.shot))
        kind, colours = ap.read_preview(self.shot)
        self.assertEqual((kind, len(colours)), (1, 4))
        reading = ap.Reading(self.shot)
        self.assertEqual(reading.ink(), set(self.stack) | ap.cells_of(*self.piece))

    def test_no_walls_no_play_screen(self):
        self.assertIsNone(ap.read_walls(Canvas().shot()))

    def test_piece_found_by_its_colour_outside_the_stack(self):
        palette = ap.Palette()
        cv = play_screen(self.stack, None, next_kind=3)
        palette.learn(*ap.read_preview(cv.shot()))  # the S's colour from the preview
        found = ap.find_piece(ap.Reading(self.shot), palette, [3], ap.ORIENTATIONS, range(-1, 11),
                              frozenset(self.stack))
        self.assertEqual(found[1:], (2, 4, 1))
        self.assertEqual(ap.SHAPES[3][found[1]], ap.SHAPES[3][self.piece[1]])

    def test_a_wrong_colour_is_not_the_piece(self):
        palette = ap.Palette()
        palette.learn(0, [KIND_COLOURS[0]])
        self.assertIsNone(ap.find_piece(ap.Reading(self.shot), palette, [0], ap.ORIENTATIONS,
                                        range(-1, 11), frozenset(self.stack), range(0, 8)))

    def test_first_piece_found_by_shape_alone(self):
        shot = play_screen({}, (5, 3, 4, 0)).shot()
        self.assertEqual(ap.AutoPlayer._identify_first(ap.Reading(shot)), (5, 3, 4, 0))

    def test_banner_over_the_well_is_loose_ink(self):
        cv = play_screen(self.stack, self.piece)
        self.assertEqual(ap.loose_ink(cv.shot(), self.stack, ap.cells_of(*self.piece)), 0)
        cv.rect(320, 300, 180, 20, (255, 255, 255))
        self.assertGreater(ap.loose_ink(cv.shot(), self.stack, ap.cells_of(*self.piece)), 20)


DIGIT_SHAPES = ["111101101101111", "010110010010111", "111001111100111", "111001111001111",
                "101101111001001", "111100111001111", "111100111101111", "111001001001001",
                "111101111101111", "111101111001111"]


def draw_digit(cv, d, x, y):
    for k, bit in enumerate(DIGIT_SHAPES[d]):
        if bit == "1":
            cv.rect(x + 3 + 4 * (k % 3), y + 2 + 3 * (k // 3), 4, 3, (240, 240, 240))


class DigitTest(unittest.TestCase):

    def test_digits_learned_from_the_counter_read_any_number(self):
        reader = ap.DigitReader()
        for count in range(20, 0, -1):
            cv = Canvas()
            for i, d in enumerate("%03d" % count):
                draw_digit(cv, int(d), ap.COUNT_X + ap.DIGIT * i, ap.COUNT_Y)
            reader.learn_count(cv.shot(), count)
        self.assertEqual(sorted(reader.templates), list(range(10)))
        cv = Canvas()
        cv.rect(480, 500, 200, 40, (90, 30, 60))  # a picture behind the digits
        for i, d in enumerate("0012389"):
            draw_digit(cv, int(d), 500 + ap.DIGIT * i, 510)
        self.assertEqual(reader.number_at(cv.shot(), 500, 510, 7), 12389)
        self.assertIsNone(reader.number_at(Canvas().shot(), 500, 510, 7))


# A small made-up font: 3 px wide glyphs, one column apart.
FONT = {"Z": ["111", "001", "010", "100", "111"], "E": ["111", "100", "110", "100", "111"],
        "N": ["101", "111", "111", "111", "101"], "K": ["101", "110", "100", "110", "101"],
        "O": ["010", "101", "101", "101", "010"], "R": ["110", "101", "110", "101", "101"],
        "A": ["010", "101", "111", "101", "101"], "B": ["110", "111", "110", "101", "110"],
        "-": ["000", "000", "111", "000", "000"]}
FONT.update({str(d): [DIGIT_SHAPES[d][3 * k:3 * k + 3] for k in range(5)] for d in range(10)})


def board_text(board, x, y, text, advance=4):
    for ch in text:
        if ch != " ":
            for k, line in enumerate(FONT[ch]):
                for i, bit in enumerate(line):
                    if bit == "1" and y + 2 + k < ap.BOARD_H:
                        board[y + 2 + k][x + i] = True
        x += advance


def board_screen(table):
    board = [[False] * ap.BOARD_W for _ in range(ap.BOARD_H)]
    for k, (name, value) in enumerate(table):
        board_text(board, 0, ap.BOARD_ROW_Y + ap.BOARD_ROW_STEP * k, name)
        board_text(board, ap.BOARD_SCORE_X, ap.BOARD_ROW_Y + ap.BOARD_ROW_STEP * k, "%07d" % value)
    cv = Canvas()
    for dy in range(ap.BOARD_SHOWN_H):  # stretched as the game library does: source = 2 d / 3
        for dx in range(ap.BOARD_SHOWN_W):
            if board[dy * 2 // 3][dx * 2 // 3]:
                cv.put(ap.BOARD_X + dx, ap.BOARD_Y + dy, (200, 255, 0))
    return cv.shot()


class BoardTest(unittest.TestCase):

    def test_board_read_with_glyphs_from_the_default_table(self):
        glyphs = ap.Glyphs()
        self.assertTrue(ap.learn_default_board(glyphs, ap.board_ink(board_screen(ap.DEFAULT_TABLE))))
        for ch in "AB89":
            glyphs.learn(ch, [int("".join(FONT[ch][k][i] for k in reversed(range(5))), 2) << 2
                              for i in range(3)])
        table = ap.expected_board(ap.DEFAULT_TABLE, "BAR89", 650)
        read = ap.read_board(glyphs, ap.board_ink(board_screen(table)))
        self.assertEqual(read[0], ("ZENKOR", "0000700"))
        self.assertEqual(read[1], ("BAR89", "0000650"))
        self.assertEqual(read[2], ("ZENKOR", "0000600"))

    def test_touching_glyphs_are_split(self):
        glyphs = ap.Glyphs()
        a, b = (1, 3, 1), (7, 5)
        glyphs.learn("A", a)
        glyphs.learn("B", b)
        self.assertEqual(glyphs.read(list(a + b) + [0] + list(b)), "ABB")
        self.assertEqual(glyphs.read([9, 9, 9, 9]), "?")

    def test_expected_board_keeps_older_equal_scores_above(self):
        table = ap.expected_board(ap.DEFAULT_TABLE, "NEW", 500)
        self.assertEqual([v for _, v in table], [700, 600, 500, 500, 400, 300, 200])
        self.assertEqual(table[3][0], "NEW    ")
        self.assertEqual(ap.expected_board(ap.DEFAULT_TABLE, "LOW", 100), ap.DEFAULT_TABLE)


if __name__ == "__main__":
    unittest.main(verbosity=2)
