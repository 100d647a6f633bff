"""Recordings of flights on their way into a flight file.

A reader (garmin_log, track_file, mapped_csv) turns a recording into a
Recording: its rows in time order, each quantity in the unit the gauge's
rules are written in, with the assumptions the conversion took. flight_file_lines then makes
the flight file from it at the host's update rate.

The quantities, once read:

    altitude_ft         above sea level
    ground_ft           elevation of the ground under the aircraft
    vertical_speed_fpm  positive when climbing
    airspeed_kt
    gear, flaps         on the simulator's scale: 0 up, 16383 fully out
    glideslope          needle units, negative below the beam, within +-120
    on_ground           1 or 0
    latitude, longitude degrees, where the recording has them (kept for the tools)

The gauge reads the height as altitude - ground - 9 ft, so an aircraft
standing on the ground reads -9 ft, as it does in the simulator; the flight
file is written so that its own arithmetic gives back these feet.
"""
import csv
import math
import re
import statistics
from array import array

from . import UsageError
from .command import plain
from .flight_file import (COLUMNS, FEET_PER_METRE, GROUND_FT_PER_TOKEN2, HEIGHT_BIAS_FT, POSITION_COLUMNS,
                          TOKEN65_PER_FPM, check_cell, flight_lines, takes_at_a_glance, vs_mps)

CONTINUOUS = ("altitude_ft", "ground_ft", "vertical_speed_fpm", "airspeed_kt", "glideslope")
HELD = ("gear", "flaps", "on_ground")   # positions and a flag: a value between two rows means nothing
POSITION = ("latitude", "longitude")    # optional, in degrees: interpolated too

FORMATS = ("g1000", "g3x", "gpx", "kml", "csv")  # the formats a recording is read in, as --from names them
FULLY_OUT = 16383.0                     # gear and flaps fully out on the simulator's scale
GEAR_POSITIONS = {"down": FULLY_OUT, "up": 0.0}
FLAP_POSITIONS = {"up": 0.0, "full": FULLY_OUT}
NEEDLE_FULL_SCALE = 120.0               # the glideslope needle at full deflection: 2 dots, 0.7 degrees
NEEDLE_PER_DOT = 60.0
MAX_GAP_S = 10.0                        # rows further apart are a gap by default: held across, not interpolated
# A moment of the flight file within this of a row is at the row: the times
# come through sums that round.
RESOLUTION_S = 1e-6
MAX_HOURS = 48
GROUND_SPEED_KT = 35                    # below it at the start and at the end, the aircraft stands on the field

# When the recording does not say whether the aircraft is on the ground: too
# slow for the airspeed indicator to be flying, or on the field and slow
# without a climb or a descent.
ON_GROUND_RULE = ("airspeed below 35 kt, or height above the ground below 10 ft with airspeed "
                  "below 70 kt and |vertical speed| below 400 ft/min")


ON_GROUND_ALOFT_FT = 100                # the rule is noted when it finds the ground further below than this


def on_ground_by_rule(height_ft, airspeed_kt, vertical_speed_fpm):
    return airspeed_kt < 35 or (height_ft < 10 and airspeed_kt < 70 and abs(vertical_speed_fpm) < 400)


# The units a recording may give its columns in, by kind, each spelling with
# its factor to the recording's own unit (ft, ft/min, kt). Vertical speed in
# metres a second goes by the gauge's own factor, so that it reads back as
# it was.
UNITS = {
    "length": {"ft": 1.0, "feet": 1.0, "foot": 1.0, "m": FEET_PER_METRE, "metres": FEET_PER_METRE,
               "meters": FEET_PER_METRE},
    "vertical speed": {"ft/min": 1.0, "fpm": 1.0, "ft/m": 1.0, "m/s": 256 / TOKEN65_PER_FPM,
                       "mps": 256 / TOKEN65_PER_FPM},
    "speed": {"kt": 1.0, "kts": 1.0, "knots": 1.0, "m/s": 3600 / 1852, "mps": 3600 / 1852, "km/h": 1 / 1.852,
              "kmh": 1 / 1.852},
}
CANONICAL = {"length": {"ft": "ft", "m": "m"}, "vertical speed": {"ft/min": "ft/min", "m/s": "m/s"},
             "speed": {"kt": "kt", "m/s": "m/s", "km/h": "km/h"}}


def unit_of(kind, spelling):
    """The canonical name of a unit of that kind (ft, m, ft/min, m/s, kt,
    km/h) from a common spelling, or None."""
    factor = UNITS[kind].get(spelling.strip().lower())
    return next((name for name in CANONICAL[kind] if UNITS[kind][name] == factor), None) if factor else None


def line_span(first, last):
    return f"line {first}" if first == last else f"lines {first} to {last}"


def glideslope_needle(units):
    """A deviation in needle units as the needle can show it (and 0, not
    -0, in the flight file)."""
    return max(-NEEDLE_FULL_SCALE, min(NEEDLE_FULL_SCALE, units)) + 0.0


MOST_LINE_BYTES = 1 << 20   # as the host: no line of a recording is longer
csv.field_size_limit(MOST_LINE_BYTES)
UTF8_BOM = b"\xef\xbb\xbf"
DELIMITERS = {",": ",", ";": ";", "tab": "\t"}
CONTROL_BYTES = re.compile(rb"[\x00-\x08\x0b\x0c\x0e-\x1f]")


def is_binary(data):
    """Whether bytes are not text: a NUL, or control bytes in what is not
    UTF-8 (a Latin-1 remark is still text)."""
    if b"\0" in data:
        return True
    try:
        data.decode("utf-8")
        return False
    except UnicodeDecodeError:
        return CONTROL_BYTES.search(data) is not None


def _open_quote(text, delimiter):
    """Raises csv.Error for a line whose quoted cell is not closed on it."""
    try:
        next(csv.reader([text], delimiter=delimiter, skipinitialspace=True, strict=True), None)
    except csv.Error as error:
        if "end of data" in str(error):
            raise csv.Error("a quoted cell is not closed on its line (a recording's cells hold no line breaks)") \
                from None


class CsvTable:
    """A CSV recording read one row at a time: the lines before the header,
    the header's cells, then (line, cells) for each row, cells stripped.

    The file is read a line at a time, never more than MOST_LINE_BYTES of
    it at once. Blank lines are skipped. A row must have as many cells as
    the header names columns. A damaged end is left out and noted: a last
    line cut off without its line end (a log whose writer stopped mid-line),
    or, after the last good row, lines of NUL padding or binary data, or one
    too long to be a row (an SD card after a power loss keeps its padding).
    The same damage with good rows after it is refused with its line.

    header_line is the header's line number, or a test of a line's cells
    that finds the header: the first line (of the first 100) it holds for.
    skip lines after the header are left out (a row of units)."""

    LOOK_FOR_HEADER = 100

    def __init__(self, file, name, header_line, delimiter=",", skip=0):
        self.path = name
        self.notes = []
        self.first_lines = []
        self.delimiter = delimiter
        self._file = file
        self._passed_nuls = 0     # in the lines too long to keep
        self._lines = self._read_lines()
        try:
            if callable(header_line):
                self.header_line, self.header = self._find_header(header_line)
            else:
                for _ in range(1, header_line):
                    self.first_lines.append(self._next_text().rstrip("\r\n"))
                self.header_line = header_line
                text = self._next_text()
                self.header = self._cells(text, header_line) if text.strip() else None
            for _ in range(skip):
                next(self._lines, None)
        except OSError as error:
            raise UsageError(f"{plain(name)}: cannot read the recording: {error.strerror}") from None
        self._next_line = (self.header_line or 0) + 1 + skip
        if self.header is None:
            raise UsageError(f"{plain(name)}:{header_line if not callable(header_line) else 1}: no header naming "
                             "the columns")

    def _read_lines(self):
        """(offset, bytes) for each line, the bytes None for a line longer
        than MOST_LINE_BYTES, which is passed over without being kept."""
        offset = 0
        first = True
        while True:
            text = self._file.readline(MOST_LINE_BYTES + 1)
            if first and text.startswith(UTF8_BOM):
                offset, text = len(UTF8_BOM), text[len(UTF8_BOM):]
            first = False
            if not text:
                return
            start = offset
            offset += len(text)
            if len(text) > MOST_LINE_BYTES:
                while text and not text.endswith(b"\n"):
                    self._passed_nuls += text.count(b"\0")
                    text = self._file.readline(1 << 16)
                    offset += len(text)
                self._passed_nuls += text.count(b"\0")
                yield start, None
            else:
                yield start, text

    @staticmethod
    def _text(data):
        return data.decode("utf-8", errors="replace")

    def _next_text(self):
        """The next line as text ('' at the end, and for a line too long)."""
        return self._text(next(self._lines, (0, b""))[1] or b"")

    def _find_header(self, holds):
        candidates = []
        for line in range(1, self.LOOK_FOR_HEADER + 1):
            _, data = next(self._lines, (0, b""))
            if data is None or is_binary(data):
                break
            text = self._text(data)
            if not text:
                break
            cells = self._cells(text, line) if text.strip() else []
            if cells and holds(cells):
                return line, cells
            self.first_lines.append(text.rstrip("\r\n"))
            candidates.append((line, cells))
        # No line holds every column: the reader's messages then name the
        # first line with cells, where a header would stand.
        self.unfound = [(line, cells) for line, cells in candidates if cells]
        raise HeaderNotFound(self)

    def _cells(self, text, line):
        text = text.rstrip("\r\n")
        try:
            if '"' in text:
                # Read a line at a time, a quoted cell that goes on past its
                # line's end would be taken for the whole rest of the line.
                _open_quote(text, self.delimiter)
            return [c.strip() for c in next(csv.reader([text], delimiter=self.delimiter, skipinitialspace=True), [])]
        except csv.Error as error:
            raise UsageError(f"{plain(self.path)}:{line}: not a line of CSV: {error}") from None

    def column(self, name):
        """The index of the column called name, or None."""
        return self.header.index(name) if name in self.header else None

    def rows(self):
        try:
            for line, (offset, data) in enumerate(self._lines, self._next_line):
                if data is not None and not is_binary(data):
                    text = self._text(data)
                    if not text.strip():
                        continue
                    cells = self._cells(text, line)
                    if len(cells) == len(self.header):
                        yield line, cells
                        continue
                    if not text.endswith("\n"):
                        self.notes.append(f"line {line}, the last, is cut off ({len(cells)} of {len(self.header)} "
                                          f"cells and no line end): left out")
                        return
                    fault = (f"{len(cells)} cells, but the header on line {self.header_line} names "
                             f"{len(self.header)} columns")
                else:
                    fault = ("the line is longer than a recording's lines can be (1 MiB)" if data is None else
                             "the line holds binary data, not text")
                self._end_or_refuse(line, offset, data, fault)
                return
        except OSError as error:
            raise UsageError(f"{plain(self.path)}: cannot read the recording: {error.strerror}") from None
        finally:
            self._file.close()

    def _end_or_refuse(self, line, offset, data, fault):
        """After a line that is no row: when nothing but damage follows, the
        damaged end of the log, noted and left out; else the line refused."""
        damaged = data is None or is_binary(data)
        nuls = (data or b"").count(b"\0")
        for later, (_, text) in enumerate(self._lines, line + 1):
            if text is None or is_binary(text):
                damaged = True
                nuls += (text or b"").count(b"\0")
                continue
            if text.strip() and len(self._cells(self._text(text), later)) == len(self.header):
                raise UsageError(f"{plain(self.path)}:{line}: {fault}; rows follow it (line {later})")
        if not damaged:
            raise UsageError(f"{plain(self.path)}:{line}: {fault}")
        size, nuls = self._file.tell() - offset, nuls + self._passed_nuls
        self.notes.append(f"line {line} to the end is damaged, {size:,} bytes ({nuls:,} of them NUL), as the end of "
                          "a log cut off by a power loss or a pulled card is: left out")


class HeaderNotFound(Exception):
    """No line of a table holds every column a reader looks for."""

    def __init__(self, table):
        super().__init__("no header")
        self.table = table


class Recording:
    """A recording's rows in time order, each quantity a column of floats.

    Readers add rows with add(), in the file's order, and call finish();
    then they set the quantities the file does not give with set_column()
    and set_constant(). stamp(seconds) shows one of the reader's own times
    in its messages. Where the recording has a clock, clock_start is its
    time of day at the first row (seconds since midnight) and clock_zone
    says which clock; latitude and longitude, where it has them, are
    optional quantities."""

    def __init__(self, path, description, rate, stamp=lambda t: f"{t:g} s", max_gap=None):
        self.path = path
        self.description = description     # what kind of recording, for the first comment line
        self.rate = rate                   # of the flight file to come, for the size limit
        self.stamp = stamp
        self.max_gap = MAX_GAP_S if max_gap is None else max_gap   # rows further apart are a gap: held across
        self.time_source = "the time"      # what the time comes from, in its unit, for messages
        self.noun = "recording"            # what the file is called in messages
        self.start = None                  # the reader's time of the first row used
        self.times = array("d")            # seconds since then
        self.lines = array("q")            # where each row stands in the file
        self.columns = {}                  # quantity -> array of floats, one per row
        self.sources = {}                  # quantity -> the column it comes from, for messages
        self.assumptions = []              # (quantity, how it was had), for the comments and the user
        self.notes = []                    # what the reading met: rows left out, gaps
        self.clock_start = None            # seconds since midnight at the first row, on clock_zone
        self.clock_zone = None             # which clock and day, for the comment line
        self.held = {}                     # quantity -> (empty cells held, first line), once rows are used
        self.gaps = []                     # (seconds, time before, line after) of each gap
        self._lacking = {}                 # quantity -> number of rows left out at the start without it
        self._left_out = None              # (first line, last line) of those rows
        self._last_time = None             # the reader's time of the last row used

    def where(self, line=None):
        return f"{plain(self.path)}:{line}" if line is not None else plain(self.path)

    def add(self, line, time, values, optional=None):
        """One row at the reader's time (seconds, or None when its cell is
        empty), with its quantities: a value, or None for an empty cell.
        Until a row has them all (a log starts before the GPS has a fix) rows
        are left out; after that an empty cell holds the value before it.
        The optional quantities (a position) need not be there: they hold
        too, and take their first value before it."""
        if self.start is None:
            lacking = [q for q, v in values.items() if v is None] + (["time"] if time is None else [])
            if lacking:
                for q in lacking:
                    self._lacking[q] = self._lacking.get(q, 0) + 1
                self._left_out = (self._left_out[0] if self._left_out else line, line)
                return
            self.start = time
            self.columns = {q: array("d") for q in list(values) + list(optional or ())}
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
                                 f"{MAX_HOURS * 3600 * self.rate:.0f} rows at {self.rate:g} rows a second "
                                 f"(is {self.time_source} right?)")
            if time - previous > self.max_gap:
                self.gaps.append((time - previous, previous, line))
        self._last_time = time
        self.times.append(time - self.start)
        self.lines.append(line)
        for q, v in values.items():
            if v is None:
                count, first = self.held.get(q, (0, line))
                self.held[q] = (count + 1, first)
            self.columns[q].append(self.columns[q][-1] if v is None else v)
        for q, v in (optional or {}).items():
            column = self.columns[q]
            column.append(v if v is not None else column[-1] if column else math.nan)

    def finish(self):
        """After the last row: refuses a recording with none, settles the
        optional quantities (dropped where the file never had one) and
        notes the gaps."""
        self.refuse_if_empty()
        for q in [q for q in POSITION if q in self.columns and any(map(math.isnan, self.columns[q]))]:
            first = next((v for v in self.columns[q] if not math.isnan(v)), None)
            if first is None:
                del self.columns[q]
            else:
                self.set_column(q, (first if math.isnan(v) else v for v in self.columns[q]))
        self.notes += self.gap_notes()

    GAPS_SHOWN = 5

    def gap_notes(self):
        if len(self.gaps) == 1:
            ((seconds, before, line),) = self.gaps
            return [f"a gap of {seconds:g} s from {self.stamp(before)} to {self.stamp(before + seconds)} "
                    f"(line {line}): the values before it are held across"]
        if not self.gaps:
            return []
        seconds, before, line = max(self.gaps, key=lambda gap: gap[0])
        first = "; ".join(f"{g:g} s at {self.stamp(b)} (line {n})" for g, b, n in self.gaps[:self.GAPS_SHOWN])
        # A logger's microseconds taken for milliseconds space every row out so.
        most = (f"; most rows are further apart than that: is {self.time_source} right?"
                if len(self.gaps) > (len(self.times) - 1) / 2 else "")
        return [f"{len(self.gaps)} gaps of more than {self.max_gap:g} s, the values before each held across; the "
                f"longest {seconds:g} s from {self.stamp(before)} to {self.stamp(before + seconds)} (line {line}); "
                f"the first {min(len(self.gaps), self.GAPS_SHOWN)}: {first} (--max-gap S sets the limit){most}"]

    def held_notes(self):
        """How many empty cells held the value before them, by quantity."""
        return [f"empty cells held from the row before: " + ", ".join(
            f"{self.sources.get(q, q)} {count} (first on line {line})" for q, (count, line) in self.held.items())
        ] if self.held else []

    def refuse_if_empty(self):
        if not self.times:
            if self._lacking:
                raise UsageError(f"{self.where()}: nothing to import: no row has every value needed (rows lack "
                                 + ", ".join(f"{self.sources.get(q, q)} ({n})" for q, n in self._lacking.items())
                                 + ")")
            raise UsageError(f"{self.where()}: nothing to import: no rows after the header")

    def set_ground(self, ground_ft=None):
        """The field elevation under the whole flight: the one given, or the
        median altitude of the stretches at the start and at the end where the
        aircraft is slower than GROUND_SPEED_KT, held through each stretch and
        blended linearly in between."""
        altitude_source = self.sources.get("altitude_ft", "altitude")
        airspeed_source = self.sources.get("airspeed_kt", "airspeed")
        if ground_ft is not None:
            self.set_constant("ground_ft", ground_ft)
            self.sources["ground_ft"] = "--ground-ft"
            self.assume("ground", f"{ground_ft:g} ft for the whole flight, from --ground-ft")
            return
        times, altitude, speed = self.times, self.columns["altitude_ft"], self.columns["airspeed_kt"]
        rows = len(times)
        first_end = 0
        while first_end < rows and speed[first_end] < GROUND_SPEED_KT:
            first_end += 1
        last_start = rows
        while last_start > 0 and speed[last_start - 1] < GROUND_SPEED_KT:
            last_start -= 1
        if first_end == 0 and last_start == rows:
            raise UsageError(f"{self.where()}: the {self.noun} neither starts nor ends on the ground "
                             f"({airspeed_source} below {GROUND_SPEED_KT} kt), so the field elevation cannot be "
                             "measured: give --ground-ft FT")
        if first_end == rows:
            stretches = [("throughout", 0, rows)]
        else:
            stretches = [(name, a, b) for name, a, b in (("at the start", 0, first_end),
                                                         ("at the end", last_start, rows)) if a < b]
        measured = [(name, statistics.median(altitude[a:b]), a, b) for name, a, b in stretches]
        told = "; ".join(f"{elevation:.1f} ft {name} ({line_span(self.lines[a], self.lines[b - 1])})"
                         for name, elevation, a, b in measured)
        rule = (f"the field elevation measured as the median {altitude_source} of the stretches slower than "
                f"{GROUND_SPEED_KT} kt: {told}")
        if len(measured) == 1:
            self.set_constant("ground_ft", measured[0][1])
            self.assume("ground", f"{rule}, for the whole flight")
            return
        (_, start_ft, _, _), (_, end_ft, _, _) = measured
        t0, t1 = times[first_end - 1], times[last_start]

        def ground_at(t):
            f = min(1.0, max(0.0, (t - t0) / (t1 - t0)))
            return start_ft + (end_ft - start_ft) * f

        self.set_column("ground_ft", (ground_at(t) for t in times))
        self.assume("ground", f"{rule}; blended linearly from {self.stamp(self.start + t0)} to "
                              f"{self.stamp(self.start + t1)}")

    def derive_vertical_speed(self, window_s):
        """The vertical speed from the altitude: at each row, the altitude's
        change over window_s around it (less at the ends), so that the
        noise of a GPS altitude is smoothed over the window."""
        times, altitude = self.times, self.columns["altitude_ft"]

        def altitude_at(t, k):
            """The altitude at time t, by the rows k and k + 1 around it."""
            if k + 1 >= len(times) or times[k + 1] == times[k]:
                return altitude[k]
            return altitude[k] + (altitude[k + 1] - altitude[k]) * (t - times[k]) / (times[k + 1] - times[k])

        speeds, low, high = [], 0, 0
        for t in times:
            a, b = max(times[0], t - window_s / 2), min(times[-1], t + window_s / 2)
            while low + 1 < len(times) and times[low + 1] <= a:
                low += 1
            while high + 1 < len(times) and times[high + 1] <= b:
                high += 1
            speeds.append((altitude_at(b, high) - altitude_at(a, low)) / (b - a) * 60 if b > a else 0.0)
        self.set_column("vertical_speed_fpm", speeds)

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


def flight_row(values, time_of_day=None):
    """A flight file's row for the quantities at one moment. The ground goes
    in the gauge's own unit of token 2, so that the gauge's arithmetic gives
    back the ground in feet, and the height it reads is altitude - ground - 9."""
    row = {
        "altitude_m": values["altitude_ft"] / FEET_PER_METRE,
        "ground_m": values["ground_ft"] / (256 * GROUND_FT_PER_TOKEN2),
        "vs_mps": vs_mps(values["vertical_speed_fpm"]),
        "airspeed_kt": values["airspeed_kt"],
        "gear": values["gear"],
        "flaps": values["flaps"],
        "gs_dev": values["glideslope"],
        "on_ground": values["on_ground"],
    }
    for q in POSITION:
        if q in values:
            row[q] = values[q]
    if time_of_day is not None:
        row["time_of_day"] = time_of_day
    return row


# Each column of the flight file: the quantity it is made from, and its unit.
MADE_FROM = {"altitude_m": ("altitude_ft", "ft"), "ground_m": ("ground_ft", "ft"),
             "vs_mps": ("vertical_speed_fpm", "ft/min"), "airspeed_kt": ("airspeed_kt", "kt"), "gear": ("gear", ""),
             "flaps": ("flaps", ""), "gs_dev": ("glideslope", "needle units"), "on_ground": ("on_ground", ""),
             "latitude": ("latitude", "degrees"), "longitude": ("longitude", "degrees"),
             "time_of_day": ("time", "s")}


def refuse_cells(recording, row, values, k, interpolated):
    """Refuses the recording at its row k if the host would refuse a cell of
    the flight file's row made from it (and, interpolated, from the row
    after it): a number too large for a double or for its token."""
    if takes_at_a_glance(row):
        return
    for column, cell in row.items():
        why = check_cell(column, cell)
        if why is not None:
            quantity, unit = MADE_FROM[column]
            source = recording.sources.get(quantity, quantity.split("_")[0])
            unit = f" {unit}" if unit else ""
            column_values = recording.columns.get(quantity)
            if interpolated and column_values is not None and k + 1 < len(column_values):
                said = (f"{source} goes from {column_values[k]:g} to {column_values[k + 1]:g}{unit} by line "
                        f"{recording.lines[k + 1]}, too far apart to interpolate, giving")
            else:
                said = f"{source} {values.get(quantity, cell):g}{unit} gives"
            raise UsageError(f"{recording.where(recording.lines[k])}: {said} the flight file's {column} "
                             f"{cell:g}, which the host refuses: {why}")


def row_count(recording, rate):
    return math.floor((recording.times[-1] + RESOLUTION_S) * rate) + 1


def resampled_rows(recording, rate):
    """The flight file's rows, rate a second from the recording's first row
    to its last: the continuous quantities interpolated linearly between the
    rows around each moment, the held ones as the last row at or before it
    gives them. Across a gap every quantity holds. A row whose cells the
    host would refuse refuses the recording, at the rows it comes from."""
    times, columns = recording.times, recording.columns
    continuous = [q for q in CONTINUOUS + POSITION if q in columns]
    clock = recording.clock_start
    j = 0
    for k in range(row_count(recording, rate)):
        t = k / rate
        while j + 1 < len(times) and times[j + 1] <= t + RESOLUTION_S:
            j += 1
        values = {q: column[j] for q, column in columns.items()}
        interpolated = j + 1 < len(times) and times[j + 1] - times[j] <= recording.max_gap
        if interpolated:
            f = max(0.0, (t - times[j]) / (times[j + 1] - times[j]))
            for q in continuous:
                values[q] += (columns[q][j + 1] - columns[q][j]) * f
        row = flight_row(values, None if clock is None else clock + t)
        refuse_cells(recording, row, values, j, interpolated)
        yield row


def description_lines(recording, rate):
    """What the import did, as the flight file's comment lines and the
    import's report: the source, its format, every assumption, the notes."""
    first, last = recording.lines[0], recording.lines[-1]
    duration = recording.times[-1]
    lines = [
        f"Imported by ./kelmora from {plain(recording.path)}: {recording.description}.",
        f"rows: {len(recording.times)} rows from line {first} to line {last}, {recording.stamp(recording.start)} "
        f"to {recording.stamp(recording.start + duration)} ({duration:g} s); here {row_count(recording, rate)} "
        f"{'row' if row_count(recording, rate) == 1 else 'rows'} at {rate:g} a second",
        "resampling: altitude, ground, vertical speed, airspeed and glideslope interpolated linearly; "
        f"gear, flaps and on-ground held; everything held across gaps over {recording.max_gap:g} s",
        f"height the gauge reads: altitude - ground - {HEIGHT_BIAS_FT:g} ft, so standing on the ground reads "
        f"-{HEIGHT_BIAS_FT:g} ft, as in the simulator",
    ]
    lines += [f"{quantity}: {how}" for quantity, how in recording.assumptions]
    kept = [c for c in POSITION_COLUMNS if c in recording.columns or
            (c == "time_of_day" and recording.clock_start is not None)]
    if kept:
        lines.append(f"kept for the tools, never read by the gauge: {', '.join(kept)}" + (
            f"; time_of_day in seconds since midnight {recording.clock_zone}" if recording.clock_zone else ""))
    lines += [f"note: {note}" for note in recording.notes]
    return lines


def flight_file_lines(recording, rate):
    """The flight file, line by line."""
    columns = COLUMNS + tuple(c for c in POSITION_COLUMNS if c in recording.columns or
                              (c == "time_of_day" and recording.clock_start is not None))
    return flight_lines(resampled_rows(recording, rate), "\n".join(description_lines(recording, rate)), columns)
