"use strict";
// The events list: every episode of a callout, click, lamp change and new
// life, as a tree whose episodes unfold into their plays. It is one stop of
// the Tab key; inside it the arrows move (Right and Left unfold and fold),
// Home and End go to the first and last item, and Enter or Space seeks to
// the item. The plays of an episode are made only when it is unfolded, so
// that a busy flight's list stays small.

class EventList {
  constructor(list, flight, seek, describe) {
    this.list = list;
    this.flight = flight;
    this.seek = seek;
    this.describe = describe;
    this.items = flight.events.map((event, n) => this.item(event, n));
    const all = document.createDocumentFragment();
    all.append(...this.items);
    list.append(all);
    list.hidden = this.items.length === 0;
    this.active = null;
    this.current = null;
    if (this.items.length) this.activate(this.items[0], false);
    list.addEventListener("click", (e) => {
      const item = e.target.closest("[role=treeitem]");
      if (!item) return;
      if (e.target.closest(".unfold")) this.unfold(item, item.getAttribute("aria-expanded") !== "true");
      else this.choose(item);
      this.activate(item, true);
    });
    list.addEventListener("keydown", (e) => this.key(e));
  }

  // An item: its time, height, kind and words; an episode of more than one
  // play has a button that unfolds it.
  item(event, n) {
    const item = document.createElement("li");
    item.setAttribute("role", "treeitem");
    item.tabIndex = -1;
    item.className = `event ${event.kind}`;
    item.dataset.event = n;
    item.dataset.index = event.index;
    const text = this.describe(event);
    this.fill(item, text);
    if (event.kind === "sound" && this.flight.episodes[event.episode].count > 1) {
      item.setAttribute("aria-expanded", "false");
      const unfold = document.createElement("span");
      unfold.className = "unfold";
      unfold.setAttribute("aria-hidden", "true");
      item.prepend(unfold);
    }
    return item;
  }

  fill(item, text) {
    const row = document.createElement("span");
    row.className = "row";
    for (const kind of ["time", "height", "kind", "what"]) {
      const cell = document.createElement("span");
      cell.className = kind;
      cell.textContent = text[kind];
      if (kind === "what" && text.title) cell.title = text.title;
      row.append(cell);
    }
    item.append(row);
  }

  // Unfolds an episode into its plays, or folds it.
  unfold(item, open) {
    if (!item.hasAttribute("aria-expanded")) return;
    item.setAttribute("aria-expanded", String(open));
    let group = item.querySelector("[role=group]");
    if (open && !group) {
      group = document.createElement("ul");
      group.setAttribute("role", "group");
      const event = this.flight.events[Number(item.dataset.event)];
      const episode = this.flight.episodes[event.episode];
      episode.plays.forEach((index, k) => {
        const play = document.createElement("li");
        play.setAttribute("role", "treeitem");
        play.tabIndex = -1;
        play.className = "event play";
        play.dataset.index = index;
        const height = this.flight.height(index);
        this.fill(play, {time: this.describe({index, kind: "play", text: ""}).time,
                         height: height === null ? "no height" : formatted(height, "ft"), kind: "play",
                         what: `${this.flight.spoken(episode.name)}, ${k + 1} of ${episode.count}`,
                         title: `the module's sound ${episode.name}`});
        group.append(play);
      });
      item.append(group);
    }
    if (group) group.hidden = !open;
  }

  // The items that can be reached now, in order: the shown ones, and the plays of unfolded episodes.
  reachable() {
    return [...this.list.querySelectorAll("[role=treeitem]")].filter((item) => !item.closest("[hidden]"));
  }

  activate(item, focus) {
    if (this.active) this.active.tabIndex = -1;
    this.active = item;
    item.tabIndex = 0;
    if (focus) item.focus({preventScroll: true});
    this.keepInView(item);
  }

  choose(item) {
    this.seek(Number(item.dataset.index));
  }

  key(e) {
    const item = e.target.closest("[role=treeitem]");
    if (!item || e.ctrlKey || e.metaKey || e.altKey) return;
    const all = this.reachable(), at = all.indexOf(item);
    const parent = item.parentElement.closest("[role=treeitem]");
    const expanded = item.getAttribute("aria-expanded");
    let next = null;
    switch (e.key) {
      case "ArrowDown": next = all[Math.min(all.length - 1, at + 1)]; break;
      case "ArrowUp": next = all[Math.max(0, at - 1)]; break;
      case "Home": next = all[0]; break;
      case "End": next = all[all.length - 1]; break;
      case "ArrowRight":
        if (expanded === "false") this.unfold(item, true);
        else if (expanded === "true") next = item.querySelector("[role=treeitem]");
        break;
      case "ArrowLeft":
        if (expanded === "true") this.unfold(item, false);
        else if (parent) next = parent;
        break;
      case "Enter": case " ": this.choose(item); break;
      default: return;
    }
    if (next) this.activate(next, true);
    e.preventDefault();
  }

  // Shows only the events of the kinds in `kinds`, and of sounds only those
  // of `callout` when one is given. Returns how many are shown.
  filter(kinds, callout) {
    let shown = 0;
    this.items.forEach((item, n) => {
      const event = this.flight.events[n];
      const visible = kinds.has(event.kind) && (event.kind !== "sound" || !callout || event.name === callout);
      item.hidden = !visible;
      if (visible) shown++;
    });
    if (this.active && this.active.closest("[hidden]")) {
      const first = this.items.find((item) => !item.hidden);
      if (first) this.activate(first, false);
    }
    return shown;
  }

  // Marks the latest shown event at or before the play head, and scrolls
  // the list (only the list) to show it.
  showCurrent(index) {
    const found = lastAtOrBefore(this.flight.events, index, (e) => e.index);
    const item = found >= 0 ? this.items[found] : null;
    if (item === this.current) return;
    if (this.current) this.current.removeAttribute("aria-current");
    this.current = item;
    if (!item) return;
    item.setAttribute("aria-current", "true");
    this.keepInView(item);
  }

  keepInView(item) {
    const list = this.list;
    if (item.hidden || list.clientHeight === 0) return;
    const top = item.offsetTop, bottom = top + item.offsetHeight;
    if (top < list.scrollTop || bottom > list.scrollTop + list.clientHeight)
      list.scrollTop = top - list.clientHeight / 2;
  }
}
