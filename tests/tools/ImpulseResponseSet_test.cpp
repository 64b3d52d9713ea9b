// The synthetic impulse-response set: 33 files the reader accepts, with the channel counts, rates,
// lengths and peaks the engine expects, written identically on every run, and instruments and
// transducers that differ where the spectral display shows them.
#include "tools/ImpulseResponseSet.h"

#include "dsp/IAudioFile.h"
#include "dsp/Spectrum.h"
#include "dsp/Vexmora_FFT/Vexmora_FFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

using namespace brisamund_irs;
using Vexmora::BaseAudioFile;
using Vexmora::IAudioFile;

constexpr int kBands = 10;   // octave bands from 31.25 Hz to 16 kHz

struct Analysis
{
    double centroid = 0;             // power-weighted mean frequency of the left channel [Hz]
    double bandsDb[kBands] = {};     // left channel's octave-band levels, relative to their mean [dB]
};

Analysis analyse(const std::vector<float> &x)
{
    // 131072 is 2 to the 17th, so the order, the spectrum size and the transform length below have
    // to change together. At 44100 Hz that is about 2.97 s, longer than the 2.01 s allowed to a
    // response.
    Vexmora_FFT fft(17);
    Spectrum s(131072);
    const std::vector<double> in(x.begin(), x.end());
    EXPECT_TRUE(fft.timeToSpectrum(in.data(), &s, in.size(), 131072, kSampleRate));
    Analysis a;
    double power = 0, weighted = 0, bands[kBands] = {};
    // Bin 0 is left out because its frequency is 0 and log2 would give minus infinity, which has
    // no int value.
    for (size_t k = 1; k < s.mFFTSize / 2; k++)
    {
        const double f = double(k) * kSampleRate / double(s.mFFTSize);
        const double p = s.mData.realp[k] * s.mData.realp[k] + s.mData.imagp[k] * s.mData.imagp[k];
        power += p;
        weighted += p * f;
        // Rounds to the nearest band centre on the octave scale: 1000 Hz is 31.25 times 2 to the
        // 5th, so band 5 runs from about 707 to 1414 Hz. Bins below about 22 Hz give a negative
        // band; they are dropped from the bands but still count in the centroid.
        const int band = int(std::floor(std::log2(f / 31.25) + 0.5));
        if (band >= 0 && band < kBands)
            bands[band] += p;
    }
    a.centroid = weighted / power;
    double mean = 0;
    // The small term keeps the logarithm finite for an empty band, which reads -300 dB.
    for (int b = 0; b < kBands; b++)
        mean += (a.bandsDb[b] = 10 * std::log10(bands[b] + 1e-30)) / kBands;
    // Without their mean the levels describe only the spectral shape: doubling the signal raises
    // each band by about 6 dB and leaves the profile as it was.
    for (double &b : a.bandsDb)
        b -= mean;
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
    // The count finds files that are not in the table; the loop over the names below finds those
    // that are missing.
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
        float peak = 0;
        for (const float v : x)
        {
            // This has to come before the peak: std::max(peak, NaN) returns peak, so a NaN sample
            // would pass unnoticed.
            ASSERT_TRUE(std::isfinite(v)) << name;
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_LT(peak, 0.5f) << name;
        EXPECT_GT(peak, 0.4f) << name;
    }
}

TEST_F(ImpulseResponseSetTest, InstrumentsAndTransducersDiffer)
{
    ASSERT_TRUE(sWritten);
    // All responses are analysed before any are compared, since the checks below need neighbouring
    // instruments and other transducers.
    Analysis a[kTransducers][kInstruments];
    uint32_t frames[kInstruments] = {};
    for (int t = 0; t < kTransducers; t++)
        for (int n = 0; n < kInstruments; n++)
        {
            IAudioFile f(path(instrumentFileName(t, n)));
            ASSERT_EQ(f.getErrorFlags(), 0);
            std::vector<float> left(f.getFrames()), right(f.getFrames());
            f.readChannel(left.data(), f.getFrames(), 0);
            // Both channels are read from frame 0, so the file is rewound between the two reads.
            f.seek(0);
            f.readChannel(right.data(), f.getFrames(), 1);
            a[t][n] = analyse(left);
            // The outer loop runs over transducers, so the first one has set the length of each
            // instrument before the others are compared with it.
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
            EXPECT_LT(a[t][n].centroid, 0.9 * a[t][n - 1].centroid) << instrumentFileName(t, n);
            EXPECT_GT(frames[n], frames[n - 1]);
        }
    for (int n = 0; n < kInstruments; n++)
    {
        // Brightness falls from the accelerometer through the cardioid to the pairs.
        EXPECT_GT(a[0][n].centroid, 1.2 * a[1][n].centroid) << n;
        // Both pairs are compared with the cardioid and not with each other; what separates the
        // two pairs is the profile distance below.
        EXPECT_GT(a[1][n].centroid, 1.1 * a[2][n].centroid) << n;
        EXPECT_GT(a[1][n].centroid, 1.1 * a[3][n].centroid) << n;
        // Starting u at t + 1 takes each combination once, six per instrument for four
        // transducers.
        for (int t = 0; t < kTransducers; t++)
            for (int u = t + 1; u < kTransducers; u++)
                EXPECT_GT(profileDistance(a[t][n], a[u][n]), 2.0) << n << ": " << t << " and " << u;
    }
}

TEST_F(ImpulseResponseSetTest, EveryRunWritesTheSameBytes)
{
    ASSERT_TRUE(sWritten);
    // This folder lies beside IRs, not in it, so the file count of the other test holds in
    // whatever order the tests run. TearDownTestSuite removes both.
    const std::filesystem::path again = sDir / "again";
    std::string error;
    ASSERT_TRUE(writeImpulseResponseSet(again.string(), error)) << error;
    for (const std::string &name : allFileNames())
    {
        std::ifstream a(path(name), std::ios::binary), b(again / name, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration. Stream
        // buffer iterators deliver each byte, white space included.
        const std::vector<char> x((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
        const std::vector<char> y((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
        // Comparing inside EXPECT_TRUE makes a mismatch print the file name instead of the
        // contents of both files.
        EXPECT_TRUE(x == y) << name;
    }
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
