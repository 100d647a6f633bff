"""Writing an output: whole or not at all, with the path named when it fails."""
import os
from contextlib import contextmanager

from . import ToolError


def write_output(path, data):
    """Writes the bytes to path, whole or not at all (see output_stream)."""
    with output_stream(path) as f:
        f.write(data)


@contextmanager
def output_stream(path):
    """A binary file to write an output into, piece by piece: a temporary file
    beside path, renamed onto it when the block ends, so that a reader never
    sees half of it; a failed write or an error in the block leaves nothing."""
    temporary = os.path.join(os.path.dirname(os.path.abspath(path)), f".{os.path.basename(path)}.{os.getpid()}.part")
    try:
        try:
            with open(temporary, "wb") as f:
                yield f
            os.replace(temporary, path)
        except OSError as error:
            raise ToolError(f"{path}: cannot write the output: {error.strerror}") from None
    finally:
        if os.path.exists(temporary):
            os.unlink(temporary)
