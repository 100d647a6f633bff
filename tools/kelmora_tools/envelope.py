"""Envelope sweeps: the real module flown over a grid of steady states, to
see where it warns.

A cell is a short flight: a few rows that put the gauge in a state that arms
the envelope, then one steady state (the cell's x and y) held long enough
for the envelope's counter to reach its callout. What the gauge says during
the held rows is the cell's result. Every cell starts from the module as it
is at load: the host flies a sweep's cells one after another in a single
process, with a FreeLibrary and LoadLibrary of the gauge between cells
(kelmora-host.exe --cell-rows), and a sweep is split over a few such
processes at once.

The states are built so that the gauge reads exactly the intended values:
the height above a sea-level field (the gauge takes 9 ft off), and a whole
vertical speed in feet per minute (the gauge cuts its quotient toward zero,
so the row aims half a foot per minute beyond the whole number).
"""
import functools
import itertools
import json
import math
import os
import re
import tempfile
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

from . import ToolError
from .flight_file import COLUMNS, FEET_PER_METRE, HEIGHT_BIAS_FT, flight_lines, grid_cell, vs_mps, write_flight
from .gnuplot import label, render
from .records import HEADER
from .recording import NEEDLE_PER_DOT
from .wine_host import HostProgram

GEAR_DOWN = FLAPS_FULL = 16383
UP = 0


def state(height_ft, fpm=0, speed=150.0, gear=GEAR_DOWN, flaps=FLAPS_FULL, dev=0.0):
    """A row of the flight file that the gauge reads as these values."""
    if fpm != int(fpm):
        raise ValueError("the vertical speed of a cell is a whole number of feet per minute")
    quotient = fpm + math.copysign(0.5, fpm) if fpm else 0.0
    return {"altitude_m": (height_ft + HEIGHT_BIAS_FT) / FEET_PER_METRE, "ground_m": 0.0,
            "vs_mps": vs_mps(quotient), "airspeed_kt": float(speed), "gear": float(gear),
            "flaps": float(flaps), "gs_dev": float(dev), "on_ground": 0.0}


# The text of a value in a column of the flight file; the cells of every
# sweep take their values from a few grids.
_cell_text = functools.cache(grid_cell)


def _line(row):
    """flight_line(row), for a row of a cell."""
    return ",".join(_cell_text(column, row[column]) for column in COLUMNS) + "\n"


@dataclass(frozen=True)
class Envelope:
    name: str          # the file name of its chart and table
    title: str
    x_label: str
    y_label: str
    xs: tuple          # the grid's cell centres
    ys: tuple
    callouts: tuple    # what it may say, in the order of the chart's key
    arm: object        # (x, y) -> the rows before the held state
    hold: object       # (x, y) -> the held state
    hold_rows: int
    limits: tuple      # the rule's limits, as polylines of (x, y)
    bands: tuple       # the rule's height bands: heights drawn across the chart
    x_per_unit: float = 1.0  # the chart's x unit in the grid's x (the table keeps the grid's own)

    def cell_rows(self, x, y):
        return self.arm(x, y) + [self.hold(x, y)] * self.hold_rows

    def cell_lines(self, x, y):
        """The cell's rows as lines of a flight file. A sweep writes a
        hundred thousand rows, and writing each on its own was most of its
        time: the held row's line is made once, and each value's text once
        for the whole sweep."""
        return [_line(row) for row in self.arm(x, y)] + [_line(self.hold(x, y))] * self.hold_rows

    @property
    def rows_per_cell(self):
        return len(self.cell_rows(self.xs[0], self.ys[0]))

    @property
    def armed_rows(self):
        return len(self.arm(self.xs[0], self.ys[0]))

    @property
    def cells(self):
        return [(x, y) for y in self.ys for x in self.xs]


def _terrain_arm(x, y):
    # Above 1333 ft the flight-phase memory clears and the terrain envelopes
    # arm (climbed above 700 ft); a row at the cell's own height in landing
    # configuration then brings the altitude the gauge remembers down to it,
    # so that no altitude loss counts when the held configuration arms that
    # envelope too.
    return [state(1500, speed=x), state(y, speed=x)]


def _glideslope_arm(x, y):
    # A fresh module holds the loud glideslope counter above its threshold
    # and says GLIDESLOPELOUD at once, at any height. One evaluation far
    # below the beam at 2000 ft spends that, so the cell shows the counter as
    # it works in flight after its first callout. It takes two rows: the
    # first update after a load reads the token records as loaded, all zero.
    return [state(2000, dev=-30)] * 2


ENVELOPES = (
    Envelope(
        "descent-rate", "Where the gauge calls SINKRATE and PULLUP: vertical speed against height above ground",
        "vertical speed (ft/min)", "height above ground (ft)",
        tuple(-50 - 100 * k for k in range(80)), tuple(25 + 50 * k for k in range(52)), ("SINKRATE", "PULLUP"),
        lambda x, y: [], lambda x, y: state(y, fpm=x), 9,
        limits=(((-1.6 * 30 - 1000, 30), (-1.6 * 2450 - 1000, 2450)),
                ((-2.65 * 30 - 1000, 30), (-2.65 * 2450 - 1000, 2450))),
        bands=(30, 2450)),
    Envelope(
        "gear-up-terrain", "Where the gauge calls GEAR and TOLOTERRAIN, gear up: airspeed against height above ground",
        "airspeed (kt)", "height above ground (ft)",
        tuple(102.5 + 5 * k for k in range(40)), tuple(12.5 + 25 * k for k in range(48)), ("GEAR", "TOLOTERRAIN"),
        _terrain_arm, lambda x, y: state(y, speed=x, gear=UP, flaps=UP), 9,
        limits=(((190, 30), (190, 500)), ((190, 500), (0.12 * 1000 + 130, 1000))),
        bands=(30, 500, 1000)),
    Envelope(
        "flaps-up-terrain", "Where the gauge calls FLAPS and TOLOTERRAIN, gear down and flaps up: "
        "airspeed against height above ground", "airspeed (kt)", "height above ground (ft)",
        tuple(102.5 + 5 * k for k in range(40)), tuple(12.5 + 25 * k for k in range(48)), ("FLAPS", "TOLOTERRAIN"),
        _terrain_arm, lambda x, y: state(y, speed=x, gear=GEAR_DOWN, flaps=UP), 9,
        limits=(((159, 30), (159, 245)), ((0.12 * 245 + 130, 245), (0.12 * 1000 + 130, 1000))),
        bands=(30, 245, 1000)),
    Envelope(
        "glideslope", "Where the gauge calls GLIDESLOPE and GLIDESLOPELOUD, gear down: deviation from the beam "
        "against height above ground", "glideslope deviation (dots, negative below the beam; a dot is 60 needle units)",
        "height above ground (ft)",
        tuple(-39.5 + k for k in range(40)), tuple(12.5 + 25 * k for k in range(48)), ("GLIDESLOPE", "GLIDESLOPELOUD"),
        _glideslope_arm, lambda x, y: state(y, dev=x, speed=140), 26,
        limits=(((-15, 50), (-15, 1000)), ((-25, 50), (-25, 300))),
        bands=(50, 300, 1000), x_per_unit=NEEDLE_PER_DOT),
)

COLOURS = {"SINKRATE": "#f59e0b", "PULLUP": "#d00000", "DONTSINK": "#8e44ad", "GEAR": "#1e6fd9",
           "TOLOTERRAIN": "#7b4a2e", "FLAPS": "#0f9d8a", "GLIDESLOPE": "#f5d90a", "GLIDESLOPELOUD": "#ef6c00",
           "none": "#f2f2f2"}
OTHER_COLOURS = ("#e91e63", "#9c27b0", "#3f51b5", "#009688", "#795548", "#607d8b")


class Host:
    """kelmora-host.exe flying the gauge for a sweep: runs start together
    (scripts/wine-run writes the prefix's sound configuration beside it
    under a name of its own and renames it into place, so runs that start
    at once never meet in it), and a sweep that stops early (an interrupt, a
    failed run) ends every run still going."""

    def __init__(self, wine_run, prefix, host, gauge):
        self.program = HostProgram(wine_run, prefix, host, gauge)
        self.gauge = gauge

    def fly(self, flight, records, *options):
        """Flies the flight, the host's records of it to `records`."""
        status, _, errors = self.program.run([flight, "--gauge", self.gauge, "--records", records, *options])
        if status != 0 or errors:
            raise ToolError(f"kelmora-host.exe on {flight} (exit status {status}): {errors.strip()}")

    def stop(self):
        """Ends every run still going, and starts no more: the sweep calls
        it when it stops early."""
        self.program.stop_all()


_flight_numbers = itertools.count()


def fly_cells(host, envelope, cells, work):
    """What the gauge said in each cell's held rows: a tuple of callout
    names in the order first heard, per cell."""
    if not cells:
        return []
    number = next(_flight_numbers)
    flight, records = (os.path.join(work, f"{envelope.name}-{number}{ext}") for ext in (".csv", ".tsv"))
    with open(flight, "w", encoding="utf-8") as f:
        f.writelines(flight_lines([], f"{envelope.name}: {len(cells)} cells of {envelope.rows_per_cell} rows"))
        for x, y in cells:
            f.writelines(envelope.cell_lines(x, y))
    host.fly(flight, records, "--cell-rows", str(envelope.rows_per_cell))
    return [tuple(names) for names in heard_in_cells(records, envelope, len(cells))]


# The header of the records of a run of cells, and where a line of them
# tells a sound: the host writes [] for an update without one.
_CELL_HEADER = "\t".join(("cell",) + HEADER)
_PLAYS = '\t["'


def heard_in_cells(records, envelope, cells):
    """The sounds heard in each cell's held rows, from the records of a run
    of `cells` cells. Nearly every update of a sweep plays nothing, so only
    the lines that tell a sound are read field by field; the others are
    counted, each as a line of as many fields as the header."""
    try:
        with open(records, encoding="utf-8") as f:
            text = f.read()
    except (OSError, UnicodeDecodeError) as error:
        raise ToolError(f"{records}: cannot read the records: {getattr(error, 'strerror', None) or error}") from None
    rows = cells * envelope.rows_per_cell
    header = text[:text.find("\n") + 1]
    lines = text.count("\n") - 1
    fields = header.count("\t") + 1
    if not header.startswith(_CELL_HEADER) or lines != rows or text.count("\t") != (rows + 1) * (fields - 1):
        raise ToolError(f"{records}: {lines} updates of cells for the {rows} rows flown")
    heard = [[] for _ in range(cells)]
    at, line = len(header), 0  # the start of a line, and its number from 0 after the header
    while (found := text.find(_PLAYS, at)) >= 0:
        start = text.rfind("\n", at, found) + 1 or at
        end = text.index("\n", found) + 1
        line += text.count("\n", at, start)
        cell, row = divmod(line, envelope.rows_per_cell)
        said = text[start:end - 1].split("\t")
        try:
            plays = json.loads(said[5])
        except json.JSONDecodeError:
            plays = None
        if said[:3] != [str(cell), "1", str(row)] or not isinstance(plays, list) or \
                not all(isinstance(name, str) for name in plays):
            raise ToolError(f"{records}:{line + 2}: not the record of update {row} of cell {cell}")
        if row >= envelope.armed_rows:
            heard[cell] += [name for name in plays if name not in heard[cell]]
        at, line = end, line + 1
    return heard


def shares(envelopes, jobs):
    """The cells of the envelopes in `jobs` equal shares, in order, so that
    the host processes of a sweep end together. A share is a list of runs,
    (envelope, cells): a host process flies the cells of one envelope, so a
    share that spans two envelopes is two runs."""
    cells = [(e, cell) for e in envelopes for cell in e.cells]
    size = -(-len(cells) // jobs)
    return [[(e, [cell for _, cell in run]) for e, run in itertools.groupby(cells[i:i + size], key=lambda c: c[0])]
            for i in range(0, len(cells), size)]


def sweep(host, envelopes, jobs):
    """Every cell of every envelope: {envelope name: [(x, y, callouts), ...]}.
    The cells go to `jobs` host processes at once, a share each (a host
    process costs tens of milliseconds to start; a cell costs about one).
    An interrupt or a failed run stops the sweep and every run still going."""
    work_shares = shares(envelopes, jobs)
    with tempfile.TemporaryDirectory(prefix="kelmora-envelope-") as work:
        pool = ThreadPoolExecutor(jobs)
        try:
            results = list(pool.map(lambda share: [fly_cells(host, e, cells, work) for e, cells in share],
                                    work_shares))
        except BaseException:
            host.stop()
            raise
        finally:
            pool.shutdown(wait=True, cancel_futures=True)
    found = {e.name: [] for e in envelopes}
    for share, heard in zip(work_shares, results):
        for (e, cells), said in zip(share, heard):
            found[e.name] += [(x, y, callouts) for (x, y), callouts in zip(cells, said)]
    return found


def sounds_loaded(host, envelope):
    """The sounds that the gauge loaded when it started, from the host's
    trace of one cell: the buffers that came to hold one of the module's
    sounds. A gauge that loaded none says nothing in any cell."""
    with tempfile.TemporaryDirectory(prefix="kelmora-envelope-") as work:
        flight, records, trace = (os.path.join(work, name) for name in ("probe.csv", "probe.tsv", "probe.trace"))
        x, y = envelope.cells[0]
        write_flight(flight, envelope.cell_rows(x, y), f"{envelope.name}: one cell, traced")
        host.fly(flight, records, "--cell-rows", str(envelope.rows_per_cell), "--trace", trace)
        with open(trace, encoding="utf-8", errors="replace") as f:
            held = [m[1] for m in map(_HOLDS.search, f) if m]
    return sorted(set(held) - {"?"})


# A trace line of a buffer whose data became one of the module's sounds
# ("?" when it matches none).
_HOLDS = re.compile(r": dsound buffer \d+ Unlock\(.*\) = DS_OK: holds (\S+)\s*$")


def category(callouts):
    return "+".join(callouts) if callouts else "none"


def table(results):
    """The measured cells as tab-separated text."""
    return "x\ty\tcallouts\n" + "".join(f"{x:g}\t{y:g}\t{category(c)}\n" for x, y, c in results)


def charts(envelopes, found):
    """The chart of each envelope from its cells in `found`: {name: the PNG,
    or the ToolError that kept it from being drawn}. They are drawn side by
    side: gnuplot takes a few tenths of a second a chart, more than the
    sweep's last cells."""
    def draw(envelope):
        try:
            return chart_png(envelope, found[envelope.name])
        except ToolError as error:
            return error
    with ThreadPoolExecutor(len(envelopes)) as pool:
        return dict(zip((e.name for e in envelopes), pool.map(draw, envelopes)))


CHART = r"""
set title "{title}" font ",13"
set xlabel "{x_label}"
set ylabel "{y_label}"
set xrange [{x0}:{x1}]
set yrange [{y0}:{y1}]
set key outside right top
# Each cell's border in its own colour covers the seams of the edges'
# smoothing between neighbours.
set style fill solid 1.0 border
set tics out
plot {cells}, \
  "limits.dat" with lines lw 2.5 lc rgb "black" title "limit of the rule", \
  "bands.dat" with lines lw 1.5 dt 2 lc rgb "black" title "height band of the rule"
"""


def chart_png(envelope, results):
    """The chart of one envelope: the measured cells coloured by what the
    gauge said, with the rule's limits and bands over them."""
    scale = 1 / envelope.x_per_unit
    results = [(x * scale, y, c) for x, y, c in results]
    dx = abs(envelope.xs[1] - envelope.xs[0]) * scale
    dy = abs(envelope.ys[1] - envelope.ys[0])
    x0, x1 = min(envelope.xs) * scale - dx / 2, max(envelope.xs) * scale + dx / 2
    y0, y1 = min(envelope.ys) - dy / 2, max(envelope.ys) + dy / 2
    found = sorted({category(c) for _, _, c in results},
                   key=lambda name: (name == "none", list(envelope.callouts).index(name)
                                     if name in envelope.callouts else len(envelope.callouts), name))
    blocks, clauses, others = [], [], iter(OTHER_COLOURS * 8)
    for i, name in enumerate(found):
        cells = "".join(f"{x!r} {y!r}\n" for x, y, c in results if category(c) == name)
        blocks.append(f"{label(name)}\n{cells}")
        colour = COLOURS.get(name) or next(others)
        clauses.append(f'"cells.dat" index {i} using 1:2:({dx / 2!r}):({dy / 2!r}) with boxxyerror '
                       f'lc rgb "{colour}" title columnheader(1)')
    limits = "\n".join("".join(f"{x * scale!r} {y!r}\n" for x, y in line) for line in envelope.limits)
    bands = "\n".join(f"{x0!r} {h!r}\n{x1!r} {h!r}\n" for h in envelope.bands)
    script = CHART.format(title=envelope.title, x_label=envelope.x_label, y_label=envelope.y_label,
                          x0=repr(x0), x1=repr(x1), y0=repr(y0), y1=repr(y1), cells=", \\\n  ".join(clauses))
    return render(script, {"cells.dat": "\n\n".join(blocks), "limits.dat": limits, "bands.dat": bands}, 1000, 650)
