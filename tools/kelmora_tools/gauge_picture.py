"""The gauge's face in its four states, as the host drew it: dark, red lit,
yellow lit, both lit. The faces are of the size the panel showed them at;
each of their pixels becomes a square, as large as keeps a face about
FACE_SPAN pixels high, and the four stand in a row, each with its state
written under it.

The faces come from the host's --faces (or --frame-dir): it draws a face at
the first update of each life and whenever the picture changes (faces.py).
The face of an update is the last one drawn at or before it in its life, and
the log says which lamps were lit then.
"""
from . import ToolError
from .faces import DrawnFaces
from .pictures import png_bytes, read_ppm

FACE_SPAN = 264  # the face's own 32 x 33 pixels, each an 8 x 8 square
MARGIN, GAP = 16, 16
TEXT_SCALE, TEXT_GAP = 3, 12
BACKGROUND, INK = (232, 232, 228), (40, 40, 40)

# (name, red lit, yellow lit), in the order of the picture.
STATES = [("DARK", False, False), ("RED LIT", True, False), ("YELLOW LIT", False, True), ("BOTH LIT", True, True)]

# A 5 x 7 font for the letters of the state names.
GLYPHS = {
    "A": ".###.#...##...#######...##...##...#", "B": "####.#...#####.#...##...##...#####.",
    "D": "####.#...##...##...##...##...#####.", "E": "######....####.#....#....#....#####",
    "H": "#...##...##...#######...##...##...#", "I": ".###...#....#....#....#....#...###.",
    "K": "#...##..#.#.#..##...#.#..#..#.#...#", "L": "#....#....#....#....#....#....#####",
    "O": ".###.#...##...##...##...##...#.###.", "R": "####.#...##...#####.#.#..#..#.#...#",
    "T": "#####..#....#....#....#....#....#..", "W": "#...##...##...##.#.##.#.##.#.#.#.#.",
    "Y": "#...##...#.#.#...#....#....#....#..", " ": "." * 35,
}
TEXT_HEIGHT = 7 * TEXT_SCALE


def text_width(text):
    return len(text) * 6 * TEXT_SCALE - TEXT_SCALE


class Layout:
    """Where the four faces of face_width x face_height frame pixels stand in
    the picture. Each stands in a column wide enough for its name."""

    def __init__(self, face_width, face_height):
        self.face_width, self.face_height = face_width, face_height
        self.scale = max(1, FACE_SPAN // max(face_width, face_height))
        shown_width = face_width * self.scale
        self.column = max(shown_width, max(text_width(name) for name, _, _ in STATES))
        self.indent = (self.column - shown_width) // 2
        self.shown_height = face_height * self.scale
        self.width = 2 * MARGIN + len(STATES) * self.column + (len(STATES) - 1) * GAP
        self.height = 2 * MARGIN + self.shown_height + TEXT_GAP + TEXT_HEIGHT

    def face_origin(self, n):
        """The top-left picture pixel of the nth face."""
        return MARGIN + n * (self.column + GAP) + self.indent, MARGIN


def shows(update):
    """Whether the gauge was drawn in the update: a hidden window's gauge
    gives no lamps."""
    return update.red is not None and update.yellow is not None


def missing_states(updates):
    """The names of the states that no update of the log shows."""
    seen = {(u.red_lit, u.yellow_lit) for u in updates if shows(u)}
    return [name for name, red, yellow in STATES if (red, yellow) not in seen]


def find_faces(sources):
    """For each state, the face from the first flight that shows it.
    sources: (updates of its event log, its frame directory, what it is)
    triples, the directory one of the host's --faces or --frame-dir.
    Returns {state name: (pixels, where)}, and the faces' one size."""
    faces, size = {}, None
    for updates, directory, what in sources:
        drawn = DrawnFaces(directory)
        for name, red, yellow in STATES:
            if name in faces:
                continue
            shown = next((u for u in updates if shows(u) and (u.red_lit, u.yellow_lit) == (red, yellow)), None)
            if shown is None:
                continue
            face = drawn.at_or_before(shown.life, shown.update)
            if face is None:
                raise ToolError(f"{directory}: no frame drawn by life {shown.life}, update {shown.update}")
            width, height, pixels = read_ppm(face)
            if size is not None and (width, height) != size:
                raise ToolError(f"{face}: {width} x {height}, but the other faces are {size[0]} x {size[1]}")
            size = (width, height)
            faces[name] = (pixels, f"{what}: life {shown.life}, update {shown.update}")
    absent = [name for name, _, _ in STATES if name not in faces]
    if absent:
        raise ToolError(f"no flight shows the gauge {', '.join(s.lower() for s in absent)}")
    return faces, size


def picture_png(faces, size):
    """The four faces of `size` in a row, enlarged, each named under it."""
    layout = Layout(*size)
    width, scale = layout.width, layout.scale
    canvas = [BACKGROUND] * (width * layout.height)
    for n, (name, _, _) in enumerate(STATES):
        left, top = layout.face_origin(n)
        pixels = faces[name][0]
        for y in range(layout.shown_height):
            row = (top + y) * width + left
            for x in range(layout.face_width * scale):
                canvas[row + x] = pixels[(y // scale) * layout.face_width + x // scale]
        column_left = left - layout.indent
        text_left = column_left + (layout.column - text_width(name)) // 2
        text_top = top + layout.shown_height + TEXT_GAP
        for i, letter in enumerate(name):
            glyph = GLYPHS[letter]
            for gy in range(7):
                for gx in range(5):
                    if glyph[gy * 5 + gx] != "#":
                        continue
                    for dy in range(TEXT_SCALE):
                        start = (text_top + gy * TEXT_SCALE + dy) * width + text_left + (i * 6 + gx) * TEXT_SCALE
                        canvas[start:start + TEXT_SCALE] = [INK] * TEXT_SCALE
    return png_bytes(width, layout.height, canvas)


class FirstOfEachState:
    """The first update of a flight that shows each state, gathered in one
    pass over its records, a block (records.Records) at a time: all that
    find_faces and missing_states need of a long flight."""

    def __init__(self):
        self.updates = []
        self._seen = set()

    def add(self, records):
        if len(self._seen) == len(STATES):
            return
        states = list(zip(records.lit("red"), records.lit("yellow")))
        if None in records.red or None in records.yellow:  # a hidden window's gauge shows no state
            states = [state if red is not None and yellow is not None else None
                      for state, red, yellow in zip(states, records.red, records.yellow)]
        firsts = sorted(states.index(state) for state in set(states) - self._seen - {None})
        for k in firsts:
            self._seen.add(states[k])
            self.updates.append(records.record(k))


class GaugePicture:
    """The picture of a flight, gathered in one pass over its records from
    its frame directory: add() each block of them, then finish() gives the
    PNG."""

    def __init__(self, frames):
        self.frames = frames
        self.firsts = FirstOfEachState()

    def add(self, records):
        self.firsts.add(records)

    def missing(self):
        """The names of the states that the flight does not show."""
        return missing_states(self.firsts.updates)

    def finish(self, others=()):
        """The PNG; the states the flight does not show come from `others`,
        in order, sources as find_faces takes them."""
        return picture_png(*find_faces([(self.firsts.updates, self.frames, "the flight"), *others]))
