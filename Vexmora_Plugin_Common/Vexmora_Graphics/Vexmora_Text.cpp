#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_Text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

Vexmora_FontStorage Vexmora_fontCache VEXMORA_INIT_FONT_CACHE;

Vexmora_Text::Vexmora_Text(const char *fontName, int32_t size, int32_t style) : mSize(size), mStyle(style)
{
    std::memset(mFontName, 0, sizeof(mFontName));
    std::strncpy(mFontName, fontName ? fontName : "Helvetica", kNameSize - 1);
}

LICE_IFont *Vexmora_FontStorage::find(const Vexmora_Text *style)
{
    return style ? mFonts.find(style->mCachedSize, style->mStyle, style->mFontName) : nullptr;
}

bool Vexmora_FontStorage::add(LICE_IFont *font, const Vexmora_Text *style)
{
    return style && mFonts.add(style->mCachedSize, style->mStyle, style->mFontName, font);
}

int32_t Vexmora_LICE_Text::pixelSize(int32_t size, double scale)
{
    const double v = std::trunc(double(size) * scale);
    return !(v > 0.0) ? 0 : int32_t(std::min(v, 4096.0));
}

LICE_IFont *Vexmora_LICE_Text::cacheFont(Vexmora_Text *style)
{
    if (!style)
        return nullptr;
    if (LICE_IFont *found = Vexmora_fontCache.find(style))
    {
        style->mCachedFont = found;
        return found;
    }
    LICE_IFont *font = LICE_MakeFontForLineHeight(style->mCachedSize, style->mStyle, style->mFontName);
    if (!font)
        return nullptr;
    // A failed entry leaves the font with the style alone; it then lives until the process ends.
    (void)Vexmora_fontCache.add(font, style);
    style->mCachedFont = font;
    return font;
}

LICE_IFont *Vexmora_LICE_Text::cacheFont(Vexmora_Text *style, int32_t pixelSize)
{
    if (!style)
        return nullptr;
    const int32_t former = style->mCachedSize;
    style->mCachedSize = pixelSize;
    LICE_IFont *font = cacheFont(style);
    if (!font)
        style->mCachedSize = former;
    return font;
}

namespace {

// A colour channel 0 .. 1 as a byte, truncated (values outside the range are limited).
inline int channelByte(double v)
{
    const double b = v * 255.0;
    return !(b > 0.0) ? 0 : (b >= 255.0 ? 255 : int(b));
}

// floor or ceil of a box edge as an int, limited to the int range.
inline int edge(double v)
{
    return !(v > double(INT_MIN)) ? INT_MIN : (v >= double(INT_MAX) ? INT_MAX : int(v));
}

} // namespace

bool Vexmora_LICE_Text::text(Vexmora_Text *style, const char *str, double x, double y, double width, double height,
                             double scale, HTextAlign hAlign, VTextAlign vAlign)
{
    if (!str || !*str)
        return true;
    if (!style)
        return false;
    const int32_t pixels = pixelSize(style->mSize, scale);
    if (!style->mCachedFont || pixels != style->mCachedSize)
        if (!cacheFont(style, pixels))
            return false;
    LICE_IFont *font = style->mCachedFont;

    const int alpha = channelByte(mColor->mAlpha);
    font->SetTextColor(LICE_ARGB(alpha, channelByte(mColor->mRed), channelByte(mColor->mGreen),
                                 channelByte(mColor->mBlue)));
    unsigned flags = kTextNoClip | kTextWriteAlpha;
    if (alpha != 255)
        flags |= kTextUseColorAlpha;
    if (hAlign == kHAlignCenter)
        flags |= kTextHCentre;
    else if (hAlign == kHAlignRight)
        flags |= kTextRight;
    if (vAlign == kVAlignCenter)
        flags |= kTextVCentre;
    else if (vAlign == kVAlignBottom)
        flags |= kTextBottom;

    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
        return true;
    LICE_Rect rect{edge(std::floor(x)), edge(std::floor(y)), edge(std::ceil(x + width)), edge(std::ceil(y + height))};

    // Text counts for a shadow's extent though it is not recorded; only its part on the bitmap
    // can matter.
    LICE_IBitmap *target = mTargetBitmap;
    const int tw = target ? target->getWidth() : 0, th = target ? target->getHeight() : 0;
    const int bl = std::max(rect.left, 0), br = std::min(rect.right, tw);
    const int bt = std::max(rect.top, 0), bb = std::min(rect.bottom, th);
    if (bl < br && bt < bb)
        widenBox(mDrawnBox, bl, br - 1, bt, bb - 1);

    // Through the text bitmap: the font may draw anywhere, only the region inside the rectangle
    // and the control's own clip reaches the target.
    const Vexmora_IntBox clip = clipFor(tw, th, Vexmora_IntBox{});
    const int x0 = std::max(bl, clip.xLo), x1 = std::min(br, clip.xHi);
    const int y0 = std::max(bt, clip.yLo), y1 = std::min(bb, clip.yHi);
    if (x0 >= x1 || y0 >= y1 || mTextBitmap.getWidth() < tw || mTextBitmap.getHeight() < th)
        return true;
    LICE_Blit(&mTextBitmap, target, x0, y0, x0, y0, x1 - x0, y1 - y0);
    font->DrawText(&mTextBitmap, str, -1, &rect, flags);
    LICE_Blit(target, &mTextBitmap, x0, y0, x0, y0, x1 - x0, y1 - y0);
    return true;
}
