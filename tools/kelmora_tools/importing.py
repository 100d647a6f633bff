"""Importing a recording: which format it is, and turning it into a flight
file. ./kelmora import and ./kelmora fly both import through here.

The recording is opened once: one on a pipe is first kept in an unnamed
temporary file, so that finding its format does not use it up."""
import shutil
import sys
import tempfile

from . import UsageError
from .command import plain
from .flight_file import COLUMNS
from .garmin_log import FIRST_LINE, garmin_model, read_garmin_log
from .mapped_csv import read_mapped_csv
from .recording import FORMATS, UTF8_BOM, description_lines, flight_file_lines, is_binary
from .track_file import read_track

NAMED = {"g1000": "a G1000 log", "g3x": "a G3X log", "gpx": "a GPX track", "kml": "a KML track"}
PREFIX_BYTES = 1 << 16   # what detection reads of a file

# Files that are not recordings the import reads, by their first bytes, with
# what to say of them.
NOT_RECORDINGS = (
    (b"\x89HDF\r\n\x1a\n", "an HDF5 file, not a text recording: export its flight data as CSV"),
    (b"PK\x03\x04", "a zip archive, not a text recording (a KMZ is one: the KML inside it is imported)"),
    (b"\x1f\x8b", "a gzip file, not a text recording: unpack it first"),
    (b"\xff\xfe", "UTF-16 text: save it as UTF-8 (or ASCII) and import that"),
    (b"\xfe\xff", "UTF-16 text: save it as UTF-8 (or ASCII) and import that"),
)


def open_recording(path):
    """The recording as a binary file that can be read again from its start."""
    try:
        file = open(path, "rb")
        if file.seekable():
            return file
        with file:
            spool = tempfile.TemporaryFile()
            shutil.copyfileobj(file, spool)
            spool.seek(0)
            return spool
    except OSError as error:
        raise UsageError(f"{plain(path)}: cannot read the recording: {error.strerror}") from None


def detect_file(file):
    """flight, g1000, g3x, gpx, kml or csv, from the first bytes of the file
    (read again from the start afterwards); raises UsageError for a file
    that is none of them, naming what it is. A header that names any of a
    flight file's columns is a flight file's, so that one with a fault gets
    the host's own message for it."""
    prefix = file.read(PREFIX_BYTES)
    file.seek(0)
    if not prefix:
        return "empty"
    for magic, what in NOT_RECORDINGS:
        if prefix.startswith(magic):
            return what
    if prefix.startswith(UTF8_BOM):
        prefix = prefix[len(UTF8_BOM):]
    if prefix[1:8:2] == b"\0\0\0\0" or prefix[0:8:2] == b"\0\0\0\0":
        return "UTF-16 text: save it as UTF-8 (or ASCII) and import that"
    start = prefix.lstrip()
    if start.startswith(b"<"):
        head = start[:4096].lower()
        for root, kind in ((b"<gpx", "gpx"), (b"<kml", "kml")):
            if root in head:
                return kind
        return "an XML file, but neither a GPX nor a KML track"
    # Judged by its start: a text recording may still end in damage.
    if is_binary(prefix[:4096].split(b"\n", 1)[0]):
        return "a binary file, not a text recording"
    lines = prefix.decode("utf-8", errors="replace").splitlines()
    if lines and lines[0].startswith(FIRST_LINE):
        return garmin_model(lines[0], [c for line in lines[1:5] for c in line.split(",")])
    line = next((line for line in lines if line.strip() and not line.lstrip().startswith("#")), "")
    return "flight" if any(c.strip() in COLUMNS for c in line.split(",")) else "csv"


def detect(path):
    """The format of the file at path, as detect_file tells it."""
    with open_recording(path) as file:
        return detect_file(file)


def import_recording(path, output, rate, format=None, map=None, gear=None, flaps=None, ground_ft=None,
                     flaps_full=None, max_gap=None):
    """Reads the recording at `path` and writes its flight file to `output`
    (an Output), telling every assumption on stderr."""
    if map is not None and format not in (None, "csv"):
        raise UsageError(f"--map is for a CSV recording (--from csv); {NAMED[format]} needs none")
    with open_recording(path) as file:
        found = detect_file(file)
        if found == "empty":
            raise UsageError(f"{plain(path)}: the file is empty: nothing to import")
        if found not in FORMATS + ("flight",):
            raise UsageError(f"{plain(path)}: {found}")
        kind = format or ("csv" if map else found)
        if kind == "flight" or (kind == "csv" and map is None and found == "flight"):
            raise UsageError(f"{plain(path)}: its header names a flight file's columns: it is a flight file, "
                             "flown as it is" + (" without --from; --from csv reads a CSV recording through a map "
                                                 "(--map MAP)" if format else
                                                 " (with --map it is read as a CSV recording)"))
        if kind == "csv" and map is None:
            raise UsageError(f"{plain(path)}: " + (
                "--from csv reads a CSV recording through a map: give --map MAP to say which column is which"
                if format else "neither a flight file nor a Garmin log, a GPX or a KML track; a CSV recording "
                               "needs --map MAP to say which column is which"))
        if kind in ("g1000", "g3x") and found in ("g1000", "g3x") and kind != found:
            print(f"kelmora import: {plain(path)} looks like {NAMED[found]}, read as {NAMED[kind]} (--from {kind})",
                  file=sys.stderr)
        if flaps_full is not None and kind != "g3x":
            raise UsageError("--flaps-full is for a G3X log's flap position (a map says it as "
                             "flaps = COLUMN position FULL)")
        if kind in ("g1000", "g3x"):
            recording = read_garmin_log(file, path, kind, rate, gear, flaps, ground_ft, flaps_full, max_gap)
        elif kind in ("gpx", "kml"):
            recording = read_track(file, path, kind, rate, gear, flaps, ground_ft, max_gap)
        else:
            recording = read_mapped_csv(file, path, map, rate, gear, flaps, ground_ft, max_gap)
    for line in description_lines(recording, rate):
        print(f"kelmora import: {line}", file=sys.stderr)
    # A row the host would refuse stops the writing with the recording's
    # line, and the output keeps what it had.
    output.write(piece.encode() for piece in flight_file_lines(recording, rate))
