// Bitmaps, the rectangle fill and the blit: sizes and row spans, the pixel word's byte order,
// clipping of every edge (also with sizes that would overflow), the blend modes, overlapping blits,
// and a seeded random comparison of both operations with a plain per-pixel reference.
#include "platform/bitmap/lice_bitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Every pixel, padding included, set to a pattern that tells the pixels apart.
void pattern(LICE_IBitmap &bm, uint32_t seed = 1)
{
    // The multiplier is odd, so multiplying by it modulo 2^32 maps different inputs to different
    // words, and the xor with the seed keeps them different. y * 1000 + x is itself unique as long
    // as the row span stays at or below 1000. A pixel copied from the wrong place therefore shows
    // up as a mismatch.
    for (int y = 0; y < bm.getHeight(); y++)
        for (int x = 0; x < bm.getRowSpan(); x++)
            bm.getBits()[y * bm.getRowSpan() + x] = (uint32_t(y * 1000 + x) * 2654435761u) ^ seed;
}

// Snapshot in memory order, row after row and with the padding, so pixel (x, y) sits at y * row
// span + x and not at y * width + x.
std::vector<LICE_pixel> copyOf(const LICE_IBitmap &bm)
{
    return std::vector<LICE_pixel>(bm.getBits(), bm.getBits() + size_t(bm.getRowSpan()) * size_t(bm.getHeight()));
}

// The documented blend of one byte, written as plainly as possible.
int refByte(int d, int s, double a, int mode)
{
    // The three modes compute an unrounded value first. Dodge moves towards d * 255 / (255 - s),
    // capped at 255, and s = 255 gets its own branch because the divisor would be 0. With d = 100,
    // s = 128 and a = 1 the target is 25500 / 127 = 200.8, which rounds to 201; with s = 0 it is d
    // itself.
    double v;
    if (mode == LICE_BLIT_MODE_ADD)
        v = d + s * a;
    else if (mode == LICE_BLIT_MODE_DODGE)
        v = d + ((s == 255 ? 255.0 : std::min(255.0, d * 255.0 / (255 - s))) - d) * a;
    else
        v = d + (s - d) * a;
    // Rounds to nearest with halves going up, then clamps. 255 faded to 0 at a quarter gives
    // 191.25 and so 191, while adding 200 to 100 gives 300 and so 255.
    const int r = int(std::floor(v + 0.5));
    return r < 0 ? 0 : (r > 255 ? 255 : r);
}

LICE_pixel refPixel(LICE_pixel d, LICE_pixel s, double weight, int mode)
{
    // The comparison is false for NaN, so a NaN weight becomes 0 just like a negative one; calling
    // std::min first would not give that guarantee.
    double a = weight > 0 ? std::min(1.0, weight) : 0.0;
    if (mode & LICE_BLIT_USE_ALPHA)
        a *= LICE_GETA(s) / 255.0;
    // The mode is looked at without its flag bits, and whatever is neither add nor dodge is
    // treated as copy.
    int m = mode & LICE_BLIT_MODE_MASK;
    if (m != LICE_BLIT_MODE_ADD && m != LICE_BLIT_MODE_DODGE)
        m = LICE_BLIT_MODE_COPY;
    if (a <= 0)
        return d;
    // Alpha goes through the same formula as the colours. Copying (128, 0, 0, 0) over opaque white
    // with the alpha flag gives a = 128 / 255, so alpha becomes 255 - 127 * 0.502 = 191 and each
    // colour 255 - 128 = 127.
    return LICE_ARGB(refByte(LICE_GETA(d), LICE_GETA(s), a, m), refByte(LICE_GETR(d), LICE_GETR(s), a, m),
                     refByte(LICE_GETG(d), LICE_GETG(s), a, m), refByte(LICE_GETB(d), LICE_GETB(s), a, m));
}

// Half-open range test in 64 bits, because start + length can reach 2 * INT_MAX in the cases
// below. A zero or negative length contains nothing.
bool inside(int64_t v, int64_t start, int64_t length) { return v >= start && v < start + length; }

} // namespace

TEST(LiceBitmap, SizesSpansAndResize)
{
    LICE_MemBitmap empty;
    EXPECT_EQ(empty.getWidth(), 0);
    EXPECT_EQ(empty.getHeight(), 0);
    EXPECT_EQ(empty.getBits(), nullptr);
    EXPECT_FALSE(empty.isFlipped());

    struct Case
    {
        int w, h, align, span;
    };
    // The span is the width rounded up to a multiple of the alignment: 5 at 4 gives 8, 8 stays 8,
    // 1 at 16 gives 16. Alignment 0 acts like 1. A negative size counts as 0, and a bitmap without
    // height still reports the span of its width although it has no pixels.
    for (const Case &c : {Case{5, 3, 1, 5}, Case{5, 3, 4, 8}, Case{8, 2, 4, 8}, Case{1, 1, 16, 16}, Case{7, 0, 4, 8},
                          Case{-3, 4, 4, 0}, Case{9, 2, 0, 9}})
    {
        LICE_MemBitmap bm(c.w, c.h, c.align);
        EXPECT_EQ(bm.getWidth(), std::max(c.w, 0)) << c.w << "x" << c.h;
        EXPECT_EQ(bm.getHeight(), std::max(c.h, 0));
        EXPECT_EQ(bm.getRowSpan(), c.span) << c.w << " align " << c.align;
        EXPECT_EQ(bm.getBits() != nullptr, c.w > 0 && c.h > 0);
    }

    LICE_SysBitmap sys(10, 2);
    // Ten pixels are rounded up to 12 here, so the two rows take 24 words and the loop below
    // covers the padding as well.
    EXPECT_EQ(sys.getRowSpan(), 12);
    for (int i = 0; i < 24; i++)
        EXPECT_EQ(sys.getBits()[i], 0u) << "a new bitmap is transparent black";

    // The same size keeps the pixels; a new size clears them, also when the memory is reused.
    pattern(sys);
    const std::vector<LICE_pixel> before = copyOf(sys);
    EXPECT_TRUE(sys.resize(10, 2));
    EXPECT_EQ(copyOf(sys), before);
    // 4 x 3 needs 12 words, fewer than the 24 already held, so the old pattern would show through
    // if a reused block were not cleared.
    EXPECT_TRUE(sys.resize(4, 3));
    EXPECT_EQ(sys.getRowSpan(), 4);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(sys.getBits()[i], 0u);

    // A size whose pixel count cannot be represented fails cleanly instead of wrapping.
    EXPECT_FALSE(sys.resize(INT_MAX, INT_MAX));
    // A failed resize leaves an empty bitmap, not the earlier 4 x 3 one, and the object can still
    // be given a new size afterwards.
    EXPECT_EQ(sys.getWidth(), 0);
    EXPECT_EQ(sys.getBits(), nullptr);
    EXPECT_TRUE(sys.resize(3, 3));
    EXPECT_EQ(sys.getWidth(), 3);

    sys.setFlipped(true);
    EXPECT_TRUE(sys.isFlipped());
}

TEST(LiceBitmap, PixelWordBytesInMemory)
{
    // The bytes are read through memcpy so that the test sees the order in memory, whatever the
    // machine's endianness. The channel macros are then checked on the same word, which ties both
    // views together.
    const LICE_pixel orange = LICE_ARGB(255, 255, 127, 0);
    unsigned char bytes[4];
    std::memcpy(bytes, &orange, 4);
    EXPECT_EQ(bytes[0], 255);   // alpha
    EXPECT_EQ(bytes[1], 255);   // red
    EXPECT_EQ(bytes[2], 127);   // green
    EXPECT_EQ(bytes[3], 0);     // blue
    EXPECT_EQ(LICE_GETA(orange), 255);
    EXPECT_EQ(LICE_GETR(orange), 255);
    EXPECT_EQ(LICE_GETG(orange), 127);
    EXPECT_EQ(LICE_GETB(orange), 0);
    // 256 must wrap to 0 within its own channel; an unmasked bit would spill into a neighbouring
    // one.
    EXPECT_EQ(LICE_ARGB(256, 1, 2, 3), LICE_ARGB(0, 1, 2, 3)) << "only the low 8 bits of a channel count";
}

TEST(LiceBitmap, FillIsClippedToTheBitmapOnEverySide)
{
    struct Case
    {
        int x, y, w, h;
    };
    const Case cases[] = {
        {2, 1, 3, 2},                  // inside
        {-3, -2, 5, 4},                // over the top left corner
        {6, 3, 10, 10},                // over the bottom right corner
        {-5, 2, 100, 1},               // wider than the bitmap
        {8, 0, 1, 5},                  // starts at the right edge: nothing
        {0, 5, 3, 3},                  // starts below: nothing
        {-4, -4, 4, 4},                // ends at the left and top edges: nothing
        {2, 2, 0, 3},                  // no width
        {1, 1, -2, 2},                 // negative width
        {-INT_MAX, -INT_MAX, INT_MAX, INT_MAX},   // sums that would overflow 32 bits: nothing
        {3, 2, INT_MAX, INT_MAX},      // to the far edges
        {INT_MAX, 0, INT_MAX, 2},      // far outside
    };
    // Pixels outside the rectangle are tested for not being red, so the check depends on pattern()
    // giving no pixel exactly this colour.
    const LICE_pixel red = LICE_ARGB(255, 255, 0, 0);
    for (const Case &c : cases)
    {
        LICE_MemBitmap bm(8, 5, 4);   // row span 8: no padding to guard; use 7 wide for that below
        pattern(bm);
        LICE_MemBitmap padded(7, 5, 4);
        pattern(padded);
        const std::vector<LICE_pixel> was = copyOf(padded);
        // The same rectangle goes to both bitmaps. {-3, -2, 5, 4}, for example, ends before x = 2
        // and y = 2 and so leaves the four pixels with x and y in 0..1.
        LICE_FillRect(&bm, c.x, c.y, c.w, c.h, red);
        LICE_FillRect(&padded, c.x, c.y, c.w, c.h, red);
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 8; x++)
            {
                const bool in = c.w > 0 && c.h > 0 && inside(x, c.x, c.w) && inside(y, c.y, c.h);
                if (in)
                    EXPECT_EQ(LICE_GetPixel(&bm, x, y), red) << c.x << "," << c.y << " " << c.w << "x" << c.h;
                else
                    EXPECT_NE(LICE_GetPixel(&bm, x, y), red) << c.x << "," << c.y << " " << c.w << "x" << c.h;
                // The padding column 7 of the 7-wide bitmap is never written.
                if (x == 7)
                {
                    // Case {-5, 2, 100, 1} asks for column 7 too, so clipping has to stop at the
                    // width 7 and not at the row span 8.
                    EXPECT_EQ(padded.getBits()[y * 8 + 7], was[size_t(y * 8 + 7)]);
                }
            }
    }
    LICE_FillRect(nullptr, 0, 0, 5, 5, red);   // no bitmap: nothing happens
    LICE_MemBitmap none;
    LICE_FillRect(&none, 0, 0, 5, 5, red);
}

TEST(LiceBitmap, FillWeightsAndModes)
{
    // Each case fills a uniform bitmap, so one expected word holds for the whole of it. Add at
    // half weight, for instance, turns 100 into 100 + 100 * 0.5 = 150 and 100 + 50 * 0.5 = 125,
    // and the opaque alpha stays 255 because the source alpha is 0.
    const LICE_pixel white = LICE_ARGB(255, 255, 255, 255);
    const LICE_pixel grey = LICE_ARGB(255, 100, 100, 100);
    struct Case
    {
        const char *what;
        LICE_pixel dest, color;
        float weight;
        int mode;
        LICE_pixel expected;
    };
    const Case cases[] = {
        {"copy at full weight", white, LICE_ARGB(255, 255, 0, 0), 1.0f, LICE_BLIT_MODE_COPY, LICE_ARGB(255, 255, 0, 0)},
        {"copy at a quarter", white, LICE_ARGB(255, 0, 0, 0), 0.25f, LICE_BLIT_MODE_COPY,
         LICE_ARGB(255, 191, 191, 191)},
        {"copy ignores the source alpha", white, LICE_ARGB(0, 0, 0, 0), 1.0f, LICE_BLIT_MODE_COPY, LICE_ARGB(0, 0, 0, 0)},
        {"source alpha weighs in with the flag", white, LICE_ARGB(128, 0, 0, 0), 1.0f,
         LICE_BLIT_MODE_COPY | LICE_BLIT_USE_ALPHA, LICE_ARGB(191, 127, 127, 127)},
        {"transparent source with the flag", grey, LICE_ARGB(0, 0, 0, 0), 1.0f,
         LICE_BLIT_MODE_COPY | LICE_BLIT_USE_ALPHA, grey},
        {"weight 0", grey, white, 0.0f, LICE_BLIT_MODE_COPY, grey},
        {"weight NaN", grey, white, std::numeric_limits<float>::quiet_NaN(), LICE_BLIT_MODE_COPY, grey},
        {"weight above 1 is 1", grey, white, 7.0f, LICE_BLIT_MODE_COPY, white},
        {"add clamps", grey, LICE_ARGB(255, 200, 50, 0), 1.0f, LICE_BLIT_MODE_ADD, LICE_ARGB(255, 255, 150, 100)},
        {"add at half", grey, LICE_ARGB(0, 100, 50, 0), 0.5f, LICE_BLIT_MODE_ADD, LICE_ARGB(255, 150, 125, 100)},
        {"dodge", grey, LICE_ARGB(255, 255, 128, 0), 1.0f, LICE_BLIT_MODE_DODGE, LICE_ARGB(255, 255, 201, 100)},
        {"unknown mode copies", white, LICE_ARGB(255, 0, 0, 0), 1.0f, 77, LICE_ARGB(255, 0, 0, 0)},
    };
    for (const Case &c : cases)
    {
        LICE_MemBitmap bm(3, 2);
        LICE_Clear(&bm, c.dest);
        LICE_FillRect(&bm, 0, 0, 3, 2, c.color, c.weight, c.mode);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(bm.getBits()[i], c.expected) << c.what << " pixel " << i << " got " << std::hex << bm.getBits()[i];
    }
}

TEST(LiceBitmap, BlitCopiesAndClipsToBothBitmaps)
{
    // The source has a row span of 8 and the destinations below one of 5, so a blit that stepped
    // both with the same span would drift after the first row. The different pattern seeds keep
    // source and destination pixels apart.
    LICE_MemBitmap src(6, 4, 4);
    pattern(src, 7);
    struct Case
    {
        int x, y, sx, sy, w, h;
    };
    const Case cases[] = {
        {1, 1, 0, 0, 6, 4},    // sticks out of the destination
        {-2, -1, 0, 0, 6, 4},  // starts left of and above the destination
        {0, 0, -2, -1, 6, 4},  // starts left of and above the source
        {2, 0, 3, 1, 10, 10},  // larger than the source
        {0, 0, 6, 0, 2, 2},    // starts at the source's right edge: nothing
        {0, 0, 0, 0, 0, 3},    // no width
        {INT_MAX, 0, 0, 0, INT_MAX, 2},   // far outside, sums beyond 32 bits
        {0, 0, -INT_MAX, 0, INT_MAX, 2},
    };
    for (const Case &c : cases)
    {
        LICE_MemBitmap dest(5, 3);
        pattern(dest, 99);
        const std::vector<LICE_pixel> was = copyOf(dest);
        LICE_Blit(&dest, &src, c.x, c.y, c.sx, c.sy, c.w, c.h);
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 5; x++)
            {
                // Maps a destination pixel back to the source pixel it should show. With x = 0 and
                // sx = -2, destination column 0 asks for source column -2, which does not exist,
                // so it keeps its old value; column 2 gets source column 0.
                const int64_t sx = int64_t(x) - c.x + c.sx, sy = int64_t(y) - c.y + c.sy;
                // The source limit is the width 6, not its span 8: the two padding columns must
                // not be copied.
                const bool in = inside(x, c.x, c.w) && inside(y, c.y, c.h) && sx >= 0 && sx < 6 && sy >= 0 && sy < 4;
                const LICE_pixel expected = in ? LICE_GetPixel(&src, int(sx), int(sy)) : was[size_t(y * 5 + x)];
                EXPECT_EQ(LICE_GetPixel(&dest, x, y), expected) << c.x << "," << c.y << " from " << c.sx << "," << c.sy;
            }
    }
    // A missing source or destination has to be tolerated; these calls pass by returning.
    LICE_MemBitmap dest(2, 2);
    LICE_Blit(&dest, nullptr, 0, 0, 0, 0, 2, 2);
    LICE_Blit(nullptr, &src, 0, 0, 0, 0, 2, 2);
}

TEST(LiceBitmap, BlitWithinOneBitmapReadsBeforeItWrites)
{
    // Shifts in all four directions, by copy and by a weighted blend, against a copy made first.
    struct Case
    {
        int dx, dy;
        float weight;
    };
    // The source block covers columns 2..5 and rows 2..4, and each shift makes the target overlap
    // it. Moving right by 2 in plain left-to-right order would overwrite column 4 before it is
    // read. The shift {0, 2} also sends its last row to 6, past the bottom edge, so overlap and
    // clipping meet there.
    for (const Case &c : {Case{2, 0, 1.0f}, Case{-2, 0, 1.0f}, Case{0, 1, 1.0f}, Case{0, -1, 1.0f}, Case{1, 1, 1.0f},
                          Case{2, 0, 0.5f}, Case{0, 2, 0.5f}, Case{-1, -1, 0.5f}})
    {
        LICE_MemBitmap bm(8, 6);
        pattern(bm, 3);
        LICE_MemBitmap original(8, 6);
        LICE_Blit(&original, &bm, 0, 0, 0, 0, 8, 6);
        LICE_MemBitmap expected(8, 6);
        LICE_Blit(&expected, &bm, 0, 0, 0, 0, 8, 6);
        // The expected result reads from the separate copy, so its order of reading and writing
        // cannot matter. The blend still needs the old destination pixels, which is why expected
        // starts out with the same contents as bm.
        LICE_Blit(&expected, &original, 2 + c.dx, 2 + c.dy, 2, 2, 4, 3, c.weight);
        LICE_Blit(&bm, &bm, 2 + c.dx, 2 + c.dy, 2, 2, 4, 3, c.weight);
        EXPECT_EQ(copyOf(bm), copyOf(expected)) << c.dx << "," << c.dy << " weight " << c.weight;
    }
}

TEST(LiceBitmap, RandomFillsAndBlitsMatchAPlainReference)
{
    // The fixed seed makes a failing round repeatable with the same standard library; the
    // distributions may turn the same generator output into other values elsewhere.
    std::mt19937 rng(20240611);
    // The ranges reach past both ends of what is valid: positions before and beyond the 29 x 23
    // destination, empty and negative sizes, and weights below 0 and above 1.
    std::uniform_int_distribution<int> coord(-12, 40), size(-3, 50), byte(0, 255), modeDist(0, 3);
    std::uniform_real_distribution<float> weightDist(-0.2f, 1.2f);
    const int modes[] = {LICE_BLIT_MODE_COPY, LICE_BLIT_MODE_ADD, LICE_BLIT_MODE_DODGE, 5};
    for (int round = 0; round < 400; round++)
    {
        LICE_MemBitmap dest(29, 23, 4);
        pattern(dest, uint32_t(round));
        LICE_MemBitmap src(17, 19, 1);
        pattern(src, uint32_t(round) * 31u + 5u);
        const std::vector<LICE_pixel> was = copyOf(dest);

        const int x = coord(rng), y = coord(rng), w = size(rng), h = size(rng);
        // Every fifth round uses exactly 1, which the continuous distribution would hardly
        // produce. Fills and blits both get such rounds, because multiples of five are alternately
        // even and odd.
        const float weight = (round % 5 == 0) ? 1.0f : weightDist(rng);
        const int mode = modes[modeDist(rng)] | ((round & 1) ? LICE_BLIT_USE_ALPHA : 0);
        const bool fill = round % 2 == 0;
        const LICE_pixel color = LICE_ARGB(byte(rng), byte(rng), byte(rng), byte(rng));
        // Halving gives offsets from -6 to 20, enough to start before or beyond the 17 x 19
        // source.
        const int sx = coord(rng) / 2, sy = coord(rng) / 2;

        if (fill)
            LICE_FillRect(&dest, x, y, w, h, color, weight, mode);
        else
            LICE_Blit(&dest, &src, x, y, sx, sy, w, h, weight, mode);

        // Width 29 at alignment 4 gives a span of 32, so columns 29..31 are padding and are
        // expected to keep their old words.
        for (int py = 0; py < 23; py++)
            for (int px = 0; px < 32; px++)
            {
                const LICE_pixel old = was[size_t(py * 32 + px)];
                LICE_pixel expected = old;
                if (px < 29 && inside(px, x, w) && inside(py, y, h))
                {
                    if (fill)
                        expected = refPixel(old, color, weight, mode);
                    else
                    {
                        // Same backward mapping as in the clipping test: px = 10 with x = 4 and sx
                        // = -2 reads source column 4. Plain int is enough for these small ranges.
                        const int qx = px - x + sx, qy = py - y + sy;
                        if (qx >= 0 && qx < 17 && qy >= 0 && qy < 19)
                            expected = refPixel(old, LICE_GetPixel(&src, qx, qy), weight, mode);
                    }
                }
                ASSERT_EQ(dest.getBits()[py * 32 + px], expected)
                    << "round " << round << (fill ? " fill" : " blit") << " at " << px << "," << py << " mode " << mode
                    << " weight " << weight;
            }
    }
}
