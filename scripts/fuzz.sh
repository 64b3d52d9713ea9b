#!/usr/bin/env bash
# Fuzzing: scripts/fuzz.sh [seconds per target] (default 300; `make fuzz`). Builds build-fuzz/
# from fuzz/ with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer), writes each
# target's seed corpus with its seed tool, and runs every target for that long on its corpus in
# build-fuzz/corpus/ (kept between runs); the targets run at the same time, so the whole run takes
# about one target's time. `make test` runs it for 60 s (scripts/checks/fuzz.sh). Fails when a
# target reports a crash, undefined behaviour, a leak, a timeout or running out of memory; the
# input is kept in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
readonly kDefaultSeconds=300   # [s] per target
readonly kInputTimeout=10      # [s] one input may take before it counts as a hang
readonly kMemoryLimit=2560     # [MiB] of resident memory per target
readonly kSummaryLines=2       # [lines] of a passing target's log shown
readonly kFailureLines=60      # [lines] of a failing target's log shown
seconds=${1:-$kDefaultSeconds}
dir=build-fuzz

# Configured every time, so that a changed option reaches an existing tree.
cmake -S fuzz -B "$dir" -G Ninja --log-level=NOTICE -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISAMUND_WERROR="${BRISAMUND_WERROR:-OFF}" >/dev/null
cmake --build "$dir" -j "${JOBS:-$(nproc)}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
names=()
pids=()
# A fuzzer not yet waited for when the script ends early (a seed tool that fails, an interrupt)
# is stopped by its pid; a waited-for one leaves the list, so that a reused pid is never hit.
stop_fuzzers() {
  local pid
  for pid in ${pids[@]+"${pids[@]}"}; do kill "$pid" 2>/dev/null || true; done
}
trap stop_fuzzers EXIT
shopt -s nullglob
for fuzzer in "$dir"/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=${fuzzer##*/fuzz_}
  corpus=$dir/corpus/$name
  seeds=$dir/seeds/$name
  mkdir -p "$corpus" "$seeds" "$dir/artifacts"
  if [ -x "$dir/seed_$name" ]; then "$dir/seed_$name" "$seeds"; fi
  log=$dir/$name.log
  echo "fuzzing $name for $seconds s (log: $log)"
  "$fuzzer" -max_total_time="$seconds" -timeout="$kInputTimeout" -rss_limit_mb="$kMemoryLimit" -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/$name-" "$corpus" "$seeds" >"$log" 2>&1 &
  names+=("$name")
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  log=$dir/$name.log
  result=0
  wait "${pids[$i]}" || result=$?
  unset "pids[$i]"
  if [ $result -eq 0 ]; then
    grep -E '^(#[0-9]+.*DONE|Done [0-9]+ runs|stat::number_of_executed_units)' "$log" | tail -"$kSummaryLines"
    echo "fuzz $name: no failure"
  else
    tail -"$kFailureLines" "$log"
    echo "fuzz $name: FAILED"
    status=1
  fi
done
exit $status
