// IGraphics: the editor's host. It owns the controls of the editor page and the bitmap they all
// draw into, decides what must be redrawn, runs the drawing pass, routes mouse, wheel and key
// events to the right control (with mouse capture during a gesture), opens value prompts (popup
// menus and text fields) for parameters, and rebuilds itself at a new pixel size when the display
// scale changes. It is platform-neutral: IGraphicsLinux shows the bitmap through the platform view
// and implements the platform operations; the editor-view core feeds it paints, timer ticks and
// input events.
//
// Threads: main thread only. The plug-in mutex is taken only by Resize (once) and, through the
// controls, by IEffectBase::SetParameterFromGUI. The drawing pass reads the controls without a lock.
//
// Units: every coordinate and rectangle is in device pixels of the editor bitmap (origin top left,
// y downwards); the design size in points times mDisplayScale.
#pragma once

#include "framework/IAttachedGraphics.h"
#include "framework/IControl.h"
#include "framework/IEffectBase.h"
#include "framework/IEffectStructs.h"
#include "framework/IParam.h"
#include "framework/IPopupMenu.h"
#include "platform/bitmap/lice_bitmap.h"
#include "platform/text/lice_text.h"

#include <memory>
#include <string>
#include <vector>

class IGraphics : public IAttachedGraphics
{
public:
    static constexpr int kDefaultFPS = 25;   // redraw polls per second when none is given

    // Main thread. No controls and no bitmap yet; frameRate 0 or less gives kDefaultFPS.
    IGraphics(IEffectBase *plug, int width, int height, int frameRate = 0);
    IGraphics(const IGraphics &) = delete;
    IGraphics &operator=(const IGraphics &) = delete;

    // ---- Virtual operations, in the order of the interface. ----

    // Shows the bitmap after a drawing pass; false when it could not be shown.
    [[nodiscard]] virtual bool DrawScreen(IRECT *area) = 0;
    // Measures a line of text in the style's font at the display scale: *rect becomes the box the
    // text would ink in DrawIText over that rect (its advance width times the font's line height,
    // placed by mAlign across and centred down). False, with *rect unchanged, when an argument is
    // null or no font could be made.
    [[nodiscard]] virtual bool MeasureIText(IText *text, char *str, IRECT *rect);
    // Closes an open in-place text field without applying it.
    virtual void ForceEndUserEdit() = 0;
    // The control whose in-place text field is open, or null while none is. A field can close
    // without delivering a value (the wheel, the view's removal, a text that is no number), and the
    // control is not told: one that changes its look while its field is open asks this to learn
    // that the field has gone. Base: null (no text fields).
    virtual IControl *GetTextEntryControl();
    // The rebuild at a new pixel size (see the .cpp for the order). The caller sets mDisplayScale
    // first. The old controls stay alive until the plug-in attached its new ones and the plug-in
    // mutex was passed once, so a thread that holds the mutex is waited for before they go.
    virtual void Resize(int width, int height);
    virtual bool WindowIsOpen();          // base: false
    virtual const char *GetGUIAPI();      // base: ""
    // A message box; returns the button chosen.
    virtual int ShowMessageBox(const char *text, const char *caption, int type) = 0;
    // Shows a popup menu over rect; returns the menu in which an item was chosen (with its chosen
    // index set), or null when nothing was chosen.
    virtual IPopupMenu *CreateIPopupMenu(IPopupMenu *menu, IRECT *rect) = 0;
    // Opens the in-place text field over rect with the text, for the control and its parameter
    // (null: the text goes to the control's TextFromTextEntry).
    virtual void CreateTextEntry(IControl *control, IText *text, IRECT *rect, const char *str, IParam *param) = 0;
    virtual void HostPath(std::string *path) = 0;
    virtual void PluginPath(std::string *path) = 0;
    virtual void DesktopPath(std::string *path) = 0;
    virtual void AppSupportPath(std::string *path, bool isSystem = false) = 0;
    virtual void SandboxSafeAppSupportPath(std::string *path) = 0;
    // The open or save dialog: *file receives the chosen path ("" when cancelled), *folder the
    // chosen file's folder with a closing "/". extensions: blank-separated, without dots.
    virtual void PromptForFile(std::string *file, EFileAction action = kFileOpen, std::string *folder = nullptr,
                               const char *extensions = "") = 0;
    [[nodiscard]] virtual bool PromptForColor(IColor *color, const char *prompt = "") = 0;
    [[nodiscard]] virtual bool OpenURL(const char *url, const char *msgWindowTitle = nullptr, const char *confirmMsg = nullptr,
                         const char *errMsgOnFailure = nullptr) = 0;
    // Creates the editor view inside the parent; returns the platform's handle of the view, or
    // null when none could be made.
    virtual void *OpenWindow(void *parentView) = 0;
    virtual void *OpenWindow(void *parentWindow, void *parentControl, short x = 0, short y = 0);   // base: null
    virtual void AttachSubWindow(void *hostWindow);   // base: nothing
    virtual void RemoveSubWindow();                   // base: nothing
    virtual void CloseWindow() = 0;
    virtual void *GetWindow() = 0;
    [[nodiscard]] virtual bool GetTextFromClipboard(std::string *str) = 0;
    // Deletes the key catcher, the controls from the last to the first, then the bitmap.
    ~IGraphics() override;
    virtual void HideMouseCursor(bool hide = true) = 0;
    virtual void ShowMouseCursor() = 0;
    virtual void MoveMouseCursor(int x, int y);            // base: nothing
    virtual void SetAllowMouseCursorFreeze(bool allow);    // base: nothing
    virtual void UpdateTooltips() = 0;
    virtual LICE_IBitmap *OSLoadBitmap(int resourceID, const char *name) = 0;

    // ---- IAttachedGraphics. ----

    // Every control bound to the parameter takes the value (normalised first when normalized is
    // false), and so does every auxiliary binding of it. Called by the plug-in with its mutex held.
    void SetParameterFromPlug(int paramIndex, double value, bool normalized) override;
    // Creates (or resizes) mDrawBitmap to mPixelWidth x mPixelHeight.
    void PrepDraw() override;

    // ---- Controls. Main thread. ----

    // Inserts a panel of that colour over the whole editor, without parameter, at index 0; nothing
    // when the panel cannot be allocated (a line on the console).
    void AttachPanelBackground(const IColor *color);
    // Appends the control (owned from now on) and returns its index; -1 for null.
    int AttachControl(IControl *control);
    // Deletes the former key catcher; the host owns the new one (null: none).
    void SetKeyCatcher(IControl *control);
    IControl *GetControl(int index) const
    {
        return (index >= 0 && index < NControls()) ? mControls[size_t(index)].get() : nullptr;
    }
    int NControls() const { return int(mControls.size()); }

    // ---- Prompts. Main thread. ----

    // A popup menu (enumerated parameters, and boolean ones with display texts) or a text field
    // (every other parameter) for the control's parameter over rect. Nothing when one is null.
    void PromptUserInput(IControl *control, IParam *param, IRECT *rect);
    // The text of a closed text field: a display text of a boolean or enumerated parameter, else
    // the text's leading C-locale decimal number (negated for a parameter shown negated), then the
    // control's SetValueFromUserInput. Text that holds neither (an emptied field, no leading
    // number) or reads as no finite number changes nothing.
    void SetFromStringAfterPrompt(IControl *control, IParam *param, const char *text);

    // ---- Drawing. Main thread. ----

    // Draws one line of UTF-8 text into mDrawBitmap in the style's face, style, size (points times
    // mDisplayScale) and colour (its alpha weights the glyphs), aligned by mAlign across rect and
    // centred down it, clipped to rect and mDrawClipRect. False when an argument is null, there is
    // no bitmap, or no font could be made; true otherwise (also when nothing is left to draw).
    [[nodiscard]] bool DrawIText(IText *text, const char *str, IRECT *rect);
    // Fills the part of rect inside mDrawClipRect and inside the bitmap with the colour, at the
    // blend's weight and mode (null: weight 1, plain). Returns true, whatever it was given: no
    // status to check (an argument that is null, or no bitmap, fills nothing).
    bool FillIRect(const IColor *color, IRECT *rect, const IChannelBlend *blend = nullptr);
    // Grows *area by the rectangle of every dirty control that has one; true when one did. The
    // caller starts from an empty area.
    bool IsDirty(IRECT *area);
    // The drawing pass over area (see the .cpp), then DrawScreen; returns its result (true with no
    // controls, when nothing is drawn).
    [[nodiscard]] bool Draw(IRECT *area);

    // ---- Events, in device pixels. Main thread. ----

    void OnMouseDown(int x, int y, IMouseMod *mod);
    void OnMouseUp(int x, int y, IMouseMod *mod);
    // Movement from the last position, in whole pixels (nothing in the program uses this form).
    void OnMouseDrag(int x, int y, IMouseMod *mod);
    // Movement given, in thousandths of a point (the editor view's form).
    void OnMouseDrag(int x, int y, int dX, int dY, IMouseMod *mod);
    // True when the double click went to OnMouseDown (mDblAsSingleClick).
    bool OnMouseDblClick(int x, int y, IMouseMod *mod);
    void OnMouseWheel(int x, int y, IMouseMod *mod, int d);
    // Hover; returns mTrackHover.
    bool OnMouseOver(int x, int y, IMouseMod *mod);
    // True when a control (or the key catcher) took the key.
    bool OnKeyDown(int x, int y, int key);
    void ReleaseMouseCapture();

    // ---- Access. ----

    IEffectBase *GetPlug() const { return mPlugin; }
    int Width() const { return mPixelWidth; }     // [pixels]
    int Height() const { return mPixelHeight; }   // [pixels]
    int FPS() const { return mFrameRate; }        // [polls per second]
    double GetDisplayScale() const { return mDisplayScale; }
    LICE_IBitmap *GetDrawBitmap() const { return mDrawBitmap.get(); }
    int GetCapturedControl() const { return mCapturedControl; }
    int GetHoveredControl() const { return mHoveredControl; }
    int GetLastMouseX() const { return mLastMouseX; }
    int GetLastMouseY() const { return mLastMouseY; }
    void HandleMouseOver(bool track) { mTrackHover = track; }
    bool ToolTipsEnabled() const { return mToolTipsEnabled; }
    void EnableTooltips(bool enable) { mToolTipsEnabled = enable; }

    // ---- Fields that the toolkit and the editor read or write directly. ----

    std::vector<std::unique_ptr<IControl>> mControls;   // index 0 is the background once attached
    IEffectBase *mPlugin = nullptr;                     // not owned
    IRECT mDrawClipRect;                                // area being redrawn; every control clips to it [pixels]
    double mDisplayScale = 1.0;                         // device pixels per point: 1.0 or 2.0
    std::unique_ptr<LICE_SysBitmap> mDrawBitmap;        // null until PrepDraw
    int32_t mPixelWidth = 0;                 // bitmap width [pixels]
    int32_t mPixelHeight = 0;                // bitmap height [pixels]

protected:
    // The control at the index that the mouse routes may use: the captured control when it still
    // exists, else the hit test. -1 none.
    int CapturedOrHit(int x, int y, bool hover);
    // Hit test from the last control to the first: not hidden, not greyed (or taking events while
    // greyed), IsHit. hover selects mMouseOverWhenGrayed instead of mMouseEventsWhenGrayed.
    int HitTest(int x, int y, bool hover);
    // Deletes the controls from the last to the first.
    static void DeleteControls(std::vector<std::unique_ptr<IControl>> &controls);
    // The style's font at the display scale, from text->mCachedFont when it was made for this
    // pixel size, else from the host's process-wide font cache or made and added to it; sets
    // mCachedFont and mCachedSize together. Null when none could be made (the style unchanged).
    LICE_IFont *CacheFont(IText *text);

    int32_t mFrameRate = kDefaultFPS;   // redraw polls per second
    int32_t mCapturedControl = -1;      // control owning the current mouse gesture; -1 none
    int32_t mHoveredControl = -1;       // control under the pointer for hover tracking; -1 none
    int32_t mLastMouseX = 0;            // last position seen [pixels]
    int32_t mLastMouseY = 0;            // last position seen [pixels]
    bool mTrackHover = false;           // hover events are routed
    bool mToolTipsEnabled = false;      // controls get tool-tip regions
    std::unique_ptr<IControl> mKeyCatcher;   // takes keys no control takes; null none
};
