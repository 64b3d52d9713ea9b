#!/usr/bin/env bash
# stage: audio-file reader fuzzing, 60 s
# `make test` stage: builds the fuzz targets and runs each for 60 s (longer runs: `make fuzz`).
set -euo pipefail
cd "$(dirname "$0")/../.."
exec bash scripts/fuzz.sh "${BRISAMUND_FUZZ_SECONDS:-60}"
