// IEffectStandalone: construction, the locked processing entry, the main-window resize and MIDI
// output through fake window and MIDI objects.
#include "framework/IEffectStandalone.h"

#include "tests/framework/MutexProbe.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace {

// Reports whatever rectangle the test sets and logs each move without applying it, so mRect stays
// the same after SetWindowPos.
class FakeWindow : public IMainWindow
{
public:
    struct Move
    {
        int x, y, width, height;
        bool operator==(const Move &) const = default;
    };
    bool GetWindowRect(Rect *rect) override
    {
        // Returns before writing, so the caller's rectangle keeps its old content when false is
        // returned.
        if (!mRect)
            return false;
        *rect = *mRect;
        return true;
    }
    void SetWindowPos(int x, int y, int width, int height) override { mMoves.push_back({x, y, width, height}); }

    std::optional<Rect> mRect;   // none: the window reports no rectangle
    std::vector<Move> mMoves;
};

class FakeMidiOut : public IMidiOutput
{
public:
    bool sendMessage(const unsigned char *message, size_t size) override
    {
        // The bytes are copied before the answer is given, so a refused message is logged as well.
        // The "port refuses" case depends on this.
        mSent.emplace_back(message, message + size);
        return mAccept;
    }
    std::vector<std::vector<unsigned char>> mSent;
    bool mAccept = true;
};

// Does nothing; it exists because some resize behaviour depends on a graphics host being attached.
class NullGraphics : public IAttachedGraphics
{
public:
    void SetParameterFromPlug(int, double, bool) override {}
    void PrepDraw() override {}
};

// Makes the MIDI ability selectable and watches the two overridable calls the tests care about,
// processing and window resizing.
class Plug : public IEffectStandalone
{
public:
    Plug(IEffectInstanceInfo info, bool midi)
        : IEffectStandalone(info, 2, "2-2", 1, "Brisamund", "", "Tolvane", 0x10000, 1, 2, 0, midi, true, false)
    {
    }
    void ProcessDoubleReplacing(double **inputs, double **outputs, int nFrames) override
    {
        // Checked before the base copies the channels, while the caller's lock is still in force.
        mHeldWhileProcessing = heldByThisThread(mPluginMutex);
        mProcessCalls++;
        IEffectStandalone::ProcessDoubleReplacing(inputs, outputs, nFrames);
    }
    void OnWindowResize() override { mWindowResizes++; }

    bool mHeldWhileProcessing = false;
    int mProcessCalls = 0;
    int mWindowResizes = 0;
};

TEST(IEffectStandalone, Construction)
{
    Plug plug(IEffectInstanceInfo{}, false);
    EXPECT_EQ(plug.GetHost(), kHostStandalone);
    // The host and API numbers are checked as plain integers, so a change in the order of either
    // enumeration fails here.
    EXPECT_EQ(int(plug.GetHost()), 24);
    EXPECT_EQ(int(plug.GetAPI()), 5);
    // The standalone is its own host, so the host version is the plug-in version given to the
    // constructor.
    EXPECT_EQ(plug.GetHostVersion(), 0x10000);
    EXPECT_EQ(plug.GetBlockSize(), 1024);
    for (int i = 0; i < 2; i++)
    {
        EXPECT_TRUE(plug.IsInChannelConnected(i));
        EXPECT_TRUE(plug.IsOutChannelConnected(i));
    }
    EXPECT_EQ(plug.GetSamplePos(), 0);
    EXPECT_EQ(plug.GetTempo(), 120.0);
    // 3/8 is an unusual start on purpose: if GetTimeSig wrote a common default such as 4/4, both
    // checks would fail.
    int numerator = 3, denominator = 8;
    plug.GetTimeSig(&numerator, &denominator);
    EXPECT_EQ(numerator, 3);
    EXPECT_EQ(denominator, 8);
}

TEST(IEffectStandalone, ProcessingHoldsTheMutexForOneCall)
{
    Plug plug(IEffectInstanceInfo{}, false);
    double in0[3] = {1, 2, 3}, in1[3] = {4, 5, 6}, out0[3] = {}, out1[3] = {};
    double *inputs[] = {in0, in1};
    double *outputs[] = {out0, out1};
    plug.LockMutexAndProcessDoubleReplacing(inputs, outputs, 3);
    EXPECT_EQ(plug.mProcessCalls, 1);
    EXPECT_TRUE(plug.mHeldWhileProcessing);
    // The lock must end with the call. The sample check after it shows that the second channel
    // really went through the base processing.
    EXPECT_FALSE(heldByThisThread(plug.GetMutex()));
    EXPECT_EQ(out1[2], 6.0);
}

TEST(IEffectStandalone, ResizeGraphicsMovesTheMainWindow)
{
    struct Case
    {
        const char *what;
        bool graphics;
        bool window;
        std::optional<IMainWindow::Rect> rect;
        std::vector<FakeWindow::Move> moves;
        int windowResizes;
    };
    // The expected move keeps this rectangle: 860 - 100 = 760 wide and 900 - 158 = 742 high, which
    // is 22 more than the 720 requested.
    const IMainWindow::Rect rect{100, 158, 860, 900};
    const Case cases[] = {
        {"window kept at its left and bottom edges", true, true, rect, {{100, 158, 760, 742}}, 1},
        {"no graphics host: nothing", false, true, rect, {}, 0},
        {"no main window: no move, still rebuilt", true, false, std::nullopt, {}, 1},
        {"window without a rectangle: no move, still rebuilt", true, true, std::nullopt, {}, 1},
    };
    for (const Case &c : cases)
    {
        Plug plug(IEffectInstanceInfo{}, false);
        FakeWindow window;
        window.mRect = c.rect;
        if (c.window)
            plug.SetMainWindow(&window);
        // The plug-in takes ownership of the host. Without one ResizeGraphics does nothing at all,
        // while a missing window only drops the move.
        if (c.graphics)
            plug.AttachGraphics(new NullGraphics);
        plug.ResizeGraphics(760, 720);
        EXPECT_EQ(window.mMoves, c.moves) << c.what;
        EXPECT_EQ(plug.mWindowResizes, c.windowResizes) << c.what;
    }
}

TEST(IEffectStandalone, SendMidiMsg)
{
    using Bytes = std::vector<unsigned char>;
    struct Case
    {
        const char *what;
        bool handlesMidi, output, accept;
        std::optional<uint16_t> channel;   // none: no channel setting
        IMidiMsg msg;
        bool result;
        // None means that nothing may reach the port. A refused message has bytes here and still a
        // false result.
        std::optional<Bytes> sent;
    };
    // Settings 1 to 16 replace the low four bits of the status with the setting minus one: 3 turns
    // 0x90 into 0x92, and 16 turns 0xB5 into 0xBF. With 0, 17 or no setting the status stays, as
    // it does for 0xF8, whose low bits are not a channel.
    const Case cases[] = {
        {"channel 3", true, true, true, 3, {0, 0x90, 60, 100}, true, Bytes{0x92, 60, 100}},
        {"all channels", true, true, true, 0, {0, 0x90, 60, 100}, true, Bytes{0x90, 60, 100}},
        {"no channel setting", true, true, true, std::nullopt, {0, 0x95, 60, 100}, true, Bytes{0x95, 60, 100}},
        {"channel 16", true, true, true, 16, {0, 0xB5, 7, 64}, true, Bytes{0xBF, 7, 64}},
        {"channel 17 is no channel", true, true, true, 17, {0, 0x90, 1, 2}, true, Bytes{0x90, 1, 2}},
        {"system message keeps its status", true, true, true, 3, {0, 0xF8, 0, 0}, true, Bytes{0xF8, 0, 0}},
        {"plug-in without MIDI", false, true, true, 3, {0, 0x90, 60, 100}, false, std::nullopt},
        {"no MIDI output", true, false, true, 3, {0, 0x90, 60, 100}, false, std::nullopt},
        {"port refuses", true, true, false, 0, {0, 0x80, 60, 0}, false, Bytes{0x80, 60, 0}},
    };
    for (const Case &c : cases)
    {
        FakeMidiOut out;
        out.mAccept = c.accept;
        // The plug-in is given a pointer to this variable and not its value, so it has to exist
        // until the message is sent.
        uint16_t setting = c.channel.value_or(0);
        IEffectInstanceInfo info;
        info.mMidiOut = c.output ? &out : nullptr;
        info.mMidiOutChannel = c.channel ? &setting : nullptr;
        Plug plug(info, c.handlesMidi);
        // Sends a copy, which leaves the table entry as the reference for checking that the
        // caller's status byte was not rewritten.
        IMidiMsg msg = c.msg;
        EXPECT_EQ(plug.SendMidiMsg(&msg), c.result) << c.what;
        if (c.sent)
        {
            ASSERT_EQ(out.mSent.size(), 1u) << c.what;
            EXPECT_EQ(out.mSent[0], *c.sent) << c.what;
        }
        else
            EXPECT_TRUE(out.mSent.empty()) << c.what;
        EXPECT_EQ(msg.mStatus, c.msg.mStatus) << c.what << ": the caller's message is not changed";
    }
}

TEST(IEffectStandalone, ChannelSettingIsReadAtEverySend)
{
    FakeMidiOut out;
    uint16_t setting = 0;
    IEffectInstanceInfo info;
    info.mMidiOut = &out;
    info.mMidiOutChannel = &setting;
    Plug plug(info, true);
    IMidiMsg msg(0, 0x90, 60, 100);
    plug.ProcessMidiMsg(&msg);
    // Changed after construction and between two sends: the first goes out as 0x90 and the second
    // as 0x91, so the setting cannot have been stored earlier.
    setting = 2;
    plug.ProcessMidiMsg(&msg);
    ASSERT_EQ(out.mSent.size(), 2u);
    EXPECT_EQ(out.mSent[0][0], 0x90);
    EXPECT_EQ(out.mSent[1][0], 0x91);
    EXPECT_FALSE(plug.SendMidiMsg(nullptr));
}

TEST(IEffectStandalone, SendSysEx)
{
    FakeMidiOut out;
    IEffectInstanceInfo info;
    info.mMidiOut = &out;
    // MIDI is switched off here, yet the message is expected to go out: unlike SendMidiMsg,
    // SendSysEx does not depend on that ability.
    Plug plug(info, false);
    const uint8_t bytes[] = {0xF0, 0x7E, 0x01, 0xF7};
    ISysEx sysex{0, 4, bytes};
    EXPECT_TRUE(plug.SendSysEx(&sysex));
    ASSERT_EQ(out.mSent.size(), 1u);
    EXPECT_EQ(out.mSent[0], (std::vector<unsigned char>{0xF0, 0x7E, 0x01, 0xF7}));
    // The data pointer is valid and only the size is 0, so it is the length that makes this call
    // fail.
    ISysEx empty{0, 0, bytes};
    EXPECT_FALSE(plug.SendSysEx(&empty));
    EXPECT_FALSE(plug.SendSysEx(nullptr));

    // Without a MIDI output even a well-formed message is reported as not sent.
    Plug silent(IEffectInstanceInfo{}, false);
    EXPECT_FALSE(silent.SendSysEx(&sysex));
}

}   // namespace
