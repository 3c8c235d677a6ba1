"""What the terminal tests share: a private tmux server, waits on a pane, the
colours and attributes of a captured pane, the SGR parameters of the bytes a
program sent, the locales at hand, and the shell's record of a run (its exit
status and the terminal settings before and after it)."""

import os
import re
import subprocess
import time

FAILURES = []
SGR = re.compile(r"\x1b\[([0-9;]*)m")
SGR_BYTES = re.compile(rb"\x1b\[([0-9;]*)m")
# The panes' locale, unless a test names another: the frame's glyphs as UTF-8.
UTF8_LOCALE = "C.UTF-8"


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)


def locale_codeset(name, locpath=None):
    """The codeset of a locale as the C library loads it (`locale charmap`);
    "ANSI_X3.4-1968", the C locale's, when it is not installed."""
    env = dict(os.environ, LC_ALL=name)
    if locpath:
        env["LOCPATH"] = locpath
    result = subprocess.run(["locale", "charmap"], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, check=False)
    return result.stdout.decode(errors="replace").strip()


class Server:
    """A tmux server of the test's own, on its own socket: call it with a
    tmux command and its arguments. Its panes run in UTF8_LOCALE."""

    def __init__(self, socket):
        self.socket = socket
        self.env = dict(os.environ, LC_ALL=UTF8_LOCALE)

    def __call__(self, *args, capture=False):
        # A server whose last session just ended may still be shutting down
        # when the next session is asked for; ask again then.
        for _ in range(20):
            result = subprocess.run(["tmux", "-L", self.socket, "-f", os.devnull, *args],
                                    stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, check=False, env=self.env)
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


def attributes_at(text, needle):
    """What is in force where needle starts in an -e capture: the fg and bg
    codes (None for the terminal's own) and the set of other SGR parameters
    (1 bold, 5 blink, 7 reverse)."""
    index = text.find(needle)
    if index < 0:
        return None
    fg, bg, others = None, None, set()
    for m in SGR.finditer(text, 0, index):
        for c in [int(c) if c else 0 for c in m.group(1).split(";")]:
            if c == 0:
                fg, bg, others = None, None, set()
            elif 30 <= c <= 37 or 90 <= c <= 97 or c == 39:
                fg = None if c == 39 else c  # 39 and 49: the terminal's own
            elif 40 <= c <= 47 or c == 49:
                bg = None if c == 49 else c
            elif 20 <= c <= 29:
                others.discard(c - 20 if c != 22 else 1)
            else:
                others.add(c)
    return fg, bg, others


def colours_at(text, needle):
    """The fg and bg SGR codes in force where needle starts in an -e capture."""
    found = attributes_at(text, needle)
    return None if found is None else found[:2]


def sgr_parameters(sent):
    """The parameters of every SGR sequence in the bytes a program sent."""
    return [int(c) if c else 0 for m in SGR_BYTES.finditer(sent) for c in m.group(1).split(b";")]


def is_colour_parameter(c):
    return 30 <= c <= 39 or 40 <= c <= 49 or 90 <= c <= 97 or 100 <= c <= 107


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
