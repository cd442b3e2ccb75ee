#!/usr/bin/env python3
"""The HTML report in a real browser: makes synthetic runs (one with a GL_RENDERER that holds a
<script> tag), turns them into pages with `brisquel report`, and opens each page in headless
Chromium through chromedriver. The page must show its charts, its results table and the hostile
text as text, log no console error, and fit in 3 MB. A full-page screenshot of each page is
saved in the output folder, for a person to look at; the fixtures live in a temporary folder.

usage: browser_test.py PROGRAM OUTPUT_FOLDER"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import report_fixture  # noqa: E402
from browser import browser, console_errors, full_page_screenshot  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402

HOSTILE = "<script>document.title='pwned'</script><img src=x onerror=alert(1)>"
SIZE_LIMIT = 3 * 1024 * 1024

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


def make_page(program, reports, page):
    started = time.monotonic()
    done = subprocess.run([program, "report", *reports, "-o", page], capture_output=True, text=True)
    seconds = time.monotonic() - started
    check(done.returncode == 0, "brisquel report %s: status %d, %s" % (page, done.returncode,
                                                                      done.stderr.strip()))
    size = os.path.getsize(page) if os.path.exists(page) else 0
    print("%s: %d runs, %.0f KB, made in %.2f s" % (os.path.basename(page), len(reports),
                                                   size / 1024, seconds))
    check(0 < size < SIZE_LIMIT, "%s is %d bytes, not under 3 MB" % (page, size))


def inspect(driver, page, runs, tests, chart_count, shot):
    driver.get("file://" + os.path.abspath(page))
    name = os.path.basename(page)
    rows = driver.find_elements(By.CSS_SELECTOR, "table#results tbody tr")
    check(len(rows) == tests, "%s: %d result rows, not %d" % (name, len(rows), tests))
    heads = driver.find_elements(By.CSS_SELECTOR, "table#results thead th")
    check(len(heads) == 2 + runs + (1 if runs > 1 else 0),
          "%s: %d result columns for %d runs" % (name, len(heads), runs))
    charts = driver.find_elements(By.CSS_SELECTOR, "svg.frame-chart")
    check(len(charts) == chart_count,
          "%s: %d frame-time charts, not %d" % (name, len(charts), chart_count))
    for chart in charts[:3]:
        box = chart.size
        check(box["width"] > 100 and box["height"] > 50, "%s: a chart is drawn %s" % (name, box))
    histograms = driver.find_elements(By.CSS_SELECTOR, "svg.histogram")
    check(len(histograms) == len(charts), "%s: %d histograms" % (name, len(histograms)))
    images = driver.find_elements(By.CSS_SELECTOR, "figure.shot img")
    check(len(images) > 0, "%s: no screenshot thumbnails" % name)
    decoded = driver.execute_script(
        "return Array.from(document.querySelectorAll('figure.shot img'))"
        ".filter(i => i.complete && i.naturalWidth > 0).length")
    check(decoded == len(images), "%s: %d of %d thumbnails decoded" % (name, decoded, len(images)))
    in_use = driver.find_elements(By.CSS_SELECTOR, "table.egl-configs tr.in-use")
    check(len(in_use) == runs, "%s: %d configurations marked in use" % (name, len(in_use)))
    if runs > 1:
        bars = driver.find_elements(By.CSS_SELECTOR, "table#results svg.bars")
        check(len(bars) == tests, "%s: %d bar charts" % (name, len(bars)))
        verdicts = [v.text for v in driver.find_elements(By.CSS_SELECTOR, "span.verdict")]
        check(len(verdicts) >= tests and any(v.startswith("slower") for v in verdicts) and
              any(v.startswith("faster") for v in verdicts),
              "%s: the verdicts are %s" % (name, verdicts))
    # The hostile renderer string is text on the page, and nothing of it ran.
    renderer_cells = [c.text for c in driver.find_elements(By.CSS_SELECTOR, "table.runs td")]
    check(HOSTILE in renderer_cells, "%s: the GL_RENDERER text is not shown as text" % name)
    check(driver.execute_script("return document.scripts.length") == 0,
          "%s: the page holds a script element" % name)
    check(driver.title.startswith("Brisquel report: " + HOSTILE),
          "%s: the title is %r; a script from the report ran or the text was lost" %
          (name, driver.title))
    errors = console_errors(driver)
    check(not errors, "%s: console errors %s" % (name, errors))
    full_page_screenshot(driver, shot)
    print("%s: full-page screenshot %s" % (name, shot))


def main():
    program, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="brisquel-report-")
    try:
        started = time.monotonic()
        first = report_fixture.make_run(program, folder, "base", seed=1, renderer=HOSTILE)
        second = report_fixture.make_run(program, folder, "second", seed=2, speed=0.9)
        third = report_fixture.make_run(program, folder, "third", seed=3, speed=1.1, skip=(300,))
        print("fixtures in %.1f s" % (time.monotonic() - started))
        tests = len(report_fixture.catalogue(program))
        charts = sum(1 for test_id, _ in report_fixture.catalogue(program)
                     if report_fixture._kind_of(test_id)[0] not in (3, 4, 8))
        one = os.path.join(work, "one-run.html")
        three = os.path.join(work, "three-runs.html")
        make_page(program, [first], one)
        make_page(program, [first, second, third], three)
        driver = browser()
        try:
            inspect(driver, one, 1, tests, charts, os.path.join(work, "one-run.png"))
            # The skipped test of the third run draws no chart there.
            inspect(driver, three, 3, tests, 3 * charts - 1, os.path.join(work, "three-runs.png"))
        finally:
            driver.quit()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
