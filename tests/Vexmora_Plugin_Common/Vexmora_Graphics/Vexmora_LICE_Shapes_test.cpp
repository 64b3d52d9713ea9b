// Shapes, arcs and the pointer through the drawing object: probe pixels of the basic shapes,
// coverage sums against analytic areas (every arc painter among them), mirror symmetry, scale 2
// against doubled coordinates at scale 1, random shapes under random clips (nothing outside the
// clip changes, everything inside equals the unclipped drawing), and the degenerate inputs that
// must paint nothing (negative outline, zero-length line, coincident vertices, infinite angles).
#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_LICE_Vec_Lib.h"
#include "tests/support/BitmapProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

namespace {

constexpr double kPi = 3.14159265358979323846;
const LICE_pixel kNothing = LICE_ARGB(0, 0, 0, 0);

Vexmora_Color_Spec gWhite(1, 1, 1, 1);

// A transparent black bitmap and a drawing object over it, painting opaque white (so that each
// alpha byte is the pixel's coverage, truncated).
struct Canvas
{
    LICE_MemBitmap bm;
    Vexmora_LICE_Vec_Lib lib;

    explicit Canvas(int w = 100, int h = 100, double scale = 1.0) : bm(w, h), lib(nullptr, 4)
    {
        lib.setBitmap(&bm);
        lib.setScale(scale);
        lib.setColor(&gWhite);
        lib.setClip(-1, -1, -1, -1);
    }
    int alpha(int x, int y) const { return LICE_GETA(LICE_GetPixel(&bm, x, y)); }
};

using Paint = std::function<void(Vexmora_LICE_Vec_Lib &)>;

std::unique_ptr<Canvas> painted(const Paint &paint, int w = 100, int h = 100)
{
    auto c = std::make_unique<Canvas>(w, h);
    paint(c->lib);
    return c;
}

bool sameBitmaps(const LICE_IBitmap &a, const LICE_IBitmap &b) { return pixelsOf(a) == pixelsOf(b); }

} // namespace

TEST(Shapes, RectangleProbes)
{
    // 10.5 .. 20.5 over whole rows: columns 11 to 19 full, 10 and 20 at half coverage.
    auto r = painted([](auto &l) { l.fillRect(10.5, 10, 10, 5); });
    for (int y = 10; y < 15; y++)
    {
        EXPECT_EQ(r->alpha(10, y), 127);
        for (int x = 11; x < 20; x++)
            EXPECT_EQ(r->alpha(x, y), 255);
        EXPECT_EQ(r->alpha(20, y), 127);
        EXPECT_EQ(r->alpha(9, y), 0);
        EXPECT_EQ(r->alpha(21, y), 0);
    }
    EXPECT_EQ(inkBox(r->bm, kNothing), (PixelBox{10, 10, 21, 15}));
    EXPECT_TRUE(sameBitmaps(r->bm, painted([](auto &l) { l.fillRect(20.5, 15, -10, -5); })->bm)) << "negative sizes";

    // Half a row on each of two rows: two of four sub-scanlines inside.
    auto half = painted([](auto &l) { l.fillRect(0, 10.5, 4, 1); });
    EXPECT_EQ(half->alpha(2, 10), 127);
    EXPECT_EQ(half->alpha(2, 11), 127);
    EXPECT_EQ(inkBox(half->bm, kNothing), (PixelBox{0, 10, 4, 12}));

    // An outline 2 wide centred on (10, 10) - (30, 30): from 9 to 31 with a hole from 11 to 29.
    auto frame = painted([](auto &l) { l.frameRect(10, 10, 20, 20, 2); });
    EXPECT_EQ(inkBox(frame->bm, kNothing), (PixelBox{9, 9, 31, 31}));
    for (auto [x, y, a] : {std::tuple{9, 20, 255}, {10, 20, 255}, {11, 20, 0}, {28, 20, 0}, {29, 20, 255},
                           {30, 20, 255}, {20, 9, 255}, {20, 10, 255}, {20, 11, 0}, {20, 29, 255}, {9, 9, 255}})
        EXPECT_EQ(frame->alpha(x, y), a) << x << ", " << y;
    // No hole: the filled outer rectangle.
    EXPECT_TRUE(sameBitmaps(painted([](auto &l) { l.frameRect(10, 10, 20, 1, 2); })->bm,
                            painted([](auto &l) { l.fillRect(9, 9, 22, 3); })->bm));

    // Rounded: a radius above half the height is a stadium; radius 0 is the plain rectangle.
    EXPECT_TRUE(sameBitmaps(painted([](auto &l) { l.fillRoundRect(10, 10.5, 60, 10, 100); })->bm,
                            painted([](auto &l) { l.fillRoundRect(10, 10.5, 60, 10, 5); })->bm));
    EXPECT_TRUE(sameBitmaps(painted([](auto &l) { l.fillRoundRect(10.5, 10.25, 60, 10, 0); })->bm,
                            painted([](auto &l) { l.fillRect(10.5, 10.25, 60, 10); })->bm));
    EXPECT_TRUE(sameBitmaps(painted([](auto &l) { l.frameRoundRect(10.5, 10.25, 60, 10, 0, 1.5); })->bm,
                            painted([](auto &l) { l.frameRect(10.5, 10.25, 60, 10, 1.5); })->bm));
}

TEST(Shapes, CircleLineAndTriangleProbes)
{
    auto c = painted([](auto &l) { l.fillCircle(50, 50, 10); });
    EXPECT_EQ(inkBox(c->bm, kNothing).y0, 40);
    EXPECT_EQ(inkBox(c->bm, kNothing).y1, 60);
    EXPECT_EQ(c->alpha(50, 45), 255);
    EXPECT_GT(c->alpha(44, 41), 0);
    EXPECT_LT(c->alpha(44, 41), 255);
    EXPECT_EQ(c->alpha(41, 41), 0);
    // An outline at least twice the radius thick is the filled circle of radius + thickness / 2.
    EXPECT_TRUE(sameBitmaps(painted([](auto &l) { l.frameCircle(50, 50, 4, 10); })->bm,
                            painted([](auto &l) { l.fillCircle(50, 50, 9); })->bm));

    // A horizontal line 2 thick: rows 9 and 10 from x = 0 to 20, flat ends.
    auto line = painted([](auto &l) { l.line(0, 10, 20, 10, 2); });
    EXPECT_EQ(inkBox(line->bm, kNothing), (PixelBox{0, 9, 20, 11}));
    for (int x = 0; x < 20; x++)
        EXPECT_EQ(line->alpha(x, 9) + line->alpha(x, 10), 510) << x;

    // Flat-topped and flat-bottomed triangles: every row one run without gaps.
    for (const Paint &p : {Paint([](auto &l) { l.fillTriangle(10, 10, 30, 10, 20, 30); }),
                           Paint([](auto &l) { l.fillTriangle(20, 10, 10, 30, 30, 30); })})
    {
        auto t = painted(p);
        EXPECT_EQ(inkBox(t->bm, kNothing), (PixelBox{10, 10, 30, 30}));
        for (int y = 10; y < 30; y++)
        {
            int first = -1, last = -1;
            for (int x = 0; x < 100; x++)
                if (t->alpha(x, y) > 0)
                    (first < 0 ? first : last) = x, last = x;
            for (int x = first; x <= last; x++)
                EXPECT_GT(t->alpha(x, y), 0) << "gap at " << x << ", " << y;
        }
    }
}

TEST(Shapes, CoverageMatchesAnalyticAreas)
{
    // Every arc painter appears: filled and outlined, one half without and with wrap, lower to
    // upper, upper to lower.
    Vexmora_LICE_Arc arcPainter;
    auto arc = [&](double begin, double extent, double thickness) {
        return Paint([=, &arcPainter](auto &l) {
            (void)l;
            arcPainter.doArc(50.3, 50.6, 30, thickness, begin, extent, 4);
        });
    };
    const double ring = kPi * (33.0 * 33.0 - 27.0 * 27.0);   // radius 30, thickness 6
    auto roundRect = [](double w, double h, double r) { return w * h - (4.0 - kPi) * r * r; };
    struct Case
    {
        const char *what;
        Paint paint;
        double area;
        bool direct = false;   // drawn by arcPainter into its own bitmap
    };
    const std::vector<Case> cases = {
        {"circle", [](auto &l) { l.fillCircle(50.3, 50.7, 20.3); }, kPi * 20.3 * 20.3},
        {"ring", [](auto &l) { l.frameCircle(50.2, 50.1, 20, 6); }, kPi * (23.0 * 23.0 - 17.0 * 17.0)},
        {"triangle", [](auto &l) { l.fillTriangle(10.2, 12.7, 80.5, 30.1, 35.3, 88.8); },
         0.5 * std::fabs((80.5 - 10.2) * (88.8 - 12.7) - (35.3 - 10.2) * (30.1 - 12.7))},
        {"line", [](auto &l) { l.line(10.3, 20.7, 80.1, 60.2, 3); }, std::hypot(69.8, 39.5) * 3},
        {"rounded rectangle", [](auto &l) { l.fillRoundRect(10.3, 10.6, 60, 30, 8); }, roundRect(60, 30, 8)},
        {"rounded outline", [](auto &l) { l.frameRoundRect(10.2, 10.6, 60, 30, 8, 3); },
         roundRect(63, 33, 9.5) - roundRect(57, 27, 6.5)},
        {"rectangle outline", [](auto &l) { l.frameRect(10.3, 10.6, 60, 30, 2.5); }, 62.5 * 32.5 - 57.5 * 27.5},
        {"sector, one half", [](auto &l) { l.fillArc(50.5, 50.3, 30, 0.9, 0.2); }, 0.2 * kPi * 900},
        {"sector wrapping", [](auto &l) { l.fillArc(50, 50, 30, 0.58, 0.84); }, 0.84 * kPi * 900},
        {"sector lower to upper", [](auto &l) { l.fillArc(50.1, 50.2, 30, 0.6, 0.6); }, 0.6 * kPi * 900},
        {"sector upper to lower", [](auto &l) { l.fillArc(50.3, 49.7, 30, 0.1, 0.3); }, 0.3 * kPi * 900},
        {"sector counter-clockwise", [](auto &l) { l.fillArc(50, 50, 30, 0.4, -0.3); }, 0.3 * kPi * 900},
        {"ring sector, one half", arc(0.9, 0.2, 6), 0.2 * ring, true},
        {"ring sector wrapping", arc(0.58, 0.84, 6), 0.84 * ring, true},
        {"ring sector lower to upper", arc(0.6, 0.6, 6), 0.6 * ring, true},
        {"ring sector upper to lower", arc(0.1, 0.3, 6), 0.3 * ring, true},
    };
    for (const Case &c : cases)
    {
        LICE_MemBitmap direct(100, 100);
        arcPainter.updateDrawBitmap(&direct);
        auto canvas = painted(c.paint);
        const double area = alphaArea(c.direct ? direct : canvas->bm);
        EXPECT_NEAR(area, c.area, 0.005 * c.area) << c.what;
    }
}

TEST(Shapes, MirrorSymmetry)
{
    struct Case
    {
        const char *what;
        Paint paint;
        bool vertical;   // also symmetric top to bottom
    };
    for (const Case &c : {
             Case{"circle", [](auto &l) { l.fillCircle(50, 50, 17.3); }, true},
             Case{"ring", [](auto &l) { l.frameCircle(50, 50, 20, 5.5); }, true},
             Case{"rounded rectangle", [](auto &l) { l.fillRoundRect(20, 30, 60, 40, 12); }, true},
             Case{"rounded outline", [](auto &l) { l.frameRoundRect(20, 30, 60, 40, 12, 2.5); }, true},
             Case{"outline", [](auto &l) { l.frameRect(20.5, 30.5, 59, 39, 3); }, true},
             Case{"line", [](auto &l) { l.line(20, 50, 80, 50, 3.3); }, true},
             Case{"triangle", [](auto &l) { l.fillTriangle(50, 10.3, 20.7, 80, 79.3, 80); }, false},
             Case{"sector", [](auto &l) { l.fillArc(50, 50, 30, -0.2, 0.4); }, false},
             Case{"pointer", [](auto &l) { l.fillCPointer(50, 50, 10, 35, 0, 0.03); }, false},
             Case{"pointer outline", [](auto &l) { l.frameCPointer(50, 50, 10, 35, 0, 0.03, 2); }, false},
         })
    {
        auto s = painted(c.paint);
        int worst = 0;
        for (int y = 0; y < 100; y++)
            for (int x = 0; x < 100; x++)
            {
                worst = std::max(worst, std::abs(s->alpha(x, y) - s->alpha(99 - x, y)));
                if (c.vertical)
                    worst = std::max(worst, std::abs(s->alpha(x, y) - s->alpha(x, 99 - y)));
            }
        EXPECT_LE(worst, 1) << c.what;
        EXPECT_GT(alphaArea(s->bm), 10.0) << c.what;
    }
}

TEST(Shapes, ScaleTwoEqualsDoubledCoordinates)
{
    Vexmora_LICE_VGradient gradient;
    gradient.addStop({1, 0.2, 0, 0.9}, 0.0);
    gradient.addStop({0, 0.4, 1, 0.6}, 1.0);
    Vexmora_Color_Spec shadowColor(0, 0, 0, 0.65);
    Vexmora_Shadow shadow2(&shadowColor, 1, 3, 4), shadow1(&shadowColor, 2, 6, 8);
    // Every operation, with lengths multiplied by k.
    auto sheet = [&](Vexmora_LICE_Vec_Lib &l, double k, Vexmora_Shadow *shadow) {
        l.setClip(5 * k, 4 * k, 95 * k, 70 * k);
        l.setColor(&gradient);
        l.fillRect(3.3 * k, 4.1 * k, 20.2 * k, 9.7 * k);
        l.frameRect(30.1 * k, 5.2 * k, 15.5 * k, 8.3 * k, 1.3 * k);
        l.fillRoundRect(50.2 * k, 4.4 * k, 20 * k, 10 * k, 3.7 * k);
        l.frameRoundRect(75.3 * k, 4.6 * k, 18 * k, 9 * k, 4 * k, 0.7 * k);
        l.fillTriangle(5 * k, 30 * k, 20.4 * k, 18.2 * k, 25.5 * k, 33.3 * k);
        l.line(30 * k, 20 * k, 45.5 * k, 33.1 * k, 1.4 * k);
        l.fillCircle(55.5 * k, 26.3 * k, 7.2 * k);
        l.frameCircle(75.2 * k, 26.1 * k, 7 * k, 1.5 * k);
        l.fillArc(15.3 * k, 50.2 * k, 10 * k, 0.58, 0.6);
        l.fillCPointer(40.2 * k, 50.4 * k, 5 * k, 12 * k, 0.3, 0.03);
        l.frameCPointer(40.2 * k, 50.4 * k, 5 * k, 12 * k, 0.3, 0.03, 0.5 * k);
        l.startShadow(shadow);
        l.fillRoundRect(60 * k, 42 * k, 25 * k, 14 * k, 7 * k);
        l.renderShadow(true);
    };
    LICE_MemBitmap atTwo(200, 150), atOne(200, 150);
    Vexmora_LICE_Vec_Lib two, one;
    two.setBitmap(&atTwo);
    two.setScale(2.0);
    one.setBitmap(&atOne);
    sheet(two, 1.0, &shadow2);
    sheet(one, 2.0, &shadow1);
    EXPECT_GT(alphaArea(atTwo), 1000.0);
    EXPECT_TRUE(sameBitmaps(atTwo, atOne));
}

TEST(Shapes, RandomShapesUnderRandomClips)
{
    std::mt19937 rng(1301);
    std::uniform_real_distribution<double> coord(-15.0, 95.0), size(-5.0, 40.0), thick(0.0, 6.0), angle(-1.5, 1.5);
    Vexmora_LICE_VGradient gradient;
    gradient.addStop({0.9, 0.1, 0.3, 0.7}, 0.0);
    gradient.addStop({0.1, 0.8, 0.6, 1.0}, 1.0);
    Vexmora_LICE_Arc arcs;
    const int W = 80, H = 60;
    for (int trial = 0; trial < 600; trial++)
    {
        const double v[8] = {coord(rng), coord(rng), size(rng), size(rng), thick(rng), angle(rng), angle(rng),
                             coord(rng)};
        const int kind = int(rng() % 13);
        auto paint = [&](Vexmora_LICE_Vec_Lib &l) {
            switch (kind)
            {
            case 0: l.fillRect(v[0], v[1], v[2], v[3]); break;
            case 1: l.frameRect(v[0], v[1], v[2], v[3], v[4]); break;
            case 2: l.fillRoundRect(v[0], v[1], v[2], v[3], v[4] * 3); break;
            case 3: l.frameRoundRect(v[0], v[1], v[2], v[3], v[4] * 3, v[4]); break;
            case 4: l.fillTriangle(v[0], v[1], v[7], v[3] * 2, v[2] * 2, v[1] + v[4] * 5); break;
            case 5: l.line(v[0], v[1], v[7], v[3] * 2, v[4]); break;
            case 6: l.fillCircle(v[0], v[1], v[2]); break;
            case 7: l.frameCircle(v[0], v[1], v[2], v[4]); break;
            case 8: l.fillArc(v[0], v[1], v[2], v[5], v[6]); break;
            case 9: l.fillCPointer(v[0], v[1], v[4] * 2, v[2], v[5], v[6] / 10); break;
            case 10: l.frameCPointer(v[0], v[1], v[4] * 2, v[2], v[5], v[6] / 10, v[4] / 2); break;
            default: break;   // 11, 12: the outlined partial arcs, drawn directly below
            }
        };
        auto paintArc = [&](LICE_IBitmap *bm, const Vexmora_IntBox &request) {
            arcs.updateDrawBitmap(bm);
            arcs.setClipRequest(request);
            arcs.doArc(v[0], v[1], v[2], kind == 11 ? v[4] : -1.0, v[5], v[6] / 1.5, 4);
        };

        std::uniform_int_distribution<int> edge(-20, 100);
        const IRECT clip(edge(rng), edge(rng), edge(rng), edge(rng));
        LICE_MemBitmap clipped(W, H), whole(W, H);
        for (LICE_MemBitmap *bm : {&clipped, &whole})
            for (int p = 0; p < bm->getRowSpan() * H; p++)
                bm->getBits()[p] = LICE_ARGB(p * 5, p * 11, p * 17, 200 - p % 100);
        const std::vector<LICE_pixel> before = pixelsOf(clipped);
        if (kind >= 11)
        {
            paintArc(&clipped, {clip.mLeft, clip.mRight, clip.mTop, clip.mBottom});
            paintArc(&whole, Vexmora_LICE_Raster::kNoClip);
        }
        else
        {
            Vexmora_LICE_Vec_Lib a, b;
            a.setBitmap(&clipped);
            a.setColor(&gradient);
            a.setClip(clip, true);
            paint(a);
            b.setBitmap(&whole);
            b.setColor(&gradient);
            paint(b);
        }
        const int x0 = std::clamp(clip.mLeft, 0, W), x1 = std::clamp(clip.mRight, 0, W);   // inverted: empty
        const int y0 = std::clamp(clip.mTop, 0, H), y1 = std::clamp(clip.mBottom, 0, H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
            {
                const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                const LICE_pixel want = inside ? LICE_GetPixel(&whole, x, y) : before[size_t(y * W + x)];
                ASSERT_EQ(LICE_GetPixel(&clipped, x, y), want)
                    << "shape " << kind << " trial " << trial << " at " << x << ", " << y
                    << (inside ? " inside" : " outside") << " clip " << clip.mLeft << " " << clip.mTop << " "
                    << clip.mRight << " " << clip.mBottom << " v " << v[0] << " " << v[1] << " " << v[2] << " " << v[3]
                    << " " << v[4] << " " << v[5] << " " << v[6] << " " << v[7];
            }
    }
}

TEST(Shapes, ArcCases)
{
    const std::vector<LICE_pixel> disc = pixelsOf(painted([](auto &l) { l.fillCircle(50, 50, 20); })->bm);
    EXPECT_EQ(alphaArea(painted([](auto &l) { l.fillArc(50, 50, 20, 0.3, 0.0); })->bm), 0.0);
    for (double extent : {1.0, -1.0, 7.5, double(INFINITY)})
        EXPECT_EQ(pixelsOf(painted([&](auto &l) { l.fillArc(50, 50, 20, 0.3, extent); })->bm), disc) << extent;

    // Half a turn from 0, filled: the right half of the disc.
    auto right = painted([](auto &l) { l.fillArc(50, 50, 20, 0, 0.5); });
    for (int y = 30; y < 70; y++)
        for (int x = 30; x < 70; x++)
            EXPECT_EQ(right->alpha(x, y), x >= 50 ? LICE_GETA(disc[size_t(y * 100 + x)]) : 0) << x << ", " << y;

    // The dial's outline arc: from 0.58 over 0.84, a gap around the bottom.
    Vexmora_LICE_Arc arcs;
    for (double thickness : {4.0, -1.0})
    {
        LICE_MemBitmap bm(100, 100);
        arcs.updateDrawBitmap(&bm);
        arcs.setClipRequest(Vexmora_LICE_Raster::kNoClip);
        arcs.doArc(50, 50, 20, thickness, 0.58, 0.84, 4);
        auto a = [&](int x, int y) { return LICE_GETA(LICE_GetPixel(&bm, x, y)); };
        EXPECT_EQ(a(50, 69), 0) << "bottom";
        EXPECT_EQ(a(50, 30), 255) << "top";
        EXPECT_EQ(a(31, 50), 255) << "left";
        EXPECT_EQ(a(50, 60), 0) << "in the gap";
        EXPECT_EQ(a(50, 40), thickness < 0 ? 255 : 0) << "inside: the sector's or the ring's hole";
    }
    // Thickness 30 about radius 10: no hole.
    LICE_MemBitmap thick(100, 100);
    arcs.updateDrawBitmap(&thick);
    arcs.doArc(50, 50, 10, 30, 0.1, 0.5, 4);
    EXPECT_EQ(LICE_GETA(LICE_GetPixel(&thick, 52, 51)), 255);

    // Angles that are not finite paint nothing and end.
    for (auto [begin, extent] : {std::pair{double(INFINITY), 0.5}, {-double(INFINITY), 0.5}, {double(NAN), 0.3}, {0.2, double(NAN)}})
        EXPECT_EQ(alphaArea(painted([&](auto &l) { l.fillArc(50, 50, 20, begin, extent); })->bm), 0.0);
}

TEST(Shapes, PointerCases)
{
    // The tip inside the disc: the disc alone.
    EXPECT_TRUE(sameBitmaps(painted([](auto &l) { l.fillCPointer(50, 50, 12, 8, 0.2, 0.05); })->bm,
                            painted([](auto &l) { l.fillCircle(50, 50, 12); })->bm));
    // A negative length points the other way: the mirror image top to bottom.
    auto up = painted([](auto &l) { l.fillCPointer(50, 50, 8, 30, 0, 0.05); });
    auto down = painted([](auto &l) { l.fillCPointer(50, 50, 8, -30, 0, 0.05); });
    EXPECT_LT(inkBox(up->bm, kNothing).y0, 22);
    int worst = 0;
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 100; x++)
            worst = std::max(worst, std::abs(up->alpha(x, y) - down->alpha(x, 99 - y)));
    EXPECT_LE(worst, 1);

    // The outline: a ring round the disc and the tip, hollow inside. Sides at 0.1 turn from the
    // axis have slope w = 4.58, so the outer tip lies 2 sqrt(1 + w^2) / 2 = 4.69 beyond the tip
    // (at y = 10.3) and the inner one as far inside.
    auto outline = painted([](auto &l) { l.frameCPointer(50, 50, 10, 35, 0, 0.1, 2); });
    EXPECT_EQ(outline->alpha(50, 50), 0) << "centre";
    EXPECT_EQ(outline->alpha(50, 30), 0) << "inside the tip";
    EXPECT_EQ(outline->alpha(50, 60), 255) << "the disc's bottom edge";
    EXPECT_EQ(outline->alpha(40, 50), 255) << "the disc's left edge";
    EXPECT_EQ(outline->alpha(50, 15), 255) << "between the inner and the outer tip";
    EXPECT_EQ(inkBox(outline->bm, kNothing).y0, 10);

    // Outside its limits: the disc's ring when there is no tip outside the disc, the grown pointer
    // filled when the thickness leaves no inner pointer.
    const std::vector<LICE_pixel> ring = pixelsOf(painted([](auto &l) { l.frameCircle(50, 50, 10, 2); })->bm);
    EXPECT_EQ(pixelsOf(painted([](auto &l) { l.frameCPointer(50, 50, 10, 6, 0, 0.03, 2); })->bm), ring);
    EXPECT_EQ(pixelsOf(painted([](auto &l) { l.frameCPointer(50, 50, 10, 35, 0, 0.0, 2); })->bm), ring);
    auto solid = painted([](auto &l) { l.frameCPointer(50, 50, 5, 35, 0, 0.03, 12); });
    EXPECT_EQ(solid->alpha(50, 50), 255);
    EXPECT_EQ(solid->alpha(50, 25), 255);
    EXPECT_EQ(alphaArea(painted([](auto &l) { l.frameCPointer(50, 50, 10, 35, 0, 0.03, 0); })->bm), 0.0);
}

TEST(Shapes, DegenerateInputsPaintNothing)
{
    for (const Paint &p : {
             Paint([](auto &l) { l.frameRoundRect(10, 10, 60, 30, 8, -4); }),   // negative thickness
             Paint([](auto &l) { l.line(20, 20, 20, 20, 3); }),                  // zero length
             Paint([](auto &l) { l.line(20, 20, 60, 40, 0); }),                  // zero thickness
             Paint([](auto &l) { l.fillTriangle(10, 10, 10, 10, 30, 20); }),     // two vertices coincide
             Paint([](auto &l) { l.fillTriangle(10, 10, 10, 10, 10, 10); }),     // all three
             Paint([](auto &l) { l.fillTriangle(10, 20, 30, 20, 50, 20); }),     // on one row
             Paint([](auto &l) { l.fillRect(NAN, 10, 20, 20); }),
             Paint([](auto &l) { l.fillCircle(50, INFINITY, 20); }),
             Paint([](auto &l) { l.fillCPointer(50, 50, 10, NAN, 0, 0.03); }),
         })
        EXPECT_EQ(alphaArea(painted(p)->bm), 0.0);
    // An empty clip draws nothing, the no-clip request everything, at any scale.
    Canvas c(100, 100, 2.0);
    c.lib.setClip(IRECT(), true);
    c.lib.fillRect(0, 0, 50, 50);
    EXPECT_EQ(alphaArea(c.bm), 0.0);
    c.lib.setClip(IRECT(-1, -1, -1, -1), false);
    c.lib.fillRect(0, 0, 50, 50);
    EXPECT_EQ(alphaArea(c.bm), 10000.0);
}

TEST(Shapes, FilledSectorNeverLightensPastItsCentre)
{
    // Past the centre the two edges of a sector cross and give inverted spans; they must add no
    // negative coverage: red over grey never raises green or blue above the grey.
    for (auto [cx, cy, begin, extent] : {std::tuple{50.5, 50.3, 0.9, 0.2}, {50.25, 50.6, 0.35, 0.3},
                                         {49.8, 50.45, 0.1, 0.3}, {50.1, 50.9, 0.62, 0.25}})
    {
        LICE_MemBitmap bm(100, 100);
        LICE_Clear(&bm, LICE_ARGB(255, 128, 128, 128));
        Vexmora_Color_Spec red(1, 0, 0, 1);
        Vexmora_LICE_Vec_Lib l;
        l.setBitmap(&bm);
        l.setColor(&red);
        for (int n = 0; n < 3; n++)
            l.fillArc(cx, cy, 30, begin, extent);
        for (int y = 0; y < 100; y++)
            for (int x = 0; x < 100; x++)
            {
                const LICE_pixel p = LICE_GetPixel(&bm, x, y);
                ASSERT_LE(LICE_GETG(p), 128) << x << ", " << y;
                ASSERT_GE(LICE_GETR(p), 128) << x << ", " << y;
            }
    }
}
