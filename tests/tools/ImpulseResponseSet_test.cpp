// The synthetic impulse-response set: 33 files the reader accepts, with the channel counts, rates
// and lengths the engine expects, every channel at the level of a measured response, written
// identically on every run, and instruments and transducers that differ where the spectral display
// shows them.
#include "tools/ImpulseResponseSet.h"

#include "dsp/IAudioFile.h"
#include "dsp/Spectrum.h"
#include "dsp/Vexmora_FFT/Vexmora_FFT.h"
#include "tests/support/ResponseLevels.h"
#include "tests/support/TextFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <numeric>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

using namespace brisamund_irs;
using Vexmora::BaseAudioFile;
using Vexmora::IAudioFile;
using testsupport::FolderEntries;
using testsupport::ReadFile;

constexpr int kBands = 10;                                    // octave bands from 31.25 Hz to 16 kHz
constexpr size_t kRingingFrom = size_t(0.06 * kSampleRate);   // 60 ms, past the direct sound and the
                                                              // early reflections [samples]

struct Analysis
{
    double ringingCentroid = 0;      // power-weighted mean frequency of the left channel's ringing [Hz]
    double bandsDb[kBands] = {};     // left channel's octave-band levels, relative to their mean [dB]
    double tilt = 0;                 // slope of the band levels over the octaves [dB per octave]
};

// The power of every bin of x[from, end) in a transform of 131072 points below the Nyquist bin
// (index k: k fs / 131072, k < 65536).
std::vector<double> powers(const std::vector<float> &x, size_t from)
{
    Vexmora_FFT fft(17);
    Spectrum s(131072);
    const std::vector<double> in(x.begin() + std::ptrdiff_t(std::min(from, x.size())), x.end());
    std::vector<double> p(131072 / 2 + 1);
    EXPECT_TRUE(fft.timeToSpectrum(in.data(), &s, in.size(), 131072, kSampleRate));
    binPowers(s, p.data());
    p.pop_back();
    return p;
}

Analysis analyse(const std::vector<float> &x)
{
    Analysis a;
    // Where the body rings: the direct sound is broadband in every response and would weigh the
    // centroid towards the top of the range.
    const std::vector<double> ringing = powers(x, kRingingFrom);
    double power = 0, weighted = 0;
    for (size_t k = 1; k < ringing.size(); k++)
    {
        power += ringing[k];
        weighted += ringing[k] * double(k) * kSampleRate / 131072.0;
    }
    a.ringingCentroid = weighted / power;

    const std::vector<double> whole = powers(x, 0);
    double bands[kBands] = {};
    for (size_t k = 1; k < whole.size(); k++)
    {
        const int band = int(std::floor(std::log2(double(k) * kSampleRate / 131072.0 / 31.25) + 0.5));
        if (band >= 0 && band < kBands)
            bands[band] += whole[k];
    }
    double mean = 0;
    for (int b = 0; b < kBands; b++)
        mean += (a.bandsDb[b] = 10 * std::log10(bands[b] + 1e-30)) / kBands;
    // The least-squares line through the band levels (bands 0 .. kBands - 1, mean 4.5).
    double sxy = 0, sxx = 0;
    for (int b = 0; b < kBands; b++)
    {
        a.bandsDb[b] -= mean;
        sxy += (b - 4.5) * a.bandsDb[b];
        sxx += (b - 4.5) * (b - 4.5);
    }
    a.tilt = sxy / sxx;
    return a;
}

// Five bands 2 dB higher and five 2 dB lower give a distance of 2.
double profileDistance(const Analysis &a, const Analysis &b)   // RMS of the band differences [dB]
{
    double sum = 0;
    for (int i = 0; i < kBands; i++)
        sum += (a.bandsDb[i] - b.bandsDb[i]) * (a.bandsDb[i] - b.bandsDb[i]);
    return std::sqrt(sum / kBands);
}

// Normalised correlation at zero lag: 1 for equal signals, -1 for an inverted copy, whatever their
// gains. b must be at least as long as a. A silent signal gives NaN, which fails the comparison
// made with it.
double correlation(const std::vector<float> &a, const std::vector<float> &b)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); i++)
    {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return ab / std::sqrt(aa * bb);
}

// The set is written once and shared by the tests, which leave its files unchanged. A failed
// expectation in the suite's set-up does not stop the tests, so those that read files assert
// sWritten first.
class ImpulseResponseSetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        sDir = std::filesystem::temp_directory_path() / ("brisamund-irs-" + std::to_string(getpid()));
        std::string error;
        sWritten = writeImpulseResponseSet((sDir / "IRs").string(), error);
        EXPECT_TRUE(sWritten) << error;
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        // The error_code form reports a failed removal without throwing, so clean-up cannot fail
        // the suite.
        std::filesystem::remove_all(sDir, ec);
    }
    static std::string path(const std::string &name) { return (sDir / "IRs" / name).string(); }

    static std::filesystem::path sDir;
    static bool sWritten;
};

std::filesystem::path ImpulseResponseSetTest::sDir;
bool ImpulseResponseSetTest::sWritten = false;

TEST_F(ImpulseResponseSetTest, NamesAreTheEnginesTable)
{
    // The names run transducer by transducer, eight instruments each, with the correction last:
    // index 10 is 1 * 8 + 2, the third instrument of the second transducer, and 31 is 3 * 8 + 7.
    const std::vector<std::string> names = allFileNames();
    ASSERT_EQ(names.size(), 33u);
    EXPECT_EQ(names.front(), "Accelerometer_01_Treble.wav");
    EXPECT_EQ(names[10], "Neumann_03_Mezzo.wav");
    EXPECT_EQ(names[16], "Neumann_Pair_01_Treble.wav");
    EXPECT_EQ(names[31], "Gras_Pair_08_Contrabass.wav");
    EXPECT_EQ(names.back(), "Correction.wav");
}

TEST_F(ImpulseResponseSetTest, EveryFileOpensWithTheReader)
{
    ASSERT_TRUE(sWritten);
    size_t count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(sDir / "IRs"))
        count += entry.is_regular_file();
    EXPECT_EQ(count, 33u);   // no temporary files left behind

    for (const std::string &name : allFileNames())
    {
        IAudioFile f(path(name));
        ASSERT_TRUE(f.isOpen()) << name;
        ASSERT_EQ(f.getErrorFlags(), 0) << name;
        EXPECT_EQ(f.getSamplingRate(), 44100.0) << name;
        const bool correction = name == correctionFileName();
        EXPECT_EQ(f.getChannels(), correction ? 1 : 2) << name;
        const double seconds = f.getFrames() / f.getSamplingRate();
        if (correction)
        {
            EXPECT_GT(f.getFrames(), 1u) << name;   // a single sample would count as no correction
            EXPECT_LT(seconds, 0.05) << name;
        }
        else
        {
            EXPECT_GE(seconds, 0.39) << name;
            EXPECT_LE(seconds, 2.01) << name;
        }
        std::vector<float> x(size_t(f.getFrames()) * f.getChannels());
        f.readInterleaved(x.data(), f.getFrames());
        for (const float v : x)
        {
            ASSERT_TRUE(std::isfinite(v)) << name;
            EXPECT_LT(std::fabs(v), 1.0f) << name;
        }
    }
}

// Every channel of every instrument file at the level of a measured response: an energy gain
// (the gain for white noise) of -12 to 0 dB and no spectral peak above +12 dB, so that -20 dBFS
// of input stays well below full scale, and a curve that lies inside the spectral display's range
// (-80 to +20 dB from 20 Hz to 22050 Hz).
class ChannelLevels : public ImpulseResponseSetTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(ChannelLevels, AsAMeasuredResponse)
{
    ASSERT_TRUE(sWritten);
    const std::string name = allFileNames()[size_t(GetParam())];
    IAudioFile f(path(name));
    ASSERT_EQ(f.getErrorFlags(), 0) << name;
    ASSERT_EQ(f.getChannels(), 2) << name;
    for (uint16_t channel = 0; channel < 2; channel++)
    {
        SCOPED_TRACE(name + (channel ? ", right" : ", left"));
        std::vector<float> x(f.getFrames());
        f.seek(0);
        f.readChannel(x.data(), f.getFrames(), channel);
        const double energy = testsupport::energyDb(x);
        EXPECT_GE(energy, -12.0);
        EXPECT_LE(energy, 0.0);
        const testsupport::DisplayedSpectrum s = testsupport::displayedSpectrum(x, kSampleRate);
        ASSERT_FALSE(s.powers.empty());
        EXPECT_LE(s.peakDb(), 12.0);
        double low = 0, high = 0;
        s.rangeDb(20.0, 22050.0, low, high);
        EXPECT_GE(low, -80.0);
        EXPECT_LE(high, 20.0);
    }
}

INSTANTIATE_TEST_SUITE_P(InstrumentFiles, ChannelLevels, ::testing::Range(0, kTransducers * kInstruments),
                         [](const ::testing::TestParamInfo<int> &info) {
                             const std::string name = allFileNames()[size_t(info.param)];
                             return name.substr(0, name.size() - 4);   // without ".wav"
                         });

// The correction keeps its level: an energy gain of -6.7 dB, nowhere a boost.
TEST_F(ImpulseResponseSetTest, CorrectionKeepsItsLevel)
{
    ASSERT_TRUE(sWritten);
    IAudioFile f(path(correctionFileName()));
    ASSERT_EQ(f.getErrorFlags(), 0);
    std::vector<float> x(f.getFrames());
    f.readChannel(x.data(), f.getFrames(), 0);
    EXPECT_NEAR(testsupport::energyDb(x), -6.7, 0.1);
    EXPECT_LE(testsupport::displayedSpectrum(x, kSampleRate).peakDb(), 0.0);
}

TEST_F(ImpulseResponseSetTest, InstrumentsAndTransducersDiffer)
{
    ASSERT_TRUE(sWritten);
    Analysis a[kTransducers][kInstruments];
    uint32_t frames[kInstruments] = {};
    for (int t = 0; t < kTransducers; t++)
        for (int n = 0; n < kInstruments; n++)
        {
            IAudioFile f(path(instrumentFileName(t, n)));
            ASSERT_EQ(f.getErrorFlags(), 0);
            std::vector<float> left(f.getFrames()), right(f.getFrames());
            f.readChannel(left.data(), f.getFrames(), 0);
            f.seek(0);
            f.readChannel(right.data(), f.getFrames(), 1);
            a[t][n] = analyse(left);
            if (t == 0)
                frames[n] = f.getFrames();
            EXPECT_EQ(f.getFrames(), frames[n]) << "one length per instrument";
            const double c = correlation(left, right);
            if (t < 2)
                EXPECT_EQ(left, right) << instrumentFileName(t, n);   // single pickups
            else
                EXPECT_LT(std::fabs(c), 0.6) << instrumentFileName(t, n);   // a decorrelated pair
        }

    for (int t = 0; t < kTransducers; t++)
        for (int n = 1; n < kInstruments; n++)
        {
            // The band moves down and the response gets longer from "Treble" to "Contrabass".
            EXPECT_LT(a[t][n].ringingCentroid, 0.9 * a[t][n - 1].ringingCentroid) << instrumentFileName(t, n);
            EXPECT_GT(frames[n], frames[n - 1]);
        }
    for (int n = 0; n < kInstruments; n++)
    {
        // Brightness falls from the accelerometer through the cardioid to the pairs.
        EXPECT_GT(a[0][n].tilt, a[1][n].tilt + 2.0) << n;
        EXPECT_GT(a[1][n].tilt, a[2][n].tilt + 0.5) << n;
        EXPECT_GT(a[1][n].tilt, a[3][n].tilt + 0.5) << n;
        for (int t = 0; t < kTransducers; t++)
            for (int u = t + 1; u < kTransducers; u++)
                EXPECT_GT(profileDistance(a[t][n], a[u][n]), 2.0) << n << ": " << t << " and " << u;
    }
}

TEST_F(ImpulseResponseSetTest, EveryRunWritesTheSameBytes)
{
    ASSERT_TRUE(sWritten);
    const std::filesystem::path again = sDir / "again";
    std::string error;
    ASSERT_TRUE(writeImpulseResponseSet(again.string(), error)) << error;
    for (const std::string &name : allFileNames())
    {
        EXPECT_TRUE(ReadFile(path(name)) == ReadFile((again / name).string())) << name;
    }
    // Every file went in under a temporary name: none is left.
    std::vector<std::string> expected = allFileNames();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderEntries(again.string()), expected);
}

TEST(ImpulseResponseSet, UnwritableFolderIsReported)
{
    std::string error;
    // Folders cannot be created under /proc even by root, so the failure does not depend on the
    // user who runs the test.
    EXPECT_FALSE(writeImpulseResponseSet("/proc/brisamund-no-such-folder/IRs", error));
    EXPECT_FALSE(error.empty());
}

}   // namespace
