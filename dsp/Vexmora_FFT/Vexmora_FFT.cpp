/*
 * Converts real samples to packed spectra and back with one setup, whose size limits both
 * directions. The forward path zero-pads, transforms and halves. The inverse works inside the
 * spectrum's own arrays, then interleaves and divides by N.
 */
#include "dsp/Vexmora_FFT/Vexmora_FFT.h"

#include <bit>
#include <cmath>

// A failed setup leaves the maximum at 0, so both transforms refuse every size.
Vexmora_FFT::Vexmora_FFT(unsigned long log2)
    : mSetup(vexmora_create_setup_d(log2)), mMaxFFTSize(mSetup ? size_t(1) << log2 : 0)
{
}

Vexmora_FFT::~Vexmora_FFT()
{
    vexmora_destroy_setup_d(mSetup);
}

bool Vexmora_FFT::timeToSpectrum(const double *input, Spectrum *spectrum, size_t length, size_t fftSize, double samplingRate)
{
    const size_t n = vexmora_next_power_of_two(fftSize ? fftSize : length);
    // An fftSize of 1000 gives n 1024, which is refused for 1500 samples rather than truncating
    // them.
    if (!spectrum || (!input && length) || n < 2 || n < length || n > mMaxFFTSize || spectrum->mMaxBins < (n + 1) / 2)
        return false;

    const unsigned long log2 = static_cast<unsigned long>(std::countr_zero(n));   // n is a power of two
    spectrum->mFFTSize = n;
    spectrum->mSamplingRate = std::fabs(samplingRate);
    vexmora_unzip_zero_d(input, &spectrum->mData, length, log2);
    vexmora_rfft_d(mSetup, &spectrum->mData, log2);

    // The packed forward transform stores 2 x DFT; halve to true DFT values.
    for (size_t k = 0; k < n / 2; k++)
    {
        spectrum->mData.realp[k] *= 0.5;
        spectrum->mData.imagp[k] *= 0.5;
    }
    return true;
}

bool Vexmora_FFT::spectrumToTime(Spectrum *spectrum, double *output)
{
    if (!spectrum || !output)
        return false;
    const size_t n = vexmora_next_power_of_two(spectrum->mFFTSize);
    if (n < 2 || n > mMaxFFTSize || spectrum->mMaxBins < n / 2)
        return false;

    const unsigned long log2 = static_cast<unsigned long>(std::countr_zero(n));   // n is a power of two
    // Overwrites the bins with time samples, so the same spectrum cannot be converted twice.
    vexmora_rifft_d(mSetup, &spectrum->mData, log2);
    vexmora_zip_d(&spectrum->mData, output, log2);

    const double scale = 1.0 / double(n);
    for (size_t i = 0; i < n; i++)
        output[i] *= scale;
    return true;
}
