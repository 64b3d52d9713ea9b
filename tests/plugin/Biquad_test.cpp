#include "plugin/Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

constexpr double kRate = 48000.0;   // [Hz]
constexpr double kPi = 3.14159265358979323846;

// |H| at freq of the designed cascade, from its impulse response (long enough to have decayed).
template <typename Filter> double magnitudeAt(Filter &filter, double freq, double rate = kRate, size_t length = 1 << 16)
{
    std::vector<double> h(length, 0.0);
    h[0] = 1.0;
    filter.clearState();
    filter.process(h.data(), h.size());
    std::complex<double> sum = 0.0;
    const double w = 2.0 * kPi * freq / rate;
    for (size_t n = 0; n < h.size(); n++)
        sum += h[n] * std::polar(1.0, -w * double(n));
    return std::abs(sum);
}

double dB(double gain) { return 20.0 * std::log10(gain); }

// The bilinear Butterworth response, the analog prototype at the prewarped frequencies:
// |H|^2 = 1 / (1 + r^(2n)), r = tan(pi f / rate) / tan(pi fc / rate) for the low-pass and its
// inverse for the high-pass.
double expectedMagnitude(bool highPass, double freq, double corner, size_t order, double rate = kRate)
{
    double ratio = std::tan(kPi * freq / rate) / std::tan(kPi * corner / rate);
    if (highPass)
        ratio = 1.0 / ratio;
    return 1.0 / std::sqrt(1.0 + std::pow(ratio, 2.0 * double(order)));
}

// Every order of both kinds is 3.01 dB down at its corner, at unity in its pass band (exactly 1 at
// DC for the low-pass and at Nyquist for the high-pass), and follows the Butterworth magnitude
// everywhere in between.
TEST(Butterworth, CornerAtMinus3dBAndUnityInThePassBand)
{
    const double corner = 1000.0;
    for (size_t order = 1; order <= 4; order++)
    {
        SCOPED_TRACE("order " + std::to_string(order));
        ButterworthLPF<double> lpf(2);
        lpf.set(corner, order, kRate);
        ButterworthHPF<double> hpf(2);
        hpf.set(corner, order, kRate);
        EXPECT_EQ(lpf.numSections(), (order + 1) / 2);

        EXPECT_NEAR(dB(magnitudeAt(lpf, corner)), -3.0103, 1e-4);
        EXPECT_NEAR(dB(magnitudeAt(hpf, corner)), -3.0103, 1e-4);
        EXPECT_NEAR(magnitudeAt(lpf, 0.0), 1.0, 1e-9);
        EXPECT_NEAR(magnitudeAt(hpf, kRate / 2), 1.0, 1e-9);
        for (double f : {20.0, 100.0, 300.0, 700.0, 1500.0, 4000.0, 10000.0, 20000.0})
        {
            EXPECT_NEAR(magnitudeAt(lpf, f), expectedMagnitude(false, f, corner, order), 1e-7) << f << " Hz";
            EXPECT_NEAR(magnitudeAt(hpf, f), expectedMagnitude(true, f, corner, order), 1e-7) << f << " Hz";
        }
    }
}

TEST(Butterworth, CoefficientsAtAQuarterOfTheRate)
{
    ButterworthHPF<double> hpf(2);
    hpf.set(kRate / 4, 1, kRate);
    const Biquad<double> &h = hpf.section(0);
    EXPECT_NEAR(h.mB0, 0.5, 1e-12);
    EXPECT_NEAR(h.mB1, -0.5, 1e-12);
    EXPECT_NEAR(h.mA1, 0.0, 1e-12);
    EXPECT_EQ(h.mA2, 0.0);

    ButterworthLPF<double> lpf(2);
    lpf.set(kRate / 4, 2, kRate);
    const Biquad<double> &l = lpf.section(0);
    const double d = 2.0 + std::sqrt(2.0);
    EXPECT_NEAR(l.mB0, 1.0 / d, 1e-12);
    EXPECT_NEAR(l.mB1, 2.0 / d, 1e-12);
    EXPECT_NEAR(l.mB2, 1.0 / d, 1e-12);
    EXPECT_NEAR(l.mA1, 0.0, 1e-12);
    EXPECT_NEAR(l.mA2, (2.0 - std::sqrt(2.0)) / d, 1e-12);
}

TEST(Butterworth, OrderLimitsAndDesignCache)
{
    ButterworthLPF<double> high(2), four(2);
    high.set(2000.0, 7, kRate);   // two sections hold order 4 at most
    four.set(2000.0, 4, kRate);
    EXPECT_EQ(high.order(), 4u);
    EXPECT_EQ(high.section(1).mA2, four.section(1).mA2);

    ButterworthHPF<double> none(2);   // order 0: no section runs
    none.set(2000.0, 0, kRate);
    std::vector<double> x = {1.0, -2.0, 3.0};
    none.process(x.data(), x.size());
    EXPECT_EQ(x, (std::vector<double>{1.0, -2.0, 3.0}));

    // The same design again leaves coefficients and state alone.
    ButterworthLPF<double> lpf(2);
    lpf.set(500.0, 2, kRate);
    double s = 1.0;
    lpf.process(&s, 1);
    const Biquad<double> before = lpf.section(0);
    lpf.set(500.0, 2, kRate);
    EXPECT_EQ(lpf.section(0).mB0, before.mB0);
    EXPECT_EQ(lpf.section(0).mY1, before.mY1);
    EXPECT_EQ(lpf.section(0).mX1, 1.0);
}

// The design rates below 48 kHz, where the top of the frequency range comes close to half the
// rate or passes it.
struct LowRate
{
    double rate;                   // [Hz]
    std::vector<double> corners;   // below half the rate [Hz]
};
const LowRate kLowRates[] = {
    {44100.0, {1000.0, 10000.0, 19000.0, 19900.0, 20000.0, 21000.0}},
    {32000.0, {1000.0, 10000.0, 14500.0, 15000.0, 15900.0}},
};

// Every corner below half the rate is designed where it was asked for, right up to the top of the
// range: the bilinear Butterworth at the prewarped corner, 3.01 dB down at the corner, for both
// kinds and every order (a 20 kHz corner at 44.1 kHz included).
TEST(Butterworth, CornersUpToHalfTheRateAreDesignedExactly)
{
    for (const LowRate &r : kLowRates)
        for (double corner : r.corners)
            for (size_t order = 1; order <= 4; order++)
            {
                SCOPED_TRACE(std::to_string(corner) + " Hz at " + std::to_string(r.rate) + " Hz, order " +
                             std::to_string(order));
                ButterworthLPF<double> lpf(2);
                ButterworthHPF<double> hpf(2);
                lpf.set(corner, order, r.rate);
                hpf.set(corner, order, r.rate);
                EXPECT_EQ(lpf.frequency(), corner);
                EXPECT_NEAR(dB(magnitudeAt(lpf, corner, r.rate)), -3.0103, 1e-4);
                EXPECT_NEAR(dB(magnitudeAt(hpf, corner, r.rate)), -3.0103, 1e-4);
                for (double f : {100.0, 0.5 * corner, 0.9 * corner, 1.05 * corner, 0.5 * (corner + r.rate / 2)})
                {
                    if (f >= r.rate / 2)
                        continue;
                    EXPECT_NEAR(magnitudeAt(lpf, f, r.rate), expectedMagnitude(false, f, corner, order, r.rate), 1e-7)
                        << f << " Hz";
                    EXPECT_NEAR(magnitudeAt(hpf, f, r.rate), expectedMagnitude(true, f, corner, order, r.rate), 1e-7)
                        << f << " Hz";
                }
            }
}

// A corner at or above half the rate (20000 Hz at a 32000 Hz design rate) lies above every
// frequency the response holds: the low-pass passes every sample unchanged and the high-pass
// removes everything, the limits the filters approach as their corner rises towards half the rate.
// A corner that is no positive number designs nothing.
TEST(Butterworth, CornerAtOrAboveHalfTheRate)
{
    const std::vector<double> input = {1.0, -0.5, 0.25, 0.75, -1.0, 0.125, 0.0, 0.5};
    for (double rate : {44100.0, 32000.0})
        for (double corner : {rate / 2, 20000.0, 30000.0})
        {
            if (corner < rate / 2)
                continue;
            for (size_t order = 1; order <= 4; order++)
            {
                SCOPED_TRACE(std::to_string(corner) + " Hz at " + std::to_string(rate) + " Hz, order " +
                             std::to_string(order));
                ButterworthLPF<double> lpf(2);
                ButterworthHPF<double> hpf(2);
                lpf.set(corner, order, rate);
                hpf.set(corner, order, rate);
                EXPECT_EQ(lpf.order(), order);
                EXPECT_EQ(hpf.numSections(), (order + 1) / 2);
                std::vector<double> low = input, high = input;
                lpf.process(low.data(), low.size());
                hpf.process(high.data(), high.size());
                EXPECT_EQ(low, input);
                EXPECT_EQ(high, std::vector<double>(input.size(), 0.0));
            }
        }
    ButterworthLPF<double> bad(2);
    bad.set(NAN, 2, 44100.0);
    EXPECT_EQ(bad.numSections(), 0u);
    bad.set(-5.0, 2, 44100.0);
    EXPECT_EQ(bad.numSections(), 0u);
}

} // namespace
