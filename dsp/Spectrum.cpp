/*
 * Allocates a spectrum's split arrays for a power-of-two size and unpacks its bins into N/2 + 1
 * separate powers.
 */
#include "dsp/Spectrum.h"

#include <bit>
#include <new>

size_t vexmora_next_power_of_two(size_t n)
{
    constexpr size_t top = ~(~size_t(0) >> 1);
    // std::bit_ceil is undefined when its result does not fit, so larger n stop here.
    return n > top ? top : std::bit_ceil(n);
}

Spectrum::Spectrum(size_t maxFFTSize)
    : mData{nullptr, nullptr}, mFFTSize(vexmora_next_power_of_two(maxFFTSize)), mMaxBins(0), mSamplingRate(0.0)
{
    // Rounding up matters only for size 1, which still gets one bin; 1024 gives 512.
    const size_t bins = (mFFTSize + 1) / 2;
    mReal.reset(new (std::nothrow) double[bins]);
    mImag.reset(new (std::nothrow) double[bins]);
    if (!mReal || !mImag)
    {
        mReal.reset();
        mImag.reset();
        return;
    }
    mData.realp = mReal.get();
    mData.imagp = mImag.get();
    mMaxBins = bins;
}

void binPowers(const Spectrum &spectrum, double *powers)
{
    const size_t n = spectrum.mFFTSize;
    if (!powers || n < 2 || spectrum.mMaxBins < n / 2)
        return;
    const double *re = spectrum.mData.realp, *im = spectrum.mData.imagp;
    powers[0] = re[0] * re[0];
    // Starts at 1 because im[0] belongs to bin n / 2.
    for (size_t k = 1; k < n / 2; k++)
        powers[k] = re[k] * re[k] + im[k] * im[k];
    powers[n / 2] = im[0] * im[0];
}
