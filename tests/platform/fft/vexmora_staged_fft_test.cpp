// The staged real transforms and the real-signal forms (a signal in two halves in, a scaled real
// signal out), plain and staged, against the double-precision plain transforms (an independent
// reference, itself checked against a naive DFT); two staged transforms in flight at once on two
// setups; the size limits and the transform counts.
#include "platform/fft/vexmora_staged_fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

struct SplitBuffer
{
    std::vector<float> re, im;
    DSPSplitComplex split;
    explicit SplitBuffer(size_t elements) : re(elements), im(elements), split{re.data(), im.data()} {}
};

// The plain double-precision transform of the same packed values.
std::vector<double> reference(const SplitBuffer &in, unsigned long log2, bool inverse)
{
    const size_t half = in.re.size();
    std::vector<double> re(in.re.begin(), in.re.end()), im(in.im.begin(), in.im.end());
    DSPDoubleSplitComplex split{re.data(), im.data()};
    VexmoraSetupD setup(vexmora_create_setup_d(log2));
    inverse ? vexmora_rifft_d(setup.get(), &split, log2) : vexmora_rfft_d(setup.get(), &split, log2);
    re.insert(re.end(), im.begin(), im.end());
    EXPECT_EQ(re.size(), 2 * half);
    return re;
}

double relativeError(const SplitBuffer &got, const std::vector<double> &want)
{
    double error = 0.0, peak = 0.0;
    const size_t half = got.re.size();
    for (size_t k = 0; k < 2 * half; k++)
    {
        const double g = k < half ? got.re[k] : got.im[k - half];
        error = std::max(error, std::fabs(g - want[k]));
        peak = std::max(peak, std::fabs(want[k]));
    }
    return error / peak;
}

double maxDifference(const std::vector<float> &got, const std::vector<double> &want)
{
    double error = 0.0;
    for (size_t i = 0; i < want.size(); i++)
        error = std::max(error, std::fabs(double(got[i]) - want[i]));
    return error;
}

void fill(SplitBuffer &b, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (float &v : b.re)
        v = uniform(rng);
    for (float &v : b.im)
        v = uniform(rng);
}

// Every size from the smallest to 2^16: a forward transform on one setup and an inverse on another
// run step by step in alternation (each setup keeps its own transform in progress).
TEST(StagedFft, MatchesThePlainTransformsWithTwoInFlight)
{
    for (unsigned long log2 = kVexmoraStagedMinLog2; log2 <= 16; log2++)
    {
        const size_t half = size_t(1) << (log2 - 1);
        VexmoraStaged forwardSetup(vexmora_create_staged_f(log2)), inverseSetup(vexmora_create_staged_f(log2));
        ASSERT_TRUE(forwardSetup && inverseSetup) << log2;
        EXPECT_EQ(vexmora_staged_log2_f(forwardSetup.get()), log2);
        SplitBuffer forward(half), inverse(half);
        fill(forward, unsigned(log2));
        fill(inverse, unsigned(log2) + 100);
        const std::vector<double> wantForward = reference(forward, log2, false);
        const std::vector<double> wantInverse = reference(inverse, log2, true);

        const size_t forwardSteps = vexmora_staged_steps_f(forwardSetup.get(), false);
        const size_t inverseSteps = vexmora_staged_steps_f(inverseSetup.get(), true);
        EXPECT_GT(forwardSteps, 8u);
        EXPECT_GT(inverseSteps, forwardSteps);
        for (size_t step = 0; step < std::max(forwardSteps, inverseSteps); step++)
        {
            if (step < forwardSteps)
                vexmora_staged_rfft_f(forwardSetup.get(), &forward.split, step);
            if (step < inverseSteps)
                vexmora_staged_rifft_f(inverseSetup.get(), &inverse.split, step);
        }
        // Float rounding of a transform of this size, against a double reference.
        const double bound = 2e-7 * double(log2);
        EXPECT_LE(relativeError(forward, wantForward), bound) << "forward, log2 " << log2;
        EXPECT_LE(relativeError(inverse, wantInverse), bound) << "inverse, log2 " << log2;
    }
}

// The N samples of a real signal x in two halves give the spectrum of its packed form; an inverse
// into a scaled real signal gives scale x the unpacked samples, the first `count` of them.
TEST(RealSignalForms, MatchThePackedTransforms)
{
    for (unsigned long log2 : {10ul, 11ul, 14ul})
    {
        const size_t n = size_t(1) << log2, half = n / 2;
        SplitBuffer packed(half);
        fill(packed, unsigned(log2) + 200);
        std::vector<float> x(n);   // the same signal in time order
        for (size_t k = 0; k < half; k++)
            x[2 * k] = packed.re[k], x[2 * k + 1] = packed.im[k];
        const std::vector<double> wantSpectrum = reference(packed, log2, false);
        const std::vector<double> inverse = reference(packed, log2, true);   // packed: re then im
        const float scale = 0.25f;
        const size_t count = half + 3;
        std::vector<double> wantSignal(count);
        for (size_t i = 0; i < count; i++)
            wantSignal[i] = scale * (i % 2 ? inverse[half + i / 2] : inverse[i / 2]);
        auto signalError = [&](const std::vector<float> &got) {
            double peak = 0.0;
            for (double v : wantSignal)
                peak = std::max(peak, std::fabs(v));
            return maxDifference(got, wantSignal) / peak;
        };
        const double bound = 2e-7 * double(log2);

        VexmoraSetup plain(vexmora_create_setup_f(log2));
        VexmoraStaged staged(vexmora_create_staged_f(log2));
        ASSERT_TRUE(plain && staged);
        SplitBuffer spectrum(half), stagedSpectrum(half);
        vexmora_rfft_halves_f(plain.get(), x.data(), x.data() + half, &spectrum.split, log2);
        for (size_t step = 0; step < vexmora_staged_steps_f(staged.get(), false); step++)
            vexmora_staged_rfft_halves_f(staged.get(), x.data(), x.data() + half, &stagedSpectrum.split, step);
        EXPECT_LE(relativeError(spectrum, wantSpectrum), bound) << "plain forward, log2 " << log2;
        EXPECT_LE(relativeError(stagedSpectrum, wantSpectrum), bound) << "staged forward, log2 " << log2;

        std::vector<float> signal(count + 1, -9.0f), stagedSignal(count + 1, -9.0f);
        const std::vector<float> untouched = packed.re;
        vexmora_rifft_scaled_f(plain.get(), &packed.split, signal.data(), count, scale, log2);
        EXPECT_EQ(packed.re, untouched);   // the plain form leaves its input alone
        for (size_t step = 0; step < vexmora_staged_steps_f(staged.get(), true); step++)
            vexmora_staged_rifft_scaled_f(staged.get(), &packed.split, stagedSignal.data(), count, scale, step);
        EXPECT_EQ(signal[count], -9.0f);   // nothing past count
        EXPECT_EQ(stagedSignal[count], -9.0f);
        signal.pop_back();
        stagedSignal.pop_back();
        EXPECT_LE(signalError(signal), bound) << "plain inverse, log2 " << log2;
        EXPECT_LE(signalError(stagedSignal), bound) << "staged inverse, log2 " << log2;
    }
}

TEST(StagedFft, SizeLimitsAndCounts)
{
    EXPECT_EQ(vexmora_create_staged_f(kVexmoraStagedMinLog2 - 1), nullptr);
    EXPECT_EQ(vexmora_create_staged_f(kVexmoraMaxFFTLog2 + 1), nullptr);
    vexmora_destroy_staged_f(nullptr);

    // A staged transform counts once, at its last step; the plain ones at every call.
    const unsigned long log2 = 12;
    VexmoraStaged staged(vexmora_create_staged_f(log2));
    VexmoraSetup plain(vexmora_create_setup_f(log2));
    ASSERT_TRUE(staged && plain);
    SplitBuffer b(size_t(1) << (log2 - 1));
    fill(b, 3);
    const VexmoraTransformCount before = vexmora_thread_transform_count();
    const size_t steps = vexmora_staged_steps_f(staged.get(), false);
    for (size_t step = 0; step + 1 < steps; step++)
        vexmora_staged_rfft_f(staged.get(), &b.split, step);
    EXPECT_EQ(vexmora_thread_transform_count().forward, before.forward);
    vexmora_staged_rfft_f(staged.get(), &b.split, steps - 1);
    for (size_t step = 0; step < vexmora_staged_steps_f(staged.get(), true); step++)
        vexmora_staged_rifft_f(staged.get(), &b.split, step);
    vexmora_rfft_f(plain.get(), &b.split, log2);
    vexmora_rifft_f(plain.get(), &b.split, log2);
    const VexmoraTransformCount after = vexmora_thread_transform_count();
    EXPECT_EQ(after.forward - before.forward, 2u);
    EXPECT_EQ(after.inverse - before.inverse, 2u);
}

} // namespace
