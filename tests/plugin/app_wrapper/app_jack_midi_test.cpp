// The JACK MIDI ports' lifetime against the test script's JACK server (scripts/with-servers.sh):
// a port destroyed while it is open and the client's cycles run.
#include "plugin/app_wrapper/audio_driver.h"
#include "plugin/app_wrapper/midi_ports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// An open input and output destroyed while the client's cycles run leave the process callback
// before any part of them goes (the output's queue, the input's own cycle work). A cycle has to
// meet the destructor to show the fault, so the rounds end at every phase of the period; under
// ThreadSanitizer any round with a cycle shows it. Nothing is sent: ThreadSanitizer cannot see the
// ordering inside JACK's ring buffer, which the output's queue is.
TEST(JackMidiPortTest, AnOpenPortDestroyedWhileCyclesRunLeavesTheCycleFirst)
{
    ASSERT_NE(std::getenv("JACK_DEFAULT_SERVER"), nullptr) << "runs under scripts/with-servers.sh";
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
