// A real duplex stream on the test script's JACK server (dummy backend): the shell opens the
// RtAudio JACK driver, lists the server's clients, and runs the engine on the generated responses
// with a test client's sine as its input; a second test client records what the shell's client
// puts out. The server grants fewer frames per callback than the settings ask for, and the signal
// vector is larger than what it grants.
#include "tests/plugin/app_wrapper/ShellFixtures.h"
#include "tests/support/PluginFixtures.h"

#include <RtAudio.h>

#include <chrono>
#include <cmath>

namespace {

// What the test's clients share with their callbacks.
struct Meter
{
    std::atomic<long> frames{0};          // frames seen [frames]
    std::atomic<long> loudFrames{0};      // frames above 1e-4 on either channel [frames]
    std::atomic<double> peak{0.0};        // largest magnitude seen
    std::atomic<bool> finite{true};       // every sample was a finite number
    double phase = 0.0;                   // the feeder's sine [radians]; its callback only
};

// A JACK client of the test's own through RtAudio: output only (a 440 Hz sine at 0.1) or input
// only (a meter). RtAudio finds a device's ports by its name as a pattern, so no test client's
// name begins with "Brisamund", or the probe would hear it in place of the shell's client.
class TestClient
{
public:
    // False (with the reason in *error) when the client could not run.
    bool open(const std::string &name, const std::string &device, bool output, unsigned rate, std::string *error)
    {
        try
        {
            mAudio = std::make_unique<RtAudio>(RtAudio::UNIX_JACK);
            int id = -1;
            for (unsigned i = 0; i < mAudio->getDeviceCount(); i++)
                if (mAudio->getDeviceInfo(i).name == device)
                    id = int(i);
            if (id < 0)
            {
                *error = "no JACK client named " + device;
                return false;
            }
            RtAudio::StreamParameters parameters;
            parameters.deviceId = unsigned(id);
            parameters.nChannels = 2;
            RtAudio::StreamOptions options;
            options.flags = RTAUDIO_NONINTERLEAVED;
            options.streamName = name;
            unsigned frames = 256;
            mAudio->openStream(output ? &parameters : nullptr, output ? nullptr : &parameters, RTAUDIO_FLOAT64, rate,
                               &frames, output ? &TestClient::feed : &TestClient::measure, &meter, &options);
            mAudio->startStream();
            return true;
        }
        catch (const RtAudioError &e)
        {
            *error = e.getMessage();
            return false;
        }
    }
    ~TestClient()
    {
        try
        {
            if (mAudio && mAudio->isStreamOpen())
                mAudio->closeStream();
        }
        catch (const RtAudioError &)
        {
        }
    }

    Meter meter;

private:
    static int feed(void *output, void *, unsigned frames, double, RtAudioStreamStatus, void *data)
    {
        auto *m = static_cast<Meter *>(data);
        auto *out = static_cast<double *>(output);
        for (unsigned i = 0; i < frames; i++)
        {
            out[i] = out[frames + i] = 0.1 * std::sin(m->phase);
            m->phase += 2.0 * M_PI * 440.0 / 48000.0;
        }
        m->frames += frames;
        return 0;
    }
    static int measure(void *, void *input, unsigned frames, double, RtAudioStreamStatus, void *data)
    {
        auto *m = static_cast<Meter *>(data);
        const auto *in = static_cast<const double *>(input);
        double peak = m->peak.load();
        for (unsigned i = 0; i < frames; i++)
        {
            const double a = std::fabs(in[i]), b = std::fabs(in[frames + i]);
            if (!std::isfinite(a) || !std::isfinite(b))
                m->finite = false;
            if (a > 1e-4 || b > 1e-4)
                m->loudFrames++;
            peak = std::max(peak, std::max(a, b));
        }
        m->peak = peak;
        m->frames += frames;
        return 0;
    }

    std::unique_ptr<RtAudio> mAudio;
};

template <class F>
bool waitFor(F done, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class JackStreamTest : public shelltest::ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        gAudioDriverFactory = MakeRtAudioDriver;   // the real JACK driver
    }
};

TEST_F(JackStreamTest, TheEngineRunsOnTheServersStream)
{
    ASSERT_NE(std::getenv("JACK_DEFAULT_SERVER"), nullptr) << "runs under scripts/with-servers.sh";
    gState.mDriverKind = kDriverJACK;
    ASSERT_TRUE(TryToChangeAudioDriverType());
    ASSERT_EQ(gDAC->GetKind(), kDriverJACK);
    ProbeAudioIO();
    const int system = GetAudioDeviceID("system");
    ASSERT_GE(system, 0);
    const AudioDeviceInfo info = gDAC->GetDeviceInfo(unsigned(system));
    ASSERT_FALSE(info.sampleRates.empty());
    const unsigned rate = info.sampleRates[0];

    TestClient feeder;
    std::string error;
    ASSERT_TRUE(feeder.open("ShellTestFeed", "system", true, rate, &error)) << error;
    ProbeAudioIO();
    const int feed = GetAudioDeviceID("ShellTestFeed");
    ASSERT_GE(feed, 0) << "the feeder is listed as a device with inputs";
    EXPECT_NE(std::find(gAudioInputDevs.begin(), gAudioInputDevs.end(), unsigned(feed)), gAudioInputDevs.end());

    const std::string &root = plugintest::GeneratedRoot();
    ASSERT_FALSE(root.empty());
    gPluginInstance = plugintest::MakeEngine(root, double(rate));
    auto *plug = static_cast<Brisamund *>(gPluginInstance.get());
    SetStateText(gState.mInputDeviceName, "ShellTestFeed");
    SetStateText(gState.mOutputDeviceName, "system");
    SetStateText(gState.mSampleRateText, std::to_string(rate).c_str());
    SetStateText(gState.mIOVectorSizeText, "512");
    SetStateText(gState.mSignalVectorSizeText, "512");
    ASSERT_TRUE(TryToChangeAudio());
    EXPECT_EQ(gIOVS, 256) << "the server's period, not the 512 asked for";
    EXPECT_EQ(plug->GetBlockSize(), 512);
    ASSERT_TRUE(plugintest::WaitUntilIdle(*plug));
    EXPECT_GT(plug->GetMixIR(0).getSize(), 1000u) << "the stream's start has the response designed at its rate";
    EXPECT_EQ(plug->GetDesignSampleRate(), double(rate));

    // Our own client is a JACK client now, listed by id but in neither device list.
    ProbeAudioIO();
    const int own = GetAudioDeviceID("Brisamund");
    ASSERT_GE(own, 0) << "the stream's client is named Brisamund";
    EXPECT_EQ(std::find(gAudioInputDevs.begin(), gAudioInputDevs.end(), unsigned(own)), gAudioInputDevs.end());
    EXPECT_EQ(std::find(gAudioOutputDevs.begin(), gAudioOutputDevs.end(), unsigned(own)), gAudioOutputDevs.end());

    TestClient probe;
    ASSERT_TRUE(probe.open("ShellTestProbe", "Brisamund", false, rate, &error)) << error;
    // A tenth of a second of sound past the silence and the fade-in.
    EXPECT_TRUE(waitFor([&] { return probe.meter.loudFrames.load() > long(rate / 10); }, 20))
        << "frames seen " << probe.meter.frames.load() << ", loud " << probe.meter.loudFrames.load()
        << ", callbacks " << gVecElapsed;
    EXPECT_GT(gVecElapsed, kSilentCallbacks);
    EXPECT_TRUE(probe.meter.finite.load());
    EXPECT_GT(probe.meter.peak.load(), 1e-3);
    EXPECT_LT(probe.meter.peak.load(), 10.0);
    EXPECT_GT(feeder.meter.frames.load(), 0);

    Cleanup();
    EXPECT_EQ(gDAC, nullptr);
}

} // namespace
