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

import desktop_session

ORVANTA = None
OUTPUT = None
NOW = "2024-05-15T09:00:00.000Z"
PATIENCE = 20.0  # seconds; generous for the sanitizer build on a loaded machine

started = []  # every long-running process we started, ended in tearDownModule
RUNTIME_FOLDERS = []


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
    return desktop_session.poll(what, check, patience)


def setUpModule():
    global Atspi, pyatspi

    def spawn_quiet(argv, env=None, pass_fds=()):
        return spawn(argv, env=env, pass_fds=pass_fds, stderr=subprocess.DEVNULL)

    os.environ["DISPLAY"] = desktop_session.start_x(spawn_quiet, PATIENCE)
    runtime, Atspi, pyatspi = desktop_session.start_accessibility(spawn_quiet, PATIENCE)
    RUNTIME_FOLDERS.append(runtime)


def tearDownModule():
    for process in reversed(started):
        end(process)
    for folder in RUNTIME_FOLDERS:
        shutil.rmtree(folder, ignore_errors=True)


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


if __name__ == "__main__":
    ORVANTA = os.path.abspath(sys.argv[1])
    OUTPUT = os.path.abspath(sys.argv[2])
    os.makedirs(OUTPUT, exist_ok=True)
    program = unittest.main(argv=[sys.argv[0], "-v"], exit=False)
    sys.exit(0 if program.result.wasSuccessful() else 1)
