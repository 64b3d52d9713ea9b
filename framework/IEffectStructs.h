// The small value records of the plug-in framework: the drawing records that the graphics host,
// its controls and the vector toolkit pass with every drawing and event call (rectangle, colour,
// text style, mouse modifiers, blend) with the named colour constants, and the MIDI, system-exclusive
// and transport records of the plug-in interface. All are plain records copied by value; none owns
// anything (an IText points at a cached font that the font cache owns).
#pragma once

#include <cstdint>

class LICE_IFont;   // a cached font of the imaging layer; owned by its cache, never by IText

// A rectangle of the editor bitmap in device pixels, origin top left, y downwards. mRight and
// mBottom are the first column and row outside. Empty exactly when all four are 0: a rectangle of
// zero width elsewhere is not empty (and contains no point).
struct IRECT
{
    int32_t mLeft = 0;     // first column inside [pixels]
    int32_t mTop = 0;      // first row inside [pixels]
    int32_t mRight = 0;    // first column outside [pixels]
    int32_t mBottom = 0;   // first row outside [pixels]

    constexpr IRECT() = default;
    constexpr IRECT(int32_t left, int32_t top, int32_t right, int32_t bottom)
        : mLeft(left), mTop(top), mRight(right), mBottom(bottom)
    {
    }

    // Any thread; pure.
    constexpr bool IsEmpty() const { return mLeft == 0 && mTop == 0 && mRight == 0 && mBottom == 0; }
    constexpr int32_t W() const { return mRight - mLeft; }
    constexpr int32_t H() const { return mBottom - mTop; }

    // Not empty and mLeft <= x < mRight and mTop <= y < mBottom.
    constexpr bool ContainsPoint(int32_t x, int32_t y) const
    {
        return !IsEmpty() && x >= mLeft && x < mRight && y >= mTop && y < mBottom;
    }

    // Neither is empty and other lies inside this one (edges may coincide).
    constexpr bool ContainsRect(const IRECT &other) const
    {
        return !IsEmpty() && !other.IsEmpty() && other.mLeft >= mLeft && other.mRight <= mRight &&
               other.mTop >= mTop && other.mBottom <= mBottom;
    }

    // Not symmetric: inclusive against the other's left and top edges, strict against its right and
    // bottom edges. So a rectangle that ends where the other begins (mRight == other.mLeft)
    // overlaps it with a zero-width intersection, while one that begins where the other ends does
    // not. The drawing pass and the toolkit's clipping rely on exactly this rule.
    constexpr bool Overlaps(const IRECT &other) const
    {
        return !IsEmpty() && !other.IsEmpty() && mRight >= other.mLeft && mLeft < other.mRight &&
               mBottom >= other.mTop && mTop < other.mBottom;
    }

    // The intersection when Overlaps, else the empty rectangle.
    constexpr IRECT OverlapRect(const IRECT &other) const
    {
        if (!Overlaps(other))
            return IRECT();
        return IRECT(mLeft > other.mLeft ? mLeft : other.mLeft, mTop > other.mTop ? mTop : other.mTop,
                     mRight < other.mRight ? mRight : other.mRight,
                     mBottom < other.mBottom ? mBottom : other.mBottom);
    }

    // The bounding rectangle; an empty operand gives the other one.
    constexpr IRECT UnionRect(const IRECT &other) const
    {
        if (IsEmpty())
            return other;
        if (other.IsEmpty())
            return *this;
        return IRECT(mLeft < other.mLeft ? mLeft : other.mLeft, mTop < other.mTop ? mTop : other.mTop,
                     mRight > other.mRight ? mRight : other.mRight,
                     mBottom > other.mBottom ? mBottom : other.mBottom);
    }

    constexpr bool operator==(const IRECT &other) const = default;
};

// A colour; each channel 0 to 255. Only the low 8 bits of a channel reach the pixel word.
struct IColor
{
    int32_t mAlpha = 255;   // opacity, 0 transparent .. 255 opaque
    int32_t mRed = 0;       // 0 .. 255
    int32_t mGreen = 0;     // 0 .. 255
    int32_t mBlue = 0;      // 0 .. 255

    constexpr IColor() = default;
    constexpr IColor(int32_t alpha, int32_t red, int32_t green, int32_t blue)
        : mAlpha(alpha), mRed(red), mGreen(green), mBlue(blue)
    {
    }

    // Any thread. The pixel word of the editor bitmap: alpha + (red << 8) + (green << 16) +
    // (blue << 24), so the bytes in memory are alpha, red, green, blue.
    constexpr uint32_t ToPixel() const
    {
        return (uint32_t(mAlpha) & 255u) | ((uint32_t(mRed) & 255u) << 8) | ((uint32_t(mGreen) & 255u) << 16) |
               ((uint32_t(mBlue) & 255u) << 24);
    }

    constexpr bool operator==(const IColor &other) const = default;
};

inline constexpr IColor COLOR_TRANSPARENT(0, 0, 0, 0);
inline constexpr IColor COLOR_BLACK(255, 0, 0, 0);
inline constexpr IColor COLOR_GRAY(255, 127, 127, 127);
inline constexpr IColor COLOR_WHITE(255, 255, 255, 255);
inline constexpr IColor COLOR_RED(255, 255, 0, 0);
inline constexpr IColor COLOR_GREEN(255, 0, 255, 0);
inline constexpr IColor COLOR_BLUE(255, 0, 0, 255);
inline constexpr IColor COLOR_YELLOW(255, 255, 255, 0);
inline constexpr IColor COLOR_ORANGE(255, 255, 127, 0);
inline constexpr IColor DEFAULT_TEXT_COLOR(255, 0, 0, 0);
inline constexpr IColor DEFAULT_TEXT_ENTRY_BGCOLOR(255, 255, 255, 255);
inline constexpr IColor DEFAULT_TEXT_ENTRY_FGCOLOR(255, 0, 0, 0);

// The style of a control's text and of its in-place text field.
struct IText
{
    enum EStyle
    {
        kStyleNormal = 0,
        kStyleBold = 1,
        kStyleItalic = 2
    };
    enum EAlign
    {
        kAlignNear = 0,
        kAlignCenter = 1,
        kAlignFar = 2
    };
    static constexpr int kFontNameSize = 32;   // bytes of mFontName, the terminating zero included

    char mFontName[kFontNameSize];                         // face name, zero-terminated, at most 31 characters
    int32_t mSize = 10;                                    // [points]
    int32_t mCachedSize = 0;                               // pixel size mCachedFont was made at; 0 none [pixels]
    IColor mColor = DEFAULT_TEXT_COLOR;                    // text colour
    IColor mEntryBackground = DEFAULT_TEXT_ENTRY_BGCOLOR;  // background of the in-place text field
    IColor mEntryForeground = DEFAULT_TEXT_ENTRY_FGCOLOR;  // text colour of the in-place text field
    int32_t mStyle = kStyleNormal;                         // EStyle
    int32_t mAlign = kAlignCenter;                         // EAlign
    int32_t mOrientation = 0;                              // [degrees]
    int32_t mQuality = 0;                                  // font-quality hint of the imaging layer
    LICE_IFont *mCachedFont = nullptr;                     // not owned; null while none is cached

    // Any thread. A null or empty font name gives "Monaco"; a longer name than 31 characters is cut.
    explicit IText(int32_t size = 10, const IColor &color = DEFAULT_TEXT_COLOR, const char *fontName = nullptr,
                   int32_t style = kStyleNormal, int32_t align = kAlignCenter, int32_t orientation = 0,
                   int32_t quality = 0, const IColor &entryBackground = DEFAULT_TEXT_ENTRY_BGCOLOR,
                   const IColor &entryForeground = DEFAULT_TEXT_ENTRY_FGCOLOR);

    // Any thread. Sets mFontName (null or empty: "Monaco"), cut to 31 characters.
    void SetFontName(const char *fontName);
};

// The modifiers passed with every mouse event.
struct IMouseMod
{
    bool mLeftButton = false;    // an event of the left button (also set for wheel and hover events)
    bool mRightButton = false;   // an event of the right button, or of the left one with the command key
    bool mShift = false;         // Shift held
    bool mControl = false;       // Control held
    bool mAlt = false;           // Alt (Option) held

    constexpr IMouseMod() = default;
    constexpr IMouseMod(bool left, bool right = false, bool shift = false, bool control = false, bool alt = false)
        : mLeftButton(left), mRightButton(right), mShift(shift), mControl(control), mAlt(alt)
    {
    }
};

// How a drawing call combines its colour with the bitmap, and with what opacity.
struct IChannelBlend
{
    enum EBlendMethod
    {
        kBlendPlain = 0,      // copy, weighted by the source alpha
        kBlendCopy = 1,       // copy, source alpha ignored
        kBlendAdditive = 2,   // add, weighted by the source alpha
        kBlendDodge = 3       // colour dodge, weighted by the source alpha
    };

    int32_t mBlendMethod = kBlendPlain;   // EBlendMethod; any other value counts as kBlendPlain
    float mBlendWeight = 1.0f;            // opacity of the drawing call, 0 .. 1

    constexpr IChannelBlend() = default;
    constexpr IChannelBlend(int32_t method, float weight = 1.0f) : mBlendMethod(method), mBlendWeight(weight) {}

    // Any thread. The method to draw with: mBlendMethod, or kBlendPlain when it is outside the table.
    constexpr int32_t EffectiveMethod() const
    {
        return (mBlendMethod >= kBlendPlain && mBlendMethod <= kBlendDodge) ? mBlendMethod : int32_t(kBlendPlain);
    }
};

// The drag axis of a knob.
enum EDirection
{
    kVertical = 0,
    kHorizontal = 1
};

// What a file prompt asks for.
enum EFileAction
{
    kFileOpen = 0,
    kFileSave = 1
};

// One short MIDI message as the shell's MIDI input hands it to the plug-in.
struct IMidiMsg
{
    // The kind of a channel message, from the high nibble of the status byte.
    enum EStatusMsg
    {
        kNone = 0,
        kNoteOff = 8,
        kNoteOn = 9,
        kPolyAftertouch = 10,
        kControlChange = 11,
        kProgramChange = 12,
        kChannelAftertouch = 13,
        kPitchWheel = 14
    };

    int32_t mOffset = 0;   // position of the message within the current block [samples]; the shell gives 0
    uint8_t mStatus = 0;   // status byte
    uint8_t mData1 = 0;    // first data byte, 0 when the message has none
    uint8_t mData2 = 0;    // second data byte, 0 when the message has none

    constexpr IMidiMsg() = default;
    constexpr IMidiMsg(int32_t offset, uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0)
        : mOffset(offset), mStatus(status), mData1(data1), mData2(data2)
    {
    }

    // Any thread. The low four bits of the status byte (0 .. 15).
    constexpr int Channel() const { return mStatus & 0x0F; }

    // Any thread. The high nibble for a channel message (status 0x80 .. 0xEF), else kNone: data
    // bytes and system messages (0xF0 .. 0xFF) are no channel message.
    constexpr EStatusMsg StatusMsg() const
    {
        const int high = mStatus >> 4;
        return (high >= kNoteOff && high <= kPitchWheel) ? EStatusMsg(high) : kNone;
    }
};

// A system-exclusive message; the bytes are the sender's.
struct ISysEx
{
    int32_t mOffset = 0;              // position within the current block [samples]
    int32_t mSize = 0;                // number of bytes at mData [bytes]
    const uint8_t *mData = nullptr;   // the message, F0 .. F7; not owned
};

// The host's transport, as a plug-in host would report it. The standalone base reports none.
struct ITimeInfo
{
    double mTempo = 120.0;               // [beats per minute]
    double mSamplePos = -1.0;            // position of the block start [samples]; -1 unknown
    double mPPQPos = -1.0;               // position of the block start [quarter notes]; -1 unknown
    double mLastBar = -1.0;              // start of the current bar [quarter notes]; -1 unknown
    double mCycleStart = -1.0;           // loop start [quarter notes]; -1 unknown
    double mCycleEnd = -1.0;             // loop end [quarter notes]; -1 unknown
    int32_t mNumerator = 4;              // time signature
    int32_t mDenominator = 4;            // time signature
    bool mTransportIsRunning = false;    // playing
    bool mTransportLoopEnabled = false;  // looping
};
