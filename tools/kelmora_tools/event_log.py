"""The host's event log: JSON Lines, one object per update, in order.

    {"life": 1, "update": 0, "time_s": 0, "height_ft": -9, "plays": [], "red": -1, "yellow": -1}

With the host's --cell-rows each line carries "cell" first. A value the
gauge never gave is null.
"""
import json
import re
from dataclasses import dataclass

from . import ToolError

KEYS = ("life", "update", "time_s", "height_ft", "plays", "red", "yellow")


@dataclass(slots=True)
class Update:
    index: int          # the line's place in the log, from 0: the run's own clock
    cell: int | None    # with --cell-rows, the cell from 0; else None
    life: int
    update: int
    time_s: float
    height_ft: float | None
    plays: list
    red: float | None
    yellow: float | None

    @property
    def red_lit(self):
        return self.red is not None and self.red >= 0

    @property
    def yellow_lit(self):
        return self.yellow is not None and self.yellow >= 0

    @property
    def load(self):
        """Which load of the gauge and which life of it the update belongs to:
        a change means the gauge was killed in between."""
        return (self.cell, self.life)


def read_event_log(path):
    """All updates of a log, in order. Raises ToolError with PATH:LINE."""
    updates = list(each_update(path))
    if not updates:
        raise ToolError(f"{path}: the event log is empty")
    return updates


# The layout the host writes its lines in. A line of it is read field by
# field; any other line is read as JSON and checked key by key, so that both
# mean the same, and the host's long logs read several times faster. Only
# what JSON itself reads matches: its numbers (no leading zero, no '+', ASCII
# digits) and plain names. Anything else (a string for a number, "nan", an
# escape in a name, "01") is left to the JSON reader.
_WHOLE = r"(0|[1-9][0-9]*)"
_NUMBER = r"-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?"
_VALUE = rf"({_NUMBER}|null)"
_NAME = r'[^"\\\x00-\x1f]*'
HOST_LINE = re.compile(rf'\{{(?:"cell": {_WHOLE}, )?"life": {_WHOLE}, "update": {_WHOLE}, "time_s": ({_NUMBER}), '
                       rf'"height_ft": {_VALUE}, "plays": \[((?:"{_NAME}", )*"{_NAME}"|)\], "red": {_VALUE}, '
                       rf'"yellow": {_VALUE}\}}\n?')


def _number(text):
    return None if text == "null" else float(text)


def host_line_update(text, index):
    """The update of a line in the host's own layout, read field by field, or
    None for a line in any other layout."""
    m = HOST_LINE.fullmatch(text)
    if not m:
        return None
    cell, life, update, time_s, height, plays, red, yellow = m.groups()
    names = json.loads("[" + plays + "]") if plays else []
    return Update(index, None if cell is None else int(cell), int(life), int(update), float(time_s),
                  _number(height), names, _number(red), _number(yellow))


def json_line_update(text, index, where):
    """The update of a line read as JSON and checked key by key. Raises
    ToolError with `where`."""
    try:
        line = json.loads(text) if text.strip() else None
    except json.JSONDecodeError as error:
        raise ToolError(f"{where}: not JSON: {error.msg}") from None
    return _update(line, index, where)


def each_update(path):
    """The updates of a log one at a time, in order, so that a long flight's
    log is read in one pass with its memory bounded. Raises ToolError with
    PATH:LINE."""
    try:
        with open(path, encoding="utf-8") as f:
            for index, text in enumerate(f):
                yield host_line_update(text, index) or json_line_update(text, index, f"{path}:{index + 1}")
    except (OSError, UnicodeDecodeError) as error:
        raise ToolError(f"{path}: cannot read the event log: {getattr(error, 'strerror', None) or error}") from None


def count_updates(path):
    """How many updates the log holds, counted without reading them."""
    return count_lines(path, "event log")


def count_lines(path, what):
    """How many lines a file of the host's holds, counted without reading them."""
    try:
        with open(path, "rb") as f:
            return sum(block.count(b"\n") for block in iter(lambda: f.read(1 << 20), b""))
    except OSError as error:
        raise ToolError(f"{path}: cannot read the {what}: {error.strerror}") from None


def _update(line, index, where):
    if not isinstance(line, dict):
        raise ToolError(f"{where}: not an object of the event log")
    keys = tuple(k for k in line if k != "cell")
    if keys != KEYS:
        raise ToolError(f"{where}: the keys are {', '.join(line)}, not {', '.join(KEYS)}")
    if not isinstance(line["plays"], list) or not all(isinstance(p, str) for p in line["plays"]):
        raise ToolError(f"{where}: plays is not a list of sound names")
    return Update(index, line.get("cell"), *(line[k] for k in KEYS))

