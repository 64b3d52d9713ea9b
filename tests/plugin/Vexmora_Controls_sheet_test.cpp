// The controls' sheet: every toolkit control in its states, drawn by the graphics host's own pass
// at scales 1 and 2 with the installed fonts (DejaVu, fonts-dejavu-core). Buttons off, on, greyed
// off and on, tight and in label mode; value boxes over an enumeration (menu triangle and
// separator), a level, a lit level (pressed), a slope box without triangle or label, a greyed
// box; dials plain, bipolar below its reference, small, over an integer, greyed, and prompting
// (value text hidden while its text entry is open); the spectral display with three responses
// and their mix.
//
// The parameters stand at the ends of their ranges and in the middle (the level at its lowest, the
// delay at its highest, the integer in the middle, the last entry of the enumeration), so that
// the dials' indicators and the boxes' texts show each. Each control kind of the toolkit is
// compared with its golden images (tests/support/GoldenImage.h) at both scales: the rows of
// buttons, of value boxes and of dials (the spectral display is compared within the editor
// page's images). The whole sheet is also written as toolkit-controls-1x.png and
// toolkit-controls-2x.png into the build's test-output/ for a person to look at, and scale 2
// must ink about four times the area of scale 1.
#include "Vexmora_Plugin_Common/Vexmora_UI/Vexmora_Controls.h"
#include "plugin/Vexmora_Spectral_Display.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/PngFiles.h"
#include "tests/support/TestOutput.h"
#include "tests/support/ToolkitFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The editor's colour code for the sheet: response colours on dials and curves, the slope boxes'
// words.
struct SheetScheme : Vexmora_Design_Scheme
{
    SheetScheme() : Vexmora_Design_Scheme(true)
    {
        Vexmora_Color_Spec *red = new Vexmora_Color_Spec(0.7, 0, 0, 0.9);
        Vexmora_Color_Spec *green = new Vexmora_Color_Spec(0.2, 0.7, 0.3, 0.9);
        Vexmora_Color_Spec *blue = new Vexmora_Color_Spec(0.1, 0.4, 0.7, 0.9);
        const char *keys[] = {"SpectralCurve1", "SpectralCurve2", "SpectralCurve3"};
        Vexmora_Color_Spec *colors[] = {red, green, blue};
        for (int i = 0; i < 3; i++)
        {
            addDimension(keys[i], nullptr, 1.2);
            addPointer(mColors, keys[i], nullptr, colors[i]);
        }
        addDimension("SpectralCurve4", nullptr, 2.5);
        addPointer(mColors, "SpectralCurve4", nullptr, new Vexmora_Color_Spec(1, 1, 1, 0.7));
        addPointer(mColors, "ButtonHandleOn", "2", green);
        addPointer(mColors, "DialIndicator", "2", green);
        addPointer(mColors, "DialIndicator", "3", blue);
        addFlag("ValueDrawTriangle", "small", false);
        addFlag("ValueDrawLabel", "nolabel", false);
    }
};

// A response's power spectrum: a few damped body modes over a gentle tilt.
std::vector<double> bodySpectrum(size_t n, double rate, const std::vector<double> &modes, double gain)
{
    std::vector<double> p(n / 2 + 1);
    for (size_t k = 0; k < p.size(); k++)
    {
        const double f = std::max(1.0, double(k) * rate / double(n));
        double sum = 1e-6 / (1.0 + f / 2000.0);
        for (double m : modes)
        {
            const double d = (f - m) / (0.04 * m);
            sum += 1.0 / (1.0 + d * d);
        }
        p[k] = gain * sum * (1.0 + 0.3 * std::sin(double(k) * 0.7));
    }
    return p;
}

// The sheet at one scale with every control attached and in its state; paint () draws the whole
// page.
struct ControlsSheet
{
    explicit ControlsSheet(double s) : f(s)
    {
        ToolkitTestPlug &plug = f.plug;
        f.graphics->AttachPanelBackground(&grey);

        auto *display =
            f.attach(new Vexmora_Spectral_Display(&plug, &f.lib, 30, 30, 700, 300, 1 << 14, 4, nullptr, &scheme));
        display->mDbMin = -80;
        display->setYRange(-80, 20, false);
        const size_t n = 1 << 14;
        const std::vector<double> r1 = bodySpectrum(n, 44100, {180, 420, 900, 2100}, 0.4);
        const std::vector<double> r2 = bodySpectrum(n, 44100, {95, 260, 610, 1500}, 0.25);
        const std::vector<double> r3 = bodySpectrum(n, 44100, {1100, 2600, 5200, 9000}, 0.1);
        std::vector<double> mix(r1.size());
        for (size_t k = 0; k < mix.size(); k++)
            mix[k] = (r1[k] + r2[k] + r3[k]) / 9.0;
        EXPECT_TRUE(display->storeCurve(0, r1.data(), n, 44100));
        EXPECT_TRUE(display->storeCurve(1, r2.data(), n, 44100));
        EXPECT_TRUE(display->storeCurve(2, r3.data(), n, 44100));
        EXPECT_TRUE(display->storeCurve(3, mix.data(), n, 44100));

        // Buttons: off, on, greyed off, greyed on, tight in a response's colour, label mode.
        const double buttonBoxes[7][4] = {{30, 350, 70, 25},  {110, 350, 70, 25}, {190, 350, 70, 25},
                                          {270, 350, 70, 25}, {350, 350, 70, 20}, {450, 350, 120, 20},
                                          {590, 350, 120, 20}};
        const char *buttonSchemes[7] = {nullptr, nullptr, nullptr, nullptr, "tight 2", "label", "label"};
        for (int i = 0; i < 7; i++)
            buttons[i] = f.attach(new Vexmora_Button(&plug, kTkMute, &f.lib, buttonBoxes[i][0], buttonBoxes[i][1],
                                                     buttonBoxes[i][2], buttonBoxes[i][3], buttonSchemes[i],
                                                     i == 4 ? &scheme : nullptr));
        buttons[2]->GrayOut(true);
        buttons[3]->GrayOut(true);

        // Value boxes. The parameters at the ends of their ranges and in the middle: the level at
        // its lowest, the delay at its highest, the steps in the middle, the last instrument.
        plug.setValue(kTkInstrument, 7);
        plug.setValue(kTkLevel, -24);
        plug.setValue(kTkDelay, 100);
        plug.setValue(kTkSteps, 2);
        f.attach(new Vexmora_Value(&plug, kTkInstrument, &f.lib, 30, 430, 150, 30, nullptr, nullptr));
        f.attach(new Vexmora_Value(&plug, kTkLevel, &f.lib, 210, 430, 60, 20, nullptr, nullptr));
        auto *lit = f.attach(new Vexmora_Value(&plug, kTkLevel, &f.lib, 290, 430, 60, 20, nullptr, nullptr));
        lit->panel()->hilite(true);
        f.attach(new Vexmora_Value(&plug, kTkInstrument, &f.lib, 380, 430, 70, 20, "small nolabel", &scheme));
        auto *greyedBox = f.attach(new Vexmora_Value(&plug, kTkDelay, &f.lib, 480, 430, 60, 20, nullptr, nullptr));
        greyedBox->GrayOut(true);
        f.attach(new Vexmora_Value(&plug, kTkDelay, &f.lib, 570, 430, 60, 20, nullptr, nullptr));
        f.attach(new Vexmora_Value(&plug, kTkSteps, &f.lib, 660, 430, 60, 20, nullptr, nullptr));

        // Dials.
        f.attach(new Vexmora_Dial(&plug, kTkLevel, &f.lib, 30, 490, nullptr, nullptr));
        bipolar = f.attach(new Vexmora_Dial(&plug, kTkDelay, &f.lib, 140, 490, "bipolar 2", &scheme));
        f.attach(new Vexmora_Dial(&plug, kTkLevel, &f.lib, 250, 490, "small 3", &scheme));
        f.attach(new Vexmora_Dial(&plug, kTkSteps, &f.lib, 330, 490, nullptr, nullptr));
        auto *greyedDial = f.attach(new Vexmora_Dial(&plug, kTkLevel, &f.lib, 440, 490, nullptr, nullptr));
        greyedDial->GrayOut(true);
        prompting = f.attach(new Vexmora_Dial(&plug, kTkLevel, &f.lib, 550, 490, nullptr, nullptr));
        f.attach(new Vexmora_Dial(&plug, kTkDelay, &f.lib, 650, 490, nullptr, nullptr));
        f.doubleClick(int(595 * s), int(535 * s));
        EXPECT_TRUE(prompting->prompting());

        // States set last: every attach pushes the parameters' values to the page again.
        const double on[] = {0, 1, 0, 1, 1, 0, 1};
        for (int i = 0; i < 7; i++)
            buttons[i]->mNormValue = on[i];
        bipolar->mNormValue = 0.25;
    }

    const LICE_IBitmap &paint()
    {
        f.paint();
        return *f.graphics->GetDrawBitmap();
    }

    // The box (x, y, w, h) [points] of the last paint at the sheet's scale.
    testsupport::RgbImage crop(double x, double y, double w, double h) const
    {
        const double s = f.scale;
        return testsupport::RgbOf(*f.graphics->GetDrawBitmap(), int(x * s), int(y * s), int(w * s), int(h * s));
    }

    ToolkitFixture f;
    SheetScheme scheme;
    const IColor grey{255, 140, 140, 140};   // the panel behind the controls
    Vexmora_Button *buttons[7] = {};
    Vexmora_Dial *bipolar = nullptr;
    Vexmora_Dial *prompting = nullptr;
};

const char *scaleName(double s) { return s == 1.0 ? "1x" : "2x"; }

double drawSheet(double s, const std::string &name)
{
    ControlsSheet sheet(s);
    const LICE_IBitmap &bm = sheet.paint();
    const std::string path = testsupport::OutputPath(name);
    EXPECT_TRUE(testsupport::writePng(path, bm)) << path;
    std::printf("wrote %s (%d x %d)\n", path.c_str(), bm.getWidth(), bm.getHeight());
    double ink = 0.0;
    for (int y = 0; y < bm.getHeight(); y++)
        for (int x = 0; x < bm.getWidth(); x++)
            ink += LICE_GetPixel(&bm, x, y) != sheet.grey.ToPixel();
    return ink;
}

} // namespace

TEST(ControlsSheet, WrittenAtScalesOneAndTwo)
{
    const double one = drawSheet(1.0, "toolkit-controls-1x.png");
    const double two = drawSheet(2.0, "toolkit-controls-2x.png");
    EXPECT_GT(one, 0.3 * 760 * 720);
    EXPECT_NEAR(two / one, 4.0, 0.8);
}

// Each control kind's pixels against its golden images at both scales.
TEST(ControlsGolden, EveryKindInItsStatesAtBothScales)
{
    struct Row
    {
        const char *name;
        double x, y, w, h;   // [points], with the controls' shadows and labels
    };
    const Row rows[] = {
        {"buttons", 24, 344, 692, 38},
        {"values", 24, 406, 702, 62},
        {"dials", 24, 484, 722, 130},
    };
    for (double s : {1.0, 2.0})
    {
        SCOPED_TRACE(std::string("scale ") + scaleName(s));
        ControlsSheet sheet(s);
        sheet.paint();
        for (const Row &row : rows)
            EXPECT_TRUE(testsupport::MatchesGolden(sheet.crop(row.x, row.y, row.w, row.h),
                                                   std::string("controls-") + row.name + "-" + scaleName(s)));
    }
}
