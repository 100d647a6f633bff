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

A long flight has millions of records, and a Python object for each of
them costs more than everything the outputs do with them: the makers read
the records a block at a time (read_blocks), each block its lines column by
column, every cell converted by the built-in conversions over a whole
column at once. read_records gives them one at a time, for the tools that
read a few.
"""
import json
import time
from dataclasses import dataclass
from itertools import compress, islice, repeat
from operator import ne

from . import ToolError
from .event_log import Update, count_lines
from .flight_file import COLUMNS, FLAG_COLUMNS, POSITION_COLUMNS

UPDATE_FIELDS = ("life", "update", "time_s", "height_ft", "plays", "red", "yellow")
HEADER = UPDATE_FIELDS + COLUMNS + FLAG_COLUMNS
# Records a block of the log's updates holds (blocks_of): enough that the
# work of a column is the built-ins', few enough that a block's columns take
# a few megabytes.
BLOCK_RECORDS = 16384
NO_PLAYS = "[]"


@dataclass(slots=True)
class Record(Update):
    """An update of the log with the row it flew, whose cells read by column
    name."""
    cells: list     # the row's cells, in the order of the records' header
    column: dict    # column name -> index in cells

    def __getitem__(self, name):
        n = self.column.get(name)
        if n is None and name in POSITION_COLUMNS:
            return None
        return self.cells[n]


class Records:
    """Consecutive records, column by column: first is the index of the
    first (its line's place in the records, from 0). Each update field is a
    list with a value a record (cell is None when the records have no
    cells); `played` lists (offset in the block, names) of the records that
    started sounds; records[name] is the row's column of that name, `names`
    those the flight has, in order. Iterating gives each Record."""

    def __init__(self, first, cell, life, update, time_s, height_ft, played, red, yellow, cells):
        self.first, self.played = first, played
        # Each may be a Column, whose values are made when first asked for.
        self._columns = dict(cells, cell=cell, life=life, update=update, time_s=time_s, height_ft=height_ft, red=red,
                             yellow=yellow)
        self._column_of = {name: c for name, c in self._columns.items() if isinstance(c, Column)}
        self._derived = {}
        self.names = list(cells)
        self.column = {name: n for n, name in enumerate(cells)}

    def _values(self, name):
        column = self._columns[name]
        if isinstance(column, Column):
            column = self._columns[name] = column.values()
        return column

    def derived(self, name, function):
        """What function makes of a column (an update field or the row's):
        given a list of values, it gives what each of them makes. Where the
        block was read, it is given each distinct value once."""
        key = (name, function)
        if key not in self._derived:  # several makers may ask
            column = self._column_of.get(name)
            self._derived[key] = column.derived(function) if column else function(self._values(name))
        return self._derived[key]

    def lit(self, lamp):
        """Whether the lamp ("red" or "yellow") is lit in each record: its
        value 0 or more; a hidden window's None is dark."""
        return self.derived(lamp, lit)

    def distinct(self, name):
        """The values a column holds, each at least once."""
        column = self._column_of.get(name)
        return list(column.of.values()) if column else self._values(name)

    cell = property(lambda self: self._values("cell"))
    life = property(lambda self: self._values("life"))
    update = property(lambda self: self._values("update"))
    time_s = property(lambda self: self._values("time_s"))
    height_ft = property(lambda self: self._values("height_ft"))
    red = property(lambda self: self._values("red"))
    yellow = property(lambda self: self._values("yellow"))

    def __len__(self):
        return len(self.update)

    def __getitem__(self, name):
        """A column of the row: None for every record where the flight file
        has no such position column."""
        if name not in self.column and name in POSITION_COLUMNS:
            return [None] * len(self)
        return self._values(name)

    @property
    def last(self):
        return self.first + len(self) - 1

    def plays_at(self, offset):
        """The sounds started by the record at `offset`."""
        for k, names in self.played:
            if k == offset:
                return names
        return []

    def record(self, offset):
        """The Record at `offset` in the block."""
        return Record(self.first + offset, None if self.cell is None else self.cell[offset], self.life[offset],
                      self.update[offset], self.time_s[offset], self.height_ft[offset], self.plays_at(offset),
                      self.red[offset], self.yellow[offset], [self[name][offset] for name in self.names],
                      self.column)

    def __iter__(self):
        return map(self.record, range(len(self)))


class Column:
    """A column's texts as read, each distinct one converted (and so
    checked) at once: most columns hold a few values over a block, or one
    (a flag, the ground, a lamp), and a conversion is the dearest part of
    reading. values() makes the column's values, for a maker that asks."""
    __slots__ = ("texts", "of")

    def __init__(self, texts, kind, empty=False):
        """`empty`: an empty text is None (a value the log has as null)."""
        distinct = set(texts)
        none = empty and "" in distinct
        if none:
            distinct.remove("")
        self.texts, self.of = texts, dict(zip(distinct, map(kind, distinct)))
        if none:
            self.of[""] = None

    def values(self):
        if len(self.of) == 1:
            return [self.of[self.texts[0]]] * len(self.texts)
        return list(map(self.of.__getitem__, self.texts))

    def derived(self, function):
        """What function makes of each value, given the distinct ones."""
        of = dict(zip(self.of, function(list(self.of.values()))))
        if len(of) == 1:
            return [of[self.texts[0]]] * len(self.texts)
        return list(map(of.__getitem__, self.texts))


def lit(values):
    """Whether each of a lamp's values is lit (0 or more); a hidden window's
    None is dark."""
    if None in values:
        return [v is not None and v >= 0 for v in values]
    return list(map(float(0).__le__, values))


def changes(values, before):
    """The offsets at which a column differs from the value before it; the
    first is held to `before`."""
    return list(compress(range(len(values)), map(ne, values, [before] + values[:-1])))


def _plays(text):
    if text == NO_PLAYS:
        return []
    plays = json.loads(text)
    if not isinstance(plays, list) or not all(isinstance(name, str) for name in plays):
        raise ValueError
    return plays


class _Layout:
    """Where the fields of a line lie, from the records' header."""

    def __init__(self, path, header):
        self.cell = header[:1] == ["cell"]
        names = header[self.cell:]
        passed = names[len(HEADER):]
        if tuple(names[:len(HEADER)]) != HEADER or passed != [c for c in POSITION_COLUMNS if c in passed]:
            raise ToolError(f"{path}:1: not the host's records: the header is not [cell] {' '.join(HEADER)}"
                            f"[ {' '.join(POSITION_COLUMNS)}]")
        self.width = len(header)
        self.columns = names[len(UPDATE_FIELDS):]
        self.first_cell = self.width - len(self.columns)

    def block(self, first, text):
        """The lines of `text`, each ended by a line end, as a block of
        records; raises ValueError (or a JSON error) when one of them is not
        a line of the host's records."""
        width, count = self.width, text.count("\n")
        # Split at the tabs, a line's last field runs into the next line's
        # first: those pieces are every (width - 1)th, and each holds one of
        # the line ends exactly when every line has `width` fields.
        fields = text.split("\t")
        if len(fields) != count * (width - 1) + 1:
            raise ValueError
        joined = fields[width - 1::width - 1]
        if not all(map(str.__contains__, joined, repeat("\n"))):
            raise ValueError
        ends = "\n".join(joined).split("\n")  # a line's last field, the next one's first, ..., and ""
        column = [[fields[0]] + ends[1:-1:2]]
        column += [fields[k::width - 1] for k in range(1, width - 1)]
        column.append(ends[0:-1:2])
        cell = Column(column[0], int) if self.cell else None
        life, update, time_s, height, plays, red, yellow = column[self.cell:self.first_cell]
        played = []
        if plays.count(NO_PLAYS) != count:
            played = [(k, _plays(plays[k])) for k in compress(range(count), map(ne, plays, repeat(NO_PLAYS)))]
        cells = {name: Column(texts, float) for name, texts in zip(self.columns, column[self.first_cell:])}
        # Every update and time differs from the one before: converted as they are.
        return Records(first, cell, Column(life, int), list(map(int, update)), list(map(float, time_s)),
                       Column(height, float, empty=True), played, Column(red, float, empty=True),
                       Column(yellow, float, empty=True), cells)


# Text read at a time: about as many records as BLOCK_RECORDS.
BLOCK_CHARS = 1 << 21


# How long a reader of records still being written waits for more.
FOLLOW_S = 0.02


def read_blocks(path, ended=None):
    """Yields the records a block (Records) at a time, in order. Raises
    ToolError with PATH:LINE after the block of the good records before a
    line that is not the host's. ended: for records that the host is still
    writing, whether it has ended; the records are read as they come, up to
    their end once it has."""
    try:
        with open(path, encoding="utf-8") as f:
            header = ""
            while not header.endswith("\n"):
                finished = ended is None or ended()
                read = f.readline()
                header += read
                if not read and finished:
                    break
                if not read:
                    time.sleep(FOLLOW_S)
            layout = _Layout(path, header.rstrip("\n").split("\t"))
            first, rest = 0, ""
            while True:
                finished = ended is None or ended()  # before the read: what it reads then is all there is
                read = f.read(BLOCK_CHARS)
                if not read and not finished:
                    time.sleep(FOLLOW_S)
                    continue
                text = rest + read
                end = text.rfind("\n") + 1 if read else len(text)
                if end == 0:
                    if not read:
                        return
                    rest = text
                    continue
                if not text.endswith("\n", 0, end):
                    text, end = text + "\n", end + 1  # a last line without its line end
                text, rest = text[:end], text[end:]
                try:
                    block = layout.block(first, text)
                except (ValueError, json.JSONDecodeError):
                    lines = [line + "\n" for line in text.split("\n")[:-1]]
                    good = 0
                    for line in lines:  # the first line at fault, and the good ones before it
                        try:
                            layout.block(first + good, line)
                        except (ValueError, json.JSONDecodeError):
                            break
                        good += 1
                    if good:
                        yield layout.block(first, "".join(lines[:good]))
                    raise ToolError(f"{path}:{first + good + 2}: not a line of the host's records") from None
                yield block
                first += len(block)
    except (OSError, UnicodeDecodeError) as error:
        raise ToolError(f"{path}: cannot read the records: {getattr(error, 'strerror', None) or error}") from None


def read_records(path):
    """Yields each record, in order. Raises ToolError with PATH:LINE."""
    for block in read_blocks(path):
        yield from block


def blocks_of(updates, size=BLOCK_RECORDS):
    """The log's updates (Update), or records one at a time, as blocks of
    Records, for the makers that read blocks; an update of the log has no
    row."""
    while chunk := list(islice(updates, size)):
        played = [(k, u.plays) for k, u in enumerate(chunk) if u.plays]
        cells = {}
        if isinstance(chunk[0], Record):
            cells = {name: [u.cells[n] for u in chunk] for name, n in chunk[0].column.items()}
        yield Records(chunk[0].index, [u.cell for u in chunk] if chunk[0].cell is not None else None,
                      [u.life for u in chunk], [u.update for u in chunk], [u.time_s for u in chunk],
                      [u.height_ft for u in chunk], played, [u.red for u in chunk], [u.yellow for u in chunk], cells)


def count_records(path):
    """How many records the file holds, counted without reading them: its
    lines less the header."""
    return max(count_lines(path, "records") - 1, 0)
