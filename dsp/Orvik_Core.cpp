#include "dsp/Orvik_Core.h"

#include <cmath>

namespace {

// Complex product with the recovery for infinite operands of C's Annex G: when the plain formula
// gives NaN in both parts because an infinity met a zero or another infinity, an infinite operand
// still yields an infinite result.
void multiply(double a, double b, double c, double d, double &re, double &im)
{
    const double ac = a * c, bd = b * d, ad = a * d, bc = b * c;
    re = ac - bd;
    im = ad + bc;
    if (!(std::isnan(re) && std::isnan(im)))
        return;

    bool recalc = false;
    auto box = [](double &v) { v = std::copysign(std::isinf(v) ? 1.0 : 0.0, v); };
    auto zeroNaN = [](double &v) {
        if (std::isnan(v))
            v = std::copysign(0.0, v);
    };
    if (std::isinf(a) || std::isinf(b))
    {
        box(a);
        box(b);
        zeroNaN(c);
        zeroNaN(d);
        recalc = true;
    }
    if (std::isinf(c) || std::isinf(d))
    {
        box(c);
        box(d);
        zeroNaN(a);
        zeroNaN(b);
        recalc = true;
    }
    if (!recalc && (std::isinf(ac) || std::isinf(bd) || std::isinf(ad) || std::isinf(bc)))
    {
        zeroNaN(a);
        zeroNaN(b);
        zeroNaN(c);
        zeroNaN(d);
        recalc = true;
    }
    if (recalc)
    {
        re = INFINITY * (a * c - b * d);
        im = INFINITY * (a * d + b * c);
    }
}

} // namespace

bool Orvik_Core::convolve(Spectrum *output, const Spectrum *a, const Spectrum *b)
{
    if (!output || !a || !b)
        return false;
    const size_t n = a->mFFTSize;
    if (n == 0 || b->mFFTSize != n || !(a->mSamplingRate == b->mSamplingRate) || output->mMaxBins < (n + 1) / 2)
        return false;

    output->mFFTSize = n;
    output->mSamplingRate = std::fabs(a->mSamplingRate);

    // DC and Nyquist are real and multiply apart.
    output->mData.realp[0] = a->mData.realp[0] * b->mData.realp[0];
    output->mData.imagp[0] = a->mData.imagp[0] * b->mData.imagp[0];
    if (n < 4)
        return true;

    for (size_t k = 1; k < n / 2; k++)
        multiply(a->mData.realp[k], a->mData.imagp[k], b->mData.realp[k], b->mData.imagp[k], output->mData.realp[k],
                 output->mData.imagp[k]);
    return true;
}
