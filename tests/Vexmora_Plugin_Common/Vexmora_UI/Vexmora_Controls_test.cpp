// The controls' geometry and drawing: the drawing and hit rectangles of every control kind at
// scales 1 and 2 (the worked rectangles of the button and the value box among them), the menu
// geometry and prompt rectangles of the parameter text, the dial's angles and the value it shows,
// and what a draw changes in the bitmap (the off colour at 0.5, the greyed overlays, the hidden
// value text, nothing outside the host's redraw rectangle).
//
// Fonts come from the fake backend for the whole binary (the environment below; the font cache is
// process-wide, so every test of the binary must see the same faces): a style's line height is its
// pixel size, so the line height T of the 13-point "Value" style is 13, and glyphs are solid boxes.
#include "Vexmora_Plugin_Common/Vexmora_UI/Vexmora_Controls.h"
#include "tests/support/BitmapProbe.h"
#include "tests/support/FakeFontBackend.h"
#include "tests/support/ToolkitFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

class FakeFonts : public ::testing::Environment
{
public:
    void SetUp() override { mScope = std::make_unique<ScopedFontBackend>(&mBackend); }
    void TearDown() override { mScope.reset(); }

private:
    FakeFontBackend mBackend;
    std::unique_ptr<ScopedFontBackend> mScope;
};
::testing::Environment *const gFakeFonts = ::testing::AddGlobalTestEnvironment(new FakeFonts);

// The editor scheme's entries for the slope boxes: no triangle under "small", no label under
// "nolabel"; and out-of-range pointer ratios under "wide".
struct EditorLikeScheme : Vexmora_Design_Scheme
{
    EditorLikeScheme() : Vexmora_Design_Scheme(true)
    {
        addFlag("ValueDrawTriangle", "small", false);
        addFlag("ValueDrawLabel", "nolabel", false);
        addDimension("DialPointerRatio", "wide", 1.5);
        addDimension("DialTipRatio", "wide", 1.0);
        addFlag("ButtonLabelMode", "label", true);
    }
};

// Draws one control over the whole bitmap as the host's full pass would, after clearing it.
void drawAlone(ToolkitFixture &f, IControl *control, const IRECT &clip)
{
    LICE_FillRect(f.graphics->GetDrawBitmap(), 0, 0, f.graphics->mPixelWidth, f.graphics->mPixelHeight,
                  LICE_ARGB(255, 140, 140, 140), 1.0f, LICE_BLIT_MODE_COPY);
    f.graphics->mDrawClipRect = clip;
    control->Draw(f.graphics);
}

IRECT wholePage(const ToolkitFixture &f) { return IRECT(0, 0, f.graphics->mPixelWidth, f.graphics->mPixelHeight); }

} // namespace

TEST(ControlRectangles, AtScalesOneAndTwo)
{
    enum Kind
    {
        kButton,
        kValue,
        kDial
    };
    struct Case
    {
        const char *name;
        Kind kind;
        double scale;
        IRECT draw, hit;
    } cases[] = {
        // The button of 70 x 20 at (270, 660): outline 0.6, "Button" shadow offsets (1, 3), blur 4.
        {"button, scale 1", kButton, 1.0, {266, 658, 346, 688}, {269, 659, 341, 681}},
        {"button, scale 2", kButton, 2.0, {527, 1315, 701, 1389}, {539, 1319, 681, 1361}},
        // The value box of 60 x 20 at (230, 420): panel outline 0.75, "ValuePanel" shadow (3, 3)
        // blur 8, the 20-point label strip above.
        {"value, scale 1", kValue, 1.0, {224, 400, 302, 452}, {230, 420, 290, 440}},
        {"value, scale 2", kValue, 2.0, {439, 800, 625, 925}, {460, 840, 580, 880}},
        // The dial at (40, 530): diameter 90, label strip 25, outline 1.5 under the "DialOutline"
        // shadow (3, 3) blur 8, pointer tip 35.1 from the centre under the "DialPointer" shadow
        // (4, 4) blur 6.
        {"dial, scale 1", kDial, 1.0, {34, 524, 142, 645}, {39, 529, 131, 621}},
        {"dial, scale 2", kDial, 2.0, {58, 1038, 306, 1290}, {78, 1058, 262, 1242}},
    };
    // At scale 2 the kernels are 9, 17 and 13 taps, and the offsets double.
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ToolkitFixture f(c.scale);
        IControl *control = c.kind == kButton
                                ? static_cast<IControl *>(new Vexmora_Button(&f.plug, kTkMute, &f.lib, 270, 660, 70, 20, nullptr, nullptr))
                            : c.kind == kValue
                                ? static_cast<IControl *>(new Vexmora_Value(&f.plug, kTkLevel, &f.lib, 230, 420, 60, 20, nullptr, nullptr))
                                : static_cast<IControl *>(new Vexmora_Dial(&f.plug, kTkLevel, &f.lib, 40, 530, nullptr, nullptr));
        f.attach(control);
        EXPECT_EQ(control->mDrawRect, c.draw);
        EXPECT_EQ(control->mHitRect, c.hit);
    }
    // The tab set has no surface: the host never draws it nor routes the mouse to it.
    ToolkitFixture f;
    auto *tabs = f.attach(new Vexmora_Invisible_Tabs(&f.plug, kTkSelected));
    EXPECT_TRUE(tabs->mDrawRect.IsEmpty());
    EXPECT_TRUE(tabs->mHitRect.IsEmpty());
}

TEST(Button, SizesRoundnessAndLabelFromTheScheme)
{
    ToolkitFixture f;
    EditorLikeScheme scheme;
    struct Case
    {
        const char *subscheme;
        double width, height;
        double roundness;
        Vexmora_Box handle;
    } cases[] = {
        {nullptr, 0, 0, 15, {-0.3, -0.3, 100.6, 30.6}},        // "ButtonWidth" x "ButtonHeight", round ends
        {"tight", 70, 20, 2, {-0.3, -0.3, 70.6, 20.6}},         // "ButtonRoundness" 2 under "tight"
        {"label", 120, 20, 10, {-0.3, -0.3, 20.6, 20.6}},       // label mode: a square handle
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.subscheme ? c.subscheme : "(none)");
        auto *b = f.attach(new Vexmora_Button(&f.plug, kTkMute, &f.lib, 0, 0, c.width, c.height, c.subscheme, &scheme));
        EXPECT_DOUBLE_EQ(b->roundness(), c.roundness);
        const Vexmora_Box h = b->handleBox();
        EXPECT_NEAR(h.x, c.handle.x, 1e-12);
        EXPECT_NEAR(h.width, c.handle.width, 1e-12);
        EXPECT_NEAR(h.height, c.handle.height, 1e-12);
        EXPECT_STREQ(b->mLabel, "Mute");
        EXPECT_TRUE(b->mDblAsSingleClick);
    }
    // In label mode the label's box (from x + height + pad to x + width) is drawn and hit too.
    auto *labelled = static_cast<Vexmora_Button *>(f.graphics->GetControl(f.graphics->NControls() - 1));
    EXPECT_EQ(labelled->mHitRect.mRight, 120);
    EXPECT_GE(labelled->mDrawRect.mRight, 120);
    // An index that names no parameter: an empty label.
    auto *unbound = f.attach(new Vexmora_Button(&f.plug, 99, &f.lib, 0, 0, 70, 20, nullptr, nullptr));
    EXPECT_STREQ(unbound->mLabel, "");
}

// The "Instrument" box of 150 x 30 at (40, 460), T = 13.
TEST(ParamText, MenuGeometryOfAnEnumeratedBox)
{
    for (double s : {1.0, 2.0})
    {
        SCOPED_TRACE(s);
        ToolkitFixture f(s);
        auto *v = f.attach(new Vexmora_Value(&f.plug, kTkInstrument, &f.lib, 40, 460, 150, 30, nullptr, nullptr));
        const Vexmora_Text_Helper_Param *p = v->panel();
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->menu());
        EXPECT_TRUE(p->drawsSeparator());
        EXPECT_DOUBLE_EQ(p->roundness(), 15.0);
        // tw = 7.8, th = 6.5; corner inset 15 - sqrt(225 - 10.5625 - 15 - 15); menu part 18 + tw + inset.
        const double inset = 15.0 - std::sqrt(225.0 - 6.5 * 6.5 / 4.0 - 30.0);
        EXPECT_NEAR(inset, 1.42, 0.005);
        const double menu = 18.0 + 7.8 + inset;
        EXPECT_NEAR(p->separatorX(), 190.0 - menu, 1e-9);
        EXPECT_NEAR(p->separatorX(), 162.78, 0.005);
        EXPECT_NEAR(p->triangleLeft(), 171.78, 0.005);
        EXPECT_NEAR(p->triangleRight(), 179.58, 0.005);
        EXPECT_NEAR(p->triangleApex(), 175.68, 0.005);
        EXPECT_DOUBLE_EQ(p->triangleTop(), 471.75);
        EXPECT_DOUBLE_EQ(p->triangleBottom(), 478.25);
        EXPECT_DOUBLE_EQ(p->textBox().x, 49.0);
        EXPECT_NEAR(p->textBox().width, 104.78, 0.005);
        EXPECT_DOUBLE_EQ(p->textBox().height, 30.0);
        // The popup opens below the panel from the separator, as wide as the text part.
        EXPECT_EQ(const_cast<Vexmora_Text_Helper_Param *>(p)->promptRect(s),
                  Vexmora_deviceRect({p->separatorX(), 490.0, 150.0 - 9.0 - (menu + 9.0), 0.0}, s));
    }
}

TEST(ParamText, NoMenuWithoutDisplayTextsOrWithoutTheTriangle)
{
    ToolkitFixture f;
    EditorLikeScheme scheme;
    struct Case
    {
        const char *name;
        int param;
        const char *subscheme;
    } cases[] = {{"a level", kTkLevel, nullptr}, {"an enumeration under \"small\"", kTkInstrument, "small"},
                 {"no parameter", -1, nullptr}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        auto *v = f.attach(new Vexmora_Value(&f.plug, c.param, &f.lib, 40, 460, 150, 30, c.subscheme, &scheme));
        EXPECT_FALSE(v->panel()->menu());
        EXPECT_FALSE(v->panel()->drawsSeparator());
        EXPECT_EQ(v->panel()->textBox(), v->panel()->panelBox());
    }
}

// A text field for a box of height 20 at y = 420, padding 1, T = 13, centred: 421.5 .. 436.5.
TEST(ParamText, TextFieldRectangle)
{
    for (double s : {1.0, 2.0})
    {
        ToolkitFixture f(s);
        auto *v = f.attach(new Vexmora_Value(&f.plug, kTkLevel, &f.lib, 230, 420, 60, 20, nullptr, nullptr));
        EXPECT_EQ(v->panel()->promptRect(s), Vexmora_deviceRect({230, 421.5, 60, 15}, s)) << s;
    }
    ToolkitFixture f;
    EXPECT_EQ(Vexmora_deviceRect({230, 421.5, 60, 15}, 1.0), IRECT(230, 421, 290, 437));
}

TEST(ParamText, DisplayStringWithAndWithoutUnits)
{
    ToolkitFixture f;
    EditorLikeScheme scheme;
    f.plug.setValue(kTkLevel, -6.0);
    f.plug.setValue(kTkMute, 1.0);
    struct Case
    {
        int param;
        const char *subscheme;
        const char *shown;
    } cases[] = {{kTkLevel, nullptr, "-6.0 dB"}, {kTkLevel, "nounits", "-6.0"}, {kTkMute, nullptr, "on"},
                 {kTkInstrument, nullptr, "Treble"}};
    for (const Case &c : cases)
    {
        auto *v = f.attach(new Vexmora_Value(&f.plug, c.param, &f.lib, 230, 420, 60, 20, c.subscheme, &scheme));
        drawAlone(f, v, wholePage(f));
        EXPECT_EQ(v->panel()->text(), c.shown);
    }
}

TEST(Dial, GeometryAnglesAndTheValueShown)
{
    ToolkitFixture f;
    EditorLikeScheme scheme;
    auto *amp = f.attach(new Vexmora_Dial(&f.plug, kTkLevel, &f.lib, 40, 530, nullptr, nullptr));
    EXPECT_DOUBLE_EQ(amp->centreX(), 85.0);
    EXPECT_DOUBLE_EQ(amp->centreY(), 575.0);
    EXPECT_DOUBLE_EQ(amp->radius(), 45.0);
    EXPECT_NEAR(amp->pointerRadius(), 27.0, 1e-12);
    EXPECT_NEAR(amp->tipDistance(), 35.1, 1e-12);
    EXPECT_DOUBLE_EQ(amp->promptHalfHeight(), 7.5);   // 13 / 2 + "DialPromptPadding" 1
    EXPECT_EQ(amp->label()->text(), "Amp");

    // Value 0 at 0.58 turns (lower left), 1 at 1.42 (0.42, lower right), clockwise over the top.
    amp->mNormValue = 0.0;
    EXPECT_DOUBLE_EQ(amp->valueAngle(), 0.58);
    amp->mNormValue = 1.0;
    EXPECT_DOUBLE_EQ(amp->valueAngle(), 1.42);

    // An integer parameter shows its whole value, whatever the control's position.
    auto *steps = f.attach(new Vexmora_Dial(&f.plug, kTkSteps, &f.lib, 200, 530, nullptr, nullptr));
    f.plug.GetParam(kTkSteps)->mValue = 2.7;
    steps->mNormValue = 0.9;
    EXPECT_DOUBLE_EQ(steps->shownValue(), 0.5);
    // A range of no width shows 0 rather than dividing by it.
    f.plug.GetParam(kTkSteps)->mMaxValue = f.plug.GetParam(kTkSteps)->mMinValue;
    EXPECT_EQ(steps->shownValue(), 0.0);

    // Bipolar: the indicator starts at the top, value 0.5.
    auto *bipolar = f.attach(new Vexmora_Dial(&f.plug, kTkLevel, &f.lib, 40, 100, "bipolar", nullptr));
    EXPECT_DOUBLE_EQ(bipolar->refValue(), 0.5);
    // Without a parameter: no label, mNormValue shown.
    auto *unbound = f.attach(new Vexmora_Dial(&f.plug, -1, &f.lib, 200, 100, nullptr, nullptr));
    unbound->mNormValue = 0.3;
    EXPECT_DOUBLE_EQ(unbound->shownValue(), 0.3);
    EXPECT_EQ(unbound->label()->text(), "");
    // Pointer ratio 1.5 is taken as 0.99, tip ratio 1.0 as 1.01; "small" is 60 across.
    auto *wide = f.attach(new Vexmora_Dial(&f.plug, kTkLevel, &f.lib, 400, 100, "wide", &scheme));
    EXPECT_NEAR(wide->pointerRadius(), 0.99 * 45.0, 1e-12);
    EXPECT_NEAR(wide->tipDistance(), 1.01 * 0.99 * 45.0, 1e-12);
    auto *small = f.attach(new Vexmora_Dial(&f.plug, kTkLevel, &f.lib, 400, 300, "small 1", nullptr));
    EXPECT_DOUBLE_EQ(small->radius(), 30.0);
}

// What a draw leaves in the bitmap.
TEST(ControlDrawing, OffColourAtOneHalfAndTheGreyedOverlay)
{
    ToolkitFixture f;
    auto *b = f.attach(new Vexmora_Button(&f.plug, kTkMute, &f.lib, 100, 100, 70, 20, nullptr, nullptr));
    auto pixels = [&](double value, bool grayed) {
        b->mNormValue = value;
        b->mGrayed = grayed;
        drawAlone(f, b, wholePage(f));
        return pixelsOf(*f.graphics->GetDrawBitmap());
    };
    const auto off = pixels(0.0, false), half = pixels(0.5, false), on = pixels(1.0, false);
    EXPECT_EQ(half, off);
    EXPECT_NE(on, off);
    EXPECT_NE(pixels(0.0, true), off);
}

TEST(ControlDrawing, NothingOutsideTheHostsRedrawRectangle)
{
    ToolkitFixture f;
    std::vector<IControl *> controls = {
        f.attach(new Vexmora_Button(&f.plug, kTkMute, &f.lib, 100, 100, 70, 20, nullptr, nullptr)),
        f.attach(new Vexmora_Value(&f.plug, kTkInstrument, &f.lib, 100, 200, 150, 30, nullptr, nullptr)),
        f.attach(new Vexmora_Dial(&f.plug, kTkLevel, &f.lib, 300, 100, nullptr, nullptr)),
    };
    const LICE_pixel grey = LICE_ARGB(255, 140, 140, 140);
    for (IControl *c : controls)
    {
        // A redraw rectangle that holds the left half of the control only.
        const IRECT &r = c->mDrawRect;
        const IRECT clip(r.mLeft, r.mTop, (r.mLeft + r.mRight) / 2, r.mBottom);
        drawAlone(f, c, clip);
        const PixelBox ink = inkBox(*f.graphics->GetDrawBitmap(), grey);
        ASSERT_FALSE(ink.empty());
        EXPECT_GE(ink.x0, clip.mLeft);
        EXPECT_LE(ink.x1, clip.mRight);
        // And everything it draws stays inside its drawing rectangle.
        drawAlone(f, c, wholePage(f));
        const PixelBox all = inkBox(*f.graphics->GetDrawBitmap(), grey);
        EXPECT_GE(all.x0, r.mLeft);
        EXPECT_GE(all.y0, r.mTop);
        EXPECT_LE(all.x1, r.mRight);
        EXPECT_LE(all.y1, r.mBottom);
    }
}

TEST(ControlDrawing, DialHidesItsValueTextWhileGreyedOrPrompting)
{
    ToolkitFixture f;
    auto *d = f.attach(new Vexmora_Dial(&f.plug, kTkLevel, &f.lib, 40, 530, nullptr, nullptr));
    auto *bare = f.attach(new Vexmora_Dial(&f.plug, -1, &f.lib, 40, 530, nullptr, nullptr));
    bare->mNormValue = d->shownValue();   // the same pointer and indicator; no parameter, no text
    // The text's box in the knob's middle, where the fake font's glyphs are solid blocks.
    const IRECT middle(60, 568, 110, 582);
    auto region = [&](IControl *c) {
        drawAlone(f, c, middle);
        return pixelsOf(*f.graphics->GetDrawBitmap());
    };
    const auto withText = region(d), withoutText = region(bare);
    EXPECT_NE(withText, withoutText);
    d->GrayOut(true);
    const auto greyed = region(d);
    bare->GrayOut(true);
    EXPECT_EQ(greyed, region(bare));
    d->GrayOut(false);

    f.open();
    d->OnMouseDblClick(85, 575, nullptr);   // opens the text entry
    ASSERT_TRUE(d->prompting());
    EXPECT_EQ(region(d), withoutText);
}
