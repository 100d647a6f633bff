"""Whether a file can be loaded as the gauge: a 32-bit Windows DLL (a PE
file) whose headers, sections and the tables the loader walks (exports,
imports, resources, relocations) lie where they say, and which exports the
records a panel system reads.

A damaged module would otherwise reach Wine's loader, which faults on such
headers before any code of the gauge runs; the fault would then be blamed on
the gauge. A module that passes may still misbehave: that is the gauge's, and
the host tells it.
"""
import struct
from collections import namedtuple

from . import UsageError
from .command import plain

I386 = 0x14C
PE32 = 0x10B
EXECUTABLE, DLL = 0x0002, 0x2000
# A section's flags.
CODE, UNINITIALIZED, EXECUTE, READ, WRITE = 0x00000020, 0x00000080, 0x20000000, 0x40000000, 0x80000000
EXPORTS, IMPORTS, RESOURCES, CERTIFICATES, RELOCATIONS, BOUND_IMPORTS = 0, 1, 2, 4, 5, 11
# The data directories that need not lie in a section: the certificates are
# at a file offset, and bound imports lie in the headers.
OUTSIDE_SECTIONS = (CERTIFICATES, BOUND_IMPORTS)
# What a panel system looks the module up by. It writes the address of its
# services into ImportTable.
REQUIRED_EXPORTS = (b"ImportTable", b"Linkage")
WRITTEN_EXPORT = b"ImportTable"
MOST_SECTIONS = 96          # the Windows loader's own limit
MOST_IMPORTED_MODULES = 1024
MOST_RESOURCE_ENTRIES = 1 << 16


# A section as the loader maps it: at `address` (relative to the image)
# for `size` bytes, from `raw_size` bytes at `raw` in the file.
Section = namedtuple("Section", "address size raw raw_size name flags")


class NotLoadable(Exception):
    """What makes the file no loadable module."""


class Image:
    """The file's bytes, read through the loader's eyes: at file offsets, or
    at relative virtual addresses through the section table."""

    def __init__(self, data):
        self.data = data
        self.sections = []   # Section, in the order of the section table

    def read(self, offset, size, what):
        if offset < 0 or size > len(self.data) - offset:
            raise NotLoadable(f"the {what} lies past the end of the file ({len(self.data)} bytes)")
        return self.data[offset:offset + size]

    def unpack(self, layout, offset, what):
        return struct.unpack_from(layout, self.read(offset, struct.calcsize(layout), what))

    def file_offset(self, rva, size, what):
        """Where `size` bytes at `rva` lie in the file: wholly inside one
        section's data."""
        section = self.section_at(rva)
        if section is not None and size <= section.raw_size - (rva - section.address):
            return section.raw + (rva - section.address)
        raise NotLoadable(f"the {what} (address 0x{rva:x}, {size} bytes) lies in no section's data")

    def section_at(self, rva):
        for section in self.sections:
            if section.address <= rva and rva - section.address < max(section.size, section.raw_size):
                return section
        return None

    def at(self, rva, layout, what):
        return self.unpack(layout, self.file_offset(rva, struct.calcsize(layout), what), what)

    def name_at(self, rva, what):
        """A NUL-ended name at `rva`."""
        start = self.file_offset(rva, 1, what)
        end = self.data.find(b"\0", start, start + 512)
        if end < 0:
            raise NotLoadable(f"the {what} at 0x{rva:x} has no end")
        return self.data[start:end]


def check_headers(image):
    """The DOS, file and optional headers and the section table; returns the
    data directories as (rva, size) and the size of the image."""
    if len(image.data) < 64:
        raise NotLoadable(f"it is {len(image.data)} bytes, too short for a Windows program")
    if image.read(0, 2, "DOS header") != b"MZ":
        raise NotLoadable("it does not begin with MZ, as a Windows program does")
    (pe,) = image.unpack("<I", 0x3C, "DOS header")
    if image.read(pe, 4, "PE header") != b"PE\0\0":
        raise NotLoadable("it has no PE header")
    machine, sections, _, _, _, optional_size, flags = image.unpack("<HHIIIHH", pe + 4, "file header")
    if machine != I386:
        raise NotLoadable(f"it is not for 32-bit x86 (machine 0x{machine:04x})")
    if not flags & EXECUTABLE or not flags & DLL:
        raise NotLoadable("it is not a DLL")
    if not 1 <= sections <= MOST_SECTIONS:
        raise NotLoadable(f"it has {sections} sections")
    optional = pe + 24
    if optional_size < 96:
        raise NotLoadable(f"its optional header is {optional_size} bytes, too short")
    (magic,) = image.unpack("<H", optional, "optional header")
    if magic != PE32:
        raise NotLoadable(f"it is not a 32-bit PE file (optional header 0x{magic:04x})")
    entry, = image.unpack("<I", optional + 16, "optional header")
    (base,) = image.unpack("<I", optional + 28, "optional header")
    if base % 0x10000:
        raise NotLoadable(f"its image base 0x{base:08x} is not a multiple of 64 KiB")
    section_alignment, file_alignment = image.unpack("<II", optional + 32, "optional header")
    image_size, headers_size = image.unpack("<II", optional + 56, "optional header")
    (directories,) = image.unpack("<I", optional + 92, "optional header")
    if not _power_of_two(file_alignment) or not _power_of_two(section_alignment) \
            or section_alignment < file_alignment:
        raise NotLoadable(f"its alignments (sections 0x{section_alignment:x}, file 0x{file_alignment:x}) "
                          "are not powers of two, the file's within the sections'")
    if directories > 16 or 96 + 8 * directories > optional_size:
        raise NotLoadable(f"its optional header names {directories} data directories")
    table = optional + optional_size
    if table + 40 * sections > headers_size or headers_size > len(image.data):
        raise NotLoadable("its section table lies outside its headers")
    # The sections follow the headers, in memory and in the file, one after
    # another: a linker lays them out so, and a loader maps them so.
    end, file_end = headers_size, headers_size
    for n in range(sections):
        name, virtual, address, raw_size, raw = image.unpack("<8sIIII", table + 40 * n, "section table")
        (flags,) = image.unpack("<I", table + 40 * n + 36, "section table")
        shown = plain(name.rstrip(b"\0").decode("ascii", "replace"))  # a damaged name may hold control bytes
        if address % section_alignment or address < end:
            raise NotLoadable(f"its section {shown} is at 0x{address:x}, out of order, unaligned or over the headers")
        if raw_size and (raw < file_end or raw + raw_size > len(image.data)):
            raise NotLoadable(f"its section {shown} lies over another part of the file or past its end "
                              f"({len(image.data)} bytes)")
        if virtual and virtual + file_alignment <= raw_size:
            raise NotLoadable(f"its section {shown} is smaller in memory than in the file")
        if not flags & READ or (flags & CODE and (not flags & EXECUTE or raw_size < virtual)) \
                or (flags & UNINITIALIZED and not flags & WRITE):
            raise NotLoadable(f"its section {shown} cannot be read, run or written as it says it holds")
        end = address + -(-max(virtual, raw_size, 1) // section_alignment) * section_alignment
        file_end = max(file_end, raw + raw_size)
        image.sections.append(Section(address, virtual, raw, raw_size, shown, flags))
    if end != image_size:
        raise NotLoadable(f"its sections end at 0x{end:x}, not at the image's size 0x{image_size:x}")
    if entry:
        image.file_offset(entry, 1, "entry point")
    return [image.unpack("<II", optional + 96 + 8 * d, "data directories") for d in range(directories)]


def check_exports(image, rva, size):
    if not rva:
        raise NotLoadable("it exports nothing")
    (_, _, _, _, _, _, functions, names, function_table, name_table,
     ordinal_table) = image.at(rva, "<IIHHIIIIIII", "export directory")
    if names > functions:
        raise NotLoadable("its export directory names more exports than it has")
    image.file_offset(function_table, 4 * functions, "table of exports")
    image.file_offset(ordinal_table, 2 * names, "table of export ordinals")
    exported = {}  # name -> its ordinal
    for n in range(names):
        (name,) = image.at(name_table + 4 * n, "<I", "table of export names")
        (ordinal,) = image.at(ordinal_table + 2 * n, "<H", "table of export ordinals")
        if ordinal >= functions:
            raise NotLoadable("an export's ordinal is outside its table")
        exported[image.name_at(name, "export's name")] = ordinal
    for n in range(functions):
        (address,) = image.at(function_table + 4 * n, "<I", "table of exports")
        if address and not rva <= address < rva + size:  # not a forwarder: it must be in the image
            image.file_offset(address, 1, "export")
    missing = [name.decode() for name in REQUIRED_EXPORTS if name not in exported]
    if missing:
        raise NotLoadable(f"it does not export {' and '.join(missing)}, as a gauge module does")
    (written,) = image.at(function_table + 4 * exported[WRITTEN_EXPORT], "<I", "table of exports")
    section = image.section_at(written)
    if section is None or not section.flags & WRITE:
        raise NotLoadable(f"its {WRITTEN_EXPORT.decode()}, which the panel system writes, is not in a writable "
                          "section")


def check_imports(image, rva, size):
    for n in range(MOST_IMPORTED_MODULES):
        if 20 * (n + 1) > size:
            raise NotLoadable("its import directory does not end within its size")
        names, _, _, module, addresses = image.at(rva + 20 * n, "<IIIII", "import directory")
        if not (names or module or addresses):
            if n == 0:
                raise NotLoadable("its import directory is empty")
            return
        image.name_at(module, "imported module's name")
        thunk = names or addresses
        for k in range(1 << 16):
            (entry,) = image.at(thunk + 4 * k, "<I", "table of imports")
            if not entry:
                break
            if not entry & 0x80000000:  # by name: a hint, then the name
                image.name_at(entry + 2, "imported function's name")
        image.file_offset(addresses, 4, "import address table")
    raise NotLoadable("its import directory does not end")


def check_resources(image, rva, size):
    """Every directory and data entry of the resource tree lies inside it."""
    image.file_offset(rva, size, "resource directory")
    pending, seen = [(0, 0)], 0
    while pending:
        offset, depth = pending.pop()
        if offset + 16 > size or depth > 3:
            raise NotLoadable("its resource directory points outside itself")
        named, numbered = image.at(rva + offset + 12, "<HH", "resource directory")
        seen += named + numbered
        if seen > MOST_RESOURCE_ENTRIES:
            raise NotLoadable("its resource directory has too many entries")
        for e in range(named + numbered):
            if offset + 16 + 8 * e + 8 > size:
                raise NotLoadable("its resource directory points outside itself")
            name, target = image.at(rva + offset + 16 + 8 * e, "<II", "resource directory")
            if name & 0x80000000 and (name & 0x7FFFFFFF) + 2 > size:
                raise NotLoadable("a resource's name lies outside the resource directory")
            if target & 0x80000000:
                pending.append((target & 0x7FFFFFFF, depth + 1))
            else:
                # Where the data entry points is the gauge's to check: it
                # reads its own sounds and pictures, and refuses one that lies
                # outside the module.
                if target + 16 > size:
                    raise NotLoadable("its resource directory points outside itself")


def check_relocations(image, rva, size):
    image.file_offset(rva, size, "relocations")
    offset = 0
    while offset + 8 <= size:
        _, block = image.at(rva + offset, "<II", "relocations")
        if block < 8 or block > size - offset:
            raise NotLoadable("its relocations are not whole blocks")
        offset += block


def check_gauge_module(path):
    """Refuses (status 2) a file that is not a loadable gauge module,
    saying why."""
    try:
        with open(path, "rb") as f:
            data = f.read(64 << 20)
    except OSError as error:
        raise UsageError(f"{path}: cannot read the gauge module: {error.strerror}") from None
    try:
        image = Image(data)
        directories = dict(enumerate(check_headers(image)))
        for index, (rva, size) in directories.items():
            if (rva or size) and index not in OUTSIDE_SECTIONS:
                image.file_offset(rva, max(size, 1), f"data directory {index}")
        check_exports(image, *directories.get(EXPORTS, (0, 0)))
        if directories.get(IMPORTS, (0, 0))[0]:
            check_imports(image, *directories[IMPORTS])
        if directories.get(RESOURCES, (0, 0))[0]:
            check_resources(image, *directories[RESOURCES])
        if directories.get(RELOCATIONS, (0, 0))[0]:
            check_relocations(image, *directories[RELOCATIONS])
    except NotLoadable as fault:
        raise UsageError(f"{path}: not a loadable gauge module (a 32-bit Windows DLL): {fault}") from None


def _power_of_two(n):
    return n > 0 and n & (n - 1) == 0
