#!/usr/bin/env python3
"""Tests of ./kelmora live: the gauge flown as the rows arrive.

    live_tests.py --gauge GAU --source ROOT CASE

stdin feeds a flight file at 18 rows a second and stops the run as a pilot
does; the FlightGear cases fly the c172p into KSFO 28R, headless, the
approach on the ILS and a glide into the bay short of the runway. Every case
checks that what was flown live flies again to the same log from the record,
and that nothing of its own is left running. The figures the runs print
(latency, drift, seconds of warning) are shown, never asserted as timings.
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import cases
from cases import check, run_cases
from kelmora_tools.flight_file import flight_line, height_ft, read_flight, vertical_speed_fpm
from kelmora_tools.flightgear import BadLine, protocol_row
from kelmora_tools.live import DISPLAY_PREFIX, FLIGHTGEAR_COLUMNS, touching
from kelmora_tools.pictures import png_bytes, read_ppm

RATE = 18


def kelmora(*arguments, **options):
    return subprocess.run([os.path.join(ARGS.source, "kelmora"), *arguments], capture_output=True, text=True,
                          timeout=300, **options)


def feed(process, path, rate, rows=None, first=0):
    """Writes the flight file's lines into the run's standard input, its rows
    at `rate` a second: from row `first` (the header and comments with row
    0), `rows` of them or all. Returns how many."""
    start, row, sent = time.monotonic(), 0, 0
    for line in open(path):
        is_row = bool(line.strip()) and not line.startswith("#") and not line.startswith("altitude_m")
        if rows is not None and sent >= rows:
            break
        if (row if is_row else 0) < first:
            row += is_row
            continue
        process.stdin.write(line)
        if is_row:
            process.stdin.flush()
            row += 1
            sent += 1
            pause = start + sent / rate - time.monotonic()
            if pause > 0:
                time.sleep(pause)
    process.stdin.flush()
    return sent


def start_live(work, *arguments):
    return subprocess.Popen([os.path.join(ARGS.source, "kelmora"), "live", *arguments], cwd=work,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)


def same_log_when_flown_again(what, work, record, log):
    again = os.path.join(work, "again.jsonl")
    done = kelmora("fly", record, "--log", again)
    check(done.returncode == 0, f"{what}: ./kelmora fly of the record: status {done.returncode}: {done.stderr}")
    check(os.path.exists(again) and open(again).read() == open(log).read(),
          f"{what}: the record flown again does not give the live run's log")


def live_figures(stderr):
    return [line for line in stderr.splitlines() if line.startswith("kelmora: live:")]


# FlightGear's lines in our protocol (time, altitude ft, height ft, vertical
# speed ft/s, airspeed kt, gear, flaps, glideslope needle, glideslope in
# range, weight on wheels, latitude, longitude), and the cells the gauge is
# given from them.
PROTOCOL_ROWS = [
    ("on the ILS, above the beam", "24.3,985.082,985.116,-15.0078,67.474,1,0.66,-0.5048,1,0,37.59,-122.31",
     {"gs_dev": 61, "gear": 16383, "flaps": 10813, "on_ground": 0, "airspeed_kt": 67.4765625}, 976.116),
    ("below the beam, past full scale", "30,500,480,-10,70,1,1,1.7,1,0,37.6,-122.3",
     {"gs_dev": -120, "flaps": 16383}, 471),
    ("no glideslope received", "31,500,480,-10,70,0,0,0.9,0,0,37.6,-122.3", {"gs_dev": 0, "gear": 0, "flaps": 0}, 471),
    ("on the ground at Denver", "40,5434,0,0,0,1,0,0,0,1,39.8,-104.7", {"on_ground": 1, "vs_mps": 0}, -9),
]
PROTOCOL_FAULTS = [
    ("a field short", "1,2,3,4,5,6,7,8,9,10,11", "11 fields"),
    ("a word", "1,a,3,4,5,6,7,8,1,0,11,12", "altitude is not a number"),
    ("not finite", "1,nan,3,4,5,6,7,8,1,0,11,12", "not a finite number"),
    ("a flag of 2", "1,2,3,4,5,6,7,8,2,0,11,12", "gs-in-range is not 0 or 1"),
]


def case_protocol():
    """FlightGear's lines as the gauge's cells: feet, feet a second, the
    0-to-1 positions, the glideslope needle's scale and sign, the gauge's
    height back in feet; a line that is not the protocol's is refused."""
    for what, line, cells, height in PROTOCOL_ROWS:
        _, row = protocol_row(line)
        flown = dict(zip(FLIGHTGEAR_COLUMNS, map(float, flight_line(row, FLIGHTGEAR_COLUMNS).split(","))))
        for column, value in cells.items():
            check(flown[column] == value, f"{what}: {column} {flown[column]}, not {value}")
        reads = height_ft(flown["altitude_m"], flown["ground_m"])
        check(abs(reads - height) < 0.02, f"{what}: the gauge reads {reads} ft, not {height}")
        fpm = vertical_speed_fpm(flown)
        fps = float(line.split(",")[3])
        check(abs(fpm - fps * 60) < 1, f"{what}: {fpm} ft/min for {fps} ft/s")
    for what, line, reason in PROTOCOL_FAULTS:
        try:
            protocol_row(line)
            check(False, f"{what}: taken")
        except BadLine as error:
            check(reason in str(error), f"{what}: {error}")


# (what, arguments after "live", message): each refused with status 2 before anything runs.
REFUSALS = [
    ("no source", ["--log", "x.jsonl"], "no source of rows"),
    ("two sources", ["--stdin", "--listen", "udp:5505"], "one source of rows"),
    ("a listener that is not UDP", ["--listen", "tcp:5505"], "--listen needs udp:[HOST:]PORT"),
    ("a port out of range", ["--listen", "udp:127.0.0.1:70000"], "a port from 1 to 65535"),
    ("an output twice", ["--stdin", "--log", "a.jsonl", "--log", "b.jsonl"], "--log is given twice"),
    ("an unknown option", ["--stdin", "--lives", "2"], "unknown option --lives"),
]


def case_refusals():
    with tempfile.TemporaryDirectory(prefix="kelmora-live-") as work:
        for what, arguments, message in REFUSALS:
            done = kelmora("live", *arguments, cwd=work, stdin=subprocess.DEVNULL)
            check(done.returncode == 2, f"{what}: exit status {done.returncode}, not 2")
            check(message in done.stderr, f"{what}: no {message!r} in {done.stderr!r}")
            check(os.listdir(work) == [], f"{what}: left {os.listdir(work)}")


def case_stdin():
    """A flight file fed at 18 rows a second: every row one update, the
    callouts on the timeline as they come, Ctrl-C an ordinary end with the
    outputs written, the record flown again to the same log; a row at fault
    counted and left out; a second Ctrl-C or SIGTERM abandons with nothing
    written."""
    flight = cases.flight_file(ARGS.source, "all-callouts.csv")
    rows = len(read_flight(flight).rows)
    with tempfile.TemporaryDirectory(prefix="kelmora-live-") as work:
        log, record, audio = (os.path.join(work, n) for n in ("live.jsonl", "record.csv", "live.wav"))
        process = start_live(work, "--stdin", "--log", log, "--record", record, "--audio", audio)
        sent = feed(process, flight, RATE)
        process.stdin.write("1,2,3\n")  # a row at fault
        process.stdin.flush()
        time.sleep(1)
        process.send_signal(signal.SIGINT)  # the pilot ends the flight
        out, errors = process.communicate(timeout=120)
        figures = live_figures(errors)
        print("\n".join(figures))
        check(process.returncode == 0, f"Ctrl-C: exit status {process.returncode}, not 0: {errors}")
        check(sent == rows, f"{sent} rows fed, not {rows}")
        check(any(f"{rows} rows flown" in f and f"{rows} updates: drift +0 updates" in f for f in figures),
              f"every row one update: {figures}")
        check(any("worst" in f and "over 9 callouts" in f for f in figures), f"the latency figures: {figures}")
        check(any("1 rows at fault" in f for f in figures), f"the row at fault is counted: {figures}")
        check("standard input:" in errors and "not flown" in errors, f"the row at fault is named: {errors}")
        check("SINKRATE" in out and "FLAPS" in out, f"the timeline: {out}")
        for path in (log, record, audio):
            check(os.path.exists(path), f"Ctrl-C: {os.path.basename(path)} is not written")
        if os.path.exists(log):
            check(sum(1 for _ in open(log)) == rows, "the log has a line for each row")
            same_log_when_flown_again("stdin", work, record, log)

        for what, signals, status in (("a second Ctrl-C", (signal.SIGINT, signal.SIGINT), 130),
                                      ("SIGTERM", (signal.SIGTERM,), 143)):
            gone = os.path.join(work, "abandoned.jsonl")
            process = start_live(work, "--stdin", "--log", gone, "--record", os.path.join(work, "abandoned.csv"))
            feed(process, flight, RATE, rows=20)
            for signum in signals:  # the second Ctrl-C while the first one ends the flight
                process.send_signal(signum)
                time.sleep(0.02)
            _, errors = process.communicate(timeout=120)
            check(process.returncode == status, f"{what}: exit status {process.returncode}, not {status}: {errors}")
            left = [n for n in os.listdir(work) if n.startswith("abandoned") or n.startswith(".kelmora-")]
            check(left == [], f"{what}: left {left}")


class VirtualDisplay:
    """An X server of our own (Xvfb) on the first free display."""

    def __init__(self, size="320x240x24"):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", size, "-nolisten", "tcp"],
                                        pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.name = ":" + f.readline().strip()

    def screenshot(self, path):
        """The whole screen as a binary PPM."""
        subprocess.run(["import", "-display", self.name, "-window", "root", "-depth", "8", f"ppm:{path}"], check=True, timeout=60)
        return read_ppm(path)

    def close(self):
        self.process.terminate()
        self.process.wait(30)


def find_face(screen, face):
    """Where the face's pixels stand in the screen's, exactly: (x, y) or None."""
    (width, height, pixels), (w, h, wanted) = screen, face
    for y in range(height - h + 1):
        for x in range(width - w + 1):
            if all(pixels[(y + j) * width + x:(y + j) * width + x + w] == wanted[j * w:(j + 1) * w] for j in range(h)):
                return x, y
    return None


PANEL = "gauge00=Kelmora, 10, 10, 128"   # the face four times its size, for the screenshot
YELLOW_LAMP = (15, 24)                   # a face pixel of the yellow lamp: the cancel


def case_window():
    """The face in the live window under Xvfb: with the red lamp lit, the
    screen shows exactly the host's frame of that update; a click there on
    the yellow lamp is the cancel (its click sounds), goes into the record,
    and the record flies again to the same log. The screenshot is kept in
    the build tree as live-window.png (docs/live.png is one)."""
    flight = cases.flight_file(ARGS.source, "all-callouts.csv")
    shown_rows = 12  # SINKRATE at update 7 lights the red lamp
    display = VirtualDisplay()
    try:
        with tempfile.TemporaryDirectory(prefix="kelmora-live-") as work:
            # The host's frame of update 11, from the same rows flown as a file.
            first = os.path.join(work, "first.csv")
            lines = open(flight).readlines()
            header = next(n for n, line in enumerate(lines) if line.startswith("altitude_m"))
            with open(first, "w") as f:
                f.writelines(lines[:header + 1] + [line for line in lines[header + 1:] if not line.startswith("#")][:shown_rows])
            frames = os.path.join(work, "frames")
            done = kelmora("fly", first, "--frame-dir", frames, "--panel", PANEL)
            check(done.returncode == 0, f"the first rows flown as a file: {done.stderr}")
            face = read_ppm(os.path.join(frames, max(os.listdir(frames))))

            log, record = os.path.join(work, "live.jsonl"), os.path.join(work, "record.csv")
            env = dict(os.environ, DISPLAY=display.name)
            process = subprocess.Popen([os.path.join(ARGS.source, "kelmora"), "live", "--stdin", "--log", log,
                                        "--record", record, "--panel", PANEL], cwd=work,
                                       env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       text=True, start_new_session=True)
            timeline = []
            reader = threading.Thread(target=lambda: timeline.extend(process.stdout), daemon=True)
            reader.start()
            feed(process, flight, RATE, rows=shown_rows)
            # The stream holds at update 11; the window shows it once the
            # host has flown that far (Wine may take a while to start).
            at, deadline = None, time.monotonic() + 120
            while at is None and time.monotonic() < deadline:
                time.sleep(1)
                screen = display.screenshot(os.path.join(work, "screen.ppm"))
                at = find_face(screen, face)
            check(at is not None, f"the window does not show the host's frame of update 11 (its timeline: {timeline})")
            if at:
                print(f"the face of update 11 ({face[0]} x {face[1]}) is at {at} on the screen")
                with open("live-window.png", "wb") as f:
                    f.write(png_bytes(*screen))
                scale = face[0] // 32
                x, y = (at[i] + YELLOW_LAMP[i] * scale + scale // 2 for i in (0, 1))
                subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], env=env, check=True,
                               timeout=60)
            feed(process, flight, RATE, first=shown_rows)
            process.stdin.close()  # the stream's end ends the flight
            errors = process.stderr.read()
            process.wait(120)
            reader.join(30)
            out = "".join(timeline)
            check(process.returncode == 0, f"exit status {process.returncode}: {errors}")
            check("SINKRATE red lit" in out, f"the red lamp is not lit on the timeline: {out}")
            clicked = [u["update"] for u in map(json.loads, open(log)) if "KLICK1" in u["plays"]]
            # The click comes before the next update; the flight's own click comes later.
            check(shown_rows in clicked, f"the click in the window: KLICK1 at updates {clicked}")
            if os.path.exists(record):
                clicks = [n for n, row in enumerate(read_flight(record).rows) if row["click"]]
                check(shown_rows in clicks, f"the record's clicks {clicks}, the log's {clicked}")
                same_log_when_flown_again("window", work, record, log)
    finally:
        # The display's prefix keeps its server a while; its windows would
        # wait on this display, which goes now.
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=os.path.join(
            ARGS.source, "build", "gau", DISPLAY_PREFIX, "prefix")), timeout=60)
        display.close()


# FlightGear, headless, as the README gives it: the c172p on KSFO 28R's ILS.
APPROACH = ["--aircraft=c172p", "--airport=KSFO", "--runway=28R", "--in-air", "--offset-distance=3",
            "--altitude=1000", "--vc=75", "--nav1=280:109.55", "--disable-sound", "--disable-ai-traffic",
            "--disable-real-weather-fetch", "--timeofday=noon"]
# The same from 1500 ft; once it flies, the test is the pilot through
# FlightGear's property server: the engine cut and the nose pushed down, a
# steep glide into the bay short of the runway.
GLIDE = [a if not a.startswith("--altitude") else "--altitude=1500" for a in APPROACH]
NOSE_DOWN = ("set /controls/engines/engine[0]/throttle 0", "set /controls/engines/engine[0]/mixture 0",
             "set /controls/flight/elevator 0.3")
# Rendering small and plain leaves the machine's cores to the flight.
LIGHT = ["--geometry=640x480", "--disable-clouds"]
LOW_S = 25                 # how long the glide goes on after the gauge says it is low: past the water
FLIGHTGEAR_START_S = 660   # past the launcher's own wait: about 35 s on a quiet machine, minutes beside a full test run


def fly_flightgear(work, what, arguments, flown_s, pilot=(), low=None):
    """./kelmora live --flightgear for at most `flown_s` s from its first
    row, then Ctrl-C; the `pilot`'s commands go to FlightGear's property
    server once it flies, and again every second. With `low`, callouts that
    come only near the ground, the flight ends LOW_S after the first of
    them. Returns (status, timeline, messages,
    log, record); the log and the record are None when FlightGear sent no
    row in time."""
    server = None
    if pilot:
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        arguments = [*arguments, f"--telnet={port}"]
        server = PropertyServer(port)
    log, record = os.path.join(work, f"{what}.jsonl"), os.path.join(work, f"{what}.csv")
    env = dict(os.environ, FG_HOME=os.path.join(work, f"fg-home-{what}"))
    env.pop("DISPLAY", None)  # headless: the run brings its own virtual display
    process = subprocess.Popen([os.path.join(ARGS.source, "kelmora"), "live", "--log", log, "--record", record,
                                "--flightgear", *LIGHT, *arguments], cwd=work, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
    timeline, first, near_ground = [], threading.Event(), threading.Event()

    def read_timeline():
        for line in process.stdout:
            timeline.append(line)
            if line.split()[:1] == ["0"]:  # update 0: the first row is flown
                first.set()
            if low and any(name in line.split() for name in low):
                near_ground.set()

    reader = threading.Thread(target=read_timeline, daemon=True)
    reader.start()
    try:
        flying = first.wait(FLIGHTGEAR_START_S)
        end = time.monotonic() + flown_s
        while flying and time.monotonic() < end and process.poll() is None:
            if near_ground.is_set():
                end = min(end, time.monotonic() + LOW_S)
            if pilot:
                server.ask(pilot)
            time.sleep(1)
        process.send_signal(signal.SIGINT)
        errors = process.communicate(timeout=180)[1]
        reader.join(30)
        return process.returncode, "".join(timeline), errors, log if flying else None, record if flying else None
    finally:
        if server:
            server.close()
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


class PropertyServer:
    """FlightGear's property server (--telnet), over one connection for the
    whole flight: it serves a new connection slowly, and many of them not
    at all. Until it is up, every request is answered with "". (Asked for
    its clock every second, it slows FlightGear to a row every few seconds:
    the approach is flown by the wall's clock.)"""

    def __init__(self, port):
        self.port, self.server = port, None

    def ask(self, lines):
        try:
            if self.server is None:
                self.server = socket.create_connection(("127.0.0.1", self.port), timeout=10)
            self.server.sendall("".join(f"{line}\r\n" for line in lines).encode())
            replies = b""
            while replies.count(b"/>") < len(lines):
                more = self.server.recv(4096)
                if not more:
                    raise OSError("closed")
                replies += more
            return replies.decode(errors="replace")
        except OSError:
            self.close()
            return ""

    def close(self):
        if self.server is not None:
            self.server.close()
            self.server = None


def flightgear_or_skip():
    if shutil.which("fgfs") or os.path.exists("/usr/games/fgfs"):
        return True
    print("SKIPPED: fgfs is not installed (scripts/install-deps installs FlightGear)")
    return False


def check_nothing_left(what, work):
    """No process of the run's is left: fgfs, its display, its D-Bus
    session, the launcher, the host. They carry the run's FG_HOME, which
    names the working directory. (Wine's server and its services belong to
    the build's prefix, which every test shares.)"""
    time.sleep(1)
    left = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                mine = work.encode() in f.read()
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        if mine and not name.startswith("wine") and ".ex" not in name:
            left.append(f"{pid} {name}")
    check(left == [], f"{what}: processes left running: {left}")


def case_flightgear_approach():
    """The c172p on the ILS to KSFO 28R for 60 s of flight, ended with
    Ctrl-C: the record flies again to the same log, and the glideslope
    column moves with the needle."""
    if not flightgear_or_skip():
        return
    with tempfile.TemporaryDirectory(prefix="kelmora-live-fg-") as work:
        status, out, errors, log, record = fly_flightgear(work, "approach", APPROACH, 75)
        print("\n".join(live_figures(errors)))
        check(status == 0, f"exit status {status}, not 0: {errors[-2000:]}")
        check(log is not None, f"FlightGear sent no row: {errors[-2000:]}")
        if status == 0 and log:
            flight = read_flight(record)
            clock = [f for f in live_figures(errors) if "FlightGear's clock" in f]
            seconds = float(clock[0].split(": ")[-1].split(" s")[0]) if clock else 0
            # 75 s of the wall's clock; a busy machine slows FlightGear's own.
            check(seconds > 10, f"FlightGear's clock hardly moved: {clock}")
            needles = {row["gs_dev"] for row in flight.rows}
            check(len(needles) >= 3, f"the glideslope column does not move: {sorted(needles)}")
            print(f"gs_dev over the approach: {min(needles):g} to {max(needles):g}, {len(needles)} values")
            same_log_when_flown_again("approach", work, record, log)
        check_nothing_left("approach", work)


def case_flightgear_glide():
    """Engine off, nose down from 1500 ft into the bay short of 28R: the
    gauge warns before the ground, and the run says how long before."""
    if not flightgear_or_skip():
        return
    with tempfile.TemporaryDirectory(prefix="kelmora-live-fg-") as work:
        status, out, errors, log, record = fly_flightgear(work, "glide", GLIDE, 180, pilot=NOSE_DOWN,
                                                          low=("FLAPS", "TOLOTERRAIN", "GEAR"))
        print("\n".join(live_figures(errors)))
        check(status == 0, f"exit status {status}, not 0: {errors[-2000:]}")
        check(log is not None, f"FlightGear sent no row: {errors[-2000:]}")
        if status == 0 and log:
            flight = read_flight(record)
            updates = [json.loads(line) for line in open(log)]
            contact = next((i for i, row in enumerate(flight.rows) if touching(row)), None)
            heights = [u["height_ft"] for u in updates if u["height_ft"] is not None]
            check(contact is not None, f"the glide did not reach the ground: {min(heights)} ft")
            end = contact if contact is not None else len(updates)
            warnings = [(u["update"], p) for u in updates[:end] for p in u["plays"]
                        if p in ("SINKRATE", "PULLUP", "TOLOTERRAIN", "DONTSINK", "FLAPS", "GEAR")]
            check(any(p in ("SINKRATE", "PULLUP", "TOLOTERRAIN") for _, p in warnings),
                  f"no SINKRATE, PULLUP or TOLOTERRAIN before the ground: {warnings}")
            check(any("warned" in f for f in live_figures(errors)), "no figure of the warnings before the ground")
            same_log_when_flown_again("glide", work, record, log)
        check_nothing_left("glide", work)


if __name__ == "__main__":
    sys.exit(run_cases(globals(), ("--gauge", "--source")))
