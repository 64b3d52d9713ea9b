// The Win32-style window layer over GTK 3: the application's run, dialogs built from the item
// lists of resources.h (the main window is one, with a menu bar and the editor view in it),
// Win32 messages to dialog procedures and controls, message boxes, and the main window's
// placement. Constants keep their Win32 values (win32_types.h).
//
// Dialogs. A dialog is a GTK window whose content area is the resource's size in points, with
// the items at their listed places; a menu bar, when the window has one, sits above it. The
// dialog procedure receives, with their Win32 parameters:
// - WM_INITDIALOG (wParam 0, lParam the creation parameter) before the window shows;
// - WM_COMMAND, MAKEWPARAM (id, notification) and the control's handle, when the user changes a
//   combo box's selection (CBN_SELCHANGE), clicks a check box or a button (BN_CLICKED), chooses a
//   menu bar item (its command id, notification 0, lParam 0), presses Escape (IDCANCEL) or
//   Return (the default push button's id, IDOK without one) where no control took the key or
//   on a closed drop-down list (which GTK would open);
// - WM_CLOSE for the close box; when the procedure returns 0 and the window still exists, then
//   WM_COMMAND IDCANCEL, as a Win32 dialog does;
// - WM_DESTROY while DestroyWindow (or the end of a modal dialog) takes the window down.
// The program's own changes (CB_ADDSTRING, CB_SETCURSEL, BM_SETCHECK, ...) send no notification.
//
// Handles. A window's handle stays valid until DestroyWindow; every call checks that a handle is
// a live window (IsWindow) and fails (0, FALSE, null) for any other. A window may be destroyed
// from inside its own procedure: the layer touches nothing of it afterwards.
//
// Placement. GetWindowRect and SetWindowPos count a window's non-client height as exactly
// kNonClientHeight points above its content area, whatever the height of its menu bar and frame
// really is: the rectangle is the window's position on the screen and its content size plus
// that height, so that setting the rectangle read never moves or grows the window.
//
// Threads: main thread only. Modal dialogs and message boxes run a nested main loop, in which
// every other window keeps being painted and its timers keep running.
#pragma once

#include "platform/window/resources.h"
#include "platform/window/win32_types.h"

class PlatformViewFactory;

// ---- Application ----

// The messages of the application function, with their parameters 0: load (settings: a non-zero
// result only reports that the settings folder could not be made; the run goes on), launched
// (devices, plug-in, windows), terminate (after the main loop ended). kAppMessageCommand is the
// application menu bar's command of other platforms; Linux has none, so it never arrives.
constexpr INT_PTR kAppMessageLoad = 1;
constexpr INT_PTR kAppMessageLaunched = 2;
constexpr INT_PTR kAppMessageTerminate = 3;
constexpr INT_PTR kAppMessageCommand = 0x99;
using AppMainProc = INT_PTR (*)(INT_PTR message, INT_PTR parameter1, INT_PTR parameter2);

// Opens the display (GTK takes its own command-line options out of argc, argv) and prepares the
// layer. False, with a line on stderr, when there is no display. Called by RunApplication; tests
// call it themselves. Once per process; later calls return the first result.
[[nodiscard]] bool InitWindowLayer(int *argc, char ***argv);
// The application's run: InitWindowLayer, then load and launched, then the main loop until the
// quit message (SWELL_PostQuitMessage, or SIGINT / SIGTERM), then terminate. Returns the exit
// status: 0, or 1 without a display.
int RunApplication(int argc, char **argv, AppMainProc appMain);
// Ends the main loop of RunApplication once control returns to it (before it starts: at once),
// and every modal dialog's and message box's loop running meanwhile (they return as if
// destroyed: 0, and IDCANCEL or their dismissal answer).
void SWELL_PostQuitMessage();
// Whether the quit message was posted (and RunApplication's loop has not started again).
bool QuitMessagePosted();

// ---- Dialogs and windows ----

// A modeless dialog from the resource, owned by parent (null: none); it shows when its procedure
// calls ShowWindow. Null when no such resource exists, GTK is not initialised, or the procedure
// destroyed the window during WM_INITDIALOG.
HWND SWELL_CreateDialog(int resourceId, HWND parent, DLGPROC proc, LPARAM param);
// Runs a modal dialog from the resource over parent until EndDialog (or its destruction, or the
// quit message) and returns EndDialog's result: 0 when it ended otherwise, -1 when no dialog
// could be made.
INT_PTR SWELL_DialogBox(int resourceId, HWND parent, DLGPROC proc, LPARAM param);
// Ends a modal dialog with the result: it hides at once, and SWELL_DialogBox destroys it and
// returns once control is back in its loop. FALSE for a window that is no modal dialog.
[[nodiscard]] BOOL EndDialog(HWND dialog, INT_PTR result);
// The first control of the dialog with the id, or null.
HWND GetDlgItem(HWND dialog, int id);
// To a dialog: its procedure's result for the message (0 when it has none). To a combo box:
//   CB_RESETCONTENT; CB_ADDSTRING (lParam the UTF-8 text) -> its index; CB_INSERTSTRING (wParam
//   index, -1 the end); CB_DELETESTRING (wParam index) -> the count left; CB_GETCOUNT;
//   CB_SETCURSEL (wParam index) -> it, or CB_ERR for -1 or an index outside, which clear the
//   selection; CB_GETCURSEL -> the selected index or CB_ERR; CB_GETLBTEXTLEN (wParam index) ->
//   the text's length in bytes; CB_FINDSTRINGEXACT (wParam the index after which to start, -1
//   the start; lParam the text) -> the first index, wrapping round, whose text equals it without
//   regard to ASCII case, or CB_ERR;
//   CB_GETLBTEXT (lParam a char buffer): bounded by the buffer's size in bytes, given in the high
//   word of wParam, MAKEWPARAM (index, size): the text cut to size - 1 bytes (never inside a
//   UTF-8 character) with its NUL. With a high word of 0 it is Win32's unbounded form, the buffer
//   holding CB_GETLBTEXTLEN + 1 bytes. Returns the bytes copied, or CB_ERR for an index outside.
// To a check box: BM_SETCHECK (wParam BST_CHECKED or BST_UNCHECKED) -> 0; BM_GETCHECK -> BST_*.
// Anything else, or a handle that is no live window: 0.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// SW_HIDE hides, anything else shows (a dialog comes to the front). FALSE for no window.
BOOL ShowWindow(HWND window, int command);
// Sends WM_DESTROY to a dialog's procedure, then destroys the window with its controls, its menu
// bar and anything in it (the editor view is told it was removed). A modal dialog's loop ends
// (SWELL_DialogBox returns 0). FALSE when the handle is no live window, is a control, or is
// already being destroyed.
[[nodiscard]] BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
// A modal message box over owner (null: none) with the buttons of type (MB_OK, MB_OKCANCEL,
// MB_YESNO, MB_YESNOCANCEL) and its icon. Returns IDOK, IDCANCEL, IDYES or IDNO; Escape or the
// close box give IDCANCEL where there is a Cancel button, else IDOK (MB_OK) or IDNO (MB_YESNO).
int MessageBox(HWND owner, const char *text, const char *caption, UINT type);

// ---- Menu bars ----

// Gives the dialog the menu as its menu bar (null removes it); the window owns the menu from now
// on and destroys it with itself, and no longer owns the one it had. A chosen item sends
// WM_COMMAND with its id. Later changes to the menu show after DrawMenuBar. FALSE when the menu
// already belongs to a menu or a window.
[[nodiscard]] BOOL SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
// Builds the window's menu bar again from its menu.
[[nodiscard]] BOOL DrawMenuBar(HWND window);
// Linux has no application-wide menu bar: null. The main window's menu bar comes from its own
// menu resource (SetMenu (window, SWELL_LoadMenu (id))).
HMENU SWELL_GetCurrentMenu();
// The menu other platforms show while a modal window is open; kept, with no effect here (modal
// dialogs have no menu bar).
void SWELL_SetDefaultModalWindowMenu(HMENU menu);

// ---- Placement ----

constexpr int kNonClientHeight = 22;   // [points] counted above a window's content area

// The window's rectangle on the screen: its position and its content size plus kNonClientHeight
// in height [points]. FALSE (rect untouched) for no dialog.
[[nodiscard]] BOOL GetWindowRect(HWND window, RECT *rect);
// The content area: (0, 0, width, height) [points].
[[nodiscard]] BOOL GetClientRect(HWND window, RECT *rect);
// Moves the window to (x, y) unless SWP_NOMOVE, and gives its content area width x
// (height - kNonClientHeight) points unless SWP_NOSIZE. insertAfter and the other flags are
// ignored. FALSE for no dialog.
[[nodiscard]] BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);

// ---- For the shell's editor view and for tests ----

// The factory to install for the editor view (IGraphicsLinux::SetDefaultViewFactory): the
// parent it is given is a dialog's handle (the shell's gHWND), and the view fills that dialog's
// content area from its top left. A parent that is no live dialog makes no view.
PlatformViewFactory *GetWindowViewFactory();
// The GTK widget of a window (GtkWindow *) or control (its GtkWidget *), or null.
void *GetNativeWidget(HWND window);
