// The zero-latency convolver as the engine uses it, Convolver(1 in, 2 out, kLatencyZero) with
// double samples, against zita-convolver with 64-sample blocks and smallest partitions (its
// output for a block needs the whole block: 64 samples of latency at any block size) on the same
// responses. The calling thread is pinned to one core (--core=N, default the last core the process
// may use); zita runs twice: with every thread on that core ("one core": its worker threads are
// started while the caller is pinned, so they inherit it) and with its workers free to run on any
// core ("free"). Every measured run first warms up for the response's length plus one second.
//  - CPUPerAudioSecond: steady-state CPU time per second of audio (process CPU time, which
//    includes zita's workers; zita's calling thread alone too), block sizes 32 .. 1024 x response
//    lengths 1000 .. 480000 samples at 48 kHz; five repetitions interleaved at random, medians.
//  - BlockTimes: single 64-sample blocks paced at their real period, as audio callbacks come, for
//    --paced_seconds (default 8): wall time and the calling thread's CPU time
//    (CLOCK_THREAD_CPUTIME_ID) per block, as p50 / p99 / p99.9 / max and the repeatable worst (the
//    largest over the 128 block positions of a 8192-sample cycle of the median over the cycles:
//    the machine's preemptions drop out of it), as fractions of the 1.333 ms period; ours with
//    every partitioned convolver forced to start phase 0 (every hop boundary together: the worst
//    case) and with random phases.
//  - SetResponse: the cost of set() with a new length (rebuilding the largest partitions) and the
//    same length on the calling thread.
// Before timing, both convolvers' outputs are checked against a direct double-precision
// convolution; the program exits with status 1 when either is off by more than 1e-5 of the peak.
// At the end it prints the CPU ratios, the block-time table and where each goal lands.
// --skip_check leaves the check out (for profiling). --smoke runs each steady-state CPU benchmark
// once, without its minimum time and repetitions, and the paced ones for one second: the checks
// and the code paths of a full run, no figure worth reading (`make test` runs it so).
#include "dsp/Orvik_Multichannel_Convolution/Convolver.h"
#include "bench/BenchFlags.h"
#include "tests/support/ConvolutionReference.h"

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
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 48000.0;           // [Hz]
constexpr size_t kSecond = 48000;           // [samples]
constexpr size_t kBlock = 64;               // the paced block and zita's quantum [samples]
constexpr double kPeriod = kBlock / kRate;  // one block period [s]
constexpr size_t kCycle = 8192 / kBlock;    // blocks in one hop of the largest partitions (both)
constexpr double kTolerance = 1e-5;         // of the peak: the tests' bound
constexpr int kRepetitions = 5;             // runs of each steady-state CPU benchmark

using Vexmora::Convolver;
using Vexmora::PartitionedConvolve;

const size_t kLengths[] = {1000, 12000, 48000, 96000, 480000};   // [samples]
const size_t kBlocks[] = {32, 64, 128, 256, 512, 1024};          // [samples]
const size_t kPacedLengths[] = {96000, 480000};                  // [samples]

int gCore = -1;                 // the core the calling thread runs on
cpu_set_t gAllCores;            // the process's affinity at start
size_t gPacedSeconds = 8;       // [s] of paced blocks per run
bool gSmoke = false;            // --smoke: each benchmark run once, for its checks only

double clockSeconds(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}
double processCpuSeconds() { return clockSeconds(CLOCK_PROCESS_CPUTIME_ID); }
double threadCpuSeconds() { return clockSeconds(CLOCK_THREAD_CPUTIME_ID); }

bool pinCaller(const cpu_set_t &set) { return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0; }

cpu_set_t oneCore()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(gCore, &set);
    return set;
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

// Samples of warm-up before timing: the whole response has passed, plus a second.
size_t warmUpSamples(size_t length) { return (length + kSecond + kBlock - 1) / kBlock * kBlock; }

// A convolver with both responses set, warmed up. samePhase: every partitioned convolver starts
// its hop at the same sample, so the transforms of all sizes fall into the same blocks.
std::unique_ptr<Convolver> makeOurs(size_t length, bool samePhase = false)
{
    const Responses &r = responses(length);
    auto c = std::make_unique<Convolver>(1, 2, Convolver::kLatencyZero);
    if (c->set(0, 0, r.left.data(), length, true) != kConvolveNoError ||
        c->set(0, 1, r.right.data(), length, true) != kConvolveNoError)
        return nullptr;
    PartitionedConvolve::forceStartPhase(samePhase ? 0 : PartitionedConvolve::kRandomPhase);
    std::vector<double> l(1024), rr(1024);
    double *out[2] = {l.data(), rr.data()};
    for (size_t done = 0; done < warmUpSamples(length); done += 1024)
    {
        const double *in[1] = {input().data() + done % (kSecond - 1024)};
        c->process(in, out, 1, 2, 1024);   // the first block restarts every section, grows the scratch
    }
    PartitionedConvolve::forceStartPhase(PartitionedConvolve::kRandomPhase);
    return c;
}

#ifndef BRISAMUND_NO_ZITA
// zita's worker threads run with SCHED_OTHER: with SCHED_FIFO and no real-time rights it starts
// no threads and silently computes wrong output. A block's output comes from process() on that
// same block (64 samples of latency for a caller that delivers whole blocks). The workers inherit
// the caller's affinity when they start: oneCore keeps them on the caller's core.
std::unique_ptr<Convproc> makeZita(size_t length, bool oneCoreOnly)
{
    const Responses &r = responses(length);
    auto z = std::make_unique<Convproc>();
    if (z->configure(1, 2, uint32_t(length), kBlock, kBlock, Convproc::MAXPART, 1.0f) != 0)
        return nullptr;
    z->impdata_create(0, 0, 1, const_cast<float *>(r.leftF.data()), 0, int32_t(length));
    z->impdata_create(0, 1, 1, const_cast<float *>(r.rightF.data()), 0, int32_t(length));
    pinCaller(oneCoreOnly ? oneCore() : gAllCores);
    const bool started = z->start_process(0, SCHED_OTHER) == 0;
    pinCaller(oneCore());
    if (!started)
        return nullptr;
    // Blocks processed before its worker threads run are lost from the later partitions: give them
    // time to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return z;
}

void zitaBlock(Convproc &z, const double *x)
{
    float *in = z.inpdata(0);
    for (size_t i = 0; i < kBlock; i++)
        in[i] = float(x[i]);
    z.process(true);
}

void warmUpZita(Convproc &z, size_t length)
{
    for (size_t done = 0; done < warmUpSamples(length); done += kBlock)
        zitaBlock(z, input().data() + done % kSecond);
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

double relativeError(const std::vector<double> &got, const std::vector<double> &want)
{
    return convtest::maxError(got, want) / std::max(convtest::peak(want), 1e-30);
}

// Returns false when either convolver is off.
bool checkOutputs()
{
    std::printf("Output check against a direct double-precision convolution (max error / peak, left / right):\n");
    bool ok = true;
    for (size_t length : kLengths)
    {
        const Responses &r = responses(length);
        // Sparse input (one impulse somewhere in every 997 samples) keeps the direct reference of a
        // long response cheap while every tap meets input.
        const std::vector<double> x = convtest::sparseNoise((length + 20000) / kBlock * kBlock, 0, 997, 99);
        const std::vector<double> refL = convtest::directConvolution(x, r.left, x.size());
        const std::vector<double> refR = convtest::directConvolution(x, r.right, x.size());

        std::vector<double> l(x.size()), rr(x.size());
        {
            auto c = makeOurs(length);
            if (!c)
            {
                std::printf("  %7zu samples: ours could not be set\n", length);
                return false;
            }
            c->reset();
            for (size_t done = 0; done < x.size(); done += kBlock)
            {
                const double *in[1] = {x.data() + done};
                double *out[2] = {l.data() + done, rr.data() + done};
                c->process(in, out, 1, 2, kBlock);
            }
        }
        const double ourL = relativeError(l, refL), ourR = relativeError(rr, refR);
        ok = ok && ourL <= kTolerance && ourR <= kTolerance;
        std::printf("  %7zu samples: ours %.2e / %.2e", length, ourL, ourR);
#ifndef BRISAMUND_NO_ZITA
        auto z = makeZita(length, false);
        if (!z)
        {
            std::printf("   zita: could not start\n");
            return false;
        }
        for (size_t done = 0; done < x.size(); done += kBlock)
        {
            zitaBlock(*z, x.data() + done);
            for (size_t i = 0; i < kBlock; i++)
            {
                l[done + i] = z->outdata(0)[i];
                rr[done + i] = z->outdata(1)[i];
            }
        }
        stopZita(*z);
        const double zitaL = relativeError(l, refL), zitaR = relativeError(rr, refR);
        ok = ok && zitaL <= kTolerance && zitaR <= kTolerance;
        std::printf("   zita %.2e / %.2e", zitaL, zitaR);
#endif
        std::printf("\n");
    }
    if (!ok)
        std::printf("MISMATCH: an output is off by more than %.0e of its peak\n", kTolerance);
    return ok;
}

// --- steady-state CPU ---------------------------------------------------------------------------

// [CPU s per audio s] by response length, one value per repetition; the summary takes medians.
std::map<size_t, std::vector<double>> gOursAt64;
std::map<size_t, std::vector<double>> gZitaOneCore, gZitaFree;   // all of zita's threads
std::map<size_t, std::vector<double>> gZitaFreeCaller;           // zita's calling thread alone, workers free

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// One iteration is one second of audio in blocks of `block`.
void ours(benchmark::State &state, size_t block, size_t length)
{
    auto c = makeOurs(length);
    if (!c)
    {
        state.SkipWithError("set failed");
        return;
    }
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
    if (block == kBlock)
        gOursAt64[length].push_back(perSecond);
}

#ifndef BRISAMUND_NO_ZITA
void zita(benchmark::State &state, size_t length, bool oneCoreOnly)
{
    auto z = makeZita(length, oneCoreOnly);
    if (!z)
    {
        state.SkipWithError("zita-convolver did not start");
        return;
    }
    warmUpZita(*z, length);
    const std::vector<double> &x = input();
    const double start = processCpuSeconds(), startThread = threadCpuSeconds();
    for (auto _ : state)
    {
        for (size_t done = 0; done + kBlock <= kSecond; done += kBlock)
            zitaBlock(*z, x.data() + done);
        benchmark::DoNotOptimize(z->outdata(0)[0]);
    }
    const double perSecond = (processCpuSeconds() - start) / double(state.iterations());
    const double callerPerSecond = (threadCpuSeconds() - startThread) / double(state.iterations());
    state.counters["cpu_s_per_audio_s"] = perSecond;
    state.counters["caller_cpu_s_per_audio_s"] = callerPerSecond;
    (oneCoreOnly ? gZitaOneCore : gZitaFree)[length].push_back(perSecond);
    if (!oneCoreOnly)
        gZitaFreeCaller[length].push_back(callerPerSecond);
    stopZita(*z);
}
#endif

// --- single-block times -------------------------------------------------------------------------

// Fractions of the period.
struct Figures
{
    double p50, p99, p999, max, repeatable;
};

// The repeatable worst: for each of the kCycle block positions the median over the cycles, and
// the largest of those medians.
Figures figures(const std::vector<double> &times)
{
    std::vector<double> sorted(times);
    std::sort(sorted.begin(), sorted.end());
    auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))]; };
    double repeatable = 0.0;
    const size_t cycles = times.size() / kCycle;
    for (size_t p = 0; p < kCycle && cycles > 0; p++)
    {
        std::vector<double> column;
        for (size_t c = 0; c < cycles; c++)
            column.push_back(times[c * kCycle + p]);
        std::nth_element(column.begin(), column.begin() + column.size() / 2, column.end());
        repeatable = std::max(repeatable, column[column.size() / 2]);
    }
    return {at(0.5) / kPeriod, at(0.99) / kPeriod, at(0.999) / kPeriod, sorted.back() / kPeriod, repeatable / kPeriod};
}

struct BlockResult
{
    Figures cpu, wall;
};
std::map<std::pair<size_t, std::string>, BlockResult> gBlockResults;   // by length and convolver

// Blocks of 64 samples paced at their real period, each timed on its own. Wall-clock times include
// preemption by other processes; the thread's CPU time does not (but both include cold caches
// after the pause between blocks). The number of blocks is a whole number of cycles.
void pacedBlockTimes(benchmark::State &state, size_t length, const std::string &name,
                     const std::function<void(size_t)> &block)
{
    const size_t blocks = gPacedSeconds * kSecond / kBlock / kCycle * kCycle;
    std::vector<double> wall, cpu;
    wall.reserve(blocks);
    cpu.reserve(blocks);
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(kPeriod));
    for (auto _ : state)
    {
        auto deadline = std::chrono::steady_clock::now();
        for (size_t b = 0; b < blocks; b++)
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
    const BlockResult result{figures(cpu), figures(wall)};
    gBlockResults[{length, name}] = result;
    const std::pair<const char *, const Figures *> sets[] = {{"cpu_", &result.cpu}, {"wall_", &result.wall}};
    for (const auto &[prefix, f] : sets)
    {
        state.counters[std::string(prefix) + "p50"] = f->p50;
        state.counters[std::string(prefix) + "p99"] = f->p99;
        state.counters[std::string(prefix) + "p99.9"] = f->p999;
        state.counters[std::string(prefix) + "max"] = f->max;
        state.counters[std::string(prefix) + "repeatable"] = f->repeatable;
    }
}

void oursBlockTimes(benchmark::State &state, size_t length, bool samePhase)
{
    auto c = makeOurs(length, samePhase);
    if (!c)
    {
        state.SkipWithError("set failed");
        return;
    }
    const std::vector<double> &x = input();
    std::vector<double> l(kBlock), r(kBlock);
    double *out[2] = {l.data(), r.data()};
    pacedBlockTimes(state, length, samePhase ? "ours, phases aligned" : "ours, random phases", [&](size_t b) {
        const double *in[1] = {x.data() + (b * kBlock) % kSecond};
        c->process(in, out, 1, 2, kBlock);
    });
}

#ifndef BRISAMUND_NO_ZITA
void zitaBlockTimes(benchmark::State &state, size_t length, bool oneCoreOnly)
{
    auto z = makeZita(length, oneCoreOnly);
    if (!z)
    {
        state.SkipWithError("zita-convolver did not start");
        return;
    }
    warmUpZita(*z, length);
    const std::vector<double> &x = input();
    pacedBlockTimes(state, length, oneCoreOnly ? "zita, one core" : "zita, workers free",
                    [&](size_t b) { zitaBlock(*z, x.data() + (b * kBlock) % kSecond); });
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
        if (c->set(0, 0, r.left.data(), n, true) != kConvolveNoError ||
            c->set(0, 1, r.right.data(), n, true) != kConvolveNoError)
            state.SkipWithError("set failed");
    }
}

// --- summary ------------------------------------------------------------------------------------

void printSummary()
{
    std::printf("\nSteady-state CPU per second of audio, 64-sample blocks, medians of %d interleaved runs: ours (zero\n"
                "latency) against zita (one core: all its threads on the caller's core; free: its workers on any\n"
                "core, total and calling thread alone):\n",
                kRepetitions);
    std::printf("  %8s %9s %12s %12s %12s %13s %13s\n", "length", "ours", "zita 1 core", "zita free", "free caller",
                "ours/1 core", "ours/free");
    for (size_t length : kLengths)
    {
        const auto o = gOursAt64.find(length);
        if (o == gOursAt64.end())
            continue;
        std::printf("  %8zu %9.5f", length, median(o->second));
        const auto one = gZitaOneCore.find(length), free = gZitaFree.find(length),
                   caller = gZitaFreeCaller.find(length);
        if (one != gZitaOneCore.end() && free != gZitaFree.end() && caller != gZitaFreeCaller.end())
            std::printf(" %12.5f %12.5f %12.5f %13.2f %13.2f", median(one->second), median(free->second),
                        median(caller->second), median(o->second) / median(one->second),
                        median(o->second) / median(free->second));
        std::printf("\n");
    }

    std::printf("\n64-sample blocks paced at %.3f ms, fractions of the period (repeatable: the worst block "
                "position's median over %zu-block cycles):\n",
                kPeriod * 1e3, kCycle);
    std::printf("  %7s %-22s | %27s %6s %6s | %27s %6s %6s\n", "length", "convolver", "thread CPU: p50   p99  p99.9",
                "max", "repeat", "wall:       p50   p99  p99.9", "max", "repeat");
    for (const auto &[key, r] : gBlockResults)
        std::printf("  %7zu %-22s | %15.3f %5.3f %6.3f %6.3f %6.3f | %15.3f %5.3f %6.3f %6.3f %6.3f\n", key.first,
                    key.second.c_str(), r.cpu.p50, r.cpu.p99, r.cpu.p999, r.cpu.max, r.cpu.repeatable, r.wall.p50,
                    r.wall.p99, r.wall.p999, r.wall.max, r.wall.repeatable);

    std::printf("\nGoals (phases aligned; p99.9 and CPU against zita in this run):\n");
    for (size_t length : kPacedLengths)
    {
        const auto ours = gBlockResults.find({length, "ours, phases aligned"});
        if (ours == gBlockResults.end())
            continue;
        const Figures &c = ours->second.cpu;
        std::printf("  %7zu: worst block CPU %.3f (goal <= 0.25: %s), repeatable worst CPU %.3f (goal <= 0.10: %s)",
                    length, c.max, c.max <= 0.25 ? "met" : "NOT met", c.repeatable,
                    c.repeatable <= 0.10 ? "met" : "NOT met");
        for (const char *peer : {"zita, one core", "zita, workers free"})
        {
            const auto z = gBlockResults.find({length, peer});
            if (z != gBlockResults.end())
                std::printf("\n           p99.9 CPU %.3f vs %s %.3f (%s), wall %.3f vs %.3f (%s)", c.p999, peer,
                            z->second.cpu.p999, c.p999 <= z->second.cpu.p999 ? "met" : "NOT met",
                            ours->second.wall.p999, z->second.wall.p999,
                            ours->second.wall.p999 <= z->second.wall.p999 ? "met" : "NOT met");
        }
        const auto o = gOursAt64.find(length), one = gZitaOneCore.find(length);
        if (o != gOursAt64.end() && one != gZitaOneCore.end())
        {
            const double ratio = median(o->second) / median(one->second);
            std::printf("\n           CPU %.2fx zita's on one core (goal <= 0.5: %s)", ratio,
                        ratio <= 0.5 ? "met" : "NOT met");
        }
        std::printf("\n");
    }
}

// A steady-state CPU benchmark: process CPU time, kRepetitions runs of at least 0.3 s (one run
// of the library's minimum time with --smoke).
template <typename... Args> void cpuBenchmark(const std::string &name, Args... args)
{
    auto *b = benchmark::RegisterBenchmark(name.c_str(), args...)
                  ->Unit(benchmark::kMillisecond)
                  ->MeasureProcessCPUTime();
    if (!gSmoke)
        b->MinTime(0.3)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
}

// A paced block-time benchmark: one run of --paced_seconds.
template <typename... Args> void pacedBenchmark(const std::string &name, Args... args)
{
    benchmark::RegisterBenchmark(name.c_str(), args...)->Iterations(1)->Unit(benchmark::kMillisecond);
}

using benchflags::takeFlag;

} // namespace

int main(int argc, char **argv)
{
#ifdef BRISAMUND_NO_ZITA
    std::printf("zita-convolver was not found when the benchmark was configured: its rows and ratios are missing\n");
#endif
    const bool check = !takeFlag(argc, argv, "skip_check");
    std::string value;
    sched_getaffinity(0, sizeof(gAllCores), &gAllCores);
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
        if (CPU_ISSET(cpu, &gAllCores))
            gCore = cpu;
    if (takeFlag(argc, argv, "core", &value))
        gCore = std::atoi(value.c_str());
    if (takeFlag(argc, argv, "paced_seconds", &value))
        gPacedSeconds = std::max(1, std::atoi(value.c_str()));
    gSmoke = takeFlag(argc, argv, "smoke");
    if (gSmoke)
        gPacedSeconds = 1;
    // The repetitions of the CPU benchmarks run interleaved at random, so that a burst of load on a
    // shared machine spreads over all of them (a flag given on the command line comes later and wins).
    std::vector<char *> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    if (!pinCaller(oneCore()))
    {
        std::printf("cannot pin the calling thread to core %d\n", gCore);
        return 1;
    }
    std::printf("Calling thread pinned to core %d; warm-up of the response length plus 1 s before timing.\n", gCore);
    if (check && !checkOutputs())
        return 1;

    for (size_t length : kLengths)
    {
        for (size_t block : kBlocks)
            cpuBenchmark("CPUPerAudioSecond/ours/block:" + std::to_string(block) + "/length:" + std::to_string(length),
                         ours, block, length);
#ifndef BRISAMUND_NO_ZITA
        for (bool oneCoreOnly : {true, false})
            cpuBenchmark("CPUPerAudioSecond/zita_" + std::string(oneCoreOnly ? "one_core" : "free") +
                             "/block:64/length:" + std::to_string(length),
                         zita, length, oneCoreOnly);
#endif
    }
    for (size_t length : kPacedLengths)
    {
        for (bool samePhase : {true, false})
            pacedBenchmark("BlockTimes/ours/" + std::string(samePhase ? "aligned" : "random") +
                               "_phases/length:" + std::to_string(length),
                           oursBlockTimes, length, samePhase);
#ifndef BRISAMUND_NO_ZITA
        for (bool oneCoreOnly : {true, false})
            pacedBenchmark("BlockTimes/zita_" + std::string(oneCoreOnly ? "one_core" : "free") +
                               "/length:" + std::to_string(length),
                           zitaBlockTimes, length, oneCoreOnly);
#endif
    }
    for (size_t length : {size_t(12000), size_t(48000), size_t(96000), size_t(480000)})
    {
        for (bool newLength : {true, false})
            benchmark::RegisterBenchmark(("SetResponse/" + std::string(newLength ? "new" : "same") +
                                          "_length/length:" + std::to_string(length)).c_str(),
                                         setCost, length, newLength)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
    }

    benchmark::RunSpecifiedBenchmarks();
    printSummary();
    benchmark::Shutdown();
    return 0;
}
