// Drop-shadow styles. A shadow has a colour, an offset and a blur size (points); its one-sided
// Gaussian kernel is built for the display scale it was last used at. The rasteriser records the
// shapes drawn between its startShadow and renderShadow, blurs their alpha with this kernel and
// paints the result in the shadow's colour at the shadow's offset (Vexmora_LICE_Raster.h).
//
// Design schemes create and own shadows (and their colours); controls keep pointers to them, and
// one shadow object serves every control that looks it up, so its kernel follows the last scale.
//
// Threads: main thread.
#pragma once

#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_Color_Spec.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// A growable array of doubles that never shrinks its memory and never throws: a failed growth
// leaves it as it was.
class Vexmora_DoubleBuffer
{
public:
    // Makes the array n values long (new values are 0; kept values keep theirs). False when the
    // memory could not be had.
    [[nodiscard]] bool resize(size_t n);
    double *data() { return mData.get(); }
    const double *data() const { return mData.get(); }
    size_t size() const { return mSize; }
    double operator[](size_t i) const { return mData[i]; }
    double &operator[](size_t i) { return mData[i]; }

private:
    std::unique_ptr<double[]> mData;   // mCapacity values
    size_t mSize = 0;                  // values in use
    size_t mCapacity = 0;              // values allocated
};

class Vexmora_Shadow
{
public:
    static constexpr int kMaxKernel = 1024;   // [taps] a longer blur is cut to this one-sided length

    // Any colour (not owned; the scheme owns it), offset and blur in points. Builds the kernel for
    // scale 1.
    Vexmora_Shadow(Vexmora_Color_Spec *color, double xOffset, double yOffset, double blurSize);

    // Rebuilds the kernel for a display scale: n = kernelLengthAt(scale) taps, k[i] =
    // exp(-i^2 / (2 (n/3)^2)) normalised so that the symmetric kernel k[n-1] .. k[0] .. k[n-1]
    // sums to 1; a single 1 for n < 2. Nothing changes when n is the kernel's length already.
    void makeKernel(double scale);
    // The length n the kernel has for a display scale, without building it: ceil(max(1, blur *
    // scale + 1)) taps, at most kMaxKernel (1 for a NaN product).
    int kernelLengthAt(double scale) const;

    // One pass of the separable blur over a width x height array of doubles stored row by row:
    // out[j] = k[0] in[j] + sum over l = 1 .. n-1 of k[l] (in[j-l] + in[j+l]), values outside the
    // row (or column) counting as 0. Rows (columns) shorter than the kernel are not written.
    void rowBlur(double *dest, const double *src, int64_t width, int64_t height) const;
    void colBlur(double *dest, const double *src, int32_t width, int32_t height) const;

    int kernelLength() const { return int(mKernel.size()); }   // n [taps]

    Vexmora_DoubleBuffer mKernel;                  // k[0 .. n-1] for mScale
    double mXOffset;                               // displacement, positive right [points]
    double mYOffset;                               // displacement, positive down [points]
    double mBlurSize;                              // [points]
    double mScale = 1.0;                           // scale of the last startShadow
    Vexmora_Color_Spec *mColor;                    // painted in; not owned
    Vexmora_Color_Spec *mSavedColor = nullptr;     // the drawing object's colour while the shadow paints
};
