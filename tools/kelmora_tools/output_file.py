"""Writing an output: whole or not at all, and never over an input.

- An output is first written to a temporary file in its target's own
  directory, checked, and renamed into place only when complete: a reader
  never sees half of it, and a failed write leaves the old contents as they
  were.
- A symlink is written through: the file it names gets the new contents,
  and the link stays a link.
- A device, a FIFO or a pipe (/dev/null, /dev/stdout, >(gzip)) is written
  into directly; it is never replaced.
- Whether an output can be made is settled before any work starts
  (`Output.prepare`), so that a path that cannot be written is a fault of the
  command line, found at once.
- A run with several outputs makes each in full first and then puts them
  all in place together (`place_together`), so that a run stopped on the
  way leaves every output as it was.
"""
import contextlib
import errno
import os
import shutil
import stat
import tempfile

from . import ToolError, UsageError
from .command import interrupts_held

CHUNK = 1 << 20


def identity(path):
    """What a path names, for comparing files: its resolved real path, and its
    device and inode when it exists (a hard link has another path; a pipe
    such as /dev/stdout has no real path of its own)."""
    real = os.path.realpath(path)
    try:
        status = os.stat(path)
    except OSError:
        return real, None
    return real, (status.st_dev, status.st_ino)


def _is_device(path):
    try:
        return stat.S_ISCHR(os.stat(path).st_mode)
    except OSError:
        return False


def _same(a, b):
    (real_a, node_a), (real_b, node_b) = a, b
    return real_a == real_b or (node_a is not None and node_a == node_b)


def same_file(a, b):
    """Whether two paths name one file: the same path once links are
    resolved, or the same device and inode (a hard link)."""
    return _same(identity(a), identity(b))


def _file_of(path, directory):
    """Whether `path` names a file that is already inside the existing
    `directory`: a tool reads the files of an input directory, so such a
    file is an input too."""
    if not os.path.isdir(directory) or not os.path.lexists(path):
        return False
    top = os.path.realpath(directory)
    return os.path.commonpath([os.path.realpath(path), top]) == top


def check_distinct(inputs, outputs):
    """Refuses an output that is an input, a file of an input directory, or
    another output. Every tool checks its command line through this one
    check. inputs, outputs: lists of (what, path), such as ("--log",
    "f.jsonl")."""
    seen = [(what, path, identity(path)) for what, path in inputs]
    for what, path in outputs:
        mine = identity(path)
        if _is_device(path):
            continue  # outputs may share /dev/null
        for other_what, other_path, other in seen:
            if _same(mine, other):
                raise UsageError(f"{path}: {what} would overwrite {other_path}, given as {other_what}")
        for other_what, other_path in inputs:
            if _file_of(path, other_path):
                raise UsageError(f"{path}: {what} would overwrite a file of {other_path}, given as {other_what}")
        seen.append((what, path, mine))


class Output:
    """One output file: where it goes, and the temporary file it is made in."""

    def __init__(self, path, what="output"):
        if not path:
            raise UsageError(f"{what} needs a path")
        self.path, self.what = path, what
        self.target = os.path.realpath(path)  # through any symlinks
        self.direct = False                   # a device, FIFO or pipe, written into
        self.temporary = None

    def problem(self, reason):
        """The message for an output that cannot be written, and why."""
        return f"{self.path}: cannot write the {self.what}: {reason}"

    def prepare(self):
        """Checks that the output can be written, and makes its temporary file.
        Raises UsageError naming the path and the reason."""
        try:
            status = os.stat(self.path)
        except FileNotFoundError:
            status = None
        except OSError as error:
            raise UsageError(self.problem(error.strerror)) from None
        if status is not None and stat.S_ISDIR(status.st_mode):
            raise UsageError(self.problem("it is a directory"))
        if status is not None and not stat.S_ISREG(status.st_mode):
            # A pipe has no real path (/dev/stdout resolves to "pipe:[N]"):
            # it is opened by the name given.
            self.direct, self.target = True, self.path
            if not os.access(self.target, os.W_OK):
                raise UsageError(self.problem(_not_writable(self.target)))
            return self
        directory, name = os.path.split(self.target)
        if not os.path.isdir(directory):
            raise UsageError(self.problem(f"there is no directory {directory}"))
        if len(os.fsencode(name)) > os.pathconf(directory, "PC_NAME_MAX"):
            raise UsageError(self.problem("the name is too long for its file system"))
        if status is not None and not os.access(self.target, os.W_OK):
            raise UsageError(self.problem(_not_writable(self.target)))
        try:
            handle, self.temporary = tempfile.mkstemp(prefix=".kelmora-", suffix=".part", dir=directory)
            os.close(handle)
        except OSError as error:
            raise UsageError(self.problem(error.strerror)) from None
        return self

    def open(self):
        """A binary file to write the output's whole contents into; `commit`
        puts it in place (or `finish` makes it ready for `place`), `abandon`
        drops it."""
        if not self.direct and self.temporary is None:
            self.prepare()
        try:
            return open(self.target if self.direct else self.temporary, "wb")
        except OSError as error:
            self.discard()
            raise ToolError(self.problem(error.strerror)) from None

    def finish(self, f):
        """Ends the writing into `f`: the output is made, and waits for
        `place`. Raises ToolError naming the path when that fails."""
        try:
            try:
                if not self.direct:
                    f.flush()
                    os.fsync(f.fileno())
            finally:
                f.close()
        except OSError as error:
            self.discard()
            raise ToolError(self.problem(error.strerror)) from None

    def place(self):
        """Puts the made output in place. Raises ToolError naming the path
        when that fails; the target then keeps what it held."""
        if self.direct:
            return
        try:
            os.chmod(self.temporary, self._mode())
            os.replace(self.temporary, self.target)
            self.temporary = None
            sync_directory(os.path.dirname(self.target))
        except OSError as error:
            self.discard()
            raise ToolError(self.problem(error.strerror)) from None

    def commit(self, f):
        """Puts the output written to `f` in place."""
        self.finish(f)
        self.place()

    def abandon(self, f):
        """Drops what was written to `f`; the target keeps what it held."""
        try:
            f.close()
        except OSError:
            pass
        self.discard()

    @contextlib.contextmanager
    def writing(self, place=True):
        """A binary file to write the output's whole contents into; when the
        block ends without a fault, the output is made, and put in place
        unless `place` is false."""
        f = self.open()
        try:
            yield f
        except OSError as error:
            self.abandon(f)
            raise ToolError(self.problem(error.strerror)) from None
        except BaseException:
            self.abandon(f)
            raise
        self.finish(f)
        if place:
            self.place()

    def write(self, chunks, place=True):
        """Writes the chunks of bytes as the output's whole contents."""
        with self.writing(place) as f:
            for chunk in chunks:
                f.write(chunk)

    def copy_from(self, source, place=True):
        """Makes the contents of the file `source` the output's."""
        try:
            f = open(source, "rb")
        except OSError as error:
            self.discard()
            raise ToolError(f"{self.path}: cannot make the {self.what}: {error.strerror}") from None
        with f:
            self.write(iter(lambda: f.read(CHUNK), b""), place)

    def discard(self):
        """Removes the temporary file; the target is left as it was."""
        if self.temporary is not None:
            try:
                os.unlink(self.temporary)
            except FileNotFoundError:
                pass
            self.temporary = None

    def _mode(self):
        """The new file's permissions: those of the file it replaces, or what
        a new file gets under the user's umask."""
        try:
            return stat.S_IMODE(os.stat(self.target).st_mode)
        except FileNotFoundError:
            return 0o666 & ~_umask()


def _not_writable(path):
    """Why a file that exists cannot be written."""
    try:
        if os.statvfs(path).f_flag & os.ST_RDONLY:
            return "it is on a read-only file system"
    except OSError:
        pass
    return "permission denied"


def place_together(outputs):
    """Puts made outputs (each with `place`, `path` and `what`) in place one
    after another, with interrupts held off, so that a run leaves either
    all of them new or, stopped before, all as they were. One that cannot
    be placed leaves the others. Returns the messages of those that failed."""
    failures = []
    with interrupts_held():
        for output in outputs:
            try:
                output.place()
            except ToolError as error:
                failures.append(str(error))
    return failures


def write_output(path, data, what="output"):
    """Writes data to path, whole or not at all: bytes, or an iterable of
    text pieces written as UTF-8 as they come, for an output too large to
    hold in memory."""
    Output(path, what).write([data] if isinstance(data, bytes) else (piece.encode() for piece in data))


class DirectoryOutput:
    """An output directory that receives every file of a directory of the
    run. A new directory appears whole: it is filled under a temporary name
    beside it and renamed. Into one that exists, each file goes whole."""

    def __init__(self, path, what):
        self.path, self.what = path, what
        self.filling = None  # the new directory being filled
        self.files = []      # into an existing directory: an Output per file

    def prepare(self):
        check_directory_output(self.path, self.what)
        return self

    def fill(self, source):
        """Makes every file of the directory `source` ready to be placed."""
        self.fill_with(directory_files(source))

    def fill_with(self, files):
        """Makes the files ready to be placed: (name, path of the file to
        copy) pairs."""
        if os.path.isdir(self.path):
            for name, source in files:
                output = Output(os.path.join(self.path, name), self.what)
                self.files.append(output)
                output.copy_from(source, place=False)
            return
        try:
            self.filling = tempfile.mkdtemp(prefix=".kelmora-", suffix=".part",
                                            dir=os.path.dirname(os.path.realpath(self.path)))
            for name, source in files:
                shutil.copyfile(source, os.path.join(self.filling, name))
                sync_file(os.path.join(self.filling, name))
            sync_directory(self.filling)
            os.chmod(self.filling, 0o777 & ~_umask())
        except OSError as error:
            self.discard()
            raise ToolError(f"{self.path}: cannot make the {self.what}: {error.strerror}") from None

    def place(self):
        if self.filling is not None:
            try:
                os.rename(self.filling, os.path.realpath(self.path))
                self.filling = None
                sync_directory(os.path.dirname(os.path.realpath(self.path)))
            except OSError as error:
                self.discard()
                raise ToolError(f"{self.path}: cannot make the {self.what}: {error.strerror}") from None
        failures = []
        for output in self.files:
            try:
                output.place()
            except ToolError as error:
                failures.append(str(error))
        if failures:
            self.discard()
            raise ToolError("; ".join(failures))

    def discard(self):
        if self.filling is not None:
            shutil.rmtree(self.filling, ignore_errors=True)
            self.filling = None
        for output in self.files:
            output.discard()


def directory_files(directory):
    """Every file of a directory, as DirectoryOutput.fill_with takes them."""
    return [(name, os.path.join(directory, name)) for name in sorted(os.listdir(directory))]


def sync_file(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def sync_directory(directory):
    """Makes a name just put into `directory` survive a power cut: the file
    was synced, but its new name is the directory's. A file system that
    cannot sync a directory keeps its names its own way."""
    fd = os.open(directory or ".", os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(fd)
    except OSError as error:
        if error.errno not in (errno.EINVAL, errno.ENOTSUP):
            raise
    finally:
        os.close(fd)


def _umask():
    """The process's umask, read without setting it: setting it to read it
    would, for a moment, change what another thread's new files get."""
    with open("/proc/self/status") as f:
        return next(int(line.split()[1], 8) for line in f if line.startswith("Umask:"))


def check_directory_output(path, what):
    """Refuses before any work a directory output that cannot be made: it is
    a file, or its parent is missing or not writable."""
    if not path:
        raise UsageError(f"{what} needs a directory")
    real = os.path.realpath(path)
    if os.path.exists(real):
        if not os.path.isdir(real):
            raise UsageError(f"{path}: cannot write the {what}: it is not a directory")
        if not os.access(real, os.W_OK | os.X_OK):
            raise UsageError(f"{path}: cannot write the {what}: permission denied")
        return
    parent = os.path.dirname(real)
    if not os.path.isdir(parent):
        raise UsageError(f"{path}: cannot make the {what}: there is no directory {parent}")
    if not os.access(parent, os.W_OK | os.X_OK):
        raise UsageError(f"{path}: cannot make the {what}: permission denied")
