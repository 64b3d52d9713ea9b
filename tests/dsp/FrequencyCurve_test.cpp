// FrequencyCurve: interpolation in dB, the ends, the inverse, and lookups that do not depend on
// where the cursor was left.
#include "dsp/FrequencyCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using Vexmora::FrequencyCurve;
using Vexmora::FrequencySpecifier;

double dBToGain(double dB)
{
    return std::pow(10.0, dB / 20.0);
}

// Puts the cursor at every reachable place: the first point, each point by a lookup inside its
// segment, past the last point.
std::vector<FrequencyCurve> cursorsEverywhere(const FrequencyCurve &curve)
{
    std::vector<FrequencyCurve> out;
    const std::vector<FrequencySpecifier> &p = curve.points();
    FrequencyCurve c = curve;
    c.begin();
    out.push_back(c);
    for (size_t k = 0; k + 1 < p.size(); k++)
    {
        if (p[k].mFrequency == p[k + 1].mFrequency)
            continue;   // no value lies between two points at one frequency
        c(0.5 * (p[k].mFrequency + p[k + 1].mFrequency), false);
        EXPECT_EQ(c.cursor(), k);
        out.push_back(c);
    }
    c.end();
    out.push_back(c);
    return out;
}

TEST(FrequencyCurve, TwoPointCurveFromEveryCursor)
{
    const FrequencyCurve curve({{100.0, 0.0}, {1000.0, -20.0}});
    struct Case
    {
        double value;
        bool inverse;
        double gainDB;
    };
    const Case cases[] = {
        {550.0, false, -10.0},
        {550.0, true, 10.0},
        {325.0, false, -5.0},
        {100.0, false, 0.0},          // at the first point
        {99.0, false, 0.0},           // below every point: the first gain
        {0.0, false, 0.0},
        {-1e9, true, 0.0},
        {1000.0, false, -20.0},       // at the last point
        {1000.0, true, 20.0},
        {999.0, false, 0.0 + (-20.0 - 0.0) * (999.0 - 100.0) / (1000.0 - 100.0)},
        {20000.0, false, -20.0},      // above every point: the last gain
        {std::numeric_limits<double>::infinity(), false, -20.0},
    };
    for (const Case &c : cases)
        for (FrequencyCurve start : cursorsEverywhere(curve))
        {
            const size_t from = start.cursor();
            EXPECT_NEAR(start(c.value, c.inverse), dBToGain(c.gainDB), 1e-12 * dBToGain(c.gainDB))
                << c.value << (c.inverse ? " inverse" : "") << ", cursor from " << from;
        }
}

TEST(FrequencyCurve, NoPointsIsUnity)
{
    FrequencyCurve curve;
    EXPECT_EQ(curve(123.0, false), 1.0);
    EXPECT_EQ(curve(-5.0, true), 1.0);
    curve.end();
    EXPECT_EQ(curve(std::numeric_limits<double>::quiet_NaN(), false), 1.0);
}

TEST(FrequencyCurve, PointsAreSortedAndTheLaterOfTwoEqualFrequenciesHoldsFromThere)
{
    // Given out of order; the two points at 200 keep their given order (-6 dB first).
    const FrequencyCurve curve({{400.0, -12.0}, {200.0, -6.0}, {100.0, 0.0}, {200.0, -18.0}});
    const std::vector<FrequencySpecifier> &p = curve.points();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].mFrequency, 100.0);
    EXPECT_EQ(p[1].mGainDB, -6.0);
    EXPECT_EQ(p[2].mGainDB, -18.0);
    EXPECT_EQ(p[3].mFrequency, 400.0);
    EXPECT_EQ(curve.cursor(), 0u);

    struct Case
    {
        double value, gainDB;
    };
    const Case cases[] = {
        {150.0, -3.0},                        // 100 .. 200 towards the first point at 200
        {200.0, -18.0},                       // exactly at the step: the later point
        {300.0, -18.0 + (6.0) * 0.5},         // 200 .. 400 from the later point
        {199.999999, -6.0 * 0.99999999},      // just below the step: the earlier point's limit
    };
    for (const Case &c : cases)
        for (FrequencyCurve start : cursorsEverywhere(curve))
            EXPECT_NEAR(start(c.value, false), dBToGain(c.gainDB), 1e-9) << c.value;
}

TEST(FrequencyCurve, AnyRunOfLookupsMatchesAFreshCurve)
{
    std::vector<FrequencySpecifier> points;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> freq(20.0, 20000.0), gain(-30.0, 10.0);
    for (int k = 0; k < 40; k++)
        points.push_back({freq(rng), gain(rng)});
    FrequencyCurve running(points);

    // Slow sweeps up and down, then random jumps, through and beyond the points.
    std::vector<double> values;
    for (double f = 1.0; f < 30000.0; f *= 1.01)
        values.push_back(f);
    for (double f = 30000.0; f > 1.0; f /= 1.03)
        values.push_back(f);
    std::uniform_real_distribution<double> jump(0.0, 25000.0);
    for (int k = 0; k < 500; k++)
        values.push_back(jump(rng));

    for (double v : values)
    {
        FrequencyCurve fresh(points);
        const bool inverse = (v > 5000.0);
        ASSERT_EQ(running(v, inverse), fresh(v, inverse)) << v;
    }
}

TEST(FrequencyCurve, NaNStaysInsideThePoints)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const FrequencyCurve curve({{100.0, 0.0}, {1000.0, -20.0}, {2000.0, -6.0}});
    for (FrequencyCurve start : cursorsEverywhere(curve))
    {
        const double g = start(nan, false);
        EXPECT_TRUE(std::isnan(g) || g == dBToGain(-6.0));
        EXPECT_LE(start.cursor(), curve.points().size());
        EXPECT_NEAR(start(550.0, false), dBToGain(-10.0), 1e-12);   // and recovers
    }
}

}
