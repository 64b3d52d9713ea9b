// Test helpers for the GTK tests (label gui) of the view and the window layer, which run under
// the test script's Xvfb, possibly without a window manager: GTK set up once, bounded waits that
// keep the main loop running, steps scheduled inside nested loops, synthetic input through
// xdotool, screenshots through ImageMagick's import, and a watchdog so that no test can hang.
// They live beside the GTK code they test, since GTK stays out of the shared tests/support/.
//
// Without a window manager nothing gives a window the keyboard focus and nothing draws a frame:
// tests focus windows themselves (focus()) and place them with gtk_window_move.
//
// Threads: main thread only.
#pragma once

#include "tests/support/TestOutput.h"

#include <gtest/gtest.h>   // before X11's headers, whose macros (None, Bool) clash with its names

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef None
#undef Bool
#undef Status

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>

namespace gtktest {

// GTK on the display of $DISPLAY, set up once per process; false without a display.
inline bool init()
{
    // Settings that dialogs store (the file chooser's) stay in memory, not in a desktop's dconf.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    static const bool ok = gtk_init_check(nullptr, nullptr);
    return ok;
}

// Ends the process with a message when a test runs longer than seconds (0 disarms it): a hung
// nested loop fails the test instead of stopping the run.
inline void watchdog(unsigned seconds)
{
    std::signal(SIGALRM, [](int) {
        static const char message[] = "\nwatchdog: the test did not finish in time\n";
        [[maybe_unused]] ssize_t n = write(2, message, sizeof message - 1);
        _exit(3);
    });
    alarm(seconds);
}

// Runs the main loop until done () holds or timeoutMs passed; whether it holds.
inline bool pumpUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return true;
}

// Runs the main loop for ms milliseconds: lets late events arrive before a test checks that
// nothing more came.
inline void settle(int ms)
{
    pumpUntil([] { return false; }, ms);
}

// Makes sure the X server has handled every request sent so far.
inline void sync() { gdk_display_sync(gdk_display_get_default()); }

// Runs step once, after ms milliseconds of the main loop (any loop, nested ones included).
inline void later(int ms, std::function<void()> step)
{
    auto *copy = new std::function<void()>(std::move(step));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, guint(ms),
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()> *>(data))();
            return G_SOURCE_REMOVE;
        },
        copy, [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
}

// Inside any loop: polls ready () every 10 ms and runs then () once it holds, or timedOut () when
// it did not within timeoutMs.
inline void when(std::function<bool()> ready, std::function<void()> then, std::function<void()> timedOut,
                 int timeoutMs = 5000)
{
    struct Poll
    {
        std::function<bool()> ready;
        std::function<void()> then, timedOut;
        std::chrono::steady_clock::time_point end;
    };
    auto *poll = new Poll{std::move(ready), std::move(then), std::move(timedOut),
                          std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)};
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 10,
        [](gpointer data) -> gboolean {
            auto *p = static_cast<Poll *>(data);
            if (p->ready())
            {
                p->then();
                return G_SOURCE_REMOVE;
            }
            if (std::chrono::steady_clock::now() > p->end)
            {
                p->timedOut();
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        poll, [](gpointer data) { delete static_cast<Poll *>(data); });
}

// Runs xdotool with the arguments (at most 10 s); whether it succeeded. xdotool sends its events
// through the XTEST extension and returns; they arrive when the main loop next runs.
inline bool xdotool(const std::string &arguments)
{
    sync();
    const int status = std::system(("timeout 10 xdotool " + arguments).c_str());
    return status == 0;
}

inline unsigned long xid(GtkWidget *window) { return GDK_WINDOW_XID(gtk_widget_get_window(window)); }
inline std::string xidText(GtkWidget *window) { return std::to_string(xid(window)); }

// Gives the window the keyboard focus (no window manager does) and waits until GTK knows it.
inline bool focus(GtkWidget *window)
{
    if (!xdotool("windowfocus --sync " + xidText(window)))
        return false;
    return pumpUntil([window] { return gtk_window_is_active(GTK_WINDOW(window)) != FALSE; }, 3000);
}

// The first mapped window of the type (a dialog, a menu's popup window) other than except, or null.
inline GtkWidget *findWindow(GType type, GtkWidget *except = nullptr)
{
    GList *all = gtk_window_list_toplevels();
    GtkWidget *found = nullptr;
    for (GList *l = all; l && !found; l = l->next)
    {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (w != except && gtk_widget_get_mapped(w) && G_TYPE_CHECK_INSTANCE_TYPE(w, type))
            found = w;
        // A menu lives in a popup window of its own.
        if (!found && w != except && gtk_widget_get_mapped(w) && gtk_bin_get_child(GTK_BIN(w)) &&
            G_TYPE_CHECK_INSTANCE_TYPE(gtk_bin_get_child(GTK_BIN(w)), type))
            found = gtk_bin_get_child(GTK_BIN(w));
    }
    g_list_free(all);
    return found;
}

// A screenshot of the window by ImageMagick's import, saved as name (an opaque RGB PNG: no alpha
// channel, so that every viewer shows it as the window was) in the build's test-output/; the
// image as read back, or null.
inline GdkPixbuf *screenshot(GtkWidget *window, const std::string &name)
{
    sync();
    const std::string path = testsupport::OutputPath(name);
    const std::string command =
        "timeout 20 import -window " + xidText(window) + " -define png:color-type=2 'PNG24:" + path + "'";
    if (std::system(command.c_str()) != 0)
        return nullptr;
    return gdk_pixbuf_new_from_file(path.c_str(), nullptr);
}

// The RGB of a screenshot's pixel.
inline uint32_t pixelAt(GdkPixbuf *image, int x, int y)
{
    const guchar *p = gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) +
                      x * gdk_pixbuf_get_n_channels(image);
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

} // namespace gtktest
