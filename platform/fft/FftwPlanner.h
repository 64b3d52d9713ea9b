// Inside the FFT layer only: the one mutex around FFTW's planner (which is not thread-safe) and the
// calling thread's transform counts.
#pragma once

#include "platform/fft/vexmora_fft.h"

#include <mutex>

namespace vexmora_fft_detail
{
// Any thread. Held while plans are made; never taken by a transform.
std::mutex &plannerMutex();

// Any thread: the calling thread's own counts (no locks).
VexmoraTransformCount &threadTransformCount();
} // namespace vexmora_fft_detail
