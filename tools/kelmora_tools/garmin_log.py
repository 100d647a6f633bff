"""Garmin data logs: the G1000's and the G3X family's (GDU 3xx and 4xx).

Line 1 begins "#airframe_info" and names the airframe; a line beginning
"#" gives each column's unit (line 2); the short column names follow
(line 3, padded with spaces), and then comes about one row a second. The
two differ in their columns:

    G1000   AltMSL (GPS); the nav source in HSIS (LOC1, LOC2 for a localizer)
    G3X     AltInd (on the baro setting), AltP (pressure) or AltGPS; the nav
            source in NavSrc (LOC1, ILS1, ...); RALT, a radio altitude, empty
            or -0 on the ground and above its range; Flaps, a position

Neither records gear or weight on wheels, so the ground and the on-ground
flag are worked out here, and the gear comes from the user.
"""
import bisect
import math
import re
from datetime import datetime, timedelta

from . import UsageError
from .command import plain, quoted
from .decimals import number
from .recording import (FLAP_POSITIONS, FULLY_OUT, GEAR_POSITIONS, NEEDLE_FULL_SCALE, NEEDLE_PER_DOT, ON_GROUND_RULE,
                        UNITS, CsvTable, HeaderNotFound, Recording, glideslope_needle, unit_of)

FIRST_LINE = "#airframe_info"
HEADER_LINE = 3
DATE, TIME, OFFSET, UTC_TIME = "Lcl Date", "Lcl Time", "UTCOfst", "UTC Time"
VERTICAL_SPEED, AIRSPEED, VERTICAL_DEVIATION = "VSpd", "IAS", "VCDI"
LATITUDE, LONGITUDE = "Latitude", "Longitude"
RADIO_ALTITUDE, FLAPS = "RALT", "Flaps"
G3X_PRODUCT = re.compile(r'product="GDU [34]')


class Model:
    """What tells one of the family from the other."""

    def __init__(self, name, altitudes, nav_source, localizer, localizers_told):
        self.name = name
        self.altitudes = altitudes          # (column, what it is), the first the log has is taken
        self.nav_source = nav_source        # the column naming what the CDI shows
        self.localizer = localizer          # a nav source -> whether it is a localizer
        self.localizers_told = localizers_told


G1000 = Model("G1000", [("AltMSL", "GPS")], "HSIS", lambda source: source in ("LOC1", "LOC2"), "LOC1 or LOC2")
G3X = Model("G3X", [("AltInd", "indicated, on the baro setting"), ("AltP", "pressure altitude"),
                    ("AltGPS", "GPS")],
            "NavSrc", lambda source: source[:3] in ("LOC", "ILS"), "a localizer or an ILS (LOC1, ILS1, ...)")
MODELS = {"g1000": G1000, "g3x": G3X}


def garmin_model(first_line, header_cells=()):
    """g1000, g3x, or None for a file that is neither: by the first line,
    and by the nav source column where the first line does not tell."""
    if not first_line.startswith(FIRST_LINE):
        return None
    if G3X_PRODUCT.search(first_line):
        return "g3x"
    names = {c.strip() for c in header_cells}
    return "g3x" if G3X.nav_source in names and G1000.nav_source not in names else "g1000"


def read_garmin_log(file, name, kind, rate, gear, flaps, ground_ft=None, flaps_full=None, max_gap=None):
    """The log as a Recording. gear ('down' or 'up') is the position the
    user gives (the log has none), and flaps ('up' or 'full') where the log
    has no flap position; flaps_full is the position of full flaps in the
    log's own unit; ground_ft, if given, is the field elevation for the
    whole flight instead of the one measured on the field."""
    model = MODELS[kind]
    table = _table(file, name, model)
    if not table.first_lines or not table.first_lines[0].startswith(FIRST_LINE):
        raise UsageError(f"{plain(name)}:1: not a {model.name} log: the first line does not begin {FIRST_LINE}")
    has_flaps = model is G3X and table.column(FLAPS) is not None
    missing = [option for option, value in (("--gear down|up", gear), ("--flaps up|full", flaps))
               if value is None and not (option.startswith("--flaps") and has_flaps)]
    if missing:
        records = "no gear" if has_flaps else "neither gear nor flaps"
        raise UsageError(f"{plain(name)}: a {model.name} log records {records}, and the gauge's callouts "
                         f"depend on both: give {' and '.join(missing)} (a fixed-gear aircraft has --gear down)")
    altitude = next(((c, what) for c, what in model.altitudes if table.column(c) is not None), None)
    if altitude is None:
        names = " or ".join(c for c, _ in model.altitudes)
        raise UsageError(f"{plain(name)}:{table.header_line}: nothing to import: the log has no column {names} "
                         "(the altitude)")
    columns = {}
    for column, what in ((DATE, "the date"), (TIME, "the time"), (VERTICAL_SPEED, "the vertical speed"),
                         (AIRSPEED, "the airspeed"), (model.nav_source, "the nav source"),
                         (VERTICAL_DEVIATION, "the vertical deviation")):
        columns[column] = table.column(column)
        if columns[column] is None:
            raise UsageError(f"{plain(name)}:{table.header_line}: nothing to import: the log has no column "
                             f"{column} ({what})")
    for column in (altitude[0], OFFSET, UTC_TIME, LATITUDE, LONGITUDE, RADIO_ALTITUDE, FLAPS):
        columns[column] = table.column(column)
    units = _units(table, altitude[0])

    clock = LogClock(columns[OFFSET] is not None, columns[UTC_TIME] is not None)
    recording = Recording(name, _description(model, table.first_lines[0]), rate, clock.stamp, max_gap)
    recording.noun = "log"
    recording.sources = {"altitude_ft": altitude[0], "vertical_speed_fpm": VERTICAL_SPEED, "airspeed_kt": AIRSPEED,
                         "flaps": FLAPS}
    counts = _read_rows(table, columns, altitude[0], units, model, clock, recording, has_flaps and flaps is None)
    recording.finish()
    recording.notes += table.notes
    recording.clock_start, recording.clock_zone = clock.time_of_day(recording.start)

    recording.assume("time", clock.told())
    choice = "" if model is G1000 else (
        f", the first the log has of {', '.join(c for c, _ in model.altitudes)}")
    recording.assume("altitude", f"{altitude[0]} ({units['altitude_told']}, {altitude[1]}){choice}")
    recording.assume("vertical speed", f"{VERTICAL_SPEED} ({units['vs_told']})")
    recording.assume("airspeed", f"{AIRSPEED} ({units['speed_told']})")
    recording.set_ground(ground_ft)
    radio = recording.columns.pop("radio_ft", None)
    if counts["radio"] and ground_ft is None:
        _ground_below_radio_range(recording, radio, counts["radio"])
    recording.derive_on_ground()
    recording.assume("on the ground", f"by rule, the log has no weight on wheels: {ON_GROUND_RULE}")
    recording.assume("glideslope", (
        f"-{VERTICAL_DEVIATION} x {NEEDLE_FULL_SCALE:g} ({VERTICAL_DEVIATION} in full-scale deflections) while "
        f"{model.nav_source} is {model.localizers_told}, else 0: a GPS or VNAV path is not a glideslope, and an "
        f"empty {VERTICAL_DEVIATION} is none; clamped to +-{NEEDLE_FULL_SCALE:g} needle units ({NEEDLE_PER_DOT:g} "
        f"a dot); {model.nav_source} named a localizer on {counts['localizer']} rows"))
    recording.assume("glideslope sign", (
        f"{VERTICAL_DEVIATION} taken to be signed as its needle deflects, as HCDI is in these logs (positive when "
        "the course lies to the right): positive with the glideslope above, the aircraft below it, where the "
        "gauge's deviation is negative"))
    recording.set_constant("gear", GEAR_POSITIONS[gear])
    recording.assume("gear", f"{gear} ({GEAR_POSITIONS[gear]:g}) for the whole flight, from --gear: the log has none")
    if flaps is not None:
        recording.set_constant("flaps", FLAP_POSITIONS[flaps])
        had = "in place of the log's Flaps" if has_flaps else "the log has none"
        recording.assume("flaps", f"{flaps} ({FLAP_POSITIONS[flaps]:g}) for the whole flight, from --flaps: {had}")
    else:
        _set_flaps(recording, flaps_full)
    return recording


def _ground_below_radio_range(recording, radio, rows):
    """Where the radio altimeter reads, the ground is that far below the
    aircraft; elsewhere (NaN: empty or -0) the field's stays."""
    columns = recording.columns
    recording.set_column("ground_ft", (g if math.isnan(r) else a - r for a, g, r in
                                       zip(columns["altitude_ft"], columns["ground_ft"], radio)))
    recording.assume("ground below the radio altimeter's range", (
        f"the altitude less {RADIO_ALTITUDE} where {RADIO_ALTITUDE} reads (on {rows} rows); where it is empty or "
        "-0 (on the ground, or above its range) the ground above"))


def _table(file, name, model):
    if model is G1000:
        return CsvTable(file, name, HEADER_LINE)
    try:
        return CsvTable(file, name, lambda cells: TIME in cells and any(c in cells for c, _ in model.altitudes))
    except HeaderNotFound:
        raise UsageError(f"{plain(name)}: nothing to import: no line of its first {CsvTable.LOOK_FOR_HEADER} "
                         f"names the time ({TIME}) and an altitude ({', '.join(c for c, _ in model.altitudes)})"
                         ) from None


def _description(model, first_line):
    said = dict(re.findall(r'(log_version|airframe_name|product)="([^"]*)"', first_line))
    product = f", {quoted(said['product'])}" if "product" in said and model is G3X else ""
    return (f"a {model.name} log (version {quoted(said.get('log_version', '?'))}, "
            f"{quoted(said.get('airframe_name', '?'))}{product})")


UNITS_ROW = "#yyy"                      # the G1000's row of units: "#yyy-mm-dd, hh:mm:ss, ..., ft msl, ..."
UNIT_IN_NAME = re.compile(r"\(([^)]*)\)\s*$")   # a long header's "Vertical Speed (ft/min)"


def _units(table, altitude):
    """Each column's factor to ft, ft/min and kt, from the log's row of
    units (the G1000's line 2), or from the units that a long header's names
    end in, "(ft)": feet, metres, ft/min, m/s and knots are read, anything
    else is refused by name. Where the log says none, its own units (ft,
    fpm, kt) are taken."""
    said_line, cells, from_names = None, [], False
    for line, text in enumerate(table.first_lines[1:], 2):
        row = [c.strip() for c in text.lstrip("#").split(",")]
        if len(row) == len(table.header):
            said_line, cells, from_names = line, row, not text.startswith(UNITS_ROW)
    found = {}
    for key, column, kind, default in (("altitude", altitude, "length", "ft"),
                                       ("vs", VERTICAL_SPEED, "vertical speed", "fpm"),
                                       ("speed", AIRSPEED, "speed", "kt"),
                                       ("radio", RADIO_ALTITUDE, "length", "ft")):
        index = table.column(column)
        said = cells[index] if cells and index is not None else ""
        if from_names:
            unit_in_name = UNIT_IN_NAME.search(said)
            said = unit_in_name[1] if unit_in_name else ""
        # "ft msl", "ft Baro", "m wgs": the first word is the unit
        unit = unit_of(kind, said.split()[0] if said.split() else default)
        if unit is None:
            raise UsageError(f"{plain(table.path)}:{said_line}: {column} is in {quoted(said)}, a unit the import "
                             f"cannot convert; a {kind} must be in {', '.join(sorted(set(UNITS[kind])))}")
        found[key] = UNITS[kind][unit]
        base = {"length": "ft", "vertical speed": "ft/min", "speed": "kt"}[kind]
        found[key + "_told"] = unit if unit == base else f"{unit}, x {found[key]:.9g} {base}"
    return found


class LogClock:
    """The log's time as seconds since its first row's, so that the
    fractions of a second stay exact. The log's local time less its UTC
    offset, so that a change of the offset (daylight saving) is just the
    next second; or its UTC time where the log has one. Stamps in messages
    show the local time as the log does."""

    def __init__(self, has_offset, has_utc):
        self.has_offset, self.has_utc = has_offset, has_utc
        self.epoch = None
        self.first_local = None      # the first row's local date and time
        self.offsets = []            # (seconds since epoch, UTC offset) at each change of the offset

    def seconds(self, date, time, offset, utc, where):
        """None when both cells are empty."""
        if not date and not time:
            return None
        try:
            local = datetime.strptime(f"{date} {time}", "%Y-%m-%d %H:%M:%S")
        except ValueError:
            raise UsageError(f"{where}: {DATE} and {TIME} {quoted(date + ' ' + time)} are not a date and a time "
                             "(yyyy-mm-dd hh:mm:ss)") from None
        shift = self._offset(offset, where) if self.has_offset and offset else self._last_offset()
        moment = local - shift
        if self.has_utc and utc:
            try:
                clock = datetime.strptime(utc, "%H:%M:%S").time()
            except ValueError:
                raise UsageError(f"{where}: {UTC_TIME} {quoted(utc)} is not a time (hh:mm:ss)") from None
            moment = datetime.combine(moment.date(), clock)
            # the UTC day is the one within half a day of local time less its offset
            moment += timedelta(days=round(((local - shift) - moment).total_seconds() / 86400))
            shift = local - moment
        if self.epoch is None:
            self.epoch, self.first_local = moment, local
        since = (moment - self.epoch).total_seconds()
        if not self.offsets or self.offsets[-1][1] != shift:
            self.offsets.append((since, shift))
        return since

    def _offset(self, text, where):
        match = re.fullmatch(r"([+-])(\d\d):(\d\d)", text)
        if not match:
            raise UsageError(f"{where}: {OFFSET} {quoted(text)} is not a UTC offset (+hh:mm or -hh:mm)")
        sign = -1 if match[1] == "-" else 1
        return sign * timedelta(hours=int(match[2]), minutes=int(match[3]))

    def _last_offset(self):
        return self.offsets[-1][1] if self.offsets else timedelta(0)

    def _local(self, seconds):
        """The local time and its UTC offset at a time of the log."""
        k = bisect.bisect_right([s for s, _ in self.offsets], seconds + 1e-9) - 1
        shift = self.offsets[max(k, 0)][1]
        return self.epoch + timedelta(seconds=seconds) + shift, shift

    def stamp(self, seconds):
        return self._local(seconds)[0].strftime("%Y-%m-%d %H:%M:%S")

    def time_of_day(self, start):
        """(seconds since local midnight at the recording's first row, which
        clock) for the flight file's time_of_day."""
        local, shift = self._local(start)
        midnight = datetime.combine(local.date(), datetime.min.time())
        zone = f"{'+' if shift >= timedelta(0) else '-'}{abs(shift) // timedelta(hours=1):02d}:" \
               f"{abs(shift) % timedelta(hours=1) // timedelta(minutes=1):02d}"
        return (local - midnight).total_seconds(), f"of {local.date()}, the log's local time (UTC{zone})"

    def told(self):
        if self.has_utc:
            how = f"{UTC_TIME}, on the day of {DATE}"
        elif self.has_offset:
            how = (f"{DATE} and {TIME} less {OFFSET}, so that a change of the offset (daylight saving) is the next "
                   "second")
        else:
            how = f"{DATE} and {TIME} (no {OFFSET})"
        return f"{how}; the rows that share a second spread evenly over it"


def _read_rows(table, columns, altitude, units, model, clock, recording, flaps_from_log):
    """Adds the log's rows to the recording; the clock gives whole seconds,
    so the rows of one second are spread evenly over it. Returns how many
    rows the nav source named a localizer, and on how many the radio
    altimeter read."""
    nav_source, second, same_second = "", None, []
    counts = {"localizer": 0, "radio": 0}
    quantities = (("altitude_ft", altitude, units["altitude"]), ("vertical_speed_fpm", VERTICAL_SPEED, units["vs"]),
                  ("airspeed_kt", AIRSPEED, units["speed"]))

    def flush():
        for k, (line, values, optional) in enumerate(same_second):
            recording.add(line, None if second is None else second + k / len(same_second), values, optional)
        same_second.clear()

    def cell(column):
        return cells[columns[column]] if columns[column] is not None else ""

    for line, cells in table.rows():
        where = recording.where(line)
        time = clock.seconds(cell(DATE), cell(TIME), cell(OFFSET), cell(UTC_TIME), where)
        values = {}
        for quantity, column, factor in quantities:
            value = _value(cells, columns[column], column, where)
            values[quantity] = None if value is None else value * factor
            if value is not None and not math.isfinite(value * factor):
                raise UsageError(f"{where}: {column} {quoted(cells[columns[column]])} is too large a number")
        nav_source = cells[columns[model.nav_source]] or nav_source
        deviation = _value(cells, columns[VERTICAL_DEVIATION], VERTICAL_DEVIATION, where)
        on_localizer = model.localizer(nav_source) and deviation is not None
        counts["localizer"] += model.localizer(nav_source)
        values["glideslope"] = glideslope_needle(-deviation * NEEDLE_FULL_SCALE) if on_localizer else 0.0
        if flaps_from_log:
            values["flaps"] = _value(cells, columns[FLAPS], FLAPS, where)
        optional = {q: _value(cells, columns[c], c, where) for q, c in (("latitude", LATITUDE),
                                                                       ("longitude", LONGITUDE))
                    if columns[c] is not None}
        if columns[RADIO_ALTITUDE] is not None:
            radio = _value(cells, columns[RADIO_ALTITUDE], RADIO_ALTITUDE, where)
            reads = radio is not None and math.copysign(1, radio) > 0
            counts["radio"] += reads
            optional["radio_ft"] = radio * units["radio"] if reads else math.nan
        if time != second or time is None:
            flush()
            second = time
        same_second.append((line, values, optional))
    flush()
    return counts


def _value(cells, index, name, where):
    text = cells[index]
    if not text:
        return None
    value = number(text)
    if value is None:
        raise UsageError(f"{where}: {name} {quoted(text)} is not a number")
    return value


def _set_flaps(recording, flaps_full):
    """The log's Flaps, a position, on the simulator's scale: full at
    flaps_full, or at the largest position in the log."""
    positions = recording.columns["flaps"]
    full = flaps_full if flaps_full is not None else max(positions)
    if full <= 0:
        raise UsageError(f"{recording.where()}: {FLAPS} never leaves {full:g}, so which position is full is not "
                         "known: give --flaps-full DEG, or --flaps up|full")
    recording.set_column("flaps", (max(0.0, min(FULLY_OUT, p / full * FULLY_OUT)) for p in positions))
    told = (f"{full:g}, from --flaps-full" if flaps_full is not None else
            f"{full:g}, the largest in the log, assumed (--flaps-full DEG gives it)")
    recording.assume("flaps", f"{FLAPS}, a position: 0 up, full at {told}; x {FULLY_OUT:g} / {full:g}")
