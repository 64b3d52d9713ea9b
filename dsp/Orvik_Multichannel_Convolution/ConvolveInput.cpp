// The sections of each mode. Every section after the 256 one starts a whole hop after its lag of
// N/2 would allow, and the section before it covers that hop with more partitions: its output for
// a hop is then due one hop later (lag N), so its transforms and products are spread over that hop
// and no audio block carries a whole transform of 1024 points or more. The 256 section (and in the
// medium mode the 1024 one, which starts at 0) is transformed at its hop boundaries.
//
//   mode             head    FFT 256        FFT 1024          FFT 4096          FFT 16384 (largest)
//   kLatencyZero     0-127   128-1023 (b)   1024-4095 (s)     4096-16383 (s)    16384 .. (s)
//   kLatencyShort    -       0-895 (b)      896-3967 (s)      3968-16255 (s)    16256 .. (s)
//   kLatencyMedium   -       -              0-3583 (b)        3584-15871 (s)    15872 .. (s)
//   (b) at the boundary, lag N/2; (s) spread, lag N.
#include "dsp/Orvik_Multichannel_Convolution/ConvolveInput.h"

#include <new>

namespace Vexmora
{

SectionPlan ConvolveInput::plan(t_convolve_latency_mode mode, size_t k)
{
    constexpr HopSchedule b = HopSchedule::kAtBoundary, s = HopSchedule::kSpread;
    static const SectionPlan plans[3][kSections] = {
        {{256, b, 128, 896}, {1024, s, 1024, 3072}, {4096, s, 4096, 12288}, {16384, s, 16384, 0}},
        {{256, b, 0, 896}, {1024, s, 896, 3072}, {4096, s, 3968, 12288}, {16384, s, 16256, 0}},
        {{0, b, 0, 0}, {1024, b, 0, 3584}, {4096, s, 3584, 12288}, {16384, s, 15872, 0}},
    };
    const uint32_t m = uint32_t(mode) > uint32_t(kLatencyMedium) ? uint32_t(kLatencyMedium) : uint32_t(mode);
    return plans[m][k];
}

ConvolveInput::ConvolveInput(t_convolve_latency_mode mode)
{
    mValid = true;
    for (size_t k = 0; k < kSections; k++)
    {
        const SectionPlan p = plan(mode, k);
        if (p.fftSize == 0)
            continue;
        mSections[k].reset(new (std::nothrow) PartitionInput(p.fftSize, p.schedule));
        mValid = mValid && mSections[k] && mSections[k]->valid();
    }
}

void ConvolveInput::ingest(const float *input, size_t count)
{
    for (size_t k = 0; k < kSections; k++)
        if (mActive[k])
            mSections[k]->ingest(input, count);
}

} // namespace Vexmora
