// A gain curve over frequency: a sorted list of frequency/gain points and a lookup that
// interpolates the gain in dB linearly between neighbouring points and returns it as a linear
// factor. The lookup keeps a cursor where it last ended, so that a run of lookups at slowly
// changing values (a sweep asking once per sample) costs a comparison or two each.
#pragma once

#include <cstddef>
#include <vector>

namespace Vexmora
{

struct FrequencySpecifier
{
    double mFrequency;   // where the gain holds; any unit the caller looks up in (Hz, ln ratio, ...)
    double mGainDB;      // the gain there [dB]

    // Orders points by frequency alone.
    static bool lessThan(const FrequencySpecifier &a, const FrequencySpecifier &b) { return a.mFrequency < b.mFrequency; }
};

class FrequencyCurve
{
public:
    // Any thread. A curve with no points: 1.0 everywhere.
    FrequencyCurve() : mCursor(0) {}

    // Any thread. Copies the points and sorts them by frequency (points at the same frequency keep
    // their given order); the cursor at the first point.
    explicit FrequencyCurve(const std::vector<FrequencySpecifier> &points);

    // Any thread. Sorts the points by frequency, keeping the order of points at equal frequencies;
    // the cursor at the first point.
    void sort();

    // Any thread. The cursor at the first point, or past the last one. The cursor is only a search
    // hint: no lookup result depends on it.
    void begin() { mCursor = 0; }
    void end() { mCursor = mPoints.size(); }

    // Any thread, one at a time per curve (the lookup moves the cursor); no allocation, no locks.
    // The linear gain at value: the first point's gain below the first frequency, the last point's
    // at and above the last frequency, else the dB gain interpolated linearly between the two points
    // around the value. Where two points share a frequency, the later one holds from that frequency
    // on (the earlier one is the limit from below). inverse asks for the reciprocal gain. No points:
    // 1.0. A NaN value gives NaN (or the last gain), never a read outside the points.
    double operator()(double value, bool inverse);

    // Any thread. The sorted points and the cursor's index (mPoints.size() when past the last).
    const std::vector<FrequencySpecifier> &points() const { return mPoints; }
    size_t cursor() const { return mCursor; }

private:
    std::vector<FrequencySpecifier> mPoints;   // sorted by mFrequency
    size_t mCursor;                            // where the last lookup ended; 0 .. mPoints.size() [index]
};

}
