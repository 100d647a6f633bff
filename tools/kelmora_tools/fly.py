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
import os
import re
import stat
import sys
import tempfile
import time
from dataclasses import dataclass

from . import ToolError, UsageError
from .cockpit_audio import CockpitMix
from .command import plain
from .faces import face_name, frame_files
from .flight_file import COLUMNS, count_rows, leading_comments, write_flight
from .flight_plot import FlightPlot
from .gauge_picture import FirstOfEachState, GaugePicture
from .importing import detect, import_recording
from .makers import Copy, Drawing, Stream, failure, make_all
from .module_file import check_gauge_module
from .options import HOST_FILES, IMPORT, OUTPUTS, import_keywords
from .output_file import DirectoryOutput, Output, check_distinct, place_together
from .pictures import ppm_size
from .records import FOLLOW_S, read_blocks
from .review_page import ReviewPage
from .wine_host import Host, HostProgram, stop

# The outputs, by option, with what each is called in messages.
FILE_OUTPUTS = {o.name: o.what for o in OUTPUTS + HOST_FILES if not o.directory}
DIRECTORY_OUTPUTS = {o.name: o.what for o in HOST_FILES if o.directory}
IMPORT_OPTIONS = {o.name for o in IMPORT}

# The names the user's files go by in the working directory.
FLIGHT, SOURCE, PANEL_CFG, LOG, RECORDS, TRACE, FACES, SOUNDS = (
    "flight.csv", "source.csv", "panel.cfg", "events.jsonl", "records.tsv", "trace.txt", "faces", "sounds")
FOUR_LAMPS, FOUR_LAMPS_RECORDS, FOUR_LAMPS_FACES = "four-lamps.csv", "four-lamps.tsv", "four-lamps-faces"
PROBE, PROBE_FACES = "probe.csv", "probe-faces"
PANEL_DIR = "panel"  # the panel file's own directory, when the file's name is plain
# The gauge picture and the review page are drawn in memory, at about 600
# bytes a pixel of the face (measured on the demo with both: 420 MB at a
# width of 1024, 1.5 GB at 1500; 6.3 GB for the page alone at 4096). A face
# of at most this many pixels keeps them within about 1 GiB: a width of about
# 1200.
MOST_FACE_PIXELS = 1_500_000
WORKING_NAMES = {FLIGHT, SOURCE, PANEL_CFG, PANEL_DIR, LOG, RECORDS, TRACE, FACES, SOUNDS, FOUR_LAMPS,
                 FOUR_LAMPS_RECORDS, FOUR_LAMPS_FACES, PROBE, PROBE_FACES}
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
        # A recording is imported before anything is built: one that
        # cannot be is refused at once.
        stage_flight(request, flight_status, work)
        built_gauge(command, request.gauge, gauge)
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


def built_gauge(command, given, gauge):
    """Builds what is not built yet, and checks the module to fly: the
    user's was checked before."""
    command.build()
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
    host = Host(HostProgram.of_build(os.path.join(root, "build", "gau")), work, staged, placement, shown,
                (LOG, RECORDS, TRACE, FACES, SOUNDS))

    arguments = [FLIGHT, "--gauge", host.gauge, "--records", RECORDS, "--timeline", *request.host, *placement]
    if request.wants("--log"):
        arguments += ["--log", LOG]
    if request.wants("--trace"):
        arguments += ["--trace", TRACE]
    # The host keeps each distinct face once, and where the face changes;
    # --frame-dir's every frame is made from them.
    if request.wants("--frames") or request.wants("--frame-dir") or request.wants("--page"):
        arguments += ["--faces", FACES]
    if request.wants("--audio") or request.wants("--save-sounds") or request.wants("--page"):
        arguments += ["--save-sounds", SOUNDS]
    if placement and (request.wants("--frames") or request.wants("--page")):
        status = check_face_size(host)
        if status != 0:
            return status
    rows, lives = count_rows(os.path.join(work, FLIGHT)), int(request.lives)
    # The outputs are made as the host flies, from its records as it writes
    # them; none is made unless it flew the whole flight and ended with 0.
    process = host.start(*arguments)
    status = None

    def ended():
        return process.poll() is not None

    def check(flown):
        nonlocal status
        status = host.finish(process)
        if status != 0:
            raise HostEnded(status)
        check_flown(flown, rows, lives)

    try:
        wait_for_records(os.path.join(work, RECORDS), ended)
        return make_outputs(request, root, host, outputs, rows * lives, check, ended=ended)
    except HostEnded as failed:
        return failed.status
    except BaseException:
        if status is None:
            stop(process)
        raise


def wait_for_records(path, ended):
    """Waits for the host's first records, or its end: by the time it puts
    them out it has saved the module's sounds and begun its faces, which
    the makers read from their start."""
    while not ended() and not (os.path.exists(path) and os.path.getsize(path)):
        time.sleep(FOLLOW_S)


class HostEnded(Exception):
    """The host ended with a status other than 0: no output is made."""

    def __init__(self, status):
        super().__init__(status)
        self.status = status


@dataclass
class Flown:
    """What the makers know of the flight flown: the run's working
    directory, where the host wrote its files, and the flight's updates."""
    work: str
    flight: str       # the user's name for the flight
    rate: float
    count: int        # the updates flown, over all lives
    four_lamps: object = None  # the gauge picture's flight of its own (FourLamps), flown before the outputs

    def path(self, name):
        return os.path.join(self.work, name)


def gauge_picture(flown, output):
    """The face in its four states: from this flight where it shows them, the
    rest from a short flight of ours that shows all four."""
    picture = GaugePicture(flown.path(FACES))

    def finish():
        missing = picture.missing()
        if not missing:
            return picture.finish()
        print(f"kelmora: the flight does not show the gauge {', '.join(s.lower() for s in missing)}; "
              "the picture takes that from flights/four-lamps.csv", file=sys.stderr)
        return picture.finish([flown.four_lamps.faces()])

    return Drawing(output, picture, finish)


def review_page(flown, output):
    return Stream(output, lambda f: ReviewPage(flown.path(FACES), flown.rate, f, sounds=flown.path(SOUNDS),
                                               title=os.path.basename(flown.flight),
                                               comments=leading_comments(flown.path(FLIGHT))))


# Each output's maker, by option, started for the flight flown. The copies
# are files of the host's; ./kelmora live's --record is the flight as flown,
# the working directory's flight file.
MAKERS = {
    "--log": lambda flown, output: Copy(output, flown.path(LOG)),
    "--trace": lambda flown, output: Copy(output, flown.path(TRACE)),
    "--record": lambda flown, output: Copy(output, flown.path(FLIGHT)),
    "--frame-dir": lambda flown, output: Copy(output, flown.path(FACES), frame_files),
    "--save-sounds": lambda flown, output: Copy(output, flown.path(SOUNDS)),
    "--audio": lambda flown, output: Stream(output, lambda f: CockpitMix(flown.path(SOUNDS), flown.rate, flown.count, f)),
    "--plot": lambda flown, output: Drawing(output, FlightPlot(flown.rate, flown.count)),
    "--frames": gauge_picture,
    "--page": review_page,
}


def make_outputs(request, root, host, outputs, count, check, watchers=(), ended=None):
    """Makes the outputs asked for from what the host wrote in the working
    directory, each by its maker and all in one pass over the host's records
    of the flight's `count` updates, and puts them in place together;
    returns the exit status: 0, or 1 when one could not be made. check(flown)
    refuses records of a run that ended before the flight was flown;
    `watchers` see the records too; `ended`, for a host still flying, tells
    whether it has ended (see makers.make_all)."""
    # Every output is made first and put in place with the others at the
    # end: a run stopped on the way leaves them all as they were.
    flown = Flown(host.work, request.flight, request.rate, count)
    if "--frames" in outputs:
        flown.four_lamps = FourLamps(root, host)
    failures, makers = [], []
    for option, output in outputs.items():
        try:
            makers.append(MAKERS[option](flown, output))
        except (ToolError, OSError) as error:
            failures.append(failure(output, error))
            output.discard()
    made, faults = make_all(makers, flown.path(RECORDS), check, watchers, ended)
    failures += faults
    faults = place_together(made)
    for output in made:
        if not any(fault.startswith(f"{output.path}:") for fault in faults):
            print(f"kelmora: wrote {output.path}", file=sys.stderr)
    failures += faults
    if host.timeline_fault:
        failures.append(f"the timeline: cannot write it to standard output: {host.timeline_fault}")
    for failure_text in failures:
        print(f"kelmora: {failure_text}", file=sys.stderr)
    return 1 if failures else 0


def check_face_size(host):
    """Refuses, before the flight, a panel that shows the face larger than
    the gauge picture and the review page can draw: the host draws the
    face of one row as the panel places it, and its size is read. Returns
    the host's status."""
    write_flight(os.path.join(host.work, PROBE), [dict.fromkeys(COLUMNS, 0.0)])
    status = host.fly(PROBE, "--gauge", host.gauge, "--faces", PROBE_FACES, *host.placement, timeline=False)
    if status == 0:
        width, height = ppm_size(os.path.join(host.work, PROBE_FACES, face_name(0)))
        if width * height > MOST_FACE_PIXELS:
            raise UsageError(f"the panel shows the face at {width} x {height} pixels; the gauge picture and the "
                             f"review page draw faces of at most {MOST_FACE_PIXELS:,} pixels (a width of about 1200), "
                             "which keeps them within about 1 GiB of memory")
    return status


def check_flown(flown, rows, lives):
    """Refuses a run that ended before the flight was flown: the host's
    records hold one line per row and life. Wine may end the host with
    status 0 when its server goes away mid-flight."""
    if flown != rows * lives:
        raise ToolError(f"kelmora-host.exe ended with {flown} of the {rows * lives} updates flown "
                        f"({rows} rows, {lives} {'life' if lives == 1 else 'lives'}): its Wine server may have "
                        "stopped; no output was written")


class FourLamps:
    """flights/four-lamps.csv, a short flight that shows the gauge in all
    four states, flown as the flight was placed, before the outputs are made:
    the gauge picture takes from it the states that the flight does not
    show."""

    def __init__(self, root, host):
        os.symlink(os.path.join(root, "flights", "four-lamps.csv"), os.path.join(host.work, FOUR_LAMPS))
        status = host.fly(FOUR_LAMPS, "--gauge", host.gauge, "--records", FOUR_LAMPS_RECORDS, "--faces",
                          FOUR_LAMPS_FACES, *host.placement, timeline=False)
        self.source, self.fault = None, None
        try:
            if status != 0:
                raise ToolError(f"the gauge picture: flights/four-lamps.csv could not be flown (exit status {status})")
            firsts, flown, records = FirstOfEachState(), 0, os.path.join(host.work, FOUR_LAMPS_RECORDS)
            for block in read_blocks(records) if os.path.exists(records) else ():
                firsts.add(block)
                flown += len(block)
            check_flown(flown, count_rows(os.path.join(host.work, FOUR_LAMPS)), 1)
            self.source = (firsts.updates, os.path.join(host.work, FOUR_LAMPS_FACES), "flights/four-lamps.csv")
        except ToolError as error:
            self.fault = error  # the picture's, if it needs the flight

    def faces(self):
        """Its faces' source, as find_faces takes them; raises ToolError when
        it could not be flown."""
        if self.fault:
            raise self.fault
        return self.source
