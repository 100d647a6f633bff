#!/usr/bin/env python3
"""End-to-end tests of kelmora-host.exe flying the real Kelmora.gau under Wine.

    host_tests.py --host EXE --gauge GAU --wine-run SCRIPT --prefix DIR --source ROOT CASE

Each CASE is one ctest test. A case flies small flight files (flights/ and
tests/host/flights/) and checks the event log, the trace, the frames and the
exit status against the gauge's rules; the cases of the launcher check its
outputs (cockpit audio, gauge picture, plot, envelope cells) the same way.
Every failed check is printed; the exit status is 1 when any failed.
"""
import io
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import zipfile
import time

import cases
from cases import check, checksums, run_cases
from kelmora_tools import ToolError, cockpit_audio, envelope, gauge_picture, release
from kelmora_tools.flight_file import POSITION_COLUMNS, on_grid, read_flight, write_flight
from kelmora_tools.pictures import read_png, read_ppm
from kelmora_tools.records import read_records
from kelmora_tools.wav import read_wav
from kelmora_tools.wine_host import HostProgram

CALLOUTS = ["SINKRATE", "PULLUP", "GEAR", "TOLOTERRAIN", "FLAPS", "GLIDESLOPE", "GLIDESLOPELOUD", "KLICK1", "DONTSINK"]
TOKENS = [2, 73, 65, 61, 333, 329, 41, 1, 60]  # the gauge's token table, in its order
LIT_RED, LIT_YELLOW, DARK = 0.0, 1.0, -1.0



class Run:
    """One run of the host: exit status, outputs, the log and the trace."""

    def __init__(self, status, stdout, stderr, log, trace, frames):
        self.status, self.stdout, self.stderr = status, stdout, stderr
        self.log, self.trace, self.frames = log, trace, frames

    def lines(self, life=1):
        return [line for line in self.log if line["life"] == life]

    def plays(self, life=1):
        return {line["update"]: line["plays"] for line in self.lines(life) if line["plays"]}


def fly(flight, *options, expect_status=0, quiet=True):
    with tempfile.TemporaryDirectory(prefix="kelmora-host-") as work:
        log, trace, frames = (os.path.join(work, name) for name in ("log.jsonl", "trace.txt", "frames"))
        host = HostProgram(ARGS.wine_run, ARGS.prefix, ARGS.host)
        status, stdout, stderr = host.run([flight, "--gauge", ARGS.gauge, "--log", log, "--trace", trace, "--frame-dir",
                                           frames, *options], timeout=120)
        read = lambda path: open(path).read().splitlines() if os.path.exists(path) else []
        run = Run(status, stdout, stderr, [json.loads(line) for line in read(log)], read(trace),
                  {name: read_ppm(os.path.join(frames, name))[2] for name in sorted(os.listdir(frames))}
                  if os.path.isdir(frames) else {})
    what = " ".join([os.path.basename(flight), *options])
    check(run.status == expect_status, f"{what}: exit status {run.status}, not {expect_status}; stderr: {run.stderr}")
    if quiet:
        check(run.stderr == "", f"{what}: unexpected warnings:\n{run.stderr}")
    return run


def flight_file(name):
    return cases.flight_file(ARGS.source, name)


def flight_rows(path):
    """The rows of a flight file as dicts of floats, by column name, each
    cell as the host delivers it: on its token's grid."""
    return [{c: on_grid(c, v) for c, v in row.items()} for row in read_flight(path).rows]


def height_ft(altitude_m, ground_m):
    """What the gauge's string callback returns, in IEEE double arithmetic."""
    return altitude_m * 3.280843 - ground_m * 256 * 0.012815792 - 9


def trace_of(run, activity, life=1):
    pattern = re.compile(rf"^L{life} U\S+ {re.escape(activity)}: (.*)$")
    return [m.group(1) for m in map(pattern.match, run.trace) if m]


# ---- Pictures ------------------------------------------------------------------


def read_bmp(name):
    """An 8-bit bottom-up BMP of res/, as top-down (r, g, b) pixels."""
    data = open(os.path.join(ARGS.source, "res", name), "rb").read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 8
    palette = [tuple(data[54 + 4 * i:54 + 4 * i + 3][::-1]) for i in range(256)]
    rows = [data[offset + y * width:offset + (y + 1) * width] for y in range(height)][::-1]
    return [palette[p] for row in rows for p in row]


def composite(red, yellow):
    """The face with each lit lamp's image over it, black left undrawn. A lamp
    value v >= 0 shows bitmap 4096 + 3v: red's 0 shows 4096, yellow's 1 shows 4099."""
    images = {4096: read_bmp("red-lamp.bmp"), 4099: read_bmp("yellow-lamp.bmp")}
    frame = list(read_bmp("face.bmp"))
    for value in (yellow, red):  # in the order the gauge chains them
        if value >= 0:
            for i, pixel in enumerate(images[4096 + 3 * int(value)]):
                if pixel != (0, 0, 0):
                    frame[i] = pixel
    return frame


# ---- Cases ---------------------------------------------------------------------

def case_end_to_end():
    """The descent at 3000 ft/min through 1000 ft with the gear up. The first
    update after the load reads the token records as the module was loaded,
    all zero, as in the simulator: its height has no ground under it and it
    counts no descent. So SINKRATE comes in the 8th update and 37 later; the
    red lamp is lit from each callout until the hold clears it at the end of
    the 37th evaluation counted from the one that set it."""
    path = flight_file("sink-rate.csv")
    rows = flight_rows(path)
    run = fly(path)
    lines = run.lines()
    check(len(run.log) == len(rows), f"{len(run.log)} log lines for {len(rows)} rows")
    check(run.plays() == {7: ["SINKRATE"], 44: ["SINKRATE"]}, f"plays {run.plays()}")
    for line, row in zip(lines, rows):
        i = line["update"]
        lit = 7 <= i <= 42 or i >= 44
        check(line["red"] == (LIT_RED if lit else DARK), f"update {i}: red {line['red']}")
        check(line["yellow"] == DARK, f"update {i}: yellow {line['yellow']}")
        check(line["time_s"] == i / 18, f"update {i}: time_s {line['time_s']}")
        check(line["height_ft"] == height_ft(row["altitude_m"], rows[i - 1]["ground_m"] if i else 0),
              f"update {i}: height_ft {line['height_ft']!r}")
    check(all(list(line) == ["life", "update", "time_s", "height_ft", "plays", "red", "yellow"] for line in lines),
          "log lines have other keys or another order")


def case_records():
    """The host's records of each update hold what its log line tells, as
    the same doubles (null as None), and the row flown as the flight file
    gives it on its tokens' grid: over two lives, with the window hidden a
    while, and in the cells of a sweep."""
    with tempfile.TemporaryDirectory(prefix="kelmora-records-") as work:
        hidden = os.path.join(work, "hidden.csv")
        write_flight(hidden, [dict(row, panel_shown=float(not 10 <= i < 20))
                              for i, row in enumerate(flight_rows(flight_file("sink-rate.csv")))])
        records = os.path.join(work, "records.tsv")
        for what, path, options, cell_rows in (("two lives", flight_file("demo.csv"), ["--lives", "2"], None),
                                               ("a window hidden a while", hidden, [], None),
                                               ("the cells of a sweep", flight_file("sink-rate.csv"),
                                                ["--cell-rows", "10"], 10)):
            run = fly(path, "--records", records, *options)
            rows = flight_rows(path)
            flown = list(read_records(records))
            check(len(flown) == len(run.log) > 0, f"{what}: {len(flown)} records for {len(run.log)} log lines")
            for record, line in zip(flown, run.log):
                told = {key: getattr(record, key) for key in line}
                if not check(told == line and record.cell == line.get("cell"), f"{what}: {told}, where the log has {line}"):
                    break
                row = rows[record.update + (record.cell or 0) * (cell_rows or 0)]
                cells = {column: record[column] for column in row}
                if not check(cells == row, f"{what}: life {record.life}, update {record.update} flew {cells}, not {row}"):
                    break
            hidden_rows = sum(record.height_ft is None and record.red is None for record in flown)
            check(hidden_rows == (10 if path == hidden else 0), f"{what}: {hidden_rows} updates without values")
        # Updates past 99999 are still whole numbers, whatever is shortest.
        level = os.path.join(work, "level.csv")
        write_flight(level, [flight_rows(flight_file("sink-rate.csv"))[0]] * 100_002)
        status, _, errors = HostProgram(ARGS.wine_run, ARGS.prefix, ARGS.host).run(
            [level, "--gauge", ARGS.gauge, "--records", records], timeout=120)
        updates = [record.update for record in read_records(records)] if status == 0 else []
        check(updates == list(range(100_002)), f"a long flight: status {status}, {errors!r}, the updates "
                                               f"{updates[99_998:100_002]} of {len(updates)}")


def case_token_age():
    """A change of token 73 reaches the height in its own update, but the
    altitude the alert logic reads from the token table one update later."""
    path = flight_file("token-age.csv")
    rows = flight_rows(path)
    drop = next(i for i, row in enumerate(rows) if row["altitude_m"] != rows[0]["altitude_m"])
    run = fly(path)
    heights = [line["height_ft"] for line in run.lines()]
    for i in (drop - 1, drop, drop + 1):
        check(heights[i] == height_ft(rows[i]["altitude_m"], 0), f"update {i}: height {heights[i]} is not this row's")
    # The loss counts from the first update that sees the lower altitude in
    # the token table; DONTSINK needs six counted updates.
    check(run.plays() == {drop + 6: ["DONTSINK"]}, f"plays {run.plays()}, not DONTSINK at {drop + 6}")


def buffer_slots(run, life):
    """The addresses CreateSoundBuffer wrote into, and the sounds the buffers
    came to hold, in the order of the loads of a life."""
    lines = trace_of(run, "GaugeInitialize", life)
    slots = [int(m.group(1), 16) for m in (re.search(r"CreateSoundBuffer\(.*into (0x[0-9a-f]+)", l) for l in lines) if m]
    held = [m.group(1) for m in (re.search(r"Unlock\(.*holds (\S+)", l) for l in lines) if m]
    return slots, held


def case_second_life():
    """A second life within one load keeps the alert state and loads the nine
    sounds into the same slots 1 to 9 again."""
    run = fly(flight_file("sink-rate.csv"), "--lives", "2")
    first, second = run.lines(1), run.lines(2)
    check(len(first) == len(second) == 50, "both lives fly every row")
    # Life 1 ends 6 updates after its last SINKRATE (update 44): the lamp hold
    # has counted 6 and the sink-rate counter 5. Life 2 goes on from there,
    # and its first update reads the token records as life 1 left them: the
    # lamp stays lit for the 30 evaluations the hold still has, and the
    # counter needs 32 more counted updates, not the 7 of a fresh gauge.
    check(run.plays(2) == {31: ["SINKRATE"]}, f"life 2 plays {run.plays(2)}, not SINKRATE at 31")
    for line in second:
        lit = line["update"] <= 29 or line["update"] >= 31
        check(line["red"] == (LIT_RED if lit else DARK), f"life 2 update {line['update']}: red {line['red']}")
    slots1, held1 = buffer_slots(run, 1)
    slots2, held2 = buffer_slots(run, 2)
    check(held1 == CALLOUTS and held2 == CALLOUTS, f"sounds loaded {held1} / {held2}")
    check(slots1 == [slots1[0] + 4 * n for n in range(9)], "life 1's buffers are not nine slots in a row")
    check(slots2 == slots1, "life 2 loads into other slots than life 1's 1 to 9")
    for life in (1, 2):
        releases = [l for l in trace_of(run, "GaugeKill", life) if "Release()" in l]
        check(len(releases) == 9 and all(l.endswith("= 0 references") for l in releases),
              f"life {life}: GaugeKill releases {releases}")


def case_all_loads_fail():
    """With every device or buffer creation failing, nothing plays, the lamps
    still work, and kill still unregisters the mouse list and kills the
    elements."""
    for plan in ("DirectSoundCreate:all", "CreateSoundBuffer:all"):
        kind = plan.split(":")[0]
        run = fly(flight_file("sink-rate.csv"), "--ds-fail", plan)
        check(run.plays() == {}, f"{plan}: plays {run.plays()}")
        failed = [l for l in trace_of(run, "GaugeInitialize") if f"{kind}(" in l and "failed on request" in l]
        check(len(failed) == 9 if kind == "CreateSoundBuffer" else len(failed) >= 1, f"{plan}: failed loads {failed}")
        check(not any(re.search(r"= DS_OK: buffer \d", l) for l in run.trace), f"{plan}: a buffer was made")
        # The first evaluation reads the zero token records, and the latch is
        # set in update 7, as with sounds loaded.
        red = [line["update"] for line in run.lines() if line["red"] == LIT_RED]
        check(red[:1] == [7], f"{plan}: red lit first at {red[:1]}")
        tokens = [int(m.group(1)) for m in (re.search(r"initialize token variable\(\S+ token (\d+)\)", l)
                                             for l in trace_of(run, "GaugeInitialize")) if m]
        check(tokens == TOKENS, f"{plan}: initialised tokens {tokens}")
        kill = trace_of(run, "GaugeKill")
        check([l.split("(")[0] for l in kill] == ["called", "unregister mouse list", "kill elements"],
              f"{plan}: GaugeKill did {kill}")


def with_column(path, out, name, value):
    """A copy of a flight file with one more column, its cell in row i
    value(i)."""
    lines, row = [], -1
    for text in open(path).read().splitlines():
        if text.startswith("#") or not text.strip():
            lines.append(text)
            continue
        lines.append(text + "," + (name if row < 0 else repr(value(row))))
        row += 1
    open(out, "w").write("\n".join(lines) + "\n")
    return out


def routines_by_update(run, life=1):
    """The gauge routines the host called, by update ("-" between updates)."""
    called = {}
    for line in run.trace:
        m = re.match(rf"^L{life} U(\S+) (Gauge\w+): called$", line)
        if m:
            called.setdefault(m.group(1), []).append(m.group(2))
    return called


NEW_FLIGHT = ["GaugeInitialize", "GaugeUpdate", "GaugeGenerate", "GaugeDraw"]


def case_panel_sequences():
    """The host calls the gauge as the simulator's panel system does: install
    (with the module's handle, no query) and a new flight at load; an update
    and a draw every frame; a new flight, with no kill before it, where the
    flight asks for one; nothing at all while the window is hidden; the kill
    at the end. A window hidden at load has the gauge queried, and installed
    once it is shown."""
    with tempfile.TemporaryDirectory(prefix="kelmora-sequences-") as work:
        flight = with_column(flight_file("click.csv"), os.path.join(work, "new.csv"), "new_flight",
                             lambda i: int(i == 3))
        run = fly(flight)
        called = routines_by_update(run)
        check(called == {"-": ["GaugeKill"], "0": ["GaugeInstall"] + NEW_FLIGHT, "1": ["GaugeUpdate", "GaugeDraw"],
                         "2": ["GaugeUpdate", "GaugeDraw"], "3": NEW_FLIGHT, "4": ["GaugeUpdate", "GaugeDraw"],
                         "5": ["GaugeUpdate", "GaugeDraw"]}, f"the routines called: {called}")
        install = [l for l in trace_of(run, "GaugeInstall") if l.startswith("install elements")]
        gauge_base = int(install[0].split(", ")[1].rstrip(")"), 16) if install else None
        check(gauge_base is not None and gauge_base % 0x10000 == 0, f"GaugeInstall's word is not a module handle: {install}")
        check(any("gets a text buffer of 17 bytes" in l for l in trace_of(run, "GaugeInstall")),
              "the string element's text buffer is not the panel system's 17 bytes")
        # The panel system resets the failure list of the face and both lamps:
        # one record of 12 bytes and the closing one.
        resets = [l for l in trace_of(run, "GaugeInstall") if l.startswith("the failure list ")]
        check(len(resets) == 3 and all(l.endswith("is reset: 1 records of 12 bytes and the closing one") for l in resets),
              f"failure lists reset: {resets}")
        generate = [l for l in run.trace if "generate elements(" in l]
        check(len(generate) == 2 and all(l.endswith(", 2)") for l in generate), f"generate elements: {generate}")

        hidden = with_column(flight_file("click.csv"), os.path.join(work, "hidden.csv"), "panel_shown",
                             lambda i: int(i not in (0, 1, 4)))
        run = fly(hidden)
        called = routines_by_update(run)
        check(called == {"0": ["GaugeQuery"], "2": ["GaugeInstall"] + NEW_FLIGHT, "3": ["GaugeUpdate", "GaugeDraw"],
                         "5": ["GaugeUpdate", "GaugeDraw"], "-": ["GaugeKill"]}, f"with the window hidden: {called}")
        blank = [line["update"] for line in run.lines() if line["height_ft"] is None and line["red"] is None]
        check(blank == [0, 1, 4] and len(run.log) == 6, f"hidden updates {blank} of {len(run.log)}")
        # The click of row 2 comes after the gauge is installed and initialized.
        check(run.plays() == {2: ["KLICK1"]}, f"with the window hidden: plays {run.plays()}")
        # The gauge picture takes its states from the updates that drew the gauge.
        picture = os.path.join(work, "gauge.png")
        done = launch("fly", hidden, "--gauge", ARGS.gauge, "--frames", picture)
        check(os.path.exists(picture) and "takes that from flights/four-lamps.csv" in done.stderr,
              f"the picture of a flight hidden at first: {done.stderr!r}")


def case_new_flights():
    """The demo with a new flight every 500 updates plays every callout that
    the one long flight plays, at the same updates: the gauge gives back the
    nine sounds of each initialize at the next one and loads them into the
    same slots, and its alert state carries on. The trace shows a release
    for every buffer made."""
    demo = os.path.join(ARGS.source, "flights", "demo.csv")
    reference = fly(demo)
    with tempfile.TemporaryDirectory(prefix="kelmora-new-flights-") as work:
        for every in (500, 2000):
            flight = with_column(demo, os.path.join(work, f"every-{every}.csv"), "new_flight",
                                 lambda i: int(i > 0 and i % every == 0))
            run = fly(flight)
            differ = sorted(u for u in set(run.plays()) | set(reference.plays())
                            if run.plays().get(u) != reference.plays().get(u))
            check(not differ, f"every {every}: plays differ from the single flight's at updates {differ[:6]}: "
                  f"{[(u, run.plays().get(u), reference.plays().get(u)) for u in differ[:3]]}")
            initializes = sum(1 for l in run.trace if l.endswith("GaugeInitialize: called"))
            made = [l for l in run.trace if re.search(r"CreateSoundBuffer\(.*= DS_OK", l)]
            released = [l for l in run.trace if re.search(r"dsound buffer \d+ Release\(\) = 0 references", l)]
            check(initializes == len(reference.lines()) // every + (len(reference.lines()) % every > 0),
                  f"every {every}: {initializes} initializes")
            check(len(made) == 9 * initializes and len(released) == len(made),
                  f"every {every}: {len(made)} buffers made, {len(released)} released")


# Cells off the simulator's grid, and what the gauge is given for them: each
# token's type, rounded to the nearest (halves to even).
TOKEN_GRID = [
    # column,       cell,        as flown
    ("altitude_m",  304.8,       19975373 / 65536),         # metres in 1/65536
    ("ground_m",    1.001,       256 / 256),                # 1/256 m
    ("vs_mps",      -15.24,      -3901 / 256),              # 1/256 m/s
    ("airspeed_kt", 150.004,     19201 / 128),              # 1/128 kt
    ("gear",        8191.5,      8192),                     # unsigned 32-bit
    ("flaps",       0.4,         0),
    ("gs_dev",      -15.5,       -16),                      # a signed byte
    ("on_ground",   0.2,         0),                        # 0 or 1
]

# Cells outside what a token holds, refused with the range.
OFF_THE_GRID = [
    ("gs_dev", "200", "token 41 holds: -128 to 127"),
    ("gs_dev", "-128.6", "token 41 holds: -128 to 127"),
    ("on_ground", "1.5", "token 60 holds: 0 to 1"),
    ("gear", "-1", "token 333 holds: 0 to 4294967295"),
    ("flaps", "4294967295.6", "token 329 holds: 0 to 4294967295"),
    ("vs_mps", "8388608", "token 65 holds: -8388608 to 8388607.99609375"),
    ("airspeed_kt", "-16777216.01", "token 61 holds: -16777216 to 16777215.9921875"),
    ("altitude_m", "2147483648", "token 73 holds: -2147483648 to 2147483647.9999847"),
]


def case_token_grid():
    """The host gives the gauge each cell on its token's grid, as the
    simulator would hold it; the records and the height the gauge works
    out show it, the writer of flight files puts cells on the same grid, and
    a cell outside a token's range is refused with FILE:LINE and the range."""
    columns = [c for c, _, _ in TOKEN_GRID]
    with tempfile.TemporaryDirectory(prefix="kelmora-grid-") as work:
        path, data = os.path.join(work, "grid.csv"), os.path.join(work, "records.tsv")
        open(path, "w").write(",".join(columns) + "\n" + (",".join(repr(v) for _, v, _ in TOKEN_GRID) + "\n") * 2)
        run = fly(path, "--records", data)
        flown = open(data).read().splitlines()
        header = flown[0].split("\t")
        for line in flown[1:]:
            cells = dict(zip(header, line.split("\t")))
            for column, cell, want in TOKEN_GRID:
                check(float(cells[column]) == want, f"{column} {cell} flown as {cells[column]!r}, not {want!r}")
        for column, cell, want in TOKEN_GRID:
            check(on_grid(column, cell) == want, f"the flight-file writer puts {column} {cell} at {on_grid(column, cell)!r}")
        grid = dict((c, w) for c, _, w in TOKEN_GRID)
        check(run.lines()[1]["height_ft"] == height_ft(grid["altitude_m"], grid["ground_m"]),
              f"the gauge's height {run.lines()[1]['height_ft']!r} is not of the grid's cells")
        for column, cell, message in OFF_THE_GRID:
            cells = [cell if c == column else "0" for c in columns]
            open(path, "w").write("# one row\n" + ",".join(columns) + "\n" + ",".join(cells) + "\n")
            run = fly(path, expect_status=2, quiet=False)
            want = f'{path}:3: column "{column}": "{cell}" is outside what {message}\n'
            check(run.stderr == want and run.log == [], f"{column} {cell}: stderr {run.stderr!r}")


def case_thousand_lives():
    """A thousand lives in one load: every life loads its nine sounds into the
    same slots 1 to 9, one device serves them all, and every GaugeKill gives
    each buffer back to no references (the host warns of any it leaves)."""
    run = fly(flight_file("click.csv"), "--lives", "1000")
    check(len({line["life"] for line in run.log}) == 1000, "not every life flew")
    slots1, _ = buffer_slots(run, 1)
    check(len(slots1) == 9, f"life 1 made {len(slots1)} buffers")
    lives = {}
    for line in run.trace:
        m = re.match(r"^L(\d+) U\S+ (\w+): .*(CreateSoundBuffer\(.*into (0x[0-9a-f]+)|Release\(\) = (\d+) references)", line)
        if m:
            made, freed = lives.setdefault(int(m.group(1)), ([], []))
            (made if m.group(4) else freed).append(int(m.group(4), 16) if m.group(4) else int(m.group(5)))
    check(sorted(lives) == list(range(1, 1001)), "some lives made or released no buffer")
    for life, (made, freed) in lives.items():
        check(made == slots1, f"life {life} loads into {made}, not slots 1 to 9")
        check(freed == [0] * 9, f"life {life}: GaugeKill leaves references {freed}")
    devices = [l for l in run.trace if re.search(r"DirectSoundCreate\(.*= DS_OK", l)]
    check(len(devices) == 1, f"{len(devices)} devices for a thousand lives")


# Each DirectSound call the gauge makes, failing once: the sound whose load
# met the failure is silent and every other one still plays; the lamps do
# not change; nothing crashes. The first load is SINKRATE's, the first play
# SINKRATE's too.
DIRECTSOUND_FAULTS = [
    # plan,                    silent sound,  what the host then says
    ("DirectSoundCreate:1",    "SINKRATE",    ""),
    ("SetCooperativeLevel:1",  None,          ""),
    ("CreateSoundBuffer:1",    "SINKRATE",    ""),
    ("Lock:1",                 "SINKRATE",    ""),
    ("SetSpeakerConfig:1",     None,          ""),
    ("Play:1",                 "SINKRATE",    ""),
    # A buffer that keeps its reference is the driver's to free; the gauge
    # empties its slot all the same and goes on.
    ("Release:1",              None,          "GaugeKill left 1 sound buffers holding a reference"),
]


def case_directsound_faults():
    flight = flight_file("all-callouts.csv")
    baseline = fly(flight)
    check(sorted({p for plays in baseline.plays().values() for p in plays}) == sorted(CALLOUTS),
          f"all-callouts.csv plays {baseline.plays()}, not every sound")
    lamps = [(line["red"], line["yellow"]) for line in baseline.log]
    for plan, silent, warning in DIRECTSOUND_FAULTS:
        run = fly(flight, "--ds-fail", plan, quiet=not warning)
        check(warning in run.stderr, f"{plan}: stderr {run.stderr!r}")
        expected = {u: [p for p in plays if p != silent] for u, plays in baseline.plays().items()}
        check(run.plays() == {u: p for u, p in expected.items() if p}, f"{plan}: plays {run.plays()}")
        check([(line["red"], line["yellow"]) for line in run.log] == lamps, f"{plan}: the lamps changed")


def resource_data_entry(module, type_name, name):
    """Where, in the bytes of a module file, the resource data entry of the
    first language of resource `name` of type `type_name` lies (its words:
    RVA, size, code page, 0), and the image's SizeOfImage."""
    nt, = struct.unpack_from("<I", module, 0x3C)
    sections, optional_bytes = struct.unpack_from("<H12xH", module, nt + 6)
    optional = nt + 24
    image_size, = struct.unpack_from("<I", module, optional + 56)
    directory_rva, = struct.unpack_from("<I", module, optional + 96 + 2 * 8)  # data directory 2: resources
    section_table = optional + optional_bytes

    def file_offset(rva):
        for n in range(sections):
            size, address, _, raw = struct.unpack_from("<IIII", module, section_table + 40 * n + 8)
            if address <= rva < address + size:
                return raw + rva - address
        raise ValueError(f"no section holds RVA {rva:#x}")

    root = file_offset(directory_rva)

    def named(offset):
        length, = struct.unpack_from("<H", module, root + offset)
        return module[root + offset + 2:root + offset + 2 + 2 * length].decode("utf-16-le")

    def entry(directory, wanted):
        names, numbers = struct.unpack_from("<HH", module, directory + 12)
        for n in range(names + numbers):
            key, target = struct.unpack_from("<II", module, directory + 16 + 8 * n)
            if wanted is None or key & 0x80000000 and named(key & 0x7FFFFFFF) == wanted:
                return target & 0x7FFFFFFF
        raise KeyError(wanted)

    languages = root + entry(root + entry(root, type_name), name)
    return root + entry(languages, None), image_size


# Damaged downloads: one sound's resource directory entry rewritten in a copy
# of the module, (what, sound, its new RVA and size from the old ones and the
# image's size). The module must not read it, and only that sound is silent.
CORRUPT_RESOURCES = [
    ("pointed outside the image", "SINKRATE", lambda rva, size, image: (image, size)),
    ("running one byte past the image", "KLICK1", lambda rva, size, image: (rva, image - rva + 1)),
]


def case_corrupt_resources():
    flight = flight_file("all-callouts.csv")
    baseline = fly(flight)
    lamps = [(line["red"], line["yellow"]) for line in baseline.log]
    module = open(ARGS.gauge, "rb").read()
    for what, sound, damage in CORRUPT_RESOURCES:
        with tempfile.TemporaryDirectory(prefix="kelmora-corrupt-") as work:
            damaged = bytearray(module)
            at, image_size = resource_data_entry(damaged, "WAV", sound)
            rva, size = struct.unpack_from("<II", damaged, at)
            struct.pack_into("<II", damaged, at, *damage(rva, size, image_size))
            path = os.path.join(work, "Kelmora.gau")
            open(path, "wb").write(damaged)
            run = fly(flight, "--gauge", path)
            # The host reads the damaged module's sounds as safely as the gauge.
            audio = os.path.join(work, "cockpit.wav")
            done = launch("fly", flight, "--gauge", path, "--audio", audio)
            check(f"the gauge's sound \"{sound}\" does not lie inside the module" in done.stderr
                  and os.path.exists(audio), f"{what}: the cockpit audio: {done.stderr!r}")
        expected = {u: [p for p in plays if p != sound] for u, plays in baseline.plays().items()}
        check(run.plays() == {u: p for u, p in expected.items() if p}, f"{what}: plays {run.plays()}")
        check(buffer_slots(run, 1)[1] == [c for c in CALLOUTS if c != sound], f"{what}: loaded {buffer_slots(run, 1)[1]}")
        check([(line["red"], line["yellow"]) for line in run.log] == lamps, f"{what}: the lamps changed")


def case_lamps_in_frames():
    """The drawn frames show the face with each lit lamp's bitmap over it; a
    frame is written at the first update and whenever the picture changes."""
    run = fly(flight_file("lamps.csv"))
    states, changes = set(), []
    previous = None
    for line in run.lines():
        state = (line["red"], line["yellow"])
        states.add((state[0] >= 0, state[1] >= 0))
        if state != previous:
            changes.append(line["update"])
            name = f"life1-update{line['update']:04d}.ppm"
            check(run.frames.get(name) == composite(*state), f"frame {name} is not the face with lamps {state}")
        previous = state
    check(sorted(run.frames) == [f"life1-update{u:04d}.ppm" for u in changes],
          f"frames {sorted(run.frames)} for changes at {changes}")
    check(states == {(False, False), (False, True), (True, True), (True, False)}, f"lamp states seen: {states}")


def frame_files(directory):
    """{name: bytes} of the files of a directory."""
    return {name: open(os.path.join(directory, name), "rb").read() for name in sorted(os.listdir(directory))}


def case_faces():
    """--faces keeps each distinct face once and a line for each change of
    face: the same changes, faces and bytes as --frame-dir's every frame, in
    a flight of several lives with a hidden window, and in cells. The
    launcher's --frame-dir, made from the faces, is the host's own."""
    with tempfile.TemporaryDirectory(prefix="kelmora-faces-") as work:
        flight = os.path.join(work, "hidden.csv")
        rows = [dict(row, panel_shown=0.0 if 20 <= n < 30 else 1.0) for n, row in
                enumerate(flight_rows(flight_file("lamps.csv")))]
        write_flight(flight, rows)
        host = HostProgram(ARGS.wine_run, ARGS.prefix, ARGS.host)
        for what, options, name in (("three lives", ["--lives", "3"], "life{1}-update{2:04d}.ppm"),
                                    ("cells", ["--cell-rows", "15", "--lives", "2"],
                                     "cell{0:04d}-life{1}-update{2:04d}.ppm")):
            os.mkdir(os.path.join(work, what))
            frames, faces = os.path.join(work, what, "frames"), os.path.join(work, what, "faces")
            status, _, stderr = host.run([flight, "--gauge", ARGS.gauge, "--frame-dir", frames, "--faces", faces,
                                          *options], timeout=120)
            check(status == 0, f"{what}: exit status {status}: {stderr}")
            lines = open(os.path.join(faces, "changes.tsv")).read().splitlines()
            cells = options[0] == "--cell-rows"
            check(lines[:1] == ["cell\tlife\tupdate\tface" if cells else "life\tupdate\tface"],
                  f"{what}: the header is {lines[:1]}")
            changes = [tuple(map(int, line.split("\t"))) for line in lines[1:]]
            drawn = frame_files(frames)
            face = frame_files(faces)
            del face["changes.tsv"]
            check(sorted(drawn) == sorted(name.format(*((0,) * (not cells) + change[:-1])) for change in changes),
                  f"{what}: frames {sorted(drawn)[:6]}..., changes {changes[:6]}...")
            for change in changes:
                frame = drawn.get(name.format(*((0,) * (not cells) + change[:-1])))
                check(face.get(f"face{change[-1]}.ppm") == frame, f"{what}: face {change[-1]} is not the frame of {change}")
            numbers = [n for *_, n in changes]
            firsts = sorted(set(numbers), key=numbers.index)
            check(firsts == list(range(len(face))) and len(set(face.values())) == len(face) == 4,
                  f"{what}: faces {sorted(face)}, numbered {firsts} as first drawn, not four distinct ones")
            if not cells:
                mine = os.path.join(work, "launcher-frames")
                done = launch("fly", flight, "--gauge", ARGS.gauge, "--lives", "3", "--frame-dir", mine)
                check(done.returncode == 0 and frame_files(mine) == drawn,
                      f"./kelmora fly --frame-dir: {sorted(frame_files(mine)) if os.path.isdir(mine) else None}, "
                      f"not the host's frames; stderr {done.stderr!r}")


def case_clicks():
    """A click calls the gauge's mouse function only inside the clickable
    rectangle (face columns 2 to 29, rows 16 to 30), and not after kill."""
    path = flight_file("click.csv")
    points = [((15, 24), True), ((2, 16), True), ((29, 30), True),
              ((1, 24), False), ((30, 24), False), ((15, 15), False), ((15, 31), False)]
    for (x, y), inside in points:
        run = fly(path, "--click-at", f"{x},{y}")
        yellow = [line["yellow"] for line in run.lines()]
        if inside:
            check(run.plays() == {2: ["KLICK1"]}, f"click at {x},{y}: plays {run.plays()}")
            check(yellow == [DARK, DARK] + [LIT_YELLOW] * 4, f"click at {x},{y}: yellow {yellow}")
        else:
            check(run.plays() == {} and yellow == [DARK] * 6, f"click at {x},{y} reached the gauge")
    # After GaugeKill the mouse list is unregistered: a click then must not
    # engage the cancel, which life 2 would show lit from its first update.
    run = fly(flight_file("token-age.csv"), "--lives", "2", "--click-after-kill")
    check(run.lines(2)[0]["yellow"] == DARK, "a click after kill reached the gauge")
    check(any("no mouse list is registered" in l for l in trace_of(run, "click")), "the click after kill is not traced")


def on_panel(face, width, height):
    """A 32 x 33 face as the panel shows it at width x height: nearest
    neighbour, panel pixel (x, y) showing face pixel (x * 32 // width, y * 33 // height)."""
    return [face[(y * 33 // height) * 32 + x * 32 // width] for y in range(height) for x in range(width)]


def frames_of(directory):
    """{update: (width, height, pixels)} of the frames of life 1 in a --frame-dir."""
    return {int(name[12:16]): read_ppm(os.path.join(directory, name)) for name in sorted(os.listdir(directory))
            if name.startswith("life1-update")}


# Gauge lines and the size the panel shows the gauge at.
PANEL_SIZES = [
    ("gauge05=Kelmora, 400, 300, 96", (96, 99)),           # a height that follows the face's aspect
    ("gauge00=KELMORA, 5, 5, 45", (45, 46)),               # 46.4, truncated; the file name in any case
    ("gauge01=Kelmora, 0, 0, 64, 40", (64, 66)),           # FS98 reads no height
    ("gauge02=Kelmora, 10, 20", (100, 103)),               # no width: the header's sizeMm, 100
    ("gauge03=Kelmora, 10, 20, 16  // small", (16, 16)),   # smaller than the face, with a comment
]


def case_panel_scaling():
    """Each frame the host writes is of the gauge's size on the panel and
    shows the face and its lit lamps scaled there; so does the gauge picture."""
    flight = flight_file("lamps.csv")
    for line, (width, height) in PANEL_SIZES:
        with tempfile.TemporaryDirectory(prefix="kelmora-panel-") as work:
            run = fly(flight, "--panel", line, "--frame-dir", work, quiet=False)
            check(all(": note: " in l for l in run.stderr.splitlines()), f"{line}: stderr {run.stderr!r}")
            frames = frames_of(work)
        states = {l["update"]: (l["red"], l["yellow"]) for l in run.lines()}
        check(len(frames) >= 4, f"{line}: {len(frames)} frames")
        for update, (w, h, pixels) in frames.items():
            check((w, h) == (width, height), f"{line}: frame {update} is {w} x {h}, not {width} x {height}")
            check(pixels == on_panel(composite(*states[update]), w, h),
                  f"{line}: frame {update} is not the face with lamps {states[update]} at {w} x {h}")
    line, (width, height) = PANEL_SIZES[0]
    with tempfile.TemporaryDirectory(prefix="kelmora-picture-") as work:
        picture_path = os.path.join(work, "gauge.png")
        launch("fly", flight, "--gauge", ARGS.gauge, "--panel", line, "--frames", picture_path)
        picture = read_png(open(picture_path, "rb").read())
    layout = gauge_picture.Layout(width, height)
    check(picture[:2] == (layout.width, layout.height), f"{line}: a picture of {picture[:2]}")
    for n, state in enumerate([(DARK, DARK), (LIT_RED, DARK), (DARK, LIT_YELLOW), (LIT_RED, LIT_YELLOW)]):
        check(face_at(picture, n, layout) == on_panel(composite(*state), width, height),
              f"{line}: the picture's face {n} is not the face with lamps {state}")


# Clicks in the panel window's pixels, at and around the edges of the
# scaled click area: (gauge line, its corner and size, the panel pixels).
PANEL_CLICKS = [
    ("gauge05=Kelmora, 400, 300, 96", (400, 300, 96, 99),
     [(406, 348), (489, 392), (405, 370), (490, 370), (447, 347), (447, 393), (15, 24)]),
    ("gauge05=Kelmora, 0, 0, 45", (0, 0, 45, 46),
     [(2, 22), (40, 41), (1, 30), (41, 30), (20, 21), (20, 42), (3, 23), (42, 43)]),
]


def case_panel_clicks():
    """A click reaches the gauge exactly where the panel system puts its
    click area: the box (2, 16, 28, 15) in face pixels, each of x, y, width
    and height scaled to the panel and truncated on its own. The flight
    file's own clicks fall on face point (15, 24) wherever the panel puts the
    gauge."""
    path = flight_file("click.csv")
    for line, (left, top, width, height), points in PANEL_CLICKS:
        area_x, area_y = 2 * width // 32, 16 * height // 33
        area_right, area_bottom = area_x + 28 * width // 32, area_y + 15 * height // 33
        for point in [None] + points:
            if point is None:  # the flight file's own click
                at, inside = [], True
            else:
                x, y = point
                at = ["--click-at", f"{x},{y}"]
                inside = area_x <= x - left < area_right and area_y <= y - top < area_bottom
            run = fly(path, "--panel", line, *at, quiet=False)
            yellow = [l["yellow"] for l in run.lines()]
            where = f"{line}: click at {point or 'face point (15, 24)'}"
            if inside:
                check(run.plays() == {2: ["KLICK1"]} and yellow == [DARK, DARK] + [LIT_YELLOW] * 4,
                      f"{where}: plays {run.plays()}, yellow {yellow}")
            else:
                check(run.plays() == {} and yellow == [DARK] * 6, f"{where} reached the gauge")
    # The boxes scaled in place are the module's as loaded again in every life.
    run = fly(path, "--panel", PANEL_CLICKS[0][0], "--lives", "3", quiet=False)
    check(all(run.plays(life) == {2: ["KLICK1"]} for life in (1, 2, 3)),
          f"three lives: plays {[run.plays(life) for life in (1, 2, 3)]}")


PANEL_CFG = """\
[Window Titles]
Window00=Main panel
Window01=GPWS
Window02=Spare

[Window00]
file=panel.bmp
gauge00=Cessna!Airspeed, 10, 10
gauge01=Cessna, 100, 10

[Window01]
// the warning gauge at three times its size
gauge00=Kelmora, 100, 50, 96   // GPWS

[Window02]
gauge00=Kelmora, 0, 0, 32
"""

TITLES = "[Window Titles]\nWindow00=Main\nWindow01=GPWS\n"

# Panel configurations that place no gauge: (file text, options, message).
BAD_PANEL_CFGS = [
    (TITLES + "[Window01]\ngauge00=Kelmora, 100, 50, 0\n", [],
     '{path}:5: the width "0" reads as 0 pixels; it must be from 1 to 4096 pixels'),
    (TITLES + "[Window00]\ngauge00=Cessna!Airspeed, 1, 1\n", [],
     "{path}: no [WindowNN] section has a gauge line that names Kelmora (FS98 looks for its first field and .gau in "
     "Gauges)"),
    (PANEL_CFG, ["--window", "0"], "{path}:6: [Window00] has no gauge line that names Kelmora"),
    (PANEL_CFG, ["--window", "7"], "{path}: there is no section [Window07]"),
    (None, [], "{path}: cannot open the panel configuration"),
]


def case_panel_cfg():
    """--panel-cfg takes the gauge's line from the window asked for, or from
    the first that places it; a file that places no gauge is refused with
    FILE:LINE and status 2, and no output may take the file's place."""
    flight = flight_file("lamps.csv")
    with tempfile.TemporaryDirectory(prefix="kelmora-cfg-") as work:
        cfg = os.path.join(work, "panel.cfg")
        open(cfg, "w").write(PANEL_CFG)
        for options, size in (([], (96, 99)), (["--window", "2"], (32, 33)), (["--window", "1"], (96, 99))):
            frames = os.path.join(work, "frames" + "".join(options))
            fly(flight, "--panel-cfg", cfg, *options, "--frame-dir", frames, quiet=False)
            sizes = {(w, h) for w, h, _ in frames_of(frames).values()}
            check(sizes == {size}, f"--panel-cfg {' '.join(options)}: frames of {sizes}, not {size}")
        for text, options, message in BAD_PANEL_CFGS:
            path = os.path.join(work, "bad.cfg")
            if os.path.exists(path):
                os.remove(path)
            if text is not None:
                open(path, "w").write(text)
            run = fly(flight, "--panel-cfg", path, *options, expect_status=2, quiet=False)
            check(run.stderr == message.format(path=path) + "\n" and run.log == [],
                  f"{message}: stderr {run.stderr!r}")
        # The launcher passes the placement on, and keeps the file an input.
        picture = os.path.join(work, "gauge.png")
        launch("fly", flight, "--gauge", ARGS.gauge, "--panel-cfg", cfg, "--window", "1", "--frames", picture)
        layout = gauge_picture.Layout(96, 99)
        check(read_png(open(picture, "rb").read())[:2] == (layout.width, layout.height), "the launcher's picture")
        done = launch("fly", flight, "--gauge", ARGS.gauge, "--panel-cfg", cfg, "--log", cfg, expect_status=2)
        check("would overwrite" in done.stderr and "given as --panel-cfg" in done.stderr and open(cfg).read() == PANEL_CFG,
              f"an output on the panel configuration: {done.stderr!r}")


def panel_bitmap(path, width):
    """A panel window's bitmap of `width` pixels and one row."""
    row = bytes(3 * width + (-3 * width) % 4)
    header = struct.pack("<2sIHHIIiiHHIIiiII", b"BM", 54 + len(row), 0, 0, 54, 40, width, 1, 1, 24, 0, len(row),
                         3780, 3780, 0, 0)
    open(path, "wb").write(header + row)


# Gauge lines, in a panel.cfg ({line} in its [Window01]) or alone (--panel),
# as FS98 reads them: (what, panel.cfg or None for --panel, the line, exit
# status, what stderr holds, the gauge's size on the panel when it loads).
# The window's bitmap is 640 pixels wide over size_mm 320: 2 pixels a unit.
PANEL_WINDOW = """\
[Window Titles]{titles_comment}
Window00=Main panel
Window01=GPWS

[Window00]
gauge00=Cessna, 1, 1

[Window01]{section_comment}
file=gpws.bmp
size_mm=320
{line}
"""


def gauge_line_of(length):
    """The FS98 gauge line, made `length` characters long by its comment."""
    line = "gauge00=Kelmora, 200, 150, 32 // "
    return line + "x" * (length - len(line))


PANEL_LINES = [
    ("the FS98 form, in size_mm units", PANEL_WINDOW, "gauge00=Kelmora, 200, 150, 32", 0, "", (64, 66)),
    ("no width: the header's 100 units", PANEL_WINDOW, "gauge00=Kelmora, 0, 0", 0, "", (200, 206)),
    ("the later MODULE!GAUGE form", PANEL_WINDOW, "gauge00=Kelmora!Kelmora, 200, 150, 32", 2,
     'FS98 takes the whole first field "Kelmora!Kelmora" as the module\'s file name, and looks for '
     '"Kelmora!Kelmora.gau" in Gauges (simulators from the 2000 version read MODULE!GAUGE; FS98 does not). '
     'The line FS98 loads: "gauge00=Kelmora, 200, 150, 32"', None),
    ("a gap in the numbering", PANEL_WINDOW, "gauge00=Cessna, 1, 1\ngauge02=Kelmora, 200, 150, 32", 2,
     "FS98 reads [Window01]'s gauge lines from gauge00 and stops at gauge01, the first number missing, so it "
     'never reads gauge02. The line FS98 loads: "gauge01=Kelmora, 200, 150, 32"', None),
    ("a number of one digit", PANEL_WINDOW, "gauge0=Kelmora, 200, 150, 32", 2,
     'FS98 reads the line gauge00, not gauge0. The line FS98 loads: "gauge00=Kelmora, 200, 150, 32"', None),
    ("a number used twice", PANEL_WINDOW, "gauge00=Cessna, 1, 1\ngauge00=Kelmora, 200, 150, 32", 2,
     "FS98 reads only the first gauge00 of [Window01], on line 11; give this line a number of its own", None),
    ("a width of 64.5", PANEL_WINDOW, "gauge00=Kelmora, 200, 150, 64.5", 0,
     'note: FS98 reads the width "64.5" as 64, as C\'s atoi reads a number', (128, 132)),
    ("an x of -4", PANEL_WINDOW, "gauge00=Kelmora, -4, 150, 32", 0, "", (64, 66)),
    ("five fields", PANEL_WINDOW, "gauge00=Kelmora, 200, 150, 32, 40", 0,
     'note: FS98 reads no height: "40" is not read; the height follows the width and the face\'s shape', (64, 66)),
    ("no line for the file", PANEL_WINDOW, "gauge00=Kelmora2, 200, 150, 32", 2,
     "no [WindowNN] section has a gauge line that names Kelmora (FS98 looks for its first field and .gau in Gauges)",
     None),
    ("a file named otherwise", None, "gauge05=Kelmor, 4, 3", 2,
     '--panel: FS98 looks for "Kelmor.gau" in Gauges, but the module flown is "Kelmora.gau". '
     'The line that loads it: "gauge05=Kelmora, 4, 3"', None),
    ("--panel, in pixels", None, "gauge05=Kelmora, 400, 300, 64", 0,
     "--panel: note: x, y and the width are taken as panel pixels", (64, 66)),
    ("--panel, the later form", None, "gauge05=Kelmora!Kelmora, 400, 300, 64", 2,
     'The line FS98 loads: "gauge05=Kelmora, 400, 300, 64"', None),
    ("control characters and a long value", None, "gauge05=Kelmora\x1b[2J" + "9" * 20000 + ", 4, 3", 2,
     '"Kelmora\\x1b[2J' + "9" * 69 + '..."', None),
    ("a line of 1 MiB", PANEL_WINDOW, gauge_line_of(1 << 20), 0, "", (64, 66)),
    ("a line longer than 1 MiB", PANEL_WINDOW, gauge_line_of((1 << 20) + 1), 2,
     ":11: the line is longer than a panel configuration's lines can be (1 MiB)", None),
]


def case_panel_lines():
    """A table of gauge lines and panel files, read as FS98 reads them: the
    forms it loads fly at the size it gives them; a line it would not load is
    refused with status 2, the reason and the line that would load."""
    flight = flight_file("lamps.csv")
    with tempfile.TemporaryDirectory(prefix="kelmora-lines-") as work:
        panel_bitmap(os.path.join(work, "gpws.bmp"), 640)
        cfg = os.path.join(work, "panel.cfg")
        for what, text, line, status, message, size in PANEL_LINES:
            if text is None:
                options = ["--panel", line]
            else:
                open(cfg, "w").write(text.format(line=line, titles_comment="", section_comment=""))
                options = ["--panel-cfg", cfg]
            frames = os.path.join(work, "frames-" + what.replace(" ", "-"))
            run = fly(flight, *options, "--frame-dir", frames, expect_status=status, quiet=False)
            check(message in run.stderr, f"{what}: stderr {run.stderr!r}")
            if status:
                check(run.log == [] and len(run.stderr.splitlines()) == 1, f"{what}: flew, or said more: {run.stderr!r}")
            else:
                sizes = {(w, h) for w, h, _ in frames_of(frames).values()}
                check(sizes == {size}, f"{what}: frames of {sizes}, not {size}")
    # The panel file's own forms: UTF-16 with its byte-order mark, comments
    # after the section headers, a line in a virtual cockpit, an unlisted window.
    with tempfile.TemporaryDirectory(prefix="kelmora-files-") as work:
        panel_bitmap(os.path.join(work, "gpws.bmp"), 640)
        cfg = os.path.join(work, "panel.cfg")
        good = PANEL_WINDOW.format(line="gauge00=Kelmora, 200, 150, 32", titles_comment="", section_comment="")
        files = [
            ("UTF-16", good.replace("\n", "\r\n").encode("utf-16"), 0, "", (64, 66)),
            ("UTF-8 with its mark", "\ufeff".encode() + good.encode(), 0, "", (64, 66)),
            ("comments after the headers", PANEL_WINDOW.format(line="gauge00=Kelmora, 200, 150, 32",
                                                                titles_comment="  ; the windows",
                                                                section_comment=" ; GPWS").encode(), 0, "", (64, 66)),
            ("a virtual cockpit", good.replace("[Window01]", "[VCockpit01]").encode(), 2,
             f"{cfg}:11: the line is in [VCockpit01], a virtual cockpit, which FS98 does not have; place it in a "
             "[WindowNN] section", None),
            ("an unlisted window", good.replace("[Window01]", "[Window03]").encode(), 2,
             f"{cfg}:11: [Window03] is not listed in [Window Titles] (it lists Window00 to Window01), and FS98 loads "
             'only the windows listed there, from Window00 without a gap. The line that loads it, under [Window '
             'Titles]: "Window03=Kelmora", with every number before it', None),
            ("no bitmap: pixels", good.replace("file=gpws.bmp", "file=missing.bmp").encode(), 0,
             f'{cfg}:11: note: x, y and the width are taken as panel pixels: its bitmap "missing.bmp" is not there',
             (32, 33)),
        ]
        # A line's bound is in characters, whatever the file's encoding.
        files.append(("UTF-16, a line of 1 MiB", PANEL_WINDOW.format(line=gauge_line_of(1 << 20), titles_comment="",
                                                                     section_comment="").encode("utf-16"), 0, "",
                      (64, 66)))
        files.append(("a NUL and an escape in the line", good.replace("150, 32", "150, 32\0\x1b[2J").encode(), 0,
                      'note: FS98 reads the width "32\\x00\\x1b[2J" as 32', (64, 66)))
        for what, data, status, message, size in files:
            open(cfg, "wb").write(data)
            frames = os.path.join(work, "frames-" + what.replace(" ", "-"))
            run = fly(flight, "--panel-cfg", cfg, "--frame-dir", frames, expect_status=status, quiet=False)
            check(message in run.stderr, f"{what}: stderr {run.stderr!r}")
            if not status:
                sizes = {(w, h) for w, h, _ in frames_of(frames).values()}
                check(sizes == {size}, f"{what}: frames of {sizes}, not {size}")


# The launcher, with modules of other names and lines it cannot pass on:
# (the module's file name, the panel line, exit status, what stderr holds).
LAUNCHED_PANELS = [
    ("KELMORA.GAU", "gauge00=Kelmora, 1, 1, 64", 0, "kelmora: wrote"),
    ("My Kelmora.gau", "gauge00=My Kelmora, 1, 1, 64", 0, "kelmora: wrote"),
    ("Kelmora.dll", "gauge00=Kelmora, 1, 1, 64", 2,
     'FS98 looks for "Kelmora.gau" in Gauges, but the module flown is "Kelmora.dll", which FS98 loads under no '
     "gauge line: it takes only .gau files"),
    ("Kelmora.gau", "", 2, "--panel needs a panel.cfg gauge line"),
    ("Kelmora.gau", "gauge00=Kelmora, 1, 1, " + "9" * 40000, 2,
     "kelmora fly: --panel needs a panel.cfg gauge line of at most 4096 characters, not 'gauge00=Kelmora, 1, 1, 999"),
]


def case_launched_panels():
    """./kelmora fly places a module of any plain name with the line that
    names its file; a line it cannot pass on is refused with a message."""
    with tempfile.TemporaryDirectory(prefix="kelmora-names-") as work:
        log = os.path.join(work, "log.jsonl")
        for name, line, status, message in LAUNCHED_PANELS:
            gauge = os.path.join(work, name)
            shutil.copyfile(ARGS.gauge, gauge)
            done = launch("fly", flight_file("click.csv"), "--gauge", gauge, "--panel", line, "--log", log,
                          expect_status=status)
            check(message in done.stderr, f"{name} with {line[:40]!r}: stderr {done.stderr!r}")
            check(os.path.exists(log) == (status == 0), f"{name}: the log is {'missing' if status == 0 else 'there'}")
            if os.path.exists(log):
                os.remove(log)
            os.remove(gauge)
        # A panel file in a directory of its own, its window's bitmap beside
        # it: the line's 32 units are 64 pixels.
        panel = os.path.join(work, "My Aircraft", "panel")
        os.makedirs(panel)
        panel_bitmap(os.path.join(panel, "gpws.bmp"), 640)
        cfg = os.path.join(panel, "panel.cfg")
        open(cfg, "w").write(PANEL_WINDOW.format(line="gauge00=Kelmora, 200, 150, 32", titles_comment="",
                                                 section_comment=""))
        picture = os.path.join(work, "gauge.png")
        launch("fly", flight_file("lamps.csv"), "--gauge", ARGS.gauge, "--panel-cfg", cfg, "--frames", picture)
        layout = gauge_picture.Layout(64, 66)
        check(read_png(open(picture, "rb").read())[:2] == (layout.width, layout.height),
              "the launcher's picture is not of the window's units")


def case_fpu_precision():
    """The log is the same whatever x87 precision the host leaves the gauge in."""
    for name in ("sink-rate.csv", "token-age.csv", "all-callouts.csv"):
        reference = fly(flight_file(name)).log
        for precision in ("single", "double", "extended"):
            check(fly(flight_file(name), "--fpu", precision).log == reference, f"{name}: --fpu {precision} changes the log")


# Whole x87 control words a host may leave (--fpu-control): 24 and 64 bits
# rounding toward zero would move every height the gauge computes, and with
# the invalid operation or every exception unmasked the gauge's own
# arithmetic would trap, or the host would on a result handed back wrongly.
# Words whose reserved bits read back otherwise than given (0x0000, 0xE27F)
# draw no warning; with the denormal operand unmasked (0x027D) the host's own
# arithmetic inside its services must not trap.
FPU_CONTROL_WORDS = ["0x0C7F", "0x0F7F", "0x027F", "0x027E", "0x0240", "0x0000", "0xE27F", "0x027D"]


def case_fpu_control():
    """The demo flight's log is the same under every control word, and a
    flight with denormal cells flies under every one."""
    flight = os.path.join(ARGS.source, "flights", "demo.csv")
    reference = fly(flight).log
    with tempfile.TemporaryDirectory(prefix="kelmora-fpu-") as work:
        tiny = os.path.join(work, "denormal.csv")
        open(tiny, "w").write("altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground\n"
                              "100,0,0,150,0,0,4e-320,0\n100,4e-320,4e-320,4e-320,0,0,0,0\n")
        for word in FPU_CONTROL_WORDS:
            check(fly(flight, "--fpu-control", word).log == reference, f"--fpu-control {word} changes the demo's log")
            check(len(fly(tiny, "--fpu-control", word).log) == 2, f"--fpu-control {word}: the denormal flight")


def case_builtin_dsound():
    """Against Wine's own DirectSound: the nine sounds load and every one of
    them plays, each call returning DS_OK."""
    path = flight_file("all-callouts.csv")
    run = fly(path, "--builtin-dsound")
    check(any(re.search(r"passes the calls on to .*\\system32\\dsound\.dll", l, re.I) for l in run.trace),
          "the calls were not passed on to Wine's dsound.dll")
    calls = [l for l in run.trace if ": dsound " in l]
    results = [l.split(") = ", 1)[1].split(":")[0] for l in calls]
    check(calls and all(r == "DS_OK" or r.endswith(" references") for r in results),
          "calls that did not return DS_OK:\n" + "\n".join(l for l, r in zip(calls, results) if r != "DS_OK"))
    check(buffer_slots(run, 1)[1] == CALLOUTS, f"loaded {buffer_slots(run, 1)[1]}")
    played = sorted({sound for plays in run.plays().values() for sound in plays})
    check(played == sorted(CALLOUTS), f"played {played}")
    check(run.log == fly(path).log, "the gauge flies otherwise against Wine's DirectSound than against the recorder")


BAD_FLIGHTS = [
    # (what, file text, line at fault, what the message says)
    ("missing column", "altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,on_ground\n1,0,0,0,0,0,0\n", 1,
     'missing column "gs_dev"'),
    ("unknown column", "# comment\naltitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground,wind\n", 2,
     'unknown column "wind"; the columns are altitude_m, ground_m, vs_mps, airspeed_kt, gear, flaps, gs_dev, '
     'on_ground, click, new_flight, panel_shown, latitude, longitude, time_of_day'),
    ("column twice", "altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground,gear\n", 1,
     'column "gear" is named twice'),
    ("not a number", "altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground\n1,0,0,0,0,0,0,0\n"
     "# two\n1,0,abc,0,0,0,0,0\n", 4, 'column "vs_mps": "abc" is not a decimal number'),
    ("empty cell", "altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground\n1,0,0,,0,0,0,0\n", 2,
     'column "airspeed_kt": "" is not a decimal number'),
    ("infinite", "altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground\n1,inf,0,0,0,0,0,0\n", 2,
     'column "ground_m": "inf" is not a finite number'),
    ("nan", "altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground\n1,0,0,0,0,0,nan,0\n", 2,
     'column "gs_dev": "nan" is not a finite number'),
    ("too large", "altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground\n1e999,0,0,0,0,0,0,0\n", 2,
     'column "altitude_m": "1e999" is too large for a number'),
    ("token overflows", "altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground\n1,1e308,0,0,0,0,0,0\n", 2,
     'column "ground_m": "1e308" is outside what token 2 holds: -8388608 to 8388607.99609375'),
    ("control characters", "altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground\n"
     "1,0,0,0,\x1b[2J\"\\\x00x,0,0,0\n", 2, 'column "gear": "\\x1b[2J\\x22\\x5c\\x00x" is not a decimal number'),
    ("long cell", "altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground\n1,0,0,0,0,0," + "7" * 200
     + ",0\n", 2, 'column "gs_dev": a cell of 200 characters, longer than a number (64): "' + "7" * 80 + '..."'),
    ("long line", "altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground\n# fine\n" + "," * (1 << 21)
     + "\n", 3, "the line is longer than a flight file's lines can be (1 MiB)"),
    ("short row", "altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground\n1,0,0,0,0,0,0\n", 2,
     "7 cells, but the header on line 1 names 8 columns"),
    ("long row", "altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground\n\n1,0,0,0,0,0,0,0,0\n", 3,
     "9 cells, but the header on line 1 names 8 columns"),
    ("no rows", "# nothing\naltitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground\n", 2,
     "no rows after the header"),
    ("no header", "# nothing at all\n", 1, "no header line naming the columns"),
]

BAD_COMMAND_LINES = [
    (["--fpu", "half"], "--fpu needs single, double or extended"),
    (["--lives", "0"], "--lives needs a whole number"),
    (["--rate", "0"], "--rate needs a number of updates per second above 0"),
    (["--ds-fail", "Bogus:1"], "no such kind of call"),
    (["--ds-fail", "Play:0"], "the call number must be a whole number from 1"),
    (["--frobnicate"], "unknown option --frobnicate"),
    (["--fpu-control", "0x12345"], "--fpu-control needs an x87 control word in hexadecimal"),
    (["--fpu", "single", "--fpu-control", "0x027F"], "--fpu and --fpu-control do not go together"),
    (["--panel", "gauge05=Kelmora, 400"], "--panel: the gauge must be followed by its x and y on the panel"),
    (["--panel", "gauge05=Kelmora, 400, 300, -96"], '--panel: the width "-96" reads as -96 pixels; it must be from 1'),
    (["--panel", ""], "--panel needs a panel.cfg gauge line"),
    (["--panel", "Kelmora, 400, 300"], '--panel: "Kelmora, 400, 300" is not a gauge line: it must begin gaugeNN='),
    (["--panel", "gauge05=Terrain, 400, 300"], '--panel: FS98 looks for "Terrain.gau" in Gauges'),
    (["--window", "1"], "--window needs --panel-cfg"),
]


def case_bad_input():
    """A bad flight file is refused before anything runs: FILE:LINE: what is
    wrong, exit status 2, no log. So is a bad command line."""
    with tempfile.TemporaryDirectory(prefix="kelmora-flights-") as work:
        for what, text, line, message in BAD_FLIGHTS:
            path = os.path.join(work, what.replace(" ", "-") + ".csv")
            open(path, "w").write(text)
            run = fly(path, expect_status=2, quiet=False)
            check(run.stderr == f"{path}:{line}: {message}\n", f"{what}: stderr {run.stderr!r}")
            check(run.log == [] and run.trace == [], f"{what}: something ran")
        # Comments, blank lines, CRLF, a '+' sign and columns in another order
        # change nothing.
        # A number too small for a double reads as 0.
        rows = flight_rows(flight_file("token-age.csv"))
        columns = list(rows[0])[::-1]
        path = os.path.join(work, "reordered.csv")
        open(path, "w", newline="").write("# reordered\r\n\r\n" + ",".join(columns) + "\r\n" + "".join(
            ",".join(("+" if c == "airspeed_kt" else "") + (repr(row[c]) if row[c] or c != "gs_dev" else "-1e-400")
                     for c in columns) + "\r\n" for row in rows))
        check(fly(path).log == fly(flight_file("token-age.csv")).log, "a reordered flight file flies otherwise")
    for options, message in BAD_COMMAND_LINES:
        run = fly(flight_file("click.csv"), *options, expect_status=2, quiet=False)
        check(message in run.stderr and run.log == [], f"{options}: stderr {run.stderr!r}")
    rows = len(flight_rows(flight_file("click.csv")))
    for options, message in ((["--cell-rows", "4"], f"{rows} rows do not make whole cells of 4 rows"),
                             (["--cell-rows", "2", "--timeline"], "--timeline and --cell-rows do not go together")):
        run = fly(flight_file("click.csv"), *options, expect_status=2, quiet=False)
        check(message in run.stderr and run.log == [], f"{options}: stderr {run.stderr!r}")


# Cells that Python's float() and the host's reader may read apart, in a
# column that holds them all.
NUMBER_CELLS = ["1_0", "1 0", "\u0661", "\xa01", "+-1", "-+1", "++1", "+1", "-1", "5.", ".5", ".", "-.5e-3", "0x10",
                "1e5", "1E+5", "1e", "e5", "infinity", "INF", "+inf", "-Infinity", "nan", "-nan", "nan(1)", "1e-400",
                "-1e-310", "1e999", "-1e999", "\x0c1", "1\x0b", "1\r", "1\x1c", "\u2028"]
HEADER = "altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground"

# Files whose lines Python's own line splitting and stripping would read
# apart from the host.
LINE_FLIGHTS = [
    ("a comment with a separator of Python's lines", f"# one\x1ctwo\x85three\u2028four\n{HEADER}\n1,0,0,0,0,0,0,0\n"),
    ("a row split by a lone CR", f"{HEADER}\n1,0,0,0\r0,0,0,0\n"),
    ("CRLF lines, spaces and tabs around cells", f"{HEADER}\r\n 1 ,\t0,0,0,0,0,0,0\t\r\n"),
    ("a form feed at the end of a row", f"{HEADER}\n1,0,0,0,0,0,0,0\x0c\n"),
    ("a header cell with a vertical tab", f"{HEADER}\x0b\n1,0,0,0,0,0,0,0\n"),
    ("bytes that are not UTF-8 in a comment", f"# \udcff\udcfe\n{HEADER}\n1,0,0,0,0,0,0,0\n"),
    ("the last row without a newline", f"{HEADER}\n1,0,0,0,0,0,0,0"),
    ("a byte order mark", f"\ufeff{HEADER}\n1,0,0,0,0,0,0,0\n"),
    ("a byte order mark on the second line", f"# one\n\ufeff{HEADER}\n1,0,0,0,0,0,0,0\n"),
    ("a line of exactly 1 MiB", f"{HEADER}\n1,0,0,0,0,0,0,0\n#" + "x" * ((1 << 20) - 1) + "\n"),
]


def case_flight_reader():
    """The tools' flight reader takes the flight files the host takes and
    refuses those it refuses, at the same line: every bad flight, cells that
    Python alone would read as numbers, and lines Python alone would split
    or strip."""
    flights = [(what, text) for what, text, _, _ in BAD_FLIGHTS] + LINE_FLIGHTS + [
        (f"altitude {cell!r}", f"{HEADER}\n{cell},0,0,0,0,0,0,0\n") for cell in NUMBER_CELLS]
    with tempfile.TemporaryDirectory(prefix="kelmora-flights-") as work:
        for n, (what, text) in enumerate(flights):
            path = os.path.join(work, f"flight-{n}.csv")
            with open(path, "w", newline="", encoding="utf-8", errors="surrogateescape") as f:
                f.write(text)
            try:
                rows, refused = len(read_flight(path).rows), None
            except ToolError as error:
                rows, refused = 0, str(error)
            run = fly(path, expect_status=0 if refused is None else 2, quiet=False)
            if refused is None:
                check(run.status == 0 and len(run.log) == rows, f"{what}: the tools read {rows} rows; the host flew "
                      f"{len(run.log)} with status {run.status}: {run.stderr!r}")
            else:
                where = refused.split(": ", 1)[0] + ": "
                check(run.status == 2 and run.stderr.startswith(where),
                      f"{what}: the tools refuse it ({refused!r}); the host, with status {run.status}: {run.stderr!r}")


MISBEHAVIOUR_WARNINGS = [
    # What the misbehaving gauge does, and the warning the host gives for it.
    "GaugeQuery: query elements with 0x",                                # a root that is not the gauge's
    "install mouse list with 0x",                                        # not the face's host record + 4
    "register mouse list with 0x",                                       # a list never installed
    "initialize token variable with 0x",                                 # a record outside the module
    "token 999 is unknown to the host; it reads 0.0",
    # The call as a trace would tell it, though the host traces nothing.
    "dsound: Release on a device after its last Release (device 1 Release() = 0 references)",
    "look up token variable called from within a callback",
    "string element callback: returned with the x87 control word changed",
    "yellow lamp callback: took 0 bytes of arguments off the stack, not 4",
    "(token 61), which was not initialized this life",
    "GaugeGenerate: draw elements called outside GaugeDraw",
    "the module holds no bitmap 7; nothing is drawn for it",
    "unregister mouse list with 0x",                                     # a header that is not the gauge's
    "GaugeKill left 1 sound buffers holding a reference",
]


def case_misbehaving_gauge():
    """A gauge that misuses the services gets warnings, and the flight goes on;
    one that calls a service the host lacks, or faults, stops the host with
    status 3 and says why, never with a crash."""
    with tempfile.TemporaryDirectory(prefix="kelmora-flights-") as work:
        # The window is hidden at load, so the gauge is queried first and
        # installed when the window is shown.
        def flight(trigger):
            path = os.path.join(work, f"trigger-{trigger}.csv")
            open(path, "w").write("altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground,panel_shown\n"
                                  + "100,0,0,0,0,0,0,0,0\n" + f"100,0,0,0,0,0,{trigger},0,1\n" * 2)
            return path
        # With the denormal operand unmasked for the gauge (0x027D), the host
        # still takes the lamp's denormal value under its own control word.
        for fpu in (["--fpu", "double"], ["--fpu-control", "0x027D"]):
            run = fly(flight(0), *fpu, quiet=False)
            check(len(run.log) == 3, f"{fpu}: {len(run.log)} log lines for 3 rows")
            for warning in MISBEHAVIOUR_WARNINGS:
                check(warning in run.stderr, f"{fpu}: no warning '{warning}' in:\n{run.stderr}")
            check(all(line.startswith("kelmora-host: warning: life 1") for line in run.stderr.splitlines()),
                  f"{fpu}: stderr holds more than warnings:\n{run.stderr}")
        for trigger, message in ((1, "the gauge called the service at offset 0x8c, which the host does not offer"),
                                 (2, "GaugeUpdate: the gauge faulted: exception 0xc0000005")):
            run = fly(flight(trigger), expect_status=3, quiet=False)
            check(message in run.stderr, f"trigger {trigger}: stderr {run.stderr!r}")


# ---- The launcher and its outputs -------------------------------------------------

WARNING_CALLOUTS = ["SINKRATE", "PULLUP", "DONTSINK", "GEAR", "FLAPS", "TOLOTERRAIN", "GLIDESLOPE", "GLIDESLOPELOUD"]


def launch(*arguments, expect_status=0):
    """Runs ./kelmora with the gauge under test; returns the finished process."""
    done = subprocess.run([os.path.join(ARGS.source, "kelmora"), *arguments], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=300)
    check(done.returncode == expect_status,
          f"kelmora {' '.join(arguments)}: exit status {done.returncode}, not {expect_status}; stderr: {done.stderr}")
    return done


def fly_outputs(flight, work, **outputs):
    """./kelmora fly with the outputs named (log, audio, plot, frames) in work."""
    paths = {name: os.path.join(work, file) for name, file in outputs.items()}
    options = [item for name, path in paths.items() for item in (f"--{name}", path)]
    return launch("fly", flight, "--gauge", ARGS.gauge, *options), paths


def case_demo_flight():
    """The demo flight is what ./kelmora make-flight makes of its scenario; it
    brings every callout, one click of the cancel, and a final approach and
    landing in which the gauge stays silent and dark."""
    flight = os.path.join(ARGS.source, "flights", "demo.csv")
    with tempfile.TemporaryDirectory(prefix="kelmora-demo-") as work:
        made = os.path.join(work, "demo.csv")
        subprocess.run(["./kelmora", "make-flight", os.path.join("flights", "demo.scenario"), made],
                       check=True, cwd=ARGS.source, stdin=subprocess.DEVNULL)
        check(open(made).read() == open(flight).read(),
              "flights/demo.csv is not what ./kelmora make-flight makes of flights/demo.scenario")
    demo = read_flight(flight)
    run = fly(flight)
    lines = run.lines()
    check(len(lines) == len(demo.rows), f"{len(lines)} log lines for {len(demo.rows)} rows")
    heard = [sound for line in lines for sound in line["plays"]]
    for callout in WARNING_CALLOUTS:
        check(callout in heard, f"the demo never says {callout}")
    check(heard.count("KLICK1") == 1, f"{heard.count('KLICK1')} clicks, not one")
    check(set(heard) <= set(WARNING_CALLOUTS + ["KLICK1"]), f"unknown sounds: {set(heard) - set(CALLOUTS)}")
    final = dict(demo.phases).get("final")
    check(final is not None, f"no phase 'final' among {[name for name, _ in demo.phases]}")
    landing = lines[final:] if final is not None else []
    check(landing and all(not l["plays"] and l["red"] == DARK and l["yellow"] == DARK for l in landing),
          "the final approach and landing are not silent and dark")
    last = demo.rows[-1]
    check(last["on_ground"] > 0 and abs(lines[-1]["height_ft"] + 9) < 0.01, "the demo does not end on the ground")


def resampled_at(sound, k):
    """Sample k of a sound at the mix rate, by linear interpolation."""
    position = k * sound.rate / cockpit_audio.MIX_RATE
    i = int(position)
    after = sound.samples[min(i + 1, len(sound.samples) - 1)]
    return round(sound.samples[i] + (after - sound.samples[i]) * (position - i))


def clipped(value):
    return max(-32768, min(32767, value))


# Small mixes from made-up sounds: (what, sounds as {name: 8-bit level} of
# 2000 samples at 11025 Hz, so 4000 in the mix; a log as [(life, plays)] per
# update, 1225 mix samples each at 18 updates a second; the expected mix as
# [(first sample, end sample, value)], every other sample silent).
SYNTHETIC_MIXES = [
    ("one play", {"A": 160}, [(1, ["A"]), (1, [])], [(0, 2450, 32 * 256)]),
    ("different sounds overlap and add up", {"A": 160, "B": 96}, [(1, ["A"]), (1, ["B"]), (1, []), (1, [])],
     [(0, 1225, 32 * 256), (1225, 4000, 0), (4000, 4900, -32 * 256)]),
    ("the sum is clipped", {"A": 255, "B": 200}, [(1, ["A", "B"]), (1, []), (1, []), (1, [])],
     [(0, 4000, 32767)]),
    ("a restart cuts the earlier play", {"A": 160}, [(1, ["A"]), (1, ["A"]), (1, []), (1, [])],
     [(0, 4900, 32 * 256)]),
    ("the same sound twice in an update sounds once", {"A": 160}, [(1, ["A", "A"]), (1, []), (1, []), (1, [])],
     [(0, 4000, 32 * 256)]),
    ("a new life stops every sound", {"A": 160}, [(1, []), (1, ["A"]), (2, []), (2, [])], [(1225, 2450, 32 * 256)]),
]


def case_cockpit_audio():
    """The cockpit mix: the module's own sounds, each at its update's time;
    different sounds add up, a restart cuts the earlier play, and a kill
    silences everything."""
    path = flight_file("audio.csv")
    with tempfile.TemporaryDirectory(prefix="kelmora-audio-") as work:
        # The host saves the module's WAV resources as they are in the module.
        fly(path, "--save-sounds", os.path.join(work, "sounds"))
        saved = sorted(name[:-4] for name in os.listdir(os.path.join(work, "sounds")))
        check(saved == sorted(CALLOUTS), f"saved sounds {saved}")
        for name in saved:
            check(open(os.path.join(work, "sounds", name + ".wav"), "rb").read()
                  == open(os.path.join(ARGS.source, "res", name + ".wav"), "rb").read(),
                  f"the saved {name} is not the resource the module was built with")

        done, out = fly_outputs(path, work, audio="cockpit.wav")
        mix = read_wav(out["audio"])
    rows = len(flight_rows(path))
    check((mix.rate, mix.channels, mix.bits) == (22050, 1, 16), f"the mix is {mix.rate} Hz, {mix.channels} x {mix.bits}")
    check(len(mix.samples) == rows * 1225, f"{len(mix.samples)} samples for {rows} updates at 18 a second")
    sink, klick = (read_wav(os.path.join(ARGS.source, "res", name + ".wav")) for name in ("SINKRATE", "KLICK1"))
    # SINKRATE at update 7 (the first update reads the zero token records),
    # KLICK1 at 8 and again at 9: a mix sample of each.
    s0, k0, k1 = 7 * 1225, 8 * 1225, 9 * 1225
    sink_end = s0 + 2 * len(sink.samples)
    windows = [
        ("silence before SINKRATE", range(0, s0), lambda k: 0),
        ("SINKRATE alone, its own samples", range(s0, k0, 2), lambda k: sink.samples[(k - s0) // 2]),
        ("SINKRATE and the first KLICK1 mixed", range(k0 + (k0 - s0) % 2, k1, 2),
         lambda k: clipped(sink.samples[(k - s0) // 2] + resampled_at(klick, k - k0))),
        # (SINKRATE's own samples fall on the even offsets from s0. KLICK1 is
        # silent after its first few milliseconds, so the cut of its earlier
        # play shows in the made-up mixes below, not here.)
        ("the second KLICK1 from its start over SINKRATE", range(k1 + (k1 - s0) % 2, k1 + 2000, 2),
         lambda k: clipped(sink.samples[(k - s0) // 2] + resampled_at(klick, k - k1))),
        ("silence after SINKRATE", range(sink_end, len(mix.samples)), lambda k: 0),
    ]
    for what, samples, expected in windows:
        wrong = [k for k in samples if k >= len(mix.samples) or mix.samples[k] != expected(k)]
        check(not wrong, f"{what}: {len(wrong)} samples differ, the first at {wrong[:1]}")

    for what, levels, updates, expected in SYNTHETIC_MIXES:
        with tempfile.TemporaryDirectory(prefix="kelmora-mix-") as work:
            os.mkdir(os.path.join(work, "sounds"))
            for name, level in levels.items():
                body = bytes([level]) * 2000  # 8-bit mono, as the gauge's own sounds are
                header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(body), b"WAVE", b"fmt ", 16, 1, 1,
                                     11025, 11025, 1, 8, b"data", len(body))
                open(os.path.join(work, "sounds", name + ".wav"), "wb").write(header + body)
            log = os.path.join(work, "log.jsonl")
            with open(log, "w") as f:
                for i, (life, plays) in enumerate(updates):
                    update = i if life == 1 else i - sum(1 for l, _ in updates if l == 1)
                    f.write(json.dumps({"life": life, "update": update, "time_s": update / 18, "height_ft": 0,
                                        "plays": plays, "red": -1, "yellow": -1}) + "\n")
            out = os.path.join(work, "mix.wav")
            subprocess.run([os.path.join(ARGS.source, "kelmora"), "cockpit-audio", log, os.path.join(work, "sounds"),
                            out], check=True, stdin=subprocess.DEVNULL)
            samples = read_wav(out).samples
        want = [0] * (len(updates) * 1225)
        for first, end, value in expected:
            want[first:end] = [value] * (end - first)
        wrong = [k for k, (a, b) in enumerate(zip(samples, want)) if a != b]
        check(len(samples) == len(want) and not wrong,
              f"{what}: {len(wrong)} samples differ, the first at {wrong[:1]}: {[samples[k] for k in wrong[:1]]}")


def face_at(picture, n, layout):
    """The nth face of a gauge picture, back at one pixel per frame pixel, if
    every square of it is of one colour; else None."""
    width, _, pixels = picture
    left, top = layout.face_origin(n)
    scale = layout.scale
    face = []
    for y in range(layout.face_height):
        for x in range(layout.face_width):
            square = {pixels[(top + y * scale + dy) * width + left + x * scale + dx]
                      for dy in range(scale) for dx in range(scale)}
            if len(square) != 1:
                return None
            face.append(square.pop())
    return face


def case_gauge_picture():
    """The gauge picture shows the faces the host drew, square pixel by square
    pixel, dark, red lit, yellow lit and both lit: from the flight itself when
    it shows all four, otherwise the missing ones from flights/four-lamps.csv.
    The plot is a PNG of its size."""
    states = [(DARK, DARK), (LIT_RED, DARK), (DARK, LIT_YELLOW), (LIT_RED, LIT_YELLOW)]
    for name, lacks in (("lamps.csv", ""), ("sink-rate.csv", "yellow lit, both lit")):
        with tempfile.TemporaryDirectory(prefix="kelmora-picture-") as work:
            done, out = fly_outputs(flight_file(name), work, frames="gauge.png", plot="flight.png")
            picture = read_png(open(out["frames"], "rb").read())
            plot = read_png(open(out["plot"], "rb").read())
        layout = gauge_picture.Layout(32, 33)
        check(picture[:2] == (layout.width, layout.height), f"{name}: picture of {picture[:2]}")
        for n, (red, yellow) in enumerate(states):
            check(face_at(picture, n, layout) == composite(red, yellow),
                  f"{name}: face {n} is not the face with lamps {red, yellow}")
        told = f"does not show the gauge {lacks};" in done.stderr
        check(told if lacks else "does not show" not in done.stderr, f"{name}: stderr {done.stderr!r}")
        check(plot[:2] == (1400, 700), f"{name}: the plot is {plot[:2]}")


# Cells of the envelope sweeps against the rules: (envelope, x, y, callouts).
# A repeated cell must say the same, for each starts from a fresh load.
ENVELOPE_CELLS = [
    ("descent-rate", -2599, 1000, ()),                    # the sink-rate limit at 1000 ft is -2600
    ("descent-rate", -2601, 1000, ("SINKRATE",)),
    ("descent-rate", -2601, 1000, ("SINKRATE",)),
    ("descent-rate", -3649, 1000, ("SINKRATE",)),         # the pull-up limit is -3650
    # The simulator holds the altitude in 1/65536 m: the nearest reads a hair
    # below 1000 ft, where -3650 is past the limit.
    ("descent-rate", -3650, 1000, ("PULLUP",)),
    ("descent-rate", -3651, 1000, ("PULLUP",)),
    ("descent-rate", -4000, 25, ()),                      # below the band
    ("descent-rate", -8000, 2460, ()),                    # above it
    ("gear-up-terrain", 150, 400, ("GEAR",)),
    ("gear-up-terrain", 200, 400, ("TOLOTERRAIN",)),
    ("gear-up-terrain", 205, 600, ("TOLOTERRAIN",)),      # the upper band's limit at 600 ft is 202 kt
    ("gear-up-terrain", 200, 600, ()),
    ("gear-up-terrain", 150, 25, ()),
    ("flaps-up-terrain", 150, 200, ("FLAPS",)),
    ("flaps-up-terrain", 170, 200, ("TOLOTERRAIN",)),
    ("flaps-up-terrain", 170, 300, ("TOLOTERRAIN",)),     # the upper band's limit at 300 ft is 166 kt
    ("flaps-up-terrain", 160, 300, ()),
    ("glideslope", -20, 500, ("GLIDESLOPE",)),
    ("glideslope", -20, 200, ("GLIDESLOPE",)),
    ("glideslope", -30, 200, ("GLIDESLOPELOUD",)),
    ("glideslope", -30, 500, ("GLIDESLOPE",)),            # no lower limit on the upper band's deviation
    ("glideslope", -30, 1100, ()),                        # the loud counter spent: nothing above the bands
    ("glideslope", -14, 500, ()),
]


def case_envelope_cells():
    """Cells of the envelope sweeps, flown as the sweep flies them (each a
    fresh load of the gauge in one host process), say what the rules say."""
    host = envelope.Host(ARGS.wine_run, ARGS.prefix, ARGS.host, ARGS.gauge)
    sweeps = {e.name: e for e in envelope.ENVELOPES}
    with tempfile.TemporaryDirectory(prefix="kelmora-cells-") as work:
        for name in sweeps:
            cases = [(x, y, want) for e, x, y, want in ENVELOPE_CELLS if e == name]
            heard = envelope.fly_cells(host, sweeps[name], [(x, y) for x, y, _ in cases], work)
            for (x, y, want), said in zip(cases, heard):
                check(said == want, f"{name} at ({x}, {y}): {said}, not {want}")


def case_fly_recording():
    """./kelmora fly imports a recording that is not a flight file, or when
    an import option is given, and flies what the importer makes of it at
    the flight's rate; a recording it cannot import leaves no output."""
    recordings = os.path.join(ARGS.source, "tests", "import")
    xplane_map = os.path.join(ARGS.source, "flights", "maps", "xplane-connect.map")
    for name, options, rate in (("g1000-log.csv", ["--gear", "down", "--flaps", "full"], 18),
                                ("g3x-log.csv", ["--gear", "down"], 18),
                                ("xplane-connect.csv", ["--from", "csv", "--map", xplane_map], 19)):
        with tempfile.TemporaryDirectory(prefix="kelmora-recording-") as work:
            recording, imported, log = (os.path.join(recordings, name), os.path.join(work, "imported.csv"),
                                        os.path.join(work, "events.jsonl"))
            subprocess.run([os.path.join(ARGS.source, "kelmora"), "import", recording, "-o", imported,
                            "--rate", str(rate), *options], capture_output=True, check=True)
            done = launch("fly", recording, *options, "--rate", str(rate), "--gauge", ARGS.gauge, "--log", log)
            rows = flight_rows(imported)
            lines = [json.loads(line) for line in open(log)] if os.path.exists(log) else []
            # The recording's position and clock pass through the host to the tools, cell for cell.
            data = os.path.join(work, "records.tsv")
            fly(imported, "--records", data)
            samples = list(read_records(data))
            kept = [c for c in POSITION_COLUMNS if c in rows[0]]
            check(len(samples) == len(rows) and all(s[c] == row[c] for s, row in zip(samples, rows) for c in kept),
                  f"{name}: the records do not carry {kept} as the flight file has them")
            check(kept == {"g1000-log.csv": ["time_of_day"], "g3x-log.csv": list(POSITION_COLUMNS)}.get(name, []),
                  f"{name}: keeps {kept}")
        check("kelmora import: ground:" in done.stderr, f"{name}: the assumptions are not told: {done.stderr!r}")
        check(len(lines) == len(rows), f"{name}: {len(lines)} updates for {len(rows)} imported rows")
        for line in lines[1:]:
            row = rows[line["update"]]
            if not check(line["height_ft"] == height_ft(row["altitude_m"], rows[line["update"] - 1]["ground_m"])
                         and line["time_s"] == line["update"] / rate, f"{name}: update {line['update']}: {line}"):
                break
    with tempfile.TemporaryDirectory(prefix="kelmora-recording-") as work:
        log = os.path.join(work, "events.jsonl")
        for flight, options, message in (
                (os.path.join(recordings, "g1000-log.csv"), [], "give --gear down|up and --flaps up|full"),
                (flight_file("sink-rate.csv"), ["--gear", "up"], "it is a flight file, flown as it is")):
            done = launch("fly", flight, *options, "--gauge", ARGS.gauge, "--log", log, expect_status=2)
            check(message in done.stderr, f"{os.path.basename(flight)} {options}: stderr {done.stderr!r}")
            check(not os.path.exists(log), f"{os.path.basename(flight)} {options}: the log was written")


def case_release():
    """The release package: the gauge in it is the built one byte for byte,
    README.TXT and LICENSE.TXT are CRLF ASCII of at most 78 columns, trees of
    other dates, permissions and line ends give the same bytes, and the
    zip's gauge flies with README.TXT's own panel line."""
    with tempfile.TemporaryDirectory(prefix="kelmora-release-") as work:
        subprocess.run([os.path.join(ARGS.source, "kelmora"), "make-dist", ARGS.gauge, work], check=True,
                       stdin=subprocess.DEVNULL, capture_output=True)
        check(os.listdir(work) == [f"Kelmora-{release.version(ARGS.source)}.zip"], f"the package is {os.listdir(work)}")
        package = open(os.path.join(work, os.listdir(work)[0]), "rb").read()
        with zipfile.ZipFile(io.BytesIO(package)) as archive:
            check(archive.namelist() == ["Kelmora.gau", "README.TXT", "LICENSE.TXT"], f"holds {archive.namelist()}")
            unzipped = os.path.join(work, "unzipped")
            archive.extractall(unzipped)
        check(open(os.path.join(unzipped, "Kelmora.gau"), "rb").read() == open(ARGS.gauge, "rb").read(),
              "the packaged gauge is not the built one")
        for name in ("README.TXT", "LICENSE.TXT"):
            text = open(os.path.join(unzipped, name), "rb").read()
            lines = text.split(b"\r\n")
            check(text.endswith(b"\r\n") and lines.pop() == b"" and all(b"\r" not in l and b"\n" not in l for l in lines),
                  f"{name}: not every line ends in CRLF")
            check(all(all(0x20 <= c <= 0x7E for c in l) and len(l) <= 78 for l in lines),
                  f"{name}: a line is not ASCII or is wider than 78 columns")
        check(open(os.path.join(unzipped, "LICENSE.TXT"), "rb").read().replace(b"\r\n", b"\n")
              == open(os.path.join(ARGS.source, "LICENSE"), "rb").read(), "LICENSE.TXT is not the project's LICENSE")

        # Another checkout: other dates, permissions and CRLF in the tree.
        for n, (mode, when, ends) in enumerate(((0o644, 0, b"\n"), (0o600, 2_000_000_000, b"\r\n"))):
            tree = os.path.join(work, f"tree{n}")
            for name in ("release/README.TXT", "LICENSE", "res/kelmora.rc"):
                os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
                copy = os.path.join(tree, name)
                open(copy, "wb").write(open(os.path.join(ARGS.source, name), "rb").read().replace(b"\n", ends))
                os.chmod(copy, mode)
                os.utime(copy, (when, when))
            check(release.package(open(ARGS.gauge, "rb").read(), tree) == package,
                  f"a tree with mode {mode:o}, date {when} and {ends!r} line ends packs other bytes")

        readme = open(os.path.join(unzipped, "README.TXT")).read()
        # FS98's line, in a window whose units are pixels (the README's size_mm=640 over a 640-pixel bitmap).
        lines = re.findall(r"^\s*(gauge\d+=Kelmora, .*?)\s*$", readme, re.M)
        check(len(lines) == 1, f"README.TXT shows {len(lines)} FS98 panel lines of the gauge")
        if lines:
            width = int(lines[0].split(",")[3])
            height = width * 33 // 32
            frames = os.path.join(work, "frames")
            run = fly(flight_file("lamps.csv"), "--gauge", os.path.join(unzipped, "Kelmora.gau"), "--panel", lines[0],
                      "--frame-dir", frames, quiet=False)
            shown = frames_of(frames)
            states = {l["update"]: (l["red"], l["yellow"]) for l in run.lines()}
            check(shown and all((w, h) == (width, height) and pixels == on_panel(composite(*states[u]), w, h)
                                for u, (w, h, pixels) in shown.items()),
                  f"the zip's gauge on README.TXT's line {lines[0]!r} is not drawn at {width} x {height}")


def gauge_without_sounds(path):
    """A copy of the gauge whose sounds are filed under another resource type
    ("WAX" for "WAV"): it loads, draws and evaluates, but finds no sound."""
    data = bytearray(open(ARGS.gauge, "rb").read())
    wav = "WAV".encode("utf-16-le")
    at = data.index(len("WAV").to_bytes(2, "little") + wav)
    data[at + 2:at + 8] = "WAX".encode("utf-16-le")
    open(path, "wb").write(bytes(data))
    return path


# ./kelmora envelope refused before it sweeps, and a gauge that loaded no
# sounds: (what, options, with {work} for the row's directory, status,
# message). The row's --out holds an older chart, which must stay as it was.
ENVELOPE_REFUSALS = [
    ("jobs 0", ["--jobs", "0"], 2, "kelmora envelope: --jobs needs a whole number from 1, not '0'"),
    ("negative jobs", ["--jobs", "-5"], 2, "kelmora envelope: --jobs needs a whole number from 1, not '-5'"),
    ("jobs not a number", ["--jobs", "abc"], 2, "kelmora envelope: --jobs needs a whole number from 1, not 'abc'"),
    ("jobs not whole", ["--jobs", "1.5"], 2, "needs a whole number from 1, not '1.5'"),
    ("--out is a file", ["--out", "{work}/file"], 2, "{work}/file: cannot write the charts there: it is not a directory"),
    ("--out below a file", ["--out", "{work}/file/charts"], 2,
     "{work}/file/charts: cannot make the directory for the charts: Not a directory"),
    # sysfs takes no new files from anyone, root included.
    ("--out where nothing can be written", ["--out", "/sys/kernel"], 2,
     "/sys/kernel: cannot write the charts there: "),
    ("a gauge that loaded no sounds", ["--gauge", "{work}/silent.gau"], 1,
     "envelope: warning: {work}/silent.gau loaded none of its sounds, so it said nothing in any cell; "
     "no chart was written"),
]


def case_envelope_bad_input():
    """./kelmora envelope checks --out and --jobs before it sweeps, with one
    line naming the option and status 2 (not its tool's usage), and gives
    no charts and status 1 for a gauge that loaded no sounds; the charts
    already there and every input stay as they were."""
    with tempfile.TemporaryDirectory(prefix="kelmora-envelope-bad-") as work:
        open(os.path.join(work, "file"), "w").write("not a directory\n")
        silent = gauge_without_sounds(os.path.join(work, "silent.gau"))
        out = os.path.join(work, "out")
        os.mkdir(out)
        open(os.path.join(out, "descent-rate.png"), "wb").write(b"an older chart")
        before = checksums(work, ARGS.gauge)
        for what, options, status, message in ENVELOPE_REFUSALS:
            options = [o.format(work=work) for o in options]
            if "--out" not in options:
                options += ["--out", out]
            done = launch("envelope", "--gauge", ARGS.gauge, *options, expect_status=status)
            message = message.format(work=work)
            check(message in done.stderr and "usage" not in done.stderr and "--wine-run" not in done.stderr,
                  f"{what}: stderr {done.stderr!r}")
            check(done.stdout == "", f"{what}: stdout {done.stdout!r}")
            check(checksums(work, ARGS.gauge) == before, f"{what}: the files changed: {checksums(work)}")
        check(os.path.isfile(silent), "the silent gauge is gone")
        # The sign the sweep reads: the sounds a traced cell shows loaded.
        for gauge, sounds in ((ARGS.gauge, sorted(CALLOUTS)), (silent, [])):
            host = envelope.Host(ARGS.wine_run, ARGS.prefix, ARGS.host, gauge)
            loaded = envelope.sounds_loaded(host, envelope.ENVELOPES[0])
            check(loaded == sounds, f"{os.path.basename(gauge)} loaded {loaded}, not {sounds}")

        # An output that cannot be written is named; the others are still written.
        blocked = os.path.join(out, "glideslope.png")
        os.mkdir(blocked)
        done = launch("envelope", "--gauge", ARGS.gauge, "--out", out, expect_status=1)
        check(f"{blocked}: cannot write the output" in done.stderr, f"a blocked chart: stderr {done.stderr!r}")
        made = sorted(os.listdir(out))
        check(made == sorted(f"{e.name}{ext}" for e in envelope.ENVELOPES for ext in (".png", ".tsv"))
              and os.path.isdir(blocked), f"a blocked chart: {made}")
        check(open(os.path.join(out, "descent-rate.png"), "rb").read().startswith(b"\x89PNG"),
              "a blocked chart: the descent-rate chart is not new")


def processes(where):
    """(pid, arguments) of the running processes that fit `where`."""
    found = []
    for pid in map(int, filter(str.isdigit, os.listdir("/proc"))):
        try:
            arguments = open(f"/proc/{pid}/cmdline", "rb").read().decode(errors="replace").split("\0")
        except OSError:
            continue
        if pid != os.getpid() and where(pid, arguments):
            found.append((pid, arguments))
    return found


def descends(pid, ancestor):
    """Whether the process is the ancestor's child, grandchild, ..."""
    while pid > 1:
        try:
            pid = int(open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            return False
        if pid == ancestor:
            return True
    return False


ENVELOPE_INTERRUPTS = [
    # (the signal, to the launcher alone or to its process group as Ctrl-C
    # sends it, and the exit status)
    (signal.SIGINT, "launcher", 130),
    (signal.SIGINT, "group", 130),
    (signal.SIGTERM, "launcher", 143),
    (signal.SIGTERM, "group", 143),
]


def case_envelope_interrupted():
    """An envelope sweep interrupted while its host runs fly: exit status
    130 or 143 with "interrupted", the charts already there as they were,
    and no host or Wine process of the sweep left, nor its flights."""
    for signum, to, status in ENVELOPE_INTERRUPTS:
        name = f"{signal.Signals(signum).name} to the {to}"
        with tempfile.TemporaryDirectory(prefix="kelmora-envelope-stop-") as out:
            open(os.path.join(out, "descent-rate.png"), "wb").write(b"an older chart")
            before = checksums(out)
            sweep = subprocess.Popen([os.path.join(ARGS.source, "kelmora"), "envelope", "--gauge", ARGS.gauge,
                                      "--out", out], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, start_new_session=True)
            # The host runs descend from the launcher, each flying a flight of
            # the sweep's own directory.
            flights, deadline = None, time.monotonic() + 120
            while flights is None and sweep.poll() is None and time.monotonic() < deadline:
                runs = processes(lambda pid, arguments: descends(pid, sweep.pid) and
                                 any(a.endswith("kelmora-host.exe") for a in arguments))
                flights = next((os.path.dirname(a) for _, arguments in runs for a in arguments if a.endswith(".csv")),
                               None)
                time.sleep(0.01)
            check(flights is not None, f"{name}: no host run seen")
            if to == "group":
                os.killpg(sweep.pid, signum)
            else:
                sweep.send_signal(signum)
            try:
                _, errors = sweep.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                sweep.kill()
                _, errors = sweep.communicate()
            check(sweep.returncode == status, f"{name}: exit status {sweep.returncode}, not {status}; {errors!r}")
            check(errors == "kelmora envelope: interrupted\n", f"{name}: stderr {errors!r}")
            check(checksums(out) == before, f"{name}: the charts changed: {checksums(out)}")
            if flights:
                left = processes(lambda pid, arguments: any(flights in a for a in arguments))
                check(not left, f"{name}: processes left: {left}")
                check(not os.path.exists(flights), f"{name}: the sweep's flights are left in {flights}")


if __name__ == "__main__":
    sys.exit(run_cases(globals(), ("--host", "--gauge", "--wine-run", "--prefix", "--source")))
