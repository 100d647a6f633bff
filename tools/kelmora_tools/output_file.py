"""Writing an output: whole or not at all, with the path named when it fails."""
import os

from . import ToolError


def write_output(path, data):
    """Writes the bytes to path through a temporary file beside it, so that a
    reader never sees half of it and a failed write leaves nothing."""
    temporary = os.path.join(os.path.dirname(os.path.abspath(path)), f".{os.path.basename(path)}.{os.getpid()}.part")
    try:
        with open(temporary, "wb") as f:
            f.write(data)
        os.replace(temporary, path)
    except OSError as error:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise ToolError(f"{path}: cannot write the output: {error.strerror}") from None
