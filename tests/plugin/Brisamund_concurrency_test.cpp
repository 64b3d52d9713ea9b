// The hand-over across threads: an audio thread processes blocks through the shell's entry while a
// loading thread designs and installs mixes one after the other and the main thread edits
// parameters, resets the plug-in and copies the mix as the display does. Also built with
// ThreadSanitizer (scripts/checks/tsan.sh), where any race fails.
#include "plugin/Brisamund.h"

#include "tests/support/PluginFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

TEST(BrisamundConcurrency, MixesHandedOverWhileAudioRuns)
{
    plugintest::TempFolder root;
    std::vector<float> file(6000);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-0.4f, 0.4f);
    for (float &s : file)
        s = dist(rng);
    ASSERT_TRUE(plugintest::WriteWav(root.irs() + "/Neumann_03_Mezzo.wav", file, file, 48000.0));
    ASSERT_TRUE(plugintest::WriteWav(root.irs() + "/Correction.wav", {0.5f, 0.25f, 0.1f}, {}, 48000.0));

    for (bool offThread : {true, false})
    {
        auto plug = plugintest::MakeEngine(root.path(), 48000.0, offThread);
        std::atomic<bool> stop{false};
        std::atomic<long> blocks{0};
        std::atomic<bool> finite{true};
        std::thread audio([&] {
            std::vector<double> in(64), unused(64, 0.0), l(64), r(64);
            for (long b = 0; !stop.load(); b++)
            {
                for (size_t i = 0; i < in.size(); i++)
                    in[i] = std::sin(0.01 * double(b * 64 + long(i)));
                double *ins[2] = {in.data(), unused.data()};
                double *outs[2] = {l.data(), r.data()};
                plug->LockMutexAndProcessDoubleReplacing(ins, outs, 64);
                if (!std::isfinite(l[0]) || !std::isfinite(r[63]))
                    finite = false;
                blocks++;
                // A callback comes every 1.3 ms; the mutex is free in between.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        std::thread loading([&] {
            for (int pass = 0; pass < 25; pass++)
            {
                plugintest::RunLoadingPass(*plug);
                std::this_thread::sleep_for(std::chrono::microseconds(200 * (pass % 7)));
            }
        });
        for (int edit = 0; edit < 50; edit++)
        {
            plugintest::SetParam(*plug, Brisamund::IRParam(0, Brisamund::kAmp), double(edit % 13) - 6.0);
            plugintest::SetParam(*plug, Brisamund::kCorrection, edit % 3 == 0);
            if (edit % 17 == 0)
                plug->Reset();
            const Vexmora_RefPtr<double> shown = plug->GetMixIR(0);
            EXPECT_TRUE(shown.getSize() == 0 || std::isfinite(shown.get()[0]));
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        loading.join();

        // Once the passes are over, the last mix is taken within a few fades' time.
        bool taken = false;
        for (int wait = 0; wait < 2000 && !taken; wait++)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            taken = !plug->IsHandOverPending();
        }
        const long before = blocks.load();
        while (blocks.load() < before + 10)
            std::this_thread::yield();
        stop = true;
        audio.join();
        EXPECT_TRUE(taken) << (offThread ? "prepared" : "in the processing call");
        EXPECT_TRUE(finite.load());
    }
}

} // namespace
