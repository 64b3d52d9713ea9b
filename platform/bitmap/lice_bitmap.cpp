#include "platform/bitmap/lice_bitmap.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

LICE_MemBitmap::LICE_MemBitmap(int width, int height, int rowAlign) : mRowAlign(rowAlign < 1 ? 1 : rowAlign)
{
    (void)resize(width, height);   // a size that cannot be had leaves 0 x 0, which the caller sees
}

bool LICE_MemBitmap::resize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == mWidth && height == mHeight && (mBits || width == 0 || height == 0))
        return true;

    // The span and the pixel count in 64 bits, so that no size makes them wrap.
    const int64_t span = (int64_t(width) + mRowAlign - 1) / mRowAlign * mRowAlign;
    const int64_t count = span * height;
    if (span > INT_MAX || uint64_t(count) > SIZE_MAX / sizeof(LICE_pixel))
    {
        mBits.reset();
        mCapacity = 0;
        mWidth = mHeight = mRowSpan = 0;
        return false;
    }

    if (size_t(count) > mCapacity)
    {
        // Not std::vector: a failed allocation must leave an empty bitmap, not throw.
        LICE_pixel *bits = new (std::nothrow) LICE_pixel[size_t(count)];
        if (!bits)
        {
            mBits.reset();
            mCapacity = 0;
            mWidth = mHeight = mRowSpan = 0;
            return false;
        }
        mBits.reset(bits);
        mCapacity = size_t(count);
    }
    if (count > 0)
        std::memset(mBits.get(), 0, size_t(count) * sizeof(LICE_pixel));
    mWidth = width;
    mHeight = height;
    mRowSpan = int(span);
    return true;
}

namespace {

inline int roundByte(double v)
{
    // v is never negative here; +0.5 and truncation round to the nearest integer.
    const int r = int(v + 0.5);
    return r > 255 ? 255 : r;
}

// Double precision: the weights come from floats and byte ratios, and a result that lies on a
// half must round the same way whichever way the weight was formed.
inline int blendByte(int d, int s, double a, int mode)
{
    switch (mode)
    {
    case LICE_BLIT_MODE_ADD:
        return roundByte(d + s * a);
    case LICE_BLIT_MODE_DODGE:
    {
        const double dodge = s >= 255 ? 255.0 : std::min(255.0, d * 255.0 / (255 - s));
        return roundByte(d + (dodge - d) * a);
    }
    default:
        return roundByte(d + (s - d) * a);
    }
}

inline LICE_pixel blendPixel(LICE_pixel d, LICE_pixel s, double a, int mode)
{
    return LICE_ARGB(blendByte(LICE_GETA(d), LICE_GETA(s), a, mode), blendByte(LICE_GETR(d), LICE_GETR(s), a, mode),
                     blendByte(LICE_GETG(d), LICE_GETG(s), a, mode), blendByte(LICE_GETB(d), LICE_GETB(s), a, mode));
}

// The mode without its flag; values outside the table count as copy.
inline int baseMode(int mode)
{
    const int m = mode & LICE_BLIT_MODE_MASK;
    return (m == LICE_BLIT_MODE_ADD || m == LICE_BLIT_MODE_DODGE) ? m : int(LICE_BLIT_MODE_COPY);
}

// The weight limited to 0 .. 1; NaN gives 0.
inline double limitWeight(float weight)
{
    if (!(weight > 0.0f))
        return 0.0;
    return weight > 1.0f ? 1.0 : double(weight);
}

// Clips [start, start + length) to [0, limit); false when nothing is left. 64-bit, so that no
// argument makes the sums wrap.
[[nodiscard]] inline bool clipSpan(int64_t &start, int64_t &length, int64_t limit)
{
    if (start < 0)
    {
        length += start;
        start = 0;
    }
    if (start + length > limit)
        length = limit - start;
    return length > 0;
}

} // namespace

void LICE_FillRect(LICE_IBitmap *dest, int x, int y, int w, int h, LICE_pixel color, float weight, int mode)
{
    if (!dest || !dest->getBits())
        return;
    int64_t x0 = x, y0 = y, cw = w, ch = h;
    if (!clipSpan(x0, cw, dest->getWidth()) || !clipSpan(y0, ch, dest->getHeight()))
        return;

    double a = limitWeight(weight);
    if (mode & LICE_BLIT_USE_ALPHA)
        a *= LICE_GETA(color) / 255.0;
    if (a <= 0.0)
        return;
    const int m = baseMode(mode);
    const int span = dest->getRowSpan();
    LICE_pixel *row = dest->getBits() + y0 * span + x0;

    if (m == LICE_BLIT_MODE_COPY && a >= 1.0)
    {
        for (int64_t j = 0; j < ch; j++, row += span)
            std::fill(row, row + cw, color);
        return;
    }
    for (int64_t j = 0; j < ch; j++, row += span)
        for (int64_t i = 0; i < cw; i++)
            row[i] = blendPixel(row[i], color, a, m);
}

void LICE_Blit(LICE_IBitmap *dest, const LICE_IBitmap *src, int x, int y, int srcX, int srcY, int w, int h,
               float weight, int mode)
{
    if (!dest || !src || !dest->getBits() || !src->getBits())
        return;
    // Clip against the source first, moving the destination along, then against the destination.
    int64_t dx = x, dy = y, sx = srcX, sy = srcY, cw = w, ch = h;
    auto clipPair = [](int64_t &a, int64_t &b, int64_t &length, int64_t limitA, int64_t limitB) {
        if (a < 0)
        {
            b -= a;
            length += a;
            a = 0;
        }
        if (b < 0)
        {
            a -= b;
            length += b;
            b = 0;
        }
        length = std::min({length, limitA - a, limitB - b});
        return length > 0;
    };
    if (!clipPair(sx, dx, cw, src->getWidth(), dest->getWidth()) ||
        !clipPair(sy, dy, ch, src->getHeight(), dest->getHeight()))
        return;

    const double a0 = limitWeight(weight);
    if (a0 <= 0.0)
        return;
    const int m = baseMode(mode);
    const bool useAlpha = (mode & LICE_BLIT_USE_ALPHA) != 0;
    const int dspan = dest->getRowSpan();
    const int sspan = src->getRowSpan();
    LICE_pixel *dbase = dest->getBits() + dy * dspan + dx;
    const LICE_pixel *sbase = src->getBits() + sy * sspan + sx;

    // Within one bitmap, walk rows (and columns) away from the overlap so that every source pixel
    // is read before it is overwritten.
    const bool same = static_cast<const LICE_IBitmap *>(dest) == src;
    const bool upward = same && dy > sy;
    const bool leftward = same && dy == sy && dx > sx;

    for (int64_t jj = 0; jj < ch; jj++)
    {
        const int64_t j = upward ? ch - 1 - jj : jj;
        LICE_pixel *drow = dbase + j * dspan;
        const LICE_pixel *srow = sbase + j * sspan;
        if (m == LICE_BLIT_MODE_COPY && a0 >= 1.0 && !useAlpha)
        {
            std::memmove(drow, srow, size_t(cw) * sizeof(LICE_pixel));
            continue;
        }
        for (int64_t ii = 0; ii < cw; ii++)
        {
            const int64_t i = leftward ? cw - 1 - ii : ii;
            const LICE_pixel s = srow[i];
            const double a = useAlpha ? a0 * (LICE_GETA(s) / 255.0) : a0;
            drow[i] = blendPixel(drow[i], s, a, m);
        }
    }
}

void LICE_Clear(LICE_IBitmap *dest, LICE_pixel color)
{
    if (!dest || !dest->getBits())
        return;
    LICE_pixel *bits = dest->getBits();
    std::fill(bits, bits + size_t(dest->getRowSpan()) * size_t(dest->getHeight()), color);
}

LICE_pixel LICE_GetPixel(const LICE_IBitmap *bitmap, int x, int y)
{
    if (!bitmap || !bitmap->getBits() || x < 0 || y < 0 || x >= bitmap->getWidth() || y >= bitmap->getHeight())
        return 0;
    return bitmap->getBits()[size_t(y) * size_t(bitmap->getRowSpan()) + size_t(x)];
}
