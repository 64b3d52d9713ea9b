// The staged transform over FFTW's batched ("many") plans. With M = M1 x M2, n = n1 + M1 n2 and
// k = k2 + M2 k1:
//   Z[k2 + M2 k1] = sum over n1 of W_M1^(n1 k1) W_M^(n1 k2) (sum over n2 of z[n1 + M1 n2] W_M2^(n2 k2)).
// Row step: gather the strided rows z[n1 + M1 n2] into the scratch T, transform them (M2 points)
// and multiply by the twiddles W_M^(n1 k2). Column step: transform columns of T (M1 points,
// stride M2) into U, which then holds Z in natural order. Split step (forward): the real spectrum
// from Z[k] and Z[M - k], X[k] = (A - i W_N^k B) / 2 with A = Z[k] + conj Z[M-k], B = Z[k] -
// conj Z[M-k]; the packed format stores 2 X, so the halves cancel. The inverse first folds the
// packed spectrum into Y[k] = A' + i conj(W_N^k) B' (A', B' the same sums of X), whose inverse
// complex transform is the packed real output; an inverse transform is a forward one with real and
// imaginary parts exchanged on the way in and out, which the split arrays make free.
//
// Batches start on multiples of 8 complex values (64 bytes), so every batch has the alignment of
// the arrays the plans were made on, as FFTW's new-array execution requires. The rows can also be
// gathered from a real signal in time order (z[n] = x[2n] + i x[2n + 1]) and the inverse result
// written as a scaled real signal, which spares the packing passes around the transform.
#include "platform/fft/vexmora_staged_fft.h"
#include "platform/fft/FftwPlanner.h"

#include <fftw3.h>
#include <xmmintrin.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <new>

namespace {

constexpr size_t kSteps = 8;   // batches per pass (fewer when a pass has fewer units)

struct FftwFloatFree
{
    void operator()(void *p) const { fftwf_free(p); }
};
using ComplexArray = std::unique_ptr<fftwf_complex[], FftwFloatFree>;

ComplexArray complexArray(size_t count)
{
    return ComplexArray(static_cast<fftwf_complex *>(fftwf_malloc(count * sizeof(fftwf_complex))));
}

// Everything of one size that setups share. Made once under the planner mutex, published through
// gReady and never changed or freed afterwards.
struct StagedPlans
{
    size_t m = 0;                     // complex points M = N/2
    size_t m1 = 0;                    // rows M1 (<= M2)
    size_t m2 = 0;                    // columns M2
    size_t rowBatch = 0;              // rows per row step
    size_t columnBatch = 0;           // columns per column step (a multiple of 8)
    fftwf_plan rows = nullptr;        // rowBatch transforms of M2 points, in place on contiguous rows
    fftwf_plan columns = nullptr;     // columnBatch transforms of M1 points, stride M2, T -> U
    fftwf_complex *rowTwiddles = nullptr;    // W_M^(n1 k2) at n1 x M2 + k2 [M values]
    float *splitCos = nullptr;               // real parts of W_N^k for k = 0 .. M/2 (+ 3 padding) [values]
    float *splitSin = nullptr;               // imaginary parts of W_N^k, the same layout [values]
};

StagedPlans gPlans[kVexmoraMaxFFTLog2 + 1];
std::atomic<bool> gReady[kVexmoraMaxFFTLog2 + 1];   // gPlans[log2] complete (release after filling)

void setTwiddle(fftwf_complex &w, size_t numerator, size_t denominator)
{
    const double angle = -2.0 * M_PI * double(numerator % denominator) / double(denominator);
    w[0] = float(std::cos(angle));
    w[1] = float(std::sin(angle));
}

// Caller holds the planner mutex. FFTW_ESTIMATE never touches the arrays, so temporaries serve;
// they come from FFTW's allocator like the setups' scratch, so the alignment matches.
[[nodiscard]] bool makePlans(unsigned long log2)
{
    StagedPlans p;
    p.m = size_t(1) << (log2 - 1);
    p.m1 = size_t(1) << ((log2 - 1) / 2);
    p.m2 = p.m / p.m1;
    p.rowBatch = p.m1 / (p.m1 < kSteps ? p.m1 : kSteps);
    const size_t columnSteps = p.m2 / 8 < kSteps ? p.m2 / 8 : kSteps;
    p.columnBatch = p.m2 / columnSteps;

    ComplexArray t = complexArray(p.m), u = complexArray(p.m);
    ComplexArray rowTwiddles = complexArray(p.m), splitTwiddles = complexArray(p.m / 2 + 4);
    if (!t || !u || !rowTwiddles || !splitTwiddles)
        return false;
    const int rowLength = int(p.m2), columnLength = int(p.m1);
    p.rows = fftwf_plan_many_dft(1, &rowLength, int(p.rowBatch), t.get(), nullptr, 1, int(p.m2), t.get(), nullptr, 1,
                                 int(p.m2), FFTW_FORWARD, FFTW_ESTIMATE);
    p.columns = fftwf_plan_many_dft(1, &columnLength, int(p.columnBatch), t.get(), nullptr, int(p.m2), 1, u.get(),
                                    nullptr, int(p.m2), 1, FFTW_FORWARD, FFTW_ESTIMATE);
    if (!p.rows || !p.columns)
    {
        if (p.rows)
            fftwf_destroy_plan(p.rows);
        if (p.columns)
            fftwf_destroy_plan(p.columns);
        return false;
    }
    for (size_t n1 = 0; n1 < p.m1; n1++)
        for (size_t k2 = 0; k2 < p.m2; k2++)
            setTwiddle(rowTwiddles[n1 * p.m2 + k2], n1 * k2, p.m);
    // One block holds both parts of W_N^k: cosines in its first half, sines in its second.
    float *split = splitTwiddles[0];
    const size_t stride = p.m / 2 + 4;
    for (size_t k = 0; k < stride; k++)
    {
        fftwf_complex w;
        setTwiddle(w, k, 2 * p.m);
        split[k] = w[0];
        split[stride + k] = w[1];
    }
    p.rowTwiddles = rowTwiddles.release();
    p.splitCos = splitTwiddles.release()[0];
    p.splitSin = p.splitCos + p.m / 2 + 4;
    gPlans[log2] = p;
    return true;
}

// The range [begin, end) of batch `step` when `count` units are cut into `steps` batches.
void batch(size_t count, size_t steps, size_t step, size_t &begin, size_t &end)
{
    begin = count * step / steps;
    end = count * (step + 1) / steps;
}

} // namespace

struct OpaqueStagedFFT
{
    unsigned long log2 = 0;           // N = 2^log2 real points
    const StagedPlans *plans = nullptr;
    size_t rowSteps = 0;              // steps of the row pass
    size_t columnSteps = 0;           // steps of the column pass
    ComplexArray t;                   // rows after their transform and twiddles [M values]
    ComplexArray u;                   // the complex transform in natural order [M values]
};

namespace {

// Row step: gather rows of z, transform them, multiply by the twiddles. gather(n, row) writes the
// M2 points z[n + M1 n2] (n2 = 0 .. M2 - 1) into row.
template <typename Gather> void rowStep(OpaqueStagedFFT &s, Gather gather, size_t step)
{
    const StagedPlans &p = *s.plans;
    const size_t first = step * p.rowBatch;
    fftwf_complex *t = s.t.get();
    size_t n1 = first;
    for (; n1 + 4 <= first + p.rowBatch; n1 += 4)
        gather.four(n1, t + n1 * p.m2);
    for (; n1 < first + p.rowBatch; n1++)
        gather(n1, t + n1 * p.m2);
    fftwf_execute_dft(p.rows, t + first * p.m2, t + first * p.m2);
    // Two complex values per vector: x w = (xr wr - xi wi, xi wr + xr wi) as x * (wr, wr) plus
    // (xi, xr) * (-wi, wi).
    const __m128 flip = _mm_castsi128_ps(_mm_set_epi32(0, int(0x80000000), 0, int(0x80000000)));
    for (size_t n1 = (first == 0 ? 1 : first); n1 < first + p.rowBatch; n1++)
    {
        float *row = t[n1 * p.m2];
        const float *w = p.rowTwiddles[n1 * p.m2];
        for (size_t k2 = 0; k2 < p.m2; k2 += 2)
        {
            const __m128 x = _mm_loadu_ps(row + 2 * k2);
            const __m128 tw = _mm_loadu_ps(w + 2 * k2);
            const __m128 re = _mm_shuffle_ps(tw, tw, _MM_SHUFFLE(2, 2, 0, 0));
            const __m128 im = _mm_xor_ps(_mm_shuffle_ps(tw, tw, _MM_SHUFFLE(3, 3, 1, 1)), flip);
            const __m128 swapped = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));
            _mm_storeu_ps(row + 2 * k2, _mm_add_ps(_mm_mul_ps(x, re), _mm_mul_ps(swapped, im)));
        }
    }
}

// Gathers from split arrays: z[n] = re[n] + i im[n]. Rows come in batches of consecutive n1, so
// for four rows at once the values of one column are four consecutive floats of each array.
struct SplitGather
{
    const float *re, *im;
    size_t m1, m2;
    void operator()(size_t n1, fftwf_complex *row) const
    {
        for (size_t n2 = 0; n2 < m2; n2++)
        {
            row[n2][0] = re[n1 + m1 * n2];
            row[n2][1] = im[n1 + m1 * n2];
        }
    }
    // Rows n1 .. n1 + 3, row r starting at rows + r x m2.
    void four(size_t n1, fftwf_complex *rows) const
    {
        for (size_t n2 = 0; n2 < m2; n2++)
        {
            const __m128 r = _mm_loadu_ps(re + n1 + m1 * n2), i = _mm_loadu_ps(im + n1 + m1 * n2);
            const __m128 lo = _mm_unpacklo_ps(r, i), hi = _mm_unpackhi_ps(r, i);   // rows 0, 1 | 2, 3
            _mm_storel_pi(reinterpret_cast<__m64 *>(rows[n2]), lo);
            _mm_storeh_pi(reinterpret_cast<__m64 *>(rows[m2 + n2]), lo);
            _mm_storel_pi(reinterpret_cast<__m64 *>(rows[2 * m2 + n2]), hi);
            _mm_storeh_pi(reinterpret_cast<__m64 *>(rows[3 * m2 + n2]), hi);
        }
    }
};

// Gathers from a real signal in two halves: z[n] = x[2n] + i x[2n + 1], x = first then second.
// Points n < M/2 (n2 < M2/2) lie in the first half.
struct HalvesGather
{
    const float *first, *second;
    size_t m1, m2;
    void operator()(size_t n1, fftwf_complex *row) const
    {
        const size_t split = m2 / 2;
        for (size_t n2 = 0; n2 < split; n2++)
        {
            const float *x = first + 2 * (n1 + m1 * n2);
            row[n2][0] = x[0];
            row[n2][1] = x[1];
        }
        for (size_t n2 = split; n2 < m2; n2++)
        {
            const float *x = second + 2 * (n1 + m1 * (n2 - split));
            row[n2][0] = x[0];
            row[n2][1] = x[1];
        }
    }
    // Rows n1 .. n1 + 3: the four points of one column are eight consecutive samples.
    void four(size_t n1, fftwf_complex *rows) const
    {
        const size_t split = m2 / 2;
        for (size_t n2 = 0; n2 < m2; n2++)
        {
            const float *x = n2 < split ? first + 2 * (n1 + m1 * n2) : second + 2 * (n1 + m1 * (n2 - split));
            const __m128 lo = _mm_loadu_ps(x), hi = _mm_loadu_ps(x + 4);
            _mm_storel_pi(reinterpret_cast<__m64 *>(rows[n2]), lo);
            _mm_storeh_pi(reinterpret_cast<__m64 *>(rows[m2 + n2]), lo);
            _mm_storel_pi(reinterpret_cast<__m64 *>(rows[2 * m2 + n2]), hi);
            _mm_storeh_pi(reinterpret_cast<__m64 *>(rows[3 * m2 + n2]), hi);
        }
    }
};

void columnStep(OpaqueStagedFFT &s, size_t step)
{
    const StagedPlans &p = *s.plans;
    const size_t first = step * p.columnBatch;
    fftwf_execute_dft(p.columns, s.t.get() + first, s.u.get() + first);
}

// Reverses the four lanes of a vector.
inline __m128 reversed(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

// Real and imaginary parts of the four interleaved complex values at z.
inline void deinterleave(const fftwf_complex *z, __m128 &re, __m128 &im)
{
    const __m128 a = _mm_loadu_ps(z[0]), b = _mm_loadu_ps(z[2]);
    re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

// The pairs k, M - k of a split pass run four at a time while the two runs k .. k + 3 and
// M - k - 3 .. M - k do not meet; the pairs around M/2, bin 0 and the batch edges one by one.
inline bool vectorPairs(size_t k, size_t end, size_t m) { return k + 4 <= end && 2 * k + 6 < m; }

// Forward split step: packed real spectrum (2 X) from Z for the pairs k, M - k of this batch.
void splitForward(const OpaqueStagedFFT &s, DSPSplitComplex *data, size_t step)
{
    const StagedPlans &p = *s.plans;
    const fftwf_complex *z = s.u.get();
    size_t begin, end;
    batch(p.m / 2 + 1, kSteps, step, begin, end);
    size_t k = begin;
    if (k == 0)
    {
        data->realp[0] = 2.0f * (z[0][0] + z[0][1]);   // DC
        data->imagp[0] = 2.0f * (z[0][0] - z[0][1]);   // Nyquist
        k = 1;
    }
    for (; vectorPairs(k, end, p.m); k += 4)
    {
        const size_t j = p.m - k - 3;   // the partners, in reverse order
        __m128 zr, zi, yr, yi;
        deinterleave(z + k, zr, zi);
        deinterleave(z + j, yr, yi);
        yr = reversed(yr);
        yi = reversed(yi);
        const __m128 ar = _mm_add_ps(zr, yr), ai = _mm_sub_ps(zi, yi);   // A = Z[k] + conj Z[M-k]
        const __m128 br = _mm_sub_ps(zr, yr), bi = _mm_add_ps(zi, yi);   // B = Z[k] - conj Z[M-k]
        const __m128 wr = _mm_loadu_ps(p.splitCos + k), wi = _mm_loadu_ps(p.splitSin + k);
        const __m128 cr = _mm_sub_ps(_mm_setzero_ps(), _mm_add_ps(_mm_mul_ps(wr, bi), _mm_mul_ps(wi, br)));
        const __m128 ci = _mm_sub_ps(_mm_mul_ps(wr, br), _mm_mul_ps(wi, bi));   // i W B
        _mm_storeu_ps(data->realp + k, _mm_sub_ps(ar, cr));
        _mm_storeu_ps(data->imagp + k, _mm_sub_ps(ai, ci));
        _mm_storeu_ps(data->realp + j, reversed(_mm_add_ps(ar, cr)));   // 2 X[M - k] = conj(A + i W B)
        _mm_storeu_ps(data->imagp + j, reversed(_mm_sub_ps(_mm_setzero_ps(), _mm_add_ps(ai, ci))));
    }
    for (; k < end; k++)
    {
        const size_t j = p.m - k;
        const float ar = z[k][0] + z[j][0], ai = z[k][1] - z[j][1];
        const float br = z[k][0] - z[j][0], bi = z[k][1] + z[j][1];
        const float wr = p.splitCos[k], wi = p.splitSin[k];
        const float cr = -(wr * bi + wi * br), ci = wr * br - wi * bi;
        data->realp[k] = ar - cr;
        data->imagp[k] = ai - ci;
        if (j != k)
        {
            data->realp[j] = ar + cr;
            data->imagp[j] = -(ai + ci);
        }
    }
}

// Inverse fold step: Y from the packed spectrum X, in place, for the pairs of this batch.
void splitInverse(const OpaqueStagedFFT &s, DSPSplitComplex *data, size_t step)
{
    const StagedPlans &p = *s.plans;
    size_t begin, end;
    batch(p.m / 2 + 1, kSteps, step, begin, end);
    size_t k = begin;
    if (k == 0)
    {
        const float dc = data->realp[0], nyquist = data->imagp[0];
        data->realp[0] = dc + nyquist;
        data->imagp[0] = dc - nyquist;
        k = 1;
    }
    for (; vectorPairs(k, end, p.m); k += 4)
    {
        const size_t j = p.m - k - 3;
        const __m128 xr = _mm_loadu_ps(data->realp + k), xi = _mm_loadu_ps(data->imagp + k);
        const __m128 yr = reversed(_mm_loadu_ps(data->realp + j)), yi = reversed(_mm_loadu_ps(data->imagp + j));
        const __m128 ar = _mm_add_ps(xr, yr), ai = _mm_sub_ps(xi, yi);   // A' = X[k] + conj X[M-k]
        const __m128 br = _mm_sub_ps(xr, yr), bi = _mm_add_ps(xi, yi);   // B' = X[k] - conj X[M-k]
        const __m128 wr = _mm_loadu_ps(p.splitCos + k);
        const __m128 wi = _mm_sub_ps(_mm_setzero_ps(), _mm_loadu_ps(p.splitSin + k));   // conj W_N^k
        const __m128 tr = _mm_sub_ps(_mm_setzero_ps(), _mm_add_ps(_mm_mul_ps(wr, bi), _mm_mul_ps(wi, br)));
        const __m128 ti = _mm_sub_ps(_mm_mul_ps(wr, br), _mm_mul_ps(wi, bi));   // i conj(W) B'
        _mm_storeu_ps(data->realp + k, _mm_add_ps(ar, tr));
        _mm_storeu_ps(data->imagp + k, _mm_add_ps(ai, ti));
        _mm_storeu_ps(data->realp + j, reversed(_mm_sub_ps(ar, tr)));   // Y[M - k] = conj(A' - i conj(W) B')
        _mm_storeu_ps(data->imagp + j, reversed(_mm_sub_ps(ti, ai)));
    }
    for (; k < end; k++)
    {
        const size_t j = p.m - k;
        const float xr = data->realp[k], xi = data->imagp[k], yr = data->realp[j], yi = data->imagp[j];
        const float ar = xr + yr, ai = xi - yi;
        const float br = xr - yr, bi = xi + yi;
        const float wr = p.splitCos[k], wi = -p.splitSin[k];
        const float tr = -(wr * bi + wi * br), ti = wr * br - wi * bi;
        data->realp[k] = ar + tr;
        data->imagp[k] = ai + ti;
        if (j != k)
        {
            data->realp[j] = ar - tr;
            data->imagp[j] = -(ai - ti);
        }
    }
}

// Inverse output step: the packed real result, exchanging real and imaginary parts back.
void exchangeOut(const OpaqueStagedFFT &s, DSPSplitComplex *data, size_t step)
{
    const fftwf_complex *z = s.u.get();
    size_t begin, end;
    batch(s.plans->m, kSteps, step, begin, end);
    for (size_t n = begin; n < end; n++)
    {
        data->realp[n] = z[n][1];
        data->imagp[n] = z[n][0];
    }
}

// The same into a real signal, scaled: sample 2n is the imaginary part of point n, 2n + 1 the real.
void exchangeOutScaled(const OpaqueStagedFFT &s, float *out, size_t count, float scale, size_t step)
{
    const fftwf_complex *z = s.u.get();
    size_t begin, end;
    batch((count + 1) / 2, kSteps, step, begin, end);
    const size_t whole = count / 2;   // points whose two samples are both written
    const __m128 gain = _mm_set1_ps(scale);
    size_t n = begin;
    for (; n + 2 <= end && n + 2 <= whole; n += 2)
    {
        const __m128 v = _mm_loadu_ps(z[n]);
        _mm_storeu_ps(out + 2 * n, _mm_mul_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)), gain));
    }
    for (; n < end; n++)
    {
        out[2 * n] = z[n][1] * scale;
        if (2 * n + 1 < count)
            out[2 * n + 1] = z[n][0] * scale;
    }
}

} // namespace

OpaqueStagedFFT *vexmora_create_staged_f(unsigned long log2)
{
    if (log2 < kVexmoraStagedMinLog2 || log2 > kVexmoraMaxFFTLog2)
        return nullptr;
    if (!gReady[log2].load(std::memory_order_acquire))
    {
        std::lock_guard<std::mutex> lock(vexmora_fft_detail::plannerMutex());
        if (!gReady[log2].load(std::memory_order_relaxed))
        {
            if (!makePlans(log2))
                return nullptr;
            gReady[log2].store(true, std::memory_order_release);
        }
    }
    std::unique_ptr<OpaqueStagedFFT> setup(new (std::nothrow) OpaqueStagedFFT);
    if (!setup)
        return nullptr;
    const StagedPlans &p = gPlans[log2];
    setup->log2 = log2;
    setup->plans = &p;
    setup->rowSteps = p.m1 / p.rowBatch;
    setup->columnSteps = p.m2 / p.columnBatch;
    setup->t = complexArray(p.m);
    setup->u = complexArray(p.m);
    return setup->t && setup->u ? setup.release() : nullptr;
}

void vexmora_destroy_staged_f(OpaqueStagedFFT *setup) { delete setup; }

unsigned long vexmora_staged_log2_f(const OpaqueStagedFFT *setup) { return setup->log2; }

size_t vexmora_staged_steps_f(const OpaqueStagedFFT *setup, bool inverse)
{
    return setup->rowSteps + setup->columnSteps + (inverse ? 2 : 1) * kSteps;
}

namespace {

template <typename Gather> void forwardStep(OpaqueStagedFFT &s, Gather gather, DSPSplitComplex *out, size_t step)
{
    if (step < s.rowSteps)
        return rowStep(s, gather, step);
    step -= s.rowSteps;
    if (step < s.columnSteps)
        return columnStep(s, step);
    step -= s.columnSteps;
    splitForward(s, out, step);
    if (step + 1 == kSteps)
        vexmora_fft_detail::threadTransformCount().forward++;
}

// Returns the step within the output pass, or kSteps while the earlier passes run.
size_t inverseStep(OpaqueStagedFFT &s, DSPSplitComplex *data, size_t step)
{
    if (step < kSteps)
    {
        splitInverse(s, data, step);
        return kSteps;
    }
    step -= kSteps;
    if (step < s.rowSteps)
    {
        rowStep(s, SplitGather{data->imagp, data->realp, s.plans->m1, s.plans->m2}, step);
        return kSteps;
    }
    step -= s.rowSteps;
    if (step < s.columnSteps)
    {
        columnStep(s, step);
        return kSteps;
    }
    step -= s.columnSteps;
    if (step + 1 == kSteps)
        vexmora_fft_detail::threadTransformCount().inverse++;
    return step;
}

} // namespace

void vexmora_staged_rfft_f(OpaqueStagedFFT *setup, DSPSplitComplex *data, size_t step)
{
    forwardStep(*setup, SplitGather{data->realp, data->imagp, setup->plans->m1, setup->plans->m2}, data, step);
}

void vexmora_staged_rfft_halves_f(OpaqueStagedFFT *setup, const float *first, const float *second,
                                  DSPSplitComplex *out, size_t step)
{
    forwardStep(*setup, HalvesGather{first, second, setup->plans->m1, setup->plans->m2}, out, step);
}

void vexmora_staged_rifft_f(OpaqueStagedFFT *setup, DSPSplitComplex *data, size_t step)
{
    const size_t out = inverseStep(*setup, data, step);
    if (out < kSteps)
        exchangeOut(*setup, data, out);
}

void vexmora_staged_rifft_scaled_f(OpaqueStagedFFT *setup, DSPSplitComplex *data, float *out, size_t count,
                                   float scale, size_t step)
{
    const size_t last = inverseStep(*setup, data, step);
    if (last < kSteps)
        exchangeOutScaled(*setup, out, count, scale, last);
}
