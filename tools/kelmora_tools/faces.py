"""The faces the host drew of a flight: one at the first update of each life
and one wherever the picture changes, each as a binary PPM at the gauge's
size on the panel. The host writes them in either of two ways:

- `--faces DIR`: each distinct face once, DIR/face<N>.ppm with N from 0 in
  the order they were first drawn, and DIR/changes.tsv, a line for each
  change of face after a header: life, update, and the face then drawn.

      life	update	face
      1	0	0
      1	1014	1

  A long flight changes face thousands of times and shows a handful.
- `--frame-dir DIR`: every change as a file of its own, named after the
  update that drew it, life<L>-update<UUUU>.ppm.

With --cell-rows the names and lines begin with the cell; the faces of a
cell are no flight's, and are left out here.
"""
import os
import re
from bisect import bisect_left, bisect_right

from . import ToolError, UsageError

CHANGES = "changes.tsv"
CHANGES_HEADER = "life\tupdate\tface"
FRAME_NAME = re.compile(r"life(\d+)-update(\d+)\.ppm")


def face_name(face):
    """The file of face number `face` in a --faces directory."""
    return f"face{face}.ppm"


def frame_name(life, update):
    """The file of the frame drawn in an update, in a --frame-dir."""
    return f"life{life}-update{update:04d}.ppm"


class DrawnFaces:
    """The faces drawn in a directory of either kind: by (life, update), the
    file of the face drawn then and where the change is told, for messages
    (the frame file itself, or the line of changes.tsv)."""

    def __init__(self, directory):
        self.directory = directory
        try:
            names = os.listdir(directory)
        except OSError as error:
            raise UsageError(f"{directory}: cannot read the frames directory: {error.strerror}") from None
        self.drawn = {}    # (life, update) -> (file, where)
        self.updates = {}  # life -> the updates that drew a face, in order
        self.changes = os.path.join(directory, CHANGES) if CHANGES in names else None
        self.read, self.lines = 0, 0  # of the changes: the bytes and the lines read so far
        if self.changes:
            self.more()
        else:
            for name in sorted(names):
                m = FRAME_NAME.fullmatch(name)
                if m:
                    path = os.path.join(directory, name)
                    self._add((int(m[1]), int(m[2])), (path, path))

    def _add(self, change, drawn):
        self.drawn[change] = drawn
        updates = self.updates.setdefault(change[0], [])
        if updates and updates[-1] > change[1]:
            updates.insert(bisect_left(updates, change[1]), change[1])
        else:
            updates.append(change[1])

    def more(self):
        """Reads the changes the host has written since the last read, for
        a flight it is still flying: each whole line. Returns them as
        {(life, update): (file, where)}."""
        if self.changes is None:
            return {}
        path, new = self.changes, {}
        try:
            with open(path, "rb") as f:
                f.seek(self.read)
                data = f.read()
            whole = data[:data.rfind(b"\n") + 1]
            lines = whole.decode("utf-8").split("\n")[:-1]
        except (OSError, UnicodeDecodeError) as error:
            raise ToolError(f"{path}: cannot read the changes of face: "
                            f"{getattr(error, 'strerror', None) or error}") from None
        self.read += len(whole)
        for line in lines:
            self.lines += 1
            if self.lines == 1:  # the header
                if line == "cell\t" + CHANGES_HEADER:
                    self.changes = None  # the faces of cells, no flight's
                    return {}
                if line != CHANGES_HEADER:
                    raise ToolError(f"{path}:1: not the host's changes of face: the header is not {CHANGES_HEADER}")
                continue
            try:
                life, update, face = map(int, line.split("\t"))
            except ValueError:
                raise ToolError(f"{path}:{self.lines}: not a line of the host's changes of face") from None
            new[life, update] = (os.path.join(self.directory, face_name(face)), f"{path}:{self.lines}")
            self._add((life, update), new[life, update])
        return new

    def between(self, life, first, last):
        """The updates of a life from `first` to `last` that drew a face."""
        updates = self.updates.get(life, [])
        return updates[bisect_left(updates, first):bisect_right(updates, last)]

    def at_or_before(self, life, update):
        """The file of the face shown in an update: the last one drawn at or
        before it in its life, or None."""
        updates = self.updates.get(life, [])
        n = bisect_right(updates, update)
        return self.drawn[life, updates[n - 1]][0] if n else None


def frame_files(directory):
    """The frames of a --faces directory as a --frame-dir holds them: (name,
    the face's file) for every change of face, as DirectoryOutput.fill_with
    takes them."""
    drawn = DrawnFaces(directory).drawn
    return [(frame_name(life, update), drawn[life, update][0]) for life, update in sorted(drawn)]
