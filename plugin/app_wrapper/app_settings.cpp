// The settings record and "settings.ini".
//
// The file lives in "$HOME/.config/Brisamund/" (HOME is the only variable read). It is read once
// at the load step and written at the load step, after OK in the preferences and when a stored
// MIDI port turns out to be gone. Every value read is checked: a number out of its range, or a
// rate or vector size that is no whole number in range, is replaced by its default with one
// console line, because the audio side divides by the signal vector size, hands the rate to the
// engine (which designs its responses at it) and opens the stream with these numbers.
#include "plugin/app_wrapper/app_main.h"

#include "platform/ini/ini.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

AppState gState;
AppState gTempState;
AppState gActiveState;
std::string gINIPath;

namespace
{

constexpr const char *kAudio = "audio";
constexpr const char *kMidi = "midi";
constexpr const char *kFolderName = "Brisamund";
constexpr const char *kFileName = "settings.ini";
constexpr mode_t kFolderMode = 0700;           // a new settings folder: its owner's alone
constexpr unsigned char kUtf8TailMask = 0xC0;  // a byte that masked so gives kUtf8Tail
constexpr unsigned char kUtf8Tail = 0x80;      // continues a UTF-8 character

// A field that AudioCallback, MIDICallback or the plug-in read on their threads.
bool IsSharedField(const AppState &state, const uint16_t &field)
{
    return &field == &state.mMonoInput || &field == &state.mMidiInputChannel || &field == &state.mMidiOutChannel;
}

// Creates every missing folder of path (absolute, ending in "/"), mode 0700 under the umask.
// False, with errno set, when one could not be made or a part is not a folder.
bool MakeFolders(const std::string &path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), kFolderMode) == 0)
            continue;
        if (errno != EEXIST)
            return false;
        struct stat info;
        if (stat(part.c_str(), &info) != 0)
            return false;
        if (!S_ISDIR(info.st_mode))
        {
            errno = ENOTDIR;
            return false;
        }
    }
    return true;
}

// A whole decimal number lo .. hi, nothing else.
bool IsWholeNumberIn(const char *text, long lo, long hi)
{
    const long value = DecimalValue(text);
    return value >= 0 && value >= lo && value <= hi;
}

void ReadNumber(const char *section, const char *key, uint16_t *field, unsigned fallback, unsigned lo, unsigned hi)
{
    const unsigned value = GetPrivateProfileInt(section, key, int(fallback), gINIPath.c_str());
    if (value >= lo && value <= hi)
    {
        *field = uint16_t(value);
        return;
    }
    std::fprintf(stderr, "settings.ini: [%s] %s = %d is outside %u .. %u; using %u\n", section, key, int(value), lo,
                 hi, fallback);
    *field = uint16_t(fallback);
}

void ReadText(const char *section, const char *key, char (&field)[AppState::kTextSize], const char *fallback)
{
    char buffer[AppState::kTextSize];
    GetPrivateProfileString(section, key, fallback, buffer, sizeof buffer, gINIPath.c_str());
    SetStateText(field, buffer);
}

// A rate or a vector size: a whole number lo .. hi, else the default.
void ReadWholeNumber(const char *key, char (&field)[AppState::kTextSize], const char *fallback, long lo, long hi,
                     const char *what)
{
    ReadText(kAudio, key, field, fallback);
    if (IsWholeNumberIn(field, lo, hi))
        return;
    std::fprintf(stderr, "settings.ini: [audio] %s = \"%s\" is no %s of %ld .. %ld; using %s\n", key, field, what, lo,
                 hi, fallback);
    SetStateText(field, fallback);
}

// Every key of the file into gState, missing keys taking their read defaults: the record's own
// but for the MIDI ports.
void ReadSettings()
{
    const AppState defaults;
    AppState state;
    ReadNumber(kAudio, "driver", &state.mDriverKind, defaults.mDriverKind, 0, kNumAudioDriverKinds - 1);
    ReadText(kAudio, "indev", state.mInputDeviceName, defaults.mInputDeviceName);
    ReadText(kAudio, "outdev", state.mOutputDeviceName, defaults.mOutputDeviceName);
    ReadNumber(kAudio, "in1", &state.mInputChannelLeft, defaults.mInputChannelLeft, 1, kLargestChannel);
    ReadNumber(kAudio, "in2", &state.mInputChannelRight, defaults.mInputChannelRight, 1, kLargestChannel);
    ReadNumber(kAudio, "out1", &state.mOutputChannelLeft, defaults.mOutputChannelLeft, 1, kLargestChannel);
    ReadNumber(kAudio, "out2", &state.mOutputChannelRight, defaults.mOutputChannelRight, 1, kLargestChannel);
    ReadNumber(kAudio, "monoinput", &state.mMonoInput, defaults.mMonoInput, 0, 1);
    ReadWholeNumber("iovs", state.mIOVectorSizeText, defaults.mIOVectorSizeText, 1, kLargestIOVectorSize,
                    "I/O vector size");
    ReadWholeNumber("sigvs", state.mSignalVectorSizeText, defaults.mSignalVectorSizeText, 1,
                    kLargestSignalVectorSize, "signal vector size");
    ReadWholeNumber("sr", state.mSampleRateText, defaults.mSampleRateText, kLowestSampleRate, kHighestSampleRate,
                    "sampling rate");
    // No MIDI keys give names that name no port: the MIDI start-up turns them into "off".
    ReadText(kMidi, "indev", state.mMidiInputName, "no input");
    ReadText(kMidi, "outdev", state.mMidiOutputName, "no output");
    ReadNumber(kMidi, "inchan", &state.mMidiInputChannel, defaults.mMidiInputChannel, 0, kMidiChannels);
    ReadNumber(kMidi, "outchan", &state.mMidiOutChannel, defaults.mMidiOutChannel, 0, kMidiChannels);
    AssignState(&gState, state);
}

void WriteKey(const char *section, const char *key, const char *value)
{
    // A failure prints its own line; the settings stay in force for this run.
    (void)WritePrivateProfileString(section, key, value, gINIPath.c_str());
}

void WriteKey(const char *section, const char *key, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    WriteKey(section, key, text);
}

} // namespace

void SetStateText(char (&field)[AppState::kTextSize], const char *text)
{
    size_t length = text ? std::strlen(text) : 0;
    if (length > AppState::kTextSize - 1)
    {
        length = AppState::kTextSize - 1;
        // Back off to the first byte of a character, so the cut never splits one.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & kUtf8TailMask) == kUtf8Tail)
            length--;
    }
    std::memset(field, 0, sizeof field);
    if (length)
        std::memcpy(field, text, length);
}

std::string CutToStateText(const std::string &text)
{
    char field[AppState::kTextSize];
    SetStateText(field, text.c_str());
    return field;
}

void SetStateField(uint16_t &field, uint16_t value)
{
    if (IsSharedField(gState, field))
        std::atomic_ref<uint16_t>(field).store(value, std::memory_order_relaxed);
    else
        field = value;
}

void AssignState(AppState *to, const AppState &from)
{
    if (to == &from)
        return;
    const AppState copy = from;   // from may be read while the shared fields are stored
    std::atomic_ref<uint16_t>(to->mMonoInput).store(copy.mMonoInput, std::memory_order_relaxed);
    std::atomic_ref<uint16_t>(to->mMidiInputChannel).store(copy.mMidiInputChannel, std::memory_order_relaxed);
    std::atomic_ref<uint16_t>(to->mMidiOutChannel).store(copy.mMidiOutChannel, std::memory_order_relaxed);
    to->mDriverKind = copy.mDriverKind;
    std::memcpy(to->mInputDeviceName, copy.mInputDeviceName, sizeof to->mInputDeviceName);
    std::memcpy(to->mOutputDeviceName, copy.mOutputDeviceName, sizeof to->mOutputDeviceName);
    std::memcpy(to->mSampleRateText, copy.mSampleRateText, sizeof to->mSampleRateText);
    std::memcpy(to->mIOVectorSizeText, copy.mIOVectorSizeText, sizeof to->mIOVectorSizeText);
    std::memcpy(to->mSignalVectorSizeText, copy.mSignalVectorSizeText, sizeof to->mSignalVectorSizeText);
    to->mInputChannelLeft = copy.mInputChannelLeft;
    to->mInputChannelRight = copy.mInputChannelRight;
    to->mOutputChannelLeft = copy.mOutputChannelLeft;
    to->mOutputChannelRight = copy.mOutputChannelRight;
    std::memcpy(to->mMidiInputName, copy.mMidiInputName, sizeof to->mMidiInputName);
    std::memcpy(to->mMidiOutputName, copy.mMidiOutputName, sizeof to->mMidiOutputName);
}

bool AudioSettingsInStateAreEqual(const AppState *a, const AppState *b)
{
    return a->mDriverKind == b->mDriverKind && std::strcmp(a->mInputDeviceName, b->mInputDeviceName) == 0 &&
           std::strcmp(a->mOutputDeviceName, b->mOutputDeviceName) == 0 &&
           std::strcmp(a->mSampleRateText, b->mSampleRateText) == 0 &&
           std::strcmp(a->mIOVectorSizeText, b->mIOVectorSizeText) == 0 &&
           std::strcmp(a->mSignalVectorSizeText, b->mSignalVectorSizeText) == 0 &&
           a->mInputChannelLeft == b->mInputChannelLeft && a->mInputChannelRight == b->mInputChannelRight &&
           a->mOutputChannelLeft == b->mOutputChannelLeft && a->mOutputChannelRight == b->mOutputChannelRight &&
           a->mMonoInput == b->mMonoInput;
}

bool MIDISettingsInStateAreEqual(const AppState *a, const AppState *b)
{
    return std::strcmp(a->mMidiInputName, b->mMidiInputName) == 0 &&
           std::strcmp(a->mMidiOutputName, b->mMidiOutputName) == 0 &&
           a->mMidiInputChannel == b->mMidiInputChannel && a->mMidiOutChannel == b->mMidiOutChannel;
}

bool StatesAreEqual(const AppState *a, const AppState *b)
{
    // The texts are zero after their end, so equal records are equal bytes; the record has no
    // padding (static_assert below).
    return std::memcmp(a, b, sizeof(AppState)) == 0;
}
static_assert(sizeof(AppState) == 8 * sizeof(uint16_t) + 7 * AppState::kTextSize, "AppState has padding");

int LoadSettings()
{
    AssignState(&gState, AppState());
    gTempState = AppState();
    gActiveState = AppState();
    gINIPath.clear();

    // HOME must name a folder: without it the settings would land relative to wherever the
    // program was started, or under the file-system root.
    const char *home = std::getenv("HOME");
    if (!home || home[0] != '/')
    {
        std::fprintf(stderr, "HOME is %s; the settings are neither read nor saved in this run\n",
                     home ? (*home ? "not an absolute path" : "empty") : "not set");
        return 1;
    }
    std::string folder = home;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    folder += std::string(folder == "/" ? "" : "/") + ".config/" + kFolderName + "/";

    struct stat info;
    if (stat(folder.substr(0, folder.size() - 1).c_str(), &info) != 0)
    {
        if (!MakeFolders(folder))
        {
            std::fprintf(stderr, "couldn't create the settings folder \"%s\" (%s); the settings are neither read "
                                 "nor saved in this run\n",
                         folder.c_str(), std::strerror(errno));
            return 1;
        }
        gINIPath = folder + kFileName;
    }
    else if (!S_ISDIR(info.st_mode))
    {
        std::fprintf(stderr, "the settings folder \"%s\" is not a folder; the settings are neither read nor saved "
                             "in this run\n",
                     folder.c_str());
        return 1;
    }
    else
    {
        gINIPath = folder + kFileName;
        if (stat(gINIPath.c_str(), &info) == 0)
            ReadSettings();
    }
    UpdateINI();
    return 0;
}

void UpdateINI()
{
    if (gINIPath.empty())
        return;
    WriteKey(kAudio, "driver", gState.mDriverKind);
    WriteKey(kAudio, "indev", gState.mInputDeviceName);
    WriteKey(kAudio, "outdev", gState.mOutputDeviceName);
    WriteKey(kAudio, "in1", gState.mInputChannelLeft);
    WriteKey(kAudio, "in2", gState.mInputChannelRight);
    WriteKey(kAudio, "out1", gState.mOutputChannelLeft);
    WriteKey(kAudio, "out2", gState.mOutputChannelRight);
    WriteKey(kAudio, "monoinput", gState.mMonoInput);
    WriteKey(kAudio, "iovs", gState.mIOVectorSizeText);
    WriteKey(kAudio, "sigvs", gState.mSignalVectorSizeText);
    WriteKey(kAudio, "sr", gState.mSampleRateText);
    WriteKey(kMidi, "indev", gState.mMidiInputName);
    WriteKey(kMidi, "outdev", gState.mMidiOutputName);
    WriteKey(kMidi, "inchan", gState.mMidiInputChannel);
    WriteKey(kMidi, "outchan", gState.mMidiOutChannel);
}
