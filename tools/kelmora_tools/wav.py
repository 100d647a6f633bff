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


def parse_wav(data, where):
    """Reads a RIFF/WAVE image: its fmt and data chunks, walked with one
    cursor, each checked to fit in what remains."""
    def fault(what):
        return ToolError(f"{where}: {what}")

    if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise fault("not a RIFF/WAVE file")
    offset, fmt, samples = 12, None, None
    while len(data) - offset >= 8:
        kind, length = data[offset:offset + 4], struct.unpack_from("<I", data, offset + 4)[0]
        body = offset + 8
        if length > len(data) - body:
            raise fault(f"the {kind.decode('latin-1')!r} chunk runs past the end of the file")
        if kind == b"fmt ":
            if length < 16:
                raise fault("the fmt chunk is too short")
            fmt = struct.unpack_from("<HHIIHH", data, body)
        elif kind == b"data":
            samples = data[body:body + length]
        offset = body + length + (length & 1)  # chunks start on even offsets
    if fmt is None or samples is None:
        raise fault("no fmt or no data chunk")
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

