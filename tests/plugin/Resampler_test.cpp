#include "plugin/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

Resampler engineResampler()
{
    Resampler r;
    EXPECT_TRUE(r.setFilter(Resampler::kZeroCrossings, Resampler::kPointsPerCrossing, Resampler::kCutoff,
                            Resampler::kBeta));
    return r;
}

std::vector<float> run(Resampler &r, const std::vector<float> &x, double inRate, double outRate)
{
    size_t n = 12345;
    std::unique_ptr<float[]> y = r.process(x.data(), x.size(), n, inRate, outRate, 1.0);
    EXPECT_TRUE(y);
    return y ? std::vector<float>(y.get(), y.get() + n) : std::vector<float>();
}

TEST(Resampler, RatioIsTheLastConvergentBelowAThousand)
{
    struct Case
    {
        double x;
        uint32_t p, q;
    };
    const Case cases[] = {
        {44100.0 / 48000.0, 147, 160},
        {std::pow(2.0, 1.0 / 12.0), 196, 185},   // one semitone of transposition
        {48000.0 / 44100.0, 160, 147},
        {2.0, 2, 1},
        {0.5, 1, 2},
        {1.0, 1, 1},
        {1.0000001, 1, 1},   // the next term is 10^7: only the first stays
        {999.5, 1999, 2},
        {1000.0, 1, 1},      // 1000 and more: no conversion
        {-1e6, 1, 1},
        {INFINITY, 1, 1},    // an output rate of 0
        {NAN, 1, 1},
        {0.0, 1, 1},
        {0.0004, 1, 1},      // below 1/999: no usable convergent
    };
    for (const Case &c : cases)
    {
        uint32_t p = 0, q = 0;
        Resampler::ratio(c.x, p, q);
        EXPECT_EQ(p, c.p) << c.x;
        EXPECT_EQ(q, c.q) << c.x;
    }
}

// Equal rates, and ratios that cannot be converted, give the input back bit for bit.
TEST(Resampler, UnconvertedRatiosCopyExactly)
{
    Resampler r = engineResampler();
    std::vector<float> x(1000);
    for (size_t i = 0; i < x.size(); i++)
        x[i] = std::sin(0.37f * float(i)) * 0.3f + 1e-30f;
    for (double outRate : {44100.0, 44.0, 0.0})
        EXPECT_EQ(run(r, x, 44100.0, outRate), x) << outRate;

    Resampler noTable;   // no filter set: a copy still works
    EXPECT_EQ(run(noTable, x, 48000.0, 48000.0), x);
}

// Lengths, the gain of p / q on a constant and the centring of output 0 on input 0.
TEST(Resampler, LengthGainAndCentre)
{
    Resampler r = engineResampler();
    const std::vector<float> ones(4410, 1.0f);

    const std::vector<float> up = run(r, ones, 44100.0, 48000.0);
    EXPECT_EQ(up.size(), size_t(std::ceil(4410.0 * 160.0 / 147.0)));
    EXPECT_NEAR(up[up.size() / 2], 147.0 / 160.0, 1e-3);   // 0.91875

    const std::vector<float> down = run(r, ones, 44100.0, 22050.0);
    EXPECT_EQ(down.size(), 2205u);
    EXPECT_NEAR(down[down.size() / 2], 2.0, 2e-3);

    EXPECT_TRUE(run(r, std::vector<float>(), 44100.0, 48000.0).empty());

    // An impulse at input 0 peaks at output 0 in both directions.
    std::vector<float> impulse(200, 0.0f);
    impulse[0] = 1.0f;
    for (double outRate : {48000.0, 22050.0})
    {
        const std::vector<float> y = run(r, impulse, 44100.0, outRate);
        size_t peak = 0;
        for (size_t i = 1; i < y.size(); i++)
            if (std::fabs(y[i]) > std::fabs(y[peak]))
                peak = i;
        EXPECT_EQ(peak, 0u) << outRate;
    }
}

// A tone above the new Nyquist frequency is attenuated by at least 60 dB; a tone in the pass band
// keeps its level (times p / q).
TEST(Resampler, RemovesTonesAboveTheNewNyquist)
{
    Resampler r = engineResampler();
    struct Case
    {
        double inRate, outRate, freq;   // [Hz]
        double maxDB, minDB;            // level relative to the tone at gain p / q
    };
    const Case cases[] = {
        {44100.0, 22050.0, 14332.0, -60.0, -1000.0},   // 0.65 of the new rate
        {44100.0, 22050.0, 17640.0, -60.0, -1000.0},
        {96000.0, 44100.0, 28665.0, -60.0, -1000.0},
        {96000.0, 44100.0, 35280.0, -60.0, -1000.0},
        {44100.0, 22050.0, 6615.0, 0.1, -0.1},
        {44100.0, 48000.0, 10000.0, 0.1, -0.1},
    };
    for (const Case &c : cases)
    {
        std::vector<float> x(20000);
        for (size_t i = 0; i < x.size(); i++)
            x[i] = float(std::sin(2.0 * kPi * c.freq * double(i) / c.inRate));
        const std::vector<float> y = run(r, x, c.inRate, c.outRate);
        uint32_t p = 0, q = 0;
        Resampler::ratio(c.inRate / c.outRate, p, q);
        double energy = 0.0;
        for (size_t i = y.size() / 4; i < 3 * y.size() / 4; i++)
            energy += double(y[i]) * double(y[i]);
        const double rms = std::sqrt(energy / double(3 * y.size() / 4 - y.size() / 4));
        const double level = 20.0 * std::log10(rms / (std::sqrt(0.5) * double(p) / double(q)));
        EXPECT_LE(level, c.maxDB) << c.inRate << " -> " << c.outRate << " at " << c.freq << " Hz";
        EXPECT_GE(level, c.minDB) << c.inRate << " -> " << c.outRate << " at " << c.freq << " Hz";
    }
}

// The table is built once and shared; it is the same, bit for bit, as one built afresh.
TEST(Resampler, SharedTableEqualsAFreshOne)
{
    Resampler a = engineResampler(), b = engineResampler();
    ASSERT_NE(a.table(), nullptr);
    EXPECT_EQ(a.table(), b.table());
    const std::vector<double> fresh = Resampler::buildTable(Resampler::kZeroCrossings, Resampler::kPointsPerCrossing,
                                                            Resampler::kCutoff, Resampler::kBeta);
    ASSERT_EQ(fresh.size(), 163842u);
    EXPECT_TRUE(*a.table() == fresh);
    EXPECT_EQ(fresh[0], 2.0 * Resampler::kCutoff);
    EXPECT_EQ(fresh.back(), 0.0);

    // Other parameters build their own table; the engine's comes back equal afterwards.
    Resampler other;
    ASSERT_TRUE(other.setFilter(4, 64, 0.4, 0.0));
    EXPECT_EQ(other.table()->size(), 4u * 64u + 2u);
    Resampler again = engineResampler();
    EXPECT_TRUE(*again.table() == fresh);
}

TEST(Resampler, FiltersAreMultiplesOfFourWithTheirOffset)
{
    Resampler r = engineResampler();
    struct Case
    {
        uint32_t p, q;
        size_t length, offset;
    };
    // 2W + 1 taps truncated (W = 10, or 10 p / q when p > q), rounded up past a multiple of 4.
    const Case cases[] = {{147, 160, 24, 10}, {196, 185, 24, 11}, {2, 1, 44, 20}, {160, 147, 24, 11}};
    for (const Case &c : cases)
    {
        size_t length = 0, offset = 0;
        std::unique_ptr<double[]> filters = r.createTempFilters(c.p, c.q, length, offset);
        ASSERT_TRUE(filters);
        EXPECT_EQ(length, c.length) << c.p << "/" << c.q;
        EXPECT_EQ(offset, c.offset) << c.p << "/" << c.q;
        // Every phase sums to about p / q.
        for (uint32_t i = 0; i < c.q; i += 7)
        {
            double sum = 0.0;
            for (size_t j = 0; j < length; j++)
                sum += filters[i * length + j];
            EXPECT_NEAR(sum, double(c.p) / double(c.q), 2e-3) << c.p << "/" << c.q << " phase " << i;
        }
    }
}

} // namespace
