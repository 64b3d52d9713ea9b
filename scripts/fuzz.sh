#!/usr/bin/env bash
# Long fuzzing runs: scripts/fuzz.sh [seconds per target] (default 600). The short runs are part
# of `make test` (scripts/checks/).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shopt -s nullglob
targets=(scripts/fuzz.d/*.sh)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets"; exit 0; }
for t in "${targets[@]}"; do bash "$t" "$seconds"; done
