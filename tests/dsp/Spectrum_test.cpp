// Spectrum, Vexmora_FFT and Orvik_Core::convolve: true DFT values, refusals that leave the output
// untouched, and the product as circular convolution.
#include "dsp/Orvik_Core.h"
#include "dsp/Spectrum.h"
#include "dsp/Vexmora_FFT/Vexmora_FFT.h"

#include "tests/support/SeededNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using testsupport::uniformNoise;

// Writes every bin the object can hold, going by mMaxBins and not mFFTSize, so the tests can put
// any size in mFFTSize before or after the call without changing what is filled.
void fill(Spectrum &s, double value)
{
    for (size_t k = 0; k < s.mMaxBins; k++)
        s.mData.realp[k] = s.mData.imagp[k] = value;
}

TEST(Spectrum, ConstructionRoundsUpToAPowerOfTwo)
{
    struct Case
    {
        size_t request, fftSize, bins;
    };
    // Requests 0 and 1 both give a one-point spectrum, and its bin count stays at 1 where halving
    // the size would give 0. From 2 points up the bins are half the size: 3 rounds to 4 and holds
    // 2.
    for (const Case c : {Case{1000, 1024, 512}, Case{1024, 1024, 512}, Case{1, 1, 1}, Case{0, 1, 1}, Case{3, 4, 2}})
    {
        Spectrum s(c.request);
        EXPECT_EQ(s.mFFTSize, c.fftSize) << c.request;
        EXPECT_EQ(s.mMaxBins, c.bins) << c.request;
        EXPECT_EQ(s.mSamplingRate, 0.0);
    }
}

TEST(Spectrum, NextPowerOfTwoSaturates)
{
    // The largest power of two a 64-bit size_t can hold. For top + 1 and above no larger power
    // exists, so the result is top, which is smaller than the argument: a caller can't take
    // "result >= n" for granted.
    constexpr size_t top = size_t(1) << 63;
    struct Case
    {
        size_t n, expected;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 4}, Case{1025, 2048}, Case{top - 1, top},
                         Case{top, top}, Case{top + 1, top}, Case{SIZE_MAX, top}})
        EXPECT_EQ(vexmora_next_power_of_two(c.n), c.expected) << c.n;
}

TEST(Vexmora_FFT, TimeToSpectrumSizes)
{
    // The constructor takes the base-2 logarithm of the largest size: 12 gives 4096 points.
    Vexmora_FFT fft(12);
    ASSERT_EQ(fft.maxFFTSize(), 4096u);
    const std::vector<double> input = uniformNoise(5000, 1);
    struct Case
    {
        size_t length, fftSize;
        bool accepted;
        size_t n;
    };
    const Case cases[] = {
        {1000, 0, true, 1024},     // size from the input length
        {1000, 1000, true, 1024},  // size rounded up
        {1000, 512, false, 0},     // shorter than the input
        {1000, 2048, true, 2048},
        {5000, 0, false, 0},       // above the setup's largest size
        {1, 0, false, 0},          // one point: no transform
        {0, 1, false, 0},
        {0, 0, false, 0},
        {1, 2, true, 2},
        {0, 8, true, 8},           // all padding
    };
    for (const Case &c : cases)
    {
        // 4096 points means 2048 bins, enough for every size in the table, so no refusal here can
        // come from the spectrum's capacity.
        Spectrum s(4096);
        fill(s, 7.0);
        // 99 is no power of two, so no accepted transform could leave it behind; together with the
        // 7.0 fill it shows whether a refused call wrote anything.
        s.mFFTSize = 99;
        const bool ok = fft.timeToSpectrum(input.data(), &s, c.length, c.fftSize, 44100.0);
        EXPECT_EQ(ok, c.accepted) << c.length << " / " << c.fftSize;
        if (ok)
            EXPECT_EQ(s.mFFTSize, c.n);
        else
        {
            EXPECT_EQ(s.mFFTSize, 99u);
            EXPECT_EQ(s.mData.realp[0], 7.0);
            EXPECT_EQ(s.mSamplingRate, 0.0);
        }
    }

    Spectrum small(512);   // 256 bins: too few for 1024 points
    EXPECT_FALSE(fft.timeToSpectrum(input.data(), &small, 1000, 0, 44100.0));
    // Set by hand so that the inverse sees a size needing 512 bins on an object that holds 256;
    // the setup itself allows 1024 points.
    small.mFFTSize = 1024;
    EXPECT_FALSE(fft.spectrumToTime(&small, std::vector<double>(1024).data()));
}

TEST(Vexmora_FFT, UnitImpulseGivesTrueDftValues)
{
    Vexmora_FFT fft(3);
    Spectrum s(8);
    const double impulse[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(fft.timeToSpectrum(impulse, &s, 8, 0, -48000.0));
    EXPECT_EQ(s.mSamplingRate, 48000.0);   // stored as its absolute value
    EXPECT_DOUBLE_EQ(s.mData.realp[0], 1.0);
    // The imaginary part of bin 0 holds the Nyquist value, the sum of x[n] * (-1)^n, which is 1
    // for this impulse. An ordinary DC bin of a real signal would have 0 here.
    EXPECT_DOUBLE_EQ(s.mData.imagp[0], 1.0);
    for (int k = 1; k < 4; k++)
    {
        EXPECT_NEAR(s.mData.realp[k], 1.0, 1e-15);
        EXPECT_NEAR(s.mData.imagp[k], 0.0, 1e-15);
    }
}

// The powers unpack bin 0: DC from its real part, Nyquist (the last value) from its imaginary part.
TEST(Spectrum, BinPowersOfEightPointSignals)
{
    constexpr double kPi = 3.14159265358979323846;
    struct Case
    {
        const char *what;
        // A plain function pointer is enough because the lambdas capture nothing; kPi can be used
        // inside them since it is a constexpr constant read by value.
        double (*x)(int n);
        std::vector<double> powers;   // bins 0 .. 4
    };
    // Powers are squared magnitudes without scaling. The constant sums to 8, giving 64; a unit
    // cosine or sine reaches N/2 = 4 in its bin, giving 16.
    const Case cases[] = {
        {"unit impulse", [](int n) { return n == 0 ? 1.0 : 0.0; }, {1, 1, 1, 1, 1}},
        {"constant", [](int) { return 1.0; }, {64, 0, 0, 0, 0}},
        {"alternating", [](int n) { return n % 2 ? -1.0 : 1.0; }, {0, 0, 0, 0, 64}},
        {"cosine in bin 1", [](int n) { return std::cos(2 * kPi * n / 8); }, {0, 16, 0, 0, 0}},
        {"sine in bin 2", [](int n) { return std::sin(2 * kPi * 2 * n / 8); }, {0, 0, 16, 0, 0}},
    };
    Vexmora_FFT fft(3);
    for (const Case &c : cases)
    {
        double x[8];
        for (int n = 0; n < 8; n++)
            x[n] = c.x(n);
        Spectrum s(8);
        ASSERT_TRUE(fft.timeToSpectrum(x, &s, 8, 8, 48000.0)) << c.what;
        // Five values for 8 points, N/2 + 1, because DC and Nyquist are separate here. No power is
        // negative, so a leftover -1 means a value was not written.
        std::vector<double> powers(5, -1.0);
        binPowers(s, powers.data());
        for (size_t k = 0; k < powers.size(); k++)
            EXPECT_NEAR(powers[k], c.powers[k], 1e-12) << c.what << ", bin " << k;
    }

    // A spectrum without room for its size's bins, or of one point, is not read.
    Spectrum one(1), small(8);
    fill(small, 1.0);
    // 1024 points would need 512 bins where 4 exist, so reading by mFFTSize alone would run past
    // the arrays.
    small.mFFTSize = 1024;
    for (const Spectrum *refused : {&one, &small})
    {
        std::vector<double> powers(3, -1.0);
        binPowers(*refused, powers.data());
        EXPECT_EQ(powers, std::vector<double>(3, -1.0)) << refused->mFFTSize << " points";
    }
}

TEST(Vexmora_FFT, OddLengthEqualsZeroPaddedSignal)
{
    Vexmora_FFT fft(6);
    std::vector<double> odd = uniformNoise(37, 2), padded = odd;
    padded.resize(64, 0.0);
    Spectrum a(64), b(64);
    // Here the transform must supply the 27 missing zeros itself, as the vector ends after 37
    // samples; the second call gets them in its input and takes the size from the length.
    ASSERT_TRUE(fft.timeToSpectrum(odd.data(), &a, odd.size(), 64, 44100.0));
    ASSERT_TRUE(fft.timeToSpectrum(padded.data(), &b, padded.size(), 0, 44100.0));
    for (size_t k = 0; k < 32; k++)
    {
        EXPECT_DOUBLE_EQ(a.mData.realp[k], b.mData.realp[k]);
        EXPECT_DOUBLE_EQ(a.mData.imagp[k], b.mData.imagp[k]);
    }
}

TEST(Vexmora_FFT, RoundTripGivesInputThenZeros)
{
    Vexmora_FFT fft(11);
    const std::vector<double> input = uniformNoise(1500, 3);
    Spectrum s(2048);
    ASSERT_TRUE(fft.timeToSpectrum(input.data(), &s, input.size(), 0, 44100.0));
    // The 99s make the tail check meaningful: 1500 samples round up to 2048 points, so outputs
    // 1500 to 2047 must be written as zeros. The inverse also does its own scaling, as the input
    // is compared directly.
    std::vector<double> out(2048, 99.0);
    ASSERT_TRUE(fft.spectrumToTime(&s, out.data()));
    for (size_t i = 0; i < out.size(); i++)
        ASSERT_NEAR(out[i], i < input.size() ? input[i] : 0.0, 1e-14) << i;
}

TEST(Vexmora_FFT, OversizeOrFailedSetupIsRefusedAndReported)
{
    // At most 16 points. The spectrum has all 32 bins its 64 points need, so the setup's limit is
    // the reason for the refusal.
    Vexmora_FFT small(4);
    Spectrum s(64);
    s.mFFTSize = 64;
    fill(s, 1.0);
    std::vector<double> out(64, 5.0);
    EXPECT_FALSE(small.spectrumToTime(&s, out.data()));
    EXPECT_EQ(out[0], 5.0);
    EXPECT_EQ(s.mData.realp[0], 1.0);

    Vexmora_FFT failed(kVexmoraMaxFFTLog2 + 1);
    EXPECT_EQ(failed.maxFFTSize(), 0u);
    const double x[2] = {1, 2};
    EXPECT_FALSE(failed.timeToSpectrum(x, &s, 2, 0, 44100.0));
    // Two points is a size a working setup accepts, which leaves the failed setup as the cause.
    s.mFFTSize = 2;
    EXPECT_FALSE(failed.spectrumToTime(&s, out.data()));
}

TEST(Orvik_Core, ProductIsCircularConvolution)
{
    constexpr size_t n = 256;
    const std::vector<double> x = uniformNoise(n, 4), h = uniformNoise(n, 5);
    Vexmora_FFT fft(8);
    Spectrum a(n), b(n);
    ASSERT_TRUE(fft.timeToSpectrum(x.data(), &a, n, 0, 44100.0));
    ASSERT_TRUE(fft.timeToSpectrum(h.data(), &b, n, 0, 44100.0));
    ASSERT_TRUE(Orvik_Core::convolve(&a, &a, &b));   // output aliasing the first input
    std::vector<double> y(n);
    ASSERT_TRUE(fft.spectrumToTime(&a, y.data()));
    for (size_t i = 0; i < n; i++)
    {
        double expected = 0;
        for (size_t j = 0; j < n; j++)
            expected += x[j] * h[(i + n - j) % n];
        // Adding n before subtracting j keeps the unsigned index from dropping below zero: i = 0,
        // j = 1 gives 255, the wrap-around that makes the convolution circular.
        ASSERT_NEAR(y[i], expected, 1e-12) << i;
    }
}

TEST(Orvik_Core, DcAndNyquistMultiplyAsRealNumbers)
{
    Spectrum a(8), b(8), out(8);
    for (Spectrum *s : {&a, &b})
    {
        s->mFFTSize = 8;
        s->mSamplingRate = 44100.0;
    }
    // Bin 0 is chosen so that a complex product would show: (2 + 3i)(5 + 7i) is -11 + 29i, while
    // the two separate real products are 10 and 21.
    const double are[4] = {2, 1, 0, 3}, aim[4] = {3, 2, 1, 0}, bre[4] = {5, 1, 2, 0}, bim[4] = {7, 1, -1, 4};
    for (int k = 0; k < 4; k++)
    {
        a.mData.realp[k] = are[k];
        a.mData.imagp[k] = aim[k];
        b.mData.realp[k] = bre[k];
        b.mData.imagp[k] = bim[k];
    }
    ASSERT_TRUE(Orvik_Core::convolve(&out, &a, &b));
    EXPECT_EQ(out.mData.realp[0], 10.0);   // DC x DC
    EXPECT_EQ(out.mData.imagp[0], 21.0);   // Nyquist x Nyquist
    EXPECT_EQ(out.mData.realp[1], 1 * 1 - 2 * 1);
    EXPECT_EQ(out.mData.imagp[1], 2 * 1 + 1 * 1);
    EXPECT_EQ(out.mData.realp[3], 3 * 0 - 0 * 4);
    EXPECT_EQ(out.mData.imagp[3], 0 * 0 + 3 * 4);
}

TEST(Orvik_Core, Refusals)
{
    auto make = [](size_t n, double rate) {
        auto s = std::make_unique<Spectrum>(n);
        s->mFFTSize = n;
        s->mSamplingRate = rate;
        fill(*s, 1.0);
        return s;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char *what;
        size_t na, nb, capacity;
        double ra, rb;
    };
    // Each case breaks one rule. The NaN rates match in kind but NaN never compares equal, even to
    // itself; the 128 capacity leaves only the size mismatch; 32 points give 16 bins where the
    // product needs 32.
    const Case cases[] = {
        {"rates differ", 64, 64, 64, 44100, 48000},
        {"NaN rate", 64, 64, 64, nan, nan},
        {"sizes differ", 64, 128, 128, 44100, 44100},
        {"capacity too small", 64, 64, 32, 44100, 44100},
    };
    for (const Case &c : cases)
    {
        auto a = make(c.na, c.ra), b = make(c.nb, c.rb), out = make(c.capacity, 0);
        fill(*out, 9.0);
        EXPECT_FALSE(Orvik_Core::convolve(out.get(), a.get(), b.get())) << c.what;
        EXPECT_EQ(out->mData.realp[0], 9.0) << c.what;
        EXPECT_EQ(out->mFFTSize, c.capacity) << c.what;
    }
    auto a = make(64, 44100), out = make(64, 0);
    a->mFFTSize = 0;
    EXPECT_FALSE(Orvik_Core::convolve(out.get(), a.get(), a.get()));
}

TEST(Orvik_Core, InfiniteOperandGivesInfiniteProduct)
{
    Spectrum a(8), b(8), out(8);
    for (Spectrum *s : {&a, &b})
    {
        s->mFFTSize = 8;
        s->mSamplingRate = 1.0;
        fill(*s, 1.0);
    }
    a.mData.realp[1] = INFINITY;
    // The plain formula would give inf * 1 - NaN * 1 = NaN in both parts. A complex number with
    // one infinite part counts as infinite, even beside a NaN, so the product must come out
    // infinite instead.
    a.mData.imagp[1] = std::numeric_limits<double>::quiet_NaN();
    ASSERT_TRUE(Orvik_Core::convolve(&out, &a, &b));
    EXPECT_TRUE(std::isinf(out.mData.realp[1]));
    EXPECT_TRUE(std::isinf(out.mData.imagp[1]));
    EXPECT_EQ(out.mData.realp[2], 0.0);   // untouched bins stay plain products
    EXPECT_EQ(out.mData.imagp[2], 2.0);
}

} // namespace
