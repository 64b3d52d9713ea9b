// The whole engine, headless, on the generated response set: a designed mix of two responses with
// filters, transposition, delays and correction, processed in blocks through the shell's entry.
#include "plugin/Brisamund.h"

#include "dsp/Orvik_Multichannel_Convolution/PartitionedConvolve.h"
#include "tests/support/ConvolutionReference.h"
#include "tests/support/PluginFixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using plugintest::SetParam;
using Vexmora::PartitionedConvolve;

constexpr double kRate = 48000.0;     // [Hz]
constexpr size_t kFade = 4800;        // fade length at kRate [samples]

void configure(Brisamund &plug)
{
    SetParam(plug, Brisamund::kNumberOfIRs, 2);
    SetParam(plug, Brisamund::kTransducerLevel + 2, 0.5);   // "Pair 1" beside "Cardioid"
    SetParam(plug, Brisamund::kTransducerDelay + 2, 3.0);
    SetParam(plug, Brisamund::IRParam(1, Brisamund::kInstrument), 4);   // "Tenor"
    SetParam(plug, Brisamund::IRParam(1, Brisamund::kTransposition), 3.0);
    SetParam(plug, Brisamund::IRParam(1, Brisamund::kAmp), -3.0);
    SetParam(plug, Brisamund::IRParam(1, Brisamund::kHPFOn), 1);
    SetParam(plug, Brisamund::IRParam(1, Brisamund::kHPFFreq), 200.0);
    SetParam(plug, Brisamund::kCorrection, 1);
}

class EndToEnd : public ::testing::TestWithParam<size_t>
{
};

// Blocks of 64, 512 and an odd size above the crossfade's chunk: the output is the input convolved
// with the mix, faded in over the first 0.1 s, within 1e-5 of a direct double-precision
// convolution.
TEST_P(EndToEnd, OutputIsTheInputConvolvedWithTheMix)
{
    const std::string &root = plugintest::GeneratedRoot();
    ASSERT_FALSE(root.empty());
    auto plug = plugintest::MakeEngine(root, kRate);
    configure(*plug);
    plugintest::RunLoadingPass(*plug);
    const std::vector<double> mixL = plugintest::ToVector(plug->GetMixIR(0));
    const std::vector<double> mixR = plugintest::ToVector(plug->GetMixIR(1));
    ASSERT_GT(mixL.size(), 40000u);
    ASSERT_EQ(mixL.size(), mixR.size());

    // Dense at first, then one impulse in every 701 samples: every tap of the mix meets input.
    const std::vector<double> x = convtest::sparseNoise(mixL.size() + 10000, 3000, 701, 5);
    std::vector<double> left, right;
    plugintest::ProcessRange(*plug, x, 0, x.size(), GetParam(), left, right);

    std::vector<double> wantL = convtest::directConvolution(x, mixL, x.size());
    std::vector<double> wantR = convtest::directConvolution(x, mixR, x.size());
    for (size_t n = 0; n < kFade; n++)
    {
        const double gain = double(n + 1) / double(kFade);
        wantL[n] *= gain;
        wantR[n] *= gain;
    }
    const double peak = std::max(convtest::peak(wantL), convtest::peak(wantR));
    EXPECT_GT(peak, 0.05);
    EXPECT_LT(convtest::maxError(left, wantL), 1e-5 * std::max(1.0, peak));
    EXPECT_LT(convtest::maxError(right, wantR), 1e-5 * std::max(1.0, peak));
    EXPECT_GT(convtest::maxError(wantL, wantR), 1e-3);   // the pair transducers are decorrelated
}

INSTANTIATE_TEST_SUITE_P(Blocks, EndToEnd, ::testing::Values(size_t(64), size_t(512), size_t(1111)));

// The hand-over prepared on the loading thread and the one done inside the processing call give
// the same output sample for sample, through hand-overs taken at once, a mix that waits and one
// that replaces a waiting mix, in blocks of varied sizes.
TEST(EndToEndHandOver, PreparedAndInThreadHandOversSoundTheSame)
{
    const std::string &root = plugintest::GeneratedRoot();
    ASSERT_FALSE(root.empty());
    PartitionedConvolve::forceStartPhase(0);
    const std::vector<double> x = convtest::noise(30000, 9);

    auto run = [&](bool offThread) {
        auto plug = plugintest::MakeEngine(root, kRate, offThread);
        EXPECT_EQ(plug->PreparesOffAudioThread(), offThread);
        configure(*plug);
        std::vector<double> l, r;
        plugintest::RunLoadingPass(*plug);
        plugintest::ProcessRange(*plug, x, 0, 3000, 64, l, r);
        SetParam(*plug, Brisamund::IRParam(0, Brisamund::kAmp), -4.0);
        plugintest::RunLoadingPass(*plug);   // taken at once
        plugintest::ProcessRange(*plug, x, 3000, 2100, 700, l, r);
        SetParam(*plug, Brisamund::IRParam(1, Brisamund::kInstrument), 6);
        plugintest::RunLoadingPass(*plug);   // waits for the first member
        plugintest::ProcessRange(*plug, x, 5100, 999, 333, l, r);
        EXPECT_TRUE(plug->IsHandOverPending());
        SetParam(*plug, Brisamund::kCorrection, 0);
        plugintest::RunLoadingPass(*plug);   // replaces the waiting mix
        plugintest::ProcessRange(*plug, x, 6099, x.size() - 6099, 64, l, r);
        EXPECT_FALSE(plug->IsHandOverPending());
        return std::make_pair(l, r);
    };
    const auto prepared = run(true), inThread = run(false);
    PartitionedConvolve::forceStartPhase(PartitionedConvolve::kRandomPhase);
    ASSERT_EQ(prepared.first.size(), x.size());
    EXPECT_EQ(prepared.first, inThread.first);
    EXPECT_EQ(prepared.second, inThread.second);
    EXPECT_GT(convtest::peak(prepared.first), 0.05);
}

} // namespace
