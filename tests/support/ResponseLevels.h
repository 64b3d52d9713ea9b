// Test helpers for the level of an impulse response as a listener and the editor's spectral
// display see it: its energy gain (the sum of squares, the gain for white noise) and the powers of
// its full-length transform, computed as the display computes them (the smallest power of two that
// holds the response, zero-padded, true DFT values; bin 0 the DC value, bin n/2 the Nyquist value).
// And the RMS level of a signal.
#pragma once

#include "dsp/Spectrum.h"
#include "dsp/Vexmora_FFT/Vexmora_FFT.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace testsupport {

// 10 log10 of the sum of squares [dB]; -inf for silence.
template <typename T> double energyDb(const std::vector<T> &x)
{
    double sum = 0.0;
    for (const T v : x)
        sum += double(v) * double(v);
    return 10.0 * std::log10(sum);
}

// The RMS level of v[from, to) [dBFS]; -inf for silence and for an empty range.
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

// The response's transform as the display holds it: fftSize / 2 + 1 bin powers at rate.
struct DisplayedSpectrum
{
    std::vector<double> powers;   // |X_k|^2 for k = 0 .. fftSize / 2; empty when the transform failed
    size_t fftSize = 0;           // [points]
    double rate = 0.0;            // [Hz]

    // 10 log10 of the largest bin power: the response's spectral peak [dB].
    double peakDb() const
    {
        return 10.0 * std::log10(powers.empty() ? 0.0 : *std::max_element(powers.begin(), powers.end()));
    }
    // The lowest and highest level [dB] of the bins from the one at or below lowHz up to the one
    // at or above highHz, within 1 .. fftSize / 2: the bins the display draws for lowHz .. highHz
    // and one more, the bin at or above highHz, where the display's curve ends (exclusive).
    void rangeDb(double lowHz, double highHz, double &lowDb, double &highDb) const
    {
        const double n = double(fftSize);
        const size_t first = std::max<size_t>(1, size_t(std::floor(n * lowHz / rate)));
        const size_t last = std::min(fftSize / 2, size_t(std::ceil(n * highHz / rate)));
        double low = HUGE_VAL, high = 0.0;
        for (size_t k = first; k <= last && k < powers.size(); k++)
        {
            low = std::min(low, powers[k]);
            high = std::max(high, powers[k]);
        }
        lowDb = 10.0 * std::log10(low);
        highDb = 10.0 * std::log10(high);
    }
};

template <typename T> DisplayedSpectrum displayedSpectrum(const std::vector<T> &x, double rate)
{
    DisplayedSpectrum d;
    const size_t n = std::max<size_t>(2, vexmora_next_power_of_two(x.size()));
    const std::vector<double> in(x.begin(), x.end());
    Spectrum s(n);
    Vexmora_FFT fft(std::countr_zero(n));
    if (!fft.timeToSpectrum(in.data(), &s, in.size(), n, rate))
        return d;
    d.fftSize = n;
    d.rate = rate;
    d.powers.resize(n / 2 + 1);
    binPowers(s, d.powers.data());
    return d;
}

} // namespace testsupport
