// Test helper: the gestures of a user on a fake platform view (presses, releases, drags,
// double-clicks, the wheel, paints and timer ticks), given at device pixels of the editor bitmap
// and delivered in the view's points, as a backend would. A fixture derives from it and says which
// view to drive (made on first use) and at which display scale.
#pragma once

#include "framework/IGraphicsView.h"
#include "tests/framework/FakePlatformView.h"

#include <cstdint>

struct ViewGestures
{
    virtual ~ViewGestures() = default;

    // The view the gestures go to, opened when there is none yet.
    virtual FakePlatformView *open() = 0;
    // Device pixels per view point.
    virtual double gestureScale() const = 0;

    // The view point whose pointer hot spot is device pixel (x, y).
    double vx(double x) const { return (x + IGraphicsView::kPointerOffset) / gestureScale(); }
    double vy(double y) const { return (y + IGraphicsView::kPointerOffset) / gestureScale(); }

    // Gestures at device pixels; modifiers are kPlatformMod* bits.
    void down(double x, double y, unsigned mods = 0, int button = kPlatformButtonLeft)
    {
        open()->Down(vx(x), vy(y), button, timeMs, mods);
        lastX = vx(x);
        lastY = vy(y);
    }
    void up(unsigned mods = 0, int button = kPlatformButtonLeft)
    {
        open()->Up(lastX, lastY, button, timeMs, mods);
        timeMs += 1000;   // the next press starts a new series
    }
    void click(double x, double y, unsigned mods = 0)
    {
        down(x, y, mods);
        up(mods);
    }
    // A second press 100 ms after the first, at the same place: a double-click.
    void doubleClick(double x, double y, unsigned mods = 0)
    {
        down(x, y, mods);
        open()->Up(lastX, lastY, kPlatformButtonLeft, timeMs, mods);
        timeMs += 100;
        down(x, y, mods);
        up(mods);
    }
    // Moves the held pointer by (dx, dy) points of the view.
    void dragBy(double dx, double dy, unsigned mods = 0)
    {
        lastX += dx;
        lastY += dy;
        open()->Drag(lastX, lastY, kPlatformButtonLeft, mods);
    }
    // Moves the held pointer to device pixel (x, y).
    void dragTo(double x, double y, unsigned mods = 0) { dragBy(vx(x) - lastX, vy(y) - lastY, mods); }
    void wheel(double x, double y, double steps, unsigned mods = 0) { open()->Wheel(vx(x), vy(y), steps, mods); }
    void paint() { open()->PaintAll(); }
    void tick() { open()->Tick(); }

    uint32_t timeMs = 10000;           // of the next press [ms]; presses are far apart unless said
    double lastX = 0.0, lastY = 0.0;   // the held pointer [view points]
};
