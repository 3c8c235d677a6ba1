#!/bin/sh
# Builds the default preset and runs every benchmark, then prints one table:
# the program's figure, its baseline's, their ratio and the target. With
# valgrind installed, the table ends with bench/instructions.sh's counts of
# a whole run against sort | uniq, at 11,226 records and with --large at
# 1,000,000, bench/growth.sh's of whole runs with --large as the records
# and the file grow, and bench/listing.sh's of the weekly run's options and
# the group report against the same run without them.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default --target scan_bench sort_bench process_bench weekly_bench twinscan \
  bench_tree bench_floor twinscan-mkwildcat >/dev/null
if [ -n "${TWINSCAN_REFERENCE:-}" ]; then
  python3 bench/same_output.py build/default "$TWINSCAN_REFERENCE" ||
    { echo "run.sh: the outputs differ from the reference's" >&2; exit 1; }
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for b in scan_bench sort_bench process_bench weekly_bench; do
  "build/default/bench/$b" --benchmark_format=json --benchmark_out="$out/$b.json" \
    --benchmark_out_format=json >/dev/null 2>&1 || { echo "$b failed" >&2; exit 1; }
done
python3 - "$out"/*.json <<'PY'
import json, sys
rows = []
for path in sys.argv[1:]:
    for b in json.load(open(path))["benchmarks"]:
        name = b["name"].split("/manual_time")[0].split("/min_time")[0].split("/iterations")[0]
        if b.get("error_occurred"):
            message = b.get("error_message", "")
            # A benchmark the machine cannot hold is skipped, not failed.
            met = "skipped" if message.endswith("not measured") else "no"
            rows.append((name, "error: " + message, "", "", "", met))
        elif "program_cpu_ms" in b:
            rows.append((name, "%.1f ms CPU" % b["program_cpu_ms"], "%.0f ms wall" % b["baseline_wall_ms"],
                         "%.4f" % b["ratio"], "<= %g ms CPU" % b["target_cpu_ms"],
                         "yes" if b["program_cpu_ms"] <= b["target_cpu_ms"] else "no"))
        elif "program_comparisons" in b:
            rows.append((name, "%.0f ms, %.2f M comparisons" % (b["program_ms"], b["program_comparisons"] / 1e6),
                         "%.0f ms, %.2f M comparisons" % (b["baseline_ms"], b["baseline_comparisons"] / 1e6),
                         "%.2f of n log n (time)" % b["ratio"], "<= %g x n log n" % b["target"],
                         "yes" if b["ratio"] <= b["target"] else "no"))
        elif "program_mib" in b:
            rows.append((name, "%.2f MiB" % b["program_mib"], "%.2f MiB" % b["baseline_mib"],
                         "%.2f" % b["ratio"], "<= %g MiB" % b["target_mib"],
                         "yes" if b["program_mib"] <= b["target_mib"] else "no"))
        else:
            rows.append((name, "%.2f ms" % b["program_ms"], "%.2f ms" % b["baseline_ms"],
                         "%.2f" % b["ratio"], "<= %g x" % b["target"],
                         "yes" if b["ratio"] <= b["target"] else "no"))
head = ("benchmark", "program", "baseline", "ratio", "target", "met?")
print("| " + " | ".join(head) + " |")
print("|" + "|".join("---" for _ in head) + "|")
for r in rows:
    print("| " + " | ".join(r) + " |")
PY
if command -v valgrind >/dev/null; then
  # The instructions of a run against those of the pipeline, as a table row.
  ratio_row() {
    awk -v what="$1" '/^program:/ { p = $2 } /^pipeline:/ { b = $2 }
      END { r = p / b
            printf "| %s | %.1f M | %.1f M | %.2f | <= 0.5 x | %s |\n",
                   what, p / 1e6, b / 1e6, r, r <= 0.5 ? "yes" : "no" }' "$2"
  }
  BUILD_DIR=$root/build/default bench/instructions.sh >"$out/instructions.txt"
  ratio_row "instructions.sh" "$out/instructions.txt"
  BUILD_DIR=$root/build/default bench/instructions.sh 1000000 --large >"$out/large.txt"
  ratio_row "instructions.sh 1000000 --large" "$out/large.txt"
  BUILD_DIR=$root/build/default bench/growth.sh
  if [ -x /usr/bin/time ]; then
    BUILD_DIR=$root/build/default bench/listing.sh
  else
    echo "(GNU time is not installed: no figures of bench/listing.sh; apt-get install time)"
  fi
else
  echo "(valgrind is not installed: no instruction counts; apt-get install valgrind)"
fi
python3 bench/versus.py build/default
