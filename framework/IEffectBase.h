// IEffectBase: the base of every plug-in object. It owns the parameters, the framework's preset
// slots with their serialised state, the channel records described by a channel-I/O string, the
// identity strings and numbers, the sampling rate and block size, the one recursive mutex that the
// threads share, and the attached graphics host. IEffectStandalone fills the operations that talk
// to a host; the plug-in class overrides processing, reset, parameter change, state and resize.
//
// Threads: the audio thread holds the mutex around each processing call; the main thread holds it
// while a parameter is set from the editor, while the graphics host is attached and while
// parameters are serialised or restored. The mutex is recursive, so an operation that holds it may
// call another that takes it again (SetParameterFromGUI -> OnParamChange, UnserializeParams ->
// OnParamChange and Reset).
#pragma once

#include "framework/Containers.h"
#include "framework/Hosts.h"
#include "framework/IAttachedGraphics.h"
#include "framework/IEffectStructs.h"
#include "framework/IParam.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class IGraphics;   // the graphics host; derives from IAttachedGraphics

// One framework preset slot.
struct IPreset
{
    static constexpr int kNameSize = 256;   // bytes of mPresetName, the terminating zero included

    bool mIsFilled = false;          // the chunk holds a serialised state
    char mPresetName[kNameSize];     // zero-terminated; "empty" until filled
    ByteChunk mPresetChunk;          // the state, as SerializeState wrote it

    IPreset();
};

class IEffectBase
{
public:
    // Why a parameter changed; passed with every change.
    enum ParamChangeSource
    {
        kChangeByReset = 0,         // construction and reset announcements
        kChangeByHost = 1,          // a host's automation (never produced by the standalone program)
        kChangeByRecall = 2,        // values restored from a preset or a state chunk
        kChangeByEditor = 3,        // a change made in the editor
        kChangeByUnspecified = 4    // the one-argument OnParamChange
    };

    // One entry of the channel-I/O string.
    struct ChannelIO
    {
        int32_t mIn;    // input channels [channels]
        int32_t mOut;   // output channels [channels]
    };

    struct InChannel
    {
        bool mIsConnected = false;            // the host feeds this input
        double **mDataSlot = nullptr;         // this channel's entry in mInputPointers
        std::vector<double> mScratchBuffer;   // stands in for an unconnected input [samples]
        std::string mChannelLabel;            // name shown by a host
    };

    struct OutChannel
    {
        bool mIsConnected = false;            // the host reads this output
        double **mDataSlot = nullptr;         // this channel's entry in mOutputPointers
        std::vector<double> mScratchBuffer;   // stands in for an unconnected output [samples]
        std::string mChannelLabel;            // name shown by a host
        float *mFDest = nullptr;              // single-precision destination; null (unused here)
    };

    static constexpr int kNameSize = 128;   // bytes of each identity string, the terminating zero included

    // Main thread. nParams default parameters and nPresets empty slots (negative counts give none);
    // the names are copied (at most 127 characters each); channelIOStr is parsed (for example
    // "2-2", or "1-1 2-2"; null gives no channels). version: major << 16 | minor << 8 | patch;
    // uniqueID and mfrID are four-character codes.
    IEffectBase(int nParams, const char *channelIOStr, int nPresets, const char *effectName, const char *productName,
                const char *mfrName, int version, int uniqueID, int mfrID, int latency, bool plugDoesMidi,
                bool plugDoesChunks, bool plugIsInst, EAPI plugAPI);

    // Main thread. Deletes the attached graphics host (with its controls) first, then the
    // parameters, presets and channel records. A derived class must have stopped every thread that
    // still uses the plug-in.
    virtual ~IEffectBase();

    IEffectBase(const IEffectBase &) = delete;
    IEffectBase &operator=(const IEffectBase &) = delete;

    // ---- Virtual operations, in the order of the interface. ----

    // Main thread (construction, after every parameter announcement, after a restart of the audio
    // stream). The base locks and unlocks the mutex.
    virtual void Reset();
    // Main thread (and the constructor), with the mutex held by the caller or taken here. The base
    // locks and unlocks the mutex.
    virtual void OnParamChange(int paramIdx, ParamChangeSource source);
    // Calls OnParamChange (paramIdx, kChangeByUnspecified).
    virtual void OnParamChange(int paramIdx);
    // Audio thread, mutex held (LockMutexAndProcessDoubleReplacing). The base copies input i to
    // output i where both exist and zeroes the other outputs; null channel arrays or buffers are
    // skipped.
    virtual void ProcessDoubleReplacing(double **inputs, double **outputs, int nFrames);
    virtual void OnGUIOpen();   // main thread, after the editor view opened; base: nothing
    virtual void OnGUIClose();  // main thread; base: nothing
    virtual void OnIdle();      // main thread; base: nothing
    // Main thread. The base locks and unlocks the mutex.
    virtual void OnActivate(bool active);
    // MIDI input thread, without the mutex. The base passes the message to SendMidiMsg.
    virtual void ProcessMidiMsg(IMidiMsg *msg);
    virtual void ProcessSysEx(ISysEx *msg);   // base: nothing
    // Writes "" into text (when not null) and returns false: no note names.
    [[nodiscard]] virtual bool MidiNoteName(int noteNumber, char *text);
    // Main thread. Appends the state to the chunk; false when the chunk failed to grow. Base:
    // SerializeParams.
    [[nodiscard]] virtual bool SerializeState(ByteChunk *chunk);
    // Main thread. Restores the state from position startPos; returns the position after it, or
    // -1 when the chunk ended early. Base: UnserializeParams.
    [[nodiscard]] virtual int UnserializeState(const ByteChunk *chunk, int startPos);
    // True when every parameter's value, in single precision, differs by less than 0.00001 from the
    // matching double of state, read from element startPos on. The caller guarantees that
    // startPos + NParams () doubles lie at state; false for a null state or a negative start.
    virtual bool CompareState(const unsigned char *state, int startPos);
    // Main thread, after the graphics host rebuilt itself at a new size. Base: nothing.
    virtual void OnWindowResize();
    virtual bool HostRequestingAboutBox();   // main thread; base: false (the shell shows its own box)
    virtual void OnHostIdentified();         // base: nothing
    virtual void PopupHostContextMenuForParam(int paramIdx, int x, int y);   // base: nothing
    // Main thread, from the editor's controls. Sets the parameter from a normalised position and
    // announces it (kChangeByEditor) with the mutex held, then informs the host after releasing it.
    // An index outside the parameters is ignored.
    virtual void SetParameterFromGUI(int paramIdx, double normalizedValue);
    virtual void BeginInformHostOfParamChange(int paramIdx) = 0;   // main thread, a gesture begins
    virtual void InformHostOfParamChange(int paramIdx, double normalizedValue) = 0;   // main thread, mutex free
    virtual void EndInformHostOfParamChange(int paramIdx) = 0;     // main thread, a gesture ends
    virtual void InformHostOfProgramChange() = 0;
    virtual bool IsRenderingOffline();   // base: false
    virtual int GetSamplePos() = 0;      // [samples]
    virtual double GetTempo() = 0;       // [beats per minute]
    virtual void GetTimeSig(int *numerator, int *denominator) = 0;
    virtual void GetTime(ITimeInfo *timeInfo) = 0;
    virtual EHost GetHost();   // kHostUninit until SetHost
    virtual EAPI GetAPI();
    // Main thread, by the graphics host after it rebuilt itself at a new size [points].
    virtual void ResizeGraphics(int width, int height) = 0;
    virtual void HostSpecificInit();   // base: nothing
    // Main thread. Pushes every parameter's normalised value to the host and lets it create its
    // bitmap, with the mutex held, then owns the host (a host attached before is deleted). A null
    // host changes nothing.
    virtual void AttachGraphics(IAttachedGraphics *graphics);
    virtual void SetLatency(int samples);   // stores the latency [samples]
    // Any thread. Sends a MIDI message out; false when nothing was sent.
    [[nodiscard]] virtual bool SendMidiMsg(IMidiMsg *msg) = 0;
    [[nodiscard]] virtual bool SendSysEx(ISysEx *msg);   // base: false
    // Main thread. Pushes every parameter's plain value to the attached host (none: nothing).
    virtual void RedrawParamControls();
    virtual void DirtyPTCompareState();    // base: nothing
    virtual void PresetsChangedByHost();   // main thread, after RestorePreset; base: nothing
    // Main thread, audio stopped. When the size differs from the stored one, every channel's
    // scratch buffer becomes that many zeroed doubles (unconnected channels' pointer entries follow
    // their buffers) and the size is stored. Negative sizes are ignored.
    virtual void SetBlockSize(int blockSize);

    // ---- Other operations. ----

    // Main thread, audio stopped. For the channels first .. first + count - 1 that exist: store the
    // flag; an unconnected channel's pointer entry is set to its scratch buffer (null while empty).
    void SetInputChannelConnections(int first, int count, bool connected);
    void SetOutputChannelConnections(int first, int count, bool connected);

    // Main thread. Host kind from the name (LookUpHost) and the host's version.
    void SetHost(const char *host, int version);
    // Main thread, audio stopped [Hz].
    void SetSampleRate(double sampleRate) { mSampleRate = sampleRate; }

    // Main thread. OnParamChange (i, source) for every parameter in index order, then Reset.
    void OnParamReset(ParamChangeSource source);

    // Main thread. count times: the first slot not yet filled takes the current state
    // (SerializeState), named name ("Empty" when null); it is marked filled only when the state
    // was written. Stops when every slot is filled or a state could not be written.
    void MakeDefaultPreset(const char *name, int count);
    // Main thread. A filled slot is restored with UnserializeState; a slot not yet filled is filled
    // with the current state and named "user preset N". False for an index outside the slots, a
    // state that could not be written or a restore that returned 0 or less; on success the slot
    // becomes the current preset, PresetsChangedByHost and RedrawParamControls run.
    [[nodiscard]] bool RestorePreset(int index);

    // Any thread, takes the mutex. Appends every parameter's plain value as an 8-byte double in
    // index order; false (and stops) at the first append that does not grow the chunk, or for a
    // null chunk.
    [[nodiscard]] bool SerializeParams(ByteChunk *chunk);
    // Main thread, takes the mutex. Reads one double per parameter from position on. Each value is
    // stored limited to the parameter's range. Where the data runs out the parameter receives 0
    // limited to its range and the position becomes -1; a value that is no finite number leaves
    // its parameter unchanged and also ends the block at -1. Later parameters keep their values.
    // Then every parameter is announced (kChangeByRecall) and Reset runs, all with the mutex held.
    // Returns the final position: -1 after a short block, position itself when it was negative,
    // -1 for a null chunk (which changes and announces nothing).
    [[nodiscard]] int UnserializeParams(const ByteChunk *chunk, int position);

    // ---- Access. Any thread, unless said otherwise. ----

    IParam *GetParam(int index) { return (index >= 0 && index < NParams()) ? &mParamList[size_t(index)] : nullptr; }
    const IParam *GetParam(int index) const
    {
        return (index >= 0 && index < NParams()) ? &mParamList[size_t(index)] : nullptr;
    }
    int NParams() const { return int(mParamList.size()); }

    std::recursive_mutex &GetMutex() { return mPluginMutex; }

    double GetSampleRate() const { return mSampleRate; }   // [Hz]
    int GetBlockSize() const { return mBlockFrames; }      // [samples]
    int GetLatency() const { return mLatencyFrames; }      // [samples]

    // Main thread. The attached graphics host, null when none.
    IAttachedGraphics *GetAttachedGraphics() const { return mAttachedGraphics.get(); }
    // Main thread. The attached host as its own class (IGraphics unless said otherwise); the caller
    // includes that class's header.
    template <class G = IGraphics>
    G *GetGUI() const
    {
        return static_cast<G *>(mAttachedGraphics.get());
    }

    // Main thread.
    int NPresets() const { return int(mPresetList.size()); }
    const IPreset *GetPreset(int index) const
    {
        return (index >= 0 && index < NPresets()) ? &mPresetList[size_t(index)] : nullptr;
    }
    int GetCurrentPresetIdx() const { return mCurrentPresetIndex; }

    int NInChannels() const { return int(mInputChannelList.size()); }
    int NOutChannels() const { return int(mOutputChannelList.size()); }
    bool IsInChannelConnected(int index) const;
    bool IsOutChannelConnected(int index) const;
    int NChannelIO() const { return int(mChannelIOList.size()); }
    // False (outputs untouched) for an index outside the list.
    [[nodiscard]] bool GetChannelIO(int index, int *nIn, int *nOut) const;

    const char *GetEffectName() const { return mPluginName; }
    const char *GetProductName() const { return mProductTitle; }
    const char *GetMfrName() const { return mMakerName; }
    int GetUniqueID() const { return mPluginID; }
    int GetMfrID() const { return mMakerID; }
    int GetEffectVersion() const { return mVersionCode; }
    int GetHostVersion() const { return mHostVersionCode; }
    bool DoesStateChunks() const { return mStateIsChunk; }
    bool IsInst() const { return mIsInstrument; }
    bool DoesMIDI() const { return mHandlesMidi; }

protected:
    std::vector<ChannelIO> mChannelIOList;      // the pairs of the channel-I/O string
    mutable std::recursive_mutex mPluginMutex;  // the one lock that the threads share (const
                                                // queries take it too)
    char mPluginName[kNameSize];                // effect name
    char mProductTitle[kNameSize];              // product name
    char mMakerName[kNameSize];                 // maker name
    int32_t mPluginID = 0;                      // four-character code
    int32_t mMakerID = 0;                       // four-character code
    int32_t mVersionCode = 0;                   // major << 16 | minor << 8 | patch
    EAPI mApiKind = kAPISA;                     // plug-in API
    EHost mHostKind = kHostUninit;              // the host, from SetHost
    int32_t mHostVersionCode = 0;               // the host's version, from SetHost
    bool mStateIsChunk = false;                 // state is saved as one chunk
    bool mIsInstrument = false;                 // an instrument rather than an effect
    bool mHandlesMidi = false;                  // takes and sends MIDI
    int32_t mCurrentPresetIndex = 0;            // slot last restored
    double mSampleRate = 44100.0;               // [Hz]
    int32_t mBlockFrames = 0;                   // largest block the host will pass [samples]
    int32_t mLatencyFrames = 0;                 // [samples]
    std::unique_ptr<IAttachedGraphics> mAttachedGraphics;   // null when none
    std::vector<IParam> mParamList;             // one per parameter, never resized after construction
    std::vector<IPreset> mPresetList;           // one per framework preset, never resized
    std::vector<double *> mInputPointers;       // per input channel, the buffer the plug-in reads
    std::vector<double *> mOutputPointers;      // per output channel, the buffer the plug-in writes
    std::vector<InChannel> mInputChannelList;   // one per input channel
    std::vector<OutChannel> mOutputChannelList; // one per output channel
};
