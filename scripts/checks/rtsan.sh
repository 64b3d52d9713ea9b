#!/usr/bin/env bash
# stage: audio paths under RealtimeSanitizer
# RealtimeSanitizer stage of `make test`: the convolver's steady-state processing test and the
# engine's hand-over test built with Debian's clang-22 and -fsanitize=realtime in their own tree,
# build-rtsan/. Any allocation, lock or blocking call inside the checked processing calls aborts
# the test and fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build-rtsan
tests=(dsp_convolution_rtsan_test plugin_rtsan_test)
bash scripts/build.sh "$dir" -DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISAMUND_BENCH=OFF -DBRISAMUND_APP=OFF -DBRISAMUND_RTSAN=ON \
  -- "${tests[@]}"
for test in "${tests[@]}"; do
  RTSAN_OPTIONS="halt_on_error=1" "$dir/bin/$test"
done
