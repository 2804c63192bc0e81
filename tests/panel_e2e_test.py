"""The review panel end to end, the way a user meets it: the real Orvanta executable under a
headless X server (Xvfb) on a private session bus (this file runs under dbus-run-session), read
and pressed through the accessibility bus as a screen reader does.

Usage: /usr/bin/python3 panel_e2e_test.py ORVANTA_PATH OUTPUT_FOLDER
Every process this test starts is in a process group of its own and is ended on the way out;
every wait is bounded."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ORVANTA = None
OUTPUT = None
NOW = "2024-05-15T09:00:00.000Z"
PATIENCE = 20.0  # seconds; generous for the sanitizer build on a loaded machine

started = []  # every long-running process we started, ended in tearDownModule


def spawn(argv, env=None, **kwargs):
    process = subprocess.Popen(argv, env=env, start_new_session=True, **kwargs)
    started.append(process)
    return process


def end(process):
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait(5)


def poll(what, check, patience=PATIENCE):
    deadline = time.monotonic() + patience
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.1)


def setUpModule():
    global Atspi, pyatspi
    # A headless X server on a display of its own choosing.
    read_end, write_end = os.pipe()
    xvfb = spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                  "-nolisten", "tcp", "-noreset"], pass_fds=[write_end],
                 stderr=subprocess.DEVNULL)
    os.close(write_end)
    display = b""
    deadline = time.monotonic() + PATIENCE
    while not display.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        display += chunk
    os.close(read_end)
    if not display.strip():
        raise RuntimeError("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + display.decode().strip()
    # The accessibility bus, started here rather than by bus activation so that it ends with us.
    # It is started without DISPLAY, so that it does not also publish its address on the root
    # window (see World below).
    # A runtime folder of its own: without one the launcher shares ~/.cache/at-spi/bus with any
    # other test running beside this one.
    launcher_env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    launcher_env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="orvanta-a11y-")
    spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=launcher_env,
          stderr=subprocess.DEVNULL)
    # Wait for it to own its name: asking earlier would make the session bus activate another.
    subprocess.run(["gdbus", "wait", "--session", "--timeout", str(int(PATIENCE)), "org.a11y.Bus"],
                   check=True, timeout=PATIENCE + 5)
    # A screen reader turns accessibility on for the session; applications started later join.
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                    "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set",
                    "org.a11y.Status", "IsEnabled", "<true>"],
                   check=True, capture_output=True, timeout=PATIENCE)
    address = poll("the accessibility bus", lambda: subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
         "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"],
        capture_output=True, text=True).stdout.strip())
    os.environ["AT_SPI_BUS_ADDRESS"] = address.strip("(',)")
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi as atspi_module
    import pyatspi as pyatspi_module
    Atspi, pyatspi = atspi_module, pyatspi_module
    del xvfb


def tearDownModule():
    for process in reversed(started):
        end(process)


def project(pid, name, children=({"status": "open"},)):
    return {"id": pid, "name": name, "creation_date": "2024-01-01T08:00:00Z",
            "modification_date": "2024-05-10T08:00:00Z", "children": list(children)}


class World:
    """Temporary roots and the environment of every Orvanta run in one test."""

    def __init__(self, projects, visible=None):
        self.root = tempfile.mkdtemp(prefix="orvanta-panel-")
        self.local = os.path.join(self.root, "local")
        self.shared = os.path.join(self.root, "shared")
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700)
        fixture = os.path.join(self.root, "fixture.json")
        with open(fixture, "w") as f:
            json.dump({"projects": projects, "scanned_at": NOW}, f)
        # Not AT_SPI_BUS_ADDRESS: Qt 6.4 connects to a bus given that way (or on the X root
        # window) without ever registering the application; it must ask the session bus.
        keep = ("PATH", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LANG")
        self.env = {k: v for k, v in os.environ.items() if k in keep}
        self.env.update({
            "HOME": os.path.join(self.root, "home"),
            "XDG_RUNTIME_DIR": runtime,
            "XDG_DATA_HOME": os.path.join(self.root, "home", ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "home", ".config"),
            "ORVANTA_LOCAL_ROOT": self.local,
            "ORVANTA_SHARED_ROOT": self.shared,
            "ORVANTA_NOW": NOW,
            "ORVANTA_SNAPSHOT_FIXTURE": fixture,
            "ORVANTA_NO_OPEN": "",
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        })
        if visible is not None:
            self.env["ORVANTA_VISIBLE_PROJECT_ID"] = visible

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def run(self, *args, env=None):
        merged = dict(self.env, **(env or {}))
        return subprocess.run([ORVANTA, *args], env=merged, capture_output=True, text=True,
                              timeout=PATIENCE)

    def panel(self, *args):
        return spawn([ORVANTA, *args], env=self.env)

    def session(self):
        with open(os.path.join(self.local, "session.json")) as f:
            return json.load(f)

    def events(self, event_type):
        found = []
        for folder in (os.path.join(self.shared, "events"), os.path.join(self.local, "outbox")):
            if not os.path.isdir(folder):
                continue
            for name in os.listdir(folder):
                with open(os.path.join(folder, name)) as f:
                    event = json.load(f)
                if event.get("event_type") == event_type:
                    found.append(event)
        return found


def gdbus_open(*urls):
    listing = "[" + ", ".join("'%s'" % url for url in urls) + "]"
    return subprocess.run(
        ["gdbus", "call", "--session", "--dest", "com.pelmark.Orvanta", "--object-path",
         "/com/pelmark/Orvanta", "--method", "org.freedesktop.Application.Open", listing, "{}"],
        capture_output=True, text=True, timeout=PATIENCE)


# --- reading the accessibility tree -------------------------------------------------------


def application(process):
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is not None and app.get_process_id() == process.pid:
                    app.set_cache_mask(Atspi.Cache.NONE)
                    return app
            except Exception:  # an application that went away meanwhile
                continue
        return None
    return poll("the panel on the accessibility bus", find)


def nodes(root):
    """Every object below root, read afresh."""
    root.clear_cache()
    stack, found = [root], []
    while stack:
        node = stack.pop()
        try:
            count = node.childCount
        except Exception:
            continue
        found.append(node)
        for index in range(count):
            child = node.getChildAtIndex(index)
            if child is not None:
                stack.append(child)
    return found


def named(app, role, name):
    for node in nodes(app):
        try:
            if node.getRole() == role and node.name == name:
                return node
        except Exception:
            continue
    return None


def label_texts(app):
    texts = []
    for node in nodes(app):
        try:
            if node.getRole() == pyatspi.ROLE_LABEL:
                texts.append(node.name)
        except Exception:
            continue
    return texts


def wait_label(app, text):
    return poll("label %r (labels: %r)" % (text, label_texts(app)),
                lambda: named(app, pyatspi.ROLE_LABEL, text))


def press(app, title):
    button = poll("button %r" % title, lambda: named(app, pyatspi.ROLE_PUSH_BUTTON, title))
    action = button.queryAction()
    for index in range(action.nActions):
        if action.getName(index) in ("Press", "press", "click"):
            action.doAction(index)
            return
    action.doAction(0)


def screenshot(path):
    window = poll("the panel's X window", lambda: subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", "^Orvanta$"],
        capture_output=True, text=True).stdout.split())
    subprocess.run(["import", "-window", window[0], path], check=True, timeout=PATIENCE)


class PanelTest(unittest.TestCase):
    def setUp(self):
        self.world = None

    def tearDown(self):
        for process in list(started):
            if process.args and process.args[0] == ORVANTA:
                end(process)
                started.remove(process)
        if self.world:
            self.world.close()

    def test_reading_pressing_and_following_the_command_line(self):
        names = {"A": "Garden shed", "B": "Taxes", "C": "Bicycle"}
        self.world = World([project(pid, name, children=()) for pid, name in names.items()],
                           visible="Z")
        panel = self.world.panel()
        app = application(panel)
        # The panel shows the first due project as the store has it, with its health bullets.
        wait_label(app, names[self.world.session()["queue"][0]])
        current = json.loads(self.world.run("current").stdout)
        self.assertTrue(current["current"]["health"])
        wait_label(app, "3 projects remaining\n\n" +
                   "\n".join("\u2022 " + text for text in current["current"]["health"]))
        # The interval menu is announced together with its label.
        label = named(app, pyatspi.ROLE_LABEL, "Review again every:")
        combo = [n for n in nodes(app) if n.getRole() == pyatspi.ROLE_COMBO_BOX][0]
        targets = [relation.getTarget(0) for relation in combo.getRelationSet()
                   if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY]
        self.assertIn(label, targets)
        for title in ("Reviewed  \u2325\u2318R", "Skip", "Undo", "Stop"):
            self.assertIsNotNone(named(app, pyatspi.ROLE_PUSH_BUTTON, title), title)
        screenshot(os.path.join(OUTPUT, "panel.png"))

        queue = self.world.session()["queue"]
        press(app, "Skip")
        wait_label(app, names[queue[1]])
        self.assertEqual(self.world.session()["queue"], queue[1:] + queue[:1])

        # A skip typed in a terminal re-renders the open panel.
        self.assertEqual(self.world.run("skip").returncode, 0)
        wait_label(app, names[queue[2]])

        # Things shows another project: the URL does not mark, the alert says why.
        self.assertEqual(gdbus_open("orvanta://mark-current").returncode, 0)
        wait_label(app, "The project visible in Things is not the current review project. "
                        "Nothing was marked reviewed.")
        press(app, "OK")
        self.assertEqual(self.world.events("reviewed"), [])

        # A second start hands over to this panel and ends at once.
        second = self.world.run()
        self.assertEqual(second.returncode, 0, second.stdout + second.stderr)
        self.assertIsNone(panel.poll())

        press(app, "Stop")
        self.assertEqual(panel.wait(PATIENCE), 0)
        self.assertIs(self.world.session()["active"], False)

    def test_mark_current_url(self):
        self.world = World([project("A", "Garden shed"), project("B", "Taxes")], visible="A")
        # Launched by the URL: the panel comes up and nothing is marked.
        panel = self.world.panel("ORVANTA://Mark-Current")
        app = application(panel)
        wait_label(app, "Garden shed")
        self.assertEqual(self.world.events("reviewed"), [])

        # URLs that do not match do nothing.
        self.assertEqual(gdbus_open("orvanta://other", "https://example.org").returncode, 0)
        self.assertEqual(self.world.run("orvanta://other").returncode, 0)
        # With Things showing the project on the panel, the URL marks it, once.
        self.assertEqual(gdbus_open("orvanta://mark-current", "orvanta://mark-current")
                         .returncode, 0)
        wait_label(app, "Taxes")
        reviewed = self.world.events("reviewed")
        self.assertEqual([event["project_id"] for event in reviewed], ["A"])

    def test_activation_waits_for_activate(self):
        self.world = World([project("A", "Garden shed")])
        panel = self.world.panel("--gapplication-service")
        app = application(panel)
        time.sleep(1.0)
        self.assertIsNone(named(app, pyatspi.ROLE_LABEL, "Garden shed"))
        self.assertFalse(os.path.exists(os.path.join(self.world.local, "session.json")))
        # A plain start finds it and hands over: the panel comes up there.
        second = self.world.run()
        self.assertEqual(second.returncode, 0, second.stdout + second.stderr)
        wait_label(app, "Garden shed")

    def test_no_session_bus_runs_alone(self):
        self.world = World([project("A", "Garden shed")])
        self.world.env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
        panel = self.world.panel()
        poll("the panel's window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Orvanta$"],
            capture_output=True, text=True).stdout.strip())
        self.assertIsNone(panel.poll())
        self.assertEqual(self.world.session()["queue"], ["A"])

    def test_command_path_has_no_qt_and_a_missing_panel_fails_cleanly(self):
        linked = subprocess.run(["ldd", ORVANTA], capture_output=True, text=True).stdout
        self.assertNotIn("Qt", linked)
        self.world = World([])
        lonely = os.path.join(self.world.root, "bin", "Orvanta")
        os.makedirs(os.path.dirname(lonely))
        shutil.copy(ORVANTA, lonely)
        for args in ([], ["orvanta://mark-current"], ["--gapplication-service"]):
            run = subprocess.run([lonely, *args], env=self.world.env, capture_output=True,
                                 text=True, timeout=PATIENCE)
            self.assertEqual(run.returncode, 1, args)
            failure = json.loads(run.stdout)
            self.assertIs(failure["ok"], False)
            self.assertIn("review panel could not be loaded", failure["error"])
            self.assertNotIn("\n", failure["error"])
        # Other words keep their command behaviour.
        for args in (["orvantax:"], ["--gapplication-service", "x"], ["mark-current", "x", "y"]):
            run = self.world.run(*args)
            self.assertEqual(run.returncode, 1, args)
            self.assertIs(json.loads(run.stdout)["ok"], False)

    def test_requested_review_joins_the_walk(self):
        self.world = World([project("A", "Garden shed"), project("B", "Taxes")])
        # The first walk reviews both: neither is due again for a week.
        self.assertEqual(self.world.run("start").returncode, 0)
        for _ in range(2):
            marked = self.world.run("mark-current", "--no-verify",
                                    env={"ORVANTA_NOW": "2024-05-15T09:01:00.000Z"})
            self.assertEqual(marked.returncode, 0, marked.stdout)
        asked = self.world.run("request-review", "B", "Partner asked",
                               env={"ORVANTA_NOW": "2024-05-16T09:00:00.000Z"})
        self.assertEqual(asked.returncode, 0, asked.stdout)

        # The panel's walk takes the requested project, the request first on its health list.
        self.world.env["ORVANTA_NOW"] = "2024-05-16T10:00:00.000Z"
        app = application(self.world.panel())
        wait_label(app, "1 project remaining\n\n\u2022 Review requested")
        self.assertEqual(self.world.session()["queue"], ["B"])

        # Marking it reviewed answers the request: nothing is due any more.
        later = {"ORVANTA_NOW": "2024-05-16T10:01:00.000Z"}
        marked = self.world.run("mark-current", "--no-verify", env=later)
        self.assertEqual(marked.returncode, 0, marked.stdout)
        self.assertEqual(json.loads(marked.stdout)["reviewed_project_id"], "B")
        due = json.loads(self.world.run("due", env=later).stdout)
        self.assertEqual(due["due_project_count"], 0)
        self.assertEqual([event["project_id"] for event in self.world.events("review_requested")],
                         ["B"])

    def test_taskwarrior_as_the_source(self):
        # The real task with a taskrc and data folder of this test's own; the user's context
        # "home" is active before the walk and comes back when it stops.
        self.world = World([])
        env = self.world.env
        env.pop("ORVANTA_SNAPSHOT_FIXTURE")
        env.pop("ORVANTA_NO_OPEN")
        env.update({"ORVANTA_SOURCE": "taskwarrior",
                    "TASKRC": os.path.join(self.world.root, "taskrc"),
                    "TASKDATA": os.path.join(self.world.root, "task")})
        open(env["TASKRC"], "w").close()
        os.makedirs(env["TASKDATA"])

        def task(*args):
            return subprocess.run(["task", "rc.confirmation=off", "rc.verbose=nothing", *args],
                                  env=env, capture_output=True, text=True, timeout=PATIENCE)

        tasks = [{"uuid": "00000000-0000-4000-8000-00000000000%d" % n, "description": title,
                  "project": name, "status": "pending", "entry": "20240101T080000Z",
                  "modified": "20240510T080000Z"}
                 for n, (name, title) in enumerate([("Garden shed", "Buy paint"),
                                                    ("Taxes", "File the return"),
                                                    ("Taxes.Receipts", "Sort them")])]
        listing = os.path.join(self.world.root, "tasks.json")
        with open(listing, "w") as f:
            json.dump(tasks, f)
        self.assertEqual(task("import", listing).returncode, 0)
        self.assertEqual(task("context", "define", "home", "project:Taxes").returncode, 0)
        self.assertEqual(task("context", "home").returncode, 0)

        def shown():
            return (task("_get", "rc.context").stdout.strip(),
                    task("_get", "rc.context.orvanta.read").stdout.strip())

        panel = self.world.panel()
        app = application(panel)
        queue = self.world.session()["queue"]
        self.assertEqual(sorted(queue), ["Garden shed", "Taxes", "Taxes.Receipts"])
        wait_label(app, queue[0])
        self.assertEqual(shown(), ("orvanta", "project.is:'%s'" % queue[0]))

        press(app, "Reviewed  \u2325\u2318R")
        wait_label(app, queue[1])
        poll("the context to show " + queue[1],
             lambda: shown() == ("orvanta", "project.is:'%s'" % queue[1]))
        # The shortcut's URL marks the project that Taskwarrior's context shows.
        self.assertEqual(gdbus_open("orvanta://mark-current").returncode, 0)
        wait_label(app, queue[2])
        self.assertEqual(sorted(event["project_id"] for event in self.world.events("reviewed")),
                         sorted(queue[:2]))

        press(app, "Stop")
        self.assertEqual(panel.wait(PATIENCE), 0)
        self.assertEqual(shown(), ("home", ""))


if __name__ == "__main__":
    ORVANTA = os.path.abspath(sys.argv[1])
    OUTPUT = os.path.abspath(sys.argv[2])
    os.makedirs(OUTPUT, exist_ok=True)
    program = unittest.main(argv=[sys.argv[0], "-v"], exit=False)
    sys.exit(0 if program.result.wasSuccessful() else 1)
