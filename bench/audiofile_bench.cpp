// The audio-file writer: 100 000 stereo frames written interleaved in one call against the same
// frames written one channel at a time (each channel write reads its blocks of frames back and
// writes them once), for 16-bit integer and 32-bit float WAVE files; and the reader's channel
// read of the same file. Files go to /dev/shm when it is writable, so that the disk's speed does
// not enter the figures.
#include "dsp/IAudioFile.h"
#include "dsp/OAudioFile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Vexmora::BaseAudioFile;
using Vexmora::IAudioFile;
using Vexmora::OAudioFile;

// Times writing and reading of one stereo WAVE file, with the signals prepared once and shared by
// the benchmarks. Each benchmark creates the file at the same path, works on it in its loop and
// removes it afterwards, so they have to run one after another. Opening the file is part of the
// timed loop for writers and reader alike.
constexpr uint32_t kFrames = 100000;

// The process id keeps two bench processes from writing to the same file.
std::string benchPath()
{
    const std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return folder + "/brisamund-audiofile-bench-" + std::to_string(getpid()) + ".wav";
}

const std::vector<float> &channelSignal(int channel)
{
    // Built on the first call and kept, so the returned reference stays valid. The channel must be
    // 0 or 1; it is not checked.
    static const std::vector<float> signals[2] = {
        [] {
            std::vector<float> v(kFrames);
            for (uint32_t i = 0; i < kFrames; i++)
                v[i] = float(0.5 * std::sin(0.01 * i));
            return v;
        }(),
        [] {
            std::vector<float> v(kFrames);
            for (uint32_t i = 0; i < kFrames; i++)
                v[i] = float(0.25 * std::cos(0.003 * i));
            return v;
        }(),
    };
    return signals[channel];
}

void writeInterleaved(benchmark::State &state, BaseAudioFile::PCMFormat format)
{
    std::vector<float> interleaved(2 * kFrames);
    for (uint32_t i = 0; i < kFrames; i++)
    {
        // Frame i takes elements 2i and 2i + 1: frame 3 fills 6 and 7.
        interleaved[2 * i] = channelSignal(0)[i];
        interleaved[2 * i + 1] = channelSignal(1)[i];
    }
    const std::string path = benchPath();
    for (auto _ : state)
    {
        OAudioFile out;
        if (!out.open(path, BaseAudioFile::kFileTypeWAVE, format, 2, 44100.0) ||
            !out.writeInterleaved(interleaved.data(), kFrames))
            state.SkipWithError("write failed");
    }
    std::remove(path.c_str());
    // An item is one stereo frame, not one sample, so the rates of all three benchmarks compare
    // directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void writeChannels(benchmark::State &state, BaseAudioFile::PCMFormat format)
{
    const std::string path = benchPath();
    for (auto _ : state)
    {
        OAudioFile out;
        bool ok = out.open(path, BaseAudioFile::kFileTypeWAVE, format, 2, 44100.0);
        for (uint16_t c = 0; c < 2 && ok; c++)
        {
            // Both channels cover the same frames, so the position returns to frame 0 before each.
            // A failed open or write ends the loop through ok.
            out.seek(0);
            ok = out.writeChannel(channelSignal(c).data(), kFrames, c);
        }
        if (!ok)
            state.SkipWithError("write failed");
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void readChannels(benchmark::State &state, BaseAudioFile::PCMFormat format)
{
    const std::string path = benchPath();
    {
        // The inner scope destroys the writer before the reader opens the file. Only channel 0 is
        // written, since the samples read are not compared with anything.
        OAudioFile out;
        if (!out.open(path, BaseAudioFile::kFileTypeWAVE, format, 2, 44100.0) ||
            !out.writeChannel(channelSignal(0).data(), kFrames, 0))
        {
            state.SkipWithError("write failed");
            // SkipWithError does not leave the function, so the return keeps the loop from
            // running.
            return;
        }
    }
    std::vector<float> channel(kFrames);
    for (auto _ : state)
    {
        IAudioFile in(path);
        for (uint16_t c = 0; c < 2; c++)
        {
            in.seek(0);
            // Channel 1 overwrites channel 0 in the same buffer; DoNotOptimize keeps the compiler
            // from treating the result as unused.
            in.readChannel(channel.data(), kFrames, c);
        }
        benchmark::DoNotOptimize(channel.data());
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

// The label becomes part of the benchmark's name, as in writeInterleaved/int16, and the last
// argument is passed on as the format.
BENCHMARK_CAPTURE(writeInterleaved, int16, BaseAudioFile::kPCMInt16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writeChannels, int16, BaseAudioFile::kPCMInt16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writeInterleaved, float32, BaseAudioFile::kPCMFloat32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writeChannels, float32, BaseAudioFile::kPCMFloat32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readChannels, float32, BaseAudioFile::kPCMFloat32)->Unit(benchmark::kMillisecond);

} // namespace
