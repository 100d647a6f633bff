"""GPS tracks: GPX (trkpt with ele and time) and KML (gx:Track, as an EFB
exports a flight). A track has a position, a GPS altitude in metres and a
time, and nothing else: the vertical speed is derived from the altitude,
the ground speed stands for the airspeed, and the ground is the field's,
measured on the ground at the start and the end, or given.
"""
import math
from datetime import datetime, timedelta, timezone
from xml.parsers import expat

from . import UsageError
from .command import plain, quoted
from .decimals import number
from .flight_file import FEET_PER_METRE
from .recording import FLAP_POSITIONS, GEAR_POSITIONS, ON_GROUND_RULE, Recording

VERTICAL_SPEED_WINDOW_S = 5.0   # GPS altitudes are noisy from one fix to the next
EARTH_RADIUS_NM = 3440.065
READER = {"gpx": "a GPX track", "kml": "a KML track"}


def local(tag):
    """An element's name without its namespace."""
    return tag.rsplit("}", 1)[-1]


def parse_time(text, where):
    try:
        moment = datetime.fromisoformat(text.strip())
    except ValueError:
        raise UsageError(f"{where}: {quoted(text)} is not an ISO 8601 time") from None
    return moment if moment.tzinfo else moment.replace(tzinfo=timezone.utc)


def _points(file, name, kind):
    """(line, time, latitude, longitude, altitude in metres) of each point
    of the track, in the file's order."""
    parser = expat.ParserCreate(namespace_separator="}")
    found, text = [], []
    point, times, modes = None, [], []

    def start(tag, attributes):
        nonlocal point
        text.clear()
        if kind == "gpx" and local(tag) == "trkpt":
            point = {"line": parser.CurrentLineNumber, "lat": attributes.get("lat"), "lon": attributes.get("lon")}

    def end(tag):
        nonlocal point
        tag, line, said = local(tag), parser.CurrentLineNumber, "".join(text).strip()
        text.clear()
        where = f"{plain(name)}:{line}"
        if kind == "gpx":
            if point is not None and tag in ("ele", "time"):
                point[tag] = said
            elif point is not None and tag == "trkpt":
                found.append(_gpx_point(point, f"{plain(name)}:{point['line']}"))
                point = None
        elif tag == "when":
            times.append((line, said))
        elif tag == "altitudeMode":
            modes.append(said)
        elif tag == "coord":
            if not times:
                raise UsageError(f"{where}: a gx:coord without its when before it")
            at, moment = times.pop(0)
            found.append(_kml_point(at, moment, said, modes, f"{plain(name)}:{at}"))
        elif tag == "Track":
            times.clear()

    parser.StartElementHandler, parser.EndElementHandler = start, end
    parser.CharacterDataHandler = text.append
    try:
        for chunk in iter(lambda: file.read(1 << 16), b""):
            parser.Parse(chunk, False)
            yield from found
            found.clear()
        parser.Parse(b"", True)
        yield from found
    except expat.ExpatError as error:
        raise UsageError(f"{plain(name)}:{error.lineno}: not well-formed XML: "
                         f"{expat.ErrorString(error.code)}") from None
    except LookupError as error:
        raise UsageError(f"{plain(name)}:1: the XML declares an encoding that cannot be read: {error}") from None


def _gpx_point(point, where):
    """A trkpt; one without an ele is left out at the start of the track,
    and holds the elevation before it later, as an empty cell does."""
    missing = [what for what in ("lat", "lon", "time") if not (point.get(what) or "").strip()]
    if missing:
        raise UsageError(f"{where}: a trkpt without {' and '.join(missing)}: a track to fly needs a position "
                         "and a time at every point")
    values = [number(point.get(what) or "0") for what in ("lat", "lon", "ele")]
    if None in values:
        raise UsageError(f"{where}: a trkpt whose lat, lon or ele is not a number")
    if not (point.get("ele") or "").strip():
        values[2] = None
    return (point["line"], parse_time(point["time"], where), *values)


def _kml_point(line, when, coord, modes, where):
    if modes and modes[-1] in ("clampToGround", "clampToSeaFloor"):
        raise UsageError(f"{where}: the track's altitudeMode is {modes[-1]}: it has no altitude to fly")
    words = coord.split()
    values = [number(w) for w in words]
    if len(values) != 3 or None in values:
        raise UsageError(f"{where}: gx:coord {quoted(coord)} is not longitude, latitude and altitude")
    longitude, latitude, altitude = values
    return line, parse_time(when, where), latitude, longitude, altitude


def ground_distance_nm(a, b):
    """Great-circle distance between two (latitude, longitude) in degrees."""
    (la, lo), (lb, lob) = [(math.radians(x), math.radians(y)) for x, y in (a, b)]
    h = math.sin((lb - la) / 2) ** 2 + math.cos(la) * math.cos(lb) * math.sin((lob - lo) / 2) ** 2
    return 2 * EARTH_RADIUS_NM * math.asin(min(1.0, math.sqrt(h)))


def read_track(file, name, kind, rate, gear, flaps, ground_ft=None, max_gap=None):
    """The track as a Recording. gear and flaps are the positions the user
    gives; ground_ft, if given, is the field elevation for the whole flight."""
    missing = [option for option, value in (("--gear down|up", gear), ("--flaps up|full", flaps)) if value is None]
    if missing:
        raise UsageError(f"{plain(name)}: a GPS track records neither gear nor flaps, and the gauge's callouts "
                         f"depend on both: give {' and '.join(missing)} (a fixed-gear aircraft has --gear down)")
    first = None
    recording = Recording(name, READER[kind], rate, lambda t: (first + timedelta(seconds=t)).isoformat(), max_gap)
    recording.noun = "track"
    recording.time_source = "the track's time"
    recording.sources = {"altitude_ft": "ele" if kind == "gpx" else "gx:coord altitude", "airspeed_kt": "ground speed"}
    positions = []
    for line, moment, latitude, longitude, altitude in _points(file, name, kind):
        if first is None:
            first = moment
        recording.add(line, (moment - first).total_seconds(),
                      {"altitude_ft": None if altitude is None else altitude * FEET_PER_METRE},
                      {"latitude": latitude, "longitude": longitude})
        if len(recording.times) > len(positions):
            positions.append((latitude, longitude))
    if not recording.times and first is None:
        raise UsageError(f"{plain(name)}: nothing to import: the file has no track points "
                         f"({'trkpt' if kind == 'gpx' else 'gx:Track'})")
    recording.finish()
    start = first + timedelta(seconds=recording.start)
    zone = start.strftime("%z")
    recording.clock_start = (start - start.replace(hour=0, minute=0, second=0, microsecond=0)).total_seconds()
    recording.clock_zone = f"of {start.date()}, the track's clock (UTC{zone[:3]}:{zone[3:5]})"

    times = recording.times
    speeds = []
    for k in range(len(times)):
        a, b = max(k - 1, 0), min(k + 1, len(times) - 1)
        seconds = times[b] - times[a]
        speeds.append(ground_distance_nm(positions[a], positions[b]) / seconds * 3600 if seconds > 0 else 0.0)
    recording.set_column("airspeed_kt", speeds)
    recording.derive_vertical_speed(VERTICAL_SPEED_WINDOW_S)
    recording.assume("time", f"the time of each point, {'trkpt time' if kind == 'gpx' else 'when'}")
    recording.assume("altitude", f"the GPS altitude ({'ele' if kind == 'gpx' else 'gx:coord'}, m, "
                                 f"x {FEET_PER_METRE} ft), taken for above sea level")
    recording.assume("vertical speed", f"derived from the altitude over {VERTICAL_SPEED_WINDOW_S:g} s around each "
                                       "point: the track has none")
    recording.assume("airspeed", "the ground speed between the points around each, standing for the airspeed: "
                                 "the track has none (a wind makes them differ)")
    recording.set_ground(ground_ft)
    recording.derive_on_ground()
    recording.assume("on the ground", f"by rule, the track has no weight on wheels: {ON_GROUND_RULE}")
    recording.set_constant("glideslope", 0.0)
    recording.assume("glideslope", "none: a track records no glideslope")
    recording.set_constant("gear", GEAR_POSITIONS[gear])
    recording.assume("gear", f"{gear} ({GEAR_POSITIONS[gear]:g}) for the whole flight, from --gear: the track has "
                             "none")
    recording.set_constant("flaps", FLAP_POSITIONS[flaps])
    recording.assume("flaps", f"{flaps} ({FLAP_POSITIONS[flaps]:g}) for the whole flight, from --flaps: the track "
                              "has none")
    return recording
