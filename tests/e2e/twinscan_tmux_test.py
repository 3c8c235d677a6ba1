#!/usr/bin/env python3
"""Runs a whole scan of the demo BBS in a tmux pane of 80 x 25, as a sysop
would: waits for the prompt, types the mode key, and checks the phase labels
and their colours on the real terminal, the report, and with stty that the
terminal is put back: after a complete run (and the frame on a taller and
wider pane, 100 x 40), in colour and without colours
(NO_COLOR, TERM=vt100: bold and normal, and no colour code in the bytes
sent); after Ctrl-C at the prompt; after SIGTERM at the prompt and SIGHUP
during an error screen's wait; and after a second signal right behind the
first, while the run puts the terminal back. Then `twinscan > out.txt`,
which must still show its prompt in the pane, and `twinscan -n 5 -b -o -`,
whose report follows the final screen in the pane; `twinscan -L -s -b -o -
| less`, which leaves the pane and its keyboard to less, and `twinscan -n 5
> out.txt`, which draws nothing; TERM=dumb and unset, where the question
is one plain line. Monochrome also where only terminfo says so (a
colourless entry made with tic, where the build asks terminfo). Then, under an
interactive shell with job control, suspends the run at the prompt (Ctrl-Z,
and SIGTSTP from outside), checks the shell's terminal, and resumes it with
fg: the whole screen comes back and the run goes on; and Ctrl-Z where no
shell can resume the run, whose stop is discarded: the run takes the
terminal back at once. Then the charsets: the
C locale's ASCII, TWINSCAN_CHARSET over the locale, and ISO-8859-1 where a
locale of it can be made; and the two tones of an error screen as bells, or
on the Linux console (TERM=linux) as the console's own tone sequences.
Panes run in C.UTF-8 unless a run says otherwise. Exits 77 (skipped)
without tmux or without a C.UTF-8 locale.

    twinscan_tmux_test.py TWINSCAN DEMO_DIR MKWILDCAT"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from demo_tree import copy_drive  # noqa: E402
from tmux_pane import (FAILURES, Server, attributes_at, check, colours_at,  # noqa: E402
                       is_colour_parameter, same_stty, sgr_parameters)
import tmux_pane  # noqa: E402

SKIP = 77
BINARY = os.path.abspath(sys.argv[1])
DEMO = os.path.abspath(sys.argv[2])
MKWILDCAT = os.path.abspath(sys.argv[3])
tmux = Server("twinscan-run-test-%d" % os.getpid())
SESSIONS = []
COLOUR = "-u NO_COLOR TERM=xterm-256color"


def capture(target, escapes=False):
    args = ["capture-pane", "-p", "-t", target, "-S", "-30"]
    if escapes:
        args.append("-e")
    return tmux(*args, capture=True)


def wait_for(predicate, what):
    return tmux_pane.wait_for(predicate, what, 20.0, capture_all)


def capture_all():
    texts = []
    for session in SESSIONS:
        try:
            texts.append("== %s\n%s" % (session, capture(session)))
        except RuntimeError:
            pass
    return "\n".join(texts)


def start(name, work, bbs, env=COLOUR, cwd=None, arguments="", wait_for_prompt=True,
          record=False, size=(80, 25)):
    """Starts the program in a pane of its own, from `cwd` (the BBS
    directory by default), in the environment `env` (arguments of env(1)),
    with `arguments` after its name (the file names below fill in), and
    waits for its prompt. The files: the terminal settings before and after
    the run, its exit status, its stderr, its process id and a file for its
    standard output; with `record`, also every byte the pane was sent
    ("raw"), the program's from its first on. `size`: the pane's columns
    and rows."""
    files = {k: os.path.join(work, "%s.%s" % (name, k))
             for k in ("before", "after", "rc", "err", "pid", "sh", "out", "raw", "go")}
    # The program is exec'd by a shell that first writes its own pid, so
    # that the pid is the program's. A recorded run waits until the pane's
    # output is piped to the file.
    wait = "while [ ! -e {go} ]; do sleep 0.02; done\n" if record else ""
    with open(files["sh"], "w") as f:
        f.write(("trap : INT\ncd {cwd}\n" + wait + "stty -g > {before}\n"
                 "TWINSCAN_DRIVE_C={drive} sh -c 'echo $$ > {pid}; exec {binary} {arguments}' "
                 "2> {err}\n"
                 "echo $? > {rc}\nstty -g > {after}\nexec sleep 600\n").format(
                     cwd=cwd or bbs, drive=os.path.dirname(bbs), binary=BINARY,
                     arguments=arguments.format(**files), **files))
    SESSIONS.append(name)
    tmux("new-session", "-d", "-x", str(size[0]), "-y", str(size[1]), "-s", name,
         "env %s sh %s" % (env, files["sh"]))
    if record:
        tmux("pipe-pane", "-t", name, "cat > %s" % files["raw"])
        open(files["go"], "w").close()
    if wait_for_prompt:
        wait_for(lambda: "[S,2-8]:" in capture(name), "the prompt of " + name)
    return files


def pid_of(files):
    with open(files["pid"]) as f:
        return int(f.read().strip())


def stderr_of(files):
    with open(files["err"]) as f:
        return f.read()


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


def test_tall_terminal(work, bbs):
    """A pane taller and wider than 80 by 24: the frame takes its height,
    its bottom line on the last row and empty rows below the text's rows 2
    to 23; the screen stands in columns 1 to 80."""
    files = start("tall", work, bbs, size=(100, 40))
    rows = tmux("capture-pane", "-p", "-t", "tall", capture=True).split("\n")[:40]
    side = "\u2551" + " " * 77 + "\u2551"
    check(len(rows) == 40 and rows[0].rstrip() == "\u2554" + "\u2550" * 77 + "\u2557",
          "tall: the frame's top line on row 1: %r" % rows[:1])
    check(len(rows) == 40 and rows[39].rstrip() == "\u255a" + "\u2550" * 77 + "\u255d",
          "tall: the frame's bottom line on row 40: %r" % rows[-1:])
    check("System memory allows processing up to 13049 files." in rows[21],
          "tall: the capacity line stays on row 22: %r" % rows[21:22])
    check(all(row.rstrip() == side for row in rows[23:39]),
          "tall: rows 24 to 39 are the frame's sides alone: %r" % rows[23:39])
    check(all(len(row.rstrip()) <= 80 for row in rows), "tall: nothing beyond column 80")
    tmux("send-keys", "-t", "tall", "5")
    check(finished(files) == "0", "tall: complete run")
    tmux("kill-session", "-t", "tall")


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


def sent(files):
    """The bytes a recorded run has sent so far (the file comes when the
    pipe's reader has started)."""
    try:
        with open(files["raw"], "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def test_monochrome(work, bbs):
    # Both ways to monochrome map every pair to grey or bright white on
    # black, and send those without a colour code: normal and bold. The
    # active and done labels alike in bold.
    variants = [("nocolor", "NO_COLOR=1 TERM=xterm-256color"),
                ("vt100", "-u NO_COLOR TERM=vt100")]
    # A terminal whose terminfo entry has no colours, of a name that says
    # nothing: terminfo's word decides, where the build asks it.
    if os.environ.get("TWINSCAN_TERMINFO_BUILT") == "1":
        terminfo = make_terminfo(work)
        if terminfo is None:
            check(False, "tic could not make the colourless terminfo entry")
        else:
            variants.append(("terminfo", "-u NO_COLOR TERM=twinscan-nocolor TERMINFO=" + terminfo))
    else:
        print("built without terminfo: the colourless terminfo entry is not tried")
    for name, env in variants:
        files = start(name, work, bbs, env=env, record=True)
        check(attributes_at(capture(name, escapes=True), "Enter S for SmartMode") ==
              (None, None, {1}), "%s: the prompt in bold, no colour: %r"
              % (name, attributes_at(capture(name, escapes=True), "Enter S for SmartMode")))
        tmux("send-keys", "-t", name, "5")
        rc = finished(files)
        check(rc == "0", "%s: complete run status %r" % (name, rc))
        same_stty(files, name)
        check(stderr_of(files) == "", "%s: nothing on stderr" % name)
        text = capture(name, escapes=True)
        for label in ("Reading MAKEWILD.DAT", "Reading file records:", "Sorting File Data",
                      "Writing output file: TWINSCAN.RPT", "Output file is complete."):
            check(attributes_at(text, label) == (None, None, {1}),
                  "%s: %s in bold: %r" % (name, label, attributes_at(text, label)))
        check(attributes_at(text, "System memory allows") == (None, None, set()),
              "%s: the frame's text normal: %r" % (name, attributes_at(text, "System memory")))
        check(re.search(r"\x1b\[(?:[0-9;]*;)?4[1-7](?:;[0-9;]*)?m", text) is None,
              "%s: no coloured background anywhere" % name)
        check(re.search(r"Reading file records: +95 ", capture(name)) is not None,
              "%s: the record counter" % name)
        parameters = sgr_parameters(sent(files))
        check(1 in parameters and not any(is_colour_parameter(c) for c in parameters),
              "%s: bold and no colour code in the bytes sent: %r"
              % (name, sorted(set(parameters))))
        tmux("kill-session", "-t", name)


def make_terminfo(work):
    """A terminfo directory of the test's own holding twinscan-nocolor, an
    xterm without colours; None where tic cannot make it."""
    if shutil.which("tic") is None:
        return None
    directory = os.path.join(work, "terminfo")
    source = os.path.join(work, "nocolor.ti")
    with open(source, "w") as f:
        f.write("twinscan-nocolor|xterm without colours,\n"
                "\tcolors@, pairs@, setaf@, setab@, setf@, setb@, op@, use=xterm,\n")
    made = subprocess.run(["tic", "-x", "-o", directory, source], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, check=False)
    return directory if made.returncode == 0 else None


def test_signals(work, bbs):
    report = os.path.join(bbs, "TWINSCAN.RPT")
    # SIGTERM while the run waits at the prompt.
    if os.path.exists(report):
        os.remove(report)
    files = start("term", work, bbs)
    os.kill(pid_of(files), signal.SIGTERM)
    rc = finished(files)
    check(rc == "143", "SIGTERM at the prompt: status %r" % rc)
    same_stty(files, "SIGTERM at the prompt")
    check("interrupted (Terminated)" in stderr_of(files),
          "SIGTERM at the prompt: stderr %r" % stderr_of(files))
    check(not os.path.exists(report), "no report after SIGTERM")
    tmux("kill-session", "-t", "term")

    # SIGHUP during the five seconds of an error screen (MAKEWILD.DAT is
    # found nowhere from an empty directory): the error's line stays.
    empty = os.path.join(os.path.dirname(bbs), "EMPTY")
    os.makedirs(empty, exist_ok=True)
    files = start("hangup", work, bbs, cwd=empty)
    tmux("send-keys", "-t", "hangup", "5")
    wait_for(lambda: "PLEASE WRITE DOWN THE ERROR INFORMATION" in capture("hangup"),
             "the error screen")
    os.kill(pid_of(files), signal.SIGHUP)
    rc = finished(files)
    check(rc == "129", "SIGHUP during the error wait: status %r" % rc)
    same_stty(files, "SIGHUP during the error wait")
    err = stderr_of(files)
    check("MAKEWILD.DAT" in err and "interrupted (Hangup)" in err,
          "SIGHUP during the error wait: stderr %r" % err)
    tmux("kill-session", "-t", "hangup")

    # A second SIGTERM right behind the first lands while the run leaves
    # through its shutdown and puts the terminal back (or, the later ones,
    # once the handlers are gone): whichever, the terminal is as it was and
    # the status says SIGTERM.
    for n, delay in enumerate((0.0, 0.001, 0.005, 0.02)):
        name = "again%d" % n
        files = start(name, work, bbs)
        pid = pid_of(files)
        os.kill(pid, signal.SIGTERM)
        time.sleep(delay)
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass  # already gone
        rc = finished(files)
        check(rc == "143", "a second SIGTERM after %g s: status %r" % (delay, rc))
        same_stty(files, "a second SIGTERM after %g s" % delay)
        tmux("kill-session", "-t", name)


def test_redirected(work, bbs):
    # Standard output to a file, keys from the terminal: the live screen is
    # drawn on the terminal all the same, and the file gets the final screen.
    files = start("redirected", work, bbs, arguments="> {out}")
    check("System memory allows processing up to 13049 files." in capture("redirected"),
          "the capacity line in the pane of a redirected run")
    tmux("send-keys", "-t", "redirected", "S")
    rc = finished(files)
    check(rc == "0", "redirected run status %r" % rc)
    same_stty(files, "redirected run")
    check("Output file is complete." in capture("redirected"), "the last label in the pane")
    with open(files["out"], "rb") as f:
        out = f.read()
    text = out.decode("utf-8", "replace")
    check("Output file is complete." in text and "SmartMode comparison enabled" in text,
          "the final screen in the file: %r" % text[:200])
    check(b"\x1b" not in out, "no escape sequence in the file")
    # The file gets the 24 lines it always had, in this pane of 25 rows too.
    lines = text.splitlines()
    check(len(lines) == 24, "24 lines in the file, not %d" % len(lines))
    check(lines[-1].startswith("\u255a") if lines else False,
          "the frame's bottom on the last line: %r" % (lines[-1:],))
    tmux("kill-session", "-t", "redirected")


def test_discarded_stop(work, bbs):
    # The pane's shell has no job control, so the run's process group has
    # no one to resume it and the kernel discards the stop of Ctrl-Z: the
    # run goes on at once, and must take the terminal back itself.
    files = start("orphan", work, bbs)
    tmux("send-keys", "-t", "orphan", "C-z")
    # Putting the terminal back scrolls the frame's top off the pane; the
    # screen drawn again brings it back to the first row.
    pane = lambda: tmux("capture-pane", "-p", "-t", "orphan", capture=True).splitlines()
    wait_for(lambda: "[S,2-8]:" in "\n".join(pane()) and pane()[0].startswith("\u2554\u2550"),
             "the whole screen drawn again after a discarded stop")
    # A key without Enter reaches the prompt only with the keyboard raw.
    tmux("send-keys", "-t", "orphan", "5")
    rc = finished(files)
    check(rc == "0", "the run after a discarded stop: status %r" % rc)
    same_stty(files, "after a discarded stop")
    check(stderr_of(files) == "", "nothing on stderr after a discarded stop")
    tmux("kill-session", "-t", "orphan")


def test_report_on_the_terminal(work, bbs):
    # The report on standard output, which is the terminal: it comes after the
    # final screen, not in the middle of it.
    files = start("report", work, bbs, arguments="-n 5 -b -o -", wait_for_prompt=False)
    rc = finished(files)
    check(rc == "0", "report on the terminal: status %r" % rc)
    same_stty(files, "report on the terminal")
    text = tmux("capture-pane", "-p", "-t", "report", "-S", "-300", capture=True)
    screen_end = text.find("Output file is complete.")
    title = text.find("Listing of files where 5 characters match")
    check(screen_end >= 0 and title > screen_end,
          "the report's title after the final screen (%d, %d)" % (screen_end, title))
    check(re.search(r"PKZ204G \.EXE  02/01/93", text) is not None, "a pair of the report")
    tmux("kill-session", "-t", "report")


def test_pager(work, bbs):
    """The manual page's example: the report into less, the mode on the
    command line. The run asks nothing, so it draws nothing on the terminal
    that less draws on and leaves its keyboard alone: the pane is less's
    page of the report, and less takes its keys and puts the terminal back."""
    if shutil.which("less") is None:
        print("less not found: the pager's run is skipped")
        return
    files = start("pager", work, bbs, env=COLOUR + " LESS= LESSOPEN= LESSCLOSE=",
                  arguments="-L -s -b -o - | less", wait_for_prompt=False, record=True)
    title = "Listing of files where the leading non-numeric characters match"
    try:
        wait_for(lambda: title in capture("pager"), "less showing the report")
        time.sleep(0.3)  # the run has ended by now, and drawn nothing after less
        lines = capture("pager").split("\n")
        check(lines[0].startswith("=" * 40) and "The Night Owl BBS" in lines[1],
              "pager: the report's first lines at the pane's top: %r" % lines[:2])
        check("\u2551" not in "\n".join(lines) and "\u2550" not in "\n".join(lines),
              "pager: no line of the frame among the report's: %r" % lines[:3])
        check(b"Writing output file" not in sent(files) and b"\xe2\x95" not in sent(files),
              "pager: nothing of the screen sent to the terminal")
        tmux("send-keys", "-t", "pager", "q")  # a key without Enter: less has the keyboard
        rc = finished(files)
        check(rc == "0", "pager: less's status %r, stderr %r" % (rc, stderr_of(files)))
        same_stty(files, "pager")
    except RuntimeError as error:
        check(False, "pager: %s" % error)
    tmux("kill-session", "-t", "pager")


def test_mode_given_redirected(work, bbs):
    """`twinscan -n 5 > out.txt` at a terminal: no question, so nothing on
    the terminal; the file gets the final screen as before."""
    files = start("quiet", work, bbs, arguments="-n 5 -b > {out}", wait_for_prompt=False,
                  record=True)
    rc = finished(files)
    check(rc == "0", "mode given, redirected: status %r" % rc)
    same_stty(files, "mode given, redirected")
    raw = sent(files)
    check(b"\x1b" not in raw and b"\xe2\x95" not in raw and b"Reading" not in raw,
          "mode given, redirected: nothing drawn on the terminal: %r" % raw[:80])
    with open(files["out"], "rb") as f:
        text = f.read().decode("utf-8", "replace")
    check("Comparing the first 5 characters" in text and "Output file is complete." in text,
          "mode given, redirected: the final screen in the file: %r" % text[:200])
    tmux("kill-session", "-t", "quiet")


QUESTION = "Enter S for SmartMode, or # of matching characters [S,2-8]: "


def test_dumb_terminal(work, bbs):
    """TERM=dumb or unset, keys typed at the terminal: the question as one
    plain line, the key taken, then the final screen as text; with the
    output in a file, the line on the terminal and the screen in the file;
    with the mode given, no question."""
    question = QUESTION.encode()
    for name, env in (("dumb", "-u NO_COLOR TERM=dumb"), ("noterm", "-u NO_COLOR -u TERM")):
        files = start(name, work, bbs, env=env, record=True, wait_for_prompt=False)
        wait_for(lambda: question in sent(files), "the question of " + name)
        time.sleep(0.2)
        check(sent(files) == question, "%s: only the question sent: %r" % (name, sent(files)))
        tmux("send-keys", "-t", name, "5")
        rc = finished(files)
        check(rc == "0", "%s: status %r, stderr %r" % (name, rc, stderr_of(files)))
        same_stty(files, name)
        raw = sent(files)
        check(raw.startswith(question + b"5\r\n\xe2\x95\x94") and b"\x1b" not in raw,
              "%s: the line, the key, then the screen as text: %r" % (name, raw[:100]))
        lines = capture(name).split("\n")
        check(QUESTION + "5" in lines and "Output file is complete." in "\n".join(lines),
              "%s: the question's line and the final screen in the pane: %r" % (name, lines[:3]))
        tmux("kill-session", "-t", name)

    files = start("dumbfile", work, bbs, env="-u NO_COLOR TERM=dumb", arguments="> {out}",
                  record=True, wait_for_prompt=False)
    wait_for(lambda: question in sent(files), "the question of dumbfile")
    tmux("send-keys", "-t", "dumbfile", "S")
    rc = finished(files)
    check(rc == "0", "dumb, redirected: status %r" % rc)
    same_stty(files, "dumb, redirected")
    check(sent(files) == question + b"S\r\n", "dumb, redirected: the line alone on the "
          "terminal: %r" % sent(files)[:100])
    with open(files["out"], "rb") as f:
        out = f.read()
    check(out.startswith("\u2554".encode()) and b"SmartMode comparison enabled" in out
          and question not in out, "dumb, redirected: the final screen alone in the file: %r"
          % out[:100])
    tmux("kill-session", "-t", "dumbfile")

    files = start("dumbmode", work, bbs, env="-u NO_COLOR TERM=dumb", arguments="-n 5 -b",
                  record=True, wait_for_prompt=False)
    rc = finished(files)
    check(rc == "0", "dumb, mode given: status %r" % rc)
    raw = sent(files)
    check(b"[S,2-8]" not in raw and b"Output file is complete." in raw,
          "dumb, mode given: no question, the final screen: %r" % raw[:100])
    tmux("kill-session", "-t", "dumbmode")


def run_pid(bbs):
    """The pid of the program running in `bbs`, found by its executable and
    its directory; None while there is none."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if (os.readlink("/proc/%s/exe" % entry) == BINARY
                    and os.readlink("/proc/%s/cwd" % entry) == bbs):
                return int(entry)
        except OSError:
            continue
    return None


def test_suspend(work, bbs):
    """Ctrl-Z at the prompt, then SIGTSTP from outside: each time the shell
    gets its terminal back as it was, and fg brings back the whole screen
    and the prompt's wait, which takes the mode key as before."""
    try:
        suspend_and_resume(work, bbs)
    except RuntimeError as error:
        check(False, "suspending and resuming: %s" % error)
    pid = run_pid(bbs)
    if pid is not None:
        os.kill(pid, signal.SIGKILL)
    tmux("kill-session", "-t", "suspend")


def suspend_and_resume(work, bbs):
    shell = shutil.which("dash") or shutil.which("bash")
    name = "suspend"
    SESSIONS.append(name)
    files = {k: os.path.join(work, "%s.%s" % (name, k))
             for k in ("before", "stopped", "after", "rc", "err")}
    tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", name,
         "env -u NO_COLOR ENV=/dev/null PS1='READY> ' TERM=xterm-256color %s -i" % shell)

    def pane():
        # What the terminal shows now, without its scrolled-off lines.
        return tmux("capture-pane", "-p", "-t", name, capture=True)

    def ready(count):
        return lambda: pane().count("READY>") >= count

    def type_line(line):
        tmux("send-keys", "-t", name, "-l", line)
        tmux("send-keys", "-t", name, "Enter")

    wait_for(ready(1), "the shell's prompt")
    type_line("cd %s; stty -g > %s; clear" % (bbs, files["before"]))
    wait_for(lambda: pane().count("READY>") == 1 and "stty" not in pane(), "a clear shell")
    type_line("TWINSCAN_DRIVE_C=%s %s 2> %s" % (os.path.dirname(bbs), BINARY, files["err"]))
    wait_for(lambda: "[S,2-8]:" in pane(), "the prompt of the run")
    pid = wait_for(lambda: run_pid(bbs), "the run's process")

    for how in ("Ctrl-Z", "SIGTSTP"):
        if how == "Ctrl-Z":
            tmux("send-keys", "-t", name, "C-z")
        else:
            os.kill(pid, signal.SIGTSTP)
        wait_for(lambda: pane().find("READY>", max(pane().find("Stopped"), 0)) > 0,
                 "the shell's prompt after %s" % how)
        if os.path.exists(files["stopped"]):
            os.remove(files["stopped"])
        type_line("stty -g > %s; clear" % files["stopped"])
        wait_for(lambda: os.path.exists(files["stopped"]) and "[S,2-8]:" not in pane()
                 and "Stopped" not in pane(), "the shell's stty and clear")
        with open(files["before"]) as b, open(files["stopped"]) as a:
            before, stopped = b.read().strip(), a.read().strip()
        check(before != "" and before == stopped,
              "%s: the shell's terminal while the run is stopped (%r vs %r)"
              % (how, before, stopped))
        type_line("fg")
        wait_for(lambda: "[S,2-8]:" in pane() and "\u2554" + "\u2550" * 77 in pane(),
                 "the screen after fg (%s)" % how)
        text = pane()
        check("System memory allows processing up to 13049 files." in text,
              "%s: the whole screen drawn again after fg" % how)
        check("READY>" not in text, "%s: the shell's lines cleared by the redraw" % how)

    tmux("send-keys", "-t", name, "5")
    wait_for(lambda: "Output file is complete." in pane() and "READY>" in pane(),
             "the end of the resumed run")
    type_line("echo $? > %s; stty -g > %s" % (files["rc"], files["after"]))
    rc = tmux_pane.finished(files, "the shell's record of the run", 20.0, pane)
    check(rc == "0", "resumed run status %r" % rc)
    same_stty(files, "after a suspended and resumed run")
    with open(files["err"]) as f:
        check(f.read() == "", "nothing on stderr after the resumed run")


FRAME_TOP_UTF8 = "\u2554" + "\u2550" * 77 + "\u2557"
FRAME_TOP_ASCII = "+" + "=" * 77 + "+"


def latin1_locale(work):
    """A locale whose codeset is ISO-8859-1: one that is installed, else one
    made with localedef into a directory of the test's own (LOCPATH); None
    where neither can be had. Gives (name, locpath)."""
    for name in ("C.ISO-8859-1", "en_US.ISO-8859-1", "en_US.iso88591", "de_DE.ISO-8859-1"):
        if tmux_pane.locale_codeset(name) == "ISO-8859-1":
            return name, None
    if shutil.which("localedef") is None:
        return None
    locpath = os.path.join(work, "locales")
    os.makedirs(locpath, exist_ok=True)
    name = "en_US.ISO-8859-1"
    made = subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1",
                           os.path.join(locpath, name)],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    if made.returncode > 1 or tmux_pane.locale_codeset(name, locpath) != "ISO-8859-1":
        return None  # localedef warns with 1 and still makes it
    return name, locpath


def recorded_scan(name, work, bbs, env, what):
    """A whole scan comparing 5 characters, with every byte the pane was
    sent; the prompt is looked for in those bytes, which the pane need not
    show as text. Gives the pane at the prompt, the pane at the end and the
    bytes."""
    files = start(name, work, bbs, env=env, record=True, wait_for_prompt=False)
    wait_for(lambda: b"[S,2-8]:" in sent(files), "the prompt of " + name)
    at_prompt = capture(name)
    tmux("send-keys", "-t", name, "5")
    rc = finished(files)
    check(rc == "0", "%s: complete run status %r, stderr %r" % (what, rc, stderr_of(files)))
    same_stty(files, what)
    at_end = capture(name)
    tmux("kill-session", "-t", name)
    return at_prompt, at_end, sent(files)


def test_charsets(work, bbs):
    # The C locale is ASCII: the frame in look-alikes, nothing above 127.
    at_prompt, at_end, raw = recorded_scan("c-locale", work, bbs, COLOUR + " LC_ALL=C",
                                           "C locale")
    pane = at_prompt.split("\n")
    check(pane[0] == FRAME_TOP_ASCII, "C locale: the frame's top line %r" % pane[0])
    check(pane[4].startswith("+=") and pane[4][78] == "+" and pane[10][0] == "|",
          "C locale: the separator and the sides: %r %r" % (pane[4], pane[10]))
    check("Output file is complete." in at_end, "C locale: the last label")
    check(raw != b"" and max(raw) < 0x80, "C locale: only ASCII bytes sent")

    # TWINSCAN_CHARSET over the locale: UTF-8 in the C locale, and the
    # CP437 bytes themselves in a UTF-8 one.
    at_prompt, _, _ = recorded_scan("utf8-setting", work, bbs,
                                    COLOUR + " LC_ALL=C TWINSCAN_CHARSET=utf-8",
                                    "TWINSCAN_CHARSET=utf-8 in the C locale")
    check(at_prompt.split("\n")[0] == FRAME_TOP_UTF8,
          "TWINSCAN_CHARSET=utf-8 in the C locale: the frame in UTF-8")
    _, _, raw = recorded_scan("cp437", work, bbs, COLOUR + " TWINSCAN_CHARSET=cp437",
                              "TWINSCAN_CHARSET=cp437")
    check(b"\xc9" + b"\xcd" * 77 + b"\xbb" in raw and b"\xe2\x95" not in raw,
          "TWINSCAN_CHARSET=cp437: the frame's CP437 bytes, no UTF-8")

    # ISO-8859-1: the BBS name's e acute (CP437 130) as Latin-1's 233, the
    # frame in look-alikes.
    latin1 = latin1_locale(work)
    if latin1 is None:
        print("no ISO-8859-1 locale, and none could be made with localedef: "
              "the Latin-1 run is skipped")
        return
    name, locpath = latin1
    tree = os.path.join(work, "LATIN1", "C")
    os.makedirs(os.path.join(tree, "WILDCAT"))
    subprocess.run([MKWILDCAT, "--bbs-name", b"Caf\x82 Owls", "--out",
                    os.path.join(tree, "WILDCAT"), os.path.join(DEMO, "files.txt")], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env = COLOUR + " LC_ALL=" + name + (" LOCPATH=" + locpath if locpath else "")
    _, _, raw = recorded_scan("latin1", work, os.path.join(tree, "WILDCAT"), env, "ISO-8859-1")
    check(b"Caf\xe9" in raw, "ISO-8859-1: the e acute in Latin-1")
    check(FRAME_TOP_ASCII.encode() in raw and b"\xe2" not in raw and b"\x82" not in raw,
          "ISO-8859-1: the frame in look-alikes, no UTF-8 and no CP437 byte")


def test_tones(work, bbs):
    # MAKEWILD.DAT found nowhere: the error screen's two tones, 660 Hz then
    # 550 Hz, as plain bells, or on the Linux console each set up first and
    # the console's defaults put back after it.
    empty = os.path.join(os.path.dirname(bbs), "EMPTY")
    os.makedirs(empty, exist_ok=True)
    linux = [b"\x1b[10;%d]\x1b[11;110]\a\x1b[10;750]\x1b[11;125]" % f for f in (660, 550)]
    for name, term, tones in (("bells", "xterm-256color", [b"\a", b"\a"]), ("linux", "linux", linux)):
        files = start(name, work, bbs, env="-u NO_COLOR TERM=" + term, cwd=empty, record=True)
        tmux("send-keys", "-t", name, "5")
        wait_for(lambda: "PLEASE WRITE DOWN THE ERROR INFORMATION" in capture(name),
                 "the error screen of " + name)
        tmux("send-keys", "-t", name, "x")  # cuts the wait short
        rc = finished(files)
        check(rc == "1", "%s: error screen status %r" % (name, rc))
        same_stty(files, name)
        raw = sent(files)
        at = 0
        for tone in tones:
            at = raw.find(tone, at)
            check(at >= 0, "%s: the tone %r in order" % (name, tone))
            at = max(at, 0) + len(tone)
        check(raw.count(b"\a") == 2, "%s: two bells, not %d" % (name, raw.count(b"\a")))
        if term != "linux":
            check(re.search(rb"\x1b\[1[01];[0-9]*\]", raw) is None,
                  "%s: no console tone sequence elsewhere" % name)
        tmux("kill-session", "-t", name)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    if shutil.which("tmux") is None:
        print("tmux not found: skipped")
        return SKIP
    if tmux_pane.locale_codeset(tmux_pane.UTF8_LOCALE) != "UTF-8":
        print("no %s locale: skipped" % tmux_pane.UTF8_LOCALE)
        return SKIP
    work = tempfile.mkdtemp(prefix="twinscan-run-")
    try:
        tree = os.path.join(work, "C")
        copy_drive(DEMO, tree)
        bbs = os.path.join(tree, "WILDCAT")
        test_scan(work, bbs)
        test_tall_terminal(work, bbs)
        test_interrupt(work, bbs)
        test_monochrome(work, bbs)
        test_signals(work, bbs)
        test_redirected(work, bbs)
        test_report_on_the_terminal(work, bbs)
        test_pager(work, bbs)
        test_mode_given_redirected(work, bbs)
        test_dumb_terminal(work, bbs)
        test_suspend(work, bbs)
        test_discarded_stop(work, bbs)
        test_charsets(work, bbs)
        test_tones(work, bbs)
    finally:
        tmux("kill-server")
        shutil.rmtree(work, ignore_errors=True)
    print("failures: %d" % len(FAILURES) if FAILURES else "all passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
