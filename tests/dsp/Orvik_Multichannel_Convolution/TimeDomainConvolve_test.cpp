// The direct-convolution head: tap selection, both processing paths against a direct reference,
// chunking and the ring's wrap, reset, and replacing a long section by a short one.
#include "dsp/Orvik_Multichannel_Convolution/TimeDomainConvolve.h"

#include "tests/support/ConvolutionReference.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Vexmora::TimeDomainConvolve;

enum class Path
{
    Auto,
    Vector,
    Scalar
};

std::vector<float> run(TimeDomainConvolve &head, const std::vector<float> &input, size_t call, Path path = Path::Auto)
{
    std::vector<float> out(input.size(), -7.0f);
    for (size_t done = 0; done < input.size(); done += call)
    {
        const size_t n = std::min(call, input.size() - done);
        if (path == Path::Vector)
            head.processSIMD(input.data() + done, out.data() + done, n);
        else if (path == Path::Scalar)
            head.processScalar(input.data() + done, out.data() + done, n);
        else
            head.process(input.data() + done, out.data() + done, n);
    }
    return out;
}

TEST(TimeDomainConvolve, TapSelection)
{
    const std::vector<float> h = convtest::toFloat(convtest::noise(3000, 1));
    TimeDomainConvolve head(0, 128);
    EXPECT_EQ(head.set(h.data(), 3000), kConvolveNoError);
    EXPECT_EQ(head.taps(), 128u);
    EXPECT_EQ(head.set(h.data(), 100), kConvolveNoError);
    EXPECT_EQ(head.taps(), 100u);
    EXPECT_EQ(head.set(h.data(), 0), kConvolveNoError);
    EXPECT_EQ(head.taps(), 0u);
    const std::vector<float> in = convtest::toFloat(convtest::noise(256, 2));
    for (float s : run(head, in, 64))
        ASSERT_EQ(s, 0.0f);

    TimeDomainConvolve unlimited(10, 0);
    EXPECT_EQ(unlimited.set(h.data(), 3000), kConvolveHeadTooLong);
    EXPECT_EQ(unlimited.taps(), 2044u);
    EXPECT_EQ(unlimited.set(h.data(), 10), kConvolveNoError);   // ends at the offset: no taps
    EXPECT_EQ(unlimited.taps(), 0u);
    EXPECT_EQ(unlimited.setLength(3000), kConvolveHeadLengthOutOfRange);
    EXPECT_EQ(unlimited.setLength(50), kConvolveNoError);
    EXPECT_EQ(unlimited.set(h.data(), 3000), kConvolveNoError);
    EXPECT_EQ(unlimited.taps(), 50u);
}

// Both paths, several tap counts and call sizes (one call of 5000 runs as chunks of 2048, 2048 and
// 904; calls of one sample wrap the ring one position at a time), against the direct convolution.
TEST(TimeDomainConvolve, MatchesDirectConvolution)
{
    struct Case
    {
        size_t offset, taps, call;
        Path path;
    };
    const Case cases[] = {
        {0, 128, 64, Path::Auto},  {0, 128, 63, Path::Auto},   {0, 128, 1, Path::Auto},
        {0, 2044, 5000, Path::Vector}, {0, 2044, 5000, Path::Scalar}, {5, 1, 64, Path::Auto},
        {3, 17, 4096, Path::Auto}, {0, 2044, 1, Path::Scalar}, {0, 7, 2048, Path::Vector},
    };
    const std::vector<double> x = convtest::noise(9000, 3);
    const std::vector<float> xf = convtest::toFloat(x);
    for (const Case &c : cases)
    {
        const std::vector<double> h = convtest::decayingResponse(c.offset + c.taps + 50, unsigned(c.taps));
        const std::vector<double> section(h.begin() + c.offset, h.begin() + c.offset + c.taps);
        const std::vector<double> reference = convtest::directConvolution(x, section, x.size());
        TimeDomainConvolve head(c.offset, c.taps);
        const std::vector<float> hf = convtest::toFloat(h);
        EXPECT_EQ(head.set(hf.data(), hf.size()), kConvolveNoError);
        head.process(xf.data(), nullptr, 0);   // applies the pending reset for the bare paths
        EXPECT_LE(convtest::maxError(run(head, xf, c.call, c.path), reference), 1e-5 * convtest::peak(reference))
            << "taps " << c.taps << " call " << c.call;
    }
}

// A unit impulse at 5 delays by exactly 5 in both paths.
TEST(TimeDomainConvolve, UnitImpulseDelay)
{
    std::vector<float> h(6, 0.0f);
    h[5] = 1.0f;
    const std::vector<float> in = convtest::toFloat(convtest::noise(500, 4));
    for (size_t call : {size_t(64), size_t(63)})
    {
        TimeDomainConvolve head(0, 128);
        EXPECT_EQ(head.set(h.data(), h.size()), kConvolveNoError);
        const std::vector<float> out = run(head, in, call);
        for (size_t n = 0; n < in.size(); n++)
            ASSERT_EQ(out[n], n >= 5 ? in[n - 5] : 0.0f) << "call " << call << " n " << n;
    }
}

// After a long section, a short one leaves no trace of the long one's taps, in either path; and
// reset() drops all earlier input.
TEST(TimeDomainConvolve, ReplaceAndReset)
{
    const std::vector<float> longH = convtest::toFloat(convtest::noise(2044, 5));
    const std::vector<double> shortH = {0.5, -0.25, 0.125};
    const std::vector<double> x = convtest::noise(3000, 6);
    const std::vector<float> xf = convtest::toFloat(x);
    const std::vector<double> reference = convtest::directConvolution(x, shortH, x.size());
    const std::vector<float> noiseIn = convtest::toFloat(convtest::noise(5000, 7));

    for (size_t call : {size_t(64), size_t(37)})
    {
        TimeDomainConvolve head(0, 0);
        EXPECT_EQ(head.set(longH.data(), longH.size()), kConvolveNoError);
        run(head, noiseIn, call);
        const std::vector<float> shortF = convtest::toFloat(shortH);
        EXPECT_EQ(head.set(shortF.data(), shortF.size()), kConvolveNoError);
        EXPECT_LE(convtest::maxError(run(head, xf, call), reference), 1e-6) << call;
        run(head, noiseIn, call);
        head.reset();
        EXPECT_LE(convtest::maxError(run(head, xf, call), reference), 1e-6) << call;
    }
}

TEST(TimeDomainConvolve, PadLength)
{
    EXPECT_EQ(Vexmora::pad_length(0), 0u);
    EXPECT_EQ(Vexmora::pad_length(1), 16u);
    EXPECT_EQ(Vexmora::pad_length(16), 16u);
    EXPECT_EQ(Vexmora::pad_length(2044), 2048u);
}

} // namespace
