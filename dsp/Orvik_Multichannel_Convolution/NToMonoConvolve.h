// N mono inputs convolved into one output: one MonoConvolve per input, their results summed.
// Inside a Convolver the mono convolvers of each input take their hop spectra from the Convolver's
// input of that input (shared with the other outputs) and the Convolver runs them; on its own an
// N-to-mono convolver keeps one input per input and runs them itself.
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
    // Any non-real-time thread. One MonoConvolve (maxLength, mode) per input, on inputs[i] (which
    // must outlive this object) or, when inputs is null, on an input of its own. Never throws for
    // the convolvers themselves: an input whose convolver could not be built returns
    // kConvolveNoMemory from set() and stays silent.
    NToMonoConvolve(uint32_t numIns, size_t maxLength, t_convolve_latency_mode mode,
                    ConvolveInput *const *inputs = nullptr);

    // Any thread but one running process() on this object.
    ~NToMonoConvolve() = default;

    NToMonoConvolve(const NToMonoConvolve &) = delete;
    NToMonoConvolve &operator=(const NToMonoConvolve &) = delete;

    // Any thread (see MonoConvolve::set, reset, resize). kConvolveInputOutOfRange when input is
    // not below the number of inputs.
    [[nodiscard]] t_convolve_status set(uint32_t input, const float *impulse, size_t length, bool resize);
    [[nodiscard]] t_convolve_status reset(uint32_t input);
    // kConvolveNoMemory when the resize left no largest partition.
    [[nodiscard]] t_convolve_status resize(uint32_t input, size_t length);

    // Audio thread, an N-to-mono convolver with inputs of its own (else the output is only
    // cleared): never waits, no allocation. Clears output (count floats), then adds the
    // convolution of every input below min(numIns, activeIns); temp is count floats of work
    // space. The output must not be one of the inputs.
    void process(const float *const *inputs, float *output, float *temp, size_t count, size_t activeIns);

    // Audio thread. The same into accumulator (count floats), then converted to double into
    // output, so the output may be anything but the float buffers.
    void process(const float *const *inputs, double *output, float *temp, float *accumulator, size_t count,
                 size_t activeIns);

    // Any thread. The number of inputs, and the mono convolver of an input (null when it could not
    // be built or the input is out of range), for the Convolver that runs them.
    uint32_t numIns() const { return mNumIns; }
    MonoConvolve *pair(uint32_t input) const { return input < mNumIns ? mConvolvers[input].get() : nullptr; }

private:
    std::vector<std::unique_ptr<ConvolveInput>> mOwnedInputs; // one per input when none were given
    std::vector<std::unique_ptr<MonoConvolve>> mConvolvers;   // one per input, index = input number;
                                                              // an entry is null when it could not be built
    uint32_t mNumIns;                                         // number of inputs
};

} // namespace Vexmora
