#!/usr/bin/env python3
"""Runs console_demo in a tmux pane of 80 x 25: finds the frame, the banner
and the label's colours on the pane, types keys, and checks with stty that
the terminal is put back after a normal end, after Esc and after Ctrl-C.
Also checks the headless transcript. Exits 77 (skipped) without tmux."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from tmux_pane import FAILURES, Server, check, colours_at, same_stty  # noqa: E402
import tmux_pane  # noqa: E402

SKIP = 77
DEMO = os.path.abspath(sys.argv[1])
tmux = Server("twinscan-console-test-%d" % os.getpid())


def capture(target, escapes=False, history=False):
    args = ["capture-pane", "-p", "-t", target]
    if escapes:
        args.append("-e")
    if history:
        args += ["-S", "-50"]
    return tmux(*args, capture=True)


def wait_for(predicate, what):
    return tmux_pane.wait_for(predicate, what, 10.0)


def start(name, work, extra=""):
    files = {k: os.path.join(work, "%s.%s" % (name, k)) for k in ("before", "after", "rc")}
    # The shell traps SIGINT so that Ctrl-C reaches only the demo's handling
    # and the shell goes on to record the status and the terminal settings.
    script = ("trap : INT; stty -g > {before}; {demo} {extra}; echo $? > {rc}; "
              "stty -g > {after}; exec sleep 600").format(demo=DEMO, extra=extra, **files)
    tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", name, "sh -c '%s'" % script)
    wait_for(lambda: "\u2554" in capture(name), "the frame of " + name)
    return files


def finished(files):
    return tmux_pane.finished(files, "the end of the demo", 10.0)


def test_normal_end(work):
    files = start("normal", work)
    pane = capture("normal").split("\n")
    check(pane[0] == "\u2554" + "\u2550" * 77 + "\u2557", "top frame line: %r" % pane[0])
    check(pane[24].startswith("\u255a" + "\u2550" * 77 + "\u255d"), "bottom frame line")
    for row in range(1, 24):
        check(pane[row][0] in "\u2551\u2560" and pane[row][78] in "\u2551\u2563",
              "frame sides on row %d: %r" % (row + 1, pane[row]))
    banner = " TWINSCAN version 1.20, for Wildcat 4.x & 3.x BBS data files "
    check(pane[1][9:70] == banner, "banner on row 2 from column 10: %r" % pane[1])
    check(pane[4].startswith("\u2560\u2550"), "separator on row 5")
    # The label in the active colours (15 on 0), shown as yellow on blue.
    check(colours_at(capture("normal", escapes=True), "Reading MAKEWILD.DAT") == (93, 44),
          "label colours: %r" % (colours_at(capture("normal", escapes=True),
                                            "Reading MAKEWILD.DAT"),))
    # A smaller terminal shows the top left of the screen, clipped, and a
    # resize back redraws it whole.
    tmux("resize-window", "-t", "normal", "-x", "60", "-y", "20")
    small = wait_for(lambda: (lambda p: p if p[0] == "\u2554" + "\u2550" * 59 else None)(
        capture("normal").split("\n")), "the clipped screen")
    check(len(small) >= 20 and small[19].startswith("\u2551"), "clipped: no bottom line shown")
    tmux("resize-window", "-t", "normal", "-x", "80", "-y", "25")
    again = wait_for(lambda: (lambda p: p if len(p) > 24 and p[24].startswith("\u255a") else None)(
        capture("normal").split("\n")), "the redrawn screen")
    check(again[0] == pane[0] and again[11] == pane[11], "redrawn after the resize")
    # A key that is not allowed is dropped; then 's' is accepted as S.
    tmux("send-keys", "-t", "normal", "9")
    tmux("send-keys", "-t", "normal", "Up")
    time.sleep(0.2)
    check("Key:" not in capture("normal"), "a key outside the list is dropped")
    tmux("send-keys", "-t", "normal", "s")
    rc = finished(files)
    check(rc == "0", "normal end status %r" % rc)
    same_stty(files, "normal end")
    after = capture("normal", history=True)
    check("Key: S" in after and "Press a key [S,2-8]: S" in after,
          "the accepted key stays visible after the end")
    check("\u255a" in after and banner in after, "the final screen stays (main screen)")
    tmux("kill-session", "-t", "normal")


def test_interrupted(work):
    files = start("interrupt", work)
    tmux("send-keys", "-t", "interrupt", "C-c")
    rc = finished(files)
    check(rc == "130", "Ctrl-C status %r" % rc)
    same_stty(files, "Ctrl-C")
    tmux("kill-session", "-t", "interrupt")


def test_escape(work):
    files = start("escape", work)
    tmux("send-keys", "-t", "escape", "Escape")
    rc = finished(files)
    check(rc == "3", "Esc status %r" % rc)
    check("CANCELLED BY USER" in capture("escape", history=True), "cancelled text")
    same_stty(files, "Esc")
    tmux("kill-session", "-t", "escape")


def test_headless():
    env = dict(os.environ)
    env.pop("NO_COLOR", None)
    out = subprocess.run([DEMO], input=b"1s", stdout=subprocess.PIPE, env=env, check=False)
    check(out.returncode == 0, "headless status %d" % out.returncode)
    text = out.stdout.decode("utf-8")
    lines = text.split("\n")
    check(text.endswith("\n") and len(lines) == 25, "headless: 24 lines")
    check("\x1b" not in text and "\a" not in text, "headless: no escape sequence, no bell")
    check(all(line == line.rstrip(" ") for line in lines), "headless: trailing blanks trimmed")
    check("Key: S" in text and lines[0].startswith("\u2554"), "headless: the final screen")
    ended = subprocess.run([DEMO], input=b"", stdout=subprocess.PIPE, check=False)
    check(ended.returncode == 3 and b"CANCELLED BY USER" in ended.stdout,
          "end of input cancels the prompt")


def main():
    if len(sys.argv) != 2:
        print("usage: console_tmux_test.py CONSOLE_DEMO")
        return 2
    test_headless()
    if shutil.which("tmux") is None:
        print("tmux not found: skipped")
        return 1 if FAILURES else SKIP
    work = tempfile.mkdtemp(prefix="twinscan-console-")
    try:
        test_normal_end(work)
        test_escape(work)
        test_interrupted(work)
    finally:
        tmux("kill-server")
        shutil.rmtree(work, ignore_errors=True)
    print("failures: %d" % len(FAILURES) if FAILURES else "all passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
