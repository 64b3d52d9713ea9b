#!/usr/bin/env bash
# RealtimeSanitizer stage of `make test`: the convolver's steady-state processing test and the
# engine's hand-over test built with Debian's clang-22 and -fsanitize=realtime in their own tree,
# build-rtsan/. Any allocation, lock or blocking call inside the checked processing calls aborts
# the test and fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build-rtsan
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISAMUND_BENCH=OFF -DBRISAMUND_APP=OFF -DBRISAMUND_RTSAN=ON >/dev/null
fi
cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target dsp_convolution_rtsan_test plugin_rtsan_test
RTSAN_OPTIONS="halt_on_error=1" "$dir/bin/dsp_convolution_rtsan_test"
RTSAN_OPTIONS="halt_on_error=1" "$dir/bin/plugin_rtsan_test"
