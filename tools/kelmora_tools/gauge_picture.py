"""The gauge's face in its four states, as the host drew it: dark, red lit,
yellow lit, both lit. Each face pixel becomes a square of SCALE x SCALE
pixels; the four faces stand in a row, each with its state written under it.

The frames come from the host's --frame-dir: it writes a frame at the first
update of each life and whenever the picture changes, named
life<L>-update<UUUU>.ppm. The frame of an update is the last one written at
or before it in its life, and the log says which lamps were lit then.
"""
import os
import re

from . import ToolError
from .pictures import png_bytes, read_ppm

FACE_WIDTH, FACE_HEIGHT = 32, 33
SCALE = 8
MARGIN, GAP = 16, 16
TEXT_SCALE, TEXT_GAP = 3, 12
BACKGROUND, INK = (232, 232, 228), (40, 40, 40)

# (name, red lit, yellow lit), in the order of the picture.
STATES = [("DARK", False, False), ("RED LIT", True, False), ("YELLOW LIT", False, True), ("BOTH LIT", True, True)]

FRAME_NAME = re.compile(r"life(\d+)-update(\d+)\.ppm")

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
PANEL_WIDTH, PANEL_HEIGHT = FACE_WIDTH * SCALE, FACE_HEIGHT * SCALE
WIDTH = 2 * MARGIN + len(STATES) * PANEL_WIDTH + (len(STATES) - 1) * GAP
HEIGHT = 2 * MARGIN + PANEL_HEIGHT + TEXT_GAP + TEXT_HEIGHT


def panel_origin(n):
    """The top-left picture pixel of the nth face."""
    return MARGIN + n * (PANEL_WIDTH + GAP), MARGIN


def frames_by_update(directory):
    """{life: [(update, path), ...] in update order} of a frame directory."""
    frames = {}
    for name in sorted(os.listdir(directory)):
        m = FRAME_NAME.fullmatch(name)
        if m:
            frames.setdefault(int(m[1]), []).append((int(m[2]), os.path.join(directory, name)))
    for runs in frames.values():
        runs.sort()
    return frames


def missing_states(updates):
    """The names of the states that no update of the log shows."""
    seen = {(u.red_lit, u.yellow_lit) for u in updates}
    return [name for name, red, yellow in STATES if (red, yellow) not in seen]


def find_faces(sources):
    """For each state, the face from the first flight that shows it.
    sources: (updates of its event log, its frame directory, what it is)
    triples. Returns {state name: (pixels, where)}."""
    faces = {}
    for updates, directory, what in sources:
        frames = frames_by_update(directory)
        for name, red, yellow in STATES:
            if name in faces:
                continue
            shown = next((u for u in updates if (u.red_lit, u.yellow_lit) == (red, yellow)), None)
            if shown is None:
                continue
            drawn = [path for update, path in frames.get(shown.life, []) if update <= shown.update]
            if not drawn:
                raise ToolError(f"{directory}: no frame drawn by life {shown.life}, update {shown.update}")
            width, height, pixels = read_ppm(drawn[-1])
            if (width, height) != (FACE_WIDTH, FACE_HEIGHT):
                raise ToolError(f"{drawn[-1]}: {width} x {height}, not the face's {FACE_WIDTH} x {FACE_HEIGHT}")
            faces[name] = (pixels, f"{what}: life {shown.life}, update {shown.update}")
    absent = [name for name, _, _ in STATES if name not in faces]
    if absent:
        raise ToolError(f"no flight shows the gauge {', '.join(s.lower() for s in absent)}")
    return faces


def picture_png(faces):
    """The four faces in a row, enlarged, each named under it."""
    canvas = [BACKGROUND] * (WIDTH * HEIGHT)
    for n, (name, _, _) in enumerate(STATES):
        left, top = panel_origin(n)
        pixels = faces[name][0]
        for y in range(PANEL_HEIGHT):
            row = (top + y) * WIDTH + left
            for x in range(PANEL_WIDTH):
                canvas[row + x] = pixels[(y // SCALE) * FACE_WIDTH + x // SCALE]
        text_width = len(name) * 6 * TEXT_SCALE - TEXT_SCALE
        text_left, text_top = left + (PANEL_WIDTH - text_width) // 2, top + PANEL_HEIGHT + TEXT_GAP
        for i, letter in enumerate(name):
            glyph = GLYPHS[letter]
            for gy in range(7):
                for gx in range(5):
                    if glyph[gy * 5 + gx] != "#":
                        continue
                    for dy in range(TEXT_SCALE):
                        start = (text_top + gy * TEXT_SCALE + dy) * WIDTH + text_left + (i * 6 + gx) * TEXT_SCALE
                        canvas[start:start + TEXT_SCALE] = [INK] * TEXT_SCALE
    return png_bytes(WIDTH, HEIGHT, canvas)


class FirstOfEachState:
    """The first update of a log that shows each state, gathered in one pass:
    all that find_faces and missing_states need of a long flight."""

    def __init__(self):
        self.updates = []
        self._seen = set()

    def add(self, update, sample=None):
        state = (update.red_lit, update.yellow_lit)
        if state not in self._seen:
            self._seen.add(state)
            self.updates.append(update)
