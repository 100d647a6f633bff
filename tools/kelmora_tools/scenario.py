"""Scenarios: a flight as a pilot would say it, made into the rows of a
flight file for the host, one row per update.

A scenario is a list of phases, one per line, as a pilot would say them:

    take-off roll: hold 20 s; speed 140; ground
    lift-off:      climb to 400 ft at 1500 fpm; speed 150
    gear up:       climb to 650 ft at 1200 fpm; gear up

Each phase starts where the previous one ended. Its clauses, separated by
semicolons, each at most once:

    hold N s                        level (or standing, on the ground) for N seconds
    climb to H ft at V fpm          height above ground, at a steady rate
    descend to H ft at V fpm
    speed K                         airspeed in knots, ramped over the phase
    gear up | gear down             ramped over the phase
    flaps N                         flap position (0 up, 16383 full), ramped
    dev D                           glideslope deviation, ramped
    ground                          on the ground for the whole phase
    click                           a click on the cancel button at the phase's first update

A phase has one of 'hold' or 'climb/descend'. The field is at sea level.
Heights are above ground as the gauge reads them: standing on the ground is
-9 ft, and no phase goes below that. Vertical speed follows from the height.
A flight may last at most 48 hours at its rate.

Before the first row of each phase the flight file has a comment line
"# phase: NAME", so that tools and readers find the phases again.

A fault in the scenario is refused as a UsageError with FILE:LINE, before
any row is made.
"""
import math
import re
from dataclasses import dataclass

from . import UsageError
from .command import quoted
from .decimals import decimal
from .flight_file import FEET_PER_METRE, HEIGHT_BIAS_FT, grid_cell, vs_mps

GEAR_DOWN = 16383
STANDING_FT = -HEIGHT_BIAS_FT   # the gauge reads an aircraft on the ground as -9 ft
LONGEST_FLIGHT_S = 48 * 3600    # longer flights are refused before a row is made
LONGEST_LINE = 1 << 20          # bytes of one scenario line
# The host reads a cell of at most 64 characters. Every number of a row lies
# between numbers that the scenario says (a ramp, a climb), so numbers below
# this in size keep each cell within about 25.
LARGEST_NUMBER = 1e15

DECIMAL = r"([0-9]+(?:\.[0-9]+)?)"
SIGNED = r"(-?[0-9]+(?:\.[0-9]+)?)"


def read_clause(clause, where):
    """What one clause says: its kind (a phase has each kind once) and the
    phase's fields it sets."""
    def number(text):
        value = decimal(text)
        if not abs(value) < LARGEST_NUMBER:
            raise UsageError(f"{where}: {quoted(text)} is too large a number for a flight file "
                             f"(at most {math.log10(LARGEST_NUMBER):.0f} digits before the point)")
        return value

    if m := re.fullmatch(rf"hold {DECIMAL} s", clause):
        return "hold", {"seconds": number(m[1])}
    if m := re.fullmatch(rf"(climb|descend) to {SIGNED} ft at {DECIMAL} fpm", clause):
        return "climb or descend", {"to_ft": number(m[2]), "fpm": number(m[3]),
                                    "direction": 1 if m[1] == "climb" else -1}
    if m := re.fullmatch(rf"speed {DECIMAL}", clause):
        return "speed", {"speed": number(m[1])}
    if m := re.fullmatch(r"gear (up|down)", clause):
        return "gear", {"gear": GEAR_DOWN if m[1] == "down" else 0}
    if m := re.fullmatch(rf"flaps {DECIMAL}", clause):
        return "flaps", {"flaps": number(m[1])}
    if m := re.fullmatch(rf"dev {SIGNED}", clause):
        return "dev", {"dev": number(m[1])}
    if clause in ("ground", "click"):
        return clause, {clause: True}
    raise UsageError(f"{where}: unknown clause {quoted(clause)}")


def parse_phase(text, where):
    name, sep, body = text.partition(":")
    if not sep or not body.strip():
        raise UsageError(f"{where}: a phase is 'name: clause; clause; ...'")
    phase = {"name": name.strip(), "where": where}
    said = {}   # kind of clause -> the clause that said it
    for clause in (c.strip() for c in body.split(";")):
        if not clause:
            continue
        kind, fields = read_clause(clause, where)
        if kind in said:
            raise UsageError(f"{where}: {quoted(clause)} after {quoted(said[kind])}: a phase has one {kind} clause")
        said[kind] = clause
        phase.update(fields)
    if ("seconds" in phase) == ("to_ft" in phase):
        raise UsageError(f"{where}: a phase needs exactly one of 'hold N s' or 'climb/descend to H ft at V fpm'")
    if phase.get("fpm") == 0:
        raise UsageError(f"{where}: a rate of 0 fpm never gets there")
    if phase.get("to_ft", STANDING_FT) < STANDING_FT:
        raise UsageError(f"{where}: {phase['to_ft']:g} ft is below the ground (standing on it is {STANDING_FT:g} ft)")
    return phase


def read_scenario(path):
    phases = []
    try:
        with open(path, "rb") as f:
            number = 0
            while line := f.readline(LONGEST_LINE + 1):
                number += 1
                if len(line) > LONGEST_LINE:
                    raise UsageError(f"{path}:{number}: a line longer than {LONGEST_LINE} bytes")
                try:
                    text = line.decode("utf-8")
                except UnicodeDecodeError:
                    raise UsageError(f"{path}:{number}: the line is not UTF-8 text") from None
                text = text.split("#", 1)[0].strip()
                if text:
                    phases.append(parse_phase(text, f"{path}:{number}"))
    except OSError as error:
        raise UsageError(f"{path}: cannot read the scenario: {error.strerror}") from None
    if not phases:
        raise UsageError(f"{path}: no phases")
    return phases


@dataclass
class Leg:
    """A phase as it is flown: from where the previous one ended."""
    phase: dict
    updates: int
    climb_fpm: float
    start_height: float
    end_height: float


def plan(phases, rate):
    """How each phase is flown, worked out before any row is made, so that a
    phase that cannot be flown, or a flight too long to write, is refused at
    its line before anything is written."""
    legs, height, updates = [], STANDING_FT, 0
    most = LONGEST_FLIGHT_S * rate
    for phase in phases:
        if "seconds" in phase:
            seconds, climb_fpm, end_height = phase["seconds"], 0.0, height
        else:
            change = phase["to_ft"] - height
            if change * phase["direction"] <= 0:
                raise UsageError(f"{phase['where']}: already at or past {phase['to_ft']:g} ft")
            climb_fpm = phase["direction"] * phase["fpm"]
            seconds = abs(change) / phase["fpm"] * 60
            end_height = phase["to_ft"]
        # Measured before it is counted in updates, for a phase may be too
        # long to count; and every phase takes at least one update, which
        # at a rate far below one a second is long in itself.
        if not seconds * rate <= most or updates + max(1, round(seconds * rate)) > most:
            raise UsageError(f"{phase['where']}: the flight would be longer than {LONGEST_FLIGHT_S // 3600} hours "
                           f"at {rate:g} updates a second")
        count = max(1, round(seconds * rate))
        updates += count
        legs.append(Leg(phase, count, climb_fpm, height, end_height))
        height = end_height
    return legs


def fly(legs):
    """Yields one (phase name, row) per update: the simulator's state during
    that update."""
    state = {"speed": 0.0, "gear": GEAR_DOWN, "flaps": 0.0, "dev": 0.0}
    for leg in legs:
        phase, start = leg.phase, dict(state)
        for n in range(leg.updates):
            f = (n + 1) / leg.updates
            for key in ("speed", "gear", "flaps", "dev"):
                state[key] = start[key] + (phase.get(key, start[key]) - start[key]) * f
            height = leg.start_height + (leg.end_height - leg.start_height) * f
            yield phase["name"], {
                "altitude_m": (height + HEIGHT_BIAS_FT) / FEET_PER_METRE,
                "ground_m": 0.0,
                "vs_mps": vs_mps(leg.climb_fpm),
                "airspeed_kt": state["speed"],
                "gear": state["gear"],
                "flaps": state["flaps"],
                "gs_dev": state["dev"],
                "on_ground": 1 if phase.get("ground") else 0,
                "click": 1 if phase.get("click") and n == 0 else 0,
            }


def flight_lines(scenario, rate, legs):
    """The flight file, line by line."""
    # The comment names the scenario as one line, whatever its path holds.
    source = "".join(c if c.isprintable() else "?" for c in scenario)
    yield f"# Made by ./kelmora make-flight from {source}, {rate:g} updates a second.\n"
    columns = previous = None
    for phase, row in fly(legs):
        if columns is None:
            columns = list(row)
            yield ",".join(columns) + "\n"
        if phase != previous:
            yield f"# phase: {phase}\n"
        previous = phase
        yield ",".join(grid_cell(c, row[c]) for c in columns) + "\n"
