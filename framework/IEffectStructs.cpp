#include "framework/IEffectStructs.h"

#include <cstring>

IText::IText(int32_t size, const IColor &color, const char *fontName, int32_t style, int32_t align,
             int32_t orientation, int32_t quality, const IColor &entryBackground, const IColor &entryForeground)
    : mSize(size), mColor(color), mEntryBackground(entryBackground), mEntryForeground(entryForeground), mStyle(style),
      mAlign(align), mOrientation(orientation), mQuality(quality)
{
    SetFontName(fontName);
}

void IText::SetFontName(const char *fontName)
{
    if (!fontName || !fontName[0])
        fontName = "Monaco";
    size_t n = std::strlen(fontName);
    if (n > size_t(kFontNameSize - 1))
        n = size_t(kFontNameSize - 1);
    std::memcpy(mFontName, fontName, n);
    mFontName[n] = '\0';
}
