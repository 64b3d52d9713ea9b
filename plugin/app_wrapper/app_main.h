// The standalone application shell: it turns the plug-in into a desktop application. The window
// layer's run (RunApplication) drives it through SWELLAppMain: load the settings, then at launch
// open the audio driver and the MIDI clients, create the plug-in, open the MIDI ports and the
// audio stream and show the main window with the editor inside; at the end tear it all down.
//
// Parts and where they live:
//  - life cycle, main window, menus and resources: app_main.cpp;
//  - the settings record AppState and "$HOME/.config/Brisamund/settings.ini": app_settings.cpp;
//  - audio devices, the stream and its callback: app_audio.cpp (the driver behind audio_driver.h);
//  - MIDI ports and the MIDI callback: app_midi.cpp (the ports behind midi_ports.h);
//  - the launch and the teardown without the window (Init, Cleanup): app_lifecycle.cpp;
//  - the preferences dialog: app_dialog.cpp.
// Everything but app_main.cpp and app_dialog.cpp is headless and needs no window system.
//
// Threads: the main thread runs everything here except AudioCallback (the audio driver's thread)
// and MIDICallback (the MIDI library's input thread). Those two read gState's mMonoInput and
// mMidiInputChannel, and the plug-in reads mMidiOutChannel on the MIDI thread: the main thread
// writes these three fields only through std::atomic_ref (SetStateField, AssignState).
//
// Console: every line goes to stderr, so that it keeps its place among the audio and MIDI
// libraries' own messages.
#pragma once

#include "plugin/app_wrapper/audio_driver.h"
#include "plugin/app_wrapper/midi_ports.h"
#include "platform/window/win32_types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// ---- Resources and command ids ----

constexpr int IDD_DIALOG_MAIN = 40001;   // the main window: "Brisamund", 760 x 720, no items
constexpr int IDD_DIALOG_PREF = 40002;   // the preferences: "Preferences", 320 x 420
constexpr int IDR_MENU1 = 40004;         // the main window's menu bar: File, Help
constexpr int IDM_ABOUT = 40005;
constexpr int IDM_PREFERENCES = 40006;
constexpr int IDM_QUIT = 40007;
constexpr int IDC_PREF_DRIVER = 40008;
constexpr int IDC_PREF_AUDIO_IN = 40009;
constexpr int IDC_PREF_AUDIO_OUT = 40010;
constexpr int IDC_PREF_IOVS = 40011;
constexpr int IDC_PREF_SIGVS = 40012;
constexpr int IDC_PREF_SR = 40013;
constexpr int IDC_PREF_IN_L = 40014;
constexpr int IDC_PREF_IN_R = 40015;
constexpr int IDC_PREF_OUT_R = 40016;
constexpr int IDC_PREF_OUT_L = 40017;
constexpr int IDC_PREF_MIDI_IN = 40018;
constexpr int IDC_PREF_MIDI_OUT = 40019;
constexpr int IDC_PREF_MIDI_IN_CHAN = 40020;
constexpr int IDC_PREF_MIDI_OUT_CHAN = 40021;
constexpr int IDC_PREF_AUDIO_MIDI_SETUP = 40022;
constexpr int IDC_PREF_MONO = 40023;
constexpr int IDC_PREF_APPLY = 40024;

// Main thread. Registers the two dialogs and the menu with the window layer; once per process
// (later calls return the first result). False when a registration failed.
[[nodiscard]] bool RegisterShellResources();

// ---- Settings: AppState and "settings.ini" ----

// The stream's defaults and limits, shared by the settings, the dialog and the audio side.
constexpr int kDefaultSampleRate = 44100;             // [Hz]
constexpr int kLowestSampleRate = 4000;               // [Hz]
constexpr int kHighestSampleRate = 384000;            // [Hz]
constexpr int kDefaultIOVectorSize = 512;             // [frames per callback]
constexpr int kLargestIOVectorSize = 8192;            // [frames per callback]
constexpr int kDefaultSignalVectorSize = 32;          // [frames per processing call]
constexpr int kLargestSignalVectorSize = 1024;        // [frames per processing call]
constexpr int kStreamChannels = 2;                    // the plug-in's inputs and outputs [channels]
constexpr uint16_t kDefaultLeftChannel = 1;           // a device's first pair, 1-based [channel]
constexpr uint16_t kDefaultRightChannel = 2;          // [channel]
constexpr uint16_t kLargestChannel = UINT16_MAX;      // 1-based: what the record's field holds [channel]
constexpr uint16_t kMidiChannels = 16;                // a MIDI port's channels, 1 .. 16 (0: all)

// The shell's settings, one plain record copied and compared as a whole. Texts are NUL-terminated,
// at most kTextSize - 1 bytes, and zero after their end, so that equal settings are equal bytes.
struct AppState
{
    static constexpr int kTextSize = 100;   // bytes of each text field, its NUL included

    uint16_t mDriverKind = kDriverPulseAudio;               // AudioDriverKind; "audio" "driver"
    char mInputDeviceName[kTextSize] = "Built-in Input";    // "audio" "indev"
    char mOutputDeviceName[kTextSize] = "Built-in Output";  // "audio" "outdev"
    char mSampleRateText[kTextSize] = "44100";              // decimal [Hz]; "audio" "sr"
    char mIOVectorSizeText[kTextSize] = "512";              // decimal [frames]; "audio" "iovs"
    char mSignalVectorSizeText[kTextSize] = "32";           // decimal [frames]; "audio" "sigvs"
    uint16_t mInputChannelLeft = kDefaultLeftChannel;       // 1-based; "audio" "in1"
    uint16_t mInputChannelRight = kDefaultRightChannel;     // 1-based; "audio" "in2"
    uint16_t mOutputChannelLeft = kDefaultLeftChannel;      // 1-based; "audio" "out1"
    uint16_t mOutputChannelRight = kDefaultRightChannel;    // 1-based; "audio" "out2"
    uint16_t mMonoInput = 0;                                // 0 or 1: input 1 feeds both; read by
                                                            // the audio thread; "audio" "monoinput"
    char mMidiInputName[kTextSize] = "off";                 // "midi" "indev"
    char mMidiOutputName[kTextSize] = "off";                // "midi" "outdev"
    uint16_t mMidiInputChannel = 0;                         // 0 all, 1 .. 16; read by the MIDI
                                                            // thread; "midi" "inchan"
    uint16_t mMidiOutChannel = 0;                           // 0 all, 1 .. 16; read by the plug-in
                                                            // on the MIDI thread; "midi" "outchan"
};

// Any thread, or at compile time. The value of a text of 1 to kMostDecimalDigits decimal digits
// and nothing else; -1 for any other text (so that no value can overflow).
constexpr int kMostDecimalDigits = 9;
constexpr int DecimalValue(const char *text)
{
    int value = 0, digits = 0;
    for (const char *c = text; *c; c++, digits++)
    {
        if (*c < '0' || *c > '9' || digits == kMostDecimalDigits)
            return -1;
        value = value * 10 + (*c - '0');
    }
    return digits > 0 ? value : -1;
}
// The record's default texts are the numbers above: the settings, the dialog and the audio globals
// start from the same stream.
static_assert(DecimalValue(AppState().mSampleRateText) == kDefaultSampleRate &&
                  DecimalValue(AppState().mIOVectorSizeText) == kDefaultIOVectorSize &&
                  DecimalValue(AppState().mSignalVectorSizeText) == kDefaultSignalVectorSize,
              "AppState's default texts spell the stream's default numbers");

// Any thread. Copies text into the field, cut to kTextSize - 1 bytes (never inside a UTF-8
// character), the rest of the field zeroed; null gives "".
void SetStateText(char (&field)[AppState::kTextSize], const char *text);
// Any thread. The text as SetStateText stores it: a name cut so, kept in a list, is found again
// when it comes back from the settings or a dialog list.
std::string CutToStateText(const std::string &text);
// Main thread. Stores a field that another thread reads (mMonoInput, mMidiInputChannel,
// mMidiOutChannel) as one atomic access; a plain store for the others.
void SetStateField(uint16_t &field, uint16_t value);
// Main thread. *to = from, the three fields that other threads read stored atomically.
void AssignState(AppState *to, const AppState &from);

// True when driver, both device names, rate, both vector sizes, the four channels and the mono
// flag are equal (texts compared exactly).
bool AudioSettingsInStateAreEqual(const AppState *a, const AppState *b);
// True when both MIDI port names and both MIDI channels are equal.
bool MIDISettingsInStateAreEqual(const AppState *a, const AppState *b);
// Every field equal.
bool StatesAreEqual(const AppState *a, const AppState *b);

// Main thread: the load step. The three records take the construction defaults; the settings
// folder "$HOME/.config/Brisamund/" is made when missing (with its missing parents, mode 0700
// under the umask); an existing "settings.ini" is read, values that cannot be right replaced by
// their defaults with a line each; then every key is written back (UpdateINI). Returns 0, or 1
// when HOME is unset, empty or not an absolute path, or the folder cannot be made: then no file
// is read or written for the rest of the run (gINIPath stays "") and a line says why.
int LoadSettings();
// Main thread. Writes every key of gState to gINIPath (nothing when it is ""); a write that fails
// prints its line (platform/ini) and the run goes on.
void UpdateINI();

// ---- Audio ----

// Main thread. Deletes the driver (closing its stream), then makes the one gState's mDriverKind
// names through gAudioDriverFactory. False when there is none (the kind is outside the table or
// its API is missing: a line says which).
[[nodiscard]] bool TryToChangeAudioDriverType();
// Main thread. Lists every device of the driver (none without one): gAudioIDDevNames by device id,
// gAudioInputDevs and gAudioOutputDevs the ids with inputs and outputs. A device that could not
// be probed is printed with ": Probe Status = Unsuccessful"; under JACK our own client is listed
// in neither list.
void ProbeAudioIO();
// A copy of gAudioIDDevNames[index]; "" for an index outside it.
std::string GetAudioDeviceName(int index);
// The first device id whose name is the text, or -1.
int GetAudioDeviceID(const char *name);
// Main thread. Where gState names the construction defaults "Built-in Input" / "Built-in Output"
// and no device has that name, takes the driver's default (else first) input / output device
// instead and writes the settings. True when a name changed.
bool AdoptDefaultDevices();
// Any thread. The rate a stream on the two devices opens at [Hz]: storedRate when both offer it;
// else the devices' own rate (the output's preferred rate, else the input's, when both offer it;
// else the rate both offer that is nearest storedRate); 0 when they share no rate. A device that
// lists no rates leaves storedRate to be tried (0 when it is not positive).
unsigned ChooseStreamRate(const AudioDeviceInfo &input, const AudioDeviceInfo &output, int storedRate);
// Main thread. Starts the stream on gState's devices: each the device of its side's list with the
// stored name, else the driver's default device of that side (a line names both; the settings keep
// the stored name), at ChooseStreamRate's rate (a line when it is not the stored one; the settings
// keep it). False without a driver (nothing printed: making it printed why), when a side has no
// device or the devices share no rate (a line each), else InitialiseAudio's result.
[[nodiscard]] bool TryToChangeAudio();
// Main thread. Aborts and closes an open stream, prints the "trying to start audio stream" line,
// sets the plug-in's block size and rate and resets it, then opens and starts a duplex stream of
// `channels` output channels from outChannel and as many input channels as the input device has
// from inChannel on, up to `channels` (0-based first channels; a device with one channel gives a
// one-channel input). True when it runs, with gActiveState := gState but for the rate the stream
// runs at and, where the driver fixes the I/O vector size, that size; false (a line printed)
// otherwise, gActiveState unchanged.
[[nodiscard]] bool InitialiseAudio(unsigned inId, unsigned outId, int sampleRate, int ioVectorSize, int channels, int inChannel,
                     int outChannel);
// Audio thread: no allocation, no lock but the plug-in mutex (once per sub-block), no console
// output. Silence for the first kSilentCallbacks callbacks after a start, then the input through
// the plug-in (input channel 1 to both of its inputs when "Mono" is ticked or the stream has one
// input channel) in sub-blocks of gSigVS frames from the callback's first frame (a last, shorter one
// takes what is left), faded in linearly over the first callback's frames. Returns 0.
int AudioCallback(void *outputBuffer, void *inputBuffer, unsigned frames, double streamTime, unsigned status,
                  void *userData);
constexpr uint32_t kSilentCallbacks = 51;
// Main thread. Prints "Stream underflow detected!" when the driver reported lost data since the
// last call (AudioCallback only counts them); returns whether it printed.
bool ReportStreamUnderflows();

// ---- MIDI ----

// Main thread. Makes the input ("RtMidi Input Client"), then the output ("RtMidi Output Client")
// through gMidiFactory and installs MIDICallback, dropping system-exclusive, timing and
// active-sensing messages. False, with the object that failed and those after it left null, when
// one could not be made.
[[nodiscard]] bool InitialiseMidi();
// Main thread. gMIDIInputDevNames := "off", "virtual input", the input ports' names cut like a
// settings text (CutToStateText); gMIDIOutputDevNames likewise with "virtual output". Nothing
// unless both objects exist.
void ProbeMidiIO();
// 0 for "off", 1 for the virtual port, i + 2 for the name of port i (first equal name), else -1.
int GetMIDIInPortNumber(const char *name);
int GetMIDIOutPortNumber(const char *name);
// Main thread. Closes the port, then opens the one the name gives (a name that gives none becomes
// "off" in gState and the settings are written). False only without the MIDI object.
[[nodiscard]] bool ChooseMidiInput(const char *name);
[[nodiscard]] bool ChooseMidiOutput(const char *name);
// MIDI input thread, without the plug-in mutex: messages of 1 to 3 bytes that pass the input
// channel setting go to the plug-in's ProcessMidiMsg; longer ones are printed and dropped.
void MIDICallback(double deltaTime, const unsigned char *message, size_t size, void *userData);

// ---- Life cycle and the main window (app_main.cpp) ----

// Main thread, the window layer's application function: kAppMessageLoad (LoadSettings' result),
// kAppMessageLaunched (Init, then the main window), kAppMessageTerminate (the main window goes,
// then Cleanup), kAppMessageCommand (a menu command for the main window). 0 otherwise.
INT_PTR SWELLAppMain(INT_PTR message, INT_PTR parameter1, INT_PTR parameter2);
// Main thread. The main window's procedure: the editor at WM_INITDIALOG, About, Preferences, Quit
// and the close box.
INT_PTR MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Main thread. Opens the editor view in gHWND and tells the plug-in; false when there is no
// plug-in or graphics host or the view could not be opened.
[[nodiscard]] bool AttachGUI();
// Main thread. The launch without the window: audio driver and devices, MIDI, the plug-in, preset
// 0, the MIDI ports, the stream (a failure leaves the application without audio).
void Init();
// Main thread. Stops the stream, cancels the MIDI callback, closes the ports and the stream, then
// deletes the plug-in, the MIDI objects and the driver and returns every global to its start.
void Cleanup();
// The About box's text: "Tolvane", a line feed, "Built on " and the build date ("Mar 13 2017").
std::string AboutText();

// ---- The preferences dialog (app_dialog.cpp) ----

// Main thread. The dialog's procedure (modal, IDD_DIALOG_PREF): 1 for WM_INITDIALOG and every
// WM_COMMAND, 0 otherwise.
INT_PTR PreferencesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void PopulatePreferencesDialog(HWND dialog);
void PopulateAudioDialogs(HWND dialog);
void PopulateDriverSpecificControls(HWND dialog);
void PopulateAudioInputList(HWND dialog, const AudioDeviceInfo &info);
void PopulateAudioOutputList(HWND dialog, const AudioDeviceInfo &info);
void PopulateSampleRateList(HWND dialog, const AudioDeviceInfo &inputInfo, const AudioDeviceInfo &outputInfo);
void PopulateMidiDialogs(HWND dialog);
// Main thread. Starts the set-up program of the driver kind (pavucontrol, qjackctl, alsamixer in
// a terminal) without a shell and without waiting for it; its pid, or -1 with one line printed
// when it could not be started.
int StartDriverSetup(int driverKind);

// ---- The shell's globals ----

extern HWND gHWND;                                        // the main window; null when none
extern HWND gPrefsHWND;                                   // the preferences dialog while it is open
extern std::unique_ptr<IEffectStandalone> gPluginInstance; // the plug-in; null before launch
extern std::unique_ptr<AudioDriver> gDAC;                 // the audio driver; null when none
extern std::unique_ptr<MidiInputPort> gMidiIn;            // null when it could not be made
extern std::unique_ptr<MidiOutputPort> gMidiOut;          // null when it, or the input, could not be made
extern AppState gState;                                   // the settings in force and being edited
extern AppState gTempState;                               // the snapshot that Cancel restores
extern AppState gActiveState;                             // the settings of the last successful start,
                                                          // with the rate and I/O size it runs at
extern std::string gINIPath;                              // "settings.ini"'s path; "" no file
extern std::vector<std::string> gAudioIDDevNames;         // cut device names by device id
extern std::vector<unsigned> gAudioInputDevs;             // ids of devices with inputs
extern std::vector<unsigned> gAudioOutputDevs;            // ids of devices with outputs
extern std::vector<std::string> gMIDIInputDevNames;       // "off", "virtual input", cut port names
extern std::vector<std::string> gMIDIOutputDevNames;      // "off", "virtual output", cut port names
// The stream's state: written by the main thread only while no stream runs, read by the callback.
extern int gIOVS;                                         // frames per callback granted [frames]
extern int gSigVS;                                        // frames per processing call [frames]
extern int gInputChannels;                                // input channels of the stream, 1 or 2
extern uint32_t gVecElapsed;                              // callbacks since the start
extern double gFadeMult;                                  // the fade-in's gain, 0 .. 1
extern std::atomic<uint32_t> gUnderflowCount;             // callbacks whose status reported lost data

// The factories the shell makes its driver and MIDI objects with; tests put their own here.
extern AudioDriverFactory gAudioDriverFactory;            // MakeAudioDriver
extern MidiFactory gMidiFactory;                          // MakeMidiInput, MakeMidiOutput
