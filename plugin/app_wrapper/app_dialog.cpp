// The preferences dialog. It edits gState directly: audio changes take effect on OK or Apply, MIDI
// port changes at once; Cancel restores the snapshot taken when the dialog opened.
//
// The lists show what a start runs: the sampling rate list selects the rate in use (the stored
// one, or the devices' own where they do not offer it), and under a driver that fixes the I/O
// vector size (JACK) that size is the only one listed. OK stores what the dialog shows.
//
// Where the settings name a device that the driver does not list (it was unplugged, or another
// driver is in use), the device list shows no selection rather than its first entry, so the
// dialog never shows a device that OK would not start, and choosing any entry, the first
// included, is a change the dialog hears of.
#include "plugin/app_wrapper/app_main.h"

#include "platform/window/window_layer.h"

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <spawn.h>
#include <string>
#include <unistd.h>

extern char **environ;

HWND gPrefsHWND = nullptr;

namespace
{

constexpr const char *kDriverNames[kNumAudioDriverKinds] = {"PulseAudio", "JACK", "ALSA"};
constexpr const char *kIOVSOptions[] = {"32", "64", "128", "256", "512", "1024", "2048", "4096", "8192"};
constexpr const char *kSIGVSOptions[] = {"16", "32", "64", "128", "256", "512", "1024"};
constexpr const char *kSmallestSignalVector = kSIGVSOptions[0];   // [frames] below every I/O vector size
constexpr int kFirstDescriptorNotInherited = STDERR_FILENO + 1;   // a set-up program gets 0, 1 and 2
// The lists reach the largest sizes the settings take, and every signal vector size that the
// dialog sets on its own fits every I/O vector size it offers.
static_assert(DecimalValue(std::end(kIOVSOptions)[-1]) == kLargestIOVectorSize &&
                  DecimalValue(std::end(kSIGVSOptions)[-1]) == kLargestSignalVectorSize,
              "the dialog's vector sizes end at the settings' largest");
static_assert(DecimalValue(kSmallestSignalVector) <= DecimalValue(kIOVSOptions[0]),
              "the smallest signal vector size fits the smallest I/O vector size");

// The set-up program of each driver, as its argument vector.
const char *const kPulseSetup[] = {"pavucontrol", nullptr};
const char *const kJackSetup[] = {"qjackctl", nullptr};
const char *const kAlsaSetup[] = {"x-terminal-emulator", "-e", "alsamixer", nullptr};
const char *const *const kSetupPrograms[kNumAudioDriverKinds] = {kPulseSetup, kJackSetup, kAlsaSetup};

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

void Reset(HWND combo) { SendMessage(combo, CB_RESETCONTENT, 0, 0); }
void Add(HWND combo, const char *text) { SendMessage(combo, CB_ADDSTRING, 0, LPARAM(text)); }
void Add(HWND combo, unsigned number) { Add(combo, std::to_string(number).c_str()); }
// Selects index; -1 (or an index outside the list) clears the selection.
void Select(HWND combo, long index) { SendMessage(combo, CB_SETCURSEL, WPARAM(index), 0); }
// Selects the entry equal to the text; none when it is missing.
void SelectText(HWND combo, const char *text)
{
    Select(combo, long(SendMessage(combo, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text))));
}
long Selected(HWND combo) { return long(SendMessage(combo, CB_GETCURSEL, 0, 0)); }
// The selected entry's text, cut to the field; false (field untouched) without a selection.
bool SelectedText(HWND combo, char (&field)[AppState::kTextSize])
{
    const long index = Selected(combo);
    if (index < 0)
        return false;
    char text[AppState::kTextSize];
    if (SendMessage(combo, CB_GETLBTEXT, MAKEWPARAM(unsigned(index), sizeof text), LPARAM(text)) == CB_ERR)
        return false;
    SetStateText(field, text);
    return true;
}

// One device list, its entry equal to the setting selected (the last one that is); the position
// of the selection, -1 when none.
long FillDeviceList(HWND combo, const std::vector<unsigned> &devices, const char *setting)
{
    Reset(combo);
    long selected = -1;
    for (size_t i = 0; i < devices.size(); i++)
    {
        const std::string name = GetAudioDeviceName(int(devices[i]));
        Add(combo, name.c_str());
        if (name == setting)
            selected = long(i);
    }
    Select(combo, selected);
    return selected;
}

// "1" .. "N - 1" in the left list, "1" .. "N" in the right one; the setting's pair selected. With
// oneChannelLeft a one-channel device shows its channel as the left one and leaves the right list
// empty (the input: its one channel feeds both plug-in inputs).
void FillChannelPair(HWND left, HWND right, unsigned channels, uint16_t leftSetting, uint16_t rightSetting,
                     bool oneChannelLeft)
{
    Reset(left);
    Reset(right);
    for (unsigned c = 1; c < channels; c++)
    {
        Add(left, c);
        Add(right, c);
    }
    if (channels == 1 && oneChannelLeft)
        Add(left, 1u);
    else if (channels >= 1)
        Add(right, channels);
    Select(left, long(leftSetting) - 1);
    Select(right, long(rightSetting) - 1);
}

// The chosen device: its name, its channel pair back at 1 and 2, the lists that depend on it
// refilled. The stream keeps running on the old device until OK or Apply.
void ChooseDevice(HWND dialog, HWND list, char (&name)[AppState::kTextSize], uint16_t &left, uint16_t &right)
{
    if (!SelectedText(list, name))
        return;
    left = kDefaultLeftChannel;
    right = kDefaultRightChannel;
    PopulateDriverSpecificControls(dialog);
}

// The chosen left channel, and the right one after it.
void ChooseLeftChannel(HWND left, HWND right, uint16_t &leftSetting, uint16_t &rightSetting)
{
    const long s = Selected(left);
    if (s < 0)
        return;
    leftSetting = uint16_t(s + 1);
    rightSetting = uint16_t(s + 2);
    Select(right, long(rightSetting) - 1);
}

// The two vector sizes after either list changed: the I/O vector as chosen, the signal vector as
// chosen unless it is larger, in which case the smallest ("16") and no selection.
void ChooseVectorSizes(HWND dialog)
{
    HWND iovs = Item(dialog, IDC_PREF_IOVS), sigvs = Item(dialog, IDC_PREF_SIGVS);
    char io[AppState::kTextSize], sig[AppState::kTextSize];
    std::memcpy(io, gState.mIOVectorSizeText, sizeof io);
    std::memcpy(sig, gState.mSignalVectorSizeText, sizeof sig);
    SelectedText(iovs, io);
    SelectedText(sigvs, sig);
    SetStateText(gState.mIOVectorSizeText, io);
    if (std::atoi(io) < std::atoi(sig))
    {
        SetStateText(gState.mSignalVectorSizeText, kSmallestSignalVector);
        Select(sigvs, -1);
    }
    else
        SetStateText(gState.mSignalVectorSizeText, sig);
}

void ChooseDriver(HWND dialog, long index)
{
    if (index < 0 || index == gState.mDriverKind)
        return;
    gState.mDriverKind = uint16_t(index);
    (void)TryToChangeAudioDriverType();   // a failure printed why; the lists below come out empty
    ProbeAudioIO();
    SetStateText(gState.mInputDeviceName,
                 gAudioInputDevs.empty() ? "" : GetAudioDeviceName(int(gAudioInputDevs.front())).c_str());
    SetStateText(gState.mOutputDeviceName,
                 gAudioOutputDevs.empty() ? "" : GetAudioDeviceName(int(gAudioOutputDevs.front())).c_str());
    gState.mInputChannelLeft = kDefaultLeftChannel;
    gState.mInputChannelRight = kDefaultRightChannel;
    gState.mOutputChannelLeft = kDefaultLeftChannel;
    gState.mOutputChannelRight = kDefaultRightChannel;
    PopulateAudioDialogs(dialog);
}

void Cancel()
{
    if (AudioSettingsInStateAreEqual(&gState, &gTempState) && MIDISettingsInStateAreEqual(&gState, &gTempState))
        return;
    const AppState edited = gState;
    AssignState(&gState, gTempState);
    // Each failure printed why; the application goes on without audio, as it found it.
    (void)TryToChangeAudioDriverType();
    ProbeAudioIO();
    (void)TryToChangeAudio();
    // The ports were changed at once while the dialog ran: they follow the restored names, so
    // that the settings name the ports that are open.
    // False only without the MIDI object, whose failure was printed at the launch.
    if (std::strcmp(edited.mMidiInputName, gState.mMidiInputName) != 0)
        (void)ChooseMidiInput(gState.mMidiInputName);
    if (std::strcmp(edited.mMidiOutputName, gState.mMidiOutputName) != 0)
        (void)ChooseMidiOutput(gState.mMidiOutputName);
}

void OnCommand(HWND dialog, int id, int notification, HWND control)
{
    const bool changed = notification == CBN_SELCHANGE;
    switch (id)
    {
    case IDOK:
        // What the dialog shows is what OK stores: the rate in use where the stored one was not
        // offered, and the I/O vector size a driver runs at where it fixes it.
        SelectedText(Item(dialog, IDC_PREF_SR), gState.mSampleRateText);
        SelectedText(Item(dialog, IDC_PREF_IOVS), gState.mIOVectorSizeText);
        // A stream that does not start printed why; the settings are stored all the same.
        if (!StatesAreEqual(&gState, &gActiveState))
            (void)TryToChangeAudio();
        (void)EndDialog(dialog, IDOK);   // the dialog whose command this is: live
        break;
    case IDC_PREF_APPLY:
        (void)TryToChangeAudio();   // a stream that does not start printed why
        break;
    case IDCANCEL:
        (void)EndDialog(dialog, IDCANCEL);   // the dialog whose command this is: live
        Cancel();
        break;
    case IDC_PREF_DRIVER:
        if (changed)
            ChooseDriver(dialog, Selected(control));
        break;
    case IDC_PREF_AUDIO_IN:
        if (changed)
            ChooseDevice(dialog, control, gState.mInputDeviceName, gState.mInputChannelLeft, gState.mInputChannelRight);
        break;
    case IDC_PREF_AUDIO_OUT:
        if (changed)
            ChooseDevice(dialog, control, gState.mOutputDeviceName, gState.mOutputChannelLeft,
                         gState.mOutputChannelRight);
        break;
    case IDC_PREF_IOVS:
    case IDC_PREF_SIGVS:
        if (changed)
            ChooseVectorSizes(dialog);
        break;
    case IDC_PREF_SR:
        if (changed)
            SelectedText(control, gState.mSampleRateText);
        break;
    case IDC_PREF_IN_L:
        if (changed)
            ChooseLeftChannel(control, Item(dialog, IDC_PREF_IN_R), gState.mInputChannelLeft,
                              gState.mInputChannelRight);
        break;
    case IDC_PREF_IN_R:
        if (changed)
            Select(control, long(gState.mInputChannelRight) - 1);
        break;
    case IDC_PREF_OUT_L:
        if (changed)
            ChooseLeftChannel(control, Item(dialog, IDC_PREF_OUT_R), gState.mOutputChannelLeft,
                              gState.mOutputChannelRight);
        break;
    case IDC_PREF_OUT_R:
        if (changed)
            Select(control, long(gState.mOutputChannelRight) - 1);
        break;
    case IDC_PREF_MIDI_IN:
        if (changed && SelectedText(control, gState.mMidiInputName))
            (void)ChooseMidiInput(gState.mMidiInputName);   // false only without the MIDI object
        break;
    case IDC_PREF_MIDI_OUT:
        if (changed && SelectedText(control, gState.mMidiOutputName))
            (void)ChooseMidiOutput(gState.mMidiOutputName);   // false only without the MIDI object
        break;
    case IDC_PREF_MIDI_IN_CHAN:
        if (changed && Selected(control) >= 0)
            SetStateField(gState.mMidiInputChannel, uint16_t(Selected(control)));
        break;
    case IDC_PREF_MIDI_OUT_CHAN:
        if (changed && Selected(control) >= 0)
            SetStateField(gState.mMidiOutChannel, uint16_t(Selected(control)));
        break;
    case IDC_PREF_MONO:
        SetStateField(gState.mMonoInput, SendMessage(control, BM_GETCHECK, 0, 0) == LRESULT(BST_CHECKED) ? 1 : 0);
        break;
    case IDC_PREF_AUDIO_MIDI_SETUP:
        if (notification == BN_CLICKED)
            StartDriverSetup(gState.mDriverKind);
        break;
    default:
        break;
    }
}

} // namespace

void PopulatePreferencesDialog(HWND dialog)
{
    HWND driver = Item(dialog, IDC_PREF_DRIVER);
    Reset(driver);
    for (const char *name : kDriverNames)
        Add(driver, name);
    Select(driver, gState.mDriverKind);
    PopulateAudioDialogs(dialog);
    PopulateMidiDialogs(dialog);
}

void PopulateAudioDialogs(HWND dialog)
{
    PopulateDriverSpecificControls(dialog);
    SendMessage(Item(dialog, IDC_PREF_MONO), BM_SETCHECK, gState.mMonoInput ? BST_CHECKED : BST_UNCHECKED, 0);
    HWND iovs = Item(dialog, IDC_PREF_IOVS);
    Reset(iovs);
    // A driver that runs at one size (the JACK server's buffer size) offers that one alone.
    if (const unsigned fixed = gDAC ? gDAC->GetFixedBufferSize() : 0)
    {
        Add(iovs, fixed);
        Select(iovs, 0);
    }
    else
    {
        for (const char *option : kIOVSOptions)
            Add(iovs, option);
        SelectText(iovs, gState.mIOVectorSizeText);
    }
    HWND sigvs = Item(dialog, IDC_PREF_SIGVS);
    Reset(sigvs);
    for (const char *option : kSIGVSOptions)
        Add(sigvs, option);
    SelectText(sigvs, gState.mSignalVectorSizeText);
}

void PopulateDriverSpecificControls(HWND dialog)
{
    const long in = FillDeviceList(Item(dialog, IDC_PREF_AUDIO_IN), gAudioInputDevs, gState.mInputDeviceName);
    const long out = FillDeviceList(Item(dialog, IDC_PREF_AUDIO_OUT), gAudioOutputDevs, gState.mOutputDeviceName);
    AudioDeviceInfo inInfo, outInfo;   // no device: no channels, no rates
    if (gDAC && in >= 0)
        inInfo = gDAC->GetDeviceInfo(gAudioInputDevs[size_t(in)]);
    if (gDAC && out >= 0)
        outInfo = gDAC->GetDeviceInfo(gAudioOutputDevs[size_t(out)]);
    PopulateAudioInputList(dialog, inInfo);
    PopulateAudioOutputList(dialog, outInfo);
    PopulateSampleRateList(dialog, inInfo, outInfo);
}

void PopulateAudioInputList(HWND dialog, const AudioDeviceInfo &info)
{
    FillChannelPair(Item(dialog, IDC_PREF_IN_L), Item(dialog, IDC_PREF_IN_R), info.inputChannels,
                    gState.mInputChannelLeft, gState.mInputChannelRight, true);
}

void PopulateAudioOutputList(HWND dialog, const AudioDeviceInfo &info)
{
    FillChannelPair(Item(dialog, IDC_PREF_OUT_L), Item(dialog, IDC_PREF_OUT_R), info.outputChannels,
                    gState.mOutputChannelLeft, gState.mOutputChannelRight, false);
}

void PopulateSampleRateList(HWND dialog, const AudioDeviceInfo &inputInfo, const AudioDeviceInfo &outputInfo)
{
    HWND rates = Item(dialog, IDC_PREF_SR);
    Reset(rates);
    for (unsigned in : inputInfo.sampleRates)
        for (unsigned out : outputInfo.sampleRates)
            if (in == out)
                Add(rates, in);
    // The rate a start on these devices runs at: the stored one when they offer it, else theirs.
    const unsigned rate = ChooseStreamRate(inputInfo, outputInfo, std::atoi(gState.mSampleRateText));
    SelectText(rates, rate > 0 ? std::to_string(rate).c_str() : "");
}

void PopulateMidiDialogs(HWND dialog)
{
    if (!gMidiIn || !gMidiOut)
        return;
    struct Side
    {
        int list, channelList;
        const std::vector<std::string> &names;
        char (&setting)[AppState::kTextSize];
        uint16_t channel;
    };
    for (const Side &side : {Side{IDC_PREF_MIDI_IN, IDC_PREF_MIDI_IN_CHAN, gMIDIInputDevNames, gState.mMidiInputName,
                                  gState.mMidiInputChannel},
                             Side{IDC_PREF_MIDI_OUT, IDC_PREF_MIDI_OUT_CHAN, gMIDIOutputDevNames,
                                  gState.mMidiOutputName, gState.mMidiOutChannel}})
    {
        HWND list = Item(dialog, side.list);
        Reset(list);
        for (const std::string &name : side.names)
            Add(list, name.c_str());
        long index = long(SendMessage(list, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(side.setting)));
        if (index < 0)
        {
            SetStateText(side.setting, "off");
            UpdateINI();
            index = 0;
        }
        Select(list, index);
        HWND channels = Item(dialog, side.channelList);
        Reset(channels);
        Add(channels, "all");
        for (unsigned c = 1; c <= kMidiChannels; c++)
            Add(channels, c);
        Select(channels, side.channel);
    }
}

INT_PTR PreferencesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
    {
        gPrefsHWND = dialog;
        PopulatePreferencesDialog(dialog);
        gTempState = gState;
        return 1;
    }
    if (message == WM_DESTROY && dialog == gPrefsHWND)
        gPrefsHWND = nullptr;
    if (message != WM_COMMAND)
        return 0;
    OnCommand(dialog, LOWORD(wParam), HIWORD(wParam), HWND(lParam));
    return 1;
}

int StartDriverSetup(int driverKind)
{
    if (driverKind < 0 || driverKind >= kNumAudioDriverKinds)
    {
        std::fprintf(stderr, "no set-up program for audio driver %d\n", driverKind);
        return -1;
    }
    const char *const *argv = kSetupPrograms[driverKind];
    pid_t pid = -1;
    // The program gets standard input, output and error and nothing else of ours: every other
    // descriptor (the audio server's sockets among them) is closed in the child, which may run
    // for long after the dialog.
    posix_spawn_file_actions_t actions;
    int error = posix_spawn_file_actions_init(&actions);
    if (error == 0)
    {
        error = posix_spawn_file_actions_addclosefrom_np(&actions, kFirstDescriptorNotInherited);
        // No shell: the program and its arguments are fixed, found along PATH.
        if (error == 0)
            error = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
    }
    if (error != 0)
    {
        std::fprintf(stderr, "couldn't start %s, the %s set-up program: %s\n", argv[0], kDriverNames[driverKind],
                     std::strerror(error));
        return -1;
    }
    // Not waited for: the main loop reaps it whenever it ends.
    g_child_watch_add(pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
    return int(pid);
}
