#!/usr/bin/env python3
"""Keys from a terminal, the screen to a pipe: the keyboard is put back however
the output ends. Runs the program on a copy of the demo BBS with standard
input on a pseudo-terminal (its controlling terminal) and standard output on a
pipe, once read to its end and once already closed by its reader (as in
`twinscan | head -0`), and checks the terminal's settings and the exit status
after each, and that the live screen was drawn on the terminal while the final
screen went to the pipe; then a failing run with stderr on the closed pipe
too. Then a second SIGTERM while the run puts a stalled terminal back, and a
file-size limit that the report exceeds: an error screen, not a killed run
with a raw terminal. Last, --help into a full disk fails."""

import fcntl
import os
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from demo_tree import copy_demo  # noqa: E402
from tmux_pane import FAILURES, check  # noqa: E402

BINARY = os.path.abspath(sys.argv[1])
DEMO = os.path.abspath(sys.argv[2])


def drain(master, into):
    """Everything the program draws on the terminal, until it is closed."""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            return
        if not chunk:
            return
        into.append(chunk)


def controlling_terminal():
    # A session of its own whose controlling terminal is the pseudo-terminal
    # on standard input, as a login shell's would be.
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def set_up_child(file_size_limit):
    controlling_terminal()
    if file_size_limit is not None:
        resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))


def run(tree, reader_closed, stderr_to_pipe=False, key=b"5", file_size_limit=None):
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    read_end, write_end = os.pipe()
    if reader_closed:
        os.close(read_end)
    env = dict(os.environ, TWINSCAN_DRIVE_C=os.path.join(tree, "C"), TERM="xterm")
    process = subprocess.Popen([BINARY], stdin=slave, stdout=write_end,
                               stderr=write_end if stderr_to_pipe else subprocess.PIPE,
                               cwd=os.path.join(tree, "C", "WILDCAT"), env=env,
                               preexec_fn=lambda: set_up_child(file_size_limit))
    os.close(write_end)
    # Started once the child is on its way: a fork must not copy a thread.
    drawn = []
    drawer = threading.Thread(target=drain, args=(master, drawn), daemon=True)
    drawer.start()
    # Wait for the keyboard to go raw, then type the mode key.
    end = time.time() + 10
    while time.time() < end and termios.tcgetattr(slave)[3] & termios.ICANON:
        time.sleep(0.02)
    os.write(master, key)
    transcript = b""
    if not reader_closed:
        with os.fdopen(read_end, "rb") as pipe:
            transcript = pipe.read()
    try:
        _, stderr = process.communicate(timeout=30)
        stderr = stderr or b""
    except subprocess.TimeoutExpired:
        process.kill()
        _, stderr = process.communicate()
        check(False, "the run did not end (reader closed: %s)" % reader_closed)
    after = termios.tcgetattr(slave)
    os.close(slave)
    drawer.join(5)
    os.close(master)
    return process.returncode, before, after, transcript, stderr, b"".join(drawn)


def read_until(master, process, wanted):
    """Reads the terminal's output until `wanted` has come or the program
    has ended; what was read."""
    seen = b""
    end = time.time() + 20
    while time.time() < end:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the last holder of the terminal closed it
                break
            seen += chunk
            if wanted is not None and wanted in seen:
                break
        elif process.poll() is not None:
            break
    return seen


def second_signal_during_put_back(tree):
    """The terminal stops taking output (its buffer is full) while the run
    waits at the prompt; a SIGTERM sends the run out through its shutdown,
    whose put-back of the terminal then waits on the full buffer. A second
    SIGTERM lands there. Once the terminal takes output again, the second
    signal's own put-back completes and the program ends by SIGTERM, the
    terminal settings as they were."""
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    env = dict(os.environ, TWINSCAN_DRIVE_C=os.path.join(tree, "C"), TERM="xterm")
    env.pop("NO_COLOR", None)
    process = subprocess.Popen([BINARY], stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                               cwd=os.path.join(tree, "C", "WILDCAT"), env=env)
    shown = read_until(master, process, b"[S,2-8]:")
    check(b"[S,2-8]:" in shown, "second signal: the prompt was shown")
    # A writer of our own, non-blocking, fills the terminal's buffer; the
    # program's descriptor stays blocking.
    # The kernel moves bytes on between its buffers for a moment after a
    # refusal, so the filling goes on until a pause brings no more room.
    filler = os.open(os.ttyname(slave), os.O_WRONLY | os.O_NONBLOCK | os.O_NOCTTY)
    while True:
        taken = 0
        try:
            while True:
                taken += os.write(filler, b" " * 256)
        except BlockingIOError:
            pass
        if taken == 0:
            break
        time.sleep(0.05)
    os.kill(process.pid, signal.SIGTERM)
    time.sleep(0.5)  # time to reach the put-back, which cannot finish
    stalled = process.poll() is None
    check(stalled, "second signal: the put-back waits on the full terminal")
    if stalled:
        os.kill(process.pid, signal.SIGTERM)
    os.close(filler)
    read_until(master, process, None)
    try:
        _, stderr = process.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        _, stderr = process.communicate()
        check(False, "second signal: the run did not end")
    after = termios.tcgetattr(slave)
    os.close(master)
    os.close(slave)
    check(process.returncode == -signal.SIGTERM,
          "second signal: ended by SIGTERM (status 128 + 15), not %s; stderr %r"
          % (process.returncode, stderr))
    check(after == before, "second signal: terminal settings not put back: %r != %r"
          % (after, before))


def over_a_file_size_limit(tree, rpt):
    """ulimit -f smaller than the report: the write fails as a full disk
    would (traceback 61), the terminal is put back and the earlier report
    stays."""
    earlier = b"the earlier report\r\n"
    with open(rpt, "wb") as f:
        f.write(earlier)

    # The mode key, a key for the sort's pause, one for the error's wait.
    status, before, after, transcript, stderr, _ = run(tree, False, key=b"5xx",
                                                       file_size_limit=1024)
    check(status == 1, "file-size limit: exit status %s, stderr %r" % (status, stderr))
    check(after == before, "file-size limit: terminal settings not put back")
    check(b"File too large" in stderr, "file-size limit: stderr %r" % stderr)
    check("TRACEBACK: 61" in transcript.decode("utf-8", "replace"),
          "file-size limit: no traceback 61 on the screen")
    with open(rpt, "rb") as f:
        check(f.read() == earlier, "file-size limit: the earlier report was not kept")


def main():
    tree = tempfile.mkdtemp(prefix="twinscan-pty-")
    try:
        copy_demo(DEMO, tree)
        rpt = os.path.join(tree, "C", "WILDCAT", "TWINSCAN.RPT")
        for reader_closed in (False, True):
            if os.path.exists(rpt):
                os.remove(rpt)
            status, before, after, transcript, stderr, drawn = run(tree, reader_closed)
            label = "reader closed" if reader_closed else "reader present"
            check(b"Enter S for SmartMode" in drawn,
                  "%s: the prompt was not drawn on the terminal" % label)
            check(b"\x1b[" in drawn, "%s: the terminal got no escape sequences" % label)
            check(status == 0, "%s: exit status %s, stderr %r" % (label, status, stderr))
            check(after == before, "%s: terminal settings not put back: %r != %r"
                  % (label, after, before))
            check(os.path.exists(rpt), "%s: no report written" % label)
            if not reader_closed:
                check("Output file is complete." in transcript.decode("utf-8", "replace"),
                      "reader present: final screen missing from the transcript")
                check(b"\x1b" not in transcript, "reader present: escape in the transcript")
        second_signal_during_put_back(tree)
        over_a_file_size_limit(tree, rpt)
        # A failed run (no ALLFILES.DAT) with stdout and stderr on one closed
        # pipe: its stderr line is lost, its exit status is not.
        os.remove(os.path.join(tree, "C", "WILDCAT", "ALLFILES.DAT"))
        status, before, after, _, _, _ = run(tree, True, stderr_to_pipe=True)
        check(status == 1, "failed run, closed pipe: exit status %s" % status)
        check(after == before, "failed run, closed pipe: terminal settings not put back")
        if os.path.exists("/dev/full"):
            with open("/dev/full", "w") as full:
                helped = subprocess.run([BINARY, "--help"], stdout=full,
                                        stderr=subprocess.PIPE, check=False)
            check(helped.returncode == 1 and b"cannot write" in helped.stderr,
                  "--help into a full disk: status %d" % helped.returncode)
    finally:
        shutil.rmtree(tree, ignore_errors=True)
    if FAILURES:
        print("%d failure(s)" % len(FAILURES))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
