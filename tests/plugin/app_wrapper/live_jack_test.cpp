// The built application through a real JACK server (jackd on its dummy backend, or PipeWire's
// JACK library on a private PipeWire; scripts/with-servers.sh starts it, its rate and period
// chosen per test), each run in a fresh HOME with default settings except the JACK driver:
//  - first the measurement itself, on stand-ins of the test's own whose latency is known: one that
//    convolves with no added latency is found aligned and equal, one that is one period late is
//    caught, and one wired to itself breaks the connection rule;
//  - the application's stream: its ports connected to the "system" ports and to nothing of its
//    own, its output in the same cycle as its input and equal to the input convolved with the
//    designed response (the engine at its defaults at the server's rate, offline);
//  - MIDI on JACK beside the stream: twenty starts, some with a stream restart from the
//    preferences, none with more than two xruns in the four seconds after its first second;
//  - the server stopped under the running application: it stays up, its window answers, and it
//    quits cleanly.
//
// LIVE_TEST_AUDIO_SETTINGS in the environment adds lines to the settings' [audio] section, for
// trying the measurements on a build whose defaults open no stream on the server.
#include "tests/plugin/app_wrapper/LiveFixtures.h"

#include <sys/stat.h>

#include <cerrno>
#include <iostream>

namespace {

using namespace livetest;
using testsupport::WaitUntil;

std::string JackSettings()
{
    const char *extra = std::getenv("LIVE_TEST_AUDIO_SETTINGS");
    std::string settings = "[audio]\ndriver=1\n";
    if (extra && *extra)
        settings += std::string(extra) + "\n";
    return settings;
}

// Whether the process is gone or only a zombie that nobody reaped yet.
bool ProcessEnded(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    const size_t paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] == 'Z' || text[paren + 2] == 'X';
}

class LiveJack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RequireJackServer());
        ASSERT_TRUE(watcher.open("live-watch")) << "no JACK server answers";
    }

    // The application's response at the server's rate: the engine at its defaults on the same
    // generated responses.
    void designedResponse(std::vector<double> *left, std::vector<double> *right)
    {
        auto plug = plugintest::MakeEngine(AppResourceRoot(), double(watcher.rate()));
        ASSERT_NE(plug, nullptr);
        *left = plugintest::ToVector(plug->GetMixIR(0));
        *right = plugintest::ToVector(plug->GetMixIR(1));
        ASSERT_GT(left->size(), 1000u) << "the generated responses are in " << AppResourceRoot();
        ASSERT_EQ(left->size(), right->size());
    }

    JackWatcher watcher;
};

// ---- The measurement, on stand-ins ----

// A stand-in in the application's place, wired like it: with no added latency it is found at lag
// 0 and equal to its responses' output; one period late it is found one period late and far
// from equal at lag 0; wired to itself, the connection rule says so.
TEST_F(LiveJack, TheMeasurementCatchesAddedLatency)
{
    const std::vector<double> left = convtest::decayingResponse(48, 5), right = convtest::decayingResponse(31, 6);
    for (const bool late : {false, true})
    {
        SCOPED_TRACE(late ? "one period late" : "no added latency");
        JackStandIn standIn;
        ASSERT_TRUE(standIn.open("live-stand-in", left, right, late));
        for (int i = 0; i < 2; i++)
        {
            const std::string n = std::to_string(i + 1);
            ASSERT_TRUE(watcher.connect("system:capture_" + n, standIn.input(size_t(i))));
            ASSERT_TRUE(watcher.connect(standIn.output(size_t(i)), "system:playback_" + n));
        }
        EXPECT_EQ(ConnectionProblems(watcher.get(), standIn.name()), "");

        const LiveMeasure m = MeasureThroughJack(watcher, standIn.name(), left, right, std::chrono::seconds(10));
        std::cout << (late ? "one period late: " : "no added latency: ") << m << "\n";
        EXPECT_TRUE(m.matched);
        const long lag = late ? long(watcher.period()) : 0;
        EXPECT_EQ(m.left.lag, lag);
        EXPECT_EQ(m.right.lag, lag);
        if (late)
        {
            EXPECT_GT(std::min(m.left.error, m.right.error), 0.01);
        }
        else
        {
            EXPECT_LE(std::max(m.left.error, m.right.error), 1e-4);
        }
    }

    JackStandIn selfWired;
    ASSERT_TRUE(selfWired.open("live-stand-in", left, right, false));
    ASSERT_TRUE(watcher.connect("system:capture_1", selfWired.input(0)));
    ASSERT_TRUE(watcher.connect(selfWired.output(0), selfWired.input(1)));
    ASSERT_TRUE(watcher.connect(selfWired.output(0), "system:playback_1"));
    ASSERT_TRUE(watcher.connect(selfWired.output(1), "system:playback_2"));
    const std::string problems = ConnectionProblems(watcher.get(), selfWired.name());
    EXPECT_NE(problems.find(selfWired.input(1) + " is connected to { " + selfWired.output(0) + " (its own) }"),
              std::string::npos)
        << problems;
}

// ---- The application ----

// Default settings but the driver: the stream's ports appear, wired to the "system" ports and not
// to each other; a feed into the first input comes out of both outputs in the same cycle, equal to
// the feed convolved with the designed response once the start-up fade and crossfade are over.
TEST_F(LiveJack, TheStreamIsWiredToTheSystemAndAddsNoLatency)
{
    std::vector<double> left, right;
    ASSERT_NO_FATAL_FAILURE(designedResponse(&left, &right));

    AppProcess app;
    ASSERT_TRUE(app.start(JackSettings()));
    ASSERT_TRUE(watcher.waitForConnectedPorts(kAppClient, 2, 2, std::chrono::seconds(30)))
        << "no stream at " << watcher.rate() << " Hz / " << watcher.period() << " frames; the console:\n"
        << app.console();
    EXPECT_EQ(ConnectionProblems(watcher.get(), kAppClient), "");

    const LiveMeasure m = MeasureThroughJack(watcher, kAppClient, left, right, std::chrono::seconds(30));
    std::cout << watcher.rate() << " Hz, " << watcher.period() << " frames: " << m << "\n";
    EXPECT_TRUE(m.matched) << "the console:\n" << app.console();
    EXPECT_EQ(m.left.lag, 0) << "the left output's lag [frames]";
    EXPECT_EQ(m.right.lag, 0) << "the right output's lag [frames]";
    EXPECT_LE(m.left.error, 1e-4) << "the left output's error at lag 0, relative to its peak";
    EXPECT_LE(m.right.error, 1e-4) << "the right output's error at lag 0, relative to its peak";

    int status = 0;
    ASSERT_TRUE(app.quit(&status)) << "the application did not quit";
    EXPECT_EQ(DescribeExit(status), "exit status 0");
}

// ---- MIDI on JACK ----

// The dialog's controls in the preferences window [pixels].
constexpr int kSignalVectorX = 245, kSignalVectorY = 102;   // "Signal Vector Size"
constexpr int kApplyX = 157, kOkX = 217, kButtonsY = 393;    // "Apply", "OK"

// What a start does in the preferences after another signal vector size is picked (a stream
// restart each time).
enum class Restart
{
    kNone,     // nothing: the stream as it started
    kCancel,   // Cancel: the settings and the driver come back
    kOk,       // OK
    kApply     // Apply, then OK (which has nothing new to start)
};

const char *Describe(Restart r)
{
    switch (r)
    {
    case Restart::kNone:
        return "no restart";
    case Restart::kCancel:
        return "Cancel after a change";
    case Restart::kOk:
        return "OK after a change";
    case Restart::kApply:
        return "Apply after a change";
    }
    return "";
}

// Drives the preferences as a user does and waits until the stream has started again with its
// ports connected; false (with a failure recorded) when something did not happen.
bool RestartFromPreferences(AppProcess &app, const JackWatcher &watcher, const std::string &window, Restart how)
{
    const size_t starts = app.streamStarts();
    const auto restarted = [&] { return WaitUntil([&] { return app.streamStarts() > starts; }, std::chrono::seconds(20)); };
    if (!ChooseMenuEntry(window, kFileMenuX, 1))
    {
        ADD_FAILURE() << "xdotool could not open File > Preferences...";
        return false;
    }
    const std::string dialog = WaitForWindow("Preferences", std::chrono::seconds(10));
    if (dialog.empty())
    {
        ADD_FAILURE() << "the preferences did not open";
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Another signal vector size from its list: the entry below the one in use.
    bool ok = Xdotool("windowfocus --sync " + dialog) && ClickInWindow(dialog, kSignalVectorX, kSignalVectorY);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ok = ok && Xdotool("key --delay 80 Down Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (ok && how == Restart::kApply)
    {
        ok = ClickInWindow(dialog, kApplyX, kButtonsY);
        if (ok && !restarted())
        {
            ADD_FAILURE() << "Apply after a change restarted no stream";
            return false;
        }
    }
    ok = ok && (how == Restart::kCancel ? Xdotool("windowfocus --sync " + dialog) && Xdotool("key Escape")
                                        : ClickInWindow(dialog, kOkX, kButtonsY));
    if (!ok || !WaitUntil([] { return XWindows("Preferences").empty(); }, std::chrono::seconds(20)))
    {
        ADD_FAILURE() << "the preferences could not be driven (" << Describe(how) << ")";
        return false;
    }
    if (!restarted())
    {
        ADD_FAILURE() << Describe(how) << " restarted no stream";
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!watcher.waitForConnectedPorts(kAppClient, 2, 2, std::chrono::seconds(20)))
    {
        ADD_FAILURE() << "no stream after " << Describe(how);
        return false;
    }
    return true;
}

// Twenty starts under a real-time server, a stream restart from the preferences in some of them:
// after its first second (the stream's, counted from the start or the restart), no start sees
// more than two xruns in four seconds, for while MIDI's JACK clients exist no client of the
// application may come or go.
TEST_F(LiveJack, MidiOnJackKeepsTheGraphThroughStartsAndRestarts)
{
    if (const int fd = open("/dev/snd/seq", O_RDWR | O_CLOEXEC); fd >= 0)
    {
        close(fd);
        GTEST_SKIP() << "an ALSA sequencer is present: MIDI goes there, not to JACK";
    }
    constexpr int kStarts = 20;
    const Restart plan[] = {Restart::kNone, Restart::kCancel, Restart::kNone,
                            Restart::kOk,   Restart::kNone,   Restart::kApply};
    std::string summary;
    for (int start = 0; start < kStarts; start++)
    {
        const Restart how = plan[start % 6];
        SCOPED_TRACE("start " + std::to_string(start + 1) + ", " + Describe(how));
        AppProcess app;
        ASSERT_TRUE(app.start(JackSettings()));
        if (!watcher.waitForConnectedPorts(kAppClient, 2, 2, std::chrono::seconds(30)))
        {
            // Without a stream there is nothing to measure, in this start or the next.
            FAIL() << "no stream at " << watcher.rate() << " Hz / " << watcher.period()
                   << " frames; the console:\n" << app.console();
        }
        if (how != Restart::kNone)
        {
            const std::string window = WaitForMainWindow(std::chrono::seconds(20));
            ASSERT_FALSE(window.empty()) << "the main window did not show";
            if (!RestartFromPreferences(app, watcher, window, how))
                continue;
        }
        const auto stream = std::chrono::steady_clock::now();
        std::this_thread::sleep_until(stream + std::chrono::seconds(1));
        const long before = watcher.xruns();
        std::this_thread::sleep_until(stream + std::chrono::seconds(5));
        const long xruns = watcher.xruns() - before;
        summary += " " + std::to_string(xruns);
        EXPECT_LE(xruns, 2) << "xruns in the 4 s after the stream's first second; the console:\n" << app.console();
        int status = 0;
        EXPECT_TRUE(app.quit(&status)) << "the application did not quit";
        EXPECT_EQ(DescribeExit(status), "exit status 0");
    }
    std::printf("xruns per start:%s\n", summary.c_str());
}

// ---- The server going away ----

// The JACK server stopped under the running stream: the application stays up and says so on the
// console, its window answers (Help > About shows the box), and File > Quit ends it with status 0.
TEST_F(LiveJack, TheApplicationOutlivesTheServer)
{
    const char *serverPid = std::getenv("WITH_SERVERS_JACK_PID");
    ASSERT_NE(serverPid, nullptr) << "with-servers.sh names the server's process";
    const pid_t server = pid_t(std::atol(serverPid));
    AppProcess app;
    ASSERT_TRUE(app.start(JackSettings()));
    const std::string window = WaitForMainWindow(std::chrono::seconds(30));
    ASSERT_FALSE(window.empty()) << "the main window did not show; the console:\n" << app.console();
    ASSERT_TRUE(watcher.waitForConnectedPorts(kAppClient, 2, 2, std::chrono::seconds(30)))
        << "no stream; the console:\n" << app.console();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    watcher.close();

    const size_t printed = app.console().size();
    ASSERT_EQ(kill(server, SIGTERM), 0) << std::strerror(errno);
    ASSERT_TRUE(WaitUntil([&] { return ProcessEnded(server); }, std::chrono::seconds(20))) << "the server did not stop";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(app.running()) << "the application ended with the server; the console:\n" << app.console();
    const std::string said = app.console().substr(printed);
    EXPECT_FALSE(said.empty()) << "nothing on the console says the server went";
    std::cout << "the console after the server stopped:\n" << said;

    ASSERT_TRUE(ChooseMenuEntry(window, kHelpMenuX, 1));
    std::string box;
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const std::string &id : XWindows("Brisamund"))
                if (id != window)
                    box = id;
            return !box.empty();
        },
        std::chrono::seconds(10), std::chrono::milliseconds(100)))
        << "the window does not answer: no About box";
    if (!box.empty())
    {
        EXPECT_TRUE(Xdotool("windowfocus --sync " + box) && Xdotool("key Return"));
        EXPECT_TRUE(WaitUntil([&] { return XWindows("Brisamund").size() == 1; }, std::chrono::seconds(10)));
    }

    ASSERT_TRUE(ChooseMenuEntry(window, kFileMenuX, 2));   // Preferences..., Quit
    int status = 0;
    ASSERT_TRUE(app.waitForExit(&status, std::chrono::seconds(20))) << "File > Quit did not end the application";
    EXPECT_EQ(DescribeExit(status), "exit status 0") << app.console();
}

} // namespace
