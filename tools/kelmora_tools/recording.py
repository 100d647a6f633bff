"""Recordings of flights on their way into a flight file.

A reader (g1000_log, mapped_csv) turns a recording into a Recording: its
rows in time order, each quantity in the unit the gauge's rules are written
in, with the assumptions the conversion took. flight_file_lines then makes
the flight file from it at the host's update rate.

The quantities, once read:

    altitude_ft         above sea level
    ground_ft           elevation of the ground under the aircraft
    vertical_speed_fpm  positive when climbing
    airspeed_kt
    gear, flaps         on the simulator's scale: 0 up, 16383 fully out
    glideslope          needle units, negative below the beam, within +-120
    on_ground           1 or 0

The gauge reads the height as altitude - ground - 9 ft, so an aircraft
standing on the ground reads -9 ft, as it does in the simulator; the flight
file is written so that its own arithmetic gives back these feet.
"""
import csv
import math
from array import array

from . import UsageError
from .flight_file import FEET_PER_METRE, GROUND_FT_PER_TOKEN2, HEIGHT_BIAS_FT, TOKEN65_PER_FPM, flight_lines

CONTINUOUS = ("altitude_ft", "ground_ft", "vertical_speed_fpm", "airspeed_kt", "glideslope")
HELD = ("gear", "flaps", "on_ground")   # positions and a flag: a value between two rows means nothing

FULLY_OUT = 16383.0                     # gear and flaps fully out on the simulator's scale
GEAR_POSITIONS = {"down": FULLY_OUT, "up": 0.0}
FLAP_POSITIONS = {"up": 0.0, "full": FULLY_OUT}
NEEDLE_FULL_SCALE = 120.0               # the glideslope needle at full deflection: 2 dots, 0.7 degrees
NEEDLE_PER_DOT = 60.0
MAX_GAP_S = 10.0                        # rows further apart are a gap: held across, not interpolated
# A moment of the flight file within this of a row is at the row: the times
# come through sums that round.
RESOLUTION_S = 1e-6
MAX_HOURS = 48

# When the recording does not say whether the aircraft is on the ground: too
# slow for the airspeed indicator to be flying, or on the field and slow
# without a climb or a descent.
ON_GROUND_RULE = ("airspeed below 35 kt, or height above the ground below 10 ft with airspeed "
                  "below 70 kt and |vertical speed| below 400 ft/min")


ON_GROUND_ALOFT_FT = 100                # the rule is noted when it finds the ground further below than this


def on_ground_by_rule(height_ft, airspeed_kt, vertical_speed_fpm):
    return airspeed_kt < 35 or (height_ft < 10 and airspeed_kt < 70 and abs(vertical_speed_fpm) < 400)


def plain(text):
    """text with its control characters escaped, safe on one line of a message."""
    return "".join(c if c.isprintable() else repr(c)[1:-1] for c in str(text))


def shown(text, limit=80):
    """A piece of an input quoted for a message: escaped, and cut after
    about limit characters."""
    text = plain(text)
    return f"'{text[:limit]}...'" if len(text) > limit else f"'{text}'"


def line_span(first, last):
    return f"line {first}" if first == last else f"lines {first} to {last}"


def number(text):
    """A decimal number as a recording writes it, or None for anything else
    (Python's float() would take 'nan', 'inf' and '1_0')."""
    text = text.strip()
    if not text or not all(c in "0123456789+-.eE" for c in text):
        return None
    try:
        value = float(text)
    except ValueError:
        return None
    return value if math.isfinite(value) else None


def glideslope_needle(units):
    """A deviation in needle units as the needle can show it (and 0, not
    -0, in the flight file)."""
    return max(-NEEDLE_FULL_SCALE, min(NEEDLE_FULL_SCALE, units)) + 0.0


def _open_quote(text):
    """Raises csv.Error for a line whose quoted cell is not closed on it."""
    try:
        next(csv.reader([text], skipinitialspace=True, strict=True), None)
    except csv.Error as error:
        if "end of data" in str(error):
            raise csv.Error("a quoted cell is not closed on its line (a recording's cells hold no line breaks)") \
                from None


class CsvTable:
    """A CSV recording read one row at a time: the lines before the header,
    the header's cells, then (line, cells) for each row, cells stripped.

    Blank lines are skipped. A row must have as many cells as the header
    names columns, except that a last line cut off without its line end (a
    log whose writer stopped mid-line) is skipped and noted."""

    def __init__(self, path, header_line):
        self.path = path
        self.notes = []
        self.first_lines = []
        try:
            self._file = open(path, encoding="utf-8-sig", errors="replace", newline="")
            for _ in range(1, header_line):
                self.first_lines.append(self._file.readline().rstrip("\r\n"))
            text = self._file.readline()
        except OSError as error:
            raise UsageError(f"{plain(path)}: cannot read the recording: {error.strerror}") from None
        self.header_line = header_line
        self.header = self._cells(text, header_line) if text.strip() else None
        if self.header is None:
            raise UsageError(f"{plain(path)}:{header_line}: no header naming the columns")

    def _cells(self, text, line):
        text = text.rstrip("\r\n")
        try:
            if '"' in text:
                # Read a line at a time, a quoted cell that goes on past its
                # line's end would be taken for the whole rest of the line.
                _open_quote(text)
            return [c.strip() for c in next(csv.reader([text], skipinitialspace=True), [])]
        except csv.Error as error:
            raise UsageError(f"{plain(self.path)}:{line}: not a line of CSV: {error}") from None

    def column(self, name):
        """The index of the column called name, or None."""
        return self.header.index(name) if name in self.header else None

    def rows(self):
        with self._file:
            for line, text in enumerate(self._file, self.header_line + 1):
                if not text.strip():
                    continue
                cells = self._cells(text, line)
                if len(cells) != len(self.header):
                    if not text.endswith("\n"):
                        self.notes.append(f"line {line}, the last, is cut off ({len(cells)} of {len(self.header)} "
                                          f"cells and no line end): left out")
                        return
                    raise UsageError(f"{plain(self.path)}:{line}: {len(cells)} cells, but the header on line "
                                     f"{self.header_line} names {len(self.header)} columns")
                yield line, cells


class Recording:
    """A recording's rows in time order, each quantity a column of floats.

    Readers add rows with add(), in the file's order; then they set the
    quantities the file does not give with set_column() and set_constant().
    stamp(seconds) shows one of the reader's own times in its messages."""

    def __init__(self, path, description, rate, stamp=lambda t: f"{t:g} s"):
        self.path = path
        self.description = description     # what kind of recording, for the first comment line
        self.rate = rate                   # of the flight file to come, for the size limit
        self.stamp = stamp
        self.start = None                  # the reader's time of the first row used
        self.times = array("d")            # seconds since then
        self.lines = array("q")            # where each row stands in the file
        self.columns = {}                  # quantity -> array of floats, one per row
        self.sources = {}                  # quantity -> the column it comes from, for messages
        self.assumptions = []              # (quantity, how it was had), for the comments and the user
        self.notes = []                    # what the reading met: rows left out, gaps
        self._lacking = {}                 # quantity -> number of rows left out at the start without it
        self._left_out = None              # (first line, last line) of those rows
        self._last_time = None             # the reader's time of the last row used

    def where(self, line=None):
        return f"{plain(self.path)}:{line}" if line is not None else plain(self.path)

    def add(self, line, time, values):
        """One row at the reader's time (seconds, or None when its cell is
        empty), with its quantities: a value, or None for an empty cell.
        Until a row has them all (a log starts before the GPS has a fix) rows
        are left out; after that an empty cell holds the value before it."""
        if self.start is None:
            lacking = [q for q, v in values.items() if v is None] + (["time"] if time is None else [])
            if lacking:
                for q in lacking:
                    self._lacking[q] = self._lacking.get(q, 0) + 1
                self._left_out = (self._left_out[0] if self._left_out else line, line)
                return
            self.start = time
            self.columns = {q: array("d") for q in values}
            if self._left_out:
                self.notes.append(f"{line_span(*self._left_out)} left out: they lack "
                                  + ", ".join(self.sources.get(q, q) for q in self._lacking))
        else:
            if time is None:
                raise UsageError(f"{self.where(line)}: the row has no time")
            previous = self._last_time
            if time < previous:
                raise UsageError(f"{self.where(line)}: the time {self.stamp(time)} is before the previous "
                                 f"row's {self.stamp(previous)}: rows must go forward in time")
            if time - self.start > MAX_HOURS * 3600:
                raise UsageError(f"{self.where(line)}: the recording is longer than {MAX_HOURS} hours, more than "
                                 f"{MAX_HOURS * 3600 * self.rate:.0f} rows at {self.rate:g} rows a second")
            if time - previous > MAX_GAP_S:
                self.notes.append(f"a gap of {time - previous:g} s from {self.stamp(previous)} to "
                                  f"{self.stamp(time)} (line {line}): the values before it are held across")
        self._last_time = time
        self.times.append(time - self.start)
        self.lines.append(line)
        for q, v in values.items():
            self.columns[q].append(self.columns[q][-1] if v is None else v)

    def refuse_if_empty(self):
        if not self.times:
            if self._lacking:
                raise UsageError(f"{self.where()}: nothing to import: no row has every value needed (rows lack "
                                 + ", ".join(f"{self.sources.get(q, q)} ({n})" for q, n in self._lacking.items())
                                 + ")")
            raise UsageError(f"{self.where()}: nothing to import: no rows after the header")

    def set_column(self, quantity, values):
        self.columns[quantity] = array("d", values)

    def set_constant(self, quantity, value):
        self.columns[quantity] = array("d", [value]) * len(self.times)

    def assume(self, quantity, how):
        self.assumptions.append((quantity, how))

    def derive_on_ground(self):
        """on_ground by ON_GROUND_RULE, from the height above the ground. Rows
        the rule puts on the ground high above it (flown slower than the
        rule's airspeed) are noted."""
        c = self.columns
        heights = [a - g for a, g in zip(c["altitude_ft"], c["ground_ft"])]
        self.set_column("on_ground", (1.0 if on_ground_by_rule(h, s, v) else 0.0
                                      for h, s, v in zip(heights, c["airspeed_kt"], c["vertical_speed_fpm"])))
        aloft = [k for k, h in enumerate(heights) if c["on_ground"][k] and h > ON_GROUND_ALOFT_FT]
        if aloft:
            k = aloft[0]
            self.notes.append(f"the on-ground rule puts the aircraft on the ground more than {ON_GROUND_ALOFT_FT:g} ft "
                              f"above it on {len(aloft)} {'row' if len(aloft) == 1 else 'rows'}, first at {self.stamp(self.start + self.times[k])} "
                              f"(line {self.lines[k]}, {heights[k]:.0f} ft up at {c['airspeed_kt'][k]:g} kt)")


def flight_row(values):
    """A flight file's row for the quantities at one moment. The ground goes
    in the gauge's own unit of token 2, so that the gauge's arithmetic gives
    back the ground in feet, and the height it reads is altitude - ground - 9."""
    return {
        "altitude_m": values["altitude_ft"] / FEET_PER_METRE,
        "ground_m": values["ground_ft"] / (256 * GROUND_FT_PER_TOKEN2),
        "vs_mps": values["vertical_speed_fpm"] * TOKEN65_PER_FPM / 256,
        "airspeed_kt": values["airspeed_kt"],
        "gear": values["gear"],
        "flaps": values["flaps"],
        "gs_dev": values["glideslope"],
        "on_ground": values["on_ground"],
    }


def row_count(recording, rate):
    return math.floor((recording.times[-1] + RESOLUTION_S) * rate) + 1


def resampled_rows(recording, rate):
    """The flight file's rows, rate a second from the recording's first row
    to its last: the continuous quantities interpolated linearly between the
    rows around each moment, the held ones as the last row at or before it
    gives them. Across a gap every quantity holds."""
    times, columns = recording.times, recording.columns
    continuous = [q for q in CONTINUOUS if q in columns]
    j = 0
    for k in range(row_count(recording, rate)):
        t = k / rate
        while j + 1 < len(times) and times[j + 1] <= t + RESOLUTION_S:
            j += 1
        values = {q: column[j] for q, column in columns.items()}
        if j + 1 < len(times) and times[j + 1] - times[j] <= MAX_GAP_S:
            f = max(0.0, (t - times[j]) / (times[j + 1] - times[j]))
            for q in continuous:
                values[q] += (columns[q][j + 1] - columns[q][j]) * f
        yield flight_row(values)


def description_lines(recording, rate):
    """What the import did, as the flight file's comment lines and the
    import's report: the source, its format, every assumption, the notes."""
    first, last = recording.lines[0], recording.lines[-1]
    duration = recording.times[-1]
    lines = [
        f"Imported by tools/import-recording from {plain(recording.path)}: {recording.description}.",
        f"rows: {len(recording.times)} rows from line {first} to line {last}, {recording.stamp(recording.start)} "
        f"to {recording.stamp(recording.start + duration)} ({duration:g} s); here {row_count(recording, rate)} "
        f"{'row' if row_count(recording, rate) == 1 else 'rows'} at {rate:g} a second",
        "resampling: altitude, ground, vertical speed, airspeed and glideslope interpolated linearly; "
        f"gear, flaps and on-ground held; everything held across gaps over {MAX_GAP_S:g} s",
        f"height the gauge reads: altitude - ground - {HEIGHT_BIAS_FT:g} ft, so standing on the ground reads "
        f"-{HEIGHT_BIAS_FT:g} ft, as in the simulator",
    ]
    lines += [f"{quantity}: {how}" for quantity, how in recording.assumptions]
    lines += [f"note: {note}" for note in recording.notes]
    return lines


def flight_file_lines(recording, rate):
    """The flight file, line by line."""
    return flight_lines(resampled_rows(recording, rate), "\n".join(description_lines(recording, rate)))
