#!/usr/bin/env bash
# The layering fence: scripts/check-layering.sh [root] (default: the project root).
# Every target has the project root on its include path, so nothing in the build stops a file
# from including a layer above its own. This check reads the #include lines of every source file
# and fails on an include that breaks the one-way rule of the design:
#   platform/               includes nothing of dsp/, framework/, Vexmora_Plugin_Common/, plugin/;
#   dsp/                    includes nothing of framework/, Vexmora_Plugin_Common/, plugin/;
#   framework/              includes nothing of dsp/, Vexmora_Plugin_Common/, plugin/ (it builds
#                           on the platform layer alone);
#   Vexmora_Plugin_Common/  includes nothing of plugin/;
#   GTK and its stack (<gtk/...>, <gdk/...>, <glib...>, <gio/...>, <gobject/...>, <cairo...>,
#   <pango/...>) only in platform/view/gtk/, platform/window/ and plugin/app_wrapper/.
# A test follows the code it tests: tests/X/... obeys the rule of X/..., and an include of
# tests/Y/... counts as one of Y/... (so an engine or toolkit test includes no GTK, and a dsp test
# no framework test helper).
#
# Quoted includes are resolved against the including file's folder first, then the root; angle
# includes that name a file of the tree count as project includes, the others as system headers.
# Prints one line per violation (file:line: what it includes and the rule it breaks) and exits 1
# when there is any, 0 otherwise.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

folders=()
for d in platform dsp framework Vexmora_Plugin_Common plugin tools tests bench fuzz; do
  [ -d "$d" ] && folders+=("$d")
done
if [ ${#folders[@]} -eq 0 ]; then
  echo "include layering: no source folders under $root"
  exit 1
fi

sources=$(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.hh' -o -name '*.hpp' -o -name '*.c' \
  -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' -o -name '*.inl' -o -name '*.ipp' \) | sort)

# Input: first the file list ("F <path>"), then "<path>:<line>:<text>" for every include line.
{
  printf 'F %s\n' $sources
  # shellcheck disable=SC2086
  grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' $sources /dev/null || true
} | awk '
function normalise(path,    n, parts, out, i, k) {
  n = split(path, parts, "/")
  k = 0
  for (i = 1; i <= n; i++) {
    if (parts[i] == "" || parts[i] == ".") continue
    if (parts[i] == "..") { if (k > 0) k--; continue }
    out[++k] = parts[i]
  }
  path = ""
  for (i = 1; i <= k; i++) path = path (i > 1 ? "/" : "") out[i]
  return path
}
function dirof(path) { return sub(/\/[^\/]*$/, "", path) ? path : "" }
function untested(path) { return substr(path, 1, 6) == "tests/" ? substr(path, 7) : path }
function starts(path, prefix) { return substr(path, 1, length(prefix)) == prefix }
function gtkHeader(path) { return path ~ /^(gtk|gdk|gdk-pixbuf|gio|gobject|glib|cairo|pango)([-\/.]|$)/ }
function report(msg) { print file ":" line ": includes " shown ": " msg; bad++ }

$1 == "F" && NF == 2 && !started { known[$2] = 1; files++; next }
{
  started = 1
  # <file>:<line>:<text>
  first = index($0, ":"); file = substr($0, 1, first - 1)
  rest = substr($0, first + 1); second = index(rest, ":")
  line = substr(rest, 1, second - 1); text = substr(rest, second + 1)
  sub(/^[[:space:]]*#[[:space:]]*include[[:space:]]*/, "", text)
  quoted = substr(text, 1, 1) == "\""
  text = substr(text, 2)
  end = index(text, quoted ? "\"" : ">")
  if (end == 0) next
  shown = substr(text, 1, end - 1)
  includes++

  project = ""
  if (quoted) {
    beside = normalise(dirof(file) "/" shown)
    project = (beside in known) ? beside : normalise(shown)
  } else if (normalise(shown) in known)
    project = normalise(shown)

  from = untested(file)
  if (project == "") {
    if (gtkHeader(shown) && !starts(from, "platform/view/gtk/") && !starts(from, "platform/window/") &&
        !starts(from, "plugin/app_wrapper/"))
      report("GTK is only for platform/view/gtk/, platform/window/ and plugin/app_wrapper/")
    next
  }
  if (gtkHeader(project)) { report("GTK is only for platform/view/gtk/, platform/window/ and plugin/app_wrapper/"); next }

  to = untested(project)
  if (starts(from, "platform/")) {
    if (starts(to, "dsp/") || starts(to, "framework/") || starts(to, "Vexmora_Plugin_Common/") || starts(to, "plugin/"))
      report("platform/ is the bottom layer: it includes nothing of dsp/, framework/, Vexmora_Plugin_Common/ or plugin/")
  } else if (starts(from, "dsp/")) {
    if (starts(to, "framework/") || starts(to, "Vexmora_Plugin_Common/") || starts(to, "plugin/"))
      report("dsp/ includes nothing of framework/, Vexmora_Plugin_Common/ or plugin/")
  } else if (starts(from, "framework/")) {
    if (starts(to, "dsp/") || starts(to, "Vexmora_Plugin_Common/") || starts(to, "plugin/"))
      report("framework/ builds on platform/ alone: it includes nothing of dsp/, Vexmora_Plugin_Common/ or plugin/")
  } else if (starts(from, "Vexmora_Plugin_Common/")) {
    if (starts(to, "plugin/"))
      report("Vexmora_Plugin_Common/ includes nothing of plugin/")
  }
}
END {
  if (bad) { print "include layering: " bad " forbidden include(s)"; exit 1 }
  print "include layering: " files " files, " includes " includes, none crosses a layer upwards"
}'
