// The RtMidi backend of the shell's MIDI ports (RtMidi 5: its errors are RtMidiError exceptions,
// which stop here).
//
// A client is made on the ALSA sequencer only; RtMidi would fall back to another API by itself, so
// the API it took is checked. Without the sequencer the shell's factory (MakeMidiInput,
// MakeMidiOutput) takes JACK through the application's own JACK client, not RtMidi's JACK API:
// that opens two JACK clients of its own, beside which the audio side's clients coming and going
// could break the server's graph. A failing constructor has printed its message already (RtMidi
// prints before it throws), so only what happens next is added. Once made, each object reports
// its errors through an error callback, which prints them and flags the call as failed, instead
// of throwing on whichever thread met them.
#include "plugin/app_wrapper/midi_ports.h"

#include <RtMidi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>

namespace
{

// A client of the class on the ALSA sequencer; null, with a line, when RtMidi has no sequencer
// (not compiled in, or none to open).
template <class Client>
std::unique_ptr<Client> MakeClient(const char *clientName, const char *what)
{
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    std::unique_ptr<Client> client;
    if (std::find(compiled.begin(), compiled.end(), RtMidi::LINUX_ALSA) != compiled.end())
    {
        try
        {
            client.reset(new (std::nothrow) Client(RtMidi::LINUX_ALSA, clientName));
        }
        catch (const RtMidiError &)
        {
            client.reset();
        }
    }
    if (client && client->getCurrentApi() == RtMidi::LINUX_ALSA)
        return client;
    std::fprintf(stderr, "MIDI %s: the ALSA sequencer is not available\n", what);
    return nullptr;
}

// What the input and the output share: the port calls, each checked through the error callback.
template <class Base, class Client>
class RtMidiPort : public Base
{
public:
    explicit RtMidiPort(std::unique_ptr<Client> client) : mClient(std::move(client))
    {
        mClient->setErrorCallback(&RtMidiPort::OnError, this);
    }
    ~RtMidiPort() override { ClosePort(); }

    unsigned GetPortCount() override { return Call([&] { return mClient->getPortCount(); }, 0u); }
    std::string GetPortName(unsigned index) override
    {
        return Call([&] { return mClient->getPortName(index); }, std::string());
    }
    bool OpenPort(unsigned index, const std::string &portName) override
    {
        return Open([&] { mClient->openPort(index, portName); });
    }
    bool OpenVirtualPort(const std::string &portName) override
    {
        return Open([&] { mClient->openVirtualPort(portName); });
    }
    void ClosePort() override
    {
        if (!mOpen.exchange(false))
            return;
        Call([&] { mClient->closePort(); return 0; }, 0);
    }

protected:
    // Runs the call; the fallback when it threw or reported an error.
    template <class F, class R>
    R Call(F call, R fallback)
    {
        mFailed.store(false);
        try
        {
            R result = call();
            return mFailed.load() ? fallback : result;
        }
        catch (const RtMidiError &error)
        {
            error.printMessage();
            return fallback;
        }
    }
    template <class F>
    bool Open(F open)
    {
        ClosePort();
        const bool ok = Call([&] { open(); return true; }, false);
        mOpen.store(ok);
        return ok;
    }

    std::unique_ptr<Client> mClient;   // never null
    std::atomic<bool> mOpen{false};    // a port (hardware or virtual) is open
    std::atomic<bool> mFailed{false};  // the error callback reported an error during the last call

private:
    static void OnError(RtMidiError::Type type, const std::string &text, void *self)
    {
        std::fprintf(stderr, "\n%s\n\n", text.c_str());
        if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING)
            static_cast<RtMidiPort *>(self)->mFailed.store(true);
    }
};

class RtMidiInputPort : public RtMidiPort<MidiInputPort, RtMidiIn>
{
public:
    using RtMidiPort::RtMidiPort;
    ~RtMidiInputPort() override { CancelCallback(); }

    void SetCallback(MidiInputCallback callback, void *userData) override
    {
        CancelCallback();
        mCallback = callback;
        mUserData = userData;
        if (callback)
            Call([&] { mClient->setCallback(&RtMidiInputPort::OnMessage, this); return 0; }, 0);
    }
    void CancelCallback() override
    {
        if (!mCallback)
            return;
        Call([&] { mClient->cancelCallback(); return 0; }, 0);
        mCallback = nullptr;
    }
    void IgnoreTypes(bool sysex, bool timing, bool activeSensing) override
    {
        Call([&] { mClient->ignoreTypes(sysex, timing, activeSensing); return 0; }, 0);
    }

private:
    // MIDI input thread.
    static void OnMessage(double deltaTime, std::vector<unsigned char> *message, void *self)
    {
        auto *port = static_cast<RtMidiInputPort *>(self);
        if (message && port->mCallback)
            port->mCallback(deltaTime, message->data(), message->size(), port->mUserData);
    }

    MidiInputCallback mCallback = nullptr;   // set while no port delivers, read by the input thread
    void *mUserData = nullptr;
};

class RtMidiOutputPort : public RtMidiPort<MidiOutputPort, RtMidiOut>
{
public:
    using RtMidiPort::RtMidiPort;

    bool sendMessage(const unsigned char *message, size_t size) override
    {
        if (!message || size == 0 || !mOpen.load())
            return false;
        try
        {
            mClient->sendMessage(message, size);
        }
        catch (const RtMidiError &error)
        {
            error.printMessage();
            return false;
        }
        return true;
    }
};

} // namespace

std::unique_ptr<MidiInputPort> MakeRtMidiInput(const char *clientName)
{
    std::unique_ptr<RtMidiIn> client = MakeClient<RtMidiIn>(clientName, "input");
    return client ? std::unique_ptr<MidiInputPort>(new (std::nothrow) RtMidiInputPort(std::move(client))) : nullptr;
}

std::unique_ptr<MidiOutputPort> MakeRtMidiOutput(const char *clientName)
{
    std::unique_ptr<RtMidiOut> client = MakeClient<RtMidiOut>(clientName, "output");
    return client ? std::unique_ptr<MidiOutputPort>(new (std::nothrow) RtMidiOutputPort(std::move(client)))
                  : nullptr;
}
