// The JACK backend's hand-back from the process thread against the test script's JACK server
// (scripts/with-servers.sh): a stream stopped while a cycle runs long, and MIDI ports destroyed
// while they are open and the client's cycles run.
#include "plugin/app_wrapper/audio_driver.h"
#include "plugin/app_wrapper/midi_ports.h"
#include "tests/support/LiveJack.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A stream callback that holds up one cycle for longer than the driver's 2 s notice.
struct SlowCycle
{
    static constexpr auto kHold = std::chrono::milliseconds(2500);

    std::atomic<bool> hold{false};       // the next callback holds its cycle
    std::atomic<bool> holding{false};    // a callback is holding its cycle
    std::atomic<bool> returned{false};   // the holding callback has returned

    static int Callback(void *output, void *, unsigned frames, double, unsigned, void *data)
    {
        auto *slow = static_cast<SlowCycle *>(data);
        std::fill(static_cast<double *>(output), static_cast<double *>(output) + 2 * frames, 0.0);
        if (slow->hold.exchange(false))
        {
            slow->holding.store(true);
            std::this_thread::sleep_for(kHold);
            slow->returned.store(true);
        }
        return 0;
    }
};

// Stopping the stream while a cycle runs long waits for that cycle to end, however long it runs
// while the server is there, with one line once 2 s have passed: what the stream's callback uses
// may go once the stop returns.
TEST(JackStreamTest, AStopWaitsForACycleThatRunsLong)
{
    ASSERT_TRUE(livetest::RequireJackServer());
    SlowCycle slow;   // before the driver, which may still run it when an assertion ends the test
    std::unique_ptr<AudioDriver> driver = MakeJackDriver();
    ASSERT_NE(driver, nullptr);
    int system = -1;
    for (unsigned id = 0, n = driver->GetDeviceCount(); id < n; id++)
        if (driver->GetDeviceInfo(id).name == "system")
            system = int(id);
    ASSERT_GE(system, 0);
    unsigned frames = 0;
    ASSERT_TRUE(driver->OpenStream({unsigned(system), 2, 0}, {unsigned(system), 1, 0},
                                   driver->GetDeviceInfo(unsigned(system)).preferredSampleRate, &frames,
                                   SlowCycle::Callback, &slow));
    ASSERT_TRUE(driver->StartStream());
    slow.hold.store(true);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return slow.holding.load(); }, 10s, 1ms)) << "no cycle ran the callback";

    testing::internal::CaptureStderr();
    EXPECT_TRUE(driver->StopStream());
    const bool returned = slow.returned.load();
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(returned) << "the stop returned while the cycle still ran";
    EXPECT_NE(console.find("JACK: a process cycle has not ended within 2 s"), std::string::npos) << console;
    driver->CloseStream();
}

// An open input and output destroyed while the client's cycles run leave the process callback
// before any part of them goes (the output's queue, the input's own cycle work). A cycle has to
// meet the destructor to show the fault, so the rounds end at every phase of the period; under
// ThreadSanitizer any round with a cycle shows it. Nothing is sent: ThreadSanitizer cannot see the
// ordering inside JACK's ring buffer, which the output's queue is.
TEST(JackMidiPortTest, AnOpenPortDestroyedWhileCyclesRunLeavesTheCycleFirst)
{
    ASSERT_TRUE(livetest::RequireJackServer());
    // Holds the application's client across the rounds, so that each round only makes ports.
    std::unique_ptr<AudioDriver> driver = MakeJackDriver();
    ASSERT_NE(driver, nullptr);
    ASSERT_GT(driver->GetDeviceCount(), 0u);
    const unsigned rate = driver->GetDeviceInfo(0).preferredSampleRate;
    ASSERT_GT(rate, 0u);
    const auto period = std::chrono::microseconds(1000000LL * driver->GetFixedBufferSize() / rate);

    constexpr int kRounds = 120;
    constexpr int kPhases = 8;   // the rounds' waits step through two periods in this many steps
    for (int round = 0; round < kRounds; round++)
    {
        std::unique_ptr<MidiInputPort> input = MakeJackMidiInput();
        std::unique_ptr<MidiOutputPort> output = MakeJackMidiOutput();
        ASSERT_NE(input, nullptr);
        ASSERT_NE(output, nullptr);
        if (round % 2 == 1)
            input->SetCallback([](double, const unsigned char *, size_t, void *) {}, nullptr);
        ASSERT_TRUE(input->OpenVirtualPort("To Brisamund"));
        ASSERT_TRUE(output->OpenVirtualPort("From Brisamund"));
        std::this_thread::sleep_for(period * 2 * (round % kPhases) / kPhases);
        output.reset();
        input.reset();
    }
}

} // namespace
