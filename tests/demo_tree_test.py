#!/usr/bin/env python3
"""The demo tree's copies for the tests (demo_tree.py) after the demo has
been run as the README runs it: on a copy of examples/demo, run.sh with the
keys typed (TWINSCAN.RPT in C/WILDCAT), with a CSV list and with -o naming a
file one level up (C/OUT.RPT); then copy_drive and copy_demo of that tree
hold the shipped files alone, byte for byte and with their modes.

    demo_tree_test.py TWINSCAN DEMO_DIR"""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

from demo_tree import DATA_FILES, copy_demo, copy_drive

FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print("FAIL: " + what)


def files_under(root):
    return {os.path.relpath(os.path.join(d, n), root) for d, _, names in os.walk(root)
            for n in names}


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    binary, demo = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="twinscan-demo-tree-")
    try:
        used = os.path.join(work, "used-demo")
        shutil.copytree(demo, used)
        env = {k: v for k, v in os.environ.items() if not k.startswith("TWINSCAN_")}
        env["TWINSCAN"] = binary
        for keys, options in ((b"5 ", []), (b"", ["-s", "-b", "--csv=dupes.csv"]),
                              (b"", ["-n", "4", "-b", "-o", "../OUT.RPT"])):
            ran = subprocess.run(["sh", os.path.join(used, "run.sh")] + options, input=keys,
                                 capture_output=True, env=env, timeout=60, check=False)
            check(ran.returncode == 0, "run.sh %s: status %d, %r" % (" ".join(options),
                                                                    ran.returncode, ran.stderr))
        left = files_under(os.path.join(used, "C"))
        check({"WILDCAT/TWINSCAN.RPT", "WILDCAT/dupes.csv", "OUT.RPT"} <= left,
              "the demo's runs left their files in C/: %s" % sorted(left))

        shipped_drive = {os.path.join("WILDCAT", name) for name in DATA_FILES}
        drive = os.path.join(work, "drive")
        copy_drive(used, drive)
        check(files_under(drive) == shipped_drive,
              "copy_drive holds %s, not %s" % (sorted(files_under(drive)), sorted(shipped_drive)))

        whole = os.path.join(work, "whole")
        os.makedirs(whole)  # a folder that exists, as tempfile.mkdtemp gives it
        copy_demo(used, whole)
        top = {n for n in os.listdir(demo) if n != "C"}
        expected = top | {os.path.join("C", f) for f in shipped_drive}
        expected |= {os.path.join(n, f) for n in top if os.path.isdir(os.path.join(demo, n))
                     for f in files_under(os.path.join(demo, n))}
        expected -= {n for n in top if os.path.isdir(os.path.join(demo, n))}
        check(files_under(whole) == expected,
              "copy_demo holds %s, not %s" % (sorted(files_under(whole)), sorted(expected)))
        for name in sorted(expected):
            source = os.path.join(demo, name)
            copy = os.path.join(whole, name)
            check(os.path.exists(copy) and filecmp.cmp(source, copy, shallow=False),
                  "copy_demo's %s is the source's" % name)
            check(os.path.exists(copy) and os.access(copy, os.X_OK) == os.access(source, os.X_OK),
                  "copy_demo's %s keeps its mode" % name)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(FAILURES) if FAILURES else "demo tree ok")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
