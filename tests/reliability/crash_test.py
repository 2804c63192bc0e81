"""Crash safety: writing commands killed with SIGKILL at random moments never leave a partial
or temporary .json where a reader takes it, and the next command succeeds. Seeded; the seed is
printed (ORVANTA_SEED repeats a run)."""

import collections
import os
import signal
import time

from reliability_checks import World, args, check, consistent, main, seeded

ORVANTA, SOURCE = args()
RUNS = int(os.environ.get("ORVANTA_CRASH_RUNS", "300"))

COMMANDS = [["scan"], ["start"], ["start", "--refresh"], ["mark-current", "--no-verify"],
            ["skip"], ["stop"], ["undo"], ["interval", "P1", "9", "crash"],
            ["category", "P2", "health"], ["exclude", "P3"], ["include", "P3"],
            ["sync-probe", "crash"], ["daily-check"], ["export"]]


def killed_at_random_points():
    rng = seeded("crash")
    world = World(ORVANTA, projects=[f"P{i}" for i in range(1, 13)])
    try:
        world.checked(["start"], expect_ok=True)
        # How long each command takes here, so that the kills spread over its whole run. The
        # spans follow the machine's load: the runs left alone are timed again as the test goes,
        # so a span measured while the machine was busy (or idle) does not stay behind once
        # that changes. (A run that ends before its kill is not counted: only the short ones
        # would be, and the spans would shrink towards the start of each command.)
        durations = {tuple(command): collections.deque(maxlen=3) for command in COMMANDS}

        def timed(command):
            started = time.monotonic()
            world.checked(command)
            durations[tuple(command)].append(time.monotonic() - started)

        def span(command):
            recent = sorted(durations[tuple(command)])
            return recent[len(recent) // 2]

        for command in COMMANDS:
            for _ in range(3):
                timed(command)
        landed = 0
        for run in range(RUNS):
            command = rng.choice(COMMANDS)
            delay = rng.uniform(0, span(command))
            process = world.popen(command)
            time.sleep(delay)
            process.send_signal(signal.SIGKILL)
            process.communicate()
            landed += process.returncode == -signal.SIGKILL
            problems = consistent(world)
            check(not problems, f"run {run}, {command} killed after {delay:.4f} s: {problems}")
            # The next command works on what was left.
            world.checked(["current"], expect_ok=True)
            if run % 3 == 0:
                timed(rng.choice(COMMANDS))
            if run % 3 == 1:
                # The command just killed, whole: its span keeps up with the load.
                timed(command)
        leftovers = sum(n.endswith(".tmp") for _, _, names in os.walk(world.root) for n in names)
        print(f"{landed} of {RUNS} commands were killed before they finished; "
              f"{leftovers} temporary files left (never read)", flush=True)
        spans = {" ".join(c): round(span(c), 4) for c in COMMANDS}
        check(landed > RUNS // 4, f"too few kills landed inside a command; spans now: {spans}")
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


main([("killed_at_random_points", killed_at_random_points)])
