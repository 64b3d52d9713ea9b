// Test helpers for the application run end to end on real servers (scripts/with-servers.sh starts
// them; the tests read what it exports): the built application as a process of its own in a
// fresh HOME, its console, its window driven through xdotool like a user's, the rule for its
// JACK connections, and the measurement of its latency and output through JACK with a feeder and
// a recorder of the test's own.
//
// Threads: main thread only (the JACK clients' callbacks excepted, see LiveJack.h).
#pragma once

#include "tests/support/LiveAnalysis.h"
#include "tests/support/LiveJack.h"
#include "tests/support/PluginFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace livetest
{

using namespace std::chrono_literals;

// The build tree's application and its generated responses (the tree this test was built in).
inline std::string AppPath() { return BRISAMUND_BINARY_DIR "/bin/brisamund"; }
inline std::string AppResourceRoot() { return BRISAMUND_BINARY_DIR "/share/brisamund"; }

// Polls until done() or the time-out; whether done() became true.
inline bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds every = 20ms)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(every);
    }
    return true;
}

inline std::string ReadWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a shell command (at most `seconds`), its standard output in *output; its exit status, -1
// when it could not run.
inline int RunCommand(const std::string &command, std::string *output = nullptr, int seconds = 10)
{
    FILE *pipe = popen(("timeout " + std::to_string(seconds) + " " + command).c_str(), "r");
    if (!pipe)
        return -1;
    char chunk[4096];
    std::string text;
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, n);
    const int status = pclose(pipe);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- The application ----

// build/bin/brisamund in a HOME of its own: settings.ini holds `settings` (no file at all when
// empty, as on a first run). Its console (stdout and stderr) goes to a file in the HOME's folder.
// A run that is still going when the object goes is asked to quit, then killed.
class AppProcess
{
public:
    AppProcess() = default;
    AppProcess(const AppProcess &) = delete;
    AppProcess &operator=(const AppProcess &) = delete;
    ~AppProcess()
    {
        if (running())
        {
            int status = 0;
            if (!quit(&status, 10s))
            {
                kill(mPid, SIGKILL);
                waitpid(mPid, nullptr, 0);
            }
        }
    }

    // False (with a failure recorded) when the HOME could not be made or the process not started.
    bool start(const std::string &settings)
    {
        if (mHome.path().empty())
        {
            ADD_FAILURE() << "no temporary folder for the HOME";
            return false;
        }
        if (!settings.empty())
        {
            std::filesystem::create_directories(mHome.path() + "/home/.config/Brisamund");
            std::ofstream(mHome.path() + "/home/.config/Brisamund/settings.ini") << settings;
        }
        std::filesystem::create_directories(mHome.path() + "/home");
        mLog = mHome.path() + "/console.log";

        // Everything the child needs is made before fork: between fork and exec a threaded
        // process may only make async-signal-safe calls.
        std::vector<std::string> env{"HOME=" + mHome.path() + "/home",
                                     // No desktop services in the test: no accessibility bus, no
                                     // dconf writes into the HOME.
                                     "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory"};
        for (char **e = environ; *e; e++)
        {
            const std::string entry = *e;
            const std::string key = entry.substr(0, entry.find('='));
            if (key != "HOME" && key != "NO_AT_BRIDGE" && key != "GSETTINGS_BACKEND")
                env.push_back(entry);
        }
        std::vector<char *> envp;
        for (std::string &entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string app = AppPath();
        char *argv[] = {const_cast<char *>(app.c_str()), nullptr};
        const int log = open(mLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (log < 0)
        {
            ADD_FAILURE() << "cannot write " << mLog;
            return false;
        }
        mStarted = std::chrono::steady_clock::now();
        mPid = fork();
        if (mPid == 0)
        {
            dup2(log, 1);
            dup2(log, 2);
            execve(argv[0], argv, envp.data());
            _exit(127);
        }
        close(log);
        if (mPid < 0)
        {
            ADD_FAILURE() << "cannot start " << app;
            return false;
        }
        return true;
    }

    pid_t pid() const { return mPid; }
    // The run's own folder (its HOME and console inside), for the test's files.
    const std::string &folder() const { return mHome.path(); }
    std::string home() const { return mHome.path() + "/home"; }
    std::string settingsFile() const { return home() + "/.config/Brisamund/settings.ini"; }
    std::string console() const { return ReadWholeFile(mLog); }
    // The stream starts the application tried (one console line each).
    size_t streamStarts() const
    {
        const std::string text = console();
        size_t count = 0;
        for (size_t at = text.find("trying to start audio stream"); at != std::string::npos;
             at = text.find("trying to start audio stream", at + 1))
            count++;
        return count;
    }
    // Whether the process still runs (a process that ended is reaped; its status kept).
    bool running()
    {
        if (mPid <= 0 || mEnded)
            return false;
        int status = 0;
        if (waitpid(mPid, &status, WNOHANG) == mPid)
        {
            mEnded = true;
            mStatus = status;
            return false;
        }
        return true;
    }
    // Waits for the end; false after the time-out. *status is the wait status.
    bool waitForExit(int *status, std::chrono::milliseconds timeout)
    {
        if (!WaitUntil([this] { return !running(); }, timeout))
            return false;
        *status = mStatus;
        return mEnded;
    }
    // Asks the application to quit as Ctrl+C does (SIGTERM ends its run like Quit); false when
    // it did not end within the time-out.
    bool quit(int *status, std::chrono::milliseconds timeout = 20s)
    {
        if (running())
            kill(mPid, SIGTERM);
        return waitForExit(status, timeout);
    }
    std::chrono::steady_clock::time_point started() const { return mStarted; }

private:
    plugintest::TempFolder mHome;   // HOME ("home/") and the console's file
    std::string mLog;               // the console's file
    pid_t mPid = -1;
    bool mEnded = false;            // reaped
    int mStatus = 0;                // wait status once reaped
    std::chrono::steady_clock::time_point mStarted;
};

// "exit status 0" or what the wait status says instead.
inline std::string DescribeExit(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("killed by signal ") + strsignal(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

// ---- Its window, through the X server ----

// The visible top-level windows titled exactly `title`.
inline std::vector<std::string> XWindows(const std::string &title)
{
    std::string output;
    RunCommand("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null", &output);
    std::vector<std::string> ids;
    std::istringstream lines(output);
    for (std::string id; std::getline(lines, id);)
        if (!id.empty())
            ids.push_back(id);
    return ids;
}
inline bool Xdotool(const std::string &arguments) { return RunCommand("xdotool " + arguments) == 0; }

// Where the main window's menu titles are (its menu bar at the top, "File" then "Help") [pixels].
constexpr int kFileMenuX = 18, kHelpMenuX = 60, kMenuBarY = 12;

// Clicks a menu title of the window and takes the entry `steps` down (a separator is skipped).
inline bool ChooseMenuEntry(const std::string &window, int titleX, int steps)
{
    if (!Xdotool("windowfocus --sync " + window) ||
        !Xdotool("mousemove --window " + window + " " + std::to_string(titleX) + " " + std::to_string(kMenuBarY) +
                 " click 1"))
        return false;
    std::this_thread::sleep_for(300ms);
    std::string keys = "key --delay 80";
    for (int i = 0; i < steps; i++)
        keys += " Down";
    return Xdotool(keys + " Return");
}

// The application's main window, once it shows (empty after the time-out).
inline std::string WaitForMainWindow(std::chrono::milliseconds timeout)
{
    std::string id;
    WaitUntil(
        [&] {
            const std::vector<std::string> ids = XWindows("Brisamund");
            id = ids.empty() ? "" : ids.front();
            return !id.empty();
        },
        timeout, 100ms);
    return id;
}

// ---- Its JACK client ----

constexpr const char *kAppClient = "Brisamund";

// What breaks the rule for the application's ports: each input i connected to system:capture_i
// alone, each output i to system:playback_i alone (the default devices' first two channels),
// nothing to a port of its own client. Empty when the graph keeps the rule.
inline std::string ConnectionProblems(jack_client_t *jack, const std::string &client)
{
    std::string problems;
    const std::vector<std::string> in = ClientPorts(jack, client, JackPortIsInput);
    const std::vector<std::string> out = ClientPorts(jack, client, JackPortIsOutput);
    if (in.size() != 2 || out.size() != 2)
        problems += client + " has " + std::to_string(in.size()) + " inputs and " + std::to_string(out.size()) +
                    " outputs, not 2 and 2; ";
    for (const auto &[ports, system] : {std::pair{in, "system:capture_"}, std::pair{out, "system:playback_"}})
        for (size_t i = 0; i < ports.size(); i++)
        {
            const std::vector<std::string> connected = Connections(jack, ports[i]);
            const std::vector<std::string> wanted{system + std::to_string(i + 1)};
            if (connected == wanted)
                continue;
            problems += ports[i] + " is connected to {";
            for (const std::string &other : connected)
                problems += " " + other + (other.compare(0, client.size() + 1, client + ":") == 0 ? " (its own)" : "");
            problems += " }, not to " + wanted[0] + " alone; ";
        }
    return problems;
}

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

// Feeds noise at `amplitude` into the client's first input (its inputs' other connections cut
// first, so that nothing else reaches it) and records, in the same cycles, the feed beside the
// client's two outputs through a second client. Every half second it compares the last
// `window` seconds of each output with the recorded feed convolved with the output's response,
// at every lag up to two periods either way, and ends when some lag matches both outputs within
// `tolerance` of the expected peak, or after `timeout`.
inline LiveMeasure MeasureThroughJack(const JackWatcher &watcher, const std::string &client,
                                      const std::vector<double> &left, const std::vector<double> &right,
                                      std::chrono::seconds timeout, double tolerance = 1e-4, double window = 0.5,
                                      float amplitude = 0.1f)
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
        !feeder.open("live-feed", amplitude))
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
    const size_t span = size_t(window * rate);
    const size_t reach = std::max(left.size(), right.size()) + size_t(maxLag);
    while (std::chrono::steady_clock::now() - start < timeout && !watcher.serverGone())
    {
        std::this_thread::sleep_for(500ms);
        const size_t frames = recorder.frames();
        if (frames < span + 2 * size_t(maxLag) + 1)
            continue;
        // The window ends maxLag before the last recorded frame and starts at least maxLag in.
        const size_t to = frames - size_t(maxLag), from = to - span;
        const size_t first = from > reach ? from - reach : 0;
        const std::vector<double> feed = recorder.track(0, first, frames);
        const std::vector<double> outL = recorder.track(1, first, frames), outR = recorder.track(2, first, frames);
        m.left = Align(feed, outL, left, from - first, to - first, maxLag);
        m.right = Align(feed, outR, right, from - first, to - first, maxLag);
        m.frames = frames;
        m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m.matched = m.left.errorAtLag <= tolerance && m.right.errorAtLag <= tolerance;
        if (m.matched || frames == recorder.capacity())
            break;
    }
    if (watcher.serverGone())
        m.problem += "the server went away";
    return m;
}

} // namespace livetest
