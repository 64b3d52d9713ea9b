// The spectrum feed against the editor's drawing, on real threads (run under ThreadSanitizer by
// scripts/checks/tsan.sh): the loading thread and a second refreshing thread store curves while
// the main thread edits (parameters, preset recalls and a state load, which push every value to
// the page), draws the whole page and rebuilds it at a new scale, and the audio thread processes
// blocks under the plug-in mutex; and the feed waits for a drawing of the curves without holding
// the plug-in mutex, which the audio thread needs for every block.
#include "tests/support/BrisamundEditor.h"

#include "dsp/Spectrum.h"
#include "plugin/Vexmora_Spectral_Display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using B = Brisamund;
using plugintest::WaitUntilIdle;

// Whether a thread other than the caller can take the mutex within 20 ms.
bool mutexFree(std::recursive_mutex &mutex)
{
    bool taken = false;
    std::thread probe([&] {
        for (int attempt = 0; attempt < 400 && !taken; attempt++)
        {
            taken = mutex.try_lock();
            if (taken)
                mutex.unlock();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    probe.join();
    return taken;
}

TEST(EditorConcurrency, CurvesAreStoredWhileThePageIsDrawnAndRebuilt)
{
    BrisamundEditor e(1.0);
    ASSERT_NE(e.plug, nullptr);
    Brisamund &p = *e.plug;
    ASSERT_TRUE(e.setFromEditor(B::kNumberOfIRs, 3));

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<double> in(256, 0.0), out0(256), out1(256);
        in[0] = 1.0;
        double *inputs[2] = {in.data(), in.data()};
        double *outputs[2] = {out0.data(), out1.data()};
        while (!stop.load())
        {
            p.LockMutexAndProcessDoubleReplacing(inputs, outputs, 256);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    std::thread refresher([&] {
        while (!stop.load())
        {
            for (int k = 0; k <= B::kNumIRs; k++)
                p.SetChanged(k, true);
            p.UpdateIRsAndDisplay(true);
        }
    });

    // Edits that rebuild responses on the loading thread, whole-page draws in between, and one
    // rebuild of the page at scale 2 halfway.
    ByteChunk state;
    ASSERT_TRUE(p.SerializeState(&state));
    for (int step = 0; step < 6; step++)
    {
        plugintest::SetFromEditor(p, B::IRParam(step % 3, B::kInstrument), step % 8);
        plugintest::SetFromEditor(p, B::IRParam(step % 3, B::kAmp), double(step));
        if (step == 0)
            p.SavePreset(0);
        else if (step % 2 == 0)
            p.SetPreset(0);
        else if (step == 5)
            (void)p.UnserializeState(&state, 0);
        for (int frame = 0; frame < 2; frame++)
        {
            e.graphics->GetControl(0)->SetDirty(false);
            e.tick();
            e.paint();
        }
        if (step == 3)
        {
            e.view()->scale = 2.0;
            e.paint();
            ASSERT_EQ(e.graphics->mDisplayScale, 2.0);
        }
    }
    ASSERT_TRUE(WaitUntilIdle(p));
    stop.store(true);
    refresher.join();
    audio.join();

    // The curves stored last come from the newest responses.
    for (int k = 0; k <= B::kNumIRs; k++)
        p.SetChanged(k, true);
    p.UpdateIRsAndDisplay(true);
    Vexmora_Spectral_Display *display = p.SpectralDisplay();
    std::lock_guard<std::mutex> lock(display->mCurveLock);
    for (int i = 0; i <= B::kNumIRs; i++)
    {
        const Vexmora_RefPtr<double> ir = i < B::kNumIRs ? p.GetSlotIR(i, 0) : p.GetMixIR(0);
        ASSERT_GT(ir.getSize(), 0u);
        EXPECT_TRUE(display->mCurves[size_t(i)]->mVisible);
        EXPECT_EQ(display->mCurves[size_t(i)]->mPowerSpectrum.mFFTSize, vexmora_next_power_of_two(ir.getSize()));
    }
}

// While the main thread holds the curve lock (drawing the curves), a feed that has its powers
// ready leaves the plug-in mutex free, and stores them once the drawing is done.
TEST(EditorConcurrency, TheFeedWaitsForADrawingWithoutTheMutex)
{
    BrisamundEditor e(1.0, "");
    ASSERT_NE(e.plug, nullptr);
    Brisamund &p = *e.plug;
    Vexmora_RefPtr<double> impulse(size_t(1000));
    std::fill(impulse.get(), impulse.get() + 1000, 0.0);
    impulse.get()[0] = 1.0;

    Vexmora_Spectral_Display *display = p.SpectralDisplay();
    std::unique_lock<std::mutex> drawing(display->mCurveLock);
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        p.DisplaySpectrum(impulse, 0, 44100.0);
        fed.store(true);
    });
    // A 1024-point transform takes well under this; the feed then waits for the curve lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int probe = 0; probe < 20; probe++)
    {
        EXPECT_TRUE(mutexFree(p.GetMutex())) << "probe " << probe;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(fed.load());
    EXPECT_EQ(display->mCurves[0]->mPowerSpectrum.mFFTSize, 0u);
    drawing.unlock();
    feeder.join();
    std::lock_guard<std::mutex> lock(display->mCurveLock);
    EXPECT_EQ(display->mCurves[0]->mPowerSpectrum.mFFTSize, 1024u);
    EXPECT_TRUE(display->mCurves[0]->mVisible);
}

// The feed needs no plug-in mutex at all: with another thread holding it (as the audio thread
// does for every block, and the main thread for every edit), a curve of the longest response the
// display holds is computed and stored.
TEST(EditorConcurrency, TheFeedStoresWhileThePluginMutexIsHeld)
{
    BrisamundEditor e(1.0, "");
    ASSERT_NE(e.plug, nullptr);
    Brisamund &p = *e.plug;
    const size_t length = size_t(1) << 20;
    Vexmora_RefPtr<double> impulse(length);
    std::fill(impulse.get(), impulse.get() + length, 0.0);
    impulse.get()[0] = 1.0;

    std::promise<void> held, done;
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> lock(p.GetMutex());
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    std::future<void> fed = std::async(std::launch::async, [&] { p.DisplaySpectrum(impulse, 2, 48000.0); });
    const bool finished = fed.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    done.set_value();
    holder.join();
    fed.get();
    EXPECT_TRUE(finished) << "the feed waited for the plug-in mutex";
    Vexmora_Spectral_Display *display = p.SpectralDisplay();
    std::lock_guard<std::mutex> lock(display->mCurveLock);
    EXPECT_EQ(display->mCurves[2]->mPowerSpectrum.mFFTSize, length);
    EXPECT_EQ(display->mCurves[2]->mPowerSpectrum.mPowers[length / 2], 1.0);
    EXPECT_TRUE(display->mCurves[2]->mVisible);
}

} // namespace
