/*
 * Connects the platform's view with the graphics host: events arrive in view points, are converted
 * to bitmap pixels at the host's display scale and passed on, while dirty rectangles, menus, text
 * fields and tool tips go the other way. A redraw begins in the timer handler, which only
 * invalidates an area; the drawing itself follows in OnPaint. The On... handlers apart from
 * OnPaint, and the popup and file dialog calls, hold a BusyScope: its depth makes the host put off
 * a rebuild and keeps this object alive until the outermost scope ends. Open has to succeed before
 * a menu, dialog or text field can appear, and only one text field is open at a time.
 */
#include "framework/IGraphicsView.h"

#include "framework/IControl.h"
#include "framework/IGraphicsLinux.h"
#include "framework/IParam.h"
#include "framework/IPopupMenu.h"

#include <climits>
#include <cmath>
#include <cstdio>

namespace {

// A double as an int, truncated toward zero and limited to the int range (NaN gives 0), so that
// no position or movement from the platform converts out of range.
int toInt(double v)
{
    // NaN is the one value that differs from itself. It has to go first, because it would fail
    // both limit tests below and reach the cast, which is undefined for it.
    if (!(v == v))
        return 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return int(v);
}

// Thousandths, rounded to the nearest integer with halves away from zero.
int thousandths(double v) { return toInt(std::round(v * 1000.0)); }

// Characters of a UTF-8 text (bytes that do not continue a sequence).
int countChars(const std::string &text)
{
    // Continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 for them and they
    // are skipped: the two bytes C3 A9 count as one character.
    int n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// The characters a numeric field accepts, by parameter kind. The decimal point belongs to doubles
// alone, so pasting "1.5" into an integer field is refused as a whole; exponents such as "1e3"
// cannot be entered in either.
const char *filterFor(IParam::EParamKind kind)
{
    switch (kind)
    {
    case IParam::kParamDouble:
        return "0123456789.-+";
    case IParam::kParamBool:
    case IParam::kParamInt:
    case IParam::kParamEnum:
        return "0123456789-+";
    default:
        return "";
    }
}

} // namespace

IGraphicsView::IGraphicsView(IGraphicsLinux *graphics) : mGraphics(graphics) {}

IGraphicsView::~IGraphicsView()
{
    if (mView)
    {
        if (mTimerRunning)
            mView->StopTimer();
        if (mTextEntryOpen)
            mView->CloseTextEntry();
    }
    mTimerRunning = false;
    mTextEntryOpen = false;
    mView.reset();   // removes the platform's view from its parent
}

// Works once per object: a second call fails while a view exists. On failure the object stays
// without a view and OpenWindow deletes it.
bool IGraphicsView::Open(PlatformViewFactory *factory, void *parent)
{
    if (!factory || !mGraphics || mView)
        return false;
    const double s = Scale();
    // Bitmap pixels become whole view points, as in the host's CheckScale: 501 pixels at scale 2
    // give 250 points.
    const double width = std::trunc(mGraphics->mPixelWidth / s);
    const double height = std::trunc(mGraphics->mPixelHeight / s);
    mView.reset(factory->CreateView(parent, this, width, height));
    if (!mView)
        return false;
    // A timer that does not start is reported but does not fail the call: the editor still paints
    // on expose and takes input, only the regular check for dirty areas is absent.
    mTimerRunning = mView->StartTimer(1.0 / mGraphics->FPS());
    if (!mTimerRunning)
        std::fprintf(stderr, "couldn't start the editor's redraw timer\n");
    return true;
}

void *IGraphicsView::GetNativeHandle() const { return mView ? mView->GetNativeHandle() : nullptr; }

void IGraphicsView::KillTimer()
{
    if (mTimerRunning && mView)
        mView->StopTimer();
    // Clearing the flag also makes OnTimer ignore a tick that still arrives after the stop.
    mTimerRunning = false;
}

double IGraphicsView::Scale() const
{
    const double s = mGraphics ? mGraphics->mDisplayScale : 1.0;
    // Callers divide by the result, so zero, a negative value or NaN becomes 1; the same value
    // serves once the host is gone.
    return s > 0.0 ? s : 1.0;
}

// Ends one level of handler nesting. A file dialog run from a mouse handler makes the depth 2, and
// only the return to 0 deletes the view or tells the host that a waiting rebuild may go ahead. The
// object may be gone afterwards, so a caller must not touch its members again.
void IGraphicsView::LeaveBusy()
{
    if (--mBusyDepth > 0)
        return;
    if (mDeleteWhenIdle)
    {
        delete this;   // the last action of the outermost handler
        return;
    }
    if (mGraphics)
        mGraphics->OnViewIdle();
}

// ---- Conversions ----

PlatformRect IGraphicsView::ToViewRect(const IRECT &rect, double s)
{
    PlatformRect r;
    r.x = rect.mLeft / s;
    r.y = rect.mTop / s;
    // The extra point makes the area reach past the right and bottom edges, so fractions at scale
    // 2 are not cut off. Pixels 10,20 to 110,60 at scale 2 give x 5, y 10, width 51, height 21.
    r.w = (rect.mRight - rect.mLeft) / s + 1.0;
    r.h = (rect.mBottom - rect.mTop) / s + 1.0;
    return r;
}

IRECT IGraphicsView::ToPixelRect(const PlatformRect &rect, double s)
{
    const int left = toInt(rect.x * s);
    const int top = toInt(rect.y * s);
    // Position and size are truncated separately and the far edge is their sum: x 0.75 and width
    // 10.5 at scale 2 give left 1 and right 1 + 21 = 22.
    return IRECT(left, top, left + toInt(rect.w * s), top + toInt(rect.h * s));
}

// Key codes: 0 is space, 1 to 4 the arrows, 5 to 14 the digits, 15 to 40 the letters regardless of
// case, so '7' gives 12 and both 'c' and 'C' give 17. -1 is a single character without a code, -2
// a text that is not exactly one character; OnKeyDown treats the two differently.
int IGraphicsView::MapKey(const PlatformKeyEvent &event)
{
    // The keys without a character of their own are tested first.
    switch (event.key)
    {
    case kPlatformKeySpace:
        return 0;
    case kPlatformKeyUp:
        return 1;
    case kPlatformKeyDown:
        return 2;
    case kPlatformKeyLeft:
        return 3;
    case kPlatformKeyRight:
        return 4;
    default:
        break;
    }
    if (countChars(event.text) != 1)
        return -2;
    // One character may still be several bytes. The first byte of such a sequence lies outside the
    // ASCII ranges below, so it ends in -1.
    const char c = event.text[0];
    if (c >= '0' && c <= '9')
        return 5 + (c - '0');
    if (c >= 'A' && c <= 'Z')
        return 15 + (c - 'A');
    if (c >= 'a' && c <= 'z')
        return 15 + (c - 'a');
    return -1;
}

// Makes exactly one entry for each item, separators included, at the same index. CreateIPopupMenu
// depends on this when it follows the chosen indices back through the menu model, so no item may
// be skipped or reordered here.
std::vector<PlatformMenuItem> IGraphicsView::BuildMenu(const IPopupMenu &menu)
{
    std::vector<PlatformMenuItem> items;
    const int prefix = menu.GetPrefix();
    for (int i = 0; i < menu.GetNItems(); i++)
    {
        const IPopupMenuItem *item = menu.GetItem(i);
        PlatformMenuItem entry;
        char number[16] = "";
        // The number is the item's position, and separators use one up: with prefix 2, an item, a
        // separator and an item show as 01 and 03.
        if (prefix == 1)
            std::snprintf(number, sizeof number, "%1d: ", i + 1);
        else if (prefix == 2)
            std::snprintf(number, sizeof number, "%02d: ", i + 1);
        else if (prefix == 3)
            std::snprintf(number, sizeof number, "%03d: ", i + 1);
        entry.title = std::string(number) + item->GetText();

        // Tested before the separator flag, so an item with a submenu is shown as a submenu even
        // if it is also marked as a separator.
        if (item->GetSubmenu())
        {
            entry.kind = PlatformMenuItem::kSubmenu;
            entry.submenu = BuildMenu(*item->GetSubmenu());
        }
        else if (item->GetIsSeparator())
        {
            entry.kind = PlatformMenuItem::kSeparator;
            entry.title.clear();
        }
        else
        {
            entry.kind = PlatformMenuItem::kAction;
            entry.indent = item->GetIsTitle() ? 1 : 0;
            entry.checked = item->GetChecked();
            entry.enabled = item->GetEnabled();
        }
        items.push_back(std::move(entry));
    }
    return items;
}

void IGraphicsView::GetMouseXY(double x, double y, int *px, int *py)
{
    const double s = Scale();
    // Scaled first, truncated next, shifted last, so the offset is in bitmap pixels at either
    // scale. The result is kept because key events carry no position and OnKeyDown sends this one.
    mPrevX = toInt(x * s) - kPointerOffset;
    mPrevY = toInt(y * s) - kPointerOffset;
    *px = mPrevX;
    *py = mPrevY;
}

IMouseMod IGraphicsView::Modifiers(unsigned bits, bool rightButton) const
{
    IMouseMod mod;
    // Means that the event is not a right-button one, not that a button is held: moves and wheel
    // turns set it too. With the command modifier a left press has both button flags set.
    mod.mLeftButton = !rightButton;
    mod.mRightButton = rightButton || (bits & kPlatformModCommand) != 0;
    mod.mShift = (bits & kPlatformModShift) != 0;
    mod.mControl = (bits & kPlatformModControl) != 0;
    mod.mAlt = (bits & kPlatformModAlt) != 0;
    return mod;
}

int IGraphicsView::CountClick(const PlatformMouseEvent &event)
{
    const int interval = mView ? mView->GetDoubleClickTime() : 400;
    const double distance = mView ? mView->GetDoubleClickDistance() : 5.0;
    // Each press is compared with the one before it, not with the first of the series. The
    // unsigned difference survives a wrap of a 32-bit millisecond clock: from 0xFFFFFFF0 to 0x10
    // is 32 ms. The distance is checked per axis, so the allowed area is a square.
    const bool series = mClickCount > 0 && event.button == mClickButton &&
                        uint32_t(event.timeMs - mClickTime) <= uint32_t(interval < 0 ? 0 : interval) &&
                        std::fabs(event.x - mClickX) <= distance && std::fabs(event.y - mClickY) <= distance;
    mClickCount = series ? mClickCount + 1 : 1;
    mClickButton = event.button;
    mClickTime = event.timeMs;
    mClickX = event.x;
    mClickY = event.y;
    return mClickCount;
}

// ---- Events ----

void IGraphicsView::OnPaint(const PlatformRect &area)
{
    // Not a busy handler: a paint is where a waiting rebuild happens.
    if (!mGraphics)
        return;
    // A BusyScope here would make CheckScale defer the rebuild on every paint, and leaving the
    // scope would then request another full paint, without end. The area is converted at the scale
    // in force before the drawing, which may change it.
    IRECT rect = ToPixelRect(area, Scale());
    (void)mGraphics->Draw(&rect);   // a frame that could not be shown is drawn again at the next expose
}

void IGraphicsView::OnTimer()
{
    BusyScope busy(this);
    if (!mGraphics || !mTimerRunning || !mView)
        return;
    // Nothing is drawn here; the dirty pixels are only handed to the platform as an area to
    // repaint.
    IRECT dirty;
    if (mGraphics->IsDirty(&dirty))
        mView->Invalidate(ToViewRect(dirty, Scale()));
}

void IGraphicsView::OnMouseDown(const PlatformMouseEvent &event)
{
    BusyScope busy(this);
    if (!mGraphics || event.button == kPlatformButtonOther)
        return;
    // Counted before the buttons are told apart, so a right press between two left ones breaks the
    // double click.
    const int clicks = CountClick(event);
    // Set before the press is passed on, because a control may run a nested loop from it, and
    // drags arriving there need this origin.
    mDragX = event.x;
    mDragY = event.y;
    mHaveDragOrigin = true;
    int x, y;
    GetMouseXY(event.x, event.y, &x, &y);
    if (event.button == kPlatformButtonRight)
    {
        IMouseMod mod = Modifiers(event.modifiers, true);
        mGraphics->OnMouseDown(x, y, &mod);
        return;
    }
    IMouseMod mod = Modifiers(event.modifiers, false);
    // The count does not restart after two, so the third and later presses of a quick series are
    // double clicks as well.
    if (clicks < 2)
        mGraphics->OnMouseDown(x, y, &mod);
    else
        mGraphics->OnMouseDblClick(x, y, &mod);
}

void IGraphicsView::OnMouseUp(const PlatformMouseEvent &event)
{
    BusyScope busy(this);
    if (!mGraphics || event.button == kPlatformButtonOther)
        return;
    mHaveDragOrigin = false;
    int x, y;
    GetMouseXY(event.x, event.y, &x, &y);
    IMouseMod mod = Modifiers(event.modifiers, event.button == kPlatformButtonRight);
    mGraphics->OnMouseUp(x, y, &mod);
}

void IGraphicsView::OnMouseDrag(const PlatformMouseEvent &event)
{
    BusyScope busy(this);
    if (!mGraphics || event.button == kPlatformButtonOther)
        return;
    // A drag without a press seen here starts from its own position, so its first movement is 0
    // instead of a jump from an old origin.
    if (!mHaveDragOrigin)
    {
        mDragX = event.x;
        mDragY = event.y;
        mHaveDragOrigin = true;
    }
    // The movement since the press or the previous drag, in thousandths of a point, dY positive
    // downwards. Kept up to date while a text field swallows the drag, so that no jump follows.
    const int dX = thousandths(event.x - mDragX);
    // Movements stay in view points whatever the display scale, unlike x and y below: from 10.0 to
    // 10.25 gives 250.
    const int dY = thousandths(event.y - mDragY);
    mDragX = event.x;
    mDragY = event.y;
    if (mTextEntryOpen)
        return;
    int x, y;
    GetMouseXY(event.x, event.y, &x, &y);
    IMouseMod mod = Modifiers(event.modifiers, event.button == kPlatformButtonRight);
    mGraphics->OnMouseDrag(x, y, dX, dY, &mod);
}

void IGraphicsView::OnMouseMove(const PlatformMouseEvent &event)
{
    BusyScope busy(this);
    if (!mGraphics)
        return;
    int x, y;
    GetMouseXY(event.x, event.y, &x, &y);
    IMouseMod mod = Modifiers(event.modifiers, false);
    mGraphics->OnMouseOver(x, y, &mod);
}

void IGraphicsView::OnMouseWheel(const PlatformWheelEvent &event)
{
    BusyScope busy(this);
    if (!mGraphics)
        return;
    EndUserInput();   // the wheel ends an edit without applying it
    int x, y;
    GetMouseXY(event.x, event.y, &x, &y);
    IMouseMod mod = Modifiers(event.modifiers, false);
    mGraphics->OnMouseWheel(x, y, &mod, thousandths(event.steps));
}

bool IGraphicsView::OnKeyDown(const PlatformKeyEvent &event)
{
    BusyScope busy(this);
    if (!mGraphics)
        return false;
    const int key = MapKey(event);
    // Reported as taken although the host never sees it, whereas a single character without a code
    // is reported as not taken.
    if (key == -2)
        return true;   // not one character: dropped
    if (key < 0)
        return false;
    const bool taken = mGraphics->OnKeyDown(mPrevX, mPrevY, key);
    return taken;
}

// ---- Text field ----

void IGraphicsView::CreateTextEntry(IControl *control, IParam *param, const IText &style, const char *text,
                                    const IRECT &rect)
{
    if (!control || mTextEntryOpen || !mView)
        return;
    PlatformTextEntry entry;
    entry.rect = ToViewRect(rect, Scale());
    entry.fontName = style.mFontName;
    // Nine tenths of the style's size, truncated: 14 becomes 12.
    entry.fontSize = int(style.mSize * 0.9);
    entry.align = (style.mAlign >= 0 && style.mAlign <= 2) ? style.mAlign : -1;
    const IColor &fg = style.mEntryForeground, &bg = style.mEntryBackground;
    entry.foreground[0] = fg.mRed / 255.0;
    entry.foreground[1] = fg.mGreen / 255.0;
    entry.foreground[2] = fg.mBlue / 255.0;
    entry.foreground[3] = fg.mAlpha / 255.0;
    entry.background[0] = bg.mRed / 255.0;
    entry.background[1] = bg.mGreen / 255.0;
    entry.background[2] = bg.mBlue / 255.0;
    entry.background[3] = bg.mAlpha / 255.0;
    entry.text = text ? text : "";
    if (!mView->OpenTextEntry(entry))
        return;

    // The editing state is set only once the platform has opened the field, so a failed attempt
    // leaves no control recorded.
    mTextEntryOpen = true;
    mEdControl = control;
    mEdParam = param;
    // Without a parameter the field takes free text: neither the character set nor the length
    // limit applies.
    mFilterActive = param != nullptr;
    mFilterChars = param ? filterFor(param->mKind) : "";
    mFilterMaxLength = param ? control->mEntryMaxLength : 0;
}

void IGraphicsView::EndUserInput()
{
    if (!mTextEntryOpen)
        return;
    // Cleared before the platform closes its field, so that an end or cancel reported during the
    // closing finds no open field and applies nothing.
    mTextEntryOpen = false;
    mEdControl = nullptr;
    mEdParam = nullptr;
    mFilterActive = false;
    if (mView)
        mView->CloseTextEntry();
}

bool IGraphicsView::OnTextEntryInsert(const std::string &current, int /*position*/, const std::string &inserted)
{
    BusyScope busy(this);
    // Only insertions are tested, by their characters and the length they lead to (where they go
    // does not matter): a text longer than the limit (a long value to begin with) can always be
    // shortened.
    if (!mTextEntryOpen || !mFilterActive)
        return true;
    // One unsuitable character refuses the whole insertion; nothing is filtered out of it.
    for (unsigned char c : inserted)
        if (c >= 0x80 || mFilterChars.find(char(c)) == std::string::npos)
            return false;
    // A limit of 0 or less means none. With a limit of 5, adding "07" to "12.5" would make 6
    // characters and is refused.
    return mFilterMaxLength <= 0 || countChars(current) + countChars(inserted) <= mFilterMaxLength;
}

void IGraphicsView::OnTextEntryEnd(const std::string &text)
{
    BusyScope busy(this);
    if (!mTextEntryOpen)
        return;
    // Copied first, since applying the text can lead back to EndUserInput, which clears both
    // members. The busy scope holds off a scale rebuild that would delete the control meanwhile.
    IControl *control = mEdControl;
    IParam *param = mEdParam;
    if (mGraphics)
    {
        if (param)
            mGraphics->SetFromStringAfterPrompt(control, param, text.c_str());
        else
            control->TextFromTextEntry(text.c_str());
    }
    EndUserInput();
    if (mView)
        mView->InvalidateAll();
}

void IGraphicsView::OnTextEntryCancel()
{
    BusyScope busy(this);
    if (!mTextEntryOpen)
        return;
    EndUserInput();
    if (mView)
        mView->InvalidateAll();
}

// ---- Popup menu, file dialog, tool tips ----

IPopupMenu *IGraphicsView::CreateIPopupMenu(IPopupMenu *menu, const IRECT &rect)
{
    BusyScope busy(this);
    if (!menu || !mView)
        return nullptr;
    const std::vector<PlatformMenuItem> items = BuildMenu(*menu);
    // The menu opens 4 points below the view rectangle, which already reaches one point below the
    // control; view points need no further scaling.
    const PlatformRect r = ToViewRect(rect, Scale());
    // Holds one index per menu level, outermost first: {2, 0} is the first item in the submenu of
    // the third item.
    std::vector<int> path;
    if (!mView->PopupMenu(items, r.x, r.y + r.h + 4.0, &path) || path.empty())
        return nullptr;

    IPopupMenu *model = menu;
    for (size_t level = 0; level + 1 < path.size(); level++)
    {
        const IPopupMenuItem *item = model->GetItem(path[level]);
        model = item ? item->GetSubmenu() : nullptr;
        if (!model)
            return nullptr;
    }
    const int index = path.back();
    if (index < 0 || !model->GetItem(index))
        return nullptr;
    // The choice is recorded in the menu that holds the item, and that menu is returned, which may
    // be a submenu of the one passed in. A cancelled or invalid choice returns null and leaves the
    // menus unmarked.
    model->SetChosenItemIdx(index);
    return model;
}

bool IGraphicsView::RunFileDialog(const PlatformFileRequest &request, std::string *path)
{
    // The dialog runs its own event loop, so the window may be closed meanwhile; the scope keeps
    // this object until the call has returned.
    BusyScope busy(this);
    if (!mView || !path)
        return false;
    const bool chosen = mView->RunFileDialog(request, path);
    return chosen;
}

void IGraphicsView::ClearToolTips()
{
    if (mView)
        mView->ClearToolTips();
}

// Registers an area only. The text is looked up by GetToolTipText from the control hovered at that
// time, so a changed text needs no new registration.
void IGraphicsView::RegisterToolTip(const IRECT &rect)
{
    if (mView)
        mView->AddToolTip(ToViewRect(rect, Scale()));
}

std::string IGraphicsView::GetToolTipText()
{
    if (!mGraphics)
        return std::string();
    const IControl *control = mGraphics->GetControl(mGraphics->GetHoveredControl());
    return control ? control->mToolTip : std::string();
}

void IGraphicsView::OnViewRemoved()
{
    BusyScope busy(this);
    EndUserInput();
    if (IGraphicsLinux *graphics = mGraphics)
    {
        // Cleared before CloseWindow, so this object no longer refers to the host while being
        // released, and LeaveBusy will not call it. The local copy is what still reaches the host.
        mGraphics = nullptr;
        // The host lets go of the view; being busy, it deletes itself when this handler returns.
        graphics->CloseWindow();
    }
}
