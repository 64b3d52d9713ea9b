// The vector path is the platform's direct correlation kernel (platform/fft/vexmora_conv.h); the
// taps are stored reversed because a correlation with reversed taps is the convolution. The scalar
// path sums in the same tap order without padding the tap count, so it never reads past the
// newest sample of the window and gives the vector path's sums.
#include "dsp/Orvik_Multichannel_Convolution/TimeDomainConvolve.h"
#include "dsp/Orvik_Multichannel_Convolution/SectionLength.h"

#include "platform/fft/vexmora_conv.h"

#include <cstring>
#include <memory>
#include <new>

namespace Vexmora
{

size_t pad_length(size_t n) { return (n + 15) & ~size_t(15); }

void convolve(const float *window, const float *reversedTaps, float *output, size_t count, size_t taps)
{
    const size_t blocked = taps & ~size_t(7);
    for (size_t i = 0; i < count; i++)
    {
        const float *w = window + i;
        float sum = 0.0f;
        size_t j = 0;
        for (; j < blocked; j += 8)
        {
            sum += reversedTaps[j] * w[j];
            sum += reversedTaps[j + 1] * w[j + 1];
            sum += reversedTaps[j + 2] * w[j + 2];
            sum += reversedTaps[j + 3] * w[j + 3];
            sum += reversedTaps[j + 4] * w[j + 4];
            sum += reversedTaps[j + 5] * w[j + 5];
            sum += reversedTaps[j + 6] * w[j + 6];
            sum += reversedTaps[j + 7] * w[j + 7];
        }
        for (; j < taps; j++)
            sum += reversedTaps[j] * w[j];
        output[i] = sum;
    }
}

TimeDomainConvolve::TimeDomainConvolve(size_t offset, size_t length)
    : mRingPosition(0), mTaps(0), mOffset(offset), mLength(length < kMaxTaps ? length : kMaxTaps), mResetPending(false)
{
    std::unique_ptr<float[]> taps(new (std::nothrow) float[kTapBuffer]());
    std::unique_ptr<float[]> ring(new (std::nothrow) float[2 * kRing]());
    if (taps && ring)
    {
        mReversedTaps = std::move(taps);
        mInputRing = std::move(ring);
    }
}

t_convolve_status TimeDomainConvolve::setLength(size_t length)
{
    if (length > kMaxTaps)
    {
        mLength = kMaxTaps;
        return kConvolveHeadLengthOutOfRange;
    }
    mLength = length;
    return kConvolveNoError;
}

t_convolve_status TimeDomainConvolve::set(const float *impulse, size_t length)
{
    if (!valid())
        return kConvolveNoMemory;
    size_t taps = sectionLength(impulse, length, mOffset, mLength);
    t_convolve_status status = kConvolveNoError;
    if (taps > kMaxTaps)
    {
        taps = kMaxTaps;
        status = kConvolveHeadTooLong;
    }
    // Clear first: taps of an earlier, longer section must not survive.
    memset(mReversedTaps.get(), 0, kTapBuffer * sizeof(float));
    for (size_t j = 0; j < taps; j++)
        mReversedTaps[j] = impulse[mOffset + taps - 1 - j];
    mTaps = taps;
    mResetPending = true;
    return status;
}

void TimeDomainConvolve::process(const float *input, float *output, size_t count)
{
    if (!valid())
    {
        memset(output, 0, count * sizeof(float));
        return;
    }
    if (mResetPending)
    {
        memset(mInputRing.get(), 0, 2 * kRing * sizeof(float));
        mResetPending = false;
    }
    if (count % 4 == 0)
        run<true>(input, output, count);
    else
        run<false>(input, output, count);
}

void TimeDomainConvolve::processSIMD(const float *input, float *output, size_t count)
{
    if (valid())
        run<true>(input, output, count);
}

void TimeDomainConvolve::processScalar(const float *input, float *output, size_t count)
{
    if (valid())
        run<false>(input, output, count);
}

template <bool Vector> void TimeDomainConvolve::run(const float *input, float *output, size_t count)
{
    while (count > 0)
    {
        size_t chunk = kRing - mRingPosition;
        if (chunk > kMaxChunk)
            chunk = kMaxChunk;
        if (chunk > count)
            chunk = count;

        const size_t old = mRingPosition;
        float *ring = mInputRing.get();
        memcpy(ring + old, input, chunk * sizeof(float));
        memcpy(ring + old + kRing, input, chunk * sizeof(float));
        mRingPosition = old + chunk == kRing ? 0 : old + chunk;

        if (mTaps == 0)
        {
            memset(output, 0, chunk * sizeof(float));
        }
        else
        {
            // The second copy has kRing - 1 older samples before the chunk, more than the 2043 the
            // window needs, and the chunk ends at or before the last element.
            const float *window = ring + kRing + old - (mTaps - 1);
            if (Vector)
                vexmora_conv_f(window, mReversedTaps.get(), output, chunk, mTaps);
            else
                convolve(window, mReversedTaps.get(), output, chunk, mTaps);
        }
        input += chunk;
        output += chunk;
        count -= chunk;
    }
}

} // namespace Vexmora
