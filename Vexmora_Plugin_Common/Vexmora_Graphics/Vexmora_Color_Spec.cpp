/*
 * Turns a pixel's place in the shape's box into a colour. Gradients pass the offset from the box
 * edge, as a fraction of the box size, to calcColor, which searches the stops that addStop keeps
 * sorted. The box must be written before getColor is called.
 */
#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_Color_Spec.h"

Vexmora_Color_Spec defaultColor VEXMORA_INIT_DEFAULT_COLOR(0.0, 0.0, 0.0, 1.0);

Vexmora_RGBA Vexmora_Color_Spec::getColor(double, double) const { return {mRed, mGreen, mBlue, mAlpha}; }

Vexmora_RGBA Vexmora_LICE_VGradient::calcColor(double p) const
{
    if (mNumStops <= 0)
        return {mRed, mGreen, mBlue, mAlpha};
    int i = 0;
    while (i < mNumStops && !(mStopPositions[i] > p))
        i++;
    if (i == mNumStops)
        return mStopColors[mNumStops - 1];
    if (i == 0)
        return mStopColors[0];
    const Vexmora_RGBA &lo = mStopColors[i - 1];
    const Vexmora_RGBA &hi = mStopColors[i];
    // Stop i - 1 lies at or below p and stop i above it, so stops sharing a position never make
    // the divisor 0. Stops at 0.2 and 0.6 with p = 0.3 give f = 0.25.
    const double f = (p - mStopPositions[i - 1]) / (mStopPositions[i] - mStopPositions[i - 1]);
    return {lo.r + (hi.r - lo.r) * f, lo.g + (hi.g - lo.g) * f, lo.b + (hi.b - lo.b) * f, lo.a + (hi.a - lo.a) * f};
}

Vexmora_RGBA Vexmora_LICE_VGradient::getColor(double, double y) const
{
    return calcColor((y - mBoxYLo) / (mBoxYHi - mBoxYLo));
}

void Vexmora_LICE_VGradient::addStop(const Vexmora_RGBA &color, double position)
{
    if (mNumStops >= kMaxStops)
        return;
    int at = 0;
    while (at < mNumStops && !(mStopPositions[at] > position))
        at++;
    // Runs downwards so that each stop is copied before its slot is overwritten.
    for (int i = mNumStops; i > at; i--)
    {
        mStopColors[i] = mStopColors[i - 1];
        mStopPositions[i] = mStopPositions[i - 1];
    }
    mStopColors[at] = color;
    mStopPositions[at] = position;
    mNumStops++;
}

Vexmora_RGBA Vexmora_LICE_HVGradient::getColor(double x, double y) const
{
    if (mOrientation == 1)
    {
        const double p = (y - mBoxYLo) / (mBoxYHi - mBoxYLo);
        // Flipped, a pixel a quarter of the way down reads position 0.75.
        return calcColor(mFlip ? 1.0 - p : p);
    }
    return calcColor((x - mBoxXLo) / (mBoxXHi - mBoxXLo));
}
