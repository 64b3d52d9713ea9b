// Uniformly partitioned FFT convolution of a mono float signal with one section of an impulse
// response: the samples from mOffset on, at most mLength of them, cut into partitions of N/2
// samples for a fixed FFT size N. The output lags the input by exactly N/2 samples:
//   out[n] = sum over i of h[mOffset + i] x in[n - N/2 - i].
//
// The multiply-accumulate work of a hop is spread over the samples of that hop, so a short call
// does a proportional share of it and only the two transforms fall on the hop boundary. Every reset
// starts the instance at a random phase within its hop (a per-instance generator), so that the
// hop boundaries of the instances in a system fall at independent positions.
#pragma once

#include "dsp/Orvik_Multichannel_Convolution/ConvolveStatus.h"
#include "platform/fft/vexmora_fft.h"

#include <cstddef>
#include <cstdint>

namespace Vexmora
{

class PartitionedConvolve
{
public:
    // Any non-real-time thread, or the audio thread when the FFT plans for maxFFTSize already
    // exist (then it takes the plan-cache mutex briefly and allocates). maxFFTSize is rounded up to
    // a power of two and limited to 32 .. 2^20; the section starts at offset and holds at most
    // min(maxLength, length) samples (length 0: no limit but the capacity, which is maxLength
    // rounded up to a multiple of maxFFTSize/2). Never throws: when memory or the FFT setup cannot
    // be had the instance owns nothing, valid() is false, set() returns kConvolveNoMemory and
    // process() produces nothing.
    PartitionedConvolve(size_t maxFFTSize, size_t maxLength, size_t offset, size_t length);
    ~PartitionedConvolve();

    PartitionedConvolve(const PartitionedConvolve &) = delete;
    PartitionedConvolve &operator=(const PartitionedConvolve &) = delete;

    // Any thread. Whether construction obtained every buffer and the FFT setup.
    bool valid() const { return mTimeBuffers[0] != nullptr; }

    // The thread that owns the instance (set, reset and process never run at the same time).
    // Replaces the section with impulse[mOffset ..] (at most mLength samples) and makes a reset
    // pending. A null impulse or one no longer than mOffset leaves no partitions (silent).
    // Returns kConvolveTooLong when the section was cut at mCapacity (it is still used),
    // kConvolveNoMemory on an invalid instance, else kConvolveNoError. No allocation.
    t_convolve_status set(const float *impulse, size_t length);

    // Owning thread. The running state is cleared (and a new phase drawn) at the next process().
    void reset();

    // Owning thread: no allocation, no locks, in-place transforms only. Writes count output
    // samples and returns true; returns false and leaves output untouched when no partition is
    // held. Input and output must not overlap.
    bool process(const float *input, float *output, size_t count);

    // Owning thread. Use FFT size `size` rounded up to a power of two. Returns
    // kConvolveFFTSizeOutOfRange (nothing changed) below 32 or above the largest size; otherwise,
    // when the size changes, the impulse is emptied (set it again), and the result is
    // kConvolveFFTSizeNotPowerOfTwo when it was rounded, else kConvolveNoError.
    t_convolve_status setFFTSize(size_t size);

    // Owning thread. Take effect at the next set(). setLength limits to mCapacity and returns
    // kConvolvePartitionTooLong when it had to.
    void setOffset(size_t offset) { mOffset = offset; }
    t_convolve_status setLength(size_t length);

    // Owning thread. Recomputes the largest size as construction does. No buffer changes size, so
    // after construction the largest size never rises above the size of construction; lowering it
    // below the FFT size in use also lowers that (and empties the impulse). Returns
    // kConvolveMaxFFTTooSmall or kConvolveMaxFFTTooLarge outside 32 .. 2^20,
    // kConvolveMaxFFTNotPowerOfTwo when rounded, else kConvolveNoError.
    t_convolve_status setMaxFFTSize(size_t size);

    // Owning thread. The FFT size in use, the partitions held, the section's capacity and offset,
    // and the frame position (after a reset has been applied: the start phase).
    size_t fftSize() const { return mFFTSize; }
    size_t partitionCount() const { return mPartitionCount; }
    size_t capacity() const { return mCapacity; }
    size_t offset() const { return mOffset; }
    size_t framePosition() const { return mFramePosition; }

    // Any thread. out += in1 x in2 over the packed bins of one partition of vectorCount x 4 bins
    // (vectorCount a multiple of 4, at least 4): bin 0 multiplies DC with DC into out.realp[0] and
    // Nyquist with Nyquist into out.imagp[0]; every other bin is a complex product. SSE vectors,
    // 16 bins per step; the inputs are not modified.
    static void processPartition(DSPSplitComplex in1, DSPSplitComplex in2, DSPSplitComplex out, size_t vectorCount);

    // Any thread. The same in plain scalar code: the reference of the vector kernel.
    static void processPartitionReference(DSPSplitComplex in1, DSPSplitComplex in2, DSPSplitComplex out,
                                          size_t vectorCount);

    // Test hook, any thread. A phase >= 0 makes every later reset of every instance start at
    // min(phase, N/2) instead of a random phase; kRandomPhase restores the random draw.
    static constexpr long kRandomPhase = -1;
    static void forceStartPhase(long phase);

private:
    void resetState();
    uint32_t nextRandom();

    OpaqueFFTSetup *mFFTSetup;       // single-precision setup for mMaxFFTSizeLog2, owned
    size_t mMaxFFTSize;              // largest FFT size; every buffer is sized for it [points]
    size_t mMaxFFTSizeLog2;          // log2 of mMaxFFTSize, 5 .. 20
    size_t mFFTSize;                 // FFT size N in use, 32 .. mMaxFFTSize [points]
    size_t mFFTSizeLog2;             // log2 of N
    size_t mFramePosition;           // where the next input sample goes in the frames, 0 .. N [samples]
    size_t mHistorySlot;             // history slot of the next completed hop; counts down, wrapping [slot]
    size_t mProductsDone;            // partition products accumulated for the next output half [products]
    size_t mNextSlot;                // history slot of the next product to compute [slot]
    size_t mPartitionCount;          // impulse partitions held; 0 means no impulse [partitions]
    size_t mHistoryCount;            // partitions in use for the half being built: 1 after a reset,
                                     // one more per hop, up to mPartitionCount [partitions]
    float *mTimeBuffers[3];          // frame A, frame B, output; mMaxFFTSize floats each
    DSPSplitComplex mImpulseSpectra; // packed partition spectra; partition p at bins p x N/2 ..
    DSPSplitComplex mInputSpectra;   // spectra of past hops, one slot of N/2 bins per partition
    DSPSplitComplex mAccumulator;    // sum of products for the next output half [N/2 bins]
    DSPSplitComplex mStaging;        // set()'s time buffer of N floats (both halves contiguous)
    size_t mCapacity;                // most section samples: maxLength rounded up to a multiple of
                                     // mMaxFFTSize/2 [samples]
    size_t mOffset;                  // index of the section's first impulse sample [samples]
    size_t mLength;                  // most section samples; 0: no limit but mCapacity [samples]
    bool mResetPending;              // clear the running state at the start of the next process()
    uint64_t mRandomState;           // the start-phase generator's state (per instance)
    float *mSpectraBlock;            // owned: 4 x mCapacity floats (impulse and input spectra)
    float *mTimeBlock;               // owned: 5 x mBufferFFTSize floats (time buffers, accumulator,
                                     // staging)
    size_t mBufferFFTSize;           // the largest size of construction: what the buffers and the
                                     // setup were made for [points]
};

} // namespace Vexmora
