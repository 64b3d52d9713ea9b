// The audio-file reader on files built byte by byte in the test: containers, chunk order, sample
// decoding and scaling, and damaged files (every one must end with its flags, no crash and reads
// that stay inside their buffers).
#include "dsp/IAudioFile.h"

#include "tests/dsp/AudioFileFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace audiofile_test;
using Vexmora::BaseAudioFile;
using Vexmora::IAudioFile;

// Fixture shared by the tests here. file() turns a byte image into something IAudioFile can open;
// the loops below reuse the default name, which works because the reader of one round is destroyed
// before the next round writes. A test that needs two different files at once gives them separate
// names, such as "whole" and "cut".
class IAudioFileTest : public TempDirTest
{
protected:
    // Writes bytes to a fresh file and returns its path.
    std::string file(const Bytes &bytes, const std::string &name = "f")
    {
        const std::string p = path(name);
        writeFile(p, bytes);
        return p;
    }
};

// 16-bit stereo samples: channel 0 ramps, channel 1 holds 0x4000 then negatives.
Bytes stereo16(bool big, uint32_t frames)
{
    // The flag given to Bytes sets the byte order of its multi-byte writes, so the same values can
    // be built for RIFF and RIFX.
    Bytes s(big);
    // The arithmetic is unsigned and wraps, and the cast to int16_t brings the negative value
    // back: i = 0 gives -3000 (0xF448) and i = 999 gives 3993. Channel 1 runs from -1 to -999
    // after its first value, so mixing up the channels or slipping by a frame changes what is
    // read.
    for (uint32_t i = 0; i < frames; i++)
        s.u16(uint16_t(int16_t(i * 7 - 3000))).u16(i == 0 ? 0x4000 : uint16_t(int16_t(-int(i))));
    return s;
}

// Runs the same audio through both byte orders of the WAVE container. The header fields are
// checked first, then each channel is read on its own, one in float and one in double, so both
// conversion paths are covered.
TEST_F(IAudioFileTest, SixteenBitStereoAsRiffAndRifx)
{
    for (const bool big : {false, true})
    {
        IAudioFile f(file(waveFile(big, 1, 2, 44100, 16, stereo16(big, 1000))));
        ASSERT_TRUE(f.isOpen());
        EXPECT_EQ(f.getErrorFlags(), 0) << big;
        EXPECT_EQ(f.getFileType(), BaseAudioFile::kFileTypeWAVE);
        EXPECT_EQ(f.getHeaderEndianness(), big ? BaseAudioFile::kEndianBig : BaseAudioFile::kEndianLittle);
        // In RIFF and RIFX the samples follow the byte order of the header. AIFC is where the two
        // can differ; see the "sowt" row of AifcCompressionTypes.
        EXPECT_EQ(f.getAudioEndianness(), f.getHeaderEndianness());
        EXPECT_EQ(f.getPCMFormat(), BaseAudioFile::kPCMInt16);
        EXPECT_EQ(f.getSamplingRate(), 44100.0);
        EXPECT_EQ(f.getChannels(), 2);
        EXPECT_EQ(f.getFrames(), 1000u);
        // 44 = 12 bytes of container header + 8 + 16 for the fmt chunk + 8 for the header of the
        // data chunk.
        EXPECT_EQ(f.getPCMOffset(), 44u);
        EXPECT_EQ(f.getPosition(), 0u);

        std::vector<float> right(1000);
        // Reading one channel still moves the position by whole frames, so it stands at 1000, the
        // end of the file, afterwards.
        f.readChannel(right.data(), 1000, 1);
        EXPECT_EQ(f.getPosition(), 1000u);
        // A 16-bit sample is placed in the top half of a 32-bit integer before scaling: 0x4000
        // becomes 2^30, half of full scale, and full scale maps to 271/256. The result is
        // 0.529296875.
        EXPECT_FLOAT_EQ(right[0], float(0.5 * 271.0 / 256.0));
        // The expectation repeats the conversion in single precision, so it can be compared
        // exactly. The shift is done on an unsigned value because left-shifting a negative one was
        // undefined before C++20.
        for (uint32_t i = 1; i < 1000; i++)
            ASSERT_EQ(right[i], float(int32_t(uint32_t(int16_t(-int(i))) << 16)) * float(kScale)) << i;
        // The first read used up the file. Without this seek the second read would start at the
        // end and deliver zeros.
        f.seek(0);
        std::vector<double> left(1000);
        f.readChannel(left.data(), 1000, 0);
        for (uint32_t i = 0; i < 1000; i++)
            ASSERT_EQ(left[i], double(int16_t(i * 7 - 3000)) * 65536.0 * kScale) << i;
    }
}

// Decodes a single mono sample per row, given as the bytes stand in the file, which pins down sign
// handling, byte order and scaling separately for each format.
TEST_F(IAudioFileTest, SampleDecodingPerFormatAndByteOrder)
{
    struct Case
    {
        const char *name;
        bool big;
        // Tag 1 marks integer samples and tag 3 floating-point ones; together with bits it selects
        // the PCM format.
        uint64_t tag, bits;
        std::vector<unsigned char> sample;
        double value;   // as read in double
    };
    const double s = kScale;
    // Integers are aligned to the top of 32 bits and then scaled, so the lowest value of each
    // width lands on -271/256. For example, 24-bit -1 becomes -256 before scaling, and 8-bit WAVE
    // is unsigned, so 0x80 is 0 and 0x00 is -128. Float samples pass through unscaled: 0x3E800000
    // is read as 0.25, not as 0.25 * 271/256.
    const Case cases[] = {
        {"int8 silence", false, 1, 8, {0x80}, 0.0},
        {"int8 lowest", false, 1, 8, {0x00}, -271.0 / 256.0},
        {"int8 highest", false, 1, 8, {0xFF}, 127.0 * 16777216.0 * s},
        {"int16 LE highest", false, 1, 16, {0xFF, 0x7F}, 32767.0 / 32768.0 * 271.0 / 256.0},
        {"int16 BE lowest", true, 1, 16, {0x80, 0x00}, -271.0 / 256.0},
        {"int24 LE half", false, 1, 24, {0x00, 0x00, 0x40}, 0.5 * 271.0 / 256.0},
        {"int24 BE -1 lsb", true, 1, 24, {0xFF, 0xFF, 0xFF}, -256.0 * s},
        {"int32 LE", false, 1, 32, {0x78, 0x56, 0x34, 0x12}, double(0x12345678) * s},
        {"int32 BE lowest", true, 1, 32, {0x80, 0, 0, 0}, -271.0 / 256.0},
        {"float32 LE", false, 3, 32, {0x00, 0x00, 0x80, 0x3E}, 0.25},
        {"float32 BE", true, 3, 32, {0xBF, 0xC0, 0x00, 0x00}, -1.5},
        {"float64 LE", false, 3, 64, {0, 0, 0, 0, 0, 0, 0xC0, 0xBF}, -0.125},
        {"float64 BE", true, 3, 64, {0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}, 3.141592653589793},
    };
    for (const Case &c : cases)
    {
        Bytes data(c.big);
        data.raw(c.sample);
        IAudioFile f(file(waveFile(c.big, c.tag, 1, 48000, c.bits, data)));
        ASSERT_EQ(f.getErrorFlags(), 0) << c.name;
        ASSERT_EQ(f.getFrames(), 1u) << c.name;
        // 99.0 is not an expected value of any row, so a read that leaves the output untouched
        // fails the comparison.
        double d = 99.0;
        f.readInterleaved(&d, 1);
        EXPECT_EQ(d, c.value) << c.name;
        // The file holds one frame, so the position has to go back before the same sample can be
        // read in float.
        f.seek(0);
        float single = 99.0f;
        f.readInterleaved(&single, 1);
        // The double result must match exactly, while the float one may differ by a few units in
        // the last place, since scaling in single precision can round differently from rounding
        // the double result.
        EXPECT_FLOAT_EQ(single, float(c.value)) << c.name;
    }
}

// AIFF stores 8-bit samples in two's complement, unlike WAVE with its offset of 128: here 0x00 is
// silence and 0x80 is the lowest value. A decoder shared by both containers without this
// distinction would shift the whole signal by half of full scale.
TEST_F(IAudioFileTest, EightBitAiffIsSigned)
{
    Bytes samples(true);
    samples.u8(0x00).u8(0x80).u8(0x7F);
    Bytes chunks(true);
    chunks.chunk("COMM", comm(1, 3, 8, rate44100())).chunk("SSND", ssnd(0, samples));
    IAudioFile f(file(container("FORM", "AIFF", chunks)));
    ASSERT_EQ(f.getErrorFlags(), 0);
    float out[3];
    f.readInterleaved(out, 3);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], float(-271.0 / 256.0));
    EXPECT_EQ(out[2], float(127.0 * 16777216.0 * kScale));
}

// Chunk order, optional chunks, pad bytes and the SSND data offset.
TEST_F(IAudioFileTest, ChunkLayouts)
{
    Bytes mono16(false);
    mono16.u16(0x1000).u16(0x2000).u16(0x3000);
    Bytes mono16be(true);
    mono16be.u16(0x1000).u16(0x2000).u16(0x3000);
    Bytes list(false);
    // The body is 4 + 4 + 4 + 3 = 15 bytes, so one pad byte follows it that the chunk size does
    // not count.
    list.tag("INFO").tag("ISFT").u32(3).u8('a').u8('b').u8(0);   // odd-sized body: padded

    // One file layout and what the reader must report for it. offset is the byte position of the
    // first sample. For rows with flags, frames and offset are not compared.
    struct Case
    {
        const char *name;
        Bytes bytes;
        int32_t flags;
        uint32_t frames;
        uint64_t offset;
    };
    // Wraps whatever chunks the callback appends in a little-endian RIFF container; aiff below
    // does the same for a big-endian FORM. The callback decides order and padding, which is what
    // the rows vary.
    auto wave = [&](auto build) {
        Bytes chunks(false);
        build(chunks);
        return container("RIFF", "WAVE", chunks);
    };
    auto aiff = [&](const char *form, auto build) {
        Bytes chunks(true);
        build(chunks);
        return container("FORM", form, chunks);
    };
    const Bytes fmt = waveFmt(false, 1, 1, 44100, 16);
    Bytes odd(false);
    odd.u8(1).u8(2).u8(3);
    Bytes fmt17 = fmt;
    // 17 bytes of body plus one pad byte and the 8-byte header make 26 bytes, the figure used in
    // the offset of the row below.
    fmt17.u8(0);   // an odd-sized fmt body with its pad byte

    std::vector<Case> cases;
    // The offset adds up the parts before the samples: 12 + 24 + (8 + 15 + 1) + 8 = 68. A reader
    // that forgot the pad byte would look for the data header one byte early.
    cases.push_back({"wave LIST between fmt and data",
                     wave([&](Bytes &c) { c.chunk("fmt ", fmt).chunk("LIST", list).chunk("data", mono16); }), 0, 3,
                     12 + 24 + 8 + list.size() + 1 + 8});
    cases.push_back({"wave odd chunk before fmt",
                     wave([&](Bytes &c) { c.chunk("junk", odd).chunk("fmt ", fmt).chunk("data", mono16); }), 0, 3,
                     12 + 12 + 24 + 8});
    cases.push_back({"wave odd-sized fmt", wave([&](Bytes &c) { c.chunk("fmt ", fmt17).chunk("data", mono16); }), 0,
                     3, 12 + 26 + 8});
    // The reader skips a pad byte after an odd-sized body without checking that it is there. Here
    // it swallows the "d" of "data", the remaining chunk headers are misread and the data chunk is
    // not found.
    cases.push_back({"wave pad byte missing",
                     wave([&](Bytes &c) { c.chunk("fmt ", fmt).chunk("junk", odd, false).chunk("data", mono16); }),
                     BaseAudioFile::kErrFileBadFormat, 0, 0});
    // In WAVE the fmt chunk has to come before data. AIFF is looser: the "SSND first" row below is
    // accepted.
    cases.push_back({"wave data before fmt", wave([&](Bytes &c) { c.chunk("data", mono16).chunk("fmt ", fmt); }),
                     BaseAudioFile::kErrFileBadFormat, 0, 0});
    cases.push_back({"aiff usual order",
                     aiff("AIFF",
                          [&](Bytes &c) {
                              c.chunk("COMM", comm(1, 3, 16, rate44100())).chunk("SSND", ssnd(0, mono16be));
                          }),
                     0, 3, 12 + 26 + 16});
    // ssnd(4, ...) puts 4 bytes between the SSND fields and the samples. The offset is 12 + 8 for
    // the chunk header + 8 for the two SSND fields + 4 = 32. As COMM comes later, the sample
    // position must be kept until the format is known.
    cases.push_back({"aiff SSND first, data offset 4",
                     aiff("AIFF",
                          [&](Bytes &c) {
                              c.chunk("SSND", ssnd(4, mono16be)).chunk("COMM", comm(1, 3, 16, rate44100()));
                          }),
                     0, 3, 12 + 16 + 4});
    cases.push_back({"aiff odd chunk and FVER",
                     aiff("AIFF",
                          [&](Bytes &c) {
                              c.chunk("FVER", fver()).chunk("ANNO", odd).chunk("COMM", comm(1, 3, 16, rate44100()));
                              c.chunk("SSND", ssnd(0, mono16be));
                          }),
                     0, 3, 12 + 12 + 12 + 26 + 16});
    // FVER is optional in plain AIFF, but when present its version is still checked. AIFC, in the
    // next row, requires the chunk.
    cases.push_back({"aiff wrong FVER",
                     aiff("AIFF",
                          [&](Bytes &c) {
                              c.chunk("FVER", fver(1)).chunk("COMM", comm(1, 3, 16, rate44100()));
                              c.chunk("SSND", ssnd(0, mono16be));
                          }),
                     BaseAudioFile::kErrAIFCWrongVersion, 0, 0});
    cases.push_back({"aifc without FVER",
                     aiff("AIFC",
                          [&](Bytes &c) {
                              c.chunk("COMM", comm(1, 3, 16, rate44100(), "NONE")).chunk("SSND", ssnd(0, mono16be));
                          }),
                     BaseAudioFile::kErrFileBadFormat, 3, 12 + 32 + 16});
    // With a frame count of 0 there are no samples to locate, so a missing SSND is no error and
    // the offset stays 0.
    cases.push_back({"aiff 0 frames, no SSND", aiff("AIFF", [&](Bytes &c) { c.chunk("COMM", comm(1, 0, 16, rate44100())); }),
                     0, 0, 0});
    // The first COMM claims stereo and 24 bits, the second mono and 16 bits. The values of the
    // last one must win, even though SSND has been passed by then.
    cases.push_back({"aiff later COMM overrides",
                     aiff("AIFF",
                          [&](Bytes &c) {
                              c.chunk("COMM", comm(2, 1, 24, rate44100())).chunk("SSND", ssnd(0, mono16be));
                              c.chunk("COMM", comm(1, 3, 16, rate44100()));
                          }),
                     0, 3, 12 + 26 + 16});

    for (const Case &c : cases)
    {
        IAudioFile f(file(c.bytes));
        ASSERT_TRUE(f.isOpen()) << c.name;
        EXPECT_EQ(f.getErrorFlags(), c.flags) << c.name;
        // A rejected file has no dependable frame count or offset, so its flags are the whole
        // expectation.
        if (c.flags != 0)
            continue;
        EXPECT_EQ(f.getFrames(), c.frames) << c.name;
        EXPECT_EQ(f.getPCMOffset(), c.offset) << c.name;
        if (c.frames == 3)
        {
            float out[3];
            f.readInterleaved(out, 3);
            // The samples are 1/8, 2/8 and 3/8 of full scale, so the first reads as 0.125 *
            // 271/256. Getting all three right proves that the reported offset is also the place
            // reads start from.
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(out[i], float(0x1000 * (i + 1)) * 65536.0f * float(kScale)) << c.name << " " << i;
        }
    }
}

// The compression type in COMM selects integer or float samples and their byte order, while the
// bit depth selects the width. The header stays big-endian for each type.
TEST_F(IAudioFileTest, AifcCompressionTypes)
{
    struct Case
    {
        const char *type;
        uint64_t bits;
        int32_t flags;
        BaseAudioFile::PCMFormat format;
        BaseAudioFile::Endianness audio;
        std::vector<unsigned char> sample;
        double value;
    };
    // "sowt" differs from "twos" by its little-endian samples. "fl32" with 64 bits is read as
    // 64-bit float, because the depth decides and not the digits in the type; with 16 bits no
    // float format fits. Matching is case-sensitive: "none" is refused although "NONE" is known.
    // In the refused rows format, audio and value are placeholders.
    const Case cases[] = {
        {"NONE", 16, 0, BaseAudioFile::kPCMInt16, BaseAudioFile::kEndianBig, {0x40, 0x00}, 0.5 * 271.0 / 256.0},
        {"twos", 24, 0, BaseAudioFile::kPCMInt24, BaseAudioFile::kEndianBig, {0xC0, 0, 0}, -0.5 * 271.0 / 256.0},
        {"sowt", 16, 0, BaseAudioFile::kPCMInt16, BaseAudioFile::kEndianLittle, {0x00, 0x40}, 0.5 * 271.0 / 256.0},
        {"fl32", 32, 0, BaseAudioFile::kPCMFloat32, BaseAudioFile::kEndianBig, {0x3E, 0x80, 0, 0}, 0.25},
        {"FL32", 32, 0, BaseAudioFile::kPCMFloat32, BaseAudioFile::kEndianBig, {0x3E, 0x80, 0, 0}, 0.25},
        {"fl64", 64, 0, BaseAudioFile::kPCMFloat64, BaseAudioFile::kEndianBig, {0xBF, 0xC0, 0, 0, 0, 0, 0, 0}, -0.125},
        {"FL64", 64, 0, BaseAudioFile::kPCMFloat64, BaseAudioFile::kEndianBig, {0xBF, 0xC0, 0, 0, 0, 0, 0, 0}, -0.125},
        {"fl32", 64, 0, BaseAudioFile::kPCMFloat64, BaseAudioFile::kEndianBig, {0xBF, 0xC0, 0, 0, 0, 0, 0, 0}, -0.125},
        {"fl32", 16, BaseAudioFile::kErrFileUnsupportedPCMFormat, BaseAudioFile::kPCMInt8, BaseAudioFile::kEndianBig, {}, 0},
        {"ulaw", 16, BaseAudioFile::kErrAIFCUnsupportedFormat, BaseAudioFile::kPCMInt8, BaseAudioFile::kEndianBig, {}, 0},
        {"none", 16, BaseAudioFile::kErrAIFCUnsupportedFormat, BaseAudioFile::kPCMInt8, BaseAudioFile::kEndianBig, {}, 0},
    };
    for (const Case &c : cases)
    {
        Bytes samples(true);
        samples.raw(c.sample);
        Bytes chunks(true);
        chunks.chunk("FVER", fver()).chunk("COMM", comm(1, 1, c.bits, rate44100(), c.type));
        chunks.chunk("SSND", ssnd(0, samples));
        IAudioFile f(file(container("FORM", "AIFC", chunks)));
        EXPECT_EQ(f.getErrorFlags(), c.flags) << c.type << c.bits;
        EXPECT_EQ(f.getFileType(), BaseAudioFile::kFileTypeAIFC) << c.type;
        if (c.flags != 0)
        {
            EXPECT_EQ(f.getChannels(), 1) << c.type;   // what COMM set stays
            continue;
        }
        EXPECT_EQ(f.getPCMFormat(), c.format) << c.type;
        EXPECT_EQ(f.getAudioEndianness(), c.audio) << c.type;
        double d = 99.0;
        f.readInterleaved(&d, 1);
        EXPECT_EQ(d, c.value) << c.type;
    }
}

// AIFF stores its rate as an 80-bit extended float: a sign bit, a 15-bit exponent biased by 16383
// and a 64-bit mantissa whose top bit is the explicit integer part. The rows check the conversion
// to double and the rejection of rates that make no sense.
TEST_F(IAudioFileTest, ExtendedRates)
{
    struct Case
    {
        std::vector<unsigned char> bytes;
        double rate;
        int32_t flags;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // For 44100 the exponent 0x400E is 16398 - 16383 = 15 and the mantissa starts with 0xAC44,
    // which is 44100 with its top bit at the 2^15 place. The 0.75 row sets the lowest mantissa
    // bit, worth 2^-64 here; that is below the precision of a double, so the expected sum equals
    // 0.75.
    const Case cases[] = {
        {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100.0, 0},
        {{0x40, 0x0F, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, 96000.0, 0},
        {{0x40, 0x0D, 0xFA, 0x00, 0, 0, 0, 0, 0, 0}, 32000.0, 0},
        {{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1.0, 0},
        {{0x3F, 0xFE, 0xC0, 0, 0, 0, 0, 0, 0, 1}, 0.75 + std::ldexp(1.0, -64), 0},
        // A rate of 0, infinity or below 0 cannot be resampled from: rejected.
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0, BaseAudioFile::kErrFileBadFormat},
        {{0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, inf, BaseAudioFile::kErrFileBadFormat},
        {{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, inf, BaseAudioFile::kErrFileBadFormat},
        {{0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, -44100.0, BaseAudioFile::kErrFileBadFormat},
        {{0x7F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0}, inf, BaseAudioFile::kErrFileBadFormat},   // overflows a double
    };
    for (const Case &c : cases)
    {
        Bytes samples(true);
        samples.u16(0);
        Bytes chunks(true);
        chunks.chunk("COMM", comm(1, 1, 16, c.bytes)).chunk("SSND", ssnd(0, samples));
        IAudioFile f(file(container("FORM", "AIFF", chunks)));
        // The decoded rate remains readable after a rejection, so the conversion can be checked in
        // the failing rows too. EXPECT_EQ works for infinity, as infinities of the same sign
        // compare equal.
        EXPECT_EQ(f.getSamplingRate(), c.rate) << c.rate;
        EXPECT_EQ(f.getErrorFlags(), c.flags) << c.rate;
    }
}

// Separates two things a caller has to check: isOpen() tells whether the file could be opened, the
// flags tell whether its contents were accepted. A text file is open and still flagged.
TEST_F(IAudioFileTest, OpenOutcomes)
{
    IAudioFile empty("");
    EXPECT_FALSE(empty.isOpen());
    EXPECT_EQ(empty.getErrorFlags(), 0);

    // When nothing could be opened the getters report zeros, so callers can query them without
    // testing isOpen() first.
    IAudioFile missing(path("missing.wav"));
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.getErrorFlags(), BaseAudioFile::kErrFileBadFormat);
    EXPECT_EQ(missing.getSamplingRate(), 0.0);
    EXPECT_EQ(missing.getChannels(), 0);
    EXPECT_EQ(missing.getFrames(), 0u);

    Bytes text;
    for (const char ch : std::string("This is a text file, not audio.\n"))
        text.u8(uint8_t(ch));
    IAudioFile textFile(file(text, "text"));
    EXPECT_TRUE(textFile.isOpen());
    EXPECT_EQ(textFile.getErrorFlags(), BaseAudioFile::kErrFileUnknownFormat);

    // Five bytes are fewer than the 12-byte container header, so this is a bad format even though
    // the tag is known. The text above is long enough to be judged by its tag and gets the
    // unknown-format flag.
    IAudioFile shortFile(file(Bytes().tag("RIFF").u8(0), "short"));
    EXPECT_TRUE(shortFile.isOpen());
    EXPECT_EQ(shortFile.getErrorFlags(), BaseAudioFile::kErrFileBadFormat);

    // isOpen() is not asserted here: whether a directory can be opened for reading depends on the
    // platform. The flag must be set either way.
    IAudioFile directory(mDir.string());
    EXPECT_EQ(directory.getErrorFlags(), BaseAudioFile::kErrFileBadFormat);

    // Opening again starts from a clean record; close() returns to it.
    IAudioFile f(file(text, "text"));
    // Opens a good file on an object that still carries the flag of the text file, with no close()
    // in between.
    f.open(file(waveFile(false, 1, 2, 48000, 16, stereo16(false, 5)), "good"));
    EXPECT_EQ(f.getErrorFlags(), 0);
    EXPECT_EQ(f.getFrames(), 5u);
    f.close();
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(f.getChannels(), 0);
    EXPECT_EQ(f.getPCMOffset(), 0u);
    // With 0 channels an interleaved frame has no values, so readInterleaved writes nothing and
    // the ones survive it. readChannel still fills its 4 values, and the zeros checked below come
    // from that call.
    float out[4] = {1, 1, 1, 1};
    f.readInterleaved(out, 2);   // closed: nothing to convert, nothing written past 0 channels
    f.readChannel(out, 4, 0);
    for (const float v : out)
        EXPECT_EQ(v, 0.0f);
}

// Large reads are converted in blocks. This compares one long read with 2500 reads of a single
// frame, which do not depend on where a block ends.
TEST_F(IAudioFileTest, BlockReadsMatchSingleFrames)
{
    Bytes samples(false);
    // Multiplying by an odd number maps values modulo 2^24 one to one, so the 7500 stored samples
    // all differ and a slip of a frame or a channel cannot go unnoticed.
    for (uint32_t i = 0; i < 2500 * 3; i++)
        samples.u24(uint32_t(i * 2654435761u) & 0xFFFFFF);
    IAudioFile f(file(waveFile(false, 1, 3, 44100, 24, samples)));
    ASSERT_EQ(f.getErrorFlags(), 0);
    ASSERT_EQ(f.getFrames(), 2500u);
    std::vector<float> whole(2500 * 3), single(2500 * 3);
    f.readInterleaved(whole.data(), 2500);
    EXPECT_EQ(f.getPosition(), 2500u);
    f.seek(0);
    // There is no seek inside the loop: each read has to leave the position exactly one frame
    // further on.
    for (uint32_t i = 0; i < 2500; i++)
        f.readInterleaved(&single[i * 3], 1);
    EXPECT_EQ(whole, single);
    // Frames 1023, 1024 and 1025 are read, one before the boundary and two after it. Channel 2 of
    // frame n is at index n * 3 + 2 of the interleaved data.
    f.seek(1023);
    float c2[3];
    f.readChannel(c2, 3, 2);   // across the first block boundary
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(c2[i], whole[(1023 + i) * 3 + 2]);
}

// Every format, as each container stores it: 3 stereo frames of non-zero samples. Read past the
// end of the file, after a seek beyond it, and from a file cut inside its last frame, every sample
// the file does not deliver reads as 0 (a zero byte is not silence everywhere: 8-bit WAVE samples
// are offset by 128), and every delivered one as in the whole file.
TEST_F(IAudioFileTest, EverySampleTheFileDoesNotDeliverReadsZero)
{
    // form does double duty: it names the container and, for AIFC, is also passed on as the
    // compression type.
    struct Case
    {
        const char *name;
        const char *form;         // "WAVE", "RIFX", "AIFF" or an AIFC compression type
        uint64_t bits;
        bool isFloat;
    };
    const Case cases[] = {
        {"wave int8", "WAVE", 8, false},      {"wave int16", "WAVE", 16, false},
        {"wave int24", "WAVE", 24, false},    {"wave int32", "WAVE", 32, false},
        {"wave float32", "WAVE", 32, true},   {"wave float64", "WAVE", 64, true},
        {"rifx int16", "RIFX", 16, false},    {"rifx float32", "RIFX", 32, true},
        {"aiff int8", "AIFF", 8, false},      {"aiff int24", "AIFF", 24, false},
        {"aifc sowt int16", "sowt", 16, false}, {"aifc fl32", "fl32", 32, true},
        {"aifc fl64", "fl64", 64, true},
    };
    for (const Case &c : cases)
    {
        const bool wave = std::string(c.form) == "WAVE" || std::string(c.form) == "RIFX";
        // For WAVE this also picks RIFF or RIFX. All bytes within one sample are equal, so byte
        // order does not alter the values and the test can concentrate on where delivery ends.
        const bool big = std::string(c.form) != "WAVE" && std::string(c.form) != "sowt";   // sample order
        const size_t depth = c.bits / 8;
        // Sample bytes 0x11 * (value index + 1) in every byte: never 0, never 0x80, never NaN.
        Bytes samples(big);
        // The six values are built from the bytes 0x11 to 0x66, two per frame.
        for (int v = 0; v < 6; v++)
            for (size_t b = 0; b < depth; b++)
                samples.u8(uint8_t(0x11 * (v + 1)));
        Bytes whole, chunks(true);
        if (wave)
            whole = waveFile(big, c.isFloat ? 3 : 1, 2, 44100, c.bits, samples);
        else
        {
            const bool aifc = std::string(c.form) != "AIFF";
            if (aifc)
                chunks.chunk("FVER", fver());
            chunks.chunk("COMM", comm(2, 3, c.bits, rate44100(), aifc ? c.form : nullptr));
            chunks.chunk("SSND", ssnd(0, samples));
            whole = container("FORM", aifc ? "AIFC" : "AIFF", chunks);
        }
        const size_t dataEnd = whole.size() - (samples.size() % 2);   // no pad byte: sizes are even

        IAudioFile f(file(whole, "whole"));
        ASSERT_EQ(f.getErrorFlags(), 0) << c.name;
        ASSERT_EQ(f.getFrames(), 3u) << c.name;
        // The reference is taken in double because a 64-bit sample of eight 0x11 bytes is about
        // 2^-750, which turns into 0 in float and would fail the non-zero check below.
        std::vector<double> reference(6);
        f.readInterleaved(reference.data(), 3);
        for (const double v : reference)
            ASSERT_NE(v, 0.0) << c.name;

        // Past the end, in both precisions, interleaved and per channel.
        f.seek(0);
        // Room for 5 frames where the file has 3. The fill of -9 shows whether the last 4 values
        // were really set to 0 or merely left alone.
        std::vector<double> d(10, -9.0);
        f.readInterleaved(d.data(), 5);
        std::vector<float> single(10, -9.0f);
        f.seek(0);
        f.readInterleaved(single.data(), 5);
        for (int v = 0; v < 10; v++)
        {
            EXPECT_EQ(d[v], v < 6 ? reference[v] : 0.0) << c.name << ", value " << v;
            EXPECT_EQ(single[v], v < 6 ? float(reference[v]) : 0.0f) << c.name << ", value " << v;
        }
        f.seek(1);
        // Starting at frame 1, channel 1 has two samples left, at the interleaved indices 1 * 2 +
        // 1 = 3 and 2 * 2 + 1 = 5. The other two requested values lie past the end.
        std::vector<double> right(4, -9.0);
        f.readChannel(right.data(), 4, 1);
        EXPECT_EQ(right, (std::vector<double>{reference[3], reference[5], 0.0, 0.0})) << c.name;

        // After a seek beyond the end.
        f.seek(1000);
        // The first 4 values come from the channel read and the other 4 from two interleaved
        // stereo frames, so one comparison covers both calls.
        std::vector<float> beyond(8, -9.0f);
        f.readChannel(beyond.data(), 4, 0);
        f.readInterleaved(beyond.data() + 4, 2);
        EXPECT_EQ(beyond, std::vector<float>(8, 0.0f)) << c.name;

        // Cut inside the last frame: its first sample complete, one byte of its second.
        const size_t cut = dataEnd - depth + (depth > 1 ? 1 : 0);
        // The copy keeps whole intact, and the separate name keeps the file that f still has open
        // from being overwritten.
        IAudioFile cutFile(file(Bytes(whole).truncate(cut), "cut"));
        ASSERT_EQ(cutFile.getErrorFlags(), 0) << c.name;
        // getFrames() counts complete frames, yet a read is not limited to that count: the third
        // frame still delivers its complete first sample, reference[4], and 0 for the broken one.
        // The half sample must not be decoded from its single byte.
        EXPECT_EQ(cutFile.getFrames(), 2u) << c.name;
        std::vector<double> partial(6, -9.0);
        cutFile.readInterleaved(partial.data(), 3);
        EXPECT_EQ(partial, (std::vector<double>{reference[0], reference[1], reference[2], reference[3], reference[4], 0.0}))
            << c.name;
        // Asks for the broken sample directly, through the channel path, where its frame is the
        // first one read.
        cutFile.seek(2);
        double second = -9.0;
        cutFile.readChannel(&second, 1, 1);
        EXPECT_EQ(second, 0.0) << c.name;
    }
}

// A channel the file does not have reads as silence and is passed over; raw bytes the file does
// not deliver are 0.
TEST_F(IAudioFileTest, MissingChannelsAndRawTail)
{
    IAudioFile f(file(waveFile(false, 1, 2, 44100, 16, stereo16(false, 10))));
    ASSERT_EQ(f.getErrorFlags(), 0);
    // NaN compares unequal to everything, so an output value that was not written fails the check
    // against 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> out(20, nan);
    f.readInterleaved(out.data(), 10);
    EXPECT_EQ(f.getPosition(), 10u);   // the position stops at the end of the file

    f.seek(0);
    std::vector<float> missing(10, nan);
    f.readChannel(missing.data(), 10, 2);   // the file has channels 0 and 1
    for (const float v : missing)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(f.getPosition(), 10u);

    // Two of the 10 frames remain, 4 bytes each. The first 8 raw bytes therefore come from the
    // file and the other 8 must be cleared.
    f.seek(8);
    std::vector<unsigned char> raw(4 * 4, 0xAA);
    f.readRaw(raw.data(), 4);
    const std::vector<unsigned char> tail(raw.begin() + 8, raw.end());
    EXPECT_EQ(tail, std::vector<unsigned char>(8, 0));
    // Channel 0 of frame 8 is 56 - 3000 = -2944, or 0xF480, so the first byte in the file is 0x80
    // and differs from the fill.
    EXPECT_NE(raw[0], 0xAA);
}

// Frame counts beyond the bytes in the file are cut to the frames that are there.
TEST_F(IAudioFileTest, FrameCountLimitedToTheFile)
{
    Bytes chunks(false);
    // The data header is written by hand so that it can claim 4 GiB - 1 while 7 frames of 4 bytes
    // follow.
    chunks.chunk("fmt ", waveFmt(false, 1, 2, 44100, 16)).tag("data").u32(0xFFFFFFFF).raw(stereo16(false, 7));
    IAudioFile wave(file(container("RIFF", "WAVE", chunks), "w"));
    EXPECT_EQ(wave.getErrorFlags(), 0);
    EXPECT_EQ(wave.getFrames(), 7u);

    Bytes samples(true);
    for (int i = 0; i < 5; i++)
        samples.u16(i);
    Bytes aiffChunks(true);
    // In AIFF the frame count is a field of its own in COMM, separate from the SSND size. It
    // claims a million here, and the 10 sample bytes present limit it to 5.
    aiffChunks.chunk("COMM", comm(1, 1000000, 16, rate44100())).chunk("SSND", ssnd(0, samples));
    IAudioFile aiff(file(container("FORM", "AIFF", aiffChunks), "a"));
    EXPECT_EQ(aiff.getErrorFlags(), 0);
    EXPECT_EQ(aiff.getFrames(), 5u);
}

// Damaged headers: each gets its flags and every read stays inside its buffer (the sanitizer build
// checks the second half).
TEST_F(IAudioFileTest, DamagedFiles)
{
    constexpr int32_t bad = BaseAudioFile::kErrFileBadFormat;
    constexpr int32_t pcm = BaseAudioFile::kErrFileUnsupportedPCMFormat;
    const Bytes samples = stereo16(false, 4);
    const Bytes fmt = waveFmt(false, 1, 2, 44100, 16);
    const Bytes good = waveFile(false, 1, 2, 44100, 16, samples);   // fmt at 12, data header at 36
    auto wave = [](const Bytes &chunks) { return container("RIFF", "WAVE", chunks); };
    auto aiffOf = [](const char *form, const Bytes &chunks) { return container("FORM", form, chunks); };
    // Eight 16-bit values, that is 4 stereo frames, matching the frame count most of the AIFF rows
    // put into COMM.
    Bytes be(true);
    for (int i = 0; i < 8; i++)
        be.u16(i * 1000);
    // Builds an otherwise valid AIFF around the given COMM body, so a row can damage that body
    // alone.
    auto aiff = [&](const Bytes &commBody) {
        Bytes c(true);
        c.chunk("COMM", commBody).chunk("SSND", ssnd(0, be));
        return aiffOf("AIFF", c);
    };

    struct Case
    {
        std::string name;
        Bytes bytes;
        int32_t flags;
        uint32_t frames;   // expected when flags are 0
    };
    // An oversized length is fatal for chunks that must be parsed or skipped, but for data and
    // SSND it is cut to the bytes present. The size 2^32 - 1 is a special trap: rounding it up to
    // even in 32 bits gives 0, and the walk would not move past the body. Incomplete frames are
    // dropped without a flag: 9 data bytes at 4 bytes per frame give 2 frames, and 16 bytes with
    // 65535 channels give none.
    std::vector<Case> cases = {
        {"11 bytes", Bytes(good).truncate(11), bad, 0},
        {"truncated in fmt header", Bytes(good).truncate(18), bad, 0},
        {"truncated in fmt body", Bytes(good).truncate(30), bad, 0},
        {"truncated in data header", Bytes(good).truncate(40), bad, 0},
        {"truncated in data body", Bytes(good).truncate(44 + 9), 0, 2},
        {"fmt shorter than 16", wave(Bytes().chunk("fmt ", Bytes(fmt).truncate(14)).chunk("data", samples)), bad, 0},
        {"fmt size near 2^32", wave(Bytes().chunk("fmt ", fmt, true, 0xFFFFFFF0).chunk("data", samples)), bad, 0},
        {"chunk size past the end", wave(Bytes().chunk("junk", Bytes().u32(0), true, 100000).raw(good)), bad, 0},
        {"chunk size 2^32 - 1", wave(Bytes().chunk("junk", Bytes().u32(0), true, 0xFFFFFFFF).chunk("fmt ", fmt)), bad, 0},
        {"data size near 2^32", wave(Bytes().chunk("fmt ", fmt).chunk("data", samples, true, 0xFFFFFFFE)), 0, 4},
        {"no data chunk", wave(Bytes().chunk("fmt ", fmt)), bad, 0},
        {"0 channels", waveFile(false, 1, 0, 44100, 16, samples), bad, 0},
        {"rate 0", waveFile(false, 1, 2, 0, 16, samples), bad, 0},
        {"0 frames", waveFile(false, 1, 2, 44100, 16, Bytes()), 0, 0},
        {"data smaller than a frame", waveFile(false, 1, 2, 44100, 16, Bytes().u16(1)), 0, 0},
        {"odd data size", waveFile(false, 1, 1, 44100, 16, Bytes().u16(1).u8(2)), 0, 1},
        {"int bits 0", waveFile(false, 1, 2, 44100, 0, samples), pcm, 0},
        {"int bits 7", waveFile(false, 1, 2, 44100, 7, samples), pcm, 0},
        {"int bits 33", waveFile(false, 1, 2, 44100, 33, samples), pcm, 0},
        {"int bits 64", waveFile(false, 1, 2, 44100, 64, samples), pcm, 0},
        {"float bits 16", waveFile(false, 3, 2, 44100, 16, samples), pcm, 0},
        {"format tag 2", waveFile(false, 2, 2, 44100, 16, samples), BaseAudioFile::kErrWaveUnsupportedFormat, 0},
        {"extensible tag", waveFile(false, 0xFFFE, 2, 44100, 16, samples), BaseAudioFile::kErrWaveUnsupportedFormat, 0},
        {"RIFF AVI", container("RIFF", "AVI ", Bytes().chunk("fmt ", fmt)), BaseAudioFile::kErrFileUnknownFormat, 0},
        {"FORM 8SVX", container("FORM", "8SVX", Bytes()), BaseAudioFile::kErrFileUnknownFormat, 0},
        {"aiff without chunks", aiffOf("AIFF", Bytes(true)), bad, 0},
        {"aiff truncated in COMM", Bytes(aiff(comm(2, 4, 16, rate44100()))).truncate(12 + 8 + 10), bad, 0},
        {"aiff truncated in a chunk header", Bytes(aiff(comm(2, 4, 16, rate44100()))).truncate(12 + 8 + 18 + 4), bad, 0},
        {"aiff truncated in SSND's data offset", Bytes(aiff(comm(2, 4, 16, rate44100()))).truncate(12 + 26 + 8 + 2), bad, 0},
        {"aiff COMM of 17 bytes", aiff(Bytes(comm(2, 4, 16, rate44100())).truncate(17)), bad, 0},
        {"aiff 0 channels", aiff(comm(0, 4, 16, rate44100())), bad, 0},
        {"aiff bits 0", aiff(comm(2, 4, 0, rate44100())), pcm, 0},
        {"aiff bits 7", aiff(comm(2, 4, 7, rate44100())), pcm, 0},
        {"aiff bits 33", aiff(comm(2, 4, 33, rate44100())), pcm, 0},
        {"aiff bits 64", aiff(comm(2, 4, 64, rate44100())), pcm, 0},
        {"aiff 65535 channels, frames cut", aiff(comm(65535, 4, 8, rate44100())), 0, 0},
        {"aiff chunk size 2^32 - 1 before COMM",
         aiffOf("AIFF", Bytes(true).chunk("ANNO", Bytes(true).u32(0), true, 0xFFFFFFFF).chunk("COMM", comm(2, 4, 16, rate44100()))),
         bad, 0},
        {"aiff SSND shorter than 4", aiffOf("AIFF", Bytes(true).chunk("COMM", comm(2, 4, 16, rate44100())).chunk("SSND", Bytes(true).u16(0))), bad, 0},
        {"aiff SSND size 2^32 - 1", aiffOf("AIFF", Bytes(true).chunk("COMM", comm(2, 4, 16, rate44100())).chunk("SSND", ssnd(0, be), true, 0xFFFFFFFF)), 0, 4},
        {"aiff SSND data offset past the end", aiffOf("AIFF", Bytes(true).chunk("COMM", comm(2, 4, 16, rate44100())).chunk("SSND", Bytes(true).u32(0xFFFFFF00).u32(0))), 0, 0},
        {"aifc COMM of 20 bytes", aiffOf("AIFC", Bytes(true).chunk("FVER", fver()).chunk("COMM", Bytes(comm(2, 4, 16, rate44100(), "NONE")).truncate(20)).chunk("SSND", ssnd(0, be))), BaseAudioFile::kErrAIFCUnsupportedFormat, 0},
        {"aifc FVER of 2 bytes", aiffOf("AIFC", Bytes(true).chunk("FVER", Bytes(true).u16(0xA280)).chunk("COMM", comm(2, 4, 16, rate44100(), "NONE"))), bad, 0},
        {"aifc FVER version 2", aiffOf("AIFC", Bytes(true).chunk("FVER", fver(0xA2805141)).chunk("COMM", comm(2, 4, 16, rate44100(), "NONE"))), BaseAudioFile::kErrAIFCWrongVersion, 0},
        {"aifc no SSND", aiffOf("AIFC", Bytes(true).chunk("FVER", fver()).chunk("COMM", comm(2, 4, 16, rate44100(), "NONE"))), bad, 0},
    };

    for (const Case &c : cases)
    {
        IAudioFile f(file(c.bytes));
        // A damaged header does not close the file, so the reads below run against an open file
        // whose format was refused.
        EXPECT_TRUE(f.isOpen()) << c.name;
        EXPECT_EQ(f.getErrorFlags(), c.flags) << c.name;
        if (c.flags == 0)
        {
            EXPECT_EQ(f.getFrames(), c.frames) << c.name;
        }
        // Whatever the header said, reads fill exactly what they were asked for; a rejected
        // header delivers zeros only, even when it stored a channel count and the file holds
        // sample bytes after it.
        const size_t values = 16 * std::max<size_t>(1, f.getChannels());
        // The extra element is a guard: it lies just behind the requested range and has to keep
        // its -7 through both reads into this buffer. channel and raw below get one as well.
        std::vector<double> out(values + 1, -7.0);
        f.readInterleaved(out.data(), 16);
        // Evaluated right away, because the read of channel 40000 further down writes into the
        // same buffer.
        const bool zeros = std::all_of(out.begin(), out.begin() + 16 * f.getChannels(), [](double v) { return v == 0.0; });
        std::vector<double> channel(17, -7.0);
        f.seek(0);
        f.readChannel(channel.data(), 16, 1);
        const bool channelZeros = std::all_of(channel.begin(), channel.begin() + 16, [](double v) { return v == 0.0; });
        // Channel 40000 does not exist in most of these files, but it does in the one with 65535
        // channels, so a large index is tried both out of range and within it.
        f.readChannel(out.data(), 16, 40000);
        // If no format was established and the frame size is 0, the buffer consists of the guard
        // byte alone and readRaw must not touch it.
        std::vector<unsigned char> raw(16 * f.getFrameByteCount() + 1, 0xAA);
        f.seek(3);
        f.readRaw(raw.data(), 16);
        EXPECT_EQ(out[values], -7.0) << c.name;
        EXPECT_EQ(channel[16], -7.0) << c.name;
        EXPECT_EQ(raw.back(), 0xAA) << c.name;
        if (c.flags != 0)
        {
            EXPECT_TRUE(zeros && channelZeros) << c.name;
            // Excludes the guard byte, which still holds 0xAA. Raw reads follow the same rule as
            // converted ones: nothing from a rejected file gets through.
            EXPECT_TRUE(std::all_of(raw.begin(), raw.end() - 1, [](unsigned char b) { return b == 0; })) << c.name;
        }
        (void)f.getPosition();
    }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// AddressSanitizer reserves a huge range of address space for its shadow memory, which cannot work
// under the RLIMIT_AS limit below, so the test is left out of such builds. The two conditions are
// nested because a preprocessor without __has_feature could not parse them in one #if.
#define AUDIOFILE_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with this macro. Should both branches apply, the identical
// redefinition is allowed.
#define AUDIOFILE_TEST_ASAN 1
#endif
#if !defined(AUDIOFILE_TEST_ASAN)
// Exits with 0 when opening path with 256 MiB of address space raised flag 1 and reads gave zeros.
void openWithLimitedMemory(const std::string &p)
{
    // Soft and hard limit are both 256 MiB, half of what the read buffer needs, which leaves
    // enough for the process itself.
    const rlimit limit = {256u << 20, 256u << 20};
    setrlimit(RLIMIT_AS, &limit);
    IAudioFile f(p);
    double d = 5.0;
    // The failed allocation must leave the object usable: this read has no buffer to work with and
    // still has to replace the 5.0 with 0. An exception escaping from open or read would end the
    // process without exit code 0.
    f.readChannel(&d, 1, 0);
    std::exit(f.getErrorFlags() == BaseAudioFile::kErrMemCouldNotAllocate && d == 0.0 ? 0 : 1);
}

// A header that asks for a 512 MiB read buffer in a process that cannot have it: flag 1, no
// exception, reads give zeros.
TEST_F(IAudioFileTest, HugeReadBufferFailsWithoutThrowing)
{
    Bytes chunks(true);
    // 65535 channels of 8 bytes make a frame of 524280 bytes, and 1024 such frames come to just
    // under 512 MiB. FVER after COMM is accepted, so the header passes and the allocation is
    // reached.
    chunks.chunk("COMM", comm(65535, 1, 64, rate44100(), "fl64")).chunk("FVER", fver());
    // No sample data is needed: the buffer size follows from the header, and the file stays tiny.
    chunks.chunk("SSND", ssnd(0, Bytes(true)));
    const std::string p = file(container("FORM", "AIFC", chunks));
    // EXPECT_EXIT runs the call in a child process, so the memory limit does not affect the tests
    // that follow.
    EXPECT_EXIT(openWithLimitedMemory(p), ::testing::ExitedWithCode(0), "");
}
#endif

}   // namespace
