// Test helper for the toolkit's controls: a standalone test plug-in with parameters of the kinds
// the editor binds controls to, a Linux graphics host at a chosen display scale over the fake
// platform view, the shared drawing object at that scale, and the gestures of a user on the view
// (ViewGestures: presses, releases, drags, double-clicks, the wheel) given at device pixels of the
// editor bitmap.
//
// The host is built at its scale from the start (bitmap, mDisplayScale and the view's scale agree),
// so painting never rebuilds it. Controls are built by the test and attached with attach(), which
// then pushes every parameter's value to them as the plug-in does for a new page: the first value
// a control receives becomes its default.
#pragma once

#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_LICE_Vec_Lib.h"
#include "framework/IEffectStandalone.h"
#include "framework/IGraphicsLinux.h"
#include "framework/IGraphicsView.h"
#include "tests/framework/FakePlatformView.h"
#include "tests/support/ViewGestures.h"

#include <cstdint>

// Parameters of ToolkitTestPlug.
enum ToolkitParam
{
    kTkLevel = 0,    // double -24 .. 24 dB, step 0.1, default 0
    kTkInstrument,   // enum of 8 display texts, "Treble" .. "Contrabass", default 0
    kTkSteps,        // int 0 .. 4, default 2
    kTkMute,         // bool with "off" / "on"
    kTkSelected,     // int 1 .. 3, default 1: a tab selector
    kTkDelay,        // double 0 .. 100 ms, step 0.1, default 0
    kTkNParams
};

class ToolkitTestPlug : public IEffectStandalone
{
public:
    ToolkitTestPlug()
        : IEffectStandalone(IEffectInstanceInfo(), kTkNParams, "2-2", 1, "Toolkit", "Test", "Test", 0x10000, 1, 2, 0,
                            false, true, false)
    {
        GetParam(kTkLevel)->InitDouble("Amp", 0.0, -24.0, 24.0, 0.1, "dB");
        GetParam(kTkInstrument)->InitEnum("Instrument", 0, 8);
        const char *names[8] = {"Treble", "Soprano", "Mezzo", "Alto", "Tenor", "Baritone", "Bass", "Contrabass"};
        for (int i = 0; i < 8; i++)
            GetParam(kTkInstrument)->SetDisplayText(i, names[i]);
        GetParam(kTkSteps)->InitInt("Steps", 2, 0, 4);
        GetParam(kTkMute)->InitBool("Mute", false);
        GetParam(kTkSelected)->InitInt("Selected IR", 1, 1, 3);
        GetParam(kTkDelay)->InitDouble("Delay", 0.0, 0.0, 100.0, 0.1, "ms");
    }

    // The plain value of a parameter.
    double value(int index) { return GetParam(index)->mValue.load(); }
    // Sets a parameter as the plug-in would and tells the host.
    void setValue(int index, double plain)
    {
        GetParam(index)->SetClamped(plain);
        if (IGraphics *graphics = GetGUI())
            graphics->SetParameterFromPlug(index, plain, false);
    }
};

struct ToolkitFixture : ViewGestures
{
    static constexpr int kWidth = 760, kHeight = 720;   // the editor page [points]

    FakePlatformViewFactory factory;   // first: outlives the host, which the plug-in deletes
    ToolkitTestPlug plug;
    IGraphicsLinux *graphics = nullptr;
    Vexmora_LICE_Vec_Lib lib;
    double scale;
    int parentToken = 0;

    explicit ToolkitFixture(double s = 1.0) : scale(s)
    {
        factory.scale = s;
        graphics = new IGraphicsLinux(&plug, int(kWidth * s), int(kHeight * s));
        graphics->mDisplayScale = s;
        graphics->SetViewFactory(&factory);
        plug.AttachGraphics(graphics);   // makes the bitmap
        lib.setBitmap(graphics->GetDrawBitmap());
        lib.setScale(s);
    }

    // Attaches a control (the host owns it) and pushes every parameter's value to the page.
    template <class C>
    C *attach(C *control)
    {
        graphics->AttachControl(control);
        plug.RedrawParamControls();
        return control;
    }

    FakePlatformView *open() override
    {
        if (!factory.last)
            graphics->OpenWindow(&parentToken);
        return factory.last;
    }
    double gestureScale() const override { return scale; }
    FakePlatformView *view() { return factory.last; }
};
