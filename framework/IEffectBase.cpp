/*
 * Holds the plug-in's parameters, presets and channel tables, and keeps the host, the editor and
 * the processing code in step with them. A change from the editor or a recalled state is written
 * to the parameters first and then announced through OnParamChange; a recall ends with Reset.
 * mPluginMutex is recursive because these paths hold it while calling OnParamChange and Reset,
 * which lock it again. Presets are chunks made by SerializeState and read back by
 * UnserializeState. Each channel has an entry in a pointer array, which refers to the channel's
 * scratch buffer while the channel is unconnected.
 */
#include "framework/IEffectBase.h"

#include "framework/Log.h"
#include "framework/TextCopy.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace
{

// One channel count of a channel-I/O token: the digits from text on, 0 when there are none, the
// number is negative or too large (a count that cannot be a count gives no channels).
int32_t scanCount(const char *&text, const char *end)
{
    int32_t value = 0;
    const std::from_chars_result result = std::from_chars(text, end, value);
    if (result.ec != std::errc())
    {
        // Moving to the end also makes scanChannelIO skip the output count, so "x-2" gives 0
        // inputs and 0 outputs.
        text = end;   // the token does not scan
        return 0;
    }
    // Scanning stops at the first character that is not part of the number: in "1-2" the caller
    // then finds the '-' and reads the outputs from there.
    text = result.ptr;
    return value < 0 ? 0 : value;
}

// "%d-%d" of one token: the input count, then, after a '-', the output count; a count that does
// not scan is 0.
IEffectBase::ChannelIO scanChannelIO(const char *token, const char *end)
{
    IEffectBase::ChannelIO pair{0, 0};
    const char *p = token;
    pair.mIn = scanCount(p, end);
    // A token without a '-' keeps 0 outputs: "2" gives 2 inputs and 0 outputs.
    if (p < end && *p == '-')
    {
        p++;
        pair.mOut = scanCount(p, end);
    }
    return pair;
}

}   // namespace

// This name does not contain "user preset", so RestorePreset does not count an untouched slot when
// it numbers a new one.
IPreset::IPreset() { CopyTextCut(mPresetName, kNameSize, "empty"); }

IEffectBase::IEffectBase(int nParams, const char *channelIOStr, int nPresets, const char *effectName,
                         const char *productName, const char *mfrName, int version, int uniqueID, int mfrID,
                         int latency, bool plugDoesMidi, bool plugDoesChunks, bool plugIsInst, EAPI plugAPI)
    : mPluginID(uniqueID), mMakerID(mfrID), mVersionCode(version), mApiKind(plugAPI), mStateIsChunk(plugDoesChunks),
      mIsInstrument(plugIsInst), mHandlesMidi(plugDoesMidi), mLatencyFrames(latency),
      mParamList(size_t(nParams > 0 ? nParams : 0)), mPresetList(size_t(nPresets > 0 ? nPresets : 0))
{
    Trace(__func__, __LINE__, "%s", CurrentTime());
    CopyTextCut(mPluginName, kNameSize, effectName);
    CopyTextCut(mProductTitle, kNameSize, productName);
    CopyTextCut(mMakerName, kNameSize, mfrName);

    // Blank-separated tokens "in-out"; the plug-in gets the largest counts of any token.
    int32_t nInputs = 0, nOutputs = 0;
    if (channelIOStr)
    {
        const char *token = channelIOStr;
        for (;;)
        {
            // Inputs and outputs are maximised separately: "1-2 2-1" gives 2 inputs and 2 outputs
            // although neither token has both. Two blanks in a row produce an empty token, which
            // is recorded as 0-0.
            const char *blank = std::strchr(token, ' ');
            const char *end = blank ? blank : token + std::strlen(token);
            const ChannelIO pair = scanChannelIO(token, end);
            mChannelIOList.push_back(pair);
            if (pair.mIn > nInputs)
                nInputs = pair.mIn;
            if (pair.mOut > nOutputs)
                nOutputs = pair.mOut;
            if (!blank)
                break;
            token = blank + 1;
        }
    }

    // The pointer arrays get their final size before the channel records store addresses of their
    // elements. Resizing either array later could leave every mDataSlot dangling.
    mInputPointers.assign(size_t(nInputs), nullptr);
    mOutputPointers.assign(size_t(nOutputs), nullptr);
    mInputChannelList.resize(size_t(nInputs));
    mOutputChannelList.resize(size_t(nOutputs));
    for (size_t i = 0; i < mInputChannelList.size(); i++)
        mInputChannelList[i].mDataSlot = &mInputPointers[i];
    for (size_t i = 0; i < mOutputChannelList.size(); i++)
        mOutputChannelList[i].mDataSlot = &mOutputPointers[i];
}

IEffectBase::~IEffectBase()
{
    // The graphics host goes first: its controls keep a plain pointer to this plug-in, so they
    // must be gone before the parameters they refer to.
    mAttachedGraphics.reset();
    mParamList.clear();
    while (!mPresetList.empty())
        mPresetList.pop_back();   // from the last to the first
    mInputChannelList.clear();
    mOutputChannelList.clear();
    mChannelIOList.clear();
}

void IEffectBase::Reset()
{
    // The base has nothing to reset, but taking the lock makes the call wait until another thread
    // holding the mutex has finished.
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
}

void IEffectBase::OnParamChange(int, ParamChangeSource)
{
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
}

void IEffectBase::OnParamChange(int paramIdx) { OnParamChange(paramIdx, kChangeByUnspecified); }

void IEffectBase::ProcessDoubleReplacing(double **inputs, double **outputs, int nFrames)
{
    if (!outputs || nFrames <= 0)
        return;
    // Default processing passes input i to output i and silences outputs that have no input. With
    // 1 input and 2 outputs, output 0 gets a copy and output 1 gets zeros.
    const int nIn = inputs ? NInChannels() : 0;
    for (int i = 0; i < NOutChannels(); i++)
    {
        double *out = outputs[i];
        if (!out)
            continue;
        const double *in = i < nIn ? inputs[i] : nullptr;
        if (in)
        {
            // The host may pass the same buffer for input and output, in which case the samples
            // are already in place. memmove also copes with buffers that partly overlap.
            if (in != out)
                std::memmove(out, in, size_t(nFrames) * sizeof(double));
        }
        else
            std::memset(out, 0, size_t(nFrames) * sizeof(double));
    }
}

void IEffectBase::OnGUIOpen() {}
void IEffectBase::OnGUIClose() {}
void IEffectBase::OnIdle() {}

void IEffectBase::OnActivate(bool)
{
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
}

void IEffectBase::ProcessMidiMsg(IMidiMsg *msg)
{
    // A message that could not be passed through is dropped: MIDI has no one to tell.
    (void)SendMidiMsg(msg);
}

void IEffectBase::ProcessSysEx(ISysEx *) {}

bool IEffectBase::MidiNoteName(int, char *text)
{
    if (text)
        text[0] = '\0';
    return false;
}

// Presets are written and read through this function and UnserializeState, so a class that
// replaces one has to replace the other with the same layout.
bool IEffectBase::SerializeState(ByteChunk *chunk) { return SerializeParams(chunk); }

int IEffectBase::UnserializeState(const ByteChunk *chunk, int startPos) { return UnserializeParams(chunk, startPos); }

bool IEffectBase::CompareState(const unsigned char *state, int startPos)
{
    if (!state || startPos < 0)
        return false;
    const unsigned char *p = state + size_t(startPos) * sizeof(double);
    // No length is passed in, so the caller must supply a block holding a double for each
    // parameter, in list order.
    for (const IParam &param : mParamList)
    {
        double stored;
        std::memcpy(&stored, p, sizeof(stored));   // the state need not be aligned
        p += sizeof(stored);
        // The test is negated so that a NaN on either side counts as a difference. Both values are
        // compared in single precision: 0.5 and 0.500001 are equal here, 0.5 and 0.5001 are not.
        if (!(std::fabs(float(param.mValue.load()) - float(stored)) < 0.00001f))
            return false;
    }
    return true;
}

void IEffectBase::OnWindowResize() {}
bool IEffectBase::HostRequestingAboutBox() { return false; }
void IEffectBase::OnHostIdentified() {}
void IEffectBase::PopupHostContextMenuForParam(int, int, int) {}

void IEffectBase::SetParameterFromGUI(int paramIdx, double normalizedValue)
{
    Trace(__func__, __LINE__, "%d:%f", paramIdx, normalizedValue);
    IParam *param = GetParam(paramIdx);
    if (!param)
        return;
    {
        // The new value and its OnParamChange form one step under the mutex, so a thread holding
        // the mutex cannot see the value before the plug-in has reacted to it. The inner braces
        // end the lock before the host is informed.
        std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
        param->SetNormalized(normalizedValue);
        OnParamChange(paramIdx, kChangeByEditor);
    }
    // A host may call back into the plug-in from here: never with the mutex held.
    InformHostOfParamChange(paramIdx, normalizedValue);
}

bool IEffectBase::IsRenderingOffline() { return false; }
EHost IEffectBase::GetHost() { return mHostKind; }
EAPI IEffectBase::GetAPI() { return mApiKind; }
void IEffectBase::HostSpecificInit() {}

void IEffectBase::AttachGraphics(IAttachedGraphics *graphics)
{
    if (!graphics)
        return;
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    // The controls receive the current normalised positions before PrepDraw, so the editor starts
    // from the plug-in's state and not from the controls' initial 0.0.
    for (int i = 0; i < NParams(); i++)
        graphics->SetParameterFromPlug(i, mParamList[size_t(i)].GetNormalized(), true);
    graphics->PrepDraw();
    // Attaching the same host again must only refresh it: resetting the owner to the pointer it
    // already holds would delete the object still in use. A different host replaces the old one,
    // which is deleted.
    if (mAttachedGraphics.get() != graphics)
        mAttachedGraphics.reset(graphics);
}

void IEffectBase::SetLatency(int samples) { mLatencyFrames = samples; }

bool IEffectBase::SendSysEx(ISysEx *) { return false; }

void IEffectBase::RedrawParamControls()
{
    if (!mAttachedGraphics)
        return;
    // These are plain values, hence false, and the graphics host normalises them; AttachGraphics
    // sends normalised positions with true.
    for (int i = 0; i < NParams(); i++)
        mAttachedGraphics->SetParameterFromPlug(i, mParamList[size_t(i)].mValue.load(), false);
}

void IEffectBase::DirtyPTCompareState() {}
void IEffectBase::PresetsChangedByHost() {}

void IEffectBase::SetBlockSize(int blockSize)
{
    // Repeating the current size does nothing, so the scratch buffers are not cleared again.
    if (blockSize < 0 || blockSize == mBlockFrames)
        return;
    // An unconnected channel's pointer entry refers to its scratch buffer, which may move when it
    // is resized: point the entry at the new buffer so that it never dangles.
    for (InChannel &channel : mInputChannelList)
    {
        // Every scratch buffer is resized and zeroed, connected or not, so that it is ready if the
        // channel is disconnected later. Connected channels keep the pointer they have. With block
        // size 0 an unconnected entry becomes null.
        channel.mScratchBuffer.assign(size_t(blockSize), 0.0);
        if (!channel.mIsConnected)
            *channel.mDataSlot = channel.mScratchBuffer.empty() ? nullptr : channel.mScratchBuffer.data();
    }
    for (OutChannel &channel : mOutputChannelList)
    {
        channel.mScratchBuffer.assign(size_t(blockSize), 0.0);
        if (!channel.mIsConnected)
            *channel.mDataSlot = channel.mScratchBuffer.empty() ? nullptr : channel.mScratchBuffer.data();
    }
    mBlockFrames = blockSize;
}

void IEffectBase::SetInputChannelConnections(int first, int count, bool connected)
{
    const int begin = first < 0 ? 0 : first;
    // The sum is formed in long long because first + count could overflow an int. The range is cut
    // to the existing channels: first -1 with count 3 ends at 2 and covers channels 0 and 1.
    const long long end = (long long)first + count;
    for (int i = begin; i < NInChannels() && i < end; i++)
    {
        InChannel &channel = mInputChannelList[size_t(i)];
        channel.mIsConnected = connected;
        // Only disconnecting rewrites the entry; connecting leaves the old pointer there until a
        // new one is stored.
        if (!connected)
            *channel.mDataSlot = channel.mScratchBuffer.empty() ? nullptr : channel.mScratchBuffer.data();
    }
}

void IEffectBase::SetOutputChannelConnections(int first, int count, bool connected)
{
    // Same range rule as for the inputs, cut at NOutChannels ().
    const int begin = first < 0 ? 0 : first;
    const long long end = (long long)first + count;
    for (int i = begin; i < NOutChannels() && i < end; i++)
    {
        OutChannel &channel = mOutputChannelList[size_t(i)];
        channel.mIsConnected = connected;
        if (!connected)
            *channel.mDataSlot = channel.mScratchBuffer.empty() ? nullptr : channel.mScratchBuffer.data();
    }
}

bool IEffectBase::IsInChannelConnected(int index) const
{
    return index >= 0 && index < NInChannels() && mInputChannelList[size_t(index)].mIsConnected;
}

bool IEffectBase::IsOutChannelConnected(int index) const
{
    return index >= 0 && index < NOutChannels() && mOutputChannelList[size_t(index)].mIsConnected;
}

bool IEffectBase::GetChannelIO(int index, int *nIn, int *nOut) const
{
    // The index follows the order of the tokens given to the constructor. A bad index leaves both
    // results untouched, and either pointer may be null if that count is not wanted.
    if (index < 0 || index >= NChannelIO())
        return false;
    if (nIn)
        *nIn = mChannelIOList[size_t(index)].mIn;
    if (nOut)
        *nOut = mChannelIOList[size_t(index)].mOut;
    return true;
}

void IEffectBase::SetHost(const char *host, int version)
{
    // A null or unrecognised name gives kHostUnknown, which stays distinct from kHostUninit.
    mHostKind = LookUpHost(host);
    mHostVersionCode = version;
    Trace(__func__, __LINE__, "host %d version %d", int(mHostKind), version);
}

void IEffectBase::OnParamReset(ParamChangeSource source)
{
    // Every parameter is announced with the same source, and Reset runs once, after the last of
    // them.
    for (int i = 0; i < NParams(); i++)
        OnParamChange(i, source);
    Reset();
}

void IEffectBase::MakeDefaultPreset(const char *name, int count)
{
    for (int n = 0; n < count; n++)
    {
        // The search starts anew on each round and takes the first empty slot. Asking for 3
        // presets with 2 slots free fills those 2 and returns, and all of them hold the same
        // current state.
        IPreset *slot = nullptr;
        for (IPreset &preset : mPresetList)
        {
            if (!preset.mIsFilled)
            {
                slot = &preset;
                break;
            }
        }
        if (!slot)
            return;
        // Written into a chunk of its own, so that a failure leaves the slot empty instead of
        // marked filled with a partial state.
        ByteChunk state;
        if (!SerializeState(&state))
            return;
        slot->mPresetChunk = std::move(state);
        slot->mIsFilled = true;
        CopyTextCut(slot->mPresetName, IPreset::kNameSize, name ? name : "Empty");
    }
}

bool IEffectBase::RestorePreset(int index)
{
    if (index < 0 || index >= NPresets())
        return false;
    IPreset &slot = mPresetList[size_t(index)];
    if (!slot.mIsFilled)
    {
        // Restoring an empty slot stores the current state in it instead of changing the plug-in.
        // The new name counts the existing ones: with one "user preset" in the list, this slot
        // becomes "user preset 2".
        int users = 0;
        for (const IPreset &preset : mPresetList)
            if (std::strstr(preset.mPresetName, "user preset"))
                users++;
        ByteChunk state;
        if (!SerializeState(&state))
            return false;
        slot.mPresetChunk = std::move(state);
        slot.mIsFilled = true;
        std::snprintf(slot.mPresetName, IPreset::kNameSize, "%s %d", "user preset", users + 1);
    }
    else if (UnserializeState(&slot.mPresetChunk, 0) <= 0)
        return false;
    // Reached only on success, so a failed restore keeps the old current index. The redraw is
    // needed because recalling a state changes the parameters without telling the controls.
    mCurrentPresetIndex = index;
    PresetsChangedByHost();
    RedrawParamControls();
    return true;
}

bool IEffectBase::SerializeParams(ByteChunk *chunk)
{
    if (!chunk)
        return false;
    // Holding the mutex for the whole loop keeps a change made under it from landing between two
    // parameters, so the block is one consistent state. Values are plain, not normalised, and take
    // 8 bytes each: 3 parameters add 24 bytes.
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    for (const IParam &param : mParamList)
    {
        const double value = param.mValue.load();
        // Append returns the chunk's new size, which is above 0 after any success. On failure the
        // values already appended stay in the chunk, so callers that need all or nothing pass a
        // chunk of their own.
        if (chunk->Append(value) <= 0)
            return false;
    }
    Trace(__func__, __LINE__, "%d parameters", NParams());
    return true;
}

int IEffectBase::UnserializeParams(const ByteChunk *chunk, int position)
{
    if (!chunk)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    for (IParam &param : mParamList)
    {
        if (position < 0)
            break;
        double value = 0.0;
        // Each read returns the start of the next value: two parameters read from position 0 move
        // it to 8 and then 16, which is returned so that a caller can go on reading its own data
        // there.
        position = chunk->Read(&value, position);
        if (position < 0)
            value = 0.0;
        else if (!std::isfinite(value))
        {
            // A damaged block: keep this parameter's value and treat the rest as missing.
            position = -1;
            break;
        }
        param.SetClamped(value);
    }
    Trace(__func__, __LINE__, "position %d", position);
    // All values are written before the first notification, so a handler that looks at several
    // parameters sees the recalled set and not a mix. The loop and Reset also run after a short or
    // damaged block, so the plug-in's derived settings match whatever the parameters now hold.
    for (int i = 0; i < NParams(); i++)
        OnParamChange(i, kChangeByRecall);
    Reset();
    return position;
}
