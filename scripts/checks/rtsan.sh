#!/usr/bin/env bash
# stage: convolver's audio path under RealtimeSanitizer
# RealtimeSanitizer stage of `make test`: the convolver's steady-state processing test built with
# Debian's clang-22 and -fsanitize=realtime in its own tree, build-rtsan/. Any allocation, lock or
# blocking call inside the checked processing calls aborts the test and fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build-rtsan
bash scripts/build.sh "$dir" -DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISAMUND_BENCH=OFF -DBRISAMUND_APP=OFF -DBRISAMUND_RTSAN=ON \
  -- dsp_convolution_rtsan_test
RTSAN_OPTIONS="halt_on_error=1" "$dir/bin/dsp_convolution_rtsan_test"
