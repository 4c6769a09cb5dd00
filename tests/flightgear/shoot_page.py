"""A picture of the served page while the panel flies with FlightGear (for the
README): opens the page in headless Chromium, waits until the simulator's
state line says it streams, and saves a screenshot.

    shoot_page.py <url> <out.png>"""
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

url, out = sys.argv[1], sys.argv[2]
options = webdriver.ChromeOptions()
options.binary_location = "/usr/bin/chromium"
for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--hide-scrollbars", "--force-device-scale-factor=1",
             "--window-size=1400,1050", "--user-data-dir=" + tempfile.mkdtemp(prefix="wexa-chromium-")):
    options.add_argument(flag)
browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
try:
    browser.get(url)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if "streaming" in browser.find_element(By.ID, "source").text:
            break
        time.sleep(0.2)
    else:
        sys.exit("the page never showed the simulator streaming")
    time.sleep(1.5)  # a few frames of the panel
    browser.save_screenshot(out)
finally:
    browser.quit()
