// The FreeType + fontconfig font backend. fontconfig turns a face name, weight and slant into a
// font file; FreeType opens it at the pixel height and renders anti-aliased glyphs with light
// (vertical-only) hinting. Each face has a FreeType library of its own, so faces live and die
// independently (a face may outlive any other object, the process-wide font caches included) and
// two threads may open faces at once without a shared lock.
#include "platform/text/font_backend.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// Families that the program names but a Linux system rarely has, and the installed family each
// becomes when no font of exactly that family exists.
struct FamilyFallback
{
    const char *asked;
    const char *installed;
};
constexpr FamilyFallback kFallbacks[] = {{"Monaco", "DejaVu Sans Mono"}, {"Helvetica", "DejaVu Sans"}};

constexpr FT_Fixed kSyntheticSlant = 0x3333;   // shear of a slanted upright face: 0.2 [16.16]

struct FontFile
{
    char path[4096] = {};    // font file
    int index = 0;           // face within the file
    bool exactFamily = false;   // the match's family is the one asked for (case-insensitively)
};

struct PatternDeleter
{
    void operator()(FcPattern *p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// fontconfig's best match for the family, weight and slant; false when it has none.
[[nodiscard]] bool matchFile(const char *family, bool bold, bool italic, FontFile *out)
{
    Pattern pattern(FcPatternCreate());
    if (!pattern)
        return false;
    if (family && *family)
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern))
        return false;
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match)
        return false;

    FcChar8 *file = nullptr;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file)
        return false;
    std::strncpy(out->path, reinterpret_cast<const char *>(file), sizeof(out->path) - 1);
    if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &out->index) != FcResultMatch)
        out->index = 0;
    out->exactFamily = false;
    FcChar8 *name = nullptr;
    for (int i = 0; family && FcPatternGetString(match.get(), FC_FAMILY, i, &name) == FcResultMatch; i++)
        if (strcasecmp(reinterpret_cast<const char *>(name), family) == 0)
            out->exactFamily = true;
    return true;
}

class FreeTypeFace : public LICE_FontFace
{
public:
    ~FreeTypeFace() override
    {
        if (mFace)
            FT_Done_Face(mFace);
        if (mLibrary)
            FT_Done_FreeType(mLibrary);
    }

    // Opens the file's face at the em size, emboldened or slanted when bold or italic is asked of
    // a face that is not; false on failure.
    [[nodiscard]] bool open(const FontFile &file, int height, bool bold, bool italic)
    {
        if (FT_Init_FreeType(&mLibrary) != 0)
        {
            mLibrary = nullptr;
            return false;
        }
        if (FT_New_Face(mLibrary, file.path, file.index, &mFace) != 0)
        {
            mFace = nullptr;
            return false;
        }
        if (FT_Set_Pixel_Sizes(mFace, 0, FT_UInt(height)) != 0)
            return false;
        // The face's own style flags decide (fontconfig reports a synthesised style as the match's).
        mEmbolden = bold && !(mFace->style_flags & FT_STYLE_FLAG_BOLD);
        if (italic && !(mFace->style_flags & FT_STYLE_FLAG_ITALIC))
        {
            FT_Matrix shear = {0x10000, kSyntheticSlant, 0, 0x10000};
            FT_Set_Transform(mFace, &shear, nullptr);
        }
        // The design ascender and descender at this size (the size's own metrics are rounded
        // outwards by some drivers, which makes lines a pixel taller than the font's design).
        const double scale = mFace->size->metrics.y_scale / 65536.0 / 64.0;   // font units to pixels
        const double ascender = mFace->ascender * scale;
        const double descender = mFace->descender * scale;
        mAscent = int(std::lround(ascender));
        mLineHeight = int(std::lround(ascender - descender));
        if (mLineHeight < 0)
            mLineHeight = 0;
        return true;
    }

    int lineHeight() const override { return mLineHeight; }
    int ascent() const override { return mAscent; }

    bool renderGlyph(uint32_t codepoint, LICE_Glyph *glyph) override
    {
        const FT_UInt index = FT_Get_Char_Index(mFace, codepoint);   // 0: the missing-glyph box
        if (FT_Load_Glyph(mFace, index, FT_LOAD_TARGET_LIGHT) != 0)
            return false;
        FT_GlyphSlot slot = mFace->glyph;
        if (mEmbolden && slot->format == FT_GLYPH_FORMAT_OUTLINE)
            FT_GlyphSlot_Embolden(slot);
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_LIGHT) != 0)
            return false;

        const FT_Bitmap &bm = slot->bitmap;
        glyph->width = int(bm.width);
        glyph->height = int(bm.rows);
        glyph->left = slot->bitmap_left;
        glyph->top = slot->bitmap_top;
        glyph->advance = int32_t(slot->advance.x);
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.num_grays == 256)
        {
            glyph->coverage = bm.buffer;
            glyph->pitch = bm.pitch;
            return true;
        }
        if (bm.pixel_mode != FT_PIXEL_MODE_MONO)
            return false;
        // One bit per pixel: expanded to full coverage bytes.
        const size_t bytes = size_t(bm.width) * size_t(bm.rows);
        if (bytes > mExpandedSize)
        {
            mExpanded.reset(new (std::nothrow) uint8_t[bytes]);
            mExpandedSize = mExpanded ? bytes : 0;
            if (!mExpanded)
                return false;
        }
        for (unsigned y = 0; y < bm.rows; y++)
            for (unsigned x = 0; x < bm.width; x++)
                mExpanded[y * bm.width + x] = (bm.buffer[int(y) * bm.pitch + int(x / 8)] & (0x80 >> (x % 8))) ? 255 : 0;
        glyph->coverage = mExpanded.get();
        glyph->pitch = int(bm.width);
        return true;
    }

    int32_t kerning(uint32_t left, uint32_t right) override
    {
        if (!FT_HAS_KERNING(mFace))
            return 0;
        FT_Vector delta = {0, 0};
        if (FT_Get_Kerning(mFace, FT_Get_Char_Index(mFace, left), FT_Get_Char_Index(mFace, right), FT_KERNING_DEFAULT,
                           &delta) != 0)
            return 0;
        return int32_t(delta.x);
    }

private:
    FT_Library mLibrary = nullptr;        // this face's own library
    FT_Face mFace = nullptr;              // the opened face
    bool mEmbolden = false;               // bold asked of a face that is not
    int mLineHeight = 0;                  // [pixels]
    int mAscent = 0;                      // [pixels]
    std::unique_ptr<uint8_t[]> mExpanded; // coverage of the last one-bit glyph
    size_t mExpandedSize = 0;             // [bytes] allocated in mExpanded
};

class FreeTypeBackend : public LICE_FontBackend
{
public:
    std::unique_ptr<LICE_FontFace> openFace(const LICE_FontRequest &request) override
    {
        const bool bold = request.weight >= 600;
        FontFile file;
        if (!matchFile(request.face, bold, request.italic, &file))
            return nullptr;
        if (!file.exactFamily)
            for (const FamilyFallback &f : kFallbacks)
                if (strcasecmp(request.face, f.asked) == 0)
                {
                    FontFile fallback;
                    if (matchFile(f.installed, bold, request.italic, &fallback))
                        file = fallback;
                    break;
                }

        std::unique_ptr<FreeTypeFace> face(new (std::nothrow) FreeTypeFace);
        if (!face)
            return nullptr;
        if (!face->open(file, request.height, bold, request.italic))
            return nullptr;
        return face;
    }
};

} // namespace

LICE_FontBackend *LICE_FreeTypeFontBackend()
{
    // Stateless: fonts made with it keep nothing of it, so its end at exit harms none of them.
    static FreeTypeBackend backend;
    return &backend;
}

// fontconfig keeps a few hundred bytes of its configuration unreachable until FcFini, which this
// layer must not call (GTK and Pango share fontconfig in the application). LeakSanitizer asks for
// this list in builds with it; other builds never call it.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
