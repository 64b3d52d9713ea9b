// The partitioned sections of a mono convolver for each latency mode, and their input side for one
// input: one PartitionInput per FFT size of the mode. A Convolver keeps one ConvolveInput per
// input and every output's sections of that input share it, so that each hop of the input is
// transformed once; a mono convolver on its own keeps its own.
#pragma once

#include "dsp/Orvik_Multichannel_Convolution/ConvolveLatencyMode.h"
#include "dsp/Orvik_Multichannel_Convolution/PartitionInput.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Vexmora
{

// One partitioned section of the mono convolver: FFT size, schedule, and the part of the response
// it takes (offset = its lag less the mode's latency).
struct SectionPlan
{
    size_t fftSize;         // 0: the mode has no such section [points]
    HopSchedule schedule;   // at the boundary (lag N/2) or spread (lag N)
    size_t offset;          // first response sample [samples]
    size_t length;          // samples it takes; 0 for the largest, which takes the rest [samples]
};

class ConvolveInput
{
public:
    static constexpr size_t kSections = 4;     // 256, 1024, 4096, largest (in that order)
    static constexpr size_t kMaxBlock = 128;   // most samples per ingest: the smallest hop [samples]

    // Any thread. Section k (0 .. kSections - 1) of the mode (values above 2 act as 2).
    static SectionPlan plan(t_convolve_latency_mode mode, size_t k);

    // Any non-real-time thread. Mode values above 2 act as 2. Never throws: when memory or a setup
    // cannot be had, valid() is false.
    explicit ConvolveInput(t_convolve_latency_mode mode);

    ConvolveInput(const ConvolveInput &) = delete;
    ConvolveInput &operator=(const ConvolveInput &) = delete;

    // Any thread. Whether every input of the mode was built.
    bool valid() const { return mValid; }

    // Any thread. The input of section k (0: FFT 256, 1: 1024, 2: 4096, 3: the largest), or null
    // when the mode has no such section.
    PartitionInput *section(size_t k) const { return mSections[k].get(); }

    // The processing thread. Whether size k took the last call's samples (a size no section uses
    // is not run), and its marking for the call in progress.
    bool active(size_t k) const { return mActive[k]; }
    void setActive(size_t k, bool active) { mActive[k] = active; }

    // The processing thread. Counts a process call in which the input runs; a section that did not
    // run in the previous one has missed input and must restart (see MonoConvolve::beginBlock).
    void beginBlock() { mBlocks++; }
    uint64_t blocks() const { return mBlocks; }

    // The processing thread: no allocation, no locks. count <= kMaxBlock samples into every active
    // size.
    void ingest(const float *input, size_t count);

private:
    std::unique_ptr<PartitionInput> mSections[kSections];   // by section; null when the mode has none
    bool mValid = false;                                     // every section of the mode was built
    bool mActive[kSections] = {};                            // the size runs (see active())
    uint64_t mBlocks = 0;                                    // process calls in which it ran [calls]
};

} // namespace Vexmora
