// The mono convolver: the lag of each latency mode, the largest partition's life (rebuild on a new
// length, no rebuild on the same, too long without resize, out of memory), silence rules, the
// adding accumulator, and the vector sum against a plain loop.
#include "dsp/Orvik_Multichannel_Convolution/MonoConvolve.h"
#include "dsp/Orvik_Multichannel_Convolution/NToMonoConvolve.h"

#include "tests/support/ConvolutionReference.h"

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

// 20000 samples with resize: the largest partition is built for 20000 (3616 samples from 16384,
// capacity one partition of 8192) and the whole response is heard; the same length again keeps
// the partition.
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
    EXPECT_EQ(built->capacity(), 8192u);
    EXPECT_EQ(built->offset(), 16384u);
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
    EXPECT_EQ(a.set(h1f.data(), h1f.size(), true), kConvolveNoError);
    EXPECT_EQ(b.set(h2f.data(), h2f.size(), true), kConvolveNoError);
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
    EXPECT_EQ(mono.set(hf.data(), hf.size(), true), kConvolveNoError);
    run(mono, convtest::toFloat(convtest::noise(5000, 11)), 64);
    EXPECT_EQ(mono.reset(), kConvolveNoError);
    std::vector<double> delayed(128, 0.0);
    delayed.insert(delayed.end(), reference.begin(), reference.end());
    EXPECT_LE(convtest::maxError(run(mono, xf, 64), delayed), 1e-5 * convtest::peak(reference));
}

// On inputs of its own an N-to-mono convolver runs its mono convolvers itself: the output is the
// sum of both inputs' convolutions, here with one response in the largest partition.
TEST(NToMonoConvolve, SumsItsInputsOnItsOwn)
{
    const std::vector<double> h0 = convtest::decayingResponse(5000, 21), h1 = convtest::decayingResponse(20000, 22);
    const std::vector<double> x0 = convtest::noise(26000, 23), x1 = convtest::sparseNoise(26000, 3000, 300, 24);
    std::vector<double> reference = convtest::directConvolution(x0, h0, x0.size());
    const std::vector<double> second = convtest::directConvolution(x1, h1, x1.size());
    for (size_t i = 0; i < reference.size(); i++)
        reference[i] += second[i];

    Vexmora::NToMonoConvolve convolver(2, 16384, kLatencyZero);
    const std::vector<float> h0f = convtest::toFloat(h0), h1f = convtest::toFloat(h1);
    EXPECT_EQ(convolver.set(0, h0f.data(), h0f.size(), true), kConvolveNoError);
    EXPECT_EQ(convolver.set(1, h1f.data(), h1f.size(), true), kConvolveNoError);
    const std::vector<float> x0f = convtest::toFloat(x0), x1f = convtest::toFloat(x1);
    std::vector<double> out(x0.size());
    std::vector<float> temp(100), accumulator(100);
    for (size_t done = 0; done < out.size(); done += 100)
    {
        const float *in[2] = {x0f.data() + done, x1f.data() + done};
        convolver.process(in, out.data() + done, temp.data(), accumulator.data(), 100, 2);
    }
    EXPECT_LE(convtest::maxError(out, reference), 1e-5 * convtest::peak(reference));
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
