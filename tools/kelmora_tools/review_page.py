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
  packed by UpdateColumns and written as they are read.
- What changes only now and then, as the lines where it changes: the lamps'
  values, the sounds started, the clicks, the lives, the frame of the face.
- Each distinct frame of the face once, as a PNG.
The page thins its curves itself, per pixel of the span it shows, so that a
zoom shows every update and every event stays where it was.
"""
import base64
import html
import json
import os
import re
import struct
import sys
import zlib
from array import array
from itertools import zip_longest
from urllib.parse import quote

from . import BadInput
from .event_log import each_update
from .flight_data import each_row
from .flight_file import vertical_speed_fpm
from .gauge_picture import FRAME_NAME
from .output_file import output_stream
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
# The shown values are kept to the hundredth, as 32-bit integers: exact
# enough for a person to read, and a tenth of the exact doubles' size once
# packed. A value beyond what that holds is kept as OFF_SCALE.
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
    base64-coded, and written to `out` as it goes."""

    def __init__(self, out):
        self.out = out
        self.compressor = zlib.compressobj(6)
        self.unwritten = b""  # packed bytes not yet base64-coded: fewer than 3 after each write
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
        self._write(self.compressor.flush(), last=True)

    def _pack_chunk(self):
        parts = [struct.pack("<I", len(self.heights)), _little_endian(self.heights)]
        for column in self.columns:
            differences, before = array("i"), 0
            for value in column:
                differences.append((value - before + 2 ** 31) % 2 ** 32 - 2 ** 31)
                before = value
            parts.append(_little_endian(differences))
        self._write(self.compressor.compress(b"".join(parts)))
        self.heights = array("d")
        self.columns = [array("i") for _ in SHOWN]

    def _write(self, packed, last=False):
        packed = self.unwritten + packed
        whole = len(packed) if last else len(packed) - len(packed) % 3
        self.out.write(base64.b64encode(packed[:whole]))
        self.unwritten = packed[whole:]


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
            raise BadInput(f"{directory}: cannot read the frames directory: {error.strerror}") from None
        self.unread = {}
        for name in names:
            m = FRAME_NAME.fullmatch(name)
            if m:
                self.unread[(int(m[1]), int(m[2]))] = os.path.join(directory, name)
        self.numbers = {}   # pixels -> face number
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
            raise BadInput(f"{self.unread[life, update]}: a frame of life {life}, update {update}, which the log "
                           "does not have: the frames are not this flight's")


def read_flight(log, data, rate, updates, faces):
    """Reads the log and the flight data side by side, line by line, checks
    that they are of one flight at this rate, and hands each update's values
    to `updates`; returns what changes only now and then."""
    lives, red, yellow, frames = [], Changes(), Changes(), Changes()
    plays, clicks = [], []
    before = None
    for update, row in zip_longest(each_update(log), each_row(data)):
        if update is None:
            raise BadInput(f"{data}:{before.index + 3}: a line past the {before.index + 1} lines of the log {log}")
        where = f"{log}:{update.index + 1}"
        if row is None:
            raise BadInput(f"{data}: ends after {update.index} lines, where the log {log} goes on")
        if update.cell is not None:
            raise BadInput(f"{where}: a line of a cell (--cell-rows): an envelope sweep, not one flight")
        if (row["life"], row["update"]) != (update.life, update.update):
            raise BadInput(f"{data}:{update.index + 2}: life {row['life']}, update {row['update']}, where the line "
                           f"{where} has life {update.life}, update {update.update}")
        if before is None or update.life != before.life:
            if update.update != 0:
                raise BadInput(f"{where}: life {update.life} starts at update {update.update}, not 0")
            lives.append([update.index, update.life])
        elif update.update != before.update + 1:
            raise BadInput(f"{where}: update {update.update} follows update {before.update}")
        if update.time_s != update.update / rate:
            raise BadInput(f"{where}: time_s {update.time_s!r} is not update {update.update} at {rate!r} updates "
                           "a second: give the rate the flight was flown at")
        red.add(update.index, update.red)
        yellow.add(update.index, update.yellow)
        if update.plays:
            plays.append([update.index, update.plays])
        if row["click"] != 0:
            clicks.append(update.index)
        face = faces.drawn_at(update.life, update.update)
        if face is not None:
            frames.add(update.index, face)
        elif update.index == 0:
            raise BadInput(f"{faces.directory}: no frame of the first update (life {update.life}, update 0)")
        updates.add(update.height_ft, row)
        before = update
    faces.check_all_shown()
    return {"count": before.index + 1, "lives": lives, "red": red.points, "yellow": yellow.points,
            "plays": plays, "clicks": clicks, "frames": frames.points, "faces": faces.faces}


def write_page(log, data, frame_dir, out, rate, audio=None, title=None):
    """Writes the review page of a flight to `out`, whole or not at all.
    audio: the cockpit audio's path relative to the page, or None for a page
    that plays without sound."""
    faces = Faces(frame_dir)
    page = _template(PAGE)
    values = {
        "TITLE": html.escape(title if title is not None else os.path.basename(log)),
        "STYLES": "\n".join(_template(name) for name in STYLES),
        "SCRIPTS": "\n".join(_template(name) for name in SCRIPTS),
        "AUDIO": "" if audio is None else f'<audio id="audio" preload="metadata" src="{html.escape(audio_url(audio))}">'
                                          "</audio>",
    }
    head, tail = page.split("{{UPDATES}}")
    with output_stream(out) as f:
        f.write(_filled(head, values).encode())
        updates = UpdateColumns(f)
        flight = read_flight(log, data, rate, updates, faces)
        updates.finish()
        flight.update(title=title if title is not None else os.path.basename(log), rate=rate, audio=audio,
                      shown=[name for name, _ in SHOWN], hundredths=HUNDREDTHS, off_scale=OFF_SCALE,
                      chunk_updates=CHUNK_UPDATES)
        # Inside a script element only "</" could end it early; in JSON "<" only
        # stands in strings, where \u003c reads the same.
        values["FLIGHT"] = json.dumps(flight, separators=(",", ":"), allow_nan=False).replace("<", "\\u003c")
        f.write(_filled(tail, values).encode())


def audio_url(name):
    """The audio's name as a relative URL: every character that a URL would
    read as more than a path (a scheme's colon, '?', '#', '%') is escaped."""
    return quote(name, safe="/")


def _template(name):
    with open(os.path.join(TEMPLATES, name), encoding="utf-8") as f:
        return f.read()


def _filled(text, values):
    # One pass, so that nothing inlined is read for {{NAME}} again.
    return re.sub(r"\{\{([A-Z]+)\}\}", lambda m: values[m[1]], text)
