// The rasteriser: the pixel blend (its alpha rule, truncation, limited coverage), the horizontal
// coverage of a span, the effective clip (no clip, empty, off the bitmap, widened), the exclusion
// rewrite, the shared-pixel hand-over of scan2Mid, mergeBitmap, and every scan against a plain
// per-pixel reference on seeded random spans and clips.
#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_LICE_Raster.h"
#include "tests/support/BitmapProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// The rasteriser with its colour and clip offset settable.
class TestRaster : public Vexmora_LICE_Raster
{
public:
    using Vexmora_LICE_Raster::Vexmora_LICE_Raster;
    void setColor(Vexmora_Color_Spec *c) { mColor = c; }
    void setClipOffset(const Vexmora_IntBox &offset)
    {
        mClipOffset = offset;
        recomputeClip();
    }
};

LICE_pixel argb(int a, int r, int g, int b) { return LICE_ARGB(a, r, g, b); }

} // namespace

TEST(Raster, PixelBlend)
{
    struct Case
    {
        Vexmora_RGBA color;
        double coverage;
        LICE_pixel before;
        LICE_pixel after;
        const char *what;
    };
    for (const Case &c : {
             Case{{1, 0, 0, 1}, 0.5, argb(255, 255, 255, 255), argb(255, 255, 127, 127), "opaque red, half covered"},
             // The alpha byte follows the colour rule with alpha as its channel: 255 a a c.
             Case{{1, 0, 0, 0.5}, 1.0, argb(0, 0, 0, 0), argb(63, 127, 0, 0), "half-alpha red over nothing"},
             Case{{1.0036, -0.002, 0, 1}, 1.0, argb(0, 0, 0, 0), argb(255, 255, 0, 0), "255.9 stored 255, -0.5 as 0"},
             Case{{0, 0, 1, 1}, 0.0, argb(10, 20, 30, 40), argb(10, 20, 30, 40), "coverage 0 changes nothing"},
             // Coverage is limited to 0 .. 1: an inverted span must not lighten a pixel.
             Case{{1, 0, 0, 1}, -0.5, argb(255, 128, 128, 128), argb(255, 128, 128, 128), "negative coverage"},
             Case{{1, 0, 0, 1}, 1.7, argb(255, 128, 128, 128), argb(255, 255, 0, 0), "coverage above 1"},
             Case{{1, 0, 0, 1}, std::nan(""), argb(255, 128, 128, 128), argb(255, 128, 128, 128), "NaN"},
         })
    {
        LICE_MemBitmap bm(3, 2);
        LICE_Clear(&bm, c.before);
        TestRaster r(&bm, 4);
        Vexmora_Color_Spec color(c.color.r, c.color.g, c.color.b, c.color.a);
        r.setColor(&color);
        r.drawPixel(2, 1, c.coverage);
        EXPECT_EQ(LICE_GetPixel(&bm, 2, 1), c.after) << c.what;
        EXPECT_EQ(LICE_GetPixel(&bm, 1, 1), c.before) << c.what;
        EXPECT_EQ(r.drawnBox(), (Vexmora_IntBox{2, 2, 1, 1})) << "every drawn pixel widens the box";
    }
}

TEST(Raster, SpanCoverageAndSubScanlines)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double l, r;
        int t;
        double want;
    };
    for (const Case &c : {Case{10.5, 20.5, 10, 0.5}, Case{10.5, 20.5, 15, 1.0}, Case{10.5, 20.5, 20, 0.5},
                          Case{10.5, 20.5, 21, 0.0}, Case{10.5, 20.5, 9, 0.0}, Case{3.25, 3.75, 3, 0.5},
                          Case{3.75, 3.25, 3, 0.0} /* inverted: nothing, not -0.5 */, Case{2.0, 2.0, 2, 0.0},
                          Case{kNaN, 5.0, 2, 0.0}, Case{1.0, kNaN, 2, 0.0}, Case{kNaN, kNaN, 2, 0.0}})
        EXPECT_DOUBLE_EQ(Vexmora_LICE_Raster::coverage(c.l, c.r, c.t), c.want) << c.l << " " << c.r << " @" << c.t;

    LICE_MemBitmap bm(4, 4);
    EXPECT_EQ(Vexmora_LICE_Raster(&bm, 20).subSample(), 16u);
    EXPECT_EQ(Vexmora_LICE_Raster(&bm, 0).subSample(), 1u);
    EXPECT_EQ(Vexmora_LICE_Raster(nullptr, 4).clip(), (Vexmora_IntBox{0, 0, 0, 0}));
}

TEST(Raster, EffectiveClip)
{
    LICE_MemBitmap bm(100, 50);
    TestRaster r(&bm, 4);
    struct Case
    {
        Vexmora_IntBox request;   // left, right, top, bottom
        Vexmora_IntBox offset;
        Vexmora_IntBox clip;      // x-low, x-high, y-low, y-high
        const char *what;
    };
    for (const Case &c : {
             Case{{-1, -1, -1, -1}, {}, {0, 100, 0, 50}, "no clip: the whole bitmap"},
             Case{{0, 0, 0, 0}, {}, {0, 0, 0, 0}, "empty"},
             Case{{10, 20, 5, 8}, {}, {10, 20, 5, 8}, "inside"},
             Case{{-20, 30, -5, 60}, {}, {0, 30, 0, 50}, "limited to the bitmap"},
             // A clip wholly off the bitmap closes; a negative right edge does not open to the edge.
             Case{{-30, -10, 5, 8}, {}, {0, 0, 5, 8}, "left of the bitmap"},
             Case{{10, 20, -9, -2}, {}, {10, 20, 0, 0}, "above the bitmap"},
             Case{{120, 140, 5, 8}, {}, {100, 100, 5, 8}, "right of the bitmap"},
             Case{{70, 50, 30, 20}, {}, {70, 70, 30, 30}, "inverted: empty"},
             Case{{10, 20, 5, 8}, {-3, 4, -2, 5}, {7, 24, 3, 13}, "widened while recording"},
             Case{{-1, -1, -1, -1}, {-3, 4, -2, 5}, {0, 100, 0, 50}, "no clip stays no clip"},
         })
    {
        r.setClipOffset(c.offset);
        r.setClipRequest(c.request);
        EXPECT_EQ(r.clip(), c.clip) << c.what;
    }
}

TEST(Raster, ScanlineExclude)
{
    struct Case
    {
        std::vector<double> values;
        int nInclude, nExclude;
        std::vector<double> want;
    };
    for (const Case &c : {
             Case{{2, 8, 4, 5}, 1, 1, {2, 4, 5, 8}},
             Case{{2, 8, 0, 10}, 1, 1, {0, 0, 0, 0}},
             Case{{2, 8, 8, 9}, 1, 1, {2, 8, 8, 8}},
             Case{{2, 8, 9, 12}, 1, 1, {2, 8, 8, 8}},
             Case{{1, 5, 3, 9, 4, 6}, 2, 1, {1, 4, 6, 9, 9, 9}},                  // overlapping includes unite
             Case{{1, 3, 6, 9, 2, 4, 5, 7}, 2, 2, {1, 2, 7, 9, 9, 9, 9, 9}},      // two exclusions
             Case{{0, 10, 12, 20, 8, 14, 30, 31}, 2, 2, {0, 8, 14, 20, 20, 20, 20, 20}},
             Case{{5, 3, 1, 2}, 1, 1, {5, 5, 5, 5}},                            // an inverted include is empty
         })
    {
        std::vector<double> v = c.values;
        Vexmora_LICE_Raster::scanlineExclude(v.data(), c.nInclude, c.nExclude);
        EXPECT_EQ(v, c.want);
    }
}

TEST(Raster, Scan2MidBlendsASharedPixelOnce)
{
    // A = [0.2, 3.4] and B = [3.6, 7] share pixel 3: 0.4 + 0.4 blended once is 204 (203 when the
    // sum falls a bit short of 0.8), twice 163.
    LICE_MemBitmap bm(10, 1);
    TestRaster r(&bm, 1);
    Vexmora_Color_Spec white(1, 1, 1, 1);
    r.setColor(&white);
    double a[2] = {0.2, 3.4}, b[2] = {3.6, 7.0};
    r.scan2Mid(a, b, 0, 1, 1.0);
    EXPECT_NEAR(LICE_GETA(LICE_GetPixel(&bm, 3, 0)), 204, 1);
    EXPECT_NEAR(LICE_GETA(LICE_GetPixel(&bm, 0, 0)), 204, 1);   // 0.8 of pixel 0
    EXPECT_EQ(LICE_GETA(LICE_GetPixel(&bm, 6, 0)), 255);
    EXPECT_EQ(LICE_GETA(LICE_GetPixel(&bm, 7, 0)), 0);
}

TEST(Raster, MergeBitmap)
{
    LICE_MemBitmap src(4, 4);
    LICE_Clear(&src, argb(0, 0, 0, 0));
    src.getBits()[0] = argb(128, 100, 0, 0);          // (0, 0)
    src.getBits()[1] = argb(255, 1, 2, 3);            // (1, 0)
    src.getBits()[src.getRowSpan() + 1] = argb(128, 0, 0, 0);   // (1, 1)
    LICE_MemBitmap dst(8, 8);
    const LICE_pixel white = argb(255, 255, 255, 255);
    LICE_Clear(&dst, white);
    TestRaster r(&dst, 4);
    r.mergeBitmap(&src, 2, 3, 0, 0, 4, 4);
    EXPECT_EQ(LICE_GetPixel(&dst, 2, 3), argb(255, 227, 127, 127));   // 100 + 255 (1 - 128/255)
    EXPECT_EQ(LICE_GetPixel(&dst, 3, 3), argb(255, 1, 2, 3));         // alpha 255: copied
    EXPECT_EQ(LICE_GetPixel(&dst, 4, 3), white);                      // alpha 0: left alone
    EXPECT_EQ(LICE_GetPixel(&dst, 3, 4), argb(255, 127, 127, 127));

    // Displaced source, regions sticking out of either bitmap, and the clip.
    LICE_Clear(&dst, white);
    r.setClipRequest({0, 3, 0, 8});
    r.mergeBitmap(&src, 1, -1, 0, 0, 100, 100);   // source (1, 1) lands at (2, 0); (0, 0) above the bitmap
    EXPECT_EQ(LICE_GetPixel(&dst, 2, 0), argb(255, 127, 127, 127));
    EXPECT_EQ(inkBox(dst, white), (PixelBox{2, 0, 3, 1}));
    r.setClipRequest(Vexmora_LICE_Raster::kNoClip);
    LICE_Clear(&dst, white);
    r.mergeBitmap(&src, 0, 0, 1, 0, 8, 8);   // source column 1 onwards
    EXPECT_EQ(LICE_GetPixel(&dst, 0, 0), argb(255, 1, 2, 3));
    r.mergeBitmap(nullptr, 0, 0, 0, 0, 8, 8);
}

// ---- The scans against a plain reference ----

namespace {

using Span = std::pair<double, double>;

// The length of the union of the include spans minus the union of the exclude spans inside pixel
// column t, by sorting the pieces: the plain form of what every scan computes per sub-scanline.
double coveredLength(std::vector<Span> include, const std::vector<Span> &exclude, int t)
{
    auto unite = [](std::vector<Span> s) {
        std::vector<Span> out;
        std::sort(s.begin(), s.end());
        for (const Span &p : s)
        {
            if (p.second <= p.first)
                continue;
            if (!out.empty() && p.first <= out.back().second)
                out.back().second = std::max(out.back().second, p.second);
            else
                out.push_back(p);
        }
        return out;
    };
    double length = 0.0;
    for (const Span &in : unite(include))
    {
        double lo = std::max(in.first, double(t)), hi = std::min(in.second, t + 1.0);
        if (hi <= lo)
            continue;
        double kept = hi - lo;
        for (const Span &ex : unite(exclude))
            kept -= std::max(0.0, std::min(hi, ex.second) - std::max(lo, ex.first));
        length += kept;
    }
    return length;
}

struct SubScanline
{
    std::vector<Span> include, exclude;
};

enum class Kind
{
    k1,
    k2Mid,
    k2Include,
    k1Ex1,
    k2Ex1,
    k2Ex2
};

// Random spans of one sub-scanline, in the form each scan expects of its caller.
SubScanline randomSpans(Kind kind, std::mt19937 &rng, double width)
{
    std::uniform_real_distribution<double> pos(-4.0, width + 4.0), len(0.0, 12.0), small(0.0, 1.5);
    SubScanline s;
    const double l = pos(rng);
    if (kind == Kind::k2Mid)
    {
        const double ar = l + len(rng), bl = ar + small(rng) * (rng() % 2);
        s.include = {{l, ar}, {bl, bl + len(rng)}};
    }
    else if (kind == Kind::k1 || kind == Kind::k1Ex1)
        s.include = {{l, l + len(rng) * (rng() % 5 ? 1.0 : 0.05)}};
    else
    {
        const double bl = l + len(rng);   // B starts no earlier than A
        s.include = {{l, l + len(rng)}, {bl, bl + len(rng)}};
    }
    const int excludes = kind == Kind::k2Ex2 ? 2 : (kind == Kind::k1Ex1 || kind == Kind::k2Ex1) ? 1 : 0;
    for (int i = 0; i < excludes; i++)
    {
        const double el = pos(rng);
        s.exclude.push_back({el, el + len(rng)});
    }
    std::sort(s.exclude.begin(), s.exclude.end());   // callers give them left to right too
    return s;
}

void runScan(TestRaster &r, Kind kind, const std::vector<SubScanline> &subs, int y)
{
    const uint32_t n = uint32_t(subs.size());
    std::vector<double> v, a, b;
    for (const SubScanline &s : subs)
    {
        if (kind == Kind::k2Mid)
        {
            a.insert(a.end(), {s.include[0].first, s.include[0].second});
            b.insert(b.end(), {s.include[1].first, s.include[1].second});
            continue;
        }
        for (const Span &p : s.include)
            v.insert(v.end(), {p.first, p.second});
        for (const Span &p : s.exclude)
            v.insert(v.end(), {p.first, p.second});
    }
    const double w = 1.0 / n;
    switch (kind)
    {
    case Kind::k1: r.scan1(v.data(), y, n, w); break;
    case Kind::k2Mid: r.scan2Mid(a.data(), b.data(), y, n, w); break;
    case Kind::k2Include: r.scan2Include(v.data(), y, n, w); break;
    case Kind::k1Ex1: r.scan1Exclude1(v.data(), y, n, w); break;
    case Kind::k2Ex1: r.scan2Exclude1(v.data(), y, n, w); break;
    case Kind::k2Ex2: r.scan2Exclude2(v.data(), y, n, w); break;
    }
}

} // namespace

TEST(Raster, EveryScanMatchesThePlainReference)
{
    std::mt19937 rng(20240613);
    const int W = 40, H = 6;
    // Every kind of colour: the runs ask a flat colour or a vertical gradient once per row, an
    // opaque one fills whole words, a two-way gradient is asked per pixel as the reference is.
    Vexmora_LICE_VGradient vertical;
    Vexmora_LICE_HVGradient across(false);
    for (Vexmora_LICE_VGradient *g : {&vertical, static_cast<Vexmora_LICE_VGradient *>(&across)})
    {
        g->addStop({1, 0, 0, 0.8}, 0.0);
        g->addStop({0, 0.5, 1, 1}, 1.0);
        g->mBoxXLo = g->mBoxYLo = 0;
        g->mBoxXHi = W;
        g->mBoxYHi = H;
    }
    Vexmora_Color_Spec opaque(0.3, 0.6, 0.9, 1.0), translucent(0.9, 0.2, 0.4, 0.45);
    Vexmora_Color_Spec *colors[] = {&vertical, &across, &opaque, &translucent};
    for (Kind kind : {Kind::k1, Kind::k2Mid, Kind::k2Include, Kind::k1Ex1, Kind::k2Ex1, Kind::k2Ex2})
        for (int trial = 0; trial < 300; trial++)
        {
            const uint32_t n = 1 + rng() % 16;
            std::vector<SubScanline> subs;
            for (uint32_t i = 0; i < n; i++)
                subs.push_back(randomSpans(kind, rng, W));
            const int y = int(rng() % H);
            std::uniform_int_distribution<int> edge(-10, W + 10);
            Vexmora_IntBox request = Vexmora_LICE_Raster::kNoClip;
            if (trial % 3)
                request = {edge(rng), edge(rng), int(rng() % (H + 2)) - 1, int(rng() % (H + 2)) - 1};

            LICE_MemBitmap fast(W, H), plain(W, H);
            for (LICE_MemBitmap *bm : {&fast, &plain})
                for (int p = 0; p < W * H; p++)
                    bm->getBits()[p] = argb(p * 7, p * 13, p * 3, 255 - p);
            TestRaster rf(&fast, 4), rp(&plain, 4);
            for (TestRaster *r : {&rf, &rp})
            {
                r->setColor(colors[trial % 4]);
                r->setClipRequest(request);
            }
            runScan(rf, kind, subs, y);

            const Vexmora_IntBox clip = rp.clip();
            if (y >= clip.yLo && y < clip.yHi)
                for (int t = clip.xLo; t < clip.xHi; t++)
                {
                    double sum = 0.0;
                    for (const SubScanline &s : subs)
                        sum += coveredLength(s.include, s.exclude, t);
                    if (sum > 0.0)
                        rp.drawPixel(t, y, sum / n);
                }
            // Equal up to the last bit of a sum formed in another order: one step of a byte.
            ASSERT_LE(maxByteDifference(fast, plain), 1) << "scan " << int(kind) << " trial " << trial;
        }
}
