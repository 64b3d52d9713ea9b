#!/usr/bin/env bash
# Whether a run wrote into the source tree: scripts/check-tree-unchanged.sh snapshot <file> [root],
# then the run, then scripts/check-tree-unchanged.sh compare <file> [root] (the last stage of
# `make test`; root: the checkout, by default this project's).
#
# The snapshot holds every path that `git status` lists (untracked files one by one, ignored ones
# not) with a hash of its content. The comparison fails, listing the paths, when a path is listed
# now that was not before, or a listed path's content differs from the snapshot's (a file that was
# already changed or new and that the run changed again, deleted or put back as committed).
# Uncommitted work that the run leaves alone passes. Build output (build/, build-*/, among them
# build-logs/) never counts, even where .gitignore misses it. Exits 77 (not run) when the project
# is not a git checkout, 1 on a change or an error, else 0.
set -uo pipefail
readonly kNotRun=77

usage() {
  echo "usage: $0 snapshot|compare <file> [root]" >&2
  exit 1
}
[ $# -eq 2 ] || [ $# -eq 3 ] || usage
command=$1
saved=$(realpath -m -- "$2")
case "$command" in snapshot | compare) ;; *) usage ;; esac
cd "${3:-$(dirname "$0")/..}" || exit 1

# The root itself must be the checkout's top (not a folder inside another project's checkout).
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" != "$(pwd -P)" ]; then
  echo "the source tree is not a git checkout: nothing to compare"
  exit $kNotRun
fi

# One line per listed path, sorted: "<content><tab><path>", the content a blob hash,
# "link:<target>", "folder" (a nested checkout, which git lists as one entry) or "gone".
state() {
  local entry code path
  # -z: paths as they are, NUL-terminated; a rename or copy is followed by its old path.
  git status --porcelain=v1 -z --untracked-files=all --ignored=no | while IFS= read -r -d '' entry; do
    code=${entry:0:2}
    path=${entry:3}
    case "$code" in R* | C*) IFS= read -r -d '' _ ;; esac
    path=${path%/}
    case "$path" in build/* | build-*/*) continue ;; esac   # build output, in folders only
    if [ -L "$path" ]; then
      printf 'link:%s\t%s\n' "$(readlink "$path")" "$path"
    elif [ -d "$path" ]; then
      printf 'folder\t%s\n' "$path"
    elif [ -f "$path" ]; then
      printf '%s\t%s\n' "$(git hash-object --no-filters -- "$path")" "$path"
    else
      printf 'gone\t%s\n' "$path"
    fi
  done | LC_ALL=C sort
}

if [ "$command" = snapshot ]; then
  state >"$saved" || { echo "cannot write the snapshot $saved"; exit 1; }
  exit 0
fi

if [ ! -f "$saved" ]; then
  echo "no snapshot at $saved: scripts/check-tree-unchanged.sh snapshot $saved before the run"
  exit 1
fi
now=$(state)
# A path whose line is new (new to the list, or with other content) or whose line went (the run
# put it back as committed). comm puts a tab before the lines of its second input.
changed=$(LC_ALL=C comm -3 "$saved" <(printf '%s\n' "$now" | sed '/^$/d') | sed -e 's/^\t//' -e 's/^[^\t]*\t//' |
  LC_ALL=C sort -u)
if [ -n "$changed" ]; then
  echo "the run left files new or changed in the source tree (write them into the build tree instead):"
  mapfile -t paths <<<"$changed"
  printf '  %s\n' "${paths[@]}"
  exit 1
fi
echo "the source tree is as it was before the run ($(wc -l <"$saved") uncommitted path(s) left alone)"
