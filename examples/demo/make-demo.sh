#!/bin/sh
# Regenerates the demo BBS tree C/WILDCAT/ from files.txt with mkwildcat.
# MKWILDCAT=path/to/twinscan-mkwildcat uses a program already built;
# otherwise it is built in build/demo of the repository, without the tests.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

mkwildcat=${MKWILDCAT:-}
if [ -z "$mkwildcat" ]; then
  build="$root/build/demo"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  ninja -C "$build" mkwildcat >/dev/null
  mkwildcat="$build/tools/mkwildcat/twinscan-mkwildcat"
fi

"$mkwildcat" \
  --makewild-version 4 \
  --bbs-name "The Night Owl BBS" \
  --allfiles-dir 'C:\WILDCAT\' \
  --max-area 20 \
  --out "$here/C/WILDCAT" \
  "$here/files.txt"
