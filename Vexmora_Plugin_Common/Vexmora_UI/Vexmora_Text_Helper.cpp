// Text blocks, panels and parameter texts: the text parts of the value box and the dial.
#include "Vexmora_Plugin_Common/Vexmora_UI/Vexmora_Controls.h"

#include "framework/IParam.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// A null scheme falls back to DefaultDesignScheme, so the constructors and setup can look entries
// up without testing the pointer each time.
const Vexmora_Design_Scheme &schemeOr(const Vexmora_Design_Scheme *scheme)
{
    return scheme ? *scheme : DefaultDesignScheme;
}

// A composed key: the prefix name followed by a suffix ("Value" + "PanelOutline").
std::string key(const char *prefix, const char *suffix) { return std::string(prefix ? prefix : "") + suffix; }

} // namespace

// ---- Block ----

Vexmora_Text_Helper_Block::Vexmora_Text_Helper_Block(double x, double y, double width, double height,
                                                     HTextAlign hAlign, VTextAlign vAlign, const char *name,
                                                     const char *subscheme, const Vexmora_Design_Scheme *scheme)
    : mTextBox{x, y, width, height}, mHAlign(hAlign), mVAlign(vAlign)
{
    const Vexmora_Design_Scheme &d = schemeOr(scheme);
    // One name serves three separate lookups, so a single scheme name styles the text, its colour
    // and its shadow together.
    mTextStyle = d.findText(name, subscheme);
    mTextColor = d.findColor(name, subscheme);
    mTextShadow = d.findShadow(name, subscheme);
}

// The text box counts in full, whatever string it holds, so the area does not change when the text
// does.
Vexmora_Box Vexmora_Text_Helper_Block::bounds(double scale) const
{
    return Vexmora_shadowedBounds(mTextBox, mTextShadow, scale);
}

void Vexmora_Text_Helper_Block::Draw(Vexmora_LICE_Vec_Lib *lib)
{
    // Leaving before startShadow matters: every shadow started below is also rendered, and an
    // empty string opens none.
    if (!lib || mString.empty())
        return;
    if (mTextShadow)
        lib->startShadow(mTextShadow);
    lib->setColor(mTextColor);
    // No font: the text is left out and the rest of the control drawn; the text layer says so once.
    (void)lib->text(mTextStyle, mString.c_str(), mTextBox.x, mTextBox.y, mTextBox.width, mTextBox.height, mHAlign,
                    mVAlign);
    if (mTextShadow)
        lib->renderShadow(true);
}

// ---- Panel ----

Vexmora_Text_Helper_Panel::Vexmora_Text_Helper_Panel(double x, double y, double width, double height, double padX,
                                                     double padY, HTextAlign hAlign, VTextAlign vAlign,
                                                     const char *prefix, const char *subscheme,
                                                     const Vexmora_Design_Scheme *scheme)
    : Vexmora_Text_Helper_Block(x, y, width, height, hAlign, vAlign, prefix, subscheme, scheme)
{
    // The base constructor has already looked up the text style, colour and shadow under the bare
    // prefix. setup adds the panel's own entries and replaces the full-size text box with the
    // padded one.
    setup(x, y, width, height, padX, padY, hAlign, vAlign, prefix, subscheme, scheme);
}

void Vexmora_Text_Helper_Panel::setup(double x, double y, double width, double height, double padX, double padY,
                                      HTextAlign hAlign, VTextAlign vAlign, const char *prefix, const char *subscheme,
                                      const Vexmora_Design_Scheme *scheme)
{
    const Vexmora_Design_Scheme &d = schemeOr(scheme);
    mHAlign = hAlign;
    mVAlign = vAlign;
    mPadLeft = mPadRight = padX;
    mPadVertical = padY;
    mPanelBox = {x, y, width, height};
    // Padding is held to half the size, so the text box can shrink to nothing but never gets a
    // negative size. With width 10 and padX 8, l is 5 and the text width 0.
    const double l = std::min(width / 2.0, padX), v = std::min(height / 2.0, padY);
    mTextBox = {x + l, y + v, width - 2.0 * l, height - 2.0 * v};

    // With the prefix "Value" the entries read here are "ValuePanel" and "ValuePanelOutline". The
    // outline name gives both a colour and a width.
    const std::string panel = key(prefix, "Panel"), outline = key(prefix, "PanelOutline");
    mPanelColor = d.findColor(panel.c_str(), subscheme);
    mPanelShadow = d.findShadow(panel.c_str(), subscheme);
    mOutlineColor = d.findColor(outline.c_str(), subscheme);
    mOutlineWidth = d.findDimension(outline.c_str(), subscheme);

    mRoundness = d.findDimension(key(prefix, "PanelRoundness").c_str(), subscheme);
    // The radius is limited to half of each side in turn. A 40 by 20 panel with roundness 15
    // passes the width test (30 against 40) but not the height test (30 against 20), and ends at
    // 10.
    if (2.0 * mRoundness > width)
        mRoundness = width / 2.0;
    if (2.0 * mRoundness > height)
        mRoundness = height / 2.0;
    // A negative roundness is a request for fully round ends: half the height, whatever the height
    // is.
    if (mRoundness < 0.0)
        mRoundness = height / 2.0;
}

Vexmora_Box Vexmora_Text_Helper_Panel::bounds(double scale) const
{
    // The outline is counted as centred on the panel's edge, so half its width lies outside: a
    // width of 2 adds 1 on each side. A negative width adds nothing.
    const Vexmora_Box grown = mPanelBox.grown(std::max(0.0, mOutlineWidth) / 2.0);
    return Vexmora_shadowedBounds(grown, mPanelShadow, scale).unite(Vexmora_Text_Helper_Block::bounds(scale));
}

void Vexmora_Text_Helper_Panel::Draw(Vexmora_LICE_Vec_Lib *lib)
{
    if (!lib)
        return;
    // An outline needs both a width and a colour. With neither fill nor outline the shadow is
    // skipped too, and just the text is drawn.
    const bool outline = mOutlineWidth != 0.0 && mOutlineColor;
    if (mPanelColor || outline)
    {
        const Vexmora_Box &p = mPanelBox;
        // Fill and outline are drawn between one startShadow and one renderShadow, so they cast a
        // single shadow as one shape. The text comes after it, on top, with its own shadow.
        if (mPanelShadow)
            lib->startShadow(mPanelShadow);
        if (mPanelColor)
        {
            lib->setColor(mPanelColor);
            lib->fillRoundRect(p.x, p.y, p.width, p.height, mRoundness);
        }
        if (outline)
        {
            lib->setColor(mOutlineColor);
            lib->frameRoundRect(p.x, p.y, p.width, p.height, mRoundness, mOutlineWidth);
        }
        if (mPanelShadow)
            lib->renderShadow(true);
    }
    Vexmora_Text_Helper_Block::Draw(lib);
}

// ---- Param ----

Vexmora_Text_Helper_Param::Vexmora_Text_Helper_Param(IControl *control, double x, double y, double width,
                                                     double height, double promptPadding, HTextAlign hAlign,
                                                     VTextAlign vAlign, const char *prefix, const char *subscheme,
                                                     const Vexmora_Design_Scheme *scheme)
    : Vexmora_Text_Helper_Panel(x, y, width, height, 0.0, 0.0, hAlign, vAlign, prefix, subscheme, scheme),
      mControl(control), mPromptPadding(promptPadding)
{
    const Vexmora_Design_Scheme &d = schemeOr(scheme);
    const double t = Vexmora_lineHeight(mTextStyle);
    // hilite overwrites the current colours, so the unlit ones are kept here for it to put back.
    // They have to be saved before the first hilite call.
    mNormalText = mTextColor;
    mNormalPanel = mPanelColor;
    mNormalOutline = mOutlineColor;
    const bool drawTriangle = d.findFlag(key(prefix, "DrawTriangle").c_str(), subscheme);
    mHiliteText = d.findColor(key(prefix, "Hilite").c_str(), subscheme);
    mHilitePanel = d.findColor(key(prefix, "PanelHilite").c_str(), subscheme);
    mHiliteOutline = d.findColor(key(prefix, "PanelOutlineHilite").c_str(), subscheme);
    mShowUnits = d.findFlag("ShowUnits", subscheme);

    mPadLeft = mPadRight = mPadVertical = 0.0;
    mTextBox = mPanelBox;

    const IParam *p = param();
    // Whether there is a menu part is settled here, once. Without a triangle flag, a parameter or
    // display texts, the text keeps the whole panel and the menu entries are not read.
    if (!drawTriangle || !p || p->GetNDisplayTexts() == 0)
        return;
    mMenu = true;
    mDrawSeparator = d.findFlag(key(prefix, "DrawSeparator").c_str(), subscheme);
    mFlipTriangle = d.findFlag(key(prefix, "FlipTriangle").c_str(), subscheme);
    // The triangle scales with the text's line height t: a ratio of 0.5 and a line height of 12
    // give 6.
    const double tw = d.findDimension("MenuTriangleWidthRatio", subscheme) * t;
    const double th = d.findDimension("MenuTriangleHeightRatio", subscheme) * t;

    // How far the panel's rounded corner pushes the menu part in at the triangle's height.
    const double r = mRoundness, h = mPanelBox.height;
    // The inset is the whole roundness when the triangle is higher than the panel, and 0 when the
    // straight part of the side is at least as high as the triangle. With h 20, r 4 and th 6 the
    // straight part is 12, so the inset is 0.
    double inset;
    if (th > h)
        inset = r;
    else if (h - 2.0 * r >= th)
        inset = 0.0;
    else
    {
        // A panel much lower than its roundness and triangle call for has no root here: the whole
        // roundness then.
        const double root = r * r - th * th / 4.0 - h / 2.0 - r;
        inset = root >= 0.0 ? r - std::sqrt(root) : r;
    }
    // The 18 is a gap of 9 on each side of the triangle. For a panel from 0 to 100 with tw 8 and
    // no inset, menuWidth is 26, the separator is at 74, the triangle runs from 83 to 91, and the
    // text from 9 to 65.
    const double menuWidth = 18.0 + tw + inset;
    mSeparatorX = mFlipTriangle ? mPanelBox.x + menuWidth : mPanelBox.right() - menuWidth;
    mTriangleTop = mPanelBox.y + (h - th) / 2.0;
    mTriangleBottom = mTriangleTop + th;
    mTriangleLeftX = mFlipTriangle ? mSeparatorX - (9.0 + tw) : mSeparatorX + 9.0;
    mTriangleRightX = mTriangleLeftX + tw;
    mTriangleApexX = mTriangleLeftX + tw / 2.0;
    mPadLeft = mFlipTriangle ? menuWidth + 9.0 : 9.0;
    mPadRight = mFlipTriangle ? 9.0 : menuWidth + 9.0;
    mPadVertical = 0.0;
    // Each side is limited to half the panel on its own, so a narrow panel leaves a text box of
    // small or zero width, not a negative one.
    const double l = std::min(mPanelBox.width / 2.0, mPadLeft), rr = std::min(mPanelBox.width / 2.0, mPadRight);
    mTextBox = {mPanelBox.x + l, mPanelBox.y, mPanelBox.width - l - rr, mPanelBox.height};
}

IParam *Vexmora_Text_Helper_Param::param() const
{
    return mControl && mControl->mPlugin ? mControl->mPlugin->GetParam(mControl->mParamIndex) : nullptr;
}

// The text is built afresh on every Draw from the value the parameter holds, not from the
// control's position, and must be set before the panel draws because the base class prints
// mString.
void Vexmora_Text_Helper_Param::Draw(Vexmora_LICE_Vec_Lib *lib)
{
    const IParam *p = param();
    if (!p || !lib)
        return;
    char text[256];
    p->GetDisplayForHost(p->mValue.load(), false, text, true);
    const char *unit = p->GetLabelForHost();
    if (mShowUnits && *unit)
    {
        const size_t used = std::strlen(text);
        // The unit is written over the terminating zero, and the size passed is what is left of
        // the buffer, so a long unit is cut off rather than overrunning it. "3.5" with the unit
        // "dB" becomes "3.5 dB".
        std::snprintf(text + used, sizeof(text) - used, " %s", unit);
    }
    setText(text);
    Vexmora_Text_Helper_Panel::Draw(lib);

    if (mDrawSeparator && mOutlineWidth != 0.0 && mOutlineColor)
    {
        // Separator and triangle use the saved normal colours, so the menu part stays unlit while
        // the rest of the panel is hilited.
        lib->setColor(mNormalOutline);
        lib->line(mSeparatorX, mPanelBox.y, mSeparatorX, mPanelBox.bottom(), mOutlineWidth);
    }
    if (mMenu)
    {
        if (mTextShadow)
            lib->startShadow(mTextShadow);
        lib->setColor(mNormalText);
        lib->fillTriangle(mTriangleLeftX, mTriangleTop, mTriangleApexX, mTriangleBottom, mTriangleRightX, mTriangleTop);
        if (mTextShadow)
            lib->renderShadow(true);
    }
}

// Changes colours only; the caller has to mark the control dirty, as Vexmora_Value does. Lighting
// twice is harmless, since the normal colours are stored apart.
void Vexmora_Text_Helper_Param::hilite(bool on)
{
    mHilited = on;
    if (on)
    {
        // A hilite colour that is not set leaves the current one in place, so a scheme may light
        // just some of the three.
        if (mHiliteText)
            mTextColor = mHiliteText;
        if (mHilitePanel)
            mPanelColor = mHilitePanel;
        if (mHiliteOutline)
            mOutlineColor = mHiliteOutline;
        return;
    }
    mTextColor = mNormalText;
    mPanelColor = mNormalPanel;
    mOutlineColor = mNormalOutline;
}

// Works in unscaled points and converts to device pixels in the last step.
IRECT Vexmora_Text_Helper_Param::promptRect(double scale)
{
    const IParam *p = param();
    const double t = Vexmora_lineHeight(mTextStyle);
    const double pad = mPromptPadding;
    const bool texts = p && p->GetNDisplayTexts() != 0;
    double x = mPanelBox.x + mPadLeft;
    const double width = mPanelBox.width - mPadLeft - mPadRight;
    // With display texts the rectangle only places the popup, so it has no height. A typed entry
    // gets one text line plus the padding above and below.
    const double height = texts ? 0.0 : 2.0 * pad + t;
    // Start value for an entry whose middle lies 1 above the panel's top edge; the switch then
    // moves it down to the text line. Centred in a panel of height 20, the middle ends up at 9.
    double y = mPanelBox.y - (pad + t / 2.0 + 1.0);
    switch (mVAlign)
    {
    case kVAlignTop:
        y += t / 2.0;
        break;
    case kVAlignCenter:
        y += mPanelBox.height / 2.0;
        break;
    default:
        y += mPanelBox.height - t / 2.0;
        break;
    }
    if (texts && mDrawSeparator)
    {
        // The popup opens below the panel, from the menu part's edge.
        y = mPanelBox.bottom();
        x = mFlipTriangle ? mPanelBox.x : mSeparatorX;
    }
    return Vexmora_deviceRect({x, y, width, height}, scale);
}

void Vexmora_Text_Helper_Param::promptUserInput(Vexmora_LICE_Vec_Lib *lib)
{
    if (!param() || !mControl)
        return;
    IRECT rect = promptRect(lib ? lib->getScale() : 1.0);
    // A style or alignment outside 0 to 2 is replaced, by 0 for the style and 1 for the alignment.
    // The text style goes to the control before the prompt opens.
    const int32_t style = mTextStyle && mTextStyle->mStyle >= 0 && mTextStyle->mStyle <= 2 ? mTextStyle->mStyle : 0;
    const int32_t align = mHAlign >= 0 && mHAlign <= 2 ? int32_t(mHAlign) : 1;
    mControl->mTextStyle = IText(mTextStyle ? mTextStyle->mSize : 10, DEFAULT_TEXT_COLOR,
                                 mTextStyle ? mTextStyle->mFontName : nullptr, style, align, 0, 0,
                                 DEFAULT_TEXT_ENTRY_BGCOLOR, DEFAULT_TEXT_ENTRY_FGCOLOR);
    mControl->mPromptDisabled = false;
    mControl->PromptUserInput(&rect);
}

// Returns false when the click is not on the part that opens the prompt; Vexmora_Value then steps
// to the next entry instead. True means the prompt was asked for, not that an entry opened.
bool Vexmora_Text_Helper_Param::promptUserInput(Vexmora_LICE_Vec_Lib *lib, int x, int y)
{
    const double s = lib ? lib->getScale() : 1.0;
    if (!Vexmora_deviceRect(bounds(s), s).ContainsPoint(x, y))
        return false;
    if (mDrawSeparator)
    {
        // The click is in device pixels, so the separator is scaled to match. At 74 and scale 2 it
        // lies at 148: unflipped, x 147 belongs to the text and 148 to the menu. Without a
        // separator the whole area opens the prompt.
        const double separator = mSeparatorX * s;
        if (mFlipTriangle ? !(x < separator) : !(x >= separator))
            return false;
    }
    promptUserInput(lib);
    return true;
}
