// Measurement excitation signals: the test signals a measuring system plays through its outputs so
// that impulse responses can be derived from what its inputs record. Excitation is the common base;
// ExponentialSineSweep (with an inverse filter for deconvolution and the offsets of its harmonic
// distortion responses), MaximumLengthSequence and PinkNoiseExcitation derive from it.
//
// A signal is generated whole into one buffer (generate) or block by block across several output
// buffers (generateBlock), in which case it plays on output 0, then output 1 and so on, each
// playing followed by a gap of silence. Every object is used by one thread at a time; the
// generating calls allocate nothing and take no locks, so they may run on the audio thread.
#pragma once

#include "dsp/FrequencyCurve.h"

#include <cstdint>
#include <vector>

namespace Vexmora
{

class Excitation
{
public:
    virtual ~Excitation() = default;

    // Any thread. A new object on the heap, equal to this one in every field including its running
    // state, so that it continues exactly as this one would; the caller owns it. Null when memory
    // runs out.
    virtual Excitation *clone() const = 0;

    // Any thread. How many samples earlier than the linear response the response of the given
    // harmonic arrives after deconvolution with the inverse; 0 for signals that do not separate
    // harmonics.
    virtual uint64_t getHarmonicOffset(uint32_t harmonic) const;

    // Any thread. Whether generateInverse writes an inverse filter, and whether deconvolution
    // separates the harmonic distortion products in time.
    virtual bool hasInverse() const { return false; }
    virtual bool separatesHarmonics() const { return false; }

    // Any thread; no allocation. The inverse filter, getLength() samples, into output, divided by the
    // amplitude when applyAmplitude is set. Signals without an inverse write nothing.
    virtual void generateInverse(double *output, bool applyAmplitude);

    // Any thread; no allocation. Back to the first sample.
    virtual void internalReset() = 0;

    // Any thread; no allocation. The next n samples into output (n doubles), scaled by the amplitude
    // when applyAmplitude is set (else by 1), advancing the signal's own position.
    virtual void generateN(double *output, bool applyAmplitude, uint64_t n) = 0;

    // Any thread; no allocation. The whole signal from its first sample into output, which holds
    // getLength() doubles.
    void generate(double *output, bool applyAmplitude);

    // Any thread; no allocation. The next blockSize samples of the multi-output sequence, with the
    // amplitude, into numBuffers buffers of blockSize doubles each: every buffer is cleared, and
    // output j (for j below both getNumOuts() and numBuffers) receives its playing, which starts at
    // sequence sample j * (getLength() + getGap()). Outputs without a buffer are skipped (their
    // playing is silent). After the sequence's end every block is silent.
    void generateBlock(double **outputs, uint32_t numBuffers, uint64_t blockSize);

    // Any thread. The fields, as constructed.
    uint64_t getLength() const { return mLength; }                 // [samples]
    uint64_t getGap() const { return mGap; }                       // [samples]
    uint64_t getBlockPosition() const { return mBlockPosition; }   // [samples]
    uint32_t getNumIns() const { return mNumIns; }
    uint32_t getNumOuts() const { return mNumOuts; }
    double getAmplitude() const { return mAmplitude; }
    double getSamplingRate() const { return mSamplingRate; }       // [Hz]

protected:
    // gap in seconds, rate in Hz; mLength is left 0 for the derived constructor to set.
    Excitation(uint32_t numIns, uint32_t numOuts, double gap, double samplingRate, double amplitude);
    Excitation(const Excitation &) = default;
    Excitation &operator=(const Excitation &) = default;

    uint64_t mBlockPosition;   // next block's start within the whole multi-output sequence [samples]
    uint64_t mGap;             // silence between one output's playing and the next one's [samples]
    uint32_t mNumIns;          // input count of the measurement; kept, read by nothing
    uint32_t mNumOuts;         // outputs the signal plays on in turn
    double mAmplitude;         // peak scale applied when a generating call asks for it
    double mSamplingRate;      // [Hz]
    uint64_t mLength;          // one playing of the signal [samples]
};

// A logarithmic sine sweep with raised-cosine fades and an amplitude curve over frequency. Its
// length is adjusted so that it ends after a whole number of cycles; the instantaneous frequency at
// sample i is getStartFrequency() * e^(i / L) cycles per sample, L the time constant.
class ExponentialSineSweep : public Excitation
{
public:
    // Any thread (allocates the curve). Frequencies and rate in Hz, times in seconds; gap is the
    // silence between outputs. ampCurve gives a gain over frequency in Hz and is copied. Nothing is
    // checked: the caller passes a positive rate, 0 < startFrequency < endFrequency and times that
    // are not negative. Between the curve's points the dB gain is interpolated over log frequency
    // (the sweep looks it up at ln(f / startFrequency)).
    ExponentialSineSweep(uint32_t numIns, uint32_t numOuts, double startFrequency, double endFrequency,
                         double fadeInTime, double fadeOutTime, double duration, double gap,
                         double samplingRate, double amplitude, const FrequencyCurve &ampCurve = FrequencyCurve());

    ExponentialSineSweep *clone() const override;

    // floor(L * ln(harmonic)) [samples]; 0 for harmonics 0 and 1 and for an empty sweep.
    uint64_t getHarmonicOffset(uint32_t harmonic) const override;
    bool hasInverse() const override { return true; }
    bool separatesHarmonics() const override { return true; }

    // The time-reversed sweep weighted by its instantaneous frequency and by the reciprocal of the
    // amplitude curve, scaled so that the sweep convolved with it is a band-limited impulse of unit
    // gain at sample getLength() - 1.
    void generateInverse(double *output, bool applyAmplitude) override;

    void internalReset() override;
    void generateN(double *output, bool applyAmplitude, uint64_t n) override;

    // Any thread. The sweep's constants.
    double getStartFrequency() const { return mStartFrequency; }   // [cycles per sample]
    double getPhaseScale() const { return mPhaseScale; }           // 2 pi * start frequency * L [rad]
    double getInvL() const { return mInvL; }                       // 1 / L [1 / samples]
    double getEndRatio() const { return mEndRatio; }               // e^(length / L)
    double getFadeInLength() const { return mFadeInLength; }       // [samples]
    double getFadeOutLength() const { return mFadeOutLength; }     // [samples]
    uint64_t getSweepPosition() const { return mSweepPosition; }   // [samples]
    const FrequencyCurve &getAmpCurve() const { return mAmpCurve; }

private:
    uint64_t mSweepPosition;    // index of the next sample [samples]
    double mStartFrequency;     // start frequency / rate [cycles per sample]
    double mPhaseScale;         // 2 pi * mStartFrequency * L [rad]
    double mInvL;               // 1 / L, L the sweep's time constant [1 / samples]
    double mEndRatio;           // e^(mLength / L): end over start frequency as generated
    double mFadeInLength;       // twice the fade-in time, at least 1 [samples]
    double mFadeOutLength;      // twice the fade-out time, at least 1 [samples]
    FrequencyCurve mAmpCurve;   // gain over ln(frequency / start frequency)
};

// A binary maximum-length sequence from a right-shifting Galois register: one playing is exactly
// one period of 2^order - 1 samples of +-amplitude, without fades.
class MaximumLengthSequence : public Excitation
{
public:
    // Any thread. order is clamped to 1 .. 24; gap in seconds, rate in Hz.
    MaximumLengthSequence(uint32_t numIns, uint32_t numOuts, uint32_t order, double gap, double samplingRate,
                          double amplitude);

    MaximumLengthSequence *clone() const override;
    void internalReset() override;
    void generateN(double *output, bool applyAmplitude, uint64_t n) override;

    // Any thread.
    uint32_t getOrder() const { return mOrder; }
    uint32_t getRegister() const { return mRegister; }

    // The feedback mask of an order 1 .. 24 (0 outside): XORed into the register when the bit
    // shifted out is 1; each makes the register, started at 1, pass all 2^order - 1 non-zero states.
    static uint32_t feedbackMask(uint32_t order);

private:
    uint32_t mOrder;      // 1 .. 24 [bits]
    uint32_t mRegister;   // shift register; never 0
};

// White noise shaped to a pink spectrum (3 dB per octave down) by five one-pole stages and a short
// feedback/direct path, with raised-cosine fades.
class PinkNoiseExcitation : public Excitation
{
public:
    struct OnePole
    {
        double mCoefficient;   // share of the input taken per sample; sin(2 pi fc / rate)
        double mState;         // the output of the last sample

        // Any thread. One step of the low-pass; returns the new state.
        double operator()(double x)
        {
            mState += (x - mState) * mCoefficient;
            return mState;
        }
    };

    // A xorshift generator of four 32-bit words.
    struct Random
    {
        uint32_t mWords[4];   // w0, w1, w2, w3; w0 holds the last word generated

        // Any thread. The words of a reset: (0, 0, 0, 0xFFFFFFFF).
        void reset();

        // Any thread. The next value, uniform in [0, 1) with a step of 2^-32.
        double operator()();
    };

    // Any thread (allocates the stages). Times in seconds, rate in Hz; the noise lasts
    // round(duration * rate) samples.
    PinkNoiseExcitation(uint32_t numIns, uint32_t numOuts, double fadeInTime, double fadeOutTime, double duration,
                        double gap, double samplingRate, double amplitude);

    PinkNoiseExcitation *clone() const override;
    void internalReset() override;
    void generateN(double *output, bool applyAmplitude, uint64_t n) override;

    // Any thread. The running state, for inspection.
    const Random &getRandom() const { return mRandom; }
    const std::vector<OnePole> &getPoles() const { return mPoles; }
    uint64_t getNoisePosition() const { return mNoisePosition; }   // [samples]
    double getFadeInLength() const { return mFadeInLength; }       // [samples]
    double getFadeOutLength() const { return mFadeOutLength; }     // [samples]

private:
    double mFadeInLength;         // twice the fade-in time, at least 1 [samples]
    double mFadeOutLength;        // twice the fade-out time, at least 1 [samples]
    double mFeedbackState;        // state of the one-sample feedback path
    double mDelayState;           // the white sample of one sample ago, weighted
    uint64_t mNoisePosition;      // index of the next sample [samples]
    Random mRandom;               // the white-noise source
    std::vector<OnePole> mPoles;  // the five pinking stages, lowest corner first
};

}
