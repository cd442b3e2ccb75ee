#!/usr/bin/env python3
"""The results server's pages in a real browser: a server on a fresh SQLite database gets
uploads from the real client (one of them from a user, a device and a driver whose names are
HTML and script), then headless Chromium browses the home page, an upload, a comparison and a
filtered test page, logs in, deletes an upload (which must then be gone from every page and from
the API) and logs out. Every hostile string must show as text, no page may log a console error
(a script error or content the Content-Security-Policy blocked), and every page must pass tidy
without errors. A full-page screenshot of every page lands in the work folder.

usage: web_pages_test.py BRISQUEL BRISQUEL_SERVER WORK_FOLDER"""

import http.cookiejar
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "report"))
import browser as chromium  # noqa: E402
import report_fixture  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

HOSTILE_RENDERER = "<script>document.title='pwned'</script>Evil GPU"
HOSTILE_DEVICE = '"><img src=x onerror=alert(1)>'
HOSTILE_USER = "<script>alert('user')</script>"
PASSWORD = "correct horse battery"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)
    return condition


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def fetch(url, data=None, cookies=None, follow=True):
    """(status, headers, body) of one request; errors are answers too."""
    handlers = [urllib.request.HTTPCookieProcessor(cookies)] if cookies is not None else []
    if not follow:
        handlers.append(NoRedirect())
    opener = urllib.request.build_opener(*handlers)
    body = urllib.parse.urlencode(data).encode() if data is not None else None
    try:
        with opener.open(url, body, timeout=30) as answer:
            return answer.status, answer.headers, answer.read().decode("utf-8")
    except urllib.error.HTTPError as answer:
        return answer.code, answer.headers, answer.read().decode("utf-8", "replace")


def tidy_errors(html):
    """tidy's errors (not its warnings) about a page; tidy exits 2 when it found errors."""
    done = subprocess.run(["tidy", "-q", "-e", "-utf8", "--show-warnings", "no"],
                          input=html, capture_output=True, text=True)
    return done.stderr.strip() if done.returncode >= 2 else ""


class Site:
    def __init__(self, program, server, folder):
        self.program, self.server, self.folder = program, server, folder
        self.database = "sqlite:" + os.path.join(folder, "results.db")
        self.port = free_port()
        self.base = "http://127.0.0.1:%d" % self.port
        self.password_file = os.path.join(folder, "password")
        with open(self.password_file, "w") as f:
            f.write(PASSWORD + "\n")
        self.process = None

    def add_user(self, name):
        done = subprocess.run([self.server, "--database", self.database, "user", "add", name,
                               "--password-file", self.password_file], capture_output=True,
                              text=True)
        check(done.returncode == 0, "user add %s: %s" % (name, done.stderr))

    def start(self):
        self.process = subprocess.Popen(
            [self.server, "--database", self.database, "serve", "--listen",
             "127.0.0.1:%d" % self.port, "--open-registration"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        raise RuntimeError("the server did not start")

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait(timeout=60)

    def send(self, report, user, device):
        done = subprocess.run([self.program, "send", report, "--user", user, "--device-name",
                               device, "--password-file", self.password_file, "--server",
                               self.base + "/glupload.jsp"],
                              capture_output=True, text=True, stdin=subprocess.DEVNULL)
        check(done.returncode == 0, "send %s as %s: %d %s%s" % (report, user, done.returncode,
                                                                 done.stdout, done.stderr))

    def uploads(self):
        status, _, body = fetch(self.base + "/api/v1/uploads")
        return json.loads(body)["uploads"] if status == 200 else []


def look(driver, site, path, shot, work):
    """Opens a page, saves its screenshot and checks what every page must hold."""
    driver.get(site.base + path)
    chromium.full_page_screenshot(driver, os.path.join(work, shot + ".png"))
    name = shot
    check(driver.execute_script("return document.scripts.length") == 0,
          "%s: the page holds a script element" % name)
    check("pwned" not in driver.title, "%s: a script from an upload ran" % name)
    errors = chromium.console_errors(driver)
    check(not errors, "%s: console errors %s" % (name, errors))
    overflow = driver.execute_script(
        "return document.documentElement.scrollWidth - window.innerWidth")
    check(overflow <= 1, "%s: the page is %d px wider than the window" % (name, overflow))
    return driver.page_source


def submit_and_wait(driver, selector, arrived):
    """Clicks a form's button and waits for the page it leads to (a form post navigates, and
    the click returns before the next page is there)."""
    driver.find_element(By.CSS_SELECTOR, selector).click()
    try:
        WebDriverWait(driver, 30).until(lambda d: arrived(d.current_url))
    except Exception:
        pass
    WebDriverWait(driver, 30).until(
        lambda d: d.execute_script("return document.readyState") == "complete")


def text_of(driver, selector):
    return " ".join(element.text for element in driver.find_elements(By.CSS_SELECTOR, selector))


def main():
    program, server, work = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(work, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="web-", dir=work)
    site = Site(program, server, folder)
    try:
        site.add_user("alice")
        site.add_user(HOSTILE_USER)
        base = report_fixture.make_run(program, folder, "base", seed=1, frames=False,
                                       screenshots=False)
        slower = report_fixture.make_run(program, folder, "slower", seed=2, speed=0.8,
                                         renderer="Mesa softpipe", frames=False,
                                         screenshots=False)
        hostile = report_fixture.make_run(program, folder, "hostile", seed=3, speed=1.2,
                                          renderer=HOSTILE_RENDERER, frames=False,
                                          screenshots=False)
        site.start()
        site.send(base, "alice", "Board A")
        site.send(slower, "alice", "Board B")
        site.send(hostile, HOSTILE_USER, HOSTILE_DEVICE)
        uploads = {u["glRenderer"]: u["id"] for u in site.uploads()}
        check(len(uploads) == 3, "3 uploads stored, not %d" % len(uploads))
        base_id = uploads.get("llvmpipe (LLVM 15.0.6, 256 bits)")
        slower_id = uploads.get("Mesa softpipe")
        hostile_id = uploads.get(HOSTILE_RENDERER)

        # What every answer says about itself, and the forms' protection.
        status, headers, html = fetch(site.base + "/")
        policy = headers.get("Content-Security-Policy", "")
        check(status == 200 and "default-src 'none'" in policy and "unsafe-inline" not in policy,
              "home: Content-Security-Policy %r" % policy)
        check(headers.get("X-Content-Type-Options") == "nosniff", "home: no nosniff")
        status, _, _ = fetch(site.base + "/login", {"user": "alice", "password": PASSWORD,
                                                     "csrf": "0" * 64})
        check(status == 403, "a login without the form's token was answered %d" % status)

        driver = chromium.browser()
        try:
            pages = {}
            pages["home"] = look(driver, site, "/", "home", work)
            latest = text_of(driver, "table.list")
            for hostile_text in (HOSTILE_RENDERER, HOSTILE_DEVICE, HOSTILE_USER):
                check(hostile_text in latest, "home: %r is not shown as text" % hostile_text)
            check(len(driver.find_elements(By.CSS_SELECTOR, "section.family")) == 9,
                  "home: not nine test families")

            pages["upload"] = look(driver, site, "/uploads/%d" % hostile_id, "upload", work)
            check(HOSTILE_RENDERER in text_of(driver, "table.facts"),
                  "upload: the renderer is not shown as text")
            check(len(driver.find_elements(By.CSS_SELECTOR, "ul.results li")) == 37,
                  "upload: not 37 result lines")
            check(len(driver.find_elements(By.CSS_SELECTOR, "table.configs tr.selected")) == 1,
                  "upload: not one configuration marked in use")
            check(len(driver.find_elements(By.CSS_SELECTOR, "ul.extensions li")) == 2,
                  "upload: the extensions are not a list")

            pages["compare"] = look(driver, site, "/compare?u=%d&u=%d" % (base_id, slower_id),
                                    "compare", work)
            check(len(driver.find_elements(By.CSS_SELECTOR, "table.compare svg")) > 30,
                  "compare: the bars are missing")
            check("\u00d70.80" in text_of(driver, "table.compare"),
                  "compare: no ratio of 0.80 for the slower upload")
            check("Mesa softpipe" in text_of(driver, "table.compare"),
                  "compare: the differing renderer is not listed")

            pages["test"] = look(driver, site, "/tests/900?renderer=Mesa+softpipe", "test", work)
            rows = driver.find_elements(By.CSS_SELECTOR, "table.list tbody tr")
            check(len(rows) == 1 and "Mesa softpipe" in rows[0].text,
                  "test: the renderer filter left %d rows" % len(rows))
            links = [a.get_dom_attribute("href") for a in
                     driver.find_elements(By.CSS_SELECTOR, "svg.distribution a")]
            check(links == ["/uploads/%d" % slower_id],
                  "test: the dots link to %s" % links)
            look(driver, site, "/tests/900", "test-all", work)
            check(len(driver.find_elements(By.CSS_SELECTOR, "svg.distribution circle")) == 3,
                  "test: not three dots without a filter")

            pages["login"] = look(driver, site, "/login", "login", work)
            driver.find_element(By.NAME, "user").send_keys("alice")
            driver.find_element(By.NAME, "password").send_keys(PASSWORD)
            submit_and_wait(driver, "form.account button", lambda url: url.endswith("/my"))
            check(driver.current_url == site.base + "/my", "login: ended at %s" % driver.current_url)
            session = driver.get_cookie("brisquel_session")
            check(session is not None and session.get("httpOnly") and
                  session.get("sameSite") == "Strict", "login: the session cookie is %s" % session)
            pages["my"] = look(driver, site, "/my", "my-uploads", work)
            check(len(driver.find_elements(By.CSS_SELECTOR, "table.list tbody tr")) == 2,
                  "my uploads: not alice's two uploads")
            status, _, _ = fetch(site.base + "/my/uploads/%d/delete" % hostile_id)
            check(status in (200, 303), "an anonymous delete page answered %d" % status)

            submit_and_wait(driver, "a.delete[href$='/%d/delete']" % base_id,
                            lambda url: url.endswith("/delete"))
            pages["confirm"] = driver.page_source
            chromium.full_page_screenshot(driver, os.path.join(work, "confirm-delete.png"))
            check(not chromium.console_errors(driver), "confirm: console errors")
            submit_and_wait(driver, "button.danger", lambda url: "deleted=" in url)
            check("was deleted" in text_of(driver, "p.done"), "delete: no confirmation")
            chromium.full_page_screenshot(driver, os.path.join(work, "after-delete.png"))

            # Gone from every page and from the API.
            look(driver, site, "/", "home-after-delete", work)
            check("#%d" % base_id not in text_of(driver, "table.list"),
                  "home: the deleted upload is still listed")
            look(driver, site, "/tests/900", "test-after-delete", work)
            links = [a.get_dom_attribute("href") for a in
                     driver.find_elements(By.CSS_SELECTOR, "svg.distribution a")]
            check(len(links) == 2 and "/uploads/%d" % base_id not in links,
                  "test: a dot still links to the deleted upload")
            status, _, _ = fetch(site.base + "/uploads/%d" % base_id)
            check(status == 404, "the deleted upload's page answered %d" % status)
            status, _, _ = fetch(site.base + "/api/v1/uploads/%d" % base_id)
            check(status == 404, "the API still answers %d for the deleted upload" % status)
            check(base_id not in [u["id"] for u in site.uploads()],
                  "the API list still has the deleted upload")

            # Logging out ends the session on the server, not only in this browser.
            stolen = http.cookiejar.CookieJar()
            stolen.set_cookie(http.cookiejar.Cookie(
                0, "brisquel_session", session["value"], None, False, "127.0.0.1", False, False,
                "/", True, False, None, False, None, None, {}))
            status, _, _ = fetch(site.base + "/my", cookies=stolen, follow=False)
            check(status == 200, "the session cookie did not work before logging out: %d" % status)
            submit_and_wait(driver, "form.inline button", lambda url: url == site.base + "/")
            check(driver.find_elements(By.CSS_SELECTOR, "a[href='/login']"),
                  "logout: no log-in link afterwards")
            chromium.full_page_screenshot(driver, os.path.join(work, "after-logout.png"))
            status, headers, _ = fetch(site.base + "/my", cookies=stolen, follow=False)
            check(status == 303 and headers.get("Location") == "/login",
                  "the old session still opens /my after logging out: %d" % status)

            pages["signup"] = look(driver, site, "/signup", "signup", work)

            # A phone's width: nothing wider than the screen.
            driver.set_window_size(390, 844)
            look(driver, site, "/", "home-phone", work)
            look(driver, site, "/uploads/%d" % hostile_id, "upload-phone", work)
        finally:
            driver.quit()

        for name, html in pages.items():
            errors = tidy_errors(html)
            check(not errors, "%s: tidy found errors:\n%s" % (name, errors))
        # The raw pages as served, too (the browser's source is its own serialisation).
        for path in ["/", "/uploads/%d" % hostile_id, "/compare?u=%d&u=%d" % (slower_id, hostile_id),
                     "/tests/900", "/login", "/signup", "/no-such-page"]:
            _, _, html = fetch(site.base + path)
            errors = tidy_errors(html)
            check(not errors, "%s as served: tidy found errors:\n%s" % (path, errors))
    finally:
        site.stop()
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("all checks passed; screenshots in %s" % work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
