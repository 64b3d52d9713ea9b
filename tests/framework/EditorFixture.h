// Test helper: a whole headless editor. A test plug-in with a Linux graphics host that opens its
// view on the fake platform view, and a page of recording controls that the plug-in builds again
// (at the host's scale) whenever the host rebuilds itself, as the real editor does.
#pragma once

#include "framework/IGraphicsLinux.h"
#include "framework/IGraphicsView.h"
#include "tests/framework/FakePlatformView.h"
#include "tests/framework/GraphicsTestSupport.h"

#include <atomic>
#include <functional>
#include <vector>

struct EditorFixture
{
    // The page, in points (multiplied by the host's scale when built).
    static constexpr int kWidth = 760, kHeight = 720;
    static constexpr IRECT kGainRect{100, 50, 200, 70};     // control 1, bound to kTestGain
    static constexpr IRECT kModeRect{300, 50, 400, 70};     // control 2, bound to kTestMode
    static constexpr IRECT kButtonRect{500, 50, 600, 70};   // control 3, no parameter

    FakePlatformViewFactory factory;   // declared first: outlives the host, which the plug-in deletes
    TestEditorPlug plug;
    IGraphicsLinux *graphics = nullptr;
    std::vector<DrawRecord> draws;
    std::vector<EventRecord> events;
    std::atomic<int> deleted{0};       // recording controls deleted
    std::atomic<int> builds{0};        // pages built (read by the tests' second threads)
    std::function<void(RecordingControl *)> onBuild;   // adjusts each new control
    int parentToken = 0;               // stands for the shell's container

    explicit EditorFixture(double viewScale = 1.0, int frameRate = 0)
    {
        factory.scale = viewScale;
        graphics = new IGraphicsLinux(&plug, kWidth, kHeight, frameRate);
        graphics->SetViewFactory(&factory);
        build();
        plug.AttachGraphics(graphics);
        plug.onWindowResize = [this] {
            build();
            plug.RedrawParamControls();
        };
    }

    static IRECT scaled(const IRECT &r, double s)
    {
        return IRECT(int(r.mLeft * s), int(r.mTop * s), int(r.mRight * s), int(r.mBottom * s));
    }

    void build()
    {
        builds++;
        const double s = graphics->mDisplayScale;
        add(IRECT(0, 0, graphics->mPixelWidth, graphics->mPixelHeight), -1);
        add(scaled(kGainRect, s), kTestGain);
        add(scaled(kModeRect, s), kTestMode);
        add(scaled(kButtonRect, s), -1);
    }
    RecordingControl *add(const IRECT &rect, int param)
    {
        auto *c = new RecordingControl(&plug, rect, graphics->NControls(), &draws, &events, param);
        c->mDeleted = &deleted;
        if (onBuild)
            onBuild(c);
        graphics->AttachControl(c);
        return c;
    }
    RecordingControl *control(int i) { return static_cast<RecordingControl *>(graphics->GetControl(i)); }

    // Opens the editor view; the fake view it made (null when none).
    FakePlatformView *open()
    {
        graphics->OpenWindow(&parentToken);
        return factory.last;
    }
    FakePlatformView *view() { return factory.last; }
    IGraphicsView *editorView() { return graphics->GetEditorView(); }

    void cleanAll()
    {
        for (int i = 0; i < graphics->NControls(); i++)
            graphics->GetControl(i)->SetClean();
        draws.clear();
        events.clear();
    }
};
