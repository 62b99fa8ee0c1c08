"""A test player that plays Kubiral through its window, as a person would.

It only looks at screenshots and only sends moves, on the keyboard
(xdotool) or on the test pad (Keyboard, PadControls): it never reads the
game's memory or files while a game runs. What it knows of the game is
what a player knows: the play screen's layout (the well's 26 px cells from
(250, 100), the 22 px preview cells from (710, 140)), the seven pieces and
how they turn, and the controls with their repeat delays.

Tile colours are learned from the screen: the wall from the well's sides,
each piece kind from the preview, where its shape names the kind. The
player keeps its own model of the stack, simulating each lock and row
clear, and checks the model against the screen after every lock.

Pure logic (pieces, the stack model, the placement heuristic, reading a
Screenshot) has no side effects and is unit-tested on drawn screens.
"""

import time

from .pad import A, AXIS_MAX, DPAD_X, DPAD_Y

# ------------------------------------------------------------------ layout

GRID_X, GRID_Y, CELL = 250, 100, 26       # grid cell (c, r) at GRID + CELL * (c, r)
WELL_COLS = range(1, 11)                  # columns 0 and 11 are the walls
WELL_ROWS = 23                            # rows 0-22; row 23 is the floor
TOP_ZONE = 4                              # a locked cell in rows 0-3 ends the game
SPAWN_X = 4
PREVIEW_X, PREVIEW_Y, PREVIEW_CELL = 710, 140, 22
COUNT_RECT = (705, 410, 60, 20)           # three digits of the pieces left
SCORE_X, SCORE_Y, DIGIT = 670, 280, 20    # seven score digits, 20 px each
COUNT_X, COUNT_Y = 705, 410
MARK_X, MARK_Y, MARK_STEP, MARK_SIZE = 640, 570, 40, 36
BANNER_RECT = (GRID_X + 2 * CELL, GRID_Y, 8 * CELL, 13 * CELL)  # where the level-up banner climbs

EMPTY_LEVEL = 40      # a cell whose mean colour stays below this on every channel is empty
COLOUR_TOL = 48       # distance within which two cell colours are the same tile
SAMPLE_AT = (0.2, 0.35, 0.5, 0.65, 0.8)   # where a cell is sampled, as fractions of its side

# Input delays of the game, in seconds, with a margin for a busy machine.
TURN_GAP = 0.175      # one turn per 150 ms
SIDE_GAP = 0.100      # one column per 80 ms
KEY_HOLD = 0.035      # held across at least one 10 ms input tick

# ------------------------------------------------------------------ pieces

# Cells (column offset, row offset) of each kind in each orientation 1-4.
_T = {1: ((0, 0), (1, 0), (2, 0), (1, 1)), 2: ((1, 0), (0, 1), (1, 1), (1, 2)),
      3: ((1, 0), (0, 1), (1, 1), (2, 1)), 4: ((0, 0), (0, 1), (1, 1), (0, 2))}
_BAR = {1: ((0, 2), (1, 2), (2, 2), (3, 2)), 2: ((1, 0), (1, 1), (1, 2), (1, 3))}
_SQUARE = ((0, 0), (1, 0), (0, 1), (1, 1))
_S = {1: ((0, 0), (1, 0), (1, 1), (2, 1)), 2: ((1, 0), (0, 1), (1, 1), (0, 2))}
_Z = {1: ((1, 0), (2, 0), (0, 1), (1, 1)), 2: ((0, 0), (0, 1), (1, 1), (1, 2))}
_DL = {1: ((0, 0), (1, 0), (2, 0), (0, 1)), 2: ((0, 0), (1, 0), (1, 1), (1, 2)),
       3: ((2, 0), (0, 1), (1, 1), (2, 1)), 4: ((0, 0), (0, 1), (0, 2), (1, 2))}
_TL = {1: ((0, 0), (0, 1), (1, 1), (2, 1)), 2: ((0, 0), (1, 0), (0, 1), (0, 2)),
       3: ((0, 0), (1, 0), (2, 0), (2, 1)), 4: ((1, 0), (1, 1), (0, 2), (1, 2))}


def _twofold(t):
    return {1: t[1], 2: t[2], 3: t[1], 4: t[2]}


SHAPES = {0: _T, 1: _twofold(_BAR), 2: {r: _SQUARE for r in (1, 2, 3, 4)},
          3: _twofold(_S), 4: _twofold(_Z), 5: _DL, 6: _TL}
PREVIEW_R = {0: 1, 1: 2, 2: 1, 3: 1, 4: 1, 5: 1, 6: 1}
KIND_NAMES = "T bar square S Z hook-down hook-up".split()
ORIENTATIONS = (1, 2, 3, 4)


def turned(r, n):
    """Orientation after n turns (each adds one; 4 is followed by 1)."""
    return (r - 1 + n) % 4 + 1


def cells_of(kind, r, x, y):
    return frozenset((x + dx, y + dy) for dx, dy in SHAPES[kind][r])


# ------------------------------------------------------------ stack model

def in_well(cell):
    c, r = cell
    return 1 <= c <= 10 and 0 <= r < WELL_ROWS


def fits(stack, cells):
    return all(in_well(cell) and cell not in stack for cell in cells)


def landing_row(stack, kind, r, x, y):
    """Row at which the piece comes to rest when it falls from (x, y)."""
    while fits(stack, cells_of(kind, r, x, y + 1)):
        y += 1
    return y


def full_rows(cells):
    return sorted(r for r in {r for _, r in cells} if all((c, r) in cells for c in WELL_COLS))


def lock(stack, cells):
    """The stack after locking cells: full rows go and the rows above drop.

    Returns (new stack, rows cleared, points for this lock, topped out)."""
    stack = set(stack) | set(cells)
    full = full_rows(stack)
    points, bonus = 0, 50
    for _ in full:
        points += bonus
        bonus += 50
    for row in full:  # from the top down, so that the lower rows keep their index
        stack = {(c, r + 1) if r < row else (c, r) for c, r in stack if r != row}
    topped = any(r < TOP_ZONE for _, r in stack)
    return frozenset(stack), len(full), points, topped


def grounded(cells):
    """The cells in the unbroken run of rows from the floor up: the stack, without
    anything that floats above it (the level-up banner)."""
    rows = {r for _, r in cells}
    top = WELL_ROWS
    while top - 1 in rows:
        top -= 1
    return frozenset(c for c in cells if c[1] >= top)


def heights(stack):
    h = [0] * 12
    for c, r in stack:
        h[c] = max(h[c], WELL_ROWS - r)
    return h[1:11]


def holes(stack):
    count = 0
    for c in WELL_COLS:
        rows = [r for cc, r in stack if cc == c]
        if rows:
            top = min(rows)
            count += sum(1 for r in range(top + 1, WELL_ROWS) if (c, r) not in stack)
    return count


# A six-feature evaluation with published tuned weights: it keeps a random
# sequence low even when each piece is found a few rows down.
W_LANDING, W_ERODED, W_ROW_TRANSITIONS = -4.500158825082766, 3.4181268101392694, -3.2178882868487753
W_COLUMN_TRANSITIONS, W_HOLES, W_WELLS = -9.348695305445199, -7.899265427351652, -3.3855972247263626


def transitions(line):
    """Changes between filled and empty along a line of cells, walled at both ends."""
    edges = [True] + list(line) + [True]
    return sum(a != b for a, b in zip(edges, edges[1:]))


def well_depths(stack):
    """Each empty cell walled left and right counts its depth in its well."""
    total = 0
    for c in WELL_COLS:
        depth = 0
        for r in range(WELL_ROWS):
            walled = (c - 1 not in WELL_COLS or (c - 1, r) in stack) and \
                     (c + 1 not in WELL_COLS or (c + 1, r) in stack)
            depth = depth + 1 if (c, r) not in stack and walled else 0
            total += depth
    return total


def evaluate(stack, cells, cleared):
    """How good the stack is after cells locked and cleared rows went."""
    rows = [r for _, r in cells]
    landing = WELL_ROWS - (min(rows) + max(rows)) / 2
    eroded = len(cleared) * sum(1 for r in rows if r in cleared)
    row_changes = sum(transitions((c, r) in stack for c in WELL_COLS) for r in range(WELL_ROWS))
    # The top of a column counts as open, the floor as filled.
    column_changes = sum(transitions([False] + [(c, r) in stack for r in range(WELL_ROWS)]) - 1
                         for c in WELL_COLS)
    return W_LANDING * landing + W_ERODED * eroded + W_ROW_TRANSITIONS * row_changes + \
        W_COLUMN_TRANSITIONS * column_changes + W_HOLES * holes(stack) + W_WELLS * well_depths(stack)


class Plan:
    def __init__(self, turns, r, x, y, stack, rows, points, topped, value):
        self.turns, self.r, self.x, self.y = turns, r, x, y
        self.stack, self.rows, self.points, self.topped, self.value = stack, rows, points, topped, value

    def __repr__(self):
        return "Plan(turns=%d, r=%d, x=%d, y=%d, rows=%d, value=%.2f)" % (
            self.turns, self.r, self.x, self.y, self.rows, self.value)


def reachable(stack, kind, r, x0, x1, y, margin):
    """The piece can slide from x0 to x1 at row y, also a few rows lower."""
    step = 1 if x1 >= x0 else -1
    for x in range(x0, x1 + step, step):
        for dy in range(margin + 1):
            if not fits(stack, cells_of(kind, r, x, y + dy)):
                return False
    return True


def placements(stack, kind, r0, x0, y0, margin=3):
    """Every placement reachable by turning in place, sliding and dropping."""
    plans, seen = [], set()
    r = r0
    for turns in range(4):
        if turns:
            if not fits(stack, cells_of(kind, turned(r, 1), x0, y0)):
                break  # a refused turn: the next ones are out of reach too
            r = turned(r, 1)
        shape = SHAPES[kind][r]
        if shape in seen:
            continue
        seen.add(shape)
        for x in range(-1, 11):
            if not fits(stack, cells_of(kind, r, x, y0)) or not reachable(stack, kind, r, x0, x, y0, margin):
                continue
            y = landing_row(stack, kind, r, x, y0)
            cells = cells_of(kind, r, x, y)
            cleared = full_rows(stack | cells)
            new, rows, points, topped = lock(stack, cells)
            value = evaluate(new, cells, cleared) - (10000 if topped else 0)
            plans.append(Plan(turns, r, x, y, new, rows, points, topped, value))
    return plans


def best_placement(stack, kind, r0, x0, y0):
    plans = placements(stack, kind, r0, x0, y0)
    return max(plans, key=lambda p: (p.value, -p.turns, -abs(p.x - x0))) if plans else None


# ------------------------------------------------------------ screen reading

def _distance(a, b):
    return sum((a[i] - b[i]) ** 2 for i in range(3)) ** 0.5


def cell_colour(shot, x, y, size):
    """Mean colour of a cell's inner samples."""
    pts = [shot.pixel(x + int(size * fx), y + int(size * fy)) for fy in SAMPLE_AT for fx in SAMPLE_AT]
    return tuple(sum(p[i] for p in pts) / len(pts) for i in range(3))


def occupied(colour):
    return max(colour) > EMPTY_LEVEL


def well_colour(shot, c, r):
    return cell_colour(shot, GRID_X + CELL * c, GRID_Y + CELL * r, CELL)


def preview_colour(shot, i, j):
    return cell_colour(shot, PREVIEW_X + PREVIEW_CELL * i, PREVIEW_Y + PREVIEW_CELL * j, PREVIEW_CELL)


class Reading:
    """What one screenshot says about the well: the colour of every cell."""

    def __init__(self, shot):
        self.shot = shot
        self.colours = {(c, r): well_colour(shot, c, r) for c in WELL_COLS for r in range(WELL_ROWS)}

    def ink(self, rows=range(WELL_ROWS)):
        return {cell for cell, col in self.colours.items() if cell[1] in rows and occupied(col)}


class Palette:
    """Tile colours learned from the screen: one per piece kind, and the wall."""

    def __init__(self):
        self.kinds = {}
        self.wall = None

    def learn(self, kind, colours):
        colours = list(colours)
        self.kinds[kind] = tuple(sum(c[i] for c in colours) / len(colours) for i in range(3))

    def matches(self, kind, colour):
        if kind in self.kinds:
            return _distance(self.kinds[kind], colour) <= COLOUR_TOL
        return occupied(colour)


def read_walls(shot):
    """Colour of the wall tiles if the play screen's walls and floor are up, else None."""
    cells = [(0, r) for r in range(24)] + [(11, r) for r in range(24)] + [(c, 23) for c in WELL_COLS]
    colours = [cell_colour(shot, GRID_X + CELL * c, GRID_Y + CELL * r, CELL) for c, r in cells]
    first = colours[0]
    if not occupied(first) or any(_distance(first, c) > 2 for c in colours):
        return None
    return first


def read_preview(shot):
    """(kind, colours of its cells) shown in the preview, or (None, [])."""
    colours = {(i, j): preview_colour(shot, i, j) for i in range(4) for j in range(4)}
    ink = frozenset(cell for cell, col in colours.items() if occupied(col))
    for kind in SHAPES:
        if ink == cells_of(kind, PREVIEW_R[kind], 0, 0):
            return kind, [colours[cell] for cell in ink]
    return None, []


def find_piece(reading, palette, kinds, rs, xs, stack, ys=range(WELL_ROWS)):
    """The highest placement of one of kinds whose four cells all show its colour
    and lie outside the stack: (kind, r, x, y), or None."""
    for y in ys:
        for kind in kinds:
            for r in rs:
                for x in xs:
                    cells = cells_of(kind, r, x, y)
                    if not all(in_well(c) and c not in stack for c in cells):
                        continue
                    if all(palette.matches(kind, reading.colours[c]) for c in cells):
                        return kind, r, x, y
    return None


def rect_key(shot, rect, step=2):
    return shot.crop_key(rect, step)


PLAY_RECT = (GRID_X, GRID_Y, 820 - GRID_X, 24 * CELL)  # the well, the preview and the counters
MOST_WAIT = 60.0  # s any one wait of play may take however the screen moves


class Stillness:
    """How long the play screen has looked the same: a wait bounded by the
    game's own progress rather than by the clock, which a busy machine
    stretches."""

    def __init__(self):
        self.key, self.since = None, time.monotonic()
        self.began = self.since

    def total(self):
        return time.monotonic() - self.began

    def seconds(self, shot):
        key, now = rect_key(shot, PLAY_RECT, 4), time.monotonic()
        if key != self.key:
            self.key, self.since = key, now
        return now - self.since


def loose_ink(shot, stack, piece_cells, rect=BANNER_RECT, step=3):
    """Bright pixels in rect that belong neither to the stack nor to the piece."""
    x0, y0, w, h = rect
    taken = set(stack) | set(piece_cells)
    count = 0
    for y in range(y0, y0 + h, step):
        r = (y - GRID_Y) // CELL
        for x in range(x0, x0 + w, step):
            if (x - GRID_X) // CELL and ((x - GRID_X) // CELL, r) in taken:
                continue
            if max(shot.pixel(x, y)) > EMPTY_LEVEL:
                count += 1
    return count


class DigitReader:
    """The game's digit images, learned from the pieces-left counter.

    The counter runs through every digit in a level (20, 19, ... 1), so the
    player knows which picture is which digit before it needs to read the
    score."""

    def __init__(self):
        self.templates = {}  # digit -> {(dx, dy): rgb} of its bright pixels

    @staticmethod
    def _pixels(shot, x, y):
        return {(dx, dy): shot.pixel(x + dx, y + dy) for dy in range(DIGIT) for dx in range(DIGIT)}

    def learn_count(self, shot, count):
        for i, d in enumerate("%03d" % count):
            pix = self._pixels(shot, COUNT_X + DIGIT * i, COUNT_Y)
            self.templates.setdefault(int(d), {k: v for k, v in pix.items() if max(v) > EMPTY_LEVEL})

    def digit_at(self, shot, x, y):
        """The digit drawn at (x, y), or None; on any background."""
        best = None
        for d, tpl in self.templates.items():
            if tpl and all(shot.pixel(x + dx, y + dy) == rgb for (dx, dy), rgb in tpl.items()):
                if best is None or len(tpl) > len(self.templates[best]):
                    best = d
        return best

    def number_at(self, shot, x, y, digits):
        found = [self.digit_at(shot, x + DIGIT * i, y) for i in range(digits)]
        if None in found:
            return None
        return int("".join(map(str, found)))


def mark_keys(shot):
    return [rect_key(shot, (MARK_X + MARK_STEP * i, MARK_Y, MARK_SIZE, MARK_SIZE), 1) for i in range(5)]


def marks_filled(shot, empty_key):
    """How many level marks from the left differ from an empty mark, if they
    form one run from the left (else None)."""
    keys = mark_keys(shot)
    filled = [k != empty_key for k in keys]
    n = sum(filled)
    if filled != [True] * n + [False] * (5 - n):
        return None
    if n > 1 and len(set(keys[:n])) != 1:
        return None
    return n


# ------------------------------------------------------------ text on screen
# The game writes its texts in its own bitmap font: the score board on the
# title (drawn 200 x 114, shown stretched to 300 x 171 at (377, 500)) and the
# name being typed (1:1, one character every 10 px from (550, 600)). Glyphs
# are learned from texts whose content is known, then used to read others.

BOARD_X, BOARD_Y, BOARD_W, BOARD_H = 377, 500, 200, 114
BOARD_SHOWN_W, BOARD_SHOWN_H = 300, 171
BOARD_ROW_Y, BOARD_ROW_STEP, BOARD_SCORE_X = 15, 14, 100
BOARD_ROWS = 7
TEXT_ROWS = 14            # height of one line of text on the board
TITLE_YELLOW = (255, 255, 10)
ECHO_X, ECHO_Y, ECHO_STEP = 550, 600, 10
ECHO_RED = (255, 0, 0)
PROMPT_RECT = (370, 600, 150, 16)
PROMPT_YELLOW = (255, 255, 0)
OK_RECT = (640, 600, 40, 16)
DEFAULT_TABLE = [("ZENKOR ", 700 - 100 * k) for k in range(7)]


def board_ink(shot):
    """The board's own 200 x 114 pixels, undoing the stretch: True where text is."""
    def shown(s, size, shown_size):  # first screen pixel that shows source pixel s
        return -(-s * shown_size // size)
    xs = [BOARD_X + shown(x, BOARD_W, BOARD_SHOWN_W) for x in range(BOARD_W)]
    ys = [BOARD_Y + shown(y, BOARD_H, BOARD_SHOWN_H) for y in range(BOARD_H)]
    return [[max(shot.pixel(x, y)) > EMPTY_LEVEL for x in xs] for y in ys]


def board_visible(shot):
    """The whole board is up: its title's yellow reaches the right half."""
    return shot.has_color((BOARD_X + 150, BOARD_Y, 150, 12), TITLE_YELLOW, step=1) and \
        shot.has_color((BOARD_X, BOARD_Y + 130, 300, 20), (0, 0, 0))


def ink_columns(ink, x0, x1, y0, rows=TEXT_ROWS):
    """Each column of a text line as a bit mask (bit k: ink k rows below y0)."""
    return [sum(1 << k for k in range(rows) if 0 <= y0 + k < len(ink) and ink[y0 + k][x])
            for x in range(x0, x1)]


def runs(columns):
    """Runs of inked columns: one per glyph where glyphs do not touch."""
    out, cur = [], []
    for m in columns:
        if m:
            cur.append(m)
        elif cur:
            out.append(tuple(cur))
            cur = []
    if cur:
        out.append(tuple(cur))
    return out


def trim(columns):
    columns = list(columns)
    while columns and not columns[0]:
        columns.pop(0)
    while columns and not columns[-1]:
        columns.pop()
    return tuple(columns)


class Glyphs:
    """Glyph shapes (tuples of column masks) and the characters they are."""

    def __init__(self):
        self.shapes = {}

    def learn_line(self, text, columns):
        """Learn from a line whose text is known; False if it cannot be split."""
        glyphs, chars = runs(columns), [ch for ch in text if ch != " "]
        if len(glyphs) != len(chars):
            return False
        self.shapes.update(zip(glyphs, chars))
        return True

    def learn(self, ch, columns):
        self.shapes[trim(columns)] = ch

    def _glyph(self, g, depth=0):
        if g in self.shapes:
            return self.shapes[g]
        if depth < 3:  # two glyphs that touch
            for cut in range(1, len(g)):
                a, b = self._glyph(g[:cut], depth + 1), self._glyph(g[cut:], depth + 1)
                if a and b:
                    return a + b
        return None

    def read(self, columns):
        """The line's characters without spaces; '?' for a glyph not known."""
        return "".join(self._glyph(g) or "?" for g in runs(columns))


def board_row(ink, k):
    """(name columns, score columns) of board row k."""
    y = BOARD_ROW_Y + BOARD_ROW_STEP * k
    return ink_columns(ink, 0, BOARD_SCORE_X, y), ink_columns(ink, BOARD_SCORE_X, BOARD_W, y)


def learn_default_board(glyphs, ink):
    """Learn the glyphs of the board that a new score file shows."""
    learned = 0
    for k in range(BOARD_ROWS):
        name, score = board_row(ink, k)
        learned += glyphs.learn_line(DEFAULT_TABLE[k][0], name)
        learned += glyphs.learn_line("%07d" % DEFAULT_TABLE[k][1], score)
    return learned


def read_board(glyphs, ink):
    """[(name, digits)] of the seven rows, spaces left out."""
    return [tuple(glyphs.read(cols) for cols in board_row(ink, k)) for k in range(BOARD_ROWS)]


def expected_board(table, name, points):
    """The table after a name entry: the lowest entry replaced when beaten, then
    a stable sort by score, highest first."""
    table = list(table)
    if table[-1][1] < points:
        table[-1] = ("%-7s" % name, points)
    for _ in range(len(table)):  # the game's own passes: equal scores keep their order
        for n in range(len(table) - 1, 0, -1):
            if table[n][1] > table[n - 1][1]:
                table[n], table[n - 1] = table[n - 1], table[n]
    return table


def screen_ink(shot, rect, colour):
    """{(x, y)} of the pixels of exactly colour in rect."""
    x0, y0, w, h = rect
    return {(x, y) for y in range(y0, y0 + h) for x in range(x0, x0 + w) if shot.pixel(x, y) == colour}


# ---------------------------------------------------------------- controls
# The player's moves: steps of (move, gap), each move a tap held across an
# input tick and the next one pressed gap seconds after it; and down held
# for the drop.

TURN, LEFT, RIGHT = "turn", "left", "right"
PAD_HOLD = 0.045      # across four of the game's 10 ms polls, which keep only the latest state
PAD_RELEASED = 0.06   # between a release and the next press of the same control


class Keyboard:
    """The moves as keys: space and the cursor keys, sent with xdotool."""

    KEYS = {TURN: "space", LEFT: "Left", RIGHT: "Right"}

    def send(self, game, steps):
        """One xdotool run for all the steps, so that their pace does not
        wait on starting a process for each."""
        args = []
        for move, gap in steps:
            key = self.KEYS[move]
            args += ["keydown", key, "sleep", "%.3f" % KEY_HOLD, "keyup", key,
                     "sleep", "%.3f" % max(0.0, gap - KEY_HOLD)]
        if args:
            game.xdotool(*args, timeout=10 + len(steps))

    def hold_down(self, game, held):
        (game.press if held else game.release)("Down")


class PadControls:
    """The moves on the test pad (harness.pad.TestPad): A turns, the d-pad
    slides and drops."""

    MOVES = {TURN: ("button", A, 1), LEFT: ("axis", DPAD_X, -AXIS_MAX), RIGHT: ("axis", DPAD_X, AXIS_MAX)}
    DOWN = ("axis", DPAD_Y, AXIS_MAX)

    def __init__(self, pad):
        self.pad = pad
        self._released = {}  # (kind, number) -> when it was last let go

    def _set(self, control, on):
        kind, number, value = control
        if on:
            # Pressed again too soon after its release, the game would see one long hold.
            since = time.monotonic() - self._released.get((kind, number), float("-inf"))
            if since < PAD_RELEASED:
                time.sleep(PAD_RELEASED - since)
        getattr(self.pad, kind)(number, value if on else 0)
        if not on:
            self._released[(kind, number)] = time.monotonic()

    def send(self, game, steps):
        for move, gap in steps:
            pressed = time.monotonic()
            self._set(self.MOVES[move], True)
            try:
                time.sleep(PAD_HOLD)  # the tap's length
            finally:
                self._set(self.MOVES[move], False)
            time.sleep(max(0.0, pressed + gap - time.monotonic()))  # the keys' pace

    def hold_down(self, game, held):
        self._set(self.DOWN, held)


# ---------------------------------------------------------------- player

class PlayError(AssertionError):
    pass


class AutoPlayer:
    """Plays one game on a harness Game whose play screen is up."""

    def __init__(self, game, log=None, controls=None):
        self.game = game
        self.log = log or (lambda *a: None)
        self.controls = controls or Keyboard()
        self.palette = Palette()
        self.digits = DigitReader()
        self.stack = frozenset()
        self.r_options = set(ORIENTATIONS)
        self.kind = self.next_kind = None
        self.x = self.y = None
        self.locks = 0
        self.level_size = None
        self.rows_cleared = 0
        self.points = 0
        self.resyncs = 0
        self.corrections = 0
        self.marks_seen = []     # level marks counted after each level-up
        self.banners_seen = []   # levels after which the level-up banner was seen
        self.empty_mark = None
        self.banner_pending = None
        self.topped = False
        self.ended = False  # the play screen went away before the model expected it

    # ------------------------------------------------------------ screen
    def shot(self):
        if not self.game.alive():
            raise PlayError("the game ended during play (status %s)" % self.game.returncode)
        return self.game.screenshot()

    def wait_play_screen(self, timeout=20.0):
        """The first play frame: walls, the first piece, the preview and counter."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.shot()
            wall = read_walls(shot)
            if wall is not None:
                self.palette.wall = wall
                reading = Reading(shot)
                first = self._identify_first(reading)
                next_kind, colours = read_preview(shot)
                if first and next_kind is not None:
                    self.kind, r, self.x, self.y = first
                    self.r_options = {r2 for r2 in ORIENTATIONS
                                      if SHAPES[self.kind][r2] == SHAPES[self.kind][r]}
                    self.palette.learn(self.kind, [reading.colours[c] for c in cells_of(*first)])
                    self._see_next(next_kind, colours)
                    self.empty_mark = mark_keys(shot)[0]
                    return shot
            if time.monotonic() > deadline:
                self.game.save_artifact("no-play-screen")
                raise PlayError("no play screen with a first piece within %.0f s" % timeout)
            time.sleep(0.03)

    @staticmethod
    def _identify_first(reading):
        ink = reading.ink()
        for y in range(0, 8):
            for kind in SHAPES:
                for r in ORIENTATIONS:
                    if cells_of(kind, r, SPAWN_X, y) == ink:
                        return kind, r, SPAWN_X, y
        return None

    def _see_next(self, kind, colours):
        self.next_kind = kind
        if kind not in self.palette.kinds:
            self.palette.learn(kind, colours)

    def locate(self, reading, rs=None, xs=None, ys=range(WELL_ROWS)):
        found = find_piece(reading, self.palette, [self.kind], rs or ORIENTATIONS,
                           xs or range(-1, 11), self.stack, ys)
        return found

    # ------------------------------------------------------------ moves
    def steer(self, plan):
        """Turn and slide to the plan's orientation and column; True when there."""
        turns, dx = plan.turns, plan.x - self.x
        for attempt in range(4):
            side = LEFT if dx < 0 else RIGHT
            self.controls.send(self.game, [(TURN, TURN_GAP)] * turns + [(side, SIDE_GAP)] * abs(dx))
            self.r_options = {turned(r, turns) for r in self.r_options}
            found = self.find_again()
            if not found:
                return False
            _, r, self.x, self.y = found
            shape_now = SHAPES[self.kind][r]
            self.r_options = {r2 for r2 in self.r_options if SHAPES[self.kind][r2] == shape_now} or \
                {r2 for r2 in ORIENTATIONS if SHAPES[self.kind][r2] == shape_now}
            want = SHAPES[self.kind][plan.r]
            if shape_now == want and self.x == plan.x:
                return True
            self.corrections += 1
            turns = next(n for n in range(4) if SHAPES[self.kind][turned(r, n)] == want)
            dx = plan.x - self.x
        return False

    def find_again(self, timeout=1.5):
        """The falling piece on a fresh screen; the level-up banner may hide it
        for a moment."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.locate(Reading(self.shot()))
            if found or time.monotonic() > deadline:
                return found
            time.sleep(0.02)

    def drop(self, still=8.0):
        """Hold down until the counter changes (the piece locked); returns the
        shot. A busy machine slows the game and the screenshots alike, so the
        wait lasts while the well moves, and fails once it has stood still."""
        before = rect_key(self.game.last_shot, COUNT_RECT)
        stillness = Stillness()
        self.controls.hold_down(self.game, True)
        try:
            while True:
                shot = self.shot()
                if rect_key(shot, COUNT_RECT) != before:
                    break
                if stillness.seconds(shot) > still or stillness.total() > MOST_WAIT:
                    raise PlayError("the piece did not lock (the screen still for %.0f s, %.0f s in all)" % (
                        stillness.seconds(shot), stillness.total()))
                time.sleep(0.01)
        finally:
            self.controls.hold_down(self.game, False)
        return shot

    # ------------------------------------------------------------ a piece
    def play_piece(self, careless=False):
        plan = None
        if not careless:
            r0 = min(self.r_options)
            plan = best_placement(self.stack, self.kind, r0, self.x, self.y)
            if plan is not None and not self.steer(plan):
                self.log("lost the piece while steering it to %s" % plan)
                plan = None
        self.drop()
        self._after_lock(plan)

    def _after_lock(self, plan):
        # Where the piece came to rest: the plan, or where it was last seen.
        r = min(self.r_options)
        x = plan.x if plan else self.x
        y = landing_row(self.stack, self.kind, r, x, self.y if plan is None else min(self.y, plan.y))
        new, rows, points, topped = lock(self.stack, cells_of(self.kind, r, x, y))
        self.stack, self.locks = new, self.locks + 1
        self.rows_cleared += rows
        self.points += points
        self.topped = topped
        self.kind = self.next_kind
        level_up = self.level_size and self.locks % self.level_size == 0
        if self.level_size and self.locks >= 5 * self.level_size or topped:
            return
        self._find_new_piece(level_up)

    def _find_new_piece(self, level_up, still=3.0):
        stillness = Stillness()
        level = self.locks // self.level_size if self.level_size else 0
        if level_up:
            self.banner_pending = level
        while True:
            time.sleep(0.015)
            shot = self.shot()
            reading = Reading(shot)
            found = self.locate(reading, rs=sorted(self.r_options), xs=[SPAWN_X])
            if found is None:
                found = self.locate(reading)  # off the spawn column: a slow release
            next_kind, colours = read_preview(shot)
            if found and next_kind is not None:
                break
            if read_walls(shot) is None:  # the play screen is gone: the game has ended
                self.ended = True
                return
            if stillness.seconds(shot) > still or stillness.total() > MOST_WAIT:
                self.game.save_artifact("no-new-piece")
                raise PlayError("no new piece after lock %d (the screen still for %.0f s, %.0f s in all)" % (
                    self.locks, stillness.seconds(shot), stillness.total()))
        _, r, self.x, self.y = found
        self.r_options = {r2 for r2 in self.r_options if SHAPES[self.kind][r2] == SHAPES[self.kind][r]} or {r}
        piece = cells_of(self.kind, r, self.x, self.y)
        self.palette.learn(self.kind, [reading.colours[c] for c in piece])
        self._see_next(next_kind, colours)
        self.digits.learn_count(shot, self.level_size - self.locks % self.level_size)
        if level_up:
            self.marks_seen.append(marks_filled(shot, self.empty_mark))
        # The banner climbs from the middle of the well right after a level-up.
        if self.banner_pending is not None and loose_ink(shot, self.stack, piece) > 20:
            self.banners_seen.append(self.banner_pending)
            self.banner_pending = None
        self._check_stack(reading, piece)

    def _check_stack(self, reading, piece):
        """Resynchronise the model with the screen where they disagree twice."""
        seen = grounded(reading.ink(range(TOP_ZONE, WELL_ROWS)) - piece)
        if seen == self.stack:
            return
        time.sleep(0.05)
        again = grounded(Reading(self.shot()).ink(range(TOP_ZONE, WELL_ROWS)) - piece)
        if again == seen:
            self.log("stack resynchronised after lock %d: model had %s, screen has %s" % (
                self.locks, sorted(self.stack - seen), sorted(seen - self.stack)))
            self.stack = seen
            self.resyncs += 1

    # ------------------------------------------------------------ a game
    def play(self, pieces, level_size, careless=False, deadline=None, between=None):
        """Play until pieces have locked (or the game tops out / ends).
        between(player), if given, is called after each lock once the next
        piece is in play, for a test to act between two pieces."""
        self.level_size = level_size
        shot = self.wait_play_screen()
        self.digits.learn_count(shot, level_size)
        while self.locks < pieces and not self.topped and not self.ended:
            if deadline and time.monotonic() > deadline:
                self.game.save_artifact("too-slow")
                raise PlayError("game not over after %d locks: out of time" % self.locks)
            self.play_piece(careless)
            self.log("lock %d: rows %d points %d height %d" % (
                self.locks, self.rows_cleared, self.points, max(heights(self.stack))))
            if between and self.locks < pieces and not self.topped and not self.ended:
                between(self)
        return self
