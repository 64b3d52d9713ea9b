#!/usr/bin/env bash
# Writes the golden images in tests/golden/ again from what the code draws now: `make golden`.
# Run it on purpose, after a change to the drawing that is meant, never as part of a test run
# (a normal run only compares, and leaves a mismatch's actual and difference images in
# build/test-output/golden/). Look at every image it changed before committing them: the list
# is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build
# Every fixture is written again, so that one no test compares any more goes.
rm -f tests/golden/*.png
BRISAMUND_UPDATE_GOLDEN=1 ctest --test-dir build -L unit -R 'Golden\.' --output-on-failure
echo "golden images changed (git status):"
git status --short -- tests/golden
