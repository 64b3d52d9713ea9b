#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_LICE_Vec_Lib.h"

#include <algorithm>
#include <climits>

namespace {

// A clip edge in device pixels, limited to the int range (NaN gives 0).
int clipEdge(double v)
{
    if (std::isnan(v))
        return 0;
    return v <= double(INT_MIN) ? INT_MIN : (v >= double(INT_MAX) ? INT_MAX : int(v));
}

} // namespace

void Vexmora_LICE_Vec_Lib::setClip(const IRECT &rect, bool deviceUnits)
{
    if (deviceUnits)
        setClipRequest({rect.mLeft, rect.mRight, rect.mTop, rect.mBottom});   // all -1 is kNoClip itself
    else
        setClip(double(rect.mLeft), double(rect.mTop), double(rect.mRight), double(rect.mBottom));
}

void Vexmora_LICE_Vec_Lib::setClip(double left, double top, double right, double bottom)
{
    if (left == -1.0 && top == -1.0 && right == -1.0 && bottom == -1.0)
    {
        setClipRequest(kNoClip);
        return;
    }
    const double s = mScale;
    setClipRequest({clipEdge(std::floor(left * s)), clipEdge(std::ceil(right * s)), clipEdge(std::floor(top * s)),
                    clipEdge(std::ceil(bottom * s))});
}

IRECT Vexmora_LICE_Vec_Lib::getClip() const
{
    const Vexmora_IntBox &r = mClipRequest;
    return IRECT(r.xLo, r.yLo, r.xHi, r.yHi);
}

void Vexmora_LICE_Vec_Lib::intersectClip(double left, double top, double right, double bottom)
{
    const double s = mScale;
    Vexmora_IntBox box{clipEdge(std::floor(left * s)), clipEdge(std::ceil(right * s)), clipEdge(std::floor(top * s)),
                       clipEdge(std::ceil(bottom * s))};
    const Vexmora_IntBox &r = mClipRequest;
    if (!(r == kNoClip))
        box = {std::max(box.xLo, r.xLo), std::min(box.xHi, r.xHi), std::max(box.yLo, r.yLo), std::min(box.yHi, r.yHi)};
    // All -1 would mean no clip at all, and an inverted box is better said as the empty one.
    if (box.xLo >= box.xHi || box.yLo >= box.yHi)
        box = Vexmora_IntBox{};
    setClipRequest(box);
}
