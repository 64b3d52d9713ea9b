// The partitioned FFT convolver on its own: the vector multiply-accumulate (adding and writing)
// against its scalar reference, the exact N/2 lag, independence from call sizes and start phase, the reset, the
// section rules and the start-phase generator.
#include "dsp/Orvik_Multichannel_Convolution/PartitionedConvolve.h"

#include "tests/support/ConvolutionReference.h"
#include "tests/support/StartPhase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace {

using Vexmora::PartitionedConvolve;
using convtest::PhaseGuard;

// Runs input through the convolver in calls of the sizes given (cycled).
std::vector<float> run(PartitionedConvolve &pc, const std::vector<float> &input, const std::vector<size_t> &calls)
{
    std::vector<float> out(input.size(), -7.0f);
    size_t done = 0;
    for (size_t c = 0; done < input.size(); c++)
    {
        const size_t n = std::min(calls[c % calls.size()], input.size() - done);
        EXPECT_TRUE(pc.process(input.data() + done, out.data() + done, n));
        done += n;
    }
    return out;
}

TEST(PartitionedConvolveKernel, VectorMultiplyAccumulateMatchesReference)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (size_t vectors : {size_t(4), size_t(8), size_t(32), size_t(2048)})
    {
        const size_t bins = vectors * 4;
        std::vector<float> a(2 * bins), b(2 * bins), o1(2 * bins), o2;
        for (auto *v : {&a, &b, &o1})
            for (float &s : *v)
                s = dist(rng);
        o2 = o1;
        const std::vector<float> aCopy = a, bCopy = b;
        DSPSplitComplex in1{a.data(), a.data() + bins}, in2{b.data(), b.data() + bins};
        PartitionedConvolve::processPartition(in1, in2, {o1.data(), o1.data() + bins}, vectors);
        PartitionedConvolve::processPartitionReference(in1, in2, {o2.data(), o2.data() + bins}, vectors);
        EXPECT_LE(convtest::maxError(o1, o2), 1e-6) << vectors << " vectors";
        EXPECT_EQ(a, aCopy);   // inputs untouched
        EXPECT_EQ(b, bCopy);
        // The writing form: the products alone, whatever the output held.
        std::vector<float> written(2 * bins, 1e30f), fromZero(2 * bins, 0.0f);
        PartitionedConvolve::multiplyPartition(in1, in2, {written.data(), written.data() + bins}, vectors);
        PartitionedConvolve::processPartitionReference(in1, in2, {fromZero.data(), fromZero.data() + bins}, vectors);
        EXPECT_LE(convtest::maxError(written, fromZero), 1e-6) << vectors << " vectors, writing";
        // DC and Nyquist are multiplied as real numbers, never mixed.
        EXPECT_NEAR(o2[0] - o1[0], 0.0f, 1e-6f);
    }

    // Bin 0 by hand: DC 2 x 3, Nyquist 5 x 7; bin 1: (1 + 2i)(3 - i) = 5 + 5i.
    std::vector<float> a(32, 0.0f), b(32, 0.0f), o(32, 0.0f);
    a[0] = 2, a[16] = 5, a[1] = 1, a[17] = 2;
    b[0] = 3, b[16] = 7, b[1] = 3, b[17] = -1;
    PartitionedConvolve::processPartition({a.data(), a.data() + 16}, {b.data(), b.data() + 16},
                                          {o.data(), o.data() + 16}, 4);
    EXPECT_FLOAT_EQ(o[0], 6.0f);
    EXPECT_FLOAT_EQ(o[16], 35.0f);
    EXPECT_FLOAT_EQ(o[1], 5.0f);
    EXPECT_FLOAT_EQ(o[17], 5.0f);
}

// N = 256, section from 128 of length 384: a unit impulse at 128 shows the bare lag of N/2, one at
// 200 the lag plus its place in the section.
TEST(PartitionedConvolve, UnitImpulseDelays)
{
    struct Case
    {
        size_t position;
        size_t delay;
    };
    const Case cases[] = {{128, 128}, {200, 200}, {511, 511}};
    const std::vector<float> input = convtest::toFloat(convtest::noise(3000, 5));
    for (const Case &c : cases)
    {
        PartitionedConvolve pc(256, 384, 128, 384);
        std::vector<float> h(c.position + 1, 0.0f);
        h[c.position] = 1.0f;
        EXPECT_EQ(pc.set(h.data(), h.size()), kConvolveNoError);
        const std::vector<float> out = run(pc, input, {64});
        for (size_t n = 0; n < input.size(); n++)
            ASSERT_NEAR(out[n], n >= c.delay ? input[n - c.delay] : 0.0f, 1e-6f)
                << "position " << c.position << " n " << n;
    }
}

// Output equals the direct convolution of the section, delayed by the lag (N/2 at the boundary, N
// spread), however the input is cut into calls and whatever the start phase.
TEST(PartitionedConvolve, IndependentOfCallSizesAndPhase)
{
    struct Case
    {
        std::vector<size_t> calls;
        long phase;
        Vexmora::HopSchedule schedule;
    };
    using Vexmora::HopSchedule;
    const Case cases[] = {
        {{1}, PartitionedConvolve::kRandomPhase, HopSchedule::kAtBoundary},
        {{100}, 0, HopSchedule::kAtBoundary},
        {{4096}, 512, HopSchedule::kAtBoundary},
        {{37, 1, 64}, 511, HopSchedule::kAtBoundary},
        {{511, 513}, 1, HopSchedule::kAtBoundary},
        {{64}, PartitionedConvolve::kRandomPhase, HopSchedule::kAtBoundary},
        {{1}, 0, HopSchedule::kSpread},
        {{64}, PartitionedConvolve::kRandomPhase, HopSchedule::kSpread},
        {{37, 1, 64}, 129, HopSchedule::kSpread},
        {{4096}, 512, HopSchedule::kSpread},
        {{511, 513}, 255, HopSchedule::kSpread},
    };
    const size_t n = 1024, offset = 300, length = 5000;
    const std::vector<double> h = convtest::decayingResponse(offset + length + 77, 9);   // longer: cut at length
    std::vector<double> section(h.begin() + offset, h.begin() + offset + length);
    const std::vector<double> x = convtest::noise(9000, 11);
    const std::vector<float> hf = convtest::toFloat(h), xf = convtest::toFloat(x);

    for (const Case &c : cases)
    {
        PhaseGuard guard(c.phase);
        PartitionedConvolve pc(n, 8192, offset, length, c.schedule);
        ASSERT_TRUE(pc.valid());
        EXPECT_EQ(pc.lag(), c.schedule == HopSchedule::kSpread ? n : n / 2);
        std::vector<double> delayed(pc.lag(), 0.0);
        delayed.insert(delayed.end(), x.begin(), x.end());
        const std::vector<double> reference = convtest::directConvolution(delayed, section, x.size());
        EXPECT_EQ(pc.set(hf.data(), hf.size()), kConvolveNoError);
        EXPECT_EQ(pc.partitionCount(), (length + n / 2 - 1) / (n / 2));
        const std::vector<float> out = run(pc, xf, c.calls);
        EXPECT_LE(convtest::maxError(out, reference), 1e-5 * convtest::peak(reference))
            << "calls " << c.calls[0] << " phase " << c.phase << " spread " << (c.schedule == HopSchedule::kSpread);
    }
}

// After set() the output is the convolution of the input received since then only, and reset()
// restarts from silence with the same section.
TEST(PartitionedConvolve, SetAndResetStartFromSilence)
{
    const std::vector<double> h = convtest::decayingResponse(700, 3);
    const std::vector<double> x = convtest::noise(4000, 4);
    std::vector<double> delayed(128, 0.0);
    delayed.insert(delayed.end(), x.begin(), x.end());
    const std::vector<double> reference = convtest::directConvolution(delayed, h, x.size());
    const std::vector<float> hf = convtest::toFloat(h), xf = convtest::toFloat(x);
    const std::vector<float> other = convtest::toFloat(convtest::noise(3000, 8));

    PartitionedConvolve pc(256, 1024, 0, 0);
    std::vector<float> h2(300, 0.5f);
    EXPECT_EQ(pc.set(h2.data(), h2.size()), kConvolveNoError);
    run(pc, other, {100});   // history of another response and other input
    EXPECT_EQ(pc.set(hf.data(), hf.size()), kConvolveNoError);
    EXPECT_LE(convtest::maxError(run(pc, xf, {37}), reference), 1e-5 * convtest::peak(reference));

    run(pc, other, {64});
    pc.reset();
    EXPECT_LE(convtest::maxError(run(pc, xf, {64}), reference), 1e-5 * convtest::peak(reference));
}

// A section on a shared input that is set or reset without a restart() call restarts alone at the
// first sample of its next processShared() call, on the shared input's hops, although the input
// has already taken that call's samples: its output is the convolution of the input from that
// sample on, whatever the call size and the input's phase.
TEST(PartitionedConvolve, PendingResetOnASharedInputStartsAtTheCall)
{
    using Vexmora::HopSchedule;
    using Vexmora::PartitionInput;
    struct Case
    {
        size_t n;
        HopSchedule schedule;
        size_t call;
        long phase;
    };
    const Case cases[] = {
        {256, HopSchedule::kAtBoundary, 37, 0},
        {256, HopSchedule::kAtBoundary, 128, 50},
        {1024, HopSchedule::kSpread, 37, 0},
        {1024, HopSchedule::kSpread, 100, 300},
    };
    const std::vector<double> h = convtest::decayingResponse(1500, 5);
    const std::vector<double> x = convtest::noise(5000, 6);
    const std::vector<float> hf = convtest::toFloat(h), xf = convtest::toFloat(x);
    const std::vector<float> other = convtest::toFloat(convtest::noise(1001, 7));

    for (const Case &c : cases)
    {
        PhaseGuard guard(c.phase);
        PartitionInput shared(c.n, c.schedule);
        PartitionedConvolve pc(c.n, 2048, 0, 0, c.schedule);
        ASSERT_TRUE(shared.valid() && pc.valid());
        pc.attach(&shared);
        shared.restart();
        std::vector<double> delayed(pc.lag(), 0.0);
        delayed.insert(delayed.end(), x.begin(), x.end());
        const std::vector<double> reference = convtest::directConvolution(delayed, h, x.size());

        // Feeds the input and the section in calls of c.call samples.
        auto feed = [&](const std::vector<float> &in) {
            std::vector<float> out(in.size(), -7.0f);
            for (size_t done = 0; done < in.size(); done += c.call)
            {
                const size_t count = std::min(c.call, in.size() - done);
                shared.ingest(in.data() + done, count);
                EXPECT_TRUE(pc.processShared(in.data() + done, out.data() + done, count));
            }
            return out;
        };
        EXPECT_EQ(pc.set(hf.data(), hf.size()), kConvolveNoError);
        feed(other);   // other input, ending off the hop boundaries
        EXPECT_EQ(pc.set(hf.data(), hf.size()), kConvolveNoError);
        EXPECT_LE(convtest::maxError(feed(xf), reference), 1e-5 * convtest::peak(reference))
            << "set, n " << c.n << " call " << c.call;
        feed(other);
        pc.reset();
        EXPECT_LE(convtest::maxError(feed(xf), reference), 1e-5 * convtest::peak(reference))
            << "reset, n " << c.n << " call " << c.call;
    }
}

TEST(PartitionedConvolve, SectionRules)
{
    const std::vector<float> h(2000, 0.25f);
    std::vector<float> out(64, 3.0f), in(64, 1.0f);

    // An impulse ending exactly at the offset gives no partitions; process leaves the output alone.
    PartitionedConvolve none(256, 384, 128, 384);
    EXPECT_EQ(none.set(h.data(), 128), kConvolveNoError);
    EXPECT_EQ(none.partitionCount(), 0u);
    EXPECT_FALSE(none.process(in.data(), out.data(), out.size()));
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(none.set(nullptr, 1000), kConvolveNoError);
    EXPECT_EQ(none.partitionCount(), 0u);

    // Capacity 512: a 385-sample section makes 4 partitions (the last holds one sample).
    PartitionedConvolve four(256, 512, 0, 0);
    EXPECT_EQ(four.capacity(), 512u);
    EXPECT_EQ(four.set(h.data(), 385), kConvolveNoError);
    EXPECT_EQ(four.partitionCount(), 4u);

    // Longer than the capacity: cut at it, status 4, still used.
    EXPECT_EQ(four.set(h.data(), 600), kConvolveTooLong);
    EXPECT_EQ(four.partitionCount(), 4u);
    EXPECT_TRUE(four.process(in.data(), out.data(), out.size()));

    // The length limit applies before the capacity.
    PartitionedConvolve limited(256, 384, 128, 384);
    EXPECT_EQ(limited.set(h.data(), h.size()), kConvolveNoError);
    EXPECT_EQ(limited.partitionCount(), 3u);
    EXPECT_EQ(limited.setLength(5000), kConvolvePartitionTooLong);
    EXPECT_EQ(limited.setLength(200), kConvolveNoError);
    EXPECT_EQ(limited.set(h.data(), h.size()), kConvolveNoError);
    EXPECT_EQ(limited.partitionCount(), 2u);
}

TEST(PartitionedConvolve, SizeRules)
{
    PartitionedConvolve pc(1024, 2048, 0, 0);
    EXPECT_EQ(pc.setFFTSize(100), kConvolveFFTSizeNotPowerOfTwo);
    EXPECT_EQ(pc.fftSize(), 128u);
    EXPECT_EQ(pc.setFFTSize(16), kConvolveFFTSizeOutOfRange);
    EXPECT_EQ(pc.setFFTSize(2048), kConvolveFFTSizeOutOfRange);
    EXPECT_EQ(pc.fftSize(), 128u);

    // A smaller FFT size empties the impulse; set again, it convolves with the new lag (64).
    const std::vector<float> h = {0.0f, 1.0f};
    EXPECT_EQ(pc.setFFTSize(128), kConvolveNoError);
    EXPECT_EQ(pc.set(h.data(), h.size()), kConvolveNoError);
    std::vector<float> in(300), out(300);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = float(i % 17) - 8.0f;
    ASSERT_TRUE(pc.process(in.data(), out.data(), in.size()));
    for (size_t n = 65; n < in.size(); n++)
        ASSERT_NEAR(out[n], in[n - 65], 1e-5f);
    EXPECT_EQ(pc.setFFTSize(1024), kConvolveNoError);
    EXPECT_EQ(pc.partitionCount(), 0u);

    EXPECT_EQ(pc.setMaxFFTSize(1024), kConvolveNoError);
    EXPECT_EQ(pc.setMaxFFTSize(1000), kConvolveMaxFFTNotPowerOfTwo);
    EXPECT_EQ(pc.setMaxFFTSize(16), kConvolveMaxFFTTooSmall);
    EXPECT_EQ(pc.setMaxFFTSize(size_t(1) << 21), kConvolveMaxFFTTooLarge);
    EXPECT_EQ(pc.setMaxFFTSize(1024), kConvolveNoError);
    EXPECT_EQ(pc.fftSize(), 32u);   // lowered with the largest size of 32 above
    EXPECT_EQ(pc.setFFTSize(1024), kConvolveNoError);

    // The buffers hold 1024 points: a larger largest size is not taken (an FFT size above the
    // buffers would overrun them); a smaller one lowers the FFT size in use with it.
    EXPECT_EQ(pc.setMaxFFTSize(16384), kConvolveNoError);
    EXPECT_EQ(pc.setFFTSize(4096), kConvolveFFTSizeOutOfRange);
    EXPECT_EQ(pc.fftSize(), 1024u);
    EXPECT_EQ(pc.set(h.data(), h.size()), kConvolveNoError);
    EXPECT_EQ(pc.setMaxFFTSize(256), kConvolveNoError);
    EXPECT_EQ(pc.fftSize(), 256u);
    EXPECT_EQ(pc.partitionCount(), 0u);
    EXPECT_EQ(pc.setFFTSize(1024), kConvolveFFTSizeOutOfRange);
}

// A length whose byte count cannot exist leaves an instance that owns nothing and says so.
TEST(PartitionedConvolve, UnholdableLengthGivesInvalidInstance)
{
    PartitionedConvolve pc(16384, std::numeric_limits<size_t>::max() - 5, 8192, 0);
    EXPECT_FALSE(pc.valid());
    const float h[4] = {1, 2, 3, 4};
    EXPECT_EQ(pc.set(h, 4), kConvolveNoMemory);
    float out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(pc.process(h, out, 4));
    EXPECT_EQ(out[0], 9.0f);
}

// The start phase lies in 0 .. N/2 (N/2 itself only for the top few of the 2^31 draws) and every
// phase below N/2 occurs; a forced phase is clamped to N/2. process() with no samples applies the
// pending reset, so the phase shows as the frame position.
TEST(PartitionedConvolve, StartPhaseDistributionAndForcing)
{
    const float h[1] = {1.0f};
    PartitionedConvolve pc(32, 16, 0, 0);
    std::set<size_t> seen;
    for (int i = 0; i < 4000; i++)
    {
        EXPECT_EQ(pc.set(h, 1), kConvolveNoError);
        (void)pc.process(h, nullptr, 0);   // no samples: only the start phase it draws matters
        ASSERT_LE(pc.framePosition(), 16u);
        seen.insert(pc.framePosition());
    }
    for (size_t phase = 0; phase < 16; phase++)
        EXPECT_EQ(seen.count(phase), 1u) << phase;

    // Different instances draw different sequences.
    PartitionedConvolve a(1024, 512, 0, 0), b(1024, 512, 0, 0);
    int same = 0;
    for (int i = 0; i < 8; i++)
    {
        EXPECT_EQ(a.set(h, 1), kConvolveNoError);
        EXPECT_EQ(b.set(h, 1), kConvolveNoError);
        (void)a.process(h, nullptr, 0);   // no samples: only the start phases matter
        (void)b.process(h, nullptr, 0);
        same += a.framePosition() == b.framePosition();
    }
    EXPECT_LT(same, 8);

    {
        PhaseGuard guard(100000);
        EXPECT_EQ(pc.set(h, 1), kConvolveNoError);
        (void)pc.process(h, nullptr, 0);   // no samples: only the forced phase matters
        EXPECT_EQ(pc.framePosition(), 16u);
    }
    PhaseGuard guard(7);
    pc.reset();
    (void)pc.process(h, nullptr, 0);   // no samples: only the forced phase matters
    EXPECT_EQ(pc.framePosition(), 7u);
}

} // namespace
