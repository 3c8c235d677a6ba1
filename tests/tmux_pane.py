"""What the terminal tests share: a private tmux server, waits on a pane, the
colours of a captured pane, and the shell's record of a run (its exit status
and the terminal settings before and after it)."""

import os
import re
import subprocess
import time

FAILURES = []
SGR = re.compile(r"\x1b\[([0-9;]*)m")


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)


class Server:
    """A tmux server of the test's own, on its own socket: call it with a
    tmux command and its arguments."""

    def __init__(self, socket):
        self.socket = socket

    def __call__(self, *args, capture=False):
        # A server whose last session just ended may still be shutting down
        # when the next session is asked for; ask again then.
        for _ in range(20):
            result = subprocess.run(["tmux", "-L", self.socket, "-f", os.devnull, *args],
                                    stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, check=False)
            if b"server exited unexpectedly" not in result.stderr:
                break
            time.sleep(0.1)
        if result.returncode != 0 and args[0] != "kill-server":
            raise RuntimeError("tmux %s: %s" % (args[0], result.stderr.decode(errors="replace")))
        return result.stdout.decode("utf-8", errors="replace") if capture else ""


def wait_for(predicate, what, timeout, detail=lambda: ""):
    """The first true value of predicate(); raises, with detail(), when none
    comes within timeout seconds."""
    end = time.time() + timeout
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    extra = detail()
    raise RuntimeError("timed out waiting for " + what + ("\n" + extra if extra else ""))


def colours_at(text, needle):
    """The fg and bg SGR codes in force where needle starts in an -e capture."""
    index = text.find(needle)
    if index < 0:
        return None
    fg, bg = None, None
    for m in SGR.finditer(text, 0, index):
        for c in [int(c) if c else 0 for c in m.group(1).split(";")]:
            if c == 0:
                fg, bg = None, None
            elif 30 <= c <= 37 or 90 <= c <= 97 or c == 39:
                fg = c
            elif 40 <= c <= 47 or c == 49:
                bg = c
    return fg, bg


def finished(files, what, timeout, detail=lambda: ""):
    """The exit status the shell recorded, once it has also recorded the
    terminal settings after the run."""
    def done():
        if not os.path.exists(files["after"]):
            return None
        with open(files["after"]) as f:
            if not f.read().strip():
                return None
        with open(files["rc"]) as f:
            return f.read().strip()
    return wait_for(done, what, timeout, detail)


def same_stty(files, what):
    with open(files["before"]) as b, open(files["after"]) as a:
        before, after = b.read().strip(), a.read().strip()
    check(before != "" and before == after,
          "%s: terminal settings restored (%r vs %r)" % (what, before, after))
