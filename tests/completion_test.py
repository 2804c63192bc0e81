"""Project-id completion in the real interactive bash, zsh and fish, as a user meets it: a Tab
typed on a terminal, then Return, and the arguments the command received. `Orvanta` is a shell
function here that prints its arguments, so each case shows exactly what the completed and
quoted line passes on.

Usage: /usr/bin/python3 completion_test.py COMPLETIONS_FOLDER (the built completion files)"""

import json
import os
import shutil
import sys
import tempfile
import unittest

import pexpect

COMPLETIONS = None
PATIENCE = 20

# Project ids a Taskwarrior user has, and what typing a prefix then Tab must pass on.
IDS = ["Reading list", "Reading.Novels", "it's mine", 'say "hi" #now', "été ✓ café",
       "Ly8uI2oP6aS4dF1gH9jKzX", "ab:cd=ef", "Work\\Admin"]
CASES = [
    ("Read", "Reading "),  # two matches: completes their common part only
    ("Reading\\ l", "Reading list"),
    ("'Reading l", "Reading list"),
    ("it", "it's mine"),
    ("say", 'say "hi" #now'),
    ("été", "été ✓ café"),
    ("Ly8", "Ly8uI2oP6aS4dF1gH9jKzX"),
    ("ab:c", "ab:cd=ef"),
    ("Wor", "Work\\Admin"),  # a backslash neither doubled nor taken as an escape
]


def snapshot(ids):
    """The snapshot as Orvanta writes it: pretty-printed, keys sorted, two spaces."""
    projects = [{"id": pid, "name": "Project " + pid, "children": []} for pid in ids]
    return json.dumps({"projects": projects, "scanned_at": "2024-06-01T00:00:00.000Z"},
                      indent=2, sort_keys=True, ensure_ascii=False)


class Shell:
    """One interactive shell on a pseudo-terminal with the completion loaded."""

    PROMPT = "READY> "

    def __init__(self, name, env, home):
        completions = COMPLETIONS
        if name == "bash":
            argv = ["bash", "--norc", "--noprofile", "-i"]
            setup = ['PS1="%s"' % self.PROMPT, "bind 'set show-all-if-ambiguous off'",
                     "bind 'set bell-style none'",
                     "source %s/Orvanta.bash" % completions,
                     "Orvanta() { for a in \"$@\"; do printf '<%s>' \"$a\"; done; echo; }"]
        elif name == "zsh":
            argv = ["zsh", "-f", "-i"]
            setup = ["PROMPT='%s'" % self.PROMPT, "unsetopt beep",
                     "fpath=(%s $fpath)" % completions,
                     "autoload -Uz compinit && compinit -u -d %s/zcompdump" % home,
                     "Orvanta() { for a in \"$@\"; do printf '<%s>' \"$a\"; done; echo; }"]
        else:
            argv = ["fish", "--no-config", "-i"]
            setup = ["function fish_prompt; printf '%s'; end" % self.PROMPT,
                     "function fish_greeting; end",
                     "source %s/Orvanta.fish" % completions,
                     "function Orvanta; for a in $argv; printf '<%s>' $a; end; echo; end"]
        self.child = pexpect.spawn(argv[0], argv[1:], env=env, encoding="utf-8",
                                   timeout=PATIENCE, dimensions=(40, 200))
        for line in setup:
            self.child.sendline(line)
        self.marker = 0

    def passes(self, typed):
        """What `Orvanta history TYPED<Tab><Return>` passes as its second argument."""
        self.marker += 1
        self.child.sendline("echo MARK%d''" % self.marker)
        self.child.expect("MARK%d\r\n" % self.marker)
        # The shell reads keys in order and completes before it reads the next one: Tab, then
        # Ctrl-E (end of line) and Return.
        self.child.send("Orvanta history " + typed + "\t\x05\r")
        self.child.expect(r"<history><([^\r\n]*)>\r\n")
        return self.child.match.group(1)

    def close(self):
        self.child.sendline("exit")
        self.child.close(force=True)


class CompletionTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="orvanta-completion-")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
                    "TERM": "xterm", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def write_snapshot(self, folder, ids):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "snapshot.json"), "w", encoding="utf-8") as f:
            f.write(snapshot(ids))

    def test_ids_complete_whole_and_quoted_from_the_default_folder(self):
        # Nothing set: Orvanta's own default local root under the XDG data home.
        self.write_snapshot(os.path.join(self.home, ".local", "share", "orvanta"), IDS)
        for name in ("bash", "zsh", "fish"):
            shell = Shell(name, self.env, self.home)
            try:
                for typed, expected in CASES:
                    if name != "bash" and typed == "Read":
                        continue  # menus differ: only bash's common-prefix insertion is fixed
                    with self.subTest(shell=name, typed=typed):
                        got = shell.passes(typed)
                        self.assertEqual(got.rstrip(" ") if expected.endswith(" ") else got,
                                         expected.rstrip(" "))
            finally:
                shell.close()

    def test_the_local_root_variable_and_the_data_home_are_followed(self):
        chosen = os.path.join(self.root, "chosen root")
        self.write_snapshot(chosen, ["Only here"])
        data = os.path.join(self.root, "data")
        self.write_snapshot(os.path.join(data, "orvanta"), ["From data home"])
        for name in ("bash", "zsh", "fish"):
            for extra, typed, expected in (
                    ({"ORVANTA_LOCAL_ROOT": chosen}, "Onl", "Only here"),
                    ({"XDG_DATA_HOME": data}, "Fro", "From data home")):
                with self.subTest(shell=name, env=extra):
                    shell = Shell(name, dict(self.env, **extra), self.home)
                    try:
                        self.assertEqual(shell.passes(typed), expected)
                    finally:
                        shell.close()


if __name__ == "__main__":
    COMPLETIONS = os.path.abspath(sys.argv[1])
    program = unittest.main(argv=[sys.argv[0], "-v"], exit=False)
    sys.exit(0 if program.result.wasSuccessful() else 1)
