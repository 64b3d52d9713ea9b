// The vector correlation kernel against its scalar reference on seeded random data, for every
// count and tap-count class the kernel distinguishes (32-result groups, 4-result groups, scalars).
#include "platform/fft/vexmora_conv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

TEST(VexmoraConv, VectorKernelMatchesReference)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    const size_t counts[] = {0, 1, 3, 4, 5, 31, 32, 33, 63, 64, 100, 2048};
    const size_t taps[] = {0, 1, 2, 7, 16, 128, 2044};
    for (size_t count : counts)
    {
        for (size_t t : taps)
        {
            std::vector<float> signal(count + t + 8), filter(t + 1);
            for (float &s : signal)
                s = dist(rng);
            for (float &s : filter)
                s = dist(rng);
            // Results start at an odd offset: the kernel must not need aligned output.
            std::vector<float> fast(count + 1, 5.0f), slow(count + 1, 5.0f);
            vexmora_conv_f(signal.data() + 1, filter.data(), fast.data() + 1, count, t);
            vexmora_conv_reference_f(signal.data() + 1, filter.data(), slow.data() + 1, count, t);
            ASSERT_EQ(fast[0], 5.0f);   // nothing written before the result
            for (size_t i = 1; i <= count; i++)
                ASSERT_NEAR(fast[i], slow[i], 1e-5f * std::sqrt(float(t) + 1.0f)) << count << " x " << t << " at " << i;
        }
    }
}

TEST(VexmoraConv, CorrelationWithShiftedUnitIsAShift)
{
    std::vector<float> signal(100);
    for (size_t i = 0; i < signal.size(); i++)
        signal[i] = float(i);
    const float filter[4] = {0, 0, 1, 0};
    std::vector<float> out(90);
    vexmora_conv_f(signal.data(), filter, out.data(), out.size(), 4);
    for (size_t i = 0; i < out.size(); i++)
        ASSERT_EQ(out[i], float(i + 2));
}

} // namespace
