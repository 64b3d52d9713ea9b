// The latency of a convolution's output. The values are fixed; values above 2 act as 2.
#pragma once

#include <cstdint>

enum t_convolve_latency_mode : int32_t
{
    kLatencyZero = 0,     // no latency: a direct head covers the first 128 samples
    kLatencyShort = 1,    // 128 samples
    kLatencyMedium = 2,   // 512 samples
};
