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

# The report's path as twinscan takes it: the last -o/--report (long names
# may be cut short, short options grouped: -bo FILE, -bnoFILE is n=oFILE).
report=TWINSCAN.RPT
next=
for arg in "$@"; do
  if [ "$next" = report ]; then report=$arg; next=; continue; fi
  if [ "$next" = skip ]; then next=; continue; fi
  case $arg in
    --) break ;;
    --re=*|--rep=*|--repo=*|--repor=*|--report=*) report=${arg#*=} ;;
    --re|--rep|--repo|--repor|--report) next=report ;;
    --ch|--cha|--char|--chars|--cs|--csv) next=skip ;;
    --*) ;;
    -?*)
      rest=${arg#-}
      while [ -n "$rest" ]; do
        letter=${rest%"${rest#?}"}
        rest=${rest#?}
        case $letter in
          o) if [ -n "$rest" ]; then report=$rest; else next=report; fi; rest= ;;
          n) if [ -z "$rest" ]; then next=skip; fi; rest= ;;
        esac
      done ;;
  esac
done
case $report in
  -) where="standard output" ;;
  /*) where=$report ;;
  *) where="$bbs/$report" ;;
esac

cd "$bbs" || exit 2
TWINSCAN_DRIVE_C="$here/C" "$binary" "$@"
status=$?
if [ "$status" -eq 0 ]; then
  echo "run.sh: the report was written to $where" >&2
else
  echo "run.sh: twinscan ended with status $status; no complete report in $where" >&2
fi
exit "$status"
