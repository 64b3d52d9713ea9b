#include "framework/IGraphics.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>
#include <utility>

IGraphics::IGraphics(IEffectBase *plug, int width, int height, int frameRate)
    : mPlugin(plug), mPixelWidth(width), mPixelHeight(height), mFrameRate(frameRate > 0 ? frameRate : kDefaultFPS)
{
}

IGraphics::~IGraphics()
{
    mKeyCatcher.reset();
    DeleteControls(mControls);
    mDrawBitmap.reset();
}

void IGraphics::DeleteControls(std::vector<std::unique_ptr<IControl>> &controls)
{
    while (!controls.empty())
        controls.pop_back();
}

IControl *IGraphics::GetTextEntryControl() { return nullptr; }
bool IGraphics::WindowIsOpen() { return false; }
const char *IGraphics::GetGUIAPI() { return ""; }
void *IGraphics::OpenWindow(void *, void *, short, short) { return nullptr; }
void IGraphics::AttachSubWindow(void *) {}
void IGraphics::RemoveSubWindow() {}
void IGraphics::MoveMouseCursor(int, int) {}
void IGraphics::SetAllowMouseCursorFreeze(bool) {}

// ---- Controls ----

void IGraphics::PrepDraw()
{
    if (!mDrawBitmap)
        mDrawBitmap.reset(new (std::nothrow) LICE_SysBitmap());
    if (!mDrawBitmap || !mDrawBitmap->resize(mPixelWidth, mPixelHeight))
        std::fprintf(stderr, "couldn't allocate the editor bitmap of %d x %d pixels\n", mPixelWidth, mPixelHeight);
}

void IGraphics::AttachPanelBackground(const IColor *color)
{
    if (!color)
        return;
    std::unique_ptr<IControl> panel(new (std::nothrow) IPanelControl(mPlugin, IRECT(0, 0, mPixelWidth, mPixelHeight), *color));
    if (!panel)
    {
        std::fprintf(stderr, "couldn't allocate the editor's background panel\n");
        return;
    }
    mControls.insert(mControls.begin(), std::move(panel));
}

int IGraphics::AttachControl(IControl *control)
{
    if (!control)
        return -1;
    mControls.emplace_back(control);
    return NControls() - 1;
}

void IGraphics::SetKeyCatcher(IControl *control)
{
    if (control != mKeyCatcher.get())
        mKeyCatcher.reset(control);
}

void IGraphics::SetParameterFromPlug(int paramIndex, double value, bool normalized)
{
    if (!normalized)
    {
        const IParam *param = mPlugin ? mPlugin->GetParam(paramIndex) : nullptr;
        if (!param)
            return;
        value = param->GetNormalized(value);
    }
    for (const std::unique_ptr<IControl> &control : mControls)
    {
        if (control->mParamIndex == paramIndex)
            control->SetValueFromPlug(value);
        const int aux = control->AuxParamIdx(paramIndex);
        if (aux >= 0)
            control->SetAuxParamValueFromPlug(aux, value);
    }
}

// ---- Prompts ----

void IGraphics::PromptUserInput(IControl *control, IParam *param, IRECT *rect)
{
    if (!control || !param || !rect)
        return;

    const bool popup = param->mKind == IParam::kParamEnum ||
                       (param->mKind == IParam::kParamBool && param->GetNDisplayTexts() > 0);
    if (popup)
    {
        char current[IParam::kTextSize];
        param->GetDisplayForHost(param->mValue.load(), false, current, true);
        IPopupMenu menu;   // deletes its items when it goes, whatever was chosen
        for (int i = 0; i < param->GetNDisplayTexts(); i++)
        {
            const char *text = param->GetDisplayTextAtIdx(i);
            const int flags = std::strcmp(text, current) == 0 ? IPopupMenuItem::kItemChecked : IPopupMenuItem::kNoFlags;
            menu.AddItem(new IPopupMenuItem(text, flags));
        }
        IPopupMenu *chosen = CreateIPopupMenu(&menu, rect);
        if (chosen && chosen->GetChosenItemIdx() >= 0)
            control->SetValueFromUserInput(param->GetNormalized(double(chosen->GetChosenItemIdx())));
        return;
    }

    IText style = control->mTextStyle;
    char current[IParam::kTextSize];
    param->GetDisplayForHost(param->mValue.load(), false, current, false);
    CreateTextEntry(control, &style, rect, current, param);
}

namespace {

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool startsWithNoCase(const char *text, const char *word)
{
    for (; *word; text++, word++)
        if ((*text | 0x20) != *word)
            return false;
    return true;
}

enum class NumberText
{
    kNumber,      // a finite decimal number
    kNoNumber,    // no leading number
    kNonFinite    // an infinity or NaN spelled out, or a decimal beyond the range of a double
};

// The leading decimal number of the text in the C locale: blanks, a sign, digits with at most one
// point, an exponent. Hexadecimal numbers, "inf", "nan" and a locale's decimal comma are not
// numbers here, whatever the process locale is.
NumberText readLeadingDecimal(const char *text, double *value)
{
    const char *p = text;
    while (isCSpace(*p))
        p++;
    const char *start = p;
    if (*p == '+' || *p == '-')
        p++;
    if (startsWithNoCase(p, "inf") || startsWithNoCase(p, "nan"))
        return NumberText::kNonFinite;

    const char *digits = p;
    while (isDigit(*p))
        p++;
    bool any = p > digits;
    if (*p == '.')
    {
        const char *fraction = ++p;
        while (isDigit(*p))
            p++;
        any = any || p > fraction;
    }
    if (!any)
        return NumberText::kNoNumber;
    if (*p == 'e' || *p == 'E')
    {
        const char *q = p + 1;
        if (*q == '+' || *q == '-')
            q++;
        if (isDigit(*q))
        {
            while (isDigit(*q))
                q++;
            p = q;
        }
    }

    // The span holds nothing but a plain decimal now; strtod in the C locale reads it exactly,
    // whatever locale the process runs in.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const std::string number(start, p);
    const double v = cLocale ? strtod_l(number.c_str(), nullptr, cLocale) : std::strtod(number.c_str(), nullptr);
    if (!std::isfinite(v))
        return NumberText::kNonFinite;
    *value = v;
    return NumberText::kNumber;
}

} // namespace

void IGraphics::SetFromStringAfterPrompt(IControl *control, IParam *param, const char *text)
{
    if (!control || !param)
        return;
    if (!text)
        text = "";
    double value = 0.0;
    int mapped = 0;
    const bool listed = param->mKind == IParam::kParamBool || param->mKind == IParam::kParamEnum;
    if (listed && param->MapDisplayText(text, &mapped))
        value = mapped;
    else
    {
        // A field that was emptied, or holds no number, names no value: were it read as 0, a click
        // away from a cleared field would set the parameter's minimum (near silence for a level).
        if (readLeadingDecimal(text, &value) != NumberText::kNumber)
            return;
        if (param->mDisplayNegated)
            value = -value;
    }
    control->SetValueFromUserInput(param->GetNormalized(value));
}

// ---- Text ----

namespace {

// The host's fonts: one cache for the process, keyed by pixel size, style and face name, so that
// a rebuilt editor finds the fonts again. It deletes them at exit.
LICE_FontCache &hostFonts()
{
    static LICE_FontCache cache;
    return cache;
}

// Format flags of an IText's alignment: across by mAlign, centred down.
unsigned alignFlags(const IText &text)
{
    const unsigned across = text.mAlign == IText::kAlignNear  ? 0u
                            : text.mAlign == IText::kAlignFar ? unsigned(kTextRight)
                                                              : unsigned(kTextHCentre);
    return across | kTextVCentre;
}

} // namespace

LICE_IFont *IGraphics::CacheFont(IText *text)
{
    const double size = std::trunc(double(text->mSize) * mDisplayScale);
    const int pixels = !(size > 0.0) ? 0 : int(std::min(size, 4096.0));
    if (text->mCachedFont && text->mCachedSize == pixels)
        return text->mCachedFont;
    LICE_IFont *font = hostFonts().find(pixels, text->mStyle, text->mFontName);
    if (!font)
    {
        font = LICE_MakeFontForLineHeight(pixels, text->mStyle, text->mFontName);
        if (!font)
            return nullptr;
        if (!hostFonts().add(pixels, text->mStyle, text->mFontName, font))
        {
            delete font;   // not kept anywhere else: the style must not point to it
            return nullptr;
        }
    }
    text->mCachedFont = font;
    text->mCachedSize = pixels;
    return font;
}

bool IGraphics::MeasureIText(IText *text, char *str, IRECT *rect)
{
    if (!text || !str || !rect)
        return false;
    LICE_IFont *font = CacheFont(text);
    if (!font)
        return false;
    LICE_Rect extent;
    font->DrawText(nullptr, str, -1, &extent, kTextCalcRect);
    const int64_t w = extent.right, h = extent.bottom;
    int64_t x = rect->mLeft;
    if (text->mAlign == IText::kAlignFar)
        x = int64_t(rect->mRight) - w;
    else if (text->mAlign != IText::kAlignNear)
        x += (int64_t(rect->W()) - w) / 2;
    const int64_t y = rect->mTop + (int64_t(rect->H()) - h) / 2;
    auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    *rect = IRECT(clamp32(x), clamp32(y), clamp32(x + w), clamp32(y + h));
    return true;
}

bool IGraphics::DrawIText(IText *text, const char *str, IRECT *rect)
{
    if (!text || !str || !rect || !mDrawBitmap)
        return false;
    LICE_IFont *font = CacheFont(text);
    if (!font)
        return false;
    const IRECT clip = rect->OverlapRect(mDrawClipRect).OverlapRect(IRECT(0, 0, mDrawBitmap->getWidth(),
                                                                         mDrawBitmap->getHeight()));
    if (clip.IsEmpty() || clip.W() <= 0 || clip.H() <= 0)
        return true;
    font->SetTextColor(text->mColor.ToPixel());
    unsigned flags = alignFlags(*text) | kTextNoClip | kTextWriteAlpha;
    if ((text->mColor.mAlpha & 255) != 255)
        flags |= kTextUseColorAlpha;
    // Drawn into a view of the clip, with the rectangle moved into the view's coordinates.
    LICE_BitmapRegion region(mDrawBitmap.get(), clip.mLeft, clip.mTop, clip.W(), clip.H());
    LICE_Rect box{rect->mLeft - clip.mLeft, rect->mTop - clip.mTop, rect->mRight - clip.mLeft,
                  rect->mBottom - clip.mTop};
    font->DrawText(&region, str, -1, &box, flags);
    return true;
}

// ---- Drawing ----

bool IGraphics::FillIRect(const IColor *color, IRECT *rect, const IChannelBlend *blend)
{
    if (!color || !rect || !mDrawBitmap)
        return true;
    // The redraw rectangle may stick out of the bitmap; LICE_FillRect clips to the bitmap as well.
    const IRECT clip = rect->OverlapRect(mDrawClipRect);
    if (clip.IsEmpty())
        return true;

    const IChannelBlend plain;
    if (!blend)
        blend = &plain;
    int mode = LICE_BLIT_MODE_COPY | LICE_BLIT_USE_ALPHA;
    switch (blend->EffectiveMethod())
    {
    case IChannelBlend::kBlendCopy:
        mode = LICE_BLIT_MODE_COPY;
        break;
    case IChannelBlend::kBlendAdditive:
        mode = LICE_BLIT_MODE_ADD | LICE_BLIT_USE_ALPHA;
        break;
    case IChannelBlend::kBlendDodge:
        mode = LICE_BLIT_MODE_DODGE | LICE_BLIT_USE_ALPHA;
        break;
    default:
        break;
    }
    LICE_FillRect(mDrawBitmap.get(), clip.mLeft, clip.mTop, clip.W(), clip.H(), color->ToPixel(), blend->mBlendWeight, mode);
    return true;
}

bool IGraphics::IsDirty(IRECT *area)
{
    if (!area)
        return false;
    bool dirty = false;
    for (const std::unique_ptr<IControl> &control : mControls)
    {
        // A dirty control without a rectangle is passed over and stays dirty.
        if (control->IsDirty() && !control->mDrawRect.IsEmpty())
        {
            *area = area->UnionRect(control->mDrawRect);
            dirty = true;
        }
    }
    return dirty;
}

bool IGraphics::Draw(IRECT *area)
{
    if (mControls.empty())
        return true;
    if (!area)
        return false;

    if (mControls[0]->IsDirty())
    {
        // Full pass: everything that meets the area, back to front, clipped to it. A control only
        // partly inside is drawn but stays dirty.
        mDrawClipRect = *area;
        for (size_t i = 0; i < mControls.size(); i++)
        {
            IControl *control = mControls[i].get();
            if (!area->Overlaps(control->mDrawRect))
                continue;
            if (area->ContainsRect(control->mDrawRect))
                control->SetClean();
            if (i == 0 || !control->mHidden)
                control->Draw(this);
        }
    }
    else
    {
        // Partial pass: every dirty control inside the area is repainted with everything under
        // and over it, each clipped to the dirty control's rectangle. The control is cleaned
        // before it draws, so one that marks itself dirty while drawing stays dirty. A hidden
        // dirty control is not drawn: what lies under and over it erases it.
        for (size_t i = 1; i < mControls.size(); i++)
        {
            IControl *dirty = mControls[i].get();
            mDrawClipRect = dirty->mDrawRect;
            if (!dirty->IsDirty() || !area->ContainsRect(mDrawClipRect))
                continue;
            dirty->SetClean();
            for (size_t j = 0; j < mControls.size(); j++)
            {
                IControl *control = mControls[j].get();
                if (j == i)
                {
                    if (!control->mHidden)
                        control->Draw(this);
                }
                else if (control->mDrawRect.Overlaps(mDrawClipRect) && (j == 0 || !control->mHidden))
                    control->Draw(this);
            }
        }
    }
    return DrawScreen(area);
}

// ---- Events ----

int IGraphics::HitTest(int x, int y, bool hover)
{
    for (size_t i = mControls.size(); i-- > 0;)
    {
        IControl *control = mControls[i].get();
        if (control->mHidden)
            continue;
        if (control->mGrayed && !(hover ? control->mMouseOverWhenGrayed : control->mMouseEventsWhenGrayed))
            continue;
        if (control->IsHit(x, y))
            return int(i);
    }
    return -1;
}

int IGraphics::CapturedOrHit(int x, int y, bool hover)
{
    // The captured index is checked against the list: a stale one never reaches past it.
    if (mCapturedControl >= 0 && mCapturedControl < NControls())
        return mCapturedControl;
    return HitTest(x, y, hover);
}

void IGraphics::ReleaseMouseCapture()
{
    mCapturedControl = -1;
    mLastMouseX = -1;
    mLastMouseY = -1;
}

void IGraphics::OnMouseDown(int x, int y, IMouseMod *mod)
{
    ReleaseMouseCapture();
    const int i = HitTest(x, y, false);
    if (i < 0)
        return;
    IControl *control = mControls[size_t(i)].get();
    mCapturedControl = i;
    mLastMouseX = x;
    mLastMouseY = y;
    if (control->mParamIndex >= 0 && mPlugin)
        mPlugin->BeginInformHostOfParamChange(control->mParamIndex);
    control->OnMouseDown(x, y, mod);
}

void IGraphics::OnMouseUp(int x, int y, IMouseMod *mod)
{
    const int i = CapturedOrHit(x, y, false);
    mLastMouseX = x;
    mLastMouseY = y;
    if (i >= 0)
    {
        mControls[size_t(i)]->OnMouseUp(x, y, mod);
        // The handler may have changed the list: look the control up again.
        if (IControl *control = GetControl(i); control && control->mParamIndex >= 0 && mPlugin)
            mPlugin->EndInformHostOfParamChange(control->mParamIndex);
    }
    ReleaseMouseCapture();
}

void IGraphics::OnMouseDrag(int x, int y, int dX, int dY, IMouseMod *mod)
{
    if ((dX == 0 && dY == 0) || mCapturedControl < 0 || mCapturedControl >= NControls())
        return;
    mLastMouseX = x;
    mLastMouseY = y;
    mControls[size_t(mCapturedControl)]->OnMouseDrag(x, y, dX, dY, mod);
}

void IGraphics::OnMouseDrag(int x, int y, IMouseMod *mod)
{
    if (mCapturedControl < 0 || mCapturedControl >= NControls() || (x == mLastMouseX && y == mLastMouseY))
        return;
    const int dX = x - mLastMouseX, dY = y - mLastMouseY;
    mLastMouseX = x;
    mLastMouseY = y;
    mControls[size_t(mCapturedControl)]->OnMouseDrag(x, y, dX, dY, mod);
}

bool IGraphics::OnMouseDblClick(int x, int y, IMouseMod *mod)
{
    ReleaseMouseCapture();
    const int i = HitTest(x, y, false);
    if (i < 0)
        return false;
    IControl *control = mControls[size_t(i)].get();
    if (control->mDblAsSingleClick)
    {
        // A second press of a button: a click like the first, without a new begin notice.
        mCapturedControl = i;
        mLastMouseX = x;
        mLastMouseY = y;
        control->OnMouseDown(x, y, mod);
        return true;
    }
    control->OnMouseDblClick(x, y, mod);
    return false;
}

void IGraphics::OnMouseWheel(int x, int y, IMouseMod *mod, int d)
{
    const int i = CapturedOrHit(x, y, false);
    if (i >= 0)
        mControls[size_t(i)]->OnMouseWheel(x, y, mod, d);
}

bool IGraphics::OnMouseOver(int x, int y, IMouseMod *mod)
{
    if (!mTrackHover)
        return false;
    const int i = CapturedOrHit(x, y, true);
    if (i >= 0)
    {
        mLastMouseX = x;
        mLastMouseY = y;
        mControls[size_t(i)]->OnMouseOver(x, y, mod);
        if (mHoveredControl != i)
        {
            if (IControl *previous = GetControl(mHoveredControl))
                previous->OnMouseOut();
        }
        mHoveredControl = i;
    }
    return mTrackHover;
}

bool IGraphics::OnKeyDown(int x, int y, int key)
{
    const int i = CapturedOrHit(x, y, false);
    if (i > 0)
        return mControls[size_t(i)]->OnKeyDown(x, y, key);
    return mKeyCatcher ? mKeyCatcher->OnKeyDown(x, y, key) : false;
}

// ---- Rebuild ----

void IGraphics::Resize(int width, int height)
{
    std::vector<std::unique_ptr<IControl>> old = std::move(mControls);

    mPixelWidth = width;
    mPixelHeight = height;
    mCapturedControl = -1;
    mHoveredControl = -1;
    mLastMouseX = -1;
    mLastMouseY = -1;

    mControls.clear();   // nothing deleted yet: the old controls live on in old
    mDrawBitmap.reset();
    PrepDraw();

    if (mPlugin)
    {
        // Ends in the plug-in's OnWindowResize, which attaches the new controls to this host.
        mPlugin->ResizeGraphics(int(width / mDisplayScale), int(height / mDisplayScale));
        // A thread that holds the plug-in mutex now (the loading thread, say, touching a control
        // of the old page) is waited for before anything is deleted.
        std::recursive_mutex &mutex = mPlugin->GetMutex();
        mutex.lock();
        mutex.unlock();
    }
    DeleteControls(old);
}
