/*
 * Turns rectangles, rounded rectangles, circles, triangles and thick lines into horizontal spans
 * and hands them to the inherited raster scans. A painter rejects non-finite coordinates, brings
 * its geometry into a standard form, calls prepDraw with the shape's box, asks rowRange for the
 * visible rows and then supplies spans for each sub-scanline height s. prepDraw has to come before
 * rowRange, because it recomputes the clip that rowRange cuts to. Filled shapes give one span;
 * frames give a left and a right span around a hole and fall back to the filled painter when the
 * thickness closes the hole. A height outside the shape yields zero-width spans, since paintRows
 * still samples the whole first and last row.
 */
#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_LICE_Shapes.h"

#include <algorithm>
#include <utility>

namespace {

// True only when no value is NaN or infinite. The painters call it before prepDraw, so a rejected
// shape leaves the colour's box and the clip untouched.
bool finite(std::initializer_list<double> values)
{
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// A negative width or height moves the corner instead.
void normalise(double &x, double &y, double &width, double &height)
{
    // The corner must move before the sign flips: x = 10, width = -4 becomes x = 6, width = 4.
    if (width < 0)
    {
        x += width;
        width = -width;
    }
    if (height < 0)
    {
        y += height;
        height = -height;
    }
}

// dx / dy of an edge limited to +-limit; an edge without height has the limit's sign of dx (0 when
// it has no width either).
double edgeSlope(double dx, double dy, double limit)
{
    if (!(dy > 0.0))
        return dx > 0.0 ? limit : (dx < 0.0 ? -limit : 0.0);
    return std::clamp(dx / dy, -limit, limit);
}

// A thickness that may be negative or NaN, as the painters take it.
double nonNegative(double t) { return t > 0.0 ? t : 0.0; }

} // namespace

// ---- Rectangles ----

void Vexmora_LICE_Rectangle::fillRect(double x, double y, double width, double height)
{
    if (!finite({x, y, width, height}))
        return;
    normalise(x, y, width, height);
    prepDraw(x, x + width, y, y + height);
    int first, end;
    if (!rowRange(y, y + height, &first, &end))
        return;
    // Spans are built from the centre cx and a half width, so an empty sub-scanline can collapse
    // to the point cx.
    const double a = width / 2.0, cx = x + a;
    const double l = cx - a, r = cx + a;
    // Rows that the rectangle covers from top to bottom need one sub-scanline.
    const double fullFirst = std::ceil(y), fullEnd = std::floor(y + height);
    const double bottom = y + height;
    for (int row = first; row < end; row++)
    {
        // With y = 1.25 and height 2, only row 2 is full (ceil 1.25 = 2, floor 3.25 = 3). At N =
        // 4, row 1 has 3 of its 4 samples inside and row 3 has 1, which adds up to the height of
        // 2.
        if (row >= fullFirst && row < fullEnd)
        {
            double one[2] = {l, r};
            scan1(one, row, 1, 1.0);
            continue;
        }
        paintRows<2>(row, row + 1, mSubSample, Scan::k1, [&](double s, double *v) {
            const bool in = y <= s && s <= bottom;
            v[0] = in ? l : cx;
            v[1] = in ? r : cx;
        });
    }
}

void Vexmora_LICE_Rectangle::frameRect(double x, double y, double width, double height, double thickness)
{
    // Thickness is not tested here: NaN or a negative value becomes 0 below, and an infinite one
    // reaches fillRect, whose own test then draws nothing.
    if (!finite({x, y, width, height}))
        return;
    normalise(x, y, width, height);
    const double t = nonNegative(thickness);
    // Half the width of the hole. The border is centred on the rectangle's edge: width 10 and
    // thickness 2 give a hole half width of 4 and an outer half width of 6, so each side reaches 1
    // pixel inwards and 1 outwards.
    const double m = (width - t) / 2.0;
    // No hole is left in height or in width, so the outer rectangle is filled instead; fillRect
    // then calls prepDraw with that larger box.
    if (t >= height || m <= 0.0)
    {
        fillRect(x - t / 2.0, y - t / 2.0, width + t, height + t);
        return;
    }
    const double cx = x + width / 2.0, a = (width + t) / 2.0;
    const double outerTop = y - t / 2.0, outerBottom = y + height + t / 2.0;
    const double innerTop = y + t / 2.0, innerBottom = y + height - t / 2.0;
    prepDraw(cx - a, cx + a, outerTop, outerBottom);
    int first, end;
    if (!rowRange(outerTop, outerBottom, &first, &end))
        return;
    // Rows lying wholly between the inner edges cross only the two vertical sides, which do not
    // change with height, so one sub-scanline of weight 1 is exact.
    const double sidesFirst = std::ceil(innerTop), sidesEnd = std::floor(innerBottom);
    for (int row = first; row < end; row++)
    {
        if (row >= sidesFirst && row < sidesEnd)
        {
            double left[2] = {cx - a, cx - m}, right[2] = {cx + m, cx + a};
            scan2Mid(left, right, row, 1, 1.0);
            continue;
        }
        paintRows<4>(row, row + 1, mSubSample, Scan::k2Mid, [&](double s, double *v) {
            // In the top and bottom bars inner is 0, so the two spans meet at cx and form one
            // solid bar; scan2Mid blends the shared pixel once with both shares. Outside the frame
            // both values are 0 and the spans are empty.
            const double outer = (outerTop <= s && s <= outerBottom) ? a : 0.0;
            const double inner = (innerTop <= s && s <= innerBottom) ? m : 0.0;
            v[0] = cx - outer;
            v[1] = cx - inner;
            v[2] = cx + inner;
            v[3] = cx + outer;
        });
    }
}

namespace {

// Half the width at height s of a rounded rectangle's band from top to bottom (0 outside it):
// straight between the corner centres, on the corner circles of radius r above the top centre and
// below the bottom centre.
double roundedHalfWidth(double s, double top, double bottom, double topCentre, double bottomCentre, double r,
                        double straight)
{
    if (s < top || s > bottom)
        return 0.0;
    // straight - r is the distance from the middle axis to the corner centre, and the circle's
    // half width is added to it. At the corner centre's height this gives r + (straight - r) =
    // straight, so the arc joins the side without a step.
    if (s < topCentre)
        return Vexmora_halfWidth(r, s - topCentre) + (straight - r);
    if (s > bottomCentre)
        return Vexmora_halfWidth(r, s - bottomCentre) + (straight - r);
    return straight;
}

// The corner radius of a rounded rectangle: 0 .. half the width, then .. half the height.
double cornerRadius(double radius, double width, double height)
{
    // The comparison turns a NaN or negative radius into 0, and the limits below cut an infinite
    // one. For a 40 x 10 rectangle, radius 8 passes the width limit (16 <= 40) but is cut to 5 by
    // the height.
    double r = radius > 0.0 ? radius : 0.0;
    if (2.0 * r > width)
        r = width / 2.0;
    if (2.0 * r > height)
        r = height / 2.0;
    return r;
}

} // namespace

void Vexmora_LICE_RoundedRectangle::fillRoundRect(double x, double y, double width, double height, double radius)
{
    if (!finite({x, y, width, height}))
        return;
    normalise(x, y, width, height);
    const double r = cornerRadius(radius, width, height);
    // Also taken when the width or height is 0, because the radius is limited to half of each.
    if (r == 0.0)
    {
        fillRect(x, y, width, height);
        return;
    }
    prepDraw(x, x + width, y, y + height);
    int first, end;
    if (!rowRange(y, y + height, &first, &end))
        return;
    const double cx = x + width / 2.0, a = width / 2.0;
    const double topCentre = y + r, bottomCentre = y + height - r, bottom = y + height;
    paintRows<2>(first, end, mSubSample, Scan::k1, [&](double s, double *v) {
        const double half = roundedHalfWidth(s, y, bottom, topCentre, bottomCentre, r, a);
        v[0] = cx - half;
        v[1] = cx + half;
    });
}

void Vexmora_LICE_RoundedRectangle::frameRoundRect(double x, double y, double width, double height, double radius,
                                                   double thickness)
{
    if (!finite({x, y, width, height}))
        return;
    normalise(x, y, width, height);
    const double t = nonNegative(thickness);
    const double r = cornerRadius(radius, width, height);
    if (r == 0.0)
    {
        frameRect(x, y, width, height, t);
        return;
    }
    // The radius given belongs to the middle of the border, so the outer corner gains half the
    // thickness and the inner one loses it: r = 5, t = 4 give 7 and 3. With r = 1 the inner radius
    // stops at 0 and the hole has square corners.
    const double R = r + t / 2.0;
    const double Ri = R > t ? R - t : 0.0;
    const double m = (width - t) / 2.0;
    if (t >= height || m <= 0.0)
    {
        fillRoundRect(x - t / 2.0, y - t / 2.0, width + t, height + t, R);
        return;
    }
    const double cx = x + width / 2.0, a = (width + t) / 2.0;
    const double outerTop = y - t / 2.0, outerBottom = y + height + t / 2.0;
    const double innerTop = y + t / 2.0, innerBottom = y + height - t / 2.0;
    // Outer and inner corners share these centres, also in x, since a - R and m - Ri are both
    // width / 2 - r while Ri is above 0. This keeps the border equally thick around the bend.
    const double topCentre = y + r, bottomCentre = y + height - r;
    prepDraw(cx - a, cx + a, outerTop, outerBottom);
    int first, end;
    if (!rowRange(outerTop, outerBottom, &first, &end))
        return;
    paintRows<4>(first, end, mSubSample, Scan::k2Mid, [&](double s, double *v) {
        const double outer = roundedHalfWidth(s, outerTop, outerBottom, topCentre, bottomCentre, R, a);
        const double inner = roundedHalfWidth(s, innerTop, innerBottom, topCentre, bottomCentre, Ri, m);
        v[0] = cx - outer;
        v[1] = cx - inner;
        v[2] = cx + inner;
        v[3] = cx + outer;
    });
}

// ---- Circles ----

void Vexmora_LICE_Circle::fillCircle(double cx, double cy, double radius)
{
    if (!finite({cx, cy, radius}))
        return;
    // A negative radius draws the same circle as its positive value.
    const double r = std::fabs(radius);
    prepDraw(cx - r, cx + r, cy - r, cy + r);
    int first, end;
    if (!rowRange(cy - r, cy + r, &first, &end))
        return;
    paintRows<2>(first, end, mSubSample, Scan::k1, [&](double s, double *v) {
        const double h = Vexmora_halfWidth(r, s - cy);
        v[0] = cx - h;
        v[1] = cx + h;
    });
}

void Vexmora_LICE_Circle::frameCircle(double cx, double cy, double radius, double thickness)
{
    if (!finite({cx, cy, radius}))
        return;
    const double t = nonNegative(thickness);
    const double R = std::fabs(radius) + t / 2.0;
    const double Ri = R - t;
    // The hole is gone once the radius is no more than half the thickness: radius 2 with thickness
    // 6 gives R = 5, and a disc of radius 5 is filled.
    if (R <= t || Ri == 0.0)
    {
        fillCircle(cx, cy, R);
        return;
    }
    prepDraw(cx - R, cx + R, cy - R, cy + R);
    int first, end;
    if (!rowRange(cy - R, cy + R, &first, &end))
        return;
    paintRows<4>(first, end, mSubSample, Scan::k2Mid, [&](double s, double *v) {
        // Above and below the hole hi is 0, so both spans meet at cx and cover the full chord.
        const double h = Vexmora_halfWidth(R, s - cy), hi = Vexmora_halfWidth(Ri, s - cy);
        v[0] = cx - h;
        v[1] = cx - hi;
        v[2] = cx + hi;
        v[3] = cx + h;
    });
}

// ---- Triangles ----

Vexmora_TriangleEdges::Vexmora_TriangleEdges(double x1, double y1, double x2, double y2, double x3, double y3,
                                             uint32_t n)
{
    // Three swaps sort the corners by height, each x moving with its y: heights 5, 3, 1 become 3,
    // 5, 1, then 1, 5, 3, then 1, 3, 5. The result is top, middle and bottom, the order span
    // relies on.
    if (y1 > y2)
    {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    if (y3 < y1)
    {
        std::swap(x1, x3);
        std::swap(y1, y3);
    }
    if (y2 > y3)
    {
        std::swap(x2, x3);
        std::swap(y2, y3);
    }
    tx = x1, ty = y1, mx = x2, my = y2, bx = x3, by = y3;
    minX = std::min({x1, x2, x3});
    maxX = std::max({x1, x2, x3});
    // Samples lie 1/n apart, so a slope at this limit crosses the whole width in one step: width 8
    // and n = 4 give 32. Only edges lower than one sub-scanline can be cut by it, and slopes stay
    // finite, so a slope times a zero height is 0 and not NaN.
    const double limit = (maxX - minX) * n;
    slopeTB = edgeSlope(bx - tx, by - ty, limit);
    slopeTM = edgeSlope(mx - tx, my - ty, limit);
    slopeMB = edgeSlope(bx - mx, by - my, limit);
}

void Vexmora_TriangleEdges::span(double s, double *left, double *right) const
{
    if (s < ty || s > by)
    {
        *left = *right = tx;
        return;
    }
    // The long edge runs from top to bottom; the other boundary follows top to middle and then
    // middle to bottom. The middle corner may lie on either side of the long edge, so min and max
    // decide which is left.
    const double xLong = tx + slopeTB * (s - ty);
    // At s == my the lower edge starts exactly at mx, so a flat top or bottom gets its full width
    // without using the slope of the edge that has no height.
    const double xShort = s < my ? tx + slopeTM * (s - ty) : mx + slopeMB * (s - my);
    *left = std::min(xLong, xShort);
    *right = std::max(xLong, xShort);
}

void Vexmora_LICE_Triangle::fillTriangle(double x1, double y1, double x2, double y2, double x3, double y3)
{
    if (!finite({x1, y1, x2, y2, x3, y3}))
        return;
    const Vexmora_TriangleEdges tri(x1, y1, x2, y2, x3, y3, mSubSample);
    prepDraw(tri.minX, tri.maxX, tri.ty, tri.by);
    int first, end;
    if (!rowRange(tri.ty, tri.by, &first, &end))
        return;
    paintRows<2>(first, end, mSubSample, Scan::k1, [&](double s, double *v) { tri.span(s, v, v + 1); });
}

// ---- Lines ----

void Vexmora_LICE_Line::line(double x1, double y1, double x2, double y2, double thickness)
{
    if (!finite({x1, y1, x2, y2, thickness}))
        return;
    const double t = std::fabs(thickness);
    const double length = std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
    // Without length there is no direction to set the thickness across, and the division below
    // would be by zero.
    if (!(length > 0.0) || !(t > 0.0))
        return;
    // Scales the line's vector, turned by a right angle, to half the thickness. From (0, 0) to (3,
    // 4) with thickness 2, g is 0.2 and the offset is (-0.8, -0.6), of length 1. The corners lie
    // level with the end points, so the line is not lengthened.
    const double g = t / (2.0 * length);
    const double dx = g * (y1 - y2), dy = g * (x1 - x2);
    struct Corner
    {
        double x, y;
    };
    Corner c[4] = {{x1 + dx, y1 - dy}, {x1 - dx, y1 + dy}, {x2 + dx, y2 - dy}, {x2 - dx, y2 + dy}};
    // Bubble sort by height, repeated until a pass swaps nothing. The comparison has to stay
    // strict, or two corners at equal height would be swapped forever.
    for (bool swapped = true; swapped;)
    {
        swapped = false;
        for (int i = 0; i < 3; i++)
            if (c[i].y > c[i + 1].y)
            {
                std::swap(c[i], c[i + 1]);
                swapped = true;
            }
    }
    // In a rectangle the highest and lowest corners are opposite each other, so the two in between
    // are the left and right turning points. A horizontal line from (0, 5) to (10, 5), thickness
    // 2, gives top (0, 4), right (10, 4), left (0, 6) and bottom (10, 6).
    const Corner top = c[0], bottom = c[3];
    const Corner left = c[1].x <= c[2].x ? c[1] : c[2];
    const Corner right = c[1].x <= c[2].x ? c[2] : c[1];
    const double minX = std::min({c[0].x, c[1].x, c[2].x, c[3].x});
    const double maxX = std::max({c[0].x, c[1].x, c[2].x, c[3].x});
    prepDraw(minX, maxX, top.y, bottom.y);
    int first, end;
    if (!rowRange(top.y, bottom.y, &first, &end))
        return;
    // The right edges are parallel to the left ones: T->R to L->B, R->B to T->L. A corner pair at
    // one height (an axis-aligned line) gives an edge without height, used only at that height.
    const double limit = (maxX - minX) * mSubSample;
    const double slopeTL = edgeSlope(left.x - top.x, left.y - top.y, limit);
    const double slopeLB = edgeSlope(bottom.x - left.x, bottom.y - left.y, limit);
    paintRows<2>(first, end, mSubSample, Scan::k1, [&](double s, double *v) {
        if (s < top.y || s > bottom.y)
        {
            v[0] = v[1] = top.x;
            return;
        }
        // Each boundary changes edge at its own corner's height. The right one uses the two slopes
        // in the opposite order, as its upper edge is parallel to the lower left edge.
        const double l = s < left.y ? top.x + slopeTL * (s - top.y) : left.x + slopeLB * (s - left.y);
        const double r = s < right.y ? top.x + slopeLB * (s - top.y) : right.x + slopeTL * (s - right.y);
        // Ordering the pair keeps rounding near the top and bottom corners from producing an
        // inverted span, which would cover nothing.
        v[0] = std::min(l, r);
        v[1] = std::max(l, r);
    });
}
