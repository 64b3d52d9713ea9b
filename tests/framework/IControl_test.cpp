// The control base: values from the plug-in and from the user (default, clamp, push), double
// click, hide and grey, the knob's drag and wheel arithmetic (and a drag on a rectangle without
// extent), the prompt rectangle and its guards, auxiliary bindings, linked text controls and the
// panel's fill.
#include "framework/IControl.h"

#include "framework/IGraphics.h"
#include "tests/framework/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A control that holds a text, for the linked-control road.
class TextControl : public IControl
{
public:
    TextControl(IEffectBase *plug, const IRECT &rect) : IControl(plug, rect) {}
    bool Draw(IGraphics *) override { return true; }
    // Returning true tells the caller that this control does hold a text, so the text handed out
    // here can be weighed against a new one before it is replaced.
    bool GetLinkedText(std::string *text) const override
    {
        *text = mText;
        return true;
    }
    // Counts the replacements and does not mark the control dirty itself. A dirty flag seen later
    // in the linked-control test therefore comes from the code that called this.
    void SetLinkedText(const char *text) override
    {
        mText = text;
        mReplaced++;
    }
    std::string mText;
    int mReplaced = 0;
};

// The knob base with nothing drawn.
struct Knob : IKnobControl
{
    using IKnobControl::IKnobControl;
    bool Draw(IGraphics *) override { return true; }
};

// The order of the members matters: graphics is built with the address of plug, so plug has to
// come first. Nothing here deletes graphics, because AttachGraphics hands it over to the plug-in.
struct Fixture
{
    TestEditorPlug plug;
    HeadlessGraphics *graphics = new HeadlessGraphics(&plug, 200, 100);
    Fixture() { plug.AttachGraphics(graphics); }
};

} // namespace

TEST(IControl, DefaultsOfANewControl)
{
    TestEditorPlug plug;
    RecordingControl c(&plug, IRECT(1, 2, 3, 4), 0, nullptr, nullptr, kTestGain);
    EXPECT_EQ(c.mEntryMaxLength, 7);
    EXPECT_EQ(c.mPlugin, &plug);
    EXPECT_EQ(c.mHitRect, IRECT(1, 2, 3, 4));
    EXPECT_EQ(c.mParamIndex, kTestGain);
    EXPECT_EQ(c.mNormValue, 0.0);
    // Normalized values run from 0 to 1, so -1.0 can stand for "no default yet". The first value
    // from the plug-in replaces it, and a double click before that restores nothing.
    EXPECT_EQ(c.mDefaultNormValue, -1.0);
    EXPECT_TRUE(c.IsDirty());
    EXPECT_FALSE(c.mHidden);
    EXPECT_FALSE(c.mGrayed);
    EXPECT_TRUE(c.mPromptDisabled);
    EXPECT_FALSE(c.mDblAsSingleClick);
    EXPECT_EQ(c.mBlend.mBlendMethod, IChannelBlend::kBlendPlain);
    EXPECT_EQ(c.mBlend.mBlendWeight, 1.0f);
    EXPECT_STREQ(c.mTextStyle.mFontName, "Monaco");
    EXPECT_EQ(c.mTextStyle.mSize, 10);
    EXPECT_EQ(c.NAuxParams(), 0);
}

TEST(IControl, FirstValueFromThePlugInBecomesTheDefault)
{
    TestEditorPlug plug;
    RecordingControl c(&plug, IRECT(0, 0, 10, 10), 0, nullptr, nullptr, kTestGain);
    // A new control starts dirty, so the flag has to be cleared first or the checks for "no
    // redraw" below could not hold.
    c.SetClean();
    c.SetValueFromPlug(0.3);
    EXPECT_EQ(c.mNormValue, 0.3);
    EXPECT_EQ(c.mDefaultNormValue, 0.3);
    EXPECT_FALSE(c.IsDirty()) << "the first value asks for no redraw";

    c.SetValueFromPlug(0.3);
    EXPECT_FALSE(c.IsDirty()) << "an unchanged value does nothing";

    // Only the first value becomes the default. This third call changes the current value to 0.5
    // and leaves the default at 0.3.
    c.SetValueFromPlug(0.5);
    EXPECT_EQ(c.mNormValue, 0.5);
    EXPECT_EQ(c.mDefaultNormValue, 0.3);
    EXPECT_TRUE(c.IsDirty());
    EXPECT_TRUE(plug.log.empty()) << "a value from the plug-in is never pushed back";
}

TEST(IControl, UserValueIsClampedAndPushed)
{
    TestEditorPlug plug;
    RecordingControl c(&plug, IRECT(0, 0, 10, 10), 0, nullptr, nullptr, kTestGain);
    c.SetValueFromUserInput(1.7);
    EXPECT_EQ(c.mNormValue, 1.0);
    ASSERT_EQ(plug.log.size(), 1u);
    // A log entry reads "set", the parameter index, then the normalized value with six decimals.
    // The value logged is the clamped 1.0, not the 1.7 that came in.
    EXPECT_EQ(plug.log[0], "set 0 1.000000");
    // The parameter stores its own unit, not the normalized value: 1.0 is the top of the gain
    // range, 12 dB, and 0.0 is -60 dB.
    EXPECT_DOUBLE_EQ(plug.GetParam(kTestGain)->mValue.load(), 12.0);

    c.SetValueFromUserInput(1.0);
    EXPECT_EQ(plug.log.size(), 1u) << "an unchanged value is not pushed";

    // The control's own limits narrow the range further: 0.1 is raised to 0.25 and 0.9 is lowered
    // to 0.75. Both results differ from the value before them, so each is pushed.
    c.mClampLow = 0.25;
    c.mClampHigh = 0.75;
    c.SetValueFromUserInput(0.1);
    EXPECT_EQ(c.mNormValue, 0.25);
    c.SetValueFromUserInput(0.9);
    EXPECT_EQ(c.mNormValue, 0.75);

    // Without a plug-in or a parameter a push only clamps and marks dirty.
    RecordingControl loose(nullptr, IRECT(0, 0, 10, 10), 1);
    loose.SetClean();
    loose.SetValueFromUserInput(-3.0);
    // The value was 0.0 before the call and is 0.0 again after the clamp, yet the control turns
    // dirty: an input of -3.0 counts as a change although the stored value ends up the same.
    EXPECT_EQ(loose.mNormValue, 0.0);
    EXPECT_TRUE(loose.IsDirty());
    RecordingControl unbound(&plug, IRECT(0, 0, 10, 10), 2);
    unbound.SetValueFromUserInput(0.5);
    // The three entries are the pushes of 1.0, 0.25 and 0.75 from the first control. Neither the
    // control without a plug-in nor the one without a parameter added another.
    EXPECT_EQ(plug.log.size(), 3u);
}

TEST(IControl, DoubleClickRestoresTheDefaultOnlyWhenThereIsOne)
{
    TestEditorPlug plug;
    RecordingControl c(&plug, IRECT(0, 0, 10, 10), 0, nullptr, nullptr, kTestGain);
    // Writing the field directly bypasses the setters, so this neither marks the control dirty nor
    // adds to the log.
    c.mNormValue = 0.8;
    // The qualified name calls the base class handler itself, whatever RecordingControl may
    // override.
    c.IControl::OnMouseDblClick(1, 1, nullptr);
    EXPECT_EQ(c.mNormValue, 0.8);
    EXPECT_TRUE(plug.log.empty());

    c.SetValueFromPlug(0.25);
    c.mNormValue = 0.8;
    c.SetClean();
    c.IControl::OnMouseDblClick(1, 1, nullptr);
    EXPECT_EQ(c.mNormValue, 0.25);
    EXPECT_TRUE(c.IsDirty());
    // Restoring the default counts as a user change and is pushed. The earlier SetValueFromPlug
    // left no entry, so this one is the only one.
    ASSERT_EQ(plug.log.size(), 1u);
    EXPECT_EQ(plug.log[0], "set 0 0.250000");
}

TEST(IControl, HideAndGrayOutMarkDirtyWithoutPushing)
{
    TestEditorPlug plug;
    RecordingControl c(&plug, IRECT(0, 0, 10, 10), 0, nullptr, nullptr, kTestGain);
    c.SetValueFromPlug(2.0);   // outside the clamp range; SetDirty brings it back
    c.SetClean();
    c.GrayOut(true);
    EXPECT_TRUE(c.mGrayed);
    EXPECT_EQ(c.mBlend.mBlendWeight, 0.25f);
    EXPECT_TRUE(c.IsDirty());
    // SetValueFromPlug stored 2.0 as it came. The clamp took place only when GrayOut marked the
    // control dirty, and even this corrected value is not pushed.
    EXPECT_EQ(c.mNormValue, 1.0);
    c.GrayOut(false);
    EXPECT_EQ(c.mBlend.mBlendWeight, 1.0f);

    c.SetClean();
    c.Hide(true);
    EXPECT_TRUE(c.mHidden);
    EXPECT_TRUE(c.IsDirty());
    c.SetValueFromPlug(0.4);
    EXPECT_EQ(c.mNormValue, 0.4) << "a hidden control still takes values";
    EXPECT_TRUE(plug.log.empty());
}

// The knob's drag, in points at every display scale: the rectangle, in device pixels, is measured
// in points too, and an extent given in points replaces it. Then the wheel.
TEST(IKnobControl, DragAndWheelArithmetic)
{
    struct Case
    {
        const char *what;
        EDirection direction;
        IRECT rect;   // [device pixels]
        // Thousandths of a point, with y growing downward: a dY of -1000 is one point up, which
        // raises the value.
        int dX, dY;
        IMouseMod mod;
        double start, expected;
        double scale = 1.0;        // the host's display scale
        double dragExtent = 0.0;   // [points]; 0: the rectangle's
    };
    // The arguments are left, right, Shift and Control, in that order.
    const IMouseMod none(true), shift(true, false, true), control(true, false, false, true);
    // The change is the distance in points divided by extent times gearing, and the gearing is 4.
    // One point on a 100-point dial gives 1 / (100 * 4) = 0.0025, and a tenth of that with Shift
    // or Control. Three points across a 50-point width give 3 / 200 = 0.015.
    const Case cases[] = {
        {"one point up on a 100-pixel dial", kVertical, IRECT(0, 0, 20, 100), 0, -1000, none, 0.5, 0.5025},
        {"with Shift ten times finer", kVertical, IRECT(0, 0, 20, 100), 0, -1000, shift, 0.5, 0.50025},
        {"with Control ten times finer", kVertical, IRECT(0, 0, 20, 100), 0, -1000, control, 0.5, 0.50025},
        {"downward lowers", kVertical, IRECT(0, 0, 20, 100), 0, 4000, none, 0.5, 0.49},
        {"horizontal ignores dY", kHorizontal, IRECT(0, 0, 50, 10), 3000, 7000, none, 0.5, 0.515},
        {"400 points up sweeps the range", kVertical, IRECT(0, 0, 20, 100), 0, -400000, none, 0.0, 1.0},
        {"clamped at the top", kVertical, IRECT(0, 0, 20, 100), 0, -900000, none, 0.5, 1.0},
        {"zero height: ignored", kVertical, IRECT(0, 5, 20, 5), 0, -1000, none, 0.5, 0.5},
        {"zero width: ignored", kHorizontal, IRECT(7, 0, 7, 20), 1000, 0, none, 0.5, 0.5},
        {"200 pixels at scale 2 are 100 points", kVertical, IRECT(0, 0, 40, 200), 0, -1000, none, 0.5, 0.5025, 2.0},
        {"horizontal at scale 2", kHorizontal, IRECT(0, 0, 200, 10), 1000, 0, none, 0.5, 0.5025, 2.0},
        {"an extent in points at scale 2", kVertical, IRECT(0, 0, 40, 250), 0, -1000, none, 0.5, 0.5025, 2.0, 100.0},
        {"an extent in points at scale 1", kVertical, IRECT(0, 0, 40, 250), 0, -1000, none, 0.5, 0.505, 1.0, 50.0},
    };
    for (const Case &c : cases)
    {
        Fixture f;
        f.graphics->mDisplayScale = c.scale;
        // The knob is not attached to the graphics, so it can learn the display scale only through
        // the plug-in. That is why each row needs the whole fixture, with the scale set before the
        // drag.
        Knob knob(&f.plug, c.rect, kTestGain, c.direction, 4.0);
        knob.mDragExtent = c.dragExtent;
        knob.mNormValue = c.start;
        knob.SetClean();
        IMouseMod mod = c.mod;
        knob.OnMouseDrag(0, 0, c.dX, c.dY, &mod);
        EXPECT_NEAR(knob.mNormValue, c.expected, 1e-12) << c.what;
        // An exact comparison works because both numbers are literals from the table. A new row
        // whose drag is clamped back onto its start value would also be taken as ignored here.
        const bool ignored = c.expected == c.start;
        EXPECT_EQ(knob.IsDirty(), !ignored) << c.what;
        EXPECT_EQ(f.plug.log.size(), ignored ? 0u : 1u) << c.what;
        // Dividing by a rectangle without extent would give an infinity or NaN, which must not end
        // up in the value.
        EXPECT_TRUE(std::isfinite(knob.mNormValue)) << c.what;
    }

    struct WheelCase
    {
        int d;
        IMouseMod mod;
        double start, expected;
    };
    // A wheel step of 1000 moves the value by 0.01, and by 0.001 with Shift or Control. From 0.01,
    // a step of -2000 would reach -0.01 and stops at 0.0. Smaller steps count in proportion: 250
    // gives 0.0025.
    for (const WheelCase &w : {WheelCase{1000, none, 0.5, 0.51}, WheelCase{-2000, none, 0.5, 0.48},
                               WheelCase{1000, shift, 0.5, 0.501}, WheelCase{-2000, control, 0.5, 0.498},
                               WheelCase{-2000, none, 0.01, 0.0}, WheelCase{250, none, 0.5, 0.5025},
                               WheelCase{100000, none, 0.5, 1.0}})
    {
        TestEditorPlug plug;
        Knob knob(&plug, IRECT(0, 0, 20, 100), kTestGain);
        knob.mNormValue = w.start;
        IMouseMod mod = w.mod;
        knob.OnMouseWheel(0, 0, &mod, w.d);
        EXPECT_NEAR(knob.mNormValue, w.expected, 1e-12) << "d " << w.d;
        EXPECT_EQ(plug.log.size(), 1u);
    }
}

TEST(IControl, PromptRectangleAndGuards)
{
    Fixture f;
    RecordingControl *c = new RecordingControl(&f.plug, IRECT(10, 10, 21, 30), 0, nullptr, nullptr, kTestGain);
    f.graphics->AttachControl(c);

    c->PromptUserInput();
    EXPECT_TRUE(f.graphics->textEntries.empty()) << "refused while mPromptDisabled is set";

    c->mPromptDisabled = false;
    c->PromptUserInput();
    ASSERT_EQ(f.graphics->textEntries.size(), 1u);
    // The field is 40 by 16 around the centre of the control, whatever the control's size: 15 - 20
    // = -5 to 15 + 20 = 35 across, and 20 - 8 = 12 to 20 + 8 = 28 down.
    EXPECT_EQ(f.graphics->textEntries[0].rect, IRECT(-5, 12, 35, 28)) << "cx = trunc(15.5) = 15, cy = 20";
    EXPECT_EQ(f.graphics->textEntries[0].param, f.plug.GetParam(kTestGain));

    // A parameter with display texts prompts over the drawing rectangle.
    RecordingControl *mode = new RecordingControl(&f.plug, IRECT(10, 10, 21, 30), 1, nullptr, nullptr, kTestMode);
    f.graphics->AttachControl(mode);
    mode->mPromptDisabled = false;
    mode->PromptUserInput();
    ASSERT_EQ(f.graphics->popups.size(), 1u);
    EXPECT_EQ(f.graphics->popups[0].rect, IRECT(10, 10, 21, 30));

    // Negative sums truncate toward zero.
    RecordingControl *left = new RecordingControl(&f.plug, IRECT(-31, -11, 0, 0), 2, nullptr, nullptr, kTestGain);
    f.graphics->AttachControl(left);
    left->mPromptDisabled = false;
    left->PromptUserInput();
    // Rounding down instead would give -16 and -6, and so a rectangle one pixel further left and
    // up.
    EXPECT_EQ(f.graphics->textEntries.back().rect, IRECT(-35, -13, 5, 3)) << "cx = trunc(-15.5) = -15, cy = trunc(-5.5)";

    // No parameter, an index the plug-in does not have, or a null rectangle: nothing.
    const size_t before = f.graphics->textEntries.size();
    RecordingControl *none = new RecordingControl(&f.plug, IRECT(0, 0, 5, 5), 3);
    RecordingControl *bad = new RecordingControl(&f.plug, IRECT(0, 0, 5, 5), 4, nullptr, nullptr, 99);
    f.graphics->AttachControl(none);
    f.graphics->AttachControl(bad);
    // With the prompt enabled, only the parameter index is left to stop these two controls.
    none->mPromptDisabled = bad->mPromptDisabled = false;
    none->PromptUserInput();
    bad->PromptUserInput();
    // This control has a valid parameter and an enabled prompt, so the null pointer alone has to
    // stop the call. Without an argument the same control does open a field.
    c->PromptUserInput(nullptr);
    EXPECT_EQ(f.graphics->textEntries.size(), before);

    IRECT given(1, 2, 3, 4);
    c->PromptUserInput(&given);
    // A rectangle passed in is used as it is, without the centring.
    EXPECT_EQ(f.graphics->textEntries.back().rect, given);
}

TEST(IControl, RightButtonOpensThePromptOnlyWhenEnabled)
{
    Fixture f;
    // Adds nothing but the Draw it needs to be created, so the mouse handler under test is the
    // base class's own.
    struct Plain : IControl
    {
        using IControl::IControl;
        bool Draw(IGraphics *) override { return true; }
    };
    Plain *c = new Plain(&f.plug, IRECT(0, 0, 40, 20), kTestGain);
    f.graphics->AttachControl(c);
    IMouseMod right(false, true), left(true);
    c->OnMouseDown(5, 5, &right);
    EXPECT_TRUE(f.graphics->textEntries.empty());
    c->mPromptDisabled = false;
    c->OnMouseDown(5, 5, &left);
    EXPECT_TRUE(f.graphics->textEntries.empty());
    c->OnMouseDown(5, 5, &right);
    EXPECT_EQ(f.graphics->textEntries.size(), 1u);
}

TEST(IControl, AuxiliaryBindings)
{
    TestEditorPlug plug;
    RecordingControl c(&plug, IRECT(0, 0, 10, 10), 0);
    c.AddAuxParam(kTestGain);
    c.AddAuxParam(kTestCount);
    // The same parameter may be bound twice. The second binding gets index 2, while a search by
    // parameter finds the first one, index 0.
    c.AddAuxParam(kTestGain);
    EXPECT_EQ(c.AuxParamIdx(kTestGain), 0);
    EXPECT_EQ(c.AuxParamIdx(kTestCount), 1);
    EXPECT_EQ(c.AuxParamIdx(kTestMode), -1);
    EXPECT_EQ(c.GetAuxParam(3), nullptr);

    c.SetClean();
    // The first argument is the index of the binding, not of the parameter, so 1 means kTestCount
    // here. A new binding starts at 0.0, which makes this call no change.
    c.SetAuxParamValueFromPlug(1, 0.0);
    EXPECT_FALSE(c.IsDirty()) << "unchanged";
    c.SetAuxParamValueFromPlug(1, 0.5);
    EXPECT_TRUE(c.IsDirty());
    EXPECT_EQ(c.GetAuxParam(1)->mValue, 0.5);
    c.SetAuxParamValueFromPlug(7, 0.5);   // no such binding: ignored

    c.GetAuxParam(0)->mValue = 0.25;
    c.SetAllAuxParamsFromGUI();
    ASSERT_EQ(plug.log.size(), 3u);
    EXPECT_EQ(plug.log[0], "set 0 0.250000");
    EXPECT_EQ(plug.log[1], "set 4 0.500000");
    // Bindings are pushed in the order they were added, each with its own value. The duplicate
    // still holds 0.0, so the last value sent for parameter 0 is 0.0 and not 0.25.
    EXPECT_EQ(plug.log[2], "set 0 0.000000");
}

TEST(IControl, LinkedControlsShowValueAndNameAndRedrawOnlyOnChange)
{
    TestEditorPlug plug;
    RecordingControl knob(&plug, IRECT(0, 0, 10, 10), 0, nullptr, nullptr, kTestGain);
    TextControl value(&plug, IRECT(0, 20, 10, 30)), name(&plug, IRECT(0, 40, 10, 50));
    knob.mLinkedValueControl = &value;
    knob.mLinkedNameControl = &name;

    knob.SetValueFromUserInput(1.0);
    EXPECT_EQ(value.mText, "12.0 dB");
    EXPECT_EQ(name.mText, "Gain");
    EXPECT_EQ(value.mReplaced, 1);

    value.SetClean();
    name.SetClean();
    // The text for the value is again "12.0 dB", which the linked control already holds, so it is
    // neither replaced nor marked dirty.
    knob.SetDirty(true);   // the same value again
    EXPECT_EQ(value.mReplaced, 1);
    EXPECT_FALSE(value.IsDirty());
    EXPECT_FALSE(name.IsDirty());

    knob.SetValueFromUserInput(0.0);
    EXPECT_EQ(value.mText, "-60.0 dB");
    EXPECT_TRUE(value.IsDirty());
}

TEST(IPanelControl, FillsItsRectangleWithItsBlend)
{
    TestEditorPlug plug;
    HeadlessGraphics graphics(&plug, 8, 4);
    // These graphics are not handed to the plug-in through AttachGraphics, so the bitmap has to be
    // prepared by hand before it can be cleared or drawn on.
    graphics.PrepDraw();
    LICE_Clear(graphics.GetDrawBitmap(), LICE_ARGB(255, 255, 255, 255));
    const IColor blue = COLOR_BLUE;
    graphics.AttachPanelBackground(&blue);
    ASSERT_EQ(graphics.NControls(), 1);
    IControl *panel = graphics.GetControl(0);
    EXPECT_EQ(panel->mDrawRect, IRECT(0, 0, 8, 4));
    EXPECT_EQ(panel->mParamIndex, -1);

    // The right edge of the clip is exclusive: column 3 is the last one painted and column 4 keeps
    // its white.
    graphics.mDrawClipRect = IRECT(0, 0, 4, 4);
    EXPECT_TRUE(panel->Draw(&graphics));
    EXPECT_EQ(LICE_GetPixel(graphics.GetDrawBitmap(), 3, 2), COLOR_BLUE.ToPixel());
    EXPECT_EQ(LICE_GetPixel(graphics.GetDrawBitmap(), 4, 2), LICE_ARGB(255, 255, 255, 255)) << "clipped";

    panel->GrayOut(true);   // a quarter of blue over white
    // The right half is still white after the clipped first draw, so the blend starts from a known
    // colour. Red and green become 255 * 0.75 = 191.25, stored as 191, and blue stays 255.
    graphics.mDrawClipRect = IRECT(4, 0, 8, 4);
    panel->Draw(&graphics);
    EXPECT_EQ(LICE_GetPixel(graphics.GetDrawBitmap(), 5, 1), LICE_ARGB(255, 191, 191, 255));
}
