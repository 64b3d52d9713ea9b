// Direct (sample-by-sample) convolution of a mono float signal with a short section of an impulse
// response: at most 2044 taps from mOffset on, with no latency. The zero-latency mono convolver
// uses it for the first 128 samples, which the smallest partitioned convolver cannot reach in time.
//
// The input is kept in a ring of 4096 positions stored twice (position p at element p and again
// at p + 4096), so that a chunk of up to 2048 new samples and the 2043 before it are always one
// contiguous run of memory.
#pragma once

#include "dsp/Orvik_Multichannel_Convolution/ConvolveStatus.h"

#include <cstddef>
#include <memory>

namespace Vexmora
{

class TimeDomainConvolve
{
public:
    static constexpr size_t kMaxTaps = 2044;    // [taps]
    static constexpr size_t kTapBuffer = 2048;  // [floats]
    static constexpr size_t kRing = 4096;       // ring positions [samples]
    static constexpr size_t kMaxChunk = 2048;   // most samples per inner pass [samples]

    // Any non-real-time thread. The section starts at offset and has at most min(length, 2044)
    // taps (length 0: 2044). Never throws: on allocation failure valid() is false, set() returns
    // kConvolveNoMemory and process() writes zeros.
    TimeDomainConvolve(size_t offset, size_t length);

    TimeDomainConvolve(const TimeDomainConvolve &) = delete;
    TimeDomainConvolve &operator=(const TimeDomainConvolve &) = delete;

    // Any thread. Whether construction obtained both buffers.
    bool valid() const { return mReversedTaps != nullptr; }

    // The owning thread (set, reset and process never run at the same time). Takes the taps
    // impulse[mOffset ..] (reversed; the tap buffer beyond them cleared) and makes a reset
    // pending. Returns kConvolveHeadTooLong when more than 2044 taps were asked for (the first
    // 2044 are used), else kConvolveNoError. A null impulse or one ending at or before mOffset
    // gives no taps.
    [[nodiscard]] t_convolve_status set(const float *impulse, size_t length);

    // Owning thread. The input ring is cleared at the next process().
    void reset() { mResetPending = true; }

    // Owning thread: no allocation, no locks. Overwrites count output samples with the head's
    // output. The vector path serves counts that are multiples of 4, the scalar path the others;
    // both give the same sums.
    void process(const float *input, float *output, size_t count);

    // Owning thread. The two paths on their own; they skip the pending-reset check.
    void processSIMD(const float *input, float *output, size_t count);
    void processScalar(const float *input, float *output, size_t count);

    // Owning thread. Take effect at the next set(). setLength limits to 2044 and returns
    // kConvolveHeadLengthOutOfRange when it had to.
    void setOffset(size_t offset) { mOffset = offset; }
    [[nodiscard]] t_convolve_status setLength(size_t length);

    // Owning thread. The taps in use.
    size_t taps() const { return mTaps; }

private:
    template <bool Vector> void run(const float *input, float *output, size_t count);

    std::unique_ptr<float[]> mReversedTaps;   // kTapBuffer floats: element j holds section sample
                                              // mTaps - 1 - j; elements from mTaps on are 0
    std::unique_ptr<float[]> mInputRing;      // 2 x kRing floats: the last kRing input samples,
                                              // stored twice
    size_t mRingPosition;   // ring position of the next input sample, 0 .. kRing - 1
    size_t mTaps;           // taps in use, 0 .. kMaxTaps [taps]
    size_t mOffset;         // index of the section's first impulse sample [samples]
    size_t mLength;         // most taps, 0 .. kMaxTaps; 0 means kMaxTaps [taps]
    bool mResetPending;     // clear the ring at the start of the next process()
};

// Any thread. n rounded up to a multiple of 16.
size_t pad_length(size_t n);

// Any thread. The scalar direct convolution: output[i] = sum over j < taps of reversedTaps[j] x
// window[i + j] for i < count (window holds count + taps - 1 samples, oldest first), eight
// products per inner step and then the rest, in tap order.
void convolve(const float *window, const float *reversedTaps, float *output, size_t count, size_t taps);

} // namespace Vexmora
