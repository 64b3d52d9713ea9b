// The input side of uniformly partitioned convolution for one FFT size N: the last three hops of
// input (a hop is N/2 samples), the start phase, and the forward transform of every completed hop.
// The sections of every output that convolve one input share one, so that each hop of that input
// is transformed once whatever the number of outputs; a section that runs alone owns one.
//
// The frame of a completed hop is that hop followed by the one before it (the time-ordered frame
// rotated by half, see PartitionedConvolve.cpp). Two schedules:
//  - at the boundary: the frame is transformed as soon as its hop completes, for sections that need
//    its spectrum at once;
//  - spread: the transform runs in steps over the first quarter of the next hop, for sections whose
//    offset leaves them one hop of slack, so that no block carries a whole large transform. The
//    third hop buffer keeps the frame intact while the next hop arrives.
#pragma once

#include "dsp/SplitMix64.h"
#include "platform/fft/vexmora_fft.h"
#include "platform/fft/vexmora_staged_fft.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace Vexmora
{

enum class HopSchedule
{
    kAtBoundary,   // transform when the hop completes
    kSpread,       // transform in steps over the first quarter of the next hop
};

// Owned blocks from posix_memalign, freed with free.
struct FreeDeleter
{
    void operator()(void *p) const { free(p); }
};
using AlignedFloats = std::unique_ptr<float[], FreeDeleter>;

// Any thread. count floats on a 64-byte boundary, or null (also when the byte count overflows).
AlignedFloats alignedFloats(size_t count);

class PartitionInput
{
public:
    // A spread transform is finished once hop / kSpreadQuarter samples of the next hop arrived.
    static constexpr size_t kSpreadQuarter = 4;

    // Any non-real-time thread, or any thread once the FFT plans of this size exist (it then
    // allocates and takes no lock). fftSize is a power of two, at least 32 (2^10 for kSpread).
    // A kAtBoundary input uses borrowedSetup for its transforms when one is given (it must cover
    // fftSize and is used only on the owning thread), else a setup of its own. Never throws: when
    // memory or a setup cannot be had, valid() is false.
    PartitionInput(size_t fftSize, HopSchedule schedule, OpaqueFFTSetup *borrowedSetup = nullptr);

    PartitionInput(const PartitionInput &) = delete;
    PartitionInput &operator=(const PartitionInput &) = delete;

    // Any thread.
    bool valid() const { return mBlock != nullptr; }
    size_t fftSize() const { return mFFTSize; }
    size_t hop() const { return mHop; }
    HopSchedule schedule() const { return mSchedule; }

    // The owning thread. Starts from silence (the hops are cleared) at a new start phase: a random
    // phase in 0 .. N/2 with the runtime rand()'s distribution (a generator per instance), or the
    // one forced by forceStartPhase. phase() is then that value; the first hop completes after
    // N/2 - phase mod N/2 samples.
    void restart();

    // The owning thread. Starts from silence at `position` (0 .. N/2 - 1) samples into a hop: a
    // section restarting alone follows the shared input's hops this way.
    void restartAt(size_t position);

    // The owning thread. The start phase of the last restart (0 .. N/2), and the samples of the
    // current hop received so far (0 .. N/2 - 1).
    size_t phase() const { return mPhase; }
    size_t position() const { return mPosition; }

    // The owning thread: no allocation, no locks. Takes count samples, at most one hop (so at most
    // one hop boundary falls inside), and runs the transforms they make due.
    void ingest(const float *input, size_t count);

    // The owning thread. The packed spectrum (N/2 bins, 2 x DFT) of the frame of the last hop
    // whose transform completed; it stays valid until the transform after the next one completes.
    // completed() counts the transforms completed since the last restart.
    DSPSplitComplex latest() const { return mSpectra[mLatest]; }
    uint64_t completed() const { return mCompleted; }

    // Test hook, any thread: a phase >= 0 makes every later restart() of every instance start at
    // min(phase, N/2); a negative phase restores the random draw.
    static void forceStartPhase(long phase);

private:
    void clear();
    void boundary();
    void spreadSteps(size_t target);
    uint32_t nextRandom();

    size_t mFFTSize = 0;              // N [points]
    unsigned long mFFTSizeLog2 = 0;   // log2 of N
    size_t mHop = 0;                  // N/2 [samples]
    HopSchedule mSchedule;            // when the frame of a completed hop is transformed
    AlignedFloats mBlock;             // owned: three hops, then two spectra of N floats each
    float *mHops[3] = {};             // the hop being received and the two before it [mHop floats each]
    DSPSplitComplex mSpectra[2] = {}; // spectra of the last two transformed frames [N/2 bins each]
    VexmoraSetup mOwnSetup;           // kAtBoundary without a borrowed setup
    OpaqueFFTSetup *mSetup = nullptr; // the setup in use (owned or borrowed); kAtBoundary only
    VexmoraStaged mStaged;            // kSpread: the transform in steps
    size_t mCurrent = 0;              // index into mHops of the hop being received
    size_t mPosition = 0;             // samples of the current hop received [samples]
    size_t mPhase = 0;                // start phase of the last restart, 0 .. N/2 [samples]
    size_t mLatest = 0;               // index into mSpectra of the last completed spectrum
    size_t mWriting = 0;              // kSpread: index into mSpectra being computed
    size_t mNewest = 0, mOlder = 0;   // kSpread: indices into mHops of the frame being transformed
    size_t mStepsDone = 0;            // kSpread: steps of the transform in flight done
    size_t mSteps = 0;                // kSpread: steps of one transform
    uint64_t mCompleted = 0;          // transforms completed since the last restart [transforms]
    SplitMix64 mRandom;               // the start-phase generator (per instance)
};

} // namespace Vexmora
