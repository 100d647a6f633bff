"""Numbers as the user's files and command lines write them, read by one
rule, the host's own for a flight file's cells: ASCII digits with an
optional sign, point and exponent, and nothing else. (Python's float() and
int() take more: '1_0', ' 1', 'nan', 'infinity' and the digits of other
scripts, all of which the host refuses.)"""
import math
import re

DECIMAL = re.compile(r"[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")
WHOLE = re.compile(r"[0-9]+")


def decimal(text):
    """The double that a decimal number reads as, or None for text that is
    none; infinite for one too large for a double, 0 for one too small."""
    return float(text) if DECIMAL.fullmatch(text) else None


def number(text):
    """A decimal number within spaces, as a recording or a command line
    writes one, or None for anything else, a number too large for a double
    included."""
    value = decimal(text.strip())
    return value if value is not None and math.isfinite(value) else None


def whole(text):
    """A count in decimal digits, or None for anything else."""
    return int(text) if WHOLE.fullmatch(text) else None
