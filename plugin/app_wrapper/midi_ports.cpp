// The shell's MIDI factories: each port on the first MIDI system that takes it.
#include "plugin/app_wrapper/midi_ports.h"

#include <cstdio>

namespace
{

// The port of the ALSA sequencer, else of JACK; null, with a closing line, when neither works
// (each backend has printed why).
template <class Port>
std::unique_ptr<Port> MakePort(std::unique_ptr<Port> (*makeRtMidi)(const char *), std::unique_ptr<Port> (*makeJack)(),
                               const char *clientName, const char *what)
{
    if (std::unique_ptr<Port> port = makeRtMidi(clientName))
        return port;
    if (std::unique_ptr<Port> port = makeJack())
        return port;
    std::fprintf(stderr, "MIDI %s: no MIDI system could be opened; the program goes on without MIDI\n", what);
    return nullptr;
}

} // namespace

std::unique_ptr<MidiInputPort> MakeMidiInput(const char *clientName)
{
    return MakePort(MakeRtMidiInput, MakeJackMidiInput, clientName, "input");
}

std::unique_ptr<MidiOutputPort> MakeMidiOutput(const char *clientName)
{
    return MakePort(MakeRtMidiOutput, MakeJackMidiOutput, clientName, "output");
}
