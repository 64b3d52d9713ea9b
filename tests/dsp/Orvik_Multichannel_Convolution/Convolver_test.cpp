// The multichannel convolver against a direct double-precision convolution (one table over latency
// modes, impulses at every section boundary, random responses up to 100000 samples, call sizes and
// forced start phases), then its addressing, forms, aliasing and control-word rules.
#include "dsp/Orvik_Multichannel_Convolution/Convolver.h"

#include "tests/support/ConvolutionReference.h"
#include "tests/support/StartPhase.h"

#include "platform/fft/vexmora_fft.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Vexmora::Convolver;
using Vexmora::PartitionedConvolve;
using convtest::PhaseGuard;

constexpr long kRandom = PartitionedConvolve::kRandomPhase;
constexpr long kHalf = 1 << 30;   // clamped to N/2 by every instance

size_t latencyOf(t_convolve_latency_mode mode)
{
    return mode == kLatencyZero ? 0 : mode == kLatencyShort ? 128 : 512;
}

// Runs a (1 in, 2 out) convolver over the input with the double interface, in calls of the sizes
// given (cycled).
void runStereo(Convolver &c, const std::vector<double> &x, const std::vector<size_t> &calls, std::vector<double> &left,
               std::vector<double> &right)
{
    left.assign(x.size(), 99.0);
    right.assign(x.size(), 99.0);
    size_t done = 0;
    for (size_t k = 0; done < x.size(); k++)
    {
        const size_t n = std::min(calls[k % calls.size()], x.size() - done);
        const double *in[1] = {x.data() + done};
        double *out[2] = {left.data() + done, right.data() + done};
        c.process(in, out, 1, 2, n);
        done += n;
    }
}

std::vector<double> delayedBy(const std::vector<double> &v, size_t delay)
{
    std::vector<double> d(delay, 0.0);
    d.insert(d.end(), v.begin(), v.end() - std::min(delay, v.size()));
    return d;
}

// One row: a unit impulse at `position` (left; the right gets 0.5 at 0 and -1 at position), or,
// when `randomLength` > 0, random decaying responses of that length (left) and half of it (right).
struct Case
{
    t_convolve_latency_mode mode;
    size_t position;
    size_t randomLength;
    std::vector<size_t> calls;
    long phase;
};

std::string describe(const Case &c)
{
    std::ostringstream s;
    s << "mode " << c.mode;
    if (c.randomLength)
        s << " random " << c.randomLength;
    else
        s << " unit at " << c.position;
    s << " calls";
    for (size_t n : c.calls)
        s << " " << n;
    s << " phase " << c.phase;
    return s.str();
}

// Signals and references of the random rows, shared by every row of the same length (the mode
// only shifts the reference).
struct RandomFixture
{
    std::vector<double> x, left, right, refLeft, refRight;
};

const RandomFixture &randomFixture(size_t length)
{
    static std::map<size_t, RandomFixture> cache;
    auto found = cache.find(length);
    if (found != cache.end())
        return found->second;
    RandomFixture &f = cache[length];
    f.x = convtest::sparseNoise(length + 512 + 3000, 2048, 613, unsigned(length));
    f.left = convtest::decayingResponse(length, unsigned(length) + 1);
    f.right = convtest::decayingResponse(length / 2 + 17, unsigned(length) + 2);
    for (double &s : f.right)
        s *= -0.7;
    f.refLeft = convtest::directConvolution(f.x, f.left, f.x.size());
    f.refRight = convtest::directConvolution(f.x, f.right, f.x.size());
    return f;
}

TEST(Convolver, MatchesDirectConvolution)
{
    const std::vector<size_t> mixed = {37, 1, 100, 64, 4096, 3};
    const std::vector<std::vector<size_t>> callSets = {{1}, {37}, {64}, {100}, {4096}, mixed};
    const long phases[] = {kRandom, 0, kHalf, 37};

    std::vector<Case> cases;
    const std::vector<std::pair<t_convolve_latency_mode, std::vector<size_t>>> boundaries = {
        {kLatencyZero, {0, 127, 128, 511, 512, 1023, 1024, 2047, 2048, 4095, 4096, 8191, 8192, 16383, 16384, 20000,
                        24576}},
        {kLatencyShort, {0, 383, 384, 895, 896, 1919, 1920, 3967, 3968, 8063, 8064, 16255, 16256, 20000}},
        {kLatencyMedium, {0, 1535, 1536, 3583, 3584, 7679, 7680, 15871, 15872, 20000}},
    };
    size_t row = 0;
    for (const auto &[mode, positions] : boundaries)
    {
        for (size_t p : positions)
        {
            cases.push_back({mode, p, 0, callSets[row % callSets.size()], phases[row % 4]});
            row++;
        }
    }
    const Case randomCases[] = {
        {kLatencyZero, 0, 1000, {1}, kRandom},          {kLatencyZero, 0, 9000, {37}, 0},
        {kLatencyZero, 0, 30000, {100}, kHalf},         {kLatencyZero, 0, 100000, {4096}, kRandom},
        {kLatencyZero, 0, 100000, {64}, 0},             {kLatencyZero, 0, 30000, mixed, 37},
        {kLatencyShort, 0, 9000, {64}, kRandom},        {kLatencyShort, 0, 100000, mixed, 0},
        {kLatencyShort, 0, 30000, {1}, kHalf},          {kLatencyMedium, 0, 100000, {100}, kRandom},
        {kLatencyMedium, 0, 1000, {4096}, 0},           {kLatencyMedium, 0, 30000, {37}, kHalf},
    };
    cases.insert(cases.end(), std::begin(randomCases), std::end(randomCases));

    for (const Case &c : cases)
    {
        SCOPED_TRACE(describe(c));
        PhaseGuard guard(c.phase);
        const size_t latency = latencyOf(c.mode);
        std::vector<double> x, hl, hr, refLeft, refRight;
        if (c.randomLength == 0)
        {
            x = convtest::noise(c.position + latency + 3000, unsigned(c.position) + 100);
            hl = convtest::unitImpulse(c.position);
            hr = convtest::unitImpulse(c.position, -1.0);
            hr[0] += 0.5;
            refLeft = delayedBy(x, c.position + latency);
            refRight = delayedBy(x, latency);
            const std::vector<double> shifted = delayedBy(x, c.position + latency);
            for (size_t i = 0; i < x.size(); i++)
                refRight[i] = 0.5 * refRight[i] - shifted[i];
        }
        else
        {
            const RandomFixture &f = randomFixture(c.randomLength);
            x = f.x;
            hl = f.left;
            hr = f.right;
            refLeft = delayedBy(f.refLeft, latency);
            refRight = delayedBy(f.refRight, latency);
        }

        Convolver convolver(1, 2, c.mode);
        ASSERT_EQ(convolver.set(0, 0, hl.data(), hl.size(), true), kConvolveNoError);
        ASSERT_EQ(convolver.set(0, 1, hr.data(), hr.size(), true), kConvolveNoError);
        std::vector<double> left, right;
        runStereo(convolver, x, c.calls, left, right);

        const double fullScale = std::max({1.0, convtest::peak(refLeft), convtest::peak(refRight)});
        size_t at = 0;
        EXPECT_LE(convtest::maxError(left, refLeft, &at), 1e-5 * fullScale) << "left at " << at;
        EXPECT_LE(convtest::maxError(right, refRight, &at), 1e-5 * fullScale) << "right at " << at;
    }
}

// The pairs of one input share its hop transforms, yet each restarts on its own: a set or reset of
// one pair, or a block in which only the other output was asked for, restarts that pair from
// silence at that sample (it hears no earlier input) while the other continues unbroken; a reset
// of all restarts both. Checked against direct convolutions of the input from each restart on,
// with dense input just before every restart so that any leak of earlier input shows in every
// section, for several phases and call sizes.
TEST(Convolver, OnePairRestartsAloneWhileTheOtherContinues)
{
    constexpr size_t kLength = 70000, kResponse = 26000, kSkipped = 64;
    enum Action { kSetRight, kResetLeft, kSkipRight, kResetAll };
    const std::pair<size_t, Action> events[] = {
        {17037, kSetRight}, {34005, kResetLeft}, {47100, kSkipRight}, {60000, kResetAll}};

    std::vector<double> x = convtest::sparseNoise(kLength, 2048, 613, 31);
    const std::vector<double> dense = convtest::noise(kLength, 32);
    for (const auto &[at, action] : events)
        for (size_t i = at - 2100; i < at + 300; i++)
            x[i] = dense[i];
    std::vector<double> newRight = convtest::decayingResponse(kResponse + 500, 35);
    for (double &v : newRight)
        v *= -0.5;
    // Long responses on both outputs, or short ones, so that the right's new response starts the
    // larger FFT sizes while the left keeps the smallest going.
    struct Responses
    {
        std::vector<double> left, right;
    };
    const Responses responseSets[] = {
        {convtest::decayingResponse(kResponse, 33), convtest::decayingResponse(kResponse - 1000, 34)},
        {convtest::decayingResponse(600, 36), convtest::decayingResponse(900, 37)},
    };

    // The expected output of a pair restarted at `start` with response h, over [start, end).
    struct Segment
    {
        size_t start, end;
        const std::vector<double> *response;
    };
    const size_t skipEnd = events[2].first + kSkipped;
    for (const Responses &responses : responseSets)
    {
        const std::vector<double> &left = responses.left, &right = responses.right;
        const std::vector<Segment> segments[2] = {
            {{0, events[1].first, &left}, {events[1].first, events[3].first, &left}, {events[3].first, kLength, &left}},
            {{0, events[0].first, &right},
             {events[0].first, events[2].first, &newRight},
             {skipEnd, events[3].first, &newRight},
             {events[3].first, kLength, &newRight}},
        };
        // Compared with the output advanced by the latency L, a restart at sample t takes effect from
        // index t - L (the output from t on holds only input from t on); the skipped block stays 0.
        auto expectedOutputs = [&](size_t latency) {
            std::vector<std::vector<double>> reference(2, std::vector<double>(kLength - latency, 0.0));
            for (int j = 0; j < 2; j++)
            {
                for (const Segment &segment : segments[j])
                {
                    std::vector<double> heard(x);
                    std::fill(heard.begin(), heard.begin() + segment.start, 0.0);
                    const std::vector<double> y = convtest::directConvolution(heard, *segment.response, segment.end);
                    const size_t from = segment.start > latency ? segment.start - latency : 0;
                    std::copy(y.begin() + from, y.begin() + (segment.end - latency), reference[j].begin() + from);
                }
            }
            return reference;
        };
        std::map<size_t, std::vector<std::vector<double>>> references;

        struct Case
        {
            t_convolve_latency_mode mode;
            std::vector<size_t> calls;
            long phase;
        };
        const Case cases[] = {{kLatencyZero, {64}, kRandom}, {kLatencyZero, {37, 1, 100, 4096}, 0},
                              {kLatencyZero, {128}, kHalf},  {kLatencyShort, {64}, 37},
                              {kLatencyMedium, {100}, kRandom}};
        for (const Case &c : cases)
        {
            SCOPED_TRACE(describe({c.mode, 0, left.size(), c.calls, c.phase}));
            PhaseGuard guard(c.phase);
            const size_t latency = latencyOf(c.mode);
            Convolver convolver(1, 2, c.mode);
            ASSERT_EQ(convolver.set(0, 0, left.data(), left.size(), true), kConvolveNoError);
            ASSERT_EQ(convolver.set(0, 1, right.data(), right.size(), true), kConvolveNoError);
            std::vector<double> out[2] = {std::vector<double>(kLength, 0.0), std::vector<double>(kLength, 0.0)};
            size_t done = 0, next = 0;
            for (size_t k = 0; done < kLength; k++)
            {
                size_t n = std::min(c.calls[k % c.calls.size()], kLength - done);
                uint32_t outputs = 2;
                if (next < std::size(events) && done == events[next].first)
                {
                    switch (events[next].second)
                    {
                    case kSetRight:
                        ASSERT_EQ(convolver.set(0, 1, newRight.data(), newRight.size(), true), kConvolveNoError);
                        break;
                    case kResetLeft:
                        ASSERT_EQ(convolver.reset(0, 0), kConvolveNoError);
                        break;
                    case kSkipRight:
                        outputs = 1;
                        n = kSkipped;
                        break;
                    case kResetAll:
                        convolver.reset();
                        break;
                    }
                    next++;
                }
                if (next < std::size(events))
                    n = std::min(n, events[next].first - done);   // calls end at the next event
                const double *in[1] = {x.data() + done};
                double *o[2] = {out[0].data() + done, out[1].data() + done};
                convolver.process(in, o, 1, outputs, n);
                done += n;
            }
            if (!references.count(latency))
                references[latency] = expectedOutputs(latency);
            for (int j = 0; j < 2; j++)
            {
                const std::vector<double> got(out[j].begin() + latency, out[j].end());
                const std::vector<double> &want = references[latency][j];
                size_t at = 0;
                EXPECT_LE(convtest::maxError(got, want, &at), 1e-5 * std::max(1.0, convtest::peak(want)))
                    << "output " << j << " at " << at + latency << ", left response " << left.size();
            }
        }
    }
}

// Each hop of an input is transformed forward once whatever the number of outputs; each output
// transforms its own sums back. Counted on the calling thread over eight hops of the largest
// partition with every phase at 0: the FFT 256 transforms at each of its hop boundaries, the
// spread sizes (1024, 4096, 16384) complete their transforms a quarter hop (forward) and a whole
// hop (inverse) after each of their boundaries but the last.
TEST(Convolver, EachHopOfAnInputIsTransformedOnceForAllOutputs)
{
    constexpr size_t kSamples = 8 * 8192;
    PhaseGuard guard(0);
    const std::vector<double> h = convtest::decayingResponse(40000, 41), x = convtest::noise(kSamples, 42);
    auto transforms = [&](const std::vector<double> &h, uint32_t outputs) {
        Convolver c(1, outputs, kLatencyZero);
        for (uint32_t j = 0; j < outputs; j++)
            EXPECT_EQ(c.set(0, j, h.data(), h.size(), true), kConvolveNoError);
        std::vector<double> o0(64), o1(64);
        double *out[2] = {o0.data(), o1.data()};
        const VexmoraTransformCount before = vexmora_thread_transform_count();
        for (size_t done = 0; done < kSamples; done += 64)
        {
            const double *in[1] = {x.data() + done};
            c.process(in, out, 1, outputs, 64);
        }
        const VexmoraTransformCount after = vexmora_thread_transform_count();
        return std::make_pair(after.forward - before.forward, after.inverse - before.inverse);
    };
    const unsigned long long perOutput = kSamples / 128 + (kSamples / 512 - 1) + (kSamples / 2048 - 1) + 7;
    const auto one = transforms(h, 1), two = transforms(h, 2);
    EXPECT_EQ(one.first, perOutput);
    EXPECT_EQ(one.second, perOutput);
    EXPECT_EQ(two.first, perOutput);
    EXPECT_EQ(two.second, 2 * perOutput);

    // A response within the head and the FFT 256 section leaves the larger sizes idle.
    const auto shortResponse = transforms(convtest::decayingResponse(1000, 43), 2);
    EXPECT_EQ(shortResponse.first, kSamples / 128);
    EXPECT_EQ(shortResponse.second, 2 * (kSamples / 128));
}

TEST(Convolver, UnitImpulsesPerOutput)
{
    Convolver c(1, 2, Convolver::kLatencyZero);
    const double one = 1.0;
    std::vector<double> h(11, 0.0);
    h[10] = 1.0;
    EXPECT_EQ(c.set(0, 0, &one, 1, true), kConvolveNoError);
    EXPECT_EQ(c.set(0, 1, h.data(), h.size(), true), kConvolveNoError);
    const std::vector<double> x = convtest::noise(1000, 1);
    std::vector<double> left, right;
    runStereo(c, x, {64}, left, right);
    EXPECT_LE(convtest::maxError(left, x), 1e-7);
    EXPECT_LE(convtest::maxError(right, delayedBy(x, 10)), 1e-7);
}

TEST(Convolver, Addressing)
{
    const float hf[3] = {1, 2, 3};
    const double hd[3] = {1, 2, 3};
    Convolver nToM(1, 2, kLatencyZero);
    Convolver parallel(2, kLatencyShort);
    Convolver zeroIns(0, 1, kLatencyMedium);
    EXPECT_EQ(zeroIns.numIns(), 1u);

    struct Case
    {
        const char *what;
        t_convolve_status got, expected;
    };
    const Case cases[] = {
        {"set output 2", nToM.set(0, 2, hd, 3, true), kConvolveOutputOutOfRange},
        {"set float output 2", nToM.set(0, 2, hf, 3, true), kConvolveOutputOutOfRange},
        {"set input 1", nToM.set(1, 0, hd, 3, true), kConvolveInputOutOfRange},
        {"reset output 2", nToM.reset(0, 2), kConvolveOutputOutOfRange},
        {"reset input 1", nToM.reset(1, 1), kConvolveInputOutOfRange},
        {"resize output 2", nToM.resize(0, 2, 20000), kConvolveInputOutOfRange},
        {"resize", nToM.resize(0, 1, 20000), kConvolveNoError},
        {"set pair", nToM.set(0, 1, hd, 3, true), kConvolveNoError},
        {"parallel set 1 1 float", parallel.set(1, 1, hf, 3, true), kConvolveNoError},
        {"parallel set 1 1 double", parallel.set(1, 1, hd, 3, true), kConvolveNoError},
        {"parallel set 0 1", parallel.set(0, 1, hd, 3, true), kConvolveInputOutOfRange},
        {"parallel set 1 0", parallel.set(1, 0, hf, 3, true), kConvolveInputOutOfRange},
        {"parallel reset 0 1", parallel.reset(0, 1), kConvolveInputOutOfRange},
        {"parallel set 2 2", parallel.set(2, 2, hd, 3, true), kConvolveOutputOutOfRange},
        {"zero inputs set", zeroIns.set(0, 0, hd, 3, true), kConvolveNoError},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    nToM.clear(0, 5, true);   // out of range: nothing
}

// Two inputs into one output: the sum of both convolutions.
TEST(Convolver, TwoInputsSumIntoOneOutput)
{
    const std::vector<double> h0 = convtest::decayingResponse(5000, 1), h1 = convtest::decayingResponse(700, 2);
    const std::vector<double> x0 = convtest::noise(8000, 3), x1 = convtest::noise(8000, 4);
    std::vector<double> reference = convtest::directConvolution(x0, h0, 8000);
    const std::vector<double> second = convtest::directConvolution(x1, h1, 8000);
    for (size_t i = 0; i < reference.size(); i++)
        reference[i] += second[i];

    Convolver c(2, 1, kLatencyZero);
    EXPECT_EQ(c.set(0, 0, h0.data(), h0.size(), true), kConvolveNoError);
    EXPECT_EQ(c.set(1, 0, h1.data(), h1.size(), true), kConvolveNoError);
    std::vector<double> out(8000);
    for (size_t done = 0; done < out.size(); done += 128)
    {
        const double *in[2] = {x0.data() + done, x1.data() + done};
        double *o[1] = {out.data() + done};
        c.process(in, o, 2, 1, std::min<size_t>(128, out.size() - done));
    }
    EXPECT_LE(convtest::maxError(out, reference), 1e-5 * convtest::peak(reference));
}

// Double processing may write into its own input arrays; the float form gives the same samples.
TEST(Convolver, InPlaceAndFloatFormsAgree)
{
    const std::vector<double> hl = convtest::decayingResponse(12000, 5), hr = convtest::decayingResponse(300, 6);
    const std::vector<double> x = convtest::noise(6000, 7);
    PhaseGuard guard(11);   // the same phases in all three convolvers

    auto make = [&] {
        auto c = std::make_unique<Convolver>(2, 2, kLatencyZero);
        EXPECT_EQ(c->set(0, 0, hl.data(), hl.size(), true), kConvolveNoError);
        EXPECT_EQ(c->set(1, 1, hr.data(), hr.size(), true), kConvolveNoError);
        EXPECT_EQ(c->set(1, 0, hr.data(), hr.size(), true), kConvolveNoError);
        return c;
    };
    auto separate = make(), inPlace = make(), single = make();
    std::vector<double> a = x, b(x.rbegin(), x.rend()), outA(x.size()), outB(x.size());
    std::vector<double> ioA = a, ioB = b;
    std::vector<float> fa(a.begin(), a.end()), fb(b.begin(), b.end()), foA(x.size()), foB(x.size());
    for (size_t done = 0; done < x.size(); done += 100)
    {
        const double *in[2] = {a.data() + done, b.data() + done};
        double *out[2] = {outA.data() + done, outB.data() + done};
        separate->process(in, out, 2, 2, 100);

        double *io[2] = {ioA.data() + done, ioB.data() + done};
        inPlace->process(io, io, 2, 2, 100);

        const float *fin[2] = {fa.data() + done, fb.data() + done};
        float *fout[2] = {foA.data() + done, foB.data() + done};
        single->process(fin, fout, 2, 2, 100);
    }
    EXPECT_EQ(ioA, outA);
    EXPECT_EQ(ioB, outB);
    EXPECT_EQ(convtest::maxError(foA, outA), 0.0);
    EXPECT_EQ(convtest::maxError(foB, outB), 0.0);
}

// The parallel form convolves channel j with its own response; outputs whose input is not given
// are zeroed, in both precisions, instead of reading past the caller's arrays.
TEST(Convolver, ParallelFormAndMissingInputs)
{
    Convolver c(3, kLatencyZero);
    const double g0 = 0.5, g1 = -2.0, g2 = 3.0;
    EXPECT_EQ(c.set(0, 0, &g0, 1, true), kConvolveNoError);
    EXPECT_EQ(c.set(1, 1, &g1, 1, true), kConvolveNoError);
    EXPECT_EQ(c.set(2, 2, &g2, 1, true), kConvolveNoError);
    const std::vector<double> x0 = convtest::noise(64, 1), x1 = convtest::noise(64, 2);
    std::vector<double> o0(64, NAN), o1(64, NAN), o2(64, NAN);
    const double *in[2] = {x0.data(), x1.data()};
    double *out[3] = {o0.data(), o1.data(), o2.data()};
    c.process(in, out, 2, 3, 64);
    for (size_t i = 0; i < 64; i++)
    {
        ASSERT_NEAR(o0[i], 0.5 * x0[i], 1e-7);
        ASSERT_NEAR(o1[i], -2.0 * x1[i], 1e-6);
        ASSERT_EQ(o2[i], 0.0);
    }

    std::vector<float> f0(64, 1.0f), f1(64, NAN), f2(64, NAN);
    const float *fin[1] = {f0.data()};
    float *fout[3] = {f0.data() + 0, f1.data(), f2.data()};
    std::vector<float> fo0(64, NAN);
    fout[0] = fo0.data();
    c.process(fin, fout, 1, 3, 64);
    for (size_t i = 0; i < 64; i++)
    {
        ASSERT_NEAR(fo0[i], 0.5f, 1e-7);
        ASSERT_EQ(f1[i], 0.0f);
        ASSERT_EQ(f2[i], 0.0f);
    }

    // More outputs asked for than exist: only the convolver's own are written.
    std::vector<double> extra(64, 5.0);
    double *four[4] = {o0.data(), o1.data(), o2.data(), extra.data()};
    const double *three[3] = {x0.data(), x1.data(), x0.data()};
    c.process(three, four, 3, 4, 64);
    EXPECT_EQ(extra[0], 5.0);
    EXPECT_NEAR(o2[5], 3.0 * x0[5], 1e-6);
}

// reset() keeps the responses and starts from silence; clear() removes them.
TEST(Convolver, ResetAndClear)
{
    const std::vector<double> h = convtest::decayingResponse(9000, 8);
    const std::vector<double> x = convtest::noise(12000, 9);
    const std::vector<double> reference = convtest::directConvolution(x, h, x.size());
    Convolver c(1, 2, kLatencyZero);
    EXPECT_EQ(c.set(0, 0, h.data(), h.size(), true), kConvolveNoError);
    EXPECT_EQ(c.set(0, 1, h.data(), h.size(), true), kConvolveNoError);
    std::vector<double> left, right;
    runStereo(c, convtest::noise(7000, 10), {256}, left, right);
    c.reset();
    runStereo(c, x, {256}, left, right);
    EXPECT_LE(convtest::maxError(left, reference), 1e-5 * convtest::peak(reference));
    EXPECT_LE(convtest::maxError(right, reference), 1e-5 * convtest::peak(reference));

    c.clear(0, 1, true);
    c.reset();
    runStereo(c, x, {256}, left, right);
    EXPECT_LE(convtest::maxError(left, reference), 1e-5 * convtest::peak(reference));
    EXPECT_EQ(convtest::peak(right), 0.0);
    c.clear(false);
    runStereo(c, x, {256}, left, right);
    EXPECT_EQ(convtest::peak(left), 0.0);
}

// The caller's control word, exception flags included, is the same after every call, including
// a first call of no samples (which has no scratch yet) under a word that is not the default; and
// during processing flush-to-zero and denormals-are-zero are on.
TEST(Convolver, ControlWordIsRestored)
{
    const unsigned saved = _mm_getcsr();
    const unsigned words[] = {0x1F80u | 0x6000u /* round toward zero */, 0x1F80u | 0x2000u, 0x9FC0u, 0x1F80u};
    for (unsigned word : words)
    {
        Convolver c(1, 2, kLatencyZero);
        std::vector<double> x(256, 1.0), l(256), r(256);
        const double *in[1] = {x.data()};
        double *out[2] = {l.data(), r.data()};
        const float *fin[1] = {nullptr};
        float *fout[2] = {nullptr, nullptr};
        const double tiny = 1e-41;   // subnormal as float

        _mm_setcsr(word);
        c.process(in, out, 1, 2, 0);
        EXPECT_EQ(_mm_getcsr(), word);
        c.process(fin, fout, 1, 2, 0);
        EXPECT_EQ(_mm_getcsr(), word);
        _mm_setcsr(saved);
        EXPECT_EQ(c.set(0, 0, &tiny, 1, true), kConvolveNoError);
        for (size_t count : {size_t(37), size_t(256), size_t(0)})
        {
            _mm_setcsr(word);
            c.process(in, out, 1, 2, count);
            EXPECT_EQ(_mm_getcsr(), word) << count;
        }
        _mm_setcsr(saved);
        EXPECT_EQ(l[100], 0.0);   // the subnormal response was read as zero

        // A float division after the calls does not trap (every exception is still masked).
        volatile float one = 1.0f, zero = 0.0f;
        EXPECT_TRUE(std::isinf(one / zero));
    }
    _mm_setcsr(saved);
}

} // namespace
