"""Writing an output: whole or not at all, with the path named when it fails."""
import os

from . import ToolError


def write_output(path, data):
    """Writes data to path through a temporary file beside it, so that a
    reader never sees half of it and a failed or interrupted write leaves
    nothing. data is bytes, or an iterable of text pieces written as UTF-8 as
    they come, for an output too large to hold in memory."""
    temporary = os.path.join(os.path.dirname(os.path.abspath(path)), f".{os.path.basename(path)}.{os.getpid()}.part")
    try:
        with open(temporary, "wb") as f:
            if isinstance(data, bytes):
                f.write(data)
            else:
                for piece in data:
                    f.write(piece.encode())
        os.replace(temporary, path)
    except BaseException as error:
        if os.path.exists(temporary):
            os.unlink(temporary)
        if isinstance(error, OSError):
            raise ToolError(f"{path}: cannot write the output: {error.strerror}") from None
        raise
