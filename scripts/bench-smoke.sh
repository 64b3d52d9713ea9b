#!/usr/bin/env bash
# The benchmarks once each, at their smallest size: scripts/bench-smoke.sh [build dir] (default
# build; a stage of `make test`, after the unit tests). It runs the benchmarks that the build
# tree's build/bench holds, builds nothing, and checks no timing: only that every benchmark
# starts, runs and passes its own checks (a benchmark that calls SkipWithError, or a program that
# exits non-zero, fails the stage). `make bench` runs them in full.
#
# Each family (one registered benchmark: its instances differ only in their numeric arguments,
# "Name/10" or "Name/scale:2") runs its instance with the smallest arguments, one iteration
# (--benchmark_min_time=0), repetitions and minimum times that a benchmark sets for itself being
# kept. The results go to <build dir>/bench-smoke/<program>.json. Exits 77 when there is no
# benchmark to run.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
dir=${1:-build}
readonly kNotRun=77
readonly kMinTime=0   # [s] of each benchmark's run: one iteration
out=$dir/bench-smoke
# The programs with a main of their own take --smoke: their repeated and paced measurements run
# once (see their opening comments).
declare -A own=([convolution_bench]=--smoke [engine_bench]=--smoke)

# The benchmark names among what --benchmark_list_tests prints: the programs with a main of their
# own print their set-up and tables there too, as indented lines or sentences (": ", ", ", "; ", a
# closing ":"), which no benchmark name of ours holds. A line taken for a name by mistake does not
# pass unseen: it is reported as a benchmark that did not run.
names() { grep -vE '^[[:space:]]|^$|: |, |; |:$'; }

# The first instance of each family with the smallest numeric arguments, in the listed order.
smallest() {
  awk '
  function smaller(a, b,    na, nb, x, y, i) {
    na = split(a, x, " "); nb = split(b, y, " ")
    for (i = 1; i <= na && i <= nb; i++) if (x[i] + 0 != y[i] + 0) return x[i] + 0 < y[i] + 0
    return 0
  }
  {
    n = split($0, parts, "/")
    family = ""; args = ""
    for (i = 1; i <= n; i++) {
      p = parts[i]
      # The run options that the library appends to a name.
      if (p ~ /^(min_time|min_warmup_time|repeats|iterations|threads):[0-9.]+$/ || p ~ /^(process_time|real_time|manual_time)$/)
        continue
      if (p ~ /^-?[0-9]+(\.[0-9]+)?$/) { family = family "/#"; args = args " " p; continue }
      if (p ~ /^[^:]+:-?[0-9]+(\.[0-9]+)?$/) {
        c = index(p, ":"); family = family "/" substr(p, 1, c) "#"; args = args " " substr(p, c + 1); continue
      }
      family = family "/" p
    }
    if (!(family in best)) order[++families] = family
    else if (!smaller(args, bestArgs[family])) next
    best[family] = $0; bestArgs[family] = args
  }
  END { for (f = 1; f <= families; f++) print best[order[f]] }'
}

# A regular expression that matches exactly the names on stdin.
exactly() {
  sed -e 's/[][\.^$*+?(){}|]/\\&/g' | paste -sd '|' | sed -e 's/^/^(/' -e 's/$/)$/'
}

mkdir -p "$out"
programs=0
failed=()
for bench in "$dir"/bench/*; do
  { [ -f "$bench" ] && [ -x "$bench" ]; } || continue
  name=$(basename "$bench")
  programs=$((programs + 1))
  read -ra flags <<<"${own[$name]:-}"
  status=0
  listing=$("$bench" ${flags[@]+"${flags[@]}"} --benchmark_list_tests 2>&1) || status=$?
  listed=$(names <<<"$listing")
  chosen=$(smallest <<<"$listed")
  if [ $status -ne 0 ] || [ -z "$chosen" ]; then
    printf '%s\n' "$listing"
    echo "$name: FAILED: lists no benchmark (exit status $status)"
    failed+=("$name")
    continue
  fi
  json=$out/$name.json
  rm -f "$json"
  echo "=== $name: $(wc -l <<<"$chosen") of its $(wc -l <<<"$listed") benchmarks"
  status=0
  "$bench" ${flags[@]+"${flags[@]}"} --benchmark_filter="$(exactly <<<"$chosen")" --benchmark_min_time="$kMinTime" \
    --benchmark_out="$json" --benchmark_out_format=json || status=$?
  problems=()
  [ $status -eq 0 ] || problems+=("exited with status $status")
  if [ -f "$json" ]; then
    # One object per run: its "run_name" line, then "error_occurred" and "error_message".
    while IFS= read -r error; do
      [ -n "$error" ] && problems+=("$error")
    done < <(awk -F'"' '$2 == "run_name" { run = $4 }
      $2 == "error_occurred" { failed = $3 ~ /true/ }
      $2 == "error_message" && failed { print run ": " $4; failed = 0 }' "$json")
    ran=$(awk -F'"' '$2 == "run_name" { print $4 }' "$json" | sort -u)
    while IFS= read -r want; do
      grep -qxF -- "$want" <<<"$ran" || problems+=("$want: did not run")
    done <<<"$chosen"
  else
    problems+=("wrote no results")
  fi
  if [ ${#problems[@]} -gt 0 ]; then
    for problem in "${problems[@]}"; do echo "$name: FAILED: $problem"; done
    failed+=("$name")
  fi
done

if [ $programs -eq 0 ]; then
  echo "no benchmark in $dir/bench"
  exit $kNotRun
fi
[ ${#failed[@]} -eq 0 ] || { echo "benchmarks failed: ${failed[*]}"; exit 1; }
echo "$programs benchmark programs, each family once at its smallest size: no failure"
