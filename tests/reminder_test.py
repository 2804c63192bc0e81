"""The daily reminder's "Review now" end to end, the way a user meets it: the real Orvanta and
OrvantaLauncher under a headless X server, on a session bus of this test's own (its
configuration names its own service folder, which holds the panel's D-Bus service file and
nothing the machine has installed), the notification services stood in for by python3-dbusmock
(they cannot run headless), the panel read through the accessibility bus as a screen reader does.

Usage: /usr/bin/python3 reminder_test.py BIN_FOLDER TEST_NAME
Each run starts its own bus and ends it; every wait is bounded."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import launcher_test as lt
import orvanta_world

HERE = os.path.dirname(os.path.abspath(__file__))
SHARE = os.path.join(HERE, "..", "share")
PATIENCE = lt.PATIENCE
ACTIONS = ["default", "Review now", "review", "Review now"]
CLICKED = "Review now clicked; opening Orvanta"
FIX = "dbus-update-activation-environment --systemd DISPLAY WAYLAND_DISPLAY XAUTHORITY"
BUS = {}


def setUpModule():
    """This run's session bus, with the panel's D-Bus service file in its service folder from
    the start, as an installed Orvanta has it."""
    root = tempfile.mkdtemp(prefix="orvanta-reminder-bus-")
    services = os.path.join(root, "services")
    os.makedirs(services)
    config = orvanta_world.bus_config(os.path.join(root, "session.conf"), services)
    with open(os.path.join(SHARE, "com.pelmark.Orvanta.service.in")) as f:
        text = f.read().replace("@ORVANTA_EXEC@", os.path.join(lt.BIN, "Orvanta"))
    with open(os.path.join(services, "com.pelmark.Orvanta.service"), "w") as f:
        f.write(text)
    socket = os.path.join(root, "socket")
    # The bus's own environment has no display: what it passes on is set by each test.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    log = open(os.path.join(root, "bus.log"), "w")
    BUS["root"] = root
    BUS["log"] = os.path.join(root, "bus.log")
    BUS["process"] = subprocess.Popen(
        ["dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config,
         "--address=unix:path=" + socket], env=env, stdin=subprocess.DEVNULL, stdout=log,
        stderr=log, start_new_session=True)
    log.close()
    lt.poll("the test's bus", lambda: os.path.exists(socket))
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + socket


def tearDownModule():
    lt.tearDownModule()
    process = BUS.get("process")
    if process is not None and process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(10)
    shutil.rmtree(BUS.get("root", ""), ignore_errors=True)


def session_bus():
    import dbus
    return dbus.SessionBus()


class Mock:
    """A python3-dbusmock object, started in the test's world and ready once its mock interface
    answers (it owns its name a moment before its object is there)."""

    def __init__(self, desktop, args, name, path):
        import dbus
        desktop.spawn(["/usr/bin/python3", "-m", "dbusmock", *args], name="mock")
        self.object = None

        def ready():
            try:
                candidate = session_bus().get_object(name, path)
                candidate.GetCalls(dbus_interface="org.freedesktop.DBus.Mock")
                return candidate
            except dbus.exceptions.DBusException:
                return None
        self.object = lt.poll("the mock of " + name, ready)

    def calls(self, method):
        return [[json.loads(json.dumps(arg)) for arg in args] for _, args in
                self.object.GetMethodCalls(method, dbus_interface="org.freedesktop.DBus.Mock")]

    def mock(self, method, *args):
        return getattr(self.object, method)(*args, dbus_interface="org.freedesktop.DBus.Mock")


def notifier_with_actions(desktop):
    return Mock(desktop, ["--template", "notification_daemon", "--parameters",
                          '{"capabilities": "body actions"}'],
                "org.freedesktop.Notifications", "/org/freedesktop/Notifications")


class ReminderTest(unittest.TestCase):
    def setUp(self):
        self.desktop = lt.Desktop()
        self.desktop.project_world(visible="A")
        self.desktop.start_x()
        self.desktop.start_accessibility()
        # The check reminds: nothing keeps the reminder back.
        self.check_env = dict(self.desktop.env)
        self.check_env.pop("ORVANTA_NO_NOTIFICATION")

    def tearDown(self):
        leftovers = self.desktop.close()
        self.assertEqual(leftovers, [], "processes left running by the test")

    def activation_environment(self, without=()):
        """What the bus passes to the panel it starts, as dbus-update-activation-environment
        sets it at login."""
        env = {k: v for k, v in self.desktop.env.items() if k not in without}
        daemon = session_bus().get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        daemon.UpdateActivationEnvironment(env, dbus_interface="org.freedesktop.DBus")

    def panels(self, check=None):
        """The running panels: Orvanta processes of this world but the waiting check."""
        return [pid for pid in lt.panel_pids(self.desktop) if check is None or pid != check.pid]

    def panel_on_project_a(self, check=None):
        pids = lt.poll("an Orvanta panel", lambda: self.panels(check))
        self.assertEqual(len(pids), 1)
        lt.poll("the panel showing project A",
                lambda: lt.label_showing(pids[0], lt.NAMES["A"]))
        return pids

    def test_freedesktop_click_opens_the_panel(self):
        self.activation_environment()
        notifier = notifier_with_actions(self.desktop)
        check = self.desktop.spawn([os.path.join(lt.BIN, "Orvanta"), "daily-check"],
                                   name="check", env=self.check_env)
        posted = lt.poll("the reminder", lambda: notifier.calls("Notify"))
        self.assertEqual(len(posted), 1)
        self.assertEqual(posted[0][5], ACTIONS)
        # The result is out while the check waits for the answer.
        lt.poll("the check's result", lambda: check.out() and check.out()[-1] == "}")
        self.assertTrue(json.loads("\n".join(check.out()))["notified"])
        self.assertIsNone(check.popen.poll())
        self.assertEqual(self.panels(check), [])
        # The click on the reminder: the bus starts the panel, on the first due project.
        notifier.mock("EmitSignal", "org.freedesktop.Notifications", "ActionInvoked", "us",
                      [1, "default"])
        pids = self.panel_on_project_a(check)
        self.assertEqual(check.popen.wait(PATIENCE), 0)
        self.assertEqual(check.err(), [])
        lt.end_pids(pids)

    def test_desktop_activates_the_review_action(self):
        self.activation_environment()
        desktop = Mock(self.desktop, ["org.gtk.Notifications", "/org/gtk/Notifications",
                                      "org.gtk.Notifications"],
                       "org.gtk.Notifications", "/org/gtk/Notifications")
        desktop.mock("AddMethod", "org.gtk.Notifications", "AddNotification", "ssa{sv}", "", "")
        check = lt.run([os.path.join(lt.BIN, "Orvanta"), "daily-check"], env=self.check_env)
        self.assertEqual(check.returncode, 0, check.stderr)
        self.assertTrue(json.loads(check.stdout)["notified"])
        added = desktop.calls("AddNotification")
        self.assertEqual(len(added), 1)
        self.assertEqual(added[0][0:2], ["com.pelmark.Orvanta", "orvanta-2024-05-15"])
        self.assertEqual(added[0][2]["default-action"], "app.review")
        self.assertEqual(added[0][2]["buttons"], [{"label": "Review now", "action": "app.review"}])
        # The click, as the desktop delivers it: the application's action on its bus name,
        # which the bus starts.
        call = lt.run(["gdbus", "call", "--session", "--dest", "com.pelmark.Orvanta",
                       "--object-path", "/com/pelmark/Orvanta", "--method",
                       "org.freedesktop.Application.ActivateAction", "review", "[]", "{}"],
                      env=self.desktop.env)
        self.assertEqual(call.returncode, 0, call.stderr)
        pids = self.panel_on_project_a()
        lt.end_pids(pids)

    def test_launcher_takes_the_reminder(self):
        notifier = notifier_with_actions(self.desktop)
        launcher = self.desktop.launcher()
        lt.poll("the launcher's start messages",
                lambda: launcher.out() == [lt.REGISTERED, lt.RUNNING])
        check = lt.run([os.path.join(lt.BIN, "Orvanta"), "daily-check"], env=self.check_env)
        self.assertEqual(check.returncode, 0, check.stderr)
        self.assertTrue(json.loads(check.stdout)["notified"])
        posted = notifier.calls("Notify")
        self.assertEqual(len(posted), 1)
        self.assertEqual(posted[0][3:6], ["Things project review",
                                          "2 projects are ready for review.", ACTIONS])
        # The check is gone; the launcher acts on the click (its button).
        notifier.mock("EmitSignal", "org.freedesktop.Notifications", "ActionInvoked", "us",
                      [1, "review"])
        pids = self.panel_on_project_a()
        self.assertEqual(launcher.out(), [lt.REGISTERED, lt.RUNNING, CLICKED])
        self.assertEqual(launcher.err(), [])
        lt.end_pids(pids)

    def test_a_panel_the_bus_cannot_start_names_the_fix(self):
        # orvanta: URLs go to the panel's own desktop entry, which the bus starts (D-Bus
        # activatable), but the bus has no display to pass on.
        applications = os.path.join(self.desktop.data_home, "applications")
        with open(os.path.join(SHARE, "com.pelmark.Orvanta.desktop.in")) as f:
            text = f.read().replace("@ORVANTA_EXEC@", os.path.join(lt.BIN, "Orvanta"))
        with open(os.path.join(applications, "com.pelmark.Orvanta.desktop"), "w") as f:
            f.write(text.replace("@ORVANTA_TRYEXEC@", os.path.join(lt.BIN, "Orvanta")))
        with open(os.path.join(self.desktop.config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n"
                    "x-scheme-handler/orvanta=com.pelmark.Orvanta.desktop\n")
        self.activation_environment(without=("DISPLAY",))
        launcher = self.desktop.launcher()
        lt.poll("the launcher's start messages",
                lambda: launcher.out() == [lt.REGISTERED, lt.RUNNING])
        self.desktop.xdotool("key", "alt+super+r")
        failure = lt.poll("the launcher's failure", launcher.err)
        self.assertEqual(len(failure), 1)
        self.assertTrue(failure[0].startswith(
            "Could not deliver orvanta://mark-current: the session bus could not start Orvanta "
            "(Process com.pelmark.Orvanta exited with status 1)"), failure[0])
        self.assertTrue(failure[0].endswith(
            "; if the bus lacks the desktop's display, run: " + FIX), failure[0])
        # The panel the bus started said why, where the user's journal keeps it.
        with open(BUS["log"]) as f:
            self.assertIn("Orvanta: the session bus started the review panel without a display "
                          "(neither DISPLAY nor WAYLAND_DISPLAY is in its activation "
                          "environment); run: " + FIX, f.read())

        # --check: a service manager without a display is a panel the bus cannot start.
        manager = Mock(self.desktop, ["org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                      "org.freedesktop.systemd1.Manager"],
                       "org.freedesktop.systemd1", "/org/freedesktop/systemd1")
        import dbus
        manager.mock("AddProperty", "org.freedesktop.systemd1.Manager", "Environment",
                     dbus.Array(["HOME=" + self.desktop.home], signature="s"))
        check = lt.run([os.path.join(lt.BIN, "OrvantaLauncher"), "--check"],
                       env=self.desktop.env)
        self.assertEqual(check.stdout.splitlines()[2], "review_app: %s not ok: the session bus "
                         "would start it without a display; run: %s"
                         % (os.path.join(lt.BIN, "Orvanta"), FIX))
        self.assertEqual(check.returncode, 1)
        manager.object.Set("org.freedesktop.systemd1.Manager", "Environment",
                           dbus.Array(["HOME=" + self.desktop.home, "DISPLAY=:9"],
                                      signature="s"),
                           dbus_interface="org.freedesktop.DBus.Properties")
        check = lt.run([os.path.join(lt.BIN, "OrvantaLauncher"), "--check"],
                       env=self.desktop.env)
        self.assertEqual(check.stdout.splitlines()[2],
                         "review_app: %s ok" % os.path.join(lt.BIN, "Orvanta"))
        self.assertEqual(check.returncode, 0)


if __name__ == "__main__":
    lt.BIN = os.path.abspath(sys.argv[1])
    program = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[2:]], exit=False)
    sys.exit(0 if program.result.wasSuccessful() else 1)
