"""The host's flight data (kelmora-host.exe --flight-data): what each update
of the event log read from the flight file, so that no tool reads the flight
a second time.

TSV: a header line naming COLUMNS, then one line per line of the event log,
in the same order: the life and update of that log line, then the flight
file's row that the update read, in the flight file's own units as the host
parsed them (click 0 when the flight has no click column).
"""
import math

from . import BadInput

COLUMNS = ("life", "update", "altitude_m", "ground_m", "vs_mps", "airspeed_kt", "gear", "flaps", "gs_dev",
           "on_ground", "click")


def each_row(path):
    """The rows one at a time, in order, as dicts by column (life and update
    integers, the rest floats). Raises BadInput with PATH:LINE."""
    number = 0
    try:
        with open(path, encoding="utf-8") as f:
            for number, text in enumerate(f, 1):
                cells = text.rstrip("\r\n").split("\t")
                if number == 1:
                    if tuple(cells) != COLUMNS:
                        raise BadInput(f"{path}:1: the header is not the flight data's: {chr(9).join(COLUMNS)}")
                    continue
                yield _row(cells, f"{path}:{number}")
    except UnicodeDecodeError:
        raise BadInput(f"{path}:{number + 1}: not UTF-8 text") from None
    except OSError as error:
        raise BadInput(f"{path}: cannot read the flight data: {error.strerror}") from None
    if number == 0:
        raise BadInput(f"{path}: the flight data is empty")


def _row(cells, where):
    if len(cells) != len(COLUMNS):
        raise BadInput(f"{where}: {len(cells)} cells for {len(COLUMNS)} columns")
    try:
        row = {"life": int(cells[0]), "update": int(cells[1])}
        row.update((name, float(cell)) for name, cell in zip(COLUMNS[2:], cells[2:]))
    except ValueError:
        raise BadInput(f"{where}: a cell is not a number") from None
    if not all(math.isfinite(row[name]) for name in COLUMNS[2:]):
        raise BadInput(f"{where}: a cell is not a finite number")
    return row

