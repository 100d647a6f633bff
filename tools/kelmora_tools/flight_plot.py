"""The flight as a picture (gnuplot): height above ground and vertical speed
against time, each sound the gauge started marked by name on the height
curve, and the spans in which each lamp is lit shaded in its colour."""
import math
from collections import deque

from .flight_file import vertical_speed_fpm
from .gnuplot import label, render

WIDTH, HEIGHT = 1400, 700
LARGEST = 1e300  # beyond this, the axes' arithmetic would overflow
# Where the labels go, in pixels of the picture: the plot area's width, and
# what one rotated label takes across and up, at the font the script sets.
PLOT_WIDTH_PX, LABEL_ACROSS_PX, LETTER_PX, PLOT_HEIGHT_PX = 1240, 13, 6.5, 530

SCRIPT = r"""
set xlabel "time (s)"
set ylabel "height above ground (ft)" textcolor rgb "#1f4e9a"
set y2label "vertical speed (ft/min)" textcolor rgb "#2e7d32"
set ytics nomirror textcolor rgb "#1f4e9a"
set y2tics textcolor rgb "#2e7d32"
set grid xtics ytics lc rgb "#dddddd"
set key outside top center horizontal
set xrange [0:{xmax}]
set yrange [{ymin}:{ymax}]
set y2range [{vmin}:{vmax}]
set style fill transparent solid 0.28 noborder
plot {layers}
"""


def place_labels(marks, xmax, yspan):
    """Heights for the rotated labels, each just above its mark and above any
    earlier label it would cross. marks: (time, height, name) in time order."""
    across = LABEL_ACROSS_PX * xmax / PLOT_WIDTH_PX
    per_px = yspan / PLOT_HEIGHT_PX
    placed, out = deque(), []  # placed: the labels still within `across` of the next mark, in order
    for t, h, name in marks:
        while placed and t - placed[0][0] >= across:
            placed.popleft()  # the marks come in time order: it is out of reach of every later one
        tall = (len(name) * LETTER_PX + 10) * per_px
        y = h + 12 * per_px
        for pt, py, ptall in placed:
            if abs(pt - t) < across and y < py + ptall and py < y + tall:
                y = py + ptall
        placed.append((t, y, tall))
        out.append(y)
    return out


# The layers of the plot, each drawn only when it has something to show: a
# flight in which the gauge stays silent has no marks and no lamp spans.
SPAN_LAYER = ('"{file}" using (($1+$2)/2):({ymid}):(($2-$1)/2):({yhalf}) with boxxyerror lc rgb "{colour}" '
              'title "{title}"')
CURVE_LAYERS = ('"speed.dat" using 1:2 axes x1y2 with lines lw 1.2 lc rgb "#2e7d32" title "vertical speed"',
                '"height.dat" using 1:2 with lines lw 2 lc rgb "#1f4e9a" title "height above ground"')
MARK_LAYERS = ('"marks.dat" using 1:2:($1-$1):($3-$2) with vectors nohead lc rgb "#888888" dt 3 notitle',
               '"marks.dat" using 1:2 with points pt 7 ps 0.8 lc rgb "#000000" notitle',
               '"marks.dat" using 1:3:4 with labels rotate by 90 left offset 0,0.3 font ",8" notitle')


# The curves keep, for each of this many columns of the plot, the first, the
# lowest, the highest and the last point: drawn, they look as the whole
# flight does, however long it is.
TIME_COLUMNS = 2 * PLOT_WIDTH_PX


def drawable(value):
    """A value as the plot can draw it: within +-LARGEST, NaN for none."""
    if value is None or value != value:
        return math.nan
    return value if -LARGEST <= value <= LARGEST else math.copysign(LARGEST, value)


class ThinnedCurve:
    """A curve of (time, value) points, fed in time order, kept as at most
    five points a column: the first, the lowest, the highest and the last,
    and the first gap (NaN), which breaks the line there."""

    def __init__(self, xmax):
        self.per_column = TIME_COLUMNS / xmax
        self.column = None
        self.first = self.lowest = self.highest = self.last = self.gap = None
        self.points = []
        self.low, self.high = math.inf, -math.inf

    def add(self, t, value):
        column = int(t * self.per_column)
        if column != self.column:
            self._close()
            self.column = column
        if value != value:
            self.gap = self.gap or (t, value)
            return
        point = (t, value)
        if self.first is None:
            self.first = self.lowest = self.highest = point
        elif value < self.lowest[1]:
            self.lowest = point
        elif value > self.highest[1]:
            self.highest = point
        self.last = point
        if value < self.low:
            self.low = value
        if value > self.high:
            self.high = value

    def _close(self):
        kept = {p for p in (self.first, self.lowest, self.highest, self.last, self.gap) if p is not None}
        self.points += sorted(kept, key=lambda p: p[0])
        self.first = self.lowest = self.highest = self.last = self.gap = None

    def finish(self):
        self._close()
        return self.points


class FlightPlot:
    """The picture of a flight, gathered in one pass over its event log and
    flight data: the curves thinned to what the picture can show, every mark
    and every lamp edge exact."""

    def __init__(self, rate, count):
        self.rate = rate
        self.xmax = max((count - 1) / rate, 1 / rate)
        self.heights, self.speeds = ThinnedCurve(self.xmax), ThinnedCurve(self.xmax)
        self.marks = []                                  # (time, height, name)
        self.spans = {"red": [], "yellow": []}           # (first, last) update indexes lit
        self.lit_since = {"red": None, "yellow": None}
        self.last_index = -1

    def add(self, update, sample):
        t = update.index / self.rate
        height = drawable(update.height_ft)
        self.heights.add(t, height)
        self.speeds.add(t, drawable(vertical_speed_fpm(sample)))
        if update.plays and height == height:
            self.marks += [(t, height, "click" if name == "KLICK1" else name) for name in dict.fromkeys(update.plays)]
        self.lamp("red", update.red_lit, update.index)
        self.lamp("yellow", update.yellow_lit, update.index)
        self.last_index = update.index

    def lamp(self, lamp, lit, index):
        """Notes where a lamp's span of updates lit begins and ends."""
        since = self.lit_since[lamp]
        if lit and since is None:
            self.lit_since[lamp] = index
        elif not lit and since is not None:
            self.spans[lamp].append((since, index - 1))
            self.lit_since[lamp] = None

    def png(self):
        for lamp, since in self.lit_since.items():
            if since is not None:
                self.spans[lamp].append((since, self.last_index))
                self.lit_since[lamp] = None
        heights, speeds = self.heights.finish(), self.speeds.finish()
        rate, xmax, marks = self.rate, self.xmax, self.marks
        low, high = min(self.heights.low, 0), max(self.heights.high, 100)
        label_room = max((len(name) for _, _, name in marks), default=0) * LETTER_PX + 40
        ymin = low - 0.05 * (high - low)
        ymax = high + (high - low) * label_room / (PLOT_HEIGHT_PX - label_room)
        tops = place_labels(marks, xmax, ymax - ymin)
        ymax = max([ymax] + [top + (len(name) * LETTER_PX + 10) * (ymax - ymin) / PLOT_HEIGHT_PX
                             for top, (_, _, name) in zip(tops, marks)])
        vlow, vhigh = min(self.speeds.low, -500), max(self.speeds.high, 500)
        vpad = 0.1 * (vhigh - vlow)

        data = {"height.dat": "".join(f"{t!r} {h!r}\n" for t, h in heights),
                "speed.dat": "".join(f"{t!r} {v!r}\n" for t, v in speeds)}
        layers = []
        for lamp, colour, title in (("red", "#e00000", "red lamp lit"), ("yellow", "#f0c000", "yellow lamp lit")):
            if self.spans[lamp]:
                data[lamp + ".dat"] = "".join(f"{a / rate!r} {(b + 1) / rate!r}\n" for a, b in self.spans[lamp])
                layers.append(SPAN_LAYER.format(file=lamp + ".dat", colour=colour, title=title,
                                                ymid=repr((ymin + ymax) / 2), yhalf=repr((ymax - ymin) / 2)))
        layers += CURVE_LAYERS
        if marks:
            data["marks.dat"] = "".join(f"{t!r} {h!r} {top!r} {label(name)}\n"
                                        for (t, h, name), top in zip(marks, tops))
            layers += MARK_LAYERS
        script = SCRIPT.format(xmax=repr(xmax), ymin=repr(ymin), ymax=repr(ymax), vmin=repr(vlow - vpad),
                               vmax=repr(vhigh + vpad), layers=", \\\n  ".join(layers))
        return render(script, data, WIDTH, HEIGHT)
