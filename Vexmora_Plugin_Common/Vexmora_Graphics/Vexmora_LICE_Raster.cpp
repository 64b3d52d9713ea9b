// The scans walk the pixel columns of one row once. Each sub-scanline contributes its span's exact
// horizontal coverage of a column; the sum, times the weight of one sub-scanline, is the pixel's
// coverage. Where every sub-scanline covers whole pixels (the "full run", from the rightmost left
// end rounded up to the leftmost right end rounded down), the pixels are drawn at coverage 1
// without summing, so that the cost of a shape grows with its outline rather than its area. The
// exclusion scans likewise jump over pixels that every sub-scanline excludes. Coverage is limited
// to 0 .. 1 per span and per pixel: a filled sector's two edges cross just past its centre and give
// inverted spans there, which must not subtract from what the other sub-scanlines cover.
#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_LICE_Raster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <typeinfo>

namespace {

// v (already floored or ceiled) limited to lo .. hi as an int; NaN gives lo.
inline int clampToInt(double v, int lo, int hi)
{
    if (!(v > lo))
        return lo;
    if (v >= hi)
        return hi;
    return int(v);
}

inline int clampInt(int64_t v, int lo, int hi) { return int(std::min<int64_t>(std::max<int64_t>(v, lo), hi)); }

// A byte of the blend: truncated towards zero, negative and NaN give 0, 256 and more 255.
inline uint32_t toByte(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return uint32_t(v);
}

constexpr Vexmora_IntBox kEmptyBox = {INT_MAX, INT_MIN, INT_MAX, INT_MIN};

} // namespace

Vexmora_LICE_Raster::Vexmora_LICE_Raster(LICE_IBitmap *target, uint32_t subSample)
    : mTargetBitmap(target), mShadowBitmap(0, 0, 4), mDrawnBox(kEmptyBox), mShadowDirty(kEmptyBox),
      mSubSample(std::clamp<uint32_t>(subSample, 1, kMaxSubSample))
{
    updateDrawBitmap(target);
    recomputeClip();
}

void Vexmora_LICE_Raster::updateDrawBitmap(LICE_IBitmap *bitmap)
{
    mCurrentBitmap = bitmap;
    if (!bitmap)
        return;
    mWidth = bitmap->getWidth();
    mHeight = bitmap->getHeight();
    mRowSpan = bitmap->getRowSpan();
    mFlipped = bitmap->isFlipped();
    mBits = bitmap->getBits();
    if (mTextBitmap.getWidth() != mWidth || mTextBitmap.getHeight() != mHeight)
        (void)mTextBitmap.resize(mWidth, mHeight);   // a failed resize leaves it 0 x 0: text draws nothing
}

void Vexmora_LICE_Raster::prepDraw(double xLo, double xHi, double yLo, double yHi)
{
    if (mForceBox)
    {
        mColor->mBoxXLo = mForcedBox[0];
        mColor->mBoxXHi = mForcedBox[1];
        mColor->mBoxYLo = mForcedBox[2];
        mColor->mBoxYHi = mForcedBox[3];
    }
    else
    {
        mColor->mBoxXLo = xLo;
        mColor->mBoxXHi = xHi;
        mColor->mBoxYLo = yLo;
        mColor->mBoxYHi = yHi;
    }
    mColor->mOrientation = mOrientation;
    updateDrawBitmap(mCurrentBitmap);
    recomputeClip();
}

void Vexmora_LICE_Raster::setClipRequest(const Vexmora_IntBox &request)
{
    mClipRequest = request;
    recomputeClip();
}

Vexmora_IntBox Vexmora_LICE_Raster::clipFor(int width, int height, const Vexmora_IntBox &offset) const
{
    const Vexmora_IntBox &r = mClipRequest;
    if (r == kNoClip)
        return {0, width, 0, height};
    // A clip off the bitmap closes (limited to the nearer edge); it never opens to the far edge.
    // An inverted one (right before left) is empty.
    const int xLo = clampInt(int64_t(r.xLo) + offset.xLo, 0, width);
    const int yLo = clampInt(int64_t(r.yLo) + offset.yLo, 0, height);
    return {xLo, clampInt(int64_t(r.xHi) + offset.xHi, xLo, width), yLo,
            clampInt(int64_t(r.yHi) + offset.yHi, yLo, height)};
}

void Vexmora_LICE_Raster::recomputeClip() { mClip = clipFor(mWidth, mHeight, mClipOffset); }

bool Vexmora_LICE_Raster::rowRange(double top, double bottom, int *first, int *end) const
{
    if (!std::isfinite(top) || !std::isfinite(bottom))
        return false;
    *first = clampToInt(std::floor(top), mClip.yLo, mClip.yHi);
    *end = clampToInt(std::ceil(bottom), mClip.yLo, mClip.yHi);
    return *first < *end;
}

namespace {

// Blends a colour into a pixel word at coverage c (0 .. 1): every channel byte becomes
// channel * 255 s + old * (1 - s) with s = c * alpha, the alpha byte with alpha as its channel.
inline void blendInto(LICE_pixel &p, const Vexmora_RGBA &color, double c)
{
    const double s = c * color.a;
    const double k = 1.0 - s;
    const double w = 255.0 * s;
    const LICE_pixel old = p;
    p = toByte(color.a * w + LICE_GETA(old) * k) | (toByte(color.r * w + LICE_GETR(old) * k) << 8) |
        (toByte(color.g * w + LICE_GETG(old) * k) << 16) | (toByte(color.b * w + LICE_GETB(old) * k) << 24);
}

inline double limitCoverage(double c) { return !(c > 0.0) ? 0.0 : (c > 1.0 ? 1.0 : c); }

} // namespace

void Vexmora_LICE_Raster::drawPixel(int x, int y, double c)
{
    widenBox(mDrawnBox, x, x, y, y);
    blendInto(mBits[ptrdiff_t(y) * mRowSpan + x], mColor->getColor(x, y), limitCoverage(c));
}

bool Vexmora_LICE_Raster::rowColor(int x, int y, Vexmora_RGBA *color) const
{
    // Only these exact types are known to answer the same colour at every column of a row.
    const std::type_info &type = typeid(*mColor);
    if (type != typeid(Vexmora_Color_Spec) && type != typeid(Vexmora_LICE_VGradient))
        return false;
    *color = mColor->getColor(x, y);
    return true;
}

void Vexmora_LICE_Raster::fillRun(int x0, int x1, int y)
{
    if (x0 >= x1)
        return;
    widenBox(mDrawnBox, x0, x1 - 1, y, y);
    LICE_pixel *row = mBits + ptrdiff_t(y) * mRowSpan;
    Vexmora_RGBA color;
    if (!rowColor(x0, y, &color))
    {
        for (int x = x0; x < x1; x++)
            blendInto(row[x], mColor->getColor(x, y), 1.0);
        return;
    }
    if (color.a == 1.0)
    {
        // Opaque at full coverage the old bytes weigh 0: one word for the whole run.
        LICE_pixel word = 0;
        blendInto(word, color, 1.0);
        std::fill(row + x0, row + x1, word);
        return;
    }
    for (int x = x0; x < x1; x++)
        blendInto(row[x], color, 1.0);
}

void Vexmora_LICE_Raster::blendRow(int y, int x0, int x1, const double *coverage)
{
    LICE_pixel *row = mBits + ptrdiff_t(y) * mRowSpan;
    Vexmora_RGBA color;
    const bool constant = rowColor(x0, y, &color);
    int first = x1, last = x0 - 1;
    for (int x = x0; x < x1; x++)
    {
        const double c = limitCoverage(coverage[x - x0]);
        if (c == 0.0)
            continue;   // leaves the pixel as it is
        blendInto(row[x], constant ? color : mColor->getColor(x, y), c);
        first = std::min(first, x);
        last = x;
    }
    if (first <= last)
        widenBox(mDrawnBox, first, last, y, y);
}

double Vexmora_LICE_Raster::coverage(double l, double r, int t)
{
    // Written so that a NaN end fails the test: std::max below would drop a NaN and count the
    // pixel as covered.
    if (!(l - t < 1.0 && (t + 1.0) - r < 1.0))
        return 0.0;
    const double c = 1.0 - std::max(0.0, l - t) - std::max(0.0, (t + 1.0) - r);
    return c > 0.0 ? c : 0.0;
}

// A stretch of a row that the walk does not sum: drawn at coverage 1 (fill) or not visited.
struct Vexmora_LICE_Raster::Run
{
    int begin;   // first column
    int end;     // first column after
    bool fill;   // true: coverage 1; false: skipped
};

template <class Coverage>
void Vexmora_LICE_Raster::walkRow(int y, int first, int end, const Run *runs, int nRuns, Coverage coverageAt)
{
    for (int t = first; t < end;)
    {
        const Run *run = nullptr;
        for (int r = 0; r < nRuns && !run; r++)
            if (t >= runs[r].begin && t < runs[r].end)
                run = &runs[r];
        if (run)
        {
            if (run->fill)
                fillRun(t, run->end, y);
            t = run->end;
            continue;
        }
        drawPixel(t, y, coverageAt(t));
        t++;
    }
}

namespace {

// The smallest and largest value of slot k over n sub-scanlines of `slots` values each.
double minOf(const double *s, int slots, int k, uint32_t n)
{
    double v = s[k];
    for (uint32_t i = 1; i < n; i++)
        v = std::min(v, s[i * slots + k]);
    return v;
}
double maxOf(const double *s, int slots, int k, uint32_t n)
{
    double v = s[k];
    for (uint32_t i = 1; i < n; i++)
        v = std::max(v, s[i * slots + k]);
    return v;
}

} // namespace

int Vexmora_LICE_Raster::clipColumn(double v) const { return clampToInt(v, mClip.xLo, mClip.xHi); }

void Vexmora_LICE_Raster::scan1(double *spans, int y, uint32_t n, double weight)
{
    if (y < mClip.yLo || y >= mClip.yHi || n == 0)
        return;
    const int first = clipColumn(std::floor(minOf(spans, 2, 0, n)));
    const int end = clipColumn(std::ceil(maxOf(spans, 2, 1, n)));
    const Run full = {clipColumn(std::ceil(maxOf(spans, 2, 0, n))), clipColumn(std::floor(minOf(spans, 2, 1, n))), true};
    walkRow(y, first, end, &full, 1, [&](int t) {
        double sum = 0.0;
        for (uint32_t i = 0; i < n; i++)
            sum += coverage(spans[2 * i], spans[2 * i + 1], t);
        return weight * sum;
    });
}

void Vexmora_LICE_Raster::scan2Mid(double *a, double *b, int y, uint32_t n, double weight)
{
    if (y < mClip.yLo || y >= mClip.yHi || n == 0)
        return;
    // One walk over both spans: a pixel that A ends in on some sub-scanlines and B starts in on
    // others is blended once with the sum of both shares. The gap between them, where no
    // sub-scanline covers anything, is not visited.
    const int first = clipColumn(std::floor(minOf(a, 2, 0, n)));
    const int end = clipColumn(std::ceil(maxOf(b, 2, 1, n)));
    const Run runs[3] = {
        {clipColumn(std::ceil(maxOf(a, 2, 0, n))), clipColumn(std::floor(minOf(a, 2, 1, n))), true},
        {clipColumn(std::ceil(maxOf(a, 2, 1, n))), clipColumn(std::floor(minOf(b, 2, 0, n))), false},
        {clipColumn(std::ceil(maxOf(b, 2, 0, n))), clipColumn(std::floor(minOf(b, 2, 1, n))), true},
    };
    walkRow(y, first, end, runs, 3, [&](int t) {
        double sum = 0.0;
        for (uint32_t i = 0; i < n; i++)
            sum += coverage(a[2 * i], a[2 * i + 1], t) + coverage(b[2 * i], b[2 * i + 1], t);
        return weight * sum;
    });
}

void Vexmora_LICE_Raster::scan2Include(double *s, int y, uint32_t n, double weight)
{
    if (y < mClip.yLo || y >= mClip.yHi || n == 0)
        return;
    // Full runs of A and B from the spans as given.
    const Run runs[2] = {
        {clipColumn(std::ceil(maxOf(s, 4, 0, n))), clipColumn(std::floor(minOf(s, 4, 1, n))), true},
        {clipColumn(std::ceil(maxOf(s, 4, 2, n))), clipColumn(std::floor(minOf(s, 4, 3, n))), true},
    };
    // Non-decreasing values: an overlap of B with A is taken out of B.
    for (uint32_t i = 0; i < n; i++)
    {
        double *v = s + 4 * i;
        v[1] = std::max(v[1], v[0]);
        v[2] = std::max(v[2], v[1]);
        v[3] = std::max(v[3], v[2]);
    }
    const int first = clipColumn(std::floor(minOf(s, 4, 0, n)));
    const int end = clipColumn(std::ceil(maxOf(s, 4, 3, n)));
    walkRow(y, first, end, runs, 2, [&](int t) {
        double sum = 0.0;
        for (uint32_t i = 0; i < n; i++)
            sum += coverage(s[4 * i], s[4 * i + 1], t) + coverage(s[4 * i + 2], s[4 * i + 3], t);
        return weight * sum;
    });
}

void Vexmora_LICE_Raster::scanlineExclude(double *values, int nInclude, int nExclude)
{
    enum Tag
    {
        kIncludeStart,
        kIncludeEnd,
        kExcludeStart,
        kExcludeEnd
    };
    struct Endpoint
    {
        double value;
        Tag tag;
    };
    constexpr int kMaxEndpoints = 8;
    nInclude = std::max(nInclude, 0);
    nExclude = std::max(nExclude, 0);
    const int count = 2 * (nInclude + nExclude);
    if (count == 0 || count > kMaxEndpoints)
        return;

    Endpoint e[kMaxEndpoints];
    for (int i = 0; i < count; i++)
    {
        const bool include = i < 2 * nInclude;
        const bool start = i % 2 == 0;
        e[i] = {values[i], include ? (start ? kIncludeStart : kIncludeEnd) : (start ? kExcludeStart : kExcludeEnd)};
        // A running maximum within each group makes its endpoints non-decreasing in their order.
        if (i > 0 && i != 2 * nInclude)
            e[i].value = std::max(e[i].value, e[i - 1].value);
    }

    // Comb sort: gaps shrink by 10/13, 9 and 10 become 11; done after a gap-1 pass without a swap.
    int gap = count;
    for (bool swapped = true; gap > 1 || swapped;)
    {
        gap = gap * 10 / 13;
        if (gap == 9 || gap == 10)
            gap = 11;
        if (gap < 1)
            gap = 1;
        swapped = false;
        for (int i = 0; i + gap < count; i++)
            if (e[i + gap].value < e[i].value)
            {
                std::swap(e[i], e[i + gap]);
                swapped = true;
            }
    }

    int includeDepth = 0, excludeDepth = 0, written = 0;
    bool inside = false;
    for (int i = 0; i < count; i++)
    {
        switch (e[i].tag)
        {
        case kIncludeStart: includeDepth++; break;
        case kIncludeEnd: includeDepth--; break;
        case kExcludeStart: excludeDepth++; break;
        case kExcludeEnd: excludeDepth--; break;
        }
        const bool now = includeDepth != 0 && excludeDepth == 0;
        if (now != inside)
        {
            values[written++] = e[i].value;
            inside = now;
        }
    }
    const double last = written > 0 ? values[written - 1] : 0.0;
    for (int i = written; i < count; i++)
        values[i] = last;
}

void Vexmora_LICE_Raster::scanExclusion(double *s, int slots, int nInclude, int y, uint32_t n, double weight)
{
    if (y < mClip.yLo || y >= mClip.yHi || n == 0)
        return;
    // Columns that an exclude span of every sub-scanline covers whole are skipped; they are found
    // before the spans are rewritten.
    Run skips[2];
    const int nSkip = std::min(2, slots / 2 - nInclude);
    for (int k = 0; k < nSkip; k++)
    {
        const int e = 2 * (nInclude + k);
        skips[k] = {clipColumn(std::ceil(maxOf(s, slots, e, n))), clipColumn(std::floor(minOf(s, slots, e + 1, n))),
                    false};
    }
    for (uint32_t i = 0; i < n; i++)
        scanlineExclude(s + i * slots, nInclude, slots / 2 - nInclude);
    const int first = clipColumn(std::floor(minOf(s, slots, 0, n)));
    const int end = clipColumn(std::ceil(maxOf(s, slots, slots - 1, n)));
    walkRow(y, first, end, skips, nSkip, [&](int t) {
        double sum = 0.0;
        for (uint32_t i = 0; i < n; i++)
            for (int k = 0; k < slots; k += 2)
                sum += coverage(s[i * slots + k], s[i * slots + k + 1], t);
        return weight * sum;
    });
}

void Vexmora_LICE_Raster::scan1Exclude1(double *s, int y, uint32_t n, double weight)
{
    scanExclusion(s, 4, 1, y, n, weight);
}

void Vexmora_LICE_Raster::scan2Exclude1(double *s, int y, uint32_t n, double weight)
{
    scanExclusion(s, 6, 2, y, n, weight);
}

void Vexmora_LICE_Raster::scan2Exclude2(double *s, int y, uint32_t n, double weight)
{
    scanExclusion(s, 8, 2, y, n, weight);
}

void Vexmora_LICE_Raster::runScan(Scan scan, double *values, int row, uint32_t n, double weight)
{
    switch (scan)
    {
    case Scan::k1: scan1(values, row, n, weight); break;
    case Scan::k2Mid:
    {
        double a[2 * kMaxSubSample], b[2 * kMaxSubSample];
        for (uint32_t i = 0; i < n; i++)
        {
            a[2 * i] = values[4 * i];
            a[2 * i + 1] = values[4 * i + 1];
            b[2 * i] = values[4 * i + 2];
            b[2 * i + 1] = values[4 * i + 3];
        }
        scan2Mid(a, b, row, n, weight);
        break;
    }
    case Scan::k2Include: scan2Include(values, row, n, weight); break;
    case Scan::k1Exclude1: scan1Exclude1(values, row, n, weight); break;
    case Scan::k2Exclude1: scan2Exclude1(values, row, n, weight); break;
    case Scan::k2Exclude2: scan2Exclude2(values, row, n, weight); break;
    }
}

void Vexmora_LICE_Raster::mergeBitmap(const LICE_IBitmap *src, int x, int y, int srcX, int srcY, int width,
                                      int height)
{
    if (!src || !src->getBits() || !mBits)
        return;
    // Destination columns and rows whose source pixel exists, inside the bitmap and the clip.
    const int64_t dx = int64_t(srcX) - x, dy = int64_t(srcY) - y;
    const int64_t x0 = std::max({int64_t(x), int64_t(0), -dx, int64_t(mClip.xLo)});
    const int64_t x1 = std::min({int64_t(x) + width, int64_t(mWidth), int64_t(src->getWidth()) - dx, int64_t(mClip.xHi)});
    const int64_t y0 = std::max({int64_t(y), int64_t(0), -dy, int64_t(mClip.yLo)});
    const int64_t y1 =
        std::min({int64_t(y) + height, int64_t(mHeight), int64_t(src->getHeight()) - dy, int64_t(mClip.yHi)});
    if (x0 >= x1 || y0 >= y1)
        return;
    if (mRecording)
        widenBox(mShadowDirty, int(x0), int(x1 - 1), int(y0), int(y1 - 1));
    const LICE_pixel *sbits = src->getBits();
    const int sspan = src->getRowSpan();
    for (int64_t row = y0; row < y1; row++)
    {
        const LICE_pixel *s = sbits + (row + dy) * sspan + dx;
        LICE_pixel *d = mBits + row * mRowSpan;
        for (int64_t col = x0; col < x1; col++)
        {
            const LICE_pixel sp = s[col];
            const int alpha = LICE_GETA(sp);
            if (alpha == 0)
                continue;
            if (alpha == 255)
            {
                d[col] = sp;
                continue;
            }
            const double k = 1.0 - alpha / 255.0;
            const LICE_pixel dp = d[col];
            d[col] = toByte(LICE_GETA(sp) + LICE_GETA(dp) * k) | (toByte(LICE_GETR(sp) + LICE_GETR(dp) * k) << 8) |
                     (toByte(LICE_GETG(sp) + LICE_GETG(dp) * k) << 16) | (toByte(LICE_GETB(sp) + LICE_GETB(dp) * k) << 24);
        }
    }
}

// ---- Shadows ----

namespace {

// The offset of a shadow in whole device pixels, truncated towards zero; 0 for a non-finite one.
inline int shadowOffset(double points, double scale)
{
    const double v = std::trunc(points * scale);
    return std::isfinite(v) ? clampToInt(v, -(1 << 20), 1 << 20) : 0;
}

} // namespace

void Vexmora_LICE_Raster::startShadow(Vexmora_Shadow *shadow, double scale)
{
    if (!shadow)
        return;
    shadow->mScale = scale;
    shadow->makeKernel(scale);
    mShadow = shadow;

    // The recording bitmap is all zero outside mShadowDirty: clearing what the last recording
    // touched gives the same pixels as clearing the whole bitmap. A recording that was never
    // rendered counts too.
    if (mRecording)
        widenBox(mShadowDirty, mDrawnBox.xLo, mDrawnBox.xHi, mDrawnBox.yLo, mDrawnBox.yHi);
    const int w = mTargetBitmap ? mTargetBitmap->getWidth() : 0;
    const int h = mTargetBitmap ? mTargetBitmap->getHeight() : 0;
    if (mShadowBitmap.getWidth() != w || mShadowBitmap.getHeight() != h)
        (void)mShadowBitmap.resize(w, h);   // a new size comes zeroed; a failed one leaves 0 x 0
    else if (mShadowDirty.xLo <= mShadowDirty.xHi && mShadowDirty.yLo <= mShadowDirty.yHi && mShadowBitmap.getBits())
    {
        const int x0 = std::max(mShadowDirty.xLo, 0), x1 = std::min(mShadowDirty.xHi, w - 1);
        for (int y = std::max(mShadowDirty.yLo, 0); y <= std::min(mShadowDirty.yHi, h - 1); y++)
            std::fill(mShadowBitmap.getBits() + ptrdiff_t(y) * mShadowBitmap.getRowSpan() + x0,
                      mShadowBitmap.getBits() + ptrdiff_t(y) * mShadowBitmap.getRowSpan() + x1 + 1, 0u);
    }
    mShadowDirty = kEmptyBox;
    mDrawnBox = kEmptyBox;

    // Record every shape that can show inside the clip: the clip itself (for the image) and the
    // clip moved against the offset and widened by the kernel (for the shadow).
    const int n = shadow->kernelLength();
    const int ox = shadowOffset(shadow->mXOffset, scale), oy = shadowOffset(shadow->mYOffset, scale);
    mClipOffset = {-(std::abs(ox) + n - 1), std::abs(ox) + n, -(std::abs(oy) + n - 1), std::abs(oy) + n};
    mRecording = true;
    updateDrawBitmap(&mShadowBitmap);
}

void Vexmora_LICE_Raster::renderShadow(bool renderImage, double scale)
{
    const Vexmora_IntBox box = mDrawnBox;
    const bool recorded = mRecording && mShadow;
    if (mRecording)   // what shapes wrote into the recording bitmap lies in the drawn box
        widenBox(mShadowDirty, box.xLo, box.xHi, box.yLo, box.yHi);
    mRecording = false;
    updateDrawBitmap(mTargetBitmap);
    mClipOffset = {};
    recomputeClip();
    if (!recorded || box.xLo > box.xHi || box.yLo > box.yHi || !mBits)
        return;

    Vexmora_Shadow &shadow = *mShadow;
    const int64_t n = shadow.kernelLength();
    const int64_t W = int64_t(box.xHi) - box.xLo + 2 * n - 1;
    const int64_t H = int64_t(box.yHi) - box.yLo + 2 * n - 1;
    const int64_t ox = shadowOffset(shadow.mXOffset, scale), oy = shadowOffset(shadow.mYOffset, scale);
    const LICE_pixel *rec = mShadowBitmap.getBits();
    const int recSpan = mShadowBitmap.getRowSpan();
    const int recW = mShadowBitmap.getWidth(), recH = mShadowBitmap.getHeight();

    const size_t cells = size_t(W) * size_t(H);
    if (shadow.mColor && mBlurMask.resize(std::max(mBlurMask.size(), cells)) &&
        mBlurTemp.resize(std::max(mBlurTemp.size(), cells)))
    {
        double *mask = mBlurMask.data();
        double *temp = mBlurTemp.data();
        std::fill(mask, mask + cells, 0.0);
        std::fill(temp, temp + cells, 0.0);
        for (int64_t y = std::max(box.yLo, 0); y <= std::min(box.yHi, recH - 1); y++)
            for (int64_t x = std::max(box.xLo, 0); x <= std::min(box.xHi, recW - 1); x++)
                mask[(y - box.yLo + n - 1) * W + (x - box.xLo + n - 1)] = LICE_GETA(rec[y * recSpan + x]) / 255.0;
        if (n >= 2)
        {
            shadow.rowBlur(temp, mask, W, H);
            shadow.colBlur(mask, temp, int32_t(W), int32_t(H));
        }

        shadow.mSavedColor = mColor;
        mColor = shadow.mColor;
        const int64_t x0 = box.xLo + ox - (n - 1), y0 = box.yLo + oy - (n - 1);
        const int64_t xa = std::max<int64_t>(x0, mClip.xLo), xb = std::min<int64_t>(x0 + W, mClip.xHi);
        for (int64_t y = std::max<int64_t>(y0, mClip.yLo); y < std::min<int64_t>(y0 + H, mClip.yHi) && xa < xb; y++)
            blendRow(int(y), int(xa), int(xb), mask + (y - y0) * W + (xa - x0));
        mColor = shadow.mSavedColor;
    }

    if (!renderImage || !rec)
        return;
    const int x0 = std::max({box.xLo, mClip.xLo, 0}), x1 = std::min({box.xHi + 1, mClip.xHi, recW});
    const int y0 = std::max({box.yLo, mClip.yLo, 0}), y1 = std::min({box.yHi + 1, mClip.yHi, recH});
    if (x0 < x1 && y0 < y1)
        mergeBitmap(&mShadowBitmap, x0, y0, x0, y0, x1 - x0, y1 - y0);
}
