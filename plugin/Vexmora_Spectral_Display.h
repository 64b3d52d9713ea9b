// Vexmora_Spectral_Display: the editor's spectral display, a spectrum plot (dsp/Spectrum_Plot.h)
// as a control. Frequency runs logarithmically from left to right and level in dB linearly from
// bottom to top, within the limits mFreqMin .. mFreqMax and mDbMin .. mDbMax. The scroll wheel
// zooms around the pointer (Shift: level only, Control: frequency only), never wider than the
// limits and never narrower than one octave or 20 dB; a drag pans the view, which keeps its span
// and stops at a limit; a double-click returns to the limits. The editor makes one display with
// four curves (the three responses and their mix) and feeds them from the engine.
//
// Curve data: every curve's PowerSpectrum and mVisible are guarded by the curve lock, which the
// spectrum feed holds while it stores a curve (storeCurve, hideCurve, or by hand) and Draw holds
// while it draws the curves, so no curve is ever drawn half-updated. Lock order: the plug-in mutex
// first, then the curve lock; nothing takes the plug-in mutex while holding the curve lock.
//
// Redraws: the display is the one control that another thread asks to redraw. needsRedraw (any
// thread) raises an atomic request, which the main thread's redraw poll finds through IsDirty;
// a Draw of the whole control clears it before it reads anything, so a request raised while a
// frame is drawn is not lost, and a Draw clipped to a part of the control leaves it raised.
//
// Units: design units (points) for the plot and the view; positions reach the mouse handlers in
// device pixels, drags in thousandths of a point, the wheel in thousandths of a step.
//
// Threads: construction, drawing and the mouse on the main thread; needsRedraw and the feed
// operations on any thread.
#pragma once

#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_LICE_Vec_Lib.h"
#include "Vexmora_Plugin_Common/Vexmora_UI/Vexmora_Controls.h"
#include "Vexmora_Plugin_Common/Vexmora_UI/Vexmora_Design_Scheme.h"
#include "dsp/Spectrum_Plot.h"
#include "framework/IControl.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

using Vexmora_Spectral_Curve = Vexmora::SpectralCurve<Vexmora_Color_Spec *, Vexmora_LICE_Vec_Lib>;

class Vexmora_Spectral_Display : public Vexmora::SpectrumPlot<Vexmora_Color_Spec *, Vexmora_LICE_Vec_Lib>,
                                 public IControl,
                                 public Vexmora_Control_Layers
{
public:
    static constexpr double kMinOctaves = 1.0;   // the narrowest frequency view [octaves]
    static constexpr double kMinDb = 20.0;       // the narrowest level view [dB]

    // Main thread. The plot over (x, y, width, height) with curveCount curves (at least one) for
    // spectra of up to largestFFTSize points, limits, grid, colours and widths from the scheme
    // (null: DefaultDesignScheme) under the subscheme; the view at the limits. Curve i (from 1)
    // takes the dimension and colour "SpectralCurve<i>", or "SpectralCurve" where those are 0 or
    // missing. Bound to no parameter.
    Vexmora_Spectral_Display(IEffectBase *plug, Vexmora_LICE_Vec_Lib *lib, double x, double y, double width,
                             double height, size_t largestFFTSize, int curveCount, const char *subscheme,
                             const Vexmora_Design_Scheme *scheme);
    ~Vexmora_Spectral_Display() override;

    // Any thread: raises the redraw request.
    void needsRedraw() override;
    // Main thread: the control's dirty flag or the redraw request.
    bool IsDirty() override;
    // Main thread: clears the redraw request (when the host's clip holds the whole control), then
    // background, grid, frame and, holding the curve lock, every curve over the current view.
    // Returns true.
    bool Draw(IGraphics *graphics) override;
    // Main thread: the view back to the limits, whatever the modifiers.
    void OnMouseDblClick(int x, int y, IMouseMod *mod) override;
    // Main thread: zooms by 1.2 per wheel step around the pointer (a positive amount widens).
    void OnMouseWheel(int x, int y, IMouseMod *mod, int d) override;
    // Main thread: the content follows the pointer (horizontally and vertically).
    void OnMouseDrag(int x, int y, int dX, int dY, IMouseMod *mod) override;

    // ---- The spectrum feed. Any thread; the caller may hold the plug-in mutex. ----

    int curveCount() const { return int(mCurves.size()); }
    // Holding the curve lock: stores the fftSize / 2 + 1 powers, the size and the magnitude of the
    // rate into curve index and makes it visible, then raises the redraw request. A spectrum with
    // more bins than the curve holds leaves its former data (the curve is still made visible) and
    // answers false; an index outside the curves answers false and changes nothing.
    [[nodiscard]] bool storeCurve(int index, const double *powers, size_t fftSize, double samplingRate);
    // Holding the curve lock: curve index has no data (size and rate 0, first power 0) and is
    // invisible; then the redraw request. An index outside the curves does nothing.
    void hideCurve(int index);

    double mFreqMin = 0.0;   // frequency limits [Hz]; the editor sets them, then the ranges
    double mFreqMax = 0.0;   // [Hz]
    double mDbMin = 0.0;     // level limits [dB]
    double mDbMax = 0.0;     // [dB]
    std::mutex mCurveLock;   // guards every curve's PowerSpectrum and mVisible

private:
    // The design-unit scale of the drawing object (1 without one).
    double scale() const;

    Vexmora_LICE_Vec_Lib *mLib;                                  // not owned
    std::atomic<bool> mRedrawRequest{true};                      // raised by needsRedraw
    std::vector<std::unique_ptr<Vexmora_Spectral_Curve>> mOwned; // the curves of mCurves, owned
};
