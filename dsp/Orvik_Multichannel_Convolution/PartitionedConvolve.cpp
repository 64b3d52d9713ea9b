// How a hop works. The input keeps the last hops; at a hop boundary the frame made of the hop just
// completed and the one before it (the time-ordered frame rotated by half) is transformed. The
// circular convolution of that rotated frame with a zero-padded partition of N/2 taps has its
// non-aliased part in its first half, which is the output for the samples of the newest hop; it is
// stored where the next hop reads its output, hence the lag of exactly N/2.
//
// Partition k meets the spectrum of the hop k hops older than the newest. History slots count
// down as hops arrive, so during a hop the products run over slots "just written", "one before",
// ... in ascending slot order with one wrap. Those products (all but partition 0, which needs the
// hop that is still arriving) are spread over the hop in proportion to the samples received.
//
// The spread schedule gives the same sum one hop later (lag N), and with it a whole hop of slack:
// the input transforms the frame during the first quarter of the next hop, and the section does
// the hop's work as a list of items spread over that hop: multiply the older spectra, multiply the
// new one (once the input has it) with partition 0, run the inverse transform step by step into
// the output half that the hop after next reads while copying the new spectrum into the history.
// The input's spectrum stays valid until the transform after the next one completes, well after
// the hop ends.
//
// A section on a shared input copies each hop's spectrum into its own history. When it restarts
// alone, the shared frames of its first two hops hold input from before the restart, which it must
// not hear; for those two it packs and transforms its own frames (zero before the restart).
//
// The scale 1/(4N) undoes the doubled values of the two forward transforms and the N of the
// inverse transform (see platform/fft/vexmora_fft.h).
#include "dsp/Orvik_Multichannel_Convolution/PartitionedConvolve.h"
#include "dsp/Orvik_Multichannel_Convolution/SectionLength.h"

#include <xmmintrin.h>

#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace Vexmora
{

namespace {

constexpr size_t kMinFFTLog2 = 5;    // 32 points: the vector loop needs 16 bins per step
constexpr size_t kMaxFFTLog2 = 20;   // 2^20 points
constexpr size_t kOwnHops = 2;       // hops whose frames hold input from before a lone restart

// log2 of n rounded up to a power of two (0 for n <= 1).
size_t log2Ceiling(size_t n) { return n <= 1 ? 0 : size_t(std::bit_width(n - 1)); }

} // namespace

PartitionedConvolve::PartitionedConvolve(size_t maxFFTSize, size_t maxLength, size_t offset, size_t length,
                                         HopSchedule schedule)
    : mSharedInput(nullptr), mSchedule(schedule), mMaxFFTSize(0), mMaxFFTSizeLog2(0), mFFTSize(0), mFFTSizeLog2(0),
      mFramePosition(0), mHistorySlot(0), mProductsDone(0), mNextSlot(0), mPartitionCount(0), mHistoryCount(1),
      mOwnHops(0), mWorkItems(0), mWorkDone(0), mWriteOffset(0), mNewSpectrum{nullptr, nullptr},
      mOutputBuffer(nullptr),
      mImpulseSpectra{nullptr, nullptr}, mInputSpectra{nullptr, nullptr}, mAccumulator{nullptr, nullptr},
      mStaging{nullptr, nullptr}, mCapacity(0), mOffset(offset), mLength(0), mResetPending(true), mBufferFFTSize(0)
{
    (void)setMaxFFTSize(maxFFTSize);
    mFFTSize = mMaxFFTSize;
    mFFTSizeLog2 = mMaxFFTSizeLog2;
    mBufferFFTSize = mMaxFFTSize;
    mLength = maxLength < length ? maxLength : length;
    const bool spread = schedule == HopSchedule::kSpread;
    if (spread && mMaxFFTSizeLog2 < kVexmoraStagedMinLog2)
        return;

    // A length so large that the rounding or the byte count overflows cannot be held either.
    const size_t half = mMaxFFTSize / 2;
    if (maxLength > std::numeric_limits<size_t>::max() / (4 * sizeof(float)) - half)
        return;
    const size_t capacity = (maxLength + half - 1) / half * half;

    // Everything is made first and kept only when all of it exists.
    AlignedFloats spectra = alignedFloats(4 * capacity);
    AlignedFloats time = alignedFloats(3 * mMaxFFTSize);
    VexmoraSetup setup(vexmora_create_setup_f(static_cast<unsigned long>(mMaxFFTSizeLog2)));
    VexmoraStaged staged(spread ? vexmora_create_staged_f(static_cast<unsigned long>(mMaxFFTSizeLog2)) : nullptr);
    std::unique_ptr<PartitionInput> input(
        setup ? new (std::nothrow) PartitionInput(mMaxFFTSize, schedule, setup.get()) : nullptr);
    if (!spectra || !time || !setup || (spread && !staged) || !input || !input->valid())
        return;

    mCapacity = capacity;
    mSpectraBlock = std::move(spectra);
    mTimeBlock = std::move(time);
    mFFTSetup = std::move(setup);
    mStaged = std::move(staged);
    mOwnInput = std::move(input);
    float *s = mSpectraBlock.get();
    mImpulseSpectra = {s, s + mCapacity};
    mInputSpectra = {s + 2 * mCapacity, s + 3 * mCapacity};
    float *t = mTimeBlock.get();
    mOutputBuffer = t;
    mAccumulator = {t + mMaxFFTSize, t + mMaxFFTSize + half};
    mStaging = {t + 2 * mMaxFFTSize, t + 2 * mMaxFFTSize + half};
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
    if (mBufferFFTSize == 0)
    {
        mMaxFFTSizeLog2 = log2;
        mMaxFFTSize = size_t(1) << log2;
        return status;
    }
    // The buffers and the setups exist for the size of construction: never above it; a section
    // whose FFT size is fixed keeps its size as the largest too.
    if ((size_t(1) << log2) > mBufferFFTSize)
        log2 = log2Ceiling(mBufferFFTSize);
    const bool fixed = mSchedule == HopSchedule::kSpread || mSharedInput;
    if (fixed && log2 < mFFTSizeLog2)
        log2 = mFFTSizeLog2;
    mMaxFFTSizeLog2 = log2;
    mMaxFFTSize = size_t(1) << log2;
    if (mFFTSizeLog2 > log2)
        (void)setFFTSize(mMaxFFTSize);
    return status;
}

t_convolve_status PartitionedConvolve::setFFTSize(size_t size)
{
    const size_t log2 = log2Ceiling(size);
    const bool fixed = mSchedule == HopSchedule::kSpread || mSharedInput;
    if (log2 < kMinFFTLog2 || log2 > mMaxFFTSizeLog2 || (fixed && log2 != mFFTSizeLog2))
        return kConvolveFFTSizeOutOfRange;
    if (log2 != mFFTSizeLog2 && mOwnInput)
    {
        // The own input is made again for the new size; when that fails the section is silent.
        mOwnInput.reset(new (std::nothrow) PartitionInput(size_t(1) << log2, mSchedule, mFFTSetup.get()));
        if (mOwnInput && !mOwnInput->valid())
            mOwnInput.reset();
    }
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
    if (!valid() || !mOwnInput)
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
        DSPSplitComplex partition = slot(mImpulseSpectra, partitions);
        vexmora_unzip_f(staging, &partition, log2);
        vexmora_rfft_f(mFFTSetup.get(), &partition, log2);
    }
    mPartitionCount = partitions;
    mResetPending = true;
    return status;
}

DSPSplitComplex PartitionedConvolve::slot(DSPSplitComplex spectra, size_t index) const
{
    const size_t half = mFFTSize / 2;
    return {spectra.realp + index * half, spectra.imagp + index * half};
}

void PartitionedConvolve::resetState()
{
    memset(mTimeBlock.get(), 0, 2 * mBufferFFTSize * sizeof(float));   // output buffer, accumulator
    mHistoryCount = mSchedule == HopSchedule::kSpread ? 0 : 1;
    mHistorySlot = 0;
    mNextSlot = 0;
    mProductsDone = 0;
    mWorkItems = 0;
    mWorkDone = 0;
    mWriteOffset = 0;
    mOwnHops = 0;
    mResetPending = false;
}

void PartitionedConvolve::restart(bool joined)
{
    resetState();
    if (!mSharedInput)
    {
        mOwnInput->restart();
        mFramePosition = mOwnInput->phase();
    }
    else if (joined)
    {
        mFramePosition = mSharedInput->phase();
    }
    else
    {
        restartAlone(mSharedInput->position());
    }
}

// On a shared input: start from silence at `position` samples into the shared input's hop,
// transforming its own frames for the first hops.
void PartitionedConvolve::restartAlone(size_t position)
{
    mFramePosition = position;
    mOwnInput->restartAt(position);
    mOwnHops = kOwnHops;
}

bool PartitionedConvolve::process(const float *input, float *output, size_t count)
{
    if (mPartitionCount == 0 || !mOwnInput || mSharedInput)
        return false;
    if (mResetPending)
        restart(false);

    const size_t half = mFFTSize / 2;
    while (count > 0)
    {
        size_t chunk = half - mFramePosition % half;
        if (chunk > count)
            chunk = count;
        mOwnInput->ingest(input, chunk);
        run(output, chunk);
        input += chunk;
        output += chunk;
        count -= chunk;
    }
    return true;
}

bool PartitionedConvolve::processShared(const float *input, float *output, size_t count)
{
    if (mPartitionCount == 0 || !mOwnInput || !mSharedInput)
        return false;
    const size_t half = mFFTSize / 2;
    if (mResetPending)
    {
        // A set or reset without restart(): restart alone at the first of these samples, which the
        // shared input has already taken (count is at most one hop).
        resetState();
        restartAlone((mSharedInput->position() + half - count % half) % half);
    }
    if (mOwnHops > 0)
        mOwnInput->ingest(input, count);

    const size_t chunk = half - mFramePosition % half;
    if (chunk >= count)
    {
        run(output, count);
    }
    else
    {
        run(output, chunk);
        run(output + chunk, count - chunk);
    }
    return true;
}

// Where the spectrum of the hop just completed comes from: the shared input, or the own input
// while the first hops after a lone restart last (and always for a section alone). Called once per
// hop.
DSPSplitComplex PartitionedConvolve::newSpectrum()
{
    PartitionInput *source = mOwnInput.get();
    if (mSharedInput)
    {
        if (mOwnHops > 0)
            mOwnHops--;
        else
            source = mSharedInput;
    }
    return source->latest();
}

// Bins [first, first + count) of spectrum `from` into history slot `index`.
void PartitionedConvolve::copyBins(DSPSplitComplex from, size_t index, size_t first, size_t count)
{
    const DSPSplitComplex to = slot(mInputSpectra, index);
    memcpy(to.realp + first, from.realp + first, count * sizeof(float));
    memcpy(to.imagp + first, from.imagp + first, count * sizeof(float));
}

// One chunk that ends at or before the next hop boundary; the input has taken its samples.
void PartitionedConvolve::run(float *output, size_t chunk)
{
    const size_t n = mFFTSize;
    const size_t half = n / 2;
    const size_t vectors = half / 4;

    memcpy(output, mOutputBuffer + mFramePosition, chunk * sizeof(float));
    mFramePosition += chunk;
    const size_t position = mFramePosition % half;

    if (mSchedule == HopSchedule::kSpread)
    {
        // The hop's items in proportion to the samples received; the new spectrum (item
        // mHistoryCount - 1) only once the input has finished it, a quarter into the hop.
        const size_t at = position == 0 ? half : position;
        size_t target = at * mWorkItems / half;
        if (at < half / PartitionInput::kSpreadQuarter && mHistoryCount > 0 && target > mHistoryCount - 1)
            target = mHistoryCount - 1;
        spreadItems(target);
        if (position != 0)
            return;
        // Boundary: the next hop works on the spectrum of the hop just completed and the older ones,
        // and writes the half that the hop after it reads.
        mFramePosition %= n;
        mWriteOffset = mFramePosition == 0 ? half : 0;
        if (mHistoryCount < mPartitionCount)
            mHistoryCount++;
        mHistorySlot = (mHistorySlot == 0 ? mPartitionCount : mHistorySlot) - 1;
        mWorkItems = mHistoryCount + vexmora_staged_steps_f(mStaged.get(), true);
        mWorkDone = 0;
        return;
    }

    const size_t target = position > 0 ? position * (mHistoryCount - 1) / half : mHistoryCount - 1;
    while (mProductsDone < target)
    {
        if (mNextSlot >= mPartitionCount)
            mNextSlot = 0;
        processPartition(slot(mInputSpectra, mNextSlot), slot(mImpulseSpectra, mProductsDone + 1), mAccumulator,
                         vectors);
        mProductsDone++;
        mNextSlot++;
    }
    if (position != 0)
        return;

    // Hop boundary: the new spectrum into the newest history slot, its product with partition 0,
    // and back to time: the first half of the result holds the valid samples, scaled straight into
    // the half the next hop reads.
    const bool atEnd = mFramePosition == n;
    copyBins(newSpectrum(), mHistorySlot, 0, half);
    processPartition(slot(mInputSpectra, mHistorySlot), mImpulseSpectra, mAccumulator, vectors);
    vexmora_rifft_scaled_f(mFFTSetup.get(), &mAccumulator, mOutputBuffer + (atEnd ? 0 : half), half, scale(),
                           static_cast<unsigned long>(mFFTSizeLog2));
    memset(mAccumulator.realp, 0, half * sizeof(float));
    memset(mAccumulator.imagp, 0, half * sizeof(float));

    mFramePosition %= n;
    if (mHistoryCount < mPartitionCount)
        mHistoryCount++;
    mNextSlot = mHistorySlot;
    mHistorySlot = (mHistorySlot == 0 ? mPartitionCount : mHistorySlot) - 1;
    mProductsDone = 0;
}

// The spread hop's items up to `target`: the products of partitions 1 .. mHistoryCount - 1 with the
// spectra already in the history, the product of the new spectrum (the input's, in place) with
// partition 0, then the inverse transform's steps (the last ones write the valid half, scaled, into
// the output buffer) each with its share of the new spectrum's copy into the history (later hops
// read it there). The first product writes the accumulator, which the last hop's inverse
// transform left as work space, so it never needs clearing.
void PartitionedConvolve::spreadItems(size_t target)
{
    const size_t half = mFFTSize / 2;
    const size_t products = mHistoryCount;
    const size_t inverseSteps = mWorkItems - products;
    for (; mWorkDone < target; mWorkDone++)
    {
        const size_t item = mWorkDone;
        if (item < products)
        {
            const size_t partition = item + 1 < products ? item + 1 : 0;
            DSPSplitComplex spectrum = slot(mInputSpectra, (mHistorySlot + partition) % mPartitionCount);
            if (partition == 0)
                spectrum = mNewSpectrum = newSpectrum();
            if (item == 0)
                multiplyPartition(spectrum, slot(mImpulseSpectra, partition), mAccumulator, half / 4);
            else
                processPartition(spectrum, slot(mImpulseSpectra, partition), mAccumulator, half / 4);
        }
        else
        {
            const size_t step = item - products;
            vexmora_staged_rifft_scaled_f(mStaged.get(), &mAccumulator, mOutputBuffer + mWriteOffset, half, scale(),
                                          step);
            const size_t first = half * step / inverseSteps, end = half * (step + 1) / inverseSteps;
            copyBins(mNewSpectrum, mHistorySlot, first, end - first);
        }
    }
}

float PartitionedConvolve::scale() const { return static_cast<float>(1.0 / (4.0 * double(mFFTSize))); }

// Bin 0 packs two real bins (DC in realp, Nyquist in imagp). Masking lane 0 of both imaginary
// vectors of the first step turns its complex product into the DC product alone; the Nyquist
// product is added apart. With long responses the partitions of the largest convolver stream
// from memory (the loop is bound by loads), so the four input arrays are prefetched a few cache
// lines ahead; prefetching past an array's end is harmless.
namespace {

// out (+)= in1 x in2 over vectorCount x 4 packed bins; Accumulate false writes the products.
template <bool Accumulate> void partitionProducts(DSPSplitComplex in1, DSPSplitComplex in2, DSPSplitComplex out,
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
            __m128 re = _mm_sub_ps(_mm_mul_ps(xr, yr), _mm_mul_ps(xi, yi));
            __m128 im = _mm_add_ps(_mm_mul_ps(xr, yi), _mm_mul_ps(xi, yr));
            if (Accumulate)
            {
                re = _mm_add_ps(_mm_loadu_ps(orr + k + v), re);
                im = _mm_add_ps(_mm_loadu_ps(oi + k + v), im);
            }
            _mm_storeu_ps(orr + k + v, re);
            _mm_storeu_ps(oi + k + v, im);
        }
    }
    // The masked lane 0 of the imaginary products is 0: imagp[0] kept its value (adding) or became
    // 0 (writing); the Nyquist product goes on top.
    out.imagp[0] += nyquist;
}

} // namespace

void PartitionedConvolve::processPartition(DSPSplitComplex in1, DSPSplitComplex in2, DSPSplitComplex out,
                                           size_t vectorCount)
{
    partitionProducts<true>(in1, in2, out, vectorCount);
}

void PartitionedConvolve::multiplyPartition(DSPSplitComplex in1, DSPSplitComplex in2, DSPSplitComplex out,
                                            size_t vectorCount)
{
    partitionProducts<false>(in1, in2, out, vectorCount);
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
