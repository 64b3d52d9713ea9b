// The geometry every control shares, the control layers, the button and the tab set.
#include "Vexmora_Plugin_Common/Vexmora_UI/Vexmora_Controls.h"

#include "framework/IGraphics.h"
#include "framework/IParam.h"

#include <algorithm>
#include <climits>
#include <cmath>

// ---- Geometry ----

Vexmora_Box Vexmora_Box::unite(const Vexmora_Box &other) const
{
    // An empty box is not skipped: its corner still stretches the union, so callers leave out
    // boxes without a positive width.
    const double left = std::min(x, other.x), top = std::min(y, other.y);
    return {left, top, std::max(right(), other.right()) - left, std::max(bottom(), other.bottom()) - top};
}

Vexmora_Box Vexmora_shadowBox(const Vexmora_Box &box, const Vexmora_Shadow *shadow, double scale)
{
    if (!shadow)
        return box;
    // A kernel of n taps reaches n - 1 places to either side of its centre. At scale 1 a blur of 4
    // gives 5 taps, an extent of 4 and a box 8 wider and higher.
    const double extent = double(shadow->kernelLengthAt(scale) - 1);
    return {box.x + shadow->mXOffset * scale - extent, box.y + shadow->mYOffset * scale - extent,
            box.width + 2.0 * extent, box.height + 2.0 * extent};
}

// The shape's own box stays in the union because an offset shadow need not cover it.
Vexmora_Box Vexmora_shadowedBounds(const Vexmora_Box &box, const Vexmora_Shadow *shadow, double scale)
{
    return shadow ? box.unite(Vexmora_shadowBox(box, shadow, scale)) : box;
}

namespace {

// Converting a double outside the int range is undefined, so the value is limited first. NaN needs
// its own test: it fails both comparisons and would reach the cast.
int32_t deviceEdge(double v)
{
    if (std::isnan(v))
        return 0;
    return v <= double(INT32_MIN) ? INT32_MIN : (v >= double(INT32_MAX) ? INT32_MAX : int32_t(v));
}

} // namespace

IRECT Vexmora_deviceRect(const Vexmora_Box &box, double scale)
{
    return IRECT(deviceEdge(std::floor(box.x * scale)), deviceEdge(std::floor(box.y * scale)),
                 deviceEdge(std::ceil(box.right() * scale)), deviceEdge(std::ceil(box.bottom() * scale)));
}

// On false nothing has been set and the caller must not paint. On true the bitmap and clip are
// this control's, but the colour is still the one last used.
bool Vexmora_beginDraw(Vexmora_LICE_Vec_Lib *lib, IGraphics *graphics, const IRECT &drawRect)
{
    if (!lib || !graphics || !graphics->GetDrawBitmap())
        return false;
    lib->setBitmap(graphics->GetDrawBitmap());
    lib->setClip(graphics->mDrawClipRect.OverlapRect(drawRect), true);
    return true;
}

// The result is in points, because the font is made at one pixel per point; it is 0 for a null
// style or when no font could be made.
double Vexmora_lineHeight(Vexmora_Text *style)
{
    if (!style)
        return 0.0;
    LICE_IFont *font = style->mCachedFont;
    // Drawing at another scale leaves its own font in the style: after text at scale 2, a 12 point
    // style holds the 24 pixel font, whose height would be twice too large here. The next draw
    // switches back in the same way, through the cache.
    if (!font || style->mCachedSize != style->mSize)
    {
        // A painter of scale 1: the font made for the style's own size, whatever the display scale.
        Vexmora_LICE_Text measurer;
        font = measurer.cacheFont(style, style->mSize);
    }
    return font ? double(font->GetLineHeight()) : 0.0;
}

// ---- Control layers ----

bool Vexmora_Control_Layers::startBackground(Vexmora_LICE_Vec_Lib *)
{
    // Only draw-directly mode exists: the static elements are drawn into the editor bitmap now.
    return mDrawDirectly || mBackgroundPending;
}

// Once the flag is cleared, startBackground returns true only through mDrawDirectly, until the
// flag is raised again.
void Vexmora_Control_Layers::renderBackground(Vexmora_LICE_Vec_Lib *, const IRECT &)
{
    mBackgroundPending = false;
}

// ---- Button ----

Vexmora_Button::Vexmora_Button(IEffectBase *plug, int paramIdx, Vexmora_LICE_Vec_Lib *lib, double x, double y,
                               double width, double height, const char *subscheme,
                               const Vexmora_Design_Scheme *scheme)
    : IControl(plug, IRECT(), paramIdx), mLib(lib), mX(x), mY(y)
{
    const Vexmora_Design_Scheme &d = scheme ? *scheme : DefaultDesignScheme;
    // A width or height that is zero, negative or NaN takes the scheme's dimension.
    mWidth = width > 0.0 ? width : d.findDimension("ButtonWidth", subscheme);
    mHeight = height > 0.0 ? height : d.findDimension("ButtonHeight", subscheme);
    mRoundness = d.findDimension("ButtonRoundness", subscheme);
    // A negative roundness selects fully round ends, a radius of 10 for a height of 20, so mHeight
    // must be settled before this.
    if (mRoundness < 0.0)
        mRoundness = mHeight / 2.0;
    mTextPad = d.findDimension("ButtonTextPad", subscheme);
    mLabelMode = d.findFlag("ButtonLabelMode", subscheme);
    mOutlineWidth = d.findDimension("ButtonOutline", subscheme);
    mShadow = d.findShadow("Button", subscheme);
    mLabelStyle = d.findText("Button", subscheme);
    mOnColor = d.findColor("ButtonHandleOn", subscheme);
    mOffColor = d.findColor("ButtonHandleOff", subscheme);
    mOutlineColor = d.findColor("ButtonOutline", subscheme);
    mLabelColor = d.findColor("ButtonHandleLabel", subscheme);
    mBackgroundLabelColor = d.findColor("ButtonBackgroundLabel", subscheme);
    mInactiveColor = d.findColor("ButtonInactiveOverlay", subscheme);

    // Both rectangles are worked out here for the scale the drawing object has now; Draw does not
    // recompute them.
    const double s = lib ? lib->getScale() : 1.0;
    const Vexmora_Box handle = handleBox();
    // The shadow enlarges only the drawn area; a click on it alone does not count as a hit.
    Vexmora_Box drawn = Vexmora_shadowedBounds(handle, mShadow, s), hit = handle;
    if (mLabelMode)
    {
        // In label mode the handle is a square of side mHeight and the label takes the rest: width
        // 100, height 20 and pad 4 leave a label 76 wide, starting 24 right of mX.
        const Vexmora_Box labelBox{mX + mHeight + mTextPad, mY, mWidth - mHeight - mTextPad, mHeight};
        if (labelBox.width > 0.0)
        {
            drawn = drawn.unite(labelBox);
            hit = hit.unite(labelBox);
        }
    }
    // Draw clips to this rectangle, so whatever the button paints must lie inside it.
    mDrawRect = Vexmora_deviceRect(drawn, s);
    mHitRect = Vexmora_deviceRect(hit, s);

    if (const IParam *param = plug ? plug->GetParam(paramIdx) : nullptr)
        mLabel = param->GetNameForHost();
    mDblAsSingleClick = true;
}

Vexmora_Button::~Vexmora_Button() = default;

// Grows the handle by half the outline on each side: x 10, width 40 and outline 2 give a box from
// 9 to 51. A negative outline counts as 0.
Vexmora_Box Vexmora_Button::handleBox() const
{
    const double w = std::max(0.0, mOutlineWidth);
    const double handleWidth = mLabelMode ? mHeight : mWidth;
    return {mX - w / 2.0, mY - w / 2.0, handleWidth + w, mHeight + w};
}

void Vexmora_Button::OnMouseDown(int, int, IMouseMod *)
{
    // A toggle by wrapping: 0 becomes 1, while 1 becomes 2 and falls back to 0.
    mNormValue += 1.0;
    if (mNormValue > 1.0)
        mNormValue = 0.0;
    SetDirty(true);
}

bool Vexmora_Button::Draw(IGraphics *graphics)
{
    if (!Vexmora_beginDraw(mLib, graphics, mDrawRect))
        return true;
    Vexmora_LICE_Vec_Lib &l = *mLib;
    const double handleWidth = mLabelMode ? mHeight : mWidth;
    // Fill and outline are recorded together and cast one shadow. The label and the grey overlay
    // come after renderShadow and so cast none.
    if (mShadow)
        l.startShadow(mShadow);
    l.setColor(mNormValue > 0.5 ? mOnColor : mOffColor);
    l.fillRoundRect(mX, mY, handleWidth, mHeight, mRoundness);
    l.setColor(mOutlineColor);
    l.frameRoundRect(mX, mY, handleWidth, mHeight, mRoundness, mOutlineWidth);
    if (mShadow)
        l.renderShadow(true);
    if (mLabelMode)
    {
        l.setColor(mBackgroundLabelColor);
        const double left = mX + mHeight + mTextPad;
        (void)l.text(mLabelStyle, mLabel, left, mY, mX + mWidth - left, mHeight, kHAlignLeft,
                     kVAlignCenter);   // no font: the label is left out, the button drawn
    }
    else
    {
        l.setColor(mLabelColor);
        (void)l.text(mLabelStyle, mLabel, mX, mY, mWidth, mHeight, kHAlignCenter,
                     kVAlignCenter);   // no font: the label is left out, the button drawn
    }
    // Painted last, so that it also covers a label lying on the handle; a label beside the handle
    // is not covered.
    if (mGrayed)
    {
        l.setColor(mInactiveColor);
        l.fillRoundRect(mX, mY, handleWidth, mHeight, mRoundness);
    }
    return true;
}

// ---- Tabs ----

Vexmora_Tabs::Vexmora_Tabs(IControl *owner, IEffectBase *plug, int paramIdx)
    : mTabParam(plug ? plug->GetParam(paramIdx) : nullptr), mOwner(owner)
{
    if (mTabParam)
    {
        // Tabs count from 0, so a parameter from 1 to 4 has 3 as its highest tab. A NaN range
        // fails the comparison below and gives 0.
        const double highest = std::round(mTabParam->mMaxValue - mTabParam->mMinValue);
        mHighestTab = highest > 0.0 ? int32_t(std::min(highest, double(INT32_MAX))) : 0;
    }
}

void Vexmora_Tabs::attachControl(IControl *control, int tab)
{
    if (!control)
        return;
    // An out-of-range tab goes to the nearest valid one, and the control is shown or hidden at
    // once.
    mItems.push_back({control, std::clamp<int32_t>(tab, 0, mHighestTab)});
    applyVisibility();
}

void Vexmora_Tabs::tabSetDirty(bool push)
{
    // The qualified call is essential: the owner's own SetDirty leads back here and would recurse
    // without end. It also comes before the parameter is read, so a value it pushes is the one the
    // tab is taken from.
    mOwner->IControl::SetDirty(push);
    mCurrentTab = 0;
    if (mTabParam)
    {
        // The tab is the whole part of the value, counted from the minimum: 2.7 with a minimum of
        // 1 gives tab 1.
        const double tab = std::trunc(std::trunc(mTabParam->mValue.load()) - mTabParam->mMinValue);
        // NaN and values below the minimum give tab 0; values above the maximum the highest tab.
        mCurrentTab = tab > 0.0 ? int32_t(std::min(tab, double(mHighestTab))) : 0;
    }
    applyVisibility();
}

// Hiding comes first, in a pass of its own, so that a control attached to several tabs ends up
// visible when any of them is current. Controls of the current tab follow the owner's hidden
// state.
void Vexmora_Tabs::applyVisibility()
{
    for (const TabItem &item : mItems)
        if (item.mTab != mCurrentTab)
            item.mControl->Hide(true);
    for (const TabItem &item : mItems)
        if (item.mTab == mCurrentTab)
            item.mControl->Hide(mOwner->mHidden);
}

// Hiding the owner hides all attached controls; showing it brings back only those of the current
// tab.
void Vexmora_Tabs::hideTabs(bool hide)
{
    // The base Hide stores the flag and calls the owner's SetDirty (false): the tab set's own, so
    // the tab is read again.
    mOwner->IControl::Hide(hide);
    applyVisibility();
}

Vexmora_Invisible_Tabs::Vexmora_Invisible_Tabs(IEffectBase *plug, int paramIdx)
    : IControl(plug, IRECT(), paramIdx), Vexmora_Tabs(this, plug, paramIdx)
{
    // Reads the starting tab, so that controls attached later are sorted against the parameter's
    // present value.
    tabSetDirty(false);
}

Vexmora_Invisible_Tabs::~Vexmora_Invisible_Tabs() = default;

bool Vexmora_Invisible_Tabs::Draw(IGraphics *) { return true; }

void Vexmora_Invisible_Tabs::Hide(bool hide) { hideTabs(hide); }

// Each SetDirty call on this control rereads the parameter, which is how a changed value switches
// the visible controls.
void Vexmora_Invisible_Tabs::SetDirty(bool push) { tabSetDirty(push); }
