// The vector kernel keeps eight 4-float accumulators (32 consecutive results) in registers and
// walks the taps once per group: each tap is broadcast and multiplied with eight unaligned loads of
// the signal, so the signal is read straight from memory with no shuffles and the eight additions
// are independent (the adder's latency is hidden). The tail uses one accumulator, then scalars.
// Every result sums its products in tap order, like the reference; only the grouping into vectors
// differs, so both give the same value for the same inputs.
#include "platform/fft/vexmora_conv.h"

#include <xmmintrin.h>

void vexmora_conv_f(const float *signal, const float *filter, float *result, size_t count, size_t taps)
{
    size_t i = 0;
    for (; i + 32 <= count; i += 32)
    {
        const float *s = signal + i;
        __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
        __m128 a4 = _mm_setzero_ps(), a5 = _mm_setzero_ps(), a6 = _mm_setzero_ps(), a7 = _mm_setzero_ps();
        for (size_t j = 0; j < taps; j++)
        {
            const __m128 f = _mm_set1_ps(filter[j]);
            const float *p = s + j;
            a0 = _mm_add_ps(a0, _mm_mul_ps(f, _mm_loadu_ps(p)));
            a1 = _mm_add_ps(a1, _mm_mul_ps(f, _mm_loadu_ps(p + 4)));
            a2 = _mm_add_ps(a2, _mm_mul_ps(f, _mm_loadu_ps(p + 8)));
            a3 = _mm_add_ps(a3, _mm_mul_ps(f, _mm_loadu_ps(p + 12)));
            a4 = _mm_add_ps(a4, _mm_mul_ps(f, _mm_loadu_ps(p + 16)));
            a5 = _mm_add_ps(a5, _mm_mul_ps(f, _mm_loadu_ps(p + 20)));
            a6 = _mm_add_ps(a6, _mm_mul_ps(f, _mm_loadu_ps(p + 24)));
            a7 = _mm_add_ps(a7, _mm_mul_ps(f, _mm_loadu_ps(p + 28)));
        }
        _mm_storeu_ps(result + i, a0);
        _mm_storeu_ps(result + i + 4, a1);
        _mm_storeu_ps(result + i + 8, a2);
        _mm_storeu_ps(result + i + 12, a3);
        _mm_storeu_ps(result + i + 16, a4);
        _mm_storeu_ps(result + i + 20, a5);
        _mm_storeu_ps(result + i + 24, a6);
        _mm_storeu_ps(result + i + 28, a7);
    }
    for (; i + 4 <= count; i += 4)
    {
        const float *s = signal + i;
        __m128 a = _mm_setzero_ps();
        for (size_t j = 0; j < taps; j++)
            a = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(filter[j]), _mm_loadu_ps(s + j)));
        _mm_storeu_ps(result + i, a);
    }
    for (; i < count; i++)
    {
        float a = 0.0f;
        for (size_t j = 0; j < taps; j++)
            a += signal[i + j] * filter[j];
        result[i] = a;
    }
}

void vexmora_conv_reference_f(const float *signal, const float *filter, float *result, size_t count, size_t taps)
{
    for (size_t i = 0; i < count; i++)
    {
        float a = 0.0f;
        for (size_t j = 0; j < taps; j++)
            a += signal[i + j] * filter[j];
        result[i] = a;
    }
}
