// 32-bit bitmaps of the editor and the toolkit, and the two raster operations the graphics host
// and the toolkit need of them: a weighted rectangle fill and a blit.
//
// Pixel word: alpha + (red << 8) + (green << 16) + (blue << 24), so the bytes in memory are alpha,
// red, green, blue (x86-64 is little-endian). Pixel (x, y) is the word at index y * row span + x
// from the first pixel; the row span is counted in pixels and may exceed the width (row
// alignment). A bitmap carries a flipped flag for whoever shows it; nothing here applies it: row 0
// is always the first row in memory.
//
// Threads: a bitmap has no lock. One thread at a time (the main thread, for every bitmap of the
// editor). No function here throws or allocates while drawing; only resize allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

using LICE_pixel = uint32_t;

// Any thread; pure. The pixel word of four channels, each cut to its low 8 bits.
constexpr LICE_pixel LICE_ARGB(int alpha, int red, int green, int blue)
{
    return (LICE_pixel(alpha) & 255u) | ((LICE_pixel(red) & 255u) << 8) | ((LICE_pixel(green) & 255u) << 16) |
           ((LICE_pixel(blue) & 255u) << 24);
}
constexpr int LICE_GETA(LICE_pixel p) { return int(p & 255u); }
constexpr int LICE_GETR(LICE_pixel p) { return int((p >> 8) & 255u); }
constexpr int LICE_GETG(LICE_pixel p) { return int((p >> 16) & 255u); }
constexpr int LICE_GETB(LICE_pixel p) { return int((p >> 24) & 255u); }

// A 32-bit bitmap. A default-constructed bitmap is 0 x 0 and owns no memory.
class LICE_IBitmap
{
public:
    virtual ~LICE_IBitmap() = default;

    // The first pixel; null while the bitmap is 0 x 0.
    virtual LICE_pixel *getBits() = 0;
    virtual const LICE_pixel *getBits() const = 0;
    virtual int getWidth() const = 0;     // [pixels]
    virtual int getHeight() const = 0;    // [pixels]
    virtual int getRowSpan() const = 0;   // distance from one row to the next [pixels], >= width
    virtual bool isFlipped() const = 0;   // shown bottom row first by whoever shows it

    // Gives the bitmap width x height pixels (negative sizes count as 0). The same size keeps
    // every pixel; a new size leaves every pixel zero (transparent black). Memory is reused when
    // it is large enough. Returns false when the memory could not be had: the bitmap is then
    // 0 x 0.
    [[nodiscard]] virtual bool resize(int width, int height) = 0;
};

// A bitmap in ordinary memory whose rows start at a multiple of rowAlign pixels (1: packed rows).
class LICE_MemBitmap : public LICE_IBitmap
{
public:
    // Any thread. rowAlign below 1 counts as 1. A size that cannot be had leaves the bitmap 0 x 0.
    explicit LICE_MemBitmap(int width = 0, int height = 0, int rowAlign = 1);
    ~LICE_MemBitmap() override = default;
    LICE_MemBitmap(const LICE_MemBitmap &) = delete;
    LICE_MemBitmap &operator=(const LICE_MemBitmap &) = delete;

    LICE_pixel *getBits() override { return mWidth > 0 && mHeight > 0 ? mBits.get() : nullptr; }
    const LICE_pixel *getBits() const override { return mWidth > 0 && mHeight > 0 ? mBits.get() : nullptr; }
    int getWidth() const override { return mWidth; }
    int getHeight() const override { return mHeight; }
    int getRowSpan() const override { return mRowSpan; }
    bool isFlipped() const override { return mFlipped; }
    [[nodiscard]] bool resize(int width, int height) override;

    void setFlipped(bool flipped) { mFlipped = flipped; }
    int getRowAlign() const { return mRowAlign; }

private:
    std::unique_ptr<LICE_pixel[]> mBits;   // mCapacity pixels; null while none were allocated
    size_t mCapacity = 0;                  // pixels allocated [pixels]
    int mWidth = 0;                        // [pixels]
    int mHeight = 0;                       // [pixels]
    int mRowSpan = 0;                      // width rounded up to mRowAlign [pixels]
    int mRowAlign = 1;                     // row start alignment [pixels]
    bool mFlipped = false;                 // kept for whoever shows the bitmap
};

// The bitmap the editor draws into and the platform view shows, and that text is rendered into:
// a memory bitmap with rows aligned to 4 pixels (16 bytes), a layout every image surface of the
// window system accepts without a copy.
class LICE_SysBitmap : public LICE_MemBitmap
{
public:
    static constexpr int kRowAlign = 4;   // [pixels]
    explicit LICE_SysBitmap(int width = 0, int height = 0) : LICE_MemBitmap(width, height, kRowAlign) {}
};

// Blend modes of LICE_FillRect and LICE_Blit. Each byte of the destination pixel (alpha, red,
// green and blue alike) is combined with the matching byte s of the source colour, at a weight
// a = the call's weight (times the source alpha / 255 with LICE_BLIT_USE_ALPHA), a in [0, 1]:
//   copy:  d + (s - d) * a
//   add:   d + s * a
//   dodge: d + (dodge - d) * a, with dodge = 255 when s is 255, else min(255, d * 255 / (255 - s))
// rounded to the nearest integer and limited to 0 .. 255. Any other mode value counts as copy.
enum LICE_BlendMode : int
{
    LICE_BLIT_MODE_COPY = 0,
    LICE_BLIT_MODE_ADD = 1,
    LICE_BLIT_MODE_DODGE = 2,
    LICE_BLIT_MODE_MASK = 0xff,
    LICE_BLIT_USE_ALPHA = 0x100   // flag: the weight is multiplied by the source's alpha / 255
};

// Any one thread per bitmap. Fills the rectangle x .. x + w - 1, y .. y + h - 1, clipped to the
// bitmap, with the colour at the weight (0 .. 1; outside that range it is limited; a weight of 0,
// an empty rectangle or a null bitmap changes nothing).
void LICE_FillRect(LICE_IBitmap *dest, int x, int y, int w, int h, LICE_pixel color, float weight = 1.0f,
                   int mode = LICE_BLIT_MODE_COPY);

// Any one thread per pair of bitmaps. Draws the source region srcX .. srcX + w - 1,
// srcY .. srcY + h - 1 at x, y of the destination, pixel by pixel with the weight and mode of
// LICE_FillRect; the region is clipped to both bitmaps. Copy at weight 1 copies the words as they
// are. Source and destination may be the same bitmap with overlapping regions: every source pixel
// is read before it is overwritten. Null bitmaps change nothing.
void LICE_Blit(LICE_IBitmap *dest, const LICE_IBitmap *src, int x, int y, int srcX, int srcY, int w, int h,
               float weight = 1.0f, int mode = LICE_BLIT_MODE_COPY);

// Any one thread per bitmap. Every pixel (the padding of each row included) becomes the colour.
void LICE_Clear(LICE_IBitmap *dest, LICE_pixel color);

// Any one thread per bitmap. The pixel at (x, y); 0 outside the bitmap or for a null bitmap.
LICE_pixel LICE_GetPixel(const LICE_IBitmap *bitmap, int x, int y);
