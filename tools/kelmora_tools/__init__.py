"""The tools around the gauge: the readers and writers they share (event log,
flight file, flight data, WAV, PNG and PPM, gnuplot) and the outputs they
make (cockpit audio, flight plot, gauge picture, envelope charts, review
page). Python's standard library and gnuplot only."""


class ToolError(Exception):
    """A fault in an input or an output, with the file (and line) at fault.
    A tool exits 1 for it: an output could not be made."""


class BadInput(ToolError):
    """A fault in an input file: the tool exits 2."""
