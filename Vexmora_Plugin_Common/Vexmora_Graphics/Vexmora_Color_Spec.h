// Colour specs: what the rasteriser asks, pixel by pixel, for the colour of a shape. A flat colour
// answers its own red, green, blue and alpha everywhere; a gradient answers by the pixel's position
// inside the box of the shape being drawn (which the rasteriser writes into the colour before each
// shape), so that one gradient object serves shapes of every size.
//
// Colours are straight (not premultiplied) doubles 0 .. 1, returned in the order red, green, blue,
// alpha. Design schemes create and own colour specs; the drawing object and shadows keep plain
// pointers to them.
//
// Threads: main thread (like all drawing); getColor reads the box that the last shape wrote.
#pragma once

#include <cstdint>

// Ordering of the toolkit's global objects: these three are constructed before every other object
// of static storage duration, in this order, and destroyed after them in the reverse order:
// defaultColor, the font cache (Vexmora_Text.h), DefaultDesignScheme (Vexmora_Design_Scheme.h).
#define VEXMORA_INIT_DEFAULT_COLOR __attribute__((init_priority(1001)))
#define VEXMORA_INIT_FONT_CACHE __attribute__((init_priority(1002)))
#define VEXMORA_INIT_DESIGN_SCHEME __attribute__((init_priority(1003)))

// A colour as getColor returns it.
struct Vexmora_RGBA
{
    double r = 0.0;   // red 0 .. 1
    double g = 0.0;   // green 0 .. 1
    double b = 0.0;   // blue 0 .. 1
    double a = 1.0;   // alpha 0 .. 1
};

class Vexmora_Color_Spec
{
public:
    Vexmora_Color_Spec(double red, double green, double blue, double alpha)
        : mRed(red), mGreen(green), mBlue(blue), mAlpha(alpha)
    {
    }
    virtual ~Vexmora_Color_Spec() = default;

    // The colour of the pixel in column x, row y of the current bitmap (the rasteriser passes the
    // pixel's integer column and row). A flat colour: its own four fields.
    virtual Vexmora_RGBA getColor(double x, double y) const;

    double mRed;                     // 0 .. 1
    double mGreen;                   // 0 .. 1
    double mBlue;                    // 0 .. 1
    double mAlpha;                   // 0 .. 1
    double mBoxXLo = 0.0;            // box of the shape being drawn, written by the rasteriser [pixels]
    double mBoxXHi = 0.0;            // [pixels]
    double mBoxYLo = 0.0;            // [pixels]
    double mBoxYHi = 0.0;            // [pixels]
    int32_t mOrientation = 0;        // drawing orientation, written by the rasteriser (always 0 here)
};

// A gradient of up to 32 stops from the top of the shape's box (position 0) to its bottom (1).
// Constructed without stops: it then answers its own colour fields, opaque black.
class Vexmora_LICE_VGradient : public Vexmora_Color_Spec
{
public:
    static constexpr int kMaxStops = 32;

    Vexmora_LICE_VGradient() : Vexmora_Color_Spec(0.0, 0.0, 0.0, 1.0) {}

    // p = (y - box top) / (box height); then calcColor(p).
    Vexmora_RGBA getColor(double x, double y) const override;

    // The colour at position p: no stops, the own colour; before the first stop, the first stop's
    // colour; at or past the last, the last stop's; between stops i - 1 and i (i the first stop
    // above p), linear in each channel. A NaN position counts as past the last stop.
    Vexmora_RGBA calcColor(double p) const;

    // Inserts a stop after every stop at or below its position. With 32 stops held it does
    // nothing (the 33rd and later stops are dropped without notice).
    void addStop(const Vexmora_RGBA &color, double position);

    Vexmora_RGBA mStopColors[kMaxStops];    // stop colours, in position order
    double mStopPositions[kMaxStops] = {};  // ascending (equal positions in insertion order)
    int32_t mNumStops = 0;                  // 0 .. 32
};

// A gradient across the box: left to right for every orientation but 1, top to bottom (bottom to
// top with the flip) for orientation 1. The rasteriser always writes orientation 0, so in this
// program it runs left to right and the flip is never consulted.
class Vexmora_LICE_HVGradient : public Vexmora_LICE_VGradient
{
public:
    explicit Vexmora_LICE_HVGradient(bool flip) : mFlip(flip) {}

    Vexmora_RGBA getColor(double x, double y) const override;

    bool mFlip;   // orientation 1 runs bottom to top
};

// The rasteriser's colour until a control sets another: opaque black (0, 0, 0, 1).
extern Vexmora_Color_Spec defaultColor;
