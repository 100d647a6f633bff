"use strict";
// The cockpit audio, mixed by the page itself with the Web Audio API from the
// module's own sounds and the plays of the log, as tools/cockpit-audio mixes
// it (cockpit_audio.py): each sound resampled to the mix rate by linear
// interpolation, played once from its start at its update's sample; the same
// sound played again stops its earlier play there, a new life stops every
// sound, and different sounds add up, clipped at full scale.

// Above this speed the callouts would come faster than they can be heard:
// the page plays in silence.
const LOUDEST_SPEED = 2;
// How far ahead of the play head the plays are handed to the audio, in
// seconds of the audio's clock.
const AHEAD_S = 1;

// Python's round(): halves to the even neighbour.
function roundHalfEven(x) {
  const r = Math.round(x);
  return Math.abs(x % 1) === 0.5 && r % 2 !== 0 ? r - 1 : r;
}

// A sound's samples at the mix rate, as cockpit_audio.resampled makes them.
function resampled(samples, rate, mixRate) {
  if (rate === mixRate) return Int16Array.from(samples);
  const count = Math.floor(samples.length * mixRate / rate);
  const out = new Int16Array(count);
  for (let k = 0; k < count; k++) {
    const position = k * rate / mixRate;
    const i = Math.floor(position), fraction = position - i;
    const after = i + 1 < samples.length ? samples[i + 1] : samples[i];
    out[k] = roundHalfEven(samples[i] + (after - samples[i]) * fraction);
  }
  return out;
}

class CockpitSound {
  constructor(flight) {
    this.flight = flight;
    this.plays = flight.soundPlays();
    this.mixRate = flight.mixRate;
    this.samples = {};   // name -> Int16Array at the mix rate
    for (const [name, sound] of Object.entries(flight.sounds)) {
      // On the 16-bit scale, as wav.py reads them: 8-bit samples are unsigned.
      const bytes = base64Bytes(sound.pcm);
      const eight = sound.bits === 8, pcm = new Int16Array(eight ? bytes.length : bytes.length >> 1);
      const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      for (let k = 0; k < pcm.length; k++) pcm[k] = eight ? (bytes[k] - 128) * 256 : view.getInt16(2 * k, true);
      this.samples[name] = resampled(pcm, sound.rate, this.mixRate);
    }
    this.context = null;
    this.buffers = {};
    this.sources = [];
    this.session = null;  // {from, at, speed, next}: what is being played
  }

  get carried() {
    return Object.keys(this.samples).length > 0;
  }

  // The first mix sample of a line of the timeline (update_sample).
  sampleOf(index) {
    return roundHalfEven(index * this.mixRate / this.flight.rate);
  }

  // Every play as the mix places it, in samples: {name, start, end}, where
  // end is where it stops, cut or run out, within the flight's length.
  schedule() {
    const total = this.sampleOf(this.flight.count);
    return this.plays.filter((p) => p.name in this.samples).map((p) => {
      const start = this.sampleOf(p.start), own = start + this.samples[p.name].length;
      const end = Math.min(own, total, p.end === null ? Infinity : this.sampleOf(p.end));
      return {name: p.name, start, end};
    });
  }

  bufferFor(context, name) {
    const key = `${context.sampleRate}:${name}`;
    if (!this.buffers[key]) {
      const samples = this.samples[name];
      const buffer = context.createBuffer(1, samples.length, this.mixRate);
      const channel = buffer.getChannelData(0);
      for (let k = 0; k < samples.length; k++) channel[k] = samples[k] / 32768;
      this.buffers[key] = buffer;
    }
    return this.buffers[key];
  }

  // The whole flight's mix, rendered offline: 16-bit samples, clipped as the
  // WAV's are. What the tests compare with tools/cockpit-audio's WAV.
  async render() {
    const total = this.sampleOf(this.flight.count);
    const context = new OfflineAudioContext(1, Math.max(1, total), this.mixRate);
    for (const play of this.schedule()) {
      const source = context.createBufferSource();
      source.buffer = this.bufferFor(context, play.name);
      source.connect(context.destination);
      source.start(play.start / this.mixRate);
      source.stop(play.end / this.mixRate);
    }
    const rendered = (await context.startRendering()).getChannelData(0);
    const out = new Int16Array(total);
    for (let k = 0; k < total; k++) out[k] = Math.max(-32768, Math.min(32767, Math.round(rendered[k] * 32768)));
    return out;
  }

  // ---- Playing along with the play head --------------------------------------

  audible(speed) {
    return this.carried && speed <= LOUDEST_SPEED;
  }

  // Starts the sound at line `from`, at `speed` times real time. Returns the
  // audio's clock, which the play head then follows, or null when the page
  // plays in silence (no sounds, too fast, or no Web Audio).
  start(from, speed) {
    this.stop();
    if (!this.audible(speed)) return null;
    if (!this.context) {
      try {
        this.context = new AudioContext({sampleRate: this.mixRate, latencyHint: "interactive"});
      } catch (error) {
        try {
          this.context = new AudioContext();
        } catch (second) {
          return null;
        }
      }
    }
    this.context.resume();
    const at = this.context.currentTime + 0.05;
    // A play that began before the play head and still sounds is heard from
    // where it would be now.
    let next = 0;
    while (next < this.plays.length && this.plays[next].start < from) next++;
    for (let k = 0; k < next; k++) {
      const play = this.plays[k];
      if (play.end === null || play.end > from) this.hand(play, from, at, speed);
    }
    this.session = {from, at, speed, next};
    this.feed();
    return this.context;
  }

  // The audio's time at which line `index` sounds.
  when(index) {
    const s = this.session;
    return s.at + (index - s.from) / this.flight.rate / s.speed;
  }

  // Hands the audio the plays that begin within AHEAD_S of now.
  feed() {
    const s = this.session;
    if (!s) return;
    const horizon = this.context.currentTime + AHEAD_S;
    while (s.next < this.plays.length && this.when(this.plays[s.next].start) < horizon) {
      this.hand(this.plays[s.next], null, s.at, s.speed);
      s.next++;
    }
  }

  hand(play, from, at, speed) {
    if (!(play.name in this.samples)) return;
    const context = this.context, source = context.createBufferSource();
    source.buffer = this.bufferFor(context, play.name);
    source.connect(context.destination);
    const offset = from === null ? 0 : (from - play.start) / this.flight.rate / speed;
    if (offset >= source.buffer.duration) return;
    source.start(from === null ? this.when(play.start) : at, offset);
    if (play.end !== null) source.stop(this.when(play.end));
    this.sources.push(source);
    source.onended = () => {
      const k = this.sources.indexOf(source);
      if (k >= 0) this.sources.splice(k, 1);
    };
  }

  stop() {
    for (const source of this.sources) {
      try {
        source.stop();
      } catch (error) {
        // not started yet: nothing to stop
      }
    }
    this.sources = [];
    this.session = null;
  }
}
