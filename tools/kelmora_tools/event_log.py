"""The host's event log: JSON Lines, one object per update, in order.

    {"life": 1, "update": 0, "time_s": 0, "height_ft": -9, "plays": [], "red": -1, "yellow": -1}

With the host's --cell-rows each line carries "cell" first. A value the
gauge never gave is null.
"""
import json
import math
from dataclasses import dataclass

from . import ToolError

KEYS = ("life", "update", "time_s", "height_ft", "plays", "red", "yellow")


@dataclass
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
    return list(each_update(path))


def each_update(path):
    """The updates of a log one at a time, in order, so that a reader need not
    hold the whole flight. Raises ToolError with PATH:LINE."""
    index, number = 0, 0
    try:
        with open(path, encoding="utf-8") as f:
            for number, text in enumerate(f, 1):
                try:
                    line = json.loads(text) if text.strip() else None
                except json.JSONDecodeError as error:
                    raise ToolError(f"{path}:{number}: not JSON: {error.msg}") from None
                yield _update(line, index, f"{path}:{number}")
                index += 1
    except UnicodeDecodeError:
        raise ToolError(f"{path}:{number + 1}: not UTF-8 text") from None
    except OSError as error:
        raise ToolError(f"{path}: cannot read the event log: {error.strerror}") from None
    if index == 0:
        raise ToolError(f"{path}: the event log is empty")


def _update(line, index, where):
    if not isinstance(line, dict):
        raise ToolError(f"{where}: not an object of the event log")
    keys = tuple(k for k in line if k != "cell")
    if keys != KEYS:
        raise ToolError(f"{where}: the keys are {', '.join(line)}, not {', '.join(KEYS)}")
    if not isinstance(line["plays"], list) or not all(isinstance(p, str) for p in line["plays"]):
        raise ToolError(f"{where}: plays is not a list of sound names")
    for key in ("life", "update"):
        if not isinstance(line[key], int) or isinstance(line[key], bool):
            raise ToolError(f"{where}: {key} is not a whole number")
    if not _finite_number(line["time_s"]):
        raise ToolError(f"{where}: time_s is not a number")
    for key in ("height_ft", "red", "yellow"):
        if line[key] is not None and not _finite_number(line[key]):
            raise ToolError(f"{where}: {key} is neither a number nor null")
    return Update(index, line.get("cell"), *(line[k] for k in KEYS))


def _finite_number(value):
    # JSON's true and false are Python ints; Python's JSON reads NaN and Infinity.
    return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)


def lamp_spans(updates, lit):
    """The runs of updates in which lit(update) holds, as (first, last) pairs
    of log indexes, both included."""
    spans, start = [], None
    for u in updates:
        if lit(u) and start is None:
            start = u.index
        elif not lit(u) and start is not None:
            spans.append((start, u.index - 1))
            start = None
    if start is not None:
        spans.append((start, updates[-1].index))
    return spans
