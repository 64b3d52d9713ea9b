#!/usr/bin/env bash
# Every test: the main build's headless tests, its display and audio tests under Xvfb and JACK,
# then the headless tests again built with AddressSanitizer and UndefinedBehaviorSanitizer, then
# the extra checks of scripts/checks/ (fuzzing, other sanitizers). Every stage runs; the script
# fails when any of them failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
failed=()
passed=0

stage() {
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed+=("$name")
    echo "=== $name: FAILED"
  fi
}

ctest_run() {
  ctest --test-dir "$1" -j "$jobs" --output-on-failure --no-tests=ignore "${@:2}"
}

stage "build" bash scripts/build.sh build
stage "unit tests" ctest_run build -L unit
stage "display and audio tests" bash scripts/with-servers.sh ctest --test-dir build -j 1 --output-on-failure \
  --no-tests=ignore -L 'gui|audio'
stage "sanitizer build" bash scripts/build.sh build-asan -DBRISAMUND_SANITIZE=ON -DBRISAMUND_BENCH=OFF \
  -DBRISAMUND_APP=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  stage "unit tests (ASan, UBSan)" ctest_run build-asan -L unit

for check in scripts/checks/*.sh; do
  [ -e "$check" ] || continue
  stage "$(basename "$check" .sh)" bash "$check"
done

[ ${#failed[@]} -gt 0 ] && echo "failed stages: ${failed[*]}"
echo "stages: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
