#!/bin/sh
# Scans the demo BBS as a sysop would: drive C: is examples/demo/C, the BBS
# lives in C:\WILDCAT, and twinscan starts there (TWINSCAN.RPT lands there
# too, unless -o says otherwise). Options go through to twinscan; set
# TWINSCAN to use another build of the program. Afterwards it says on
# stderr where the report was written.
here=$(cd "$(dirname "$0")" && pwd)
binary=${TWINSCAN:-$here/../../build/default/src/control/twinscan}
if [ ! -x "$binary" ]; then
  echo "run.sh: no program at $binary; build it first: cmake --preset default && cmake --build --preset default --target twinscan" >&2
  exit 2
fi
bbs="$here/C/WILDCAT"

report="$bbs/TWINSCAN.RPT"
# Whether this run wrote TWINSCAN.RPT: a new report is a new file (another
# inode), or, written in place, a newer one. Anywhere else is where the
# options (-o/--report) named, which twinscan alone reads.
stamp=$(mktemp) || exit 2
before=$(ls -di "$report" 2>/dev/null)
cd "$bbs" || exit 2
TWINSCAN_DRIVE_C="$here/C" "$binary" "$@"
status=$?
after=$(ls -di "$report" 2>/dev/null)
if [ -n "$after" ] && { [ "$after" != "$before" ] || [ "$report" -nt "$stamp" ]; }; then
  where="to $report"
else
  where="where the options named it ($*), a relative name from $bbs"
fi
rm -f "$stamp"
if [ "$status" -eq 0 ]; then
  echo "run.sh: the report was written $where" >&2
else
  echo "run.sh: twinscan ended with status $status; no complete report" >&2
fi
exit "$status"
