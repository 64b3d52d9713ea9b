// The narrow interface between the cached-font layer (lice_text.h) and whatever turns a face name
// and a pixel height into glyph coverage: the process-wide backend opens a face, the face answers
// its line metrics and renders one glyph at a time. The FreeType + fontconfig backend
// (font_backend_freetype.cpp) is the default; tests install a fake one with scripted metrics and
// box glyphs, so that the layout, cache and refit rules above it are tested without fonts.
//
// Units: pixels of the bitmap the text is drawn into, y downwards; advances in 1/64 pixel.
//
// Threads: LICE_SetFontBackend and LICE_GetFontBackend from any thread (the pointer is atomic);
// a backend's openFace may be called from several threads at once; one face is used by one thread
// at a time (the font that owns it is).
#pragma once

#include <cstdint>
#include <memory>

// What LICE_CreateFont asks a backend for.
struct LICE_FontRequest
{
    int height = 0;         // em size [pixels], at least 1
    int weight = 400;       // 400 normal, 700 bold (Win32 weights; 600 and above count as bold)
    bool italic = false;    // italic or oblique; a backend slants a face that has no such style
    char face[32] = {};     // face name as asked, zero-terminated (fallbacks are the backend's)
};

// One rendered glyph. The coverage rows belong to the face and stay valid until its next
// renderGlyph call.
struct LICE_Glyph
{
    const uint8_t *coverage = nullptr;   // height rows of width bytes, pitch apart; 0 none .. 255 full
    int width = 0;                       // [pixels]
    int height = 0;                      // [pixels]
    int pitch = 0;                       // distance between coverage rows [bytes]
    int left = 0;                        // from the pen to the coverage's first column [pixels]
    int top = 0;                         // from the baseline up to the coverage's first row [pixels]
    int32_t advance = 0;                 // pen movement to the next glyph [1/64 pixel]
};

// An opened face at one pixel height.
class LICE_FontFace
{
public:
    virtual ~LICE_FontFace() = default;

    // The height of one line: ascent plus descent, rounded [pixels]. Never negative.
    virtual int lineHeight() const = 0;
    // From the line's top down to the baseline [pixels].
    virtual int ascent() const = 0;
    // Renders the glyph of a Unicode code point (the face's missing-glyph box when it has none).
    // False when nothing could be rendered: the caller skips the character.
    [[nodiscard]] virtual bool renderGlyph(uint32_t codepoint, LICE_Glyph *glyph) = 0;
    // Extra pen movement between two code points [1/64 pixel]; 0 when the face has no kerning.
    virtual int32_t kerning(uint32_t left, uint32_t right) { return (void)left, (void)right, 0; }
};

class LICE_FontBackend
{
public:
    virtual ~LICE_FontBackend() = default;
    // A face for the request, or null when none can be had (no font file at all, no memory).
    virtual std::unique_ptr<LICE_FontFace> openFace(const LICE_FontRequest &request) = 0;
};

// The FreeType + fontconfig backend. Face names are looked up through fontconfig; "Monaco" and
// "Helvetica", when no font of exactly that family is installed, become "DejaVu Sans Mono" and
// "DejaVu Sans"; any other unknown name gets fontconfig's best match. A bold or italic request
// that the matched file cannot meet is emboldened or slanted synthetically.
LICE_FontBackend *LICE_FreeTypeFontBackend();

// Installs the backend every new font is opened with (null: the FreeType backend) and returns the
// one installed before. Fonts already made keep their faces. The caller keeps the backend alive
// while fonts opened with it exist.
LICE_FontBackend *LICE_SetFontBackend(LICE_FontBackend *backend);
LICE_FontBackend *LICE_GetFontBackend();   // never null
