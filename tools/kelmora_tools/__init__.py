"""The tools around the gauge: the readers and writers they share (event log,
flight file, WAV, PNG and PPM, gnuplot) and the outputs they make (cockpit
audio, flight plot, gauge picture, envelope charts). Python's standard
library and gnuplot only."""


class ToolError(Exception):
    """A fault in an input or an output, with the file (and line) at fault."""
    status = 1    # the tool's exit status for it


class InputError(ToolError):
    """A fault in a file or an option the user gave: the tool exits 2."""
    status = 2
