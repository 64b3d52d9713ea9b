// Response design from the files, the filters of a response, the mix with correction and the
// hand-over rules of the plug-in, on small fixture files written at the design rate (so that the
// files' samples reach the response unresampled and the expected values follow from them alone).
#include "plugin/Brisamund.h"

#include "dsp/Orvik_Multichannel_Convolution/PartitionedConvolve.h"
#include "tests/dsp/AudioFileFixtures.h"
#include "tests/support/ConvolutionReference.h"
#include "tests/support/PluginFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace {

using plugintest::SetParam;
using plugintest::ToVector;

constexpr double kRate = 48000.0;   // design rate and the fixtures' rate [Hz]
constexpr double kPi = 3.14159265358979323846;

std::vector<float> randomFloats(size_t n, unsigned seed) { return plugintest::ToFloat(convtest::noise(n, seed)); }

class Design : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(mRoot.path().empty());
        mRoot.irs();
        mPlug = plugintest::MakeEngine(mRoot.path(), kRate);
    }

    // Writes the file of transducer t and instrument n; a mono file when right is empty.
    void writeIR(int t, int n, const std::vector<float> &left, const std::vector<float> &right = {})
    {
        ASSERT_TRUE(plugintest::WriteWav(mRoot.irs() + "/" + brisamund_irs::instrumentFileName(t, n), left, right, kRate));
    }
    void writeCorrection(const std::vector<float> &x)
    {
        ASSERT_TRUE(plugintest::WriteWav(mRoot.irs() + "/Correction.wav", x, {}, kRate));
    }
    void setLevels(std::initializer_list<double> levels, std::initializer_list<double> delays = {0, 0, 0, 0})
    {
        int t = 0;
        for (double v : levels)
            SetParam(*mPlug, Brisamund::kTransducerLevel + t++, v);
        t = 0;
        for (double v : delays)
            SetParam(*mPlug, Brisamund::kTransducerDelay + t++, v);
    }
    // Response i (0 .. 2, all three in use) designed from the cardioid recording of instrument i,
    // written with the samples on both sides: at the default level 1, 0 dB, the design rate and
    // no filter, the response is those samples. No samples: the response is muted, so it is empty.
    void designSlot(int i, const std::vector<double> &samples)
    {
        SetParam(*mPlug, Brisamund::kNumberOfIRs, 3);
        SetParam(*mPlug, Brisamund::IRParam(i, Brisamund::kMute), samples.empty() ? 1 : 0);
        SetParam(*mPlug, Brisamund::IRParam(i, Brisamund::kInstrument), i);
        if (!samples.empty())
            writeIR(1, i, plugintest::ToFloat(samples));
        mPlug->DesignIR(i);
        ASSERT_EQ(ToVector(mPlug->GetSlotIR(i, 0)), samples);
        ASSERT_EQ(ToVector(mPlug->GetSlotIR(i, 1)), samples);
    }
    std::pair<std::vector<double>, std::vector<double>> load(int ir)
    {
        Vexmora_RefPtr<double> l, r;
        mPlug->LoadFiles(Brisamund::kParamsPerIR * ir, l, r);
        return {ToVector(l), ToVector(r)};
    }

    plugintest::TempFolder mRoot;
    std::unique_ptr<Brisamund> mPlug;
};

// Adds gain x samples into out at offset.
void addInto(std::vector<double> &out, const std::vector<float> &samples, size_t offset, double gain)
{
    if (out.size() < offset + samples.size())
        out.resize(offset + samples.size(), 0.0);
    for (size_t j = 0; j < samples.size(); j++)
        out[offset + j] += gain * double(samples[j]);
}

// Four transducers of one instrument: a stereo file, a mono file, a second stereo file and a
// missing one, with their levels and delays and the response's "Amp".
TEST_F(Design, ResponseIsTheDelayedWeightedSumOfTheTransducers)
{
    const auto accelL = randomFloats(300, 1), accelR = randomFloats(300, 2);
    const auto cardioid = randomFloats(200, 3);
    const auto pairL = randomFloats(250, 4), pairR = randomFloats(250, 5);
    writeIR(0, 3, accelL, accelR);
    writeIR(1, 3, cardioid);
    writeIR(2, 3, pairL, pairR);   // Gras_Pair_04_Alto.wav is missing
    SetParam(*mPlug, Brisamund::IRParam(0, Brisamund::kInstrument), 3);
    SetParam(*mPlug, Brisamund::IRParam(0, Brisamund::kAmp), -6.0);
    setLevels({0.5, 1.0, 0.25, 0.7}, {1.0, 0.0, 2.5, 5.0});
    EXPECT_EQ(mPlug->DelayInSamps(0), 48);
    EXPECT_EQ(mPlug->DelayInSamps(2), 120);

    const double a = std::pow(10.0, -6.0 / 20.0);   // 0.501187
    std::vector<double> left(370, 0.0), right(370, 0.0);
    addInto(left, accelL, 48, a * 0.5);
    addInto(right, accelR, 48, a * 0.5);
    addInto(left, cardioid, 0, a * 1.0);
    addInto(right, cardioid, 0, a * 1.0);   // a mono file feeds both sides
    addInto(left, pairL, 120, a * 0.25);
    addInto(right, pairR, 120, a * 0.25);

    const auto [l, r] = load(0);
    ASSERT_EQ(l.size(), 370u);
    ASSERT_EQ(r.size(), 370u);
    EXPECT_LT(convtest::maxError(l, left), 1e-13);   // exp(A x 0.1151292546497) is 10^(A / 20) to 1e-13
    EXPECT_LT(convtest::maxError(r, right), 1e-13);
}

TEST_F(Design, EdgeCasesOfTheDesign)
{
    writeIR(1, 2, std::vector<float>(400, 0.25f));   // Neumann_03_Mezzo, the default instrument and transducer
    writeIR(1, 0, randomFloats(100, 7));   // Neumann_01_Treble

    // All levels 0: a response of length 0.
    setLevels({0, 0, 0, 0});
    auto [l0, r0] = load(0);
    EXPECT_TRUE(l0.empty() && r0.empty());

    // "Transposition" +12 at equal rates halves the length and doubles the values.
    setLevels({0, 1, 0, 0});
    SetParam(*mPlug, Brisamund::IRParam(0, Brisamund::kTransposition), 12.0);
    auto [l1, r1] = load(0);
    EXPECT_EQ(l1.size(), 200u);
    EXPECT_NEAR(l1[100], 0.5, 1e-3);
    EXPECT_EQ(l1, r1);
    SetParam(*mPlug, Brisamund::IRParam(0, Brisamund::kTransposition), 0.0);

    // Damaged values: a NaN instrument reads as the first, NaN levels count 0, a delay beyond its
    // range is limited to it (20 ms), a NaN delay is 0.
    mPlug->GetParam(Brisamund::IRParam(0, Brisamund::kInstrument))->mValue.store(NAN);
    mPlug->GetParam(Brisamund::kTransducerLevel + 0)->mValue.store(NAN);
    mPlug->GetParam(Brisamund::kTransducerDelay + 1)->mValue.store(1e12);
    auto [l2, r2] = load(0);
    EXPECT_EQ(l2.size(), 960u + 100u);
    mPlug->GetParam(Brisamund::kTransducerDelay + 1)->mValue.store(NAN);
    mPlug->GetParam(Brisamund::IRParam(0, Brisamund::kAmp))->mValue.store(INFINITY);
    auto [l3, r3] = load(0);
    EXPECT_EQ(l3.size(), 100u);   // no delay, Amp counted as 0 dB
    EXPECT_TRUE(std::isfinite(convtest::peak(l3)) && convtest::peak(l3) > 0.0);

    // Instrument 9 reads as the last.
    SetParam(*mPlug, Brisamund::kTransducerLevel + 0, 0.0);
    mPlug->GetParam(Brisamund::IRParam(0, Brisamund::kInstrument))->mValue.store(9.0);
    writeIR(1, 7, randomFloats(50, 8));
    EXPECT_EQ(load(0).first.size(), 50u);
}

// A file that cannot be read, a file whose header gives no sampling rate and a float file with a
// sample that is no number are left out; the other transducers still make the response.
TEST_F(Design, UnreadableFilesAreLeftOut)
{
    writeIR(1, 2, randomFloats(64, 9));
    audiofile_test::writeFile(mRoot.irs() + "/Accelerometer_03_Mezzo.wav",
                              audiofile_test::Bytes().tag("RIFF").u32(4).tag("junk"));
    audiofile_test::Bytes samples;
    for (int i = 0; i < 500; i++)
        samples.u16(1000);
    audiofile_test::writeFile(mRoot.irs() + "/Neumann_Pair_03_Mezzo.wav",
                              audiofile_test::waveFile(false, 1, 1, 0, 16, samples));   // 0 Hz
    std::vector<float> damaged = randomFloats(300, 10);
    damaged[120] = NAN;
    writeIR(3, 2, randomFloats(300, 12), damaged);   // Gras_Pair_03_Mezzo, NaN in its right channel
    setLevels({1, 1, 1, 1});
    auto [l, r] = load(0);
    EXPECT_EQ(l.size(), 64u);
    EXPECT_EQ(l, r);
}

// The high-pass and then the low-pass of a block, at the slopes chosen, over both channels (the
// state cleared between them): an impulse response comes out as the impulse response of the two
// filters, whose magnitude is the Butterworth magnitude of each order.
TEST_F(Design, FiltersOfAResponse)
{
    std::vector<float> impulse(16384, 0.0f);
    impulse[0] = 1.0f;
    writeIR(1, 2, impulse);
    const int ir = 1;
    SetParam(*mPlug, Brisamund::IRParam(ir, Brisamund::kHPFOn), 1);
    SetParam(*mPlug, Brisamund::IRParam(ir, Brisamund::kHPFFreq), 200.0);
    SetParam(*mPlug, Brisamund::IRParam(ir, Brisamund::kHPFSlope), 1);   // order 2
    SetParam(*mPlug, Brisamund::IRParam(ir, Brisamund::kLPFOn), 1);
    SetParam(*mPlug, Brisamund::IRParam(ir, Brisamund::kLPFFreq), 5000.0);
    SetParam(*mPlug, Brisamund::IRParam(ir, Brisamund::kLPFSlope), 3);   // order 4
    Vexmora_RefPtr<double> l, r;
    mPlug->LoadFiles(Brisamund::kParamsPerIR * ir, l, r);
    mPlug->FilterIR(Brisamund::kParamsPerIR * ir, l, r);
    const std::vector<double> left = ToVector(l), right = ToVector(r);
    EXPECT_EQ(left, right);

    auto butterworth = [](bool high, double f, double fc, int order) {
        double ratio = std::tan(kPi * f / kRate) / std::tan(kPi * fc / kRate);
        ratio = high ? 1.0 / ratio : ratio;
        return 1.0 / std::sqrt(1.0 + std::pow(ratio, 2.0 * order));
    };
    for (double f : {50.0, 200.0, 1000.0, 5000.0, 12000.0})
    {
        std::complex<double> sum = 0.0;
        for (size_t n = 0; n < left.size(); n++)
            sum += left[n] * std::polar(1.0, -2.0 * kPi * f / kRate * double(n));
        EXPECT_NEAR(std::abs(sum), butterworth(true, f, 200.0, 2) * butterworth(false, f, 5000.0, 4), 1e-6) << f;
    }

    // A switched-off filter leaves the response as loaded.
    SetParam(*mPlug, Brisamund::IRParam(ir, Brisamund::kHPFOn), 0);
    SetParam(*mPlug, Brisamund::IRParam(ir, Brisamund::kLPFOn), 0);
    mPlug->LoadFiles(Brisamund::kParamsPerIR * ir, l, r);
    mPlug->FilterIR(Brisamund::kParamsPerIR * ir, l, r);
    EXPECT_EQ(ToVector(l)[0], 1.0);
    EXPECT_EQ(ToVector(l)[1], 0.0);
}

// n samples of noise that a float holds exactly, so that they pass through a fixture file as they
// are.
std::vector<double> fileNoise(size_t n, unsigned seed)
{
    const std::vector<float> samples = randomFloats(n, seed);
    return std::vector<double>(samples.begin(), samples.end());
}

TEST_F(Design, MixScalesByOneOverTheNumberOfResponses)
{
    const std::vector<double> a = fileNoise(1000, 1), b = fileNoise(1500, 2);
    designSlot(0, a);
    designSlot(1, b);
    struct Case
    {
        int32_t n;
        double scale;
    };
    // Out of range counts are limited to 1 .. 3 (0 would divide by zero).
    for (const Case &c : {Case{2, 0.5}, Case{3, 1.0 / 3.0}, Case{1, 1.0}, Case{0, 1.0}, Case{-4, 1.0}, Case{9, 1.0 / 3.0}})
    {
        ASSERT_TRUE(mPlug->MixIRs(c.n, false));
        const std::vector<double> mix = ToVector(mPlug->GetMixIR(0));
        ASSERT_EQ(mix.size(), 1500u) << c.n;
        std::vector<double> expected(1500, 0.0);
        for (size_t j = 0; j < 1000; j++)
            expected[j] += a[j] * c.scale;
        for (size_t j = 0; j < 1500; j++)
            expected[j] += b[j] * c.scale;
        EXPECT_LT(convtest::maxError(mix, expected), 1e-15) << c.n;
    }
}

TEST_F(Design, CorrectionIsALinearConvolutionOfTheMix)
{
    const std::vector<double> a = fileNoise(3000, 3);
    designSlot(0, a);

    // Missing file: the plain mix.
    ASSERT_TRUE(mPlug->MixIRs(1, true));
    EXPECT_EQ(ToVector(mPlug->GetMixIR(1)), a);

    // A correction with a sample that is no finite number is left out: the plain mix.
    std::vector<float> damaged = randomFloats(20, 14);
    damaged[3] = INFINITY;
    writeCorrection(damaged);
    ASSERT_TRUE(mPlug->MixIRs(1, true));
    EXPECT_EQ(ToVector(mPlug->GetMixIR(0)), a);

    // A single sample of 1 counts as no correction.
    writeCorrection({1.0f});
    ASSERT_TRUE(mPlug->MixIRs(1, true));
    EXPECT_EQ(ToVector(mPlug->GetMixIR(0)), a);

    // c samples: the mix convolved with them, c - 1 samples longer.
    const std::vector<float> x = randomFloats(50, 11);
    writeCorrection(x);
    ASSERT_TRUE(mPlug->MixIRs(1, true));
    const std::vector<double> xd(x.begin(), x.end());
    const std::vector<double> expected = convtest::directConvolution(a, xd, a.size() + x.size() - 1);
    for (int side = 0; side < 2; side++)
    {
        const std::vector<double> mix = ToVector(mPlug->GetMixIR(side));
        ASSERT_EQ(mix.size(), 3049u);
        EXPECT_LT(convtest::maxError(mix, expected), 1e-12);
    }

    // No response at all: c - 1 samples of silence (and no transform of an empty mix).
    designSlot(0, {});
    ASSERT_TRUE(mPlug->MixIRs(1, true));
    EXPECT_EQ(ToVector(mPlug->GetMixIR(0)), std::vector<double>(49, 0.0));
    ASSERT_TRUE(mPlug->MixIRs(1, false));
    EXPECT_EQ(mPlug->GetMixIR(0).getSize(), 0u);
}

// A whole pass on fixture files: two responses of different instruments, the third muted, mixed at
// one third, with and without correction, against the mix computed from the files' samples.
TEST_F(Design, PassDesignsAndMixesEveryResponse)
{
    const auto altoL = randomFloats(500, 21), altoR = randomFloats(500, 22), mezzo = randomFloats(700, 23);
    const auto pairL = randomFloats(400, 24), pairR = randomFloats(400, 25);
    writeIR(0, 3, altoL, altoR);   // Accelerometer_04_Alto
    writeIR(0, 2, mezzo);          // Accelerometer_03_Mezzo
    writeIR(3, 3, pairL, pairR);   // Gras_Pair_04_Alto
    writeIR(3, 2, pairL, pairR);   // Gras_Pair_03_Mezzo
    const auto x = randomFloats(80, 26);
    writeCorrection(x);

    SetParam(*mPlug, Brisamund::kNumberOfIRs, 3);
    SetParam(*mPlug, Brisamund::IRParam(0, Brisamund::kInstrument), 3);
    SetParam(*mPlug, Brisamund::IRParam(1, Brisamund::kInstrument), 2);
    SetParam(*mPlug, Brisamund::IRParam(1, Brisamund::kAmp), 6.0);
    SetParam(*mPlug, Brisamund::IRParam(2, Brisamund::kMute), 1);
    setLevels({0.8, 0.0, 0.0, 0.3}, {0.0, 0.0, 0.0, 1.5});   // Pair 2 delayed by 72 samples

    const double s = 1.0 / 3.0, up = std::pow(10.0, 6.0 / 20.0);
    std::vector<double> left, right;
    addInto(left, altoL, 0, 0.8);
    addInto(right, altoR, 0, 0.8);
    addInto(left, pairL, 72, 0.3);
    addInto(right, pairR, 72, 0.3);
    std::vector<double> second, secondR;
    addInto(second, mezzo, 0, up * 0.8);
    addInto(secondR, mezzo, 0, up * 0.8);
    addInto(second, pairL, 72, up * 0.3);
    addInto(secondR, pairR, 72, up * 0.3);
    const size_t m = std::max(left.size(), second.size());
    left.resize(m, 0.0);
    right.resize(m, 0.0);
    for (size_t j = 0; j < m; j++)
    {
        left[j] = left[j] * s + (j < second.size() ? second[j] * s : 0.0);
        right[j] = right[j] * s + (j < secondR.size() ? secondR[j] * s : 0.0);
    }

    plugintest::RunLoadingPass(*mPlug);
    EXPECT_EQ(mPlug->GetSlotIR(2, 0).getSize(), 0u);   // muted: empty
    EXPECT_TRUE(mPlug->IsHandOverPending());
    EXPECT_LT(convtest::maxError(ToVector(mPlug->GetMixIR(0)), left), 1e-13);
    EXPECT_LT(convtest::maxError(ToVector(mPlug->GetMixIR(1)), right), 1e-13);
    EXPECT_EQ(mPlug->GetMixIR(0).getSize(), m);

    SetParam(*mPlug, Brisamund::kCorrection, 1);
    plugintest::RunLoadingPass(*mPlug);
    const std::vector<double> xd(x.begin(), x.end());
    const std::vector<double> corrected = ToVector(mPlug->GetMixIR(0));
    ASSERT_EQ(corrected.size(), m + x.size() - 1);
    EXPECT_LT(convtest::maxError(corrected, convtest::directConvolution(left, xd, corrected.size())), 1e-12);
    EXPECT_LT(convtest::maxError(ToVector(mPlug->GetMixIR(1)), convtest::directConvolution(right, xd, corrected.size())),
              1e-12);
}

// The hand-over through the plug-in: mixes installed while the receiving member still fades out
// wait, a newer one replaces a waiting one, and once the fades are over the output is the input
// convolved with the last mix. The convolver a hand-over replaces comes back to the loading side.
TEST_F(Design, WaitingMixIsReplacedByANewerOne)
{
    const std::vector<float> file = randomFloats(3000, 31);
    writeIR(1, 2, file);
    const std::vector<double> input = convtest::noise(48000, 32);
    std::vector<double> l, r;
    Brisamund &plug = *mPlug;

    plug.ClearParamCache();   // as a Reset does: the file written after construction is read
    plugintest::RunLoadingPass(plug);
    plugintest::ProcessRange(plug, input, 0, 2400, 64, l, r);   // taken at once; half-way in
    EXPECT_FALSE(plug.IsHandOverPending());
    EXPECT_TRUE(plug.HasRetiredConvolver());   // the member's initial convolver came back

    SetParam(plug, Brisamund::IRParam(0, Brisamund::kAmp), -3.0);
    plugintest::RunLoadingPass(plug);
    EXPECT_FALSE(plug.HasRetiredConvolver());   // collected by the installation
    plugintest::ProcessRange(plug, input, 2400, 64, 64, l, r);   // the other member is silent: taken
    EXPECT_FALSE(plug.IsHandOverPending());

    SetParam(plug, Brisamund::IRParam(0, Brisamund::kAmp), -9.0);
    plugintest::RunLoadingPass(plug);
    plugintest::ProcessRange(plug, input, 2464, 640, 64, l, r);
    EXPECT_TRUE(plug.IsHandOverPending());   // waits: the first member still fades out
    SetParam(plug, Brisamund::IRParam(0, Brisamund::kAmp), 4.0);
    plugintest::RunLoadingPass(plug);   // replaces the waiting mix
    plugintest::ProcessRange(plug, input, 3104, input.size() - 3104, 64, l, r);
    EXPECT_FALSE(plug.IsHandOverPending());

    // The last mix is the file at +4 dB, and once the fades are over only it sounds.
    const std::vector<double> mix = ToVector(plug.GetMixIR(0));
    ASSERT_EQ(mix.size(), file.size());
    EXPECT_NEAR(mix[10], std::pow(10.0, 0.2) * double(file[10]), 1e-12);
    const std::vector<double> expected = convtest::directConvolution(input, mix, input.size());
    const std::vector<double> tail(l.begin() + 20000, l.end()), expectedTail(expected.begin() + 20000, expected.end());
    EXPECT_LT(convtest::maxError(tail, expectedTail) / convtest::peak(expectedTail), 1e-5);
}

} // namespace
