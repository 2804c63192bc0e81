"""The throw-away world of an end-to-end test: a temporary folder with its own home, local root
and shared root, the environment that every Orvanta run in it gets, what the runs stored (the
session, the log's events), the real Taskwarrior with a taskrc and data folder of the world's
own, and bounded waits for a condition.

Each test file adds what its face needs (a display, a terminal, limits on a run) in a subclass;
every wait here is bounded by the patience given."""

import json
import os
import shutil
import subprocess
import tempfile
import time

# Three projects, one of them another's subproject, each with one task: (project, description).
THREE_PROJECTS = [("Garden shed", "Buy paint"), ("Taxes", "File the return"),
                  ("Taxes.Receipts", "Sort them")]

# Passed on to every run, so that the sanitizer build's runs keep their settings.
SANITIZER_OPTIONS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


def bus_config(path, services):
    """Writes to `path` the tests' session bus configuration with `services` as its one service
    folder, so that a bus started with it never starts what the machine has installed (a
    notification daemon's service, a portal's); returns `path`."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "session-bus.conf.in")) as f:
        config = f.read().replace("@ORVANTA_TEST_SERVICE_DIR@", services)
    with open(path, "w") as f:
        f.write(config)
    return path


def poll(what, check, patience):
    """The first true value of check(), asked every 0.1 s; fails after `patience` seconds."""
    deadline = time.monotonic() + patience
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %.0f s waiting for %s" % (patience, what))
        time.sleep(0.1)


class World:
    """Temporary home, local root and shared root; `env` is what every run gets: nothing of the
    machine's own but PATH (and the sanitizers' options)."""

    def __init__(self, orvanta, patience, prefix="orvanta-", base=None):
        self.orvanta = orvanta
        self.patience = patience
        self.root = tempfile.mkdtemp(prefix=prefix, dir=base)
        self.home = os.path.join(self.root, "home")
        self.local = os.path.join(self.root, "local")
        self.shared = os.path.join(self.root, "shared")
        self.events_folder = os.path.join(self.shared, "events")
        self.outbox = os.path.join(self.local, "outbox")
        os.makedirs(self.home)
        self.env = {k: v for k, v in os.environ.items() if k in SANITIZER_OPTIONS}
        self.env.update({
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "ORVANTA_LOCAL_ROOT": self.local,
            "ORVANTA_SHARED_ROOT": self.shared,
        })

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def use_fixture(self, projects, scanned_at, name="fixture.json"):
        """Orvanta reads `projects` as the source's (the Things snapshot's format) from the file
        `fixture`."""
        self.fixture = os.path.join(self.root, name)
        with open(self.fixture, "w") as f:
            json.dump({"projects": projects, "scanned_at": scanned_at}, f)
        self.env["ORVANTA_SNAPSHOT_FIXTURE"] = self.fixture

    def run(self, *args, env=None):
        """One Orvanta command with the world's environment (and `env` over it), finished."""
        return subprocess.run([self.orvanta, *args], env=dict(self.env, **(env or {})),
                              capture_output=True, text=True, timeout=self.patience)

    def session(self):
        with open(os.path.join(self.local, "session.json")) as f:
            return json.load(f)

    def event_files(self, folder):
        try:
            return sorted(n for n in os.listdir(folder) if n.endswith(".json"))
        except OSError:
            return []

    def events(self, event_type):
        """The log's events of one type: the events folder's and the outbox's."""
        found = []
        for folder in (self.events_folder, self.outbox):
            for name in self.event_files(folder):
                with open(os.path.join(folder, name)) as f:
                    event = json.load(f)
                if event.get("event_type") == event_type:
                    found.append(event)
        return found

    # --- the real Taskwarrior -----------------------------------------------------------

    def taskwarrior(self, tasks=()):
        """Gives the world a taskrc and data folder of its own, with `tasks` imported."""
        self.env.update({"TASKRC": os.path.join(self.root, "taskrc"),
                         "TASKDATA": os.path.join(self.root, "task")})
        open(self.env["TASKRC"], "w").close()
        os.makedirs(self.env["TASKDATA"])
        if tasks:
            imported = self.import_tasks(tasks)
            assert imported.returncode == 0, imported.stderr

    def task(self, *args):
        return subprocess.run(["task", "rc.confirmation=off", "rc.verbose=nothing", *args],
                              env=self.env, capture_output=True, text=True,
                              timeout=self.patience)

    def import_tasks(self, tasks):
        """Writes `tasks` to tasks.json and imports them; the finished `task import`."""
        listing = os.path.join(self.root, "tasks.json")
        with open(listing, "w") as f:
            json.dump(tasks, f)
        return self.task("import", listing)

    def shown_context(self):
        """The active context and the read filter of Orvanta's own one."""
        return (self.task("_get", "rc.context").stdout.strip(),
                self.task("_get", "rc.context.orvanta.read").stdout.strip())


def pending(n, project, description, **dates):
    """Pending task number n as `task import` reads it; `dates` adds due, wait, scheduled..."""
    task = {"uuid": "00000000-0000-4000-8000-%012d" % n, "description": description,
            "project": project, "status": "pending", "entry": "20240101T080000Z",
            "modified": "20240510T080000Z"}
    task.update(dates)
    return task


def three_projects():
    return [pending(n, project, description)
            for n, (project, description) in enumerate(THREE_PROJECTS)]
