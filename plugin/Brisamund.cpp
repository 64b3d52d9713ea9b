// The design of a response runs on the loading thread with the parameters read one 64-bit value at
// a time: a value that changes during a pass belongs to a change that has requested another pass.
// Every value that becomes an index or a length is limited first: an instrument to 0 .. 7, the
// number of responses to 1 .. 3, a delay to its parameter's range, and a level, amp, delay or
// transposition that is no finite number counts as 0, so a damaged value can neither index the
// file table nor place a contribution outside its buffer.
//
// The hand-over. The prepared form keeps three convolvers in play besides the crossfade's two: the
// prepared one (loading -> audio), the retired one (audio -> loading) and the loading side's
// spare. The audio thread only moves pointers between the crossfade and those two slots, under the
// mutex its caller holds; every construction, load and destruction happens on the loading side. An
// installation collects the retired convolver as it installs a prepared one, so the audio thread
// always finds the retired slot empty when it takes a prepared convolver.
#include "plugin/Brisamund.h"

#include "dsp/IAudioFile.h"
#include "dsp/Orvik_Core.h"
#include "dsp/Spectrum.h"
#include "dsp/Vexmora_FFT/Vexmora_FFT.h"
#include "framework/IControl.h"
#include "framework/IGraphicsLinux.h"
#include "plugin/Biquad.h"
#include "plugin/Resampler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

namespace {

// How often the parked loading thread looks for a request while it lingers after a run.
constexpr auto kLoadingPoll = std::chrono::milliseconds(2);
constexpr double kLongestLinger = 3600.0;              // the linger an option may ask for [s]
constexpr double kMillisecondsPerSecond = 1000.0;      // [ms/s]
constexpr double kLongestDelay = 1e12;                 // a delay beyond it is no delay [samples]
constexpr double kSemitonesPerOctave = 12.0;           // transposition [st] to octaves
constexpr double kNepersPerDecibel = 0.1151292546497;  // ln(10) / 20: exp(dB x this) is the gain
constexpr double kSwitchOn = 0.5;                      // a switch parameter at or above it is on

constexpr int32_t FourCC(const char (&code)[5])
{
    return int32_t((uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
                   (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3])));
}

double finiteOr0(double value) { return std::isfinite(value) ? value : 0.0; }

// A delay in milliseconds as whole samples at rate, the delay limited to lo .. hi first.
int64_t delaySamples(double milliseconds, double lo, double hi, double rate)
{
    const double samples =
        std::round(std::clamp(finiteOr0(milliseconds), lo, hi) * finiteOr0(rate) / kMillisecondsPerSecond);
    return samples > 0.0 && samples < kLongestDelay ? int64_t(samples) : 0;
}

// How reading one channel of a recording went.
enum class ReadResult
{
    kRead,        // out holds the resampled channel
    kNoMemory,    // memory ran out
    kNotFinite    // a sample is no finite number (a damaged float file)
};

// The problem of a read that failed, as the file's console line says it.
const char *readProblem(ReadResult result)
{
    return result == ReadResult::kNotFinite ? "has samples that are not finite numbers"
                                            : "could not be resampled (out of memory)";
}

// Channel `channel` of an open file from frame 0, resampled from the file's rate to targetRate,
// into out. Float files deliver their samples unchanged, so one NaN or infinity would spread over
// the whole response and from there into every output sample: such a channel is refused.
[[nodiscard]] ReadResult readResampled(Vexmora::IAudioFile &file, uint16_t channel, double targetRate,
                                       Resampler &resampler, std::vector<double> &out)
{
    const uint32_t frames = file.getFrames();
    std::unique_ptr<float[]> raw(new (std::nothrow) float[frames ? frames : 1]);
    if (!raw)
        return ReadResult::kNoMemory;
    file.seek(0);
    file.readChannel(raw.get(), frames, channel);
    if (!std::all_of(raw.get(), raw.get() + frames, [](float x) { return std::isfinite(x); }))
        return ReadResult::kNotFinite;
    size_t length = 0;
    std::unique_ptr<float[]> resampled =
        resampler.process(raw.get(), frames, length, file.getSamplingRate(), targetRate, 1.0);
    if (!resampled)
        return ReadResult::kNoMemory;
    out.assign(resampled.get(), resampled.get() + length);
    return ReadResult::kRead;
}

// left and right (m samples each) convolved with x by transforms of the smallest power of two that
// holds all m + x.size() - 1 samples, written over the first `total` samples of each. Nothing is
// written unless every transform succeeded.
bool convolveWithCorrection(double *left, double *right, size_t m, size_t total, const std::vector<double> &x,
                            double rate)
{
    const size_t fftSize = vexmora_next_power_of_two(total);
    Vexmora_FFT fft(std::countr_zero(fftSize));
    Spectrum correction(fftSize), work(fftSize);
    std::vector<double> outLeft(fftSize), outRight(fftSize);
    if (!fft.timeToSpectrum(x.data(), &correction, x.size(), fftSize, rate))
        return false;
    for (int side = 0; side < 2; side++)
    {
        if (!fft.timeToSpectrum(side ? right : left, &work, m, fftSize, rate) ||
            !Orvik_Core::convolve(&work, &work, &correction) ||
            !fft.spectrumToTime(&work, side ? outRight.data() : outLeft.data()))
            return false;
    }
    std::copy(outLeft.begin(), outLeft.begin() + std::ptrdiff_t(total), left);
    std::copy(outRight.begin(), outRight.begin() + std::ptrdiff_t(total), right);
    return true;
}

} // namespace

// ---- Paths and the factory. -----------------------------------------------------------------------

const char *const Brisamund::kIRPaths[kNumTransducers][kNumInstruments] = {
    {"IRs/Accelerometer_01_Treble.wav", "IRs/Accelerometer_02_Soprano.wav", "IRs/Accelerometer_03_Mezzo.wav",
     "IRs/Accelerometer_04_Alto.wav", "IRs/Accelerometer_05_Tenor.wav", "IRs/Accelerometer_06_Baritone.wav",
     "IRs/Accelerometer_07_Bass.wav", "IRs/Accelerometer_08_Contrabass.wav"},
    {"IRs/Neumann_01_Treble.wav", "IRs/Neumann_02_Soprano.wav", "IRs/Neumann_03_Mezzo.wav", "IRs/Neumann_04_Alto.wav",
     "IRs/Neumann_05_Tenor.wav", "IRs/Neumann_06_Baritone.wav", "IRs/Neumann_07_Bass.wav",
     "IRs/Neumann_08_Contrabass.wav"},
    {"IRs/Neumann_Pair_01_Treble.wav", "IRs/Neumann_Pair_02_Soprano.wav", "IRs/Neumann_Pair_03_Mezzo.wav",
     "IRs/Neumann_Pair_04_Alto.wav", "IRs/Neumann_Pair_05_Tenor.wav", "IRs/Neumann_Pair_06_Baritone.wav",
     "IRs/Neumann_Pair_07_Bass.wav", "IRs/Neumann_Pair_08_Contrabass.wav"},
    {"IRs/Gras_Pair_01_Treble.wav", "IRs/Gras_Pair_02_Soprano.wav", "IRs/Gras_Pair_03_Mezzo.wav",
     "IRs/Gras_Pair_04_Alto.wav", "IRs/Gras_Pair_05_Tenor.wav", "IRs/Gras_Pair_06_Baritone.wav",
     "IRs/Gras_Pair_07_Bass.wav", "IRs/Gras_Pair_08_Contrabass.wav"},
};
const char *const Brisamund::kCorrectionPath = "IRs/Correction.wav";

std::string DefaultResourceRoot()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || exe.empty() || !exe.has_parent_path())
        return std::string();
    return (exe.parent_path().parent_path() / "share" / "brisamund").string();
}

bool GetIRPath(std::string *path, const std::string &root, const char *relativeName)
{
    if (!path)
        return false;
    path->clear();
    if (root.empty() || !relativeName || !*relativeName)
        return false;
    *path = root;
    if (path->back() != '/')
        path->push_back('/');
    path->append(relativeName);
    return true;
}

IEffectStandalone *MakePlug(IMidiOutput *midiOut, uint16_t *midiOutChannel)
{
    static std::recursive_mutex factoryMutex;   // lives until the program ends
    std::lock_guard<std::recursive_mutex> lock(factoryMutex);
    IEffectInstanceInfo info;
    info.mBundleID = Brisamund::kBundleID;
    info.mMidiOut = midiOut;
    info.mMidiOutChannel = midiOutChannel;
    BrisamundOptions options;
    options.mResourceRoot = DefaultResourceRoot();
    return new (std::nothrow) Brisamund(std::move(info), std::move(options));
}

// ---- Construction. --------------------------------------------------------------------------------

Brisamund::Brisamund(IEffectInstanceInfo instanceInfo, BrisamundOptions options)
    : IEffectStandalone(std::move(instanceInfo), kNumParams, "2-2", 1, "Brisamund", "", "Tolvane", 0x10000,
                        FourCC("TlBr"), FourCC("Tolv"), 0, false, true, false),
      mPresetSlots(kNumPresets, ByteChunk(4096)), mResourceRoot(std::move(options.mResourceRoot)),
      mPrepareOffAudioThread(options.mPrepareOffAudioThread),
      mLoadingLinger(std::isfinite(options.mLoadingLinger) ? std::clamp(options.mLoadingLinger, 0.0, kLongestLinger)
                                                           : 0.0),
      mHooks(options.mHooks)
{
    std::fill(std::begin(mParamCache), std::end(mParamCache), -1.0);
    std::error_code error;
    if (mResourceRoot.empty())
        std::fprintf(stderr, "Brisamund: the resource folder is unknown; no impulse response can be loaded\n");
    else if (!std::filesystem::is_directory(std::filesystem::path(mResourceRoot) / "IRs", error))
        std::fprintf(stderr, "Brisamund: no impulse responses in \"%s/IRs\"\n", mResourceRoot.c_str());

    DeclareParameters();
    MakeDefaultPreset("-", 1);
    IGraphics *graphics = MakeGraphics(this, kWidth, kHeight, 0, kBundleID);
    CreateControls(graphics);
    AttachGraphics(graphics);
    ClearParamCache();
    OnParamReset(kChangeByReset);
    for (int j = 0; j < kParamsPerIR; j++)
        mBlockDefaults[j] = ParamValue(kFirstIRParam + j);
}

void Brisamund::DeclareParameters()
{
    static const char *const instruments[kNumInstruments] = {"Treble", "Soprano", "Mezzo", "Alto",
                                                             "Tenor", "Baritone", "Bass", "Contrabass"};
    static const char *const slopes[4] = {"6dB/oct", "12dB/oct", "18dB/oct", "24dB/oct"};
    static const char *const transducers[kNumTransducers] = {"Accel", "Cardioid", "Pair 1", "Pair 2"};

    GetParam(kNumberOfIRs)->InitInt("Number of IRs", 1, 1, 3);
    GetParam(kSelectedIR)->InitInt("Selected IR", 1, 1, 3);
    for (int k = 0; k < kNumIRs; k++)
    {
        IParam *instrument = GetParam(IRParam(k, kInstrument));
        instrument->InitEnum("Instrument", 2, kNumInstruments);
        for (int n = 0; n < kNumInstruments; n++)
            instrument->SetDisplayText(n, instruments[n]);
        GetParam(IRParam(k, kAmp))->InitDouble("Amp", 0.0, -30.0, 30.0, 0.1, "dB", "", 1.0);
        GetParam(IRParam(k, kTransposition))->InitDouble("Transposition", 0.0, -12.0, 12.0, 0.1, "st", "", 1.0);
        GetParam(IRParam(k, kHPFFreq))->InitDouble("HPF Freq", 1000.0, 10.0, 20000.0, 1.0, "Hz", "", 2.0);
        GetParam(IRParam(k, kLPFFreq))->InitDouble("LPF Freq", 1000.0, 10.0, 20000.0, 1.0, "Hz", "", 2.0);
        for (int which : {kHPFSlope, kLPFSlope})
        {
            IParam *slope = GetParam(IRParam(k, which));
            slope->InitEnum(which == kHPFSlope ? "HPF Slope" : "LPF Slope", 0, 4);
            for (int s = 0; s < 4; s++)
                slope->SetDisplayText(s, slopes[s]);
        }
        static const char *const switches[4] = {"HPF On", "LPF On", "Mute", "Solo"};
        for (int s = 0; s < 4; s++)
        {
            IParam *flag = GetParam(IRParam(k, kHPFOn + s));
            flag->InitEnum(switches[s], 0, 2);
            flag->SetDisplayText(0, "Off");
            flag->SetDisplayText(1, "On");
        }
    }
    for (int t = 0; t < kNumTransducers; t++)
    {
        GetParam(kTransducerLevel + t)->InitDouble(transducers[t], t == 1 ? 1.0 : 0.0, 0.0, 1.0, 0.01, "", "", 2.0);
        GetParam(kTransducerDelay + t)->InitDouble("Delay", 0.0, 0.0, 20.0, 0.1, "ms", "", 1.0);
    }
    GetParam(kTabIR1)->InitBool("IR 1", true);
    GetParam(kTabIR2)->InitBool("IR 2", false);
    GetParam(kTabIR3)->InitBool("IR 3", false);
    GetParam(kCorrection)->InitBool("Correction", false);
    for (int index : {int(kSelectedIR), int(kTabIR1), int(kTabIR2), int(kTabIR3)})
        GetParam(index)->mAutomatable = false;
}

Brisamund::~Brisamund()
{
    // Once closing is set no request wakes the loading thread or starts it, and none touches
    // mLoadingThread; a run that serves requests made before goes on until none is left, and then
    // the parked thread sees closing and ends. The wake is sent under mWakeMutex: the thread
    // checks closing under it, so it has either seen the flag or is waiting when the wake comes.
    {
        std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
        mClosing = true;
    }
    {
        std::lock_guard<std::mutex> lock(mWakeMutex);
        mWake.notify_one();
    }
    mLoadingThread.join();
}

// ---- Framework operations. ------------------------------------------------------------------------

void Brisamund::Reset()
{
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    ClearParamCache();
    mDesignSampleRate.store(mSampleRate, std::memory_order_relaxed);
    mConvolution.reset(mSampleRate);
    RequestLoadingPass();
}

void Brisamund::ProcessDoubleReplacing(double **inputs, double **outputs, int nFrames)
{
    if (!outputs || !outputs[0] || !outputs[1] || nFrames <= 0)
        return;
    HandOverNewIR();
    if (!inputs || !inputs[0])
    {
        std::fill(outputs[0], outputs[0] + nFrames, 0.0);
        std::fill(outputs[1], outputs[1] + nFrames, 0.0);
        return;
    }
    mConvolution.process(inputs, outputs, nFrames);
}

void Brisamund::HandOverNewIR()
{
    if (!mNewIRReady)
        return;
    if (mPreparedConvolver)
    {
        // The retired slot is empty whenever a prepared convolver waits (see the file comment);
        // were it not, the hand-over waits rather than free a convolver here.
        if (!mRetiredConvolver && mConvolution.exchange(mPreparedConvolver))
        {
            mRetiredConvolver = std::move(mPreparedConvolver);
            mNewIRReady = false;
            mCounters.mHandOvers.fetch_add(1, std::memory_order_relaxed);
        }
        return;
    }
    if (mPrepareOffAudioThread && !mPrepareFailed)
    {
        // The installed mix was taken before the flag for it was raised: it already plays.
        mNewIRReady = false;
        return;
    }
    const int64_t length = int64_t(std::min(mMixIR[0].getSize(), mMixIR[1].getSize()));
    if (mConvolution.set(mMixIR[0].get(), mMixIR[1].get(), length))
    {
        mNewIRReady = false;
        mPrepareFailed = false;
        mCounters.mHandOvers.fetch_add(1, std::memory_order_relaxed);
    }
}

// ---- Parameter changes. ---------------------------------------------------------------------------

void Brisamund::OnParamChange(int paramIdx, ParamChangeSource)
{
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    // Only the responses in use count: a "Solo" left on beyond "Number of IRs" (by a removal, a
    // recall or a state file) would otherwise silence every response that plays.
    const int inUse = ClampedInt(ParamValue(kNumberOfIRs), 1, kNumIRs);
    bool anySolo = false;
    for (int k = 0; k < inUse; k++)
        anySolo = anySolo || ParamValue(IRParam(k, kSolo)) >= kSwitchOn;
    if (anySolo != mAnySolo)
        mSoloChanged = true;
    mAnySolo = anySolo;

    switch (paramIdx)
    {
    case kNumberOfIRs:
    {
        const int n = ClampedInt(ParamValue(kNumberOfIRs), 1, kNumIRs);
        if (ClampedInt(ParamValue(kSelectedIR), 1, kNumIRs) > n)
            SetIRDisplay(n - 1, true);
        const struct
        {
            int entry;
            bool hide;
        } visibility[] = {{kTabButton1 + 1, n < 2}, {kTabButton1 + 2, n < 3}, {kAddIRButton2, n != 1},
                          {kAddIRButton3, n != 2}};
        for (const auto &v : visibility)
            if (IControl *control = EditorControl(v.entry))
                control->Hide(v.hide);
        if (IControl *remove = EditorControl(kRemoveIRButton))
            remove->GrayOut(n < 2);
        RequestLoadingPass();
        break;
    }
    case kSelectedIR:
        SetIRDisplay(ClampedInt(ParamValue(kSelectedIR), 1, kNumIRs) - 1, false);
        break;
    case kTabIR1:
    case kTabIR2:
    case kTabIR3:
    {
        // A tab is announced by every recall, reset and rebuild as well as by a click. Only a tab
        // that is on, or the shown response's own tab (a click turned it off), selects: a tab
        // announced off would select its response, and a recall would end on the last response
        // whatever "Selected IR" it restored (announced just before, it set the tabs already).
        const int tab = paramIdx - kTabIR1;
        if (ParamValue(paramIdx) >= kSwitchOn || ClampedInt(ParamValue(kSelectedIR), 1, kNumIRs) == tab + 1)
            SetIRDisplay(tab, true);
        break;
    }
    default:
        RequestLoadingPass();
        break;
    }
}

void Brisamund::AddIR()
{
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    const int n = ClampedInt(ParamValue(kNumberOfIRs), 1, kNumIRs);
    if (n >= kNumIRs)
        return;
    GetParam(kNumberOfIRs)->SetClamped(n + 1);
    OnParamChange(kNumberOfIRs, kChangeByEditor);
    SetIRDisplay(n, true);
}

void Brisamund::RemoveIR()
{
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    const int n = ClampedInt(ParamValue(kNumberOfIRs), 1, kNumIRs);
    if (n < 2)
        return;
    const int selected = ClampedInt(ParamValue(kSelectedIR), 1, kNumIRs);
    for (int j = IRParam(selected - 1, 0); j < IRParam(kNumIRs - 1, 0); j++)
        GetParam(j)->SetClamped(ParamValue(j + kParamsPerIR));
    for (int j = 0; j < kParamsPerIR; j++)
        GetParam(IRParam(n - 1, j))->SetClamped(mBlockDefaults[j]);
    RedrawParamControls();
    GetParam(kNumberOfIRs)->SetClamped(n - 1);
    OnParamChange(kNumberOfIRs, kChangeByEditor);
}

void Brisamund::CheckVisibleIR()
{
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    const int n = ClampedInt(ParamValue(kNumberOfIRs), 1, kNumIRs);
    if (ClampedInt(ParamValue(kSelectedIR), 1, kNumIRs) > n)
        SetIRDisplay(n - 1, true);
}

// ---- The loading thread. --------------------------------------------------------------------------

// A hold of the plug-in mutex by the loading side, timed: the longest one is kept in the counters,
// so that what the audio thread may wait for is measured rather than assumed.
class Brisamund::LoadingLock
{
public:
    explicit LoadingLock(Brisamund &plug)
        : mLongest(plug.mCounters.mLongestLoadingHold), mLock(plug.mPluginMutex),
          mStart(std::chrono::steady_clock::now())
    {
    }
    ~LoadingLock()
    {
        const int64_t held =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - mStart).count();
        int64_t seen = mLongest.load(std::memory_order_relaxed);
        while (held > seen && !mLongest.compare_exchange_weak(seen, held, std::memory_order_relaxed))
        {
        }
    }
    LoadingLock(const LoadingLock &) = delete;
    LoadingLock &operator=(const LoadingLock &) = delete;

private:
    std::atomic<int64_t> &mLongest;                  // the counter [ns]
    std::lock_guard<std::recursive_mutex> mLock;     // released after the destructor's body
    std::chrono::steady_clock::time_point mStart;    // when the mutex was taken
};

int64_t LoadingThread(void *plugin)
{
    static_cast<Brisamund *>(plugin)->LoadUntilUpdated();
    return 0;
}

void *Brisamund::LoadingThreadStart(void *plugin)
{
    Brisamund &plug = *static_cast<Brisamund *>(plugin);
    const auto linger = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(plug.mLoadingLinger));
    for (;;)
    {
        (void)LoadingThread(&plug);
        // The run ended by clearing mLoadingThreadRunning under the plug-in mutex. A new request
        // (and the destructor, with mClosing) stores its flag before it takes mWakeMutex, and
        // the flags are checked here under that lock, with mLoadingThreadSleeps set under it
        // before the wait releases it: a requester that reads it false meets a thread that
        // still polls and sees the flag at its next look, one that reads it true wakes a thread
        // that waits. No request is lost, and the parked thread never takes the plug-in mutex.
        std::unique_lock<std::mutex> lock(plug.mWakeMutex);
        const auto lingerEnd = std::chrono::steady_clock::now() + linger;
        while (!plug.mLoadingThreadRunning && !plug.mClosing)
        {
            const auto now = std::chrono::steady_clock::now();
            if (now < lingerEnd)
                plug.mWake.wait_until(lock, std::min(now + kLoadingPoll, lingerEnd));
            else
            {
                plug.mLoadingThreadSleeps = true;
                plug.mWake.wait(lock);
            }
        }
        plug.mLoadingThreadSleeps = false;
        // Closing with a run still requested: it is served first, as every request made before
        // the destructor began.
        if (!plug.mLoadingThreadRunning)
            return nullptr;
    }
}

void Brisamund::RequestLoadingPass()
{
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    mReloadRequested = true;
    if (mLoadingThreadRunning || mClosing)
        return;
    if (mLoadingThread.joinable())
    {
        // The parked thread: the flag it finds itself while it lingers; a wake, a system call,
        // only once it sleeps. The flag is set before mWakeMutex is taken (see
        // LoadingThreadStart).
        mLoadingThreadRunning = true;
        bool sleeps = false;
        {
            std::lock_guard<std::mutex> wake(mWakeMutex);
            sleeps = mLoadingThreadSleeps;
        }
        if (sleeps)
            mWake.notify_one();
    }
    else if (mLoadingThread.start(&Brisamund::LoadingThreadStart, this))
        mLoadingThreadRunning = true;   // before the new thread's first pass takes the mutex
    else
    {
        std::fprintf(stderr, "Brisamund: the loading thread could not be started; the responses are rebuilt at "
                             "the next change\n");
        return;
    }
    mCounters.mRunsStarted.fetch_add(1, std::memory_order_relaxed);
}

bool Brisamund::GetParamUpdated()
{
    LoadingLock lock(*this);
    const bool requested = mReloadRequested;
    mReloadRequested = false;
    if (!requested)
        mLoadingThreadRunning = false;   // a request from now on starts a new run
    return requested;
}

void Brisamund::LoadUntilUpdated()
{
    while (GetParamUpdated())
        LoadIRs();
}

bool Brisamund::GetSoloChanged()
{
    LoadingLock lock(*this);
    return std::exchange(mSoloChanged, false);
}

bool Brisamund::UpdateParamCache(int first, int end)
{
    LoadingLock lock(*this);
    bool changed = false;
    for (int j = std::max(first, 0); j < std::min(end, kNumParams); j++)
    {
        double v = GetParam(j)->GetNormalized();
        if (j == kSelectedIR)
            v = -1.0;
        else if (j >= kFirstIRParam && j < IRParam(kNumIRs, 0))
        {
            const int block = IRParam((j - kFirstIRParam) / kParamsPerIR, 0);
            const int which = j - block;
            if (((which == kHPFFreq || which == kHPFSlope) && ParamValue(block + kHPFOn) < kSwitchOn) ||
                ((which == kLPFFreq || which == kLPFSlope) && ParamValue(block + kLPFOn) < kSwitchOn))
                v = -1.0;
        }
        if (!(v == mParamCache[j]))
            changed = true;
        mParamCache[j] = v;
    }
    return changed;
}

void Brisamund::SetChanged(int index, bool flag)
{
    if (index < 0 || index > kNumIRs)
        return;
    LoadingLock lock(*this);
    mSlotChanged[index] = flag ? 1 : 0;
}

void Brisamund::ClearParamCache()
{
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    std::fill(std::begin(mParamCache), std::end(mParamCache), -1.0);
}

int Brisamund::ClampedInt(double value, int lo, int hi)
{
    if (std::isnan(value))
        return lo;
    return int(std::clamp(std::trunc(value), double(lo), double(hi)));
}

bool Brisamund::IsIRActive(int index)
{
    bool anySolo = false;
    {
        LoadingLock lock(*this);
        anySolo = mAnySolo;
    }
    return index < ClampedInt(ParamValue(kNumberOfIRs), 1, kNumIRs) && ParamValue(IRParam(index, kMute)) < kSwitchOn &&
           (!anySolo || ParamValue(IRParam(index, kSolo)) >= kSwitchOn);
}

void Brisamund::LoadIRs()
{
    const bool numberChanged = UpdateParamCache(kNumberOfIRs, kNumberOfIRs + 1);
    const bool transducersChanged = UpdateParamCache(kTransducerLevel, kTabIR1);
    const bool soloChanged = GetSoloChanged();
    const bool correctionChanged = UpdateParamCache(kCorrection, kCorrection + 1);
    const int32_t numIRs = ClampedInt(ParamValue(kNumberOfIRs), 1, kNumIRs);
    if (mHooks)
        mHooks->PassDesigning();

    bool anyChanged = false;
    for (int i = 0; i < kNumIRs; i++)
    {
        // Every block is compared in every pass, whatever the shared ranges gave: a block whose
        // cache were skipped while a shared input changed would keep stale values, and a later
        // edit back to one of them would go unseen.
        const bool blockChanged = UpdateParamCache(IRParam(i, 0), IRParam(i + 1, 0));
        const bool changed = numberChanged || transducersChanged || soloChanged || blockChanged;
        SetChanged(i, changed);
        if (!changed)
            continue;
        anyChanged = true;
        mCounters.mResponsesRebuilt.fetch_add(1, std::memory_order_relaxed);
        DesignIR(i);
    }
    // A mix that could not be installed arms no hand-over, and the display keeps the curve of the
    // mix that plays; the responses' own curves show what was designed.
    const bool remix = anyChanged || correctionChanged;
    const bool installed = remix && MixIRs(numIRs, ParamValue(kCorrection) >= kSwitchOn);
    SetChanged(kNumIRs, installed);
    if (remix)
        UpdateIRsAndDisplay(!installed);
    mCounters.mPasses.fetch_add(1, std::memory_order_relaxed);
}

void Brisamund::DesignIR(int index)
{
    Vexmora_RefPtr<double> left, right;
    if (IsIRActive(index))
    {
        LoadFiles(kParamsPerIR * index, left, right);
        FilterIR(kParamsPerIR * index, left, right);
    }
    // The lock goes before left and right, which take the old buffers with them.
    LoadingLock lock(*this);
    mSlotIR[index][0].swap(left);
    mSlotIR[index][1].swap(right);
}

// ---- Response design. -----------------------------------------------------------------------------

void Brisamund::Report(const std::string &path, const char *problem)
{
    if (mReportedFiles.insert(path).second)
        std::fprintf(stderr, "Brisamund: impulse response \"%s\" %s; it is left out\n", path.c_str(), problem);
}

bool Brisamund::OpenIRFile(const std::string &path, Vexmora::IAudioFile &file)
{
    file.open(path);
    if (!file.isOpen() || file.getErrorFlags() != 0)
    {
        Report(path, "cannot be read");
        return false;
    }
    const double rate = file.getSamplingRate();
    if (!std::isfinite(rate) || rate <= 0.0)
    {
        Report(path, "has no valid sampling rate");
        return false;
    }
    return true;
}

int64_t Brisamund::DelayInSamps(int transducer) const
{
    const IParam *delay = GetParam(kTransducerDelay + std::clamp(transducer, 0, kNumTransducers - 1));
    return delaySamples(delay->mValue.load(), delay->mMinValue, delay->mMaxValue, GetDesignSampleRate());
}

void Brisamund::LoadFiles(int blockOffset, Vexmora_RefPtr<double> &left, Vexmora_RefPtr<double> &right)
{
    const int first = kFirstIRParam + std::clamp(blockOffset, 0, kParamsPerIR * (kNumIRs - 1));
    const double rate = GetDesignSampleRate();
    const double target = rate * std::pow(2.0, -finiteOr0(ParamValue(first + kTransposition)) / kSemitonesPerOctave);
    const int instrument = ClampedInt(ParamValue(first + kInstrument), 0, kNumInstruments - 1);

    struct Contribution
    {
        std::vector<double> left, right;   // the resampled recording [samples]
        int64_t delay = 0;                 // [samples]
        double level = 0.0;                // the transducer's level
    };
    Contribution parts[kNumTransducers];
    Resampler resampler;
    const bool filter = resampler.setFilter(Resampler::kZeroCrossings, Resampler::kPointsPerCrossing,
                                            Resampler::kCutoff, Resampler::kBeta);
    size_t length = 0;
    for (int t = 0; t < kNumTransducers; t++)
    {
        const double level = finiteOr0(ParamValue(kTransducerLevel + t));
        std::string path;
        if (level == 0.0 || !GetIRPath(&path, mResourceRoot, kIRPaths[t][instrument]))
            continue;
        Vexmora::IAudioFile file;
        mCounters.mResponseFilesOpened.fetch_add(1, std::memory_order_relaxed);
        if (!OpenIRFile(path, file))
            continue;
        Contribution &part = parts[t];
        const uint16_t second = file.getChannels() > 1 ? 1 : 0;
        ReadResult result = filter ? readResampled(file, 0, target, resampler, part.left) : ReadResult::kNoMemory;
        if (result == ReadResult::kRead)
            result = readResampled(file, second, target, resampler, part.right);
        if (result != ReadResult::kRead)
        {
            Report(path, readProblem(result));
            part = Contribution();
            continue;
        }
        file.close();
        const IParam *delay = GetParam(kTransducerDelay + t);
        part.delay = delaySamples(delay->mValue.load(), delay->mMinValue, delay->mMaxValue, rate);
        part.level = level;
        if (!part.left.empty())
            length = std::max(length, size_t(part.delay) + std::max(part.left.size(), part.right.size()));
    }

    const double gain = std::exp(finiteOr0(ParamValue(first + kAmp)) * kNepersPerDecibel);
    Vexmora_RefPtr<double> newLeft(length), newRight(length);
    if (newLeft.getSize() != length || newRight.getSize() != length)
    {
        std::fprintf(stderr, "Brisamund: out of memory for a response of %zu samples; it is left out\n", length);
        left.reset();
        right.reset();
        return;
    }
    std::fill(newLeft.get(), newLeft.get() + length, 0.0);
    std::fill(newRight.get(), newRight.get() + length, 0.0);
    for (const Contribution &part : parts)
    {
        if (part.left.empty())
            continue;
        const double weight = gain * part.level;
        double *l = newLeft.get() + part.delay;
        double *r = newRight.get() + part.delay;
        for (size_t j = 0; j < part.left.size(); j++)
            l[j] += weight * part.left[j];
        for (size_t j = 0; j < part.right.size(); j++)
            r[j] += weight * part.right[j];
    }
    left = std::move(newLeft);
    right = std::move(newRight);
}

void Brisamund::FilterIR(int blockOffset, Vexmora_RefPtr<double> &left, Vexmora_RefPtr<double> &right)
{
    const int first = kFirstIRParam + std::clamp(blockOffset, 0, kParamsPerIR * (kNumIRs - 1));
    const double rate = GetDesignSampleRate();
    auto run = [&](auto &&filter, int freq, int slope) {
        filter.set(ParamValue(first + freq), size_t(ClampedInt(ParamValue(first + slope), 0, 3) + 1), rate);
        filter.process(left.get(), left.getSize());
        filter.clearState();
        filter.process(right.get(), right.getSize());
    };
    if (ParamValue(first + kHPFOn) >= kSwitchOn)
        run(ButterworthHPF<double>(2), kHPFFreq, kHPFSlope);
    if (ParamValue(first + kLPFOn) >= kSwitchOn)
        run(ButterworthLPF<double>(2), kLPFFreq, kLPFSlope);
}

// ---- Mix and hand-over. ---------------------------------------------------------------------------

bool Brisamund::MixIRs(int32_t numIRs, bool correction)
{
    const double rate = GetDesignSampleRate();
    std::vector<double> x;   // the correction response, resampled to the design rate
    std::string path;
    mCounters.mMixes.fetch_add(1, std::memory_order_relaxed);
    if (correction && GetIRPath(&path, mResourceRoot, kCorrectionPath))
    {
        Vexmora::IAudioFile file;
        Resampler resampler;
        mCounters.mCorrectionReads.fetch_add(1, std::memory_order_relaxed);
        if (OpenIRFile(path, file))
        {
            const ReadResult result = resampler.setFilter(Resampler::kZeroCrossings, Resampler::kPointsPerCrossing,
                                                          Resampler::kCutoff, Resampler::kBeta)
                                          ? readResampled(file, 0, rate, resampler, x)
                                          : ReadResult::kNoMemory;
            if (result != ReadResult::kRead)
            {
                Report(path, readProblem(result));
                x.clear();
            }
        }
    }

    // Only this thread replaces the response handles, so it reads them without the mutex.
    size_t m = 0;
    for (const auto &ir : mSlotIR)
        m = std::max({m, ir[0].getSize(), ir[1].getSize()});
    const size_t c = std::max<size_t>(x.size(), 1);   // no samples: no correction
    const size_t total = m + c - 1;

    Vexmora_RefPtr<double> left(total), right(total);
    if (left.getSize() != total || right.getSize() != total)
    {
        std::fprintf(stderr, "Brisamund: out of memory for a mix of %zu samples; the mix is left unchanged\n", total);
        return false;
    }
    std::fill(left.get(), left.get() + total, 0.0);
    std::fill(right.get(), right.get() + total, 0.0);
    const double scale = 1.0 / double(std::clamp(numIRs, int32_t(1), int32_t(kNumIRs)));
    for (const auto &ir : mSlotIR)
    {
        for (int side = 0; side < 2; side++)
        {
            double *mix = side ? right.get() : left.get();
            const double *response = ir[side].get();
            for (size_t j = 0; j < ir[side].getSize(); j++)
                mix[j] += response[j] * scale;
        }
    }
    // With no response the mix is c - 1 samples of silence and there is nothing to transform.
    if (correction && c >= 2 && m > 0 && !convolveWithCorrection(left.get(), right.get(), m, total, x, rate))
        std::fprintf(stderr, "Brisamund: the correction could not be applied; the mix is used without it\n");
    return InstallMix(std::move(left), std::move(right));
}

bool Brisamund::InstallMix(Vexmora_RefPtr<double> left, Vexmora_RefPtr<double> right)
{
    std::unique_ptr<Vexmora::Convolver> prepared;
    if (mPrepareOffAudioThread)
    {
        prepared = std::move(mSpareConvolver);
        if (!prepared)
            prepared = CrossfadedConvolution::makeConvolver();
        if (prepared)
        {
            const int64_t length = int64_t(std::min(left.getSize(), right.getSize()));
            t_convolve_status status = CrossfadedConvolution::prepare(*prepared, left.get(), right.get(), length);
            if (mHooks)
                status = mHooks->MixPrepared(status);
            if (status != kConvolveNoError)
            {
                // A convolver that took the mix only in part would play it cut or silent: the mix
                // that plays stays, and the convolver is loaded afresh by the next preparation.
                std::fprintf(stderr,
                             "Brisamund: a mix of %lld samples could not be loaded into a convolver (%s); the "
                             "previous response stays\n",
                             static_cast<long long>(length), ConvolveStatusText(status));
                mSpareConvolver = std::move(prepared);
                return false;
            }
        }
    }

    std::unique_ptr<Vexmora::Convolver> displaced, retired;
    {
        LoadingLock lock(*this);
        mMixIR[0].swap(left);
        mMixIR[1].swap(right);
        displaced = std::move(mPreparedConvolver);
        retired = std::move(mRetiredConvolver);
        mPreparedConvolver = std::move(prepared);
        mPrepareFailed = mPrepareOffAudioThread && !mPreparedConvolver;
    }
    // Outside the mutex: the old mix goes with left and right, a convolver that was never taken
    // is freed, and the one the last hand-over retired becomes the spare.
    mSpareConvolver = retired ? std::move(retired) : std::move(displaced);
    return true;
}

void Brisamund::UpdateIRsAndDisplay(bool displayOnly)
{
    // The curves are computed from copies outside the plug-in mutex, which the audio thread needs
    // for every block. One refresh at a time: the copies of a later refresh are never older than
    // those of an earlier one, so the curve stored last shows the newest response.
    std::lock_guard<std::mutex> refresh(mDisplayRefreshMutex);
    Vexmora_RefPtr<double> shown[kNumIRs + 1];
    bool changed[kNumIRs + 1];
    double rate = 0.0;
    {
        LoadingLock lock(*this);
        if (!displayOnly)
            mNewIRReady = true;
        for (int k = 0; k <= kNumIRs; k++)
        {
            changed[k] = mSlotChanged[k] != 0;
            if (changed[k])
                shown[k] = k < kNumIRs ? mSlotIR[k][0] : mMixIR[0];
        }
        rate = GetDesignSampleRate();
    }
    for (int k = 0; k <= kNumIRs; k++)
    {
        if (!changed[k])
            continue;
        DisplaySpectrum(shown[k], k, rate);
        if (mHooks)
            mHooks->SpectrumShown(shown[k], k, rate);
    }
}

void Brisamund::FadeIR(Vexmora_RefPtr<double> ir, size_t fadeIn, size_t fadeOut)
{
    double *samples = ir.get();
    const size_t length = ir.getSize();
    fadeIn = std::min(fadeIn, length);
    fadeOut = std::min(fadeOut, length);
    for (size_t i = 0; i < fadeIn; i++)
        samples[i] *= double(i) / double(fadeIn);
    for (size_t i = 0; i < fadeOut; i++)
        samples[length - 1 - i] *= double(i) / double(fadeOut);
}

// ---- Presets and the state file. ------------------------------------------------------------------

namespace {

bool isSlot(int slot) { return slot >= 0 && slot < Brisamund::kNumPresets; }

static_assert(BrisamundState::kNumPresets == Brisamund::kNumPresets, "a state record holds the plug-in's presets");
static_assert(BrisamundState::kNumValues == Brisamund::kNumParams, "a state record holds the plug-in's parameters");

} // namespace

void Brisamund::RefreshPresetButtons(int current)
{
    for (int i = 0; i < kNumPresets; i++)
    {
        if (IControl *button = EditorControl(kPresetButton + i))
        {
            button->SetValueFromPlug(i == current ? 1.0 : 0.0);
            button->GrayOut(mPresetSlots[size_t(i)].Size() == 0);
        }
    }
}

void Brisamund::SavePreset(int slot)
{
    if (!isSlot(slot))
        return;
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    // Written aside first, so that a slot is never left holding part of a block.
    ByteChunk block(4096);
    if (!SerializeParams(&block))
    {
        std::fprintf(stderr, "Brisamund: out of memory; preset %d keeps what it held\n", slot + 1);
        return;
    }
    mPresetSlots[size_t(slot)] = std::move(block);
    RefreshPresetButtons(slot);
    (void)UnserializeParams(&mPresetSlots[size_t(slot)], 0);
    mCurrentPreset = slot;
}

void Brisamund::SetPreset(int slot)
{
    if (!isSlot(slot))
        return;
    std::unique_lock<std::recursive_mutex> lock(mPluginMutex);
    RefreshPresetButtons(slot);
    const bool recalled = mPresetSlots[size_t(slot)].Size() > 0;
    if (recalled)
        (void)UnserializeParams(&mPresetSlots[size_t(slot)], 0);
    mCurrentPreset = slot;
    lock.unlock();
    // Every control takes the recalled value, so that the next touch continues from what the page
    // shows; outside the mutex, which the audio thread takes for every block. An empty slot
    // changed no value.
    if (recalled)
        RedrawParamControls();
}

void Brisamund::RemovePreset(int slot)
{
    if (!isSlot(slot))
        return;
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    mPresetSlots[size_t(slot)].Clear();
    if (IControl *button = EditorControl(kPresetButton + slot))
    {
        button->SetValueFromPlug(0.0);
        button->GrayOut(true);
    }
    if (mCurrentPreset == slot)
        mCurrentPreset = -1;
}

bool Brisamund::CopyState(BrisamundState *record)
{
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    record->mCurrentPreset = mCurrentPreset;
    for (int i = 0; i < kNumPresets; i++)
    {
        const ByteChunk &slot = mPresetSlots[size_t(i)];
        if (slot.Size() > 0 && record->mSlots[i].AppendBytes(slot.Data(), slot.Size()) <= 0)
            return false;
    }
    for (int i = 0; i < kNumParams; i++)
        record->mValues[i] = ParamValue(i);
    return true;
}

void Brisamund::TakePresets(BrisamundState &record, bool takeCurrent, int slots)
{
    if (takeCurrent)
        mCurrentPreset = record.mCurrentPreset;
    for (int i = 0; i < std::min(slots, int(kNumPresets)); i++)
        mPresetSlots[size_t(i)] = std::move(record.mSlots[i]);
    // All ten, whatever the current preset: a file saved with none still has filled slots, whose
    // buttons must not stay grey (a Shift-click on a grey button overwrites its slot).
    RefreshPresetButtons(mCurrentPreset);
    if (mCurrentPreset >= 0 && mPresetSlots[size_t(mCurrentPreset)].Size() > 0)
        (void)UnserializeParams(&mPresetSlots[size_t(mCurrentPreset)], 0);
}

bool Brisamund::SerializeState(ByteChunk *chunk)
{
    if (!chunk)
        return false;
    BrisamundState record;
    return CopyState(&record) && EncodeState(record, chunk);
}

int Brisamund::UnserializeState(const ByteChunk *chunk, int startPos)
{
    if (!chunk)
        return -1;
    BrisamundState read;
    const BrisamundStatePrefix found = DecodeStatePrefix(chunk->Data(), chunk->Size(), startPos, &read);
    std::unique_lock<std::recursive_mutex> lock(mPluginMutex);
    TakePresets(read, found.mCurrentRead, found.mSlotsRead);
    const int position = UnserializeParams(chunk, found.mValuesAt);
    lock.unlock();
    // The controls show what was restored (see SetPreset).
    RedrawParamControls();
    return position;
}

bool Brisamund::WriteState(const std::string &path)
{
    if (path.empty())
        return false;
    BrisamundState record;
    std::string problem = "out of memory";
    if (!CopyState(&record) || !WriteStateFile(path, record, &problem))
    {
        std::fprintf(stderr, "Brisamund: the state could not be saved to \"%s\" (%s); the file is as it was\n",
                     path.c_str(), problem.c_str());
        return false;
    }
    return true;
}

bool Brisamund::ReadState(const std::string &path)
{
    if (path.empty())
        return false;
    BrisamundState record;
    std::string problem;
    switch (ReadStateFile(path, &record, &problem))
    {
    case BrisamundStateRead::kUnreadable:
        std::fprintf(stderr, "Brisamund: the state file \"%s\" cannot be read (%s); nothing was loaded\n",
                     path.c_str(), problem.c_str());
        return false;
    case BrisamundStateRead::kNotAState:
        std::fprintf(stderr, "Brisamund: \"%s\" is not a state file (%s); nothing was loaded\n", path.c_str(),
                     problem.c_str());
        return false;
    case BrisamundStateRead::kTaken:
        break;
    }
    std::unique_lock<std::recursive_mutex> lock(mPluginMutex);
    TakePresets(record, true, kNumPresets);
    // The current values as UnserializeParams applies a whole block: each limited to its range,
    // then every parameter announced and Reset run.
    for (int i = 0; i < kNumParams; i++)
        GetParam(i)->SetClamped(record.mValues[i]);
    for (int i = 0; i < kNumParams; i++)
        OnParamChange(i, kChangeByRecall);
    Reset();
    lock.unlock();
    RedrawParamControls();
    return true;
}

// ---- Access (the editor's operations are in Brisamund_Editor.cpp). -----------------------------------

Vexmora_RefPtr<double> Brisamund::GetMixIR(int channel)
{
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    return mMixIR[std::clamp(channel, 0, 1)];
}

Vexmora_RefPtr<double> Brisamund::GetSlotIR(int index, int channel)
{
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    return mSlotIR[std::clamp(index, 0, kNumIRs - 1)][std::clamp(channel, 0, 1)];
}

bool Brisamund::IsPassRequested() const
{
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    return mReloadRequested;
}

bool Brisamund::IsLoadingRunning() const
{
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    return mLoadingThreadRunning;
}

bool Brisamund::IsHandOverPending() const
{
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    return mNewIRReady;
}

bool Brisamund::HasRetiredConvolver() const
{
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    return mRetiredConvolver != nullptr;
}

double Brisamund::CachedParam(int index) const
{
    if (index < 0 || index >= kNumParams)
        return std::numeric_limits<double>::quiet_NaN();
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    return mParamCache[index];
}

double Brisamund::BlockDefault(int which) const
{
    return which >= 0 && which < kParamsPerIR ? mBlockDefaults[which] : std::numeric_limits<double>::quiet_NaN();
}

int32_t Brisamund::CrossfadeLength() const
{
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    return mConvolution.mFaded[0].fadeLength();   // both members run at the same rate
}

IControl *Brisamund::EditorControl(int entry) const
{
    return entry >= 0 && entry < kNumControls ? mEditorControls[entry] : nullptr;
}
