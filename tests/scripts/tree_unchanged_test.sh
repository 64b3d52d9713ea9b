#!/usr/bin/env bash
# The source-tree check of `make test` on throw-away git repositories made here: each case takes
# a snapshot of a checkout with uncommitted work of its own (a changed file, an untracked one),
# runs a step as the test run would, and expects the comparison to pass or to fail listing
# exactly the paths the step wrote.
# Usage: tree_unchanged_test.sh <project root>
set -uo pipefail
check="$1/scripts/check-tree-unchanged.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
readonly kNotRun=77

# A checkout with two committed files, "kept.txt" changed and "mine.txt" new, both uncommitted.
repository() {
  rm -rf "$work/repo"
  mkdir -p "$work/repo/src"
  cd "$work/repo" || exit 1
  git init -q .
  echo /build/ >.gitignore   # build-*/ left out: the check ignores it on its own
  echo one >src/a.txt
  echo two >kept.txt
  git add -A
  git -c user.name=test -c user.email=test@localhost commit -qm fixture
  echo changed >kept.txt
  echo mine >mine.txt
}

# step (run in the checkout) | expected paths, comma-separated ("" when it must pass)
cases=$(cat <<'TABLE'
true|
mkdir -p build/x build-logs build-asan && touch build/x/y build-logs/z.log build-asan/w|
cat mine.txt kept.txt >/dev/null|
echo new >src/new.txt|src/new.txt
mkdir -p out/deep && touch out/deep/p.png out/q.png|out/deep/p.png,out/q.png
echo edited >src/a.txt|src/a.txt
echo again >kept.txt|kept.txt
echo again >mine.txt|mine.txt
git checkout -q -- kept.txt|kept.txt
rm mine.txt|mine.txt
rm src/a.txt|src/a.txt
touch 'with space.txt'|with space.txt
ln -s 'a target with spaces' link|link
echo changed >kept.txt && echo mine >mine.txt|
TABLE
)

failures=0
count=0
while IFS='|' read -r step expected; do
  count=$((count + 1))
  repository
  bash "$check" snapshot "$work/before" "$work/repo" >/dev/null 2>&1 || { echo "FAILED: snapshot before '$step'"; failures=$((failures + 1)); continue; }
  (cd "$work/repo" && eval "$step")
  output=$(bash "$check" compare "$work/before" "$work/repo" 2>&1)
  status=$?
  listed=$(sed -n 's/^  //p' <<<"$output" | paste -sd ',')
  if [ -z "$expected" ] && [ $status -ne 0 ]; then
    echo "FAILED: '$step' should pass (exit $status):"
    echo "$output"
    failures=$((failures + 1))
  elif [ -n "$expected" ] && { [ $status -ne 1 ] || [ "$listed" != "$expected" ]; }; then
    echo "FAILED: '$step' should fail listing $expected (exit $status, listed $listed):"
    echo "$output"
    failures=$((failures + 1))
  fi
done <<<"$cases"

# Outside a checkout both steps say they were not run; a comparison without a snapshot fails.
count=$((count + 1))
mkdir -p "$work/plain"
bash "$check" snapshot "$work/plain-before" "$work/plain" >/dev/null 2>&1
first=$?
bash "$check" compare "$work/plain-before" "$work/plain" >/dev/null 2>&1
second=$?
if [ $first -ne $kNotRun ] || [ $second -ne $kNotRun ]; then
  echo "FAILED: outside a checkout snapshot and compare should exit $kNotRun (exit $first, $second)"
  failures=$((failures + 1))
fi
count=$((count + 1))
repository
if bash "$check" compare "$work/missing" "$work/repo" >/dev/null 2>&1; then
  echo "FAILED: a comparison without a snapshot should fail"
  failures=$((failures + 1))
fi

echo "$count cases, $failures failure(s)"
[ $failures -eq 0 ]
