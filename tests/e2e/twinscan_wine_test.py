#!/usr/bin/env python3
"""twinscan.exe under wine beside the Linux build of the same sources, both
headless with their keys on a pipe: the demo BBS scanned (from its own
directory and along a Windows PATH) gives the same report bytes and the same
final screen; a missing MAKEWILD.DAT, a refused report file and a full store
end on the same screens with the same exit statuses, and one line each on
stderr; a report named by a path beyond ASCII is written there; keys that
never end and that the prompt refuses end the run with the same stderr line;
"/?" is the help on Windows and an operand on Linux. Exits 77 (skipped) when
the Linux build is not there."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from tmux_pane import FAILURES, check  # noqa: E402
from wine_host import DemoCopy, parse_arguments, windows_command, windows_path  # noqa: E402

SKIP = 77
ARGS = parse_arguments(__doc__, reference=True)


def row(screen, number):
    """Row `number` (1-based) of a final screen as text."""
    rows = screen.decode("utf-8", errors="replace").split("\n")
    return rows[number - 1] if number <= len(rows) else "<no row %d>" % number


def centred(screen, number, text):
    """Whether `text` stands centred on the row as the console centres it."""
    column = 40 - len(text) // 2
    return row(screen, number)[column - 1:column - 1 + len(text)] == text


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


class Run:
    def __init__(self, result, cwd):
        self.csv = None
        if os.path.exists(os.path.join(cwd, "TWINSCAN.CSV")):
            with open(os.path.join(cwd, "TWINSCAN.CSV"), "rb") as f:
                self.csv = f.read()
        self.status = result.returncode
        self.out = result.stdout
        self.err = result.stderr.decode("utf-8", errors="replace")
        try:
            with open(os.path.join(cwd, "TWINSCAN.RPT"), "rb") as f:
                self.report = f.read()
        except FileNotFoundError:
            self.report = None


class TimedOut:
    """What a run that had to be killed leaves to compare."""
    status = "timed out"
    out = b""
    err = "twinscan: still running when killed\n"
    report = None
    csv = None


def run(windows, tree, cwd, keys, memory=None, path_dir=None, args=(), env_extra=None):
    """One run of either build on its own copy of the tree. `keys` are the
    bytes on standard input, or a command whose output is."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("TWINSCAN_MEMORY", "NO_COLOR", "WINEPATH", "TERM")}
    if memory is not None:
        env["TWINSCAN_MEMORY"] = str(memory)
    env.update(env_extra or {})
    if windows:
        env["TWINSCAN_DRIVE_C"] = windows_path(tree.drive())
        # Wine's PATH is the registry's, after WINEPATH: so it holds ';'.
        if path_dir is not None:
            env["WINEPATH"] = windows_path(path_dir) + "\\"
        command = windows_command(ARGS, *args)
    else:
        env["TWINSCAN_DRIVE_C"] = tree.drive()
        env["PATH"] = "/usr/bin:/bin" + (":" + path_dir + "/" if path_dir else "")
        command = [os.path.abspath(ARGS.reference), *args]
    if isinstance(keys, bytes):
        result = subprocess.run(command, input=keys, cwd=cwd, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=120, check=False)
        return Run(result, cwd)
    feeder = subprocess.Popen(keys, stdout=subprocess.PIPE)
    try:
        result = subprocess.run(command, stdin=feeder.stdout, cwd=cwd, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                                check=False)
        return Run(result, cwd)
    except subprocess.TimeoutExpired:
        return TimedOut()
    finally:
        feeder.kill()
        feeder.wait()
        feeder.stdout.close()


def both(name, keys, where="WILDCAT", memory=None, path_dir=None, prepare=None, undo=None,
         args=(), same_screen=True, report_at=None, same_err=False, env_extra=None):
    """The case run on each build, each on a fresh copy of the demo; the
    Windows run and the Linux one. `args` may be a function of the tree and
    of whether the run is the Windows one; `report_at`, the report's place
    in the tree when an option names it."""
    runs = []
    for windows in (True, False):
        tree = DemoCopy(ARGS.demo, name)
        try:
            if prepare:
                prepare(tree)
            try:
                r = run(windows, tree, tree.path(where), keys, memory,
                        tree.path(path_dir) if path_dir else None,
                        args(tree, windows) if callable(args) else args, env_extra)
                if report_at is not None:
                    r.report = read_bytes(tree.path(*report_at))
                runs.append(r)
            finally:
                if undo:
                    undo(tree)
        finally:
            tree.remove()
    win, linux = runs
    check(win.status == linux.status,
          "%s: exit status %s on Windows, %s on Linux" % (name, win.status, linux.status))
    if same_screen:
        check(win.out == linux.out, "%s: the same final screen\n%s\n---\n%s" %
              (name, win.out.decode("utf-8", "replace"), linux.out.decode("utf-8", "replace")))
    if same_err:
        check(win.err == linux.err, "%s: the same stderr line: %r on Windows, %r on Linux" %
              (name, win.err, linux.err))
    check(win.report == linux.report, "%s: the same report bytes (or none)" % name)
    check(win.csv == linux.csv, "%s: the same CSV bytes (or none)" % name)
    for build, r in (("Windows", win), ("Linux", linux)):
        if r.status == 0:
            check(r.err == "", "%s %s: nothing on stderr: %r" % (name, build, r.err))
        else:
            check(r.err.startswith("twinscan: ") and r.err.count("\n") == 1
                  and r.err.endswith("\n"), "%s %s: one stderr line: %r" % (name, build, r.err))
    return win


def immutable(tree, on):
    return subprocess.run(["chattr", "+i" if on else "-i", tree.bbs()],
                          stderr=subprocess.DEVNULL, check=False).returncode == 0


def check_slash_help():
    """`twinscan /?` is the help on Windows, alone or among other words; on
    Linux "/?" is a path, and so an operand the program does not take."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("TWINSCAN_")}
    helped = subprocess.run(windows_command(ARGS, "--help"), capture_output=True, env=env,
                            timeout=60, check=False)
    check(helped.returncode == 0 and helped.stdout.startswith(b"usage: twinscan "),
          "--help on Windows: status %d, %r" % (helped.returncode, helped.stdout[:40]))
    for words in (["/?"], ["-n", "5", "/?"], ["/?", "--bogus"]):
        asked = subprocess.run(windows_command(ARGS, *words), capture_output=True, env=env,
                               timeout=60, check=False)
        check(asked.returncode == 0 and asked.stdout == helped.stdout and asked.stderr == b"",
              "twinscan.exe %s: the help, status %d, stderr %r"
              % (" ".join(words), asked.returncode, asked.stderr))
    linux = subprocess.run([os.path.abspath(ARGS.reference), "/?"], capture_output=True, env=env,
                           timeout=60, check=False)
    check(linux.returncode == 2 and linux.stdout == b"" and linux.stderr ==
          b"twinscan: extra operand '/?'\nTry 'twinscan --help' for more information.\n",
          "twinscan /? on Linux: status %d, %r" % (linux.returncode, linux.stderr))


def main():
    if not ARGS.reference or not os.access(ARGS.reference, os.X_OK):
        print("no Linux build to compare with (%r): skipped" % ARGS.reference)
        return SKIP

    check_slash_help()

    win = both("scan", b"5 ")
    check(win.status == 0, "scan: complete, status %d" % win.status)
    check(centred(win.out, 20, "Comparing the first 5 characters"), "scan: the mode line")
    check(win.report is not None
          and b"Listing of files where 5 characters match\r\n" in win.report,
          "scan: the report's title")

    win = both("smart", b"s ")
    check(win.status == 0 and centred(win.out, 20, "SmartMode comparison enabled"),
          "smart: SmartMode run")

    # From a batch file: the options, the report on standard output, the
    # CSV list beside it.
    win = both("report-on-stdout", b"", args=("-n", "5", "-b", "-o", "-"))
    check(win.status == 0 and win.out.startswith(b"=" * 79 + b"\r\n") and win.report is None,
          "report-on-stdout: the report's bytes on standard output")
    # A report named by its full host path: C:\\...\\DUPES.RPT on Windows.
    win = both("report-path", b"", same_screen=False, report_at=("WORK", "DUPES.RPT"),
               args=lambda tree, windows: (
                   "-n", "5", "-b", "-o",
                   (windows_path if windows else str)(tree.path("WORK", "DUPES.RPT"))))
    check(win.status == 0 and win.report is not None, "report-path: the report where named")
    check(b"DUPES.RPT" in win.out, "report-path: the screen names it")
    # A name beyond ASCII, in a folder of that name: Windows gives the
    # command line in UTF-16, which the ANSI code page of the C runtime's
    # argv cannot always hold. Wine reads the Unix command line in the
    # locale's codeset.
    folder = "J\u00fcrgen \u0141\u00f3d\u017a \u4e1c"
    win = both("non-ascii-path", b"", same_screen=False, report_at=(folder, "D\u00dcPES.RPT"),
               prepare=lambda tree: os.makedirs(tree.path(folder)),
               env_extra={"LC_ALL": "C.UTF-8"},
               args=lambda tree, windows: (
                   "-n", "5", "-b", "-o",
                   (windows_path if windows else str)(tree.path(folder, "D\u00dcPES.RPT"))))
    check(win.status == 0 and win.report is not None, "non-ascii-path: the report where named")

    # A path on a drive without its root, as the command prompt takes it:
    # below the current folder when that is on the drive named.
    win = both("drive-relative-path", b"", same_screen=False, report_at=("WILDCAT", "DUPES.RPT"),
               args=lambda tree, windows: (
                   "-n", "5", "-b", "-o",
                   windows_path(tree.path("WILDCAT"))[:2] + "DUPES.RPT" if windows
                   else "DUPES.RPT"))
    check(win.status == 0 and win.report is not None,
          "drive-relative-path: the report in the current folder")

    win = both("csv", b"", args=("-s", "-b", "--csv=TWINSCAN.CSV"))
    check(win.status == 0 and win.csv is not None
          and win.csv.startswith(b"group,name,date,size,area\r\n"), "csv: the list")

    # Keys that never end and that the prompt refuses, as from `type big.bin
    # | twinscan`: the run takes them as the end of its input, as on Linux,
    # with the same stderr line.
    win = both("endless-refused-keys", ["yes", "x"], same_err=True)
    check(win.status == 3, "endless-refused-keys: status %s" % win.status)

    win = both("path", b"8 ", where="WORK", path_dir="WILDCAT")
    check(win.status == 0 and win.report is not None, "path: found along PATH, report in C:\\WORK")

    win = both("no-makewild", b"5 x", where="WORK")
    check(win.status == 1, "no-makewild: status %d" % win.status)
    check(centred(win.out, 20, "Unable to locate MAKEWILD.DAT in the DOS path."),
          "no-makewild: row 20: %r" % row(win.out, 20))
    check(centred(win.out, 22, ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<"),
          "no-makewild: the closing lines")

    probe = DemoCopy(ARGS.demo, "chattr")
    can_refuse = immutable(probe, True)
    immutable(probe, False)
    probe.remove()
    if can_refuse:
        win = both("refused", b"5 x", prepare=lambda t: immutable(t, True),
                   undo=lambda t: immutable(t, False))
        check(win.status == 1, "refused: status %d" % win.status)
        check(centred(win.out, 22, "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY"),
              "refused: row 22: %r" % row(win.out, 22))
        check(win.report is None, "refused: no report")
    else:
        print("the refused report needs chattr on this file system: not run")

    # No output replaces the BBS's own files, however Windows lets the name
    # be spelled: case, a trailing dot, "..", forward slashes, the long-path
    # form.
    spellings = [
        ("-o", lambda t: "makewild.dat", "MAKEWILD.DAT"),
        ("-o", lambda t: "MAKEWILD.DAT.", "MAKEWILD.DAT"),
        ("-o", lambda t: "..\\WILDCAT\\ALLFILES.DAT", "ALLFILES.DAT"),
        ("-o", lambda t: windows_path(t.path("WILDCAT", "ALLFILES.DAT")).replace("\\", "/"),
         "ALLFILES.DAT"),
        ("-o", lambda t: "\\\\?\\" + windows_path(t.path("WILDCAT", "ALLFILES.DAT")),
         "ALLFILES.DAT"),
        ("--csv", lambda t: "allfiles.DAT", "ALLFILES.DAT"),
    ]
    for option, name_of, data_file in spellings:
        tree = DemoCopy(ARGS.demo, "guarded")
        try:
            before = {n: read_bytes(tree.path("WILDCAT", n)) for n in ("ALLFILES.DAT",
                                                                       "MAKEWILD.DAT")}
            name = name_of(tree)
            args = ("-n", "5", "-b") + ((option, name) if option == "-o"
                                          else (option + "=" + name,))
            r = run(True, tree, tree.path("WILDCAT"), b"", args=args)
            check(r.status == 1, "guarded %s %s: status %s: %r" % (option, name, r.status, r.err))
            check("C:\\WILDCAT\\" + data_file in r.err,
                  "guarded %s %s: the line names the data file: %r" % (option, name, r.err))
            for n, data in before.items():
                check(read_bytes(tree.path("WILDCAT", n)) == data,
                      "guarded %s %s: %s as it was" % (option, name, n))
        finally:
            tree.remove()

    win = both("store-full", b"5", memory=65536 + 3600)
    check(win.status == 1, "store-full: status %d" % win.status)
    check("ECode error: 10, Element: " in row(win.out, 22),
          "store-full: row 22: %r" % row(win.out, 22))
    check(win.report is None, "store-full: no report")

    print("failures: %d" % len(FAILURES) if FAILURES else "all passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
