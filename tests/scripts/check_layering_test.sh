#!/usr/bin/env bash
# The layering check on a small tree built here: each case plants one include line into one file
# and expects the check to fail (naming that file and line) or to pass. The tree's own headers
# let quoted includes resolve beside the including file.
# Usage: check_layering_test.sh <project root>
set -uo pipefail
check="$1/scripts/check-layering.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A minimal tree: one header per layer.
fixture() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"/{platform/fft,platform/view/gtk,platform/window,dsp/sub,framework}
  mkdir -p "$work/tree"/{Vexmora_Plugin_Common,plugin/app_wrapper,tests/dsp,tests/support}
  for h in platform/fft/vexmora_fft.h dsp/Spectrum.h framework/IParam.h Vexmora_Plugin_Common/Vexmora_Controls.h \
           plugin/Brisamund.h tests/framework/FakePlatformView.h tests/support/SeededNoise.h; do
    mkdir -p "$work/tree/$(dirname "$h")"
    echo '#pragma once' >"$work/tree/$h"
  done
}

# file | line planted at line 2 | pass or fail
cases=$(cat <<'TABLE'
platform/fft/a.cpp|#include "dsp/Spectrum.h"|fail
platform/fft/a.cpp|#include "framework/IParam.h"|fail
platform/fft/a.cpp|#include "platform/fft/vexmora_fft.h"|pass
platform/fft/a.cpp|#include <gtk/gtk.h>|fail
dsp/a.cpp|#include "framework/IParam.h"|fail
dsp/a.cpp|#include <framework/IParam.h>|fail
dsp/a.cpp|  #  include "plugin/Brisamund.h"|fail
dsp/a.cpp|#include "Vexmora_Plugin_Common/Vexmora_Controls.h"|fail
dsp/a.cpp|#include <glib.h>|fail
dsp/a.cpp|#include <cairo.h>|fail
dsp/a.cpp|#include "platform/fft/vexmora_fft.h"|pass
dsp/a.cpp|#include "Spectrum.h"|pass
dsp/a.cpp|#include <vector>|pass
dsp/a.cpp|// #include "framework/IParam.h"|pass
dsp/sub/a.cpp|#include "../../framework/IParam.h"|fail
framework/a.cpp|#include "dsp/Spectrum.h"|fail
framework/a.cpp|#include "Vexmora_Plugin_Common/Vexmora_Controls.h"|fail
framework/a.cpp|#include <gdk/gdk.h>|fail
framework/a.cpp|#include "IParam.h"|pass
framework/a.cpp|#include "platform/fft/vexmora_fft.h"|pass
Vexmora_Plugin_Common/a.cpp|#include "plugin/Brisamund.h"|fail
Vexmora_Plugin_Common/a.cpp|#include <gtk/gtk.h>|fail
Vexmora_Plugin_Common/a.cpp|#include "framework/IParam.h"|pass
Vexmora_Plugin_Common/a.cpp|#include "dsp/Spectrum.h"|pass
plugin/a.cpp|#include <gtk/gtk.h>|fail
plugin/a.cpp|#include "Vexmora_Plugin_Common/Vexmora_Controls.h"|pass
plugin/app_wrapper/a.cpp|#include <gtk/gtk.h>|pass
platform/view/gtk/a.cpp|#include <gtk/gtk.h>|pass
platform/window/a.cpp|#include <gio/gio.h>|pass
tests/dsp/a_test.cpp|#include "tests/framework/FakePlatformView.h"|fail
tests/dsp/a_test.cpp|#include "framework/IParam.h"|fail
tests/dsp/a_test.cpp|#include "tests/support/SeededNoise.h"|pass
tests/Vexmora_Plugin_Common/a_test.cpp|#include <gtk/gtk.h>|fail
tests/plugin/a_test.cpp|#include <gdk/gdk.h>|fail
tests/platform/view/gtk/a_test.cpp|#include <gtk/gtk.h>|pass
tests/platform/a_test.cpp|#include "dsp/Spectrum.h"|fail
TABLE
)

failures=0
count=0
while IFS='|' read -r file planted expect; do
  count=$((count + 1))
  fixture
  mkdir -p "$work/tree/$(dirname "$file")"
  printf '// planted\n%s\nint x;\n' "$planted" >"$work/tree/$file"
  output=$(bash "$check" "$work/tree" 2>&1)
  status=$?
  if [ "$expect" = fail ]; then
    if [ $status -ne 1 ] || ! grep -q "^$file:2: " <<<"$output"; then
      echo "FAILED: $file with '$planted' should fail at $file:2 (exit $status):"
      echo "$output"
      failures=$((failures + 1))
    fi
  elif [ $status -ne 0 ]; then
    echo "FAILED: $file with '$planted' should pass (exit $status):"
    echo "$output"
    failures=$((failures + 1))
  fi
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
