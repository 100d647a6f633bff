"""The host's records (kelmora-host.exe --records): one line for each update
flown, in order, with what the gauge did, as the event log tells it, and the
row it flew, as the flight file gave it on its tokens' grid. All that the
tools read of a flight, in one pass over one stream; the event log is the
user's.

    life	update	time_s	height_ft	plays	red	yellow	altitude_m	ground_m	vs_mps	airspeed_kt	gear	flaps	gs_dev	on_ground	click	new_flight	panel_shown
    1	0	0	-9	[]	-1	-1	0	0	0	0.1015625	16383	56	0	1	0	0	1

With the host's --cell-rows each line carries "cell" first. Every number
reads as the same double as the log's; a value that the log has as null is
empty, and reads as None; plays is the log's JSON list of the sounds
started. After the flags come those of the recording's position and clock
columns that the flight file has (latitude, longitude, time_of_day); a
record reads None for one it has not.
"""
import json
from dataclasses import dataclass

from . import ToolError
from .event_log import Update, count_lines
from .flight_file import COLUMNS, FLAG_COLUMNS, POSITION_COLUMNS

UPDATE_FIELDS = ("life", "update", "time_s", "height_ft", "plays", "red", "yellow")
HEADER = UPDATE_FIELDS + COLUMNS + FLAG_COLUMNS


@dataclass(slots=True)
class Record(Update):
    """An update of the log with the row it flew, whose cells read by column
    name (a long flight has millions of records: a list is lighter than a
    dict)."""
    cells: list     # the row's cells, in the order of the records' header
    column: dict    # column name -> index in cells

    def __getitem__(self, name):
        n = self.column.get(name)
        if n is None and name in POSITION_COLUMNS:
            return None
        return self.cells[n]


def _value(text):
    return float(text) if text else None


def _plays(text):
    if text == "[]":
        return []
    plays = json.loads(text)
    if not isinstance(plays, list) or not all(isinstance(name, str) for name in plays):
        raise ValueError
    return plays


def read_records(path):
    """Yields each record, in order. Raises ToolError with PATH:LINE."""
    try:
        with open(path, encoding="utf-8") as f:
            header = f.readline().rstrip("\n").split("\t")
            cell = header[:1] == ["cell"]
            names = header[cell:]
            passed = names[len(HEADER):]
            if tuple(names[:len(HEADER)]) != HEADER or passed != [c for c in POSITION_COLUMNS if c in passed]:
                raise ToolError(f"{path}:1: not the host's records: the header is not [cell] {' '.join(HEADER)}"
                                f"[ {' '.join(POSITION_COLUMNS)}]")
            column = {name: n for n, name in enumerate(names[len(UPDATE_FIELDS):])}
            first = len(header) - len(column)  # the first of the row's cells
            for index, text in enumerate(f):
                fields = text.rstrip("\n").split("\t")
                try:
                    if len(fields) != len(header):
                        raise ValueError
                    life, update, time_s, height, plays, red, yellow = fields[cell:first]
                    yield Record(index, int(fields[0]) if cell else None, int(life), int(update), float(time_s),
                                 _value(height), _plays(plays), _value(red), _value(yellow),
                                 list(map(float, fields[first:])), column)
                except (ValueError, json.JSONDecodeError):
                    raise ToolError(f"{path}:{index + 2}: not a line of the host's records") from None
    except (OSError, UnicodeDecodeError) as error:
        raise ToolError(f"{path}: cannot read the records: {getattr(error, 'strerror', None) or error}") from None


def count_records(path):
    """How many records the file holds, counted without reading them: its
    lines less the header."""
    return max(count_lines(path, "records") - 1, 0)
