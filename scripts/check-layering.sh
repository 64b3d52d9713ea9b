#!/usr/bin/env bash
# The layering fence: scripts/check-layering.sh [root] (default: the project root).
# Every target has the project root on its include path, so nothing in the build stops a file
# from including a layer above its own. This check reads the #include lines of every source file
# and fails on an include that breaks the one-way rule of the design:
#   platform/               includes nothing of dsp/, framework/, Vexmora_Plugin_Common/, plugin/,
#                           tools/;
#   dsp/                    includes nothing of framework/, Vexmora_Plugin_Common/, plugin/, tools/;
#   framework/              includes nothing of dsp/, Vexmora_Plugin_Common/, plugin/, tools/ (it
#                           builds on the platform layer alone);
#   Vexmora_Plugin_Common/  includes nothing of plugin/ or tools/;
#   plugin/                 the engine (every file outside plugin/app_wrapper/) includes nothing
#                           of plugin/app_wrapper/, the shell that sits on top of it;
#   tools/                  the response generator builds on dsp/ and platform/ only;
#   bench/, fuzz/           nothing outside the folder includes them; they may include anything;
#   tests/                  only tests/, bench/ and fuzz/ include test code;
#   GTK and its stack (<gtk/...>, <gdk/...>, <glib...>, <gio/...>, <gobject/...>, <cairo...>,
#   <pango/...>) only in platform/view/gtk/, platform/window/ and plugin/app_wrapper/.
# A test follows the code it tests: tests/X/... obeys the rule of X/..., and an include of
# tests/Y/... counts as one of Y/... (so an engine or toolkit test includes no GTK, and a dsp test
# no framework test helper). A helper of tests/support/ obeys the layer of what it supports: each
# of its includes must be allowed in every folder that includes the helper, directly or through
# other helpers (a helper that only the plugin's tests include may include the plugin; one that a
# dsp test includes too may not). tests/scripts/ holds shell only, cmake/ and scripts/ no sources.
#
# Quoted includes are resolved against the including file's folder first, then the root; angle
# includes that name a file of the tree count as project includes, the others as system headers.
# Prints one line per violation (file:line: what it includes and the rule it breaks; for a helper
# also the folder whose rule it breaks) and exits 1 when there is any, 0 otherwise.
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
function gtkAllowed(from) {
  return starts(from, "platform/view/gtk/") || starts(from, "platform/window/") || starts(from, "plugin/app_wrapper/")
}
function helper(path) { return starts(path, "tests/support/") }
function anyOf(to, prefixes,    n, parts, i) {
  n = split(prefixes, parts, " ")
  for (i = 1; i <= n; i++) if (starts(to, parts[i])) return 1
  return 0
}

# The rule that an include of <project> (a file of the tree, or "" for a system header named
# <shown>) breaks when it stands in <file>; "" when it breaks none.
function breach(file, project, shown,    from, to) {
  from = untested(file)
  if (gtkHeader(project == "" ? shown : project) && !gtkAllowed(from))
    return "GTK is only for platform/view/gtk/, platform/window/ and plugin/app_wrapper/"
  if (project == "") return ""
  if (starts(project, "bench/") && !starts(file, "bench/"))
    return "nothing includes bench/: the benchmarks sit on top of everything"
  if (starts(project, "fuzz/") && !starts(file, "fuzz/"))
    return "nothing includes fuzz/: the fuzz targets sit on top of everything"
  if (starts(project, "tests/") && !starts(file, "tests/") && !starts(file, "bench/") && !starts(file, "fuzz/"))
    return "only tests/, bench/ and fuzz/ include test code"
  if (helper(project)) return ""   # the helper answers for its own includes
  to = untested(project)
  if (starts(from, "platform/")) {
    if (anyOf(to, "dsp/ framework/ Vexmora_Plugin_Common/ plugin/ tools/"))
      return "platform/ is the bottom layer: it includes nothing of dsp/, framework/, Vexmora_Plugin_Common/, plugin/ or tools/"
  } else if (starts(from, "dsp/")) {
    if (anyOf(to, "framework/ Vexmora_Plugin_Common/ plugin/ tools/"))
      return "dsp/ includes nothing of framework/, Vexmora_Plugin_Common/, plugin/ or tools/"
  } else if (starts(from, "framework/")) {
    if (anyOf(to, "dsp/ Vexmora_Plugin_Common/ plugin/ tools/"))
      return "framework/ builds on platform/ alone: it includes nothing of dsp/, Vexmora_Plugin_Common/, plugin/ or tools/"
  } else if (starts(from, "Vexmora_Plugin_Common/")) {
    if (anyOf(to, "plugin/ tools/"))
      return "Vexmora_Plugin_Common/ includes nothing of plugin/ or tools/"
  } else if (starts(from, "plugin/") && !starts(from, "plugin/app_wrapper/")) {
    if (starts(to, "plugin/app_wrapper/"))
      return "the engine in plugin/ includes nothing of the shell, plugin/app_wrapper/"
  } else if (starts(from, "tools/")) {
    if (!anyOf(to, "dsp/ platform/ tools/"))
      return "tools/ builds on dsp/ and platform/ only"
  }
  return ""
}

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

  project = ""
  if (quoted) {
    beside = normalise(dirof(file) "/" shown)
    project = (beside in known) ? beside : normalise(shown)
  } else if (normalise(shown) in known)
    project = normalise(shown)

  n++; rFile[n] = file; rLine[n] = line; rShown[n] = shown; rProject[n] = project
  if (helper(project) && project != file) {
    if (helper(file))
      edges[++nEdges] = file SUBSEP project   # a helper that includes a helper
    else
      addUser(project, dirof(file), file)
  }
}

# users[h]: the folders that include helper h, in the order found, separated by SUBSEP;
# via[h, folder]: one file of that folder behind the include.
function addUser(h, folder, through) {
  if ((h, folder) in via) return 0
  via[h, folder] = through
  if (h in users) folder = users[h] SUBSEP folder   # tested first: mawk makes users[h] when it is assigned
  users[h] = folder
  return 1
}

END {
  # A folder that includes a helper includes every helper that one includes.
  do {
    grown = 0
    for (e = 1; e <= nEdges; e++) {
      split(edges[e], pair, SUBSEP)
      if (!(pair[1] in users)) continue
      m = split(users[pair[1]], list, SUBSEP)
      for (i = 1; i <= m; i++) grown += addUser(pair[2], list[i], via[pair[1], list[i]] " through " pair[1])
    }
  } while (grown)

  for (r = 1; r <= n; r++) {
    file = rFile[r]
    if (!helper(file)) {
      why = breach(file, rProject[r], rShown[r])
      if (why != "") { print file ":" rLine[r] ": includes " rShown[r] ": " why; bad++ }
      continue
    }
    if (!(file in users)) continue
    m = split(users[file], list, SUBSEP)
    for (i = 1; i <= m; i++) {
      why = breach(list[i] "/", rProject[r], rShown[r])
      if (why == "") continue
      print file ":" rLine[r] ": includes " rShown[r] ": the helper is included from " list[i] "/ (" \
        via[file, list[i]] "), whose rule it breaks: " why
      bad++
    }
  }
  if (bad) { print "include layering: " bad " forbidden include(s)"; exit 1 }
  print "include layering: " files " files, " n " includes, none crosses a layer upwards"
}'
