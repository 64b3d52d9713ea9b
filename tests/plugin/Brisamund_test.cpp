// The plug-in object: its parameter table, identity, construction, resource paths and factory.
#include "plugin/Brisamund.h"

#include "framework/IGraphics.h"
#include "tests/support/PluginFixtures.h"
#include "tools/ImpulseResponseSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using plugintest::MakeEngine;

// One expected parameter. Rows are brace-initialised in member order, so moving a member silently
// shifts what every row below means.
struct ParamRow
{
    // The parameter's position in the plug-in's table, passed to GetParam. The rows need not be
    // sorted for the test to work.
    int index;
    const char *name;
    IParam::EParamKind kind;
    double min, max, step, shape, defaultValue;
    const char *label;
    bool automatable;
    std::vector<const char *> texts;   // display texts of values 0, 1, ...
};

// Builds the expected table from literal numbers rather than the class's own enumerators, so a
// renumbered or shifted enumerator shows up as a mismatch. The rows add up as 2 + 3 * 11 + 4 + 4 +
// 4 = 47.
std::vector<ParamRow> expectedTable()
{
    const std::vector<const char *> onOff = {"Off", "On"};
    const std::vector<const char *> slopes = {"6dB/oct", "12dB/oct", "18dB/oct", "24dB/oct"};
    std::vector<ParamRow> rows = {
        {0, "Number of IRs", IParam::kParamInt, 1, 3, 1, 1, 1, "", true, {}},
        {1, "Selected IR", IParam::kParamInt, 1, 3, 1, 1, 1, "", false, {}},
    };
    // The three response blocks have identical rows apart from their index.
    for (int k = 0; k < 3; k++)
    {
        // First index of the block: 2, 13 and 24. The last block therefore ends at 24 + 10 = 34,
        // and the transducer rows continue at 35.
        const int b = 2 + 11 * k;
        // For the enum rows the maximum is one less than the number of texts, here 7 for eight
        // names. The default 2 is "Mezzo".
        rows.push_back({b, "Instrument", IParam::kParamEnum, 0, 7, 1, 1, 2, "", true,
                        {"Treble", "Soprano", "Mezzo", "Alto", "Tenor", "Baritone", "Bass", "Contrabass"}});
        rows.push_back({b + 1, "Amp", IParam::kParamDouble, -30, 30, 0.1, 1, 0, "dB", true, {}});
        rows.push_back({b + 2, "Transposition", IParam::kParamDouble, -12, 12, 0.1, 1, 0, "st", true, {}});
        rows.push_back({b + 3, "HPF Freq", IParam::kParamDouble, 10, 20000, 1, 2, 1000, "Hz", true, {}});
        rows.push_back({b + 4, "LPF Freq", IParam::kParamDouble, 10, 20000, 1, 2, 1000, "Hz", true, {}});
        rows.push_back({b + 5, "HPF Slope", IParam::kParamEnum, 0, 3, 1, 1, 0, "", true, slopes});
        rows.push_back({b + 6, "LPF Slope", IParam::kParamEnum, 0, 3, 1, 1, 0, "", true, slopes});
        // The switches inside a block are two-valued enums with capitalised texts, while the
        // kParamBool rows further down use lower case. The texts are compared exactly, so the two
        // spellings are not interchangeable.
        rows.push_back({b + 7, "HPF On", IParam::kParamEnum, 0, 1, 1, 1, 0, "", true, onOff});
        rows.push_back({b + 8, "LPF On", IParam::kParamEnum, 0, 1, 1, 1, 0, "", true, onOff});
        rows.push_back({b + 9, "Mute", IParam::kParamEnum, 0, 1, 1, 1, 0, "", true, onOff});
        rows.push_back({b + 10, "Solo", IParam::kParamEnum, 0, 1, 1, 1, 0, "", true, onOff});
    }
    // Only the second level starts at 1, the other three at 0, so at the defaults a single
    // transducer contributes.
    const char *transducers[4] = {"Accel", "Cardioid", "Pair 1", "Pair 2"};
    for (int t = 0; t < 4; t++)
        rows.push_back({35 + t, transducers[t], IParam::kParamDouble, 0, 1, 0.01, 2, t == 1 ? 1.0 : 0.0, "", true, {}});
    for (int t = 0; t < 4; t++)
        rows.push_back({39 + t, "Delay", IParam::kParamDouble, 0, 20, 0.1, 1, 0, "ms", true, {}});
    // These three switches cannot be automated, unlike "Correction" after them. Only the first
    // starts on.
    rows.push_back({43, "IR 1", IParam::kParamBool, 0, 1, 1, 1, 1, "", false, {"off", "on"}});
    rows.push_back({44, "IR 2", IParam::kParamBool, 0, 1, 1, 1, 0, "", false, {"off", "on"}});
    rows.push_back({45, "IR 3", IParam::kParamBool, 0, 1, 1, 1, 0, "", false, {"off", "on"}});
    rows.push_back({46, "Correction", IParam::kParamBool, 0, 1, 1, 1, 0, "", true, {"off", "on"}});
    return rows;
}

TEST(Brisamund, ParameterTable)
{
    auto plug = MakeEngine("");
    const std::vector<ParamRow> rows = expectedTable();
    // Both counts are asserted before the loop: a row missing from the table would otherwise leave
    // a parameter unchecked without any failure.
    ASSERT_EQ(int(rows.size()), Brisamund::kNumParams);
    ASSERT_EQ(plug->NParams(), Brisamund::kNumParams);
    for (const ParamRow &row : rows)
    {
        SCOPED_TRACE("parameter " + std::to_string(row.index));
        const IParam *p = plug->GetParam(row.index);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->mParamName, row.name);
        EXPECT_EQ(p->mKind, row.kind);
        EXPECT_DOUBLE_EQ(p->mMinValue, row.min);
        EXPECT_DOUBLE_EQ(p->mMaxValue, row.max);
        EXPECT_DOUBLE_EQ(p->mStepValue, row.step);
        EXPECT_DOUBLE_EQ(p->mShapeExponent, row.shape);
        EXPECT_DOUBLE_EQ(p->mDefaultValue, row.defaultValue);
        // The current value must equal the default too, as nothing has been set since
        // construction.
        EXPECT_DOUBLE_EQ(p->mValue.load(), row.defaultValue);
        EXPECT_STREQ(p->mUnitLabel, row.label);
        EXPECT_STREQ(p->mGroupName, "");
        EXPECT_EQ(p->mAutomatable, row.automatable);
        // An assertion rather than an expectation, because the loop below indexes the texts by
        // this count.
        ASSERT_EQ(p->GetNDisplayTexts(), int(row.texts.size()));
        for (size_t v = 0; v < row.texts.size(); v++)
            EXPECT_STREQ(p->GetDisplayText(int(v)), row.texts[v]);
    }
    // Every block's parameters sit at 2 + 11 k + j.
    EXPECT_EQ(Brisamund::IRParam(2, Brisamund::kSolo), 34);
}

TEST(Brisamund, IdentityAndConstruction)
{
    auto plug = MakeEngine("", 44100.0);
    EXPECT_STREQ(plug->GetEffectName(), "Brisamund");
    EXPECT_STREQ(plug->GetProductName(), "");
    EXPECT_STREQ(plug->GetMfrName(), "Tolvane");
    EXPECT_EQ(plug->GetEffectVersion(), 0x10000);
    EXPECT_EQ(plug->GetUniqueID(), ('T' << 24) | ('l' << 16) | ('B' << 8) | 'r');
    EXPECT_EQ(plug->GetMfrID(), ('T' << 24) | ('o' << 16) | ('l' << 8) | 'v');
    EXPECT_TRUE(plug->DoesStateChunks());
    EXPECT_FALSE(plug->DoesMIDI());
    EXPECT_FALSE(plug->IsInst());
    EXPECT_EQ(plug->GetLatency(), 0);
    int in = 0, out = 0;
    ASSERT_TRUE(plug->GetChannelIO(0, &in, &out));
    EXPECT_EQ(in, 2);
    EXPECT_EQ(out, 2);

    // The framework preset holds the state; the headless graphics host exists with its bitmap.
    ASSERT_EQ(plug->NPresets(), 1);
    EXPECT_TRUE(plug->GetPreset(0)->mIsFilled);
    EXPECT_STREQ(plug->GetPreset(0)->mPresetName, "-");
    IGraphics *graphics = plug->GetGUI();
    ASSERT_NE(graphics, nullptr);
    EXPECT_EQ(graphics->Width(), 760);
    EXPECT_EQ(graphics->Height(), 720);
    EXPECT_FALSE(graphics->WindowIsOpen());

    const double defaults[11] = {2, 0, 0, 1000, 1000, 0, 0, 0, 0, 0, 0};
    for (int j = 0; j < 11; j++)
        EXPECT_EQ(plug->BlockDefault(j), defaults[j]) << j;
    // The editor page is built on the host: every entry of the control table and the display.
    for (int entry = 0; entry < Brisamund::kNumControls; entry++)
        EXPECT_NE(plug->EditorControl(entry), nullptr) << entry;
    EXPECT_NE(plug->SpectralDisplay(), nullptr);
    const BrisamundState state = plugintest::StateOf(*plug);
    EXPECT_EQ(state.mCurrentPreset, -1);
    for (const ByteChunk &slot : state.mSlots)
        EXPECT_EQ(slot.Size(), 0);
}

// The reset announcement at construction and the shell's Reset start the loading thread; every
// pass they cause rebuilds everything (the cache was cleared), and at the defaults a pass builds
// response 1 from "IRs/Neumann_03_Mezzo.wav" alone; the mix is that response.
TEST(Brisamund, FirstPassesBuildResponse1FromTheCardioidMezzo)
{
    plugintest::TempFolder root;
    const std::vector<float> mezzo = {0.5f, -0.25f, 0.125f, 0.0625f};
    ASSERT_TRUE(plugintest::WriteWav(root.irs() + "/Neumann_03_Mezzo.wav", mezzo, mezzo, 48000.0));
    auto plug = MakeEngine(root.path());
    ASSERT_NE(plug, nullptr);
    const BrisamundCounters &c = plug->Counters();
    EXPECT_GE(c.mRunsStarted.load(), 1u);
    EXPECT_GE(c.mPasses.load(), 1u);
    EXPECT_EQ(c.mResponseFilesOpened.load(), c.mPasses.load());
    EXPECT_EQ(c.mMixes.load(), c.mPasses.load());
    EXPECT_EQ(plugintest::ToVector(plug->GetSlotIR(0, 0)), std::vector<double>({0.5, -0.25, 0.125, 0.0625}));
    EXPECT_EQ(plug->GetSlotIR(1, 0).getSize(), 0u);
    EXPECT_EQ(plug->GetSlotIR(2, 0).getSize(), 0u);
    EXPECT_EQ(plugintest::ToVector(plug->GetMixIR(1)), plugintest::ToVector(plug->GetSlotIR(0, 1)));
    EXPECT_TRUE(plug->IsHandOverPending());
    EXPECT_FALSE(plug->IsPassRequested());
    // The cache holds what the last pass compared: -1 for "Selected IR" and the switched-off
    // filters' frequencies and slopes, the normalised values elsewhere.
    EXPECT_EQ(plug->CachedParam(Brisamund::kSelectedIR), -1.0);
    EXPECT_EQ(plug->CachedParam(Brisamund::IRParam(1, Brisamund::kHPFFreq)), -1.0);
    EXPECT_EQ(plug->CachedParam(Brisamund::IRParam(2, Brisamund::kLPFSlope)), -1.0);
    EXPECT_EQ(plug->CachedParam(Brisamund::IRParam(0, Brisamund::kAmp)), 0.5);
    EXPECT_EQ(plug->CachedParam(Brisamund::kTransducerLevel + 1), 1.0);
}

TEST(Brisamund, ResetTakesTheSampleRateAsDesignRate)
{
    auto plug = MakeEngine("", 44100.0);
    EXPECT_EQ(plug->GetDesignSampleRate(), 44100.0);
    // The cache holds +24 dB for "Amp" of response 1 (a pass compared it) while the value is back
    // at 0 dB unannounced: without the clear a pass would rebuild that response alone.
    const int amp = Brisamund::IRParam(0, Brisamund::kAmp);
    plugintest::SetFromEditor(*plug, amp, 24.0);
    ASSERT_TRUE(plugintest::WaitUntilIdle(*plug));
    ASSERT_NEAR(plug->CachedParam(amp), 0.9, 1e-12);
    plugintest::SetParam(*plug, amp, 0.0);
    const BrisamundCounters &c = plug->Counters();
    const uint64_t passes = c.mPasses.load(), rebuilt = c.mResponsesRebuilt.load();
    plug->SetSampleRate(96000.0);
    plug->Reset();
    ASSERT_TRUE(plugintest::WaitUntilIdle(*plug));
    EXPECT_EQ(plug->GetDesignSampleRate(), 96000.0);
    EXPECT_EQ(plug->CrossfadeLength(), 9600);
    // A pass rebuilt every response at the new rate and refilled the cache.
    EXPECT_EQ(c.mPasses.load(), passes + 1);
    EXPECT_EQ(c.mResponsesRebuilt.load(), rebuilt + 3);
    EXPECT_EQ(plug->CachedParam(amp), 0.5);
}

// The file table names the generated files; a path is the root, "/" and the name; an unknown
// (empty) root gives no path at all, never one under the file-system root.
TEST(Brisamund, ResponsePaths)
{
    // Covers all 4 * 8 = 32 names. Converting to std::string compares the characters, not the
    // pointers.
    for (int t = 0; t < 4; t++)
        for (int n = 0; n < 8; n++)
            EXPECT_EQ(std::string(Brisamund::kIRPaths[t][n]), "IRs/" + brisamund_irs::instrumentFileName(t, n));
    EXPECT_EQ(std::string(Brisamund::kCorrectionPath), std::string("IRs/") + brisamund_irs::correctionFileName());

    struct Case
    {
        const char *root, *name, *path;
        bool ok;
    };
    // A root that already ends in "/" gets no second one, and a relative root is accepted. An
    // empty root, an empty name and a null name are each refused.
    const Case cases[] = {
        {"/opt/brisamund/share/brisamund", "IRs/Correction.wav", "/opt/brisamund/share/brisamund/IRs/Correction.wav", true},
        {"/usr/share/brisamund/", "IRs/a.wav", "/usr/share/brisamund/IRs/a.wav", true},
        {"fixtures", "IRs/a.wav", "fixtures/IRs/a.wav", true},
        {"", "IRs/Correction.wav", "", false},
        {"/x", "", "", false},
        {"/x", nullptr, "", false},
    };
    for (const Case &c : cases)
    {
        // Filled beforehand so that a refused call is seen to clear the output, not merely to
        // leave it alone.
        std::string path = "stale";
        EXPECT_EQ(GetIRPath(&path, c.root, c.name), c.ok) << c.root;
        EXPECT_EQ(path, c.path) << c.root;
    }
}

// The factory's plug-in reads the responses beside the executable: build/share/brisamund for
// build/bin/plugin_test.
TEST(Brisamund, FactoryUsesTheFolderBesideTheExecutable)
{
    // The link leads to the running executable, so the expected folder does not depend on the
    // working directory. Taking the parent twice strips the file name and then "bin".
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    const std::string expected = (exe.parent_path().parent_path() / "share" / "brisamund").string();
    EXPECT_EQ(DefaultResourceRoot(), expected);

    uint16_t channel = 3;
    // The unique_ptr takes ownership of the new object; `plug` below only looks at it and must not
    // be deleted.
    std::unique_ptr<IEffectStandalone> made(MakePlug(nullptr, &channel));
    // Gives null if the factory made some other type, which the assertion catches before the
    // pointer is used.
    auto *plug = dynamic_cast<Brisamund *>(made.get());
    ASSERT_NE(plug, nullptr);
    EXPECT_EQ(plug->GetResourceRoot(), expected);
    EXPECT_TRUE(plug->PreparesOffAudioThread());
}

// With no root nothing is read: a pass leaves every response and the mix empty, and the output is
// silent.
TEST(Brisamund, UnknownRootReadsNothing)
{
    auto plug = MakeEngine("");
    // "Correction" is off by default; switching it on makes the pass want the correction file as
    // well, so that path is covered too.
    plugintest::SetParam(*plug, Brisamund::kCorrection, 1.0);
    plugintest::RunLoadingPass(*plug);
    EXPECT_EQ(plug->GetSlotIR(0, 0).getSize(), 0u);
    EXPECT_EQ(plug->GetMixIR(0).getSize(), 0u);
    // The input is a constant 1, so a silent output cannot be explained by a silent input.
    std::vector<double> input(256, 1.0), left, right;
    plugintest::ProcessRange(*plug, input, 0, input.size(), 64, left, right);
    EXPECT_EQ(left, std::vector<double>(256, 0.0));
}

} // namespace
