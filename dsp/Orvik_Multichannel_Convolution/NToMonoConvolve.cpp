/*
 * Builds a table of per-input convolvers, routes impulse changes to one of them and mixes their
 * results into one output. The table's size is fixed at construction and a failed entry stays
 * null, so each call checks the index, then the pointer, before forwarding.
 */
#include "dsp/Orvik_Multichannel_Convolution/NToMonoConvolve.h"
#include "dsp/Orvik_Multichannel_Convolution/SampleConversion.h"

#include <cstring>
#include <new>

namespace Vexmora
{

NToMonoConvolve::NToMonoConvolve(uint32_t numIns, size_t maxLength, t_convolve_latency_mode mode,
                                 ConvolveInput *const *inputs)
    : mNumIns(numIns)
{
    if (!inputs)
    {
        mOwnedInputs.reserve(numIns);
        // A failed allocation still appends a null, so index i keeps matching input i.
        for (uint32_t i = 0; i < numIns; i++)
            mOwnedInputs.emplace_back(new (std::nothrow) ConvolveInput(mode));
    }
    mConvolvers.reserve(numIns);
    for (uint32_t i = 0; i < numIns; i++)
    {
        ConvolveInput *input = inputs ? inputs[i] : mOwnedInputs[i].get();
        mConvolvers.emplace_back(input ? new (std::nothrow) MonoConvolve(maxLength, mode, input) : nullptr);
    }
}

t_convolve_status NToMonoConvolve::set(uint32_t input, const float *impulse, size_t length, bool resize)
{
    if (input >= mNumIns)
        return kConvolveInputOutOfRange;
    // Clearing a missing convolver succeeds because it is silent already; only a real impulse
    // reports the failure.
    if (!mConvolvers[input])
        return length > 0 ? kConvolveNoMemory : kConvolveNoError;
    return mConvolvers[input]->set(impulse, length, resize);
}

t_convolve_status NToMonoConvolve::reset(uint32_t input)
{
    if (input >= mNumIns)
        return kConvolveInputOutOfRange;
    return mConvolvers[input] ? mConvolvers[input]->reset() : kConvolveNoError;
}

t_convolve_status NToMonoConvolve::resize(uint32_t input, size_t length)
{
    if (input >= mNumIns)
        return kConvolveInputOutOfRange;
    // Unlike set() and reset(), a missing convolver is an error here even for length 0.
    if (!mConvolvers[input] || !mConvolvers[input]->resize(length))
        return kConvolveNoMemory;
    return kConvolveNoError;
}

void NToMonoConvolve::process(const float *const *inputs, float *output, float *temp, size_t count, size_t activeIns)
{
    // Clearing comes first because the convolvers add to output, and the early return must leave
    // silence.
    memset(output, 0, count * sizeof(float));
    if (mOwnedInputs.empty())
        return;
    // With 2 inputs, activeIns 8 gives n = 2.
    const size_t n = activeIns < mNumIns ? activeIns : mNumIns;
    for (size_t i = 0; i < n; i++)
    {
        if (mConvolvers[i])
            mConvolvers[i]->runAlone(*mOwnedInputs[i], inputs[i], temp, output, count);
    }
}

void NToMonoConvolve::process(const float *const *inputs, double *output, float *temp, float *accumulator,
                              size_t count, size_t activeIns)
{
    process(inputs, accumulator, temp, count, activeIns);
    toDouble(accumulator, output, count);
}

} // namespace Vexmora
