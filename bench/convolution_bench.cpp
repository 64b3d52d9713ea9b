// The zero-latency convolver as the engine uses it, Convolver(1 in, 2 out, kLatencyZero) with
// double samples, against zita-convolver with 64-sample blocks and smallest partitions (its
// output for a block needs the whole block: 64 samples of latency at any block size) on the same
// responses:
//  - steady-state CPU per second of audio (process CPU time, which includes zita's worker
//    threads; zita's calling thread alone is shown too), block sizes 32 .. 1024 x response
//    lengths 1000 .. 480000 samples at 48 kHz;
//  - the distribution of single 64-sample block times, blocks paced at their real period as
//    audio callbacks come (wall clock, and the thread's CPU time), with every partitioned
//    convolver forced to the same start phase (all hop boundaries together: the worst case) and
//    with random phases;
//  - the cost of set() with a new length (rebuilding the largest partitions) on the calling thread.
// Before timing, both convolvers' outputs are checked against a direct double-precision
// convolution. At the end a table prints our CPU over zita's per response length.
// --skip_check leaves the check out (for profiling).
#include "dsp/Orvik_Multichannel_Convolution/Convolver.h"
#include "tests/dsp/Orvik_Multichannel_Convolution/ConvolutionReference.h"

#include <benchmark/benchmark.h>

#ifndef BRISAMUND_NO_ZITA
#include <zita-convolver.h>
#endif

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 48000.0;         // [Hz]
constexpr size_t kSecond = 48000;         // [samples]
constexpr size_t kZitaQuantum = 64;       // zita's block and latency [samples]
constexpr double kBudget64 = 64.0 / kRate; // one block period [s]

using Vexmora::Convolver;
using Vexmora::PartitionedConvolve;

const size_t kLengths[] = {1000, 12000, 48000, 96000, 480000};   // [samples]
const size_t kBlocks[] = {32, 64, 128, 256, 512, 1024};          // [samples]

double processCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double threadCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Responses
{
    std::vector<double> left, right;
    std::vector<float> leftF, rightF;
};

const Responses &responses(size_t length)
{
    static std::map<size_t, Responses> cache;
    Responses &r = cache[length];
    if (r.left.empty())
    {
        r.left = convtest::decayingResponse(length, unsigned(length));
        r.right = convtest::decayingResponse(length, unsigned(length) + 1);
        r.leftF.assign(r.left.begin(), r.left.end());
        r.rightF.assign(r.right.begin(), r.right.end());
    }
    return r;
}

const std::vector<double> &input()
{
    static const std::vector<double> x = convtest::noise(kSecond, 7);
    return x;
}

std::unique_ptr<Convolver> makeOurs(size_t length)
{
    const Responses &r = responses(length);
    auto c = std::make_unique<Convolver>(1, 2, Convolver::kLatencyZero);
    c->set(0, 0, r.left.data(), length, true);
    c->set(0, 1, r.right.data(), length, true);
    std::vector<double> l(1024), rr(1024);
    const double *in[1] = {input().data()};
    double *out[2] = {l.data(), rr.data()};
    c->process(in, out, 1, 2, 1024);   // the first block of the largest size grows the scratch
    return c;
}

#ifndef BRISAMUND_NO_ZITA
// zita's worker threads run with SCHED_OTHER: with SCHED_FIFO and no real-time rights it starts
// no threads and silently computes wrong output. A block's output comes from process() on that
// same block (64 samples of latency for a caller that delivers whole blocks), so its output is
// compared without further delay.
std::unique_ptr<Convproc> makeZita(size_t length)
{
    const Responses &r = responses(length);
    auto z = std::make_unique<Convproc>();
    if (z->configure(1, 2, uint32_t(length), kZitaQuantum, kZitaQuantum, Convproc::MAXPART, 1.0f) != 0)
        return nullptr;
    z->impdata_create(0, 0, 1, const_cast<float *>(r.leftF.data()), 0, int32_t(length));
    z->impdata_create(0, 1, 1, const_cast<float *>(r.rightF.data()), 0, int32_t(length));
    if (z->start_process(0, SCHED_OTHER) != 0)
        return nullptr;
    // Blocks processed before its worker threads run are lost from the later partitions (the
    // output is wrong from tap 64 on): give them time to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return z;
}

void stopZita(Convproc &z)
{
    z.stop_process();
    while (!z.check_stop())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    z.cleanup();
}
#endif

// --- correctness check against a direct convolution ---------------------------------------------

double relativeError(const std::vector<double> &got, const std::vector<double> &want, size_t latency)
{
    double err = 0.0, peak = 0.0;
    for (size_t n = latency; n < got.size(); n++)
    {
        err = std::max(err, std::fabs(got[n] - want[n - latency]));
        peak = std::max(peak, std::fabs(want[n - latency]));
    }
    return err / std::max(peak, 1e-30);
}

void checkOutputs()
{
    std::printf("Output check against a direct double-precision convolution (max error / peak):\n");
    for (size_t length : kLengths)
    {
        const Responses &r = responses(length);
        // Sparse input (one impulse somewhere in every 997 samples) keeps the direct reference of a
        // long response cheap while every tap meets input.
        const std::vector<double> x = convtest::sparseNoise((length + 20000) / kZitaQuantum * kZitaQuantum, 0, 997, 99);
        const std::vector<double> refL = convtest::directConvolution(x, r.left, x.size());
        const std::vector<double> refR = convtest::directConvolution(x, r.right, x.size());

        std::vector<double> l(x.size()), rr(x.size());
        {
            auto c = makeOurs(length);
            c->reset();
            for (size_t done = 0; done < x.size(); done += 64)
            {
                const double *in[1] = {x.data() + done};
                double *out[2] = {l.data() + done, rr.data() + done};
                c->process(in, out, 1, 2, std::min<size_t>(64, x.size() - done));
            }
        }
        std::printf("  %7zu samples: ours %.2e / %.2e", length, relativeError(l, refL, 0), relativeError(rr, refR, 0));
#ifndef BRISAMUND_NO_ZITA
        auto z = makeZita(length);
        if (!z)
        {
            std::printf("   zita: could not start\n");
            continue;
        }
        std::fill(l.begin(), l.end(), 0.0);
        std::fill(rr.begin(), rr.end(), 0.0);
        for (size_t done = 0; done + kZitaQuantum <= x.size(); done += kZitaQuantum)
        {
            float *zin = z->inpdata(0);
            for (size_t i = 0; i < kZitaQuantum; i++)
                zin[i] = float(x[done + i]);
            z->process(true);
            for (size_t i = 0; i < kZitaQuantum; i++)
            {
                l[done + i] = z->outdata(0)[i];
                rr[done + i] = z->outdata(1)[i];
            }
        }
        stopZita(*z);
        std::printf("   zita %.2e / %.2e", relativeError(l, refL, 0),
                    relativeError(rr, refR, 0));
#endif
        std::printf("\n");
    }
}

// --- steady-state CPU ---------------------------------------------------------------------------

std::map<size_t, double> gOursAt64, gZita;   // CPU seconds per second of audio, by response length

// One iteration is one second of audio in blocks of `block`.
void ours(benchmark::State &state, size_t block, size_t length)
{
    auto c = makeOurs(length);
    const std::vector<double> &x = input();
    std::vector<double> l(block), r(block);
    double *out[2] = {l.data(), r.data()};
    const double start = processCpuSeconds();
    for (auto _ : state)
    {
        for (size_t done = 0; done + block <= kSecond; done += block)
        {
            const double *in[1] = {x.data() + done};
            c->process(in, out, 1, 2, block);
        }
        benchmark::DoNotOptimize(l.data());
    }
    const double perSecond = (processCpuSeconds() - start) / double(state.iterations()) *
                             double(kSecond) / double(kSecond / block * block);
    state.counters["cpu_s_per_audio_s"] = perSecond;
    if (block == 64)
        gOursAt64[length] = perSecond;
}

#ifndef BRISAMUND_NO_ZITA
std::map<size_t, double> gZitaCaller;   // the calling thread's share of zita's CPU, by length

void zita(benchmark::State &state, size_t length)
{
    auto z = makeZita(length);
    if (!z)
    {
        state.SkipWithError("zita-convolver did not start");
        return;
    }
    const std::vector<double> &x = input();
    const double start = processCpuSeconds(), startThread = threadCpuSeconds();
    for (auto _ : state)
    {
        for (size_t done = 0; done + kZitaQuantum <= kSecond; done += kZitaQuantum)
        {
            float *zin = z->inpdata(0);
            for (size_t i = 0; i < kZitaQuantum; i++)
                zin[i] = float(x[done + i]);
            z->process(true);
            benchmark::DoNotOptimize(z->outdata(0)[0]);
        }
    }
    const double perSecond = (processCpuSeconds() - start) / double(state.iterations());
    const double callerPerSecond = (threadCpuSeconds() - startThread) / double(state.iterations());
    state.counters["cpu_s_per_audio_s"] = perSecond;
    state.counters["caller_cpu_s_per_audio_s"] = callerPerSecond;
    gZita[length] = perSecond;
    gZitaCaller[length] = callerPerSecond;
    stopZita(*z);
}
#endif

// --- single-block times -------------------------------------------------------------------------

struct Distribution
{
    double max, p999, p99, median;   // [s]
};

Distribution distribution(std::vector<double> &times)
{
    std::sort(times.begin(), times.end());
    auto at = [&](double q) { return times[std::min(times.size() - 1, size_t(q * double(times.size())))]; };
    return {times.back(), at(0.999), at(0.99), at(0.5)};
}

// Wall-clock times include preemption by other processes; the thread's CPU time per block does
// not (but still includes cold caches after the pause between blocks).
void report(benchmark::State &state, std::vector<double> &wall, std::vector<double> &cpu)
{
    const Distribution d = distribution(wall), c = distribution(cpu);
    state.counters["max_us"] = d.max * 1e6;
    state.counters["p99.9_us"] = d.p999 * 1e6;
    state.counters["p99_us"] = d.p99 * 1e6;
    state.counters["median_us"] = d.median * 1e6;
    state.counters["max_of_period"] = d.max / kBudget64;
    state.counters["cpu_max_us"] = c.max * 1e6;
    state.counters["cpu_p99.9_us"] = c.p999 * 1e6;
}

// Blocks of 64 samples paced at their real period (as an audio callback would come), each timed
// on its own: kPacedSeconds of audio.
constexpr size_t kPacedSeconds = 5;
constexpr size_t kPacedBlocks = kPacedSeconds * kSecond / 64;

template <typename Block> void pacedBlockTimes(benchmark::State &state, Block &&block)
{
    std::vector<double> wall, cpu;
    wall.reserve(kPacedBlocks);
    cpu.reserve(kPacedBlocks);
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(kBudget64));
    for (auto _ : state)
    {
        auto deadline = std::chrono::steady_clock::now();
        for (size_t b = 0; b < kPacedBlocks; b++)
        {
            std::this_thread::sleep_until(deadline);
            const double c0 = threadCpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            block(b);
            wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            cpu.push_back(threadCpuSeconds() - c0);
            deadline += period;
        }
    }
    report(state, wall, cpu);
}

// samePhase: every partitioned convolver starts its hop at the same sample, so the transforms of
// all sizes and both outputs fall into the same blocks (the worst case).
void oursBlockTimes(benchmark::State &state, size_t length, bool samePhase)
{
    PartitionedConvolve::forceStartPhase(samePhase ? 0 : PartitionedConvolve::kRandomPhase);
    auto c = makeOurs(length);
    const std::vector<double> &x = input();
    std::vector<double> l(64), r(64);
    double *out[2] = {l.data(), r.data()};
    pacedBlockTimes(state, [&](size_t b) {
        const double *in[1] = {x.data() + (b * 64) % kSecond};
        c->process(in, out, 1, 2, 64);
    });
    PartitionedConvolve::forceStartPhase(PartitionedConvolve::kRandomPhase);
}

#ifndef BRISAMUND_NO_ZITA
void zitaBlockTimes(benchmark::State &state, size_t length)
{
    auto z = makeZita(length);
    if (!z)
    {
        state.SkipWithError("zita-convolver did not start");
        return;
    }
    const std::vector<double> &x = input();
    pacedBlockTimes(state, [&](size_t b) {
        float *zin = z->inpdata(0);
        for (size_t i = 0; i < 64; i++)
            zin[i] = float(x[(b * 64 + i) % kSecond]);
        z->process(true);
    });
    stopZita(*z);
}
#endif

// --- set() on the audio thread ------------------------------------------------------------------

// Both outputs get a response whose length differs from the one before (alternating length and
// length - 1), so every call rebuilds the largest partition; with sameLength only the transforms.
void setCost(benchmark::State &state, size_t length, bool newLength)
{
    auto c = makeOurs(length);
    const Responses &r = responses(length);
    size_t k = 0;
    for (auto _ : state)
    {
        const size_t n = newLength && (k++ & 1) ? length - 1 : length;
        c->set(0, 0, r.left.data(), n, true);
        c->set(0, 1, r.right.data(), n, true);
    }
}

void printRatios()
{
    std::printf("\nSteady-state CPU per second of audio: ours at 64-sample blocks (zero latency) vs "
                "zita-convolver at 64-sample blocks\n(zita total: all its threads; caller: the "
                "processing thread alone):\n");
    std::printf("  %8s %10s %10s %10s %12s %12s\n", "length", "ours", "zita", "caller", "ours/zita", "ours/caller");
    for (size_t length : kLengths)
    {
        const auto o = gOursAt64.find(length);
        if (o == gOursAt64.end())
            continue;
        std::printf("  %8zu %10.5f", length, o->second);
#ifndef BRISAMUND_NO_ZITA
        const auto z = gZita.find(length), zc = gZitaCaller.find(length);
        if (z != gZita.end() && zc != gZitaCaller.end())
            std::printf(" %10.5f %10.5f %12.2f %12.2f", z->second, zc->second, o->second / z->second,
                        o->second / zc->second);
#endif
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char **argv)
{
#ifdef BRISAMUND_NO_ZITA
    std::printf("zita-convolver was not found when the benchmark was configured: its rows and ratios are missing\n");
#endif
    // --skip_check leaves out the output check (for profiling the timed part alone).
    bool check = true;
    for (int i = 1; i < argc; i++)
    {
        if (std::string(argv[i]) == "--skip_check")
        {
            check = false;
            for (int k = i; k + 1 < argc; k++)
                argv[k] = argv[k + 1];
            argc--;
            break;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (check)
        checkOutputs();

    for (size_t length : kLengths)
    {
        for (size_t block : kBlocks)
            benchmark::RegisterBenchmark(("CPUPerAudioSecond/ours/block:" + std::to_string(block) +
                                          "/length:" + std::to_string(length)).c_str(),
                                         ours, block, length)
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime()
                ->MinTime(0.3);
#ifndef BRISAMUND_NO_ZITA
        benchmark::RegisterBenchmark(("CPUPerAudioSecond/zita/block:64/length:" + std::to_string(length)).c_str(),
                                     zita, length)
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->MinTime(0.3);
#endif
    }
    for (size_t length : {size_t(96000), size_t(480000)})
    {
        benchmark::RegisterBenchmark(("BlockTimes/ours/same_phase/length:" + std::to_string(length)).c_str(),
                                     oursBlockTimes, length, true)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BlockTimes/ours/random_phase/length:" + std::to_string(length)).c_str(),
                                     oursBlockTimes, length, false)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
#ifndef BRISAMUND_NO_ZITA
        benchmark::RegisterBenchmark(("BlockTimes/zita/length:" + std::to_string(length)).c_str(), zitaBlockTimes,
                                     length)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
#endif
    }
    for (size_t length : {size_t(12000), size_t(48000), size_t(96000), size_t(480000)})
    {
        benchmark::RegisterBenchmark(("SetResponse/new_length/length:" + std::to_string(length)).c_str(), setCost,
                                     length, true)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("SetResponse/same_length/length:" + std::to_string(length)).c_str(), setCost,
                                     length, false)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }

    benchmark::RunSpecifiedBenchmarks();
    printRatios();
    benchmark::Shutdown();
    return 0;
}
