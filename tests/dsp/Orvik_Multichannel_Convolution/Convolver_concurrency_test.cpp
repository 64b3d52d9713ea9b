// A response replaced from another thread while a third thread runs process() in a loop, as the
// engine's loading and audio threads do. Built again under ThreadSanitizer by
// scripts/checks/tsan.sh: the slot locks must order every access (no race report).
//
// Every recorded block of every output must be one of: the response heard so far, continued;
// silence (the pair's slot was busy: the block lacks that pair and does not wait); or a restart
// from silence at the block's first sample with either response (a set or reset completed since
// the last block). The silent blocks are exactly the ones the convolver counts as dropped, and
// most blocks are heard. The responses are sparse, with taps in every section (head, 256, 1024,
// 4096 and the largest partition), so the expected samples are cheap to compute exactly.
#include "dsp/Orvik_Multichannel_Convolution/Convolver.h"

#include "tests/support/ConvolutionReference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Vexmora::Convolver;

using Taps = std::vector<std::pair<size_t, double>>;

std::vector<double> expand(const Taps &taps)
{
    std::vector<double> h(taps.back().first + 1, 0.0);
    for (const auto &[at, gain] : taps)
        h[at] = gain;
    return h;
}

// The output at n of a convolution restarted from silence at `start`.
double expected(const Taps &taps, const std::vector<double> &x, size_t n, size_t start)
{
    double y = 0.0;
    for (const auto &[at, gain] : taps)
        if (n >= start + at)
            y += gain * x[n - at];
    return y;
}

bool matches(const Taps &taps, const std::vector<double> &x, const double *out, size_t begin, size_t count,
             size_t start)
{
    for (size_t i = 0; i < count; i++)
        if (std::fabs(out[i] - expected(taps, x, begin + i, start)) > 2e-5)
            return false;
    return true;
}

TEST(ConvolverConcurrency, ResponseReplacedWhileProcessing)
{
    constexpr size_t kBlock = 64;
    constexpr size_t kBlocks = 2500;
    // Left and right responses of A and B; B is longer than 16384 so that every change of
    // response rebuilds the largest partitions.
    const Taps taps[2][2] = {
        {{{0, 0.9}, {200, 0.3}, {700, -0.2}, {3000, 0.1}, {9000, -0.15}},
         {{0, -0.4}, {129, 0.5}, {1500, 0.2}, {6000, -0.1}, {12000, 0.1}}},
        {{{0, -0.5}, {130, 0.25}, {2100, 0.4}, {8500, 0.2}, {20000, 0.15}},
         {{5, 0.7}, {511, -0.3}, {2047, 0.2}, {8192, 0.1}, {17000, -0.2}}},
    };
    std::vector<double> h[2][2];
    for (int r = 0; r < 2; r++)
        for (int j = 0; j < 2; j++)
            h[r][j] = expand(taps[r][j]);

    const std::vector<double> x = convtest::noise(kBlock * kBlocks, 21);
    std::vector<double> out[2] = {std::vector<double>(x.size()), std::vector<double>(x.size())};

    Convolver convolver(1, 2, kLatencyZero);
    for (int j = 0; j < 2; j++)
        ASSERT_EQ(convolver.set(0, j, h[0][j].data(), h[0][j].size(), true), kConvolveNoError);

    // Every 100 blocks the audio loop lets the loader finish at least one more change (the
    // harness waits between blocks, never inside process()), so that however the threads are
    // scheduled, changes land all through the recording.
    std::atomic<bool> done{false};
    std::atomic<int> changes{0};
    std::thread audio([&] {
        int seen = 0;
        for (size_t b = 0; b < kBlocks; b++)
        {
            const double *in[1] = {x.data() + b * kBlock};
            double *o[2] = {out[0].data() + b * kBlock, out[1].data() + b * kBlock};
            convolver.process(in, o, 1, 2, kBlock);
            if (b % 100 == 99)
            {
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                while (changes.load() <= seen && std::chrono::steady_clock::now() < limit)
                    std::this_thread::yield();
                seen = changes.load();
            }
        }
        done = true;
    });
    std::thread loader([&] {
        for (int k = 1; !done; k++)
        {
            if (k % 5 == 0)
                convolver.reset();
            else
                for (int j = 0; j < 2; j++)
                    EXPECT_EQ(convolver.set(0, j, h[k % 2][j].data(), h[k % 2][j].size(), true), kConvolveNoError);
            changes++;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    audio.join();
    loader.join();

    // Shortly after a restart, "continued" and "restarted again" can give the same samples, so the
    // check keeps every hypothesis (response, restart sample) that the blocks so far allow.
    size_t silent = 0;
    for (int j = 0; j < 2; j++)
    {
        std::set<std::pair<int, size_t>> hypotheses = {{0, 0}};
        size_t restarts = 0, busy = 0;
        for (size_t b = 0; b < kBlocks; b++)
        {
            const size_t begin = b * kBlock;
            const double *o = out[j].data() + begin;
            if (std::all_of(o, o + kBlock, [](double s) { return s == 0.0; }))
            {
                busy++;
                continue;
            }
            std::set<std::pair<int, size_t>> next;
            for (const auto &[r, start] : hypotheses)
                if (matches(taps[r][j], x, o, begin, kBlock, start))
                    next.insert({r, start});
            const bool continued = !next.empty();
            for (int r = 0; r < 2; r++)
                if (matches(taps[r][j], x, o, begin, kBlock, begin))
                    next.insert({r, begin});
            ASSERT_FALSE(next.empty()) << "output " << j << " block " << b << " is neither response";
            restarts += !continued;
            hypotheses = std::move(next);
        }
        std::printf("output %d: %zu certain restarts, %zu busy blocks of %zu\n", j, restarts, busy, kBlocks);
        EXPECT_GT(restarts, 10u) << "output " << j;   // the replacement really happened during audio
        // The loader holds a slot for a set of up to 20001 samples, then sleeps 200 us: the audio
        // loop, which never waits, still hears most blocks (about 70 % here, about half under
        // ThreadSanitizer); a slot that stayed taken or a process that gave up would not.
        EXPECT_LT(busy, kBlocks * 3 / 4) << "output " << j;
        silent += busy;
    }
    EXPECT_EQ(convolver.droppedBlocks(), silent);
}

} // namespace
