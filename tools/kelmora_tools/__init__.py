"""The tools around the gauge: the readers and writers they share (event log,
flight file, WAV, PNG and PPM, gnuplot) and the outputs they make (cockpit
audio, flight plot, gauge picture, envelope charts). Python's standard
library and gnuplot only."""


class ToolError(Exception):
    """A fault in an input or an output, with the file (and line) at fault."""
