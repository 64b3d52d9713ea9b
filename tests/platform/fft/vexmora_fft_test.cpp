// The split-complex transforms against a naive double-precision DFT, in both precisions, for every
// size a setup covers, plus the packing rules and the setup's lifetime.
#include "platform/fft/vexmora_fft.h"
#include "platform/fft/vexmora_staged_fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

namespace {

using cd = std::complex<double>;

// The reference costs N * N steps, about 16.8 million for 4096 points, so raising this slows the
// tests quickly.
constexpr unsigned long kLargestLog2 = 12;   // 4096 points

// Sign -1 gives the forward transform and +1 the inverse; neither divides by N, so a forward
// followed by an inverse would scale by N.
std::vector<cd> naiveDft(const std::vector<cd> &x, double sign)
{
    const size_t n = x.size();
    std::vector<cd> out(n);
    for (size_t k = 0; k < n; k++)
    {
        cd sum = 0;
        for (size_t j = 0; j < n; j++)
        {
            // Reducing k * j modulo n keeps the angle within one turn, where sine and cosine lose
            // less precision. For n = 4096 and k = j = 4095 the product 16769025 reduces to 1.
            const double phase = sign * 2.0 * M_PI * double((k * j) % n) / double(n);
            sum += x[j] * cd(std::cos(phase), std::sin(phase));
        }
        out[k] = sum;
    }
    return out;
}

// Gives the scale for the error bounds; an empty vector yields 0.
double maxAbs(const std::vector<double> &v)
{
    double m = 0;
    for (double x : v)
        m = std::max(m, std::fabs(x));
    return m;
}

// Both precisions behind one interface so that every case runs twice.
template <typename T> struct Api;

// The primary template has no definition, so a typed test on another type fails to compile instead
// of silently testing nothing.
template <> struct Api<float>
{
    using Split = DSPSplitComplex;
    using SetupPtr = OpaqueFFTSetup *;
    // The tests multiply this by the peak and by log2 + 1, since rounding error grows with the
    // number of stages. At 4096 points that allows 2e-6 * 13 = 2.6e-5 of the peak.
    static constexpr double kTolerance = 2e-6;   // relative to the largest reference value
    static SetupPtr create(unsigned long log2) { return vexmora_create_setup_f(log2); }
    static void destroy(SetupPtr s) { vexmora_destroy_setup_f(s); }
    static void fft(SetupPtr s, Split *d, unsigned long l) { vexmora_fft_f(s, d, l); }
    static void ifft(SetupPtr s, Split *d, unsigned long l) { vexmora_ifft_f(s, d, l); }
    static void rfft(SetupPtr s, Split *d, unsigned long l) { vexmora_rfft_f(s, d, l); }
    static void rifft(SetupPtr s, Split *d, unsigned long l) { vexmora_rifft_f(s, d, l); }
    static void unzip(const float *in, Split *d, unsigned long l) { vexmora_unzip_f(in, d, l); }
    static void zip(const Split *d, float *out, unsigned long l) { vexmora_zip_f(d, out, l); }
    static void unzipZero(const float *in, Split *d, size_t n, unsigned long l) { vexmora_unzip_zero_f(in, d, n, l); }
};

template <> struct Api<double>
{
    using Split = DSPDoubleSplitComplex;
    using SetupPtr = OpaqueFFTSetupD *;
    static constexpr double kTolerance = 1e-13;
    static SetupPtr create(unsigned long log2) { return vexmora_create_setup_d(log2); }
    static void destroy(SetupPtr s) { vexmora_destroy_setup_d(s); }
    static void fft(SetupPtr s, Split *d, unsigned long l) { vexmora_fft_d(s, d, l); }
    static void ifft(SetupPtr s, Split *d, unsigned long l) { vexmora_ifft_d(s, d, l); }
    static void rfft(SetupPtr s, Split *d, unsigned long l) { vexmora_rfft_d(s, d, l); }
    static void rifft(SetupPtr s, Split *d, unsigned long l) { vexmora_rifft_d(s, d, l); }
    static void unzip(const double *in, Split *d, unsigned long l) { vexmora_unzip_d(in, d, l); }
    static void zip(const Split *d, double *out, unsigned long l) { vexmora_zip_d(d, out, l); }
    static void unzipZero(const double *in, Split *d, size_t n, unsigned long l) { vexmora_unzip_zero_d(in, d, n, l); }
};

// A split buffer that owns its arrays.
template <typename T> struct Buffer
{
    // The vectors are declared before split because members are initialised in that order and
    // split takes their data pointers. Resizing a vector can leave those pointers dangling, and a
    // copied Buffer would point into the original's arrays.
    std::vector<T> re, im;
    typename Api<T>::Split split;
    explicit Buffer(size_t elements) : re(elements), im(elements), split{re.data(), im.data()} {}
};

// Each test gets its own fixture object, and with it a new setup and a generator that starts from
// the same seed, so the tests do not depend on the order they run in.
template <typename T> class FftTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setup = Api<T>::create(kLargestLog2);
        ASSERT_NE(setup, nullptr);
    }
    // GoogleTest calls this even when the assertion in SetUp fails, so destroy may receive a null
    // setup.
    void TearDown() override { Api<T>::destroy(setup); }

    typename Api<T>::SetupPtr setup = nullptr;
    std::mt19937 rng{1234};
    std::uniform_real_distribution<double> uniform{-1.0, 1.0};
};

using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(FftTest, Precisions);

// One setup serves every size up to its largest: N = 2 .. 4096.
TYPED_TEST(FftTest, RealForwardIsTwiceTheDft)
{
    using T = TypeParam;
    for (unsigned long log2 = 1; log2 <= kLargestLog2; log2++)
    {
        // N real samples are packed into N / 2 split elements, even samples in the real array and
        // odd ones in the imaginary array. At N = 2 that is a single element.
        const size_t n = size_t(1) << log2, half = n / 2;
        std::vector<T> signal(n);
        std::vector<cd> reference(n);
        for (size_t i = 0; i < n; i++)
            reference[i] = signal[i] = T(this->uniform(this->rng));
        // The reference was filled with the values already rounded to T, so converting the input
        // does not count as transform error.
        const std::vector<cd> dft = naiveDft(reference, -1.0);

        Buffer<T> buffer(half);
        Api<T>::unzip(signal.data(), &buffer.split, log2);
        Api<T>::rfft(this->setup, &buffer.split, log2);

        std::vector<double> expected, actual;
        // Bins 0 and N / 2 of a real signal have no imaginary part, so they share element 0: the
        // first in re[0], the second in im[0]. For N = 2 and samples a, b these are 2(a + b) and
        // 2(a - b), and the loop below has nothing to do.
        expected.push_back(2 * dft[0].real());
        actual.push_back(buffer.re[0]);
        expected.push_back(2 * dft[half].real());
        actual.push_back(buffer.im[0]);
        // Bins above N / 2 are conjugates of the lower ones for real input, so the packed form
        // does not hold them and there is nothing more to compare.
        for (size_t k = 1; k < half; k++)
        {
            expected.push_back(2 * dft[k].real());
            actual.push_back(buffer.re[k]);
            expected.push_back(2 * dft[k].imag());
            actual.push_back(buffer.im[k]);
        }
        const double bound = Api<T>::kTolerance * maxAbs(expected) * double(log2 + 1);
        for (size_t i = 0; i < expected.size(); i++)
            ASSERT_NEAR(actual[i], expected[i], bound) << "N = " << n << ", value " << i;
    }
}

TYPED_TEST(FftTest, RealInverseIsNTimesTheInverseDft)
{
    using T = TypeParam;
    for (unsigned long log2 = 1; log2 <= kLargestLog2; log2++)
    {
        const size_t n = size_t(1) << log2, half = n / 2;
        Buffer<T> buffer(half);
        std::vector<cd> bins(n);   // the full Hermitian spectrum the packed form stands for
        for (size_t k = 0; k < half; k++)
        {
            // At k = 0 the two random numbers are not one complex bin but the two real ones, 0 and
            // N / 2.
            buffer.re[k] = T(this->uniform(this->rng));
            buffer.im[k] = T(this->uniform(this->rng));
        }
        bins[0] = double(buffer.re[0]);
        bins[half] = double(buffer.im[0]);
        // The mirrored conjugates make the naive result real. For N = 8, bins 5, 6 and 7 are the
        // conjugates of 3, 2 and 1.
        for (size_t k = 1; k < half; k++)
        {
            bins[k] = cd(buffer.re[k], buffer.im[k]);
            bins[n - k] = std::conj(bins[k]);
        }
        const std::vector<cd> expected = naiveDft(bins, +1.0);   // unscaled: N x inverse DFT

        Api<T>::rifft(this->setup, &buffer.split, log2);
        std::vector<T> signal(n);
        Api<T>::zip(&buffer.split, signal.data(), log2);

        // The imaginary parts left in the reference are only rounding noise, because the spectrum
        // was built to be Hermitian.
        std::vector<double> expectedReal(n);
        for (size_t i = 0; i < n; i++)
            expectedReal[i] = expected[i].real();
        const double bound = Api<T>::kTolerance * maxAbs(expectedReal) * double(log2 + 1);
        for (size_t i = 0; i < n; i++)
            ASSERT_NEAR(signal[i], expectedReal[i], bound) << "N = " << n << ", sample " << i;
    }
}

TYPED_TEST(FftTest, ComplexTransformsAreUnscaledDfts)
{
    using T = TypeParam;
    // Steps of three give 1, 8, 64, 512 and 4096 points. One point is the edge case in which both
    // directions return the input.
    for (unsigned long log2 = 0; log2 <= kLargestLog2; log2 += 3)
    {
        const size_t n = size_t(1) << log2;
        for (double sign : {-1.0, +1.0})
        {
            // A complex transform needs N elements, twice what the real transform of the same N
            // uses.
            Buffer<T> buffer(n);
            std::vector<cd> x(n);
            for (size_t i = 0; i < n; i++)
            {
                buffer.re[i] = T(this->uniform(this->rng));
                buffer.im[i] = T(this->uniform(this->rng));
                x[i] = cd(buffer.re[i], buffer.im[i]);
            }
            const std::vector<cd> expected = naiveDft(x, sign);
            if (sign < 0)
                Api<T>::fft(this->setup, &buffer.split, log2);
            else
                Api<T>::ifft(this->setup, &buffer.split, log2);

            // The bound is taken from the largest complex magnitude, while the real and imaginary
            // parts are compared separately against it.
            double peak = 0;
            for (const cd &v : expected)
                peak = std::max(peak, std::abs(v));
            const double bound = Api<T>::kTolerance * peak * double(log2 + 1);
            for (size_t k = 0; k < n; k++)
            {
                ASSERT_NEAR(buffer.re[k], expected[k].real(), bound) << "N = " << n << " sign " << sign;
                ASSERT_NEAR(buffer.im[k], expected[k].imag(), bound) << "N = " << n << " sign " << sign;
            }
        }
    }
}

TYPED_TEST(FftTest, RealRoundTripScalesByTwoN)
{
    using T = TypeParam;
    const unsigned long log2 = 10;
    const size_t n = size_t(1) << log2;
    std::vector<T> signal(n), back(n);
    for (T &v : signal)
        v = T(this->uniform(this->rng));
    // The forward pass contributes a factor 2 and the inverse a factor N, so 1024 samples come
    // back 2048 times larger. Both passes work in place on this one buffer.
    Buffer<T> buffer(n / 2);
    Api<T>::unzip(signal.data(), &buffer.split, log2);
    Api<T>::rfft(this->setup, &buffer.split, log2);
    Api<T>::rifft(this->setup, &buffer.split, log2);
    Api<T>::zip(&buffer.split, back.data(), log2);
    // The tolerance is scaled by the same 2N, since the outputs reach about 2048. For float it
    // comes to 2048 * 2e-6 * 20, roughly 0.08.
    for (size_t i = 0; i < n; i++)
        ASSERT_NEAR(back[i], 2.0 * double(n) * signal[i], 2.0 * n * Api<T>::kTolerance * 20);
}

TYPED_TEST(FftTest, PackingRules)
{
    using T = TypeParam;
    const unsigned long log2 = 3;   // 8 samples, 4 elements
    // The ninth value exists so that the case of length 9 has a real sample to ignore.
    const T input[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case
    {
        size_t length;
        std::vector<T> re, im;
    };
    const std::vector<Case> cases = {
        {8, {1, 3, 5, 7}, {2, 4, 6, 8}},
        {9, {1, 3, 5, 7}, {2, 4, 6, 8}},   // longer than N: the first N samples
        {5, {1, 3, 5, 0}, {2, 4, 0, 0}},   // odd: the last sample in realp, imagp 0
        {4, {1, 3, 0, 0}, {2, 4, 0, 0}},
        {1, {1, 0, 0, 0}, {0, 0, 0, 0}},
        {0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases)
    {
        Buffer<T> buffer(4);
        // Prefilling with -1 shows that the padding zeros are really written; a fresh Buffer
        // already holds zeros and would hide a skipped element.
        std::fill(buffer.re.begin(), buffer.re.end(), T(-1));
        std::fill(buffer.im.begin(), buffer.im.end(), T(-1));
        Api<T>::unzipZero(input, &buffer.split, c.length, log2);
        EXPECT_EQ(buffer.re, c.re) << "length " << c.length;
        EXPECT_EQ(buffer.im, c.im) << "length " << c.length;
    }

    // Unzip and zip only move values, so the round trip can be compared exactly.
    Buffer<T> buffer(4);
    Api<T>::unzip(input, &buffer.split, log2);
    T out[8];
    Api<T>::zip(&buffer.split, out, log2);
    EXPECT_TRUE(std::equal(out, out + 8, input));
}

// The limit is checked one step above the maximum in both precisions, and destroying a null setup
// must be harmless because the fixture can do so.
TEST(FftSetup, CreationFailsAboveTheLargestSize)
{
    EXPECT_EQ(vexmora_create_setup_f(kVexmoraMaxFFTLog2 + 1), nullptr);
    EXPECT_EQ(vexmora_create_setup_d(kVexmoraMaxFFTLog2 + 1), nullptr);
    vexmora_destroy_setup_f(nullptr);   // ignored
    vexmora_destroy_setup_d(nullptr);

    OpaqueFFTSetup *one = vexmora_create_setup_f(0);   // one point: valid, transforms nothing
    ASSERT_NE(one, nullptr);
    vexmora_destroy_setup_f(one);
}

TEST(FftSetup, UnzipZeroFdConvertsToDouble)
{
    // All five values are exact in binary, so the converted doubles can be compared with ==. With
    // log2 = 3 there is room for eight samples: the fifth lands in re[2], and im[2] and the last
    // element become 0.
    const float in[5] = {1.5f, -2.0f, 3.25f, 4.0f, 5.5f};
    std::vector<double> re(4, -1), im(4, -1);
    DSPDoubleSplitComplex split{re.data(), im.data()};
    vexmora_unzip_zero_fd(in, &split, 5, 3);
    EXPECT_EQ(re, (std::vector<double>{1.5, 3.25, 5.5, 0}));
    EXPECT_EQ(im, (std::vector<double>{-2.0, 4.0, 0, 0}));
}

// Setups made and used on several threads at once share the plan cache: some threads plan sizes
// that nobody planned before while others take the planned-sizes fast path (run under
// ThreadSanitizer by scripts/checks/tsan.sh). Threads of one kind and size must agree bit for bit,
// and with a setup made alone afterwards.
TEST(FftSetup, SetupsOnSeveralThreads)
{
    struct Kind
    {
        unsigned long log2;
        bool staged;
    };
    // 11 and 12 are planned by the tests before; 13, 15 and the staged sizes may not be yet.
    const Kind kinds[] = {{11, false}, {13, false}, {15, false}, {14, true}, {15, true}};
    constexpr size_t kThreadsPerKind = 2;
    // Has to match the largest log2 in kinds, because transform() reads N samples from the shared
    // signal; a bigger kind needs a bigger value here.
    const size_t largest = size_t(1) << 15;
    std::vector<float> signal(largest);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (float &v : signal)
        v = uniform(rng);

    // The setup is created inside the function, so on the threads creation itself runs
    // concurrently, and each caller uses its own setup and buffers. The signal is shared but only
    // read.
    auto transform = [&](const Kind &kind, std::vector<float> &out) {
        const size_t n = size_t(1) << kind.log2;
        std::vector<float> re(n / 2), im(n / 2);
        DSPSplitComplex split{re.data(), im.data()};
        VexmoraSetup plain(kind.staged ? nullptr : vexmora_create_setup_f(kind.log2));
        VexmoraStaged staged(kind.staged ? vexmora_create_staged_f(kind.log2) : nullptr);
        // One of the two is null by design. A failed assertion leaves just this lambda, with out
        // unchanged, and the remaining threads carry on.
        ASSERT_TRUE(plain || staged);
        // The transform overwrites its input, so each repeat unpacks the signal again; the last
        // repeat supplies the result. The staged form runs its steps in ascending order from 0.
        for (int repeat = 0; repeat < 5; repeat++)
        {
            vexmora_unzip_f(signal.data(), &split, kind.log2);
            if (plain)
                vexmora_rfft_f(plain.get(), &split, kind.log2);
            else
                for (size_t step = 0; step < vexmora_staged_steps_f(staged.get(), false); step++)
                    vexmora_staged_rfft_f(staged.get(), &split, step);
        }
        out.assign(re.begin(), re.end());
        out.insert(out.end(), im.begin(), im.end());
    };

    // The threads spin on this flag until all have been started, which makes their setup creation
    // overlap instead of running one after another.
    std::atomic<bool> go{false};
    // Sized before the first thread starts, so no element moves while threads hold references.
    // Each thread writes its own element, and index t / 2 picks the kind: threads 0 and 1 take the
    // first, 2 and 3 the second.
    std::vector<std::vector<float>> results(std::size(kinds) * kThreadsPerKind);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); t++)
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            transform(kinds[t / kThreadsPerKind], results[t]);
        });
    go = true;
    for (auto &t : threads)
        t.join();
    // The results are read after every join, so the writes are complete and visible. Comparing
    // both threads of a kind with a run made alone also compares them with each other, and
    // exactly, with no tolerance.
    for (size_t t = 0; t < results.size(); t++)
    {
        std::vector<float> alone;
        transform(kinds[t / kThreadsPerKind], alone);
        EXPECT_EQ(results[t], alone) << "thread " << t;
    }
}

} // namespace
