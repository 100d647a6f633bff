"use strict";
// The page: the player, the chart, the gauge's face, the state at the play
// head, the track and the events, kept on one play head (a line of the log),
// and the keys. window.kelmoraReview is the small interface the tests drive.

const SPEEDS = [0.25, 0.5, 1, 2, 5, 10, 30, 60];

// The play head runs on the page's clock at the chosen speed. The sound is
// handed to the audio a little ahead, each play at its line's moment of that
// clock; the clock starts when the audio does, so that every callout is heard
// at its mark.
class Player {
  constructor(flight, moved, notice) {
    this.flight = flight;
    this.sound = new CockpitSound(flight);
    this.moved = moved;
    this.notice = notice;
    this.index = 0;
    this.speed = 1;
    this.playing = false;
    this.clock = null;  // {index, at}: where the clock started, and when (ms)
    this.tick = this.tick.bind(this);
  }

  toggle() {
    if (this.playing) this.pause();
    else this.play();
  }

  play() {
    if (this.playing) return;
    if (this.index >= this.flight.count - 1) this.seek(0);
    this.playing = true;
    this.restart();
    this.moved(this.index, true);
    requestAnimationFrame(this.tick);
  }

  // Starts the clocks and the sound again from the play head.
  restart() {
    const audio = this.playing ? this.sound.start(this.index, this.speed) : null;
    if (!this.playing) this.sound.stop();
    const delay = audio ? (this.sound.session.at - audio.currentTime) * 1000 : 0;
    this.clock = {index: this.index, at: performance.now() + delay};
  }

  pause() {
    if (!this.playing) return;
    this.playing = false;
    this.restart();
    this.moved(this.index, false);
  }

  seek(index) {
    this.index = this.flight.clamp(index);
    this.restart();
    this.moved(this.index, this.playing);
  }

  setSpeed(speed) {
    this.speed = speed;
    this.restart();
  }

  // Where the play head is now, as a fractional line.
  now() {
    const elapsed = Math.max(0, performance.now() - this.clock.at) / 1000;
    return this.clock.index + elapsed * this.speed * this.flight.rate;
  }

  tick() {
    if (!this.playing) return;
    this.sound.feed();
    const at = this.now();
    // The small allowance keeps a time set to index / rate on that index.
    const index = this.flight.clamp(Math.floor(at + 1e-6));
    if (index !== this.index) {
      this.index = index;
      this.moved(index, true);
    }
    if (at >= this.flight.count - 1) this.pause();
    else requestAnimationFrame(this.tick);
  }
}

function speedText(speed) {
  return `${speed}\u00d7`;
}

class Review {
  constructor(flight) {
    this.flight = flight;
    this.element = (id) => document.getElementById(id);
    this.noticeLine = this.element("notice");
    this.date = recordedDate(flight.comments);
    this.chart = new Chart(this.element("chart"), flight, (t) => this.player.seek(Math.round(t * flight.rate)),
                           (hidden) => this.showHidden(hidden));
    this.track = Track.wanted(flight) ? new Track(this.element("track"), flight) : null;
    this.element("track-figure").hidden = !this.track;
    this.faces = this.showFaces();
    this.showContext();
    this.showSummary();
    this.events = new EventList(this.element("events"), flight, (index) => this.player.seek(index),
                                (n) => this.describe(n));
    this.showFilter();
    this.showPrintEpisodes();
    this.player = new Player(flight, (index, playing) => this.show(index, playing), (text) => this.notice(text));
    const sound = this.player.sound, lacking = flight.soundCounts().map((c) => c.name).filter((n) => !(n in sound.samples));
    if (!sound.carried) this.notice("This page carries no sounds of the gauge: it plays in silence.");
    else if (lacking.length) this.notice(`The module gave no sound for ${lacking.join(", ")}: the page plays ` +
                                         `${lacking.length === 1 ? "it" : "them"} in silence.`);
    this.element("row-time_of_day").hidden = !flight.has("time_of_day");
    this.element("row-position").hidden = !this.track;
    this.shownFace = -1;
    this.wire();
    this.showSpeed();
    this.show(0, false);
  }

  notice(text) {
    this.noticeLine.textContent = text;
  }

  // One picture per distinct face, enlarged by a whole factor to about 260
  // pixels high, with square pixels; only the face at the play head shows.
  showFaces() {
    const holder = this.element("faces");
    return this.flight.faces.map((face) => {
      const image = new Image();
      const enlarged = Math.max(1, Math.round(264 / face.height));
      image.src = `data:image/png;base64,${face.png}`;
      image.width = face.width * enlarged;
      image.height = face.height * enlarged;
      image.hidden = true;
      holder.append(image);
      return image;
    });
  }

  // Where the flight comes from and what its import assumed: one line, and
  // every comment line of the flight file when unfolded.
  showContext() {
    const comments = this.flight.comments, list = this.element("context-lines");
    if (!comments.length) {
      this.element("context").hidden = true;
      return;
    }
    const imported = /^Imported by \S+ from (.*?): (.*?)\.?$/.exec(comments[0]);
    const parts = imported ? [imported[1], imported[2]] : [comments[0]];
    if (this.date) parts.push(this.date.toISOString().slice(0, 10));
    const assumed = comments.length - 1;
    if (assumed) parts.push(`${assumed} more ${assumed === 1 ? "line" : "lines"} of the flight file: open to read`);
    this.element("context-line").textContent = `Source: ${parts.join(" \u00b7 ")}`;
    for (const line of comments) {
      const item = document.createElement("li");
      item.textContent = line;
      list.append(item);
    }
  }

  // Each callout counted, with its episodes, and the time under each lamp.
  showSummary() {
    const flight = this.flight, list = this.element("summary");
    const add = (text) => {
      const item = document.createElement("li");
      item.textContent = text;
      list.append(item);
    };
    const counts = flight.soundCounts();
    if (!counts.length) add("No callout.");
    for (const c of counts) {
      add(`${flight.spoken(c.name)}: ${c.plays} ${c.plays === 1 ? "time" : "times"}` +
          (c.episodes > 1 ? ` in ${c.episodes} episodes` : c.plays > 1 ? " in one episode" : ""));
    }
    for (const [lamp, spans] of [["red", flight.redSpans], ["yellow", flight.yellowSpans]])
      add(`${lamp} lamp lit ${clockText(flight.litSeconds(spans))} in all`);
  }

  showFilter() {
    const select = this.element("filter-callout"), kinds = this.element("filter-kinds");
    for (const c of this.flight.soundCounts()) {
      const option = document.createElement("option");
      option.value = c.name;
      option.textContent = this.flight.spoken(c.name);
      select.append(option);
    }
    const changed = () => {
      const shown = new Set([...kinds.querySelectorAll("input:checked")].map((box) => box.value));
      const count = this.events.filter(shown, select.value || null);
      this.element("filter-count").textContent = `${count} of ${this.flight.events.length} shown`;
    };
    for (const [kind, words] of EVENT_KINDS) {
      const label = document.createElement("label"), box = document.createElement("input");
      box.type = "checkbox";
      box.value = kind;
      box.checked = true;
      box.id = `filter-${kind}`;
      box.addEventListener("change", changed);
      label.append(box, ` ${words}`);
      kinds.append(label);
    }
    select.addEventListener("change", changed);
    changed();
    this.element("no-events").hidden = this.flight.events.length > 0;
  }

  // What the print shows of the events: every episode, one line each.
  showPrintEpisodes() {
    const list = this.element("print-episodes");
    for (const episode of this.flight.episodes) {
      const item = document.createElement("li");
      item.textContent = this.episodeText(episode);
      list.append(item);
    }
  }

  // "don't sink ×41, 0:14:08-0:15:40, 1,180-910 ft"
  episodeText(episode) {
    const flight = this.flight, when = (i) => this.clockAt(i);
    const feet = (i) => {
      const h = flight.height(i);
      return h === null ? "?" : Math.round(h).toLocaleString("en");
    };
    const span = episode.count === 1 ? when(episode.first) : `${when(episode.first)}\u2013${when(episode.last)}`;
    const last = flight.height(episode.last), between = last !== null && last < 0 ? " to " : "\u2013";
    const heights = episode.count === 1 ? `${feet(episode.first)} ft` : `${feet(episode.first)}${between}${feet(episode.last)} ft`;
    return `${episode.label}, ${span}, ${heights}`;
  }

  // The time of a line as the list gives it: the local time of day where the
  // flight has it, else from the start.
  clockAt(index) {
    const tod = this.flight.value("time_of_day", index);
    if (tod !== null) return clockText(tod - Math.floor(tod / 86400) * 86400);
    return clockText(index / this.flight.rate);
  }

  // The text of an event in the list: {time, height, kind, what, title}.
  describe(event) {
    const flight = this.flight, height = flight.height(event.index);
    const base = {time: this.clockAt(event.index), height: height === null ? "no height" : formatted(height, "ft"),
                  kind: event.kind, what: event.text, title: ""};
    if (event.kind !== "sound") return base;
    const episode = flight.episodes[event.episode];
    return {...base, what: this.episodeText(episode), title: `the module's sound ${episode.name}`};
  }

  showHidden(hidden) {
    this.element("chart-note").textContent = hidden ?
      `${hidden} ${hidden === 1 ? "name does" : "names do"} not fit at this zoom: zoom in to see ` +
      `${hidden === 1 ? "it" : "them"}, or find ${hidden === 1 ? "it" : "them"} in the events below.` : "";
  }

  showSpeed() {
    const speed = this.player.speed, sound = this.player.sound;
    let note = "";
    if (!sound.carried) note = "no sound";
    else if (!sound.audible(speed)) note = `sound muted above ${speedText(LOUDEST_SPEED)}`;
    else if (speed !== 1) note = "callouts at their own pace";
    this.element("speed-note").textContent = note;
  }

  wire() {
    const flight = this.flight, chart = this.chart;
    this.element("play").addEventListener("click", () => this.player.toggle());
    const around = () => this.player.index / flight.rate;
    this.element("zoom-in").addEventListener("click", () => chart.zoom(0.5, around()));
    this.element("zoom-out").addEventListener("click", () => chart.zoom(2, around()));
    this.element("zoom-all").addEventListener("click", () => chart.wholeFlight());
    this.element("speed").addEventListener("change", (e) => {
      this.player.setSpeed(Number(e.target.value));
      this.showSpeed();
    });
    document.addEventListener("keydown", (e) => {
      if (e.ctrlKey || e.metaKey || e.altKey || e.defaultPrevented) return;
      // A control keeps the keys it has a use for: Space and Enter press a
      // button, a list or a box takes its arrows.
      const control = e.target.closest("button, select, input, summary, a, [role=tree]");
      if (control && (e.key === " " || e.key === "Enter")) return;
      if (control && control.matches("select, input") && e.key.startsWith("Arrow")) return;
      const index = this.player.index, second = Math.round(flight.rate);
      switch (e.key) {
        case " ": this.player.toggle(); break;
        case "ArrowLeft": this.player.seek(index - (e.shiftKey ? second : 1)); break;
        case "ArrowRight": this.player.seek(index + (e.shiftKey ? second : 1)); break;
        case "Home": this.player.seek(0); break;
        case "End": this.player.seek(flight.count - 1); break;
        case "+": case "=": chart.zoom(0.5, around()); break;
        case "-": chart.zoom(2, around()); break;
        case "0": chart.wholeFlight(); break;
        default: return;
      }
      e.preventDefault();
    });
    // Paper shows the whole flight, at the paper's width.
    let before = null;
    window.addEventListener("beforeprint", () => {
      before = {t0: chart.t0, t1: chart.t1};
      chart.wholeFlight();
    });
    window.addEventListener("afterprint", () => {
      if (before) chart.setView(before.t0, before.t1);
    });
  }

  // Everything that shows the play head, brought to line `index`.
  show(index, playing) {
    const flight = this.flight;
    this.chart.follow(index, playing);
    this.chart.showPlayhead(index);
    if (this.track) this.track.show(index);
    const t = index / flight.rate;
    this.element("play").textContent = playing ? "Pause" : "Play";
    this.element("clock").textContent = `${clockText(t)} of ${clockText(flight.duration)}`;
    const chart = this.element("chart");
    chart.setAttribute("aria-valuenow", t.toFixed(2));
    chart.setAttribute("aria-valuetext", `${clockText(t)}, update ${flight.update(index)}`);

    const face = flight.face(index);
    if (face !== this.shownFace) {
      if (this.shownFace >= 0) this.faces[this.shownFace].hidden = true;
      this.faces[face].hidden = false;
      this.shownFace = face;
    }
    const red = flight.lamp(flight.red, index), yellow = flight.lamp(flight.yellow, index);
    this.faces[face].alt = `The gauge's face: the red lamp ${lampLit(red) ? "lit" : "dark"}, ` +
                           `the yellow lamp ${lampLit(yellow) ? "lit" : "dark"}`;
    for (const [id, value] of [["lamp-red", red], ["lamp-yellow", yellow]]) {
      const lamp = this.element(id);
      lamp.classList.toggle("lit", lampLit(value));
      lamp.querySelector("b").textContent = lampLit(value) ? "lit" : "dark";
    }

    const cell = (name, text) => { this.element(`state-${name}`).textContent = text; };
    const life = flight.life(index)[1], height = flight.height(index);
    cell("time", `${clockText(t, true)} from the start`);
    const tod = flight.value("time_of_day", index);
    if (tod !== null) cell("time_of_day", timeOfDayText(tod, this.date));
    cell("update", `life ${life}, update ${flight.update(index)} (time_s ${flight.timeS(index).toFixed(2)})`);
    cell("height_ft", height === null ? "not given" : formatted(height, "ft"));
    cell("vertical_speed_fpm", formatted(flight.value("vertical_speed_fpm", index), "ft/min"));
    cell("airspeed_kt", formatted(flight.value("airspeed_kt", index), "kt"));
    cell("gear", gearText(flight.value("gear", index), flight.scale));
    cell("flaps", flapsText(flight.value("flaps", index), flight.scale));
    cell("gs_dev", glideslopeText(flight.value("gs_dev", index), flight.scale));
    cell("on_ground", yesNo(flight.value("on_ground", index)));
    if (this.track) {
      const p = this.track.position(index);
      cell("position", p ? `${p.lat.toFixed(5)}, ${p.lon.toFixed(5)}` : "not given");
    }
    cell("click", flight.clicked(index) ? "yes" : "no");
    const plays = flight.playsAt(index);
    cell("plays", plays.length ? plays.map((name) => flight.spoken(name)).join(", ") : "none");
    cell("red", lampText(red));
    cell("yellow", lampText(yellow));
    this.events.showCurrent(index);
  }

  // What the tests read: the play head's line as the event log gives it.
  state() {
    const flight = this.flight, index = this.player.index;
    return {
      time_s: flight.timeS(index),
      update: flight.update(index),
      height_ft: flight.height(index),
      red: flight.lamp(flight.red, index),
      yellow: flight.lamp(flight.yellow, index),
      plays: flight.playsAt(index),
    };
  }
}

(function () {
  let review = null;
  const ready = loadFlight().then((flight) => {
    review = new Review(flight);
    return true;
  }, (error) => {
    document.getElementById("notice").textContent = `This page cannot show the flight: ${error.message}`;
    throw error;
  });
  window.kelmoraReview = {
    ready,
    // The play head on the line round(seconds x rate) of the timeline.
    seek(seconds) {
      review.player.seek(Math.round(seconds * review.flight.rate));
    },
    state() {
      return review.state();
    },
    index() {
      return review.player.index;
    },
    playing() {
      return review.player.playing;
    },
    speed() {
      return review.player.speed;
    },
    view() {
      return {start_s: review.chart.t0, end_s: review.chart.t1};
    },
    // The items of the events list: {index, kind, text, name, count}.
    events() {
      return review.flight.events.map((e) => ({index: e.index, kind: e.kind, text: e.text, name: e.name || null,
        count: e.kind === "sound" ? review.flight.episodes[e.episode].count : null}));
    },
    episodes() {
      return review.flight.episodes.map((e) => ({name: e.name, first: e.first, last: e.last, count: e.count,
                                                 plays: e.plays}));
    },
    // The episodes in the chart's view: those named, and how many are not.
    labels() {
      return review.chart.labels;
    },
    // The sound as the page plays it: what it hands the audio, and the whole
    // mix rendered offline, as base64 of 16-bit little-endian samples.
    schedule() {
      return review.player.sound.schedule();
    },
    async rendered() {
      const samples = await review.player.sound.render();
      let text = "";
      const bytes = new Uint8Array(samples.buffer);
      for (let k = 0; k < bytes.length; k += 0x8000) text += String.fromCharCode(...bytes.subarray(k, k + 0x8000));
      return btoa(text);
    },
    sounding() {
      const sound = review.player.sound;
      return {state: sound.context ? sound.context.state : null, sources: sound.sources.length};
    },
  };
})();
