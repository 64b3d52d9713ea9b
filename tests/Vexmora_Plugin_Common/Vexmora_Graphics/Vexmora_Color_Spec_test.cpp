// Colour specs: the flat colour, the gradient's stop search and interpolation over the box that
// the rasteriser writes (ends, the middle, equal stops, a full stop table, boxes of no height),
// and the two-way gradient's orientation rule.
#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_Color_Spec.h"

#include <gtest/gtest.h>


namespace {

const Vexmora_RGBA kA{1.0, 0.0, 0.0, 1.0};
const Vexmora_RGBA kB{0.0, 0.5, 1.0, 0.5};

void expectColor(const Vexmora_RGBA &got, const Vexmora_RGBA &want, const char *what)
{
    EXPECT_NEAR(got.r, want.r, 1e-9) << what;
    EXPECT_NEAR(got.g, want.g, 1e-9) << what;
    EXPECT_NEAR(got.b, want.b, 1e-9) << what;
    EXPECT_NEAR(got.a, want.a, 1e-9) << what;
}

void setBox(Vexmora_Color_Spec &c, double xLo, double xHi, double yLo, double yHi)
{
    c.mBoxXLo = xLo;
    c.mBoxXHi = xHi;
    c.mBoxYLo = yLo;
    c.mBoxYHi = yHi;
}

} // namespace

TEST(ColorSpec, FlatAndDefault)
{
    Vexmora_Color_Spec c(0.1, 0.2, 0.3, 0.4);
    expectColor(c.getColor(-5, 1e9), {0.1, 0.2, 0.3, 0.4}, "flat");
    expectColor(defaultColor.getColor(0, 0), {0.0, 0.0, 0.0, 1.0}, "defaultColor");
}

TEST(ColorSpec, VerticalGradientStops)
{
    Vexmora_LICE_VGradient none;
    setBox(none, 0, 10, 0, 10);
    expectColor(none.getColor(0, 5), {0, 0, 0, 1}, "no stops: opaque black");

    Vexmora_LICE_VGradient one;
    one.addStop(kB, 0.3);
    setBox(one, 0, 10, 0, 10);
    for (double y : {-3.0, 0.0, 3.0, 7.0, 20.0})
        expectColor(one.getColor(0, y), kB, "one stop");

    Vexmora_LICE_VGradient ab;
    ab.addStop(kA, 0.0);
    ab.addStop(kB, 1.0);
    setBox(ab, 0, 10, 10, 30);
    struct Case
    {
        double y;
        Vexmora_RGBA want;
        const char *what;
    };
    for (const Case &c : {Case{10, kA, "box top"}, Case{20, {0.5, 0.25, 0.5, 0.75}, "middle: the mean"},
                          Case{30, kB, "box bottom: the last stop"}, Case{35, kB, "below"},
                          Case{5, kA, "above: the first stop"}, Case{15, {0.75, 0.125, 0.25, 0.875}, "a quarter"}})
        expectColor(ab.getColor(123, c.y), c.want, c.what);

    // Two stops at one position: the later one sits after the earlier, so the colour jumps there.
    Vexmora_LICE_VGradient jump;
    jump.addStop({0, 0, 0, 1}, 0.0);
    jump.addStop(kA, 0.5);
    jump.addStop(kB, 0.5);
    jump.addStop({1, 1, 1, 1}, 1.0);
    EXPECT_DOUBLE_EQ(jump.mStopColors[1].r, kA.r);
    EXPECT_DOUBLE_EQ(jump.mStopColors[2].r, kB.r);
    expectColor(jump.calcColor(0.5 - 1e-6), {1.0 - 2e-6, 0, 0, 1}, "just below: towards the earlier");
    expectColor(jump.calcColor(0.5), kB, "at the position: the later");

    // Out of order, then sorted; a 33rd stop is dropped.
    Vexmora_LICE_VGradient sorted;
    for (double p : {0.9, 0.0, 0.5})
        sorted.addStop({p, p, p, 1}, p);
    EXPECT_EQ(sorted.mNumStops, 3);
    EXPECT_EQ(sorted.mStopPositions[0], 0.0);
    EXPECT_EQ(sorted.mStopPositions[1], 0.5);
    EXPECT_EQ(sorted.mStopPositions[2], 0.9);
    Vexmora_LICE_VGradient full;
    for (int i = 0; i < Vexmora_LICE_VGradient::kMaxStops; i++)
        full.addStop(kA, i / 32.0);
    full.addStop(kB, 0.0);
    EXPECT_EQ(full.mNumStops, 32);
    expectColor(full.calcColor(0.0), kA, "33rd stop dropped");
}

TEST(ColorSpec, BoxOfNoHeight)
{
    Vexmora_LICE_VGradient g;
    g.addStop(kA, 0.0);
    g.addStop(kB, 1.0);
    setBox(g, 0, 10, 5, 5);
    expectColor(g.getColor(0, 4), kA, "before the edge: first stop");
    expectColor(g.getColor(0, 6), kB, "past the edge: last stop");
    expectColor(g.getColor(0, 5), kB, "on the edge (0/0): last stop");
}

TEST(ColorSpec, TwoWayGradientOrientation)
{
    for (bool flip : {false, true})
    {
        Vexmora_LICE_HVGradient g(flip);
        g.addStop(kA, 0.0);
        g.addStop(kB, 1.0);
        setBox(g, 0, 10, 0, 100);
        // Orientation 0 (all drawing here): left to right, y and the flip ignored.
        expectColor(g.getColor(0, 77), kA, "left");
        expectColor(g.getColor(5, -3), {0.5, 0.25, 0.5, 0.75}, "middle");
        expectColor(g.getColor(10, 50), kB, "right");
        // Orientation 1: top to bottom, bottom to top with the flip.
        g.mOrientation = 1;
        expectColor(g.getColor(3, 0), flip ? kB : kA, "top");
        expectColor(g.getColor(3, 100), flip ? kA : kB, "bottom");
    }
}
