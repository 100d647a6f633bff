"""Debian's Chromium, headless, driven by chromedriver through Selenium: a
review page opened from the disk, with what the browser logged and every
request it made."""
import json
import os
import shutil
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

WINDOW = (1500, 1000)


class Browser:
    """One fresh Chromium (its own profile, nothing shared with any other)."""

    def __init__(self):
        chromium, driver = shutil.which("chromium"), shutil.which("chromedriver")
        if not chromium or not driver:
            raise RuntimeError("chromium and chromedriver are not installed (scripts/install-deps installs them)")
        self.profile = tempfile.mkdtemp(prefix="kelmora-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     f"--user-data-dir={self.profile}", f"--window-size={WINDOW[0]},{WINDOW[1]}",
                     "--force-device-scale-factor=1", "--hide-scrollbars", "--mute-audio",
                     "--autoplay-policy=no-user-gesture-required"):
            options.add_argument(flag)
        # Chromium's sandbox refuses to start as root.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
        try:
            self.driver = webdriver.Chrome(service=Service(executable_path=driver), options=options)
        except Exception:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise
        self.driver.set_script_timeout(30)

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def open(self, page):
        """Opens the page and waits until it shows the flight; returns the
        milliseconds from the start of the navigation until then."""
        self.driver.get("file://" + os.path.abspath(page))
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.kelmoraReview.ready.then(() => requestAnimationFrame(() => done(performance.now())),"
            " (e) => done('failed: ' + e.message));")

    def call(self, script, *args):
        """Runs a script in the page and returns its value."""
        return self.driver.execute_script(script, *args)

    def review(self, method, *args):
        """Calls window.kelmoraReview.METHOD(args...)."""
        return self.driver.execute_script(f"return window.kelmoraReview.{method}(...arguments);", *args)

    def console(self):
        """What the page wrote to the console since the last call: (level, message)."""
        return [(entry["level"], entry["message"]) for entry in self.driver.get_log("browser")]

    def requests(self):
        """The URLs the browser asked for since the last call, from its
        DevTools performance log."""
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        return urls
