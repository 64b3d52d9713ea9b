// The GTK platform view under Xvfb: what reaches the screen, and what the view reports of real X
// input (xdotool) to its client.
#include "tests/platform/view/gtk/GtkTestSupport.h"

#include "platform/bitmap/lice_bitmap.h"
#include "platform/view/gtk/GtkPlatformView.h"

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Tests aim at points inside this area and multiply by the window's scale where device pixels are
// needed: at scale 2 the view covers 400 x 300 pixels.
constexpr int kWidth = 200, kHeight = 150;   // the view [points]

// The test bitmap: every pixel differs from its neighbours in each direction, so that a shift,
// a flip or a scaling shows in any pixel.
LICE_pixel patternPixel(int x, int y)
{
    // One pixel to the right adds 7 to red and 3 to green, one pixel down adds 1 and 5, and blue
    // switches between 30 and 220 from one 4 x 4 cell to the next. So (0, 0) is (0, 0, 30), (1, 0)
    // is (7, 3, 30) and (4, 0) is (28, 12, 220). The value depends on x and y alone, so
    // compareScreen can compute it again without reading the bitmap.
    return LICE_ARGB(255, (x * 7 + y) & 255, (y * 5 + 3 * x) & 255, ((x / 4 + y / 4) & 1) ? 220 : 30);
}

// A client that records what the view reports, draws the pattern at the view's scale and lets a
// test act inside each event.
struct RecordingClient : PlatformViewClient
{
    // All kinds of mouse event go into one vector with their kind as text, which keeps their order
    // across kinds. The drag test needs that order to tell a hover from motion with a button held.
    struct Mouse
    {
        std::string what;   // "down", "up", "drag", "move"
        PlatformMouseEvent event;
    };
    // The arguments of one OnTextEntryInsert call. The current text is the one before the
    // insertion, and a refused insertion is recorded as well.
    struct Insert
    {
        std::string current;
        int position;
        std::string inserted;
    };

    // Ignores the dirty rectangle and presents the whole view each time, so one paint after a
    // change of scale is enough to bring every pixel up to date.
    void OnPaint(const PlatformRect &) override
    {
        paints++;
        const double scale = view->GetScale();
        paintScales.push_back(scale);
        const int w = int(kWidth * scale), h = int(kHeight * scale);
        // The pattern is drawn again only when the size changes, as it does when the scale goes
        // from 1 to 2 (200 x 150 to 400 x 300). At an unchanged size the old pixels are still
        // right.
        if (bitmap.getWidth() != w || bitmap.getHeight() != h)
        {
            // A fatal assertion returns from this function, so a failed resize neither writes into
            // the bitmap nor presents it.
            ASSERT_TRUE(bitmap.resize(w, h));
            // Rows are found through the row span, because a row in memory may be longer than the
            // visible width.
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    bitmap.getBits()[y * bitmap.getRowSpan() + x] = patternPixel(x, y);
        }
        view->Present(bitmap, scale, PlatformRect{0, 0, kWidth, kHeight});
    }
    void OnTimer() override
    {
        ticks++;
        // The tick is counted before the hook runs, so a hook that stops the timer still leaves
        // its own tick in the count. Calling an empty std::function would throw, hence the test.
        if (onTimer)
            onTimer();
    }
    void OnMouseDown(const PlatformMouseEvent &e) override
    {
        mouse.push_back({"down", e});
        // The hook may delete the view or run a menu or dialog loop that delivers further events,
        // so it comes last: nothing here touches the view after it returns.
        if (onDown)
            onDown(e);
    }
    void OnMouseUp(const PlatformMouseEvent &e) override { mouse.push_back({"up", e}); }
    void OnMouseDrag(const PlatformMouseEvent &e) override { mouse.push_back({"drag", e}); }
    void OnMouseMove(const PlatformMouseEvent &e) override { mouse.push_back({"move", e}); }
    void OnMouseWheel(const PlatformWheelEvent &e) override { wheels.push_back(e); }
    bool OnKeyDown(const PlatformKeyEvent &e) override
    {
        keys.push_back(e);
        // True means that the client took the key, so it must not travel on to the window. The key
        // test types "y" last and uses it both as its end mark and as the one key the window must
        // not see.
        return e.text == "y";   // takes "y" only
    }
    bool OnTextEntryInsert(const std::string &current, int position, const std::string &inserted) override
    {
        inserts.push_back({current, position, inserted});
        // The inserted piece is judged as a whole: "3" is accepted, "x" and "3x" are refused. An
        // empty piece holds no wrong character and is accepted.
        return inserted.find_first_not_of("0123456789") == std::string::npos;   // digits only
    }
    void OnTextEntryEnd(const std::string &text) override { ended.push_back(text); }
    void OnTextEntryCancel() override { cancelled++; }
    std::string GetToolTipText() override { return "tip"; }
    void OnViewRemoved() override
    {
        removed++;
        // With the flag set the client deletes the view from inside the view's own callback, which
        // the view has to survive. The pointer is cleared so that a test can see that the view is
        // gone.
        if (deleteOnRemoval)
        {
            delete view;
            view = nullptr;
        }
    }

    std::vector<Mouse> events(const std::string &what) const
    {
        // Copies the matching events in order of arrival. Callers index the result directly, so
        // they assert its size first.
        std::vector<Mouse> found;
        for (const Mouse &m : mouse)
            if (m.what == what)
                found.push_back(m);
        return found;
    }

    // Null once a test has deleted the view. Without deleteOnRemoval the fixture deletes it in
    // TearDown, where a null pointer does no harm.
    PlatformView *view = nullptr;   // owned when deleteOnRemoval
    LICE_SysBitmap bitmap;
    int paints = 0, ticks = 0, removed = 0, cancelled = 0;
    std::vector<double> paintScales;
    std::vector<Mouse> mouse;
    std::vector<PlatformWheelEvent> wheels;
    std::vector<PlatformKeyEvent> keys;
    std::vector<Insert> inserts;
    std::vector<std::string> ended;
    bool deleteOnRemoval = false;
    std::function<void(const PlatformMouseEvent &)> onDown;
    std::function<void()> onTimer;
};

// A window at the screen's top left holding a GtkFixed with the view in it.
class GtkViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gtktest::init()) << "no X display (DISPLAY=" << (getenv("DISPLAY") ? getenv("DISPLAY") : "") << ")";
        gtktest::watchdog(60);
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // The fixture's own reference keeps the window object alive when a test destroys it, so
        // that TearDown can still call destroy and unref on the pointer.
        g_object_ref(window);
        gtk_window_set_title(GTK_WINDOW(window), "view test");
        gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
        fixed = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(window), fixed);
        client.view = factory.CreateView(fixed, &client, kWidth, kHeight);
        ASSERT_NE(client.view, nullptr);
        gtk_window_move(GTK_WINDOW(window), 0, 0);
        gtk_widget_show_all(window);
        // The bitmap has no size before the first OnPaint, and tests read its width and send input
        // at once, so SetUp ends only when a paint has arrived.
        ASSERT_TRUE(gtktest::pumpUntil([this] { return client.paints > 0; })) << "the view was never painted";
        gtktest::sync();
    }
    void TearDown() override
    {
        // The view goes before its window, so this teardown does not run through the removal path
        // that some tests check. With deleteOnRemoval the client has deleted the view, or will
        // when the window goes, and a delete here would be a second one. A test that only closes
        // the window leaves the view to this line.
        if (!client.deleteOnRemoval)
            delete client.view;
        gtk_widget_destroy(window);
        g_object_unref(window);
        gtktest::settle(20);
        gtktest::watchdog(0);
    }

    // Moves the pointer to (x, y) device pixels of the window and runs the xdotool actions there.
    bool at(int x, int y, const std::string &actions)
    {
        // Callers multiply points by scale(): point (30, 40) is passed as (60, 80) at scale 2. The
        // move and the actions share one xdotool call, so the actions happen at the new position.
        // Empty actions only move the pointer.
        return gtktest::xdotool("mousemove --window " + gtktest::xidText(window) + " " + std::to_string(x) +
                                " " + std::to_string(y) + " " + actions);
    }
    GtkWidget *area() const
    {
        // Relies on the native handle being a GtkBin whose child is the widget that takes the
        // input and the focus. The pointer is borrowed from the view, so client.view must not be
        // null here and the result must not be kept past the view's life.
        GtkWidget *overlay = static_cast<GtkWidget *>(client.view->GetNativeHandle());
        return gtk_bin_get_child(GTK_BIN(overlay));
    }
    // The window's scale [device pixels per point].
    int scale() const { return gtk_widget_get_scale_factor(window); }

    // Compares a screenshot of the window with the bitmap pixel for pixel; the mismatches.
    int compareScreen(const std::string &name)
    {
        // A missing screenshot gives -1, which also fails the callers' comparison with 0
        // mismatches.
        GdkPixbuf *shot = gtktest::screenshot(window, name);
        EXPECT_NE(shot, nullptr) << "no screenshot";
        if (!shot)
            return -1;
        const int w = client.bitmap.getWidth(), h = client.bitmap.getHeight();
        // The screenshot may be larger than the bitmap but not smaller. These checks do not stop
        // the test, so the loops below take the smaller size and never read outside the
        // screenshot.
        EXPECT_GE(gdk_pixbuf_get_width(shot), w);
        EXPECT_GE(gdk_pixbuf_get_height(shot), h);
        int mismatches = 0;
        for (int y = 0; y < std::min(h, gdk_pixbuf_get_height(shot)); y++)
            for (int x = 0; x < std::min(w, gdk_pixbuf_get_width(shot)); x++)
            {
                const LICE_pixel p = patternPixel(x, y);
                // Packs the expected colour as 0xRRGGBB without alpha, the form pixelAt is
                // compared in: pixel (1, 0) with (7, 3, 30) becomes 0x07031E.
                const uint32_t rgb = (uint32_t(LICE_GETR(p)) << 16) | (uint32_t(LICE_GETG(p)) << 8) | LICE_GETB(p);
                // The counter moves only when the colours differ, because && evaluates it after
                // the comparison. The first five mismatches are reported one by one and the rest
                // only counted, so a shifted picture does not print thousands of messages.
                if (gtktest::pixelAt(shot, x, y) != rgb && mismatches++ < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << gtktest::pixelAt(shot, x, y)
                                  << ", the bitmap's " << rgb;
            }
        g_object_unref(shot);
        return mismatches;
    }

    // A new view in the window after the client deleted the old one, once it was painted.
    void renewView()
    {
        client.view = factory.CreateView(fixed, &client, kWidth, kHeight);
        ASSERT_NE(client.view, nullptr);
        // The count is taken after the new view exists, so the wait cannot be met by a paint of
        // the deleted one.
        const int paints = client.paints;
        ASSERT_TRUE(gtktest::pumpUntil([&] { return client.paints > paints; }));
    }

    // Makes the folder from its mkdtemp pattern with taken.brisa in it, and the save request for
    // .brisa files there that proposes name; false when no folder could be made.
    static bool saveRequestInNewFolder(char *folder, const char *name, PlatformFileRequest *request)
    {
        // mkdtemp writes the final name over the X characters of its argument, so callers pass a
        // writable array and find the real path in it afterwards.
        if (!mkdtemp(folder))
            return false;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a dialog looks for it.
        std::ofstream(std::string(folder) + "/taken.brisa") << "old";
        request->save = true;
        request->folder = folder;
        request->defaultName = name;
        request->extensions = {"brisa"};
        return true;
    }

    GtkPlatformViewFactory factory;
    RecordingClient client;
    GtkWidget *window = nullptr;
    GtkWidget *fixed = nullptr;
};

// ---- Pixels ----

TEST_F(GtkViewTest, ShowsTheBitmapOneToOneAndRepaintsWhenTheScaleChanges)
{
    // At GDK_SCALE=2 (the run below) the window starts at scale 2.
    const int startScale = getenv("GDK_SCALE") ? std::atoi(getenv("GDK_SCALE")) : 1;
    // Two runs share this test: the ordinary one expects scale 1, the child process with
    // GDK_SCALE=2 expects 2 and a bitmap of 400 x 300. Only the ordinary run goes on to change the
    // scale of a live display.
    ASSERT_EQ(scale(), startScale);
    EXPECT_EQ(client.view->GetScale(), startScale);
    EXPECT_EQ(client.bitmap.getWidth(), kWidth * startScale);
    EXPECT_EQ(compareScreen(startScale == 1 ? "view-scale-1.png" : "view-GDK_SCALE-2.png"), 0);
    if (startScale != 1)
        return;

    // The display's scale becomes 2 while the view is open: it paints again, at 2.
    GdkDisplay *display = gdk_display_get_default();
    const int paints = client.paints;
    gdk_x11_display_set_window_scale(display, 2);
    // Both conditions count: a further paint that was still queued at scale 1 must not end the
    // wait. The scales are whole numbers, which a double holds exactly, so == is enough.
    const bool repainted = gtktest::pumpUntil([&] { return client.paints > paints && client.paintScales.back() == 2.0; });
    gtktest::sync();
    if (repainted)
    {
        EXPECT_EQ(client.bitmap.getWidth(), 2 * kWidth);
        EXPECT_EQ(compareScreen("view-scale-changed-to-2.png"), 0);
    }
    // The display belongs to the whole process, so its scale is put back before the fatal
    // assertion below can leave the test. Otherwise later tests would start at scale 2.
    gdk_x11_display_set_window_scale(display, 1);
    ASSERT_TRUE(repainted) << "no paint at the new scale";
    EXPECT_TRUE(gtktest::pumpUntil([&] { return client.paintScales.back() == 1.0; }));
}

// The same pixels with GDK_SCALE=2 from the start: the test above again in a process of its own.
TEST(GtkViewScaleTest, ShowsTheBitmapOneToOneAtGdkScale2)
{
    // With the variable already set, the whole suite is running at that scale and a child process
    // would only repeat it.
    if (getenv("GDK_SCALE"))
        GTEST_SKIP() << "already the scaled run";
    // Built before the fork, so it names the parent's executable. The parent stays alive in
    // waitpid, and the link therefore still resolves when the child calls execl.
    const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    const pid_t pid = fork();
    if (pid == 0)
    {
        // GDK takes the scale from the environment when it starts up, so it is set before a fresh
        // program image is loaded instead of within a running test process.
        setenv("GDK_SCALE", "2", 1);
        execl(self.c_str(), self.c_str(),
              "--gtest_filter=GtkViewTest.ShowsTheBitmapOneToOneAndRepaintsWhenTheScaleChanges", nullptr);
        // Reached only when execl fails. _exit leaves without running the exit handlers and stream
        // flushes inherited from the parent, and the non-zero status fails the check in the
        // parent.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit status has a meaning only after a normal exit, so a child killed by a signal has to
    // be ruled out first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run with GDK_SCALE=2 failed (see above)";
}

// ---- Mouse, wheel, keys ----

TEST_F(GtkViewTest, PressesReleasesAndDragsArriveInPointsWithTimesAndModifiers)
{
    const int s = scale();
    // A press and release of each button at points (30, 40).
    ASSERT_TRUE(at(30 * s, 40 * s, "click 1 click 3 click 2"));
    ASSERT_TRUE(gtktest::pumpUntil([&] { return client.events("up").size() == 3; }));
    ASSERT_EQ(client.events("down").size(), 3u);
    // In the order of the clicks above, 1, 3, 2: X numbers the left button 1, the middle one 2 and
    // the right one 3, and the view reports the middle one as "other".
    const int buttons[] = {kPlatformButtonLeft, kPlatformButtonRight, kPlatformButtonOther};
    for (int i = 0; i < 3; i++)
    {
        SCOPED_TRACE(i);
        const PlatformMouseEvent down = client.events("down")[i].event, up = client.events("up")[i].event;
        EXPECT_EQ(down.button, buttons[i]);
        EXPECT_EQ(up.button, buttons[i]);
        EXPECT_DOUBLE_EQ(down.x, 30.0);
        EXPECT_DOUBLE_EQ(down.y, 40.0);
        EXPECT_EQ(down.modifiers, 0u);
        // The millisecond clock is a 32-bit counter that wraps. The unsigned difference read as
        // signed stays right across the wrap: a press at 0xFFFFFFF0 and a release at 0x00000010
        // give 32, not a large negative number.
        EXPECT_GE(int32_t(up.timeMs - down.timeMs), 0);
    }

    // A double click: two presses close in time; GTK's own double-press event does not arrive.
    client.mouse.clear();
    ASSERT_TRUE(at(50 * s, 60 * s, "click --repeat 2 --delay 60 1"));
    ASSERT_TRUE(gtktest::pumpUntil([&] { return client.events("up").size() == 2; }));
    // The wait above ends at the second release. The pause gives a surplus press time to arrive,
    // so that the exact count below would catch it.
    gtktest::settle(100);
    const auto presses = client.events("down");
    ASSERT_EQ(presses.size(), 2u);
    // xdotool leaves 60 ms between the clicks; the lower limit of 30 allows for jitter. The upper
    // limit matters to the client, which has to recognise a double click from two times and
    // GetDoubleClickTime alone.
    const uint32_t apart = presses[1].event.timeMs - presses[0].event.timeMs;
    EXPECT_GE(apart, 30u);
    EXPECT_LT(apart, uint32_t(client.view->GetDoubleClickTime()));

    // Modifiers held during a press.
    int x = 0;
    struct Held
    {
        const char *keys;
        unsigned bits;
    };
    // In the last row 15 is binary 1111: the four modifier flags together must fill exactly the
    // four lowest bits.
    for (const Held &held : {Held{"shift", kPlatformModShift}, Held{"ctrl", kPlatformModControl},
                             Held{"alt", kPlatformModAlt}, Held{"super", kPlatformModCommand},
                             Held{"shift+ctrl+alt+super", 15u}})
    {
        SCOPED_TRACE(held.keys);
        client.mouse.clear();
        // The presses land at 20, 40, 60, 80 and 100 points, far enough apart that GTK does not
        // join two of them into a double click.
        x += 20;
        // Press and release of the keys stand in one xdotool call around the click, so no modifier
        // stays down for the next row.
        ASSERT_TRUE(at(x * s, 20 * s, std::string("keydown ") + held.keys + " click 1 keyup " + held.keys));
        ASSERT_TRUE(gtktest::pumpUntil([&] { return client.events("up").size() == 1; }));
        gtktest::settle(50);
        ASSERT_EQ(client.events("down").size(), 1u);
        EXPECT_EQ(client.events("down")[0].event.modifiers, held.bits);
    }

    // A drag that leaves the view keeps arriving, and so does its release; then hover.
    client.mouse.clear();
    ASSERT_TRUE(at(150 * s, 100 * s, "mousedown 1"));
    // The view ends at (200, 150), so this point and the next lie outside it. The motion still has
    // to arrive, in the view's coordinates, because the button was pressed inside.
    ASSERT_TRUE(at(250 * s, 180 * s, ""));
    ASSERT_TRUE(at(260 * s, 190 * s, "mouseup 1"));
    ASSERT_TRUE(gtktest::pumpUntil([&] { return client.events("up").size() == 1; }));
    const auto drags = client.events("drag");
    ASSERT_FALSE(drags.empty());
    EXPECT_EQ(drags.back().event.button, kPlatformButtonLeft);
    EXPECT_DOUBLE_EQ(drags.back().event.x, 260.0);
    EXPECT_DOUBLE_EQ(drags.back().event.y, 190.0);
    EXPECT_DOUBLE_EQ(client.events("up")[0].event.x, 260.0);
    bool held = false;
    for (const RecordingClient::Mouse &m : client.mouse)
    {
        // Replays the recorded order: "down" sets the flag, "up" clears it, and other events leave
        // it as it was. A "move" met while it is set means that a drag was also reported as a
        // hover.
        held = m.what == "down" ? true : m.what == "up" ? false : held;
        EXPECT_FALSE(held && m.what == "move") << "motion with the button held is no hover";
    }

    client.mouse.clear();
    ASSERT_TRUE(at(70 * s, 80 * s, ""));
    ASSERT_TRUE(gtktest::pumpUntil([&] { return !client.events("move").empty(); }));
    EXPECT_DOUBLE_EQ(client.events("move").back().event.x, 70.0);
    EXPECT_DOUBLE_EQ(client.events("move").back().event.y, 80.0);
}

TEST_F(GtkViewTest, WheelNotchesAreSteps)
{
    const int s = scale();
    // X delivers a wheel notch as a click of button 4 (up) or 5 (down). The sequence therefore
    // gives +1, +1, -1, -1, with Control held for the last one only.
    ASSERT_TRUE(at(40 * s, 30 * s, "click 4 click 4 click 5 keydown ctrl click 5 keyup ctrl"));
    // Waiting for at least four and then pausing lets a notch that was reported twice show up as a
    // fifth event, which the exact count below rejects.
    ASSERT_TRUE(gtktest::pumpUntil([&] { return client.wheels.size() >= 4; }));
    gtktest::settle(100);
    ASSERT_EQ(client.wheels.size(), 4u) << "one event per notch";
    const double steps[] = {1.0, 1.0, -1.0, -1.0};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_DOUBLE_EQ(client.wheels[i].steps, steps[i]) << i;
        EXPECT_DOUBLE_EQ(client.wheels[i].x, 40.0);
        EXPECT_DOUBLE_EQ(client.wheels[i].y, 30.0);
    }
    EXPECT_EQ(client.wheels[3].modifiers, unsigned(kPlatformModControl));

    // Smooth scrolling (touchpads) gives its vertical delta in steps, up positive; a purely
    // horizontal one gives nothing.
    auto smooth = [&](double dx, double dy) {
        GdkEvent *event = gdk_event_new(GDK_SCROLL);
        // gdk_event_free drops a reference to the event's window, so the event needs one of its
        // own. Without it the area's GdkWindow would lose a reference it still needs.
        event->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area())));
        event->scroll.direction = GDK_SCROLL_SMOOTH;
        event->scroll.delta_x = dx;
        event->scroll.delta_y = dy;
        event->scroll.x = 12;
        event->scroll.y = 34;
        gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        // The event goes straight to the widget and is handled before the call returns, so the
        // results can be checked without turning the main loop.
        gtk_widget_event(area(), event);
        gdk_event_free(event);
    };
    client.wheels.clear();
    smooth(0.0, 0.25);
    smooth(1.0, 0.0);
    ASSERT_EQ(client.wheels.size(), 1u);
    // GDK counts a downward scroll as positive and the view an upward one, so a delta of 0.25
    // becomes -0.25 steps. The count of 1 above shows that the horizontal event was dropped.
    EXPECT_DOUBLE_EQ(client.wheels[0].steps, -0.25);
    EXPECT_DOUBLE_EQ(client.wheels[0].x, 12.0);
}

TEST_F(GtkViewTest, KeysArriveWithTheirCharacterAndGoOnWhenNotTaken)
{
    // Keys the client does not take reach the window.
    std::vector<guint> atWindow;
    // Connected after the default handler, which passes the key to the focused widget. A key taken
    // there ends the emission, so this handler sees only keys that nobody took. The plus sign
    // turns the lambda into the plain function pointer that G_CALLBACK can cast.
    g_signal_connect_after(window, "key-press-event", G_CALLBACK(+[](GtkWidget *, GdkEventKey *e, gpointer data) {
                               static_cast<std::vector<guint> *>(data)->push_back(e->keyval);
                               return FALSE;
                           }),
                           &atWindow);
    ASSERT_TRUE(gtktest::focus(window));
    ASSERT_TRUE(gtktest::xdotool("key --delay 20 a shift+a ctrl+b alt+c super+d space Up KP_Down Left Right 9 Tab F1 y"));
    ASSERT_TRUE(gtktest::pumpUntil([&] { return !client.keys.empty() && client.keys.back().text == "y"; }));

    struct Expected
    {
        int key;
        const char *text;
        unsigned modifiers;
    };
    // Row i belongs to the i-th key typed above. With Control held the text is still the letter
    // "b" and no control character, the keypad's Down counts as the arrow, and F1 has no text.
    const std::vector<Expected> expected = {
        {kPlatformKeyOther, "a", 0},
        {kPlatformKeyOther, "A", kPlatformModShift},
        {kPlatformKeyOther, "b", kPlatformModControl},
        {kPlatformKeyOther, "c", kPlatformModAlt},
        {kPlatformKeyOther, "d", kPlatformModCommand},
        {kPlatformKeySpace, " ", 0},
        {kPlatformKeyUp, "", 0},
        {kPlatformKeyDown, "", 0},
        {kPlatformKeyLeft, "", 0},
        {kPlatformKeyRight, "", 0},
        {kPlatformKeyOther, "9", 0},
        {kPlatformKeyOther, "\t", 0},
        {kPlatformKeyOther, "", 0},
        {kPlatformKeyOther, "y", 0},
    };
    ASSERT_EQ(client.keys.size(), expected.size()) << "modifier keys alone are not delivered";
    for (size_t i = 0; i < expected.size(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(client.keys[i].key, expected[i].key);
        // For the arrow keys the text is left open; only their key code and modifiers are fixed.
        if (expected[i].key == kPlatformKeyOther || expected[i].key == kPlatformKeySpace)
        {
            EXPECT_EQ(client.keys[i].text, expected[i].text);
        }
        EXPECT_EQ(client.keys[i].modifiers, expected[i].modifiers);
    }
    // Everything but the "y" the client took went on to the window.
    EXPECT_TRUE(std::find(atWindow.begin(), atWindow.end(), GDK_KEY_a) != atWindow.end());
    EXPECT_TRUE(std::find(atWindow.begin(), atWindow.end(), GDK_KEY_F1) != atWindow.end());
    EXPECT_TRUE(std::find(atWindow.begin(), atWindow.end(), GDK_KEY_y) == atWindow.end());
}

// ---- Text field ----

// Return, Tab and a click elsewhere deliver the text once; Escape closes the field and reports
// only that it was cancelled; CloseTextEntry reports nothing. Each gives the focus back to the view.
TEST_F(GtkViewTest, TextFieldDeliversItsTextOnceWhenTheUserEndsIt)
{
    const int s = scale();
    PlatformTextEntry field;
    field.rect = PlatformRect{20, 30, 60, 16};
    field.fontName = "Monaco";
    field.fontSize = 9;
    field.align = 1;
    field.text = "12";
    // Red keeps its default, and the screenshot below expects it to be full. 0.95 * 255 = 242 (F2)
    // and 0.6 * 255 = 153 (99) then make 0xFFF299.
    field.background[1] = 0.95;
    field.background[2] = 0.6;
    ASSERT_TRUE(gtktest::focus(window));

    struct Case
    {
        const char *what;
        std::function<void()> end;   // how the edit ends
        bool delivers;               // the text is reported
        bool cancels;                // the cancel is reported
    };
    const std::vector<Case> cases = {
        {"Return", [&] { gtktest::xdotool("key Return"); }, true, false},
        {"Tab", [&] { gtktest::xdotool("key Tab"); }, true, false},
        {"a click elsewhere in the view", [&] { at(150 * s, 120 * s, "click 1"); }, true, false},
        {"Escape", [&] { gtktest::xdotool("key Escape"); }, false, true},
        {"CloseTextEntry", [&] { client.view->CloseTextEntry(); }, false, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        client.ended.clear();
        client.inserts.clear();
        client.cancelled = 0;
        ASSERT_TRUE(client.view->OpenTextEntry(field));
        EXPECT_FALSE(client.view->OpenTextEntry(field)) << "one field at a time";
        GtkWidget *entry = nullptr;
        // The field is found through the window's focus, which also proves that opening it moved
        // the focus there. GTK gives a widget a width of 1 until it is laid out, so the last
        // condition keeps the size checks below from running too early.
        ASSERT_TRUE(gtktest::pumpUntil([&] {
            entry = gtk_window_get_focus(GTK_WINDOW(window));
            return entry && GTK_IS_ENTRY(entry) && gtk_widget_get_mapped(entry) &&
                   gtk_widget_get_allocated_width(entry) > 1;
        }));
        EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(entry))), "12");
        EXPECT_TRUE(client.inserts.empty()) << "the opening text is no insertion";
        int x = -1, y = -1;
        EXPECT_TRUE(gtk_widget_translate_coordinates(entry, area(), 0, 0, &x, &y));
        EXPECT_EQ(x, 20);
        EXPECT_EQ(y, 30);
        EXPECT_EQ(gtk_widget_get_allocated_width(entry), 60);
        EXPECT_EQ(gtk_widget_get_allocated_height(entry), 16);

        // The opening text is selected: typing replaces it. The client refuses the letter.
        ASSERT_TRUE(gtktest::xdotool("type --delay 30 3x4"));
        // All three characters reach the client, the refused "x" included, so there are three
        // records although the field ends up with two characters.
        ASSERT_TRUE(gtktest::pumpUntil([&] { return client.inserts.size() == 3; }));
        EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(entry))), "34");
        if (c.delivers && client.ended.empty() && std::string(c.what) == "Return")
        {
            // The field in its colours over the view, for a person to look at too.
            gtktest::settle(50);
            GdkPixbuf *shot = gtktest::screenshot(window, "view-text-field.png");
            ASSERT_NE(shot, nullptr);
            // The first sample, at point (77, 38), lies 3 points inside the field's right edge at
            // half its height; the second, at (83, 38), lies 3 points beyond that edge. Both are
            // scaled to device pixels.
            EXPECT_EQ(gtktest::pixelAt(shot, (20 + 60 - 3) * s, (30 + 8) * s), 0xFFF299u) << "the field's background";
            EXPECT_NE(gtktest::pixelAt(shot, (20 + 60 + 3) * s, (30 + 8) * s), 0xFFF299u) << "the view beside it";
            g_object_unref(shot);
        }
        // "3" replaces the selected "12", so it arrives with an empty text at position 0. The "x"
        // is refused and leaves "3" behind, so "4" arrives with "3" at position 1.
        EXPECT_EQ(client.inserts[0].current, "");
        EXPECT_EQ(client.inserts[0].position, 0);
        EXPECT_EQ(client.inserts[0].inserted, "3");
        EXPECT_EQ(client.inserts[2].current, "3");
        EXPECT_EQ(client.inserts[2].position, 1);

        c.end();
        gtktest::settle(150);
        if (c.delivers)
        {
            EXPECT_EQ(client.ended, std::vector<std::string>{"34"});
        }
        else
            EXPECT_TRUE(client.ended.empty());
        EXPECT_EQ(client.cancelled, c.cancels ? 1 : 0);
        // The entry is still asked after the edit has ended, so the view has to hide the widget
        // and keep it alive while the edit ends, not destroy it.
        EXPECT_FALSE(gtk_widget_get_visible(entry));
        EXPECT_TRUE(gtk_widget_has_focus(area())) << "the focus goes back to the view";
        client.view->CloseTextEntry();   // nothing open any more: nothing happens
        gtktest::settle(50);
        EXPECT_EQ(client.ended.size(), c.delivers ? 1u : 0u) << "closing reports nothing";
        EXPECT_EQ(client.cancelled, c.cancels ? 1 : 0);
    }
}

TEST_F(GtkViewTest, WindowClosedDuringAnEditReportsNoTextAndRemovesTheView)
{
    PlatformTextEntry field;
    field.rect = PlatformRect{10, 10, 50, 16};
    field.text = "5";
    ASSERT_TRUE(gtktest::focus(window));
    ASSERT_TRUE(client.view->OpenTextEntry(field));
    ASSERT_TRUE(gtktest::xdotool("type 7"));
    ASSERT_TRUE(gtktest::pumpUntil([&] { return !client.inserts.empty(); }));

    // Set before the window is destroyed, because the removal callback runs inside that call. It
    // also keeps TearDown from deleting the view again.
    client.deleteOnRemoval = true;   // the client lets go of the view inside OnViewRemoved
    gtk_widget_destroy(window);
    gtktest::settle(50);
    EXPECT_EQ(client.removed, 1);
    EXPECT_TRUE(client.ended.empty());
    EXPECT_EQ(client.view, nullptr);
}

// ---- Popup menu ----

TEST_F(GtkViewTest, PopupMenuReturnsThePathOfTheChoiceOrNothing)
{
    const int s = scale();
    // A path gives one index per level, from 0, and counts separators and disabled items: {2, 1}
    // is "Checked" inside "More", although "Checked" is the first item there that can be chosen.
    std::vector<PlatformMenuItem> items(4);
    items[0].title = "First";
    items[1].kind = PlatformMenuItem::kSeparator;
    items[2].kind = PlatformMenuItem::kSubmenu;
    items[2].title = "More";
    items[2].submenu.resize(3);
    items[2].submenu[0].title = "Disabled";
    items[2].submenu[0].enabled = false;
    items[2].submenu[1].title = "Checked";
    items[2].submenu[1].checked = true;
    items[2].submenu[2].title = "Last";
    items[3].title = "Title";
    items[3].indent = 1;

    struct Run
    {
        bool result = false;
        std::vector<int> path;
        int ticksDuring = 0;
        int paintsDuring = 0;
    };
    std::vector<Run> runs;
    // Written by the press handler and read by the condition that waits to type, so they live
    // outside both. The keys go out only after a tick and a paint later than these values, which
    // can happen only if the menu's loop serves the view.
    int ticks = 0, paints = 0;   // at the start of the popup
    // The menu opens from a press, as the editor's controls open it; its loop runs inside.
    client.onDown = [&](const PlatformMouseEvent &e) {
        Run run;
        ticks = client.ticks;
        paints = client.paints;
        // Asks for a paint just before the menu's loop starts. Nothing else needs one while the
        // menu is open, and the test waits for a paint during that time.
        client.view->InvalidateAll();
        run.result = client.view->PopupMenu(items, e.x, e.y + 10, &run.path);
        run.ticksDuring = client.ticks - ticks;
        run.paintsDuring = client.paints - paints;
        runs.push_back(run);
    };
    ASSERT_TRUE(client.view->StartTimer(0.02));

    struct Case
    {
        const char *what;
        const char *keys;   // typed into the open menu
        bool chosen;
        std::vector<int> path;
    };
    // Down selects "First", then "More" (the separator is skipped); Right opens the submenu on
    // its first item that can be chosen.
    const std::vector<Case> cases = {
        {"a submenu's item", "Down Down Right Down Return", true, {2, 2}},
        {"the checked item", "Down Down Right Return", true, {2, 1}},
        {"a top item", "Down Return", true, {0}},
        {"Escape cancels", "Escape", false, {}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        runs.clear();
        bool typed = false;
        // Typed once the menu shows and the view was painted and ticked during its loop.
        gtktest::when(
            [&] { return gtktest::findWindow(GTK_TYPE_MENU) && client.paints > paints && client.ticks > ticks; },
            [&] { typed = gtktest::xdotool(std::string("key --delay 40 ") + c.keys); },
                      [] {
                          // Popping the menu down ends the loop inside PopupMenu. While that loop
                          // runs, the press handler cannot return, and so neither can the wait
                          // that is running it.
                          if (GtkWidget *menu = gtktest::findWindow(GTK_TYPE_MENU))
                              gtk_menu_popdown(GTK_MENU(menu));
                      });
        ASSERT_TRUE(at(30 * s, 30 * s, "click 1"));
        ASSERT_TRUE(gtktest::pumpUntil([&] { return !runs.empty(); }, 8000)) << "the menu never closed";
        EXPECT_TRUE(typed) << "the menu never showed, or the view was not painted or ticked meanwhile";
        EXPECT_EQ(runs[0].result, c.chosen);
        EXPECT_EQ(runs[0].path, c.path);
        EXPECT_GT(runs[0].ticksDuring, 0) << "the timer stopped while the menu was open";
        EXPECT_GT(runs[0].paintsDuring, 0) << "no paint while the menu was open";
        gtktest::settle(50);
    }

    // A click outside the open menu cancels it too.
    runs.clear();
    gtktest::when([] { return gtktest::findWindow(GTK_TYPE_MENU) != nullptr; },
                  [&] { at(180 * s, 5 * s, "click 1"); }, [] {});
    ASSERT_TRUE(at(30 * s, 30 * s, "click 1"));
    ASSERT_TRUE(gtktest::pumpUntil([&] { return !runs.empty(); }, 8000));
    EXPECT_FALSE(runs[0].result);
}

// The view goes while its menu is open: the menu closes and the popup returns nothing, also when
// the menu hears of its end only after the view is gone (a click outside it handled in the same
// turn of the loop).
TEST_F(GtkViewTest, PopupMenuEndsWhenTheViewGoesWhileItIsOpen)
{
    const int s = scale();
    std::vector<PlatformMenuItem> items(2);
    items[0].title = "First";
    items[1].title = "Second";

    struct Case
    {
        const char *what;
        std::function<void()> takeAway;
    };
    // Clearing the pointer tells the next round to make a new view, and keeps TearDown from
    // deleting this one again.
    auto deleteView = [&] {
        delete client.view;
        client.view = nullptr;
    };
    // The window closing comes last: the fixture takes the closed window down.
    const std::vector<Case> cases = {
        {"the client deletes the view", deleteView},
        {"the client deletes the view, then the menu deactivates", [&] {
             GtkWidget *menu = gtktest::findWindow(GTK_TYPE_MENU);
             // Deleting the view may drop the last other reference to the menu. This one keeps it
             // alive so that it can be told to deactivate afterwards, while PopupMenu is still on
             // the stack.
             g_object_ref(menu);
             deleteView();
             gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
             g_object_unref(menu);
         }},
        {"the window closes and the client deletes the view", [&] {
             client.deleteOnRemoval = true;
             gtk_widget_destroy(window);
         }},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        if (!client.view)
            renewView();
        // chosen starts as true, so the false expected below can only come from PopupMenu itself.
        bool returned = false, chosen = true, shown = false;
        client.onDown = [&](const PlatformMouseEvent &e) {
            std::vector<int> path;
            // The view is deleted while this call is still running on it, so PopupMenu must return
            // without touching the view's members. The handler likewise uses only the test's own
            // variables afterwards.
            chosen = client.view->PopupMenu(items, e.x, e.y, &path);
            returned = true;
        };
        gtktest::when([] { return gtktest::findWindow(GTK_TYPE_MENU) != nullptr; },
                      [&] {
                          shown = true;
                          c.takeAway();
                      },
                      [] {
                          if (GtkWidget *menu = gtktest::findWindow(GTK_TYPE_MENU))
                              gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
                      },
                      8000);
        ASSERT_TRUE(at(30 * s, 30 * s, "click 1"));
        // This limit is longer than the 8 seconds given to the helper above, so its fallback can
        // close a stuck menu before the wait gives up.
        ASSERT_TRUE(gtktest::pumpUntil([&] { return returned; }, 10000)) << "the menu's loop outlived the view";
        EXPECT_TRUE(shown);
        EXPECT_FALSE(chosen);
        gtktest::settle(50);
        EXPECT_EQ(gtktest::findWindow(GTK_TYPE_MENU), nullptr) << "the menu outlived the view";
    }
}

// ---- File dialog ----

TEST_F(GtkViewTest, SaveDialogTakesATypedNameAndConfirmsOverwritingUnderTheFullName)
{
    const int s = scale();
    char folder[] = "/tmp/brisamund-dialog-XXXXXX";
    PlatformFileRequest request;
    ASSERT_TRUE(saveRequestInNewFolder(folder, "Untitled", &request));
    struct Result
    {
        bool chosen = false;
        std::string path;
        int ticksDuring = 0;
    };
    std::vector<Result> results;
    client.onDown = [&](const PlatformMouseEvent &) {
        Result r;
        const int ticks = client.ticks;
        r.chosen = client.view->RunFileDialog(request, &r.path);
        r.ticksDuring = client.ticks - ticks;
        results.push_back(r);
    };
    ASSERT_TRUE(client.view->StartTimer(0.02));

    // Waits for a dialog window other than the chooser or the editor's, focuses it and types.
    auto typeInto = [&](GType type, GtkWidget *except, std::vector<std::string> commands, bool *done) {
        // These callbacks run after typeInto has returned, so they copy its arguments; references
        // would dangle. Only done stays a pointer, and the bool it points to has to outlive the
        // callbacks.
        gtktest::when([=] { return gtktest::findWindow(type, except) != nullptr; },
                      [=] {
                          *done = gtktest::focus(gtktest::findWindow(type, except));
                          // After the first failure the && skips the remaining commands and leaves
                          // *done false, so no key goes to a window that did not get the focus.
                          for (const std::string &command : commands)
                              *done = *done && gtktest::xdotool(command);
                      },
                      [=] {
                          if (GtkWidget *dialog = gtktest::findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG))
                              gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                      },
                      8000);
    };

    // The dialog starts in the folder with the proposed name.
    std::string proposed, startFolder;
    // Registered before the typing below, because the proposed name can no longer be read once
    // "preset" has replaced it.
    gtktest::when(
        [] {
            GtkWidget *dialog = gtktest::findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG);
            gchar *in = dialog ? gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog)) : nullptr;
            g_free(in);
            return in != nullptr;   // the folder loads after the dialog shows
        },
                  [&] {
                      GtkFileChooser *chooser = GTK_FILE_CHOOSER(gtktest::findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG));
                      gchar *name = gtk_file_chooser_get_current_name(chooser);
                      gchar *in = gtk_file_chooser_get_current_folder(chooser);
                      // GTK may return null for either string, and a std::string must not be built
                      // from null.
                      proposed = name ? name : "";
                      startFolder = in ? in : "";
                      g_free(name);
                      g_free(in);
                  },
                  [] {}, 8000);
    // A new name, typed over the proposed one: the extension is appended.
    bool typed = false;
    // The name field has the focus when the dialog opens. Ctrl+A selects all of "Untitled", so the
    // typed text replaces it instead of being added to it.
    typeInto(GTK_TYPE_FILE_CHOOSER_DIALOG, window, {"key ctrl+a", "type --delay 20 preset", "key Return"}, &typed);
    ASSERT_TRUE(at(20 * s, 20 * s, "click 1"));
    ASSERT_TRUE(gtktest::pumpUntil([&] { return !results.empty(); }, 15000));
    EXPECT_TRUE(typed);
    EXPECT_EQ(proposed, "Untitled");
    EXPECT_EQ(startFolder, folder);
    EXPECT_TRUE(results[0].chosen);
    EXPECT_EQ(results[0].path, std::string(folder) + "/preset.brisa");
    EXPECT_GT(results[0].ticksDuring, 0) << "the timer stopped while the dialog ran";

    // "taken" exists as taken.brisa: the dialog asks first. Cancel goes back to the chooser,
    // Replace accepts.
    results.clear();
    bool typedName = false, declined = false, typedAgain = false, replaced = false;
    // No file called "taken" exists, only "taken.brisa". The question therefore appears only if
    // the extension is appended before the check for an existing file.
    typeInto(GTK_TYPE_FILE_CHOOSER_DIALOG, window, {"key ctrl+a", "type --delay 20 taken", "key Return"}, &typedName);
    gtktest::when([] { return gtktest::findWindow(GTK_TYPE_MESSAGE_DIALOG) != nullptr; },
                  [&] {
                      GtkWidget *question = gtktest::findWindow(GTK_TYPE_MESSAGE_DIALOG);
                      gtktest::focus(question);
                      declined = gtktest::xdotool("key Escape");
                      // The steps are nested so that each is registered only when the one before
                      // is done. Side by side, the wait for the second question would already be
                      // met by the first one, which is still open here.
                      gtktest::when([] { return gtktest::findWindow(GTK_TYPE_MESSAGE_DIALOG) == nullptr; },
                                    [&] {
                                        typeInto(GTK_TYPE_FILE_CHOOSER_DIALOG, window, {"key Return"}, &typedAgain);
                                        gtktest::when(
                                            [] { return gtktest::findWindow(GTK_TYPE_MESSAGE_DIALOG) != nullptr; },
                                            [&] {
                                                gtktest::focus(gtktest::findWindow(GTK_TYPE_MESSAGE_DIALOG));
                                                // Return presses the question's default button, so
                                                // this also requires Replace to be the default.
                                                replaced = gtktest::xdotool("key Return");
                                            },
                                            [] {}, 8000);
                                    },
                                    [] {}, 8000);
                  },
                  [] {}, 8000);
    ASSERT_TRUE(at(20 * s, 20 * s, "click 1"));
    ASSERT_TRUE(gtktest::pumpUntil([&] { return !results.empty(); }, 20000));
    EXPECT_TRUE(typedName && declined && typedAgain && replaced);
    EXPECT_TRUE(results[0].chosen);
    EXPECT_EQ(results[0].path, std::string(folder) + "/taken.brisa");

    // Escape cancels.
    results.clear();
    typeInto(GTK_TYPE_FILE_CHOOSER_DIALOG, window, {"key Escape"}, &typed);
    ASSERT_TRUE(at(20 * s, 20 * s, "click 1"));
    ASSERT_TRUE(gtktest::pumpUntil([&] { return !results.empty(); }, 15000));
    EXPECT_FALSE(results[0].chosen);
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

// The view goes (its window closes, or the client deletes it) while the overwrite question is
// open: the question and the chooser close with it and the dialog returns nothing.
TEST_F(GtkViewTest, SaveDialogEndsWhenTheViewGoesDuringTheOverwriteQuestion)
{
    const int s = scale();
    char folder[] = "/tmp/brisamund-dialog-XXXXXX";
    PlatformFileRequest request;
    // The proposed name already collides with taken.brisa, so a single Return in the chooser
    // brings up the overwrite question.
    ASSERT_TRUE(saveRequestInNewFolder(folder, "taken", &request));

    struct Case
    {
        const char *what;
        std::function<void()> takeAway;
    };
    // The window closing comes last: the fixture takes the closed window down.
    const std::vector<Case> cases = {
        {"the client deletes the view", [&] {
             delete client.view;
             client.view = nullptr;
         }},
        {"the window closes", [&] { gtk_widget_destroy(window); }},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        if (!client.view)
            renewView();
        // Shared with the clean-up below, which may poll once more after this case.
        auto returned = std::make_shared<bool>(false);
        // chosen starts as true, so only a false returned by RunFileDialog meets the expectation
        // below.
        bool chosen = true, asked = false;
        client.onDown = [&](const PlatformMouseEvent &) {
            std::string path;
            chosen = client.view->RunFileDialog(request, &path);
            *returned = true;
        };
        // The second argument leaves the editor's own window out of the search.
        gtktest::when([&] { return gtktest::findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG, window) != nullptr; },
                      [&] {
                          gtktest::focus(gtktest::findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG, window));
                          gtktest::xdotool("key Return");
                      },
                      [] {}, 8000);
        gtktest::when([] { return gtktest::findWindow(GTK_TYPE_MESSAGE_DIALOG) != nullptr; },
                      [&] {
                          asked = true;
                          // At this point RunFileDialog is still on the stack with the chooser and
                          // the question both open. Taking the view away has to close both and let
                          // the call return.
                          c.takeAway();
                      },
                      [] {}, 8000);
        // Whatever happens, nothing stays open for the next case or the fixture.
        gtktest::when([returned] { return *returned; }, [] {},
                      [] {
                          // The chooser and the question both derive from GtkDialog, so one type
                          // finds either of them. Each destroyed window drops out of the search,
                          // and that ends the loop.
                          while (GtkWidget *dialog = gtktest::findWindow(GTK_TYPE_DIALOG))
                              gtk_widget_destroy(dialog);
                      },
                      10000);
        ASSERT_TRUE(at(20 * s, 20 * s, "click 1"));
        ASSERT_TRUE(gtktest::pumpUntil([&] { return *returned; }, 15000));
        EXPECT_TRUE(asked) << "the overwrite question never showed";
        EXPECT_FALSE(chosen);
        EXPECT_EQ(gtktest::findWindow(GTK_TYPE_DIALOG), nullptr) << "a dialog outlived the view";
    }
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

TEST_F(GtkViewTest, OpenDialogFiltersByExtensionAndTakesATypedName)
{
    const int s = scale();
    char folder[] = "/tmp/brisamund-dialog-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    for (const char *name : {"a.brisa", "B.BRISA", "c.txt"})
        std::ofstream(std::string(folder) + "/" + name) << "x";

    PlatformFileRequest request;
    // The save flag is left at its default, which makes this an open dialog.
    request.folder = folder;
    request.extensions = {"brisa"};
    bool chosen = false, done = false;
    std::string path;
    client.onDown = [&](const PlatformMouseEvent &) {
        chosen = client.view->RunFileDialog(request, &path);
        done = true;
    };
    std::vector<bool> shown;
    gtktest::when([] { return gtktest::findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG) != nullptr; },
                  [&] {
                      GtkWidget *dialog = gtktest::findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG);
                      GtkFileFilter *filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
                      // The filter is asked directly, without reading the dialog's list. "B.BRISA"
                      // must pass despite its capitals, while the bare name "brisa" must not,
                      // because it has no dot and so no extension.
                      for (const char *name : {"a.brisa", "B.BRISA", "c.txt", "brisa"})
                      {
                          GtkFileFilterInfo info{};
                          // Tells the filter which fields of the structure are filled in; only the
                          // display name is.
                          info.contains = GtkFileFilterFlags(GTK_FILE_FILTER_DISPLAY_NAME);
                          info.display_name = name;
                          shown.push_back(filter && gtk_file_filter_filter(filter, &info));
                      }
                      gtktest::focus(dialog);
                      // Ctrl+L opens the chooser's location field, where a full path can be typed.
                      gtktest::xdotool("key ctrl+l");
                      gtktest::xdotool(std::string("type --delay 10 ") + folder + "/B.BRISA");
                      gtktest::xdotool("key Return");
                  },
                  [] {
                      if (GtkWidget *dialog = gtktest::findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG))
                          gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                  },
                  8000);
    ASSERT_TRUE(at(20 * s, 20 * s, "click 1"));
    ASSERT_TRUE(gtktest::pumpUntil([&] { return done; }, 15000));
    EXPECT_EQ(shown, (std::vector<bool>{true, true, false, false})) << "the filter, without regard to case";
    EXPECT_TRUE(chosen);
    EXPECT_EQ(path, std::string(folder) + "/B.BRISA") << "an open dialog appends nothing";
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

// ---- Tool tips ----

TEST_F(GtkViewTest, ToolTipShowsTheClientsTextOverItsRegion)
{
    const int s = scale();
    client.view->AddToolTip(PlatformRect{100, 50, 40, 30});
    // Starts outside the region, which spans (100, 50) to (140, 80), so that the move to (120, 60)
    // enters it.
    ASSERT_TRUE(at(5 * s, 5 * s, ""));
    ASSERT_TRUE(at(120 * s, 60 * s, ""));
    GtkWidget *tip = nullptr;
    ASSERT_TRUE(gtktest::pumpUntil([&] {
        // GTK shows a tool tip in a top-level window of its own whose type is private, so it is
        // recognised by its type name. The list belongs to the caller, the windows in it do not.
        GList *all = gtk_window_list_toplevels();
        for (GList *l = all; l; l = l->next)
            if (gtk_widget_get_mapped(GTK_WIDGET(l->data)) &&
                std::string(G_OBJECT_TYPE_NAME(l->data)) == "GtkTooltipWindow")
                tip = GTK_WIDGET(l->data);
        g_list_free(all);
        return tip != nullptr;
    }, 5000)) << "no tool tip over the region";
    // Its label holds the client's text.
    std::string shown;
    // A std::function, because the search calls itself for the children of each container. The
    // texts of all labels are joined, so any further label with text would fail the comparison
    // below.
    std::function<void(GtkWidget *)> find = [&](GtkWidget *w) {
        if (GTK_IS_LABEL(w))
            shown += gtk_label_get_text(GTK_LABEL(w));
        else if (GTK_IS_CONTAINER(w))
        {
            GList *children = gtk_container_get_children(GTK_CONTAINER(w));
            for (GList *l = children; l; l = l->next)
                find(GTK_WIDGET(l->data));
            g_list_free(children);
        }
    };
    find(tip);
    EXPECT_EQ(shown, "tip");

    // Without regions no tip is asked for.
    client.view->ClearToolTips();
    EXPECT_FALSE(gtk_widget_get_has_tooltip(area()));
}

// ---- Lifetime ----

TEST_F(GtkViewTest, ClientMayDeleteTheViewInsideAnEvent)
{
    const int s = scale();
    client.onDown = [&](const PlatformMouseEvent &) {
        // The view is deleted while it is still delivering this press, so it must not use its own
        // members once the client's handler returns.
        delete client.view;
        client.view = nullptr;
    };
    ASSERT_TRUE(client.view->StartTimer(0.01));
    ASSERT_TRUE(at(20 * s, 20 * s, "click 1"));
    ASSERT_TRUE(gtktest::pumpUntil([&] { return client.view == nullptr; }));
    const int ticks = client.ticks;
    // The pause covers about ten intervals of the 10 ms timer, so a timer that was still running
    // would show in the count.
    gtktest::settle(100);
    EXPECT_EQ(client.ticks, ticks) << "the timer outlived the view";
    GList *children = gtk_container_get_children(GTK_CONTAINER(fixed));
    // GLib represents an empty list as a null pointer, so this says that the parent has no
    // children left.
    EXPECT_EQ(children, nullptr) << "the view is still in its parent";
    g_list_free(children);
    EXPECT_EQ(client.removed, 0) << "deleting the view is not the platform removing it";
}

TEST_F(GtkViewTest, TimerTicksAtItsIntervalUntilStopped)
{
    ASSERT_TRUE(client.view->StartTimer(0.01));
    ASSERT_TRUE(gtktest::pumpUntil([&] { return client.ticks >= 5; }));
    ASSERT_TRUE(client.view->StartTimer(0.02)) << "a second start replaces the first";
    // OnTimer counts before it calls the hook, so exactly one more tick is recorded before the
    // timer stops. The pause below spans about seven 20 ms intervals, in which a timer that failed
    // to stop would add more.
    client.onTimer = [&] { client.view->StopTimer(); };
    const int ticks = client.ticks;
    gtktest::settle(150);
    EXPECT_EQ(client.ticks, ticks + 1);
}

} // namespace
