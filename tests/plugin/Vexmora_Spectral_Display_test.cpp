// The spectral display: its rectangles and what it takes from the scheme, the view under the wheel,
// drags and double-clicks (through the fake platform view, against the analytic mapping to 1e-9),
// the redraw request, the feed's operations, and the clip its curves leave in a partial redraw.
#include "plugin/Vexmora_Spectral_Display.h"
#include "tests/support/BitmapProbe.h"
#include "tests/support/ToolkitFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kX = 30, kY = 30, kW = 700, kH = 300;   // the editor's display [points]

Vexmora_Spectral_Display *addDisplay(ToolkitFixture &f, int curves = 4, const Vexmora_Design_Scheme *scheme = nullptr)
{
    return f.attach(new Vexmora_Spectral_Display(&f.plug, &f.lib, kX, kY, kW, kH, 4096, curves, nullptr, scheme));
}

// The view of the mapping, as the plot defines it: the value at a position and back.
struct View
{
    double xLow, xHigh, yLow, yHigh;

    explicit View(const Vexmora_Spectral_Display &d) : xLow(d.mXLow), xHigh(d.mXHigh), yLow(d.mYLow), yHigh(d.mYHigh) {}
    double freqAt(double p) const { return xLow * std::pow(xHigh / xLow, (p - kX) / kW); }
    double xOf(double f) const { return kX + std::log(f / xLow) / std::log(xHigh / xLow) * kW; }
    double dbAt(double p) const { return yLow + (kY + kH - p) * (yHigh - yLow) / kH; }
    double yOf(double db) const { return kY + kH - (db - yLow) * kH / (yHigh - yLow); }
    double octaves() const { return std::log2(xHigh / xLow); }
};

void expectView(const Vexmora_Spectral_Display &d, double xLow, double xHigh, double yLow, double yHigh)
{
    EXPECT_NEAR(d.mXLow, xLow, 1e-9 * xLow);
    EXPECT_NEAR(d.mXHigh, xHigh, 1e-9 * xHigh);
    EXPECT_NEAR(d.mYLow, yLow, 1e-9);
    EXPECT_NEAR(d.mYHigh, yHigh, 1e-9);
}

} // namespace

TEST(SpectralDisplay, RectanglesAndTheSchemesValues)
{
    for (double s : {1.0, 2.0})
    {
        ToolkitFixture f(s);
        auto *d = addDisplay(f);
        // The outer half of the 1-point frame belongs to the control.
        const IRECT expected = s == 1.0 ? IRECT(29, 29, 731, 331) : IRECT(59, 59, 1461, 661);
        EXPECT_EQ(d->mDrawRect, expected);
        EXPECT_EQ(d->mHitRect, expected);
        EXPECT_EQ(d->mParamIndex, -1);
    }
    ToolkitFixture f;
    auto *d = addDisplay(f);
    expectView(*d, 20, 22050, -100, 20);
    EXPECT_TRUE(d->mXLog);
    EXPECT_FALSE(d->mYLog);
    EXPECT_DOUBLE_EQ(d->mMergeWidth, 1.0);
    EXPECT_DOUBLE_EQ(d->mXGrid.reference, 1000.0);
    EXPECT_NEAR(d->mXGrid.spacing, std::pow(2.0, 1.0 / 3.0), 1e-15);
    EXPECT_TRUE(d->mXGrid.multiplicative);
    EXPECT_DOUBLE_EQ(d->mYGrid.spacing, 10.0);
    EXPECT_FALSE(d->mYGrid.multiplicative);
    EXPECT_EQ(d->mBackgroundColor, DefaultDesignScheme.findColor("SpectralDisplayBackground", nullptr));
    EXPECT_EQ(d->curveCount(), 4);

    // At least one curve; curves without an entry of their own take "SpectralCurve".
    Vexmora_Design_Scheme scheme(true);
    Vexmora_Color_Spec *red = new Vexmora_Color_Spec(0.7, 0, 0, 0.9);
    scheme.addPointer(scheme.mColors, "SpectralCurve1", nullptr, red);
    scheme.addDimension("SpectralCurve1", nullptr, 1.2);
    auto *one = addDisplay(f, 0);
    EXPECT_EQ(one->curveCount(), 1);
    auto *mixed = addDisplay(f, 2, &scheme);
    EXPECT_EQ(mixed->mCurves[0]->mColor, red);
    EXPECT_DOUBLE_EQ(mixed->mCurves[0]->mLineWidth, 1.2);
    EXPECT_EQ(mixed->mCurves[1]->mColor, scheme.findColor("SpectralCurve", nullptr));
    EXPECT_DOUBLE_EQ(mixed->mCurves[1]->mLineWidth, 3.0);
    EXPECT_FALSE(mixed->mCurves[1]->mVisible);
}

// One wheel step around the pointer, against the mapping, and the modifiers that keep an axis.
TEST(SpectralDisplay, WheelZoomsAroundThePointer)
{
    struct Case
    {
        const char *name;
        double steps;
        unsigned mods;
        bool frequency, level;   // which axes change
    } cases[] = {
        {"in", -1, 0, true, true},
        {"in twice", -2, 0, true, true},
        {"Shift: level only", -1, kPlatformModShift, false, true},
        {"Control: frequency only", -1, kPlatformModControl, true, false},
        {"both: nothing", -1, kPlatformModShift | kPlatformModControl, false, false},
    };
    for (double s : {1.0, 2.0})
        for (const Case &c : cases)
        {
            SCOPED_TRACE(::testing::Message() << c.name << " at scale " << s);
            ToolkitFixture f(s);
            auto *d = addDisplay(f);
            const View before(*d);
            const double px = 230, py = 180;   // the pointer [points]
            f.wheel(px * s, py * s, c.steps, c.mods);
            const double z = std::pow(1.2, c.steps);
            const double xLow = c.frequency ? before.freqAt(px + z * (kX - px)) : 20;
            const double xHigh = c.frequency ? before.freqAt(px + z * (kX + kW - px)) : 22050;
            const double yLow = c.level ? before.dbAt(py + z * (kY + kH - py)) : -100;
            const double yHigh = c.level ? before.dbAt(py + z * (kY - py)) : 20;
            expectView(*d, xLow, xHigh, yLow, yHigh);
            if (c.frequency)
            {
                EXPECT_NEAR(View(*d).freqAt(px), before.freqAt(px), 1e-9 * before.freqAt(px));
            }
            EXPECT_TRUE(d->IsDirty());
        }
}

TEST(SpectralDisplay, ZoomStopsAtTheLimitsAndAtOneOctaveAnd20dB)
{
    ToolkitFixture f;
    auto *d = addDisplay(f);
    f.wheel(400, 200, 3);   // out, beyond the limits
    expectView(*d, 20, 22050, -100, 20);

    // In, again and again, near the top right: one octave and 20 dB with the values under the
    // pointer kept under it.
    const double px = 650, py = 60;
    const View start(*d);
    for (int i = 0; i < 60; i++)
        f.wheel(px, py, -1);
    const View end(*d);
    EXPECT_NEAR(end.octaves(), 1.0, 1e-12);
    EXPECT_NEAR(end.yHigh - end.yLow, 20.0, 1e-12);
    EXPECT_NEAR(end.freqAt(px), start.freqAt(px), 1e-9 * start.freqAt(px));
    EXPECT_NEAR(end.dbAt(py), start.dbAt(py), 1e-9);

    // Out again from there: back to the limits.
    for (int i = 0; i < 60; i++)
        f.wheel(px, py, 1);
    expectView(*d, 20, 22050, -100, 20);
}

// A drag moves the content by the pointer's travel in points at every scale, slow drags
// included.
TEST(SpectralDisplay, DragMovesTheContentWithThePointer)
{
    struct Case
    {
        const char *name;
        double dx, dy;   // per drag event [points]
        int events;
    } cases[] = {
        {"left 10", -10, 0, 1},
        {"right 25", 25, 0, 1},
        {"down 30", 0, 30, 1},
        {"up 12", 0, -12, 1},
        {"slowly left, a quarter point at a time", -0.25, 0, 200},
        {"slowly up and right", 0.3, -0.3, 100},
    };
    for (double s : {1.0, 2.0})
        for (const Case &c : cases)
        {
            SCOPED_TRACE(::testing::Message() << c.name << " at scale " << s);
            ToolkitFixture f(s);
            auto *d = addDisplay(f);
            for (int i = 0; i < 10; i++)
                f.wheel(380 * s, 180 * s, -1);   // room to move in every direction
            const View before(*d);
            const double freq = before.freqAt(300), db = before.dbAt(200);
            f.down(380 * s, 180 * s);
            for (int i = 0; i < c.events; i++)
                f.dragBy(c.dx, c.dy);
            f.up();
            const View after(*d);
            EXPECT_NEAR(after.xOf(freq), 300 + c.dx * c.events, 1e-9);
            EXPECT_NEAR(after.yOf(db), 200 + c.dy * c.events, 1e-9);
            EXPECT_NEAR(after.octaves(), before.octaves(), 1e-12);
            EXPECT_NEAR(after.yHigh - after.yLow, before.yHigh - before.yLow, 1e-9);
        }
}

TEST(SpectralDisplay, DragStopsAtALimitKeepingTheSpan)
{
    ToolkitFixture f;
    auto *d = addDisplay(f);
    for (int i = 0; i < 10; i++)
        f.wheel(380, 180, -1);
    const View zoomed(*d);
    f.down(380, 180);
    f.dragBy(-2000, 0);   // left: towards higher frequencies
    EXPECT_DOUBLE_EQ(d->mXHigh, 22050.0);
    EXPECT_NEAR(View(*d).octaves(), zoomed.octaves(), 1e-12);
    f.dragBy(0, 2000);    // down: towards higher levels
    EXPECT_DOUBLE_EQ(d->mYHigh, 20.0);
    EXPECT_NEAR(d->mYHigh - d->mYLow, zoomed.yHigh - zoomed.yLow, 1e-9);
    f.dragBy(4000, -4000);
    EXPECT_DOUBLE_EQ(d->mXLow, 20.0);
    EXPECT_DOUBLE_EQ(d->mYLow, -100.0);
    f.up();

    // A view reaching past a limit (set by the owner, or a one-octave zoom within limits closer
    // than an octave) is pulled back inside by the next drag, whichever way it goes.
    d->setXRange(15000, 30000, true);
    f.down(400, 180);
    f.dragBy(0, 1);
    EXPECT_DOUBLE_EQ(d->mXHigh, 22050.0);
    EXPECT_NEAR(View(*d).octaves(), 1.0, 1e-12);
    f.up();
}

TEST(SpectralDisplay, DoubleClickRestoresTheLimitsExactly)
{
    ToolkitFixture f(2.0);
    auto *d = addDisplay(f);
    d->mFreqMin = 20;   // as the editor sets them
    d->mFreqMax = 22050;
    d->mDbMin = -80;
    d->mDbMax = 20;
    for (int i = 0; i < 7; i++)
        f.wheel(500, 300, -1);
    f.down(500, 300);
    f.dragBy(-33.3, 12.7);
    f.up();
    f.doubleClick(500, 300, kPlatformModShift);
    EXPECT_EQ(d->mXLow, 20.0);
    EXPECT_EQ(d->mXHigh, 22050.0);
    EXPECT_EQ(d->mYLow, -80.0);
    EXPECT_EQ(d->mYHigh, 20.0);
}

namespace {

// A colour that raises the display's redraw request while the display draws with it, as the
// spectrum feed would from the loading thread in the middle of a frame.
class FeedDuringDraw : public Vexmora_Color_Spec
{
public:
    FeedDuringDraw() : Vexmora_Color_Spec(1, 1, 1, 1) {}
    Vexmora_RGBA getColor(double x, double y) const override
    {
        if (display)
            display->needsRedraw();
        return Vexmora_Color_Spec::getColor(x, y);
    }
    Vexmora_Spectral_Display *display = nullptr;
};

} // namespace

TEST(SpectralDisplay, ARedrawRequestRaisedWhileDrawingIsNotLost)
{
    ToolkitFixture f;
    auto *d = addDisplay(f, 1);
    f.graphics->mDrawClipRect = d->mDrawRect;
    d->SetClean();
    d->Draw(f.graphics);
    EXPECT_FALSE(d->IsDirty());   // the request of the construction is gone
    d->needsRedraw();
    EXPECT_TRUE(d->IsDirty());

    // A draw clipped to a part of the display (a neighbour repainted over it) leaves the request.
    f.graphics->mDrawClipRect = IRECT(0, 0, 100, 100);
    d->Draw(f.graphics);
    EXPECT_TRUE(d->IsDirty());
    f.graphics->mDrawClipRect = d->mDrawRect;
    d->Draw(f.graphics);
    EXPECT_FALSE(d->IsDirty());

    FeedDuringDraw color;
    d->mFrameColor = &color;
    d->Draw(f.graphics);
    EXPECT_FALSE(d->IsDirty());   // nothing painted with it yet: the frame came after the clear
    color.display = d;
    d->Draw(f.graphics);
    EXPECT_TRUE(d->IsDirty());    // raised during the frame: the next frame draws again
}

TEST(SpectralDisplay, FeedStoresAndHidesCurves)
{
    ToolkitFixture f;
    auto *d = addDisplay(f);
    const std::vector<double> powers(2049, 1.0), many(4097, 1.0);
    d->SetClean();
    d->Draw(f.graphics);   // clears the request
    EXPECT_TRUE(d->storeCurve(1, powers.data(), 4096, -44100.0));
    EXPECT_TRUE(d->IsDirty());
    Vexmora_Spectral_Curve *curve = d->mCurves[1];
    EXPECT_TRUE(curve->mVisible);
    EXPECT_EQ(curve->mPowerSpectrum.mFFTSize, 4096u);
    EXPECT_EQ(curve->mPowerSpectrum.mSamplingRate, 44100.0);

    // More bins than the curve holds: the former data stays, the curve is shown.
    EXPECT_FALSE(d->storeCurve(1, many.data(), 8192, 48000.0));
    EXPECT_EQ(curve->mPowerSpectrum.mFFTSize, 4096u);
    EXPECT_TRUE(curve->mVisible);
    EXPECT_FALSE(d->storeCurve(4, powers.data(), 4096, 44100.0));
    EXPECT_FALSE(d->storeCurve(-1, powers.data(), 4096, 44100.0));

    d->hideCurve(1);
    EXPECT_FALSE(curve->mVisible);
    EXPECT_EQ(curve->mPowerSpectrum.mFFTSize, 0u);
    EXPECT_EQ(curve->mPowerSpectrum.mSamplingRate, 0.0);
    EXPECT_EQ(curve->mPowerSpectrum.mPowers[0], 0.0);
    d->hideCurve(9);   // nothing
}

// A partial redraw of a neighbour that overlaps the display's corner repaints the display under
// it: its curves paint nothing outside that redraw rectangle, and leave the drawing object's clip
// as the display set it.
TEST(SpectralDisplay, CurvesStayInsideThePartialRedraw)
{
    for (double s : {1.0, 2.0})
    {
        SCOPED_TRACE(s);
        ToolkitFixture f(s);
        auto *d = addDisplay(f);
        std::vector<double> powers(2049);
        for (size_t k = 0; k < powers.size(); k++)
            powers[k] = 1e-2 / double(1 + k % 13);
        for (int i = 0; i < 4; i++)
            ASSERT_TRUE(d->storeCurve(i, powers.data(), 4096, 44100.0));
        LICE_IBitmap *bm = f.graphics->GetDrawBitmap();
        const LICE_pixel grey = LICE_ARGB(255, 140, 140, 140);
        LICE_FillRect(bm, 0, 0, bm->getWidth(), bm->getHeight(), grey, 1.0f, LICE_BLIT_MODE_COPY);
        const IRECT neighbour(int(20 * s), int(300 * s), int(200 * s), int(400 * s));
        f.graphics->mDrawClipRect = neighbour;
        d->Draw(f.graphics);
        const PixelBox ink = inkBox(*bm, grey);
        ASSERT_FALSE(ink.empty());
        const IRECT clip = neighbour.OverlapRect(d->mDrawRect);
        EXPECT_GE(ink.x0, clip.mLeft);
        EXPECT_GE(ink.y0, clip.mTop);
        EXPECT_LE(ink.x1, clip.mRight);
        EXPECT_LE(ink.y1, clip.mBottom);
        EXPECT_EQ(f.lib.getClip(), clip);
    }
}
