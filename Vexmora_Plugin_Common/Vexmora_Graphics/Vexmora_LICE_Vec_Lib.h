// The drawing object: the one object per plug-in that every toolkit control draws with. It joins
// the rasteriser with every shape, the shadows and text, and multiplies every coordinate, size,
// radius, length and thickness by the display scale (points to device pixels); angles (turns) and
// colours are not scaled. Its bitmap, scale, clip and colour persist between controls, so every
// control's Draw sets bitmap, clip and colours before it paints.
//
// Units: points, except where an operation says device pixels.
//
// Threads: main thread only; no lock.
#pragma once

#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_LICE_Arc.h"
#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_LICE_Shapes.h"
#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_Text.h"
#include "framework/IEffectStructs.h"

#include <cmath>

class Vexmora_LICE_Vec_Lib : private virtual Vexmora_LICE_Raster,
                             private virtual Vexmora_LICE_Triangle,
                             private virtual Vexmora_LICE_Rectangle,
                             private Vexmora_LICE_Arc,
                             private Vexmora_LICE_Line,
                             private Vexmora_LICE_RoundedRectangle,
                             private Vexmora_LICE_CPointer,
                             private Vexmora_LICE_Text
{
public:
    // The plug-in builds its drawing object with no target and 4 sub-scanlines, scale 1.
    explicit Vexmora_LICE_Vec_Lib(LICE_IBitmap *target = nullptr, uint32_t subSample = 4)
        : Vexmora_LICE_Raster(target, subSample)
    {
    }

    // ---- State ----

    void setBitmap(LICE_IBitmap *bitmap)
    {
        mTargetBitmap = bitmap;
        updateDrawBitmap(bitmap);
    }
    void setScale(double scale) { mScale = scale; }   // device pixels per point (1.0 or 2.0)
    double getScale() const { return mScale; }
    // Not owned; null selects defaultColor.
    void setColor(Vexmora_Color_Spec *color) { mColor = color ? color : &defaultColor; }
    // The clip, in device pixels when deviceUnits (controls pass the host's mDrawClipRect
    // intersected with their mDrawRect, all zero to clip everything away), else in points:
    // left and top rounded down, right and bottom up. (-1, -1, -1, -1) in either unit clears the
    // clip (the whole bitmap).
    void setClip(const IRECT &rect, bool deviceUnits);
    void setClip(double left, double top, double right, double bottom);
    // The requested clip in device pixels, as setClip (rect, true) takes it back: (-1, -1, -1, -1)
    // while there is none.
    IRECT getClip() const;
    // Narrows the clip to a box in points (left and top rounded down, right and bottom up): the
    // intersection with the clip, or the box itself while there is none. An empty intersection
    // clips everything away.
    void intersectClip(double left, double top, double right, double bottom);

    // Shadows with this object's scale; a caller whose shadow is null calls neither.
    void startShadow(Vexmora_Shadow *shadow) { Vexmora_LICE_Raster::startShadow(shadow, mScale); }
    void renderShadow(bool renderImage) { Vexmora_LICE_Raster::renderShadow(renderImage, mScale); }

    // ---- Shapes (points) ----

    void fillRect(double x, double y, double width, double height)
    {
        Vexmora_LICE_Rectangle::fillRect(x * mScale, y * mScale, width * mScale, height * mScale);
    }
    void frameRect(double x, double y, double width, double height, double thickness)
    {
        Vexmora_LICE_Rectangle::frameRect(x * mScale, y * mScale, width * mScale, height * mScale, thickness * mScale);
    }
    void fillRoundRect(double x, double y, double width, double height, double radius)
    {
        Vexmora_LICE_RoundedRectangle::fillRoundRect(x * mScale, y * mScale, width * mScale, height * mScale,
                                                     radius * mScale);
    }
    void frameRoundRect(double x, double y, double width, double height, double radius, double thickness)
    {
        Vexmora_LICE_RoundedRectangle::frameRoundRect(x * mScale, y * mScale, width * mScale, height * mScale,
                                                      radius * mScale, thickness * mScale);
    }
    void fillTriangle(double x1, double y1, double x2, double y2, double x3, double y3)
    {
        Vexmora_LICE_Triangle::fillTriangle(x1 * mScale, y1 * mScale, x2 * mScale, y2 * mScale, x3 * mScale,
                                            y3 * mScale);
    }
    void line(double x1, double y1, double x2, double y2, double thickness)
    {
        Vexmora_LICE_Line::line(x1 * mScale, y1 * mScale, x2 * mScale, y2 * mScale, thickness * mScale);
    }
    void fillCircle(double cx, double cy, double radius)
    {
        doArc(cx * mScale, cy * mScale, std::fabs(radius * mScale), -1.0, 0.0, 1.0, mSubSample);
    }
    void frameCircle(double cx, double cy, double radius, double thickness)
    {
        doArc(cx * mScale, cy * mScale, std::fabs(radius * mScale), std::max(0.0, thickness * mScale), 0.0, 1.0,
              mSubSample);
    }
    // A filled sector from begin over extent turns (negative: counter-clockwise).
    void fillArc(double cx, double cy, double radius, double begin, double extent)
    {
        doArc(cx * mScale, cy * mScale, std::fabs(radius * mScale), -1.0, begin, extent, mSubSample);
    }
    void fillCPointer(double cx, double cy, double radius, double length, double angle, double pointerAngle)
    {
        Vexmora_LICE_CPointer::fillCPointer(cx * mScale, cy * mScale, radius * mScale, length * mScale, angle,
                                            pointerAngle);
    }
    void frameCPointer(double cx, double cy, double radius, double length, double angle, double pointerAngle,
                       double thickness)
    {
        Vexmora_LICE_CPointer::frameCPointer(cx * mScale, cy * mScale, radius * mScale, length * mScale, angle,
                                             pointerAngle, thickness * mScale);
    }

    // ---- Text ----

    // The string in the box (points) in the current colour; false only when no font could be made.
    [[nodiscard]] bool text(Vexmora_Text *style, const char *str, double x, double y, double width, double height,
              HTextAlign hAlign = kHAlignCenter, VTextAlign vAlign = kVAlignCenter)
    {
        return Vexmora_LICE_Text::text(style, str, x * mScale, y * mScale, width * mScale, height * mScale, mScale,
                                       hAlign, vAlign);
    }
    // The style's font for a pixel size (controls measure line heights at the style's own size:
    // cacheFont(style, style->mSize)); null when none could be made. The one-argument form takes the
    // style's mCachedSize as it stands.
    using Vexmora_LICE_Text::cacheFont;

    // ---- Device pixels ----

    // A premultiplied bitmap region laid over the current bitmap (see Vexmora_LICE_Raster.h).
    using Vexmora_LICE_Raster::mergeBitmap;
    uint32_t subSample() const { return mSubSample; }

private:
    double mScale = 1.0;   // device pixels per point
};
