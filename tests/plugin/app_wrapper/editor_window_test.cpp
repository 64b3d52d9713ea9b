// The editor's core (the Linux graphics host and its editor view) in the shell's main window
// under Xvfb, the view made by the window layer's factory as the shell installs it: real X input
// (xdotool) reaches a control in device pixels with click counts, drag movements, wheel amounts,
// key numbers and modifiers, and a right click's text field sets the parameter.
#include "tests/platform/view/gtk/GtkTestSupport.h"

#include "framework/IControl.h"
#include "framework/IEffectStandalone.h"
#include "framework/IGraphicsLinux.h"
#include "framework/IGraphicsView.h"
#include "platform/window/window_layer.h"
#include "plugin/app_wrapper/app_main.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

class Plug : public IEffectStandalone
{
public:
    Plug() : IEffectStandalone(IEffectInstanceInfo(), 1, "2-2", 1, "Test", "Test", "Test", 0x10000, 1, 2, 0, false, true, false)
    {
        GetParam(0)->InitDouble("Gain", 0.0, -60.0, 12.0, 0.1, "dB");
    }
};

struct Event
{
    std::string what;
    int x = 0, y = 0, dX = 0, dY = 0, d = 0, key = 0;
    IMouseMod mod;
};

// A control over the whole page that records what reaches it; a right click prompts for its
// parameter, as the base does.
class RecordingControl : public IControl
{
public:
    RecordingControl(IEffectBase *plug, const IRECT &rect, std::vector<Event> *events)
        : IControl(plug, rect, 0), mEvents(events)
    {
    }
    bool Draw(IGraphics *graphics) override
    {
        draws++;
        const IColor colour(255, 40, 120, 200);
        return graphics->FillIRect(&colour, &mDrawRect);
    }
    void OnMouseDown(int x, int y, IMouseMod *mod) override
    {
        push("down", x, y, mod);
        IControl::OnMouseDown(x, y, mod);
    }
    void OnMouseUp(int x, int y, IMouseMod *mod) override { push("up", x, y, mod); }
    void OnMouseDblClick(int x, int y, IMouseMod *mod) override { push("dbl", x, y, mod); }
    void OnMouseDrag(int x, int y, int dX, int dY, IMouseMod *mod) override
    {
        Event &e = push("drag", x, y, mod);
        e.dX = dX;
        e.dY = dY;
    }
    void OnMouseWheel(int x, int y, IMouseMod *mod, int d) override { push("wheel", x, y, mod).d = d; }
    bool OnKeyDown(int x, int y, int key) override
    {
        push("key", x, y, nullptr).key = key;
        return false;
    }

    int draws = 0;

private:
    Event &push(const char *what, int x, int y, IMouseMod *mod)
    {
        Event e;
        e.what = what;
        e.x = x;
        e.y = y;
        if (mod)
            e.mod = *mod;
        mEvents->push_back(e);
        return mEvents->back();
    }
    std::vector<Event> *mEvents;
};

class EditorInMainWindowTest : public ::testing::Test
{
protected:
    static constexpr int kWidth = 200, kHeight = 150;

    void SetUp() override
    {
        setenv("GSETTINGS_BACKEND", "memory", 1);
        ASSERT_TRUE(InitWindowLayer(nullptr, nullptr)) << "no X display";
        ASSERT_TRUE(RegisterShellResources());
        gtktest::watchdog(60);
        // As the shell's launch does: every host makes its view through the window layer.
        IGraphicsLinux::SetDefaultViewFactory(GetWindowViewFactory());
        graphics = new IGraphicsLinux(&plug, kWidth, kHeight, 0);
        // Control 0 is the page's background, which takes no keys; the recorder lies over it.
        graphics->AttachControl(new RecordingControl(&plug, IRECT(0, 0, kWidth, kHeight), &background));
        control = new RecordingControl(&plug, IRECT(0, 0, kWidth, kHeight), &events);
        control->mPromptDisabled = false;
        graphics->AttachControl(control);
        plug.AttachGraphics(graphics);   // the plug-in owns the host from here on

        main = SWELL_CreateDialog(IDD_DIALOG_MAIN, nullptr, [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
            return message == WM_INITDIALOG;
        }, 0);
        ASSERT_NE(main, nullptr);
        ASSERT_NE(graphics->OpenWindow(main), nullptr);
        window = static_cast<GtkWidget *>(GetNativeWidget(main));
        gtk_window_move(GTK_WINDOW(window), 0, 0);
        ShowWindow(main, SW_SHOW);
        ASSERT_TRUE(gtktest::pumpUntil([this] { return control->draws > 0; })) << "the editor was never drawn";
        ASSERT_TRUE(gtk_widget_translate_coordinates(static_cast<GtkWidget *>(graphics->GetWindow()), window, 0, 0,
                                                     &viewX, &viewY));
        ASSERT_TRUE(gtktest::focus(window));
    }
    void TearDown() override
    {
        graphics->CloseWindow();
        EXPECT_TRUE(DestroyWindow(main));
        gtktest::settle(20);
        IGraphicsLinux::SetDefaultViewFactory(nullptr);
        gtktest::watchdog(0);
    }

    bool at(int x, int y, const std::string &actions)
    {
        return gtktest::xdotool("mousemove --window " + gtktest::xidText(window) + " " + std::to_string(x + viewX) +
                                " " + std::to_string(y + viewY) + " " + actions);
    }
    std::vector<Event> of(const std::string &what) const
    {
        std::vector<Event> found;
        for (const Event &e : events)
            if (e.what == what)
                found.push_back(e);
        return found;
    }

    Plug plug;
    IGraphicsLinux *graphics = nullptr;   // owned by the plug-in
    RecordingControl *control = nullptr;  // owned by the host
    std::vector<Event> events;
    std::vector<Event> background;   // what reached the background control
    HWND main = nullptr;                  // the shell's main window
    GtkWidget *window = nullptr;          // its GTK window
    int viewX = 0, viewY = 0;             // the view's place in the window [points]
};

TEST_F(EditorInMainWindowTest, InputReachesTheControlInTheCoresUnits)
{
    // A click: device pixels, the pointer's hot spot two pixels inside the arrow.
    ASSERT_TRUE(at(30, 40, "click 1"));
    ASSERT_TRUE(gtktest::pumpUntil([&] { return of("up").size() == 1; }));
    ASSERT_EQ(of("down").size(), 1u);
    EXPECT_EQ(of("down")[0].x, 28);
    EXPECT_EQ(of("down")[0].y, 38);
    EXPECT_TRUE(of("down")[0].mod.mLeftButton);

    // A double click: a press, then the double click.
    events.clear();
    ASSERT_TRUE(at(60, 60, "click --repeat 2 --delay 80 1"));
    ASSERT_TRUE(gtktest::pumpUntil([&] { return of("up").size() == 2; }));
    EXPECT_EQ(of("down").size(), 1u);
    EXPECT_EQ(of("dbl").size(), 1u);

    // Modifiers; Super turns a left click into a right one. Each click lies apart from the one
    // before, or the core would count them as a double click.
    int x = 100;
    struct Held
    {
        const char *keys;
        bool right, shift, control, alt;
    };
    for (const Held &held : {Held{"shift", false, true, false, false}, Held{"ctrl", false, false, true, false},
                             Held{"alt", false, false, false, true}, Held{"super", true, false, false, false}})
    {
        SCOPED_TRACE(held.keys);
        events.clear();
        x += 20;
        ASSERT_TRUE(at(x, 20, ""));
        ASSERT_TRUE(gtktest::xdotool(std::string("keydown ") + held.keys));
        ASSERT_TRUE(gtktest::xdotool("click 1"));
        ASSERT_TRUE(gtktest::xdotool(std::string("keyup ") + held.keys));
        ASSERT_TRUE(gtktest::pumpUntil([&] { return !of("up").empty(); }));
        gtktest::settle(50);
        ASSERT_EQ(of("down").size(), 1u) << "one click, counted as one";
        const IMouseMod mod = of("down")[0].mod;
        EXPECT_EQ(mod.mRightButton, held.right);
        EXPECT_EQ(mod.mShift, held.shift);
        EXPECT_EQ(mod.mControl, held.control);
        EXPECT_EQ(mod.mAlt, held.alt);
        graphics->ForceEndUserEdit();   // a right click prompts
    }

    // A drag of 10 points right and 5 up, in thousandths of a point, with the button held.
    events.clear();
    ASSERT_TRUE(at(50, 50, "mousedown 1"));
    ASSERT_TRUE(at(55, 48, ""));
    ASSERT_TRUE(at(60, 45, "mouseup 1"));
    ASSERT_TRUE(gtktest::pumpUntil([&] { return of("up").size() == 1; }));
    int dX = 0, dY = 0;
    for (const Event &e : of("drag"))
    {
        dX += e.dX;
        dY += e.dY;
    }
    EXPECT_EQ(dX, 10000);
    EXPECT_EQ(dY, -5000);
    ASSERT_FALSE(of("drag").empty());
    EXPECT_EQ(of("drag").back().x, 58);

    // A wheel notch up and one down: thousandths of a step.
    events.clear();
    ASSERT_TRUE(at(70, 70, "click 4 click 5"));
    ASSERT_TRUE(gtktest::pumpUntil([&] { return of("wheel").size() == 2; }));
    EXPECT_EQ(of("wheel")[0].d, 1000);
    EXPECT_EQ(of("wheel")[1].d, -1000);
    EXPECT_EQ(of("wheel")[0].x, 68);

    // Keys: "a" is 15, "9" is 14, the right arrow 4, at the last pointer position.
    events.clear();
    ASSERT_TRUE(gtktest::xdotool("key --delay 20 a 9 Right"));
    ASSERT_TRUE(gtktest::pumpUntil([&] { return of("key").size() == 3; }));
    EXPECT_EQ(of("key")[0].key, 15);
    EXPECT_EQ(of("key")[1].key, 14);
    EXPECT_EQ(of("key")[2].key, 4);
    EXPECT_EQ(of("key")[0].x, 68);
}

TEST_F(EditorInMainWindowTest, RightClickTypedValueSetsTheParameter)
{
    ASSERT_TRUE(at(100, 75, "click 3"));
    GtkWidget *entry = nullptr;
    ASSERT_TRUE(gtktest::pumpUntil([&] {
        entry = gtk_window_get_focus(GTK_WINDOW(window));
        return entry && GTK_IS_ENTRY(entry) && gtk_widget_get_mapped(entry);
    }));
    // The letter is refused by the double parameter's filter; the opening text was selected.
    ASSERT_TRUE(gtktest::xdotool("type --delay 30 -- -3x.5"));
    ASSERT_TRUE(gtktest::xdotool("key Return"));
    ASSERT_TRUE(gtktest::pumpUntil([&] { return !gtk_widget_get_visible(entry); }));
    EXPECT_NEAR(plug.GetParam(0)->mValue.load(), -3.5, 1e-9);
    EXPECT_FALSE(graphics->GetEditorView()->IsEditingText());
}

} // namespace
