// The shell's audio, headless: the callback on its own (silence, fade-in, sub-blocks, mono,
// underflows), the device lists, and the stream's start and restart on a fake driver.
#include "tests/plugin/app_wrapper/ShellFixtures.h"

#include <cmath>
#include <cstring>

namespace {

using shelltest::Device;
using shelltest::FakeDrivers;
using shelltest::RecordingPlug;
using shelltest::TempHome;

class AudioTest : public shelltest::ShellTest
{
protected:
    // Runs the callback `count` times with frames frames; returns the last output.
    std::vector<double> run(unsigned frames, int count = 1, unsigned status = 0)
    {
        std::vector<double> out;
        for (int i = 0; i < count; i++)
        {
            out.assign(2 * frames, -7.0);
            AudioCallback(out.data(), input.data(), frames, 0.0, status, nullptr);
        }
        return out;
    }
    void prepare(int sigvs, unsigned maxFrames = 1024)
    {
        plug = installPlug();
        gSigVS = sigvs;
        gVecElapsed = 0;
        gFadeMult = 0.0;
        input.assign(2 * maxFrames, 0.5);
    }

    RecordingPlug *plug = nullptr;
    std::vector<double> input;
};

// 51 silent callbacks; the 52nd fades in from 1/512 at its first frame to exactly 1 at its last,
// the plug-in called every 32 frames; from then on the output is the plug-in's, at gain 1.
TEST_F(AudioTest, SilenceThenOneCallbackOfFadeIn)
{
    prepare(32);
    for (int i = 0; i < 51; i++)
    {
        const std::vector<double> out = run(512);
        ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return v == 0.0; })) << "callback " << i + 1;
    }
    EXPECT_TRUE(plug->takeCalls().empty());

    const std::vector<double> out = run(512);
    const std::vector<RecordingPlug::Call> calls = plug->takeCalls();
    ASSERT_EQ(calls.size(), 16u);
    // The buffers of the last run: outputs at out + frame, inputs at input + frame.
    for (size_t k = 0; k < calls.size(); k++)
    {
        EXPECT_EQ(calls[k].frames, 32);
        EXPECT_EQ(calls[k].in1, input.data() + 32 * k);
        EXPECT_EQ(calls[k].in2, input.data() + 512 + 32 * k);
    }
    EXPECT_DOUBLE_EQ(out[0], 1.0 / 512);
    EXPECT_DOUBLE_EQ(out[512], 1.0 / 512);
    EXPECT_DOUBLE_EQ(out[255], 256.0 / 512);
    EXPECT_EQ(out[511], 1.0);
    EXPECT_EQ(out[1023], 1.0);
    EXPECT_EQ(gFadeMult, 1.0);

    const std::vector<double> next = run(512);
    EXPECT_TRUE(std::all_of(next.begin(), next.end(), [](double v) { return v == 1.0; }));
    EXPECT_EQ(gVecElapsed, 53u);
}

// Sub-blocks for signal vectors and frame counts that do and do not divide: each sub-block lies
// inside the callback's buffers, they cover every frame, and nothing is written past them.
TEST_F(AudioTest, SubBlocksNeverReachPastTheDriversBuffers)
{
    struct Case
    {
        int sigvs;
        unsigned frames;
        std::vector<int> blocks;   // frames of each processing call
    };
    const std::vector<Case> cases = {
        {32, 512, std::vector<int>(16, 32)},
        {64, 100, {64, 36}},
        {512, 256, {256}},   // the driver granted fewer frames than the signal vector
        {32, 1, {1}},
        {1, 3, {1, 1, 1}},
        {128, 441, {128, 128, 128, 57}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sigvs << " / " << c.frames);
        prepare(c.sigvs);
        gVecElapsed = kSilentCallbacks;
        gFadeMult = 1.0;
        // Buffers exactly the driver's size, with guards after them.
        std::vector<double> in(2 * c.frames + 64, 0.5), out(2 * c.frames + 64, -7.0);
        AudioCallback(out.data(), in.data(), c.frames, 0.0, 0, nullptr);
        const std::vector<RecordingPlug::Call> calls = plug->takeCalls();
        std::vector<int> blocks;
        unsigned at = 0;
        for (const RecordingPlug::Call &call : calls)
        {
            blocks.push_back(call.frames);
            EXPECT_EQ(call.out1, out.data() + at);
            EXPECT_EQ(call.out2, out.data() + c.frames + at);
            at += unsigned(call.frames);
        }
        EXPECT_EQ(blocks, c.blocks);
        for (size_t i = 0; i < 2 * c.frames; i++)
            ASSERT_EQ(out[i], 1.0) << i;
        for (size_t i = 2 * c.frames; i < out.size(); i++)
            ASSERT_EQ(out[i], -7.0) << "written past the buffer at " << i;
    }
}

// The fade reaches exactly 1 and stays there for frame counts whose steps do not sum to 1 (at 480
// frames, 10 ms at 48 kHz, summing 1 / 480 ends just below 1, and one more step would hold the gain
// at 1 + 1 / 480 for the rest of the run).
TEST_F(AudioTest, FadeEndsAtExactlyOneForAnyFrameCount)
{
    for (unsigned frames : {480u, 882u, 10u, 1000u, 441u, 3u, 256u})
    {
        SCOPED_TRACE(frames);
        prepare(16);
        gVecElapsed = kSilentCallbacks;
        const std::vector<double> first = run(frames);
        EXPECT_EQ(first[frames - 1], 1.0);
        EXPECT_LE(*std::max_element(first.begin(), first.end()), 1.0);
        for (unsigned i = 1; i < frames; i++)
            ASSERT_GE(first[i], first[i - 1]) << "the fade falls at " << i;
        const std::vector<double> second = run(frames);
        EXPECT_TRUE(std::all_of(second.begin(), second.end(), [](double v) { return v == 1.0; }));
    }
}

TEST_F(AudioTest, MonoFeedsInputOneToBothPluginInputs)
{
    prepare(64);
    gVecElapsed = kSilentCallbacks;
    SetStateField(gState.mMonoInput, 1);
    run(128);
    std::vector<RecordingPlug::Call> calls = plug->takeCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].in1, input.data() + 64);
    EXPECT_EQ(calls[1].in2, input.data() + 64);
    SetStateField(gState.mMonoInput, 0);
    run(128);
    calls = plug->takeCalls();
    EXPECT_EQ(calls[1].in2, input.data() + 128 + 64);
}

// An underflow is counted on the audio thread and printed once by the main thread's report.
TEST_F(AudioTest, UnderflowsAreCountedThereAndPrintedHere)
{
    prepare(32);
    testing::internal::CaptureStderr();
    run(64, 3, 2);
    const std::string inCallback = testing::internal::GetCapturedStderr();
    EXPECT_EQ(inCallback, "");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ReportStreamUnderflows());
    EXPECT_FALSE(ReportStreamUnderflows());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Stream underflow detected!\n");
}

TEST_F(AudioTest, WithoutPluginTheOutputIsSilent)
{
    input.assign(128, 0.5);
    gVecElapsed = kSilentCallbacks + 5;
    std::vector<double> out(128, -7.0);
    AudioCallback(out.data(), input.data(), 64, 0.0, 0, nullptr);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return v == 0.0; }));
}

// ---- Devices ----

// Names cut after the last ": ", every device at its id in the name list, the unprobed and the
// ASIO stand-in in no list (with their line), input and output lists by channels, and under JACK
// our own client in no list.
TEST_F(AudioTest, DeviceListsFromTheDriver)
{
    struct Case
    {
        int kind;
        std::vector<AudioDeviceInfo> devices;
        std::vector<std::string> names;
        std::vector<unsigned> inputs, outputs;
        std::vector<std::string> lines;
    };
    const std::string longName(150, 'n');
    const std::vector<Case> cases = {
        {kDriverALSA,
         {Device("Maker: Card", 2, 2), Device("A: B: C", 1, 0), Device("hw:0,0", 0, 8), Device("NoSep", 4, 4),
          Device("Broken: Thing", 2, 2, {}, false), Device("Generic Low Latency ASIO Driver", 2, 2),
          Device(longName, 2, 2)},
         {"Card", "C", "hw:0,0", "NoSep", "Thing", "Generic Low Latency ASIO Driver", std::string(99, 'n')},
         {0, 1, 3, 6},
         {0, 2, 3, 6},
         {"Thing: Probe Status = Unsuccessful\n", "Generic Low Latency ASIO Driver: Probe Status = Unsuccessful\n"}},
        {kDriverJACK,
         {Device("system", 2, 2), Device("Brisamund", 2, 2), Device("Brisamund-01", 2, 2), Device("Brisamund Synth", 2, 0),
          Device("Brisamund-x", 0, 2)},
         {"system", "Brisamund", "Brisamund-01", "Brisamund Synth", "Brisamund-x"},
         {0, 3},
         {0, 4},
         {}},
        {kDriverPulseAudio, {Device("Brisamund", 2, 2)}, {"Brisamund"}, {0}, {0}, {}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.kind);
        FakeDrivers::devices()[c.kind] = c.devices;
        gState.mDriverKind = uint16_t(c.kind);
        ASSERT_TRUE(TryToChangeAudioDriverType());
        testing::internal::CaptureStderr();
        ProbeAudioIO();
        const std::string console = testing::internal::GetCapturedStderr();
        EXPECT_EQ(gAudioIDDevNames, c.names);
        EXPECT_EQ(gAudioInputDevs, c.inputs);
        EXPECT_EQ(gAudioOutputDevs, c.outputs);
        std::string lines;
        for (const std::string &line : c.lines)
            lines += line;
        EXPECT_EQ(console, lines);
    }
    EXPECT_EQ(GetAudioDeviceID("Brisamund"), 0);
    EXPECT_EQ(GetAudioDeviceID("nothing"), -1);
    EXPECT_EQ(GetAudioDeviceName(0), "Brisamund");
    EXPECT_EQ(GetAudioDeviceName(7), "");

    // No driver for a kind: no lists at all.
    gState.mDriverKind = kDriverALSA;
    FakeDrivers::devices().erase(kDriverALSA);
    EXPECT_FALSE(TryToChangeAudioDriverType());
    ProbeAudioIO();
    EXPECT_TRUE(gAudioIDDevNames.empty());
    EXPECT_FALSE(TryToChangeAudio());
}

// ---- The stream ----

class StreamTest : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        FakeDrivers::devices()[kDriverJACK] = {Device("system", 2, 2, {48000}), Device("Interface", 4, 6, {48000}),
                                               Device("Long: " + std::string(120, 'L'), 2, 2, {48000})};
        gState.mDriverKind = kDriverJACK;
        ASSERT_TRUE(TryToChangeAudioDriverType());
        ProbeAudioIO();
        plug = installPlug();
        SetStateText(gState.mInputDeviceName, "Interface");
        SetStateText(gState.mOutputDeviceName, "system");
        SetStateText(gState.mSampleRateText, "48000");
        SetStateText(gState.mIOVectorSizeText, "256");
        SetStateText(gState.mSignalVectorSizeText, "64");
        gState.mInputChannelLeft = 3;
        gState.mInputChannelRight = 4;
    }
};

TEST_F(StreamTest, StartsOnTheNamedDevicesAndChannels)
{
    driver()->grantFrames = 128;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(TryToChangeAudio());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\ntrying to start audio stream @ 48000 sr, 256 iovs, 64 sigvs\nindev = 1:Interface\noutdev = 0:system\n");
    ASSERT_EQ(driver()->opens.size(), 1u);
    const auto &open = driver()->opens[0];
    EXPECT_EQ(open.input.deviceId, 1u);
    EXPECT_EQ(open.input.nChannels, 2u);
    EXPECT_EQ(open.input.firstChannel, 2u);
    EXPECT_EQ(open.output.deviceId, 0u);
    EXPECT_EQ(open.output.firstChannel, 0u);
    EXPECT_EQ(open.sampleRate, 48000u);
    EXPECT_EQ(open.frames, 256u);
    EXPECT_EQ(gIOVS, 128) << "what the driver granted";
    EXPECT_EQ(driver()->log, (std::vector<std::string>{"open", "start"}));
    EXPECT_EQ(plug->GetBlockSize(), 64);
    EXPECT_EQ(plug->GetSampleRate(), 48000.0);
    EXPECT_EQ(plug->resets, 1);
    EXPECT_TRUE(StatesAreEqual(&gActiveState, &gState));

    // A device whose name was longer than the settings' field is found again under the cut name.
    char listed[AppState::kTextSize];
    SetStateText(listed, GetAudioDeviceName(2).c_str());
    SetStateText(gState.mOutputDeviceName, listed);
    EXPECT_TRUE(TryToChangeAudio());
    EXPECT_EQ(driver()->opens.back().output.deviceId, 2u);
}

// A restart while the stream runs aborts and closes it first, then starts again from silence.
TEST_F(StreamTest, RestartAbortsClosesAndResetsTheFade)
{
    ASSERT_TRUE(TryToChangeAudio());
    std::vector<double> out(512), in(512, 0.5);
    for (int i = 0; i < 60; i++)
        driver()->Run(out, in, 256);
    EXPECT_EQ(gFadeMult, 1.0);
    EXPECT_EQ(gVecElapsed, 60u);
    driver()->log.clear();
    ASSERT_TRUE(TryToChangeAudio());
    EXPECT_EQ(driver()->log, (std::vector<std::string>{"abort", "close", "open", "start"}));
    EXPECT_EQ(gVecElapsed, 0u);
    EXPECT_EQ(gFadeMult, 0.0);
    driver()->Run(out, in, 256);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return v == 0.0; }));
}

TEST_F(StreamTest, FailuresLeaveTheLastStartedSettings)
{
    ASSERT_TRUE(TryToChangeAudio());
    const AppState started = gActiveState;
    SetStateText(gState.mSampleRateText, "96000");

    driver()->failOpen = true;
    EXPECT_FALSE(TryToChangeAudio());
    EXPECT_TRUE(StatesAreEqual(&gActiveState, &started));
    EXPECT_FALSE(driver()->IsStreamOpen());

    driver()->failOpen = false;
    driver()->failStart = true;
    EXPECT_FALSE(TryToChangeAudio());
    EXPECT_TRUE(StatesAreEqual(&gActiveState, &started));
    EXPECT_FALSE(driver()->IsStreamOpen()) << "a stream that would not start is closed";

}

// A stored device that the driver does not list: the stream opens on the driver's default device
// of that side, with a line naming both, and the settings keep the name for when it is back. A
// side without any device opens nothing, with a line.
TEST_F(StreamTest, AMissingDeviceGivesWayToTheDefaultOne)
{
    driver()->devices[1].isDefaultInput = true;
    ProbeAudioIO();
    SetStateText(gState.mInputDeviceName, "Unplugged");
    SetStateText(gState.mOutputDeviceName, "Gone too");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(TryToChangeAudio());
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("no audio input device is named \"Unplugged\": using \"Interface\" (the settings keep "
                           "the name)\n"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("no audio output device is named \"Gone too\": using \"system\""), std::string::npos)
        << "no default output: the first one";
    EXPECT_EQ(driver()->opens.back().input.deviceId, 1u);
    EXPECT_EQ(driver()->opens.back().output.deviceId, 0u);
    EXPECT_STREQ(gState.mInputDeviceName, "Unplugged");
    EXPECT_STREQ(gActiveState.mInputDeviceName, "Unplugged");

    // The name of a device of the other side only is no device of this side.
    driver()->devices = {Device("Speaker", 0, 2, {48000}), Device("Mic", 1, 0, {48000})};
    ProbeAudioIO();
    SetStateText(gState.mInputDeviceName, "Speaker");
    SetStateText(gState.mOutputDeviceName, "Speaker");
    gState.mInputChannelLeft = 1;
    ASSERT_TRUE(TryToChangeAudio());
    EXPECT_EQ(driver()->opens.back().input.deviceId, 1u);

    driver()->devices = {Device("Speaker", 0, 2, {48000})};
    ProbeAudioIO();
    driver()->log.clear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(TryToChangeAudio());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "no audio input device is named \"Speaker\", and the driver lists no input device: no stream is open\n");
    EXPECT_EQ(driver()->log, (std::vector<std::string>{}));
}

// The stream follows the devices: the stored rate when both offer it, else the devices' own, with
// a line; the settings keep the stored rate, the last start records the rate it runs at.
TEST_F(StreamTest, TheRateFollowsTheDevices)
{
    struct Case
    {
        std::vector<unsigned> inRates, outRates;
        unsigned inOwn, outOwn;
        const char *stored;
        unsigned opened;   // 0: no stream
    };
    const std::vector<Case> cases = {
        {{44100, 48000}, {44100, 48000}, 48000, 48000, "44100", 44100},   // offered: as stored
        {{48000}, {48000}, 48000, 48000, "44100", 48000},                 // a JACK server at 48 kHz
        {{44100, 48000, 96000}, {48000, 96000}, 44100, 96000, "44100", 96000},   // the output's own
        {{44100, 48000}, {44100, 48000, 96000}, 48000, 96000, "22050", 48000},   // else the input's
        {{32000, 48000, 96000}, {32000, 48000, 96000}, 0, 0, "44100", 48000},    // else the nearest
        {{44100}, {48000}, 44100, 48000, "44100", 0},                      // nothing in common
        {{}, {48000}, 0, 48000, "44100", 44100},                           // no list: as stored
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.stored << " -> " << c.opened);
        driver()->devices = {Device("In", 2, 0, c.inRates, true, c.inOwn), Device("Out", 0, 2, c.outRates, true, c.outOwn)};
        ProbeAudioIO();
        SetStateText(gState.mInputDeviceName, "In");
        SetStateText(gState.mOutputDeviceName, "Out");
        SetStateText(gState.mSampleRateText, c.stored);
        gState.mInputChannelLeft = 1;
        driver()->opens.clear();
        testing::internal::CaptureStderr();
        const bool started = TryToChangeAudio();
        const std::string console = testing::internal::GetCapturedStderr();
        EXPECT_EQ(started, c.opened != 0);
        EXPECT_STREQ(gState.mSampleRateText, c.stored);
        if (c.opened == 0)
        {
            EXPECT_TRUE(driver()->opens.empty());
            EXPECT_EQ(console, "the audio devices \"In\" and \"Out\" share no sampling rate: no stream is open\n");
            continue;
        }
        ASSERT_EQ(driver()->opens.size(), 1u);
        EXPECT_EQ(driver()->opens[0].sampleRate, c.opened);
        EXPECT_EQ(plug->GetSampleRate(), double(c.opened));
        EXPECT_STREQ(gActiveState.mSampleRateText, std::to_string(c.opened).c_str());
        const std::string line = std::string("the audio devices do not offer ") + c.stored + " Hz: using " +
                                 std::to_string(c.opened) + " Hz, their own rate (the settings keep " + c.stored + ")\n";
        EXPECT_EQ(console.find(line) != std::string::npos, std::to_string(c.opened) != c.stored) << console;
    }
}

// A one-channel input device: a one-channel input side, both plug-in inputs on its channel with
// or without "Mono", and nothing read past the one channel the driver gives. A first channel past
// the device's channels opens nothing, with a line.
TEST_F(StreamTest, AOneChannelInputFeedsBothPluginInputs)
{
    driver()->devices.push_back(Device("USB Mic", 1, 0, {48000}));
    ProbeAudioIO();
    SetStateText(gState.mInputDeviceName, "USB Mic");
    gState.mInputChannelLeft = 1;
    gState.mInputChannelRight = 2;
    ASSERT_TRUE(TryToChangeAudio());
    EXPECT_EQ(driver()->opens.back().input.nChannels, 1u);
    EXPECT_EQ(driver()->opens.back().output.nChannels, 2u);
    EXPECT_EQ(gInputChannels, 1);
    gVecElapsed = kSilentCallbacks;
    for (uint16_t mono : {0, 1})
    {
        SetStateField(gState.mMonoInput, mono);
        std::vector<double> out(2 * 256), in(256, 0.5);   // exactly one channel
        driver()->Run(out, in, 256);
        const std::vector<RecordingPlug::Call> calls = plug->takeCalls();
        ASSERT_EQ(calls.size(), 4u);
        for (const RecordingPlug::Call &call : calls)
            EXPECT_EQ(call.in2, call.in1);
        EXPECT_EQ(calls.back().in1, in.data() + 192);
    }

    // Two-channel devices keep two channels, from the first one chosen.
    SetStateText(gState.mInputDeviceName, "Interface");
    gState.mInputChannelLeft = 3;
    ASSERT_TRUE(TryToChangeAudio());
    EXPECT_EQ(driver()->opens.back().input.nChannels, 2u);
    EXPECT_EQ(gInputChannels, 2);

    SetStateText(gState.mInputDeviceName, "USB Mic");
    gState.mInputChannelLeft = 2;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(TryToChangeAudio());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("input channel 2 is not one of the 1 of \"USB Mic\": no "
                                                           "stream is open\n"),
              std::string::npos);
}

// A driver that runs at one buffer size (JACK): the last start records that size, so that the
// preferences, which show it, find nothing changed.
TEST_F(StreamTest, AFixedBufferSizeIsTheOneInUse)
{
    driver()->fixedBuffer = 128;
    driver()->grantFrames = 128;
    ASSERT_TRUE(TryToChangeAudio());
    EXPECT_EQ(gIOVS, 128);
    EXPECT_STREQ(gState.mIOVectorSizeText, "256");
    EXPECT_STREQ(gActiveState.mIOVectorSizeText, "128");
}

// A new driver closes the old one's stream before it goes.
TEST_F(StreamTest, ChangingTheDriverClosesTheStream)
{
    ASSERT_TRUE(TryToChangeAudio());
    FakeDrivers::devices()[kDriverALSA] = {Device("hw", 2, 2)};
    shelltest::FakeAudioDriver::destroyedWithOpenStream() = true;
    gState.mDriverKind = kDriverALSA;
    ASSERT_TRUE(TryToChangeAudioDriverType());
    EXPECT_FALSE(shelltest::FakeAudioDriver::destroyedWithOpenStream());
    EXPECT_EQ(driver()->GetKind(), kDriverALSA);
    EXPECT_EQ(FakeDrivers::made().back(), kDriverALSA);
}

// The macOS defaults stand for the driver's default devices; a name the user chose does not.
TEST_F(StreamTest, ConstructionDefaultsBecomeTheDefaultDevices)
{
    TempHome home;
    ASSERT_EQ(LoadSettings(), 0);
    AudioDeviceInfo preferred = Device("Preferred", 2, 0);
    preferred.isDefaultInput = true;
    FakeDrivers::devices()[kDriverPulseAudio] = {Device("First", 2, 2), preferred};
    ASSERT_TRUE(TryToChangeAudioDriverType());
    ProbeAudioIO();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(AdoptDefaultDevices());
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(gState.mInputDeviceName, "Preferred");
    EXPECT_STREQ(gState.mOutputDeviceName, "First");
    EXPECT_NE(console.find("no audio device is named \"Built-in Input\": using the input \"Preferred\""),
              std::string::npos);
    EXPECT_NE(shelltest::ReadFile(home.settingsFile()).find("indev=Preferred\n"), std::string::npos);

    SetStateText(gState.mInputDeviceName, "Unplugged");
    EXPECT_FALSE(AdoptDefaultDevices());
    EXPECT_STREQ(gState.mInputDeviceName, "Unplugged");
}

// The callback on the driver's own thread while the main thread edits the settings the callback
// reads, restores a snapshot over them and restarts the stream (a race shows under
// ThreadSanitizer).
TEST_F(StreamTest, CallbackThreadAgainstSettingsChanges)
{
    ASSERT_TRUE(TryToChangeAudio());
    driver()->RunOnThread();
    const AppState snapshot = gState;
    for (int i = 0; i < 200; i++)
    {
        SetStateField(gState.mMonoInput, uint16_t(i & 1));
        SetStateField(gState.mMidiInputChannel, uint16_t(i % 17));
        AssignState(&gState, snapshot);
        if (i % 50 == 49)
        {
            ASSERT_TRUE(TryToChangeAudio());
            driver()->RunOnThread();
        }
    }
    const long before = driver()->blocksRun.load();
    for (int wait = 0; wait < 2000 && driver()->blocksRun.load() < before + 60; wait++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(driver()->blocksRun.load(), before + 60);
    (void)driver()->StopStream();
    EXPECT_FALSE(plug->takeCalls().empty()) << "the callback got past the silence";
}

} // namespace
