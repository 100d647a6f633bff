"""The host's event log: JSON Lines, one object per update, in order.

    {"life": 1, "update": 0, "time_s": 0, "height_ft": -9, "plays": [], "red": -1, "yellow": -1}

With the host's --cell-rows each line carries "cell" first. A value the
gauge never gave is null.
"""
import json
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
    updates = []
    try:
        with open(path, encoding="utf-8") as f:
            for number, text in enumerate(f, 1):
                updates.append(_update(json.loads(text) if text.strip() else None, len(updates), f"{path}:{number}"))
    except json.JSONDecodeError as error:
        raise ToolError(f"{path}:{number}: not JSON: {error.msg}") from None
    except OSError as error:
        raise ToolError(f"{path}: cannot read the event log: {error.strerror}") from None
    if not updates:
        raise ToolError(f"{path}: the event log is empty")
    return updates


def _update(line, index, where):
    if not isinstance(line, dict):
        raise ToolError(f"{where}: not an object of the event log")
    keys = tuple(k for k in line if k != "cell")
    if keys != KEYS:
        raise ToolError(f"{where}: the keys are {', '.join(line)}, not {', '.join(KEYS)}")
    if not isinstance(line["plays"], list) or not all(isinstance(p, str) for p in line["plays"]):
        raise ToolError(f"{where}: plays is not a list of sound names")
    return Update(index, line.get("cell"), *(line[k] for k in KEYS))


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
