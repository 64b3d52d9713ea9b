#!/usr/bin/env bash
# The layering check on a small tree built here: each case plants one include line into one file
# (and, for the test helpers' rule, the files that include that helper) and expects the check to
# fail (naming that file and line) or to pass. The tree's own headers let quoted includes resolve
# beside the including file.
# Usage: check_layering_test.sh <project root>
set -uo pipefail
check="$1/scripts/check-layering.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
readonly kPlantedLine=2   # the line of a planted include in its file

# A minimal tree: one header per layer.
fixture() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  for h in platform/fft/vexmora_fft.h dsp/Spectrum.h framework/IParam.h Vexmora_Plugin_Common/Vexmora_Controls.h \
           plugin/Brisamund.h plugin/app_wrapper/app_audio.h tools/ImpulseResponseSet.h bench/BenchSupport.h \
           fuzz/FuzzInputFile.h tests/framework/FakePlatformView.h tests/support/SeededNoise.h; do
    mkdir -p "$work/tree/$(dirname "$h")"
    echo '#pragma once' >"$work/tree/$h"
  done
}

# plant <file> <line>: the file with the line at line kPlantedLine
plant() {
  mkdir -p "$work/tree/$(dirname "$1")"
  printf '// planted\n%s\nint x;\n' "$2" >"$work/tree/$1"
}

# file | line planted at line kPlantedLine | pass, fail, or fail:<text the report must hold> | more files
# planted as <file>=<line>, separated by ";" (those must pass)
cases=$(cat <<'TABLE'
platform/fft/a.cpp|#include "dsp/Spectrum.h"|fail
platform/fft/a.cpp|#include "framework/IParam.h"|fail
platform/fft/a.cpp|#include "tools/ImpulseResponseSet.h"|fail
platform/fft/a.cpp|#include "platform/fft/vexmora_fft.h"|pass
platform/fft/a.cpp|#include <gtk/gtk.h>|fail
dsp/a.cpp|#include "framework/IParam.h"|fail
dsp/a.cpp|#include <framework/IParam.h>|fail
dsp/a.cpp|  #  include "plugin/Brisamund.h"|fail
dsp/a.cpp|#include "Vexmora_Plugin_Common/Vexmora_Controls.h"|fail
dsp/a.cpp|#include "tools/ImpulseResponseSet.h"|fail
dsp/a.cpp|#include <glib.h>|fail
dsp/a.cpp|#include <cairo.h>|fail
dsp/a.cpp|#include "platform/fft/vexmora_fft.h"|pass
dsp/a.cpp|#include "Spectrum.h"|pass
dsp/a.cpp|#include <vector>|pass
dsp/a.cpp|// #include "framework/IParam.h"|pass
dsp/sub/a.cpp|#include "../../framework/IParam.h"|fail
framework/a.cpp|#include "dsp/Spectrum.h"|fail
framework/a.cpp|#include "Vexmora_Plugin_Common/Vexmora_Controls.h"|fail
framework/a.cpp|#include "tools/ImpulseResponseSet.h"|fail
framework/a.cpp|#include <gdk/gdk.h>|fail
framework/a.cpp|#include "IParam.h"|pass
framework/a.cpp|#include "platform/fft/vexmora_fft.h"|pass
Vexmora_Plugin_Common/a.cpp|#include "plugin/Brisamund.h"|fail
Vexmora_Plugin_Common/a.cpp|#include "tools/ImpulseResponseSet.h"|fail
Vexmora_Plugin_Common/a.cpp|#include <gtk/gtk.h>|fail
Vexmora_Plugin_Common/a.cpp|#include "framework/IParam.h"|pass
Vexmora_Plugin_Common/a.cpp|#include "dsp/Spectrum.h"|pass
plugin/a.cpp|#include <gtk/gtk.h>|fail
plugin/a.cpp|#include "plugin/app_wrapper/app_audio.h"|fail
plugin/a.h|#include "app_wrapper/app_audio.h"|fail
plugin/a.cpp|#include "Vexmora_Plugin_Common/Vexmora_Controls.h"|pass
plugin/app_wrapper/a.cpp|#include <gtk/gtk.h>|pass
plugin/app_wrapper/a.cpp|#include "app_audio.h"|pass
plugin/app_wrapper/a.cpp|#include "plugin/Brisamund.h"|pass
platform/view/gtk/a.cpp|#include <gtk/gtk.h>|pass
platform/window/a.cpp|#include <gio/gio.h>|pass
tools/a.cpp|#include "plugin/Brisamund.h"|fail
tools/a.cpp|#include "framework/IParam.h"|fail
tools/a.cpp|#include "Vexmora_Plugin_Common/Vexmora_Controls.h"|fail
tools/a.cpp|#include <gtk/gtk.h>|fail
tools/a.cpp|#include "dsp/Spectrum.h"|pass
tools/a.cpp|#include "platform/fft/vexmora_fft.h"|pass
tools/a.cpp|#include "ImpulseResponseSet.h"|pass
plugin/app_wrapper/a.cpp|#include "bench/BenchSupport.h"|fail
tests/plugin/a_test.cpp|#include "bench/BenchSupport.h"|fail
bench/a.cpp|#include "fuzz/FuzzInputFile.h"|fail
fuzz/a.cpp|#include "bench/BenchSupport.h"|fail
bench/a.cpp|#include "BenchSupport.h"|pass
bench/a.cpp|#include "plugin/app_wrapper/app_audio.h"|pass
bench/a.cpp|#include "tests/support/SeededNoise.h"|pass
fuzz/a.cpp|#include "FuzzInputFile.h"|pass
fuzz/a.cpp|#include "plugin/Brisamund.h"|pass
plugin/a.cpp|#include "tests/support/SeededNoise.h"|fail
framework/a.cpp|#include "tests/framework/FakePlatformView.h"|fail
tests/dsp/a_test.cpp|#include "tests/framework/FakePlatformView.h"|fail
tests/dsp/a_test.cpp|#include "framework/IParam.h"|fail
tests/dsp/a_test.cpp|#include "tests/support/SeededNoise.h"|pass
tests/Vexmora_Plugin_Common/a_test.cpp|#include <gtk/gtk.h>|fail
tests/plugin/a_test.cpp|#include <gdk/gdk.h>|fail
tests/plugin/a_test.cpp|#include "plugin/app_wrapper/app_audio.h"|fail
tests/plugin/app_wrapper/a_test.cpp|#include "plugin/app_wrapper/app_audio.h"|pass
tests/platform/view/gtk/a_test.cpp|#include <gtk/gtk.h>|pass
tests/platform/a_test.cpp|#include "dsp/Spectrum.h"|fail
tests/tools/a_test.cpp|#include "plugin/Brisamund.h"|fail
tests/tools/a_test.cpp|#include "tools/ImpulseResponseSet.h"|pass
tests/support/Helper.h|#include "plugin/Brisamund.h"|fail:tests/dsp/|tests/dsp/a_test.cpp=#include "tests/support/Helper.h"
tests/support/Helper.h|#include "plugin/Brisamund.h"|pass|tests/plugin/a_test.cpp=#include "tests/support/Helper.h";bench/a.cpp=#include "tests/support/Helper.h"
tests/support/Helper.h|#include "dsp/Spectrum.h"|fail:tests/framework/|tests/dsp/a_test.cpp=#include "tests/support/Helper.h";tests/framework/a_test.cpp=#include "tests/support/Helper.h"
tests/support/Helper.h|#include "tests/framework/FakePlatformView.h"|fail:tests/dsp/|tests/dsp/a_test.cpp=#include "tests/support/Helper.h"
tests/support/Helper.h|#include <gtk/gtk.h>|fail:tests/plugin/|tests/plugin/a_test.cpp=#include "tests/support/Helper.h"
tests/support/Helper.h|#include <gtk/gtk.h>|pass|tests/platform/view/gtk/a_test.cpp=#include "tests/support/Helper.h"
tests/support/Helper.h|#include "plugin/app_wrapper/app_audio.h"|fail:tests/tools/|tests/tools/a_test.cpp=#include "tests/support/Outer.h";tests/support/Outer.h=#include "Helper.h"
tests/support/Helper.h|#include "plugin/Brisamund.h"|pass|tests/support/Outer.h=#include "Helper.h"
TABLE
)
failures=0
count=0
while IFS='|' read -r file planted expect more; do
  count=$((count + 1))
  fixture
  plant "$file" "$planted"
  IFS=';' read -ra others <<<"$more"
  for other in ${others[@]+"${others[@]}"}; do plant "${other%%=*}" "${other#*=}"; done
  output=$(bash "$check" "$work/tree" 2>&1)
  status=$?
  case "$expect" in
    fail*)
      want=${expect#fail}
      want=${want#:}
      stray=$(grep -E '^[^ ]+:[0-9]+: includes ' <<<"$output" | grep -v "^$file:$kPlantedLine: ")
      if [ $status -ne 1 ] || [ -n "$stray" ] || ! grep "^$file:$kPlantedLine: " <<<"$output" | grep -qF -- "$want"; then
        echo "FAILED: $file with '$planted' ($more) should fail at $file:$kPlantedLine only${want:+, naming $want} (exit $status):"
        echo "$output"
        failures=$((failures + 1))
      fi
      ;;
    *)
      if [ $status -ne 0 ]; then
        echo "FAILED: $file with '$planted' ($more) should pass (exit $status):"
        echo "$output"
        failures=$((failures + 1))
      fi
      ;;
  esac
done <<<"$cases"

# Several violations are all reported, and a clean tree passes.
fixture
printf '#include "framework/IParam.h"\n#include <gtk/gtk.h>\n' >"$work/tree/dsp/b.cpp"
output=$(bash "$check" "$work/tree" 2>&1)
if [ $? -ne 1 ] || [ "$(grep -c '^dsp/b.cpp:' <<<"$output")" -ne 2 ]; then
  echo "FAILED: two violations in one file should both be reported:"
  echo "$output"
  failures=$((failures + 1))
fi
fixture
if ! output=$(bash "$check" "$work/tree" 2>&1); then
  echo "FAILED: the clean fixture should pass:"
  echo "$output"
  failures=$((failures + 1))
fi

echo "$count planted cases, $failures failure(s)"
[ $failures -eq 0 ]
