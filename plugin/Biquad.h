// Butterworth high- and low-pass filters of order 1 to 4 for the designed responses: the bilinear
// transform with the corner frequency prewarped (K = tan(pi f / rate)), run as a cascade of
// second-order sections in direct form I, an odd order ending with one first-order section. They
// filter a stored response once, on the loading thread, never the live signal.
//
// Every corner below half the rate is designed where it was asked for, however close to half the
// rate it lies (K grows without bound there, and the formulas stay exact). A corner at or above
// half the rate (the top of the "HPF Freq" and "LPF Freq" range, 20000 Hz, lies above half of a
// 32000 Hz design rate) lies above every frequency the sampled response holds, and K would be
// infinite or negative: there the low-pass passes every sample unchanged and the high-pass removes
// everything. These are the limits the two filters approach as their corner rises towards half
// the rate (the low-pass's gain tends to 1 and the high-pass's to 0 at every frequency below it).
// A corner or a rate that is not a positive finite number designs no section at all, so the
// cascade passes the samples unchanged.
//
// Threads: one object per thread; nothing here locks or allocates after construction.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

// One second-order section: coefficients and the state of direct form I.
template <typename T> struct Biquad
{
    T mA1 = 0;   // feedback of y[n-1]
    T mA2 = 0;   // feedback of y[n-2]
    T mB0 = 0;   // feed-forward of x[n]
    T mB1 = 0;   // feed-forward of x[n-1]
    T mB2 = 0;   // feed-forward of x[n-2]
    T mX1 = 0;   // x[n-1]
    T mX2 = 0;   // x[n-2]
    T mY1 = 0;   // y[n-1]
    T mY2 = 0;   // y[n-2]

    // One sample through the section.
    T process(T x)
    {
        const T y = ((mB0 * x + mB1 * mX1) + mB2 * mX2) - mA1 * mY1 - mA2 * mY2;
        mX2 = mX1;
        mX1 = x;
        mY2 = mY1;
        mY1 = y;
        return y;
    }

    void clearState() { mX1 = mX2 = mY1 = mY2 = 0; }
};

namespace butterworth_detail
{
enum Kind
{
    kHighPass,
    kLowPass
};

// The cascade and its design; ButterworthHPF and ButterworthLPF are its two kinds.
template <typename T, Kind kind> class Butterworth
{
public:
    // Any thread. numSections zero sections: orders up to 2 x numSections.
    explicit Butterworth(size_t numSections) : mBiquads(numSections) {}

    // Designs the sections for corner frequency freq [Hz], order (limited to twice the number of
    // sections) and sample rate [Hz]; a corner at or above half the rate gives the sections that
    // pass everything (low-pass) or nothing (high-pass). The same order, frequency and rate as the
    // last design change nothing. The state of the sections is not touched.
    void set(double freq, size_t order, double sampleRate)
    {
        order = std::min(order, 2 * mBiquads.size());
        const bool usable = std::isfinite(freq) && freq > 0.0 && std::isfinite(sampleRate) && sampleRate > 0.0;
        if (!usable)
            order = 0;
        if (order == mOrder && freq == mFreq && sampleRate == mSampleRate)
            return;
        mOrder = order;
        mFreq = freq;
        mSampleRate = sampleRate;
        mNumSections = (order + 1) / 2;
        if (order == 0)
            return;
        if (freq >= 0.5 * sampleRate)
        {
            for (size_t s = 0; s < mNumSections; s++)
                designAboveHalfTheRate(mBiquads[s]);
            return;
        }

        constexpr double pi = std::numbers::pi;
        const double k = std::tan(pi * freq / sampleRate);
        const double n = double(order);
        for (size_t s = 0; s < order / 2; s++)
        {
            const double c = std::cos(pi * (n + 2.0 * double(s) + 1.0) / (2.0 * n));   // negative
            designSecondOrder(mBiquads[s], k, c);
        }
        if (order % 2)
            designFirstOrder(mBiquads[mNumSections - 1], k);
    }

    // Runs the cascade over count samples in place: each sample through sections 0 ..
    // mNumSections - 1 in turn.
    void process(T *samples, size_t count)
    {
        if (mNumSections == 0)
            return;
        for (size_t i = 0; i < count; i++)
        {
            T x = samples[i];
            for (size_t s = 0; s < mNumSections; s++)
                x = mBiquads[s].process(x);
            samples[i] = x;
        }
    }

    // Clears the state of every section, those not in use included.
    void clearState()
    {
        for (Biquad<T> &b : mBiquads)
            b.clearState();
    }

    size_t order() const { return mOrder; }
    size_t numSections() const { return mNumSections; }
    double frequency() const { return mFreq; }   // the corner of the last design [Hz]
    const Biquad<T> &section(size_t index) const { return mBiquads[index]; }

private:
    static void designSecondOrder(Biquad<T> &b, double k, double c)
    {
        const double k2 = k * k, k3 = k2 * k;
        if (kind == kHighPass)
        {
            // The usual 1 / (1 - 2Kc + K^2) normalisation multiplied through by K.
            const double d = k - 2.0 * k2 * c + k3;
            b.mB0 = T(k / d);
            b.mB1 = T(-2.0 * k / d);
            b.mB2 = T(k / d);
            b.mA1 = T(2.0 * (k3 - k) / d);
            b.mA2 = T((k + 2.0 * k2 * c + k3) / d);
        }
        else
        {
            const double d = 1.0 - 2.0 * k * c + k2;
            b.mB0 = T(k2 / d);
            b.mB1 = T(2.0 * k2 / d);
            b.mB2 = T(k2 / d);
            b.mA1 = T(2.0 * (k2 - 1.0) / d);
            b.mA2 = T((1.0 + 2.0 * k * c + k2) / d);
        }
    }

    static void designFirstOrder(Biquad<T> &b, double k)
    {
        const double d = k + 1.0;
        b.mB0 = T(kind == kHighPass ? 1.0 / d : k / d);
        b.mB1 = T(kind == kHighPass ? -1.0 / d : k / d);
        b.mB2 = T(0);
        b.mA1 = T((k - 1.0) / d);
        b.mA2 = T(0);
    }

    // A corner at or above half the rate: the low-pass section passes its input (y = x), the
    // high-pass section gives 0.
    static void designAboveHalfTheRate(Biquad<T> &b)
    {
        b.mB0 = T(kind == kLowPass ? 1.0 : 0.0);
        b.mB1 = b.mB2 = b.mA1 = b.mA2 = T(0);
    }

    std::vector<Biquad<T>> mBiquads;   // its size limits the order to twice its length
    size_t mOrder = 0;                 // order of the last design; 0 before any
    size_t mNumSections = 0;           // sections in use: (order + 1) / 2
    double mSampleRate = 0.0;          // of the last design [Hz]; 0 before any
    double mFreq = 0.0;                // corner of the last design [Hz]; 0 before any
};
} // namespace butterworth_detail

template <typename T> using ButterworthHPF = butterworth_detail::Butterworth<T, butterworth_detail::kHighPass>;
template <typename T> using ButterworthLPF = butterworth_detail::Butterworth<T, butterworth_detail::kLowPass>;
