// The RtAudio backend of the shell's audio driver for PulseAudio and ALSA (RtAudio 5: its errors
// are RtAudioError exceptions, which stop here). JACK has a backend of our own (jack_driver.cpp):
// RtAudio's JACK backend hands its callback the previous cycle's input.
//
// RtAudio falls back silently to another API when the one asked for is not compiled in, so the
// API it really took is checked. Every stream gets an error callback: without one, an error that
// RtAudio meets on its own threads (a device that fails while running) would be thrown where
// nothing catches it. With one, RtAudio reports errors through it instead of throwing, also on
// the main thread, so every operation here checks the stream's state afterwards as well.
#include "plugin/app_wrapper/audio_driver.h"

#include <RtAudio.h>

#include <cstdio>
#include <new>

namespace
{

struct ApiEntry
{
    RtAudio::Api api;   // UNSPECIFIED: the kind does not run on RtAudio
    const char *name;
};
constexpr unsigned kPulseBuffers = 2;   // [I/O vectors] PulseAudio's playback buffer

constexpr ApiEntry kApis[kNumAudioDriverKinds] = {
    {RtAudio::LINUX_PULSE, "PulseAudio"},
    {RtAudio::UNSPECIFIED, "JACK"},
    {RtAudio::LINUX_ALSA, "ALSA"},
};

// Any thread (RtAudio calls it where the error happened): the message as printMessage prints it.
void PrintStreamError(RtAudioError::Type, const std::string &text) { std::fprintf(stderr, "\n%s\n\n", text.c_str()); }

class RtAudioDriver : public AudioDriver
{
public:
    RtAudioDriver(int kind, RtAudio *audio) : mKind(kind), mAudio(audio) {}
    ~RtAudioDriver() override { CloseStream(); }

    int GetKind() const override { return mKind; }

    unsigned GetDeviceCount() override
    {
        try
        {
            return mAudio->getDeviceCount();
        }
        catch (const RtAudioError &error)
        {
            error.printMessage();
            return 0;
        }
    }

    AudioDeviceInfo GetDeviceInfo(unsigned deviceId) override
    {
        AudioDeviceInfo info;
        try
        {
            const RtAudio::DeviceInfo device = mAudio->getDeviceInfo(deviceId);
            info.probed = device.probed;
            info.name = device.name;
            info.outputChannels = device.outputChannels;
            info.inputChannels = device.inputChannels;
            info.sampleRates = device.sampleRates;
            info.isDefaultOutput = device.isDefaultOutput;
            info.isDefaultInput = device.isDefaultInput;
            info.preferredSampleRate = device.preferredSampleRate;
        }
        catch (const RtAudioError &error)
        {
            error.printMessage();
            info.probed = false;
        }
        return info;
    }

    bool OpenStream(const AudioStreamParameters &output, const AudioStreamParameters &input, unsigned sampleRate,
                    unsigned *frames, AudioStreamCallback callback, void *userData) override
    {
        RtAudio::StreamParameters out;
        out.deviceId = output.deviceId;
        out.nChannels = output.nChannels;
        out.firstChannel = output.firstChannel;
        RtAudio::StreamParameters in;
        in.deviceId = input.deviceId;
        in.nChannels = input.nChannels;
        in.firstChannel = input.firstChannel;
        RtAudio::StreamOptions options;
        // Real-time scheduling where the system grants it (RtAudio goes on without it otherwise).
        options.flags = RTAUDIO_NONINTERLEAVED | RTAUDIO_SCHEDULE_REALTIME;
        options.streamName = kStreamName;
        // PulseAudio's playback buffer holds what the server chooses unless told: about 50 to 90
        // ms on top of the sink's own latency. Two I/O vectors keep it short. (On ALSA the same
        // option sets the period count, which stays the library's choice.)
        if (mKind == kDriverPulseAudio)
            options.numberOfBuffers = kPulseBuffers;
        unsigned granted = frames ? *frames : 0;
        try
        {
            // RtAudioStreamStatus is an unsigned int: the callback's type is RtAudio's own.
            mAudio->openStream(&out, &in, RTAUDIO_FLOAT64, sampleRate, &granted, callback, userData, &options,
                               PrintStreamError);
        }
        catch (const RtAudioError &error)
        {
            error.printMessage();
            return false;
        }
        if (!mAudio->isStreamOpen())
            return false;
        if (frames)
            *frames = granted;
        return true;
    }

    bool StartStream() override
    {
        if (!mAudio->isStreamOpen())
            return false;
        try
        {
            mAudio->startStream();
        }
        catch (const RtAudioError &error)
        {
            error.printMessage();
            return false;
        }
        return mAudio->isStreamRunning();
    }

    bool StopStream() override { return Stop(false); }
    bool AbortStream() override { return Stop(true); }

    void CloseStream() override
    {
        if (!mAudio || !mAudio->isStreamOpen())
            return;
        try
        {
            mAudio->closeStream();
        }
        catch (const RtAudioError &error)
        {
            error.printMessage();
        }
    }

    bool IsStreamOpen() const override { return mAudio->isStreamOpen(); }
    bool IsStreamRunning() const override { return mAudio->isStreamRunning(); }

private:
    bool Stop(bool abort)
    {
        if (!mAudio->isStreamRunning())
            return true;
        try
        {
            if (abort)
                mAudio->abortStream();
            else
                mAudio->stopStream();
        }
        catch (const RtAudioError &error)
        {
            error.printMessage();
            return false;
        }
        return !mAudio->isStreamRunning();
    }

    const int mKind;                    // AudioDriverKind
    std::unique_ptr<RtAudio> mAudio;    // never null
};

} // namespace

static_assert(sizeof(RtAudioStreamStatus) == sizeof(unsigned), "the stream callback's status is RtAudio's");

std::unique_ptr<AudioDriver> MakeRtAudioDriver(int kind)
{
    if (kind < 0 || kind >= kNumAudioDriverKinds)
    {
        std::fprintf(stderr, "audio driver %d is none of 0 PulseAudio, 1 JACK, 2 ALSA: no audio\n", kind);
        return nullptr;
    }
    const ApiEntry &entry = kApis[kind];
    if (entry.api == RtAudio::UNSPECIFIED)
    {
        std::fprintf(stderr, "the %s audio driver does not run on RtAudio: no audio\n", entry.name);
        return nullptr;
    }
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    bool found = false;
    for (RtAudio::Api api : compiled)
        found = found || api == entry.api;
    if (!found)
    {
        std::fprintf(stderr, "this RtAudio has no %s support: no audio\n", entry.name);
        return nullptr;
    }
    std::unique_ptr<RtAudio> audio;
    try
    {
        audio.reset(new (std::nothrow) RtAudio(entry.api));
    }
    catch (const RtAudioError &error)
    {
        error.printMessage();
        return nullptr;
    }
    if (!audio || audio->getCurrentApi() != entry.api)
    {
        std::fprintf(stderr, "couldn't open the %s audio driver: no audio\n", entry.name);
        return nullptr;
    }
    std::unique_ptr<AudioDriver> driver(new (std::nothrow) RtAudioDriver(kind, audio.get()));
    if (driver)
        audio.release();
    return driver;
}
