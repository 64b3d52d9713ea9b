// The shell's MIDI ports: the narrow interface through which it lists, opens and closes one MIDI
// input and one MIDI output, the shell's factories (midi_ports.cpp), and those of its backends: the
// ALSA sequencer through RtMidi (rtmidi_ports.cpp) and JACK through the application's own JACK
// client (jack_driver.cpp). Tests put ports of their own in its place (gMidiFactory, app_main.h).
//
// Nothing here throws: the backend catches its library's errors, prints a line and reports
// failure.
//
// Threads: main thread, except the input callback (the MIDI library's input thread) and the
// output's sendMessage (the thread that sends, one at a time).
#pragma once

#include "framework/IEffectStandalone.h"

#include <cstddef>
#include <memory>
#include <string>

// What the ports of an input or an output have in common.
class MidiPort
{
public:
    virtual ~MidiPort() = default;   // closes the port
    virtual unsigned GetPortCount() = 0;
    // The name of port index; "" when there is none.
    virtual std::string GetPortName(unsigned index) = 0;
    // Opens port index under our port name; false (a line printed) when it could not be opened.
    [[nodiscard]] virtual bool OpenPort(unsigned index, const std::string &portName) = 0;
    // Opens a port of our own that other programs connect to; false (a line printed) on failure.
    [[nodiscard]] virtual bool OpenVirtualPort(const std::string &portName) = 0;
    // Closes the open port; nothing when none is open.
    virtual void ClosePort() = 0;
};

// MIDI input thread: one whole message of size bytes (never null when size > 0).
using MidiInputCallback = void (*)(double deltaTime, const unsigned char *message, size_t size, void *userData);

class MidiInputPort : public MidiPort
{
public:
    // The callback for every message of the open port from now on (null: none).
    virtual void SetCallback(MidiInputCallback callback, void *userData) = 0;
    // Main thread. No callback runs after this returns.
    virtual void CancelCallback() = 0;
    // Which kinds of message the input drops before the callback.
    virtual void IgnoreTypes(bool sysex, bool timing, bool activeSensing) = 0;
};

// The output; the plug-in sends through it as an IMidiOutput (sendMessage).
class MidiOutputPort : public MidiPort, public IMidiOutput
{
};

// Makes the input or output MIDI client under the client name; null, with a line on the console,
// when no MIDI API is available.
struct MidiFactory
{
    std::unique_ptr<MidiInputPort> (*makeInput)(const char *clientName) = nullptr;
    std::unique_ptr<MidiOutputPort> (*makeOutput)(const char *clientName) = nullptr;
};

// The shell's factories: the RtMidi port on the ALSA sequencer, else the JACK port; null, with one
// more line saying the program goes on without MIDI, when neither can be made.
std::unique_ptr<MidiInputPort> MakeMidiInput(const char *clientName);
std::unique_ptr<MidiOutputPort> MakeMidiOutput(const char *clientName);
// The RtMidi backend: a client of its own on the ALSA sequencer under the client name, never on
// another API. Null, with a line, when there is no sequencer.
std::unique_ptr<MidiInputPort> MakeRtMidiInput(const char *clientName);
std::unique_ptr<MidiOutputPort> MakeRtMidiOutput(const char *clientName);
// MIDI on JACK, served from the application's own JACK client (the audio driver's, kStreamName),
// never from a client of its own. The ports listed are the other clients' MIDI ports (full names
// "client:port"); ours are named as OpenPort and OpenVirtualPort are told. Input messages reach the
// callback on JACK's process thread, in the cycle they arrive. Null, with a line, when no JACK
// server takes the client.
std::unique_ptr<MidiInputPort> MakeJackMidiInput();
std::unique_ptr<MidiOutputPort> MakeJackMidiOutput();
