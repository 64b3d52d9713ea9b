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
// Not built yet: the loading thread and the parameter cache's comparisons, presets and the state
// file, and the editor. RequestLoadingPass only raises the request; a caller runs LoadIRs, one full
// pass, itself. The editor operations are empty hooks.
#pragma once

#include "Vexmora_Plugin_Common/Vexmora_Utility/Vexmora_RefPtr.h"
#include "framework/Containers.h"
#include "framework/IEffectStandalone.h"
#include "plugin/CrossfadedConvolution.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

class IControl;
class IGraphics;
class Vexmora_Spectral_Display;
namespace Vexmora
{
class IAudioFile;
}

// How a plug-in is built beside its instance record.
struct BrisamundOptions
{
    std::string mResourceRoot;           // the folder that holds "IRs/"; "" unknown: no file is read
    bool mPrepareOffAudioThread = true;  // the hand-over's preparation runs on the loading thread
};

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

    // Main thread. Builds the plug-in: its parameters at their defaults, the framework preset, the
    // graphics host (with no view: a window opens only when the shell asks the host for one), then
    // the reset announcement and Reset, which requests the first loading pass.
    explicit Brisamund(IEffectInstanceInfo instanceInfo, BrisamundOptions options = BrisamundOptions());
    // Main thread. Waits for a running loading thread (without the mutex), then frees everything.
    ~Brisamund() override;

    // ---- Framework operations. ----

    // Main thread, takes the mutex. Clears the parameter cache, takes the plug-in's sample rate as
    // the design rate, resets the crossfade at that rate (the responses keep playing, their running
    // state cleared) and requests a loading pass that rebuilds everything at the new rate.
    void Reset() override;
    // Audio thread, mutex held by the caller: no allocation, no free, no lock in the prepared
    // hand-over. Hands a ready mix to the crossfade when its receiving member is silent (else the
    // mix waits for a later block), then convolves inputs[0] into outputs[0] and outputs[1]; the
    // second input is ignored. Null outputs or nFrames <= 0 do nothing; a null input gives
    // silence.
    void ProcessDoubleReplacing(double **inputs, double **outputs, int nFrames) override;
    // Main thread. The editor's rebuild after a resize: nothing until the editor exists.
    void OnWindowResize() override;

    // ---- Response design, mix and hand-over. Loading thread unless said otherwise. ----

    // Any thread, takes the mutex. Every cache entry becomes -1 (not yet seen).
    void ClearParamCache();
    // One full loading pass: every response rebuilt (DesignIR), the mix rebuilt with the current
    // "Number of IRs" and "Correction" (MixIRs), the hand-over armed (UpdateIRsAndDisplay).
    void LoadIRs();
    // Main thread, takes the mutex. Raises the loading request.
    void RequestLoadingPass();
    // Whether response index (0 .. 2) sounds: below "Number of IRs", not muted, and soloed when any
    // response is soloed (mAnySolo, read under the mutex).
    bool IsIRActive(int index);
    // Rebuilds response index: LoadFiles and FilterIR when it is active, empty otherwise; the two
    // handles are installed under the mutex (the old ones are released after it).
    void DesignIR(int index);
    // The response whose parameters start at 2 + blockOffset: the delayed, weighted sum of the four
    // transducer recordings of its instrument, resampled to the design rate shifted by its
    // transposition. left and right are replaced by new buffers of equal length (0 when no
    // transducer contributes; empty handles when memory ran out). Files that cannot be read, or
    // whose sampling rate is not a positive finite number, are skipped (one console line each, once
    // per plug-in).
    void LoadFiles(int blockOffset, Vexmora_RefPtr<double> &left, Vexmora_RefPtr<double> &right);
    // The high-pass, then the low-pass of the block, each when switched on, over both channels.
    void FilterIR(int blockOffset, Vexmora_RefPtr<double> &left, Vexmora_RefPtr<double> &right);
    // Any thread. The delay of transducer t (0 .. 3) in whole samples at the design rate: the
    // parameter limited to its range (not finite: 0) times rate / 1000, rounded.
    int64_t DelayInSamps(int transducer) const;
    // The mix of the three responses, each scaled by 1 / numIRs (limited to 1 .. 3), convolved with
    // the correction response when correction is set and one can be read; then InstallMix. When a
    // transform fails the plain mix is used (one console line).
    void MixIRs(int32_t numIRs, bool correction);
    // Installs left and right as the mix, under the mutex, together with a convolver prepared with
    // them (when preparing off the audio thread); a prepared convolver that was never taken and the
    // old mix are released after the mutex.
    void InstallMix(Vexmora_RefPtr<double> left, Vexmora_RefPtr<double> right);
    // Any thread, takes the mutex. Unless displayOnly, arms the hand-over (mNewIRReady); then shows
    // the spectra of the changed responses and of the mix.
    void UpdateIRsAndDisplay(bool displayOnly);
    // Any thread, on a buffer no other thread uses. Linear fades of the first fadeIn and the last
    // fadeOut samples (each limited to the length): sample i of the fade-in times i / fadeIn, sample
    // L - 1 - i times i / fadeOut. Nothing calls it.
    static void FadeIR(Vexmora_RefPtr<double> ir, size_t fadeIn, size_t fadeOut);

    // ---- Editor hooks: nothing until the editor exists. Main thread. ----

    void CreateControls(IGraphics *graphics);
    void SetIRDisplay(int index, bool select);
    // Any thread holding the mutex (the loading thread's display refresh).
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

    // ---- Fields, in declaration order. Which thread writes which is said above and per field. ----

    Vexmora_Spectral_Display *mSpectralDisplay = nullptr;   // the editor's display; not owned; null
                                                            // until the editor makes one
    IControl *mEditorControls[kNumControls] = {};           // the editor's control table; not owned
    CrossfadedConvolution mConvolution;                     // the real-time convolution (audio thread,
                                                            // and Reset under the mutex)
    Vexmora_RefPtr<double> mSlotIR[kNumIRs][2];             // the designed responses (left, right);
                                                            // empty while inactive [samples]
    Vexmora_RefPtr<double> mMixIR[2];                       // the current mix (left, right) [samples]
    double mBlockDefaults[kParamsPerIR] = {};               // parameters 2 .. 12 after construction
    std::atomic<double> mDesignSampleRate{44100.0};         // rate responses are designed at [Hz];
                                                            // written by Reset, read by the loading
                                                            // thread without the mutex
    double mParamCache[kNumParams];                         // normalised values of the last pass;
                                                            // -1 not yet seen; under the mutex
    std::thread mLoadingThread;                             // the running loading thread; not joinable
                                                            // when none; under the mutex
    int32_t mSlotChanged[kNumIRs + 1] = {};                 // changed flags of the responses and the
                                                            // mix; under the mutex
    bool mAnySolo = false;                                  // some response has "Solo" on
    bool mSoloChanged = false;                              // the any-solo state flipped since a pass
                                                            // last took the flag
    bool mReloadRequested = false;                          // a loading pass is requested
    bool mNewIRReady = false;                               // a new mix waits for the audio thread
    int32_t mCurrentPreset = -1;                            // preset slot 0 .. 9, -1 none
    std::vector<ByteChunk> mPresetSlots;                    // the ten preset slots, empty at first

    const std::string mResourceRoot;                        // folder holding "IRs/"; "" unknown
    const bool mPrepareOffAudioThread;                      // see BrisamundOptions
    std::unique_ptr<Vexmora::Convolver> mPreparedConvolver; // loaded with mMixIR, waiting for the
                                                            // hand-over; null when none; under the
                                                            // mutex
    std::unique_ptr<Vexmora::Convolver> mRetiredConvolver;  // the one the last hand-over replaced,
                                                            // for the loading side; under the mutex
    bool mPrepareFailed = false;                            // no convolver could be prepared for the
                                                            // installed mix: the audio thread loads
                                                            // it itself; under the mutex

private:
    void DeclareParameters();
    // Audio thread, mutex held: the hand-over step of ProcessDoubleReplacing.
    void HandOverNewIR();
    // Opens a response file and checks it (open, no error flags, a positive finite sampling rate);
    // a file that fails is reported once.
    bool OpenIRFile(const std::string &path, Vexmora::IAudioFile &file);
    void Report(const std::string &path, const char *problem);

    std::unique_ptr<Vexmora::Convolver> mSpareConvolver;    // loading thread only: a returned
                                                            // convolver for the next preparation
    std::set<std::string> mReportedFiles;                   // loading thread only: files already
                                                            // reported as unreadable
};
