#!/usr/bin/env bash
# The benchmark smoke stage (scripts/bench-smoke.sh) on a fixture program in a build tree made
# here: it runs the smallest instance of each family and passes, fails naming the benchmark whose
# own check fails (the library still exits 0), fails on a program that exits non-zero and on one
# that lists nothing, and is not run without benchmarks.
# Usage: bench_smoke_test.sh <project root> <fixture program>
set -uo pipefail
smoke="$1/scripts/bench-smoke.sh"
fixture=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
readonly kNotRun=77
failures=0

# expect <what> <status> <text the output holds, or ""> <command...>
expect() {
  local what=$1 want=$2 text=$3 output status
  shift 3
  output=$("$@" 2>&1)
  status=$?
  if [ $status -ne "$want" ] || { [ -n "$text" ] && ! grep -qF -- "$text" <<<"$output"; }; then
    echo "FAILED: $what: expected exit $want${text:+ and \"$text\"}, got $status:"
    echo "$output"
    failures=$((failures + 1))
  fi
}

mkdir -p "$work/tree/bench"
ln -s "$fixture" "$work/tree/bench/fixture"
expect "the smallest of each family" 0 "" bash "$smoke" "$work/tree"
ran=$(sed -n 's/^ *"run_name": "\(.*\)",$/\1/p' "$work/tree/bench-smoke/fixture.json" | paste -sd ' ')
if [ "$ran" != "Sizes/2 Scaled/scale:1 Checked/1/iterations:1" ]; then
  echo "FAILED: ran '$ran' instead of the smallest instance of each family"
  failures=$((failures + 1))
fi
expect "a failed check" 1 "fixture: FAILED: Checked/1/iterations:1: the result is wrong" \
  env BENCH_SMOKE_FIXTURE_FAIL=1 bash "$smoke" "$work/tree"
expect "a program that fails" 1 "fixture: FAILED: exited with status 3" \
  env BENCH_SMOKE_FIXTURE_EXIT=1 bash "$smoke" "$work/tree"
printf '#!/bin/sh\nexit 3\n' >"$work/tree/bench/broken"
chmod +x "$work/tree/bench/broken"
expect "a program that lists nothing" 1 "broken: FAILED: lists no benchmark (exit status 3)" bash "$smoke" "$work/tree"
mkdir -p "$work/empty/bench"
expect "no benchmark" $kNotRun "" bash "$smoke" "$work/empty"

echo "$failures failure(s)"
[ $failures -eq 0 ]
