// The controls' sheet: every toolkit control in its states, drawn by the graphics host's own pass
// at scales 1 and 2 with the installed fonts, written as toolkit-controls-1x.png and
// toolkit-controls-2x.png into the build folder for a person to look at. Buttons off, on, greyed
// off and on, tight and in label mode; value boxes over an enumeration (menu triangle and
// separator), a level, a lit level (pressed), a slope box without triangle or label, a greyed
// box; dials plain, bipolar below its reference, small, over an integer, greyed, and prompting
// (value text hidden while its text entry is open); the spectral display with three responses
// and their mix. The test checks only that the sheets were written and that scale 2 inks about
// four times the area of scale 1.
#include "Vexmora_Plugin_Common/Vexmora_UI/Vexmora_Controls.h"
#include "plugin/Vexmora_Spectral_Display.h"
#include "tests/support/ToolkitFixture.h"
#include "tests/support/WritePng.h"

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

double drawSheet(double s, const std::string &name)
{
    ToolkitFixture f(s);
    SheetScheme scheme;
    ToolkitTestPlug &plug = f.plug;
    const IColor grey(255, 140, 140, 140);
    f.graphics->AttachPanelBackground(&grey);

    auto *display = f.attach(new Vexmora_Spectral_Display(&plug, &f.lib, 30, 30, 700, 300, 1 << 14, 4, nullptr, &scheme));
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
    Vexmora_Button *buttons[] = {
        f.attach(new Vexmora_Button(&plug, kTkMute, &f.lib, 30, 350, 70, 25, nullptr, nullptr)),
        f.attach(new Vexmora_Button(&plug, kTkMute, &f.lib, 110, 350, 70, 25, nullptr, nullptr)),
        f.attach(new Vexmora_Button(&plug, kTkMute, &f.lib, 190, 350, 70, 25, nullptr, nullptr)),
        f.attach(new Vexmora_Button(&plug, kTkMute, &f.lib, 270, 350, 70, 25, nullptr, nullptr)),
        f.attach(new Vexmora_Button(&plug, kTkMute, &f.lib, 350, 350, 70, 20, "tight 2", &scheme)),
        f.attach(new Vexmora_Button(&plug, kTkMute, &f.lib, 450, 350, 120, 20, "label", nullptr)),
        f.attach(new Vexmora_Button(&plug, kTkMute, &f.lib, 590, 350, 120, 20, "label", nullptr)),
    };
    buttons[2]->GrayOut(true);
    buttons[3]->GrayOut(true);

    // Value boxes.
    plug.setValue(kTkInstrument, 5);
    plug.setValue(kTkLevel, -6.5);
    plug.setValue(kTkSteps, 3);
    f.attach(new Vexmora_Value(&plug, kTkInstrument, &f.lib, 30, 430, 150, 30, nullptr, nullptr));
    f.attach(new Vexmora_Value(&plug, kTkLevel, &f.lib, 210, 430, 60, 20, nullptr, nullptr));
    auto *lit = f.attach(new Vexmora_Value(&plug, kTkLevel, &f.lib, 290, 430, 60, 20, nullptr, nullptr));
    lit->panel()->hilite(true);
    f.attach(new Vexmora_Value(&plug, kTkInstrument, &f.lib, 380, 430, 70, 20, "small nolabel", &scheme));
    auto *greyedBox = f.attach(new Vexmora_Value(&plug, kTkDelay, &f.lib, 480, 430, 60, 20, nullptr, nullptr));
    greyedBox->GrayOut(true);

    // Dials.
    f.attach(new Vexmora_Dial(&plug, kTkLevel, &f.lib, 30, 490, nullptr, nullptr));
    auto *bipolar = f.attach(new Vexmora_Dial(&plug, kTkDelay, &f.lib, 140, 490, "bipolar 2", &scheme));
    f.attach(new Vexmora_Dial(&plug, kTkLevel, &f.lib, 250, 490, "small 3", &scheme));
    f.attach(new Vexmora_Dial(&plug, kTkSteps, &f.lib, 330, 490, nullptr, nullptr));
    auto *greyedDial = f.attach(new Vexmora_Dial(&plug, kTkLevel, &f.lib, 440, 490, nullptr, nullptr));
    greyedDial->GrayOut(true);
    auto *prompting = f.attach(new Vexmora_Dial(&plug, kTkLevel, &f.lib, 550, 490, nullptr, nullptr));
    f.doubleClick(595 * s, 535 * s);
    EXPECT_TRUE(prompting->prompting());

    // States set last: every attach pushes the parameters' values to the page again.
    const double on[] = {0, 1, 0, 1, 1, 0, 1};
    for (int i = 0; i < 7; i++)
        buttons[i]->mNormValue = on[i];
    bipolar->mNormValue = 0.25;

    f.paint();
    const LICE_IBitmap &bm = *f.graphics->GetDrawBitmap();
    const std::string path = std::string(BRISAMUND_BINARY_DIR) + "/" + name;
    EXPECT_TRUE(writePng(path, bm)) << path;
    std::printf("wrote %s (%d x %d)\n", path.c_str(), bm.getWidth(), bm.getHeight());
    double ink = 0.0;
    for (int y = 0; y < bm.getHeight(); y++)
        for (int x = 0; x < bm.getWidth(); x++)
            ink += LICE_GetPixel(&bm, x, y) != grey.ToPixel();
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
