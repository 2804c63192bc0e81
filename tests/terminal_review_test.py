"""`Orvanta review` as a terminal user meets it: the real executable in a pseudo-terminal of
80x24 whose output a terminal emulator in this test (pyte) turns into the screen, read after
keys that pexpect presses. Taskwarrior (the real `task`, with a taskrc and data folder of each
test's own) is the source, so the walk's context is the real one; most tests give the projects
through a snapshot fixture.

Usage: /usr/bin/python3 terminal_review_test.py ORVANTA_PATH [TestClass.test_name]
Every wait is for a condition, bounded by PATIENCE."""

import json
import os
import shutil
import signal
import subprocess
import sys
import unicodedata
import unittest
import uuid

import pexpect
import pyte

import orvanta_world

ORVANTA = None
NOW = "2024-06-01T09:00:00.000Z"
PATIENCE = 30.0  # seconds; generous for a loaded machine and the sanitizer build


def todo(title, **extra):
    return dict({"title": title, "status": "open"}, **extra)


def project(pid, name=None, children=()):
    return {"id": pid, "name": name or pid, "creation_date": "2024-01-01T08:00:00Z",
            "modification_date": "2024-05-10T08:00:00Z",
            "children": list(children) or [todo("Next step")]}


def until(what, check, patience=PATIENCE):
    return orvanta_world.poll(what, check, patience)


class World(orvanta_world.World):
    """Temporary roots, a private Taskwarrior and the environment of every run in one test."""

    def __init__(self, projects=None):
        super().__init__(ORVANTA, PATIENCE, prefix="orvanta-terminal-")
        self.env.update({
            "TERM": "xterm-256color",
            "ORVANTA_NOW": NOW,
            "ORVANTA_SOURCE": "taskwarrior",
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        })
        self.taskwarrior()
        if projects is not None:
            self.use_fixture(projects, NOW)

    def context(self):
        return self.shown_context()


class Terminal:
    """A program in a pseudo-terminal, its output fed to an emulated screen."""

    def __init__(self, argv, env, rows=24, columns=80):
        self.child = pexpect.spawn(argv[0], argv[1:], env=env, dimensions=(rows, columns))
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.text = b""  # everything the program wrote, for the line mode
        self.ended = False

    def pump(self):
        try:
            data = self.child.read_nonblocking(65536, timeout=0.05)
            self.text += data
            self.stream.feed(data)
        except pexpect.TIMEOUT:
            pass
        except pexpect.EOF:
            self.ended = True

    def rows(self):
        # The emulator composes a letter and its combining mark into one character where
        # Unicode has one: compare in that form.
        return [unicodedata.normalize("NFC", line.rstrip()) for line in self.screen.display]

    def wait(self, what, check):
        def ready():
            self.pump()
            return check(self.rows())
        return until(what, ready)

    def shows(self, text):
        return self.wait(repr(text) + " on the screen",
                         lambda rows: any(text in row for row in rows))

    def says(self, text):
        """For the line mode: waits for `text` in the plain output."""
        return until(repr(text) + " in the output",
                     lambda: self.pump() or text.encode() in self.text)

    def send(self, keys):
        self.child.send(keys)

    def resize(self, rows, columns):
        self.screen.resize(rows, columns)
        self.child.setwinsize(rows, columns)

    def finish(self):
        """Waits for the program to end; returns its exit status, or minus the signal."""
        until("the program to end", lambda: self.pump() or self.ended)
        self.child.close()
        if self.child.signalstatus is not None:
            return -self.child.signalstatus
        return self.child.exitstatus


THREE = [project("Alpha", children=[todo("Paint the shed", due_date="2024-05-20T12:00:00Z"),
                                    todo("Order wood", activation_date="2024-07-01T12:00:00Z",
                                         waiting=True),
                                    todo("Fix the door", blocked=True)]),
         project("Beta"), project("Gamma")]


class TerminalReviewTest(unittest.TestCase):
    def setUp(self):
        self.world = None
        self.terminal = None

    def tearDown(self):
        if self.terminal is not None and self.terminal.child.isalive():
            self.terminal.child.terminate(force=True)
        if self.world is not None:
            self.world.close()

    def review(self, *args, rows=24, columns=80, env=None):
        self.terminal = Terminal([ORVANTA, "review", *args], dict(self.world.env, **(env or {})),
                                 rows, columns)
        return self.terminal

    def test_walk_keys(self):
        # Each row: the keys pressed once the first project is up, what the screen then shows
        # (by the queue as it was built), and what the session and the log then hold.
        def reviewed(world, first):
            self.assertEqual([e["project_id"] for e in world.events("reviewed")], [first])

        def skipped(world, first):
            self.assertEqual(world.session()["queue"], queue[1:] + [first])
            self.assertEqual(world.session()["skip_counts"], {first: 1})

        def undone(world, first):
            self.assertEqual(len(world.events("review_undone")), 1)
            self.assertEqual(world.session()["queue"][0], first)

        def interval(world, first):
            [event] = world.events("interval_changed")
            self.assertEqual((event["project_id"], event["detail"]["days"],
                              event["detail"]["source"], event["detail"]["reason"]),
                             (first, 14, "review_window", "Changed during project review."))

        def nothing(world, first):
            self.assertEqual(world.events("reviewed") + world.events("interval_changed"), [])

        rows = [
            ("r", 1, "2 projects remaining", reviewed),
            ("s", 1, "3 projects remaining", skipped),
            ("ru", 0, "3 projects remaining", undone),
            ("i14\r", 0, "Review again every: 14 days", interval),
            ("i9\x7f\x1b", 0, "Review again every: 7 days", nothing),
            ("u", 0, "There is no review from this session to undo.", nothing),
            ("jjk", 0, "Open to-dos (", nothing),
        ]
        for keys, head, text, check in rows:
            with self.subTest(keys=keys):
                self.world = World(THREE)
                term = self.review()
                term.shows("3 projects remaining")
                queue = self.world.session()["queue"]
                first = queue[0]
                self.assertEqual(self.world.context(), ("orvanta", "project.is:'%s'" % first))
                term.send(keys)
                term.shows(text)
                term.wait("the head", lambda rows: rows[0] == queue[head])
                # The key line is drawn last: wait for it rather than read a half-drawn screen.
                term.wait("the keys", lambda rows: "r Reviewed  s Skip  u Undo  i Interval"
                          in rows[23])
                # Keys are taken in order: once q has ended the program, every key before it
                # has had its effect.
                term.send("q")
                self.assertEqual(term.finish(), 0)
                check(self.world, first)
                self.assertNotIn(b'"ok"', term.text)
                self.assertIs(self.world.session()["active"], False)
                self.assertEqual(self.world.context(), ("", ""))
                self.world.close()

    def test_to_dos_with_their_notes_and_the_end_of_the_queue(self):
        self.world = World(THREE)
        term = self.review()
        term.shows("Open to-dos (3)")
        self.assertEqual(self.world.session()["queue"][0], "Alpha")
        rows = term.rows()
        self.assertIn("  \u2022 Paint the shed \u2014 overdue since 2024-05-20", rows)
        self.assertIn("  \u2022 Order wood \u2014 waiting until 2024-07-01", rows)
        self.assertIn("  \u2022 Fix the door \u2014 blocked", rows)
        # Return is Reviewed too; a refused mark is on the screen and changes nothing.
        term.send("\r")
        term.shows("2 projects remaining")
        self.assertEqual(self.world.task("context", "none").returncode, 0)
        term.send("r")
        term.shows("is not showing a project")
        self.assertEqual(len(self.world.events("reviewed")), 1)
        term.send("o")  # shows the project again, so the mark goes through
        term.wait("the failure to go", lambda rows: not any("not showing" in r for r in rows))
        term.send("rr")
        term.shows("Review queue is complete.")
        term.send("x")
        self.assertEqual(term.finish(), 0)
        self.assertEqual(len(self.world.events("reviewed")), 3)

    def test_colour_only_repeats_the_words_and_no_color_turns_it_off(self):
        for no_color, overdue_colour in ((None, "red"), ("1", "default")):
            with self.subTest(NO_COLOR=no_color):
                self.world = World(THREE)
                term = self.review(env={"NO_COLOR": no_color} if no_color else None)
                term.shows("overdue since 2024-05-20")
                rows = term.rows()
                row = next(i for i, r in enumerate(rows) if "Paint the shed" in r)
                self.assertEqual({term.screen.buffer[row][x].fg for x in range(4, 20)},
                                 {overdue_colour})
                if no_color:
                    colours = {cell.fg for line in term.screen.buffer.values()
                               for cell in line.values()}
                    self.assertEqual(colours, {"default"})
                term.send("q")
                self.assertEqual(term.finish(), 0)
                self.world.close()

    def test_changes_made_elsewhere_are_drawn_without_a_key(self):
        self.world = World(THREE)
        term = self.review()
        term.shows("Review again every: 7 days")
        first, second = self.world.session()["queue"][:2]
        # Another terminal's interval, then another computer's event arriving in the synced
        # folder as a sync tool writes it (a temporary name, then renamed).
        self.assertEqual(self.world.run("interval", first, "30").returncode, 0)
        term.shows("Review again every: 30 days")
        event = {"schema_version": 1, "event_id": str(uuid.uuid4()),
                 "event_type": "interval_changed", "timestamp": "2024-06-01T09:00:01.000Z",
                 "device_id": "Other Computer", "project_id": first,
                 "detail": {"days": 60, "source": "manual"}}
        events = os.path.join(self.world.shared, "events")
        temporary = os.path.join(events, ".syncthing.tmp")
        with open(temporary, "w") as f:
            json.dump(event, f)
        os.rename(temporary, os.path.join(events, event["event_id"] + ".json"))
        term.shows("Review again every: 60 days")
        # Another terminal's scan no longer finds the project on the screen.
        fixture = os.path.join(self.world.root, "without-first.json")
        with open(fixture, "w") as f:
            json.dump({"projects": [p for p in THREE if p["id"] != first], "scanned_at": NOW}, f)
        scan = subprocess.run([ORVANTA, "scan"], env=dict(self.world.env,
                              ORVANTA_SNAPSHOT_FIXTURE=fixture), capture_output=True,
                              timeout=PATIENCE)
        self.assertEqual(scan.returncode, 0)
        term.shows("This project is not in the last scan.")
        self.assertEqual(term.rows()[0], first)
        # Another terminal's skip moves this screen on.
        self.assertEqual(self.world.run("skip").returncode, 0)
        term.wait("the next project", lambda rows: rows[0] == second)
        term.send("q")
        self.assertEqual(term.finish(), 0)

    def test_every_state_is_answered_as_the_panel_answers_it(self):
        # A project Taskwarrior cannot show (its name holds both kinds of quote and a "#"):
        # reviewed from here too, with the notice instead of a refusal.
        unshowable = "A both ' and \" #"
        self.world = World([project(unshowable), project("Beta")])
        term = self.review()
        term.wait("the notice", lambda rows: "cannot be shown in Taskwarrior" in rows[3]
                  and "Reviewed marks it." in " ".join(rows))
        self.assertEqual(term.rows()[0], unshowable)
        term.wait("the keys", lambda rows: "q Stop" in rows[23])
        self.assertNotIn("o Show again", term.rows()[23])
        term.send("r")
        term.wait("the next project", lambda rows: rows[0] == "Beta")
        self.assertEqual([e["project_id"] for e in self.world.events("reviewed")], [unshowable])
        # A walk stopped elsewhere: stopped, with what remains, and nothing to review.
        self.assertEqual(self.world.run("stop").returncode, 0)
        term.shows("The review was stopped. Start it again to go on.")
        self.assertEqual(term.rows()[:2], ["Review stopped", "1 project remaining"])
        term.wait("the keys", lambda rows: rows[23] == "u Undo  ? Keys  q Stop")
        term.send("r")
        term.send("q")
        self.assertEqual(term.finish(), 0)
        self.assertEqual(len(self.world.events("reviewed")), 1)

    def test_the_log_is_followed_after_its_folder_comes_back(self):
        # The events folder moved away and a copy put back with its files' times (as a sync
        # tool may), then another computer's event: the screen still follows.
        self.world = World(THREE)
        term = self.review()
        term.shows("Review again every: 7 days")
        first = self.world.session()["queue"][0]
        events = os.path.join(self.world.shared, "events")
        os.rename(events, events + ".away")
        shutil.copytree(events + ".away", events)
        event = {"schema_version": 1, "event_id": str(uuid.uuid4()),
                 "event_type": "interval_changed", "timestamp": "2024-06-01T09:00:01.000Z",
                 "device_id": "Other Computer", "project_id": first,
                 "detail": {"days": 60, "source": "manual"}}
        with open(os.path.join(events, event["event_id"] + ".json"), "w") as f:
            json.dump(event, f)
        term.shows("Review again every: 60 days")
        # And once more after the folder is removed and made again.
        shutil.rmtree(events)
        os.mkdir(events)
        event = dict(event, event_id=str(uuid.uuid4()), timestamp="2024-06-01T09:00:02.000Z",
                     detail={"days": 90, "source": "manual"})
        with open(os.path.join(events, event["event_id"] + ".json"), "w") as f:
            json.dump(event, f)
        term.shows("Review again every: 90 days")
        term.send("q")
        self.assertEqual(term.finish(), 0)

    def test_acting_on_the_to_dos_of_the_project(self):
        # The real Taskwarrior: each key changes only the task it names, and undo puts the list
        # back; a task added in another terminal is on the screen without a key.
        self.world = World()
        self.assertEqual(self.world.import_tasks([
            orvanta_world.pending(1, "Garden shed", "Buy paint"),
            orvanta_world.pending(2, "Garden shed", "Sand the door"),
            orvanta_world.pending(3, "Taxes", "File the return")]).returncode, 0)

        def export():
            tasks = json.loads(self.world.task("rc.context=none", "rc.json.array=on",
                                               "export").stdout)
            return {t["uuid"]: {k: v for k, v in t.items() if k not in ("id", "urgency")}
                    for t in tasks}

        before = export()
        term = self.review()
        term.shows("Open to-dos (2)")
        self.assertEqual(term.rows()[0], "Garden shed")
        term.wait("the to-do keys", lambda rows: "a/d/m/n To-do" in rows[23])
        term.send("a")
        term.shows("Add a to-do:")
        term.send("Order hinges due:2024-06-10 +errand\r")
        term.shows("Open to-dos (3)")
        [added] = set(export()) - set(before)
        task = export()[added]
        self.assertEqual((task["project"], task["tags"], task["due"]),
                         ("Garden shed", ["errand"], "20240610T000000Z"))
        # Dated, so first, and selected: d completes it.
        term.shows("Order hinges \u2014 due 2024-06-10 \u00b7 +errand")
        term.send("d")
        term.shows("Open to-dos (2)")
        self.assertEqual(export()[added]["status"], "completed")
        self.assertEqual({k: v for k, v in export().items() if k != added}, before)
        # Undo takes back the completion, then the addition: the list is as it was.
        term.send("u")
        term.shows("Open to-dos (3)")
        term.send("u")
        term.shows("Open to-dos (2)")
        self.assertEqual(export(), before)
        # Modify and annotate the selected to-do with Taskwarrior's own words.
        term.send("m")
        term.shows("Modify #1:")
        term.send("priority:H\r")
        term.shows("#1 Buy paint \u2014 priority H")
        term.send("nCalled them\r")
        term.shows("#1 Buy paint \u2014 priority H \u00b7 1 annotation")
        changed = export()
        self.assertEqual([u for u in changed if changed[u] != before[u]],
                         ["00000000-0000-4000-8000-000000000001"])
        # Another terminal's task, drawn without a key.
        self.assertEqual(self.world.task("add", "Call the bank", "project:Garden shed")
                         .returncode, 0)
        term.shows("Call the bank")
        # ? lists every key; any key goes back.
        term.send("?")
        term.shows("n            Annotate the selected to-do")
        term.send("x")
        term.shows("Open to-dos (3)")
        term.send("q")
        self.assertEqual(term.finish(), 0)

    def test_wide_names_scrolling_and_resize(self):
        name = "\u8a2d\u8a08\u30ec\u30d3\u30e5\u30fc \U0001f680 Cafe\u0301"
        titles = ["\u9577\u3044\u30bf\u30a4\u30c8\u30eb" * 12] + \
                 ["to-do %02d \u00e9\u0301 \u2615" % n for n in range(1, 40)]
        self.world = World([project("W", name, [todo(t) for t in titles])])
        term = self.review()
        # The whole screen, down to the legend on its last row.
        header = term.wait("the scrolled list", lambda rows: rows[23].startswith("r Reviewed")
                           and next((i for i, r in enumerate(rows)
                                     if r.startswith("Open to-dos 1\u2013")), None))
        rows = term.rows()
        shown = int(rows[header].split("\u2013")[1].split(" ")[0])
        self.assertEqual(rows[header], "Open to-dos 1\u2013%d of 40 (j/k to scroll)" % shown)
        self.assertEqual(rows[0], unicodedata.normalize("NFC", name))
        # The long title is cut whole characters short of the edge, with an ellipsis; the next
        # row is the next to-do, so nothing wrapped.
        self.assertTrue(rows[header + 1].startswith("  \u2022 \u9577\u3044"), rows[header + 1])
        self.assertTrue(rows[header + 1].endswith("\u2026"), rows[header + 1])
        self.assertEqual(rows[header + 2], "  \u2022 to-do 01 \u00e9\u0301 \u2615")
        self.assertEqual(rows[header + shown], "  \u2022 to-do %02d \u00e9\u0301 \u2615" % (shown - 1))
        self.assertTrue(rows[23].startswith("r Reviewed"))
        # j selects the next to-do; the list scrolls once the selection leaves it.
        term.send("j" * shown)
        term.shows("Open to-dos 2\u2013%d of 40" % (shown + 1))
        term.send("\x1bOB")  # the down arrow, as a terminal in keypad mode sends it
        term.shows("Open to-dos 3\u2013%d of 40" % (shown + 2))
        term.resize(30, 100)
        term.shows("Open to-dos 3\u2013%d of 40" % (shown + 8))
        term.wait("the legend on the last row", lambda rows: rows[29].startswith("r Reviewed"))
        term.resize(12, 40)
        term.wait("the narrow screen", lambda rows: rows[11].startswith("r Reviewed  s Skip")
                  and rows[11].endswith("\u2026")
                  and rows[0] == unicodedata.normalize("NFC", name))
        term.send("\x1b")  # Escape leaves as q does
        self.assertEqual(term.finish(), 0)
        self.assertIs(self.world.session()["active"], False)

    def test_the_terminal_comes_back_as_it_was(self):
        # Each way out: what the test does, and the status the shell then sees.
        ways = [("q", 0), ("\x03", 128 + signal.SIGINT), (signal.SIGTERM, 128 + signal.SIGTERM),
                (signal.SIGHUP, 128 + signal.SIGHUP)]
        for way, status in ways:
            with self.subTest(way=way):
                self.world = World(THREE)
                out = self.world.root
                # The shell survives the Ctrl-C that ends Orvanta, so that it reads the modes
                # after it from the same terminal.
                script = ('trap : INT; stty -a > "$1/before"; "$2" review; echo $? > "$1/status";'
                          ' stty -a > "$1/after"')
                term = Terminal(["/bin/sh", "-c", script, "sh", out, ORVANTA], self.world.env)
                self.terminal = term
                term.shows("3 projects remaining")
                if isinstance(way, str):
                    term.send(way)
                else:
                    shell = term.child.pid
                    with open("/proc/%d/task/%d/children" % (shell, shell)) as f:
                        [orvanta] = [int(pid) for pid in f.read().split()]
                    os.kill(orvanta, way)
                self.assertEqual(term.finish(), 0)
                with open(os.path.join(out, "status")) as f:
                    self.assertEqual(int(f.read()), status)
                with open(os.path.join(out, "before")) as f, open(os.path.join(out, "after")) as g:
                    self.assertEqual(f.read(), g.read())
                self.assertIs(self.world.session()["active"], False)
                self.assertEqual(self.world.context(), ("", ""))
                self.world.close()

    def test_without_a_terminal_one_failure_object(self):
        self.world = World(THREE)
        primary, secondary = os.openpty()
        try:
            for stdin in (subprocess.DEVNULL, secondary):
                with self.subTest(stdin=stdin):
                    run = subprocess.run([ORVANTA, "review"], env=self.world.env, stdin=stdin,
                                         capture_output=True, text=True, timeout=PATIENCE)
                    self.assertEqual(run.returncode, 1)
                    result = json.loads(run.stdout)
                    self.assertEqual(result["ok"], False)
                    self.assertIn("needs a terminal", result["error"])
                    self.assertFalse(os.path.exists(os.path.join(self.world.local,
                                                                 "session.json")))
        finally:
            os.close(primary)
            os.close(secondary)

    def test_line_mode_for_dumb_and_unknown_terminals(self):
        for term_name in ("dumb", "no-such-terminal-anywhere"):
            with self.subTest(term=term_name):
                self.world = World(THREE)
                term = self.review(env={"TERM": term_name})
                term.says("3 projects remaining")
                term.says("Answer (r Reviewed, s Skip, u Undo, i N Interval, o Show again, "
                          "q Stop): ")
                second = self.world.session()["queue"][1]
                term.send("r\n")
                term.says("\r\n" + second + "\r\n2 projects remaining")
                term.send("i 14\n")
                term.says("Review again every: 14 days")
                # Ctrl-D (the end of input) leaves as q does.
                term.send("\x04")
                self.assertEqual(term.finish(), 0)
                self.assertNotIn(b"\x1b", term.text)
                self.assertEqual(len(self.world.events("reviewed")), 1)
                self.assertIs(self.world.session()["active"], False)
                self.world.close()

    def test_real_taskwarrior_context_while_up_and_after(self):
        self.world = World()
        self.assertEqual(self.world.import_tasks(orvanta_world.three_projects()).returncode, 0)
        self.assertEqual(self.world.task("context", "define", "home", "project:Taxes").returncode,
                         0)
        self.assertEqual(self.world.task("context", "home").returncode, 0)
        titles = dict(orvanta_world.THREE_PROJECTS)

        term = self.review()
        term.shows("3 projects remaining")
        first, second = self.world.session()["queue"][:2]
        self.assertEqual(term.rows()[0], first)
        term.wait("the first to-do", lambda rows: any(
            row.startswith("  \u2022 #") and row.endswith(" " + titles[first]) for row in rows))
        self.assertEqual(self.world.context(), ("orvanta", "project.is:'%s'" % first))
        term.send("r")
        term.wait("the next project", lambda rows: rows[0] == second)
        self.assertEqual(self.world.context(), ("orvanta", "project.is:'%s'" % second))
        term.send("q")
        self.assertEqual(term.finish(), 0)
        self.assertEqual(self.world.context(), ("home", ""))

        # Resumed where it stopped; SIGTERM (as a closing session sends) brings "home" back too.
        term = self.review()
        term.wait("the resumed project", lambda rows: rows[0] == second)
        self.assertEqual(self.world.context(), ("orvanta", "project.is:'%s'" % second))
        term.child.kill(signal.SIGTERM)
        self.assertEqual(term.finish(), -signal.SIGTERM)
        self.assertEqual(self.world.context(), ("home", ""))
        self.assertEqual(self.world.task("_get", "rc.context.home.read").stdout.strip(),
                         "project:Taxes")

    def test_a_killed_review_gives_the_context_back_at_the_next_command(self):
        # kill -9 leaves no chance to stop the walk: the next command finds the face gone.
        self.world = World()
        self.assertEqual(self.world.import_tasks(orvanta_world.three_projects()).returncode, 0)
        self.assertEqual(self.world.task("context", "define", "home", "project:Taxes").returncode,
                         0)
        self.assertEqual(self.world.task("context", "home").returncode, 0)
        term = self.review()
        term.shows("3 projects remaining")
        first = self.world.session()["queue"][0]
        self.assertEqual(self.world.context(), ("orvanta", "project.is:'%s'" % first))
        # A command while the review is up leaves its view alone.
        self.assertEqual(self.world.run("current").returncode, 0)
        self.assertEqual(self.world.context(), ("orvanta", "project.is:'%s'" % first))
        term.child.kill(signal.SIGKILL)
        self.assertEqual(term.finish(), -signal.SIGKILL)
        self.assertEqual(self.world.context(), ("orvanta", "project.is:'%s'" % first))

        due = self.world.run("due")
        self.assertEqual(due.returncode, 0, due.stdout)
        self.assertEqual(json.loads(due.stdout)["ok"], True)
        self.assertEqual(self.world.context(), ("home", ""))
        self.assertEqual(self.world.task("_get", "rc.context.home.read").stdout.strip(),
                         "project:Taxes")
        # The walk itself is kept, to be resumed.
        self.assertEqual(self.world.session()["queue"][0], first)

        # A walk the command line drives afterwards keeps its view until stop.
        self.assertEqual(self.world.run("start").returncode, 0)
        self.assertEqual(self.world.run("due").returncode, 0)
        self.assertEqual(self.world.context(), ("orvanta", "project.is:'%s'" % first))
        self.assertEqual(self.world.run("stop").returncode, 0)
        self.assertEqual(self.world.context(), ("home", ""))


if __name__ == "__main__":
    ORVANTA = os.path.abspath(sys.argv.pop(1))
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
