#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_Shadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

bool Vexmora_DoubleBuffer::resize(size_t n)
{
    if (n > mCapacity)
    {
        std::unique_ptr<double[]> grown(new (std::nothrow) double[n]);
        if (!grown)
            return false;
        if (mSize > 0)
            std::memcpy(grown.get(), mData.get(), mSize * sizeof(double));
        mData = std::move(grown);
        mCapacity = n;
    }
    if (n > mSize)
        std::fill(mData.get() + mSize, mData.get() + n, 0.0);
    mSize = n;
    return true;
}

Vexmora_Shadow::Vexmora_Shadow(Vexmora_Color_Spec *color, double xOffset, double yOffset, double blurSize)
    : mXOffset(xOffset), mYOffset(yOffset), mBlurSize(blurSize), mColor(color)
{
    makeKernel(1.0);
}

int Vexmora_Shadow::kernelLengthAt(double scale) const
{
    // std::max keeps 1 for a NaN product; the limit keeps an infinite one finite.
    const double taps = std::ceil(std::max(1.0, mBlurSize * scale + 1.0));
    return int(std::min(taps, double(kMaxKernel)));
}

void Vexmora_Shadow::makeKernel(double scale)
{
    const size_t n = size_t(kernelLengthAt(scale));
    if (n == mKernel.size())
        return;
    if (!mKernel.resize(n))
        return;   // no memory: the former kernel stays
    if (n < 2)
    {
        mKernel[0] = 1.0;
        return;
    }
    const double sigma = double(n) / 3.0;
    double sum = 0.0;
    for (size_t i = 0; i < n; i++)
    {
        mKernel[i] = std::exp(-double(i * i) / (2.0 * sigma * sigma));
        sum += i == 0 ? mKernel[i] : 2.0 * mKernel[i];
    }
    for (size_t i = 0; i < n; i++)
        mKernel[i] /= sum;
}

namespace {

// The blur at position j of a row of m values, values outside the row counting as 0.
inline double blurAt(const double *src, int64_t m, int64_t j, const double *k, int64_t n)
{
    double v = k[0] * src[j];
    for (int64_t l = 1; l < n; l++)
        v += k[l] * ((j - l >= 0 ? src[j - l] : 0.0) + (j + l < m ? src[j + l] : 0.0));
    return v;
}

} // namespace

void Vexmora_Shadow::rowBlur(double *dest, const double *src, int64_t width, int64_t height) const
{
    const int64_t n = int64_t(mKernel.size());
    if (n < 1 || width < n)
        return;
    const double *k = mKernel.data();
    // Where every tap lies inside the row the sums run tap by tap along it (and vectorise); the
    // n - 1 values at each end test their taps. Every sum is formed in the same order.
    const int64_t interiorBegin = std::min(n - 1, width), interiorEnd = std::max(interiorBegin, width - (n - 1));
    for (int64_t row = 0; row < height; row++)
    {
        const double *in = src + row * width;
        double *out = dest + row * width;
        for (int64_t j = 0; j < interiorBegin; j++)
            out[j] = blurAt(in, width, j, k, n);
        for (int64_t j = interiorEnd; j < width; j++)
            out[j] = blurAt(in, width, j, k, n);
        for (int64_t j = interiorBegin; j < interiorEnd; j++)
            out[j] = k[0] * in[j];
        for (int64_t l = 1; l < n; l++)
            for (int64_t j = interiorBegin; j < interiorEnd; j++)
                out[j] += k[l] * (in[j - l] + in[j + l]);
    }
}

void Vexmora_Shadow::colBlur(double *dest, const double *src, int32_t width, int32_t height) const
{
    const int64_t n = int64_t(mKernel.size());
    if (n < 1 || height < n)
        return;
    // Row by row, so that the inner loop runs along memory; the sums are formed in rowBlur's order.
    const double *k = mKernel.data();
    const int64_t w = width;
    for (int64_t j = 0; j < height; j++)
    {
        double *out = dest + j * w;
        const double *centre = src + j * w;
        for (int64_t x = 0; x < w; x++)
            out[x] = k[0] * centre[x];
        for (int64_t l = 1; l < n; l++)
        {
            const double *up = j - l >= 0 ? src + (j - l) * w : nullptr;
            const double *down = j + l < height ? src + (j + l) * w : nullptr;
            if (up && down)
                for (int64_t x = 0; x < w; x++)
                    out[x] += k[l] * (up[x] + down[x]);
            else if (up || down)
            {
                const double *one = up ? up : down;
                for (int64_t x = 0; x < w; x++)
                    out[x] += k[l] * (one[x] + 0.0);
            }
            else
                break;
        }
    }
}
