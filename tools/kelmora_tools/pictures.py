"""Pictures as lists of (r, g, b) rows: the host's PPM frames in, PNG out."""
import struct
import zlib

from . import ToolError


def read_ppm(path):
    """A binary PPM (P6, depth 255) as (width, height, pixels), the pixels
    top-down, row by row, as (r, g, b)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as error:
        raise ToolError(f"{path}: cannot read the frame: {error.strerror}") from None
    parts = data.split(maxsplit=4)
    if len(parts) != 5 or parts[0] != b"P6" or parts[3] != b"255" or not parts[1].isdigit() or not parts[2].isdigit():
        raise ToolError(f"{path}: not a binary PPM of depth 255")
    width, height, pixels = int(parts[1]), int(parts[2]), parts[4]
    if len(pixels) != 3 * width * height:
        raise ToolError(f"{path}: {len(pixels)} bytes of pixels for {width} x {height}")
    return width, height, [tuple(pixels[i:i + 3]) for i in range(0, len(pixels), 3)]


def ppm_size(path):
    """The width and height of a binary PPM, from its header alone."""
    try:
        with open(path, "rb") as f:
            parts = f.read(64).split(maxsplit=3)
    except OSError as error:
        raise ToolError(f"{path}: cannot read the frame: {error.strerror}") from None
    if len(parts) < 3 or parts[0] != b"P6" or not parts[1].isdigit() or not parts[2].isdigit():
        raise ToolError(f"{path}: not a binary PPM")
    return int(parts[1]), int(parts[2])


def _chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png_bytes(width, height, pixels):
    """A PNG image (8-bit RGB) of top-down (r, g, b) pixels."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # no filter
        for r, g, b in pixels[y * width:(y + 1) * width]:
            raw += bytes((r, g, b))
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + _chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + _chunk(b"IEND", b""))


def read_png(data, where="PNG"):
    """An 8-bit RGB or RGBA PNG, not interlaced, as (width, height, pixels),
    the pixels as (r, g, b). Any filter of each row is undone."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ToolError(f"{where}: not a PNG")
    offset, header, idat = 8, None, bytearray()
    while offset + 8 <= len(data):
        length, kind = struct.unpack_from(">I4s", data, offset)
        body = data[offset + 8:offset + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        offset += 12 + length
    if header is None:
        raise ToolError(f"{where}: no IHDR")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ToolError(f"{where}: only 8-bit RGB or RGBA PNGs without interlace are read")
    step = 3 if colour == 2 else 4
    stride = width * step
    raw = zlib.decompress(bytes(idat))
    pixels, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up, corner = previous[i], previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        pixels += [tuple(line[x * step:x * step + 3]) for x in range(width)]
        previous = line
    return width, height, pixels
