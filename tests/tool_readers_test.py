"""The tools' readers of the formats the module and the host read, each held
to its other reader: the WAV reader to the module's chunk walk, the event
log's fast path to JSON, the envelope sweep's reading of its records to
the whole records, the host's records read a block at a time to their lines
read one by one, the cockpit audio that skips over silence in a file to the
one written into a pipe. The sweep's shares of its cells, and the load order
the host is run with. And the rules the tools' package keeps: outputs that
survive a power cut, and no module that imports one that imports it back.

    PYTHONPATH=../tools python3 -m unittest tool_readers_test      (from tests/)

WavReader needs the module's walk as a program: KELMORA_WAVE_WALK names it
(the native build's wave_walk).
"""
import ast
import json
import os
import shutil
import struct
import subprocess
import tempfile
import threading
import unittest
from unittest import mock

from kelmora_tools import ToolError
from kelmora_tools import cockpit_audio, envelope, event_log, output_file, records, wine_host
from kelmora_tools.cli import VERBS
from kelmora_tools.cockpit_audio import cockpit_wav
from kelmora_tools.wav import find_chunks, pcm_bytes, wav_header

TESTS = os.path.dirname(os.path.abspath(__file__))

PACKAGE = os.path.join(TESTS, "..", "tools", "kelmora_tools")


def chunk(kind, body, pad=True):
    return kind + struct.pack("<I", len(body)) + body + (b"\0" if pad and len(body) % 2 else b"")


def riff(*chunks, size=None):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body) if size is None else size) + body


FORMAT = struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16)
SAMPLES = b"\x01\x00\x02\x00"

# Images the corpus lacks, each where a reader that takes the last data chunk
# or walks past the RIFF size goes wrong.
CRAFTED = {
    "two-data-chunks": riff(chunk(b"fmt ", FORMAT), chunk(b"data", SAMPLES), chunk(b"data", b"\x09\x00")),
    "data-past-the-riff-size": riff(chunk(b"fmt ", FORMAT), chunk(b"LIST", b"ab"), chunk(b"data", SAMPLES),
                                    size=4 + 24 + 10),
    "riff-size-cuts-the-data": riff(chunk(b"fmt ", FORMAT), chunk(b"data", SAMPLES), size=4 + 24 + 8 + 2),
    "empty-data-then-data": riff(chunk(b"data", b""), chunk(b"fmt ", FORMAT), chunk(b"data", SAMPLES)),
    "data-then-format": riff(chunk(b"data", SAMPLES), chunk(b"fmt ", FORMAT)),
    "format-of-14-bytes": riff(chunk(b"fmt ", FORMAT[:14]), chunk(b"data", SAMPLES)),
    "short-format-then-good": riff(chunk(b"fmt ", FORMAT[:13]), chunk(b"fmt ", FORMAT), chunk(b"data", SAMPLES)),
    "odd-chunk-without-its-pad": riff(chunk(b"fmt ", FORMAT), chunk(b"junk", b"abc", pad=False),
                                      chunk(b"data", SAMPLES)),
    "riff-size-larger-than-the-file": riff(chunk(b"fmt ", FORMAT), chunk(b"data", SAMPLES), size=1 << 30),
    "header-only": riff(),
    "another-form": b"RIFF" + struct.pack("<I", 4) + b"AVI ",
    "cut-in-the-header": b"RIFF\x04\x00",
}


class WavReader(unittest.TestCase):
    """find_chunks finds what the module's walk finds, in the module's own
    sounds, every file of the WAV corpus and the fuzz seeds, and the crafted
    images."""

    def test_agrees_with_the_module(self):
        walk = os.environ.get("KELMORA_WAVE_WALK")
        if not walk:
            self.fail("KELMORA_WAVE_WALK names no program of the module's walk")
        with tempfile.TemporaryDirectory(prefix="kelmora-wav-") as work:
            paths = []
            for name, image in CRAFTED.items():
                paths.append(os.path.join(work, name + ".wav"))
                with open(paths[-1], "wb") as f:
                    f.write(image)
            for directory in ("wav-corpus", os.path.join("fuzz", "seeds"), os.path.join("..", "res")):
                paths += sorted(os.path.join(TESTS, directory, n) for n in os.listdir(os.path.join(TESTS, directory))
                                if n.endswith(".wav"))
            done = subprocess.run([walk, *paths], capture_output=True, text=True, check=True)
            found = {}
            for line in done.stdout.splitlines():
                path, verdict, *place = line.split("\t")
                found[path] = tuple(map(int, place)) if verdict == "found" else None
            self.assertEqual(sorted(found), sorted(paths))
            for path in paths:
                with self.subTest(os.path.basename(path)):
                    with open(path, "rb") as f:
                        chunks = find_chunks(f.read())
                    ours = chunks and (chunks.format_offset, chunks.data_offset, chunks.data_length)
                    self.assertEqual(ours, found[path])
            self.assertTrue(any(found.values()) and not all(found.values()), "the files hold both kinds")


LINE = ('{"life": 1, "update": 2, "time_s": 0.1111111111111111, "height_ft": -9, "plays": ["SINKRATE", "PULLUP"], '
        '"red": 35, "yellow": -1}\n')

# (what, the line, whether the fast path takes it)
LINES = [
    ("the host's line", LINE, True),
    ("with a cell", '{"cell": 3, ' + LINE[1:], True),
    ("nulls and no plays", LINE.replace("-9", "null").replace('["SINKRATE", "PULLUP"]', "[]")
     .replace("35", "null"), True),
    ("the last line, without its newline", LINE.rstrip("\n"), True),
    ("exponents and a negative zero", LINE.replace("0.1111111111111111", "1.5E+3").replace("-9", "-0.0e-2"), True),
    ("a leading zero in a whole number", LINE.replace('"life": 1', '"life": 01'), False),
    ("a leading zero in a cell", '{"cell": 03, ' + LINE[1:], False),
    ("a leading zero in a number", LINE.replace("0.1111111111111111", "00.5"), False),
    ("a negative leading zero", LINE.replace("-9", "-09"), False),
    ("a plus sign", LINE.replace("35", "+35"), False),
    ("a point without digits", LINE.replace("-9", "-9."), False),
    ("digits of another script", LINE.replace('"update": 2', '"update": \u0662'), False),
    ("an exponent without digits", LINE.replace("35", "35e"), False),
    ("NaN", LINE.replace("35", "NaN"), False),
    ("an escape in a name", LINE.replace("PULLUP", "PULL\\u0055P"), False),
    ("a control character in a name", LINE.replace("PULLUP", "PULL\x01UP"), False),
    ("a whole life written as a fraction", LINE.replace('"life": 1', '"life": 1.0'), False),
    ("a negative life", LINE.replace('"life": 1', '"life": -1'), False),
    ("other spacing", LINE.replace(", ", ","), False),
    ("a CRLF line end", LINE.replace("\n", "\r\n"), False),
    ("keys in another order", LINE.replace('"red": 35, "yellow": -1', '"yellow": -1, "red": 35'), False),
]


class EventLog(unittest.TestCase):
    """The fast path takes a line only where JSON reads it, and reads it as
    JSON does."""

    def test_fast_path_agrees_with_json(self):
        for what, line, fast in LINES:
            with self.subTest(what):
                quick = event_log.host_line_update(line, 7)
                self.assertEqual(quick is not None, fast)
                try:
                    slow = event_log.json_line_update(line, 7, "log:8")
                except ToolError:
                    slow = None
                if quick is not None:
                    self.assertEqual(quick, slow)
                    self.assertEqual([type(getattr(quick, k)) for k in ("cell", "life", "update")],
                                     [type(getattr(slow, k)) for k in ("cell", "life", "update")])

    def test_json_refuses_a_leading_zero(self):
        with tempfile.TemporaryDirectory(prefix="kelmora-log-") as work:
            path = os.path.join(work, "events.jsonl")
            with open(path, "w") as f:
                f.write(LINE + LINE.replace('"life": 1', '"life": 01'))
            with self.assertRaisesRegex(ToolError, rf"^{path}:2: not JSON"):
                list(event_log.each_update(path))


def record_lines(count, cells):
    """Lines of the host's records, made here: every few a sound started, a
    lamp lit or a hidden window's empty cells; cells: with the cell first."""
    lines = []
    for n in range(count):
        plays = '["SINKRATE", "KLICK1"]' if n % 97 == 0 else '["PULLUP"]' if n % 89 == 0 else "[]"
        height, red = ("", "") if n % 113 < 3 else (repr(1000 - n * 0.37), "0" if n % 50 < 20 else "-1")
        fields = [str(n // 3000), "1", str(n % 3000), repr(n % 3000 / 18), height, plays, red, "-1" if red else "",
                  repr(300 + n * 0.001), "0", repr(-15.24 + n % 7), "150", str(n % 2 * 16383), "0", "-30", "0",
                  str(n % 5 == 0), "0", "1"]
        lines.append("\t".join(fields[not cells:]).replace("True", "1").replace("False", "0") + "\n")
    return lines


def line_record(line, index, cells):
    """A record as its line reads, field by field."""
    fields = line.rstrip("\n").split("\t")
    cell = int(fields.pop(0)) if cells else None
    value = lambda text: float(text) if text else None  # noqa: E731
    return (index, cell, int(fields[0]), int(fields[1]), float(fields[2]), value(fields[3]), json.loads(fields[4]),
            value(fields[5]), value(fields[6]), [float(f) for f in fields[7:]])


class HostRecords(unittest.TestCase):
    """The records read a block at a time, column by column, as each line
    reads on its own, over many blocks (of a few lines each here); a line at
    fault is named after every good record before it."""

    def setUp(self):
        patch = mock.patch.object(records, "BLOCK_CHARS", 5000)
        patch.start()
        self.addCleanup(patch.stop)

    def written(self, work, lines, cells):
        path = os.path.join(work, "records.tsv")
        with open(path, "w") as f:
            f.write("\t".join(("cell",) * cells + records.HEADER) + "\n")
            f.writelines(lines)
        return path

    def test_blocks_read_as_lines(self):
        for cells in (False, True):
            lines = record_lines(7000, cells)
            lines[-1] = lines[-1].rstrip("\n")  # a last line without its line end
            with self.subTest(cells=cells), tempfile.TemporaryDirectory(prefix="kelmora-records-") as work:
                read = [(r.index, r.cell, r.life, r.update, r.time_s, r.height_ft, r.plays, r.red, r.yellow, r.cells)
                        for r in records.read_records(self.written(work, lines, cells))]
                self.assertEqual(read, [line_record(line, n, cells) for n, line in enumerate(lines)])

    def test_a_line_at_fault(self):
        good = record_lines(7000, False)
        for what, fault in (("a cell that is no number", good[6123].replace("\t150\t", "\tx\t")),
                            ("a field too few", good[6123].split("\t", 1)[1]),
                            ("a field too many", "1\t" + good[6123]), ("an empty line", "\n"),
                            ("plays that are no list", good[6123].replace("[]", "{}"))):
            lines = good[:6123] + [fault] + good[6124:]
            with self.subTest(what), tempfile.TemporaryDirectory(prefix="kelmora-records-") as work:
                path = self.written(work, lines, False)
                read = []
                with self.assertRaisesRegex(ToolError, rf"^{path}:6125: not a line of the host's records$"):
                    for block in records.read_blocks(path):
                        read.append(len(block))
                self.assertEqual(sum(read), 6123)
                self.assertGreater(len(read), 20)


class CockpitAudio(unittest.TestCase):
    """Into a file the mix skips over silence, and the file holds the same
    bytes as the mix written sample by sample into a pipe, its silence at
    the end too."""

    def test_file_as_pipe(self):
        with tempfile.TemporaryDirectory(prefix="kelmora-audio-") as work:
            with open(os.path.join(work, "SINKRATE.wav"), "wb") as f:
                f.write(wav_header(11025, 3000) + pcm_bytes([(n * 37) % 20000 - 10000 for n in range(3000)]))
            updates = [event_log.Update(n, None, 1 + n // 400, n % 400, n / 18, 100.0,
                                        ["SINKRATE"] if n % 150 in (3, 5) else [], -1.0, -1.0) for n in range(1000)]
            path = os.path.join(work, "cockpit.wav")
            with open(path, "wb") as f:
                cockpit_wav(iter(updates), len(updates), work, 18, f)
            read, written = os.pipe()
            piped = []
            reader = threading.Thread(target=lambda: piped.append(b"".join(iter(lambda: os.read(read, 1 << 16), b""))))
            reader.start()
            with open(written, "wb") as f:
                self.assertFalse(f.seekable())
                cockpit_wav(iter(updates), len(updates), work, 18, f)
            reader.join()
            os.close(read)
            with open(path, "rb") as f:
                data = f.read()
            self.assertEqual(data, piped[0])
            self.assertEqual(len(data), 44 + 2 * cockpit_audio.update_sample(1000, 18))
            self.assertEqual(data[-2000:], bytes(2000))
            self.assertNotEqual(data[44:], bytes(len(data) - 44))


class OutputPlacing(unittest.TestCase):
    """An output put in place is synced, and so is the directory that holds
    its new name, so that it survives a power cut."""

    def synced(self, make):
        synced = []
        real_fsync = os.fsync

        def fsync(fd):
            synced.append(os.readlink(f"/proc/self/fd/{fd}"))
            real_fsync(fd)
        with mock.patch("os.fsync", fsync):
            make()
        return synced

    def test_file_and_directory_synced(self):
        with tempfile.TemporaryDirectory(prefix="kelmora-out-") as work:
            work = os.path.realpath(work)
            target = os.path.join(work, "out.bin")
            synced = self.synced(lambda: output_file.write_output(target, b"whole"))
            with open(target, "rb") as f:
                self.assertEqual(f.read(), b"whole")
            self.assertEqual(synced[-1], work, f"synced {synced}")
            self.assertTrue(synced[0].startswith(os.path.join(work, ".kelmora-")), f"synced {synced}")

    def test_new_directory_synced(self):
        with tempfile.TemporaryDirectory(prefix="kelmora-out-") as work:
            work = os.path.realpath(work)
            source = os.path.join(work, "made")
            os.mkdir(source)
            with open(os.path.join(source, "a.png"), "wb") as f:
                f.write(b"a")
            frames = output_file.DirectoryOutput(os.path.join(work, "frames"), "frames").prepare()
            synced = self.synced(lambda: (frames.fill(source), frames.place()))
            self.assertEqual(os.listdir(os.path.join(work, "frames")), ["a.png"])
            # The file, the directory that holds it under its temporary name,
            # then the name put in place.
            self.assertEqual(len(synced), 3, f"synced {synced}")
            self.assertEqual(synced[0], os.path.join(synced[1], "a.png"))
            self.assertEqual(synced[2], work)

    def test_umask_left_as_it_was(self):
        with tempfile.TemporaryDirectory(prefix="kelmora-out-") as work:
            changed = []
            real_umask = os.umask
            with mock.patch("os.umask", lambda mask: changed.append(mask) or real_umask(mask)):
                output_file.write_output(os.path.join(work, "new.bin"), b"new")
            self.assertEqual(changed, [])
            self.assertEqual(os.stat(os.path.join(work, "new.bin")).st_mode & 0o777, 0o666 & ~current_umask())


def current_umask():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1], 8) for line in f if line.startswith("Umask:"))


def package_imports():
    """Each module of the package (by its dotted name within it, "" for the
    package itself) with the package's modules it imports."""
    sources = {}
    for directory, _, names in os.walk(PACKAGE):
        for name in names:
            if name.endswith(".py"):
                parts = os.path.relpath(os.path.join(directory, name), PACKAGE)[:-3].split(os.sep)
                sources[".".join(parts[:-1] if parts[-1] == "__init__" else parts)] = (
                    os.path.join(directory, name), parts[:-1])
    imports = {}
    for module, (path, package) in sources.items():
        found = set()
        with open(path) as f:
            tree = ast.parse(f.read(), path)
        for node in ast.walk(tree):
            if isinstance(node, ast.ImportFrom) and node.level:
                stem = ".".join(package[:len(package) - node.level + 1] + ([node.module] if node.module else []))
                found |= {stem} | {f"{stem}.{a.name}".strip(".") for a in node.names}
            elif isinstance(node, ast.ImportFrom) and (node.module or "").startswith("kelmora_tools"):
                stem = node.module.removeprefix("kelmora_tools").strip(".")
                found |= {stem} | {f"{stem}.{a.name}".strip(".") for a in node.names}
            elif isinstance(node, ast.Import):
                found |= {a.name.removeprefix("kelmora_tools").strip(".") for a in node.names
                          if a.name.startswith("kelmora_tools")}
        imports[module] = {m for m in found if m in sources and m != module}
    # The front door loads the module of each verb only when the verb runs.
    imports["cli"] |= {verb.runs.rsplit(".", 1)[0] for verb in VERBS.values()} - {"cli"}
    return imports


# The records of a run of three glideslope cells (28 rows, the first 2
# arming), and what the gauge said in each cell, by row.
GLIDESLOPE = envelope.ENVELOPES[3]
CELL_HEADER = "\t".join(("cell",) + records.HEADER) + "\n"
SAID = {(0, 1): ["GLIDESLOPELOUD"], (0, 2): ["GLIDESLOPE"], (0, 9): ["GLIDESLOPE"],
        (2, 5): ["GLIDESLOPELOUD", "GLIDESLOPE"], (2, 27): ["GLIDESLOPE"]}


def cell_record(cell, update, plays=()):
    """A line of the records of a sweep's run, as the host writes it."""
    row = ["152.4", "0", "0", "140", "16383", "16383", "-30", "0", "0", "0", "1"]
    return "\t".join([str(cell), "1", str(update), str(update / 18), "491", json.dumps(list(plays)), "-1", "-1", *row]) + "\n"


CELL_RECORDS = [cell_record(c, u, SAID.get((c, u), ())) for c in range(3) for u in range(GLIDESLOPE.rows_per_cell)]

# Records that are not the run of those cells.
NOT_THE_CELLS = [
    ("no header", CELL_RECORDS),
    ("a line short", [CELL_HEADER] + CELL_RECORDS[:-1]),
    ("a line over", [CELL_HEADER] + CELL_RECORDS + [cell_record(3, 0)]),
    ("a line without its cell", [CELL_HEADER, CELL_RECORDS[0].split("\t", 1)[1]] + CELL_RECORDS[1:]),
    ("a sound in another cell's line", [CELL_HEADER] + CELL_RECORDS[:30] + [cell_record(0, 2, ["GLIDESLOPE"])]
     + CELL_RECORDS[31:]),
    ("a sound at another update", [CELL_HEADER] + CELL_RECORDS[:30] + [cell_record(1, 3, ["GLIDESLOPE"])]
     + CELL_RECORDS[31:]),
    ("sounds that are not names", [CELL_HEADER] + CELL_RECORDS[:30]
     + [cell_record(1, 2).replace("\t[]\t", '\t["GLIDESLOPE", 3]\t')] + CELL_RECORDS[31:]),
]


class SweepRecords(unittest.TestCase):
    """The sweep reads only the lines of its records that tell a sound; it
    hears what the whole records say, and refuses records that are not of
    the cells it flew."""

    def written(self, lines):
        work = tempfile.mkdtemp(prefix="kelmora-sweep-")
        self.addCleanup(shutil.rmtree, work)
        path = os.path.join(work, "cells.tsv")
        with open(path, "w") as f:
            f.writelines(lines)
        return path

    def test_hears_what_the_whole_records_say(self):
        path = self.written([CELL_HEADER] + CELL_RECORDS)
        heard, updates = envelope.heard_in_cells(path, GLIDESLOPE, 3), list(records.read_records(path))
        whole = [[] for _ in range(3)]
        for u in updates:
            if u.update >= GLIDESLOPE.armed_rows:
                whole[u.cell] += [name for name in u.plays if name not in whole[u.cell]]
        self.assertEqual(heard, whole)
        self.assertEqual(heard, [["GLIDESLOPE"], [], ["GLIDESLOPELOUD", "GLIDESLOPE"]])

    def test_refuses_records_that_are_not_the_cells_flown(self):
        for what, lines in NOT_THE_CELLS:
            with self.subTest(what), self.assertRaises(ToolError):
                envelope.heard_in_cells(self.written(lines), GLIDESLOPE, 3)


class SweepShares(unittest.TestCase):
    """The sweep's shares hold every cell once, in order, one envelope to a
    run, and none more cells than an equal share."""

    def test_every_cell_once_in_equal_shares(self):
        cells = [(e.name, cell) for e in envelope.ENVELOPES for cell in e.cells]
        for jobs in (1, 3, 8, 13, len(cells) + 5):
            with self.subTest(jobs=jobs):
                shares = envelope.shares(envelope.ENVELOPES, jobs)
                self.assertEqual([(e.name, cell) for share in shares for e, run in share for cell in run], cells)
                self.assertLessEqual(len(shares), jobs)
                self.assertLessEqual(max(sum(len(run) for _, run in share) for share in shares),
                                     -(-len(cells) // jobs))
                self.assertTrue(all(len({e.name for e, _ in share}) == len(share) for share in shares))


# Gauge paths and the load order the host is run with for them: only a plain
# gauge's name is named, as native.
GAUGE_OVERRIDES = [
    ("no gauge", None, ""),
    ("the built module", "/build/gau/Kelmora.gau", ";*Kelmora.gau=n"),
    ("a name in capitals", "/a/KELMORA.GAU", ";*KELMORA.GAU=n"),
    ("a blank in the name", "/a/My Kelmora.gau", ""),
    ("an override in the name", "/a/x.gau;dsound=b", ""),
    ("a list in the name", "/a/x,y.gau", ""),
    ("one of Wine's own modules", "/a/dsound.dll", ""),
]


class HostEnvironment(unittest.TestCase):
    def test_the_gauge_loaded_as_native(self):
        for what, gauge, more in GAUGE_OVERRIDES:
            with self.subTest(what):
                program = wine_host.HostProgram("wine-run", "prefix", "kelmora-host.exe", gauge)
                self.assertEqual(program.env["WINEDLLOVERRIDES"], wine_host.DLL_OVERRIDES + more)


class ImportCycles(unittest.TestCase):
    """No module of the package imports one that imports it back, however
    far round."""

    def test_no_cycles(self):
        imports = package_imports()
        self.assertIn("wav", imports["cockpit_audio"])
        self.assertIn("fly", imports["cli"])
        cycles = []
        for start in imports:
            seen, paths = set(), [[start, m] for m in imports[start]]
            while paths:
                path = paths.pop()
                if path[-1] == start:
                    cycles.append(" -> ".join(path))
                elif path[-1] not in seen:
                    seen.add(path[-1])
                    paths += [path + [m] for m in imports[path[-1]]]
        self.assertEqual(cycles, [])


if __name__ == "__main__":
    unittest.main()
