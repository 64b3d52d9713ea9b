// The editor's design scheme: what the page's subscheme strings find in it, that the responses'
// colours are single objects owned once, and that the default scheme sees none of its entries.
#include "plugin/Brisamund_Design.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Vexmora_RGBA rgba(const Vexmora_Color_Spec *color) { return color ? color->getColor(0, 0) : Vexmora_RGBA{-1, -1, -1, -1}; }

void expectColor(const Vexmora_Color_Spec *color, double r, double g, double b, double a)
{
    ASSERT_NE(color, nullptr);
    const Vexmora_RGBA c = rgba(color);
    EXPECT_DOUBLE_EQ(c.r, r);
    EXPECT_DOUBLE_EQ(c.g, g);
    EXPECT_DOUBLE_EQ(c.b, b);
    EXPECT_DOUBLE_EQ(c.a, a);
}

TEST(Design, ThePagesSubschemesFindTheColourCode)
{
    const Design &d = theDesign;
    Vexmora_Color_Spec *red = d.findColor("SpectralCurve1", nullptr);
    Vexmora_Color_Spec *green = d.findColor("SpectralCurve2", nullptr);
    Vexmora_Color_Spec *blue = d.findColor("SpectralCurve3", nullptr);
    expectColor(red, 0.7, 0.0, 0.0, 0.9);
    expectColor(green, 0.2, 0.7, 0.3, 0.9);
    expectColor(blue, 0.1, 0.4, 0.7, 0.9);
    expectColor(d.findColor("SpectralCurve4", nullptr), 1.0, 1.0, 1.0, 0.7);
    for (int i = 1; i <= 4; i++)
        EXPECT_DOUBLE_EQ(d.findDimension(("SpectralCurve" + std::to_string(i)).c_str(), nullptr), i < 4 ? 1.2 : 2.5);

    // One object per response colour, whichever control asks for it.
    const struct
    {
        const char *key, *subscheme;
        const Vexmora_Color_Spec *want;
    } same[] = {
        {"ButtonHandleOn", "1", red},        {"ButtonHandleOn", "2", green},  {"ButtonHandleOn", "3", blue},
        {"DialIndicator", "bipolar 1", red}, {"DialIndicator", "bipolar 2", green},
        {"DialIndicator", "small 3", blue},  {"DialIndicator", "small 1", red},
    };
    for (const auto &s : same)
        EXPECT_EQ(d.findColor(s.key, s.subscheme), s.want) << s.key << " / " << s.subscheme;

    // Without a response number the dial keeps the default table's red gradient.
    Vexmora_Color_Spec *plainIndicator = d.findColor("DialIndicator", nullptr);
    EXPECT_NE(dynamic_cast<Vexmora_LICE_VGradient *>(plainIndicator), nullptr);
    EXPECT_EQ(plainIndicator, d.findColor("DialIndicator", "red"));
    EXPECT_EQ(d.findColor("DialIndicator", "bipolar"), plainIndicator);

    // "tight" has no handle colour: the next word decides.
    expectColor(d.findColor("ButtonHandleOn", "tight preset"), 0.4, 0.4, 0.9, 0.9);
    EXPECT_DOUBLE_EQ(d.findDimension("ButtonRoundness", "tight preset"), 2.0);
    expectColor(d.findColor("ButtonHandleOff", "remove"), 0.3, 0.3, 0.3, 0.9);
    expectColor(d.findColor("ButtonHandleOn", "remove"), 1.0, 0.1, 0.1, 0.9);

    // The slope boxes: no triangle, no label; other value boxes keep both.
    EXPECT_FALSE(d.findFlag("ValueDrawTriangle", "small nolabel"));
    EXPECT_FALSE(d.findFlag("ValueDrawLabel", "small nolabel"));
    EXPECT_TRUE(d.findFlag("ValueDrawTriangle", nullptr));
    EXPECT_TRUE(d.findFlag("ValueDrawLabel", "small"));
    // "small" still brings the small dial from the defaults.
    EXPECT_DOUBLE_EQ(d.findDimension("DialDiameter", "small 2"), 60.0);
    EXPECT_DOUBLE_EQ(d.findDimension("DialRefValue", "bipolar 2"), 0.5);
}

TEST(Design, ResponseColoursAreOwnedOnceAndTheDefaultSchemeSeesNone)
{
    // A scheme of its own, destroyed here: a colour deleted twice would fail under the sanitizers.
    auto *design = new Design();
    for (const char *key : {"SpectralCurve1", "SpectralCurve2", "SpectralCurve3"})
    {
        const Vexmora_Color_Spec *color = design->findColor(key, nullptr);
        int entries = 0, owners = 0;
        for (const auto &entry : design->mColors)
            if (entry.mValue == color)
            {
                entries++;
                owners += entry.mOwner;
            }
        EXPECT_EQ(entries, 3) << key;   // the curve, the tab button, the dials
        EXPECT_EQ(owners, 1) << key;
    }
    delete design;

    EXPECT_EQ(DefaultDesignScheme.findColor("SpectralCurve1", nullptr), nullptr);
    EXPECT_EQ(DefaultDesignScheme.findColor("ButtonHandleOn", "remove"),
              DefaultDesignScheme.findColor("ButtonHandleOn", nullptr));
    EXPECT_TRUE(DefaultDesignScheme.findFlag("ValueDrawLabel", "small nolabel"));
}

} // namespace
