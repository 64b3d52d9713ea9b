// The editor's platform view over GTK 3 (the contract is platform/view/PlatformView.h).
//
// The view is a GtkOverlay (its native handle) holding a GtkDrawingArea, over which the in-place
// GtkEntry is laid when a text field opens. Paints show the client's bitmap through a cairo image
// surface at the bitmap's scale, so a bitmap at the device scale (gtk_widget_get_scale_factor)
// lands 1:1 on device pixels; the pixel word A + (R << 8) + (G << 16) + (B << 24) is the byte swap
// of cairo's 0xAARRGGBB, and alpha is ignored (the view is opaque). A change of the scale factor
// repaints the whole view. Popup menus (GtkMenu) and the open and save dialogs
// (GtkFileChooserDialog) run a nested main loop, in which paints, the timer (g_timeout_add) and
// every other source keep running.
//
// Events: presses and releases of the left (1) and right (3) buttons, other buttons as "other";
// GTK's own double- and triple-press events are dropped, since the client counts clicks by time
// stamp. Motion with a button held is a drag (it keeps arriving outside the view through GTK's
// implicit grab), without one a hover. The wheel gives +1 / -1 step per notch (up is positive),
// smooth scrolling its vertical delta in steps. Keys: Space and the arrows (keypad ones included)
// by key, everything else by the character of its key value ("" for keys without one, such as
// F1); presses of modifier keys alone are not delivered. Modifiers: Shift, Control, Alt (Mod1),
// Super.
//
// The text field: the entry's frame is the rectangle, without border, in the given face (the
// Monaco and Helvetica of the editor fall back to DejaVu Sans Mono and DejaVu Sans) at the given
// size in points, in the given colours with the caret in the text colour. It opens with its text
// selected. Return, Tab, or the focus moving to another widget of the window (a click elsewhere
// in the editor, say) end the edit; Escape does not (nothing in the contract lets the client hear
// of a cancel, so the field stays open until one of those or CloseTextEntry). A window losing the
// focus as a whole, or being destroyed, ends nothing.
//
// Threads: main thread only; GTK must be initialised (gtk_init) first.
#pragma once

#include "platform/view/PlatformView.h"

class GtkPlatformViewFactory : public PlatformViewFactory
{
public:
    // Main thread. A new view inside parent, which must be null or a GtkContainer (GtkWidget *);
    // in a GtkFixed it sits at (0, 0). Null when GTK has no display or memory ran out.
    PlatformView *CreateView(void *parent, PlatformViewClient *client, double width, double height) override;
};
