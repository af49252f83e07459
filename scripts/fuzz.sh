#!/usr/bin/env bash
# Runs each libFuzzer target (or the one named) for a bounded time with its own corpus folder, seeded
# from fuzz/seeds/<target> where that exists. An input that runs for more than a minute is a finding.
set -euo pipefail
build_dir=$1
seconds=${2:-60}
only=${3:-}
for program in "$build_dir"/fuzz/fuzz_*; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  if [ -n "$only" ] && [ "$name" != "$only" ]; then continue; fi
  corpus="fuzz/corpus-$name"
  mkdir -p "$corpus"
  echo "== $name ($seconds s)"
  seeds=()
  if [ -d "fuzz/seeds/$name" ]; then seeds=("fuzz/seeds/$name"); fi
  "$program" -max_total_time="$seconds" -max_len=65536 -timeout=60 "$corpus" "${seeds[@]}"
done
