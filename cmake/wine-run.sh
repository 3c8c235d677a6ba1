#!/bin/sh
# Runs a Windows program under wine with no display:
#   wine-run.sh PREFIX PROGRAM [ARGUMENT...]
# Standard streams and the exit status pass through. The prefix is set up on
# first use, under a lock, so that tests started together do not all do it.
set -e
prefix=$1
shift
loader=${TWINSCAN_WINE64:-/usr/lib/wine/wine64}
export WINEPREFIX="$prefix" WINEDEBUG=-all
# No offer to install Mono or Gecko, which nothing here needs.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      "$loader" wineboot --init >/dev/null 2>&1 || true
      "${loader%64}server64" -w || true
    fi
  ) 9>"$prefix.lock"
fi
exec "$loader" "$@"
