// Text for the toolkit's controls. A text style (Vexmora_Text) names a face, a size in points and
// a style; the text painter renders a string in a box with a horizontal and a vertical alignment,
// in the current colour, at the display scale. Fonts come from one process-wide cache
// (Vexmora_fontCache), keyed by pixel size, style and face name, made by the cached-font layer
// (platform/text) so that their line height is the pixel size asked for.
//
// Text is never recorded by a shadow: it is drawn into the target bitmap at once, clipped to the
// control's own clip (never the clip widened for a recording), and only widens the drawn box.
//
// Threads: main thread (drawing and the text blocks' line-height measuring). The font cache may be
// searched and grown from any thread.
#pragma once

#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_LICE_Raster.h"
#include "platform/text/lice_text.h"

#include <cstdint>

enum HTextAlign
{
    kHAlignLeft = 0,
    kHAlignCenter = 1,
    kHAlignRight = 2
};

enum VTextAlign
{
    kVAlignTop = 0,
    kVAlignCenter = 1,
    kVAlignBottom = 2
};

// A text style. Design schemes create and own them; the font it points to belongs to the cache.
class Vexmora_Text
{
public:
    static constexpr int kNameSize = 32;   // [bytes] of mFontName, its zero included

    // A null font name gives "Helvetica"; a longer name than 31 characters is cut.
    Vexmora_Text(const char *fontName, int32_t size, int32_t style);

    char mFontName[kNameSize];            // face name, zero-terminated
    int32_t mSize;                        // [points]
    int32_t mCachedSize = 0;              // pixel size mCachedFont was made for; 0 none yet [pixels]
    int32_t mStyle;                       // 0 normal, 1 bold, 2 italic
    LICE_IFont *mCachedFont = nullptr;    // for mCachedSize; not owned (the cache owns it)
};

// The process-wide font cache: fonts keyed by pixel size, style and exact face name, in creation
// order, never evicted, deleted at exit. Any thread (a recursive mutex guards the list).
class Vexmora_FontStorage
{
public:
    Vexmora_FontStorage() = default;
    Vexmora_FontStorage(const Vexmora_FontStorage &) = delete;
    Vexmora_FontStorage &operator=(const Vexmora_FontStorage &) = delete;

    // The first font made for the style's mCachedSize, mStyle and mFontName, or null.
    LICE_IFont *find(const Vexmora_Text *style);
    // Appends an entry under the style's key that owns the font. False when the list could not
    // grow: the font then stays with the style only.
    [[nodiscard]] bool add(LICE_IFont *font, const Vexmora_Text *style);
    int size() { return mFonts.size(); }   // entries made so far

private:
    LICE_FontCache mFonts;   // the entries and their mutex
};

extern Vexmora_FontStorage Vexmora_fontCache;

class Vexmora_LICE_Text : public virtual Vexmora_LICE_Raster
{
public:
    // A standalone text painter (the text blocks measure line heights with one of scale 1, no
    // target and 4 sub-scanlines); the drawing object shares its rasteriser instead.
    explicit Vexmora_LICE_Text(LICE_IBitmap *target = nullptr, uint32_t subSample = 4)
        : Vexmora_LICE_Raster(target, subSample)
    {
    }

    // Draws the string in the box (device pixels, left and top rounded down, right and bottom up)
    // with the font for the style's size times scale (truncated), in the current colour's own
    // fields (a gradient gives its own colour, not a stop's; its alpha weights the glyphs), into
    // the target bitmap through the text bitmap, clipped to the box and the control's clip.
    // Returns false only when no font could be made (the style then keeps its former size and
    // font); true otherwise, also for a null or empty string, which draws nothing and makes no
    // font.
    [[nodiscard]] bool text(Vexmora_Text *style, const char *str, double x, double y, double width, double height, double scale,
              HTextAlign hAlign, VTextAlign vAlign);

    // The font for the style's mCachedSize, found in the cache or made (LICE_MakeFontForLineHeight:
    // a font whose line height is that size) and added to it; sets the style's mCachedFont. Null
    // when no font could be made: the style's font pointer stays as it was. The caller sets
    // mCachedSize first.
    LICE_IFont *cacheFont(Vexmora_Text *style);
    // The same for a pixel size, which becomes the style's mCachedSize only when a font is had:
    // mCachedSize and mCachedFont always belong together. Use this form.
    LICE_IFont *cacheFont(Vexmora_Text *style, int32_t pixelSize);

    // The pixel size of a style at a scale: size x scale truncated, limited to 0 .. 4096.
    static int32_t pixelSize(int32_t size, double scale);
};
