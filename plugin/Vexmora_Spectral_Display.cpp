// The spectral display. The view is the plot's ranges; the mouse handlers compute new ranges from
// the old view's mapping (PlotAxis) and set them, which raises the redraw request.
//
// Drags move the content by the pointer's travel in points. (The movement arrives in points
// already; dividing it by the display scale again would move the content half as far as the
// pointer at scale 2, and cutting each event to whole points would lose a slow drag entirely.)
#include "plugin/Vexmora_Spectral_Display.h"

#include "framework/IGraphics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

constexpr double kZoomPerStep = 1.2;            // the view's span is multiplied by it per wheel step
constexpr double kWheelStep = 1000.0;           // [wheel units] one step of the wheel
constexpr double kDragUnitsPerPoint = 1000.0;   // drags arrive in thousandths of a point

} // namespace

Vexmora_Spectral_Display::Vexmora_Spectral_Display(IEffectBase *plug, Vexmora_LICE_Vec_Lib *lib, double x, double y,
                                                   double width, double height, size_t largestFFTSize,
                                                   int curveCount, const char *subscheme,
                                                   const Vexmora_Design_Scheme *scheme)
    : SpectrumPlot(x, y, width, height), IControl(plug, IRECT(), -1), mLib(lib)
{
    const Vexmora_Design_Scheme &d = scheme ? *scheme : DefaultDesignScheme;
    const char *sub = subscheme;
    mFreqMin = d.findDimension("SpectralDisplayFreqMin", sub);
    mFreqMax = d.findDimension("SpectralDisplayFreqMax", sub);
    mDbMin = d.findDimension("SpectralDisplayDbMin", sub);
    mDbMax = d.findDimension("SpectralDisplayDbMax", sub);
    setXRange(mFreqMin, mFreqMax, true);
    setYRange(mDbMin, mDbMax, false);
    mFrameColor = d.findColor("SpectralDisplayFrame", sub);
    mGridColor = d.findColor("SpectralDisplayGrid", sub);
    mBackgroundColor = d.findColor("SpectralDisplayBackground", sub);
    setXGrid(d.findDimension("SpectralDisplayGridFreqReference", sub),
             std::pow(2.0, d.findDimension("SpectralDisplayGridOctaveSpacing", sub)), true);
    setYGrid(d.findDimension("SpectralDisplayGridDbReference", sub), d.findDimension("SpectralDisplayGridDbSpacing", sub),
             false);
    mFrameWidth = d.findDimension("SpectralDisplayFrame", sub);
    mGridWidth = d.findDimension("SpectralDisplayGrid", sub);
    // The merge width is the scheme's first entry of that name, whatever its subscheme: the lookup
    // without a subscheme.
    mMergeWidth = d.findDimension("SpectralCurveSubSample", nullptr);

    Vexmora_Color_Spec *fallbackColor = d.findColor("SpectralCurve", sub);
    const double fallbackWidth = d.findDimension("SpectralCurve", sub);
    for (int i = 1; i <= std::max(1, curveCount); i++)
    {
        char key[32];
        std::snprintf(key, sizeof(key), "SpectralCurve%d", i);
        double lineWidth = d.findDimension(key, sub);
        if (lineWidth == 0.0)
            lineWidth = fallbackWidth;
        Vexmora_Color_Spec *color = d.findColor(key, sub);
        if (!color)
            color = fallbackColor;
        std::unique_ptr<Vexmora_Spectral_Curve> curve(
            new (std::nothrow) Vexmora_Spectral_Curve(x, y, width, height, lineWidth, color, largestFFTSize));
        if (!curve || (largestFFTSize > 0 && curve->mPowerSpectrum.mPowers.size() == 0))
            std::fprintf(stderr, "couldn't allocate spectral curve %d for spectra of %zu points\n", i, largestFFTSize);
        if (!curve)
            continue;
        mCurves.push_back(curve.get());
        mOwned.push_back(std::move(curve));
    }

    // The outer half of the frame belongs to the control.
    const double s = scale(), f = std::max(0.0, mFrameWidth);
    mDrawRect = mHitRect = Vexmora_deviceRect({x - f / 2.0, y - f / 2.0, width + f, height + f}, s);
}

Vexmora_Spectral_Display::~Vexmora_Spectral_Display() { mCurves.clear(); }

double Vexmora_Spectral_Display::scale() const
{
    const double s = mLib ? mLib->getScale() : 1.0;
    return s > 0.0 ? s : 1.0;
}

void Vexmora_Spectral_Display::needsRedraw() { mRedrawRequest.store(true); }

bool Vexmora_Spectral_Display::IsDirty() { return IControl::IsDirty() || mRedrawRequest.load(); }

bool Vexmora_Spectral_Display::Draw(IGraphics *graphics)
{
    // Cleared first: a request raised from here on is for data this frame may not show. Only a
    // draw of the whole control answers it: one clipped to a part of it (the host repainting a
    // neighbour that overlaps it, a partial expose) leaves the rest to a whole redraw.
    if (graphics && graphics->mDrawClipRect.ContainsRect(mDrawRect))
        mRedrawRequest.store(false);
    if (!Vexmora_beginDraw(mLib, graphics, mDrawRect))
        return true;
    drawBackground(*mLib);
    std::lock_guard<std::mutex> lock(mCurveLock);
    for (Vexmora_Spectral_Curve *curve : mCurves)
        curve->draw(*mLib, mXLow, mXHigh, mYLow, mYHigh, mMergeWidth);
    return true;
}

void Vexmora_Spectral_Display::OnMouseDblClick(int, int, IMouseMod *)
{
    setXRange(mFreqMin, mFreqMax, true);
    setYRange(mDbMin, mDbMax, false);
}

void Vexmora_Spectral_Display::OnMouseWheel(int x, int y, IMouseMod *mod, int d)
{
    const double s = scale();
    const double z = std::pow(kZoomPerStep, d / kWheelStep);
    const double px = std::trunc(x / s), py = std::trunc(y / s);
    const Vexmora::PlotAxis xa = xAxis(), ya = yAxis();

    if (!(mod && mod->mShift))
    {
        double low = xa.value(px + z * (mX - px));
        double high = xa.value(px + z * (mX + mWidth - px));
        if (!(low > mFreqMin))
            low = mFreqMin;
        if (!(high < mFreqMax))
            high = mFreqMax;
        const double span = std::log2(high) - std::log2(low);
        if (span < kMinOctaves)
        {
            // The narrowest view, placed so that the frequency under the pointer stays under it;
            // it may reach past a limit until the next drag pulls it back.
            double c = xa.value(px);
            if (!std::isfinite(c) || !(c > 0.0))
                c = std::sqrt(low * high);
            double r = (std::log2(c) - std::log2(low)) / span;
            if (!std::isfinite(r))
                r = 0.5;
            low = std::exp2(std::log2(c) - r * kMinOctaves);
            high = std::exp2(std::log2(c) + (1.0 - r) * kMinOctaves);
        }
        setXRange(low, high, true);
    }
    if (!(mod && mod->mControl))
    {
        const double bottom = mY + mHeight;
        double low = ya.value(py + z * (bottom - py));
        double high = ya.value(py + z * (mY - py));
        if (!(low > mDbMin))
            low = mDbMin;
        if (!(high < mDbMax))
            high = mDbMax;
        const double span = high - low;
        if (span < kMinDb)
        {
            double c = ya.value(py);
            if (!std::isfinite(c))
                c = (low + high) / 2.0;
            double r = (c - low) / span;
            if (!std::isfinite(r))
                r = 0.5;
            low = c - kMinDb * r;
            high = c + kMinDb * (1.0 - r);
        }
        setYRange(low, high, false);
    }
}

void Vexmora_Spectral_Display::OnMouseDrag(int, int, int dX, int dY, IMouseMod *)
{
    // The view moves against the pointer, so the content follows it.
    const double dx = -dX / kDragUnitsPerPoint, dy = -dY / kDragUnitsPerPoint;
    const Vexmora::PlotAxis xa = xAxis(), ya = yAxis();

    double low, high;
    if (dx >= 0.0)
    {
        high = xa.value(mX + mWidth + dx);
        if (!(high < mFreqMax))
            high = mFreqMax;
        low = xa.value(xa.position(high) - mWidth);
    }
    else
    {
        low = xa.value(mX + dx);
        if (!(low > mFreqMin))
            low = mFreqMin;
        high = xa.value(xa.position(low) + mWidth);
    }
    setXRange(low, high, true);

    const double bottom = mY + mHeight;
    if (dy > 0.0)
    {
        low = ya.value(bottom + dy);
        if (!(low > mDbMin))
            low = mDbMin;
        high = ya.value(ya.position(low) - mHeight);
    }
    else
    {
        high = ya.value(mY + dy);
        if (!(high < mDbMax))
            high = mDbMax;
        low = ya.value(ya.position(high) + mHeight);
    }
    setYRange(low, high, false);
}

bool Vexmora_Spectral_Display::storeCurve(int index, const double *powers, size_t fftSize, double samplingRate)
{
    if (index < 0 || index >= curveCount())
        return false;
    Vexmora_Spectral_Curve *curve = mCurves[size_t(index)];
    bool stored;
    {
        std::lock_guard<std::mutex> lock(mCurveLock);
        stored = curve->mPowerSpectrum.store(powers, fftSize, samplingRate);
        curve->mVisible = true;
    }
    needsRedraw();
    return stored;
}

void Vexmora_Spectral_Display::hideCurve(int index)
{
    if (index < 0 || index >= curveCount())
        return;
    Vexmora_Spectral_Curve *curve = mCurves[size_t(index)];
    {
        std::lock_guard<std::mutex> lock(mCurveLock);
        curve->mPowerSpectrum.clear();
        curve->mVisible = false;
    }
    needsRedraw();
}
