// Test helpers for recordings made through real servers: a fast convolution of long signals (the
// reference output of a recorded input), the lag at which a recording matches it and how closely,
// and levels in dBFS.
#pragma once

#include "dsp/Spectrum.h"
#include "dsp/Vexmora_FFT/Vexmora_FFT.h"
#include "tests/support/ConvolutionReference.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace livetest
{

// The full linear convolution of x and h (x.size() + h.size() - 1 samples) through the
// double-precision transform object's true DFT spectra; empty when either is empty or the size is
// beyond the FFT layer's.
inline std::vector<double> FastConvolution(const std::vector<double> &x, const std::vector<double> &h)
{
    if (x.empty() || h.empty())
        return {};
    const size_t length = x.size() + h.size() - 1;
    const size_t n = std::max<size_t>(2, vexmora_next_power_of_two(length));   // [points]
    Vexmora_FFT fft(static_cast<unsigned long>(std::countr_zero(n)));
    Spectrum xs(n), hs(n);
    if (!fft.timeToSpectrum(x.data(), &xs, x.size(), n, 1.0) || !fft.timeToSpectrum(h.data(), &hs, h.size(), n, 1.0))
        return {};
    DSPDoubleSplitComplex &a = xs.mData;
    const DSPDoubleSplitComplex &b = hs.mData;
    // Bin 0 holds DC in the real part and Nyquist in the imaginary part, both real.
    a.realp[0] *= b.realp[0];
    a.imagp[0] *= b.imagp[0];
    for (size_t k = 1; k < n / 2; k++)
    {
        const double re = a.realp[k] * b.realp[k] - a.imagp[k] * b.imagp[k];
        a.imagp[k] = a.realp[k] * b.imagp[k] + a.imagp[k] * b.realp[k];
        a.realp[k] = re;
    }
    std::vector<double> y(n);
    if (!fft.spectrumToTime(&xs, y.data()))
        return {};
    y.resize(length);
    return y;
}

// How a recording lines up with the output expected of its input.
struct Alignment
{
    long lag = 0;              // [frames] the shift at which the recording matches best; > 0: late
    double error = INFINITY;   // largest |recorded - expected| at lag 0, relative to `peak`
    double errorAtLag = INFINITY;   // the same at `lag`
    double peak = 0.0;         // the expected output's peak over the window [full scale]
};

// Compares recorded[from, to) with the input convolved with h, shifted by every lag in
// [-maxLag, maxLag]; the best lag has the least squared difference. Needs maxLag <= from and
// to + maxLag <= input.size() (the expected output at a lag comes from input on both sides);
// otherwise the result has no peak and infinite errors.
inline Alignment Align(const std::vector<double> &input, const std::vector<double> &recorded,
                       const std::vector<double> &h, size_t from, size_t to, long maxLag)
{
    Alignment result;
    const size_t lagSpan = size_t(std::max(0L, maxLag));
    if (h.empty() || from < lagSpan || to <= from || to + lagSpan > input.size() || to > recorded.size())
        return result;
    // The expected output over [a, b) from the input that reaches it.
    const size_t a = from - lagSpan, b = to + lagSpan;
    const size_t first = a >= h.size() - 1 ? a - (h.size() - 1) : 0;
    const std::vector<double> segment(input.begin() + long(first), input.begin() + long(b));
    const std::vector<double> full = FastConvolution(segment, h);
    if (full.size() < b - first)
        return result;
    auto expected = [&](size_t n) { return full[n - first]; };

    for (size_t n = from; n < to; n++)
        result.peak = std::max(result.peak, std::fabs(expected(n)));
    double best = std::numeric_limits<double>::infinity();
    for (long lag = -maxLag; lag <= maxLag; lag++)
    {
        double sum = 0.0;
        for (size_t n = from; n < to && sum < best; n++)
        {
            const double d = recorded[n] - expected(size_t(long(n) - lag));
            sum += d * d;
        }
        if (sum < best)
        {
            best = sum;
            result.lag = lag;
        }
    }
    auto largestError = [&](long lag) {
        double m = 0.0;
        for (size_t n = from; n < to; n++)
        {
            const double e = std::fabs(recorded[n] - expected(size_t(long(n) - lag)));
            m = std::isnan(e) ? INFINITY : std::max(m, e);
        }
        return result.peak > 0.0 ? m / result.peak : INFINITY;
    };
    result.error = largestError(0);
    result.errorAtLag = largestError(result.lag);
    return result;
}

// [dBFS]; -inf for silence.
inline double RmsDb(const std::vector<double> &v, size_t from = 0, size_t to = std::numeric_limits<size_t>::max())
{
    to = std::min(to, v.size());
    if (to <= from)
        return -INFINITY;
    double sum = 0.0;
    for (size_t i = from; i < to; i++)
        sum += v[i] * v[i];
    return 10.0 * std::log10(sum / double(to - from));
}

} // namespace livetest
