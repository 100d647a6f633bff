"""The host's flight data file (kelmora-host.exe --flight-data): what was
flown at each update, one line for each line of the event log and in its
order, so that the tools never read the flight file a second time.

    life	update	altitude_m	ground_m	vs_mps	airspeed_kt	gear	flaps	gs_dev	on_ground	click	new_flight	panel_shown
    1	0	0	0	0	0.1015625	16383	56	0	1	0	0	1

The cells are the flight file's as flown, on their tokens' grid, in the
fewest digits that read back to the same double. After the flags come those
of the recording's position and clock columns that the flight file has
(latitude, longitude, time_of_day); a sample reads None for one it has not.
"""
from . import ToolError
from .flight_file import COLUMNS, FLAG_COLUMNS, POSITION_COLUMNS

HEADER = ("life", "update") + COLUMNS + FLAG_COLUMNS


class Sample:
    """One line of the flight data: its life and update, and its cells by
    column name (a long flight has millions of lines: a list is lighter
    than a dict)."""
    __slots__ = ("life", "update", "cells", "cell")

    def __init__(self, life, update, cells, cell=None):
        self.life, self.update, self.cells = life, update, cells
        self.cell = cell or CELL   # column name -> index in cells, of the file's own header

    def __getitem__(self, name):
        n = self.cell.get(name)
        if n is None and name in POSITION_COLUMNS:
            return None
        return self.cells[n]


CELL = {name: n for n, name in enumerate(HEADER[2:])}


def read_flight_data(path):
    """Yields each line as a Sample. Raises ToolError with PATH:LINE."""
    try:
        with open(path, encoding="ascii") as f:
            header = tuple(f.readline().rstrip("\n").split("\t"))
            passed = header[len(HEADER):]
            if header[:len(HEADER)] != HEADER or list(passed) != [c for c in POSITION_COLUMNS if c in passed]:
                raise ToolError(f"{path}:1: not the host's flight data: the header is not {' '.join(HEADER)}"
                                f"[ {' '.join(POSITION_COLUMNS)}]")
            cell = {name: n for n, name in enumerate(header[2:])}
            for number, text in enumerate(f, 2):
                cells = text.rstrip("\n").split("\t")
                try:
                    if len(cells) != len(header):
                        raise ValueError
                    yield Sample(int(cells[0]), int(cells[1]), list(map(float, cells[2:])), cell)
                except ValueError:
                    raise ToolError(f"{path}:{number}: not a line of the host's flight data") from None
    except (OSError, UnicodeDecodeError) as error:
        raise ToolError(f"{path}: cannot read the flight data: {getattr(error, 'strerror', None) or error}") from None


def with_samples(updates, path):
    """Each update of the log with its line of the flight data at `path`, in
    one pass over both; raises ToolError when they are not of the same run."""
    samples = read_flight_data(path)
    lines = 0
    for update in updates:
        sample = next(samples, None)
        if sample is None:
            raise ToolError(f"{path}: ends after {lines} lines, where the event log goes on: "
                            "they are not of the same run")
        if (sample.life, sample.update) != (update.life, update.update):
            raise ToolError(f"{path}:{lines + 2}: life {sample.life}, update {sample.update}, where the event "
                            f"log's line {lines + 1} has life {update.life}, update {update.update}: "
                            "they are not of the same run")
        yield update, sample
        lines += 1
    if next(samples, None) is not None:
        raise ToolError(f"{path}:{lines + 2}: a line past the event log's {lines}: they are not of the same run")
