// N mono inputs convolved into one output: one MonoConvolve per input, their results summed.
#pragma once

#include "dsp/Orvik_Multichannel_Convolution/ConvolveLatencyMode.h"
#include "dsp/Orvik_Multichannel_Convolution/ConvolveStatus.h"
#include "dsp/Orvik_Multichannel_Convolution/MonoConvolve.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vexmora
{

class NToMonoConvolve
{
public:
    // Any non-real-time thread. One MonoConvolve (maxLength, mode) per input. Never throws for
    // the convolvers themselves: an input whose convolver could not be built returns
    // kConvolveNoMemory from set() and stays silent.
    NToMonoConvolve(uint32_t numIns, size_t maxLength, t_convolve_latency_mode mode);

    // Any thread but one running process() on this object.
    ~NToMonoConvolve() = default;

    NToMonoConvolve(const NToMonoConvolve &) = delete;
    NToMonoConvolve &operator=(const NToMonoConvolve &) = delete;

    // Any thread (see MonoConvolve::set, reset, resize). kConvolveInputOutOfRange when input is
    // not below the number of inputs.
    t_convolve_status set(uint32_t input, const float *impulse, size_t length, bool resize);
    t_convolve_status reset(uint32_t input);
    // kConvolveNoMemory when the resize left no largest partition.
    t_convolve_status resize(uint32_t input, size_t length);

    // Audio thread: never waits, no allocation. Clears output (count floats), then adds the
    // convolution of every input below min(numIns, activeIns); temp is count floats of work
    // space. The output must not be one of the inputs.
    void process(const float *const *inputs, float *output, float *temp, size_t count, size_t activeIns);

    // Audio thread. The same into accumulator (count floats), then converted to double into
    // output, so the output may be anything but the float buffers.
    void process(const float *const *inputs, double *output, float *temp, float *accumulator, size_t count,
                 size_t activeIns);

    // Any thread.
    uint32_t numIns() const { return mNumIns; }

private:
    std::vector<std::unique_ptr<MonoConvolve>> mConvolvers;   // one per input, index = input number;
                                                              // an entry is null when it could not be built
    uint32_t mNumIns;                                         // number of inputs
};

} // namespace Vexmora
