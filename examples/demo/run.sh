#!/bin/sh
# Scans the demo BBS as a sysop would: drive C: is examples/demo/C, the BBS
# lives in C:\WILDCAT, and twinscan starts there (TWINSCAN.RPT lands there
# too). Set TWINSCAN to use another build of the program.
here=$(cd "$(dirname "$0")" && pwd)
binary=${TWINSCAN:-$here/../../build/default/src/control/twinscan}
if [ ! -x "$binary" ]; then
  echo "run.sh: no program at $binary; build it first: cmake --preset default && cmake --build --preset default --target twinscan" >&2
  exit 2
fi
cd "$here/C/WILDCAT" || exit 2
TWINSCAN_DRIVE_C="$here/C" exec "$binary" "$@"
