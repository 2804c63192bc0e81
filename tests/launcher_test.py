"""OrvantaLauncher on a desktop, the way a user meets it: the real executable under a headless X
server (Xvfb) with trayer as the tray, on a private session bus (CTest runs this file under
dbus-run-session), tool tips read through the accessibility bus as a screen reader reads them,
keys pressed and the tray item clicked with xdotool.

Usage: /usr/bin/python3 launcher_test.py BIN_FOLDER [TEST_NAME ...]
BIN_FOLDER holds the built Orvanta and OrvantaLauncher. TEST_NAME picks tests as unittest does
(LauncherTest.test_check_table). Exit status 0 when every test passed, 77 when every test that
ran was skipped (the end-to-end tests skip while Orvanta has no panel mode), 1 otherwise.

Each test starts the services it needs (Xvfb, trayer, the accessibility bus) and ends them, and
every process it started, even detached ones, on the way out: each world's environment carries a
marker, and whatever still runs with that marker is ended by its process id. Every wait is
bounded."""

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

BIN = None
# Seconds; generous for the sanitizer build on a loaded two-core machine (every wait ends as
# soon as its condition holds).
PATIENCE = 60.0
# How long to watch for something that must not happen.
QUIET = 2.0
SKIPPED = 77

TOOL_TIP = "Start or resume Things project review"
TOOL_TIP_WITHOUT_SHORTCUT = TOOL_TIP + " (global shortcut unavailable)"
REGISTERED = "Global shortcut registered: Alt+Super+R"
RUNNING = "Orvanta menu bar launcher running"
NOT_REGISTERED = "Could not register Alt+Super+R: 10"  # 10 is X's BadAccess
CLICKED = "Review menu clicked; opening Orvanta"
NOT_DELIVERED = "Could not deliver orvanta://mark-current"
NOT_BOUND = "Could not register Alt+Super+R: "
NO_DISPLAY = ("Could not start OrvantaLauncher: no display (neither DISPLAY nor WAYLAND_DISPLAY "
              "is set)")
HERE = os.path.dirname(os.path.abspath(__file__))
# The test portal backend, and the desktop name its .portal file is used in.
PORTAL_BACKEND = "org.freedesktop.impl.portal.desktop.orvantatest"
PORTAL_DESKTOP = "orvantatest"
SHORTCUT = {"id": "mark-current", "description": "Mark the project on the review panel reviewed",
            "preferred_trigger": "ALT+LOGO+r"}
MARKER = "ORVANTA_LAUNCHER_TEST_WORLD"

NOW = "2024-05-15T09:00:00.000Z"
NAMES = {"A": "Garden shed", "B": "Taxes"}
STORE_REFUSAL = ("The project visible in Things is not the current review project. "
                 "Nothing was marked reviewed.")

Atspi = None
pyatspi = None
ACCESSIBILITY = []  # the accessibility bus of this process, once started
RUNTIME_FOLDERS = []


def accessibility_bus():
    """The accessibility bus, started once for this process (the reader's library connects to
    one bus for its life) and ended in tearDownModule."""
    global Atspi, pyatspi
    if ACCESSIBILITY:
        return

    def spawn(argv, env=None, pass_fds=()):
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True, pass_fds=pass_fds,
                                   preexec_fn=die_with_parent)
        ACCESSIBILITY.append(process)
        return process

    runtime, Atspi, pyatspi = desktop_session.start_accessibility(spawn, PATIENCE)
    RUNTIME_FOLDERS.append(runtime)


def tearDownModule():
    for process in ACCESSIBILITY:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGTERM)
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait(5)
    for folder in RUNTIME_FOLDERS:
        shutil.rmtree(folder, ignore_errors=True)


def poll(what, check, patience=PATIENCE):
    return desktop_session.poll(what, check, patience)


def run(argv, env=None, patience=PATIENCE, **kwargs):
    return subprocess.run(argv, env=env, capture_output=True, text=True, timeout=patience,
                          **kwargs)


def lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def processes_with(marker_entry):
    """Process ids whose environment holds the marker entry (ours excluded)."""
    found = []
    needle = marker_entry.encode()
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                if needle in f.read().split(b"\0"):
                    found.append(int(name))
        except OSError:
            continue
    return found


def end_pids(pids):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        alive = []
        for pid in pids:
            try:
                os.kill(pid, sig)
                alive.append(pid)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 5
        while alive and time.monotonic() < deadline:
            alive = [pid for pid in alive if os.path.exists("/proc/%d" % pid)
                     and not zombie(pid)]
            time.sleep(0.05)
        pids = alive
        if not pids:
            return


def zombie(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def die_with_parent():
    """Runs in a child before it starts: it is sent SIGTERM when the test process ends, even
    when that process is killed or aborts (the accessibility library aborts on a lost bus)."""
    import ctypes
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class Process:
    """A long-running process of a test, in a process group of its own, with its standard
    output and error in files."""

    def __init__(self, argv, env, folder, name, pass_fds=()):
        self.out_path = os.path.join(folder, name + ".out")
        self.err_path = os.path.join(folder, name + ".err")
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.popen = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                          stderr=err, start_new_session=True,
                                          pass_fds=pass_fds, preexec_fn=die_with_parent)
        self.pid = self.popen.pid

    def out(self):
        return lines(self.out_path)

    def err(self):
        return lines(self.err_path)

    def signal(self, sig):
        if self.popen.poll() is None:
            self.popen.send_signal(sig)

    def end(self):
        if self.popen.poll() is None:
            try:
                os.killpg(self.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.popen.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.pid, signal.SIGKILL)
                self.popen.wait(5)


class Desktop:
    """One test's world: a temporary home with its own XDG folders and Orvanta roots, and the
    desktop services the test starts in it."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="orvanta-launcher-")
        self.home = os.path.join(self.root, "home")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.config_home = os.path.join(self.home, ".config")
        self.logs = os.path.join(self.root, "logs")
        self.local = os.path.join(self.root, "local")
        self.shared = os.path.join(self.root, "shared")
        self.record = os.path.join(self.root, "record")
        runtime = os.path.join(self.root, "runtime")
        for folder in (self.data_home, self.config_home, self.logs):
            os.makedirs(folder)
        os.makedirs(runtime, mode=0o700)
        keep = ("PATH", "DBUS_SESSION_BUS_ADDRESS", "LANG", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                "LSAN_OPTIONS")
        self.env = {k: v for k, v in os.environ.items() if k in keep}
        self.marker = self.root
        self.env.update({
            MARKER: self.marker,
            "HOME": self.home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": self.config_home,
            "ORVANTA_LOCAL_ROOT": self.local,
            "ORVANTA_SHARED_ROOT": self.shared,
            "ORVANTA_NO_NOTIFICATION": "",
            "ORVANTA_SOURCE": "things",
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "LAUNCHER_TEST_RECORD": self.record,
        })
        self.processes = []
        self.count = 0

    # --- services -------------------------------------------------------------------------

    def spawn(self, argv, name=None, env=None, pass_fds=()):
        self.count += 1
        name = "%02d-%s" % (self.count, name or os.path.basename(argv[0]))
        process = Process(argv, env or self.env, self.logs, name, pass_fds)
        self.processes.append(process)
        return process

    def start_x(self):
        self.env["DISPLAY"] = desktop_session.start_x(
            lambda argv, env=None, pass_fds=(): self.spawn(argv, env=env, pass_fds=pass_fds),
            PATIENCE)

    def start_accessibility(self):
        accessibility_bus()

    def start_tray(self):
        tray = self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype",
                           "request", "--height", "24", "--transparent", "false"])
        poll("trayer's panel", self.tray_window)
        return tray

    def tray_window(self):
        for line in run(["xwininfo", "-root", "-tree"], env=self.env).stdout.splitlines():
            if '("panel" "trayer")' in line:
                return line.split()[0]
        return None

    def launcher(self, folder=None, args=(), env=None, name="launcher"):
        program = os.path.join(folder or BIN, "OrvantaLauncher")
        return self.spawn([program, *args], name=name, env=env)

    def close(self):
        for process in reversed(self.processes):
            process.end()
        # Whatever was started with this world's environment and still runs (a detached
        # Orvanta, a URL handler, a bus-activated service) is ended by its process id.
        leftovers = processes_with("%s=%s" % (MARKER, self.marker))
        end_pids(leftovers)
        shutil.rmtree(self.root, ignore_errors=True)
        return leftovers

    def start_portal(self, bind_answer=None):
        """The real xdg-desktop-portal frontend, reading .portal files from a folder of this
        world only. With `bind_answer` also the test backend for global shortcuts, answering
        BindShortcuts with it; without, a portal that offers no global shortcuts. The frontend
        is waited for before anything calls it: an earlier call would make the bus start the
        system's own frontend, which knows no test backend."""
        portals = os.path.join(self.root, "portals")
        os.makedirs(portals, exist_ok=True)
        if bind_answer is not None:
            with open(os.path.join(portals, PORTAL_DESKTOP + ".portal"), "w") as f:
                f.write("[portal]\nDBusName=%s\nInterfaces=org.freedesktop.impl.portal."
                        "GlobalShortcuts;\nUseIn=%s\n" % (PORTAL_BACKEND, PORTAL_DESKTOP))
            self.spawn(["/usr/bin/python3", os.path.join(HERE, "portal_backend.py"),
                        PORTAL_BACKEND, str(bind_answer)], name="portal-backend")
            run(["gdbus", "wait", "--session", "--timeout", str(int(PATIENCE)), PORTAL_BACKEND],
                patience=PATIENCE + 5).check_returncode()
        env = dict(self.env, XDG_DESKTOP_PORTAL_DIR=portals, XDG_CURRENT_DESKTOP=PORTAL_DESKTOP)
        self.spawn(["/usr/libexec/xdg-desktop-portal", "--replace"], name="portal", env=env)
        run(["gdbus", "wait", "--session", "--timeout", str(int(PATIENCE)),
             "org.freedesktop.portal.Desktop"], patience=PATIENCE + 5).check_returncode()

    def portal_backend(self):
        import dbus
        return dbus.SessionBus().get_object(PORTAL_BACKEND, "/org/freedesktop/portal/desktop")

    def portal_calls(self):
        return json.loads(str(self.portal_backend().Calls(dbus_interface="org.orvanta.TestPortal")))

    def portal_press(self):
        """The desktop sees the shortcut pressed: Activated to every session that bound it;
        answers how many there were."""
        return int(self.portal_backend().Press("mark-current",
                                               dbus_interface="org.orvanta.TestPortal"))

    def portal_press_unbound(self, shortcut_id):
        """Activated for an id, sent to every open session whether it bound the id or not."""
        return int(self.portal_backend().PressUnbound(shortcut_id,
                                                      dbus_interface="org.orvanta.TestPortal"))

    def wayland_launcher(self, folder=None, name="launcher"):
        """A launcher in a Wayland session: XDG_SESSION_TYPE says so; its windows still go to
        the X server, as under XWayland."""
        return self.launcher(folder, env=dict(self.env, XDG_SESSION_TYPE="wayland"), name=name)

    def start_status_notifier_watcher(self):
        # Under the sanitizers: Qt keeps what it learnt of the watcher for the life of the
        # process, which is not our leak. Its frames are named only with full unwinding.
        self.env["LSAN_OPTIONS"] = ":".join(filter(None, [
            self.env.get("LSAN_OPTIONS"), "fast_unwind_on_malloc=0",
            "suppressions=" + os.path.join(HERE, "lsan_qt.supp")]))
        self.spawn(["/usr/bin/python3", os.path.join(HERE, "status_notifier_watcher.py")],
                   name="watcher")
        run(["gdbus", "wait", "--session", "--timeout", str(int(PATIENCE)),
             "org.kde.StatusNotifierWatcher"], patience=PATIENCE + 5).check_returncode()

    def status_notifier_items(self):
        import dbus
        watcher = dbus.SessionBus().get_object("org.kde.StatusNotifierWatcher",
                                               "/StatusNotifierWatcher")
        return [str(item) for item in watcher.Get(
            "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
            dbus_interface="org.freedesktop.DBus.Properties")]

    def status_notifier_item(self):
        """The one item registered with the watcher, as a host reaches it."""
        import dbus
        items = poll("the item registered", self.status_notifier_items)
        if len(items) != 1:
            raise AssertionError("items registered: %r" % items)
        service, _, path = items[0].partition("/")
        return dbus.SessionBus().get_object(service, "/" + (path or "StatusNotifierItem"))

    # --- the tray -------------------------------------------------------------------------

    def tray_items(self):
        """The launchers' items embedded in trayer: {pid: (name, x, y, width, height)}."""
        panel = self.tray_window()
        if panel is None:
            return {}
        items = {}
        tree = run(["xwininfo", "-tree", "-id", panel], env=self.env).stdout.splitlines()
        for line in tree:
            if '("OrvantaLauncher" "OrvantaLauncher")' not in line:
                continue
            window = line.split()[0]
            name = line.split('"')[1] if '"' in line else ""
            pid_line = run(["xprop", "-id", window, "_NET_WM_PID"], env=self.env).stdout
            try:
                pid = int(pid_line.rsplit("=", 1)[1])
            except (IndexError, ValueError):
                continue
            info = run(["xwininfo", "-id", window], env=self.env).stdout
            geometry = {}
            for key, label in (("x", "Absolute upper-left X:"), ("y", "Absolute upper-left Y:"),
                               ("w", "Width:"), ("h", "Height:")):
                for info_line in info.splitlines():
                    if info_line.strip().startswith(label):
                        geometry[key] = int(info_line.split(":")[1])
            if len(geometry) == 4 and geometry["w"] > 1:
                items[pid] = (name, geometry["x"], geometry["y"], geometry["w"], geometry["h"])
        return items

    def tray_item(self, launcher):
        return poll("the tray item of launcher %d" % launcher.pid,
                    lambda: self.tray_items().get(launcher.pid))

    def popup_menu(self, launcher):
        """The place of the launcher's open pop-up menu, or None: a window of the launcher
        placed directly on the root window, shown, and not a tool tip."""
        children = run(["xwininfo", "-root", "-children"], env=self.env).stdout.splitlines()
        for line in children:
            if '("OrvantaLauncher" "OrvantaLauncher")' not in line:
                continue
            window = line.split()[0]
            props = run(["xprop", "-id", window, "_NET_WM_PID", "_NET_WM_WINDOW_TYPE"],
                        env=self.env).stdout
            if ("= %d" % launcher.pid) not in props or "TOOLTIP" in props:
                continue
            info = run(["xwininfo", "-id", window], env=self.env).stdout
            if "IsViewable" not in info:
                continue
            values = {}
            for info_line in info.splitlines():
                key, _, value = info_line.strip().partition(":")
                values[key] = value.strip()
            return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                    int(values["Width"]), int(values["Height"]))
        return None

    def xdotool(self, *args):
        result = run(["xdotool", *args], env=self.env)
        if result.returncode != 0:
            raise AssertionError("xdotool %s: %s" % (" ".join(args), result.stderr))

    def settled_item(self, launcher):
        """The item's place once trayer has stopped moving it (the panel grows and moves
        when items come and go)."""
        previous = [None]

        def settled():
            item = self.tray_items().get(launcher.pid)
            same = item is not None and item == previous[0]
            previous[0] = item
            if not same:
                time.sleep(0.3)
            return item if same else None
        return poll("the tray item of launcher %d" % launcher.pid, settled)

    def click_item(self, launcher, button="1"):
        _, x, y, w, h = self.settled_item(launcher)
        # Two clicks in a row would make a double click: wait out the interval between them.
        time.sleep(0.6)
        self.xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", button)

    def tool_tip(self, launcher):
        """Hovers over the launcher's tray item and reads the tool tip that comes up, as a
        screen reader announces it."""
        def hover_and_read():
            _, x, y, w, h = self.settled_item(launcher)
            self.xdotool("mousemove", "500", "500")
            time.sleep(0.2)
            self.xdotool("mousemove", str(x + w // 2), str(y + h // 2))
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                node = find(launcher.pid, lambda n: n.getRole() == pyatspi.ROLE_TOOL_TIP
                            and showing(n))
                if node is not None:
                    return node.name
                time.sleep(0.2)
            return None
        try:
            return poll("the tool tip of launcher %d" % launcher.pid, hover_and_read)
        finally:
            self.xdotool("mousemove", "500", "500")

    # --- Orvanta's side, stood in for or real ---------------------------------------------

    def app_folder(self, orvanta=None):
        """A folder holding a copy of the launcher and, as `orvanta` says, an Orvanta beside
        it: None (nothing), "recorder" (an executable that records its arguments), "file" (a
        plain file that cannot be run), "folder", "dangling" (a symbolic link to nothing) or
        "link" (a symbolic link to the recorder)."""
        self.count += 1
        folder = os.path.join(self.root, "app%02d" % self.count)
        os.makedirs(folder)
        shutil.copy2(os.path.join(BIN, "OrvantaLauncher"), folder)
        path = os.path.join(folder, "Orvanta")
        recorder = "#!/bin/sh\nprintf '%%s\\n' \"$# $*\" >> \"$LAUNCHER_TEST_RECORD\"\n"
        if orvanta in ("recorder", "link"):
            target = path if orvanta == "recorder" else os.path.join(self.root, "recorder")
            with open(target, "w") as f:
                f.write(recorder % ())
            os.chmod(target, 0o755)
            if orvanta == "link":
                os.symlink(target, path)
        elif orvanta == "file":
            with open(path, "w") as f:
                f.write("not a program\n")
            os.chmod(path, 0o644)
        elif orvanta == "folder":
            os.makedirs(path)
        elif orvanta == "dangling":
            os.symlink(os.path.join(folder, "nothing-here"), path)
        return folder

    def register_url_handler(self, exec_line):
        """Makes a desktop entry with `exec_line` the handler of orvanta: URLs, in this world's
        own XDG folders only."""
        applications = os.path.join(self.data_home, "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, "orvanta-test-handler.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Orvanta test handler\n"
                    "Exec=%s\nMimeType=x-scheme-handler/orvanta;\nNoDisplay=true\n" % exec_line)
        with open(os.path.join(self.config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n"
                    "x-scheme-handler/orvanta=orvanta-test-handler.desktop\n")

    def record_url_handler(self):
        script = os.path.join(self.root, "record-url")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nprintf '%s\\n' \"$# $*\" >> \"$LAUNCHER_TEST_RECORD\"\n")
        os.chmod(script, 0o755)
        self.register_url_handler(script + " %u")

    def recorded(self):
        return lines(self.record)

    def project_world(self, visible):
        """Orvanta's roots with a Things snapshot of two due projects, A first, and Things
        taken to show `visible`; Things is never asked to show anything."""
        projects = [{"id": pid, "name": name, "creation_date": "2024-01-01T08:00:00Z",
                     "modification_date": "2024-05-10T08:00:00Z",
                     "children": [{"status": "open"}]} for pid, name in NAMES.items()]
        fixture = os.path.join(self.root, "snapshot.json")
        with open(fixture, "w") as f:
            json.dump({"projects": projects, "scanned_at": NOW}, f)
        self.env.update({"ORVANTA_SNAPSHOT_FIXTURE": fixture, "ORVANTA_NOW": NOW,
                         "ORVANTA_NO_OPEN": "", "ORVANTA_VISIBLE_PROJECT_ID": visible})
        # orvanta: URLs go to the built Orvanta, which hands them to the running panel.
        self.register_url_handler(os.path.join(BIN, "Orvanta") + " %u")

    def events(self, event_type):
        """Events of the type in the events folder and the outbox, each once (an event is in
        both while it is being copied)."""
        found, seen = [], set()
        for folder in (os.path.join(self.shared, "events"), os.path.join(self.local, "outbox")):
            if not os.path.isdir(folder):
                continue
            for name in sorted(os.listdir(folder)):
                try:
                    with open(os.path.join(folder, name)) as f:
                        event = json.load(f)
                except (OSError, ValueError):
                    continue
                if event.get("event_type") == event_type and event.get("event_id") not in seen:
                    seen.add(event.get("event_id"))
                    found.append(event)
        return found

    def event_files(self):
        folder = os.path.join(self.shared, "events")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


# --- the accessibility tree -------------------------------------------------------------------


def applications():
    desktop = pyatspi.Registry.getDesktop(0)
    found = []
    for index in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(index)
            if app is not None:
                app.set_cache_mask(Atspi.Cache.NONE)
                found.append(app)
        except Exception:  # an application that went away meanwhile
            continue
    return found


def nodes(root):
    """Every object below root, read afresh."""
    try:
        root.clear_cache()
    except Exception:
        return []
    stack, found = [root], []
    while stack:
        node = stack.pop()
        try:
            count = node.childCount
        except Exception:
            continue
        found.append(node)
        for index in range(count):
            try:
                child = node.getChildAtIndex(index)
            except Exception:
                continue
            if child is not None:
                stack.append(child)
    return found


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def find(pid, match):
    """The first object of the application with process id `pid` that matches."""
    for app in applications():
        try:
            if app.get_process_id() != pid:
                continue
        except Exception:
            continue
        for node in nodes(app):
            try:
                if match(node):
                    return node
            except Exception:
                continue
    return None


def panel_pids(desktop):
    """Process ids of the running Orvanta panels of this test's world (tests running side by
    side have their own)."""
    orvanta = os.path.realpath(os.path.join(BIN, "Orvanta"))
    found = []
    for pid in processes_with("%s=%s" % (MARKER, desktop.marker)):
        try:
            if os.readlink("/proc/%d/exe" % pid) == orvanta and not zombie(pid):
                found.append(pid)
        except OSError:
            continue
    return found


def label_showing(pid, text):
    return find(pid, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name == text
                and showing(n))


# --- the tests --------------------------------------------------------------------------------


class LauncherTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()

    def tearDown(self):
        leftovers = self.desktop.close()
        self.assertEqual(leftovers, [], "processes left running by the test")

    def started(self, launcher, out, err=()):
        """Waits until the launcher printed exactly these lines, in this order."""
        poll("start messages %r / %r (got %r / %r)" % (out, err, launcher.out(), launcher.err()),
             lambda: launcher.out() == list(out) and launcher.err() == list(err))

    def test_check_table(self):
        env = dict(self.desktop.env, DBUS_SESSION_BUS_ADDRESS="disabled:")
        env.pop("DISPLAY", None)
        cases = [  # what is beside the launcher, the report's verdict, the exit status
            (None, "missing", 1),
            ("recorder", "ok", 0),
            # Something there that cannot be started is no review application either.
            ("file", "not ok: not an executable file", 1),
            ("folder", "not ok: not an executable file", 1),
            ("link", "ok", 0),
            ("dangling", "missing", 1),
        ]
        for orvanta, verdict, status in cases:
            folder = self.desktop.app_folder(orvanta)
            for args in (["--check"], ["x", "--check"], ["--check", "--CHECK", "y"]):
                with self.subTest(orvanta=orvanta, args=args):
                    result = run([os.path.join(folder, "OrvantaLauncher"), *args], env=env)
                    self.assertEqual(result.stdout.splitlines(), [
                        "menu_bar_control: Review",
                        "global_shortcut: Alt+Super+R",
                        "review_app: %s %s" % (os.path.join(folder, "Orvanta"), verdict),
                    ])
                    self.assertEqual(result.stderr, "")
                    self.assertEqual(result.returncode, status)
            # Nothing else happened: the folder holds what it held, nothing was started.
            self.assertEqual(self.desktop.recorded(), [])
        # Started through a symbolic link, the launcher still looks beside its own file.
        folder = self.desktop.app_folder("recorder")
        link = os.path.join(self.desktop.root, "elsewhere")
        os.symlink(os.path.join(folder, "OrvantaLauncher"), link)
        result = run([link, "--check"], env=env)
        self.assertEqual(result.stdout.splitlines()[2],
                         "review_app: %s ok" % os.path.join(folder, "Orvanta"))
        self.assertEqual(result.returncode, 0)

    def test_check_is_one_exact_word(self):
        self.desktop.start_x()
        folder = self.desktop.app_folder(None)
        for args in (["--CHECK"], ["--check=1"], ["-check"]):
            with self.subTest(args=args):
                launcher = self.desktop.launcher(folder, args)
                self.started(launcher, [REGISTERED, RUNNING])
                launcher.signal(signal.SIGTERM)
                self.assertEqual(launcher.popen.wait(PATIENCE), 0)

    def test_start_messages_at_once_and_the_item_once_a_tray_appears(self):
        self.desktop.start_x()
        begun = time.monotonic()
        launcher = self.desktop.launcher()
        # No tray yet: the shortcut is registered and both messages printed at once, in order.
        self.started(launcher, [REGISTERED, RUNNING])
        self.assertLess(time.monotonic() - begun, PATIENCE)
        time.sleep(QUIET)
        self.assertEqual(launcher.out(), [REGISTERED, RUNNING])
        self.assertEqual(launcher.err(), [])
        self.assertIsNone(launcher.popen.poll())
        # The tray comes later, as on a desktop that starts its panel late: the item appears.
        self.desktop.start_tray()
        name, _, _, width, height = self.desktop.tray_item(launcher)
        self.assertEqual(name, "Review")
        self.assertGreater(width * height, 1)

    def test_tool_tip_and_both_clicks_open_orvanta(self):
        self.desktop.start_x()
        self.desktop.start_accessibility()
        self.desktop.start_tray()
        launcher = self.desktop.launcher(self.desktop.app_folder("recorder"))
        self.started(launcher, [REGISTERED, RUNNING])
        self.assertEqual(self.desktop.tool_tip(launcher), TOOL_TIP)

        # A click on the item starts Orvanta, without arguments.
        self.desktop.click_item(launcher)
        poll("Orvanta started", lambda: self.desktop.recorded() == ["0 "])
        self.assertEqual(launcher.out(), [REGISTERED, RUNNING, CLICKED])

        # The menu's one entry, "Review", does the same: a right click opens the menu, a click
        # on its entry chooses it.
        self.desktop.click_item(launcher, "3")
        x, y, w, h = poll("the tray menu", lambda: self.desktop.popup_menu(launcher))
        self.desktop.xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
        poll("Orvanta started again", lambda: self.desktop.recorded() == ["0 ", "0 "])
        self.assertEqual(launcher.out(), [REGISTERED, RUNNING, CLICKED, CLICKED])
        self.assertEqual(launcher.err(), [])

    def test_tool_tip_names_the_source_orvanta_reads(self):
        self.desktop.start_x()
        self.desktop.start_accessibility()
        self.desktop.start_tray()
        # ORVANTA_SOURCE unset: this platform's own source, Taskwarrior.
        env = {k: v for k, v in self.desktop.env.items() if k != "ORVANTA_SOURCE"}
        launcher = self.desktop.launcher(self.desktop.app_folder("recorder"), env=env)
        self.started(launcher, [REGISTERED, RUNNING])
        self.assertEqual(self.desktop.tool_tip(launcher),
                         "Start or resume Taskwarrior project review")

    def test_review_without_orvanta_or_with_one_that_cannot_start(self):
        self.desktop.start_x()
        self.desktop.start_tray()
        folder = self.desktop.app_folder(None)
        path = os.path.join(folder, "Orvanta")
        launcher = self.desktop.launcher(folder)
        self.started(launcher, [REGISTERED, RUNNING])
        self.desktop.click_item(launcher)
        poll("the missing message", lambda: launcher.err() == ["Orvanta app is missing: " + path])
        self.assertEqual(launcher.out(), [REGISTERED, RUNNING])

        # Something is there but cannot be run: the click is reported, then the failure.
        with open(path, "w") as f:
            f.write("not a program\n")
        self.desktop.click_item(launcher)
        poll("the launch failure (%r %r)" % (launcher.out(), launcher.err()),
             lambda: len(launcher.err()) == 2)
        self.assertEqual(launcher.out(), [REGISTERED, RUNNING, CLICKED])
        failure = launcher.err()[1]
        self.assertTrue(failure.startswith("Could not launch Orvanta: "), failure)
        self.assertGreater(len(failure), len("Could not launch Orvanta: "))
        self.assertIsNone(launcher.popen.poll())

    def test_second_launcher_cannot_grab_and_keeps_its_item(self):
        self.desktop.start_x()
        self.desktop.start_accessibility()
        self.desktop.start_tray()
        self.desktop.record_url_handler()
        first = self.desktop.launcher(name="first")
        self.started(first, [REGISTERED, RUNNING])
        second = self.desktop.launcher(self.desktop.app_folder("recorder"), name="second")
        # The grab fails with BadAccess: the status line, and the launcher keeps running.
        self.started(second, [RUNNING], [NOT_REGISTERED])
        self.assertIsNone(second.popen.poll())
        self.assertEqual(self.desktop.tool_tip(first), TOOL_TIP)
        self.assertEqual(self.desktop.tool_tip(second), TOOL_TIP_WITHOUT_SHORTCUT)
        # Its item still opens Orvanta.
        self.desktop.click_item(second)
        poll("Orvanta started", lambda: self.desktop.recorded() == ["0 "])
        # The shortcut belongs to the first launcher, and reaches the handler once.
        self.desktop.xdotool("key", "alt+super+r")
        poll("the URL delivered", lambda: "1 orvanta://mark-current" in self.desktop.recorded())
        time.sleep(QUIET)
        self.assertEqual(self.desktop.recorded(), ["0 ", "1 orvanta://mark-current"])
        self.assertEqual(first.err(), [])
        self.assertEqual(second.err(), [NOT_REGISTERED])

    def test_shortcut_opens_the_mark_current_url_once_per_press(self):
        self.desktop.start_x()
        self.desktop.record_url_handler()
        launcher = self.desktop.launcher()
        self.started(launcher, [REGISTERED, RUNNING])
        delivered = []

        def press(*keys, expect=True):
            self.desktop.xdotool(*keys)
            if expect:
                delivered.append("1 orvanta://mark-current")
                poll("delivery %d after %r" % (len(delivered), keys),
                     lambda: len(self.desktop.recorded()) >= len(delivered))
            else:
                time.sleep(QUIET)
            self.assertEqual(self.desktop.recorded(), delivered, keys)

        press("key", "alt+super+r")
        # Caps Lock, Num Lock and both on: still ours.
        self.desktop.xdotool("key", "Caps_Lock")
        press("key", "alt+super+r")
        self.desktop.xdotool("key", "Num_Lock")
        press("key", "alt+super+r")
        self.desktop.xdotool("key", "Caps_Lock")
        press("key", "alt+super+r")
        self.desktop.xdotool("key", "Num_Lock")
        # Other combinations are not.
        press("key", "alt+r", expect=False)
        press("key", "super+r", expect=False)
        press("key", "ctrl+alt+super+r", expect=False)
        press("key", "shift+alt+super+r", expect=False)
        # A key held down past its auto-repeat delay is one press.
        self.desktop.xdotool("keydown", "alt+super+r")
        time.sleep(1.5)
        press("keyup", "r", "super", "alt")
        press("key", "alt+super+r")
        self.assertEqual(launcher.err(), [])
        self.assertEqual(launcher.out(), [REGISTERED, RUNNING])

    def test_url_refused_or_opened_without_gio(self):
        self.desktop.start_x()
        # No handler for orvanta: anywhere: gio refuses.
        launcher = self.desktop.launcher()
        self.started(launcher, [REGISTERED, RUNNING])
        self.desktop.xdotool("key", "alt+super+r")
        self.started(launcher, [REGISTERED, RUNNING], [NOT_DELIVERED])
        launcher.end()

        # Without gio on PATH the launcher uses xdg-open; with neither it cannot deliver.
        tools = os.path.join(self.desktop.root, "tools")
        os.makedirs(tools)
        with open(os.path.join(tools, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\nprintf '%s\\n' \"xdg-open $# $*\" >> \"$LAUNCHER_TEST_RECORD\"\n")
        os.chmod(os.path.join(tools, "xdg-open"), 0o755)
        env = dict(self.desktop.env, PATH=tools)
        launcher = self.desktop.launcher(env=env, name="xdg-open")
        self.started(launcher, [REGISTERED, RUNNING])
        self.desktop.xdotool("key", "alt+super+r")
        poll("xdg-open", lambda: self.desktop.recorded() == ["xdg-open 1 orvanta://mark-current"])
        self.assertEqual(launcher.err(), [])
        launcher.end()

        empty = os.path.join(self.desktop.root, "empty")
        os.makedirs(empty)
        launcher = self.desktop.launcher(env=dict(self.desktop.env, PATH=empty), name="no-opener")
        self.started(launcher, [REGISTERED, RUNNING])
        self.desktop.xdotool("key", "alt+super+r")
        self.started(launcher, [REGISTERED, RUNNING], [NOT_DELIVERED])

    def test_quit_releases_the_shortcut_and_removes_the_item(self):
        self.desktop.start_x()
        self.desktop.start_tray()
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                launcher = self.desktop.launcher(name=sig.name)
                self.started(launcher, [REGISTERED, RUNNING])
                self.desktop.tray_item(launcher)
                launcher.signal(sig)
                self.assertEqual(launcher.popen.wait(PATIENCE), 0)
                self.assertEqual(launcher.err(), [])
                poll("the item removed", lambda: launcher.pid not in self.desktop.tray_items())
        # The shortcut is free again: the next launcher registers it.
        launcher = self.desktop.launcher(name="after")
        self.started(launcher, [REGISTERED, RUNNING])


    def test_no_display_is_one_line_and_status_minus_one(self):
        env = {k: v for k, v in self.desktop.env.items() if k != "QT_QPA_PLATFORM"}
        env.pop("DISPLAY", None)
        for platform in (None, "xcb", "wayland"):
            with self.subTest(platform=platform):
                result = run([os.path.join(BIN, "OrvantaLauncher")],
                             env=dict(env, **({"QT_QPA_PLATFORM": platform} if platform else {})))
                self.assertEqual(result.returncode, 255)  # -1 as an exit status
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr.splitlines(), [NO_DISPLAY])

    def test_status_notifier_item_registers_reads_and_activates(self):
        self.desktop.start_x()
        # A StatusNotifierItem host instead of an XEmbed tray, as KDE and GNOME's AppIndicator
        # extension offer: the launcher's item registers there.
        self.desktop.start_status_notifier_watcher()
        launcher = self.desktop.launcher(self.desktop.app_folder("recorder"))
        self.started(launcher, [REGISTERED, RUNNING])
        item = self.desktop.status_notifier_item()
        service = item.bus_name

        def prop(name):
            return item.Get("org.kde.StatusNotifierItem", name,
                            dbus_interface="org.freedesktop.DBus.Properties")
        self.assertEqual(str(prop("ToolTip")[2]), TOOL_TIP)
        # Its menu, read as the host reads it: the one entry "Review".
        import dbus
        menu = dbus.SessionBus().get_object(service, str(prop("Menu")))
        _, layout = menu.GetLayout(0, -1, [], dbus_interface="com.canonical.dbusmenu")
        labels = [str(child[1].get("label", "")) for child in layout[2]
                  if child[1].get("visible", True)]
        self.assertEqual(labels, ["Review"])
        # The host's click: Orvanta is started, as a click on the XEmbed item does.
        item.Activate(0, 0, dbus_interface="org.kde.StatusNotifierItem")
        poll("Orvanta started", lambda: self.desktop.recorded() == ["0 "])
        self.assertEqual(launcher.out(), [REGISTERED, RUNNING, CLICKED])
        self.assertEqual(launcher.err(), [])
        # The item goes with the launcher.
        launcher.signal(signal.SIGTERM)
        self.assertEqual(launcher.popen.wait(PATIENCE), 0)
        poll("the item unregistered", lambda: not self.desktop.status_notifier_items())

    def test_portal_shortcut_marks_once_per_activation(self):
        self.desktop.start_x()
        self.desktop.record_url_handler()
        self.desktop.start_portal(bind_answer=0)
        launcher = self.desktop.wayland_launcher()
        self.started(launcher, [REGISTERED, RUNNING])
        calls = self.desktop.portal_calls()
        self.assertEqual([call["method"] for call in calls], ["CreateSession", "BindShortcuts"])
        self.assertEqual(calls[1]["shortcuts"], [SHORTCUT])
        session = calls[0]["session"]
        # An id the launcher never bound opens nothing: the press that follows it on the bus is
        # the only delivery.
        self.assertEqual(self.desktop.portal_press_unbound("not-orvanta"), 1)
        # Each activation opens the URL once.
        for count in (1, 2):
            self.assertEqual(self.desktop.portal_press(), 1)
            poll("delivery %d" % count,
                 lambda: self.desktop.recorded() == ["1 orvanta://mark-current"] * count)
        # No X11 grab beside the portal's: the keys reach X, and nothing more is delivered; a
        # launcher outside Wayland can take the grab.
        self.desktop.xdotool("key", "alt+super+r")
        time.sleep(QUIET)
        self.assertEqual(self.desktop.recorded(), ["1 orvanta://mark-current"] * 2)
        x11 = self.desktop.launcher(name="x11")
        self.started(x11, [REGISTERED, RUNNING])
        self.assertEqual(launcher.err(), [])
        # Ending the launcher closes its portal session.
        launcher.signal(signal.SIGTERM)
        self.assertEqual(launcher.popen.wait(PATIENCE), 0)
        self.assertIn({"method": "Close", "session": session}, self.desktop.portal_calls())

    def test_portal_refusal_reports_and_keeps_the_tray(self):
        self.desktop.start_x()
        self.desktop.start_accessibility()
        self.desktop.start_tray()
        self.desktop.record_url_handler()
        self.desktop.start_portal(bind_answer=1)
        folder = self.desktop.app_folder("recorder")
        cases = [(1, "the portal's dialog was cancelled"), (2, "the portal refused the shortcut")]
        for answer, reason in cases:
            with self.subTest(answer=answer):
                self.desktop.portal_backend().SetBindAnswer(
                    answer, dbus_interface="org.orvanta.TestPortal")
                before = len(self.desktop.portal_calls())
                self.desktop.record_url_handler()
                launcher = self.desktop.wayland_launcher(folder, name="answer%d" % answer)
                self.started(launcher, [RUNNING], [NOT_BOUND + reason])
                # The refused session is closed, and no X11 grab was made in its place.
                calls = self.desktop.portal_calls()[before:]
                self.assertEqual([call["method"] for call in calls],
                                 ["CreateSession", "BindShortcuts", "Close"])
                self.desktop.xdotool("key", "alt+super+r")
                # The tray item says so and still opens Orvanta.
                self.assertEqual(self.desktop.tool_tip(launcher), TOOL_TIP_WITHOUT_SHORTCUT)
                self.desktop.click_item(launcher)
                poll("Orvanta started", lambda: self.desktop.recorded() == ["0 "])
                self.assertEqual(launcher.out(), [RUNNING, CLICKED])
                launcher.end()
                os.remove(self.desktop.record)

    def test_quit_while_the_portal_dialog_is_open(self):
        self.desktop.start_x()
        self.desktop.start_portal(bind_answer=3)  # the dialog stays open
        launcher = self.desktop.wayland_launcher()
        poll("the bind asked", lambda: [call["method"] for call in self.desktop.portal_calls()]
             == ["CreateSession", "BindShortcuts"])
        self.assertEqual(launcher.out(), [])
        # Ended meanwhile (logout, kill): it ends, and the portal closes its session.
        launcher.signal(signal.SIGTERM)
        self.assertEqual(launcher.popen.wait(PATIENCE), 0)
        self.assertEqual(launcher.err(), [])
        poll("the session closed",
             lambda: self.desktop.portal_calls()[-1]["method"] == "Close")

    def test_portal_without_global_shortcuts_falls_back_to_x11(self):
        self.desktop.start_x()
        self.desktop.record_url_handler()
        self.desktop.start_portal(bind_answer=None)
        launcher = self.desktop.wayland_launcher()
        self.started(launcher, [REGISTERED, RUNNING])
        self.desktop.xdotool("key", "alt+super+r")
        poll("the URL delivered", lambda: self.desktop.recorded() == ["1 orvanta://mark-current"])
        time.sleep(QUIET)
        self.assertEqual(self.desktop.recorded(), ["1 orvanta://mark-current"])
        self.assertEqual(launcher.err(), [])

class InstallTest(unittest.TestCase):
    """`cmake --install` into throw-away prefixes: the launcher beside Orvanta, and the
    autostart entry naming the installed launcher as desktops read it."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="orvanta-launcher-install-")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def install(self, prefix, destdir=None):
        env = dict(os.environ)
        if destdir:
            env["DESTDIR"] = destdir
        result = run([os.environ.get("ORVANTA_TEST_CMAKE", "cmake"), "--install",
                      os.path.dirname(BIN), "--prefix", prefix], env=env, patience=120)
        self.assertEqual(result.returncode, 0, result.stderr)

    def entry(self, share):
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib
        path = os.path.join(share, "applications", "com.pelmark.OrvantaLauncher.desktop")
        keys = GLib.KeyFile()
        keys.load_from_file(path, GLib.KeyFileFlags.NONE)
        group = "Desktop Entry"
        self.assertEqual(keys.get_string(group, "Type"), "Application")
        self.assertTrue(keys.get_boolean(group, "NoDisplay"))
        self.assertTrue(keys.get_boolean(group, "X-GNOME-Autostart-enabled"))
        self.assertEqual(keys.get_string(group, "Icon"), "com.pelmark.Orvanta")
        # The command line as GLib's launcher reads it: split by the desktop-entry quoting
        # rules, then the field codes expanded (the entry has none but %%, a literal %).
        ok, argv = GLib.shell_parse_argv(keys.get_string(group, "Exec"))
        self.assertTrue(ok)
        argv = [word.replace("%%", "%") for word in argv]
        return path, argv, keys.get_string(group, "TryExec"), Gio

    def test_autostart_entry_names_the_installed_launcher(self):
        # A prefix given at install time names the launcher; characters that the entry's
        # command line quotes or escapes stay literal. (Not %: the entry writes it %% as desktop
        # entries must, but GLib looks for the program before expanding it, and ignores such an
        # entry.)
        prefix = os.path.join(self.work, 'my "odd" $HOME `prefix`')
        self.install(prefix)
        launcher = os.path.join(prefix, "bin", "OrvantaLauncher")
        self.assertTrue(os.access(launcher, os.X_OK))
        self.assertTrue(os.access(os.path.join(prefix, "bin", "Orvanta"), os.X_OK))
        path, argv, try_exec, Gio = self.entry(os.path.join(prefix, "share"))
        self.assertEqual(argv, [launcher])
        self.assertEqual(try_exec, launcher)
        self.assertIsNotNone(Gio.DesktopAppInfo.new_from_filename(path))
        # The entry's command finds the Orvanta installed beside it.
        env = {"PATH": os.environ.get("PATH", ""), "DBUS_SESSION_BUS_ADDRESS": "disabled:"}
        check = run(argv + ["--check"], env=env)
        self.assertEqual(check.stdout.splitlines()[2],
                         "review_app: %s ok" % os.path.join(prefix, "bin", "Orvanta"))
        self.assertEqual(check.returncode, 0)

        # A staging root (DESTDIR) is not part of the path the entry starts.
        stage = os.path.join(self.work, "stage")
        self.install("/opt/orvanta", destdir=stage)
        _, argv, try_exec, _ = self.entry(os.path.join(stage, "opt", "orvanta", "share"))
        self.assertEqual(argv, ["/opt/orvanta/bin/OrvantaLauncher"])
        self.assertEqual(try_exec, "/opt/orvanta/bin/OrvantaLauncher")


class PanelEndToEndTest(unittest.TestCase):
    """With the real panel: Orvanta started without arguments shows project A."""

    def setUp(self):
        self.desktop = Desktop()

    def tearDown(self):
        leftovers = self.desktop.close()
        self.assertEqual(leftovers, [], "processes left running by the test")

    def start_panel_world(self, visible):
        self.desktop.project_world(visible)
        self.desktop.start_x()
        self.desktop.start_accessibility()

    def start_panel(self):
        """Starts the panel and waits until it shows project A; skips while Orvanta has no
        panel mode (it then answers a start without arguments with a JSON failure)."""
        panel = self.desktop.spawn([os.path.join(BIN, "Orvanta")], name="panel")
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            if panel.popen.poll() is not None:
                self.skip_without_panel(panel)
                self.fail("the panel ended: %r %r" % (panel.out(), panel.err()))
            if label_showing(panel.pid, NAMES["A"]):
                return panel
            time.sleep(0.2)
        self.fail("the panel did not show project A")

    def skip_without_panel(self, process):
        try:
            answer = json.loads("\n".join(process.out()))
        except ValueError:
            return
        if isinstance(answer, dict) and answer.get("ok") is False:
            error = str(answer.get("error", "")).splitlines()[0:1] or [""]
            raise unittest.SkipTest("Orvanta has no panel mode yet (without arguments it "
                                    "answers: %.50s...)" % error[0])

    def require_panel_mode(self):
        """Whether Orvanta without arguments runs a panel, asked of a throw-away copy of this
        world without a display or bus, which would otherwise run on."""
        env = dict(self.desktop.env, QT_QPA_PLATFORM="offscreen",
                   DBUS_SESSION_BUS_ADDRESS="disabled:",
                   ORVANTA_LOCAL_ROOT=os.path.join(self.desktop.root, "probe-local"),
                   ORVANTA_SHARED_ROOT=os.path.join(self.desktop.root, "probe-shared"))
        probe = self.desktop.spawn([os.path.join(BIN, "Orvanta")], name="probe", env=env)
        try:
            probe.popen.wait(3)
        except subprocess.TimeoutExpired:
            probe.end()
            return
        self.skip_without_panel(probe)
        self.fail("the panel probe ended: %r %r" % (probe.out(), probe.err()))

    def test_shortcut_marks_the_project_on_the_panel(self):
        self.start_panel_world(visible="A")
        panel = self.start_panel()
        launcher = self.desktop.launcher()
        self.started(launcher)
        before = self.desktop.event_files()
        self.desktop.xdotool("key", "alt+super+r")
        reviewed = poll("a reviewed event for A", lambda: self.desktop.events("reviewed"))
        self.assertEqual([event["project_id"] for event in reviewed], ["A"])
        poll("the panel on project B", lambda: label_showing(panel.pid, NAMES["B"]))
        time.sleep(QUIET)
        self.assertEqual(len(self.desktop.events("reviewed")), 1)
        self.assertGreater(len(self.desktop.event_files()), len(before))
        self.assertEqual(launcher.err(), [])

    def test_shortcut_with_things_on_another_project_marks_nothing(self):
        self.start_panel_world(visible="B")
        panel = self.start_panel()
        launcher = self.desktop.launcher()
        self.started(launcher)
        before = self.desktop.event_files()
        self.desktop.xdotool("key", "alt+super+r")
        # The URL arrived: the panel says why it marked nothing.
        poll("the store's refusal in the panel's alert",
             lambda: label_showing(panel.pid, STORE_REFUSAL))
        time.sleep(QUIET)
        self.assertEqual(self.desktop.events("reviewed"), [])
        self.assertEqual(self.desktop.event_files(), before)
        self.assertEqual(launcher.err(), [])

    def test_tray_click_brings_the_panel_up(self):
        self.start_panel_world(visible="A")
        self.require_panel_mode()
        self.desktop.start_tray()
        launcher = self.desktop.launcher()
        self.started(launcher)
        # Nothing runs yet: the click starts Orvanta, which shows the panel on project A.
        self.desktop.click_item(launcher)
        pids = poll("an Orvanta panel", lambda: panel_pids(self.desktop))
        self.assertEqual(len(pids), 1)
        poll("the panel showing project A", lambda: label_showing(pids[0], NAMES["A"]))
        # The panel is closed with its close box (it only hides); a click brings it back, in
        # the same process.
        window = poll("the panel's window", lambda: visible_windows(self.desktop, pids[0]))[0]
        desktop_session.close_window(self.desktop.env["DISPLAY"], window)
        poll("the panel hidden", lambda: not visible_windows(self.desktop, pids[0]))
        self.desktop.click_item(launcher)
        poll("the panel shown again", lambda: visible_windows(self.desktop, pids[0]))
        poll("project A on it", lambda: label_showing(pids[0], NAMES["A"]))
        time.sleep(QUIET)
        self.assertEqual(panel_pids(self.desktop), pids)
        self.assertEqual(launcher.out(), [REGISTERED, RUNNING, CLICKED, CLICKED])
        self.assertEqual(self.desktop.events("reviewed"), [])
        # The launcher started the panel detached: it is this test's to end.
        end_pids(pids)

    def test_status_notifier_activate_brings_the_panel_up(self):
        self.start_panel_world(visible="A")
        self.require_panel_mode()
        self.desktop.start_status_notifier_watcher()
        launcher = self.desktop.launcher()
        self.started(launcher)
        # The host's click on the StatusNotifierItem: Orvanta starts and shows project A.
        self.desktop.status_notifier_item().Activate(
            0, 0, dbus_interface="org.kde.StatusNotifierItem")
        pids = poll("an Orvanta panel", lambda: panel_pids(self.desktop))
        self.assertEqual(len(pids), 1)
        poll("the panel showing project A", lambda: label_showing(pids[0], NAMES["A"]))
        self.assertEqual(launcher.out(), [REGISTERED, RUNNING, CLICKED])
        # The launcher started the panel detached: it is this test's to end.
        end_pids(pids)

    def started(self, launcher):
        poll("the launcher's start messages", lambda: launcher.out() == [REGISTERED, RUNNING])


def visible_windows(desktop, pid):
    result = run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Orvanta$"],
                 env=desktop.env)
    return result.stdout.split()


if __name__ == "__main__":
    BIN = os.path.abspath(sys.argv[1])
    program = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[2:]], exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(SKIPPED)
    sys.exit(0)
