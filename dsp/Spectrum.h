// A double-precision spectrum in packed real format (see platform/fft/vexmora_fft.h): bins
// 1 .. N/2 - 1 as real and imaginary parts, bin 0 with DC in its real part and Nyquist in its
// imaginary part. Filled by Vexmora_FFT::timeToSpectrum with true DFT values.
#pragma once

#include "platform/fft/vexmora_fft.h"

#include <cstddef>
#include <memory>

struct Spectrum
{
    DSPDoubleSplitComplex mData;   // the bins: views of mReal and mImag, mMaxBins doubles each
    size_t mFFTSize;               // N of the transform that filled it [points]
    size_t mMaxBins;               // capacity of each array [bins]; 0 when allocation failed
    double mSamplingRate;          // of the signal it came from [Hz], never negative

    // Any thread. Capacity for FFT sizes up to maxFFTSize rounded up to a power of two; the arrays
    // are not cleared. On allocation failure the spectrum holds nothing (mMaxBins 0, both arrays
    // null), so every operation refuses it.
    explicit Spectrum(size_t maxFFTSize);

    Spectrum(const Spectrum &) = delete;
    Spectrum &operator=(const Spectrum &) = delete;

private:
    std::unique_ptr<double[]> mReal;   // owns mData.realp
    std::unique_ptr<double[]> mImag;   // owns mData.imagp
};

// Any thread. The smallest power of two not below n (1 for 0); saturates at the largest power of
// two of size_t instead of overflowing.
size_t vexmora_next_power_of_two(size_t n);

// Any thread. The power of every bin of a spectrum that Vexmora_FFT::timeToSpectrum filled, N =
// spectrum.mFFTSize: powers[k] = |X_k|^2 for k = 0 .. N/2 (N/2 + 1 values: bin 0 the DC value,
// bin N/2 the Nyquist value, both unpacked from bin 0). Nothing is written when N is below 2 or
// the spectrum holds fewer than N/2 bins.
void binPowers(const Spectrum &spectrum, double *powers);
