// Writes a 32-bit bitmap as an 8-bit RGBA PNG through libpng, for test sheets that a person looks
// at. The test target links PNG::PNG.
#pragma once

#include "platform/bitmap/lice_bitmap.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// False (and a line on stderr) when the file could not be written.
inline bool writePng(const std::string &path, const LICE_IBitmap &bitmap)
{
    const int w = bitmap.getWidth(), h = bitmap.getHeight();
    if (w <= 0 || h <= 0 || !bitmap.getBits())
        return false;
    // The owner closes the stream on each return path below, including the one taken after a
    // libpng error.
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
    {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // One test covers both failed allocations, because a null png also leaves info null. The
    // destroy call accepts a null png.
    if (!info)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_byte> rows(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            // The bitmap's rows can be longer than its width, while the output rows are packed.
            // With a width of 3 and a row span of 4, pixel (1, 2) is read from index 9 and written
            // at byte 28.
            const LICE_pixel p = bitmap.getBits()[size_t(y) * size_t(bitmap.getRowSpan()) + size_t(x)];
            png_byte *out = &rows[(size_t(y) * size_t(w) + size_t(x)) * 4];
            out[0] = png_byte(LICE_GETR(p));
            out[1] = png_byte(LICE_GETG(p));
            out[2] = png_byte(LICE_GETB(p));
            out[3] = png_byte(LICE_GETA(p));
        }
    std::vector<png_bytep> pointers(static_cast<size_t>(h));
    for (int y = 0; y < h; y++)
        pointers[size_t(y)] = &rows[size_t(y) * size_t(w) * 4];
    // libpng reports an error by jumping back to here. The file, rows and pointers are constructed
    // above this point, so the jump skips no destructor and the return frees them.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // libpng keeps these pointers without copying the pixels, so rows and pointers must stay alive
    // until png_write_png returns.
    png_set_rows(png, info, pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
