// Parameter changes and the loading thread: which edits start passes and what each pass rebuilds,
// remixes and hands over (counted by the engine), requests made during a held pass, the thread's
// life, the display refresh outside the mutex, and adding and removing responses. Every edit goes
// the editor's road (SetParameterFromGUI), and the passes run on the plug-in's own thread. The
// fixture files are tiny and at the design rate, so a pass costs little.
#include "plugin/Brisamund.h"

#include "framework/IControl.h"
#include "tests/support/ConvolutionReference.h"
#include "plugin/Vexmora_Spectral_Display.h"
#include "tests/support/PluginFixtures.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using plugintest::SetFromEditor;
using plugintest::SetParam;
using plugintest::ToVector;
using plugintest::WaitUntilIdle;

constexpr double kRate = 48000.0;   // [Hz]

// Every transducer file of every instrument (distinct noise, 32 frames, stereo) and a correction.
class ResponseFolder
{
public:
    ResponseFolder()
    {
        mRoot.irs();
        unsigned seed = 1;
        for (int t = 0; t < Brisamund::kNumTransducers; t++)
            for (int n = 0; n < Brisamund::kNumInstruments; n++, seed += 2)
                mOk = mOk && plugintest::WriteWav(mRoot.path() + "/" + Brisamund::kIRPaths[t][n],
                                                  plugintest::ToFloat(convtest::noise(32, seed)),
                                                  plugintest::ToFloat(convtest::noise(32, seed + 1)), kRate);
        mOk = mOk && plugintest::WriteWav(mRoot.path() + "/" + Brisamund::kCorrectionPath, {0.5f, 0.25f, -0.125f}, {},
                                          kRate);
    }
    bool ok() const { return mOk; }
    const std::string &path() const { return mRoot.path(); }

private:
    plugintest::TempFolder mRoot;
    bool mOk = true;   // every file written
};

const ResponseFolder &folder()
{
    static const ResponseFolder f;
    return f;
}

// The engine's counts at one moment.
struct Counts
{
    uint64_t runs, passes, rebuilt, files, corrections, mixes, handOvers;

    static Counts of(const Brisamund &plug)
    {
        const BrisamundCounters &c = plug.Counters();
        return {c.mRunsStarted.load(),     c.mPasses.load(), c.mResponsesRebuilt.load(), c.mResponseFilesOpened.load(),
                c.mCorrectionReads.load(), c.mMixes.load(),  c.mHandOvers.load()};
    }
    Counts operator-(const Counts &o) const
    {
        return {runs - o.runs,               passes - o.passes, rebuilt - o.rebuilt, files - o.files,
                corrections - o.corrections, mixes - o.mixes,   handOvers - o.handOvers};
    }
};

// 7000 samples of input, more than a whole crossfade: a waiting mix is taken and every fade ends.
void settleAudio(Brisamund &plug)
{
    static const std::vector<double> input = convtest::noise(7000, 99);
    std::vector<double> l, r;
    plugintest::ProcessRange(plug, input, 0, input.size(), 256, l, r);
}

// An engine with three responses of different instruments, every pass served and the audio
// settled; hooks (may be null) observe it.
std::unique_ptr<Brisamund> makeThreeResponses(BrisamundHooks *hooks = nullptr)
{
    auto plug = plugintest::MakeEngine(folder().path(), kRate, true, hooks);
    if (!plug)
        return nullptr;
    SetParam(*plug, Brisamund::IRParam(0, Brisamund::kInstrument), 0);
    SetParam(*plug, Brisamund::IRParam(1, Brisamund::kInstrument), 3);
    SetParam(*plug, Brisamund::IRParam(2, Brisamund::kInstrument), 5);
    SetFromEditor(*plug, Brisamund::kNumberOfIRs, 3);
    if (!WaitUntilIdle(*plug))
        return nullptr;
    settleAudio(*plug);
    return plug;
}

// A pass that changes nothing, started and held at the gate.
void holdAPass(Brisamund &plug, plugintest::PassGate &gate)
{
    gate.Close();
    SetFromEditor(plug, Brisamund::IRParam(2, Brisamund::kLPFFreq), 3000.0);   // its filter is off
    ASSERT_TRUE(gate.WaitForHeldPass());
}

struct EditCase
{
    const char *what;
    std::function<void(Brisamund &, plugintest::PassGate &)> edit;
    Counts want;   // runs, passes, rebuilt, files, corrections, mixes, hand-overs
    std::function<void(Brisamund &)> check = nullptr;
};

TEST(BrisamundLoading, EditsStartPassesThatRebuildWhatChanged)
{
    ASSERT_TRUE(folder().ok());
    using B = Brisamund;
    const auto ir = [](int k, int which) { return B::IRParam(k, which); };
    const std::vector<EditCase> cases = {
        {"Selected IR", [](B &p, auto &) { SetFromEditor(p, B::kSelectedIR, 2); }, {0, 0, 0, 0, 0, 0, 0}},
        {"tab selector IR 3", [](B &p, auto &) { SetFromEditor(p, B::kTabIR3, 1); }, {0, 0, 0, 0, 0, 0, 0}},
        {"HPF Freq with the HPF off", [&](B &p, auto &) { SetFromEditor(p, ir(1, B::kHPFFreq), 250); },
         {1, 1, 0, 0, 0, 0, 0}},
        {"LPF Slope with the LPF off", [&](B &p, auto &) { SetFromEditor(p, ir(1, B::kLPFSlope), 2); },
         {1, 1, 0, 0, 0, 0, 0}},
        {"HPF On", [&](B &p, auto &) { SetFromEditor(p, ir(1, B::kHPFOn), 1); }, {1, 1, 1, 1, 0, 1, 1}},
        {"HPF Freq with the HPF on",
         [&](B &p, auto &) {
             SetFromEditor(p, ir(1, B::kHPFOn), 1);
             ASSERT_TRUE(WaitUntilIdle(p));
             settleAudio(p);
             SetFromEditor(p, ir(1, B::kHPFFreq), 250);
         },
         {2, 2, 2, 2, 0, 2, 2}},
        {"Amp", [&](B &p, auto &) { SetFromEditor(p, ir(0, B::kAmp), -6); }, {1, 1, 1, 1, 0, 1, 1}},
        {"Correction alone", [](B &p, auto &) { SetFromEditor(p, B::kCorrection, 1); }, {1, 1, 0, 0, 1, 1, 1}},
        {"Accel level", [](B &p, auto &) { SetFromEditor(p, B::kTransducerLevel, 0.5); }, {1, 1, 3, 6, 0, 1, 1}},
        {"Cardioid delay", [](B &p, auto &) { SetFromEditor(p, B::kTransducerDelay + 1, 2); },
         {1, 1, 3, 3, 0, 1, 1}},
        {"Number of IRs 3 -> 2", [](B &p, auto &) { SetFromEditor(p, B::kNumberOfIRs, 2); }, {1, 1, 3, 2, 0, 1, 1},
         [](B &p) { EXPECT_EQ(p.GetSlotIR(2, 0).getSize(), 0u); }},
        {"Mute", [&](B &p, auto &) { SetFromEditor(p, ir(2, B::kMute), 1); }, {1, 1, 1, 0, 0, 1, 1},
         [](B &p) { EXPECT_EQ(p.GetSlotIR(2, 0).getSize(), 0u); }},
        // Three responses playing, the second soloed: all rebuilt, the others empty, the mix the
        // second at one third.
        {"Solo",
         [&](B &p, auto &) { SetFromEditor(p, ir(1, B::kSolo), 1); },
         {1, 1, 3, 1, 0, 1, 1},
         [](B &p) {
             EXPECT_EQ(p.GetSlotIR(0, 0).getSize(), 0u);
             EXPECT_EQ(p.GetSlotIR(2, 1).getSize(), 0u);
             std::vector<double> third = ToVector(p.GetSlotIR(1, 0));
             ASSERT_EQ(third.size(), 32u);
             for (double &v : third)
                 v *= 1.0 / 3.0;
             EXPECT_EQ(ToVector(p.GetMixIR(0)), third);
         }},
        // A response beyond "Number of IRs" counts for nothing, its "Solo" neither: soloing it
        // rebuilds (empties) only its own block, and the two in use keep playing at one half.
        {"Solo on a response not in use",
         [&](B &p, auto &) {
             SetFromEditor(p, B::kNumberOfIRs, 2);
             ASSERT_TRUE(WaitUntilIdle(p));
             settleAudio(p);
             SetFromEditor(p, ir(2, B::kSolo), 1);
         },
         {2, 2, 3 + 1, 2, 0, 2, 2},
         [](B &p) {
             EXPECT_EQ(p.GetSlotIR(0, 0).getSize(), 32u);
             EXPECT_EQ(p.GetSlotIR(1, 1).getSize(), 32u);
             EXPECT_EQ(p.GetSlotIR(2, 0).getSize(), 0u);
             std::vector<double> half = ToVector(p.GetSlotIR(0, 0));
             const std::vector<double> second = ToVector(p.GetSlotIR(1, 0));
             for (size_t j = 0; j < half.size(); j++)
                 half[j] = half[j] * 0.5 + second[j] * 0.5;
             EXPECT_EQ(ToVector(p.GetMixIR(0)), half);
         }},
        // The soloed third response goes out of use (as "Number of IRs" falls, or a state file
        // sets it): no solo is left among the two in use, and both sound again.
        {"Number of IRs 3 -> 2 with the third soloed",
         [&](B &p, auto &) {
             SetFromEditor(p, ir(2, B::kSolo), 1);
             ASSERT_TRUE(WaitUntilIdle(p));
             settleAudio(p);
             SetFromEditor(p, B::kNumberOfIRs, 2);
         },
         {2, 2, 3 + 3, 1 + 2, 0, 2, 2},
         [](B &p) {
             EXPECT_EQ(p.GetSlotIR(0, 0).getSize(), 32u);
             EXPECT_EQ(p.GetSlotIR(1, 0).getSize(), 32u);
             EXPECT_EQ(p.GetSlotIR(2, 0).getSize(), 0u);
         }},
        // The solo flips while a pass is past its solo test, and another edit follows: the held
        // pass rebuilds the two edited blocks, and the pass after it still rebuilds all three.
        {"Solo flip, then another edit, during a pass",
         [&](B &p, plugintest::PassGate &gate) {
             holdAPass(p, gate);
             SetFromEditor(p, ir(1, B::kSolo), 1);
             SetFromEditor(p, ir(0, B::kAmp), 3);
             gate.Open();
         },
         {1, 2, 2 + 3, 1 + 1, 0, 2, 1},
         [](B &p) {
             EXPECT_EQ(p.GetSlotIR(0, 0).getSize(), 0u);
             EXPECT_EQ(p.GetSlotIR(1, 0).getSize(), 32u);
             EXPECT_EQ(p.GetSlotIR(2, 0).getSize(), 0u);
         }},
        // Both before one pass (set as a recall sets them, then one request), then "Amp" back
        // before the next: both passes rebuild response 1, which ends as it was built at 0 dB.
        {"Amp and Accel changed, then Amp set back",
         [&](B &p, auto &) {
             SetParam(p, ir(0, B::kAmp), 12);
             SetParam(p, B::kTransducerLevel, 0.5);
             ASSERT_TRUE(plugintest::RunLoadingPass(p));
             SetFromEditor(p, ir(0, B::kAmp), 0);
         },
         {2, 2, 3 + 1, 6 + 2, 0, 2, 1},
         [](B &p) {
             auto reference = plugintest::MakeEngine(folder().path(), kRate);
             ASSERT_NE(reference, nullptr);
             SetParam(*reference, Brisamund::IRParam(0, Brisamund::kInstrument), 0);
             SetParam(*reference, Brisamund::kTransducerLevel, 0.5);
             ASSERT_TRUE(plugintest::RunLoadingPass(*reference));
             EXPECT_EQ(ToVector(p.GetSlotIR(0, 0)), ToVector(reference->GetSlotIR(0, 0)));
         }},
        // A transducer edit starts a pass that is held past its transducer test; twenty edits
        // during it give exactly one more pass, which rebuilds all three again.
        {"many edits during a held pass",
         [](B &p, plugintest::PassGate &gate) {
             gate.Close();
             SetFromEditor(p, B::kTransducerLevel, 0.2);
             ASSERT_TRUE(gate.WaitForHeldPass());
             for (int e = 0; e < 20; e++)
                 SetFromEditor(p, e % 2 ? B::kTransducerLevel + 2 : B::IRParam(0, B::kAmp), 0.05 * e);
             gate.Open();
         },
         {1, 2, 3 + 3, 9 + 9, 0, 2, 1}},
        {"an edit after the thread ended",
         [&](B &p, auto &) {
             SetFromEditor(p, ir(0, B::kAmp), -1);
             ASSERT_TRUE(WaitUntilIdle(p));
             SetFromEditor(p, ir(0, B::kAmp), -2);
         },
         {2, 2, 2, 2, 0, 2, 1}},
    };

    for (const EditCase &c : cases)
    {
        SCOPED_TRACE(c.what);
        plugintest::PassGate gate;
        auto plug = makeThreeResponses(&gate);
        ASSERT_NE(plug, nullptr);
        const Counts before = Counts::of(*plug);
        c.edit(*plug, gate);
        gate.Open();
        ASSERT_TRUE(WaitUntilIdle(*plug));
        settleAudio(*plug);
        const Counts got = Counts::of(*plug) - before;
        EXPECT_EQ(got.runs, c.want.runs) << "runs started";
        EXPECT_EQ(got.passes, c.want.passes) << "passes";
        EXPECT_EQ(got.rebuilt, c.want.rebuilt) << "responses rebuilt";
        EXPECT_EQ(got.files, c.want.files) << "response files opened";
        EXPECT_EQ(got.corrections, c.want.corrections) << "correction reads";
        EXPECT_EQ(got.mixes, c.want.mixes) << "mixes";
        EXPECT_EQ(got.handOvers, c.want.handOvers) << "hand-overs";
        if (c.check)
            c.check(*plug);
    }
}

// The spectra are shown from copies of the handles with the mutex free (the audio thread needs it
// for every block): only the changed responses and the mix, each the current handle.
TEST(BrisamundLoading, DisplayRefreshRunsOutsideTheMutexOnCopies)
{
    ASSERT_TRUE(folder().ok());
    struct Shown
    {
        int index;
        const double *data;
        bool mutexFree;
    };
    struct Recorder : plugintest::PassGate
    {
        std::atomic<Brisamund *> plug{nullptr};   // set once the engine is made
        std::vector<Shown> shown;
        void SpectrumShown(const Vexmora_RefPtr<double> &ir, int index, double rate) override
        {
            if (!plug.load())
                return;
            EXPECT_EQ(rate, kRate);
            // A recursive mutex can be taken again by its holder: ask from another thread. The test
            // thread's idle poll takes the mutex for moments too, so one refusal proves nothing;
            // held by this (the loading) thread, every attempt is refused.
            const bool mutexFree = std::async(std::launch::async, [this] {
                                       std::recursive_mutex &mutex = plug.load()->GetMutex();
                                       for (int attempt = 0; attempt < 200; attempt++)
                                       {
                                           if (mutex.try_lock())
                                           {
                                               mutex.unlock();
                                               return true;
                                           }
                                           std::this_thread::sleep_for(std::chrono::microseconds(500));
                                       }
                                       return false;
                                   }).get();
            shown.push_back({index, ir.get(), mutexFree});
        }
    } recorder;
    auto plug = makeThreeResponses(&recorder);
    ASSERT_NE(plug, nullptr);
    recorder.plug = plug.get();

    const struct
    {
        int param;
        double value;
        std::vector<int> indices;
    } edits[] = {{Brisamund::IRParam(1, Brisamund::kAmp), -3.0, {1, 3}},
                 {Brisamund::kCorrection, 1.0, {3}},
                 {Brisamund::kTransducerLevel, 0.5, {0, 1, 2, 3}},
                 {Brisamund::IRParam(0, Brisamund::kHPFFreq), 300.0, {}}};
    for (const auto &edit : edits)
    {
        recorder.shown.clear();
        SetFromEditor(*plug, edit.param, edit.value);
        ASSERT_TRUE(WaitUntilIdle(*plug));
        std::vector<int> indices;
        for (const Shown &s : recorder.shown)
        {
            indices.push_back(s.index);
            EXPECT_TRUE(s.mutexFree) << s.index;
            EXPECT_EQ(s.data, s.index < 3 ? plug->GetSlotIR(s.index, 0).get() : plug->GetMixIR(0).get()) << s.index;
        }
        EXPECT_EQ(indices, edit.indices) << edit.param;
    }
    recorder.shown.clear();
    plug->UpdateIRsAndDisplay(true);   // the editor's rebuild: the flags of the last pass, no hand-over armed
    EXPECT_TRUE(recorder.shown.empty());
}

// Destroying the plug-in while a pass is held waits for that pass and for the one a request made
// before asked for. Once the destructor has begun (its closing flag), a request starts no thread.
TEST(BrisamundLoading, DestructionWaitsForTheThreadAndStartsNoOther)
{
    ASSERT_TRUE(folder().ok());
    plugintest::PassGate gate;
    auto plug = makeThreeResponses(&gate);
    ASSERT_NE(plug, nullptr);
    const int before = gate.passesSeen();
    holdAPass(*plug, gate);
    SetFromEditor(*plug, Brisamund::kTransducerLevel, 0.3);   // served by one more pass

    std::future<void> destroyed = std::async(std::launch::async, [&plug] { plug.reset(); });
    EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    gate.Open();
    destroyed.get();
    EXPECT_EQ(gate.passesSeen() - before, 2);

    auto closing = makeThreeResponses();
    ASSERT_NE(closing, nullptr);
    const uint64_t runs = closing->Counters().mRunsStarted.load();
    {
        std::lock_guard<std::recursive_mutex> lock(closing->GetMutex());
        closing->mClosing = true;
    }
    SetFromEditor(*closing, Brisamund::IRParam(0, Brisamund::kAmp), 5.0);
    EXPECT_EQ(closing->Counters().mRunsStarted.load(), runs);
    std::lock_guard<std::recursive_mutex> lock(closing->GetMutex());
    EXPECT_TRUE(closing->IsPassRequested());
    EXPECT_FALSE(closing->IsLoadingRunning());
}

// A request is made with the plug-in mutex held (every edit, recall and reset), so it only raises
// flags, and wakes the loading thread only once it sleeps; the thread stays parked between runs:
// every run is served by the same thread, started once, whether the edits come while it lingers
// after a run or after it has gone to sleep.
TEST(BrisamundLoading, RunsAreServedByOneParkedThread)
{
    ASSERT_TRUE(folder().ok());
    struct Threads : BrisamundHooks
    {
        std::mutex mutex;
        std::set<pid_t> ids;   // the threads that ran passes
        void PassDesigning() override
        {
            std::lock_guard<std::mutex> lock(mutex);
            ids.insert(pid_t(syscall(SYS_gettid)));
        }
    };
    for (double linger : {5.0, 0.0})
    {
        SCOPED_TRACE("linger " + std::to_string(linger) + " s");
        Threads threads;
        BrisamundOptions options;
        options.mResourceRoot = folder().path();
        options.mHooks = &threads;
        options.mLoadingLinger = linger;
        auto plug = plugintest::MakeEngine(options, kRate);
        ASSERT_NE(plug, nullptr);
        const uint64_t runs = plug->Counters().mRunsStarted.load();
        for (int edit = 0; edit < 4; edit++)
        {
            SetFromEditor(*plug, Brisamund::IRParam(0, Brisamund::kAmp), -1.0 - edit);
            ASSERT_TRUE(WaitUntilIdle(*plug));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));   // past the short linger
        }
        EXPECT_EQ(plug->Counters().mRunsStarted.load(), runs + 4);
        std::lock_guard<std::mutex> lock(threads.mutex);
        EXPECT_EQ(threads.ids.size(), 1u);
    }
}

// Adding and removing responses. Every block starts with values of its own; "Selected IR" names
// the response the remove button removes.
TEST(BrisamundLoading, AddAndRemoveResponses)
{
    ASSERT_TRUE(folder().ok());
    using B = Brisamund;
    // Block k's values, all different from the defaults and from each other.
    const auto blockValues = [](int k) {
        return std::vector<double>{double(1 + 2 * k), -3.0 * (k + 1), 0.5 * (k + 1), 100.0 * (k + 1),
                                   2000.0 * (k + 1), double(k), double(3 - k), 1, 1, 0, 0};
    };
    const std::vector<double> defaults = {2, 0, 0, 1000, 1000, 0, 0, 0, 0, 0, 0};
    const std::vector<double> b1 = blockValues(0), b2 = blockValues(1), b3 = blockValues(2);
    enum Op
    {
        kAdd,
        kRemove
    };
    struct Case
    {
        const char *what;
        int n, selected;
        std::vector<Op> ops;
        int wantN;
        std::vector<std::vector<double>> wantBlocks;
        uint64_t wantPasses;
    };
    const std::vector<Case> cases = {
        {"add to one", 1, 1, {kAdd}, 2, {b1, b2, b3}, 1},
        {"add to three", 3, 1, {kAdd}, 3, {b1, b2, b3}, 0},
        {"remove from one", 1, 1, {kRemove}, 1, {b1, b2, b3}, 0},
        {"remove the first of three", 3, 1, {kRemove}, 2, {b2, b3, defaults}, 1},
        {"remove the second of three", 3, 2, {kRemove}, 2, {b1, b3, defaults}, 1},
        {"remove the third of three", 3, 3, {kRemove}, 2, {b1, b2, defaults}, 1},
        {"remove the first of two", 2, 1, {kRemove}, 1, {b2, defaults, b3}, 1},
        {"remove, then add back", 3, 1, {kRemove, kAdd}, 3, {b2, b3, defaults}, 2},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        auto plug = plugintest::MakeEngine(folder().path(), kRate);
        ASSERT_NE(plug, nullptr);
        // The page's own controls, built on the headless host.
        IControl *const tab2 = plug->EditorControl(B::kTabButton1 + 1);
        IControl *const tab3 = plug->EditorControl(B::kTabButton1 + 2);
        IControl *const add2 = plug->EditorControl(B::kAddIRButton2);
        IControl *const add3 = plug->EditorControl(B::kAddIRButton3);
        IControl *const remove = plug->EditorControl(B::kRemoveIRButton);
        ASSERT_TRUE(tab2 && tab3 && add2 && add3 && remove);
        for (int k = 0; k < 3; k++)
            for (int j = 0; j < B::kParamsPerIR; j++)
                SetParam(*plug, B::IRParam(k, j), blockValues(k)[size_t(j)]);
        SetParam(*plug, B::kSelectedIR, c.selected);
        SetFromEditor(*plug, B::kNumberOfIRs, c.n);
        ASSERT_TRUE(WaitUntilIdle(*plug));
        std::vector<double> responses[3];
        for (int k = 0; k < 3; k++)
            responses[k] = ToVector(plug->GetSlotIR(k, 0));

        const BrisamundCounters &counters = plug->Counters();
        const uint64_t passes = counters.mPasses.load(), rebuilt = counters.mResponsesRebuilt.load();
        for (Op op : c.ops)
        {
            op == kAdd ? plug->AddIR() : plug->RemoveIR();
            ASSERT_TRUE(WaitUntilIdle(*plug));
        }
        EXPECT_EQ(plug->ParamValue(B::kNumberOfIRs), c.wantN);
        for (int k = 0; k < 3; k++)
            for (int j = 0; j < B::kParamsPerIR; j++)
                EXPECT_EQ(plug->ParamValue(B::IRParam(k, j)), c.wantBlocks[size_t(k)][size_t(j)])
                    << "block " << k + 1 << " parameter " << j;
        EXPECT_EQ(counters.mPasses.load() - passes, c.wantPasses);
        // A change of the number rebuilds every response.
        EXPECT_EQ(counters.mResponsesRebuilt.load() - rebuilt, 3 * c.wantPasses);
        // Tab 2 and 3 shown only when their responses exist, the "+" in the first free place,
        // the remove button greyed with one response.
        const int n = c.wantN;
        EXPECT_EQ(tab2->IsHidden(), n < 2);
        EXPECT_EQ(tab3->IsHidden(), n < 3);
        EXPECT_EQ(add2->IsHidden(), n != 1);
        EXPECT_EQ(add3->IsHidden(), n != 2);
        EXPECT_EQ(remove->IsGrayed(), n < 2);
        // The moved blocks are rebuilt into the responses they were before.
        if (std::string(c.what) == "remove the first of three")
        {
            EXPECT_EQ(ToVector(plug->GetSlotIR(0, 0)), responses[1]);
            EXPECT_EQ(ToVector(plug->GetSlotIR(1, 0)), responses[2]);
            EXPECT_EQ(plug->GetSlotIR(2, 0).getSize(), 0u);
        }
    }
}

// A mix whose convolver cannot be prepared (a failure injected through the hooks: the convolver
// fails only when memory runs out) is not installed: one console line, no hand-over, the audio
// goes on with the old response and the display keeps the old mix curve while the edited
// response's own curve follows. The next edit installs its mix as usual.
TEST(BrisamundLoading, AMixThatCannotBePreparedLeavesTheOldResponsePlaying)
{
    ASSERT_TRUE(folder().ok());
    struct FailingPreparation : BrisamundHooks
    {
        std::atomic<bool> fail{false};
        std::mutex mutex;
        std::vector<int> shown;   // curve indices refreshed, in order
        t_convolve_status MixPrepared(t_convolve_status status) override
        {
            return fail ? kConvolveNoMemory : status;
        }
        void SpectrumShown(const Vexmora_RefPtr<double> &, int index, double) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            shown.push_back(index);
        }
        std::vector<int> take()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return std::exchange(shown, {});
        }
    } hooks;
    auto plug = makeThreeResponses(&hooks);
    ASSERT_NE(plug, nullptr);
    Vexmora_Spectral_Display *display = plug->SpectralDisplay();
    ASSERT_NE(display, nullptr);
    const auto mixCurve = [&] {
        std::lock_guard<std::mutex> lock(display->mCurveLock);
        const PowerSpectrum &p = display->mCurves[Brisamund::kNumIRs]->mPowerSpectrum;
        return std::vector<double>(p.mPowers.data(), p.mPowers.data() + PowerSpectrum::binsOf(p.mFFTSize));
    };
    const Vexmora_RefPtr<double> oldMix[2] = {plug->GetMixIR(0), plug->GetMixIR(1)};
    const std::vector<double> oldCurve = mixCurve();
    ASSERT_GT(oldMix[0].getSize(), 0u);
    hooks.take();

    hooks.fail = true;
    const Counts before = Counts::of(*plug);
    testing::internal::CaptureStderr();
    SetFromEditor(*plug, Brisamund::IRParam(0, Brisamund::kAmp), -6);
    const bool idle = WaitUntilIdle(*plug);
    const std::string console = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(idle);
    EXPECT_NE(console.find("could not be loaded into a convolver (out of memory); the previous response stays"),
              std::string::npos)
        << console;
    EXPECT_EQ(plug->GetMixIR(0).get(), oldMix[0].get());
    EXPECT_EQ(plug->GetMixIR(1).get(), oldMix[1].get());
    EXPECT_EQ(hooks.take(), std::vector<int>{0});   // the edited response's curve, not the mix's
    EXPECT_EQ(mixCurve(), oldCurve);

    // Silence longer than the old mix clears the convolver's tail; the noise after it comes out
    // convolved with the old mix.
    const size_t quiet = oldMix[0].getSize() + 256, n = 4096;
    std::vector<double> input(quiet, 0.0);
    const std::vector<double> x = convtest::noise(n, 17);
    input.insert(input.end(), x.begin(), x.end());
    std::vector<double> out[2];
    plugintest::ProcessRange(*plug, input, 0, input.size(), 256, out[0], out[1]);
    EXPECT_EQ((Counts::of(*plug) - before).handOvers, 0u);
    EXPECT_EQ((Counts::of(*plug) - before).mixes, 1u);
    for (int side = 0; side < 2; side++)
    {
        const std::vector<double> want = convtest::directConvolution(x, ToVector(oldMix[side]), n);
        const std::vector<double> got(out[side].begin() + std::ptrdiff_t(quiet), out[side].end());
        EXPECT_LT(convtest::maxError(got, want), 1e-5 * convtest::peak(want)) << side;
    }

    hooks.fail = false;
    SetFromEditor(*plug, Brisamund::IRParam(0, Brisamund::kAmp), -3);
    ASSERT_TRUE(WaitUntilIdle(*plug));
    settleAudio(*plug);
    EXPECT_NE(plug->GetMixIR(0).get(), oldMix[0].get());
    EXPECT_EQ((Counts::of(*plug) - before).handOvers, 1u);
    EXPECT_EQ(hooks.take(), (std::vector<int>{0, 3}));
    EXPECT_NE(mixCurve(), oldCurve);
}

} // namespace
