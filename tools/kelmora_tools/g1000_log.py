"""Garmin G1000 data logs.

Line 1 begins "#airframe_info", line 2 gives the units, line 3 names the
columns (padded with spaces), and then comes about one row a second. The log
records no radio altitude, no gear, no flaps and no weight on wheels, so the
ground and the on-ground flag are worked out here, and gear and flaps come
from the user.
"""
import re
import statistics
from datetime import datetime, timedelta

from . import UsageError
from .recording import (FLAP_POSITIONS, GEAR_POSITIONS, NEEDLE_FULL_SCALE, NEEDLE_PER_DOT, ON_GROUND_RULE, CsvTable,
                        Recording, glideslope_needle, line_span, number, plain, shown)

FIRST_LINE = "#airframe_info"
HEADER_LINE = 3
DATE, TIME = "Lcl Date", "Lcl Time"
ALTITUDE, VERTICAL_SPEED, AIRSPEED = "AltMSL", "VSpd", "IAS"
NAV_SOURCE, VERTICAL_DEVIATION = "HSIS", "VCDI"
LOCALIZERS = ("LOC1", "LOC2")   # only then is the vertical deviation a glideslope
GROUND_SPEED_KT = 35            # below it at the start and at the end, the aircraft stands on the field


def is_g1000_log(first_line):
    return first_line.startswith(FIRST_LINE)


def read_g1000_log(path, rate, gear, flaps, ground_ft=None):
    """The log as a Recording. gear ('down' or 'up') and flaps ('up' or
    'full') are the positions the user gives (the log has none); ground_ft,
    if given, is the field elevation for the whole flight instead of the one
    measured on the field."""
    missing = [option for option, value in (("--gear down|up", gear), ("--flaps up|full", flaps)) if value is None]
    if missing:
        raise UsageError(f"{plain(path)}: a G1000 log records neither gear nor flaps, and the gauge's callouts "
                         f"depend on both: give {' and '.join(missing)} (a fixed-gear aircraft has --gear down)")
    table = CsvTable(path, HEADER_LINE)
    if not is_g1000_log(table.first_lines[0]):
        raise UsageError(f"{plain(path)}:1: not a G1000 log: the first line does not begin {FIRST_LINE}")
    columns = {}
    for name in (DATE, TIME, ALTITUDE, VERTICAL_SPEED, AIRSPEED, NAV_SOURCE, VERTICAL_DEVIATION):
        columns[name] = table.column(name)
        if columns[name] is None:
            raise UsageError(f"{plain(path)}:{HEADER_LINE}: nothing to import: the log has no column {name}")

    clock = LogClock()
    recording = Recording(path, _description(table.first_lines[0]), rate, clock.stamp)
    recording.sources = {"altitude_ft": ALTITUDE, "vertical_speed_fpm": VERTICAL_SPEED, "airspeed_kt": AIRSPEED}
    localizer_rows = _read_rows(table, columns, clock, recording)
    recording.refuse_if_empty()
    recording.notes += table.notes

    recording.assume("time", f"{DATE} and {TIME}; the rows that share a second spread evenly over it")
    recording.assume("altitude", f"{ALTITUDE} (ft, GPS)")
    recording.assume("vertical speed", f"{VERTICAL_SPEED} (ft/min)")
    recording.assume("airspeed", f"{AIRSPEED} (kt)")
    _set_ground(recording, ground_ft)
    recording.derive_on_ground()
    recording.assume("on the ground", f"by rule, the log has no weight on wheels: {ON_GROUND_RULE}")
    recording.assume("glideslope", (
        f"-{VERTICAL_DEVIATION} x {NEEDLE_FULL_SCALE:g} ({VERTICAL_DEVIATION} in full-scale deflections) while "
        f"{NAV_SOURCE} is {' or '.join(LOCALIZERS)}, else 0: a GPS or VNAV path is not a glideslope, and an empty "
        f"{VERTICAL_DEVIATION} is none; clamped to +-{NEEDLE_FULL_SCALE:g} needle units ({NEEDLE_PER_DOT:g} a dot); "
        f"{NAV_SOURCE} named a localizer on {localizer_rows} rows"))
    recording.assume("glideslope sign", (
        f"{VERTICAL_DEVIATION} taken to be signed as its needle deflects, as HCDI is in these logs (positive when "
        "the course lies to the right): positive with the glideslope above, the aircraft below it, where the "
        "gauge's deviation is negative"))
    recording.set_constant("gear", GEAR_POSITIONS[gear])
    recording.assume("gear", f"{gear} ({GEAR_POSITIONS[gear]:g}) for the whole flight, from --gear: the log has none")
    recording.set_constant("flaps", FLAP_POSITIONS[flaps])
    recording.assume("flaps", f"{flaps} ({FLAP_POSITIONS[flaps]:g}) for the whole flight, from --flaps: the log "
                              "has none")
    return recording


def _description(first_line):
    said = dict(re.findall(r'(log_version|airframe_name)="([^"]*)"', first_line))
    return f"a G1000 log (version {shown(said.get('log_version', '?'))}, {shown(said.get('airframe_name', '?'))})"


class LogClock:
    """The log's local date and time as seconds since its first row's, so
    that the fractions of a second stay exact."""

    def __init__(self):
        self.epoch = None

    def seconds(self, date, time, where):
        """None when both cells are empty."""
        if not date and not time:
            return None
        try:
            moment = datetime.strptime(f"{date} {time}", "%Y-%m-%d %H:%M:%S")
        except ValueError:
            raise UsageError(f"{where}: {DATE} and {TIME} {shown(date + ' ' + time)} are not a date and a time "
                             "(yyyy-mm-dd hh:mm:ss)") from None
        self.epoch = self.epoch or moment
        return (moment - self.epoch).total_seconds()

    def stamp(self, seconds):
        return (self.epoch + timedelta(seconds=seconds)).strftime("%Y-%m-%d %H:%M:%S")


def _read_rows(table, columns, clock, recording):
    """Adds the log's rows to the recording; the clock gives whole seconds,
    so the rows of one second are spread evenly over it. Returns how many
    rows the nav source named a localizer."""
    nav_source, second, same_second, localizer_rows = "", None, [], 0

    def flush():
        for k, (line, values) in enumerate(same_second):
            recording.add(line, None if second is None else second + k / len(same_second), values)
        same_second.clear()

    for line, cells in table.rows():
        time = clock.seconds(cells[columns[DATE]], cells[columns[TIME]], recording.where(line))
        values = {quantity: _value(cells, columns[name], name, recording.where(line))
                  for quantity, name in (("altitude_ft", ALTITUDE), ("vertical_speed_fpm", VERTICAL_SPEED),
                                         ("airspeed_kt", AIRSPEED))}
        nav_source = cells[columns[NAV_SOURCE]] or nav_source
        deviation = _value(cells, columns[VERTICAL_DEVIATION], VERTICAL_DEVIATION, recording.where(line))
        on_localizer = nav_source in LOCALIZERS and deviation is not None
        localizer_rows += nav_source in LOCALIZERS
        values["glideslope"] = glideslope_needle(-deviation * NEEDLE_FULL_SCALE) if on_localizer else 0.0
        if time != second or time is None:
            flush()
            second = time
        same_second.append((line, values))
    flush()
    return localizer_rows


def _value(cells, index, name, where):
    text = cells[index]
    if not text:
        return None
    value = number(text)
    if value is None:
        raise UsageError(f"{where}: {name} {shown(text)} is not a number")
    return value


def _set_ground(recording, ground_ft):
    """The field elevation under the whole flight: the one given, or the
    median altitude of the stretches at the start and at the end where the
    aircraft is slower than GROUND_SPEED_KT, held through each stretch and
    blended linearly in between."""
    if ground_ft is not None:
        recording.set_constant("ground_ft", ground_ft)
        recording.assume("ground", f"{ground_ft:g} ft for the whole flight, from --ground-ft")
        return
    times, altitude, speed = recording.times, recording.columns["altitude_ft"], recording.columns["airspeed_kt"]
    rows = len(times)
    first_end = 0
    while first_end < rows and speed[first_end] < GROUND_SPEED_KT:
        first_end += 1
    last_start = rows
    while last_start > 0 and speed[last_start - 1] < GROUND_SPEED_KT:
        last_start -= 1
    if first_end == 0 and last_start == rows:
        raise UsageError(f"{recording.where()}: the log neither starts nor ends on the ground ({AIRSPEED} below "
                         f"{GROUND_SPEED_KT} kt), so the field elevation cannot be measured: give --ground-ft FT")
    if first_end == rows:
        stretches = [("throughout", 0, rows)]
    else:
        stretches = [(name, a, b) for name, a, b in (("at the start", 0, first_end), ("at the end", last_start, rows))
                     if a < b]
    measured = [(name, statistics.median(altitude[a:b]), a, b) for name, a, b in stretches]
    told = "; ".join(f"{elevation:.1f} ft {name} ({line_span(recording.lines[a], recording.lines[b - 1])})"
                     for name, elevation, a, b in measured)
    rule = (f"the field elevation measured as the median {ALTITUDE} of the stretches slower than "
            f"{GROUND_SPEED_KT} kt: {told}")
    if len(measured) == 1:
        recording.set_constant("ground_ft", measured[0][1])
        recording.assume("ground", f"{rule}, for the whole flight")
        return
    (_, start_ft, _, _), (_, end_ft, _, _) = measured
    t0, t1 = times[first_end - 1], times[last_start]

    def ground_at(t):
        f = min(1.0, max(0.0, (t - t0) / (t1 - t0)))
        return start_ft + (end_ft - start_ft) * f

    recording.set_column("ground_ft", (ground_at(t) for t in times))
    recording.assume("ground", f"{rule}; blended linearly from {recording.stamp(recording.start + t0)} to "
                               f"{recording.stamp(recording.start + t1)}")
