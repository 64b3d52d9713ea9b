// Vexmora::Plot: a rectangle onto which an x range and a y range are mapped, linearly or
// logarithmically, with a background, a grid (lines or alternating bands) and a frame, and the
// list of curves drawn over it. The plot keeps no pixels: its owner draws it anew from the ranges
// on every redraw, and its one virtual operation, needsRedraw, is how the plot asks the owner for
// that whenever a range or a grid changes.
//
// The plot is a template over its curve, colour and drawing types, so that it builds without the
// toolkit it draws with. The drawing type offers, in design units that it scales itself:
//   double getScale() const;                          device pixels per design unit
//   void setColor(Color);
//   void fillRect(x, y, width, height);
//   void frameRect(x, y, width, height, thickness);   the line centred on the edge
//   void line(x1, y1, x2, y2, thickness);
//   Clip getClip() const;                             the current clip, as setClip takes it back
//   void setClip(const Clip &, bool deviceUnits);     restores a clip that getClip returned
//   void intersectClip(left, top, right, bottom);     narrows the clip to a box
//
// Mapping, with v^ the natural logarithm of v on a logarithmic axis and v itself otherwise:
//   x(v) = x + (v^ - mXLowScaled) * width / (mXHighScaled - mXLowScaled)
//   y(v) = y + height - (v^ - mYLowScaled) * height / (mYHighScaled - mYLowScaled)
// so larger values lie further right and higher up.
//
// Grid: lines at reference + k * spacing (additive) or reference * spacing^k (multiplicative) for
// every integer k, each drawn through the centre of the device pixel that holds it, and only when
// that centre lies strictly inside the rectangle. The steps from the reference upward stop at the
// far edge of their direction and those downward at the near one, so a value exactly on an edge
// counts from one side only. The steps are found from the view rather than walked to from the
// reference, and at most kMaxGridSteps are drawn per axis: a reference far away, a step that is
// tiny against the view, or a multiplicative grid on a linear axis through 0 never hangs the draw.
// A step that cannot advance (a multiplicative spacing of 1 or less, a multiplicative reference
// of 0 or less, an additive spacing of 0 or less, anything not finite) draws nothing on its axis.
//
// Threads: the owner's (the main thread for the spectral display). No lock: the ranges are the
// owner's view state.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Vexmora {

// One axis of a plot: where it lies on the page (design units), its range in the scale domain and
// its direction. Used by the plot and its curves for the mapping and its inverse.
struct PlotAxis
{
    double origin = 0.0;       // left (x) or top (y) edge [design units]
    double length = 1.0;       // width or height [design units]
    double lowScaled = 0.0;    // low end of the range, in the scale domain
    double highScaled = 1.0;   // high end of the range, in the scale domain
    bool logarithmic = false;  // the scale domain is the natural logarithm
    bool upward = false;       // values grow against the page coordinate (the y axis)

    // The position of a value: the plot's mapping. Not finite for a value outside a logarithmic
    // axis's domain or on an axis whose range has no extent.
    double position(double v) const
    {
        const double t = logarithmic ? std::log(v) : v;
        const double span = highScaled - lowScaled;
        return upward ? origin + length - (t - lowScaled) * length / span : origin + (t - lowScaled) * length / span;
    }
    // The value at a position: the inverse mapping.
    double value(double p) const
    {
        const double span = highScaled - lowScaled;
        const double t = upward ? lowScaled + (origin + length - p) * span / length : lowScaled + (p - origin) * span / length;
        return logarithmic ? std::exp(t) : t;
    }
    // The mapping is defined: finite ends of distinct values, a finite positive length.
    bool valid() const
    {
        return std::isfinite(origin) && std::isfinite(length) && length > 0.0 && std::isfinite(lowScaled) &&
               std::isfinite(highScaled) && highScaled != lowScaled;
    }
};

// The values of one grid axis: reference + k * spacing, or reference * spacing^k.
struct GridSteps
{
    static constexpr int64_t kMaxGridSteps = 4096;   // steps considered per axis, at most

    double reference = 0.0;       // a value where a grid line lies
    double spacing = 0.1;         // the step to the next one
    bool multiplicative = false;  // the step multiplies

    // The steps advance.
    bool valid() const
    {
        if (!std::isfinite(reference) || !std::isfinite(spacing))
            return false;
        return multiplicative ? reference > 0.0 && spacing > 1.0 : spacing > 0.0;
    }
    double at(int64_t k) const
    {
        return multiplicative ? reference * std::pow(spacing, double(k)) : reference + double(k) * spacing;
    }
    // The steps whose values may lie within [low, high] (one more at each end), at most
    // kMaxGridSteps + 1 of them, keeping the upper ones. False when none can, or when the steps do
    // not advance.
    [[nodiscard]] bool window(double low, double high, int64_t *kLow, int64_t *kHigh) const
    {
        if (!valid() || std::isnan(low) || std::isnan(high))
            return false;
        if (low > high)
            std::swap(low, high);
        double kl, kh;
        if (multiplicative)
        {
            if (!(high > 0.0))
                return false;
            const double step = std::log(spacing);
            kh = std::ceil(std::log(high / reference) / step) + 1.0;
            // Values close in on 0 without end: below the view's positive part there are only so
            // many worth drawing.
            kl = low > 0.0 ? std::floor(std::log(low / reference) / step) - 1.0 : kh - double(kMaxGridSteps);
        }
        else
        {
            kl = std::floor((low - reference) / spacing) - 1.0;
            kh = std::ceil((high - reference) / spacing) + 1.0;
        }
        constexpr double kLimit = 1e15;   // integer steps exactly representable and far from overflow
        if (!std::isfinite(kl) || !std::isfinite(kh) || kh < -kLimit || kl > kLimit)
            return false;
        kh = std::min(kh, kLimit);
        kl = std::max({kl, -kLimit, kh - double(kMaxGridSteps)});
        *kLow = int64_t(kl);
        *kHigh = int64_t(kh);
        return *kLow <= *kHigh;
    }
};

template <class Curve, class Color, class Drawing>
class Plot
{
public:
    enum EGridMode
    {
        kGridLines = 0,   // lines at the grid values
        kGridBands = 1    // every second interval between grid values filled
    };

    // Owner's thread. The rectangle in design units; ranges 0 .. 1 and linear, grid lines every
    // 0.1 through 0 on both axes, line widths 1, no colours and no curves.
    Plot(double x, double y, double width, double height) : mX(x), mY(y), mWidth(width), mHeight(height) {}
    Plot(const Plot &) = delete;
    Plot &operator=(const Plot &) = delete;

    // Asks the owner to draw the plot again. The owner says from which threads it may be called.
    virtual void needsRedraw() = 0;

    // Owner's thread. Store the range (with its natural logarithms when logarithmic) or the grid,
    // then needsRedraw.
    void setXRange(double low, double high, bool logarithmic)
    {
        setRange(low, high, logarithmic, &mXLow, &mXHigh, &mXLowScaled, &mXHighScaled, &mXLog);
    }
    void setYRange(double low, double high, bool logarithmic)
    {
        setRange(low, high, logarithmic, &mYLow, &mYHigh, &mYLowScaled, &mYHighScaled, &mYLog);
    }
    void setXGrid(double reference, double spacing, bool multiplicative)
    {
        mXGrid = GridSteps{reference, spacing, multiplicative};
        needsRedraw();
    }
    void setYGrid(double reference, double spacing, bool multiplicative)
    {
        mYGrid = GridSteps{reference, spacing, multiplicative};
        needsRedraw();
    }

    // The two axes of the current view.
    PlotAxis xAxis() const { return PlotAxis{mX, mWidth, mXLowScaled, mXHighScaled, mXLog, false}; }
    PlotAxis yAxis() const { return PlotAxis{mY, mHeight, mYLowScaled, mYHighScaled, mYLog, true}; }

    // Owner's thread. Background, grid (x, then y) and frame, in that order, under the drawing's
    // current clip. The frame's line is centred on the rectangle's edge.
    void drawBackground(Drawing &drawing)
    {
        drawing.setColor(mBackgroundColor);
        drawing.fillRect(mX, mY, mWidth, mHeight);
        drawing.setColor(mGridColor);
        drawGrid(drawing, xAxis(), mXGrid, false);
        drawGrid(drawing, yAxis(), mYGrid, true);
        drawing.setColor(mFrameColor);
        drawing.frameRect(mX, mY, mWidth, mHeight, mFrameWidth);
    }

    Color mBackgroundColor{};        // fills the rectangle; not owned
    Color mGridColor{};              // grid lines or bands; not owned
    Color mFrameColor{};             // the frame; not owned
    double mGridWidth = 1.0;         // [design units]
    double mFrameWidth = 1.0;        // [design units]
    std::vector<Curve *> mCurves;    // drawn in index order by the owner, which owns them
    double mX, mY;                   // top left of the rectangle [design units]
    double mWidth, mHeight;          // [design units]
    double mXLow = 0.0, mXHigh = 1.0;              // visible x range
    double mXLowScaled = 0.0, mXHighScaled = 1.0;  // the same in the scale domain
    double mYLow = 0.0, mYHigh = 1.0;              // visible y range
    double mYLowScaled = 0.0, mYHighScaled = 1.0;  // the same in the scale domain
    bool mXLog = false, mYLog = false;             // logarithmic axes
    int32_t mGridMode = kGridLines;                // EGridMode; nothing in the program changes it
    GridSteps mXGrid;                              // x grid: reference 0, spacing 0.1, additive
    GridSteps mYGrid;                              // y grid: the same

protected:
    // Never deleted through the plot.
    ~Plot() = default;

private:
    void setRange(double low, double high, bool logarithmic, double *lo, double *hi, double *loScaled,
                  double *hiScaled, bool *log)
    {
        *lo = low;
        *hi = high;
        *loScaled = logarithmic ? std::log(low) : low;
        *hiScaled = logarithmic ? std::log(high) : high;
        *log = logarithmic;
        needsRedraw();
    }

    // The grid of one axis: vertical lines (x) or horizontal ones (y), or bands.
    void drawGrid(Drawing &drawing, const PlotAxis &axis, const GridSteps &grid, bool horizontal)
    {
        const double s = drawing.getScale();
        if (!axis.valid() || !(s > 0.0))
            return;
        // Values a little beyond the edges too: a line up to a pixel outside can have its pixel
        // centre inside.
        const double margin = 2.0 / s;
        int64_t kLow, kHigh;
        if (!grid.window(axis.value(axis.origin - margin), axis.value(axis.origin + axis.length + margin), &kLow, &kHigh))
            return;
        const double nearEdge = axis.origin, farEdge = axis.origin + axis.length;
        if (mGridMode == kGridBands)
        {
            // The intervals that start at an even step, clipped to the rectangle.
            for (int64_t k = kLow - (kLow & 1); k <= kHigh; k += 2)
            {
                const double a = axis.position(grid.at(k)), b = axis.position(grid.at(k + 1));
                const double from = std::max(std::min(a, b), nearEdge), to = std::min(std::max(a, b), farEdge);
                if (!(from < to))
                    continue;
                if (horizontal)
                    drawing.fillRect(mX, from, mWidth, to - from);
                else
                    drawing.fillRect(from, mY, to - from, mHeight);
            }
            return;
        }
        for (int64_t k = kLow; k <= kHigh; k++)
        {
            const double p = axis.position(grid.at(k));
            if (!std::isfinite(p))
                continue;
            // Steps up from the reference run towards larger values, steps down the other way;
            // each stops at the edge it runs to.
            const bool towardsFar = (k >= 0) != axis.upward;
            if (towardsFar ? !(p < farEdge) : !(p > nearEdge))
                continue;
            const double c = (std::round(p * s) + 0.5) / s;
            if (!(c > nearEdge && c < farEdge))
                continue;
            if (horizontal)
                drawing.line(mX, c, mX + mWidth, c, mGridWidth);
            else
                drawing.line(c, mY, c, mY + mHeight, mGridWidth);
        }
    }
};

} // namespace Vexmora
