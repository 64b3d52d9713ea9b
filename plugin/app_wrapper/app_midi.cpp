// MIDI ports and the MIDI callback.
//
// Port numbers: 0 "off" (no port open), 1 the virtual port of our own, n >= 2 port n - 2 of the
// lists probed at launch. The plug-in declares no MIDI support, so what reaches it has no effect
// on the sound; the ports are there for a plug-in that takes MIDI.
#include "plugin/app_wrapper/app_main.h"

#include <atomic>
#include <cstdio>
#include <cstring>

std::unique_ptr<MidiInputPort> gMidiIn;
std::unique_ptr<MidiOutputPort> gMidiOut;
std::vector<std::string> gMIDIInputDevNames;
std::vector<std::string> gMIDIOutputDevNames;
MidiFactory gMidiFactory{MakeMidiInput, MakeMidiOutput};

namespace
{

constexpr const char *kOff = "off";
constexpr const char *kVirtualInput = "virtual input";
constexpr const char *kVirtualOutput = "virtual output";
// A port's number: its place in the lists, which hold "off" and the virtual port first.
constexpr int kOffNumber = 0;
constexpr int kVirtualNumber = 1;
constexpr int kFirstPortNumber = 2;          // port i's number is kFirstPortNumber + i
constexpr size_t kLongestShortMessage = 3;   // [bytes] every MIDI message but system-exclusive

int PortNumber(const char *name, const char *virtualName, const std::vector<std::string> &names)
{
    if (!name)
        return -1;
    if (std::strcmp(name, kOff) == 0)
        return kOffNumber;
    if (std::strcmp(name, virtualName) == 0)
        return kVirtualNumber;
    // A port's own name never counts as "off" or the virtual port.
    for (size_t i = kFirstPortNumber; i < names.size(); i++)
        if (names[i] == name)
            return int(i);
    return -1;
}

// Opens the port the name gives on the object; a name that gives none sets the setting to "off"
// and writes the settings.
void ChoosePort(MidiPort &port, const char *name, int number, char (&setting)[AppState::kTextSize],
                const char *virtualPortName, const char *portName)
{
    if (number == -1)
    {
        // The read defaults of a file without MIDI keys name no port on purpose: no line for them.
        if (name && std::strcmp(name, "no input") != 0 && std::strcmp(name, "no output") != 0)
            std::fprintf(stderr, "no MIDI port is named \"%s\": MIDI is off\n", name);
        SetStateText(setting, kOff);
        UpdateINI();
        number = kOffNumber;
    }
    port.ClosePort();
    if (number == kVirtualNumber)
        (void)port.OpenVirtualPort(virtualPortName);   // a failure prints its line; the port stays closed
    else if (number >= kFirstPortNumber)
        (void)port.OpenPort(unsigned(number - kFirstPortNumber), portName);
}

} // namespace

bool InitialiseMidi()
{
    if (gMidiFactory.makeInput)
        gMidiIn = gMidiFactory.makeInput("RtMidi Input Client");
    if (!gMidiIn)
        return false;
    if (gMidiFactory.makeOutput)
        gMidiOut = gMidiFactory.makeOutput("RtMidi Output Client");
    if (!gMidiOut)
        return false;
    gMidiIn->SetCallback(MIDICallback, nullptr);
    gMidiIn->IgnoreTypes(true, true, true);
    return true;
}

// The names are cut like a settings text (an ALSA name "client:port c:p" can pass 99 bytes), so
// that a name taken from the dialog's list or the settings file finds its port again.
void ProbeMidiIO()
{
    if (!gMidiIn || !gMidiOut)
        return;
    gMIDIInputDevNames = {kOff, kVirtualInput};
    for (unsigned i = 0, n = gMidiIn->GetPortCount(); i < n; i++)
        gMIDIInputDevNames.push_back(CutToStateText(gMidiIn->GetPortName(i)));
    gMIDIOutputDevNames = {kOff, kVirtualOutput};
    for (unsigned i = 0, n = gMidiOut->GetPortCount(); i < n; i++)
        gMIDIOutputDevNames.push_back(CutToStateText(gMidiOut->GetPortName(i)));
}

int GetMIDIInPortNumber(const char *name) { return PortNumber(name, kVirtualInput, gMIDIInputDevNames); }
int GetMIDIOutPortNumber(const char *name) { return PortNumber(name, kVirtualOutput, gMIDIOutputDevNames); }

bool ChooseMidiInput(const char *name)
{
    if (!gMidiIn)
        return false;
    ChoosePort(*gMidiIn, name, GetMIDIInPortNumber(name), gState.mMidiInputName, "To Brisamund", "RtMidi Input");
    return true;
}

bool ChooseMidiOutput(const char *name)
{
    if (!gMidiOut)
        return false;
    ChoosePort(*gMidiOut, name, GetMIDIOutPortNumber(name), gState.mMidiOutputName, "From Brisamund",
               "RtMidi Output");
    return true;
}

void MIDICallback(double, const unsigned char *message, size_t size, void *)
{
    if (size == 0 || !message)
        return;
    if (size > kLongestShortMessage)
    {
        // Only system-exclusive messages are longer, and the input drops those (InitialiseMidi),
        // so this print, wrong on a real-time thread (JACK's, with MIDI on JACK), is reached only
        // by an event of another JACK client that breaks the MIDI rules.
        std::fprintf(stderr, "NOT EXPECTING %d midi callback msg len\n", int(size));
        return;
    }
    IMidiMsg msg(0, message[0], size > 1 ? message[1] : 0, size > 2 ? message[2] : 0);
    // The channel setting filters channel messages; a system message has no channel to compare
    // (its low four bits say what it is), so it always passes.
    const uint16_t channel = std::atomic_ref<uint16_t>(gState.mMidiInputChannel).load(std::memory_order_relaxed);
    if (channel != 0 && msg.StatusMsg() != IMidiMsg::kNone && channel != msg.Channel() + 1)
        return;
    if (IEffectStandalone *plug = gPluginInstance.get())
        plug->ProcessMidiMsg(&msg);
}
