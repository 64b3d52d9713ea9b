// A font backend for tests: faces with scripted line heights and solid box glyphs, every request
// recorded. A glyph is a box of full coverage from the line's top to the baseline, as wide as its
// advance (half the em height, at least 1 pixel); a space has the advance and no box. Installed for
// the life of a ScopedFontBackend.
#pragma once

#include "platform/text/font_backend.h"
#include "platform/text/lice_text.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class FakeFontBackend : public LICE_FontBackend
{
public:
    struct Request
    {
        int height;
        int weight;
        bool italic;
        std::string face;
        bool operator==(const Request &) const = default;
    };

    // Line height of a face opened at an em height [pixels]; the default answers the height.
    std::function<int(int height)> lineHeightOf = [](int height) { return height; };
    // When set, openFace fails for requests it answers true for.
    std::function<bool(const LICE_FontRequest &)> failWhen;
    std::vector<Request> requests;   // every openFace, in order

    std::unique_ptr<LICE_FontFace> openFace(const LICE_FontRequest &r) override
    {
        requests.push_back({r.height, r.weight, r.italic, r.face});
        if (failWhen && failWhen(r))
            return nullptr;
        return std::make_unique<Face>(r.height, lineHeightOf(r.height));
    }

    // The width of one glyph of a face opened at an em height [pixels].
    static int glyphWidth(int height) { return std::max(1, height / 2); }
    // The ascent of a face of a line height [pixels].
    static int ascentOf(int lineHeight) { return lineHeight * 3 / 4; }

private:
    class Face : public LICE_FontFace
    {
    public:
        Face(int height, int lineHeight)
            : mWidth(glyphWidth(height)), mLineHeight(lineHeight), mAscent(ascentOf(lineHeight)),
              mBox(size_t(mWidth) * size_t(std::max(mAscent, 0)), uint8_t(255))
        {
        }
        int lineHeight() const override { return mLineHeight; }
        int ascent() const override { return mAscent; }
        bool renderGlyph(uint32_t codepoint, LICE_Glyph *glyph) override
        {
            const bool space = codepoint == ' ';
            glyph->coverage = mBox.data();
            glyph->width = space ? 0 : mWidth;
            glyph->height = space ? 0 : mAscent;
            glyph->pitch = mWidth;
            glyph->left = 0;
            glyph->top = mAscent;
            glyph->advance = mWidth * 64;
            return true;
        }

    private:
        int mWidth, mLineHeight, mAscent;
        std::vector<uint8_t> mBox;
    };
};

// Installs a backend for a scope and restores the former one.
class ScopedFontBackend
{
public:
    explicit ScopedFontBackend(LICE_FontBackend *backend) : mFormer(LICE_SetFontBackend(backend)) {}
    ~ScopedFontBackend() { LICE_SetFontBackend(mFormer); }
    ScopedFontBackend(const ScopedFontBackend &) = delete;
    ScopedFontBackend &operator=(const ScopedFontBackend &) = delete;

private:
    LICE_FontBackend *mFormer;
};
