"""Any CSV recording with a header, read through a map: a small text file
that says where each quantity comes from, one line each.

    QUANTITY = COLUMN UNIT      # the column's values, in that unit
    QUANTITY = CONSTANT         # the same for the whole recording

'#' begins a comment. Give exactly one of height and ground. --gear,
--flaps and --ground-ft stand in for the lines of gear, flaps and
height or ground.
"""
from dataclasses import dataclass

from . import UsageError
from .flight_file import FEET_PER_METRE, TOKEN65_PER_FPM
from .recording import (FLAP_POSITIONS, FULLY_OUT, GEAR_POSITIONS, NEEDLE_FULL_SCALE, NEEDLE_PER_DOT, ON_GROUND_RULE,
                        CsvTable, Recording, glideslope_needle, number, plain, shown)


@dataclass(frozen=True)
class Unit:
    convert: object      # the column's value -> the recording's
    meaning: str         # how, for the assumptions


def scaled(factor, meaning):
    return Unit(lambda v: v * factor, meaning)


def needle(factor, meaning):
    return Unit(lambda v: glideslope_needle(v * factor), f"{meaning}, clamped to +-{NEEDLE_FULL_SCALE:g}")


LENGTH = {"m": scaled(FEET_PER_METRE, f"x {FEET_PER_METRE} ft"), "ft": scaled(1, "ft")}


@dataclass(frozen=True)
class Quantity:
    into: str            # the recording's quantity
    units: dict          # name -> Unit
    constants: dict      # word -> value


QUANTITIES = {
    "time": Quantity("time", {"s": scaled(1, "s"), "ms": scaled(0.001, "ms")}, {}),
    "altitude": Quantity("altitude_ft", LENGTH, {}),
    "height": Quantity("height_ft", LENGTH, {}),
    "ground": Quantity("ground_ft", LENGTH, {}),
    # The gauge's own factor from metres a second to feet a minute, so that the value reads back as it was.
    "vertical_speed": Quantity("vertical_speed_fpm", {"m/s": scaled(256 / TOKEN65_PER_FPM, "m/s"),
                                                      "ft/min": scaled(1, "ft/min")}, {}),
    "airspeed": Quantity("airspeed_kt", {"kt": scaled(1, "kt"), "m/s": scaled(3600 / 1852, "m/s"),
                                         "km/h": scaled(1 / 1.852, "km/h")}, {}),
    "gear": Quantity("gear", {"ratio": scaled(FULLY_OUT, f"ratio, 1 down, x {FULLY_OUT:g}"),
                              "percent": scaled(FULLY_OUT / 100, f"percent, 100 down, x {FULLY_OUT / 100:g}"),
                              "bool": Unit(lambda v: FULLY_OUT if v else 0.0, f"non-zero down ({FULLY_OUT:g})")},
                     GEAR_POSITIONS),
    "flaps": Quantity("flaps", {"ratio": scaled(FULLY_OUT, f"ratio, 1 full, x {FULLY_OUT:g}"),
                                "percent": scaled(FULLY_OUT / 100, f"percent, 100 full, x {FULLY_OUT / 100:g}")},
                      FLAP_POSITIONS),
    "glideslope": Quantity("glideslope", {
        "dots": needle(NEEDLE_PER_DOT, f"dots, negative below the beam, x {NEEDLE_PER_DOT:g} needle units"),
        "needle": needle(1, "the needle's own units, negative below the beam"),
        "degrees": needle(NEEDLE_FULL_SCALE / 0.7, f"degrees, negative below the beam, 0.7 is {NEEDLE_FULL_SCALE:g}")},
        {"none": 0.0}),
    "on_ground": Quantity("on_ground", {"bool": Unit(lambda v: 1.0 if v else 0.0, "non-zero on the ground")},
                          {"derived": None}),
}
REQUIRED = ("time", "altitude", "vertical_speed", "airspeed", "gear", "flaps", "glideslope", "on_ground")
RATE = "rate"   # time = rate HZ: rows at a fixed rate


@dataclass
class Source:
    """One line of a map."""
    quantity: str
    line: int
    column: str = None   # or, for a constant:
    unit: str = None
    constant: object = None


def read_map(path):
    """The map's lines by quantity. Raises UsageError with MAP:LINE."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError as error:
        raise UsageError(f"{plain(path)}: cannot read the map: {error.strerror}") from None
    sources = {}
    for line, text in enumerate(lines, 1):
        text = text.split("#", 1)[0].strip()
        if not text:
            continue
        where = f"{plain(path)}:{line}"
        name, equals, said = (part.strip() for part in text.partition("="))
        if not equals or not name or not said:
            raise UsageError(f"{where}: {shown(text)} is not QUANTITY = COLUMN UNIT or QUANTITY = CONSTANT")
        if name not in QUANTITIES:
            raise UsageError(f"{where}: unknown quantity {shown(name)}; the quantities are {', '.join(QUANTITIES)}")
        if name in sources:
            raise UsageError(f"{where}: {name} is given twice (first on line {sources[name].line})")
        sources[name] = _source(name, said, line, where)
    if "height" in sources and "ground" in sources:
        later = max(sources["height"], sources["ground"], key=lambda s: s.line)
        raise UsageError(f"{plain(path)}:{later.line}: give one of height and ground, not both "
                         "(the other follows from the altitude)")
    return sources


def _source(name, said, line, where):
    quantity = QUANTITIES[name]
    words = said.split()
    if name == "time" and len(words) == 2 and words[0] == RATE and words[1] not in quantity.units:
        hz = number(words[1])
        if hz is None or hz <= 0:
            raise UsageError(f"{where}: {shown(words[1])} is not a rate: give rows a second, above 0")
        return Source(name, line, constant=(RATE, hz))
    if len(words) == 1:
        if words[0] in quantity.constants:
            return Source(name, line, constant=words[0])
        constants = list(quantity.constants) + (["rate HZ"] if name == "time" else [])
        raise UsageError(f"{where}: {name} = {shown(said)} has no unit; give COLUMN UNIT with a unit of "
                         f"{', '.join(quantity.units)}" + (f", or one of {', '.join(constants)}" if constants else ""))
    column, unit = said.rsplit(None, 1)
    if unit not in quantity.units:
        raise UsageError(f"{where}: {shown(unit)} is not a unit of {name}; its units are {', '.join(quantity.units)}")
    return Source(name, line, column=column, unit=unit)


def read_mapped_csv(path, map_path, rate, gear=None, flaps=None, ground_ft=None):
    """The recording as a Recording, by its map; gear ('down' or 'up'),
    flaps ('up' or 'full') and ground_ft, when given, stand in for the map's
    lines."""
    sources = read_map(map_path)
    given = {"gear": gear, "flaps": flaps}
    needed = [q for q in REQUIRED if q not in sources and given.get(q) is None]
    if ground_ft is None and "height" not in sources and "ground" not in sources:
        needed.append("height or ground")
    if needed:
        raise UsageError(f"{plain(map_path)}: the map gives no {', no '.join(needed)} (QUANTITY = COLUMN UNIT or "
                         "QUANTITY = CONSTANT)")
    overridden = {"gear": gear, "flaps": flaps, "height": ground_ft, "ground": ground_ft}
    replaced = {q: s for q, s in sources.items() if overridden.get(q) is not None}
    sources = {q: s for q, s in sources.items() if q not in replaced}

    table = CsvTable(path, 1)
    read = {}   # quantity -> (index of its column, Source)
    for quantity, source in sources.items():
        if source.column is None:
            continue
        if table.header.count(source.column) != 1:
            how = "twice" if table.header.count(source.column) else "not at all"
            raise UsageError(f"{plain(map_path)}:{source.line}: the header of {plain(path)} (line 1) has the "
                             f"column {shown(source.column)} {how}")
        read[quantity] = (table.column(source.column), source)

    recording = Recording(path, f"a CSV recording, read by the map {plain(map_path)}", rate)
    recording.sources = {QUANTITIES[q].into: s.column for q, (_, s) in read.items()}
    time_rate = sources["time"].constant[1] if sources["time"].constant else None
    for row, (line, cells) in enumerate(table.rows()):
        values = {QUANTITIES[q].into: _value(cells[i], s, recording.where(line)) for q, (i, s) in read.items()}
        time = row / time_rate if time_rate else values.pop("time")
        recording.add(line, time, values)
    recording.refuse_if_empty()
    recording.notes += table.notes

    for quantity in ("time", "altitude", "vertical_speed", "airspeed"):
        _assume_from_map(recording, quantity, sources[quantity])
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
    return recording


def _value(text, source, where):
    if not text:
        return None
    value = number(text)
    if value is None:
        raise UsageError(f"{where}: column {shown(source.column)}: {shown(text)} is not a number")
    return QUANTITIES[source.quantity].units[source.unit].convert(value)


def _assume_from_map(recording, quantity, source):
    if source.column is not None:
        how = f"column {shown(source.column)}, {QUANTITIES[quantity].units[source.unit].meaning}"
    elif quantity == "time":
        how = f"row n at n / {source.constant[1]:g} s ({RATE} {source.constant[1]:g})"
    else:
        how = f"{source.constant} ({QUANTITIES[quantity].constants[source.constant]:g}) for the whole recording"
    named = {"vertical_speed": "vertical speed", "on_ground": "on the ground"}.get(quantity, quantity)
    recording.assume(named, f"{how} (map line {source.line})")


def _set_from_map(recording, quantity, source):
    if source.constant is not None:
        recording.set_constant(QUANTITIES[quantity].into, QUANTITIES[quantity].constants[source.constant])
    _assume_from_map(recording, quantity, source)


def _set_ground(recording, sources, replaced, ground_ft):
    columns = recording.columns
    if ground_ft is not None:
        recording.set_constant("ground_ft", ground_ft)
        instead = "".join(f" in place of the map's line {s.line}" for s in replaced.values() if s.quantity in
                          ("height", "ground"))
        recording.assume("ground", f"{ground_ft:g} ft for the whole recording, from --ground-ft{instead}")
    elif "height" in sources:
        recording.set_column("ground_ft", (a - h for a, h in zip(columns["altitude_ft"], columns["height_ft"])))
        recording.assume("ground", "altitude - height, so that the gauge reads the recorded height - 9 ft")
        _assume_from_map(recording, "height", sources["height"])
    else:
        _assume_from_map(recording, "ground", sources["ground"])
    columns.pop("height_ft", None)
