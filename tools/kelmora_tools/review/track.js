"use strict";
// The flight's track in plan view, drawn by the page from the flight's own
// latitude and longitude: north up, a scale bar, the start and the end named,
// each episode of a callout marked where it began, and the play head's
// position. No map tiles: the page asks for nothing.

const TRACK = {path: "#1f4e9a", head: "#000000", episode: "#b00000", glideslope: "#8a6a00", ink: "#333333",
               land: "#f4f4f1"};
const TRACK_MARGIN = 28;
const METRES_PER_DEGREE = 111320;
const METRES_PER_NM = 1852;
// The glideslope's callouts, marked apart from the warnings.
const GLIDESLOPE_SOUNDS = new Set(["GLIDESLOPE", "GLIDESLOPELOUD"]);

class Track {
  constructor(element, flight) {
    this.element = element;
    this.flight = flight;
    this.canvas = element.querySelector("canvas");
    this.head = element.querySelector(".track-head");
    this.index = 0;
    // Every point drawn: at most a few thousand, spread over the flight.
    this.points = [];
    const step = Math.max(1, Math.floor(flight.count / 4000));
    for (let k = 0; k < flight.count; k += step) this.addPoint(k);
    this.addPoint(flight.count - 1);
    const lat = this.points.map((p) => p.lat), lon = this.points.map((p) => p.lon);
    this.box = {south: Math.min(...lat), north: Math.max(...lat), west: Math.min(...lon), east: Math.max(...lon)};
    this.across = Math.cos(((this.box.south + this.box.north) / 2) * Math.PI / 180);
    new ResizeObserver(() => this.draw()).observe(element);
  }

  static wanted(flight) {
    return flight.has("latitude") && flight.has("longitude") &&
      [0, flight.count - 1].every((k) => flight.value("latitude", k) !== null && flight.value("longitude", k) !== null);
  }

  position(index) {
    const lat = this.flight.value("latitude", index), lon = this.flight.value("longitude", index);
    return lat === null || lon === null ? null : {lat, lon};
  }

  addPoint(index) {
    const p = this.position(index);
    if (p) this.points.push(p);
  }

  // Metres east and north of the box's south-west corner.
  metres(p) {
    return {x: (p.lon - this.box.west) * this.across * METRES_PER_DEGREE,
            y: (p.lat - this.box.south) * METRES_PER_DEGREE};
  }

  draw() {
    // Inside the border: the picture must not widen its box.
    const ratio = window.devicePixelRatio || 1;
    this.width = Math.max(120, this.element.clientWidth);
    this.height = Math.max(120, this.element.clientHeight);
    this.canvas.width = Math.round(this.width * ratio);
    this.canvas.height = Math.round(this.height * ratio);
    this.canvas.style.width = `${this.width}px`;
    this.canvas.style.height = `${this.height}px`;
    const c = this.canvas.getContext("2d");
    c.setTransform(ratio, 0, 0, ratio, 0, 0);
    c.fillStyle = TRACK.land;
    c.fillRect(0, 0, this.width, this.height);
    const far = this.metres({lat: this.box.north, lon: this.box.east});
    const room = {w: this.width - 2 * TRACK_MARGIN, h: this.height - 2 * TRACK_MARGIN - 16};
    this.perMetre = Math.min(room.w / Math.max(far.x, 50), room.h / Math.max(far.y, 50));
    this.offset = {x: TRACK_MARGIN + (room.w - far.x * this.perMetre) / 2,
                   y: TRACK_MARGIN + (room.h + far.y * this.perMetre) / 2};

    c.strokeStyle = TRACK.path;
    c.lineWidth = 2;
    c.lineJoin = "round";
    c.beginPath();
    this.points.forEach((p, k) => {
      const {x, y} = this.xy(p);
      if (k) c.lineTo(x, y);
      else c.moveTo(x, y);
    });
    c.stroke();

    for (const episode of this.flight.episodes) {
      const p = this.position(episode.first);
      if (!p) continue;
      const {x, y} = this.xy(p);
      c.fillStyle = GLIDESLOPE_SOUNDS.has(episode.name) ? TRACK.glideslope : TRACK.episode;
      c.beginPath();
      c.moveTo(x, y - 5);
      c.lineTo(x + 4.5, y + 3);
      c.lineTo(x - 4.5, y + 3);
      c.closePath();
      c.fill();
    }

    c.font = "12px sans-serif";
    c.fillStyle = TRACK.ink;
    for (const [text, p] of [["start", this.points[0]], ["end", this.points[this.points.length - 1]]]) {
      const {x, y} = this.xy(p);
      c.beginPath();
      c.arc(x, y, 4, 0, 2 * Math.PI);
      c.fill();
      c.fillText(text, Math.min(x + 7, this.width - 30), Math.max(14, y - 6));
    }
    this.drawNorth(c);
    this.drawScale(c);
    this.show(this.index);
  }

  xy(p) {
    const m = this.metres(p);
    return {x: this.offset.x + m.x * this.perMetre, y: this.offset.y - m.y * this.perMetre};
  }

  drawNorth(c) {
    const x = this.width - 18, y = 14;
    c.fillStyle = TRACK.ink;
    c.beginPath();
    c.moveTo(x, y);
    c.lineTo(x + 5, y + 12);
    c.lineTo(x - 5, y + 12);
    c.closePath();
    c.fill();
    c.textAlign = "center";
    c.fillText("N", x, y + 25);
    c.textAlign = "start";
  }

  // A bar of a round number of nautical miles (or tenths), about a quarter of the width.
  drawScale(c) {
    const want = this.width / 4 / this.perMetre / METRES_PER_NM;
    const power = Math.pow(10, Math.floor(Math.log10(want)));
    const nm = [1, 2, 5, 10].map((m) => m * power).filter((s) => s <= want).pop() || power;
    const length = nm * METRES_PER_NM * this.perMetre, x = 10, y = this.height - 12;
    c.strokeStyle = TRACK.ink;
    c.lineWidth = 2;
    c.beginPath();
    c.moveTo(x, y - 5);
    c.lineTo(x, y);
    c.lineTo(x + length, y);
    c.lineTo(x + length, y - 5);
    c.stroke();
    c.fillStyle = TRACK.ink;
    c.fillText(`${nm >= 1 ? nm : nm.toFixed(-Math.floor(Math.log10(nm)))} NM`, x + length + 6, y);
  }

  show(index) {
    this.index = index;
    const p = this.position(index);
    this.head.hidden = !p || !this.perMetre;
    if (this.head.hidden) return;
    const {x, y} = this.xy(p);
    this.head.style.transform = `translate(${x.toFixed(1)}px, ${y.toFixed(1)}px)`;
  }
}
