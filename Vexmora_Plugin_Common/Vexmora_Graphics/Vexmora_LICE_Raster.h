// The scanline rasteriser under every shape of the toolkit: the drawing state (current bitmap,
// clip, colour, sub-scanline count, shadow buffers) and the scans that turn horizontal spans into
// blended pixels.
//
// Anti-aliasing: a pixel row is sampled on N horizontal sub-scanlines at heights
// row + (k + 0.5) / N, k = 0 .. N-1. A shape gives, for each sub-scanline, one or more spans
// [left, right] in device-pixel x (doubles). A pixel's coverage is the mean over the sub-scanlines
// of the exact fraction of its width that the spans cover, limited to 0 .. 1 (a span that is
// inverted, right < left, covers nothing). Vertical anti-aliasing comes from the N samples,
// horizontal anti-aliasing is exact.
//
// Pixels: platform/bitmap's word, bytes alpha, red, green, blue; pixel (x, y) at y * row span + x.
// The bitmap's flipped flag is kept, never applied.
//
// Clip: the requested clip is (left, right, top, bottom) in device pixels, high edges exclusive;
// (-1, -1, -1, -1) and only that means "no clip" (the whole bitmap). The effective clip is the
// request (widened by the clip offset while a shadow records) limited to the bitmap; no scan
// writes outside it.
//
// Every shape class (Vexmora_LICE_Shapes.h, Vexmora_LICE_Arc.h, Vexmora_Text.h) derives virtually
// from this class, so one state is shared by all the painters of the drawing object.
//
// Threads: main thread only; no lock. Painting allocates nothing except when the shadow bitmap,
// the text bitmap or the blur buffers must grow.
#pragma once

#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_Color_Spec.h"
#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_Shadow.h"
#include "platform/bitmap/lice_bitmap.h"

#include <cstdint>

// Four integer edges in the order x-low, x-high, y-low, y-high.
struct Vexmora_IntBox
{
    int32_t xLo = 0;
    int32_t xHi = 0;
    int32_t yLo = 0;
    int32_t yHi = 0;

    bool operator==(const Vexmora_IntBox &) const = default;
};

class Vexmora_LICE_Raster
{
public:
    static constexpr uint32_t kMaxSubSample = 16;                    // sub-scanlines per row, at most
    static constexpr Vexmora_IntBox kNoClip = {-1, -1, -1, -1};     // the request that means no clip

    // Main thread. target may be null (width, height and clip are 0 until a bitmap is set);
    // subSample is limited to 1 .. 16.
    Vexmora_LICE_Raster(LICE_IBitmap *target, uint32_t subSample);
    Vexmora_LICE_Raster(const Vexmora_LICE_Raster &) = delete;
    Vexmora_LICE_Raster &operator=(const Vexmora_LICE_Raster &) = delete;

    // The bitmap drawn into from now on (the target, or the shadow bitmap while recording); reads
    // its size and pixels and keeps the text bitmap its size. Null only records the pointer. Does
    // not recompute the clip.
    void updateDrawBitmap(LICE_IBitmap *bitmap);
    // Called by every shape before it paints, with the shape's box (device pixels): writes the box
    // (or the forced box) and the orientation into the colour, re-reads the current bitmap and
    // recomputes the clip.
    void prepDraw(double xLo, double xHi, double yLo, double yHi);
    // Stores a requested clip (left, right, top, bottom) and recomputes the effective clip.
    void setClipRequest(const Vexmora_IntBox &request);
    // The effective clip from the request, the clip offset and the current bitmap's size.
    void recomputeClip();

    // Blends the current colour into pixel (x, y) at a coverage limited to 0 .. 1, widening the
    // drawn box (also for coverage 0, which leaves the bytes as they are). Each channel byte
    // becomes channel * 255 s + old * (1 - s) with s = coverage * alpha (the alpha byte with the
    // colour's alpha as its channel), truncated and limited to 0 .. 255. The caller passes only
    // pixels inside the clip.
    void drawPixel(int x, int y, double coverage);

    // The fraction of pixel column t that the span [l, r] covers: 0 .. 1 (0 for an inverted span
    // or NaN).
    static double coverage(double l, double r, int t);

    // The scans. Each takes the span values of N sub-scanlines, the pixel row y, N and the weight
    // of one sub-scanline (1/N; the rectangle painters also pass N = 1, weight 1 for whole rows);
    // rows outside the clip return at once and no pixel outside the clip is visited.
    // scan1: one span per sub-scanline, values (left, right) x N; fully covered runs are drawn at
    // coverage 1 without summing.
    void scan1(double *spans, int y, uint32_t n, double weight);
    // Two spans per sub-scanline, A left of B with a gap (frames, rings); every pixel is blended
    // once with the sum of both shares, also one that A ends in and B starts in, and the gap is
    // not visited.
    void scan2Mid(double *a, double *b, int y, uint32_t n, double weight);
    // Two spans per sub-scanline painted as their union, values (A.l, A.r, B.l, B.r) x N, A
    // starting no later than B. Modifies the array.
    void scan2Include(double *spans, int y, uint32_t n, double weight);
    // Rewrites one sub-scanline's nInclude include spans followed by nExclude exclude spans (2 x
    // (nInclude + nExclude) values) into the spans of (union of includes) minus (union of
    // excludes), from the start of the array; the slots left over become empty spans at the last
    // value written (0 when none). At most 4 spans in all.
    static void scanlineExclude(double *values, int nInclude, int nExclude);
    // Include minus exclude spans, per sub-scanline (1 include, 1 exclude), (2, 1) or (2, 2)
    // spans, values in that order; pixels that every sub-scanline's (first) exclusion covers are
    // skipped. Modify the array.
    void scan1Exclude1(double *spans, int y, uint32_t n, double weight);
    void scan2Exclude1(double *spans, int y, uint32_t n, double weight);
    void scan2Exclude2(double *spans, int y, uint32_t n, double weight);

    // Composites the region of a premultiplied source at (srcX, srcY) over the current bitmap at
    // (x, y), width x height pixels, clipped to both bitmaps and the clip: source alpha 0 leaves a
    // pixel, 255 copies the word, otherwise each byte := source + destination * (1 - alpha / 255),
    // truncated and limited. Null or empty sources do nothing.
    void mergeBitmap(const LICE_IBitmap *src, int x, int y, int srcX, int srcY, int width, int height);

    // Shadows (Vexmora_Shadow.h). startShadow: the shadow's kernel is built for the scale, the
    // shapes drawn from now on are recorded (from transparent black) into the shadow bitmap, the
    // target's size, with the clip widened by the kernel and offset so that shapes casting shadow
    // into the clip are recorded; the drawn box starts empty. A null shadow does nothing.
    // renderShadow: drawing goes to the target again; when anything was drawn, the recorded alpha
    // is blurred and painted in the shadow's colour at its offset (truncated towards zero after
    // scaling), clipped, and with renderImage the recorded pixels are laid over it (the over
    // operator of mergeBitmap). Without a startShadow before it, it only restores the target.
    // Text drawn in between is not recorded. When the blur buffers cannot grow, no shadow is
    // painted (the recorded image still is).
    void startShadow(Vexmora_Shadow *shadow, double scale);
    void renderShadow(bool renderImage, double scale);

    // Rows first = floor(top) .. end = ceil(bottom) (end exclusive) limited to the clip's rows;
    // false when none is left. Non-finite edges give false.
    [[nodiscard]] bool rowRange(double top, double bottom, int *first, int *end) const;
    uint32_t subSample() const { return mSubSample; }
    const Vexmora_IntBox &clip() const { return mClip; }
    const Vexmora_IntBox &drawnBox() const { return mDrawnBox; }
    LICE_IBitmap *targetBitmap() const { return mTargetBitmap; }
    LICE_IBitmap *currentBitmap() const { return mCurrentBitmap; }

    // The scan a painter hands its spans to, with the values per sub-scanline it takes: 2, 4 (A
    // then B), 4 (A then B), 4, 6 and 8 (include spans, then exclude spans).
    enum class Scan
    {
        k1,
        k2Mid,
        k2Include,
        k1Exclude1,
        k2Exclude1,
        k2Exclude2
    };
    // Paints rows first .. end - 1 (inside the clip's rows) with n sub-scanlines each:
    // spansAt(s, values) writes the kSlots values of the sub-scanline at height s = row + (k + 0.5)
    // / n, then the scan runs over the row with weight 1/n.
    template <int kSlots, class SpansAt>
    void paintRows(int first, int end, uint32_t n, Scan scan, SpansAt spansAt)
    {
        n = n < 1 ? 1 : (n > kMaxSubSample ? kMaxSubSample : n);
        double values[kSlots * kMaxSubSample];
        for (int row = first; row < end; row++)
        {
            for (uint32_t k = 0; k < n; k++)
                spansAt(row + (k + 0.5) / n, values + kSlots * k);
            runScan(scan, values, row, n, 1.0 / n);
        }
    }
    void runScan(Scan scan, double *values, int row, uint32_t n, double weight);

protected:
    // The clip of the request limited to a bitmap of width x height, with an offset added to the
    // request's edges (no offset: the control's own clip).
    Vexmora_IntBox clipFor(int width, int height, const Vexmora_IntBox &offset) const;
    // Widens a box (inclusive edges) to hold another.
    static void widenBox(Vexmora_IntBox &box, int xLo, int xHi, int yLo, int yHi)
    {
        box.xLo = xLo < box.xLo ? xLo : box.xLo;
        box.xHi = xHi > box.xHi ? xHi : box.xHi;
        box.yLo = yLo < box.yLo ? yLo : box.yLo;
        box.yHi = yHi > box.yHi ? yHi : box.yHi;
    }
    // The colour of row y from column x on when the current colour answers the same at every
    // column (a flat colour or a vertical gradient); false otherwise.
    [[nodiscard]] bool rowColor(int x, int y, Vexmora_RGBA *color) const;
    // drawPixel at coverage 1 for columns x0 .. x1 - 1 of row y: the same bytes, the colour asked
    // once for the row where it cannot vary along it.
    void fillRun(int x0, int x1, int y);
    // drawPixel for columns x0 .. x1 - 1 of row y at coverage[x - x0]; pixels of coverage 0 are
    // not visited (they would stay as they are).
    void blendRow(int y, int x0, int x1, const double *coverage);
    struct Run;
    // Walks columns first .. end - 1 of row y: the runs are drawn at coverage 1 or skipped, every
    // other pixel gets coverageAt(column).
    template <class Coverage>
    void walkRow(int y, int first, int end, const Run *runs, int nRuns, Coverage coverageAt);
    // The exclusion scans, `slots` values per sub-scanline of which the first 2 nInclude are
    // include spans.
    void scanExclusion(double *spans, int slots, int nInclude, int y, uint32_t n, double weight);
    int clipColumn(double v) const;   // a floored or ceiled column limited to the clip's columns

    LICE_IBitmap *mTargetBitmap = nullptr;    // where the drawing ends up; not owned
    LICE_IBitmap *mCurrentBitmap = nullptr;   // drawn into now: the target or mShadowBitmap
    LICE_MemBitmap mShadowBitmap;             // recording bitmap, rows aligned to 4 pixels
    LICE_SysBitmap mTextBitmap;               // text is rendered through it; the current bitmap's size
    LICE_pixel *mBits = nullptr;              // first pixel of the current bitmap
    int32_t mWidth = 0;                       // current bitmap [pixels]
    int32_t mHeight = 0;                      // current bitmap [pixels]
    int32_t mRowSpan = 0;                     // current bitmap [pixels]
    bool mFlipped = false;                    // current bitmap's flag (kept, not used)
    Vexmora_IntBox mClip;                     // effective clip, high edges exclusive [pixels]
    Vexmora_IntBox mClipRequest = kNoClip;    // requested (left, right, top, bottom) [pixels]
    Vexmora_IntBox mDrawnBox;                 // pixels touched since startShadow, inclusive [pixels]
    Vexmora_IntBox mClipOffset;               // added to the request's edges while recording [pixels]
    Vexmora_IntBox mShadowDirty;              // pixels of mShadowBitmap that may be non-zero, inclusive
    double mForcedBox[4] = {};                // colour box used instead of each shape's when mForceBox
    bool mForceBox = false;                   // nothing in this program sets it
    int32_t mOrientation = 0;                 // copied into the colour; always 0 here
    Vexmora_Color_Spec *mColor = &defaultColor;   // current colour; not owned, never null
    uint32_t mSubSample = 1;                  // N, sub-scanlines per row, 1 .. 16
    Vexmora_Shadow *mShadow = nullptr;        // of the last startShadow; not owned
    bool mRecording = false;                  // between startShadow and renderShadow
    Vexmora_DoubleBuffer mBlurTemp;           // blur working buffers; only grow
    Vexmora_DoubleBuffer mBlurMask;
};
