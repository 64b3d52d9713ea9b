// A look at the window layer before the application shell exists: build/bin/brisamund_window_demo
// opens a main window with the shell's menu bar (File: Preferences..., Quit; Help: About) and a
// GTK platform view showing a test pattern that marks the last click. Preferences opens a dialog
// from an item list whose choices are printed; About shows a message box; Quit, the close box or
// Ctrl+C end the run.
#include "platform/bitmap/lice_bitmap.h"
#include "platform/view/PlatformView.h"
#include "platform/window/window_layer.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kMain = 40001, kPrefs = 40002, kMenu = 40004;
// Command and control ids travel in the low word of WM_COMMAND's wParam, so they have to stay at
// or below 65535.
constexpr UINT kAbout = 40005, kPreferences = 40006, kQuit = 40007;
constexpr int kDriver = 40008, kMono = 40023;
constexpr int kWidth = 480, kHeight = 320;   // the view [points]

// Draws the pattern at the view's scale, with a white square where the user last clicked.
class DemoClient : public PlatformViewClient
{
public:
    void OnPaint(const PlatformRect &) override
    {
        // The bitmap is sized in pixels while the client works in points: at scale 2 the 480 x 320
        // point view gives a 960 x 640 bitmap. Everything drawn into it has to be multiplied by s
        // as well.
        const double s = view->GetScale();
        const int w = int(kWidth * s), h = int(kHeight * s);
        if (!bitmap.resize(w, h))
            return;
        // Red grows to the right and green downwards, from 0 to just under 255: with w = 480,
        // column 240 gets 240 * 255 / 480 = 127. Rows are stepped by getRowSpan, since a row may
        // occupy more pixels than w.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                bitmap.getBits()[y * bitmap.getRowSpan() + x] = LICE_ARGB(255, x * 255 / w, y * 255 / h, 140);
        // The square is 12 points wide and centred on the click. A click at (240, 160) at scale 2
        // fills from (468, 308), 24 pixels each way.
        LICE_FillRect(&bitmap, int((clickX - 6) * s), int((clickY - 6) * s), int(12 * s), int(12 * s),
                      LICE_ARGB(255, 255, 255, 255));
        view->Present(bitmap, s, PlatformRect{0, 0, kWidth, kHeight});
    }
    void OnTimer() override {}
    void OnMouseDown(const PlatformMouseEvent &e) override
    {
        clickX = e.x;
        clickY = e.y;
        view->InvalidateAll();
    }
    void OnMouseUp(const PlatformMouseEvent &) override {}
    void OnMouseDrag(const PlatformMouseEvent &e) override { OnMouseDown(e); }
    void OnMouseMove(const PlatformMouseEvent &) override {}
    void OnMouseWheel(const PlatformWheelEvent &) override {}
    bool OnKeyDown(const PlatformKeyEvent &) override { return false; }
    bool OnTextEntryInsert(const std::string &, int, const std::string &) override { return true; }
    void OnTextEntryEnd(const std::string &) override {}
    void OnTextEntryCancel() override {}
    std::string GetToolTipText() override { return ""; }
    void OnViewRemoved() override
    {
        // The view made by CreateView is deleted by this client. The pointer is cleared because
        // gClient is a global and outlives the window.
        delete view;
        view = nullptr;
    }

    PlatformView *view = nullptr;
    LICE_SysBitmap bitmap;
    double clickX = kWidth / 2.0, clickY = kHeight / 2.0;   // [points]
};

DemoClient gClient;

// WM_CLOSE falls through to the return of 0, which makes the window layer send IDCANCEL instead,
// so the close box ends the dialog with 2 just as Cancel does.
INT_PTR PrefsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
    {
        HWND driver = GetDlgItem(dialog, kDriver);
        for (const char *name : {"PulseAudio", "JACK", "ALSA"})
            SendMessage(driver, CB_ADDSTRING, 0, LPARAM(name));
        // Setting the selection from code sends no CBN_SELCHANGE, so opening the dialog prints no
        // driver line.
        SendMessage(driver, CB_SETCURSEL, 0, 0);
        return 1;
    }
    if (message != WM_COMMAND)
        return 0;
    const int id = LOWORD(wParam);
    if (id == IDOK || id == IDCANCEL)
        (void)EndDialog(dialog, id);   // the dialog whose command this is: live
    else if (id == kDriver && HIWORD(wParam) == CBN_SELCHANGE)
    {
        char name[100];
        // The high word carries the buffer's size and the low word the entry's index: for JACK,
        // index 1, wParam is 1 + 100 * 65536 = 6553601. An entry longer than 99 bytes would be cut
        // to fit with its NUL.
        SendMessage(HWND(lParam), CB_GETLBTEXT,
                    MAKEWPARAM(unsigned(SendMessage(HWND(lParam), CB_GETCURSEL, 0, 0)), sizeof name), LPARAM(name));
        std::printf("driver: %s\n", name);
    }
    else if (id == kMono)
        std::printf("mono: %s\n", SendMessage(GetDlgItem(dialog, kMono), BM_GETCHECK, 0, 0) ? "on" : "off");
    return 1;
}

// Quit and the close box both call DestroyWindow, which sends WM_DESTROY back here before it
// returns; that case posts the quit message, so both ways out meet there.
INT_PTR MainProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    switch (message)
    {
    case WM_INITDIALOG:
        // The view has to be stored before the window is shown, because OnPaint uses the pointer
        // unchecked. SWELL_CreateDialog leaves the window hidden, hence the ShowWindow.
        gClient.view = GetWindowViewFactory()->CreateView(window, &gClient, kWidth, kHeight);
        ShowWindow(window, SW_SHOW);
        return 1;
    case WM_CLOSE:
        (void)DestroyWindow(window);   // the window whose message this is: live
        return 0;
    case WM_DESTROY:
        SWELL_PostQuitMessage();
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == kAbout)
            MessageBox(window, "Tolvane\nBuilt on " __DATE__, "Brisamund", MB_OK);
        else if (LOWORD(wParam) == kPreferences)
            std::printf("preferences ended with %d\n", int(SWELL_DialogBox(kPrefs, window, PrefsProc, 0)));
        else if (LOWORD(wParam) == kQuit)
            (void)DestroyWindow(window);   // the window whose message this is: live
        return 0;
    default:
        return 0;
    }
}

INT_PTR AppMain(INT_PTR message, INT_PTR, INT_PTR)
{
    if (message != kAppMessageLaunched)
        return 0;
    using I = DialogItem;
    // The chain stops at the first registration that fails, for instance on an id already taken.
    // Flags 12 are kDialogFlagWindow (4) plus kDialogFlagNoAutoSize (8), so the items keep the
    // listed sizes.
    const bool registered =
        RegisterDialogResource(DialogResource{kMain, "Brisamund", kWidth, kHeight, 12, {}}) &&
        RegisterDialogResource(DialogResource{kPrefs, "Preferences", 320, 130, 12,
                                              {I{kDialogGroupBox, "Audio Settings", -1, 5, 10, 300, 80},
                                               I{kDialogStaticText, "Driver Type", -1, 20, 32, 60, 20},
                                               I{kDialogComboBox, "", kDriver, 20, 50, 150, 100},
                                               I{kDialogCheckBox, "Mono", kMono, 200, 50, 56, 24},
                                               I{kDialogDefaultPushButton, "OK", IDOK, 192, 100, 50, 20},
                                               I{kDialogPushButton, "Cancel", IDCANCEL, 252, 100, 50, 20}}}) &&
        RegisterMenuResource(kMenu, {MenuResourceItem{"&File",
                                                      0,
                                                      {{"Preferences...", kPreferences, {}, false},
                                                       {"", 0, {}, true},
                                                       {"&Quit", kQuit, {}, false}},
                                                      false},
                                     MenuResourceItem{"&Help", 0, {{"&About", kAbout, {}, false}}, false}});
    HWND main = registered ? SWELL_CreateDialog(kMain, nullptr, MainProc, 0) : nullptr;
    if (!main || !SetMenu(main, SWELL_LoadMenu(kMenu)))
    {
        std::fprintf(stderr, "couldn't open the demo window\n");
        // RunApplication looks at the posted quit after this call returns and then skips its main
        // loop, so a failed start ends at once.
        SWELL_PostQuitMessage();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) { return RunApplication(argc, argv, AppMain); }
