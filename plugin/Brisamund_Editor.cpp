// The editor's side of the plug-in: the page, its rebuild at a new display scale, the response
// shown in the lower half, and the spectrum feed.
//
// The page is built from the layout tables below in attaching order, which is the host's drawing
// order (the host hit-tests from the last control to the first, so the "+" buttons, attached after
// the tab buttons they lie on, take the click whenever they are shown). The eleven controls of the
// three responses lie on top of each other; the tab set on "Selected IR" shows one response's.
//
// The spectrum feed. A curve is computed from the caller's copy of the handle with no lock held,
// and stored under the display mutex (which guards mSpectralDisplay against the rebuild) and the
// display's curve lock. The feed never takes the plug-in mutex: the audio thread needs it for
// every block, and the store alone copies up to 2^19 powers (half a millisecond), while the main
// thread holds the curve lock for a whole drawing of the curves (milliseconds, tens of them at
// scale 2 with long curves). Waiting for the curve lock holds only the display mutex, which
// nothing that draws takes.
#include "plugin/Brisamund.h"

#include "Vexmora_Plugin_Common/Vexmora_UI/Vexmora_Controls.h"
#include "dsp/Spectrum.h"
#include "dsp/Vexmora_FFT/Vexmora_FFT.h"
#include "framework/IGraphics.h"
#include "plugin/Brisamund_Controls.h"
#include "plugin/Brisamund_Design.h"
#include "plugin/Vexmora_Spectral_Display.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>

namespace {

constexpr size_t kLargestFFTSize = 1050000;   // the display's curves hold spectra up to 2^20 points
constexpr int kNumCurves = Brisamund::kNumIRs + 1;   // the three responses and the mix

// The display's view as the page opens (and after a double click on it).
constexpr double kLowestFrequency = 20.0;      // [Hz]
constexpr double kHighestFrequency = 22050.0;  // [Hz] the Nyquist frequency of 44.1 kHz
constexpr double kLowestLevel = -80.0;         // [dB]
constexpr double kHighestLevel = 20.0;         // [dB]

// The page's coordinates that are shared or follow from others [points]; the response controls'
// table below holds the rest.
constexpr double kDisplayLeft = 30.0, kDisplayTop = 30.0;          // the spectral display
constexpr double kDisplayWidth = 700.0, kDisplayHeight = 300.0;
constexpr double kTabLeft = kDisplayLeft;                          // tab 1, under the display
constexpr double kTabTop = kDisplayTop + kDisplayHeight + 20.0;
constexpr double kTabPitch = 80.0;                                 // tab k's left to tab k + 1's
constexpr double kTabWidth = 70.0, kTabHeight = 25.0;              // a tab and the "+" on it
constexpr double kTransducerLeft = 230.0;                          // transducer 1's two values
constexpr double kTransducerPitch = 80.0;                          // transducer t's left to t + 1's
constexpr double kTransducerLevelTop = 420.0, kTransducerDelayTop = 470.0;
constexpr double kTransducerWidth = 60.0, kTransducerHeight = 20.0;
constexpr double kRightColumn = 570.0;                             // the presets, Save and Load
constexpr int kPresetsPerRow = 5;                                  // [buttons]
constexpr double kPresetTop = kTransducerLevelTop;                 // the first row of presets
constexpr double kPresetPitch = 30.0;                              // across and down
constexpr double kPresetSize = 20.0;                               // width and height
constexpr double kFileTop = 490.0;                                 // Save and Load
constexpr double kFileWidth = 65.0, kFileHeight = 20.0;
constexpr double kFilePitch = 75.0;                                // Save's left to Load's

// One of the eleven controls of a response, in attaching order. Positions in points.
struct IRControl
{
    enum Kind
    {
        kValueBox,
        kDial,
        kOnOff
    };
    Kind kind;
    int which;               // Brisamund::EIRParams
    int entry;               // the table entry of response 0 (13 + 3 m); response k's is entry + k
    double x, y;             // top left [points]
    double width, height;    // [points]; a dial's size comes from its scheme
    const char *subscheme;   // a format with the response number when numbered
    bool numbered;           // subscheme holds "%d" for the response number (1 .. 3)
    bool editorDesign;       // theDesign, else DefaultDesignScheme
};

using B = Brisamund;
const IRControl kIRControls[B::kParamsPerIR] = {
    {IRControl::kValueBox, B::kInstrument, 13, 40, 460, 150, 30, nullptr, false, false},
    {IRControl::kDial, B::kAmp, 22, 40, 530, 0, 0, "bipolar %d", true, true},
    {IRControl::kDial, B::kTransposition, 25, 150, 530, 0, 0, "bipolar %d", true, true},
    {IRControl::kDial, B::kHPFFreq, 28, 275, 530, 0, 0, "small %d", true, true},
    {IRControl::kDial, B::kLPFFreq, 31, 385, 530, 0, 0, "small %d", true, true},
    {IRControl::kValueBox, B::kHPFSlope, 16, 270, 630, 70, 20, "small nolabel", false, true},
    {IRControl::kValueBox, B::kLPFSlope, 19, 380, 630, 70, 20, "small nolabel", false, true},
    {IRControl::kOnOff, B::kHPFOn, 34, 270, 660, 70, 20, nullptr, false, false},
    {IRControl::kOnOff, B::kLPFOn, 37, 380, 660, 70, 20, nullptr, false, false},
    {IRControl::kOnOff, B::kMute, 40, 490, 630, 70, 20, nullptr, false, false},
    {IRControl::kOnOff, B::kSolo, 43, 490, 590, 70, 20, nullptr, false, false},
};

// Attaches what could be made; counts what could not.
class PageBuilder
{
public:
    explicit PageBuilder(IGraphics *graphics) : mGraphics(graphics) {}
    ~PageBuilder()
    {
        if (mMissing > 0)
            std::fprintf(stderr, "Brisamund: %d of the editor's controls could not be allocated\n", mMissing);
    }
    PageBuilder(const PageBuilder &) = delete;
    PageBuilder &operator=(const PageBuilder &) = delete;

    // Counts a control that could not be made; returns it.
    template <class C>
    C *made(C *control)
    {
        if (!control)
            mMissing++;
        return control;
    }
    // Attaches a control that was made (the host owns it from now on); returns it.
    template <class C>
    C *attach(C *control)
    {
        if (control)
            mGraphics->AttachControl(control);
        return control;
    }
    template <class C>
    C *add(C *control)
    {
        return attach(made(control));
    }

private:
    IGraphics *mGraphics;
    int mMissing = 0;   // controls that could not be allocated
};

} // namespace

// ---- The page -------------------------------------------------------------------------------------

void Brisamund::CreateControls(IGraphics *graphics)
{
    if (!graphics)
        return;
    // Every control computes its rectangles at the drawing object's scale.
    mVecLib.setBitmap(graphics->GetDrawBitmap());
    mVecLib.setScale(graphics->mDisplayScale);
    Vexmora_LICE_Vec_Lib *lib = &mVecLib;
    const Vexmora_Design_Scheme *plain = &DefaultDesignScheme;
    // The old page's controls are the host's until it deletes them: none may stay in the table.
    std::fill(std::begin(mEditorControls), std::end(mEditorControls), nullptr);
    PageBuilder page(graphics);

    Vexmora_Spectral_Display *display = page.made(new (std::nothrow) Vexmora_Spectral_Display(
        this, lib, kDisplayLeft, kDisplayTop, kDisplayWidth, kDisplayHeight, kLargestFFTSize, kNumCurves, nullptr,
        &theDesign));
    if (display)
    {
        display->mFreqMin = kLowestFrequency;
        display->mFreqMax = kHighestFrequency;
        display->mDbMin = kLowestLevel;
        display->mDbMax = kHighestLevel;
        display->setXRange(kLowestFrequency, kHighestFrequency, true);
        display->setYRange(kLowestLevel, kHighestLevel, false);
    }
    {
        // A feed uses the display only while it holds this lock: once the new one is in place,
        // none uses the old one, which the host deletes after the rebuild.
        std::lock_guard<std::mutex> lock(mDisplayMutex);
        mSpectralDisplay = display;
    }
    page.attach(display);

    static const char *const tabSchemes[kNumIRs] = {"1", "2", "3"};
    for (int j = 0; j < kNumIRs; j++)
        mEditorControls[kTabButton1 + j] = page.made(new (std::nothrow) Vexmora_Button(
            this, kTabIR1 + j, lib, kTabLeft + kTabPitch * j, kTabTop, kTabWidth, kTabHeight, tabSchemes[j],
            &theDesign));
    for (int j = 0; j < kNumIRs; j++)
        page.attach(mEditorControls[kTabButton1 + j]);

    // The "+" of responses 2 and 3, each on its tab.
    constexpr int kAddButtons = kNumIRs - 1;
    for (int j = 0; j < kAddButtons; j++)
        mEditorControls[kAddIRButton2 + j] = page.made(new (std::nothrow) AddIRButton(
            this, lib, kTabLeft + kTabPitch * (j + 1), kTabTop, kTabWidth, kTabHeight, nullptr, plain));
    for (int j = 0; j < kAddButtons; j++)
        page.attach(mEditorControls[kAddIRButton2 + j]);

    for (int t = 0; t < kNumTransducers; t++)
    {
        const double left = kTransducerLeft + kTransducerPitch * t;
        page.add(new (std::nothrow) Vexmora_Value(this, kTransducerLevel + t, lib, left, kTransducerLevelTop,
                                                  kTransducerWidth, kTransducerHeight, nullptr, plain));
    }
    for (int t = 0; t < kNumTransducers; t++)
    {
        const double left = kTransducerLeft + kTransducerPitch * t;
        page.add(new (std::nothrow) Vexmora_Value(this, kTransducerDelay + t, lib, left, kTransducerDelayTop,
                                                  kTransducerWidth, kTransducerHeight, nullptr, plain));
    }

    for (int slot = 0; slot < kNumPresets; slot++)
        mEditorControls[kPresetButton + slot] = page.made(new (std::nothrow) PresetButton(
            this, lib, slot, kRightColumn + kPresetPitch * (slot % kPresetsPerRow),
            kPresetTop + kPresetPitch * (slot / kPresetsPerRow), kPresetSize, kPresetSize, "tight preset", &theDesign));
    {
        std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
        for (int slot = 0; slot < kNumPresets; slot++)
        {
            IControl *button = page.attach(mEditorControls[kPresetButton + slot]);
            if (!button)
                continue;
            button->SetValueFromPlug(slot == mCurrentPreset ? 1.0 : 0.0);
            if (mPresetSlots[size_t(slot)].Size() == 0)
                button->GrayOut(true);
        }
    }

    page.add(new (std::nothrow) FileSaveLoad(this, lib, "Save", kRightColumn, kFileTop, kFileWidth, kFileHeight,
                                             kFileSave, "tight", plain));
    page.add(new (std::nothrow) FileSaveLoad(this, lib, "Load", kRightColumn + kFilePitch, kFileTop, kFileWidth,
                                             kFileHeight, kFileOpen, "tight", plain));

    Vexmora_Invisible_Tabs *tabs = page.made(new (std::nothrow) Vexmora_Invisible_Tabs(this, kSelectedIR));
    mEditorControls[kTabsControl] = tabs;

    for (int k = 0; k < kNumIRs; k++)
    {
        IControl *made[kParamsPerIR] = {};
        for (int c = 0; c < kParamsPerIR; c++)
        {
            const IRControl &row = kIRControls[c];
            char numbered[32];
            const char *subscheme = row.subscheme;
            if (row.numbered)
            {
                std::snprintf(numbered, sizeof numbered, row.subscheme, k + 1);
                subscheme = numbered;
            }
            const Vexmora_Design_Scheme *scheme = row.editorDesign ? &theDesign : plain;
            const int param = IRParam(k, row.which);
            IControl *control = nullptr;
            switch (row.kind)
            {
            case IRControl::kValueBox:
                control = new (std::nothrow)
                    Vexmora_Value(this, param, lib, row.x, row.y, row.width, row.height, subscheme, scheme);
                break;
            case IRControl::kDial:
                control = new (std::nothrow) Vexmora_Dial(this, param, lib, row.x, row.y, subscheme, scheme);
                break;
            case IRControl::kOnOff:
                control = new (std::nothrow)
                    Vexmora_Button(this, param, lib, row.x, row.y, row.width, row.height, subscheme, scheme);
                break;
            }
            made[c] = mEditorControls[row.entry + k] = page.add(control);
        }
        if (tabs)
            for (IControl *control : made)
                tabs->attachControl(control, k);
    }

    mEditorControls[kRemoveIRButton] =
        page.add(new (std::nothrow) RemoveIRButton(this, lib, 490, 550, 70, 20, &theDesign));
    page.add(new (std::nothrow) Vexmora_Button(this, kCorrection, lib, 590, 550, 100, 20, "tight", plain));

    page.attach(tabs);

    const IColor grey(255, 140, 140, 140);
    graphics->AttachPanelBackground(&grey);
}

void Brisamund::OnWindowResize()
{
    IGraphics *graphics = GetGUI();
    if (!graphics)
        return;
    CreateControls(graphics);
    {
        // The first value a control receives becomes its default: the parameters' own defaults.
        std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
        for (int i = 0; i < NParams(); i++)
        {
            const IParam *param = GetParam(i);
            graphics->SetParameterFromPlug(i, param->GetNormalized(param->mDefaultValue), true);
        }
    }
    for (int k = 0; k <= kNumIRs; k++)
        SetChanged(k, true);
    // The engine's rules for every parameter reach the new controls (tabs, "+", the Delete
    // button's grey, the selection); a loading pass is requested.
    OnParamReset(kChangeByEditor);
    // The new display's four curves, from the current responses and mix.
    UpdateIRsAndDisplay(true);
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    RedrawParamControls();
}

void Brisamund::SetIRDisplay(int index, bool select)
{
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    IParam *selected = GetParam(kSelectedIR);
    int k = std::clamp(index, 0, kNumIRs - 1);
    for (;;)
    {
        for (int j = 0; j < kNumIRs; j++)
        {
            IParam *tab = GetParam(kTabIR1 + j);
            const double v = j == k ? 1.0 : 0.0;
            if (IControl *button = EditorControl(kTabButton1 + j))
                button->SetValueFromPlug(tab->GetNormalized(v));
            tab->SetClamped(v);
        }
        selected->SetClamped(selected->mMinValue + k);
        if (IControl *tabs = EditorControl(kTabsControl))
        {
            // The tab set's own value follows the parameter like every other control's (its
            // default came with the first value, pushed before any selection); it reads the
            // parameter's tab again even when its value stays.
            tabs->SetValueFromPlug(selected->GetNormalized());
            tabs->SetDirty(false);
        }
        if (select)
            selected->SetClamped(k + 1);
        const int shown = ClampedInt(ParamValue(kSelectedIR), 1, kNumIRs);
        const int n = ClampedInt(ParamValue(kNumberOfIRs), 1, kNumIRs);
        if (n >= shown)
            return;
        k = n - 1;
        select = true;
    }
}

void Brisamund::UpdateControlAndParam(double value, IControl *control, bool notify)
{
    if (!control)
        return;
    std::lock_guard<std::recursive_mutex> lock(mPluginMutex);
    const int index = control->mParamIndex;
    IParam *param = GetParam(index);
    if (!param)
        return;
    control->SetValueFromPlug(param->GetNormalized(value));
    param->SetClamped(value);
    if (notify)
        OnParamChange(index, kChangeByEditor);
}

// ---- The spectrum feed ----------------------------------------------------------------------------

void Brisamund::DisplaySpectrum(Vexmora_RefPtr<double> ir, int index, double sampleRate)
{
    size_t capacity = 0;   // [bins] of the curve
    {
        std::lock_guard<std::mutex> lock(mDisplayMutex);
        if (!mSpectralDisplay || index < 0 || index >= mSpectralDisplay->curveCount())
            return;
        // Fixed when the curve was made.
        capacity = mSpectralDisplay->mCurves[size_t(index)]->mPowerSpectrum.mPowers.size();
    }
    const double *samples = ir.get();
    const size_t length = samples ? ir.getSize() : 0;
    if (length == 0)
    {
        UpdateCurve(index, CurveUpdate::kHide, nullptr, 0, 0.0);
        return;
    }
    // The transform layer's smallest size is 2: a single sample is shown as its 2-point spectrum.
    const size_t n = std::max<size_t>(2, vexmora_next_power_of_two(length));
    const size_t bins = n / 2 + 1;
    if (bins > capacity || n < length)
    {
        // Too long for the curve: its data stays, and it shows.
        UpdateCurve(index, CurveUpdate::kShow, nullptr, 0, 0.0);
        return;
    }

    Spectrum spectrum(n);
    std::unique_ptr<double[]> powers(new (std::nothrow) double[bins]);
    {
        Vexmora_FFT fft(std::countr_zero(n));
        if (!powers || !fft.timeToSpectrum(samples, &spectrum, length, n, sampleRate))
            return;   // out of memory: the curve stays as it was
    }
    binPowers(spectrum, powers.get());
    UpdateCurve(index, CurveUpdate::kStore, powers.get(), n, sampleRate);
}

void Brisamund::UpdateCurve(int index, CurveUpdate what, const double *powers, size_t fftSize, double rate)
{
    std::lock_guard<std::mutex> lock(mDisplayMutex);
    Vexmora_Spectral_Display *display = mSpectralDisplay;
    if (!display || index < 0 || index >= display->curveCount())
        return;
    {
        // Waits for a drawing of the curves to end.
        std::lock_guard<std::mutex> curves(display->mCurveLock);
        Vexmora_Spectral_Curve *curve = display->mCurves[size_t(index)];
        switch (what)
        {
        case CurveUpdate::kHide:
            curve->mPowerSpectrum.clear();
            curve->mVisible = false;
            break;
        case CurveUpdate::kStore:
            // A spectrum the curve cannot hold leaves its data; the curve shows either way.
            (void)curve->mPowerSpectrum.store(powers, fftSize, rate);
            curve->mVisible = true;
            break;
        case CurveUpdate::kShow:
            curve->mVisible = true;
            break;
        }
    }
    display->needsRedraw();
}
