// IEffectStandalone: the plug-in base for a plug-in that runs inside its own application shell.
// It answers what a plug-in host would otherwise answer, gives the shell one processing entry that
// takes the plug-in mutex, resizes the shell's main window when the editor changes size, and sends
// MIDI through the shell's MIDI output. It reaches the window and the MIDI output through the two
// small interfaces below, which the shell implements over its window layer and its MIDI library.
#pragma once

#include "framework/IEffectBase.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The shell's main window, as the standalone base moves and sizes it. Screen coordinates in
// points, y downwards; the rectangle is the whole window, its menu bar and frame included.
class IMainWindow
{
public:
    struct Rect
    {
        int left = 0;     // [points]
        int top = 0;      // [points]
        int right = 0;    // first column outside [points]
        int bottom = 0;   // first row outside [points]
    };

    virtual ~IMainWindow() = default;
    // Main thread. The window's rectangle; false (rect untouched) while no window exists.
    [[nodiscard]] virtual bool GetWindowRect(Rect *rect) = 0;
    // Main thread. Moves the window's top left corner to (x, y) and gives it that outer size.
    virtual void SetWindowPos(int x, int y, int width, int height) = 0;
};

// The shell's MIDI output port.
class IMidiOutput
{
public:
    virtual ~IMidiOutput() = default;
    // MIDI input thread (or any one thread at a time). Sends one whole message of size bytes;
    // false when the port refused it or is not open. Never throws.
    [[nodiscard]] virtual bool sendMessage(const unsigned char *message, size_t size) = 0;
};

// What the factory hands to the plug-in's constructor.
struct IEffectInstanceInfo
{
    std::string mBundleID;                // the application's identifier (a setting)
    IMidiOutput *mMidiOut = nullptr;      // the shell's MIDI output; not owned, may be null
    uint16_t *mMidiOutChannel = nullptr;  // the shell's MIDI output channel setting, 0 all, 1 .. 16;
                                          // not owned, may be null; read at every send on the MIDI
                                          // thread as one atomic access (std::atomic_ref), so the
                                          // shell writes it through std::atomic_ref as well
};

class IEffectStandalone : public IEffectBase
{
public:
    // Main thread. The base with API kAPISA and the other arguments unchanged; every input and
    // output channel connected; block size 1024; host "standalone" (kHostStandalone) with the
    // plug-in's own version; the MIDI output and channel pointers of the instance record.
    IEffectStandalone(IEffectInstanceInfo instanceInfo, int nParams, const char *channelIOStr, int nPresets,
                      const char *effectName, const char *productName, const char *mfrName, int version,
                      int uniqueID, int mfrID, int latency, bool plugDoesMidi, bool plugDoesChunks, bool plugIsInst);
    ~IEffectStandalone() override = default;

    // Audio thread: the shell's processing entry. Holds the plug-in mutex for exactly one
    // ProcessDoubleReplacing call with the same arguments.
    void LockMutexAndProcessDoubleReplacing(double **inputs, double **outputs, int nFrames);

    // Main thread. The shell's main window (null: none); not owned. The shell sets it once the
    // window exists and clears it before the window goes.
    void SetMainWindow(IMainWindow *window) { mMainWindow = window; }
    IMainWindow *GetMainWindow() const { return mMainWindow; }

    // No host to inform: these do nothing.
    void BeginInformHostOfParamChange(int paramIdx) override;
    void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
    void EndInformHostOfParamChange(int paramIdx) override;
    void InformHostOfProgramChange() override;
    // No transport: position 0, tempo 120, the caller's time signature and time record untouched.
    int GetSamplePos() override;
    double GetTempo() override;
    void GetTimeSig(int *numerator, int *denominator) override;
    void GetTime(ITimeInfo *timeInfo) override;

    // Main thread, by the graphics host after it rebuilt itself at width x height points. With no
    // graphics host attached nothing happens. Otherwise the main window (when there is one) keeps
    // its left and bottom edges and takes the editor's size plus 22 points of menu bar and frame
    // in height; then OnWindowResize lets the editor rebuild its page, window or not.
    void ResizeGraphics(int width, int height) override;

    // MIDI input thread, without the mutex. Sends the message's three bytes when the plug-in
    // handles MIDI and a MIDI output exists; a channel setting of 1 .. 16 replaces the channel of a
    // channel message (0: the message keeps its own; system messages are never changed). False
    // when nothing was sent.
    [[nodiscard]] bool SendMidiMsg(IMidiMsg *msg) override;
    // Sends the message's bytes as one MIDI message. False without a MIDI output or a message.
    [[nodiscard]] bool SendSysEx(ISysEx *msg) override;

protected:
    IMidiOutput *mMidiOut = nullptr;           // the shell's MIDI output; not owned
    uint16_t *mMidiOutChannel = nullptr;       // the shell's channel setting; not owned
    IMainWindow *mMainWindow = nullptr;        // the shell's main window; not owned
};
