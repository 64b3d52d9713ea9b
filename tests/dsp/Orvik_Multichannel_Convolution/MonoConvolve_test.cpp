// The mono convolver: the lag of each latency mode, the largest partition's life (rebuild on a new
// length, no rebuild on the same, too long without resize, out of memory), silence rules, the
// adding accumulator, and the vector sum against a plain loop.
#include "dsp/Orvik_Multichannel_Convolution/MonoConvolve.h"

#include "tests/dsp/Orvik_Multichannel_Convolution/ConvolutionReference.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

namespace {

using Vexmora::MonoConvolve;

std::vector<float> run(MonoConvolve &mono, const std::vector<float> &input, size_t call, float start = 0.0f)
{
    std::vector<float> out(input.size(), start), temp(call);
    for (size_t done = 0; done < input.size(); done += call)
    {
        const size_t n = std::min(call, input.size() - done);
        mono.process(input.data() + done, temp.data(), out.data() + done, n);
    }
    return out;
}

bool allZero(const std::vector<float> &v)
{
    for (float s : v)
        if (s != 0.0f)
            return false;
    return true;
}

// A unit impulse at 0 comes out delayed by the mode's latency; values above 2 act as 2.
TEST(MonoConvolve, LatencyOfEachMode)
{
    struct Case
    {
        t_convolve_latency_mode mode;
        size_t latency;
    };
    const Case cases[] = {{kLatencyZero, 0}, {kLatencyShort, 128}, {kLatencyMedium, 512},
                          {static_cast<t_convolve_latency_mode>(7), 512}};
    const std::vector<float> in = convtest::toFloat(convtest::noise(3000, 1));
    const float one = 1.0f;
    for (const Case &c : cases)
    {
        MonoConvolve mono(16384, c.mode);
        EXPECT_EQ(mono.set(&one, 1, true), kConvolveNoError);
        const std::vector<float> out = run(mono, in, 64);
        for (size_t n = 0; n < in.size(); n++)
            ASSERT_NEAR(out[n], n >= c.latency ? in[n - c.latency] : 0.0f, 1e-6f) << "mode " << c.mode << " n " << n;
    }
}

// 20000 samples with resize: the largest partition is built for 20000 (11808 samples from 8192,
// capacity 16384) and the whole response is heard; the same length again keeps the partition.
TEST(MonoConvolve, LargestPartitionFollowsTheLength)
{
    const std::vector<double> h = convtest::decayingResponse(20000, 2);
    const std::vector<float> hf = convtest::toFloat(h);
    const std::vector<double> x = convtest::sparseNoise(24000, 500, 700, 3);
    const std::vector<double> reference = convtest::directConvolution(x, h, x.size());
    const std::vector<float> xf = convtest::toFloat(x);

    MonoConvolve mono(16384, kLatencyZero);
    EXPECT_EQ(mono.set(hf.data(), hf.size(), true), kConvolveNoError);
    EXPECT_LE(convtest::maxError(run(mono, xf, 256), reference), 1e-5 * convtest::peak(reference));

    Vexmora::PartitionedConvolve *built = mono.resize(20000);   // same length: no rebuild, silences
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->capacity(), 16384u);
    EXPECT_EQ(built->offset(), 8192u);
    EXPECT_TRUE(allZero(run(mono, xf, 256)));
    EXPECT_EQ(mono.set(hf.data(), hf.size(), true), kConvolveNoError);
    EXPECT_EQ(mono.resize(20000), built);
}

TEST(MonoConvolve, SilenceRules)
{
    const std::vector<float> h = convtest::toFloat(convtest::noise(20000, 4));
    const std::vector<float> in = convtest::toFloat(convtest::noise(20000, 5));

    // Too long for the partition without resize: status 4 and silent.
    MonoConvolve mono(16384, kLatencyZero);
    EXPECT_EQ(mono.set(h.data(), 20000, false), kConvolveTooLong);
    EXPECT_TRUE(allZero(run(mono, in, 512)));

    // No response: status 0, silent.
    EXPECT_EQ(mono.set(nullptr, 0, true), kConvolveNoError);
    EXPECT_TRUE(allZero(run(mono, in, 512)));

    // No largest partition at all: a non-empty response has no memory.
    MonoConvolve empty(0, kLatencyShort);
    EXPECT_EQ(empty.set(h.data(), 100, false), kConvolveNoMemory);
    EXPECT_TRUE(allZero(run(empty, in, 100)));
    EXPECT_EQ(empty.set(h.data(), 100, true), kConvolveNoError);
    EXPECT_FALSE(allZero(run(empty, in, 100)));

    // A length that cannot be held: the builder fails without throwing, status 3, silent; the next
    // set that fits works again.
    EXPECT_EQ(mono.set(h.data(), std::numeric_limits<size_t>::max() - 100, true), kConvolveNoMemory);
    EXPECT_TRUE(allZero(run(mono, in, 512)));
    EXPECT_EQ(mono.set(h.data(), 1000, true), kConvolveNoError);
    EXPECT_FALSE(allZero(run(mono, in, 512)));
    EXPECT_EQ(mono.resize(std::numeric_limits<size_t>::max() - 100), nullptr);
}

// process() adds: two convolvers into one accumulator give the sum, on top of what was there.
TEST(MonoConvolve, AccumulatorIsAddedTo)
{
    const std::vector<double> h1 = convtest::decayingResponse(3000, 6), h2 = convtest::decayingResponse(9000, 7);
    const std::vector<double> x = convtest::noise(12000, 8);
    std::vector<double> reference = convtest::directConvolution(x, h1, x.size());
    const std::vector<double> second = convtest::directConvolution(x, h2, x.size());
    for (size_t i = 0; i < x.size(); i++)
        reference[i] += second[i] + 0.5;

    MonoConvolve a(16384, kLatencyZero), b(16384, kLatencyZero);
    const std::vector<float> h1f = convtest::toFloat(h1), h2f = convtest::toFloat(h2), xf = convtest::toFloat(x);
    a.set(h1f.data(), h1f.size(), true);
    b.set(h2f.data(), h2f.size(), true);
    std::vector<float> out(x.size(), 0.5f), temp(100);
    for (size_t done = 0; done < x.size(); done += 100)
    {
        a.process(xf.data() + done, temp.data(), out.data() + done, 100);
        b.process(xf.data() + done, temp.data(), out.data() + done, 100);
    }
    EXPECT_LE(convtest::maxError(out, reference), 1e-5 * convtest::peak(reference));
}

// reset() keeps the response and restarts from silence.
TEST(MonoConvolve, ResetRestartsFromSilence)
{
    const std::vector<double> h = convtest::decayingResponse(10000, 9);
    const std::vector<double> x = convtest::noise(12000, 10);
    const std::vector<double> reference = convtest::directConvolution(x, h, x.size());
    const std::vector<float> hf = convtest::toFloat(h), xf = convtest::toFloat(x);
    MonoConvolve mono(16384, kLatencyShort);
    mono.set(hf.data(), hf.size(), true);
    run(mono, convtest::toFloat(convtest::noise(5000, 11)), 64);
    EXPECT_EQ(mono.reset(), kConvolveNoError);
    std::vector<double> delayed(128, 0.0);
    delayed.insert(delayed.end(), reference.begin(), reference.end());
    EXPECT_LE(convtest::maxError(run(mono, xf, 64), delayed), 1e-5 * convtest::peak(reference));
}

TEST(MonoConvolve, VectorSumMatchesPlainLoop)
{
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> pool(300);
    for (size_t count : {size_t(0), size_t(1), size_t(4), size_t(7), size_t(8), size_t(64), size_t(100)})
    {
        for (size_t accAt : {size_t(0), size_t(1), size_t(130)})
        {
            for (size_t addAt : {size_t(0), size_t(3), size_t(130), size_t(135)})   // 135 overlaps 130
            {
                for (float &s : pool)
                    s = dist(rng);
                std::vector<float> expected = pool;
                for (size_t i = 0; i < count; i++)
                    expected[accAt + i] += expected[addAt + i];
                MonoConvolve::sum(pool.data() + accAt, pool.data() + addAt, count);
                ASSERT_EQ(pool, expected) << count << " " << accAt << " " << addAt;
            }
        }
    }
}

} // namespace
