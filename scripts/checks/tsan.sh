#!/usr/bin/env bash
# stage: threaded tests under ThreadSanitizer
# ThreadSanitizer stage of `make test`: every test that runs code on more than one thread, built
# with -fsanitize=thread in its own tree, build-tsan/: the convolver's concurrency test (a
# response replaced from one thread while another processes), the atomics and spin locks, and
# the framework's tests in which a second thread holds or probes the plug-in mutex (the graphics
# host's rebuild among them). Any race report fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build-tsan
tests=(
  dsp_convolution_concurrency_test
  dsp_threadsafety_test
  framework_ieffectbase_test
  framework_ieffectstandalone_test
  framework_igraphics_test
  framework_igraphicslinux_test
)
bash scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISAMUND_BENCH=OFF -DBRISAMUND_APP=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -- "${tests[@]}"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66"
"$dir/bin/dsp_convolution_concurrency_test" --gtest_repeat=3
for test in "${tests[@]:1}"; do
  "$dir/bin/$test"
done
