"""What every tool does around its work: its name in its messages, a
UsageError as one line on stderr with exit status 2, a ToolError with
status 1, and an interrupt with 130 (Ctrl-C) or 143 (SIGTERM)."""
import argparse
import math
import os
import signal
import sys

from . import Interrupted, ToolError, UsageError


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
    return f"'{plain(text[:limit])}'" + ("..." if len(text) > limit else "")


def plain(text):
    """Text from an input, such as a path, with its control characters
    escaped, so that it cannot act on the terminal or break the message's
    line."""
    return "".join(c if c.isprintable() else ascii(c)[1:-1] for c in str(text))


def _interrupt(signum, frame):
    raise Interrupted(128 + signum)


def catch_interrupts():
    """Turns Ctrl-C and SIGTERM into Interrupted, so that every `finally` on
    the way out runs and removes what was half made."""
    signal.signal(signal.SIGINT, _interrupt)
    signal.signal(signal.SIGTERM, _interrupt)


def run(main, name=None):
    name = name or os.path.basename(sys.argv[0])
    catch_interrupts()
    try:
        return main(sys.argv[1:]) or 0
    except UsageError as error:
        print(f"{name}: {error}", file=sys.stderr)
        return 2
    except ToolError as error:
        print(f"{name}: {error}", file=sys.stderr)
        return 1
    except Interrupted as interrupt:
        print(f"{name}: interrupted", file=sys.stderr)
        return interrupt.status
