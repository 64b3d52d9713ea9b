// ByteChunk: the exact byte images of appends, and every way a read can fail without touching its
// target.
#include "framework/Containers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Turns the null Data() of an empty chunk into an empty vector, so it can be compared with an
// empty expected image.
std::vector<uint8_t> bytesOf(const ByteChunk &chunk)
{
    if (!chunk.Data())
        return {};
    return std::vector<uint8_t>(chunk.Data(), chunk.Data() + chunk.Size());
}

TEST(ByteChunk, EmptyChunkHasNoData)
{
    ByteChunk chunk;
    EXPECT_EQ(chunk.Size(), 0);
    EXPECT_EQ(chunk.Data(), nullptr);
    double d = 1.0;
    EXPECT_EQ(chunk.Read(&d, 0), -1);
    EXPECT_EQ(d, 1.0);
}

TEST(ByteChunk, AppendImages)
{
    struct Case
    {
        const char *what;
        // A plain function pointer, so the lambdas in the table cannot capture anything and work
        // on the chunk passed in.
        int (*append)(ByteChunk &);   // returns the last append's result
        std::vector<uint8_t> image;
        int result;   // of the last append
    };
    // An append returns the chunk's new total size, not the bytes added: 4 for the int32, then 4 +
    // 8 = 12. Numbers are stored low byte first with no alignment padding, so 0.5 starts at offset
    // 4. Strings are a 4-byte length followed by the characters without a terminator, which makes
    // "ab" 6 bytes.
    const Case cases[] = {
        {"int32 7 then double 0.5",
         [](ByteChunk &c) { return c.Append(int32_t(7)) == 4 ? c.Append(0.5) : -1; },
         {0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}, 12},
        {"int32 -1", [](ByteChunk &c) { return c.Append(int32_t(-1)); }, {0xFF, 0xFF, 0xFF, 0xFF}, 4},
        {"string \"ab\"", [](ByteChunk &c) { return c.AppendString("ab"); }, {2, 0, 0, 0, 'a', 'b'}, 6},
        {"empty string", [](ByteChunk &c) { return c.AppendString(""); }, {0, 0, 0, 0}, 4},
        {"null string counts as empty", [](ByteChunk &c) { return c.AppendString(nullptr); }, {0, 0, 0, 0}, 4},
        {"raw bytes", [](ByteChunk &c) { return c.AppendBytes("xyz", 3); }, {'x', 'y', 'z'}, 3},
        {"zero raw bytes", [](ByteChunk &c) { return c.AppendBytes("xyz", 0); }, {}, 0},
    };
    for (const Case &c : cases)
    {
        ByteChunk chunk;
        EXPECT_EQ(c.append(chunk), c.result) << c.what;
        EXPECT_EQ(bytesOf(chunk), c.image) << c.what;
        EXPECT_EQ(chunk.Size(), int(c.image.size())) << c.what;
    }

    ByteChunk chunk;
    EXPECT_EQ(chunk.Append(int32_t(7)), 4);
    EXPECT_EQ(chunk.Append(0.5), 12);
    // A refusal returns 0 although the chunk holds 12 bytes, so the result must not be taken for
    // the current size.
    EXPECT_EQ(chunk.AppendBytes(nullptr, 2), 0);   // refused, unchanged
    EXPECT_EQ(chunk.AppendBytes("ab", -1), 0);
    EXPECT_EQ(chunk.Size(), 12);
}

TEST(ByteChunk, ReadsInsideAndOutside)
{
    ByteChunk chunk;
    ASSERT_EQ(chunk.Append(int32_t(7)), 4);
    ASSERT_EQ(chunk.Append(0.5), 12);
    struct Case
    {
        int position;
        int result;
        double value;   // the target starts at -9
    };
    // A successful read returns the position just after the value, here 4 + 8 = 12. The two huge
    // positions guard the bounds check: adding 8 to 2147483647 overflows int, so the check cannot
    // rely on that sum.
    const Case doubles[] = {
        {4, 12, 0.5},    // exactly to the end
        {8, -1, -9},     // runs past the end
        {12, -1, -9},    // at the end
        {-1, -1, -9},    // a failed earlier read
        {-100, -1, -9},
        {1 << 30, -1, -9},
        {2147483647, -1, -9},
    };
    for (const Case &c : doubles)
    {
        double d = -9;
        EXPECT_EQ(chunk.Read(&d, c.position), c.result) << c.position;
        EXPECT_EQ(d, c.value) << c.position;
    }
    int32_t i = 0;
    EXPECT_EQ(chunk.Read(&i, 0), 4);
    EXPECT_EQ(i, 7);

    uint8_t raw[4] = {1, 1, 1, 1};
    // Bytes 8 to 11 are the upper half of 0.5, which is 0, 0, 0xE0, 0x3F, so the last one read is
    // 0x3F.
    EXPECT_EQ(chunk.ReadBytes(raw, 4, 8), 12);
    EXPECT_EQ(raw[3], 0x3F);
    EXPECT_EQ(chunk.ReadBytes(raw, 5, 8), -1);
    EXPECT_EQ(chunk.ReadBytes(raw, -1, 0), -1);
    EXPECT_EQ(chunk.ReadBytes(nullptr, 4, 0), -1);
    EXPECT_EQ(chunk.ReadBytes(raw, 0, 12), 12);   // nothing at the end fits
}

TEST(ByteChunk, ReadStringCases)
{
    struct Case
    {
        const char *what;
        std::vector<uint8_t> image;
        int position;
        int result;
        const char *text;   // the target starts as "old"
    };
    // The result moves past the declared length even when the text ends early: a length of 3 with
    // a zero after 'a' gives "a" but returns 4 + 3 = 7, so the next field is still found. The
    // bytes FE FF FF FF are the length -2, and 0x7FFFFFFF would overflow if added to a position.
    const Case cases[] = {
        {"whole string", {2, 0, 0, 0, 'a', 'b'}, 0, 6, "ab"},
        {"stops at a zero byte", {3, 0, 0, 0, 'a', 0, 'b'}, 0, 7, "a"},
        {"length 0", {0, 0, 0, 0}, 0, 4, ""},
        {"length past the end", {5, 0, 0, 0, 'a', 'b'}, 0, -1, "old"},
        {"negative length", {0xFE, 0xFF, 0xFF, 0xFF, 'a', 'b'}, 0, -1, "old"},
        {"huge length", {0xFF, 0xFF, 0xFF, 0x7F, 'a'}, 0, -1, "old"},
        {"length itself cut off", {2, 0, 0}, 0, -1, "old"},
        {"negative position", {0, 0, 0, 0}, -1, -1, "old"},
        {"at an offset", {9, 1, 0, 0, 0, 'z'}, 1, 6, "z"},
    };
    for (const Case &c : cases)
    {
        ByteChunk chunk;
        ASSERT_EQ(chunk.AppendBytes(c.image.data(), int(c.image.size())), int(c.image.size())) << c.what;
        std::string text = "old";
        EXPECT_EQ(chunk.ReadString(&text, c.position), c.result) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
    }

    ByteChunk roundTrip;
    ASSERT_EQ(roundTrip.AppendString("hello"), 9);
    ASSERT_EQ(roundTrip.Append(1.25), 17);
    std::string text;
    double d = 0;
    // Reads chain by position: the string ends at 4 + 5 = 9, where the double starts, and that
    // ends at 17. A failed read returns -1, which the next read refuses in turn, so checking the
    // last result covers the chain.
    EXPECT_EQ(roundTrip.Read(&d, roundTrip.ReadString(&text, 0)), 17);
    EXPECT_EQ(text, "hello");
    EXPECT_EQ(d, 1.25);
}

TEST(ByteChunk, ResizeZeroesGrowthAndDropsTheRest)
{
    // The argument does not count as content: the first append below returns 3, so the size starts
    // at 0.
    ByteChunk chunk(4096);
    ASSERT_EQ(chunk.AppendBytes("abc", 3), 3);
    ASSERT_TRUE(chunk.Resize(6));
    EXPECT_EQ(bytesOf(chunk), (std::vector<uint8_t>{'a', 'b', 'c', 0, 0, 0}));
    ASSERT_TRUE(chunk.Resize(2));
    EXPECT_EQ(bytesOf(chunk), (std::vector<uint8_t>{'a', 'b'}));
    // Bytes dropped and regrown come back as zeros, not as the old contents.
    ASSERT_TRUE(chunk.Resize(3));
    EXPECT_EQ(bytesOf(chunk), (std::vector<uint8_t>{'a', 'b', 0}));
    // A negative size is treated as 0 and still reports success.
    ASSERT_TRUE(chunk.Resize(-5));
    EXPECT_EQ(chunk.Size(), 0);
    EXPECT_EQ(chunk.Data(), nullptr);
}

TEST(ByteChunk, CopiesAndMovesKeepTheBytes)
{
    ByteChunk a;
    // Each append must return the running total, so i = 999 gives 4000 bytes. That is enough data
    // for the copies below to be checked on more than a few bytes.
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(a.Append(int32_t(i)), 4 * (i + 1));
    ByteChunk b(a);
    EXPECT_TRUE(b.IsEqual(a));
    ByteChunk c;
    // Gives c 8 bytes of its own first, so the assignment has to replace old content and not add
    // to it.
    ASSERT_EQ(c.Append(1.0), 8);
    c = a;
    EXPECT_TRUE(c.IsEqual(a));
    ByteChunk d(std::move(c));
    EXPECT_TRUE(d.IsEqual(a));
    // The moved-from chunk is expected to be empty, which is more than the usual "valid but
    // unspecified" state.
    EXPECT_EQ(c.Size(), 0);
    int32_t last = 0;
    // The last int32 starts at 3996 and ends exactly at the chunk's size.
    EXPECT_EQ(d.Read(&last, 4 * 999), 4000);
    EXPECT_EQ(last, 999);
    ByteChunk empty;
    d = empty;
    EXPECT_EQ(d.Size(), 0);
    EXPECT_FALSE(d.IsEqual(a));
}

}   // namespace
