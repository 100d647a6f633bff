#!/usr/bin/env python3
"""End-to-end tests of kelmora-host.exe flying the real Kelmora.gau under Wine.

    host_tests.py --host EXE --gauge GAU --wine-run SCRIPT --prefix DIR --source ROOT CASE

Each CASE is one ctest test. A case flies small flight files (flights/ and
tests/host/flights/) and checks the event log, the trace, the frames and the
exit status against the gauge's rules. Every failed check is printed; the
exit status is 1 when any failed.
"""
import argparse
import json
import os
import re
import struct
import subprocess
import sys
import tempfile

CALLOUTS = ["SINKRATE", "PULLUP", "GEAR", "TOLOTERRAIN", "FLAPS", "GLIDESLOPE", "GLIDESLOPELOUD", "KLICK1", "DONTSINK"]
TOKENS = [2, 73, 65, 61, 333, 329, 41, 1, 60]  # the gauge's token table, in its order
LIT_RED, LIT_YELLOW, DARK = 0.0, 1.0, -1.0

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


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
        command = [ARGS.wine_run, "--prefix", ARGS.prefix, ARGS.host, flight, "--gauge", ARGS.gauge,
                   "--log", log, "--trace", trace, "--frames", frames, *options]
        env = dict(os.environ, WINEDLLOVERRIDES="dsound=n,b;mscoree,mshtml=;winemenubuilder.exe=d")
        done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        read = lambda path: open(path).read().splitlines() if os.path.exists(path) else []
        run = Run(done.returncode, done.stdout, done.stderr, [json.loads(line) for line in read(log)], read(trace),
                  {name: read_ppm(os.path.join(frames, name)) for name in sorted(os.listdir(frames))}
                  if os.path.isdir(frames) else {})
    what = " ".join([os.path.basename(flight), *options])
    check(run.status == expect_status, f"{what}: exit status {run.status}, not {expect_status}; stderr: {run.stderr}")
    if quiet:
        check(run.stderr == "", f"{what}: unexpected warnings:\n{run.stderr}")
    return run


def flight_file(name):
    for folder in ("flights", "tests/host/flights"):
        path = os.path.join(ARGS.source, folder, name)
        if os.path.exists(path):
            return path
    raise FileNotFoundError(name)


def flight_rows(path):
    """The rows of a flight file as dicts of floats, by column name."""
    lines = [l.strip() for l in open(path) if l.strip() and not l.strip().startswith("#")]
    header = [c.strip() for c in lines[0].split(",")]
    return [dict(zip(header, map(float, line.split(",")))) for line in lines[1:]]


def height_ft(altitude_m, ground_m):
    """What the gauge's string callback returns, in IEEE double arithmetic."""
    return altitude_m * 3.280843 - ground_m * 256 * 0.012815792 - 9


def trace_of(run, activity, life=1):
    pattern = re.compile(rf"^L{life} U\S+ {re.escape(activity)}: (.*)$")
    return [m.group(1) for m in map(pattern.match, run.trace) if m]


# ---- Pictures ------------------------------------------------------------------

def read_ppm(path):
    data = open(path, "rb").read()
    magic, width, height, depth, pixels = data.split(maxsplit=4)
    assert magic == b"P6" and depth == b"255", path
    w, h = int(width), int(height)
    return [tuple(pixels[3 * i:3 * i + 3]) for i in range(w * h)]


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
    """The descent at 3000 ft/min through 1000 ft with the gear up: SINKRATE in
    the 7th update and 37 later; the red lamp lit from each callout until the
    hold clears it at the end of the 37th evaluation counted from the one
    that set it."""
    path = flight_file("sink-rate.csv")
    rows = flight_rows(path)
    run = fly(path)
    lines = run.lines()
    check(len(run.log) == len(rows), f"{len(run.log)} log lines for {len(rows)} rows")
    check(run.plays() == {6: ["SINKRATE"], 43: ["SINKRATE"]}, f"plays {run.plays()}")
    for line, row in zip(lines, rows):
        i = line["update"]
        lit = 6 <= i <= 41 or i >= 43
        check(line["red"] == (LIT_RED if lit else DARK), f"update {i}: red {line['red']}")
        check(line["yellow"] == DARK, f"update {i}: yellow {line['yellow']}")
        check(line["time_s"] == i / 18, f"update {i}: time_s {line['time_s']}")
        check(line["height_ft"] == height_ft(row["altitude_m"], row["ground_m"] if i else rows[0]["ground_m"]),
              f"update {i}: height_ft {line['height_ft']!r}")
    check(all(list(line) == ["life", "update", "time_s", "height_ft", "plays", "red", "yellow"] for line in lines),
          "log lines have other keys or another order")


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
    # Life 1 ends 7 updates after its last SINKRATE (update 43): the lamp hold
    # has counted 7 and the sink-rate counter 6. Life 2 goes on from there:
    # the lamp stays lit for the 29 evaluations the hold still has, and the
    # counter needs 31 more counted updates, not the 7 of a fresh gauge.
    check(run.plays(2) == {30: ["SINKRATE"]}, f"life 2 plays {run.plays(2)}, not SINKRATE at 30")
    for line in second:
        lit = line["update"] <= 28 or line["update"] >= 30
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
    still work from token values initialised at GaugeInitialize, and kill
    still unregisters the mouse list and kills the elements."""
    for plan in ("DirectSoundCreate:all", "CreateSoundBuffer:all"):
        kind = plan.split(":")[0]
        run = fly(flight_file("sink-rate.csv"), "--ds-fail", plan)
        check(run.plays() == {}, f"{plan}: plays {run.plays()}")
        failed = [l for l in trace_of(run, "GaugeInitialize") if f"{kind}(" in l and "failed on request" in l]
        check(len(failed) == 9 if kind == "CreateSoundBuffer" else len(failed) >= 1, f"{plan}: failed loads {failed}")
        check(not any(re.search(r"= DS_OK: buffer \d", l) for l in run.trace), f"{plan}: a buffer was made")
        # Tokens initialised from row 0: the first evaluation already counts
        # the descent, so the latch is set in update 6, as with sounds loaded.
        red = [line["update"] for line in run.lines() if line["red"] == LIT_RED]
        check(red[:1] == [6], f"{plan}: red lit first at {red[:1]}")
        tokens = [int(m.group(1)) for m in (re.search(r"initialize token variable\(\S+ token (\d+)\)", l)
                                             for l in trace_of(run, "GaugeInitialize")) if m]
        check(tokens == TOKENS, f"{plan}: initialised tokens {tokens}")
        kill = trace_of(run, "GaugeKill")
        check([l.split("(")[0] for l in kill] == ["called", "unregister mouse list", "kill elements"],
              f"{plan}: GaugeKill did {kill}")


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


def case_fpu_precision():
    """The log is the same whatever x87 precision the host leaves the gauge in."""
    for name in ("sink-rate.csv", "token-age.csv", "all-callouts.csv"):
        reference = fly(flight_file(name)).log
        for precision in ("single", "double", "extended"):
            check(fly(flight_file(name), "--fpu", precision).log == reference, f"{name}: --fpu {precision} changes the log")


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
     'on_ground, click'),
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
     'column "altitude_m": "1e999" is not a finite number'),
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
        rows = flight_rows(flight_file("token-age.csv"))
        columns = list(rows[0])[::-1]
        path = os.path.join(work, "reordered.csv")
        open(path, "w", newline="").write("# reordered\r\n\r\n" + ",".join(columns) + "\r\n" + "".join(
            ",".join(("+" if c == "airspeed_kt" else "") + repr(row[c]) for c in columns) + "\r\n" for row in rows))
        check(fly(path).log == fly(flight_file("token-age.csv")).log, "a reordered flight file flies otherwise")
    for options, message in BAD_COMMAND_LINES:
        run = fly(flight_file("click.csv"), *options, expect_status=2, quiet=False)
        check(message in run.stderr and run.log == [], f"{options}: stderr {run.stderr!r}")


MISBEHAVIOUR_WARNINGS = [
    # What the misbehaving gauge does, and the warning the host gives for it.
    "GaugeQuery: query elements with 0x",                                # a root that is not the gauge's
    "install mouse list with 0x",                                        # not the face's host record + 4
    "register mouse list with 0x",                                       # a list never installed
    "initialize token variable with 0x",                                 # a record outside the module
    "token 999 is unknown to the host; it reads 0.0",
    "dsound: Release on a device after its last Release",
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
        def flight(on_ground):
            path = os.path.join(work, f"on-ground-{on_ground}.csv")
            open(path, "w").write("altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground\n"
                                  + f"100,0,0,0,0,0,0,{on_ground}\n" * 2)
            return path
        run = fly(flight(0), "--fpu", "double", quiet=False)
        check(len(run.log) == 2, f"{len(run.log)} log lines for 2 rows")
        for warning in MISBEHAVIOUR_WARNINGS:
            check(warning in run.stderr, f"no warning '{warning}' in:\n{run.stderr}")
        check(all(line.startswith("kelmora-host: warning: life 1") for line in run.stderr.splitlines()),
              f"stderr holds more than warnings:\n{run.stderr}")
        for on_ground, message in ((1, "the gauge called the service at offset 0x8c, which the host does not offer"),
                                   (2, "GaugeUpdate: the gauge faulted: exception 0xc0000005")):
            run = fly(flight(on_ground), expect_status=3, quiet=False)
            check(message in run.stderr, f"on_ground {on_ground}: stderr {run.stderr!r}")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--host", "--gauge", "--wine-run", "--prefix", "--source"):
        parser.add_argument(option, required=True)
    parser.add_argument("case", choices=[name[5:] for name in globals() if name.startswith("case_")])
    ARGS = parser.parse_args()
    globals()["case_" + ARGS.case]()
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
