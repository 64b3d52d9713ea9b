#!/usr/bin/env bash
# stage: threaded tests under ThreadSanitizer
# ThreadSanitizer stage of `make test`: every test that runs code on more than one thread, built
# with -fsanitize=thread in its own tree, build-tsan/: the convolver's concurrency test (a
# response replaced from one thread while another processes), the whole engine suite (its loading
# thread serves every pass: edits, held passes, presets and state restores; and the concurrency
# test, mixes handed over while audio runs), the spectral display's (curves stored while the main
# thread draws them), the editor's (the engine's spectrum feed from the loading thread and a
# second thread while the main thread edits, draws and rebuilds the page and audio runs), the
# atomics and spin locks, the FFT layer's setups made and used on several threads (planning and
# the planned-sizes fast path at once), the framework's tests in which a second thread holds or
# probes the plug-in mutex (the graphics host's rebuild among them), and the shell's audio
# callback on a driver thread while the main thread changes the settings it reads and restarts
# the stream. Any race report fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build-tsan
readonly kStressRuns=3    # runs of each stress test
readonly kRaceStatus=66   # the exit status of a test in which ThreadSanitizer reported
# Stress tests whose interleavings vary from run to run: run kStressRuns times each.
repeated=(
  dsp_convolution_concurrency_test
  plugin_concurrency_test
  plugin_spectral_display_concurrency_test
  plugin_editor_concurrency_test
)
once=(
  plugin_test
  dsp_threadsafety_test
  platform_fft_test
  framework_ieffectbase_test
  framework_ieffectstandalone_test
  framework_igraphics_test
  framework_igraphicslinux_test
  app_wrapper_audio_test
)
bash scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISAMUND_BENCH=OFF -DBRISAMUND_APP=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -- "${repeated[@]}" "${once[@]}"
export TSAN_OPTIONS="halt_on_error=1 exitcode=$kRaceStatus"
for test in "${repeated[@]}"; do
  "$dir/bin/$test" --gtest_repeat="$kStressRuns"
done
for test in "${once[@]}"; do
  "$dir/bin/$test"
done
