"use strict";
// The flight as the page holds it. The timeline is the log's line order:
// line i (an "index") is at i / rate seconds, every life one after the other.
// Each update's height and shown values come packed (see UpdateColumns in
// review_page.py); what changes only now and then comes as the lines where it
// changes; the plays of a sound come gathered into episodes as well.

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
function lastAtOrBefore(points, index, at = (p) => p[0]) {
  let low = 0, high = points.length - 1, found = -1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (at(points[middle]) <= index) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found;
}

// The kinds of event, as the list's filter names them.
const EVENT_KINDS = [["sound", "sounds"], ["lamp", "lamps"], ["click", "clicks"], ["life", "lives"]];

class Flight {
  constructor(meta, packed) {
    this.title = meta.title;
    this.rate = meta.rate;
    this.count = meta.count;
    this.offScale = meta.off_scale;
    this.lives = meta.lives;          // [index, life] where each life begins
    this.red = meta.red;              // [index, value] where the value changes
    this.yellow = meta.yellow;
    this.plays = meta.plays;          // [index, [names]] of the lines that started sounds
    this.clicks = meta.clicks;        // indexes of the updates with a click
    this.frames = meta.frames;        // [index, face] where the face changes
    this.faces = meta.faces;          // {width, height, png}
    this.sounds = meta.sounds;        // name -> {rate, pcm}: the module's sounds
    this.mixRate = meta.mix_rate;
    this.spokenWords = meta.spoken;   // name -> what the pilot hears
    this.comments = meta.comments;    // the flight file's comment lines
    this.scale = meta.scale;          // the gauge's marks on the gear and flap scale, the needle's dot
    this.heights = new Float64Array(this.count);
    this.shown = {};
    this.steps = {};
    for (const [name, steps] of meta.shown) {
      this.shown[name] = new Int32Array(this.count);
      this.steps[name] = steps;
    }
    this.unpack(packed, meta.shown.map(([name]) => name));
    this.redSpans = this.litSpans(this.red);
    this.yellowSpans = this.litSpans(this.yellow);
    this.episodes = this.gatherEpisodes(meta.episodes);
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

  has(name) {
    return name in this.shown;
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

  // A shown value as a number, or null when the flight lacks it or it was
  // beyond what the page keeps.
  value(name, index) {
    if (!this.has(name)) return null;
    const v = this.shown[name][index];
    return v === this.offScale ? null : v / this.steps[name];
  }

  lamp(points, index) {
    return points[lastAtOrBefore(points, index)][1];
  }

  playsAt(index) {
    const at = lastAtOrBefore(this.plays, index);
    return at >= 0 && this.plays[at][0] === index ? this.plays[at][1].slice() : [];
  }

  clicked(index) {
    const at = lastAtOrBefore(this.clicks, index, (i) => i);
    return at >= 0 && this.clicks[at] === index;
  }

  face(index) {
    return this.frames[lastAtOrBefore(this.frames, index)][1];
  }

  spoken(name) {
    return this.spokenWords[name] || name;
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

  litSeconds(spans) {
    return spans.reduce((sum, [first, end]) => sum + (end - first), 0) / this.rate;
  }

  // The episodes as review_page.py gathered them, each with the lines of its
  // plays: {name, first, last, count, plays, label}.
  gatherEpisodes(gathered) {
    const episodes = gathered.map(([name, first, last, count]) => ({name, first, last, count, plays: [],
      label: count === 1 ? this.spoken(name) : `${this.spoken(name)} \u00d7${count}`}));
    // A play belongs to the latest episode of its sound that began at or before it.
    const byName = {}, at = {};
    for (const episode of episodes) (byName[episode.name] = byName[episode.name] || []).push(episode);
    for (const [index, names] of this.plays) {
      for (const name of names) {
        const mine = byName[name];
        let k = at[name] || 0;
        while (k + 1 < mine.length && mine[k + 1].first <= index) k++;
        at[name] = k;
        mine[k].plays.push(index);
      }
    }
    return episodes;
  }

  // Every episode of a sound, click, lamp change and new life, in timeline
  // order: {index, kind, text, name, episode}.
  listEvents() {
    const events = [];
    const add = (index, order, kind, text, extra = {}) => events.push({index, order, kind, text, ...extra});
    for (const [index, life] of this.lives) if (index > 0) add(index, 0, "life", `life ${life} begins`);
    for (const index of this.clicks) add(index, 1, "click", "a click on the cancel");
    this.episodes.forEach((episode, n) => add(episode.first, 2, "sound", episode.label,
                                              {name: episode.name, episode: n}));
    for (const [points, lamp, order] of [[this.red, "red", 3], [this.yellow, "yellow", 4]]) {
      let lit = false;
      for (const [index, value] of points) {
        if (lampLit(value) !== lit) {
          lit = !lit;
          add(index, order, "lamp", `${lamp} lamp ${lit ? "lit" : "dark"}`, {name: lamp});
        }
      }
    }
    events.sort((a, b) => a.index - b.index || a.order - b.order);
    return events;
  }

  // How often each sound played, in how many episodes, in the order of
  // their first play.
  soundCounts() {
    const counts = new Map();
    for (const episode of this.episodes) {
      const c = counts.get(episode.name) || {name: episode.name, plays: 0, episodes: 0};
      c.plays += episode.count;
      c.episodes += 1;
      counts.set(episode.name, c);
    }
    return [...counts.values()];
  }

  // Each play as the cockpit audio mixes it: {name, start, end} in lines of
  // the timeline. A sound played again stops its earlier play there, and a
  // new life (the gauge killed) stops everything; end is null for a play
  // that runs out on its own.
  soundPlays() {
    const out = [], latest = {};
    let life = 0;
    const stopAll = (index) => {
      for (const name in latest) if (latest[name].end === null) latest[name].end = index;
    };
    for (const [index, names] of this.plays) {
      while (life + 1 < this.lives.length && this.lives[life + 1][0] <= index) {
        stopAll(this.lives[++life][0]);
      }
      for (const name of names) {
        if (latest[name] && latest[name].end === null) latest[name].end = index;
        latest[name] = {name, start: index, end: null};
        out.push(latest[name]);
      }
    }
    for (life++; life < this.lives.length; life++) stopAll(this.lives[life][0]);
    return out;
  }
}

// ---- The values in the units a pilot reads ------------------------------------

function formatted(value, unit) {
  if (value === null) return "off the scale";
  const text = value.toFixed(2).replace(/\.00$/, "").replace(/(\.\d)0$/, "$1");
  return unit ? `${text} ${unit}` : text;
}

// On the marks of the simulator's scale as the gauge reads them (flight.scale).
function gearText(gear, scale) {
  if (gear === null) return "off the scale";
  const words = gear > scale.fully_out ? "down" : gear < scale.gear_retracted ? "up" : "in transit";
  return `${words} (${formatted(gear)})`;
}

function flapsText(flaps, scale) {
  if (flaps === null) return "off the scale";
  const words = flaps > scale.fully_out ? ", full" : flaps <= 0 ? ", up" : "";
  return `${formatted(flaps / scale.top * 100, "%")}${words} (${formatted(flaps)})`;
}

function glideslopeText(deviation, scale) {
  if (deviation === null) return "off the scale";
  const dots = Math.abs(deviation) / scale.needle_per_dot;
  const needle = `${formatted(deviation)} needle units`;
  if (deviation === 0) return `on the beam (${needle})`;
  const amount = formatted(dots);
  return `${amount} ${amount === "1" ? "dot" : "dots"} ${deviation < 0 ? "below" : "above"} (${needle})`;
}

function yesNo(value) {
  return value === null ? "off the scale" : value !== 0 ? "yes" : "no";
}

function lampText(value) {
  return value === null ? "not drawn" : lampLit(value) ? "lit" : "dark";
}

// ---- Time ---------------------------------------------------------------------

function twoDigits(n) {
  return String(n).padStart(2, "0");
}

// h:mm:ss, with hundredths where asked.
function clockText(seconds, hundredths = false) {
  const whole = hundredths ? Math.floor(seconds * 100 + 1e-6) / 100 : Math.floor(seconds + 1e-9);
  const h = Math.floor(whole / 3600), m = Math.floor(whole % 3600 / 60), s = whole % 60;
  const secondsText = hundredths ? s.toFixed(2).padStart(5, "0") : twoDigits(Math.floor(s));
  return `${h}:${twoDigits(m)}:${secondsText}`;
}

// The date of the recording where the flight file's comments give one.
function recordedDate(comments) {
  for (const line of comments) {
    const m = /\b(\d{4})-(\d{2})-(\d{2})\b/.exec(line);
    if (m) return new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  }
  return null;
}

// The local time of day (seconds since the midnight of the recording's first
// day, so past 24 h on the next day), with the date when it is known.
function timeOfDayText(seconds, date) {
  const days = Math.floor(seconds / 86400);
  const text = clockText(seconds - days * 86400);
  if (!date) return days ? `${text} local, ${days} ${days === 1 ? "day" : "days"} on` : `${text} local`;
  const day = new Date(date.getTime() + days * 86400000);
  return `${text} local, ${day.toISOString().slice(0, 10)}`;
}
