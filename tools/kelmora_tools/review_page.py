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

from . import ToolError, UsageError
from .cockpit_audio import MIX_RATE
from .episodes import EPISODE_GAP_S, SPOKEN, Episodes
from .flight_file import FULLY_OUT_ABOVE, GEAR_UP_BELOW, vertical_speed_fpm
from .gauge_picture import FRAME_NAME
from .pictures import png_bytes, read_ppm
from .records import read_records
from .recording import FULLY_OUT, NEEDLE_PER_DOT
from .wav import pcm_bytes, read_wav

TEMPLATES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "review")
# The page, and what is inlined into it at each {{NAME}}, in this order.
PAGE, STYLES, SCRIPTS = "page.html", ("review.css",), ("flight.js", "chart.js", "track.js", "sound.js", "events.js",
                                                   "review.js")

# What the state at the play head shows of the row flown, beside the log's
# own height: (name in the page, value of a record's row, how many
# steps a unit is kept in). Most are kept to the hundredth, as 32-bit
# integers: as exact as a person reads them, half the size of doubles, and
# next to nothing once packed where they hold or change evenly; exact doubles
# would not fit a long flight's page. A position needs a millionth of a degree
# (about 0.1 m).
HUNDREDTHS = 100
SHOWN = (
    ("vertical_speed_fpm", vertical_speed_fpm, HUNDREDTHS),
    ("airspeed_kt", lambda row: row["airspeed_kt"], HUNDREDTHS),
    ("gear", lambda row: row["gear"], HUNDREDTHS),
    ("flaps", lambda row: row["flaps"], HUNDREDTHS),
    ("gs_dev", lambda row: row["gs_dev"], HUNDREDTHS),
    ("on_ground", lambda row: row["on_ground"], HUNDREDTHS),
)
# Shown only by a flight whose file has them (a record reads None for one it has not).
OPTIONAL = (
    ("latitude", lambda row: row["latitude"], 10 ** 6),
    ("longitude", lambda row: row["longitude"], 10 ** 6),
    ("time_of_day", lambda row: row["time_of_day"], HUNDREDTHS),
)
# A value beyond what 32 bits hold is kept as OFF_SCALE.
OFF_SCALE = -2 ** 31
CHUNK_UPDATES = 4096


def shown_columns(record):
    """The columns the page keeps for a flight, from its first record."""
    return SHOWN + tuple(column for column in OPTIONAL if column[1](record) is not None)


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
        self.coded = []
        self.compressor = zlib.compressobj(6)
        self.uncoded = b""  # packed bytes not yet base64-coded: fewer than 3 between calls
        self.heights = array("d")
        self.columns = [array("i") for _ in shown]
        assert self.columns[0].itemsize == 4

    def add(self, height_ft, row):
        self.heights.append(float("nan") if height_ft is None else height_ft)
        for column, (_, value_of, steps) in zip(self.columns, self.shown):
            value = value_of(row) * steps
            kept = round(value) if math.isfinite(value) else OFF_SCALE
            column.append(kept if OFF_SCALE < kept < -OFF_SCALE else OFF_SCALE)
        if len(self.heights) == CHUNK_UPDATES:
            self._pack_chunk()

    def finish(self):
        if self.heights:
            self._pack_chunk()
        self._code(self.compressor.flush(), last=True)

    def _pack_chunk(self):
        parts = [struct.pack("<I", len(self.heights)), _little_endian(self.heights)]
        for column in self.columns:
            differences, before = array("i"), 0
            for value in column:
                differences.append((value - before + 2 ** 31) % 2 ** 32 - 2 ** 31)
                before = value
            parts.append(_little_endian(differences))
        self._code(self.compressor.compress(b"".join(parts)))
        self.heights = array("d")
        self.columns = [array("i") for _ in self.shown]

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

    def add(self, index, value):
        if not self.points or self.points[-1][1] != value:
            self.points.append([index, value])


class Faces:
    """The frames the host drew (--frame-dir): one at the first update of each
    life and one whenever the picture changes, life<L>-update<UUUU>.ppm. Each
    distinct picture is kept once, as a PNG."""

    def __init__(self, directory):
        self.directory = directory
        try:
            names = os.listdir(directory)
        except OSError as error:
            raise UsageError(f"{directory}: cannot read the frames directory: {error.strerror}") from None
        self.unread = {}
        for name in names:
            m = FRAME_NAME.fullmatch(name)
            if m:
                self.unread[(int(m[1]), int(m[2]))] = os.path.join(directory, name)
        self.numbers = {}   # (width, height, pixels) -> face number
        self.faces = []     # {"width", "height", "png"} by face number

    def drawn_at(self, life, update):
        """The number of the face drawn at this update, or None if the host
        drew no new one then."""
        path = self.unread.pop((life, update), None)
        if path is None:
            return None
        width, height, pixels = read_ppm(path)
        key = (width, height, tuple(pixels))
        if key not in self.numbers:
            self.numbers[key] = len(self.faces)
            self.faces.append({"width": width, "height": height,
                               "png": base64.b64encode(png_bytes(width, height, pixels)).decode("ascii")})
        return self.numbers[key]

    def check_all_shown(self):
        """Refuses a directory with frames of updates that the log does not
        have: they are another flight's."""
        if self.unread:
            life, update = min(self.unread)
            raise ToolError(f"{self.unread[life, update]}: a frame of life {life}, update {update}, which the log "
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

    def add(self, update, new_life):
        index = update.index
        if new_life:
            self.lives.append([index, update.life])
        self.red.add(index, update.red)
        self.yellow.add(index, update.yellow)
        if update.plays:
            self.plays.append([index, update.plays])
            self.episodes.add(index, update.plays)
        if update["click"] != 0:
            self.clicks.append(index)
        lamps = (update.red_lit, update.yellow_lit)
        changed, self.lamps = new_life or lamps != self.lamps, lamps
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
            self.frames.add(index, face)

    def as_json(self):
        self.faces.check_all_shown()
        return {"lives": self.lives, "red": self.red.points, "yellow": self.yellow.points, "plays": self.plays,
                "episodes": self.episodes.episodes, "clicks": self.clicks, "frames": self.frames.points,
                "faces": self.faces.faces}


class ReviewPage:
    """The review page of a flight, made in one pass over the host's records
    of it, and written to `out` as it goes: add() each record, then
    finish(). frame_dir: the host's --frame-dir of the same flight; sounds:
    its --save-sounds, or None for a page that plays without sound; title:
    what the page calls the flight; comments: the flight file's comment
    lines; name: the records' name in messages. Raises ToolError naming the
    record where the records cannot be of a flight flown at this rate."""

    def __init__(self, frame_dir, rate, out, sounds=None, title="", comments=(), name="the records"):
        # A name from the command line need not be UTF-8; the page shows
        # what it can of it.
        title = os.fsencode(title).decode("utf-8", "replace")
        self.rate, self.out, self.title, self.name = rate, out, title, name
        self.sounds = {} if sounds is None else embedded_sounds(sounds)
        self.comments = list(comments)
        self.timeline, self.updates = Timeline(Faces(frame_dir), rate), None
        self.before = None  # the update added last
        self.values = {
            "TITLE": html.escape(title),
            "STYLES": "\n".join(_template(name) for name in STYLES),
            "SCRIPTS": "\n".join(_template(name) for name in SCRIPTS),
        }
        head, self.tail = _template(PAGE).split("{{UPDATES}}")
        out.write(_filled(head, self.values).encode())

    def add(self, update):
        where, before = f"{self.name}:{update.index + 2}", self.before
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
        if self.updates is None:
            self.updates = UpdateColumns(shown_columns(update))
        self.timeline.add(update, new_life)
        self.updates.add(update.height_ft, update)
        self.before = update
        if (update.index + 1) % (16 * CHUNK_UPDATES) == 0:
            self.out.write(self.updates.take())

    def finish(self):
        if self.before is None:
            raise ToolError(f"{self.name}: no record of an update")
        self.updates.finish()
        self.out.write(self.updates.take())
        flight = dict(self.timeline.as_json(), count=self.before.index + 1, title=self.title, rate=self.rate,
                      shown=[[name, steps] for name, _, steps in self.updates.shown], off_scale=OFF_SCALE,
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


def _finite(value):
    # JSON's true and false read as ints; float() reads "nan" and "inf".
    return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)


def review_page(records, frame_dir, rate, out, sounds=None, title=None, comments=()):
    """Writes the review page of the flight whose records (the host's
    --records), frames (its --frame-dir) and sounds (its --save-sounds)
    these are to `out`."""
    page = ReviewPage(frame_dir, rate, out, sounds, os.path.basename(records) if title is None else title, comments,
                      records)
    for record in read_records(records):
        page.add(record)
    page.finish()


def _template(name):
    with open(os.path.join(TEMPLATES, name), encoding="utf-8") as f:
        return f.read()


def _filled(text, values):
    # One pass, so that nothing inlined is read for {{NAME}} again.
    return re.sub(r"\{\{([A-Z]+)\}\}", lambda m: values[m[1]], text)
