// IControl: the base of every element of the editor page. It holds the control's rectangles, the
// parameter it is bound to, its normalised value with a default and a clamp range, its visibility,
// greyed and dirty state, and the text style of its in-place prompt. The graphics host (IGraphics)
// owns the controls, asks them whether they are dirty, lets them draw into its bitmap and routes
// mouse and key events to them. A control changed by the user pushes its value to the plug-in
// (IEffectBase::SetParameterFromGUI); a value set by the plug-in only marks it for redrawing.
//
// IKnobControl turns drags and the wheel into value changes (the base of dials and value boxes);
// IPanelControl fills its rectangle with one colour (the editor's background).
//
// Threads: main thread only (created, changed, drawn and clicked there). Pushing a value enters
// the plug-in's parameter road, which takes the plug-in mutex.
//
// Units: x, y are device pixels of the editor bitmap. Drag movements dX, dY arrive in thousandths
// of a point of pointer travel and the wheel amount d in thousandths of a wheel step. Key numbers:
// 0 space, 1 .. 4 the arrows up, down, left, right, 5 .. 14 the digits, 15 .. 40 the letters.
#pragma once

#include "framework/IEffectBase.h"
#include "framework/IEffectStructs.h"

#include <string>
#include <vector>

class IGraphics;

class IControl
{
public:
    // An auxiliary binding to a further parameter.
    struct AuxParam
    {
        double mValue = 0.0;     // normalised value last pushed by the plug-in
        int32_t mParamIdx = -1;  // the parameter
    };

    // Main thread, by the derived classes. plug may be null (the control then pushes nothing);
    // paramIdx -1 binds no parameter. The hit rectangle starts as the drawing rectangle.
    IControl(IEffectBase *plug, const IRECT &rect, int paramIdx = -1);
    IControl(const IControl &) = delete;
    IControl &operator=(const IControl &) = delete;

    // ---- Virtual operations, in the order of the interface. ----

    virtual ~IControl();
    // With the right button, PromptUserInput (); else nothing.
    virtual void OnMouseDown(int x, int y, IMouseMod *mod);
    virtual void OnMouseUp(int x, int y, IMouseMod *mod);                     // nothing
    virtual void OnMouseDrag(int x, int y, int dX, int dY, IMouseMod *mod);   // nothing
    // When a default exists, the value becomes the default and is pushed (SetDirty (true)).
    virtual void OnMouseDblClick(int x, int y, IMouseMod *mod);
    virtual void OnMouseWheel(int x, int y, IMouseMod *mod, int d);            // nothing
    // True when the control took the key. Base: false.
    virtual bool OnKeyDown(int x, int y, int key);
    virtual void OnMouseOver(int x, int y, IMouseMod *mod);                    // nothing
    virtual void OnMouseOut();                                                 // nothing
    // Draws the control into the host's bitmap, clipped to the host's mDrawClipRect. Returns true
    // when it drew.
    virtual bool Draw(IGraphics *graphics) = 0;
    // A value from the plug-in. The first one after creation becomes the default as well and asks
    // for no redraw; later ones that change the value mark the control dirty. Never pushed back.
    virtual void SetValueFromPlug(double value);
    // A value the user chose: when it differs, stored and pushed to the plug-in (SetDirty (true)).
    virtual void SetValueFromUserInput(double value);
    // The text of an in-place text field of a control that has no parameter. Base: nothing.
    virtual void TextFromTextEntry(const char *text);
    virtual void Hide(bool hide);       // mHidden := hide, then SetDirty (false)
    // mGrayed := gray; the blend weight 0.25 while greyed, else 1.0; then SetDirty (false).
    virtual void GrayOut(bool gray);
    virtual bool IsHit(int x, int y);   // mHitRect contains the point
    // Clamps the value to [mClampLow, mClampHigh], marks the control dirty and, with push, a
    // plug-in and a parameter, sends the value to the plug-in and updates the linked controls.
    virtual void SetDirty(bool pushToPlugin = true);
    virtual void SetClean();             // mDirtyFlag := false
    virtual bool IsDirty();              // mDirtyFlag
    virtual void OnGUIIdle();            // nothing
    // When the value differs from binding auxIndex's value, stores it and marks the control dirty.
    // An index outside the bindings is ignored.
    virtual void SetAuxParamValueFromPlug(int auxIndex, double value);

    // The text a linked value or name control shows (see mLinkedValueControl). A control that can
    // show a text returns true with it in *text; the base shows none and returns false.
    [[nodiscard]] virtual bool GetLinkedText(std::string *text) const;
    // Replaces that text; the base ignores it.
    virtual void SetLinkedText(const char *text);

    // ---- Other operations. ----

    // Asks the plug-in's graphics host for a value prompt for the bound parameter: a popup menu or
    // a text field over the drawing rectangle (parameters with display texts) or over a 40 x 16
    // rectangle centred on it. Nothing without a parameter, a plug-in, a host, or while
    // mPromptDisabled is set.
    void PromptUserInput();
    // The same over the given rectangle (null: nothing).
    void PromptUserInput(IRECT *rect);

    // Auxiliary bindings. Appends a binding with value 0.0.
    void AddAuxParam(int paramIdx);
    // Binding i; null outside the bindings.
    AuxParam *GetAuxParam(int i);
    // The position of the first binding of that parameter, or -1.
    int AuxParamIdx(int paramIdx) const;
    int NAuxParams() const { return int(mAuxBindings.size()); }
    // Passes every binding's value to the plug-in's SetParameterFromGUI, in binding order.
    void SetAllAuxParamsFromGUI();

    int ParamIdx() const { return mParamIndex; }
    IRECT *GetRECT() { return &mDrawRect; }
    IRECT *GetHitRECT() { return &mHitRect; }
    double GetValue() const { return mNormValue; }
    bool IsHidden() const { return mHidden; }
    bool IsGrayed() const { return mGrayed; }

    // ---- Fields. The host reads them and the toolkit and editor read or write them directly. ----

    int32_t mEntryMaxLength = 7;                 // most characters the in-place text field accepts
    IText mTextStyle;                            // style of the in-place text field
    IEffectBase *mPlugin = nullptr;              // not owned
    IRECT mDrawRect;                             // area the control draws in [pixels]
    IRECT mHitRect;                              // area that takes the mouse [pixels]
    int32_t mParamIndex = -1;                    // bound parameter; -1 none
    std::vector<AuxParam> mAuxBindings;          // auxiliary bindings
    double mNormValue = 0.0;                     // normalised value, 0 .. 1 after SetDirty
    double mDefaultNormValue = -1.0;             // normalised default; negative: none yet
    double mClampLow = 0.0;                      // lowest value SetDirty lets stand
    double mClampHigh = 1.0;                     // highest value SetDirty lets stand
    bool mDirtyFlag = true;                      // needs redrawing
    bool mHidden = false;                        // neither drawn nor hit
    bool mGrayed = false;                        // drawn inactive; no mouse unless mMouseEventsWhenGrayed
    bool mPromptDisabled = true;                 // PromptUserInput refuses while set
    bool mDblAsSingleClick = false;              // the host routes a double click to OnMouseDown
    bool mMouseOverWhenGrayed = false;           // hover events still arrive while greyed
    bool mMouseEventsWhenGrayed = false;         // mouse events still arrive while greyed
    IChannelBlend mBlend;                        // blend of the control's drawing
    IControl *mLinkedValueControl = nullptr;     // shows this control's parameter value; not owned
    IControl *mLinkedNameControl = nullptr;      // shows this control's parameter name; not owned
    std::string mToolTip;                        // tool-tip text ("" none)

private:
    // The display text for a linked control: built by SetDirty, replaced only when it changed.
    static void UpdateLinked(IControl *linked, const std::string &text);
};

// A control dragged vertically or horizontally and turned with the wheel.
class IKnobControl : public IControl
{
public:
    // Main thread. gearing divides every drag movement (larger: finer); the toolkit's dial and
    // value box pass kVertical and 4.0.
    IKnobControl(IEffectBase *plug, const IRECT &rect, int paramIdx = -1, EDirection direction = kVertical,
                 double gearing = 4.0);

    // The value moves by the movement over the control's extent in the drag axis over the
    // gearing (ten times finer with Control or Shift); upward and rightward drags raise it. Both
    // are in points: the extent is mDragExtent, or else the drawing rectangle's over the host's
    // display scale. An extent of 0 ignores the drag.
    void OnMouseDrag(int x, int y, int dX, int dY, IMouseMod *mod) override;
    // One wheel step (d = 1000) moves the value by 0.01, or by 0.001 with Control or Shift.
    void OnMouseWheel(int x, int y, IMouseMod *mod, int d) override;

    EDirection mDragDirection = kVertical;   // drag axis
    double mDragGearing = 4.0;               // drag divisor
    double mDragExtent = 0.0;                // what a drag is measured against [points]; 0: the
                                             // drawing rectangle's extent in the drag axis
};

// A control that fills its rectangle with one colour.
class IPanelControl : public IControl
{
public:
    IPanelControl(IEffectBase *plug, const IRECT &rect, const IColor &color);

    // Fills mDrawRect with mPanelColor through IGraphics::FillIRect with mBlend; returns true.
    bool Draw(IGraphics *graphics) override;

    IColor mPanelColor;   // the fill colour
};
