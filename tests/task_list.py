"""The real Taskwarrior for the end-to-end tests: tasks to import into a test's own TASKRC and
TASKDATA (named in `env`), and the task commands the tests run against them."""

import json
import os
import subprocess

# Three projects, one of them another's subproject, each with one task: (project, description).
THREE_PROJECTS = [("Garden shed", "Buy paint"), ("Taxes", "File the return"),
                  ("Taxes.Receipts", "Sort them")]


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


def task(env, timeout, *args):
    return subprocess.run(["task", "rc.confirmation=off", "rc.verbose=nothing", *args], env=env,
                          capture_output=True, text=True, timeout=timeout)


def import_tasks(env, timeout, folder, tasks):
    """Writes `tasks` to folder/tasks.json and imports them; the finished `task import`."""
    listing = os.path.join(folder, "tasks.json")
    with open(listing, "w") as f:
        json.dump(tasks, f)
    return task(env, timeout, "import", listing)


def shown_context(env, timeout):
    """The active context and the read filter of Orvanta's own one."""
    return (task(env, timeout, "_get", "rc.context").stdout.strip(),
            task(env, timeout, "_get", "rc.context.orvanta.read").stdout.strip())
