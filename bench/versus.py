#!/usr/bin/env python3
"""The whole program against its two baselines on the same BBS tree:

- the floor (bench/floor.cc, bench_floor): the core job in plain code, one
  thread, which writes the same report bytes (checked here, byte for byte);
- the pipeline `LC_ALL=C sort names | uniq -D -w5` over the same names
  (sort with its default threads).

For each size: instructions of whole processes under callgrind (the
program, the floor, the pipeline with its shell, sort and uniq), wall time
as the median of paired runs (the three in turn, the page cache warm, not
pinned to a core), and the program's peak memory (ru_maxrss). The default
store holds 11,226 records; larger sizes run with --large. Prints one table
row a measure, as bench/run.sh does:

  bench/versus.py BUILD_DIR [--sizes 11226,1000000,10000000] [--runs N]
                  [--no-instructions]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TARGET_FLOOR = 1.15  # instructions, program / floor
TARGET_WALL = {11226: 0.7}  # wall time, program / pipeline; others 0.8
PEAK_BYTES_A_RECORD = 48
PEAK_SPARE_MIB = 16
DEFAULT_PEAK_MIB = 8


def options_for(records):
    return [] if records <= 11226 else ["--large"]


class Tree:
    def __init__(self, build, records, work):
        self.records = records
        self.root = os.path.join(work, "tree-%d" % records)
        self.bbs = os.path.join(self.root, "C", "WILDCAT")
        self.names = os.path.join(self.root, "names")
        os.makedirs(self.bbs)
        subprocess.run([os.path.join(build, "bench", "bench_tree"), str(records), self.bbs,
                        self.names], check=True, stdout=subprocess.DEVNULL)
        self.program = os.path.join(build, "src", "control", "twinscan")
        self.floor = os.path.join(build, "bench", "bench_floor")
        self.report = os.path.join(self.bbs, "TWINSCAN.RPT")
        self.floor_report = os.path.join(self.root, "FLOOR.RPT")

    def program_command(self, prefix=()):
        return list(prefix) + [self.program] + options_for(self.records) + ["-n", "5", "-b"]

    def program_env(self):
        return {"TWINSCAN_DRIVE_C": os.path.join(self.root, "C"), "PATH": "/nonexistent"}

    def floor_command(self, prefix=()):
        return list(prefix) + [self.floor, self.bbs, "5", self.floor_report]

    def pipeline_command(self, prefix=()):
        return list(prefix) + ["sh", "-c", "LC_ALL=C sort names | uniq -D -w5"]

    def run_program(self, prefix=(), report=()):
        subprocess.run(self.program_command(prefix) + list(report), cwd=self.bbs, env=self.program_env(),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)

    def run_floor(self, prefix=()):
        subprocess.run(self.floor_command(prefix), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)

    def run_pipeline(self, prefix=()):
        subprocess.run(self.pipeline_command(prefix), cwd=self.root,
                       env={"PATH": "/usr/bin:/bin"}, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)


def instructions(run, out_dir):
    os.makedirs(out_dir)
    run([shutil.which("valgrind"), "--tool=callgrind", "--trace-children=yes",
         "--callgrind-out-file=" + os.path.join(out_dir, "out.%p")])
    total = 0
    for name in os.listdir(out_dir):
        with open(os.path.join(out_dir, name)) as f:
            for line in f:
                if line.startswith("summary:"):
                    total += int(line.split()[1])
    shutil.rmtree(out_dir)
    return total


def seconds(run):
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def peak_mib(tree):
    # /usr/bin/time reports the program's own peak, not that of the process
    # it was forked from, which a child keeps until its exec.
    with tempfile.NamedTemporaryFile() as out:
        subprocess.run(["/usr/bin/time", "-o", out.name, "-f", "%M"] + tree.program_command(),
                       cwd=tree.bbs, env=tree.program_env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return int(open(out.name).read().split()[-1]) / 1024


def row(what, program, baseline, ratio, target, met):
    print("| %s | %s | %s | %s | %s | %s |" % (what, program, baseline, ratio, target,
                                              "yes" if met else "no"))


def measure(build, records, work, runs, count_instructions):
    tree = Tree(build, records, work)
    label = "%s records%s" % ("{:,}".format(records), " with --large" if records > 11226 else "")
    tree.run_program()
    tree.run_floor()
    with open(tree.report, "rb") as a, open(tree.floor_report, "rb") as b:
        if a.read() != b.read():
            print("versus.py: the floor's report differs from the program's at %d records" %
                  records, file=sys.stderr)
            sys.exit(1)

    if count_instructions:
        work_out = os.path.join(tree.root, "callgrind")
        p = instructions(tree.run_program, work_out)
        f = instructions(tree.run_floor, work_out)
        s = instructions(tree.run_pipeline, work_out)
        row("instructions, whole run, " + label, "%.1f M" % (p / 1e6),
            "%.1f M (floor); %.1f M (pipeline)" % (f / 1e6, s / 1e6),
            "%.3f of the floor; %.2f of the pipeline" % (p / f, p / s),
            "<= %.2f x the floor" % TARGET_FLOOR, p <= TARGET_FLOOR * f)

    tree.run_pipeline()  # the names in the page cache too
    times = {"program": [], "floor": [], "pipeline": [], "unsynced": []}
    for k in range(runs):
        order = [("program", tree.run_program), ("pipeline", tree.run_pipeline),
                 ("floor", tree.run_floor),
                 ("unsynced", lambda: tree.run_program(report=["-o", "-"]))]
        if k % 2:
            order.reverse()
        for name, run in order:
            times[name].append(seconds(run))
    p, f, s = (statistics.median(times[n]) for n in ("program", "floor", "pipeline"))
    target = TARGET_WALL.get(records, 0.8)
    row("wall time, whole run, median of %d paired runs, %s" % (runs, label), "%.1f ms" % (p * 1e3),
        "%.1f ms (pipeline); %.1f ms (floor)" % (s * 1e3, f * 1e3),
        "%.2f of the pipeline; %.2f of the floor" % (p / s, p / f),
        "<= %g x the pipeline" % target, p <= target * s)
    # For the reading of the figure above: the same run with its report on
    # standard output (/dev/null), which is neither synced nor renamed.
    u = statistics.median(times["unsynced"])
    print("| (wall time, the report on standard output, %s) | %.1f ms | %.1f ms (pipeline) | %.2f "
          "| | |" % (label, u * 1e3, s * 1e3, u / s))

    mib = peak_mib(tree)
    if records > 11226:
        limit = (PEAK_BYTES_A_RECORD * records) / 2**20 + PEAK_SPARE_MIB
        row("peak memory (ru_maxrss), " + label, "%.1f MiB" % mib,
            "%.1f bytes a record" % (mib * 2**20 / records), "",
            "<= 48 bytes a record + 16 MiB (%.1f MiB)" % limit, mib <= limit)
    else:
        row("peak memory (ru_maxrss), " + label, "%.1f MiB" % mib, "", "",
            "<= %d MiB" % DEFAULT_PEAK_MIB, mib <= DEFAULT_PEAK_MIB)
    shutil.rmtree(tree.root)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--sizes", default="11226,1000000,10000000")
    parser.add_argument("--runs", type=int, default=0,
                        help="paired runs a size (default: 21 up to 1,000,000, else 7)")
    parser.add_argument("--no-instructions", action="store_true")
    args = parser.parse_args()
    count_instructions = not args.no_instructions and shutil.which("valgrind") is not None
    if not count_instructions and not args.no_instructions:
        print("(valgrind is not installed: no instruction counts; apt-get install valgrind)")
    work = tempfile.mkdtemp()
    try:
        for size in args.sizes.split(","):
            records = int(size)
            runs = args.runs or (21 if records <= 1000000 else 7)
            measure(os.path.abspath(args.build), records, work, runs, count_instructions)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
