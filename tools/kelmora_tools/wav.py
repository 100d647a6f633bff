"""WAV files: uncompressed PCM in a RIFF/WAVE container, 8 or 16 bits, mono
or stereo. The one reader and writer of the tools."""
import struct
import sys
from array import array
from dataclasses import dataclass

from . import ToolError


@dataclass
class Sound:
    rate: int          # samples a second
    channels: int
    bits: int
    samples: list      # mono, on the 16-bit scale: 8-bit (s - 128) * 256, stereo averaged


def read_wav(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as error:
        raise ToolError(f"{path}: cannot read the sound: {error.strerror}") from None
    return parse_wav(data, path)


# The module's own reading of a RIFF/WAVE image, which decides what the gauge
# plays: the first "fmt " chunk gives the format and must hold the 14 bytes
# of a WAVEFORMAT; the first "data" chunk of samples gives them (one of
# length 0 gives way to a later one); the walk ends at the RIFF size or at
# the end of the file, whichever comes first, and a chunk that does not fit
# there ends it with nothing found.
CHUNK_HEADER_BYTES = 8
FIRST_CHUNK_OFFSET = 12
MINIMUM_FORMAT_BYTES = 14


@dataclass
class Chunks:
    format_offset: int   # where the "fmt " body begins
    format_length: int
    data_offset: int     # where the samples begin
    data_length: int


def find_chunks(image):
    """Where the module finds the format and the samples of a RIFF/WAVE
    image, or None where it finds no sound."""
    if len(image) < FIRST_CHUNK_OFFSET or image[:4] != b"RIFF" or image[8:12] != b"WAVE":
        return None
    riff_size = struct.unpack_from("<I", image, 4)[0]
    end = min(8 + riff_size, len(image))
    fmt = data = None
    cursor = FIRST_CHUNK_OFFSET
    while cursor < end:
        if CHUNK_HEADER_BYTES > end - cursor:
            return None
        kind, length = image[cursor:cursor + 4], struct.unpack_from("<I", image, cursor + 4)[0]
        body = cursor + CHUNK_HEADER_BYTES
        if length > end - body:
            return None
        if kind == b"fmt " and fmt is None:
            if length < MINIMUM_FORMAT_BYTES:
                return None
            fmt = (body, length)
            if data is not None and data[1] > 0:
                return Chunks(*fmt, *data)
        elif kind == b"data" and (data is None or data[1] == 0):
            data = (body, length)
            if fmt is not None:
                return Chunks(*fmt, *data)
        padded = length + (length & 1)  # an odd body is followed by a pad byte
        if padded > end - body:
            return None
        cursor = body + padded
    return None


def parse_wav(data, where):
    """Reads a RIFF/WAVE image as the module does (find_chunks), as PCM the
    tools can mix."""
    def fault(what):
        return ToolError(f"{where}: {what}")

    if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise fault("not a RIFF/WAVE file")
    chunks = find_chunks(data)
    if chunks is None:
        raise fault("the gauge finds no sound in it: no fmt and data chunks within its RIFF size and the file")
    if chunks.format_length < 16:
        raise fault("the fmt chunk is too short")
    fmt = struct.unpack_from("<HHIIHH", data, chunks.format_offset)
    samples = data[chunks.data_offset:chunks.data_offset + chunks.data_length]
    tag, channels, rate, _, block, bits = fmt
    if tag != 1 or bits not in (8, 16) or channels not in (1, 2) or rate == 0 or block != channels * bits // 8:
        raise fault(f"PCM of {bits} bits in {channels} channels (format {tag}) is not a format the tools read")
    if bits == 8:
        values = [(s - 128) * 256 for s in samples]
    else:
        pcm = array("h", samples[:len(samples) // 2 * 2])
        if sys.byteorder == "big":
            pcm.byteswap()
        values = pcm.tolist()
    frames = len(values) // channels
    if channels == 2:
        values = [(values[2 * i] + values[2 * i + 1]) // 2 for i in range(frames)]
    return Sound(rate, channels, bits, values[:frames])


def pcm_bytes(samples):
    """16-bit little-endian PCM of a sequence of ints."""
    pcm = array("h", samples)
    if sys.byteorder == "big":
        pcm.byteswap()
    return pcm.tobytes()


def wav_header(rate, frames):
    """The 44-byte header of a mono 16-bit PCM WAV of `frames` samples."""
    body = 2 * frames
    return struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + body, b"WAVE", b"fmt ", 16, 1, 1, rate, rate * 2, 2, 16,
                       b"data", body)

