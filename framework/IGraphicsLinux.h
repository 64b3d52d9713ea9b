// IGraphicsLinux: the graphics host as the program uses it on Linux. It creates and removes the
// editor view (IGraphicsView over a platform view made by the installed PlatformViewFactory),
// shows the host's bitmap through the platform view 1:1 at the view's device scale, notices when
// that scale changes and rebuilds the editor at the new scale, and implements the platform
// operations the program uses: the open and save dialog, the popup menu and the in-place text
// field (the last two run by the view).
//
// Display scale: the platform view's device scale; above 1.9 counts as 2, anything else as 1. A
// rebuild at a new scale waits while the view is busy (an event handler or a modal loop runs),
// since it replaces every control: the paint then shows the old bitmap scaled, and the whole view
// is repainted, and so rebuilt, once the outermost handler returned.
//
// Threads: main thread only.
#pragma once

#include "framework/IGraphics.h"

#include <memory>
#include <string>

class IGraphicsView;
class PlatformViewFactory;

class IGraphicsLinux : public IGraphics
{
public:
    static constexpr const char *kDefaultFolder = "~/Desktop";   // start folder of a file prompt without one

    // Main thread. The host with no view yet.
    IGraphicsLinux(IEffectBase *plug, int width, int height, int frameRate = 0);
    // Takes the view down first (CloseWindow), then the host's own destruction.
    ~IGraphicsLinux() override;

    // Main thread. The factory every host uses to make its view unless it has its own (null: none;
    // OpenWindow then fails). Not owned; it must outlive the views it makes.
    static void SetDefaultViewFactory(PlatformViewFactory *factory);
    static PlatformViewFactory *GetDefaultViewFactory();
    // This host's own factory (null: the default one). Not owned.
    void SetViewFactory(PlatformViewFactory *factory) { mViewFactory = factory; }

    void SetBundleID(const char *id) { mBundleID = id ? id : ""; }
    const char *GetBundleID() const { return mBundleID.c_str(); }
    IGraphicsView *GetEditorView() const { return mEditorView.get(); }

    // ---- IGraphics. ----

    // Scale detection, then the bitmap is shown through the view. False without a view or
    // without a surface (device scale 0).
    [[nodiscard]] bool DrawScreen(IRECT *area) override;
    void ForceEndUserEdit() override;   // closes an open text field without applying it
    IControl *GetTextEntryControl() override;   // the view's edited control while its field is open
    bool WindowIsOpen() override;       // whether the view exists
    const char *GetGUIAPI() override;
    // Prints the caption and the text on the console and returns 0: no message box exists.
    int ShowMessageBox(const char *text, const char *caption, int type) override;
    // Releases the mouse capture; without a view null; else the view's popup.
    IPopupMenu *CreateIPopupMenu(IPopupMenu *menu, IRECT *rect) override;
    // Without a view or a rectangle nothing; else the view's text field. The capture stays.
    void CreateTextEntry(IControl *control, IText *text, IRECT *rect, const char *str, IParam *param) override;
    void HostPath(std::string *path) override;      // the folder of the executable, with "/"
    void PluginPath(std::string *path) override;    // the same
    void DesktopPath(std::string *path) override;   // "$HOME/Desktop/"
    void AppSupportPath(std::string *path, bool isSystem = false) override;   // "$HOME/.config/"
    void SandboxSafeAppSupportPath(std::string *path) override;               // the same
    // Without a view: *file := "". Otherwise the dialog starts in *folder (empty: "~/Desktop",
    // written back into *folder whatever the user does) with *file as the proposed name, and
    // allows the blank-separated extensions. On OK *file is the chosen path, on save with the
    // first extension appended when it does not already end in it, and *folder its folder
    // followed by "/"; on cancel *file is "" and *folder unchanged.
    void PromptForFile(std::string *file, EFileAction action = kFileOpen, std::string *folder = nullptr,
                       const char *extensions = "") override;
    [[nodiscard]] bool PromptForColor(IColor *color, const char *prompt = "") override;   // false: no colour dialog
    [[nodiscard]] bool OpenURL(const char *url, const char *msgWindowTitle = nullptr, const char *confirmMsg = nullptr,
                 const char *errMsgOnFailure = nullptr) override;           // false: not offered
    using IGraphics::OpenWindow;
    // Closes a view that is open, then makes a new one inside parentView (the shell's container)
    // through the factory; returns the view's native handle, or null when none could be made.
    void *OpenWindow(void *parentView) override;
    // Without a view nothing; else removes its tool tips, stops its timer, forgets it, detaches
    // it from this host and deletes it (when the view is busy, it deletes itself afterwards).
    void CloseWindow() override;
    void *GetWindow() override;                                   // the view's native handle, or null
    [[nodiscard]] bool GetTextFromClipboard(std::string *str) override;         // false: not offered
    void HideMouseCursor(bool hide = true) override;              // nothing
    void ShowMouseCursor() override;                              // nothing
    // With a view and tool tips enabled: one region over the hit rectangle of every control that
    // is shown and has one.
    void UpdateTooltips() override;
    LICE_IBitmap *OSLoadBitmap(int resourceID, const char *name) override;   // null: no images

    // Main thread, by the view when no handler is active any more: a rebuild that had to wait
    // asks for a paint of the whole view.
    void OnViewIdle();
    // Whether a rebuild at a new scale waits for the view to become idle.
    bool RebuildDeferred() const { return mRebuildDeferred; }

private:
    // The scale check of DrawScreen; the rebuild when the scale changed and the view is idle.
    void CheckScale(double deviceScale);

    std::unique_ptr<IGraphicsView> mEditorView;   // the editor view; null while none is open
    std::string mBundleID;                        // the application's identifier
    PlatformViewFactory *mViewFactory = nullptr;  // this host's own factory; not owned
    bool mRebuildDeferred = false;                // a scale change waits for an idle view
};

// Main thread. A new Linux graphics host for the plug-in, of width x height pixels at frameRate
// polls per second (0: 25), with the application's bundle identifier (null: empty); null when it
// cannot be allocated. The caller owns it until it attaches it to the plug-in.
IGraphics *MakeGraphics(IEffectBase *plug, int width, int height, int frameRate = 0, const char *bundleID = nullptr);
