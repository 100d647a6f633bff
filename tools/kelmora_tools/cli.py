"""The front door, ./kelmora: the table of its verbs, and the run of one.

Each verb has a row: its name, the function that does its work, its
operands, its options by group (options.py declares them, once for every
verb that takes them), whether it needs the gauge and the host built first,
and its synopsis and one-line summary, from which its help is made.

    ./kelmora VERB [ARGUMENTS...]     runs the verb
    ./kelmora VERB -h | --help        its help, on standard output
    ./kelmora --help | help [VERB]    the verbs, or one verb's help

A verb's function is `function(command, root)`: the command line as read
(options.CommandLine) and the checkout's root. Its module is loaded only when
the verb runs, so that a verb pays for no other's (the importer's modules
alone take a fifth of a second to load).
"""
import importlib
import os
import subprocess

from . import ToolError
from .command import quoted, run, say
from .options import (GAUGE, HELP, HOST, HOST_FILES, IMPORT, OUTPUTS, PANEL, PANEL_FILE, RATE, RECORD, Operand,
                      Option, a_path, from_one, output, read_arguments, udp_address)

NAME = "./kelmora"
WIDTH = 110  # columns of a help's lines, where they can be broken


class Verb:
    def __init__(self, name, runs, summary, synopsis, operands=(), groups=(), built=False, voice=None,
                 hints=None, repeat=0):
        self.name = name
        self.runs = runs          # "module.function" in the package
        self.summary = summary    # one line, for ./kelmora --help and the verb's own
        self.synopsis = synopsis  # as the help and the README show it, after "./kelmora "
        self.operands = operands  # Operand, in order
        self.groups = groups      # (title, options): the options, as the help groups them
        self.options = [option for _, options in groups for option in options]
        self.built = built        # it flies the build's gauge in its host: it builds what is not built yet
        self.voice = voice or f"kelmora {name}"  # how its messages begin
        self.hints = hints or {}  # option -> what to say of it, where the verb does not take it
        self.repeat = repeat      # how many of the last operands may come again, as often as the user likes

    def run(self, argv, root):
        command = read_arguments(self, argv)
        if command.help:
            print(self.help())
            return 0
        # A verb that flies builds once its command line and its inputs were
        # checked, so that a fault in them is told at once, not after a build.
        command.build = (lambda: ensure_built(root)) if self.built else None
        module, function = self.runs.rsplit(".", 1)
        return getattr(importlib.import_module(f".{module}", __package__), function)(command, root)

    def help(self):
        """The help: the synopsis, the summary and one line per operand and option."""
        rows = [(None, [(o.name, o.help) for o in self.operands])]
        rows += [(title, [(o.usage(), o.help) for o in options]) for title, options in self.groups]
        rows.append((None, [(", ".join(HELP), "shows this help")]))
        width = max(len(left) for _, lines in rows for left, _ in lines) + 2
        text = [usage(f"{NAME} {self.synopsis}"), "", self.summary[0].upper() + self.summary[1:] + "."]
        for title, lines in rows:
            if lines:
                text += [""] + ([f"{title}:"] if title else [])
                text += [f"  {left:<{width}}{right}" for left, right in lines]
        return "\n".join(text)


def usage(synopsis):
    """"usage: " and the synopsis, broken between its bracketed parts where
    a line would run past WIDTH, each next line under the first operand."""
    parts, depth, start = [], 0, 0
    for at, c in enumerate(synopsis + " "):
        depth += (c == "[") - (c == "]")
        if c == " " and depth == 0:
            parts.append(synopsis[start:at])
            start = at + 1
    lines = [f"usage: {parts[0]} {parts[1]}"]
    indent = " " * (len(lines[0]) - len(parts[1]))
    for part in parts[2:]:
        if len(lines[-1]) + 1 + len(part) > WIDTH:
            lines.append(indent + part)
        else:
            lines[-1] += " " + part
    return "\n".join(lines)


def ensure_built(root):
    """Builds the gauge and the host where either is missing (several runs
    that start at once build once, behind the script's lock)."""
    done = subprocess.run([os.path.join(root, "scripts", "ensure-built")], stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        raise ToolError("the gauge and the host could not be built")


RECORDS = Operand("RECORDS.tsv", "records", "the host's records of the flight (--records)")
LOG = Operand("LOG.jsonl", "log", "the host's event log of the flight (--log)")
FRAME_DIR = Operand("FRAME_DIR", "frame directory", "the faces the host drew of the flight (--faces or --frame-dir)")
RATE_ONLY = (("options", (RATE,)),)

# The sources of live's rows: one of them.
SOURCES = (
    Option("--stdin", None, "a flight file's rows down standard input, its header first"),
    Option("--listen", "udp:[HOST:]PORT", "FlightGear's output in Kelmora's protocol, on 127.0.0.1 unless HOST says",
           read=udp_address, needs="udp:[HOST:]PORT with a port from 1 to 65535"),
    Option("--flightgear", "[FGFS ARGS...]", "starts FlightGear with Kelmora's protocol and flies with it; what "
           "follows goes to fgfs", rest=True),
)

VERBS = {verb.name: verb for verb in (
    Verb("fly", "fly.fly",
         "flies a flight through the gauge under Wine: its timeline, and the outputs asked for",
         "fly FLIGHT.csv|RECORDING [--log OUT.jsonl] [--audio OUT.wav] [--plot OUT.png] [--frames OUT.png] "
         "[--page OUT.html] [--gauge PATH] [--lives N] [--rate HZ] [--fpu single|double|extended] "
         "[--fpu-control WORD] [--builtin-dsound] [--frame-dir DIR] [--save-sounds DIR] [--trace FILE] "
         "[--ds-fail KIND:N|KIND:all] [--click-at X,Y] [--click-after-kill] [--timing] "
         "[--panel LINE | --panel-cfg PANEL.cfg [--window N]] [--from g1000|g3x|gpx|kml|csv] [--map MAP] "
         "[--gear down|up] [--flaps up|full] [--flaps-full DEG] [--ground-ft FT] [--max-gap S]",
         operands=(Operand("FLIGHT.csv|RECORDING", "flight", "a flight file, or a recording to import first"),),
         groups=(("outputs", OUTPUTS), ("the host's own files", HOST_FILES), ("the flight", (GAUGE, RATE)),
                 ("the host", HOST), ("the panel", (PANEL, *PANEL_FILE)), ("importing a recording", IMPORT)),
         built=True, voice="kelmora",
         hints={"--cell-rows": "--cell-rows is the envelope sweep's (./kelmora envelope); fly flies one flight",
                "--timeline": "fly always prints the timeline",
                "--records": "the records are the launcher's own, for its tools"}),
    Verb("live", "live.live",
         "flies the gauge in real time from rows as they arrive, from FlightGear or a pipe",
         "live --stdin|--listen udp:[HOST:]PORT|--flightgear [FGFS ARGS...] [--record FLIGHT.csv] [--log OUT.jsonl] "
         "[--audio OUT.wav] [--plot OUT.png] [--frames OUT.png] [--page OUT.html] [--gauge PATH] [--panel LINE]",
         groups=(("where the rows come from (one, --flightgear last)", SOURCES), ("outputs", (RECORD, *OUTPUTS)),
                 ("the gauge", (GAUGE, PANEL))),
         built=True, voice="kelmora"),
    Verb("import", "verbs.import_flight",
         "turns a recording (a Garmin log, a GPX or KML track, a CSV through a map) into a flight file",
         "import RECORDING -o FLIGHT.csv [--from g1000|g3x|gpx|kml|csv] [--map MAP] [--rate HZ] [--gear down|up] "
         "[--flaps up|full] [--flaps-full DEG] [--ground-ft FT] [--max-gap S] [--detect]",
         operands=(Operand("RECORDING", "recording", "a Garmin G1000 or G3X log, a GPX or KML track, or a CSV with a "
                                                        "header"),),
         groups=(("options", (output("-o", "FLIGHT.csv", "flight file", "the flight file to write"),
                              Option("--detect", None, "prints the recording's format (flight, g1000, g3x, gpx, "
                                     "kml or csv) and stops"), RATE, *IMPORT)),)),
    Verb("envelope", "verbs.envelope",
         "sweeps the gauge over its warning envelopes and draws a chart of each",
         "envelope [--out DIR] [--gauge PATH] [--jobs N]",
         groups=(("options", (a_path("--out", "DIR", "where the charts go (out/envelope)"), GAUGE,
                              Option("--jobs", "N", "host runs at once (one a core, up to 8)", read=from_one,
                                     needs="a whole number from 1"))),),
         built=True),
    Verb("make-flight", "verbs.make_flight",
         "turns a scenario, one phase of the flight a line, into a flight file",
         "make-flight SCENARIO OUT.csv [--rate HZ]",
         operands=(Operand("SCENARIO", "scenario", "the scenario: one phase a line, as a pilot would say them"),
                   Operand("OUT.csv", "flight file to write", "the flight file to write")),
         groups=RATE_ONLY),
    Verb("review-page", "verbs.review_page",
         "writes a flight's review page from what the host wrote of it",
         "review-page RECORDS.tsv FRAME_DIR OUT.html [--sounds DIR] [--flight FLIGHT.csv] "
         "[--rate HZ] [--title TEXT]",
         operands=(RECORDS, FRAME_DIR, Operand("OUT.html", "page to write", "the page to write")),
         groups=(("options", (a_path("--sounds", "DIR", "the module's sounds as the host saved them "
                                     "(--save-sounds), which the page carries; without them it plays silent"),
                              a_path("--flight", "FLIGHT.csv", "the flight file, whose comment lines the page "
                                     "shows"),
                              RATE, Option("--title", "TEXT", "names the flight on the page (the records' name)"))),)),
    Verb("plot-flight", "verbs.plot_flight",
         "draws a flight's plot from what the host wrote of it",
         "plot-flight RECORDS.tsv OUT.png [--rate HZ]",
         operands=(RECORDS, Operand("OUT.png", "plot to write", "the plot to write")),
         groups=RATE_ONLY),
    Verb("cockpit-audio", "verbs.cockpit_audio",
         "mixes the sounds that the gauge started into one WAV, as the pilot hears them",
         "cockpit-audio LOG.jsonl SOUNDS_DIR OUT.wav [--rate HZ]",
         operands=(LOG, Operand("SOUNDS_DIR", "sounds directory", "the module's sounds as the host saved them "
                                "(--save-sounds)"),
                   Operand("OUT.wav", "audio to write", "the cockpit audio to write")),
         groups=RATE_ONLY),
    Verb("gauge-picture", "verbs.gauge_picture",
         "draws the gauge's face in its four states from the frames the host drew",
         "gauge-picture OUT.png LOG.jsonl FRAME_DIR [LOG.jsonl FRAME_DIR ...] | --missing LOG.jsonl",
         operands=(Operand("OUT.png", "picture to write", "the picture to write"), LOG, FRAME_DIR),
         groups=(("options", (Option("--missing", "LOG.jsonl", "prints the states the flight of that log does "
                                     "not show, one a line", alone=True),)),),
         repeat=2),
    Verb("make-dist", "verbs.make_dist",
         "writes the release package for pilots, DIR/Kelmora-VERSION.zip",
         "make-dist GAUGE DIR",
         operands=(Operand("GAUGE", "gauge", "the built Kelmora.gau"),
                   Operand("DIR", "directory for the package", "the directory the package goes into"))),
    Verb("help", "cli.show_help",
         "lists the verbs, or shows one verb's help",
         "help [VERB]", operands=(Operand("VERB", "verb", "the verb whose help to show", optional=True),)),
)}



def overview():
    width = max(len(name) for name in VERBS) + 2
    return "\n".join([usage(f"{NAME} VERB [ARGUMENTS...]"), "",
                      "Flies the Kelmora gauge without the simulator, in kelmora-host.exe under Wine, and makes what "
                      "goes with it. The verbs:", "",
                      *(f"  {name:<{width}}{verb.summary}" for name, verb in VERBS.items())])


def main(argv, root):
    """Runs the verb that argv names (--help and -h stand for help); returns
    the exit status."""
    name = "help" if argv and argv[0] in HELP else argv[0] if argv else None
    if name not in VERBS:
        say("kelmora", f"{quoted(name)} is not a verb of ./kelmora; ./kelmora --help lists them" if argv else
            "no verb: ./kelmora VERB [ARGUMENTS...]; ./kelmora --help lists the verbs")
        return 2
    return run(lambda: VERBS[name].run(argv[1:], root), VERBS[name].voice)


def show_help(command, root):
    """help: the list of the verbs, or one verb's help."""
    if not command.operands:
        print(overview())
    elif command.operands[0] in VERBS:
        print(VERBS[command.operands[0]].help())
    else:
        raise command.error(f"{quoted(command.operands[0])} is not a verb of ./kelmora; ./kelmora --help lists them")
