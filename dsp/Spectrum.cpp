#include "dsp/Spectrum.h"

#include <new>

size_t vexmora_next_power_of_two(size_t n)
{
    constexpr size_t top = ~(~size_t(0) >> 1);
    if (n > top)
        return top;
    size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

unsigned long vexmora_log2(size_t powerOfTwo)
{
    unsigned long log2 = 0;
    while ((size_t(1) << log2) < powerOfTwo)
        log2++;
    return log2;
}

Spectrum::Spectrum(size_t maxFFTSize)
    : mData{nullptr, nullptr}, mFFTSize(vexmora_next_power_of_two(maxFFTSize)), mMaxBins(0), mSamplingRate(0.0)
{
    const size_t bins = (mFFTSize + 1) / 2;
    mData.realp = new (std::nothrow) double[bins];
    mData.imagp = new (std::nothrow) double[bins];
    if (mData.realp && mData.imagp)
        mMaxBins = bins;
}

Spectrum::~Spectrum()
{
    delete[] mData.realp;
    delete[] mData.imagp;
}
