// The state's layout on its own: records encoded to the exact bytes of images built byte by byte
// and decoded back, the table of images that are refused with their reasons, the lenient reading
// of a chunk that stops at the first field that does not fit, and whole files read and written.
#include "plugin/Brisamund_StateFile.h"

#include "tests/support/PluginFixtures.h"
#include "tests/support/StateImages.h"
#include "tests/support/TextFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using S = BrisamundState;
using namespace statetest;

Bytes encode(const S &record)
{
    ByteChunk chunk;
    EXPECT_TRUE(EncodeState(record, &chunk));
    return BytesOf(chunk);
}

// A record with every field set to something a decoding must either replace or leave: preset 7,
// each slot four bytes of its own, the values 0.25 each.
S sentinel()
{
    S record;
    record.mCurrentPreset = 7;
    for (int i = 0; i < S::kNumPresets; i++)
        EXPECT_GT(record.mSlots[i].AppendBytes("abc", 4), 0);
    std::fill(std::begin(record.mValues), std::end(record.mValues), 0.25);
    return record;
}

bool isSentinel(const S &record)
{
    const S expected = sentinel();
    return encode(record) == encode(expected);
}

// The ten slots of a full state: slot i holds the defaults with "Amp" i.
std::vector<Bytes> fullSlots()
{
    std::vector<Bytes> slots;
    for (int i = 0; i < 10; i++)
        slots.push_back(BlockBytes(DefaultsWithAmp(i)));
    return slots;
}

TEST(BrisamundStateFile, EncodesARecordAsTheLayoutAndDecodesItBack)
{
    EXPECT_EQ(S::kParamBlockBytes, 376);
    EXPECT_EQ(S::kEmptyStateBytes, 420);
    EXPECT_EQ(S::kFullStateBytes, 4180);

    // A record built here: no current preset, every slot empty.
    S empty;
    const Bytes emptyBytes = encode(empty);
    ASSERT_EQ(emptyBytes.size(), 420u);
    EXPECT_EQ(emptyBytes, Image(-1, {}, std::vector<double>(47, 0.0)));
    EXPECT_EQ(Bytes(emptyBytes.begin(), emptyBytes.begin() + 8), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));

    // Preset 4 current; slot 1 one block, slot 4 a block and 24 bytes more, slot 9 one block.
    S record;
    record.mCurrentPreset = 4;
    Bytes longSlot = BlockBytes(DefaultsWithAmp(-2.0));
    longSlot.resize(longSlot.size() + 24, 0xFF);   // NaNs beyond the block: kept, never applied
    const std::vector<Bytes> slots = {{}, BlockBytes(DefaultsWithAmp(1.5)), {}, {}, longSlot, {}, {}, {}, {},
                                      BlockBytes(DefaultsWithAmp(9.0))};
    for (int i = 0; i < 10; i++)
        ASSERT_TRUE(slots[size_t(i)].empty() ||
                    record.mSlots[i].AppendBytes(slots[size_t(i)].data(), int(slots[size_t(i)].size())) > 0);
    const std::vector<double> values = DefaultsWithAmp(-12.25);
    std::copy(values.begin(), values.end(), record.mValues);
    const Bytes bytes = encode(record);
    EXPECT_EQ(bytes, Image(4, slots, values));
    EXPECT_EQ(bytes.size(), 420u + 3 * 376 + 24);

    S decoded = sentinel();
    std::string problem;
    ASSERT_TRUE(DecodeState(bytes.data(), bytes.size(), &decoded, &problem)) << problem;
    EXPECT_EQ(decoded.mCurrentPreset, 4);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(BytesOf(decoded.mSlots[i]), slots[size_t(i)]) << "slot " << i;
    EXPECT_TRUE(std::equal(values.begin(), values.end(), decoded.mValues));
    EXPECT_EQ(encode(decoded), bytes);

    // Appended after what the chunk holds; a null chunk takes nothing.
    ByteChunk chunk = ChunkOf({1, 2, 3});
    ASSERT_TRUE(EncodeState(record, &chunk));
    EXPECT_EQ(Bytes(chunk.Data(), chunk.Data() + 3), Bytes({1, 2, 3}));
    EXPECT_EQ(Bytes(chunk.Data() + 3, chunk.Data() + chunk.Size()), bytes);
    EXPECT_FALSE(EncodeState(record, nullptr));
}

// Each image is taken or refused whole; a refusal names what is wrong and leaves the record as it
// was, and a taken image encodes back to the same bytes.
TEST(BrisamundStateFile, TakesOnlyWholeStates)
{
    const Bytes full = Image(5, fullSlots(), DefaultsWithAmp(-1.0));
    ASSERT_EQ(full.size(), 4180u);
    const size_t values = full.size() - 376;
    const auto slotLength = [](int slot) { return size_t(4 + slot * (4 + 376)); };   // slot 0 .. 9
    const auto damaged = [&](size_t at, const Bytes &with) {
        Bytes b = full;
        std::copy(with.begin(), with.end(), b.begin() + std::ptrdiff_t(at));
        return b;
    };
    const auto cut = [&](size_t n) { return Bytes(full.begin(), full.begin() + std::ptrdiff_t(n)); };
    Bytes nanBytes(8), infBytes(8);
    const double nan = std::nan(""), inf = INFINITY;
    std::memcpy(nanBytes.data(), &nan, 8);
    std::memcpy(infBytes.data(), &inf, 8);
    // Slot 3 (preset 4) with n bytes: a block cut or padded with 0xFF (a NaN beyond the block).
    const auto slotOf = [](size_t n) {
        std::vector<Bytes> slots = fullSlots();
        slots[3].resize(n, 0xFF);
        return Image(3, slots, DefaultsWithAmp(-1.0));
    };
    Bytes longer = full;
    longer.push_back(0);

    struct Case
    {
        const char *what;
        Bytes bytes;
        const char *problem;   // a part of the reason; null: taken
    };
    const std::vector<Case> cases = {
        {"a full state", full, nullptr},
        {"every slot empty", Image(-1, {}, Defaults()), nullptr},
        {"the last preset current", Image(9, {{}, {}, {}, {}, {}, {}, {}, {}, {}, BlockBytes(Defaults())}, Defaults()),
         nullptr},
        {"a slot of one block and 1 byte", slotOf(377), nullptr},
        {"a slot of two blocks", slotOf(752), nullptr},
        {"index 57", damaged(0, {57, 0, 0, 0}), "its current preset 57 is not one of -1 .. 9"},
        {"index -7", damaged(0, {0xF9, 0xFF, 0xFF, 0xFF}), "its current preset -7 is not"},
        {"index 10", damaged(0, {10, 0, 0, 0}), "its current preset 10 is not"},
        {"negative length", damaged(slotLength(3), {0xFE, 0xFF, 0xFF, 0xFF}), "preset 4 has a negative length (-2)"},
        {"length past the end", damaged(slotLength(9), {0x00, 0x10, 0, 0}), "preset 10 reaches past the end"},
        {"ends inside a slot", cut(1700), "preset 5 reaches past the end"},
        {"ends inside a length", cut(slotLength(2) + 2), "it ends inside the length of preset 3"},
        {"ends inside the values", cut(full.size() - 8), "it ends inside the parameter values"},
        {"a byte after the values", longer, "it has bytes after the parameter values"},
        {"a NaN value", damaged(values + 8 * 3, nanBytes), "value 4 of the current parameters is not a finite"},
        {"an infinite value in a slot", damaged(slotLength(2) + 4 + 8, infBytes), "value 2 of preset 3 is not"},
        // Less than a whole parameter block: a recall would apply part of a preset.
        {"a slot of 1 byte", slotOf(1), "preset 4 holds 1 bytes, fewer than the 376 of a whole preset"},
        {"a slot of one value", slotOf(8), "preset 4 holds 8 bytes"},
        {"a slot of 375 bytes", slotOf(375), "preset 4 holds 375 bytes"},
        {"419 bytes", Bytes(419, 0), "it has 419 bytes, fewer than the 420 of the smallest state"},
        {"0 bytes", Bytes(), "it is empty"},
        {"more than 1 MiB", Bytes((1 << 20) + 1, 0), "it is larger than any state file"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        S record = sentinel();
        std::string problem;
        const bool taken = DecodeState(c.bytes.data(), c.bytes.size(), &record, &problem);
        if (!c.problem)
        {
            ASSERT_TRUE(taken) << problem;
            EXPECT_EQ(encode(record), c.bytes);
            EXPECT_TRUE(DecodeState(c.bytes.data(), c.bytes.size(), nullptr, nullptr));
            continue;
        }
        EXPECT_FALSE(taken);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        EXPECT_TRUE(isSentinel(record));
        EXPECT_FALSE(DecodeState(c.bytes.data(), c.bytes.size(), nullptr, nullptr));
    }
    EXPECT_FALSE(DecodeState(nullptr, 420, nullptr, nullptr));
}

// The framework's chunk: what lies wholly inside before the first field that does not fit is
// read, in order; what was not read stays as it was.
TEST(BrisamundStateFile, TheLenientReadingStopsAtWhatDoesNotFit)
{
    const Bytes full = Image(2, fullSlots(), Defaults());
    const int size = int(full.size());
    const size_t slot1 = 4 + 380, slot4 = 4 + 4 * 380;   // the length fields of slots 1 and 4
    Bytes negativeSlot1 = full, index57 = full;
    std::memcpy(negativeSlot1.data() + slot1, "\xFF\xFF\xFF\xFF", 4);
    std::memcpy(index57.data(), "\x39\0\0\0", 4);
    Bytes shifted = {9, 9, 9, 9, 9};
    shifted.insert(shifted.end(), full.begin(), full.end());
    // A slot of one value, refused in a file, is read here as it is.
    std::vector<Bytes> shortSlots(10);
    shortSlots[0] = BlockBytes({5.0});
    const Bytes shortSlot = Image(0, shortSlots, Defaults());

    struct Case
    {
        const char *what;
        Bytes bytes;
        int position;
        bool currentRead;
        int wantCurrent;   // record.mCurrentPreset afterwards (7: the sentinel's)
        int slotsRead;
        int valuesAt;
    };
    const std::vector<Case> cases = {
        {"whole", full, 0, true, 2, 10, size - 376},
        {"ends inside slot 4", Bytes(full.begin(), full.begin() + slot4 + 4 + 100), 0, true, 2, 4, -1},
        {"ends inside the length of slot 4", Bytes(full.begin(), full.begin() + slot4 + 2), 0, true, 2, 4, -1},
        {"ends before the values", Bytes(full.begin(), full.end() - 376), 0, true, 2, 10, size - 376},
        {"negative length of slot 1", negativeSlot1, 0, true, 2, 1, -1},
        {"index 57 reads as none", index57, 0, true, -1, 10, size - 376},
        {"from position 5", shifted, 5, true, 2, 10, size + 5 - 376},
        {"a slot of one value", shortSlot, 0, true, 0, 10, 420 + 8 - 376},
        {"negative position", full, -1, false, 7, 0, -1},
        {"position past the end", full, size, false, 7, 0, -1},
        {"3 bytes", Bytes({1, 2, 3}), 0, false, 7, 0, -1},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        S record = sentinel();
        const BrisamundStatePrefix found =
            DecodeStatePrefix(c.bytes.data(), int(c.bytes.size()), c.position, &record);
        EXPECT_EQ(found.mCurrentRead, c.currentRead);
        EXPECT_EQ(record.mCurrentPreset, c.wantCurrent);
        EXPECT_EQ(found.mSlotsRead, c.slotsRead);
        EXPECT_EQ(found.mValuesAt, c.valuesAt);
        const S untouched = sentinel();
        for (int i = 0; i < 10; i++)
        {
            const Bytes want = i < c.slotsRead ? (c.bytes == shortSlot ? shortSlots : fullSlots())[size_t(i)]
                                               : BytesOf(untouched.mSlots[i]);
            EXPECT_EQ(BytesOf(record.mSlots[i]), want) << "slot " << i;
        }
        EXPECT_EQ(record.mValues[0], 0.25) << "the values are the framework's to read";
    }
    const BrisamundStatePrefix none = DecodeStatePrefix(full.data(), size, 0, nullptr);
    EXPECT_FALSE(none.mCurrentRead);
    EXPECT_EQ(none.mValuesAt, -1);
    EXPECT_FALSE(DecodeStatePrefix(nullptr, 0, 0, nullptr).mCurrentRead);
}

// Files: read whole and decoded, refused when they cannot be read (never waited on) or are no
// state; written whole to exactly the encoded bytes, or not at all.
TEST(BrisamundStateFile, ReadsAndWritesWholeFiles)
{
    plugintest::TempFolder folder;
    const std::string f = folder.path();
    const Bytes full = Image(5, fullSlots(), DefaultsWithAmp(3.0));
    ASSERT_TRUE(WriteBytes(f + "/full.brisa", full));
    ASSERT_TRUE(WriteBytes(f + "/cut.brisa", Bytes(full.begin(), full.end() - 1)));
    ASSERT_TRUE(WriteBytes(f + "/huge.brisa", full));
    ASSERT_EQ(::truncate((f + "/huge.brisa").c_str(), 100 << 20), 0);   // sparse: costs no disk
    std::filesystem::create_directory(f + "/folder.brisa");
    ASSERT_EQ(::mkfifo((f + "/pipe.brisa").c_str(), 0600), 0);

    struct Case
    {
        const char *name;
        BrisamundStateRead want;
        const char *problem;   // a part of the reason; null: taken
    };
    const Case cases[] = {
        {"full.brisa", BrisamundStateRead::kTaken, nullptr},
        {"cut.brisa", BrisamundStateRead::kNotAState, "it ends inside the parameter values"},
        {"huge.brisa", BrisamundStateRead::kUnreadable, "it is larger than any state file"},
        {"folder.brisa", BrisamundStateRead::kUnreadable, "it is not a regular file"},
        {"pipe.brisa", BrisamundStateRead::kUnreadable, "it is not a regular file"},
        {"missing.brisa", BrisamundStateRead::kUnreadable, std::strerror(ENOENT)},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        S record = sentinel();
        std::string problem;
        EXPECT_EQ(ReadStateFile(f + "/" + c.name, &record, &problem), c.want);
        if (c.problem)
        {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
            EXPECT_TRUE(isSentinel(record));
        }
        else
            EXPECT_EQ(encode(record), full);
    }

    S record;
    std::string problem;
    ASSERT_EQ(ReadStateFile(f + "/full.brisa", &record, &problem), BrisamundStateRead::kTaken);
    record.mCurrentPreset = 2;
    const Bytes written = encode(record);
    ASSERT_TRUE(WriteStateFile(f + "/written.brisa", record, &problem)) << problem;
    EXPECT_EQ(testsupport::ReadFile(f + "/written.brisa"), std::string(written.begin(), written.end()));
    EXPECT_FALSE(WriteStateFile(f + "/missing/x.brisa", record, &problem));
    EXPECT_NE(problem.find("no file can be made in its folder"), std::string::npos) << problem;
}

} // namespace
