// Cached fonts: the text layer that the toolkit and the graphics host draw and measure with.
//
// LICE_CreateFont makes a font handle from a pixel height, a weight, an italic flag and a face
// name (the Win32 argument list); a LICE_CachedFont takes the handle over, caches the rendered
// glyphs and draws one line of UTF-8 text into a 32-bit bitmap, aligned in a rectangle, in a text
// colour. LICE_FontCache is a process-wide list of made fonts keyed by pixel size, style and name,
// and LICE_MakeFontForLineHeight the rule by which both users make a font whose line height is
// the pixel size they ask for.
//
// Pixels: the pixel word of platform/bitmap (alpha + red << 8 + green << 16 + blue << 24).
//
// Threads: a font (and its handle) is used by one thread at a time; every user in this program
// draws and measures on the main thread. LICE_FontCache is guarded by its own recursive mutex and
// may be searched and grown from any thread. LICE_CreateFont may run on several threads at once.
#pragma once

#include "platform/bitmap/lice_bitmap.h"
#include "platform/text/font_backend.h"

#include <cstdint>
#include <memory>
#include <mutex>

// A rectangle of a bitmap in pixels; right and bottom are the first column and row outside.
struct LICE_Rect
{
    int left = 0;     // [pixels]
    int top = 0;      // [pixels]
    int right = 0;    // [pixels]
    int bottom = 0;   // [pixels]
};

// A view of a region of another bitmap, so that text drawn into the view is clipped to the region.
// The region is first limited to the other bitmap; the view's pixel (0, 0) is the limited region's
// top left. It shares the other
// bitmap's memory, which must outlive it, and cannot be resized.
class LICE_BitmapRegion : public LICE_IBitmap
{
public:
    LICE_BitmapRegion(LICE_IBitmap *bitmap, int x, int y, int width, int height);

    LICE_pixel *getBits() override { return mBits; }
    const LICE_pixel *getBits() const override { return mBits; }
    int getWidth() const override { return mWidth; }
    int getHeight() const override { return mHeight; }
    int getRowSpan() const override { return mRowSpan; }
    bool isFlipped() const override { return false; }
    [[nodiscard]] bool resize(int, int) override { return false; }

private:
    LICE_pixel *mBits = nullptr;   // the region's first pixel; null when the region is empty
    int mWidth = 0;                // [pixels]
    int mHeight = 0;               // [pixels]
    int mRowSpan = 0;              // the other bitmap's [pixels]
};

// A font handle: an opened face. Made by LICE_CreateFont, freed by LICE_DeleteFont or by the
// cached font that took it over with kFontFlagOwnsHandle.
struct LICE_FontHandle
{
    std::unique_ptr<LICE_FontFace> face;   // never null in a handle that LICE_CreateFont returned
};

// The Win32 CreateFont argument list. height: the em size in pixels (below 1 counts as 1; a
// negative height counts by its magnitude); weight: 700 and above bold (600 and above), else
// normal; italic: non-zero. width, escapement, orientation, underline, strike-out, character
// set, the precisions, quality and pitch are accepted and ignored. Returns null when no face
// could be opened (no font installed, no memory). Any thread.
[[nodiscard]] LICE_FontHandle *LICE_CreateFont(int height, int width, int escapement, int orientation, int weight,
                                               int italic, int underline, int strikeOut, int charSet,
                                               int outPrecision, int clipPrecision, int quality, int pitchAndFamily,
                                               const char *faceName);
void LICE_DeleteFont(LICE_FontHandle *font);   // null does nothing

// Flags of SetFromHFont.
enum : int
{
    kFontFlagNative = 0x200,      // anti-aliased glyphs from the face (the only rendering there is)
    kFontFlagOwnsHandle = 0x400   // the cached font frees the handle with itself
};

// Format flags of DrawText.
enum : unsigned
{
    kTextVCentre = 0x2,             // vertically centred in the rectangle (default: top)
    kTextHCentre = 0x4,             // horizontally centred (default: left)
    kTextBottom = 0x10,             // at the rectangle's bottom
    kTextRight = 0x20,              // at the rectangle's right
    kTextNoClip = 0x100,            // may draw outside the rectangle (never outside the bitmap)
    kTextCalcRect = 0x400,          // draw nothing: set the rectangle's right and bottom to the text's extent
    kTextUseColorAlpha = 1u << 30,  // the text colour's alpha byte weights the glyphs (default: opaque)
    kTextWriteAlpha = 1u << 31      // glyphs blend the destination's alpha byte too (default: kept)
};

// A font as its users see it.
class LICE_IFont
{
public:
    virtual ~LICE_IFont() = default;

    // Takes the face of the handle (kFontFlagOwnsHandle: and frees the handle with the font, or
    // at once when the handle is replaced; without it the caller keeps the handle and must keep it
    // alive while the font draws). A null handle leaves the font empty: it draws nothing and has
    // line height 0. Drops the glyphs cached for a former handle.
    virtual void SetFromHFont(LICE_FontHandle *font, int flags) = 0;
    // The colour of the next DrawText calls, a pixel word; returns the former one. Opaque black
    // at construction.
    virtual LICE_pixel SetTextColor(LICE_pixel color) = 0;
    // Draws one line of UTF-8 text (len < 0: up to its zero; invalid bytes draw the replacement
    // character, control characters nothing) into the rectangle with the format flags, blending
    // each glyph's coverage in the text colour into red, green and blue. With kTextCalcRect the
    // rectangle's right becomes left + the text's width and its bottom top + the line height, and
    // nothing is drawn. Returns the line height (0 for an empty font). A null bitmap draws nothing.
    virtual int DrawText(LICE_IBitmap *bitmap, const char *str, int len, LICE_Rect *rect, unsigned flags) = 0;
    virtual int GetLineHeight() = 0;   // [pixels]
};

// A font over one handle, with the glyphs of the code points below 256 cached after their first
// use (others are rendered at each use). Constructed empty.
class LICE_CachedFont : public LICE_IFont
{
public:
    LICE_CachedFont();
    ~LICE_CachedFont() override;
    LICE_CachedFont(const LICE_CachedFont &) = delete;
    LICE_CachedFont &operator=(const LICE_CachedFont &) = delete;

    void SetFromHFont(LICE_FontHandle *font, int flags) override;
    LICE_pixel SetTextColor(LICE_pixel color) override;
    int DrawText(LICE_IBitmap *bitmap, const char *str, int len, LICE_Rect *rect, unsigned flags) override;
    int GetLineHeight() override;

private:
    struct CachedGlyph;
    struct HandleDeleter
    {
        void operator()(LICE_FontHandle *font) const { LICE_DeleteFont(font); }
    };

    // The glyph of a code point, from the cache or rendered; false when it cannot be rendered.
    [[nodiscard]] bool glyph(uint32_t codepoint, LICE_Glyph *out);
    // Calls visit(glyph, kerning before it [1/64 pixel]) for every drawable character of the UTF-8
    // bytes begin .. end - 1, in order.
    template <class Visit>
    void forEachGlyph(const unsigned char *begin, const unsigned char *end, Visit visit);
    void dropGlyphs();

    LICE_FontHandle *mHandle = nullptr;                       // the handle drawn with; null: empty font
    std::unique_ptr<LICE_FontHandle, HandleDeleter> mOwned;   // mHandle when the font owns it
    std::unique_ptr<CachedGlyph[]> mGlyphs;                   // 256 slots, made at the first draw
    LICE_pixel mColor = LICE_ARGB(255, 0, 0, 0);              // text colour, a pixel word
};

// Makes a font whose line height is close to pixelHeight: a first face at max(2, pixelHeight)
// pixels; when its line height differs, a second at round(h * h / line height) (at least 2)
// replaces it, whatever that one's line height is. style: 1 bold (weight 700), 2 italic, other
// values normal. Returns the new font (the caller owns it), or null when a face could not be had
// (a failed second face gives null too). Any thread.
[[nodiscard]] LICE_IFont *LICE_MakeFontForLineHeight(int pixelHeight, int style, const char *faceName);

// A list of fonts keyed by pixel size, style and face name (compared exactly), in creation order.
// It owns its fonts and deletes them with itself; it never evicts. Any thread: every call takes
// the list's recursive mutex; a font it hands out is used by one thread at a time.
class LICE_FontCache
{
public:
    static constexpr int kNameSize = 32;   // [bytes] of a stored face name, its zero included

    LICE_FontCache();
    ~LICE_FontCache();   // deletes every font (without taking the mutex)
    LICE_FontCache(const LICE_FontCache &) = delete;
    LICE_FontCache &operator=(const LICE_FontCache &) = delete;

    // The first font made for the key, or null. A name longer than 31 characters is compared by
    // its first 31, as it was stored.
    LICE_IFont *find(int pixelSize, int style, const char *faceName);
    // Appends an entry that owns the font. False when no entry could be allocated (or the font is
    // null): the cache then does not own the font.
    [[nodiscard]] bool add(int pixelSize, int style, const char *faceName, LICE_IFont *font);
    int size();   // number of entries

private:
    struct Entry;
    std::unique_ptr<Entry> mFirst;         // owned chain, oldest first
    Entry *mLast = nullptr;                // newest entry (owned by the chain)
    int mCount = 0;                        // entries in the chain
    std::recursive_mutex mMutex;           // guards the chain
};
