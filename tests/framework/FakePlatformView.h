// Test helper: a platform view without a window system. The scale is settable, the answers of the
// popup menus and file dialogs are scripted (a queue each; an empty queue answers "cancelled"),
// a hook runs inside every modal call (standing for its nested event loop), every call is recorded,
// and helpers deliver paints, timer ticks, mouse, wheel and key records, typing and the end of an
// edit to the client the way a backend would.
//
// Lifetime: the client owns and may delete the view; the factory's `last` is cleared when the view
// it made last goes, and `destroyed` counts deleted views. After a helper call that may delete the
// view (Remove, or any event while the client closes it), use the view only when `last` still
// points at it.
#pragma once

#include "platform/bitmap/lice_bitmap.h"
#include "platform/view/PlatformView.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class FakePlatformViewFactory;

class FakePlatformView : public PlatformView
{
public:
    struct PresentCall
    {
        int width = 0;             // of the bitmap shown [pixels]
        int height = 0;            // [pixels]
        double bitmapScale = 0.0;  // the scale it was shown at
        PlatformRect area;         // [points]
        bool insidePaint = false;  // called from inside OnPaint, as it must be
        LICE_pixel firstPixel = 0; // pixel (0, 0) of the bitmap at that moment
    };
    struct Popup
    {
        std::vector<PlatformMenuItem> items;
        double x = 0.0, y = 0.0;   // [points]
    };

    FakePlatformView(FakePlatformViewFactory *factory, void *parent, PlatformViewClient *client, double width,
                     double height, double scale);
    ~FakePlatformView() override;

    // ---- PlatformView ----

    void *GetNativeHandle() override { return this; }
    double GetScale() override
    {
        log.push_back("GetScale");
        return scale;
    }
    void SetSize(double w, double h) override
    {
        log.push_back("SetSize");
        width = w;
        height = h;
    }
    void Present(const LICE_IBitmap &bitmap, double bitmapScale, const PlatformRect &area) override
    {
        log.push_back("Present");
        PresentCall p;
        p.width = bitmap.getWidth();
        p.height = bitmap.getHeight();
        p.bitmapScale = bitmapScale;
        p.area = area;
        p.insidePaint = painting > 0;
        p.firstPixel = LICE_GetPixel(&bitmap, 0, 0);
        presents.push_back(p);
    }
    void Invalidate(const PlatformRect &rect) override
    {
        log.push_back("Invalidate");
        invalidated.push_back(rect);
    }
    void InvalidateAll() override
    {
        log.push_back("InvalidateAll");
        invalidateAll++;
    }
    bool StartTimer(double interval) override
    {
        log.push_back("StartTimer");
        timerInterval = interval;
        timerRunning = true;
        return true;
    }
    void StopTimer() override
    {
        log.push_back("StopTimer");
        timerRunning = false;
    }
    bool OpenTextEntry(const PlatformTextEntry &entry) override
    {
        log.push_back("OpenTextEntry");
        if (failTextEntry)
            return false;
        textEntries.push_back(entry);
        textOpen = true;
        text = entry.text;   // set before the filter is asked about anything, as a backend must
        return true;
    }
    void CloseTextEntry() override
    {
        log.push_back("CloseTextEntry");
        textOpen = false;
    }
    bool PopupMenu(const std::vector<PlatformMenuItem> &items, double x, double y, std::vector<int> *path) override
    {
        log.push_back("PopupMenu");
        popups.push_back(Popup{items, x, y});
        if (duringModal)
            duringModal();
        if (popupAnswers.empty())
            return false;
        std::vector<int> answer = popupAnswers.front();
        popupAnswers.pop_front();
        if (answer.empty())
            return false;
        *path = answer;
        return true;
    }
    bool RunFileDialog(const PlatformFileRequest &request, std::string *path) override
    {
        log.push_back("RunFileDialog");
        fileRequests.push_back(request);
        if (duringModal)
            duringModal();
        if (fileAnswers.empty())
            return false;
        std::optional<std::string> answer = fileAnswers.front();
        fileAnswers.pop_front();
        if (!answer)
            return false;
        *path = *answer;
        return true;
    }
    void ClearToolTips() override
    {
        log.push_back("ClearToolTips");
        toolTips.clear();
    }
    void AddToolTip(const PlatformRect &rect) override
    {
        log.push_back("AddToolTip");
        toolTips.push_back(rect);
    }
    int GetDoubleClickTime() override { return doubleClickTime; }
    double GetDoubleClickDistance() override { return doubleClickDistance; }

    // ---- Driving the client, as a backend would ----

    void Paint(const PlatformRect &area)
    {
        painting++;
        client->OnPaint(area);
        painting--;
    }
    void PaintAll() { Paint(PlatformRect{0.0, 0.0, width, height}); }
    void Tick() { client->OnTimer(); }

    static PlatformMouseEvent Mouse(double x, double y, int button = kPlatformButtonLeft, uint32_t timeMs = 0,
                                    unsigned modifiers = 0)
    {
        PlatformMouseEvent e;
        e.x = x;
        e.y = y;
        e.button = button;
        e.timeMs = timeMs;
        e.modifiers = modifiers;
        return e;
    }
    void Down(double x, double y, int button = kPlatformButtonLeft, uint32_t timeMs = 0, unsigned modifiers = 0)
    {
        client->OnMouseDown(Mouse(x, y, button, timeMs, modifiers));
    }
    void Up(double x, double y, int button = kPlatformButtonLeft, uint32_t timeMs = 0, unsigned modifiers = 0)
    {
        client->OnMouseUp(Mouse(x, y, button, timeMs, modifiers));
    }
    void Drag(double x, double y, int button = kPlatformButtonLeft, unsigned modifiers = 0)
    {
        client->OnMouseDrag(Mouse(x, y, button, 0, modifiers));
    }
    void Move(double x, double y, unsigned modifiers = 0) { client->OnMouseMove(Mouse(x, y, kPlatformButtonLeft, 0, modifiers)); }
    void Wheel(double x, double y, double steps, unsigned modifiers = 0)
    {
        PlatformWheelEvent e;
        e.x = x;
        e.y = y;
        e.steps = steps;
        e.modifiers = modifiers;
        client->OnMouseWheel(e);
    }
    bool Key(int key, const std::string &chars, unsigned modifiers = 0)
    {
        PlatformKeyEvent e;
        e.key = key;
        e.text = chars;
        e.modifiers = modifiers;
        return client->OnKeyDown(e);
    }
    // Types each character at the end of the field's text, asking the client first; returns how
    // many were taken.
    int Type(const std::string &chars)
    {
        int taken = 0;
        for (char c : chars)
        {
            const std::string one(1, c);
            int position = 0;
            for (unsigned char b : text)
                position += (b & 0xC0) != 0x80;
            if (client->OnTextEntryInsert(text, position, one))
            {
                text += one;
                taken++;
            }
        }
        return taken;
    }
    // Pastes a whole text at once (one insertion).
    bool Paste(const std::string &chars)
    {
        int position = 0;
        for (unsigned char b : text)
            position += (b & 0xC0) != 0x80;
        if (!client->OnTextEntryInsert(text, position, chars))
            return false;
        text += chars;
        return true;
    }
    // Deletes the last character; deletions are never asked about.
    void Backspace()
    {
        if (!text.empty())
            text.pop_back();
    }
    void EndEditing() { client->OnTextEntryEnd(text); }
    // Escape: the backend removes the field itself, then tells the client.
    void CancelEditing()
    {
        textOpen = false;
        client->OnTextEntryCancel();
    }
    // The platform takes the view away; the view may be deleted when this returns.
    void Remove()
    {
        removed = true;
        client->OnViewRemoved();
    }

    // ---- What was asked ----

    FakePlatformViewFactory *factory;      // not owned
    void *parent;                          // as given to the factory
    PlatformViewClient *client;            // not owned
    double width, height;                  // [points]
    double scale;                          // device pixels per point, settable
    int doubleClickTime = 400;             // [ms]
    double doubleClickDistance = 5.0;      // [points]
    bool failTextEntry = false;            // OpenTextEntry fails

    std::vector<std::string> log;          // every call, by name, in order
    std::vector<PresentCall> presents;
    std::vector<PlatformRect> invalidated;
    int invalidateAll = 0;
    double timerInterval = 0.0;            // [seconds]
    bool timerRunning = false;
    std::vector<PlatformTextEntry> textEntries;
    bool textOpen = false;
    std::string text;                      // the text field's current text
    std::vector<Popup> popups;
    std::deque<std::vector<int>> popupAnswers;             // chosen paths; {} cancels
    std::vector<PlatformFileRequest> fileRequests;
    std::deque<std::optional<std::string>> fileAnswers;    // chosen paths; nullopt cancels
    std::function<void()> duringModal;                     // runs inside PopupMenu and RunFileDialog
    std::vector<PlatformRect> toolTips;
    bool removed = false;

private:
    int painting = 0;
};

class FakePlatformViewFactory : public PlatformViewFactory
{
public:
    PlatformView *CreateView(void *parent, PlatformViewClient *client, double width, double height) override
    {
        created++;
        if (fail)
            return nullptr;
        last = new FakePlatformView(this, parent, client, width, height, scale);
        if (onCreate)
            onCreate(last);
        return last;
    }

    double scale = 1.0;                              // scale of the views made from now on
    bool fail = false;                               // CreateView makes nothing
    int created = 0;                                 // CreateView calls
    int destroyed = 0;                               // views deleted
    FakePlatformView *last = nullptr;                // the view made last, null once it is deleted
    std::function<void(FakePlatformView *)> onCreate;
};

inline FakePlatformView::FakePlatformView(FakePlatformViewFactory *f, void *p, PlatformViewClient *c, double w,
                                          double h, double s)
    : factory(f), parent(p), client(c), width(w), height(h), scale(s)
{
}

inline FakePlatformView::~FakePlatformView()
{
    if (factory)
    {
        factory->destroyed++;
        if (factory->last == this)
            factory->last = nullptr;
    }
}
