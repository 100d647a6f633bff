#!/usr/bin/env python3
"""Tests of the review page (tools/review-page) in a real browser: Debian's
Chromium, headless, driven through chromedriver.

    page_tests.py --host EXE --gauge GAU --wine-run SCRIPT --prefix DIR --source ROOT CASE

Each CASE is one ctest test. The cases of real flights fly them in
kelmora-host.exe under Wine, make the cockpit audio and the page as
./kelmora does, open the page from the disk and check what it shows against
the event log, the flight data and the frames. Every page is also checked
for console messages and for any request but its own file and its audio.
Every failed check is printed; the exit status is 1 when any failed.
"""
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, os.path.join(HERE, ".."))
from cases import check, failures, run_cases  # noqa: E402
from browser import Browser  # noqa: E402
from kelmora_tools.flight_data import HEADER, read_flight_data  # noqa: E402
from kelmora_tools.flight_file import vertical_speed_fpm, write_flight  # noqa: E402
from kelmora_tools.pictures import read_png, read_ppm  # noqa: E402

RATE = 18


# ---- Flights and their pages -----------------------------------------------------


@dataclass
class Flown:
    """A flight flown in the host, and its page."""
    work: str
    log: list           # the event log's lines, as dicts
    data: list          # the flight data's rows, as dicts
    frames: str         # the host's --frame-dir
    page: str


def tool(name, *arguments, expect_status=0):
    done = subprocess.run([os.path.join(ARGS.source, "tools", name), *arguments], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=300)
    check(done.returncode == expect_status,
          f"{name} {' '.join(arguments)}: exit status {done.returncode}, not {expect_status}; stderr: {done.stderr}")
    return done


def fly(flight, work, *options):
    """Flies a flight as ./kelmora fly --page does and makes its page."""
    log, frames, sounds = (os.path.join(work, name) for name in ("events.jsonl", "frames", "sounds"))
    data, audio, page = (os.path.join(work, name) for name in ("flight.tsv", "cockpit.wav", "index.html"))
    env = dict(os.environ, WINEDLLOVERRIDES="dsound=n,b;mscoree,mshtml=;winemenubuilder.exe=d")
    done = subprocess.run([ARGS.wine_run, "--prefix", ARGS.prefix, ARGS.host, flight, "--gauge", ARGS.gauge,
                           "--log", log, "--flight-data", data, "--frame-dir", frames, "--save-sounds", sounds, *options],
                          env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        raise RuntimeError(f"the host failed on {flight}: {done.stderr}")
    with open(log) as f:
        lines = [json.loads(line) for line in f]
    tool("cockpit-audio", log, sounds, audio)
    tool("review-page", log, data, frames, page, "--audio", "cockpit.wav", "--title", os.path.basename(flight))
    return Flown(work, lines, list(read_flight_data(data)), frames, page)


def expected_state(line):
    return {key: line[key] for key in ("time_s", "update", "height_ft", "red", "yellow", "plays")}


def lit(value):
    return value is not None and value >= 0


def expected_events(log, data):
    """Every event of a log, as the page must list it: (index, kind, words)."""
    events = []
    lamps = {"red": False, "yellow": False}
    for index, (line, row) in enumerate(zip(log, data)):
        if index and line["life"] != log[index - 1]["life"]:
            events.append((index, "life", f"life {line['life']} begins"))
        if row["click"] != 0:
            events.append((index, "click", "a click on the cancel"))
        for name in dict.fromkeys(line["plays"]):
            events.append((index, "sound", name))
        for lamp in lamps:
            if lit(line[lamp]) != lamps[lamp]:
                lamps[lamp] = lit(line[lamp])
                events.append((index, "lamp", f"{lamp} lamp {'lit' if lamps[lamp] else 'dark'}"))
    return events


def page_events(browser):
    # A sound's words begin with its name ("SINKRATE: ..."): the name is what is compared.
    return [(e["index"], e["kind"], e["text"].split(":")[0] if e["kind"] == "sound" else e["text"])
            for e in browser.review("events")]


def opened(browser, page):
    """Opens a page; the page's own file and its audio are all it may load."""
    browser.requests()
    browser.console()
    result = browser.open(page)
    check(isinstance(result, (int, float)), f"{page}: the page did not open: {result}")
    return result


def check_quiet(browser, page, audio="cockpit.wav"):
    """No console message, and no request but the page, its audio and its
    inline pictures, since the page was opened. (The browser's own chrome://
    pages load their resources too, from inside the browser, and under load
    it draws with inline pictures of its own: a data: URL leaves nothing.)"""
    messages = browser.console()
    check(messages == [], f"{page}: console messages {messages}")
    allowed = {"file://" + os.path.abspath(page), "file://" + os.path.join(os.path.dirname(os.path.abspath(page)), audio)}
    urls = browser.requests()
    others = [u for u in urls if u not in allowed and not u.startswith(("data:", "chrome://"))]
    check(others == [], f"{page}: requests other than the page and its audio: {others[:5]}")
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


def case_demo_events():
    """The demo flight: the page lists every callout, click and lamp change of
    the log; at each of them, and at the first and last update, the state at
    the play head is the log's line, exactly, and the state table shows the
    flight data's values; clicking an event seeks there."""
    with tempfile.TemporaryDirectory(prefix="kelmora-page-") as work, Browser() as browser:
        flown = demo(work)
        opened(browser, flown.page)
        wanted = expected_events(flown.log, flown.data)
        check(page_events(browser) == wanted, f"events {page_events(browser)[:6]}..., not {wanted[:6]}...")
        check({kind for _, kind, _ in wanted} == {"click", "sound", "lamp"}, "the demo lacks a kind of event")
        for index in sorted({i for i, _, _ in wanted} | {0, len(flown.log) - 1}):
            browser.review("seek", index / RATE)
            state, line = browser.review("state"), flown.log[index]
            check(state == expected_state(line), f"line {index}: state {state}, not {expected_state(line)}")
            row = flown.data[index]
            shown = {"airspeed_kt": f"{hundredths(row['airspeed_kt'])} kt",
                     "vertical_speed_fpm": f"{hundredths(vertical_speed_fpm(row))} ft/min",
                     "gs_dev": hundredths(row["gs_dev"]), "gear": hundredths(row["gear"]),
                     "flaps": hundredths(row["flaps"]), "click": "yes" if row["click"] else "no"}
            table = {name: state_text(browser, name) for name in shown}
            check(table == shown, f"line {index}: the state table shows {table}, not {shown}")
        rows = browser.driver.find_elements(By.CSS_SELECTOR, "#events button")
        check(len(rows) == len(wanted), f"{len(rows)} rows in the events list for {len(wanted)} events")
        for n in (0, len(rows) // 2, len(rows) - 1):
            browser.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", rows[n])
            rows[n].click()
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
    control; Space plays with the audio and pauses; every control can be
    reached with Tab."""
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
        check(playing and at > 100 * RATE + 5, f"Space: playing {playing}, at line {at} a second after line {100 * RATE}")
        audio = browser.call("const a = document.getElementById('audio'); return [a.paused, a.currentTime]")
        check(audio[0] is False and abs(audio[1] * RATE - browser.review("index")) < RATE / 2,
              f"the audio (paused, time) {audio} is not where the play head is ({browser.review('index')})")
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

        # Tab reaches every control; Space on one of them still plays and pauses.
        reached = []
        browser.call("document.activeElement.blur(); window.scrollTo(0, 0)")
        for _ in range(8):
            ActionChains(browser.driver).send_keys(Keys.TAB).perform()
            reached.append(browser.call("return document.activeElement.id || document.activeElement.tagName"))
        check(reached[:5] == ["play", "zoom-in", "zoom-out", "zoom-all", "chart"] and "BUTTON" in reached[5:],
              f"Tab reaches {reached}")
        ActionChains(browser.driver).send_keys(" ").perform()
        check(browser.review("playing"), "Space on an event's button does not play")
        ActionChains(browser.driver).send_keys(" ").perform()
        check(not browser.review("playing"), "Space on an event's button does not pause")
        button = browser.driver.switch_to.active_element
        ActionChains(browser.driver).send_keys(Keys.ENTER).perform()
        event = int(button.get_attribute("data-event"))
        check(browser.review("index") == browser.review("events")[event]["index"], "Enter on an event does not seek to it")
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


def case_lives():
    """Two lives one after the other: the timeline runs on through the second,
    whose updates start again at 0; at every line of both the state is the
    log's, and the second life is an event."""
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


def small_flight(work, lines=6):
    """A log, flight data and frames of a short flight, made here."""
    log, data, frames = (os.path.join(work, name) for name in ("log.jsonl", "flight.tsv", "frames"))
    os.makedirs(frames, exist_ok=True)
    with open(log, "w") as f:
        for i in range(lines):
            f.write(json.dumps({"life": 1, "update": i, "time_s": i / RATE, "height_ft": 500 - i, "plays": [],
                                "red": -1, "yellow": -1}) + "\n")
    with open(data, "w") as f:
        f.write("\t".join(HEADER) + "\n")
        for i in range(lines):
            f.write(f"1\t{i}\t155\t0\t0\t150\t0\t0\t0\t0\t0\t0\t1\n")
    with open(os.path.join(frames, "life1-update0000.ppm"), "wb") as f:
        f.write(b"P6\n2 2\n255\n" + bytes(12))
    return log, data, frames


# (what, a change to the small flight's files: (file, line from 1, its new
#  text or None to cut the file off before it), other options, the output if
#  not the usual one, exit status, the message)
BAD_INPUTS = [
    ("a log line that is not JSON", ("log", 2, "{life"), [], None, 1, "log.jsonl:2: not JSON"),
    ("a log line of other keys", ("log", 3, '{"life": 1}'), [], None, 1, "log.jsonl:3: the keys are life"),
    ("a lamp's value that is not a number", ("log", 3, '{"life": 1, "update": 2, "time_s": 0.1111111111111111, '
     '"height_ft": 498, "plays": [], "red": "lit", "yellow": -1}'), [], None, 1,
     "log.jsonl:3: red is not a finite number"),
    ("a height that is not a number", ("log", 2, '{"life": 1, "update": 1, "time_s": 0.05555555555555555, '
    '"height_ft": NaN, "plays": [], "red": -1, "yellow": -1}'), [], None, 1,
     "log.jsonl:2: height_ft is not a finite number"),
    ("an empty log", ("log", 1, None), [], None, 1, "flight.tsv:2: a line past the event log's 0"),
    ("flight data with another header", ("data", 1, "life\tupdate"), [], None, 1,
     "flight.tsv:1: not the host's flight data"),
    ("flight data of another update", ("data", 4, "1\t7\t155\t0\t0\t150\t0\t0\t0\t0\t0\t0\t1"), [], None, 1,
     "flight.tsv:4: life 1, update 7, where the event log's line 3 has life 1, update 2"),
    ("flight data with a bad cell", ("data", 2, "1\t0\t155\tx\t0\t150\t0\t0\t0\t0\t0\t0\t1"), [], None, 1,
     "flight.tsv:2: not a line of the host's flight data"),
    ("flight data shorter than the log", ("data", 5, None), [], None, 1, "flight.tsv: ends after 3 lines"),
    ("a log shorter than the flight data", ("log", 5, None), [], None, 1, "flight.tsv:6: a line past the event log's 4"),
    ("another rate than the flight's", None, ["--rate", "20"], None, 1,
     "log.jsonl:2: time_s 0.05555555555555555 is not update 1 at 20.0"),
    ("a frame that is not a PPM", ("frame", 1, "P3"), [], None, 1, "life1-update0000.ppm: not a binary PPM"),
    ("no frame of the first update", ("frame", 1, None), [], None, 1, "no frame of the first update"),
    ("a frame of an update the log lacks", ("frame", 99, "copy"), [], None, 1,
     "life1-update0099.ppm: a frame of life 1, update 99, which the log does not have"),
    ("no frames directory", ("frame", 0, "no directory"), [], None, 2, "cannot read the frames directory"),
    ("an audio named by an absolute path", None, ["--audio", "/tmp/cockpit.wav"], None, 2, "--audio"),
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
            log, data, frames = small_flight(work)
            out = os.path.join(work, "out")
            os.mkdir(out)
            page = os.path.join(out, "index.html")
            with open(page, "w") as f:
                f.write("an earlier page")
            if change:
                which, number, text = change
                first = os.path.join(frames, "life1-update0000.ppm")
                if which in ("log", "data"):
                    changed(log if which == "log" else data, number, text)
                elif text == "no directory":
                    shutil.rmtree(frames)
                elif text == "copy":
                    shutil.copy(first, os.path.join(frames, f"life1-update{number:04d}.ppm"))
                elif text is None:
                    os.unlink(first)
                else:
                    with open(first, "w") as f:
                        f.write(text)
            done = tool("review-page", log, data, frames, target or page, *options, expect_status=status)
            check(message in done.stderr and "Traceback" not in done.stderr, f"{what}: stderr {done.stderr!r}")
            check(os.listdir(out) == ["index.html"] and open(page).read() == "an earlier page",
                  f"{what}: left {os.listdir(out)}")
    with tempfile.TemporaryDirectory(prefix="kelmora-page-good-") as work:
        log, data, frames = small_flight(work)
        tool("review-page", log, data, frames, os.path.join(work, "index.html"))
        check(sorted(os.listdir(work)) == ["flight.tsv", "frames", "index.html", "log.jsonl"],
              f"a good page leaves {os.listdir(work)}")


def long_flight(work, count, noisy):
    """A flight of `count` updates made here, at RATE: circuits of ten
    minutes, climbing and descending, with a SINKRATE every 37 updates and the
    red lamp lit through the descents; noisy, every value wanders at random,
    which packs worst."""
    log, data, frames = (os.path.join(work, name) for name in ("log.jsonl", "flight.tsv", "frames"))
    os.makedirs(frames)
    faces = {False: bytes([40, 40, 60]) * (32 * 33), True: bytes([224, 0, 0]) * (32 * 33)}
    wander = random.Random(13)
    shown = None
    with open(log, "w") as log_file, open(data, "w") as data_file:
        data_file.write("\t".join(HEADER) + "\n")
        for i in range(count):
            phase = i % (600 * RATE) / (600 * RATE)
            altitude = 600 * (1 - abs(2 * phase - 1)) + (wander.uniform(-3, 3) if noisy else 0)
            vs = (4 if phase < 0.5 else -4) + (wander.uniform(-1, 1) if noisy else 0)
            speed = 150 + (wander.uniform(-2, 2) if noisy else 0)
            descending = 0.6 < phase < 0.9
            plays = ["SINKRATE"] if descending and i % 37 == 0 else []
            red = 0 if descending else -1
            log_file.write(json.dumps({"life": 1, "update": i, "time_s": i / RATE, "height_ft": altitude * 3.280843 - 9,
                                       "plays": plays, "red": red, "yellow": -1}) + "\n")
            row = [altitude, 0, vs, speed, 16383 if phase > 0.5 else 0, 8000, wander.uniform(-30, 5) if noisy else -10, 0, 0, 0, 1]
            data_file.write("\t".join(["1", str(i)] + [repr(float(v)) for v in row]) + "\n")
            if shown != descending:
                with open(os.path.join(frames, f"life1-update{i:04d}.ppm"), "wb") as f:
                    f.write(b"P6\n32 33\n255\n" + faces[descending])
                shown = descending
    return log, data, frames


def case_long_flight():
    """A 3-hour flight (194,400 updates): the page stays under 10 MB and is
    exact at any update. Its size, how long the tool takes and the memory it
    needs, how long the page takes to open and how evenly it plays are
    printed, not asserted."""
    count = 3 * 3600 * RATE
    for noisy in (False, True):
        with tempfile.TemporaryDirectory(prefix="kelmora-page-long-") as work, Browser() as browser:
            log, data, frames = long_flight(work, count, noisy)
            page = os.path.join(work, "index.html")
            started = time.monotonic()
            making = subprocess.Popen([os.path.join(ARGS.source, "tools", "review-page"), log, data, frames, page],
                                      stdin=subprocess.DEVNULL)
            _, status, usage = os.wait4(making.pid, 0)
            making.returncode = status
            took = time.monotonic() - started
            check(status == 0, f"review-page of the 3-hour flight: status {status}")
            size = os.path.getsize(page)
            what = "noisy" if noisy else "smooth"
            check(size < 10 * 1000 * 1000, f"the page of the {what} 3-hour flight is {size} bytes")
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
            check_quiet(browser, page, audio="")
            gaps = sorted(frames_played[1:])
            print(f"{what} 3-hour flight, {count} updates: page {size / 1e6:.2f} MB; review-page {took:.2f} s, "
                  f"peak memory {usage.ru_maxrss / 1024:.0f} MiB; opens in {', '.join(f'{ms:.0f}' for ms in opening)} ms; playing, frames every "
                  f"{gaps[len(gaps) // 2]:.1f} ms (median), {gaps[-1]:.1f} ms at most")


if __name__ == "__main__":
    sys.exit(run_cases(globals(), ("--host", "--gauge", "--wine-run", "--prefix", "--source")))
