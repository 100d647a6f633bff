"""The verbs' options, each declared once: its name, its value, its line in
the help and how its value is read; the groups that several verbs share
(the outputs, the import's options, the host's options, the rate); and the
reading of a command line against a verb's operands and options.

A command line is read in one pass, before anything runs. A fault in it is a
CommandLineError, one line that names the verb and the option and is worded
the same in every verb that takes the option:

    kelmora fly: --ground-ft needs a field elevation in feet, not 'abc'
    kelmora import: --ground-ft needs a field elevation in feet, not 'abc'

Options may come anywhere among the operands, as `--name VALUE` or
`--name=VALUE`; `--` ends them. A value is the next argument whatever it
holds, so that any name Linux allows can be an output's. The last of an
option given twice holds, except an output's, which is refused.
"""
from . import CommandLineError
from .command import plain, quoted
from .decimals import number, whole
from .recording import FLAP_POSITIONS, FORMATS, GEAR_POSITIONS, MAX_GAP_S

# A flight has one row per update. The simulator updates its gauges about 18
# times a second; a rate far outside that makes no flight the gauge could
# meet, only files too large to write or durations too long to say.
LOWEST_RATE, HIGHEST_RATE = 0.1, 1000.0
# Windows' command line holds at most 32767 characters; a panel line is a
# few dozen.
LONGEST_PANEL_LINE = 4096
HELP = ("-h", "--help")


class Option:
    """One option as the user gives it: `--name VALUE`, or a flag."""

    def __init__(self, name, value, help, read=None, needs=None, default=None, what=None, directory=False,
                 keyword=None, rest=False, alone=False):
        self.name = name            # as typed: --rate
        self.value = value          # its value's name in the help (HZ); None for a flag
        self.help = help            # its one line in the help
        self.read = read            # the value from its text, or None for text that is none; None: the text as it is
        self.needs = needs          # what the value must be, for the message about one that is not
        self.default = default      # its value when it is not given
        self.what = what            # an output's name in messages ("cockpit audio"); None for other options
        self.directory = directory  # an output that is a directory
        self.keyword = keyword      # the import's option: import_recording's argument that it fills
        self.rest = rest            # it takes every argument after it, for another program
        self.alone = alone          # it stands for the operands: given, there are none

    def usage(self):
        return self.name if self.value is None else f"{self.name} {self.value}"


class Operand:
    """An argument that is no option, in its place."""

    def __init__(self, name, what, help, optional=False):
        self.name = name          # as the usage shows it: OUT.csv
        self.what = what          # what it is, in messages: "flight file to write"
        self.help = help
        self.optional = optional  # it may be left out (the last ones only)


def path(text):
    return text or None


def update_rate(text):
    rate = number(text)
    return rate if rate is not None and LOWEST_RATE <= rate <= HIGHEST_RATE else None


def above_zero(text):
    value = number(text)
    return value if value is not None and value > 0 else None


def from_one(text):
    value = whole(text)
    return value if value is not None and value >= 1 else None


def panel_line(text):
    return text if 0 < len(text) <= LONGEST_PANEL_LINE else None


def udp_address(text):
    """udp:[HOST:]PORT as (host, port), on loopback without a host."""
    host, _, port = text.removeprefix("udp:").rpartition(":")
    if not text.startswith("udp:") or not port.isdigit() or not 0 < int(port) < 65536:
        return None
    return host or "127.0.0.1", int(port)


def output(name, value, what, help, directory=False):
    return Option(name, value, help, read=path, needs="a path", what=what, directory=directory)


def choice(name, choices, help, keyword=None):
    return Option(name, "|".join(choices), help, read=lambda text: text if text in choices else None,
                  needs=" or ".join(choices), keyword=keyword)


def a_path(name, value, help, default=None):
    return Option(name, value, help, read=path, needs="a path", default=default)


# The outputs of a flight, made from what the host wrote once it was flown.
OUTPUTS = (
    output("--log", "OUT.jsonl", "log", "the event log: what the gauge did at every update"),
    output("--audio", "OUT.wav", "cockpit audio", "the cockpit audio: the callouts as the pilot hears them"),
    output("--plot", "OUT.png", "plot", "the flight's plot: height, vertical speed, callouts and lamps against time"),
    output("--frames", "OUT.png", "gauge picture", "the gauge picture: the face as drawn, in its four states"),
    output("--page", "OUT.html", "review page", "the review page: see, hear and scrub the flight in a browser"),
)
# What the host itself keeps of a flight.
HOST_FILES = (
    output("--frame-dir", "DIR", "frames", "every new picture of the face, as PPM files", directory=True),
    output("--save-sounds", "DIR", "sounds", "the module's nine sounds, as WAV files", directory=True),
    output("--trace", "FILE", "trace", "every service and DirectSound call"),
)
RECORD = output("--record", "FLIGHT.csv", "record",
                "the rows as they were flown, a flight file that ./kelmora fly flies again to the same log")

GAUGE = a_path("--gauge", "PATH", "another build of the module (the build's own: build/gau/Kelmora.gau)")
RATE = Option("--rate", "HZ", "the flight's updates a second, from 0.1 to 1000 (18)", read=update_rate,
              needs=f"a number of updates per second from {LOWEST_RATE:g} to {HIGHEST_RATE:g} (the simulator "
                    "updates its gauges about 18 times a second)", default=18.0)

# With any of these, or a flight that is not a flight file, fly imports the
# flight first.
IMPORT = (
    choice("--from", FORMATS, "the recording's format (without it, found from the file)", keyword="format"),
    Option("--map", "MAP", "the map of a CSV recording: which column is which quantity", read=path, needs="a path",
           keyword="map"),
    choice("--gear", tuple(GEAR_POSITIONS), "the gear throughout, for a recording that has none", keyword="gear"),
    choice("--flaps", tuple(FLAP_POSITIONS), "the flaps throughout, for a recording that has none",
           keyword="flaps"),
    Option("--flaps-full", "DEG", "the flap position of full flaps in a G3X log (the largest in the log)",
           read=above_zero, needs="the flap position of full flaps above 0", keyword="flaps_full"),
    Option("--ground-ft", "FT", "the field elevation in feet, for the whole flight (measured where the recording "
           "is on the ground)", read=number, needs="a field elevation in feet", keyword="ground_ft"),
    Option("--max-gap", "S", f"the longest time between two rows that is no gap ({MAX_GAP_S:g} s)", read=above_zero,
           needs="the longest time between two rows that is no gap, in seconds above 0", keyword="max_gap"),
)



def import_keywords(values):
    """import_recording's arguments from the import's options among `values`
    (option -> value)."""
    return {option.keyword: values[option.name] for option in IMPORT if option.name in values}


# The host's own options, which it checks itself, passed on as they are.
HOST = (
    Option("--lives", "N", "starts the gauge N times within one load of the module; its alert state carries over"),
    Option("--fpu", "single|double|extended", "the x87 precision set before every call into the gauge"),
    Option("--fpu-control", "WORD", "the whole x87 control word set instead, in hexadecimal (0x0C7F)"),
    Option("--builtin-dsound", None, "passes the sounds on to Wine's own DirectSound, on a device that needs no "
           "hardware"),
    Option("--ds-fail", "KIND:N|KIND:all", "makes the Nth (or every) DirectSound call of a kind fail"),
    Option("--click-at", "X,Y", "the flight file's clicks at pixel (X, Y) of the panel window instead"),
    Option("--click-after-kill", None, "clicks the gauge once more after its last life ended, as no panel system "
           "should"),
    Option("--timing", None, "says how long the flying took, Wine's start left out"),
)
PANEL = Option("--panel", "LINE", 'shows the gauge as an FS98 panel.cfg gauge line places it '
               '("gauge05=Kelmora, 400, 300, 96")', read=panel_line,
               needs=f"a panel.cfg gauge line of at most {LONGEST_PANEL_LINE} characters")
PANEL_FILE = (
    a_path("--panel-cfg", "PANEL.cfg", "takes the gauge's line from an aircraft's panel file"),
    Option("--window", "N", "the panel file's [WindowNN] section to take it from (the first that has one)"),
)


class CommandLine:
    """A command line as read: the operands, and the options in the order
    given, each with its value read (True for a flag)."""

    def __init__(self, verb, options):
        self.verb = verb
        self.options = options  # name -> Option
        self.operands = []
        self.given = []         # (name, value)
        self.help = False       # -h or --help: the help is all that is asked for
        self.build = None       # for a verb that flies: builds the gauge and the host where they are not built

    def value(self, name):
        """The last value given for the option, or its default."""
        values = [value for given, value in self.given if given == name]
        return values[-1] if values else self.options[name].default

    def has(self, name):
        return any(given == name for given, _ in self.given)

    def error(self, message):
        return CommandLineError(self.verb.name, message)


def read_arguments(verb, argv):
    """Reads argv against the verb's operands and options (verb.operands,
    verb.options, verb.hints: what to say of an option it does not take);
    raises CommandLineError at the first fault."""
    command = CommandLine(verb, {option.name: option for option in verb.options})
    arguments = iter(argv)
    for argument in arguments:
        if argument == "--":
            command.operands += arguments
        elif not argument.startswith("-") or argument == "-":
            command.operands.append(argument)
        elif argument in HELP:
            command.help = True
            return command
        else:
            read_option(command, argument, arguments)
    check_operands(command)
    return command


def read_option(command, argument, arguments):
    name, attached, text = argument.partition("=") if argument.startswith("--") else (argument, "", "")
    option = command.options.get(name)
    if option is None:
        raise command.error(command.verb.hints.get(name) or
                            f"unknown option {plain(name)} (./kelmora {command.verb.name} --help lists its options)")
    if option.rest:
        command.given.append((name, list(arguments)))
    elif option.value is None:
        if attached:
            raise command.error(f"{name} takes no value, not {quoted(text)}")
        command.given.append((name, True))
    else:
        if not attached:
            text = next(arguments, None)
            if text is None:
                raise command.error(f"{name} needs a value")
        value = option.read(text) if option.read else text
        if value is None:
            raise command.error(f"{name} needs {option.needs}, not {quoted(text)}")
        if option.what and command.has(name):
            raise command.error(f"{name} is given twice")
        command.given.append((name, value))


def check_operands(command):
    """As many operands as the verb takes: its own, the last `repeat` of
    them again as often as the user likes, and none beside an option that
    stands for them."""
    verb, operands = command.verb, command.operands
    alone = [name for name, _ in command.given if command.options[name].alone]
    if alone:
        if operands:
            raise command.error(f"{plain(operands[0])}: no operand goes with {alone[0]}")
        return
    if len(operands) < sum(not operand.optional for operand in verb.operands):
        missing = verb.operands[len(operands)]
        raise command.error(f"the {missing.what} is missing: {missing.name}")
    extra = max(0, len(operands) - len(verb.operands))
    if extra and not (verb.repeat and extra % verb.repeat == 0):
        last = verb.operands[-1] if verb.operands else None
        if last is None:
            raise command.error(f"{plain(operands[0])}: {verb.name} takes no operand")
        if verb.repeat:
            raise command.error(f"{plain(operands[-1])}: the operands after {verb.operands[0].name} come in "
                                f"{verb.repeat}s: {' '.join(o.name for o in verb.operands[-verb.repeat:])}")
        raise command.error(f"more than one {last.what}: {plain(operands[len(verb.operands) - 1])} and "
                            f"{plain(operands[len(verb.operands)])}")
