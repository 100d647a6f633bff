#!/usr/bin/env python3
"""./kelmora make-flight against bad scenarios, bad command lines and outputs
that cannot or must not be written, and interrupted while it writes; and the
rates its flights give the gauge.

    PYTHONPATH=tools tests/make_flight_test.py ROOT     (ctest sets PYTHONPATH)

Each row runs make-flight in a fresh directory holding the row's files and
checks its exit status, its message and what it left: every file that was
there has the same checksum afterwards unless the row expects it to change,
and nothing else appears (no temporary file). Every failed check is printed;
the exit status is 1 when any failed.
"""
import hashlib
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

from kelmora_tools.flight_file import read_flight, vertical_speed_fpm

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
KELMORA = os.path.join(ROOT, "kelmora")
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


class Link:
    """A symlink to another file of the row."""
    def __init__(self, target):
        self.target = target


class HardLink(Link):
    """A second name of another file of the row."""


GOOD = b"climb: climb to 400 ft at 1500 fpm; speed 150\nlevel: hold 2 s; gear up\n"
OLD = b"# an older flight that must survive a failed write\n"
FULL_DISK = "[with a disk that is full after 4 KiB]"   # not an argument: runs the row so


def scenario(*lines):
    return {"s.scenario": "\n".join(lines).encode() + b"\n"}


# (what, files of the row beyond s.scenario = GOOD, arguments, status, a fragment of the message,
#  the files the row writes: name -> "flight" (what make-flight makes of GOOD) or "kept")
ROWS = [
    # The scenario is never the output, however it is named.
    ("the output is the scenario", {}, ["s.scenario", "s.scenario"], 2,
     "s.scenario: OUT.csv would overwrite s.scenario, given as the scenario", {}),
    ("the output is the scenario by another path", {}, ["s.scenario", "./s.scenario"], 2,
     "would overwrite s.scenario, given as the scenario", {}),
    ("the output is a symlink to the scenario", {"out.csv": Link("s.scenario")}, ["s.scenario", "out.csv"], 2,
     "out.csv: OUT.csv would overwrite s.scenario, given as the scenario", {}),
    ("the output is a hard link of the scenario", {"out.csv": HardLink("s.scenario")}, ["s.scenario", "out.csv"], 2,
     "out.csv: OUT.csv would overwrite s.scenario, given as the scenario", {}),
    ("the scenario is a symlink to the output", {"link.scenario": Link("s.scenario")},
     ["link.scenario", "s.scenario"], 2, "would overwrite link.scenario, given as the scenario", {}),

    # Rates: a finite number of updates a second above 0; a flight of at
    # most 48 hours at its rate.
    ("rate 0", {}, ["s.scenario", "out.csv", "--rate", "0"], 2,
     "--rate needs a number of updates per second from 0.1 to 1000 (the simulator updates its gauges about "
     "18 times a second), not '0'", {}),
    ("negative rate", {}, ["s.scenario", "out.csv", "--rate", "-5"], 2, "from 0.1 to 1000", {}),
    ("rate not a number", {}, ["s.scenario", "out.csv", "--rate", "abc"], 2, "a second), not 'abc'", {}),
    ("rate nan", {}, ["s.scenario", "out.csv", "--rate", "nan"], 2, "a second), not 'nan'", {}),
    ("rate infinite", {}, ["s.scenario", "out.csv", "--rate", "inf"], 2, "a second), not 'inf'", {}),
    ("rate missing", {}, ["s.scenario", "out.csv", "--rate"], 2, "--rate needs a value", {}),
    ("a rate that would write gigabytes", {}, ["s.scenario", "out.csv", "--rate", "1e300"], 2,
     "from 0.1 to 1000 (the simulator updates its gauges about 18 times a second), not '1e300'", {}),
    ("a rate that would say a 300-digit duration", {}, ["s.scenario", "out.csv", "--rate", "1e-300"], 2,
     "not '1e-300'", {}),
    ("a rate just above the highest", {}, ["s.scenario", "out.csv", "--rate", "1000.001"], 2, "from 0.1 to 1000", {}),
    ("a hold of four months", scenario("taxi: hold 1 s", "wait: hold 10000000 s"), ["s.scenario", "out.csv"], 2,
     "s.scenario:2: the flight would be longer than 48 hours at 18 updates a second", {}),
    ("a climb that takes years", scenario("creep: climb to 100 ft at 0.00001 fpm"), ["s.scenario", "out.csv"], 2,
     "s.scenario:1: the flight would be longer than 48 hours", {}),
    ("phases that add up to more than 48 hours", scenario("a: hold 100000 s", "b: hold 100000 s"),
     ["s.scenario", "out.csv"], 2, "s.scenario:2: the flight would be longer than 48 hours", {}),

    # Scenarios: every fault at its FILE:LINE.
    ("no such scenario", {}, ["missing.scenario", "out.csv"], 2,
     "missing.scenario: cannot read the scenario: No such file or directory", {}),
    ("the scenario is a directory", {"dir.scenario": {}}, ["dir.scenario", "out.csv"], 2,
     "dir.scenario: cannot read the scenario: Is a directory", {}),
    ("not UTF-8", {"s.scenario": b"# fine\ncruise: hold 5 s; speed 1\xe90\n"}, ["s.scenario", "out.csv"], 2,
     "s.scenario:2: the line is not UTF-8 text", {}),
    ("already at the target", scenario("up: climb to 400 ft at 1500 fpm", "again: climb to 400 ft at 100 fpm"),
     ["s.scenario", "out.csv"], 2, "s.scenario:2: already at or past 400 ft", {}),
    ("two holds", scenario("wait: hold 5 s; hold 6 s"), ["s.scenario", "out.csv"], 2,
     "s.scenario:1: 'hold 6 s' after 'hold 5 s': a phase has one hold clause", {}),
    ("a climb and a descent", scenario("# comment", "up: climb to 50 ft at 100 fpm; descend to 10 ft at 100 fpm"),
     ["s.scenario", "out.csv"], 2, "s.scenario:2: 'descend to 10 ft at 100 fpm' after 'climb to 50 ft at 100 fpm'",
     {}),
    ("a speed twice", scenario("wait: hold 1 s; speed 5; speed 6"), ["s.scenario", "out.csv"], 2,
     "s.scenario:1: 'speed 6' after 'speed 5': a phase has one speed clause", {}),
    ("ground twice", scenario("wait: hold 1 s; ground; ground"), ["s.scenario", "out.csv"], 2,
     "a phase has one ground clause", {}),
    ("a hold and a climb", scenario("both: hold 1 s; climb to 50 ft at 100 fpm"), ["s.scenario", "out.csv"], 2,
     "s.scenario:1: a phase needs exactly one of 'hold N s' or 'climb/descend to H ft at V fpm'", {}),
    ("below the ground", scenario("dig: descend to -500 ft at 100 fpm"), ["s.scenario", "out.csv"], 2,
     "s.scenario:1: -500 ft is below the ground (standing on it is -9 ft)", {}),
    ("a number too large for a flight file", scenario("fast: hold 1 s; speed " + "9" * 400),
     ["s.scenario", "out.csv"], 2, "s.scenario:1: '" + "9" * 80 + "'... is too large a number", {}),
    ("a speed whose cells would be longer than the host reads", scenario("ok: hold 1 s", "fast: hold 1 s; speed 1"
                                                                        + "0" * 308),
     ["s.scenario", "out.csv"], 2, "s.scenario:2: '1" + "0" * 79 + "'... is too large a number for a flight file "
     "(at most 15 digits before the point)", {}),
    ("a height of 16 digits", scenario("up: climb to 1000000000000000 ft at 1000 fpm"), ["s.scenario", "out.csv"],
     2, "s.scenario:1: '1000000000000000' is too large a number for a flight file", {}),
    ("control characters are escaped", scenario("odd: hold 1 s; \x1b[31mred\x07"), ["s.scenario", "out.csv"], 2,
     "s.scenario:1: unknown clause '\\x1b[31mred\\x07'", {}),
    ("a long clause is quoted in part", scenario("odd: hold 1 s; " + "x" * 5000), ["s.scenario", "out.csv"], 2,
     "unknown clause '" + "x" * 80 + "'...\n", {}),
    ("a line longer than a MiB", scenario("odd: hold 1 s; " + "x" * (1 << 20)), ["s.scenario", "out.csv"], 2,
     "s.scenario:1: a line longer than 1048576 bytes", {}),
    ("no phases", scenario("# nothing but comments"), ["s.scenario", "out.csv"], 2, "s.scenario: no phases", {}),

    # Outputs: refused before anything is made when they cannot be written;
    # a failed write keeps the old file and leaves no temporary one.
    ("no such output directory", {}, ["s.scenario", "nowhere/out.csv"], 2,
     "nowhere/out.csv: cannot write the output: there is no directory", {}),
    ("the output is a directory", {"out.csv": {}}, ["s.scenario", "out.csv"], 2,
     "out.csv: cannot write the output: it is a directory", {}),
    ("a bad scenario keeps the old output", {"out.csv": OLD, **scenario("wait: hold 5 s; hold 6 s")},
     ["s.scenario", "out.csv"], 2, "a phase has one hold clause", {}),
    ("a full disk keeps the old output", {"out.csv": OLD}, ["s.scenario", "out.csv", FULL_DISK], 1,
     "out.csv: cannot write the output: File too large", {}),
    ("a full device", {}, ["s.scenario", "/dev/full"], 1, "/dev/full: cannot write the output: No space left on device",
     {}),

    # What is written: through a symlink to its target, into a device, over an old file.
    ("a symlink is written through", {"out.csv": Link("real.csv"), "real.csv": OLD}, ["s.scenario", "out.csv"], 0, "",
     {"real.csv": "flight"}),
    ("an old flight is replaced", {"out.csv": OLD}, ["s.scenario", "out.csv"], 0, "", {"out.csv": "flight"}),
    ("a new flight", {}, ["s.scenario", "new.csv"], 0, "", {"new.csv": "flight"}),
    ("a device is written into", {}, ["s.scenario", "/dev/null"], 0, "", {}),
]


def make_files(work, files):
    for name, content in files.items():
        path = os.path.join(work, name)
        if isinstance(content, HardLink):
            os.link(os.path.join(work, content.target), path)
        elif isinstance(content, Link):
            os.symlink(content.target, path)
        elif isinstance(content, dict):
            os.mkdir(path)
        else:
            with open(path, "wb") as f:
                f.write(content)


def snapshot(work):
    """Every entry of the directory: a symlink by its target, a directory as
    such, a file by its checksum."""
    seen = {}
    for name in os.listdir(work):
        path = os.path.join(work, name)
        if os.path.islink(path):
            seen[name] = "-> " + os.readlink(path)
        elif os.path.isdir(path):
            seen[name] = "directory"
        else:
            seen[name] = hashlib.sha256(open(path, "rb").read()).hexdigest()
    return seen


def limited_file_size():
    # A file may grow to 4 KiB: the disk is full after the first rows. The
    # signal that comes with it is ignored, so that the write fails instead.
    resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)


def make_flight(work, arguments, **options):
    limit = FULL_DISK in arguments
    arguments = [a for a in arguments if a != FULL_DISK]
    return subprocess.Popen([sys.executable, KELMORA, "make-flight", *arguments], cwd=work, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            preexec_fn=limited_file_size if limit else None, **options)


def finish(process, what):
    """The process's output once it has ended; one that hangs is a failure."""
    try:
        return process.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        check(False, f"{what}: still running after 30 s")
        return process.communicate()


def reference_flight():
    with tempfile.TemporaryDirectory(prefix="kelmora-make-flight-") as work:
        make_files(work, {"s.scenario": GOOD})
        process = make_flight(work, ["s.scenario", "out.csv"])
        _, errors = process.communicate(timeout=60)
        assert process.returncode == 0, errors
        return hashlib.sha256(open(os.path.join(work, "out.csv"), "rb").read()).hexdigest()


def bad_inputs():
    flight = reference_flight()
    for what, files, arguments, status, message, written in ROWS:
        with tempfile.TemporaryDirectory(prefix="kelmora-make-flight-") as work:
            make_files(work, {"s.scenario": GOOD, **files})
            before = snapshot(work)
            process = make_flight(work, arguments)
            out, errors = finish(process, what)
            after = snapshot(work)
        check(process.returncode == status, f"{what}: exit status {process.returncode}, not {status}; stderr {errors!r}")
        check(message in errors, f"{what}: stderr {errors[:300]!r} does not say {message!r}")
        check("Traceback" not in errors and out == "", f"{what}: stdout {out[:300]!r}, stderr {errors[:300]!r}")
        expected = dict(before)
        expected.update({name: flight if content == "flight" else before[name] for name, content in written.items()})
        check(after == expected, f"{what}: left {sorted(after.items())}, not {sorted(expected.items())}")


# Rates as the gauge reads them: its whole feet per minute, cut toward zero,
# in every row of the phase.
GAUGE_RATES = [
    # (the scenario, the phase, the whole ft/min the gauge reads there)
    (b"up: climb to 2000 ft at 1200 fpm\ndown: descend to 500 ft at 1500 fpm\n", "down", -1500),
    (b"up: climb to 2000 ft at 1200 fpm\ndown: descend to 500 ft at 1500 fpm\n", "up", 1200),
    (b"up: climb to 100 ft at 1500 fpm\nlevel: hold 2 s\n", "level", 0),
]


def gauge_rates():
    for scenario, phase, fpm in GAUGE_RATES:
        with tempfile.TemporaryDirectory(prefix="kelmora-make-flight-") as work:
            make_files(work, {"s.scenario": scenario})
            _, errors = finish(make_flight(work, ["s.scenario", "out.csv"]), phase)
            flight = read_flight(os.path.join(work, "out.csv"))
        phases = dict(flight.phases)
        rows = flight.rows[phases[phase]:min([n for n in phases.values() if n > phases[phase]], default=None)]
        read = {int(vertical_speed_fpm(row)) for row in rows}
        check(read == {fpm}, f"{scenario!r}: the gauge reads {sorted(read)} ft/min in {phase}, not {fpm}")


# A long flight interrupted while it is written: the old output stays as it
# was, and no temporary file is left.
INTERRUPTS = [
    (signal.SIGINT, 130),
    (signal.SIGTERM, 143),
    (signal.SIGHUP, 129),
    (signal.SIGQUIT, 131),
]


def interrupts():
    for signum, status in INTERRUPTS:
        with tempfile.TemporaryDirectory(prefix="kelmora-make-flight-") as work:
            make_files(work, {"s.scenario": b"long: hold 36000 s; speed 100\n", "out.csv": OLD})
            before = snapshot(work)
            process = make_flight(work, ["s.scenario", "out.csv"])
            # Wait until it is writing: the temporary file beside the output.
            deadline = time.monotonic() + 30
            while process.poll() is None and time.monotonic() < deadline and \
                    not any(name.endswith(".part") and os.path.getsize(os.path.join(work, name))
                            for name in os.listdir(work)):
                time.sleep(0.01)
            writing = process.poll() is None
            process.send_signal(signum)
            _, errors = finish(process, signal.Signals(signum).name)
            after = snapshot(work)
        name = signal.Signals(signum).name
        check(writing, f"{name}: make-flight ended before it was interrupted; stderr {errors!r}")
        check(process.returncode == status, f"{name}: exit status {process.returncode}, not {status}")
        check(errors == "kelmora make-flight: interrupted\n", f"{name}: stderr {errors!r}")
        check(after == before, f"{name}: left {sorted(after)}, not {sorted(before)}")


def main():
    bad_inputs()
    gauge_rates()
    interrupts()
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
