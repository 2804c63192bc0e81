"""What the reliability checks share: the tests' world (tests/orvanta_world.py) with runs of
the real Orvanta executable bounded in time and memory, and the checks that every run must pass
(one JSON object, valid UTF-8)."""

import json
import os
import random
import resource
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import orvanta_world  # noqa: E402 - found in the folder above

SKIP = 77  # CTest's SKIP_RETURN_CODE for these checks

# Generous bounds: they catch a hang or runaway memory, not slowness.
TIME_LIMIT = 20
MEMORY_LIMIT = 2 << 30

WRITING_COMMANDS = [
    ["scan"], ["due"], ["start"], ["start", "--refresh"], ["mark-current", "--no-verify"],
    ["skip"], ["stop"], ["undo"], ["interval", "P1", "14", "reason"], ["category", "P2", "health"],
    ["exclude", "P3"], ["include", "P3"], ["daily-check"], ["sync-probe", "label"],
    ["export"],
]


def args():
    """--orvanta PATH --source DIR from the CTest registration."""
    values = dict(zip(sys.argv[1::2], sys.argv[2::2]))
    return values["--orvanta"], values["--source"]


def snapshot(ids, scanned_at="2024-05-01T09:00:00.000Z"):
    return {"scanned_at": scanned_at,
            "projects": [{"id": i, "name": "Project " + i, "area_name": "Area",
                          "tag_names": "", "is_someday": False, "is_upcoming": False,
                          "creation_date": "2024-01-01T00:00:00.000Z",
                          "modification_date": "2024-04-01T00:00:00.000Z",
                          "children": [{"status": "open"}]} for i in ids]}


def limit_child():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))
    os.setsid()


class World(orvanta_world.World):
    """The shared world with the Things fixture `projects`; its runs are bounded in time and
    memory and give the raw output."""

    def __init__(self, orvanta, base=None, projects=("P1", "P2", "P3", "P4")):
        super().__init__(orvanta, TIME_LIMIT, prefix="orvanta-rel-", base=base)
        scanned = snapshot(list(projects))
        self.use_fixture(scanned["projects"], scanned["scanned_at"],
                         name="snapshot-fixture.json")
        self.env.update({
            "ORVANTA_NOW": "2024-05-20T09:00:00.000Z",
            "ORVANTA_NO_OPEN": "",
            "ORVANTA_NO_NOTIFICATION": "",
            "ORVANTA_SOURCE": "things",
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
            "LANG": "C.UTF-8",
        })

    def popen(self, command, env=None, prefix=()):
        return subprocess.Popen(list(prefix) + [self.orvanta] + command,
                                env=env if env is not None else self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=limit_child, cwd=self.root)

    def run(self, command, env=None, prefix=(), timeout=TIME_LIMIT):
        """Runs one command; returns (status, parsed JSON or None, raw stdout)."""
        process = self.popen(command, env, prefix)
        try:
            out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            raise AssertionError(f"{command} ran past {timeout} s")
        return process.returncode, parse_one_object(out), out, err

    def checked(self, command, env=None, expect_ok=None):
        status, value, out, err = self.run(command, env)
        check(value is not None,
              f"{command}: not one JSON object in valid UTF-8: {out[:300]!r} {err[:300]!r}")
        check(status in (0, 1), f"{command}: exit status {status}")
        check(value.get("ok", True) is not False or status == 1,
              f"{command}: failure printed with status 0")
        if expect_ok is not None:
            check((status == 0) == expect_ok, f"{command}: status {status}: {value}")
        return status, value


def parse_one_object(out):
    """The parsed object when `out` is exactly one JSON object and a line feed, in UTF-8."""
    try:
        text = out.decode("utf-8")
    except UnicodeDecodeError:
        return None
    if not text.endswith("\n"):
        return None
    try:
        value = json.loads(text)
    except ValueError:
        return None
    return value if isinstance(value, dict) else None


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def seeded(name):
    seed = int(os.environ.get("ORVANTA_SEED", random.SystemRandom().randrange(1 << 31)))
    print(f"{name}: seed {seed} (rerun with ORVANTA_SEED={seed})", flush=True)
    return random.Random(seed)


def main(cases):
    """Runs (name, function) cases, prints 'N passed, N failed', exits 0 only when all pass."""
    passed = failed = 0
    for name, case in cases:
        started = time.monotonic()
        try:
            case()
            passed += 1
            print(f"PASS {name} ({time.monotonic() - started:.1f} s)", flush=True)
        except Exception as failure:  # noqa: BLE001 - every failure is reported the same way
            failed += 1
            print(f"FAIL {name}: {type(failure).__name__}: {failure}", flush=True)
    print(f"{passed} passed, {failed} failed", flush=True)
    sys.exit(1 if failed else 0)


UUID_LIKE = None


def _normalise(value):
    """Event ids and temporary randomness replaced, so two runs of one command compare."""
    import re
    global UUID_LIKE
    if UUID_LIKE is None:
        UUID_LIKE = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")
    if isinstance(value, dict):
        return {k: _normalise(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_normalise(v) for v in value]
    if isinstance(value, str):
        return UUID_LIKE.sub("<id>", value)
    return value


def read_json_file(path):
    with open(path, "rb") as f:
        return json.loads(f.read().decode("utf-8"))


def consistent(world):
    """Every file a reader takes is whole: each .json in the outbox and the events folder is a
    complete event named by its id; session.json and snapshot.json, when present, are complete
    objects. Returns the problems found."""
    problems = []
    for folder in (world.outbox, world.events_folder):
        for name in world.event_files(folder):
            path = os.path.join(folder, name)
            try:
                record = read_json_file(path)
                if not isinstance(record, dict) or record.get("event_id") + ".json" != name:
                    problems.append(f"{path}: not its event")
            except (ValueError, TypeError, OSError) as failure:
                problems.append(f"{path}: {failure}")
    for name in ("session.json", "snapshot.json"):
        path = os.path.join(world.local, name)
        if os.path.exists(path):
            try:
                if not isinstance(read_json_file(path), dict):
                    problems.append(f"{path}: not an object")
            except (ValueError, OSError) as failure:
                problems.append(f"{path}: {failure}")
    return problems


def effects(world):
    """What the commands have stored, without ids: the log's events (outbox and events folder
    together, once each) and the session and snapshot files."""
    events = {}
    for folder in (world.events_folder, world.outbox):
        for name in world.event_files(folder):
            try:
                record = read_json_file(os.path.join(folder, name))
                events[record["event_id"]] = record
            except (ValueError, KeyError, TypeError, OSError):
                pass
    log = sorted(json.dumps(_normalise(r), sort_keys=True) for r in events.values())
    files = {}
    for name in ("session.json", "snapshot.json"):
        try:
            files[name] = _normalise(read_json_file(os.path.join(world.local, name)))
        except (ValueError, OSError):
            files[name] = None
    return {"log": log, "files": files}
