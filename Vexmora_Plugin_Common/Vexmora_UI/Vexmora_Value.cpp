// The value box. A click on a parameter with display texts steps or opens the popup; other
// parameters are lit while pressed, dragged like a knob, and typed into after a click.
//
// A text field can close without delivering a value (the wheel, the view going away, a text that
// is no number); the host does not tell the box, so it asks the host on every dirty poll whether
// its field is still open and puts the text colour back once it is not. A field that could not
// open at all is noticed at once.
#include "Vexmora_Plugin_Common/Vexmora_UI/Vexmora_Controls.h"

#include "framework/IGraphics.h"
#include "framework/IParam.h"

#include <cmath>
#include <new>

Vexmora_Value::Vexmora_Value(IEffectBase *plug, int paramIdx, Vexmora_LICE_Vec_Lib *lib, double x, double y,
                             double width, double height, const char *subscheme, const Vexmora_Design_Scheme *scheme)
    : IKnobControl(plug, IRECT(), paramIdx, kVertical, 4.0), mLib(lib)
{
    const Vexmora_Design_Scheme &d = scheme ? *scheme : DefaultDesignScheme;
    const bool drawLabel = d.findFlag("ValueDrawLabel", subscheme);
    mTextArea = d.findDimension("ValueTextArea", subscheme);
    mPanel.reset(new (std::nothrow) Vexmora_Text_Helper_Param(this, x, y, width, height, 1.0, kHAlignCenter,
                                                             kVAlignCenter, "Value", subscheme, scheme));
    mLabel.reset(new (std::nothrow) Vexmora_Text_Helper_Block(x, y - mTextArea, width, mTextArea, kHAlignCenter,
                                                             kVAlignTop, "ValueLabel", subscheme, scheme));
    const IParam *param = plug ? plug->GetParam(paramIdx) : nullptr;
    if (mLabel && drawLabel && param)
        mLabel->setText(param->GetNameForHost());

    const double s = lib ? lib->getScale() : 1.0;
    const Vexmora_Box box{x, y, width, height};
    mHitRect = Vexmora_deviceRect(box, s);
    // The strip counts even when it is empty.
    auto drawnAt = [&](double scale) {
        const Vexmora_Box panel = mPanel ? mPanel->bounds(scale) : box;
        return panel.unite(mLabel ? mLabel->bounds(scale) : Vexmora_Box{x, y - mTextArea, width, mTextArea});
    };
    // Dragged against its height at scale 1, as the dial is (Vexmora_Dial.cpp).
    mDragExtent = Vexmora_deviceRect(drawnAt(1.0), 1.0).H();
    mDrawRect = Vexmora_deviceRect(drawnAt(s), s);
}

Vexmora_Value::~Vexmora_Value() = default;

bool Vexmora_Value::entryOpen()
{
    IGraphics *graphics = mPlugin ? mPlugin->GetGUI() : nullptr;
    return graphics && graphics->GetTextEntryControl() == this;
}

void Vexmora_Value::OnMouseDown(int x, int y, IMouseMod *mod)
{
    if (mod && mod->mShift && mDefaultNormValue >= 0.0)
    {
        mNormValue = mDefaultNormValue;
        SetDirty(true);
        return;
    }
    const IParam *param = mPlugin ? mPlugin->GetParam(mParamIndex) : nullptr;
    if (param && param->GetNDisplayTexts() != 0)
    {
        if (!(mPanel && mPanel->promptUserInput(mLib, x, y)))
        {
            // The next entry; the last wraps to the first. A range of no width has only entry 0.
            const double range = param->mMaxValue - param->mMinValue;
            double next = 0.0;
            if (range > 0.0 && std::isfinite(range))
            {
                next = std::round(mNormValue * range + 1.0) / range;
                if (next > 1.0)
                    next = 0.0;
            }
            mNormValue = next;
        }
        mDragged = false;
        SetDirty(true);
        return;
    }
    if (mPanel)
        mPanel->hilite(true);
    mDragged = false;
    SetDirty(true);
}

void Vexmora_Value::OnMouseDrag(int x, int y, int dX, int dY, IMouseMod *mod)
{
    mDragged = true;
    IKnobControl::OnMouseDrag(x, y, dX, dY, mod);
}

void Vexmora_Value::OnMouseUp(int, int, IMouseMod *)
{
    if (mDragged)
    {
        if (mPanel)
            mPanel->hilite(false);
        SetDirty(true);
        return;
    }
    const IParam *param = mPlugin ? mPlugin->GetParam(mParamIndex) : nullptr;
    if (param && param->GetNDisplayTexts() != 0)
        return;
    if (mPanel)
        mPanel->promptUserInput(mLib);
    // Lit while the field is open; a field that did not open has no value to wait for.
    mAwaitingEntry = entryOpen();
    if (!mAwaitingEntry && mPanel && mPanel->hilited())
    {
        mPanel->hilite(false);
        SetDirty(false);
    }
}

void Vexmora_Value::OnMouseDblClick(int x, int y, IMouseMod *mod) { OnMouseDown(x, y, mod); }

void Vexmora_Value::SetValueFromUserInput(double value)
{
    mDragged = false;
    mAwaitingEntry = false;
    if (mPanel && mPanel->hilited())
    {
        mPanel->hilite(false);
        SetDirty(false);   // the colour changes even when the value does not
    }
    IControl::SetValueFromUserInput(value);
}

bool Vexmora_Value::IsDirty()
{
    if (mAwaitingEntry && !entryOpen())
    {
        mAwaitingEntry = false;
        if (mPanel)
            mPanel->hilite(false);
        SetDirty(false);
    }
    return IControl::IsDirty();
}

bool Vexmora_Value::Draw(IGraphics *graphics)
{
    if (!Vexmora_beginDraw(mLib, graphics, mDrawRect))
        return true;
    if (startBackground(mLib))
    {
        if (mLabel)
            mLabel->Draw(mLib);
        renderBackground(mLib, mDrawRect);
    }
    if (mPanel)
        mPanel->Draw(mLib);
    return true;
}
