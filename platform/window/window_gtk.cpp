/*
 * Implements the Win32-style windows, controls, message boxes and menu bars on GTK and runs the
 * application's main loop. GTK signals become WM_COMMAND or WM_CLOSE calls into the dialog's
 * procedure through callProc, and SendMessage goes the other way, reading or changing a control's
 * widget. Window handles are checked against one set of live windows, while a reference count
 * keeps a struct alive as long as a call into its procedure runs. Modal dialogs and message boxes
 * run nested loops that are listed together, so that posting the quit message can end them.
 * InitWindowLayer has to succeed before a window can be made.
 */
#include "platform/window/window_layer.h"

#include "platform/view/gtk/GtkPlatformView.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

// A window: a dialog (a GtkWindow) or one of its controls. The struct lives while the window is
// live or a dispatch into its procedure still runs (refs), so that a procedure may destroy its
// own window.
struct HWND__
{
    enum Kind
    {
        kDialog,
        kControl
    };
    Kind kind = kDialog;
    GtkWidget *widget = nullptr;   // our reference: the GtkWindow, or the control's widget
    int refs = 1;                  // the live reference and the dispatches running
    bool live = true;              // not yet destroyed

    // Controls.
    HWND__ *dialog = nullptr;               // the dialog it belongs to; not owned
    int id = -1;                            // control id; -1 none
    DialogItemKind item = kDialogStaticText;
    std::vector<std::string> strings;       // a combo box's entries (UTF-8)
    gulong notifyHandler = 0;               // the signal that notifies the dialog; blocked for our changes

    // Dialogs.
    DLGPROC proc = nullptr;
    LPARAM param = 0;
    HWND__ *owner = nullptr;                // the window it belongs to; not owned
    GtkWidget *box = nullptr;               // holds the menu bar and the content area
    GtkWidget *content = nullptr;           // a GtkFixed: the items and the editor view
    GtkWidget *menuBar = nullptr;           // the menu bar built from menu, or null
    HMENU menu = nullptr;                   // owned
    std::vector<HWND__ *> controls;         // in creation order; each holds one reference
    int contentWidth = 0;                   // [points]
    int contentHeight = 0;                  // [points]
    bool modal = false;
    // Tested before the modal loop starts, because EndDialog may already have been called during
    // WM_INITDIALOG, when there is no loop to stop.
    bool ended = false;                     // EndDialog was called
    // Stops a second DestroyWindow, called from inside WM_DESTROY or from GTK's destroy signal,
    // while the first is at work.
    bool destroying = false;                // DestroyWindow runs
    int defaultId = IDOK;                   // the command Return sends: the default push button's
    INT_PTR result = 0;                     // EndDialog's result
    GMainLoop *loop = nullptr;              // the modal loop running; not owned
};

namespace {

// ---- Registry of live windows, references, loops ----

std::unordered_set<HWND> &liveWindows()
{
    static std::unordered_set<HWND> live;
    return live;
}

std::vector<GMainLoop *> &runningLoops()   // the application loop and every modal loop
{
    static std::vector<GMainLoop *> loops;
    return loops;
}

bool gInitialised = false;   // InitWindowLayer succeeded
bool gQuitPosted = false;    // SWELL_PostQuitMessage since the application loop started
HMENU gModalMenu = nullptr;  // SWELL_SetDefaultModalWindowMenu's menu; not used

void retain(HWND w) { w->refs++; }

void release(HWND w)
{
    if (--w->refs > 0)
        return;
    if (w->widget)
        g_object_unref(w->widget);
    delete w;
}

// Keeps a window's struct for the life of a dispatch.
class Hold
{
public:
    explicit Hold(HWND w) : mWindow(w) { retain(mWindow); }
    ~Hold() { release(mWindow); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    HWND mWindow;
};

bool isDialog(HWND w) { return IsWindow(w) && w->kind == HWND__::kDialog; }

// Runs a nested loop until quit (by EndDialog, DestroyWindow, a response or the quit message).
void runLoop(GMainLoop *loop)
{
    // The loop is listed for the time it runs, which is what lets SWELL_PostQuitMessage reach it.
    // The caller keeps its own reference and drops it after this returns.
    runningLoops().push_back(loop);
    g_main_loop_run(loop);
    auto &loops = runningLoops();
    loops.erase(std::remove(loops.begin(), loops.end(), loop), loops.end());
}

INT_PTR callProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Each call into a procedure passes here. A handle that is no live dialog yields 0, the same
    // as a message left unhandled, and the hold covers a procedure that destroys its own window.
    if (!isDialog(dialog) || !dialog->proc)
        return 0;
    Hold hold(dialog);
    return dialog->proc(dialog, message, wParam, lParam);
}

// WM_COMMAND for a command id, from the control with that id when there is one.
void sendCommand(HWND dialog, int id)
{
    callProc(dialog, WM_COMMAND, MAKEWPARAM(unsigned(id), BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
}

// ---- Text ----

// A Win32 title as a GTK mnemonic label: "&" marks the mnemonic, "&&" is "&", "_" doubles, and
// an accelerator's name after a tab is left out.
std::string mnemonicText(const std::string &title)
{
    std::string text;
    // Without a tab, find returns npos and substr keeps the whole title. "&File" becomes "_File",
    // and "A&&B_c" followed by a tab and "Ctrl+X" becomes "A&B__c".
    const std::string shown = title.substr(0, title.find('\t'));
    for (size_t i = 0; i < shown.size(); i++)
    {
        if (shown[i] == '&')
        {
            if (i + 1 < shown.size() && shown[i + 1] == '&')
            {
                text += '&';
                i++;
            }
            else
                text += '_';
        }
        else if (shown[i] == '_')
            text += "__";
        else
            text += shown[i];
    }
    return text;
}

// ASCII case-insensitive equality, as the combo box's exact search compares.
bool sameText(const std::string &a, const char *b)
{
    return g_ascii_strcasecmp(a.c_str(), b) == 0;
}

// ---- Controls ----

void notify(HWND control, WORD code)
{
    if (!IsWindow(control) || !isDialog(control->dialog))
        return;
    Hold hold(control);
    callProc(control->dialog, WM_COMMAND, MAKEWPARAM(unsigned(control->id), code), LPARAM(control));
}

// The program's own change to a control: its notification is blocked meanwhile.
class Quiet
{
public:
    explicit Quiet(HWND control) : mControl(control)
    {
        // GLib counts the blocks on a handler, so each block needs its unblock; the destructor
        // supplies it on every return path of the message functions. Labels and group boxes have
        // no handler and stay at 0.
        if (mControl->notifyHandler)
            g_signal_handler_block(mControl->widget, mControl->notifyHandler);
    }
    ~Quiet()
    {
        if (mControl->notifyHandler)
            g_signal_handler_unblock(mControl->widget, mControl->notifyHandler);
    }
    Quiet(const Quiet &) = delete;
    Quiet &operator=(const Quiet &) = delete;

private:
    HWND mControl;
};

// The entries are kept twice, in the GTK list and in strings, at the same indices. A message that
// adds or removes one has to change both, since texts and searches are answered from strings and
// the selection from GTK.
LRESULT comboMessage(HWND combo, UINT message, WPARAM wParam, LPARAM lParam)
{
    GtkComboBoxText *box = GTK_COMBO_BOX_TEXT(combo->widget);
    std::vector<std::string> &strings = combo->strings;
    const LRESULT count = LRESULT(strings.size());
    const auto index = LRESULT(intptr_t(wParam));   // -1 arrives as the all-ones WPARAM
    // Held for the whole switch, so neither a new selection nor the removal of the selected entry
    // comes back as CBN_SELCHANGE.
    Quiet quiet(combo);
    switch (message)
    {
    case CB_RESETCONTENT:
        gtk_combo_box_text_remove_all(box);
        strings.clear();
        return 0;
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
    {
        const char *text = reinterpret_cast<const char *>(lParam);
        if (!text)
            return CB_ERR;
        LRESULT at = message == CB_ADDSTRING ? count : index;
        // Only CB_INSERTSTRING can fail this test. Index -1 means append; other indices outside 0
        // to count are refused, so with three entries 3 still appends and 4 gives CB_ERR.
        if (at < 0 || at > count)
        {
            if (message == CB_INSERTSTRING && at != -1)
                return CB_ERR;
            at = count;
        }
        gtk_combo_box_text_insert_text(box, int(at), text);
        strings.insert(strings.begin() + at, text);
        return at;
    }
    case CB_DELETESTRING:
        if (index < 0 || index >= count)
            return CB_ERR;
        gtk_combo_box_text_remove(box, int(index));
        strings.erase(strings.begin() + index);
        return LRESULT(strings.size());
    case CB_GETCOUNT:
        return count;
    case CB_SETCURSEL:
        // An index outside the list, -1 included, clears the selection and answers CB_ERR; that
        // return is no sign of failure when -1 was meant.
        if (index < 0 || index >= count)
        {
            gtk_combo_box_set_active(GTK_COMBO_BOX(box), -1);
            return CB_ERR;
        }
        gtk_combo_box_set_active(GTK_COMBO_BOX(box), int(index));
        return index;
    case CB_GETCURSEL:
    {
        const int active = gtk_combo_box_get_active(GTK_COMBO_BOX(box));
        return active < 0 ? CB_ERR : active;
    }
    case CB_GETLBTEXTLEN:
        return index >= 0 && index < count ? LRESULT(strings[size_t(index)].size()) : CB_ERR;
    case CB_GETLBTEXT:
    {
        // Index and buffer size share wParam, 16 bits each. A -1 from CB_GETCURSEL packed by
        // MAKEWPARAM arrives as 65535 and is refused as long as the list is no longer than that.
        const LRESULT at = LOWORD(wParam);
        const size_t size = HIWORD(wParam);
        char *buffer = reinterpret_cast<char *>(lParam);
        if (!buffer || at >= count)
            return CB_ERR;
        const std::string &text = strings[size_t(at)];
        size_t n = text.size();
        // With size 3 the entry "JACK" is cut to n = 2, so "JA" and a NUL are stored and 2 is
        // returned. A size of 0 sets no limit: the buffer must then hold the whole entry and its
        // NUL.
        if (size > 0 && n > size - 1)
        {
            n = size - 1;
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
                n--;   // never inside a UTF-8 character
        }
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
        return LRESULT(n);
    }
    case CB_FINDSTRINGEXACT:
    {
        const char *text = reinterpret_cast<const char *>(lParam);
        if (!text || count == 0)
            return CB_ERR;
        // The search starts after the given index and wraps, reaching that index last. With three
        // entries and index 1 the order is 2, 0, 1; with -1 it is 0, 1, 2.
        const LRESULT start = index < 0 || index >= count ? 0 : index + 1;
        for (LRESULT k = 0; k < count; k++)
        {
            const LRESULT i = (start + k) % count;
            if (sameText(strings[size_t(i)], text))
                return i;
        }
        return CB_ERR;
    }
    default:
        return 0;
    }
}

LRESULT checkBoxMessage(HWND check, UINT message, WPARAM wParam)
{
    GtkToggleButton *button = GTK_TOGGLE_BUTTON(check->widget);
    switch (message)
    {
    case BM_SETCHECK:
    {
        Quiet quiet(check);
        gtk_toggle_button_set_active(button, wParam == BST_CHECKED);
        return 0;
    }
    case BM_GETCHECK:
        return gtk_toggle_button_get_active(button) ? LRESULT(BST_CHECKED) : LRESULT(BST_UNCHECKED);
    default:
        return 0;
    }
}

HWND makeControl(HWND dialog, const DialogItem &item, bool autoSize)
{
    GtkWidget *widget = nullptr;
    int height = item.h;
    switch (item.kind)
    {
    case kDialogStaticText:
        widget = gtk_label_new(nullptr);
        gtk_label_set_text_with_mnemonic(GTK_LABEL(widget), mnemonicText(item.text).c_str());
        gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
        gtk_label_set_yalign(GTK_LABEL(widget), 0.0f);
        break;
    case kDialogComboBox:
        widget = gtk_combo_box_text_new();
        height = -1;   // the listed height is the open list's: the closed box takes its own
        break;
    case kDialogCheckBox:
        widget = gtk_check_button_new_with_mnemonic(mnemonicText(item.text).c_str());
        break;
    case kDialogPushButton:
    case kDialogDefaultPushButton:
        widget = gtk_button_new_with_mnemonic(mnemonicText(item.text).c_str());
        break;
    case kDialogGroupBox:
        widget = gtk_frame_new(item.text.c_str());
        break;
    }
    HWND control = new (std::nothrow) HWND__;
    if (!control)
    {
        gtk_widget_destroy(widget);
        return nullptr;
    }
    control->kind = HWND__::kControl;
    // A new widget has a floating reference; sinking makes it ours, so the widget outlives its
    // removal from the container until release drops it.
    control->widget = GTK_WIDGET(g_object_ref_sink(widget));
    control->dialog = dialog;
    control->id = item.id;
    control->item = item.kind;
    // Listed sizes, or each item's own with auto-sizing. GTK never makes an item smaller than it
    // needs (a label wider than its box runs on rather than being cut).
    if (!autoSize)
        gtk_widget_set_size_request(widget, std::max(item.w, 0), height < 0 ? -1 : std::max(height, 0));
    gtk_fixed_put(GTK_FIXED(dialog->content), widget, item.x, item.y);

    switch (item.kind)
    {
    case kDialogComboBox:
        control->notifyHandler = g_signal_connect_swapped(
            widget, "changed", G_CALLBACK(+[](HWND c) { notify(c, CBN_SELCHANGE); }), control);
        break;
    case kDialogCheckBox:
        control->notifyHandler = g_signal_connect_swapped(
            widget, "toggled", G_CALLBACK(+[](HWND c) { notify(c, BN_CLICKED); }), control);
        break;
    case kDialogPushButton:
    case kDialogDefaultPushButton:
        control->notifyHandler = g_signal_connect_swapped(
            widget, "clicked", G_CALLBACK(+[](HWND c) { notify(c, BN_CLICKED); }), control);
        if (item.kind == kDialogDefaultPushButton)
        {
            // A later default button in the item list takes over from an earlier one. defaultId
            // covers Return where GTK does not press the button itself, such as on a closed combo
            // box.
            dialog->defaultId = item.id;
            gtk_widget_set_can_default(widget, TRUE);
            gtk_window_set_default(GTK_WINDOW(dialog->widget), widget);
        }
        break;
    default:
        break;
    }
    liveWindows().insert(control);
    return control;
}

// ---- Dialog events ----

gboolean onDelete(GtkWidget *, GdkEvent *, HWND dialog)
{
    // The close box: WM_CLOSE, and IDCANCEL when the procedure did not handle it. GTK never
    // destroys the window itself.
    Hold hold(dialog);
    // A procedure may destroy the dialog in WM_CLOSE and still return 0, as one that calls
    // DestroyWindow there can; the two checks then keep IDCANCEL from being sent.
    if (callProc(dialog, WM_CLOSE, 0, 0) == 0 && isDialog(dialog) && !dialog->destroying)
        sendCommand(dialog, IDCANCEL);
    return TRUE;
}

bool isReturn(guint keyval) { return keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter; }

gboolean onKeyFirst(GtkWidget *window, GdkEventKey *event, HWND dialog)
{
    // Return on a closed drop-down list is the dialog's Return, as on Win32, not GTK's "open the
    // list". Every other key goes to the focused widget first (the editor view takes its keys).
    GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(window));
    // The focus sits on a part inside the combo box, so the ancestors are searched instead of
    // testing the focused widget alone.
    if (!isReturn(event->keyval) || !focus || !gtk_widget_get_ancestor(focus, GTK_TYPE_COMBO_BOX))
        return FALSE;
    sendCommand(dialog, dialog->defaultId);
    return TRUE;
}

gboolean onKey(GtkWidget *, GdkEventKey *event, HWND dialog)
{
    // Only keys that no control and no default button took arrive here.
    if (event->keyval == GDK_KEY_Escape)
    {
        sendCommand(dialog, IDCANCEL);
        return TRUE;
    }
    if (isReturn(event->keyval))
    {
        sendCommand(dialog, dialog->defaultId);
        return TRUE;
    }
    return FALSE;
}

void onGtkDestroy(GtkWidget *, HWND dialog)
{
    // Destroyed by someone other than DestroyWindow (the process taking GTK down, say).
    if (isDialog(dialog) && !dialog->destroying)
        (void)DestroyWindow(dialog);   // checked live just above
}

// The rules match only windows carrying the class, which makeDialog adds to dialogs with items; a
// window without items keeps the theme's look. Zero minimum sizes let buttons go down to the small
// heights listed in resources.
const char *kDialogStyle =
    "window.brisamund-dialog { font-size: 11px; }"
    "window.brisamund-dialog button { min-height: 0; min-width: 0; padding: 0 6px; }"
    "window.brisamund-dialog combobox button { padding: 1px 4px; }"
    "window.brisamund-dialog checkbutton { min-height: 0; padding: 0; }";

HWND makeDialog(const DialogResource &resource, HWND owner, DLGPROC proc, LPARAM param, bool modal)
{
    if (!gdk_display_get_default())
    {
        std::fprintf(stderr, "couldn't create the window \"%s\": no display\n", resource.title.c_str());
        return nullptr;
    }
    HWND dialog = new (std::nothrow) HWND__;
    if (!dialog)
        return nullptr;
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // GTK keeps its own reference to a toplevel until it is destroyed. This second one keeps the
    // widget pointer usable for the rest of DestroyWindow after gtk_widget_destroy.
    dialog->widget = GTK_WIDGET(g_object_ref(window));
    dialog->proc = proc;
    dialog->param = param;
    dialog->modal = modal;
    // An owner that is no live dialog is dropped to null. The pointer is not counted as a
    // reference; DestroyWindow ends owned windows before their owner instead.
    dialog->owner = isDialog(owner) ? owner : nullptr;
    dialog->contentWidth = resource.width;
    dialog->contentHeight = resource.height;
    liveWindows().insert(dialog);

    gtk_window_set_title(GTK_WINDOW(window), resource.title.c_str());
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    if (!resource.items.empty())
        gtk_style_context_add_class(gtk_widget_get_style_context(window), "brisamund-dialog");
    dialog->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), dialog->box);
    dialog->content = gtk_fixed_new();
    gtk_widget_set_size_request(dialog->content, resource.width, resource.height);
    gtk_box_pack_end(GTK_BOX(dialog->box), dialog->content, TRUE, TRUE, 0);
    const bool autoSize = (resource.flags & kDialogFlagNoAutoSize) == 0;
    for (const DialogItem &item : resource.items)
        if (HWND control = makeControl(dialog, item, autoSize))
            dialog->controls.push_back(control);
    // Shows the contents but not the window, which stays hidden until ShowWindow or
    // SWELL_DialogBox shows it.
    gtk_widget_show_all(dialog->box);

    if (dialog->owner)
    {
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(dialog->owner->widget));
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
    }
    if (modal)
    {
        gtk_window_set_modal(GTK_WINDOW(window), TRUE);
        gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    }
    g_signal_connect(window, "delete-event", G_CALLBACK(onDelete), dialog);
    // The path of a key press hangs on these two connections: onKeyFirst runs before GtkWindow's
    // own handler passes the key to the focused widget or default button, and onKey, connected
    // after it, only sees keys that came back unused.
    g_signal_connect(window, "key-press-event", G_CALLBACK(onKeyFirst), dialog);
    g_signal_connect_after(window, "key-press-event", G_CALLBACK(onKey), dialog);
    g_signal_connect(window, "destroy", G_CALLBACK(onGtkDestroy), dialog);
    return dialog;
}

// ---- Menu bars ----

GtkWidget *buildMenu(HMENU menu, HWND window, bool bar)
{
    // The GTK items are a snapshot: they keep the command id and the window, not the menu. A later
    // change to the menu data shows only after rebuildMenuBar has run again.
    GtkWidget *shell = bar ? gtk_menu_bar_new() : gtk_menu_new();
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; i++)
    {
        MENUITEMINFO info;
        info.fMask = MIIM_TYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STATE;
        if (!GetMenuItemInfo(menu, UINT(i), 1, &info))
            continue;
        // The first call had no buffer and gave the title's length; the second gets one byte more
        // for the NUL. For "&Quit" that is 5, then a buffer of 6, and the resize drops the NUL
        // again.
        std::string title(info.cch + 1, '\0');
        info.dwTypeData = title.data();
        info.cch = UINT(title.size());
        if (!GetMenuItemInfo(menu, UINT(i), 1, &info))
            continue;
        title.resize(std::strlen(title.c_str()));

        GtkWidget *item = nullptr;
        if (info.fType & MFT_SEPARATOR)
            item = gtk_separator_menu_item_new();
        else if (info.hSubMenu)
        {
            item = gtk_menu_item_new_with_mnemonic(mnemonicText(title).c_str());
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), buildMenu(info.hSubMenu, window, false));
        }
        else
        {
            if (info.fState & MFS_CHECKED)
            {
                item = gtk_check_menu_item_new_with_mnemonic(mnemonicText(title).c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);   // before "activate" is heard
            }
            else
                item = gtk_menu_item_new_with_mnemonic(mnemonicText(title).c_str());
            gtk_widget_set_sensitive(item, (info.fState & MFS_GRAYED) == 0);
            g_object_set_data(G_OBJECT(item), "brisamund-command", GUINT_TO_POINTER(info.wID));
            // The callback holds the bare window pointer; callProc looks it up, so a command for a
            // window that is gone is dropped. An lParam of 0 tells a menu command from a
            // control's, and an item with id 0 sends nothing.
            g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem *menuItem, HWND w) {
                                 const UINT id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(menuItem), "brisamund-command"));
                                 if (id != 0)
                                     callProc(w, WM_COMMAND, MAKEWPARAM(id, 0), 0);
                             }),
                             window);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
    }
    return shell;
}

void rebuildMenuBar(HWND window)
{
    if (window->menuBar)
    {
        gtk_widget_destroy(window->menuBar);
        window->menuBar = nullptr;
    }
    if (!window->menu)
        return;
    window->menuBar = buildMenu(window->menu, window, true);
    gtk_box_pack_start(GTK_BOX(window->box), window->menuBar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(window->box), window->menuBar, 0);
    gtk_widget_show_all(window->menuBar);
}

// ---- The editor view inside a dialog ----

class WindowViewFactory : public PlatformViewFactory
{
public:
    PlatformView *CreateView(void *parent, PlatformViewClient *client, double width, double height) override
    {
        // A null parent is handed on to the GTK factory as it is. Otherwise parent is a HWND, not
        // a GtkWidget, and the view goes into that dialog's content area below the menu bar.
        if (!parent)
            return mGtk.CreateView(nullptr, client, width, height);
        HWND window = static_cast<HWND>(parent);
        if (!isDialog(window))
        {
            std::fprintf(stderr, "couldn't open the editor: its parent is no window\n");
            return nullptr;
        }
        return mGtk.CreateView(window->content, client, width, height);
    }

private:
    GtkPlatformViewFactory mGtk;
};

} // namespace

// ---- Application ----

bool InitWindowLayer(int *argc, char ***argv)
{
    static bool tried = false;
    // GTK is initialised once; later calls return the first outcome, also when that was a failure,
    // without trying again.
    if (tried)
        return gInitialised;
    tried = true;
    gInitialised = gtk_init_check(argc, argv);
    if (!gInitialised)
    {
        std::fprintf(stderr, "couldn't open the display%s%s\n", getenv("DISPLAY") ? " " : "",
                     getenv("DISPLAY") ? getenv("DISPLAY") : " (DISPLAY is not set)");
        return false;
    }
    GtkCssProvider *style = gtk_css_provider_new();
    gtk_css_provider_load_from_data(style, kDialogStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(style),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(style);
    return true;
}

int RunApplication(int argc, char **argv, AppMainProc appMain)
{
    if (!InitWindowLayer(&argc, &argv) || !appMain)
        return 1;
    gQuitPosted = false;
    // Ctrl+C or a termination request end the run like Quit does, so that terminate still runs.
    const auto onSignal = +[](gpointer) -> gboolean {
        // GLib runs this from the main loop, not inside the signal handler, so ordinary calls are
        // allowed. Continuing keeps the source installed for a second signal and for the
        // g_source_remove at the end.
        SWELL_PostQuitMessage();
        return G_SOURCE_CONTINUE;
    };
    const guint interrupt = g_unix_signal_add(SIGINT, onSignal, nullptr);
    const guint terminate = g_unix_signal_add(SIGTERM, onSignal, nullptr);

    appMain(kAppMessageLoad, 0, 0);
    appMain(kAppMessageLaunched, 0, 0);
    // A quit posted while appMain ran found no application loop to stop, and g_main_loop_run would
    // not know of it, so the flag is tested before the loop starts. The terminate call is made
    // either way.
    if (!gQuitPosted)
    {
        GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
        runLoop(loop);
        g_main_loop_unref(loop);
    }
    appMain(kAppMessageTerminate, 0, 0);
    g_source_remove(interrupt);
    g_source_remove(terminate);
    return 0;
}

void SWELL_PostQuitMessage()
{
    // Nested loops unwind from the inside: g_main_loop_quit only marks a loop, and an outer one
    // returns once the inner ones have. A modal dialog stopped this way yields 0, a message box
    // its dismiss answer.
    gQuitPosted = true;
    for (GMainLoop *loop : runningLoops())
        g_main_loop_quit(loop);
}

bool QuitMessagePosted() { return gQuitPosted; }

// ---- Dialogs and windows ----

HWND SWELL_CreateDialog(int resourceId, HWND parent, DLGPROC proc, LPARAM param)
{
    const DialogResource *resource = FindDialogResource(resourceId);
    if (!resource)
    {
        std::fprintf(stderr, "couldn't create dialog %d: no such resource\n", resourceId);
        return nullptr;
    }
    HWND dialog = makeDialog(*resource, parent, proc, param, false);
    if (!dialog)
        return nullptr;
    callProc(dialog, WM_INITDIALOG, 0, param);
    // The procedure may destroy the dialog while it is being set up; the caller then gets null
    // instead of a handle that is gone.
    return IsWindow(dialog) ? dialog : nullptr;
}

INT_PTR SWELL_DialogBox(int resourceId, HWND parent, DLGPROC proc, LPARAM param)
{
    const DialogResource *resource = FindDialogResource(resourceId);
    if (!resource)
    {
        std::fprintf(stderr, "couldn't run dialog %d: no such resource\n", resourceId);
        return -1;
    }
    HWND dialog = makeDialog(*resource, parent, proc, param, true);
    if (!dialog)
        return -1;
    // ended and result are read after the loop, when the procedure may have destroyed the dialog;
    // the hold keeps the struct until then.
    Hold hold(dialog);
    callProc(dialog, WM_INITDIALOG, 0, param);
    if (IsWindow(dialog) && !dialog->ended)
    {
        gtk_widget_show(dialog->widget);
        gtk_window_present(GTK_WINDOW(dialog->widget));
        GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
        // Set so that EndDialog and DestroyWindow can stop the loop; cleared before the unref so
        // that neither can reach a freed one.
        dialog->loop = loop;
        runLoop(loop);
        dialog->loop = nullptr;
        g_main_loop_unref(loop);
    }
    // A loop stopped by DestroyWindow or the quit message counts as 0. A dialog that could not be
    // made gives -1, so a procedure that passes -1 to EndDialog looks the same to the caller.
    const INT_PTR result = dialog->ended ? dialog->result : 0;
    if (IsWindow(dialog))
        (void)DestroyWindow(dialog);   // checked live just above
    return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    // Works on modal dialogs only. It hides the window and stops the loop but destroys nothing:
    // that is left to SWELL_DialogBox, so the procedure calling this may go on using its dialog
    // and controls.
    if (!isDialog(dialog) || !dialog->modal)
        return 0;
    dialog->ended = true;
    dialog->result = result;
    gtk_widget_hide(dialog->widget);
    if (dialog->loop)
        g_main_loop_quit(dialog->loop);
    return 1;
}

HWND GetDlgItem(HWND dialog, int id)
{
    if (!isDialog(dialog))
        return nullptr;
    for (HWND control : dialog->controls)
        if (control->id == id)
            return control;
    return nullptr;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!IsWindow(window))
        return 0;
    // The call is direct, without a queue, so the procedure's own answer is returned. Push
    // buttons, labels and group boxes take no messages and answer 0.
    if (window->kind == HWND__::kDialog)
        return callProc(window, message, wParam, lParam);
    if (window->item == kDialogComboBox)
        return comboMessage(window, message, wParam, lParam);
    if (window->item == kDialogCheckBox)
        return checkBoxMessage(window, message, wParam);
    return 0;
}

BOOL ShowWindow(HWND window, int command)
{
    if (!IsWindow(window))
        return 0;
    if (command == SW_HIDE)
        gtk_widget_hide(window->widget);
    else
    {
        gtk_widget_show(window->widget);
        if (window->kind == HWND__::kDialog)
            gtk_window_present(GTK_WINDOW(window->widget));
    }
    return 1;
}

// The pointer is looked up before it is read, so even a handle to a freed window can be asked
// about.
BOOL IsWindow(HWND window) { return window && liveWindows().count(window) > 0 && window->live; }

BOOL DestroyWindow(HWND window)
{
    if (!isDialog(window) || window->destroying)
        return 0;
    Hold hold(window);
    window->destroying = true;

    // Owned windows go first, then the window hears of its end while its handle still works.
    std::vector<HWND> owned;
    // Collected first and destroyed after, because each DestroyWindow erases from the set being
    // walked.
    for (HWND w : liveWindows())
        if (w->kind == HWND__::kDialog && w->owner == window)
            owned.push_back(w);
    for (HWND w : owned)
        (void)DestroyWindow(w);   // false only for a dialog that went meanwhile
    callProc(window, WM_DESTROY, 0, 0);

    // From here on IsWindow is false for the dialog and then its controls, so signals emitted
    // while the widgets go find no procedure to call.
    liveWindows().erase(window);
    window->live = false;
    for (HWND control : window->controls)
    {
        liveWindows().erase(control);
        control->live = false;
    }
    // If SWELL_DialogBox is waiting on this dialog, its loop has to end, or the call would wait
    // for a window that is gone.
    if (window->loop)
        g_main_loop_quit(window->loop);
    if (HMENU menu = window->menu)
    {
        window->menu = nullptr;
        // DestroyMenu refuses an owned menu, so the ownership is given up first. The GTK items do
        // not refer to the menu data and may outlive it.
        ReleaseMenuOwnership(menu);
        (void)DestroyMenu(menu);   // false only for a menu that is gone already
    }
    // Disconnecting first keeps gtk_widget_destroy from calling onGtkDestroy. When GTK itself
    // started the destruction, it is not started again.
    g_signal_handlers_disconnect_by_data(window->widget, window);
    if (!gtk_widget_in_destruction(window->widget))
        gtk_widget_destroy(window->widget);   // the editor view in it hears of its removal
    // Released only after the widgets are destroyed, since the signal handlers on them carry these
    // pointers.
    for (HWND control : window->controls)
        release(control);
    window->controls.clear();
    release(window);   // the live reference; the hold keeps the struct until this returns
    return 1;
}

int MessageBox(HWND owner, const char *text, const char *caption, UINT type)
{
    if (!gdk_display_get_default())
    {
        std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
        return IDOK;
    }
    // The low hex digit of type picks the buttons and the next one the icon: 0x24 is MB_YESNO with
    // MB_ICONQUESTION. Button values without a case below get a single OK.
    const UINT buttons = type & 0x0F;
    const UINT icon = type & 0xF0;
    const GtkMessageType kind = icon == MB_ICONERROR      ? GTK_MESSAGE_ERROR
                                : icon == MB_ICONQUESTION ? GTK_MESSAGE_QUESTION
                                : icon == MB_ICONWARNING  ? GTK_MESSAGE_WARNING
                                : icon == MB_ICONINFORMATION ? GTK_MESSAGE_INFO
                                                             : GTK_MESSAGE_OTHER;
    GtkWindow *parent = isDialog(owner) ? GTK_WINDOW(owner->widget) : nullptr;
    GtkWidget *dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, kind, GTK_BUTTONS_NONE, "%s", text ? text : "");
    g_object_ref(dialog);
    gtk_window_set_title(GTK_WINDOW(dialog), caption ? caption : "");
    int dismiss = IDOK;   // Escape and the close box
    switch (buttons)
    {
    case MB_OKCANCEL:
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", IDCANCEL, "_OK", IDOK, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), IDOK);
        dismiss = IDCANCEL;
        break;
    case MB_YESNOCANCEL:
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", IDCANCEL, "_No", IDNO, "_Yes", IDYES, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), IDYES);
        dismiss = IDCANCEL;
        break;
    case MB_YESNO:
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_No", IDNO, "_Yes", IDYES, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), IDYES);
        dismiss = IDNO;
        break;
    default:
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_OK", IDOK, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), IDOK);
        break;
    }

    struct Answer
    {
        int response = 0;
        GMainLoop *loop = nullptr;
    } answer;
    answer.loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog *, gint response, Answer *a) {
                         a->response = response;
                         g_main_loop_quit(a->loop);
                     }),
                     &answer);
    g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);   // answered by "response"
    gtk_widget_show(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    runLoop(answer.loop);
    g_signal_handlers_disconnect_by_data(dialog, &answer);
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    g_main_loop_unref(answer.loop);
    // The button ids are positive; GTK's own responses, as for the close box or Escape, are
    // negative, and 0 remains when the quit message stopped the loop. Both of those give dismiss,
    // which is IDNO for a Yes/No box.
    return answer.response > 0 ? answer.response : dismiss;
}

// ---- Menu bars ----

BOOL SetMenu(HWND window, HMENU menu)
{
    // The new menu is claimed before anything changes, so a refusal leaves the old bar in place.
    // Setting the menu the window already has is refused too, as it is owned; DrawMenuBar shows
    // changes made to it.
    if (!isDialog(window) || (menu && !TakeMenuOwnership(menu)))
        return 0;
    // The old menu is let go, not destroyed: from here on it is the caller's to destroy or use
    // again.
    if (window->menu)
        ReleaseMenuOwnership(window->menu);
    window->menu = menu;
    rebuildMenuBar(window);
    return 1;
}

HMENU GetMenu(HWND window) { return isDialog(window) ? window->menu : nullptr; }

BOOL DrawMenuBar(HWND window)
{
    if (!isDialog(window))
        return 0;
    rebuildMenuBar(window);
    return 1;
}

HMENU SWELL_GetCurrentMenu() { return nullptr; }

void SWELL_SetDefaultModalWindowMenu(HMENU menu) { gModalMenu = menu; }

// ---- Placement ----

BOOL GetWindowRect(HWND window, RECT *rect)
{
    if (!isDialog(window) || !rect)
        return 0;
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window->widget), &x, &y);
    rect->left = x;
    rect->top = y;
    rect->right = x + window->contentWidth;
    // The height counts kNonClientHeight on top of the content, and SetWindowPos takes the same
    // amount off again, so passing a rect's size back leaves the content size as it was.
    rect->bottom = y + window->contentHeight + kNonClientHeight;
    return 1;
}

BOOL GetClientRect(HWND window, RECT *rect)
{
    if (!isDialog(window) || !rect)
        return 0;
    *rect = RECT{0, 0, window->contentWidth, window->contentHeight};
    return 1;
}

// Only SWP_NOMOVE and SWP_NOSIZE have an effect; the stacking order is left alone whatever the
// second parameter says. Sizes that come out negative become 0.
BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags)
{
    if (!isDialog(window))
        return 0;
    if (!(flags & SWP_NOMOVE))
        gtk_window_move(GTK_WINDOW(window->widget), x, y);
    if (!(flags & SWP_NOSIZE))
    {
        window->contentWidth = std::max(width, 0);
        window->contentHeight = std::max(height - kNonClientHeight, 0);
        gtk_widget_set_size_request(window->content, window->contentWidth, window->contentHeight);
        gtk_window_resize(GTK_WINDOW(window->widget), 1, 1);   // down to what the content asks
    }
    return 1;
}

// ---- For the shell and tests ----

PlatformViewFactory *GetWindowViewFactory()
{
    static WindowViewFactory factory;
    return &factory;
}

// The pointer is lent: the window keeps the reference, and after DestroyWindow the widget may be
// gone.
void *GetNativeWidget(HWND window) { return IsWindow(window) ? window->widget : nullptr; }
