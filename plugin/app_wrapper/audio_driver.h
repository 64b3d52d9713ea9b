// The shell's audio driver: the narrow interface through which it lists devices and runs one
// duplex stream, and the factories of its backends: RtAudio for PulseAudio and ALSA
// (rtaudio_driver.cpp), and one of our own on the JACK client library for JACK (jack_driver.cpp).
// Tests put a driver of their own in its place (gAudioDriverFactory, app_main.h).
//
// Nothing here throws: the backend catches its library's errors, prints their message on the
// console and reports failure.
//
// Threads: main thread only, except the stream callback, which the driver calls on its own
// real-time thread between StartStream and the stop, abort or close that ends the stream.
#pragma once

#include <memory>
#include <string>
#include <vector>

// The audio drivers of the settings' "driver" key, in the order of the preferences' list.
enum AudioDriverKind
{
    kDriverPulseAudio = 0,
    kDriverJACK = 1,
    kDriverALSA = 2,
    kNumAudioDriverKinds = 3
};

// What the driver knows of one device.
struct AudioDeviceInfo
{
    bool probed = false;                 // the device's capabilities could be read
    std::string name;                    // the driver's name of the device (UTF-8)
    unsigned outputChannels = 0;         // [channels]
    unsigned inputChannels = 0;          // [channels]
    std::vector<unsigned> sampleRates;   // rates the device supports [Hz]
    bool isDefaultOutput = false;        // the system's default output device
    bool isDefaultInput = false;         // the system's default input device
    unsigned preferredSampleRate = 0;    // the rate the device runs at by itself (JACK: the
                                         // server's rate) [Hz]; 0 unknown
};

// One side of a stream.
struct AudioStreamParameters
{
    unsigned deviceId = 0;       // 0 .. GetDeviceCount () - 1
    unsigned nChannels = 0;      // [channels]; the input side takes 1 or 2
    unsigned firstChannel = 0;   // 0-based channel of the device the stream starts at
};

// The stream callback, on the driver's thread: `frames` frames of 64-bit float samples, not
// interleaved (all frames of the first channel, then all of the next), in `input` (the input
// side's nChannels channels), to be written to `output` (the output side's); status non-zero when
// the driver lost data since the last call. Returns 0 to go on.
using AudioStreamCallback = int (*)(void *output, void *input, unsigned frames, double streamTime, unsigned status,
                                    void *userData);

class AudioDriver
{
public:
    static constexpr const char *kStreamName = "Brisamund";   // our JACK client's name

    virtual ~AudioDriver() = default;   // closes a stream that is open

    // The kind of driver this is (AudioDriverKind).
    virtual int GetKind() const = 0;
    // The number of devices; 0 when they cannot be listed.
    virtual unsigned GetDeviceCount() = 0;
    // The device's information; probed false when it cannot be read.
    virtual AudioDeviceInfo GetDeviceInfo(unsigned deviceId) = 0;
    // The one I/O vector size the driver runs at (JACK: the server's buffer size) [frames]; 0 when
    // a stream asks for its own (the driver may still grant another).
    virtual unsigned GetFixedBufferSize() { return 0; }

    // Opens a duplex stream of 64-bit float non-interleaved samples at sampleRate [Hz] with
    // *frames frames per callback; *frames becomes what the driver granted. False (error printed,
    // no stream open) when the driver refused.
    [[nodiscard]] virtual bool OpenStream(const AudioStreamParameters &output, const AudioStreamParameters &input,
                                          unsigned sampleRate, unsigned *frames, AudioStreamCallback callback,
                                          void *userData) = 0;
    // False (error printed) when the driver refused or no stream is open.
    [[nodiscard]] virtual bool StartStream() = 0;
    // Stop lets the last block play; abort drops it. False (error printed) on a driver error.
    [[nodiscard]] virtual bool StopStream() = 0;
    [[nodiscard]] virtual bool AbortStream() = 0;
    // Closes the stream (stopping it first); nothing when none is open.
    virtual void CloseStream() = 0;
    virtual bool IsStreamOpen() const = 0;
    virtual bool IsStreamRunning() const = 0;
};

// Makes a driver of the kind (AudioDriverKind); null, with a line on the console, when the kind is
// outside the table or the audio library cannot give it (not compiled in, or it would fall back
// to another one).
using AudioDriverFactory = std::unique_ptr<AudioDriver> (*)(int kind);

// The shell's factory: the JACK backend for kDriverJACK, RtAudio for the others.
std::unique_ptr<AudioDriver> MakeAudioDriver(int kind);
// The RtAudio backend: LINUX_PULSE or LINUX_ALSA for those two kinds; null, with a line, for any
// other (JACK runs on MakeJackDriver).
std::unique_ptr<AudioDriver> MakeRtAudioDriver(int kind);
// The JACK backend: devices are the server's other clients, found by their exact names; the
// stream's client is kStreamName with the ports "outport 0", "outport 1", "inport 0" (and
// "inport 1"), the device's rate is the server's, GetFixedBufferSize and the granted frame count
// the server's period (followed when it changes), and an xrun sets the next callback's status.
// Each cycle's input is processed in that cycle. The client is the one the JACK MIDI ports use
// too (midi_ports.h); when the server goes away one line is printed and the stream stops, and a
// later OpenStream connects again. Null, with a line, when no JACK server takes the client.
std::unique_ptr<AudioDriver> MakeJackDriver();
