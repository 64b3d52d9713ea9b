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
// the arrays the plans were made on, as FFTW's new-array execution requires.
#include "platform/fft/vexmora_staged_fft.h"
#include "platform/fft/FftwPlanner.h"

#include <fftw3.h>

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
    fftwf_complex *splitTwiddles = nullptr;  // W_N^k for k = 0 .. M/2 [M/2 + 1 values]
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
bool makePlans(unsigned long log2)
{
    StagedPlans p;
    p.m = size_t(1) << (log2 - 1);
    p.m1 = size_t(1) << ((log2 - 1) / 2);
    p.m2 = p.m / p.m1;
    p.rowBatch = p.m1 / (p.m1 < kSteps ? p.m1 : kSteps);
    const size_t columnSteps = p.m2 / 8 < kSteps ? p.m2 / 8 : kSteps;
    p.columnBatch = p.m2 / columnSteps;

    ComplexArray t = complexArray(p.m), u = complexArray(p.m);
    ComplexArray rowTwiddles = complexArray(p.m), splitTwiddles = complexArray(p.m / 2 + 1);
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
    for (size_t k = 0; k <= p.m / 2; k++)
        setTwiddle(splitTwiddles[k], k, 2 * p.m);
    p.rowTwiddles = rowTwiddles.release();
    p.splitTwiddles = splitTwiddles.release();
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

// Row step: gather rows of z (re, im exchanged for the inverse), transform, twiddle.
void rowStep(OpaqueStagedFFT &s, const float *re, const float *im, size_t step)
{
    const StagedPlans &p = *s.plans;
    const size_t first = step * p.rowBatch;
    fftwf_complex *t = s.t.get();
    for (size_t n1 = first; n1 < first + p.rowBatch; n1++)
    {
        fftwf_complex *row = t + n1 * p.m2;
        for (size_t n2 = 0; n2 < p.m2; n2++)
        {
            row[n2][0] = re[n1 + p.m1 * n2];
            row[n2][1] = im[n1 + p.m1 * n2];
        }
    }
    fftwf_execute_dft(p.rows, t + first * p.m2, t + first * p.m2);
    for (size_t n1 = (first == 0 ? 1 : first); n1 < first + p.rowBatch; n1++)
    {
        fftwf_complex *row = t + n1 * p.m2;
        const fftwf_complex *w = p.rowTwiddles + n1 * p.m2;
        for (size_t k2 = 0; k2 < p.m2; k2++)
        {
            const float xr = row[k2][0], xi = row[k2][1];
            row[k2][0] = xr * w[k2][0] - xi * w[k2][1];
            row[k2][1] = xr * w[k2][1] + xi * w[k2][0];
        }
    }
}

void columnStep(OpaqueStagedFFT &s, size_t step)
{
    const StagedPlans &p = *s.plans;
    const size_t first = step * p.columnBatch;
    fftwf_execute_dft(p.columns, s.t.get() + first, s.u.get() + first);
}

// Forward split step: packed real spectrum (2 X) from Z for the pairs k, M - k of this batch.
void splitForward(const OpaqueStagedFFT &s, DSPSplitComplex *data, size_t step)
{
    const StagedPlans &p = *s.plans;
    const fftwf_complex *z = s.u.get();
    size_t begin, end;
    batch(p.m / 2 + 1, kSteps, step, begin, end);
    for (size_t k = begin; k < end; k++)
    {
        if (k == 0)
        {
            data->realp[0] = 2.0f * (z[0][0] + z[0][1]);   // DC
            data->imagp[0] = 2.0f * (z[0][0] - z[0][1]);   // Nyquist
            continue;
        }
        const size_t j = p.m - k;
        const float ar = z[k][0] + z[j][0], ai = z[k][1] - z[j][1];   // A = Z[k] + conj Z[j]
        const float br = z[k][0] - z[j][0], bi = z[k][1] + z[j][1];   // B = Z[k] - conj Z[j]
        const float wr = p.splitTwiddles[k][0], wi = p.splitTwiddles[k][1];
        const float cr = -(wr * bi + wi * br), ci = wr * br - wi * bi;  // i W B
        data->realp[k] = ar - cr;
        data->imagp[k] = ai - ci;
        if (j != k)
        {
            data->realp[j] = ar + cr;    // 2 X[M - k] = conj(A + i W B)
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
    for (size_t k = begin; k < end; k++)
    {
        if (k == 0)
        {
            const float dc = data->realp[0], nyquist = data->imagp[0];
            data->realp[0] = dc + nyquist;
            data->imagp[0] = dc - nyquist;
            continue;
        }
        const size_t j = p.m - k;
        const float xr = data->realp[k], xi = data->imagp[k], yr = data->realp[j], yi = data->imagp[j];
        const float ar = xr + yr, ai = xi - yi;   // A' = X[k] + conj X[j]
        const float br = xr - yr, bi = xi + yi;   // B' = X[k] - conj X[j]
        const float wr = p.splitTwiddles[k][0], wi = -p.splitTwiddles[k][1];   // conj W_N^k
        const float tr = -(wr * bi + wi * br), ti = wr * br - wi * bi;        // i conj(W) B'
        data->realp[k] = ar + tr;
        data->imagp[k] = ai + ti;
        if (j != k)
        {
            data->realp[j] = ar - tr;    // Y[M - k] = conj(A' - i conj(W) B')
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

void vexmora_staged_rfft_f(OpaqueStagedFFT *setup, DSPSplitComplex *data, size_t step)
{
    OpaqueStagedFFT &s = *setup;
    if (step < s.rowSteps)
        return rowStep(s, data->realp, data->imagp, step);
    step -= s.rowSteps;
    if (step < s.columnSteps)
        return columnStep(s, step);
    step -= s.columnSteps;
    splitForward(s, data, step);
    if (step + 1 == kSteps)
        vexmora_fft_detail::threadTransformCount().forward++;
}

void vexmora_staged_rifft_f(OpaqueStagedFFT *setup, DSPSplitComplex *data, size_t step)
{
    OpaqueStagedFFT &s = *setup;
    if (step < kSteps)
        return splitInverse(s, data, step);
    step -= kSteps;
    if (step < s.rowSteps)
        return rowStep(s, data->imagp, data->realp, step);
    step -= s.rowSteps;
    if (step < s.columnSteps)
        return columnStep(s, step);
    step -= s.columnSteps;
    exchangeOut(s, data, step);
    if (step + 1 == kSteps)
        vexmora_fft_detail::threadTransformCount().inverse++;
}
