// Steady-state processing is real-time safe: after a first block of the largest size, process()
// calls nothing that allocates, frees, locks a mutex or blocks. Built only with clang's
// RealtimeSanitizer (scripts/checks/rtsan.sh): every call runs inside a [[clang::nonblocking]]
// function, where the sanitizer aborts on any such call.
#include "dsp/Orvik_Multichannel_Convolution/Convolver.h"

#include "tests/support/ConvolutionReference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#if !defined(__has_feature) || !__has_feature(realtime_sanitizer)
#error "build this test with -fsanitize=realtime"
#endif

// The library is not annotated, so calling it from a nonblocking function is reported at compile
// time as an unverified effect; the sanitizer checks it at run time instead.
#pragma clang diagnostic ignored "-Wfunction-effects"

namespace {

using Vexmora::Convolver;

void processRealtime(Convolver &c, const double *const *in, double **out, size_t count) [[clang::nonblocking]]
{
    c.process(in, out, 1, 2, count);
}

void processRealtimeFloat(Convolver &c, const float *const *in, float **out, size_t count) [[clang::nonblocking]]
{
    c.process(in, out, 1, 2, count);
}

void *allocateRealtime(size_t bytes) [[clang::nonblocking]] { return malloc(bytes); }

// The sanitizer is live: an allocation in a nonblocking function is caught.
TEST(ConvolverRealtime, SanitizerCatchesAllocation)
{
    EXPECT_DEATH(free(allocateRealtime(64)), "malloc");
}

TEST(ConvolverRealtime, SteadyStateProcessIsRealtimeSafe)
{
    const std::vector<double> left = convtest::decayingResponse(100000, 1);
    const std::vector<double> right = convtest::decayingResponse(30000, 2);
    const std::vector<double> x = convtest::noise(4096, 3);
    std::vector<double> l(1024), r(1024);
    std::vector<float> xf(x.begin(), x.end()), lf(1024), rf(1024);

    Convolver c(1, 2, kLatencyZero);
    ASSERT_EQ(c.set(0, 0, left.data(), left.size(), true), kConvolveNoError);
    ASSERT_EQ(c.set(0, 1, right.data(), right.size(), true), kConvolveNoError);
    const double *in[1] = {x.data()};
    double *out[2] = {l.data(), r.data()};
    c.process(in, out, 1, 2, 1024);   // the first block of the largest size grows the scratch

    // More than four hops of the largest partition (8192 samples each) in varied call sizes, so
    // that every section's transforms and spread products run inside the checked context.
    const size_t calls[] = {64, 1, 37, 1024, 100, 512, 3, 256};
    size_t samples = 0;
    for (size_t k = 0; samples < 40000; k++)
    {
        const size_t n = calls[k % 8];
        const double *chunk[1] = {x.data() + samples % 3000};
        processRealtime(c, chunk, out, n);
        samples += n;
    }
    EXPECT_TRUE(std::isfinite(l[0]));

    // A reset restarts every section, a reset of one pair restarts it alone on the input's hops
    // (transforming its own frames for two hops); the next blocks are real-time safe too, past two
    // hops of the largest partition.
    c.reset();
    const float *fin[1] = {xf.data()};
    float *fout[2] = {lf.data(), rf.data()};
    for (size_t k = 0; k < 200; k++)
        processRealtimeFloat(c, fin, fout, 64 + k % 3);
    ASSERT_EQ(c.reset(0, 1), kConvolveNoError);
    for (size_t k = 0; k < 400; k++)
        processRealtimeFloat(c, fin, fout, 64 - k % 3);
}

} // namespace
