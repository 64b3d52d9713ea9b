// Float and double sample conversion, four samples per step, then the rest.
#pragma once

#include <emmintrin.h>

#include <cstddef>

namespace Vexmora
{

// Any thread. out[i] = float(in[i]) for i < count.
inline void toFloat(const double *in, float *out, size_t count)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128 lo = _mm_cvtpd_ps(_mm_loadu_pd(in + i));
        const __m128 hi = _mm_cvtpd_ps(_mm_loadu_pd(in + i + 2));
        _mm_storeu_ps(out + i, _mm_movelh_ps(lo, hi));
    }
    for (; i < count; i++)
        out[i] = static_cast<float>(in[i]);
}

// Any thread. out[i] = in[i] for i < count.
inline void toDouble(const float *in, double *out, size_t count)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128 v = _mm_loadu_ps(in + i);
        _mm_storeu_pd(out + i, _mm_cvtps_pd(v));
        _mm_storeu_pd(out + i + 2, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
    }
    for (; i < count; i++)
        out[i] = in[i];
}

} // namespace Vexmora
