// The audio thread's share of a hand-over is real-time safe whatever the response's length: with
// the preparation on the loading thread, the block that takes a 480 000-sample mix, and the blocks
// of the crossfade that follows (both members running), call nothing that allocates, frees, locks
// or blocks; the plug-in mutex is held by the caller, outside the checked call, as the shell's
// entry holds it. The same block with the preparation inside the processing call is caught.
// Built only with clang's RealtimeSanitizer (scripts/checks/rtsan.sh).
#include "plugin/Brisamund.h"

#include "tests/support/ConvolutionReference.h"
#include "tests/support/PluginFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#if !defined(__has_feature) || !__has_feature(realtime_sanitizer)
#error "build this test with -fsanitize=realtime"
#endif

// The plug-in is not annotated, so calling it from a nonblocking function is reported at compile
// time as an unverified effect; the sanitizer checks it at run time instead.
#pragma clang diagnostic ignored "-Wfunction-effects"

namespace {

constexpr double kRate = 48000.0;   // [Hz]
constexpr int kBlock = 64;          // [samples]

void processRealtime(Brisamund &plug, double **in, double **out, int n) [[clang::nonblocking]]
{
    plug.ProcessDoubleReplacing(in, out, n);
}

std::unique_ptr<Brisamund> makePlug(bool offThread) { return plugintest::MakeEngine("", kRate, offThread); }

// A new mix installed and armed as a loading pass does it.
void installMix(Brisamund &plug, size_t length, unsigned seed)
{
    ASSERT_TRUE(plugintest::HandOverMix(plug, convtest::decayingResponse(length, seed),
                                        convtest::decayingResponse(length, seed + 1)));
}

struct Blocks
{
    std::vector<double> x = convtest::noise(48000, 3), unused = std::vector<double>(kBlock, 0.0);
    std::vector<double> l = std::vector<double>(kBlock), r = std::vector<double>(kBlock);
    size_t position = 0;

    // count blocks under the mutex, each in the checked context.
    void run(Brisamund &plug, int count)
    {
        std::lock_guard<std::recursive_mutex> lock(plug.GetMutex());
        for (int b = 0; b < count; b++)
        {
            double *in[2] = {x.data() + position, unused.data()};
            double *out[2] = {l.data(), r.data()};
            processRealtime(plug, in, out, kBlock);
            position = (position + kBlock) % (x.size() - kBlock);
        }
    }
};

TEST(BrisamundRealtime, HandOverOfA480000SampleMixIsRealtimeSafe)
{
    auto plug = makePlug(true);
    Blocks blocks;
    installMix(*plug, 1000, 1);
    blocks.run(*plug, 100);   // taken at once, faded in
    EXPECT_FALSE(plug->IsHandOverPending());

    installMix(*plug, 480000, 5);
    blocks.run(*plug, 1);   // the hand-over block
    EXPECT_FALSE(plug->IsHandOverPending());
    blocks.run(*plug, 10);   // the crossfade: both members run

    // Waits while the first member fades out (75 blocks), then is taken inside the checked calls.
    installMix(*plug, 480000, 7);
    blocks.run(*plug, 10);
    EXPECT_TRUE(plug->IsHandOverPending());
    blocks.run(*plug, 80);
    EXPECT_FALSE(plug->IsHandOverPending());
    blocks.run(*plug, 300);   // several hops of the largest partition of a 10-second response
    EXPECT_TRUE(std::isfinite(blocks.l[0]));
}

TEST(BrisamundRealtime, InThreadHandOverIsCaught)
{
    auto plug = makePlug(false);
    Blocks blocks;
    installMix(*plug, 480000, 5);
    EXPECT_DEATH(blocks.run(*plug, 1), "unsafe function `malloc`");
}

} // namespace
