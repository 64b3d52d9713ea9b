// Brisamund: the plug-in object on its audio side. One live input is convolved with a stereo
// response designed from the measured instrument responses: up to three responses, each from the
// four transducer recordings of one instrument (resampled to the design rate, shifted by its
// transposition, weighted by the shared transducer levels and its own level, delayed by the shared
// transducer delays, then high- and low-passed), mixed at one over "Number of IRs", optionally
// convolved with the correction response, and handed to the crossfaded convolution.
//
// Threads and the plug-in mutex (IEffectBase::GetMutex, recursive):
//  - the audio thread holds it around each ProcessDoubleReplacing (the caller takes it);
//  - the main thread holds it in Reset, in parameter changes and in state restores;
//  - the loading thread designs, filters and mixes responses without it, reading parameter values
//    as whole 64-bit loads; it takes it only to exchange response and mix handles, to install the
//    prepared convolver and for its bookkeeping.
// Response and mix handles (mSlotIR, mMixIR) and the prepared convolver are replaced only by the
// loading thread and only under the mutex; every other thread copies handles under the mutex.
//
// The hand-over of a new mix. With mPrepareOffAudioThread (the default) the loading thread loads
// the mix into a convolver of its own (conversion, transforms, partition rebuild: everything whose
// cost grows with the length) and installs it beside the mix; the audio thread's share is a
// pointer exchange with the crossfade's receiving member, and the convolver it replaces goes back
// to the loading side, to be reused or freed there. Without it, the audio thread loads the mix
// into the receiving member itself. Both give the same output sample for sample (with the
// convolvers' start phases fixed; they are random otherwise).
//
// The resource folder is a setting (BrisamundOptions::mResourceRoot): the factory takes it from
// the executable's location, tests point it at fixtures; an empty root means unknown, and then no
// file is read at all (never a path under the file-system root).
//
// Parameter changes and the loading thread. OnParamChange answers the view-only parameters
// ("Selected IR", the three tab selectors) at once and turns every other change into a loading
// request. One loading thread serves the requests. A run of it serves them until a check finds no
// new request, and the run decides to end in the same critical section in which it takes the
// request, so a request is never lost: one made during a pass is served by one more pass, and one
// made after the run ended starts a new run. Between runs the thread is parked: it is started at
// the first request and never again, because a request is made with the plug-in mutex held (every
// parameter change, recall and reset), and starting a thread there kept the audio thread waiting
// for tens of microseconds. For the same reason a request raises flags only, while the parked
// thread looks for them itself every 2 ms during the linger after a run (an edit rarely comes
// alone); once that has passed it sleeps until a request wakes it, which costs the requester a
// system call (10 to 30 us here) under the mutex. A pass compares the parameters with the
// cache of normalised values the previous pass used (every range is compared in every pass), then
// rebuilds the changed responses, remixes and arms the hand-over only when something changed. The
// destructor stops the parked thread and joins it; once the destructor has begun no run starts.
//
// The display refresh at the end of a pass copies the response and mix handles under the mutex and
// computes and stores the curves from the copies outside it (DisplaySpectrum, under a display
// mutex of its own); refreshes are serialised among themselves, so the curve stored last always
// comes from the newest handles.
//
// Presets and the state file. Ten preset slots each hold a parameter block (47 doubles); the state
// (current preset, the ten slots, the 47 values; its layout in plugin/Brisamund_StateFile.h) is the
// framework preset's chunk and the content of a ".brisa" file. The plug-in turns its presets and
// parameters into a state record and back; the record's own code reads and checks a state file
// whole before anything is applied, and writes it to a temporary file beside the target that is
// renamed over it, so a failed write leaves the previous file as it was.
//
// The editor. The constructor builds the editor page on its graphics host (CreateControls): the
// spectral display, the tab buttons and "+" buttons, the transducer boxes, the preset, Save and
// Load buttons, each response's eleven controls in a tab set on "Selected IR", the Delete and
// Correction buttons, on a grey panel. The control table (mEditorControls) names the controls the
// engine shows, hides, greys and sets; the host owns them all. A change of display scale rebuilds
// the page (OnWindowResize). The spectral display is fed at the end of every loading pass
// (DisplaySpectrum): curves 1 to 3 the responses, curve 4 the mix, the left channels only.
#pragma once

#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_LICE_Vec_Lib.h"
#include "Vexmora_Plugin_Common/Vexmora_Utility/Vexmora_RefPtr.h"
#include "framework/Containers.h"
#include "framework/IEffectStandalone.h"
#include "plugin/Brisamund_StateFile.h"
#include "plugin/CrossfadedConvolution.h"
#include "plugin/JoinableThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class IControl;
class IGraphics;
class Vexmora_Spectral_Display;
namespace Vexmora
{
class IAudioFile;
}

// Observation points of the loading side, for tests and benchmarks, and one point where a test
// injects a failure. The plug-in calls them without its mutex held; the defaults do nothing. An
// implementation must outlive the plug-in.
class BrisamundHooks
{
public:
    virtual ~BrisamundHooks() = default;
    // Loading thread, in every pass: after the comparisons of the shared ranges ("Number of IRs",
    // the transducers, the solo flag, "Correction"), before the first response block is compared
    // and designed. A test may block here to hold a pass while it makes edits.
    virtual void PassDesigning() {}
    // Whichever thread refreshes the display (the loading thread at the end of a pass, the main
    // thread in the editor's rebuild), right after DisplaySpectrum with the same arguments.
    virtual void SpectrumShown(const Vexmora_RefPtr<double> &ir, int index, double sampleRate)
    {
        (void)ir;
        (void)index;
        (void)sampleRate;
    }
    // Loading thread, after the convolver of a new mix was prepared off the audio thread, with
    // CrossfadedConvolution::prepare's status: returns the status the engine acts on. The default
    // passes it on; a test returns a failure to see the engine keep the mix that plays.
    virtual t_convolve_status MixPrepared(t_convolve_status status) { return status; }
};

// Counts of the engine's work. Written by the thread named per field, readable on any thread.
struct BrisamundCounters
{
    std::atomic<uint64_t> mRunsStarted{0};          // runs of the loading thread started: the thread
                                                    // started or woken for a request (main thread)
    std::atomic<uint64_t> mPasses{0};               // loading passes completed
    std::atomic<uint64_t> mResponsesRebuilt{0};     // responses a pass designed or emptied
    std::atomic<uint64_t> mResponseFilesOpened{0};  // transducer recordings opened (or tried)
    std::atomic<uint64_t> mCorrectionReads{0};      // correction file opened (or tried)
    std::atomic<uint64_t> mMixes{0};                // mixes made (MixIRs)
    std::atomic<uint64_t> mHandOvers{0};            // mixes the audio thread took
    std::atomic<int64_t> mLongestLoadingHold{0};    // longest single hold of the plug-in mutex by
                                                    // the loading side's sections [ns]; set
                                                    // back to 0 by ClearLongestLoadingHold
};

// How a plug-in is built beside its instance record.
struct BrisamundOptions
{
    std::string mResourceRoot;           // the folder that holds "IRs/"; "" unknown: no file is read
    bool mPrepareOffAudioThread = true;  // the hand-over's preparation runs on the loading thread
    BrisamundHooks *mHooks = nullptr;    // observation points; not owned; null: none
    double mLoadingLinger = 5.0;         // after a run the loading thread looks for requests
                                         // itself for this long before it sleeps until woken [s]
};

// Loading thread. The thread's entry: runs plugin's (a Brisamund) LoadUntilUpdated; returns 0.
int64_t LoadingThread(void *plugin);

// Any thread. The resource folder beside the executable: <prefix>/share/brisamund, where <prefix>
// is the parent of the executable's folder (read through /proc/self/exe). "" when the executable's
// path cannot be read.
std::string DefaultResourceRoot();

// Any thread. *path := root + "/" + relativeName. With an empty root or an empty (or null) name
// *path becomes "" and the result is false.
[[nodiscard]] bool GetIRPath(std::string *path, const std::string &root, const char *relativeName);

// Main thread. The factory the shell calls once: a Brisamund over the shell's MIDI output and its
// MIDI output channel setting (both may be null; neither is owned), with the resource folder
// beside the executable. Concurrent calls are serialised by a mutex of the factory's own. Null
// when the object could not be made.
IEffectStandalone *MakePlug(IMidiOutput *midiOut, uint16_t *midiOutChannel);

class Brisamund : public IEffectStandalone
{
public:
    static constexpr int kNumParams = 47;
    static constexpr int kNumControls = 50;     // entries of the control table
    static constexpr int kNumIRs = 3;           // designed responses
    static constexpr int kParamsPerIR = 11;     // parameters of one response block
    static constexpr int kNumTransducers = 4;
    static constexpr int kNumInstruments = 8;
    static constexpr int kNumPresets = 10;
    static constexpr int kWidth = 760;          // editor size [points]
    static constexpr int kHeight = 720;         // [points]

    // Parameter indices.
    enum EParams
    {
        kNumberOfIRs = 0,
        kSelectedIR = 1,
        kFirstIRParam = 2,    // block k of response k starts at 2 + 11 k
        kTransducerLevel = 35,   // 35 .. 38: "Accel", "Cardioid", "Pair 1", "Pair 2"
        kTransducerDelay = 39,   // 39 .. 42: their "Delay"
        kTabIR1 = 43,
        kTabIR2 = 44,
        kTabIR3 = 45,
        kCorrection = 46
    };

    // Offsets inside a response block.
    enum EIRParams
    {
        kInstrument = 0,
        kAmp,
        kTransposition,
        kHPFFreq,
        kLPFFreq,
        kHPFSlope,
        kLPFSlope,
        kHPFOn,
        kLPFOn,
        kMute,
        kSolo
    };

    // The index of parameter `which` (EIRParams) of response ir (0 .. 2).
    static constexpr int IRParam(int ir, int which) { return kFirstIRParam + kParamsPerIR * ir + which; }

    // The measured response files, relative to the resource folder: [transducer][instrument], and
    // the correction.
    static const char *const kIRPaths[kNumTransducers][kNumInstruments];
    static const char *const kCorrectionPath;
    // The application's identifier, handed to the graphics host.
    static constexpr const char *kBundleID = "com.tolvane.brisamund";

    // Entries of the control table (mEditorControls) that the engine uses.
    enum EControls
    {
        kPresetButton = 0,     // 0 .. 9: the preset buttons of slots 0 .. 9
        kAddIRButton2 = 10,    // "+" in the place of the second tab
        kAddIRButton3 = 11,    // "+" in the place of the third tab
        kRemoveIRButton = 12,
        kTabButton1 = 46,      // 46 .. 48: the tab buttons of responses 1 .. 3
        kTabsControl = 49
    };

    // Main thread. Builds the plug-in: its parameters at their defaults, the framework preset, the
    // graphics host (with no view: a window opens only when the shell asks the host for one), then
    // the reset announcement and Reset, which request the first loading pass (the loading thread
    // may run from then on).
    explicit Brisamund(IEffectInstanceInfo instanceInfo, BrisamundOptions options = BrisamundOptions());
    // Main thread. Lets no run of the loading thread start from then on, wakes the parked thread,
    // which serves the requests made before and then ends, and joins it (without the mutex); then
    // frees everything.
    ~Brisamund() override;

    // ---- Framework operations. ----

    // Main thread, takes the mutex. Clears the parameter cache, takes the plug-in's sample rate as
    // the design rate, resets the crossfade at that rate (the responses keep playing, their running
    // state cleared) and requests a loading pass that rebuilds everything at the new rate.
    void Reset() override;
    // Main thread (and the constructor), takes the mutex. Tracks whether any response in use (below
    // "Number of IRs") is soloed; "Number of IRs" fixes the selection and the tab, "+" and remove
    // controls and requests a pass; "Selected IR" and the tab selectors only change the view (a
    // tab selects its response when it is on or is the shown response's tab); every other index
    // (negative ones too) requests a pass. The source is not used.
    void OnParamChange(int paramIdx, ParamChangeSource source) override;
    using IEffectStandalone::OnParamChange;
    // Audio thread, mutex held by the caller: no allocation, no free, no lock in the prepared
    // hand-over. Hands a ready mix to the crossfade when its receiving member is silent (else the
    // mix waits for a later block), then convolves inputs[0] into outputs[0] and outputs[1]; the
    // second input is ignored. Null outputs or nFrames <= 0 do nothing; a null input gives
    // silence.
    void ProcessDoubleReplacing(double **inputs, double **outputs, int nFrames) override;
    // Main thread, takes the mutex. Appends the state (EncodeState of the current preset, the ten
    // slots and the 47 values). False when the chunk could not grow or the slots could not be
    // copied (null chunk: false); what was appended then stays.
    [[nodiscard]] bool SerializeState(ByteChunk *chunk) override;
    // Main thread, takes the mutex. Reads the state from startPos leniently (DecodeStatePrefix):
    // the current preset (an index outside -1 .. 9 reads as -1), then the slots up to the first
    // length or bytes that do not fit (or a negative length), which end the reading (that slot and
    // the later ones keep their contents). Then all ten preset buttons are refreshed, the current
    // preset's slot is recalled when it is not empty, and the values that follow are applied
    // (UnserializeParams: announced and reset even when none could be read). Then, after its own
    // hold of the mutex, every control of the page takes its parameter's value. Returns the
    // position after the values, or -1 when the chunk ended early (null chunk: -1, nothing
    // changes).
    [[nodiscard]] int UnserializeState(const ByteChunk *chunk, int startPos) override;
    // Main thread, without the mutex, inside the graphics host's rebuild at a new display scale
    // (the host has set the old controls aside and deletes them afterwards). Builds the page again
    // (CreateControls), gives every control its parameter's default first (a control takes the
    // first value it receives as its default), marks the four spectra changed, announces every
    // parameter (kChangeByEditor: the tab rules are applied to the new controls, a loading pass is
    // requested, Reset runs), shows the four curves of the current responses and mix, and pushes
    // every parameter's current value. Nothing without an attached graphics host.
    void OnWindowResize() override;

    // ---- Parameter changes and the loading thread. ----

    // Main thread (and the loading thread), takes the mutex. Raises the loading request and starts
    // a run of the loading thread unless one runs or the plug-in is being destroyed: the parked
    // thread finds the run itself while it lingers, is woken once it sleeps, and is started on the
    // first request. When the system refuses the thread, one console line; the request stays for
    // the next attempt.
    void RequestLoadingPass();
    // Loading thread. Runs passes while GetParamUpdated finds a request.
    void LoadUntilUpdated();
    // Loading thread, takes the mutex. Takes and clears the request; when there was none, the
    // run counts as ended from this critical section on, and the result is false.
    [[nodiscard]] bool GetParamUpdated();
    // Loading thread (tests and benchmarks: any thread while no loading thread runs). One pass:
    // compares the cache ranges (all of them, every pass), rebuilds the responses whose block,
    // "Number of IRs", transducer settings or solo state changed, and when any response changed or
    // "Correction" did, remixes and arms the hand-over. A pass that changed nothing does nothing.
    void LoadIRs();
    // Loading thread, takes the mutex. Whether the solo state flipped since the last call; clears it.
    [[nodiscard]] bool GetSoloChanged();
    // Loading thread, takes the mutex. Stores the normalised values of parameters first .. end - 1
    // (limited to 0 .. 46) in the cache, with -1 for "Selected IR" and for the frequency and slope
    // of a filter that is off; true when any differs from what the cache held (NaN differs always).
    [[nodiscard]] bool UpdateParamCache(int first, int end);
    // Any thread, takes the mutex. mSlotChanged[index] := flag; an index outside 0 .. 3 is ignored.
    void SetChanged(int index, bool flag);
    // Any thread but never with the mutex held (the loading thread at the end of a pass, the main
    // thread in the editor's rebuild). Unless displayOnly, arms the hand-over (mNewIRReady). Copies
    // the left handles of the changed responses and the mix under the mutex, then shows them
    // (DisplaySpectrum) outside it. Refreshes run one at a time.
    void UpdateIRsAndDisplay(bool displayOnly);
    // Main thread, takes the mutex. With fewer than three responses, "Number of IRs" grows by one
    // (set directly, then announced) and the new response is shown; its block keeps its values.
    void AddIR();
    // Main thread, takes the mutex. With two or more responses: the blocks after the selected one
    // move down by one over it, the last block takes the defaults (mBlockDefaults), every control
    // gets its value, and "Number of IRs" shrinks by one (set directly, then announced). The moved
    // values reach the next pass through the cache.
    void RemoveIR();
    // Main thread, takes the mutex. Shows the last response when "Selected IR" exceeds "Number of
    // IRs". Nothing calls it; OnParamChange does the same for "Number of IRs".
    void CheckVisibleIR();

    // ---- Presets and the state file. Main thread. A slot outside 0 .. 9 does nothing. ----

    // Takes the mutex. Slot stores the current values (when they cannot be stored the slot keeps
    // what it held; one console line), the ten buttons show it as current, the values are applied
    // again (announced, reset) and it becomes the current preset.
    void SavePreset(int slot);
    // Takes the mutex. The ten buttons show slot as current; a filled slot's values are applied
    // (announced, reset); it becomes the current preset even when empty. Then, after its own hold
    // of the mutex, every control of the page takes its parameter's value (after a filled slot).
    void SetPreset(int slot);
    // Takes the mutex. Empties the slot; its button goes off and grey; the current preset becomes
    // -1 when it was this slot.
    void RemovePreset(int slot);
    // Takes the mutex while it copies the state. Writes it to path (WriteStateFile: a temporary
    // file in the same folder, every write, the flush to disk and the close checked before it is
    // renamed over path; a symbolic link is followed). False, with one console line, when
    // anything fails; path is then as it was. The empty path (a cancelled dialog) writes nothing
    // and returns false without a line.
    [[nodiscard]] bool WriteState(const std::string &path);
    // Reads the state file at path whole and checks it (ReadStateFile) before anything is applied;
    // then, with the mutex, the state as UnserializeState applies a whole one. False, with one
    // console line, when the file cannot be read or is not a state file (not a regular file,
    // larger than BrisamundState::kMaxFileBytes, a damaged layout): nothing changes. The empty
    // path returns false without a line.
    [[nodiscard]] bool ReadState(const std::string &path);

    // ---- Response design, mix and hand-over. Loading thread unless said otherwise. ----

    // Any thread, takes the mutex. Every cache entry becomes -1 (not yet seen).
    void ClearParamCache();
    // Whether response index (0 .. 2) sounds: below "Number of IRs", not muted, and soloed when any
    // response in use is soloed (mAnySolo, read under the mutex).
    bool IsIRActive(int index);
    // Rebuilds response index: LoadFiles and FilterIR when it is active, empty otherwise; the two
    // handles are installed under the mutex (the old ones are released after it).
    void DesignIR(int index);
    // The response whose parameters start at 2 + blockOffset: the delayed, weighted sum of the four
    // transducer recordings of its instrument, resampled to the design rate shifted by its
    // transposition. left and right are replaced by new buffers of equal length (0 when no
    // transducer contributes; empty handles when memory ran out). Files that cannot be read, whose
    // sampling rate is not a positive finite number, or that hold a sample that is no finite
    // number, are skipped (one console line each, once per plug-in).
    void LoadFiles(int blockOffset, Vexmora_RefPtr<double> &left, Vexmora_RefPtr<double> &right);
    // The high-pass, then the low-pass of the block, each when switched on, over both channels.
    void FilterIR(int blockOffset, Vexmora_RefPtr<double> &left, Vexmora_RefPtr<double> &right);
    // Any thread. The delay of transducer t (0 .. 3) in whole samples at the design rate: the
    // parameter limited to its range (not finite: 0) times rate / 1000, rounded.
    int64_t DelayInSamps(int transducer) const;
    // The mix of the three responses, each scaled by 1 / numIRs (limited to 1 .. 3), convolved with
    // the correction response when correction is set and one can be read; then InstallMix. When a
    // transform fails the plain mix is used (one console line). True when the new mix was
    // installed; false when memory for it ran out or InstallMix refused it (a console line each):
    // the mix that was installed before stays.
    [[nodiscard]] bool MixIRs(int32_t numIRs, bool correction);
    // Installs left and right as the mix, under the mutex, together with a convolver prepared with
    // them (when preparing off the audio thread); a prepared convolver that was never taken and the
    // old mix are released after the mutex. When the preparation fails (CrossfadedConvolution::
    // prepare, as the hooks' MixPrepared passes it on) nothing is installed: one console line, the
    // mix, its prepared convolver and a waiting hand-over stay as they were, and the result is
    // false. True when left and right became the mix.
    [[nodiscard]] bool InstallMix(Vexmora_RefPtr<double> left, Vexmora_RefPtr<double> right);
    // Any thread, on a buffer no other thread uses. Linear fades of the first fadeIn and the last
    // fadeOut samples (each limited to the length): sample i of the fade-in times i / fadeIn, sample
    // L - 1 - i times i / fadeOut. Nothing calls it.
    static void FadeIR(Vexmora_RefPtr<double> ir, size_t fadeIn, size_t fadeOut);

    // ---- The editor. ----

    // Main thread (the constructor, before the host is attached, and OnWindowResize). Builds the
    // editor page on graphics (null: nothing) at its display scale: points mVecLib at the host's
    // bitmap and scale, makes every control, fills the control table (an entry whose control could
    // not be allocated stays null, with one console line) and attaches them in drawing order, the
    // grey panel first. The preset buttons show the current preset on and empty slots greyed.
    // mSpectralDisplay is replaced under the display mutex.
    void CreateControls(IGraphics *graphics);
    // Main thread, mutex held (OnParamChange, AddIR, CheckVisibleIR). Shows response index (0 .. 2,
    // limited): its tab button on and the other two off, their parameters ("IR 1" .. "IR 3") and
    // "Selected IR" written directly (not announced), the tab set showing that response's
    // controls. When "Selected IR" then exceeds "Number of IRs", the last response is shown
    // instead.
    void SetIRDisplay(int index, bool select);
    // Main thread, takes the mutex. Sets control (bound to a parameter; otherwise nothing) and its
    // parameter to the plain value (limited to the range); with notify, OnParamChange
    // (kChangeByEditor). Nothing in the program calls it.
    void UpdateControlAndParam(double value, IControl *control, bool notify);
    // Curve index (0 .. 2 the responses, 3 the mix) shows the power spectrum of ir, designed at
    // sampleRate [Hz]: the N / 2 + 1 powers of its whole length zero-padded to N, the smallest
    // power of two that holds it (at least 2), without window or scaling. An empty handle hides
    // the curve until a response arrives for it; a response longer than the curve holds (2^20
    // samples) leaves its data as it was. Called by UpdateIRsAndDisplay WITHOUT the plug-in mutex
    // (the loading thread at the end of a pass, the main thread in the editor's rebuild), with a
    // copy of the handle that keeps the samples alive for the call, and never twice at once. The
    // plug-in mutex is not taken at all, so the audio thread never waits for a feed. The transform
    // runs outside every lock; the display mutex is taken only to read mSpectralDisplay (which the
    // editor's rebuild replaces under it; null: the call does nothing) and, inside it, the
    // display's curve lock only to store (waited for while the main thread draws the curves). A
    // transform that fails (no memory) changes nothing.
    void DisplaySpectrum(Vexmora_RefPtr<double> ir, int index, double sampleRate);

    // ---- Access. Any thread; the handle copies take the mutex. ----

    Vexmora_RefPtr<double> GetMixIR(int channel);             // 0 left, 1 right
    Vexmora_RefPtr<double> GetSlotIR(int index, int channel); // response 0 .. 2
    double GetDesignSampleRate() const { return mDesignSampleRate.load(std::memory_order_relaxed); }   // [Hz]
    const std::string &GetResourceRoot() const { return mResourceRoot; }
    bool PreparesOffAudioThread() const { return mPrepareOffAudioThread; }

    // The value of parameter index (0 .. 46) as one whole 64-bit read, without the mutex.
    double ParamValue(int index) const { return mParamList[size_t(index)].mValue.load(); }
    // A value as an integer parameter reads it: truncated towards zero and limited to lo .. hi (a
    // value that is no number gives lo).
    static int ClampedInt(double value, int lo, int hi);

    // ---- Queries of the engine's state, for callers that watch it (tests and benchmarks among
    // them). ----

    // Any thread. The engine's counts of its work (atomics, each read on its own).
    const BrisamundCounters &Counters() const { return mCounters; }
    // Any thread. The longest loading hold starts again from 0, so that the counter measures the
    // holds from now on.
    void ClearLongestLoadingHold() { mCounters.mLongestLoadingHold.store(0, std::memory_order_relaxed); }
    // Any thread, takes the mutex. Whether a loading pass is requested that no pass has taken yet.
    [[nodiscard]] bool IsPassRequested() const;
    // Any thread, takes the mutex. Whether a run of the loading thread serves the requests: from
    // the request that started or woke it until a pass finds none left.
    [[nodiscard]] bool IsLoadingRunning() const;
    // Any thread, takes the mutex. Whether an installed mix waits for the audio thread to take it.
    [[nodiscard]] bool IsHandOverPending() const;
    // Any thread, takes the mutex. Whether the convolver that the last prepared hand-over replaced
    // waits for the loading side, which collects it when it installs the next mix.
    [[nodiscard]] bool HasRetiredConvolver() const;
    // Any thread, takes the mutex. The normalised value of parameter index that the last pass
    // compared: -1 when not seen since the cache was cleared, and for "Selected IR" and the
    // frequency and slope of a filter that is off. NaN for an index outside 0 .. 46.
    [[nodiscard]] double CachedParam(int index) const;
    // Any thread. Parameter `which` (EIRParams) of a response block as it stood after construction,
    // the values RemoveIR gives the last block. NaN for `which` outside 0 .. 10.
    [[nodiscard]] double BlockDefault(int which) const;
    // Any thread, takes the mutex. The crossfade's length at the rate of the last Reset [samples].
    [[nodiscard]] int32_t CrossfadeLength() const;
    // Main thread. Entry `entry` (EControls, and the entries of the page's other controls) of the
    // control table; null while the editor has not set it and for an entry outside 0 .. 49. The
    // graphics host owns the control; the editor's rebuild replaces every entry.
    IControl *EditorControl(int entry) const;
    // Main thread. The editor's spectral display (the graphics host owns it); null until the editor
    // makes one. Only the main thread replaces it (the editor's rebuild at a new display scale), so
    // there the pointer holds until the next rebuild; its curves are read under its curve lock.
    // Other threads reach the display only through DisplaySpectrum.
    Vexmora_Spectral_Display *SpectralDisplay() const { return mSpectralDisplay; }

    // ---- Fields that tests set, to force states that no call of the interface reaches. ----

    Vexmora_Spectral_Display *mSpectralDisplay = nullptr;   // the editor's display; not owned; null
                                                            // until the editor makes one, and after
                                                            // a rebuild that could not allocate it;
                                                            // written on the main thread under
                                                            // mDisplayMutex. Public because only a
                                                            // failed allocation leaves it null, so
                                                            // a test sets it to null to see a feed
                                                            // without a display do nothing
    std::atomic<bool> mClosing{false};                      // the destructor has begun: no new run;
                                                            // written under the mutex, read by the
                                                            // parked thread without it. Public
                                                            // because only the destructor sets it,
                                                            // so a test sets it to see a request
                                                            // made after it start no run

private:
    class LoadingLock;
    // The loading thread (plugin: this): LoadingThread for each run; between runs it looks for the
    // next one every 2 ms for mLoadingLinger, then sleeps until a wake; it ends once mClosing is
    // set and no run is left.
    static void *LoadingThreadStart(void *plugin);
    // Main thread, mutex held. Button i (0 .. 9) shows 1 when i is current, else 0, and is grey
    // exactly when slot i is empty. Null entries are skipped.
    void RefreshPresetButtons(int current);
    // Main thread (and the constructor), takes the mutex. *record := the current preset, a copy of
    // each slot and the 47 values. False when memory for a slot's copy ran out (*record then holds
    // part of the state).
    [[nodiscard]] bool CopyState(BrisamundState *record);
    // Main thread, mutex held. The current preset from record when takeCurrent, and slots 0 ..
    // slots - 1 moved out of it; then the ten buttons are refreshed and the current preset's slot
    // recalled (UnserializeParams) when it is not empty.
    void TakePresets(BrisamundState &record, bool takeCurrent, int slots);
    // What UpdateCurve does to a curve.
    enum class CurveUpdate
    {
        kHide,    // no data, invisible
        kStore,   // the powers of a spectrum (kept out when they do not fit), visible
        kShow     // visible, data as it was
    };
    // Any thread (DisplaySpectrum); takes no plug-in mutex. Holding the display mutex and the
    // display's curve lock (waited for while the main thread draws the curves): curve index takes
    // the update (powers, fftSize and rate for kStore), then the display's redraw request. Nothing
    // without a display or for an index outside its curves.
    void UpdateCurve(int index, CurveUpdate what, const double *powers, size_t fftSize, double rate);
    // Constructor. Declares the 47 parameters (names, ranges, defaults, display texts); the view's
    // four ("Selected IR", the tab selectors) are not automatable.
    void DeclareParameters();
    // Audio thread, mutex held: the hand-over step of ProcessDoubleReplacing.
    void HandOverNewIR();
    // Loading thread. Opens a response file and checks it (open, no error flags, a positive finite
    // sampling rate); true when it can be read. A file that fails is reported once.
    [[nodiscard]] bool OpenIRFile(const std::string &path, Vexmora::IAudioFile &file);
    // Loading thread. One console line naming path and its problem, the first time path fails.
    void Report(const std::string &path, const char *problem);

    Vexmora_LICE_Vec_Lib mVecLib;                           // the drawing object of every toolkit
                                                            // control of the page (main thread)
    IControl *mEditorControls[kNumControls] = {};           // the editor's control table; not owned;
                                                            // main thread
    CrossfadedConvolution mConvolution;                     // the real-time convolution (audio thread,
                                                            // and Reset under the mutex)
    Vexmora_RefPtr<double> mSlotIR[kNumIRs][2];             // the designed responses (left, right);
                                                            // empty while inactive [samples]
    double mBlockDefaults[kParamsPerIR] = {};               // parameters 2 .. 12 after construction
    double mParamCache[kNumParams];                         // normalised values of the last pass;
                                                            // -1 not yet seen; under the mutex
    bool mReloadRequested = false;                          // a loading pass is requested; under the
                                                            // mutex
    bool mNewIRReady = false;                               // a new mix waits for the audio thread;
                                                            // under the mutex
    std::unique_ptr<Vexmora::Convolver> mRetiredConvolver;  // the one the last hand-over replaced,
                                                            // for the loading side; under the mutex
    std::atomic<bool> mLoadingThreadRunning{false};         // a run of the loading thread serves the
                                                            // requests; written under the mutex, read
                                                            // by the parked thread without it
    BrisamundCounters mCounters;                            // the engine's work, counted
    Vexmora_RefPtr<double> mMixIR[2];                       // the current mix (left, right) [samples]
    std::atomic<double> mDesignSampleRate{44100.0};         // rate responses are designed at [Hz];
                                                            // written by Reset, read by the loading
                                                            // thread without the mutex
    JoinableThread mLoadingThread;                          // the loading thread, from the first
                                                            // request until the destructor joins
                                                            // it; under the mutex until mClosing is
                                                            // set, then the destructor's alone
    int32_t mSlotChanged[kNumIRs + 1] = {};                 // changed flags of the responses and the
                                                            // mix; under the mutex
    bool mAnySolo = false;                                  // some response in use has "Solo" on
    bool mSoloChanged = false;                              // the any-solo state flipped since a pass
                                                            // last took the flag
    int32_t mCurrentPreset = -1;                            // preset slot 0 .. 9, -1 none
    std::vector<ByteChunk> mPresetSlots;                    // the ten preset slots, empty at first

    const std::string mResourceRoot;                        // folder holding "IRs/"; "" unknown
    const bool mPrepareOffAudioThread;                      // see BrisamundOptions
    const double mLoadingLinger;                            // see BrisamundOptions [s]
    std::unique_ptr<Vexmora::Convolver> mPreparedConvolver; // loaded with mMixIR, waiting for the
                                                            // hand-over; null when none; under the
                                                            // mutex
    bool mPrepareFailed = false;                            // no convolver could be prepared for the
                                                            // installed mix: the audio thread loads
                                                            // it itself; under the mutex
    std::unique_ptr<Vexmora::Convolver> mSpareConvolver;    // loading thread only: a returned
                                                            // convolver for the next preparation
    std::set<std::string> mReportedFiles;                   // loading thread only: files already
                                                            // reported as unreadable
    BrisamundHooks *const mHooks;                           // see BrisamundOptions; may be null
    std::mutex mDisplayRefreshMutex;                        // one display refresh at a time; taken
                                                            // before the plug-in mutex
    std::mutex mWakeMutex;                                  // guards mLoadingThreadSleeps; the parked
                                                            // thread checks mLoadingThreadRunning
                                                            // and mClosing under it; taken after
                                                            // the plug-in mutex
    std::condition_variable mWake;                          // the parked loading thread waits here
    bool mLoadingThreadSleeps = false;                      // it waits for a wake (its linger over)
    std::mutex mDisplayMutex;                               // guards mSpectralDisplay: held by the
                                                            // feed while it uses the display, by
                                                            // the rebuild to replace it; taken
                                                            // after the other two, never held while
                                                            // waiting for the plug-in mutex
};
