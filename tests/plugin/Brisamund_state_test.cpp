// Presets and the state: the preset operations and their buttons (the page's own, built headless),
// the exact state images, the framework chunk's partial restore, state files through a file, a
// table of damaged files that change nothing, and writes that fail without touching the previous
// file. The engine reads no response file here (no resource folder), so its passes cost nothing.
#include "plugin/Brisamund.h"

#include "framework/IControl.h"
#include "tests/support/PluginFixtures.h"
#include "tests/support/StateImages.h"
#include "tests/support/TextFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using B = Brisamund;
using plugintest::SetParam;
using plugintest::WaitUntilIdle;

constexpr int kAmp1 = B::IRParam(0, B::kAmp);   // "Amp" of response 1, the value the tests vary

using namespace statetest;
using testsupport::ReadFile;

Bytes slotOf(Brisamund &plug, int slot)
{
    const ByteChunk &c = plugintest::StateOf(plug).mSlots[slot];
    return BytesOf(c);
}

int currentPreset(Brisamund &plug) { return plugintest::StateOf(plug).mCurrentPreset; }

std::unique_ptr<Brisamund> makeEngine()
{
    auto plug = plugintest::MakeEngine("");
    EXPECT_NE(plug, nullptr);
    return plug;
}

// Stores amp + slot as "Amp" of response 1 into each of the given slots.
void fillSlots(Brisamund &plug, std::initializer_list<int> slots, double amp)
{
    for (int slot : slots)
    {
        SetParam(plug, kAmp1, amp + slot);
        plug.SavePreset(slot);
    }
}

// The ten preset buttons of the page that the constructor built on the headless host.
struct PresetButtons
{
    explicit PresetButtons(Brisamund &plug) : mPlug(plug), mMissing(&plug, IRECT(), IColor()) {}
    // Button i; a missing one fails the test and reads as a blank panel of the test's own.
    IControl &at(int i)
    {
        if (IControl *button = mPlug.EditorControl(B::kPresetButton + i))
            return *button;
        ADD_FAILURE() << "no preset button " << i;
        return mMissing;
    }
    // Button i is on exactly when it is `current`, and grey exactly when its slot is empty.
    void expectShow(int current)
    {
        for (int i = 0; i < 10; i++)
        {
            EXPECT_EQ(at(i).GetValue(), i == current ? 1.0 : 0.0) << "button " << i;
            EXPECT_EQ(at(i).IsGrayed(), slotOf(mPlug, i).empty()) << "button " << i;
        }
    }
    Brisamund &mPlug;
    IPanelControl mMissing;
};

// The console lines of the engine printed while f runs.
std::vector<std::string> consoleLines(const std::function<void()> &f)
{
    testing::internal::CaptureStderr();
    f();
    const std::string text = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST(BrisamundState, ImagesOfAnEmptyAndAFullState)
{
    auto plug = makeEngine();
    const Bytes empty = plugintest::StateBytes(*plug);
    ASSERT_EQ(empty.size(), 420u);
    EXPECT_EQ(empty, Image(-1, {}, Defaults()));
    EXPECT_EQ(Bytes(empty.begin(), empty.begin() + 8), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));

    // Slot i holds "Amp" i; preset 4 recalled.
    fillSlots(*plug, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0.0);
    plug->SetPreset(4);
    std::vector<Bytes> slots;
    for (int i = 0; i < 10; i++)
        slots.push_back(BlockBytes(DefaultsWithAmp(i)));
    const Bytes full = plugintest::StateBytes(*plug);
    ASSERT_EQ(full.size(), 4180u);
    EXPECT_EQ(full, Image(4, slots, DefaultsWithAmp(4)));
}

TEST(BrisamundState, PresetOperationsAndTheirButtons)
{
    auto plug = makeEngine();
    PresetButtons buttons(*plug);

    SetParam(*plug, kAmp1, -6.0);
    plug->SavePreset(2);
    EXPECT_EQ(currentPreset(*plug), 2);
    EXPECT_EQ(slotOf(*plug, 2), BlockBytes(DefaultsWithAmp(-6)));
    buttons.expectShow(2);

    // Saving into an occupied slot replaces it; recalling gives the last save.
    SetParam(*plug, kAmp1, 5.0);
    plug->SavePreset(2);
    SetParam(*plug, kAmp1, 7.0);
    plug->SetPreset(2);
    EXPECT_EQ(plug->ParamValue(kAmp1), 5.0);

    // Recalling an empty slot shows its button on and changes no value.
    SetParam(*plug, kAmp1, 8.0);
    plug->SetPreset(6);
    EXPECT_EQ(currentPreset(*plug), 6);
    EXPECT_EQ(plug->ParamValue(kAmp1), 8.0);
    buttons.expectShow(6);

    // Removing another slot keeps the current preset; removing the current one leaves none.
    plug->RemovePreset(2);
    EXPECT_EQ(currentPreset(*plug), 6);
    EXPECT_TRUE(buttons.at(2).IsGrayed());
    plug->SavePreset(6);
    plug->RemovePreset(6);
    EXPECT_EQ(currentPreset(*plug), -1);
    EXPECT_EQ(buttons.at(6).GetValue(), 0.0);
    EXPECT_TRUE(buttons.at(6).IsGrayed());

    // A slot outside 0 .. 9 changes nothing and announces nothing.
    fillSlots(*plug, {0, 9}, 1.0);
    ASSERT_TRUE(WaitUntilIdle(*plug));
    const Bytes before = plugintest::StateBytes(*plug);
    const uint64_t runs = plug->Counters().mRunsStarted.load(), passes = plug->Counters().mPasses.load();
    const std::function<void()> outside[] = {
        [&] { plug->SavePreset(10); },   [&] { plug->SavePreset(-1); }, [&] { plug->SetPreset(10); },
        [&] { plug->SetPreset(57); },    [&] { plug->SetPreset(-7); },  [&] { plug->RemovePreset(10); },
        [&] { plug->RemovePreset(-1); },
    };
    for (const auto &call : outside)
        call();
    ASSERT_TRUE(WaitUntilIdle(*plug));
    EXPECT_EQ(plugintest::StateBytes(*plug), before);
    EXPECT_EQ(plug->Counters().mRunsStarted.load(), runs);
    EXPECT_EQ(plug->Counters().mPasses.load(), passes);
    buttons.expectShow(9);
}

// The framework's chunks keep the partial restore: what lies wholly before the first field that
// does not fit is restored, then the current preset's slot is recalled. An index outside -1 .. 9
// reads as -1; the ten buttons are refreshed whatever the index.
TEST(BrisamundState, ChunkRestoresWhatFitsAndGuardsTheIndex)
{
    // The source state: slots 0 .. 6 hold "Amp" 10 + i, 7 .. 9 are empty; preset 2; "Amp" 20.
    auto source = makeEngine();
    fillSlots(*source, {0, 1, 2, 3, 4, 5, 6}, 10.0);
    source->SetPreset(2);
    SetParam(*source, kAmp1, 20.0);
    const Bytes whole = plugintest::StateBytes(*source);
    const size_t slot4 = 4 + 4 * 4 + 4 * 376;   // the length field of slot 4
    Bytes withIndex57 = whole, withIndexMinus7 = whole, negativeSlot1 = whole;
    std::memcpy(withIndex57.data(), "\x39\0\0\0", 4);
    std::memcpy(withIndexMinus7.data(), "\xF9\xFF\xFF\xFF", 4);
    std::memcpy(negativeSlot1.data() + 4 + 4 + 376, "\xFF\xFF\xFF\xFF", 4);

    enum From
    {
        S,   // the source's slot
        T    // the target's own
    };
    struct Case
    {
        const char *what;
        Bytes chunk;
        int start;
        int wantResult;   // -2: the chunk's size
        int wantCurrent;
        std::vector<From> wantSlots;
        double wantAmp;
    };
    const std::vector<From> allSource(10, S);
    const std::vector<Case> cases = {
        {"whole", whole, 0, -2, 2, allSource, 20.0},
        {"ends inside slot 4", Bytes(whole.begin(), whole.begin() + slot4 + 4 + 100), 0, -1, 2,
         {S, S, S, S, T, T, T, T, T, T}, 12.0},
        {"negative length of slot 1", negativeSlot1, 0, -1, 2, {S, T, T, T, T, T, T, T, T, T}, -2.0},
        {"index 57", withIndex57, 0, -2, -1, allSource, 20.0},
        {"index -7", withIndexMinus7, 0, -2, -1, allSource, 20.0},
        {"negative start", whole, -1, -1, 4, {T, T, T, T, T, T, T, T, T, T}, -4.0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        // The target: slots 0, 2, 4, 6, 8 hold "Amp" -i; preset 4; "Amp" -20.
        auto target = makeEngine();
        PresetButtons buttons(*target);
        for (int slot : {0, 2, 4, 6, 8})
        {
            SetParam(*target, kAmp1, -double(slot));
            target->SavePreset(slot);
        }
        target->SetPreset(4);
        SetParam(*target, kAmp1, -20.0);
        std::vector<Bytes> targetSlots, sourceSlots;
        for (int i = 0; i < 10; i++)
        {
            targetSlots.push_back(slotOf(*target, i));
            sourceSlots.push_back(slotOf(*source, i));
        }

        const ByteChunk chunk = ChunkOf(c.chunk);
        const int result = target->UnserializeState(&chunk, c.start);
        EXPECT_EQ(result, c.wantResult == -2 ? int(whole.size()) : c.wantResult);
        EXPECT_EQ(currentPreset(*target), c.wantCurrent);
        for (int i = 0; i < 10; i++)
            EXPECT_EQ(slotOf(*target, i), c.wantSlots[size_t(i)] == S ? sourceSlots[size_t(i)] : targetSlots[size_t(i)])
                << "slot " << i;
        EXPECT_EQ(target->ParamValue(kAmp1), c.wantAmp);
        buttons.expectShow(c.wantCurrent);
    }
    auto untouched = makeEngine();
    const Bytes before = plugintest::StateBytes(*untouched);
    EXPECT_EQ(untouched->UnserializeState(nullptr, 0), -1);
    EXPECT_EQ(plugintest::StateBytes(*untouched), before);
}

TEST(BrisamundState, StateFileRoundTrip)
{
    plugintest::TempFolder folder;
    const std::string path = folder.path() + "/session.brisa";
    auto a = makeEngine();
    fillSlots(*a, {1, 3, 7}, -10.0);
    a->SetPreset(3);
    SetParam(*a, kAmp1, 11.5);
    SetParam(*a, B::kNumberOfIRs, 2);
    SetParam(*a, B::kTransducerDelay + 2, 7.3);
    ASSERT_TRUE(a->WriteState(path));
    const Bytes written = plugintest::StateBytes(*a);
    EXPECT_EQ(ReadFile(path), std::string(written.begin(), written.end()));

    auto b = makeEngine();
    PresetButtons buttons(*b);
    ASSERT_TRUE(b->ReadState(path));
    EXPECT_EQ(plugintest::StateBytes(*b), written);
    EXPECT_EQ(b->ParamValue(kAmp1), 11.5);
    buttons.expectShow(3);
    // The restore requests a pass like any recall.
    ASSERT_TRUE(WaitUntilIdle(*b));
    EXPECT_EQ(b->CachedParam(B::kNumberOfIRs), 0.5);
}

// A file that cannot be read or is not a whole state changes nothing (slots, current preset,
// values, no pass) and says so in one line, which names the file and the reason; the empty path of
// a cancelled dialog says nothing. (Every reason a state is refused for: the state file's tests.)
TEST(BrisamundState, RefusedStateFilesChangeNothing)
{
    plugintest::TempFolder folder;
    const std::vector<Bytes> slots(10, BlockBytes(DefaultsWithAmp(3.0)));
    const Bytes valid = Image(5, slots, DefaultsWithAmp(-1.0));
    std::vector<Bytes> shortSlots = slots;
    shortSlots[3].resize(375);   // preset 4 one byte short of a block
    Bytes nanValue = valid;
    std::memcpy(nanValue.data() + valid.size() - 376 + 8 * kAmp1, "\0\0\0\0\0\0\xF8\x7F", 8);

    const char *const unreadable = "Brisamund: the state file \"%s\" cannot be read (%s); nothing was loaded";
    const char *const notAState = "Brisamund: \"%s\" is not a state file (%s); nothing was loaded";
    struct Case
    {
        const char *what;
        std::string name;     // the file in the folder; "" the empty path
        Bytes bytes;          // its content, unless it is a named pipe or missing
        const char *line;     // the console line with %s for the path and the reason; null: none
        const char *reason;
    };
    const Case cases[] = {
        {"index 57", "i57.brisa", Image(57, slots, Defaults()), notAState,
         "its current preset 57 is not one of -1 .. 9"},
        {"a slot of 375 bytes", "slot375.brisa", Image(3, shortSlots, Defaults()), notAState,
         "preset 4 holds 375 bytes, fewer than the 376 of a whole preset"},
        {"a NaN value", "nan.brisa", nanValue, notAState, "value 4 of the current parameters is not a finite number"},
        {"a named pipe (never waited on)", "pipe.brisa", {}, unreadable, "it is not a regular file"},
        {"a missing file", "missing.brisa", {}, unreadable, std::strerror(ENOENT)},
        {"the empty path", "", {}, nullptr, ""},
    };
    ASSERT_EQ(::mkfifo((folder.path() + "/pipe.brisa").c_str(), 0600), 0);

    auto target = makeEngine();
    PresetButtons buttons(*target);
    fillSlots(*target, {1, 8}, -7.0);
    target->SetPreset(8);
    SetParam(*target, kAmp1, 2.5);
    ASSERT_TRUE(WaitUntilIdle(*target));
    const Bytes before = plugintest::StateBytes(*target);
    const uint64_t runs = target->Counters().mRunsStarted.load();
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = c.name.empty() ? std::string() : folder.path() + "/" + c.name;
        if (!c.bytes.empty())
        {
            ASSERT_TRUE(WriteBytes(path, c.bytes));
        }
        bool read = true;
        const std::vector<std::string> lines = consoleLines([&] { read = target->ReadState(path); });
        EXPECT_FALSE(read);
        if (c.line)
        {
            char line[512];
            std::snprintf(line, sizeof(line), c.line, path.c_str(), c.reason);
            EXPECT_EQ(lines, std::vector<std::string>({line}));
        }
        else
            EXPECT_TRUE(lines.empty());
        EXPECT_EQ(plugintest::StateBytes(*target), before);
        EXPECT_EQ(target->Counters().mRunsStarted.load(), runs);
        buttons.expectShow(8);
    }
    // The valid file is taken.
    const std::string path = folder.path() + "/valid.brisa";
    ASSERT_TRUE(WriteBytes(path, valid));
    EXPECT_TRUE(target->ReadState(path));
    EXPECT_EQ(plugintest::StateBytes(*target), valid);
    buttons.expectShow(5);
}

// A slot longer than one parameter block is taken and kept whole (and saved back whole); recalling
// it uses its first 47 values.
TEST(BrisamundState, LongSlotsAreKeptWhole)
{
    plugintest::TempFolder folder;
    const std::string path = folder.path() + "/long-slot.brisa";
    for (size_t extra : {1u, 8u, 24u, 376u})
    {
        SCOPED_TRACE(std::to_string(extra) + " bytes beyond the block");
        Bytes slot = BlockBytes(DefaultsWithAmp(6.5));
        slot.resize(slot.size() + extra, 0xFF);   // 0xFF...: a NaN, which a recall never reads
        const Bytes state = Image(-1, {{}, slot}, DefaultsWithAmp(-3.0));
        ASSERT_TRUE(WriteBytes(path, state));
        auto plug = makeEngine();
        ASSERT_TRUE(plug->ReadState(path));
        EXPECT_EQ(slotOf(*plug, 1), slot);
        EXPECT_EQ(plug->ParamValue(kAmp1), -3.0);
        plug->SetPreset(1);
        EXPECT_EQ(plug->ParamValue(kAmp1), 6.5);
        EXPECT_EQ(plugintest::StateBytes(*plug), Image(1, {{}, slot}, DefaultsWithAmp(6.5)));
    }
}

// A write that fails leaves the previous file as it was and no temporary file beside it; the
// empty path writes nothing. A symbolic link stays a link to the replaced file, and a file's
// permissions are kept.
TEST(BrisamundState, WritesReplaceTheFileWholeOrNotAtAll)
{
    plugintest::TempFolder folder;
    auto plug = makeEngine();
    fillSlots(*plug, {0, 4}, 1.0);
    const std::string previous = "the previous state, which must survive";
    const std::string path = folder.path() + "/kept.brisa";
    const auto entries = [&] {
        size_t n = 0;
        for (const auto &entry : std::filesystem::directory_iterator(folder.path()))
            n += entry.path().filename().string()[0] == '.' ? 100 : 1;   // a temporary counts 100
        return n;
    };

    // The file-size limit makes the write itself fail (also as root, which permissions do not stop);
    // it lies above the captured console line and below the state's 1172 bytes.
    ASSERT_TRUE(WriteBytes(path, Bytes(previous.begin(), previous.end())));
    {
        struct sigaction ignore = {}, old = {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
        rlimit limit, small;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        small = limit;
        small.rlim_cur = 600;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        bool written = true;
        const auto lines = consoleLines([&] { written = plug->WriteState(path); });
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        ASSERT_EQ(sigaction(SIGXFSZ, &old, nullptr), 0);
        EXPECT_FALSE(written);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
        EXPECT_EQ(ReadFile(path), previous);
        EXPECT_EQ(entries(), 1u);
    }
    struct Case
    {
        const char *what;
        std::string path;
        size_t lines;
    };
    std::filesystem::create_directory(folder.path() + "/a folder.brisa");
    const Case failing[] = {
        {"a folder", folder.path() + "/a folder.brisa", 1},
        {"a missing folder", folder.path() + "/missing/x.brisa", 1},
        {"the empty path", "", 0},
    };
    for (const Case &c : failing)
    {
        SCOPED_TRACE(c.what);
        bool written = true;
        EXPECT_EQ(consoleLines([&] { written = plug->WriteState(c.path); }).size(), c.lines);
        EXPECT_FALSE(written);
        EXPECT_EQ(entries(), 2u);
        EXPECT_TRUE(std::filesystem::is_directory(folder.path() + "/a folder.brisa"));
    }

    const Bytes state = plugintest::StateBytes(*plug);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const std::string link = folder.path() + "/link.brisa";
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    ASSERT_TRUE(plug->WriteState(link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(path), std::string(state.begin(), state.end()));
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(), 3u);
}

} // namespace
