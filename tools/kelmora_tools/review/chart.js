"use strict";
// The flight against time, drawn as tools/plot-flight draws it: height above
// ground (left axis) and vertical speed (right axis); each episode of a
// callout one dot on the height curve, named with its count in a band of its
// own above the curves; and the spans of each lit lamp in a lane of its own
// below them, solid, each with its colour and its own pattern, so that
// neither hides the other. It shows a span of time (the view) and redraws
// only when the view or its size changes; the play head is a line laid over it.

const PLOT = {
  height: "#1f4e9a",
  speed: "#2e7d32",
  red: "#e06666",
  yellow: "#f0c000",
  grid: "#dddddd",
  stem: "#888888",
  mark: "#000000",
  axis: "#333333",
  life: "#555555",
};
// The names' band: lanes of names, one above the other.
const LABEL_LANES = 4, LANE_PX = 15;
// The lamps' lanes, below the curves.
const LAMP_LANE_PX = 11;
const MARGIN = {left: 78, right: 84, top: LABEL_LANES * LANE_PX + 8, bottom: 46 + 2 * LAMP_LANE_PX + 6};
const LABEL_FONT = "11px sans-serif";
const TICK_FONT = "12px sans-serif";
// Room between two names in one lane.
const LABEL_GAP_PX = 8;
// The shortest span a zoom shows, in updates.
const FEWEST_UPDATES = 8;

// The lamps' patterns: the red lamp's lane hatched, the yellow lamp's dotted.
function lampPattern(context, lamp) {
  const tile = document.createElement("canvas");
  tile.width = tile.height = 8;
  const c = tile.getContext("2d");
  c.fillStyle = PLOT[lamp];
  c.fillRect(0, 0, 8, 8);
  c.fillStyle = c.strokeStyle = lamp === "red" ? "#7a0000" : "#6b5200";
  if (lamp === "red") {
    c.lineWidth = 1.5;
    c.beginPath();
    c.moveTo(0, 8);
    c.lineTo(8, 0);
    c.stroke();
  } else {
    c.fillRect(1, 1, 2, 2);
    c.fillRect(5, 5, 2, 2);
  }
  return context.createPattern(tile, "repeat");
}

class Chart {
  constructor(element, flight, seekTime, showHidden) {
    this.element = element;
    this.flight = flight;
    this.seekTime = seekTime;
    this.showHidden = showHidden;
    this.labels = {drawn: [], hidden: 0};  // the episodes in view: named, and how many not
    this.placed = [];                      // {x0, x1, lane, episode} of the names drawn
    this.canvas = element.querySelector("canvas");
    this.playhead = element.querySelector(".playhead");
    this.spanBox = element.querySelector(".span");
    this.context = this.canvas.getContext("2d");
    this.patterns = {red: lampPattern(this.context, "red"), yellow: lampPattern(this.context, "yellow")};
    this.t0 = 0;
    this.t1 = flight.duration;
    this.index = 0;
    this.listen();
    new ResizeObserver(() => this.draw()).observe(element);
  }

  // ---- The view --------------------------------------------------------------

  setView(t0, t1) {
    const full = this.flight.duration;
    const span = Math.min(full, Math.max(t1 - t0, FEWEST_UPDATES / this.flight.rate));
    t0 = Math.max(0, Math.min(t0, full - span));
    this.t0 = t0;
    this.t1 = t0 + span;
    this.draw();
  }

  wholeFlight() {
    this.setView(0, this.flight.duration);
  }

  zoom(factor, around) {
    const span = (this.t1 - this.t0) * factor;
    const share = (around - this.t0) / (this.t1 - this.t0);
    this.setView(around - share * span, around - share * span + span);
  }

  // Keeps the play head in view: playing, the view turns over a page at a time.
  follow(index, paging) {
    const t = index / this.flight.rate, span = this.t1 - this.t0;
    if (t >= this.t0 && t <= this.t1) return;
    if (paging && t > this.t1 && t < this.t1 + span) this.setView(t, t + span);
    else this.setView(t - span / 2, t + span / 2);
  }

  // ---- Geometry --------------------------------------------------------------

  get plotWidth() {
    return Math.max(1, this.width - MARGIN.left - MARGIN.right);
  }

  get plotHeight() {
    return Math.max(1, this.height - MARGIN.top - MARGIN.bottom);
  }

  x(t) {
    return MARGIN.left + (t - this.t0) / (this.t1 - this.t0) * this.plotWidth;
  }

  timeAtClientX(clientX) {
    const px = clientX - this.element.getBoundingClientRect().left - MARGIN.left;
    return this.t0 + Math.max(0, Math.min(1, px / this.plotWidth)) * (this.t1 - this.t0);
  }

  // The first index at or after time t.
  indexFrom(t) {
    return Math.ceil(t * this.flight.rate - 1e-9);
  }

  // ---- The play head -----------------------------------------------------------

  showPlayhead(index) {
    this.index = index;
    const t = index / this.flight.rate;
    const inView = t >= this.t0 && t <= this.t1;
    this.playhead.hidden = !inView;
    if (inView) this.playhead.style.transform = `translateX(${this.x(t).toFixed(1)}px)`;
  }

  // ---- Drawing -----------------------------------------------------------------

  draw() {
    const box = this.element.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    this.width = Math.max(200, Math.floor(box.width));
    this.height = Math.max(160, Math.floor(box.height));
    this.canvas.width = Math.round(this.width * ratio);
    this.canvas.height = Math.round(this.height * ratio);
    this.canvas.style.width = `${this.width}px`;
    this.canvas.style.height = `${this.height}px`;
    const c = this.context;
    c.setTransform(ratio, 0, 0, ratio, 0, 0);
    c.clearRect(0, 0, this.width, this.height);
    this.playhead.style.top = `${MARGIN.top}px`;
    this.playhead.style.height = `${this.plotHeight}px`;

    const flight = this.flight;
    const first = Math.max(0, this.indexFrom(this.t0) - 1);
    const last = Math.min(flight.count - 1, Math.floor(this.t1 * flight.rate) + 1);
    const heightScale = this.heightScale(first, last);
    const speedScale = this.speedScale(first, last);

    this.drawGrid(heightScale);
    this.drawLamps();
    c.save();
    c.beginPath();
    c.rect(MARGIN.left, MARGIN.top, this.plotWidth, this.plotHeight);
    c.clip();
    this.drawLives();
    const speed = flight.shown.vertical_speed_fpm, offScale = flight.offScale, steps = flight.steps.vertical_speed_fpm;
    this.drawCurve(first, last, (k) => (speed[k] === offScale ? NaN : speed[k] / steps), speedScale,
                   PLOT.speed, 1.2);
    this.drawCurve(first, last, (k) => flight.heights[k], heightScale, PLOT.height, 2);
    c.restore();
    this.drawEpisodes(heightScale);
    this.drawAxes(heightScale, speedScale);
    this.showPlayhead(this.index);
    this.element.setAttribute("aria-valuemax", flight.duration.toFixed(2));
  }

  // The height axis: the flight's own range in view, from below the lowest
  // height (0 at most) to above the highest (100 at least).
  heightScale(first, last) {
    let low = 0, high = 100;
    const heights = this.flight.heights;
    for (let k = first; k <= last; k++) {
      const h = heights[k];
      if (h < low) low = h;
      if (h > high) high = h;
    }
    const pad = 0.05 * (high - low);
    return this.scale(low - pad, high + pad);
  }

  // The speed axis: -500 to 500 ft/min at least, a tenth more on each side.
  speedScale(first, last) {
    let low = -500, high = 500;
    const speed = this.flight.shown.vertical_speed_fpm, offScale = this.flight.offScale;
    for (let k = first; k <= last; k++) {
      if (speed[k] === offScale) continue;
      const v = speed[k] / this.flight.steps.vertical_speed_fpm;
      if (v < low) low = v;
      if (v > high) high = v;
    }
    const pad = 0.1 * (high - low);
    return this.scale(low - pad, high + pad);
  }

  scale(min, max) {
    const top = MARGIN.top, height = this.plotHeight;
    return {min, max, y: (v) => top + (max - v) / (max - min) * height};
  }

  drawGrid(heightScale) {
    const c = this.context;
    c.strokeStyle = PLOT.grid;
    c.lineWidth = 1;
    c.beginPath();
    for (const t of timeTickValues(this.t0, this.t1, this.plotWidth / 90)) {
      const x = Math.round(this.x(t)) + 0.5;
      c.moveTo(x, MARGIN.top);
      c.lineTo(x, MARGIN.top + this.plotHeight);
    }
    for (const h of ticks(heightScale.min, heightScale.max, this.plotHeight / 50)) {
      const y = Math.round(heightScale.y(h)) + 0.5;
      c.moveTo(MARGIN.left, y);
      c.lineTo(MARGIN.left + this.plotWidth, y);
    }
    c.stroke();
  }

  // Each lamp's lit spans in its lane below the curves, named at the left.
  drawLamps() {
    const c = this.context, rate = this.flight.rate, below = MARGIN.top + this.plotHeight + 3;
    c.font = LABEL_FONT;
    c.textAlign = "right";
    c.textBaseline = "middle";
    [["red", this.flight.redSpans], ["yellow", this.flight.yellowSpans]].forEach(([lamp, spans], lane) => {
      const top = below + lane * LAMP_LANE_PX;
      c.fillStyle = PLOT.axis;
      c.fillText(lamp, MARGIN.left - 6, top + LAMP_LANE_PX / 2);
      c.strokeStyle = PLOT.grid;
      c.strokeRect(MARGIN.left + 0.5, top + 0.5, this.plotWidth - 1, LAMP_LANE_PX - 2);
      c.fillStyle = this.patterns[lamp];
      for (const [first, end] of spans) {
        if (end / rate < this.t0 || first / rate > this.t1) continue;
        const x0 = Math.max(MARGIN.left, this.x(first / rate));
        const x1 = Math.min(MARGIN.left + this.plotWidth, this.x(end / rate));
        c.fillRect(x0, top, Math.max(1, x1 - x0), LAMP_LANE_PX - 1);
      }
    });
    c.textAlign = "start";
    c.textBaseline = "alphabetic";
  }

  drawLives() {
    if (this.flight.lives.length < 2) return;
    const c = this.context;
    c.strokeStyle = PLOT.life;
    c.fillStyle = PLOT.life;
    c.font = LABEL_FONT;
    c.setLineDash([4, 4]);
    for (const [index, life] of this.flight.lives) {
      const t = index / this.flight.rate;
      if (index === 0 || t < this.t0 || t > this.t1) continue;
      const x = Math.round(this.x(t)) + 0.5;
      c.beginPath();
      c.moveTo(x, MARGIN.top);
      c.lineTo(x, MARGIN.top + this.plotHeight);
      c.stroke();
      c.fillText(`life ${life}`, x + 4, MARGIN.top + 12);
    }
    c.setLineDash([]);
  }

  // A curve thinned to the pixel: where a pixel holds more than one update,
  // it is drawn from the first of them through their lowest and highest to
  // the last, so that no peak is lost at any zoom.
  drawCurve(first, last, valueAt, scale, colour, width) {
    const c = this.context, rate = this.flight.rate;
    c.strokeStyle = colour;
    c.lineWidth = width;
    c.lineJoin = "round";
    c.beginPath();
    let pen = false;
    const to = (x, v) => {
      if (pen) c.lineTo(x, scale.y(v));
      else c.moveTo(x, scale.y(v));
      pen = true;
    };
    const perPixel = (last - first + 1) / this.plotWidth;
    if (perPixel < 2) {
      for (let k = first; k <= last; k++) {
        const v = valueAt(k);
        if (Number.isNaN(v)) pen = false;
        else to(this.x(k / rate), v);
      }
    } else {
      const span = this.t1 - this.t0;
      let k = first;
      for (let px = 0; px < this.plotWidth && k <= last; px++) {
        const end = Math.min(last + 1, this.indexFrom(this.t0 + (px + 1) * span / this.plotWidth));
        let low = Infinity, high = -Infinity, firstValue = NaN, lastValue = NaN;
        for (; k < end; k++) {
          const v = valueAt(k);
          if (Number.isNaN(v)) continue;
          if (Number.isNaN(firstValue)) firstValue = v;
          lastValue = v;
          if (v < low) low = v;
          if (v > high) high = v;
        }
        if (Number.isNaN(firstValue)) {
          pen = false;
          continue;
        }
        const x = MARGIN.left + px + 0.5;
        to(x, firstValue);
        to(x, low);
        to(x, high);
        to(x, lastValue);
      }
    }
    c.stroke();
  }

  // Each episode in view one dot on the height curve at its first play in
  // view, and its name, with a bar under it to its last play, in the first lane of the band
  // where it fits, with a dotted stem down. A name that fits in no lane is
  // counted as hidden, never dropped without a word.
  drawEpisodes(scale) {
    const c = this.context, rate = this.flight.rate;
    c.font = LABEL_FONT;
    const ends = new Array(LABEL_LANES).fill(-Infinity);  // each lane's right end so far
    this.labels = {drawn: [], hidden: 0};
    this.placed = [];
    const top = MARGIN.top, bottom = MARGIN.top + this.plotHeight;
    this.flight.episodes.forEach((episode, n) => {
      const plays = episode.plays.filter((i) => i / rate >= this.t0 && i / rate <= this.t1 &&
                                                 this.flight.height(i) !== null);
      if (!plays.length) return;
      const x = this.x(plays[0] / rate), y = scale.y(this.flight.height(plays[0]));
      const xEnd = this.x(plays[plays.length - 1] / rate);
      c.fillStyle = PLOT.mark;
      c.beginPath();
      c.arc(x, y, 3.5, 0, 2 * Math.PI);
      c.fill();
      const width = c.measureText(episode.label).width;
      const x0 = Math.max(MARGIN.left, Math.min(x - 2, MARGIN.left + this.plotWidth - width));
      const lane = ends.findIndex((end) => end + LABEL_GAP_PX <= x0);
      if (lane < 0) {
        this.labels.hidden++;
        return;
      }
      ends[lane] = Math.max(x0 + width, xEnd);
      this.labels.drawn.push(n);
      this.placed.push({x0, x1: x0 + width, lane, episode, x, xEnd, y});
    });
    // The stems first, then the names on a clear ground over them, so that
    // a stem passing a lower lane never runs through a name.
    c.strokeStyle = PLOT.stem;
    c.lineWidth = 1;
    c.setLineDash([2, 3]);
    c.beginPath();
    for (const p of this.placed) {
      c.moveTo(p.x, (p.lane + 1) * LANE_PX + 3);
      c.lineTo(p.x, Math.max(top, Math.min(bottom, p.y - 4)));
    }
    c.stroke();
    c.setLineDash([]);
    for (const p of this.placed) {
      const baseline = (p.lane + 1) * LANE_PX;
      c.clearRect(p.x0 - 1, baseline - LANE_PX + 5, p.x1 - p.x0 + 2, LANE_PX - 3);
      c.fillStyle = PLOT.mark;
      c.fillText(p.episode.label, p.x0, baseline);
      // The episode's extent, from its first play in view to its last.
      if (p.xEnd - p.x >= 2) c.fillRect(p.x, baseline + 2, p.xEnd - p.x, 2);
    }
    this.showHidden(this.labels.hidden);
  }

  // The episode whose name is under a point of the chart, if any.
  nameAt(px, py) {
    return this.placed.find((p) => px >= p.x0 && px <= p.x1 && py <= (p.lane + 1) * LANE_PX + 3 &&
                                   py >= p.lane * LANE_PX) || null;
  }

  drawAxes(heightScale, speedScale) {
    const c = this.context, left = MARGIN.left, right = MARGIN.left + this.plotWidth;
    const top = MARGIN.top, bottom = MARGIN.top + this.plotHeight;
    c.strokeStyle = PLOT.axis;
    c.lineWidth = 1;
    c.strokeRect(left + 0.5, top + 0.5, this.plotWidth - 1, this.plotHeight - 1);
    c.font = TICK_FONT;

    c.fillStyle = PLOT.axis;
    c.textAlign = "center";
    c.textBaseline = "top";
    const below = bottom + 2 * LAMP_LANE_PX + 6;
    const timeTicks = timeTickValues(this.t0, this.t1, this.plotWidth / 90);
    for (const t of timeTicks) c.fillText(timeTickText(t, timeTicks), this.x(t), below);
    c.fillText(timeTicks.clock ? "time from the start (h:mm:ss)" : "time from the start (s)",
               left + this.plotWidth / 2, below + 18);

    c.textBaseline = "middle";
    c.textAlign = "right";
    c.fillStyle = PLOT.height;
    const heightTicks = ticks(heightScale.min, heightScale.max, this.plotHeight / 50);
    for (const h of heightTicks) c.fillText(tickText(h, heightTicks), left - 6, heightScale.y(h));
    c.textAlign = "left";
    c.fillStyle = PLOT.speed;
    const speedTicks = ticks(speedScale.min, speedScale.max, this.plotHeight / 50);
    for (const v of speedTicks) c.fillText(tickText(v, speedTicks), right + 6, speedScale.y(v));

    c.textAlign = "center";
    c.textBaseline = "alphabetic";
    for (const [text, colour, x, turn] of [["height above ground (ft)", PLOT.height, 16, -1],
                                           ["vertical speed (ft/min)", PLOT.speed, this.width - 12, 1]]) {
      c.save();
      c.translate(x, top + this.plotHeight / 2);
      c.rotate(turn * Math.PI / 2);
      c.fillStyle = colour;
      c.fillText(text, 0, 0);
      c.restore();
    }
    c.textAlign = "start";
  }

  // ---- Seeking and zooming with the pointer -----------------------------------

  listen() {
    const element = this.element;
    let dragging = null;
    element.addEventListener("pointerdown", (e) => {
      if (e.button !== 0) return;
      element.focus();
      element.setPointerCapture(e.pointerId);
      const t = this.timeAtClientX(e.clientX);
      if (e.shiftKey) {
        dragging = {from: t};
        this.showSpan(t, t);
      } else {
        dragging = {seeking: true};
        this.seekTime(t);
      }
      e.preventDefault();
    });
    element.addEventListener("pointermove", (e) => {
      if (!dragging) {
        // A name's tooltip: what the module calls the sound.
        const box = element.getBoundingClientRect();
        const under = this.nameAt(e.clientX - box.left, e.clientY - box.top);
        element.title = under ? `${under.episode.label}: the module's sound ${under.episode.name}` : "";
        return;
      }
      const t = this.timeAtClientX(e.clientX);
      if (dragging.seeking) this.seekTime(t);
      else this.showSpan(dragging.from, t);
    });
    const stop = (e) => {
      if (!dragging) return;
      const from = dragging.from;
      dragging = null;
      this.spanBox.hidden = true;
      if (from === undefined || e.type === "pointercancel") return;
      const to = this.timeAtClientX(e.clientX);
      if (Math.abs(this.x(to) - this.x(from)) >= 4) this.setView(Math.min(from, to), Math.max(from, to));
    };
    element.addEventListener("pointerup", stop);
    element.addEventListener("pointercancel", stop);
    // The wheel scrolls the page; with Ctrl or Shift it zooms around the
    // pointer. (With Shift, browsers turn the wheel sideways.)
    element.addEventListener("wheel", (e) => {
      if (!e.ctrlKey && !e.shiftKey) return;
      e.preventDefault();
      const delta = e.deltaY || e.deltaX;
      if (delta) this.zoom(delta > 0 ? 1.25 : 0.8, this.timeAtClientX(e.clientX));
    }, {passive: false});
  }

  showSpan(from, to) {
    const x0 = this.x(Math.min(from, to)), x1 = this.x(Math.max(from, to));
    Object.assign(this.spanBox.style, {left: `${x0}px`, width: `${x1 - x0}px`, top: `${MARGIN.top}px`,
                                       height: `${this.plotHeight}px`});
    this.spanBox.hidden = false;
  }
}

// Round values from min to max, about `count` of them: steps of 1, 2 or 5 times a power of ten.
function ticks(min, max, count) {
  const raw = (max - min) / Math.max(1, count);
  if (!(raw > 0) || !Number.isFinite(raw)) return [min];
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw);
  const out = [];
  for (let i = Math.ceil(min / step); i * step <= max + step * 1e-9; i++) out.push(i * step);
  return out;
}

// Time ticks: in seconds over a short view, else at round steps of the clock.
const CLOCK_STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600];

function timeTickValues(t0, t1, count) {
  const raw = (t1 - t0) / Math.max(1, count);
  if (t1 - t0 < 60 || !(raw > 0)) return Object.assign(ticks(t0, t1, count), {clock: false});
  const step = CLOCK_STEPS.find((s) => s >= raw) || Math.ceil(raw / 21600) * 21600;
  const out = [];
  for (let i = Math.ceil(t0 / step); i * step <= t1 + 1e-9; i++) out.push(i * step);
  return Object.assign(out, {clock: true});
}

function timeTickText(t, all) {
  return all.clock ? clockText(t) : tickText(t, all);
}

function tickText(value, all) {
  const step = all.length > 1 ? all[1] - all[0] : 1;
  const decimals = Math.max(0, Math.min(6, -Math.floor(Math.log10(step) + 1e-9)));
  return value.toFixed(decimals);
}
