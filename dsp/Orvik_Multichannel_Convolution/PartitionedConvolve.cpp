// How a hop works. Each input sample goes into two frame buffers, A at the frame position and B
// half a frame further on (mod N). At a hop boundary one of them holds the newest half hop first
// and the half hop before it second: the time-ordered frame rotated by half. The circular
// convolution of that rotated frame with a zero-padded partition of N/2 taps has its non-aliased
// part in its first half, which is the output for the samples of the newest hop; it is stored
// where the next hop reads its output, hence the lag of exactly N/2.
//
// Partition k meets the spectrum of the hop k hops older than the newest. History slots count
// down as hops arrive, so during a hop the products run over slots "just written", "one before",
// ... in ascending slot order with one wrap. Those products (all but partition 0, which needs the
// hop that is still arriving) are spread over the hop in proportion to the samples received.
//
// The scale 1/(4N) undoes the doubled values of the two forward transforms and the N of the
// inverse transform (see platform/fft/vexmora_fft.h).
#include "dsp/Orvik_Multichannel_Convolution/PartitionedConvolve.h"
#include "dsp/Orvik_Multichannel_Convolution/SectionLength.h"

#include <xmmintrin.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace Vexmora
{

namespace {

constexpr size_t kMinFFTLog2 = 5;    // 32 points: the vector loop needs 16 bins per step
constexpr size_t kMaxFFTLog2 = 20;   // 2^20 points
constexpr size_t kAlignment = 64;    // [bytes] cache line; keeps every array SSE-aligned

std::atomic<long> gForcedPhase{PartitionedConvolve::kRandomPhase};   // test hook; see forceStartPhase
std::atomic<uint64_t> gInstanceCounter{0};                           // seeds the per-instance generators

size_t log2Ceiling(size_t n)
{
    size_t log2 = 0;
    while (log2 < 63 && (size_t(1) << log2) < n)
        log2++;
    return log2;
}

uint64_t splitMix64(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

float *alignedFloats(size_t count)
{
    void *p = nullptr;
    if (posix_memalign(&p, kAlignment, count * sizeof(float)) != 0)
        return nullptr;
    return static_cast<float *>(p);
}

} // namespace

PartitionedConvolve::PartitionedConvolve(size_t maxFFTSize, size_t maxLength, size_t offset, size_t length)
    : mFFTSetup(nullptr), mMaxFFTSize(0), mMaxFFTSizeLog2(0), mFFTSize(0), mFFTSizeLog2(0), mFramePosition(0),
      mHistorySlot(0), mProductsDone(0), mNextSlot(0), mPartitionCount(0), mHistoryCount(1),
      mTimeBuffers{nullptr, nullptr, nullptr}, mImpulseSpectra{nullptr, nullptr}, mInputSpectra{nullptr, nullptr},
      mAccumulator{nullptr, nullptr}, mStaging{nullptr, nullptr}, mCapacity(0), mOffset(offset), mLength(0),
      mResetPending(true), mRandomState(splitMix64(gInstanceCounter.fetch_add(1, std::memory_order_relaxed))),
      mSpectraBlock(nullptr), mTimeBlock(nullptr), mBufferFFTSize(0)
{
    setMaxFFTSize(maxFFTSize);
    mFFTSize = mMaxFFTSize;
    mFFTSizeLog2 = mMaxFFTSizeLog2;
    mBufferFFTSize = mMaxFFTSize;
    mLength = maxLength < length ? maxLength : length;

    // A length so large that the rounding or the byte count overflows cannot be held either.
    const size_t half = mMaxFFTSize / 2;
    if (maxLength > std::numeric_limits<size_t>::max() / (4 * sizeof(float)) - half)
        return;
    mCapacity = (maxLength + half - 1) / half * half;

    mSpectraBlock = alignedFloats(4 * mCapacity > 0 ? 4 * mCapacity : 4);
    mTimeBlock = alignedFloats(5 * mMaxFFTSize);
    mFFTSetup = vexmora_create_setup_f(static_cast<unsigned long>(mMaxFFTSizeLog2));
    if (!mSpectraBlock || !mTimeBlock || !mFFTSetup)
    {
        vexmora_destroy_setup_f(mFFTSetup);
        free(mSpectraBlock);
        free(mTimeBlock);
        mFFTSetup = nullptr;
        mSpectraBlock = nullptr;
        mTimeBlock = nullptr;
        mCapacity = 0;
        return;
    }

    mImpulseSpectra = {mSpectraBlock, mSpectraBlock + mCapacity};
    mInputSpectra = {mSpectraBlock + 2 * mCapacity, mSpectraBlock + 3 * mCapacity};
    for (size_t i = 0; i < 3; i++)
        mTimeBuffers[i] = mTimeBlock + i * mMaxFFTSize;
    mAccumulator = {mTimeBlock + 3 * mMaxFFTSize, mTimeBlock + 3 * mMaxFFTSize + half};
    mStaging = {mTimeBlock + 4 * mMaxFFTSize, mTimeBlock + 4 * mMaxFFTSize + half};
}

PartitionedConvolve::~PartitionedConvolve()
{
    vexmora_destroy_setup_f(mFFTSetup);
    free(mSpectraBlock);
    free(mTimeBlock);
}

t_convolve_status PartitionedConvolve::setMaxFFTSize(size_t size)
{
    t_convolve_status status = kConvolveNoError;
    size_t log2 = log2Ceiling(size);
    if (size < (size_t(1) << kMinFFTLog2))
        status = kConvolveMaxFFTTooSmall;
    else if (log2 > kMaxFFTLog2)
        status = kConvolveMaxFFTTooLarge;
    else if ((size_t(1) << log2) != size)
        status = kConvolveMaxFFTNotPowerOfTwo;
    if (log2 < kMinFFTLog2)
        log2 = kMinFFTLog2;
    if (log2 > kMaxFFTLog2)
        log2 = kMaxFFTLog2;
    // The buffers and the setup exist for the size of construction: never above it.
    if (mBufferFFTSize > 0 && (size_t(1) << log2) > mBufferFFTSize)
        log2 = log2Ceiling(mBufferFFTSize);
    mMaxFFTSizeLog2 = log2;
    mMaxFFTSize = size_t(1) << log2;
    if (mBufferFFTSize > 0 && mFFTSizeLog2 > log2)
    {
        mFFTSizeLog2 = log2;
        mFFTSize = mMaxFFTSize;
        mPartitionCount = 0;
    }
    return status;
}

t_convolve_status PartitionedConvolve::setFFTSize(size_t size)
{
    const size_t log2 = log2Ceiling(size);
    if (log2 < kMinFFTLog2 || log2 > mMaxFFTSizeLog2)
        return kConvolveFFTSizeOutOfRange;
    if (log2 != mFFTSizeLog2)
    {
        mFFTSizeLog2 = log2;
        mFFTSize = size_t(1) << log2;
        mPartitionCount = 0;
    }
    return (size_t(1) << log2) != size ? kConvolveFFTSizeNotPowerOfTwo : kConvolveNoError;
}

t_convolve_status PartitionedConvolve::setLength(size_t length)
{
    if (length > mCapacity)
    {
        mLength = mCapacity;
        return kConvolvePartitionTooLong;
    }
    mLength = length;
    return kConvolveNoError;
}

t_convolve_status PartitionedConvolve::set(const float *impulse, size_t length)
{
    if (!valid())
        return kConvolveNoMemory;

    size_t use = sectionLength(impulse, length, mOffset, mLength);
    t_convolve_status status = kConvolveNoError;
    if (use > mCapacity)
    {
        use = mCapacity;
        status = kConvolveTooLong;
    }

    const size_t half = mFFTSize / 2;
    const unsigned long log2 = static_cast<unsigned long>(mFFTSizeLog2);
    float *staging = mStaging.realp;   // both halves contiguous: one time buffer of N floats
    size_t partitions = 0;
    for (size_t done = 0; done < use; done += half, partitions++)
    {
        const size_t take = (use - done) < half ? use - done : half;
        memcpy(staging, impulse + mOffset + done, take * sizeof(float));
        memset(staging + take, 0, (mFFTSize - take) * sizeof(float));
        DSPSplitComplex partition{mImpulseSpectra.realp + partitions * half, mImpulseSpectra.imagp + partitions * half};
        vexmora_unzip_f(staging, &partition, log2);
        vexmora_rfft_f(mFFTSetup, &partition, log2);
    }
    mPartitionCount = partitions;
    mResetPending = true;
    return status;
}

void PartitionedConvolve::reset() { mResetPending = true; }

void PartitionedConvolve::forceStartPhase(long phase)
{
    gForcedPhase.store(phase < 0 ? kRandomPhase : phase, std::memory_order_relaxed);
}

// Uniform integers 0 .. 2^31 - 1 (the top 31 bits of a splitmix64 step): the distribution of the
// runtime's rand(), without its process-wide lock.
uint32_t PartitionedConvolve::nextRandom()
{
    mRandomState += 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(splitMix64(mRandomState) >> 33);
}

void PartitionedConvolve::resetState()
{
    memset(mTimeBlock, 0, 4 * mBufferFFTSize * sizeof(float));   // frames, output, accumulator

    const size_t half = mFFTSize / 2;
    const long forced = gForcedPhase.load(std::memory_order_relaxed);
    if (forced >= 0)
    {
        mFramePosition = size_t(forced) < half ? size_t(forced) : half;
    }
    else
    {
        const size_t divisor = size_t(0x7FFFFFFF) / half;
        do
            mFramePosition = nextRandom() / divisor;
        while (mFramePosition > half);
    }

    mHistoryCount = 1;
    mHistorySlot = 0;
    mNextSlot = 0;
    mProductsDone = 0;
    mResetPending = false;
}

bool PartitionedConvolve::process(const float *input, float *output, size_t count)
{
    if (mPartitionCount == 0)
        return false;
    if (mResetPending)
        resetState();

    const size_t n = mFFTSize;
    const size_t half = n / 2;
    const size_t vectors = half / 4;
    const unsigned long log2 = static_cast<unsigned long>(mFFTSizeLog2);
    const float scale = static_cast<float>(1.0 / (4.0 * double(n)));
    float *frameA = mTimeBuffers[0];
    float *frameB = mTimeBuffers[1];
    float *outputBuffer = mTimeBuffers[2];

    while (count > 0)
    {
        size_t chunk = half - mFramePosition % half;
        if (chunk > count)
            chunk = count;

        // The chunk never crosses a hop boundary, so neither copy runs past the end of a frame.
        memcpy(frameA + mFramePosition, input, chunk * sizeof(float));
        memcpy(frameB + (mFramePosition + half) % n, input, chunk * sizeof(float));
        memcpy(output, outputBuffer + mFramePosition, chunk * sizeof(float));
        mFramePosition += chunk;
        input += chunk;
        output += chunk;
        count -= chunk;

        const size_t position = mFramePosition % half;
        const size_t target = position > 0 ? position * (mHistoryCount - 1) / half : mHistoryCount - 1;
        while (mProductsDone < target)
        {
            if (mNextSlot >= mPartitionCount)
                mNextSlot = 0;
            const size_t partition = mProductsDone + 1;
            processPartition({mInputSpectra.realp + mNextSlot * half, mInputSpectra.imagp + mNextSlot * half},
                             {mImpulseSpectra.realp + partition * half, mImpulseSpectra.imagp + partition * half},
                             mAccumulator, vectors);
            mProductsDone++;
            mNextSlot++;
        }

        if (position != 0)
            continue;

        // Hop boundary: transform the rotated frame into the newest history slot.
        const bool atEnd = mFramePosition == n;
        DSPSplitComplex slot{mInputSpectra.realp + mHistorySlot * half, mInputSpectra.imagp + mHistorySlot * half};
        vexmora_unzip_f(atEnd ? frameB : frameA, &slot, log2);
        vexmora_rfft_f(mFFTSetup, &slot, log2);
        processPartition(slot, mImpulseSpectra, mAccumulator, vectors);

        // Back to time: the first half of the packed result holds the valid samples, sample 2k in
        // realp[k] and 2k + 1 in imagp[k]; scale them straight into the half the next hop reads.
        vexmora_rifft_f(mFFTSetup, &mAccumulator, log2);
        float *destination = outputBuffer + (atEnd ? 0 : half);
        for (size_t k = 0; k < half / 2; k++)
        {
            destination[2 * k] = mAccumulator.realp[k] * scale;
            destination[2 * k + 1] = mAccumulator.imagp[k] * scale;
        }
        memset(mAccumulator.realp, 0, half * sizeof(float));
        memset(mAccumulator.imagp, 0, half * sizeof(float));

        mFramePosition %= n;
        if (mHistoryCount < mPartitionCount)
            mHistoryCount++;
        mNextSlot = mHistorySlot;
        mHistorySlot = (mHistorySlot == 0 ? mPartitionCount : mHistorySlot) - 1;
        mProductsDone = 0;
    }
    return true;
}

// Bin 0 packs two real bins (DC in realp, Nyquist in imagp). Masking lane 0 of both imaginary
// vectors of the first step turns its complex product into the DC product alone; the Nyquist
// product is added apart. With long responses the partitions of the largest convolver stream
// from memory (the loop is bound by loads), so the four input arrays are prefetched a few cache
// lines ahead; prefetching past an array's end is harmless.
void PartitionedConvolve::processPartition(DSPSplitComplex in1, DSPSplitComplex in2, DSPSplitComplex out,
                                           size_t vectorCount)
{
    const float nyquist = in1.imagp[0] * in2.imagp[0];
    const __m128 notLane0 = _mm_castsi128_ps(_mm_set_epi32(-1, -1, -1, 0));

    const float *ar = in1.realp, *ai = in1.imagp, *br = in2.realp, *bi = in2.imagp;
    float *orr = out.realp, *oi = out.imagp;
    const size_t bins = vectorCount * 4;
    for (size_t k = 0; k < bins; k += 16)
    {
        _mm_prefetch(reinterpret_cast<const char *>(ar + k + 256), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char *>(ai + k + 256), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char *>(br + k + 256), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char *>(bi + k + 256), _MM_HINT_T0);
        for (size_t v = 0; v < 16; v += 4)
        {
            const __m128 xr = _mm_loadu_ps(ar + k + v);
            const __m128 yr = _mm_loadu_ps(br + k + v);
            __m128 xi = _mm_loadu_ps(ai + k + v);
            __m128 yi = _mm_loadu_ps(bi + k + v);
            if (k + v == 0)
            {
                xi = _mm_and_ps(xi, notLane0);
                yi = _mm_and_ps(yi, notLane0);
            }
            const __m128 re = _mm_sub_ps(_mm_mul_ps(xr, yr), _mm_mul_ps(xi, yi));
            const __m128 im = _mm_add_ps(_mm_mul_ps(xr, yi), _mm_mul_ps(xi, yr));
            _mm_storeu_ps(orr + k + v, _mm_add_ps(_mm_loadu_ps(orr + k + v), re));
            _mm_storeu_ps(oi + k + v, _mm_add_ps(_mm_loadu_ps(oi + k + v), im));
        }
    }
    out.imagp[0] += nyquist;
}

void PartitionedConvolve::processPartitionReference(DSPSplitComplex in1, DSPSplitComplex in2, DSPSplitComplex out,
                                                    size_t vectorCount)
{
    out.realp[0] += in1.realp[0] * in2.realp[0];
    out.imagp[0] += in1.imagp[0] * in2.imagp[0];
    for (size_t k = 1; k < vectorCount * 4; k++)
    {
        out.realp[k] += in1.realp[k] * in2.realp[k] - in1.imagp[k] * in2.imagp[k];
        out.imagp[k] += in1.realp[k] * in2.imagp[k] + in1.imagp[k] * in2.realp[k];
    }
}

} // namespace Vexmora
