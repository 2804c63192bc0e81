"""Hostile input, as tables: ids, labels and snapshot texts built to break quoting, encoding or
a shell; damaged files of every kind in every place Orvanta reads; every ORVANTA_* variable set
to something odd; HOME unset; links planted where Orvanta writes. Every run must end in bounded
time and memory with exactly one JSON object in valid UTF-8, and nothing may be written outside
the roots or run through a shell."""

import json
import os
import shutil
import stat
import time

from reliability_checks import World, args, check, main, snapshot

ORVANTA, SOURCE = args()

# Texts that a shell, a URL, a JSON writer or a terminal would take for something else.
HOSTILE_TEXTS = [
    'quote"s and \'single\'',
    "$(touch pwned)",
    "`touch pwned`",
    "a&b=c+d;e",
    "#fragment",
    "%41%zz%",
    "line\nbreak\r\n",
    "ctl\x01\x07\x1b[31m\x7f",
    "-rf",
    "x" * 100_000,
    os.fsdecode(b"bad\xff\xfeutf8\xc3"),
]

READ_COMMANDS = [["start"], ["current"], ["skip"], ["mark-current", "--no-verify"], ["undo"],
                 ["export"], ["sync-status"], ["daily-check"], ["sync-probe"], ["open-current"]]


def fake_opener(world):
    """A `gio` first on PATH that records the arguments it was given, one JSON list per run."""
    bin_dir = os.path.join(world.root, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    record = os.path.join(world.root, "opened.jsonl")
    path = os.path.join(bin_dir, "gio")
    with open(path, "w") as f:
        f.write("#!/usr/bin/python3\nimport json, os, sys\n"
                f"with open({record!r}, 'a') as f:\n"
                "    f.write(json.dumps([os.fsencode(a).hex() for a in sys.argv[1:]]) + '\\n')\n")
    os.chmod(path, 0o755)
    world.env["PATH"] = bin_dir + ":" + world.env["PATH"]
    del world.env["ORVANTA_NO_OPEN"]
    return record


def untouched(world):
    check(not any("pwned" in n for _, _, names in os.walk(world.root) for n in names),
          "a hostile text ran as a command")


def hostile_arguments():
    # Each text as project id, category, reason, source and label; then the readers.
    world = World(ORVANTA)
    try:
        for text in HOSTILE_TEXTS:
            world.checked(["interval", text, "30", text, text], expect_ok=True)
            world.checked(["category", text, text], expect_ok=True)
            world.checked(["exclude", text], expect_ok=True)
            world.checked(["include", text], expect_ok=True)
            world.checked(["sync-probe", text], expect_ok=True)
            world.checked(["Scan" + text])
        for command in (["export"], ["sync-status"], ["due"]):
            world.checked(command, expect_ok=True)
        untouched(world)
    finally:
        world.close()


def hostile_snapshot_ids():
    # Projects whose ids and names are the hostile texts; the walk shows each in Things through
    # the opener, which must get the show URL as its one argument.
    world = World(ORVANTA)
    try:
        record = fake_opener(world)
        texts = [t for t in HOSTILE_TEXTS if os.fsencode(t).decode("utf-8", "replace") == t]
        snap = snapshot(texts)
        for project, text in zip(snap["projects"], texts):
            project["name"] = text
            project["tag_names"] = text
        with open(world.fixture, "w") as f:
            json.dump(snap, f)
        status, started = world.checked(["start"], expect_ok=True)
        check(started.get("remaining") == len(texts), f"not every project queued: {started}")
        for _ in texts:
            world.checked(["open-current"], expect_ok=True)
            world.checked(["mark-current", "--no-verify"], expect_ok=True)
        world.checked(["undo"], expect_ok=True)
        world.checked(["export"], expect_ok=True)
        with open(record) as f:
            calls = [[bytes.fromhex(a).decode("ascii") for a in json.loads(line)] for line in f]
        check(len(calls) >= 2 * len(texts), f"the opener ran {len(calls)} times")
        for call in calls:
            check(len(call) == 2 and call[0] == "open" and call[1].startswith("things:///show?id="),
                  f"opener arguments: {call}")
            check(all(c.isalnum() or c in "-._~!$'()*,:@/?%=" for c in call[1][18:]),
                  f"unencoded character in {call[1]!r}")
        # Invalid UTF-8 inside a snapshot makes it "not JSON": the scan fails cleanly.
        with open(world.fixture, "wb") as f:
            f.write(b'{"projects":[{"id":"\xff\xfe"}]}')
        world.checked(["scan"], expect_ok=False)
        untouched(world)
    finally:
        world.close()


SPARSE_SIZE = 4 << 30


def plant(path, kind):
    """Puts a damaged thing of `kind` at `path`."""
    if os.path.lexists(path):
        if os.path.isdir(path) and not os.path.islink(path):
            os.rmdir(path)
        else:
            os.unlink(path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if kind == "deep":
        with open(path, "w") as f:
            f.write("[" * 200_000 + "]" * 200_000)
    elif kind == "sparse":  # far past any real size, costing no disk
        with open(path, "wb") as f:
            f.truncate(SPARSE_SIZE)
    elif kind == "huge":  # real bytes just past the bound, still a valid JSON text
        with open(path, "w") as f:
            f.write('{"queue":["P1"],"pad":"' + "x" * (33 << 20) + '"}')
    elif kind == "fifo":
        os.mkfifo(path)
    elif kind == "dev-zero":
        os.symlink("/dev/zero", path)
    elif kind == "folder":
        os.makedirs(path)
    elif kind == "truncated":
        with open(path, "w") as f:
            f.write('{"queue":["P1"],"active":')


KINDS = ["deep", "sparse", "huge", "fifo", "dev-zero", "folder", "truncated"]


def damaged_files():
    # Every kind of damage in every place Orvanta reads, then every reading command.
    for kind in KINDS:
        world = World(ORVANTA)
        try:
            world.checked(["start"], expect_ok=True)
            places = [
                os.path.join(world.local, "session.json"),
                os.path.join(world.local, "snapshot.json"),
                os.path.join(world.events_folder, "d0000000-0000-4000-8000-000000000000.json"),
                os.path.join(world.outbox, "d0000000-0000-4000-8000-000000000001.json"),
            ]
            # Event files are refused past 1 MiB: the sparse kind shows that for them.
            for place in places[:2] if kind == "huge" else places:
                plant(place, kind)
            for command in READ_COMMANDS:
                started = time.monotonic()
                world.checked(command)
                check(time.monotonic() - started < 10, f"{kind}: {command} took too long")
            # The session and snapshot read as damaged, so the next writers replace them (a
            # folder in their place is the user's and stays: writing fails cleanly).
            if kind != "folder":
                world.checked(["start", "--refresh"], expect_ok=True)
                status, current = world.checked(["current"], expect_ok=True)
                check("current" in current, f"{kind}: no current project after a start: {current}")
            # The same damage as the scan's fixture: a failed scan, never a hang.
            plant(world.fixture, kind)
            status, value = world.checked(["scan"], expect_ok=False)
            if kind in ("sparse", "huge"):
                check("not valid JSON" in value["error"], f"{kind}: {value}")
        finally:
            world.close()


def script_output_bound():
    # A query script that prints without end is a failed query, not a process that grows.
    world = World(ORVANTA)
    try:
        resources = os.path.join(world.root, "resources")
        os.makedirs(resources)
        endless = "const b = Buffer.alloc(1 << 16, 'x'); " \
                  "(function w() { while (process.stdout.write(b)); process.stdout.once('drain', w); })();"
        for name in ("scan-things", "current-things-project"):
            with open(os.path.join(resources, name + ".js"), "w") as f:
                f.write(endless)
        world.env["ORVANTA_RESOURCE_ROOT"] = resources
        del world.env["ORVANTA_SNAPSHOT_FIXTURE"]
        status, value = world.checked(["scan"], expect_ok=False)
        check(value["error"] == "Things query failed.", f"{value}")
        world.env["ORVANTA_SNAPSHOT_FIXTURE"] = world.fixture
        world.checked(["start"], expect_ok=True)
        status, value = world.checked(["mark-current"], expect_ok=False)
        check(value["error"] == "Things query failed.", f"{value}")
    finally:
        world.close()


VARIABLES = ["ORVANTA_LOCAL_ROOT", "ORVANTA_SHARED_ROOT", "ORVANTA_NOW", "ORVANTA_RESOURCE_ROOT",
             "ORVANTA_SNAPSHOT_FIXTURE", "ORVANTA_VISIBLE_PROJECT_ID", "ORVANTA_NO_OPEN",
             "ORVANTA_NO_NOTIFICATION"]
ENV_COMMANDS = [["start"], ["mark-current"], ["sync-probe", "x"], ["daily-check"], ["export"]]


def odd_environment():
    world = World(ORVANTA)
    try:
        a_file = os.path.join(world.root, "a-file")
        with open(a_file, "w") as f:
            f.write("not a folder")
        values = ["", "relative/dir", a_file, "/dev/zero", "with\nnewline",
                  os.fsdecode(b"\xff\xfe/x")]
        for variable in VARIABLES:
            for value in values:
                env = dict(world.env)
                env[variable] = value
                for command in ENV_COMMANDS:
                    world.checked(command, env)
        env = dict(world.env)
        del env["HOME"]
        for command in ENV_COMMANDS:
            world.checked(command, env)
        # Nothing ran loose outside the world: the relative roots landed in its folder.
        untouched(world)
    finally:
        world.close()


def snapshot_of(folder):
    """What a folder holds: names, kinds and contents, to show it was left alone."""
    seen = {}
    for base, dirs, names in os.walk(folder):
        for name in dirs + names:
            path = os.path.join(base, name)
            info = os.lstat(path)
            content = None
            if stat.S_ISREG(info.st_mode):
                with open(path, "rb") as f:
                    content = f.read()
            seen[os.path.relpath(path, folder)] = (stat.S_IFMT(info.st_mode), content)
    return seen


def never_through_a_link():
    # A link planted where Orvanta writes points outside the roots; every writing command runs
    # and the outside stays exactly as it was.
    for place in ("session.json", "snapshot.json", "outbox", "session.lock"):
        for target_kind in ("file", "folder", "missing"):
            world = World(ORVANTA)
            try:
                # With the shared root unusable every event stays in the outbox, so a write
                # through a linked outbox would stay visible outside.
                with open(os.path.join(world.root, "not-a-folder"), "w") as f:
                    f.write("x")
                world.env["ORVANTA_SHARED_ROOT"] = os.path.join(world.root, "not-a-folder")
                outside = os.path.join(world.root, "outside")
                os.makedirs(outside)
                target = os.path.join(outside, "target")
                if target_kind == "file":
                    with open(target, "w") as f:
                        f.write("keep me")
                elif target_kind == "folder":
                    os.makedirs(target)
                world.checked(["scan"], expect_ok=True)
                link = os.path.join(world.local, place)
                if os.path.isdir(link):
                    os.rename(link, link + ".moved")
                elif os.path.lexists(link):
                    os.unlink(link)
                os.symlink(target, link)
                before = snapshot_of(outside)
                for command in (["scan"], ["start", "--refresh"], ["skip"],
                                ["mark-current", "--no-verify"], ["undo"], ["stop"],
                                ["interval", "P1", "3"], ["sync-probe", "p"], ["daily-check"]):
                    world.checked(command)
                check(snapshot_of(outside) == before,
                      f"{place} -> {target_kind}: the outside changed: {sorted(snapshot_of(outside))}")
            finally:
                world.close()


def creates_never_follow_links():
    # Temporary names are random, so a link cannot be planted at one in advance; what keeps it
    # harmless is that every file Orvanta creates in its roots is opened with O_CREAT|O_EXCL,
    # which fails on any existing name, links included, instead of following it.
    strace = shutil.which("strace")
    if not strace:
        print("SKIP creates_never_follow_links: strace is not installed", flush=True)
        return
    world = World(ORVANTA)
    try:
        log = os.path.join(world.root, "trace.log")
        creates = 0
        for command in (["scan"], ["start"], ["mark-current", "--no-verify"], ["skip"], ["undo"],
                        ["stop"], ["interval", "P1", "3"], ["sync-probe"], ["daily-check"]):
            world.run(command, prefix=[strace, "-f", "-qq", "-o", log, "-e", "trace=open,openat,creat"])
            with open(log) as f:
                for line in f:
                    if "O_CREAT" in line and (world.local in line or world.shared in line):
                        check("O_EXCL" in line, f"{command}: a create that follows links: {line}")
                        creates += 1
        check(creates >= 9, f"only {creates} files created: the trace saw too little")
    finally:
        world.close()


main([
    ("hostile_arguments", hostile_arguments),
    ("hostile_snapshot_ids", hostile_snapshot_ids),
    ("damaged_files", damaged_files),
    ("script_output_bound", script_output_bound),
    ("odd_environment", odd_environment),
    ("never_through_a_link", never_through_a_link),
    ("creates_never_follow_links", creates_never_follow_links),
])
