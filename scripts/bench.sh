#!/usr/bin/env bash
# Runs every benchmark of build/bench and writes one JSON file each to build/bench-results/.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/bench-results
mkdir -p "$out"
for bench in build/bench/*; do
  [ -x "$bench" ] || continue
  name=$(basename "$bench")
  echo "=== $name"
  "$bench" --benchmark_out="$out/$name.json" --benchmark_out_format=json
done
echo "results in $out/"
