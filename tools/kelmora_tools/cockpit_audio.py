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
import os

from . import ToolError
from .wav import read_wav, wav_bytes

MIX_RATE = 22050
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


def plays_of(updates):
    """Each play as (update index, sound name), in order; and the indexes of
    the updates that begin a new life or load."""
    plays = [(u.index, name) for u in updates for name in u.plays]
    kills = [u.index for prev, u in zip(updates, updates[1:]) if u.load != prev.load]
    return plays, kills


def segments(plays, kills, lengths, rate, total):
    """Each play as (first sample, end sample, name): from its update until
    its sound ends, the same sound starts again, the gauge is killed, or the
    mix ends."""
    kill_samples = sorted(update_sample(k, rate) for k in kills) + [total]
    out = []
    for n, (index, name) in enumerate(plays):
        start = update_sample(index, rate)
        end = min(start + lengths[name], total, next(k for k in kill_samples if k > start))
        restart = next((update_sample(i, rate) for i, other in plays[n + 1:] if other == name), None)
        if restart is not None:
            end = min(end, restart)
        out.append((start, end, name))
    return out


def mix(updates, sounds, rate):
    """The mix of the log's plays, as a list of 16-bit samples."""
    total = update_sample(len(updates), rate)
    plays, kills = plays_of(updates)
    lengths = {name: len(samples) for name, samples in sounds.items()}
    out = [0] * total
    for start, end, name in segments(plays, kills, lengths, rate, total):
        samples = sounds[name]
        for k in range(start, end):
            out[k] += samples[k - start]
    for start, end, _ in segments(plays, kills, lengths, rate, total):
        for k in range(start, end):
            out[k] = min(HIGHEST, max(LOWEST, out[k]))
    return out


def load_sounds(directory, names):
    """The named sounds from DIRECTORY/NAME.wav, at the mix rate."""
    sounds = {}
    for name in sorted(set(names)):
        path = os.path.join(directory, name + ".wav")
        if name == "?" or not os.path.exists(path):
            raise ToolError(f"the gauge played a sound \"{name}\" that none of its WAV resources holds")
        sounds[name] = resampled(read_wav(path))
    return sounds


def cockpit_wav(updates, sounds_directory, rate):
    """The WAV image of the mix."""
    plays, _ = plays_of(updates)
    sounds = load_sounds(sounds_directory, [name for _, name in plays])
    return wav_bytes(MIX_RATE, mix(updates, sounds, rate))
