// Test helpers for the application shell, headless: a fake audio driver (a device table, recorded
// stream calls, a callback the test runs by hand or on a thread of the driver's own), fake MIDI
// ports, a plug-in that records what the shell hands it, a HOME of the test's own, and a fixture
// that puts the fakes in place and returns every global of the shell to its start afterwards.
//
// Threads: main thread, except FakeAudioDriver's own callback thread (RunOnThread).
#pragma once

#include "plugin/app_wrapper/app_main.h"
#include "tests/support/PluginFixtures.h"
#include "tests/support/TextFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace shelltest
{

// ---- A plug-in that records ----

class RecordingPlug : public IEffectStandalone
{
public:
    struct Call
    {
        double *in1, *in2, *out1, *out2;
        int frames;
    };

    RecordingPlug()
        : IEffectStandalone(IEffectInstanceInfo(), 1, "2-2", 1, "Test", "Test", "Test", 0x10000, 1, 2, 0, false, true,
                            false)
    {
    }

    // Audio thread: records the call and writes `value` to both outputs.
    void ProcessDoubleReplacing(double **inputs, double **outputs, int nFrames) override
    {
        {
            std::lock_guard<std::mutex> lock(mCallsMutex);
            calls.push_back({inputs[0], inputs[1], outputs[0], outputs[1], nFrames});
        }
        for (int i = 0; i < nFrames; i++)
        {
            outputs[0][i] = value;
            outputs[1][i] = value;
        }
    }
    void Reset() override { resets++; }
    void ProcessMidiMsg(IMidiMsg *msg) override { midi.push_back(*msg); }

    std::vector<Call> takeCalls()
    {
        std::lock_guard<std::mutex> lock(mCallsMutex);
        std::vector<Call> taken;
        taken.swap(calls);
        return taken;
    }

    double value = 1.0;              // what every processing call writes
    int resets = 0;
    std::vector<IMidiMsg> midi;      // what the MIDI callback delivered
    std::vector<Call> calls;         // processing calls, under mCallsMutex

private:
    std::mutex mCallsMutex;
};

// ---- A fake audio driver ----

class FakeAudioDriver : public AudioDriver
{
public:
    struct Open
    {
        AudioStreamParameters output, input;
        unsigned sampleRate, frames;
    };

    FakeAudioDriver(int kind, std::vector<AudioDeviceInfo> table) : devices(std::move(table)), mKind(kind) {}
    ~FakeAudioDriver() override
    {
        destroyedWithOpenStream() = mOpen;
        CloseStream();
    }
    // Whether the last fake driver deleted still had its stream open.
    static bool &destroyedWithOpenStream()
    {
        static bool open = false;
        return open;
    }

    int GetKind() const override { return mKind; }
    unsigned GetDeviceCount() override { return unsigned(devices.size()); }
    AudioDeviceInfo GetDeviceInfo(unsigned id) override
    {
        return id < devices.size() ? devices[id] : AudioDeviceInfo();
    }
    unsigned GetFixedBufferSize() override { return fixedBuffer; }
    bool OpenStream(const AudioStreamParameters &output, const AudioStreamParameters &input, unsigned sampleRate,
                    unsigned *frames, AudioStreamCallback callback, void *userData) override
    {
        log.push_back("open");
        opens.push_back({output, input, sampleRate, *frames});
        if (failOpen)
            return false;
        if (grantFrames)
            *frames = grantFrames;
        mFrames = *frames;
        mCallback = callback;
        mUserData = userData;
        mOpen = true;
        return true;
    }
    bool StartStream() override
    {
        log.push_back("start");
        if (failStart || !mOpen)
            return false;
        mRunning = true;
        return true;
    }
    bool StopStream() override
    {
        log.push_back("stop");
        EndThread();
        mRunning = false;
        return true;
    }
    bool AbortStream() override
    {
        log.push_back("abort");
        EndThread();
        mRunning = false;
        return true;
    }
    void CloseStream() override
    {
        if (!mOpen)
            return;
        EndThread();
        log.push_back("close");
        mOpen = mRunning = false;
    }
    bool IsStreamOpen() const override { return mOpen; }
    bool IsStreamRunning() const override { return mRunning; }

    // Runs the stream's callback once with the buffers (2 x frames each, not interleaved).
    int Run(std::vector<double> &output, std::vector<double> &input, unsigned frames, unsigned status = 0)
    {
        return mCallback(output.data(), input.data(), frames, 0.0, status, mUserData);
    }
    // Runs the callback on a thread of the driver's own, block after block of the granted size,
    // until the stream is stopped, aborted or closed.
    void RunOnThread()
    {
        mThreadRuns = true;
        mThread = std::thread([this] {
            std::vector<double> in(2 * size_t(mFrames), 0.25), out(2 * size_t(mFrames));
            while (mThreadRuns.load())
            {
                mCallback(out.data(), in.data(), mFrames, 0.0, 0, mUserData);
                blocksRun.fetch_add(1);
                std::this_thread::yield();
            }
        });
    }

    std::vector<AudioDeviceInfo> devices;
    std::vector<std::string> log;     // open, start, stop, abort, close
    std::vector<Open> opens;
    unsigned grantFrames = 0;         // frames the driver grants; 0: as asked
    unsigned fixedBuffer = 0;         // what GetFixedBufferSize says (a JACK server's size); 0 none
    bool failOpen = false;
    bool failStart = false;
    std::atomic<long> blocksRun{0};   // callbacks run by RunOnThread

private:
    void EndThread()
    {
        mThreadRuns = false;
        if (mThread.joinable())
            mThread.join();
    }

    int mKind;
    AudioStreamCallback mCallback = nullptr;
    void *mUserData = nullptr;
    unsigned mFrames = 0;
    bool mOpen = false;
    bool mRunning = false;
    std::atomic<bool> mThreadRuns{false};
    std::thread mThread;
};

inline AudioDeviceInfo Device(const std::string &name, unsigned inputs, unsigned outputs,
                              std::vector<unsigned> rates = {44100, 48000}, bool probed = true, unsigned preferred = 0)
{
    AudioDeviceInfo info;
    info.probed = probed;
    info.preferredSampleRate = preferred;
    info.name = name;
    info.inputChannels = inputs;
    info.outputChannels = outputs;
    info.sampleRates = std::move(rates);
    return info;
}

// The devices each driver kind offers; the factory makes a fake driver over them and keeps a
// pointer to the last one made (owned by gDAC).
struct FakeDrivers
{
    static std::map<int, std::vector<AudioDeviceInfo>> &devices()
    {
        static std::map<int, std::vector<AudioDeviceInfo>> table;
        return table;
    }
    static FakeAudioDriver *&last()
    {
        static FakeAudioDriver *driver = nullptr;
        return driver;
    }
    static std::vector<int> &made()
    {
        static std::vector<int> kinds;
        return kinds;
    }
    static std::unique_ptr<AudioDriver> Make(int kind)
    {
        made().push_back(kind);
        auto found = devices().find(kind);
        if (found == devices().end())
            return nullptr;
        auto driver = std::make_unique<FakeAudioDriver>(kind, found->second);
        last() = driver.get();
        return driver;
    }
};

// ---- Fake MIDI ports ----

template <class Base>
class FakeMidiPort : public Base
{
public:
    unsigned GetPortCount() override { return unsigned(ports.size()); }
    std::string GetPortName(unsigned index) override { return index < ports.size() ? ports[index] : ""; }
    bool OpenPort(unsigned index, const std::string &portName) override
    {
        log.push_back("open " + std::to_string(index) + " " + portName);
        return index < ports.size();
    }
    bool OpenVirtualPort(const std::string &portName) override
    {
        log.push_back("virtual " + portName);
        return true;
    }
    void ClosePort() override { log.push_back("close"); }

    std::vector<std::string> ports;
    std::vector<std::string> log;
};

class FakeMidiInput : public FakeMidiPort<MidiInputPort>
{
public:
    void SetCallback(MidiInputCallback cb, void *) override { callback = cb; }
    void CancelCallback() override
    {
        callback = nullptr;
        log.push_back("cancel");
    }
    void IgnoreTypes(bool sysex, bool timing, bool sensing) override { ignored = {sysex, timing, sensing}; }
    MidiInputCallback callback = nullptr;
    std::vector<bool> ignored;
};

class FakeMidiOutput : public FakeMidiPort<MidiOutputPort>
{
public:
    bool sendMessage(const unsigned char *message, size_t size) override
    {
        sent.emplace_back(message, message + size);
        return true;
    }
    std::vector<std::vector<unsigned char>> sent;
};

struct FakeMidi
{
    static std::vector<std::string> &inputPorts()
    {
        static std::vector<std::string> ports;
        return ports;
    }
    static std::vector<std::string> &outputPorts()
    {
        static std::vector<std::string> ports;
        return ports;
    }
    static bool &failInput()
    {
        static bool fail = false;
        return fail;
    }
    static bool &failOutput()
    {
        static bool fail = false;
        return fail;
    }
    static std::vector<std::string> &clients()
    {
        static std::vector<std::string> names;
        return names;
    }
    static std::unique_ptr<MidiInputPort> MakeInput(const char *client)
    {
        clients().push_back(client);
        if (failInput())
            return nullptr;
        auto port = std::make_unique<FakeMidiInput>();
        port->ports = inputPorts();
        return port;
    }
    static std::unique_ptr<MidiOutputPort> MakeOutput(const char *client)
    {
        clients().push_back(client);
        if (failOutput())
            return nullptr;
        auto port = std::make_unique<FakeMidiOutput>();
        port->ports = outputPorts();
        return port;
    }
    static FakeMidiInput *input() { return static_cast<FakeMidiInput *>(gMidiIn.get()); }
    static FakeMidiOutput *output() { return static_cast<FakeMidiOutput *>(gMidiOut.get()); }
};

// ---- Files and HOME ----

using testsupport::ReadFile;
using testsupport::WriteFile;

// A temporary folder that is HOME while the object lives (the old HOME comes back after).
class TempHome
{
public:
    TempHome()
    {
        if (const char *home = std::getenv("HOME"))
            mOldHome = home;
        setenv("HOME", mFolder.path().c_str(), 1);
    }
    ~TempHome()
    {
        if (mOldHome)
            setenv("HOME", mOldHome->c_str(), 1);
        else
            unsetenv("HOME");
    }
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    const std::string &path() const { return mFolder.path(); }
    std::string settingsFolder() const { return path() + "/.config/Brisamund"; }
    std::string settingsFile() const { return settingsFolder() + "/settings.ini"; }

private:
    plugintest::TempFolder mFolder;
    std::optional<std::string> mOldHome;
};

// The fakes in place of the driver and MIDI factories for the test's life; every global of the
// shell back at its start afterwards.
class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeDrivers::devices().clear();
        FakeDrivers::made().clear();
        FakeDrivers::last() = nullptr;
        FakeMidi::inputPorts().clear();
        FakeMidi::outputPorts().clear();
        FakeMidi::failInput() = FakeMidi::failOutput() = false;
        FakeMidi::clients().clear();
        gAudioDriverFactory = FakeDrivers::Make;
        gMidiFactory = MidiFactory{FakeMidi::MakeInput, FakeMidi::MakeOutput};
    }
    void TearDown() override
    {
        Cleanup();
        gAudioDriverFactory = MakeAudioDriver;
        gMidiFactory = MidiFactory{MakeMidiInput, MakeMidiOutput};
    }

    // gDAC as the fake it is.
    static FakeAudioDriver *driver() { return static_cast<FakeAudioDriver *>(gDAC.get()); }
    // Installs a recording plug-in as the shell's.
    static RecordingPlug *installPlug()
    {
        auto *plug = new RecordingPlug;
        gPluginInstance.reset(plug);
        return plug;
    }
};

} // namespace shelltest
