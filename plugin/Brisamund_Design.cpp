#include "plugin/Brisamund_Design.h"

#include <new>

// After defaultColor, the font cache and DefaultDesignScheme (1001 .. 1003), before everything
// else.
Design theDesign __attribute__((init_priority(1004)));

namespace {

constexpr double kResponseCurveWidth = 1.2;   // [points] the three responses' curves
constexpr double kMixCurveWidth = 2.5;        // [points] the mix's curve, over them

Vexmora_Color_Spec *flat(double red, double green, double blue, double alpha)
{
    return new (std::nothrow) Vexmora_Color_Spec(red, green, blue, alpha);
}

} // namespace

Design::Design() : Vexmora_Design_Scheme(true)
{
    addDimension("SpectralCurve1", nullptr, kResponseCurveWidth);
    addDimension("SpectralCurve2", nullptr, kResponseCurveWidth);
    addDimension("SpectralCurve3", nullptr, kResponseCurveWidth);
    addDimension("SpectralCurve4", nullptr, kMixCurveWidth);

    // The responses' colours: each the one object of all entries that name it, owned by the
    // first (addPointer owns a pointer only on its first entry).
    Vexmora_Color_Spec *red = flat(0.7, 0.0, 0.0, 0.9);
    Vexmora_Color_Spec *green = flat(0.2, 0.7, 0.3, 0.9);
    Vexmora_Color_Spec *blue = flat(0.1, 0.4, 0.7, 0.9);
    addPointer(mColors, "SpectralCurve1", nullptr, red);
    addPointer(mColors, "SpectralCurve2", nullptr, green);
    addPointer(mColors, "SpectralCurve3", nullptr, blue);
    addPointer(mColors, "SpectralCurve4", nullptr, flat(1.0, 1.0, 1.0, 0.7));
    addPointer(mColors, "ButtonHandleOn", "1", red);
    addPointer(mColors, "ButtonHandleOn", "2", green);
    addPointer(mColors, "ButtonHandleOn", "3", blue);
    addPointer(mColors, "ButtonHandleOn", "preset", flat(0.4, 0.4, 0.9, 0.9));
    addPointer(mColors, "DialIndicator", "1", red);
    addPointer(mColors, "DialIndicator", "2", green);
    addPointer(mColors, "DialIndicator", "3", blue);
    addPointer(mColors, "ButtonHandleOff", "remove", flat(0.3, 0.3, 0.3, 0.9));
    addPointer(mColors, "ButtonHandleOn", "remove", flat(1.0, 0.1, 0.1, 0.9));

    addFlag("ValueDrawTriangle", "small", false);
    addFlag("ValueDrawLabel", "nolabel", false);
}
