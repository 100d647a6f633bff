"use strict";
// The flight against time, drawn as tools/plot-flight draws it: height above
// ground (left axis) and vertical speed (right axis), each sound a dot on the
// height curve with its name above it, and the spans of each lit lamp shaded
// in its colour. It shows a span of time (the view) and redraws only when the
// view or its size changes; the play head is a line laid over it.

const PLOT = {
  height: "#1f4e9a",
  speed: "#2e7d32",
  red: "rgba(224, 0, 0, 0.28)",
  yellow: "rgba(240, 192, 0, 0.28)",
  grid: "#dddddd",
  stem: "#888888",
  mark: "#000000",
  axis: "#333333",
  life: "#555555",
};
const MARGIN = {left: 78, right: 84, top: 12, bottom: 46};
const LABEL_FONT = "11px sans-serif";
const TICK_FONT = "12px sans-serif";
// Rotated labels: the width of one across, and the room above each mark.
const LABEL_ACROSS_PX = 13, LABEL_GAP_PX = 12;
// Past this many marks in view, the names would only hide each other.
const MOST_LABELS = 600;
// The shortest span a zoom shows, in updates.
const FEWEST_UPDATES = 8;

class Chart {
  constructor(element, flight, seekTime) {
    this.element = element;
    this.flight = flight;
    this.seekTime = seekTime;
    this.canvas = element.querySelector("canvas");
    this.playhead = element.querySelector(".playhead");
    this.spanBox = element.querySelector(".span");
    this.context = this.canvas.getContext("2d");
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
    const marks = this.marksInView();
    const heightScale = this.heightScale(first, last, marks);
    const speedScale = this.speedScale(first, last);

    this.drawGrid(heightScale);
    c.save();
    c.beginPath();
    c.rect(MARGIN.left, MARGIN.top, this.plotWidth, this.plotHeight);
    c.clip();
    this.drawSpans(flight.redSpans, PLOT.red);
    this.drawSpans(flight.yellowSpans, PLOT.yellow);
    this.drawLives();
    const speed = flight.shown.vertical_speed_fpm, offScale = flight.offScale, hundredths = flight.hundredths;
    this.drawCurve(first, last, (k) => (speed[k] === offScale ? NaN : speed[k] / hundredths), speedScale,
                   PLOT.speed, 1.2);
    this.drawCurve(first, last, (k) => flight.heights[k], heightScale, PLOT.height, 2);
    this.drawMarks(marks, heightScale);
    c.restore();
    this.drawAxes(heightScale, speedScale);
    this.showPlayhead(this.index);
    this.element.setAttribute("aria-valuemax", flight.duration.toFixed(2));
  }

  // The sounds in view, once per name and update: {t, h, label}.
  marksInView() {
    const marks = [];
    for (const event of this.flight.events) {
      if (event.kind !== "sound") continue;
      const t = event.index / this.flight.rate, h = this.flight.height(event.index);
      if (t >= this.t0 && t <= this.t1 && h !== null) marks.push({t, h, label: event.mark});
    }
    return marks;
  }

  // The height axis: from below the lowest height (0 at most) to above the
  // highest (100 at least), with room above for the marks' names.
  heightScale(first, last, marks) {
    let low = 0, high = 100;
    const heights = this.flight.heights;
    for (let k = first; k <= last; k++) {
      const h = heights[k];
      if (h < low) low = h;
      if (h > high) high = h;
    }
    this.context.font = LABEL_FONT;
    const longest = marks.reduce((most, m) => Math.max(most, this.context.measureText(m.label).width), 0);
    const room = Math.min(this.plotHeight / 2, longest + LABEL_GAP_PX + 28);
    const min = low - 0.05 * (high - low);
    const max = high + (high - low) * room / (this.plotHeight - room);
    return this.scale(min, max);
  }

  // The speed axis: -500 to 500 ft/min at least, a tenth more on each side.
  speedScale(first, last) {
    let low = -500, high = 500;
    const speed = this.flight.shown.vertical_speed_fpm, offScale = this.flight.offScale;
    for (let k = first; k <= last; k++) {
      if (speed[k] === offScale) continue;
      const v = speed[k] / this.flight.hundredths;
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
    for (const t of ticks(this.t0, this.t1, this.plotWidth / 90)) {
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

  drawSpans(spans, colour) {
    const c = this.context, rate = this.flight.rate;
    c.fillStyle = colour;
    for (const [first, end] of spans) {
      if (end / rate < this.t0 || first / rate > this.t1) continue;
      const x0 = this.x(first / rate), x1 = this.x(end / rate);
      c.fillRect(x0, MARGIN.top, Math.max(1, x1 - x0), this.plotHeight);
    }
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

  // Each mark a dot on the height curve; its name stands rotated above it,
  // and above any earlier name it would cross, with a dotted stem down.
  drawMarks(marks, scale) {
    const c = this.context;
    c.font = LABEL_FONT;
    const labelled = marks.length <= MOST_LABELS;
    const placed = [];
    for (const mark of marks) {
      const x = this.x(mark.t), y = scale.y(mark.h);
      c.fillStyle = PLOT.mark;
      c.beginPath();
      c.arc(x, y, 3, 0, 2 * Math.PI);
      c.fill();
      if (!labelled) continue;
      const tall = c.measureText(mark.label).width + 6;
      let bottom = y - LABEL_GAP_PX;
      // The names near enough to cross are the last ones placed (marks come in
      // time order); going up past one may meet another, so look again.
      for (let moved = true; moved && bottom - tall >= MARGIN.top;) {
        moved = false;
        for (let n = placed.length - 1; n >= 0 && x - placed[n].x < LABEL_ACROSS_PX; n--) {
          const other = placed[n];
          if (bottom > other.bottom - other.tall && other.bottom > bottom - tall) {
            bottom = other.bottom - other.tall;
            moved = true;
          }
        }
      }
      if (bottom - tall < MARGIN.top) continue;
      placed.push({x, bottom, tall});
      c.strokeStyle = PLOT.stem;
      c.lineWidth = 1;
      c.setLineDash([2, 3]);
      c.beginPath();
      c.moveTo(x, y - 3);
      c.lineTo(x, bottom);
      c.stroke();
      c.setLineDash([]);
      c.save();
      c.translate(x + 4, bottom);
      c.rotate(-Math.PI / 2);
      c.fillStyle = PLOT.mark;
      c.fillText(mark.label, 0, 0);
      c.restore();
    }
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
    const timeTicks = ticks(this.t0, this.t1, this.plotWidth / 90);
    for (const t of timeTicks) c.fillText(tickText(t, timeTicks), this.x(t), bottom + 6);
    c.fillText("time (s)", left + this.plotWidth / 2, bottom + 26);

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
      if (!dragging) return;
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
    element.addEventListener("wheel", (e) => {
      e.preventDefault();
      if (e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) {
        const shift = (this.t1 - this.t0) * 0.1 * Math.sign(e.deltaX || e.deltaY);
        this.setView(this.t0 + shift, this.t1 + shift);
      } else {
        this.zoom(e.deltaY > 0 ? 1.25 : 0.8, this.timeAtClientX(e.clientX));
      }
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

function tickText(value, all) {
  const step = all.length > 1 ? all[1] - all[0] : 1;
  const decimals = Math.max(0, Math.min(6, -Math.floor(Math.log10(step) + 1e-9)));
  return value.toFixed(decimals);
}
