// The ramp. The fade length follows the member's rate, so a reset at a new rate rescales the count
// to the new length: the gain stays where it was (a member on stays at exactly 1) and the ramp
// goes on from there. Without that, a count carried from 4800 (48000 Hz) into a length of 4410
// (44100 Hz) would weigh samples by 4801/4410 and more, without bound.
//
// Chunks. Each chunk of the caller's block is copied first (the outputs may be the input), the
// outputs are cleared, and every member that is not silent convolves the copy into the scratch
// arrays, ramps them and adds them to the outputs. The convolvers never see more than kChunk
// samples at once, so a convolver prepared with scratch for kChunk samples never allocates.
#include "plugin/CrossfadedConvolution.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr double kFadeTime = 0.1;                  // the crossfade's length [s]
constexpr int32_t kLongestFade = 1000000000;       // a fade length that fits int32_t at any rate
                                                   // [samples]

int32_t fadeLengthAt(double sampleRate)
{
    const double samples = std::round(kFadeTime * sampleRate);
    if (!(samples >= 1.0))   // also NaN
        return 1;
    return samples < double(kLongestFade) ? int32_t(samples) : kLongestFade;
}

t_convolve_status load(Vexmora::Convolver &convolver, const double *left, const double *right, int64_t length)
{
    const size_t n = length > 0 ? size_t(length) : 0;
    const t_convolve_status l = convolver.set(0, 0, n ? left : nullptr, n, true);
    const t_convolve_status r = convolver.set(0, 1, n ? right : nullptr, n, true);
    return l != kConvolveNoError ? l : r;
}

} // namespace

CrossfadedConvolution::FadedConvolution::FadedConvolution() : mConvolver(makeConvolver()) {}

t_convolve_status CrossfadedConvolution::FadedConvolution::set(const double *left, const double *right, int64_t length)
{
    const t_convolve_status status = mConvolver ? load(*mConvolver, left, right, length) : kConvolveNoMemory;
    mActive = true;
    return status;
}

void CrossfadedConvolution::FadedConvolution::applyRamp(double *left, double *right, int32_t n)
{
    const int32_t length = mFadeLength;
    for (int32_t s = 0; s < n; s++)
    {
        if (mActive)
        {
            if (mFadeCount >= length)
            {
                // On at full gain: the rest of the chunk is unchanged (x times 1 is x).
                mFadeCount = length;
                return;
            }
            mFadeCount++;
        }
        else if (mFadeCount > 0)
        {
            mFadeCount--;
        }
        const double gain = double(mFadeCount) / double(length);
        left[s] *= gain;
        right[s] *= gain;
    }
}

void CrossfadedConvolution::FadedConvolution::process(const double *const *inputs, double **outputs, int32_t n)
{
    if (mConvolver)
    {
        mConvolver->process(inputs, outputs, 1, 2, size_t(n));
    }
    else
    {
        std::memset(outputs[0], 0, size_t(n) * sizeof(double));
        std::memset(outputs[1], 0, size_t(n) * sizeof(double));
    }
    applyRamp(outputs[0], outputs[1], n);
}

void CrossfadedConvolution::FadedConvolution::reset(double sampleRate)
{
    if (mConvolver)
        mConvolver->reset();
    const int32_t length = fadeLengthAt(sampleRate);
    if (length != mFadeLength)
    {
        const double scaled = std::round(double(mFadeCount) * double(length) / double(mFadeLength));
        mFadeCount = int32_t(std::clamp(scaled, 0.0, double(length)));   // on stays exactly on
    }
    mFadeLength = length;
    mSampleRate = sampleRate;
}

void CrossfadedConvolution::commit()
{
    mFaded[mNextIndex].mActive = true;
    mNextIndex = 1 - mNextIndex;
    mFaded[mNextIndex].mActive = false;
}

bool CrossfadedConvolution::set(const double *left, const double *right, int64_t length)
{
    if (!accepts())
        return false;
    (void)mFaded[mNextIndex].set(left, right, length);   // a failed load leaves that member silent
    commit();
    return true;
}

bool CrossfadedConvolution::exchange(std::unique_ptr<Vexmora::Convolver> &convolver)
{
    if (!convolver || !accepts())
        return false;
    mFaded[mNextIndex].mConvolver.swap(convolver);
    commit();
    return true;
}

void CrossfadedConvolution::process(const double *const *inputs, double **outputs, int32_t n)
{
    for (int32_t done = 0; done < n;)
    {
        const int32_t count = std::min(kChunk, n - done);
        std::memcpy(mInput, inputs[0] + done, size_t(count) * sizeof(double));
        double *left = outputs[0] + done, *right = outputs[1] + done;
        std::memset(left, 0, size_t(count) * sizeof(double));
        std::memset(right, 0, size_t(count) * sizeof(double));

        const double *in[1] = {mInput};
        double *scratch[2] = {mScratchLeft, mScratchRight};
        for (FadedConvolution &member : mFaded)
        {
            if (member.silent())
                continue;
            member.process(in, scratch, count);
            for (int32_t i = 0; i < count; i++)
            {
                left[i] += mScratchLeft[i];
                right[i] += mScratchRight[i];
            }
        }
        done += count;
    }
}

void CrossfadedConvolution::reset(double sampleRate)
{
    for (FadedConvolution &member : mFaded)
        member.reset(sampleRate);
}

std::unique_ptr<Vexmora::Convolver> CrossfadedConvolution::makeConvolver()
{
    return std::unique_ptr<Vexmora::Convolver>(new (std::nothrow)
                                                   Vexmora::Convolver(1, 2, Vexmora::Convolver::kLatencyZero));
}

t_convolve_status CrossfadedConvolution::prepare(Vexmora::Convolver &convolver, const double *left,
                                                 const double *right, int64_t length)
{
    const t_convolve_status status = load(convolver, left, right, length);
    // Silence through the loaded convolver for one hop of its largest section, in chunks: the
    // first block grows the scratch, and every section's buffers see their first use (page faults,
    // the first clearing) here rather than in the hand-over block. reset() then makes every section
    // start from silence at its next processing, exactly as the load alone would.
    std::vector<double> zeros(size_t(3) * kChunk, 0.0);
    const double *in[1] = {zeros.data()};
    double *out[2] = {zeros.data() + kChunk, zeros.data() + 2 * kChunk};
    for (int32_t done = 0; done < kWarmUpSamples; done += kChunk)
        convolver.process(in, out, 1, 2, size_t(kChunk));
    convolver.reset();
    return status;
}
