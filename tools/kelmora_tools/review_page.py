"""A flight's review page: one HTML file, its script, styles and pictures
inline, that shows the flight against time, plays the cockpit audio beside
it with a play head, and shows the gauge's face and the state of the flight
at the play head. It needs nothing but the audio, which it names relative to
itself, and it makes no other request.

The page's timeline is the log's line order, every life one after the other:
line n is at n / rate seconds, as in the cockpit audio.

What the page holds, made in one pass over the event log and the host's
flight data, with memory that does not grow with the flight:
- Every update's height above ground, exactly as the log gives it, and what
  the state at the play head shows of the flight data (SHOWN), in hundredths:
  packed by UpdateColumns, and the page written as they are read.
- What changes only now and then, as the lines where it changes: the lamps'
  values, the sounds started, the clicks, the lives, the frame of the face.
- Each distinct frame of the face once, as a PNG.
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
from urllib.parse import quote

from . import ToolError, UsageError
from .event_log import each_update
from .flight_data import with_samples
from .flight_file import vertical_speed_fpm
from .gauge_picture import FRAME_NAME
from .pictures import png_bytes, read_ppm

TEMPLATES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "review")
# The page, and what is inlined into it at each {{NAME}}, in this order.
PAGE, STYLES, SCRIPTS = "page.html", ("review.css",), ("flight.js", "chart.js", "review.js")

# What the state at the play head shows from the flight data, beside the
# log's own height: (name in the page, value of a flight data row).
SHOWN = (
    ("vertical_speed_fpm", vertical_speed_fpm),
    ("airspeed_kt", lambda row: row["airspeed_kt"]),
    ("gear", lambda row: row["gear"]),
    ("flaps", lambda row: row["flaps"]),
    ("gs_dev", lambda row: row["gs_dev"]),
    ("on_ground", lambda row: row["on_ground"]),
)
# The shown values are kept to the hundredth, as 32-bit integers: as exact
# as a person reads them, half the size of doubles, and next to nothing once
# packed where they hold or change evenly; exact doubles of six columns would
# not fit a long flight's page. A value beyond what 32 bits hold is kept as
# OFF_SCALE.
HUNDREDTHS = 100
OFF_SCALE = -2 ** 31
CHUNK_UPDATES = 4096


class UpdateColumns:
    """Every update's values as the page unpacks them. Chunks of up to
    CHUNK_UPDATES updates, each: the count (uint32); the heights (float64,
    NaN where the log has null); then, column by column of SHOWN, the
    hundredths (int32), each as its difference from the one before it in the
    chunk (wrapping at 32 bits), so that steady and evenly changing values
    pack to almost nothing. All little-endian, deflated as one zlib stream,
    and base64-coded as it goes: take() hands over what is coded so far."""

    def __init__(self):
        self.coded = []
        self.compressor = zlib.compressobj(6)
        self.uncoded = b""  # packed bytes not yet base64-coded: fewer than 3 between calls
        self.heights = array("d")
        self.columns = [array("i") for _ in SHOWN]
        assert self.columns[0].itemsize == 4

    def add(self, height_ft, row):
        self.heights.append(float("nan") if height_ft is None else height_ft)
        for column, (_, value_of) in zip(self.columns, SHOWN):
            hundredths = round(value_of(row) * HUNDREDTHS)
            column.append(hundredths if OFF_SCALE < hundredths < -OFF_SCALE else OFF_SCALE)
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
        self.columns = [array("i") for _ in SHOWN]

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
    started sounds and those with a click, and where the face changes."""

    def __init__(self, faces):
        self.faces = faces
        self.lives, self.red, self.yellow, self.frames = [], Changes(), Changes(), Changes()
        self.plays, self.clicks = [], []

    def add(self, update, row, new_life):
        index = update.index
        if new_life:
            self.lives.append([index, update.life])
        self.red.add(index, update.red)
        self.yellow.add(index, update.yellow)
        if update.plays:
            self.plays.append([index, update.plays])
        if row["click"] != 0:
            self.clicks.append(index)
        face = self.faces.drawn_at(update.life, update.update)
        if face is not None:
            self.frames.add(index, face)
        elif index == 0:
            raise ToolError(f"{self.faces.directory}: no frame of the first update (life {update.life}, update 0)")

    def as_json(self):
        self.faces.check_all_shown()
        return {"lives": self.lives, "red": self.red.points, "yellow": self.yellow.points, "plays": self.plays,
                "clicks": self.clicks, "frames": self.frames.points, "faces": self.faces.faces}


class ReviewPage:
    """The review page of a flight, made in one pass over its event log and
    its flight data, and written to `out` as it goes: add() each update with
    its line of the flight data (see flight_data.with_samples), then
    finish(). frame_dir: the host's --frame-dir of the same flight; audio: the
    cockpit audio's path relative to the page (see audio_name), or None for a
    page that plays without sound; title: what the page calls the flight;
    log: the log's name in messages. Raises ToolError naming the log's line
    where the log cannot be a flight flown at this rate."""

    def __init__(self, frame_dir, rate, out, audio=None, title="", log="the event log"):
        # A name from the command line need not be UTF-8; the page shows
        # what it can of it.
        title = os.fsencode(title).decode("utf-8", "replace")
        self.rate, self.out, self.audio, self.title, self.log = rate, out, audio, title, log
        self.timeline, self.updates = Timeline(Faces(frame_dir)), UpdateColumns()
        self.before = None  # the update added last
        self.values = {
            "TITLE": html.escape(title),
            "STYLES": "\n".join(_template(name) for name in STYLES),
            "SCRIPTS": "\n".join(_template(name) for name in SCRIPTS),
            "AUDIO": "" if audio is None else
                     f'<audio id="audio" preload="metadata" src="{html.escape(audio_url(audio))}"></audio>',
        }
        head, self.tail = _template(PAGE).split("{{UPDATES}}")
        out.write(_filled(head, self.values).encode())

    def add(self, update, sample):
        where, before = f"{self.log}:{update.index + 1}", self.before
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
        self.timeline.add(update, sample, new_life)
        self.updates.add(update.height_ft, sample)
        self.before = update
        if (update.index + 1) % (16 * CHUNK_UPDATES) == 0:
            self.out.write(self.updates.take())

    def finish(self):
        if self.before is None:
            raise ToolError(f"{self.log}: the event log is empty")
        self.updates.finish()
        self.out.write(self.updates.take())
        flight = dict(self.timeline.as_json(), count=self.before.index + 1, title=self.title, rate=self.rate,
                      audio=self.audio, shown=[name for name, _ in SHOWN], hundredths=HUNDREDTHS, off_scale=OFF_SCALE)
        # Inside a script element only "</" could end it early; in JSON "<" only
        # stands in strings, where \u003c reads the same.
        self.values["FLIGHT"] = json.dumps(flight, separators=(",", ":"), allow_nan=False).replace("<", "\\u003c")
        self.out.write(_filled(self.tail, self.values).encode())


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


def review_page(log, data, frame_dir, rate, out, audio=None, title=None):
    """Writes the review page of the flight whose event log, flight data (the
    host's --flight-data) and frames (its --frame-dir) these are to `out`."""
    page = ReviewPage(frame_dir, rate, out, audio, os.path.basename(log) if title is None else title, log)
    for update, sample in with_samples(each_update(log), data):
        page.add(update, sample)
    page.finish()


def audio_name(page, audio):
    """The path of the audio relative to the page's directory, as the page
    names it."""
    return os.path.relpath(os.path.abspath(audio), os.path.dirname(os.path.abspath(page)))


def audio_url(name):
    """The audio's name as a relative URL: every character that a URL would
    read as more than a path (a scheme's colon, '?', '#', '%') is escaped,
    and so is every byte of a name that is not UTF-8, which the browser
    then finds on the disk as it is."""
    return quote(os.fsencode(name), safe="/")


def _template(name):
    with open(os.path.join(TEMPLATES, name), encoding="utf-8") as f:
        return f.read()


def _filled(text, values):
    # One pass, so that nothing inlined is read for {{NAME}} again.
    return re.sub(r"\{\{([A-Z]+)\}\}", lambda m: values[m[1]], text)
