#!/usr/bin/python3
"""The served page as a gauge developer's workbench, in headless Chromium:
held values, paused and stepped time, the session recorded as a flight, every
named variable, decoded and checked values, the keyboard, a phone, a server
that stops and comes back, and an accessibility check (axe-core).

Run: /usr/bin/python3 tests/browser/workbench_test.py [--bench build/native/bin/wexa-bench] [--axe <axe.min.js>]
"""
import argparse
import atexit
import io
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from PIL import Image
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import panel_page_test as page
from panel_page_test import ServedPanel, start_server, stop_server, wait_for, new_browser, get_json, post_json

ROOT = page.ROOT
AXE = None
# The README's pictures (the phone layout, the exploded layers) go to docs/
# only when asked (WEXA_UPDATE_PICTURES=1: look at them before committing);
# otherwise into a scratch folder, so a run leaves the checkout as it was.
if os.environ.get("WEXA_UPDATE_PICTURES") == "1":
    DOCS = os.path.join(ROOT, "docs")
else:
    DOCS = tempfile.mkdtemp(prefix="wexa-pictures-")
    atexit.register(shutil.rmtree, DOCS, True)
LANDING_SWITCH = (225, 351)  # ravolt at (205, 321), its switch (0, 0) 40 x 60
TACHOMETER_RAW_2400 = "9599.8"   # 2400 rpm x 65535 / the engine speed scale 16384


def fetch_text(url):
    with urllib.request.urlopen(url, timeout=10) as answer:
        return answer.read().decode()


class Workbench(ServedPanel):
    def message(self):
        return self.text_of("#message")

    def cycle(self):
        return self.script("return panelStats.cycle")

    def variable_row(self, number):
        return self.text_of('#variables tr[data-number="%d"]' % number)

    def set_in_page(self, number, text, hold=False):
        row = self.browser.find_element(By.CSS_SELECTOR, '#variables tr[data-number="%d"]' % number)
        self.script("arguments[0].scrollIntoView({block: 'center'})", row)
        if hold:
            box = self.browser.find_element(By.CSS_SELECTOR, '#variables tr[data-number="%d"] input[type=checkbox]' % number)
            if not box.is_selected():
                field = self.browser.find_element(By.CSS_SELECTOR, '#variables tr[data-number="%d"] input[name]' % number)
                field.send_keys(text)
                self.script("arguments[0].click()", box)
                return
        field = self.browser.find_element(By.CSS_SELECTOR, '#variables tr[data-number="%d"] input[name]' % number)
        field.clear()
        field.send_keys(text + "\n")

    def tachometer_needle(self):
        return self.script(
            "for (const row of document.querySelectorAll('#elements tbody tr'))"
            "  if (row.cells[1].textContent.includes('needle')) return row.cells[6].textContent;"
            "return null;")

    def test_1_a_held_tachometer_reads_2400_rpm_after_10_s_and_time_pauses_and_steps(self):
        self.browser.find_element(By.CSS_SELECTOR, '#explode-gauge option[value="kalvoder"]').click()
        wait_for("the tachometer's needle", lambda: self.tachometer_needle() is not None)
        self.browser.find_element(By.CSS_SELECTOR, '#speed option[value="8"]').click()
        wait_for("8x", lambda: "8×" in self.text_of("#status"))
        self.addCleanup(post_json, self.url + "api/time", {"paused": False, "speed": 1})
        self.set_in_page(135, TACHOMETER_RAW_2400, hold=True)
        wait_for("held marked", lambda: "held" in self.variable_row(135), 5)
        start = self.cycle()
        # Ten seconds of flight: the engine is stopped, so the aircraft model
        # would set the raw speed to 0 every cycle.
        wait_for("10 s of flight", lambda: self.cycle() >= start + 180, 20)
        self.assertIn("2400 rpm", self.variable_row(135))
        # The exploded view is read again only while it is in sight.
        self.script("document.getElementById('exploded').scrollIntoView()")
        wait_for("the needle at 2400", lambda: abs(float(self.tachometer_needle()) - 2400) < 1, 5)
        # Let go, the aircraft model sets it again.
        box = self.browser.find_element(By.CSS_SELECTOR, '#variables tr[data-number="135"] input[type=checkbox]')
        self.script("arguments[0].click()", box)
        wait_for("let go", lambda: "held" not in self.variable_row(135) and self.variable_value(135) == "0", 5)
        self.browser.find_element(By.CSS_SELECTOR, '#speed option[value="1"]').click()
        # Paused, the cycle stands; one step is one cycle, N steps N.
        self.addCleanup(post_json, self.url + "api/time", {"paused": False, "speed": 1})
        self.browser.find_element(By.ID, "pause").click()
        wait_for("paused", lambda: "paused" in self.text_of("#status"))
        stood = self.cycle()
        time.sleep(0.5)  # nine cycles would have flown
        self.assertEqual(self.cycle(), stood)
        self.browser.find_element(By.ID, "step-one").click()
        wait_for("one cycle", lambda: self.cycle() == stood + 1)
        count = self.browser.find_element(By.ID, "step-count")
        count.clear()
        count.send_keys("36")
        self.browser.find_element(By.ID, "step-n").click()
        wait_for("36 cycles", lambda: self.cycle() == stood + 37)
        self.browser.find_element(By.ID, "pause").click()
        wait_for("running", lambda: self.cycle() > stood + 40)

    def test_3_every_named_variable_and_decoded_checked_values(self):
        names = wait_for("the bus", lambda: self.script("return document.querySelectorAll('#named tbody tr').length") >= 41 and
                         self.script("return document.querySelectorAll('#named tbody tr').length"))
        self.assertEqual(names, 41)
        row = self.named_row("batt1_on")
        self.assertIn("nobody", row)
        self.assertIn("brannoc", row)
        self.assertIn("122.90 MHz", self.variable_row(23))
        self.assertIn("deg", self.variable_row(79))
        refusals = [
            (10, "1000", "nav_lights: the value must be a number from 0 to 1, not '1000'"),
            (23, "0x99999", "com1_frequency: the value must be a COM frequency code"),
            (79, "1e400", "bank: the value must be a number from -180 to 180, not '1e400'"),
        ]
        for number, typed, said in refusals:
            with self.subTest(typed=typed):
                self.set_in_page(number, typed)
                wait_for("the refusal", lambda: said in self.message())
        self.set_in_page(23, "0x2455")
        wait_for("COM1 decoded", lambda: "124.55 MHz" in self.variable_row(23))

    def test_7_a_refused_request_shows_its_message(self):
        self.browser.find_element(By.ID, "mark").send_keys("climb out")
        self.browser.find_element(By.ID, "save-png").click()
        wait_for("the refusal", lambda: "a mark is 1 to 40 letters" in self.message())

    def test_6_keyboard_only_master_lights_and_com1(self):
        self.canvas.click()
        com_before = self.variable_value(23)

        def target_of(point):
            # Which area a press at this panel point takes, as the host says.
            hover = get_json(self.url + "api/hover?x=%d&y=%d" % point)
            return "%s (" % hover["gauge"], "area %d " % hover["area"]

        def tab_to(words):
            for _ in range(250):
                self.browser.switch_to.active_element.send_keys(Keys.TAB)
                label = self.script("return document.activeElement.getAttribute('aria-label') || ''")
                if all(w in label for w in words):
                    return label
            raise AssertionError("no target named %s" % (words,))

        bat, nav, landing, com = (target_of(p) for p in (page.BAT_HALF, page.NAV_SWITCH, LANDING_SWITCH, page.COM_KNOB_UP))
        self.canvas.send_keys(Keys.ESCAPE)
        self.assertFalse(self.script("return document.getElementById('panel-box').contains(document.activeElement)"))
        self.canvas.click()
        for words, check in [
            (bat, lambda: self.named_value("nav_on") == "1"),
            (nav, lambda: self.variable_value(10) == "1"),
            (landing, lambda: self.variable_value(14) == "1"),
            (com, lambda: self.variable_value(23) != com_before),
        ]:
            with self.subTest(words=words):
                tab_to(words)
                self.browser.switch_to.active_element.send_keys(Keys.ENTER)
                wait_for("%s worked" % (words,), check)
        # Back as it was.
        for words in (landing, nav, bat):
            self.canvas.click()
            tab_to(words)
            self.browser.switch_to.active_element.send_keys(Keys.ENTER)
        wait_for("nav_on off", lambda: self.named_value("nav_on") == "0")

    def test_accessibility_no_serious_or_critical_violations(self):
        if not AXE:
            self.skipTest("axe-core is not installed (scripts/test-browser.sh installs it)")
        with open(AXE, encoding="utf-8") as f:
            self.script(f.read())
        result = self.browser.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "axe.run(document).then((r) => done(r.violations.map((v) => [v.id, v.impact, v.nodes.length])));")
        bad = [v for v in result if v[1] in ("serious", "critical")]
        self.assertEqual(bad, [])

    def test_click_to_changed_pixels(self):
        # Each press of the nav switch flips it: its gauge's pixels change.
        # The page times a press to the first picture drawn over the gauge.
        clicks = 20
        times = []
        for _ in range(clicks):
            frames = self.script("return panelStats.frames")
            self.click(page.NAV_SWITCH)
            wait_for("the pixel latency", lambda: self.script("return panelStats.pixelLatencies.length") > len(times))
            times = self.script("return panelStats.pixelLatencies")
            self.assertGreater(self.script("return panelStats.frames"), frames)
        ordered = sorted(times)
        median = statistics.median(ordered)
        p95 = ordered[max(0, math.ceil(0.95 * len(ordered)) - 1)]
        print("click to changed pixels: median %.1f ms, 95th percentile %.1f ms, slowest %.1f ms over %d clicks" %
              (median, p95, ordered[-1], len(ordered)), file=sys.stderr)
        self.assertLessEqual(median, 35)
        self.assertLessEqual(p95, 60)


class ExplodedLayers(ServedPanel):
    """Item 4: a gauge taken apart into layers, its records, and picking."""

    def layer(self, label, index):
        with urllib.request.urlopen(self.url + "api/gauges/%s/layers/%d.png" % (label, index), timeout=10) as answer:
            return Image.open(io.BytesIO(answer.read())).convert("RGBA")

    def explode(self, label, elements):
        self.browser.find_element(By.CSS_SELECTOR, '#explode-gauge option[value="%s"]' % label).click()
        self.script("document.getElementById('exploded').scrollIntoView()")
        wait_for("%s's layers" % label, lambda: self.script(
            "return document.querySelectorAll('#explode-layers img').length === arguments[0] && "
            "layerAlpha.filter((a) => a).length === arguments[0] && "
            "document.querySelectorAll('#elements tbody tr').length === arguments[0]", elements), 20)

    def test_4_each_element_on_its_own_layer_picked_by_a_click_and_shown_with_its_record(self):
        self.browser.set_window_size(1280, 1400)
        self.addCleanup(self.browser.set_window_size, *page.WINDOW)
        # Each layer holds its element alone: the master switch's left rocker
        # half (element 3, 19 x 56 at (28, 20)) and nothing around it; a
        # hidden element leaves its layer empty.
        rocker = self.layer("brannoc", 3)
        self.assertEqual(rocker.size, (90, 100))
        self.assertEqual(rocker.getpixel((37, 48))[3], 255)
        self.assertEqual(rocker.getpixel((70, 85))[3], 0)
        self.assertEqual(self.layer("brannoc", 2).getchannel("A").getextrema(), (0, 0))
        self.assertEqual(self.layer("brannoc", 0).getpixel((45, 95))[3], 255)

        self.explode("brannoc", 5)
        wait_for("the layers at the page's scale", lambda: self.script(
            "return layerAlpha.every((a) => a.width === Math.round(90 * Math.min(4, scale)))"))
        # A click on the gauge's picture picks the element on top there (a
        # see-through part of a picture picks what lies below) and the mouse
        # area a press there would take.
        image = self.browser.find_element(By.ID, "explode-image")
        cases = [((37, 48), 3, 3), ((56, 60), 1, 4), ((45, 95), 0, None), ((70, 85), 0, 1)]
        for (x, y), element, area in cases:
            with self.subTest(point=(x, y)):
                self.script("document.getElementById('picked').textContent = ''; arguments[0].scrollIntoView({block: 'center'})", image)
                k = image.size["width"] / 90
                ActionChains(self.browser).move_to_element_with_offset(
                    image, round((x + 0.5) * k - image.size["width"] / 2), round((y + 0.5) * k - image.size["height"] / 2)).click().perform()
                picked = wait_for("the pick", lambda: self.text_of("#picked"), 10)
                self.assertIn("element %d:" % element, picked)
                if area is None:
                    self.assertNotIn("mouse area", picked)
                else:
                    self.assertIn("mouse area %d:" % area, picked)
                self.assertEqual(self.script("return [...document.querySelectorAll('#elements tr.hovered')].map((r) => r.dataset.index)"),
                                 [str(element)])
        # A click on the layers picks the topmost layer not see-through there:
        # the point of the rocker half lies under the empty layer of its
        # hidden other picture.
        layers = self.browser.find_element(By.ID, "explode-layers")
        self.script("document.getElementById('picked').textContent = ''; arguments[0].scrollIntoView({block: 'center'})", layers)
        # The rocker half's point (37, 48) on its own layer, from the middle
        # of the stack: the layer's corner, then the isometric turn.
        offset = self.script(
            "const img = document.querySelector('#explode-layers img[data-index=\"3\"]'), box = img.getBoundingClientRect();"
            "const stack = document.getElementById('explode-layers').getBoundingClientRect();"
            "const fit = Number(document.getElementById('explode-layers').dataset.fit);"
            "return [box.left + kIso.a * (100 + 37.5 - 48.5) * fit - (stack.left + stack.width / 2),"
            "        box.top + kIso.b * (37.5 + 48.5) * fit - (stack.top + stack.height / 2)];")
        ActionChains(self.browser).move_to_element_with_offset(layers, round(offset[0]), round(offset[1])).click().perform()
        self.assertIn("element 3:", wait_for("the pick on the layers", lambda: self.text_of("#picked")))

        # Hovering an area's row marks that area on the picture; an element's
        # row outlines its layer.
        ActionChains(self.browser).move_to_element(self.browser.find_element(By.CSS_SELECTOR, '#areas tr[data-index="1"]')).perform()
        wait_for("the area marked", lambda: self.script(
            "const r = document.querySelector('#explode-overlay rect.picked'); return r && r.dataset.area === '1'"))
        ActionChains(self.browser).move_to_element(self.browser.find_element(By.CSS_SELECTOR, '#elements tr[data-index="1"]')).perform()
        wait_for("the layer outlined", lambda: self.script(
            "return [...document.querySelectorAll('#explode-layers img.hovered')].map((i) => i.dataset.index).join()") == "1")

        # The radio's record: strings show their text, a standby no variable,
        # the master switch's hidden pictures their flag.
        self.explode("morvane", 7)
        rows = lambda: self.script("return [...document.querySelectorAll('#elements tbody tr')].map((r) => [...r.cells].map((c) => c.textContent))")  # noqa: E731
        shown = wait_for("the strings' texts", lambda: all(r[6].startswith('"') for r in rows()[1:5]) and rows())
        self.assertEqual(shown[3][6], '"122.90"')   # COM 1 in use
        self.assertIn("com1_frequency", shown[3][5])
        self.assertEqual(shown[4][5], "—")            # its standby: the gauge's own
        self.assertNotIn("unused", " ".join(r[5] for r in shown))
        ActionChains(self.browser).move_to_element(self.browser.find_element(By.CSS_SELECTOR, '#elements tr[data-index="3"]')).perform()
        wait_for("the outline", lambda: self.script("return document.getElementById('element-outline') !== null"))
        os.makedirs(DOCS, exist_ok=True)
        self.browser.find_element(By.ID, "exploded").screenshot(os.path.join(DOCS, "exploded-layers.png"))

    def test_4_no_refresh_while_out_of_sight(self):
        self.explode("zephan", 3)

        def asked():
            return self.script("return performance.getEntriesByType('resource').filter((e) => e.name.includes('/api/gauges/')).length")
        self.script("window.scrollTo(0, 0)")
        wait_for("out of sight", lambda: not self.script("return explodeInSight"))
        self.cycles_pass(3)  # a request already on its way comes back
        before = asked()
        self.cycles_pass(36)  # two seconds: four refreshes had it been in sight
        self.assertEqual(asked(), before)
        self.script("document.getElementById('exploded').scrollIntoView()")
        wait_for("asked again", lambda: asked() > before, 10)


class RecordedSession(ServedPanel):
    def test_2_the_session_as_a_flight_gives_the_same_events_and_named_variables(self):
        self.click(page.BAT_HALF)
        wait_for("nav_on", lambda: self.named_value("nav_on") == "1")
        self.click(page.NAV_SWITCH)
        chain = self.at(ActionChains(self.browser), page.MIXTURE_KNOB).click_and_hold()
        for _ in range(4):
            chain = chain.move_by_offset(0, 5).pause(0.05)
        chain.release().perform()
        field = self.browser.find_element(By.CSS_SELECTOR, '#variables tr[data-number="79"] input[name]')
        field.send_keys("12.5\n")
        self.browser.find_element(By.ID, "engine").click()
        self.browser.find_element(By.ID, "mark").send_keys("after-work")
        self.browser.find_element(By.ID, "save-png").click()
        wait_for("saved", lambda: "saved after-work" in (self.text_of("#message") or ""))
        self.browser.find_element(By.ID, "pause").click()
        wait_for("paused", lambda: "paused" in self.text_of("#status"))
        flight = fetch_text(self.url + "api/session.flight")
        events = fetch_text(self.url + "api/events.txt")
        named = fetch_text(self.url + "api/named.txt")
        self.assertIn("press brannoc", flight)
        self.assertIn("mark after-work", flight)
        work = tempfile.mkdtemp(prefix="wexa-session-")
        try:
            with open(os.path.join(work, "session.flight"), "w") as f:
                f.write(flight)
            os.mkdir(os.path.join(work, "state"))
            done = subprocess.run([page.BENCH, "--panel", os.path.join(ROOT, "panels", "default.panel"),
                                   "--state-dir", os.path.join(work, "state"), "--out", os.path.join(work, "out"),
                                   "--no-pictures", os.path.join(work, "session.flight")],
                                  capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(os.path.join(work, "out", "events.txt")) as f:
                self.assertEqual(f.read(), events)
            with open(os.path.join(work, "out", "named.txt")) as f:
                self.assertEqual(f.read(), named)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        self.browser.find_element(By.ID, "pause").click()


class Phone(unittest.TestCase):
    def test_5_phone_layout_every_gauge_usable(self):
        state_dir = tempfile.mkdtemp(prefix="wexa-serve-state-")
        server, url = start_server(state_dir)
        browser, profile = phone_browser()
        try:
            browser.get(url)
            wait_for("frames", lambda: browser.execute_script("return panelStats.frames > 0 && document.querySelectorAll('.area-target').length > 10"), 15)
            # The panel fits the screen's width and is drawn at its pixels.
            width = browser.execute_script("return document.getElementById('panel').clientWidth")
            self.assertLessEqual(width, 412)
            self.assertFalse(browser.execute_script("return document.documentElement.scrollWidth > window.innerWidth + 1"))
            os.makedirs(DOCS, exist_ok=True)
            browser.save_screenshot(os.path.join(DOCS, "phone-layout.png"))
            gauges = browser.execute_script("return [...document.querySelectorAll('#zoom-gauge option')].map(o => o.value).filter(v => v)")
            self.assertEqual(len(gauges), 11)
            for label in gauges:
                with self.subTest(gauge=label):
                    browser.find_element(By.CSS_SELECTOR, '#zoom-gauge option[value="%s"]' % label).click()
                    # Each area as large as the panel shows it (not the
                    # focus ring's least size).
                    sizes = wait_for("the zoomed targets", lambda: browser.execute_script(
                        "const s = [...document.querySelectorAll('.area-target[data-gauge=\"' + arguments[0] + '\"]')]"
                        ".map(b => Math.min(parseFloat(b.style.width), parseFloat(b.style.height)));"
                        "return document.getElementById('panel-box').style.width !== '' ? {s: s} : null;", label))
                    self.assertGreaterEqual(min(sizes["s"] or [24]), 23.9)
            # A tap on the zoomed master switch works it, and unlocks sound.
            browser.find_element(By.CSS_SELECTOR, '#zoom-gauge option[value="brannoc"]').click()
            target = browser.find_element(By.CSS_SELECTOR, '.area-target[data-gauge="brannoc"]')
            wait_for("zoomed", lambda: target.rect["width"] >= 24)
            box = target.rect
            frame = browser.find_element(By.ID, "panel")
            ActionChains(browser).move_to_element(target).click().perform()
            wait_for("nav_on", lambda: browser.execute_script(
                "const e = document.querySelector('#named tr[data-name=\"nav_on\"] td.value'); return e && e.textContent") == "1")
            self.assertTrue(box and frame)
            self.assertEqual(browser.execute_script("return audio && audio.state"), "running")
        finally:
            browser.quit()
            shutil.rmtree(profile, ignore_errors=True)
            stop_server(server)
            shutil.rmtree(state_dir, ignore_errors=True)


class ServerComesBack(unittest.TestCase):
    def test_7_stopped_then_back_with_another_panel(self):
        state_dir = tempfile.mkdtemp(prefix="wexa-serve-state-")
        other = os.path.join(state_dir, "small.panel")
        with open(other, "w") as f:
            f.write("panel 400 300\ngauge kalvoder at 0 0 size 240\n")
        server, url = start_server(state_dir)
        port = url.rstrip("/").rsplit(":", 1)[1]
        browser, profile = new_browser()
        try:
            browser.get(url)
            wait_for("frames", lambda: browser.execute_script("return panelStats.frames > 0 && panelStats.cycle > 0"), 15)
            stop_server(server)
            wait_for("the overlay", lambda: browser.find_element(By.ID, "server-down").is_displayed(), 10)
            self.assertTrue(browser.execute_script("return document.querySelector('main').inert"))
            server, url = start_server(state_dir, port, other)
            wait_for("back", lambda: "server is back" in browser.find_element(By.ID, "message").text, 20)
            self.assertFalse(browser.find_element(By.ID, "server-down").is_displayed())
            self.assertEqual(browser.execute_script("return panel.gauges.map(g => g.label)"), ["kalvoder"])
            self.assertEqual(browser.execute_script("return document.querySelectorAll('#explode-gauge option').length"), 1)
            wait_for("the new panel's picture", lambda: browser.execute_script(
                "return panelStats.frameWidth > 0 && "
                "Math.abs(panelStats.frameWidth / panelStats.frameHeight - 400 / 300) < 0.02"), 10)
        finally:
            browser.quit()
            shutil.rmtree(profile, ignore_errors=True)
            if server.poll() is None:
                stop_server(server)
            shutil.rmtree(state_dir, ignore_errors=True)


def phone_browser():
    # A 412 x 915 phone at 2.625 device pixels per CSS pixel, with touch.
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--hide-scrollbars"):
        options.add_argument(flag)
    options.add_experimental_option("mobileEmulation", {"deviceMetrics": {"width": 412, "height": 915, "pixelRatio": 2.625,
                                                                          "touch": True}})
    profile = tempfile.mkdtemp(prefix="wexa-chromium-")
    options.add_argument("--user-data-dir=" + profile)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options), profile


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default=page.BENCH)
    parser.add_argument("--axe", default=None)
    arguments, rest = parser.parse_known_args()
    page.BENCH = os.path.abspath(arguments.bench)
    AXE = arguments.axe
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
