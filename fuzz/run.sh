#!/usr/bin/env bash
# Fuzzes each target for a while on a copy of its seed corpus (the committed
# corpus stays as it is) and fails on the first finding.
#
#   fuzz/run.sh [seconds per target, default 60]
#
# Builds the `fuzz` preset (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz, or in $TWINSCAN_FUZZ_BUILD.
# A crashing input is kept in <build>/findings/<target>/; once the fault is
# fixed, add it to fuzz/corpus/<target>/ so that every build replays it.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TWINSCAN_FUZZ_BUILD:-$root/build/fuzz}"

# target and the longest input worth trying: MAKEWILD.DAT is read up to its
# 1,280th byte; ALLFILES.DAT inputs hold a few dozen records; store
# sequences a few hundred calls; a DOSBox configuration file's [autoexec]
# section a few dozen lines; an ignore file a few dozen rules; a seen file
# some 150 lines, a few blocks of 64 bytes.
targets=(
  "fuzz_makewild makewild 1400"
  "fuzz_allfiles allfiles 8192"
  "fuzz_store store 2048"
  "fuzz_dosbox dosbox 4096"
  "fuzz_ignore ignore 2048"
  "fuzz_seen seen 8192"
)

cmake --preset fuzz -B "$build" -DTWINSCAN_WERROR=ON >/dev/null
cmake --build "$build" --target fuzz_makewild fuzz_allfiles fuzz_store fuzz_dosbox fuzz_ignore \
  fuzz_seen

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

status=0
for entry in "${targets[@]}"; do
  read -r target corpus max_len <<<"$entry"
  mkdir -p "$work/$corpus" "$build/findings/$target"
  cp "$root/fuzz/corpus/$corpus/"* "$work/$corpus/"
  echo "== $target: $seconds s, -max_len=$max_len"
  if ! "$build/fuzz/$target" "$work/$corpus" \
      -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/findings/$target/" \
      >"$build/findings/$target.log" 2>&1; then
    echo "$target: FINDING (see $build/findings/$target.log and $build/findings/$target/)"
    tail -n 40 "$build/findings/$target.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/findings/$target.log" || true
    echo "$target: no finding"
  fi
done
exit "$status"
