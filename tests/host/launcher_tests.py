#!/usr/bin/env python3
"""Tests of ./kelmora fly with the user's files: what it refuses, what it
writes and where, how it fails, and how it stops when interrupted.

    launcher_tests.py --gauge GAU --source ROOT CASE

Each case is a table: one row a situation, with the exit status, the message
and what must be left on disk. Every input's checksum is the same after each
run, and no temporary file is left beside an output.
"""
import contextlib
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import cases  # noqa: E402
from cases import check, checksums, failures, run_cases  # noqa: E402
from kelmora_tools.pictures import read_png  # noqa: E402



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
    ("a rate of 0", ["flight.csv", "--rate", "0"], 2, "--rate needs a number of updates per second above 0"),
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
        leftovers = [n for n in os.listdir(work) if n.startswith(".kelmora-")]
        check(leftovers == [], f"temporary files left: {leftovers}")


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


if __name__ == "__main__":
    sys.exit(run_cases(globals(), ("--gauge", "--source")))
