#!/usr/bin/env python3
"""Tests of the review page (./kelmora review-page) in a real browser: Debian's
Chromium, headless, driven through chromedriver.

    page_tests.py --host EXE --gauge GAU --wine-run SCRIPT --prefix DIR --source ROOT CASE

Each CASE is one ctest test. The cases of real flights fly them in
kelmora-host.exe under Wine, make the page (and the cockpit audio, to hear
the page against) as ./kelmora does, open the page from the disk and check
what it shows against the event log, the host's records and the frames. Every
page is also checked for console messages and for any request at all but
its own file. Every failed check is printed; the exit status is 1 when any
failed.
"""
import base64
import json
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from array import array
from dataclasses import dataclass

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from browser import Browser
from cases import check, run_cases
from kelmora_tools.episodes import EPISODE_GAP_S, spoken
from kelmora_tools.flight_file import vertical_speed_fpm, write_flight
from kelmora_tools.pictures import read_png, read_ppm
from kelmora_tools.records import HEADER, read_blocks, read_records
from kelmora_tools.wav import read_wav
from kelmora_tools.wine_host import HostProgram

RATE = 18


# ---- Flights and their pages -----------------------------------------------------


@dataclass
class Flown:
    """A flight flown in the host, and its page."""
    work: str
    log: list           # the event log's lines, as dicts
    data: list          # the host's records, the row of each by column
    frames: str         # the host's --frame-dir
    page: str
    audio: str          # the cockpit audio that ./kelmora cockpit-audio makes of it


def tool(name, *arguments, expect_status=0):
    """Runs ./kelmora's verb `name`; returns the finished process."""
    done = subprocess.run([os.path.join(ARGS.source, "kelmora"), name, *arguments], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=300)
    check(done.returncode == expect_status,
          f"{name} {' '.join(arguments)}: exit status {done.returncode}, not {expect_status}; stderr: {done.stderr}")
    return done


def fly(flight, work, *options):
    """Flies a flight as ./kelmora fly --page does and makes its page, and
    the cockpit audio beside it (which the page does not need)."""
    log, frames, sounds = (os.path.join(work, name) for name in ("events.jsonl", "frames", "sounds"))
    records, audio, page = (os.path.join(work, name) for name in ("records.tsv", "cockpit.wav", "index.html"))
    status, _, errors = HostProgram(ARGS.wine_run, ARGS.prefix, ARGS.host).run(
        [flight, "--gauge", ARGS.gauge, "--log", log, "--records", records, "--frame-dir", frames, "--save-sounds",
         sounds, *options], timeout=300)
    if status != 0:
        raise RuntimeError(f"the host failed on {flight}: {errors}")
    with open(log) as f:
        lines = [json.loads(line) for line in f]
    tool("cockpit-audio", log, sounds, audio)
    tool("review-page", records, frames, page, "--sounds", sounds, "--flight", flight,
         "--title", os.path.basename(flight))
    return Flown(work, lines, list(read_records(records)), frames, page, audio)


def expected_state(line):
    return {key: line[key] for key in ("time_s", "update", "height_ft", "red", "yellow", "plays")}


def lit(value):
    return value is not None and value >= 0


def expected_episodes(log):
    """The plays of a log gathered as the page must: a sound's plays, each
    less than EPISODE_GAP_S after the one before, are one episode.
    [(name, [line of each play])] in the order they begin."""
    episodes, latest = [], {}
    for index, line in enumerate(log):
        for name in line["plays"]:
            episode = latest.get(name)
            if episode is None or index - episode[1][-1] >= EPISODE_GAP_S * RATE:
                latest[name] = episode = (name, [])
                episodes.append(episode)
            episode[1].append(index)
    return episodes


def expected_events(log, data):
    """Every item of the events list, as the page must list it: (index,
    kind, what), an episode of a sound by its first line and its name."""
    events = [(plays[0], "sound", name) for name, plays in expected_episodes(log)]
    lamps = {"red": False, "yellow": False}
    for index, (line, row) in enumerate(zip(log, data)):
        if index and line["life"] != log[index - 1]["life"]:
            events.append((index, "life", f"life {line['life']} begins"))
        if row["click"] != 0:
            events.append((index, "click", "a click on the cancel"))
        for lamp in lamps:
            if lit(line[lamp]) != lamps[lamp]:
                lamps[lamp] = lit(line[lamp])
                events.append((index, "lamp", f"{lamp} lamp {'lit' if lamps[lamp] else 'dark'}"))
    order = {"life": 0, "click": 1, "sound": 2, "red": 3, "yellow": 4}
    return sorted(events, key=lambda e: (e[0], order[e[2].split()[0] if e[1] == "lamp" else e[1]]))


def page_events(browser):
    return [(e["index"], e["kind"], e["name"] if e["kind"] == "sound" else e["text"])
            for e in browser.review("events")]


def opened(browser, page):
    """Opens a page; its own file is all it may load."""
    browser.requests()
    browser.console()
    result = browser.open(page)
    check(isinstance(result, (int, float)), f"{page}: the page did not open: {result}")
    return result


def check_quiet(browser, page):
    """No console message, and no request but the page and its inline
    pictures, since the page was opened. (The browser's own chrome:// pages
    load their resources too, from inside the browser, and under load it
    draws with inline pictures of its own: a data: URL leaves nothing.)"""
    messages = browser.console()
    check(messages == [], f"{page}: console messages {messages}")
    urls = browser.requests()
    others = [u for u in urls if u != "file://" + os.path.abspath(page) and not u.startswith(("data:", "chrome://"))]
    check(others == [], f"{page}: requests other than the page: {others[:5]}")
    check("file://" + os.path.abspath(page) in urls, f"{page}: the performance log shows no request for the page")


def state_text(browser, name):
    return browser.driver.find_element(By.ID, f"state-{name}").text


def hundredths(value):
    """A shown value as the page writes it: to the hundredth, no trailing zeros."""
    text = f"{round(value * 100) / 100:.2f}"
    return text[:-3] if text.endswith(".00") else text[:-1] if text.endswith("0") else text


def demo(work):
    return fly(os.path.join(ARGS.source, "flights", "demo.csv"), work)


# ---- Cases -----------------------------------------------------------------------


def check_events(browser, flown):
    """The events list holds every episode, click, lamp change and life of
    the log; the episodes hold every play of the log, each once."""
    wanted = expected_events(flown.log, flown.data)
    got = page_events(browser)
    check(got == wanted, f"events {got[:6]}..., not {wanted[:6]}...")
    episodes = [(e["name"], e["plays"]) for e in browser.review("episodes")]
    check(episodes == [(name, plays) for name, plays in expected_episodes(flown.log)],
          f"the episodes are not the log's: {[(n, len(p)) for n, p in episodes][:8]}")
    counts = {e["name"]: 0 for e in browser.review("episodes")}
    for e in browser.review("episodes"):
        counts[e["name"]] += e["count"]
    logged = {}
    for line in flown.log:
        for name in line["plays"]:
            logged[name] = logged.get(name, 0) + 1
    check(counts == logged, f"the episodes count {counts}, the log {logged}")
    summary = browser.driver.find_element(By.ID, "summary").text
    for name, count in logged.items():
        words = browser.call("return document.querySelector('#filter-callout option[value=\"' + arguments[0] + '\"]')"
                             ".textContent", name)
        check(f"{words}: {count} time" in summary, f"the summary does not count {count} of {name}: {summary!r}")
    return wanted


def case_demo_events():
    """The demo flight: the page lists every episode of a callout, click and
    lamp change of the log, and its episodes hold every play; at each event,
    and at the first and last update, the state at the play head is the log's
    line, exactly, and the state table shows the records' values;
    clicking an event seeks there."""
    with tempfile.TemporaryDirectory(prefix="kelmora-page-") as work, Browser() as browser:
        flown = demo(work)
        opened(browser, flown.page)
        wanted = check_events(browser, flown)
        check({kind for _, kind, _ in wanted} == {"click", "sound", "lamp"}, "the demo lacks a kind of event")
        for index in sorted({i for i, _, _ in wanted} | {0, len(flown.log) - 1}):
            browser.review("seek", index / RATE)
            state, line = browser.review("state"), flown.log[index]
            check(state == expected_state(line), f"line {index}: state {state}, not {expected_state(line)}")
            row = flown.data[index]
            shown = {"airspeed_kt": f"{hundredths(row['airspeed_kt'])} kt",
                     "vertical_speed_fpm": f"{hundredths(vertical_speed_fpm(row))} ft/min",
                     "click": "yes" if row["click"] else "no"}
            table = {name: state_text(browser, name) for name in shown}
            check(table == shown, f"line {index}: the state table shows {table}, not {shown}")
        rows = browser.driver.find_elements(By.CSS_SELECTOR, "#events > [role=treeitem]")
        check(len(rows) == len(wanted), f"{len(rows)} rows in the events list for {len(wanted)} events")
        for n in (0, len(rows) // 2, len(rows) - 1):
            browser.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", rows[n])
            rows[n].find_element(By.CLASS_NAME, "what").click()
            check(browser.review("index") == wanted[n][0], f"a click on event {n} seeks to {browser.review('index')}, "
                                                            f"not {wanted[n][0]}")
        check_quiet(browser, flown.page)


def face_in_screenshot(browser):
    """The face at the play head, from a screenshot of it, back at one pixel
    per face pixel, if every square of it is of one colour; with its size."""
    image = browser.driver.find_element(By.CSS_SELECTOR, "#faces img:not([hidden])")
    width, height = (int(image.get_attribute(a)) for a in ("naturalWidth", "naturalHeight"))
    shown_width, shown_height, pixels = read_png(image.screenshot_as_png)
    scale = shown_width // width
    if scale < 2 or (shown_width, shown_height) != (width * scale, height * scale):
        return None, (shown_width, shown_height)
    face = []
    for y in range(height):
        for x in range(width):
            square = {pixels[(y * scale + dy) * shown_width + x * scale + dx] for dy in range(scale) for dx in range(scale)}
            if len(square) != 1:
                return None, (shown_width, shown_height)
            face.append(square.pop())
    return face, (width, height)


def frame_of(flown, index):
    """The pixels the host drew for a line: its last frame at or before it."""
    line = flown.log[index]
    drawn = sorted(name for name in os.listdir(flown.frames)
                   if name.startswith(f"life{line['life']}-") and int(name.split("update")[1][:-4]) <= line["update"])
    return read_ppm(os.path.join(flown.frames, drawn[-1]))[2]


def case_demo_face():
    """The gauge's face on the page is the frame the host drew, enlarged with
    square pixels: read back from a screenshot with the red lamp lit, with
    the yellow lit, and with both dark."""
    with tempfile.TemporaryDirectory(prefix="kelmora-page-") as work, Browser() as browser:
        flown = demo(work)
        opened(browser, flown.page)
        moments = {
            "red lit": next(i for i, l in enumerate(flown.log) if lit(l["red"]) and not lit(l["yellow"])),
            "yellow lit": next(i for i, l in enumerate(flown.log) if lit(l["yellow"]) and not lit(l["red"])),
            "dark": next(i for i, l in enumerate(flown.log) if i > 100 and not lit(l["red"]) and not lit(l["yellow"])),
        }
        faces = {}
        for what, index in moments.items():
            browser.review("seek", index / RATE)
            face, size = face_in_screenshot(browser)
            faces[what] = face
            check(face == frame_of(flown, index), f"{what} (line {index}): the face shown ({size}) is not the host's frame")
            lamp = browser.driver.find_element(By.ID, "lamp-red" if what == "red lit" else "lamp-yellow").text
            check(lamp.endswith(": lit" if what != "dark" else ": dark"), f"{what}: the lamp's label says {lamp!r}")
        check(len({tuple(face or ()) for face in faces.values()}) == 3, "the lit and dark faces look the same")
        check_quiet(browser, flown.page)


def case_demo_keys():
    """The keys step the play head as they should, from the page and from any
    control; Space plays and pauses, but on a button or in the events list
    presses or chooses that; Tab reaches every control once, and the events
    list is one stop, with the arrows inside it; the wheel scrolls the page
    and zooms only with Ctrl or Shift."""
    with tempfile.TemporaryDirectory(prefix="kelmora-page-") as work, Browser() as browser:
        flown = demo(work)
        opened(browser, flown.page)
        last = len(flown.log) - 1
        steps = [
            # (keys, with Shift, the line the play head is on after them)
            ([Keys.END], False, last),
            ([Keys.HOME], False, 0),
            ([Keys.ARROW_RIGHT], False, 1),
            ([Keys.ARROW_RIGHT] * 3, False, 4),
            ([Keys.ARROW_LEFT], False, 3),
            ([Keys.ARROW_RIGHT], True, 3 + RATE),
            ([Keys.ARROW_LEFT], True, 3),
            ([Keys.ARROW_LEFT] * 5, False, 0),          # no further than the start
            ([Keys.END, Keys.ARROW_RIGHT], False, last),  # nor past the end
            ([Keys.ARROW_LEFT], True, last - RATE),
        ]
        for pressed, shift, line in steps:
            keys = ActionChains(browser.driver)
            if shift:
                keys.key_down(Keys.SHIFT)
            keys.send_keys(*pressed)
            if shift:
                keys.key_up(Keys.SHIFT)
            keys.perform()
            check(browser.review("index") == line,
                  f"after {len(pressed)} keys (Shift {shift}): line {browser.review('index')}, not {line}")
            check(browser.review("state") == expected_state(flown.log[line]), f"line {line}: the state is not the log's")

        browser.review("seek", 100.0)
        ActionChains(browser.driver).send_keys(" ").perform()
        time.sleep(1.0)
        playing, at = browser.review("playing"), browser.review("index")
        check(playing and 100 * RATE + RATE / 2 < at < 100 * RATE + 2 * RATE,
              f"Space: playing {playing}, at line {at} a second after line {100 * RATE}")
        ActionChains(browser.driver).send_keys(" ").perform()
        stopped = browser.review("index")
        time.sleep(0.3)
        check(not browser.review("playing") and browser.review("index") == stopped, "a second Space does not pause")
        browser.review("seek", (last - RATE // 2) / RATE)
        ActionChains(browser.driver).send_keys(" ").perform()
        time.sleep(1.5)
        check(not browser.review("playing") and browser.review("index") == last,
              f"half a second before the end, played for 1.5 s: playing {browser.review('playing')}, "
              f"line {browser.review('index')}, not the last ({last})")

        # Tab reaches every control once, and the events list is one stop.
        reached = []
        browser.call("document.activeElement.blur(); window.scrollTo(0, 0)")
        for _ in range(14):
            ActionChains(browser.driver).send_keys(Keys.TAB).perform()
            reached.append(browser.call("const e = document.activeElement; "
                                        "return e.id || e.getAttribute('role') || e.tagName"))
        stops = ["context-line", "play", "speed", "zoom-in", "zoom-out", "zoom-all", "chart", "filter-callout",
                 "filter-sound", "filter-lamp", "filter-click", "filter-life", "treeitem"]
        check(reached[:13] == stops and reached[13] != "treeitem", f"Tab reaches {reached}")

        # Space and Enter press the button they are on, and only that.
        focus = lambda element_id: browser.call(f"document.getElementById('{element_id}').focus()")  # noqa: E731
        browser.driver.find_element(By.ID, "zoom-all").click()
        whole = browser.review("view")
        for key, button, factor in ((" ", "zoom-in", 0.5), (Keys.ENTER, "zoom-out", 2)):
            span = browser.review("view")["end_s"] - browser.review("view")["start_s"]
            focus(button)
            ActionChains(browser.driver).send_keys(key).perform()
            view = browser.review("view")
            check(abs((view["end_s"] - view["start_s"]) / span - factor) < 1e-9 and not browser.review("playing"),
                  f"{key!r} on {button}: the view is {view} (from a span of {span}), playing {browser.review('playing')}")
        check(browser.review("view") == whole, "zooming in and out again does not give the whole flight back")
        focus("play")
        ActionChains(browser.driver).send_keys(" ").perform()
        check(browser.review("playing"), "Space on Play does not play")
        ActionChains(browser.driver).send_keys(" ").perform()
        check(not browser.review("playing"), "Space on Pause does not pause")

        # Inside the events list the arrows move, Right and Left unfold and
        # fold an episode, and Enter and Space seek without playing.
        events, episodes = browser.review("events"), browser.review("episodes")
        several = next(n for n, e in enumerate(events) if e["kind"] == "sound" and e["count"] > 1)
        browser.call("document.querySelector('#events [role=treeitem][tabindex=\"0\"]').focus()")
        ActionChains(browser.driver).send_keys(*[Keys.ARROW_DOWN] * several).perform()
        active = lambda: browser.call("const e = document.activeElement; "  # noqa: E731
                                      "return [e.dataset.event || null, Number(e.dataset.index)]")
        check(active() == [str(several), events[several]["index"]], f"{several} times down: on {active()}")
        ActionChains(browser.driver).send_keys(Keys.ENTER).perform()
        check(browser.review("index") == events[several]["index"], "Enter on an event does not seek to it")
        episode = next(e for e in episodes if e["first"] == events[several]["index"] and e["count"] > 1)
        ActionChains(browser.driver).send_keys(Keys.ARROW_RIGHT, Keys.ARROW_RIGHT, Keys.ARROW_DOWN).perform()
        check(active() == [None, episode["plays"][1]], f"into the episode and down: on {active()}")
        ActionChains(browser.driver).send_keys(" ").perform()
        check(browser.review("index") == episode["plays"][1] and not browser.review("playing"),
              f"Space on a play: line {browser.review('index')}, playing {browser.review('playing')}")
        ActionChains(browser.driver).send_keys(Keys.ARROW_LEFT, Keys.ARROW_LEFT).perform()
        check(active() == [str(several), events[several]["index"]] and browser.call(
            "return document.activeElement.getAttribute('aria-expanded')") == "false", "Left, Left does not fold back")
        ActionChains(browser.driver).send_keys(Keys.END).perform()
        check(active()[0] == str(len(events) - 1), f"End goes to {active()}")

        # The wheel scrolls the page over the chart; with Ctrl or Shift it zooms.
        chart = browser.driver.find_element(By.ID, "chart")
        browser.driver.find_element(By.ID, "zoom-all").click()
        browser.call("window.scrollTo(0, 0)")
        ActionChains(browser.driver).scroll_from_origin(ScrollOrigin.from_element(chart), 0, 200).perform()
        time.sleep(0.3)
        check(browser.review("view") == whole and browser.call("return window.scrollY") > 0,
              f"the wheel over the chart: view {browser.review('view')}, scrolled {browser.call('return window.scrollY')}")
        for modifier in (Keys.CONTROL, Keys.SHIFT):
            browser.driver.find_element(By.ID, "zoom-all").click()
            ActionChains(browser.driver).key_down(modifier).scroll_from_origin(ScrollOrigin.from_element(chart), 0, -200) \
                .key_up(modifier).perform()
            time.sleep(0.2)
            view = browser.review("view")
            check(view["end_s"] - view["start_s"] < whole["end_s"] * 0.9, f"{modifier!r} and the wheel: view {view}")
        check_quiet(browser, flown.page)


def chart_point(browser, t):
    """The chart's offset from its top-left corner at time t, mid-height."""
    return browser.call("""
        const chart = document.getElementById('chart'), view = window.kelmoraReview.view();
        const left = 78, width = chart.clientWidth - 78 - 84;
        return [left + (arguments[0] - view.start_s) / (view.end_s - view.start_s) * width, chart.clientHeight / 2];
    """, t)


def case_chart():
    """A click or a drag on the chart seeks to the time under the pointer;
    Shift and a drag zooms into that span, the buttons zoom in and out
    around the play head, and Whole flight shows the whole flight again."""
    with tempfile.TemporaryDirectory(prefix="kelmora-page-") as work, Browser() as browser:
        flown = demo(work)
        opened(browser, flown.page)
        chart = browser.driver.find_element(By.ID, "chart")
        size = chart.size
        duration = len(flown.log) / RATE

        def at(t):
            x, y = chart_point(browser, t)
            return round(x - size["width"] / 2), round(y - size["height"] / 2)

        def near(t):
            # One pixel of the chart's width, in updates, either way.
            view = browser.review("view")
            pixel = (view["end_s"] - view["start_s"]) / (size["width"] - 162) * RATE
            return abs(browser.review("index") - t * RATE) <= pixel + 1

        ActionChains(browser.driver).move_to_element_with_offset(chart, *at(200)).click().perform()
        check(near(200), f"a click at 200 s seeks to line {browser.review('index')}")
        ActionChains(browser.driver).move_to_element_with_offset(chart, *at(100)).click_and_hold() \
            .move_to_element_with_offset(chart, *at(300)).move_to_element_with_offset(chart, *at(350)).release().perform()
        check(near(350), f"a drag to 350 s leaves the play head on line {browser.review('index')}")

        before = browser.review("index")
        ActionChains(browser.driver).key_down(Keys.SHIFT).move_to_element_with_offset(chart, *at(120)) \
            .click_and_hold().move_to_element_with_offset(chart, *at(180)).release().key_up(Keys.SHIFT).perform()
        view = browser.review("view")
        check(abs(view["start_s"] - 120) < 1 and abs(view["end_s"] - 180) < 1, f"Shift and a drag zoom to {view}")
        check(browser.review("index") == before and chart.find_element(By.CLASS_NAME, "playhead").get_attribute("hidden"),
              "the zoom moved the play head, or shows it outside the span")
        ActionChains(browser.driver).move_to_element_with_offset(chart, *at(150)).click().perform()
        check(near(150), f"zoomed in, a click at 150 s seeks to line {browser.review('index')}")
        span = view["end_s"] - view["start_s"]
        for button, factor in (("zoom-out", 2), ("zoom-in", 1), ("zoom-in", 0.5)):
            browser.driver.find_element(By.ID, button).click()
            view = browser.review("view")
            check(abs((view["end_s"] - view["start_s"]) / span - factor) < 1e-9 and view["start_s"] <= 150 <= view["end_s"],
                  f"{button}: the span is not {factor} times {span} s around the play head: {view}")
        browser.review("seek", 500.0)
        view = browser.review("view")
        check(view["start_s"] <= 500 <= view["end_s"], f"a seek outside the span does not bring it into view: {view}")
        browser.driver.find_element(By.ID, "zoom-all").click()
        check(browser.review("view") == {"start_s": 0, "end_s": duration}, f"Whole flight shows {browser.review('view')}")
        check_quiet(browser, flown.page)


# ---- A busy flight, the units, the sound, the screens and paper ------------------------

FEET_PER_METRE = 3.280843
# Where and when the busy flight is: about KGFK, on a summer afternoon.
HOME, START_OF_DAY_S, DATE = (47.9486, -97.1725), 13 * 3600 + 18 * 60 + 41, "2011-07-01"


def busy_flight(path, cycles=30):
    """A busy flight made here: an aircraft with fixed gear and its flaps up
    (the gear down with the flaps fully up arms the altitude-loss envelope)
    takes off, climbs to 1300 ft and sinks 250 ft and climbs back, again and
    again, hearing "don't sink" hundreds of times; then an approach below
    the glideslope lights the yellow lamp. It flies a wide circle, with its
    position and the time of day in every row."""
    rows, height, t = [], 0.0, 0

    def row(fpm, speed, ground=False, dev=0.0):
        nonlocal height, t
        height = max(0.0, height + fpm / 60 / RATE)
        angle = 2 * math.pi * t / (RATE * 1200)
        rows.append({"altitude_m": (height + 9) / FEET_PER_METRE, "ground_m": 0, "vs_mps": fpm / FEET_PER_METRE / 60,
                     "airspeed_kt": speed, "gear": 16383, "flaps": 0, "gs_dev": dev, "on_ground": 1 if ground else 0,
                     "latitude": HOME[0] + 0.05 * math.sin(angle), "longitude": HOME[1] + 0.07 * (1 - math.cos(angle)),
                     "time_of_day": START_OF_DAY_S + t / RATE})
        t += 1

    for _ in range(10 * RATE):
        row(0, 40, ground=True)
    while height < 1300:
        row(1000, 90)
    for _ in range(cycles):
        for _ in range(25 * RATE):
            row(-600, 100)
        for _ in range(15 * RATE):
            row(1000, 90)
    while height > 60:
        row(-700, 80, dev=-40)
    while height > 0:
        row(-300, 60)
    for _ in range(10 * RATE):
        row(0, 30, ground=True)
    write_flight(path, rows, f"A busy flight made by the page tests: fixed gear, flaps up, sinking again and again.\n"
                             f"date: {DATE}\ngear: down (fixed)\nflaps: up, assumed for the whole flight")
    return path


def busy(work):
    return fly(busy_flight(os.path.join(work, "busy.csv")), work)


def axe_violations(browser):
    """What axe-core (npm's, installed by scripts/install-deps into build/axe)
    finds on the page as it stands."""
    path = os.path.join(ARGS.source, "build", "axe", "node_modules", "axe-core", "axe.min.js")
    if not check(os.path.exists(path), f"{path} is missing: scripts/install-deps installs it"):
        return []
    with open(path) as f:
        browser.call(f.read())
    found = browser.driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document, {resultTypes: ['violations']}).then((r) => done(r.violations.map("
        "(v) => [v.id, v.nodes.slice(0, 3).map((n) => n.target.join(' '))])), (e) => done([['axe failed', String(e)]]));")
    return found


SIZES = ((390, 844), (768, 1024), (1366, 768))


def case_busy():
    """A busy flight: every play of the log is in an episode of the list,
    counted as the log counts it; in the chart every episode in view is
    either named or counted as hidden, and zooming in names the hidden ones;
    the filter shows a callout or a kind alone; the clock gives the local
    time and date, and the track shows where the flight was."""
    with tempfile.TemporaryDirectory(prefix="kelmora-page-busy-") as work, Browser() as browser:
        flown = busy(work)
        dontsink = sum(line["plays"].count("DONTSINK") for line in flown.log)
        check(dontsink >= 300 and any(lit(line["yellow"]) for line in flown.log),
              f"the busy flight says DONTSINK {dontsink} times, and the yellow lamp lights "
              f"{any(lit(line['yellow']) for line in flown.log)}")
        opened(browser, flown.page)
        events = check_events(browser, flown)
        episodes = browser.review("episodes")

        def in_view():
            view = browser.review("view")
            return {n for n, e in enumerate(episodes)
                    if any(view["start_s"] <= i / RATE <= view["end_s"] for i in e["plays"])}

        labels = browser.review("labels")
        check(len(labels["drawn"]) + labels["hidden"] == len(in_view()) and set(labels["drawn"]) <= in_view(),
              f"whole flight: {labels}, of {len(in_view())} episodes in view")
        note = browser.driver.find_element(By.ID, "chart-note").text
        check(labels["hidden"] > 0 and note.startswith(f"{labels['hidden']} names do not fit"),
              f"whole flight: {labels['hidden']} hidden, the note says {note!r}")
        hidden = in_view() - set(labels["drawn"])
        # Zoomed in, a hidden name is drawn.
        first = episodes[min(hidden)]["first"] if hidden else 0
        browser.review("seek", first / RATE)
        for _ in range(4):
            browser.driver.find_element(By.ID, "zoom-in").click()
        labels = browser.review("labels")
        check(len(labels["drawn"]) + labels["hidden"] == len(in_view()) and min(hidden or {0}) in labels["drawn"],
              f"zoomed in at episode {min(hidden or {0})}: {labels}, of {len(in_view())} in view")

        # The filter.
        items = lambda: browser.call("return [...document.querySelectorAll('#events > [role=treeitem]')]"  # noqa: E731
                                     ".filter((e) => !e.hidden).map((e) => e.dataset.event)")
        select = browser.driver.find_element(By.ID, "filter-callout")
        browser.call("arguments[0].value = 'DONTSINK'; arguments[0].dispatchEvent(new Event('change'))", select)
        wanted = [str(n) for n, e in enumerate(events) if e[1] != "sound" or e[2] == "DONTSINK"]
        check(items() == wanted, f"DONTSINK alone: {len(items())} items shown, not {len(wanted)}")
        browser.driver.find_element(By.ID, "filter-lamp").click()
        wanted = [str(n) for n, e in enumerate(events) if e[1] in ("click", "life") or e[2] == "DONTSINK"]
        check(items() == wanted and f"{len(wanted)} of {len(events)} shown" in
              browser.driver.find_element(By.ID, "filter-count").text, f"DONTSINK without lamps: {len(items())} shown")
        browser.call("arguments[0].value = ''; arguments[0].dispatchEvent(new Event('change'))", select)
        browser.driver.find_element(By.ID, "filter-lamp").click()
        check(len(items()) == len(events), "every event is not shown again")

        # The clock and the track.
        index = len(flown.log) // 3
        browser.review("seek", index / RATE)
        tod = START_OF_DAY_S + index / RATE
        local = f"{int(tod // 3600)}:{int(tod % 3600 // 60):02d}:{int(tod % 60):02d} local, {DATE}"
        check(state_text(browser, "time_of_day") == local, f"the local time reads {state_text(browser, 'time_of_day')!r}, "
                                                           f"not {local!r}")
        elapsed = index / RATE
        clock = f"{int(elapsed // 3600)}:{int(elapsed % 3600 // 60):02d}:"
        check(state_text(browser, "time").startswith(clock), f"the time reads {state_text(browser, 'time')!r}")
        check(DATE in browser.driver.find_element(By.ID, "context-line").text,
              f"the context line: {browser.driver.find_element(By.ID, 'context-line').text!r}")
        check(browser.driver.find_element(By.ID, "track").is_displayed(), "no track for a flight with positions")
        row = flown.data[index]
        check(state_text(browser, "position") == f"{row['latitude']:.5f}, {row['longitude']:.5f}",
              f"the position reads {state_text(browser, 'position')!r} at line {index}")
        head = browser.call("const t = document.querySelector('.track-head').getBoundingClientRect(),"
                            " c = document.querySelector('#track canvas').getBoundingClientRect();"
                            " return [t.left + t.width / 2 - c.left, t.top + t.height / 2 - c.top, c.width, c.height]")
        pixels = read_png(browser.driver.find_element(By.CSS_SELECTOR, "#track canvas").screenshot_as_png)
        x, y = round(head[0]), round(head[1])
        path_near = any(sum(abs(a - b) for a, b in zip(pixels[2][(y + dy) * pixels[0] + x + dx], (0x1f, 0x4e, 0x9a))) < 60
                        for dy in range(-12, 13) for dx in range(-12, 13)
                        if 0 <= x + dx < pixels[0] and 0 <= y + dy < pixels[1])
        check(path_near, f"the play head's ring at {head[:2]} is not on the drawn track")
        check_quiet(browser, flown.page)


UNITS = [
    # (the row's cells, on the grid the simulator holds them on, then what the
    # state table shows of them)
    ({"gear": 16383, "flaps": 0, "gs_dev": 0, "on_ground": 1},
     {"gear": "down (16383)", "flaps": "0 %, up (0)", "gs_dev": "on the beam (0 needle units)", "on_ground": "yes",
      "red": "dark", "yellow": "dark"}),
    ({"gear": 0, "flaps": 8192, "gs_dev": -30, "on_ground": 0},
     {"gear": "up (0)", "flaps": "50 % (8192)", "gs_dev": "0.5 dots below (-30 needle units)", "on_ground": "no"}),
    ({"gear": 14000, "flaps": 16383, "gs_dev": 60, "on_ground": 0},
     {"gear": "in transit (14000)", "flaps": "100 %, full (16383)", "gs_dev": "1 dot above (60 needle units)"}),
    ({"gear": 16380, "flaps": 16380, "gs_dev": -25, "on_ground": 0},
     {"gear": "in transit (16380)", "flaps": "99.98 % (16380)", "gs_dev": "0.42 dots below (-25 needle units)"}),
]


def case_units():
    """The state table in a pilot's units: the gear down, up or in transit on
    the gauge's marks, the flaps as a percentage, the glideslope in dots above
    or below with the needle's units beside them, on the ground yes or no,
    the lamps lit or dark; the sounds in their spoken words."""
    with tempfile.TemporaryDirectory(prefix="kelmora-page-units-") as work, Browser() as browser:
        level = {"altitude_m": 155.1431, "ground_m": 0, "vs_mps": 0, "airspeed_kt": 150}
        flight = os.path.join(work, "units.csv")
        write_flight(flight, [dict(level, **cells) for cells, _ in UNITS])
        flown = fly(flight, work)
        opened(browser, flown.page)
        for index, (cells, shown) in enumerate(UNITS):
            browser.review("seek", index / RATE)
            table = {name: state_text(browser, name) for name in shown}
            check(table == shown, f"row {index} {cells}: the table shows {table}, not {shown}")
    with tempfile.TemporaryDirectory(prefix="kelmora-page-units-") as work, Browser() as browser:
        flown = demo(work)
        opened(browser, flown.page)
        index = next(i for i, line in enumerate(flown.log) if "TOLOTERRAIN" in line["plays"])
        browser.review("seek", index / RATE)
        check("too low, terrain" in state_text(browser, "plays") and lit(flown.log[index]["red"]) and
              state_text(browser, "red") == "lit", f"at a TOLOTERRAIN: {state_text(browser, 'plays')!r}, "
                                                   f"red {state_text(browser, 'red')!r}")
        item = browser.driver.find_element(By.CSS_SELECTOR, f"#events [data-index='{index}'] .what")
        check(item.text.startswith("too low, terrain") and "TOLOTERRAIN" in item.get_attribute("title"),
              f"the list says {item.text!r}, its tooltip {item.get_attribute('title')!r}")


def rendered_mix(browser):
    """The page's whole mix, rendered offline in the browser: 16-bit samples."""
    rendered = array("h", base64.b64decode(browser.driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "window.kelmoraReview.rendered().then(done, (e) => done('failed: ' + e.message));")))
    if sys.byteorder == "big":
        rendered.byteswap()
    return rendered


def case_sound():
    """The page mixes the cockpit audio itself: what it renders from its
    sounds and the log's plays is the WAV of ./kelmora cockpit-audio, sample for
    sample; with no WAV anywhere near, it plays sound along with the play
    head at 1x to 2x and is silent, saying so, above 2x; every speed moves
    the play head at its pace; a sound the page lacks is named."""
    with tempfile.TemporaryDirectory(prefix="kelmora-page-sound-") as work, Browser() as browser:
        flown = demo(work)
        wav = read_wav(flown.audio)
        os.unlink(flown.audio)
        opened(browser, flown.page)
        rendered = rendered_mix(browser)
        differ = [k for k in range(min(len(rendered), len(wav.samples))) if rendered[k] != wav.samples[k]]
        check(len(rendered) == len(wav.samples) and not differ,
              f"the page's mix: {len(rendered)} samples for the WAV's {len(wav.samples)}; {len(differ)} differ"
              + (f", the first at {differ[0]}: {rendered[differ[0]]} for {wav.samples[differ[0]]}" if differ else ""))
        schedule = browser.review("schedule")
        plays = [(name, round(index * wav.rate / RATE)) for index, line in enumerate(flown.log) for name in line["plays"]]
        check([(p["name"], p["start"]) for p in schedule] == plays, "the page schedules other plays than the log's")

        # Played, the page sounds with no WAV beside it; above 2x it is silent.
        callout = next(i for i, line in enumerate(flown.log) if line["plays"])
        speed = browser.driver.find_element(By.ID, "speed")
        for choice, heard in (("1", True), ("2", True), ("5", False)):
            browser.call("arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('change'))",
                         speed, choice)
            browser.review("seek", (callout - RATE // 2) / RATE)
            browser.driver.find_element(By.ID, "play").click()
            time.sleep(0.8)
            sounding = browser.review("sounding")
            browser.driver.find_element(By.ID, "play").click()
            note = browser.driver.find_element(By.ID, "speed-note").text
            check((sounding["state"] == "running" and sounding["sources"] > 0) == heard and
                  (("muted above 2" in note) != heard), f"at {choice}x: the sound {sounding}, the note {note!r}")
        for choice in ("0.25", "0.5", "1", "2", "5", "10", "30", "60"):
            browser.call("arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('change'))",
                         speed, choice)
            browser.review("seek", 0)
            moved = browser.driver.execute_async_script("""
                const done = arguments[arguments.length - 1], review = window.kelmoraReview;
                document.getElementById('play').click();
                const from = performance.now();
                setTimeout(() => {
                  const at = review.index(), took = performance.now() - from;
                  document.getElementById('play').click();
                  done([at, took]);
                }, 1000);""")
            pace = moved[0] / (moved[1] / 1000 * RATE)
            check(browser.review("speed") == float(choice) and 0.6 < pace / float(choice) < 1.3,
                  f"at {choice}x the play head moves at {pace:.2f}x")
        check_quiet(browser, flown.page)

        # Sounds of other formats (16-bit stereo at another rate) mix as the WAV's do.
        other = os.path.join(work, "other")
        shutil.copytree(os.path.join(work, "sounds"), other)
        mono = read_wav(os.path.join(other, "DONTSINK.wav")).samples
        stereo = array("h", [v for sample in mono[::2] for v in (sample, -sample // 3)])
        if sys.byteorder == "big":
            stereo.byteswap()
        with open(os.path.join(other, "DONTSINK.wav"), "wb") as f:
            body = stereo.tobytes()
            f.write(b"RIFF" + struct.pack("<I", 36 + len(body)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 2, 5512,
                    5512 * 4, 4, 16) + b"data" + struct.pack("<I", len(body)) + body)
        page, audio = os.path.join(work, "other.html"), os.path.join(work, "other.wav")
        tool("cockpit-audio", os.path.join(work, "events.jsonl"), other, audio)
        tool("review-page", os.path.join(work, "records.tsv"), flown.frames, page, "--sounds", other)
        opened(browser, page)
        check(list(rendered_mix(browser)) == read_wav(audio).samples,
              "with a 16-bit stereo sound, the page's mix is not the WAV")

        # A sound the module could not give is named, not silently left out.
        lacking = os.path.join(work, "lacking")
        shutil.copytree(os.path.join(work, "sounds"), lacking)
        os.unlink(os.path.join(lacking, "TOLOTERRAIN.wav"))
        page = os.path.join(work, "lacking.html")
        tool("review-page", os.path.join(work, "records.tsv"), flown.frames, page, "--sounds", lacking)
        opened(browser, page)
        notice = browser.driver.find_element(By.ID, "notice").text
        check("no sound for TOLOTERRAIN" in notice, f"a page without the TOLOTERRAIN sound says {notice!r}")


def case_plot():
    """The PNG plot of the busy flight draws each episode once, named with its
    count in the names' band or counted as not named there, and keeps the
    height axis to the flight's own heights."""
    from kelmora_tools import flight_plot
    with tempfile.TemporaryDirectory(prefix="kelmora-page-plot-") as work:
        flown = busy(work)
        drawn = {}
        real_render = flight_plot.render

        def render(script, data, width, height):
            drawn.update(script=script, data=data)
            return real_render(script, data, width, height)

        flight_plot.render = render
        try:
            plot = flight_plot.FlightPlot(RATE, len(flown.log))
            for block in read_blocks(os.path.join(work, "records.tsv")):
                plot.add(block)
            png = plot.finish()
        finally:
            flight_plot.render = real_render
        check(read_png(png)[:2] == (1400, 700), "the plot is not a 1400 x 700 PNG")
        episodes = expected_episodes(flown.log)
        names = drawn["data"].get("names.dat", "").splitlines()
        said = drawn["script"].split('set xlabel "')[1].split('"')[0]
        not_named = int(said.split("; ")[1].split()[0]) if "not named" in said else 0
        check(len(drawn["data"]["marks.dat"].splitlines()) == len(episodes) and len(names) + not_named == len(episodes),
              f"{len(episodes)} episodes: {len(drawn['data']['marks.dat'].splitlines())} marks, {len(names)} names, "
              f"{not_named} not named")
        counted = [line.split('"')[1] for line in names]
        labels = [spoken(name) + (f" x{len(plays)}" if len(plays) > 1 else "") for name, plays in episodes]
        check(all(text in labels for text in counted) and any(text.startswith("don't sink x") for text in counted),
              f"the names: {counted[:6]}, of {labels[:6]}")
        highest = max(line["height_ft"] for line in flown.log)
        top = float(drawn["script"].split("set yrange [")[2].split(":")[1].split("]")[0])
        check(highest < top <= highest * 1.1, f"the height axis reaches {top} ft for a flight up to {highest} ft")


def boxes(browser, selector):
    return browser.call("return [...document.querySelectorAll(arguments[0])].filter((e) => e.offsetParent !== null)"
                        ".map((e) => { const r = e.getBoundingClientRect(); return [e.id || e.className, "
                        "r.left + scrollX, r.top + scrollY, r.right + scrollX, r.bottom + scrollY]; })", selector)


def case_screens():
    """At a phone's, a tablet's and a laptop's size: every control lies
    within the width, no block is drawn over another, the chart's picture
    stays inside the chart, nothing in the state table or the events is cut;
    axe-core finds nothing on the demo and on the busy flight at two sizes."""
    with tempfile.TemporaryDirectory(prefix="kelmora-page-screens-") as work, Browser() as browser:
        flown = busy(work)
        for width, height in SIZES:
            browser.driver.set_window_size(width, height)
            opened(browser, flown.page)
            inner = browser.call("return [innerWidth, document.documentElement.scrollWidth, [...document.querySelectorAll("
                                 "'body *')].filter((e) => e.getBoundingClientRect().right > innerWidth + 0.5)"
                                 ".map((e) => e.id || e.className || e.tagName).slice(0, 5)]")
            check(inner[1] <= inner[0], f"{width} x {height}: the page is {inner[1]} px wide in {inner[0]}: {inner[2]}")
            for name, left, _, right, _ in boxes(browser, "button, select, input, summary, #chart, [role=tree]"):
                check(left >= 0 and right <= inner[0], f"{width} x {height}: {name} lies from {left} to {right}")
            blocks = boxes(browser, ".transport, .summary, #chart, .gauge, .state, #track, .events")
            for k, a in enumerate(blocks):
                for b in blocks[k + 1:]:
                    overlap = min(a[3], b[3]) - max(a[1], b[1]) > 0.5 and min(a[4], b[4]) - max(a[2], b[2]) > 0.5
                    check(not overlap, f"{width} x {height}: {a[0]} {a[1:]} and {b[0]} {b[1:]} overlap")
            canvas, chart = boxes(browser, "#chart canvas")[0], boxes(browser, "#chart")[0]
            check(all(abs(canvas[k] - chart[k]) < 1.5 for k in range(1, 5)) and canvas[3] - canvas[1] >= 200,
                  f"{width} x {height}: the chart's canvas {canvas[1:]} in the chart {chart[1:]}")
            cut = browser.call("return [...document.querySelectorAll('.state td, .event-list .what')]"
                               ".filter((e) => e.offsetParent !== null && e.scrollWidth > e.clientWidth + 1)"
                               ".map((e) => e.textContent)")
            check(cut == [], f"{width} x {height}: cut short: {cut[:4]}")
            if (width, height) != (768, 1024):
                check(axe_violations(browser) == [], f"busy flight at {width} x {height}: axe finds "
                                                     f"{axe_violations(browser)}")
    with tempfile.TemporaryDirectory(prefix="kelmora-page-screens-") as work, Browser() as browser:
        flown = demo(work)
        for width, height in (SIZES[0], SIZES[2]):
            browser.driver.set_window_size(width, height)
            opened(browser, flown.page)
            check(axe_violations(browser) == [], f"demo at {width} x {height}: axe finds {axe_violations(browser)}")


def case_print():
    """Printed, the busy flight's page is one A4 page: the header, the
    summary, the chart of the whole flight and every episode."""
    from selenium.webdriver.common.print_page_options import PrintOptions
    with tempfile.TemporaryDirectory(prefix="kelmora-page-print-") as work, Browser() as browser:
        flown = busy(work)
        opened(browser, flown.page)
        browser.driver.find_element(By.ID, "zoom-in").click()
        options = PrintOptions()
        options.page_width, options.page_height = 21.0, 29.7
        pdf = base64.b64decode(browser.driver.print_page(options))
        pages = pdf.count(b"/Type /Page") - pdf.count(b"/Type /Pages")
        check(pages == 1, f"the print is {pages} pages")
        browser.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
        browser.call("window.dispatchEvent(new Event('beforeprint'))")
        shown = browser.call("return ['h1', '.summary', '#chart', '#print-episodes', '.transport', '.side', '#events']"
                             ".map((s) => getComputedStyle(document.querySelector(s)).display !== 'none')")
        check(shown == [True, True, True, True, False, False, False], f"in print, shown: {shown}")
        check(browser.review("view") == {"start_s": 0, "end_s": len(flown.log) / RATE},
              f"in print the chart shows {browser.review('view')}")
        printed = browser.call("return document.querySelectorAll('#print-episodes li').length")
        check(printed == len(browser.review("episodes")), f"{printed} episodes printed of {len(browser.review('episodes'))}")



def case_lives():
    """Two lives one after the other: the timeline runs on through the second,
    whose updates start again at 0; at every line of both the state is the
    log's, the second life is an event, and the page's mix stops every sound
    where the life ends, as the cockpit audio does."""
    with tempfile.TemporaryDirectory(prefix="kelmora-page-") as work, Browser() as browser:
        flown = fly(os.path.join(ARGS.source, "tests", "host", "flights", "lamps.csv"), work, "--lives", "2")
        check({line["life"] for line in flown.log} == {1, 2}, "the flight did not fly two lives")
        opened(browser, flown.page)
        for index, line in enumerate(flown.log):
            browser.review("seek", index / RATE)
            check(browser.review("state") == expected_state(line), f"line {index}: {browser.review('state')}")
        wanted = expected_events(flown.log, flown.data)
        check(page_events(browser) == wanted and any(kind == "life" for _, kind, _ in wanted),
              f"events {page_events(browser)}")
        # The gauge killed between the lives stops every sound, in the page's mix as in the WAV.
        check(any(line["plays"] for line in flown.log) and list(rendered_mix(browser)) == read_wav(flown.audio).samples,
              "over two lives, the page's mix is not the WAV")
        check_quiet(browser, flown.page)


def case_silent_flight():
    """A flight in which the gauge says nothing and lights no lamp: a page
    with its curves, no event, and nothing in the console."""
    with tempfile.TemporaryDirectory(prefix="kelmora-page-") as work, Browser() as browser:
        flight = os.path.join(work, "level.csv")
        level = {"altitude_m": 155.1431, "ground_m": 0, "vs_mps": 0, "airspeed_kt": 150, "gear": 0, "flaps": 0,
                 "gs_dev": 0, "on_ground": 0}
        write_flight(flight, [level] * 90, "Level at 500 ft with nothing to warn about.")
        flown = fly(flight, work)
        check(all(not l["plays"] and not lit(l["red"]) and not lit(l["yellow"]) for l in flown.log),
              "the level flight is not silent")
        opened(browser, flown.page)
        check(browser.review("events") == [], f"events {browser.review('events')}")
        check(browser.driver.find_element(By.ID, "no-events").is_displayed(), "the page does not say there is no event")
        check(browser.driver.find_elements(By.CSS_SELECTOR, "#events li") == [], "the events list has items")
        for index in (0, 45, 89):
            browser.review("seek", index / RATE)
            check(browser.review("state") == expected_state(flown.log[index]), f"line {index}: {browser.review('state')}")
        check_quiet(browser, flown.page)


def record_line(update, height, red=-1, time_s=None):
    """A line of the host's records of the small flights: life 1, level at
    500 ft with nothing to warn about."""
    return "\t".join(["1", str(update), repr(update / RATE if time_s is None else time_s), repr(height), "[]", repr(red),
                      "-1", "155", "0", "0", "150", "0", "0", "0", "0", "0", "0", "1"])


def small_flight(work, lines=6):
    """The host's records and frames of a short flight, made here."""
    records, frames = (os.path.join(work, name) for name in ("records.tsv", "frames"))
    os.makedirs(frames, exist_ok=True)
    with open(records, "w") as f:
        f.write("\t".join(HEADER) + "\n")
        for i in range(lines):
            f.write(record_line(i, 500 - i) + "\n")
    with open(os.path.join(frames, "life1-update0000.ppm"), "wb") as f:
        f.write(b"P6\n2 2\n255\n" + bytes(12))
    return records, frames


# (what, a change to the small flight's files: (file, line from 1, its new
#  text or None to cut the file off before it), other options, the output if
#  not the usual one, exit status, the message)
BAD_INPUTS = [
    ("a record that is not a line of the host's", ("records", 2, "{life"), [], None, 1,
     "records.tsv:2: not a line of the host's records"),
    ("a record of too few cells", ("records", 3, "1\t1"), [], None, 1, "records.tsv:3: not a line of the host's records"),
    ("a lamp's value that is not a number", ("records", 4, record_line(2, 498, red="lit")), [], None, 1,
     "records.tsv:4: not a line of the host's records"),
    ("a lamp's value that is not finite", ("records", 4, record_line(2, 498, red=math.inf)), [], None, 1,
     "records.tsv:4: red is not a finite number"),
    ("a height that is not a number", ("records", 3, record_line(1, math.nan)), [], None, 1,
     "records.tsv:3: height_ft is not a finite number"),
    ("no record of an update", ("records", 2, None), [], None, 1, "records.tsv: no record of an update"),
    ("records with another header", ("records", 1, "life\tupdate"), [], None, 1,
     "records.tsv:1: not the host's records"),
    ("a record of another update", ("records", 4, record_line(7, 498)), [], None, 1,
     "records.tsv:4: update 7 follows update 1"),
    ("a record with a bad cell", ("records", 2, record_line(0, 500).replace("\t155\t0\t", "\t155\tx\t")), [], None, 1,
     "records.tsv:2: not a line of the host's records"),
    ("records cut off inside a line", ("records", 5, record_line(3, 497)[:9]), [], None, 1,
     "records.tsv:5: not a line of the host's records"),
    ("another rate than the flight's", None, ["--rate", "20"], None, 1,
     "records.tsv:3: time_s 0.05555555555555555 is not update 1 at 20.0"),
    ("a frame that is not a PPM", ("frame", 1, "P3"), [], None, 1, "life1-update0000.ppm: not a binary PPM"),
    ("no frame of the first update", ("frame", 1, None), [], None, 1,
     "the frames are not this flight's: none at life 1, update 0, where the life begins"),
    ("a frame of an update the log lacks", ("frame", 99, "copy"), [], None, 1,
     "life1-update0099.ppm: a frame of life 1, update 99, which the log does not have"),
    # Another flight's frames, though the log has each of their updates.
    ("a frame where the lamps do not change", ("frame", 3, "copy"), [], None, 1,
     "the frames are not this flight's: one at life 1, update 3, where the lamps do not change"),
    ("no frame where a lamp lights", ("records", 4, record_line(2, 498, red=0)), [], None, 1,
     "the frames are not this flight's: none at life 1, update 2, where a lamp goes on or off"),
    ("no frames directory", ("frame", 0, "no directory"), [], None, 2, "cannot read the frames directory"),
    ("no sounds directory", None, ["--sounds", "/nonexistent/sounds"], None, 2,
     "/nonexistent/sounds: cannot read the sounds directory"),
    ("an output in no directory", None, [], "/nonexistent/index.html", 2,
     "/nonexistent/index.html: cannot write the review page: there is no directory /nonexistent"),
]


def changed(path, number, text):
    with open(path) as f:
        lines = f.read().splitlines()
    lines = lines[:number - 1] + ([text] + lines[number:] if text is not None else [])
    with open(path, "w") as f:
        f.write("".join(line + "\n" for line in lines))


def case_bad_input():
    """A fault in the host's files is named with its file and line, and the
    page is not made (status 1); a bad command line, a frames directory
    that cannot be read and an output that cannot be written are refused
    before any work (status 2). Never a traceback; no page is left, nor a
    partial one, and an earlier page stays as it was."""
    for what, change, options, target, status, message in BAD_INPUTS:
        with tempfile.TemporaryDirectory(prefix="kelmora-page-bad-") as work:
            records, frames = small_flight(work)
            out = os.path.join(work, "out")
            os.mkdir(out)
            page = os.path.join(out, "index.html")
            with open(page, "w") as f:
                f.write("an earlier page")
            if change:
                which, number, text = change
                first = os.path.join(frames, "life1-update0000.ppm")
                if which == "records":
                    changed(records, number, text)
                elif text == "no directory":
                    shutil.rmtree(frames)
                elif text == "copy":
                    shutil.copy(first, os.path.join(frames, f"life1-update{number:04d}.ppm"))
                elif text is None:
                    os.unlink(first)
                else:
                    with open(first, "w") as f:
                        f.write(text)
            done = tool("review-page", records, frames, target or page, *options, expect_status=status)
            check(message in done.stderr and "Traceback" not in done.stderr, f"{what}: stderr {done.stderr!r}")
            check(os.listdir(out) == ["index.html"] and open(page).read() == "an earlier page",
                  f"{what}: left {os.listdir(out)}")
    with tempfile.TemporaryDirectory(prefix="kelmora-page-good-") as work:
        records, frames = small_flight(work)
        tool("review-page", records, frames, os.path.join(work, "index.html"))
        check(sorted(os.listdir(work)) == ["frames", "index.html", "records.tsv"],
              f"a good page leaves {os.listdir(work)}")


def long_flight(work, count, noisy):
    """A flight of `count` updates made here, at RATE: circuits of ten
    minutes, climbing and descending, with a SINKRATE every 37 updates and the
    red lamp lit through the descents; noisy, every value wanders at random,
    which packs worst. Its event log, as the host would write it, and the
    host's records of it."""
    log, records, frames = (os.path.join(work, name) for name in ("log.jsonl", "records.tsv", "frames"))
    os.makedirs(frames)
    faces = {False: bytes([40, 40, 60]) * (32 * 33), True: bytes([224, 0, 0]) * (32 * 33)}
    wander = random.Random(13)
    shown = None
    with open(log, "w") as log_file, open(records, "w") as records_file:
        records_file.write("\t".join(HEADER) + "\n")
        for i in range(count):
            phase = i % (600 * RATE) / (600 * RATE)
            altitude = 600 * (1 - abs(2 * phase - 1)) + (wander.uniform(-3, 3) if noisy else 0)
            vs = (4 if phase < 0.5 else -4) + (wander.uniform(-1, 1) if noisy else 0)
            speed = 150 + (wander.uniform(-2, 2) if noisy else 0)
            descending = 0.6 < phase < 0.9
            plays = ["SINKRATE"] if descending and i % 37 == 0 else []
            red = 0 if descending else -1
            update = {"life": 1, "update": i, "time_s": i / RATE, "height_ft": altitude * 3.280843 - 9, "plays": plays,
                      "red": red, "yellow": -1}
            log_file.write(json.dumps(update) + "\n")
            row = [altitude, 0, vs, speed, 16383 if phase > 0.5 else 0, 8000, wander.uniform(-30, 5) if noisy else -10, 0, 0, 0, 1]
            records_file.write("\t".join([str(update[k]) if k in ("life", "update") else json.dumps(update[k])
                                          for k in HEADER[:7]] + [repr(float(v)) for v in row]) + "\n")
            if shown != descending:
                with open(os.path.join(frames, f"life1-update{i:04d}.ppm"), "wb") as f:
                    f.write(b"P6\n32 33\n255\n" + faces[descending])
                shown = descending
    return log, records, frames


def case_long_flight():
    """A 3-hour flight (194,400 updates), its page carrying the module's
    sounds: the page is exact at any update. Its size (the goal: under
    10 MB), how long the tool takes and the memory it needs, how long the
    page takes to open (the goal: under 1 s) and how evenly it plays are
    printed, not asserted."""
    count = 3 * 3600 * RATE
    for noisy in (False, True):
        with tempfile.TemporaryDirectory(prefix="kelmora-page-long-") as work, Browser() as browser:
            log, records, frames = long_flight(work, count, noisy)
            page = os.path.join(work, "index.html")
            started = time.monotonic()
            making = subprocess.Popen([os.path.join(ARGS.source, "kelmora"), "review-page", records, frames, page,
                                       "--sounds", os.path.join(ARGS.source, "res")],
                                      stdin=subprocess.DEVNULL)
            _, status, usage = os.wait4(making.pid, 0)
            making.returncode = status
            took = time.monotonic() - started
            check(status == 0, f"review-page of the 3-hour flight: status {status}")
            size = os.path.getsize(page)
            what = "noisy" if noisy else "smooth"
            opening = [opened(browser, page) for _ in range(3)]
            for index in (0, 1, count // 3, count - 1):
                browser.review("seek", index / RATE)
                line = json.loads(subprocess.run(["sed", "-n", f"{index + 1}p", log], capture_output=True,
                                                 text=True).stdout)
                check(browser.review("state") == expected_state(line), f"{what} line {index}: {browser.review('state')}")
            frames_played = browser.driver.execute_async_script("""
                const done = arguments[arguments.length - 1], gaps = [];
                let last = performance.now();
                document.getElementById('play').click();
                function frame(now) {
                  gaps.push(now - last);
                  last = now;
                  if (gaps.length < 120) requestAnimationFrame(frame);
                  else { document.getElementById('play').click(); done(gaps); }
                }
                requestAnimationFrame(frame);""")
            check_quiet(browser, page)
            gaps = sorted(frames_played[1:])
            print(f"{what} 3-hour flight, {count} updates: page {size / 1e6:.2f} MB; review-page {took:.2f} s, "
                  f"peak memory {usage.ru_maxrss / 1024:.0f} MiB; opens in {', '.join(f'{ms:.0f}' for ms in opening)} ms; playing, frames every "
                  f"{gaps[len(gaps) // 2]:.1f} ms (median), {gaps[-1]:.1f} ms at most")


if __name__ == "__main__":
    sys.exit(run_cases(globals(), ("--host", "--gauge", "--wine-run", "--prefix", "--source")))
