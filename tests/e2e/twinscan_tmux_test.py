#!/usr/bin/env python3
"""Runs a whole scan of the demo BBS in a tmux pane of 80 x 25, as a sysop
would: waits for the prompt, types the mode key, and checks the phase labels
and their colours on the real terminal, the report, and with stty that the
terminal is put back, after a complete run and after Ctrl-C at the prompt.
Exits 77 (skipped) without tmux."""

import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from tmux_pane import FAILURES, Server, check, colours_at, same_stty  # noqa: E402
import tmux_pane  # noqa: E402

SKIP = 77
BINARY = os.path.abspath(sys.argv[1])
DEMO = os.path.abspath(sys.argv[2])
tmux = Server("twinscan-run-test-%d" % os.getpid())


def capture(target, escapes=False):
    args = ["capture-pane", "-p", "-t", target, "-S", "-30"]
    if escapes:
        args.append("-e")
    return tmux(*args, capture=True)


def wait_for(predicate, what):
    return tmux_pane.wait_for(predicate, what, 20.0, capture_all)


def capture_all():
    try:
        return "\n".join(capture(s) for s in ("scan", "interrupt"))
    except RuntimeError:
        return ""


def start(name, work, bbs):
    files = {k: os.path.join(work, "%s.%s" % (name, k)) for k in ("before", "after", "rc", "err")}
    script = ("trap : INT; cd {bbs}; stty -g > {before}; "
              "TWINSCAN_DRIVE_C={drive} {binary} 2> {err}; echo $? > {rc}; "
              "stty -g > {after}; exec sleep 600").format(
                  bbs=bbs, drive=os.path.dirname(bbs), binary=BINARY, **files)
    tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", name,
         "env -u NO_COLOR TERM=xterm-256color sh -c '%s'" % script)
    wait_for(lambda: "[S,2-8]:" in capture(name), "the prompt of " + name)
    return files


def finished(files):
    return tmux_pane.finished(files, "the end of the run", 20.0, capture_all)


def test_scan(work, bbs):
    files = start("scan", work, bbs)
    pane = capture("scan")
    check("\u2554" + "\u2550" * 77 + "\u2557" in pane, "the frame's top line")
    check("System memory allows processing up to 13049 files." in pane, "the capacity line")
    check(colours_at(capture("scan", escapes=True), "Enter S for SmartMode") == (93, 44),
          "the prompt in the active colours, yellow on blue")
    tmux("send-keys", "-t", "scan", "5")
    rc = finished(files)
    check(rc == "0", "complete run status %r" % rc)
    same_stty(files, "complete run")
    with open(files["err"]) as f:
        check(f.read() == "", "nothing on stderr after a complete run")
    text = capture("scan", escapes=True)
    plain = capture("scan")
    # Done labels in 11 on 0 show light cyan on blue; the last one is active.
    for label in ("Reading MAKEWILD.DAT", "Reading file records:", "Sorting File Data",
                  "Writing output file: TWINSCAN.RPT"):
        check(colours_at(text, label) == (96, 44),
              "%s in the done colours: %r" % (label, colours_at(text, label)))
    check(colours_at(text, "Output file is complete.") == (93, 44),
          "completion in the active colours: %r" % (colours_at(text, "Output file is complete."),))
    check("The Night Owl BBS" in plain, "the BBS name")
    check("Comparing the first 5 characters" in plain, "the mode line")
    check(re.search(r"Reading file records: +95 ", plain) is not None, "the record counter")
    report = os.path.join(bbs, "TWINSCAN.RPT")
    check(os.path.exists(report), "the report was written")
    if os.path.exists(report):
        with open(report, "rb") as f:
            data = f.read()
        check(b"Listing of files where 5 characters match\r\n" in data, "the report's title")
    tmux("kill-session", "-t", "scan")


def test_interrupt(work, bbs):
    report = os.path.join(bbs, "TWINSCAN.RPT")
    if os.path.exists(report):
        os.remove(report)
    files = start("interrupt", work, bbs)
    tmux("send-keys", "-t", "interrupt", "C-c")
    rc = finished(files)
    check(rc == "130", "Ctrl-C status %r" % rc)
    same_stty(files, "Ctrl-C")
    check(not os.path.exists(report), "no report after Ctrl-C")
    tmux("kill-session", "-t", "interrupt")


def main():
    if len(sys.argv) != 3:
        print("usage: twinscan_tmux_test.py TWINSCAN DEMO_DIR")
        return 2
    if shutil.which("tmux") is None:
        print("tmux not found: skipped")
        return SKIP
    work = tempfile.mkdtemp(prefix="twinscan-run-")
    try:
        tree = os.path.join(work, "C")
        shutil.copytree(os.path.join(DEMO, "C"), tree)
        bbs = os.path.join(tree, "WILDCAT")
        test_scan(work, bbs)
        test_interrupt(work, bbs)
    finally:
        tmux("kill-server")
        shutil.rmtree(work, ignore_errors=True)
    print("failures: %d" % len(FAILURES) if FAILURES else "all passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
