"""Crash safety: writing commands killed with SIGKILL at random points of their run never
leave a partial or temporary .json where a reader takes it, and the next command succeeds.
Seeded; the seed is printed (ORVANTA_SEED repeats a run)."""

import os
import re
import shutil
import sys
import time

from reliability_checks import SKIP, World, args, check, consistent, main, seeded

ORVANTA, SOURCE = args()
RUNS = int(os.environ.get("ORVANTA_CRASH_RUNS", "300"))
STRACE = shutil.which("strace")

COMMANDS = [["scan"], ["start"], ["start", "--refresh"], ["mark-current", "--no-verify"],
            ["skip"], ["stop"], ["undo"], ["interval", "P1", "9", "crash"],
            ["category", "P2", "health"], ["exclude", "P3"], ["include", "P3"],
            ["sync-probe", "crash"], ["daily-check"], ["export"]]
# The calls between which what a reader finds can change. A kill as one of them begins is a
# kill at a point the command has reached, however busy the machine is.
SYSCALLS = ["openat", "write", "fsync", "fdatasync", "close", "rename", "renameat",
            "renameat2", "link", "linkat", "unlink", "unlinkat", "mkdir", "mkdirat",
            "ftruncate", "flock"]
LINE = re.compile(r"^\d+\s+(\w+)\((.*)$")


def killed_at_random_points():
    rng = seeded("crash")
    world = World(ORVANTA, projects=[f"P{i}" for i in range(1, 13)])
    trace = os.path.join(world.root, "trace.log")
    try:
        world.checked(["start"], expect_ok=True)
        # The points each command reaches, from a whole traced run of it: (syscall, k) for the
        # k-th call of that syscall in the process (as --inject's `when` counts), from its first
        # call that touches the roots on. The points follow the world's state: the command just
        # killed, or another, is traced again as the test goes.
        points = {}

        def traced(command):
            status, _, _, _ = world.run(command, prefix=[
                STRACE, "-f", "-qq", "-y", "-o", trace, "-e", "trace=" + ",".join(SYSCALLS)])
            check(status in (0, 1), f"{command}: the traced run ended with status {status}")
            counts, reached, touched = {}, [], False
            with open(trace, errors="replace") as f:
                for line in f:
                    match = LINE.match(line)
                    if not match:
                        continue
                    name = match.group(1)
                    counts[name] = counts.get(name, 0) + 1
                    touched = touched or any(root in match.group(2)
                                             for root in (world.local, world.shared))
                    if touched:
                        reached.append((name, counts[name]))
            os.unlink(trace)
            check(reached, f"{command}: no call touched the roots")
            points[tuple(command)] = reached

        for command in COMMANDS:
            traced(command)
        landed = 0
        for run in range(RUNS):
            command = rng.choice(COMMANDS)
            name, k = rng.choice(points[tuple(command)])
            process = world.popen(command, prefix=[
                STRACE, "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + name,
                "-e", f"inject={name}:signal=KILL:when={k}"])
            process.communicate()
            # Killed only if the command reached that point in this run (strace ends with the
            # signal that ended the command).
            landed += process.returncode == -9
            problems = consistent(world)
            check(not problems, f"run {run}, {command} killed at {name} #{k}: {problems}")
            # The next command works on what was left.
            world.checked(["current"], expect_ok=True)
            if run % 3 == 0:
                traced(rng.choice(COMMANDS))
            if run % 3 == 1:
                # The command just killed, whole: its points keep up with the world's state.
                traced(command)
        leftovers = sum(n.endswith(".tmp") for _, _, names in os.walk(world.root) for n in names)
        print(f"{landed} of {RUNS} commands were killed before they finished; "
              f"{leftovers} temporary files left (never read)", flush=True)
        check(landed > RUNS // 2, "too few kills landed inside a command")
        # Once they are an hour old, the next commands that write remove them from the folders
        # they write (the outbox and events folder on an append, the local root on a session).
        stale = time.time() - 7200
        for folder, _, names in os.walk(world.root):
            for name in names:
                if name.endswith(".tmp"):
                    os.utime(os.path.join(folder, name), (stale, stale))
        world.checked(["sync-probe", "sweep"], expect_ok=True)
        world.checked(["start", "--refresh"], expect_ok=True)
        left = [n for _, _, names in os.walk(world.root) for n in names if n.endswith(".tmp")]
        check(not left, f"temporaries older than an hour left after writing commands: {left}")
        world.checked(["start", "--refresh"], expect_ok=True)
        world.checked(["export"], expect_ok=True)
        check(not consistent(world), "inconsistent at the end")
    finally:
        world.close()


if not STRACE:
    print("SKIP: strace is not installed", flush=True)
    sys.exit(SKIP)
main([("killed_at_random_points", killed_at_random_points)])
