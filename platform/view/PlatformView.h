// The editor's platform view, as the platform-neutral editor-view core (framework/IGraphicsView)
// sees it: a surface that shows a 32-bit bitmap at a device scale, a repeating timer, an in-place
// text field, a popup menu, an open/save dialog and tool-tip regions; and the events it delivers
// back (paint, timer, mouse, wheel, keys, text-field edits, removal). A backend (the GTK view)
// implements PlatformView and PlatformViewFactory; tests use a fake. Only plain records cross this
// interface, so a backend needs nothing of the plug-in framework.
//
// Units: every position and size here is in view points, origin at the view's top left, y
// downwards. The device scale is the number of device pixels per point of the view's surface.
//
// Threads: everything runs on the main thread. Popup menus and file dialogs are modal: they run a
// nested event loop before they return, during which the client keeps receiving events (paints,
// timer ticks) re-entrantly.
//
// Lifetime: the client owns the PlatformView (it deletes it to take the view down; the destructor
// removes the view from its parent). Any client call may delete the view: a backend touches none
// of its members after a call into the client returns. OnViewRemoved is the backend's last call.
//
// What a backend provides besides the calls below: the view is opaque, takes the keyboard focus,
// and a click that activates its window also reaches it (as a press); drags keep arriving while
// the pointer is outside the view; a key the client does not take goes on to the window (menus,
// accelerators).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LICE_IBitmap;

// A rectangle in view points.
struct PlatformRect
{
    double x = 0.0;   // left [points]
    double y = 0.0;   // top [points]
    double w = 0.0;   // width [points]
    double h = 0.0;   // height [points]

    bool operator==(const PlatformRect &) const = default;
};

// Modifier bits of an event.
enum PlatformModifier : unsigned
{
    kPlatformModShift = 1,
    kPlatformModControl = 2,
    kPlatformModAlt = 4,       // Alt (Option)
    kPlatformModCommand = 8    // Super: the command key of the platform, turns a left click into a right one
};

enum PlatformMouseButton
{
    kPlatformButtonLeft = 0,
    kPlatformButtonRight = 1,
    kPlatformButtonOther = 2   // middle and further buttons: the editor ignores them
};

// A press, release, drag (motion with a button held) or hover motion.
struct PlatformMouseEvent
{
    int button = kPlatformButtonLeft;   // the button pressed, released or held; left for hover motion
    double x = 0.0;                     // pointer position [points]
    double y = 0.0;                     // pointer position [points]
    uint32_t timeMs = 0;                // event time stamp, wrapping [ms]; presses are counted by it
    unsigned modifiers = 0;             // PlatformModifier bits
};

// A turn of the scroll wheel (or a smooth-scroll delta in wheel steps).
struct PlatformWheelEvent
{
    double x = 0.0;          // pointer position [points]
    double y = 0.0;          // pointer position [points]
    double steps = 0.0;      // vertical amount [wheel steps]; positive = turned up, away from the user
    unsigned modifiers = 0;  // PlatformModifier bits
};

// Keys that have no single character of their own on every platform.
enum PlatformKey
{
    kPlatformKeyOther = 0,   // any other key: see text
    kPlatformKeySpace,
    kPlatformKeyUp,
    kPlatformKeyDown,
    kPlatformKeyLeft,
    kPlatformKeyRight
};

struct PlatformKeyEvent
{
    int key = kPlatformKeyOther;   // PlatformKey
    std::string text;              // UTF-8 characters of the key as typed without modifiers ("" none)
    unsigned modifiers = 0;        // PlatformModifier bits
};

// The in-place text field: no border and no focus ring, plain text only, cut at the tail when it
// does not fit, the caret in the text colour.
struct PlatformTextEntry
{
    PlatformRect rect;           // the field's frame [points]
    std::string fontName;        // face name
    int fontSize = 9;            // [points]
    int align = -1;              // 0 left, 1 centre, 2 right; -1 the field's default
    double foreground[4] = {0.0, 0.0, 0.0, 1.0};   // text colour: red, green, blue, alpha, each 0 .. 1
    double background[4] = {1.0, 1.0, 1.0, 1.0};   // field colour: red, green, blue, alpha, each 0 .. 1
    std::string text;            // the text the field opens with (UTF-8)
};

// One entry of a popup menu.
struct PlatformMenuItem
{
    enum Kind
    {
        kAction = 0,    // can be chosen
        kSeparator,     // a line
        kSubmenu        // opens submenu
    };
    Kind kind = kAction;
    std::string title;                        // the text shown, numbering included (UTF-8)
    bool enabled = true;                      // can be chosen (actions only)
    bool checked = false;                     // shown in the on state (actions only)
    int indent = 0;                           // indentation level (titles: 1)
    std::vector<PlatformMenuItem> submenu;    // the entries of a kSubmenu item
};

// An open or save dialog.
struct PlatformFileRequest
{
    bool save = false;                     // save dialog (confirms overwriting), else open dialog
    std::string folder;                    // start folder; "" the dialog's own choice
    std::string defaultName;               // the file name the dialog proposes ("" none)
    std::vector<std::string> extensions;   // allowed extensions without the dot; empty: any file
};

// What the view reports to the editor-view core.
class PlatformViewClient
{
public:
    virtual ~PlatformViewClient() = default;

    // The platform asks for the area to be painted; the client answers with Present from inside.
    virtual void OnPaint(const PlatformRect &area) = 0;
    // One tick of the timer started with StartTimer.
    virtual void OnTimer() = 0;
    virtual void OnMouseDown(const PlatformMouseEvent &event) = 0;
    virtual void OnMouseUp(const PlatformMouseEvent &event) = 0;
    virtual void OnMouseDrag(const PlatformMouseEvent &event) = 0;
    virtual void OnMouseMove(const PlatformMouseEvent &event) = 0;
    virtual void OnMouseWheel(const PlatformWheelEvent &event) = 0;
    // Returns true when the key was taken; false: the backend passes it on (to the window, menus).
    virtual bool OnKeyDown(const PlatformKeyEvent &event) = 0;
    // The user is about to insert text (UTF-8) at a character position of the field's current
    // text. Returns false to refuse the insertion. Deletions are never asked about, and neither is
    // the text the field was opened with.
    virtual bool OnTextEntryInsert(const std::string &current, int position, const std::string &inserted) = 0;
    // Editing ended by the user (Return, Tab, the field lost the focus), with the field's text.
    // Never sent for CloseTextEntry.
    virtual void OnTextEntryEnd(const std::string &text) = 0;
    // Editing cancelled by the user (Escape): the backend has removed the field and given the focus
    // back to the view; its text is to be dropped. Never sent for CloseTextEntry.
    virtual void OnTextEntryCancel() = 0;
    // The text of the tool tip under the pointer ("" none).
    virtual std::string GetToolTipText() = 0;
    // The platform took the view away (its window closed). The backend object stays valid until
    // the client deletes it, which it may do inside this call.
    virtual void OnViewRemoved() = 0;
};

// What the editor-view core asks of the view.
class PlatformView
{
public:
    // Removes the view from its parent (when the platform has not already done so).
    virtual ~PlatformView() = default;

    // The platform's handle of the view (a GtkWidget* for the GTK backend); for the shell.
    virtual void *GetNativeHandle() = 0;
    // Device pixels per point of the view's surface; 0 when the view has no surface yet.
    virtual double GetScale() = 0;
    // The view's size [points].
    virtual void SetSize(double width, double height) = 0;
    // Only from inside OnPaint: shows the bitmap, drawn 1:1 in device pixels when bitmapScale is
    // the device scale (scaled otherwise), its first row at the top of the view, clipped to area.
    virtual void Present(const LICE_IBitmap &bitmap, double bitmapScale, const PlatformRect &area) = 0;
    // Asks for a paint of the rectangle / of the whole view.
    virtual void Invalidate(const PlatformRect &rect) = 0;
    virtual void InvalidateAll() = 0;
    // A repeating timer sending OnTimer every interval [seconds], also while a menu, a dialog or a
    // drag runs its loop; a second start replaces the first. False when it could not be started.
    [[nodiscard]] virtual bool StartTimer(double interval) = 0;
    virtual void StopTimer() = 0;
    // Opens the text field over the view, brings the window to the front and gives the field the
    // keyboard focus. The opening text is set before any insertion is reported. False when none
    // could be made.
    [[nodiscard]] virtual bool OpenTextEntry(const PlatformTextEntry &entry) = 0;
    // Removes the text field without reporting its text and gives the focus back to the view;
    // nothing when none is open.
    virtual void CloseTextEntry() = 0;
    // Modal. Shows the menu with its top left corner at (x, y) [points] and returns when it closed.
    // True with the path of the chosen item (its index in the top menu, then in each submenu down
    // to it); false when nothing was chosen.
    [[nodiscard]] virtual bool PopupMenu(const std::vector<PlatformMenuItem> &items, double x, double y,
                           std::vector<int> *chosenPath) = 0;
    // Modal. True with the chosen file's path (UTF-8); false when cancelled or no dialog could run.
    // A save dialog confirms overwriting an existing file, under the name the client will use: the
    // chosen name with "." and the first extension appended when it does not end in it.
    [[nodiscard]] virtual bool RunFileDialog(const PlatformFileRequest &request, std::string *path) = 0;
    // Tool-tip regions: the platform shows GetToolTipText () over them.
    virtual void ClearToolTips() = 0;
    virtual void AddToolTip(const PlatformRect &rect) = 0;
    // The platform's double-click time [ms] and distance [points].
    virtual int GetDoubleClickTime() = 0;
    virtual double GetDoubleClickDistance() = 0;
};

// Makes the platform view. The shell's window layer installs one (IGraphicsLinux::SetViewFactory).
class PlatformViewFactory
{
public:
    virtual ~PlatformViewFactory() = default;
    // A new view of width x height points inside parent (the shell's container; null: none), which
    // reports to client. Null when no view could be made.
    virtual PlatformView *CreateView(void *parent, PlatformViewClient *client, double width, double height) = 0;
};
