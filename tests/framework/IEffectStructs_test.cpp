// The drawing records (the rectangle operations in both operand orders, pixel words, text and
// blend defaults) and the MIDI message record.
#include "framework/IEffectStructs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Builds small value records and compares their results with values worked out by hand. There is
// no window or fixture, and the tests share no changing state, so they can run in any order. Where
// a rule has several edge cases, the inputs and expected results sit in a local table that one
// loop runs through, streaming a label or the input into the message so that a failure names its
// row. The rows concentrate on limits: points and rectangles lying exactly on an edge, channels
// beyond a byte, names that are too long or empty, and unknown method or status numbers.
TEST(IRECT, EmptinessAndPoints)
{
    // IsEmpty does not mean "has no area": the default rectangle is empty, but one with zero width
    // and a height of 5 is not. A caller that needs an area must look at W() and H() as well.
    EXPECT_TRUE(IRECT().IsEmpty());
    const IRECT thin(0, 0, 0, 5);
    EXPECT_FALSE(thin.IsEmpty());
    EXPECT_FALSE(thin.ContainsPoint(0, 0));   // 0 < 0 fails
    const IRECT r(10, 20, 30, 40);
    EXPECT_EQ(r.W(), 20);
    EXPECT_EQ(r.H(), 20);
    struct Case
    {
        int x, y;
        bool inside;
    };
    // The left and top edges belong to the rectangle, the right and bottom edges do not: x runs
    // from 10 to 29 and y from 20 to 39, which matches the width and height of 20.
    for (const Case c : {Case{10, 20, true}, Case{29, 39, true}, Case{30, 20, false}, Case{10, 40, false},
                         Case{9, 25, false}, Case{15, 19, false}})
        EXPECT_EQ(r.ContainsPoint(c.x, c.y), c.inside) << c.x << "," << c.y;
    // The empty rectangle contains nothing, not even its own corner.
    EXPECT_FALSE(IRECT().ContainsPoint(0, 0));
}

// Every binary operation on (a, b) and on (b, a): the overlap test is the only asymmetric one.
TEST(IRECT, BinaryOperationsInBothOrders)
{
    const IRECT empty;
    struct Case
    {
        const char *what;
        IRECT a, b;
        bool aContainsB, bContainsA;
        // Overlaps accepts a rectangle that starts exactly on its own right or bottom edge, but
        // refuses one that ends exactly on its own left or top edge. With a = 0..10 and b =
        // 10..20, a overlaps b while b does not overlap a.
        bool aOverlapsB, bOverlapsA;
        IRECT overlapAB, overlapBA;
        IRECT unionRect;   // the same in both orders
    };
    // In the last row b has zero width at x = 0. ContainsRect includes the edges, so a contains b,
    // yet a does not overlap it because b ends where a starts. Containing therefore does not imply
    // overlapping.
    const Case cases[] = {
        {"a ends where b begins (x)", {0, 0, 10, 10}, {10, 0, 20, 10}, false, false, true, false, {10, 0, 10, 10},
         empty, {0, 0, 20, 10}},
        {"a ends where b begins (y)", {0, 0, 10, 10}, {0, 10, 10, 20}, false, false, true, false, {0, 10, 10, 10},
         empty, {0, 0, 10, 20}},
        {"partly overlapping", {0, 0, 10, 10}, {5, 5, 15, 15}, false, false, true, true, {5, 5, 10, 10},
         {5, 5, 10, 10}, {0, 0, 15, 15}},
        {"b inside a", {0, 0, 10, 10}, {2, 3, 4, 5}, true, false, true, true, {2, 3, 4, 5}, {2, 3, 4, 5},
         {0, 0, 10, 10}},
        {"the same rectangle", {1, 2, 3, 4}, {1, 2, 3, 4}, true, true, true, true, {1, 2, 3, 4}, {1, 2, 3, 4},
         {1, 2, 3, 4}},
        {"apart", {0, 0, 5, 5}, {20, 20, 30, 30}, false, false, false, false, empty, empty, {0, 0, 30, 30}},
        {"one empty", empty, {1, 2, 3, 4}, false, false, false, false, empty, empty, {1, 2, 3, 4}},
        {"zero-width b on a's left edge", {0, 0, 10, 10}, {0, 0, 0, 10}, true, false, false, true, empty,
         {0, 0, 0, 10}, {0, 0, 10, 10}},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(c.a.ContainsRect(c.b), c.aContainsB) << c.what;
        EXPECT_EQ(c.b.ContainsRect(c.a), c.bContainsA) << c.what;
        EXPECT_EQ(c.a.Overlaps(c.b), c.aOverlapsB) << c.what;
        EXPECT_EQ(c.b.Overlaps(c.a), c.bOverlapsA) << c.what;
        // OverlapRect follows Overlaps for the same operand order and gives the default rectangle
        // where that is false.
        EXPECT_EQ(c.a.OverlapRect(c.b), c.overlapAB) << c.what;
        EXPECT_EQ(c.b.OverlapRect(c.a), c.overlapBA) << c.what;
        // An empty operand is left out of the union: with (1, 2, 3, 4) the left edge stays at 1
        // and is not pulled to 0.
        EXPECT_EQ(c.a.UnionRect(c.b), c.unionRect) << c.what;
        EXPECT_EQ(c.b.UnionRect(c.a), c.unionRect) << c.what;
    }
    // The zero-width intersection of touching rectangles is not empty.
    EXPECT_FALSE(IRECT(0, 0, 10, 10).OverlapRect(IRECT(10, 0, 20, 10)).IsEmpty());
    // Comparing edges alone would say yes, since 0 <= 0 on all four sides, so emptiness has to be
    // a case of its own.
    EXPECT_FALSE(empty.ContainsRect(empty));
}

TEST(IColor, PixelWordBytesInMemory)
{
    struct Case
    {
        const char *what;
        IColor color;
        uint8_t bytes[4];   // alpha, red, green, blue
    };
    // A channel outside 0 to 255 is cut to its low byte, not clamped: 256 is 0x100 and leaves 0,
    // -1 leaves 255.
    const Case cases[] = {
        {"orange", COLOR_ORANGE, {255, 255, 127, 0}},
        {"blue", COLOR_BLUE, {255, 0, 0, 255}},
        {"transparent", COLOR_TRANSPARENT, {0, 0, 0, 0}},
        {"channel of 256 gives 0", IColor(255, 256, 1, 2), {255, 0, 1, 2}},
        {"negative channel keeps its low byte", IColor(-1, 0, 0, 0), {255, 0, 0, 0}},
    };
    for (const Case &c : cases)
    {
        const uint32_t word = c.color.ToPixel();
        uint8_t memory[4];
        std::memcpy(memory, &word, sizeof(memory));
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(memory[i], c.bytes[i]) << c.what << " byte " << i;
    }
    // Alpha sits in the lowest byte, and orange has no blue, so there is no fourth term. This
    // number and the byte order above agree on a little-endian machine only.
    EXPECT_EQ(COLOR_ORANGE.ToPixel(), 255u + (255u << 8) + (127u << 16));
}

TEST(IColor, Constants)
{
    // Alpha comes first in the constructor, so (255, 0, 0, 0) is opaque black.
    EXPECT_EQ(DEFAULT_TEXT_COLOR, IColor(255, 0, 0, 0));
    EXPECT_EQ(DEFAULT_TEXT_ENTRY_BGCOLOR, IColor(255, 255, 255, 255));
    EXPECT_EQ(DEFAULT_TEXT_ENTRY_FGCOLOR, IColor(255, 0, 0, 0));
    EXPECT_EQ(COLOR_GRAY, IColor(255, 127, 127, 127));
    EXPECT_EQ(COLOR_YELLOW, IColor(255, 255, 255, 0));
}

TEST(IText, DefaultsAndFontName)
{
    const IText t;
    EXPECT_STREQ(t.mFontName, "Monaco");
    EXPECT_EQ(t.mSize, 10);
    EXPECT_EQ(t.mCachedSize, 0);
    EXPECT_EQ(t.mColor, DEFAULT_TEXT_COLOR);
    EXPECT_EQ(t.mEntryBackground, DEFAULT_TEXT_ENTRY_BGCOLOR);
    EXPECT_EQ(t.mEntryForeground, DEFAULT_TEXT_ENTRY_FGCOLOR);
    EXPECT_EQ(t.mStyle, IText::kStyleNormal);
    EXPECT_EQ(t.mAlign, IText::kAlignCenter);
    EXPECT_EQ(t.mOrientation, 0);
    EXPECT_EQ(t.mQuality, 0);
    EXPECT_EQ(t.mCachedFont, nullptr);

    IText helvetica(12, COLOR_RED, "Helvetica", IText::kStyleBold, IText::kAlignFar);
    EXPECT_STREQ(helvetica.mFontName, "Helvetica");
    EXPECT_EQ(helvetica.mColor, COLOR_RED);
    // A long name is cut to 31 characters without an error, so two names that differ only after
    // that become the same.
    helvetica.SetFontName(std::string(40, 'f').c_str());
    EXPECT_EQ(std::string(helvetica.mFontName), std::string(31, 'f'));
    helvetica.SetFontName("");
    EXPECT_STREQ(helvetica.mFontName, "Monaco");
}

TEST(IChannelBlend, DefaultsAndUnknownMethods)
{
    const IChannelBlend blend;
    EXPECT_EQ(blend.mBlendMethod, IChannelBlend::kBlendPlain);
    EXPECT_EQ(blend.mBlendWeight, 1.0f);
    EXPECT_EQ(IChannelBlend(IChannelBlend::kBlendDodge).EffectiveMethod(), IChannelBlend::kBlendDodge);
    EXPECT_EQ(IChannelBlend(7).EffectiveMethod(), IChannelBlend::kBlendPlain);
    EXPECT_EQ(IChannelBlend(-1).EffectiveMethod(), IChannelBlend::kBlendPlain);
}

TEST(IMouseMod, DefaultsAllFalse)
{
    const IMouseMod mod;
    EXPECT_FALSE(mod.mLeftButton || mod.mRightButton || mod.mShift || mod.mControl || mod.mAlt);
    // The order is left, right, shift, control, alt; arguments left out are false.
    const IMouseMod left(true, false, true);
    EXPECT_TRUE(left.mLeftButton && left.mShift);
    EXPECT_FALSE(left.mRightButton || left.mControl || left.mAlt);
}

TEST(IMidiMsg, StatusAndChannel)
{
    struct Case
    {
        uint8_t status;
        IMidiMsg::EStatusMsg kind;
        int channel;
    };
    // The high four bits give the kind and the low four the channel, counted from 0: 0x93 splits
    // into 9, note on, and 3. Channel() does not look at the kind, so 0xF8 still yields 8 although
    // its kind is kNone.
    const Case cases[] = {
        {0x93, IMidiMsg::kNoteOn, 3},        {0x80, IMidiMsg::kNoteOff, 0},
        {0xAF, IMidiMsg::kPolyAftertouch, 15}, {0xB1, IMidiMsg::kControlChange, 1},
        {0xC0, IMidiMsg::kProgramChange, 0}, {0xD2, IMidiMsg::kChannelAftertouch, 2},
        {0xEF, IMidiMsg::kPitchWheel, 15},   {0xF8, IMidiMsg::kNone, 8},
        {0xF0, IMidiMsg::kNone, 0},          {0x40, IMidiMsg::kNone, 0},
        {0x00, IMidiMsg::kNone, 0},
    };
    for (const Case &c : cases)
    {
        const IMidiMsg msg(0, c.status, 60, 100);
        // The cast makes the message show a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(msg.StatusMsg(), c.kind) << int(c.status);
        EXPECT_EQ(msg.Channel(), c.channel) << int(c.status);
    }
    const IMidiMsg empty;
    EXPECT_EQ(empty.mOffset, 0);
    EXPECT_EQ(empty.mStatus, 0);
    EXPECT_EQ(empty.mData1, 0);
    EXPECT_EQ(empty.mData2, 0);
}

}   // namespace
