"""The callouts as the pilot hears them: every sound the gauge started, mixed
in at its update's time.

- Update n of the log (counted over the whole log, every life one after
  the other) starts at n / rate seconds.
- A sound plays once from its start. When the gauge starts the same sound
  again, the earlier play stops there: one buffer, rewound.
- Different sounds overlap and add up, clipped to the 16-bit range.
- When the gauge is killed (a new life, or a new load of the module), it
  releases its buffers: whatever still sounds stops.

The mix is 16-bit mono at MIX_RATE. A sound of another rate is resampled by
linear interpolation; at half the mix rate, every other sample of the mix is
one of the sound's own.
"""
import errno
import io
import os
import stat
from operator import add

from . import ToolError
from .records import blocks_of, changes
from .wav import pcm_bytes, read_wav, wav_header

MIX_RATE = 22050
# A WAV file's sizes are 32-bit: the data after the 44-byte header, in 16-bit samples.
LONGEST_WAV = (0xFFFFFFFF - 36) // 2
LOWEST, HIGHEST = -32768, 32767


def resampled(sound, rate=MIX_RATE):
    """The sound's samples at the mix rate."""
    source = sound.samples
    if sound.rate == rate:
        return list(source)
    count = (len(source) * rate) // sound.rate
    out = []
    for k in range(count):
        position = k * sound.rate / rate
        i = int(position)
        fraction = position - i
        after = source[i + 1] if i + 1 < len(source) else source[i]
        out.append(round(source[i] + (after - source[i]) * fraction))
    return out


def update_sample(index, rate):
    """The first mix sample of update `index` at `rate` updates a second."""
    return round(index * MIX_RATE / rate)


BLOCK = 1 << 20                           # samples written at a time
SILENCE = memoryview(bytes(2 * BLOCK))    # a block of them, silent, for a pipe


class Play:
    """One play of a sound in the mix: from its first sample to its end, which
    a restart of the same sound or a kill may bring forward."""
    __slots__ = ("start", "end", "samples", "pcm")

    def __init__(self, start, end, samples, pcm):
        self.start, self.end, self.samples, self.pcm = start, end, samples, pcm


KILL, PLAYS = 0, 1  # what an update brings to the mix, in the order it comes


def allocated(out, size):
    """Whether the binary file `out` is a file on disk of `size` bytes now,
    every one of them allocated, reading as zeros until written: what is
    skipped over in it reads as silence. A disk too full for it fails here,
    at once. A pipe or a device is written byte by byte."""
    try:
        fd = out.fileno()
    except (AttributeError, io.UnsupportedOperation):
        return False
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        return False
    try:
        os.posix_fallocate(fd, 0, size)
    except OSError as error:
        if error.errno in (errno.EOPNOTSUPP, errno.EINVAL, errno.ENOSYS):
            return False  # a file system that cannot: the silence is written
        raise
    return True


class CockpitMix:
    """The mix, made in one pass over the host's records (or the log's
    updates, in blocks of records) and written as it goes: only
    the sounds that are playing are held, and what is before the current
    update is written out a block at a time.

    - Each sound is resampled once and kept as 16-bit samples and bytes.
    - A stretch in which one sound plays is its own bytes; silence is zeros;
      only where sounds overlap are samples added up and clipped.
    - Into a file, silence is skipped over, and reads as the zeros it is
      (see allocated): a long flight's audio is mostly silence, gigabytes
      of it, which the file system then need not write."""

    def __init__(self, sounds_directory, rate, updates, out):
        self.directory, self.rate, self.out = sounds_directory, rate, out
        self.total = update_sample(updates, rate)
        if self.total > LONGEST_WAV:
            raise ToolError(f"the flight's {updates} updates make {self.total / MIX_RATE / 3600:.1f} hours of audio; "
                            f"a WAV file holds at most {LONGEST_WAV / MIX_RATE / 3600:.1f} hours at {MIX_RATE} Hz")
        self.sounds = {}      # name -> (samples, bytes)
        self.playing = []     # Plays not yet written out whole, in order of start
        self.last = {}        # name -> its latest Play
        self.written = 0      # samples written so far
        self.load = None
        self.skips = allocated(out, len(wav_header(MIX_RATE, 0)) + 2 * self.total)  # over silence
        out.write(wav_header(MIX_RATE, self.total))

    def add(self, records):
        """The next block of the host's records (records.Records)."""
        # A new life or cell is a new load of the gauge, or a new life of it.
        cell, life = self.load or (object(), object())
        kills = set(changes(records.life, life))
        if records.cell is not None:
            kills.update(changes(records.cell, cell))
        # In the order of the updates; in one update, a kill before its plays.
        events = sorted([(k, KILL) for k in kills] + [(k, PLAYS) for k, _ in records.played])
        played = iter(records.played)
        for k, event in events:
            now = update_sample(records.first + k, self.rate)
            if event == KILL:
                if self.load is not None:
                    for play in self.playing:  # the gauge was killed: everything stops
                        play.end = min(play.end, now)
                self.load = (None if records.cell is None else records.cell[k], records.life[k])
                continue
            for name in next(played)[1]:
                samples, pcm = self.sound(name)
                if name in self.last:
                    self.last[name].end = min(self.last[name].end, now)
                self.last[name] = play = Play(now, min(now + len(samples), self.total), samples, pcm)
                self.playing.append(play)
        now = update_sample(records.last, self.rate)
        if now - self.written >= BLOCK:
            self.write_until(now)

    def finish(self):
        self.write_until(self.total)

    def sound(self, name):
        if name not in self.sounds:
            path = os.path.join(self.directory, name + ".wav")
            if name == "?" or not os.path.exists(path):
                raise ToolError(f"the gauge played a sound \"{name}\" that none of its WAV resources holds")
            samples = resampled(read_wav(path))
            self.sounds[name] = (samples, pcm_bytes(samples))
        return self.sounds[name]

    def write_until(self, end):
        """Writes the samples up to `end`: every play that sounds before it is
        already known to its end there."""
        plays = [p for p in self.playing if p.start < end and p.end > self.written]
        cuts = sorted({self.written, end} | {t for p in plays for t in (p.start, p.end) if self.written < t < end})
        for a, b in zip(cuts, cuts[1:]):
            sounding = [p for p in plays if p.start <= a and p.end >= b]
            if not sounding and self.skips:
                self.out.seek(2 * (b - a), os.SEEK_CUR)
            elif not sounding:
                for start in range(a, b, BLOCK):
                    self.out.write(SILENCE[:2 * (min(b, start + BLOCK) - start)])
            elif len(sounding) == 1:
                p = sounding[0]
                self.out.write(p.pcm[2 * (a - p.start):2 * (b - p.start)])
            else:
                mixed = sounding[0].samples[a - sounding[0].start:b - sounding[0].start]
                for p in sounding[1:]:
                    mixed = list(map(add, mixed, p.samples[a - p.start:b - p.start]))
                if max(mixed) > HIGHEST or min(mixed) < LOWEST:
                    mixed = [HIGHEST if v > HIGHEST else LOWEST if v < LOWEST else v for v in mixed]
                self.out.write(pcm_bytes(mixed))
        self.written = end
        self.playing = [p for p in self.playing if p.end > end]


def cockpit_wav(updates, count, sounds_directory, rate, out):
    """Writes the WAV of the mix of `count` updates to the binary file `out`."""
    mix = CockpitMix(sounds_directory, rate, count, out)
    for block in blocks_of(updates):
        mix.add(block)
    mix.finish()
