// Test helpers for the graphics host and its controls: a standalone test plug-in with one
// parameter of each kind that logs the editor's parameter road and lets a test hook its
// OnWindowResize, a control that records every draw (with the host's clip) and every event, and a
// headless host that records its prompts instead of showing them.
#pragma once

#include "framework/IControl.h"
#include "framework/IEffectStandalone.h"
#include "framework/IGraphics.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Parameters of TestEditorPlug.
enum TestParam
{
    kTestGain = 0,        // double -60 .. 12, step 0.1
    kTestMode,            // enum of 3: "low", "mid", "high"
    kTestSwitch,          // bool with "off" / "on"
    kTestPlainBool,       // bool without display texts
    kTestCount,           // int 1 .. 8
    kTestNegated,         // double -10 .. 10 shown negated
    kTestNParams
};

class TestEditorPlug : public IEffectStandalone
{
public:
    TestEditorPlug()
        : IEffectStandalone(IEffectInstanceInfo(), kTestNParams, "2-2", 1, "Test", "Test", "Test", 0x10000, 1, 2, 0,
                            false, true, false)
    {
        GetParam(kTestGain)->InitDouble("Gain", 0.0, -60.0, 12.0, 0.1, "dB");
        GetParam(kTestMode)->InitEnum("Mode", 1, 3);
        GetParam(kTestMode)->SetDisplayText(0, "low");
        GetParam(kTestMode)->SetDisplayText(1, "mid");
        GetParam(kTestMode)->SetDisplayText(2, "high");
        GetParam(kTestSwitch)->InitBool("Switch", false);
        GetParam(kTestPlainBool)->InitBool("Plain", false);
        GetParam(kTestPlainBool)->mValueTexts.clear();
        GetParam(kTestCount)->InitInt("Count", 2, 1, 8);
        GetParam(kTestNegated)->InitDouble("Negated", 0.0, -10.0, 10.0, 0.5);
        GetParam(kTestNegated)->mDisplayNegated = true;
    }

    void SetParameterFromGUI(int index, double normalized) override
    {
        log.push_back("set " + std::to_string(index) + " " + std::to_string(normalized));
        IEffectStandalone::SetParameterFromGUI(index, normalized);
    }
    void BeginInformHostOfParamChange(int index) override { log.push_back("begin " + std::to_string(index)); }
    void EndInformHostOfParamChange(int index) override { log.push_back("end " + std::to_string(index)); }
    void ResizeGraphics(int width, int height) override
    {
        resizes.push_back({width, height});
        IEffectStandalone::ResizeGraphics(width, height);
    }
    void OnWindowResize() override
    {
        if (onWindowResize)
            onWindowResize();
    }

    std::vector<std::string> log;                    // parameter sets and gesture notices, in order
    std::vector<std::pair<int, int>> resizes;        // ResizeGraphics calls [points]
    std::function<void()> onWindowResize;            // the editor's rebuild
};

// The host's controls as plain pointers, for a test that keeps looking at them after the host
// let go of them (freed memory shows under AddressSanitizer).
inline std::vector<IControl *> controlPointers(const IGraphics &graphics)
{
    std::vector<IControl *> controls;
    for (const std::unique_ptr<IControl> &control : graphics.mControls)
        controls.push_back(control.get());
    return controls;
}

// One draw of a recording control.
struct DrawRecord
{
    int id;        // the control's id
    IRECT clip;    // the host's mDrawClipRect during the draw

    bool operator==(const DrawRecord &) const = default;
};

// One event that reached a recording control.
struct EventRecord
{
    std::string what;   // "down", "up", "drag", "dbl", "wheel", "key", "over", "out"
    int id = 0;
    int x = 0, y = 0, dX = 0, dY = 0, d = 0, key = 0;
    IMouseMod mod;
};

class RecordingControl : public IControl
{
public:
    RecordingControl(IEffectBase *plug, const IRECT &rect, int id, std::vector<DrawRecord> *draws = nullptr,
                     std::vector<EventRecord> *events = nullptr, int paramIdx = -1)
        : IControl(plug, rect, paramIdx), mId(id), mDraws(draws), mEvents(events)
    {
    }
    ~RecordingControl() override
    {
        if (mDeleted)
            (*mDeleted)++;
    }

    bool Draw(IGraphics *graphics) override
    {
        if (mDraws)
            mDraws->push_back({mId, graphics->mDrawClipRect});
        if (mFill)
            graphics->FillIRect(&mColor, &mDrawRect, &mBlend);
        if (mRedirtyInDraw)
            SetDirty(false);
        return true;
    }
    void OnMouseDown(int x, int y, IMouseMod *mod) override
    {
        record("down", x, y, mod);
        if (mOnMouseDown)
            mOnMouseDown();
        else
            IControl::OnMouseDown(x, y, mod);
    }
    void OnMouseUp(int x, int y, IMouseMod *mod) override
    {
        record("up", x, y, mod);
        if (mOnMouseUp)
            mOnMouseUp();
    }
    void OnMouseDrag(int x, int y, int dX, int dY, IMouseMod *mod) override
    {
        EventRecord e = make("drag", x, y, mod);
        e.dX = dX;
        e.dY = dY;
        push(e);
    }
    void OnMouseDblClick(int x, int y, IMouseMod *mod) override
    {
        record("dbl", x, y, mod);
        IControl::OnMouseDblClick(x, y, mod);
    }
    void OnMouseWheel(int x, int y, IMouseMod *mod, int d) override
    {
        EventRecord e = make("wheel", x, y, mod);
        e.d = d;
        push(e);
    }
    bool OnKeyDown(int x, int y, int key) override
    {
        EventRecord e = make("key", x, y, nullptr);
        e.key = key;
        push(e);
        return mTakesKeys;
    }
    void OnMouseOver(int x, int y, IMouseMod *mod) override { record("over", x, y, mod); }
    void OnMouseOut() override { record("out", 0, 0, nullptr); }
    void TextFromTextEntry(const char *text) override { mEnteredText = text ? text : "(null)"; }

    int mId;
    std::vector<DrawRecord> *mDraws;     // not owned; null: draws not recorded
    std::vector<EventRecord> *mEvents;   // not owned; null: events not recorded
    bool mFill = false;                  // fills its rectangle with mColor when drawn
    IColor mColor = COLOR_RED;
    bool mRedirtyInDraw = false;         // marks itself dirty again while drawing
    bool mTakesKeys = false;             // OnKeyDown answers this
    std::function<void()> mOnMouseDown;  // replaces the base OnMouseDown when set
    std::function<void()> mOnMouseUp;
    std::atomic<int> *mDeleted = nullptr;   // counts deletions; not owned
    std::string mEnteredText;            // the last TextFromTextEntry

private:
    EventRecord make(const char *what, int x, int y, IMouseMod *mod) const
    {
        EventRecord e;
        e.what = what;
        e.id = mId;
        e.x = x;
        e.y = y;
        if (mod)
            e.mod = *mod;
        return e;
    }
    void record(const char *what, int x, int y, IMouseMod *mod) { push(make(what, x, y, mod)); }
    void push(const EventRecord &e)
    {
        if (mEvents)
            mEvents->push_back(e);
    }
};

// A host that shows nothing: its platform operations record their arguments, the popup answers
// with a scripted choice.
class HeadlessGraphics : public IGraphics
{
public:
    struct TextEntry
    {
        IControl *control;
        IText style;
        IRECT rect;
        std::string text;
        IParam *param;
    };
    struct Popup
    {
        std::vector<std::string> texts;
        std::vector<int> flags;
        IRECT rect;
    };

    HeadlessGraphics(IEffectBase *plug, int width, int height) : IGraphics(plug, width, height, 0) {}

    bool DrawScreen(IRECT *area) override
    {
        screens.push_back(area ? *area : IRECT());
        return screenResult;
    }
    void ForceEndUserEdit() override {}
    int ShowMessageBox(const char *, const char *, int) override { return 0; }
    IPopupMenu *CreateIPopupMenu(IPopupMenu *menu, IRECT *rect) override
    {
        Popup p;
        for (int i = 0; i < menu->GetNItems(); i++)
        {
            p.texts.push_back(menu->GetItemText(i));
            p.flags.push_back(menu->GetItem(i)->GetFlags());
        }
        p.rect = *rect;
        popups.push_back(p);
        if (popupChoice < 0)
            return nullptr;
        menu->SetChosenItemIdx(popupChoice);
        return menu;
    }
    void CreateTextEntry(IControl *control, IText *text, IRECT *rect, const char *str, IParam *param) override
    {
        textEntries.push_back({control, *text, *rect, str ? str : "", param});
    }
    void HostPath(std::string *) override {}
    void PluginPath(std::string *) override {}
    void DesktopPath(std::string *) override {}
    void AppSupportPath(std::string *, bool) override {}
    void SandboxSafeAppSupportPath(std::string *) override {}
    void PromptForFile(std::string *file, EFileAction, std::string *, const char *) override
    {
        if (file)
            file->clear();
    }
    bool PromptForColor(IColor *, const char *) override { return false; }
    bool OpenURL(const char *, const char *, const char *, const char *) override { return false; }
    using IGraphics::OpenWindow;
    void *OpenWindow(void *) override { return nullptr; }
    void CloseWindow() override {}
    void *GetWindow() override { return nullptr; }
    bool GetTextFromClipboard(std::string *) override { return false; }
    void HideMouseCursor(bool) override {}
    void ShowMouseCursor() override {}
    void UpdateTooltips() override {}
    LICE_IBitmap *OSLoadBitmap(int, const char *) override { return nullptr; }

    std::vector<IRECT> screens;          // DrawScreen calls
    bool screenResult = true;            // what DrawScreen answers
    std::vector<TextEntry> textEntries;  // CreateTextEntry calls
    std::vector<Popup> popups;           // CreateIPopupMenu calls
    int popupChoice = -1;                // the item chosen in the next popups; -1 cancels
};
