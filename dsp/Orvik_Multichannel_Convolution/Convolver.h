// The library's public convolution engine: N inputs into M outputs (every output is the sum of
// every input convolved with the response of that input-output pair), or N parallel channels each
// with its own response. It works in single precision inside and offers double-precision
// processing and response setting. Processing runs with flush-to-zero and denormals-are-zero on
// (the caller's floating-point control word is restored before returning) and draws its scratch
// memory from a lock-guarded slot that only grows.
//
// Every input is transformed once per hop for all outputs: the pairs of one input share one
// ConvolveInput (see MonoConvolve), and each keeps its own response and accumulators.
//
// The engine's use: Convolver(1, 2, kLatencyZero); set(0, j, const double *, length, true) and
// process(const double **, double **, 1, 2, frames) from the audio thread; reset() possibly from
// the main thread.
#pragma once

#include "dsp/Orvik_Multichannel_Convolution/ConvolveLatencyMode.h"
#include "dsp/Orvik_Multichannel_Convolution/ConvolveStatus.h"
#include "dsp/Orvik_Multichannel_Convolution/MemorySwap.h"
#include "dsp/Orvik_Multichannel_Convolution/NToMonoConvolve.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vexmora
{

class Convolver
{
public:
    // The same enumeration as the inner classes take; passed on unchanged.
    using LatencyMode = t_convolve_latency_mode;
    static constexpr LatencyMode kLatencyZero = ::kLatencyZero;
    static constexpr LatencyMode kLatencyShort = ::kLatencyShort;
    static constexpr LatencyMode kLatencyMedium = ::kLatencyMedium;

    // Any non-real-time thread. N-to-M form: numIns (0 counts as 1) inputs into numOuts outputs;
    // every pair silent until set.
    Convolver(uint32_t numIns, uint32_t numOuts, LatencyMode latency);

    // Any non-real-time thread. Parallel form: numChannels (0 counts as 1) channels, input j to
    // output j; a pair (i, j) with i != j does not exist (kConvolveInputOutOfRange).
    Convolver(uint32_t numChannels, LatencyMode latency);

    // Any thread but one running process(): waits for a process() in progress, then frees.
    virtual ~Convolver();

    Convolver(const Convolver &) = delete;
    Convolver &operator=(const Convolver &) = delete;

    // Any thread, the audio thread included; spins on the pair's slot (never held long by
    // process). The response of pair (input, output) becomes impulse (length samples; null with 0
    // for none) and applies from the next process() on, which starts it from silence. With resize
    // a response of any length is taken whole (the pair's largest partition is rebuilt, allocating
    // on this thread, when the length changed). Returns kConvolveOutputOutOfRange,
    // kConvolveInputOutOfRange, or the pair's status (kConvolveNoMemory: no memory, the pair is
    // silent; kConvolveTooLong: too long without resize, silent).
    [[nodiscard]] t_convolve_status set(uint32_t input, uint32_t output, const float *impulse, size_t length,
                                        bool resize);

    // The same from double samples: converted into a temporary float copy allocated and freed on
    // this thread. kConvolveNoMemory when that copy cannot be had (the pair is unchanged).
    [[nodiscard]] t_convolve_status set(uint32_t input, uint32_t output, const double *impulse, size_t length,
                                        bool resize);

    // Any thread. Removes every pair's response / one pair's (nothing when the output is out of
    // range).
    void clear(bool resize);
    void clear(uint32_t input, uint32_t output, bool resize);

    // Any thread; a process() meeting a reset in progress lacks the pairs being reset for that
    // block and does not wait. Every section restarts from silence; responses stay.
    void reset();
    // kConvolveOutputOutOfRange / kConvolveInputOutOfRange, else kConvolveNoError.
    [[nodiscard]] t_convolve_status reset(uint32_t input, uint32_t output);

    // Any thread. Rebuilds the pair's largest partition for length and silences the pair until the
    // next set(). kConvolveInputOutOfRange when the output is out of range (as for an input),
    // kConvolveNoMemory when no partition could be built.
    [[nodiscard]] t_convolve_status resize(uint32_t input, uint32_t output, size_t length);

    // Audio thread. Writes count samples to every output below min(numOuts, outputs of the
    // convolver). Every input is converted before any output is written, so outputs may be the
    // input arrays. Allocates only when count exceeds every earlier count (the scratch grows); when
    // that allocation fails the outputs are set to zero. Outputs whose input is missing (parallel
    // form with fewer inputs given) are set to zero. The control word is unchanged afterwards.
    void process(const double *const *inputs, double **outputs, uint32_t numIns, uint32_t numOuts, size_t count);

    // Audio thread. The same in single precision, straight into the outputs, which therefore
    // must not be the input arrays.
    void process(const float *const *inputs, float **outputs, uint32_t numIns, uint32_t numOuts, size_t count);

    // Any thread. The shape fixed at construction.
    uint32_t numIns() const { return mNumIns; }
    uint32_t numOuts() const { return mNumOuts; }
    bool isNToM() const { return mNToM; }

    // Any thread. How many times a pair's part of a block was output as silence because its slot
    // was busy (a set, reset, resize or clear of that pair ran on another thread during the
    // process call): one per pair and block. Never reset.
    uint64_t droppedBlocks() const { return mDroppedBlocks.load(std::memory_order_relaxed); }

private:
    // Both process forms: takes the scratch slot (growing it for count), lets prepare fill the
    // input temps, then, with flush-to-zero on, runs every pair of the active inputs and outputs
    // over the float inputs `ins`, adding each output into target(j, offset) and handing it to
    // finish(j, offset, samples) piece by piece; outputs without a pair to run are zeroed. With no
    // scratch every active output is zeroed.
    template <typename T, typename Prepare, typename Target, typename Finish>
    void processOutputs(T **outputs, size_t activeIns, size_t activeOuts, size_t count, Prepare prepare,
                        const float *const *ins, Target target, Finish finish);
    void startPairs(size_t activeIns, size_t activeOuts);
    std::vector<ConvolveInput *> makeInputs(LatencyMode latency);
    void tempSetup(float *block, size_t size);
    void setMXCSR();
    void resetMXCSR();
    [[nodiscard]] t_convolve_status setPair(uint32_t input, uint32_t output, const float *impulse, size_t length, bool resize);

    uint32_t mNumIns;                                          // inputs, at least 1
    uint32_t mNumOuts;                                         // outputs
    bool mNToM;                                                // N-to-M form (false: parallel form)
    std::vector<float *> mInputTemps;                          // each input converted to float; point
                                                               // into the scratch block [size() floats]
    float *mWorkBuffer;                                        // one section's output [size() floats]
    float *mAccumBuffer;                                       // the double process's accumulator
                                                               // [size() floats]
    MemorySwap<float> mScratch;                                // (mNumIns + 2) x size() floats from
                                                               // malloc; grows only; size() in
                                                               // [samples per channel]
    std::vector<std::unique_ptr<ConvolveInput>> mInputs;       // the hop spectra of each input
                                                               // (parallel: channel); null when it
                                                               // could not be built
    std::vector<std::unique_ptr<NToMonoConvolve>> mConvolvers; // one per output (parallel: channel);
                                                               // null when it could not be built
    std::vector<PairRun> mRuns;                                // the pairs of the call in progress,
                                                               // input by input (capacity: every pair)
    std::vector<uint8_t> mInputRunning;                        // per input: it runs in this call
    std::atomic<uint64_t> mDroppedBlocks;                      // see droppedBlocks() [pair blocks]
    uint32_t mSavedMXCSR;                                      // the caller's control word while
                                                               // a process call runs
};

} // namespace Vexmora
