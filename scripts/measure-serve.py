#!/usr/bin/python3
"""Figures of the served panel, measured in headless Chromium on this machine:
pictures a second that reach the page while the panel moves, the time from a
click on the page to the gauge's event in the page's log (median), and the
server's CPU use and the bytes it sends with the page open, at rest and
while the panel moves.

Run after the native build: /usr/bin/python3 scripts/measure-serve.py
  --bench <wexa-bench>  measure another build's bench (an older commit's, say)
  --no-clicks           leave out the click timing (a page without it)
  --own-network         run in a network namespace of its own (root), where
                        the loopback carries nothing else: the bytes are then
                        counted on the loopback, every answer and request of
                        the page, whether its connection stays open or not
"""
import argparse
import re
import shlex
import subprocess
import os
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))
import panel_page_test as page  # noqa: E402  (the browser tests' server and browser set-up)
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

CARB_HEAT = (650, 400)  # wistam: one event a click, and no other gauge sends it
SECONDS = 10


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def bytes_sent(port):
    """Bytes the server has sent on its open connections (the kernel's count
    for each TCP socket, from ss): the page keeps its connections open, so
    the pictures it fetches are all here; the few answers on connections that
    closed meanwhile are not."""
    listing = subprocess.run(["ss", "-tinH", "state", "established", "( sport = :%d )" % port],
                             capture_output=True, text=True, check=True).stdout
    return sum(int(n) for n in re.findall(r"bytes_sent:(\d+)", listing))


def loopback_bytes():
    """Bytes the loopback has carried (each one sent is also received)."""
    with open("/proc/net/dev") as dev:
        for line in dev:
            name, _, counters = line.partition(":")
            if name.strip() == "lo":
                return int(counters.split()[8])
    raise RuntimeError("no loopback in /proc/net/dev")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default=page.BENCH)
    parser.add_argument("--no-clicks", action="store_true")
    parser.add_argument("--own-network", action="store_true")
    arguments = parser.parse_args()
    if arguments.own_network and os.environ.get("WEXA_OWN_NETWORK") != "1":
        # Again, inside a namespace of its own with only the loopback, up.
        command = "ip link set lo up && exec " + " ".join(shlex.quote(a) for a in [sys.executable] + sys.argv)
        os.environ["WEXA_OWN_NETWORK"] = "1"
        sys.exit(subprocess.call(["unshare", "-n", "sh", "-c", command]))
    page.BENCH = os.path.abspath(arguments.bench)
    state_dir = tempfile.mkdtemp(prefix="wexa-measure-")
    server, url = page.start_server(state_dir)
    browser, profile = page.new_browser()
    try:
        browser.get(url)
        page.wait_for("the page", lambda: browser.execute_script("return panelStats.frames > 0"), 10)
        frames = lambda: browser.execute_script("return panelStats.frames")  # noqa: E731
        time.sleep(3)

        # At rest: engine off, wings level.
        cpu, shown = cpu_seconds(server.pid), frames()
        time.sleep(SECONDS)
        rest_cpu = (cpu_seconds(server.pid) - cpu) / SECONDS * 100
        rest_fps = (frames() - shown) / SECONDS

        # Moving: engine running, the aircraft rolling from one bank to the other.
        page.post_json(url + "api/controls", {"engine_running": True, "throttle": 0.8})
        stop = threading.Event()

        def roll():
            bank = 60
            while not stop.is_set():
                page.post_json(url + "api/controls", {"bank": bank, "pitch": bank / 6})
                bank = -bank
                stop.wait(4)

        roller = threading.Thread(target=roll)
        roller.start()
        time.sleep(2)
        port = int(re.search(r":(\d+)/", url).group(1))
        own = arguments.own_network
        cpu, shown, sent = cpu_seconds(server.pid), frames(), loopback_bytes() if own else bytes_sent(port)
        time.sleep(SECONDS)
        moving_cpu = (cpu_seconds(server.pid) - cpu) / SECONDS * 100
        moving_fps = (frames() - shown) / SECONDS
        moving_bytes = ((loopback_bytes() if own else bytes_sent(port)) - sent) / SECONDS
        stop.set()
        roller.join()
        print("frames a second delivered to the page: %.1f moving, %.1f at rest" % (moving_fps, rest_fps))
        print("server CPU with the page open: %.1f %% of a core at rest, %.1f %% while the panel moves"
              % (rest_cpu, moving_cpu))
        print("bytes a second while the panel moves: %.0f kB (%s)" % (
            moving_bytes / 1000, "all the loopback carried: answers and requests" if arguments.own_network
            else "sent by the server on the page's open connections"))
        if arguments.no_clicks:
            return

        # Click to event: the page times each from the press to the event's arrival.
        canvas = browser.find_element(By.ID, "panel")
        width, height = canvas.size["width"], canvas.size["height"]
        k = width / browser.execute_script("return panel.width")  # the panel fills the window's width
        for _ in range(21):
            count = len(browser.execute_script("return panelStats.latencies"))
            ActionChains(browser).move_to_element_with_offset(
                canvas, round(CARB_HEAT[0] * k - width / 2), round(CARB_HEAT[1] * k - height / 2)).click().perform()
            page.wait_for("the click's event", lambda: len(browser.execute_script("return panelStats.latencies")) > count)
            time.sleep(0.3)
        latencies = browser.execute_script("return panelStats.latencies")
        print("click to event in the page's log: median %.0f ms (min %.0f, max %.0f, %d clicks)"
              % (statistics.median(latencies), min(latencies), max(latencies), len(latencies)))
    finally:
        browser.quit()
        page.stop_server(server)


if __name__ == "__main__":
    main()
