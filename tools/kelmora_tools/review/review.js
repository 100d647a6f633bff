"use strict";
// The page: the player, the chart, the gauge's face, the state at the play
// head and the events, kept on one play head (a line of the log), and the
// keys. window.kelmoraReview is the small interface the tests drive.

// The play head follows the cockpit audio while it plays; without the audio
// (none named, or it cannot be loaded) it runs on the page's own clock.
class Player {
  constructor(flight, audio, moved, notice) {
    this.flight = flight;
    this.audio = audio;
    this.moved = moved;
    this.notice = notice;
    this.index = 0;
    this.playing = false;
    this.clock = null;  // {index, at}: where the clock started, and when (ms)
    if (audio) {
      audio.addEventListener("error", () => this.withoutAudio("could not be loaded"));
      audio.addEventListener("ended", () => {
        if (!this.playing) return;
        if (this.index < flight.count - 1) this.withoutAudio("ended before the flight");
        else this.pause();
      });
    }
    this.tick = this.tick.bind(this);
  }

  withoutAudio(why) {
    if (!this.audio) return;
    this.notice(`The cockpit audio ${this.flight.audio} ${why}: the flight plays without sound.`);
    this.audio.pause();
    this.audio = null;
    if (this.playing) this.clock = {index: this.index, at: performance.now()};
  }

  toggle() {
    if (this.playing) this.pause();
    else this.play();
  }

  play() {
    if (this.playing) return;
    if (this.index >= this.flight.count - 1) this.seek(0);
    this.playing = true;
    this.clock = {index: this.index, at: performance.now()};
    if (this.audio) {
      this.audio.currentTime = this.index / this.flight.rate;
      this.audio.play().catch((error) => {
        if (error.name !== "AbortError") this.withoutAudio(`could not be played (${error.message})`);
      });
    }
    this.moved(this.index, true);
    requestAnimationFrame(this.tick);
  }

  pause() {
    if (!this.playing) return;
    this.playing = false;
    if (this.audio) this.audio.pause();
    this.moved(this.index, false);
  }

  seek(index) {
    this.index = this.flight.clamp(index);
    if (this.audio) this.audio.currentTime = this.index / this.flight.rate;
    this.clock = {index: this.index, at: performance.now()};
    this.moved(this.index, this.playing);
  }

  // Where the flight is now, in seconds of the timeline.
  now() {
    if (this.audio) return this.audio.currentTime;
    return this.clock.index / this.flight.rate + (performance.now() - this.clock.at) / 1000;
  }

  tick() {
    if (!this.playing) return;
    const t = this.now();
    // A line's time is where it starts; the small allowance keeps a time set
    // to index / rate on that index.
    const index = this.flight.clamp(Math.floor(t * this.flight.rate + 1e-6));
    if (index !== this.index) {
      this.index = index;
      this.moved(index, true);
    }
    // The last update sounds to the end of the audio; without it, the play
    // head stops on it.
    if (t >= this.flight.duration || (!this.audio && index === this.flight.count - 1)) this.pause();
    else if (this.playing) requestAnimationFrame(this.tick);
  }
}

function formatted(value, unit) {
  if (value === null) return "off the scale";
  const text = value.toFixed(2).replace(/\.00$/, "").replace(/(\.\d)0$/, "$1");
  return unit ? `${text} ${unit}` : text;
}

function seconds(t) {
  return `${t.toFixed(2)} s`;
}

function lampText(value) {
  if (value === null) return "not drawn";
  return `${lampLit(value) ? "lit" : "dark"} (${value})`;
}

class Review {
  constructor(flight) {
    this.flight = flight;
    this.element = (id) => document.getElementById(id);
    this.noticeLine = this.element("notice");
    this.chart = new Chart(this.element("chart"), flight, (t) => this.player.seek(Math.round(t * flight.rate)));
    this.faces = this.showFaces();
    this.eventItems = this.listEvents();
    this.player = new Player(flight, this.element("audio"), (index, playing) => this.show(index, playing),
                             (text) => this.notice(text));
    this.shownFace = -1;
    this.shownEvent = -1;
    this.wire();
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

  listEvents() {
    const list = this.element("events");
    this.element("no-events").hidden = this.flight.events.length > 0;
    list.hidden = this.flight.events.length === 0;
    const items = document.createDocumentFragment();
    const buttons = this.flight.events.map((event, n) => {
      const item = document.createElement("li");
      item.className = `event ${event.kind}`;
      const button = document.createElement("button");
      button.type = "button";
      button.dataset.event = n;
      const height = this.flight.height(event.index);
      for (const [kind, text] of [["time", seconds(event.index / this.flight.rate)],
                                  ["height", height === null ? "no height" : formatted(height, "ft")],
                                  ["kind", event.kind], ["what", event.text]]) {
        const cell = document.createElement("span");
        cell.className = kind;
        cell.textContent = text;
        button.append(cell);
      }
      item.append(button);
      items.append(item);
      return button;
    });
    list.append(items);
    list.addEventListener("click", (e) => {
      const button = e.target.closest("button[data-event]");
      if (button) this.player.seek(this.flight.events[Number(button.dataset.event)].index);
    });
    return buttons;
  }

  wire() {
    const flight = this.flight, chart = this.chart;
    this.element("play").addEventListener("click", () => this.player.toggle());
    const around = () => this.player.index / flight.rate;
    this.element("zoom-in").addEventListener("click", () => chart.zoom(0.5, around()));
    this.element("zoom-out").addEventListener("click", () => chart.zoom(2, around()));
    this.element("zoom-all").addEventListener("click", () => chart.wholeFlight());
    document.addEventListener("keydown", (e) => {
      if (e.ctrlKey || e.metaKey || e.altKey) return;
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
  }

  // Everything that shows the play head, brought to line `index`.
  show(index, playing) {
    const flight = this.flight;
    this.chart.follow(index, playing);
    this.chart.showPlayhead(index);
    const t = index / flight.rate;
    this.element("play").textContent = playing ? "Pause" : "Play";
    this.element("clock").textContent = `${seconds(t)} of ${seconds(flight.duration)}`;
    const chart = this.element("chart");
    chart.setAttribute("aria-valuenow", t.toFixed(2));
    chart.setAttribute("aria-valuetext", `${seconds(t)}, update ${flight.update(index)}`);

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
    cell("time", `${seconds(t)} of ${seconds(flight.duration)}`);
    cell("update", `life ${life}, update ${flight.update(index)} (time_s ${flight.timeS(index).toFixed(2)})`);
    cell("height_ft", height === null ? "not given" : formatted(height, "ft"));
    cell("vertical_speed_fpm", formatted(flight.value("vertical_speed_fpm", index), "ft/min"));
    cell("airspeed_kt", formatted(flight.value("airspeed_kt", index), "kt"));
    for (const name of ["gear", "flaps", "gs_dev", "on_ground"]) cell(name, formatted(flight.value(name, index)));
    cell("click", flight.clicked(index) ? "yes" : "no");
    const plays = flight.playsAt(index);
    cell("plays", plays.length ? plays.join(", ") : "none");
    cell("red", lampText(red));
    cell("yellow", lampText(yellow));
    this.showEvent(index);
  }

  // The latest event at or before the play head is marked in the list, and
  // the list scrolled to show it.
  showEvent(index) {
    const events = this.flight.events;
    let low = 0, high = events.length - 1, found = -1;
    while (low <= high) {
      const middle = (low + high) >> 1;
      if (events[middle].index <= index) {
        found = middle;
        low = middle + 1;
      } else {
        high = middle - 1;
      }
    }
    if (found === this.shownEvent) return;
    if (this.shownEvent >= 0) this.eventItems[this.shownEvent].removeAttribute("aria-current");
    this.shownEvent = found;
    if (found < 0) return;
    const button = this.eventItems[found];
    button.setAttribute("aria-current", "true");
    const list = this.element("events"), item = button.parentElement;
    if (item.offsetTop < list.scrollTop || item.offsetTop + item.offsetHeight > list.scrollTop + list.clientHeight)
      list.scrollTop = item.offsetTop - list.clientHeight / 2;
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
    view() {
      return {start_s: review.chart.t0, end_s: review.chart.t1};
    },
    events() {
      return review.flight.events.map((e) => ({index: e.index, kind: e.kind, text: e.text}));
    },
  };
})();
