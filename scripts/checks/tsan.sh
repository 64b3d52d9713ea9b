#!/usr/bin/env bash
# ThreadSanitizer stage of `make test`, built with -fsanitize=thread in its own tree, build-tsan/:
# the convolver's concurrency test (a response replaced from one thread while another processes)
# and the FFT layer's setups made and used on several threads (planning and the planned-sizes fast
# path at once). Any race report fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build-tsan
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISAMUND_BENCH=OFF -DBRISAMUND_APP=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
fi
cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target dsp_convolution_concurrency_test platform_fft_test
export TSAN_OPTIONS="halt_on_error=1 exitcode=66"
"$dir/bin/dsp_convolution_concurrency_test" --gtest_repeat=3
"$dir/bin/platform_fft_test" --gtest_filter='FftSetup.SetupsOnSeveralThreads'
