#!/usr/bin/env python3
"""./kelmora import run as a user runs it, on the small recordings
beside this file, one of each format:

    g1000-log.csv        a G1000 log: rows before the GPS fix, an on-ground start and end at
                         fields 20 ft apart, an empty IAS and an empty HSIS, a localizer segment
                         (VCDI past full scale both ways, an empty VCDI) and a GPS segment with a
                         VCDI, two rows in one second, a gap of 15 s, a last line cut off
    logger.csv, .map     a CSV in ms, ft, ft/min, km/h, percent and degrees, on-ground derived: an
                         empty first altitude, an empty altitude later, two rows at one time, a gap
    xplane-connect.csv   a CSV in the X-Plane Connect recorder's columns, through the project's
                         own flights/maps/xplane-connect.map: empty cells at the start and later,
                         the glideslope past full scale both ways, on the ground at both ends
    g3x-log.csv          a G3X log: a long header on line 2 with the units in its names, a
                         daylight-saving change of UTCOfst (with UTC Time), RALT empty, -0 and
                         reading, Flaps in degrees, NavSrc on GPS1, LOC1 and ILS1
    track.gpx, .kml      GPS tracks along a meridian, on the ground at the start (and the end)

and tables written here by each test: semicolons with decimal commas,
clock, ISO 8601 and microsecond times, a negated column, ground = field
with a radio altitude that empties, and damaged logs.

Each flight file's columns are checked against values worked out by hand,
as the gauge reads them (feet, feet a minute, the height it works out);
every refusal for its status and its message.
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

from kelmora_tools.flight_file import read_flight

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
KELMORA = os.path.join(ROOT, "kelmora")

G1000 = os.path.join(HERE, "g1000-log.csv")
LOGGER, LOGGER_MAP = os.path.join(HERE, "logger.csv"), os.path.join(HERE, "logger.map")
XPLANE, XPLANE_MAP = os.path.join(HERE, "xplane-connect.csv"), os.path.join(ROOT, "flights", "maps", "xplane-connect.map")
G3X, GPX, KML = (os.path.join(HERE, name) for name in ("g3x-log.csv", "track.gpx", "track.kml"))

FT = 3.280843          # the gauge's feet per metre
FPM = 256 / 1.30048    # the gauge's feet a minute per metre a second
FULL = 16383


def run_import(*args, cwd=None):
    return subprocess.run([sys.executable, KELMORA, "import", *args],
                          capture_output=True, text=True, cwd=cwd, timeout=60)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def as_the_gauge_reads(row):
    """A flight file's row in the gauge's units, and the columns it keeps
    for the tools."""
    altitude, ground = row["altitude_m"] * FT, row["ground_m"] * 256 * 0.012815792
    return {"altitude": altitude, "ground": ground, "height": row["altitude_m"] * FT - ground - 9,
            "vs": row["vs_mps"] * 256 / 1.30048, "speed": row["airspeed_kt"], "gear": row["gear"],
            "flaps": row["flaps"], "gs": row["gs_dev"], "on_ground": row["on_ground"],
            "lat": row.get("latitude"), "lon": row.get("longitude"), "clock": row.get("time_of_day")}


# The flight file's cells lie on the simulator's grid for their tokens, so
# each quantity is within half a step of its worked value (and rounding);
# the position and the clock are no tokens, and kept as they are.
HALF_STEP = {"altitude": 0.5 / 65536 * FT, "ground": 0.5 * 0.012815792, "vs": 0.5 / 1.30048, "speed": 0.5 / 128,
             "gear": 0.5, "flaps": 0.5, "gs": 0.5, "on_ground": 0}
HALF_STEP["height"] = HALF_STEP["altitude"] + HALF_STEP["ground"]

# (what, recording and options, rows a second, how many rows, {row: {quantity: value}})
IMPORTS = [
    ("g1000 log", [G1000, "--gear", "down", "--flaps", "full"], 2, 89, {
        0: dict(altitude=900, ground=900, height=-9, speed=0, vs=0, on_ground=1, gs=0, gear=FULL, flaps=FULL),
        3: dict(altitude=900, speed=15),                                   # halfway from 902 to 898 ft
        7: dict(altitude=930, ground=899.25, vs=300, speed=57.5, on_ground=1),   # held: on the field at 50 kt
        8: dict(on_ground=0),
        10: dict(altitude=1020, speed=65),                                 # the empty IAS holds 65 kt
        11: dict(speed=72.5, gs=-15),
        12: dict(gs=-30),                                                  # VCDI 0.25 on LOC1
        14: dict(gs=12),                                                   # VCDI -0.1
        16: dict(altitude=1200, gs=-120),                                  # VCDI 1.5, past full scale
        17: dict(altitude=1210, gs=120),                                   # the second row of 10:00:08; HSIS held LOC2
        18: dict(gs=0),                                                    # LOC1 without a VCDI
        20: dict(altitude=1230, ground=896, gs=0),                         # GPS with a VCDI of 0.5
        30: dict(altitude=1230, ground=896, vs=0, speed=80),               # held across the gap
        50: dict(altitude=1000, ground=888.5, vs=-600, speed=70),
        57: dict(altitude=970, ground=886.75, vs=-540, speed=67.5),
        80: dict(altitude=884, ground=881, height=-6, on_ground=1),        # 3 ft above the field at 60 kt
        88: dict(altitude=881, ground=880, height=-8, on_ground=1),
    }),
    ("g1000 log, one field elevation", [G1000, "--gear", "up", "--flaps", "up", "--ground-ft", "850"], 1, 45, {
        0: dict(ground=850, height=41, gear=0, flaps=0, on_ground=1),
        3: dict(ground=850, height=41, on_ground=0),                       # 50 ft up at 50 kt: flying
        40: dict(ground=850, height=25, on_ground=0),
        44: dict(ground=850, height=22, on_ground=1),
    }),
    ("logger csv", [LOGGER, "--map", LOGGER_MAP], 2, 43, {
        0: dict(altitude=255, ground=250, height=-4, speed=0, on_ground=1, gear=FULL, flaps=0, gs=0),
        1: dict(speed=25, on_ground=1),                                    # 92.6 km/h is 50 kt
        3: dict(altitude=265, speed=75, vs=250, flaps=0),                  # the empty altitude held, then toward 275
        4: dict(altitude=300, vs=1000, flaps=FULL / 2, on_ground=0),       # of two rows at one time, the later
        6: dict(altitude=350, ground=255, vs=1500, speed=150, gs=30, gear=FULL),
        8: dict(altitude=400, ground=260, gear=0, flaps=0, gs=60, speed=200),    # 0.35 degrees is one dot
        20: dict(altitude=400, ground=260, vs=2000, speed=200, gs=60),    # held across the gap
        38: dict(altitude=1200, ground=300, gs=-120),
        40: dict(altitude=1100, vs=-1000, speed=100, gear=FULL, flaps=FULL, gs=-120),  # -1.4 degrees, clamped
        41: dict(altitude=679, ground=275, vs=-530, speed=80, gs=-60),
        42: dict(altitude=258, ground=250, height=-1, on_ground=1),       # 8 ft up at 60 kt, -60 ft/min
    }),
    ("x-plane connect csv", [XPLANE, "--map", XPLANE_MAP], 19, 8, {
        0: dict(altitude=100 * FT, ground=100 * FT, height=-9, speed=0, on_ground=1, gear=FULL, flaps=FULL / 2),
        1: dict(speed=19, on_ground=1),
        2: dict(altitude=110 * FT, ground=100 * FT, height=10 * FT - 9, vs=3 * FPM, gs=30, on_ground=0),
        3: dict(ground=110 * FT, vs=3 * FPM, gs=-30),                      # the empty hralt and hdot held
        4: dict(ground=115 * FT, vs=1 * FPM, gs=-120, gear=0, flaps=FULL),
        5: dict(gs=120, flaps=FULL * 0.75, gear=0),
        6: dict(ground=100 * FT, height=1 * FT - 9, on_ground=1, gear=FULL),
        7: dict(height=-9, speed=60),
    }),
    ("x-plane connect csv, between its rows", [XPLANE, "--map", XPLANE_MAP], 38, 15, {
        1: dict(speed=9.5, on_ground=1),
        5: dict(altitude=115 * FT, ground=105 * FT, gs=0, speed=151, gear=FULL),
    }),
]


class ImportedColumns(unittest.TestCase):
    def test_columns_against_hand_worked_values(self):
        for what, args, rate, count, expected in IMPORTS + [(w, a, r, c, e) for w, _, a, r, c, e, _ in MADE]:
            files = next((f for w, f, *_ in MADE if w == what), {})
            with self.subTest(what), tempfile.TemporaryDirectory() as work:
                for name, text in files.items():
                    write_bytes(os.path.join(work, name), text)
                out = os.path.join(work, "flight.csv")
                done = run_import(*args, "-o", out, "--rate", str(rate), cwd=work)
                self.assertEqual(done.returncode, 0, done.stderr)
                rows = read_flight(out).rows
                self.assertEqual(len(rows), count)
                for k, values in expected.items():
                    got = as_the_gauge_reads(rows[k])
                    for quantity, value in values.items():
                        self.assertAlmostEqual(got[quantity], value, delta=HALF_STEP.get(quantity, 0) + 1e-6,
                                               msg=f"row {k}: {quantity}")

    def test_what_each_import_tells(self):
        """The comment lines say what the import met and assumed."""
        for what, files, args, _, _, _, told in MADE:
            with self.subTest(what), tempfile.TemporaryDirectory() as work:
                for name, text in files.items():
                    write_bytes(os.path.join(work, name), text)
                done = run_import(*args, "-o", "flight.csv", cwd=work)
                self.assertEqual(done.returncode, 0, done.stderr)
                comments = [line for line in read(os.path.join(work, "flight.csv")).splitlines() if line[:1] == "#"]
                for text in told:
                    self.assertTrue(any(text in line for line in comments), f"{text!r} not in {comments}")
                    self.assertIn(text, done.stderr)

    def test_assumptions_in_the_comments_and_on_stderr(self):
        for what, args, told in (
                ("g1000", [G1000, "--gear", "down", "--flaps", "up"], [
                    "from " + G1000 + ": a G1000 log", "ground: the field elevation measured",
                    "900.0 ft at the start (lines 6 to 8); 880.0 ft at the end (lines 22 to 24)",
                    "on the ground: by rule", "airspeed below 35 kt",
                    "glideslope: -VCDI x 120", "while HSIS is LOC1 or LOC2", "60 a dot", "glideslope sign:",
                    "gear: down (16383)", "flaps: up (0)", "lines 4 to 5 left out: they lack AltMSL",
                    "a gap of 15 s from 2011-08-12 10:00:10 to 2011-08-12 10:00:25 (line 18)",
                    "line 25, the last, is cut off", "standing on the ground reads -9 ft"]),
                ("x-plane", [XPLANE, "--map", XPLANE_MAP, "--gear", "up"], [
                    "a CSV recording, read by the map " + XPLANE_MAP, "time: row n at n / 19 s",
                    "ground: altitude - height", "height: column 'hralt'", "glideslope: column 'gs', dots",
                    "x 60 needle units, clamped to +-120", "on the ground: column 'onground'",
                    "gear: up (0), from --gear in place of the map's line 18"])):
            with self.subTest(what), tempfile.TemporaryDirectory() as work:
                out = os.path.join(work, "flight.csv")
                done = run_import(*args, "-o", out)
                self.assertEqual(done.returncode, 0, done.stderr)
                comments = [line[2:] for line in read(out).splitlines() if line.startswith("# ")]
                for text in told:
                    self.assertTrue(any(text in line for line in comments), f"{text!r} not in the comments")
                    self.assertIn(text, done.stderr)

    def test_the_ground_found_high_up_is_noted(self):
        """Slow flight below 35 kt is on the ground by the rule; the import
        says where, so that the user sees it."""
        with tempfile.TemporaryDirectory() as work:
            write(os.path.join(work, "g.csv"), g1000_log(("10:00:00", 900, 0), ("10:00:01", 900, 50),
                                                         ("10:00:02", 3000, 30), ("10:00:03", 3000, 60),
                                                         ("10:00:04", 900, 0)))
            done = run_import("g.csv", *G1000_OPTIONS, "-o", "flight.csv", cwd=work)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("note: the on-ground rule puts the aircraft on the ground more than 100 ft above it on 1 "
                          "row, first at 2011-08-12 10:00:02 (line 6, 2100 ft up at 30 kt)", done.stderr)
            self.assertEqual([row["on_ground"] for row in read_flight(os.path.join(work, "flight.csv")).rows[::18]],
                             [1, 1, 1, 0, 1])


G1000_HEADER = read(G1000).splitlines()[:3]
G1000_ROW = "2011-08-12, {time}, -05:00, KCKN, 880.0, {alt}, {ias}, 0.00, 2300.0, GPS, 0.10, , 3D"
XPLANE_HEADER = "index,time_s,hbaro,hralt,theta,hdot,ias,gs,gear_bool,flap_rat,onground"
XPLANE_ROW = "{i},{t},{alt},0.0,0.0,0.0,{ias},0.0,1.0,1.0,1.0"
MAP = ["time = rate 19", "altitude = hbaro m", "height = hralt m", "vertical_speed = hdot m/s", "airspeed = ias kt",
       "gear = gear_bool bool", "flaps = flap_rat ratio", "glideslope = gs dots", "on_ground = onground bool"]


def g1000_log(*rows):
    return "\n".join(G1000_HEADER + [G1000_ROW.format(time=t, alt=alt, ias=ias) for t, alt, ias in rows]) + "\n"


def xplane_csv(*rows):
    return "\n".join([XPLANE_HEADER] + [XPLANE_ROW.format(i=i, t=t, alt=alt, ias=ias)
                                         for i, (t, alt, ias) in enumerate(rows)]) + "\n"


def edited_map(line=None, text=None, add=None):
    """The X-Plane map, with a line replaced (or dropped, for None) or one added."""
    lines = list(MAP)
    if line is not None:
        lines[line - 1:line] = [] if text is None else [text]
    return "\n".join(lines + ([add] if add else [])) + "\n"


GOOD_CSV = xplane_csv((0, 100, 0), (0.05, 100, 10), (0.1, 101, 20))
G1000_OPTIONS = ["--gear", "down", "--flaps", "full"]
G1000_FULL_ROW = "2011-08-12, {time}, {offset}, KCKN, 880.0, {alt}, {ias}, {vs}, 2300.0, GPS, 0.10, , 3D"


def g1000_rows(*rows, units=None):
    """A G1000 log of rows (time, UTC offset, AltMSL, IAS, VSpd), its units
    row edited by the (old, new) pairs in units."""
    header = list(G1000_HEADER)
    for old, new in units or ():
        header[1] = header[1].replace(old, new)
    return "\n".join(header + [G1000_FULL_ROW.format(time=t, offset=o, alt=alt, ias=ias, vs=vs)
                               for t, o, alt, ias, vs in rows]) + "\n"


SEMICOLONS = "Zeit (s);Höhe (m);Steigen (m/s);Fahrt (km/h)\n0;100,0;0,0;0,0\n1;100,0;0,0;36,0\n2;110,5;10,5;180,0\n"
SEMICOLON_MAP = ("delimiter = ;\ndecimal = ,\ntime = zeit (s) s\naltitude = Höhe (m) m\n"
                 "vertical_speed = Steigen (m/s) m/s\nairspeed = Fahrt (km/h) km/h\nground = 100 m\ngear = down\n"
                 "flaps = up\nglideslope = none\non_ground = derived\n")
# A north-east-down z, a radio altitude that reads only once, across midnight.
CLOCK_CSV = ("date,clock,z_ned_m,ralt_ft,ias,vs\n2021-06-01,23:59:58.5,-100,,0,0\n2021-06-01,23:59:59.5,-100,,20,0\n"
             "2021-06-02,00:00:00.5,-150,50,60,3000\n2021-06-02,00:00:01.5,-300,,80,6000\n"
             "2021-06-02,00:00:02.5,-300,,20,0\n")
CLOCK_MAP = ("time = clock clock\ndate = date\naltitude = z_ned_m m * -1\nheight = ralt_ft ft\nground = field\n"
             "vertical_speed = vs fpm\nairspeed = IAS knots\ngear = down\nflaps = up\nglideslope = none\n"
             "on_ground = derived\n")
ISO_CSV = ("when,alt_ft,gs_kt\n2018-01-02 19:53:00+00:00,1000,100\n2018-01-02 14:53:02-05:00,1010,100\n"
           "2018-01-02T19:53:04Z,1030,100\n")
ISO_MAP = ("time = when iso8601\naltitude = alt_ft feet\nvertical_speed = derived 2 s\nairspeed = gs_kt kts\n"
           "ground = 0 ft\ngear = up\nflaps = up\nglideslope = none\non_ground = derived\n")
MICROSECONDS_CSV = "t_us,alt\n0,100\n1000000,110\n2000000,120\n"
MICROSECONDS_MAP = ("time = t_us us\naltitude = alt ft\nvertical_speed = derived\nairspeed = alt kt * 0.5 + 40\n"
                    "ground = 50 ft\ngear = up\nflaps = up\nglideslope = none\non_ground = derived\n")
SPARSE_CSV = xplane_csv((0, 100, 0), (60, 160, 100), (120, 100, 0))
RADIANS_NM = 3440.065 * 3.141592653589793 / 180   # nautical miles a degree of latitude

# (what, files written for it, the import's arguments, rows a second, how many rows,
#  {row: {quantity: value}}, what the comments say)
MADE = [
    ("g3x log", {}, [G3X, "--gear", "down"], 1, 10, {
        0: dict(altitude=500, ground=500, height=-9, flaps=0, on_ground=1, gs=0, lat=30, lon=-97, clock=7198),
        1: dict(flaps=FULL / 4, speed=20),                                # 10 of the log's largest 40 degrees
        2: dict(speed=40, clock=7200),                                     # 03:00:00 -05:00 is the next second
        3: dict(altitude=560, ground=500, vs=600, on_ground=0),            # RALT 60 ft
        4: dict(ground=510, gs=-30),                                       # LOC1, VCDI 0.25
        5: dict(altitude=3620, ground=500 + 9 * 4 / 7, gs=60),             # RALT empty: the field's, blended
        6: dict(ground=500 + 9 * 5 / 7, gs=0, flaps=FULL / 2),             # RALT -0; GPS1 has no glideslope
        7: dict(ground=520, gs=0, flaps=FULL),                             # LOC1 without a VCDI
        8: dict(ground=508, height=-7, gs=-12, on_ground=1),
        9: dict(ground=509, altitude=508, on_ground=1, lat=30.0009),
    }, ["a G3X log (version '1.00', 'RV-10', 'GDU 460')", "rows: 10 rows from line 4 to line 13, 2021-03-14 "
        "01:59:58 to 2021-03-14 03:00:07 (9 s)", "altitude: AltInd (ft, indicated, on the baro setting)",
        "the altitude less RALT where RALT reads (on 4 rows)", "while NavSrc is a localizer or an ILS",
        "full at 40, the largest in the log, assumed", "time: UTC Time"]),
    ("g3x log, full flaps given", {}, [G3X, "--gear", "down", "--flaps-full", "20"], 1, 10, {
        1: dict(flaps=FULL / 2), 7: dict(flaps=FULL)}, ["full at 20, from --flaps-full"]),
    ("gpx track", {}, [GPX, "--gear", "down", "--flaps", "up"], 0.1, 8, {
        0: dict(altitude=400 * FT, ground=400 * FT, speed=0, on_ground=1, lat=47, lon=8, clock=36000),
        2: dict(altitude=410 * FT, speed=RADIANS_NM * 0.02 / 20 * 3600, lat=47.01, clock=36020, on_ground=0),
        3: dict(vs=9.5 * FT * 60),                                         # 47.5 m over the 5 s around it
        7: dict(ground=401 * FT, height=-9, speed=0, on_ground=1),
    }, ["a GPX track", "airspeed: the ground speed", "derived from the altitude over 5 s around each point",
        "the field elevation measured as the median ele"]),
    ("gpx point without its elevation", {"r.gpx": "<gpx><trk><trkseg>" + "".join(
        f'<trkpt lat="{lat}" lon="8"><ele>{ele}</ele><time>2020-05-01T10:00:{t:02d}Z</time></trkpt>'
        for lat, ele, t in ((47, 400, 0), (47.001, "", 10), (47.002, 420, 20))).replace("<ele></ele>", "")
        + "</trkseg></trk></gpx>"}, ["r.gpx", "--gear", "down", "--flaps", "up", "--ground-ft", "1300"], 0.1, 3, {
        1: dict(altitude=400 * FT, lat=47.001), 2: dict(altitude=420 * FT)},
     ["a GPX track"]),
    ("kml track", {}, [KML, "--gear", "up", "--flaps", "up", "--ground-ft", "1312"], 0.1, 4, {
        2: dict(altitude=460 * FT, ground=1312, gear=0, lat=47.01, lon=8, clock=43220),
    }, ["a KML track", "time_of_day in seconds since midnight of 2020-05-01, the track's clock (UTC+02:00)"]),
    ("semicolons and decimal commas", {"r.csv": SEMICOLONS, "m.map": SEMICOLON_MAP}, ["r.csv", "--map", "m.map"],
     1, 3, {2: dict(altitude=110.5 * FT, ground=100 * FT, vs=10.5 * FPM, speed=180 / 1.852, on_ground=0)},
     ["time: column 'zeit (s)', s", "ground: 100 m (328.084 ft) for the whole recording"]),
    ("clock times, a negated column, ground = field, a radio altitude that empties",
     {"r.csv": CLOCK_CSV, "m.map": CLOCK_MAP}, ["r.csv", "--map", "m.map"], 1, 5, {
         0: dict(altitude=100 * FT, height=-9, clock=86398.5, on_ground=1),
         2: dict(altitude=150 * FT, height=41, vs=3000, on_ground=0),    # the one radio altitude: 50 ft
         4: dict(altitude=300 * FT, ground=300 * FT, clock=86402.5),      # midnight passed: 4 s, not a day back
     }, ["column 'z_ned_m' x -1, x 3.280843 ft", "altitude - ground, on 4 of 5 rows: lines 2 to 3, lines 5 to 6",
         "the field elevation measured as the median z_ned_m", "seconds since midnight of 2021-06-01"]),
    ("iso 8601 times with zones, vertical speed derived", {"r.csv": ISO_CSV, "m.map": ISO_MAP},
     ["r.csv", "--map", "m.map"], 1, 5, {
         0: dict(vs=300, clock=71580), 1: dict(altitude=1005, vs=375), 2: dict(altitude=1010, vs=450),
         4: dict(altitude=1030, vs=600)},
     ["derived from the altitude, its change over 2 s around each row",
      "seconds since midnight of 2018-01-02, the recording's time (UTC+00:00)"]),
    ("microseconds and arithmetic", {"r.csv": MICROSECONDS_CSV, "m.map": MICROSECONDS_MAP},
     ["r.csv", "--map", "m.map"], 1, 3, {1: dict(altitude=110, speed=95, ground=50, vs=600)},
     ["column 'alt' x 0.5 + 40, kt", "time: column 't_us', us"]),
    ("a height and no altitude", {"r.csv": "t,h,s\n0,0,100\n1,100,120\n2,300,120\n",
                                  "m.map": "time = t s\nheight = h ft\nvertical_speed = derived 1 s\nairspeed = s kt\n"
                                           "gear = up\nflaps = up\nglideslope = none\non_ground = derived\n"},
     ["r.csv", "--map", "m.map"], 1, 3, {1: dict(altitude=100, ground=0, height=91, vs=9000)},
     ["altitude: the height (map line 2), over a ground taken for 0 ft"]),
    ("a g1000 log ending in nul padding", {"g.csv": read(G1000).encode() + b"\0" * 500000},
     ["g.csv", *G1000_OPTIONS], 2, 89, {0: dict(altitude=900), 88: dict(altitude=881)},
     ["line 25 to the end is damaged, 500,040 bytes (500,000 of them NUL)"]),
    ("a g1000 log across a change of its utc offset", {"g.csv": g1000_rows(
        ("01:59:58", "-06:00", 900, 0, 0), ("01:59:59", "-06:00", 900, 0, 0), ("03:00:00", "-05:00", 910, 0, 0),
        ("03:00:01", "-05:00", 920, 0, 0))}, ["g.csv", *G1000_OPTIONS], 1, 4, {2: dict(altitude=910)},
     ["2011-08-12 01:59:58 to 2011-08-12 03:00:01 (3 s)", "Lcl Date and Lcl Time less UTCOfst"]),
    ("a g1000 log in metres", {"g.csv": g1000_rows(("10:00:00", "-05:00", 300, 0, 0), ("10:00:01", "-05:00", 300, 0, 5),
                                                    units=[("ft msl", "m msl"), ("fpm", "m/s")])},
     ["g.csv", *G1000_OPTIONS], 1, 2, {0: dict(altitude=300 * FT, ground=300 * FT), 1: dict(vs=5 * FPM)},
     ["altitude: AltMSL (m, x 3.280843 ft, GPS)", "vertical speed: VSpd (m/s, x 196.850394 ft/min)"]),
    ("a sparse recording", {"r.csv": SPARSE_CSV, "m.map": edited_map(1, "time = time_s s")},
     ["r.csv", "--map", "m.map"], 1, 121, {30: dict(altitude=100 * FT, speed=0)},
     ["2 gaps of more than 10 s, the values before each held across; the longest 60 s from 0 s to 60 s (line 3); "
      "the first 2: 60 s at 0 s (line 3); 60 s at 60 s (line 4) (--max-gap S sets the limit); most rows are "
      "further apart than that: is column 'time_s' in s right?"]),
    ("a sparse recording, a longer gap allowed", {"r.csv": SPARSE_CSV, "m.map": edited_map(1, "time = time_s s")},
     ["r.csv", "--map", "m.map", "--max-gap", "60"], 1, 121, {30: dict(altitude=130 * FT, speed=50)},
     ["everything held across gaps over 60 s"]),
    ("empty cells counted", {}, [LOGGER, "--map", LOGGER_MAP], 2, 43, {},
     ["empty cells held from the row before: alt_ft 1 (first on line 4)"]),
    ("byte order marks", {"r.csv": "\ufeff" + GOOD_CSV, "m.map": "\ufeff" + edited_map(),
                          "g.csv": "\ufeff" + g1000_log(("10:00:00", 900, 0))},
     ["r.csv", "--map", "m.map"], 19, 3, {2: dict(altitude=101 * FT)}, []),
    ("a g1000 log with a byte order mark", {"g.csv": "\ufeff" + g1000_log(("10:00:00", 900, 0), ("10:00:01", 910, 0))},
     ["g.csv", *G1000_OPTIONS], 1, 2, {1: dict(altitude=910)}, []),
]

# (what, files in a fresh directory by name, the import's arguments, exit status, what the message says)
REFUSALS = [
    ("a map line without =", {"r.csv": GOOD_CSV, "m.map": edited_map(5, "airspeed ias kt")}, ["r.csv", "--map", "m.map"],
     2, "m.map:5: 'airspeed ias kt' is not QUANTITY = COLUMN UNIT or QUANTITY = CONSTANT"),
    ("an unknown quantity", {"r.csv": GOOD_CSV, "m.map": edited_map(5, "airspeeed = ias kt")},
     ["r.csv", "--map", "m.map"], 2, "m.map:5: unknown quantity 'airspeeed'; the quantities are time, altitude"),
    ("a unit of another quantity", {"r.csv": GOOD_CSV, "m.map": edited_map(5, "airspeed = ias ft")},
     ["r.csv", "--map", "m.map"], 2, "m.map:5: 'ft' is not a unit of airspeed; its units are kt, m/s, km/h"),
    ("a constant of another quantity", {"r.csv": GOOD_CSV, "m.map": edited_map(6, "gear = full")},
     ["r.csv", "--map", "m.map"], 2, "m.map:6: gear = 'full' has no unit; give COLUMN UNIT with a unit of ratio, "
                                     "percent, bool, or one of down, up"),
    ("a column without a unit", {"r.csv": GOOD_CSV, "m.map": edited_map(2, "altitude = hbaro   # metres")},
     ["r.csv", "--map", "m.map"], 2, "m.map:2: altitude = 'hbaro' has no unit"),
    ("a rate that is not one", {"r.csv": GOOD_CSV, "m.map": edited_map(1, "time = rate 0")},
     ["r.csv", "--map", "m.map"], 2, "m.map:1: '0' is not a rate"),
    ("a quantity twice", {"r.csv": GOOD_CSV, "m.map": edited_map(add="airspeed = theta kt")},
     ["r.csv", "--map", "m.map"], 2, "m.map:10: airspeed is given twice (first on line 5)"),
    ("neither height nor ground", {"r.csv": GOOD_CSV, "m.map": edited_map(3)},
     ["r.csv", "--map", "m.map"], 2, "m.map: the map gives no height or ground"),
    ("a quantity left out", {"r.csv": GOOD_CSV, "m.map": edited_map(8)},
     ["r.csv", "--map", "m.map"], 2, "m.map: the map gives no glideslope"),
    ("a column the csv lacks", {"r.csv": GOOD_CSV, "m.map": edited_map(5, "airspeed = indicated kt")},
     ["r.csv", "--map", "m.map"], 2, "m.map:5: the header of r.csv (line 1) has the column 'indicated' not at all"),
    ("a column the csv has twice", {"r.csv": GOOD_CSV.replace(",theta,", ",ias,", 1), "m.map": edited_map()},
     ["r.csv", "--map", "m.map"], 2, "m.map:5: the header of r.csv (line 1) has the column 'ias' twice"),
    ("a value that is not a number", {"r.csv": xplane_csv((0, 100, 0), (0.05, 100, "fast")), "m.map": edited_map()},
     ["r.csv", "--map", "m.map"], 2, "r.csv:3: column 'ias': 'fast' is not a number"),
    ("a value that is not finite", {"r.csv": xplane_csv((0, 100, 0), (0.05, "nan", 0)), "m.map": edited_map()},
     ["r.csv", "--map", "m.map"], 2, "r.csv:3: column 'hbaro': 'nan' is not a number"),
    ("a row of the wrong length", {"r.csv": GOOD_CSV.replace("\n2,", "\n2,9,"), "m.map": edited_map()},
     ["r.csv", "--map", "m.map"], 2, "r.csv:4: 12 cells, but the header on line 1 names 11 columns"),
    ("rows out of order", {"r.csv": xplane_csv((5.0, 100, 0), (5.1, 100, 0), (5.05, 100, 0)),
                           "m.map": edited_map(1, "time = time_s s")},
     ["r.csv", "--map", "m.map"], 2, "r.csv:4: the time 5.05 s is before the previous row's 5.1 s: rows must go "
                                     "forward in time"),
    ("longer than 48 hours", {"r.csv": xplane_csv((0, 100, 0), (172800, 100, 0), (172801, 100, 0)),
                              "m.map": edited_map(1, "time = time_s s")},
     ["r.csv", "--map", "m.map"], 2, "r.csv:4: the recording is longer than 48 hours, more than 3110400 rows at 18 "
                                     "rows a second"),
    ("no rows", {"r.csv": XPLANE_HEADER + "\n", "m.map": edited_map()}, ["r.csv", "--map", "m.map"],
     2, "r.csv: nothing to import: no rows after the header"),
    ("no row with an altitude", {"r.csv": xplane_csv((0, "", 0), (0.05, "", 10)), "m.map": edited_map()},
     ["r.csv", "--map", "m.map"], 2, "r.csv: nothing to import: no row has every value needed (rows lack hbaro (2))"),
    ("an empty file", {"r.csv": "", "m.map": edited_map()}, ["r.csv", "--map", "m.map"],
     2, "r.csv: the file is empty: nothing to import"),
    ("a csv without a map", {"r.csv": GOOD_CSV}, ["r.csv"], 2,
     "r.csv: neither a flight file nor a Garmin log, a GPX or a KML track; a CSV recording needs --map MAP"),
    ("a flight file", {"f.csv": "# a flight\naltitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground\n"
                                "0,0,0,0,0,0,0,1\n"},
     ["f.csv"], 2, "f.csv: its header names a flight file's columns: it is a flight file, flown as it is"),
    ("a g1000 log without gear or flaps", {"g.csv": g1000_log(("10:00:00", 900, 0))}, ["g.csv"], 2,
     "g.csv: a G1000 log records neither gear nor flaps, and the gauge's callouts depend on both: give --gear down|up "
     "and --flaps up|full (a fixed-gear aircraft has --gear down)"),
    ("a g1000 log without flaps", {"g.csv": g1000_log(("10:00:00", 900, 0))}, ["g.csv", "--gear", "down"], 2,
     "depend on both: give --flaps up|full"),
    ("a g1000 log without AltMSL", {"g.csv": g1000_log(("10:00:00", 900, 0)).replace("AltMSL", "AltGPS")},
     ["g.csv", *G1000_OPTIONS], 2, "g.csv:3: nothing to import: the log has no column AltMSL"),
    ("a g1000 log out of order", {"g.csv": g1000_log(("10:00:00", 900, 0), ("10:00:02", 900, 0), ("10:00:01", 900, 0))},
     ["g.csv", *G1000_OPTIONS], 2, "g.csv:6: the time 2011-08-12 10:00:01 is before the previous row's"),
    ("a g1000 time that is not one", {"g.csv": g1000_log(("10:00:00", 900, 0), ("10:61:00", 900, 0))},
     ["g.csv", *G1000_OPTIONS], 2, "g.csv:5: Lcl Date and Lcl Time '2011-08-12 10:61:00' are not a date and a time"),
    ("a g1000 log in the air throughout", {"g.csv": g1000_log(("10:00:00", 3000, 90), ("10:00:01", 3010, 91))},
     ["g.csv", *G1000_OPTIONS], 2, "g.csv: the log neither starts nor ends on the ground (IAS below 35 kt), so the "
                                   "field elevation cannot be measured: give --ground-ft FT"),
    ("a csv read as a g1000 log", {"r.csv": GOOD_CSV}, ["r.csv", "--from", "g1000", *G1000_OPTIONS], 2,
     "r.csv:1: not a G1000 log: the first line does not begin #airframe_info"),
    ("a map for a g1000 log", {"g.csv": g1000_log(("10:00:00", 900, 0)), "m.map": edited_map()},
     ["g.csv", "--from", "g1000", "--map", "m.map"], 2, "--map is for a CSV recording"),
    ("no such recording", {}, ["missing.csv"], 2, "missing.csv: cannot read the recording: No such file or directory"),
    ("no such map", {"r.csv": GOOD_CSV}, ["r.csv", "--map", "missing.map"], 2,
     "missing.map: cannot read the map: No such file or directory"),
    ("a rate of 0", {"r.csv": GOOD_CSV}, ["r.csv", "--rate", "0"], 2,
     "--rate needs a number of updates per second from 0.1 to 1000"),
    ("gear sideways", {"r.csv": GOOD_CSV}, ["r.csv", "--gear", "sideways"], 2, "--gear needs down or up, not 'sideways'"),
    ("a damaged line with rows after it", {"g.csv": g1000_log(("10:00:00", 900, 0)) + "\0" * 100 + "\n"
                                           + g1000_log(("10:00:01", 900, 0)).splitlines()[-1] + "\n"},
     ["g.csv", *G1000_OPTIONS], 2, "g.csv:5: the line holds binary data, not text; rows follow it (line 6)"),
    ("a line too long with rows after it", {"r.csv": GOOD_CSV.replace("\n2,", "\n" + "9" * (1 << 20) + "\n2,"),
                                            "m.map": edited_map()}, ["r.csv", "--map", "m.map"], 2,
     "r.csv:4: the line is longer than a recording's lines can be (1 MiB); rows follow it (line 5)"),
    ("a g1000 unit the import cannot convert", {"g.csv": g1000_rows(("10:00:00", "-05:00", 900, 0, 0),
                                                                    units=[("ft msl", "yd msl")])},
     ["g.csv", *G1000_OPTIONS], 2, "g.csv:2: AltMSL is in 'yd msl', a unit the import cannot convert"),
    ("a g1000 altitude too large for the flight file", {"g.csv": g1000_log(
        ("10:00:00", 900, 0), ("10:00:01", "1e308", 0), ("10:00:02", "-1e308", 0), ("10:00:03", 900, 0))},
     ["g.csv", *G1000_OPTIONS], 2, "g.csv:4: AltMSL goes from 900 to 1e+308 ft by line 5, too far apart to "
                                   "interpolate, giving the flight file's altitude_m 1.69333e+306, which the host "
                                   "refuses: outside what token 73 holds: -2147483648 to 2147483647.9999847"),
    ("a ground too large for its token", {"g.csv": g1000_log(("10:00:00", 900, 0))},
     ["g.csv", *G1000_OPTIONS, "--ground-ft", "1e308"], 2,
     "g.csv:4: --ground-ft 1e+308 ft gives the flight file's ground_m 3.048e+307, which the host refuses: "
     "outside what token 2 holds: -8388608 to 8388607.99609375"),
    ("a mapped value too large once converted", {"r.csv": xplane_csv((0, 100, 0), (0.05, "1e308", 0)),
                                                 "m.map": edited_map()},
     ["r.csv", "--map", "m.map"], 2, "r.csv:3: column 'hbaro': '1e308' m is too large a number"),
    ("a g3x log without gear", {}, [G3X], 2, "a G3X log records no gear, and the gauge's callouts depend on both: "
                                             "give --gear down|up"),
    ("a g3x log without an altitude", {"g.csv": read(G3X).replace("AltInd", "A1").replace("AltP,", "A2,")
                                       .replace("AltGPS", "A3")}, ["g.csv", "--gear", "down"], 2,
     "g.csv: nothing to import: no line of its first 100 names the time (Lcl Time) and an altitude (AltInd, AltP, "
     "AltGPS)"),
    ("a utc offset that is not one", {"g.csv": read(G3X).replace("-05:00,   30.0004", "+5h,   30.0004")},
     ["g.csv", "--gear", "down"], 2, "g.csv:8: UTCOfst '+5h' is not a UTC offset (+hh:mm or -hh:mm)"),
    ("a utc time that is not one", {"g.csv": read(G3X).replace("08:00:02", "8 o'clock")},
     ["g.csv", "--gear", "down"], 2, "g.csv:8: UTC Time '8 o'clock' is not a time (hh:mm:ss)"),
    ("g3x flaps that never leave up", {"g.csv": re.sub(r"\d+\.\d,(\s+)(GPS1|LOC1|ILS1),", r"0.0,\1\2,", read(G3X))},
     ["g.csv", "--gear", "down"], 2, "g.csv: Flaps never leaves 0, so which position is full is not known: give "
                                     "--flaps-full DEG, or --flaps up|full"),
    ("a g1000 value too large once converted", {"g.csv": g1000_rows(("10:00:00", "-05:00", "1e308", 0, 0),
                                                                    units=[("ft msl", "m msl")])},
     ["g.csv", *G1000_OPTIONS], 2, "g.csv:4: AltMSL '1e308' is too large a number"),
    ("a longest gap of 0", {"g.csv": g1000_log(("10:00:00", 900, 0))}, ["g.csv", *G1000_OPTIONS, "--max-gap", "0"],
     2, "--max-gap needs the longest time between two rows that is no gap, in seconds above 0, not '0'"),
    ("flaps full given for a g1000 log", {"g.csv": g1000_log(("10:00:00", 900, 0))},
     ["g.csv", *G1000_OPTIONS, "--flaps-full", "30"], 2, "--flaps-full is for a G3X log's flap position"),
    ("a semicolon table through a comma map", {"r.csv": SEMICOLONS, "m.map": SEMICOLON_MAP.split("\n", 2)[2]},
     ["r.csv", "--map", "m.map"], 2, "m.map:1: the header of r.csv (line 1) has the column 'zeit (s)' not at all; "
                                     "its cells seem to be separated by ';': say delimiter = ; in the map"),
    ("a near miss of a column", {"r.csv": GOOD_CSV, "m.map": edited_map(5, "airspeed = IAS_ kt")},
     ["r.csv", "--map", "m.map"], 2, "m.map:5: the header of r.csv (line 1) has the column 'IAS_' not at all; did "
                                     "you mean 'ias'?"),
    ("microseconds taken for milliseconds", {"r.csv": MICROSECONDS_CSV.replace("1000000", "100000000")
                                             .replace("2000000", "200000000"),
                                             "m.map": MICROSECONDS_MAP.replace("t_us us", "t_us ms")},
     ["r.csv", "--map", "m.map"], 2, "r.csv:4: the recording is longer than 48 hours, more than 3110400 rows at 18 "
                                     "rows a second (is column 't_us' in ms right?)"),
    ("a decimal comma with comma cells", {"r.csv": GOOD_CSV, "m.map": edited_map(add="decimal = ,")},
     ["r.csv", "--map", "m.map"], 2, "m.map:10: a decimal comma needs another delimiter"),
    ("a delimiter that is not one", {"r.csv": GOOD_CSV, "m.map": edited_map(add="delimiter = |")},
     ["r.csv", "--map", "m.map"], 2, "m.map:10: delimiter = '|': give , or ; or tab"),
    ("a header line that is not one", {"r.csv": GOOD_CSV, "m.map": edited_map(add="header = first")},
     ["r.csv", "--map", "m.map"], 2, "m.map:10: header = 'first': give a line number"),
    ("a decimal mark that is not one", {"r.csv": GOOD_CSV, "m.map": edited_map(add="decimal = x")},
     ["r.csv", "--map", "m.map"], 2, "m.map:10: decimal = 'x': give , or ."),
    ("lines to skip that are not a number", {"r.csv": GOOD_CSV, "m.map": edited_map(add="skip = -1")},
     ["r.csv", "--map", "m.map"], 2, "m.map:10: skip = '-1': give a number of lines"),
    ("lines to skip in digits of another script", {"r.csv": GOOD_CSV, "m.map": edited_map(add="skip = \u0661")},
     ["r.csv", "--map", "m.map"], 2, "m.map:10: skip = '\u0661': give a number of lines"),
    ("a ground elevation with an underscore", {"r.csv": GOOD_CSV, "m.map": edited_map(3, "ground = 1_0 m")},
     ["r.csv", "--map", "m.map"], 2, "m.map:3: the header of r.csv (line 1) has the column '1_0' not at all"),
    ("a ground elevation in no unit of length", {"r.csv": GOOD_CSV, "m.map": edited_map(3, "ground = 10 yd")},
     ["r.csv", "--map", "m.map"], 2, "m.map:3: 'yd' is not a unit of ground; its units are m, ft"),
    ("arithmetic on a clock time", {"r.csv": CLOCK_CSV, "m.map": CLOCK_MAP.replace("clock clock", "clock clock * 2")},
     ["r.csv", "--map", "m.map"], 2, "m.map:1: a clock time takes no arithmetic"),
    ("a factor of 0", {"r.csv": GOOD_CSV, "m.map": edited_map(5, "airspeed = ias kt * 0")},
     ["r.csv", "--map", "m.map"], 2, "m.map:5: a factor of 0 makes every value the same"),
    ("a derived vertical speed over no window", {"r.csv": GOOD_CSV,
                                                 "m.map": edited_map(4, "vertical_speed = derived 1 min")},
     ["r.csv", "--map", "m.map"], 2, "m.map:4: vertical_speed = 'derived 1 min': give derived, or derived SECONDS s"),
    ("a date without a clock", {"r.csv": GOOD_CSV, "m.map": edited_map(add="date = index")},
     ["r.csv", "--map", "m.map"], 2, "m.map:10: date goes with a clock time (time = COLUMN clock)"),
    ("a factor that is not a number", {"r.csv": GOOD_CSV, "m.map": edited_map(2, "altitude = hbaro m * ten")},
     ["r.csv", "--map", "m.map"], 2, "m.map:2: 'ten' is not a number (the factor)"),
    ("full flaps at 0", {"r.csv": GOOD_CSV, "m.map": edited_map(7, "flaps = flap_rat position 0")},
     ["r.csv", "--map", "m.map"], 2, "m.map:7: flaps = 'flap_rat position 0': full flaps must be at a position "
                                     "above 0"),
    ("a clock time that is not one", {"r.csv": CLOCK_CSV.replace("23:59:59.5", "23:61:59"), "m.map": CLOCK_MAP},
     ["r.csv", "--map", "m.map"], 2, "r.csv:3: column 'clock': '23:61:59' is not a clock time (hh:mm:ss[.fff])"),
    ("an iso time that is not one", {"r.csv": ISO_CSV.replace("14:53:02-05:00", "2pm"), "m.map": ISO_MAP},
     ["r.csv", "--map", "m.map"], 2, "r.csv:3: column 'when': '2018-01-02 2pm' is not an ISO 8601 time"),
    ("iso times with and without a zone", {"r.csv": ISO_CSV.replace("14:53:02-05:00", "19:53:02"), "m.map": ISO_MAP},
     ["r.csv", "--map", "m.map"], 2, "r.csv:3: column 'when': '2018-01-02 19:53:02' has no zone offset, where the "
                                     "first row's time has one"),
    ("an hdf5 file", {"r.h5": b"\x89HDF\r\n\x1a\n" + bytes(100)}, ["r.h5"], 2,
     "r.h5: an HDF5 file, not a text recording"),
    ("a zip archive", {"r.kmz": b"PK\x03\x04" + bytes(100)}, ["r.kmz"], 2,
     "r.kmz: a zip archive, not a text recording"),
    ("a binary file", {"r.bin": bytes(range(256))}, ["r.bin"], 2, "r.bin: a binary file, not a text recording"),
    ("utf-16 text", {"f.csv": "altitude_m,ground_m\n1,2\n".encode("utf-16-le")}, ["f.csv"], 2,
     "f.csv: UTF-16 text: save it as UTF-8"),
    ("an empty flight", {"f.csv": ""}, ["f.csv"], 2, "f.csv: the file is empty: nothing to import"),
    ("xml that is no track", {"r.xml": '<?xml version="1.0"?><root/>'}, ["r.xml"], 2,
     "r.xml: an XML file, but neither a GPX nor a KML track"),
    ("a gpx point without its time", {"r.gpx": '<gpx><trk><trkseg>\n<trkpt lat="1" lon="2"><ele>3</ele>'
                                               '</trkpt></trkseg></trk></gpx>'},
     ["r.gpx", *G1000_OPTIONS], 2, "r.gpx:2: a trkpt without time"),
    ("a gpx track without elevations", {"r.gpx": '<gpx><trk><trkseg>\n<trkpt lat="1" lon="2"><time>'
                                                 '2020-01-01T00:00:00Z</time></trkpt></trkseg></trk></gpx>'},
     ["r.gpx", *G1000_OPTIONS], 2, "r.gpx: nothing to import: no row has every value needed (rows lack ele (1))"),
    ("a kml track clamped to the ground", {"r.kml": read(KML).replace("absolute", "clampToGround")},
     ["r.kml", *G1000_OPTIONS], 2, "r.kml:6: the track's altitudeMode is clampToGround: it has no altitude to fly"),
    ("a kml coord before its when",
     {"r.kml": '<kml><gx:Track xmlns:gx="x"><gx:coord>1 2 3</gx:coord></gx:Track></kml>'},
     ["r.kml", *G1000_OPTIONS], 2, "r.kml:1: a gx:coord without its when before it"),
    ("a kml coord without its altitude", {"r.kml": '<kml><gx:Track xmlns:gx="x"><when>2020-01-01T00:00:00Z</when>'
                                                   '<gx:coord>1 2</gx:coord></gx:Track></kml>'},
     ["r.kml", *G1000_OPTIONS], 2, "r.kml:1: gx:coord '1 2' is not longitude, latitude and altitude"),
    ("a gpx time that is not one", {"r.gpx": '<gpx><trk><trkseg><trkpt lat="1" lon="2"><ele>3</ele><time>noon</time>'
                                             '</trkpt></trkseg></trk></gpx>'},
     ["r.gpx", *G1000_OPTIONS], 2, "r.gpx:1: 'noon' is not an ISO 8601 time"),
    ("a gpx without points", {"r.gpx": "<gpx><trk><trkseg></trkseg></trk></gpx>"}, ["r.gpx", *G1000_OPTIONS], 2,
     "r.gpx: nothing to import: the file has no track points (trkpt)"),
    ("xml in an encoding unknown", {"r.kml": read(KML).replace('encoding="UTF-8"', 'encoding="UT"')},
     ["r.kml", *G1000_OPTIONS], 2, "r.kml:1: the XML declares an encoding that cannot be read"),
    ("xml that is not well-formed", {"r.gpx": "<gpx><trk>\n<trkseg>\n</trk></gpx>"}, ["r.gpx", *G1000_OPTIONS], 2,
     "r.gpx:3: not well-formed XML: mismatched tag"),
    ("a flight file from csv", {"f.csv": "altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground\n"
                                         "0,0,0,0,0,0,0,1\n"}, ["f.csv", "--from", "csv"], 2,
     "f.csv: its header names a flight file's columns: it is a flight file, flown as it is without --from"),
    ("a cell full of control characters", {"r.csv": xplane_csv((0, 100, 0), (0.05, 100, "\x1b[2J" + "9" * 300)),
                                           "m.map": edited_map()},
     ["r.csv", "--map", "m.map"], 2, r"r.csv:3: column 'ias': '\x1b[2J" + "9" * 76 + "'... is not a number"),
]


class Refusals(unittest.TestCase):
    def test_each_refusal_names_its_fault(self):
        for what, files, args, status, message in REFUSALS:
            with self.subTest(what), tempfile.TemporaryDirectory() as work:
                for name, text in files.items():
                    write_bytes(os.path.join(work, name), text)
                write(os.path.join(work, "out.csv"), "earlier\n")
                done = run_import(*args, *([] if "-o" in args else ["-o", "out.csv"]), cwd=work)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                self.assertEqual(read(os.path.join(work, "out.csv")), "earlier\n", "the output was touched")
                self.assertEqual(sorted(os.listdir(work)), sorted([*files, "out.csv"]), "a file was left behind")

    def test_an_output_that_is_an_input_is_refused(self):
        with tempfile.TemporaryDirectory() as work:
            for name, text in (("r.csv", GOOD_CSV), ("m.map", edited_map())):
                write(os.path.join(work, name), text)
            os.symlink("r.csv", os.path.join(work, "symlink.csv"))
            os.link(os.path.join(work, "r.csv"), os.path.join(work, "hardlink.csv"))
            for output, given in (("r.csv", "r.csv"), ("./r.csv", "r.csv"), ("symlink.csv", "r.csv"),
                                  ("hardlink.csv", "r.csv"), ("m.map", "m.map")):
                with self.subTest(output):
                    done = run_import("r.csv", "--map", "m.map", "-o", output, cwd=work)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertIn(f"{output}: -o would overwrite {given}", done.stderr)
                    self.assertEqual(read(os.path.join(work, "r.csv")), GOOD_CSV)
                    self.assertEqual(read(os.path.join(work, "m.map")), edited_map())

    def test_an_output_that_cannot_be_written_leaves_nothing(self):
        with tempfile.TemporaryDirectory() as work:
            for output in (os.path.join(work, "no-such-directory", "flight.csv"), work):
                with self.subTest(output):
                    done = run_import(G1000, *G1000_OPTIONS, "-o", output)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertIn(f"{output}: cannot write the flight file", done.stderr)
                    self.assertNotIn("kelmora import: Imported", done.stderr, "refused only after the import")
                    self.assertEqual(os.listdir(work), [])


class Detection(unittest.TestCase):
    def test_the_format_from_the_file(self):
        for path, kind in ((G1000, "g1000"), (G3X, "g3x"), (GPX, "gpx"), (KML, "kml"), (LOGGER, "csv"), (XPLANE, "csv"),
                           (os.path.join(ROOT, "flights", "demo.csv"), "flight"),
                           (os.path.join(ROOT, "tests", "host", "flights", "click.csv"), "flight")):
            with self.subTest(os.path.basename(path)):
                done = run_import("--detect", path)
                self.assertEqual((done.returncode, done.stdout), (0, kind + "\n"), done.stderr)

    def test_a_flight_file_with_a_fault_is_still_one(self):
        """so that flying it gets the host's own message for the fault."""
        with tempfile.TemporaryDirectory() as work:
            write(os.path.join(work, "f.csv"), "# mine\naltitude_m,ground_m,vs_mps,airspeed_kt,gear\n1,0,0,0,0\n")
            done = run_import("--detect", "f.csv", cwd=work)
            self.assertEqual((done.returncode, done.stdout), (0, "flight\n"), done.stderr)

    def test_a_recording_on_a_pipe(self):
        """is read once: finding its format does not use it up."""
        with tempfile.TemporaryDirectory() as work:
            by_file, by_pipe = os.path.join(work, "file.csv"), os.path.join(work, "pipe.csv")
            self.assertEqual(run_import(G1000, *G1000_OPTIONS, "-o", by_file).returncode, 0)
            done = subprocess.run([sys.executable, KELMORA, "import", "/dev/stdin",
                                   *G1000_OPTIONS, "-o", by_pipe], input=read(G1000), capture_output=True, text=True,
                                  timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(read(by_pipe).replace("/dev/stdin", G1000), read(by_file))

if __name__ == "__main__":
    unittest.main()
