#!/usr/bin/env python3
"""Tests of ./kelmora fly with the user's files: what it refuses, what it
writes and where, how it fails, and how it stops when interrupted.

    launcher_tests.py --gauge GAU --source ROOT CASE

Each case is a table: one row a situation, with the exit status, the message
and what must be left on disk. Every input's checksum is the same after each
run, and no temporary file is left beside an output.
"""
import contextlib
import functools
import os
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time

import cases
from cases import check, checksums, run_cases
from kelmora_tools import release
from kelmora_tools.event_log import count_updates
from kelmora_tools.flight_file import count_rows
from kelmora_tools.pictures import read_png
from kelmora_tools.wine_host import HostProgram


def flight_file(name):
    return cases.flight_file(ARGS.source, name)


def kelmora(*arguments, cwd=None, env=None, preexec_fn=None, stdin=subprocess.DEVNULL):
    return subprocess.run([os.path.join(ARGS.source, "kelmora"), *arguments], cwd=cwd, env=env, stdin=stdin,
                          capture_output=True, text=True, timeout=300, preexec_fn=preexec_fn)


def expect(what, done, status, message=""):
    check(done.returncode == status, f"{what}: exit status {done.returncode}, not {status}; stderr {done.stderr!r}")
    check(message in done.stderr, f"{what}: no {message!r} in stderr {done.stderr!r}")
    check("\r" not in done.stderr, f"{what}: a CR in the messages {done.stderr!r}")


class Desk:
    """A working directory with a flight, the module, links to them and an
    old output, as a user's might look."""

    def __init__(self, work):
        self.work = work
        self.flight = self.path("flight.csv")
        shutil.copy(flight_file("click.csv"), self.flight)
        self.gauge = self.path("gauge.gau")
        shutil.copy(ARGS.gauge, self.gauge)
        os.symlink("flight.csv", self.path("link.csv"))
        os.link(self.flight, self.path("hard.csv"))
        with open(self.path("old.jsonl"), "w") as f:
            f.write("the old log\n")
        os.mkdir(self.path("out"))
        with open(self.path("plain-file"), "w") as f:
            f.write("not a directory\n")

    def path(self, name):
        return os.path.join(self.work, name)

    def fly(self, *arguments, **options):
        return kelmora("fly", *arguments, cwd=self.work, **options)


# (what, arguments after "fly" (run in the desk), exit status, message). Every
# row leaves the desk exactly as it was.
REFUSALS = [
    ("the log is the flight", ["flight.csv", "--log", "flight.csv"], 2, "--log would overwrite flight.csv"),
    ("the log is ./the flight", ["flight.csv", "--log", "./flight.csv"], 2, "would overwrite flight.csv"),
    ("the audio is a symlink to the flight", ["flight.csv", "--audio", "link.csv"], 2, "would overwrite"),
    ("the plot is a hard link of the flight", ["flight.csv", "--plot", "hard.csv"], 2, "would overwrite"),
    ("the trace is the flight", ["link.csv", "--trace", "flight.csv"], 2, "would overwrite"),
    ("the picture is the flight", ["flight.csv", "--frames", "flight.csv"], 2, "would overwrite"),
    ("the log is the module", ["flight.csv", "--gauge", "gauge.gau", "--log", "gauge.gau"], 2,
     "--log would overwrite gauge.gau, given as --gauge"),
    ("two outputs on one path", ["flight.csv", "--log", "x.out", "--audio", "x.out"], 2,
     "--audio would overwrite x.out, given as --log"),
    ("the plot and the picture on one path", ["flight.csv", "--plot", "p.png", "--frames", "./p.png"], 2,
     "would overwrite p.png"),
    ("an empty log path", ["flight.csv", "--log", ""], 2, "--log needs a path"),
    ("frames into a file", ["flight.csv", "--frame-dir", "plain-file"], 2, "plain-file: cannot write the frames: it "
     "is not a directory"),
    ("frames below nothing", ["flight.csv", "--frame-dir", "none/frames"], 2, "cannot make the frames: there is no "
     "directory"),
    ("--ds-fail last", ["flight.csv", "--gauge", "gauge.gau", "--ds-fail"], 2, "--ds-fail needs a value"),
    ("--trace last", ["flight.csv", "--trace"], 2, "--trace needs a value"),
    ("a rate of 0", ["flight.csv", "--rate", "0"], 2, "--rate needs a number of updates per second from 0.1 to 1000"),
    ("a rate that is no number", ["flight.csv", "--rate", "abc"], 2, "--rate needs a number"),
    ("an unknown option", ["flight.csv", "--frobnicate"], 2, "unknown option --frobnicate"),
    ("no directory for the log", ["flight.csv", "--log", "none/log.jsonl"], 2,
     "none/log.jsonl: cannot write the log: there is no directory"),
    ("the audio is a directory", ["flight.csv", "--audio", "out"], 2, "out: cannot write the cockpit audio: it is a "
     "directory"),
    ("a name too long", ["flight.csv", "--log", "x" * 256], 2, "cannot write the log: File name too long"),
    ("below a file", ["flight.csv", "--frames", "plain-file/gauge.png"], 2, "cannot write the gauge picture"),
    ("cells", ["flight.csv", "--cell-rows", "2"], 2, "--cell-rows is the envelope sweep's"),
    ("no such flight", ["none.csv", "--log", "x.jsonl"], 2, "none.csv: cannot read the flight: No such file"),
    ("the flight is a directory", ["out", "--log", "x.jsonl"], 2, "out: cannot read the flight: it is a directory"),
    ("no such module", ["flight.csv", "--gauge", "none.gau"], 2, "none.gau: cannot read the gauge module"),
    ("a bad flight file, under its own name", ["bad.csv", "--log", "x.jsonl", "--plot", "x.png"], 2,
     "bad.csv:2: column \"vs_mps\": \"abc\" is not a decimal number"),
]


def case_refusals():
    """Each refusal comes before anything runs, with exit status 2, and
    leaves every file as it was."""
    with tempfile.TemporaryDirectory(prefix="kelmora-refusals-") as work:
        desk = Desk(work)
        with open(desk.path("bad.csv"), "w") as f:
            f.write("altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground\n1,0,abc,0,0,0,0,0\n")
        before = checksums(work)
        for what, arguments, status, message in REFUSALS:
            done = desk.fly(*arguments)
            expect(what, done, status, message)
            check(done.stdout == "", f"{what}: it flew: {done.stdout!r}")
            after = checksums(work)
            check(after == before, f"{what}: the files changed: {sorted(set(after.items()) ^ set(before.items()))}")


def case_outputs():
    """Outputs go where the user points: through a symlink, into a device,
    under any name Linux allows; a quiet flight is plotted; the flight may
    come from a pipe."""
    with tempfile.TemporaryDirectory(prefix="kelmora-outputs-") as work:
        desk = Desk(work)
        plain = desk.fly("flight.csv", "--log", "plain.jsonl")
        expect("a plain log", plain, 0, "wrote plain.jsonl")
        log = open(desk.path("plain.jsonl"), "rb").read()
        rows = [line for line in open(desk.flight) if line.strip() and not line.startswith("#")][1:]
        check(log.count(b"\n") == len(rows), f"the plain log does not hold the flight's {len(rows)} updates")

        # A symlink is written through to its target, and stays a link.
        os.symlink("target.jsonl", desk.path("out-link.jsonl"))
        expect("through a symlink", desk.fly("flight.csv", "--log", "out-link.jsonl"), 0)
        check(os.path.islink(desk.path("out-link.jsonl")) and open(desk.path("target.jsonl"), "rb").read() == log,
              "the symlinked log was not written through to its target")

        # A device is written into, never replaced.
        expect("into /dev/null", desk.fly("flight.csv", "--log", "/dev/null", "--audio", "/dev/null"), 0)
        check(stat.S_ISCHR(os.stat("/dev/null").st_mode), "/dev/null is no longer a device")

        # Any name Linux allows, for the flight, the module and the outputs.
        strange = "пилот ✈ 飛行 \"a*b\\c\".csv"
        shutil.copy(desk.flight, desk.path(strange))
        shutil.copy(desk.gauge, desk.path("модуль✈*.gau"))
        name = "журнал \\ \"✈\" *.jsonl"
        done = desk.fly(strange, "--gauge", "модуль✈*.gau", "--log", name, "--frame-dir", "кадры ✈")
        expect("unusual names", done, 0)
        check(os.path.exists(desk.path(name)) and open(desk.path(name), "rb").read() == log,
              "the log under an unusual name differs from the plain one")
        check(len(os.listdir(desk.path("кадры ✈"))) >= 1, "no frames in the directory of an unusual name")
        long_name = "l" * 245
        expect("a long name", desk.fly("flight.csv", "--log", long_name), 0)
        check(os.path.exists(desk.path(long_name)), "no log of a 245-character name")

        # A pipe or /dev/stdin is read once, by the launcher, then flown.
        os.mkfifo(desk.path("pipe.csv"))
        feeder = threading.Thread(target=lambda: open(desk.path("pipe.csv"), "wb").write(open(desk.flight, "rb").read()))
        feeder.start()
        expect("a FIFO flight", desk.fly("pipe.csv", "--log", "fifo.jsonl", "--plot", "fifo.png"), 0)
        feeder.join()
        check(open(desk.path("fifo.jsonl"), "rb").read() == log, "the FIFO flight flew otherwise")
        with open(desk.flight, "rb") as stdin:
            expect("/dev/stdin", desk.fly("/dev/stdin", "--log", "stdin.jsonl", stdin=stdin), 0)
        check(open(desk.path("stdin.jsonl"), "rb").read() == log, "the /dev/stdin flight flew otherwise")

        # The review page carries the module's sounds and mixes the audio
        # itself: nothing is written beside it.
        before = set(os.listdir(desk.path(".")))
        expect("a review page", desk.fly("flight.csv", "--page", "review.html"), 0, "wrote review.html")
        page = open(desk.path("review.html"), encoding="utf-8").read()
        check(set(os.listdir(desk.path("."))) - before == {"review.html"} and '"SINKRATE":{"rate"' in page
              and "<audio" not in page, "the review page does not carry its sounds, or left a file beside it")

        # A flight in which the gauge stays silent still has its curves.
        with open(desk.path("quiet.csv"), "w") as f:
            f.write("altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground\n" + "0,0,0,0,16383,0,0,1\n" * 40)
        expect("a quiet flight's plot", desk.fly("quiet.csv", "--plot", "quiet.png"), 0)
        width, height, pixels = read_png(open(desk.path("quiet.png"), "rb").read())
        check((width, height) == (1400, 700) and (0x1f, 0x4e, 0x9a) in set(pixels),
              "the quiet flight's plot has no height curve")
        leftovers = [n for n in os.listdir(work) if n.startswith(".kelmora-")]
        check(leftovers == [], f"temporary files left: {leftovers}")


@contextlib.contextmanager
def small_filesystem(kilobytes):
    """A directory on a file system of its own that holds `kilobytes` only,
    as a full disk does: writes beyond it fail with ENOSPC."""
    directory = tempfile.mkdtemp(prefix="kelmora-small-")
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={kilobytes}k", "tmpfs", directory], check=True)
    try:
        yield directory
    finally:
        subprocess.run(["umount", directory], check=True)
        os.rmdir(directory)


def case_full_disk():
    """An output that cannot be written all the way is named, the status is
    1, the old contents stay, and the other outputs are still written. A run
    whose host cannot write its own files (TMPDIR full) writes nothing."""
    if os.geteuid() != 0:
        print("full_disk: skipped: a small file system of its own needs root to mount")
        return
    demo = flight_file("demo.csv")
    with tempfile.TemporaryDirectory(prefix="kelmora-full-") as work:
        desk = Desk(work)
        done = desk.fly("flight.csv", "--log", "/dev/full", "--plot", "full.png")
        expect("a log into a full device", done, 1, "/dev/full: cannot write the log: No space left on device")
        check(os.path.exists(desk.path("full.png")), "the plot was not written beside the failed log")
        # The demo's log is 1.3 MB and its audio 25 MB: in 8 MB, only the audio fails.
        with small_filesystem(8 << 10) as small:
            for name in ("audio.wav", "log.jsonl"):
                with open(os.path.join(small, name), "w") as f:
                    f.write("old\n")
            done = desk.fly(demo, *[item for name in ("log.jsonl", "audio.wav", "plot.png")
                                    for item in ("--" + name.split(".")[0], os.path.join(small, name))])
            expect("the audio does not fit", done, 1, "audio.wav: cannot write the cockpit audio: No space left")
            check(open(os.path.join(small, "audio.wav")).read() == "old\n", "the old audio was lost")
            check(os.path.getsize(os.path.join(small, "log.jsonl")) > 1 << 20
                  and os.path.exists(os.path.join(small, "plot.png")),
                  "the log and the plot were not written beside the failed audio")
            check(sorted(os.listdir(small)) == ["audio.wav", "log.jsonl", "plot.png"],
                  f"left on the full disk: {os.listdir(small)}")
        # With TMPDIR full the host cannot write its log: nothing is written.
        with small_filesystem(512) as small:
            done = desk.fly(demo, "--log", "log2.jsonl", "--plot", "plot2.png", env=dict(os.environ, TMPDIR=small))
            expect("TMPDIR is full", done, 1, "events.jsonl: cannot write the log: Disk full")
            check(os.listdir(small) == [], f"left in TMPDIR: {os.listdir(small)}")
        check(not os.path.exists(desk.path("log2.jsonl")) and not os.path.exists(desk.path("plot2.png")),
              "outputs of a flight that was not flown whole")
        # The run's own files are named as the run's, in TMPDIR, not as the user's.
        for what, arguments, stdin, kilobytes, message in TMPDIR_FULL:
            with small_filesystem(kilobytes) as small:
                before = checksums(work)
                reader, writer = os.pipe()
                feeder = threading.Thread(target=feed, args=(writer, open(demo, "rb").read() if stdin else b""))
                feeder.start()
                done = desk.fly(*arguments, env=dict(os.environ, TMPDIR=small), stdin=reader)
                os.close(reader)
                feeder.join()
                expect(what, done, 1, message.format(small=small))
                check(os.listdir(small) == [], f"{what}: left in TMPDIR: {os.listdir(small)}")
                check(changed(before, checksums(work)) == [], f"{what}: changed {changed(before, checksums(work))}")
        # An existing output on a read-only file system is named as such.
        with small_filesystem(64) as small:
            with open(os.path.join(small, "old.jsonl"), "w") as f:
                f.write("old\n")
            subprocess.run(["mount", "-o", "remount,ro", small], check=True)
            done = desk.fly("flight.csv", "--log", os.path.join(small, "old.jsonl"))
            expect("a read-only file system", done, 2, "old.jsonl: cannot write the log: it is on a read-only file system")
        leftovers = [n for n in os.listdir(work) if n.startswith(".kelmora-")]
        check(leftovers == [], f"temporary files left: {leftovers}")


# (what, arguments, the flight on stdin, TMPDIR's size in KiB, message).
TMPDIR_FULL = [
    ("a flight from a pipe that TMPDIR cannot hold", ["/dev/stdin", "--log", "x.jsonl"], True, 64,
     "/dev/stdin: cannot copy the flight into the run's working directory {small}/kelmora-fly-"),
    ("the sounds that TMPDIR cannot hold", ["flight.csv", "--audio", "x.wav"], False, 64,
     "{small}/kelmora-fly-"),
]


def feed(fd, data):
    """Writes data into a pipe and closes it; a reader that went away ends it."""
    with open(fd, "wb", buffering=0) as pipe:
        try:
            pipe.write(data)
        except BrokenPipeError:
            pass


def own_processes(tmpdir):
    """The processes whose working directory lies in `tmpdir`: the host and
    whatever it started in the launcher's working directory."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{pid}/cwd").startswith(tmpdir):
                found.append(pid)
        except OSError:
            pass
    return found


# (what, the signal, sent to the launcher's group or to the launcher alone, exit status)
INTERRUPTS = [
    ("Ctrl-C to the group", signal.SIGINT, "group", 130),
    ("SIGINT to the launcher", signal.SIGINT, "launcher", 130),
    ("SIGTERM to the group", signal.SIGTERM, "group", 143),
    ("SIGTERM to the launcher", signal.SIGTERM, "launcher", 143),
    ("the terminal closed (SIGHUP to the group)", signal.SIGHUP, "group", 129),
    ("SIGHUP to the launcher", signal.SIGHUP, "launcher", 129),
    ("Ctrl-\\ (SIGQUIT to the group)", signal.SIGQUIT, "group", 131),
    ("SIGQUIT to the launcher", signal.SIGQUIT, "launcher", 131),
]


def case_interrupts():
    """An interrupted flight exits 130 or 143 and says so, leaves no output,
    no temporary file and no process of its own."""
    with tempfile.TemporaryDirectory(prefix="kelmora-interrupts-") as work:
        desk = Desk(work)
        with open(desk.path("long.csv"), "w") as f:
            f.write("altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground\n"
                    + "300,0,-5,150,0,0,0,0\n" * 2000000)
        for what, signum, target, status in INTERRUPTS:
            tmpdir = tempfile.mkdtemp(prefix="tmp-", dir=work)
            process = subprocess.Popen([os.path.join(ARGS.source, "kelmora"), "fly", "long.csv", "--log", "out.jsonl",
                                        "--audio", "out.wav"], cwd=work, env=dict(os.environ, TMPDIR=tmpdir),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       text=True, start_new_session=True)
            deadline = time.monotonic() + 60
            while not own_processes(tmpdir) and time.monotonic() < deadline:
                time.sleep(0.05)
            time.sleep(0.5)  # well into the flight
            if target == "group":
                os.killpg(process.pid, signum)
            else:
                process.send_signal(signum)
            _, errors = process.communicate(timeout=60)
            check(process.returncode == status, f"{what}: exit status {process.returncode}, not {status}")
            check("kelmora: interrupted" in errors, f"{what}: stderr {errors!r}")
            time.sleep(0.2)
            check(own_processes(tmpdir) == [], f"{what}: processes left running")
            check(os.listdir(tmpdir) == [], f"{what}: left in TMPDIR: {os.listdir(tmpdir)}")
            left = [n for n in os.listdir(work) if n.startswith("out.") or n.startswith(".kelmora-")]
            check(left == [], f"{what}: left {left}")
            shutil.rmtree(tmpdir)


def case_interrupted_outputs():
    """An interrupt while the outputs are being made, after the flight was
    flown, leaves every old output as it was, the log included."""
    with tempfile.TemporaryDirectory(prefix="kelmora-interrupted-outputs-") as work:
        desk = Desk(work)
        with open(desk.path("long.csv"), "w") as f:
            f.write(CSV_HEADER + "300,0,-5,150,0,0,0,0\n" * 1000000 + "30,0,-20,150,0,0,0,0\n" * 200)
        outputs = ["o.jsonl", "o.wav", "o.png", "o.html"]
        for name in outputs:
            with open(desk.path(name), "w") as f:
                f.write(f"the old {name}\n")
        for signum, status in ((signal.SIGINT, 130), (signal.SIGHUP, 129)):
            before = checksums(work)
            process = subprocess.Popen([os.path.join(ARGS.source, "kelmora"), "fly", "long.csv", "--log", "o.jsonl",
                                        "--audio", "o.wav", "--plot", "o.png", "--page", "o.html"], cwd=work,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       text=True, start_new_session=True)
            # The log's temporary file fills once the host has flown the whole flight.
            deadline = time.monotonic() + 120
            while process.poll() is None and time.monotonic() < deadline and not any(
                    n.endswith(".part") and os.path.getsize(desk.path(n)) > 1 << 20 for n in os.listdir(work)):
                time.sleep(0.02)
            time.sleep(0.5)
            name = signal.Signals(signum).name
            check(process.poll() is None, f"{name}: the run ended before it was interrupted")
            os.killpg(process.pid, signum)
            _, errors = process.communicate(timeout=60)
            check(process.returncode == status, f"{name}: exit status {process.returncode}, not {status}; {errors!r}")
            check(checksums(work) == before, f"{name}: the outputs changed: {changed(before, checksums(work))}")


CSV_HEADER = "altitude_m,ground_m,vs_mps,airspeed_kt,gear,flaps,gs_dev,on_ground\n"


def changed(before, after):
    """The names of the files that are new, gone or different."""
    return sorted(os.path.basename(p) for p in set(before) | set(after) if before.get(p) != after.get(p))


class Tools(Desk):
    """A desk with what the tools under tools/ read: a log, the host's
    records, frames and sounds (the tools refuse before they read them), and the
    flight and the module."""

    def __init__(self, work):
        super().__init__(work)
        for name in ("all.jsonl", "all.tsv"):
            with open(self.path(name), "w") as f:
                f.write(f"the {name} of an earlier flight\n")
        for directory, name in (("frames", "life1-update0.ppm"), ("sounds", "PULLUP.wav")):
            os.mkdir(self.path(directory))
            with open(os.path.join(self.path(directory), name), "w") as f:
                f.write("an input\n")
        os.mkdir(self.path("dist"))
        self.package = os.path.join("dist", f"Kelmora-{release.version(ARGS.source)}.zip")
        shutil.copy(ARGS.gauge, self.path(self.package))
        with open(self.path("truncated.gau"), "wb") as f:
            f.write(open(ARGS.gauge, "rb").read()[:5000])
        for name, (at, bits) in flipped_fields(open(ARGS.gauge, "rb").read()).items():
            module = bytearray(open(ARGS.gauge, "rb").read())
            module[at] ^= bits
            with open(self.path(name), "wb") as f:
                f.write(module)

    def run(self, command, stdout=subprocess.PIPE, env=None, preexec_fn=None, input=b""):
        return subprocess.run([os.path.abspath(os.path.join(ARGS.source, "kelmora")), *command], cwd=self.work, env=env,
                              input=input, stdout=stdout, stderr=subprocess.PIPE, timeout=600, preexec_fn=preexec_fn)


def flipped_fields(module):
    """Single bits of the module's headers that made Wine's loader fault
    before any code of the gauge ran, by the module they make: name ->
    (byte offset, bit)."""
    pe = struct.unpack_from("<I", module, 0x3C)[0]
    optional = pe + 24
    optional_size = struct.unpack_from("<H", module, pe + 20)[0]
    directory = lambda d: optional + 96 + 8 * d  # noqa: E731
    table = optional + optional_size
    section = lambda name: next(table + 40 * n for n in range(32)  # noqa: E731
                                if module[table + 40 * n:][:8].rstrip(b"\0") == name)
    return dict(zip(FLIPPED, [(directory(0), 0x01), (directory(1) + 1, 0x40), (section(b".rsrc") + 13, 0x80),
                              (directory(9), 0x01), (optional + 61, 0x80), (section(b".text") + 9, 0x10),
                              (section(b".rdata") + 39, 0x40), (section(b".data") + 39, 0x80)]))


# The export, import and thread-local directories' addresses, the resource
# section's address, the headers' size, the code's size, a section that
# cannot be read and the records' section made read-only.
FLIPPED = ("flip-exports.gau", "flip-imports.gau", "flip-rsrc.gau", "flip-tls.gau", "flip-headers-size.gau",
           "flip-code-size.gau", "flip-unreadable.gau", "flip-read-only-records.gau")


def close_stdout():
    os.close(1)


# (what, the command (./kelmora's verb and its arguments, in the desk), its options,
# exit status, message, the files it writes). Every other file of the desk
# stays as it was.
DATA_LOSS = [
    ("review-page over its records", ["review-page", "all.tsv", "frames", "./all.tsv"], {}, 2,
     "would overwrite all.tsv, given as RECORDS", []),
    ("review-page over a frame", ["review-page", "all.tsv", "frames", "frames/life1-update0.ppm"],
     {}, 2, "frames/life1-update0.ppm: OUT would overwrite a file of frames, given as FRAME_DIR", []),
    ("plot-flight over its records", ["plot-flight", "all.tsv", "all.tsv"], {}, 2,
     "OUT would overwrite all.tsv, given as RECORDS", []),
    ("cockpit-audio over its log", ["cockpit-audio", "all.jsonl", "sounds", "all.jsonl"], {}, 2,
     "OUT would overwrite all.jsonl, given as LOG", []),
    ("cockpit-audio over a sound", ["cockpit-audio", "all.jsonl", "sounds", "sounds/PULLUP.wav"], {}, 2,
     "would overwrite a file of sounds, given as SOUNDS_DIR", []),
    ("gauge-picture over its log", ["gauge-picture", "all.jsonl", "all.jsonl", "frames"], {}, 2,
     "OUT would overwrite all.jsonl, given as LOG", []),
    ("make-dist over its gauge", ["make-dist", "{package}", "dist"], {}, 2,
     "would overwrite {package}, given as GAUGE", []),
    ("make-dist with a truncated module", ["make-dist", "truncated.gau", "dist"], {}, 2,
     "truncated.gau: not a loadable gauge module (a 32-bit Windows DLL): its section", []),
    ("make-dist with an empty module", ["make-dist", "/dev/null", "dist"], {}, 2,
     "/dev/null: not a loadable gauge module (a 32-bit Windows DLL): it is 0 bytes", []),
    ("make-flight over its scenario", ["make-flight", "all.tsv", "all.tsv"], {}, 2,
     "OUT.csv would overwrite all.tsv, given as the scenario", []),
    ("every life of a flight counts in the log", ["fly", "flight.csv", "--lives", "2", "--lives", "3", "--log",
                                                  "l.jsonl"], {}, 0, "wrote l.jsonl", ["l.jsonl"]),
    ("the timeline into a full device", ["fly", "flight.csv", "--log", "x.jsonl"], {"stdout": "/dev/full"}, 1,
     "kelmora: the timeline: cannot write it to standard output: No space left on device", ["x.jsonl"]),
    ("the timeline into a pipe that closes is no fault", ["fly", "flight.csv", "--log", "y.jsonl"],
     {"stdout": "closed pipe"}, 0, "wrote y.jsonl", ["y.jsonl"]),
]

CRASHES_AND_LEAKS = [
    ("a page's name that is not UTF-8", ["fly", "flight.csv", "--page", "p\udcfe.html"], {}, 0, "wrote p",
     ["p\udcfe.html"]),
    ("an audio's name that is not UTF-8", ["fly", "flight.csv", "--audio", "a\udcff.wav"], {}, 0, "wrote a",
     ["a\udcff.wav"]),
    ("a flight's name that is not UTF-8", ["fly", "bad\udcff.csv", "--page", "b.html"], {}, 0, "wrote b.html",
     ["b.html"]),
    ("a page's title that is not UTF-8", ["review-page", "flown.tsv", "flown-frames", "t.html",
                                          "--title", "\udcff"], {}, 0, "", ["t.html"]),
    ("a rate that would fill the disk", ["fly", "flight.csv", "--rate", "1e6", "--log", "r.jsonl"], {}, 2,
     "--rate needs a number of updates per second from 0.1 to 1000 (the simulator updates its gauges about 18 times a "
     "second), not '1e6'", []),
    ("an import at a rate that would fill the disk", ["import", "flight.csv", "-o", "r.csv", "--rate", "1e300"], {}, 2,
     "from 0.1 to 1000", []),
    ("a make-flight at a rate that would fill the disk", ["make-flight", "all.tsv", "r.csv", "--rate", "1e300"],
     {}, 2, "from 0.1 to 1000", []),
    ("standard output closed", ["fly", "flight.csv", "--log", "x.jsonl"], {"preexec_fn": close_stdout}, 2,
     "kelmora: standard output is closed; to drop what the tool prints there, send it to /dev/null", []),
    ("a truncated module", ["fly", "flight.csv", "--gauge", "truncated.gau", "--log", "x.jsonl"], {}, 2,
     "truncated.gau: not a loadable gauge module", []),
    ("an empty module", ["fly", "flight.csv", "--gauge", "/dev/null"], {}, 2,
     "/dev/null: not a loadable gauge module (a 32-bit Windows DLL): it is 0 bytes", []),
    *((f"a flipped bit: {name}", ["fly", "flight.csv", "--gauge", name, "--log", "x.jsonl"], {}, 2,
       f"{name}: not a loadable gauge module (a 32-bit Windows DLL): ", []) for name in FLIPPED),
]

MESSAGES = [
    ("a bad --lives", ["fly", "flight.csv", "--lives", "0"], {}, 2,
     "kelmora-host: --lives needs a whole number from 1 to 1000\n", []),
    ("a bad --fpu", ["fly", "flight.csv", "--fpu", "quad"], {}, 2, "kelmora-host: --fpu needs single", []),
    ("a bad --fpu-control", ["fly", "flight.csv", "--fpu-control", "zz"], {}, 2,
     "kelmora-host: --fpu-control needs an x87 control word", []),
    ("a bad --click-at", ["fly", "flight.csv", "--click-at", "1"], {}, 2, "kelmora-host: --click-at needs", []),
    ("a bad --window", ["fly", "flight.csv", "--panel-cfg", "flight.csv", "--window", "x"], {}, 2,
     "kelmora-host: --window needs the number of a [WindowNN] section", []),
    ("a rate with spaces is the number", ["fly", "flight.csv", "--rate", " 18 ", "--log", "s.jsonl"], {}, 0,
     "wrote s.jsonl", ["s.jsonl"]),
    ("a flight file that begins with a byte order mark", ["fly", "bom.csv", "--log", "bom.jsonl"], {}, 0,
     "wrote bom.jsonl", ["bom.jsonl"]),
    ("the log into a pipe", ["fly", "flight.csv", "--log", "/dev/stdout"], {"stdout": "pipe"}, 0,
     "wrote /dev/stdout", []),
    ("an import into a pipe", ["import", "rec.csv", "--map", "rec.map", "-o", "/dev/stdout"], {"stdout": "pipe"}, 0,
     "kelmora import: wrote /dev/stdout", []),
    ("make-flight into a pipe", ["make-flight", "good.scenario", "/dev/stdout"], {"stdout": "pipe"}, 0, "", []),
    ("a panel too large to draw the page in memory", ["fly", "flight.csv", "--panel",
                                                       "gauge00=Kelmora, 0, 0, 4096", "--page", "big.html"],
     {}, 2, "kelmora: the panel shows the face at 4096 x 4224 pixels; the gauge picture and the review page draw "
     "faces of at most 1,500,000 pixels", []),
    ("the largest panel for the picture", ["fly", "flight.csv", "--panel", "gauge00=Kelmora, 0, 0, 1200",
                                           "--frames", "big.png"], {}, 0, "wrote big.png", ["big.png"]),
    ("a recording from a pipe, by its own name", ["fly", "/dev/stdin", "--log", "x.jsonl"],
     {"input": b"time,x\n1,2\n"}, 2, "kelmora: /dev/stdin: neither a flight file nor a Garmin log", []),
    ("a quoted line break in a recording", ["import", "quoted.csv", "--map", "rec.map", "-o", "q.csv"], {}, 2,
     "quoted.csv:3: not a line of CSV: a quoted cell is not closed on its line", []),
    ("the envelope with no module", ["envelope", "--gauge", "none.gau", "--out", "charts"], {}, 2,
     "none.gau: cannot read the gauge module: No such file or directory", []),
    ("a rate too small to say", ["fly", "flight.csv", "--rate", "1e-300"], {}, 2, "not '1e-300'", []),
]


def run_table(rows, desk):
    """Runs each row in the desk: its status, its message, no traceback,
    and exactly the files it writes changed."""
    for what, command, options, status, message, writes in rows:
        command = [part.format(package=desk.package) for part in command]
        message = message.format(package=desk.package)
        before = checksums(desk.work)
        stdout = options.get("stdout")
        if stdout == "/dev/full":
            with open("/dev/full", "w") as full:
                done = desk.run(command, stdout=full)
        elif stdout == "closed pipe":
            reader, writer = os.pipe()
            os.close(reader)
            done = desk.run(command, stdout=writer)
            os.close(writer)
        else:
            done = desk.run(command, preexec_fn=options.get("preexec_fn"), input=options.get("input", b""))
        errors = done.stderr.decode(errors="surrogateescape")
        check(done.returncode == status, f"{what}: exit status {done.returncode}, not {status}; stderr {errors!r}")
        check(message in errors, f"{what}: no {message!r} in stderr {errors!r}")
        # Every verb's faults are one line each, without its usage.
        check("Traceback" not in errors and "usage:" not in errors, f"{what}: stderr {errors!r}")
        after = checksums(desk.work)
        check(changed(before, after) == sorted(writes), f"{what}: changed {changed(before, after)}, not {writes}")
        if stdout == "pipe" and "--log" in command:
            lines = [line for line in done.stdout.splitlines() if line.startswith(b'{"life"')]
            check(len(lines) == count_rows(desk.flight), f"{what}: {len(lines)} lines of the log in the pipe")
        if "/dev/stdout" in command and "--log" not in command:
            check(b"\naltitude_m,ground_m," in b"\n" + done.stdout, f"{what}: no flight file in the pipe: "
                  f"{done.stdout[:200]!r}")


def host_outputs(desk):
    """The host's own log, records and frames of the desk's flight, as the
    tools read them: flown.jsonl, flown.tsv, flown-frames/."""
    host = HostProgram.of_build(os.path.dirname(os.path.abspath(ARGS.gauge)))
    status, _, errors = host.run(["flight.csv", "--gauge", "gauge.gau", "--log", "flown.jsonl", "--records", "flown.tsv",
                                  "--frame-dir", "flown-frames"], cwd=desk.work, timeout=300)
    check(status == 0, f"the host's outputs for the tools: {errors!r}")


def tools_desk(work):
    desk = Tools(work)
    host_outputs(desk)
    shutil.copy(desk.flight, desk.path("bad\udcff.csv"))
    with open(desk.path("bom.csv"), "wb") as f:
        f.write(b"\xef\xbb\xbf" + open(desk.flight, "rb").read())
    with open(desk.path("good.scenario"), "w") as f:
        f.write("climb: climb to 400 ft at 1500 fpm; speed 150\n")
    # A CSV recording and its map, as a simulator writes one.
    with open(desk.path("rec.csv"), "w") as f:
        f.write("time_s,hbaro,hralt,hdot,ias,gs,gear_bool,flap_rat,onground\n"
                "0,100,0,0,0,0,1,1,1\n0.05,100,0,0,10,0,1,1,1\n0.1,101,0,0,20,0,1,1,1\n")
    with open(desk.path("quoted.csv"), "w") as f:
        f.write(open(desk.path("rec.csv")).read().replace(",100,0,0,10,", ',"100\n",0,0,10,'))
    with open(desk.path("rec.map"), "w") as f:
        f.write("time = time_s s\naltitude = hbaro m\nheight = hralt m\nvertical_speed = hdot m/s\n"
                "airspeed = ias kt\ngear = gear_bool bool\nflaps = flap_rat ratio\nglideslope = gs dots\n"
                "on_ground = onground bool\n")
    return desk


def case_data_loss():
    """Inputs never overwritten, a damaged module never packaged, and a
    timeline that cannot be written never reported as written."""
    with tempfile.TemporaryDirectory(prefix="kelmora-data-loss-") as work:
        run_table(DATA_LOSS, tools_desk(work))


def case_crashes_and_leaks():
    """No traceback for a name that is not UTF-8, a closed standard output
    or a damaged module; rates bounded."""
    with tempfile.TemporaryDirectory(prefix="kelmora-crashes-") as work:
        run_table(CRASHES_AND_LEAKS, tools_desk(work))


def case_messages():
    """Messages name the user's files and options, one line each; pipes
    are outputs; a byte order mark is no part of the header."""
    with tempfile.TemporaryDirectory(prefix="kelmora-messages-") as work:
        desk = tools_desk(work)
        run_table(MESSAGES, desk)
        check(open(desk.path("bom.jsonl"), "rb").read() == open(desk.path("s.jsonl"), "rb").read(),
              "the flight with a byte order mark flew otherwise")


def case_envelope():
    """The envelope sweep with a TMPDIR of the user's own starts no Wine
    server there, and one whose standard output fails says so in one line,
    after its charts are written."""
    with tempfile.TemporaryDirectory(prefix="kelmora-envelope-") as work:
        tmpdir = os.path.join(work, "tmp")
        os.mkdir(tmpdir)
        with open("/dev/full", "w") as full:
            done = subprocess.run([os.path.join(ARGS.source, "kelmora"), "envelope", "--gauge", ARGS.gauge, "--out",
                                   os.path.join(work, "out")], env=dict(os.environ, TMPDIR=tmpdir),
                                  stdin=subprocess.DEVNULL, stdout=full, stderr=subprocess.PIPE, text=True, timeout=600)
        expect("the envelope into a full device", done, 1,
               "envelope: cannot write to standard output: No space left on device")
        check("Traceback" not in done.stderr, f"the envelope into a full device: {done.stderr!r}")
        check(len(os.listdir(os.path.join(work, "out"))) == 8, f"charts: {os.listdir(os.path.join(work, 'out'))}")
        check(os.listdir(tmpdir) == [], f"left in TMPDIR: {os.listdir(tmpdir)}")

        # A closed terminal or Ctrl-\ ends the sweep as Ctrl-C does.
        for signum, status in ((signal.SIGHUP, 129), (signal.SIGQUIT, 131)):
            name = signal.Signals(signum).name
            before = checksums(work)
            process = subprocess.Popen([os.path.abspath(os.path.join(ARGS.source, "kelmora")), "envelope", "--gauge",
                                        os.path.abspath(ARGS.gauge), "--out", os.path.join(work, "out")], cwd=tmpdir, env=dict(os.environ,
                                                                                                 TMPDIR=tmpdir),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       text=True)
            deadline = time.monotonic() + 60
            while not host_running(tmpdir) and time.monotonic() < deadline:
                time.sleep(0.01)
            process.send_signal(signum)
            _, errors = process.communicate(timeout=60)
            check(process.returncode == status, f"{name}: exit status {process.returncode}, not {status}; {errors!r}")
            time.sleep(0.2)
            check(own_processes(tmpdir) == [], f"{name}: processes left running")
            check(os.listdir(tmpdir) == [], f"{name}: left in TMPDIR: {os.listdir(tmpdir)}")
            check(changed(before, checksums(work)) == [], f"{name}: changed {changed(before, checksums(work))}")


def wine_servers(marked):
    """The Wine servers that a run whose environment holds `marked` started,
    by pid: the directory each serves from, which Wine makes in its
    temporary directory and names after the prefix's device and inode."""
    servers = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if open(f"/proc/{pid}/comm").read().startswith("wineserver") and \
                    marked.encode() in open(f"/proc/{pid}/environ", "rb").read().split(b"\0"):
                servers[int(pid)] = os.readlink(f"/proc/{pid}/cwd")
        except OSError:
            pass
    return servers


def case_temporary_directory():
    """fly (its flights beside the flight included) and the envelope, with
    a fresh TMPDIR of the user's own, leave no Wine directory in it, and
    start no Wine server but the build prefix's own, which the next run
    finds."""
    status = os.stat(os.path.join(os.path.dirname(os.path.abspath(ARGS.gauge)), "wine", "prefix"))
    own = f"server-{status.st_dev:x}-{status.st_ino:x}"
    with tempfile.TemporaryDirectory(prefix="kelmora-tmpdir-") as work:
        desk = Desk(work)
        runs = [("fly with every output", ["fly", "flight.csv", "--log", "l.jsonl", "--audio", "a.wav", "--plot", "p.png",
                                           "--frames", "f.png", "--page", "p.html", "--panel", "gauge00=Kelmora, 0, 0, 64"]),
                ("the envelope", ["envelope", "--gauge", desk.gauge, "--out", desk.path("charts"), "--jobs", "4"])]
        for number, (what, arguments) in enumerate(runs):
            tmpdir = desk.path(f"tmp{number}")
            os.mkdir(tmpdir)
            marked = f"KELMORA_TEST_RUN={os.getpid()}-{number}"
            env = dict(os.environ, TMPDIR=tmpdir, **dict([marked.split("=")]))
            done = kelmora(*arguments, cwd=work, env=env)
            expect(what, done, 0)
            check(os.listdir(tmpdir) == [], f"{what}: left in TMPDIR: {os.listdir(tmpdir)}")
            servers = wine_servers(marked)
            check(all(os.path.basename(where) == own and not where.startswith(tmpdir) for where in servers.values()),
                  f"{what}: started the Wine servers {servers}, where the prefix's own is {own}")


def host_running(directory):
    """Whether a kelmora-host.exe runs in `directory`."""
    for pid in own_processes(directory):
        try:
            if open(f"/proc/{pid}/comm").read().startswith("kelmora-host"):
                return True
        except OSError:
            pass
    return False


@contextlib.contextmanager
def checkout_of_its_own():
    """A checkout whose sources, module and host are those under test, with
    a Wine prefix of its own: its Wine server can be stopped without
    touching the runs of other tests. Yields its root and its prefix."""
    root = tempfile.mkdtemp(prefix="kelmora-checkout-")
    os.makedirs(os.path.join(root, "build", "gau"))
    for name in ("kelmora", "tools", "scripts", "flights"):
        os.symlink(os.path.abspath(os.path.join(ARGS.source, name)), os.path.join(root, name))
    gau = os.path.dirname(os.path.abspath(ARGS.gauge))
    os.symlink(os.path.abspath(ARGS.gauge), os.path.join(root, "build", "gau", "Kelmora.gau"))
    os.symlink(os.path.join(gau, "host"), os.path.join(root, "build", "gau", "host"))
    prefix = os.path.join(root, "build", "gau", "wine", "prefix")
    try:
        yield root, prefix
    finally:
        # With its server gone, the prefix's own background processes may
        # stay; they are this checkout's alone.
        stop_server(prefix, "wineserver -k")
        for pid in prefix_processes(prefix):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(root, ignore_errors=True)


def stop_server(prefix, how):
    """Ends the Wine server of the prefix: as `wineserver -k` does, or by
    SIGKILL, as a crash of the server would."""
    if how == "wineserver -k":
        env = {k: v for k, v in os.environ.items() if k != "TMPDIR"}
        subprocess.run(["wineserver", "-k"], env=dict(env, WINEPREFIX=prefix), stderr=subprocess.DEVNULL)
        return
    for pid in prefix_processes(prefix):
        try:
            if open(f"/proc/{pid}/comm").read().startswith("wineserver"):
                os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def prefix_processes(prefix):
    """The processes that run in the Wine prefix."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if f"WINEPREFIX={prefix}".encode() in open(f"/proc/{pid}/environ", "rb").read().split(b"\0"):
                found.append(int(pid))
        except OSError:
            pass
    return found


# (how the server is stopped, when: seconds after the host started, or
# after the launcher started its Wine wrapper, which boots the prefix when no
# server runs). The flight takes about 12 s; the first point of the flight
# falls about when the host starts to write its log.
# Each death is a test of its own, by the name after "server_death_", in a
# checkout and prefix of its own, so that they run beside each other.
SERVER_DEATHS = {f"{name}_{str(seconds).replace('.', '_')}s": (how, "flight", seconds)
                 for name, how in (("wineserver_k", "wineserver -k"), ("kill", "kill -9")) for seconds in (0.5, 3, 7)}
SERVER_DEATHS["kill_at_boot"] = ("kill -9", "boot", 0.1)


def fly_through_server_death(death):
    """A Wine server that goes away during a long flight never gives exit
    status 0 with the flight cut: the run says that the flight was not
    flown, keeps the old log and leaves nothing behind. (Wine may start a
    new server for a host that has not begun: that flight is flown whole.)"""
    with tempfile.TemporaryDirectory(prefix="kelmora-server-death-") as work:
        desk = Desk(work)
        with open(desk.path("long.csv"), "w") as f:
            f.write(CSV_HEADER + "300,0,-5,150,0,0,0,0\n" * 3000000)
        with checkout_of_its_own() as (root, prefix):
            kelmora = os.path.join(root, "kelmora")
            # The prefix is made, and its server started, before the rows.
            first = subprocess.run([kelmora, "fly", "flight.csv", "--log", "first.jsonl"], cwd=work,
                                   stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
            expect("the first flight of the checkout", first, 0)
            shutil.copy(desk.path("first.jsonl"), desk.path("old.jsonl"))
            how, moment, seconds = death
            what = f"{how} {seconds} s into the {moment}"
            before = checksums(work)
            tmpdir = tempfile.mkdtemp(prefix="tmp-", dir=work)
            process = subprocess.Popen([kelmora, "fly", "long.csv", "--log", "old.jsonl"], cwd=work,
                                       env=dict(os.environ, TMPDIR=tmpdir), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            deadline = time.monotonic() + 60
            while not (host_running(tmpdir) if moment == "flight" else own_processes(tmpdir)) \
                    and time.monotonic() < deadline:
                time.sleep(0.01)
            time.sleep(seconds)
            running = process.poll() is None
            stop_server(prefix, how)
            try:
                _, errors = process.communicate(timeout=120)
            except subprocess.TimeoutExpired:
                process.kill()
                _, errors = process.communicate()
                check(False, f"{what}: still running 120 s after the server was stopped")
            check(running, f"{what}: the flight ended before the server was stopped")
            if process.returncode == 0 and (seconds < 1 or moment == "boot"):
                check(count_updates(desk.path("old.jsonl")) == 3000000, f"{what}: exit 0 with a cut log")
                shutil.copy(desk.path("first.jsonl"), desk.path("old.jsonl"))
                before = checksums(work)
            else:
                check(process.returncode != 0, f"{what}: exit status 0; {errors!r}")
                check("wrote" not in errors and any(m in errors for m in ("updates flown", "kelmora-host",
                                                                           "Wine did not start")),
                      f"{what}: stderr {errors!r}")
            time.sleep(0.2)
            check(own_processes(tmpdir) == [], f"{what}: processes left running")
            check(os.listdir(tmpdir) == [], f"{what}: left in TMPDIR: {os.listdir(tmpdir)}")
            shutil.rmtree(tmpdir)
            check(changed(before, checksums(work)) == [], f"{what}: changed {changed(before, checksums(work))}")


for _name, _death in SERVER_DEATHS.items():
    globals()[f"case_server_death_{_name}"] = functools.partial(fly_through_server_death, _death)

if __name__ == "__main__":
    sys.exit(run_cases(globals(), ("--gauge", "--source")))
