// Convolution of one mono float input with one impulse response of any length, added to an output
// accumulator. The response is split into consecutive sections: a direct head (zero latency
// only) and partitioned FFT convolvers of sizes 256, 1024, 4096 and 16384 (the largest), each
// starting at its convolver's lag less the mode's latency so that the lags line up (the table,
// and why most sections are spread over a hop, are in ConvolveInput.cpp):
//
//   mode             head    FFT 256     FFT 1024     FFT 4096       FFT 16384 (largest)
//   kLatencyZero     0-127   128-1023    1024-4095    4096-16383     16384 ..
//   kLatencyShort    -       0-895       896-3967     3968-16255     16256 ..
//   kLatencyMedium   -       -           0-3583       3584-15871     15872 ..
//
// The sections' hop spectra come from a ConvolveInput, shared by every mono convolver of the same
// input in a Convolver (each hop is transformed once for all outputs) or owned by a mono convolver
// on its own.
//
// The largest partition grows with the response and lives in a memory-swap slot, so that a
// response of a new length can be given while audio runs: processing makes one attempt on the
// slot and adds nothing for a block in which another thread holds it.
#pragma once

#include "dsp/Orvik_Multichannel_Convolution/ConvolveInput.h"
#include "dsp/Orvik_Multichannel_Convolution/ConvolveLatencyMode.h"
#include "dsp/Orvik_Multichannel_Convolution/ConvolveStatus.h"
#include "dsp/Orvik_Multichannel_Convolution/MemorySwap.h"
#include "dsp/Orvik_Multichannel_Convolution/PartitionedConvolve.h"
#include "dsp/Orvik_Multichannel_Convolution/TimeDomainConvolve.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Vexmora
{

// Builders of the largest partition for a response of length samples, one per latency mode
// (the second length carries no meaning). Any thread; on the audio thread they allocate and take
// no lock once the 16384-point plans exist (after any convolver was built). Never throw: they
// return null when memory runs out or the length cannot be held.
PartitionedConvolve *largest_partition_time_alloc(size_t length, size_t unused);
PartitionedConvolve *largest_partition_fft1_alloc(size_t length, size_t unused);
PartitionedConvolve *largest_partition_fft2_alloc(size_t length, size_t unused);
// Any thread. Destroys one; null is ignored.
void largest_partition_free(PartitionedConvolve *partition);

// What a mono convolver does in one process call, decided when its slot is taken.
enum class PairState : uint8_t
{
    kBusy,         // another thread holds the slot: adds nothing, sees nothing of the block
    kSilent,       // no response (or one that does not fit): adds nothing
    kRunning,      // continues from the block before
    kRestarting,   // starts from silence at this block (a set or reset, or a block it missed)
};

class MonoConvolve;

// One mono convolver's part in a process call: what beginBlock said, and for the Convolver which
// input and output it belongs to.
struct PairRun
{
    MonoConvolve *pair;   // the convolver
    PairState state;      // its beginBlock state
    uint32_t input;       // the Convolver's input index
    uint32_t output;      // the Convolver's output index
};

class MonoConvolve
{
public:
    // Any non-real-time thread. Mode values above 2 act as 2. Builds the sections of the mode and,
    // when maxLength > 0, the largest partition for maxLength. The sections take their hop
    // spectra from `input` (same mode; it must outlive this object), or from an input of their
    // own when it is null. Never throws: when a section cannot be built, set() returns
    // kConvolveNoMemory and the convolver stays silent.
    MonoConvolve(size_t maxLength, t_convolve_latency_mode mode, ConvolveInput *input = nullptr);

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
    [[nodiscard]] t_convolve_status set(const float *impulse, size_t length, bool resize);

    // Any thread; spins on the slot. Every section restarts from silence at its next process();
    // the response stays. Returns kConvolveNoError.
    [[nodiscard]] t_convolve_status reset();

    // Any thread; spins on the slot and always releases it. Rebuilds the largest partition for
    // length when that differs from its current length, and forgets the response (silent until
    // the next set()). Returns the largest partition, or null when there is none: only for a
    // null test, since another thread may replace it as soon as this returns.
    [[nodiscard]] PartitionedConvolve *resize(size_t length);

    // Audio thread, a mono convolver with its own input: never waits, no allocation, no locks held
    // by others for long. Adds count samples of this convolution to accumulator, using temp (count
    // floats) as work space. Adds nothing when the slot is busy, no response is set or the
    // response does not fit. (On a shared input the owner of the input runs the steps below.)
    void process(const float *input, float *temp, float *accumulator, size_t count);

    // The steps of a process call, for the owner of a shared input (audio thread, in this order):
    // beginBlock makes the one attempt on the slot and says what the convolver does; then
    // startInput (below) for its input; then runBlock for the call's samples in pieces of at most
    // ConvolveInput::kMaxBlock, each after the input has taken them; then endBlock with the state
    // beginBlock gave, which releases the slot when it was taken.
    [[nodiscard]] PairState beginBlock();
    void runBlock(const float *input, float *temp, float *accumulator, size_t count);
    void endBlock(PairState state);

    // Audio thread, for one input and the runs of the mono convolvers on it: returns whether the
    // input runs in this call (some convolver runs or restarts). Each FFT size runs only while a
    // running or restarting convolver has partitions in it; when none of those continues from the
    // last call (or the size did not run then), the size restarts at a new phase and the
    // restarting convolvers join it, else they restart alone on its hops. Counts the call on the
    // input when it runs.
    [[nodiscard]] static bool startInput(ConvolveInput &input, const PairRun *runs, size_t count);

    // Audio thread: a whole process call of this convolver as the only one on `input` (its own
    // input, or one it alone uses): the steps above for count samples into accumulator.
    void runAlone(ConvolveInput &input, const float *samples, float *temp, float *accumulator, size_t count);

    // Any thread. accumulator[i] += addend[i] for i < count.
    static void sum(float *accumulator, const float *addend, size_t count);

    // Any thread. The mode in use (values above 2 were made 2), and the input the sections use.
    t_convolve_latency_mode latencyMode() const { return mLatencyMode; }
    ConvolveInput *input() const { return mInput; }

private:
    using Builder = PartitionedConvolve *(*)(size_t, size_t);
    Builder builder() const;
    void rebuildLargest(size_t length);
    void restartBlock(const bool *joined);
    PartitionedConvolve *section(size_t k) const;

    std::unique_ptr<ConvolveInput> mOwnedInput;            // the input when none was given, else null
    ConvolveInput *mInput;                                 // the input of every section
    std::unique_ptr<TimeDomainConvolve> mHead;             // only in kLatencyZero, else null
    std::unique_ptr<PartitionedConvolve> mSections[3];     // FFT 256 (null in kLatencyMedium), 1024, 4096
    MemorySwap<PartitionedConvolve> mLargest;              // FFT 16384, spread; size() is the response
                                                           // length it was built for [samples]
    size_t mLength;                                        // length of the response last set; 0 means
                                                           // none (adds nothing) [samples]; read and
                                                           // written only while the slot is held
    t_convolve_latency_mode mLatencyMode;                  // 0, 1 or 2
    bool mSectionsBuilt;                                   // every section of the mode and the input exist
    bool mRestartPending;                                  // a set or reset since the last block it ran
                                                           // (slot held)
    uint64_t mInputBlocks;                                 // the input's block count when it last ran
                                                           // (slot held) [calls]
};

} // namespace Vexmora
