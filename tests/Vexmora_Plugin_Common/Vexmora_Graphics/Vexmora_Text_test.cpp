// Text: over the fake font backend, the pixel size at each scale, the refit, the cache's keys, a
// font that cannot be made (the style keeps its size), the colour word and format flags, text
// while a shadow records (drawn at once, covered by the shadow, clipped to the control's own clip)
// and a box partly outside the clip; over the real fonts, ink inside the box and the clip, centred,
// and scale 2 equal to twice the size at scale 1.
#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_LICE_Vec_Lib.h"
#include "tests/support/BitmapProbe.h"
#include "tests/support/FakeFontBackend.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const LICE_pixel kWhite = LICE_ARGB(255, 255, 255, 255);
Vexmora_Color_Spec gRed(1, 0, 0, 1);

// A face name of its own for each call, so that fonts cached by other tests are never found.
std::string uniqueFace()
{
    static int count = 0;
    return "Fake face " + std::to_string(++count);
}

struct Scene
{
    LICE_MemBitmap bm;
    Vexmora_LICE_Vec_Lib lib;

    explicit Scene(int w = 120, int h = 60, double scale = 1.0) : bm(w, h)
    {
        LICE_Clear(&bm, kWhite);
        lib.setBitmap(&bm);
        lib.setScale(scale);
        lib.setColor(&gRed);
    }
};

// A font that records what the text painter asks of it.
class RecordingFont : public LICE_IFont
{
public:
    void SetFromHFont(LICE_FontHandle *, int) override {}
    LICE_pixel SetTextColor(LICE_pixel c) override
    {
        color = c;
        return 0;
    }
    int DrawText(LICE_IBitmap *bm, const char *str, int, LICE_Rect *r, unsigned f) override
    {
        bitmap = bm;
        text = str;
        rect = *r;
        flags = f;
        draws++;
        return 13;
    }
    int GetLineHeight() override { return 13; }

    LICE_pixel color = 0;
    LICE_IBitmap *bitmap = nullptr;
    std::string text;
    LICE_Rect rect;
    unsigned flags = 0;
    int draws = 0;
};

} // namespace

TEST(Text, PixelSizesRefitAndCacheKeys)
{
    FakeFontBackend fake;
    ScopedFontBackend scope(&fake);
    fake.lineHeightOf = [](int h) { return (h * 15 + 6) / 13; };   // 13 -> 15: refitted to 11
    const std::string face = uniqueFace();
    Scene s;
    Vexmora_Text style(face.c_str(), 13, 1);

    EXPECT_TRUE(s.lib.text(&style, "ab", 0, 0, 100, 20));
    ASSERT_EQ(fake.requests.size(), 2u);
    EXPECT_EQ(fake.requests[0], (FakeFontBackend::Request{13, 700, false, face}));
    EXPECT_EQ(fake.requests[1].height, 11);
    EXPECT_EQ(style.mCachedSize, 13);
    LICE_IFont *at13 = style.mCachedFont;
    ASSERT_NE(at13, nullptr);

    s.lib.setScale(2.0);
    EXPECT_TRUE(s.lib.text(&style, "ab", 0, 0, 50, 10));
    EXPECT_EQ(fake.requests[2].height, 26);
    EXPECT_EQ(style.mCachedSize, 26);
    EXPECT_NE(style.mCachedFont, at13);

    // Back at scale 1 the 13-pixel font is found again: no new face.
    const size_t made = fake.requests.size();
    s.lib.setScale(1.0);
    EXPECT_TRUE(s.lib.text(&style, "ab", 0, 0, 100, 20));
    EXPECT_EQ(style.mCachedFont, at13);
    EXPECT_EQ(style.mCachedSize, 13);
    Vexmora_Text twin(face.c_str(), 13, 1);
    EXPECT_EQ(s.lib.cacheFont(&twin, 13), at13);
    EXPECT_EQ(fake.requests.size(), made);

    // Other keys make other fonts: a name differing in case, another style, a tiny size (at
    // least 2 pixels are asked for).
    fake.lineHeightOf = [](int h) { return h; };
    std::string lower = face;
    lower[0] = 'f';
    Vexmora_Text other(lower.c_str(), 13, 1), italic(face.c_str(), 13, 2), tiny(face.c_str(), 1, 0);
    for (Vexmora_Text *t : {&other, &italic, &tiny})
        EXPECT_TRUE(s.lib.text(t, "x", 0, 0, 10, 10));
    ASSERT_EQ(fake.requests.size(), made + 3);
    EXPECT_EQ(fake.requests[made].face, lower);
    EXPECT_TRUE(fake.requests[made + 1].italic);
    EXPECT_EQ(fake.requests[made + 2].height, 2);
    EXPECT_NE(other.mCachedFont, at13);

    // An empty or null string draws nothing and makes no font.
    Vexmora_Text unused(face.c_str(), 17, 0);
    EXPECT_TRUE(s.lib.text(&unused, "", 0, 0, 10, 10));
    EXPECT_TRUE(s.lib.text(&unused, nullptr, 0, 0, 10, 10));
    EXPECT_EQ(unused.mCachedFont, nullptr);
    EXPECT_EQ(fake.requests.size(), made + 3);
}

TEST(Text, AFontThatCannotBeMadeLeavesTheStyleAsItWas)
{
    FakeFontBackend fake;
    ScopedFontBackend scope(&fake);
    const std::string face = uniqueFace();
    Scene s;
    Vexmora_Text style(face.c_str(), 13, 0);
    ASSERT_TRUE(s.lib.text(&style, "ab", 0, 0, 100, 20));
    LICE_IFont *at13 = style.mCachedFont;

    fake.failWhen = [](const LICE_FontRequest &r) { return r.height > 20; };
    s.lib.setScale(2.0);
    EXPECT_FALSE(s.lib.text(&style, "ab", 0, 0, 50, 10));
    EXPECT_EQ(style.mCachedSize, 13);
    EXPECT_EQ(style.mCachedFont, at13);
    EXPECT_EQ(s.lib.cacheFont(&style, 26), nullptr);
    EXPECT_EQ(style.mCachedSize, 13);

    // Scale 1 again: the style's own font, without another attempt.
    const size_t attempts = fake.requests.size();
    s.lib.setScale(1.0);
    EXPECT_TRUE(s.lib.text(&style, "ab", 0, 0, 100, 20));
    EXPECT_EQ(fake.requests.size(), attempts);
}

TEST(Text, ColourWordAndFormatFlags)
{
    RecordingFont font;
    Vexmora_Text style("Recorded", 13, 0);
    style.mCachedFont = &font;
    style.mCachedSize = 13;
    Vexmora_LICE_VGradient gradient;   // text takes its own fields: opaque black
    gradient.addStop({1, 1, 1, 0.3}, 0.0);
    Vexmora_Color_Spec opaque(1, 1, 1, 1), translucent(0.2, 0.4, 0.8, 0.5);
    struct Case
    {
        Vexmora_Color_Spec *color;
        HTextAlign h;
        VTextAlign v;
        LICE_pixel word;
        unsigned flags;
    };
    for (const Case &c : {
             Case{&opaque, kHAlignCenter, kVAlignCenter, LICE_ARGB(255, 255, 255, 255), 0x100u | 0x4 | 0x2 | 1u << 31},
             Case{&translucent, kHAlignRight, kVAlignBottom, LICE_ARGB(127, 51, 102, 204),
                  0x100u | 1u << 30 | 0x20 | 0x10 | 1u << 31},
             Case{&gradient, kHAlignLeft, kVAlignTop, LICE_ARGB(255, 0, 0, 0), 0x100u | 1u << 31},
         })
    {
        Scene s;
        s.lib.setColor(c.color);
        EXPECT_TRUE(s.lib.text(&style, "label", 10.3, 20.7, 30.2, 10.1, c.h, c.v));
        EXPECT_EQ(font.color, c.word);
        EXPECT_EQ(font.flags, c.flags);
        EXPECT_EQ(font.text, "label");
        EXPECT_EQ(font.rect.left, 10);
        EXPECT_EQ(font.rect.top, 20);
        EXPECT_EQ(font.rect.right, 41);
        EXPECT_EQ(font.rect.bottom, 31);
        // Drawn through the text bitmap, never straight into the target.
        ASSERT_NE(font.bitmap, nullptr);
        EXPECT_NE(font.bitmap, &s.bm);
        EXPECT_EQ(font.bitmap->getWidth(), s.bm.getWidth());
    }
}

TEST(Text, WhileAShadowRecords)
{
    FakeFontBackend fake;
    ScopedFontBackend scope(&fake);
    const std::string face = uniqueFace();
    Vexmora_Text style(face.c_str(), 16, 0);   // glyphs 8 wide, 12 high
    Vexmora_Color_Spec black(0, 0, 0, 1), grey(0.5, 0.5, 0.5, 1);
    Vexmora_Shadow shadow(&black, 0, 0, 0);

    // Drawn into the target at once, then covered by the shadow painted afterwards.
    Scene s;
    s.lib.startShadow(&shadow);
    s.lib.setColor(&grey);
    s.lib.fillRect(0, 0, 60, 40);
    s.lib.setColor(&gRed);
    EXPECT_TRUE(s.lib.text(&style, "ab", 0, 0, 60, 40, kHAlignLeft, kVAlignTop));
    EXPECT_EQ(LICE_GetPixel(&s.bm, 2, 2), LICE_ARGB(255, 255, 0, 0));
    s.lib.renderShadow(false);
    EXPECT_EQ(LICE_GetPixel(&s.bm, 2, 2), LICE_ARGB(255, 0, 0, 0));

    // Clipped to the control's own clip, not to the one widened for the recording; a text box
    // partly outside the clip changes only the pixels inside it, recording or not.
    Vexmora_Shadow wide(&black, 6, 6, 8);
    for (bool recording : {true, false})
    {
        Scene c;
        c.lib.setClip(IRECT(10, 5, 30, 40), true);
        if (recording)
            c.lib.startShadow(&wide);
        EXPECT_TRUE(c.lib.text(&style, "abcdefgh", 0, 0, 100, 50, kHAlignLeft, kVAlignTop));
        EXPECT_EQ(inkBox(c.bm, kWhite), (PixelBox{10, 5, 30, 12})) << (recording ? "recording" : "plain");
        if (recording)
            c.lib.renderShadow(true);   // nothing recorded: the text stays as drawn
        EXPECT_EQ(inkBox(c.bm, kWhite), (PixelBox{10, 5, 30, 12}));
    }
}

// ---- Real fonts (fonts-dejavu-core) ----

TEST(TextFreeType, InkInsideTheBoxAndTheClipAndCentred)
{
    Vexmora_Text style("Helvetica", 13, 1);
    Vexmora_Color_Spec black(0, 0, 0, 1);
    for (double scale : {1.0, 2.0})
        for (const char *str : {"HHHH", "Brisamund 42 Hz", "-12.5 dB"})
        {
            Scene s(int(160 * scale), int(60 * scale), scale);
            s.lib.setColor(&black);
            ASSERT_TRUE(s.lib.text(&style, str, 20, 10, 100, 30)) << "no font: fonts-dejavu-core must be installed";
            const PixelBox ink = inkBox(s.bm, kWhite);
            ASSERT_FALSE(ink.empty());
            EXPECT_GE(ink.x0, 20 * scale) << str;
            EXPECT_LE(ink.x1, 120 * scale) << str;
            EXPECT_GE(ink.y0, 10 * scale) << str;
            EXPECT_LE(ink.y1, 40 * scale) << str;
            EXPECT_NEAR((ink.x0 + ink.x1) / 2.0, 70 * scale, 1.5 * scale) << str;
            if (std::string(str) == "HHHH")   // capitals only: their middle is the line's, within a pixel
            {
                EXPECT_NEAR((ink.y0 + ink.y1) / 2.0, 25 * scale, 1.5 * scale) << str;
            }

            Scene c(int(160 * scale), int(60 * scale), scale);
            c.lib.setColor(&black);
            c.lib.setClip(60, 0, 90, 60);
            EXPECT_TRUE(c.lib.text(&style, str, 20, 10, 100, 30));
            const PixelBox clipped = inkBox(c.bm, kWhite);
            EXPECT_GE(clipped.x0, 60 * scale) << str;
            EXPECT_LE(clipped.x1, 90 * scale) << str;
        }
}

TEST(TextFreeType, ScaleTwoEqualsTwiceTheSizeAtScaleOne)
{
    Vexmora_Text small("Helvetica", 13, 0), large("Helvetica", 26, 0);
    Scene two(240, 80, 2.0), one(240, 80, 1.0);
    EXPECT_TRUE(two.lib.text(&small, "Transposition 7 st", 5.3, 4.6, 100, 30, kHAlignRight, kVAlignBottom));
    EXPECT_TRUE(one.lib.text(&large, "Transposition 7 st", 10.6, 9.2, 200, 60, kHAlignRight, kVAlignBottom));
    EXPECT_EQ(small.mCachedFont, large.mCachedFont);
    EXPECT_FALSE(inkBox(two.bm, kWhite).empty());
    EXPECT_EQ(pixelsOf(two.bm), pixelsOf(one.bm));
}
