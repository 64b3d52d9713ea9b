#include "dsp/FrequencyCurve.h"

#include <algorithm>
#include <cmath>

namespace Vexmora
{

FrequencyCurve::FrequencyCurve(const std::vector<FrequencySpecifier> &points) : mPoints(points), mCursor(0)
{
    sort();
}

void FrequencyCurve::sort()
{
    // Stable, so that of two points at one frequency the one given later stays later and holds
    // from that frequency on.
    std::stable_sort(mPoints.begin(), mPoints.end(), FrequencySpecifier::lessThan);
    mCursor = 0;
}

double FrequencyCurve::operator()(double value, bool inverse)
{
    const size_t n = mPoints.size();
    if (!n)
        return 1.0;

    // Find the last point at or below the value (the first point when the value is below them
    // all). Both loops end on the same index from any start, so the cursor changes only the cost.
    size_t c = std::min(mCursor, n - 1);
    while (c + 1 < n && mPoints[c + 1].mFrequency <= value)
        c++;
    while (c > 0 && value < mPoints[c].mFrequency)
        c--;

    double gainDB;
    if (value < mPoints[0].mFrequency)
        gainDB = mPoints[0].mGainDB;
    else if (c + 1 >= n || value >= mPoints[n - 1].mFrequency)
        gainDB = mPoints[n - 1].mGainDB;
    else
    {
        // mPoints[c].mFrequency <= value < mPoints[c + 1].mFrequency, so the span is never zero.
        const FrequencySpecifier &p0 = mPoints[c];
        const FrequencySpecifier &p1 = mPoints[c + 1];
        gainDB = p0.mGainDB + (p1.mGainDB - p0.mGainDB) * (value - p0.mFrequency) / (p1.mFrequency - p0.mFrequency);
    }

    // Above every point the cursor rests past the last one, where a falling run of lookups (an
    // inverse sweep) starts.
    mCursor = (value > mPoints[n - 1].mFrequency) ? n : c;

    const double s = inverse ? -1.0 : 1.0;
    return std::pow(10.0, s * gainDB / 20.0);
}

}
