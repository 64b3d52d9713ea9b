// The plug-in's editor page, headless, through the fake platform view at display scales 1 and 2:
// the page's controls with their classes, parameters, labels, schemes and places; which controls
// show for "Number of IRs" and "Selected IR"; the tab, "+", Delete, preset, Save and Load buttons
// under the user's gestures; the rebuild at a new scale (OnWindowResize); the spectrum feed's
// curves; a picture of the whole page over the generated responses at both scales
// (editor-page-1x.png and editor-page-2x.png in the build's test-output/) for a person to look
// at; and the page in its main states against its golden images, over responses of the test's
// own so that a new generated set changes nothing there.
#include "tests/support/BrisamundEditor.h"

#include "Vexmora_Plugin_Common/Vexmora_UI/Vexmora_Controls.h"
#include "dsp/Spectrum.h"
#include "plugin/Brisamund_Controls.h"
#include "plugin/Brisamund_Design.h"
#include "plugin/Vexmora_Spectral_Display.h"
#include "tests/support/ConvolutionReference.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/PngFiles.h"
#include "tests/support/TestOutput.h"
#include "tests/support/TextFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using B = Brisamund;
using plugintest::WaitUntilIdle;

const double kScales[] = {1.0, 2.0};

// The normalised form of a plain value of parameter index.
double norm(const Brisamund &plug, int index, double plain) { return plug.GetParam(index)->GetNormalized(plain); }

// ---- The page ---------------------------------------------------------------------------------------

// Every control bound to a parameter holds that parameter's value: what the page shows (a dial's
// indicator, a box's entry, a switch, a tab) and where the next drag, wheel step or click starts.
void expectPageShowsTheParameters(const BrisamundEditor &e)
{
    for (int i = 0; i < e.graphics->NControls(); i++)
    {
        IControl *c = e.graphics->GetControl(i);
        if (const IParam *param = e.plug->GetParam(c->mParamIndex))
        {
            EXPECT_DOUBLE_EQ(c->GetValue(), param->GetNormalized()) << "control " << i << " on parameter "
                                                                    << c->mParamIndex << " ("
                                                                    << param->mParamName << ")";
        }
    }
}

std::vector<double> parameterValues(const Brisamund &plug)
{
    std::vector<double> values;
    for (int i = 0; i < B::kNumParams; i++)
        values.push_back(plug.ParamValue(i));
    return values;
}


enum Kind
{
    kDisplay,
    kButton,
    kValueBox,
    kDial,
    kAdd,
    kRemove,
    kPreset,
    kFile
};

// A control of the page where the layout puts it, in points.
struct Placed
{
    std::string what;
    IControl *control;
    Kind kind;
    int param;
    double x, y, w, h;   // the box the control takes the mouse in (a dial: its knob)
    std::string label;   // buttons: the handle's text; value boxes and dials: the name shown
};

std::vector<Placed> pageLayout(const BrisamundEditor &e)
{
    const Brisamund &p = *e.plug;
    std::vector<Placed> rows;
    rows.push_back({"display", p.SpectralDisplay(), kDisplay, -1, 30, 30, 700, 300, ""});
    for (int j = 0; j < 3; j++)
        rows.push_back({"tab " + std::to_string(j + 1), e.entry(B::kTabButton1 + j), kButton, B::kTabIR1 + j,
                        30.0 + 80 * j, 350, 70, 25, "IR " + std::to_string(j + 1)});
    for (int j = 0; j < 2; j++)
        rows.push_back({"+ " + std::to_string(j + 2), e.entry(B::kAddIRButton2 + j), kAdd, -1, 110.0 + 80 * j, 350,
                        70, 25, "+"});
    const char *transducers[4] = {"Accel", "Cardioid", "Pair 1", "Pair 2"};
    for (int t = 0; t < 4; t++)
    {
        rows.push_back({transducers[t], e.find<Vexmora_Value>(B::kTransducerLevel + t), kValueBox,
                        B::kTransducerLevel + t, 230.0 + 80 * t, 420, 60, 20, transducers[t]});
        rows.push_back({std::string("delay ") + transducers[t], e.find<Vexmora_Value>(B::kTransducerDelay + t),
                        kValueBox, B::kTransducerDelay + t, 230.0 + 80 * t, 470, 60, 20, "Delay"});
    }
    for (int slot = 0; slot < 10; slot++)
        rows.push_back({"preset " + std::to_string(slot + 1), e.entry(B::kPresetButton + slot), kPreset, -1,
                        570.0 + 30 * (slot % 5), slot < 5 ? 420.0 : 450.0, 20, 20, std::to_string(slot + 1)});
    rows.push_back({"Save", e.find<FileSaveLoad>(-1, 0), kFile, -1, 570, 490, 65, 20, "Save"});
    rows.push_back({"Load", e.find<FileSaveLoad>(-1, 1), kFile, -1, 645, 490, 65, 20, "Load"});
    for (int k = 0; k < 3; k++)
    {
        const std::string r = " of IR " + std::to_string(k + 1);
        const auto at = [&](int entry) { return e.entry(entry + k); };
        rows.push_back({"Instrument" + r, at(13), kValueBox, B::IRParam(k, B::kInstrument), 40, 460, 150, 30, "Instrument"});
        rows.push_back({"HPF Slope" + r, at(16), kValueBox, B::IRParam(k, B::kHPFSlope), 270, 630, 70, 20, ""});
        rows.push_back({"LPF Slope" + r, at(19), kValueBox, B::IRParam(k, B::kLPFSlope), 380, 630, 70, 20, ""});
        rows.push_back({"Amp" + r, at(22), kDial, B::IRParam(k, B::kAmp), 40, 530, 90, 90, "Amp"});
        rows.push_back({"Transposition" + r, at(25), kDial, B::IRParam(k, B::kTransposition), 150, 530, 90, 90,
                        "Transposition"});
        rows.push_back({"HPF Freq" + r, at(28), kDial, B::IRParam(k, B::kHPFFreq), 275, 530, 60, 60, "HPF Freq"});
        rows.push_back({"LPF Freq" + r, at(31), kDial, B::IRParam(k, B::kLPFFreq), 385, 530, 60, 60, "LPF Freq"});
        rows.push_back({"HPF On" + r, at(34), kButton, B::IRParam(k, B::kHPFOn), 270, 660, 70, 20, "HPF On"});
        rows.push_back({"LPF On" + r, at(37), kButton, B::IRParam(k, B::kLPFOn), 380, 660, 70, 20, "LPF On"});
        rows.push_back({"Mute" + r, at(40), kButton, B::IRParam(k, B::kMute), 490, 630, 70, 20, "Mute"});
        rows.push_back({"Solo" + r, at(43), kButton, B::IRParam(k, B::kSolo), 490, 590, 70, 20, "Solo"});
    }
    rows.push_back({"Delete", e.entry(B::kRemoveIRButton), kRemove, -1, 490, 550, 70, 20, "Delete"});
    rows.push_back({"Correction", e.find<Vexmora_Button>(B::kCorrection), kButton, B::kCorrection, 590, 550, 100, 20,
                    "Correction"});
    return rows;
}

bool isKind(IControl *c, Kind kind)
{
    switch (kind)
    {
    case kDisplay: return dynamic_cast<Vexmora_Spectral_Display *>(c) != nullptr;
    case kButton: return typeid(*c) == typeid(Vexmora_Button);
    case kValueBox: return dynamic_cast<Vexmora_Value *>(c) != nullptr;
    case kDial: return dynamic_cast<Vexmora_Dial *>(c) != nullptr;
    case kAdd: return dynamic_cast<AddIRButton *>(c) != nullptr;
    case kRemove: return dynamic_cast<RemoveIRButton *>(c) != nullptr;
    case kPreset: return dynamic_cast<PresetButton *>(c) != nullptr;
    case kFile: return dynamic_cast<FileSaveLoad *>(c) != nullptr;
    }
    return false;
}

// Device pixels of a box in points, grown by d points on every side, floor and ceil.
IRECT scaledBox(const Placed &p, double d, double s)
{
    return IRECT(int(std::floor((p.x - d) * s)), int(std::floor((p.y - d) * s)), int(std::ceil((p.x + p.w + d) * s)),
                 int(std::ceil((p.y + p.h + d) * s)));
}

// Every control of the page at both scales: its class, parameter, label and scheme, its mouse
// area where the layout puts it (within a point: the outlines), its drawing area around that, and
// that the host routes a press in its middle to it while it shows.
TEST(EditorPage, ControlsTheirParametersAndPlacesAtBothScales)
{
    for (double s : kScales)
    {
        SCOPED_TRACE("scale " + std::to_string(s));
        BrisamundEditor e(s);
        ASSERT_NE(e.plug, nullptr);
        ASSERT_EQ(e.graphics->mDisplayScale, s);
        ASSERT_EQ(e.graphics->Width(), int(760 * s));
        // Three responses, the first shown: every tab button shows, no "+".
        ASSERT_TRUE(e.setFromEditor(B::kNumberOfIRs, 3));

        // Drawing order: the grey panel over the whole bitmap first, the tab set last.
        ASSERT_EQ(e.graphics->NControls(), 63);
        auto *panel = dynamic_cast<IPanelControl *>(e.graphics->GetControl(0));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->mPanelColor, IColor(255, 140, 140, 140));
        EXPECT_EQ(panel->mDrawRect, IRECT(0, 0, int(760 * s), int(720 * s)));
        EXPECT_EQ(e.graphics->GetControl(62), e.entry(B::kTabsControl));
        EXPECT_NE(dynamic_cast<Vexmora_Invisible_Tabs *>(e.entry(B::kTabsControl)), nullptr);
        EXPECT_EQ(e.entry(B::kTabsControl)->mParamIndex, B::kSelectedIR);

        for (const Placed &p : pageLayout(e))
        {
            SCOPED_TRACE(p.what);
            ASSERT_NE(p.control, nullptr);
            IControl *c = p.control;
            EXPECT_TRUE(isKind(c, p.kind));
            EXPECT_EQ(c->mParamIndex, p.param);
            const IRECT inner = scaledBox(p, -1.0, s), outer = scaledBox(p, 1.0, s);
            EXPECT_TRUE(outer.ContainsRect(c->mHitRect)) << c->mHitRect.mLeft << "," << c->mHitRect.mTop;
            EXPECT_TRUE(c->mHitRect.ContainsRect(inner)) << c->mHitRect.mLeft << "," << c->mHitRect.mTop;
            EXPECT_TRUE(c->mDrawRect.ContainsRect(c->mHitRect));
            if (auto *button = dynamic_cast<Vexmora_Button *>(c))
            {
                EXPECT_EQ(std::string(button->mLabel), p.label);
            }
            if (auto *box = dynamic_cast<Vexmora_Value *>(c))
            {
                EXPECT_EQ(box->label()->text(), p.label);
                // The slope boxes ("small nolabel") have no menu triangle; the instrument box has.
                if (p.param == B::IRParam(0, B::kInstrument) || p.param == B::IRParam(0, B::kHPFSlope))
                {
                    EXPECT_EQ(box->panel()->menu(), p.param == B::IRParam(0, B::kInstrument));
                }
            }
            if (auto *dial = dynamic_cast<Vexmora_Dial *>(c))
            {
                EXPECT_EQ(dial->label()->text(), p.label);
                // Amp and Transposition are "bipolar": their indicators start in the middle.
                EXPECT_EQ(dial->refValue() == 0.5, p.w == 90);
            }
            if (!c->IsHidden())
            {
                EXPECT_EQ(e.controlAt(BrisamundEditor::midX(c), BrisamundEditor::midY(c)), c);
            }
        }

        // The filter buttons at exactly the toolkit's place for a 70 x 20 button at (270, 660).
        const IControl *hpfOn = e.entry(34);
        EXPECT_EQ(hpfOn->mHitRect, s == 1.0 ? IRECT(269, 659, 341, 681) : IRECT(539, 1319, 681, 1361));
        if (s == 1.0)
        {
            EXPECT_EQ(hpfOn->mDrawRect, IRECT(266, 658, 346, 688));
        }

        // The display: its limits, and four curves in the editor's colour code.
        Vexmora_Spectral_Display *display = e.plug->SpectralDisplay();
        EXPECT_EQ(display->mFreqMin, 20.0);
        EXPECT_EQ(display->mFreqMax, 22050.0);
        EXPECT_EQ(display->mDbMin, -80.0);
        EXPECT_EQ(display->mDbMax, 20.0);
        ASSERT_EQ(display->curveCount(), 4);
        for (int i = 0; i < 4; i++)
        {
            const std::string key = "SpectralCurve" + std::to_string(i + 1);
            EXPECT_EQ(display->mCurves[size_t(i)]->mColor, theDesign.findColor(key.c_str(), nullptr));
            EXPECT_EQ(display->mCurves[size_t(i)]->mLineWidth, i < 3 ? 1.2 : 2.5);
            // Room for spectra of 2^20 points.
            EXPECT_EQ(display->mCurves[size_t(i)]->mPowerSpectrum.mPowers.size(), 525001u);
        }
    }
}

// The tab rules for "Number of IRs" and "Selected IR": tab buttons 2 and 3 only for responses
// that exist, the "+" in the first free place, Delete greyed with one response, and the shown
// response's controls alone reachable.
TEST(EditorPage, TabsFollowTheNumberAndTheSelection)
{
    BrisamundEditor e(1.0);
    ASSERT_NE(e.plug, nullptr);
    const struct
    {
        int n, select, shown;
    } cases[] = {{1, 1, 1}, {1, 3, 1}, {2, 2, 2}, {2, 3, 2}, {3, 3, 3}, {3, 1, 1}, {2, 1, 1}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE("n " + std::to_string(c.n) + ", selecting " + std::to_string(c.select));
        ASSERT_TRUE(e.setFromEditor(B::kNumberOfIRs, c.n));
        ASSERT_TRUE(e.setFromEditor(B::kSelectedIR, c.select));
        EXPECT_EQ(e.value(B::kSelectedIR), c.shown);
        EXPECT_EQ(e.entry(B::kTabButton1)->IsHidden(), false);
        EXPECT_EQ(e.entry(B::kTabButton1 + 1)->IsHidden(), c.n < 2);
        EXPECT_EQ(e.entry(B::kTabButton1 + 2)->IsHidden(), c.n < 3);
        EXPECT_EQ(e.entry(B::kAddIRButton2)->IsHidden(), c.n != 1);
        EXPECT_EQ(e.entry(B::kAddIRButton3)->IsHidden(), c.n != 2);
        EXPECT_EQ(e.entry(B::kRemoveIRButton)->IsGrayed(), c.n < 2);
        for (int j = 0; j < 3; j++)
        {
            EXPECT_EQ(e.value(B::kTabIR1 + j), j == c.shown - 1 ? 1.0 : 0.0) << "tab " << j + 1;
            EXPECT_EQ(e.entry(B::kTabButton1 + j)->GetValue(), j == c.shown - 1 ? 1.0 : 0.0) << "tab " << j + 1;
        }
        for (int m = 0; m < 11; m++)
            for (int i = 0; i < 3; i++)
            {
                IControl *control = e.entry(13 + 3 * m + i);
                EXPECT_EQ(control->IsHidden(), i != c.shown - 1) << "kind " << m << " of IR " << i + 1;
                if (i == c.shown - 1)
                {
                    EXPECT_EQ(e.controlAt(BrisamundEditor::midX(control), BrisamundEditor::midY(control)), control);
                }
            }
        // In the second and third tab places: the tab button or the "+".
        for (int j = 1; j < 3; j++)
        {
            IControl *tab = e.entry(B::kTabButton1 + j);
            IControl *add = e.entry(B::kAddIRButton2 + j - 1);
            IControl *hit = e.controlAt(BrisamundEditor::midX(tab), BrisamundEditor::midY(tab));
            EXPECT_EQ(hit, c.n > j ? tab : c.n == j ? add : e.graphics->GetControl(0)) << "place " << j + 1;
        }
    }

    // Shown directly, as the engine does: with two responses and "Selected IR" 3 the second one.
    ASSERT_TRUE(e.setFromEditor(B::kNumberOfIRs, 2));
    plugintest::SetParam(*e.plug, B::kSelectedIR, 3);
    {
        std::lock_guard<std::recursive_mutex> lock(e.plug->GetMutex());
        e.plug->SetIRDisplay(2, false);
    }
    EXPECT_EQ(e.value(B::kSelectedIR), 2);
    EXPECT_EQ(e.value(B::kTabIR1 + 1), 1.0);
    EXPECT_EQ(e.value(B::kTabIR1), 0.0);
    EXPECT_EQ(e.value(B::kTabIR1 + 2), 0.0);
    EXPECT_FALSE(e.entry(13 + 1)->IsHidden());
    EXPECT_TRUE(e.entry(13 + 2)->IsHidden());

    // A control and its parameter set together, announced on request; a control without a
    // parameter changes nothing.
    IControl *amp = e.entry(22);
    const uint64_t passes = e.plug->Counters().mPasses.load();
    e.plug->UpdateControlAndParam(-12.0, amp, false);
    EXPECT_EQ(e.value(B::IRParam(0, B::kAmp)), -12.0);
    EXPECT_DOUBLE_EQ(amp->GetValue(), norm(*e.plug, B::IRParam(0, B::kAmp), -12.0));
    EXPECT_EQ(e.plug->Counters().mPasses.load(), passes);
    e.plug->UpdateControlAndParam(40.0, amp, true);
    ASSERT_TRUE(WaitUntilIdle(*e.plug));
    EXPECT_EQ(e.value(B::IRParam(0, B::kAmp)), 30.0);
    EXPECT_EQ(e.plug->Counters().mPasses.load(), passes + 1);
    const std::vector<uint8_t> state = plugintest::StateBytes(*e.plug);
    e.plug->UpdateControlAndParam(1.0, e.entry(B::kPresetButton), true);
    EXPECT_EQ(plugintest::StateBytes(*e.plug), state);
}

// The response's controls reach the engine: each gesture changes its parameter and the loading
// thread rebuilds (or, for the correction, remixes).
TEST(EditorPage, ControlsDesignTheResponse)
{
    BrisamundEditor e(2.0);
    ASSERT_NE(e.plug, nullptr);
    Brisamund &p = *e.plug;
    IControl *instrument = e.entry(13), *amp = e.entry(22), *hpfOn = e.entry(34), *mute = e.entry(40);
    IControl *accel = e.find<Vexmora_Value>(B::kTransducerLevel), *correction = e.find<Vexmora_Button>(B::kCorrection);
    const struct
    {
        const char *what;
        std::function<void()> gesture;
        int param;
        double want;     // -1: any value above the one before
        bool rebuilds;   // else only a remix
    } steps[] = {
        {"the instrument box's text steps to the next instrument", [&] {
             e.click(instrument->mHitRect.mLeft + 20, BrisamundEditor::midY(instrument));
         }, B::IRParam(0, B::kInstrument), 3, true},
        {"its menu part opens the instruments", [&] {
             e.view()->popupAnswers.push_back({7});
             e.click(instrument->mHitRect.mRight - 8, BrisamundEditor::midY(instrument));
         }, B::IRParam(0, B::kInstrument), 7, true},
        {"the Amp dial dragged up", [&] {
             e.pressOn(amp);
             e.dragBy(0, -30);
             e.up();
         }, B::IRParam(0, B::kAmp), -1, true},
        {"HPF On", [&] { e.clickOn(hpfOn); }, B::IRParam(0, B::kHPFOn), 1, true},
        {"Mute", [&] { e.clickOn(mute); }, B::IRParam(0, B::kMute), 1, true},
        {"the Accel level dragged up", [&] {
             e.pressOn(accel);
             e.dragBy(0, -10);
             e.up();
         }, B::kTransducerLevel, -1, true},
        {"Correction", [&] { e.clickOn(correction); }, B::kCorrection, 1, false},
    };
    for (const auto &step : steps)
    {
        SCOPED_TRACE(step.what);
        const double before = e.value(step.param);
        const uint64_t rebuilt = p.Counters().mResponsesRebuilt.load(), mixes = p.Counters().mMixes.load();
        step.gesture();
        ASSERT_TRUE(WaitUntilIdle(p));
        if (step.want >= 0)
            EXPECT_NEAR(e.value(step.param), step.want, 0.051);
        else
            EXPECT_GT(e.value(step.param), before);
        EXPECT_EQ(p.Counters().mResponsesRebuilt.load() > rebuilt, step.rebuilds);
        EXPECT_GT(p.Counters().mMixes.load(), mixes);
    }
}

// A click on a tab button shows its response; a click on the lit one keeps it lit.
TEST(EditorPage, TabButtonsSelectTheirResponse)
{
    BrisamundEditor e(2.0);
    ASSERT_NE(e.plug, nullptr);
    ASSERT_TRUE(e.setFromEditor(B::kNumberOfIRs, 3));
    const uint64_t runs = e.plug->Counters().mRunsStarted.load();
    for (int tab : {2, 2, 3, 1})
    {
        SCOPED_TRACE("tab " + std::to_string(tab));
        e.clickOn(e.entry(B::kTabButton1 + tab - 1));
        EXPECT_EQ(e.value(B::kSelectedIR), tab);
        for (int j = 0; j < 3; j++)
            EXPECT_EQ(e.entry(B::kTabButton1 + j)->GetValue(), j == tab - 1 ? 1.0 : 0.0);
        EXPECT_FALSE(e.entry(22 + tab - 1)->IsHidden()) << "its Amp dial";
        expectPageShowsTheParameters(e);
    }
    EXPECT_EQ(e.plug->Counters().mRunsStarted.load(), runs) << "the view's parameters start no pass";
}

// "+" adds a response wherever the press is released; Delete removes the selected one only when
// released over it, and shows pressed only while the pointer is over it; greyed, it takes nothing.
TEST(EditorPage, AddAndRemoveButtons)
{
    BrisamundEditor e(1.0);
    ASSERT_NE(e.plug, nullptr);
    auto *remove = e.entry(B::kRemoveIRButton);
    EXPECT_EQ(e.controlAt(BrisamundEditor::midX(remove), BrisamundEditor::midY(remove)), e.graphics->GetControl(0))
        << "greyed with one response: the press reaches the background";

    IControl *add = e.entry(B::kAddIRButton2);
    e.pressOn(add);
    EXPECT_EQ(add->GetValue(), 1.0);
    e.dragTo(700, 100);
    e.up();
    ASSERT_TRUE(WaitUntilIdle(*e.plug));
    EXPECT_EQ(add->GetValue(), 0.0);
    EXPECT_EQ(e.value(B::kNumberOfIRs), 2);
    EXPECT_EQ(e.value(B::kSelectedIR), 2) << "the new response is shown";
    EXPECT_TRUE(add->IsHidden());
    EXPECT_FALSE(e.entry(B::kAddIRButton3)->IsHidden());
    EXPECT_FALSE(remove->IsGrayed());
    expectPageShowsTheParameters(e);

    // Off the button and released outside: nothing.
    e.pressOn(remove);
    EXPECT_EQ(remove->GetValue(), 1.0);
    e.dragTo(BrisamundEditor::midX(remove), remove->mHitRect.mBottom + 40);
    EXPECT_EQ(remove->GetValue(), 0.0);
    e.up();
    EXPECT_EQ(e.value(B::kNumberOfIRs), 2);
    EXPECT_EQ(remove->GetValue(), 0.0);

    // Off and back on before the release: the selected response goes.
    plugintest::SetFromEditor(*e.plug, B::IRParam(1, B::kAmp), 4.0);
    ASSERT_TRUE(e.setFromEditor(B::kSelectedIR, 1));
    e.pressOn(remove);
    e.dragTo(10, 10);
    e.dragTo(BrisamundEditor::midX(remove), BrisamundEditor::midY(remove));
    EXPECT_EQ(remove->GetValue(), 1.0);
    e.up();
    ASSERT_TRUE(WaitUntilIdle(*e.plug));
    EXPECT_EQ(remove->GetValue(), 0.0);
    EXPECT_EQ(e.value(B::kNumberOfIRs), 1);
    EXPECT_EQ(e.value(B::IRParam(0, B::kAmp)), 4.0) << "the second response moved into the first place";
    EXPECT_TRUE(remove->IsGrayed());
    EXPECT_FALSE(add->IsHidden());
    expectPageShowsTheParameters(e);
}

// Click recalls, Shift-click stores (into an empty slot too), Alt-Control-click empties; a plain
// click on an empty slot does nothing, Shift-Alt recalls. A recall shows the response it stored.
TEST(EditorPage, PresetButtons)
{
    BrisamundEditor e(1.0);
    ASSERT_NE(e.plug, nullptr);
    const int amp = B::IRParam(0, B::kAmp);
    auto button = [&](int slot) { return e.entry(B::kPresetButton + slot); };
    auto expectButtons = [&](int current) {
        const BrisamundState state = plugintest::StateOf(*e.plug);
        for (int i = 0; i < 10; i++)
        {
            EXPECT_EQ(button(i)->GetValue(), i == current ? 1.0 : 0.0) << "button " << i + 1;
            EXPECT_EQ(button(i)->IsGrayed(), state.mSlots[i].Size() == 0) << "button " << i + 1;
        }
    };
    expectButtons(-1);

    ASSERT_TRUE(e.setFromEditor(amp, 5.0));
    e.clickOn(button(2), kPlatformModShift);
    EXPECT_EQ(plugintest::StateOf(*e.plug).mCurrentPreset, 2);
    EXPECT_GT(plugintest::StateOf(*e.plug).mSlots[2].Size(), 0);
    expectButtons(2);

    e.clickOn(button(4));
    EXPECT_EQ(plugintest::StateOf(*e.plug).mCurrentPreset, 2) << "an empty slot ignores a plain click";
    expectButtons(2);

    ASSERT_TRUE(e.setFromEditor(amp, -3.0));
    e.clickOn(button(2));
    EXPECT_EQ(e.value(amp), 5.0);

    ASSERT_TRUE(e.setFromEditor(amp, 9.0));
    e.clickOn(button(0), kPlatformModShift);
    expectButtons(0);
    ASSERT_TRUE(e.setFromEditor(amp, 1.0));
    e.clickOn(button(0), kPlatformModShift | kPlatformModAlt);
    EXPECT_EQ(e.value(amp), 9.0) << "Shift with Alt recalls";

    e.clickOn(button(2), kPlatformModAlt | kPlatformModControl);
    EXPECT_EQ(plugintest::StateOf(*e.plug).mSlots[2].Size(), 0);
    EXPECT_EQ(plugintest::StateOf(*e.plug).mCurrentPreset, 0);
    expectButtons(0);
    e.clickOn(button(0), kPlatformModAlt | kPlatformModControl);
    EXPECT_EQ(plugintest::StateOf(*e.plug).mCurrentPreset, -1);
    expectButtons(-1);

    // Three responses, the second shown when stored: its recall shows the second again.
    ASSERT_TRUE(e.setFromEditor(B::kNumberOfIRs, 3));
    ASSERT_TRUE(e.setFromEditor(B::kSelectedIR, 2));
    e.clickOn(button(6), kPlatformModShift);
    ASSERT_TRUE(e.setFromEditor(B::kSelectedIR, 1));
    e.clickOn(button(6));
    ASSERT_TRUE(WaitUntilIdle(*e.plug));
    EXPECT_EQ(e.value(B::kSelectedIR), 2);
    EXPECT_EQ(e.entry(B::kTabButton1 + 1)->GetValue(), 1.0);
    EXPECT_FALSE(e.entry(22 + 1)->IsHidden());
}

// Save and Load through the file dialog (scripted answers): ".brisa" appended to a saved name,
// the state written and read back whole with the preset buttons refreshed; the button shows
// pressed while the dialog is open; a cancelled dialog and a damaged file change nothing.
TEST(EditorPage, SaveAndLoadThroughTheFileDialog)
{
    plugintest::TempFolder folder;
    BrisamundEditor e(1.0);
    ASSERT_NE(e.plug, nullptr);
    FakePlatformView *view = e.view();
    IControl *save = e.find<FileSaveLoad>(-1, 0), *load = e.find<FileSaveLoad>(-1, 1);
    const int amp = B::IRParam(1, B::kAmp);

    ASSERT_TRUE(e.setFromEditor(B::kNumberOfIRs, 3));
    ASSERT_TRUE(e.setFromEditor(amp, -7.5));
    e.clickOn(e.entry(B::kPresetButton + 1), kPlatformModShift);
    e.clickOn(e.entry(B::kPresetButton + 4), kPlatformModShift);
    ASSERT_TRUE(e.setFromEditor(B::kSelectedIR, 3));
    const std::vector<uint8_t> saved = plugintest::StateBytes(*e.plug);

    std::vector<double> shownPressed;
    view->duringModal = [&] { shownPressed.push_back(save->GetValue() + load->GetValue()); };
    view->fileAnswers.push_back(folder.path() + "/session");
    e.clickOn(save);
    ASSERT_EQ(view->fileRequests.size(), 1u);
    EXPECT_TRUE(view->fileRequests[0].save);
    EXPECT_EQ(view->fileRequests[0].extensions, std::vector<std::string>{"brisa"});
    const std::string path = folder.path() + "/session.brisa";
    const std::string written = testsupport::ReadFile(path);
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), saved);
    EXPECT_EQ(save->GetValue(), 0.0);

    // Cancelled: no file.
    view->fileAnswers.push_back(std::nullopt);
    e.clickOn(save);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

    // Everything changed, then loaded back.
    ASSERT_TRUE(e.setFromEditor(B::kNumberOfIRs, 1));
    ASSERT_TRUE(e.setFromEditor(B::IRParam(0, B::kAmp), 3.0));
    e.clickOn(e.entry(B::kPresetButton + 1), kPlatformModAlt | kPlatformModControl);
    e.clickOn(e.entry(B::kPresetButton + 8), kPlatformModShift);
    const std::vector<uint8_t> changed = plugintest::StateBytes(*e.plug);
    ASSERT_NE(changed, saved);
    view->fileAnswers.push_back(std::nullopt);
    e.clickOn(load);
    EXPECT_FALSE(view->fileRequests.back().save);
    EXPECT_EQ(plugintest::StateBytes(*e.plug), changed) << "a cancelled Load";

    view->fileAnswers.push_back(path);
    e.clickOn(load);
    ASSERT_TRUE(WaitUntilIdle(*e.plug));
    EXPECT_EQ(plugintest::StateBytes(*e.plug), saved);
    EXPECT_EQ(plugintest::StateOf(*e.plug).mCurrentPreset, 4);
    for (int i = 0; i < 10; i++)
    {
        EXPECT_EQ(e.entry(B::kPresetButton + i)->GetValue(), i == 4 ? 1.0 : 0.0) << "button " << i + 1;
        EXPECT_EQ(e.entry(B::kPresetButton + i)->IsGrayed(), i != 1 && i != 4) << "button " << i + 1;
    }
    EXPECT_FALSE(e.entry(B::kTabButton1 + 2)->IsHidden());
    EXPECT_FALSE(e.entry(22 + 2)->IsHidden()) << "the third response is shown, as when saved";
    EXPECT_EQ(load->GetValue(), 0.0);
    EXPECT_EQ(shownPressed, (std::vector<double>{1.0, 1.0, 1.0, 1.0}));

    // A file that is no state: one line, nothing changes.
    const std::string damaged = folder.path() + "/damaged.brisa";
    std::ofstream(damaged) << "not a state";
    view->fileAnswers.push_back(damaged);
    testing::internal::CaptureStderr();
    e.clickOn(load);
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("is not a state file"), std::string::npos) << console;
    EXPECT_EQ(plugintest::StateBytes(*e.plug), saved);
}

// After every kind of recall the page shows the recalled values, at both scales, and the next
// touch continues from them: the Amp dial at +20 dB when 0 dB comes back goes to +0.6 dB with one
// wheel step (not +20.6), the instrument box steps from the recalled instrument, and a transducer
// box dragged before a Load is dragged from the loaded value. Between storing and recalling, every
// kind of control on the page is given another value.
TEST(EditorPage, EveryRecallShowsItsValuesInEveryControl)
{
    plugintest::TempFolder folder;
    const int amp = B::IRParam(0, B::kAmp), instrument = B::IRParam(0, B::kInstrument);
    const std::pair<int, double> stored[] = {
        {B::kNumberOfIRs, 2},    {instrument, 4 /* Tenor */}, {B::IRParam(0, B::kHPFFreq), 2000.0},
        {B::IRParam(0, B::kHPFSlope), 2}, {B::IRParam(0, B::kHPFOn), 1}, {B::IRParam(1, B::kMute), 1},
        {B::kTransducerDelay, 2.5}};
    const std::pair<int, double> others[] = {
        {B::kNumberOfIRs, 3},    {B::kSelectedIR, 3},         {amp, 20.0},
        {instrument, 5 /* Baritone */}, {B::IRParam(0, B::kHPFFreq), 500.0}, {B::IRParam(0, B::kHPFSlope), 0},
        {B::IRParam(0, B::kHPFOn), 0},  {B::IRParam(1, B::kMute), 0},       {B::kTransducerDelay, 7.0},
        {B::kTransducerLevel + 3, 0.5}, {B::kCorrection, 1}};

    struct Recall
    {
        const char *what;
        // Stores what the recall brings back; returns the values it brings back.
        std::function<std::vector<double>(BrisamundEditor &)> store;
        std::function<void(BrisamundEditor &)> recall;
    };
    const std::string path = folder.path() + "/recalled.brisa";
    const auto load = [&](BrisamundEditor &e) {
        e.view()->fileAnswers.push_back(path);
        e.clickOn(e.find<FileSaveLoad>(-1, 1));
    };
    const Recall recalls[] = {
        {"a preset button",
         [](BrisamundEditor &e) {
             e.clickOn(e.entry(B::kPresetButton + 2), kPlatformModShift);
             return parameterValues(*e.plug);
         },
         [](BrisamundEditor &e) { e.clickOn(e.entry(B::kPresetButton + 2)); }},
        {"Load",
         [&](BrisamundEditor &e) {
             EXPECT_TRUE(e.plug->WriteState(path));
             return parameterValues(*e.plug);
         },
         load},
        {"Load of a file whose current preset holds other values",
         [&](BrisamundEditor &e) {
             e.clickOn(e.entry(B::kPresetButton + 1), kPlatformModShift);
             EXPECT_TRUE(e.setFromEditor(amp, -5.0));
             EXPECT_TRUE(e.setFromEditor(instrument, 7));
             EXPECT_TRUE(e.plug->WriteState(path));
             return parameterValues(*e.plug);
         },
         load},
        {"the framework's preset (the state at construction)",
         [](BrisamundEditor &e) {
             std::vector<double> defaults;
             for (int i = 0; i < B::kNumParams; i++)
                 defaults.push_back(e.plug->GetParam(i)->mDefaultValue);
             return defaults;
         },
         [](BrisamundEditor &e) { EXPECT_TRUE(e.plug->RestorePreset(0)); }},
    };

    for (double s : kScales)
    {
        for (const Recall &r : recalls)
        {
            SCOPED_TRACE(std::string(r.what) + " at scale " + std::to_string(s));
            BrisamundEditor e(s);
            ASSERT_NE(e.plug, nullptr);
            IControl *ampDial = e.entry(22), *instrumentBox = e.entry(13);
            IControl *accel = e.find<Vexmora_Value>(B::kTransducerLevel);
            for (const auto &[param, value] : stored)
                ASSERT_TRUE(e.setFromEditor(param, value));
            const std::vector<double> recalled = r.store(e);
            ASSERT_EQ(recalled[B::kTransducerLevel], 0.0);

            for (const auto &[param, value] : others)
                ASSERT_TRUE(e.setFromEditor(param, value));
            // The Accel box dragged by the user, from 0 to some level.
            e.pressOn(accel);
            e.dragBy(0, -60);
            e.up();
            ASSERT_TRUE(WaitUntilIdle(*e.plug));
            const double dragged = e.value(B::kTransducerLevel);
            ASSERT_GT(dragged, 0.0);
            expectPageShowsTheParameters(e);

            r.recall(e);
            ASSERT_TRUE(WaitUntilIdle(*e.plug));
            EXPECT_EQ(parameterValues(*e.plug), recalled);
            expectPageShowsTheParameters(e);
            ASSERT_FALSE(ampDial->IsHidden());

            e.wheel(BrisamundEditor::midX(ampDial), BrisamundEditor::midY(ampDial), 1);
            EXPECT_NEAR(e.value(amp), recalled[size_t(amp)] + 0.6, 1e-9) << "one wheel step from the recalled level";
            e.click(instrumentBox->mHitRect.mLeft + 20 * s, BrisamundEditor::midY(instrumentBox));
            EXPECT_EQ(e.value(instrument), (int(recalled[size_t(instrument)]) + 1) % 8) << "the next instrument";
            e.pressOn(accel);
            e.dragBy(0, -60);
            e.up();
            EXPECT_DOUBLE_EQ(e.value(B::kTransducerLevel), dragged) << "the same drag from the loaded 0";
            ASSERT_TRUE(WaitUntilIdle(*e.plug));
        }
    }
}

// The same pointer travel moves every dragged control of the page as far at scale 2 as at scale 1:
// a 50-point drag up on the Amp dial gives +6.2 dB at both (the knob measures the drag against
// its height at scale 1, in points).
TEST(EditorPage, TheSameDragMovesAsFarAtBothScales)
{
    const struct
    {
        const char *what;
        int entry;   // in the control table; -1: the box of param
        int param;
        double start;
    } controls[] = {
        {"the Amp dial", 22, B::IRParam(0, B::kAmp), 0.0},
        {"the HPF Freq dial", 28, B::IRParam(0, B::kHPFFreq), 1000.0},
        {"the Cardioid box", -1, B::kTransducerLevel + 1, 0.25},
        {"the first Delay box", -1, B::kTransducerDelay, 5.0},
    };
    for (const auto &c : controls)
    {
        SCOPED_TRACE(c.what);
        double moved[2] = {};   // normalised, at scales 1 and 2
        for (int k = 0; k < 2; k++)
        {
            BrisamundEditor e(kScales[k]);
            ASSERT_NE(e.plug, nullptr);
            IControl *control = c.entry >= 0 ? e.entry(c.entry) : e.find<Vexmora_Value>(c.param);
            ASSERT_TRUE(e.setFromEditor(c.param, c.start));
            e.pressOn(control);
            e.dragBy(0, -25);
            e.dragBy(0, -25);
            e.up();
            ASSERT_TRUE(WaitUntilIdle(*e.plug));
            moved[k] = control->GetValue() - norm(*e.plug, c.param, c.start);
            if (c.param == B::IRParam(0, B::kAmp))
            {
                EXPECT_NEAR(e.value(c.param), 6.2, 0.05) << "at scale " << kScales[k];
            }
        }
        EXPECT_GT(moved[0], 0.0);
        EXPECT_DOUBLE_EQ(moved[1], moved[0]);
    }
}

// The rebuild at a new display scale: the page again at scale 2, every control with its
// parameter's default as its own default and the current value shown, the tab rules and the
// preset buttons applied, and all four curves recomputed on the main thread before it returns.
TEST(EditorPage, RebuildAtANewScale)
{
    struct Shown : BrisamundHooks
    {
        void SpectrumShown(const Vexmora_RefPtr<double> &, int index, double) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (std::this_thread::get_id() == main)
                onMain.push_back(index);
        }
        std::mutex mutex;
        std::thread::id main = std::this_thread::get_id();
        std::vector<int> onMain;
    } shown;
    BrisamundEditor e(1.0, plugintest::GeneratedRoot(), &shown);
    ASSERT_NE(e.plug, nullptr);
    const int amp = B::IRParam(0, B::kAmp);
    e.clickOn(e.entry(B::kAddIRButton2));
    ASSERT_TRUE(e.setFromEditor(amp, 7.0));
    e.clickOn(e.entry(B::kPresetButton + 3), kPlatformModShift);
    ASSERT_TRUE(WaitUntilIdle(*e.plug));
    Vexmora_Spectral_Display *before = e.plug->SpectralDisplay();
    const uint64_t runs = e.plug->Counters().mRunsStarted.load();
    {
        std::lock_guard<std::mutex> lock(shown.mutex);
        shown.onMain.clear();
    }

    e.view()->scale = 2.0;
    e.paint();
    ASSERT_EQ(e.graphics->mDisplayScale, 2.0);
    {
        std::lock_guard<std::mutex> lock(shown.mutex);
        EXPECT_EQ(shown.onMain, (std::vector<int>{0, 1, 2, 3}));
    }
    ASSERT_TRUE(WaitUntilIdle(*e.plug));
    EXPECT_GT(e.plug->Counters().mRunsStarted.load(), runs) << "the announcement requests a pass";
    ASSERT_EQ(e.graphics->NControls(), 63);
    EXPECT_EQ(e.entry(34)->mHitRect, IRECT(539, 1319, 681, 1361));
    EXPECT_NE(e.plug->SpectralDisplay(), nullptr);
    EXPECT_NE(e.plug->SpectralDisplay(), before);
    EXPECT_EQ(e.graphics->GetControl(1), e.plug->SpectralDisplay());

    // Defaults first, then the current values.
    IControl *ampDial = e.entry(22);
    EXPECT_DOUBLE_EQ(ampDial->mDefaultNormValue, norm(*e.plug, amp, 0.0));
    EXPECT_DOUBLE_EQ(ampDial->GetValue(), norm(*e.plug, amp, 7.0));
    EXPECT_EQ(e.value(B::kSelectedIR), 2);
    IControl *tabs = e.entry(B::kTabsControl);
    EXPECT_DOUBLE_EQ(tabs->mDefaultNormValue, norm(*e.plug, B::kSelectedIR, 1.0));
    EXPECT_DOUBLE_EQ(tabs->GetValue(), norm(*e.plug, B::kSelectedIR, 2.0));
    EXPECT_FALSE(e.entry(13 + 1)->IsHidden());
    EXPECT_TRUE(e.entry(13)->IsHidden());
    EXPECT_EQ(e.entry(B::kTabButton1 + 1)->GetValue(), 1.0);
    EXPECT_FALSE(e.entry(B::kAddIRButton3)->IsHidden());
    EXPECT_FALSE(e.entry(B::kRemoveIRButton)->IsGrayed());
    for (int i = 0; i < 10; i++)
    {
        EXPECT_EQ(e.entry(B::kPresetButton + i)->GetValue(), i == 3 ? 1.0 : 0.0) << "button " << i + 1;
        EXPECT_EQ(e.entry(B::kPresetButton + i)->IsGrayed(), i != 3) << "button " << i + 1;
    }

    // The new display shows the current responses: the first two and the mix; the third is empty.
    {
        Vexmora_Spectral_Display *display = e.plug->SpectralDisplay();
        std::lock_guard<std::mutex> lock(display->mCurveLock);
        for (int i = 0; i < 4; i++)
        {
            const Vexmora_RefPtr<double> ir = i < 3 ? e.plug->GetSlotIR(i, 0) : e.plug->GetMixIR(0);
            const auto *curve = display->mCurves[size_t(i)];
            EXPECT_EQ(curve->mVisible, i != 2) << "curve " << i;
            EXPECT_EQ(curve->mPowerSpectrum.mFFTSize, ir.getSize() ? vexmora_next_power_of_two(ir.getSize()) : 0u)
                << "curve " << i;
        }
    }

    // Shift-click on the new Amp dial: back to the parameter's default, 0 dB.
    e.clickOn(e.entry(B::kTabButton1));
    ASSERT_FALSE(ampDial->IsHidden());
    e.clickOn(ampDial, kPlatformModShift);
    EXPECT_EQ(e.value(amp), 0.0);
    ASSERT_TRUE(WaitUntilIdle(*e.plug));
}

// ---- The spectrum feed ------------------------------------------------------------------------------

struct Curve
{
    bool visible;
    size_t fftSize;
    double rate;
    std::vector<double> powers;   // bins 0 .. fftSize / 2
};

Curve curveOf(Brisamund &plug, int index)
{
    Vexmora_Spectral_Display *display = plug.SpectralDisplay();
    std::lock_guard<std::mutex> lock(display->mCurveLock);
    const auto *c = display->mCurves[size_t(index)];
    const PowerSpectrum &p = c->mPowerSpectrum;
    const size_t bins = p.mFFTSize ? p.mFFTSize / 2 + 1 : 1;
    return {c->mVisible, p.mFFTSize, p.mSamplingRate, std::vector<double>(p.mPowers.data(), p.mPowers.data() + bins)};
}

Vexmora_RefPtr<double> response(const std::vector<double> &samples)
{
    Vexmora_RefPtr<double> ir(samples.size());
    std::copy(samples.begin(), samples.end(), ir.get());
    return ir;
}

// |DFT of x zero-padded to n, at bin k|^2, summed directly.
double directPower(const std::vector<double> &x, size_t n, size_t k)
{
    std::complex<long double> sum = 0;
    for (size_t i = 0; i < x.size(); i++)
        sum += std::polar<long double>(x[i], -2.0L * 3.14159265358979323846264L * (long double)(k * i % n) / n);
    return double(std::norm(sum));
}

// The powers of the whole response zero-padded to a power of two, at the magnitude of the rate;
// an empty response hides its curve until a response arrives; one too long for the curve leaves
// its data; a second feed replaces size, rate and powers together.
TEST(EditorFeed, CurvesHoldThePowerSpectrumOfTheResponse)
{
    BrisamundEditor e(1.0, "");   // no files: the passes leave every response empty
    ASSERT_NE(e.plug, nullptr);
    Brisamund &p = *e.plug;

    std::vector<double> impulse(1000, 0.0);
    impulse[0] = 1.0;
    p.DisplaySpectrum(response(impulse), 0, 44100.0);
    Curve c = curveOf(p, 0);
    EXPECT_TRUE(c.visible);
    EXPECT_EQ(c.fftSize, 1024u);
    EXPECT_EQ(c.rate, 44100.0);
    ASSERT_EQ(c.powers.size(), 513u);
    for (double power : c.powers)
        ASSERT_NEAR(power, 1.0, 1e-12);

    // Exactly 4096 samples of noise: DC, Nyquist and bins between against a direct sum.
    const std::vector<double> noise = convtest::noise(4096, 11);
    p.DisplaySpectrum(response(noise), 3, -48000.0);
    c = curveOf(p, 3);
    EXPECT_EQ(c.fftSize, 4096u);
    EXPECT_EQ(c.rate, 48000.0);
    for (size_t k : {size_t(0), size_t(1), size_t(333), size_t(2047), size_t(2048)})
        EXPECT_NEAR(c.powers[k], directPower(noise, 4096, k), 1e-9 * (1.0 + directPower(noise, 4096, k))) << k;

    // 300 samples into curve 1, then 5000: the second replaces the first whole.
    const std::vector<double> shortNoise = convtest::noise(300, 5);
    p.DisplaySpectrum(response(shortNoise), 1, 44100.0);
    EXPECT_EQ(curveOf(p, 1).fftSize, 512u);
    const std::vector<double> longNoise = convtest::noise(5000, 6);
    p.DisplaySpectrum(response(longNoise), 1, 96000.0);
    c = curveOf(p, 1);
    EXPECT_EQ(c.fftSize, 8192u);
    EXPECT_EQ(c.rate, 96000.0);
    EXPECT_NEAR(c.powers[100], directPower(longNoise, 8192, 100), 1e-9 * (1.0 + c.powers[100]));

    // A single sample: the smallest transform, two bins.
    p.DisplaySpectrum(response({0.5}), 2, 44100.0);
    c = curveOf(p, 2);
    EXPECT_EQ(c.fftSize, 2u);
    EXPECT_EQ(c.powers, (std::vector<double>{0.25, 0.25}));

    // Empty handles, and a handle of no samples: hidden, and hidden again.
    p.DisplaySpectrum(Vexmora_RefPtr<double>(), 0, 44100.0);
    c = curveOf(p, 0);
    EXPECT_FALSE(c.visible);
    EXPECT_EQ(c.fftSize, 0u);
    EXPECT_EQ(c.rate, 0.0);
    EXPECT_EQ(c.powers[0], 0.0);
    p.DisplaySpectrum(Vexmora_RefPtr<double>(size_t(0)), 0, 44100.0);
    EXPECT_FALSE(curveOf(p, 0).visible);
    p.DisplaySpectrum(response(impulse), 0, 44100.0);
    EXPECT_TRUE(curveOf(p, 0).visible);

    // Longer than 2^20 samples: the curve keeps its data and shows.
    p.DisplaySpectrum(Vexmora_RefPtr<double>(), 1, 44100.0);
    p.DisplaySpectrum(response(shortNoise), 1, 44100.0);
    const Curve kept = curveOf(p, 1);
    p.DisplaySpectrum(response(std::vector<double>((size_t(1) << 20) + 1, 0.25)), 1, 44100.0);
    c = curveOf(p, 1);
    EXPECT_TRUE(c.visible);
    EXPECT_EQ(c.fftSize, kept.fftSize);
    EXPECT_EQ(c.powers, kept.powers);

    // Indices outside the curves, and no display: nothing.
    p.DisplaySpectrum(response(impulse), 4, 44100.0);
    p.DisplaySpectrum(response(impulse), -1, 44100.0);
    // No pass runs (the fixture waited for the passes of the construction), so nothing else reads
    // the pointer while it is swapped.
    Vexmora_Spectral_Display *display = p.SpectralDisplay();
    p.mSpectralDisplay = nullptr;
    p.DisplaySpectrum(response(noise), 0, 44100.0);
    p.mSpectralDisplay = display;
    EXPECT_EQ(curveOf(p, 0).fftSize, 1024u);
}

// At the end of a loading pass the changed responses and the mix are shown: their left channels,
// at the design rate, in the curve of their index.
TEST(EditorFeed, LoadingPassesShowTheResponsesAndTheMix)
{
    BrisamundEditor e(1.0);
    ASSERT_NE(e.plug, nullptr);
    Brisamund &p = *e.plug;
    ASSERT_TRUE(e.setFromEditor(B::kNumberOfIRs, 3));
    ASSERT_TRUE(e.setFromEditor(B::IRParam(2, B::kInstrument), 7));
    ASSERT_TRUE(e.setFromEditor(B::IRParam(1, B::kMute), 1));
    for (int i = 0; i < 4; i++)
    {
        SCOPED_TRACE("curve " + std::to_string(i));
        const Vexmora_RefPtr<double> ir = i < 3 ? p.GetSlotIR(i, 0) : p.GetMixIR(0);
        const Curve c = curveOf(p, i);
        EXPECT_EQ(c.visible, i != 1) << "the muted response is empty";
        if (i == 1)
            continue;
        ASSERT_GT(ir.getSize(), 0u);
        const size_t n = vexmora_next_power_of_two(ir.getSize());
        EXPECT_EQ(c.fftSize, n);
        EXPECT_EQ(c.rate, 44100.0);
        const std::vector<double> samples = plugintest::ToVector(ir);
        EXPECT_NEAR(c.powers[n / 8], directPower(samples, n, n / 8), 1e-9 * (1.0 + c.powers[n / 8]));
    }
}

// ---- The picture ------------------------------------------------------------------------------------

int countPixels(const LICE_IBitmap &bitmap, const IRECT &area, const std::function<bool(int, int, int)> &test)
{
    int count = 0;
    for (int y = area.mTop; y < area.mBottom; y++)
        for (int x = area.mLeft; x < area.mRight; x++)
        {
            const LICE_pixel px = LICE_GetPixel(&bitmap, x, y);
            count += test(int(LICE_GETR(px)), int(LICE_GETG(px)), int(LICE_GETB(px)));
        }
    return count;
}

// Three responses (Treble, Alto, Contrabass), the first shown with its high-pass on and its level
// at -6 dB, stored into preset slot 1, and the page painted.
void showThreeResponses(BrisamundEditor &e)
{
    ASSERT_TRUE(e.setFromEditor(B::kNumberOfIRs, 3));
    ASSERT_TRUE(e.setFromEditor(B::IRParam(0, B::kInstrument), 0));
    ASSERT_TRUE(e.setFromEditor(B::IRParam(1, B::kInstrument), 3));
    ASSERT_TRUE(e.setFromEditor(B::IRParam(2, B::kInstrument), 7));
    ASSERT_TRUE(e.setFromEditor(B::IRParam(0, B::kHPFOn), 1));
    ASSERT_TRUE(e.setFromEditor(B::IRParam(0, B::kAmp), -6));
    ASSERT_TRUE(e.setFromEditor(B::kSelectedIR, 1));
    e.clickOn(e.entry(B::kPresetButton), kPlatformModShift);
    e.tick();
    e.paint();
}

// The whole page with three responses (Treble, Alto, Contrabass) at both scales, written as PNG
// files; the grey panel, the dark display with a curve in each response's colour and the white mix,
// and the first tab lit in the first response's red.
TEST(EditorPage, PictureOfThePageAtBothScales)
{
    for (double s : kScales)
    {
        SCOPED_TRACE("scale " + std::to_string(s));
        BrisamundEditor e(s);
        ASSERT_NE(e.plug, nullptr);
        ASSERT_NO_FATAL_FAILURE(showThreeResponses(e));
        const LICE_IBitmap &bitmap = *e.graphics->GetDrawBitmap();
        const std::string name =
            testsupport::OutputPath(std::string("editor-page-") + (s == 1.0 ? "1x" : "2x") + ".png");
        EXPECT_TRUE(testsupport::writePng(name, bitmap));

        const LICE_pixel corner = LICE_GetPixel(&bitmap, int(5 * s), int(700 * s));
        EXPECT_EQ(LICE_GETR(corner), 140u);
        EXPECT_EQ(LICE_GETG(corner), 140u);
        EXPECT_EQ(LICE_GETB(corner), 140u);
        const IRECT plot(int(40 * s), int(40 * s), int(720 * s), int(320 * s));
        const int minimum = int(100 * s);
        EXPECT_GT(countPixels(bitmap, plot, [](int r, int g, int b) { return r > 110 && g < 60 && b < 60; }), minimum)
            << "red";
        EXPECT_GT(countPixels(bitmap, plot, [](int r, int g, int b) { return g > 110 && r < 90 && b < 100; }), minimum)
            << "green";
        EXPECT_GT(countPixels(bitmap, plot, [](int r, int g, int b) { return b > 110 && r < 60 && g < 120; }), minimum)
            << "blue";
        EXPECT_GT(countPixels(bitmap, plot, [](int r, int g, int b) { return r > 170 && g > 170 && b > 170; }), minimum)
            << "the white mix";
        EXPECT_GT(countPixels(bitmap, plot, [](int r, int g, int b) { return r < 40 && g < 40 && b < 40; }),
                  int(plot.W() * plot.H() / 4))
            << "the dark background";
        const IControl *tab = e.entry(B::kTabButton1);
        const LICE_pixel lit = LICE_GetPixel(&bitmap, BrisamundEditor::midX(tab) - int(25 * s), BrisamundEditor::midY(tab));
        EXPECT_GT(int(LICE_GETR(lit)), 2 * int(LICE_GETG(lit)) + 40) << "the first tab in red";
    }
}

// ---- The page against its golden images -------------------------------------------------------------

// A resource folder of the test's own, written once per process: every instrument file a few
// damped modes in a band that moves down from "Treble" to "Contrabass", each transducer its own
// tilt and the pairs' channels apart, and "Correction.wav" a short mono equaliser; 4096 samples at
// 44100 Hz. The page's curves are drawn from these, never from the generated set.
const std::string &pageResponseRoot()
{
    static plugintest::TempFolder folder;
    static const bool written = [] {
        folder.irs();
        const double rate = 44100.0;
        const size_t length = 4096;
        bool ok = true;
        for (int t = 0; t < B::kNumTransducers; t++)
            for (int n = 0; n < B::kNumInstruments; n++)
            {
                std::vector<float> channels[2];
                for (int c = 0; c < 2; c++)
                {
                    channels[c].resize(length);
                    const double base = 1800.0 * std::pow(0.58, n) * (1.0 + 0.03 * c * (t >= 2));
                    for (size_t i = 0; i < length; i++)
                    {
                        const double time = double(i) / rate;
                        double v = 0.0;
                        for (int m = 1; m <= 3; m++)
                            v += std::sin(2.0 * M_PI * base * (m + 0.37 * t) * time) *
                                 std::exp(-time * base * 0.6 * m) / (m * (1.0 + 0.5 * t));
                        channels[c][i] = float(0.3 * v + (i == 0 ? 0.1 : 0.0));
                    }
                }
                const std::string path = folder.path() + "/" + B::kIRPaths[t][n];
                ok = plugintest::WriteWav(path, channels[0], channels[1], rate) && ok;
            }
        const std::vector<float> correction = {0.6f, 0.2f, -0.1f, 0.05f};
        ok = plugintest::WriteWav(folder.path() + "/" + B::kCorrectionPath, correction, {}, rate) && ok;
        return ok;
    }();
    static const std::string root = written ? folder.path() : std::string();
    return root;
}

// The page in its main states at both scales against its golden images: the defaults (one
// response, every preset slot empty and grey, Delete greyed), and an edited page: three
// responses, the second shown with its values at the ends of their ranges (level at the top,
// transposition at the bottom, both filters on at the range's ends), muted and soloed beside a
// soloed first response, the transducers at full, half and nothing (the silent pairs delayed
// by the most and by half of it), the correction on, two slots stored and the second lit.
TEST(EditorGolden, ThePageInItsStatesAtBothScales)
{
    ASSERT_FALSE(pageResponseRoot().empty());
    struct State
    {
        const char *name;
        std::function<void(BrisamundEditor &)> set;
    };
    const State states[] = {
        {"defaults", [](BrisamundEditor &e) { e.paint(); }},
        {"edited",
         [](BrisamundEditor &e) {
             const std::pair<int, double> edits[] = {
                 {B::kNumberOfIRs, 3},
                 {B::IRParam(0, B::kInstrument), 0},
                 {B::IRParam(0, B::kSolo), 1},
                 {B::IRParam(1, B::kInstrument), 6},
                 {B::IRParam(1, B::kAmp), 30},
                 {B::IRParam(1, B::kTransposition), -12},
                 {B::IRParam(1, B::kHPFOn), 1},
                 {B::IRParam(1, B::kHPFFreq), 10},
                 {B::IRParam(1, B::kHPFSlope), 3},
                 {B::IRParam(1, B::kLPFOn), 1},
                 {B::IRParam(1, B::kLPFFreq), 20000},
                 {B::IRParam(1, B::kMute), 1},
                 {B::IRParam(1, B::kSolo), 1},
                 {B::IRParam(2, B::kInstrument), 4},
                 {B::kTransducerLevel + 0, 1.0},
                 {B::kTransducerLevel + 1, 0.5},
                 {B::kTransducerDelay + 2, 20},
                 {B::kTransducerDelay + 3, 10},
                 {B::kCorrection, 1},
                 {B::kSelectedIR, 2},
             };
             for (const auto &[index, value] : edits)
                 ASSERT_TRUE(e.setFromEditor(index, value)) << "parameter " << index;
             e.clickOn(e.entry(B::kPresetButton + 0), kPlatformModShift);
             e.clickOn(e.entry(B::kPresetButton + 4), kPlatformModShift);
             ASSERT_TRUE(WaitUntilIdle(*e.plug));
             e.tick();
             e.paint();
         }},
    };
    for (double s : kScales)
        for (const State &state : states)
        {
            const std::string name = std::string("editor-page-") + state.name + (s == 1.0 ? "-1x" : "-2x");
            SCOPED_TRACE(name);
            BrisamundEditor e(s, pageResponseRoot());
            ASSERT_NE(e.plug, nullptr);
            ASSERT_NO_FATAL_FAILURE(state.set(e));
            EXPECT_TRUE(testsupport::MatchesGolden(testsupport::RgbOf(*e.graphics->GetDrawBitmap()), name));
        }
}

} // namespace
