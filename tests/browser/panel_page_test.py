#!/usr/bin/python3
"""The served panel in a real browser: headless Chromium driven by Selenium
against `wexa-bench serve` on the default panel with a fresh state directory.

Run: /usr/bin/python3 tests/browser/panel_page_test.py [--bench build/native/bin/wexa-bench]
Set WEXA_UPDATE_GOLDENS=1 to rewrite the reviewed screenshot (then look at it).
"""
import argparse
import io
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from PIL import Image, ImageChops
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
GOLDEN = os.path.join(HERE, "golden", "page.png")
BENCH = os.path.join(ROOT, "build", "native", "bin", "wexa-bench")
WINDOW = (1400, 1000)
PANEL_WIDTH, PANEL_HEIGHT = 1110, 520  # the default panel

# Panel points (panel pixels) of the controls the tests work, from
# panels/default.panel and the gauges' mouse areas.
BAT_HALF = (98, 362)         # brannoc at (30, 310), BAT area (57, 12) 22 x 80
NAV_SWITCH = (155, 351)      # pellun at (135, 321), its switch (0, 0) 40 x 60
MIXTURE_KNOB = (718, 398)    # yorlen at (700, 392), drag area (1, 1) 34 x 52
COM_KNOB_UP = (792, 137)     # morvane at (580, 30), knob area 23 (195, 87) 35 x 40
TACHOMETER = (420, 150)      # kalvoder at (300, 30), size 240


def start_server(state_dir, port="0", panel_file=None):
    command = [BENCH, "serve", "--port", str(port), "--state-dir", state_dir]
    if panel_file:
        command += ["--panel", panel_file]
    server = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # Waits for the line that says where it serves (two minutes only if it hangs).
    deadline = time.time() + 120
    while time.time() < deadline:
        line = server.stdout.readline()
        found = re.search(r"http://\S+/", line)
        if found:
            return server, found.group(0)
        if server.poll() is not None:
            break
    server.kill()
    raise RuntimeError("the bench did not start serving: " + server.stderr.read())


def stop_server(server):
    server.send_signal(signal.SIGINT)
    try:
        out, err = server.communicate(timeout=120)  # waits for it to end
    except subprocess.TimeoutExpired:
        server.kill()
        raise
    return server.returncode, out, err


def get_json(url):
    with urllib.request.urlopen(url, timeout=60) as answer:
        return json.load(answer)


def post_json(url, body):
    request = urllib.request.Request(url, data=json.dumps(body).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=60) as answer:
        return json.load(answer)


# Waits for `condition` to say yes; a minute passes only when it never will.
def wait_for(what, condition, timeout=60.0):
    deadline = time.time() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.time() > deadline:
            raise AssertionError("waited %.0f s for %s" % (timeout, what))
        time.sleep(0.05)


def new_browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--hide-scrollbars", "--force-device-scale-factor=1",
                 "--window-size=%d,%d" % WINDOW):
        options.add_argument(flag)
    profile = tempfile.mkdtemp(prefix="wexa-chromium-")
    options.add_argument("--user-data-dir=" + profile)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options), profile


class ServedPanel(unittest.TestCase):
    """One server (fresh state directory) and one browser for each class of
    tests; each test opens the page anew."""

    @classmethod
    def setUpClass(cls):
        cls.state_dir = tempfile.mkdtemp(prefix="wexa-serve-state-")
        cls.server, cls.url = start_server(cls.state_dir)
        cls.browser, cls.profile = new_browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        stop_server(cls.server)
        shutil.rmtree(cls.state_dir, ignore_errors=True)

    def setUp(self):
        self.browser.get(self.url)
        self.canvas = self.browser.find_element(By.ID, "panel")
        wait_for("the first picture and summary",
                 lambda: self.script("return panelStats.frames > 0 && panelStats.cycle > 0"))

    def script(self, text, *arguments):
        return self.browser.execute_script(text, *arguments)

    # Selenium offsets are from the element's centre; the canvas is shown at
    # the width the window gives it.
    def at(self, chain, point):
        width = self.canvas.size["width"]
        height = self.canvas.size["height"]
        k = width / 1110
        return chain.move_to_element_with_offset(self.canvas, round(point[0] * k - width / 2), round(point[1] * k - height / 2))

    def cycles_pass(self, cycles):
        """Waits for the page to be told of `cycles` more of the host's cycles."""
        start = self.script("return panelStats.cycle")
        wait_for("%d more cycles" % cycles, lambda: self.script("return panelStats.cycle") >= start + cycles)

    def quiet_for_a_second(self, what, look):
        """Waits for `look` to give the same answer across a second of the
        host's cycles (18); returns that answer."""
        before = look()
        for _ in range(60):
            self.cycles_pass(18)
            now = look()
            if now == before:
                return now
            before = now
        raise AssertionError("%s never stopped changing" % what)

    def click(self, point):
        self.at(ActionChains(self.browser), point).click().perform()

    # The page rebuilds its tables as the summary changes: each look is one
    # script, so it never holds a row that was just replaced.
    def text_of(self, selector):
        return self.script("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", selector)

    def named_value(self, name):
        return self.text_of('#named tr[data-name="%s"] td.value' % name)

    def named_row(self, name):
        return self.text_of('#named tr[data-name="%s"]' % name)

    def variable_value(self, number):
        return self.text_of('#variables tr[data-number="%d"] td.value' % number)

    def event_rows(self, gauge, event=None):
        selector = '#events tr[data-gauge="%s"]' % gauge
        if event:
            selector += '[data-event="%s"]' % event
        return self.script("return document.querySelectorAll(arguments[0]).length", selector)

    def canvas_region(self, x, y, width, height):
        # A digest of the pixels the page shows there, in device pixels (the
        # canvas is drawn by the page's picture thread, which reads them).
        return self.browser.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "panelPixels(arguments[0], arguments[1], arguments[2], arguments[3]).then(done);", x, y, width, height)



class WorkedPanel(ServedPanel):
    """The mouse on the real gauges, and the inspector."""

    def test_hovering_shows_the_cursor_and_help_of_the_area(self):
        cases = [
            (BAT_HALF, "pointer", "brannoc"),
            (COM_KNOB_UP, "n-resize", "repeat while held"),
            (TACHOMETER, "default", "Tachometer"),
        ]
        for point, cursor, help_words in cases:
            with self.subTest(point=point):
                self.at(ActionChains(self.browser), point).perform()
                wait_for("cursor %s" % cursor, lambda: self.canvas.value_of_css_property("cursor") == cursor)
                wait_for("help '%s'" % help_words, lambda: help_words in self.browser.find_element(By.ID, "help").text)

    def test_bat_click_powers_the_bus_and_the_nav_switch_then_turns_the_lights_on_with_clicks_heard_unless_muted(self):
        self.assertEqual(self.named_value("nav_on"), "0")
        heard = self.script("return panelStats.clicksHeard")
        self.click(BAT_HALF)
        wait_for("nav_on on the bus", lambda: self.named_value("nav_on") == "1")
        wait_for("the switch's click played", lambda: self.script("return panelStats.clicksHeard") > heard)
        self.assertIn("brannoc", self.named_row("nav_on"))
        self.assertEqual(self.event_rows("pellun", "0x10208"), 0)
        # Muted, the page plays no click.
        self.browser.find_element(By.ID, "mute").click()
        heard = self.script("return panelStats.clicksHeard")
        settled = self.script("return panelStats.clicksSettled")
        self.click(NAV_SWITCH)
        wait_for("the nav lights-on event in the log", lambda: self.event_rows("pellun", "0x10208"))
        wait_for("nav lights variable", lambda: self.variable_value(10) == "1")
        # Waits for the page to have dealt with the switch's click (played it, or not).
        wait_for("the switch's click dealt with", lambda: self.script("return panelStats.clicksSettled") > settled)
        self.assertEqual(self.script("return panelStats.clicksHeard"), heard)
        self.browser.find_element(By.ID, "mute").click()
        # Back as it was, for the other tests.
        self.click(NAV_SWITCH)
        wait_for("the switch's click played", lambda: self.script("return panelStats.clicksHeard") > heard)
        self.click(BAT_HALF)
        wait_for("nav_on off again", lambda: self.named_value("nav_on") == "0")

    def test_dragging_the_mixture_lever_leans_the_mixture(self):
        rich = float(self.variable_value(130))
        chain = self.at(ActionChains(self.browser), MIXTURE_KNOB).click_and_hold()
        for _ in range(5):
            chain = chain.move_by_offset(0, 4).pause(0.05)
        chain.release().perform()
        wait_for("the mixture event", lambda: self.event_rows("yorlen", "0x100ED"))
        # 20 pixels down the lever is about 10000 units leaner; not cut off.
        wait_for("a leaner mixture", lambda: 0 < float(self.variable_value(130)) < rich * 0.8)

    def test_holding_a_radio_knob_steps_the_frequency_again_and_again(self):
        before = self.variable_value(23)
        self.assertEqual(self.event_rows("morvane"), 0)
        self.at(ActionChains(self.browser), COM_KNOB_UP).click_and_hold().pause(2.5).release().perform()
        # One step on the press, then a repeat every few cycles while held:
        # each step sends the new frequency, one row a value in the log.
        # Waits for the last step's event to reach the log: no new row in a
        # second of cycles.
        steps = self.quiet_for_a_second("the knob's log", lambda: self.event_rows("morvane"))
        self.assertGreaterEqual(steps, 5)
        self.assertNotEqual(self.variable_value(23), before)
        self.cycles_pass(18)  # another second of cycles
        self.assertEqual(self.event_rows("morvane"), steps, "the knob went on turning after the release")

    def test_a_host_variable_typed_in_moves_the_needle(self):
        select = self.browser.find_element(By.ID, "explode-gauge")
        select.find_element(By.CSS_SELECTOR, 'option[value="zephan"]').click()
        needle_value = lambda: self.script(  # noqa: E731
            "for (const row of document.querySelectorAll('#elements tbody tr'))"
            "  if (row.cells[1].textContent.includes('needle')) return row.cells[6].textContent;"
            "return null;")
        wait_for("the exploded bank needle", lambda: needle_value() is not None)
        before = self.canvas_region(30, 30, 240, 240)
        field = self.browser.find_element(By.CSS_SELECTOR, '#variables tr[data-number="79"] input')
        field.send_keys("40\n")
        # The exploded view is read again only while it is in sight.
        self.script("document.getElementById('exploded').scrollIntoView()")
        wait_for("the needle turned", lambda: abs(float(needle_value())) > 5)
        wait_for("the panel picture changed", lambda: self.canvas_region(30, 30, 240, 240) != before)
    def test_a_moving_panel_drawn_from_its_changed_pixels_is_the_servers_picture(self):
        # After the first picture the page gets only the pixels that changed
        # from frame to frame; after many frames of a moving panel it must
        # show, pixel for pixel, the server's whole picture of the same frame.
        self.addCleanup(post_json, self.url + "api/time", {"paused": False, "speed": 1})
        self.addCleanup(post_json, self.url + "api/controls", {"engine_running": False, "bank": 0, "pitch": 0})
        post_json(self.url + "api/controls", {"engine_running": True, "throttle": 0.8, "bank": 40, "pitch": 8})
        start = self.script("return panelStats.frames")
        wait_for("40 frames of a moving panel", lambda: self.script("return panelStats.frames") >= start + 40)
        post_json(self.url + "api/time", {"paused": True})
        width = self.script("return panelStats.frameWidth")
        scale = round(width / PANEL_WIDTH * 4) / 4
        # The server's latest frame, whole; the page has shown it once its
        # frame number is the same (paused, no frame follows).
        with urllib.request.urlopen(self.url + "api/frame?after=0&scale=%g" % scale, timeout=60) as answer:
            number = int(answer.headers["X-Frame"])
            whole = Image.open(io.BytesIO(answer.read())).convert("RGB")
        self.assertEqual(whole.width, width)
        wait_for("frame %d shown" % number, lambda: self.script("return panelStats.frame") == number)
        expected = 0
        for r, g, b in whole.getdata():
            expected = (expected * 31 + r + 7 * g + 13 * b) & 0xFFFFFFFF
        self.assertEqual(self.canvas_region(0, 0, PANEL_WIDTH, PANEL_HEIGHT), expected)

    def test_the_exploded_view_outlines_the_hovered_element_and_draws_the_mouse_areas(self):
        select = self.browser.find_element(By.ID, "explode-gauge")
        select.find_element(By.CSS_SELECTOR, 'option[value="brannoc"]').click()
        rows = wait_for("brannoc's five elements", lambda: len(self.browser.find_elements(
            By.CSS_SELECTOR, "#elements tbody tr")) == 5 and self.browser.find_elements(By.CSS_SELECTOR, "#elements tbody tr"))
        # The master switch: four click areas, the rocker's pictures 512 and 515.
        self.assertEqual(len(self.browser.find_elements(By.CSS_SELECTOR, "#explode-overlay rect.area")), 4)
        # Each half of the rocker has an up and a down picture, one of them hidden.
        self.assertEqual(sum("hidden" in row.text for row in rows), 2)
        self.assertEqual(len(rows[2].find_elements(By.TAG_NAME, "img")), 2)
        ActionChains(self.browser).move_to_element(rows[3]).perform()
        # Element 3 stands at (28, 20), its picture 19 x 56. (The overlay is
        # drawn again with every refresh: one script reads it.)
        outline = wait_for("the outline", lambda: self.script(
            "const r = document.getElementById('element-outline');"
            "return r && ['x', 'y', 'width', 'height'].map((a) => r.getAttribute(a));"))
        self.assertEqual(outline, ["28", "20", "19", "56"])


class FreshPanel(ServedPanel):
    """The page before anyone worked the panel."""

    def test_the_page_looks_as_reviewed(self):
        # A quiet moment of the panel at rest: the clock's second is the only
        # live number on screen besides the cycle.
        self.browser.find_element(By.ID, "event-filter").send_keys("no such event")
        # Waits for the filter to empty the log, then for a second of cycles
        # with no new picture of the panel.
        wait_for("the filtered log", lambda: self.script("return document.querySelectorAll('#events tbody tr').length") == 0)
        self.quiet_for_a_second("the panel's picture", lambda: self.script("return panelStats.frames"))
        shot = Image.open(io.BytesIO(self.browser.get_screenshot_as_png())).convert("RGB")
        if os.environ.get("WEXA_UPDATE_GOLDENS") == "1":
            shot.save(GOLDEN)
            self.skipTest("rewrote " + GOLDEN + ": look at it before committing")
        golden = Image.open(GOLDEN).convert("RGB")
        self.assertEqual(shot.size, golden.size)
        difference = ImageChops.difference(shot, golden).convert("L").point(lambda v: 255 if v > 48 else 0)
        changed = sum(1 for v in difference.getdata() if v)
        share = changed / (shot.size[0] * shot.size[1])
        if share > 0.01:
            shot.save(os.path.join(tempfile.gettempdir(), "wexa-page-actual.png"))
        self.assertLessEqual(share, 0.01, "%.2f %% of the page differs from %s" % (100 * share, GOLDEN))


class StoppedServer(unittest.TestCase):
    """Ctrl-C ends the served flight like `stop`: nothing the gauges keep is lost."""

    def test_ctrl_c_saves_the_standbys_and_the_hour_meter(self):
        state_dir = tempfile.mkdtemp(prefix="wexa-serve-state-")
        try:
            server, url = start_server(state_dir)
            # The COM standby's MHz up, three times (morvane area 5 at (155, 10)).
            for _ in range(3):
                post_json(url + "api/mouse", {"action": "press", "x": 580 + 165, "y": 30 + 30})
                post_json(url + "api/mouse", {"action": "release"})
            post_json(url + "api/controls", {"engine_running": True, "throttle": 1})
            code, out, err = stop_server(server)
            # Ended by the signal, as every other command says: 128 + SIGINT.
            self.assertEqual(code, 128 + signal.SIGINT, err)
            self.assertIn("stopping", out)
            with open(os.path.join(state_dir, "registry.reg"), encoding="latin-1") as store:
                text = store.read()
            # 118.000 MHz up three whole MHz is 121.000 (the radio keeps the
            # five digits 0x21000), little-endian.
            self.assertIn('"WXRAD001"=hex:00,08,00,00,00,10,02,00', text)
            with open(os.path.join(state_dir, "KALVODER.DAT"), "rb") as meter:
                self.assertEqual(len(meter.read()), 20)
            # The next served flight starts from them.
            server, url = start_server(state_dir)
            try:
                state = get_json(url + "api/state-directory")
                fields = {f["name"]: f["frequency"] for r in state["registry"]["radios"] for f in r.get("fields", [])}
                self.assertEqual(fields["com_standby"], "121.000 MHz")
            finally:
                stop_server(server)
        finally:
            shutil.rmtree(state_dir, ignore_errors=True)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default=BENCH)
    arguments, rest = parser.parse_known_args()
    BENCH = os.path.abspath(arguments.bench)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
