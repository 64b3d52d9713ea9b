// Scratch and control word. A process call holds the scratch slot for its whole duration, so the
// control word saved in the object and the scratch pointers belong to that call alone. The word
// is saved and changed only once the call knows it will process, and restored only when it was
// saved: restoring a word never saved would load garbage (a zero word unmasks every floating-point
// exception and the next float division traps).
#include "dsp/Orvik_Multichannel_Convolution/Convolver.h"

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

void freeFloats(float *block) { free(block); }

void toFloat(const double *in, float *out, size_t count)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128 lo = _mm_cvtpd_ps(_mm_loadu_pd(in + i));
        const __m128 hi = _mm_cvtpd_ps(_mm_loadu_pd(in + i + 2));
        _mm_storeu_ps(out + i, _mm_movelh_ps(lo, hi));
    }
    for (; i < count; i++)
        out[i] = static_cast<float>(in[i]);
}

template <typename T> void zeroOutputs(T **outputs, size_t numOuts, size_t count)
{
    for (size_t j = 0; j < numOuts; j++)
        memset(outputs[j], 0, count * sizeof(T));
}

} // namespace

Convolver::Convolver(uint32_t numIns, uint32_t numOuts, LatencyMode latency)
    : mNumIns(numIns ? numIns : 1), mNumOuts(numOuts), mNToM(true), mInputTemps(mNumIns, nullptr),
      mWorkBuffer(nullptr), mAccumBuffer(nullptr), mSavedMXCSR(0)
{
    mConvolvers.reserve(mNumOuts);
    for (uint32_t j = 0; j < mNumOuts; j++)
        mConvolvers.emplace_back(new (std::nothrow) NToMonoConvolve(mNumIns, kMaxImpulseLength, latency));
}

Convolver::Convolver(uint32_t numChannels, LatencyMode latency)
    : mNumIns(numChannels ? numChannels : 1), mNumOuts(mNumIns), mNToM(false), mInputTemps(mNumIns, nullptr),
      mWorkBuffer(nullptr), mAccumBuffer(nullptr), mSavedMXCSR(0)
{
    mConvolvers.reserve(mNumOuts);
    for (uint32_t j = 0; j < mNumOuts; j++)
        mConvolvers.emplace_back(new (std::nothrow) NToMonoConvolve(1, kMaxImpulseLength, latency));
}

Convolver::~Convolver()
{
    mScratch.acquire();
    mConvolvers.clear();
    mScratch.clear();
    mScratch.release();
}

t_convolve_status Convolver::setPair(uint32_t input, uint32_t output, const float *impulse, size_t length, bool resize)
{
    NToMonoConvolve *convolver = mConvolvers[output].get();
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
    if (!impulse || length == 0)
        return setPair(input, output, nullptr, 0, resize);
    if (length > std::numeric_limits<size_t>::max() / sizeof(float))
        return kConvolveNoMemory;
    auto *copy = static_cast<float *>(malloc(length * sizeof(float)));
    if (!copy)
        return kConvolveNoMemory;
    toFloat(impulse, copy, length);
    const t_convolve_status status = setPair(input, output, copy, length, resize);
    free(copy);
    return status;
}

void Convolver::clear(bool resize)
{
    for (uint32_t j = 0; j < mNumOuts; j++)
    {
        if (mNToM)
        {
            for (uint32_t i = 0; i < mNumIns; i++)
                setPair(i, j, nullptr, 0, resize);
        }
        else
        {
            setPair(j, j, nullptr, 0, resize);
        }
    }
}

void Convolver::clear(uint32_t input, uint32_t output, bool resize)
{
    if (output < mNumOuts)
        setPair(input, output, nullptr, 0, resize);
}

void Convolver::reset()
{
    for (uint32_t j = 0; j < mNumOuts; j++)
    {
        if (NToMonoConvolve *convolver = mConvolvers[j].get())
        {
            for (uint32_t i = 0; i < convolver->numIns(); i++)
                convolver->reset(i);
        }
    }
}

t_convolve_status Convolver::reset(uint32_t input, uint32_t output)
{
    if (output >= mNumOuts)
        return kConvolveOutputOutOfRange;
    NToMonoConvolve *convolver = mConvolvers[output].get();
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

void Convolver::tempSetup(float *block, size_t size)
{
    for (uint32_t i = 0; i < mNumIns; i++)
        mInputTemps[i] = block ? block + i * size : nullptr;
    mWorkBuffer = block ? block + size_t(mNumIns) * size : nullptr;
    mAccumBuffer = block ? block + size_t(mNumIns + 1) * size : nullptr;
}

void Convolver::setMXCSR()
{
    mSavedMXCSR = _mm_getcsr();
    _mm_setcsr(mSavedMXCSR | kFlushDenormals);
}

void Convolver::resetMXCSR() { _mm_setcsr(mSavedMXCSR); }

template <typename T, typename Prepare, typename Run>
void Convolver::processOutputs(T **outputs, size_t activeIns, size_t activeOuts, size_t count, Prepare prepare, Run run)
{
    if (count == 0)
        return;   // nothing to write: the control word and the scratch stay untouched

    mScratch.acquire();
    if (mScratch.size() < count)
    {
        const size_t channels = size_t(mNumIns) + 2;
        float *block = nullptr;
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
    for (size_t j = 0; j < activeOuts; j++)
    {
        NToMonoConvolve *convolver = mConvolvers[j].get();
        if (!convolver || (!mNToM && j >= activeIns))
            memset(outputs[j], 0, count * sizeof(T));
        else
            run(*convolver, j);
    }
    resetMXCSR();
    mScratch.release();
}

void Convolver::process(const double *const *inputs, double **outputs, uint32_t numIns, uint32_t numOuts,
                        size_t count)
{
    const size_t activeIns = numIns < mNumIns ? numIns : mNumIns;
    const size_t activeOuts = numOuts < mNumOuts ? numOuts : mNumOuts;
    processOutputs(
        outputs, activeIns, activeOuts, count,
        [&] {
            for (size_t i = 0; i < activeIns; i++)
                toFloat(inputs[i], mInputTemps[i], count);
        },
        [&](NToMonoConvolve &convolver, size_t j) {
            if (mNToM)
                convolver.process(mInputTemps.data(), outputs[j], mWorkBuffer, mAccumBuffer, count, activeIns);
            else
                convolver.process(mInputTemps.data() + j, outputs[j], mWorkBuffer, mAccumBuffer, count, 1);
        });
}

void Convolver::process(const float *const *inputs, float **outputs, uint32_t numIns, uint32_t numOuts, size_t count)
{
    const size_t activeIns = numIns < mNumIns ? numIns : mNumIns;
    const size_t activeOuts = numOuts < mNumOuts ? numOuts : mNumOuts;
    processOutputs(
        outputs, activeIns, activeOuts, count, [] {},
        [&](NToMonoConvolve &convolver, size_t j) {
            if (mNToM)
                convolver.process(inputs, outputs[j], mWorkBuffer, count, activeIns);
            else
                convolver.process(inputs + j, outputs[j], mWorkBuffer, count, 1);
        });
}

} // namespace Vexmora
