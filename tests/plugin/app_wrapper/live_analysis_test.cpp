// The measurements of the tests through real servers, headless: the fast convolution against the
// direct one, and the alignment of a recording that is the expected output shifted, scaled or
// disturbed by known amounts.
#include "tests/support/ConvolutionReference.h"
#include "tests/support/LiveAnalysis.h"

#include <gtest/gtest.h>

namespace {

TEST(LiveAnalysis, FastConvolutionIsTheDirectOne)
{
    struct Case
    {
        size_t x, h;   // lengths [samples]
    };
    for (const Case c : {Case{1, 1}, Case{2, 1}, Case{5, 3}, Case{1000, 257}, Case{4097, 1}, Case{300, 5000}})
    {
        const std::vector<double> x = convtest::noise(c.x, 1), h = convtest::noise(c.h, 2);
        const std::vector<double> want = convtest::directConvolution(x, h, c.x + c.h - 1);
        const std::vector<double> got = livetest::FastConvolution(x, h);
        ASSERT_EQ(got.size(), want.size()) << c.x << " x " << c.h;
        EXPECT_LT(convtest::maxError(got, want), 1e-10 * std::max(1.0, convtest::peak(want))) << c.x << " x " << c.h;
    }
    EXPECT_TRUE(livetest::FastConvolution({}, {1.0}).empty());
}

// A recording made from the expected output: shifted by a lag (late is positive), scaled, or with
// one sample disturbed. The best lag is the shift, the error at lag 0 shows every difference.
TEST(LiveAnalysis, AlignmentFindsTheLagAndTheError)
{
    const std::vector<double> input = convtest::noise(20000, 3);
    const std::vector<double> h = convtest::decayingResponse(700, 4);
    const std::vector<double> expected = convtest::directConvolution(input, h, input.size());
    const size_t from = 8000, to = 16000;
    const long maxLag = 512;
    struct Case
    {
        long shift;       // [frames]
        double gain;
        double disturb;   // added to one sample of the window
        long lag;         // what the alignment finds [frames]
        bool matchesAtZero;
    };
    for (const Case c : {Case{0, 1.0, 0.0, 0, true}, Case{64, 1.0, 0.0, 64, false}, Case{-3, 1.0, 0.0, -3, false},
                         Case{256, 1.0, 0.0, 256, false}, Case{512, 1.0, 0.0, 512, false},
                         Case{0, 1.001, 0.0, 0, false}, Case{0, 1.0, 1e-3, 0, false}})
    {
        std::vector<double> recorded(input.size(), 0.0);
        for (size_t n = 0; n < recorded.size(); n++)
        {
            const long at = long(n) - c.shift;
            recorded[n] = at >= 0 && size_t(at) < expected.size() ? c.gain * expected[size_t(at)] : 0.0;
        }
        recorded[12345] += c.disturb;
        const livetest::Alignment a = livetest::Align(input, recorded, h, from, to, maxLag);
        SCOPED_TRACE(c.shift);
        EXPECT_EQ(a.lag, c.lag);
        EXPECT_NEAR(a.peak, convtest::peak(std::vector<double>(expected.begin() + from, expected.begin() + to)), 1e-9);
        if (c.matchesAtZero)
        {
            EXPECT_LT(a.error, 1e-12);
        }
        else
        {
            EXPECT_GT(a.error, 1e-4);
        }
        if (c.gain == 1.0 && c.disturb == 0.0)
        {
            EXPECT_LT(a.errorAtLag, 1e-12);
        }
    }

    // Without input on both sides of the window for every lag, nothing is measured.
    EXPECT_EQ(livetest::Align(input, input, h, 100, 1000, maxLag).peak, 0.0);
    EXPECT_EQ(livetest::Align(input, input, h, 8000, input.size() - 10, maxLag).error, INFINITY);
}

TEST(LiveAnalysis, RmsInDecibels)
{
    EXPECT_NEAR(livetest::RmsDb(std::vector<double>(100, 0.1)), -20.0, 1e-12);
    EXPECT_NEAR(livetest::RmsDb({1.0, -1.0, 0.0, 0.0}), -3.0103, 1e-4);
    EXPECT_EQ(livetest::RmsDb(std::vector<double>(10, 0.0)), -INFINITY);
    EXPECT_EQ(livetest::RmsDb({}), -INFINITY);
}

} // namespace
