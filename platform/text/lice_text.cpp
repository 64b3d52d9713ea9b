/*
 * Opens font faces through a swappable backend, measures and blends single lines of UTF-8 text,
 * and keeps finished fonts in a keyed list. A line of text is decoded into code points, each
 * looked up as a glyph, and walked twice when drawn: once to add up its width, once to blend
 * coverage into the bitmap. A cached font needs a handle from SetFromHFont before it produces
 * anything, and replacing the handle discards its glyphs. The backend pointer is atomic and the
 * font list has a mutex, while a cached font's handle, glyphs and colour have no lock.
 */
#include "platform/text/lice_text.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

// ---- Backend selection ----

namespace {
std::atomic<LICE_FontBackend *> gBackend{nullptr};   // null: the FreeType backend
} // namespace

// The exchange stores the new backend and fetches the former one in a single step, so two threads
// swapping at once cannot both receive the same former value. Faces already opened stay with their
// handles; the choice matters at the next LICE_CreateFont.
LICE_FontBackend *LICE_SetFontBackend(LICE_FontBackend *backend)
{
    LICE_FontBackend *former = gBackend.exchange(backend);
    return former ? former : LICE_FreeTypeFontBackend();
}

LICE_FontBackend *LICE_GetFontBackend()
{
    // One load into a local: reading the atomic again for the return could yield null if another
    // thread reset it in between.
    LICE_FontBackend *backend = gBackend.load();
    return backend ? backend : LICE_FreeTypeFontBackend();
}

// ---- Bitmap region ----

LICE_BitmapRegion::LICE_BitmapRegion(LICE_IBitmap *bitmap, int x, int y, int width, int height)
{
    if (!bitmap || !bitmap->getBits())
        return;
    // The sums are 64-bit so that x + width cannot overflow. A negative origin shortens the
    // region: x = -5 with width 20 gives columns 0 to 15, so the width becomes 15.
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(x) + width, bitmap->getWidth());
    const int64_t y1 = std::min<int64_t>(int64_t(y) + height, bitmap->getHeight());
    if (x0 >= x1 || y0 >= y1)
        return;
    // The parent's row span is kept because stepping one row down in the view still crosses a
    // whole row of the parent.
    mRowSpan = bitmap->getRowSpan();
    mBits = bitmap->getBits() + y0 * mRowSpan + x0;
    mWidth = int(x1 - x0);
    mHeight = int(y1 - y0);
}

// ---- Handles ----

LICE_FontHandle *LICE_CreateFont(int height, int, int, int, int weight, int italic, int, int, int, int, int, int, int,
                                 const char *faceName)
{
    LICE_FontRequest request;
    // Widened before the sign change, since the magnitude of INT_MIN does not fit an int; the
    // clamp then brings it back to INT_MAX, and turns 0 into 1.
    const int64_t magnitude = height < 0 ? -int64_t(height) : int64_t(height);
    request.height = int(std::clamp<int64_t>(magnitude, 1, INT_MAX));
    request.weight = weight;
    request.italic = italic != 0;
    if (faceName)
        std::strncpy(request.face, faceName, sizeof(request.face) - 1);

    std::unique_ptr<LICE_FontFace> face = LICE_GetFontBackend()->openFace(request);
    if (!face)
        return nullptr;
    LICE_FontHandle *handle = new (std::nothrow) LICE_FontHandle;
    // If the handle could not be allocated, the face is still held by the local pointer and is
    // freed on return.
    if (handle)
        handle->face = std::move(face);
    return handle;
}

void LICE_DeleteFont(LICE_FontHandle *font) { delete font; }

// ---- Cached font ----

struct LICE_CachedFont::CachedGlyph
{
    std::unique_ptr<uint8_t[]> coverage;   // width * height bytes, packed rows
    LICE_Glyph glyph;                      // metrics; coverage points into the member above
    bool tried = false;                    // rendered once (successfully when ok)
    bool ok = false;                       // the glyph exists
};

// Defined here because destroying the glyph array needs the complete CachedGlyph type.
LICE_CachedFont::LICE_CachedFont() = default;
LICE_CachedFont::~LICE_CachedFont() = default;

void LICE_CachedFont::dropGlyphs() { mGlyphs.reset(); }

void LICE_CachedFont::SetFromHFont(LICE_FontHandle *font, int flags)
{
    // The cached coverage and metrics came from the former face and would otherwise be drawn for
    // the new one.
    dropGlyphs();
    mOwned.reset();   // frees a former owned handle
    mHandle = font;
    if (font && (flags & kFontFlagOwnsHandle))
        mOwned.reset(font);
}

LICE_pixel LICE_CachedFont::SetTextColor(LICE_pixel color)
{
    const LICE_pixel former = mColor;
    mColor = color;
    return former;
}

int LICE_CachedFont::GetLineHeight() { return mHandle && mHandle->face ? mHandle->face->lineHeight() : 0; }

// Needs a handle with a face; DrawText checks both before walking the text. Code points below 256
// index the slot array directly, the others go straight to the face.
bool LICE_CachedFont::glyph(uint32_t codepoint, LICE_Glyph *out)
{
    LICE_FontFace *face = mHandle->face.get();
    if (codepoint >= 256)
        return face->renderGlyph(codepoint, out);

    if (!mGlyphs)
    {
        mGlyphs.reset(new (std::nothrow) CachedGlyph[256]);
        if (!mGlyphs)
            return face->renderGlyph(codepoint, out);   // no cache: render every time
    }
    CachedGlyph &slot = mGlyphs[codepoint];
    if (!slot.tried)
    {
        LICE_Glyph rendered;
        if (!face->renderGlyph(codepoint, &rendered))
        {
            // The failure is remembered, so later uses of this code point return false without
            // asking the face again.
            slot.tried = true;
            return false;
        }
        // A glyph without pixels, such as a space, gets no buffer but is still cached for its
        // advance.
        const size_t bytes = size_t(std::max(rendered.width, 0)) * size_t(std::max(rendered.height, 0));
        if (bytes > 0)
        {
            slot.coverage.reset(new (std::nothrow) uint8_t[bytes]);
            // The slot stays untried here, so the next use attempts to cache the glyph again.
            if (!slot.coverage)
            {
                *out = rendered;   // not cached; still drawable this once
                return true;
            }
            // Copied row by row because the face's pitch may differ from the width: 10 rows of
            // width 7 and pitch 8 pack into 70 bytes.
            for (int row = 0; row < rendered.height; row++)
                std::memcpy(slot.coverage.get() + size_t(row) * size_t(rendered.width),
                            rendered.coverage + ptrdiff_t(row) * rendered.pitch, size_t(rendered.width));
        }
        slot.glyph = rendered;
        // Both fields must follow the packed copy; keeping the face's pitch would step wrongly
        // through it.
        slot.glyph.coverage = slot.coverage.get();
        slot.glyph.pitch = rendered.width;
        slot.tried = true;
        slot.ok = true;
    }
    if (!slot.ok)
        return false;
    *out = slot.glyph;
    return true;
}

namespace {

// The next code point of a UTF-8 string; an invalid or cut sequence gives U+FFFD and consumes one
// byte. end: one past the last byte.
uint32_t nextCodepoint(const unsigned char *&p, const unsigned char *end)
{
    // The caller guarantees p < end. Taking the lead byte first means each failure below has
    // consumed exactly that one byte.
    const unsigned lead = *p++;
    if (lead < 0x80)
        return lead;
    int extra;
    uint32_t cp;
    // The lead's high bits give the number of continuation bytes and its low bits start the value.
    // E2 82 AC: extra = 2 and cp = 2, then 130, then 8364, which is U+20AC.
    if ((lead & 0xe0) == 0xc0)
        extra = 1, cp = lead & 0x1f;
    else if ((lead & 0xf0) == 0xe0)
        extra = 2, cp = lead & 0x0f;
    else if ((lead & 0xf8) == 0xf0)
        extra = 3, cp = lead & 0x07;
    else
        return 0xfffd;
    // Must precede the loops below, which read p[0] to p[extra - 1].
    if (end - p < extra)
        return 0xfffd;
    for (int i = 0; i < extra; i++)
        if ((p[i] & 0xc0) != 0x80)
            return 0xfffd;
    for (int i = 0; i < extra; i++)
        cp = (cp << 6) | (p[i] & 0x3f);
    // Overlong forms, surrogates and values past Unicode are invalid.
    static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the two-byte minimum 0x80, so it is refused; the 80 is then read
    // as a lead and refused too.
    if (cp < kMin[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return 0xfffd;
    p += extra;
    return cp;
}

// v / 64 rounded down (also for negative v).
inline int64_t floorDiv64(int64_t v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); }

// One byte of a glyph blended over the destination at weight a (0 .. 1), rounded.
inline int blendByte(int dest, int src, double a)
{
    // Adding 0.5 before truncation rounds: dest 100, src 255 at weight 0.5 gives 178.
    const int v = int(src * a + dest * (1.0 - a) + 0.5);
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

} // namespace

template <class Visit>
void LICE_CachedFont::forEachGlyph(const unsigned char *begin, const unsigned char *end, Visit visit)
{
    // Zero means no glyph came before; it cannot clash with a real character because control
    // characters are skipped.
    uint32_t previous = 0;
    for (const unsigned char *p = begin; p < end;)
    {
        const uint32_t cp = nextCodepoint(p, end);
        if (cp < 0x20 || cp == 0x7f)
            continue;   // control characters draw nothing
        LICE_Glyph g;
        // Skipped characters leave previous unchanged, so the glyphs on either side of one are
        // kerned as neighbours.
        if (!glyph(cp, &g))
            continue;
        visit(g, previous ? mHandle->face->kerning(previous, cp) : 0);
        previous = cp;
    }
}

int LICE_CachedFont::DrawText(LICE_IBitmap *bitmap, const char *str, int len, LICE_Rect *rect, unsigned flags)
{
    if (!mHandle || !mHandle->face || !rect)
        return 0;
    LICE_FontFace *face = mHandle->face.get();
    const int lineHeight = face->lineHeight();
    if (!str)
        str = "";
    const size_t length = len < 0 ? std::strlen(str) : size_t(len);
    const unsigned char *begin = reinterpret_cast<const unsigned char *>(str);
    const unsigned char *end = begin + length;

    // The line's width: every advance and kerning pair [1/64 pixel].
    int64_t width = 0;
    // Uses the same walk as the drawing pass, so both skip the same characters and agree on the
    // width.
    forEachGlyph(begin, end, [&](const LICE_Glyph &g, int32_t kerning) { width += kerning + g.advance; });

    // Handled before the bitmap check, so measuring works with a null bitmap. The width rounds up:
    // 130/64 pixel takes 3 pixels.
    if (flags & kTextCalcRect)
    {
        rect->right = int(std::min<int64_t>(int64_t(rect->left) + (width + 63) / 64, INT_MAX));
        rect->bottom = int(std::min<int64_t>(int64_t(rect->top) + lineHeight, INT_MAX));
        return lineHeight;
    }
    if (!bitmap || !bitmap->getBits() || begin == end)
        return lineHeight;

    // Where the line starts: the pen in 1/64 pixel, the line's top in pixels.
    const int64_t boxWidth = (int64_t(rect->right) - rect->left) * 64;
    int64_t pen = int64_t(rect->left) * 64;
    // A 100 pixel box (6400) and a width of 1920 move the pen by 2240, or 35 pixels. Text wider
    // than the box gives a negative shift and starts left of it. Centring wins when both flags are
    // set.
    if (flags & kTextHCentre)
        pen += (boxWidth - width) / 2;
    else if (flags & kTextRight)
        pen += boxWidth - width;
    int64_t top = rect->top;
    if (flags & kTextVCentre)
        top += ((int64_t(rect->bottom) - rect->top) - lineHeight) / 2;
    else if (flags & kTextBottom)
        top = int64_t(rect->bottom) - lineHeight;
    const int64_t baseline = top + face->ascent();

    // The pixels glyphs may touch.
    int64_t clipL = 0, clipT = 0, clipR = bitmap->getWidth(), clipB = bitmap->getHeight();
    // The bitmap's own bounds stay in force either way; the flag only lifts the rectangle's
    // limits.
    if (!(flags & kTextNoClip))
    {
        clipL = std::max<int64_t>(clipL, rect->left);
        clipT = std::max<int64_t>(clipT, rect->top);
        clipR = std::min<int64_t>(clipR, rect->right);
        clipB = std::min<int64_t>(clipB, rect->bottom);
    }
    if (clipL >= clipR || clipT >= clipB)
        return lineHeight;

    const double colorAlpha = (flags & kTextUseColorAlpha) ? LICE_GETA(mColor) / 255.0 : 1.0;
    const int cr = LICE_GETR(mColor), cg = LICE_GETG(mColor), cb = LICE_GETB(mColor);
    const bool writeAlpha = (flags & kTextWriteAlpha) != 0;
    LICE_pixel *bits = bitmap->getBits();
    const int span = bitmap->getRowSpan();

    forEachGlyph(begin, end, [&](const LICE_Glyph &g, int32_t kerning) {
        pen += kerning;
        // The pen keeps its 1/64 fractions and only the drawn position is rounded, so errors do
        // not add up along the line. Pen 95 lands on pixel 1, 96 on pixel 2, and -33 on -1, where
        // plain division would give 0.
        const int64_t gx = floorDiv64(pen + 32) + g.left;   // the pen rounded to a whole pixel
        const int64_t gy = baseline - g.top;
        pen += g.advance;
        // Intersects the glyph with the clip area. Glyphs outside it, or without pixels, give
        // empty ranges, so their coverage is not read.
        const int64_t x0 = std::max(gx, clipL), x1 = std::min(gx + g.width, clipR);
        const int64_t y0 = std::max(gy, clipT), y1 = std::min(gy + g.height, clipB);
        for (int64_t y = y0; y < y1; y++)
        {
            const uint8_t *cov = g.coverage + (y - gy) * g.pitch;
            LICE_pixel *row = bits + y * span;
            for (int64_t x = x0; x < x1; x++)
            {
                const int c = cov[x - gx];
                if (c == 0)
                    continue;
                // Coverage 128 with an opaque colour weighs about 0.502: white over black gives
                // 128.
                const double a = c / 255.0 * colorAlpha;
                const LICE_pixel d = row[x];
                row[x] = LICE_ARGB(writeAlpha ? blendByte(LICE_GETA(d), 255, a) : LICE_GETA(d),
                                   blendByte(LICE_GETR(d), cr, a), blendByte(LICE_GETG(d), cg, a),
                                   blendByte(LICE_GETB(d), cb, a));
            }
        }
    });
    return lineHeight;
}

// ---- Making a font ----

LICE_IFont *LICE_MakeFontForLineHeight(int pixelHeight, int style, const char *faceName)
{
    std::unique_ptr<LICE_CachedFont> font(new (std::nothrow) LICE_CachedFont);
    if (!font)
        return nullptr;
    const int weight = style == 1 ? 700 : 400;
    const int italic = style == 2 ? 1 : 0;
    int h = pixelHeight;
    for (int attempt = 0; attempt < 2; attempt++)
    {
        // Applies to the corrected height too: a first height of 2 with line height 4 computes 1
        // and is raised to 2.
        h = std::max(2, h);
        LICE_FontHandle *handle = LICE_CreateFont(h, 0, 0, 0, weight, italic, 0, 0, 0, 0, 0, 4, 0, faceName);
        if (!handle)
            return nullptr;
        // On the second attempt this frees the first handle, which the font owns.
        font->SetFromHFont(handle, kFontFlagNative | kFontFlagOwnsHandle);
        const int lineHeight = font->GetLineHeight();
        // A face without a line height cannot be refitted: keep it.
        if (attempt > 0 || lineHeight == h || lineHeight <= 0)
            break;
        // Assumes line height grows in proportion to the em height: h = 20 with line height 25
        // gives 16. Computed in double because h * h can overflow an int.
        h = int(std::min(double(h) * h / lineHeight + 0.5, double(INT_MAX)));
    }
    return font.release();
}

// ---- Font cache ----

struct LICE_FontCache::Entry
{
    int size = 0;                              // pixel size [pixels]
    int style = 0;                             // 0 normal, 1 bold, 2 italic
    char name[kNameSize] = {};                 // face name, cut to 31 characters
    std::unique_ptr<LICE_IFont> font;          // owned
    std::unique_ptr<Entry> next;               // the next newer entry
};

LICE_FontCache::LICE_FontCache() = default;

LICE_FontCache::~LICE_FontCache()
{
    // Unlinked one by one, so that a long chain does not recurse through the destructors.
    std::unique_ptr<Entry> entry = std::move(mFirst);
    // The assignment detaches the next entry before deleting the current one, so each entry dies
    // with an empty link.
    while (entry)
        entry = std::move(entry->next);
}

LICE_IFont *LICE_FontCache::find(int pixelSize, int style, const char *faceName)
{
    char name[kNameSize] = {};
    if (faceName)
        std::strncpy(name, faceName, kNameSize - 1);
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // The oldest match wins. Entries are not removed while the cache lives, so the returned
    // pointer stays valid after the lock is released.
    for (Entry *e = mFirst.get(); e; e = e->next.get())
        if (e->size == pixelSize && e->style == style && std::strcmp(e->name, name) == 0 && e->font)
            return e->font.get();
    return nullptr;
}

bool LICE_FontCache::add(int pixelSize, int style, const char *faceName, LICE_IFont *font)
{
    if (!font)
        return false;
    Entry *entry = new (std::nothrow) Entry;
    if (!entry)
        return false;
    entry->size = pixelSize;
    entry->style = style;
    if (faceName)
        std::strncpy(entry->name, faceName, kNameSize - 1);
    // Ownership passes here, after the last step that can fail; on a false return the caller still
    // has the font. Duplicate keys are not checked: a later one is owned and counted, but find
    // keeps returning the first.
    entry->font.reset(font);
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mLast)
        mLast->next.reset(entry);
    else
        mFirst.reset(entry);
    mLast = entry;
    mCount++;
    return true;
}

int LICE_FontCache::size()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mCount;
}
