// IEffectBase on a test plug-in that logs every OnParamChange with its source and counts Resets:
// channel strings, the parameter block, presets, the editor's parameter road and its locking,
// attaching the graphics host, block sizes and the base processing.
#include "framework/IEffectBase.h"

#include "tests/framework/MutexProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// Packs four letters with the first in the highest byte: 'T', 'l', 'B', 'r' become 0x546C4272.
// Only plain ASCII letters fit, because a negative char would sign-extend over the bytes above it.
constexpr int fourCC(char a, char b, char c, char d) { return (a << 24) | (b << 16) | (c << 8) | d; }

// Stands in for both a concrete plug-in and its host. The host calls are stubs or write to logs
// that the tests read back, and small accessors open the protected preset list and channel
// pointers.
class TestPlug : public IEffectBase
{
public:
    struct Event
    {
        int index;   // -1 for a Reset
        ParamChangeSource source;
        // The defaulted comparison lets whole event lists be checked with one EXPECT_EQ, which
        // covers order as well as content.
        bool operator==(const Event &) const = default;
    };

    // With the default 47 parameters a parameter block takes 47 * 8 = 376 bytes, the size many
    // tests below rely on. Changing the count means changing those numbers too.
    explicit TestPlug(int nParams = 47, const char *channelIO = "2-2", int nPresets = 3)
        : IEffectBase(nParams, channelIO, nPresets, "Brisamund", "", "Tolvane", 0x10203, fourCC('T', 'l', 'B', 'r'),
                      fourCC('T', 'o', 'l', 'v'), 5, false, true, false, kAPISA)
    {
        // Parameter 0 a switch, 10 an integer 1 .. 3 (so 0 limited to its range is 1), the others
        // doubles -50 .. 50 whose defaults differ from each other.
        for (int i = 0; i < NParams(); i++)
        {
            // The level defaults run from 0.5 for parameter 1 to 23 for parameter 46, all inside
            // the range, so a value that lands at a wrong index shows up in a comparison.
            if (i == 0)
                GetParam(i)->InitBool("switch", false);
            else if (i == 10)
                GetParam(i)->InitInt("count", 2, 1, 3);
            else
                GetParam(i)->InitDouble("level", i * 0.5, -50, 50, 0.01);
        }
    }

    void Reset() override
    {
        // The base runs first and the event is logged afterwards. The source stored with index -1
        // is a fixed filler and says nothing about what caused the Reset.
        IEffectBase::Reset();
        mEvents.push_back({-1, kChangeByReset});
        mResets++;
    }
    void OnParamChange(int index, ParamChangeSource source) override
    {
        // The mutex is recursive, so a caller on the same thread may already hold it. The log
        // entry and the mOnChange callback both run inside this lock.
        std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
        mEvents.push_back({index, source});
        if (mOnChange)
            mOnChange(index);
    }
    // With mFailSerialize set the chunk is not touched at all, which lets the preset tests expect
    // a size of 0 after a failed write.
    bool SerializeState(ByteChunk *chunk) override { return mFailSerialize ? false : IEffectBase::SerializeState(chunk); }
    void PresetsChangedByHost() override { mPresetsChanged++; }

    void BeginInformHostOfParamChange(int) override {}
    // Takes no lock of its own, so mOnInform sees the mutex exactly as the caller left it.
    void InformHostOfParamChange(int index, double normalized) override
    {
        mInformed.push_back({index, normalized});
        if (mOnInform)
            mOnInform(index);
    }
    void EndInformHostOfParamChange(int) override {}
    void InformHostOfProgramChange() override {}
    int GetSamplePos() override { return 0; }
    double GetTempo() override { return 120.0; }
    void GetTimeSig(int *, int *) override {}
    void GetTime(ITimeInfo *) override {}
    void ResizeGraphics(int, int) override {}
    // Keeps the pointer and not a copy, so a test can check that the very same message object came
    // through. The message must live as long as the test reads it.
    bool SendMidiMsg(IMidiMsg *msg) override
    {
        mSent.push_back(msg);
        return false;
    }

    // Gives write access to a preset, which the tests use to plant names and to damage chunks.
    // There is no range check, and a negative index would turn into a huge size_t.
    IPreset &Slot(int index) { return mPresetList[size_t(index)]; }
    double *InputPointer(int index) { return mInputPointers[size_t(index)]; }
    double *OutputPointer(int index) { return mOutputPointers[size_t(index)]; }

    // Counts parameter announcements only: Reset entries carry index -1 and add 0 to the sum.
    int Changes() const
    {
        int n = 0;
        for (const Event &e : mEvents)
            n += e.index >= 0;
        return n;
    }
    // Takes a snapshot of the plain, not normalized, values so that the state before and after a
    // call can be compared as a whole.
    std::vector<double> Values() const
    {
        std::vector<double> v;
        for (int i = 0; i < NParams(); i++)
            v.push_back(GetParam(i)->mValue);
        return v;
    }
    // Leaves mSent and mPresetsChanged as they are, so the preset counter runs on through a test
    // even when the log is cleared in between.
    void ClearLog()
    {
        mEvents.clear();
        mResets = 0;
        mInformed.clear();
    }

    std::vector<Event> mEvents;                      // every OnParamChange and Reset, in order
    int mResets = 0;
    std::vector<std::pair<int, double>> mInformed;   // InformHostOfParamChange calls
    std::vector<IMidiMsg *> mSent;
    std::function<void(int)> mOnChange, mOnInform;
    bool mFailSerialize = false;
    int mPresetsChanged = 0;
};

// Records what the plug-in pushes to its editor. The optional flag reports deletion, and the
// optional mutex turns on a check of the locking during each push.
class FakeGraphics : public IAttachedGraphics
{
public:
    struct Push
    {
        int index;
        double value;
        bool normalized;
    };
    explicit FakeGraphics(bool *deleted = nullptr, std::recursive_mutex *mutex = nullptr)
        : mDeleted(deleted), mMutex(mutex)
    {
    }
    ~FakeGraphics() override
    {
        if (mDeleted)
            *mDeleted = true;
    }
    void SetParameterFromPlug(int index, double value, bool normalized) override
    {
        mPushes.push_back({index, value, normalized});
        // The flag is only ever set and never cleared, so one unlocked push among 47 is enough to
        // be noticed. Without a mutex the check is skipped.
        if (mMutex && !heldByThisThread(*mMutex))
            mPushedWithoutMutex = true;
    }
    void PrepDraw() override { mPrepDraws++; }

    std::vector<Push> mPushes;
    int mPrepDraws = 0;
    bool mPushedWithoutMutex = false;
    bool *mDeleted;
    std::recursive_mutex *mMutex;
};

TEST(IEffectBase, Construction)
{
    const std::string longName(200, 'n');
    TestPlug plug;
    EXPECT_EQ(plug.NParams(), 47);
    EXPECT_EQ(plug.NPresets(), 3);
    EXPECT_STREQ(plug.GetEffectName(), "Brisamund");
    EXPECT_STREQ(plug.GetMfrName(), "Tolvane");
    EXPECT_EQ(plug.GetUniqueID(), fourCC('T', 'l', 'B', 'r'));
    EXPECT_EQ(plug.GetEffectVersion(), 0x10203);
    EXPECT_EQ(plug.GetHost(), kHostUninit);
    EXPECT_EQ(plug.GetAPI(), kAPISA);
    EXPECT_EQ(plug.GetSampleRate(), 44100.0);
    EXPECT_EQ(plug.GetBlockSize(), 0);
    EXPECT_EQ(plug.GetLatency(), 5);
    EXPECT_EQ(plug.GetCurrentPresetIdx(), 0);
    EXPECT_TRUE(plug.DoesStateChunks());
    EXPECT_FALSE(plug.DoesMIDI());
    EXPECT_EQ(plug.GetAttachedGraphics(), nullptr);
    for (int i = 0; i < plug.NPresets(); i++)
    {
        EXPECT_FALSE(plug.GetPreset(i)->mIsFilled);
        EXPECT_STREQ(plug.GetPreset(i)->mPresetName, "empty");
        EXPECT_EQ(plug.GetPreset(i)->mPresetChunk.Size(), 0);
    }
    // Both ends are tried: -1 lies just below the first parameter and 47 just past the last, and
    // each must give null instead of a stray pointer.
    EXPECT_EQ(plug.GetParam(-1), nullptr);
    EXPECT_EQ(plug.GetParam(47), nullptr);
    EXPECT_EQ(plug.GetPreset(3), nullptr);
    // The channel string alone connects nothing. A channel counts as connected only after the
    // connection call has been made for it.
    EXPECT_FALSE(plug.IsInChannelConnected(0));

    // The name carries a version suffix, so recognising the host cannot depend on an exact match
    // of the whole string.
    plug.SetHost("REAPER v7", 7);
    EXPECT_EQ(plug.GetHost(), kHostReaper);
    EXPECT_EQ(plug.GetHostVersion(), 7);
    plug.SetLatency(64);
    EXPECT_EQ(plug.GetLatency(), 64);

    // The smallest plug-in possible: no parameters, no presets and no channel string must still
    // construct, and the initialising loop then has nothing to do.
    TestPlug named(0, nullptr, 0);
    EXPECT_EQ(named.NParams(), 0);
    EXPECT_EQ(named.NPresets(), 0);
}

TEST(IEffectBase, ChannelIOStrings)
{
    struct Case
    {
        const char *text;
        std::vector<std::pair<int, int>> pairs;
        // The largest count on each side over all pairs, taken separately: "1-2 4-0" has 4 inputs
        // from its second pair and 2 outputs from its first.
        int inputs, outputs;
    };
    // A null string gives no pair, while an empty or unreadable one gives a single 0-0 pair. A
    // trailing space starts another 0-0 pair, a negative count becomes 0, and a number too large
    // for int makes the whole pair 0-0, including its readable 1.
    const Case cases[] = {
        {"2-2", {{2, 2}}, 2, 2},
        {"1-1 2-2", {{1, 1}, {2, 2}}, 2, 2},
        {"1-2 4-0", {{1, 2}, {4, 0}}, 4, 2},
        {nullptr, {}, 0, 0},
        {"", {{0, 0}}, 0, 0},
        {"x", {{0, 0}}, 0, 0},
        {"3", {{3, 0}}, 3, 0},
        {"2-2 ", {{2, 2}, {0, 0}}, 2, 2},
        {"-1-2", {{0, 2}}, 0, 2},
        {"99999999999-1", {{0, 0}}, 0, 0},
    };
    for (const Case &c : cases)
    {
        TestPlug plug(1, c.text, 0);
        // This has to stop the test on a mismatch, because the loop below uses the reported count
        // to index the expected pairs.
        ASSERT_EQ(plug.NChannelIO(), int(c.pairs.size())) << (c.text ? c.text : "null");
        for (int i = 0; i < plug.NChannelIO(); i++)
        {
            // No expected count is -1, so an output that GetChannelIO leaves unwritten fails the
            // comparison.
            int in = -1, out = -1;
            EXPECT_TRUE(plug.GetChannelIO(i, &in, &out));
            // The text can be streamed without a null check here, since the null string has no
            // pairs and never enters this loop.
            EXPECT_EQ(in, c.pairs[size_t(i)].first) << c.text << " pair " << i;
            EXPECT_EQ(out, c.pairs[size_t(i)].second) << c.text << " pair " << i;
        }
        // The first index past the end is refused, and with it null output pointers must be
        // harmless.
        EXPECT_FALSE(plug.GetChannelIO(plug.NChannelIO(), nullptr, nullptr));
        EXPECT_EQ(plug.NInChannels(), c.inputs) << (c.text ? c.text : "null");
        EXPECT_EQ(plug.NOutChannels(), c.outputs) << (c.text ? c.text : "null");
    }
}

// The parameter block: a table of chunks and start positions against the values and the position
// that UnserializeParams must leave, with the announcements it must make.
TEST(IEffectBase, UnserializeParamsCases)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char *what;
        std::vector<double> block;   // doubles appended after `header` bytes
        int header;                  // bytes in front of the block (and the start position)
        int start;
        // The position just after the block when all parameters were read, otherwise -1.
        int result;
        // Expected values from the initial ones (defaults of TestPlug).
        std::function<void(std::vector<double> &)> expect;
    };
    // Every entry differs from the parameter's default: levels are negative where the defaults are
    // positive, the switch goes from 0 to 1 and the count from 2 to 1. A parameter that was not
    // set is therefore visible.
    std::vector<double> full(47);
    for (int i = 0; i < 47; i++)
        full[size_t(i)] = (i == 0 || i == 10) ? 1 : -(i * 0.25);
    // Ten doubles are 80 bytes, so reading parameter 10 is the first read that runs out of data.
    std::vector<double> ten(full.begin(), full.begin() + 10);
    // The block goes on for 16 valid values after the NaN at index 3. They must not be applied,
    // which tells stopping apart from skipping one entry.
    std::vector<double> withNaN(full.begin(), full.begin() + 20);
    withNaN[3] = nan;
    std::vector<double> withInf(full.begin(), full.begin() + 20);
    withInf[5] = -inf;
    // Parameters 4, 10 and 0 leave their ranges above, below and above. Limiting is not a failure,
    // so this block is still read to its end.
    std::vector<double> tooLarge = full;
    tooLarge[4] = 1e6;
    tooLarge[10] = -7;
    tooLarge[0] = 3;

    // Results are byte positions: 376 for a block at 0 and 380 for one behind a 4-byte header. The
    // lambdas change a copy of the defaults into the expected values, so each names only what the
    // block affects.
    const Case cases[] = {
        {"full block", full, 0, 0, 376, [&](std::vector<double> &v) { v = full; }},
        {"after a header", full, 4, 4, 380, [&](std::vector<double> &v) { v = full; }},
        {"10 of 47: 0-9 set, 10 gets 0 limited, 11-46 kept", ten, 0, 0, -1,
         [&](std::vector<double> &v) {
             for (int i = 0; i < 10; i++)
                 v[size_t(i)] = full[size_t(i)];
             v[10] = 1;   // 0 limited to 1 .. 3
         }},
        {"values limited to the range", tooLarge, 0, 0, 376,
         [&](std::vector<double> &v) {
             v = tooLarge;
             v[4] = 50;
             v[10] = 1;
             v[0] = 1;
         }},
        {"NaN keeps its parameter and ends the block", withNaN, 0, 0, -1,
         [&](std::vector<double> &v) {
             for (int i = 0; i < 3; i++)
                 v[size_t(i)] = full[size_t(i)];
         }},
        {"infinity likewise", withInf, 0, 0, -1,
         [&](std::vector<double> &v) {
             for (int i = 0; i < 5; i++)
                 v[size_t(i)] = full[size_t(i)];
         }},
        {"negative start changes nothing", full, 0, -1, -1, [](std::vector<double> &) {}},
        {"start past the end: first parameter gets 0 limited", {}, 0, 8, -1,
         [](std::vector<double> &v) { v[0] = 0; }},
    };
    for (const Case &c : cases)
    {
        // A new plug-in for each case makes the defaults the starting point again and begins with
        // an empty log.
        TestPlug plug;
        ByteChunk chunk;
        // The filler is not zero, so a read that ignores the start position gets shifted bytes and
        // not the expected values.
        for (int i = 0; i < c.header; i++)
            ASSERT_GT(chunk.Append(uint8_t(0xAA)), 0);
        for (double d : c.block)
            ASSERT_GT(chunk.Append(d), 0);
        // Must be taken before UnserializeParams runs, because afterwards the initial values are
        // gone.
        std::vector<double> expected = plug.Values();
        c.expect(expected);

        // A failed or partial read still expects 47 announcements and a Reset, since some
        // parameters may already have changed by the time the failure is found.
        EXPECT_EQ(plug.UnserializeParams(&chunk, c.start), c.result) << c.what;
        EXPECT_EQ(plug.Values(), expected) << c.what;
        // Every parameter announced as recalled, in index order, then one Reset.
        ASSERT_EQ(plug.mEvents.size(), 48u) << c.what;
        for (int i = 0; i < 47; i++)
            EXPECT_EQ(plug.mEvents[size_t(i)], (TestPlug::Event{i, IEffectBase::kChangeByRecall})) << c.what;
        EXPECT_EQ(plug.mEvents.back().index, -1) << c.what;
        EXPECT_EQ(plug.mResets, 1) << c.what;
    }

    TestPlug plug;
    // A null chunk is the one failure that stays silent: no announcement and no Reset, unlike a
    // bad start position.
    EXPECT_EQ(plug.UnserializeParams(nullptr, 0), -1);
    EXPECT_TRUE(plug.mEvents.empty());
}

TEST(IEffectBase, SerializeParamsRoundTrip)
{
    TestPlug plug;
    ByteChunk chunk;
    // Four bytes in front show that SerializeParams appends to the chunk and does not clear it.
    ASSERT_EQ(chunk.Append(int32_t(-1)), 4);
    ASSERT_TRUE(plug.SerializeParams(&chunk));
    ASSERT_EQ(chunk.Size(), 4 + 376);
    double first = 0;
    // Offset 12 skips the 4-byte integer and parameter 0's double. Read returns the position after
    // the 8 bytes it took, which is 20.
    ASSERT_EQ(chunk.Read(&first, 4 + 8), 4 + 16);
    EXPECT_EQ(first, 0.5);   // parameter 1's plain value, native little-endian double

    const std::vector<double> saved = plug.Values();
    // Moves every parameter to its maximum, which none of them has as its default, so the later
    // match can only come from reading the block.
    for (int i = 0; i < plug.NParams(); i++)
        plug.GetParam(i)->SetNormalized(1.0);
    EXPECT_EQ(plug.UnserializeParams(&chunk, 4), 380);
    EXPECT_EQ(plug.Values(), saved);
    EXPECT_FALSE(plug.SerializeParams(nullptr));
}

TEST(IEffectBase, MakeDefaultPreset)
{
    TestPlug plug;
    // Takes the first unfilled slot and stores the current parameters, 376 bytes, in it.
    plug.MakeDefaultPreset("-", 1);
    EXPECT_TRUE(plug.GetPreset(0)->mIsFilled);
    EXPECT_STREQ(plug.GetPreset(0)->mPresetName, "-");
    EXPECT_EQ(plug.GetPreset(0)->mPresetChunk.Size(), 376);
    EXPECT_FALSE(plug.GetPreset(1)->mIsFilled);

    // The name for null is "Empty" with a capital, which differs from the "empty" of a slot never
    // filled, so the check shows that the slot was really named.
    plug.MakeDefaultPreset(nullptr, 5);   // fills the two left and stops
    EXPECT_STREQ(plug.GetPreset(1)->mPresetName, "Empty");
    EXPECT_TRUE(plug.GetPreset(2)->mIsFilled);

    // A state that cannot be written never marks its slot filled.
    TestPlug failing;
    failing.mFailSerialize = true;
    failing.MakeDefaultPreset("-", 1);
    EXPECT_FALSE(failing.GetPreset(0)->mIsFilled);
    EXPECT_STREQ(failing.GetPreset(0)->mPresetName, "empty");
    EXPECT_EQ(failing.GetPreset(0)->mPresetChunk.Size(), 0);
}

TEST(IEffectBase, RestorePreset)
{
    TestPlug plug;
    bool deleted = false;
    auto *graphics = new FakeGraphics(&deleted);
    plug.AttachGraphics(graphics);
    // Neither slot is filled, yet both names count when the next number is chosen. The second also
    // shows that the text is found inside a longer name: without it the next name would end in 2.
    std::strcpy(plug.Slot(0).mPresetName, "user preset 1");
    std::strcpy(plug.Slot(2).mPresetName, "my user preset 2");

    // Outside the slots: false, nothing changes.
    for (int index : {-1, 3})
    {
        // Attaching already pushed every parameter once, so the log is emptied to see only what
        // RestorePreset does.
        graphics->mPushes.clear();
        EXPECT_FALSE(plug.RestorePreset(index)) << index;
        EXPECT_EQ(plug.GetCurrentPresetIdx(), 0);
        EXPECT_TRUE(plug.mEvents.empty());
        EXPECT_EQ(plug.mPresetsChanged, 0);
        EXPECT_TRUE(graphics->mPushes.empty());
    }

    // A slot not yet filled takes the current state and the next user preset name.
    plug.GetParam(5)->SetClamped(12.5);
    const std::vector<double> stored = plug.Values();
    graphics->mPushes.clear();
    EXPECT_TRUE(plug.RestorePreset(1));
    EXPECT_TRUE(plug.GetPreset(1)->mIsFilled);
    EXPECT_STREQ(plug.GetPreset(1)->mPresetName, "user preset 3");
    EXPECT_EQ(plug.GetCurrentPresetIdx(), 1);
    EXPECT_EQ(plug.mPresetsChanged, 1);
    EXPECT_TRUE(plug.mEvents.empty());   // stored, not recalled
    ASSERT_EQ(graphics->mPushes.size(), 47u);   // RedrawParamControls: plain values
    EXPECT_FALSE(graphics->mPushes[5].normalized);
    EXPECT_EQ(graphics->mPushes[5].value, 12.5);

    // The second call on the same slot restores the stored values.
    plug.GetParam(5)->SetClamped(-3.0);
    plug.GetParam(10)->SetClamped(3.0);
    EXPECT_TRUE(plug.RestorePreset(1));
    EXPECT_EQ(plug.Values(), stored);
    EXPECT_EQ(plug.Changes(), 47);
    EXPECT_EQ(plug.mResets, 1);
    EXPECT_EQ(plug.mPresetsChanged, 2);

    // A filled slot whose chunk is short restores nothing useful and reports failure.
    ASSERT_TRUE(plug.Slot(1).mPresetChunk.Resize(0));
    plug.ClearLog();
    // The current index stays at 1 and the host notice is not sent, so its counter remains at 2
    // from the earlier calls.
    EXPECT_FALSE(plug.RestorePreset(1));
    EXPECT_EQ(plug.GetCurrentPresetIdx(), 1);
    EXPECT_EQ(plug.mPresetsChanged, 2);

    // A state that cannot be written: false, the slot stays empty and unnamed.
    plug.mFailSerialize = true;
    EXPECT_FALSE(plug.RestorePreset(2));
    EXPECT_FALSE(plug.GetPreset(2)->mIsFilled);
    // The name planted at the start survives, so a new name is given only once the state has been
    // written.
    EXPECT_STREQ(plug.GetPreset(2)->mPresetName, "my user preset 2");
}

TEST(IEffectBase, SetParameterFromGUIHoldsTheMutexOnlyForTheChange)
{
    TestPlug plug;
    // Both start at the opposite of what is expected, so a callback that never runs fails the test
    // too.
    bool heldInChange = false, heldInInform = true;
    plug.mOnChange = [&](int) { heldInChange = heldByThisThread(plug.GetMutex()); };
    plug.mOnInform = [&](int) { heldInInform = heldByThisThread(plug.GetMutex()); };

    // 0.5 lies halfway: 1 + 0.5 * (3 - 1) = 2. The parameter holds 2 while the host is told the
    // normalized 0.5.
    plug.SetParameterFromGUI(10, 0.5);   // integer 1 .. 3: 2
    EXPECT_TRUE(heldInChange);
    EXPECT_FALSE(heldInInform);
    EXPECT_EQ(plug.GetParam(10)->mValue, 2.0);
    ASSERT_EQ(plug.mEvents.size(), 1u);
    EXPECT_EQ(plug.mEvents[0], (TestPlug::Event{10, IEffectBase::kChangeByEditor}));
    ASSERT_EQ(plug.mInformed.size(), 1u);
    EXPECT_EQ(plug.mInformed[0], (std::pair<int, double>{10, 0.5}));

    // An index outside the parameters is ignored altogether.
    plug.ClearLog();
    // Covers just below, just past and far past the 47 parameters. Neither the plug-in nor the
    // host may hear of such a change.
    for (int index : {-1, 47, 1000})
        plug.SetParameterFromGUI(index, 0.5);
    EXPECT_TRUE(plug.mEvents.empty());
    EXPECT_TRUE(plug.mInformed.empty());
}

TEST(IEffectBase, OnParamResetAnnouncesEveryParameterThenResets)
{
    TestPlug plug(4, "2-2", 0);
    // The given source is passed on with every parameter, in index order, and Reset comes last so
    // that it runs after all changes are known.
    plug.OnParamReset(IEffectBase::kChangeByReset);
    const std::vector<TestPlug::Event> expected = {{0, IEffectBase::kChangeByReset},
                                                   {1, IEffectBase::kChangeByReset},
                                                   {2, IEffectBase::kChangeByReset},
                                                   {3, IEffectBase::kChangeByReset},
                                                   {-1, IEffectBase::kChangeByReset}};
    EXPECT_EQ(plug.mEvents, expected);

    plug.ClearLog();
    // TestPlug's own OnParamChange requires two arguments, so the call with only an index compiles
    // through the base type alone.
    static_cast<IEffectBase &>(plug).OnParamChange(2);
    ASSERT_EQ(plug.mEvents.size(), 1u);
    EXPECT_EQ(plug.mEvents[0], (TestPlug::Event{2, IEffectBase::kChangeByUnspecified}));
    // Pins the number itself, so that inserting or reordering enumerators is noticed.
    EXPECT_EQ(int(IEffectBase::kChangeByUnspecified), 4);
}

TEST(IEffectBase, AttachGraphicsAndRedraw)
{
    // The flags live outside the inner block because the second is written by the plug-in's
    // destructor at the end of it.
    bool firstDeleted = false, secondDeleted = false;
    {
        TestPlug plug;
        plug.RedrawParamControls();   // nothing attached: nothing happens
        plug.AttachGraphics(nullptr);
        EXPECT_EQ(plug.GetAttachedGraphics(), nullptr);

        // Passing the plug-in's mutex turns on the check that every push during attaching is made
        // with it held.
        auto *first = new FakeGraphics(&firstDeleted, &plug.GetMutex());
        plug.AttachGraphics(first);
        EXPECT_EQ(plug.GetAttachedGraphics(), first);
        EXPECT_EQ(plug.GetGUI<FakeGraphics>(), first);
        EXPECT_EQ(first->mPrepDraws, 1);
        EXPECT_FALSE(first->mPushedWithoutMutex);
        ASSERT_EQ(first->mPushes.size(), 47u);
        // Attaching pushes normalized values, whereas RedrawParamControls further down pushes
        // plain ones: parameter 3 arrives there as 1.5.
        for (int i = 0; i < 47; i++)
        {
            EXPECT_EQ(first->mPushes[size_t(i)].index, i);
            EXPECT_TRUE(first->mPushes[size_t(i)].normalized);
            EXPECT_DOUBLE_EQ(first->mPushes[size_t(i)].value, plug.GetParam(i)->GetNormalized());
        }

        plug.AttachGraphics(nullptr);   // leaves the attached host alone
        EXPECT_EQ(plug.GetAttachedGraphics(), first);

        first->mPushes.clear();
        plug.RedrawParamControls();
        ASSERT_EQ(first->mPushes.size(), 47u);
        EXPECT_FALSE(first->mPushes[3].normalized);
        EXPECT_EQ(first->mPushes[3].value, 1.5);

        // Attaching another host deletes the one it replaces; the plug-in deletes the last one.
        plug.AttachGraphics(new FakeGraphics(&secondDeleted));
        EXPECT_TRUE(firstDeleted);
        EXPECT_FALSE(secondDeleted);
    }
    EXPECT_TRUE(secondDeleted);
}

TEST(IEffectBase, BlockSizeAndChannelConnections)
{
    TestPlug plug(1, "2-3", 0);
    // The block size is still 0, so an unconnected channel has nothing to point to and its entry
    // is null.
    plug.SetInputChannelConnections(0, 2, false);
    EXPECT_EQ(plug.InputPointer(0), nullptr);   // no scratch buffer yet

    plug.SetBlockSize(16);
    EXPECT_EQ(plug.GetBlockSize(), 16);
    // The connection call is repeated because the buffers exist only now; unconnected inputs then
    // read from scratch memory.
    plug.SetInputChannelConnections(0, 2, false);
    double *scratch = plug.InputPointer(1);
    ASSERT_NE(scratch, nullptr);
    // Ones serve as a marker: they survive a call that does nothing and vanish when the buffers
    // are renewed.
    for (int i = 0; i < 16; i++)
        scratch[i] = 1.0;
    plug.SetBlockSize(16);   // the same size: nothing happens
    EXPECT_EQ(scratch[15], 1.0);
    plug.SetBlockSize(-4);
    EXPECT_EQ(plug.GetBlockSize(), 16);
    // A new size zeroes the buffers, and the pointer entries of unconnected channels follow them
    // (they must not keep the freed buffers).
    plug.SetBlockSize(32);
    // The pointers are fetched again for each channel, since the earlier scratch pointer may refer
    // to freed memory after the size change.
    for (int channel : {0, 1})
    {
        ASSERT_NE(plug.InputPointer(channel), nullptr);
        for (int i = 0; i < 32; i++)
            EXPECT_EQ(plug.InputPointer(channel)[i], 0.0);
    }

    // The range is bounded by the channels that exist.
    plug.SetOutputChannelConnections(1, 100, true);
    // The arguments are a first channel and a count: 1 and 100 reach only outputs 1 and 2 of the
    // three. Below, -1 and 2 cover -1 and 0, of which only 0 exists.
    EXPECT_FALSE(plug.IsOutChannelConnected(0));
    EXPECT_TRUE(plug.IsOutChannelConnected(1));
    EXPECT_TRUE(plug.IsOutChannelConnected(2));
    plug.SetOutputChannelConnections(-1, 2, true);
    EXPECT_TRUE(plug.IsOutChannelConnected(0));
    plug.SetOutputChannelConnections(2, 1, false);
    EXPECT_FALSE(plug.IsOutChannelConnected(2));
    // A disconnected output still has a buffer to write to, so processing needs no special case
    // for it.
    EXPECT_NE(plug.OutputPointer(2), nullptr);
    EXPECT_FALSE(plug.IsOutChannelConnected(3));
}

TEST(IEffectBase, BaseProcessingCopiesMatchingChannels)
{
    TestPlug plug(1, "1-2", 0);
    double in0[4] = {1, 2, 3, 4};
    // The nines make an untouched sample visible: output 0 must become a copy, and output 1, which
    // has no matching input, must be zeroed.
    double out0[4] = {9, 9, 9, 9}, out1[4] = {9, 9, 9, 9};
    double *inputs[] = {in0};
    double *outputs[] = {out0, out1};
    plug.ProcessDoubleReplacing(inputs, outputs, 4);
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(out0[i], in0[i]);
        EXPECT_EQ(out1[i], 0.0);
    }
    // These last calls check only that missing buffers, missing lists and a zero frame count are
    // survived; no result is compared.
    double *noOutputs[] = {nullptr, out1};
    plug.ProcessDoubleReplacing(nullptr, noOutputs, 4);   // null buffers are skipped
    plug.ProcessDoubleReplacing(inputs, nullptr, 4);
    plug.ProcessDoubleReplacing(inputs, outputs, 0);
}

TEST(IEffectBase, CompareState)
{
    TestPlug plug(3, "2-2", 0);
    // Two leading doubles stand in front of the state. The position given to CompareState counts
    // doubles and not bytes, so 2 skips them and 1 would compare 99 with the switch.
    std::vector<double> state = {99, 99, plug.GetParam(0)->mValue, plug.GetParam(1)->mValue, plug.GetParam(2)->mValue};
    const auto *bytes = reinterpret_cast<const unsigned char *>(state.data());
    EXPECT_TRUE(plug.CompareState(bytes, 2));
    EXPECT_FALSE(plug.CompareState(bytes, 1));
    // Index 3 less the start of 2 is parameter 1, whose value is 0.5. The byte pointer sees the
    // edit because the vector is not resized.
    state[3] += 1e-7;   // below single precision's resolution of the comparison
    EXPECT_TRUE(plug.CompareState(bytes, 2));
    state[3] += 1e-3;
    EXPECT_FALSE(plug.CompareState(bytes, 2));
    EXPECT_FALSE(plug.CompareState(nullptr, 0));
    EXPECT_FALSE(plug.CompareState(bytes, -1));
}

TEST(IEffectBase, SmallSlots)
{
    TestPlug plug;
    // Starts non-empty to show that the name is cleared even though the answer is false.
    char name[8] = "x";
    EXPECT_FALSE(plug.MidiNoteName(60, name));
    EXPECT_STREQ(name, "");
    EXPECT_FALSE(plug.MidiNoteName(60, nullptr));
    EXPECT_FALSE(plug.HostRequestingAboutBox());
    EXPECT_FALSE(plug.IsRenderingOffline());
    EXPECT_FALSE(plug.SendSysEx(nullptr));
    IMidiMsg msg(0, 0x90, 60, 100);
    // The base passes the message straight on to SendMidiMsg, as the same object.
    plug.ProcessMidiMsg(&msg);
    ASSERT_EQ(plug.mSent.size(), 1u);
    EXPECT_EQ(plug.mSent[0], &msg);
}

}   // namespace
