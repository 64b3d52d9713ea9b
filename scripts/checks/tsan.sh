#!/usr/bin/env bash
# ThreadSanitizer stage of `make test`: the convolver's concurrency test (a response replaced from
# one thread while another processes) and the engine's (mixes handed over while audio runs) built
# with -fsanitize=thread in their own tree, build-tsan/. Any race report fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build-tsan
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISAMUND_BENCH=OFF -DBRISAMUND_APP=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
fi
cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target dsp_convolution_concurrency_test plugin_concurrency_test
TSAN_OPTIONS="halt_on_error=1 exitcode=66" "$dir/bin/dsp_convolution_concurrency_test" --gtest_repeat=3
TSAN_OPTIONS="halt_on_error=1 exitcode=66" "$dir/bin/plugin_concurrency_test" --gtest_repeat=3
