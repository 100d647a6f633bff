"""What every tool does around its work: its name in its messages, a
UsageError as one line on stderr with exit status 2, a ToolError with
status 1, and an interrupt with 130 (Ctrl-C) or 143 (SIGTERM)."""
import math
import os
import signal
import sys

from . import Interrupted, ToolError, UsageError


def update_rate(text):
    """An argparse type: a flight's updates a second."""
    rate = float(text)
    if not math.isfinite(rate) or rate <= 0:
        raise ValueError(text)
    return rate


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
