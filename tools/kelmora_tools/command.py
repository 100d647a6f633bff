"""What every tool does around its work: its name in its messages, and a
ToolError as one line on stderr with exit status 1 (2 for a bad input
file)."""
import math
import os
import sys

from . import BadInput, ToolError


def update_rate(text):
    """An argparse type: a flight's updates a second."""
    rate = float(text)
    if not math.isfinite(rate) or rate <= 0:
        raise ValueError(text)
    return rate


def run(main):
    name = os.path.basename(sys.argv[0])
    try:
        return main(sys.argv[1:]) or 0
    except ToolError as error:
        print(f"{name}: {error}", file=sys.stderr)
        return 2 if isinstance(error, BadInput) else 1
    except KeyboardInterrupt:
        return 130
