"use strict";
// The flight as the page holds it. The timeline is the log's line order:
// line i (an "index") is at i / rate seconds, every life one after the other.
// Each update's height and shown values come packed (see UpdateColumns in
// review_page.py); what changes only now and then comes as the lines where it
// changes.

// The sounds by name: what the plot writes on its marks, and what the pilot hears.
const SOUNDS = {
  SINKRATE: ["SINKRATE", "sink rate"],
  PULLUP: ["PULLUP", "pull up"],
  DONTSINK: ["DONTSINK", "don't sink"],
  GEAR: ["GEAR", "too low, gear"],
  FLAPS: ["FLAPS", "too low, flaps"],
  TOLOTERRAIN: ["TOLOTERRAIN", "too low, terrain"],
  GLIDESLOPE: ["GLIDESLOPE", "glideslope"],
  GLIDESLOPELOUD: ["GLIDESLOPELOUD", "glideslope, louder"],
  KLICK1: ["click", "the cancel's click"],
};

function soundMark(name) {
  return (SOUNDS[name] || [name])[0];
}

function soundWords(name) {
  const known = SOUNDS[name];
  return known ? `${name}: "${known[1]}"` : name;
}

// A lamp callback's value: lit from 0 up, dark below; null when it was not called.
function lampLit(value) {
  return value !== null && value >= 0;
}

async function loadFlight() {
  const meta = JSON.parse(document.getElementById("kelmora-flight").textContent);
  const packed = base64Bytes(document.getElementById("kelmora-updates").textContent);
  const inflated = new Blob([packed]).stream().pipeThrough(new DecompressionStream("deflate"));
  return new Flight(meta, new DataView(await new Response(inflated).arrayBuffer()));
}

function base64Bytes(text) {
  if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The last of points ([index, ...] in index order) at or before index, or -1.
function lastAtOrBefore(points, index) {
  let low = 0, high = points.length - 1, found = -1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (points[middle][0] <= index) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found;
}

class Flight {
  constructor(meta, packed) {
    this.title = meta.title;
    this.rate = meta.rate;
    this.count = meta.count;
    this.audio = meta.audio;
    this.offScale = meta.off_scale;
    this.hundredths = meta.hundredths;
    this.lives = meta.lives;          // [index, life] where each life begins
    this.red = meta.red;              // [index, value] where the value changes
    this.yellow = meta.yellow;
    this.plays = meta.plays;          // [index, [names]] of the lines that started sounds
    this.clicks = meta.clicks;        // indexes of the updates with a click
    this.frames = meta.frames;        // [index, face] where the face changes
    this.faces = meta.faces;          // {width, height, png}
    this.heights = new Float64Array(this.count);
    this.shown = {};
    for (const name of meta.shown) this.shown[name] = new Int32Array(this.count);
    this.unpack(packed, meta.shown);
    this.redSpans = this.litSpans(this.red);
    this.yellowSpans = this.litSpans(this.yellow);
    this.events = this.listEvents();
  }

  unpack(view, names) {
    let offset = 0, at = 0;
    while (offset < view.byteLength) {
      const n = view.getUint32(offset, true);
      offset += 4;
      if (at + n > this.count) break;
      for (let k = 0; k < n; k++, offset += 8) this.heights[at + k] = view.getFloat64(offset, true);
      for (const name of names) {
        const column = this.shown[name];
        let value = 0;
        for (let k = 0; k < n; k++, offset += 4) {
          value = (value + view.getInt32(offset, true)) | 0;
          column[at + k] = value;
        }
      }
      at += n;
    }
    if (at !== this.count || offset !== view.byteLength)
      throw new Error(`the page holds ${at} updates, not the flight's ${this.count}: it is damaged`);
  }

  get duration() {
    return this.count / this.rate;
  }

  clamp(index) {
    return Math.max(0, Math.min(this.count - 1, index));
  }

  life(index) {
    return this.lives[lastAtOrBefore(this.lives, index)];
  }

  // The update within its life, and its time_s, as the log gives them.
  update(index) {
    return index - this.life(index)[0];
  }

  timeS(index) {
    return this.update(index) / this.rate;
  }

  height(index) {
    const h = this.heights[index];
    return Number.isNaN(h) ? null : h;
  }

  // A shown value as a number, or null when it was beyond what the page keeps.
  value(name, index) {
    const v = this.shown[name][index];
    return v === this.offScale ? null : v / this.hundredths;
  }

  lamp(points, index) {
    return points[lastAtOrBefore(points, index)][1];
  }

  playsAt(index) {
    const at = lastAtOrBefore(this.plays, index);
    return at >= 0 && this.plays[at][0] === index ? this.plays[at][1].slice() : [];
  }

  clicked(index) {
    let low = 0, high = this.clicks.length - 1;
    while (low <= high) {
      const middle = (low + high) >> 1;
      if (this.clicks[middle] === index) return true;
      if (this.clicks[middle] < index) low = middle + 1;
      else high = middle - 1;
    }
    return false;
  }

  face(index) {
    return this.frames[lastAtOrBefore(this.frames, index)][1];
  }

  // The runs of lines in which a lamp is lit, as [first, end) pairs.
  litSpans(points) {
    const spans = [];
    let start = null;
    for (const [index, value] of points) {
      if (lampLit(value) && start === null) start = index;
      else if (!lampLit(value) && start !== null) {
        spans.push([start, index]);
        start = null;
      }
    }
    if (start !== null) spans.push([start, this.count]);
    return spans;
  }

  // Every callout, click, lamp change and new life, in timeline order:
  // {index, kind, text, mark}; mark is the plot's name for a sound.
  listEvents() {
    const events = [];
    const add = (index, order, kind, text, mark) => events.push({index, order, kind, text, mark});
    for (const [index, life] of this.lives) if (index > 0) add(index, 0, "life", `life ${life} begins`);
    for (const index of this.clicks) add(index, 1, "click", "a click on the cancel");
    for (const [index, names] of this.plays)
      for (const name of new Set(names)) add(index, 2, "sound", soundWords(name), soundMark(name));
    for (const [points, lamp, order] of [[this.red, "red", 3], [this.yellow, "yellow", 4]]) {
      let lit = false;
      for (const [index, value] of points) {
        if (lampLit(value) !== lit) {
          lit = !lit;
          add(index, order, "lamp", `${lamp} lamp ${lit ? "lit" : "dark"}`);
        }
      }
    }
    events.sort((a, b) => a.index - b.index || a.order - b.order);
    return events;
  }
}
