// Test helper: the plug-in's whole editor, headless. A Brisamund on a resource folder (the
// generated responses by default) at 44.1 kHz, its own graphics host with its view opened on the
// fake platform view at a chosen scale and painted once (at scale 2 that first paint rebuilds the
// page at scale 2, as a window on a high-resolution screen does), the loading passes served; the
// gestures of a user on the view (ViewGestures) and lookups of the page's controls.
#pragma once

#include "framework/IGraphicsLinux.h"
#include "plugin/Brisamund.h"
#include "tests/framework/FakePlatformView.h"
#include "tests/support/PluginFixtures.h"
#include "tests/support/ViewGestures.h"

#include <memory>
#include <string>

struct BrisamundEditor : ViewGestures
{
    FakePlatformViewFactory factory;   // first: outlives the host, which the plug-in deletes
    std::unique_ptr<Brisamund> plug;   // null when it could not be made
    IGraphicsLinux *graphics = nullptr;
    int parentToken = 0;               // stands for the shell's container

    explicit BrisamundEditor(double scale = 1.0, const std::string &root = plugintest::GeneratedRoot(),
                             BrisamundHooks *hooks = nullptr)
    {
        factory.scale = scale;
        plug = plugintest::MakeEngine(root, 44100.0, true, hooks);
        if (!plug)
            return;
        graphics = plug->GetGUI<IGraphicsLinux>();
        graphics->SetViewFactory(&factory);
        paint();
        (void)plugintest::WaitUntilIdle(*plug);
    }
    ~BrisamundEditor() override { plug.reset(); }

    FakePlatformView *open() override
    {
        if (!factory.last)
            graphics->OpenWindow(&parentToken);
        return factory.last;
    }
    double gestureScale() const override { return graphics ? graphics->mDisplayScale : 1.0; }
    FakePlatformView *view() { return factory.last; }

    IControl *entry(int index) const { return plug->EditorControl(index); }
    // The first control of the page of class C bound to the parameter (-1: to none), or null.
    template <class C>
    C *find(int param, int nth = 0) const
    {
        for (int i = 0; i < graphics->NControls(); i++)
            if (auto *c = dynamic_cast<C *>(graphics->GetControl(i)); c && c->mParamIndex == param && nth-- == 0)
                return c;
        return nullptr;
    }
    // The control the host routes a press at device pixel (x, y) to: from the last attached to the
    // first, the first shown one (greyed only when it takes events while greyed) that is hit.
    IControl *controlAt(int x, int y) const
    {
        for (int i = graphics->NControls() - 1; i >= 0; i--)
        {
            IControl *c = graphics->GetControl(i);
            if (!c->IsHidden() && (!c->IsGrayed() || c->mMouseEventsWhenGrayed) && c->IsHit(x, y))
                return c;
        }
        return nullptr;
    }
    // The middle of a control's hit rectangle [device pixels].
    static int midX(const IControl *c) { return (c->mHitRect.mLeft + c->mHitRect.mRight) / 2; }
    static int midY(const IControl *c) { return (c->mHitRect.mTop + c->mHitRect.mBottom) / 2; }
    void clickOn(const IControl *c, unsigned mods = 0) { click(midX(c), midY(c), mods); }
    void pressOn(const IControl *c, unsigned mods = 0) { down(midX(c), midY(c), mods); }

    // The editor's road for a parameter, as a control that the user changed takes it (the
    // controls bound to it show the value), then the passes it requested.
    bool setFromEditor(int index, double value)
    {
        plugintest::SetFromEditor(*plug, index, value);
        graphics->SetParameterFromPlug(index, value, false);
        return plugintest::WaitUntilIdle(*plug);
    }
    double value(int index) const { return plug->ParamValue(index); }
};
