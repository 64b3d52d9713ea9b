#!/usr/bin/env bash
# `make test` stage: builds the fuzz targets and runs each for 60 s (longer runs: `make fuzz`).
set -euo pipefail
cd "$(dirname "$0")/../.."
exec bash scripts/fuzz.sh "${BRISAMUND_FUZZ_SECONDS:-60}"
