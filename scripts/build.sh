#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh <dir> [cmake options...] [-- targets...]
# The tree is configured on every call (cheap when nothing changed), so that an option changed in
# a script always reaches a tree that exists already. BRISAMUND_WERROR=ON in the environment
# turns warnings into errors (scripts/test.sh sets it); without it a build only warns.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
options=()
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then
    shift
    targets=("$@")
    break
  fi
  options+=("$1")
  shift
done
cmake -S . -B "$dir" -G Ninja --log-level=NOTICE -DBRISAMUND_WERROR="${BRISAMUND_WERROR:-OFF}" \
  ${options[@]+"${options[@]}"} >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target "${targets[@]}"
else
  cmake --build "$dir" -j "${JOBS:-$(nproc)}"
fi
