#!/bin/sh
# How the cost of a whole run with --large grows, in instructions counted
# by callgrind (whole processes, so that the figures hold on a busy machine):
#
#   bench/growth.sh
#
# - in the number of live records: 125,000 against 1,000,000, every record
#   live, set against n log n (the ratio is 1 where the run grows as
#   n log n; reading and writing grow as n, the sort as n log n);
# - in the file's size: 250,000 live records in files of 250,000, 500,000
#   and 1,000,000 slots (the others deleted), the cost of each slot added
#   from 500,000 to 1,000,000 against that of each added from 250,000 to
#   500,000 (1 where the reading is linear in the file's size).
#
# Version 4 databases with 200-byte records, written by twinscan-mkwildcat;
# mode 5, batch, the report in the BBS directory. BUILD_DIR (default build/default,
# built here first) names the build to measure. Needs valgrind (Debian:
# apt-get install valgrind). Prints one table row a measure, as
# bench/run.sh does.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
valgrind=$(command -v valgrind) || {
  echo "growth.sh: valgrind is not installed (apt-get install valgrind)" >&2
  exit 2
}
if [ -z "${BUILD_DIR:-}" ]; then
  BUILD_DIR=$root/build/default
  (cd "$root" && cmake --preset default >/dev/null &&
    cmake --build --preset default --target twinscan twinscan-mkwildcat >/dev/null)
fi
program=$BUILD_DIR/src/control/twinscan
mkwildcat=$BUILD_DIR/tools/mkwildcat/twinscan-mkwildcat

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A listing of `slots` files of which `live` are live (spread evenly), the
# same names for the same seed: families of four letters and a number.
listing() {
  awk -v slots="$1" -v live="$2" 'BEGIN {
    seed = 1997
    for (n = 0; n < slots; n++) {
      name = ""
      for (k = 0; k < 4; k++) {
        seed = (seed * 69069 + 1) % 4294967296
        name = name sprintf("%c", 65 + int(seed / 65536) % 26)
      }
      seed = (seed * 69069 + 1) % 4294967296
      number = int(seed / 65536) % 1000
      status = (n * live) % slots < live ? 0 : 1
      printf "%s%d.ZIP %d %02d/%02d/%d %d %d\n", name, number, seed % 2000000,
        1 + n % 12, 1 + n % 28, 1988 + n % 9, 1 + n % 50, status
    }
  }'
}

# The instructions of one run over `slots` slots with `live` live records.
instructions() {
  tree=$work/tree-$1-$2
  mkdir -p "$tree/C/WILDCAT" "$tree/out"
  listing "$1" "$2" >"$tree/files.txt"
  "$mkwildcat" --record-length 200 --max-area 50 --bbs-name "THE BENCH BBS" \
    --out "$tree/C/WILDCAT" "$tree/files.txt" >/dev/null
  rm "$tree/files.txt"
  (cd "$tree/C/WILDCAT" && env -i TWINSCAN_DRIVE_C="$tree/C" PATH=/nonexistent \
    "$valgrind" --tool=callgrind --callgrind-out-file="$tree/out/out.%p" \
    "$program" --large -n 5 -b </dev/null >/dev/null 2>"$tree/log") || {
    echo "growth.sh: the run over $1 slots did not complete:" >&2
    grep -v '^==' "$tree/log" >&2 || true
    exit 1
  }
  # %.0f: awk's %d stops at 2^31 - 1, which a million records pass.
  cat "$tree/out"/* | awk '/^summary:/ { sum += $2 } END { printf "%.0f\n", sum }'
  rm -rf "$tree"
}

small=$(instructions 125000 125000)
large=$(instructions 1000000 1000000)
awk -v a="$small" -v b="$large" 'BEGIN {
  nlogn = (1000000 * log(1000000)) / (125000 * log(125000))
  r = b / a / nlogn
  printf "| growth in live records (1,000,000 against 125,000) | %.1f M | %.1f M | %.2f | <= 1.2 x n log n | %s |\n",
    b / 1e6, a / 1e6, r, r <= 1.2 ? "yes" : "no"
}'

one=$(instructions 250000 250000)
two=$(instructions 500000 250000)
four=$(instructions 1000000 250000)
awk -v a="$one" -v b="$two" -v c="$four" 'BEGIN {
  first = (b - a) / 250000
  second = (c - b) / 500000
  r = second / first
  printf "| growth in file size (250,000 live in 1,000,000 slots against 500,000 and 250,000) | %.1f M (%.0f a slot) | %.1f M, %.1f M (%.0f a slot) | %.2f | <= 1.2 x linear | %s |\n",
    c / 1e6, second, b / 1e6, a / 1e6, first, r, r <= 1.2 ? "yes" : "no"
}'
