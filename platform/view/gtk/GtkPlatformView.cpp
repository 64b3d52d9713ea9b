/*
 * Shows a client's 32-bit bitmap in a GTK 3 drawing area and turns GTK signals into calls on that
 * client. An overlay widget holds the drawing area and, once an edit has been opened, a text entry
 * placed over it. A paint starts in the draw handler, which lends its cairo context to the
 * client's Present call and fills black when no bitmap was shown. Menus and file dialogs run
 * nested main loops on the caller's stack, so the view may be deleted before they return; a weak
 * pointer to a shared flag tells them, and the flag is the first thing the destructor drops. Calls
 * that would reach GTK after the widget tree was destroyed are held back by a removed flag.
 */
#include "platform/view/gtk/GtkPlatformView.h"

#include "platform/bitmap/lice_bitmap.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// ---- Small helpers ----

unsigned modifierBits(GdkModifierType state)
{
    // Super arrives as a real modifier (Mod4 on X11); the keymap names it.
    GdkModifierType virtualState = state;
    // Without a display the state is used as it came, and Super is then seen only if the event
    // carried its virtual bit itself.
    if (GdkDisplay *display = gdk_display_get_default())
        gdk_keymap_add_virtual_modifiers(gdk_keymap_get_for_display(display), &virtualState);
    unsigned bits = 0;
    if (state & GDK_SHIFT_MASK)
        bits |= kPlatformModShift;
    if (state & GDK_CONTROL_MASK)
        bits |= kPlatformModControl;
    if (state & GDK_MOD1_MASK)
        bits |= kPlatformModAlt;
    // Tested on the copy the keymap extended; the other three are real modifier bits and are read
    // from the event's own state.
    if (virtualState & GDK_SUPER_MASK)
        bits |= kPlatformModCommand;
    return bits;
}

// A press or release: its button, position [points], time stamp and modifiers.
PlatformMouseEvent buttonEvent(const GdkEventButton *event)
{
    PlatformMouseEvent e;
    // GDK numbers the buttons 1 left, 2 middle, 3 right, so the middle button and those from 4 up
    // fall through to the last case.
    e.button = event->button == GDK_BUTTON_PRIMARY     ? kPlatformButtonLeft
               : event->button == GDK_BUTTON_SECONDARY ? kPlatformButtonRight
                                                       : kPlatformButtonOther;
    e.x = event->x;
    e.y = event->y;
    e.timeMs = event->time;
    e.modifiers = modifierBits(GdkModifierType(event->state));
    return e;
}

// A number for CSS, with a dot whatever the locale.
std::string cssNumber(double v)
{
    char text[32];
    // to_chars ignores the locale, where printf could write a decimal comma that CSS would read as
    // a separator. It writes no terminating zero, so the string is cut at result.ptr. The caller
    // passes 0 .. 1, at most five characters: 0.5 gives "0.500".
    const auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 3);
    return std::string(text, result.ptr);
}

// Builds a CSS rgba() value: red, green and blue as whole numbers 0 .. 255, alpha as a fraction.
// Components outside 0 .. 1 are clamped first. For example {1, 0.5, 0, 1} gives
// "rgba(255,128,0,1.000)", since 0.5 * 255 = 127.5 rounds away from zero to 128.
std::string cssColour(const double rgba[4])
{
    auto channel = [](double v) { return std::to_string(int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0))); };
    return "rgba(" + channel(rgba[0]) + "," + channel(rgba[1]) + "," + channel(rgba[2]) + "," +
           cssNumber(std::clamp(rgba[3], 0.0, 1.0)) + ")";
}

// The face of the editor's font name on this system, safe inside a quoted CSS string.
std::string fontFamily(const std::string &name)
{
    // Two names are mapped to fonts of the DejaVu family, whatever their case; any other name goes
    // through the filter below.
    if (g_ascii_strcasecmp(name.c_str(), "Monaco") == 0)
        return "DejaVu Sans Mono";
    if (g_ascii_strcasecmp(name.c_str(), "Helvetica") == 0)
        return "DejaVu Sans";
    // StyleEntry puts the result between double quotes inside a rule, so characters that could end
    // the string, the declaration or the block are dropped. A name of which nothing is left falls
    // back to the default face, because an empty family would name no font.
    std::string family;
    for (char c : name)
        if (c != '"' && c != '\\' && c != '\n' && c != ';' && c != '}' && c != '{')
            family += c;
    return family.empty() ? "DejaVu Sans" : family;
}

// True for anything stat can reach, folders included. A link is followed, so one whose target is
// missing counts as not existing, as does a path that may not be searched.
bool fileExists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The start folder of a file dialog is checked with this, so that a plain file or a stale path
// leaves the dialog at its own choice.
bool isFolder(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The text with ASCII letters in lower case.
std::string asciiLower(const char *text)
{
    // Bytes outside ASCII are left as they are, which keeps UTF-8 sequences whole. The copy is
    // GLib's and has to go back through g_free.
    gchar *lowered = g_ascii_strdown(text, -1);
    std::string result = lowered;
    g_free(lowered);
    return result;
}

// Compares exactly, case included; a caller that wants to ignore case lowers both sides first. The
// length test comes first because the unsigned subtraction would wrap for a text shorter than the
// tail. An empty tail matches any text.
bool endsWith(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Lets unique_ptr hold a cairo surface: the reference returned by the create call is given back
// when the pointer is reset.
struct CairoSurfaceDeleter
{
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
// Gives back one reference, which need not be the last: a widget that its container still holds
// lives on. Each pointer using this must therefore have taken a reference of its own.
struct GObjectDeleter
{
    void operator()(gpointer o) const { g_object_unref(o); }
};
// The popup's loop is held by this on the stack of PopupMenu, so it is released on every way out,
// also when the view was deleted while the loop ran.
struct MainLoopDeleter
{
    void operator()(GMainLoop *l) const { g_main_loop_unref(l); }
};

// What a popup's items report back while it runs, and the loop its closing ends; it outlives
// the menu's handlers, which the view may not.
struct PopupState
{
    std::vector<int> chosen;   // the path of the activated item
    // Set together with chosen. A menu closed without a choice leaves it false, and that is how
    // PopupMenu tells the two endings apart.
    bool activated = false;
    GMainLoop *loop = nullptr; // the popup's nested loop; not owned
};

// ---- The view ----

class GtkPlatformView final : public PlatformView
{
public:
    GtkPlatformView(PlatformViewClient *client, double width, double height);
    ~GtkPlatformView() override;
    GtkPlatformView(const GtkPlatformView &) = delete;
    GtkPlatformView &operator=(const GtkPlatformView &) = delete;

    // Puts the overlay into parent, which has to be a GtkWidget when it is not null. False when
    // the widget is no container; CreateView then deletes the view.
    [[nodiscard]] bool Attach(void *parent);

    // The overlay, not the drawing area: the text entry is a child of the overlay too, so whoever
    // places the view must move both together.
    void *GetNativeHandle() override { return mOverlay.get(); }
    double GetScale() override;
    void SetSize(double width, double height) override;
    void Present(const LICE_IBitmap &bitmap, double bitmapScale, const PlatformRect &area) override;
    void Invalidate(const PlatformRect &rect) override;
    void InvalidateAll() override;
    bool StartTimer(double interval) override;
    void StopTimer() override;
    bool OpenTextEntry(const PlatformTextEntry &entry) override;
    void CloseTextEntry() override;
    bool PopupMenu(const std::vector<PlatformMenuItem> &items, double x, double y,
                   std::vector<int> *chosenPath) override;
    bool RunFileDialog(const PlatformFileRequest &request, std::string *path) override;
    void ClearToolTips() override;
    void AddToolTip(const PlatformRect &rect) override;
    int GetDoubleClickTime() override;
    double GetDoubleClickDistance() override;

private:
    // ---- GTK signal handlers (main thread). Each calls the client last. ----
    static gboolean onDraw(GtkWidget *widget, cairo_t *cr, GtkPlatformView *self);
    static gboolean onButtonPress(GtkWidget *widget, GdkEventButton *event, GtkPlatformView *self);
    static gboolean onButtonRelease(GtkWidget *widget, GdkEventButton *event, GtkPlatformView *self);
    static gboolean onMotion(GtkWidget *widget, GdkEventMotion *event, GtkPlatformView *self);
    static gboolean onScroll(GtkWidget *widget, GdkEventScroll *event, GtkPlatformView *self);
    static gboolean onKeyPress(GtkWidget *widget, GdkEventKey *event, GtkPlatformView *self);
    static gboolean onQueryToolTip(GtkWidget *widget, gint x, gint y, gboolean keyboard, GtkTooltip *tooltip,
                                   GtkPlatformView *self);
    static void onScaleChanged(GObject *object, GParamSpec *, GtkPlatformView *self);
    static void onMap(GtkWidget *widget, GtkPlatformView *self);
    static void onDestroy(GtkWidget *widget, GtkPlatformView *self);
    static gboolean onChildPosition(GtkOverlay *overlay, GtkWidget *child, GdkRectangle *allocation,
                                    GtkPlatformView *self);
    static gboolean onTimer(gpointer data);
    static void onEntryInsert(GtkEditable *editable, gchar *text, gint length, gint *position, GtkPlatformView *self);
    static void onEntryActivate(GtkEntry *entry, GtkPlatformView *self);
    static gboolean onEntryKeyPress(GtkWidget *widget, GdkEventKey *event, GtkPlatformView *self);
    static void onWindowFocus(GtkWindow *window, GtkWidget *focus, GtkPlatformView *self);

    // Makes the entry and its style provider at the first edit and keeps them for later ones;
    // further calls return at once.
    [[nodiscard]] bool EnsureEntry();
    void StyleEntry(const PlatformTextEntry &entry);
    // Hides the field and gives the focus back to the drawing area; reports nothing.
    void HideEntry();
    // The user ended the edit: the field goes, then the client hears of its text.
    void EndEditing();
    // The user cancelled the edit (Escape): the field goes, then the client hears that it went.
    void CancelEditing();
    // Watching and unwatching come in pairs around an edit: OpenTextEntry starts it, HideEntry,
    // onDestroy or the destructor ends it. Both may be called repeatedly.
    void WatchWindowFocus();
    void UnwatchWindowFocus();
    GtkWindow *Toplevel() const;
    GtkWidget *BuildMenu(const std::vector<PlatformMenuItem> &items, const std::vector<int> &prefix,
                         PopupState *state);
    bool ConfirmOverwrite(GtkWindow *parent, const std::string &path);
    // Runs the popup's nested main loop until it quits (the menu closing, or QuitModal); false
    // when the view went meanwhile.
    [[nodiscard]] bool RunModal(GMainLoop *loop);
    void QuitModal();

    PlatformViewClient *mClient;                                   // not owned
    std::unique_ptr<GtkWidget, GObjectDeleter> mOverlay;           // our reference: the native handle
    std::unique_ptr<GtkWidget, GObjectDeleter> mArea;              // the drawing area (referenced)
    std::unique_ptr<GtkWidget, GObjectDeleter> mEntry;             // the text field, made on first use
    std::unique_ptr<GtkCssProvider, GObjectDeleter> mEntryStyle;   // its font and colours
    std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter> mImage;  // the bitmap in cairo's byte order
    // RunModal saves the former value and puts it back, so nested popups form a stack whose
    // innermost loop is the one stored here.
    GMainLoop *mModalLoop = nullptr;     // the nested loop of a popup menu; not owned
    // RunFileDialog holds a reference while this is set, so the pointer stays valid even if GTK
    // destroys the dialog first.
    GtkWidget *mDialog = nullptr;        // the file dialog running, else null; not owned
    GtkWindow *mFocusWindow = nullptr;   // the window watched for focus moves (weak pointer)
    gulong mFocusHandler = 0;            // its "set-focus" handler
    // Set by onDraw just around OnPaint. Present does nothing while it is null, which is what
    // limits it to a paint.
    cairo_t *mPaintContext = nullptr;    // the context of the paint in progress, else null
    bool mPresented = false;             // the paint in progress showed a bitmap
    guint mTimer = 0;                    // GLib source of the timer; 0 none
    PlatformRect mEntryRect;             // the field's frame [points]
    bool mEditing = false;               // the field is open
    bool mRemoved = false;               // GTK destroyed the view
    std::vector<PlatformRect> mToolTips; // tool-tip regions [points]
    std::shared_ptr<bool> mAlive;        // expires with the view; nested loops check it
};

// Builds the widget tree and connects the handlers with this as their data. The object must
// therefore stay at one address, and the destructor has to disconnect them all. The view is not in
// any parent yet; Attach does that.
GtkPlatformView::GtkPlatformView(PlatformViewClient *client, double width, double height)
    : mClient(client), mAlive(std::make_shared<bool>(true))
{
    GtkWidget *overlay = gtk_overlay_new();
    // A new widget has a floating reference. Sinking it here makes it ours, so the overlay
    // survives being removed from its parent or destroyed with its window.
    mOverlay.reset(GTK_WIDGET(g_object_ref_sink(overlay)));
    GtkWidget *area = gtk_drawing_area_new();
    // The floating reference is left for the container to sink in the next step; this one is an
    // extra, so mArea.get() stays a valid object after GTK has destroyed the tree.
    mArea.reset(GTK_WIDGET(g_object_ref(area)));
    gtk_container_add(GTK_CONTAINER(overlay), area);
    gtk_widget_set_can_focus(area, TRUE);
    // A drawing area hears of no pointer or key input until it asks. With the smooth mask, devices
    // that support it send fractional deltas instead of up and down steps; onScroll handles both
    // kinds.
    gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                    GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK);
    // Needs mArea, so it has to follow the creation of the drawing area.
    SetSize(width, height);

    g_signal_connect(area, "draw", G_CALLBACK(onDraw), this);
    g_signal_connect(area, "button-press-event", G_CALLBACK(onButtonPress), this);
    g_signal_connect(area, "button-release-event", G_CALLBACK(onButtonRelease), this);
    g_signal_connect(area, "motion-notify-event", G_CALLBACK(onMotion), this);
    g_signal_connect(area, "scroll-event", G_CALLBACK(onScroll), this);
    g_signal_connect(area, "key-press-event", G_CALLBACK(onKeyPress), this);
    g_signal_connect(area, "query-tooltip", G_CALLBACK(onQueryToolTip), this);
    g_signal_connect(area, "notify::scale-factor", G_CALLBACK(onScaleChanged), this);
    g_signal_connect(area, "map", G_CALLBACK(onMap), this);
    g_signal_connect(overlay, "destroy", G_CALLBACK(onDestroy), this);
    g_signal_connect(overlay, "get-child-position", G_CALLBACK(onChildPosition), this);
    gtk_widget_show_all(overlay);
}

bool GtkPlatformView::Attach(void *parent)
{
    // Without a parent the view stays unplaced and that counts as success: the owner can place the
    // native handle itself.
    if (!parent)
        return true;
    GtkWidget *container = GTK_WIDGET(parent);
    // A GtkFixed is a GtkContainer as well, so it is tested first, to be given an explicit
    // position at its top left corner.
    if (GTK_IS_FIXED(container))
        gtk_fixed_put(GTK_FIXED(container), mOverlay.get(), 0, 0);
    else if (GTK_IS_CONTAINER(container))
        gtk_container_add(GTK_CONTAINER(container), mOverlay.get());
    else
        return false;
    return true;
}

// Takes the view down, possibly from inside one of its own handlers or from a client call made by
// a nested loop. The handlers are disconnected before the overlay is destroyed, so this
// destruction does not come back through onDestroy and the client hears no OnViewRemoved.
GtkPlatformView::~GtkPlatformView()
{
    // Comes first: the steps below end nested loops, and the code waiting behind those loops looks
    // at this flag before it touches a member.
    mAlive.reset();
    StopTimer();
    // Only asks the loop to stop. RunModal returns later, when the stack has unwound to it, and
    // finds the flag expired.
    QuitModal();
    if (mDialog)
        gtk_widget_destroy(mDialog);   // ends its loop; the caller finds the view gone
    UnwatchWindowFocus();
    g_signal_handlers_disconnect_by_data(mArea.get(), this);
    g_signal_handlers_disconnect_by_data(mOverlay.get(), this);
    if (mEntry)
        g_signal_handlers_disconnect_by_data(mEntry.get(), this);
    // After onDestroy the widgets are already destroyed and just our references are left, which
    // the members release.
    if (!mRemoved)
        gtk_widget_destroy(mOverlay.get());   // takes it out of its parent
}

GtkWindow *GtkPlatformView::Toplevel() const
{
    // For a widget that is in no window GTK returns its topmost ancestor, which may be the overlay
    // itself, hence the test that it really is a toplevel window. Null is an ordinary result here,
    // and callers allow for it.
    GtkWidget *top = gtk_widget_get_toplevel(mOverlay.get());
    return top && gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// ---- Surface, size, paint ----

double GtkPlatformView::GetScale()
{
    // Until the area is realized it has no window on a screen and its scale would be a guess, so 0
    // reports that there is none yet.
    if (mRemoved || !gtk_widget_get_realized(mArea.get()))
        return 0.0;
    return gtk_widget_get_scale_factor(mArea.get());
}

void GtkPlatformView::SetSize(double width, double height)
{
    const int w = int(std::lround(std::max(width, 0.0)));
    const int h = int(std::lround(std::max(height, 0.0)));
    // A size request is a minimum: the parent may still give the area more room. Sizes are rounded
    // to whole points and negative ones count as 0, because GTK gives -1 a meaning of its own (no
    // request).
    gtk_widget_set_size_request(mArea.get(), w, h);
}

gboolean GtkPlatformView::onDraw(GtkWidget *, cairo_t *cr, GtkPlatformView *self)
{
    double x1, y1, x2, y2;
    // The extents are in the context's user space, which is view points, so they can go to the
    // client unconverted.
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    const PlatformRect area{x1, y1, x2 - x1, y2 - y1};
    self->mPaintContext = cr;
    self->mPresented = false;
    // OnPaint may delete the view. The weak pointer lives on this stack, so it can still be asked
    // afterwards when self can not.
    std::weak_ptr<bool> alive = self->mAlive;
    self->mClient->OnPaint(area);
    if (alive.expired())
        return TRUE;
    // The context belongs to GTK and ends with this signal; clearing it turns a later Present into
    // a no-op.
    self->mPaintContext = nullptr;
    if (!self->mPresented)
    {
        // Opaque even before the client has a bitmap.
        cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
        cairo_paint(cr);
    }
    return TRUE;
}

// Converts the painted part of the bitmap into a cairo image and draws that image into the running
// paint. Every early return leaves mPresented false, and onDraw then fills the area black.
void GtkPlatformView::Present(const LICE_IBitmap &bitmap, double bitmapScale, const PlatformRect &area)
{
    cairo_t *cr = mPaintContext;
    const LICE_pixel *bits = bitmap.getBits();
    const int width = bitmap.getWidth(), height = bitmap.getHeight(), span = bitmap.getRowSpan();
    // The scale test is written as a negation so that a NaN is turned away as well.
    if (!cr || !bits || width <= 0 || height <= 0 || !(bitmapScale > 0.0))
        return;

    // The image is kept between paints and remade when the bitmap's size changes. Its pixels
    // outside the area being painted may be old, but the clip set below keeps them off the screen.
    if (!mImage || cairo_image_surface_get_width(mImage.get()) != width ||
        cairo_image_surface_get_height(mImage.get()) != height)
    {
        mImage.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
        if (cairo_surface_status(mImage.get()) != CAIRO_STATUS_SUCCESS)
        {
            mImage.reset();
            return;
        }
    }

    // Only the pixels under the painted area are converted.
    double x1, y1, x2, y2;
    cairo_save(cr);
    cairo_rectangle(cr, area.x, area.y, area.w, area.h);
    cairo_clip(cr);
    // Read back after clipping, so the extents are the part that area and the paint's own clip
    // have in common. When they share nothing, the extents are empty and no pixel is converted.
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    // Rounded outwards so that a pixel touched in part is converted too: at scale 2, 10.5 .. 20.3
    // points become columns 21 .. 40, with right = 41. Clamping to the bitmap keeps the loops
    // inside both buffers when the view is larger than the bitmap.
    const int left = std::clamp(int(std::floor(x1 * bitmapScale)), 0, width);
    const int right = std::clamp(int(std::ceil(x2 * bitmapScale)), 0, width);
    const int top = std::clamp(int(std::floor(y1 * bitmapScale)), 0, height);
    const int bottom = std::clamp(int(std::ceil(y2 * bitmapScale)), 0, height);

    // Cairo requires a flush before its pixels are written directly and a dirty mark afterwards;
    // otherwise it may go on using a cached copy.
    cairo_surface_flush(mImage.get());
    unsigned char *data = cairo_image_surface_get_data(mImage.get());
    const int stride = cairo_image_surface_get_stride(mImage.get());
    for (int y = top; y < bottom; y++)
    {
        // A flipped bitmap stores its last row first, so row 0 of the view is then read from
        // height - 1. The span, not the width, leads from one row to the next.
        const LICE_pixel *src = bits + size_t(bitmap.isFlipped() ? height - 1 - y : y) * size_t(span);
        // The stride is in bytes, so the row is found on the byte pointer before the cast to
        // pixels. Source and image use the same column index x.
        uint32_t *dst = reinterpret_cast<uint32_t *>(data + size_t(y) * size_t(stride));
        for (int x = left; x < right; x++)
            dst[x] = __builtin_bswap32(src[x]);
    }
    cairo_surface_mark_dirty_rectangle(mImage.get(), left, top, right - left, bottom - top);
    // One image pixel then measures 1 / bitmapScale points: an 800 pixel wide bitmap at scale 2
    // covers 400 points.
    cairo_surface_set_device_scale(mImage.get(), bitmapScale, bitmapScale);

    double deviceScaleX = 1.0, deviceScaleY = 1.0;
    // The target's scale tells whether bitmap and device pixels coincide. If they do, nearest
    // sampling copies them unblurred; if not, the bitmap is resampled with the smoother filter.
    cairo_surface_get_device_scale(cairo_get_target(cr), &deviceScaleX, &deviceScaleY);
    cairo_set_source_surface(cr, mImage.get(), 0.0, 0.0);
    cairo_pattern_set_filter(cairo_get_source(cr),
                             deviceScaleX == bitmapScale ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    // Replaces what is there instead of blending, so the view stays opaque whatever was drawn
    // beneath it.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    mPresented = true;
}

void GtkPlatformView::Invalidate(const PlatformRect &rect)
{
    if (mRemoved || !(rect.w > 0.0) || !(rect.h > 0.0))
        return;
    // Rounded outwards to whole points, so a partly covered edge is repainted too: x = 10.4 with w
    // = 5.2 ends at 15.6 and becomes x = 10, w = 6.
    const double x = std::floor(rect.x), y = std::floor(rect.y);
    const double w = std::ceil(rect.x + rect.w) - x, h = std::ceil(rect.y + rect.h) - y;
    // Keeps the conversions to int in range. The comparison is negated as a whole, so a NaN
    // coordinate also ends in a repaint of the entire view.
    if (!(w < 1e9 && h < 1e9 && std::fabs(x) < 1e9 && std::fabs(y) < 1e9))
    {
        InvalidateAll();
        return;
    }
    gtk_widget_queue_draw_area(mArea.get(), int(x), int(y), int(w), int(h));
}

void GtkPlatformView::InvalidateAll()
{
    if (!mRemoved)
        gtk_widget_queue_draw(mArea.get());
}

void GtkPlatformView::onScaleChanged(GObject *, GParamSpec *, GtkPlatformView *self) { self->InvalidateAll(); }

void GtkPlatformView::onMap(GtkWidget *widget, GtkPlatformView *self)
{
    // The view takes the keyboard when it appears, except during an edit, where moving the focus
    // would end the edit.
    if (!self->mEditing)
        gtk_widget_grab_focus(widget);
}

// Runs when GTK destroys the overlay, usually with its window. The C++ object stays until the
// client deletes it, which may happen inside OnViewRemoved, so that call has to be the last step.
void GtkPlatformView::onDestroy(GtkWidget *, GtkPlatformView *self)
{
    // GTK may emit "destroy" more than once for a widget; the client is told of the first.
    if (self->mRemoved)
        return;
    // Set before the steps below, so that HideEntry, Invalidate or a nested loop that wakes up
    // leaves the dying widgets alone.
    self->mRemoved = true;
    self->mEditing = false;   // the window's destruction ends no edit
    self->StopTimer();
    self->QuitModal();
    self->UnwatchWindowFocus();
    self->mClient->OnViewRemoved();
}

// ---- Timer ----

bool GtkPlatformView::StartTimer(double interval)
{
    // The running timer is stopped even when the new interval is then refused, so after a false
    // return no timer is running.
    StopTimer();
    // Refuses zero, negative and NaN intervals and those above an hour, which also keeps the
    // millisecond count well inside a guint.
    if (mRemoved || !(interval > 0.0) || interval > 3600.0)
        return false;
    // Rounded to whole milliseconds, with at least 1: an interval of 1/60 s gives 17 ms, and
    // 0.0001 s gives 1 ms instead of a source that is always ready.
    const guint ms = guint(std::max(1.0, std::round(interval * 1000.0)));
    mTimer = g_timeout_add(ms, onTimer, this);
    return mTimer != 0;
}

void GtkPlatformView::StopTimer()
{
    if (mTimer)
        g_source_remove(mTimer);
    // Cleared so that a second call does not remove a source id that is gone, or that GLib has
    // since given to another source.
    mTimer = 0;
}

gboolean GtkPlatformView::onTimer(gpointer data)
{
    // The client may stop the timer or delete the view inside; the source's own return value
    // then no longer matters.
    static_cast<GtkPlatformView *>(data)->mClient->OnTimer();
    return G_SOURCE_CONTINUE;
}

// ---- Mouse, wheel, keys ----

gboolean GtkPlatformView::onButtonPress(GtkWidget *widget, GdkEventButton *event, GtkPlatformView *self)
{
    // A double click arrives as press, release, press, double press, release. The double press
    // comes on top of the plain one, so swallowing it loses no click.
    if (event->type != GDK_BUTTON_PRESS)
        return TRUE;   // GTK's double and triple presses: the client counts clicks itself
    const PlatformMouseEvent e = buttonEvent(event);
    // A click in the view takes the focus, which ends an edit first, as it would elsewhere.
    std::weak_ptr<bool> alive = self->mAlive;
    // Moving the focus runs onWindowFocus, then EndEditing, so the client gets OnTextEntryEnd
    // before OnMouseDown. It may delete the view there, which is why the flag is checked before
    // self is used again.
    if (!gtk_widget_has_focus(widget))
        gtk_widget_grab_focus(widget);
    if (alive.expired())
        return TRUE;
    self->mClient->OnMouseDown(e);
    return TRUE;
}

gboolean GtkPlatformView::onButtonRelease(GtkWidget *, GdkEventButton *event, GtkPlatformView *self)
{
    self->mClient->OnMouseUp(buttonEvent(event));
    return TRUE;
}

gboolean GtkPlatformView::onMotion(GtkWidget *, GdkEventMotion *event, GtkPlatformView *self)
{
    PlatformMouseEvent e;
    e.x = event->x;
    e.y = event->y;
    e.timeMs = event->time;
    e.modifiers = modifierBits(GdkModifierType(event->state));
    const guint state = event->state;
    // With several buttons held, left wins over right and right over the others. With none held,
    // the motion is a hover and takes the last branch.
    if (state & GDK_BUTTON1_MASK)
        e.button = kPlatformButtonLeft;
    else if (state & GDK_BUTTON3_MASK)
        e.button = kPlatformButtonRight;
    else if (state & (GDK_BUTTON2_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK))
        e.button = kPlatformButtonOther;
    else
    {
        self->mClient->OnMouseMove(e);
        return TRUE;
    }
    self->mClient->OnMouseDrag(e);
    return TRUE;
}

gboolean GtkPlatformView::onScroll(GtkWidget *, GdkEventScroll *event, GtkPlatformView *self)
{
    PlatformWheelEvent e;
    e.x = event->x;
    e.y = event->y;
    e.modifiers = modifierBits(GdkModifierType(event->state));
    switch (event->direction)
    {
    case GDK_SCROLL_UP:
        e.steps = 1.0;
        break;
    case GDK_SCROLL_DOWN:
        e.steps = -1.0;
        break;
    case GDK_SCROLL_SMOOTH:
        // GDK counts downward deltas as positive while steps are positive upwards: a delta_y of
        // 0.25 becomes -0.25 steps.
        e.steps = -event->delta_y;
        break;
    default:
        break;
    }
    // Also ends smooth events without a vertical part, so the client is not called for a turn of
    // nothing.
    if (e.steps == 0.0)
        return TRUE;   // horizontal scrolling: the editor has none
    self->mClient->OnMouseWheel(e);
    return TRUE;
}

gboolean GtkPlatformView::onKeyPress(GtkWidget *, GdkEventKey *event, GtkPlatformView *self)
{
    // Shift, Control and the like pressed alone are not reported; their state comes with the next
    // key as modifier bits.
    if (event->is_modifier)
        return FALSE;
    PlatformKeyEvent e;
    switch (event->keyval)
    {
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
        e.key = kPlatformKeySpace;
        break;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        e.key = kPlatformKeyUp;
        break;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        e.key = kPlatformKeyDown;
        break;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        e.key = kPlatformKeyLeft;
        break;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        e.key = kPlatformKeyRight;
        break;
    default:
        break;
    }
    // Zero for keys without a character, such as the arrows, which leaves text empty. Space sets
    // both key and text.
    if (const gunichar c = gdk_keyval_to_unicode(event->keyval))
    {
        // g_unichar_to_utf8 writes up to 6 bytes and no terminator; the zeroed buffer of 8
        // supplies it.
        char utf8[8] = {};
        g_unichar_to_utf8(c, utf8);
        e.text = utf8;
    }
    e.modifiers = modifierBits(GdkModifierType(event->state));
    // Not taken: GTK passes the key on to the window (menus, accelerators, dialog keys).
    return self->mClient->OnKeyDown(e) ? TRUE : FALSE;
}

int GtkPlatformView::GetDoubleClickTime()
{
    // The value is kept if the property can not be read. It has to be a gint, since g_object_get
    // writes through the pointer by the property's type.
    gint ms = 400;
    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &ms, nullptr);
    return ms;
}

double GtkPlatformView::GetDoubleClickDistance()
{
    gint distance = 5;
    g_object_get(gtk_settings_get_default(), "gtk-double-click-distance", &distance, nullptr);
    return distance;
}

// ---- Text field ----

bool GtkPlatformView::EnsureEntry()
{
    if (mEntry)
        return true;
    GtkWidget *entry = gtk_entry_new();
    // Taken while the reference is still floating; the overlay sinks that one when the entry is
    // added below.
    mEntry.reset(GTK_WIDGET(g_object_ref(entry)));
    mEntryStyle.reset(gtk_css_provider_new());
    GtkStyleContext *context = gtk_widget_get_style_context(entry);
    // Attached to this entry's own style context, so the editor's font and colours do not reach
    // other entries of the program. The application priority ranks above the theme.
    gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(mEntryStyle.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_entry_set_has_frame(GTK_ENTRY(entry), FALSE);
    // An entry asks for room for many characters by default, more than a small field of the editor
    // has.
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
    // Keeps a show_all on the window, or on any ancestor, from revealing the closed field.
    gtk_widget_set_no_show_all(entry, TRUE);
    g_signal_connect(entry, "insert-text", G_CALLBACK(onEntryInsert), this);
    g_signal_connect(entry, "activate", G_CALLBACK(onEntryActivate), this);
    g_signal_connect(entry, "key-press-event", G_CALLBACK(onEntryKeyPress), this);
    gtk_overlay_add_overlay(GTK_OVERLAY(mOverlay.get()), entry);
    return true;
}

void GtkPlatformView::StyleEntry(const PlatformTextEntry &entry)
{
    // The focused, backdrop and flat states are named as well, because a theme's more specific
    // rules for them could otherwise set properties the plain selector leaves open. The size is in
    // px, which GTK scales with the device, so it matches view points.
    const std::string css = "entry, entry:focus, entry:backdrop, entry.flat, entry.flat:focus, entry.flat:backdrop { font-family: \"" + fontFamily(entry.fontName) + "\"; font-size: " +
                            std::to_string(std::max(entry.fontSize, 1)) + "px; color: " +
                            cssColour(entry.foreground) + "; caret-color: " + cssColour(entry.foreground) +
                            "; background-color: " + cssColour(entry.background) +
                            "; background-image: none; border: none; border-radius: 0; box-shadow: none;"
                            " outline: none; margin: 0; padding: 0 1px; min-height: 0; min-width: 0; transition: none; }";
    gtk_css_provider_load_from_data(mEntryStyle.get(), css.c_str(), -1, nullptr);
    // Both 0 and -1 start at the left.
    const float xalign = entry.align == 1 ? 0.5f : entry.align == 2 ? 1.0f : 0.0f;
    gtk_entry_set_alignment(GTK_ENTRY(mEntry.get()), xalign);
}

// Fails while another edit is open: the caller has to close that one first. The field is filled
// and placed before it gets the focus.
bool GtkPlatformView::OpenTextEntry(const PlatformTextEntry &entry)
{
    if (mRemoved || mEditing || !EnsureEntry())
        return false;
    StyleEntry(entry);
    // onChildPosition reads this when the overlay lays out its children, so it is stored before
    // the resize is queued. The queued resize is what moves a field that was last open elsewhere.
    mEntryRect = entry.rect;
    // The opening text is no insertion of the user's.
    g_signal_handlers_block_by_func(mEntry.get(), reinterpret_cast<gpointer>(onEntryInsert), this);
    gtk_entry_set_text(GTK_ENTRY(mEntry.get()), entry.text.c_str());
    g_signal_handlers_unblock_by_func(mEntry.get(), reinterpret_cast<gpointer>(onEntryInsert), this);
    gtk_widget_show(mEntry.get());
    gtk_widget_queue_resize(mOverlay.get());
    // Set before the focus moves: onMap, run if presenting the window maps it, would otherwise
    // pull the focus to the drawing area.
    mEditing = true;
    if (GtkWindow *window = Toplevel())
        gtk_window_present(window);
    gtk_widget_grab_focus(mEntry.get());
    // Started after the entry has the focus, and looked up anew for each edit, because the view
    // may have been moved to another window since the last one.
    WatchWindowFocus();
    return true;
}

void GtkPlatformView::HideEntry()
{
    // Cleared and unwatched first, because hiding the entry and moving the focus make the window
    // emit "set-focus". With the edit still marked open that would come back into EndEditing and
    // report the text.
    mEditing = false;
    UnwatchWindowFocus();
    if (!mEntry || mRemoved)
        return;
    gtk_widget_hide(mEntry.get());
    gtk_widget_grab_focus(mArea.get());
}

void GtkPlatformView::CloseTextEntry()
{
    if (mEditing)
        HideEntry();
}

void GtkPlatformView::EndEditing()
{
    if (!mEditing)
        return;
    // Copied, since the string belongs to the entry and the client may delete the view. The client
    // is called after the field has gone, so it can open a new edit from inside OnTextEntryEnd.
    const std::string text = gtk_entry_get_text(GTK_ENTRY(mEntry.get()));
    HideEntry();
    mClient->OnTextEntryEnd(text);
}

void GtkPlatformView::CancelEditing()
{
    if (!mEditing)
        return;
    HideEntry();
    mClient->OnTextEntryCancel();
}

void GtkPlatformView::WatchWindowFocus()
{
    GtkWindow *window = Toplevel();
    // The same window is left connected as it is; a second handler would be lost track of, as just
    // one id is stored.
    if (!window || window == mFocusWindow)
        return;
    UnwatchWindowFocus();
    mFocusWindow = window;
    // GLib sets mFocusWindow to null if the window is finalized first, and its handlers go with
    // it. UnwatchWindowFocus then finds nothing to do.
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer *>(&mFocusWindow));
    mFocusHandler = g_signal_connect(window, "set-focus", G_CALLBACK(onWindowFocus), this);
}

void GtkPlatformView::UnwatchWindowFocus()
{
    if (!mFocusWindow)
        return;
    // The handler and the weak pointer are both released while mFocusWindow still names the
    // window; clearing the pointer first would lose the object they belong to.
    g_signal_handler_disconnect(mFocusWindow, mFocusHandler);
    g_object_remove_weak_pointer(G_OBJECT(mFocusWindow), reinterpret_cast<gpointer *>(&mFocusWindow));
    mFocusWindow = nullptr;
    mFocusHandler = 0;
}

void GtkPlatformView::onWindowFocus(GtkWindow *window, GtkWidget *focus, GtkPlatformView *self)
{
    // Only a move of the focus to another widget ends the edit: not the window going (null focus
    // while it is destroyed) and not the window losing the focus as a whole.
    if (!self->mEditing || !focus || focus == self->mEntry.get() || gtk_widget_in_destruction(GTK_WIDGET(window)))
        return;
    self->EndEditing();
}

gboolean GtkPlatformView::onChildPosition(GtkOverlay *, GtkWidget *child, GdkRectangle *allocation,
                                          GtkPlatformView *self)
{
    // FALSE leaves any other overlay child to GTK's own placement.
    if (child != self->mEntry.get())
        return FALSE;
    const PlatformRect &r = self->mEntryRect;
    // Both edges are rounded outwards and the size is taken from the rounded edges: x = 10.4 with
    // w = 20.3 ends at 30.7 and gives x = 10, width = 21. A size below 1 is raised to 1.
    allocation->x = int(std::floor(r.x));
    allocation->y = int(std::floor(r.y));
    allocation->width = std::max(1, int(std::ceil(r.x + r.w)) - allocation->x);
    allocation->height = std::max(1, int(std::ceil(r.y + r.h)) - allocation->y);
    return TRUE;
}

void GtkPlatformView::onEntryInsert(GtkEditable *editable, gchar *text, gint length, gint *position,
                                    GtkPlatformView *self)
{
    if (!self->mEditing)
        return;
    // GTK gives the length in bytes, or a negative one for text that ends at a zero. With a length
    // given, the text need not be terminated, so it is copied by count.
    const std::string inserted(text, length < 0 ? std::strlen(text) : size_t(length));
    const std::string current = gtk_entry_get_text(GTK_ENTRY(editable));
    // Handlers run before the entry's own insertion, so stopping the emission leaves the text
    // unchanged. Nothing of self is used after the client's answer.
    if (!self->mClient->OnTextEntryInsert(current, *position, inserted))
        g_signal_stop_emission_by_name(editable, "insert-text");
}

void GtkPlatformView::onEntryActivate(GtkEntry *, GtkPlatformView *self) { self->EndEditing(); }

gboolean GtkPlatformView::onEntryKeyPress(GtkWidget *, GdkEventKey *event, GtkPlatformView *self)
{
    // Shift+Tab arrives as a keyval of its own. Returning TRUE keeps GTK from also moving the
    // focus along its chain.
    if (event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_ISO_Left_Tab || event->keyval == GDK_KEY_KP_Tab)
    {
        self->EndEditing();
        return TRUE;
    }
    if (event->keyval == GDK_KEY_Escape)
    {
        self->CancelEditing();
        return TRUE;
    }
    return FALSE;
}

// ---- Modal loops: popup menu and file dialog ----

bool GtkPlatformView::RunModal(GMainLoop *loop)
{
    // Held on the stack like outer, since the view and its members may be gone when the loop
    // returns.
    std::weak_ptr<bool> alive = mAlive;
    GMainLoop *outer = mModalLoop;
    mModalLoop = loop;
    g_main_loop_run(loop);
    if (alive.expired())
        return false;
    // Put back so that a QuitModal issued later reaches the enclosing popup's loop again.
    mModalLoop = outer;
    return !mRemoved;
}

void GtkPlatformView::QuitModal()
{
    if (mModalLoop)
        g_main_loop_quit(mModalLoop);
}

// Builds one menu level and calls itself for submenus. prefix holds the indices that lead to this
// level, and each item appends its own: the first entry of the submenu at index 2 gets {2, 0}.
// Separators use up an index too, so paths fit the client's item list. The menu is returned with
// its floating reference.
GtkWidget *GtkPlatformView::BuildMenu(const std::vector<PlatformMenuItem> &items, const std::vector<int> &prefix,
                                      PopupState *state)
{
    GtkWidget *menu = gtk_menu_new();
    for (size_t i = 0; i < items.size(); i++)
    {
        const PlatformMenuItem &item = items[i];
        std::vector<int> path = prefix;
        path.push_back(int(i));
        GtkWidget *widget = nullptr;
        switch (item.kind)
        {
        case PlatformMenuItem::kSeparator:
            widget = gtk_separator_menu_item_new();
            break;
        case PlatformMenuItem::kSubmenu:
            widget = gtk_menu_item_new_with_label(item.title.c_str());
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), BuildMenu(item.submenu, path, state));
            break;
        case PlatformMenuItem::kAction:
        {
            if (item.checked)
            {
                widget = gtk_check_menu_item_new_with_label(item.title.c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), TRUE);   // before "activate" is heard
            }
            else
                widget = gtk_menu_item_new_with_label(item.title.c_str());
            if (item.indent > 0)
                gtk_widget_set_margin_start(gtk_bin_get_child(GTK_BIN(widget)), 12 * item.indent);
            // An insensitive item can not be activated, so a disabled entry never reaches
            // PopupState.
            gtk_widget_set_sensitive(widget, item.enabled);
            auto *chosen = new (std::nothrow) std::vector<int>(path);
            if (chosen)
            {
                // The path belongs to the item and is deleted with it. The state is only borrowed,
                // so the menu must be destroyed before the PopupState in PopupMenu goes.
                g_object_set_data_full(G_OBJECT(widget), "brisamund-path", chosen,
                                       [](gpointer p) { delete static_cast<std::vector<int> *>(p); });
                g_object_set_data(G_OBJECT(widget), "brisamund-state", state);
                // Runs inside the popup's loop and only records the choice. It uses nothing of the
                // view, so it works even if the view was deleted meanwhile.
                g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem *menuItem, gpointer) {
                                     auto *s = static_cast<PopupState *>(g_object_get_data(G_OBJECT(menuItem), "brisamund-state"));
                                     auto *p = static_cast<std::vector<int> *>(g_object_get_data(G_OBJECT(menuItem), "brisamund-path"));
                                     if (s && p)
                                     {
                                         s->chosen = *p;
                                         s->activated = true;
                                     }
                                 }),
                                 nullptr);
            }
            break;
        }
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        gtk_widget_show(widget);
    }
    return menu;
}

bool GtkPlatformView::PopupMenu(const std::vector<PlatformMenuItem> &items, double x, double y,
                                std::vector<int> *chosenPath)
{
    // The menu is positioned against the area's GdkWindow, which exists once the area is realized.
    GdkWindow *window = mRemoved ? nullptr : gtk_widget_get_window(mArea.get());
    if (!window || items.empty() || !chosenPath)
        return false;
    PopupState state;
    GtkWidget *menu = BuildMenu(items, {}, &state);
    // A menu has no parent to sink its reference. Ours keeps it valid to the end of this function,
    // past its own closing and past the view.
    g_object_ref_sink(menu);
    std::unique_ptr<GtkWidget, GObjectDeleter> owner(menu);
    gtk_menu_set_screen(GTK_MENU(menu), gtk_widget_get_screen(mArea.get()));
    // Runs on the default context, the one the timer and GTK's events use, so ticks and paints go
    // on while the menu is open.
    std::unique_ptr<GMainLoop, MainLoopDeleter> loop(g_main_loop_new(nullptr, FALSE));
    state.loop = loop.get();
    // Quitting takes effect after the current dispatch has returned, so an "activate" emitted in
    // the same click is still recorded, whichever of the two signals comes first.
    g_signal_connect(menu, "deactivate",
                     G_CALLBACK(+[](GtkMenuShell *, PopupState *s) { g_main_loop_quit(s->loop); }), &state);

    // A one-point rectangle whose top left corner is matched with the menu's top left corner.
    const GdkRectangle anchor{int(std::floor(x)), int(std::floor(y)), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), window, &anchor, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    // A menu that could not take the pointer never shows and never closes: no loop for it.
    const bool shown = gtk_widget_get_visible(menu);
    const bool stillHere = shown ? RunModal(loop.get()) : true;
    // Done before the menu is destroyed, so a closing signal sent during destruction does not use
    // the loop again. From here on just locals are touched, as the view may be gone.
    g_signal_handlers_disconnect_by_data(menu, &state);
    gtk_widget_destroy(menu);
    if (!stillHere || !state.activated)
        return false;
    *chosenPath = state.chosen;
    return true;
}

bool GtkPlatformView::ConfirmOverwrite(GtkWindow *parent, const std::string &path)
{
    // Converted for display: a file name on disk need not be valid UTF-8, while the dialog's text
    // has to be.
    gchar *name = g_filename_display_basename(path.c_str());
    GtkWidget *dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                               "A file named \xE2\x80\x9C%s\xE2\x80\x9D already exists. Do you want "
                                               "to replace it?",
                                               name);
    g_free(name);
    // Our reference keeps the object valid when the file dialog's destruction destroys it.
    std::unique_ptr<GtkWidget, GObjectDeleter> owner(GTK_WIDGET(g_object_ref(dialog)));
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                             "Replacing it will overwrite its contents.");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT,
                           nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_title(GTK_WINDOW(dialog), "Replace");
    // Returns a response other than accept when the dialog is closed or destroyed. A view deleted
    // during the question therefore gives false, and RunFileDialog checks for that on the false
    // path.
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response == GTK_RESPONSE_ACCEPT;
}

// Sets the dialog up, then runs it until there is a usable choice or an end. path is written just
// when true is returned.
bool GtkPlatformView::RunFileDialog(const PlatformFileRequest &request, std::string *path)
{
    if (mRemoved || !path)
        return false;
    GtkWindow *parent = Toplevel();
    const GtkFileChooserAction action = request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget *dialog = gtk_file_chooser_dialog_new(request.save ? "Save" : "Open", parent, action, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, request.save ? "_Save" : "_Open",
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    // Our reference keeps the object valid when its parent's destruction destroys it.
    std::unique_ptr<GtkWidget, GObjectDeleter> owner(GTK_WIDGET(g_object_ref(dialog)));
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // Overwriting is confirmed below, under the name with the extension appended.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);

    if (!request.folder.empty() && isFolder(request.folder))
        gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
    if (!request.defaultName.empty())
    {
        if (request.save)
        {
            // The name field of a save dialog takes a bare file name, so any folder part is cut
            // off: "sounds/Lead.fxp" becomes "Lead.fxp".
            gchar *base = g_path_get_basename(request.defaultName.c_str());
            gtk_file_chooser_set_current_name(chooser, base);
            g_free(base);
        }
        else
        {
            // An open dialog selects a file by its full path, so a relative name is joined to the
            // start folder. It is selected only if it exists.
            const std::string candidate = g_path_is_absolute(request.defaultName.c_str())
                                              ? request.defaultName
                                              : request.folder + "/" + request.defaultName;
            if (fileExists(candidate))
                gtk_file_chooser_select_filename(chooser, candidate.c_str());
        }
    }

    if (!request.extensions.empty())
    {
        GtkFileFilter *filter = gtk_file_filter_new();
        std::string name;
        // The extensions joined make the filter's visible name: {"fxp", "fxb"} gives "*.fxp,
        // *.fxb".
        for (const std::string &extension : request.extensions)
            name += (name.empty() ? "*." : ", *.") + extension;
        gtk_file_filter_set_name(filter, name.c_str());
        // Extensions match without regard to case; the list lives as long as the filter.
        auto *suffixes = new (std::nothrow) std::vector<std::string>();
        // Stored with the dot and in lower case, ready for endsWith. If the list could not be
        // allocated, the filter function gets null and lets every file through.
        if (suffixes)
            for (const std::string &extension : request.extensions)
                suffixes->push_back(asciiLower(("." + extension).c_str()));
        gtk_file_filter_add_custom(
            filter, GTK_FILE_FILTER_DISPLAY_NAME,
            +[](const GtkFileFilterInfo *info, gpointer data) -> gboolean {
                const char *name = info->display_name;
                auto *list = static_cast<std::vector<std::string> *>(data);
                if (!name || !list)
                    return TRUE;
                const std::string text = asciiLower(name);
                for (const std::string &suffix : *list)
                    if (endsWith(text, suffix))
                        return TRUE;
                return FALSE;
            },
            suffixes, [](gpointer data) { delete static_cast<std::vector<std::string> *>(data); });
        gtk_file_chooser_add_filter(chooser, filter);
        // Adding a filter only offers it; setting it makes it the active one from the start.
        gtk_file_chooser_set_filter(chooser, filter);
    }

    std::weak_ptr<bool> alive = mAlive;
    GtkWidget *outer = mDialog;
    mDialog = dialog;
    bool chosen = false;
    std::string result;
    // Each continue shows the same dialog again, with what the user had entered, after no file
    // name was had or an overwrite was declined.
    for (;;)
    {
        const gint response = gtk_dialog_run(GTK_DIALOG(dialog));   // nested loop: paints, ticks go on
        if (alive.expired())
        {
            // mDialog is not restored here, as it went with the view; dialog is still a valid
            // object through our reference.
            gtk_widget_destroy(dialog);
            return false;
        }
        // Cancel, closing the dialog and its destruction along with the parent window all end the
        // loop with chosen still false.
        if (response != GTK_RESPONSE_ACCEPT || mRemoved)
            break;
        gchar *file = gtk_file_chooser_get_filename(chooser);
        if (!file)
            continue;
        result = file;
        g_free(file);
        if (request.save)
        {
            // Completed before the existence check, so the question names the file that will be
            // written: with "fxp" first, "Lead" becomes "Lead.fxp" and "Lead.txt" becomes
            // "Lead.txt.fxp". Without extensions the name is kept.
            const std::string &first = request.extensions.empty() ? std::string() : request.extensions[0];
            if (!first.empty() && !endsWith(result, "." + first))
                result += "." + first;
            if (fileExists(result) && !ConfirmOverwrite(GTK_WINDOW(dialog), result))
            {
                // The question's loop ran: the view may have gone, taking the dialog with it.
                if (alive.expired())
                {
                    gtk_widget_destroy(dialog);
                    return false;
                }
                if (mRemoved)
                    break;
                continue;
            }
        }
        chosen = true;
        break;
    }
    // Restored before the dialog is destroyed, so the destructor can not find a pointer to a
    // finished dialog.
    mDialog = outer;
    gtk_widget_destroy(dialog);
    if (chosen)
        *path = result;
    return chosen;
}

// ---- Tool tips ----

void GtkPlatformView::ClearToolTips()
{
    mToolTips.clear();
    // With the flag off GTK stops sending "query-tooltip", so the handler is not asked while there
    // are no regions.
    gtk_widget_set_has_tooltip(mArea.get(), FALSE);
}

void GtkPlatformView::AddToolTip(const PlatformRect &rect)
{
    mToolTips.push_back(rect);
    gtk_widget_set_has_tooltip(mArea.get(), TRUE);
}

gboolean GtkPlatformView::onQueryToolTip(GtkWidget *, gint x, gint y, gboolean, GtkTooltip *tooltip,
                                         GtkPlatformView *self)
{
    for (const PlatformRect &r : self->mToolTips)
    {
        // The right and bottom edges are outside: a region at x = 10 with w = 20 covers 10 .. 29.
        // Where regions overlap, the one added first decides.
        if (x < r.x || y < r.y || x >= r.x + r.w || y >= r.y + r.h)
            continue;
        // Computed before the client is called, because r lies in the view's own list. After
        // GetToolTipText only locals and the tooltip are used.
        const GdkRectangle area{int(std::floor(r.x)), int(std::floor(r.y)), int(std::ceil(r.w)), int(std::ceil(r.h))};
        const std::string text = self->mClient->GetToolTipText();
        if (text.empty())
            return FALSE;
        gtk_tooltip_set_text(tooltip, text.c_str());
        // Ties the tip to its region, so GTK asks again when the pointer leaves that rectangle.
        gtk_tooltip_set_tip_area(tooltip, &area);
        return TRUE;
    }
    return FALSE;
}

} // namespace

// Gives the caller ownership of the new view. Null when there is no client to report to, no
// display is open, memory ran out or parent can not hold a child.
PlatformView *GtkPlatformViewFactory::CreateView(void *parent, PlatformViewClient *client, double width,
                                                 double height)
{
    if (!client || !gdk_display_get_default())
        return nullptr;
    auto *view = new (std::nothrow) GtkPlatformView(client, width, height);
    if (view && !view->Attach(parent))
    {
        delete view;
        return nullptr;
    }
    return view;
}
