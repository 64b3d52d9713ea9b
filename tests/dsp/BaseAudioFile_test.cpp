// The audio-file record: its zero state, the sample-format table and the error flags.
#include "dsp/BaseAudioFile.h"

#include <gtest/gtest.h>

namespace {

using Vexmora::BaseAudioFile;

// The record's setters are for derived classes; this one exposes them.
class Record : public BaseAudioFile
{
public:
    using BaseAudioFile::setChannels;
    using BaseAudioFile::setFileType;
    using BaseAudioFile::setFrames;
    using BaseAudioFile::setPCMFormat;
    using BaseAudioFile::setPCMOffset;
    using BaseAudioFile::setSamplingRate;
    // These overrides touch no file, since the tests exercise only the fields the record keeps in
    // memory.
    bool isOpen() const override { return false; }
    void seek(uint32_t) override {}
    uint32_t getPosition() override { return 0; }
};

// Shared by the fresh and the closed record, so both must meet the same definition of zero. A
// zeroed record still names a sample format, kPCMInt8; its frame size is 0 because the channel
// count is 0.
void expectZero(const BaseAudioFile &r)
{
    EXPECT_EQ(r.getFileType(), BaseAudioFile::kFileTypeNone);
    EXPECT_EQ(r.getPCMFormat(), BaseAudioFile::kPCMInt8);
    EXPECT_EQ(r.getHeaderEndianness(), BaseAudioFile::kEndianLittle);
    EXPECT_EQ(r.getAudioEndianness(), BaseAudioFile::kEndianLittle);
    EXPECT_EQ(r.getSamplingRate(), 0.0);
    EXPECT_EQ(r.getChannels(), 0);
    EXPECT_EQ(r.getFrames(), 0u);
    EXPECT_EQ(r.getPCMOffset(), 0u);
    EXPECT_EQ(r.getErrorFlags(), 0);
    EXPECT_FALSE(r.getIsError());
    EXPECT_EQ(r.getFrameByteCount(), 0u);
}

TEST(BaseAudioFile, NewAndClosedRecordsAreZero)
{
    Record r;
    expectZero(r);
    // Each value set here differs from the one expectZero looks for, so a field that close() left
    // alone would fail the second check.
    r.setFileType(BaseAudioFile::kFileTypeAIFC);
    r.setPCMFormat(BaseAudioFile::kPCMFloat64);
    r.setSamplingRate(48000.0);
    r.setChannels(2);
    r.setFrames(10);
    r.setPCMOffset(44);
    r.setErrorBit(BaseAudioFile::kErrFileBadFormat);
    r.close();
    expectZero(r);
}

TEST(BaseAudioFile, FormatTableAndFrameSizes)
{
    struct Case
    {
        // Held as a plain integer so that rows can also carry values that name no format.
        int32_t format;
        uint16_t bits, bytes;
        BaseAudioFile::NumberFormat number;
    };
    // The last two rows lie just outside either end of the table: 6 and -1 must give 0 bits, 0
    // bytes and the integer number format.
    const Case cases[] = {
        {0, 8, 1, BaseAudioFile::kNumberInteger},  {1, 16, 2, BaseAudioFile::kNumberInteger},
        {2, 24, 3, BaseAudioFile::kNumberInteger}, {3, 32, 4, BaseAudioFile::kNumberInteger},
        {4, 32, 4, BaseAudioFile::kNumberFloat},   {5, 64, 8, BaseAudioFile::kNumberFloat},
        {6, 0, 0, BaseAudioFile::kNumberInteger},  {-1, 0, 0, BaseAudioFile::kNumberInteger},
    };
    for (const Case &c : cases)
    {
        const auto format = static_cast<BaseAudioFile::PCMFormat>(c.format);
        Record r;
        r.setPCMFormat(format);
        // With three channels the frame size differs from the byte depth: format 2 gives 3 x 3 = 9
        // bytes, format 6 gives 3 x 0 = 0.
        r.setChannels(3);
        // The static lookups and the record's own getters are held to the same row, so the two
        // cannot drift apart.
        EXPECT_EQ(BaseAudioFile::findBitDepth(format), c.bits) << c.format;
        EXPECT_EQ(BaseAudioFile::findNumberFormat(format), c.number) << c.format;
        EXPECT_EQ(r.getBitDepth(), c.bits) << c.format;
        EXPECT_EQ(r.getByteDepth(), c.bytes) << c.format;
        EXPECT_EQ(r.getNumberFormat(), c.number) << c.format;
        EXPECT_EQ(r.getFrameByteCount(), 3u * c.bytes) << c.format;
    }
    Record stereo24;
    stereo24.setPCMFormat(BaseAudioFile::kPCMInt24);
    stereo24.setChannels(2);
    EXPECT_EQ(stereo24.getFrameByteCount(), 6u);
}

TEST(BaseAudioFile, ErrorFlagsAccumulateAndList)
{
    Record r;
    r.setErrorBit(BaseAudioFile::kErrFileBadFormat);
    r.setErrorBit(BaseAudioFile::kErrFileUnsupportedPCMFormat);
    // The bits are combined, not replaced: 8 for the bad format plus 32 for the unsupported PCM
    // format.
    EXPECT_EQ(r.getErrorFlags(), 40);
    // kErrNone has no bit of its own, so setting it neither adds an error nor clears the earlier
    // ones.
    r.setErrorBit(BaseAudioFile::kErrNone);
    EXPECT_EQ(r.getErrorFlags(), 40);
    EXPECT_TRUE(r.getIsError());
    // The list runs from the lowest bit up; the vector comparison checks this order too.
    const std::vector<BaseAudioFile::Error> expected = {BaseAudioFile::kErrFileBadFormat,
                                                         BaseAudioFile::kErrFileUnsupportedPCMFormat};
    EXPECT_EQ(r.getErrors(), expected);
    r.clearErrorFlags();
    EXPECT_EQ(r.getErrorFlags(), 0);
    r.setErrorFlags(3);
    EXPECT_EQ(r.getErrorFlags(), 3);

    EXPECT_TRUE(BaseAudioFile::extractErrorsFromFlags(0).empty());
    // Only bits 0 to 15 are listed.
    const std::vector<BaseAudioFile::Error> low = {BaseAudioFile::kErrMemCouldNotAllocate,
                                                    static_cast<BaseAudioFile::Error>(1 << 15)};
    // Bits 0, 15 and 16 to 31 are set here, which makes the value negative. Bit 15 is listed
    // although it has no message of its own.
    EXPECT_EQ(BaseAudioFile::extractErrorsFromFlags(int32_t(0xFFFF8001u)), low);
}

TEST(BaseAudioFile, ErrorMessages)
{
    const std::pair<int32_t, const char *> messages[] = {
        {0, "no error"},
        {1, "mem could not allocate"},
        {2, "file error"},
        {4, "file couldn't open"},
        {8, "file bad format"},
        {16, "file unknown format"},
        {32, "file unsupported pcm format"},
        {64, "aifc wrong version"},
        {128, "aifc unsupported format"},
        {256, "wave unsupported format"},
        {512, "file couldn't write"},
        {40, ""},     // several flags
        {1024, ""},   // an undefined bit
    };
    // The text is matched on the whole value, so 40 (8 + 32) yields an empty string, not the first
    // error's message. Combined flags need extractErrorsFromFlags first, then one lookup per
    // entry.
    for (const auto &[value, text] : messages)
        EXPECT_EQ(BaseAudioFile::getErrorString(static_cast<BaseAudioFile::Error>(value)), text) << value;
}

}   // namespace
