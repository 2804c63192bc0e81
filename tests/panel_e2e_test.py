"""The review panel end to end, the way a user meets it: the real Orvanta executable under a
headless X server (Xvfb) on a private session bus (this file runs under dbus-run-session), read
and pressed through the accessibility bus as a screen reader does.

Usage: /usr/bin/python3 panel_e2e_test.py ORVANTA_PATH OUTPUT_FOLDER
Every process this test starts is in a process group of its own and is ended on the way out;
every wait is bounded."""

import ctypes
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest
import uuid

import desktop_session
import orvanta_world

ORVANTA = None
OUTPUT = None
NOW = "2024-05-15T09:00:00.000Z"
LATER = "2024-05-15T09:05:00.000Z"
SHARE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "share")
PATIENCE = 60.0  # seconds; generous for the sanitizer build on a loaded machine (waits end early)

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


class World(orvanta_world.World):
    """Temporary roots and the environment of every Orvanta run in one test."""

    def __init__(self, projects, visible=None):
        super().__init__(ORVANTA, PATIENCE, prefix="orvanta-panel-")
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.use_fixture(projects, NOW)
        # Not AT_SPI_BUS_ADDRESS: Qt 6.4 connects to a bus given that way (or on the X root
        # window) without ever registering the application; it must ask the session bus.
        keep = ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "LANG")
        self.env.update({k: v for k, v in os.environ.items() if k in keep})
        self.env.update({
            "XDG_RUNTIME_DIR": runtime,
            "ORVANTA_NOW": NOW,
            "ORVANTA_NO_OPEN": "",
            "ORVANTA_SOURCE": "things",
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        })
        if visible is not None:
            self.env["ORVANTA_VISIBLE_PROJECT_ID"] = visible

    def panel(self, *args):
        return spawn([ORVANTA, *args], env=self.env)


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


def interval_shown(app):
    """The interval menu's current choice, as a screen reader announces it."""
    for node in nodes(app):
        try:
            if node.getRole() == pyatspi.ROLE_COMBO_BOX:
                return node.name
        except Exception:
            continue
    return None


class OpenCounter:
    """Counts the opens of one file in a folder as the kernel reports them (inotify), without
    touching the process that opens it. The panel reads session.json once or more on every
    re-read of the session; nothing else opens this computer's session.json in these tests."""

    IN_OPEN = 0x20

    def __init__(self, folder, name):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, folder.encode(), self.IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), "inotify")
        self.name = name.encode()
        self.count = 0

    def close(self):
        os.close(self.fd)

    def opens(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return self.count
            offset = 0
            while offset < len(data):
                _, _, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0")
                self.count += name == self.name
                offset += 16 + length

    def settled(self, quiet=2.5):
        """The count once it has not moved for `quiet` seconds (the panel waits about a second
        after the last change before it re-reads)."""
        last, since = self.opens(), time.monotonic()
        deadline = since + PATIENCE
        while time.monotonic() - since < quiet:
            if time.monotonic() > deadline:
                raise AssertionError("the panel kept re-reading")
            time.sleep(0.1)
            now = self.opens()
            if now != last:
                last, since = now, time.monotonic()
        return last


def screenshot(path):
    window = poll("the panel's X window", lambda: subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", "^Orvanta$"],
        capture_output=True, text=True).stdout.split())
    subprocess.run(["import", "-window", window[0], path], check=True, timeout=PATIENCE)


class TaskWorld(World):
    """A world whose Orvanta reads the real task with a taskrc and data folder of its own, with
    ORVANTA_SOURCE unset (Taskwarrior on Linux) and the user's own context "home", whose write
    filter files new tasks under Home, active before the walk."""

    def __init__(self, tasks):
        super().__init__([])
        for name in ("ORVANTA_SNAPSHOT_FIXTURE", "ORVANTA_NO_OPEN", "ORVANTA_SOURCE"):
            self.env.pop(name)
        self.env["TZ"] = "UTC"
        self.taskwarrior(tasks)
        assert self.task("context", "define", "home", "project:Home").returncode == 0
        assert self.task("context", "home").returncode == 0

    def shown(self):
        """The active context and the read filter of Orvanta's one."""
        return self.shown_context()


pending = orvanta_world.pending


def list_items(app, name):
    """The items of the accessible list `name`, as a screen reader moves through them."""
    for node in nodes(app):
        try:
            if node.getRole() == pyatspi.ROLE_LIST and node.name == name:
                return [node.getChildAtIndex(i).name for i in range(node.childCount)]
        except Exception:
            continue
    return None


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
        for title in ("Reviewed  Alt+Super+R", "Skip", "Undo", "Stop"):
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
        wait_label(app, "1 project remaining\n\n\u2022 Review requested\n"
                        "\u2022 Requested because: Partner asked")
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
        # The real task with a taskrc and data folder of this test's own, chosen by name; the
        # user's context "home" is active before the walk and comes back when it stops.
        self.world = TaskWorld(orvanta_world.three_projects())
        self.world.env["ORVANTA_SOURCE"] = "taskwarrior"
        panel = self.world.panel()
        app = application(panel)
        queue = self.world.session()["queue"]
        self.assertEqual(sorted(queue), ["Garden shed", "Taxes", "Taxes.Receipts"])
        wait_label(app, queue[0])
        self.assertEqual(self.world.shown(), ("orvanta", "project.is:'%s'" % queue[0]))

        press(app, "Reviewed  Alt+Super+R")
        wait_label(app, queue[1])
        poll("the context to show " + queue[1],
             lambda: self.world.shown() == ("orvanta", "project.is:'%s'" % queue[1]))
        # The shortcut's URL marks the project that Taskwarrior's context shows.
        self.assertEqual(gdbus_open("orvanta://mark-current").returncode, 0)
        wait_label(app, queue[2])
        self.assertEqual(sorted(event["project_id"] for event in self.world.events("reviewed")),
                         sorted(queue[:2]))

        press(app, "Stop")
        self.assertEqual(panel.wait(PATIENCE), 0)
        self.assertEqual(self.world.shown(), ("home", ""))

    def test_taskwarrior_project_is_listed_on_the_panel(self):
        unshowable = "Z both ' and \" #"
        self.world = TaskWorld([
            pending(1, "Garden shed", "Buy paint", due="20240510T000000Z"),
            pending(2, "Garden shed", "Sand the door", wait="20240601T000000Z"),
            dict(pending(3, "Garden shed", "Varnish"),
                 depends=["00000000-0000-4000-8000-000000000002"]),
            pending(4, "Garden shed", "Order hinges", scheduled="20240520T000000Z",
                    due="20240530T000000Z"),
            pending(5, unshowable, "Call them"),
        ])
        panel = self.world.panel()
        app = application(panel)
        wait_label(app, "Garden shed")
        self.assertEqual(self.world.shown(), ("orvanta", "project.is:'Garden shed'"))
        # The to-dos are a list of their own, apart from the health text, one item each.
        wait_label(app, "Open to-dos (4):")
        # Each with the number `task` shows it by; the overdue one first, then by due date.
        items = list_items(app, "Open to-dos")
        self.assertTrue(all(re.match(r"#\d+ ", item) for item in items), items)
        titles = [re.sub(r"^#\d+ ", "", item) for item in items]
        self.assertEqual(titles[:2], ["Buy paint \u2014 overdue since 2024-05-10",
                                      "Order hinges \u2014 due 2024-05-30 \u00b7 starts 2024-05-20"])
        self.assertEqual(sorted(titles[2:]), [
            "Sand the door \u2014 waiting until 2024-06-01",
            "Varnish \u2014 blocked",
        ])
        self.assertTrue(any("\u2022 Overdue to-dos" in text for text in label_texts(app)))
        screenshot(os.path.join(OUTPUT, "panel-taskwarrior.png"))

        # The next project's name cannot be filtered: the user's own context comes back, the
        # panel says why and lists the to-dos, and Reviewed marks the project all the same.
        unshowable_text = ("This project cannot be shown in Taskwarrior: its name holds a "
                           "character that a context filter cannot carry. Its open to-dos are "
                           "below; Reviewed marks it.")
        self.assertNotIn(unshowable_text, label_texts(app))
        press(app, "Reviewed  Alt+Super+R")
        poll("the next project's to-dos",
             lambda: [re.sub(r"^#\d+ ", "", item) for item in list_items(app, "Open to-dos")]
             == ["Call them"])
        wait_label(app, unshowable_text)
        self.assertEqual(self.world.shown(), ("home", ""))
        press(app, "Reviewed  Alt+Super+R")
        wait_label(app, "Review complete")
        self.assertEqual(sorted(event["project_id"] for event in self.world.events("reviewed")),
                         ["Garden shed", unshowable])

    def test_taskwarrior_context_comes_back_whenever_the_panel_ends(self):
        self.world = TaskWorld([pending(1, "Garden shed", "Buy paint"),
                                pending(2, "Taxes", "File the return")])
        review = ("orvanta", "project.is:'Garden shed'")
        for ending in ("closed", "SIGTERM", "SIGHUP", "SIGINT"):
            with self.subTest(ending=ending):
                panel = self.world.panel()
                app = application(panel)
                wait_label(app, "Garden shed")
                poll("the review context", lambda: self.world.shown() == review)
                if ending == "closed":
                    window = poll("the panel's X window", lambda: subprocess.run(
                        ["xdotool", "search", "--onlyvisible", "--pid", str(panel.pid),
                         "--name", "^Orvanta$"], capture_output=True, text=True).stdout.split())
                    desktop_session.close_window(os.environ["DISPLAY"], window[0])
                    poll("the user's context", lambda: self.world.shown() == ("home", ""))
                    # Shown again (a second start reopens it): the review context is back.
                    self.assertEqual(self.world.run().returncode, 0)
                    poll("the review context again", lambda: self.world.shown() == review)
                    ending = "SIGTERM"
                os.killpg(panel.pid, getattr(signal, ending))
                self.assertEqual(panel.wait(PATIENCE), 0)
                self.assertEqual(self.world.shown(), ("home", ""))
                # The walk is only paused: it resumes where it was.
                session = self.world.session()
                self.assertTrue(session["active"])
                self.assertEqual(session["queue"], ["Garden shed", "Taxes"])

    def test_follows_what_another_computer_writes_into_the_shared_log(self):
        self.world = World([project("A", "Garden shed"), project("B", "Taxes")])
        panel = self.world.panel()
        app = application(panel)
        wait_label(app, "Garden shed")
        self.assertEqual(interval_shown(app), "7 days")
        reads = OpenCounter(self.world.local, "session.json")
        self.addCleanup(reads.close)
        before = reads.settled()

        # The laptop: its own local root, the same shared folder, and no change signal that
        # could reach this bus; only the event file arrives.
        laptop = {"ORVANTA_LOCAL_ROOT": os.path.join(self.world.root, "laptop"),
                  "DBUS_SESSION_BUS_ADDRESS": "disabled:"}
        self.assertEqual(self.world.run("interval", "A", "30", env=laptop).returncode, 0)
        poll("30 days on the panel", lambda: interval_shown(app) == "30 days", patience=3.0)
        one_change = reads.settled() - before
        self.assertGreater(one_change, 0)

        # A sync that delivers 10,000 files at once (renamed into place, as sync tools do):
        # 9,999 probes and, last in the log, the interval chosen on the laptop a little later.
        staging = os.path.join(self.world.root, "staging")
        elsewhere = dict(laptop, ORVANTA_SHARED_ROOT=staging, ORVANTA_NOW=LATER)
        self.assertEqual(self.world.run("interval", "A", "60", env=elsewhere).returncode, 0)
        self.assertEqual(self.world.run("sync-probe", "laptop", env=elsewhere).returncode, 0)
        staged = os.path.join(staging, "events")
        probe = None
        for name in os.listdir(staged):
            with open(os.path.join(staged, name)) as f:
                event = json.load(f)
            if event["event_type"] != "interval_changed":
                probe = event
                os.remove(os.path.join(staged, name))
        for _ in range(9999):
            probe["event_id"] = str(uuid.uuid4())
            with open(os.path.join(staged, probe["event_id"] + ".json"), "w") as f:
                json.dump(probe, f)
        arriving = sorted(os.listdir(staged))
        self.assertEqual(len(arriving), 10000)
        events = os.path.join(self.world.shared, "events")
        before = reads.settled()
        for name in arriving:
            os.rename(os.path.join(staged, name), os.path.join(events, name))
        poll("60 days on the panel", lambda: interval_shown(app) == "60 days")
        # One re-read for the whole burst: as many opens as one change cost.
        self.assertEqual(reads.settled() - before, one_change)
        self.assertIsNone(panel.poll())

    def test_url_start_hands_the_url_to_the_service_the_bus_starts(self):
        self.world = World([project("A", "Garden shed")])
        # The installed D-Bus service file and desktop entry, in this world's own data folder,
        # on a session bus of its own whose one service folder is that data folder's (a bus
        # reads its service folders at start).
        data = os.path.join(self.world.root, "data")
        services = os.path.join(data, "dbus-1", "services")
        applications = os.path.join(data, "applications")
        os.makedirs(services)
        os.makedirs(applications)
        for template, folder in (("com.pelmark.Orvanta.service.in", services),
                                 ("com.pelmark.Orvanta.desktop.in", applications)):
            with open(os.path.join(SHARE, template)) as f:
                text = f.read().replace("@ORVANTA_EXEC@", ORVANTA)
            with open(os.path.join(folder, template[:-3]), "w") as f:
                f.write(text.replace("@ORVANTA_TRYEXEC@", ORVANTA))
        os.makedirs(self.world.env["XDG_CONFIG_HOME"])
        with open(os.path.join(self.world.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n"
                    "x-scheme-handler/orvanta=com.pelmark.Orvanta.desktop\n")
        env = dict(self.world.env, XDG_DATA_HOME=data)
        socket = os.path.join(self.world.root, "bus")
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + socket
        config = orvanta_world.bus_config(os.path.join(self.world.root, "session.conf"),
                                          services)
        bus = spawn(["dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                     "--address=" + env["DBUS_SESSION_BUS_ADDRESS"]], env=env,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        poll("the private bus", lambda: os.path.exists(socket))

        # The caller is not held while the panel runs: xdg-open ends (within the patience)
        # and the panel it started is still there afterwards.
        opened = subprocess.run(["xdg-open", "orvanta://mark-current"], env=env,
                                capture_output=True, text=True, timeout=PATIENCE)
        self.assertEqual(opened.returncode, 0, opened.stdout + opened.stderr)
        owner = poll("the started panel on the bus", lambda: subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
             "/org/freedesktop/DBus", "--method",
             "org.freedesktop.DBus.GetConnectionUnixProcessID", "com.pelmark.Orvanta"],
            env=env, capture_output=True, text=True).stdout.strip())
        pid = int(owner.strip("(,)").split()[-1])
        try:
            poll("the panel's window", lambda: subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Orvanta$"],
                env=env, capture_output=True, text=True).stdout.strip())
            # The URL launched the panel: it shows the session and marks nothing.
            self.assertEqual(self.world.session()["queue"], ["A"])
            self.assertEqual(self.world.events("reviewed"), [])
        finally:
            os.kill(pid, signal.SIGTERM)
            end(bus)

    def test_no_display_is_one_failure_object(self):
        self.world = World([project("A", "Garden shed")])
        bare = {k: v for k, v in self.world.env.items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        alone = dict(bare, DBUS_SESSION_BUS_ADDRESS="disabled:")
        for platform in (None, "xcb", "wayland", "wayland;xcb"):
            for args in ([], ["orvanta://mark-current"], ["--gapplication-service"]):
                with self.subTest(platform=platform, args=args):
                    env = dict(alone, **({"QT_QPA_PLATFORM": platform} if platform else {}))
                    run = subprocess.run([ORVANTA, *args], env=env, capture_output=True,
                                         text=True, timeout=PATIENCE)
                    self.assertEqual(run.returncode, 1)
                    self.assertEqual(json.loads(run.stdout), {
                        "ok": False, "error": "The review panel needs a display: neither "
                                              "DISPLAY nor WAYLAND_DISPLAY is set."})
        self.assertFalse(os.path.exists(os.path.join(self.world.local, "session.json")))
        # A running panel still takes a start from where there is no display.
        panel = self.world.panel()
        app = application(panel)
        wait_label(app, "Garden shed")
        run = subprocess.run([ORVANTA], env=bare, capture_output=True, text=True,
                             timeout=PATIENCE)
        self.assertEqual((run.returncode, run.stdout), (0, ""))
        self.assertIsNone(panel.poll())


if __name__ == "__main__":
    ORVANTA = os.path.abspath(sys.argv[1])
    OUTPUT = os.path.abspath(sys.argv[2])
    os.makedirs(OUTPUT, exist_ok=True)
    program = unittest.main(argv=[sys.argv[0], "-v"], exit=False)
    sys.exit(0 if program.result.wasSuccessful() else 1)
