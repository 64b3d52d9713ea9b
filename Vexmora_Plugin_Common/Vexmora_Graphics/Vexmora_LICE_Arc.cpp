// An arc is bounded by two radial lines. Which side of them is painted depends on where its ends
// lie: the upper half of the circle holds the angles in [0, 0.25) and [0.75, 1), the lower half
// [0.25, 0.75). With both ends in one half the arc either stays in it (the wedge between the lines,
// only that half's rows) or wraps through the other half (the disc minus that wedge); with the
// ends in different halves the lines split the circle into a left and a right part. Each line is
// x = x0 + k (y - cy), so at any height the painted span is the circle's chord cut by one or both
// lines.
#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_LICE_Arc.h"

#include <algorithm>

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

bool finite(std::initializer_list<double> values)
{
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

bool plainUpper(double v) { return v < 0.25 || v >= 0.75; }
bool onDiameter(double v) { return v == 0.25 || v == 0.75; }

} // namespace

double Vexmora_LICE_Arc::wrap(double v)
{
    const double w = v - std::floor(v);
    return w < 1.0 ? w : 0.0;   // a tiny negative v rounds up to 1
}

void Vexmora_LICE_Arc::doArc(double cx, double cy, double radius, double thickness, double begin, double extent,
                             uint32_t n)
{
    if (!finite({cx, cy, radius, thickness}) || std::isnan(extent))
        return;
    extent = std::clamp(extent, -1.0, 1.0);
    const double t = thickness > 0.0 ? thickness : 0.0;
    const bool filled = thickness < 0.0;
    const double r = std::fabs(radius);
    if (std::fabs(extent) >= 1.0)
    {
        if (filled)
            fillCircle(cx, cy, r);
        else
            frameCircle(cx, cy, r, t);
        return;
    }
    if (!std::isfinite(begin))
        return;
    const double a = extent > 0.0 ? wrap(begin) : wrap(begin + extent);
    const double b = extent > 0.0 ? wrap(begin + extent) : wrap(begin);
    if (a == b)
        return;

    // An end on the horizontal diameter counts as lying in the half opposite to the other end's.
    const bool startUpper = onDiameter(a) ? !plainUpper(b) : plainUpper(a);
    const bool endUpper = onDiameter(b) ? !startUpper : plainUpper(b);
    const bool wraps = wrap(a + 0.25) >= wrap(b + 0.25);

    n = std::clamp<uint32_t>(n, 1, kMaxSubSample);
    const double R = r + t / 2.0;
    const double Ri = std::max(0.0, r - t / 2.0);
    auto radial = [&](double angle) -> RadialLine {
        if (angle == 0.25)
            return {cx + R, 0.0};
        if (angle == 0.75)
            return {cx - R, 0.0};
        return {cx, std::clamp(-std::tan(kTwoPi * angle), -R * n, R * n)};
    };
    const RadialLine l1 = radial(startUpper ? b : a);
    const RadialLine l2 = radial(startUpper ? a : b);

    prepDraw(cx - R, cx + R, cy - R, cy + R);
    const bool oneHalf = startUpper == endUpper;
    int first, end;
    bool rows;
    if (oneHalf && !wraps)
        rows = l1.k < l2.k ? rowRange(cy - R, cy, &first, &end) : rowRange(cy, cy + R, &first, &end);
    else
        rows = rowRange(cy - R, cy + R, &first, &end);
    if (!rows)
        return;

    if (oneHalf && !wraps)
        filled ? fillSegment(cx, cy, R, first, end, l1, l2, n) : frameSegment(cx, cy, R, Ri, first, end, l1, l2, n);
    else if (oneHalf)
        filled ? fillExcludeSegment(cx, cy, R, first, end, l1, l2, n)
               : frameExcludeSegment(cx, cy, R, Ri, first, end, l1, l2, n);
    else if (!startUpper)
        filled ? fillArcLine(cx, cy, R, first, end, l1, l2, n) : frameArcLine(cx, cy, R, Ri, first, end, l1, l2, n);
    else
        filled ? fillLineArc(cx, cy, R, first, end, l1, l2, n) : frameLineArc(cx, cy, R, Ri, first, end, l1, l2, n);
}


template <int kIncludes, class Include>
void Vexmora_LICE_Arc::paintArc(double cx, double cy, double R, double Ri, bool outlined, int first, int end,
                                uint32_t n, Include include)
{
    if (!outlined)
    {
        paintRows<2 * kIncludes>(first, end, n, kIncludes == 1 ? Scan::k1 : Scan::k2Mid,
                                 [&](double s, double *v) { include(s, Vexmora_halfWidth(R, s - cy), v); });
        return;
    }
    // Outlines take the inner disc away.
    paintRows<2 * kIncludes + 2>(first, end, n, kIncludes == 1 ? Scan::k1Exclude1 : Scan::k2Exclude1,
                                 [&](double s, double *v) {
                                     include(s, Vexmora_halfWidth(R, s - cy), v);
                                     const double hi = Vexmora_halfWidth(Ri, s - cy);
                                     v[2 * kIncludes] = cx - hi;
                                     v[2 * kIncludes + 1] = cx + hi;
                                 });
}

void Vexmora_LICE_Arc::fillSegment(double cx, double cy, double R, int first, int end, RadialLine l1, RadialLine l2,
                                   uint32_t n)
{
    frameSegment(cx, cy, R, -1.0, first, end, l1, l2, n);
}

void Vexmora_LICE_Arc::frameSegment(double cx, double cy, double R, double Ri, int first, int end, RadialLine l1,
                                    RadialLine l2, uint32_t n)
{
    paintArc<1>(cx, cy, R, Ri, Ri >= 0.0, first, end, n, [&](double s, double h, double *v) {
        v[0] = std::max(cx - h, l2.at(s, cy));
        v[1] = std::min(cx + h, l1.at(s, cy));
    });
}

void Vexmora_LICE_Arc::fillExcludeSegment(double cx, double cy, double R, int first, int end, RadialLine l1,
                                          RadialLine l2, uint32_t n)
{
    frameExcludeSegment(cx, cy, R, -1.0, first, end, l1, l2, n);
}

void Vexmora_LICE_Arc::frameExcludeSegment(double cx, double cy, double R, double Ri, int first, int end,
                                           RadialLine l1, RadialLine l2, uint32_t n)
{
    paintArc<2>(cx, cy, R, Ri, Ri >= 0.0, first, end, n, [&](double s, double h, double *v) {
        const double x1 = l1.at(s, cy), x2 = l2.at(s, cy);
        if (x2 > x1)
        {
            v[0] = cx - h;
            v[1] = std::min(std::max(cx - h, x1), cx + h);
            v[2] = std::max(std::min(cx + h, x2), cx - h);
            v[3] = cx + h;
        }
        else
        {
            v[0] = cx - h;
            v[1] = v[2] = cx;
            v[3] = cx + h;
        }
    });
}

void Vexmora_LICE_Arc::fillArcLine(double cx, double cy, double R, int first, int end, RadialLine l1, RadialLine l2,
                                   uint32_t n)
{
    frameArcLine(cx, cy, R, -1.0, first, end, l1, l2, n);
}

void Vexmora_LICE_Arc::frameArcLine(double cx, double cy, double R, double Ri, int first, int end, RadialLine l1,
                                    RadialLine l2, uint32_t n)
{
    paintArc<1>(cx, cy, R, Ri, Ri >= 0.0, first, end, n, [&](double s, double h, double *v) {
        v[0] = cx - h;
        v[1] = std::min(cx + h, s < cy ? l2.at(s, cy) : l1.at(s, cy));
    });
}

void Vexmora_LICE_Arc::fillLineArc(double cx, double cy, double R, int first, int end, RadialLine l1, RadialLine l2,
                                   uint32_t n)
{
    frameLineArc(cx, cy, R, -1.0, first, end, l1, l2, n);
}

void Vexmora_LICE_Arc::frameLineArc(double cx, double cy, double R, double Ri, int first, int end, RadialLine l1,
                                    RadialLine l2, uint32_t n)
{
    paintArc<1>(cx, cy, R, Ri, Ri >= 0.0, first, end, n, [&](double s, double h, double *v) {
        v[0] = std::max(cx - h, s < cy ? l2.at(s, cy) : l1.at(s, cy));
        v[1] = cx + h;
    });
}

// ---- Pointer ----

namespace {

// The point at lateral u and axial v in the frame of a pointer at angle theta (turns).
struct Frame
{
    double cx, cy, sinT, cosT;
    void point(double u, double v, double *x, double *y) const
    {
        *x = cx + v * sinT + u * cosT;
        *y = cy - v * cosT + u * sinT;
    }
};

// Two spans of one sub-scanline, the one starting further left first.
void orderedPair(double al, double ar, double bl, double br, double *v)
{
    if (bl < al)
    {
        std::swap(al, bl);
        std::swap(ar, br);
    }
    v[0] = al;
    v[1] = ar;
    v[2] = bl;
    v[3] = br;
}

} // namespace

void Vexmora_LICE_CPointer::fillCPointer(double cx, double cy, double radius, double length, double angle,
                                         double pointerAngle)
{
    if (!finite({cx, cy, radius, length, angle, pointerAngle}))
        return;
    const double theta = angle + (length < 0.0 ? 0.5 : 0.0);
    const double L = std::fabs(length), rho = std::fabs(radius);
    if (L < rho)
    {
        fillCircle(cx, cy, rho);
        return;
    }
    const double alpha = std::min(0.25, std::fabs(pointerAngle));
    auto at = [&](double a, double d, double *x, double *y) {
        *x = cx + d * std::sin(kTwoPi * a);
        *y = cy - d * std::cos(kTwoPi * a);
    };
    double tx, ty, b1x, b1y, b2x, b2y;
    at(theta, L, &tx, &ty);
    at(theta - alpha, rho, &b1x, &b1y);
    at(theta + alpha, rho, &b2x, &b2y);
    const Vexmora_TriangleEdges tri(tx, ty, b1x, b1y, b2x, b2y, mSubSample);

    prepDraw(cx - L, cx + L, cy - L, cy + L);
    int first, end;
    if (!rowRange(std::min(tri.ty, cy - rho), std::max(tri.by, cy + rho), &first, &end))
        return;
    paintRows<4>(first, end, mSubSample, Scan::k2Include, [&](double s, double *v) {
        const double h = Vexmora_halfWidth(rho, s - cy);
        double tl, tr;
        tri.span(s, &tl, &tr);
        orderedPair(cx - h, cx + h, tl, tr, v);
    });
}

void Vexmora_LICE_CPointer::frameCPointer(double cx, double cy, double radius, double length, double angle,
                                          double pointerAngle, double thickness)
{
    if (!finite({cx, cy, radius, length, angle, pointerAngle, thickness}) || !(thickness > 0.0))
        return;
    const double theta = angle + (length < 0.0 ? 0.5 : 0.0);
    const double L = std::fabs(length), rho = std::fabs(radius);
    const double alpha = std::min(0.25, std::fabs(pointerAngle));
    if (!(L > rho) || !(alpha > 0.0) || !(rho > 0.0))
    {
        frameCircle(cx, cy, rho, thickness);   // no tip outside the disc: the outline is a ring
        return;
    }
    const double half = thickness / 2.0;
    const double sa = std::sin(kTwoPi * alpha), ca = std::cos(kTwoPi * alpha);
    const double w = (L - rho * ca) / (rho * sa);   // axial slope of a side: v = tip - w u
    const double delta = half * std::sqrt(1.0 + w * w);
    const Frame frame{cx, cy, std::sin(kTwoPi * theta), std::cos(kTwoPi * theta)};

    // A pointer grown or shrunk by half the thickness: its tip on the axis, its side (slope w)
    // meeting the circle of the grown or shrunk disc. No triangle when the side misses the circle.
    struct Pointer
    {
        double discR;
        bool hasTriangle;
        double x[3], y[3];
    };
    auto offsetPointer = [&](double tip, double discR) {
        Pointer p{discR, false, {}, {}};
        if (!(discR > 0.0))
            return p;
        const double qa = 1.0 + w * w, qb = -2.0 * tip * w, qc = tip * tip - discR * discR;
        const double disc = qb * qb - 4.0 * qa * qc;
        if (disc < 0.0)
            return p;
        const double u1 = (-qb + std::sqrt(disc)) / (2.0 * qa), u2 = (-qb - std::sqrt(disc)) / (2.0 * qa);
        const double u = (tip - w * u1) >= (tip - w * u2) ? u1 : u2;   // the larger axial coordinate
        frame.point(0.0, tip, &p.x[0], &p.y[0]);
        frame.point(u, tip - w * u, &p.x[1], &p.y[1]);
        frame.point(-u, tip - w * u, &p.x[2], &p.y[2]);
        p.hasTriangle = true;
        return p;
    };
    const Pointer outer = offsetPointer(L + delta, rho + half);
    const Pointer inner = offsetPointer(L - delta, rho - half);   // none when the thickness fills the disc
    if (!outer.hasTriangle)
        return;
    const Vexmora_TriangleEdges outerTri(outer.x[0], outer.y[0], outer.x[1], outer.y[1], outer.x[2], outer.y[2],
                                         mSubSample);
    const Vexmora_TriangleEdges innerTri = inner.hasTriangle
                                               ? Vexmora_TriangleEdges(inner.x[0], inner.y[0], inner.x[1], inner.y[1],
                                                                       inner.x[2], inner.y[2], mSubSample)
                                               : Vexmora_TriangleEdges(cx, cy, cx, cy, cx, cy, mSubSample);

    const double Lo = L + delta;
    prepDraw(cx - Lo, cx + Lo, cy - Lo, cy + Lo);
    int first, end;
    if (!rowRange(std::min(outerTri.ty, cy - outer.discR), std::max(outerTri.by, cy + outer.discR), &first, &end))
        return;
    paintRows<8>(first, end, mSubSample, Scan::k2Exclude2, [&](double s, double *v) {
        const double ho = Vexmora_halfWidth(outer.discR, s - cy);
        const double hi = inner.discR > 0.0 ? Vexmora_halfWidth(inner.discR, s - cy) : 0.0;
        double ol, orr, il, ir;
        outerTri.span(s, &ol, &orr);
        innerTri.span(s, &il, &ir);
        orderedPair(cx - ho, cx + ho, ol, orr, v);
        orderedPair(cx - hi, cx + hi, il, ir, v + 4);
    });
}
