#!/bin/sh
# The instructions of a whole run of the built program against those of
# `sort | uniq` on the same names, both under callgrind, whole processes
# (start-up and, for the pipeline, the shell, sort and uniq):
#
#   bench/instructions.sh [--profile] [RECORDS [PROGRAM OPTION...]]
#
# RECORDS (default 11226, what the default store holds) live records of a
# version 4 ALLFILES.DAT with 200-byte records; the program runs in mode 5
# (keys "5 " on stdin, standard output to /dev/null) with the options given,
# the pipeline is `sh -c "LC_ALL=C sort names | uniq -D -w5"`. Prints both
# counts and their ratio; --profile adds callgrind_annotate's inclusive
# figures for the program. BUILD_DIR (default build/default, built here
# first) names the build to measure. Needs valgrind (Debian: apt-get install
# valgrind).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
profile=no
if [ "${1:-}" = --profile ]; then profile=yes; shift; fi
records=${1:-11226}
[ $# -gt 0 ] && shift
case $records in
  '' | *[!0-9]*) echo "instructions.sh: RECORDS must be a whole number, not \"$records\"" >&2; exit 2 ;;
esac
valgrind=$(command -v valgrind) || {
  echo "instructions.sh: valgrind is not installed (apt-get install valgrind)" >&2
  exit 2
}

if [ -z "${BUILD_DIR:-}" ]; then
  BUILD_DIR=$root/build/default
  (cd "$root" && cmake --preset default >/dev/null &&
    cmake --build --preset default --target twinscan bench_tree >/dev/null)
fi
program=$BUILD_DIR/src/control/twinscan
tree_tool=$BUILD_DIR/bench/bench_tree

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bbs=$work/C/WILDCAT
mkdir -p "$bbs" "$work/program" "$work/startup" "$work/pipeline"
"$tree_tool" "$records" "$bbs" "$work/names"
printf '5 ' >"$work/keys"

# Sums the instruction counts of every process's callgrind file in a directory.
total() { cat "$1"/* | awk '/^summary:/ { sum += $2 } END { printf "%.0f\n", sum }'; }

# The program sees only its drive C: and a PATH without MAKEWILD.DAT, so that
# it finds the setup file where a sysop starts it, in the BBS directory.
status=0
(cd "$bbs" && env -i TWINSCAN_DRIVE_C="$work/C" PATH=/nonexistent \
  "$valgrind" --tool=callgrind --callgrind-out-file="$work/program/out.%p" \
  "$program" "$@" <"$work/keys" >/dev/null 2>"$work/program.log") || status=$?
if [ "$status" -ne 0 ] || [ ! -s "$bbs/TWINSCAN.RPT" ]; then
  echo "instructions.sh: the run did not complete (exit status $status):" >&2
  grep -v '^==' "$work/program.log" >&2 || true
  exit 1
fi
(cd "$work" && env -i PATH=/usr/bin:/bin \
  "$valgrind" --tool=callgrind --trace-children=yes \
  --callgrind-out-file="$work/pipeline/out.%p" \
  sh -c "LC_ALL=C sort names | uniq -D -w5" >/dev/null 2>"$work/pipeline.log")

"$valgrind" --tool=callgrind --callgrind-out-file="$work/startup/out.%p" \
  "$program" --version >/dev/null 2>>"$work/program.log"

program_count=$(total "$work/program")
startup_count=$(total "$work/startup")
pipeline_count=$(total "$work/pipeline")
pairs=$(( ($(wc -l <"$bbs/TWINSCAN.RPT") - 7) / 3 ))
echo "records:  $records ($pairs pairs reported)"
echo "program:  $program_count instructions (twinscan${*:+ $*}, mode 5)"
echo "start-up: $startup_count instructions (twinscan --version)"
echo "pipeline: $pipeline_count instructions (sh -c \"LC_ALL=C sort names | uniq -D -w5\")"
awk -v p="$program_count" -v b="$pipeline_count" 'BEGIN { printf "ratio:    %.2f\n", p / b }'
if [ "$profile" = yes ]; then
  callgrind_annotate --inclusive=yes "$work"/program/out.* | head -60
fi
