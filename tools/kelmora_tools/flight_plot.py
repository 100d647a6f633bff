"""The flight as a picture (gnuplot): height above ground and vertical speed
against time, each sound the gauge started marked by name on the height
curve, and the spans in which each lamp is lit shaded in its colour."""
import math

from .event_log import lamp_spans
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
    placed, out = [], []
    for t, h, name in marks:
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
CURVE_LAYERS = ('"flight.dat" using 1:3 axes x1y2 with lines lw 1.2 lc rgb "#2e7d32" title "vertical speed"',
                '"flight.dat" using 1:2 with lines lw 2 lc rgb "#1f4e9a" title "height above ground"')
MARK_LAYERS = ('"marks.dat" using 1:2:($1-$1):($3-$2) with vectors nohead lc rgb "#888888" dt 3 notitle',
               '"marks.dat" using 1:2 with points pt 7 ps 0.8 lc rgb "#000000" notitle',
               '"marks.dat" using 1:3:4 with labels rotate by 90 left offset 0,0.3 font ",8" notitle')


def drawable(value):
    """A value as the plot can draw it: within +-LARGEST, NaN for none."""
    if value is None or math.isnan(value):
        return float("nan")
    return max(-LARGEST, min(LARGEST, value))


def flight_png(samples, updates, rate):
    """The picture of a flight's log and its flight data (one sample per
    update), as PNG bytes."""
    times = [u.index / rate for u in updates]
    heights = [drawable(u.height_ft) for u in updates]
    speeds = [drawable(vertical_speed_fpm(s)) for s in samples]
    xmax = max(times[-1], 1 / rate)
    known = [h for h in heights if h == h]
    low, high = min(known + [0]), max(known + [100])
    marks = [(u.index / rate, h, "click" if name == "KLICK1" else name)
             for u, h in zip(updates, heights) if h == h for name in dict.fromkeys(u.plays)]
    label_room = max((len(name) for _, _, name in marks), default=0) * LETTER_PX + 40
    ymin = low - 0.05 * (high - low)
    ymax = high + (high - low) * label_room / (PLOT_HEIGHT_PX - label_room)
    tops = place_labels(marks, xmax, ymax - ymin)
    ymax = max([ymax] + [top + (len(name) * LETTER_PX + 10) * (ymax - ymin) / PLOT_HEIGHT_PX
                         for top, (_, _, name) in zip(tops, marks)])
    known_speeds = [v for v in speeds if v == v]
    vlow, vhigh = min(known_speeds + [-500]), max(known_speeds + [500])
    vpad = 0.1 * (vhigh - vlow)

    data = {"flight.dat": "".join(f"{t!r} {h!r} {v!r}\n" for t, h, v in zip(times, heights, speeds))}
    layers = []
    for file, colour, title, lit in (("red.dat", "#e00000", "red lamp lit", lambda u: u.red_lit),
                                     ("yellow.dat", "#f0c000", "yellow lamp lit", lambda u: u.yellow_lit)):
        spans = lamp_spans(updates, lit)
        if spans:
            data[file] = "".join(f"{a / rate!r} {(b + 1) / rate!r}\n" for a, b in spans)
            layers.append(SPAN_LAYER.format(file=file, colour=colour, title=title, ymid=repr((ymin + ymax) / 2),
                                            yhalf=repr((ymax - ymin) / 2)))
    layers += CURVE_LAYERS
    if marks:
        data["marks.dat"] = "".join(f"{t!r} {h!r} {top!r} {label(name)}\n" for (t, h, name), top in zip(marks, tops))
        layers += MARK_LAYERS
    script = SCRIPT.format(xmax=repr(xmax), ymin=repr(ymin), ymax=repr(ymax), vmin=repr(vlow - vpad),
                           vmax=repr(vhigh + vpad), layers=", \\\n  ".join(layers))
    return render(script, data, WIDTH, HEIGHT)
