"""A power cut: Orvanta's roots on an ext4 file system in a loop image; writing commands run
while the file system is shut down with EXT4_IOC_SHUTDOWN and EXT4_GOING_FLAGS_NOLOGFLUSH, the
closest thing to pulling the plug (nothing not yet committed to the journal survives). After a
remount every event whose command had answered is there, and no .json is empty or partial.
Needs root and loop devices; skips with a message otherwise."""

import fcntl
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

from reliability_checks import SKIP, World, args, check, consistent, main, seeded

ORVANTA, SOURCE = args()
EXT4_IOC_SHUTDOWN = 0x8004587D  # _IOR('X', 125, __u32)
EXT4_GOING_FLAGS_NOLOGFLUSH = 2
ROUNDS = int(os.environ.get("ORVANTA_POWER_CUT_ROUNDS", "3"))

COMMANDS = [["sync-probe", "power"], ["mark-current", "--no-verify"], ["skip"],
            ["interval", "P1", "5"], ["category", "P2", "health"], ["start", "--refresh"],
            ["undo"], ["daily-check"], ["scan"]]


def quiet(command):
    return subprocess.run(command, capture_output=True, text=True)


def available():
    if os.geteuid() != 0:
        return "needs root to mount a loop image"
    if not os.path.exists("/dev/loop-control"):
        return "no loop devices"
    for tool in ("mkfs.ext4", "mount", "umount"):
        if not shutil.which(tool):
            return f"{tool} is missing"
    return None


def one_cut(rng, scratch, round_number):
    image = os.path.join(scratch, f"disk{round_number}.img")
    mountpoint = os.path.join(scratch, f"mnt{round_number}")
    os.makedirs(mountpoint)
    with open(image, "wb") as f:
        f.truncate(64 << 20)
    check(quiet(["mkfs.ext4", "-q", "-F", image]).returncode == 0, "mkfs.ext4 failed")
    mounted = quiet(["mount", "-o", "loop", image, mountpoint])
    if mounted.returncode != 0:
        return f"mounting the loop image failed: {mounted.stderr.strip()}"
    world = World(ORVANTA, base=scratch, projects=[f"P{i}" for i in range(1, 9)])
    try:
        world.local = os.path.join(mountpoint, "local")
        world.shared = os.path.join(mountpoint, "shared")
        world.events_folder = os.path.join(world.shared, "events")
        world.outbox = os.path.join(world.local, "outbox")
        world.env["ORVANTA_LOCAL_ROOT"] = world.local
        world.env["ORVANTA_SHARED_ROOT"] = world.shared
        world.checked(["start"], expect_ok=True)
        acknowledged = []
        stop = threading.Event()

        def writer():
            # Commands one after the other until the file system goes away under them.
            while not stop.is_set():
                command = rng.choice(COMMANDS)
                status, value, out, err = world.run(command)
                if status == 0 and value and "event_id" in value and not stop.is_set():
                    acknowledged.append(value["event_id"])

        threads = [threading.Thread(target=writer) for _ in range(2)]
        for thread in threads:
            thread.start()
        time.sleep(rng.uniform(1.0, 2.5))
        # The answers counted are those printed before the cut.
        answered = list(acknowledged)
        fd = os.open(mountpoint, os.O_RDONLY)
        try:
            fcntl.ioctl(fd, EXT4_IOC_SHUTDOWN, struct.pack("I", EXT4_GOING_FLAGS_NOLOGFLUSH))
        finally:
            os.close(fd)
        stop.set()
        for thread in threads:
            thread.join()
        check(quiet(["umount", mountpoint]).returncode == 0, "unmounting after the cut failed")
        check(quiet(["mount", "-o", "loop", image, mountpoint]).returncode == 0, "remount failed")
        problems = consistent(world)
        check(not problems, f"after the cut: {problems}")
        present = set()
        for folder in (world.outbox, world.events_folder):
            present |= {n[:-5] for n in world.event_files(folder)}
        lost = [e for e in answered if e not in present]
        check(not lost, f"acknowledged events lost in the cut: {lost}")
        world.checked(["start"], expect_ok=True)
        world.checked(["sync-probe", "after"], expect_ok=True)
        print(f"cut {round_number}: {len(answered)} answered writes, all there", flush=True)
        return None
    finally:
        quiet(["umount", mountpoint])
        world.close()


def power_cut():
    rng = seeded("power cut")
    scratch = tempfile.mkdtemp(prefix="orvanta-power-")
    try:
        for round_number in range(ROUNDS):
            reason = one_cut(rng, scratch, round_number)
            if reason:
                print(f"SKIP power cut: {reason}", flush=True)
                sys.exit(SKIP)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


reason = available()
if reason:
    print(f"SKIP power cut: {reason}")
    sys.exit(SKIP)
main([("power_cut", power_cut)])
