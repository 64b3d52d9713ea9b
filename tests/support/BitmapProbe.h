// Probes of 32-bit bitmaps for drawing tests: copies, the box of the pixels that differ from a
// background, sums of coverage, and the first pixel where two bitmaps differ.
#pragma once

#include "platform/bitmap/lice_bitmap.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ostream>
#include <vector>

// A box of pixels, x1 and y1 exclusive; empty while x0 > x1.
struct PixelBox
{
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    bool empty() const { return x0 > x1; }
    bool operator==(const PixelBox &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const PixelBox &b)
{
    return os << "(" << b.x0 << ", " << b.y0 << ") - (" << b.x1 << ", " << b.y1 << ")";
}

// The box of every pixel whose word differs from the background's.
inline PixelBox inkBox(const LICE_IBitmap &bm, LICE_pixel background)
{
    PixelBox box;
    for (int y = 0; y < bm.getHeight(); y++)
        for (int x = 0; x < bm.getWidth(); x++)
            if (LICE_GetPixel(&bm, x, y) != background)
            {
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x + 1);
                box.y1 = std::max(box.y1, y + 1);
            }
    return box;
}

// Every pixel word, row by row (row padding left out).
inline std::vector<LICE_pixel> pixelsOf(const LICE_IBitmap &bm)
{
    std::vector<LICE_pixel> out;
    out.reserve(size_t(bm.getWidth()) * size_t(bm.getHeight()));
    for (int y = 0; y < bm.getHeight(); y++)
        for (int x = 0; x < bm.getWidth(); x++)
            out.push_back(LICE_GetPixel(&bm, x, y));
    return out;
}

// The sum of the alpha bytes / 255: the area covered, for opaque paint on transparent black.
inline double alphaArea(const LICE_IBitmap &bm)
{
    double sum = 0.0;
    for (int y = 0; y < bm.getHeight(); y++)
        for (int x = 0; x < bm.getWidth(); x++)
            sum += LICE_GETA(LICE_GetPixel(&bm, x, y));
    return sum / 255.0;
}

// The largest difference of one byte between two bitmaps of one size.
inline int maxByteDifference(const LICE_IBitmap &a, const LICE_IBitmap &b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); y++)
        for (int x = 0; x < a.getWidth(); x++)
        {
            const LICE_pixel p = LICE_GetPixel(&a, x, y), q = LICE_GetPixel(&b, x, y);
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(int((p >> shift) & 255u) - int((q >> shift) & 255u)));
        }
    return worst;
}
