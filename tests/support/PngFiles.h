// PNG files for tests through libpng: an opaque 8-bit RGB image (PNG colour type RGB, no alpha
// channel, so that every viewer shows it as the window did), cut from a 32-bit bitmap, written and
// read back. Test targets that include this link PNG::PNG.
//
// Threads: any; no shared state.
#pragma once

#include "platform/bitmap/lice_bitmap.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// Three bytes a pixel, red, green, blue, row after row with no padding.
struct RgbImage
{
    int width = 0;               // [pixels]
    int height = 0;              // [pixels]
    std::vector<uint8_t> rgb;    // width x height x 3 bytes

    const uint8_t *at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
    uint8_t *at(int x, int y) { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

// The colour of the bitmap's pixels in the box (x, y, w, h), limited to the bitmap (alpha left
// out); an empty image when nothing of the box lies on it.
inline RgbImage RgbOf(const LICE_IBitmap &bitmap, int x, int y, int w, int h)
{
    RgbImage image;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, bitmap.getWidth()), y1 = std::min(y + h, bitmap.getHeight());
    if (x1 <= x0 || y1 <= y0 || !bitmap.getBits())
        return image;
    image.width = x1 - x0;
    image.height = y1 - y0;
    image.rgb.resize(size_t(image.width) * size_t(image.height) * 3);
    for (int j = 0; j < image.height; j++)
        for (int i = 0; i < image.width; i++)
        {
            const LICE_pixel p = LICE_GetPixel(&bitmap, x0 + i, y0 + j);
            uint8_t *out = image.at(i, j);
            out[0] = uint8_t(LICE_GETR(p));
            out[1] = uint8_t(LICE_GETG(p));
            out[2] = uint8_t(LICE_GETB(p));
        }
    return image;
}

// The whole bitmap.
inline RgbImage RgbOf(const LICE_IBitmap &bitmap) { return RgbOf(bitmap, 0, 0, bitmap.getWidth(), bitmap.getHeight()); }

// Writes the image as an RGB PNG at the strongest compression (the golden fixtures are kept in
// the repository). False, with a line on stderr, when the file could not be written.
inline bool WriteRgbPng(const std::string &path, const RgbImage &image)
{
    if (image.width <= 0 || image.height <= 0 || image.rgb.size() != size_t(image.width) * size_t(image.height) * 3)
        return false;
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    png_structp png = file ? png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr) : nullptr;
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info)
    {
        png_destroy_write_struct(&png, nullptr);
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::vector<png_bytep> rows(static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; y++)
        rows[size_t(y)] = const_cast<png_bytep>(image.at(0, y));
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    png_init_io(png, file.get());
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The whole bitmap as an RGB PNG, for sheets that a person looks at.
inline bool writePng(const std::string &path, const LICE_IBitmap &bitmap) { return WriteRgbPng(path, RgbOf(bitmap)); }

// Reads any PNG as 8-bit RGB (palette, grey and 16-bit images converted, alpha dropped). False,
// with *image empty and the reason in *error, when the file is missing or damaged.
inline bool ReadRgbPng(const std::string &path, RgbImage *image, std::string *error)
{
    *image = RgbImage();
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
    {
        *error = "cannot open " + path;
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = "out of memory reading " + path;
        return false;
    }
    // Declared before setjmp: a longjmp out of libpng skips no destructor.
    RgbImage read;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "not a readable PNG: " + path;
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 3 || width > 1u << 14 || height > 1u << 14)
    {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "unexpected PNG layout: " + path;
        return false;
    }
    read.width = int(width);
    read.height = int(height);
    read.rgb.resize(size_t(width) * size_t(height) * 3);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; y++)
        rows[y] = read.at(0, int(y));
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    *image = std::move(read);
    return true;
}

} // namespace testsupport
