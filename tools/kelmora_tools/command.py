"""What every verb does around its work: its name in its messages, a
UsageError as one line on stderr with exit status 2, a ToolError with
status 1, and an interrupt with the shell's status for its signal: 130
(Ctrl-C), 143 (SIGTERM), 129 (the terminal closed) or 131 (Ctrl-\\)."""
import contextlib
import errno
import os
import signal
import sys

from . import CommandLineError, Interrupted, ToolError, UsageError

# The signals that end a run. Each is turned into Interrupted, so that the
# run's temporary files are removed and what it started is stopped.
INTERRUPTS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)


def quoted(text, limit=80):
    """Text from an input as a message shows it: in quotes, control
    characters escaped, and no more than `limit` characters of it, so that a
    message stays one readable line whatever the input holds."""
    return f"'{plain(text[:limit])}'" + ("..." if len(text) > limit else "")


def plain(text):
    """Text from an input, such as a path, with its control characters
    escaped, so that it cannot act on the terminal or break the message's
    line."""
    return "".join(c if c.isprintable() else ascii(c)[1:-1] for c in str(text))


def _interrupt(signum, frame):
    raise Interrupted(128 + signum)


def catch_interrupts():
    """Turns every signal that ends a run into Interrupted, so that every
    `finally` on the way out runs and removes what was half made."""
    for signum in INTERRUPTS:
        signal.signal(signum, _interrupt)


@contextlib.contextmanager
def interrupts_held():
    """Holds off interrupts for a step that must not stop half way, such as
    putting a run's outputs in place together. An interrupt that comes
    meanwhile is too late to stop the run: it is dropped, so that the run
    reports what it did."""
    signal.pthread_sigmask(signal.SIG_BLOCK, INTERRUPTS)
    try:
        yield
    finally:
        for signum in set(INTERRUPTS) & signal.sigpending():
            signal.sigwait({signum})
        signal.pthread_sigmask(signal.SIG_UNBLOCK, INTERRUPTS)


def _standard_streams():
    """Opens /dev/null on a standard descriptor that was closed, so that no
    file the tool opens takes its number and receives what was meant for it
    (or what a program the tool starts prints). Returns whether standard
    output was closed."""
    closed = []
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            closed.append(fd)
            null = os.open(os.devnull, os.O_RDWR)
            if null != fd:
                os.dup2(null, fd)
                os.close(null)
    if 2 in closed:
        sys.stderr = open(2, "w", closefd=False)
    if 1 in closed:
        sys.stdout = open(1, "w", closefd=False)
    # Names that are not UTF-8 reach messages as the bytes they are.
    sys.stderr.reconfigure(errors="surrogateescape")
    return 1 in closed


def _flush_stdout():
    """Flushes what the tool printed; returns the reason it could not be
    written, or None. A reader that went away is no fault of the run."""
    try:
        sys.stdout.flush()
        return None
    except OSError as error:
        # Nothing more can reach it: what is left goes nowhere, so that the
        # interpreter's own flush at exit finds nothing to fail on.
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.close(null)
        return None if error.errno == errno.EPIPE else error.strerror


def say(name, message):
    """A message on stderr, which may be gone (a terminal closed)."""
    try:
        print(f"{name}: {message}", file=sys.stderr, flush=True)
    except OSError:
        pass


def run(work, name):
    """Runs work(), a verb's, and returns its exit status; `name` begins its
    messages (a fault in its command line names the verb whatever it is)."""
    catch_interrupts()
    try:
        if _standard_streams():
            raise UsageError("standard output is closed; to drop what the tool prints there, send it to /dev/null")
        status = work() or 0
        problem = _flush_stdout()
        if problem:
            say(name, f"cannot write to standard output: {problem}")
            return status or 1
        return status
    except UsageError as error:
        say(f"kelmora {error.verb}" if isinstance(error, CommandLineError) else name, error)
        return 2
    except ToolError as error:
        say(name, error)
        return 1
    except Interrupted as interrupt:
        say(name, "interrupted")
        return interrupt.status
    except OSError as error:
        if error.filename is not None:
            raise
        # A write to a stream that has no name: what the tool prints. What
        # is left of it goes nowhere, so that the interpreter's own flush at
        # exit does not fail again.
        _flush_stdout()
        say(name, f"cannot write to standard output: {error.strerror}")
        return 1
