// FFTW3 behind the split-complex radix-2 interface.
//
// Every transform goes through scratch memory owned by the setup. The real forward transform
// interleaves the packed signal into an aligned real array, FFTW's r2c writes N/2 + 1 bins, and
// those are packed back with the factor 2 that the packed format carries; the inverse runs the
// other way through c2r, which is already N times the inverse DFT. The complex transforms copy the
// split arrays into interleaved bins and back. The copies are linear passes next to the O(N log N)
// transform, and they let plans be shared: FFTW's new-array execution needs arrays with the
// alignment (and, for split arrays, the real-to-imaginary distance) of the arrays planned on, which
// a caller's buffers cannot promise.
//
// Plans live in a process-wide cache, one set per precision and size, made under one mutex (FFTW's
// planner is not thread-safe) and kept until the process ends; a setup whose sizes are all planned
// already copies them without the mutex. FFTW's new-array execute functions are thread-safe, so any
// number of setups on any threads can share the cached plans.
#include "platform/fft/vexmora_fft.h"
#include "platform/fft/FftwPlanner.h"

#include <fftw3.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace vexmora_fft_detail
{

std::mutex &plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

VexmoraTransformCount &threadTransformCount()
{
    thread_local VexmoraTransformCount count;
    return count;
}

} // namespace vexmora_fft_detail

namespace {

using vexmora_fft_detail::plannerMutex;
using vexmora_fft_detail::threadTransformCount;

template <typename T> struct Fftw;

template <> struct Fftw<float>
{
    using Plan = fftwf_plan;
    using Complex = fftwf_complex;
    static void *alloc(size_t bytes) { return fftwf_malloc(bytes); }
    static void release(void *p) { fftwf_free(p); }
    static Plan r2c(int n, float *in, Complex *out, unsigned flags) { return fftwf_plan_dft_r2c_1d(n, in, out, flags); }
    static Plan c2r(int n, Complex *in, float *out, unsigned flags) { return fftwf_plan_dft_c2r_1d(n, in, out, flags); }
    static Plan dft(int n, Complex *data, int sign, unsigned flags) { return fftwf_plan_dft_1d(n, data, data, sign, flags); }
    static void execR2C(Plan p, float *in, Complex *out) { fftwf_execute_dft_r2c(p, in, out); }
    static void execC2R(Plan p, Complex *in, float *out) { fftwf_execute_dft_c2r(p, in, out); }
    static void execDft(Plan p, Complex *data) { fftwf_execute_dft(p, data, data); }
};

template <> struct Fftw<double>
{
    using Plan = fftw_plan;
    using Complex = fftw_complex;
    static void *alloc(size_t bytes) { return fftw_malloc(bytes); }
    static void release(void *p) { fftw_free(p); }
    static Plan r2c(int n, double *in, Complex *out, unsigned flags) { return fftw_plan_dft_r2c_1d(n, in, out, flags); }
    static Plan c2r(int n, Complex *in, double *out, unsigned flags) { return fftw_plan_dft_c2r_1d(n, in, out, flags); }
    static Plan dft(int n, Complex *data, int sign, unsigned flags) { return fftw_plan_dft_1d(n, data, data, sign, flags); }
    static void execR2C(Plan p, double *in, Complex *out) { fftw_execute_dft_r2c(p, in, out); }
    static void execC2R(Plan p, Complex *in, double *out) { fftw_execute_dft_c2r(p, in, out); }
    static void execDft(Plan p, Complex *data) { fftw_execute_dft(p, data, data); }
};

// The four plans of one size. They only ever see a setup's own scratch, allocated with FFTW's
// allocator like the arrays they were planned on, so new-array execution meets FFTW's alignment rule.
template <typename T> struct PlanSet
{
    typename Fftw<T>::Plan forwardComplex = nullptr;   // dft in place on the scratch bins
    typename Fftw<T>::Plan inverseComplex = nullptr;   // the same with the opposite sign
    typename Fftw<T>::Plan forwardReal = nullptr;      // r2c, scratch real -> scratch bins
    typename Fftw<T>::Plan inverseReal = nullptr;      // c2r, scratch bins -> scratch real

    bool complete(unsigned long log2) const
    {
        return forwardComplex && inverseComplex && (log2 == 0 || (forwardReal && inverseReal));
    }
};

// Guarded by plannerMutex(). Entries are never destroyed: every later setup of that size reuses
// them, and plans referenced by a live setup must outlive it.
template <typename T> PlanSet<T> *planCache()
{
    static PlanSet<T> cache[kVexmoraMaxFFTLog2 + 1];
    return cache;
}

// The largest log2 up to which every size has complete plans, or -1. Raised (release) under
// plannerMutex() once the plans exist; the cache entries up to it are never written again, so a
// setup that needs only those sizes copies them after an acquire load without taking the mutex:
// creating such a setup on the audio thread never waits for another thread's planning.
template <typename T> std::atomic<long> &plannedUpTo()
{
    static std::atomic<long> upTo{-1};
    return upTo;
}

// Memory from FFTW's allocator, which aligns it the way the plans expect.
template <typename T> struct FftwFree
{
    void operator()(void *p) const { Fftw<T>::release(p); }
};
template <typename T, typename E> using FftwArray = std::unique_ptr<E[], FftwFree<T>>;

// Caller holds plannerMutex(). FFTW_ESTIMATE never touches the arrays, so temporaries serve.
template <typename T> bool ensurePlans(unsigned long log2)
{
    using F = Fftw<T>;
    PlanSet<T> &set = planCache<T>()[log2];
    if (set.complete(log2))
        return true;

    const int n = 1 << log2;
    const FftwArray<T, T> realArray(static_cast<T *>(F::alloc(sizeof(T) * size_t(n))));
    const FftwArray<T, typename F::Complex> binsArray(
        static_cast<typename F::Complex *>(F::alloc(sizeof(typename F::Complex) * size_t(n))));
    T *real = realArray.get();
    auto *bins = binsArray.get();
    if (real && bins)
    {
        if (!set.forwardComplex)
            set.forwardComplex = F::dft(n, bins, FFTW_FORWARD, FFTW_ESTIMATE);
        if (!set.inverseComplex)
            set.inverseComplex = F::dft(n, bins, FFTW_BACKWARD, FFTW_ESTIMATE);
        if (log2 > 0 && !set.forwardReal)
            set.forwardReal = F::r2c(n, real, bins, FFTW_ESTIMATE);
        if (log2 > 0 && !set.inverseReal)
            set.inverseReal = F::c2r(n, bins, real, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }
    return set.complete(log2);
}

template <typename T> struct Setup
{
    using F = Fftw<T>;
    using Value = T;

    unsigned long mMaxLog2 = 0;                          // largest size covered: 2^mMaxLog2 points
    PlanSet<T> mPlans[kVexmoraMaxFFTLog2 + 1];           // copies of the cached plans, by log2
    FftwArray<T, T> mReal;                               // scratch signal [2^mMaxLog2 values]
    FftwArray<T, typename F::Complex> mBins;             // scratch bins [2^mMaxLog2 complex values]
};

// Opaque is the public type derived from Setup<T>, so the object is made as what it is handed out as.
template <typename Opaque> Opaque *createSetup(unsigned long log2)
{
    using T = typename Opaque::Value;
    using F = Fftw<T>;
    if (log2 > kVexmoraMaxFFTLog2)
        return nullptr;

    std::unique_ptr<Opaque> setup(new (std::nothrow) Opaque);
    if (!setup)
        return nullptr;
    setup->mMaxLog2 = log2;
    const size_t n = size_t(1) << log2;
    setup->mReal.reset(static_cast<T *>(F::alloc(sizeof(T) * n)));
    setup->mBins.reset(static_cast<typename F::Complex *>(F::alloc(sizeof(typename F::Complex) * n)));
    bool ok = setup->mReal && setup->mBins;

    if (ok && plannedUpTo<T>().load(std::memory_order_acquire) >= long(log2))
    {
        for (unsigned long i = 0; i <= log2; i++)
            setup->mPlans[i] = planCache<T>()[i];
    }
    else if (ok)
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        for (unsigned long i = 0; ok && i <= log2; i++)
        {
            ok = ensurePlans<T>(i);
            setup->mPlans[i] = planCache<T>()[i];
        }
        if (ok && plannedUpTo<T>().load(std::memory_order_relaxed) < long(log2))
            plannedUpTo<T>().store(long(log2), std::memory_order_release);
    }
    return ok ? setup.release() : nullptr;
}

template <typename Split, typename T> void complexTransform(Setup<T> *setup, Split *data, unsigned long log2, bool inverse)
{
    const size_t n = size_t(1) << log2;
    auto *bins = setup->mBins.get();
    for (size_t k = 0; k < n; k++)
    {
        bins[k][0] = data->realp[k];
        bins[k][1] = data->imagp[k];
    }
    Fftw<T>::execDft(inverse ? setup->mPlans[log2].inverseComplex : setup->mPlans[log2].forwardComplex, bins);
    for (size_t k = 0; k < n; k++)
    {
        data->realp[k] = bins[k][0];
        data->imagp[k] = bins[k][1];
    }
}

// The real scratch holds the signal; r2c, then the bins into the packed format with its factor 2.
template <typename Split, typename T> void forwardFromScratch(Setup<T> *setup, Split *out, unsigned long log2)
{
    const size_t half = size_t(1) << (log2 - 1);
    auto *bins = setup->mBins.get();
    Fftw<T>::execR2C(setup->mPlans[log2].forwardReal, setup->mReal.get(), bins);
    out->realp[0] = T(2) * bins[0][0];
    out->imagp[0] = T(2) * bins[half][0];
    for (size_t k = 1; k < half; k++)
    {
        out->realp[k] = T(2) * bins[k][0];
        out->imagp[k] = T(2) * bins[k][1];
    }
    threadTransformCount().forward++;
}

// The packed spectrum into the scratch bins, then c2r into the real scratch.
template <typename Split, typename T> void inverseToScratch(Setup<T> *setup, const Split *in, unsigned long log2)
{
    const size_t half = size_t(1) << (log2 - 1);
    auto *bins = setup->mBins.get();
    bins[0][0] = in->realp[0];
    bins[0][1] = 0;
    bins[half][0] = in->imagp[0];
    bins[half][1] = 0;
    for (size_t k = 1; k < half; k++)
    {
        bins[k][0] = in->realp[k];
        bins[k][1] = in->imagp[k];
    }
    Fftw<T>::execC2R(setup->mPlans[log2].inverseReal, bins, setup->mReal.get());
    threadTransformCount().inverse++;
}

template <typename Split, typename T> void forwardReal(Setup<T> *setup, Split *data, unsigned long log2)
{
    if (log2 == 0)
        return;
    const size_t half = size_t(1) << (log2 - 1);
    T *real = setup->mReal.get();
    for (size_t k = 0; k < half; k++)
    {
        real[2 * k] = data->realp[k];
        real[2 * k + 1] = data->imagp[k];
    }
    forwardFromScratch(setup, data, log2);
}

template <typename Split, typename T> void inverseReal(Setup<T> *setup, Split *data, unsigned long log2)
{
    if (log2 == 0)
        return;
    const size_t half = size_t(1) << (log2 - 1);
    inverseToScratch(setup, data, log2);
    const T *real = setup->mReal.get();
    for (size_t k = 0; k < half; k++)
    {
        data->realp[k] = real[2 * k];
        data->imagp[k] = real[2 * k + 1];
    }
}

template <typename In, typename Split> void unzip(const In *in, Split *out, size_t length, unsigned long log2)
{
    const size_t n = size_t(1) << log2;
    if (n < 2)
        return; // a one-point buffer has no elements
    const size_t m = length < n ? length : n;
    for (size_t k = 0; k < m / 2; k++)
    {
        out->realp[k] = in[2 * k];
        out->imagp[k] = in[2 * k + 1];
    }
    if (m == n)
        return;
    size_t k = m / 2;
    out->realp[k] = (m & 1) ? in[m - 1] : 0;
    out->imagp[k] = 0;
    for (k++; k < n / 2; k++)
    {
        out->realp[k] = 0;
        out->imagp[k] = 0;
    }
}

template <typename Split, typename T> void zip(const Split *in, T *out, unsigned long log2)
{
    const size_t half = (size_t(1) << log2) / 2;
    for (size_t k = 0; k < half; k++)
    {
        out[2 * k] = in->realp[k];
        out[2 * k + 1] = in->imagp[k];
    }
}

} // namespace

struct OpaqueFFTSetup : Setup<float> {};
struct OpaqueFFTSetupD : Setup<double> {};

OpaqueFFTSetup *vexmora_create_setup_f(unsigned long log2) { return createSetup<OpaqueFFTSetup>(log2); }
OpaqueFFTSetupD *vexmora_create_setup_d(unsigned long log2) { return createSetup<OpaqueFFTSetupD>(log2); }

VexmoraTransformCount vexmora_thread_transform_count() { return threadTransformCount(); }

void vexmora_destroy_setup_f(OpaqueFFTSetup *setup) { delete setup; }
void vexmora_destroy_setup_d(OpaqueFFTSetupD *setup) { delete setup; }

void vexmora_fft_f(OpaqueFFTSetup *s, DSPSplitComplex *d, unsigned long log2) { complexTransform(s, d, log2, false); }
void vexmora_fft_d(OpaqueFFTSetupD *s, DSPDoubleSplitComplex *d, unsigned long log2) { complexTransform(s, d, log2, false); }
void vexmora_ifft_f(OpaqueFFTSetup *s, DSPSplitComplex *d, unsigned long log2) { complexTransform(s, d, log2, true); }
void vexmora_ifft_d(OpaqueFFTSetupD *s, DSPDoubleSplitComplex *d, unsigned long log2) { complexTransform(s, d, log2, true); }

void vexmora_rfft_f(OpaqueFFTSetup *s, DSPSplitComplex *d, unsigned long log2) { forwardReal(s, d, log2); }
void vexmora_rfft_d(OpaqueFFTSetupD *s, DSPDoubleSplitComplex *d, unsigned long log2) { forwardReal(s, d, log2); }
void vexmora_rifft_f(OpaqueFFTSetup *s, DSPSplitComplex *d, unsigned long log2) { inverseReal(s, d, log2); }
void vexmora_rifft_d(OpaqueFFTSetupD *s, DSPDoubleSplitComplex *d, unsigned long log2) { inverseReal(s, d, log2); }

void vexmora_rfft_halves_f(OpaqueFFTSetup *setup, const float *first, const float *second, DSPSplitComplex *out,
                           unsigned long log2)
{
    if (log2 == 0)
        return;
    const size_t half = size_t(1) << (log2 - 1);
    memcpy(setup->mReal.get(), first, half * sizeof(float));
    memcpy(setup->mReal.get() + half, second, half * sizeof(float));
    forwardFromScratch(setup, out, log2);
}

void vexmora_rifft_scaled_f(OpaqueFFTSetup *setup, const DSPSplitComplex *in, float *out, size_t count, float scale,
                            unsigned long log2)
{
    if (log2 == 0)
        return;
    inverseToScratch(setup, in, log2);
    const float *real = setup->mReal.get();
    for (size_t i = 0; i < count; i++)
        out[i] = real[i] * scale;
}

void vexmora_unzip_f(const float *in, DSPSplitComplex *out, unsigned long log2) { unzip(in, out, size_t(1) << log2, log2); }
void vexmora_unzip_d(const double *in, DSPDoubleSplitComplex *out, unsigned long log2) { unzip(in, out, size_t(1) << log2, log2); }
void vexmora_zip_f(const DSPSplitComplex *in, float *out, unsigned long log2) { zip(in, out, log2); }
void vexmora_zip_d(const DSPDoubleSplitComplex *in, double *out, unsigned long log2) { zip(in, out, log2); }

void vexmora_unzip_zero_f(const float *in, DSPSplitComplex *out, size_t length, unsigned long log2) { unzip(in, out, length, log2); }
void vexmora_unzip_zero_d(const double *in, DSPDoubleSplitComplex *out, size_t length, unsigned long log2) { unzip(in, out, length, log2); }
void vexmora_unzip_zero_fd(const float *in, DSPDoubleSplitComplex *out, size_t length, unsigned long log2) { unzip(in, out, length, log2); }
