// Shadows: the kernel table, offsets truncated after scaling, the square under a shadow against a
// direct two-dimensional blur, what is recorded (alpha squared by the blend rule), an empty
// recording, a recording bitmap that starts clean after any earlier recording, and a clipped
// (partial) redraw that equals the full one inside its clip whatever the offset's sign.
#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_LICE_Vec_Lib.h"
#include "tests/support/BitmapProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

const LICE_pixel kWhite = LICE_ARGB(255, 255, 255, 255);

struct Scene
{
    LICE_MemBitmap bm;
    Vexmora_LICE_Vec_Lib lib;

    Scene(int w, int h, LICE_pixel background = kWhite) : bm(w, h)
    {
        LICE_Clear(&bm, background);
        lib.setBitmap(&bm);
    }
};

// The pixel byte of drawPixel's rule for a colour channel over an old byte at coverage c.
int blendByte(double channel, double alpha, double c, int old)
{
    const double s = c * alpha;
    const double v = channel * 255.0 * s + old * (1.0 - s);
    return v <= 0 ? 0 : (v >= 255 ? 255 : int(v));
}

} // namespace

TEST(Shadow, KernelTable)
{
    Vexmora_Color_Spec black(0, 0, 0, 1);
    struct Case
    {
        double blur, scale;
        int taps;
        std::vector<double> k;   // leading values, to 0.005
    };
    for (const Case &c : {Case{4, 1, 5, {0.24, 0.20, 0.12, 0.05, 0.01}}, Case{4, 2, 9, {0.13}}, Case{0, 1, 1, {1.0}},
                          Case{0.4, 1, 2, {0.61, 0.20}}, Case{8, 1, 9, {0.13}}, Case{6, 2, 13, {}},
                          Case{NAN, 1, 1, {1.0}}, Case{1e12, 1, Vexmora_Shadow::kMaxKernel, {}}})
    {
        Vexmora_Shadow shadow(&black, 0, 0, c.blur);
        EXPECT_EQ(shadow.kernelLengthAt(c.scale), c.taps) << c.blur << " at " << c.scale << ", asked before";
        shadow.makeKernel(c.scale);
        ASSERT_EQ(shadow.kernelLength(), c.taps) << c.blur << " at " << c.scale;
        for (size_t i = 0; i < c.k.size(); i++)
            EXPECT_NEAR(shadow.mKernel[i], c.k[i], 0.005) << c.blur << " tap " << i;
        double sum = shadow.mKernel[0];
        for (int i = 1; i < c.taps; i++)
            sum += 2 * shadow.mKernel[size_t(i)];
        EXPECT_NEAR(sum, 1.0, 1e-12);
    }

    // The constructor builds the kernel for scale 1; a scale that gives the same length leaves it.
    Vexmora_Shadow shadow(&black, 1, 3, 4);
    EXPECT_EQ(shadow.kernelLength(), 5);
    shadow.mKernel[0] = 42.0;
    shadow.makeKernel(1.1);   // 4 x 1.1 + 1 = 5.4: 6 taps, rebuilt
    EXPECT_EQ(shadow.kernelLength(), 6);
    EXPECT_NE(shadow.mKernel[0], 42.0);
    shadow.mKernel[0] = 42.0;
    shadow.makeKernel(1.2);   // 5.8: still 6 taps, untouched
    EXPECT_EQ(shadow.mKernel[0], 42.0);
}

TEST(Shadow, OffsetsAreTruncatedAfterScaling)
{
    Vexmora_Color_Spec black(0, 0, 0, 1), red(1, 0, 0, 1);
    struct Case
    {
        double ox, oy, scale;
        int x, y;   // where the shadow of the pixel at (10, 10) device lands
    };
    for (const Case &c : {Case{1.5, -1.5, 1, 11, 9}, Case{-1.5, 2.7, 1, 9, 12}, Case{0.75, -0.75, 2, 11, 9},
                          Case{0.4, 0.6, 2, 10, 11}})
    {
        Scene s(30, 30);
        Vexmora_Shadow shadow(&black, c.ox, c.oy, 0);
        s.lib.setScale(c.scale);
        s.lib.setColor(&red);
        s.lib.startShadow(&shadow);
        s.lib.fillRect(10 / c.scale, 10 / c.scale, 1 / c.scale, 1 / c.scale);
        s.lib.renderShadow(false);
        EXPECT_EQ(inkBox(s.bm, kWhite), (PixelBox{c.x, c.y, c.x + 1, c.y + 1})) << c.ox << ", " << c.oy;
        EXPECT_EQ(LICE_GetPixel(&s.bm, c.x, c.y), LICE_ARGB(255, 0, 0, 0));
    }
}

TEST(Shadow, SquareUnderAShadow)
{
    // Offset (1, 3), blur 4: a 9-tap kernel; an opaque 10 x 10 square at (20, 20).
    Vexmora_Color_Spec shadowColor(0, 0, 0, 0.65), red(1, 0, 0, 1);
    Vexmora_Shadow shadow(&shadowColor, 1, 3, 4);
    const int n = shadow.kernelLength();
    ASSERT_EQ(n, 5);
    auto inSquare = [](int x, int y) { return x >= 20 && x < 30 && y >= 20 && y < 30; };
    auto mask = [&](int x, int y) {   // the two-dimensional blur of the shifted square, directly
        double m = 0.0;
        for (int j = -(n - 1); j < n; j++)
            for (int i = -(n - 1); i < n; i++)
                if (inSquare(x - 1 - i, y - 3 - j))
                    m += shadow.mKernel[size_t(std::abs(i))] * shadow.mKernel[size_t(std::abs(j))];
        return m;
    };

    for (bool image : {false, true})
    {
        Scene s(60, 60);
        s.lib.startShadow(&shadow);
        s.lib.setColor(&red);
        s.lib.fillRect(20, 20, 10, 10);
        s.lib.renderShadow(image);
        int worst = 0;
        for (int y = 0; y < 60; y++)
            for (int x = 0; x < 60; x++)
            {
                const LICE_pixel p = LICE_GetPixel(&s.bm, x, y);
                if (image && inSquare(x, y))
                {
                    ASSERT_EQ(p, LICE_ARGB(255, 255, 0, 0)) << "the square lies on top, unchanged";
                    continue;
                }
                const double m = mask(x, y);
                worst = std::max({worst, std::abs(LICE_GETR(p) - blendByte(0, 0.65, m, 255)),
                                  std::abs(LICE_GETA(p) - blendByte(0.65, 0.65, m, 255))});
            }
        EXPECT_LE(worst, 1);
        // Full strength (255 (1 - 0.65) = 89) where the kernel lies wholly inside the shifted square
        // (under the square itself); nothing from 5 pixels past the shifted square's edges.
        if (!image)
        {
            EXPECT_EQ(LICE_GETR(LICE_GetPixel(&s.bm, 26, 28)), 89);
        }
        EXPECT_NE(LICE_GetPixel(&s.bm, 34, 28), kWhite);
        EXPECT_EQ(LICE_GetPixel(&s.bm, 35, 28), kWhite);
        EXPECT_EQ(LICE_GetPixel(&s.bm, 25, 37), kWhite);
        EXPECT_EQ(LICE_GetPixel(&s.bm, 16, 28), kWhite);
    }
}

TEST(Shadow, WhatIsRecorded)
{
    // A shape of alpha 0.5 records alpha 0.25 (63 of 255): its shadow is a quarter as strong.
    Vexmora_Color_Spec black(0, 0, 0, 1), halfRed(1, 0, 0, 0.5);
    Vexmora_Shadow far(&black, 20, 0, 0);
    Scene s(50, 30);
    s.lib.startShadow(&far);
    s.lib.setColor(&halfRed);
    s.lib.fillRect(5, 5, 10, 10);
    s.lib.renderShadow(false);
    EXPECT_EQ(LICE_GetPixel(&s.bm, 30, 10), LICE_ARGB(255, 192, 192, 192));   // 255 (1 - 63/255)
    EXPECT_EQ(LICE_GetPixel(&s.bm, 10, 10), kWhite);

    // Nothing recorded: no pixel changes. renderShadow without startShadow only restores the target.
    Scene empty(40, 40);
    for (int p = 0; p < 40 * 40; p++)
        empty.bm.getBits()[p] = LICE_ARGB(p, p * 3, p * 7, 255 - p);
    const std::vector<LICE_pixel> before = pixelsOf(empty.bm);
    empty.lib.startShadow(&far);
    empty.lib.renderShadow(true);
    empty.lib.renderShadow(true);
    EXPECT_EQ(pixelsOf(empty.bm), before);
    empty.lib.setColor(&black);
    empty.lib.fillRect(0, 0, 2, 2);   // drawing goes to the target again
    EXPECT_EQ(LICE_GetPixel(&empty.bm, 0, 0), LICE_ARGB(255, 0, 0, 0));
}

TEST(Shadow, EveryRecordingStartsClean)
{
    // A recording after others (bigger, elsewhere, into a target of another size, one never
    // rendered) shows the same pixels as the same recording by a fresh drawing object.
    Vexmora_Color_Spec black(0, 0, 0, 0.7), green(0, 1, 0, 1);
    Vexmora_Shadow shadow(&black, 2, 3, 3);
    auto small = [&](Vexmora_LICE_Vec_Lib &l) {
        l.startShadow(&shadow);
        l.setColor(&green);
        l.fillCircle(30, 25, 6);
        l.renderShadow(true);
    };
    Vexmora_LICE_Vec_Lib used;
    LICE_MemBitmap first(60, 50), other(80, 40), second(60, 50), fresh(60, 50);
    for (LICE_MemBitmap *bm : {&first, &other, &second, &fresh})
        LICE_Clear(bm, kWhite);
    for (LICE_MemBitmap *bm : {&first, &other})
    {
        used.setBitmap(bm);
        used.startShadow(&shadow);
        used.setColor(&green);
        used.fillRect(0, 0, 60, 40);
        used.fillCircle(45, 35, 14);
        used.renderShadow(true);
    }
    used.startShadow(&shadow);   // a recording that is never rendered
    used.fillRect(0, 30, 60, 20);
    used.setBitmap(&second);
    small(used);
    Vexmora_LICE_Vec_Lib newcomer;
    newcomer.setBitmap(&fresh);
    small(newcomer);
    EXPECT_EQ(pixelsOf(second), pixelsOf(fresh));
}

TEST(Shadow, ClippedRedrawEqualsTheFullOneInsideTheClip)
{
    // Shapes just outside the clip cast shadow into it, on whichever side the offset points.
    Vexmora_Color_Spec shadowColor(0.05, 0.05, 0.05, 0.6), fill(0.8, 0.3, 0.1, 1);
    std::mt19937 rng(104);
    for (auto [ox, oy] : {std::pair{3.0, 3.0}, {-5.0, 6.0}, {4.0, -4.0}, {-2.0, -7.0}})
    {
        Vexmora_Shadow shadow(&shadowColor, ox, oy, 4);
        auto paint = [&](Vexmora_LICE_Vec_Lib &l) {
            l.startShadow(&shadow);
            l.setColor(&fill);
            l.fillRoundRect(20, 20, 30, 16, 5);
            l.fillCircle(60, 45, 9);
            l.renderShadow(true);
        };
        Scene whole(80, 70);
        paint(whole.lib);
        for (int trial = 0; trial < 40; trial++)
        {
            std::uniform_int_distribution<int> edge(0, 80);
            int l = edge(rng), r = edge(rng), t = edge(rng) * 7 / 8, b = edge(rng) * 7 / 8;
            if (l > r)
                std::swap(l, r);
            if (t > b)
                std::swap(t, b);
            Scene part(80, 70);
            part.lib.setClip(IRECT(l, t, r, b), true);
            paint(part.lib);
            for (int y = 0; y < 70; y++)
                for (int x = 0; x < 80; x++)
                {
                    const bool inside = x >= l && x < r && y >= t && y < b;
                    ASSERT_EQ(LICE_GetPixel(&part.bm, x, y), inside ? LICE_GetPixel(&whole.bm, x, y) : kWhite)
                        << "offset " << ox << ", " << oy << " clip " << l << " " << t << " " << r << " " << b
                        << " at " << x << ", " << y;
                }
        }
    }
}
