#!/bin/sh
# What the weekly run's options and the group report cost over a whole run
# with --large, each against the same run without them, in the same
# invocation: instructions counted by callgrind (whole processes) and peak
# memory (ru_maxrss by /usr/bin/time, the runs outside valgrind):
#
#   bench/listing.sh [RECORDS]
#
# RECORDS (default 1000000) live records of bench_tree's version 4
# ALLFILES.DAT (program families in versions and packings, 50 areas). Each
# run is `twinscan --large -b`, the report in the work directory:
#
# - pair:     -n 5, the baseline of every row;
# - weekly:   -n 5 --seen=FILE --ignore=RULES, FILE written by a first run
#             with the same rules over every area but the first (the
#             week's uploads, some 2 % of the records, are new), RULES 50 rules
#             made here from the tree's names: file names with and without
#             wildcards, areas, reviewed pairs of neighbours;
# - groups:   -g -n 5;
# - releases: -r.
#
# The targets: weekly at most 1.3 times pair's instructions and 40 bytes a
# record more at its peak; groups and releases at most 1.5 times and 16
# bytes a record more. A last row reads FILE with every line twice and
# four times: the cost of each line added in the second step over that of
# each in the first (1 where reading FILE is linear in its size). Prints
# one table row a measure, as bench/run.sh does, and on stderr what the
# runs held. BUILD_DIR (default
# build/default, built here first) names the build to measure. Needs
# valgrind and GNU time (Debian: apt-get install valgrind time).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
records=${1:-1000000}
case $records in
  '' | *[!0-9]*) echo "listing.sh: RECORDS must be a whole number, not \"$records\"" >&2; exit 2 ;;
esac
valgrind=$(command -v valgrind) || {
  echo "listing.sh: valgrind is not installed (apt-get install valgrind)" >&2
  exit 2
}
[ -x /usr/bin/time ] || {
  echo "listing.sh: /usr/bin/time is not installed (apt-get install time)" >&2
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
mkdir -p "$bbs"
"$tree_tool" "$records" "$bbs" "$work/names"
areas=50  # bench_tree's MaxFileArea

distinct=$(LC_ALL=C sort -u "$work/names" | wc -l)
# 50 rules, as a sysop of such a BBS keeps them. Names that every BBS
# carries and a few that only this one does (a family's first letters and
# a wildcard), areas of CD-ROMs and of uploads not yet looked at, and pairs
# of neighbouring names (the same first five characters) reviewed and
# found to be two programs; some of each match nothing here, as in a file
# kept for years.
{
  echo "# twinscan --ignore: what this BBS leaves out of its weekly run"
  # Quoted: the patterns are the rules' own, not names of the directory
  # the script runs in.
  for pattern in 'README.*' FILE_ID.DIZ DESCRIPT.ION 00INDEX.TXT 'WHATSNEW.*' FILES.BBS \
      VENDOR.DOC 'REGISTER.*' INSTALL.EXE SETUP.EXE GO.BAT 'NEWFILES.*' 'TEST?.ZIP' 'UPLOAD*.*' \
      'BBSAD*.*' '*.BAK' '*.TMP' '*.$$$' '*.OLD' '*.CHK'; do
    echo "name $pattern"
  done
  LC_ALL=C sort -u "$work/names" | awk -v step=$((distinct / 6 + 1)) '
    NR % step == 0 && n < 5 { n++; print "name " substr($0, 1, 4) "*." substr($0, length($0) - 2) }'
  echo "area $areas"
  echo "area 45-46"
  echo "area 90-99"
  echo "area 120,122,124"
  echo "area 150"
  echo "area 160-165"
  echo "area 199-200"
  echo "area 250"
  echo "area 300-310"
  echo "area 999"
  # Neighbours in the names' order (as the records sort, but for a name
  # with a "-"), the same first five characters.
  LC_ALL=C sort -u "$work/names" | awk -v step=$((distinct / 14 + 1)) '
    NR >= at && substr($0, 1, 5) == substr(last, 1, 5) && n < 13 {
      n++; at = NR + step; print "pair " last " " $0 }
    { last = $0 }'
  echo "pair README.TXT README.DOC"
  echo "pair TELIX322.ZIP TELIX322.EXE"
} >"$work/rules"
rule_count=$(grep -c -v '^#' "$work/rules")
[ "$rule_count" -eq 50 ] || {
  echo "listing.sh: $rule_count rules made, not 50 (RECORDS too small?)" >&2
  exit 1
}

# One run in the BBS directory, which sees only its drive C: and the
# report in the work directory. $1: the name of its outputs, $2: "count"
# (under callgrind) or "peak" (under GNU time); the rest: options.
run() {
  name=$1 how=$2
  shift 2
  log=$work/$name.$how.log
  rm -rf "$work/$name.cg"
  mkdir -p "$work/$name.cg"
  if [ "$how" = count ]; then
    set -- "$valgrind" --tool=callgrind --callgrind-out-file="$work/$name.cg/out.%p" \
      "$program" --large -b -o "$work/$name.rpt" "$@"
  else
    set -- /usr/bin/time -o "$work/$name.peak" -f %M \
      "$program" --large -b -o "$work/$name.rpt" "$@"
  fi
  status=0
  (cd "$bbs" && env -i TWINSCAN_DRIVE_C="$work/C" PATH=/nonexistent "$@" \
    </dev/null >/dev/null 2>"$log") || status=$?
  if [ "$status" -ne 0 ] || [ ! -s "$work/$name.rpt" ]; then
    echo "listing.sh: the run $name did not complete (exit status $status):" >&2
    grep -v '^==' "$log" >&2 || true
    exit 1
  fi
  if [ "$how" = count ]; then
    # %.0f: awk's %d stops at 2^31 - 1, which these counts pass.
    cat "$work/$name.cg"/* | awk '/^summary:/ { sum += $2 } END { printf "%.0f\n", sum }' \
      >"$work/$name.count"
  fi
  rm -rf "$work/$name.cg"
}

# Last week's run, whose FILE this week's runs start from.
run first peak -n 5 --seen="$work/first.seen" --ignore="$work/rules" --exclude-areas=1
# Each weekly run replaces its FILE: every one starts from a copy.
weekly() {
  cp "$work/first.seen" "$work/$1.seen"
  run "$@" -n 5 --seen="$work/$1.seen" --ignore="$work/rules"
}
for how in count peak; do
  run pair "$how" -n 5
  weekly weekly "$how"
  run groups "$how" -g -n 5
  run releases "$how" -r
done

# FILE with every record line twice, and four times: equal lines may
# repeat, and the report stays the same.
awk 'NR == 1 { print; next } { print; print }' "$work/first.seen" >"$work/twice.seen"
awk 'NR == 1 { print; next } { print; print }' "$work/twice.seen" >"$work/four.seen"
cp "$work/first.seen" "$work/once.seen"
for times in once twice four; do
  run "$times" count -n 5 --seen="$work/$times.seen" --ignore="$work/rules"
done

pairs=$(( ($(wc -l <"$work/weekly.rpt") - 7) / 3 ))
lines=$(($(wc -l <"$work/first.seen") - 1))
count() { cat "$work/$1.count"; }
peak() { cat "$work/$1.peak"; }
instructions_row() {
  awk -v what="$1" -v p="$(count "$2")" -v b="$(count pair)" -v t="$3" 'BEGIN {
    r = p / b
    printf "| %s | %.1f M | %.1f M | %.2f | <= %s x | %s |\n",
      what, p / 1e6, b / 1e6, r, t, r <= t ? "yes" : "no" }'
}
peak_row() {
  awk -v what="$1" -v p="$(peak "$2")" -v b="$(peak pair)" -v t="$3" -v n="$records" 'BEGIN {
    more = (p - b) * 1024 / n
    printf "| %s | %.2f MiB | %.2f MiB | %+.1f bytes a record | <= %s bytes a record | %s |\n",
      what, p / 1024, b / 1024, more, t, more <= t ? "yes" : "no" }'
}
instructions_row "listing.sh: --seen and --ignore (50 rules), instructions" weekly 1.3
peak_row "listing.sh: --seen and --ignore (50 rules), peak memory" weekly 40
instructions_row "listing.sh: -g -n 5, instructions" groups 1.5
peak_row "listing.sh: -g -n 5, peak memory" groups 16
instructions_row "listing.sh: -r, instructions" releases 1.5
peak_row "listing.sh: -r, peak memory" releases 16
awk -v a="$(count once)" -v b="$(count twice)" -v c="$(count four)" -v n="$lines" 'BEGIN {
  first = (b - a) / n
  second = (c - b) / (2 * n)
  r = second / first
  printf "| listing.sh: --seen, FILE of %d lines read four times over against twice and once | %.1f M (%.0f a line) | %.1f M, %.1f M (%.0f a line) | %.2f | <= 1.2 x linear | %s |\n",
    n, c / 1e6, second, b / 1e6, a / 1e6, first, r, r <= 1.2 ? "yes" : "no"
}'
echo "listing.sh: $records records; FILE of the first run: $lines lines; the weekly report: $pairs pairs" >&2
