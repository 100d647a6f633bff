"""The release package for pilots: Kelmora-VERSION.zip holding the gauge, its
README.TXT and its license at the zip's root. The texts are laid out for
Windows 95's Notepad (CRLF, ASCII, at most 78 columns), and the zip is the
same bytes from every clone: members in a fixed order, each with one fixed
date and no Unix permissions."""
import io
import os
import re
import zipfile

from . import ToolError

# (name in the zip, file in the source tree; None for the built gauge).
MEMBERS = [("Kelmora.gau", None), ("README.TXT", "release/README.TXT"), ("LICENSE.TXT", "LICENSE")]
# The earliest date a zip can hold: the bytes must not tell when they were made.
FIXED_DATE = (1980, 1, 1, 0, 0, 0)
MOST_COLUMNS = 78
ARCHIVE_ATTRIBUTE = 0x20  # the MS-DOS attribute of an ordinary file


def version(source):
    """The product version of the module's version block, res/kelmora.rc."""
    path = os.path.join(source, "res", "kelmora.rc")
    try:
        text = open(path, encoding="ascii").read()
    except (OSError, UnicodeDecodeError) as error:
        raise ToolError(f"{path}: cannot read the version block: {error}") from None
    found = re.search(r'VALUE\s+"ProductVersion",\s*"([0-9.]+)"', text)
    if not found:
        raise ToolError(f"{path}: no ProductVersion in the version block")
    return found[1]


def windows_text(data, where):
    """A text file of the tree as it ships: its lines ended by CRLF. Refuses a
    line that is not ASCII or is wider than the columns Notepad shows."""
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    for number, line in enumerate(lines, 1):
        line = line.rstrip(b"\r")
        if any(byte < 0x20 or byte > 0x7E for byte in line):
            raise ToolError(f"{where}:{number}: not printable ASCII")
        if len(line) > MOST_COLUMNS:
            raise ToolError(f"{where}:{number}: {len(line)} columns, more than {MOST_COLUMNS}")
        lines[number - 1] = line
    return b"".join(line + b"\r\n" for line in lines)


def package(gauge_bytes, source):
    """The zip's bytes, from the built gauge and the source tree at `source`."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name, path in MEMBERS:
            if path is None:
                data = gauge_bytes
            else:
                full = os.path.join(source, path)
                try:
                    data = windows_text(open(full, "rb").read(), path)
                except OSError as error:
                    raise ToolError(f"{full}: cannot read it: {error.strerror}") from None
            member = zipfile.ZipInfo(name, date_time=FIXED_DATE)
            member.create_system = 0  # MS-DOS: attributes, no Unix permissions
            member.external_attr = ARCHIVE_ATTRIBUTE
            member.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(member, data, compresslevel=9)
    return out.getvalue()
