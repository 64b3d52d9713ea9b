// Vexmora::SpectralCurve and Vexmora::SpectrumPlot: power spectra drawn across a plot (Plot.h) as
// one anti-aliased polyline each, frequency on a logarithmic x axis and power on a logarithmic y
// axis given in dB, so equal steps in dB are equal steps on the page.
//
// A curve draws bins first .. end - 1 of its stored spectrum, where first = floor(N x low / rate)
// and end = ceil(N x high / rate), limited to the bins that exist (1 .. N/2; bin 0, DC, is never
// drawn) and to the bins the power array holds. Its first point is drawn even when no bin lies in
// the view, with a horizontal lead-in from the plot's left edge when it lies right of it, so a view
// below bin 1 still shows bin 1's level. Powers below 1e-13 are drawn at 1e-13 (-130 dB).
//
// Merging: while successive bins lie at least the merge width m apart on the page, each is its own
// segment. Once one segment is shorter than m, the remaining bins are taken in runs: a run starts
// at a bin at position X and takes the following bins while they lie less than m right of X; it is
// drawn as at most two segments, to its minimum and its maximum in the order they lie (ties keep
// the earlier bin). So the segments are bounded by about two per m of plot width however many
// bins there are, and a lone spike is still drawn to its peak. The bins of a run are found with one
// exponential and checked against the exact positions, so the per-bin work of a run is a compare.
//
// The curve clips to the plot rectangle within the drawing's current clip and restores that clip
// afterwards, so a partial redraw never paints outside the area being redrawn.
//
// Threads: the owner's. The owner's lock guards the curve's data and visibility (PowerSpectrum.h);
// draw must be called holding it. Drawing allocates nothing.
#pragma once

#include "dsp/Plot.h"
#include "dsp/PowerSpectrum.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Vexmora {

template <class Color, class Drawing>
class SpectralCurve
{
public:
    static constexpr double kPowerFloor = 1e-13;   // the lowest power drawn (-130 dB)

    // Owner's thread. The plot rectangle (design units), the line width and colour (not owned),
    // and room for spectra of up to largestFFTSize points. Invisible and empty; ranges 0 .. 1,
    // linear.
    SpectralCurve(double x, double y, double width, double height, double lineWidth, Color color,
                  size_t largestFFTSize)
        : mX(x), mY(y), mWidth(width), mHeight(height), mLineWidth(lineWidth), mColor(color),
          mPowerSpectrum(largestFFTSize)
    {
    }
    SpectralCurve(const SpectralCurve &) = delete;
    SpectralCurve &operator=(const SpectralCurve &) = delete;

    // Owner's thread, holding the owner's lock. Draws the stored spectrum over the frequency range
    // xLow .. xHigh (Hz, both above 0) and the level range dbLow .. dbHigh with merge width
    // mergeWidth (design units). Nothing when the curve is invisible, has no data, or a range is
    // not drawable.
    void draw(Drawing &drawing, double xLow, double xHigh, double dbLow, double dbHigh, double mergeWidth)
    {
        const PowerSpectrum &data = mPowerSpectrum;
        const size_t n = data.mFFTSize;
        const size_t capacity = data.mPowers.size();
        const double rate = data.mSamplingRate;
        if (!mVisible || n == 0 || capacity < 2 || !(rate > 0.0) || !std::isfinite(rate))
            return;
        if (!(xLow > 0.0) || !(xHigh > 0.0) || !std::isfinite(xLow) || !std::isfinite(xHigh) || !std::isfinite(dbLow) ||
            !std::isfinite(dbHigh))
            return;

        constexpr double kLn10Over10 = 2.302585092994045684 / 10.0;   // ln(10^(1/10)): dB to ln(power)
        mXLow = xLow;
        mXHigh = xHigh;
        mXLowScaled = std::log(xLow);
        mXHighScaled = std::log(xHigh);
        mYLow = std::pow(10.0, dbLow / 10.0);
        mYHigh = std::pow(10.0, dbHigh / 10.0);
        mYLowScaled = dbLow * kLn10Over10;
        mYHighScaled = dbHigh * kLn10Over10;
        mXLog = mYLog = true;
        mBinWidth = rate / double(n);
        if (mXHighScaled == mXLowScaled || mYHighScaled == mYLowScaled)
            return;

        // Bins drawn: first .. end - 1, never past the array, whatever size the data claims.
        const size_t half = n / 2;
        size_t first = clampBin(std::floor(double(n) * xLow / rate), 1, std::max<size_t>(1, half));
        size_t end = clampBin(std::ceil(double(n) * xHigh / rate), 1, half + 1);
        end = std::min(end, capacity);
        first = std::min(first, capacity - 1);

        Mapping map(*this);
        const double *power = data.mPowers.data();
        const double m = mergeWidth;

        const auto saved = drawing.getClip();
        drawing.intersectClip(mX, mY, mX + mWidth, mY + mHeight);
        drawing.setColor(mColor);
        Pen pen{drawing, mLineWidth, map.x(first), map.y(power[first])};
        if (pen.x > mX)
            drawing.line(mX, pen.y, pen.x, pen.y, mLineWidth);

        // Bin by bin until one segment is shorter than the merge width.
        size_t k = first + 1;
        for (; k < end; k++)
        {
            const double previous = pen.x;
            pen.to(map.x(k), map.y(power[k]));
            if (pen.x - previous < m)
                break;
        }
        // Runs, from the bin just drawn.
        for (size_t b = k; b < end;)
        {
            const double start = map.x(b);
            const size_t last = runEnd(map, b, end, start, m);
            size_t lowest = b, highest = b;
            for (size_t j = b + 1; j <= last; j++)
            {
                if (power[j] < power[lowest])
                    lowest = j;
                if (power[j] > power[highest])
                    highest = j;
            }
            if (last == b)
                pen.to(start, map.y(power[b]));
            else
            {
                const size_t a = highest > lowest ? lowest : highest, z = highest > lowest ? highest : lowest;
                pen.to(map.x(a), map.y(power[a]));
                pen.to(map.x(z), map.y(power[z]));
            }
            b = last + 1;
        }
        drawing.setClip(saved, true);
    }

    double mX, mY;                                 // the plot rectangle [design units]
    double mWidth, mHeight;                        // [design units]
    double mXLow = 0.0, mXHigh = 1.0;              // frequency range last drawn [Hz]
    double mXLowScaled = 0.0, mXHighScaled = 1.0;  // its natural logarithms
    double mYLow = 0.0, mYHigh = 1.0;              // power range last drawn (10^(dB/10))
    double mYLowScaled = 0.0, mYHighScaled = 1.0;  // its natural logarithms
    bool mXLog = false, mYLog = false;             // set by draw
    double mLineWidth;                             // [design units]
    Color mColor;                                  // not owned
    bool mVisible = false;                         // drawn only when set; the owner's lock guards it
    PowerSpectrum mPowerSpectrum;                  // the data; the owner's lock guards it
    double mBinWidth = 0.0;                        // rate / N, set by draw [Hz]

private:
    // Page positions of bins and powers in the ranges of this draw.
    struct Mapping
    {
        explicit Mapping(const SpectralCurve &c)
            : x0(c.mX), xOffset(std::log(c.mBinWidth) - c.mXLowScaled), xScale(c.mWidth / (c.mXHighScaled - c.mXLowScaled)),
              yBottom(c.mY + c.mHeight), yLow(c.mYLowScaled), yScale(c.mHeight / (c.mYHighScaled - c.mYLowScaled))
        {
        }
        // The position of bin k: x + (ln(k bin width) - ln low) width / (ln high - ln low).
        double x(size_t k) const { return x0 + (std::log(double(k)) + xOffset) * xScale; }
        // ln k below which a bin lies left of the position p.
        double logBinAt(double p) const { return (p - x0) / xScale - xOffset; }
        // The height of a power, floored at -130 dB (and NaN drawn there too).
        double y(double p) const
        {
            const double v = !(p > kPowerFloor) ? kPowerFloor : std::min(p, 1e300);
            return yBottom - (std::log(v) - yLow) * yScale;
        }

        double x0, xOffset, xScale, yBottom, yLow, yScale;
    };

    // The polyline's pen: every move is one segment; a move that goes nowhere draws nothing.
    struct Pen
    {
        Drawing &drawing;
        double width;
        double x, y;

        void to(double nx, double ny)
        {
            if (nx != x || ny != y)
                drawing.line(x, y, nx, ny, width);
            x = nx;
            y = ny;
        }
    };

    static size_t clampBin(double v, size_t lo, size_t hi)
    {
        if (!(v > double(lo)))
            return lo;
        return v >= double(hi) ? hi : size_t(v);
    }

    // The last bin of the run that starts at bin b at position start: the bins after b are taken
    // while they lie less than m right of start, up to end - 1. Estimated by inverting the
    // mapping, then settled against the positions themselves.
    static size_t runEnd(const Mapping &map, size_t b, size_t end, double start, double m)
    {
        const double estimate = std::exp(std::min(map.logBinAt(start + m), 700.0));
        size_t last = clampBin(std::floor(estimate), b, end - 1);
        while (last + 1 < end && map.x(last + 1) - start < m)
            last++;
        while (last > b && !(map.x(last) - start < m))
            last--;
        return last;
    }
};

// A plot of spectral curves. Its owner draws the curves with the plot's ranges and mMergeWidth.
template <class Color, class Drawing>
class SpectrumPlot : public Plot<SpectralCurve<Color, Drawing>, Color, Drawing>
{
public:
    using Plot<SpectralCurve<Color, Drawing>, Color, Drawing>::Plot;

    double mMergeWidth = 0.0;   // bins closer than this are merged [design units]

protected:
    ~SpectrumPlot() = default;
};

} // namespace Vexmora
