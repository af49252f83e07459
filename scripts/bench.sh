#!/usr/bin/env bash
# Runs every benchmark program; each reports its own figures beside its aims. The start-up benchmark
# needs the program itself, which `make build` makes; it runs when that build is there.
set -euo pipefail
build_dir=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
found=0
for program in "$build_dir"/bench/bench_*; do
  [ -x "$program" ] || continue
  found=1
  echo "== $(basename "$program")"
  "$program"
done
[ "$found" -eq 1 ] || echo "no benchmarks built"
program="$here/../${KESTRUNE_PROGRAM_BUILD:-build}/apps/desktop/kestrune"
if [ -x "$program" ]; then
  echo "== startup"
  "$here/../bench/startup.sh" "$program" 7 2>/dev/null | grep -v '^GNOME_KEYRING\|^SpiRegistry'
else
  echo "== startup: skipped, the program is not built (make build)"
fi
