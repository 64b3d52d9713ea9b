#include "plugin/CrossfadedConvolution.h"

#include "dsp/Orvik_Multichannel_Convolution/PartitionedConvolve.h"
#include "tests/support/ConvolutionReference.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Vexmora::PartitionedConvolve;

// Every partitioned section starts at phase 0, so that two convolvers given the same response and
// input produce the same samples.
class Crossfade : public ::testing::Test
{
protected:
    void SetUp() override { PartitionedConvolve::forceStartPhase(0); }
    void TearDown() override { PartitionedConvolve::forceStartPhase(PartitionedConvolve::kRandomPhase); }
};

// A response of one sample: the output is the input times gain (exactly, for these values).
struct Impulse
{
    double left, right;
};

bool setImpulse(CrossfadedConvolution &cf, Impulse h) { return cf.set(&h.left, &h.right, 1); }

// n samples of a constant input of 1: the outputs are the members' summed, weighted gains.
void processOnes(CrossfadedConvolution &cf, int n, std::vector<double> &left, std::vector<double> &right)
{
    const size_t count = size_t(n);
    std::vector<double> in(count, 1.0), l(count), r(count);
    const double *ins[1] = {in.data()};
    double *outs[2] = {l.data(), r.data()};
    cf.process(ins, outs, n);
    left.insert(left.end(), l.begin(), l.end());
    right.insert(right.end(), r.begin(), r.end());
}

TEST_F(Crossfade, RampRisesByOneOverTheFadeLengthPerSample)
{
    CrossfadedConvolution cf;
    cf.reset(100.0);   // fade length 10 samples
    EXPECT_EQ(cf.mFaded[0].fadeLength(), 10);
    ASSERT_TRUE(setImpulse(cf, {1.0, 3.0}));
    std::vector<double> l, r;
    processOnes(cf, 14, l, r);
    for (int s = 0; s < 14; s++)
    {
        const double gain = double(std::min(s + 1, 10)) / 10.0;
        EXPECT_DOUBLE_EQ(l[size_t(s)], gain) << s;
        EXPECT_DOUBLE_EQ(r[size_t(s)], 3.0 * gain) << s;
    }
}

// The first response is taken at once, the second too (the other member is silent); the third is
// refused until the member that played the first has faded out from the gain it had reached.
TEST_F(Crossfade, HandOverAcceptedAcceptedThenRefusedUntilFaded)
{
    CrossfadedConvolution cf;
    cf.reset(100.0);
    std::vector<double> l, r;
    ASSERT_TRUE(setImpulse(cf, {1.0, 1.0}));
    processOnes(cf, 4, l, r);   // A at 0.4
    ASSERT_TRUE(setImpulse(cf, {2.0, 2.0}));
    for (int s = 1; s <= 4; s++)
    {
        EXPECT_FALSE(setImpulse(cf, {4.0, 4.0})) << s;   // refused: nothing changes
        processOnes(cf, 1, l, r);
        // A fades out from 0.4, B fades in: 0.1 x (4 - s) x 1 + 0.1 x s x 2.
        EXPECT_DOUBLE_EQ(l.back(), 0.1 * (4 - s) + 0.2 * s) << s;
    }
    ASSERT_TRUE(setImpulse(cf, {4.0, 4.0}));   // A is silent now
    processOnes(cf, 1, l, r);
    EXPECT_DOUBLE_EQ(l.back(), 0.3 * 2.0 + 0.1 * 4.0);
}

// At 44100 Hz a hand-over followed by 4410 samples brings the new member to exactly 1 and the old
// one to 0; the next hand-over is accepted then.
TEST_F(Crossfade, FullFadeTakesOneTenthOfASecond)
{
    CrossfadedConvolution cf;
    cf.reset(44100.0);
    std::vector<double> l, r;
    ASSERT_TRUE(setImpulse(cf, {1.0, 1.0}));
    processOnes(cf, 4410, l, r);
    EXPECT_EQ(l.back(), 1.0);
    ASSERT_TRUE(setImpulse(cf, {2.0, 2.0}));
    processOnes(cf, 4409, l, r);
    EXPECT_FALSE(cf.accepts());
    processOnes(cf, 1, l, r);
    EXPECT_EQ(l.back(), 2.0);
    EXPECT_TRUE(cf.accepts());
}

// A restart at a lower rate shortens the fade: the counts are rescaled, so a member on stays at
// exactly 1 and a member half-way stays half-way; no sample is weighted above 1.
TEST_F(Crossfade, ResetToALowerRateKeepsTheGainAtMostOne)
{
    CrossfadedConvolution cf;
    cf.reset(48000.0);
    std::vector<double> l, r;
    ASSERT_TRUE(setImpulse(cf, {1.0, 1.0}));
    processOnes(cf, 4800, l, r);
    ASSERT_TRUE(setImpulse(cf, {1.0, 1.0}));   // B fades in, A out: both half-way after 2400
    processOnes(cf, 2400, l, r);
    cf.reset(44100.0);
    EXPECT_DOUBLE_EQ(cf.mFaded[0].gain(), 0.5);
    EXPECT_DOUBLE_EQ(cf.mFaded[1].gain(), 0.5);
    l.clear();
    processOnes(cf, 10000, l, r);
    for (double v : l)
        ASSERT_LE(v, 1.0 + 1e-15);
    EXPECT_EQ(l.back(), 1.0);

    CrossfadedConvolution on;   // a member on at 48000 Hz stays on at 44100 Hz
    on.reset(48000.0);
    ASSERT_TRUE(setImpulse(on, {1.0, 1.0}));
    l.clear();
    processOnes(on, 4800, l, r);
    on.reset(44100.0);
    l.clear();
    processOnes(on, 5000, l, r);
    for (double v : l)
        ASSERT_EQ(v, 1.0);
}

TEST_F(Crossfade, EmptyResponseFadesToSilenceAndNoResponseIsSilent)
{
    CrossfadedConvolution cf;
    cf.reset(100.0);
    std::vector<double> l, r;
    processOnes(cf, 5, l, r);
    EXPECT_EQ(l, std::vector<double>(5, 0.0));
    ASSERT_TRUE(setImpulse(cf, {1.0, 1.0}));
    processOnes(cf, 10, l, r);
    ASSERT_TRUE(cf.set(nullptr, nullptr, 0));
    l.clear();
    processOnes(cf, 12, l, r);
    EXPECT_DOUBLE_EQ(l[0], 0.9);
    EXPECT_EQ(l[9], 0.0);
    EXPECT_EQ(l[11], 0.0);
}

// Two crossfades fed the same responses and input, one through set(), one through exchange() of
// convolvers prepared beforehand, in blocks of varied sizes (some above the chunk size, one
// processed in place): the outputs are the same sample for sample.
TEST_F(Crossfade, PreparedExchangeEqualsInThreadSet)
{
    const std::vector<double> x = convtest::noise(30000, 1);
    const std::vector<double> h[3][2] = {
        {convtest::decayingResponse(9000, 2), convtest::decayingResponse(7000, 3)},
        {convtest::decayingResponse(20000, 4), convtest::decayingResponse(20000, 5)},
        {convtest::decayingResponse(300, 6), convtest::decayingResponse(300, 7)},
    };
    const size_t blocks[] = {64, 1000, 37, 512, 1500, 1, 256};

    auto run = [&](bool prepared) {
        CrossfadedConvolution cf;
        cf.reset(48000.0);
        std::vector<double> l(x.size()), r(x.size());
        size_t next = 0, done = 0;
        std::unique_ptr<Vexmora::Convolver> returned;
        for (size_t k = 0; done < x.size(); k++)
        {
            // A new response every 6000 samples; it waits while the receiving member fades out.
            if (next < 3 && done >= next * 6000)
            {
                const std::vector<double> &hl = h[next][0], &hr = h[next][1];
                const int64_t length = int64_t(std::min(hl.size(), hr.size()));
                bool taken = false;
                if (prepared)
                {
                    std::unique_ptr<Vexmora::Convolver> c = CrossfadedConvolution::makeConvolver();
                    EXPECT_EQ(CrossfadedConvolution::prepare(*c, hl.data(), hr.data(), length), kConvolveNoError);
                    Vexmora::Convolver *given = c.get();
                    taken = cf.exchange(c);
                    if (taken)
                    {
                        EXPECT_NE(c.get(), given);   // the member's former convolver comes back
                        EXPECT_TRUE(c);
                    }
                }
                else
                {
                    taken = cf.set(hl.data(), hr.data(), length);
                }
                next += taken;
            }
            const size_t n = std::min(blocks[k % 7], x.size() - done);
            if (k % 7 == 4)
            {
                // In place: the outputs are the input array.
                std::copy(x.begin() + std::ptrdiff_t(done), x.begin() + std::ptrdiff_t(done + n),
                          l.begin() + std::ptrdiff_t(done));
                const double *in[1] = {l.data() + done};
                double *out[2] = {l.data() + done, r.data() + done};
                cf.process(in, out, int32_t(n));
            }
            else
            {
                const double *in[1] = {x.data() + done};
                double *out[2] = {l.data() + done, r.data() + done};
                cf.process(in, out, int32_t(n));
            }
            done += n;
        }
        EXPECT_EQ(next, 3u);
        return std::make_pair(l, r);
    };
    const auto inThread = run(false);
    const auto exchanged = run(true);
    EXPECT_EQ(inThread.first, exchanged.first);
    EXPECT_EQ(inThread.second, exchanged.second);
    EXPECT_GT(convtest::peak(inThread.first), 0.1);
}

} // namespace
