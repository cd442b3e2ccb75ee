#!/usr/bin/env python3
"""Every command of the README, run as copied.

    readme_commands_test.py SOURCE_DIR BUILD_DIR

The commands of the README's sh blocks run through bash in a temporary folder of their own,
where `build` leads to the build tree, so `./build/brisquel ...` is the built program and the
files they write (run.json, shots/, run.html) land in that folder. Around them, as a user would
have it: an X display (Xvfb) for `--window x11`, the local form server as the results server
(BRISQUEL_SERVER) and the password in BRISQUEL_PASSWORD. A run of the whole catalogue takes
minutes, so it is stopped with Ctrl-C once it runs, as the README says one may; the other
commands run to their end. A line that is not a `./build/brisquel` command must be one of
COVERED_ELSEWHERE, so a new kind of command in the README cannot go untested unnoticed.
"""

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

SOURCE = BUILD = ""

# Commands other tests run: CI runs ./scripts/test.sh (with ./scripts/setup.sh first) in a
# fresh clone (.ci/run); packaging_test builds the packages and runs the unpacked program with
# its man page; build.sh builds the tree the other commands use.
COVERED_ELSEWHERE = {
    "./scripts/setup.sh && ./scripts/build.sh && ./build/brisquel run --window headless",
    "./scripts/test.sh",
    "./scripts/setup.sh && ./scripts/build.sh",
    "(cd build && cpack -G DEB)",
    "sudo apt install ./build/packages/brisquel_*.deb",
    "brisquel run --window headless",
    "man brisquel",
}

# The results server's section: its commands need a server of their own on 127.0.0.1:8080 (and
# 8443 with a certificate) and a password typed at a prompt. The tests in tests/server do what
# they do against a server they start on a free port: user add (with a password file), serve,
# the client's run --send, the API's lists, filters, CSV and summaries, and the DELETE over HTTPS.
COVERED_BY_SERVER_TESTS = {
    "./build/brisquel-server --database sqlite:results.db user add alice",
    "./build/brisquel-server --database sqlite:results.db serve --listen 127.0.0.1:8080",
    "./build/brisquel run --tests 900,901 --send --user alice --server "
    "http://127.0.0.1:8080/glupload.jsp",
    "curl 'http://127.0.0.1:8080/api/v1/uploads?limit=10'",
    "curl 'http://127.0.0.1:8080/api/v1/uploads?renderer=llvmpipe%20(LLVM%2015.0.6,%20256%20bits)"
    "&test=900'",
    "curl 'http://127.0.0.1:8080/api/v1/uploads/1'",
    "curl 'http://127.0.0.1:8080/api/v1/tests/900/summary'",
    "curl 'http://127.0.0.1:8080/api/v1/uploads.csv?screen=480x640'",
    "curl 'http://127.0.0.1:8080/api/v1/tests/900/summary.csv'",
    "curl --cacert ca.pem -u alice -X DELETE https://127.0.0.1:8443/api/v1/uploads/1",
}

WHOLE_CATALOGUE_SECONDS = 4  # how long a whole-catalogue run runs before Ctrl-C


def readme_commands():
    commands = []
    inside = False
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as readme:
        for line in readme:
            if line.startswith("```"):
                inside = line.strip() == "```sh" if not inside else False
                continue
            if inside and line.strip():
                commands.append(line.rstrip("\n"))
    return commands


def without_comment(command):
    return command.split("  #")[0].strip()


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "640x480x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


def start_form_server(folder):
    record = os.path.join(folder, "requests.jsonl")
    server = subprocess.Popen([sys.executable,
                               os.path.join(SOURCE, "tests", "upload", "form_server.py"),
                               "--record", record], stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline())
    return server, "http://127.0.0.1:%d/glupload.jsp" % port, record


class ReadmeCommands(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="brisquel-readme-")
        os.symlink(BUILD, os.path.join(self.folder, "build"))
        self.xvfb, display = start_xvfb()
        self.server, url, self.record = start_form_server(self.folder)
        self.env = dict(os.environ, DISPLAY=display, BRISQUEL_SERVER=url,
                        BRISQUEL_PASSWORD="pw")
        self.env.pop("WAYLAND_DISPLAY", None)

    def tearDown(self):
        for process in (self.server, self.xvfb):
            process.terminate()
            process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def run_command(self, command):
        # --scene without --tests plays only the scenes.
        whole_catalogue = (re.search(r"brisquel run\b", command) and "--tests" not in command
                           and "--scene" not in command)
        process = subprocess.Popen(["bash", "-c", command], cwd=self.folder, env=self.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, start_new_session=True)
        if whole_catalogue:
            time.sleep(WHOLE_CATALOGUE_SECONDS)
            os.killpg(process.pid, signal.SIGINT)
        out, err = process.communicate(timeout=120)
        return process.returncode, out, err, bool(whole_catalogue)

    def test_every_command_runs_as_copied(self):
        commands = readme_commands()
        ran = []
        for command in commands:
            bare = without_comment(command)
            if bare in COVERED_BY_SERVER_TESTS:
                continue
            if not bare.startswith("./build/brisquel"):
                with self.subTest(command):
                    self.assertIn(bare, COVERED_ELSEWHERE, "a README command no test runs")
                continue
            if "brisquel report " in bare and "last-week.json" in bare:
                # The README's "saved runs side by side": last week's run is an earlier report.
                shutil.copy(os.path.join(self.folder, "run.json"),
                            os.path.join(self.folder, "last-week.json"))
            with self.subTest(command):
                status, out, err, stopped = self.run_command(command)
                self.assertEqual(status, 130 if stopped else 0, err)
                if "--list" in bare:
                    self.assertIn("100\tSwapbuffers\t10 s", out)
                elif re.search(r"brisquel run\b", bare):
                    self.assertIn("GL_VENDOR: ", out, err)
                for written in re.findall(r"(?:--json|-o) (\S+)", bare):
                    self.assertTrue(os.path.getsize(os.path.join(self.folder, written)) > 0,
                                    written)
                if "--screenshot shots" in bare and not stopped:
                    self.assertTrue(os.listdir(os.path.join(self.folder, "shots")))
                if "--send" in bare or "brisquel send " in bare:
                    self.assertIn("Uploaded successful", err)
                ran.append(bare)
        self.assertGreaterEqual(len(ran), 8, ran)

        # Both uploads reached the server, each with the user the README names.
        with open(self.record, encoding="utf-8") as record:
            requests = [json.loads(line) for line in record if line.strip()]
        self.assertEqual(len(requests), 2)
        for request in requests:
            self.assertEqual(request["form"]["movie"], ["NAME"])


if __name__ == "__main__":
    SOURCE, BUILD = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1])
