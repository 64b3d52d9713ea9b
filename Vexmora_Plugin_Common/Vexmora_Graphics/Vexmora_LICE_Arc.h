// The round shapes of the dial: arcs and sectors (doArc and its eight row painters) and the
// pointer, a disc with a triangular tip. Device pixels as in Vexmora_LICE_Shapes.h. Angles are in
// turns (1 = a full circle), 0 points up and they grow clockwise: the point at angle a and
// distance d from (cx, cy) is (cx + d sin 2 pi a, cy - d cos 2 pi a). Angles are never scaled.
//
// Threads: main thread.
#pragma once

#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_LICE_Shapes.h"

class Vexmora_LICE_Arc : public virtual Vexmora_LICE_Circle
{
public:
    explicit Vexmora_LICE_Arc(LICE_IBitmap *target = nullptr, uint32_t subSample = 4)
        : Vexmora_LICE_Raster(target, subSample), Vexmora_LICE_Circle(target, subSample)
    {
    }

    // One of the two radial lines that bound an arc: x(s) = x0 + k (s - cy) at height s. An angle
    // of exactly a quarter turn (or three quarters) gives the vertical line x = cx + R (cx - R).
    struct RadialLine
    {
        double x0;   // x at the centre's height [pixels]
        double k;    // dx / dy, limited to +-R N
        double at(double s, double cy) const { return x0 + k * (s - cy); }
    };

    // A sector (thickness below 0) or a ring sector of the thickness centred on the radius, from
    // begin clockwise over extent turns (a negative extent runs counter-clockwise), extent limited
    // to -1 .. 1; |extent| = 1 is the whole disc or ring, extent 0 paints nothing. n: sub-scanlines
    // (1 .. 16). A begin or extent that is not finite paints nothing.
    void doArc(double cx, double cy, double radius, double thickness, double begin, double extent, uint32_t n);

    // The row painters of doArc, over rows first .. end - 1 at radius R (and inner radius Ri, 0 or
    // more, for the outlined ones; the filled ones are the outlined ones with Ri below 0), bounded
    // by the radial lines 1 and 2.
    // Both ends in one half, no wrap: the wedge between the lines.
    void fillSegment(double cx, double cy, double R, int first, int end, RadialLine l1, RadialLine l2, uint32_t n);
    void frameSegment(double cx, double cy, double R, double Ri, int first, int end, RadialLine l1, RadialLine l2,
                      uint32_t n);
    // Both ends in one half, wrapping through the other: the disc minus the wedge between the lines.
    void fillExcludeSegment(double cx, double cy, double R, int first, int end, RadialLine l1, RadialLine l2,
                            uint32_t n);
    void frameExcludeSegment(double cx, double cy, double R, double Ri, int first, int end, RadialLine l1,
                             RadialLine l2, uint32_t n);
    // Start in the lower half, end in the upper: left of the lines.
    void fillArcLine(double cx, double cy, double R, int first, int end, RadialLine l1, RadialLine l2, uint32_t n);
    void frameArcLine(double cx, double cy, double R, double Ri, int first, int end, RadialLine l1, RadialLine l2,
                      uint32_t n);
    // Start in the upper half, end in the lower: right of the lines.
    void fillLineArc(double cx, double cy, double R, int first, int end, RadialLine l1, RadialLine l2, uint32_t n);
    void frameLineArc(double cx, double cy, double R, double Ri, int first, int end, RadialLine l1, RadialLine l2,
                      uint32_t n);

    // v moved by whole turns into 0 <= v < 1; the caller passes finite values.
    static double wrap(double v);

private:
    // Rows of one arc shape: include(s, half-width of radius R at s, values) writes its kIncludes
    // spans; an outline adds the inner disc of radius Ri as the exclusion.
    template <int kIncludes, class Include>
    void paintArc(double cx, double cy, double R, double Ri, bool outlined, int first, int end, uint32_t n,
                  Include include);
};

class Vexmora_LICE_CPointer : public virtual Vexmora_LICE_Triangle, public virtual Vexmora_LICE_Circle
{
public:
    explicit Vexmora_LICE_CPointer(LICE_IBitmap *target = nullptr, uint32_t subSample = 4)
        : Vexmora_LICE_Raster(target, subSample), Vexmora_LICE_Triangle(target, subSample),
          Vexmora_LICE_Circle(target, subSample)
    {
    }

    // A disc of radius |radius| united with a triangle from the tip, |length| from the centre at
    // angle (plus half a turn for a negative length), to the two points of the disc's circle at
    // the angle -+ pointerAngle (its magnitude, at most a quarter turn). A tip inside the disc
    // paints only the disc.
    void fillCPointer(double cx, double cy, double radius, double length, double angle, double pointerAngle);
    // The outline of that pointer, thickness centred on its edge: the pointer grown by half the
    // thickness minus the pointer shrunk by it. Where the pointer has no tip outside the disc (the
    // tip inside it, or a pointer angle of 0) it is the disc's ring; where the thickness leaves no
    // inner pointer (2 x radius or more) it is the grown pointer filled. Thickness 0 paints nothing.
    void frameCPointer(double cx, double cy, double radius, double length, double angle, double pointerAngle,
                       double thickness);
};
