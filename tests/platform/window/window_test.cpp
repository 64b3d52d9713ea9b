// The window layer's GTK windows under Xvfb: dialogs from item lists driven by messages and by
// real input (xdotool), the main window with its menu bar and the editor view, placement,
// message boxes and the application's run.
#include "tests/platform/view/gtk/GtkTestSupport.h"

#include "platform/view/PlatformView.h"
#include "platform/window/window_layer.h"

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---- Resources: the shell's main window, menu and preferences dialog ----

constexpr int IDD_DIALOG_MAIN = 40001, IDD_DIALOG_PREF = 40002, IDR_MENU1 = 40004;
// IDM_PREFERENCES, IDM_ABOUT and IDM_QUIT come back in the low word of WM_COMMAND's wParam when
// the user chooses the matching menu entry.
constexpr int IDM_ABOUT = 40005, IDM_PREFERENCES = 40006, IDM_QUIT = 40007;
// The item list of the preferences dialog writes these ids as plain numbers, so a change here
// needs the same change there: IDC_PREF_IOVS is the combo box 40011 at 200, 50.
constexpr int IDC_PREF_DRIVER = 40008, IDC_PREF_IOVS = 40011, IDC_PREF_SIGVS = 40012, IDC_PREF_MONO = 40023,
              IDC_PREF_APPLY = 40024;
constexpr int kKeysDialog = 41100;   // a small dialog for the keys and the close box
constexpr int kComboId = 100;

// Runs the registration on the first call only. The stored result is checked again for each test,
// so if it failed, every SetUp fails and googletest skips the test bodies.
void registerResources()
{
    static const bool once = [] {
        DialogResource main{IDD_DIALOG_MAIN, "Brisamund", 760, 720, 12, {}};
        using I = DialogItem;
        const DialogItemKind L = kDialogStaticText, C = kDialogComboBox, G = kDialogGroupBox, B = kDialogPushButton;
        // Labels and group boxes share the id -1; only items with an id of their own can be told
        // apart by GetDlgItem. The first dialog test checks the places of four items and the width
        // of the driver list, so moving those here means changing the numbers there.
        DialogResource pref{IDD_DIALOG_PREF, "Preferences", 320, 420, 12,
                            {
                                I{G, "Audio Settings", -1, 5, 10, 300, 230},
                                I{L, "Driver Type", -1, 20, 32, 60, 20},
                                I{C, "", 40008, 20, 50, 150, 100},
                                I{L, "Input Device", -1, 20, 75, 80, 20},
                                I{C, "", 40009, 20, 90, 150, 100},
                                I{L, "Output Device", -1, 20, 115, 80, 20},
                                I{C, "", 40010, 20, 130, 150, 100},
                                I{L, "In 1 (L)", -1, 20, 155, 90, 20},
                                I{C, "", 40014, 20, 170, 46, 100},
                                I{L, "In 2 (R)", -1, 75, 155, 90, 20},
                                I{C, "", 40015, 75, 170, 46, 100},
                                I{kDialogCheckBox, "Mono", 40023, 125, 128, 56, 100},
                                I{L, "Out 1 (L)", -1, 20, 195, 60, 20},
                                I{C, "", 40017, 20, 210, 46, 100},
                                I{L, "Out 2 (R)", -1, 75, 195, 60, 20},
                                I{C, "", 40016, 75, 210, 46, 100},
                                I{L, "IO Vector Size", -1, 200, 32, 80, 20},
                                I{C, "", 40011, 200, 50, 90, 100},
                                I{L, "Signal Vector Size", -1, 200, 75, 100, 20},
                                I{C, "", 40012, 200, 90, 90, 100},
                                I{L, "Sampling Rate", -1, 200, 115, 80, 20},
                                I{C, "", 40013, 200, 130, 90, 100},
                                I{B, "Audio Midi Setup...", 40022, 180, 170, 110, 40},
                                I{G, "MIDI Settings", -1, 5, 255, 300, 120},
                                I{L, "Input Device", -1, 20, 275, 100, 20},
                                I{C, "", 40018, 20, 293, 150, 100},
                                I{L, "Output Device", -1, 20, 320, 100, 20},
                                I{C, "", 40019, 20, 338, 150, 100},
                                I{L, "Input Channel", -1, 200, 275, 100, 20},
                                I{C, "", 40020, 200, 293, 90, 100},
                                I{L, "Output Channel", -1, 200, 320, 100, 20},
                                I{C, "", 40021, 200, 338, 90, 100},
                                I{kDialogDefaultPushButton, "OK", IDOK, 192, 383, 50, 20},
                                I{B, "Apply", 40024, 132, 383, 50, 20},
                                I{B, "Cancel", IDCANCEL, 252, 383, 50, 20},
                            }};
        // The Return case needs OK to be the default push button, and both buttons need the ids
        // IDOK and IDCANCEL, which the test's procedure passes on to EndDialog.
        DialogResource keys{kKeysDialog, "Keys", 200, 80, 12,
                            {I{C, "", kComboId, 10, 10, 120, 100}, I{kDialogDefaultPushButton, "OK", IDOK, 20, 50, 60, 20},
                             I{B, "Cancel", IDCANCEL, 100, 50, 60, 20}}};

        // The two submenus must be filled before bar takes them as the children of its titles.
        std::vector<MenuResourceItem> file(3), help(1), bar(2);
        file[0] = {"Preferences...", UINT(IDM_PREFERENCES), {}, false};
        // The separator has an index but costs no key press: the menu test reaches Quit, at index
        // 2, with two Downs.
        file[1].separator = true;
        file[2] = {"&Quit", UINT(IDM_QUIT), {}, false};
        help[0] = {"&About", UINT(IDM_ABOUT), {}, false};
        bar[0] = {"&File", 0, file, false};
        bar[1] = {"&Help", 0, help, false};
        return RegisterDialogResource(main) && RegisterDialogResource(pref) && RegisterDialogResource(keys) &&
               RegisterMenuResource(IDR_MENU1, bar);
    }();
    ASSERT_TRUE(once);
}

// ---- A recording dialog procedure ----

struct Message
{
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Keeps what the dialog procedure received, in order of arrival, and lets a test supply the
// answers. With no handler set, recordingProc gives a default answer.
struct Recorder
{
    std::vector<Message> messages;
    std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> handler;   // the procedure's answer

    // Builds a new vector on each call, so a reference such as commands().back() is good only
    // within the expression that uses it.
    std::vector<Message> commands() const
    {
        std::vector<Message> found;
        for (const Message &m : messages)
            if (m.message == WM_COMMAND)
                found.push_back(m);
        return found;
    }
};
// Connects the plain function recordingProc with the fixture of the running test. It is set in
// SetUp and null between tests, and recordingProc uses it without a check, so messages may only
// arrive while a test runs.
Recorder *gRecorder = nullptr;

INT_PTR recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Recorded before the handler runs because the handler can cause further messages. When Quit
    // calls DestroyWindow from its WM_COMMAND, WM_DESTROY arrives inside that call and must come
    // second in the list.
    gRecorder->messages.push_back({window, message, wParam, lParam});
    if (gRecorder->handler)
        return gRecorder->handler(window, message, wParam, lParam);
    // Without a handler, WM_INITDIALOG is answered with 1 and everything else with 0, which leaves
    // the message to the window layer.
    return message == WM_INITDIALOG;
}

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before the window layer starts GTK, because GIO picks its settings backend
        // once, at first use. The memory backend keeps the user's stored desktop settings out of
        // the tests.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        ASSERT_TRUE(InitWindowLayer(nullptr, nullptr)) << "no X display";
        gtktest::watchdog(60);
        registerResources();
        gRecorder = &recorder;
    }
    void TearDown() override
    {
        // Lets messages still under way arrive while gRecorder is valid; clearing the pointer
        // first would make recordingProc follow a null pointer.
        gtktest::settle(20);
        gRecorder = nullptr;
        gtktest::watchdog(0);
    }

    // Clicks the middle of a widget, through the X server.
    static bool click(GtkWidget *widget)
    {
        // The click goes to a point relative to the top-level window, so the widget's middle is
        // first translated into that window's coordinates. The widget must be realized and laid
        // out; otherwise the translation fails or gives a wrong point.
        GtkWidget *top = gtk_widget_get_toplevel(widget);
        int x = 0, y = 0;
        if (!gtk_widget_translate_coordinates(widget, top, gtk_widget_get_allocated_width(widget) / 2,
                                              gtk_widget_get_allocated_height(widget) / 2, &x, &y))
            return false;
        // GTK counts in logical pixels and the X server in device pixels: at scale factor 2, the
        // point 60, 40 is sent as 120, 80.
        const int s = gtk_widget_get_scale_factor(top);
        return gtktest::xdotool("mousemove --window " + gtktest::xidText(top) + " " + std::to_string(x * s) + " " +
                                std::to_string(y * s) + " click 1");
    }
    static GtkWidget *widget(HWND window) { return static_cast<GtkWidget *>(GetNativeWidget(window)); }
    // Runs script once inside whatever loop runs next (a modal dialog's). A script stopped by a
    // failed assertion ends the loops, so that the dialog returns instead of waiting for input.
    static void inside(std::function<void()> script)
    {
        // The script is copied, so it outlives this call, but the variables it captures by
        // reference must live until the loop has run it. The callers therefore start the dialog in
        // the same scope.
        gtktest::later(0, [script] {
            script();
            // An ASSERT in the script returns from the script alone, and the modal loop would go
            // on waiting for a key that is never sent.
            if (::testing::Test::HasFatalFailure())
                SWELL_PostQuitMessage();
        });
    }

    // Ends every running loop when a modal dialog or message box is still open after 10 s.
    class ModalGuard
    {
    public:
        // The timeout is a source of the GLib main loop, so it fires while the modal call is
        // running that loop. Create the guard just before the modal call, in a scope that ends
        // soon after it.
        ModalGuard()
            : mSource(g_timeout_add(10000, [](gpointer) -> gboolean {
                  // The fatal macros return void and cannot be used in a callback that returns
                  // gboolean, so this records a plain failure and ends the loop itself.
                  ADD_FAILURE() << "a modal loop was still running after 10 s";
                  SWELL_PostQuitMessage();
                  return G_SOURCE_REMOVE;
              }, nullptr))
        {
        }
        ~ModalGuard() { g_source_remove(mSource); }

    private:
        guint mSource;
    };

    // googletest builds a new fixture for each test, so every test starts with an empty message
    // list and no handler.
    Recorder recorder;
};

// ---- Dialogs ----

// The preferences dialog: items at their places; the program's own filling sends nothing, the
// user's choices send their notifications; Escape cancels.
TEST_F(WindowTest, DialogNotifiesTheUsersChangesOnly)
{
    HWND dialog = nullptr;
    recorder.handler = [&](HWND h, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG)
        {
            // SWELL_DialogBox returns only after the dialog has closed, so the script gets the
            // handle from here.
            dialog = h;
            HWND iovs = GetDlgItem(h, IDC_PREF_IOVS);
            for (const char *option : {"32", "64", "128", "256", "512", "1024", "2048", "4096", "8192"})
                SendMessage(iovs, CB_ADDSTRING, 0, LPARAM(option));
            // Searching from -1 starts at the first entry. "512" is the fifth string added, so
            // index 4 is selected, and the user's single Down later moves to index 5, "1024".
            SendMessage(iovs, CB_SETCURSEL, WPARAM(SendMessage(iovs, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("512"))), 0);
            HWND driver = GetDlgItem(h, IDC_PREF_DRIVER);
            for (const char *name : {"PulseAudio", "JACK", "ALSA"})
                SendMessage(driver, CB_ADDSTRING, 0, LPARAM(name));
            SendMessage(driver, CB_SETCURSEL, 1, 0);
            SendMessage(GetDlgItem(h, IDC_PREF_MONO), BM_SETCHECK, BST_CHECKED, 0);
            return 1;
        }
        if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL))
        {
            // The command's id becomes the return value of SWELL_DialogBox, which is how Escape
            // ends up as IDCANCEL there.
            EXPECT_TRUE(EndDialog(h, LOWORD(wParam)));
        }
        return 0;
    };

    // Set by the script's last line. It stays false if an ASSERT left the script early or the
    // script never ran.
    bool scripted = false;
    size_t afterInit = 0;
    inside([&] {
        // Taken before the script does anything, so it counts what opening and filling the dialog
        // sent. The expected 1 is WM_INITDIALOG itself.
        afterInit = recorder.messages.size();
        GtkWidget *window = widget(dialog);
        // Being mapped is not enough: a GTK widget that has not been laid out yet reports a width
        // of 1, and its position would mean nothing.
        ASSERT_TRUE(gtktest::pumpUntil([&] {
            return gtk_widget_get_mapped(window) && gtk_widget_get_allocated_width(widget(GetDlgItem(dialog, IDOK))) > 1;
        }));
        // Items at their listed places in the content area.
        struct Place
        {
            int id, x, y;
        };
        for (const Place &p : {Place{IDC_PREF_DRIVER, 20, 50}, Place{IDC_PREF_MONO, 125, 128}, Place{IDOK, 192, 383},
                               Place{IDC_PREF_SIGVS, 200, 90}})
        {
            GtkWidget *item = widget(GetDlgItem(dialog, p.id));
            int x = -1, y = -1;
            // Measured against the parent container, so window decorations do not shift the
            // numbers.
            ASSERT_TRUE(gtk_widget_translate_coordinates(item, gtk_widget_get_parent(item), 0, 0, &x, &y));
            EXPECT_EQ(x, p.x) << p.id;
            EXPECT_EQ(y, p.y) << p.id;
        }
        EXPECT_EQ(gtk_widget_get_allocated_width(widget(GetDlgItem(dialog, IDC_PREF_DRIVER))), 150);
        gtktest::settle(100);
        GdkPixbuf *shot = gtktest::screenshot(window, "dialog-preferences.png");
        EXPECT_NE(shot, nullptr);
        // The caller owns the picture. A failed screenshot does not end the script, so null has to
        // be kept away from g_object_unref.
        if (shot)
            g_object_unref(shot);
        // Key presses go to the window that has the focus, so this has to come before the first
        // one.
        ASSERT_TRUE(gtktest::focus(window));

        // The user opens the I/O vector list and takes the next entry.
        HWND iovs = GetDlgItem(dialog, IDC_PREF_IOVS);
        ASSERT_TRUE(click(widget(iovs)));
        // The list must be open before the keys are sent, or Down and Return would go to the
        // dialog instead of the list.
        ASSERT_TRUE(gtktest::pumpUntil([] { return gtktest::findWindow(GTK_TYPE_MENU) != nullptr; }));
        ASSERT_TRUE(gtktest::xdotool("key --delay 50 Down Return"));
        ASSERT_TRUE(gtktest::pumpUntil([&] { return !recorder.commands().empty(); }));
        // The wait above ends at the first command. This pause gives a second, unwanted one time
        // to arrive before the count is checked.
        gtktest::settle(50);
        ASSERT_EQ(recorder.commands().size(), 1u);
        // The low word of wParam holds the control's id, the high word the notification code, and
        // lParam the control's handle.
        EXPECT_EQ(recorder.commands()[0].wParam, MAKEWPARAM(IDC_PREF_IOVS, CBN_SELCHANGE));
        EXPECT_EQ(recorder.commands()[0].lParam, LPARAM(iovs));
        EXPECT_EQ(SendMessage(iovs, CB_GETCURSEL, 0, 0), 5);

        // The user unticks Mono, then presses Apply.
        ASSERT_TRUE(click(widget(GetDlgItem(dialog, IDC_PREF_MONO))));
        // The counts run on through the script: the list made it 1, Mono makes it 2 and Apply 3.
        ASSERT_TRUE(gtktest::pumpUntil([&] { return recorder.commands().size() == 2; }));
        EXPECT_EQ(recorder.commands()[1].wParam, MAKEWPARAM(IDC_PREF_MONO, BN_CLICKED));
        // The box was ticked during WM_INITDIALOG, so a single click clears it.
        EXPECT_EQ(SendMessage(GetDlgItem(dialog, IDC_PREF_MONO), BM_GETCHECK, 0, 0), LRESULT(BST_UNCHECKED));
        ASSERT_TRUE(click(widget(GetDlgItem(dialog, IDC_PREF_APPLY))));
        ASSERT_TRUE(gtktest::pumpUntil([&] { return recorder.commands().size() == 3; }));
        EXPECT_EQ(recorder.commands()[2].wParam, MAKEWPARAM(IDC_PREF_APPLY, BN_CLICKED));

        // The program's own changes, with the dialog shown, send nothing.
        SendMessage(GetDlgItem(dialog, IDC_PREF_MONO), BM_SETCHECK, BST_CHECKED, 0);
        SendMessage(iovs, CB_SETCURSEL, 2, 0);
        SendMessage(iovs, CB_RESETCONTENT, 0, 0);
        // Leaves time for a late notification, without which the unchanged count of 3 would prove
        // little.
        gtktest::settle(50);
        EXPECT_EQ(recorder.commands().size(), 3u);

        ASSERT_TRUE(gtktest::xdotool("key Escape"));
        // Says only that the script got this far. Whether Escape really closed the dialog shows in
        // the result of SWELL_DialogBox, and ModalGuard ends the loop if it did not.
        scripted = true;
    });
    {
        ModalGuard guard;
        // The last argument, 77, must arrive as the lParam of WM_INITDIALOG.
        EXPECT_EQ(SWELL_DialogBox(IDD_DIALOG_PREF, nullptr, recordingProc, 77), IDCANCEL);
    }
    EXPECT_TRUE(scripted);
    ASSERT_GE(recorder.messages.size(), 2u);
    EXPECT_EQ(recorder.messages[0].message, WM_INITDIALOG);
    EXPECT_EQ(recorder.messages[0].lParam, 77);
    EXPECT_EQ(afterInit, 1u) << "filling the dialog sent messages";
    // Escape must look to the procedure just like a click on Cancel.
    EXPECT_EQ(recorder.commands().back().wParam, MAKEWPARAM(IDCANCEL, BN_CLICKED));
    EXPECT_EQ(recorder.messages.back().message, WM_DESTROY);
    EXPECT_FALSE(IsWindow(dialog));
}

// Return, Escape and the close box, each in a dialog of its own.
TEST_F(WindowTest, ReturnEscapeAndTheCloseBoxSendTheirCommands)
{
    struct Case
    {
        const char *what;
        std::function<void(HWND)> act;
        bool handleClose;                 // the procedure takes WM_CLOSE itself (and ends the dialog)
        INT_PTR result;
        std::vector<UINT> expected;       // messages after WM_INITDIALOG
        int command;                      // the WM_COMMAND's id, 0 none
    };
    // The two close-box cases differ in the answer to WM_CLOSE. An answer of 0 makes the layer
    // follow up with IDCANCEL as a command; an answer of 1 after EndDialog(h, 9) ends the matter,
    // so no command follows and the result is 9.
    const std::vector<Case> cases = {
        {"Return presses the default button", [](HWND) { gtktest::xdotool("key Return"); }, false, IDOK,
         {WM_COMMAND, WM_DESTROY}, IDOK},
        {"Escape cancels", [](HWND) { gtktest::xdotool("key Escape"); }, false, IDCANCEL, {WM_COMMAND, WM_DESTROY},
         IDCANCEL},
        {"the close box: WM_CLOSE, then IDCANCEL", [](HWND h) { gtk_window_close(GTK_WINDOW(widget(h))); }, false,
         IDCANCEL, {WM_CLOSE, WM_COMMAND, WM_DESTROY}, IDCANCEL},
        {"the close box taken by the procedure", [](HWND h) { gtk_window_close(GTK_WINDOW(widget(h))); }, true, 9,
         {WM_CLOSE, WM_DESTROY}, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        // All cases share one recorder, and the checks below count from its first message.
        recorder.messages.clear();
        HWND dialog = nullptr;
        recorder.handler = [&](HWND h, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
            if (message == WM_INITDIALOG)
                dialog = h;
            if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL))
            {
                EXPECT_TRUE(EndDialog(h, LOWORD(wParam)));
            }
            if (message == WM_CLOSE && c.handleClose)
            {
                EXPECT_TRUE(EndDialog(h, 9));
                return 1;
            }
            return message == WM_INITDIALOG;
        };
        inside([&] {
            ASSERT_TRUE(gtktest::pumpUntil([&] { return gtk_widget_get_mapped(widget(dialog)); }));
            ASSERT_TRUE(gtktest::focus(widget(dialog)));
            c.act(dialog);
        });
        {
            ModalGuard guard;
            EXPECT_EQ(SWELL_DialogBox(kKeysDialog, nullptr, recordingProc, 0), c.result);
        }
        std::vector<UINT> messages;
        // Starts at 1 to leave out WM_INITDIALOG, which the expected lists do not contain.
        for (size_t i = 1; i < recorder.messages.size(); i++)
            messages.push_back(recorder.messages[i].message);
        EXPECT_EQ(messages, c.expected);
        if (c.command)
        {
            ASSERT_EQ(recorder.commands().size(), 1u);
            EXPECT_EQ(recorder.commands()[0].wParam, MAKEWPARAM(unsigned(c.command), BN_CLICKED));
        }
    }
}

// Combo-box and check-box messages, on a dialog that is never shown.
TEST_F(WindowTest, ComboAndCheckBoxMessages)
{
    // Returns at once instead of running a modal loop, so no script or ModalGuard is needed.
    // WM_INITDIALOG has been handled by then.
    HWND dialog = SWELL_CreateDialog(IDD_DIALOG_PREF, nullptr, recordingProc, 0);
    ASSERT_NE(dialog, nullptr);
    HWND combo = GetDlgItem(dialog, IDC_PREF_DRIVER);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(GetDlgItem(dialog, 12345), nullptr);

    // 141 bytes, longer than the 100-byte buffer below. The steps keep a pointer to its
    // characters, so the string has to outlive them.
    const std::string longName = "hw:CARD=Device,DEV=0 " + std::string(120, 'x');
    struct Step
    {
        const char *what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
    };
    // Each step works on the list left by the one before, so the order matters. After the inserts
    // it reads ALSA, PulseAudio, JACK, the long name, Café, which puts "jack" at 2; a search after
    // index 2 tries 3 and 4, then wraps to ALSA at 0. Deleting index 0 leaves four entries, and
    // the text checks below use those new indices.
    const std::vector<Step> steps = {
        {"add", CB_ADDSTRING, 0, LPARAM("PulseAudio"), 0},
        {"add", CB_ADDSTRING, 0, LPARAM("JACK"), 1},
        {"add a long name", CB_ADDSTRING, 0, LPARAM(longName.c_str()), 2},
        {"insert at the front", CB_INSERTSTRING, 0, LPARAM("ALSA"), 0},
        {"insert at -1 appends", CB_INSERTSTRING, WPARAM(-1), LPARAM("Caf\xC3\xA9"), 4},
        {"count", CB_GETCOUNT, 0, 0, 5},
        {"no selection yet", CB_GETCURSEL, 0, 0, CB_ERR},
        {"find exact, any case", CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("jack"), 2},
        {"find exact after an index wraps round", CB_FINDSTRINGEXACT, 2, LPARAM("ALSA"), 0},
        {"find exact: no prefix match", CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("JA"), CB_ERR},
        {"select", CB_SETCURSEL, 2, 0, 2},
        {"selected", CB_GETCURSEL, 0, 0, 2},
        {"text length", CB_GETLBTEXTLEN, 3, 0, LRESULT(longName.size())},
        {"select outside clears", CB_SETCURSEL, 9, 0, CB_ERR},
        {"cleared", CB_GETCURSEL, 0, 0, CB_ERR},
        {"select -1", CB_SETCURSEL, WPARAM(-1), 0, CB_ERR},
        {"delete", CB_DELETESTRING, 0, 0, 4},
        {"delete outside", CB_DELETESTRING, 7, 0, CB_ERR},
    };
    for (const Step &s : steps)
        EXPECT_EQ(SendMessage(combo, s.message, s.wParam, s.lParam), s.expected) << s.what;

    // CB_GETLBTEXT bounded by the size in wParam's high word, never cutting a character.
    char buffer[100];
    // Filled with a visible character so that a missing terminating zero cannot be hidden by a
    // zero already in the buffer.
    std::memset(buffer, '#', sizeof buffer);
    // The size of 100 includes the terminating zero, so 99 bytes of the long name fit.
    EXPECT_EQ(SendMessage(combo, CB_GETLBTEXT, MAKEWPARAM(2, 100), LPARAM(buffer)), 99);
    EXPECT_EQ(std::string(buffer), longName.substr(0, 99));
    char small[5];
    // Size 5 leaves four bytes for text. The é takes bytes four and five, so copying four would
    // split it; the copy stops after three.
    EXPECT_EQ(SendMessage(combo, CB_GETLBTEXT, MAKEWPARAM(3, 5), LPARAM(small)), 3);
    EXPECT_STREQ(small, "Caf");
    // Size 0 means no limit, so the caller must have room for the whole string: ten characters and
    // a zero fit here, the long name would not.
    EXPECT_EQ(SendMessage(combo, CB_GETLBTEXT, MAKEWPARAM(0, 0), LPARAM(buffer)), 10) << "Win32's unbounded form";
    EXPECT_STREQ(buffer, "PulseAudio");
    EXPECT_EQ(SendMessage(combo, CB_GETLBTEXT, MAKEWPARAM(8, 100), LPARAM(buffer)), CB_ERR);
    EXPECT_EQ(SendMessage(combo, CB_RESETCONTENT, 0, 0), 0);
    EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 0);

    HWND mono = GetDlgItem(dialog, IDC_PREF_MONO);
    EXPECT_EQ(SendMessage(mono, BM_GETCHECK, 0, 0), LRESULT(BST_UNCHECKED));
    SendMessage(mono, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessage(mono, BM_GETCHECK, 0, 0), LRESULT(BST_CHECKED));

    // Checked before DestroyWindow, because that adds WM_DESTROY to the list.
    ASSERT_EQ(recorder.messages.size(), 1u) << "the program's own changes notified the dialog";
    EXPECT_EQ(recorder.messages[0].message, WM_INITDIALOG);
    EXPECT_TRUE(DestroyWindow(dialog));
    // From here on both handles are stale, and calls with them must still return an answer: false
    // or 0.
    EXPECT_FALSE(DestroyWindow(dialog));
    EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 0) << "a control of a destroyed dialog";
    EXPECT_FALSE(IsWindow(combo));
}

// ---- The main window ----

struct ViewClient : PlatformViewClient
{
    // The count tells the test when the view has really been drawn.
    void OnPaint(const PlatformRect &) override { paints++; }
    void OnTimer() override {}
    void OnMouseDown(const PlatformMouseEvent &) override {}
    void OnMouseUp(const PlatformMouseEvent &) override {}
    void OnMouseDrag(const PlatformMouseEvent &) override {}
    void OnMouseMove(const PlatformMouseEvent &) override {}
    void OnMouseWheel(const PlatformWheelEvent &) override {}
    bool OnKeyDown(const PlatformKeyEvent &) override { return false; }
    bool OnTextEntryInsert(const std::string &, int, const std::string &) override { return true; }
    void OnTextEntryEnd(const std::string &) override {}
    void OnTextEntryCancel() override {}
    std::string GetToolTipText() override { return ""; }
    void OnViewRemoved() override
    {
        // The client owns the view and deletes it in this callback. Clearing the pointer keeps a
        // later use from reaching the deleted view, and the count shows that the callback came
        // exactly once.
        removed++;
        delete view;
        view = nullptr;
    }
    PlatformView *view = nullptr;
    int paints = 0, removed = 0;
};

// The main window as the shell builds it: a menu bar from the menu resource whose items reach the
// window procedure, the editor view in the content area, and Quit destroying the window from
// inside its own menu command.
TEST_F(WindowTest, MainWindowMenuReachesTheProcedure)
{
    ViewClient client;
    recorder.handler = [&](HWND h, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG)
        {
            // Created while WM_INITDIALOG is handled, so the view already exists when
            // SWELL_CreateDialog returns. Its size is that of the main window's resource.
            client.view = GetWindowViewFactory()->CreateView(h, &client, 760, 720);
            ShowWindow(h, SW_SHOW);
            return 1;
        }
        if (message == WM_COMMAND && LOWORD(wParam) == IDM_QUIT)
        {
            // Destroys the window while its own menu command is still being handled, so the layer
            // must not need the window or its menu once the procedure returns.
            EXPECT_TRUE(DestroyWindow(h));
        }
        if (message == WM_DESTROY)
            SWELL_PostQuitMessage();
        return 0;
    };
    HWND main = SWELL_CreateDialog(IDD_DIALOG_MAIN, nullptr, recordingProc, 0);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(client.view, nullptr);
    EXPECT_EQ(SWELL_GetCurrentMenu(), nullptr);
    HMENU menu = SWELL_LoadMenu(IDR_MENU1);
    ASSERT_TRUE(SetMenu(main, menu));
    EXPECT_EQ(GetMenu(main), menu);
    // Once set, the menu belongs to the window, and destroying it separately has to be refused.
    EXPECT_FALSE(DestroyMenu(menu)) << "the window's menu";
    GtkWidget *window = widget(main);
    ASSERT_TRUE(gtktest::pumpUntil([&] { return client.paints > 0; }));

    // The view fills the content area below the menu bar.
    GtkWidget *overlay = static_cast<GtkWidget *>(client.view->GetNativeHandle());
    // The menu bar is the first child of the container two levels above the view. The list belongs
    // to the caller and is freed; the widgets in it are only borrowed.
    GList *items = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(gtk_widget_get_parent(overlay))));
    GtkWidget *menuBar = GTK_WIDGET(items->data);
    g_list_free(items);
    ASSERT_TRUE(GTK_IS_MENU_BAR(menuBar));
    int x = -1, y = -1;
    ASSERT_TRUE(gtk_widget_translate_coordinates(overlay, window, 0, 0, &x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, gtk_widget_get_allocated_height(menuBar));
    GdkPixbuf *shot = gtktest::screenshot(window, "main-window.png");
    if (shot)
        g_object_unref(shot);

    // File > Preferences..., Help > About, then File > Quit, each chosen by the user.
    GList *titles = gtk_container_get_children(GTK_CONTAINER(menuBar));
    // The titles come in the order of the registered bar: File, then Help.
    GtkWidget *fileMenu = GTK_WIDGET(titles->data), *helpMenu = GTK_WIDGET(titles->next->data);
    g_list_free(titles);
    ASSERT_TRUE(gtktest::focus(window));
    struct Choice
    {
        GtkWidget *title;
        const char *keys;
        int command;
    };
    // Quit has to be last, since it destroys the window and with it the two title widgets the
    // other choices click. A freshly opened menu has nothing selected, so the first Down lands on
    // the first entry.
    for (const Choice &choice : {Choice{fileMenu, "Down Return", IDM_PREFERENCES}, Choice{helpMenu, "Down Return", IDM_ABOUT},
                                 Choice{fileMenu, "Down Down Return", IDM_QUIT}})
    {
        SCOPED_TRACE(choice.command);
        const size_t before = recorder.commands().size();
        ASSERT_TRUE(click(choice.title));
        ASSERT_TRUE(gtktest::pumpUntil([] { return gtktest::findWindow(GTK_TYPE_MENU) != nullptr; }));
        ASSERT_TRUE(gtktest::xdotool(std::string("key --delay 50 ") + choice.keys));
        ASSERT_TRUE(gtktest::pumpUntil([&] { return recorder.commands().size() > before; }));
        // A menu command has 0 in the high word and in lParam, while a control's notification
        // carries the control's handle in lParam.
        EXPECT_EQ(recorder.commands().back().wParam, MAKEWPARAM(unsigned(choice.command), 0));
        EXPECT_EQ(recorder.commands().back().lParam, 0);
    }
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(recorder.messages.back().message, WM_DESTROY);
    EXPECT_TRUE(QuitMessagePosted());
    EXPECT_EQ(client.removed, 1) << "the editor view heard of its removal";
    EXPECT_FALSE(IsMenu(menu)) << "the menu went with the window";
    EXPECT_FALSE(SetMenu(main, nullptr));
}

// GetWindowRect and SetWindowPos count 22 points above the content whatever the menu bar's real
// height, so the standalone base's resize (keep the left and bottom edges, the editor's size plus
// 22 in height) leaves a window of the same size where it is.
TEST_F(WindowTest, PlacementCountsTheFixedNonClientHeight)
{
    HWND main = SWELL_CreateDialog(IDD_DIALOG_MAIN, nullptr, recordingProc, 0);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(SetMenu(main, SWELL_LoadMenu(IDR_MENU1)));
    // SWP_NOSIZE makes the two zeros for width and height count for nothing; only the position
    // changes.
    ASSERT_TRUE(SetWindowPos(main, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    ShowWindow(main, SW_SHOW);
    GtkWidget *window = widget(main);
    ASSERT_TRUE(gtktest::pumpUntil([&] { return gtk_widget_get_mapped(window); }));
    gtktest::settle(100);

    RECT r;
    ASSERT_TRUE(GetWindowRect(main, &r));
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right - r.left, 760);
    EXPECT_EQ(r.bottom - r.top, 720 + kNonClientHeight);
    RECT client;
    ASSERT_TRUE(GetClientRect(main, &client));
    EXPECT_EQ(client.right, 760);
    EXPECT_EQ(client.bottom, 720);
    // The window's height in GTK, with the real menu bar, as the base for the later comparisons.
    const int realHeight = gtk_widget_get_allocated_height(window);

    // Works out the top from the bottom edge so that the bottom stays put. The first call gives
    // 782 - 742 = 40, the old top; the second gives 782 - 422 = 360.
    auto resize = [&](int width, int height) {
        RECT now;
        ASSERT_TRUE(GetWindowRect(main, &now));
        const int outer = height + kNonClientHeight;
        ASSERT_TRUE(SetWindowPos(main, nullptr, now.left, now.bottom - outer, width, outer, SWP_NOZORDER));
    };
    resize(760, 720);   // a rebuild at the same size
    gtktest::settle(200);
    ASSERT_TRUE(GetWindowRect(main, &r));
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.bottom, 40 + 742);
    EXPECT_EQ(gtk_widget_get_allocated_height(window), realHeight) << "the window grew";

    resize(500, 400);
    ASSERT_TRUE(gtktest::pumpUntil([&] { return gtk_widget_get_allocated_width(window) == 500; }));
    ASSERT_TRUE(GetWindowRect(main, &r));
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.bottom, 40 + 742) << "the bottom edge stays";
    EXPECT_EQ(r.top, 40 + 320);
    int x = 0, y = 0;
    // The window manager moves the real window in its own time, so GTK's position is polled,
    // although GetWindowRect has already given the new top.
    ASSERT_TRUE(gtktest::pumpUntil([&] {
        gtk_window_get_position(GTK_WINDOW(window), &x, &y);
        return y == 360;
    }));
    // The content lost 720 - 400 = 320 and the menu bar kept its height, so the whole window
    // shrinks by the same 320.
    EXPECT_EQ(gtk_widget_get_allocated_height(window), realHeight - 320);
    EXPECT_TRUE(DestroyWindow(main));
}

// ---- Message boxes ----

TEST_F(WindowTest, MessageBoxReturnsTheAnswer)
{
    struct Case
    {
        UINT type;
        const char *key;
        int expected;
    };
    // Escape gives the weakest answer the box offers: Cancel where there is one, No for yes and
    // no, and OK when that is the only button.
    for (const Case &c : {Case{MB_OK, "Return", IDOK}, Case{MB_OK, "Escape", IDOK}, Case{MB_OKCANCEL, "Escape", IDCANCEL},
                          Case{MB_YESNO, "Return", IDYES}, Case{MB_YESNO, "Escape", IDNO},
                          Case{MB_YESNOCANCEL | MB_ICONQUESTION, "Escape", IDCANCEL}})
    {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.type));
        // Queued before MessageBox is called, because that call blocks until the script has
        // answered the box.
        inside([&] {
            GtkWidget *box = nullptr;
            ASSERT_TRUE(gtktest::pumpUntil([&] { return (box = gtktest::findWindow(GTK_TYPE_MESSAGE_DIALOG)) != nullptr; }));
            ASSERT_TRUE(gtktest::focus(box));
            ASSERT_TRUE(gtktest::xdotool(std::string("key ") + c.key));
        });
        // Made anew for each case, so every box has its own 10 s.
        ModalGuard guard;
        EXPECT_EQ(MessageBox(nullptr, "Tolvane\nBuilt on Jan  1 2025", "Brisamund", c.type), c.expected);
    }
}

// ---- The application's run ----

std::vector<INT_PTR> gAppMessages;
INT_PTR testAppMain(INT_PTR message, INT_PTR, INT_PTR)
{
    gAppMessages.push_back(message);
    // Delayed so that the loop is running when the signal comes. RunApplication must handle
    // SIGTERM, whose default action would end the test process.
    if (message == kAppMessageLaunched)
        gtktest::later(50, [] { raise(SIGTERM); });   // ends the run the way Quit would
    return 0;
}

TEST_F(WindowTest, RunApplicationSendsLoadLaunchedAndTerminateAroundTheLoop)
{
    // The list is a global that outlives the test, so a repeated run would otherwise start with
    // the old entries.
    gAppMessages.clear();
    char name[] = "brisamund";
    char *argv[] = {name, nullptr};
    EXPECT_EQ(RunApplication(1, argv, testAppMain), 0);
    // The order is the point: load, then launched, and terminate only after the signal has ended
    // the loop.
    EXPECT_EQ(gAppMessages, (std::vector<INT_PTR>{kAppMessageLoad, kAppMessageLaunched, kAppMessageTerminate}));
    EXPECT_TRUE(QuitMessagePosted());
}

} // namespace
