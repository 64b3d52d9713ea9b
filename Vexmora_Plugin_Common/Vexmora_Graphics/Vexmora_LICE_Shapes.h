// The basic shape painters: filled and outlined rectangles, rounded rectangles and circles,
// triangles and thick lines. Each turns its geometry into spans on the sub-scanlines of the rows it
// covers (clamped to the clip's rows) and hands them to a scan of the rasteriser. Every coordinate,
// size, radius and thickness is in device pixels (doubles), origin top left, y downwards; outlines
// are centred on the geometric edge. A painter given a coordinate that is not finite paints
// nothing. The drawing object (Vexmora_LICE_Vec_Lib.h) calls these with its scaled values.
//
// The classes hold no data: they share one rasteriser state through virtual inheritance.
//
// Threads: main thread.
#pragma once

#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_LICE_Raster.h"

#include <cmath>

// Half the width of a circle of radius r at a height dy from its centre; 0 outside the circle.
inline double Vexmora_halfWidth(double r, double dy)
{
    const double v = r * r - dy * dy;
    return v > 0.0 ? std::sqrt(v) : 0.0;
}

// A triangle prepared for spans: vertices ordered top, middle, bottom by y, edge slopes dx/dy
// limited to +-(width of the triangle) x N so that a horizontal edge stays finite (an edge of no
// height and no width has slope 0).
struct Vexmora_TriangleEdges
{
    double tx, ty, mx, my, bx, by;   // top, middle, bottom vertex [pixels]
    double minX, maxX;               // horizontal extent [pixels]
    double slopeTB, slopeTM, slopeMB;

    Vexmora_TriangleEdges(double x1, double y1, double x2, double y2, double x3, double y3, uint32_t n);
    // The span at height s, left to right; an empty span at the top vertex above or below it.
    void span(double s, double *left, double *right) const;
};

class Vexmora_LICE_Rectangle : public virtual Vexmora_LICE_Raster
{
public:
    explicit Vexmora_LICE_Rectangle(LICE_IBitmap *target = nullptr, uint32_t subSample = 4)
        : Vexmora_LICE_Raster(target, subSample)
    {
    }
    // A negative width or height extends the rectangle to the left or upwards. Whole rows are
    // painted with one sub-scanline.
    void fillRect(double x, double y, double width, double height);
    // Thickness below 0 counts as 0. When the outline leaves no hole the filled outer rectangle is
    // painted.
    void frameRect(double x, double y, double width, double height, double thickness);
};

class Vexmora_LICE_RoundedRectangle : public virtual Vexmora_LICE_Rectangle, public virtual Vexmora_LICE_Raster
{
public:
    explicit Vexmora_LICE_RoundedRectangle(LICE_IBitmap *target = nullptr, uint32_t subSample = 4)
        : Vexmora_LICE_Raster(target, subSample), Vexmora_LICE_Rectangle(target, subSample)
    {
    }
    // One radius for the four corners, limited to 0 .. half the width and half the height (a
    // stadium when it reaches half the height); radius 0 is fillRect.
    void fillRoundRect(double x, double y, double width, double height, double radius);
    // Thickness below 0 counts as 0; radius 0 is frameRect; an outline with no hole is the filled
    // outer rounded rectangle.
    void frameRoundRect(double x, double y, double width, double height, double radius, double thickness);
};

class Vexmora_LICE_Circle : public virtual Vexmora_LICE_Raster
{
public:
    explicit Vexmora_LICE_Circle(LICE_IBitmap *target = nullptr, uint32_t subSample = 4)
        : Vexmora_LICE_Raster(target, subSample)
    {
    }
    void fillCircle(double cx, double cy, double radius);   // the radius's magnitude counts
    // A ring of the thickness (below 0: 0) centred on the radius; with no hole, the filled outer
    // circle.
    void frameCircle(double cx, double cy, double radius, double thickness);
};

class Vexmora_LICE_Triangle : public virtual Vexmora_LICE_Raster
{
public:
    explicit Vexmora_LICE_Triangle(LICE_IBitmap *target = nullptr, uint32_t subSample = 4)
        : Vexmora_LICE_Raster(target, subSample)
    {
    }
    // Any vertex order; coincident vertices paint what is left of the triangle (nothing when it
    // has no area).
    void fillTriangle(double x1, double y1, double x2, double y2, double x3, double y3);
};

class Vexmora_LICE_Line : public virtual Vexmora_LICE_Raster
{
public:
    explicit Vexmora_LICE_Line(LICE_IBitmap *target = nullptr, uint32_t subSample = 4)
        : Vexmora_LICE_Raster(target, subSample)
    {
    }
    // A rectangle of the thickness's magnitude centred on the segment, with flat ends exactly at
    // the end points (no caps). Zero length or zero thickness paints nothing.
    void line(double x1, double y1, double x2, double y2, double thickness);
};
