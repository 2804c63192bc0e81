"""Two computers over real Syncthing: two instances on the loopback interface, each with its
own home, one shared folder each, linked by device id, with discovery, relays, NAT, usage
reporting and upgrades off, so that nothing but 127.0.0.1 is ever contacted. Random commands
run on both; once the folders have settled both computers export the same state (apart from
each computer's own review session), every event file is in both folders once, exactly one
daily check notified, and a probe written on one computer is listed on the other."""

import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.request
import xml.etree.ElementTree as ET

from reliability_checks import SKIP, World, args, check, main, seeded

ORVANTA, SOURCE = args()
SYNCTHING = shutil.which("syncthing")
FOLDER = "orvanta"
# Every wait ends as soon as its condition holds; the bounds catch a sync that never settles,
# not a slow one, and a loaded machine (another build, the other tests) may take many seconds
# per step. The whole check's bound stays under CTest's own (900 s).
PATIENCE = 120  # seconds for any one wait
DEADLINE = 600  # seconds for the whole check

instances = []


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def die_with_parent():
    os.setsid()
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def descendants(pid):
    """Every process below `pid`: Syncthing runs its server as a child of a monitor."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def stop_all(*_):
    for instance in instances:
        process = instance["process"]
        # The server first, so that its monitor reaps it; then the monitor, which we reap.
        victims = descendants(process.pid)[::-1] + [process.pid]
        for pid in victims:
            try:
                os.kill(pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            if pid != process.pid:
                for _ in range(40):
                    if zombie(pid) and not os.path.exists(f"/proc/{pid}/exe"):
                        break
                    time.sleep(0.05)
        process.wait()
        for _ in range(100):  # until every one of them is gone
            if not any(os.path.exists(f"/proc/{pid}") and not zombie(pid) for pid in victims):
                break
            time.sleep(0.05)
    instances.clear()


def zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def syncthing_env(home):
    # No proxy variables: every connection stays on the loopback interface. STMONITORED runs
    # the server without its restarting monitor, as one process that dies with this test.
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
            "STNODEFAULTFOLDER": "1", "STNOUPGRADE": "1", "STNORESTART": "1",
            "STMONITORED": "yes"}


class Instance:
    def __init__(self, root, name):
        self.name = name
        self.home = os.path.join(root, "syncthing-" + name)
        self.folder = os.path.join(root, "shared-" + name)
        os.makedirs(self.folder)
        self.gui_port = free_port()
        self.listen_port = free_port()
        self.api_key = "orvanta-test-" + name
        subprocess.run([SYNCTHING, "generate", "--home=" + self.home, "--no-default-folder",
                        "--skip-port-probing"], env=syncthing_env(self.home), check=True,
                       capture_output=True)
        self.device_id = subprocess.run(
            [SYNCTHING, "serve", "--home=" + self.home, "--device-id"],
            env=syncthing_env(self.home), check=True, capture_output=True,
            text=True).stdout.strip()

    def configure(self, peer):
        path = os.path.join(self.home, "config.xml")
        tree = ET.parse(path)
        config = tree.getroot()
        gui = config.find("gui")
        gui.find("address").text = f"127.0.0.1:{self.gui_port}"
        gui.find("apikey").text = self.api_key
        options = config.find("options")
        settings = {"listenAddress": f"tcp://127.0.0.1:{self.listen_port}",
                    "globalAnnounceEnabled": "false", "localAnnounceEnabled": "false",
                    "relaysEnabled": "false", "natEnabled": "false", "urAccepted": "-1",
                    "autoUpgradeIntervalH": "0", "startBrowser": "false",
                    "crashReportingEnabled": "false", "announceLANAddresses": "false",
                    "stunKeepaliveStartS": "0", "reconnectionIntervalS": "1"}
        for key, value in settings.items():
            element = options.find(key)
            if element is None:
                element = ET.SubElement(options, key)
            element.text = value
        for element in options.findall("globalAnnounceServer"):
            options.remove(element)
        device = ET.SubElement(config, "device", id=peer.device_id, name=peer.name,
                               compression="metadata")
        ET.SubElement(device, "address").text = f"tcp://127.0.0.1:{peer.listen_port}"
        folder = ET.Element("folder", id=FOLDER, label=FOLDER, path=self.folder,
                            type="sendreceive", rescanIntervalS="2", fsWatcherEnabled="true",
                            fsWatcherDelayS="1")
        ET.SubElement(folder, "device", id=self.device_id)
        ET.SubElement(folder, "device", id=peer.device_id)
        config.insert(0, folder)
        tree.write(path)

    def start(self):
        log = open(os.path.join(self.home, "syncthing.log"), "w")
        process = subprocess.Popen(
            [SYNCTHING, "serve", "--home=" + self.home, "--no-browser", "--no-restart",
             "--no-upgrade"], env=syncthing_env(self.home), stdin=subprocess.DEVNULL,
            stdout=log, stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        instances.append({"process": process})
        self.log = log.name

    def rest(self, path, method="GET"):
        # An opener without proxies: only the loopback address is asked.
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        request = urllib.request.Request(f"http://127.0.0.1:{self.gui_port}{path}",
                                         method=method, headers={"X-API-Key": self.api_key})
        with opener.open(request, timeout=30) as response:
            body = response.read()
        return json.loads(body) if body else None


def wait_for(what, condition, timeout):
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        try:
            if condition():
                return
        except OSError:
            pass
        time.sleep(0.2)
    raise AssertionError(f"timed out waiting for {what}")


def names(folder):
    try:
        return sorted(n for n in os.listdir(folder) if n.endswith(".json"))
    except OSError:
        return []


def two_computers():
    rng = seeded("syncthing")
    started = time.monotonic()
    base = World(ORVANTA)
    a = b = None
    try:
        a, b = Instance(base.root, "a"), Instance(base.root, "b")
        a.configure(b)
        b.configure(a)
        a.start()
        b.start()
        for instance in (a, b):
            wait_for(f"{instance.name}'s REST interface",
                     lambda i=instance: i.rest("/rest/system/ping")["ping"] == "pong", PATIENCE)
        wait_for("the two instances to connect", lambda: a.rest("/rest/system/connections")
                 ["connections"][b.device_id]["connected"], PATIENCE)

        computers = {}
        for instance in (a, b):
            world = World(ORVANTA, base=base.root, projects=[f"P{i}" for i in range(1, 7)])
            world.env["ORVANTA_SHARED_ROOT"] = instance.folder
            world.events_folder = os.path.join(instance.folder, "events")
            computers[instance.name] = (world, instance)

        def settle():
            for world, instance in computers.values():
                instance.rest(f"/rest/db/scan?folder={FOLDER}", method="POST")

            def settled():
                (wa, ia), (wb, ib) = computers["a"], computers["b"]
                if names(wa.outbox) or names(wb.outbox):
                    return False
                if names(wa.events_folder) != names(wb.events_folder):
                    return False
                for me, peer in ((ia, ib), (ib, ia)):
                    status = me.rest(f"/rest/db/completion?folder={FOLDER}&device={peer.device_id}")
                    if status["completion"] < 100 or status.get("needItems", 0) > 0:
                        return False
                return True
            wait_for("the folders to settle", settled, PATIENCE)

        def run(name, command, expect_ok=None):
            world, _ = computers[name]
            status, value = world.checked(command, expect_ok=expect_ok)
            return value

        acknowledged = set()
        notified = 0
        # One computer sets up the log; the other starts from what it received.
        run("a", ["scan"], expect_ok=True)
        settle()
        notified += bool(run("a", ["daily-check"], expect_ok=True).get("notified"))
        settle()
        commands = [["start"], ["mark-current", "--no-verify"], ["skip"], ["undo"],
                    ["interval", "P2", "3", "sync"], ["interval", "P5", "30"],
                    ["category", "P3", "health"], ["exclude", "P4"], ["include", "P4"],
                    ["sync-probe", "random"], ["daily-check"]]
        for step in range(24):
            value = run(rng.choice("ab"), rng.choice(commands))
            notified += bool(value.get("notified"))
            if "event_id" in value:
                acknowledged.add(value["event_id"] + ".json")

        label = f"from a {rng.randrange(1 << 30)}"
        probe = run("a", ["sync-probe", label], expect_ok=True)
        acknowledged.add(probe["event_id"] + ".json")
        computers["a"][1].rest(f"/rest/db/scan?folder={FOLDER}", method="POST")
        wait_for("the probe to reach b", lambda: any(
            p["label"] == label and p["event_id"] == probe["event_id"]
            for p in run("b", ["sync-status"], expect_ok=True)["probes"]), PATIENCE)

        settle()
        exports = {}
        for name in "ab":
            value = run(name, ["export"], expect_ok=True)
            value.pop("session")  # each computer's own walk, never synchronised
            exports[name] = value
        settle()
        check(exports["a"] == exports["b"], "the two computers export different states")
        listing = names(computers["a"][0].events_folder)
        check(listing == names(computers["b"][0].events_folder), "the event folders differ")
        check(len(listing) == len(set(listing)), "an event file is there twice")
        check(acknowledged <= set(listing), f"lost: {sorted(acknowledged - set(listing))}")
        claims = sum(json.load(open(os.path.join(computers["a"][0].events_folder, n)))["event_type"]
                     == "reminder_claimed" for n in listing)
        check(notified == 1 and claims == 1,
              f"{notified} daily checks notified, {claims} claims in the log")
        elapsed = time.monotonic() - started
        print(f"two computers settled and agree after {elapsed:.1f} s, "
              f"{len(listing)} events", flush=True)
        check(elapsed < DEADLINE, f"took {elapsed:.1f} s")
    except AssertionError:
        for instance in (i for i in (a, b) if i is not None and hasattr(i, "log")):
            with open(instance.log, errors="replace") as f:
                print(f"--- {instance.name}'s log, last lines:\n" + "".join(f.readlines()[-15:]))
        raise
    finally:
        stop_all()
        base.close()


if not SYNCTHING:
    print("SKIP: syncthing is not installed")
    sys.exit(SKIP)
signal.signal(signal.SIGTERM, lambda *_: (stop_all(), sys.exit(1)))
try:
    main([("two_computers", two_computers)])
finally:
    stop_all()
