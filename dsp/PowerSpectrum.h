// PowerSpectrum: the data of one spectral curve: the powers (squared magnitudes) of bins 0 .. N/2
// of the last spectrum stored, with that spectrum's FFT size N and sampling rate. The array is made
// once, for the largest FFT size the curve will ever hold, and never resized, so storing a spectrum
// allocates nothing and a curve can be fed while it is drawn elsewhere.
//
// Threads: no lock of its own. The owner's lock (the spectral display's curve lock) guards every
// field: the spectrum feed stores under it, possibly on the engine's loading thread, and the main
// thread draws under it.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

class PowerSpectrum
{
public:
    // A fixed array of doubles, made without throwing; empty (size 0) when it could not be had.
    class Powers
    {
    public:
        explicit Powers(size_t count)
            : mData(count > 0 && count <= kMaxCount ? new (std::nothrow) double[count]() : nullptr),
              mSize(mData ? count : 0)
        {
        }
        size_t size() const { return mSize; }
        double *data() { return mData.get(); }
        const double *data() const { return mData.get(); }
        double operator[](size_t i) const { return mData[i]; }
        double &operator[](size_t i) { return mData[i]; }

    private:
        static constexpr size_t kMaxCount = size_t(1) << 40;   // [doubles] beyond this, nothing is allocated

        std::unique_ptr<double[]> mData;   // mSize powers
        size_t mSize;                      // [bins]
    };

    // Any thread. Room for the spectra of up to largestFFTSize points: (largestFFTSize + 1) / 2,
    // rounded down, plus 1 powers, all 0; no data yet. When the memory cannot be had the array is
    // empty and every store is refused.
    explicit PowerSpectrum(size_t largestFFTSize) : mPowers(largestFFTSize / 2 + largestFFTSize % 2 + 1) {}

    // The bins of a spectrum of fftSize points: 0 .. fftSize / 2.
    static size_t binsOf(size_t fftSize) { return fftSize / 2 + 1; }

    // Caller holds the owner's lock. Copies the fftSize / 2 + 1 powers and takes the size and the
    // magnitude of the rate. False, with nothing changed, for a null array, an FFT size of 0, a
    // rate that is 0 or not finite, or more bins than the array holds.
    [[nodiscard]] bool store(const double *powers, size_t fftSize, double samplingRate)
    {
        const size_t bins = binsOf(fftSize);
        if (!powers || fftSize == 0 || !std::isfinite(samplingRate) || samplingRate == 0.0 || bins > mPowers.size())
            return false;
        std::memcpy(mPowers.data(), powers, bins * sizeof(double));
        mFFTSize = fftSize;
        mSamplingRate = std::fabs(samplingRate);
        return true;
    }

    // Caller holds the owner's lock. No data: FFT size and rate 0 and the first power 0.
    void clear()
    {
        mFFTSize = 0;
        mSamplingRate = 0.0;
        if (mPowers.size() > 0)
            mPowers[0] = 0.0;
    }

    Powers mPowers;               // power of bin k at index k, for k = 0 .. mFFTSize / 2
    size_t mFFTSize = 0;          // N of the stored spectrum; 0 = no data [points]
    double mSamplingRate = 0.0;   // of the stored spectrum; 0 = no data [Hz]
};
