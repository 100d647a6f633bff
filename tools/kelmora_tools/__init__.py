"""The tools around the gauge, behind one front door (./kelmora, whose verbs
cli.py lists): the readers and writers they share (event log, flight file
and the host's records, scenarios, WAV, PNG and PPM, gnuplot; numbers read and input
quoted by one rule), the outputs they make (cockpit audio, flight plot, gauge
picture, envelope charts), and the launcher's flights. Python's standard
library and gnuplot only."""


class ToolError(Exception):
    """A fault in an input or an output, with the file (and line) at fault:
    the tool exits with status 1."""


class UsageError(ToolError):
    """A bad command line, or an input that cannot be used as given: the tool
    exits with status 2 before doing anything."""


class CommandLineError(UsageError):
    """A command line that cannot be read. Its message names the verb that
    met it, `kelmora VERB: ...`, whatever name the verb's other messages go
    by, so that one option's fault reads the same in every verb."""

    def __init__(self, verb, message):
        super().__init__(message)
        self.verb = verb


class Interrupted(Exception):
    """Ctrl-C or a request to end: the tool stops with the shell's status for
    the signal, leaving no partial output."""

    def __init__(self, status):
        super().__init__("interrupted")
        self.status = status
