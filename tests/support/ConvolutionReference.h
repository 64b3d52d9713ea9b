// Test helpers: a direct double-precision convolution (the reference every convolver is checked
// against), seeded signals and responses, and the error measure.
#pragma once

#include "tests/support/SeededNoise.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace convtest {

// y[n] = sum over k of h[k] x[n - k] for n < outLength, by scattering the non-zero samples of the
// sparser of the two signals, so that a sparse input or a sparse response costs only its non-zero
// samples times the other's length.
inline std::vector<double> directConvolution(const std::vector<double> &x, const std::vector<double> &h,
                                             size_t outLength)
{
    std::vector<double> y(outLength, 0.0);
    auto nonZero = [](const std::vector<double> &v) {
        return size_t(std::count_if(v.begin(), v.end(), [](double s) { return s != 0.0; }));
    };
    const bool scatterInput = nonZero(x) * h.size() <= nonZero(h) * x.size();
    const std::vector<double> &sparse = scatterInput ? x : h;
    const std::vector<double> &dense = scatterInput ? h : x;
    for (size_t k = 0; k < sparse.size() && k < outLength; k++)
    {
        const double v = sparse[k];
        if (v == 0.0)
            continue;
        const size_t end = std::min(dense.size(), outLength - k);
        double *out = y.data() + k;
        const double *d = dense.data();
        for (size_t i = 0; i < end; i++)
            out[i] += v * d[i];
    }
    return y;
}

// Uniform noise in [-1, 1).
inline std::vector<double> noise(size_t length, unsigned seed) { return testsupport::uniformNoise(length, seed); }

// Dense noise for the first `dense` samples, then one random impulse at a random place in every
// `spacing` samples: every tap of a long response meets input at many phases, at a fraction of the
// cost of a dense reference.
inline std::vector<double> sparseNoise(size_t length, size_t dense, size_t spacing, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(length, 0.0);
    for (size_t i = 0; i < std::min(dense, length); i++)
        v[i] = dist(rng);
    for (size_t start = dense; start < length; start += spacing)
    {
        const size_t at = start + rng() % spacing;
        if (at < length)
            v[at] = dist(rng);
    }
    return v;
}

// A reverberation-like response: noise under an exponential decay to -60 dB at its end, with a
// direct sound at sample 0.
inline std::vector<double> decayingResponse(size_t length, unsigned seed)
{
    std::vector<double> h = noise(length, seed);
    const double rate = std::log(1000.0) / double(std::max<size_t>(length, 1));
    for (size_t i = 0; i < length; i++)
        h[i] *= 0.5 * std::exp(-rate * double(i));
    if (length > 0)
        h[0] = 1.0;
    return h;
}

inline std::vector<double> unitImpulse(size_t position, double gain = 1.0)
{
    std::vector<double> h(position + 1, 0.0);
    h[position] = gain;
    return h;
}

inline double peak(const std::vector<double> &v)
{
    double m = 0.0;
    for (double s : v)
        m = std::max(m, std::fabs(s));
    return m;
}

// Largest |a[i] - b[i]| over the common length, and the index where it occurs.
template <typename A, typename B> double maxError(const A &a, const B &b, size_t *where = nullptr)
{
    double m = 0.0;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++)
    {
        const double e = std::fabs(double(a[i]) - double(b[i]));
        if (std::isnan(e))   // NaN counts as the largest error
        {
            if (where)
                *where = i;
            return INFINITY;
        }
        if (e > m)
        {
            m = e;
            if (where)
                *where = i;
        }
    }
    return m;
}

inline std::vector<float> toFloat(const std::vector<double> &v) { return std::vector<float>(v.begin(), v.end()); }

} // namespace convtest
