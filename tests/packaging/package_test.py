#!/usr/bin/env python3
"""The installed programs, as a user gets them: builds the Debian packages from the build tree,
unpacks each into a temporary root with dpkg-deb -x and runs the programs from there, so that
everything they need is found through the installed layout and not through the build tree.
Also checks the packages with lintian, the man pages against the --help texts, and the bash
completion in a scripted bash.

Usage: package_test.py SOURCE_DIR BINARY_DIR
"""
import gzip
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = ""
BINARY_DIR = ""


def run(args, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    kwargs.setdefault("text", True)
    kwargs.setdefault("timeout", 300)
    return subprocess.run(args, **kwargs)


class Packages(unittest.TestCase):
    """One set of packages for every case: cpack takes a while."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="brisquel_package_test_")
        out = os.path.join(cls.work, "packages")
        made = run(["cpack", "-G", "DEB", "--config",
                    os.path.join(BINARY_DIR, "CPackConfig.cmake"), "-B", out])
        if made.returncode != 0:
            raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
        cls.debs = {}
        for name in os.listdir(out):
            if name.endswith(".deb"):
                cls.debs[name.split("_")[0]] = os.path.join(out, name)
        cls.root = os.path.join(cls.work, "root")
        for deb in cls.debs.values():
            unpacked = run(["dpkg-deb", "-x", deb, cls.root])
            if unpacked.returncode != 0:
                raise AssertionError("dpkg-deb -x failed: " + unpacked.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def program(self, name):
        return os.path.join(self.root, "usr", "bin", name)

    def test_benchmark_package_holds_the_program_its_data_and_docs(self):
        self.assertIn("brisquel", self.debs)
        for path in ["usr/bin/brisquel", "usr/share/brisquel/data/map.m3g",
                     "usr/share/brisquel/data/texturedcar2n.m3g",
                     "usr/share/doc/brisquel/copyright", "usr/share/doc/brisquel/README.md",
                     "usr/share/doc/brisquel/LICENSE", "usr/share/man/man1/brisquel.1.gz",
                     "usr/share/bash-completion/completions/brisquel"]:
            self.assertTrue(os.path.exists(os.path.join(self.root, path)), path)
        control = run(["dpkg-deb", "-f", self.debs["brisquel"], "Depends"]).stdout
        # dpkg-shlibdeps found the libraries the program links.
        for library in ["libegl1", "libgles1", "libcurl4", "libpng16-16"]:
            self.assertIn(library, control)

    def test_unpacked_program_lists_and_runs_with_the_installed_data(self):
        listed = run([self.program("brisquel"), "--list"])
        self.assertEqual(listed.returncode, 0, listed.stderr)
        ids = [line.split("\t")[0] for line in listed.stdout.splitlines() if line.strip()]
        self.assertIn("100", ids)
        self.assertIn("901", ids)

        # 600 draws the car scene: it passes only if the data is found under
        # usr/share/brisquel/data, since nothing else is beside the unpacked program.
        report = os.path.join(self.work, "R.json")
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        ran = run([self.program("brisquel"), "run", "--tests", "100,600,900", "--window",
                   "headless", "--json", report], cwd=self.work, env=env,
                  stdin=subprocess.DEVNULL)
        self.assertEqual(ran.returncode, 0, ran.stdout + ran.stderr)
        self.assertNotIn("Failed", ran.stdout)
        self.assertNotIn("Skipped", ran.stdout)
        with open(report, encoding="utf-8") as f:
            results = json.load(f)["results"]
        self.assertEqual(len(results), 3)

    def test_unpacked_server_answers_an_upload_from_the_unpacked_client(self):
        if "brisquel-server" not in self.debs:
            self.skipTest("this build has no brisquel-server")
        for path in ["usr/bin/brisquel-server", "usr/share/doc/brisquel-server/copyright",
                     "usr/share/man/man1/brisquel-server.1.gz",
                     "usr/lib/systemd/system/brisquel-server.service"]:
            self.assertTrue(os.path.exists(os.path.join(self.root, path)), path)
        server = self.program("brisquel-server")
        database = "sqlite:" + os.path.join(self.work, "results.db")
        password = os.path.join(self.work, "password")
        with open(password, "w", encoding="utf-8") as f:
            f.write("secret-for-the-package-test\n")
        added = run([server, "--database", database, "user", "add", "packager",
                     "--password-file", password])
        self.assertEqual(added.returncode, 0, added.stdout + added.stderr)

        report = os.path.join(self.work, "cpu.json")
        ran = run([self.program("brisquel"), "run", "--tests", "900", "--window", "headless",
                   "--json", report], cwd=self.work, stdin=subprocess.DEVNULL)
        self.assertEqual(ran.returncode, 0, ran.stderr)

        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        serving = subprocess.Popen([server, "--database", database, "serve", "--listen",
                                    "127.0.0.1:%d" % port], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True)
        try:
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    time.sleep(0.1)
            sent = run([self.program("brisquel"), "send", report, "--user", "packager",
                        "--device-name", "package test", "--password-file", password,
                        "--server", "http://127.0.0.1:%d/glupload.jsp" % port],
                       stdin=subprocess.DEVNULL)
            self.assertEqual(sent.returncode, 0, sent.stdout + sent.stderr)
            self.assertIn("Uploaded successful", sent.stdout + sent.stderr)
        finally:
            serving.terminate()
            serving.wait(timeout=60)

    def test_importer_is_a_package_of_its_own(self):
        if not os.path.exists(os.path.join(BINARY_DIR, "brisquel-import")):
            self.skipTest("this build has no brisquel-import")
        self.assertIn("brisquel-import", self.debs)
        self.assertNotIn("assimp", run(["dpkg-deb", "-f", self.debs["brisquel"], "Depends"]).stdout,
                         "the benchmark's package must not need Assimp")
        self.assertIn("libassimp", run(["dpkg-deb", "-f", self.debs["brisquel-import"],
                                        "Depends"]).stdout)
        helped = run([self.program("brisquel-import"), "--help"])
        self.assertEqual(helped.returncode, 0, helped.stderr)

    def test_service_unit_is_hardened(self):
        unit = os.path.join(SOURCE_DIR, "packaging", "brisquel-server.service")
        if shutil.which("systemd-analyze") is None:
            self.skipTest("systemd-analyze is not installed")
        scored = run(["systemd-analyze", "security", "--offline=true", unit])
        found = re.search(r"Overall exposure level for \S+: ([0-9.]+)", scored.stdout)
        self.assertIsNotNone(found, scored.stdout + scored.stderr)
        # 0 is fully confined, 10 not at all; "OK" ends below 4.
        self.assertLess(float(found.group(1)), 2.0, scored.stdout)

    def test_lintian_reports_no_error(self):
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed (scripts/setup.sh installs it)")
        for name, deb in self.debs.items():
            checked = run(["lintian", "--tag-display-limit", "0", deb])
            errors = [line for line in checked.stdout.splitlines() if line.startswith("E:")]
            self.assertEqual(errors, [], name + ":\n" + checked.stdout)


class ManPages(unittest.TestCase):
    def page_source(self, name):
        with open(os.path.join(SOURCE_DIR, "man", name + ".scd"), encoding="utf-8") as f:
            return f.read()

    def test_pages_render(self):
        for page in ["brisquel.1", "brisquel-server.1", "brisquel-import.1"]:
            built = os.path.join(BINARY_DIR, "man", page + ".gz")
            if not os.path.exists(os.path.join(SOURCE_DIR, "man", page + ".scd")):
                continue
            self.assertTrue(os.path.exists(built), built)
            shown = run(["man", "-l", built], env=dict(os.environ, MANWIDTH="100",
                                                    MAN_KEEP_FORMATTING="0"))
            self.assertEqual(shown.returncode, 0, shown.stderr)
            # man overstrikes bold and underlined letters when its output is not a terminal.
            text = re.sub(r".\x08", "", shown.stdout)
            self.assertIn("SYNOPSIS", text)
            self.assertIn("EXIT STATUS", text)

    def options_of(self, program, *command):
        helped = run([program, *command, "--help"])
        self.assertEqual(helped.returncode, 0, helped.stderr)
        return set(re.findall(r"^\s*(?:-\w,)?(--[A-Za-z0-9][A-Za-z0-9-]*)", helped.stdout,
                              re.MULTILINE))

    def commands_of(self, program, *parent):
        """The commands a --help lists ("Commands:" or CLI11's "Subcommands:"), with their own
        subcommands, as "user add"."""
        helped = run([program, *parent, "--help"]).stdout
        found = []
        for heading in ("Commands:", "Subcommands:"):
            if heading in helped:
                block = helped.split(heading, 1)[1]
                for name in re.findall(r"^  ([a-z][a-z0-9-]*)\s", block, re.MULTILINE):
                    command = [*parent, name]
                    found.append(" ".join(command))
                    if parent == () and heading == "Subcommands:":
                        found.extend(self.commands_of(program, *command))
        return found

    def check_page_covers(self, page, program, commands):
        source = self.page_source(page)
        for command in commands:
            self.assertRegex(source, r"\*" + re.escape(command) + r"\*",
                             page + " lacks the command " + command)
            for option in self.options_of(program, *command.split()):
                if option == "--help":
                    continue
                # scdoc escapes nothing in "--name": the option appears as written.
                self.assertIn(option, source,
                              page + " lacks " + command + " " + option)

    def test_benchmark_page_has_every_command_and_option(self):
        program = os.path.join(BINARY_DIR, "brisquel")
        commands = self.commands_of(program)
        self.assertIn("run", commands)
        self.check_page_covers("brisquel.1", program, commands)

    def test_import_page_has_every_option(self):
        program = os.path.join(BINARY_DIR, "brisquel-import")
        if not os.path.exists(program):
            self.skipTest("this build has no brisquel-import")
        source = self.page_source("brisquel-import.1")
        for option in self.options_of(program):
            if option != "--help":
                self.assertIn(option, source, "brisquel-import.1 lacks " + option)

    def test_server_page_has_every_command_and_option(self):
        program = os.path.join(BINARY_DIR, "brisquel-server")
        if not os.path.exists(program):
            self.skipTest("this build has no brisquel-server")
        self.check_page_covers("brisquel-server.1", program, self.commands_of(program))


class Completion(unittest.TestCase):
    def complete(self, *words):
        """What the completion offers for the last of `words` (the word being typed)."""
        script = os.path.join(SOURCE_DIR, "packaging", "bash-completion", "brisquel")
        program = os.path.join(BINARY_DIR, "brisquel")
        line = " ".join(["brisquel", *words])
        bash = ("source '%s'\n" % script +
                "COMP_WORDS=(%s)\n" % " ".join("'%s'" % w for w in [program, *words]) +
                "COMP_CWORD=%d\nCOMP_LINE='%s'\n_brisquel\n" % (len(words), line) +
                'printf "%s\\n" "${COMPREPLY[@]}"\n')
        done = run(["bash", "--norc", "--noprofile", "-c", bash])
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.split()

    def test_completes_commands_options_windows_and_test_ids(self):
        self.assertEqual(self.complete("run", "--te"), ["--tests"])
        self.assertIn("run", self.complete("r"))
        self.assertIn("headless", self.complete("run", "--window", ""))
        self.assertIn("x11", self.complete("run", "--window", ""))
        self.assertIn("100", self.complete("run", "--tests", ""))
        self.assertIn("100,900", self.complete("run", "--tests", "100,9"))


if __name__ == "__main__":
    SOURCE_DIR, BINARY_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
