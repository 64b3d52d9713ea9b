// The toolkit's controls: the on/off button, the value box, the dial and the tab set, with the
// control layers they share and the text blocks, panels and parameter texts they are built from.
// Each control reads its look from a design scheme once, in its constructor (sizes, line widths,
// text styles, colours and shadows, every key looked up with the constructor's subscheme string),
// computes its drawing and hit rectangles at the drawing object's scale, and from then on draws
// itself into the graphics host's bitmap, anti-aliased and with drop shadows, clipped to the area
// the host redraws.
//
// Rectangles: a control's mDrawRect holds its shapes and, for each shape with a drop shadow, the
// "shadowed bounds" of that shape (Vexmora_shadowedBounds); both rectangles are in device pixels,
// left and top rounded down, right and bottom up (Vexmora_deviceRect).
//
// Ownership: the graphics host owns the controls from AttachControl on. A control keeps pointers
// to the scheme's colours, shadows and text styles and to the drawing object without owning them:
// both outlive it. A null scheme means DefaultDesignScheme; a null drawing object gives rectangles
// at scale 1 and a control that draws nothing.
//
// Units: points (the editor's unscaled pixels) unless said device pixels; angles in turns, 0 up,
// clockwise. Mouse positions arrive in device pixels, drag movements in thousandths of a point and
// wheel amounts in thousandths of a step (IControl.h).
//
// Threads: main thread only: constructed, drawn and clicked there. A control that pushes a value
// (SetDirty (true)) enters the plug-in's parameter road, which takes the plug-in mutex.
#pragma once

#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_LICE_Vec_Lib.h"
#include "Vexmora_Plugin_Common/Vexmora_UI/Vexmora_Design_Scheme.h"
#include "framework/IControl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IGraphics;
class IParam;

// ---- Geometry shared by the controls ----

// A box in points.
struct Vexmora_Box
{
    double x = 0.0;        // left [points]
    double y = 0.0;        // top [points]
    double width = 0.0;    // [points]
    double height = 0.0;   // [points]

    double right() const { return x + width; }
    double bottom() const { return y + height; }
    // The smallest box that holds both.
    Vexmora_Box unite(const Vexmora_Box &other) const;
    // d more on every side.
    Vexmora_Box grown(double d) const { return {x - d, y - d, width + 2.0 * d, height + 2.0 * d}; }
    bool operator==(const Vexmora_Box &) const = default;
};

// Main thread. The box a shadow of the box covers at a scale: with K the length of the shadow's
// kernel at that scale (kernelLengthAt), the box is moved by the offsets times the scale and
// grown by K - 1 on every side. Those are device-pixel amounts added to points, as the toolkit has
// always sized its rectangles: at scale 2 the box reaches further than the shadow does. The
// shadow, the scheme's shared object, is only read: its kernel stays as the last drawing left it.
Vexmora_Box Vexmora_shadowBox(const Vexmora_Box &box, const Vexmora_Shadow *shadow, double scale);
// The box united with its shadow's box; the box itself when the shadow is null.
Vexmora_Box Vexmora_shadowedBounds(const Vexmora_Box &box, const Vexmora_Shadow *shadow, double scale);
// The box in device pixels: left and top floor(v x scale), right and bottom ceil(v x scale),
// limited to the int32 range (NaN gives 0).
IRECT Vexmora_deviceRect(const Vexmora_Box &box, double scale);
// Main thread, at the start of a control's Draw: points the drawing object at the host's
// mDrawBitmap and clips it to the host's mDrawClipRect within the control's drawing rectangle (an
// empty clip when they do not overlap or either is empty). False, with nothing changed, when the
// drawing object, the host or its bitmap is missing.
[[nodiscard]] bool Vexmora_beginDraw(Vexmora_LICE_Vec_Lib *lib, IGraphics *graphics, const IRECT &drawRect);
// Main thread. The line height of a text style's font made at the style's own point size
// (whatever the display scale), from the style's cached font when it was made for that size, else
// made and cached; 0 for a null style or when no font can be made [points].
double Vexmora_lineHeight(Vexmora_Text *style);

// ---- Control layers ----

// The base that splits a control's drawing into static elements and moving ones. Every control of
// this program is built in draw-directly mode and nothing leaves it, so the static elements are
// drawn straight into the editor bitmap on every Draw, before the moving ones, and nothing is
// cached between draws.
class Vexmora_Control_Layers
{
public:
    Vexmora_Control_Layers() = default;

    // Whether the static elements must be drawn now. In draw-directly mode: always, and the
    // drawing object stays pointed at the editor bitmap.
    bool startBackground(Vexmora_LICE_Vec_Lib *lib);
    // Ends the static elements and clears background pending; in draw-directly mode it changes no
    // pixel.
    void renderBackground(Vexmora_LICE_Vec_Lib *lib, const IRECT &drawRect);

    bool backgroundPending() const { return mBackgroundPending; }
    bool drawsDirectly() const { return mDrawDirectly; }

protected:
    ~Vexmora_Control_Layers() = default;

private:
    bool mBackgroundPending = true;   // the static elements have not been drawn since construction
    bool mDrawDirectly = true;        // static elements go straight into the editor bitmap
};

// ---- Button ----

// The on/off button: a rounded handle with a drop shadow, an outline and a centred label. A click
// toggles the value between 0 and 1 and pushes it to the bound parameter; a double-click is two
// clicks (mDblAsSingleClick). The editor derives its add, remove, preset and file buttons from it.
//
// Label mode (the flag "ButtonLabelMode", true under the word "label", which nothing in this
// program uses): a square handle (as wide as it is high) with the label beside it, left-aligned
// and vertically centred in the background label colour, from x + height + text pad to x + width.
// Its drawing and hit rectangles cover the label's box too, so the label is drawn and a click on
// it toggles the button.
class Vexmora_Button : public IControl, public Vexmora_Control_Layers
{
public:
    // Main thread. paramIdx -1 binds no parameter; width or height of 0 or less take "ButtonWidth"
    // and "ButtonHeight". The label is the parameter's name (not copied), else "".
    Vexmora_Button(IEffectBase *plug, int paramIdx, Vexmora_LICE_Vec_Lib *lib, double x, double y, double width,
                   double height, const char *subscheme, const Vexmora_Design_Scheme *scheme);
    ~Vexmora_Button() override;

    // The value becomes 1 when it was 0 and 0 otherwise, then SetDirty (true). Position and
    // modifiers are ignored.
    void OnMouseDown(int x, int y, IMouseMod *mod) override;
    // Handle (on colour above 0.5, else off), outline, shadow, label; the inactive overlay when
    // greyed. Returns true.
    bool Draw(IGraphics *graphics) override;

    // The text drawn on the handle; not owned (the editor's buttons point it at their own text).
    const char *mLabel = "";

    double roundness() const { return mRoundness; }   // [points]
    Vexmora_Box handleBox() const;                    // the handle with its outline [points]

protected:
    Vexmora_LICE_Vec_Lib *mLib;            // the shared drawing object; not owned
    double mX, mY;                         // top left of the handle [points]
    double mWidth, mHeight;                // [points]
    double mTextPad;                       // "ButtonTextPad" (label mode) [points]
    double mRoundness;                     // corner radius [points]
    double mOutlineWidth;                  // "ButtonOutline" [points]
    Vexmora_Shadow *mShadow;               // "Button"; the scheme's
    Vexmora_Text *mLabelStyle;             // "Button"; the scheme's
    Vexmora_Color_Spec *mOnColor;          // "ButtonHandleOn"
    Vexmora_Color_Spec *mOffColor;         // "ButtonHandleOff"
    Vexmora_Color_Spec *mOutlineColor;     // "ButtonOutline"
    Vexmora_Color_Spec *mLabelColor;       // "ButtonHandleLabel"
    Vexmora_Color_Spec *mBackgroundLabelColor;   // "ButtonBackgroundLabel" (label mode)
    Vexmora_Color_Spec *mInactiveColor;    // "ButtonInactiveOverlay"
    bool mLabelMode;                       // "ButtonLabelMode"
};

// ---- Text blocks, panels and parameter texts ----

// One string in a box with a text style, a colour, an optional drop shadow and two alignments.
// A part of a control, not a control.
class Vexmora_Text_Helper_Block
{
public:
    // The text style, colour and shadow under the name, with the subscheme; an empty string.
    Vexmora_Text_Helper_Block(double x, double y, double width, double height, HTextAlign hAlign, VTextAlign vAlign,
                              const char *name, const char *subscheme, const Vexmora_Design_Scheme *scheme);

    void setText(const char *text) { mString = text ? text : ""; }   // copied
    const std::string &text() const { return mString; }
    // The text box united with its text shadow's box (shadowed bounds), or the text box alone.
    Vexmora_Box bounds(double scale) const;
    // The string in the text box, under the text shadow when there is one. An empty string (or a
    // null drawing object) draws nothing.
    void Draw(Vexmora_LICE_Vec_Lib *lib);

    const Vexmora_Box &textBox() const { return mTextBox; }
    Vexmora_Text *textStyle() const { return mTextStyle; }
    Vexmora_Color_Spec *textColor() const { return mTextColor; }

protected:
    Vexmora_Box mTextBox;                  // where the string is laid out [points]
    Vexmora_Text *mTextStyle;              // the scheme's; null draws no text
    Vexmora_Color_Spec *mTextColor;        // the scheme's; null: the drawing object's default
    Vexmora_Shadow *mTextShadow;           // the scheme's; null for none
    HTextAlign mHAlign;
    VTextAlign mVAlign;
    std::string mString;                   // what is drawn
};

// A text block on a rounded panel with an optional outline and drop shadow ("%sPanel",
// "%sPanelOutline", "%sPanelRoundness" with the prefix name).
class Vexmora_Text_Helper_Panel : public Vexmora_Text_Helper_Block
{
public:
    // The block under the prefix name itself, then setup with the same arguments.
    Vexmora_Text_Helper_Panel(double x, double y, double width, double height, double padX, double padY,
                              HTextAlign hAlign, VTextAlign vAlign, const char *prefix, const char *subscheme,
                              const Vexmora_Design_Scheme *scheme);

    // Panel box (x, y, width, height); the text box inset by min(width / 2, padX) at the sides and
    // min(height / 2, padY) at top and bottom; colours, shadow, outline width and roundness from
    // the scheme (a roundness beyond half the width or height is limited to it; a negative one is
    // half the height).
    void setup(double x, double y, double width, double height, double padX, double padY, HTextAlign hAlign,
               VTextAlign vAlign, const char *prefix, const char *subscheme, const Vexmora_Design_Scheme *scheme);
    // The panel box grown by half the outline width (0 when negative, counted even without an
    // outline colour), united with that box's panel shadow box and with the text block's bounds.
    Vexmora_Box bounds(double scale) const;
    // Shadow, fill and outline of the panel (each when it exists), then the text block; only the
    // text when there is neither a fill nor a visible outline.
    void Draw(Vexmora_LICE_Vec_Lib *lib);

    const Vexmora_Box &panelBox() const { return mPanelBox; }
    double roundness() const { return mRoundness; }
    double outlineWidth() const { return mOutlineWidth; }

protected:
    Vexmora_Box mPanelBox;                 // [points]
    double mPadLeft = 0.0;                 // text box inset at the left [points]
    double mPadRight = 0.0;                // at the right [points]
    double mPadVertical = 0.0;             // at top and bottom [points]
    Vexmora_Color_Spec *mPanelColor = nullptr;     // "%sPanel"; null: no fill
    Vexmora_Color_Spec *mOutlineColor = nullptr;   // "%sPanelOutline"; null: no outline
    Vexmora_Shadow *mPanelShadow = nullptr;        // "%sPanel"; null: none
    double mRoundness = 0.0;               // corner radius [points]
    double mOutlineWidth = 0.0;            // "%sPanelOutline" [points]
};

// A panel that shows the display text (and unit) of its control's parameter and asks the host for
// a new value: a popup menu for a parameter with display texts, an in-place text field for the
// others. In menu mode ("%sDrawTriangle" and a parameter with display texts) it draws a small
// menu triangle, and with "%sDrawSeparator" a separator line that splits the panel into a text
// part and a menu part ("%sFlipTriangle" puts the menu part at the left).
class Vexmora_Text_Helper_Param : public Vexmora_Text_Helper_Panel
{
public:
    // The panel over (x, y, width, height) with no padding under the prefix, the line height T of
    // its text style at the style's size, the menu geometry, and the hilite colours "%sHilite",
    // "%sPanelHilite" and "%sPanelOutlineHilite".
    Vexmora_Text_Helper_Param(IControl *control, double x, double y, double width, double height,
                              double promptPadding, HTextAlign hAlign, VTextAlign vAlign, const char *prefix,
                              const char *subscheme, const Vexmora_Design_Scheme *scheme);

    // The parameter's display text (with a space and its unit when "ShowUnits" and the unit is not
    // empty) on the panel, the separator and the triangle. Nothing when the control has no
    // parameter.
    void Draw(Vexmora_LICE_Vec_Lib *lib);
    // true: the hilite colours that exist replace the text, panel and outline colours; false: the
    // colours found at construction come back.
    void hilite(bool on);
    bool hilited() const { return mHilited; }
    // Asks the host for a new value of the parameter over the prompt rectangle (the control's
    // PromptUserInput): a popup menu or a text field. Nothing without a parameter.
    void promptUserInput(Vexmora_LICE_Vec_Lib *lib);
    // The same, only when the point (device pixels) lies in the panel's bounds and, in menu mode
    // with a separator, in the menu part; true when it prompted.
    [[nodiscard]] bool promptUserInput(Vexmora_LICE_Vec_Lib *lib, int x, int y);
    // The rectangle a prompt opens over at a scale [device pixels].
    IRECT promptRect(double scale);

    bool menu() const { return mMenu; }
    bool drawsSeparator() const { return mDrawSeparator; }
    double separatorX() const { return mSeparatorX; }   // [points]
    // The menu triangle, pointing down: (left, top), (apex, bottom), (right, top) [points].
    double triangleLeft() const { return mTriangleLeftX; }
    double triangleRight() const { return mTriangleRightX; }
    double triangleApex() const { return mTriangleApexX; }
    double triangleTop() const { return mTriangleTop; }
    double triangleBottom() const { return mTriangleBottom; }

private:
    IParam *param() const;   // the control's parameter, or null

    IControl *mControl;                    // whose parameter is shown; not owned
    double mPromptPadding;                 // between the text and the text field's edge [points]
    double mSeparatorX = 0.0;              // [points]
    bool mDrawSeparator = false;           // "%sDrawSeparator" in menu mode
    bool mMenu = false;                    // menu mode
    bool mFlipTriangle = false;            // "%sFlipTriangle" in menu mode
    bool mHilited = false;                 // the hilite colours are in place
    double mTriangleTop = 0.0, mTriangleBottom = 0.0;                          // [points]
    double mTriangleLeftX = 0.0, mTriangleRightX = 0.0, mTriangleApexX = 0.0;   // [points]
    Vexmora_Color_Spec *mHiliteText, *mHilitePanel, *mHiliteOutline;   // null when the scheme has none
    Vexmora_Color_Spec *mNormalText, *mNormalPanel, *mNormalOutline;   // those found at construction
    bool mShowUnits;                       // "ShowUnits"
};

// ---- Value box ----

// A rounded panel with the display text and unit of one parameter and its name in a strip above.
// For a parameter with display texts a click steps to the next entry (the last wraps to the first)
// or, in the menu part, opens a popup menu of the entries; other parameters are dragged like a
// knob (vertical, gearing 4, against the box's drawn height at scale 1 in points, mDragExtent, so
// that a drag moves it as far at every scale), and a click without a drag opens a text field, the
// text lit from the press until a value arrives or the field closes.
class Vexmora_Value : public IKnobControl, public Vexmora_Control_Layers
{
public:
    // Main thread. The panel over (x, y, width, height); the label strip of "ValueTextArea" above
    // it, holding the parameter's name when "ValueDrawLabel".
    Vexmora_Value(IEffectBase *plug, int paramIdx, Vexmora_LICE_Vec_Lib *lib, double x, double y, double width,
                  double height, const char *subscheme, const Vexmora_Design_Scheme *scheme);
    ~Vexmora_Value() override;

    // Shift with a default: back to the default. Display texts: a popup in the menu part, else the
    // next entry. Others: the text lights up. Each pushes the value (SetDirty (true)).
    void OnMouseDown(int x, int y, IMouseMod *mod) override;
    // After a drag: the text colour back, push. Display texts: nothing. Others: the text field.
    void OnMouseUp(int x, int y, IMouseMod *mod) override;
    void OnMouseDrag(int x, int y, int dX, int dY, IMouseMod *mod) override;   // the knob's drag
    void OnMouseDblClick(int x, int y, IMouseMod *mod) override;               // a press
    // The label, then the panel. Returns true.
    bool Draw(IGraphics *graphics) override;
    // The text colour back, then IControl's (stores and pushes a changed value).
    void SetValueFromUserInput(double value) override;
    // Also notices a text field of this box that closed without a value: the text colour comes
    // back and the box is redrawn.
    bool IsDirty() override;

    Vexmora_Text_Helper_Param *panel() const { return mPanel.get(); }
    Vexmora_Text_Helper_Block *label() const { return mLabel.get(); }

private:
    bool entryOpen();   // the host's text field is open for this box

    Vexmora_LICE_Vec_Lib *mLib;                        // not owned
    std::unique_ptr<Vexmora_Text_Helper_Param> mPanel; // the parameter's text
    std::unique_ptr<Vexmora_Text_Helper_Block> mLabel; // the parameter's name above the panel
    bool mDragged = false;                             // dragged since the last press
    double mTextArea;                                  // "ValueTextArea": height of the label strip [points]
    bool mAwaitingEntry = false;                       // opened a text field that has not answered yet
};

// ---- Tabs ----

// Sorts controls into numbered tabs and shows only those of the current tab, which follows the
// value of one parameter: tab = trunc(trunc(value) - minimum), limited to 0 .. the highest tab,
// round(maximum - minimum). A control attached to several tabs is shown whenever one of them is
// current and the tab set is shown.
class Vexmora_Tabs
{
public:
    struct TabItem
    {
        IControl *mControl;   // not owned (the host owns it)
        int32_t mTab;         // 0 .. highest tab
    };

    // The owner's Hide and SetDirty (for Vexmora_Invisible_Tabs, its own overrides).
    virtual void Hide(bool hide) = 0;
    virtual void SetDirty(bool push) = 0;

    // Main thread. Adds a control to a tab (limited to 0 .. the highest tab) and applies the
    // visibility with the current tab (the parameter is not read again).
    void attachControl(IControl *control, int tab);
    // Main thread. The owner's base SetDirty (push), then the current tab from the parameter, then
    // the visibility. The editor calls it after writing the parameter itself.
    void tabSetDirty(bool push);

    int currentTab() const { return mCurrentTab; }
    int highestTab() const { return mHighestTab; }
    const std::vector<TabItem> &items() const { return mItems; }

protected:
    // owner carries the tab set; the parameter is the plug-in's paramIdx (none: highest tab 0).
    Vexmora_Tabs(IControl *owner, IEffectBase *plug, int paramIdx);
    ~Vexmora_Tabs() = default;   // never deleted through its own type

    // Hides every item off the current tab, then shows or hides those on it as the owner is.
    void applyVisibility();
    // The owner's base Hide, which ends in the owner's SetDirty (false), then the visibility.
    void hideTabs(bool hide);

private:
    IParam *mTabParam;              // selects the tab; null without one
    IControl *mOwner;               // the control that carries the tab set; not owned
    std::vector<TabItem> mItems;    // in the order of attachment
    int32_t mCurrentTab = 0;        // 0 .. mHighestTab
    int32_t mHighestTab = 0;        // round(maximum - minimum) of the parameter; 0 without one
};

// The tab set as a control of its own, bound to the tab parameter: no surface, no mouse, empty
// rectangles; a changed value from the plug-in (SetValueFromPlug, then SetDirty (false)) re-applies
// the tabs.
class Vexmora_Invisible_Tabs : public IControl, public Vexmora_Tabs
{
public:
    // Main thread. Reads the current tab at once.
    Vexmora_Invisible_Tabs(IEffectBase *plug, int paramIdx);
    ~Vexmora_Invisible_Tabs() override;

    bool Draw(IGraphics *graphics) override;    // nothing; true
    void Hide(bool hide) override;              // the tab set and its controls
    void SetDirty(bool push = true) override;   // tabSetDirty (push)
};

// ---- Dial ----

// The rotary control: an outline ring with its shadow, a filled circle, an indicator segment from
// the reference angle to the value's, a line from the centre to the rim and a pointer with a tip,
// the parameter's display text in the middle and its name in a strip below. Drags and the wheel
// are the knob base's (vertical, gearing 4, ten times finer with Shift or Control; a drag measured
// against the dial's drawn height at scale 1 in points, mDragExtent, at every scale); Shift-click
// returns to the default; a double-click opens a text entry for the value, hiding the value text
// until a value arrives or the entry closes.
class Vexmora_Dial : public IKnobControl, public Vexmora_Control_Layers
{
public:
    // Main thread. Top-left corner at (x, y); the size comes from the scheme ("DialDiameter",
    // "DialTextArea"). subscheme may be null.
    Vexmora_Dial(IEffectBase *plug, int paramIdx, Vexmora_LICE_Vec_Lib *lib, double x, double y,
                 const char *subscheme, const Vexmora_Design_Scheme *scheme);
    ~Vexmora_Dial() override;

    // Shift with a default: back to the default, pushed. Otherwise nothing.
    void OnMouseDown(int x, int y, IMouseMod *mod) override;
    // Shift: the press. Otherwise the value text hides and the host's text entry (or popup) opens.
    void OnMouseDblClick(int x, int y, IMouseMod *mod) override;
    bool Draw(IGraphics *graphics) override;   // always true
    // The value text comes back, then IControl's (stores and pushes a changed value).
    void SetValueFromUserInput(double value) override;
    // Also notices a text entry of this dial that closed without a value: the value text comes
    // back and the dial is redrawn.
    bool IsDirty() override;

    // The value shown: for a boolean, integer or enumerated parameter (trunc(plain value) -
    // minimum) / (maximum - minimum), 0 for a range of no width; otherwise mNormValue.
    double shownValue() const;
    // The angle of the value shown [turns]: value x throw + start.
    double valueAngle() const { return shownValue() * mThrowAngle + mStartAngle; }
    bool prompting() const { return mPrompting; }

    double centreX() const { return mCentreX; }
    double centreY() const { return mCentreY; }
    double radius() const { return mRadius; }
    double pointerRadius() const { return mPointerRadius; }
    double tipDistance() const { return mTipDistance; }
    double promptHalfHeight() const { return mPromptHalfHeight; }
    double refValue() const { return mRefValue; }
    Vexmora_Text_Helper_Param *valueText() const { return mValueText.get(); }
    Vexmora_Text_Helper_Block *label() const { return mLabel.get(); }

private:
    bool entryOpen();   // the host's text entry is open for this dial

    Vexmora_LICE_Vec_Lib *mLib;            // not owned
    double mCentreX, mCentreY;             // x + r, y + r [points]
    double mRadius;                        // half "DialDiameter" [points]
    double mPointerRadius;                 // p r, p = min(0.99, "DialPointerRatio") [points]
    double mTipDistance;                   // pointer radius x max(1.01, min(1/p, "DialTipRatio")) [points]
    double mPointerAngle;                  // "DialPointerAngle": half-width of the tip [turns]
    double mRefValue;                      // "DialRefValue": where the indicator starts [normalised]
    double mStartAngle;                    // "DialStartAngle": angle of value 0 [turns]
    double mThrowAngle;                    // "DialThrowAngle": from value 0 to 1 [turns]
    double mTextArea;                      // "DialTextArea": the label strip [points]
    double mPromptHalfHeight;              // half the value style's line height + padding [points]
    double mOutlineWidth;                  // "DialOutline" [points]
    double mIndicatorLineWidth;            // "DialIndicatorLineWidth" [points]
    double mPointerOutlineWidth;           // "DialPointerOutline" [points]
    Vexmora_Shadow *mOutlineShadow;        // "DialOutline"
    Vexmora_Shadow *mPointerShadow;        // "DialPointer"
    Vexmora_Color_Spec *mIndicatorColor;   // "DialIndicator"
    Vexmora_Color_Spec *mCircleFillColor;  // "DialCircleFill"
    Vexmora_Color_Spec *mPointerFillColor; // "DialPointerFill"
    Vexmora_Color_Spec *mOutlineColor;     // "DialOutline"
    Vexmora_Color_Spec *mPointerOutlineColor;   // "DialPointerOutline"
    Vexmora_Color_Spec *mInactiveColor;    // "DialInactiveOverlay"
    std::unique_ptr<Vexmora_Text_Helper_Block> mLabel;      // the name below the knob
    std::unique_ptr<Vexmora_Text_Helper_Param> mValueText;  // the display text in the knob
    bool mPrompting = false;               // the value text is hidden while a text entry is open
};
