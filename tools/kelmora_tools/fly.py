"""./kelmora fly: one flight through the gauge in kelmora-host.exe under
Wine, its timeline on the terminal, and the outputs asked for.

What the launcher promises with the user's files:
- No output is an input (the flight, the module) or another output.
- Every output is settled before anything runs: a path that cannot be
  written is refused with status 2.
- The host runs in a working directory of its own, on ASCII names that
  stand for the user's files there, so that any path Linux allows reaches
  Wine safely, whatever its characters.
- Outputs are made after the whole flight was flown, each whole or not at
  all and independently of the others: one that cannot be made is named with
  its reason and the status is 1, while the others are still written. A
  flight counts as flown only when the host's log holds every update of
  every life: a host whose Wine server went away may end with status 0.
- The outputs are put in place together, at the end, once all are made.
- An interrupt (Ctrl-C 130, SIGTERM 143, a closed terminal 129, Ctrl-\\ 131)
  stops the host and leaves every output as it was.
"""
import contextlib
import errno
import os
import re
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

from . import ToolError, UsageError
from .cockpit_audio import CockpitMix
from .command import plain
from .event_log import count_updates, each_update
from .flight_data import with_samples
from .flight_file import COLUMNS, count_rows, leading_comments, write_flight
from .flight_plot import FlightPlot
from .gauge_picture import FirstOfEachState, find_faces, missing_states, picture_png
from .importing import detect, import_recording
from .module_file import check_gauge_module
from .options import HOST_FILES, IMPORT, OUTPUTS, import_keywords
from .output_file import DirectoryOutput, Output, check_distinct, place_together
from .pictures import ppm_size
from .review_page import ReviewPage
from .wine_host import host_environment

# The outputs, by option, with what each is called in messages.
FILE_OUTPUTS = {o.name: o.what for o in OUTPUTS + HOST_FILES if not o.directory}
DIRECTORY_OUTPUTS = {o.name: o.what for o in HOST_FILES if o.directory}
IMPORT_OPTIONS = {o.name for o in IMPORT}

# The names the user's files go by in the working directory.
FLIGHT, SOURCE, PANEL_CFG, LOG, FLIGHT_DATA, TRACE, FRAMES, SOUNDS = (
    "flight.csv", "source.csv", "panel.cfg", "events.jsonl", "flight.tsv", "trace.txt", "frames", "sounds")
FOUR_LAMPS, FOUR_LAMPS_LOG, FOUR_LAMPS_FRAMES = "four-lamps.csv", "four-lamps.jsonl", "four-lamps-frames"
PROBE, PROBE_LOG, PROBE_FRAMES = "probe.csv", "probe.jsonl", "probe-frames"
PANEL_DIR = "panel"  # the panel file's own directory, when the file's name is plain
# The gauge picture and the review page are drawn in memory, at about 600
# bytes a pixel of the face (measured on the demo with both: 420 MB at a
# width of 1024, 1.5 GB at 1500; 6.3 GB for the page alone at 4096). A face
# of at most this many pixels keeps them within about 1 GiB: a width of about
# 1200.
MOST_FACE_PIXELS = 1_500_000
WORKING_NAMES = {FLIGHT, SOURCE, PANEL_CFG, PANEL_DIR, LOG, FLIGHT_DATA, TRACE, FRAMES, SOUNDS, FOUR_LAMPS, FOUR_LAMPS_LOG,
                 FOUR_LAMPS_FRAMES, PROBE, PROBE_LOG, PROBE_FRAMES}
# A name Windows and a panel line take as it stands: letters, digits, blanks,
# '_', '-' and '.', with no blank or dot at either end, and any extension.
PLAIN_NAME = re.compile(r"[A-Za-z0-9_-](?:[A-Za-z0-9 _.-]{0,62}[A-Za-z0-9_-])?")


def gauge_name(path):
    """The module's name in the working directory: its own when that is a
    plain name, since a panel line names the module's file; else one of
    ours."""
    name = os.path.basename(path)
    return name if PLAIN_NAME.fullmatch(name) and name.lower() not in WORKING_NAMES else "gauge.gau"


class Request:
    """The command line, read."""

    def __init__(self):
        self.flight = None
        self.files = {}        # output option -> path
        self.directories = {}  # output option -> path
        self.gauge = None
        self.rate = 18.0
        self.host = []         # options for the host as they are
        self.imports = {}      # the importer's options, by name
        self.panel_cfg = None  # the panel configuration the gauge's line is read from
        self.placement = []    # the host's --panel and --window, which place and size the gauge
        self.lives = "1"       # the host's --lives: a flight is flown once per life

    def wants(self, option):
        return option in self.files or option in self.directories


def read_command_line(command):
    """The Request of fly's command line, as the front door read it."""
    request = Request()
    request.flight, = command.operands
    for option, value in command.given:
        if option in FILE_OUTPUTS:
            request.files[option] = value
        elif option in DIRECTORY_OUTPUTS:
            request.directories[option] = value
        elif option in IMPORT_OPTIONS:
            request.imports[option] = value
        elif option == "--gauge":
            request.gauge = value
        elif option == "--panel-cfg":
            request.panel_cfg = value
        elif option in ("--panel", "--window"):
            request.placement += [option, value]
        elif option == "--rate":
            request.rate = value
            # The host reads the number as the launcher did.
            request.host += [option, repr(value)]
        else:  # the host's own, which it checks
            if option == "--lives":
                request.lives = value  # the last one holds
            request.host += [option] if value is True else [option, value]
    return request


def check_input(path, what):
    """An input that exists and is not a directory."""
    try:
        status = os.stat(path)
    except OSError as error:
        raise UsageError(f"{path}: cannot read the {what}: {error.strerror}") from None
    if stat.S_ISDIR(status.st_mode):
        raise UsageError(f"{path}: cannot read the {what}: it is a directory")
    if not os.access(path, os.R_OK):
        raise UsageError(f"{path}: cannot read the {what}: permission denied")
    return status


def stage_input(path, status, into):
    """Makes `into` stand for the input: a link to a file, or a copy of what a
    pipe or a device gives, read once, so that the host has a file to read."""
    real = os.path.realpath(path)
    if stat.S_ISREG(status.st_mode) and not real.startswith("/proc/") and os.path.isfile(real):
        os.symlink(real, into)
        return
    try:
        source = open(path, "rb")
    except OSError as error:
        raise ToolError(f"{path}: cannot read the flight: {error.strerror}") from None
    with source:
        try:
            copy = open(into, "wb")
        except OSError as error:
            raise ToolError(f"{path}: cannot copy the flight into the run's working directory {os.path.dirname(into)} "
                            f"(TMPDIR): {error.strerror}") from None
        with copy:
            while True:
                try:
                    chunk = source.read(1 << 20)
                except OSError as error:
                    raise ToolError(f"{path}: cannot read the flight: {error.strerror}") from None
                if not chunk:
                    break
                try:
                    copy.write(chunk)
                    copy.flush()
                except OSError as error:
                    raise ToolError(f"{path}: cannot copy the flight into the run's working directory "
                                    f"{os.path.dirname(into)} (TMPDIR): {error.strerror}") from None


class Host:
    """kelmora-host.exe under the Wine wrapper, in the working directory."""

    def __init__(self, root, work, gauge, placement, names, internal, prefix="wine"):
        build = os.path.join(root, "build", "gau")
        self.command = [os.path.join(root, "scripts", "wine-run"), "--prefix", os.path.join(build, prefix),
                        os.path.join(build, "host", "kelmora-host.exe")]
        self.env = host_environment()
        self.work = work
        self.gauge = gauge          # the module's name in the working directory
        self.placement = placement  # the options that place and size it on the panel
        # The host names the working directory's files; the user knows them by
        # their own names. The run's own files (and those in its own
        # directories) are named by their full path in TMPDIR, so that a
        # fault there is not taken for one in the user's files.
        self.names = [(re.compile(rf"(?<![\w./-]){re.escape(name)}(?=[:\s]|$)"), lambda _, shown=shown: shown)
                      for name, shown in names]
        self.names += [(re.compile(rf"(?<![\w./-]){re.escape(name)}(?=[/:\s]|$)"),
                        lambda m: os.path.join(work, m[0])) for name in internal]
        self.timeline_fault = None  # why the timeline could not be written to standard output

    def fly(self, *arguments, timeline=True):
        """Runs the host; returns its exit status. Its timeline goes to
        stdout and its messages to stderr, with the user's names. An
        interrupt stops the host and everything it started before passing
        on."""
        process = self.start(*arguments, timeline=timeline)
        try:
            return self.finish(process)
        except BaseException:
            stop(process)
            raise

    def start(self, *arguments, timeline=True, rows=False, on_line=None):
        """Starts the host and the copying of what it writes. With `rows`
        its standard input is a pipe for the rows of a flight that it reads
        as they come; `on_line` sees each line of the timeline, with the
        moment it came, before it is copied. The host writes into pipes,
        never to a terminal: on one, Wine's console would add its own line
        ends and cursor codes, and cost many times the time."""
        process = subprocess.Popen([*self.command, *arguments], cwd=self.work, env=self.env,
                                   stdin=subprocess.PIPE if rows else subprocess.DEVNULL,
                                   stdout=subprocess.PIPE if timeline else subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   start_new_session=True)
        process.copiers = [threading.Thread(target=self.copy_messages, args=(process.stderr, timeline), daemon=True)]
        if timeline:
            process.copiers.append(threading.Thread(target=self.copy_out,
                                                    args=(process.stdout, sys.stdout.buffer, on_line), daemon=True))
        for copier in process.copiers:
            copier.start()
        return process

    def copy_messages(self, source, timeline):
        """Copies the host's messages as they come, with the user's names;
        its usage is left out, since it lists options that the launcher
        does not take."""
        usage = False
        for line in source:
            text = line.decode(errors="replace")
            usage = text.startswith("usage: kelmora-host.exe") or (usage and text.startswith(" "))
            # The runs beside the flight (timeline=False) place the gauge
            # as it does; its own run tells the notes on the placement.
            if usage or (not timeline and ": note: " in text):
                continue
            for pattern, shown in self.names:
                text = pattern.sub(shown, text)
            sys.stderr.write(text)
            sys.stderr.flush()

    def finish(self, process):
        """Waits for the host started by `start` to end; its exit status."""
        status = process.wait()
        for copier in process.copiers:
            copier.join()
        if status < 0:
            raise ToolError(f"kelmora-host.exe was stopped by signal {-status} ({signal.strsignal(-status)}), "
                            "before the flight was flown")
        return status

    def copy_out(self, source, sink, on_line=None):
        """Copies the host's timeline as it comes (line by line for
        `on_line`). A reader that went away (the end of a pipe) ends the
        copy, not the flight; a sink that fails otherwise (a full disk) is
        noted, and the run fails. Either way the rest is read and dropped,
        so that the host never waits on a full pipe."""
        read = (lambda: source.read1(1 << 16)) if on_line is None else source.readline
        for chunk in iter(read, b""):
            if on_line is not None:
                on_line(chunk, time.monotonic())
            if sink is None:
                continue
            try:
                sink.write(chunk)
                sink.flush()
            except (OSError, ValueError) as error:
                if getattr(error, "errno", None) != errno.EPIPE:
                    self.timeline_fault = getattr(error, "strerror", None) or str(error)
                sink = None


def stop(process):
    """Ends a run of the host and what it started (it leads a session of its own)."""
    for signum, grace in ((signal.SIGTERM, 3), (signal.SIGKILL, 10)):
        try:
            os.killpg(process.pid, signum)
        except ProcessLookupError:
            return
        try:
            process.wait(grace)
            return
        except subprocess.TimeoutExpired:
            continue


def fly(command, root):
    request = read_command_line(command)
    flight_status = check_input(request.flight, "flight")
    gauge = request.gauge or os.path.join(root, "build", "gau", "Kelmora.gau")
    inputs = [("the flight", request.flight)]
    if request.gauge:
        check_input(request.gauge, "gauge module")
        check_gauge_module(request.gauge)
    inputs.append(("--gauge" if request.gauge else "the built gauge", gauge))
    if "--map" in request.imports:
        check_input(request.imports["--map"], "map")
        inputs.append(("--map", request.imports["--map"]))
    if request.panel_cfg:
        check_input(request.panel_cfg, "panel configuration")
        inputs.append(("--panel-cfg", request.panel_cfg))
    check_distinct(inputs, list(request.files.items()) + list(request.directories.items()))
    outputs = {option: Output(path, FILE_OUTPUTS[option]) for option, path in request.files.items()}
    outputs.update((option, DirectoryOutput(path, DIRECTORY_OUTPUTS[option]))
                   for option, path in request.directories.items())
    with working_directory(outputs, "kelmora-fly-") as work:
        stage_flight(request, flight_status, work)
        built_gauge(root, request.gauge, gauge)
        return fly_in(request, root, work, gauge, outputs)


@contextlib.contextmanager
def working_directory(outputs, prefix):
    """The run's working directory, with every output settled before any
    work starts and none left half made, however the run ends."""
    try:
        for output in outputs.values():
            output.prepare()
        with tempfile.TemporaryDirectory(prefix=prefix) as work:
            yield work
    finally:
        for output in outputs.values():
            output.discard()


def built_gauge(root, given, gauge):
    """Checks the module to fly, once the front door has built what was not
    built yet: the user's was checked before."""
    if not given:
        check_input(gauge, "gauge module")
        check_gauge_module(gauge)


def stage_flight(request, status, work):
    """Puts the flight file to fly into the working directory: the user's own
    (linked, or copied from a pipe, which can be read only once), or the one
    imported from a recording."""
    into, source = os.path.join(work, FLIGHT), request.flight
    if not stat.S_ISREG(status.st_mode):
        source = os.path.join(work, SOURCE)
        stage_input(request.flight, status, source)
    imports = request.imports
    try:
        if imports or detect(source) != "flight":
            import_recording(source, Output(into, "flight file"), request.rate, **import_keywords(imports))
            return
    except ToolError as error:
        # A copy of a pipe is read under the run's own name; the user knows it by theirs.
        raise type(error)(str(error).replace(source, plain(request.flight))) from None
    if source == request.flight:
        stage_input(request.flight, status, into)
    else:
        os.rename(source, into)


def fly_in(request, root, work, gauge, outputs):
    staged = gauge_name(gauge)
    os.symlink(os.path.abspath(gauge), os.path.join(work, staged))
    shown = [(FLIGHT, request.flight), (staged, gauge)]
    placement = list(request.placement)
    if request.panel_cfg:
        # The window's bitmap lies beside the panel file, and gives the line's
        # units: the host reads the file from its own directory when the
        # file's name is plain.
        name = os.path.basename(request.panel_cfg)
        if PLAIN_NAME.fullmatch(name):
            os.symlink(os.path.dirname(os.path.abspath(request.panel_cfg)), os.path.join(work, PANEL_DIR))
            staged_cfg = f"{PANEL_DIR}/{name}"
        else:
            os.symlink(os.path.abspath(request.panel_cfg), os.path.join(work, PANEL_CFG))
            staged_cfg = PANEL_CFG
        placement += ["--panel-cfg", staged_cfg]
        shown.append((staged_cfg, request.panel_cfg))
    host = Host(root, work, staged, placement, shown, (LOG, FLIGHT_DATA, TRACE, FRAMES, SOUNDS))

    arguments = [FLIGHT, "--gauge", host.gauge, "--log", LOG, "--flight-data", FLIGHT_DATA, "--timeline",
                 *request.host, *placement]
    if request.wants("--trace"):
        arguments += ["--trace", TRACE]
    if request.wants("--frames") or request.wants("--frame-dir") or request.wants("--page"):
        arguments += ["--frame-dir", FRAMES]
    if request.wants("--audio") or request.wants("--save-sounds") or request.wants("--page"):
        arguments += ["--save-sounds", SOUNDS]
    if placement and (request.wants("--frames") or request.wants("--page")):
        status = check_face_size(host)
        if status != 0:
            return status
    status = host.fly(*arguments)
    if status != 0:
        return status
    check_flown(host, FLIGHT, LOG, int(request.lives))
    return make_outputs(request, root, host, work, outputs)


def make_outputs(request, root, host, work, outputs):
    """Makes the outputs asked for from what the host wrote in the working
    directory, and puts them in place together; returns the exit status: 0,
    or 1 when one could not be made. A --record (./kelmora live's) is the
    flight as flown, the working directory's flight file."""
    # Every output is made first and put in place with the others at the
    # end: a run stopped on the way leaves them all as they were.
    failures, made = [], []
    copies = {"--log": LOG, "--trace": TRACE, "--record": FLIGHT}
    for option, output in outputs.items():
        if option in copies:
            try:
                output.copy_from(os.path.join(work, copies[option]), place=False)
                made.append(output)
            except ToolError as error:
                failures.append(str(error))
    streamed = {option: output for option, output in outputs.items() if option in FILE_OUTPUTS and option not in copies}
    if streamed:
        done, faults = make_from_the_log(request, root, host, work, streamed)
        made += done
        failures += faults
    for option in request.directories:
        try:
            outputs[option].fill(os.path.join(work, FRAMES if option == "--frame-dir" else SOUNDS))
            made.append(outputs[option])
        except ToolError as error:
            failures.append(str(error))
    faults = place_together(made)
    for output in made:
        if not any(fault.startswith(f"{output.path}:") for fault in faults):
            print(f"kelmora: wrote {output.path}", file=sys.stderr)
    failures += faults
    if host.timeline_fault:
        failures.append(f"the timeline: cannot write it to standard output: {host.timeline_fault}")
    for failure in failures:
        print(f"kelmora: {failure}", file=sys.stderr)
    return 1 if failures else 0


def check_face_size(host):
    """Refuses, before the flight, a panel that shows the face larger than
    the gauge picture and the review page can draw: the host draws the
    face of one row as the panel places it, and its size is read. Returns
    the host's status."""
    write_flight(os.path.join(host.work, PROBE), [dict.fromkeys(COLUMNS, 0.0)])
    status = host.fly(PROBE, "--gauge", host.gauge, "--log", PROBE_LOG, "--frame-dir", PROBE_FRAMES, *host.placement,
                      timeline=False)
    if status == 0:
        frames = os.path.join(host.work, PROBE_FRAMES)
        width, height = ppm_size(os.path.join(frames, min(os.listdir(frames))))
        if width * height > MOST_FACE_PIXELS:
            raise UsageError(f"the panel shows the face at {width} x {height} pixels; the gauge picture and the "
                             f"review page draw faces of at most {MOST_FACE_PIXELS:,} pixels (a width of about 1200), "
                             "which keeps them within about 1 GiB of memory")
    return status


def check_flown(host, flight, log, lives):
    """Refuses a run that ended before the flight was flown: the host's log
    holds one line per row and life. Wine may end the host with status 0
    when its server goes away mid-flight."""
    rows, log = count_rows(os.path.join(host.work, flight)), os.path.join(host.work, log)
    updates = count_updates(log) if os.path.exists(log) else 0
    if updates != rows * lives:
        raise ToolError(f"kelmora-host.exe ended with {updates} of the {rows * lives} updates flown "
                        f"({rows} rows, {lives} {'life' if lives == 1 else 'lives'}): its Wine server may have "
                        "stopped; no output was written")


def make_from_the_log(request, root, host, work, outputs):
    """The audio, the plot and the picture, made in one pass over the event
    log and the flight data, each written as far as it can be as it goes,
    none put in place yet. An output that fails drops out and the others go
    on. Returns the outputs made and the failures."""
    log, data = os.path.join(work, LOG), os.path.join(work, FLIGHT_DATA)
    count = count_updates(log)
    makers, files, made, failures = {}, {}, [], []

    def fail(option, error):
        if isinstance(error, OSError):
            error = outputs[option].problem(error.strerror)
        elif not str(error).startswith(outputs[option].path):
            error = f"{outputs[option].path}: cannot make the {outputs[option].what}: {error}"
        failures.append(str(error))
        makers.pop(option, None)
        if option in files:
            outputs[option].abandon(files.pop(option))
        else:
            outputs[option].discard()

    try:
        for option in outputs:
            try:
                if option == "--audio":
                    files[option] = outputs[option].open()
                    makers[option] = CockpitMix(os.path.join(work, SOUNDS), request.rate, count, files[option])
                elif option == "--plot":
                    makers[option] = FlightPlot(request.rate, count)
                elif option == "--page":
                    files[option] = outputs[option].open()
                    makers[option] = ReviewPage(os.path.join(work, FRAMES), request.rate, files[option],
                                                sounds=os.path.join(work, SOUNDS), title=os.path.basename(request.flight),
                                                comments=leading_comments(os.path.join(work, FLIGHT)))
                else:
                    makers[option] = FirstOfEachState()
            except (ToolError, OSError) as error:
                fail(option, error)
        for update, sample in with_samples(each_update(log), data):
            for option, maker in list(makers.items()):
                try:
                    maker.add(update, sample)
                except (ToolError, OSError) as error:
                    fail(option, error)
        for option, maker in list(makers.items()):
            try:
                output = outputs[option]
                if option in ("--audio", "--page"):
                    maker.finish()
                    output.finish(files.pop(option))
                elif option == "--plot":
                    output.write([maker.png()], place=False)
                else:
                    output.write([picture_png(*gauge_faces(root, host, work, maker.updates))], place=False)
                made.append(output)
            except (ToolError, OSError) as error:
                fail(option, error)
    except ToolError as error:  # in the log or the flight data: every output made from them fails
        for option in list(makers):
            fail(option, error)
    finally:
        for option, f in files.items():
            outputs[option].abandon(f)
    return made, failures


def gauge_faces(root, host, work, firsts):
    """The face in its four states: from this flight where it shows them, the
    rest from a short flight of ours that shows all four."""
    sources = [(firsts, os.path.join(work, FRAMES), "the flight")]
    missing = missing_states(firsts)
    if missing:
        print(f"kelmora: the flight does not show the gauge {', '.join(s.lower() for s in missing)}; "
              "the picture takes that from flights/four-lamps.csv", file=sys.stderr)
        os.symlink(os.path.join(root, "flights", "four-lamps.csv"), os.path.join(work, FOUR_LAMPS))
        status = host.fly(FOUR_LAMPS, "--gauge", host.gauge, "--log", FOUR_LAMPS_LOG, "--frame-dir", FOUR_LAMPS_FRAMES,
                          *host.placement, timeline=False)
        if status != 0:
            raise ToolError(f"the gauge picture: flights/four-lamps.csv could not be flown (exit status {status})")
        check_flown(host, FOUR_LAMPS, FOUR_LAMPS_LOG, 1)
        others = FirstOfEachState()
        for update in each_update(os.path.join(work, FOUR_LAMPS_LOG)):
            others.add(update)
        sources.append((others.updates, os.path.join(work, FOUR_LAMPS_FRAMES), "flights/four-lamps.csv"))
    return find_faces(sources)
