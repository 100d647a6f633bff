"""kelmora-host.exe under Wine: the one way the tools run it.

- The command line is scripts/wine-run with a prefix of the build's, then
  the host and its options. The wrapper keeps Wine's own settings: its
  private prefix and home, its server where every run finds it (never in the
  user's TMPDIR), the DLLs that are never wanted. The runner adds what the
  host needs: the recording dsound.dll beside it comes before Wine's own.
- Each run leads a process group of its own, so that stopping it stops
  every Wine process it started. A program may have many runs going at once
  (the envelope's sweep) and stop them all.
- A run in the launcher's working directory (`Host`) copies the host's
  timeline as it comes and its messages with the user's names for the
  files that stand for theirs there.

    python3 -m kelmora_tools.wine_host BUILD_DIR [HOST ARGUMENTS...]

runs the host of a gau build (build/gau) with its standard streams, for
the benchmarks.
"""
import errno
import os
import re
import signal
import subprocess
import sys
import threading
import time

from . import ToolError

# The recording DirectSound beside the host comes before Wine's own.
DLL_OVERRIDES = "dsound=n,b"
WINE_RUN = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "scripts",
                        "wine-run")


def native_gauge(gauge):
    """With the gauge's path, the load order that makes Wine load that module
    as it is, without first looking for a builtin of its name (a tenth of a
    millisecond a load, which the envelope's sweep pays thousands of times).
    Only a plain gauge's name is named: one that cannot say more to Wine than
    itself, nor stand for one of Wine's own modules."""
    name = os.path.basename(gauge or "")
    return f";*{name}=n" if re.fullmatch(r"[A-Za-z0-9_.-]+\.gau", name, re.IGNORECASE) else ""


class HostProgram:
    """kelmora-host.exe under the Wine wrapper, in one Wine prefix."""

    def __init__(self, wine_run, prefix, exe, gauge=None):
        self.command = [wine_run, "--prefix", prefix, exe]
        self.env = dict(os.environ, WINEDLLOVERRIDES=DLL_OVERRIDES + native_gauge(gauge))
        self._lock = threading.Lock()   # guards the two below
        self._running = set()           # the runs still going
        self._stopped = False           # once set, no run starts

    @classmethod
    def of_build(cls, build, prefix="wine"):
        """The host of a gau build (build/gau), in a prefix of the build's."""
        return cls(WINE_RUN, os.path.join(build, prefix), os.path.join(build, "host", "kelmora-host.exe"))

    def start(self, arguments, cwd=None, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
              text=False):
        """Starts a run, the leader of a process group of its own."""
        with self._lock:
            if self._stopped:
                raise ToolError("kelmora-host.exe: not started, the runs have been stopped")
            process = subprocess.Popen([*self.command, *arguments], cwd=cwd, env=self.env, stdin=stdin, stdout=stdout,
                                       stderr=stderr, text=text, start_new_session=True)
            self._running.add(process)
        return process

    def finish(self, process, communicate=False, timeout=None):
        """Waits for a run to end, and returns its exit status (with
        `communicate`, also what it wrote to its pipes). An interrupt, or a
        run that outlasts `timeout`, stops the run before passing on."""
        try:
            if communicate:
                stdout, stderr = process.communicate(timeout=timeout)
                return process.returncode, stdout, stderr
            return process.wait(timeout)
        except BaseException:
            stop(process)
            raise
        finally:
            with self._lock:
                self._running.discard(process)

    def run(self, arguments, cwd=None, timeout=None, text=True):
        """Runs the host to its end: (exit status, stdout, stderr)."""
        return self.finish(self.start(arguments, cwd=cwd, text=text), communicate=True, timeout=timeout)

    def stop_all(self):
        """Stops every run still going, and starts no more: for a program
        that stops early (an interrupt, a failed run)."""
        with self._lock:
            self._stopped = True
            running = list(self._running)
        stop(*running)


def stop(*processes):
    """Ends processes that lead process groups of their own, and what they
    started: asked first, then killed."""
    for signum, grace in ((signal.SIGTERM, 3), (signal.SIGKILL, 10)):
        waiting = []
        for process in processes:
            try:
                os.killpg(process.pid, signum)
                waiting.append(process)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + grace
        processes = []
        for process in waiting:
            try:
                process.wait(max(0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                processes.append(process)
        if not processes:
            return


class Host:
    """The host in a run's working directory, on names that stand for the
    user's files there."""

    def __init__(self, program, work, gauge, placement, names, internal):
        self.program = program
        self.work = work
        self.gauge = gauge          # the module's name in the working directory
        self.placement = placement  # the options that place and size it on the panel
        # The host names the working directory's files; the user knows them by
        # their own names. The run's own files (and those in its own
        # directories) are named by their full path in TMPDIR, so that a
        # fault there is not taken for one in the user's files.
        self.names = [(re.compile(rf"(?<![\w./-]){re.escape(name)}(?=[:\s]|$)"), lambda _, shown=shown: shown)
                      for name, shown in names]
        self.names += [(re.compile(rf"(?<![\w./-]){re.escape(name)}(?=[/:\s]|$)"),
                        lambda m: os.path.join(work, m[0])) for name in internal]
        self.timeline_fault = None  # why the timeline could not be written to standard output

    def fly(self, *arguments, timeline=True):
        """Runs the host; returns its exit status. Its timeline goes to
        stdout and its messages to stderr, with the user's names. An
        interrupt stops the host and everything it started before passing
        on."""
        return self.finish(self.start(*arguments, timeline=timeline))

    def start(self, *arguments, timeline=True, rows=False, on_line=None):
        """Starts the host and the copying of what it writes. With `rows`
        its standard input is a pipe for the rows of a flight that it reads
        as they come; `on_line` sees each line of the timeline, with the
        moment it came, before it is copied. The host writes into pipes,
        never to a terminal: on one, Wine's console would add its own line
        ends and cursor codes, and cost many times the time."""
        process = self.program.start(arguments, cwd=self.work, stdin=subprocess.PIPE if rows else subprocess.DEVNULL,
                                     stdout=subprocess.PIPE if timeline else subprocess.DEVNULL)
        process.copiers = [threading.Thread(target=self.copy_messages, args=(process.stderr, timeline), daemon=True)]
        if timeline:
            process.copiers.append(threading.Thread(target=self.copy_out,
                                                    args=(process.stdout, sys.stdout.buffer, on_line), daemon=True))
        for copier in process.copiers:
            copier.start()
        return process

    def copy_messages(self, source, timeline):
        """Copies the host's messages as they come, with the user's names;
        its usage is left out, since it lists options that the launcher
        does not take."""
        usage = False
        for line in source:
            text = line.decode(errors="replace")
            usage = text.startswith("usage: kelmora-host.exe") or (usage and text.startswith(" "))
            # The runs beside the flight (timeline=False) place the gauge
            # as it does; its own run tells the notes on the placement.
            if usage or (not timeline and ": note: " in text):
                continue
            for pattern, shown in self.names:
                text = pattern.sub(shown, text)
            sys.stderr.write(text)
            sys.stderr.flush()

    def finish(self, process):
        """Waits for the host started by `start` to end; its exit status."""
        status = self.program.finish(process)
        for copier in process.copiers:
            copier.join()
        if status < 0:
            raise ToolError(f"kelmora-host.exe was stopped by signal {-status} ({signal.strsignal(-status)}), "
                            "before the flight was flown")
        return status

    def copy_out(self, source, sink, on_line=None):
        """Copies the host's timeline as it comes (line by line for
        `on_line`). A reader that went away (the end of a pipe) ends the
        copy, not the flight; a sink that fails otherwise (a full disk) is
        noted, and the run fails. Either way the rest is read and dropped,
        so that the host never waits on a full pipe."""
        read = (lambda: source.read1(1 << 16)) if on_line is None else source.readline
        for chunk in iter(read, b""):
            if on_line is not None:
                on_line(chunk, time.monotonic())
            if sink is None:
                continue
            try:
                sink.write(chunk)
                sink.flush()
            except (OSError, ValueError) as error:
                if getattr(error, "errno", None) != errno.EPIPE:
                    self.timeline_fault = getattr(error, "strerror", None) or str(error)
                sink = None


def main(argv):
    if not argv:
        print("usage: python3 -m kelmora_tools.wine_host BUILD_DIR [HOST ARGUMENTS...]", file=sys.stderr)
        return 2
    program = HostProgram.of_build(os.path.abspath(argv[0]))
    return program.finish(program.start(argv[1:], stdin=None, stdout=None, stderr=None))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
