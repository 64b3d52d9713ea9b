// Forces the start phase of every partitioned convolver (and shared convolver input) restarted
// while it lives, and restores the random phase when it goes.
#pragma once

#include "dsp/Orvik_Multichannel_Convolution/PartitionedConvolve.h"

namespace convtest {

struct PhaseGuard
{
    explicit PhaseGuard(long phase) { Vexmora::PartitionedConvolve::forceStartPhase(phase); }
    ~PhaseGuard() { Vexmora::PartitionedConvolve::forceStartPhase(Vexmora::PartitionedConvolve::kRandomPhase); }
    PhaseGuard(const PhaseGuard &) = delete;
    PhaseGuard &operator=(const PhaseGuard &) = delete;
};

} // namespace convtest
