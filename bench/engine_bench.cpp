// The engine as the application runs it, headless, on the generated response set:
//  - Design: one whole loading pass (three responses from all four transducers each, with delays,
//    filters and transposition, mixed and convolved with the correction, then prepared for the
//    hand-over) at 48 kHz, as after a reset (the parameter cache cleared); wall and thread CPU
//    time per pass (goal: under 100 ms);
//  - ParamChangeToHandOver: the same design, an edit made through the editor's road
//    (SetParameterFromGUI) while an audio thread runs paced 64-frame blocks; the time from the
//    edit to the block in which the audio thread takes the new mix, for an edit that rebuilds one
//    response, one that only remixes ("Correction") and one that rebuilds all three (a transducer
//    level). The loading thread runs where the system puts it, as in the application;
//  - LoadingPassMutexHold: in the same runs, the longest single hold of the plug-in mutex by the
//    loading side during the pass (the audio thread waits for at most that long per block), and
//    the longest audio block while the pass ran;
//  - MutexHold: the longest hold of the plug-in mutex by any thread but the audio thread (which
//    waits for it at every block) while the editor is fed (the four curves of the design, and one
//    curve of 2^20 points), during a whole loading pass, during a single parameter change from the
//    editor (the call alone), a preset recall and a state-file load (the call alone; the pass
//    each starts is the loading pass's figure), and the pass and the parameter change again with
//    the loading thread asleep (the wake it then needs is a system call). A watching thread
//    reads the holder's thread id in the mutex itself, so every lock in the program is seen, the
//    framework's included, and nothing in the program is changed for it. A paced audio thread
//    runs meanwhile. Figures: the median over repeats of each repeat's longest hold (goals: 20 us
//    for the feed, the pass and the parameter change, 100 us for the recall and the load), and
//    the largest;
//  - Resampler: the windowed-sinc table built afresh, against taking the shared one;
//  - AudioRoad: 64-frame blocks through the shell's entry, paced at their real period, for a
//    2-second mix at 48 kHz (and 0.25 s and 10 s, to show what grows with the length), in cycles
//    of one hand-over block, the crossfade's 75 blocks (both members running) and 45 blocks of one
//    member; each mix has a new length (as an edit of a delay or a transposition gives) and is
//    installed by the loading side between cycles. The prepared hand-over and the one done inside
//    the processing call run in the same loop, their cycles interleaved, on the same core.
//    Figures: p50 / p99 / max over the blocks of a kind, in wall-clock time and in the calling
//    thread's CPU time, as a fraction of the block period, and the repeatable worst block (the
//    largest of the medians over cycles of each block position); a table at the end.
// The conditions (core, load average, rate, block) are printed at the start. --smoke measures one
// edit, one repeat and one road cycle of each, after their unmeasured warm-up: the checks and the
// code paths of a full run, no figure worth reading (`make test` runs it so).
#include "plugin/Brisamund.h"
#include "plugin/Resampler.h"
#include "bench/BenchFlags.h"
#include "tests/support/ConvolutionReference.h"
#include "tests/support/PluginFixtures.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <sys/syscall.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 48000.0;          // [Hz]
constexpr int kBlock = 64;                 // [samples]
constexpr double kPeriod = kBlock / kRate; // one block period [s]
constexpr size_t kMixLength = 96000;       // 2 s at kRate [samples]: the road's mix
constexpr int kFadeBlocks = 75;            // 4800 samples of crossfade
constexpr int kBlocksPerCycle = 1 + kFadeBlocks + 45;
int gCycles = 60;                          // measured road cycles (1 with --smoke)

double threadCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

std::unique_ptr<Brisamund> makePlug(bool offThread) { return plugintest::MakeEngine(plugintest::GeneratedRoot(), kRate, offThread); }

using plugintest::SetParam;

// --- the design -------------------------------------------------------------------------------------

// Three long responses from all four transducers, with transposition, delays, both filters and
// the correction.
void configureDesign(Brisamund &plug)
{
    SetParam(plug, Brisamund::kNumberOfIRs, 3);
    const int instruments[3] = {7, 6, 4};   // the longest: "Contrabass", "Bass", "Tenor"
    for (int k = 0; k < 3; k++)
    {
        SetParam(plug, Brisamund::IRParam(k, Brisamund::kInstrument), instruments[k]);
        SetParam(plug, Brisamund::IRParam(k, Brisamund::kTransposition), -2.0 + 2.0 * k);
        SetParam(plug, Brisamund::IRParam(k, Brisamund::kHPFOn), 1);
        SetParam(plug, Brisamund::IRParam(k, Brisamund::kHPFFreq), 60.0);
        SetParam(plug, Brisamund::IRParam(k, Brisamund::kLPFOn), 1);
        SetParam(plug, Brisamund::IRParam(k, Brisamund::kLPFFreq), 12000.0);
        SetParam(plug, Brisamund::IRParam(k, Brisamund::kLPFSlope), 3);
    }
    for (int t = 0; t < 4; t++)
    {
        SetParam(plug, Brisamund::kTransducerLevel + t, 0.25 + 0.25 * t);
        SetParam(plug, Brisamund::kTransducerDelay + t, 2.0 * t);
    }
    SetParam(plug, Brisamund::kCorrection, 1);
}

void design(benchmark::State &state)
{
    if (plugintest::GeneratedRoot().empty())
    {
        state.SkipWithError("no response set");
        return;
    }
    auto plug = makePlug(true);
    configureDesign(*plug);
    // No loading thread runs (MakeEngine waited for it), so the passes run here; each one starts
    // from a cleared cache and rebuilds everything, as after a reset.
    plug->ClearParamCache();
    plug->LoadIRs();   // the first pass builds the shared table

    double cpu = 0.0;
    for (auto _ : state)
    {
        plug->ClearParamCache();
        const double c0 = threadCpuSeconds();
        plug->LoadIRs();
        cpu += threadCpuSeconds() - c0;
    }
    state.counters["thread_cpu_ms"] = 1e3 * cpu / double(state.iterations());
    state.counters["mix_samples"] = double(plug->GetMixIR(0).getSize());
}

void buildTable(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Resampler::buildTable(Resampler::kZeroCrossings, Resampler::kPointsPerCrossing,
                                                       Resampler::kCutoff, Resampler::kBeta));
}

void sharedTable(benchmark::State &state)
{
    for (auto _ : state)
    {
        Resampler r;
        benchmark::DoNotOptimize(
            r.setFilter(Resampler::kZeroCrossings, Resampler::kPointsPerCrossing, Resampler::kCutoff, Resampler::kBeta));
    }
}

struct Distribution
{
    double p50, p99, max;   // [s]
};

Distribution distribution(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
    return {at(0.5), at(0.99), v.back()};
}

// --- a parameter change, from the edit to the hand-over ------------------------------------------

// One edit of the benchmark: a parameter set through the editor's road to one of two values in turn.
struct Edit
{
    const char *name;
    int param;
    double values[2];
};

const Edit kEdits[] = {
    {"amp_rebuilds_one_response", Brisamund::IRParam(0, Brisamund::kAmp), {-3.0, -6.0}},
    {"correction_remixes_only", Brisamund::kCorrection, {0.0, 1.0}},
    {"transducer_level_rebuilds_all", Brisamund::kTransducerLevel, {0.3, 0.25}},
};
int gEditRuns = 12;   // measured edits per kind, after one unmeasured (1 with --smoke)

struct EditTimes
{
    std::vector<double> toHandOver;   // from the edit to the block that took the mix [s]
    std::vector<double> longestHold;  // the loading side's longest mutex hold in the pass [s]
    std::vector<double> longestBlock; // the longest audio block while the pass ran [s]
};

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

pid_t threadId() { return pid_t(syscall(SYS_gettid)); }

// Lifts the benchmark's pinning of the calling thread to one core for its lifetime, so that the
// threads it starts (which inherit the mask) run where the system puts them, as in the
// application.
class Unpinned
{
public:
    Unpinned()
    {
        pthread_getaffinity_np(pthread_self(), sizeof(mPinned), &mPinned);
        cpu_set_t all;
        CPU_ZERO(&all);
        for (unsigned c = 0; c < std::thread::hardware_concurrency(); c++)
            CPU_SET(c, &all);
        pthread_setaffinity_np(pthread_self(), sizeof(all), &all);
    }
    ~Unpinned() { pthread_setaffinity_np(pthread_self(), sizeof(mPinned), &mPinned); }
    Unpinned(const Unpinned &) = delete;
    Unpinned &operator=(const Unpinned &) = delete;

private:
    cpu_set_t mPinned;   // the mask to restore
};

// Paced 64-frame blocks on a thread of their own, as the audio callback comes, noting the start
// of the block that takes a mix and the longest block since the last reset; its thread id is
// known once it runs.
class AudioThread
{
public:
    explicit AudioThread(Brisamund &plug) : mPlug(plug), mThread([this] { run(); })
    {
        while (mId.load() == 0)
            std::this_thread::yield();
    }
    ~AudioThread()
    {
        mStop = true;
        mThread.join();
    }
    void resetMarks()
    {
        mHandOverAt = 0;
        mLongestBlock = 0;
    }
    pid_t id() const { return mId.load(); }
    int64_t handOverAt() const { return mHandOverAt.load(); }         // [ns], 0 none yet
    double longestBlock() const { return 1e-9 * double(mLongestBlock.load()); }   // [s]

private:
    void run()
    {
        mId = threadId();
        std::vector<double> x = convtest::noise(size_t(kRate), 7), unused(kBlock, 0.0), l(kBlock), r(kBlock);
        size_t position = 0;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(kPeriod));
        auto deadline = std::chrono::steady_clock::now();
        while (!mStop)
        {
            deadline += period;
            std::this_thread::sleep_until(deadline);
            double *in[2] = {x.data() + position, unused.data()};
            double *out[2] = {l.data(), r.data()};
            const uint64_t before = mPlug.Counters().mHandOvers.load();
            const int64_t t0 = nowNs();
            mPlug.LockMutexAndProcessDoubleReplacing(in, out, kBlock);
            const int64_t took = nowNs() - t0;
            if (mPlug.Counters().mHandOvers.load() != before && mHandOverAt.load() == 0)
                mHandOverAt = t0;
            if (took > mLongestBlock.load())
                mLongestBlock = took;
            position = (position + kBlock) % (x.size() - kBlock);
        }
    }

    Brisamund &mPlug;
    std::atomic<bool> mStop{false};
    std::atomic<pid_t> mId{0};              // the thread's kernel id, 0 until it runs
    std::atomic<int64_t> mHandOverAt{0};    // [ns]
    std::atomic<int64_t> mLongestBlock{0};  // [ns]
    std::thread mThread;
};

// Every edit kind measured once, in one plug-in with audio running. The threads may run on any
// core (the benchmark's own pinning is lifted meanwhile), as in the application.
const EditTimes &editTimes(int kind)
{
    static std::vector<EditTimes> results;
    if (!results.empty())
        return results[size_t(kind)];
    results.resize(std::size(kEdits));
    {
        Unpinned unpinned;
        auto plug = makePlug(true);
        configureDesign(*plug);
        plugintest::RunLoadingPass(*plug);
        AudioThread audio(*plug);
        for (int run = -1; run < gEditRuns; run++)
        {
            for (size_t k = 0; k < std::size(kEdits); k++)
            {
                const Edit &edit = kEdits[k];
                // The last hand-over's crossfade is over, so the next mix is taken at once.
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                audio.resetMarks();
                plug->ClearLongestLoadingHold();
                const int64_t t0 = nowNs();
                // values[0] first, then the two in turn: every edit changes the value, the
                // unmeasured first one too (the design leaves the correction and the level at values[1]).
                plugintest::SetFromEditor(*plug, edit.param, edit.values[(run + 1) % 2]);
                while (audio.handOverAt() == 0 && nowNs() - t0 < 10'000'000'000)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                plugintest::WaitUntilIdle(*plug);
                if (run < 0 || audio.handOverAt() == 0)
                    continue;
                results[k].toHandOver.push_back(1e-9 * double(audio.handOverAt() - t0));
                results[k].longestHold.push_back(1e-9 * double(plug->Counters().mLongestLoadingHold.load()));
                results[k].longestBlock.push_back(audio.longestBlock());
            }
        }
    }
    return results[size_t(kind)];
}

void reportSeries(benchmark::State &state, const std::vector<double> &v, const char *unit, double scale)
{
    if (v.empty())
    {
        state.SkipWithError("no hand-over was seen");
        return;
    }
    std::vector<double> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    state.counters[std::string("p50_") + unit] = sorted[sorted.size() / 2] * scale;
    state.counters[std::string("max_") + unit] = sorted.back() * scale;
    state.counters[std::string("min_") + unit] = sorted.front() * scale;
}

void paramChangeToHandOver(benchmark::State &state, int kind)
{
    if (plugintest::GeneratedRoot().empty())
    {
        state.SkipWithError("no response set");
        return;
    }
    const EditTimes &t = editTimes(kind);   // measured once for every kind, outside the timing
    for (auto _ : state)
        state.SetIterationTime(t.toHandOver.empty() ? 0.0 : distribution(t.toHandOver).p50);
    reportSeries(state, editTimes(kind).toHandOver, "ms", 1e3);
}

void loadingPassMutexHold(benchmark::State &state, int kind)
{
    if (plugintest::GeneratedRoot().empty())
    {
        state.SkipWithError("no response set");
        return;
    }
    const EditTimes &t = editTimes(kind);
    for (auto _ : state)
        state.SetIterationTime(t.longestHold.empty() ? 0.0 : distribution(t.longestHold).max);
    reportSeries(state, t.longestHold, "us", 1e6);
    if (!t.longestBlock.empty())
    {
        state.counters["audio_block_max_us"] = distribution(t.longestBlock).max * 1e6;
        state.counters["audio_block_max_of_period"] = distribution(t.longestBlock).max / kPeriod;
    }
}

// --- holds of the plug-in mutex ---------------------------------------------------------------------

// Watches a mutex from a thread of its own that spins on the holder's kernel thread id, which
// glibc keeps in the mutex (set by the holder once it has the lock, cleared before it lets go; the
// watch only reads it). A hold runs from the moment an id appears to the moment it changes; a
// recursive lock shows as one hold. Between open and close the watch keeps the longest hold that
// began in the window by any thread but the excluded one. Spinning costs one core.
class MutexHoldWatch
{
public:
    explicit MutexHoldWatch(std::recursive_mutex &mutex)
        : mOwner(&mutex.native_handle()->__data.__owner), mThread([this] { run(); })
    {
    }
    ~MutexHoldWatch()
    {
        mStop = true;
        mThread.join();
    }
    MutexHoldWatch(const MutexHoldWatch &) = delete;
    MutexHoldWatch &operator=(const MutexHoldWatch &) = delete;

    void exclude(pid_t thread) { mExcluded = thread; }
    void open()
    {
        mLongest = 0;
        mOpen = true;
    }
    // Ends the window, after a hold that began in it has ended; the longest such hold [s].
    double close()
    {
        mOpen = false;
        while (mCounting.load())
            _mm_pause();
        return 1e-9 * double(mLongest.load());
    }

private:
    void run()
    {
        int holder = 0;          // the thread id seen last, 0 none
        int64_t since = 0;       // when it appeared [ns]
        bool counted = false;    // its hold began in the window of a thread not excluded
        while (!mStop.load(std::memory_order_relaxed))
        {
            const int owner = __atomic_load_n(mOwner, __ATOMIC_RELAXED);
            if (owner == holder)
            {
                _mm_pause();
                continue;
            }
            const int64_t now = nowNs();
            if (counted && now - since > mLongest.load(std::memory_order_relaxed))
                mLongest = now - since;
            holder = owner;
            since = now;
            counted = owner != 0 && owner != mExcluded.load(std::memory_order_relaxed) && mOpen.load();
            mCounting = counted;
        }
        mCounting = false;
    }

    const int *mOwner;                    // the holder's thread id inside the mutex; 0 free
    std::atomic<pid_t> mExcluded{0};      // the thread whose holds are not counted
    std::atomic<bool> mOpen{false};       // holds that begin now are counted
    std::atomic<bool> mCounting{false};   // a counted hold is in progress
    std::atomic<int64_t> mLongest{0};     // the longest counted hold of the window [ns]
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

// What the holds are measured during.
enum HoldScenario
{
    kFeedDesign,        // the editor fed the four curves of the design (as its rebuild does)
    kFeedLongest,       // one curve of a 2^20-sample response, the longest the display holds
    kLoadingPass,       // a whole loading pass, from its request until the thread has ended
    kParameterChange,   // one "Amp" change from the editor (the call)
    kPresetRecall,      // a click on a filled preset button (the call)
    kStateLoad,         // a state file loaded (the call)
    kLoadingPassAsleep, // the loading pass and the parameter change again, the loading thread
    kParameterChangeAsleep, // asleep when they come (its linger after a run over)
    kNumHoldScenarios
};
const struct
{
    const char *name;
    double goal;   // [s]
    bool asleep;   // measured in the plug-in whose loading thread sleeps right after a run
} kHoldScenarios[kNumHoldScenarios] = {
    {"editor_feed/design_4_curves", 20e-6, false},
    {"editor_feed/one_curve_2^20", 20e-6, false},
    {"loading_pass/everything_rebuilt", 20e-6, false},
    {"parameter_change/amp_from_editor", 20e-6, false},
    {"preset_recall", 100e-6, false},
    {"state_load", 100e-6, false},
    {"loading_pass/everything_rebuilt_thread_asleep", 20e-6, true},
    {"parameter_change/amp_from_editor_thread_asleep", 20e-6, true},
};
int gHoldRepeats = 15;   // measured repeats per scenario, after one unmeasured (1 with --smoke)

// The scenarios of one loading-thread state, measured in one plug-in with the design and the
// audio running: each repeat's longest hold [s] into results, by scenario. A state load that
// fails ends the measurement with its scenario's figures emptied, so that it reports nothing
// measured rather than the hold of a call that did not load.
void measureHolds(bool asleep, std::vector<std::vector<double>> &results)
{
    BrisamundOptions options;
    options.mResourceRoot = plugintest::GeneratedRoot();
    if (asleep)
        options.mLoadingLinger = 0.0;
    auto plug = plugintest::MakeEngine(options, kRate);
    if (!plug)
        return;
    configureDesign(*plug);
    plugintest::RunLoadingPass(*plug);
    plug->SavePreset(0);
    plugintest::WaitUntilIdle(*plug);
    plugintest::TempFolder folder;
    const std::string statePath = folder.path() + "/bench.brisa";
    if (!plug->WriteState(statePath))
        return;
    Vexmora_RefPtr<double> longest(size_t(1) << 20);
    const std::vector<double> noise = convtest::noise(longest.getSize(), 3);
    std::copy(noise.begin(), noise.end(), longest.get());

    AudioThread audio(*plug);
    MutexHoldWatch watch(plug->GetMutex());
    watch.exclude(audio.id());
    for (int run = -1; run < gHoldRepeats; run++)
    {
        for (int k = 0; k < kNumHoldScenarios; k++)
        {
            if (kHoldScenarios[k].asleep != asleep)
                continue;
            if (k == kFeedDesign)
                for (int c = 0; c <= Brisamund::kNumIRs; c++)
                    plug->SetChanged(c, true);
            if (k == kLoadingPass || k == kLoadingPassAsleep)
                plug->ClearParamCache();
            if (asleep)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));   // the thread is asleep
            bool called = true;   // the call did what it is measured for
            watch.open();
            switch (k)
            {
            case kFeedDesign: plug->UpdateIRsAndDisplay(true); break;
            case kFeedLongest: plug->DisplaySpectrum(longest, 0, kRate); break;
            case kLoadingPass:
            case kLoadingPassAsleep:
                plug->RequestLoadingPass();
                plugintest::WaitUntilIdle(*plug);
                break;
            case kParameterChange:
            case kParameterChangeAsleep:
                plugintest::SetFromEditor(*plug, Brisamund::IRParam(0, Brisamund::kAmp), run % 2 ? -3.0 : -4.0);
                break;
            case kPresetRecall: plug->SetPreset(0); break;
            case kStateLoad: called = plug->ReadState(statePath); break;
            }
            const double held = watch.close();
            plugintest::WaitUntilIdle(*plug);
            if (!called)
            {
                results[size_t(k)].clear();
                return;
            }
            if (run >= 0)
                results[size_t(k)].push_back(held);
        }
    }
}

// Every scenario measured once; each repeat's longest hold [s].
const std::vector<double> &holdTimes(int scenario)
{
    static std::vector<std::vector<double>> results;
    if (results.empty())
    {
        results.resize(kNumHoldScenarios);
        Unpinned unpinned;
        measureHolds(false, results);
        measureHolds(true, results);
    }
    return results[size_t(scenario)];
}

void mutexHold(benchmark::State &state, int scenario)
{
    if (plugintest::GeneratedRoot().empty())
    {
        state.SkipWithError("no response set");
        return;
    }
    const std::vector<double> &t = holdTimes(scenario);
    if (t.empty())
    {
        state.SkipWithError("nothing was measured");
        return;
    }
    const Distribution d = distribution(t);
    for (auto _ : state)
        state.SetIterationTime(d.p50);
    state.counters["longest_hold_p50_us"] = d.p50 * 1e6;
    state.counters["longest_hold_max_us"] = d.max * 1e6;
    state.counters["goal_us"] = kHoldScenarios[scenario].goal * 1e6;
}

// --- the audio road ---------------------------------------------------------------------------------

// The largest over block positions of the median over cycles.
double repeatableWorst(const std::vector<std::vector<double>> &byPosition, int first, int end)
{
    double worst = 0.0;
    for (int p = first; p < end; p++)
        worst = std::max(worst, distribution(byPosition[size_t(p)]).p50);
    return worst;
}

// Block times of one form of the hand-over, by block position in the cycle [s].
struct RoadTimes
{
    std::vector<std::vector<double>> wall = std::vector<std::vector<double>>(kBlocksPerCycle);
    std::vector<std::vector<double>> cpu = std::vector<std::vector<double>>(kBlocksPerCycle);
    bool installed = true;   // every cycle's mix was installed (else the times are of no hand-over)
};

// One form's plug-in, input and output, run one cycle at a time.
struct Road
{
    std::unique_ptr<Brisamund> plug;
    std::vector<double> x = convtest::noise(size_t(kRate), 7);
    std::vector<double> unused = std::vector<double>(kBlock, 0.0), l = std::vector<double>(kBlock),
                        r = std::vector<double>(kBlock);
    size_t position = 0;
    RoadTimes times;

    explicit Road(bool offThread) : plug(makePlug(offThread)) {}

    void cycle(int index, size_t mixLength)
    {
        // The loading side: a mix of a new length, installed and armed.
        const size_t length = mixLength - size_t(index & 1);
        if (!plugintest::HandOverMix(*plug, convtest::decayingResponse(length, unsigned(index + 10)),
                                     convtest::decayingResponse(length, unsigned(index + 20))))
            times.installed = false;

        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(kPeriod));
        auto deadline = std::chrono::steady_clock::now() + period;
        for (int b = 0; b < kBlocksPerCycle; b++)
        {
            std::this_thread::sleep_until(deadline);
            double *in[2] = {x.data() + position, unused.data()};
            double *out[2] = {l.data(), r.data()};
            const double c0 = threadCpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            plug->LockMutexAndProcessDoubleReplacing(in, out, kBlock);
            const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const double c = threadCpuSeconds() - c0;
            if (index >= 0)
            {
                times.wall[size_t(b)].push_back(w);
                times.cpu[size_t(b)].push_back(c);
            }
            position = (position + kBlock) % (x.size() - kBlock);
            deadline += period;
        }
    }
};

// Both forms, their cycles interleaved so that both meet the same machine conditions; measured
// once per mix length.
const RoadTimes &roadTimes(bool offThread, size_t mixLength)
{
    static std::map<std::pair<bool, size_t>, RoadTimes> results;
    const auto key = std::make_pair(offThread, mixLength);
    if (results.find(key) == results.end())
    {
        Road prepared(true), inside(false);
        for (int cycle = -2; cycle < gCycles; cycle++)   // two cycles of warm-up
        {
            prepared.cycle(cycle, mixLength);
            inside.cycle(cycle, mixLength);
        }
        results[std::make_pair(true, mixLength)] = prepared.times;
        results[std::make_pair(false, mixLength)] = inside.times;
    }
    return results[key];
}

struct Summary
{
    Distribution wall, cpu;   // over the blocks of a kind [s]
    double worst;             // repeatable worst block, wall [s]
};

Summary summarise(const RoadTimes &t, int first, int end)
{
    std::vector<double> w, c;
    for (int p = first; p < end; p++)
    {
        w.insert(w.end(), t.wall[size_t(p)].begin(), t.wall[size_t(p)].end());
        c.insert(c.end(), t.cpu[size_t(p)].begin(), t.cpu[size_t(p)].end());
    }
    return {distribution(w), distribution(c), repeatableWorst(t.wall, first, end)};
}

const char *const kKinds[3] = {"handover", "crossfade", "steady"};
const int kKindRange[3][2] = {{0, 1}, {1, 1 + kFadeBlocks}, {1 + kFadeBlocks, kBlocksPerCycle}};

std::map<std::string, Summary> gSummaries;   // by "form/mix/kind", for the table at the end

void audioRoad(benchmark::State &state, bool offThread, size_t mixLength)
{
    for (auto _ : state)
        roadTimes(offThread, mixLength);
    const RoadTimes &t = roadTimes(offThread, mixLength);
    if (!t.installed)
    {
        state.SkipWithError("a mix could not be installed");
        return;
    }
    for (int k = 0; k < 3; k++)
    {
        const Summary s = summarise(t, kKindRange[k][0], kKindRange[k][1]);
        const std::string kind(kKinds[k]);
        state.counters[kind + "_p50_us"] = s.wall.p50 * 1e6;
        state.counters[kind + "_p99_us"] = s.wall.p99 * 1e6;
        state.counters[kind + "_max_us"] = s.wall.max * 1e6;
        state.counters[kind + "_cpu_p50_us"] = s.cpu.p50 * 1e6;
        state.counters[kind + "_cpu_p99_us"] = s.cpu.p99 * 1e6;
        state.counters[kind + "_cpu_max_us"] = s.cpu.max * 1e6;
        state.counters[kind + "_max_of_period"] = s.wall.max / kPeriod;
        state.counters[kind + "_repeatable_worst_us"] = s.worst * 1e6;
        gSummaries[std::string(offThread ? "prepared" : "inside") + "/" + std::to_string(mixLength) + "/" + kind] = s;
    }
}

void printTable()
{
    if (gSummaries.empty())
        return;
    std::printf("\nAudio road, 64-frame blocks at 48 kHz (period %.0f us), wall clock / calling thread's CPU [us]:\n",
                kPeriod * 1e6);
    std::printf("  %-9s %7s %-9s %17s %17s %17s %9s %11s\n", "form", "mix", "block", "p50", "p99", "max",
                "max/per.", "rep. worst");
    for (const auto &[key, s] : gSummaries)
    {
        const size_t a = key.find('/'), b = key.rfind('/');
        std::printf("  %-9s %7s %-9s %8.1f /%7.1f %8.1f /%7.1f %8.1f /%7.1f %9.3f %11.1f\n", key.substr(0, a).c_str(),
                    key.substr(a + 1, b - a - 1).c_str(), key.substr(b + 1).c_str(), s.wall.p50 * 1e6, s.cpu.p50 * 1e6,
                    s.wall.p99 * 1e6, s.cpu.p99 * 1e6, s.wall.max * 1e6, s.cpu.max * 1e6, s.wall.max / kPeriod,
                    s.worst * 1e6);
    }
}

void printConditions()
{
    double load[3] = {0, 0, 0};
    std::ifstream("/proc/loadavg") >> load[0] >> load[1] >> load[2];
    std::printf("Conditions: %u cores, load average %.2f %.2f %.2f; this thread pinned to core %d; %g Hz, "
                "%d-sample blocks paced at %.0f us; %d cycles per road.\n",
                std::thread::hardware_concurrency(), load[0], load[1], load[2], sched_getcpu(), kRate, kBlock,
                kPeriod * 1e6, gCycles);
}

} // namespace

int main(int argc, char **argv)
{
    if (benchflags::takeFlag(argc, argv, "smoke"))
        gCycles = gEditRuns = gHoldRepeats = 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // Both forms of the hand-over run on the same core.
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(sched_getcpu(), &set);
    pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
    printConditions();

    benchmark::RegisterBenchmark("Design/3_responses_x_4_transducers_with_correction", design)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1.0);
    for (int k = 0; k < int(std::size(kEdits)); k++)
    {
        benchmark::RegisterBenchmark((std::string("ParamChangeToHandOver/") + kEdits[k].name).c_str(),
                                     paramChangeToHandOver, k)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("LoadingPassMutexHold/") + kEdits[k].name).c_str(),
                                     loadingPassMutexHold, k)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    for (int k = 0; k < kNumHoldScenarios; k++)
        benchmark::RegisterBenchmark((std::string("MutexHold/") + kHoldScenarios[k].name).c_str(), mutexHold, k)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Resampler/table_built_afresh", buildTable)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Resampler/table_shared", sharedTable)->Unit(benchmark::kMicrosecond);
    // The 2-second mix; then 0.25 s and 10 s, to show whether the hand-over block grows with the
    // length.
    for (size_t length : {kMixLength, size_t(12000), size_t(480000)})
        for (bool offThread : {true, false})
            benchmark::RegisterBenchmark((std::string("AudioRoad/") +
                                          (offThread ? "prepared_off_audio_thread" : "inside_processing") +
                                          "/mix:" + std::to_string(length))
                                             .c_str(),
                                         audioRoad, offThread, length)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    printTable();
    benchmark::Shutdown();
    return 0;
}
