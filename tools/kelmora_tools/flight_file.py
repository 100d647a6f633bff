"""Flight files, as the host reads them: CSV, '#' comment lines, a header
naming the columns, then one row of decimal numbers per update.

./kelmora make-flight marks where each phase of its scenario starts with a
comment line "# phase: NAME" before the phase's first row; other comments
mean nothing here.
"""
import math
import re
from dataclasses import dataclass, field
from itertools import repeat
from operator import mul, truediv

from . import ToolError
from .command import quoted
from .decimals import decimal

COLUMNS = ("altitude_m", "ground_m", "vs_mps", "airspeed_kt", "gear", "flaps", "gs_dev", "on_ground")
# A click on the cancel, a new flight (the simulator initializes the gauge
# again) and whether the gauge's window is shown, before that row's update:
# flags, 1 or 0.
FLAG_COLUMNS = ("click", "new_flight", "panel_shown")
# Where and when the recording was, for the tools that show a flight: the
# gauge never reads them. latitude and longitude in degrees (north and east
# positive), time_of_day in seconds since midnight of the recording's first
# day on its own clock (past 86400 after midnight).
POSITION_COLUMNS = ("latitude", "longitude", "time_of_day")
OPTIONAL_COLUMNS = FLAG_COLUMNS + POSITION_COLUMNS
PHASE_MARK = "# phase: "
# A flight file saved by an editor on Windows may begin with one; the host
# skips it.
UTF8_BOM = b"\xef\xbb\xbf"

# The host's limit on a cell's length.
MOST_CELL_CHARS = 64


@dataclass(frozen=True)
class TokenGrid:
    """What the simulator can hold for a column's token: the factor from the
    column's unit to the token's, the token's steps per unit (its values are
    whole multiples of 1 / steps) and the range of that whole number."""
    token: int
    scale: float
    steps: int
    least: int
    most: int


_INT32 = (-2 ** 31, 2 ** 31 - 1)
GRIDS = {
    "altitude_m": TokenGrid(73, 1, 65536, -2 ** 47, 2 ** 47 - 1),  # metres: a signed 32-bit whole part, 16-bit fraction
    "ground_m": TokenGrid(2, 256, 1, *_INT32),                     # signed 32-bit, m x 256
    "vs_mps": TokenGrid(65, 256, 1, *_INT32),                      # signed 32-bit, m/s x 256
    "airspeed_kt": TokenGrid(61, 1, 128, *_INT32),                 # knots in steps of 1/128
    "gear": TokenGrid(333, 1, 1, 0, 2 ** 32 - 1),                  # unsigned 32-bit
    "flaps": TokenGrid(329, 1, 1, 0, 2 ** 32 - 1),                 # unsigned 32-bit
    "gs_dev": TokenGrid(41, 1, 1, -128, 127),                      # a signed byte
    "on_ground": TokenGrid(60, 1, 1, 0, 1),                        # exactly 0.0 or 1.0
}
# The values of each token column, in the column's unit, that its token holds.
RANGES = {column: (g.least / g.steps / g.scale, g.most / g.steps / g.scale) for column, g in GRIDS.items()}


def _outside(column):
    low, high = (repr(v).removesuffix(".0") for v in RANGES[column])
    return f"outside what token {GRIDS[column].token} holds: {low} to {high}"


def on_grid(column, value):
    """The cell as the host delivers it to the gauge: on its token's grid,
    rounded to the nearest step (halves to even, as the host rounds). Raises
    ToolError for a value outside what the token holds. A flag column is 1
    or 0; a position column is passed on as it is."""
    grid = GRIDS.get(column)
    if grid is None:
        return (1.0 if value else 0.0) if column in FLAG_COLUMNS else value
    scaled = value * grid.scale * grid.steps
    steps = round(scaled) if math.isfinite(scaled) else None
    if steps is None or not grid.least <= steps <= grid.most:
        raise ToolError(f"{column} {value!r} is {_outside(column)}")
    return steps / grid.steps / grid.scale


def grid_cell(column, value):
    """A flight file's cell of the value as the host delivers it: the text of
    the value on its token's grid, which reads back to that same double."""
    text = repr(on_grid(column, float(value)))
    return text.removesuffix(".0")

# The gauge's own arithmetic for what it reads from a row (token 65 arrives in
# 1/256 metres per second, and it divides by this to get feet per minute).
FEET_PER_METRE = 3.280843
TOKEN65_PER_FPM = 1.30048
GROUND_FT_PER_TOKEN2 = 0.012815792
HEIGHT_BIAS_FT = 9.0
# The marks on the simulator's gear and flap scale as the gauge reads them:
# fully out above the first, the gear up below the second.
FULLY_OUT_ABOVE, GEAR_UP_BELOW = 16380, 12000


@dataclass
class Flight:
    columns: list
    rows: list                                   # one dict of floats per row, by column name
    phases: list = field(default_factory=list)   # (name, first row) in order


# The host's limit on a line, in bytes without its line end.
MOST_LINE_BYTES = 1 << 20
# What the host's number reader takes as a number but no finite one.
NOT_FINITE = re.compile(r"[+-]?(?:inf(?:inity)?|nan(?:\([0-9A-Za-z_]*\))?)", re.IGNORECASE)


def read_flight(path):
    """Reads a flight file as the host does: lines end at a newline, a byte
    order mark at the start, a CR before a newline and spaces and tabs around
    a line and a cell are dropped, and
    every cell is a decimal number that its column's token can hold. Raises
    ToolError with PATH:LINE for what the host refuses."""
    columns, header_line, rows, phases = None, 0, [], []

    def fault(line, what):
        return ToolError(f"{path}:{line}: {what}")
    try:
        with open(path, "rb") as f:
            for number, text in enumerate(_lines(f), 1):
                if text is None:
                    raise fault(number, f"the line is longer than a flight file's lines can be "
                                        f"({MOST_LINE_BYTES >> 20} MiB)")
                if number == 1:
                    text = text.removeprefix(UTF8_BOM.decode())
                text = text.removesuffix("\r").strip(" \t")
                if text.startswith(PHASE_MARK):
                    phases.append((text[len(PHASE_MARK):].strip(), len(rows)))
                if not text or text.startswith("#"):
                    continue
                cells = [c.strip(" \t") for c in text.split(",")]
                if columns is None:
                    _check_header(cells, lambda what: fault(number, what))
                    columns, header_line = cells, number
                elif len(cells) != len(columns):
                    raise fault(number, f"{len(cells)} cells, but the header on line {header_line} names "
                                        f"{len(columns)} columns")
                else:
                    # Checked in the host's order of columns, so that a row
                    # with two faults is refused for the same one.
                    said = dict(zip(columns, cells))
                    values = {c: _cell(c, said[c], lambda what: fault(number, f"column {quoted(c)}: {what}"))
                              for c in COLUMNS + OPTIONAL_COLUMNS if c in said}
                    rows.append({c: values[c] for c in columns})
    except OSError as error:
        raise ToolError(f"{path}: cannot read the flight file: {error.strerror}") from None
    if columns is None:
        raise fault(1, "no header line naming the columns")
    if not rows:
        raise fault(header_line, "no rows after the header")
    return Flight(columns, rows, phases)


def header_columns(cells, where):
    """The columns a header's cells name, checked as the host checks them;
    raises ToolError, with `where` (FILE:LINE), for a fault."""
    _check_header(cells, lambda what: ToolError(f"{where}: {what}"))
    return cells


def row_values(cells, columns, where):
    """A row's cells as a dict of floats by column, checked as the host
    checks them; raises ToolError, with `where` (FILE:LINE), for a fault."""
    if len(cells) != len(columns):
        raise ToolError(f"{where}: {len(cells)} cells for {len(columns)} columns")
    return {c: _cell(c, text, lambda what, c=c: ToolError(f"{where}: column {quoted(c)}: {what}"))
            for c, text in zip(columns, cells)}


def _lines(f):
    """The lines of a binary file as text, each without its newline, bytes
    that are not UTF-8 kept as they are; None for a line longer than the host
    reads."""
    while chunk := f.readline(MOST_LINE_BYTES + 1):
        line = chunk.removesuffix(b"\n")
        yield line.decode("utf-8", "surrogateescape") if len(line) <= MOST_LINE_BYTES else None
        if len(line) > MOST_LINE_BYTES:
            return


def _check_header(cells, fault):
    for n, cell in enumerate(cells):
        if cell not in COLUMNS + OPTIONAL_COLUMNS:
            raise fault(f"unknown column {quoted(cell)}; the columns are {', '.join(COLUMNS + OPTIONAL_COLUMNS)}")
        if cell in cells[:n]:
            raise fault(f"column {quoted(cell)} is named twice")
    for column in COLUMNS:
        if column not in cells:
            raise fault(f"missing column {quoted(column)}")


def _cell(column, text, fault):
    """The value of a row's cell, checked as the host checks it."""
    size = len(text.encode("utf-8", "surrogateescape"))  # the host counts bytes
    if size > MOST_CELL_CHARS:
        raise fault(f"a cell of {size} characters, longer than a number ({MOST_CELL_CHARS}): {quoted(text)}")
    value = decimal(text)
    if value is None:
        raise fault(f"{quoted(text)} is not a " + ("finite number" if NOT_FINITE.fullmatch(text) else "decimal number"))
    if math.isinf(value):
        raise fault(f"{quoted(text)} is too large for a number")
    problem = check_cell(column, value)
    if problem:
        raise fault(f"{quoted(text)} is {problem}")
    return value


def takes_at_a_glance(row):
    """True when the host surely takes every cell of a row (a dict by
    column): all finite, and each token's within what it holds. False means:
    look at each cell with check_cell. Quick, for every row of a long
    flight."""
    return math.isfinite(sum(row.values())) and all(
        low <= row[column] <= high for column, (low, high) in RANGES.items() if column in row)


def check_cell(column, value):
    """Why the host would refuse this value in this column, or None. (A
    cell as flight_lines writes it has at most 24 characters, well within
    the host's MOST_CELL_CHARS.)"""
    if not math.isfinite(value):
        return "not a finite number"
    try:
        on_grid(column, value)
    except ToolError:
        return _outside(column)
    return None


# What a page shows of a flight file's comments: an import writes a few dozen
# short lines; a hand-made file may hold anything.
MOST_COMMENT_LINES, MOST_COMMENT_CHARS = 200, 500


def leading_comments(path):
    """The comment lines before a flight file's header, without their '#':
    where the flight comes from and what its import assumed. Reads no
    further than the header."""
    comments = []
    try:
        with open(path, encoding="utf-8-sig", errors="replace") as f:
            for text in f:
                text = text.strip()
                if text and not text.startswith("#"):
                    break
                if text and len(comments) < MOST_COMMENT_LINES:
                    comments.append(text[1:].strip()[:MOST_COMMENT_CHARS])
    except OSError as error:
        raise ToolError(f"{path}: cannot read the flight file: {error.strerror}") from None
    return comments


def vertical_speed_fpm(row):
    """The vertical speed the gauge reads from a row, in feet per minute."""
    return row["vs_mps"] * 256 / TOKEN65_PER_FPM


def vertical_speeds_fpm(vs_mps):
    """vertical_speed_fpm of each of a list of vs_mps cells, in the same
    arithmetic."""
    return list(map(truediv, map(mul, vs_mps, repeat(256)), repeat(TOKEN65_PER_FPM)))


def vs_mps(fpm):
    """The vs_mps cell of a vertical speed in feet per minute, by the gauge's
    own divisor, so that the gauge reads it back as that speed."""
    return fpm * TOKEN65_PER_FPM / 256


def height_ft(altitude_m, ground_m):
    """The height above ground the gauge works out, in IEEE double arithmetic."""
    return altitude_m * FEET_PER_METRE - ground_m * 256 * GROUND_FT_PER_TOKEN2 - HEIGHT_BIAS_FT


def flight_lines(rows, comment="", columns=COLUMNS):
    """The lines of a flight file, each with its line end: the comment's
    lines behind '#', the header, then one line per row (a dict by column)
    as it comes. Each cell is on its token's grid, so that what is written
    is what the host flies; a value the token cannot hold raises ToolError."""
    for line in comment.splitlines():
        yield f"# {line}\n"
    yield ",".join(columns) + "\n"
    for row in rows:
        yield flight_line(row, columns)


def flight_line(row, columns=COLUMNS):
    """One row's line of a flight file, its line end included; raises
    ToolError for a value its token cannot hold."""
    return ",".join(grid_cell(c, row.get(c, 0)) for c in columns) + "\n"


def write_flight(path, rows, comment=""):
    """Writes rows (dicts by column) as a flight file."""
    columns = list(COLUMNS) + [c for c in OPTIONAL_COLUMNS if any(c in row for row in rows)]
    with open(path, "w", encoding="utf-8") as f:
        f.writelines(flight_lines(rows, comment, columns))


def count_rows(path):
    """How many rows a flight file holds, counted as the host reads its
    lines (the header, comments and blank lines left out), without reading
    the rows: the lines, less those that are blank or a comment."""
    lines, rest, first = 0, b"", True
    try:
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                block = rest + block
                if first and block.startswith(UTF8_BOM):
                    block = block[len(UTF8_BOM):]
                first = False
                whole = block.rfind(b"\n") + 1
                lines += block.count(b"\n", 0, whole) - len(_NO_CONTENT.findall(block, 0, whole))
                rest = block[whole:]
    except OSError as error:
        raise ToolError(f"{path}: cannot read the flight file: {error.strerror}") from None
    # A last line without its line end.
    content = (rest[:-1] if rest.endswith(b"\r") else rest).strip(b" \t")
    lines += 1 if content and not content.startswith(b"#") else 0
    return max(lines - 1, 0)


# A line that is blank or a comment; few lines of a flight file are.
_NO_CONTENT = re.compile(rb"^[ \t]*(?:#|\r?\n)", re.MULTILINE)
