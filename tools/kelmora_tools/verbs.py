"""The verbs that make one thing from files (fly and live have modules of
their own): each refuses an output that would overwrite one of its inputs,
checks what it must before any work, and writes its output whole or not at
all. cli.py reads their command lines. Each imports what it uses as it
runs, so that a verb loads only its own modules."""
import os
import sys
import tempfile
import time

from . import ToolError, UsageError
from .command import interrupts_held, plain
from .output_file import Output, check_distinct, write_output

BUILD = os.path.join("build", "gau")  # the build of the gauge and the host, in the checkout


def make_flight(command, root):
    """make-flight: the scenario's flight file."""
    from .scenario import flight_lines, plan, read_scenario
    scenario, out = command.operands
    rate = command.value("--rate")
    check_distinct([("the scenario", scenario)], [("OUT.csv", out)])
    output = Output(out).prepare()
    try:
        legs = plan(read_scenario(scenario), rate)
        output.write(line.encode() for line in flight_lines(scenario, rate, legs))
    finally:
        output.discard()


def import_flight(command, root):
    """import: the recording's flight file, or with --detect its format."""
    from .importing import detect, import_recording
    from .options import import_keywords
    from .recording import FORMATS
    recording, = command.operands
    if command.has("--detect"):
        kind = detect(recording)
        if kind not in FORMATS + ("flight",):
            raise UsageError(f"{plain(recording)}: {kind}")
        print(kind)
        return 0
    out, map = command.value("-o"), command.value("--map")
    if out is None:
        raise command.error("the flight file to write is missing: -o FLIGHT.csv")
    check_distinct([("the recording", recording)] + ([("--map", map)] if map else []), [("-o", out)])
    output = Output(out, "flight file").prepare()
    try:
        import_recording(recording, output, command.value("--rate"), **import_keywords(dict(command.given)))
    finally:
        output.discard()
    print(f"kelmora import: wrote {plain(out)}", file=sys.stderr)


def cockpit_audio(command, root):
    """cockpit-audio: the WAV of the sounds that the log's flight started."""
    from .cockpit_audio import cockpit_wav
    from .event_log import count_updates, each_update
    log, sounds, out = command.operands
    check_distinct([("LOG", log), ("SOUNDS_DIR", sounds)], [("OUT", out)])
    with Output(out, "cockpit audio").writing() as wav:
        cockpit_wav(each_update(log), count_updates(log), sounds, command.value("--rate"), wav)


def plot_flight(command, root):
    """plot-flight: the flight's plot, from the host's records of it."""
    from .flight_plot import FlightPlot
    from .records import count_records, read_blocks
    records, out = command.operands
    check_distinct([("RECORDS", records)], [("OUT", out)])
    plot = FlightPlot(command.value("--rate"), count_records(records))
    for block in read_blocks(records):
        plot.add(block)
    write_output(out, plot.finish(), "plot")


def review_page(command, root):
    """review-page: the flight's page, from what the host wrote of it."""
    from .flight_file import leading_comments
    from .review_page import review_page
    records, frames, out = command.operands
    sounds, flight = command.value("--sounds"), command.value("--flight")
    inputs = [("RECORDS", records), ("FRAME_DIR", frames)]
    inputs += [(option, path) for option, path in (("--sounds", sounds), ("--flight", flight)) if path]
    check_distinct(inputs, [("OUT", out)])
    with Output(out, "review page").writing() as page:
        review_page(records, frames, command.value("--rate"), page, sounds=sounds, title=command.value("--title"),
                    comments=leading_comments(flight) if flight else ())


def gauge_picture(command, root):
    """gauge-picture: the face in its four states, each from the first of
    the flights (a log and its frames) that shows it; with --missing, the
    states that a flight does not show."""
    from .event_log import each_update, read_event_log
    from .gauge_picture import FirstOfEachState, find_faces, missing_states, picture_png
    from .records import blocks_of
    if command.has("--missing"):
        for name in missing_states(read_event_log(command.value("--missing"))):
            print(name.lower())
        return 0
    out, *flights = command.operands
    pairs = list(zip(flights[::2], flights[1::2]))
    check_distinct([(what, path) for log, frames in pairs for what, path in (("LOG", log), ("FRAME_DIR", frames))],
                   [("OUT", out)])
    sources = []
    for log, frames in pairs:
        firsts = FirstOfEachState()
        for block in blocks_of(each_update(log)):
            firsts.add(block)
        sources.append((firsts.updates, frames, log))
    write_output(out, picture_png(*find_faces(sources)), "gauge picture")


def make_dist(command, root):
    """make-dist: the release package of the gauge, DIR/Kelmora-VERSION.zip."""
    from .module_file import check_gauge_module
    from .release import package, version
    gauge, directory = command.operands
    check_gauge_module(gauge)
    try:
        gauge_bytes = open(gauge, "rb").read()
    except OSError as error:
        raise ToolError(f"{gauge}: cannot read the gauge: {error.strerror}") from None
    if not os.path.isdir(directory):
        raise ToolError(f"{directory}: there is no such directory for the package")
    path = os.path.join(directory, f"Kelmora-{version(root)}.zip")
    check_distinct([("GAUGE", gauge)], [("the package", path)])
    write_output(path, package(gauge_bytes, root))
    print(f"kelmora make-dist: wrote {path}", file=sys.stderr)


def envelope(command, root):
    """envelope: the charts and tables of the envelopes, each cell flown by
    a fresh load of the gauge. Before it sweeps it makes the charts'
    directory and checks the gauge; a gauge that loaded none of its sounds
    gets no charts and status 1. Each output is written whole or not at
    all; one that cannot be written is named, the others are still written,
    and the status is 1."""
    from .envelope import ENVELOPES, Host, category, charts, sounds_loaded, sweep, table
    from .module_file import check_gauge_module
    out = command.value("--out") or os.path.join(root, "out", "envelope")
    gauge = command.value("--gauge") or os.path.join(root, BUILD, "Kelmora.gau")
    jobs = command.value("--jobs") or min(8, os.cpu_count() or 1)
    if command.has("--gauge"):
        check_gauge_module(gauge)
    check_distinct([("--gauge", gauge)], [("the charts", os.path.join(out, e.name + ext))
                                          for e in ENVELOPES for ext in (".png", ".tsv")])
    chart_directory(out)
    command.build()
    if not command.has("--gauge"):
        check_gauge_module(gauge)

    started = time.monotonic()
    host = Host(os.path.join(root, "scripts", "wine-run"), os.path.join(root, BUILD, "wine"),
                os.path.join(root, BUILD, "host", "kelmora-host.exe"), gauge)
    found = sweep(host, ENVELOPES, jobs)
    if not any(callouts for e in ENVELOPES for _, _, callouts in found[e.name]) and not sounds_loaded(host, ENVELOPES[0]):
        raise ToolError(f"warning: {gauge} loaded none of its sounds, so it said nothing in any cell; "
                        "no chart was written")

    outputs, lines, faults = [], [], {}
    drawn = charts(ENVELOPES, found)
    for envelope in ENVELOPES:
        results = found[envelope.name]
        counts = {}
        for _, _, callouts in results:
            counts[category(callouts)] = counts.get(category(callouts), 0) + 1
        chart = os.path.join(out, envelope.name + ".png")
        if isinstance(drawn[envelope.name], ToolError):
            faults[chart] = f"{chart}: cannot draw the chart: {drawn[envelope.name]}"
        else:
            outputs.append((chart, drawn[envelope.name]))
        outputs.append((os.path.join(out, envelope.name + ".tsv"), table(results).encode()))
        said = ", ".join(f"{name} {n}" for name, n in sorted(counts.items()))
        lines.append((chart, f"{envelope.name}: {len(results)} cells ({said})"))
    faults.update(write_outputs(outputs))
    for chart, line in lines:
        print(line, "(no chart)" if chart in faults else f"-> {chart}")
    cells = sum(len(found[e.name]) for e in ENVELOPES)
    print(f"{cells} cells, each a fresh load of the gauge, in {time.monotonic() - started:.1f} s")
    for fault in faults.values():
        print(f"kelmora envelope: {fault}", file=sys.stderr)
    return 1 if faults else 0


def chart_directory(path):
    """Makes the directory for the charts if need be, and makes sure that a
    file can be written in it, so that a sweep never runs for nothing."""
    if os.path.exists(path) and not os.path.isdir(path):
        raise UsageError(f"{path}: cannot write the charts there: it is not a directory")
    try:
        os.makedirs(path, exist_ok=True)
    except OSError as error:
        raise UsageError(f"{path}: cannot make the directory for the charts: {error.strerror}") from None
    try:
        tempfile.NamedTemporaryFile(dir=path, prefix=".kelmora-envelope-", suffix=".probe").close()
    except OSError as error:
        raise UsageError(f"{path}: cannot write the charts there: {error.strerror}") from None


def write_outputs(outputs):
    """Writes each output on its own, so that one that fails leaves the
    others; returns {path: fault} of those that failed. An interrupt then is
    too late: they are all written, so that none is left half made."""
    faults = {}
    with interrupts_held():
        for path, data in outputs:
            try:
                write_output(path, data)
            except ToolError as error:
                faults[path] = str(error)
    return faults
