"""I/O errors: for every writing command, EIO or ENOSPC injected (strace --inject) at each
openat for writing, write, fsync, rename, renameat2 and link that touches the roots, one at a
time; then
each root on a full and on a read-only tmpfs. A command exits 0 only when its effect is stored
as a clean run stores it, never leaves a partial file where a reader takes it, and a clean
re-run afterwards succeeds."""

import os
import re
import shutil
import subprocess
import tempfile

from reliability_checks import (SKIP, World, args, check, consistent, effects, main)

ORVANTA, SOURCE = args()
STRACE = shutil.which("strace")

# Each writing command, from a state in which it has something to do.
COMMANDS = [["scan"], ["start", "--refresh"], ["mark-current", "--no-verify"], ["skip"],
            ["undo"], ["stop"], ["interval", "P1", "21", "why"], ["category", "P2", "health"],
            ["exclude", "P3"], ["sync-probe", "io"], ["daily-check"]]
SYSCALLS = ["openat", "write", "fsync", "rename", "renameat2", "link"]
ERRORS = {"openat": ["EIO"], "write": ["EIO", "ENOSPC"], "fsync": ["EIO", "ENOSPC"],
          "rename": ["EIO"], "renameat2": ["EIO"], "link": ["EIO"]}
# strace pads the process id to five columns: one space or more follows it.
LINE = re.compile(r"^\d+\s+(\w+)\((.*)$")


def stored_as(actual, expected):
    """The clean run's files exactly, and every event it appended. A log folder that cannot be
    listed reads as empty, so a scan may then record its projects as discovered once more:
    extra events are allowed, missing ones are not."""
    if actual["files"] != expected["files"]:
        return False
    left = list(actual["log"])
    for record in expected["log"]:
        if record not in left:
            return False
        left.remove(record)
    return True


def template():
    """A world with a review under way: scanned, started, one project reviewed."""
    world = World(ORVANTA)
    world.checked(["start"], expect_ok=True)
    world.checked(["mark-current", "--no-verify"], expect_ok=True)
    # Folders exist and the session lock file was made: what is left to write is the command's.
    return world


def copy_of(world):
    copy = World(ORVANTA)
    for name in ("local", "shared"):
        shutil.rmtree(os.path.join(copy.root, name), ignore_errors=True)
        shutil.copytree(os.path.join(world.root, name), os.path.join(copy.root, name),
                        symlinks=True)
    return copy


def touching_roots(world, command):
    """(syscall, k) for each traced call that touches the roots: the k-th call of that syscall
    in the process, counted over all its calls, as --inject's `when` counts."""
    log = os.path.join(world.root, "trace.log")
    status, _, _, _ = world.run(command, prefix=[STRACE, "-f", "-qq", "-y", "-o", log,
                                                 "-e", "trace=" + ",".join(SYSCALLS)])
    check(status == 0, f"{command}: the traced clean run failed")
    counts = {}
    targets = []
    roots = (world.local, world.shared)
    with open(log, errors="replace") as f:
        for line in f:
            match = LINE.match(line)
            if not match:
                continue
            name = match.group(1)
            counts[name] = counts.get(name, 0) + 1
            # Opens for writing only: a file or folder that cannot be read counts as absent by
            # design (the hostile-input tables cover that side).
            if name == "openat" and not re.search(r"O_WRONLY|O_RDWR|O_CREAT", match.group(2)):
                continue
            if any(root in match.group(2) for root in roots):
                targets.append((name, counts[name]))
    os.unlink(log)
    return targets


def injected_errors():
    base = template()
    runs = stored = 0
    try:
        for command in COMMANDS:
            # The traced run is the clean run: tracing alone changes nothing.
            clean = copy_of(base)
            targets = touching_roots(clean, command)
            expected = effects(clean)
            clean.close()
            check(targets, f"{command}: no call touched the roots")
            for name, k in targets:
                for error in ERRORS[name]:
                    world = copy_of(base)
                    try:
                        injection = f"inject={name}:error={error}:when={k}"
                        status, value, out, err = world.run(
                            command, prefix=[STRACE, "-f", "-qq", "-o", "/dev/null",
                                             "-e", "trace=" + name, "-e", injection])
                        runs += 1
                        where = f"{command} with {error} at {name} #{k}"
                        check(value is not None and status in (0, 1),
                              f"{where}: status {status}, output {out[:200]!r}")
                        problems = consistent(world)
                        check(not problems, f"{where}: {problems}")
                        if status == 0:
                            stored += 1
                            check(stored_as(effects(world), expected),
                                  f"{where}: exit 0 but the effect differs from a clean run")
                        else:
                            check(value.get("ok") is False and value.get("error"),
                                  f"{where}: {value}")
                        # A clean re-run of the same command succeeds on what was left.
                        status, value, out, err = world.run(command)
                        check(status == 0 or command[0] in ("undo", "stop"),
                              f"{where}: the clean re-run failed: {value}")
                        check(not consistent(world), f"{where}: inconsistent after the re-run")
                    finally:
                        world.close()
        print(f"{runs} injected runs, {stored} of them exited 0 with the effect stored",
              flush=True)
    finally:
        base.close()


def mount(kind, target, size):
    options = f"size={size}"
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", options, kind, target],
                            capture_output=True, text=True)
    return result.returncode == 0


def full_and_read_only():
    if os.geteuid() != 0:
        print("SKIP full and read-only file systems: mounting a tmpfs needs root", flush=True)
        return
    base = template()
    try:
        for root in ("local", "shared"):
            for state in ("full", "read-only"):
                for command in COMMANDS:
                    clean = copy_of(base)
                    clean.checked(command, expect_ok=True)
                    expected = effects(clean)
                    clean.close()
                    world = copy_of(base)
                    folder = os.path.join(world.root, root)
                    saved = os.path.join(world.root, root + ".saved")
                    os.rename(folder, saved)
                    os.makedirs(folder)
                    if not mount("orvanta-rel", folder, "4m"):
                        print("SKIP full and read-only file systems: mount failed", flush=True)
                        world.close()
                        return
                    try:
                        shutil.copytree(saved, folder, symlinks=True, dirs_exist_ok=True)
                        filler = os.path.join(folder, "filler")
                        if state == "full":
                            with open(filler, "wb") as f:
                                try:
                                    while True:
                                        f.write(b"\0" * 65536)
                                except OSError:
                                    pass
                        else:
                            subprocess.run(["mount", "-o", "remount,ro", folder], check=True)
                        where = f"{command} with the {root} root {state}"
                        status, value, out, err = world.run(command)
                        check(value is not None and status in (0, 1), f"{where}: {out[:200]!r}")
                        check(not consistent(world), f"{where}: {consistent(world)}")
                        if status == 0:
                            check(stored_as(effects(world), expected),
                                  f"{where}: exit 0 but the effect was not stored")
                        # Space or write access back: the command succeeds.
                        if state == "full":
                            os.unlink(filler)
                        else:
                            subprocess.run(["mount", "-o", "remount,rw", folder], check=True)
                        status, value, out, err = world.run(command)
                        check(status == 0 or command[0] in ("undo", "stop"),
                              f"{where}: the re-run failed: {value}")
                    finally:
                        subprocess.run(["umount", "-l", folder], capture_output=True)
                        world.close()
    finally:
        base.close()


if not STRACE:
    print("SKIP: strace is not installed")
    raise SystemExit(SKIP)
main([("injected_errors", injected_errors), ("full_and_read_only", full_and_read_only)])
