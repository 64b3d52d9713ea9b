// The application's life cycle, its resources, the main window and its menu.
//
// Linux has no application-wide menu bar (SWELL_GetCurrentMenu is null), so the main window
// carries the menu resource as its own menu bar: File ("Preferences...", "Quit"), Help ("About").
// The editor view fills the window below it; the standalone base moves and sizes the window
// through the IMainWindow adapter here, over the window layer's placement with its fixed
// non-client height.
#include "plugin/app_wrapper/app_main.h"

#include "framework/IGraphicsLinux.h"
#include "platform/window/window_layer.h"

#include <glib.h>

#include <cstdio>

// Drives the application from load to teardown and puts the plug-in's editor into a menu-bearing
// main window. SWELLAppMain receives the run's stages: at launch it registers resources, runs Init
// and creates the window, and at termination it undoes this in reverse. MainDlgProc and the
// IMainWindow adapter share gHWND, which is set at WM_INITDIALOG and cleared at WM_DESTROY, so
// null means no window to act on. Destroying the window posts the quit, whether the close box or
// the menu began it.
HWND gHWND = nullptr;

namespace
{

// Each tick prints at most one line, so a stream that keeps underflowing gives no more than about
// two lines a second.
constexpr guint kUnderflowReportInterval = 500;   // [ms]

// The main window as the standalone base moves and sizes it.
class ShellMainWindow : public IMainWindow
{
public:
    bool GetWindowRect(Rect *rect) override
    {
        RECT r;
        if (!gHWND || !rect || !::GetWindowRect(gHWND, &r))
            return false;
        rect->left = r.left;
        rect->top = r.top;
        rect->right = r.right;
        rect->bottom = r.bottom;
        return true;
    }
    void SetWindowPos(int x, int y, int width, int height) override
    {
        if (gHWND)
            (void)::SetWindowPos(gHWND, nullptr, x, y, width, height, 0);   // false only for a window that went
    }
};

// Static storage lets the plug-in keep a bare pointer to it; the plug-in is given null again at
// WM_DESTROY.
ShellMainWindow gMainWindow;
// 0 means no timer, since GLib source ids are greater than 0.
guint gUnderflowReport = 0;   // the main-thread timer that prints the callback's underflows

// The launch: the objects (Init), then the main window with its menu and the editor.
void Launch()
{
    if (!RegisterShellResources())
        std::fprintf(stderr, "couldn't register the windows and the menu\n");
    // Must come before the first AttachGUI, which runs while the window is being created.
    IGraphicsLinux::SetDefaultViewFactory(GetWindowViewFactory());
    Init();

    // MainDlgProc handles WM_INITDIALOG inside this call, so Init has to have made the plug-in by
    // now. If Init could not, the window still opens, without an editor.
    HWND window = SWELL_CreateDialog(IDD_DIALOG_MAIN, nullptr, MainDlgProc, 0);
    if (!window)
    {
        // Without a window there would be nothing to quit with.
        std::fprintf(stderr, "couldn't create the main window\n");
        // The return skips the timer, so gUnderflowReport stays 0 and termination has no timer to
        // remove.
        SWELL_PostQuitMessage();
        return;
    }
    if (!SetMenu(window, SWELL_LoadMenu(IDR_MENU1)))
        std::fprintf(stderr, "couldn't give the main window its menu\n");
    SWELL_SetDefaultModalWindowMenu(GetMenu(window));
    // The view opened by the window's WM_INITDIALOG is replaced by one opened now, once the
    // window has its menu bar.
    if (!AttachGUI())
        std::fprintf(stderr, "couldn't attach gui\n");

    // GLib runs this on the main loop, which keeps console output off the audio thread.
    // G_SOURCE_CONTINUE keeps the timer alive until kAppMessageTerminate removes it.
    gUnderflowReport = g_timeout_add(kUnderflowReportInterval, [](gpointer) -> gboolean {
        ReportStreamUnderflows();
        return G_SOURCE_CONTINUE;
    }, nullptr);
}

} // namespace

bool RegisterShellResources()
{
    // The static runs the lambda once and keeps its result, so a failed registration is not
    // retried. The && chain stops at the first failure: if the main dialog is refused, neither the
    // preferences nor the menu is tried.
    static const bool registered = [] {
        using I = DialogItem;
        const DialogItemKind L = kDialogStaticText, C = kDialogComboBox, G = kDialogGroupBox, B = kDialogPushButton;
        constexpr unsigned kFlags = kDialogFlagWindow | kDialogFlagNoAutoSize;   // 12
        const DialogResource main{IDD_DIALOG_MAIN, "Brisamund", 760, 720, kFlags, {}};
        // Each item gives kind, text, id, x, y, width and height; labels and group boxes use -1
        // because no code needs to find them. The audio group covers y 10 to 240 (10 + 230), the
        // MIDI group 255 to 375, and the buttons start at 383, so a taller group means moving
        // everything below it.
        const DialogResource pref{IDD_DIALOG_PREF, "Preferences", 320, 420, kFlags,
                                  {
                                      I{G, "Audio Settings", -1, 5, 10, 300, 230},
                                      I{L, "Driver Type", -1, 20, 32, 60, 20},
                                      I{C, "", IDC_PREF_DRIVER, 20, 50, 150, 100},
                                      I{L, "Input Device", -1, 20, 75, 80, 20},
                                      I{C, "", IDC_PREF_AUDIO_IN, 20, 90, 150, 100},
                                      I{L, "Output Device", -1, 20, 115, 80, 20},
                                      I{C, "", IDC_PREF_AUDIO_OUT, 20, 130, 150, 100},
                                      I{L, "In 1 (L)", -1, 20, 155, 90, 20},
                                      I{C, "", IDC_PREF_IN_L, 20, 170, 46, 100},
                                      I{L, "In 2 (R)", -1, 75, 155, 90, 20},
                                      I{C, "", IDC_PREF_IN_R, 75, 170, 46, 100},
                                      I{kDialogCheckBox, "Mono", IDC_PREF_MONO, 125, 128, 56, 100},
                                      I{L, "Out 1 (L)", -1, 20, 195, 60, 20},
                                      I{C, "", IDC_PREF_OUT_L, 20, 210, 46, 100},
                                      I{L, "Out 2 (R)", -1, 75, 195, 60, 20},
                                      I{C, "", IDC_PREF_OUT_R, 75, 210, 46, 100},
                                      I{L, "IO Vector Size", -1, 200, 32, 80, 20},
                                      I{C, "", IDC_PREF_IOVS, 200, 50, 90, 100},
                                      I{L, "Signal Vector Size", -1, 200, 75, 100, 20},
                                      I{C, "", IDC_PREF_SIGVS, 200, 90, 90, 100},
                                      I{L, "Sampling Rate", -1, 200, 115, 80, 20},
                                      I{C, "", IDC_PREF_SR, 200, 130, 90, 100},
                                      I{B, "Audio Midi Setup...", IDC_PREF_AUDIO_MIDI_SETUP, 180, 170, 110, 40},
                                      I{G, "MIDI Settings", -1, 5, 255, 300, 120},
                                      I{L, "Input Device", -1, 20, 275, 100, 20},
                                      I{C, "", IDC_PREF_MIDI_IN, 20, 293, 150, 100},
                                      I{L, "Output Device", -1, 20, 320, 100, 20},
                                      I{C, "", IDC_PREF_MIDI_OUT, 20, 338, 150, 100},
                                      I{L, "Input Channel", -1, 200, 275, 100, 20},
                                      I{C, "", IDC_PREF_MIDI_IN_CHAN, 200, 293, 90, 100},
                                      I{L, "Output Channel", -1, 200, 320, 100, 20},
                                      I{C, "", IDC_PREF_MIDI_OUT_CHAN, 200, 338, 90, 100},
                                      I{kDialogDefaultPushButton, "OK", IDOK, 192, 383, 50, 20},
                                      I{B, "Apply", IDC_PREF_APPLY, 132, 383, 50, 20},
                                      I{B, "Cancel", IDCANCEL, 252, 383, 50, 20},
                                  }};
        std::vector<MenuResourceItem> file(3), help(1), bar(2);
        file[0] = {"Preferences...", UINT(IDM_PREFERENCES), {}, false};
        file[1].separator = true;
        file[2] = {"&Quit", UINT(IDM_QUIT), {}, false};
        help[0] = {"&About", UINT(IDM_ABOUT), {}, false};
        // The submenus are filled before the bar takes them. Their own id is 0, which the command
        // case of SWELLAppMain ignores.
        bar[0] = {"&File", 0, file, false};
        bar[1] = {"&Help", 0, help, false};
        return RegisterDialogResource(main) && RegisterDialogResource(pref) && RegisterMenuResource(IDR_MENU1, bar);
    }();
    return registered;
}

INT_PTR SWELLAppMain(INT_PTR message, INT_PTR parameter1, INT_PTR)
{
    switch (message)
    {
    case kAppMessageLoad:
        return LoadSettings();
    case kAppMessageLaunched:
        Launch();
        return 0;
    case kAppMessageTerminate:
        if (gUnderflowReport)
        {
            g_source_remove(gUnderflowReport);
            gUnderflowReport = 0;
        }
        if (gHWND)
            (void)DestroyWindow(gHWND);   // false only for a window that went already
        Cleanup();
        return 0;
    case kAppMessageCommand:
        if (gHWND && LOWORD(WPARAM(parameter1)) != 0)
            SendMessage(gHWND, WM_COMMAND, LOWORD(WPARAM(parameter1)), 0);
        return 0;
    default:
        return 0;
    }
}

INT_PTR MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    switch (message)
    {
    case WM_INITDIALOG:
        gHWND = window;
        if (gPluginInstance)
            gPluginInstance->SetMainWindow(&gMainWindow);
        if (!AttachGUI())
            std::fprintf(stderr, "couldn't attach gui\n");
        ShowWindow(window, SW_SHOW);
        return 1;
    case WM_CLOSE:
        (void)DestroyWindow(window);   // the window whose message this is: live
        return 0;
    case WM_DESTROY:
        gHWND = nullptr;
        if (gPluginInstance)
            gPluginInstance->SetMainWindow(nullptr);
        SWELL_PostQuitMessage();
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam))
        {
        case IDM_ABOUT:
            if (!gPluginInstance || !gPluginInstance->HostRequestingAboutBox())
                MessageBox(window, AboutText().c_str(), "Brisamund", MB_OK);
            break;
        case IDM_PREFERENCES:
            if (SWELL_DialogBox(IDD_DIALOG_PREF, window, PreferencesDlgProc, 0) == 1)
                UpdateINI();
            break;
        case IDM_QUIT:
            (void)DestroyWindow(window);   // the window whose message this is: live
            break;
        default:
            break;
        }
        return 0;
    default:
        return 0;
    }
}

// Runs twice in a normal launch, from WM_INITDIALOG and again once the menu bar is in place, so
// OnGUIOpen can also be called twice.
bool AttachGUI()
{
    auto *graphics = gPluginInstance ? gPluginInstance->GetGUI<IGraphicsLinux>() : nullptr;
    // A non-null graphics implies a plug-in, which is why the call below needs no check of its
    // own. The plug-in hears of the editor only after the view has really opened.
    if (!graphics || !gHWND || !graphics->OpenWindow(gHWND))
        return false;
    gPluginInstance->OnGUIOpen();
    return true;
}
