// The JACK backend: the shell's audio driver and its MIDI ports on JACK, written on the JACK
// client library itself and all served from one JACK client of the application's own, named
// AudioDriver::kStreamName ("Brisamund").
//
// One client for everything. The first of the driver and the MIDI ports that needs the server
// opens the client and activates it; it stays active until the last of them lets it go. Opening,
// starting, stopping and closing a stream and opening or closing a MIDI port only register,
// connect, disconnect and unregister ports on it; no device list opens a client of its own. With
// MIDI on JACK the MIDI ports hold the client while the preferences make the driver again, so no
// JACK client of ours comes or goes while the application runs, and MIDI has no client of its
// own: with RtAudio and RtMidi on JACK, the device probe's temporary clients, opened and closed
// beside RtMidi's two MIDI clients, could leave the server finding RtMidi's output client
// unfinished in every cycle, and every client of the graph ran late with it until the application
// was restarted. With MIDI on the ALSA sequencer the driver alone holds the client, so making the
// driver again closes it and opens another; no other client of ours is there to be held up.
//
// Zero added latency. In each process cycle the stream's input ports are converted into the
// stream callback's 64-bit buffers, the callback runs, and its output is converted into the output
// ports of the same cycle: the output of a cycle is made from that cycle's input. (RtAudio's JACK
// backend ran the callback before it copied the cycle's input, so every callback worked on the
// previous cycle's: one period late.) Nothing in the cycle allocates or locks; the buffers hold
// kCapacity frames, and a longer cycle runs the callback more than once.
//
// Devices are the other JACK clients, listed by their exact names (never as a pattern, so
// "Brisamund" does not also stand for "Brisamund-2"): a device's input channels are its audio
// output ports (what we capture from), its output channels its audio input ports, in the server's
// order; our own ports are never listed and never connected to.
//
// Threads. Everything here runs on the main thread except the process callback (JACK's process
// thread: the stream, the MIDI input callback and the MIDI output's queue) and the xrun, rate and
// shutdown callbacks (libjack's own threads), which only store atomics, and the shutdown line.
// The main thread hands work to the process thread through atomic pointers, and takes it back by
// clearing the pointer and waiting until no cycle that may still hold it runs (WaitForCycle).
#include "plugin/app_wrapper/audio_driver.h"
#include "plugin/app_wrapper/midi_ports.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace
{

// ---- Console ----

std::atomic<bool> gQuietJackErrors{false};   // set while a connection is tried: its failure gets one line of ours
std::atomic<int> gGoneClients{0};            // clients whose server went, not closed yet

// libjack's threads and the main thread: libjack's own error messages, except while a connection
// is tried (a missing server gives five lines of libjack's, which our one line replaces) and
// while a client whose server went is open (its lost socket gives three more; no other client of
// ours is open then).
void PrintJackError(const char *text)
{
    if (!gQuietJackErrors.load() && gGoneClients.load() == 0)
        std::fprintf(stderr, "%s\n", text);
}

// Any thread, async-signal-safe (write(2) only): the text on stderr.
void WriteConsole(const char *text)
{
    size_t left = std::strlen(text);
    while (left > 0)
    {
        const ssize_t written = write(STDERR_FILENO, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= size_t(written);
    }
}

// Why a connection could not be made, from jack_client_open's status.
const char *ConnectFailure(jack_status_t status)
{
    if (status & JackServerFailed)
        return "no JACK server is running";
    if (status & JackVersionError)
        return "the JACK server speaks another protocol version";
    return "the JACK server refused the client";
}

// The client part of a full port name "client:port": what comes before the first ':'.
std::string ClientOfPort(const std::string &port) { return port.substr(0, port.find(':')); }

// An extended regular expression that matches exactly the text.
std::string ExactPattern(const char *text)
{
    std::string pattern = "^";
    for (const char *c = text; *c; c++)
    {
        if (std::strchr("\\.^$|()[]{}*+?", *c))
            pattern += '\\';
        pattern += *c;
    }
    return pattern + "$";
}

// ---- The application's client ----

// What runs in the client's process callback: the stream and each open MIDI port, one of each
// order (the shell has one stream, one MIDI input and one MIDI output).
class JackUser
{
public:
    // The order within a cycle: a MIDI message received is passed through in the same cycle.
    enum Order
    {
        kMidiInputOrder,
        kAudioOrder,
        kMidiOutputOrder,
        kNumOrders
    };

    virtual ~JackUser() = default;
    // Process thread: no locks, no allocation. This cycle's work, of `frames` frames.
    virtual void Process(jack_nframes_t frames) = 0;
};

struct ClientCloser
{
    void operator()(jack_client_t *client) const { jack_client_close(client); }
};

class JackConnection
{
public:
    // Main thread. The application's client: the one open while its server runs, else a new one,
    // active. Null, with *status saying why, when no server took it (nothing printed, but a line
    // when a client was made and could not be activated).
    static std::shared_ptr<JackConnection> Acquire(jack_status_t *status);

    // Main thread: closes the client (libjack deactivates it first: no callback runs after), before
    // anything the callbacks touch goes.
    ~JackConnection() { CloseClient(); }

    // Null once the server is gone and the client closed.
    jack_client_t *Client() const { return mClient.get(); }
    // Any thread. True once the server shut the client down: from then on the client is only closed.
    bool Gone() const { return mGone.load(); }
    // Any thread. The server's rate [Hz] and period [frames]; the xruns the server reported.
    unsigned SampleRate() const { return mSampleRate.load(); }
    unsigned BufferSize() const { return mBufferSize.load(); }
    uint32_t Xruns() const { return mXruns.load(std::memory_order_relaxed); }
    // Process thread: the server's frame time at the start of this cycle [frames].
    jack_nframes_t CycleStart() const { return mCycleStart; }

    // Main thread. Puts the user into the process callback at its order; false (line printed)
    // when another user has that place.
    [[nodiscard]] bool Attach(JackUser *user, JackUser::Order order);
    // Main thread. Takes the user out of the process callback: no cycle runs it once this returns.
    void Detach(JackUser *user);
    // Main thread. Returns once no cycle that had begun at the call still runs: at once when none
    // does or the client is closed. A line when one has run for 2 s; the wait goes on while the
    // server runs, and ends there once the server has shut the client down.
    void WaitForCycle() const;

    // Main thread. The full names of the ports of exactly this type whose flags include `flags`,
    // in the server's order, our own left out; none once the server is gone.
    std::vector<std::string> ListPorts(const char *type, unsigned long flags) const;
    // Main thread. Registers a port of ours; null (line printed) on failure.
    jack_port_t *RegisterPort(const std::string &name, const char *type, unsigned long flags) const;
    // Main thread. Unregisters a port of ours (nothing for null or once the server is gone).
    void UnregisterPort(jack_port_t *port) const;
    // Main thread. Connects the two ports (source first); a connection that exists already
    // counts. False (line printed) on failure.
    [[nodiscard]] bool Connect(const std::string &source, const std::string &destination) const;

private:
    explicit JackConnection(jack_client_t *client) : mClient(client), mHandle(client) {}
    // Main thread. Closes the client (once).
    void CloseClient()
    {
        if (!mClient)
            return;
        mClient.reset();
        if (Gone())
            gGoneClients.fetch_sub(1);
    }
    // Main thread, before the connection is shared: callbacks in, then active. False on failure.
    bool Activate();

    static int Process(jack_nframes_t frames, void *self);
    static int OnBufferSize(jack_nframes_t frames, void *self);
    static int OnSampleRate(jack_nframes_t rate, void *self);
    static int OnXrun(void *self);
    static void OnInfoShutdown(jack_status_t code, const char *reason, void *self);
    static void OnShutdown(void *self);
    // Any thread, as a signal handler would: the flag, and one line written with write(2).
    void ShutDown(const char *reason);

    std::unique_ptr<jack_client_t, ClientCloser> mClient;   // null only once the server went and
                                                            // the client was closed
    jack_client_t *const mHandle;                           // the client for the process thread:
                                                            // no cycle runs once it is closed
    jack_nframes_t mCycleStart = 0;                         // process thread [frames]
    std::string mName;                                      // our client's name, as the server gave it
    std::atomic<bool> mGone{false};                         // the server shut the client down
    std::atomic<unsigned> mSampleRate{0};                   // [Hz]
    std::atomic<unsigned> mBufferSize{0};                   // [frames]
    std::atomic<uint32_t> mXruns{0};                        // xruns the server reported
    std::atomic<uint64_t> mCycle{0};                        // odd while a process cycle runs
    std::atomic<JackUser *> mUsers[JackUser::kNumOrders] = {};   // run in each cycle, by order; null none
};

std::weak_ptr<JackConnection> gConnection;   // main thread: the client in use, shared by its users

std::shared_ptr<JackConnection> JackConnection::Acquire(jack_status_t *status)
{
    *status = jack_status_t(0);
    if (std::shared_ptr<JackConnection> shared = gConnection.lock())
    {
        if (!shared->Gone())
            return shared;
        // jackd's library keeps one state for all of a process's clients: a client whose server
        // went must be closed before another opens (else the open fails, and closing the old one
        // later crashes). Whoever still holds it only ever checks Gone () from now on.
        shared->CloseClient();
    }
    static const bool errorsRouted = (jack_set_error_function(PrintJackError), true);
    (void)errorsRouted;
    gQuietJackErrors.store(true);
    // A server is never started for us: the user runs one (qjackctl, PipeWire).
    jack_client_t *client = jack_client_open(AudioDriver::kStreamName, JackNoStartServer, status);
    gQuietJackErrors.store(false);
    if (!client)
        return nullptr;
    std::shared_ptr<JackConnection> connection(new (std::nothrow) JackConnection(client));
    if (!connection)
    {
        jack_client_close(client);
        *status = jack_status_t(*status | JackFailure);
        return nullptr;
    }
    if (!connection->Activate())
    {
        *status = jack_status_t(*status | JackFailure);
        return nullptr;
    }
    gConnection = connection;
    return connection;
}

bool JackConnection::Activate()
{
    jack_client_t *client = mClient.get();
    mName = jack_get_client_name(client);
    mSampleRate.store(jack_get_sample_rate(client));
    mBufferSize.store(jack_get_buffer_size(client));
    if (jack_set_process_callback(client, Process, this) != 0 ||
        jack_set_buffer_size_callback(client, OnBufferSize, this) != 0 ||
        jack_set_sample_rate_callback(client, OnSampleRate, this) != 0 ||
        jack_set_xrun_callback(client, OnXrun, this) != 0)
    {
        std::fprintf(stderr, "JACK: couldn't set the callbacks of the client \"%s\"\n", mName.c_str());
        return false;
    }
    // jackd's library calls the first of these, PipeWire's (0.3) only the second.
    jack_on_info_shutdown(client, OnInfoShutdown, this);
    jack_on_shutdown(client, OnShutdown, this);
    if (jack_activate(client) != 0)
    {
        std::fprintf(stderr, "JACK: couldn't activate the client \"%s\"\n", mName.c_str());
        return false;
    }
    return true;
}

int JackConnection::Process(jack_nframes_t frames, void *self)
{
    auto *connection = static_cast<JackConnection *>(self);
    connection->mCycle.fetch_add(1);
    connection->mCycleStart = jack_last_frame_time(connection->mHandle);
    for (std::atomic<JackUser *> &place : connection->mUsers)
        if (JackUser *user = place.load())
            user->Process(frames);
    connection->mCycle.fetch_add(1);
    return 0;
}

// The process thread, with the cycle suspended: only the new period is stored (the stream's
// buffers do not depend on it).
int JackConnection::OnBufferSize(jack_nframes_t frames, void *self)
{
    static_cast<JackConnection *>(self)->mBufferSize.store(frames);
    return 0;
}

int JackConnection::OnSampleRate(jack_nframes_t rate, void *self)
{
    static_cast<JackConnection *>(self)->mSampleRate.store(rate);
    return 0;
}

int JackConnection::OnXrun(void *self)
{
    static_cast<JackConnection *>(self)->mXruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void JackConnection::OnInfoShutdown(jack_status_t, const char *reason, void *self)
{
    static_cast<JackConnection *>(self)->ShutDown(reason);
}

void JackConnection::OnShutdown(void *self) { static_cast<JackConnection *>(self)->ShutDown(nullptr); }

void JackConnection::ShutDown(const char *reason)
{
    if (mGone.exchange(true))
        return;
    gGoneClients.fetch_add(1);
    WriteConsole("JACK: the server shut our client down");
    if (reason && reason[0])
    {
        WriteConsole(" (");
        WriteConsole(reason);
        WriteConsole(")");
    }
    WriteConsole(": no JACK audio or MIDI until the server runs again and the stream and the MIDI ports are "
                 "opened again\n");
}

bool JackConnection::Attach(JackUser *user, JackUser::Order order)
{
    JackUser *empty = nullptr;
    if (mUsers[order].compare_exchange_strong(empty, user))
        return true;
    std::fprintf(stderr, "JACK: the client has no place for another stream or port\n");
    return false;
}

void JackConnection::Detach(JackUser *user)
{
    for (std::atomic<JackUser *> &place : mUsers)
    {
        JackUser *expected = user;
        place.compare_exchange_strong(expected, nullptr);
    }
    WaitForCycle();
}

// The caller frees what the cycle may use once this returns, so while the server runs the wait
// lasts as long as the cycle: a cycle of ours makes no blocking call and ends. Once the server has
// shut the client down, a cycle that was running still ends with jackd's library (it ends the
// process thread only once the callback has returned), but a library may end its thread without
// finishing the cycle, and the count then stays odd for good: a cycle that has not ended after 2 s
// is taken as ended then. A closed client runs no cycle (jackd's library may cancel its thread
// inside one), so it is not waited for.
void JackConnection::WaitForCycle() const
{
    constexpr auto kLongCycle = std::chrono::seconds(2);          // a cycle running longer is reported
    constexpr auto kCyclePoll = std::chrono::microseconds(100);   // between two looks at the count
    const uint64_t seen = mCycle.load();
    if ((seen & 1) == 0 || !mClient)
        return;
    const auto late = std::chrono::steady_clock::now() + kLongCycle;
    bool said = false;
    while (mCycle.load() == seen)
    {
        if (std::chrono::steady_clock::now() > late)
        {
            if (Gone())
            {
                std::fprintf(stderr,
                             "JACK: a process cycle has not ended within %d s and the server is gone: taken as ended\n",
                             int(kLongCycle.count()));
                return;
            }
            if (!said)
                std::fprintf(stderr, "JACK: a process cycle has not ended within %d s; waiting for it\n",
                             int(kLongCycle.count()));
            said = true;
        }
        std::this_thread::sleep_for(kCyclePoll);
    }
}

// The server filters by type and flags; ours are told by our client's name.
std::vector<std::string> JackConnection::ListPorts(const char *type, unsigned long flags) const
{
    std::vector<std::string> names;
    if (Gone())
        return names;
    const char **ports = jack_get_ports(mClient.get(), nullptr, ExactPattern(type).c_str(), flags);
    if (!ports)
        return names;
    const std::string ours = mName + ":";
    for (const char **name = ports; *name; name++)
        if (std::strncmp(*name, ours.c_str(), ours.size()) != 0)
            names.emplace_back(*name);
    jack_free(ports);
    return names;
}

jack_port_t *JackConnection::RegisterPort(const std::string &name, const char *type, unsigned long flags) const
{
    jack_port_t *port = Gone() ? nullptr : jack_port_register(mClient.get(), name.c_str(), type, flags, 0);
    if (!port)
        std::fprintf(stderr, "JACK: couldn't register the port \"%s:%s\"\n", mName.c_str(), name.c_str());
    return port;
}

void JackConnection::UnregisterPort(jack_port_t *port) const
{
    if (port && !Gone())
        jack_port_unregister(mClient.get(), port);
}

bool JackConnection::Connect(const std::string &source, const std::string &destination) const
{
    const int error = Gone() ? -1 : jack_connect(mClient.get(), source.c_str(), destination.c_str());
    if (error == 0 || error == EEXIST)
        return true;
    std::fprintf(stderr, "JACK: couldn't connect %s to %s\n", source.c_str(), destination.c_str());
    return false;
}

// Main thread. The application's client (JackConnection::Acquire); null, with the line
// "<failure> (<why>)<consequence>", when no server takes it.
std::shared_ptr<JackConnection> AcquireConnection(const char *failure, const char *consequence)
{
    jack_status_t status;
    std::shared_ptr<JackConnection> connection = JackConnection::Acquire(&status);
    if (!connection)
        std::fprintf(stderr, "%s (%s)%s\n", failure, ConnectFailure(status), consequence);
    return connection;
}

// Main thread. *connection kept while its server runs, else replaced by a new one (the old one
// must hold nothing of the caller's any more). False, with a line, when no server takes it.
bool Reconnect(std::shared_ptr<JackConnection> *connection, const char *failure)
{
    if (*connection && !(*connection)->Gone())
        return true;
    std::shared_ptr<JackConnection> fresh = AcquireConnection(failure, "");
    if (!fresh)
        return false;
    *connection = std::move(fresh);
    return true;
}

// ---- The audio stream ----

// RtAudio's input overflow and output underflow flags: what a stream callback gets after an xrun.
constexpr unsigned kStatusLostData = 0x1 | 0x2;

class JackStream : public JackUser
{
public:
    static constexpr jack_nframes_t kCapacity = 8192;   // [frames] the buffers: the longest period
                                                        // of jackd and PipeWire

    JackStream(std::shared_ptr<JackConnection> connection, std::vector<std::string> sources,
               std::vector<std::string> destinations, AudioStreamCallback callback, void *userData)
        : mConnection(std::move(connection)), mSources(std::move(sources)), mDestinations(std::move(destinations)),
          mCallback(callback), mUserData(userData), mRate(mConnection->SampleRate())
    {
    }
    ~JackStream() override { Unregister(); }

    JackConnection &Connection() const { return *mConnection; }

    // Main thread. Registers "outport 0 .." and then "inport 0 .." (RtAudio's names, which users
    // and their session files know) and makes the buffers. False (line printed) on failure.
    bool Register()
    {
        const size_t inputs = mSources.size(), outputs = mDestinations.size();
        mIn.assign(inputs * kCapacity, 0.0);
        mOut.assign(outputs * kCapacity, 0.0);
        mInBuffers.assign(inputs, nullptr);
        mOutBuffers.assign(outputs, nullptr);
        for (size_t c = 0; c < outputs; c++)
        {
            mOutPorts.push_back(mConnection->RegisterPort("outport " + std::to_string(c), JACK_DEFAULT_AUDIO_TYPE,
                                                          JackPortIsOutput));
            if (!mOutPorts.back())
                return false;
        }
        for (size_t c = 0; c < inputs; c++)
        {
            mInPorts.push_back(mConnection->RegisterPort("inport " + std::to_string(c), JACK_DEFAULT_AUDIO_TYPE,
                                                         JackPortIsInput));
            if (!mInPorts.back())
                return false;
        }
        return true;
    }

    // Main thread. Connects the ports (the device's capture ports to our inputs, our outputs to
    // its playback ports), then runs the callback from the next cycle on. False (line printed,
    // the stream stopped) when a connection failed.
    bool Start()
    {
        bool connected = true;
        for (size_t c = 0; c < mInPorts.size() && connected; c++)
            connected = mConnection->Connect(mSources[c], jack_port_name(mInPorts[c]));
        for (size_t c = 0; c < mOutPorts.size() && connected; c++)
            connected = mConnection->Connect(jack_port_name(mOutPorts[c]), mDestinations[c]);
        if (!connected)
        {
            Stop();
            return false;
        }
        mXrunsSeen = mConnection->Xruns();
        mRunning.store(true);
        return true;
    }

    // Main thread. No callback after this returns; the ports are disconnected.
    void Stop()
    {
        mRunning.store(false);
        mConnection->WaitForCycle();
        if (mConnection->Gone())
            return;
        for (jack_port_t *port : mInPorts)
            jack_port_disconnect(mConnection->Client(), port);
        for (jack_port_t *port : mOutPorts)
            jack_port_disconnect(mConnection->Client(), port);
    }

    // Any thread. True while the callback runs each cycle (false after it asked to stop).
    bool Running() const { return mRunning.load(); }

    void Process(jack_nframes_t frames) override
    {
        for (size_t c = 0; c < mInPorts.size(); c++)
            mInBuffers[c] = static_cast<const float *>(jack_port_get_buffer(mInPorts[c], frames));
        for (size_t c = 0; c < mOutPorts.size(); c++)
            mOutBuffers[c] = static_cast<float *>(jack_port_get_buffer(mOutPorts[c], frames));
        jack_nframes_t done = 0;
        if (mRunning.load())
        {
            const uint32_t xruns = mConnection->Xruns();
            unsigned status = xruns != mXrunsSeen ? kStatusLostData : 0;
            mXrunsSeen = xruns;
            while (done < frames)
            {
                const jack_nframes_t n = std::min(frames - done, kCapacity);
                for (size_t c = 0; c < mInBuffers.size(); c++)
                    std::copy(mInBuffers[c] + done, mInBuffers[c] + done + n, mIn.begin() + long(c * n));
                const int result = mCallback(mOut.empty() ? nullptr : mOut.data(), mIn.empty() ? nullptr : mIn.data(),
                                             n, double(mFramesDone) / double(mRate), status, mUserData);
                status = 0;
                for (size_t c = 0; c < mOutBuffers.size(); c++)
                    for (jack_nframes_t i = 0; i < n; i++)
                        mOutBuffers[c][done + i] = float(mOut[c * n + i]);
                done += n;
                mFramesDone += n;
                if (result != 0)
                {
                    mRunning.store(false);
                    break;
                }
            }
        }
        for (float *out : mOutBuffers)
            std::fill(out + done, out + frames, 0.0f);
    }

private:
    // Main thread: our ports go (their connections with them).
    void Unregister()
    {
        for (jack_port_t *port : mInPorts)
            mConnection->UnregisterPort(port);
        for (jack_port_t *port : mOutPorts)
            mConnection->UnregisterPort(port);
        mInPorts.clear();
        mOutPorts.clear();
    }

    std::shared_ptr<JackConnection> mConnection;   // never null
    const std::vector<std::string> mSources;       // the capture ports our inputs read, by channel
    const std::vector<std::string> mDestinations;  // the playback ports our outputs feed, by channel
    const AudioStreamCallback mCallback;           // the shell's, run on the process thread
    void *const mUserData;                         // handed to it
    const unsigned mRate;                          // [Hz] the server's rate at the open, never 0
                                                   // (OpenStream refuses 0)
    std::vector<jack_port_t *> mInPorts;           // ours, by input channel
    std::vector<jack_port_t *> mOutPorts;          // ours, by output channel
    std::vector<double> mIn;                       // the callback's input, channel after channel
    std::vector<double> mOut;                      // its output, channel after channel
    std::vector<const float *> mInBuffers;         // process thread: this cycle's input port buffers
    std::vector<float *> mOutBuffers;              // process thread: its output port buffers
    std::atomic<bool> mRunning{false};             // the callback runs in each cycle
    uint32_t mXrunsSeen = 0;                       // process thread (main thread before a start)
    uint64_t mFramesDone = 0;                      // process thread: [frames] since the open
};

// ---- The audio driver ----

class JackDriver : public AudioDriver
{
public:
    explicit JackDriver(std::shared_ptr<JackConnection> connection) : mConnection(std::move(connection)) {}
    ~JackDriver() override { CloseStream(); }

    int GetKind() const override { return kDriverJACK; }

    // The other clients that have audio ports, in the order of their first port, with their
    // ports and the two default devices: this snapshot is what device ids, GetDeviceInfo and the
    // stream's ports go by until the next call.
    unsigned GetDeviceCount() override
    {
        mListed = true;
        mDevices.clear();
        mDefaultInput.clear();
        mDefaultOutput.clear();
        if (!Connected())
            return 0;
        for (const std::string &port : mConnection->ListPorts(JACK_DEFAULT_AUDIO_TYPE, 0))
            (void)Device(ClientOfPort(port));
        for (std::string &port : mConnection->ListPorts(JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput))
            Device(ClientOfPort(port)).capture.push_back(std::move(port));
        for (std::string &port : mConnection->ListPorts(JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput))
            Device(ClientOfPort(port)).playback.push_back(std::move(port));
        mDefaultInput = DefaultDevice(&JackDevice::capture, JackPortIsOutput);
        mDefaultOutput = DefaultDevice(&JackDevice::playback, JackPortIsInput);
        return unsigned(mDevices.size());
    }

    AudioDeviceInfo GetDeviceInfo(unsigned deviceId) override
    {
        AudioDeviceInfo info;
        if (!mListed)
            (void)GetDeviceCount();
        if (deviceId >= mDevices.size() || mConnection->Gone())
            return info;
        const JackDevice &device = mDevices[deviceId];
        info.name = device.name;
        info.inputChannels = unsigned(device.capture.size());
        info.outputChannels = unsigned(device.playback.size());
        info.preferredSampleRate = mConnection->SampleRate();
        info.sampleRates = {info.preferredSampleRate};
        info.isDefaultInput = info.inputChannels > 0 && info.name == mDefaultInput;
        info.isDefaultOutput = info.outputChannels > 0 && info.name == mDefaultOutput;
        info.probed = true;
        return info;
    }

    unsigned GetFixedBufferSize() override
    {
        return mConnection && !mConnection->Gone() ? mConnection->BufferSize() : 0;
    }

    bool OpenStream(const AudioStreamParameters &output, const AudioStreamParameters &input, unsigned sampleRate,
                    unsigned *frames, AudioStreamCallback callback, void *userData) override
    {
        if (mStream)
        {
            std::fprintf(stderr, "JACK: a stream is open already\n");
            return false;
        }
        if (!callback)
        {
            std::fprintf(stderr, "JACK: a stream needs a callback\n");
            return false;
        }
        if (!Connected())
            return false;
        if (!mListed)
            (void)GetDeviceCount();
        if (sampleRate == 0 || sampleRate != mConnection->SampleRate())
        {
            std::fprintf(stderr, "JACK: the server runs at %u Hz, not at %u Hz: no stream\n",
                         mConnection->SampleRate(), sampleRate);
            return false;
        }
        std::vector<std::string> sources, destinations;
        if (!ChoosePorts(input, &JackDevice::capture, "capture", &sources) ||
            !ChoosePorts(output, &JackDevice::playback, "playback", &destinations))
            return false;
        std::unique_ptr<JackStream> stream(new (std::nothrow)
                                               JackStream(mConnection, std::move(sources), std::move(destinations),
                                                          callback, userData));
        if (!stream || !stream->Register() || !mConnection->Attach(stream.get(), JackUser::kAudioOrder))
            return false;
        mStream = std::move(stream);
        if (frames)
            *frames = mConnection->BufferSize();
        return true;
    }

    bool StartStream() override
    {
        if (!mStream)
        {
            std::fprintf(stderr, "JACK: no stream is open to start\n");
            return false;
        }
        if (mStream->Connection().Gone())
        {
            std::fprintf(stderr, "JACK: the server is gone: the stream cannot start\n");
            return false;
        }
        return mStream->Running() || mStream->Start();
    }

    // A JACK cycle is whole or not at all: stop and abort both wait for the cycle that runs.
    bool StopStream() override { return Stop(); }
    bool AbortStream() override { return Stop(); }

    void CloseStream() override
    {
        if (!mStream)
            return;
        mStream->Stop();
        mStream->Connection().Detach(mStream.get());
        mStream.reset();
    }

    bool IsStreamOpen() const override { return mStream != nullptr; }
    bool IsStreamRunning() const override { return mStream && mStream->Running() && !mStream->Connection().Gone(); }

private:
    bool Stop()
    {
        if (mStream)
            mStream->Stop();
        return true;
    }

    // A live connection: the one held, or a new one once its server went and no stream is left on
    // it. False when there is none (a line when a new one was tried).
    bool Connected()
    {
        if (mStream && mConnection->Gone())
            return false;
        return Reconnect(&mConnection, "JACK: couldn't connect to the server again");
    }

    // One device: a client with audio ports, found by its exact name.
    struct JackDevice
    {
        std::string name;                    // the client's name
        std::vector<std::string> capture;    // its audio output ports, what a stream captures, in
                                             // the server's order
        std::vector<std::string> playback;   // its audio input ports, what a stream plays to
    };
    using Side = std::vector<std::string> JackDevice::*;   // capture or playback

    // The listed device of the client name, added at the end when it is not listed yet.
    JackDevice &Device(const std::string &name)
    {
        for (JackDevice &device : mDevices)
            if (device.name == name)
                return device;
        mDevices.push_back({name, {}, {}});
        return mDevices.back();
    }

    // The default device of a side (its ports' flags: JackPortIsOutput for capture): the client
    // "system" when it has such ports, else the client of the first physical port (never ours:
    // ListPorts leaves our ports out); "" when none.
    std::string DefaultDevice(Side side, unsigned long flags) const
    {
        for (const JackDevice &device : mDevices)
            if (device.name == "system" && !(device.*side).empty())
                return device.name;
        const std::vector<std::string> physical =
            mConnection->ListPorts(JACK_DEFAULT_AUDIO_TYPE, flags | JackPortIsPhysical);
        return physical.empty() ? std::string() : ClientOfPort(physical.front());
    }

    // The ports one side of a stream connects to, channel by channel from its first channel.
    bool ChoosePorts(const AudioStreamParameters &side, Side ofDevice, const char *what,
                     std::vector<std::string> *ports) const
    {
        if (side.nChannels == 0)
            return true;
        if (side.deviceId >= mDevices.size())
        {
            std::fprintf(stderr, "JACK: there is no %s device %u: no stream\n", what, side.deviceId);
            return false;
        }
        const JackDevice &device = mDevices[side.deviceId];
        const std::vector<std::string> &all = device.*ofDevice;
        if (size_t(side.firstChannel) + side.nChannels > all.size())
        {
            std::fprintf(stderr, "JACK: \"%s\" has %zu %s ports, not the %u from channel %u on: no stream\n",
                         device.name.c_str(), all.size(), what, side.nChannels, side.firstChannel + 1);
            return false;
        }
        ports->assign(all.begin() + side.firstChannel, all.begin() + side.firstChannel + side.nChannels);
        return true;
    }

    std::shared_ptr<JackConnection> mConnection;   // never null; a gone one until a reconnection
    std::vector<JackDevice> mDevices;              // by device id (GetDeviceCount)
    std::string mDefaultInput;                     // the default capture device's name; "" none
    std::string mDefaultOutput;                    // the default playback device's name; "" none
    bool mListed = false;                          // GetDeviceCount has run
    std::unique_ptr<JackStream> mStream;           // the open stream; null when none
};

// ---- MIDI ports ----

// What the input and the output share: the listed ports, our one port and its place in the
// process callback. The final classes close the port in their own destructors: a cycle may run
// the port until it is out of the process callback, and by the time this destructor runs the
// final class's part (its Process, the output's queue) is gone.
template <class Base>
class JackMidiPort : public Base, public JackUser
{
public:
    explicit JackMidiPort(std::shared_ptr<JackConnection> connection) : mConnection(std::move(connection)) {}

    // The other clients' MIDI ports of the other direction (an input lists what sends MIDI),
    // full names in the server's order; the indices of OpenPort count in this list.
    unsigned GetPortCount() override
    {
        mListed = mConnection->ListPorts(JACK_DEFAULT_MIDI_TYPE, kInput ? JackPortIsOutput : JackPortIsInput);
        return unsigned(mListed.size());
    }
    std::string GetPortName(unsigned index) override { return index < mListed.size() ? mListed[index] : ""; }

    bool OpenPort(unsigned index, const std::string &portName) override
    {
        ClosePort();
        if (index >= mListed.size())
        {
            std::fprintf(stderr, "MIDI: there is no JACK MIDI port %u\n", index);
            return false;
        }
        const std::string other = mListed[index];
        if (!Open(portName))
            return false;
        const std::string ours = jack_port_name(mPort.load());
        if (kInput ? mConnection->Connect(other, ours) : mConnection->Connect(ours, other))
            return true;
        ClosePort();
        return false;
    }
    bool OpenVirtualPort(const std::string &portName) override
    {
        ClosePort();
        return Open(portName);
    }
    void ClosePort() override
    {
        jack_port_t *port = mPort.exchange(nullptr);
        if (!port)
            return;
        mConnection->Detach(this);
        Closed();
        mConnection->UnregisterPort(port);
    }

protected:
    // Main thread, once the port is out of the process callback.
    virtual void Closed() {}

    std::shared_ptr<JackConnection> mConnection;   // never null
    std::atomic<jack_port_t *> mPort{nullptr};      // ours while open; read by the process thread

private:
    // Our port registered and in the process callback; false (line printed) on failure.
    bool Open(const std::string &portName)
    {
        if (!Reconnect(&mConnection, "MIDI: couldn't connect to JACK again"))
            return false;
        jack_port_t *port =
            mConnection->RegisterPort(portName, JACK_DEFAULT_MIDI_TYPE, kInput ? JackPortIsInput : JackPortIsOutput);
        if (!port)
            return false;
        if (!mConnection->Attach(this, kInput ? kMidiInputOrder : kMidiOutputOrder))
        {
            mConnection->UnregisterPort(port);
            return false;
        }
        mPort.store(port);
        return true;
    }

    static constexpr bool kInput = std::is_same_v<Base, MidiInputPort>;   // we receive, else we send

    std::vector<std::string> mListed;    // the ports listed by the last GetPortCount
};

class JackMidiInput : public JackMidiPort<MidiInputPort>
{
public:
    explicit JackMidiInput(std::shared_ptr<JackConnection> connection) : JackMidiPort(std::move(connection)) {}
    ~JackMidiInput() override
    {
        CancelCallback();
        ClosePort();
    }

    void SetCallback(MidiInputCallback callback, void *userData) override
    {
        CancelCallback();
        mUserData.store(userData);
        mCallback.store(callback);
    }
    void CancelCallback() override
    {
        if (mCallback.exchange(nullptr))
            mConnection->WaitForCycle();
    }
    void IgnoreTypes(bool sysex, bool timing, bool activeSensing) override
    {
        mIgnoreSysex.store(sysex);
        mIgnoreTiming.store(timing);
        mIgnoreSensing.store(activeSensing);
    }

    // Each message of the cycle to the callback (on this thread, as RtMidi's JACK input did), with
    // the time since the one before [s].
    void Process(jack_nframes_t frames) override
    {
        jack_port_t *port = mPort.load();
        if (!port)
            return;
        void *buffer = jack_port_get_buffer(port, frames);
        const MidiInputCallback callback = mCallback.load();
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        const jack_nframes_t start = mConnection->CycleStart();
        for (jack_nframes_t i = 0; i < count; i++)
        {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0 || !callback || Ignored(event.buffer[0]))
                continue;
            const jack_nframes_t time = start + event.time;
            const double delta = mHaveLast ? double(time - mLastTime) / double(mConnection->SampleRate()) : 0.0;
            mLastTime = time;
            mHaveLast = true;
            callback(delta, event.buffer, event.size, mUserData.load());
        }
    }

private:
    bool Ignored(unsigned char status) const
    {
        if (status == 0xF0)
            return mIgnoreSysex.load();
        if (status == 0xF1 || status == 0xF8)
            return mIgnoreTiming.load();
        return status == 0xFE && mIgnoreSensing.load();
    }

    std::atomic<MidiInputCallback> mCallback{nullptr};   // read by the process thread
    std::atomic<void *> mUserData{nullptr};
    std::atomic<bool> mIgnoreSysex{true};                // RtMidi's defaults
    std::atomic<bool> mIgnoreTiming{true};
    std::atomic<bool> mIgnoreSensing{true};
    jack_nframes_t mLastTime = 0;                        // process thread: [frames] the last message
    bool mHaveLast = false;                              // process thread: a message came before
};

struct RingbufferFree
{
    void operator()(jack_ringbuffer_t *ring) const { jack_ringbuffer_free(ring); }
};

class JackMidiOutput : public JackMidiPort<MidiOutputPort>
{
public:
    static constexpr size_t kQueueBytes = 16384;   // [bytes] messages waiting for the next cycle

    JackMidiOutput(std::shared_ptr<JackConnection> connection, std::unique_ptr<jack_ringbuffer_t, RingbufferFree> queue)
        : JackMidiPort(std::move(connection)), mQueue(std::move(queue))
    {
    }
    ~JackMidiOutput() override { ClosePort(); }

    // The sending thread (one at a time): the message into the queue, its length first. The
    // process thread takes a message only once all of it is there. False when the port is closed
    // or the queue is full.
    bool sendMessage(const unsigned char *message, size_t size) override
    {
        const uint32_t length = uint32_t(size);
        if (!message || size == 0 || size > kQueueBytes || !mPort.load())
            return false;
        if (jack_ringbuffer_write_space(mQueue.get()) < sizeof length + size)
            return false;
        jack_ringbuffer_write(mQueue.get(), reinterpret_cast<const char *>(&length), sizeof length);
        jack_ringbuffer_write(mQueue.get(), reinterpret_cast<const char *>(message), size);
        return true;
    }

    // The queued messages at the cycle's first frame; what does not fit waits for the next cycle
    // (a message that fits no empty buffer is dropped).
    void Process(jack_nframes_t frames) override
    {
        jack_port_t *port = mPort.load();
        if (!port)
            return;
        void *buffer = jack_port_get_buffer(port, frames);
        jack_midi_clear_buffer(buffer);
        uint32_t length = 0;
        while (WholeMessage(&length))
        {
            jack_midi_data_t *event = jack_midi_event_reserve(buffer, 0, length);
            if (!event && jack_midi_get_event_count(buffer) > 0)
                break;
            jack_ringbuffer_read_advance(mQueue.get(), sizeof length);
            if (event)
                jack_ringbuffer_read(mQueue.get(), reinterpret_cast<char *>(event), length);
            else
                jack_ringbuffer_read_advance(mQueue.get(), length);
        }
    }

private:
    // The reader (the process thread, or the main thread once the port is out of the callback):
    // true, with its length, when a whole message is at the front of the queue; a message being
    // written waits.
    bool WholeMessage(uint32_t *length) const
    {
        return jack_ringbuffer_peek(mQueue.get(), reinterpret_cast<char *>(length), sizeof *length) == sizeof *length &&
               jack_ringbuffer_read_space(mQueue.get()) >= sizeof *length + *length;
    }

    // What a closed port had queued goes, whole messages only (a sender may be writing one), so
    // the next open starts at a message's length.
    void Closed() override
    {
        uint32_t length = 0;
        while (WholeMessage(&length))
            jack_ringbuffer_read_advance(mQueue.get(), sizeof length + length);
    }

    std::unique_ptr<jack_ringbuffer_t, RingbufferFree> mQueue;   // never null; written by the
                                                                 // sender, read by the process thread
};

} // namespace

std::unique_ptr<AudioDriver> MakeJackDriver()
{
    std::shared_ptr<JackConnection> connection = AcquireConnection("couldn't open the JACK audio driver", ": no audio");
    if (!connection)
        return nullptr;
    return std::unique_ptr<AudioDriver>(new (std::nothrow) JackDriver(std::move(connection)));
}

std::unique_ptr<MidiInputPort> MakeJackMidiInput()
{
    std::shared_ptr<JackConnection> connection = AcquireConnection("MIDI input: JACK is not available", "");
    if (!connection)
        return nullptr;
    return std::unique_ptr<MidiInputPort>(new (std::nothrow) JackMidiInput(std::move(connection)));
}

std::unique_ptr<MidiOutputPort> MakeJackMidiOutput()
{
    std::shared_ptr<JackConnection> connection = AcquireConnection("MIDI output: JACK is not available", "");
    if (!connection)
        return nullptr;
    std::unique_ptr<jack_ringbuffer_t, RingbufferFree> queue(jack_ringbuffer_create(JackMidiOutput::kQueueBytes));
    if (!queue)
    {
        std::fprintf(stderr, "MIDI output: no memory for the JACK output's queue\n");
        return nullptr;
    }
    return std::unique_ptr<MidiOutputPort>(new (std::nothrow) JackMidiOutput(std::move(connection), std::move(queue)));
}
