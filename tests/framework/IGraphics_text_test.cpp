// The graphics host's own text over the cached-font layer (fake backend): measuring places the
// text's box by the style's alignment, drawing inks inside the rectangle and the redraw clip in
// the style's colour, fonts follow the display scale and are shared by equal styles, and a font
// that cannot be made answers false.
#include "framework/IGraphics.h"
#include "tests/framework/GraphicsTestSupport.h"
#include "tests/support/BitmapProbe.h"
#include "tests/support/FakeFontBackend.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A face name of its own for each call, so that fonts cached by other tests are never found.
std::string uniqueFace()
{
    static int count = 0;
    return "Fake host face " + std::to_string(++count);
}

struct Host
{
    TestEditorPlug plug;
    HeadlessGraphics graphics{&plug, 120, 60};
    Host()
    {
        graphics.PrepDraw();
        LICE_Clear(graphics.mDrawBitmap.get(), LICE_ARGB(255, 255, 255, 255));
        graphics.mDrawClipRect = IRECT(0, 0, 120, 60);
    }
};

} // namespace

TEST(IGraphicsText, MeasurePlacesTheBoxByTheAlignment)
{
    FakeFontBackend fake;   // size 16: glyphs 8 wide, line 16 high
    ScopedFontBackend scope(&fake);
    Host h;
    const std::string face = uniqueFace();
    struct Case
    {
        int align;
        IRECT want;
    };
    char abc[] = "abc";
    for (const Case &c : {Case{IText::kAlignNear, IRECT(10, 17, 34, 33)}, Case{IText::kAlignCenter, IRECT(48, 17, 72, 33)},
                          Case{IText::kAlignFar, IRECT(86, 17, 110, 33)}})
    {
        IText text(16, COLOR_BLACK, face.c_str(), IText::kStyleNormal, c.align);
        IRECT r(10, 10, 110, 40);
        ASSERT_TRUE(h.graphics.MeasureIText(&text, abc, &r));
        EXPECT_EQ(r, c.want) << c.align;
    }
    EXPECT_EQ(fake.requests.size(), 1u) << "one font for equal styles";

    IText text(16, COLOR_BLACK, face.c_str());
    IRECT r(1, 2, 3, 4);
    EXPECT_FALSE(h.graphics.MeasureIText(nullptr, abc, &r));
    EXPECT_FALSE(h.graphics.MeasureIText(&text, nullptr, &r));
    EXPECT_FALSE(h.graphics.MeasureIText(&text, abc, nullptr));
    EXPECT_EQ(r, IRECT(1, 2, 3, 4));

    // At scale 2 the font is made for 32 pixels.
    h.graphics.mDisplayScale = 2.0;
    ASSERT_TRUE(h.graphics.MeasureIText(&text, abc, &r));
    EXPECT_EQ(fake.requests.back().height, 32);
    EXPECT_EQ(text.mCachedSize, 32);

    // No font: false, and the style keeps what it had.
    fake.failWhen = [](const LICE_FontRequest &) { return true; };
    IText missing(12, COLOR_BLACK, uniqueFace().c_str());
    EXPECT_FALSE(h.graphics.MeasureIText(&missing, abc, &r));
    EXPECT_FALSE(h.graphics.DrawIText(&missing, "abc", &r));
    EXPECT_EQ(missing.mCachedFont, nullptr);
    EXPECT_EQ(missing.mCachedSize, 0);
}

TEST(IGraphicsText, DrawInksInsideTheRectangleAndTheRedrawClip)
{
    FakeFontBackend fake;
    ScopedFontBackend scope(&fake);
    Host h;
    const LICE_pixel white = LICE_ARGB(255, 255, 255, 255);
    IText red(16, COLOR_RED, uniqueFace().c_str(), IText::kStyleNormal, IText::kAlignNear);
    IRECT r(10, 10, 110, 40);
    ASSERT_TRUE(h.graphics.DrawIText(&red, "abcdefghijklmnopq", &r));   // 136 wide: cut at the rectangle
    EXPECT_EQ(inkBox(*h.graphics.mDrawBitmap, white), (PixelBox{10, 17, 110, 29}));
    EXPECT_EQ(LICE_GetPixel(h.graphics.mDrawBitmap.get(), 12, 20), LICE_ARGB(255, 255, 0, 0));

    // Only inside the area being redrawn; a translucent colour weights the glyphs.
    LICE_Clear(h.graphics.mDrawBitmap.get(), white);
    h.graphics.mDrawClipRect = IRECT(30, 0, 50, 20);
    IText half(16, IColor(128, 0, 0, 255), red.mFontName, IText::kStyleNormal, IText::kAlignNear);
    ASSERT_TRUE(h.graphics.DrawIText(&half, "abcdefgh", &r));
    EXPECT_EQ(inkBox(*h.graphics.mDrawBitmap, white), (PixelBox{30, 17, 50, 20}));
    EXPECT_EQ(LICE_GetPixel(h.graphics.mDrawBitmap.get(), 40, 18), LICE_ARGB(255, 127, 127, 255));

    // Nothing to draw into, or a clip that misses the rectangle.
    h.graphics.mDrawClipRect = IRECT();
    EXPECT_TRUE(h.graphics.DrawIText(&red, "abc", &r));
    EXPECT_FALSE(h.graphics.DrawIText(&red, nullptr, &r));
    TestEditorPlug plug;
    HeadlessGraphics noBitmap(&plug, 10, 10);
    EXPECT_FALSE(noBitmap.DrawIText(&red, "abc", &r));
}
