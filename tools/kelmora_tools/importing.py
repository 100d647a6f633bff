"""Importing a recording: which format it is, and turning it into a flight
file. tools/import-recording and ./kelmora fly both import through here."""
import math
import sys

from . import UsageError
from .flight_file import COLUMNS
from .g1000_log import is_g1000_log, read_g1000_log
from .mapped_csv import read_mapped_csv
from .recording import FLAP_POSITIONS, GEAR_POSITIONS, description_lines, flight_file_lines, plain

__all__ = ["FLAP_POSITIONS", "GEAR_POSITIONS", "detect", "elevation_ft", "import_recording"]


def elevation_ft(text):
    """An argparse type: a field elevation in feet."""
    value = float(text)
    if not math.isfinite(value):
        raise ValueError(text)
    return value


def detect(path):
    """flight, g1000 or csv, from the first lines of the file. A header
    that names any of a flight file's columns is a flight file's, so that
    one with a fault gets the host's own message for it."""
    try:
        with open(path, encoding="utf-8-sig", errors="replace") as f:
            first = f.readline()
            if is_g1000_log(first):
                return "g1000"
            line = first
            while line and (not line.strip() or line.lstrip().startswith("#")):
                line = f.readline()
    except OSError as error:
        raise UsageError(f"{plain(path)}: cannot read the recording: {error.strerror}") from None
    return "flight" if any(c.strip() in COLUMNS for c in line.split(",")) else "csv"


def import_recording(path, output, rate, format=None, map=None, gear=None, flaps=None, ground_ft=None):
    """Reads the recording at `path` and writes its flight file to `output`
    (an Output), telling every assumption on stderr."""
    if map is not None and format == "g1000":
        raise UsageError("--map is for a CSV recording (--from csv); a G1000 log needs none")
    kind = format or ("csv" if map else detect(path))
    if kind == "flight":
        raise UsageError(f"{plain(path)}: its header names a flight file's columns: it is a flight file, "
                         "flown as it is (with --map it is read as a CSV recording)")
    if kind == "csv" and map is None:
        raise UsageError(f"{plain(path)}: neither a flight file nor a G1000 log; a CSV recording "
                         "needs --map MAP to say which column is which")
    if kind == "g1000":
        recording = read_g1000_log(path, rate, gear, flaps, ground_ft)
    else:
        recording = read_mapped_csv(path, map, rate, gear, flaps, ground_ft)
    for line in description_lines(recording, rate):
        print(f"import-recording: {line}", file=sys.stderr)
    output.write(piece.encode() for piece in flight_file_lines(recording, rate))
