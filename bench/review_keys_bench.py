"""Keys of `Orvanta review` against a key of Taskwarrior's own `tasksh review`, on one list of
200 tasks in 35 projects with the real `task`.

Each program runs as one long-lived process in an 80x24 pseudo-terminal, on a copy of the same
list of its own. A key's time runs from the key press until the step has been drawn: for the
review, until the emulated screen shows the next project at the top with the new count; for
tasksh, until its next prompt. The output of both goes through the same terminal emulator
(pyte), so reading the screen costs both alike. Orvanta's and tasksh's keys are pressed in turn,
so that load on the machine falls on both alike, and the medians are compared. A second, untimed
pass puts a `task` that logs each run first on PATH and counts the runs of each key.

Run: scripts/bench.sh (after the other figures), or
  /usr/bin/python3 bench/review_keys_bench.py build/bin/Orvanta
tasksh is optional: without it only Orvanta's figures are printed."""

import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import pexpect
import pyte

SAMPLES = 11  # per key; 35 projects leave room for 11 reviews and 11 skips
PATIENCE = 60.0  # seconds for one step on a loaded machine, then the bench gives up
SETTLE = 0.4  # seconds after a step, so that the review's reaction to its own writes is over
# The key that completes the selected to-do in the review, timed beside tasksh's "c".
ORVANTA_TODO_DONE_KEY = "d"

AREAS = ["Home", "Work", "Garden", "Health", "Money", "Learning", "Family"]


def generated_tasks():
    """200 tasks in 35 projects (five per area), with the dates, tags and priorities of a real
    list; a few of them done."""
    tasks = []
    for n in range(200):
        p = n % 35
        project = "%s.%s %d" % (AREAS[p % len(AREAS)], "Project", p)
        task = {"uuid": "00000000-0000-4000-8000-%012d" % n,
                "description": "Step %d of %s" % (n // 35, project),
                "project": project, "status": "completed" if n % 13 == 0 else "pending",
                "entry": "20240101T090000Z", "modified": "20240301T090000Z"}
        if task["status"] == "completed":
            task["end"] = "20240301T090000Z"
        if n % 4 == 1:
            task["due"] = "2024%02d15T170000Z" % (n % 12 + 1)
        if n % 5 == 2:
            task["tags"] = ["next"] if n % 2 else ["errand", "phone"]
        if n % 6 == 3:
            task["priority"] = "H"
        tasks.append(task)
    return tasks


def task_world(root, tasks):
    """A taskrc and data folder of their own under `root`, holding `tasks`; the environment."""
    os.makedirs(os.path.join(root, "task"))
    os.makedirs(os.path.join(root, "home"))
    open(os.path.join(root, "taskrc"), "w").close()
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.path.join(root, "home"),
           "TERM": "xterm-256color", "TASKRC": os.path.join(root, "taskrc"),
           "TASKDATA": os.path.join(root, "task"), "DBUS_SESSION_BUS_ADDRESS": "disabled:",
           "LANG": "C.UTF-8"}
    listing = os.path.join(root, "tasks.json")
    with open(listing, "w") as f:
        json.dump(tasks, f)
    subprocess.run(["task", "rc.confirmation=off", "rc.verbose=nothing", "import", listing],
                   env=env, check=True, capture_output=True)
    return env


def logging_task(root, env):
    """Puts a `task` first on PATH that logs each run; returns the log's path."""
    folder = os.path.join(root, "logging-bin")
    os.makedirs(folder)
    log = os.path.join(root, "task-runs")
    real = shutil.which("task", path=env["PATH"])
    with open(os.path.join(folder, "task"), "w") as f:
        f.write("#!/bin/sh\necho run >> '%s'\nexec '%s' \"$@\"\n" % (log, real))
    os.chmod(os.path.join(folder, "task"), 0o755)
    env["PATH"] = folder + ":" + env["PATH"]
    return log


def runs_since(log, before):
    try:
        with open(log) as f:
            return len(f.readlines()) - before
    except FileNotFoundError:
        return -before


def wait_for(what, check):
    deadline = time.monotonic() + PATIENCE
    while not check():
        if time.monotonic() > deadline:
            raise RuntimeError("gave up waiting for " + what)


class Screen:
    """A program in a pseudo-terminal whose output goes through a terminal emulator (pyte), the
    same way for both programs, so that reading the screen costs both alike."""

    def __init__(self, argv, env):
        self.child = pexpect.spawn(argv[0], argv[1:], env=env, dimensions=(24, 80))
        self.child.delaybeforesend = None
        self.screen = pyte.Screen(80, 24)
        self.stream = pyte.ByteStream(self.screen)
        self.output = b""  # what the program wrote since the last key

    def pump(self):
        try:
            data = self.child.read_nonblocking(65536, timeout=0.002)
            self.output += data
            self.stream.feed(data)
        except pexpect.TIMEOUT:
            pass
        return True

    def press(self, keys, done):
        """Sends `keys`; the milliseconds until `done()` holds, and then a settled program."""
        self.output = b""
        begin = time.perf_counter()
        self.child.send(keys)
        wait_for("the step of %r" % keys, lambda: self.pump() and done())
        elapsed = (time.perf_counter() - begin) * 1000
        end = time.monotonic() + SETTLE
        while time.monotonic() < end:
            self.pump()
        return elapsed


class Review(Screen):
    """`Orvanta review`; a step is done when the next project is drawn with its new count."""

    def __init__(self, orvanta, root, tasks, log_runs=False):
        self.root = root
        self.env = task_world(root, tasks)
        self.log = logging_task(root, self.env) if log_runs else None
        self.local = os.path.join(root, "local")
        self.env.update({"ORVANTA_SOURCE": "taskwarrior", "ORVANTA_LOCAL_ROOT": self.local,
                         "ORVANTA_SHARED_ROOT": os.path.join(root, "shared")})
        # Projects seen for the first time fall due over the following days: a clock a year
        # ahead has every project due.
        subprocess.run([orvanta, "scan"], env=self.env, check=True, capture_output=True)
        self.env["ORVANTA_NOW"] = time.strftime("%Y-%m-%dT%H:%M:%S.000Z",
                                                time.gmtime(time.time() + 365 * 86400))
        super().__init__([orvanta, "review"], self.env)
        wait_for("the first project", lambda: self.pump() and self.remaining() == 35)

    def rows(self):
        return [line.rstrip() for line in self.screen.display]

    def remaining(self):
        for row in self.rows():
            words = row.split()
            if len(words) == 3 and words[1:] in (["projects", "remaining"],
                                                 ["project", "remaining"]):
                return int(words[0])
        return None

    def queue(self):
        with open(os.path.join(self.local, "session.json")) as f:
            return json.load(f)["queue"]

    def todo_count(self):
        for row in self.rows():
            found = re.match(r"Open to-dos (?:\((\d+)\)|\d+\u2013\d+ of (\d+))", row)
            if found:
                return int(found.group(1) or found.group(2))
        return 0

    def step(self, key):
        """Presses `key`; the milliseconds until the next project is drawn (r, s), or the
        selected to-do has left the list (d)."""
        if key == ORVANTA_TODO_DONE_KEY:
            count = self.todo_count()
            return self.press(key, lambda: self.todo_count() == count - 1)
        queue = self.queue()
        expected = (queue[1], len(queue) - 1 if key == "r" else len(queue))
        return self.press(key, lambda: (self.rows()[0], self.remaining()) == expected)

    def close(self):
        self.child.send("q")
        self.child.expect(pexpect.EOF, timeout=PATIENCE)
        self.child.close()


class Tasksh(Screen):
    """`tasksh review`; a step is done when its next prompt is up."""

    PROMPT = rb"\(q\)uit"

    def __init__(self, root, tasks, log_runs=False):
        self.env = task_world(root, tasks)
        self.log = logging_task(root, self.env) if log_runs else None
        super().__init__(["tasksh"], self.env)
        self.child.expect(rb"tasksh>", timeout=PATIENCE)
        self.child.sendline("review")
        # The first review asks to define its date attribute and report.
        while self.child.expect([rb"\(yes/no\) ", self.PROMPT], timeout=PATIENCE) == 0:
            self.child.sendline("yes")

    def step(self, key):
        return self.press(key + "\r", lambda: b"(q)uit" in self.output)

    def close(self):
        self.child.terminate(force=True)


# (Orvanta's key, what it does, tasksh's key for the same)
KEYS = [("r", "review the project", ""), ("s", "skip it", "s"),
        (ORVANTA_TODO_DONE_KEY, "complete a to-do", "c")]


def main():
    orvanta = os.path.abspath(sys.argv[1])
    have_tasksh = shutil.which("tasksh") is not None
    if not have_tasksh:
        print("tasksh is not installed (Debian package tasksh): Orvanta's keys only.")
    tasks = generated_tasks()
    work = tempfile.mkdtemp(prefix="orvanta-review-bench-")
    try:
        times = {label: ([], []) for _, label, _ in KEYS}
        review = Review(orvanta, os.path.join(work, "review"), tasks)
        tasksh = Tasksh(os.path.join(work, "tasksh"), tasks) if have_tasksh else None
        for _ in range(SAMPLES):
            for key, label, theirs in KEYS:
                if key is not None:
                    times[label][0].append(review.step(key))
                if tasksh is not None:
                    times[label][1].append(tasksh.step(theirs))
        review.close()
        if tasksh is not None:
            tasksh.close()

        runs = {label: [None, None] for _, label, _ in KEYS}
        review = Review(orvanta, os.path.join(work, "review-runs"), tasks, log_runs=True)
        tasksh = Tasksh(os.path.join(work, "tasksh-runs"), tasks, True) if have_tasksh else None
        for key, label, theirs in KEYS:
            if key is not None:
                before = runs_since(review.log, 0)
                review.step(key)
                runs[label][0] = runs_since(review.log, before)
            if tasksh is not None:
                before = runs_since(tasksh.log, 0)
                tasksh.step(theirs)
                runs[label][1] = runs_since(tasksh.log, before)
        review.close()
        if tasksh is not None:
            tasksh.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("Keys of the review, 200 tasks in 35 projects, median of %d, same run:" % SAMPLES)
    print("%-20s %8s %8s %7s %14s" % ("key", "Orvanta", "tasksh", "ratio", "task runs O/t"))
    for key, label, theirs in KEYS:
        ours, others = times[label]
        name = "%s (%s)" % (key or "-", label)
        mine = "%.0f ms" % statistics.median(ours) if ours else "missing"
        other = "%.0f ms" % statistics.median(others) if others else "-"
        ratio = ("%.2fx" % (statistics.median(ours) / statistics.median(others))
                 if ours and others else "-")
        counts = "%s/%s" % tuple("-" if c is None else str(c) for c in runs[label])
        print("%-20s %8s %8s %7s %14s   tasksh key %r" % (name, mine, other, ratio, counts,
                                                           theirs or "Enter"))


if __name__ == "__main__":
    main()
