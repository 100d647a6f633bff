"""gnuplot, run safely: the script comes on standard input, every value that
comes from outside (names, numbers) reaches gnuplot only through data files
that this module writes under fixed names, and the picture comes back on
standard output. No path or text of a user's is ever part of a command."""
import os
import shutil
import subprocess
import tempfile

from . import ToolError

TERMINAL = 'set terminal pngcairo size {width},{height} font "DejaVu Sans,10" background "white"\n'


def render(script, data, width=1400, height=700):
    """Runs the script with the data files (name -> text) beside it, and
    returns the PNG it draws."""
    program = shutil.which("gnuplot")
    if not program:
        raise ToolError("gnuplot is not installed (scripts/install-deps installs it)")
    with tempfile.TemporaryDirectory(prefix="kelmora-gnuplot-") as work:
        for name, text in data.items():
            with open(os.path.join(work, name), "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([program], input=(TERMINAL.format(width=width, height=height) + script).encode(),
                              cwd=work, capture_output=True, timeout=120)
    errors = done.stderr.decode(errors="replace").strip()
    if done.returncode != 0 or not done.stdout.startswith(b"\x89PNG"):
        raise ToolError(f"gnuplot failed: {errors or 'no picture'}")
    return done.stdout


def label(text):
    """A name as a quoted cell of a gnuplot data file: only letters, digits
    and a few signs, so that nothing in it can mean more than a label."""
    safe = "".join(c if c.isalnum() or c in "_-+#?' ,()" else "?" for c in text)
    return '"' + safe + '"'
