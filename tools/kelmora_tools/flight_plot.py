"""The flight as a picture (gnuplot): height above ground and vertical speed
against time; each episode of a callout one mark on the height curve, named
once with its count in a band of its own above the curves, so that the
height axis keeps to the flight's own range however busy the flight; and the
spans in which each lamp is lit in a lane of its own below, solid, each with
its colour and a pattern."""
import math
from bisect import bisect_right
from itertools import repeat
from operator import eq, mul, truediv

from .episodes import Episodes
from .flight_file import vertical_speeds_fpm
from .gnuplot import label, render
from .records import changes

WIDTH, HEIGHT = 1400, 700
LARGEST = 1e300  # beyond this, the axes' arithmetic would overflow
# Where things go, as fractions of the picture: the plot's left and right
# edges, the names' band, the curves, and the lamps' lanes below them.
LEFT, RIGHT = 0.07, 0.93
BAND_TOP, BAND_BOTTOM = 0.955, 0.79
CURVES_BOTTOM = 0.25
LANES_TOP, LANES_BOTTOM = 0.235, 0.155
# The names' lanes in the band, and what a letter of the labels' font takes across.
NAME_LANES, LETTER_PX, NAME_GAP_PX = 7, 6.2, 10
PLOT_WIDTH_PX = (RIGHT - LEFT) * WIDTH

SCRIPT = r"""
set multiplot
set lmargin at screen {left}
set rmargin at screen {right}
set xrange [0:{xmax}]
set grid xtics ytics lc rgb "#dddddd"

# The names' band: one lane a row, no axes.
set tmargin at screen {band_top}
set bmargin at screen {band_bottom}
unset border
unset xtics
unset ytics
unset key
set yrange [0:{lanes}]
{band}

# The curves and the marks.
set border
set tmargin at screen {band_bottom}
set bmargin at screen {curves_bottom}
set xtics format ""
set ylabel "height above ground (ft)" textcolor rgb "#1f4e9a"
set y2label "vertical speed (ft/min)" textcolor rgb "#2e7d32"
set ytics nomirror textcolor rgb "#1f4e9a"
set y2tics textcolor rgb "#2e7d32"
set yrange [{ymin}:{ymax}]
set y2range [{vmin}:{vmax}]
set key at screen 0.5, 0.998 center top horizontal
plot {curves}

# The lamps' lanes, and the time axis under them.
set tmargin at screen {lanes_top}
set bmargin at screen {lanes_bottom}
unset ylabel
unset y2label
unset y2tics
unset key
set grid noytics
set ytics ("yellow lamp" 0.5, "red lamp" 1.5) textcolor rgb "#333333" scale 0
set yrange [0:2]
set xtics format "%g"
set xlabel "time from the start (s){not_named}"
plot {lamps}
unset multiplot
"""


def place_names(marks, xmax):
    """The lane of each name in the band, or None where it fits in none:
    each name goes in the lowest lane where it clears the one before it.
    marks: (time, text) in time order."""
    per_second = PLOT_WIDTH_PX / xmax
    ends = [-math.inf] * NAME_LANES
    out = []
    for t, text in marks:
        x0 = t * per_second
        lane = next((k for k, end in enumerate(ends) if end + NAME_GAP_PX <= x0), None)
        if lane is not None:
            ends[lane] = x0 + len(text) * LETTER_PX
        out.append(lane)
    return out


# The layers of the plot, each drawn only when it has something to show: a
# flight in which the gauge stays silent has no marks and no lamp spans.
CURVE_LAYERS = ('"speed.dat" using 1:2 axes x1y2 with lines lw 1.2 lc rgb "#2e7d32" title "vertical speed"',
                '"height.dat" using 1:2 with lines lw 2 lc rgb "#1f4e9a" title "height above ground"')
MARK_LAYER = ('"marks.dat" using 1:2 with points pt 7 ps 1 lc rgb "#000000" '
              'title "an episode of a callout (named above)"')
BAND_LAYERS = ('"names.dat" using 1:2:(0):(-$2) with vectors nohead lc rgb "#aaaaaa" dt 3',
               '"names.dat" using 1:2:3 with labels left offset 0,0.45 font ",8" textcolor rgb "#000000"')
# Each lamp's spans as solid boxes in its lane, with its pattern over them.
LAMP_LAYERS = ('"{file}" using (($1+$2)/2):({middle}):(($2-$1)/2):(0.4) with boxxyerror fs solid 1.0 noborder '
               'lc rgb "{colour}"',
               '"{file}" using (($1+$2)/2):({middle}):(($2-$1)/2):(0.4) with boxxyerror fs transparent pattern '
               '{pattern} noborder lc rgb "{ink}"')
LAMPS = (("red", 1.5, "#e06666", "#7a0000", 4), ("yellow", 0.5, "#f0c000", "#6b5200", 2))


# The curves keep, for each of this many columns of the plot, the first, the
# lowest, the highest and the last point: drawn, they look as the whole
# flight does, however long it is.
TIME_COLUMNS = 2 * PLOT_WIDTH_PX


def drawable(value):
    """A value as the plot can draw it: within +-LARGEST, NaN for none."""
    if value is None or value != value:
        return math.nan
    return value if -LARGEST <= value <= LARGEST else math.copysign(LARGEST, value)


def drawables(values):
    """Values as the plot can draw them."""
    if None not in values and -LARGEST <= min(values) and max(values) <= LARGEST and all(map(eq, values, values)):
        return values
    return list(map(drawable, values))


def drawable_speeds(vs_mps):
    """The vertical speeds of vs_mps cells as the plot can draw them."""
    return drawables(vertical_speeds_fpm(vs_mps))


class ThinnedCurve:
    """A curve of the values of consecutive updates, update i at time
    i / rate, fed in order, kept as at most five points a column: the first,
    the lowest, the highest and the last, and the first gap (NaN), which
    breaks the line there."""

    def __init__(self, xmax, rate):
        self.rate = rate
        self.per_column = TIME_COLUMNS / xmax
        self.column = None
        self.first = self.lowest = self.highest = self.last = self.gap = None
        self.points = []
        self.low, self.high = math.inf, -math.inf

    def add(self, first, values):
        """The values of updates first, first + 1, ...: each column's run of
        them at once."""
        times = list(map(truediv, range(first, first + len(values)), repeat(self.rate)))
        columns = list(map(int, map(mul, times, repeat(self.per_column))))
        start = 0
        while start < len(values):
            column = columns[start]
            end = bisect_right(columns, column, start)
            if column != self.column:
                self._close()
                self.column = column
            self._take(times, values, range(start, end))
            start = end

    def _take(self, times, values, run):
        shown = values[run.start:run.stop]
        if not all(map(eq, shown, shown)):
            gap = next(k for k in run if values[k] != values[k])
            self.gap = self.gap or (times[gap], values[gap])
            run = [k for k in run if values[k] == values[k]]
            if not run:
                return
            shown = [values[k] for k in run]
        low, high = min(shown), max(shown)
        lowest, highest = run[shown.index(low)], run[shown.index(high)]
        if self.first is None:
            self.first = (times[run[0]], values[run[0]])
            self.lowest, self.highest = (times[lowest], low), (times[highest], high)
        else:
            if low < self.lowest[1]:
                self.lowest = (times[lowest], low)
            if high > self.highest[1]:
                self.highest = (times[highest], high)
        self.last = (times[run[-1]], values[run[-1]])
        self.low, self.high = min(self.low, low), max(self.high, high)

    def _close(self):
        kept = {p for p in (self.first, self.lowest, self.highest, self.last, self.gap) if p is not None}
        self.points += sorted(kept, key=lambda p: p[0])
        self.first = self.lowest = self.highest = self.last = self.gap = None

    def finish(self):
        self._close()
        return self.points


class FlightPlot:
    """The picture of a flight, gathered in one pass over the host's records
    of it: the curves thinned to what the picture can show, every episode
    and every lamp edge exact. add() each block of records, then finish()
    gives the PNG."""

    def __init__(self, rate, count):
        self.rate = rate
        self.xmax = max((count - 1) / rate, 1 / rate)
        self.heights, self.speeds = ThinnedCurve(self.xmax, rate), ThinnedCurve(self.xmax, rate)
        self.episodes = Episodes(rate)
        self.mark_heights = {}                           # an episode's first index -> its height there
        self.spans = {"red": [], "yellow": []}           # (first, last) update indexes lit
        self.lit_since = {"red": None, "yellow": None}
        self.last_index = -1

    def add(self, records):
        heights = records.derived("height_ft", drawables)
        self.heights.add(records.first, heights)
        self.speeds.add(records.first, records.derived("vs_mps", drawable_speeds))
        for k, plays in records.played:
            self.episodes.add(records.first + k, plays)
            self.mark_heights.setdefault(records.first + k, heights[k])
        self.lamp("red", records.lit("red"), records.first)
        self.lamp("yellow", records.lit("yellow"), records.first)
        self.last_index = records.last

    def lamp(self, lamp, on, first):
        """Notes where a lamp's spans of updates lit begin and end: `on`
        tells whether it is lit in updates first, first + 1, ..."""
        for k in changes(on, self.lit_since[lamp] is not None):
            if on[k]:
                self.lit_since[lamp] = first + k
            else:
                self.spans[lamp].append((self.lit_since[lamp], first + k - 1))
                self.lit_since[lamp] = None

    def finish(self):
        for lamp, since in self.lit_since.items():
            if since is not None:
                self.spans[lamp].append((since, self.last_index))
                self.lit_since[lamp] = None
        heights, speeds = self.heights.finish(), self.speeds.finish()
        rate, xmax = self.rate, self.xmax
        low, high = min(self.heights.low, 0), max(self.heights.high, 100)
        pad = 0.05 * (high - low)
        vlow, vhigh = min(self.speeds.low, -500), max(self.speeds.high, 500)
        vpad = 0.1 * (vhigh - vlow)

        data = {"height.dat": "".join(f"{t!r} {h!r}\n" for t, h in heights),
                "speed.dat": "".join(f"{t!r} {v!r}\n" for t, v in speeds)}
        curves = list(CURVE_LAYERS)
        marks = [(first / rate, self.mark_heights[first], self.episodes.label(episode))
                 for episode in self.episodes.episodes for first in (episode[1],)]
        marks = [m for m in marks if m[1] == m[1]]
        if marks:
            data["marks.dat"] = "".join(f"{t!r} {h!r}\n" for t, h, _ in marks)
            curves.append(MARK_LAYER)
        lanes = place_names([(t, text) for t, _, text in marks], xmax)
        named = [(t, lane, text) for (t, _, text), lane in zip(marks, lanes) if lane is not None]
        hidden = len(marks) - len(named)
        band = []
        if named:
            data["names.dat"] = "".join(f"{t!r} {NAME_LANES - 1 - lane!r} {label(text)}\n" for t, lane, text in named)
            band += BAND_LAYERS
        # Never dropped without a word: the time axis says how many it could not name.
        not_named = f"; {hidden} {'episode' if hidden == 1 else 'episodes'} not named above, for want of room" \
            if hidden else ""
        lamps = []
        for lamp, middle, colour, ink, pattern in LAMPS:
            spans = self.spans[lamp]
            if spans:
                data[lamp + ".dat"] = "".join(f"{a / rate!r} {(b + 1) / rate!r}\n" for a, b in spans)
                lamps += [layer.format(file=lamp + ".dat", middle=middle, colour=colour, ink=ink, pattern=pattern)
                          for layer in LAMP_LAYERS]
        if not lamps:
            lamps.append("NaN notitle")  # the lanes and the time axis, empty
        script = SCRIPT.format(
            left=LEFT, right=RIGHT, band_top=BAND_TOP, band_bottom=BAND_BOTTOM, curves_bottom=CURVES_BOTTOM,
            lanes_top=LANES_TOP, lanes_bottom=LANES_BOTTOM, lanes=NAME_LANES, xmax=repr(xmax), not_named=not_named,
            band=("plot " + ", \\\n  ".join(band)) if band else "",
            ymin=repr(low - pad), ymax=repr(high + pad), vmin=repr(vlow - vpad), vmax=repr(vhigh + vpad),
            curves=", \\\n  ".join(curves), lamps=", \\\n  ".join(lamps))
        return render(script, data, WIDTH, HEIGHT)
