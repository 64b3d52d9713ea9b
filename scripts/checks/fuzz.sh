#!/usr/bin/env bash
# stage: fuzzing (audio-file reader, engine state), 60 s
# `make test` stage: builds the fuzz targets and runs them side by side for 60 s each (longer
# runs: `make fuzz`).
set -euo pipefail
cd "$(dirname "$0")/../.."
readonly kSeconds=60   # [s] per target
exec bash scripts/fuzz.sh "${BRISAMUND_FUZZ_SECONDS:-$kSeconds}"
