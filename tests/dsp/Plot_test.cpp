// The spectral plot and its curves against a drawing type that records what it is asked to draw:
// which bins a curve draws and where, the merging of close bins (against a plain bin-by-bin
// reading of the rule), the grid's positions against the analytic ones, the grid's guards, and
// the clip a curve draws under and leaves behind.
#include "dsp/Plot.h"
#include "dsp/Spectrum_Plot.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Records the calls of the plot and its curves, in design units.
struct RecordingDrawing
{
    using Clip = std::array<double, 4>;   // left, top, right, bottom; all -1: none
    struct Line
    {
        double x1, y1, x2, y2, width;
        std::string color;
        Clip clip;
    };
    struct Rect
    {
        double x, y, w, h;
        std::string color;
    };

    double scale = 1.0;
    Clip clip{-1, -1, -1, -1};
    std::string color;
    std::vector<Line> lines;
    std::vector<Rect> fills, frames;
    std::vector<Clip> clipsSet;   // every setClip

    double getScale() const { return scale; }
    void setColor(const char *c) { color = c ? c : "(null)"; }
    void fillRect(double x, double y, double w, double h) { fills.push_back({x, y, w, h, color}); }
    void frameRect(double x, double y, double w, double h, double) { frames.push_back({x, y, w, h, color}); }
    void line(double x1, double y1, double x2, double y2, double width)
    {
        lines.push_back({x1, y1, x2, y2, width, color, clip});
    }
    Clip getClip() const { return clip; }
    void setClip(const Clip &c, bool)
    {
        clip = c;
        clipsSet.push_back(c);
    }
    void intersectClip(double l, double t, double r, double b)
    {
        if (clip == Clip{-1, -1, -1, -1})
            clip = {l, t, r, b};
        else
            clip = {std::max(l, clip[0]), std::max(t, clip[1]), std::min(r, clip[2]), std::min(b, clip[3])};
    }

    std::vector<Line> linesOf(const std::string &c) const
    {
        std::vector<Line> out;
        for (const Line &l : lines)
            if (l.color == c)
                out.push_back(l);
        return out;
    }
};

using Curve = Vexmora::SpectralCurve<const char *, RecordingDrawing>;

class TestPlot : public Vexmora::SpectrumPlot<const char *, RecordingDrawing>
{
public:
    TestPlot(double x, double y, double w, double h) : SpectrumPlot(x, y, w, h)
    {
        mBackgroundColor = "background";
        mGridColor = "grid";
        mFrameColor = "frame";
    }
    void needsRedraw() override { redraws++; }
    int redraws = 0;
};

constexpr double kX = 30, kY = 30, kW = 700, kH = 300;   // the editor's display [design units]

// A curve over the editor's display rectangle holding the given powers of an N-point spectrum.
struct FedCurve
{
    Curve curve;
    FedCurve(size_t largest, const std::vector<double> &powers, size_t n, double rate)
        : curve(kX, kY, kW, kH, 1.5, "curve", largest)
    {
        EXPECT_TRUE(curve.mPowerSpectrum.store(powers.data(), n, rate));
        curve.mVisible = true;
    }
};

// The analytic positions of the mapping, as the plot defines it.
double xOf(double f, double low, double high) { return kX + (std::log(f) - std::log(low)) * kW / (std::log(high) - std::log(low)); }
double yOfPower(double p, double dbLow, double dbHigh)
{
    const double lo = std::log(std::pow(10.0, dbLow / 10.0)), hi = std::log(std::pow(10.0, dbHigh / 10.0));
    return kY + kH - (std::log(std::max(p, 1e-13)) - lo) * kH / (hi - lo);
}

struct Point
{
    double x, y;
};

// The polyline the recorded lines form, start to end; fails the test when a line does not start
// where the one before ended.
std::vector<Point> chain(const std::vector<RecordingDrawing::Line> &lines)
{
    std::vector<Point> points;
    for (const RecordingDrawing::Line &l : lines)
    {
        if (points.empty())
            points.push_back({l.x1, l.y1});
        else
        {
            EXPECT_DOUBLE_EQ(points.back().x, l.x1);
            EXPECT_DOUBLE_EQ(points.back().y, l.y1);
        }
        points.push_back({l.x2, l.y2});
    }
    return points;
}

std::vector<double> rampPowers(size_t n)
{
    std::vector<double> p(n / 2 + 1);
    for (size_t k = 0; k < p.size(); k++)
        p[k] = 1e-3 * double(k % 7 + 1);
    return p;
}

} // namespace

// Which bins a curve draws, and whether a horizontal lead-in from the left edge comes first.
TEST(SpectralCurve, DrawsTheBinsOfTheView)
{
    struct Case
    {
        const char *name;
        size_t n, largest;
        double low, high;
        size_t first, end;   // bins first .. end - 1 drawn
        bool leadIn;
    } cases[] = {
        {"full view, N 8192", 8192, 8192, 20, 22050, 3, 4096, false},
        {"full view, N 256", 256, 256, 20, 22050, 1, 128, true},
        {"above Nyquist", 256, 256, 30000, 40000, 128, 129, false},
        {"below bin 1", 256, 256, 20, 100, 1, 1, true},
        {"more bins claimed than held", 8192, 1024, 20, 22050, 3, 513, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<double> powers = rampPowers(c.largest);
        Curve curve(kX, kY, kW, kH, 1.5, "curve", c.largest);
        ASSERT_TRUE(curve.mPowerSpectrum.store(powers.data(), c.largest, 44100.0));
        curve.mPowerSpectrum.mFFTSize = c.n;   // a size the array cannot hold must not be read past
        curve.mVisible = true;
        RecordingDrawing d;
        curve.draw(d, c.low, c.high, -80, 20, 0.0);

        const double bw = 44100.0 / double(c.n);
        std::vector<Point> expected;
        if (c.leadIn)
            expected.push_back({kX, yOfPower(powers[c.first], -80, 20)});
        for (size_t k = c.first; k < std::max(c.end, c.first + 1); k++)
            expected.push_back({xOf(double(k) * bw, c.low, c.high), yOfPower(powers[k], -80, 20)});
        const std::vector<Point> drawn = chain(d.lines);
        if (expected.size() == 1)
        {
            EXPECT_TRUE(drawn.empty());   // only the pen's starting point: nothing to see
            continue;
        }
        ASSERT_EQ(drawn.size(), expected.size());
        for (size_t i = 0; i < drawn.size(); i++)
        {
            EXPECT_NEAR(drawn[i].x, expected[i].x, 1e-9) << i;
            EXPECT_NEAR(drawn[i].y, expected[i].y, 1e-9) << i;
        }
        EXPECT_DOUBLE_EQ(curve.mBinWidth, bw);
    }
}

TEST(SpectralCurve, LevelsOnALogarithmicPowerAxis)
{
    // 0 dB at 80 % of the height from the bottom of a -80 .. 20 dB view; a power of 0 (and a NaN)
    // at -130 dB, below the view, where the clip hides it.
    std::vector<double> powers(129, 1.0);
    powers[1] = 0.0;
    powers[2] = std::nan("");
    powers[3] = 1e-8;
    FedCurve fed(256, powers, 256, 44100.0);
    RecordingDrawing d;
    fed.curve.draw(d, 100, 22050, -80, 20, 0.0);
    const std::vector<Point> drawn = chain(d.lines);
    ASSERT_GE(drawn.size(), 5u);
    EXPECT_NEAR(drawn[1].y, kY + kH + 50.0 * kH / 100.0, 1e-9);   // bin 1: -130 dB
    EXPECT_NEAR(drawn[2].y, kY + kH + 50.0 * kH / 100.0, 1e-9);   // bin 2: NaN drawn at the floor
    EXPECT_NEAR(drawn[3].y, kY + kH, 1e-9);                       // bin 3: -80 dB, the bottom
    EXPECT_NEAR(drawn[4].y, kY + 0.2 * kH, 1e-9);                 // bin 4: 0 dB
}

TEST(SpectralCurve, InvisibleOrEmptyDrawsNothing)
{
    std::vector<double> powers(129, 1.0);
    FedCurve fed(256, powers, 256, 44100.0);
    RecordingDrawing d;
    fed.curve.mVisible = false;
    fed.curve.draw(d, 20, 22050, -80, 20, 1.0);
    fed.curve.mVisible = true;
    fed.curve.mPowerSpectrum.clear();
    fed.curve.draw(d, 20, 22050, -80, 20, 1.0);
    EXPECT_TRUE(d.lines.empty());
    EXPECT_TRUE(d.clipsSet.empty());
}

namespace {

// The curve by the letter of its rule: each bin's position computed as it is needed and the runs
// walked bin by bin. The plain reference of the curve's run search.
std::vector<Point> referenceCurve(const std::vector<double> &power, size_t n, double rate, double low, double high,
                                  double dbLow, double dbHigh, double m)
{
    const double bw = rate / double(n);
    auto x = [&](size_t k) { return xOf(double(k) * bw, low, high); };
    auto y = [&](size_t k) { return yOfPower(std::isnan(power[k]) ? 0.0 : power[k], dbLow, dbHigh); };
    size_t first = size_t(std::clamp(std::floor(double(n) * low / rate), 1.0, double(std::max<size_t>(1, n / 2))));
    size_t end = size_t(std::clamp(std::ceil(double(n) * high / rate), 1.0, double(n / 2 + 1)));
    std::vector<Point> pts;
    auto to = [&](double px, double py) {
        if (pts.empty() || pts.back().x != px || pts.back().y != py)
            pts.push_back({px, py});
    };
    if (x(first) > kX)
        pts.push_back({kX, y(first)});
    to(x(first), y(first));
    size_t k = first + 1;
    for (; k < end; k++)
    {
        const double before = pts.back().x;
        to(x(k), y(k));
        if (x(k) - before < m)
            break;
    }
    for (size_t b = k; b < end;)
    {
        const double start = x(b);
        size_t lowest = b, highest = b, j = b + 1;
        for (; j < end && x(j) - start < m; j++)
        {
            if (power[j] < power[lowest])
                lowest = j;
            if (power[j] > power[highest])
                highest = j;
        }
        if (j == b + 1)
            to(start, y(b));
        else if (x(highest) > x(lowest))
        {
            to(x(lowest), y(lowest));
            to(x(highest), y(highest));
        }
        else
        {
            to(x(highest), y(highest));
            to(x(lowest), y(lowest));
        }
        b = j;
    }
    return pts;
}

} // namespace

// The run search (an estimate settled against the positions) against the bin-by-bin walk, on
// seeded random powers with ties, over several sizes, views and merge widths.
TEST(SpectralCurve, MergedRunsMatchTheBinByBinRule)
{
    struct Case
    {
        size_t n;
        double low, high, m;
        uint32_t seed;
    } cases[] = {
        {1u << 12, 20, 22050, 1.0, 1},   {1u << 16, 20, 22050, 1.0, 2},  {1u << 16, 100, 5000, 0.5, 3},
        {1u << 20, 20, 22050, 1.0, 4},   {1u << 20, 900, 1100, 2.0, 5},  {1u << 14, 20, 22050, 7.5, 6},
        {1u << 14, 20, 22050, 0.0, 7},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "N " << c.n << ", " << c.low << " .. " << c.high << " Hz, m " << c.m);
        std::mt19937 rng(c.seed);
        std::uniform_int_distribution<int> level(0, 40);   // coarse levels: ties are common
        std::vector<double> powers(c.n / 2 + 1);
        for (double &p : powers)
            p = std::pow(10.0, -level(rng) / 5.0);
        FedCurve fed(c.n, powers, c.n, 48000.0);
        RecordingDrawing d;
        fed.curve.draw(d, c.low, c.high, -90, 10, c.m);
        std::vector<Point> drawn = chain(d.lines);
        const std::vector<Point> expected = referenceCurve(powers, c.n, 48000.0, c.low, c.high, -90, 10, c.m);
        ASSERT_EQ(drawn.size(), expected.size());
        for (size_t i = 0; i < drawn.size(); i++)
        {
            ASSERT_NEAR(drawn[i].x, expected[i].x, 1e-9) << i;
            ASSERT_NEAR(drawn[i].y, expected[i].y, 1e-9) << i;
        }
    }
}

// Half a million bins across a 700-unit plot: about two segments per unit of width, and a lone
// spike among them still drawn to its peak.
TEST(SpectralCurve, AMillionPointCurveIsBoundedByThePlotWidth)
{
    const size_t n = size_t(1) << 20;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> noise(1e-7, 1e-6);
    std::vector<double> powers(n / 2 + 1);
    for (double &p : powers)
        p = noise(rng);
    const size_t spike = 400000;   // 18.3 kHz at 48 kHz: thousands of bins per unit there
    powers[spike] = 1.0;
    FedCurve fed(1050000, powers, n, 48000.0);
    RecordingDrawing d;
    fed.curve.draw(d, 20, 22050, -80, 20, 1.0);
    EXPECT_LE(d.lines.size(), size_t(2 * kW + 4));
    EXPECT_GT(d.lines.size(), size_t(kW));

    const double peak = yOfPower(1.0, -80, 20);
    bool reached = false;
    for (const Point &p : chain(d.lines))
        reached = reached || std::fabs(p.y - peak) < 1e-9;
    EXPECT_TRUE(reached);
}

// The curve narrows the clip to the plot within the clip it finds, and leaves that clip behind: a
// partial redraw of a neighbour never gets the curve painted over it.
TEST(SpectralCurve, ClipsToThePlotWithinTheCurrentClipAndRestoresIt)
{
    std::vector<double> powers(129, 1.0);
    FedCurve fed(256, powers, 256, 44100.0);
    RecordingDrawing d;
    d.clip = {0, 0, 100, 50};   // the host redraws a neighbour overlapping the plot's corner
    fed.curve.draw(d, 20, 22050, -80, 20, 0.0);
    ASSERT_FALSE(d.lines.empty());
    for (const RecordingDrawing::Line &l : d.lines)
        EXPECT_EQ(l.clip, (RecordingDrawing::Clip{kX, kY, 100, 50}));
    EXPECT_EQ(d.clip, (RecordingDrawing::Clip{0, 0, 100, 50}));
}

// The logarithmic frequency grid of the display (a line every third of an octave through 1 kHz)
// lies on the device-pixel centres of the analytic positions, at both scales; the dB grid's line
// on the top edge counts from below only and is not drawn.
TEST(Plot, GridLinesAtTheAnalyticPositions)
{
    for (double s : {1.0, 2.0})
    {
        SCOPED_TRACE(s);
        TestPlot plot(kX, kY, kW, kH);
        plot.setXRange(20, 22050, true);
        plot.setYRange(-80, 20, false);
        plot.setXGrid(1000, std::pow(2.0, 1.0 / 3.0), true);
        plot.setYGrid(0, 10, false);
        RecordingDrawing d;
        d.scale = s;
        plot.drawBackground(d);

        std::vector<double> vertical, horizontal;
        for (const RecordingDrawing::Line &l : d.linesOf("grid"))
            (l.x1 == l.x2 ? vertical : horizontal).push_back(l.x1 == l.x2 ? l.x1 : l.y1);

        std::vector<double> expected;
        for (int k = -40; k <= 40; k++)
        {
            const double p = xOf(1000.0 * std::pow(2.0, k / 3.0), 20, 22050);
            ASSERT_TRUE(std::fabs(p - kX) > 1.5 && std::fabs(p - kX - kW) > 1.5) << "a line near an edge: " << k;
            if (p > kX && p < kX + kW)
                expected.push_back(p);
        }
        ASSERT_EQ(vertical.size(), expected.size());
        std::sort(vertical.begin(), vertical.end());
        // Each on the centre of the device pixel round(x(v) s): at most one pixel right of x(v).
        for (size_t i = 0; i < expected.size(); i++)
        {
            EXPECT_DOUBLE_EQ(vertical[i], (std::round(expected[i] * s) + 0.5) / s) << i;
            EXPECT_GE(vertical[i] - expected[i], 0.0) << i;
            EXPECT_LE(vertical[i] - expected[i], 1.0 / s) << i;
        }

        // -70 .. 10 dB; 20 dB lies on the top edge and -80 dB on the bottom one.
        ASSERT_EQ(horizontal.size(), 9u);
        std::sort(horizontal.begin(), horizontal.end());
        for (int i = 0; i < 9; i++)
            EXPECT_DOUBLE_EQ(horizontal[size_t(i)], (std::round((kY + 30.0 * (i + 1)) * s) + 0.5) / s);

        // Background first, the frame last, over the rectangle.
        ASSERT_EQ(d.fills.size(), 1u);
        EXPECT_EQ(d.fills[0].color, "background");
        ASSERT_EQ(d.frames.size(), 1u);
        EXPECT_EQ(d.frames[0].color, "frame");
    }
}

// Steps that cannot advance draw no lines, and steps far too dense for the view, or a
// multiplicative grid on a linear axis through 0, end with at most the cap of lines.
TEST(Plot, GridThatCannotAdvanceDrawsNothingAndNeverHangs)
{
    struct Case
    {
        const char *name;
        double low, high;
        bool log;
        double reference, spacing;
        bool multiplicative;
        size_t most;   // lines at most
    } cases[] = {
        {"factor 1", 20, 22050, true, 1000, 1.0, true, 0},
        {"factor below 1", 20, 22050, true, 1000, 0.5, true, 0},
        {"reference 0, multiplicative", 20, 22050, true, 0, 2.0, true, 0},
        {"negative reference, multiplicative", -80, 20, false, -10, 2.0, true, 0},
        {"spacing 0", -80, 20, false, 0, 0.0, false, 0},
        {"negative spacing", -80, 20, false, 0, -10.0, false, 0},
        {"NaN spacing", -80, 20, false, 0, std::nan(""), false, 0},
        {"a reference far away", -80, 20, false, -1e12, 10.0, false, 10},
        {"a step far too small", -80, 20, false, 0, 1e-9, false, size_t(Vexmora::GridSteps::kMaxGridSteps + 1)},
        {"multiplicative through 0", -1, 1, false, 1, 2.0, true, size_t(Vexmora::GridSteps::kMaxGridSteps + 1)},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        TestPlot plot(kX, kY, kW, kH);
        plot.setXRange(20, 22050, true);
        plot.setXGrid(1000, 2.0, true);
        plot.setYRange(c.low, c.high, c.log);
        plot.setYGrid(c.reference, c.spacing, c.multiplicative);
        RecordingDrawing d;
        plot.drawBackground(d);
        size_t horizontal = 0;
        for (const RecordingDrawing::Line &l : d.linesOf("grid"))
            horizontal += l.y1 == l.y2;
        EXPECT_LE(horizontal, c.most);
        if (c.most == 10)
        {
            EXPECT_EQ(horizontal, 9u);   // the lines through -70 .. 10 dB after all
        }
    }
}

TEST(Plot, RangesAndGridsAskForARedraw)
{
    TestPlot plot(0, 0, 100, 100);
    plot.setXRange(20, 20000, true);
    EXPECT_DOUBLE_EQ(plot.mXLowScaled, std::log(20.0));
    EXPECT_DOUBLE_EQ(plot.mXHighScaled, std::log(20000.0));
    plot.setYRange(-10, 10, false);
    EXPECT_DOUBLE_EQ(plot.mYLowScaled, -10.0);
    plot.setXGrid(1000, 2, true);
    plot.setYGrid(0, 10, false);
    EXPECT_EQ(plot.redraws, 4);
    // The mapping and its inverse.
    const Vexmora::PlotAxis x = plot.xAxis(), y = plot.yAxis();
    EXPECT_NEAR(x.position(std::sqrt(20.0 * 20000.0)), 50.0, 1e-12);
    EXPECT_NEAR(x.value(25.0), std::pow(20.0, 0.75) * std::pow(20000.0, 0.25), 1e-9);
    EXPECT_NEAR(y.position(10), 0.0, 1e-12);
    EXPECT_NEAR(y.value(75.0), -5.0, 1e-12);
}

// Bands: every second interval from the reference, clipped to the rectangle.
TEST(Plot, GridBandsFillEverySecondInterval)
{
    TestPlot plot(kX, kY, kW, kH);
    plot.setXRange(20, 22050, true);
    plot.setXGrid(1000, 1.0, true);   // no x grid: only the y bands are filled
    plot.setYRange(-80, 20, false);
    plot.setYGrid(0, 10, false);
    plot.mGridMode = TestPlot::kGridBands;
    RecordingDrawing d;
    plot.drawBackground(d);
    std::vector<std::pair<double, double>> bands;
    for (const RecordingDrawing::Rect &r : d.fills)
        if (r.color == "grid")
        {
            EXPECT_DOUBLE_EQ(r.x, kX);
            EXPECT_DOUBLE_EQ(r.w, kW);
            bands.push_back({r.y, r.y + r.h});
        }
    std::sort(bands.begin(), bands.end());
    // 0 .. 10, -20 .. -10, -40 .. -30, -60 .. -50, -80 .. -70 dB, 30 units each.
    ASSERT_EQ(bands.size(), 5u);
    for (int i = 0; i < 5; i++)
    {
        EXPECT_NEAR(bands[size_t(i)].first, kY + 30.0 + 60.0 * i, 1e-9);
        EXPECT_NEAR(bands[size_t(i)].second, kY + 60.0 + 60.0 * i, 1e-9);
    }
}

TEST(PowerSpectrum, HoldsTheBinsOfTheLargestSpectrumAndRefusesMore)
{
    PowerSpectrum editor(1050000);   // the editor's curves: spectra up to 2^20 points
    EXPECT_EQ(editor.mPowers.size(), 525001u);
    PowerSpectrum odd(1001);
    EXPECT_EQ(odd.mPowers.size(), 502u);

    const std::vector<double> powers(2049, 0.25);
    PowerSpectrum small(2048);
    EXPECT_TRUE(small.store(powers.data(), 2048, -44100.0));
    EXPECT_EQ(small.mFFTSize, 2048u);
    EXPECT_EQ(small.mSamplingRate, 44100.0);   // the magnitude of the rate
    EXPECT_EQ(small.mPowers[1024], 0.25);
    EXPECT_FALSE(small.store(powers.data(), 4096, 44100.0));   // more bins than it holds
    EXPECT_FALSE(small.store(powers.data(), 1024, 0.0));
    EXPECT_FALSE(small.store(nullptr, 1024, 44100.0));
    EXPECT_EQ(small.mFFTSize, 2048u);   // unchanged by the refusals
    small.clear();
    EXPECT_EQ(small.mFFTSize, 0u);
    EXPECT_EQ(small.mSamplingRate, 0.0);
    EXPECT_EQ(small.mPowers[0], 0.0);
}
