// Audio devices, the stream and the audio callback.
//
// The callback cuts each driver block into sub-blocks of the signal vector size, processed by the
// plug-in straight into the driver's output buffers under the plug-in mutex. Sub-blocks start at
// the block's first frame, and a frame count that is not a multiple of the signal vector size
// (or is smaller than it: a driver may grant fewer frames than asked for, and PulseAudio grants
// counts such as 441) ends in one shorter sub-block, so no processing call ever reaches past the
// driver's buffers and no frame waits for the next callback (nothing is added to the latency).
// With the dialog's choices and a driver that grants what was asked, every sub-block is whole and
// the boundaries fall every signal vector counted from the start.
//
// An input device with one channel feeds both plug-in inputs from it, as "Mono" does, and the
// callback never reads past the input buffer it was given.
//
// After each start the output is silent for kSilentCallbacks callbacks, then fades in over one
// callback's frames: the gain rises by 1 / frames per frame, is exactly 1 at that callback's last
// frame and stays there, whatever the frame count (for counts such as 480, 10 ms at 48 kHz, the sum
// of 1 / frames stops just below 1, and one more step would leave the gain at 1 + 1 / frames for
// the whole run).
#include "plugin/app_wrapper/app_main.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

// The threads of each global. The main thread writes the stream's settings only while no stream
// runs (InitialiseAudio closes it first, Cleanup deletes the driver first); starting the stream
// orders those writes before the audio thread's first callback.
std::unique_ptr<IEffectStandalone> gPluginInstance;      // made and freed by the main thread (Init,
                                                         // Cleanup, with no stream and no MIDI
                                                         // port open); used by the main thread
                                                         // (editor, window), the audio thread
                                                         // (AudioCallback) and the MIDI input
                                                         // thread (MIDICallback)
std::unique_ptr<AudioDriver> gDAC;                       // main thread only; its backend calls
                                                         // AudioCallback on the audio thread
std::vector<std::string> gAudioIDDevNames;               // main thread only: names by device id
std::vector<unsigned> gAudioInputDevs;                   // main thread only: ids with inputs
std::vector<unsigned> gAudioOutputDevs;                  // main thread only: ids with outputs
int gIOVS = kDefaultIOVectorSize;                        // main thread only: the stream's I/O
                                                         // vector size [frames per callback]
int gSigVS = kDefaultSignalVectorSize;                   // written by the main thread with no
                                                         // stream running, read by the audio
                                                         // thread [frames per processing call]
int gInputChannels = kStreamChannels;                    // written by the main thread with no
                                                         // stream running, read by the audio
                                                         // thread [channels of the input buffer]
uint32_t gVecElapsed = 0;                                // set to 0 by the main thread with no
                                                         // stream running, counted by the audio
                                                         // thread [callbacks since the start]
double gFadeMult = 0.0;                                  // set to 0 by the main thread with no
                                                         // stream running, raised by the audio
                                                         // thread: the fade-in gain, 0 .. 1
std::atomic<uint32_t> gUnderflowCount{0};                // raised by the audio thread, read by
                                                         // the main thread [underflows]
AudioDriverFactory gAudioDriverFactory = MakeAudioDriver; // main thread only (tests set it before
                                                         // the launch)

namespace
{

constexpr const char *kBuiltInInput = "Built-in Input";     // the construction defaults
constexpr const char *kBuiltInOutput = "Built-in Output";
constexpr const char *kUnprobedName = "Generic Low Latency ASIO Driver";

uint32_t gUnderflowsReported = 0;   // main thread: gUnderflowCount when last reported

// A device's name as the shell lists it: the part after the last ": " (a maker's prefix goes),
// then cut like a settings text, so that a name taken from the list into the settings finds its
// device again.
std::string ListedName(const std::string &name)
{
    const size_t separator = name.rfind(": ");
    return CutToStateText(separator == std::string::npos ? name : name.substr(separator + 2));
}

// Our own stream's JACK client: "Brisamund", or "Brisamund-NN" when JACK had to rename it.
bool IsOwnJackClient(const std::string &name)
{
    const std::string own = AudioDriver::kStreamName;
    if (name == own)
        return true;
    if (name.size() <= own.size() + 1 || name.compare(0, own.size() + 1, own + "-") != 0)
        return false;
    return std::all_of(name.begin() + long(own.size() + 1), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The device to take in place of a construction default: the driver's default one, else the
// first of the list; -1 when the list is empty.
int DefaultDevice(const std::vector<unsigned> &devices, bool input)
{
    if (devices.empty())
        return -1;
    for (unsigned id : devices)
    {
        const AudioDeviceInfo info = gDAC->GetDeviceInfo(id);
        if (input ? info.isDefaultInput : info.isDefaultOutput)
            return int(id);
    }
    return int(devices.front());
}

bool Offers(const std::vector<unsigned> &rates, unsigned rate)
{
    return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

// The device of one side of the stream: the one of the side's list whose name is the setting,
// else the driver's default device of that side (the setting keeps the name, so that the device
// is taken again once it is back); -1, with a line, when the side has no device at all.
int StreamDevice(const char *name, const std::vector<unsigned> &devices, bool input)
{
    for (unsigned id : devices)
        if (GetAudioDeviceName(int(id)) == name)
            return int(id);
    const char *side = input ? "input" : "output";
    const int id = DefaultDevice(devices, input);
    if (id < 0)
        std::fprintf(stderr, "no audio %s device is named \"%s\", and the driver lists no %s device: no stream is open\n",
                     side, name, side);
    else
        std::fprintf(stderr, "no audio %s device is named \"%s\": using \"%s\" (the settings keep the name)\n", side,
                     name, GetAudioDeviceName(id).c_str());
    return id;
}

} // namespace

unsigned ChooseStreamRate(const AudioDeviceInfo &input, const AudioDeviceInfo &output, int storedRate)
{
    // A device that lists no rates says nothing either way: the stored rate is tried.
    if (input.sampleRates.empty() || output.sampleRates.empty())
        return storedRate > 0 ? unsigned(storedRate) : 0;
    std::vector<unsigned> common;
    for (unsigned rate : input.sampleRates)
        if (Offers(output.sampleRates, rate) && !Offers(common, rate))
            common.push_back(rate);
    if (common.empty())
        return 0;
    if (storedRate > 0 && Offers(common, unsigned(storedRate)))
        return unsigned(storedRate);
    // The device's own rate: the output's (the JACK server's, PulseAudio's or ALSA's preferred
    // one), else the input's.
    for (unsigned own : {output.preferredSampleRate, input.preferredSampleRate})
        if (own > 0 && Offers(common, own))
            return own;
    // Neither says: the common rate nearest the stored one (the lower of two as near).
    unsigned nearest = common.front();
    const auto distance = [storedRate](unsigned rate) { return std::abs(int64_t(rate) - int64_t(storedRate)); };
    for (unsigned rate : common)
        if (distance(rate) < distance(nearest) || (distance(rate) == distance(nearest) && rate < nearest))
            nearest = rate;
    return nearest;
}

bool TryToChangeAudioDriverType()
{
    if (gDAC)
    {
        if (gDAC->IsStreamOpen())
            gDAC->CloseStream();
        gDAC.reset();
    }
    if (gAudioDriverFactory)
        gDAC = gAudioDriverFactory(gState.mDriverKind);
    return gDAC != nullptr;
}

void ProbeAudioIO()
{
    gAudioIDDevNames.clear();
    gAudioInputDevs.clear();
    gAudioOutputDevs.clear();
    if (!gDAC)
        return;
    const unsigned count = gDAC->GetDeviceCount();
    for (unsigned id = 0; id < count; id++)
    {
        const AudioDeviceInfo info = gDAC->GetDeviceInfo(id);
        const std::string name = ListedName(info.name);
        gAudioIDDevNames.push_back(name);   // every device, so that positions stay device ids
        if (!info.probed || name == kUnprobedName)
        {
            std::fprintf(stderr, "%s: Probe Status = Unsuccessful\n", name.c_str());
            continue;
        }
        // Our own stream shows up as a JACK client while it runs: it is no device to connect to.
        if (gDAC->GetKind() == kDriverJACK && IsOwnJackClient(name))
            continue;
        if (info.inputChannels > 0)
            gAudioInputDevs.push_back(id);
        if (info.outputChannels > 0)
            gAudioOutputDevs.push_back(id);
    }
}

std::string GetAudioDeviceName(int index)
{
    if (index < 0 || size_t(index) >= gAudioIDDevNames.size())
        return std::string();
    return gAudioIDDevNames[size_t(index)];
}

int GetAudioDeviceID(const char *name)
{
    if (!name)
        return -1;
    for (size_t id = 0; id < gAudioIDDevNames.size(); id++)
        if (gAudioIDDevNames[id] == name)
            return int(id);
    return -1;
}

bool AdoptDefaultDevices()
{
    if (!gDAC)
        return false;
    bool changed = false;
    struct Side
    {
        char (&name)[AppState::kTextSize];
        const char *builtIn;
        const std::vector<unsigned> &devices;
        bool input;
        uint16_t &left, &right;
    };
    for (const Side &side : {Side{gState.mInputDeviceName, kBuiltInInput, gAudioInputDevs, true,
                                  gState.mInputChannelLeft, gState.mInputChannelRight},
                             Side{gState.mOutputDeviceName, kBuiltInOutput, gAudioOutputDevs, false,
                                  gState.mOutputChannelLeft, gState.mOutputChannelRight}})
    {
        if (std::strcmp(side.name, side.builtIn) != 0 || GetAudioDeviceID(side.name) >= 0)
            continue;
        const int id = DefaultDevice(side.devices, side.input);
        if (id < 0)
            continue;
        const std::string device = GetAudioDeviceName(id);
        std::fprintf(stderr, "no audio device is named \"%s\": using the %s \"%s\"\n", side.builtIn,
                     side.input ? "input" : "output", device.c_str());
        SetStateText(side.name, device.c_str());
        side.left = kDefaultLeftChannel;
        side.right = kDefaultRightChannel;
        changed = true;
    }
    if (changed)
        UpdateINI();
    return changed;
}

bool TryToChangeAudio()
{
    if (!gDAC)
        return false;
    const int inId = StreamDevice(gState.mInputDeviceName, gAudioInputDevs, true);
    const int outId = StreamDevice(gState.mOutputDeviceName, gAudioOutputDevs, false);
    if (inId < 0 || outId < 0)
        return false;
    const AudioDeviceInfo input = gDAC->GetDeviceInfo(unsigned(inId));
    const AudioDeviceInfo output = gDAC->GetDeviceInfo(unsigned(outId));
    const int stored = std::atoi(gState.mSampleRateText);
    const unsigned rate = ChooseStreamRate(input, output, stored);
    if (rate == 0)
    {
        std::fprintf(stderr, "the audio devices \"%s\" and \"%s\" share no sampling rate: no stream is open\n",
                     GetAudioDeviceName(inId).c_str(), GetAudioDeviceName(outId).c_str());
        return false;
    }
    if (int64_t(rate) != int64_t(stored))
        std::fprintf(stderr, "the audio devices do not offer %s Hz: using %u Hz, their own rate (the settings keep %s)\n",
                     gState.mSampleRateText, rate, gState.mSampleRateText);
    return InitialiseAudio(unsigned(inId), unsigned(outId), int(rate), std::atoi(gState.mIOVectorSizeText),
                           kStreamChannels, std::max(0, gState.mInputChannelLeft - 1),
                           std::max(0, gState.mOutputChannelLeft - 1));
}

bool InitialiseAudio(unsigned inId, unsigned outId, int sampleRate, int ioVectorSize, int channels, int inChannel,
                     int outChannel)
{
    if (!gDAC)
        return false;
    if (gDAC->IsStreamOpen())
    {
        if (gDAC->IsStreamRunning())
            (void)gDAC->AbortStream();   // a failure prints its message; the stream is closed anyway
        gDAC->CloseStream();
    }

    gIOVS = ioVectorSize;
    // The settings' checks and the dialog's lists keep it at least 1; a record made elsewhere
    // must not reach the callback's sub-block loop with 0.
    gSigVS = std::max(1, std::atoi(gState.mSignalVectorSizeText));
    std::fprintf(stderr, "\ntrying to start audio stream @ %i sr, %i iovs, %i sigvs\nindev = %i:%s\noutdev = %i:%s\n",
                 sampleRate, gIOVS, gSigVS, int(inId), GetAudioDeviceName(int(inId)).c_str(), int(outId),
                 GetAudioDeviceName(int(outId)).c_str());
    if (sampleRate <= 0 || ioVectorSize <= 0 || channels <= 0 || inChannel < 0 || outChannel < 0)
    {
        std::fprintf(stderr, "the audio settings give no stream to open\n");
        return false;
    }
    // As many input channels as the device has from the first one on, up to `channels`: a
    // one-channel device gives a one-channel input side.
    const AudioDeviceInfo inputInfo = gDAC->GetDeviceInfo(inId);
    unsigned inputChannels = unsigned(channels);
    if (inputInfo.probed)
    {
        const unsigned available =
            inputInfo.inputChannels > unsigned(inChannel) ? inputInfo.inputChannels - unsigned(inChannel) : 0;
        if (available == 0)
        {
            std::fprintf(stderr, "input channel %d is not one of the %u of \"%s\": no stream is open\n", inChannel + 1,
                         inputInfo.inputChannels, GetAudioDeviceName(int(inId)).c_str());
            return false;
        }
        inputChannels = std::min(inputChannels, available);
    }
    gInputChannels = int(inputChannels);
    gVecElapsed = 0;
    gFadeMult = 0.0;

    if (gPluginInstance)
    {
        gPluginInstance->SetBlockSize(gSigVS);
        gPluginInstance->SetSampleRate(sampleRate);
        gPluginInstance->Reset();   // the engine rebuilds its responses at the new rate
    }

    const AudioStreamParameters output{outId, unsigned(channels), unsigned(outChannel)};
    const AudioStreamParameters input{inId, inputChannels, unsigned(inChannel)};
    unsigned frames = unsigned(gIOVS);
    if (!gDAC->OpenStream(output, input, unsigned(sampleRate), &frames, AudioCallback, nullptr))
        return false;
    gIOVS = int(frames);
    if (!gDAC->StartStream())
    {
        gDAC->CloseStream();
        return false;
    }
    // The settings of this start as the stream runs them: the rate it opened at and, where the
    // driver fixes it, the I/O vector size it runs at (what the preferences show).
    gActiveState = gState;
    SetStateText(gActiveState.mSampleRateText, std::to_string(sampleRate).c_str());
    if (gDAC->GetFixedBufferSize() > 0)
        SetStateText(gActiveState.mIOVectorSizeText, std::to_string(gIOVS).c_str());
    return true;
}

int AudioCallback(void *outputBuffer, void *inputBuffer, unsigned frames, double, unsigned status, void *)
{
    if (status != 0)
        gUnderflowCount.fetch_add(1, std::memory_order_relaxed);
    // Saturating: at 16 frames and 96 kHz a 32-bit count wraps after eight days, which would
    // silence and fade the output again.
    if (gVecElapsed != std::numeric_limits<uint32_t>::max())
        gVecElapsed++;
    double *out = static_cast<double *>(outputBuffer);
    if (!out || frames == 0)
        return 0;
    double *out1 = out;
    double *out2 = out + frames;
    IEffectStandalone *plug = gPluginInstance.get();
    if (gVecElapsed <= kSilentCallbacks || !plug)
    {
        std::fill(out, out + kStreamChannels * size_t(frames), 0.0);
        return 0;
    }

    double *in1 = static_cast<double *>(inputBuffer);
    const bool mono = std::atomic_ref<uint16_t>(gState.mMonoInput).load(std::memory_order_relaxed) != 0;
    double *in2 = in1 ? (mono || gInputChannels < kStreamChannels ? in1 : in1 + frames) : nullptr;
    const double step = 1.0 / double(frames);
    const unsigned subBlock = unsigned(std::max(1, gSigVS));
    for (unsigned start = 0; start < frames;)
    {
        const unsigned n = std::min(subBlock, frames - start);
        double *inputs[kStreamChannels] = {in1 ? in1 + start : nullptr, in2 ? in2 + start : nullptr};
        double *outputs[kStreamChannels] = {out1 + start, out2 + start};
        plug->LockMutexAndProcessDoubleReplacing(inputs, outputs, int(n));
        for (unsigned i = start; i < start + n && gFadeMult < 1.0; i++)
        {
            // Within half a step of 1 is 1: the sum of the steps misses it by rounding.
            gFadeMult += step;
            if (gFadeMult > 1.0 - 0.5 * step)
                gFadeMult = 1.0;
            out1[i] *= gFadeMult;
            out2[i] *= gFadeMult;
        }
        start += n;
    }
    return 0;
}

bool ReportStreamUnderflows()
{
    const uint32_t count = gUnderflowCount.load(std::memory_order_relaxed);
    if (count == gUnderflowsReported)
        return false;
    gUnderflowsReported = count;
    std::fprintf(stderr, "Stream underflow detected!\n");
    return true;
}
