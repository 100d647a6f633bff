#!/usr/bin/env python3
"""tools/import-recording run as a user runs it, on the small recordings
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

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from kelmora_tools.flight_file import read_flight  # noqa: E402

G1000 = os.path.join(HERE, "g1000-log.csv")
LOGGER, LOGGER_MAP = os.path.join(HERE, "logger.csv"), os.path.join(HERE, "logger.map")
XPLANE, XPLANE_MAP = os.path.join(HERE, "xplane-connect.csv"), os.path.join(ROOT, "flights", "maps", "xplane-connect.map")

FT = 3.280843          # the gauge's feet per metre
FPM = 256 / 1.30048    # the gauge's feet a minute per metre a second
FULL = 16383


def run_import(*args, cwd=None):
    return subprocess.run([sys.executable, os.path.join(ROOT, "tools", "import-recording"), *args],
                          capture_output=True, text=True, cwd=cwd, timeout=60)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def as_the_gauge_reads(row):
    """A flight file's row in the gauge's units."""
    altitude, ground = row["altitude_m"] * FT, row["ground_m"] * 256 * 0.012815792
    return {"altitude": altitude, "ground": ground, "height": row["altitude_m"] * FT - ground - 9,
            "vs": row["vs_mps"] * 256 / 1.30048, "speed": row["airspeed_kt"], "gear": row["gear"],
            "flaps": row["flaps"], "gs": row["gs_dev"], "on_ground": row["on_ground"]}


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
        for what, args, rate, count, expected in IMPORTS:
            with self.subTest(what), tempfile.TemporaryDirectory() as work:
                out = os.path.join(work, "flight.csv")
                done = run_import(*args, "-o", out, "--rate", str(rate))
                self.assertEqual(done.returncode, 0, done.stderr)
                rows = read_flight(out).rows
                self.assertEqual(len(rows), count)
                for k, values in expected.items():
                    got = as_the_gauge_reads(rows[k])
                    for quantity, value in values.items():
                        self.assertAlmostEqual(got[quantity], value, places=6, msg=f"row {k}: {quantity}")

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
    ("both height and ground", {"r.csv": GOOD_CSV, "m.map": edited_map(add="ground = theta m")},
     ["r.csv", "--map", "m.map"], 2, "m.map:10: give one of height and ground, not both"),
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
     2, "r.csv:1: no header naming the columns"),
    ("a csv without a map", {"r.csv": GOOD_CSV}, ["r.csv"], 2,
     "r.csv: neither a flight file nor a G1000 log; a CSV recording needs --map MAP"),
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
     "argument --rate: needs a number of updates per second from 1 to 1000"),
    ("gear sideways", {"r.csv": GOOD_CSV}, ["r.csv", "--gear", "sideways"], 2, "argument --gear: invalid choice"),
    ("a cell full of control characters", {"r.csv": xplane_csv((0, 100, 0), (0.05, 100, "\x1b[2J" + "9" * 300)),
                                           "m.map": edited_map()},
     ["r.csv", "--map", "m.map"], 2, r"r.csv:3: column 'ias': '\x1b[2J" + "9" * 73 + "...' is not a number"),
]


class Refusals(unittest.TestCase):
    def test_each_refusal_names_its_fault(self):
        for what, files, args, status, message in REFUSALS:
            with self.subTest(what), tempfile.TemporaryDirectory() as work:
                for name, text in files.items():
                    write(os.path.join(work, name), text)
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
                    self.assertNotIn("import-recording: Imported", done.stderr, "refused only after the import")
                    self.assertEqual(os.listdir(work), [])


class Detection(unittest.TestCase):
    def test_the_format_from_the_file(self):
        for path, kind in ((G1000, "g1000"), (LOGGER, "csv"), (XPLANE, "csv"),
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

    def test_the_launcher_imports_as_the_tool_does(self):
        with tempfile.TemporaryDirectory() as work:
            by_tool, by_launcher = os.path.join(work, "tool.csv"), os.path.join(work, "launcher.csv")
            self.assertEqual(run_import(LOGGER, "--map", LOGGER_MAP, "-o", by_tool).returncode, 0)
            done = subprocess.run([os.path.join(ROOT, "kelmora"), "import", LOGGER, "--map", LOGGER_MAP, "-o",
                                   by_launcher], capture_output=True, text=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(read(by_launcher), read(by_tool))


if __name__ == "__main__":
    unittest.main()
