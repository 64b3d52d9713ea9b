// The JACK backend against real JACK servers: the test script's (scripts/with-servers.sh), and
// private ones that a test starts and stops itself where the server's period changes or the
// server goes away. Test clients of the test's own feed the driver's client and record it; the
// recorder is never the client that feeds, since a client that is both source and sink of
// Brisamund closes a loop, which JACK breaks with one period of delay.
#include "tests/plugin/app_wrapper/ShellFixtures.h"
#include "tests/support/LiveJack.h"
#include "tests/support/PluginFixtures.h"
#include "tests/support/WaitUntil.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using livetest::RequireJackServer;
using shelltest::RecordingPlug;
using testsupport::WaitUntil;

// Ends the test process, with a line, when the guarded code has not returned within the time: a
// hang fails at once instead of holding the run until ctest's time-out.
class HangGuard
{
public:
    HangGuard(const char *what, int seconds)
        : mThread([this, what, seconds] {
              std::unique_lock<std::mutex> lock(mMutex);
              if (!mDone.wait_for(lock, std::chrono::seconds(seconds), [this] { return mReturned; }))
              {
                  std::fprintf(stderr, "%s did not return within %d s\n", what, seconds);
                  std::_Exit(1);
              }
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mReturned = true;
        }
        mDone.notify_all();
        mThread.join();
    }

private:
    std::mutex mMutex;
    std::condition_variable mDone;
    bool mReturned = false;
    std::thread mThread;
};

// ---- A JACK client of the test's own ----

// A client under its exact name with audio outputs "out_1" .., audio inputs "in_1" .., optionally
// a MIDI output "midi_out" and input "midi_in". Its process callback plays a sine to every output
// and sends and receives one MIDI message at a time; it hears of every client that comes or goes.
class TestClient : public livetest::JackPortClient
{
public:
    static constexpr int kMaxMessages = 16;

    struct Message
    {
        std::array<unsigned char, 3> bytes{};
        size_t size = 0;
        jack_nframes_t time = 0;   // [frames] the server's frame time of the message
    };

    ~TestClient() override { closeClient(); }
    // A failure when the client could not run.
    testing::AssertionResult open(const std::string &name, unsigned outputs, unsigned inputs, bool midi)
    {
        std::vector<std::string> in, out;
        for (unsigned c = 1; c <= inputs; c++)
            in.push_back("in_" + std::to_string(c));
        for (unsigned c = 1; c <= outputs; c++)
            out.push_back("out_" + std::to_string(c));
        mOutputCount = outputs;
        mMidi = midi;
        if (!openWith(name, in, out, JackUseExactName))
            return testing::AssertionFailure() << "couldn't run the JACK client " << name;
        return testing::AssertionSuccess();
    }
    void close() { closeClient(); }

    unsigned rate() const { return jack_get_sample_rate(get()); }     // [Hz]
    unsigned period() const { return jack_get_buffer_size(get()); }   // [frames]
    bool hasPort(const std::string &port) const { return jack_port_by_name(get(), port.c_str()) != nullptr; }

    // Every output plays a sine of the amplitude at 440 Hz from now on (0: silence).
    void playSine(double amplitude) { mSine.store(amplitude); }

    // The next cycle takes the milliseconds, once: the server sees an xrun.
    void stall(int milliseconds) { mStall.store(milliseconds); }

    // The next cycle sends the message (1 to 3 bytes) on "midi_out"; one message at a time.
    void sendMidi(std::vector<unsigned char> bytes)
    {
        WaitUntil([&] { return mPendingSize.load() == 0; }, 10s);
        for (size_t i = 0; i < bytes.size() && i < mPending.size(); i++)
            mPending[i].store(bytes[i]);
        mPendingSize.store(int(std::min(bytes.size(), mPending.size())));
    }
    jack_nframes_t lastMidiSent() const { return mMidiSentAt.load(); }
    // Messages received on "midi_in".
    std::vector<Message> midiReceived() const
    {
        const int n = std::min(mReceivedCount.load(), kMaxMessages);
        return std::vector<Message>(mReceived.begin(), mReceived.begin() + n);
    }

    // Clients registered (true) and unregistered (false) since this client opened, by name.
    std::vector<std::pair<std::string, bool>> clientEvents()
    {
        std::lock_guard<std::mutex> lock(mEventsMutex);
        return mClientEvents;
    }

private:
    bool prepare(unsigned) override
    {
        if (mMidi)
        {
            mMidiOut = jack_port_register(get(), "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
            mMidiIn = jack_port_register(get(), "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
            if (!mMidiOut || !mMidiIn)
                return false;
        }
        return jack_set_client_registration_callback(get(), OnClient, this) == 0;
    }

    void process(unsigned frames) override
    {
        const double sine = mSine.load();
        const double step = 2.0 * M_PI * 440.0 / double(rate());
        for (size_t c = 0; c < mOutputCount; c++)
        {
            float *o = out(c, frames);
            double phase = mPhase;
            for (unsigned i = 0; i < frames; i++, phase += step)
                o[i] = float(sine * std::sin(phase));
        }
        mPhase += step * frames;
        if (const int stall = mStall.exchange(0))
            std::this_thread::sleep_for(std::chrono::milliseconds(stall));
        if (mMidiOut)
        {
            void *buffer = jack_port_get_buffer(mMidiOut, frames);
            jack_midi_clear_buffer(buffer);
            if (const int size = mPendingSize.load(); size > 0)
            {
                unsigned char bytes[3];
                for (int i = 0; i < size; i++)
                    bytes[i] = mPending[size_t(i)].load();
                mPendingSize.store(0);
                jack_midi_event_write(buffer, 0, bytes, size_t(size));
                mMidiSentAt.store(jack_last_frame_time(get()));
            }
        }
        if (mMidiIn)
        {
            void *buffer = jack_port_get_buffer(mMidiIn, frames);
            for (jack_nframes_t i = 0, n = jack_midi_get_event_count(buffer); i < n; i++)
            {
                jack_midi_event_t event;
                const int slot = mReceivedCount.load();
                if (jack_midi_event_get(&event, buffer, i) != 0 || slot >= kMaxMessages)
                    continue;
                Message &m = mReceived[size_t(slot)];
                m.size = std::min(event.size, m.bytes.size());
                std::copy(event.buffer, event.buffer + m.size, m.bytes.begin());
                m.time = jack_last_frame_time(get()) + event.time;
                mReceivedCount.store(slot + 1);
            }
        }
    }

    static void OnClient(const char *name, int registered, void *self)
    {
        auto *c = static_cast<TestClient *>(self);
        std::lock_guard<std::mutex> lock(c->mEventsMutex);
        c->mClientEvents.emplace_back(name, registered != 0);
    }

    size_t mOutputCount = 0;                            // audio outputs [ports]
    bool mMidi = false;                                 // with the MIDI ports
    jack_port_t *mMidiOut = nullptr, *mMidiIn = nullptr;   // owned by the client; null without MIDI
    std::atomic<double> mSine{0.0};                     // amplitude of the outputs' sine
    double mPhase = 0.0;                                // process thread [radians]
    std::atomic<int> mStall{0};                         // [ms] the next cycle waits
    std::array<std::atomic<unsigned char>, 3> mPending{};   // the message the next cycle sends
    std::atomic<int> mPendingSize{0};                   // [bytes] of it; 0 none
    std::atomic<jack_nframes_t> mMidiSentAt{0};         // [frames] the cycle that sent the last one
    std::array<Message, kMaxMessages> mReceived{};      // messages received, in order
    std::atomic<int> mReceivedCount{0};
    std::mutex mEventsMutex;                            // guards mClientEvents
    std::vector<std::pair<std::string, bool>> mClientEvents;   // clients (un)registered, by name
};

// PipeWire makes and drops links and ports a little after the call that asked for them: what the
// server shows once it is as expected, or 2 s have passed.
std::vector<std::string> SettledConnections(const TestClient &client, const std::string &port,
                                            const std::vector<std::string> &expected)
{
    WaitUntil([&] { return livetest::Connections(client.get(), port) == expected; }, 2s);
    return livetest::Connections(client.get(), port);
}
bool PortSettles(const TestClient &client, const std::string &port, bool exists)
{
    return WaitUntil([&] { return client.hasPort(port) == exists; }, 2s);
}

// The JACK library is PipeWire's (the script's PipeWire runs put it first on the library path):
// a private jackd is out of its reach, and it tells its clients of no xruns.
bool UnderPipeWire() { return std::getenv("PIPEWIRE_REMOTE") != nullptr; }

// ---- A JACK server of the test's own ----

// jackd on its dummy backend under a name of its own, which JACK_DEFAULT_SERVER names from the
// first start until the object goes (the script's server comes back then). The server ends with
// the test process, should that crash.
class PrivateServer
{
public:
    ~PrivateServer()
    {
        Stop();
        if (!mName.empty())
            setenv("JACK_DEFAULT_SERVER", mOldServer.c_str(), 1);
    }

    // False when it ended or did not answer within 20 s.
    bool Start(unsigned rate, unsigned period)
    {
        if (mName.empty())
        {
            mName = "brisamund-jack-test-" + std::to_string(getpid());
            if (const char *old = std::getenv("JACK_DEFAULT_SERVER"))
                mOldServer = old;
        }
        setenv("JACK_DEFAULT_SERVER", mName.c_str(), 1);
        const std::string r = std::to_string(rate), p = std::to_string(period);
        mPid = fork();
        if (mPid == 0)
        {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execlp("jackd", "jackd", "--no-realtime", "-n", mName.c_str(), "-d", "dummy", "-r", r.c_str(), "-p",
                   p.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        if (mPid < 0)
            return false;
        // The socket first: a client that asks earlier only gets libjack's complaints. A server
        // that ends meanwhile ends the wait.
        const std::string socket = "/dev/shm/jack_" + mName + "_" + std::to_string(getuid()) + "_0";
        const auto runsAnd = [this](auto ready) {
            return WaitUntil([&] { return !running() || ready(); }, 20s) && running();
        };
        return runsAnd([&] { return access(socket.c_str(), F_OK) == 0; }) &&
               runsAnd([] { return livetest::OpenJackClient("answer") != nullptr; });
    }
    // Ends the server (SIGTERM) and waits for it; JACK_DEFAULT_SERVER still names it.
    void Stop()
    {
        if (mPid <= 0)
            return;
        kill(mPid, SIGTERM);
        waitpid(mPid, nullptr, 0);
        mPid = -1;
    }

private:
    // Whether the server still runs; one that ended is reaped, so that Stop leaves its pid alone.
    bool running()
    {
        if (mPid > 0 && waitpid(mPid, nullptr, WNOHANG) != 0)
            mPid = -1;
        return mPid > 0;
    }

    std::string mName;        // the server's name; "" before the first start
    std::string mOldServer;   // JACK_DEFAULT_SERVER before it
    pid_t mPid = -1;          // the server's process; -1 when none runs
};

// ---- The driver's side ----

// The stream callback of the driver tests: input channel 1 to both outputs (channel 2 to the
// second when there is one); the frame counts and statuses seen.
struct PassThrough
{
    unsigned inputs = 1;                    // channels of the stream's input side
    std::atomic<long> callbacks{0};
    std::atomic<unsigned> lastFrames{0};    // [frames]
    std::atomic<long> lostData{0};          // callbacks with a non-zero status

    static int Callback(void *output, void *input, unsigned frames, double, unsigned status, void *data)
    {
        auto *p = static_cast<PassThrough *>(data);
        auto *out = static_cast<double *>(output);
        const auto *in = static_cast<const double *>(input);
        for (unsigned ch = 0; ch < 2; ch++)
            for (unsigned i = 0; i < frames; i++)
                out[ch * frames + i] = in ? in[(ch < p->inputs ? ch : 0) * frames + i] : 0.0;
        p->lastFrames.store(frames);
        if (status != 0)
            p->lostData.fetch_add(1);
        p->callbacks.fetch_add(1);
        return 0;
    }
};

// The device id of the name; -1 when the driver does not list it.
int DeviceId(AudioDriver &driver, const std::string &name)
{
    for (unsigned id = 0, n = driver.GetDeviceCount(); id < n; id++)
        if (driver.GetDeviceInfo(id).name == name)
            return int(id);
    return -1;
}

std::vector<std::string> DeviceNames(AudioDriver &driver)
{
    std::vector<std::string> names;
    for (unsigned id = 0, n = driver.GetDeviceCount(); id < n; id++)
        names.push_back(driver.GetDeviceInfo(id).name);
    return names;
}

// Opens and starts a stream of `inputs` channels from the input device's first channel and two
// to the output device's; false when the driver refused.
bool RunStream(AudioDriver &driver, const std::string &in, unsigned inFirst, unsigned inputs, const std::string &out,
               unsigned outFirst, PassThrough *pass, unsigned *frames = nullptr)
{
    const int inId = DeviceId(driver, in), outId = DeviceId(driver, out);
    if (inId < 0 || outId < 0)
        return false;
    pass->inputs = inputs;
    unsigned granted = 512;
    const unsigned rate = driver.GetDeviceInfo(unsigned(inId)).preferredSampleRate;
    if (!driver.OpenStream({unsigned(outId), 2, outFirst}, {unsigned(inId), inputs, inFirst}, rate, &granted,
                           PassThrough::Callback, pass))
        return false;
    if (frames)
        *frames = granted;
    return driver.StartStream();
}

// Whether noise fed to the first input of the driver's stream (a PassThrough) comes out of both
// outputs in that same cycle and at the same frame, equal to the feed: no period added.
testing::AssertionResult NoAddedLatency(const livetest::JackWatcher &watcher)
{
    const livetest::LiveMeasure m = livetest::MeasureThroughJack(watcher, "Brisamund", {1.0}, {1.0}, 10s);
    if (m.matched && m.left.lag == 0 && m.right.lag == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "period " << watcher.period() << ": " << m;
}

// The feed that the test's client sends to the driver, and in the same cycle straight to its
// recorder, arrives through the driver in that same cycle.
TEST(JackDriverTest, EachCycleIsProcessedInThatCycle)
{
    ASSERT_TRUE(RequireJackServer());
    livetest::JackWatcher watcher;
    ASSERT_TRUE(watcher.open("watcher"));
    PassThrough pass;   // before the driver, whose stream may still run when an assertion ends the test
    std::unique_ptr<AudioDriver> driver = MakeJackDriver();
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(RunStream(*driver, "system", 0, 1, "system", 0, &pass));
    EXPECT_TRUE(NoAddedLatency(watcher));
}

// Devices are the other clients, each once and by its exact name: a name that another one begins
// with, or one with a pattern's characters, connects to its own ports only; the channels count
// from the first channel given; our own client is never listed or connected to.
TEST(JackDriverTest, DevicesAreClientsConnectedByTheirExactNames)
{
    ASSERT_TRUE(RequireJackServer());
    // The longer names first, so that their ports come first in the server's list.
    TestClient feed, feed2, dotted, sink, sink2;
    ASSERT_TRUE(feed2.open("feed-2", 2, 0, false));
    ASSERT_TRUE(feed.open("feed", 2, 0, false));
    ASSERT_TRUE(dotted.open("fe.d", 2, 0, false));
    ASSERT_TRUE(sink2.open("sink-2", 0, 2, false));
    ASSERT_TRUE(sink.open("sink", 0, 3, false));
    PassThrough pass;
    std::unique_ptr<AudioDriver> driver = MakeJackDriver();
    ASSERT_NE(driver, nullptr);

    const std::vector<std::string> names = DeviceNames(*driver);
    for (const char *name : {"system", "feed", "feed-2", "fe.d", "sink", "sink-2"})
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;

    struct Case
    {
        const char *input;
        unsigned inFirst, inputs;
        const char *output;
        unsigned outFirst;
        std::vector<std::string> inputPorts, outputPorts;   // what inport 0 .. and outport 0, 1 connect to
    };
    const Case cases[] = {
        {"feed", 0, 2, "sink", 0, {"feed:out_1", "feed:out_2"}, {"sink:in_1", "sink:in_2"}},
        {"feed-2", 0, 1, "sink", 1, {"feed-2:out_1"}, {"sink:in_2", "sink:in_3"}},
        {"fe.d", 1, 1, "sink-2", 0, {"fe.d:out_2"}, {"sink-2:in_1", "sink-2:in_2"}},
        {"system", 0, 2, "system", 0, {"system:capture_1", "system:capture_2"},
         {"system:playback_1", "system:playback_2"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::string(c.input) + " to " + c.output);
        ASSERT_TRUE(RunStream(*driver, c.input, c.inFirst, c.inputs, c.output, c.outFirst, &pass));
        for (size_t ch = 0; ch < c.inputPorts.size(); ch++)
        {
            const std::string port = "Brisamund:inport " + std::to_string(ch);
            EXPECT_EQ(SettledConnections(feed, port, {c.inputPorts[ch]}), std::vector<std::string>{c.inputPorts[ch]});
        }
        EXPECT_FALSE(feed.hasPort("Brisamund:inport " + std::to_string(c.inputPorts.size())));
        for (size_t ch = 0; ch < 2; ch++)
        {
            const std::string port = "Brisamund:outport " + std::to_string(ch);
            EXPECT_EQ(SettledConnections(feed, port, {c.outputPorts[ch]}), std::vector<std::string>{c.outputPorts[ch]});
        }
        // Listed while a stream runs too: never our own client.
        const std::vector<std::string> listed = DeviceNames(*driver);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), "Brisamund"), 0);
        driver->CloseStream();
        EXPECT_TRUE(PortSettles(feed, "Brisamund:outport 0", false)) << "closing the stream takes its ports away";
    }

    // Device ids name the clients listed last: one that goes meanwhile moves no other.
    const int feedId = DeviceId(*driver, "feed"), sinkId = DeviceId(*driver, "sink");
    feed2.close();
    ASSERT_TRUE(driver->OpenStream({unsigned(sinkId), 2, 0}, {unsigned(feedId), 1, 0}, feed.rate(), nullptr,
                                   PassThrough::Callback, &pass));
    ASSERT_TRUE(driver->StartStream());
    EXPECT_EQ(SettledConnections(feed, "Brisamund:inport 0", {"feed:out_1"}), std::vector<std::string>{"feed:out_1"});
    driver->CloseStream();

    // Channels past the device's last port open nothing.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RunStream(*driver, "feed", 1, 2, "sink", 0, &pass));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("\"feed\" has 2 capture ports"), std::string::npos);
    EXPECT_FALSE(driver->IsStreamOpen());
}

// The server's rate is each device's only rate and its own; its period is the fixed buffer size
// and the frame count granted; another rate opens nothing, with a line; an xrun reaches the
// callback's status.
TEST(JackDriverTest, ReportsTheServersRateAndPeriod)
{
    ASSERT_TRUE(RequireJackServer());
    TestClient watcher;
    ASSERT_TRUE(watcher.open("watcher", 0, 0, false));
    PassThrough pass;
    std::unique_ptr<AudioDriver> driver = MakeJackDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->GetKind(), kDriverJACK);
    const int system = DeviceId(*driver, "system");
    ASSERT_GE(system, 0);
    const AudioDeviceInfo info = driver->GetDeviceInfo(unsigned(system));
    EXPECT_TRUE(info.probed);
    EXPECT_EQ(info.sampleRates, std::vector<unsigned>{watcher.rate()});
    EXPECT_EQ(info.preferredSampleRate, watcher.rate());
    EXPECT_EQ(info.inputChannels, livetest::ClientPorts(watcher.get(), "system", JackPortIsOutput).size());
    EXPECT_EQ(info.outputChannels, livetest::ClientPorts(watcher.get(), "system", JackPortIsInput).size());
    EXPECT_GE(info.inputChannels, 2u);
    EXPECT_TRUE(info.isDefaultInput);
    EXPECT_TRUE(info.isDefaultOutput);
    const AudioDeviceInfo other = driver->GetDeviceInfo(unsigned(DeviceId(*driver, "watcher")));
    EXPECT_FALSE(other.isDefaultInput || other.isDefaultOutput);
    EXPECT_EQ(driver->GetFixedBufferSize(), watcher.period());

    unsigned frames = 512;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(driver->OpenStream({unsigned(system), 2, 0}, {unsigned(system), 2, 0}, watcher.rate() + 1, &frames,
                                    PassThrough::Callback, &pass));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("the server runs at " + std::to_string(watcher.rate())),
              std::string::npos);
    EXPECT_FALSE(driver->IsStreamOpen());
    ASSERT_TRUE(RunStream(*driver, "system", 0, 2, "system", 0, &pass, &frames));
    EXPECT_EQ(frames, watcher.period());
    EXPECT_TRUE(WaitUntil([&] { return pass.callbacks.load() > 3; }, 10s));
    EXPECT_EQ(pass.lastFrames.load(), watcher.period());

    // A cycle that a client holds up is an xrun: the next callback hears of it.
    if (UnderPipeWire())
        return;
    const long lost = pass.lostData.load();
    watcher.stall(100);
    EXPECT_TRUE(WaitUntil([&] { return pass.lostData.load() > lost; }, 10s)) << "no callback reported the xrun";
}

// The cases that change or stop their server: each on a private jackd.
class PrivateJackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (UnderPipeWire())
            GTEST_SKIP() << "a private jackd is out of reach of PipeWire's JACK library";
        ASSERT_TRUE(server.Start(48000, 256));
    }

    PrivateServer server;
};

// A new period from another client reaches the driver's fixed buffer size and its callback, and
// the stream stays without added latency.
TEST_F(PrivateJackTest, FollowsABufferSizeChange)
{
    livetest::JackWatcher watcher;
    ASSERT_TRUE(watcher.open("watcher"));
    PassThrough pass;
    std::unique_ptr<AudioDriver> driver = MakeJackDriver();
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(RunStream(*driver, "system", 0, 1, "system", 0, &pass));
    ASSERT_TRUE(WaitUntil([&] { return pass.lastFrames.load() == 256; }, 10s));
    ASSERT_EQ(jack_set_buffer_size(watcher.get(), 128), 0);
    EXPECT_TRUE(WaitUntil([&] { return driver->GetFixedBufferSize() == 128 && pass.lastFrames.load() == 128; }, 10s))
        << "buffer size " << driver->GetFixedBufferSize() << ", callback frames " << pass.lastFrames.load();
    EXPECT_TRUE(NoAddedLatency(watcher));
}

// The server going away stops the stream with one line; stopping, closing, a restart while it is
// gone and the teardown all return; once a server runs again the same driver opens a stream on it.
TEST_F(PrivateJackTest, TheServerGoingAwayStopsTheStreamAndNothingHangs)
{
    PassThrough pass;
    std::unique_ptr<AudioDriver> driver = MakeJackDriver();
    ASSERT_NE(driver, nullptr);
    std::unique_ptr<MidiInputPort> midiIn = MakeJackMidiInput();
    ASSERT_NE(midiIn, nullptr);
    ASSERT_TRUE(midiIn->OpenVirtualPort("To Brisamund"));
    ASSERT_TRUE(RunStream(*driver, "system", 0, 2, "system", 0, &pass));
    ASSERT_TRUE(WaitUntil([&] { return pass.callbacks.load() > 3; }, 10s));

    testing::internal::CaptureStderr();
    server.Stop();
    EXPECT_TRUE(WaitUntil([&] { return !driver->IsStreamRunning(); }, 10s));
    {
        HangGuard guard("the teardown after the server went", 20);
        EXPECT_TRUE(driver->StopStream());
        driver->CloseStream();
        EXPECT_FALSE(driver->IsStreamOpen());
        EXPECT_FALSE(RunStream(*driver, "system", 0, 2, "system", 0, &pass)) << "no server, no stream";
        midiIn->ClosePort();
        midiIn.reset();
        EXPECT_EQ(MakeJackDriver(), nullptr);
    }
    const std::string console = testing::internal::GetCapturedStderr();
    const std::string line = "JACK: the server shut our client down";
    ASSERT_NE(console.find(line), std::string::npos) << console;
    EXPECT_EQ(console.find(line, console.find(line) + 1), std::string::npos) << "one line: " << console;
    EXPECT_NE(console.find("couldn't open the JACK audio driver (no JACK server is running): no audio"),
              std::string::npos)
        << console;
    EXPECT_EQ(console.find("Cannot connect to server"), std::string::npos) << "libjack's lines left out: " << console;

    ASSERT_TRUE(server.Start(48000, 256));
    {
        HangGuard guard("a restart on the new server", 20);
        pass.callbacks.store(0);
        ASSERT_TRUE(RunStream(*driver, "system", 0, 2, "system", 0, &pass));
        EXPECT_TRUE(WaitUntil([&] { return pass.callbacks.load() > 3; }, 10s));
        driver.reset();
    }
}

// MIDI on JACK is served from the application's own client: the other clients' ports are listed
// (ours never), a port opened by index is connected to the one listed, messages arrive with the
// ignored kinds left out, and one passed through reaches its destination in the same cycle.
TEST(JackMidiTest, PortsAreServedFromTheApplicationsClient)
{
    ASSERT_TRUE(RequireJackServer());
    TestClient source, sink;   // two clients: one that both sent and received would close a loop
    ASSERT_TRUE(source.open("midisource", 0, 0, true));
    ASSERT_TRUE(sink.open("midisink", 0, 0, true));
    std::unique_ptr<MidiInputPort> input = MakeJackMidiInput();
    std::unique_ptr<MidiOutputPort> output = MakeJackMidiOutput();
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);

    const auto index = [](MidiPort &port, const std::string &name) {
        for (unsigned i = 0, n = port.GetPortCount(); i < n; i++)
        {
            EXPECT_EQ(port.GetPortName(i).rfind("Brisamund:", 0), std::string::npos) << "our own port listed";
            if (port.GetPortName(i) == name)
                return int(i);
        }
        return -1;
    };
    ASSERT_TRUE(output->OpenVirtualPort("From Brisamund"));   // listed nowhere: it is ours
    const int from = index(*input, "midisource:midi_out");
    ASSERT_GE(from, 0);
    output->ClosePort();
    const int to = index(*output, "midisink:midi_in");
    ASSERT_GE(to, 0);

    struct Thru
    {
        MidiOutputPort *output;
        std::atomic<int> count{0};
        std::array<unsigned char, 3> first{};
    } thru{output.get()};
    input->SetCallback(
        [](double, const unsigned char *message, size_t size, void *data) {
            auto *t = static_cast<Thru *>(data);
            if (t->count.load() == 0)
                std::copy(message, message + std::min<size_t>(size, 3), t->first.begin());
            t->count.fetch_add(1);
            t->output->sendMessage(message, size);
        },
        &thru);
    input->IgnoreTypes(true, true, true);
    ASSERT_TRUE(input->OpenPort(unsigned(from), "RtMidi Input"));
    ASSERT_TRUE(output->OpenPort(unsigned(to), "RtMidi Output"));
    EXPECT_EQ(SettledConnections(sink, "Brisamund:RtMidi Input", {"midisource:midi_out"}),
              std::vector<std::string>{"midisource:midi_out"});
    EXPECT_EQ(SettledConnections(sink, "Brisamund:RtMidi Output", {"midisink:midi_in"}),
              std::vector<std::string>{"midisink:midi_in"});

    source.sendMidi({0xF8});   // timing clock: ignored
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    source.sendMidi({0x90, 60, 100});
    ASSERT_TRUE(WaitUntil([&] { return !sink.midiReceived().empty(); }, 10s));
    EXPECT_EQ(thru.count.load(), 1);
    EXPECT_EQ(thru.first, (std::array<unsigned char, 3>{0x90, 60, 100}));
    const std::vector<TestClient::Message> received = sink.midiReceived();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].size, 3u);
    EXPECT_EQ(received[0].bytes, (std::array<unsigned char, 3>{0x90, 60, 100}));
    EXPECT_EQ(received[0].time, source.lastMidiSent()) << "passed through in the cycle it arrived";

    input->CancelCallback();
    input->ClosePort();
    output->ClosePort();
    EXPECT_TRUE(PortSettles(sink, "Brisamund:RtMidi Input", false));
    EXPECT_TRUE(PortSettles(sink, "Brisamund:RtMidi Output", false));
    const unsigned char note[] = {0x80, 60, 0};
    EXPECT_FALSE(output->sendMessage(note, sizeof note)) << "a closed port sends nothing";
}

// ---- The shell on JACK ----

class JackShellTest : public shelltest::ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        gAudioDriverFactory = MakeAudioDriver;   // the real drivers and MIDI ports
        gMidiFactory = MidiFactory{MakeMidiInput, MakeMidiOutput};
    }
};

// With MIDI on JACK (no ALSA sequencer) the application's one client serves audio and MIDI: from
// the launch through restarts the preferences make (the driver made again as Cancel does, the
// stream restarted as OK does, another driver and back) no client of ours opens or closes, so
// nothing of ours can break the server's graph; the teardown closes that one client.
TEST_F(JackShellTest, NoClientOfOursComesOrGoesAcrossRestarts)
{
    ASSERT_TRUE(RequireJackServer());
    if (access("/dev/snd/seq", F_OK) == 0)
        GTEST_SKIP() << "an ALSA sequencer is present: MIDI does not go to JACK";
    TestClient watcher;
    ASSERT_TRUE(watcher.open("watcher", 0, 0, false));
    gState.mDriverKind = kDriverJACK;
    SetStateText(gState.mSampleRateText, std::to_string(watcher.rate()).c_str());

    ASSERT_TRUE(TryToChangeAudioDriverType());
    ProbeAudioIO();
    ASSERT_TRUE(InitialiseMidi());
    ProbeMidiIO();
    ASSERT_TRUE(ChooseMidiInput("virtual input"));
    ASSERT_TRUE(ChooseMidiOutput("virtual output"));
    AdoptDefaultDevices();
    ASSERT_TRUE(TryToChangeAudio());
    EXPECT_TRUE(PortSettles(watcher, "Brisamund:To Brisamund", true));
    EXPECT_TRUE(PortSettles(watcher, "Brisamund:From Brisamund", true));

    for (int round = 0; round < 3; round++)
    {
        ASSERT_TRUE(TryToChangeAudioDriverType());   // Cancel and a driver chosen again
        ProbeAudioIO();
        ASSERT_TRUE(TryToChangeAudio());
        ASSERT_TRUE(TryToChangeAudio());   // OK and Apply
    }
    gState.mDriverKind = kDriverALSA;
    (void)TryToChangeAudioDriverType();   // there may be no ALSA device here: only the client matters
    ProbeAudioIO();
    gState.mDriverKind = kDriverJACK;
    ASSERT_TRUE(TryToChangeAudioDriverType());
    ProbeAudioIO();
    ASSERT_TRUE(TryToChangeAudio());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(gDAC->IsStreamRunning());
    ASSERT_TRUE(gDAC->StopStream());   // the callback's count is read once no callback runs
    EXPECT_GT(gVecElapsed, 3u) << "the stream ran after the restarts";
    EXPECT_TRUE(PortSettles(watcher, "Brisamund:To Brisamund", true));

    Cleanup();
    // Ours only: other programs may use the server meanwhile.
    const auto ours = [&] {
        std::vector<std::pair<std::string, bool>> events;
        for (const auto &event : watcher.clientEvents())
            for (const char *prefix : {"Brisamund", "RtMidi", "RtApiJack"})
                if (event.first.rfind(prefix, 0) == 0)
                    events.push_back(event);
        return events;
    };
    EXPECT_TRUE(WaitUntil([&] { return ours().size() >= 2; }, 10s));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<std::pair<std::string, bool>> openedAndClosed = {{"Brisamund", true}, {"Brisamund", false}};
    EXPECT_EQ(ours(), openedAndClosed);
}

// The engine on the server's stream: the shell lists the server's clients, starts the stream on a
// feeder's sine, and a separate recorder hears the convolved output. The server grants its period,
// not the 512 frames the settings ask for, and the signal vector is larger than what it grants.
TEST_F(JackShellTest, TheEngineRunsOnTheServersStream)
{
    ASSERT_TRUE(RequireJackServer());
    TestClient feeder;
    ASSERT_TRUE(feeder.open("ShellTestFeed", 2, 0, false));
    const unsigned rate = feeder.rate();
    livetest::JackRecorder recorder;   // records from a rewind once the stream runs
    ASSERT_TRUE(recorder.open("ShellTestRecord", {"in_1", "in_2"}, 2 * size_t(rate)));
    gMidiFactory = MidiFactory{};   // no MIDI
    gState.mDriverKind = kDriverJACK;
    ASSERT_TRUE(TryToChangeAudioDriverType());
    ASSERT_EQ(gDAC->GetKind(), kDriverJACK);
    ProbeAudioIO();
    const int feed = GetAudioDeviceID("ShellTestFeed");
    ASSERT_GE(feed, 0);
    EXPECT_NE(std::find(gAudioInputDevs.begin(), gAudioInputDevs.end(), unsigned(feed)), gAudioInputDevs.end());

    const std::string &root = plugintest::GeneratedRoot();
    ASSERT_FALSE(root.empty());
    gPluginInstance = plugintest::MakeEngine(root, double(rate));
    auto *plug = static_cast<Brisamund *>(gPluginInstance.get());
    SetStateText(gState.mInputDeviceName, "ShellTestFeed");
    SetStateText(gState.mOutputDeviceName, recorder.name().c_str());
    SetStateText(gState.mSampleRateText, std::to_string(rate).c_str());
    SetStateText(gState.mIOVectorSizeText, "512");
    SetStateText(gState.mSignalVectorSizeText, "512");
    feeder.playSine(0.1);
    ASSERT_TRUE(TryToChangeAudio());
    EXPECT_EQ(gIOVS, int(feeder.period())) << "the server's period, not the 512 asked for";
    EXPECT_EQ(plug->GetBlockSize(), 512);
    ASSERT_TRUE(plugintest::WaitUntilIdle(*plug));
    EXPECT_GT(plug->GetMixIR(0).getSize(), 1000u) << "the stream's start has the response designed at its rate";
    EXPECT_EQ(plug->GetDesignSampleRate(), double(rate));

    ProbeAudioIO();
    EXPECT_LT(GetAudioDeviceID("Brisamund"), 0) << "our own client is no device";

    recorder.rewind();
    EXPECT_TRUE(WaitUntil([&] { return recorder.frames() == recorder.capacity(); }, 20s));
    ASSERT_TRUE(gDAC->StopStream());   // the callback's count is read once no callback runs
    EXPECT_GT(gVecElapsed, kSilentCallbacks);
    // Frames with a magnitude above 1e-4 on either channel, the peak, and whether every sample
    // was finite.
    const size_t frames = recorder.frames();
    const std::vector<double> left = recorder.track(0, 0, frames), right = recorder.track(1, 0, frames);
    long loud = 0;
    for (size_t i = 0; i < frames; i++)
        loud += std::fabs(left[i]) > 1e-4 || std::fabs(right[i]) > 1e-4;
    const auto finite = [](double v) { return std::isfinite(v); };
    EXPECT_GT(loud, long(rate / 10)) << "callbacks " << gVecElapsed;
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), finite) && std::all_of(right.begin(), right.end(), finite));
    const double peak = std::max(convtest::peak(left), convtest::peak(right));
    EXPECT_GT(peak, 1e-3);
    EXPECT_LT(peak, 10.0);

    Cleanup();
    EXPECT_EQ(gDAC, nullptr);
}

} // namespace
