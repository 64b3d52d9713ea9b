#!/usr/bin/env bash
# Every test, stage by stage: the include layering, the main build (warnings as errors), its
# headless tests, its benchmarks once each at their smallest size (no timing checked), its display
# and audio tests under Xvfb and JACK (among them the application end to end through jackd,
# PipeWire's JACK library and PulseAudio, each test on servers of its own), both again built with
# AddressSanitizer and UndefinedBehaviorSanitizer, then every extra check of scripts/checks/ (one
# stage per script, named by its "# stage:" line; fuzzing and the other sanitizers), and last
# whether the run left a file new or changed in the source tree (git checkouts only).
#
# Each stage's output goes to build-logs/<stage>.log; a passing stage prints one line. A failing
# stage prints its log without the progress and passing-test lines, so that what failed shows in
# full. A stage that has nothing to run yet (its command exits with 77) says so and is counted as
# not run, never as passed. Every stage runs, except those whose build failed; the script fails
# when any stage failed.
set -uo pipefail
cd "$(dirname "$0")/.."
export JOBS=${JOBS:-$(nproc)}
export BRISAMUND_WERROR=${BRISAMUND_WERROR:-ON}
readonly kNotRun=77
readonly kNameWidth=50   # [characters] of the stage name's column
logs=build-logs
rm -rf "$logs"
mkdir -p "$logs"
# What git lists as changed or new before the first stage, for the last one.
tree_before=$logs/source-tree-before.txt
bash scripts/check-tree-unchanged.sh snapshot "$tree_before" >/dev/null
passed=()
failed=()
notrun=()

# What a passing stage ran, for its line: the tests of a ctest or gtest log, a fuzzer's inputs.
summary() {
  local log=$1 line
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [ -n "$line" ]; then
    echo "${line##* out of } tests"
    return
  fi
  line=$(grep -E '^stat::number_of_executed_units: [0-9]+' "$log" | awk '{ n += $2 } END { if (n) print n " inputs" }')
  if [ -n "$line" ]; then
    echo "$line"
    return
  fi
  grep -E '^\[  PASSED  \] [0-9]+ tests?' "$log" | awk '{ n += $4 } END { if (n) print n " tests" }'
}

# stage <name> <command...>
stage() {
  local name=$1
  shift
  local log="$logs/$(echo "$name" | tr -cs 'A-Za-z0-9' '-' | sed 's/-$//').log"
  local start=$SECONDS status
  "$@" >"$log" 2>&1
  status=$?
  local took="$((SECONDS - start)) s"
  if [ $status -eq 0 ]; then
    passed+=("$name")
    printf "%-${kNameWidth}s passed   %s%s\n" "$name" "$took" "$(s=$(summary "$log"); [ -n "$s" ] && echo ", $s")"
  elif [ $status -eq $kNotRun ]; then
    notrun+=("$name")
    printf "%-${kNameWidth}s not run: %s\n" "$name" "$(tail -1 "$log")"
  else
    failed+=("$name")
    printf "%-${kNameWidth}s FAILED   %s (log: %s)\n" "$name" "$took" "$log"
    grep -vE '^\[[0-9]+/[0-9]+\] |^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$log"
    echo "--- end of $name"
  fi
}

# The stage was not run because the one it builds on failed.
skipped_after() {
  echo "the stage \"$1\" failed"
  return $kNotRun
}
ok() {
  local s
  for s in ${failed[@]+"${failed[@]}"}; do [ "$s" = "$1" ] && return 1; done
  return 0
}

unit_tests() {
  ctest --test-dir "$1" -j "$JOBS" --output-on-failure --no-tests=error -L unit
}

# The tests that need a display or audio servers, under an X server and a JACK server of their
# own; the end-to-end tests (label live) start the servers they name themselves, one after another
# (-j 1: the real-time and latency measurements want the machine to themselves). Until there are
# any the stage says so.
display_and_audio_tests() {
  local dir=${1:-build} count
  count=$(ctest --test-dir "$dir" -N -L 'gui|audio' | sed -n 's/^Total Tests: *//p')
  if [ "${count:-0}" -eq 0 ]; then
    echo "no test is labelled gui or audio yet"
    return $kNotRun
  fi
  bash scripts/with-servers.sh ctest --test-dir "$dir" -j 1 --output-on-failure --no-tests=error -L 'gui|audio'
}

asan_unit_tests() (
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  unit_tests build-asan
)

# The display and audio tests with the sanitizers: memory errors in the GTK view, the window layer
# and the application. Leaks are not counted here: GTK, GLib, D-Bus and fontconfig keep memory
# for the life of the process, and their stacks cannot be told from ours without full unwinding.
asan_display_and_audio_tests() (
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  display_and_audio_tests build-asan
)

stage "include layering" bash scripts/check-layering.sh
stage "build (warnings as errors)" bash scripts/build.sh build
if ok "build (warnings as errors)"; then
  stage "unit tests" unit_tests build
  stage "benchmarks, once each at their smallest size" bash scripts/bench-smoke.sh build
  stage "display and audio tests (Xvfb, JACK, PulseAudio)" display_and_audio_tests
else
  stage "unit tests" skipped_after "build (warnings as errors)"
  stage "benchmarks, once each at their smallest size" skipped_after "build (warnings as errors)"
  stage "display and audio tests (Xvfb, JACK, PulseAudio)" skipped_after "build (warnings as errors)"
fi
stage "sanitizer build (ASan, UBSan)" bash scripts/build.sh build-asan -DBRISAMUND_SANITIZE=ON -DBRISAMUND_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
if ok "sanitizer build (ASan, UBSan)"; then
  stage "unit tests under ASan and UBSan" asan_unit_tests
  stage "display and audio tests under ASan and UBSan" asan_display_and_audio_tests
else
  stage "unit tests under ASan and UBSan" skipped_after "sanitizer build (ASan, UBSan)"
  stage "display and audio tests under ASan and UBSan" skipped_after "sanitizer build (ASan, UBSan)"
fi

for check in scripts/checks/*.sh; do
  [ -e "$check" ] || continue
  name=$(sed -n 's/^# stage: *//p' "$check" | head -1)
  stage "${name:-$(basename "$check" .sh)}" bash "$check"
done

stage "source tree unchanged by the run" bash scripts/check-tree-unchanged.sh compare "$tree_before"

[ ${#failed[@]} -gt 0 ] && echo "failed stages: ${failed[*]}"
line="stages: ${#passed[@]} passed, ${#failed[@]} failed"
[ ${#notrun[@]} -gt 0 ] && line+=", ${#notrun[@]} not run: $(IFS=';'; echo "${notrun[*]}" | sed 's/;/; /g')"
echo "$line"
[ ${#failed[@]} -eq 0 ]
