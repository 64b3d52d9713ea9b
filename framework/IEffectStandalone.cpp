#include "framework/IEffectStandalone.h"

#include "framework/Log.h"

#include <atomic>

namespace
{

// Extra height of the main window over the editor [points]: its menu bar and frame.
constexpr int kWindowExtraHeight = 22;

}   // namespace

IEffectStandalone::IEffectStandalone(IEffectInstanceInfo instanceInfo, int nParams, const char *channelIOStr,
                                     int nPresets, const char *effectName, const char *productName,
                                     const char *mfrName, int version, int uniqueID, int mfrID, int latency,
                                     bool plugDoesMidi, bool plugDoesChunks, bool plugIsInst)
    : IEffectBase(nParams, channelIOStr, nPresets, effectName, productName, mfrName, version, uniqueID, mfrID, latency,
                  plugDoesMidi, plugDoesChunks, plugIsInst, kAPISA)
{
    Trace(__func__, __LINE__, "%s", CurrentTime());
    SetInputChannelConnections(0, NInChannels(), true);
    SetOutputChannelConnections(0, NOutChannels(), true);
    SetBlockSize(1024);
    SetHost("standalone", version);
    mMidiOut = instanceInfo.mMidiOut;
    mMidiOutChannel = instanceInfo.mMidiOutChannel;
}

void IEffectStandalone::LockMutexAndProcessDoubleReplacing(double **inputs, double **outputs, int nFrames)
{
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    ProcessDoubleReplacing(inputs, outputs, nFrames);
}

void IEffectStandalone::BeginInformHostOfParamChange(int) {}
void IEffectStandalone::InformHostOfParamChange(int, double) {}
void IEffectStandalone::EndInformHostOfParamChange(int) {}
void IEffectStandalone::InformHostOfProgramChange() {}
int IEffectStandalone::GetSamplePos() { return 0; }
double IEffectStandalone::GetTempo() { return 120.0; }
void IEffectStandalone::GetTimeSig(int *, int *) {}
void IEffectStandalone::GetTime(ITimeInfo *) {}

void IEffectStandalone::ResizeGraphics(int width, int height)
{
    if (!mAttachedGraphics)
        return;
    IMainWindow::Rect rect;
    if (mMainWindow && mMainWindow->GetWindowRect(&rect))
    {
        const int outerHeight = height + kWindowExtraHeight;
        mMainWindow->SetWindowPos(rect.left, rect.bottom - outerHeight, width, outerHeight);
    }
    OnWindowResize();
}

bool IEffectStandalone::SendMidiMsg(IMidiMsg *msg)
{
    if (!mHandlesMidi || !mMidiOut || !msg)
        return false;
    IMidiMsg message = *msg;
    if (mMidiOutChannel)
    {
        // The shell writes the setting on the main thread while this runs on the MIDI thread: read
        // it as one atomic access.
        const uint16_t channel = std::atomic_ref<uint16_t>(*mMidiOutChannel).load(std::memory_order_relaxed);
        // Only channel messages carry a channel: a system message (0xF0 .. 0xFF) goes out as it is
        // instead of becoming a data byte.
        if (channel >= 1 && channel <= 16 && message.StatusMsg() != IMidiMsg::kNone)
            message.mStatus = uint8_t((message.StatusMsg() << 4) | (channel - 1));
    }
    const unsigned char bytes[3] = {message.mStatus, message.mData1, message.mData2};
    return mMidiOut->sendMessage(bytes, sizeof(bytes));
}

bool IEffectStandalone::SendSysEx(ISysEx *msg)
{
    if (!mMidiOut || !msg || !msg->mData || msg->mSize <= 0)
        return false;
    return mMidiOut->sendMessage(msg->mData, size_t(msg->mSize));
}
