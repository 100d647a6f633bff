"""A flight's review page: one HTML file, its script, styles, pictures and
sounds inline, that shows the flight against time, plays the cockpit audio
itself with a play head, and shows the gauge's face and the state of the
flight at the play head. It makes no request at all.

The page's timeline is the log's line order, every life one after the other:
line n is at n / rate seconds, as in the cockpit audio.

What the page holds, made in one pass over the host's records of the
flight, with memory that does not grow with the flight:
- Every update's height above ground, exactly as the log gives it, and what
  the state at the play head shows of the row flown (SHOWN, and the
  OPTIONAL ones the flight has), each to its own resolution: packed by
  UpdateColumns, and the page written as they are read.
- What changes only now and then, as the lines where it changes: the lamps'
  values, the sounds started and their episodes, the clicks, the lives, the
  frame of the face.
- Each distinct frame of the face once, as a PNG; the module's sounds as the
  host extracted them (--save-sounds), which the page mixes as the cockpit
  audio does; and the flight file's comment lines, which say where the flight
  comes from and what its import assumed.
The page thins its curves itself, per pixel of the span it shows, so that a
zoom shows every update and every event stays where it was.
"""
import base64
import html
import json
import math
import os
import re
import struct
import sys
import zlib
from array import array
from itertools import compress, repeat
from operator import mul, sub, truediv

from . import ToolError, UsageError
from .cockpit_audio import MIX_RATE
from .episodes import EPISODE_GAP_S, SPOKEN, Episodes
from .flight_file import FULLY_OUT_ABOVE, GEAR_UP_BELOW, vertical_speeds_fpm
from .faces import DrawnFaces
from .pictures import png_bytes, read_ppm
from .records import changes, read_blocks
from .recording import FULLY_OUT, NEEDLE_PER_DOT
from .wav import pcm_bytes, read_wav

TEMPLATES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "review")
# The page, and what is inlined into it at each {{NAME}}, in this order.
PAGE, STYLES, SCRIPTS = "page.html", ("review.css",), ("flight.js", "chart.js", "track.js", "sound.js", "events.js",
                                                   "review.js")

# What the state at the play head shows of the row flown, beside the log's
# own height: (name in the page, the row's column it comes from, what it is
# of a list of the column's cells, how many steps a unit is kept in). Most are kept to
# the hundredth, as 32-bit integers: as exact as a person reads them, half
# the size of doubles, and next to nothing once packed where they hold or
# change evenly; exact doubles would not fit a long flight's page. A
# position needs a millionth of a degree (about 0.1 m).
HUNDREDTHS = 100
SHOWN = (
    ("vertical_speed_fpm", "vs_mps", vertical_speeds_fpm, HUNDREDTHS),
    ("airspeed_kt", "airspeed_kt", None, HUNDREDTHS),
    ("gear", "gear", None, HUNDREDTHS),
    ("flaps", "flaps", None, HUNDREDTHS),
    ("gs_dev", "gs_dev", None, HUNDREDTHS),
    ("on_ground", "on_ground", None, HUNDREDTHS),
)
# Shown only by a flight whose file has them.
OPTIONAL = (
    ("latitude", "latitude", None, 10 ** 6),
    ("longitude", "longitude", None, 10 ** 6),
    ("time_of_day", "time_of_day", None, HUNDREDTHS),
)
# A value beyond what 32 bits hold is kept as OFF_SCALE.
OFF_SCALE = -2 ** 31
CHUNK_UPDATES = 4096


def shown_columns(records):
    """The columns the page keeps for a flight, from its first records."""
    return SHOWN + tuple(column for column in OPTIONAL if column[1] in records.column)


def _kept(value):
    """A value in its steps as the page keeps it: a whole number within 32
    bits, or OFF_SCALE."""
    kept = round(value) if math.isfinite(value) else OFF_SCALE
    return kept if OFF_SCALE < kept < -OFF_SCALE else OFF_SCALE


def _kept_column(values, steps):
    """_kept of each value in `steps` a unit, a list at a time."""
    scaled = list(map(mul, values, repeat(steps)))
    try:
        kept = list(map(round, scaled))
    except (OverflowError, ValueError):  # an infinity or NaN
        return list(map(_kept, scaled))
    if kept and (min(kept) <= OFF_SCALE or max(kept) >= -OFF_SCALE):
        return list(map(_kept, scaled))
    return kept


def keeper(of_cells, steps):
    """What the page keeps of a list of cells, for a column of SHOWN."""
    if of_cells is None:
        return lambda cells: _kept_column(cells, steps)
    return lambda cells: _kept_column(of_cells(cells), steps)


def _heights(values):
    return [math.nan if v is None else v for v in values] if None in values else values


def _differences(values):
    """Each value as its difference from the one before it (the first from
    0), wrapping at 32 bits."""
    differences = list(map(sub, values, [0] + values[:-1]))
    if differences and (min(differences) < OFF_SCALE or max(differences) >= -OFF_SCALE):
        differences = [(d - OFF_SCALE) % 2 ** 32 + OFF_SCALE for d in differences]
    return array("i", differences)


class UpdateColumns:
    """Every update's values as the page unpacks them. Chunks of up to
    CHUNK_UPDATES updates, each: the count (uint32); the heights (float64,
    NaN where the log has null); then, column by column of SHOWN, the
    values in its steps (int32), each as its difference from the one before
    it in the chunk (wrapping at 32 bits), so that steady and evenly changing
    values pack to almost nothing. All little-endian, deflated as one zlib
    stream, and base64-coded as it goes: take() hands over what is coded so
    far."""

    def __init__(self, shown):
        self.shown = shown
        self.keepers = [(cell, keeper(of_cell, steps)) for _, cell, of_cell, steps in shown]
        self.coded = []
        self.compressor = zlib.compressobj(6)
        self.uncoded = b""  # packed bytes not yet base64-coded: fewer than 3 between calls
        self.heights = []   # the updates not packed yet: fewer than a chunk between calls
        self.columns = [[] for _ in shown]
        assert array("i").itemsize == 4

    def add(self, records, count):
        """The first `count` of a block of records."""
        self.heights += records.derived("height_ft", _heights)[:count]
        for column, (cell, kept) in zip(self.columns, self.keepers):
            column += records.derived(cell, kept)[:count]
        while len(self.heights) >= CHUNK_UPDATES:
            self._pack_chunk(CHUNK_UPDATES)

    def finish(self):
        if self.heights:
            self._pack_chunk(len(self.heights))
        self._code(self.compressor.flush(), last=True)

    def _pack_chunk(self, count):
        parts = [struct.pack("<I", count), _little_endian(array("d", self.heights[:count]))]
        parts += [_little_endian(_differences(column[:count])) for column in self.columns]
        self._code(self.compressor.compress(b"".join(parts)))
        del self.heights[:count]
        for column in self.columns:
            del column[:count]

    def _code(self, packed, last=False):
        packed = self.uncoded + packed
        whole = len(packed) if last else len(packed) - len(packed) % 3
        self.coded.append(base64.b64encode(packed[:whole]))
        self.uncoded = packed[whole:]

    def take(self):
        coded, self.coded = b"".join(self.coded), []
        return coded


def _little_endian(values):
    if sys.byteorder == "big":
        values = array(values.typecode, values)
        values.byteswap()
    return values.tobytes()


class Changes:
    """A value that changes now and then: [line, value] wherever it differs
    from the line before, the first line included."""

    def __init__(self):
        self.points = []

    def add(self, first, values):
        """The values of lines first, first + 1, ..."""
        before = self.points[-1][1] if self.points else object()
        self.points += [[first + k, values[k]] for k in changes(values, before)]


class Faces:
    """The faces the host drew (faces.py): one at the first update of each
    life and one whenever the picture changes. Each distinct picture is kept
    once, as a PNG."""

    def __init__(self, directory):
        self.directory = directory
        self.drawn = DrawnFaces(directory)
        self.unread = dict(self.drawn.drawn)  # (life, update) -> (file, where) of the changes not yet seen
        self.read = {}      # file -> face number
        self.numbers = {}   # (width, height, pixels) -> face number
        self.faces = []     # {"width", "height", "png"} by face number

    def more(self):
        """Takes in the changes the host has drawn since, in a flight it is
        still flying."""
        self.unread.update(self.drawn.more())

    def drawn_at(self, life, update):
        """The number of the face drawn at this update, or None if the host
        drew no new one then."""
        path, _ = self.unread.pop((life, update), (None, None))
        if path is None:
            return None
        if path not in self.read:
            width, height, pixels = read_ppm(path)
            key = (width, height, tuple(pixels))
            if key not in self.numbers:
                self.numbers[key] = len(self.faces)
                self.faces.append({"width": width, "height": height,
                                   "png": base64.b64encode(png_bytes(width, height, pixels)).decode("ascii")})
            self.read[path] = self.numbers[key]
        return self.read[path]

    def check_all_shown(self):
        """Refuses a directory with faces of updates that the log does not
        have: they are another flight's."""
        if self.unread:
            life, update = min(self.unread)
            raise ToolError(f"{self.unread[life, update][1]}: a frame of life {life}, update {update}, which the log "
                            "does not have: the frames are not this flight's")


class Timeline:
    """What the page keeps of the lines that are not every update's: where
    each life begins, the lamps' values where they change, the lines that
    started sounds and their episodes, those with a click, and where the face
    changes.

    The host draws a frame at the first update of each life and wherever the
    picture changes, which is wherever a lamp goes on or off; and the same
    lamps always look the same. Frames that break this are another flight's,
    even where each of them names an update that this log has."""

    def __init__(self, faces, rate):
        self.faces = faces
        self.lives, self.red, self.yellow, self.frames = [], Changes(), Changes(), Changes()
        self.plays, self.clicks = [], []
        self.episodes = Episodes(rate)
        self.lamps = None        # (red lit, yellow lit) at the update before
        self.face_of = {}        # (red lit, yellow lit) -> the face drawn for it

    def add(self, records, count, new_lives):
        """The first `count` of a block of records, in which the offsets
        `new_lives` begin a life."""
        first = records.first
        self.faces.more()  # the host writes an update's change of face before its record
        self.lives += [[first + k, records.life[k]] for k in new_lives]
        self.red.add(first, records.red[:count])
        self.yellow.add(first, records.yellow[:count])
        for k, plays in records.played:
            if k < count:
                self.plays.append([first + k, plays])
                self.episodes.add(first + k, plays)
        self.clicks += [first + k for k in compress(range(count), map(float(0).__ne__, records["click"][:count]))]
        lamps = list(zip(records.lit("red")[:count], records.lit("yellow")[:count]))
        # A new face comes where a life begins or a lamp changes, and nowhere else.
        changed = set(new_lives) | set(changes(lamps, self.lamps))
        drawn = set()  # where the host drew a face, each life's stretch of the block at a time
        starts = sorted({0, *new_lives}) if count else []
        for a, b in zip(starts, starts[1:] + [count]):
            drawn.update(a + update - records.update[a]
                         for update in self.faces.drawn.between(records.life[a], records.update[a], records.update[b - 1]))
        for k in sorted(changed | drawn):
            self._face(records.record(k), k in new_lives, lamps[k], k in changed)
        if count:
            self.lamps = lamps[count - 1]

    def _face(self, update, new_life, lamps, changed):
        face = self.faces.drawn_at(update.life, update.update)
        where = f"{self.faces.directory}: the frames are not this flight's"
        if face is None and changed:
            raise ToolError(f"{where}: none at life {update.life}, update {update.update}, where "
                            + ("the life begins" if new_life else "a lamp goes on or off"))
        if face is not None and not changed:
            raise ToolError(f"{where}: one at life {update.life}, update {update.update}, where the lamps do not change")
        if face is not None:
            if self.face_of.setdefault(lamps, face) != face:
                raise ToolError(f"{where}: the face at life {update.life}, update {update.update} is not the one "
                                "drawn for the same lamps before")
            self.frames.add(update.index, [face])

    def as_json(self):
        self.faces.more()
        self.faces.check_all_shown()
        return {"lives": self.lives, "red": self.red.points, "yellow": self.yellow.points, "plays": self.plays,
                "episodes": self.episodes.episodes, "clicks": self.clicks, "frames": self.frames.points,
                "faces": self.faces.faces}


class ReviewPage:
    """The review page of a flight, made in one pass over the host's records
    of it, and written to `out` as it goes: add() each block of records,
    then finish(). faces: the host's --faces (or --frame-dir) of the same
    flight; sounds: its --save-sounds, or None for a page that plays without
    sound; title: what the page calls the flight; comments: the flight
    file's comment lines; name: the records' name in messages. Raises
    ToolError naming the record where the records cannot be of a flight
    flown at this rate."""

    def __init__(self, faces, rate, out, sounds=None, title="", comments=(), name="the records"):
        # A name from the command line need not be UTF-8; the page shows
        # what it can of it.
        title = os.fsencode(title).decode("utf-8", "replace")
        self.rate, self.out, self.title, self.name = rate, out, title, name
        self.sounds = {} if sounds is None else embedded_sounds(sounds)
        self.comments = list(comments)
        self.timeline, self.updates = Timeline(Faces(faces), rate), None
        self.before = None  # the update added last
        self.values = {
            "TITLE": html.escape(title),
            "STYLES": "\n".join(_template(name) for name in STYLES),
            "SCRIPTS": "\n".join(_template(name) for name in SCRIPTS),
        }
        head, self.tail = _template(PAGE).split("{{UPDATES}}")
        out.write(_filled(head, self.values).encode())

    def add(self, records):
        new_lives = changes(records.life, None if self.before is None else self.before.life)
        fault = self._first_fault(records, new_lives)
        count = len(records) if fault is None else fault
        new_lives = [k for k in new_lives if k < count]
        if self.updates is None:
            self.updates = UpdateColumns(shown_columns(records))
        self.timeline.add(records, count, new_lives)
        if fault is not None:
            self._check(records.record(fault), self.before if fault == 0 else records.record(fault - 1))
        self.updates.add(records, count)
        self.before = records.record(len(records) - 1)
        if records.first // (16 * CHUNK_UPDATES) != (records.last + 1) // (16 * CHUNK_UPDATES):
            self.out.write(self.updates.take())

    def _check(self, update, before):
        """Refuses an update that cannot follow `before` in a flight flown
        at this rate."""
        where = f"{self.name}:{update.index + 2}"
        if update.cell is not None:
            raise ToolError(f"{where}: a line of a cell (--cell-rows): an envelope sweep, not one flight")
        _check_numbers(update, where)
        new_life = before is None or update.life != before.life
        if new_life and update.update != 0:
            raise ToolError(f"{where}: life {update.life} starts at update {update.update}, not 0")
        if not new_life and update.update != before.update + 1:
            raise ToolError(f"{where}: update {update.update} follows update {before.update}")
        if update.time_s != update.update / self.rate:
            raise ToolError(f"{where}: time_s {update.time_s!r} is not update {update.update} at {self.rate!r} "
                            "updates a second: give the rate the flight was flown at")

    def _first_fault(self, records, new_lives):
        """The offset of the first record of the block that _check refuses,
        or None: the same checks, a column at a time."""
        if records.cell is not None:
            return 0
        faults = [_first_unfinite(records, name) for name in ("time_s", "height_ft", "red", "yellow")]
        expected = []
        for a, b in zip([0] + new_lives, new_lives + [len(records)]):
            if b > a:
                start = 0 if a in new_lives else self.before.update + 1
                expected += range(start, start + b - a)
        faults.append(_first_difference(records.update, expected))
        faults.append(_first_difference(records.time_s, list(map(truediv, records.update, repeat(self.rate)))))
        faults = [k for k in faults if k is not None]
        return min(faults) if faults else None

    def finish(self):
        if self.before is None:
            raise ToolError(f"{self.name}: no record of an update")
        self.updates.finish()
        self.out.write(self.updates.take())
        flight = dict(self.timeline.as_json(), count=self.before.index + 1, title=self.title, rate=self.rate,
                      shown=[[name, steps] for name, _, _, steps in self.updates.shown], off_scale=OFF_SCALE,
                      sounds=self.sounds, mix_rate=MIX_RATE, spoken=SPOKEN, episode_gap_s=EPISODE_GAP_S,
                      comments=self.comments, scale={"fully_out": FULLY_OUT_ABOVE, "gear_retracted": GEAR_UP_BELOW,
                                                     "top": FULLY_OUT, "needle_per_dot": NEEDLE_PER_DOT})
        # Inside a script element only "</" could end it early; in JSON "<" only
        # stands in strings, where \u003c reads the same.
        self.values["FLIGHT"] = json.dumps(flight, separators=(",", ":"), allow_nan=False).replace("<", "\\u003c")
        self.out.write(_filled(self.tail, self.values).encode())


def embedded_sounds(directory):
    """The module's sounds as the host extracted them (NAME.wav): by name,
    their rate and their mono samples, base64-coded, 8-bit ones kept in 8
    bits (unsigned, as in the WAV) and others in 16. The page resamples and
    mixes them as the cockpit audio does."""
    try:
        present = set(os.listdir(directory))
    except OSError as error:
        raise UsageError(f"{directory}: cannot read the sounds directory: {error.strerror}") from None
    sounds = {}
    for name in SPOKEN:  # the module's nine sounds, in the gauge's load order
        if name + ".wav" not in present:
            continue  # a sound the module could not give: the page says so if the gauge plays it
        sound = read_wav(os.path.join(directory, name + ".wav"))
        if sound.bits == 8 and sound.channels == 1:
            bits, pcm = 8, bytes(v // 256 + 128 for v in sound.samples)
        else:
            bits, pcm = 16, pcm_bytes(sound.samples)
        sounds[name] = {"rate": sound.rate, "bits": bits, "pcm": base64.b64encode(pcm).decode("ascii")}
    return sounds


def _check_numbers(update, where):
    """Refuses what no host writes and the page could not hold: a life or an
    update that is not a whole number, a value that is not a finite number."""
    for name in ("life", "update"):
        if not isinstance(getattr(update, name), int) or isinstance(getattr(update, name), bool):
            raise ToolError(f"{where}: {name} is not a whole number")
    for name in ("time_s", "height_ft", "red", "yellow"):
        value = getattr(update, name)
        if (value is not None or name == "time_s") and not _finite(value):
            raise ToolError(f"{where}: {name} is not a finite number")


def _first_unfinite(records, name):
    """The offset of the first record whose field `name` is neither None nor
    a finite number, or None."""
    values = [v for v in records.distinct(name) if v is not None]
    if all(map(math.isfinite, values)):
        return None
    return next(k for k, v in enumerate(getattr(records, name)) if v is not None and not _finite(v))


def _first_difference(values, expected):
    """The offset of the first value that is not the one expected, or None."""
    if values == expected:
        return None
    return next(k for k, (v, e) in enumerate(zip(values, expected)) if v != e)


def _finite(value):
    # JSON's true and false read as ints; float() reads "nan" and "inf".
    return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)


def review_page(records, faces, rate, out, sounds=None, title=None, comments=()):
    """Writes the review page of the flight whose records (the host's
    --records), faces (its --faces or --frame-dir) and sounds (its
    --save-sounds) these are to `out`."""
    page = ReviewPage(faces, rate, out, sounds, os.path.basename(records) if title is None else title, comments,
                      records)
    for block in read_blocks(records):
        page.add(block)
    page.finish()


def _template(name):
    with open(os.path.join(TEMPLATES, name), encoding="utf-8") as f:
        return f.read()


def _filled(text, values):
    # One pass, so that nothing inlined is read for {{NAME}} again.
    return re.sub(r"\{\{([A-Z]+)\}\}", lambda m: values[m[1]], text)
