// The toolkit's test sheet: every shape, arc and pointer, the default scheme's gradients, its
// shadows under button-, dial- and panel-like shapes, and every text style with each alignment,
// drawn at scales 1 and 2 and written as toolkit-sheet-1x.png and toolkit-sheet-2x.png into the
// build's test-output/ for a person to look at. The test checks only that the sheets were
// written and that scale 2 inks about four times the area of scale 1.
#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_LICE_Vec_Lib.h"
#include "Vexmora_Plugin_Common/Vexmora_UI/Vexmora_Design_Scheme.h"
#include "tests/support/BitmapProbe.h"
#include "tests/support/PngFiles.h"
#include "tests/support/TestOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr double kWidth = 420, kHeight = 350;   // [points]

void drawSheet(Vexmora_LICE_Vec_Lib &l, const Vexmora_Design_Scheme &d)
{
    Vexmora_Color_Spec panel(0.55, 0.55, 0.55, 1), white(1, 1, 1, 1), dark(0.1, 0.1, 0.12, 1);
    Vexmora_Color_Spec amber(0.95, 0.6, 0.1, 1), blue(0.2, 0.4, 0.9, 0.8), translucent(0.1, 0.1, 0.1, 0.5);
    l.setClip(-1, -1, -1, -1);
    l.setColor(&panel);
    l.fillRect(0, 0, kWidth, kHeight);

    // Row 1: rectangles, rounded rectangles, a triangle and lines.
    l.setColor(&dark);
    l.fillRect(10.5, 10.5, 40, 25);
    l.frameRect(60, 10, 40, 25, 2);
    l.fillRoundRect(110, 10, 50, 25, 100);
    l.frameRoundRect(170, 10, 45, 25, 6, 1.5);
    l.fillTriangle(225, 35, 245, 8, 262, 30);
    for (int i = 0; i < 6; i++)
        l.line(272 + 8 * i, 35, 280 + 14 * i, 8 + 2 * i, 0.5 + 0.5 * i);
    l.setColor(d.findColor("ValuePanel", nullptr));
    l.fillRoundRect(360, 10, 50, 25, 12.5);

    // Row 2: circles, sectors and pointers.
    l.setColor(&amber);
    l.fillCircle(30, 70, 18);
    l.frameCircle(75, 70, 16, 3);
    l.fillArc(120, 70, 18, 0.0, 0.5);
    l.fillArc(165, 70, 18, 0.58, 0.84);
    l.fillArc(210, 70, 18, 0.9, 0.2);
    l.fillArc(255, 70, 18, 0.6, -0.35);
    l.setColor(&dark);
    l.fillCPointer(300, 70, 8, 20, 0.125, 0.05);
    l.setColor(&white);
    l.frameCPointer(300, 70, 8, 20, 0.125, 0.05, 1);
    l.setColor(&blue);
    l.fillCPointer(345, 70, 7, -20, 0.0, 0.1);
    l.setColor(&dark);
    l.frameCPointer(390, 70, 8, 22, 0.3, 0.08, 1.5);

    // Row 3: the default gradients over shapes of their kind.
    const char *gradients[] = {"ButtonHandleOn", "ButtonHandleOff", "DialPointerFill", "DialCircleFill",
                               "DialIndicator", "Progress", "VU1"};
    for (int i = 0; i < 7; i++)
    {
        l.setColor(d.findColor(gradients[i], i == 4 ? "green" : nullptr));
        l.fillRoundRect(10 + 58 * i, 100, 50, 24, 6);
    }

    // Row 4: shadows. A button, a dial (outline ring, circle, indicator, line and pointer), a
    // value panel, and shapes recorded in half-transparent colours.
    l.startShadow(d.findShadow("Button", nullptr));
    l.setColor(d.findColor("ButtonHandleOn", nullptr));
    l.fillRoundRect(15, 150, 70, 24, 12);
    l.setColor(d.findColor("ButtonOutline", nullptr));
    l.frameRoundRect(15, 150, 70, 24, 12, 0.6);
    l.renderShadow(true);
    l.setColor(d.findColor("ButtonHandleLabel", nullptr));
    EXPECT_TRUE(l.text(d.findText("Button", nullptr), "Solo", 15, 150, 70, 24));

    const double cx = 140, cy = 175, r = 30;
    l.startShadow(d.findShadow("DialOutline", nullptr));
    l.setColor(d.findColor("DialOutline", nullptr));
    l.frameCircle(cx, cy, r, 1.5);
    l.renderShadow(true);
    l.setColor(d.findColor("DialCircleFill", nullptr));
    l.fillCircle(cx, cy, r);
    l.setColor(d.findColor("DialIndicator", nullptr));
    const double value = 0.7, start = 0.58, range = 0.84;
    l.fillArc(cx, cy, r, start, value * range);
    const double a = start + value * range;
    l.setColor(d.findColor("DialOutline", nullptr));
    l.line(cx, cy, cx + std::sin(2 * M_PI * a) * r, cy - std::cos(2 * M_PI * a) * r, 0.4);
    l.startShadow(d.findShadow("DialPointer", nullptr));
    l.setColor(d.findColor("DialPointerFill", nullptr));
    l.fillCPointer(cx, cy, 0.6 * r, 0.78 * r, a, 0.03);
    l.setColor(d.findColor("DialPointerOutline", nullptr));
    l.frameCPointer(cx, cy, 0.6 * r, 0.78 * r, a, 0.03, 0.5);
    l.renderShadow(true);
    l.setColor(d.findColor("DialValue", nullptr));
    EXPECT_TRUE(l.text(d.findText("DialValue", nullptr), "-3.5 dB", cx - r, cy - 8, 2 * r, 16));
    l.setColor(d.findColor("DialLabel", nullptr));
    EXPECT_TRUE(l.text(d.findText("DialLabel", nullptr), "Amp", cx - r, cy + r, 2 * r, 25, kHAlignCenter, kVAlignBottom));

    l.startShadow(d.findShadow("ValuePanel", nullptr));
    l.setColor(d.findColor("ValuePanel", nullptr));
    l.fillRoundRect(200, 160, 120, 28, 14);
    l.setColor(d.findColor("ValuePanelOutline", nullptr));
    l.frameRoundRect(200, 160, 120, 28, 14, 0.75);
    l.renderShadow(true);
    l.setColor(d.findColor("Value", nullptr));
    EXPECT_TRUE(l.text(d.findText("Value", nullptr), "Baritone", 209, 160, 85, 28));
    l.setColor(d.findColor("ValuePanelOutline", nullptr));
    l.line(300, 160, 300, 188, 0.75);
    l.setColor(d.findColor("Value", nullptr));
    l.fillTriangle(306, 171, 310, 177, 314, 171);

    l.startShadow(d.findShadow("Matrix", nullptr));
    l.setColor(&translucent);
    l.fillCircle(360, 175, 14);
    l.setColor(&blue);
    l.fillRect(380, 160, 25, 30);
    l.renderShadow(true);

    // Rows 5 and 6: every text style, left, centred and right, top, centre and bottom, in a flat
    // colour, a translucent one and a gradient (which text draws in its own colour, black).
    struct Style
    {
        const char *key, *subscheme;
    } styles[] = {{"Value", nullptr}, {"DialLabel", "small"}, {"DialLabel", "tiny"}, {"TextBlock", nullptr},
                  {"TextBlock", "small"}};
    Vexmora_Color_Spec *colors[] = {&dark, &translucent, d.findColor("ButtonHandleOn", nullptr)};
    for (int i = 0; i < 5; i++)
    {
        Vexmora_Text *style = d.findText(styles[i].key, styles[i].subscheme);
        const double y = 240 + 21 * i;
        l.setColor(&white);
        l.frameRect(10, y, 400, 18, 0.5);
        for (int h = 0; h < 3; h++)
        {
            l.setColor(colors[h]);
            const std::string label = std::string(styles[i].key) + " " + std::to_string(style->mSize) + " pt";
            EXPECT_TRUE(l.text(style, label.c_str(), 12 + 132 * h, y, 130, 18, HTextAlign(h), VTextAlign((h + i) % 3)));
        }
    }
}

void writeSheet(double scale, const std::string &name, double *area)
{
    LICE_SysBitmap bm(int(kWidth * scale), int(kHeight * scale));
    Vexmora_LICE_Vec_Lib lib;
    lib.setBitmap(&bm);
    lib.setScale(scale);
    drawSheet(lib, DefaultDesignScheme);
    const std::string path = testsupport::OutputPath(name);
    EXPECT_TRUE(testsupport::writePng(path, bm)) << path;
    // The area that is not the panel's grey.
    double ink = 0.0;
    for (int y = 0; y < bm.getHeight(); y++)
        for (int x = 0; x < bm.getWidth(); x++)
            ink += LICE_GetPixel(&bm, x, y) != LICE_ARGB(255, 140, 140, 140);
    *area = ink;
    std::printf("wrote %s (%d x %d)\n", path.c_str(), bm.getWidth(), bm.getHeight());
}

} // namespace

TEST(ToolkitSheet, WrittenAtScalesOneAndTwo)
{
    double one = 0.0, two = 0.0;
    writeSheet(1.0, "toolkit-sheet-1x.png", &one);
    writeSheet(2.0, "toolkit-sheet-2x.png", &two);
    EXPECT_GT(one, 0.2 * kWidth * kHeight);
    EXPECT_NEAR(two / one, 4.0, 0.8);   // outlines and glyph hinting do not scale exactly
}
