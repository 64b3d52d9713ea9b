// Test helpers for the application run end to end on real servers (scripts/with-servers.sh starts
// them; the tests read what it exports): the built application as a process of its own in a
// fresh HOME, its console, its window driven through xdotool like a user's, and the rule for its
// JACK connections (the measurement through JACK is in LiveJack.h).
//
// Threads: main thread only (the JACK clients' callbacks excepted, see LiveJack.h).
#pragma once

#include "tests/support/LiveJack.h"
#include "tests/support/PluginFixtures.h"
#include "tests/support/TextFiles.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
            testsupport::WriteFile(mHome.path() + "/home/.config/Brisamund/settings.ini", settings);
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
    std::string console() const { return testsupport::ReadFile(mLog); }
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
        if (!testsupport::WaitUntil([this] { return !running(); }, timeout))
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
private:
    plugintest::TempFolder mHome;   // HOME ("home/") and the console's file
    std::string mLog;               // the console's file
    pid_t mPid = -1;
    bool mEnded = false;            // reaped
    int mStatus = 0;                // wait status once reaped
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

// Clicks the window at (x, y) in its own coordinates [pixels].
inline bool ClickInWindow(const std::string &window, int x, int y)
{
    return Xdotool("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// Clicks a menu title of the window and takes the entry `steps` down (a separator is skipped).
inline bool ChooseMenuEntry(const std::string &window, int titleX, int steps)
{
    if (!Xdotool("windowfocus --sync " + window) || !ClickInWindow(window, titleX, kMenuBarY))
        return false;
    std::this_thread::sleep_for(300ms);
    std::string keys = "key --delay 80";
    for (int i = 0; i < steps; i++)
        keys += " Down";
    return Xdotool(keys + " Return");
}

// The first visible window titled exactly `title`, once one shows (empty after the time-out).
inline std::string WaitForWindow(const std::string &title, std::chrono::milliseconds timeout)
{
    std::string id;
    testsupport::WaitUntil(
        [&] {
            const std::vector<std::string> ids = XWindows(title);
            id = ids.empty() ? "" : ids.front();
            return !id.empty();
        },
        timeout, 100ms);
    return id;
}

// The application's main window, once it shows (empty after the time-out).
inline std::string WaitForMainWindow(std::chrono::milliseconds timeout) { return WaitForWindow("Brisamund", timeout); }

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

} // namespace livetest
