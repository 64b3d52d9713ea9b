// Excitation signals: the sweep's constants (golden values), its zero crossings, deconvolution and
// harmonic offsets, the maximum-length sequence's period, the pink noise's samples (golden values)
// and spectrum, block generation across outputs and clones.
#include "dsp/ExcitationSignals.h"
#include "dsp/FrequencyCurve.h"
#include "dsp/Spectrum.h"
#include "dsp/Vexmora_FFT/Vexmora_FFT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using Vexmora::Excitation;
using Vexmora::ExponentialSineSweep;
using Vexmora::FrequencyCurve;
using Vexmora::MaximumLengthSequence;
using Vexmora::PinkNoiseExcitation;

constexpr double kPi = 3.14159265358979323846;

std::vector<double> generated(Excitation &e, bool applyAmplitude = true)
{
    std::vector<double> out(e.getLength());
    e.generate(out.data(), applyAmplitude);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Spectra of test signals

// The true DFT of a signal zero-padded to 2^log2 points; bins 0 .. N/2 as magnitudes.
std::vector<double> magnitudes(const Spectrum &s)
{
    const size_t half = s.mFFTSize / 2;
    std::vector<double> m(half + 1);
    m[0] = std::fabs(s.mData.realp[0]);
    m[half] = std::fabs(s.mData.imagp[0]);
    for (size_t k = 1; k < half; k++)
        m[k] = std::hypot(s.mData.realp[k], s.mData.imagp[k]);
    return m;
}

// Linear convolution of a and b by FFT, and the magnitude of their product spectrum.
struct Convolution
{
    std::vector<double> signal;      // a * b, a.size() + b.size() - 1 samples
    std::vector<double> magnitude;   // |A B| over bins 0 .. N/2
    size_t fftSize;
};

Convolution convolve(const std::vector<double> &a, const std::vector<double> &b)
{
    const size_t n = vexmora_next_power_of_two(a.size() + b.size() - 1);
    Vexmora_FFT fft(static_cast<unsigned long>(std::countr_zero(n)));
    Spectrum sa(n), sb(n);
    EXPECT_TRUE(fft.timeToSpectrum(a.data(), &sa, a.size(), n, 1.0));
    EXPECT_TRUE(fft.timeToSpectrum(b.data(), &sb, b.size(), n, 1.0));

    // The packed product: DC and Nyquist are real, the other bins complex.
    sa.mData.realp[0] *= sb.mData.realp[0];
    sa.mData.imagp[0] *= sb.mData.imagp[0];
    for (size_t k = 1; k < n / 2; k++)
    {
        const double re = sa.mData.realp[k] * sb.mData.realp[k] - sa.mData.imagp[k] * sb.mData.imagp[k];
        const double im = sa.mData.realp[k] * sb.mData.imagp[k] + sa.mData.imagp[k] * sb.mData.realp[k];
        sa.mData.realp[k] = re;
        sa.mData.imagp[k] = im;
    }

    Convolution c;
    c.fftSize = n;
    c.magnitude = magnitudes(sa);
    std::vector<double> time(n);
    EXPECT_TRUE(fft.spectrumToTime(&sa, time.data()));
    time.resize(a.size() + b.size() - 1);
    c.signal = std::move(time);
    return c;
}

size_t argmaxAbs(const std::vector<double> &v, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < to; i++)
        if (std::fabs(v[i]) > std::fabs(v[best]))
            best = i;
    return best;
}

// Mean of a magnitude curve in dB over bins whose frequency lies in [lo, hi].
double meanDB(const std::vector<double> &magnitude, size_t fftSize, double rate, double lo, double hi)
{
    double sum = 0.0;
    int count = 0;
    for (size_t k = 1; k < magnitude.size(); k++)
    {
        const double f = k * rate / fftSize;
        if (f >= lo && f <= hi)
        {
            sum += 20.0 * std::log10(magnitude[k]);
            count++;
        }
    }
    return sum / count;
}

// ---------------------------------------------------------------------------------------------
// Exponential sine sweep

// 20 Hz to 20 kHz over 10 s at 44.1 kHz, against values worked out by hand from the sweep's
// definition: N = round(10 s x 20 Hz / ln 1000) = 29 start-frequency cycles per time constant,
// L = 29 x 44100 / 20 = 63945 samples, Z = 28970 whole cycles up to the end frequency, which are
// complete after 441715 samples, a little over the 10 s.
TEST(ExponentialSineSweep, TwentyHertzToTwentyKilohertzInTenSeconds)
{
    const double fs = 44100.0;
    ExponentialSineSweep sweep(1, 2, 20.0, 20000.0, 0.05, 0.01, 10.0, 0.5, fs, 0.5);
    EXPECT_EQ(sweep.getLength(), 441715u);
    EXPECT_DOUBLE_EQ(1.0 / sweep.getInvL(), 63945.0);
    EXPECT_DOUBLE_EQ(sweep.getStartFrequency(), 20.0 / fs);
    EXPECT_DOUBLE_EQ(sweep.getPhaseScale(), 2.0 * kPi * 29.0);
    EXPECT_NEAR(sweep.getEndRatio(), 999.9779294872394, 1e-9);   // e^(441715 / 63945), just under 1000
    EXPECT_EQ(sweep.getFadeInLength(), 4410.0);                  // twice 50 ms
    EXPECT_EQ(sweep.getFadeOutLength(), 882.0);                  // twice 10 ms
    EXPECT_EQ(sweep.getGap(), 22050u);
    EXPECT_EQ(sweep.getNumIns(), 1u);
    EXPECT_EQ(sweep.getNumOuts(), 2u);
    EXPECT_EQ(sweep.getBlockPosition(), 0u);
    EXPECT_TRUE(sweep.hasInverse());
    EXPECT_TRUE(sweep.separatesHarmonics());

    const std::vector<double> s = generated(sweep);
    EXPECT_EQ(s[0], 0.0);   // faded in from 0
    EXPECT_NE(s[1], 0.0);
    const double peak = std::fabs(*std::max_element(s.begin(), s.end(), [](double x, double y) { return std::fabs(x) < std::fabs(y); }));
    EXPECT_NEAR(peak, 0.5, 1e-6);
}

// What the sweep sounds like, measured on its samples: 20 Hz to 2 kHz in 1 s (N = 4,
// L = 8820 samples, Z = 396 whole cycles in 40618 samples). Without fades it crosses zero
// 2 Z - 1 times (it stops just before completing its last cycle), and the frequency measured
// between rising zero crossings follows 20 Hz x e^(t / L).
TEST(ExponentialSineSweep, ZeroCrossingsFollowTheExponentialFrequency)
{
    const double fs = 44100.0, l = 8820.0;
    ExponentialSineSweep sweep(1, 1, 20.0, 2000.0, 0.0, 0.0, 1.0, 0.0, fs, 1.0);
    ASSERT_EQ(sweep.getLength(), 40618u);
    const std::vector<double> s = generated(sweep);

    std::vector<double> rising;   // crossing times, linearly interpolated [samples]
    int crossings = 0;
    for (size_t i = 2; i < s.size(); i++)
    {
        if ((s[i - 1] < 0.0) != (s[i] < 0.0))
            crossings++;
        if (s[i - 1] < 0.0 && s[i] >= 0.0)
            rising.push_back(double(i - 1) + s[i - 1] / (s[i - 1] - s[i]));
    }
    EXPECT_EQ(crossings, 2 * 396 - 1);
    ASSERT_GT(rising.size(), 300u);
    for (size_t k = 1; k + 1 < rising.size(); k += 40)
    {
        const double t = 0.5 * (rising[k] + rising[k + 1]);
        const double measured = fs / (rising[k + 1] - rising[k]);
        EXPECT_NEAR(measured, 20.0 * std::exp(t / l), 0.005 * measured) << "at sample " << t;
    }
}

// The k-th harmonic of a frequency reached at sample t is reached L ln k samples earlier; worked
// out for the 20 Hz to 20 kHz sweep of 10 s (L = 63945).
TEST(ExponentialSineSweep, HarmonicOffsets)
{
    ExponentialSineSweep sweep(1, 1, 20.0, 20000.0, 0.0, 0.0, 10.0, 0.0, 44100.0, 1.0);
    struct Case
    {
        uint32_t harmonic;
        uint64_t offset;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 44323}, Case{3, 70250}, Case{4, 88646}, Case{5, 102915},
                         Case{10, 147238}, Case{1000, 441716}})
        EXPECT_EQ(sweep.getHarmonicOffset(c.harmonic), c.offset) << c.harmonic;
}

// A sweep too short for one start-frequency cycle per time constant gets one: 20 Hz at 44.1 kHz,
// L = 2205 samples, 998 whole cycles in 15230 samples, whatever the duration asked for.
TEST(ExponentialSineSweep, ShortSweepHasOneCyclePerTimeConstant)
{
    for (double duration : {0.0, 0.01, 0.1})
    {
        ExponentialSineSweep sweep(1, 1, 20.0, 20000.0, 0.0, 0.0, duration, 0.0, 44100.0, 1.0);
        EXPECT_DOUBLE_EQ(1.0 / sweep.getInvL(), 2205.0) << duration;
        EXPECT_EQ(sweep.getLength(), 15230u) << duration;
        EXPECT_NEAR(sweep.getEndRatio(), 999.274462805401, 1e-9) << duration;
        EXPECT_EQ(sweep.getHarmonicOffset(2), 1528u) << duration;
    }
    // Too narrow for one whole cycle: empty, and no harmonic offset from a zero-length sweep.
    ExponentialSineSweep narrow(1, 1, 1000.0, 1001.0, 0.0, 0.0, 0.001, 0.0, 44100.0, 1.0);
    EXPECT_EQ(narrow.getLength(), 0u);
    EXPECT_EQ(narrow.getHarmonicOffset(2), 0u);
}

struct SweepSetup
{
    double f1 = 50.0, f2 = 6000.0, fs = 44100.0, duration = 0.5, fade = 0.005, amplitude = 0.5;
};

// Sweep convolved with its inverse: a band-limited impulse of unit gain at the sweep's last sample,
// with a flat amplitude curve and with a tilted one (the inverse undoes the tilt).
TEST(ExponentialSineSweep, SweepConvolvedWithInverseIsAnImpulse)
{
    const SweepSetup p;
    const FrequencyCurve tilt({{100.0, 0.0}, {1000.0, -12.0}, {4000.0, -6.0}});
    for (const FrequencyCurve &curve : {FrequencyCurve(), tilt})
    {
        const bool tilted = !curve.points().empty();
        ExponentialSineSweep sweep(1, 1, p.f1, p.f2, p.fade, p.fade, p.duration, 0.0, p.fs, p.amplitude, curve);
        const std::vector<double> s = generated(sweep);
        std::vector<double> inverse(sweep.getLength());
        sweep.generateInverse(inverse.data(), true);

        const Convolution c = convolve(s, inverse);
        const size_t m = sweep.getLength();
        EXPECT_EQ(argmaxAbs(c.signal, 0, c.signal.size()), m - 1) << tilted;
        EXPECT_GT(c.signal[m - 1], 0.0);
        // A unit band from f1 to f2 peaks at 2 (f2 - f1) / fs.
        EXPECT_NEAR(c.signal[m - 1], 2.0 * (p.f2 - p.f1) / p.fs, 0.1 * 2.0 * (p.f2 - p.f1) / p.fs) << tilted;

        // Flat inside the band, in every third of an octave and bin by bin.
        for (double f = 2.0 * p.f1; f < p.f2 / 2.0; f *= std::pow(2.0, 1.0 / 3.0))
            EXPECT_NEAR(meanDB(c.magnitude, c.fftSize, p.fs, f, f * std::pow(2.0, 1.0 / 3.0)), 0.0, 0.25) << f << " Hz, " << tilted;
        for (size_t k = 1; k < c.magnitude.size(); k++)
        {
            const double f = k * p.fs / c.fftSize;
            if (f >= 2.0 * p.f1 && f <= p.f2 / 2.0)
            {
                ASSERT_NEAR(20.0 * std::log10(c.magnitude[k]), 0.0, 1.5) << f << " Hz, " << tilted;
            }
        }
        // Far outside the band nearly nothing passes.
        EXPECT_LT(meanDB(c.magnitude, c.fftSize, p.fs, 2.0 * p.f2, p.fs / 2.0), -30.0) << tilted;
    }
}

TEST(ExponentialSineSweep, AmplitudeCurveShapesTheSweep)
{
    const SweepSetup p;
    const FrequencyCurve tilt({{100.0, 0.0}, {1000.0, -12.0}, {4000.0, -6.0}});
    ExponentialSineSweep flat(1, 1, p.f1, p.f2, p.fade, p.fade, p.duration, 0.0, p.fs, 1.0);
    ExponentialSineSweep shaped(1, 1, p.f1, p.f2, p.fade, p.fade, p.duration, 0.0, p.fs, 1.0, tilt);

    // The sweep's curve is stored over ln(f / f1).
    ASSERT_EQ(shaped.getAmpCurve().points().size(), 3u);
    EXPECT_DOUBLE_EQ(shaped.getAmpCurve().points()[1].mFrequency, std::log(1000.0 / p.f1));

    const std::vector<double> one(1, 1.0);
    const Convolution a = convolve(generated(flat), one);
    const Convolution b = convolve(generated(shaped), one);
    // Between its points the sweep's gain is interpolated over log frequency.
    FrequencyCurve gains = shaped.getAmpCurve();
    for (double f : {150.0, 400.0, 1000.0, 2000.0, 3000.0})
    {
        const double lo = f / std::pow(2.0, 1.0 / 6.0), hi = f * std::pow(2.0, 1.0 / 6.0);
        const double expected = 20.0 * std::log10(gains(std::log(f / p.f1), false));
        EXPECT_NEAR(meanDB(b.magnitude, b.fftSize, p.fs, lo, hi) - meanDB(a.magnitude, a.fftSize, p.fs, lo, hi), expected, 0.5)
            << f << " Hz";
    }
}

// A distorting system: the k-th harmonic's response arrives getHarmonicOffset(k) samples before
// the linear one.
TEST(ExponentialSineSweep, HarmonicResponsesArriveAtTheirOffsets)
{
    const SweepSetup p;
    ExponentialSineSweep sweep(1, 1, p.f1, p.f2, p.fade, p.fade, p.duration, 0.0, p.fs, 1.0);
    const std::vector<double> s = generated(sweep);
    std::vector<double> inverse(sweep.getLength());
    sweep.generateInverse(inverse.data(), true);

    std::vector<double> distorted(s.size());
    for (size_t i = 0; i < s.size(); i++)
        distorted[i] = s[i] + 0.3 * s[i] * s[i] + 0.2 * s[i] * s[i] * s[i];
    const Convolution c = convolve(distorted, inverse);

    const size_t linear = sweep.getLength() - 1;
    EXPECT_EQ(argmaxAbs(c.signal, 0, c.signal.size()), linear);
    for (uint32_t k : {2u, 3u})
    {
        const size_t offset = sweep.getHarmonicOffset(k);
        ASSERT_GT(offset, 200u);
        const size_t expected = linear - offset;
        const size_t found = argmaxAbs(c.signal, expected - 100, expected + 100);
        EXPECT_NEAR(double(found), double(expected), 3.0) << "harmonic " << k;
        EXPECT_GT(std::fabs(c.signal[found]), 0.02 * c.signal[linear]) << "harmonic " << k;
    }
}

// ---------------------------------------------------------------------------------------------
// Maximum-length sequence

// Every order: one playing holds each non-zero window of order bits exactly once (the defining
// property of a full-period sequence, so the period is 2^order - 1), every value is +-A, and the
// sequence then repeats.
TEST(MaximumLengthSequence, FullPeriodForEveryOrder)
{
    const double amplitude = 0.25;
    std::vector<double> chunk(1 << 16);
    for (uint32_t order = 1; order <= 24; order++)
    {
        MaximumLengthSequence mls(1, 1, order, 0.0, 48000.0, amplitude);
        const uint64_t period = (uint64_t(1) << order) - 1;
        ASSERT_EQ(mls.getLength(), period);
        ASSERT_EQ(mls.getOrder(), order);
        const uint32_t mask = MaximumLengthSequence::feedbackMask(order);
        EXPECT_NE(mask & (1u << (order - 1)), 0u) << order;
        EXPECT_EQ(mask >> order, 0u) << order;

        std::vector<uint8_t> bits;
        bits.reserve(2 * period);
        bool valuesOk = true;
        while (bits.size() < 2 * period)
        {
            const size_t n = std::min<uint64_t>(chunk.size(), 2 * period - bits.size());
            mls.generateN(chunk.data(), true, n);
            for (size_t i = 0; i < n; i++)
            {
                valuesOk &= (chunk[i] == amplitude || chunk[i] == -amplitude);
                bits.push_back(chunk[i] > 0.0);
            }
        }
        EXPECT_TRUE(valuesOk) << order;
        EXPECT_TRUE(std::equal(bits.begin(), bits.begin() + period, bits.begin() + period)) << order;

        std::vector<bool> seen(size_t(1) << order, false);
        const uint32_t windowMask = uint32_t((uint64_t(1) << order) - 1);
        uint32_t window = 0;
        for (uint32_t i = 0; i + 1 < order; i++)
            window = (window << 1) | bits[i];
        bool windowsOk = true;
        for (uint64_t i = 0; i < period; i++)
        {
            window = ((window << 1) | bits[i + order - 1]) & windowMask;
            windowsOk &= (window != 0 && !seen[window]);
            seen[window] = true;
        }
        EXPECT_TRUE(windowsOk) << "order " << order;
    }
}

TEST(MaximumLengthSequence, OrderIsClamped)
{
    struct Case
    {
        uint32_t order, effective;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{4, 4}, Case{24, 24}, Case{25, 24}, Case{30, 24}, Case{0xFFFFFFFFu, 24}})
    {
        MaximumLengthSequence mls(1, 1, c.order, 0.0, 44100.0, 1.0);
        MaximumLengthSequence reference(1, 1, c.effective, 0.0, 44100.0, 1.0);
        EXPECT_EQ(mls.getOrder(), c.effective) << c.order;
        EXPECT_EQ(mls.getLength(), (uint64_t(1) << c.effective) - 1) << c.order;
        std::vector<double> a(100), b(100);
        mls.generateN(a.data(), true, a.size());
        reference.generateN(b.data(), true, b.size());
        EXPECT_EQ(a, b) << c.order;
    }
}

TEST(MaximumLengthSequence, GenerateWritesOnePeriod)
{
    MaximumLengthSequence mls(1, 1, 4, 0.0, 44100.0, 0.5);
    std::vector<double> out(15 + 5, 9.0);
    mls.generateN(out.data(), true, 7);   // generate restarts regardless of where the register is
    mls.generate(out.data(), true);
    EXPECT_EQ(std::count(out.begin(), out.begin() + 15, 0.5), 8);
    EXPECT_EQ(std::count(out.begin(), out.begin() + 15, -0.5), 7);
    EXPECT_TRUE(std::all_of(out.begin() + 15, out.end(), [](double x) { return x == 9.0; }));
    EXPECT_EQ(mls.getRegister(), 1u);   // back at the start after one period

    std::vector<double> next(15);
    mls.generateN(next.data(), true, 15);
    EXPECT_TRUE(std::equal(next.begin(), next.end(), out.begin()));
    // The register starts at 1: the first output is +A.
    EXPECT_EQ(out[0], 0.5);
}

// ---------------------------------------------------------------------------------------------
// Pink noise

TEST(PinkNoiseExcitation, RandomWordsAfterAReset)
{
    PinkNoiseExcitation::Random random;
    random.reset();
    const uint32_t expected[3] = {0x07FFFFFFu, 0xF8000000u, 0x04100000u};
    for (uint32_t word : expected)
    {
        const double r = random();
        EXPECT_EQ(random.mWords[0], word);
        EXPECT_EQ(r, word / 4294967296.0);
    }

    PinkNoiseExcitation noise(1, 1, 0.0, 0.0, 0.01, 0.0, 44100.0, 1.0);
    std::vector<double> out(10);
    noise.generateN(out.data(), true, out.size());
    noise.internalReset();
    const PinkNoiseExcitation::Random &r = noise.getRandom();
    EXPECT_EQ(r.mWords[0], 0u);
    EXPECT_EQ(r.mWords[1], 0u);
    EXPECT_EQ(r.mWords[2], 0u);
    EXPECT_EQ(r.mWords[3], 0xFFFFFFFFu);
    EXPECT_EQ(noise.getNoisePosition(), 0u);
    for (const PinkNoiseExcitation::OnePole &pole : noise.getPoles())
        EXPECT_EQ(pole.mState, 0.0);
}

TEST(PinkNoiseExcitation, ConstructionAndRepeatAfterReset)
{
    const double fs = 48000.0;
    PinkNoiseExcitation noise(2, 1, 0.0, 0.02, 0.5, 0.1, fs, 1.0);
    EXPECT_EQ(noise.getLength(), 24000u);
    EXPECT_EQ(noise.getGap(), 4800u);
    EXPECT_EQ(noise.getFadeInLength(), 1.0);   // a fade time of 0 still fades the first sample
    EXPECT_DOUBLE_EQ(noise.getFadeOutLength(), 2.0 * 0.02 * fs);
    const double corners[5] = {50.27401088935279, 294.5901909145879, 1367.3190585951163, 5904.979394462883,
                               20584.35145198593};
    ASSERT_EQ(noise.getPoles().size(), 5u);
    for (size_t k = 0; k < 5; k++)
        EXPECT_EQ(noise.getPoles()[k].mCoefficient, std::sin(corners[k] / fs)) << k;

    const std::vector<double> first = generated(noise);
    EXPECT_EQ(first[0], 0.0);
    EXPECT_NE(first[1], 0.0);
    std::vector<double> part(1000);
    noise.generateN(part.data(), true, part.size());   // run on, then start again
    EXPECT_EQ(generated(noise), first);
    noise.internalReset();
    std::vector<double> again(first.size());
    noise.generateN(again.data(), true, 300);
    noise.generateN(again.data() + 300, true, again.size() - 300);
    EXPECT_EQ(again, first);
}

// Samples of 50 ms of noise at 48 kHz (amplitude 0.8, fades of 1 ms and 2 ms), worked out in
// double precision from the generator's definition apart from this code: the random words, the
// five stages, the feedback and direct paths and the fades.
TEST(PinkNoiseExcitation, GoldenSamples)
{
    PinkNoiseExcitation noise(1, 1, 0.001, 0.002, 0.05, 0.0, 48000.0, 0.8);
    const std::vector<double> got = generated(noise);
    ASSERT_EQ(got.size(), 2400u);
    struct Case
    {
        size_t index;
        double value;
    };
    const Case golden[] = {
        {1, 2.5491234713370924e-06},  {2, -2.113733109222049e-05}, {3, 2.6733857112612472e-05},
        {50, 0.006478582330750228},   {100, -0.012715997012447751}, {1000, 0.008375343771120538},
        {2398, 9.694034804955761e-06}, {2399, 2.8006005166483394e-06},
    };
    EXPECT_EQ(got[0], 0.0);
    for (const Case &c : golden)
        EXPECT_NEAR(got[c.index], c.value, 1e-12 * std::fabs(c.value)) << c.index;
}

// The power density falls 3 dB per octave: a straight line over log frequency from 100 Hz to
// 6.4 kHz, every octave band close to it.
TEST(PinkNoiseExcitation, SpectrumFallsThreeDecibelsPerOctave)
{
    const double fs = 44100.0;
    const size_t blockLog2 = 13, block = size_t(1) << blockLog2, blocks = 64;
    PinkNoiseExcitation noise(1, 1, 0.0, 0.0, double(block * blocks + 1) / fs, 0.0, fs, 1.0);
    const std::vector<double> x = generated(noise);
    ASSERT_GE(x.size(), block * blocks);

    // Welch average of Hann-windowed periodograms.
    Vexmora_FFT fft(blockLog2);
    Spectrum s(block);
    std::vector<double> power(block / 2 + 1, 0.0), windowed(block);
    for (size_t b = 0; b < blocks; b++)
    {
        for (size_t i = 0; i < block; i++)
            windowed[i] = x[b * block + i] * (0.5 - 0.5 * std::cos(2.0 * kPi * i / block));
        ASSERT_TRUE(fft.timeToSpectrum(windowed.data(), &s, block, block, fs));
        const std::vector<double> m = magnitudes(s);
        for (size_t k = 0; k < power.size(); k++)
            power[k] += m[k] * m[k];
    }

    std::vector<double> octaves, levels;
    for (double f = 100.0; f <= 6400.0; f *= 2.0)
    {
        double sum = 0.0;
        int count = 0;
        for (size_t k = 1; k < power.size(); k++)
        {
            const double fk = k * fs / block;
            if (fk >= f / std::sqrt(2.0) && fk < f * std::sqrt(2.0))
            {
                sum += power[k];
                count++;
            }
        }
        octaves.push_back(std::log2(f));
        levels.push_back(10.0 * std::log10(sum / count));
    }

    // Least-squares line through the band levels.
    const double n = double(octaves.size());
    const double mx = std::accumulate(octaves.begin(), octaves.end(), 0.0) / n;
    const double my = std::accumulate(levels.begin(), levels.end(), 0.0) / n;
    double sxy = 0.0, sxx = 0.0;
    for (size_t i = 0; i < octaves.size(); i++)
    {
        sxy += (octaves[i] - mx) * (levels[i] - my);
        sxx += (octaves[i] - mx) * (octaves[i] - mx);
    }
    const double slope = sxy / sxx;
    EXPECT_NEAR(slope, -10.0 * std::log10(2.0), 0.25);
    for (size_t i = 0; i < octaves.size(); i++)
        EXPECT_NEAR(levels[i], my + slope * (octaves[i] - mx), 0.75) << std::exp2(octaves[i]) << " Hz";
}

// ---------------------------------------------------------------------------------------------
// All three signals

enum class Kind
{
    Sweep,
    Mls,
    Pink
};

// Signals of about the given number of samples (the sweep and the sequence round it their way).
std::unique_ptr<Excitation> make(Kind kind, uint32_t outs, double lengthInSamples, double gapInSamples, double amplitude)
{
    const double fs = 44100.0;
    switch (kind)
    {
    case Kind::Sweep:
        return std::make_unique<ExponentialSineSweep>(1, outs, 200.0, 15000.0, 0.001, 0.001, lengthInSamples / fs,
                                                      gapInSamples / fs, fs, amplitude,
                                                      FrequencyCurve({{300.0, 0.0}, {3000.0, -10.0}}));
    case Kind::Mls:
        return std::make_unique<MaximumLengthSequence>(1, outs, uint32_t(std::round(std::log2(lengthInSamples + 1))),
                                                       gapInSamples / fs, fs, amplitude);
    case Kind::Pink:
        return std::make_unique<PinkNoiseExcitation>(1, outs, 0.0005, 0.0005, lengthInSamples / fs, gapInSamples / fs, fs,
                                                     amplitude);
    }
    return nullptr;
}

const char *name(Kind kind)
{
    return kind == Kind::Sweep ? "sweep" : kind == Kind::Mls ? "mls" : "pink";
}

TEST(Excitation, AmplitudeIsAppliedWhenAsked)
{
    for (Kind kind : {Kind::Sweep, Kind::Mls, Kind::Pink})
    {
        std::unique_ptr<Excitation> e = make(kind, 1, 4000, 0, 0.5);
        const std::vector<double> unit = generated(*e, false);
        const std::vector<double> scaled = generated(*e, true);
        ASSERT_EQ(unit.size(), scaled.size());
        bool same = true;
        for (size_t i = 0; i < unit.size(); i++)
            same &= (scaled[i] == 0.5 * unit[i]);
        EXPECT_TRUE(same) << name(kind);
        EXPECT_TRUE(std::any_of(unit.begin(), unit.end(), [](double v) { return v != 0.0; })) << name(kind);
    }
    // The inverse divides by the amplitude it is asked to apply.
    ExponentialSineSweep sweep(1, 1, 100.0, 8000.0, 0.0, 0.0, 0.1, 0.0, 44100.0, 0.25);
    std::vector<double> unit(sweep.getLength()), scaled(sweep.getLength());
    sweep.generateInverse(unit.data(), false);
    sweep.generateInverse(scaled.data(), true);
    for (size_t i = 0; i < unit.size(); i++)
        ASSERT_EQ(scaled[i], 4.0 * unit[i]) << i;
}

// The expected multi-output sequence: output j plays the whole signal from sample j * (length + gap).
std::vector<std::vector<double>> expectedSequence(Excitation &e, size_t total)
{
    const std::vector<double> one = generated(e, true);
    const uint64_t period = e.getLength() + e.getGap();
    std::vector<std::vector<double>> out(e.getNumOuts(), std::vector<double>(total, 0.0));
    for (uint32_t j = 0; j < e.getNumOuts(); j++)
        for (size_t i = 0; i < one.size() && j * period + i < total; i++)
            out[j][j * period + i] = one[i];
    return out;
}

// Runs generateBlock over numBuffers buffers of blockSize, starting with buffers full of 7.0, and
// concatenates what each buffer received.
std::vector<std::vector<double>> runBlocks(Excitation &e, uint32_t numBuffers, size_t blockSize, size_t blocks)
{
    std::vector<std::vector<double>> buffers(numBuffers, std::vector<double>(blockSize));
    std::vector<double *> pointers;
    for (std::vector<double> &b : buffers)
        pointers.push_back(b.data());
    std::vector<std::vector<double>> out(numBuffers);
    for (size_t b = 0; b < blocks; b++)
    {
        for (std::vector<double> &buffer : buffers)
            std::fill(buffer.begin(), buffer.end(), 7.0);
        e.generateBlock(pointers.data(), numBuffers, blockSize);
        for (uint32_t j = 0; j < numBuffers; j++)
            out[j].insert(out[j].end(), buffers[j].begin(), buffers[j].end());
    }
    return out;
}

TEST(Excitation, GenerateBlockPlaysEachOutputInTurn)
{
    // Two outputs, 100 samples each, 50 apart, blocks of 64.
    PinkNoiseExcitation noise(1, 2, 0.0, 0.0, 100.0 / 44100.0, 50.0 / 44100.0, 44100.0, 0.5);
    ASSERT_EQ(noise.getLength(), 100u);
    ASSERT_EQ(noise.getGap(), 50u);
    const std::vector<std::vector<double>> blocks = runBlocks(noise, 2, 64, 8);
    EXPECT_EQ(noise.getBlockPosition(), 300u);
    const std::vector<std::vector<double>> expected = expectedSequence(noise, 8 * 64);
    EXPECT_EQ(blocks, expected);

    const auto silent = [&](uint32_t out, size_t from, size_t to) {
        return std::all_of(blocks[out].begin() + from, blocks[out].begin() + to, [](double v) { return v == 0.0; });
    };
    EXPECT_NE(blocks[0][1], 0.0);          // block 0 (sample 0 is faded to 0)
    EXPECT_NE(blocks[0][99], 0.0);         // block 1
    EXPECT_TRUE(silent(0, 100, 8 * 64));
    EXPECT_TRUE(silent(1, 0, 150));        // output 1 starts in block 2 at index 22
    EXPECT_EQ(blocks[1][128 + 22], 0.0);   // its faded first sample
    EXPECT_NE(blocks[1][128 + 23], 0.0);
    EXPECT_TRUE(silent(1, 250, 8 * 64));   // every block after the sequence is all zeros
}

TEST(Excitation, GenerateBlockMatchesTheSequenceForAnyBlockSize)
{
    struct Case
    {
        Kind kind;
        double length, gap;
        uint32_t outs, buffers;
    };
    const Case cases[] = {
        {Kind::Pink, 100, 50, 2, 2},
        {Kind::Mls, 31, 0, 3, 3},     // no gap: a block holds one output's tail and the next one's start
        {Kind::Sweep, 700, 13, 2, 2},
        {Kind::Mls, 63, 5, 2, 4},     // spare buffers are cleared
        {Kind::Pink, 120, 30, 1, 1},
    };
    for (const Case &c : cases)
        for (size_t blockSize : {1u, 7u, 64u, 100u, 151u, 1000u, 5000u})
        {
            std::unique_ptr<Excitation> e = make(c.kind, c.outs, c.length, c.gap, 0.5);
            const uint64_t total = c.outs * (e->getLength() + e->getGap());
            const size_t blocks = total / blockSize + 3;
            const std::vector<std::vector<double>> got = runBlocks(*e, c.buffers, blockSize, blocks);
            std::vector<std::vector<double>> expected = expectedSequence(*e, blocks * blockSize);
            expected.resize(c.buffers, std::vector<double>(blocks * blockSize, 0.0));
            EXPECT_EQ(got, expected) << name(c.kind) << ", blocks of " << blockSize;
            EXPECT_EQ(e->getBlockPosition(), total) << name(c.kind) << ", blocks of " << blockSize;
        }
}

// With fewer buffers than outputs only the given buffers are written (ASan guards the pointer
// array), and the outputs that have a buffer still carry their playing.
TEST(Excitation, GenerateBlockWritesOnlyTheBuffersGiven)
{
    for (Kind kind : {Kind::Sweep, Kind::Mls, Kind::Pink})
        for (size_t blockSize : {16u, 200u})
        {
            std::unique_ptr<Excitation> e = make(kind, 3, 127, 10, 0.5);
            const uint64_t total = 3 * (e->getLength() + e->getGap());
            const size_t blocks = total / blockSize + 2;
            const std::vector<std::vector<double>> got = runBlocks(*e, 1, blockSize, blocks);
            const std::vector<std::vector<double>> expected = expectedSequence(*e, blocks * blockSize);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0], expected[0]) << name(kind);
            EXPECT_EQ(e->getBlockPosition(), total) << name(kind);

            std::unique_ptr<Excitation> none = make(kind, 2, 127, 10, 0.5);
            none->generateBlock(nullptr, 0, blockSize);
            EXPECT_EQ(none->getBlockPosition(), blockSize) << name(kind);
        }
}

// A clone taken in the middle of a block sequence continues exactly as the original, on its own
// state: the original is gone before the clone runs on.
TEST(Excitation, CloneContinuesAsTheOriginal)
{
    for (Kind kind : {Kind::Sweep, Kind::Mls, Kind::Pink})
    {
        std::unique_ptr<Excitation> original = make(kind, 2, 1000, 100, 0.5);
        std::unique_ptr<Excitation> reference = make(kind, 2, 1000, 100, 0.5);
        const size_t blockSize = 96, blocks = 2 * (original->getLength() + 100) / blockSize + 2;
        runBlocks(*original, 2, blockSize, 7);
        runBlocks(*reference, 2, blockSize, 7);

        std::unique_ptr<Excitation> clone(original->clone());
        ASSERT_TRUE(clone);
        EXPECT_EQ(clone->getBlockPosition(), original->getBlockPosition());
        EXPECT_EQ(clone->getLength(), original->getLength());
        EXPECT_EQ(clone->getGap(), original->getGap());
        EXPECT_EQ(clone->getNumIns(), original->getNumIns());
        EXPECT_EQ(clone->getAmplitude(), original->getAmplitude());
        EXPECT_EQ(clone->getSamplingRate(), original->getSamplingRate());
        original.reset();

        const std::vector<std::vector<double>> tail = runBlocks(*clone, 2, blockSize, blocks - 7);
        const std::vector<std::vector<double>> expected = runBlocks(*reference, 2, blockSize, blocks - 7);
        EXPECT_EQ(tail, expected) << name(kind);
        EXPECT_TRUE(std::any_of(tail[1].begin(), tail[1].end(), [](double v) { return v != 0.0; })) << name(kind);
    }

    // Mid-signal through generateN, and the sweep's inverse from the clone.
    ExponentialSineSweep sweep(1, 1, 100.0, 10000.0, 0.01, 0.01, 0.2, 0.0, 44100.0, 1.0,
                               FrequencyCurve({{200.0, 3.0}, {5000.0, -3.0}}));
    std::vector<double> a(500), b(500), skipped(1234);
    sweep.generateN(skipped.data(), false, 1234);
    sweep.generateN(a.data(), false, 100);
    std::unique_ptr<ExponentialSineSweep> copy(sweep.clone());
    EXPECT_EQ(copy->getSweepPosition(), 1334u);
    EXPECT_EQ(copy->getAmpCurve().cursor(), sweep.getAmpCurve().cursor());
    EXPECT_NE(&copy->getAmpCurve().points()[0], &sweep.getAmpCurve().points()[0]);
    sweep.generateN(a.data(), false, a.size());
    copy->generateN(b.data(), false, b.size());
    EXPECT_EQ(a, b);
    std::vector<double> ia(sweep.getLength()), ib(sweep.getLength());
    sweep.generateInverse(ia.data(), true);
    copy->generateInverse(ib.data(), true);
    EXPECT_EQ(ia, ib);
}

TEST(Excitation, SignalsWithoutInverseWriteNone)
{
    for (Kind kind : {Kind::Mls, Kind::Pink})
    {
        std::unique_ptr<Excitation> e = make(kind, 1, 255, 0, 1.0);
        EXPECT_FALSE(e->hasInverse()) << name(kind);
        EXPECT_FALSE(e->separatesHarmonics()) << name(kind);
        EXPECT_EQ(e->getHarmonicOffset(2), 0u) << name(kind);
        std::vector<double> out(e->getLength(), 3.0);
        e->generateInverse(out.data(), true);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return v == 3.0; })) << name(kind);
    }
}

}
