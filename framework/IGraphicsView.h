// IGraphicsView: the editor view's logic, between the platform view (platform/view/PlatformView.h)
// and the graphics host (IGraphicsLinux). It polls the host for dirty areas on the view's timer and
// asks the platform to repaint just those, runs the host's drawing pass when the platform paints,
// turns the platform's mouse, wheel and key records into the host's events (device pixels,
// movements in thousandths of a point, wheel amounts in thousandths of a step, modifiers, click
// counts, key numbers), runs the in-place text field with its character filter, builds popup
// menus from IPopupMenu and maps the choice back, and runs the file dialog.
//
// Conversions, with s the host's display scale and positions in view points (origin top left):
// - device pixel of a pointer position: trunc(p * s) - 2 on each axis (the pointer's hot spot
//   sits two pixels inside the arrow's tip);
// - pixel rectangle (L, T, R, B) to view rectangle: x = L / s, y = T / s, width = (R - L) / s + 1,
//   height = (B - T) / s + 1, one point larger to the right and downwards;
// - painted view rectangle (x, y, w, h) to pixel rectangle: left trunc(x s), top trunc(y s), right
//   left + trunc(w s), bottom top + trunc(h s).
//
// Re-entrancy: popup menus and file dialogs run a nested event loop, and the editor's controls
// open them from inside their mouse handlers. While any event handler or modal loop is active the
// view is busy; the host defers a rebuild at a new scale until it is not (a rebuild deletes the
// controls whose handlers may still be on the stack), and a view taken down while busy is deleted
// when the outermost handler returns.
//
// Threads: main thread only.
#pragma once

#include "framework/IEffectStructs.h"
#include "platform/view/PlatformView.h"

#include <memory>
#include <string>
#include <vector>

class IControl;
class IGraphicsLinux;
class IParam;
class IPopupMenu;

class IGraphicsView : public PlatformViewClient
{
public:
    static constexpr int kPointerOffset = 2;   // pixels between the pointer's position and its hot spot

    // Main thread. A view for the host; nothing is shown before Open.
    explicit IGraphicsView(IGraphicsLinux *graphics);
    ~IGraphicsView() override;
    IGraphicsView(const IGraphicsView &) = delete;
    IGraphicsView &operator=(const IGraphicsView &) = delete;

    // Main thread. Makes the platform view through the factory inside parent, sized to the host's
    // bitmap in points, and starts the dirty poll at the host's frame rate. False (and nothing
    // made) when the factory made no view.
    [[nodiscard]] bool Open(PlatformViewFactory *factory, void *parent);

    // ---- Called by the host. Main thread. ----

    PlatformView *GetPlatformView() const { return mView.get(); }
    void *GetNativeHandle() const;
    // True while an event handler or a modal loop of this view runs.
    bool IsBusy() const { return mBusyDepth > 0; }
    // Stops the dirty poll.
    void KillTimer();
    // Forgets the host: every later event, paint and poll does nothing.
    void Detach() { mGraphics = nullptr; }
    IGraphicsLinux *GetGraphics() const { return mGraphics; }
    // Hands the view over to itself: it deletes itself when the outermost active handler returns.
    // Only while busy.
    void DeleteWhenIdle() { mDeleteWhenIdle = true; }

    // The in-place text field for the control over the pixel rectangle, opening with text. With a
    // parameter the field takes only the characters of its kind and at most the control's
    // mEntryMaxLength of them, and its text goes to IGraphics::SetFromStringAfterPrompt; without
    // one it goes to the control's TextFromTextEntry. Nothing without a control or while a field
    // is open.
    void CreateTextEntry(IControl *control, IParam *param, const IText &style, const char *text, const IRECT &rect);
    // Closes an open text field without applying its text.
    void EndUserInput();
    bool IsEditingText() const { return mTextEntryOpen; }
    IControl *GetEditedControl() const { return mEdControl; }

    // Modal. Shows the model as a popup menu below the pixel rectangle; returns the model (or
    // submenu model) in which an item was chosen, with its chosen index set, or null.
    IPopupMenu *CreateIPopupMenu(IPopupMenu *menu, const IRECT &rect);
    // Modal. Runs the file dialog; false when cancelled or without a platform view.
    [[nodiscard]] bool RunFileDialog(const PlatformFileRequest &request, std::string *path);

    // Tool-tip regions over pixel rectangles.
    void ClearToolTips();
    void RegisterToolTip(const IRECT &rect);

    // ---- Conversions (public for the host and for tests). ----

    // The view rectangle of a pixel rectangle at the scale.
    static PlatformRect ToViewRect(const IRECT &rect, double scale);
    // The pixel rectangle of a painted view rectangle at the scale.
    static IRECT ToPixelRect(const PlatformRect &rect, double scale);
    // The key number of a key record, or -1 when the key has none: -2 when the record has not
    // exactly one character (the event is dropped), -1 for any other key (passed on).
    static int MapKey(const PlatformKeyEvent &event);
    // The popup's entries for a model: numbered titles, separators, submenus, flags.
    static std::vector<PlatformMenuItem> BuildMenu(const IPopupMenu &menu);

    // ---- PlatformViewClient. ----

    void OnPaint(const PlatformRect &area) override;
    void OnTimer() override;
    void OnMouseDown(const PlatformMouseEvent &event) override;
    void OnMouseUp(const PlatformMouseEvent &event) override;
    void OnMouseDrag(const PlatformMouseEvent &event) override;
    void OnMouseMove(const PlatformMouseEvent &event) override;
    void OnMouseWheel(const PlatformWheelEvent &event) override;
    bool OnKeyDown(const PlatformKeyEvent &event) override;
    bool OnTextEntryInsert(const std::string &current, int position, const std::string &inserted) override;
    void OnTextEntryEnd(const std::string &text) override;
    // Escape: the field closes and nothing is applied; the control notices on its next dirty poll.
    void OnTextEntryCancel() override;
    std::string GetToolTipText() override;
    void OnViewRemoved() override;

private:
    // Marks the view busy for the life of a handler. Declared first in every handler, so that its
    // end is the handler's last action: the outermost one may delete the view.
    class BusyScope
    {
    public:
        explicit BusyScope(IGraphicsView *view) : mView(view) { mView->mBusyDepth++; }
        ~BusyScope() { mView->LeaveBusy(); }
        BusyScope(const BusyScope &) = delete;
        BusyScope &operator=(const BusyScope &) = delete;

    private:
        IGraphicsView *mView;
    };

    void LeaveBusy();
    double Scale() const;
    // The device pixel of a pointer position; stores it in mPrevX, mPrevY.
    void GetMouseXY(double x, double y, int *px, int *py);
    IMouseMod Modifiers(unsigned bits, bool rightButton) const;
    int CountClick(const PlatformMouseEvent &event);

    IGraphicsLinux *mGraphics = nullptr;    // the host, not owned; null once detached
    std::unique_ptr<PlatformView> mView;    // the platform's view; null before Open
    bool mTimerRunning = false;             // the dirty poll runs
    bool mTextEntryOpen = false;            // the in-place text field is open
    IControl *mEdControl = nullptr;         // the control being edited; not owned
    IParam *mEdParam = nullptr;             // its parameter, or null
    int mPrevX = 0;                         // last pointer position [pixels]
    int mPrevY = 0;                         // last pointer position [pixels]

    // The text field's filter.
    bool mFilterActive = false;             // insertions are tested (the field has a parameter)
    std::string mFilterChars;               // characters an insertion may hold
    int mFilterMaxLength = 0;               // most characters of the text; 0 no limit

    // Click counting and drag movement.
    int mClickButton = -1;                  // button of the last press; -1 none
    int mClickCount = 0;                    // presses in the current series
    uint32_t mClickTime = 0;                // time of the last press [ms]
    double mClickX = 0.0;                   // position of the last press [points]
    double mClickY = 0.0;                   // position of the last press [points]
    bool mHaveDragOrigin = false;           // mDragX, mDragY hold the last press or drag position
    double mDragX = 0.0;                    // [points]
    double mDragY = 0.0;                    // [points]

    int mBusyDepth = 0;                     // active handlers and modal loops
    bool mDeleteWhenIdle = false;           // the view owns itself and goes when no longer busy
};
