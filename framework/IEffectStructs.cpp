/*
 * Fills a text style; construction and later renaming share one setter and so the same fallback
 * font.
 */
#include "framework/IEffectStructs.h"

#include "framework/TextCopy.h"

IText::IText(int32_t size, const IColor &color, const char *fontName, int32_t style, int32_t align,
             int32_t orientation, int32_t quality, const IColor &entryBackground, const IColor &entryForeground)
    : mSize(size), mColor(color), mEntryBackground(entryBackground), mEntryForeground(entryForeground), mStyle(style),
      mAlign(align), mOrientation(orientation), mQuality(quality)
{
    // mFontName has no default initializer, so without this call its bytes would be indeterminate.
    SetFontName(fontName);
}

void IText::SetFontName(const char *fontName)
{
    // Null is tested before the first character is read.
    CopyTextCut(mFontName, sizeof mFontName, fontName && fontName[0] ? fontName : "Monaco");
}
