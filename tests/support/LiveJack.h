// Test helpers: JACK clients of the test's own on a real server (jackd, or PipeWire through its
// JACK library: the same calls), over libjack: a portless watcher that reads and changes the graph
// and counts xruns, a feeder of seeded noise, a recorder of several ports side by side, a stand-in
// for the application (a short convolution, with no added latency or with one period of it) that
// shows what the measurements make of a client whose latency is known, and the measurement of a
// client's latency and output with a feeder and a recorder.
//
// A client that feeds a client under test and a client that records it are always two clients: a
// client that is both source and sink of another makes a loop, which the server breaks with one
// period of delay.
//
// Threads: the objects are made, read and destroyed on the test's main thread; their process
// callbacks run on the server's thread and share only atomics and preallocated buffers with it.
// No helper's name begins with "Brisamund", so that no lookup by name prefix meets the
// application's client in their place.
#pragma once

#include "dsp/SplitMix64.h"
#include "tests/support/LiveAnalysis.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace livetest
{

// A test that needs the JACK server of scripts/with-servers.sh (--jack or --pipewire): a failure
// when the environment names none (ASSERT_TRUE(RequireJackServer())).
inline testing::AssertionResult RequireJackServer()
{
    if (std::getenv("JACK_DEFAULT_SERVER"))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "runs under scripts/with-servers.sh, which names its JACK server";
}

// ---- The graph ----

struct JackClientDeleter
{
    void operator()(jack_client_t *client) const { jack_client_close(client); }
};
using JackClientHandle = std::unique_ptr<jack_client_t, JackClientDeleter>;

// Opens a client on the environment's server (JACK_DEFAULT_SERVER; never starting one), with the
// further options (JackUseExactName: no other name when this one is taken); null when there is no
// server, or the name is taken and the options ask for it exactly.
inline JackClientHandle OpenJackClient(const std::string &name, jack_options_t options = JackNullOption)
{
    jack_status_t status{};
    return JackClientHandle(jack_client_open(name.c_str(), jack_options_t(JackNoStartServer | options), &status));
}

// Main thread: takes a list that libjack allocated (null for none) into strings and frees it.
inline std::vector<std::string> TakeJackNames(const char **names)
{
    std::vector<std::string> list;
    for (size_t i = 0; names && names[i]; i++)
        list.push_back(names[i]);
    if (names)
        jack_free(names);
    return list;
}

// The audio ports of the client named exactly `client` that take the flags (JackPortIsInput or
// JackPortIsOutput), sorted by name.
inline std::vector<std::string> ClientPorts(jack_client_t *jack, const std::string &client, unsigned long flags)
{
    std::vector<std::string> ports;
    for (const std::string &port : TakeJackNames(jack_get_ports(jack, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags)))
        if (port.compare(0, client.size() + 1, client + ":") == 0)
            ports.push_back(port);
    std::sort(ports.begin(), ports.end());
    return ports;
}

// The ports that the port is connected to, sorted; empty when it is not there.
inline std::vector<std::string> Connections(jack_client_t *jack, const std::string &port)
{
    jack_port_t *p = jack_port_by_name(jack, port.c_str());
    if (!p)
        return {};
    std::vector<std::string> list = TakeJackNames(jack_port_get_all_connections(jack, p));
    std::sort(list.begin(), list.end());
    return list;
}

// A portless client: it sees the graph, connects and disconnects other clients' ports and counts
// the server's xruns. A client without ports is listed by nobody as a device.
class JackWatcher
{
public:
    // False when no server answers.
    bool open(const std::string &name)
    {
        mClient = OpenJackClient(name);
        if (!mClient)
            return false;
        jack_set_xrun_callback(mClient.get(), &JackWatcher::onXrun, this);
        jack_on_shutdown(mClient.get(), &JackWatcher::onShutdown, this);
        return jack_activate(mClient.get()) == 0;
    }
    jack_client_t *get() const { return mClient.get(); }
    unsigned rate() const { return jack_get_sample_rate(mClient.get()); }        // [Hz]
    unsigned period() const { return jack_get_buffer_size(mClient.get()); }      // [frames]
    // Xruns the server reported since open.
    long xruns() const { return mXruns.load(std::memory_order_relaxed); }
    bool serverGone() const { return mGone.load(); }

    // Whether the client has `inputs` input and `outputs` output ports, each connected to
    // something, within the time-out (false at once when the server goes).
    bool waitForConnectedPorts(const std::string &client, size_t inputs, size_t outputs,
                               std::chrono::milliseconds timeout) const
    {
        bool connected = false;
        testsupport::WaitUntil(
            [&] {
                const std::vector<std::string> in = ClientPorts(get(), client, JackPortIsInput);
                const std::vector<std::string> out = ClientPorts(get(), client, JackPortIsOutput);
                connected = in.size() == inputs && out.size() == outputs;
                for (const auto &list : {in, out})
                    for (const std::string &port : list)
                        connected = connected && !Connections(get(), port).empty();
                return connected || serverGone();
            },
            timeout);
        return connected;
    }
    // Cuts every connection of the port; false when one could not be cut.
    bool disconnectAll(const std::string &port) const
    {
        bool ok = true;
        jack_port_t *p = jack_port_by_name(get(), port.c_str());
        for (const std::string &other : Connections(get(), port))
        {
            const bool output = p && (jack_port_flags(p) & JackPortIsOutput);
            ok = (output ? jack_disconnect(get(), port.c_str(), other.c_str())
                         : jack_disconnect(get(), other.c_str(), port.c_str())) == 0 &&
                 ok;
        }
        return ok;
    }
    // Connects an output port to an input port; true when they are connected, also when they
    // were already.
    bool connect(const std::string &from, const std::string &to) const
    {
        const int error = jack_connect(get(), from.c_str(), to.c_str());
        return error == 0 || error == EEXIST;
    }
    void close() { mClient.reset(); }

private:
    static int onXrun(void *self)
    {
        static_cast<JackWatcher *>(self)->mXruns.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    static void onShutdown(void *self) { static_cast<JackWatcher *>(self)->mGone = true; }

    JackClientHandle mClient;
    std::atomic<long> mXruns{0};      // xruns reported [count]
    std::atomic<bool> mGone{false};   // the server shut the client down
};

// ---- Clients with ports ----

// A client with audio ports and a process callback: the base of the feeder, the recorder, the
// stand-in and a test's own clients. Ports are registered before activation, so the callback
// never sees a missing one.
class JackPortClient
{
public:
    virtual ~JackPortClient() = default;

    const std::string &name() const { return mName; }
    std::string input(size_t i) const { return mName + ":" + mInputNames[i]; }
    std::string output(size_t i) const { return mName + ":" + mOutputNames[i]; }
    jack_client_t *get() const { return mClient.get(); }

protected:
    // Closes the client, which ends its callback. Every derived class calls it in its destructor,
    // while the callback's object is whole. get() stays valid until the callback has ended, so
    // that a callback may call libjack with it.
    void closeClient()
    {
        if (mClient)
            jack_client_close(mClient.get());
        (void)mClient.release();
    }
    // False when the client, a port, the preparation or the activation failed. `options` as for
    // OpenJackClient.
    bool openWith(const std::string &name, const std::vector<std::string> &inputs,
                  const std::vector<std::string> &outputs, jack_options_t options = JackNullOption)
    {
        mClient = OpenJackClient(name, options);
        if (!mClient)
            return false;
        mName = jack_get_client_name(mClient.get());
        mInputNames = inputs;
        mOutputNames = outputs;
        for (const std::string &port : inputs)
            mInputs.push_back(jack_port_register(mClient.get(), port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
        for (const std::string &port : outputs)
            mOutputs.push_back(
                jack_port_register(mClient.get(), port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
        for (jack_port_t *port : mInputs)
            if (!port)
                return false;
        for (jack_port_t *port : mOutputs)
            if (!port)
                return false;
        if (!prepare(jack_get_buffer_size(mClient.get())))
            return false;
        jack_set_process_callback(mClient.get(), &JackPortClient::onProcess, this);
        return jack_activate(mClient.get()) == 0;
    }
    // Main thread, before activation: preallocates for periods of up to `period` frames and sets up
    // what else the client has (ports of other types, callbacks); false when something failed.
    virtual bool prepare(unsigned period) = 0;
    // Server thread: no locks, no allocation.
    virtual void process(unsigned frames) = 0;

    const float *in(size_t i, unsigned frames) const
    {
        return static_cast<const float *>(jack_port_get_buffer(mInputs[i], frames));
    }
    float *out(size_t i, unsigned frames) const { return static_cast<float *>(jack_port_get_buffer(mOutputs[i], frames)); }

private:
    static int onProcess(jack_nframes_t frames, void *self)
    {
        static_cast<JackPortClient *>(self)->process(frames);
        return 0;
    }

    JackClientHandle mClient;
    std::string mName;                       // the name the server gave the client
    std::vector<std::string> mInputNames;    // short port names
    std::vector<std::string> mOutputNames;
    std::vector<jack_port_t *> mInputs;      // owned by the client
    std::vector<jack_port_t *> mOutputs;
};

// One output port of uniform noise in [-amplitude, amplitude), from its activation: the same
// sequence on every run.
class JackFeeder : public JackPortClient
{
public:
    ~JackFeeder() override { closeClient(); }
    bool open(const std::string &name, float amplitude)
    {
        mAmplitude = amplitude;
        return openWith(name, {}, {"out"});
    }

private:
    bool prepare(unsigned) override { return true; }
    void process(unsigned frames) override
    {
        float *o = out(0, frames);
        for (unsigned i = 0; i < frames; i++)
            o[i] = mAmplitude * float(2.0 * mNoise.uniform() - 1.0);
    }

    float mAmplitude = 0.0f;                    // peak of the noise [full scale]
    Vexmora::SplitMix64 mNoise{0x2545F491u};    // the generator; the server thread's only
};

// Input ports recorded side by side from the activation (or the cycle after a rewind) until the
// capacity is full: what each port received in the same cycles.
class JackRecorder : public JackPortClient
{
public:
    ~JackRecorder() override { closeClient(); }
    bool open(const std::string &name, const std::vector<std::string> &ports, size_t capacity)
    {
        mTracks.assign(ports.size(), std::vector<float>(capacity, 0.0f));
        return openWith(name, ports, {});
    }
    // Starts the recording again at the next cycle, from index 0 (frames() is 0 until that cycle
    // has recorded).
    void rewind() { mRewind.store(true, std::memory_order_release); }
    // Frames recorded so far, each track holding them from index 0 [frames].
    size_t frames() const
    {
        return mRewind.load(std::memory_order_acquire) ? 0 : mWritten.load(std::memory_order_acquire);
    }
    size_t capacity() const { return mTracks.empty() ? 0 : mTracks[0].size(); }
    // Frames [from, to) of a track (to <= frames()).
    std::vector<double> track(size_t i, size_t from, size_t to) const
    {
        return std::vector<double>(mTracks[i].begin() + long(from), mTracks[i].begin() + long(to));
    }

private:
    bool prepare(unsigned) override { return true; }
    void process(unsigned frames) override
    {
        const bool rewind = mRewind.load(std::memory_order_acquire);
        const size_t at = rewind ? 0 : mWritten.load(std::memory_order_relaxed);
        const size_t n = std::min<size_t>(frames, capacity() - at);
        for (size_t t = 0; t < mTracks.size(); t++)
            std::memcpy(mTracks[t].data() + at, in(t, frames), n * sizeof(float));
        mWritten.store(at + n, std::memory_order_release);
        // Cleared after the count, so that the main thread never reads the old count as new.
        if (rewind)
            mRewind.store(false, std::memory_order_release);
    }

    std::vector<std::vector<float>> mTracks;   // one per port, preallocated [full scale]
    std::atomic<size_t> mWritten{0};           // frames written [frames]; the thread's release
    std::atomic<bool> mRewind{false};          // the next cycle records from index 0 again
};

// Two inputs and two outputs like the application's stream: each output is input 1 convolved with
// its response (at most kMaxTaps taps), at once or one period late (as a client that hands its
// callback the previous cycle's input would be).
class JackStandIn : public JackPortClient
{
public:
    ~JackStandIn() override { closeClient(); }
    static constexpr size_t kMaxTaps = 256;

    bool open(const std::string &name, const std::vector<double> &left, const std::vector<double> &right,
              bool onePeriodLate)
    {
        if (left.size() > kMaxTaps || right.size() > kMaxTaps)
            return false;
        mResponse[0] = left;
        mResponse[1] = right;
        mLate = onePeriodLate;
        return openWith(name, {"in_1", "in_2"}, {"out_1", "out_2"});
    }

private:
    bool prepare(unsigned period) override
    {
        mHistory.assign(kMaxTaps + period, 0.0);
        mPending[0].assign(period, 0.0f);
        mPending[1].assign(period, 0.0f);
        return true;
    }
    void process(unsigned frames) override
    {
        if (frames > mPending[0].size())
        {
            // A larger period than prepared: silence, not what the buffers held before.
            for (size_t c = 0; c < 2; c++)
                std::fill_n(out(c, frames), frames, 0.0f);
            return;
        }
        const float *x = in(0, frames);
        // The history holds the last kMaxTaps inputs, then this cycle's.
        std::copy(mHistory.begin() + long(mLastFrames), mHistory.begin() + long(mLastFrames + kMaxTaps),
                  mHistory.begin());
        std::copy(x, x + frames, mHistory.begin() + long(kMaxTaps));
        mLastFrames = frames;
        for (int c = 0; c < 2; c++)
        {
            float *o = out(size_t(c), frames);
            for (unsigned i = 0; i < frames; i++)
            {
                double sum = 0.0;
                const double *now = mHistory.data() + kMaxTaps + i;
                for (size_t k = 0; k < mResponse[c].size(); k++)
                    sum += mResponse[c][k] * now[-long(k)];
                if (mLate)
                {
                    o[i] = mPending[size_t(c)][i];
                    mPending[size_t(c)][i] = float(sum);
                }
                else
                    o[i] = float(sum);
            }
        }
    }

    std::vector<double> mResponse[2];   // taps per output
    bool mLate = false;                 // one period of added latency
    std::vector<double> mHistory;       // kMaxTaps past inputs, then the cycle's [full scale]
    size_t mLastFrames = 0;             // the last cycle's length [frames]
    std::vector<float> mPending[2];     // the late mode's previous cycle per output
};

// ---- The measurement ----

// How the client under test's outputs line up with its input convolved with its responses.
struct LiveMeasure
{
    bool matched = false;   // some lag matched within the tolerance on both outputs
    Alignment left, right;  // of the last window compared
    size_t frames = 0;      // recorded when the comparison ended [frames]
    double seconds = 0.0;   // from the start of the feed to the end of the comparison [s]
    std::string problem;    // why nothing could be measured; empty when something was
};

inline std::ostream &operator<<(std::ostream &os, const LiveMeasure &m)
{
    os << (m.matched ? "matched" : "no match") << " after " << m.seconds << " s (" << m.frames << " frames)";
    for (const auto &[side, a] : {std::pair{"left", m.left}, std::pair{"right", m.right}})
        os << "; " << side << ": best lag " << a.lag << " frames, error at lag 0 " << a.error << ", at the best lag "
           << a.errorAtLag << " of the peak " << a.peak;
    if (!m.problem.empty())
        os << "; " << m.problem;
    return os;
}

constexpr double kMeasureTolerance = 1e-4;   // a match: the largest error relative to the peak
constexpr double kMeasureWindow = 0.5;       // what each comparison covers [s]
constexpr float kMeasureFeed = 0.1f;         // the noise fed in, its peak [full scale]

// Feeds noise into the client's first input (its inputs' other connections cut first, so that
// nothing else reaches it) and records, in the same cycles, the feed beside the client's two
// outputs through a second client. Every half second it compares the last kMeasureWindow of each
// output with the recorded feed convolved with the output's response, at every lag up to two
// periods either way, and ends when some lag matches both outputs within kMeasureTolerance of the
// expected peak, or after `timeout`.
inline LiveMeasure MeasureThroughJack(const JackWatcher &watcher, const std::string &client,
                                      const std::vector<double> &left, const std::vector<double> &right,
                                      std::chrono::seconds timeout)
{
    LiveMeasure m;
    const std::vector<std::string> in = ClientPorts(watcher.get(), client, JackPortIsInput);
    const std::vector<std::string> out = ClientPorts(watcher.get(), client, JackPortIsOutput);
    if (in.empty() || out.size() < 2)
    {
        m.problem = client + " has not the ports to measure";
        return m;
    }
    for (const std::string &port : in)
        if (!watcher.disconnectAll(port))
            m.problem += "could not disconnect " + port + "; ";
    const unsigned rate = watcher.rate();
    const long maxLag = 2 * long(watcher.period());
    JackFeeder feeder;
    JackRecorder recorder;
    if (!recorder.open("live-record", {"feed", "left", "right"}, size_t(rate) * size_t(timeout.count() + 10)) ||
        !feeder.open("live-feed", kMeasureFeed))
    {
        m.problem += "the test's clients could not run";
        return m;
    }
    if (!watcher.connect(feeder.output(0), in[0]) || !watcher.connect(feeder.output(0), recorder.input(0)) ||
        !watcher.connect(out[0], recorder.input(1)) || !watcher.connect(out[1], recorder.input(2)))
    {
        m.problem += "could not connect the test's clients";
        return m;
    }

    const auto start = std::chrono::steady_clock::now();
    const size_t span = size_t(kMeasureWindow * rate);
    const size_t reach = std::max(left.size(), right.size()) + size_t(maxLag);
    testsupport::WaitUntil(
        [&] {
            if (watcher.serverGone())
                return true;
            const size_t frames = recorder.frames();
            if (frames < span + 2 * size_t(maxLag) + 1)
                return false;
            // The window ends maxLag before the last recorded frame and starts at least maxLag in.
            const size_t to = frames - size_t(maxLag), from = to - span;
            const size_t first = from > reach ? from - reach : 0;
            const std::vector<double> feed = recorder.track(0, first, frames);
            const std::vector<double> outL = recorder.track(1, first, frames), outR = recorder.track(2, first, frames);
            m.left = Align(feed, outL, left, from - first, to - first, maxLag);
            m.right = Align(feed, outR, right, from - first, to - first, maxLag);
            m.frames = frames;
            m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            m.matched = m.left.errorAtLag <= kMeasureTolerance && m.right.errorAtLag <= kMeasureTolerance;
            return m.matched || frames == recorder.capacity();
        },
        timeout, std::chrono::milliseconds(500));
    if (watcher.serverGone())
        m.problem += "the server went away";
    return m;
}

} // namespace livetest
