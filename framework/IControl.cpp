/*
 * Holds a control's normalised value in step with the plug-in parameter it is bound to, and turns
 * clicks, drags and wheel steps into changes of that value. User changes write mNormValue and then
 * call SetDirty(true), which clamps, marks for redraw, pushes and refreshes the linked controls.
 * Values from the plug-in take the SetDirty(false) path or none, so they are not sent back. The
 * knob adds only the arithmetic from movement to value, and the panel only a fill.
 */
#include "framework/IControl.h"

#include "framework/IGraphics.h"

#include <algorithm>

IControl::IControl(IEffectBase *plug, const IRECT &rect, int paramIdx)
    : mPlugin(plug), mDrawRect(rect), mHitRect(rect), mParamIndex(paramIdx)
{
}

IControl::~IControl() = default;

void IControl::OnMouseDown(int, int, IMouseMod *mod)
{
    if (mod && mod->mRightButton)
        PromptUserInput();
}

void IControl::OnMouseUp(int, int, IMouseMod *) {}
void IControl::OnMouseDrag(int, int, int, int, IMouseMod *) {}

void IControl::OnMouseDblClick(int, int, IMouseMod *)
{
    // A negative default means that no plug-in value has arrived yet, so there is nothing to
    // return to.
    if (mDefaultNormValue >= 0.0)
    {
        mNormValue = mDefaultNormValue;
        SetDirty(true);
    }
}

void IControl::OnMouseWheel(int, int, IMouseMod *, int) {}
bool IControl::OnKeyDown(int, int, int) { return false; }
void IControl::OnMouseOver(int, int, IMouseMod *) {}
void IControl::OnMouseOut() {}

void IControl::SetValueFromPlug(double value)
{
    if (mDefaultNormValue < 0.0)
    {
        // The first value after creation is the default; the control is dirty from its creation
        // anyway, so no redraw is asked for.
        mDefaultNormValue = value;
        mNormValue = value;
        return;
    }
    if (mNormValue != value)
    {
        mNormValue = value;
        SetDirty(false);
    }
}

void IControl::SetValueFromUserInput(double value)
{
    // The comparison comes before the clamp: with the value at 1.0 and a high clamp of 1.0, an
    // input of 1.2 counts as a change, is cut back to 1.0 and is still pushed.
    if (mNormValue != value)
    {
        mNormValue = value;
        SetDirty(true);
    }
}

void IControl::TextFromTextEntry(const char *) {}

void IControl::Hide(bool hide)
{
    mHidden = hide;
    SetDirty(false);
}

void IControl::GrayOut(bool gray)
{
    mGrayed = gray;
    mBlend.mBlendWeight = gray ? 0.25f : 1.0f;
    SetDirty(false);
}

bool IControl::IsHit(int x, int y) { return mHitRect.ContainsPoint(x, y); }

void IControl::SetDirty(bool pushToPlugin)
{
    // Callers may store an out-of-range value first and rely on this: a drag from 0.98 by 0.05
    // gives 1.03, which becomes 1.0 before the push.
    if (mNormValue < mClampLow)
        mNormValue = mClampLow;
    else
        mNormValue = std::min(mClampHigh, mNormValue);
    mDirtyFlag = true;

    if (!pushToPlugin || !mPlugin || mParamIndex < 0)
        return;
    // Pushed before the texts below are built, because they read the parameter and not mNormValue.
    mPlugin->SetParameterFromGUI(mParamIndex, mNormValue);

    const IParam *param = mPlugin->GetParam(mParamIndex);
    if (!param)
        return;
    if (mLinkedValueControl)
    {
        char display[IParam::kTextSize];
        param->GetDisplayForHost(param->mValue.load(), false, display, true);
        std::string text(display);
        text += ' ';
        // At most kTextSize - 1 characters of the label follow the space, so "50" and "%" give "50
        // %".
        text.append(param->GetLabelForHost(), 0, IParam::kTextSize - 1);
        UpdateLinked(mLinkedValueControl, text);
    }
    if (mLinkedNameControl)
        UpdateLinked(mLinkedNameControl, std::string(param->GetNameForHost()));
}

void IControl::UpdateLinked(IControl *linked, const std::string &text)
{
    std::string shown;
    if (!linked->GetLinkedText(&shown) || shown == text)
        return;
    // False keeps the linked control from pushing its own value and from updating its own links,
    // so two controls linked to each other cannot recurse.
    linked->SetDirty(false);
    linked->SetLinkedText(text.c_str());
}

void IControl::SetClean() { mDirtyFlag = false; }
bool IControl::IsDirty() { return mDirtyFlag; }
void IControl::OnGUIIdle() {}

void IControl::SetAuxParamValueFromPlug(int auxIndex, double value)
{
    AuxParam *aux = GetAuxParam(auxIndex);
    if (!aux || aux->mValue == value)
        return;
    // Stored as given: the clamp in SetDirty applies to mNormValue only.
    aux->mValue = value;
    SetDirty(false);
}

bool IControl::GetLinkedText(std::string *) const { return false; }
void IControl::SetLinkedText(const char *) {}

void IControl::PromptUserInput()
{
    // mPromptDisabled starts out true, so a right click prompts only after it has been cleared.
    if (mParamIndex < 0 || mPromptDisabled || !mPlugin)
        return;
    IParam *param = mPlugin->GetParam(mParamIndex);
    if (!param)
        return;
    IRECT rect = mDrawRect;
    if (param->GetNDisplayTexts() == 0)
    {
        // The centre in single precision, truncated toward zero: a 40 x 16 field around it.
        const int cx = int(float(mDrawRect.mLeft + mDrawRect.mRight) * 0.5f);
        const int cy = int(float(mDrawRect.mTop + mDrawRect.mBottom) * 0.5f);
        // Edges 100 and 160 give cx 130 and a field from 110 to 150. The change is made to a local
        // copy, so mDrawRect stays as it is.
        rect = IRECT(cx - 20, cy - 8, cx + 20, cy + 8);
    }
    if (IGraphics *graphics = mPlugin->GetGUI())
        graphics->PromptUserInput(this, param, &rect);
}

void IControl::PromptUserInput(IRECT *rect)
{
    if (mParamIndex < 0 || mPromptDisabled || !mPlugin || !rect)
        return;
    IParam *param = mPlugin->GetParam(mParamIndex);
    if (!param)
        return;
    if (IGraphics *graphics = mPlugin->GetGUI())
        graphics->PromptUserInput(this, param, rect);
}

// Growing the vector can move the bindings, so a pointer from GetAuxParam must not be kept across
// this call.
void IControl::AddAuxParam(int paramIdx) { mAuxBindings.push_back(AuxParam{0.0, paramIdx}); }

IControl::AuxParam *IControl::GetAuxParam(int i)
{
    return (i >= 0 && i < NAuxParams()) ? &mAuxBindings[size_t(i)] : nullptr;
}

int IControl::AuxParamIdx(int paramIdx) const
{
    for (size_t i = 0; i < mAuxBindings.size(); i++)
        if (mAuxBindings[i].mParamIdx == paramIdx)
            return int(i);
    return -1;
}

void IControl::SetAllAuxParamsFromGUI()
{
    if (!mPlugin)
        return;
    for (const AuxParam &aux : mAuxBindings)
        mPlugin->SetParameterFromGUI(aux.mParamIdx, aux.mValue);
}

// ---- IKnobControl ----

IKnobControl::IKnobControl(IEffectBase *plug, const IRECT &rect, int paramIdx, EDirection direction, double gearing)
    : IControl(plug, rect, paramIdx), mDragDirection(direction), mDragGearing(gearing)
{
}

void IKnobControl::OnMouseDrag(int, int, int dX, int dY, IMouseMod *mod)
{
    double gearing = mDragGearing;
    if (mod && (mod->mControl || mod->mShift))
        gearing *= 10.0;

    // The movement arrives in points; the rectangle is in device pixels, which at scale 2 are
    // twice as many: measured in pixels, the same gesture would move the value half as far.
    const IGraphics *graphics = mPlugin ? mPlugin->GetGUI() : nullptr;
    const double scale = graphics ? graphics->GetDisplayScale() : 1.0;
    const double pixelsPerPoint = scale > 0.0 ? scale : 1.0;
    double movement, extent;   // [points]
    if (mDragDirection == kHorizontal)
    {
        movement = dX / 1000.0;
        extent = mDragExtent > 0.0 ? mDragExtent : mDrawRect.W() / pixelsPerPoint;
    }
    else
    {
        // Negative, so an upward drag (dY < 0) raises the value.
        movement = dY / 1000.0;
        extent = -(mDragExtent > 0.0 ? mDragExtent : mDrawRect.H() / pixelsPerPoint);
    }
    // A rectangle without extent in the drag axis would divide by zero: ignore the drag.
    if (extent == 0.0)
        return;
    // Ten points upward (dY = -10000) on a 40-pixel-high control at scale 2 give -10 / -20 / 4 =
    // +0.125, or +0.0125 with Shift. SetDirty then clamps the sum.
    mNormValue += movement / extent / gearing;
    SetDirty(true);
}

void IKnobControl::OnMouseWheel(int, int, IMouseMod *mod, int d)
{
    const double step = (mod && (mod->mControl || mod->mShift)) ? 0.001 : 0.01;
    // Two steps back (d = -2000) lower the value by 0.02.
    mNormValue += (d / 1000.0) * step;
    SetDirty(true);
}

// ---- IPanelControl ----

IPanelControl::IPanelControl(IEffectBase *plug, const IRECT &rect, const IColor &color)
    : IControl(plug, rect, -1), mPanelColor(color)
{
}

bool IPanelControl::Draw(IGraphics *graphics)
{
    // Filling through mBlend lets GrayOut fade the panel to weight 0.25.
    if (graphics)
        graphics->FillIRect(&mPanelColor, &mDrawRect, &mBlend);
    return true;
}
