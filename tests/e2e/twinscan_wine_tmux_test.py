#!/usr/bin/env python3
"""twinscan.exe under wine in a tmux pane, its keys from the console: wine's
console on a Unix terminal delivers the key events that the prompt reads and
Ctrl-C to the control handler. Wine takes the console's ANSI mode but acts
on its sequences only in part (the live screen comes out garbled), so the
keys' runs take the screen as the final text (TERM=dumb) and the colours
cannot be checked here. Checks a
scan typed at the prompt (a key it refuses, the mode key, the key that ends
the sort pause; the question as one plain line), Esc at the prompt, and Ctrl-C at the prompt: the exit
statuses, the report, the stderr line, and the terminal settings put back;
and a report on standard output at the console, which must come after the
screen drawn there.
Exits 77 (skipped) without tmux."""

import os
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from tmux_pane import FAILURES, Server, check, same_stty  # noqa: E402
import tmux_pane  # noqa: E402
from wine_host import DemoCopy, parse_arguments, windows_command, windows_path  # noqa: E402

SKIP = 77
ARGS = parse_arguments(__doc__)
tmux = Server("twinscan-wine-test-%d" % os.getpid())
# Wine's first start in a fresh prefix sets it up first.
TIMEOUT = 60.0


def capture(target):
    return tmux("capture-pane", "-p", "-t", target, "-S", "-40", capture=True)


def console_is_raw(target):
    """Whether wine's console has taken the pane's terminal (keys typed
    before that would be the line discipline's, not the console's)."""
    tty = tmux("display", "-p", "-t", target, "#{pane_tty}", capture=True).strip()
    settings = os.popen("stty -a -F %s 2>/dev/null" % tty).read()
    return "-icanon" in settings


def start(name, tree, args=(), term="dumb", keys_typed=True):
    """The run in a pane of its own; with `keys_typed`, once wine's console
    has taken the terminal, so that keys sent then are the console's."""
    files = {k: os.path.join(tree.work, "%s.%s" % (name, k))
             for k in ("before", "after", "rc", "err")}
    command = " ".join("'%s'" % part for part in windows_command(ARGS, *args))
    script = ("trap : INT; cd '{bbs}'; stty -g > {before}; "
              "TERM={term} TWINSCAN_DRIVE_C='{drive}' {command} 2> {err}; echo $? > {rc}; "
              "stty -g > {after}; exec sleep 600").format(
                  bbs=tree.bbs(), drive=windows_path(tree.drive()), command=command, term=term,
                  **files)
    tmux("new-session", "-d", "-x", "100", "-y", "30", "-s", name, script)
    if keys_typed:
        tmux_pane.wait_for(lambda: console_is_raw(name), "wine's console in " + name, TIMEOUT,
                           lambda: capture(name))
    return files


def finished(files, name):
    return tmux_pane.finished(files, "the end of " + name, TIMEOUT, lambda: capture(name))


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def test_scan(tree):
    files = start("scan", tree)
    # Queued in the console until the prompt reads them: x is refused.
    for key in ("x", "5", "Space"):
        tmux("send-keys", "-t", "scan", key)
        time.sleep(0.2)
    rc = finished(files, "scan")
    check(rc == "0", "typed scan: status %r" % rc)
    same_stty(files, "typed scan")
    pane = capture("scan")
    check("Comparing the first 5 characters" in pane, "typed scan: the mode line\n" + pane)
    check("\u2554" + "\u2550" * 77 + "\u2557" in pane, "typed scan: the frame in UTF-16 text")
    # TERM=dumb: the question as one plain line, the key taken after it.
    check("Enter S for SmartMode, or # of matching characters [S,2-8]: 5" in pane.split("\n"),
          "typed scan: the question's line and its key\n" + pane)
    check(read(files["err"]) == "", "typed scan: nothing on stderr, not %r" % read(files["err"]))
    report = os.path.join(tree.bbs(), "TWINSCAN.RPT")
    check(os.path.exists(report), "typed scan: the report")
    tmux("kill-session", "-t", "scan")


def test_cancel(tree):
    files = start("cancel", tree)
    tmux("send-keys", "-t", "cancel", "Escape")
    rc = finished(files, "cancel")
    check(rc == "3", "Esc at the prompt: status %r" % rc)
    same_stty(files, "Esc at the prompt")
    check(" CANCELLED BY USER " in capture("cancel"), "Esc at the prompt: the cancel line")
    tmux("kill-session", "-t", "cancel")


def test_interrupt(tree):
    report = os.path.join(tree.bbs(), "TWINSCAN.RPT")
    if os.path.exists(report):
        os.remove(report)
    files = start("interrupt", tree)
    # The run is at its prompt well within this; Ctrl-C before the control
    # handler is set up would end it otherwise.
    time.sleep(2.0)
    tmux("send-keys", "-t", "interrupt", "C-c")
    rc = finished(files, "interrupt")
    check(rc == "130", "Ctrl-C: status %r" % rc)
    same_stty(files, "Ctrl-C")
    check(read(files["err"]) == "twinscan: interrupted (Ctrl-C)\n",
          "Ctrl-C: the stderr line %r" % read(files["err"]))
    check(not os.path.exists(report), "Ctrl-C: no report")
    tmux("kill-session", "-t", "interrupt")


def test_report_on_console(tree):
    """-o - at the console: the screen is drawn there live and the report,
    on standard output, is the same console; its bytes must wait for the
    end of the screen, not land inside it while the run draws."""
    files = start("stdout", tree, args=("-n", "5", "-b", "-o", "-"), term="xterm",
                  keys_typed=False)
    rc = finished(files, "stdout")
    check(rc == "0", "-o - at the console: status %r" % rc)
    same_stty(files, "-o - at the console")
    pane = tmux("capture-pane", "-p", "-t", "stdout", "-S", "-200", capture=True)
    last_label = pane.find("Output file is complete.")
    title = pane.find("Listing of files where 5 characters match")
    check(0 <= last_label < title,
          "-o - at the console: the report after the screen's last label\n" + pane)
    check("WCSTAT2 .ZIP" in pane[title:], "-o - at the console: the report to its last line")
    check(read(files["err"]) == "", "-o - at the console: nothing on stderr, not %r" % read(files["err"]))
    tmux("kill-session", "-t", "stdout")


def main():
    if shutil.which("tmux") is None:
        print("tmux not found: skipped")
        return SKIP
    tree = DemoCopy(ARGS.demo, "wine-tmux")
    try:
        test_scan(tree)
        test_cancel(tree)
        test_interrupt(tree)
        test_report_on_console(tree)
    finally:
        tmux("kill-server")
        tree.remove()
    print("failures: %d" % len(FAILURES) if FAILURES else "all passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
