// Direct (time-domain) correlation of a signal with a short filter, the stand-in for vDSP_conv
// with unit strides: result[i] = sum over j < taps of signal[i + j] x filter[j], for i < count.
// A convolution is this correlation with the filter stored reversed. The signal must hold
// count + taps - 1 readable values. Results never alias the signal or the filter.
#pragma once

#include <cstddef>

// Any thread; no allocation, no locks. SSE vectors (x86-64 baseline), 32 results per step, then 4,
// then one by one. With taps 0 every result is 0.
void vexmora_conv_f(const float *signal, const float *filter, float *result, size_t count, size_t taps);

// Any thread. The same sum in plain scalar code, one product at a time in tap order: the reference
// that the vector kernel is tested against.
void vexmora_conv_reference_f(const float *signal, const float *filter, float *result, size_t count, size_t taps);
