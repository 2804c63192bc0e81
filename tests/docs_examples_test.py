"""Every command the documentation shows is run: each fenced line that starts with `Orvanta` in
README.md, docs/*.md and the manual pages, in the order of its document, against a small real
Taskwarrior list in a home of its own (no Orvanta variable set, as a new user has it). A
command must exit 0 with `"ok": true`; `Orvanta review` runs on a pseudo-terminal and is left
with `q`; plain `Orvanta` (the panel) runs on Qt's offscreen platform until it shows the walk
through Taskwarrior, and is then ended as a logout ends it.

Usage: /usr/bin/python3 docs_examples_test.py ORVANTA SOURCE_TREE [--no-panel]
(--no-panel: the lines that open the panel are listed as skipped, for runs without Qt)."""

import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import pexpect

import orvanta_world

ORVANTA = None
SOURCE = None
PANEL = True
PATIENCE = 60

# The list the documentation's examples are written for: Home, Home.Garden and Work.
TASKS = [
    orvanta_world.pending(1, "Home", "Call the plumber"),
    orvanta_world.pending(2, "Home.Garden", "Buy seeds", tags=["someday"]),
    orvanta_world.pending(3, "Work", "Draft the report", due="20240607T160000Z"),
    orvanta_world.pending(4, "Work", "Send the report",
                      depends="00000000-0000-4000-8000-000000000003"),
]


def documents():
    names = [os.path.join(SOURCE, "README.md")]
    names += sorted(glob.glob(os.path.join(SOURCE, "docs", "*.md")))
    names += sorted(glob.glob(os.path.join(SOURCE, "man", "*.scd")))
    return names


def examples(path):
    """The fenced lines of `path` that start with the command `Orvanta`, in order."""
    found, fenced = [], False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.lstrip().startswith("```"):
                fenced = not fenced
            elif fenced and re.match(r"\s*Orvanta(\s|$)", line):
                found.append(line.strip())
    return found


class Home:
    """A user's home with Taskwarrior's default taskrc and data, and the list above."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="orvanta-docs-")
        self.home = os.path.join(self.root, "home")
        os.makedirs(os.path.join(self.home, ".task"))
        with open(os.path.join(self.home, ".taskrc"), "w") as f:
            f.write("data.location=%s\n" % os.path.join(self.home, ".task"))
        bin_folder = os.path.dirname(os.path.abspath(ORVANTA))
        self.env = {"PATH": bin_folder + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
                    "HOME": self.home, "LANG": "C.UTF-8", "TERM": "xterm",
                    "DBUS_SESSION_BUS_ADDRESS": "disabled:", "ORVANTA_NO_NOTIFICATION": "1"}
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                self.env[key] = os.environ[key]
        listing = os.path.join(self.root, "tasks.json")
        with open(listing, "w") as f:
            json.dump(TASKS, f)
        imported = self.task("import", listing)
        if imported.returncode != 0:
            raise AssertionError("task import: " + imported.stderr)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def task(self, *args):
        return subprocess.run(["task", "rc.confirmation=off", "rc.verbose=nothing", *args],
                              env=self.env, capture_output=True, text=True, timeout=PATIENCE)

    def context(self):
        return self.task("_get", "rc.context").stdout.strip()

    def current(self):
        run = subprocess.run([ORVANTA, "current"], env=self.env, capture_output=True, text=True,
                             timeout=PATIENCE)
        return json.loads(run.stdout) if run.stdout.strip() else {}


def run_command(home, line):
    run = subprocess.run(["bash", "-c", line], env=home.env, capture_output=True, text=True,
                         timeout=PATIENCE)
    if run.returncode != 0:
        return "exit %d: %s%s" % (run.returncode, run.stdout, run.stderr)
    try:
        result = json.loads(run.stdout)
    except ValueError:
        return "not one JSON object: " + run.stdout
    return None if result.get("ok") is True else "not ok: " + run.stdout


def run_review(home, line):
    """The terminal review on a pseudo-terminal: it shows the walk, and q leaves it."""
    child = pexpect.spawn("bash", ["-c", line], env=home.env, dimensions=(24, 80),
                          timeout=PATIENCE)
    try:
        child.expect(["remaining", "complete"])
        child.send("q")
        child.expect(pexpect.EOF)
    finally:
        child.close(force=True)
    if child.exitstatus != 0:
        return "exit %s, signal %s" % (child.exitstatus, child.signalstatus)
    return None


def run_panel(home, line):
    """The panel: up until Taskwarrior shows its project, then ended by SIGTERM, after which
    the user's own context is back."""
    env = dict(home.env, QT_QPA_PLATFORM="offscreen")
    # A walk the command line left showing: the panel shows it afresh, and only then (its
    # signal handling in place) does the context say it is up.
    if home.context() == "orvanta":
        home.task("context", "none")
    panel = subprocess.Popen(["bash", "-c", "exec " + line], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        orvanta_world.poll("the panel to show the walk through Taskwarrior",
                             lambda: panel.poll() is not None or home.context() == "orvanta",
                             PATIENCE)
        if panel.poll() is not None:
            return "the panel ended by itself (%d): %s" % (panel.returncode, panel.stdout.read())
        panel.send_signal(signal.SIGTERM)
        panel.wait(timeout=PATIENCE)
    finally:
        if panel.poll() is None:
            panel.kill()
            panel.wait()
        panel.stdout.close()
    if home.context() == "orvanta":
        return "the panel left Taskwarrior's context narrowed"
    return None


class DocumentationExamplesTest(unittest.TestCase):
    def test_every_documented_command_runs(self):
        total = 0
        for path in documents():
            lines = examples(path)
            if not lines:
                continue
            name = os.path.relpath(path, SOURCE)
            home = Home()
            try:
                for line in lines:
                    words = line.split("#")[0].split()
                    with self.subTest(document=name, line=line):
                        if words == ["Orvanta"]:
                            if not PANEL:
                                print("skipped (no panel in this run): %s: %s" % (name, line))
                                continue
                            failure = run_panel(home, line)
                        elif words[1:2] == ["review"]:
                            failure = run_review(home, line)
                        else:
                            failure = run_command(home, line)
                        total += 1
                        self.assertIsNone(failure, "%s: %s" % (name, line))
            finally:
                home.close()
        # The README and the manual alone hold more than this; a parser that finds nothing
        # must not pass.
        self.assertGreaterEqual(total, 12)


if __name__ == "__main__":
    ORVANTA = os.path.abspath(sys.argv[1])
    SOURCE = os.path.abspath(sys.argv[2])
    PANEL = "--no-panel" not in sys.argv[3:]
    program = unittest.main(argv=[sys.argv[0], "-v"], exit=False)
    sys.exit(0 if program.result.wasSuccessful() else 1)
