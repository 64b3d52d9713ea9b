// The cached-font layer: layout of one line (alignment, the measuring rectangle, clipping, colour
// alpha and the alpha byte) and UTF-8 decoding over the fake backend's box glyphs; the line-height
// refit and the font cache's keys; and the FreeType backend on the installed DejaVu fonts (the
// fallback families, metrics, bold and italic).
#include "platform/text/lice_text.h"
#include "tests/support/BitmapProbe.h"
#include "tests/support/FakeFontBackend.h"

#include <gtest/gtest.h>


namespace {

// A font over the fake backend at an em height (line height = height unless scripted).
std::unique_ptr<LICE_CachedFont> fakeFont(int height)
{
    auto font = std::make_unique<LICE_CachedFont>();
    font->SetFromHFont(LICE_CreateFont(height, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 4, 0, "Fake"),
                       kFontFlagNative | kFontFlagOwnsHandle);
    return font;
}

int measure(LICE_IFont &font, const char *str)
{
    LICE_Rect r;
    font.DrawText(nullptr, str, -1, &r, kTextCalcRect);
    return r.right;
}

const LICE_pixel kWhite = LICE_ARGB(255, 255, 255, 255);

} // namespace

TEST(LiceText, AlignmentPlacesTheLineInTheRectangle)
{
    FakeFontBackend fake;
    ScopedFontBackend scope(&fake);
    auto font = fakeFont(8);   // glyphs 4 wide, line 8 high, ascent 6: "ab" inks 8 x 6
    ASSERT_EQ(font->GetLineHeight(), 8);

    struct Case
    {
        unsigned flags;
        PixelBox ink;
    };
    // Rectangle (5, 2) - (35, 18): 30 x 16.
    for (const Case &c : {Case{0, {5, 2, 13, 8}}, Case{kTextHCentre | kTextVCentre, {16, 6, 24, 12}},
                          Case{kTextRight | kTextBottom, {27, 10, 35, 16}}, Case{kTextHCentre, {16, 2, 24, 8}},
                          Case{kTextRight | kTextVCentre, {27, 6, 35, 12}}})
    {
        LICE_MemBitmap bm(40, 20);
        LICE_Clear(&bm, kWhite);
        LICE_Rect r{5, 2, 35, 18};
        EXPECT_EQ(font->DrawText(&bm, "ab", -1, &r, c.flags), 8);
        EXPECT_EQ(inkBox(bm, kWhite), c.ink) << "flags " << c.flags;
    }

    LICE_Rect r{3, 4, 3, 4};
    EXPECT_EQ(font->DrawText(nullptr, "abc", -1, &r, kTextCalcRect), 8);
    EXPECT_EQ(r.right, 3 + 12);
    EXPECT_EQ(r.bottom, 4 + 8);
    EXPECT_EQ(measure(*font, "abc"), 12);
    EXPECT_EQ(measure(*font, ""), 0);
    EXPECT_EQ(measure(*font, "a b"), 12);   // a space advances without ink
}

TEST(LiceText, ClippingColourAlphaAndTheAlphaByte)
{
    FakeFontBackend fake;
    ScopedFontBackend scope(&fake);
    auto font = fakeFont(8);

    // "abcd" is 16 wide: in a 6-wide rectangle it inks only the rectangle, unless told not to clip.
    LICE_MemBitmap bm(40, 20);
    LICE_Clear(&bm, kWhite);
    LICE_Rect r{10, 0, 16, 10};
    font->DrawText(&bm, "abcd", -1, &r, 0);
    EXPECT_EQ(inkBox(bm, kWhite), (PixelBox{10, 0, 16, 6}));
    LICE_Clear(&bm, kWhite);
    font->DrawText(&bm, "abcd", -1, &r, kTextNoClip);
    EXPECT_EQ(inkBox(bm, kWhite), (PixelBox{10, 0, 26, 6}));
    // Never outside the bitmap, wherever the rectangle lies.
    LICE_Clear(&bm, kWhite);
    LICE_Rect off{-30, -2, 100, 30};
    font->DrawText(&bm, "abcdefghijklmnop", -1, &off, kTextNoClip | kTextHCentre);
    EXPECT_FALSE(inkBox(bm, kWhite).empty());

    struct Case
    {
        LICE_pixel color;
        unsigned flags;
        LICE_pixel background;
        LICE_pixel expected;   // a fully covered pixel
    };
    const LICE_pixel halfRed = LICE_ARGB(128, 255, 0, 0);
    for (const Case &c : {
             Case{LICE_ARGB(255, 0, 0, 255), 0, kWhite, LICE_ARGB(255, 0, 0, 255)},
             Case{halfRed, 0, kWhite, LICE_ARGB(255, 255, 0, 0)},   // alpha not applied
             // 128/255 of red over white: green and blue 255 * (1 - 0.502) = 127.
             Case{halfRed, kTextUseColorAlpha, kWhite, LICE_ARGB(255, 255, 127, 127)},
             Case{halfRed, kTextUseColorAlpha | kTextWriteAlpha, LICE_ARGB(0, 0, 0, 0), LICE_ARGB(128, 128, 0, 0)},
             Case{LICE_ARGB(255, 0, 255, 0), 0, LICE_ARGB(0, 0, 0, 0), LICE_ARGB(0, 0, 255, 0)},   // alpha kept
             Case{LICE_ARGB(255, 0, 255, 0), kTextWriteAlpha, LICE_ARGB(0, 0, 0, 0), LICE_ARGB(255, 0, 255, 0)},
         })
    {
        LICE_MemBitmap px(8, 8);
        LICE_Clear(&px, c.background);
        font->SetTextColor(c.color);
        LICE_Rect box{0, 0, 8, 8};
        font->DrawText(&px, "a", -1, &box, c.flags);
        EXPECT_EQ(LICE_GetPixel(&px, 1, 1), c.expected) << std::hex << c.color << " flags " << c.flags;
        EXPECT_EQ(LICE_GetPixel(&px, 6, 7), c.background);   // outside the glyph
    }
}

TEST(LiceText, Utf8DecodingDrawsOneGlyphPerCharacter)
{
    FakeFontBackend fake;
    ScopedFontBackend scope(&fake);
    auto font = fakeFont(8);   // 4 pixels per glyph
    struct Case
    {
        const char *str;
        int glyphs;
    };
    for (const Case &c : {Case{"a\x01\tb\x7f", 2}, Case{"\xc3\xa9", 1}, Case{"\xe2\x82\xac!", 2},
                          Case{"\xf0\x9f\x8e\xb5", 1}, Case{"\xff", 1}, Case{"\xe2\x82", 2}, Case{"\xc0\xaf", 2},
                          Case{"\xed\xa0\x80", 3}})
        EXPECT_EQ(measure(*font, c.str), 4 * c.glyphs) << c.str;

    // An explicit length stops early, embedded zero bytes included.
    LICE_Rect r;
    font->DrawText(nullptr, "abcdef", 2, &r, kTextCalcRect);
    EXPECT_EQ(r.right, 8);
}

TEST(LiceText, EmptyFontsAndHandlesOwnedOrNot)
{
    LICE_CachedFont empty;
    LICE_MemBitmap bm(4, 4);
    LICE_Rect r{0, 0, 4, 4};
    EXPECT_EQ(empty.GetLineHeight(), 0);
    EXPECT_EQ(empty.DrawText(&bm, "a", -1, &r, 0), 0);

    FakeFontBackend fake;
    ScopedFontBackend scope(&fake);
    LICE_FontHandle *kept = LICE_CreateFont(-12, 0, 0, 0, 700, 1, 0, 0, 0, 0, 0, 4, 0, "Kept");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(fake.requests.back(), (FakeFontBackend::Request{12, 700, true, "Kept"}));
    {
        LICE_CachedFont font;
        font.SetFromHFont(kept, kFontFlagNative);   // not owned: survives the font
        EXPECT_EQ(font.GetLineHeight(), 12);
    }
    EXPECT_NE(kept->face, nullptr);
    LICE_DeleteFont(kept);

    fake.failWhen = [](const LICE_FontRequest &) { return true; };
    EXPECT_EQ(LICE_CreateFont(12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 4, 0, "None"), nullptr);
}

TEST(LiceText, LineHeightRefitMakesAtMostTwoFaces)
{
    FakeFontBackend fake;
    ScopedFontBackend scope(&fake);
    fake.lineHeightOf = [](int h) { return (h * 15 + 6) / 13; };   // 13 -> 15, 11 -> 13, 26 -> 30

    struct Case
    {
        int pixels;
        int style;
        std::vector<int> heights;   // em heights asked for, in order
        int weight;
        bool italic;
    };
    for (const Case &c : {Case{13, 0, {13, 11}, 400, false}, Case{26, 1, {26, 23}, 700, false},
                          Case{1, 2, {2}, 400, true}, Case{-5, 3, {2}, 400, false}})
    {
        fake.requests.clear();
        std::unique_ptr<LICE_IFont> font(LICE_MakeFontForLineHeight(c.pixels, c.style, "Face"));
        ASSERT_NE(font, nullptr);
        std::vector<int> heights;
        for (const auto &r : fake.requests)
        {
            heights.push_back(r.height);
            EXPECT_EQ(r.weight, c.weight);
            EXPECT_EQ(r.italic, c.italic);
            EXPECT_EQ(r.face, "Face");
        }
        EXPECT_EQ(heights, c.heights) << c.pixels;
    }

    // A face whose line height matches is kept; a failed second face fails the whole font.
    fake.lineHeightOf = [](int h) { return h; };
    fake.requests.clear();
    std::unique_ptr<LICE_IFont>(LICE_MakeFontForLineHeight(13, 0, "Face"));
    EXPECT_EQ(fake.requests.size(), 1u);
    fake.lineHeightOf = [](int h) { return h + 2; };
    fake.failWhen = [](const LICE_FontRequest &r) { return r.height != 13; };
    EXPECT_EQ(LICE_MakeFontForLineHeight(13, 0, "Face"), nullptr);
    // A face without a line height is not refitted (no division by zero).
    fake.failWhen = nullptr;
    fake.lineHeightOf = [](int) { return 0; };
    fake.requests.clear();
    std::unique_ptr<LICE_IFont> flat(LICE_MakeFontForLineHeight(13, 0, "Face"));
    EXPECT_NE(flat, nullptr);
    EXPECT_EQ(fake.requests.size(), 1u);
}

TEST(LiceText, FontCacheKeysAreSizeStyleAndExactName)
{
    FakeFontBackend fake;
    ScopedFontBackend scope(&fake);
    LICE_FontCache cache;
    LICE_IFont *a = LICE_MakeFontForLineHeight(13, 0, "Helvetica");
    LICE_IFont *b = LICE_MakeFontForLineHeight(13, 1, "Helvetica");
    LICE_IFont *c = LICE_MakeFontForLineHeight(13, 0, "helvetica");
    LICE_IFont *duplicate = LICE_MakeFontForLineHeight(13, 0, "Helvetica");
    const std::string longName(40, 'x');
    LICE_IFont *cut = LICE_MakeFontForLineHeight(13, 0, longName.c_str());
    for (auto [font, name, style] : {std::tuple{a, "Helvetica", 0}, std::tuple{b, "Helvetica", 1},
                                     std::tuple{c, "helvetica", 0}, std::tuple{duplicate, "Helvetica", 0},
                                     std::tuple{cut, longName.c_str(), 0}})
        ASSERT_TRUE(cache.add(13, style, name, font));
    EXPECT_EQ(cache.size(), 5);
    EXPECT_EQ(cache.find(13, 0, "Helvetica"), a);   // the first of two for one key
    EXPECT_EQ(cache.find(13, 1, "Helvetica"), b);
    EXPECT_EQ(cache.find(13, 0, "helvetica"), c);
    EXPECT_EQ(cache.find(26, 0, "Helvetica"), nullptr);
    EXPECT_EQ(cache.find(13, 2, "Helvetica"), nullptr);
    EXPECT_EQ(cache.find(13, 0, std::string(31, 'x').c_str()), cut);
    EXPECT_EQ(cache.find(13, 0, longName.c_str()), cut);
    EXPECT_FALSE(cache.add(13, 0, "Null", nullptr));
}

// ---- The FreeType backend on the DejaVu fonts (fonts-dejavu-core) ----

namespace {

std::unique_ptr<LICE_IFont> realFont(int pixels, int style, const char *face)
{
    ScopedFontBackend scope(nullptr);
    return std::unique_ptr<LICE_IFont>(LICE_MakeFontForLineHeight(pixels, style, face));
}

// Mean x of the ink in the rows y0 .. y1 - 1, weighted by darkness (black text on white).
double inkCentreX(const LICE_IBitmap &bm, int y0, int y1)
{
    double sum = 0.0, weight = 0.0;
    for (int y = y0; y < y1; y++)
        for (int x = 0; x < bm.getWidth(); x++)
        {
            const double w = 255 - LICE_GETG(LICE_GetPixel(&bm, x, y));
            sum += w * x;
            weight += w;
        }
    return weight > 0 ? sum / weight : -1.0;
}

} // namespace

TEST(LiceTextFreeType, FallbackFamiliesMetricsBoldAndItalic)
{
    // DejaVu Sans: ascender 1901 and descender 483 of 2048 units give a 15-pixel line at 13
    // pixels, so a 13-pixel font is refitted once, to 11 pixels (line height 13).
    ScopedFontBackend scope(nullptr);
    LICE_FontHandle *h13 = LICE_CreateFont(13, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 4, 0, "Helvetica");
    ASSERT_NE(h13, nullptr) << "no font found: fonts-dejavu-core must be installed";
    EXPECT_EQ(h13->face->lineHeight(), 15);
    LICE_DeleteFont(h13);
    auto helvetica = realFont(13, 0, "Helvetica");
    ASSERT_NE(helvetica, nullptr);
    EXPECT_EQ(helvetica->GetLineHeight(), 13);

    // "Monaco" falls back to the monospaced DejaVu Sans Mono, "Helvetica" to the proportional
    // DejaVu Sans.
    auto monaco = realFont(20, 0, "Monaco");
    ASSERT_NE(monaco, nullptr);
    EXPECT_EQ(measure(*monaco, "iiii"), measure(*monaco, "WWWW"));
    auto sans = realFont(20, 0, "Helvetica");
    EXPECT_LT(measure(*sans, "iiii"), measure(*sans, "WWWW") / 2);
    // An unknown face still gives fontconfig's choice.
    EXPECT_NE(realFont(20, 0, "No Such Face Anywhere"), nullptr);

    auto bold = realFont(20, 1, "Helvetica");
    EXPECT_GT(measure(*bold, "Brisamund"), measure(*sans, "Brisamund"));

    // Italic leans right: the top of an "l" lies right of its bottom, also where the family has
    // no italic face of its own and the glyphs are slanted synthetically.
    auto italic = realFont(40, 2, "Helvetica");
    auto slanted = realFont(40, 2, "DejaVu Math TeX Gyre");
    for (auto [font, leans] :
         {std::pair{sans.get(), false}, std::pair{italic.get(), true}, std::pair{slanted.get(), true}})
    {
        LICE_MemBitmap bm(60, 60);
        LICE_Clear(&bm, kWhite);
        font->SetTextColor(LICE_ARGB(255, 0, 0, 0));
        LICE_Rect r{0, 0, 60, 60};
        font->DrawText(&bm, "l", -1, &r, kTextHCentre | kTextVCentre);
        const PixelBox ink = inkBox(bm, kWhite);
        ASSERT_FALSE(ink.empty());
        const int mid = (ink.y0 + ink.y1) / 2;
        const double lean = inkCentreX(bm, ink.y0, mid) - inkCentreX(bm, mid, ink.y1);
        if (leans)
        {
            EXPECT_GT(lean, 2.0);
        }
        else
        {
            EXPECT_NEAR(lean, 0.0, 0.5);
        }
    }
}
