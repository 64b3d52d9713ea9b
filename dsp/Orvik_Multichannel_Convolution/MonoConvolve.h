// Convolution of one mono float input with one impulse response of any length, added to an output
// accumulator. The response is split into consecutive sections: a direct head (zero latency
// only) and partitioned FFT convolvers of sizes 256, 1024, 4096 and 16384, each section starting
// at its convolver's lag (N/2) minus the mode's latency so that the lags line up:
//
//   mode             head    FFT 256    FFT 1024    FFT 4096     FFT 16384 (largest)
//   kLatencyZero     0-127   128-511    512-2047    2048-8191    8192 ..
//   kLatencyShort    -       0-383      384-1919    1920-8063    8064 ..
//   kLatencyMedium   -       -          0-1535      1536-7679    7680 ..
//
// The largest partition grows with the response and lives in a memory-swap slot, so that a
// response of a new length can be given while audio runs: process() makes one attempt on the
// slot and adds nothing for a block in which another thread holds it.
#pragma once

#include "dsp/Orvik_Multichannel_Convolution/ConvolveLatencyMode.h"
#include "dsp/Orvik_Multichannel_Convolution/ConvolveStatus.h"
#include "dsp/Orvik_Multichannel_Convolution/MemorySwap.h"
#include "dsp/Orvik_Multichannel_Convolution/PartitionedConvolve.h"
#include "dsp/Orvik_Multichannel_Convolution/TimeDomainConvolve.h"

#include <cstddef>

namespace Vexmora
{

// Builders of the largest partition for a response of length samples, one per latency mode
// (the second length carries no meaning). Any thread; on the audio thread they allocate and take
// the FFT plan-cache mutex briefly (the 16384-point plans exist once any convolver was built).
// Never throw: they return null when memory runs out or the length cannot be held.
PartitionedConvolve *largest_partition_time_alloc(size_t length, size_t unused);
PartitionedConvolve *largest_partition_fft1_alloc(size_t length, size_t unused);
PartitionedConvolve *largest_partition_fft2_alloc(size_t length, size_t unused);
// Any thread. Destroys one; null is ignored.
void largest_partition_free(PartitionedConvolve *partition);

class MonoConvolve
{
public:
    // Any non-real-time thread. Mode values above 2 act as 2. Builds the sections of the mode and,
    // when maxLength > 0, the largest partition for maxLength. Never throws: when a section
    // cannot be built, set() returns kConvolveNoMemory and the convolver stays silent.
    MonoConvolve(size_t maxLength, t_convolve_latency_mode mode);

    // Any thread but one running process() on this object: acquires the slot first (waiting for
    // a process() in progress), then frees everything.
    ~MonoConvolve();

    MonoConvolve(const MonoConvolve &) = delete;
    MonoConvolve &operator=(const MonoConvolve &) = delete;

    // Any thread; spins on the slot (never call it on the thread that holds it). Gives the whole
    // response (length samples; null with length 0 for none) to every section and makes them all
    // start from silence at the next process(). With resize, the largest partition is rebuilt
    // when length differs from the length it was built for (allocating on the calling thread).
    // Returns kConvolveNoMemory when length > 0 and no largest partition exists (silent),
    // kConvolveTooLong when the response does not fit the largest partition without resize
    // (silent until a set that fits), else kConvolveNoError.
    t_convolve_status set(const float *impulse, size_t length, bool resize);

    // Any thread; spins on the slot. Every section restarts from silence at its next process();
    // the response stays. Returns kConvolveNoError.
    t_convolve_status reset();

    // Any thread; spins on the slot and always releases it. Rebuilds the largest partition for
    // length when that differs from its current length, and forgets the response (silent until
    // the next set()). Returns the largest partition, or null when there is none: only for a
    // null test, since another thread may replace it as soon as this returns.
    PartitionedConvolve *resize(size_t length);

    // Audio thread: never waits, no allocation, no locks held by others for long. Adds count
    // samples of this convolution to accumulator, using temp (count floats) as work space.
    // Adds nothing when the slot is busy, no response is set or the response does not fit.
    void process(const float *input, float *temp, float *accumulator, size_t count);

    // Any thread. accumulator[i] += addend[i] for i < count.
    static void sum(float *accumulator, const float *addend, size_t count);

    // Any thread. The mode in use (values above 2 were made 2).
    t_convolve_latency_mode latencyMode() const { return mLatencyMode; }

private:
    using Builder = PartitionedConvolve *(*)(size_t, size_t);
    Builder builder() const;
    void deleteSections();

    TimeDomainConvolve *mHead;                 // owned; only in kLatencyZero, else null
    PartitionedConvolve *mPartition256;        // owned; FFT 256; null in kLatencyMedium
    PartitionedConvolve *mPartition1024;       // owned; FFT 1024
    PartitionedConvolve *mPartition4096;       // owned; FFT 4096
    MemorySwap<PartitionedConvolve> mLargest;  // FFT 16384; size() is the response length it was
                                               // built for [samples]
    size_t mLength;                            // length of the response last set; 0 means none
                                               // (adds nothing) [samples]; read and written only
                                               // while the slot is held
    t_convolve_latency_mode mLatencyMode;      // 0, 1 or 2
    bool mSectionsBuilt;                       // every section of the mode exists and owns its memory
};

} // namespace Vexmora
