// Uniformly partitioned FFT convolution of a mono float signal with one section of an impulse
// response: the samples from mOffset on, at most mLength of them, cut into partitions of N/2
// samples for a fixed FFT size N. The output lags the input by exactly the section's lag:
//   out[n] = sum over i of h[mOffset + i] x in[n - lag - i],
// with lag N/2 for the at-boundary schedule and N for the spread one.
//
// The hop spectra come from a PartitionInput: the section's own (a section alone), or one shared
// by every section of the same FFT size that convolves the same input (the mono convolver's
// sections of each output, see MonoConvolve), so that each hop is transformed once.
//
// At the boundary: the multiply-accumulate work of a hop is spread over the samples of that hop,
// so a short call does a proportional share of it, and only the inverse transform (and the input's
// forward one) fall on the hop boundary. Spread: the output of a hop is due one hop later, so all
// of its work (forward transform, products, inverse transform) is spread over the next hop and no
// block carries a whole transform; the mono convolver uses it for its largest partition.
//
// Every reset starts the instance at a random phase within its hop (a per-instance generator), so
// that the hop boundaries of the instances in a system fall at independent positions; sections on
// a shared input follow its phase.
#pragma once

#include "dsp/Orvik_Multichannel_Convolution/ConvolveStatus.h"
#include "dsp/Orvik_Multichannel_Convolution/PartitionInput.h"
#include "platform/fft/vexmora_fft.h"
#include "platform/fft/vexmora_staged_fft.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Vexmora
{

class PartitionedConvolve
{
public:
    // Any non-real-time thread, or the audio thread when the FFT plans for maxFFTSize already
    // exist (then it allocates and takes no lock). maxFFTSize is rounded up to a power of two and
    // limited to 32 .. 2^20 (at least 2^10 for the spread schedule); the section starts at offset
    // and holds at most min(maxLength, length) samples (length 0: no limit but the capacity, which
    // is maxLength rounded up to a multiple of maxFFTSize/2). Never throws: when memory or the
    // FFT setups cannot be had the instance owns nothing, valid() is false, set() returns
    // kConvolveNoMemory and process() produces nothing.
    PartitionedConvolve(size_t maxFFTSize, size_t maxLength, size_t offset, size_t length,
                        HopSchedule schedule = HopSchedule::kAtBoundary);

    PartitionedConvolve(const PartitionedConvolve &) = delete;
    PartitionedConvolve &operator=(const PartitionedConvolve &) = delete;

    // Any thread. Whether construction obtained every buffer and FFT setup.
    bool valid() const { return mTimeBlock != nullptr; }

    // The thread that owns the instance (set, reset and process never run at the same time).
    // Replaces the section with impulse[mOffset ..] (at most mLength samples) and makes a reset
    // pending. A null impulse or one no longer than mOffset leaves no partitions (silent).
    // Returns kConvolveTooLong when the section was cut at mCapacity (it is still used),
    // kConvolveNoMemory on an invalid instance, else kConvolveNoError. No allocation.
    [[nodiscard]] t_convolve_status set(const float *impulse, size_t length);

    // Owning thread. The running state is cleared (and a new phase drawn) at the next process().
    void reset() { mResetPending = true; }

    // Owning thread: no allocation, no locks, in-place transforms only. A section on its own
    // input: writes count output samples and returns true; returns false and leaves output
    // untouched when no partition is held (or the section is on a shared input: see
    // processShared). Input and output must not overlap.
    [[nodiscard]] bool process(const float *input, float *output, size_t count);

    // Owning thread. From now on the hop spectra come from `input` (same FFT size and schedule),
    // which the caller feeds; the next restart() says how the section joins it. Null goes back to
    // the section's own input.
    void attach(PartitionInput *input) { mSharedInput = input; }

    // Owning thread, sections on a shared input. Starts from silence now, as reset() does, on the
    // shared input's hops: joined means the shared input restarted at this same sample (its phase
    // is taken); otherwise the section restarts alone and packs and transforms its own frames for
    // the first two hops (whose frames hold input from before the restart in the shared one).
    void restart(bool joined);
    bool resetPending() const { return mResetPending; }

    // Owning thread: no allocation, no locks. A section on a shared input that has already taken
    // these count samples (count at most one hop): as process() otherwise; returns false as well
    // when the section is on no shared input. A set or reset since the last restart() restarts
    // the section alone at the first of these samples.
    [[nodiscard]] bool processShared(const float *input, float *output, size_t count);

    // Owning thread. Use FFT size `size` rounded up to a power of two. Returns
    // kConvolveFFTSizeOutOfRange (nothing changed) below 32 or above the largest size, and for any
    // other size than the one in use on a spread or shared section; otherwise, when the size
    // changes, the impulse is emptied (set it again), and the result is
    // kConvolveFFTSizeNotPowerOfTwo when it was rounded, else kConvolveNoError.
    [[nodiscard]] t_convolve_status setFFTSize(size_t size);

    // Owning thread. Take effect at the next set(). setLength limits to mCapacity and returns
    // kConvolvePartitionTooLong when it had to.
    void setOffset(size_t offset) { mOffset = offset; }
    [[nodiscard]] t_convolve_status setLength(size_t length);

    // Owning thread. Recomputes the largest size as construction does. No buffer changes size, so
    // after construction the largest size never rises above the size of construction; lowering it
    // below the FFT size in use also lowers that (and empties the impulse) on a section whose FFT
    // size can change (see setFFTSize). Returns kConvolveMaxFFTTooSmall or kConvolveMaxFFTTooLarge
    // outside 32 .. 2^20, kConvolveMaxFFTNotPowerOfTwo when rounded, else kConvolveNoError.
    [[nodiscard]] t_convolve_status setMaxFFTSize(size_t size);

    // Owning thread. The FFT size in use, the partitions held, the section's capacity and offset,
    // its lag, and the frame position (after a reset has been applied: the start phase).
    size_t fftSize() const { return mFFTSize; }
    size_t partitionCount() const { return mPartitionCount; }
    size_t capacity() const { return mCapacity; }
    size_t offset() const { return mOffset; }
    size_t lag() const { return mSchedule == HopSchedule::kSpread ? mFFTSize : mFFTSize / 2; }
    size_t framePosition() const { return mFramePosition; }
    HopSchedule schedule() const { return mSchedule; }

    // Any thread. out += in1 x in2 over the packed bins of one partition of vectorCount x 4 bins
    // (vectorCount a multiple of 4, at least 4): bin 0 multiplies DC with DC into out.realp[0] and
    // Nyquist with Nyquist into out.imagp[0]; every other bin is a complex product. SSE vectors,
    // 16 bins per step; the inputs are not modified.
    static void processPartition(DSPSplitComplex in1, DSPSplitComplex in2, DSPSplitComplex out, size_t vectorCount);

    // Any thread. The same kernel writing out = in1 x in2 instead of adding.
    static void multiplyPartition(DSPSplitComplex in1, DSPSplitComplex in2, DSPSplitComplex out, size_t vectorCount);

    // Any thread. The adding form in plain scalar code: the reference of the vector kernel.
    static void processPartitionReference(DSPSplitComplex in1, DSPSplitComplex in2, DSPSplitComplex out,
                                          size_t vectorCount);

    // Test hook, any thread. A phase >= 0 makes every later reset of every instance (and every
    // restart of a shared input) start at min(phase, N/2) instead of a random phase; kRandomPhase
    // restores the random draw.
    static constexpr long kRandomPhase = -1;
    static void forceStartPhase(long phase) { PartitionInput::forceStartPhase(phase); }

private:
    void resetState();
    void restartAlone(size_t position);
    void run(float *output, size_t chunk);
    DSPSplitComplex newSpectrum();
    void copyBins(DSPSplitComplex from, size_t index, size_t first, size_t count);
    void spreadItems(size_t target);
    float scale() const;
    DSPSplitComplex slot(DSPSplitComplex spectra, size_t index) const;

    VexmoraSetup mFFTSetup;            // set()'s partition transforms, the at-boundary inverse
    VexmoraStaged mStaged;             // spread: the inverse transform in steps
    std::unique_ptr<PartitionInput> mOwnInput;  // a section alone: its input; on a shared input:
                                                // the first two hops after restarting alone
    PartitionInput *mSharedInput;      // the shared input, or null
    HopSchedule mSchedule;             // when the hop's transforms run
    size_t mMaxFFTSize;                // largest FFT size; every buffer is sized for it [points]
    size_t mMaxFFTSizeLog2;            // log2 of mMaxFFTSize, 5 .. 20
    size_t mFFTSize;                   // FFT size N in use, 32 .. mMaxFFTSize [points]
    size_t mFFTSizeLog2;               // log2 of N
    size_t mFramePosition;             // where the next sample's output is read, 0 .. N [samples]
    size_t mHistorySlot;               // history slot of the next completed hop; counts down, wrapping [slot]
    size_t mProductsDone;              // at boundary: products accumulated for the next output half [products]
    size_t mNextSlot;                  // at boundary: history slot of the next product to compute [slot]
    size_t mPartitionCount;            // impulse partitions held; 0 means no impulse [partitions]
    size_t mHistoryCount;              // partitions in use for the half being built: at boundary 1
                                       // after a reset, one more per hop, up to mPartitionCount;
                                       // spread 0 after a reset [partitions]
    size_t mOwnHops;                   // on a shared input: spectra still to take from mOwnInput [hops]
    size_t mWorkItems;                 // spread: items of the hop's work (products, inverse steps);
                                       // 0 when the hop has none [items]
    size_t mWorkDone;                  // spread: items done [items]
    size_t mWriteOffset;               // spread: where the hop's result goes in the output buffer [samples]
    DSPSplitComplex mNewSpectrum;      // spread: the input's spectrum of the hop being worked on
    float *mOutputBuffer;              // output of the current and the next hop [N floats]
    DSPSplitComplex mImpulseSpectra;   // packed partition spectra; partition p at bins p x N/2 ..
    DSPSplitComplex mInputSpectra;     // spectra of past hops, one slot of N/2 bins per partition
    DSPSplitComplex mAccumulator;      // sum of products for the next output half [N/2 bins]
    DSPSplitComplex mStaging;          // set()'s time buffer of N floats (both halves contiguous)
    size_t mCapacity;                  // most section samples: maxLength rounded up to a multiple
                                       // of mMaxFFTSize/2 [samples]
    size_t mOffset;                    // index of the section's first impulse sample [samples]
    size_t mLength;                    // most section samples; 0: no limit but mCapacity [samples]
    bool mResetPending;                // clear the running state at the start of the next process()
    AlignedFloats mSpectraBlock;       // owned: 4 x mCapacity floats (impulse and input spectra)
    AlignedFloats mTimeBlock;          // owned: 3 x mBufferFFTSize floats (output, accumulator, staging)
    size_t mBufferFFTSize;             // the largest size of construction: what the buffers and the
                                       // setup were made for [points]
};

} // namespace Vexmora
