// The launch and the teardown of the shell's objects, without the window (app_main.cpp shows the
// window around them).
#include "plugin/app_wrapper/app_main.h"

#include "plugin/Brisamund.h"

#include <cstdio>

void Init()
{
    // Each of these prints why it failed, and the launch goes on without what is missing.
    (void)TryToChangeAudioDriverType();
    ProbeAudioIO();
    (void)InitialiseMidi();
    ProbeMidiIO();
    gPluginInstance.reset(MakePlug(gMidiOut.get(), &gState.mMidiOutChannel));
    if (!gPluginInstance)
        std::fprintf(stderr, "couldn't create the plug-in\n");
    else if (!gPluginInstance->RestorePreset(0))
        std::fprintf(stderr, "couldn't restore preset 0\n");
    (void)ChooseMidiInput(gState.mMidiInputName);   // false only without the MIDI object
    (void)ChooseMidiOutput(gState.mMidiOutputName);
    // Where the settings still name the macOS form of the default devices, the driver's own
    // default devices stand in (a first run makes sound without a visit to the preferences).
    AdoptDefaultDevices();
    // A failure has printed why: the application runs without audio until devices are chosen.
    (void)TryToChangeAudio();
}

void Cleanup()
{
    if (gDAC && gDAC->IsStreamRunning())
        (void)gDAC->StopStream();   // a failure prints its message
    if (gMidiIn)
    {
        gMidiIn->CancelCallback();
        gMidiIn->ClosePort();
    }
    if (gMidiOut)
        gMidiOut->ClosePort();
    if (gDAC && gDAC->IsStreamOpen())
        gDAC->CloseStream();
    // No callback can run any more: the plug-in goes first, then what it was given.
    gPluginInstance.reset();
    AssignState(&gState, AppState());
    gTempState = AppState();
    gActiveState = AppState();
    gMidiIn.reset();
    gMidiOut.reset();
    gDAC.reset();
    gINIPath.clear();
    gAudioIDDevNames.clear();
    gAudioInputDevs.clear();
    gAudioOutputDevs.clear();
    gMIDIInputDevNames.clear();
    gMIDIOutputDevNames.clear();
    gIOVS = kDefaultIOVectorSize;
    gSigVS = kDefaultSignalVectorSize;
    gInputChannels = kStreamChannels;
    gVecElapsed = 0;
    gFadeMult = 0.0;
}

std::string AboutText() { return std::string("Tolvane\nBuilt on ") + __DATE__; }
