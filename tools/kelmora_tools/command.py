"""What every tool does around its work: its name in its messages, a
ToolError as one line on stderr with exit status 1 (2 for a bad command line
or input), and an interrupt as "interrupted" with 130 (Ctrl-C) or 143
(SIGTERM)."""
import argparse
import math
import os
import signal
import sys

from . import ToolError


class BadInput(ToolError):
    """A fault in the command line or in an input file, with the file (and
    line) at fault: exit status 2."""
    status = 2


class Terminated(BaseException):
    """SIGTERM, raised wherever the tool is, so that it cleans up on the way
    out as it does for Ctrl-C."""


def _terminated(signum, frame):
    raise Terminated()


def update_rate(text):
    """An argparse type: a flight's updates a second."""
    try:
        rate = float(text)
    except ValueError:
        rate = math.nan
    if not math.isfinite(rate) or rate <= 0:
        raise argparse.ArgumentTypeError(f"needs a number of updates per second above 0, not {quoted(text)}")
    return rate


def quoted(text, limit=80):
    """Text from an input as a message shows it: in quotes, control
    characters escaped, and no more than `limit` characters of it, so that a
    message stays one readable line whatever the input holds."""
    shown = "".join(c if c.isprintable() else ascii(c)[1:-1] for c in text[:limit])
    return f"'{shown}'" + ("..." if len(text) > limit else "")


def same_file(a, b):
    """Whether two paths name one file: the same path once links are
    resolved, or the same device and inode (a hard link)."""
    if os.path.realpath(a) == os.path.realpath(b):
        return True
    try:
        first, second = os.stat(a), os.stat(b)
    except OSError:
        return False
    return (first.st_dev, first.st_ino) == (second.st_dev, second.st_ino)


def run(main):
    name = os.path.basename(sys.argv[0])
    signal.signal(signal.SIGTERM, _terminated)
    try:
        return main(sys.argv[1:]) or 0
    except ToolError as error:
        print(f"{name}: {error}", file=sys.stderr)
        return getattr(error, "status", 1)
    except KeyboardInterrupt:
        print(f"{name}: interrupted", file=sys.stderr)
        return 130
    except Terminated:
        print(f"{name}: interrupted", file=sys.stderr)
        return 143
