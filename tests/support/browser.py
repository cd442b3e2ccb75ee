"""Headless Chromium for the tests that look at pages: Debian's chromium driven by its
chromedriver, reached on loopback only, with the browser console kept for the checks."""

import base64

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def browser(width=1280, height=900):
    options = webdriver.ChromeOptions()
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--no-first-run", "--disable-background-networking", "--disable-sync",
                 "--disable-component-update", "--disable-default-apps", "--disable-extensions",
                 "--window-size=%d,%d" % (width, height)):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service("/usr/bin/chromedriver", service_args=["--allowed-ips=127.0.0.1"])
    return webdriver.Chrome(service=service, options=options)


def full_page_screenshot(driver, path):
    """The whole page, not only the window, as a PNG file."""
    width = driver.execute_script("return document.documentElement.scrollWidth")
    height = driver.execute_script("return document.documentElement.scrollHeight")
    shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
        "format": "png", "captureBeyondViewport": True,
        "clip": {"x": 0, "y": 0, "width": width, "height": height, "scale": 1}})
    with open(path, "wb") as out:
        out.write(base64.b64decode(shot["data"]))


def console_errors(driver):
    """What the page logged as errors since the last call (script errors, blocked content)."""
    return [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
