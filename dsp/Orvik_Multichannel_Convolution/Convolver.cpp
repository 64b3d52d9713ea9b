// Scratch and control word. A process call holds the scratch slot for its whole duration, so the
// control word saved in the object and the scratch pointers belong to that call alone. The word
// is saved and changed only once the call knows it will process, and restored only when it was
// saved: restoring a word never saved would load garbage (a zero word unmasks every floating-point
// exception and the next float division traps).
#include "dsp/Orvik_Multichannel_Convolution/Convolver.h"
#include "dsp/Orvik_Multichannel_Convolution/SampleConversion.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace Vexmora
{

namespace {

constexpr size_t kMaxImpulseLength = 16384;   // what every pair is first built for [samples]
constexpr uint32_t kFlushDenormals = 0x8040;  // flush-to-zero (bit 15), denormals-are-zero (bit 6)

// The scratch block comes from malloc, so mScratch is handed this matching release function
// together with it.
void freeFloats(float *block) { free(block); }

template <typename T> void zeroOutputs(T **outputs, size_t numOuts, size_t count)
{
    for (size_t j = 0; j < numOuts; j++)
        memset(outputs[j], 0, count * sizeof(T));
}

} // namespace

// Matrix form: each output gets a convolver with mNumIns pairs, and all of them share the inputs
// made here. A count of 0 inputs acts as 1. A convolver that could not be allocated stays as a
// null entry, which later calls test for.
Convolver::Convolver(uint32_t numIns, uint32_t numOuts, LatencyMode latency)
    : mNumIns(numIns ? numIns : 1), mNumOuts(numOuts), mNToM(true), mInputTemps(mNumIns, nullptr),
      mWorkBuffer(nullptr), mAccumBuffer(nullptr), mInputRunning(mNumIns, 0), mDroppedBlocks(0), mSavedMXCSR(0)
{
    const std::vector<ConvolveInput *> inputs = makeInputs(latency);
    mConvolvers.reserve(mNumOuts);
    for (uint32_t j = 0; j < mNumOuts; j++)
        mConvolvers.emplace_back(new (std::nothrow)
                                     NToMonoConvolve(mNumIns, kMaxImpulseLength, latency, inputs.data()));
    // Room for one entry per pair, the most startPairs can add, so that its push_back does not
    // allocate while audio is processed.
    mRuns.reserve(size_t(mNumIns) * mNumOuts);
}

// Parallel form: channel j has its own convolver with a single pair, fed by input j alone, so one
// run per output is enough.
Convolver::Convolver(uint32_t numChannels, LatencyMode latency)
    : mNumIns(numChannels ? numChannels : 1), mNumOuts(mNumIns), mNToM(false), mInputTemps(mNumIns, nullptr),
      mWorkBuffer(nullptr), mAccumBuffer(nullptr), mInputRunning(mNumIns, 0), mDroppedBlocks(0), mSavedMXCSR(0)
{
    const std::vector<ConvolveInput *> inputs = makeInputs(latency);
    mConvolvers.reserve(mNumOuts);
    for (uint32_t j = 0; j < mNumOuts; j++)
        mConvolvers.emplace_back(new (std::nothrow) NToMonoConvolve(1, kMaxImpulseLength, latency, &inputs[j]));
    mRuns.reserve(mNumOuts);
}

// mInputs keeps ownership and the returned pointers only borrow. An input that is missing or not
// valid is handed on as null.
std::vector<ConvolveInput *> Convolver::makeInputs(LatencyMode latency)
{
    std::vector<ConvolveInput *> inputs(mNumIns, nullptr);
    mInputs.reserve(mNumIns);
    for (uint32_t i = 0; i < mNumIns; i++)
    {
        mInputs.emplace_back(new (std::nothrow) ConvolveInput(latency));
        if (mInputs[i] && mInputs[i]->valid())
            inputs[i] = mInputs[i].get();
    }
    return inputs;
}

Convolver::~Convolver()
{
    // Takes the slot a process call holds throughout, so nothing is torn down under a running
    // call. The convolvers go before the inputs their pairs share.
    mScratch.acquire();
    mConvolvers.clear();
    mInputs.clear();
    mScratch.clear();
    mScratch.release();
}

// The caller has checked output. In the parallel form input - output is 0 only for the channel's
// own pair; any other combination wraps or stays above 0 (input 1, output 3 gives 4294967294) and
// so is out of range for a convolver with one input.
t_convolve_status Convolver::setPair(uint32_t input, uint32_t output, const float *impulse, size_t length, bool resize)
{
    NToMonoConvolve *convolver = mConvolvers[output].get();
    // Without a convolver there is nothing to clear, so an empty response succeeds and only a real
    // one fails.
    if (!convolver)
        return length > 0 ? kConvolveNoMemory : kConvolveNoError;
    return convolver->set(mNToM ? input : input - output, impulse, length, resize);
}

t_convolve_status Convolver::set(uint32_t input, uint32_t output, const float *impulse, size_t length, bool resize)
{
    if (output >= mNumOuts)
        return kConvolveOutputOutOfRange;
    return setPair(input, output, impulse, length, resize);
}

t_convolve_status Convolver::set(uint32_t input, uint32_t output, const double *impulse, size_t length, bool resize)
{
    if (output >= mNumOuts)
        return kConvolveOutputOutOfRange;
    // Handled before the allocation, so clearing a pair needs no memory and cannot fail for lack
    // of it.
    if (!impulse || length == 0)
        return setPair(input, output, nullptr, 0, resize);
    // Keeps the byte count below from wrapping: with a 64-bit size_t, 2^62 samples times 4 bytes
    // would become 0.
    if (length > std::numeric_limits<size_t>::max() / sizeof(float))
        return kConvolveNoMemory;
    const std::unique_ptr<float[], FreeDeleter> copy(static_cast<float *>(malloc(length * sizeof(float))));
    if (!copy)
        return kConvolveNoMemory;
    toFloat(impulse, copy.get(), length);
    return setPair(input, output, copy.get(), length, resize);
}

void Convolver::clear(bool resize)
{
    for (uint32_t j = 0; j < mNumOuts; j++)
    {
        if (mNToM)
        {
            for (uint32_t i = 0; i < mNumIns; i++)
                (void)setPair(i, j, nullptr, 0, resize);   // an empty response: no error to report
        }
        else
        {
            (void)setPair(j, j, nullptr, 0, resize);
        }
    }
}

void Convolver::clear(uint32_t input, uint32_t output, bool resize)
{
    if (output < mNumOuts)
        (void)setPair(input, output, nullptr, 0, resize);   // clear() reports nothing
}

void Convolver::reset()
{
    for (uint32_t j = 0; j < mNumOuts; j++)
    {
        // numIns() is asked of each convolver, so the same loop serves the matrix and the parallel
        // form.
        if (NToMonoConvolve *convolver = mConvolvers[j].get())
        {
            for (uint32_t i = 0; i < convolver->numIns(); i++)
                (void)convolver->reset(i);   // always kConvolveNoError: i is in range
        }
    }
}

t_convolve_status Convolver::reset(uint32_t input, uint32_t output)
{
    if (output >= mNumOuts)
        return kConvolveOutputOutOfRange;
    NToMonoConvolve *convolver = mConvolvers[output].get();
    // A missing convolver has no state to reset, so this is success, whereas resize reports the
    // missing memory.
    if (!convolver)
        return kConvolveNoError;
    return convolver->reset(mNToM ? input : input - output);
}

t_convolve_status Convolver::resize(uint32_t input, uint32_t output, size_t length)
{
    if (output >= mNumOuts)
        return kConvolveInputOutOfRange;
    NToMonoConvolve *convolver = mConvolvers[output].get();
    if (!convolver)
        return kConvolveNoMemory;
    return convolver->resize(mNToM ? input : input - output, length);
}

// Cuts the block into mNumIns + 2 runs of size floats: the inputs, then work, then accumulator.
// With 2 inputs and size 512 they start at 0, 512, 1024 and 1536. A null block makes every pointer
// null.
void Convolver::tempSetup(float *block, size_t size)
{
    for (uint32_t i = 0; i < mNumIns; i++)
        mInputTemps[i] = block ? block + i * size : nullptr;
    mWorkBuffer = block ? block + size_t(mNumIns) * size : nullptr;
    mAccumBuffer = block ? block + size_t(mNumIns + 1) * size : nullptr;
}

// Only adds the two flush bits and keeps the caller's masks and rounding: 0x1F80 becomes 0x9FC0.
// The register belongs to the thread, so the restore must happen on the same one.
void Convolver::setMXCSR()
{
    mSavedMXCSR = _mm_getcsr();
    _mm_setcsr(mSavedMXCSR | kFlushDenormals);
}

void Convolver::resetMXCSR() { _mm_setcsr(mSavedMXCSR); }

// Slot held. Takes the slot of every pair of the active inputs and outputs (one attempt each) and
// decides, input by input, whether the input runs and how its restarting pairs restart.
void Convolver::startPairs(size_t activeIns, size_t activeOuts)
{
    mRuns.clear();   // keeps its capacity: no allocation
    // Goes over all inputs, not just the active ones, so that an inactive input gets its running
    // flag cleared.
    for (size_t k = 0; k < mNumIns; k++)
    {
        // The input is the outer loop so that its pairs lie side by side in mRuns and can go to
        // startInput as one array.
        const size_t first = mRuns.size();
        for (size_t j = 0; k < activeIns && mInputs[k] && j < activeOuts; j++)
        {
            NToMonoConvolve *convolver = mConvolvers[j].get();
            MonoConvolve *pair = convolver && (mNToM || j == k) ? convolver->pair(mNToM ? uint32_t(k) : 0) : nullptr;
            if (!pair)
                continue;
            const PairState state = pair->beginBlock();
            // A busy pair is left out of this call instead of being waited for. Each such pair
            // counts once, so one call can add several.
            if (state == PairState::kBusy)
                mDroppedBlocks.fetch_add(1, std::memory_order_relaxed);
            mRuns.push_back({pair, state, uint32_t(k), uint32_t(j)});
        }
        // The size test comes first because with no new entry mRuns[first] would lie past the end.
        mInputRunning[k] =
            mRuns.size() > first && MonoConvolve::startInput(*mInputs[k], &mRuns[first], mRuns.size() - first);
    }
}

// Common path of both sample types: prepare fills the input scratch, target names the buffer a
// piece is summed in, and finish delivers that piece.
template <typename T, typename Prepare, typename Target, typename Finish>
void Convolver::processOutputs(T **outputs, size_t activeIns, size_t activeOuts, size_t count, Prepare prepare,
                               const float *const *ins, Target target, Finish finish)
{
    if (count == 0)
        return;   // nothing to write: the control word and the scratch stay untouched

    mScratch.acquire();
    if (mScratch.size() < count)
    {
        const size_t channels = size_t(mNumIns) + 2;
        float *block = nullptr;
        // Divides instead of multiplying, so the test itself cannot overflow; a count too large
        // leaves block null and ends in silence.
        if (count <= std::numeric_limits<size_t>::max() / sizeof(float) / channels)
            block = static_cast<float *>(malloc(channels * count * sizeof(float)));
        mScratch.replace(block, count, freeFloats);
    }
    tempSetup(mScratch.get(), mScratch.size());
    if (!mScratch.get())
    {
        zeroOutputs(outputs, activeOuts, count);
        mScratch.release();
        return;
    }

    prepare();
    setMXCSR();
    startPairs(activeIns, activeOuts);
    // The loop below skips these outputs, so they are silenced here. In the parallel form with 2
    // active inputs and 4 outputs, these are outputs 2 and 3.
    for (size_t j = 0; j < activeOuts; j++)
        if (!mConvolvers[j] || (!mNToM && j >= activeIns))
            memset(outputs[j], 0, count * sizeof(T));

    // Pieces of at most ConvolveInput::kMaxBlock samples: each input takes a piece once, then every
    // output's pairs add their part of it.
    for (size_t done = 0; done < count; done += ConvolveInput::kMaxBlock)
    {
        // A count of 300 gives pieces of 128, 128 and 44.
        const size_t n = count - done < ConvolveInput::kMaxBlock ? count - done : ConvolveInput::kMaxBlock;
        for (size_t k = 0; k < mNumIns; k++)
            if (mInputRunning[k])
                mInputs[k]->ingest(ins[k] + done, n);
        for (size_t j = 0; j < activeOuts; j++)
        {
            if (!mConvolvers[j] || (!mNToM && j >= activeIns))
                continue;
            float *sum = target(j, done);
            // The pairs add into sum, and the double path reuses one accumulator for every output
            // and piece, so it must start from zero.
            memset(sum, 0, n * sizeof(float));
            for (const PairRun &run : mRuns)
                if (run.output == j && (run.state == PairState::kRunning || run.state == PairState::kRestarting))
                    run.pair->runBlock(ins[run.input] + done, mWorkBuffer, sum, n);
            finish(j, done, n);
        }
    }
    // Every entry is ended with the state it had, busy ones included, and only after the last
    // piece.
    for (const PairRun &run : mRuns)
        run.pair->endBlock(run.state);

    // Must come before the release: once the slot is free, another call may overwrite mSavedMXCSR.
    resetMXCSR();
    mScratch.release();
}

void Convolver::process(const double *const *inputs, double **outputs, uint32_t numIns, uint32_t numOuts,
                        size_t count)
{
    const size_t activeIns = numIns < mNumIns ? numIns : mNumIns;
    const size_t activeOuts = numOuts < mNumOuts ? numOuts : mNumOuts;
    // The pointer array is passed before tempSetup fills it; this works because its entries are
    // read only after prepare has run.
    processOutputs(
        outputs, activeIns, activeOuts, count,
        [&] {
            for (size_t i = 0; i < activeIns; i++)
                toFloat(inputs[i], mInputTemps[i], count);
        },
        mInputTemps.data(), [&](size_t, size_t) { return mAccumBuffer; },
        [&](size_t j, size_t offset, size_t n) { toDouble(mAccumBuffer, outputs[j] + offset, n); });
}

// Works directly in the caller's buffers. An output must not overlap an active input, because its
// piece is zeroed before runBlock gets the input.
void Convolver::process(const float *const *inputs, float **outputs, uint32_t numIns, uint32_t numOuts, size_t count)
{
    const size_t activeIns = numIns < mNumIns ? numIns : mNumIns;
    const size_t activeOuts = numOuts < mNumOuts ? numOuts : mNumOuts;
    processOutputs(
        outputs, activeIns, activeOuts, count, [] {}, inputs,
        [&](size_t j, size_t offset) { return outputs[j] + offset; }, [](size_t, size_t, size_t) {});
}

} // namespace Vexmora
