"""The flight as a picture (gnuplot): height above ground and vertical speed
against time, each sound the gauge started marked by name on the height
curve, and the spans in which each lamp is lit shaded in its colour."""
from . import ToolError
from .event_log import lamp_spans
from .flight_file import vertical_speed_fpm
from .gnuplot import label, render

WIDTH, HEIGHT = 1400, 700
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
plot \
  "red.dat" using (($1+$2)/2):({ymid}):(($2-$1)/2):({yhalf}) with boxxyerror lc rgb "#e00000" title "red lamp lit", \
  "yellow.dat" using (($1+$2)/2):({ymid}):(($2-$1)/2):({yhalf}) with boxxyerror lc rgb "#f0c000" title "yellow lamp lit", \
  "flight.dat" using 1:3 axes x1y2 with lines lw 1.2 lc rgb "#2e7d32" title "vertical speed", \
  "flight.dat" using 1:2 with lines lw 2 lc rgb "#1f4e9a" title "height above ground", \
  "marks.dat" using 1:2:($1-$1):($3-$2) with vectors nohead lc rgb "#888888" dt 3 notitle, \
  "marks.dat" using 1:2 with points pt 7 ps 0.8 lc rgb "#000000" notitle, \
  "marks.dat" using 1:3:4 with labels rotate by 90 left offset 0,0.3 font ",8" notitle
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


def flight_png(flight, updates, rate):
    """The picture of a flight and its log, as PNG bytes."""
    rows = flight.rows
    if any(u.update >= len(rows) for u in updates):
        raise ToolError(f"the log has updates past the {len(rows)} rows of the flight: it is not this flight's")
    times = [u.index / rate for u in updates]
    heights = [u.height_ft if u.height_ft is not None else float("nan") for u in updates]
    speeds = [vertical_speed_fpm(rows[u.update]) for u in updates]
    xmax = max(times[-1], 1 / rate)
    known = [h for h in heights if h == h]
    low, high = min(known + [0]), max(known + [100])
    marks = [(u.index / rate, u.height_ft, "click" if name == "KLICK1" else name)
             for u in updates for name in dict.fromkeys(u.plays) if u.height_ft is not None]
    label_room = max((len(name) for _, _, name in marks), default=0) * LETTER_PX + 40
    ymin = low - 0.05 * (high - low)
    ymax = high + (high - low) * label_room / (PLOT_HEIGHT_PX - label_room)
    tops = place_labels(marks, xmax, ymax - ymin)
    ymax = max([ymax] + [top + (len(name) * LETTER_PX + 10) * (ymax - ymin) / PLOT_HEIGHT_PX
                         for top, (_, _, name) in zip(tops, marks)])
    vlow, vhigh = min(speeds + [-500]), max(speeds + [500])
    vpad = 0.1 * (vhigh - vlow)

    def spans(lit):
        return "".join(f"{a / rate!r} {(b + 1) / rate!r}\n" for a, b in lamp_spans(updates, lit)) or "nan nan\n"

    data = {
        "flight.dat": "".join(f"{t!r} {h!r} {v!r}\n" for t, h, v in zip(times, heights, speeds)),
        # Without a sound, one mark left of the time axis: gnuplot crashes on labels that are all undefined.
        "marks.dat": "".join(f"{t!r} {h!r} {top!r} {label(name)}\n" for (t, h, name), top in zip(marks, tops))
                     or "-1 0 0 \"\"\n",
        "red.dat": spans(lambda u: u.red_lit),
        "yellow.dat": spans(lambda u: u.yellow_lit),
    }
    script = SCRIPT.format(xmax=repr(xmax), ymin=repr(ymin), ymax=repr(ymax), ymid=repr((ymin + ymax) / 2),
                           yhalf=repr((ymax - ymin) / 2), vmin=repr(vlow - vpad), vmax=repr(vhigh + vpad))
    return render(script, data, WIDTH, HEIGHT)
