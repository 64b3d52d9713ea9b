// The default design (the engine at its defaults, as on the application's first run) on the
// generated response set: what it does to the level of noise and of sines, and where its curves
// lie on the spectral display. At the application's default rate and at 48000 Hz, the usual rate
// of a JACK or PipeWire server.
#include "plugin/Brisamund.h"

#include "tests/support/ConvolutionReference.h"
#include "tests/support/PluginFixtures.h"
#include "tests/support/ResponseLevels.h"
#include "tests/support/SeededNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kBlock = 512;   // the application's default I/O vector size [frames]

class DefaultDesign : public ::testing::TestWithParam<double>   // the rate [Hz]
{
protected:
    void SetUp() override
    {
        const std::string &root = plugintest::GeneratedRoot();
        ASSERT_FALSE(root.empty());
        mPlug = plugintest::MakeEngine(root, GetParam());
        ASSERT_TRUE(mPlug);
        mMix = plugintest::ToVector(mPlug->GetMixIR(0));
        ASSERT_GT(mMix.size(), size_t(GetParam() / 4));   // a response was designed and mixed
    }

    std::unique_ptr<Brisamund> mPlug;
    std::vector<double> mMix;   // the mix's left channel
};

// White noise at -20 dBFS RMS comes out at -32 to -14 dBFS RMS on both outputs (measured once the
// whole response has met the noise), and no sample reaches full scale.
TEST_P(DefaultDesign, NoiseComesOutAtTheLevelOfAMeasuredResponse)
{
    const double rate = GetParam();
    std::vector<double> x = testsupport::uniformNoise(size_t(4 * rate), 20);
    for (double &v : x)
        v *= 0.1 * std::sqrt(3.0);   // uniform in [-a, a) has an RMS of a / sqrt(3)
    ASSERT_NEAR(testsupport::RmsDb(x, 0), -20.0, 0.05);
    std::vector<double> left, right;
    plugintest::ProcessRange(*mPlug, x, 0, x.size(), kBlock, left, right);

    const size_t settled = mMix.size() + size_t(0.1 * rate);   // the whole response and the fade-in
    ASSERT_LT(settled, x.size() / 2);
    for (const std::vector<double> *out : {&left, &right})
    {
        EXPECT_GE(testsupport::RmsDb(*out, settled), -32.0);
        EXPECT_LE(testsupport::RmsDb(*out, settled), -14.0);
        EXPECT_LT(convtest::peak(*out), 1.0);
    }
}

// A sine of -20 dBFS peak, from silence, at every third of an octave from 20 Hz to 20 kHz and at
// the frequency where the mix peaks, stays below full scale on both outputs.
TEST_P(DefaultDesign, SinesStayBelowFullScale)
{
    const double rate = GetParam();
    const testsupport::DisplayedSpectrum mix = testsupport::displayedSpectrum(mMix, rate);
    ASSERT_FALSE(mix.powers.empty());
    const size_t peakBin = size_t(std::max_element(mix.powers.begin(), mix.powers.end()) - mix.powers.begin());
    std::vector<double> frequencies{double(peakBin) * rate / double(mix.fftSize)};
    for (int third = 0; third <= 30; third++)
        frequencies.push_back(20.0 * std::pow(2.0, third / 3.0));

    // Each sine follows as much silence as the response is long, so that it starts from silence.
    const size_t silence = mMix.size(), tone = mMix.size() + size_t(0.25 * rate);
    std::vector<double> x, left, right;
    std::vector<size_t> starts;
    for (const double f : frequencies)
    {
        x.resize(x.size() + silence, 0.0);
        starts.push_back(x.size());
        for (size_t i = 0; i < tone; i++)
            x.push_back(0.1 * std::sin(2.0 * kPi * f * double(i) / rate));
    }
    plugintest::ProcessRange(*mPlug, x, 0, x.size(), kBlock, left, right);
    for (size_t k = 0; k < frequencies.size(); k++)
    {
        SCOPED_TRACE(std::to_string(frequencies[k]) + " Hz");
        const size_t end = starts[k] + tone;
        const std::vector<double> l(left.begin() + std::ptrdiff_t(starts[k]), left.begin() + std::ptrdiff_t(end));
        const std::vector<double> r(right.begin() + std::ptrdiff_t(starts[k]), right.begin() + std::ptrdiff_t(end));
        EXPECT_LT(convtest::peak(l), 1.0);
        EXPECT_LT(convtest::peak(r), 1.0);
    }
}

// The curves the display shows for the design (the responses and the mix) lie inside its level
// range of -80 to +20 dB over its frequency range, 20 Hz to 22050 Hz.
TEST_P(DefaultDesign, CurvesLieInsideTheDisplay)
{
    const double rate = GetParam();
    std::vector<std::pair<std::string, std::vector<double>>> curves{{"the mix", mMix}};
    for (int k = 0; k < 3; k++)
        if (mPlug->GetSlotIR(k, 0).getSize() > 0)
            curves.emplace_back("IR " + std::to_string(k + 1), plugintest::ToVector(mPlug->GetSlotIR(k, 0)));
    ASSERT_GE(curves.size(), 2u);
    for (const auto &[name, ir] : curves)
    {
        SCOPED_TRACE(name);
        const testsupport::DisplayedSpectrum s = testsupport::displayedSpectrum(ir, rate);
        ASSERT_FALSE(s.powers.empty());
        double low = 0, high = 0;
        s.rangeDb(20.0, 22050.0, low, high);
        EXPECT_GE(low, -80.0);
        EXPECT_LE(high, 20.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, DefaultDesign, ::testing::Values(44100.0, 48000.0),
                         [](const ::testing::TestParamInfo<double> &info) {
                             return std::to_string(int(info.param)) + "Hz";
                         });

} // namespace
