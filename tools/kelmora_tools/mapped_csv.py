"""Any table with a header, read through a map: a small text file that says
where each quantity comes from, one line each, and how the table is laid
out.

    QUANTITY = COLUMN UNIT [* FACTOR] [+ OFFSET]   # the column's values, in that unit
    QUANTITY = CONSTANT                            # the same for the whole recording
    flaps = COLUMN position FULL                   # a flap position, full at FULL
    vertical_speed = derived [SECONDS s]           # from the altitude, smoothed over a window
    ground = ELEVATION UNIT | field                # one elevation, or the field's, measured
    time = COLUMN s|ms|us|clock|iso8601 | rate HZ
    date = COLUMN                                  # the day, with a clock time
    latitude = COLUMN, longitude = COLUMN          # degrees, kept for the tools
    header = LINE, skip = N, delimiter = , | ; | tab, decimal = , | .

'#' begins a comment. Column names are matched without regard to case.
Give height or ground or both: with both, the height where it has a value
and altitude - ground where it is empty. --gear, --flaps and --ground-ft
stand in for the lines of gear, flaps and height or ground.
"""
import difflib
import math
import re
from dataclasses import dataclass
from datetime import datetime, timedelta

from . import UsageError
from .command import plain, quoted
from .decimals import number, whole
from .recording import (FLAP_POSITIONS, FULLY_OUT, GEAR_POSITIONS, NEEDLE_FULL_SCALE, NEEDLE_PER_DOT, ON_GROUND_RULE,
                        UNITS, UTF8_BOM, CsvTable, DELIMITERS, HeaderNotFound, Recording, glideslope_needle,
                        line_span, unit_of)


@dataclass(frozen=True)
class Unit:
    convert: object      # the column's value -> the recording's
    meaning: str         # how, for the assumptions


def scaled(factor, meaning):
    return Unit(lambda v: v * factor, meaning)


def needle(factor, meaning):
    return Unit(lambda v: glideslope_needle(v * factor), f"{meaning}, clamped to +-{NEEDLE_FULL_SCALE:g}")


def measured(kind, meanings):
    """A quantity's units of one kind, by canonical name."""
    return {name: scaled(UNITS[kind][name], meaning) for name, meaning in meanings.items()}


LENGTH = measured("length", {"m": f"x {UNITS['length']['m']} ft", "ft": "ft"})
CLOCK, ISO8601 = "clock", "iso8601"   # times of day, not numbers


@dataclass(frozen=True)
class Quantity:
    into: str            # the recording's quantity
    units: dict          # name -> Unit
    constants: dict      # word -> value
    kind: str = None     # of UNITS, whose spellings its units take


QUANTITIES = {
    "time": Quantity("time", {"s": scaled(1, "s"), "ms": scaled(0.001, "ms"), "us": scaled(1e-6, "us"),
                              CLOCK: None, ISO8601: None}, {}),
    "altitude": Quantity("altitude_ft", LENGTH, {}, "length"),
    "height": Quantity("height_ft", LENGTH, {}, "length"),
    "ground": Quantity("ground_ft", LENGTH, {"field": None}, "length"),
    "vertical_speed": Quantity("vertical_speed_fpm", measured("vertical speed", {"m/s": "m/s", "ft/min": "ft/min"}),
                               {"derived": None}, "vertical speed"),
    "airspeed": Quantity("airspeed_kt", measured("speed", {"kt": "kt", "m/s": "m/s", "km/h": "km/h"}), {}, "speed"),
    "gear": Quantity("gear", {"ratio": scaled(FULLY_OUT, f"ratio, 1 down, x {FULLY_OUT:g}"),
                              "percent": scaled(FULLY_OUT / 100, f"percent, 100 down, x {FULLY_OUT / 100:g}"),
                              "bool": Unit(lambda v: FULLY_OUT if v else 0.0, f"non-zero down ({FULLY_OUT:g})")},
                     GEAR_POSITIONS),
    "flaps": Quantity("flaps", {"ratio": scaled(FULLY_OUT, f"ratio, 1 full, x {FULLY_OUT:g}"),
                                "percent": scaled(FULLY_OUT / 100, f"percent, 100 full, x {FULLY_OUT / 100:g}"),
                                "position": None},
                      FLAP_POSITIONS),
    "glideslope": Quantity("glideslope", {
        "dots": needle(NEEDLE_PER_DOT, f"dots, negative below the beam, x {NEEDLE_PER_DOT:g} needle units"),
        "needle": needle(1, "the needle's own units, negative below the beam"),
        "degrees": needle(NEEDLE_FULL_SCALE / 0.7, f"degrees, negative below the beam, 0.7 is {NEEDLE_FULL_SCALE:g}")},
        {"none": 0.0}),
    "on_ground": Quantity("on_ground", {"bool": Unit(lambda v: 1.0 if v else 0.0, "non-zero on the ground")},
                          {"derived": None}),
    "latitude": Quantity("latitude", {"degrees": scaled(1, "degrees")}, {}),
    "longitude": Quantity("longitude", {"degrees": scaled(1, "degrees")}, {}),
    "date": Quantity("date", {}, {}),
}
REQUIRED = ("time", "altitude", "vertical_speed", "airspeed", "gear", "flaps", "glideslope", "on_ground")
OPTIONAL = ("latitude", "longitude")   # kept where the table has them, never needed
LAYOUT = ("header", "skip", "delimiter", "decimal")
RATE = "rate"   # time = rate HZ: rows at a fixed rate
DERIVED_WINDOW_S = 5.0
ARITHMETIC = re.compile(r"(?P<rest>.*?)(?:\s+\*\s*(?P<factor>[^\s+]+))?(?:\s+(?P<sign>[+-])\s*(?P<offset>\S+))?")


@dataclass
class Source:
    """One line of a map."""
    quantity: str
    line: int
    column: str = None   # or, for a constant:
    unit: str = None
    constant: object = None
    factor: float = 1.0
    offset: float = 0.0
    full: float = None   # of a flap position
    window: float = None  # of a derived vertical speed, in seconds

    def convert(self, value):
        """A cell's number as the recording's quantity."""
        value = value * self.factor + self.offset
        if self.unit == "position":
            return max(0.0, min(FULLY_OUT, value / self.full * FULLY_OUT))
        return QUANTITIES[self.quantity].units[self.unit].convert(value)

    def told(self):
        """The line's arithmetic, for the assumptions."""
        return "".join([f" x {self.factor:g}" if self.factor != 1 else "",
                        f" {'+' if self.offset >= 0 else '-'} {abs(self.offset):g}" if self.offset else ""])


@dataclass
class Layout:
    header: int = None   # None: found
    skip: int = 0
    delimiter: str = ","
    decimal: str = "."


def read_map(path):
    """The map's lines by quantity, and the table's layout. Raises
    UsageError with MAP:LINE."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as error:
        raise UsageError(f"{plain(path)}: cannot read the map: {error.strerror}") from None
    if data.startswith(UTF8_BOM):
        data = data[len(UTF8_BOM):]
    sources, layout, said_layout = {}, Layout(), {}
    for line, text in enumerate(data.decode("utf-8", errors="replace").splitlines(), 1):
        text = text.split("#", 1)[0].strip()
        if not text:
            continue
        where = f"{plain(path)}:{line}"
        name, equals, said = (part.strip() for part in text.partition("="))
        if not equals or not name or not said:
            raise UsageError(f"{where}: {quoted(text)} is not QUANTITY = COLUMN UNIT or QUANTITY = CONSTANT")
        if name in LAYOUT:
            if name in said_layout:
                raise UsageError(f"{where}: {name} is given twice (first on line {said_layout[name]})")
            said_layout[name] = line
            _layout(layout, name, said, where)
            continue
        if name not in QUANTITIES:
            raise UsageError(f"{where}: unknown quantity {quoted(name)}; the quantities are "
                             f"{', '.join(q for q in QUANTITIES)}, and the layout's {', '.join(LAYOUT)}")
        if name in sources:
            raise UsageError(f"{where}: {name} is given twice (first on line {sources[name].line})")
        sources[name] = _source(name, said, line, where)
    if layout.delimiter == "," and layout.decimal == ",":
        raise UsageError(f"{plain(path)}:{said_layout['decimal']}: a decimal comma needs another delimiter "
                         "(delimiter = ; or delimiter = tab)")
    if "date" in sources and sources.get("time", Source("time", 0)).unit != CLOCK:
        raise UsageError(f"{plain(path)}:{sources['date'].line}: date goes with a clock time "
                         "(time = COLUMN clock)")
    return sources, layout


def _layout(layout, name, said, where):
    if name in ("header", "skip"):
        count = whole(said)
        if count is None or (name == "header" and count < 1):
            raise UsageError(f"{where}: {name} = {quoted(said)}: give a line number" if name == "header" else
                             f"{where}: skip = {quoted(said)}: give a number of lines")
        setattr(layout, name, count)
    elif name == "delimiter":
        if said not in DELIMITERS:
            raise UsageError(f"{where}: delimiter = {quoted(said)}: give , or ; or tab")
        layout.delimiter = DELIMITERS[said]
    elif said not in (",", "."):
        raise UsageError(f"{where}: decimal = {quoted(said)}: give , or .")
    else:
        layout.decimal = said


def _number_or_refuse(text, where, what):
    value = number(text)
    if value is None:
        raise UsageError(f"{where}: {quoted(text)} is not a number ({what})")
    return value


def _source(name, said, line, where):
    quantity = QUANTITIES[name]
    words = said.split()
    if name == "date":
        return Source(name, line, column=said)
    if name == "time" and len(words) == 2 and words[0] == RATE and words[1] not in quantity.units:
        hz = number(words[1])
        if hz is None or hz <= 0:
            raise UsageError(f"{where}: {quoted(words[1])} is not a rate: give rows a second, above 0")
        return Source(name, line, constant=(RATE, hz))
    if name == "vertical_speed" and words[0] == "derived":
        window = DERIVED_WINDOW_S
        if len(words) > 1:
            if len(words) != 3 or words[2] != "s" or number(words[1]) is None or number(words[1]) <= 0:
                raise UsageError(f"{where}: vertical_speed = {quoted(said)}: give derived, or derived SECONDS s")
            window = number(words[1])
        return Source(name, line, constant="derived", window=window)
    if name == "ground" and len(words) == 2 and number(words[0]) is not None:
        unit = _unit(quantity, words[1])
        if unit is None:
            raise UsageError(f"{where}: {quoted(words[1])} is not a unit of ground; its units are "
                             f"{', '.join(quantity.units)}")
        return Source(name, line, constant=("elevation", quantity.units[unit].convert(number(words[0])), said))
    if len(words) == 1:
        if words[0] in quantity.constants:
            return Source(name, line, constant=words[0])
        if name in OPTIONAL:
            return Source(name, line, column=said, unit="degrees")
        constants = list(quantity.constants) + (["rate HZ"] if name == "time" else [])
        raise UsageError(f"{where}: {name} = {quoted(said)} has no unit; give COLUMN UNIT with a unit of "
                         f"{', '.join(quantity.units)}" + (f", or one of {', '.join(constants)}" if constants else ""))
    if name == "flaps" and len(words) >= 3 and words[-2] == "position":
        full = _number_or_refuse(words[-1], where, "the position of full flaps")
        if full <= 0:
            raise UsageError(f"{where}: flaps = {quoted(said)}: full flaps must be at a position above 0")
        return Source(name, line, column=said.rsplit(None, 2)[0], unit="position", full=full)
    parts = ARITHMETIC.fullmatch(said)
    rest = parts["rest"]
    if len(rest.split()) < 2:
        raise UsageError(f"{where}: {name} = {quoted(said)} is not COLUMN UNIT [* FACTOR] [+ OFFSET]")
    column, unit = rest.rsplit(None, 1)
    canonical = _unit(quantity, unit)
    if canonical is None:
        raise UsageError(f"{where}: {quoted(unit)} is not a unit of {name}; its units are "
                         f"{', '.join(u for u in quantity.units if u != 'position')}"
                         + (" (a flap position is flaps = COLUMN position FULL)" if name == "flaps" else ""))
    factor = _number_or_refuse(parts["factor"], where, "the factor") if parts["factor"] else 1.0
    offset = _number_or_refuse(parts["offset"], where, "the offset") if parts["offset"] else 0.0
    if factor == 0:
        raise UsageError(f"{where}: a factor of 0 makes every value the same")
    if (factor != 1 or offset) and canonical in (CLOCK, ISO8601):
        raise UsageError(f"{where}: a {canonical} time takes no arithmetic")
    return Source(name, line, column=column, unit=canonical, factor=factor,
                  offset=-offset if parts["sign"] == "-" else offset)


def _unit(quantity, said):
    """The quantity's unit as said, in one of its common spellings."""
    if said in quantity.units:
        return said
    spelled = unit_of(quantity.kind, said) if quantity.kind else None
    return spelled if spelled in quantity.units else None


def read_mapped_csv(file, path, map_path, rate, gear=None, flaps=None, ground_ft=None, max_gap=None):
    """The recording as a Recording, by its map; gear ('down' or 'up'),
    flaps ('up' or 'full') and ground_ft, when given, stand in for the map's
    lines."""
    sources, layout = read_map(map_path)
    given = {"gear": gear, "flaps": flaps}
    # A height alone stands for the altitude too, over a ground at 0 ft.
    height_only = "altitude" not in sources and "height" in sources and "ground" not in sources and ground_ft is None
    needed = [q for q in REQUIRED if q not in sources and given.get(q) is None and
              not (q == "altitude" and height_only)]
    if ground_ft is None and "height" not in sources and "ground" not in sources:
        needed.append("height or ground")
    if needed:
        raise UsageError(f"{plain(map_path)}: the map gives no {', no '.join(needed)} (QUANTITY = COLUMN UNIT or "
                         "QUANTITY = CONSTANT)")
    overridden = {"gear": gear, "flaps": flaps, "height": ground_ft, "ground": ground_ft}
    replaced = {q: s for q, s in sources.items() if overridden.get(q) is not None}
    sources = {q: s for q, s in sources.items() if q not in replaced}
    wanted = [s for s in sources.values() if s.column is not None]

    table = _table(file, path, map_path, layout, wanted)
    read = {}   # quantity -> (index of its column, Source)
    for source in wanted:
        read[source.quantity] = (_column(table, source, map_path, path, layout), source)

    recording = Recording(path, f"a CSV recording, read by the map {plain(map_path)}", rate, max_gap=max_gap)
    recording.sources = {QUANTITIES[q].into: s.column for q, (_, s) in read.items()}
    time = sources["time"]
    recording.time_source = (f"column {quoted(time.column)} in {time.unit}" if time.column else "the rate")
    clock = TableClock(time, read.get("time", (None,))[0], read.get("date"), recording)
    if time.unit in (CLOCK, ISO8601):
        recording.stamp = clock.stamp
    _read_rows(table, read, clock, recording, layout.decimal == ",", "height" in read and "ground" in sources)
    recording.finish()
    recording.clock_start, recording.clock_zone = clock.time_of_day()
    recording.notes += table.notes
    if height_only:
        recording.set_column("altitude_ft", recording.columns["height_ft"])
        recording.sources["altitude_ft"] = sources["height"].column

    for quantity in ("time", "altitude", "vertical_speed", "airspeed"):
        source = sources.get(quantity)
        if source is None:
            recording.assume("altitude", f"the height (map line {sources['height'].line}), over a ground taken "
                                         "for 0 ft: the map gives no altitude")
        elif source.constant == "derived":
            recording.derive_vertical_speed(source.window)
            recording.assume("vertical speed", f"derived from the altitude, its change over {source.window:g} s "
                                               f"around each row (map line {source.line})")
        else:
            _assume_from_map(recording, quantity, source)
    _set_ground(recording, sources, replaced, ground_ft)
    for quantity, word in given.items():
        if word is not None:
            position = QUANTITIES[quantity].constants[word]
            recording.set_constant(quantity, position)
            instead = f" in place of the map's line {replaced[quantity].line}" if quantity in replaced else ""
            recording.assume(quantity, f"{word} ({position:g}), from --{quantity}{instead}")
        else:
            _set_from_map(recording, quantity, sources[quantity])
    _set_from_map(recording, "glideslope", sources["glideslope"])
    if sources["on_ground"].constant == "derived":
        recording.derive_on_ground()
        recording.assume("on the ground", f"derived (map line {sources['on_ground'].line}): {ON_GROUND_RULE}")
    else:
        _set_from_map(recording, "on_ground", sources["on_ground"])
    recording.notes += recording.held_notes()
    if "height_ft" in recording.held:
        recording.notes.append("the height holds across its empty cells: with a line for the ground too "
                               "(ground = field, say), an empty height is altitude - ground")
    return recording


def _read_rows(table, read, clock, recording, decimal_comma, height_falls_back):
    """Adds the table's rows to the recording, each mapped column's cell in
    the recording's unit. A height that falls back to the ground is kept
    apart, NaN where it is empty, not held."""
    for row, (line, cells) in enumerate(table.rows()):
        where = recording.where(line)
        values, optional = {}, {}
        for q, (i, source) in read.items():
            if q in ("time", "date"):
                continue
            value = _value(cells[i], source, where, decimal_comma)
            if q in OPTIONAL:
                optional[QUANTITIES[q].into] = value
            elif q == "height" and height_falls_back:
                optional["height_ft"] = math.nan if value is None else value
            else:
                values[QUANTITIES[q].into] = value
        recording.add(line, clock.seconds(row, cells, where, decimal_comma), values, optional)


def _table(file, path, map_path, layout, wanted):
    """The table, its header on the map's line or on the first line that
    names every mapped column."""
    if layout.header is not None:
        return CsvTable(file, path, layout.header, layout.delimiter, layout.skip)

    def holds(cells):
        names = {c.lower() for c in cells}
        return all(s.column.lower() in names for s in wanted)
    try:
        return CsvTable(file, path, holds, layout.delimiter, layout.skip)
    except HeaderNotFound as missing:
        # The best line to blame: the first that names the most mapped columns.
        candidates = missing.table.unfound
        if not candidates:
            raise UsageError(f"{plain(path)}:1: no header naming the columns") from None
        line, cells = max(candidates, key=lambda c: (sum(s.column.lower() in {x.lower() for x in c[1]}
                                                         for s in wanted), -c[0]))
        missing.table.header, missing.table.header_line = cells, line
        for source in wanted:
            _column(missing.table, source, map_path, path, layout)
        raise AssertionError("a header without a mapped column was taken for one")


def _column(table, source, map_path, path, layout):
    """The index of the source's column in the header: by its name, or
    else by its name in any case. A column not there is refused with a name
    close to it, and the delimiter the header seems to use."""
    header = table.header
    exact = [k for k, c in enumerate(header) if c == source.column]
    matches = exact or [k for k, c in enumerate(header) if c.lower() == source.column.lower()]
    if len(matches) == 1:
        return matches[0]
    how = "twice" if matches else "not at all"
    hint = ""
    if not matches:
        close = difflib.get_close_matches(source.column.lower(), [c.lower() for c in header], n=1, cutoff=0.6)
        if close:
            hint = f"; did you mean {quoted(next(c for c in header if c.lower() == close[0]))}?"
        raw = table.first_lines[table.header_line - 1] if len(table.first_lines) >= table.header_line else \
            layout.delimiter.join(header)
        for name, mark in DELIMITERS.items():
            if mark != layout.delimiter and raw.count(mark) > max(raw.count(layout.delimiter), 0) and \
                    len(header) <= 2:
                hint += f"; its cells seem to be separated by {name!r}: say delimiter = {name} in the map"
                break
    raise UsageError(f"{plain(map_path)}:{source.line}: the header of {plain(path)} (line {table.header_line}) has "
                     f"the column {quoted(source.column)} {how}{hint}")


def _value(text, source, where, decimal_comma):
    if not text:
        return 0.0 if source.quantity == "glideslope" else None
    value = number(text.replace(",", ".") if decimal_comma else text)
    if value is None:
        raise UsageError(f"{where}: column {quoted(source.column)}: {quoted(text)} is not a number")
    if source.quantity == "height" and value == 0 and math.copysign(1, value) < 0:
        return None   # -0: a radio altimeter that reads nothing (on the ground, or above its range)
    converted = source.convert(value)
    if not math.isfinite(converted):
        raise UsageError(f"{where}: column {quoted(source.column)}: {quoted(text)} {source.unit} is too large a number")
    return converted


class TableClock:
    """The time of each row: a number in s, ms or us, a clock time (with a
    date column, or rolling over at midnight), an ISO 8601 time, or the
    row's place at a fixed rate."""

    def __init__(self, source, index, date, recording):
        self.source, self.index, self.date, self.recording = source, index, date, recording
        self.first = None       # the first row's datetime, for a clock or ISO time
        self.day = 0            # days added at midnight, for a clock without a date
        self.previous = None

    def seconds(self, row, cells, where, decimal):
        source = self.source
        if source.constant:
            return row / source.constant[1]
        text = cells[self.index].strip()
        if source.unit not in (CLOCK, ISO8601):
            return _value(text, source, where, decimal)
        if not text:
            return None
        moment = self._moment(text, cells, where)
        if self.first is None:
            self.first = moment
        if (moment.tzinfo is None) != (self.first.tzinfo is None):
            raise UsageError(f"{where}: column {quoted(source.column)}: {quoted(text)} has "
                             f"{'no' if moment.tzinfo is None else 'a'} zone offset, where the first row's time has "
                             f"{'one' if moment.tzinfo is None else 'none'}")
        seconds = (moment - self.first).total_seconds() + self.day * 86400
        if source.unit == CLOCK and self.date is None and self.previous is not None and \
                seconds < self.previous - 43200:
            self.day += 1   # past midnight
            seconds += 86400
        self.previous = seconds
        return seconds

    def _moment(self, text, cells, where):
        if self.source.unit == ISO8601:
            try:
                return datetime.fromisoformat(text)
            except ValueError:
                raise UsageError(f"{where}: column {quoted(self.source.column)}: {quoted(text)} is not an ISO 8601 "
                                 "time (yyyy-mm-dd hh:mm:ss[+hh:mm])") from None
        date = cells[self.date[0]].strip() if self.date else "1900-01-01"
        try:
            clock = datetime.strptime(text, "%H:%M:%S.%f" if "." in text else "%H:%M:%S")
            day = datetime.strptime(date, "%Y-%m-%d")
        except ValueError:
            raise UsageError(f"{where}: column {quoted(self.source.column)}: {quoted(text)} is not a clock time "
                             "(hh:mm:ss[.fff])" + (f" on a date (yyyy-mm-dd, {quoted(date)})" if self.date else "")
                             ) from None
        return datetime.combine(day.date(), clock.time())

    def stamp(self, seconds):
        return (self.first + timedelta(seconds=seconds)).isoformat(sep=" ")

    def time_of_day(self):
        if self.first is None:
            return None, None
        start = self.first + timedelta(seconds=self.recording.start)
        midnight = start.replace(hour=0, minute=0, second=0, microsecond=0)
        if self.source.unit == CLOCK:
            day = f"of {start.date()}" if self.date else "of the first day"
            return (start - midnight).total_seconds(), f"{day}, the recording's own clock"
        zone = start.strftime("%z")
        told = f"UTC{zone[:3]}:{zone[3:]}" if zone else "its own clock"
        return (start - midnight).total_seconds(), f"of {start.date()}, the recording's time ({told})"


def _assume_from_map(recording, quantity, source):
    if source.column is not None:
        unit = QUANTITIES[quantity].units.get(source.unit)
        meaning = unit.meaning if unit else {CLOCK: "a clock time, hh:mm:ss", ISO8601: "ISO 8601 times"}.get(
            source.unit, source.unit)
        how = f"column {quoted(source.column)}{source.told()}, {meaning}"
        if source.unit == "position":
            how = f"column {quoted(source.column)}{source.told()}, a position, full at {source.full:g}"
    elif quantity == "time":
        how = f"row n at n / {source.constant[1]:g} s ({RATE} {source.constant[1]:g})"
    elif isinstance(source.constant, tuple):
        feet = "" if source.constant[2].endswith(" ft") else f" ({source.constant[1]:g} ft)"
        how = f"{source.constant[2]}{feet} for the whole recording"
    else:
        how = f"{source.constant} ({QUANTITIES[quantity].constants[source.constant]:g}) for the whole recording"
    named = {"vertical_speed": "vertical speed", "on_ground": "on the ground"}.get(quantity, quantity)
    recording.assume(named, f"{how} (map line {source.line})")


def _set_from_map(recording, quantity, source):
    if source.constant is not None:
        recording.set_constant(QUANTITIES[quantity].into, QUANTITIES[quantity].constants[source.constant])
    _assume_from_map(recording, quantity, source)


def _set_ground(recording, sources, replaced, ground_ft):
    """The ground under every row: from --ground-ft, the map's ground (a
    column, an elevation or the field's), or altitude - height; with both
    height and ground, the height where it has a value."""
    columns = recording.columns
    if ground_ft is not None:
        recording.set_constant("ground_ft", ground_ft)
        recording.sources["ground_ft"] = "--ground-ft"
        instead = "".join(f" in place of the map's line {s.line}" for s in replaced.values() if s.quantity in
                          ("height", "ground"))
        recording.assume("ground", f"{ground_ft:g} ft for the whole recording, from --ground-ft{instead}")
        columns.pop("height_ft", None)
        return
    ground = sources.get("ground")
    if ground is not None:
        if ground.constant == "field":
            recording.set_ground()
            recording.assumptions[-1] = ("ground", f"{recording.assumptions[-1][1]} (map line {ground.line})")
        elif ground.constant is not None:
            recording.set_constant("ground_ft", ground.constant[1])
            recording.sources["ground_ft"] = f"the map's ground ({ground.constant[2]})"
            _assume_from_map(recording, "ground", ground)
        else:
            _assume_from_map(recording, "ground", ground)
    if "height" not in sources:
        return
    heights = columns.pop("height_ft")
    if ground is None:
        recording.set_column("ground_ft", (a - h for a, h in zip(columns["altitude_ft"], heights)))
        recording.assume("ground", "altitude - height, so that the gauge reads the recorded height - 9 ft")
        _assume_from_map(recording, "height", sources["height"])
        return
    recording.set_column("ground_ft", (g if math.isnan(h) else a - h for a, g, h in
                                       zip(columns["altitude_ft"], columns["ground_ft"], heights)))
    empty = [k for k, h in enumerate(heights) if math.isnan(h)]
    spans, k = [], 0
    while k < len(empty):
        j = k
        while j + 1 < len(empty) and empty[j + 1] == empty[j] + 1:
            j += 1
        spans.append(line_span(recording.lines[empty[k]], recording.lines[empty[j]]))
        k = j + 1
    _assume_from_map(recording, "height", sources["height"])
    recording.assume("height where it is empty", (
        f"altitude - ground, on {len(empty)} of {len(heights)} rows" +
        (f": {', '.join(spans[:5])}" + (f" and {len(spans) - 5} stretches more" if len(spans) > 5 else "")
         if spans else "")))
