// Operations on spectra of the library's core.
#pragma once

#include "dsp/Spectrum.h"

namespace Orvik_Core
{
// Any thread. The bin-wise product of spectra a and b (the spectrum of the circular convolution of
// their signals) into output, which may be a or b. Returns false and leaves output untouched when a
// holds no transform, the sizes differ, the sampling rates differ (NaN counts as different) or the
// output's capacity is too small.
[[nodiscard]] bool convolve(Spectrum *output, const Spectrum *a, const Spectrum *b);
}
