#include "dsp/ExcitationSignals.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Vexmora
{

namespace
{

constexpr double kPi = 3.14159265358979323846;

uint64_t roundToSamples(double seconds, double samplingRate)
{
    return static_cast<uint64_t>(std::round(seconds * samplingRate));
}

// Twice the fade time in samples: the raised cosine 1 - cos(phi) reaches 1 at phi = pi / 2, that is
// after half of this. At least 1, so that even a fade time of 0 makes the first sample 0.
double fadeLength(double seconds, double samplingRate)
{
    return std::max(2.0 * seconds * samplingRate, 1.0);
}

double fadeIn(double i, double fadeLength)
{
    const double r = i / fadeLength;
    return 1.0 - std::cos(r < 0.5 ? kPi * r : kPi / 2.0);
}

// Counted back from the signal's end: m - i is 1 at the last sample, so the last sample is small
// but not zero.
double fadeOut(double i, double m, double fadeLength)
{
    const double r = (m - i) / fadeLength;
    return 1.0 - std::cos(r < 0.5 ? kPi * r : kPi / 2.0);
}

}

// ---------------------------------------------------------------------------------------------
// Excitation

Excitation::Excitation(uint32_t numIns, uint32_t numOuts, double gap, double samplingRate, double amplitude)
    : mBlockPosition(0),
      mGap(roundToSamples(gap, samplingRate)),
      mNumIns(numIns),
      mNumOuts(numOuts),
      mAmplitude(amplitude),
      mSamplingRate(samplingRate),
      mLength(0)
{
}

uint64_t Excitation::getHarmonicOffset(uint32_t) const
{
    return 0;
}

void Excitation::generateInverse(double *, bool)
{
}

void Excitation::generate(double *output, bool applyAmplitude)
{
    internalReset();
    generateN(output, applyAmplitude, mLength);
}

void Excitation::generateBlock(double **outputs, uint32_t numBuffers, uint64_t blockSize)
{
    for (uint32_t j = 0; j < numBuffers; j++)
        std::fill(outputs[j], outputs[j] + blockSize, 0.0);

    const int64_t block = static_cast<int64_t>(blockSize);
    const int64_t length = static_cast<int64_t>(mLength);
    const int64_t period = static_cast<int64_t>(mLength + mGap);
    const int64_t position = static_cast<int64_t>(mBlockPosition);

    // Only outputs that were given a buffer are written; a playing on an output without one passes
    // silently (its samples are not generated, and the next output restarts the generator anyway).
    const uint32_t outs = std::min(mNumOuts, numBuffers);

    // In output order, so that a block holding the tail of one playing and the start of the next
    // finishes the first before the shared generator is reset for the second.
    for (uint32_t j = 0; j < outs; j++)
    {
        const int64_t rel = position - static_cast<int64_t>(j) * period;

        if (rel <= -block)
            continue;
        if (rel <= 0)
        {
            internalReset();
            generateN(outputs[j] - rel, true, static_cast<uint64_t>(std::min(block + rel, length)));
        }
        else
            generateN(outputs[j], true, static_cast<uint64_t>(std::min(block, std::max(length - rel, int64_t(0)))));
    }

    mBlockPosition = std::min(mBlockPosition + blockSize, static_cast<uint64_t>(mNumOuts) * (mLength + mGap));
}

// ---------------------------------------------------------------------------------------------
// ExponentialSineSweep

ExponentialSineSweep::ExponentialSineSweep(uint32_t numIns, uint32_t numOuts, double startFrequency,
                                           double endFrequency, double fadeInTime, double fadeOutTime,
                                           double duration, double gap, double samplingRate, double amplitude,
                                           const FrequencyCurve &ampCurve)
    : Excitation(numIns, numOuts, gap, samplingRate, amplitude), mSweepPosition(0)
{
    const double a = startFrequency / samplingRate;
    const double lnR = std::log((endFrequency / samplingRate) / a);

    // A whole number of start-frequency cycles per time constant. A sweep too short for even one
    // (N rounding to 0) would make L zero and every constant below infinite or NaN, so it gets the
    // shortest sweep this construction can make: one cycle per time constant.
    const double n = std::max(std::round(duration * samplingRate * a / lnR), 1.0);

    const double l = n / a;
    mStartFrequency = a;
    mPhaseScale = 2.0 * kPi * a * l;
    mInvL = 1.0 / l;

    // End where the phase has completed the last whole cycle below the end frequency, so the sweep
    // stops at a zero crossing.
    const double z = std::floor((std::exp(lnR * n / a * mInvL) - 1.0) * a * l);
    // Frequencies outside the contract (end below start) give a NaN or negative length here, which
    // no count can hold: such a sweep is empty rather than undefined.
    const double length = std::ceil(std::log(z / l / a + 1.0) / mInvL);
    mLength = (length > 0.0 && length < 1.8e19) ? static_cast<uint64_t>(length) : 0;
    mEndRatio = std::exp(static_cast<double>(mLength) / l);

    mFadeInLength = fadeLength(fadeInTime, samplingRate);
    mFadeOutLength = fadeLength(fadeOutTime, samplingRate);

    // The curve is looked up once per sample at x = i / L = ln(f / start frequency), so its points
    // move to that axis.
    std::vector<FrequencySpecifier> points = ampCurve.points();
    for (FrequencySpecifier &p : points)
        p.mFrequency = std::log(p.mFrequency / (a * samplingRate));
    mAmpCurve = FrequencyCurve(points);

    internalReset();
}

ExponentialSineSweep *ExponentialSineSweep::clone() const
{
    return new (std::nothrow) ExponentialSineSweep(*this);
}

uint64_t ExponentialSineSweep::getHarmonicOffset(uint32_t harmonic) const
{
    // ln(0) is -infinity and an empty sweep has ln(mEndRatio) = 0: neither converts to a count.
    if (harmonic < 2 || mLength == 0)
        return 0;
    const double length = static_cast<double>(mLength);
    return static_cast<uint64_t>(std::floor(length / std::log(mEndRatio) * std::log(static_cast<double>(harmonic))));
}

void ExponentialSineSweep::internalReset()
{
    mSweepPosition = 0;
    mAmpCurve.begin();
}

void ExponentialSineSweep::generateN(double *output, bool applyAmplitude, uint64_t n)
{
    const double amplitude = applyAmplitude ? mAmplitude : 1.0;
    const double length = static_cast<double>(mLength);

    for (uint64_t k = 0; k < n; k++)
    {
        const double i = static_cast<double>(mSweepPosition + k);
        const double x = i * mInvL;
        const double gain = mAmpCurve(x, false);
        output[k] = gain * amplitude * fadeIn(i, mFadeInLength) * fadeOut(i, length, mFadeOutLength) *
                    std::sin((std::exp(x) - 1.0) * mPhaseScale);
    }
    mSweepPosition += n;
}

void ExponentialSineSweep::generateInverse(double *output, bool applyAmplitude)
{
    const double amplitude = applyAmplitude ? mAmplitude : 1.0;
    const double scale = mStartFrequency * 4.0 * mInvL / amplitude;
    const double length = static_cast<double>(mLength);

    // The sweep run backwards, weighted by e^x (its instantaneous frequency over the start
    // frequency) to undo the sweep's pink energy distribution, and by the reciprocal of the
    // amplitude curve to undo the curve, so that sweep and inverse convolve to a flat band. The
    // lookups fall from the top of the curve, so the cursor starts past the last point.
    mAmpCurve.end();
    for (uint64_t i = 0; i < mLength; i++)
    {
        const double t = static_cast<double>(mLength - 1 - i);
        const double x = t * mInvL;
        const double gain = mAmpCurve(x, true);
        const double ex = std::exp(x);
        output[i] = scale * gain * fadeIn(t, mFadeInLength) * fadeOut(t, length, mFadeOutLength) * ex *
                    std::sin((ex - 1.0) * mPhaseScale);
    }
}

// ---------------------------------------------------------------------------------------------
// MaximumLengthSequence

uint32_t MaximumLengthSequence::feedbackMask(uint32_t order)
{
    // Index = order. Each mask is a primitive feedback polynomial of its degree in the register's
    // right-shifting (Galois) form.
    static const uint32_t kMasks[25] = {
        0,        0x1,      0x3,      0x6,      0xC,      0x14,     0x30,     0x60,     0xE1,
        0x110,    0x240,    0x500,    0xE08,    0x1C80,   0x3802,   0x6000,   0xD008,   0x12000,
        0x20400,  0x72000,  0x90000,  0x140000, 0x300000, 0x420000, 0xE10000,
    };
    return order < 25 ? kMasks[order] : 0;
}

MaximumLengthSequence::MaximumLengthSequence(uint32_t numIns, uint32_t numOuts, uint32_t order, double gap,
                                             double samplingRate, double amplitude)
    : Excitation(numIns, numOuts, gap, samplingRate, amplitude), mOrder(std::clamp(order, 1u, 24u)), mRegister(1)
{
    mLength = (uint64_t(1) << mOrder) - 1;
    internalReset();
}

MaximumLengthSequence *MaximumLengthSequence::clone() const
{
    return new (std::nothrow) MaximumLengthSequence(*this);
}

void MaximumLengthSequence::internalReset()
{
    mRegister = 1;
}

void MaximumLengthSequence::generateN(double *output, bool applyAmplitude, uint64_t n)
{
    const double amplitude = applyAmplitude ? mAmplitude : 1.0;
    const uint32_t mask = feedbackMask(mOrder);

    for (uint64_t k = 0; k < n; k++)
    {
        const uint32_t bit = mRegister & 1u;
        output[k] = bit ? amplitude : -amplitude;
        mRegister = (mRegister >> 1) ^ (bit ? mask : 0u);
    }
}

// ---------------------------------------------------------------------------------------------
// PinkNoiseExcitation

namespace
{

// 2 pi times the stages' corner frequencies, about 8 Hz, 47 Hz, 218 Hz, 940 Hz and 3.3 kHz [rad/s].
constexpr double kPoleCorners[5] = {50.27401088935279, 294.5901909145879, 1367.3190585951163, 5904.979394462883,
                                    20584.35145198593};

// Input weight of each stage, lowest corner first.
constexpr double kPoleGains[5] = {48.69991228070175, 11.23890718562874, 4.96296774193548, 2.32573483146067,
                                  1.18433822222222};

}

void PinkNoiseExcitation::Random::reset()
{
    mWords[0] = 0;
    mWords[1] = 0;
    mWords[2] = 0;
    mWords[3] = 0xFFFFFFFFu;
}

double PinkNoiseExcitation::Random::operator()()
{
    const uint32_t w0 = mWords[0], w1 = mWords[1], w2 = mWords[2], w3 = mWords[3];
    const uint32_t word = w0 ^ (w0 >> 6) ^ w1 ^ (w1 << 20) ^ w2 ^ (w2 >> 11) ^ w3 ^ (w3 << 27);
    mWords[0] = word;
    mWords[1] = w2;
    mWords[2] = w3;
    mWords[3] = w0;
    return word * (1.0 / 4294967296.0);
}

PinkNoiseExcitation::PinkNoiseExcitation(uint32_t numIns, uint32_t numOuts, double fadeInTime, double fadeOutTime,
                                         double duration, double gap, double samplingRate, double amplitude)
    : Excitation(numIns, numOuts, gap, samplingRate, amplitude),
      mFadeInLength(fadeLength(fadeInTime, samplingRate)),
      mFadeOutLength(fadeLength(fadeOutTime, samplingRate)),
      mFeedbackState(0.0),
      mDelayState(0.0),
      mNoisePosition(0),
      mRandom(),
      mPoles(5)
{
    mLength = roundToSamples(duration, samplingRate);
    for (size_t k = 0; k < mPoles.size(); k++)
        mPoles[k].mCoefficient = std::sin(kPoleCorners[k] / samplingRate);
    internalReset();
}

PinkNoiseExcitation *PinkNoiseExcitation::clone() const
{
    return new (std::nothrow) PinkNoiseExcitation(*this);
}

void PinkNoiseExcitation::internalReset()
{
    for (OnePole &pole : mPoles)
        pole.mState = 0.0;
    mFeedbackState = 0.0;
    mDelayState = 0.0;
    mNoisePosition = 0;
    mRandom.reset();
}

void PinkNoiseExcitation::generateN(double *output, bool applyAmplitude, uint64_t n)
{
    const double amplitude = applyAmplitude ? mAmplitude : 1.0;
    const double length = static_cast<double>(mLength);

    for (uint64_t k = 0; k < n; k++)
    {
        const double i = static_cast<double>(mNoisePosition + k);
        const double white = mRandom() * amplitude * 2.0 - amplitude;

        const double y1 = mPoles[0](white * kPoleGains[0]);
        const double y2 = mPoles[1](white * kPoleGains[1]);
        const double y3 = mPoles[2](white * kPoleGains[2]);
        const double y4 = mPoles[3](white * kPoleGains[3]);
        const double y5 = mPoles[4](white * kPoleGains[4]);

        mFeedbackState = white * -0.016898 + mFeedbackState * -0.7616;
        const double direct = white * 0.5362 + mDelayState;
        mDelayState = white * 0.115926;

        output[k] = fadeOut(i, length, mFadeOutLength) * fadeIn(i, mFadeInLength) *
                    (direct + mFeedbackState + y5 + y4 + y3 + y2 + y1) * 0.01;
    }
    mNoisePosition += n;
}

}
