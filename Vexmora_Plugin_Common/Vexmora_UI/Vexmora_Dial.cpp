// The dial. Its static elements (outline ring with its shadow, circle, label) and its moving ones
// (indicator, line, pointer, value text) are all drawn on every Draw.
//
// A double-click hides the value text while the text entry is open. The entry can close without a
// value (the wheel, the view going away, a text that is no number) and the host does not tell the
// dial, so the dial asks the host on every dirty poll whether its entry is still open and shows the
// value text again once it is not; an entry that did not open (a popup that has closed already, a
// host without a view) is noticed at once.
#include "Vexmora_Plugin_Common/Vexmora_UI/Vexmora_Controls.h"

#include "framework/IGraphics.h"
#include "framework/IParam.h"

#include <algorithm>
#include <cmath>
#include <new>

Vexmora_Dial::Vexmora_Dial(IEffectBase *plug, int paramIdx, Vexmora_LICE_Vec_Lib *lib, double x, double y,
                           const char *subscheme, const Vexmora_Design_Scheme *scheme)
    : IKnobControl(plug, IRECT(), paramIdx, kVertical, 4.0), mLib(lib)
{
    const Vexmora_Design_Scheme &d = scheme ? *scheme : DefaultDesignScheme;
    const char *sub = subscheme;
    const double diameter = d.findDimension("DialDiameter", sub);
    mTextArea = d.findDimension("DialTextArea", sub);
    mRadius = diameter / 2.0;
    mCentreX = x + mRadius;
    mCentreY = y + mRadius;

    // The pointer stays inside the knob and its tip outside the pointer's circle.
    const double p = std::min(0.99, d.findDimension("DialPointerRatio", sub));
    mPointerRadius = p * mRadius;
    mTipDistance = mPointerRadius * std::max(1.01, std::min(1.0 / p, d.findDimension("DialTipRatio", sub)));

    mPointerAngle = d.findDimension("DialPointerAngle", sub);
    mRefValue = d.findDimension("DialRefValue", sub);
    mStartAngle = d.findDimension("DialStartAngle", sub);
    mThrowAngle = d.findDimension("DialThrowAngle", sub);
    mOutlineWidth = d.findDimension("DialOutline", sub);
    mIndicatorLineWidth = d.findDimension("DialIndicatorLineWidth", sub);
    mPointerOutlineWidth = d.findDimension("DialPointerOutline", sub);
    mOutlineShadow = d.findShadow("DialOutline", sub);
    mPointerShadow = d.findShadow("DialPointer", sub);
    mIndicatorColor = d.findColor("DialIndicator", sub);
    mCircleFillColor = d.findColor("DialCircleFill", sub);
    mPointerFillColor = d.findColor("DialPointerFill", sub);
    mOutlineColor = d.findColor("DialOutline", sub);
    mPointerOutlineColor = d.findColor("DialPointerOutline", sub);
    mInactiveColor = d.findColor("DialInactiveOverlay", sub);

    const double padding = d.findDimension("DialPromptPadding", sub);
    mPromptHalfHeight = Vexmora_lineHeight(d.findText("DialValue", sub)) / 2.0 + padding;
    mValueText.reset(new (std::nothrow) Vexmora_Text_Helper_Param(
        this, mCentreX - mRadius, mCentreY - mPromptHalfHeight, 2.0 * mRadius, 2.0 * mPromptHalfHeight, padding,
        kHAlignCenter, kVAlignCenter, "DialValue", sub, scheme));
    mLabel.reset(new (std::nothrow) Vexmora_Text_Helper_Block(mCentreX - mRadius, mCentreY + mRadius, 2.0 * mRadius,
                                                             mTextArea, kHAlignCenter, kVAlignBottom, "DialLabel",
                                                             sub, scheme));
    if (const IParam *param = plug ? plug->GetParam(paramIdx) : nullptr; param && mLabel)
        mLabel->setText(param->GetNameForHost());

    // The knob and its label strip, the outline ring with its shadow, the pointer at any angle
    // with its shadow.
    const double s = lib ? lib->getScale() : 1.0;
    const double w = std::max(0.0, mOutlineWidth), q = std::max(0.0, mPointerOutlineWidth);
    const Vexmora_Box dial{x, y, diameter, diameter + mTextArea};
    const Vexmora_Box outline{x - w / 2.0, y - w / 2.0, diameter + w, diameter + w};
    const double reach = mTipDistance + q / 2.0;
    const Vexmora_Box pointer{mCentreX - reach, mCentreY - reach, 2.0 * reach, 2.0 * reach};
    auto drawnAt = [&](double scale) {
        return dial.unite(Vexmora_shadowedBounds(outline, mOutlineShadow, scale))
            .unite(Vexmora_shadowedBounds(pointer, mPointerShadow, scale));
    };
    // A drag is measured against the dial's height at scale 1, so that the same pointer travel
    // turns it as far at every scale (the shadows reach further in points at scale 2).
    mDragExtent = Vexmora_deviceRect(drawnAt(1.0), 1.0).H();
    mDrawRect = Vexmora_deviceRect(drawnAt(s), s);
    mHitRect = Vexmora_deviceRect(outline, s);
}

Vexmora_Dial::~Vexmora_Dial() = default;

double Vexmora_Dial::shownValue() const
{
    const IParam *param = mPlugin ? mPlugin->GetParam(mParamIndex) : nullptr;
    if (!param || (param->mKind != IParam::kParamBool && param->mKind != IParam::kParamInt &&
                   param->mKind != IParam::kParamEnum))
        return mNormValue;
    // The whole value the parameter holds, whatever the control's position says.
    const double range = param->mMaxValue - param->mMinValue;
    if (!(range != 0.0) || !std::isfinite(range))
        return 0.0;
    const double shown = (std::trunc(param->mValue.load()) - param->mMinValue) / range;
    return std::isfinite(shown) ? shown : 0.0;
}

bool Vexmora_Dial::entryOpen()
{
    IGraphics *graphics = mPlugin ? mPlugin->GetGUI() : nullptr;
    return graphics && graphics->GetTextEntryControl() == this;
}

void Vexmora_Dial::OnMouseDown(int, int, IMouseMod *mod)
{
    if (mod && mod->mShift && mDefaultNormValue >= 0.0)
    {
        mNormValue = mDefaultNormValue;
        SetDirty(true);
    }
}

void Vexmora_Dial::OnMouseDblClick(int x, int y, IMouseMod *mod)
{
    if (mod && mod->mShift)
    {
        OnMouseDown(x, y, mod);
        return;
    }
    mPrompting = true;
    SetDirty(false);
    if (mValueText)
        mValueText->promptUserInput(mLib);
    // A popup has closed again by now, and an entry may not have opened at all.
    if (mPrompting && !entryOpen())
        mPrompting = false;
}

void Vexmora_Dial::SetValueFromUserInput(double value)
{
    mPrompting = false;
    SetDirty(false);   // the value text shows again even when the value does not change
    IControl::SetValueFromUserInput(value);
}

bool Vexmora_Dial::IsDirty()
{
    if (mPrompting && !entryOpen())
    {
        mPrompting = false;
        SetDirty(false);
    }
    return IControl::IsDirty();
}

bool Vexmora_Dial::Draw(IGraphics *graphics)
{
    if (!Vexmora_beginDraw(mLib, graphics, mDrawRect))
        return true;
    Vexmora_LICE_Vec_Lib &l = *mLib;
    const double cx = mCentreX, cy = mCentreY, r = mRadius;
    if (startBackground(mLib))
    {
        if (mOutlineShadow)
            l.startShadow(mOutlineShadow);
        l.setColor(mOutlineColor);
        l.frameCircle(cx, cy, r, mOutlineWidth);
        if (mOutlineShadow)
            l.renderShadow(true);
        l.setColor(mCircleFillColor);
        l.fillCircle(cx, cy, r);
        if (mLabel)
            mLabel->Draw(mLib);
        renderBackground(mLib, mDrawRect);
    }

    const double v = shownValue();
    const double begin = mRefValue * mThrowAngle + mStartAngle;
    l.setColor(mIndicatorColor);
    l.fillArc(cx, cy, r, begin, (v - mRefValue) * mThrowAngle);

    const double a = v * mThrowAngle + mStartAngle;
    l.setColor(mOutlineColor);
    l.line(cx, cy, cx + std::sin(2.0 * M_PI * a) * r, cy - std::cos(2.0 * M_PI * a) * r, mIndicatorLineWidth);

    if (mPointerShadow)
        l.startShadow(mPointerShadow);
    l.setColor(mPointerFillColor);
    l.fillCPointer(cx, cy, mPointerRadius, mTipDistance, a, mPointerAngle);
    l.setColor(mPointerOutlineColor);
    l.frameCPointer(cx, cy, mPointerRadius, mTipDistance, a, mPointerAngle, mPointerOutlineWidth);
    if (mPointerShadow)
        l.renderShadow(true);

    if (mGrayed)
    {
        l.setColor(mInactiveColor);
        l.fillCircle(cx, cy, r);
    }
    else if (!mPrompting && mValueText)
        mValueText->Draw(mLib);
    return true;
}
