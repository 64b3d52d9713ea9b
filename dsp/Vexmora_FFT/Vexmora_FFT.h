// The double-precision transform object: an FFT setup and its largest size, with the forward and
// inverse transforms between samples and a Spectrum of true DFT values.
#pragma once

#include "dsp/Spectrum.h"
#include "platform/fft/vexmora_fft.h"

#include <cstddef>

class Vexmora_FFT
{
public:
    // Any thread (runs the planner under the process-wide plan lock). A failed setup leaves
    // mMaxFFTSize 0 and every transform is refused.
    explicit Vexmora_FFT(unsigned long log2);
    ~Vexmora_FFT();

    Vexmora_FFT(const Vexmora_FFT &) = delete;
    Vexmora_FFT &operator=(const Vexmora_FFT &) = delete;

    // The zero-padded spectrum of length input samples as true DFT values, at FFT size fftSize
    // rounded up to a power of two (0: the input length). Returns false and leaves the spectrum
    // untouched when that size is below the input length, above mMaxFFTSize, a single point, or
    // beyond the spectrum's capacity.
    [[nodiscard]] bool timeToSpectrum(const double *input, Spectrum *spectrum, size_t length, size_t fftSize, double samplingRate);

    // The inverse: writes mFFTSize samples to output, using the spectrum's arrays as work space
    // (they hold no spectrum afterwards). Returns false and changes nothing when the spectrum's size
    // exceeds mMaxFFTSize, is a single point, or exceeds its capacity.
    [[nodiscard]] bool spectrumToTime(Spectrum *spectrum, double *output);

    size_t maxFFTSize() const { return mMaxFFTSize; }

private:
    OpaqueFFTSetupD *mSetup;   // owned; null when creation failed
    size_t mMaxFFTSize;        // 2^log2 when the setup exists, else 0 [points]
};
