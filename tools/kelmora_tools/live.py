"""./kelmora live: the gauge flown in real time, in kelmora-host.exe under
Wine, from rows that arrive while it flies.

Where the rows come from:
- --stdin: a flight file's lines down standard input, a header first.
- --listen udp:[HOST:]PORT: FlightGear's generic output in our protocol
  (tools/flightgear/Protocol/kelmora.xml), on 127.0.0.1 unless HOST says.
- --flightgear [ARGS...]: fgfs started by us, with our protocol, sending to
  a port of ours on 127.0.0.1; the rest of the command line is fgfs's.

Every row is checked as it arrives. One that is not a row, or one that
FlightGear sent out of order, is counted and reported and never flown; a
row that comes late is flown and counted; a stretch of FlightGear's clock
without rows is reported as a gap, in the record too. Each row flown is one
update of the gauge, at once: the host reads its standard input as it comes
(kelmora-host.exe -), and the timeline shows as the callouts come.

The run ends at the stream's end, when the simulator closes, or at Ctrl-C:
the host's input closes, the gauge's life ends with GaugeKill, and the
outputs are made from what was flown as ./kelmora fly makes them, with the
record (--record) a flight file that ./kelmora fly flies to the same log.
A second Ctrl-C, or SIGTERM, abandons the run: 130 or 143, nothing written.
"""
import os
import queue
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time

from . import Interrupted, ToolError, UsageError
from .flight_file import COLUMNS, flight_line, header_columns, height_ft, row_values
from .flightgear import BadLine, fgfs_command, protocol_row
from .fly import (FACES, FLIGHT, LOG, RECORDS, SOUNDS, Request, built_gauge, check_input, gauge_name, make_outputs,
                  working_directory)
from .module_file import check_gauge_module
from .options import OUTPUTS as FLIGHT_OUTPUTS, RECORD
from .output_file import Output, check_distinct
from .wine_host import Host, HostProgram, stop

RATE = 18.0                 # the panel system's updates a second, which the rows' times in the log assume
UPDATE_S = 1 / RATE
LATE_S = 2 * UPDATE_S       # a row that comes this much later after the one before than FlightGear's clock says
GAP_S = 0.5                 # a stretch of the simulator's clock this long without a row is a gap
FIRST_ROW_S = 600           # how long FlightGear may take to send its first row (about 35 s; minutes on a busy machine)
FLIGHTGEAR_COLUMNS = COLUMNS + ("click", "latitude", "longitude")
CONTACT_FT = 0.0                # the gauge's height, 9 ft less than FlightGear's, at which it touches
# The callouts that warn of the ground, for the figure of how long before it they came.
WARNINGS = ("SINKRATE", "PULLUP", "DONTSINK", "GEAR", "FLAPS", "TOLOTERRAIN")
DISPLAY_PREFIX = "wine-display"  # the Wine prefix in build/gau of the runs that show the face
SHOWN_FAULTS = 5            # rows at fault named one by one; the rest are only counted
# The outputs, by option, with what each is called in messages.
OUTPUTS = {o.name: o.what for o in (*FLIGHT_OUTPUTS, RECORD)}
SOURCES = {"--stdin": "stdin", "--listen": "udp", "--flightgear": "flightgear"}


class LiveRequest:
    def __init__(self):
        self.source = None      # "stdin", "udp" or "flightgear"
        self.address = None     # (host, port) for udp
        self.fgfs = []          # fgfs's own arguments
        self.files = {}         # output option -> path
        self.gauge = None
        self.placement = []     # the host's --panel, which places and sizes the gauge


def read_command_line(command):
    """The LiveRequest of live's command line, as the front door read it."""
    request = LiveRequest()
    for option, value in command.given:
        if option in SOURCES:
            if request.source:
                raise command.error("one source of rows: --stdin, --listen or --flightgear")
            request.source = SOURCES[option]
            if option == "--listen":
                request.address = value
            elif option == "--flightgear":
                request.fgfs = value
        elif option == "--gauge":
            request.gauge = value
        elif option == "--panel":
            request.placement = [option, value]
        else:
            request.files[option] = value
    if request.source is None:
        raise command.error("no source of rows: --stdin, --listen udp:[HOST:]PORT or --flightgear")
    return request


class Tally:
    """What the run counts of the rows, and the figures it prints at the end,
    once it has seen the host's records of the updates flown (add each, then
    finish)."""

    def __init__(self):
        self.arrivals = []      # when each flown row arrived (monotonic s), by update
        self.latencies = []     # from a row's arrival to its update's sound request, s
        self.faults = 0
        self.out_of_order = 0
        self.before_start = 0   # FlightGear's rows before its clock started
        self.late = []          # how much later than the simulator's clock says each late row came, s
        self.gaps = []          # (simulator time, seconds without rows)
        self.clock = None       # the simulator's time of the first and the last row flown
        self.times = []         # the simulator's time of each row flown, by update, where it tells one
        self.contact = None     # the update of the first ground contact after flying
        self.last = None        # the arrival and the simulator's time of the last row on the clock
        self.in_air = False     # a row flown so far was off the ground
        self.updates = 0        # the host's records of updates flown
        self.warned = []        # (update, callout) of the warnings before the contact

    def fault(self, where, reason):
        self.faults += 1
        if self.faults <= SHOWN_FAULTS:
            print(f"kelmora: {where}: not flown: {reason}", file=sys.stderr)

    def add(self, record):
        self.updates += 1
        if self.contact is not None and record.update < self.contact:
            self.warned += [(record.update, play) for play in record.plays if play in WARNINGS]

    def finish(self):
        updates = self.updates
        rows = len(self.arrivals)
        span = self.arrivals[-1] - self.arrivals[0] if rows > 1 else 0.0
        rate = (rows - 1) / span if span > 0 else 0.0
        say = lambda text: print(f"kelmora: live: {text}", file=sys.stderr)  # noqa: E731
        say(f"{rows} rows flown in {span:.1f} s ({rate:.1f} a second), {updates} updates: drift "
            f"{updates - rows:+d} updates against the rows; the gauge's count of updates at {RATE:g} a second "
            f"says {(updates - 1) / RATE:.1f} s, {(updates - 1) / RATE - span:+.1f} s against the clock")
        if self.latencies:
            worst = max(self.latencies)
            say(f"from a row's arrival to the gauge's sound request: median {statistics.median(self.latencies) * 1e3:.1f} ms, "
                f"worst {worst * 1e3:.1f} ms over {len(self.latencies)} callouts "
                f"({'within' if worst < UPDATE_S else 'beyond'} one update of {UPDATE_S * 1e3:.1f} ms)")
        else:
            say("no callout sounded")
        late = f", the latest {max(self.late):.2f} s late" if self.late else ""
        gaps = f", {sum(s for _, s in self.gaps):.1f} s in all" if self.gaps else ""
        say(f"{self.faults} rows at fault, {self.out_of_order} out of order (not flown), "
            f"{len(self.late)} late{late}; {len(self.gaps)} gaps{gaps}")
        if self.clock:
            say(f"FlightGear's clock from {self.clock[0]:g} s to {self.clock[1]:g} s: "
                f"{self.clock[1] - self.clock[0]:.1f} s of flight")
        if self.contact is not None:
            say(f"the ground at FlightGear's time {self.times[self.contact]:g} s; warned " + (", ".join(
                f"{play} {self.times[self.contact] - self.times[update]:.1f} s" for update, play in self.warned)
                or "never") + " before it")
        if self.before_start:
            say(f"{self.before_start} rows before FlightGear's clock started were not flown")

    def on_the_clock(self, at, sim_time):
        """Counts a row late that came after the one before it later than
        the simulator's own clock says it should have. (Against the first
        row instead, every row would be late on a machine too busy for the
        simulator to keep its clock with the wall's.)"""
        if self.last is not None:
            lag = (at - self.last[0]) - (sim_time - self.last[1])
            if lag > LATE_S:
                self.late.append(lag)
        self.last = (at, sim_time)
        self.clock = (self.clock[0] if self.clock else sim_time, sim_time)

    def flown(self, at, row, sim_time):
        """Notes a row as it goes to the gauge."""
        if sim_time is not None:
            self.times.append(sim_time)
            down = touching(row)
            if self.contact is None and down and self.in_air:
                self.contact = len(self.arrivals)
            self.in_air = self.in_air or not down
        self.arrivals.append(at)

    def timeline_line(self, line, at):
        """Notes when the host told of a sound: the update's row arrived
        before; the time between is the latency (the way back through the
        pipe included)."""
        fields = line.split()
        if not fields or not fields[0].isdigit():
            return
        update = int(fields[0])
        events = iter(fields[3:])
        for event in events:
            if event in (b"red", b"yellow"):
                next(events, None)  # its state
            elif event.isupper() and update < len(self.arrivals):
                self.latencies.append(at - self.arrivals[update])


def touching(row):
    """Whether the aircraft is on the ground, or about to touch it: on
    water FlightGear puts no weight on the wheels, and an aircraft that
    crashes there may send no further row. The height is the reference
    point's, a few feet above the wheels; at a descent of 3000 ft/min the
    last 9 ft take a fifth of a second."""
    return bool(row["on_ground"]) or height_ft(row["altitude_m"], row["ground_m"]) < CONTACT_FT


# What the sources put on the queue: a row, a line at fault, or the end.
ROW, FAULT, END = "row", "fault", "end"


def lines_of(fd):
    """The lines that come down a file descriptor, each as soon as it is
    whole. Read without Python's buffered file, whose lock a thread blocked
    in a read would hold while the run ends."""
    pending = b""
    while True:
        try:
            data = os.read(fd, 1 << 16)
        except OSError:
            data = b""
        if not data:
            break
        pending += data
        *lines, pending = pending.split(b"\n")
        yield from lines
    if pending:
        yield pending


def read_stdin(rows):
    """The flight file's lines on standard input, as they come."""
    columns, number = None, 0
    for line in lines_of(sys.stdin.fileno()):
        number += 1
        text = line.decode("utf-8", errors="replace").strip()
        if not text or text.startswith("#"):
            continue
        cells = [c.strip() for c in text.split(",")]
        where = f"standard input:{number}"
        try:
            if columns is None:
                columns = header_columns(cells, where)
                rows.put((ROW, None, columns, None, where))
            else:
                rows.put((ROW, time.monotonic(), row_values(cells, columns, where), None, where))
        except ToolError as error:
            if columns is None:
                rows.put((END, str(error)))
                return
            rows.put((FAULT, str(error), where))
    rows.put((END, None if columns else "standard input: no header line naming the columns"))


def read_udp(sock, rows, ending, name):
    """FlightGear's lines in our protocol, a datagram at a time."""
    while not ending.is_set():
        try:
            data, _ = sock.recvfrom(1 << 16)
        except socket.timeout:
            continue
        except OSError:
            return
        at = time.monotonic()
        try:
            lines = data.decode("ascii").splitlines()
        except UnicodeDecodeError:
            rows.put((FAULT, "a datagram that is not text", name))
            continue
        for line in lines:
            if not line.strip():
                continue
            try:
                sim_time, row = protocol_row(line)
            except BadLine as error:
                rows.put((FAULT, str(error), name))
                continue
            rows.put((ROW, at, row, sim_time, f"{name}, FlightGear's time {sim_time:g} s"))


def show_and_sound(host):
    """The host's options for what the pilot sees and hears as it flies:
    the face in a window on the display, and the callouts through Wine's own
    DirectSound on the machine's sound device. Each goes without, and says
    so, where the machine has no display or no sound card; the callouts are
    recorded for --audio either way."""
    options = []
    if os.environ.get("DISPLAY"):
        options.append("--show")
    else:
        print("kelmora: no display (DISPLAY is not set): the gauge's face is not shown", file=sys.stderr)
    if sound_card():
        options.append("--builtin-dsound")
        host.program.env["KELMORA_SOUND"] = "device"  # scripts/wine-run leaves Wine the machine's own ALSA device
    else:
        print("kelmora: no sound card (none in /proc/asound/cards): the flight is silent; "
              "the callouts are recorded for --audio", file=sys.stderr)
    return options


def sound_card():
    try:
        with open("/proc/asound/cards") as f:
            return any(line[:4].strip().isdigit() for line in f)
    except OSError:
        return False


class WindowClicks:
    """Puts into the record the clicks the host took from the gauge's
    window: they are in its records, update by update, and so the record
    flies again to the same log. Sees the records (add each), then finish()
    rewrites the record where they add a click."""

    def __init__(self, record, column):
        self.record, self.column = record, column
        self.clicks = []

    def add(self, record):
        self.clicks.append(record["click"])

    def finish(self):
        with open(self.record, encoding="utf-8") as f:
            lines = f.readlines()
        row, header, changed = 0, False, False
        for n, line in enumerate(lines):
            if line.startswith("#"):
                continue
            if not header:
                header = True
                continue
            cells = line.rstrip("\n").split(",")
            if row < len(self.clicks) and self.clicks[row] and cells[self.column] == "0":
                cells[self.column] = "1"
                lines[n] = ",".join(cells) + "\n"
                changed = True
            row += 1
        if changed:
            with open(self.record, "w", encoding="utf-8") as f:
                f.writelines(lines)


def live(command, root):
    request = read_command_line(command)
    gauge = request.gauge or os.path.join(root, "build", "gau", "Kelmora.gau")
    inputs = []
    if request.gauge:
        check_input(request.gauge, "gauge module")
        check_gauge_module(request.gauge)
        inputs.append(("--gauge", gauge))
    check_distinct(inputs, list(request.files.items()))
    outputs = {option: Output(path, OUTPUTS[option]) for option, path in request.files.items()}
    with working_directory(outputs, "kelmora-live-") as work:
        built_gauge(command, request.gauge, gauge)
        return fly_live(request, root, work, gauge, outputs)


class Simulator:
    """fgfs as we started it, in a session of its own, with its messages in
    the working directory."""

    def __init__(self, command, work):
        self.messages = os.path.join(work, "fgfs.log")
        with open(self.messages, "wb") as log:
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                            start_new_session=True)

    def closed(self):
        return self.process.poll() is not None

    def stop(self):
        """Ends fgfs and what it started (its display, its D-Bus session):
        fgfs may outlive the xvfb-run or dbus-run-session that leads its
        process group, so the group is waited for, and killed at last."""
        if self.process.returncode is None:
            stop(self.process)
        for _ in range(100):
            try:
                os.killpg(self.process.pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.1)
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def last_messages(self, count=5):
        try:
            with open(self.messages, errors="replace") as f:
                return "".join(f.readlines()[-count:])
        except OSError:
            return ""


def fly_live(request, root, work, gauge, outputs):
    rows = queue.Queue()
    ending = threading.Event()

    # Ctrl-C ends a live flight as a landing does; a second one, or SIGTERM,
    # abandons it.
    def first_interrupt(signum, frame):
        if ending.is_set():
            raise Interrupted(128 + signum)
        ending.set()
        print("\nkelmora: ending the flight (Ctrl-C again abandons it)", file=sys.stderr)

    signal.signal(signal.SIGINT, first_interrupt)

    simulator, sock, columns = None, None, None
    try:
        source_name = "standard input"
        if request.source == "stdin":
            threading.Thread(target=read_stdin, args=(rows,), daemon=True).start()
        else:
            sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            address = request.address or ("127.0.0.1", 0)
            try:
                sock.bind(address)
            except OSError as error:
                raise UsageError(f"--listen udp:{address[0]}:{address[1]}: cannot listen there: {error.strerror}") from None
            sock.settimeout(0.2)
            port = sock.getsockname()[1]
            source_name = f"udp:{address[0]}:{port}"
            columns = list(FLIGHTGEAR_COLUMNS)
            if request.source == "flightgear":
                command = fgfs_command(port, request.fgfs, os.environ.get("DISPLAY"))
                if command is None:
                    raise UsageError("--flightgear: fgfs is not installed (scripts/install-deps installs FlightGear)")
                simulator = Simulator(command, work)
                print(f"kelmora: FlightGear is starting (about a minute); its messages are in {simulator.messages}",
                      file=sys.stderr)
            threading.Thread(target=read_udp, args=(sock, rows, ending, source_name), daemon=True).start()

        return fly_rows(request, root, work, gauge, outputs, rows, ending, columns, source_name, simulator)
    finally:
        if simulator:
            simulator.stop()
        if sock:
            sock.close()


def fly_rows(request, root, work, gauge, outputs, rows, ending, columns, source_name, simulator):
    """Flies the rows as the sources bring them, until the end, and makes
    the outputs; returns the exit status."""
    tally = Tally()
    staged = gauge_name(gauge)
    os.symlink(os.path.abspath(gauge), os.path.join(work, staged))
    # Wine ties the windows of all the programs of one prefix to the display
    # its first one found: a run on a display has a prefix of its own, so
    # that the runs without one never wait on a display that has gone.
    program = HostProgram.of_build(os.path.join(root, "build", "gau"),
                                   DISPLAY_PREFIX if os.environ.get("DISPLAY") else "wine")
    host = Host(program, work, staged, request.placement, [(staged, gauge)], (LOG, RECORDS, FACES, SOUNDS))
    arguments = ["-", "--gauge", staged, "--records", RECORDS, "--timeline", *request.placement]
    wants = request.files.keys()
    if "--log" in wants:
        arguments += ["--log", LOG]
    arguments += show_and_sound(host)
    if "--frames" in wants or "--page" in wants:
        arguments += ["--faces", FACES]
    if "--audio" in wants or "--page" in wants:
        arguments += ["--save-sounds", SOUNDS]
    process = None
    record = open(os.path.join(work, FLIGHT), "w", encoding="utf-8")
    try:
        with record:
            record.write(f"# Flown live by ./kelmora live from {source_name}: the rows as they came, one an update.\n")
            process = host.start(*arguments, rows=True, on_line=tally.timeline_line)

            def send(text):
                record.write(text)
                process.stdin.write(text.encode())
                process.stdin.flush()

            if columns:
                send(",".join(columns) + "\n")
            last_time = None
            started = time.monotonic()
            while not ending.is_set():
                try:
                    item = rows.get(timeout=0.2)
                except queue.Empty:
                    if simulator and simulator.closed():
                        print("kelmora: FlightGear closed", file=sys.stderr)
                        break
                    if simulator and not tally.arrivals and time.monotonic() - started > FIRST_ROW_S:
                        raise ToolError(f"FlightGear sent no row in {FIRST_ROW_S} s; its last messages:\n"
                                        f"{simulator.last_messages()}")
                    continue
                if item[0] == END:
                    if item[1]:
                        raise ToolError(item[1])
                    break
                if item[0] == FAULT:
                    tally.fault(item[2], item[1])
                    continue
                _, at, row, sim_time, where = item
                if at is None:  # the header of rows from standard input
                    # A click in the gauge's window goes into the record's click column.
                    columns = row + ["click"] * ("click" not in row)
                    send(",".join(columns) + "\n")
                    continue
                if sim_time is not None:
                    if sim_time == 0:
                        tally.before_start += 1
                        continue
                    if last_time is not None and sim_time <= last_time:
                        tally.out_of_order += 1
                        if tally.out_of_order <= SHOWN_FAULTS:
                            print(f"kelmora: {where}: out of order after {last_time:g} s, not flown", file=sys.stderr)
                        continue
                    if last_time is not None and sim_time - last_time > GAP_S:
                        gap = sim_time - last_time
                        tally.gaps.append((sim_time, gap))
                        note = f"gap: {gap:.2f} s without rows before FlightGear's time {sim_time:g} s " \
                               f"(about {round(gap * RATE) - 1} rows at {RATE:g} a second)"
                        print(f"kelmora: {note}", file=sys.stderr)
                        record.write(f"# {note}\n")
                    last_time = sim_time
                    tally.on_the_clock(at, sim_time)
                try:
                    line = flight_line(row, columns)
                except ToolError as error:
                    tally.fault(where, str(error))
                    continue
                tally.flown(at, row, sim_time)
                try:
                    send(line)
                except BrokenPipeError:
                    break  # the host ended; its status tells why
        # The simulator goes with the flight's end, before the outputs are
        # made; the host's input closes: the stream's end is the gauge's last update.
        if simulator:
            simulator.stop()
        try:
            process.stdin.close()
        except BrokenPipeError:
            pass
        status = host.finish(process)
    except BaseException:
        if process:
            stop(process)
        raise
    if status != 0:
        return status
    if not tally.arrivals:
        raise ToolError("no row arrived; there is nothing to write")

    def check_flown(updates):
        if updates != len(tally.arrivals):
            raise ToolError(f"kelmora-host.exe ended with {updates} of the {len(tally.arrivals)} rows flown: its Wine "
                            "server may have stopped; no output was written")

    flown = Request()
    flown.flight = request.files.get("--record", "live")
    flown.rate = RATE
    flown.files = dict(request.files)
    clicks = WindowClicks(os.path.join(work, FLIGHT), columns.index("click"))
    return make_outputs(flown, root, host, outputs, len(tally.arrivals), check_flown, watchers=(tally, clicks))
