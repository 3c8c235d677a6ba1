#!/usr/bin/env python3
"""Holds the built program against a reference build (the main it was
branched from) on the same trees: the report, the CSV list, the screen's
transcript (standard output), stderr and the exit status must be the same
bytes, for every mode, both stores, batch and typed keys, and a default
store that fills:

  bench/same_output.py BUILD_DIR REFERENCE_BINARY

The trees are bench_tree's (11,226 records, what the default store holds;
12,000, one it cannot; 200,000 with --large) and the demo BBS. Prints one
line a case that differs and a closing count; exit status 1 on any.
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile

MODES = [["-n", str(n)] for n in range(2, 9)] + [["-s"]]
# With --large row 22 shows the records that fit the memory free when the
# run starts, which changes from moment to moment: the runs are held to an
# address space of their own, less than the machine has free, which they
# take as the memory they have.
ADDRESS_SPACE = 4 << 30


def hold_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))


def run(binary, root, bbs, args, keys):
    for name in ("TWINSCAN.RPT", "OUT.CSV"):
        path = os.path.join(bbs, name)
        if os.path.exists(path):
            os.remove(path)
    done = subprocess.run([binary] + args, cwd=bbs, input=keys, capture_output=True,
                          preexec_fn=hold_address_space,
                          env={"TWINSCAN_DRIVE_C": os.path.join(root, "C"),
                               "PATH": "/nonexistent"})
    files = []
    for name in ("TWINSCAN.RPT", "OUT.CSV"):
        path = os.path.join(bbs, name)
        files.append(open(path, "rb").read() if os.path.exists(path) else None)
    return done.returncode, done.stdout, done.stderr, files[0], files[1]


def main():
    build, reference = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    program = os.path.join(build, "src", "control", "twinscan")
    work = tempfile.mkdtemp()
    trees = []
    for records in (11226, 12000, 200000):
        root = os.path.join(work, str(records))
        bbs = os.path.join(root, "C", "WILDCAT")
        os.makedirs(bbs)
        subprocess.run([os.path.join(build, "bench", "bench_tree"), str(records), bbs,
                        os.path.join(root, "names")], check=True)
        trees.append((str(records), root, bbs, records))
    demo = os.path.join(work, "demo")
    here = os.path.dirname(os.path.abspath(__file__))
    shutil.copytree(os.path.join(here, "..", "examples", "demo", "C"), os.path.join(demo, "C"))
    trees.append(("demo", demo, os.path.join(demo, "C", "WILDCAT"), 0))

    cases = []
    for name, root, bbs, records in trees:
        stores = [["--large"]] if records > 12000 else [[], ["--large"]]
        for store in stores:
            for mode in MODES:
                cases.append((name, root, bbs, store + mode + ["-b"], b""))
                cases.append((name, root, bbs, store + mode + ["-b", "--csv=OUT.CSV"], b""))
            # The prompt answered by typed keys, the pause after sorting cut
            # short by the next one.
            cases.append((name, root, bbs, store, b"5 "))
            cases.append((name, root, bbs, store, b"S "))
    differ = 0
    for name, root, bbs, args, keys in cases:
        ours = run(program, root, bbs, args, keys)
        theirs = run(reference, root, bbs, args, keys)
        if ours != theirs:
            parts = [what for what, a, b in zip(("status", "stdout", "stderr", "report", "csv"),
                                                ours, theirs) if a != b]
            print("differs: %s %s keys %r: %s" % (name, " ".join(args), keys, ", ".join(parts)))
            differ += 1
    shutil.rmtree(work, ignore_errors=True)
    print("same output: %d passed, %d failed" % (len(cases) - differ, differ))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
