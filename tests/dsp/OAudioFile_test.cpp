// The audio-file writer: headers byte for byte, size fields after every write, sample
// conversion, channel writes, refusals and write failures, and the round trip through the reader
// for every container, sample format and byte order.
#include "dsp/IAudioFile.h"
#include "dsp/OAudioFile.h"

#include "tests/dsp/AudioFileFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <random>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace audiofile_test;
using Vexmora::BaseAudioFile;
using Vexmora::IAudioFile;
using Vexmora::OAudioFile;

using OAudioFileTest = TempDirTest;

// Reads an unsigned field of the given width at a byte offset, in either byte order. A file
// shorter than expected makes at() throw, so the test fails instead of reading past the end.
// Big-endian 00 00 00 26 gives 38: the last byte is shifted by 0, the first by 24.
uint64_t numberAt(const std::vector<unsigned char> &b, size_t at, int bytes, bool big)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++)
        v |= uint64_t(b.at(at + i)) << (8 * (big ? bytes - 1 - i : i));
    return v;
}

// The file is read while the writer is still open, so a complete header has to reach the disk
// during opening, before any audio is written.
TEST_F(OAudioFileTest, WaveHeaderAtOpening)
{
    for (const bool big : {false, true})
    {
        const std::string p = path("h.wav");
        OAudioFile out(p, BaseAudioFile::kFileTypeWAVE, BaseAudioFile::kPCMInt16, 2, 48000.0,
                       big ? BaseAudioFile::kEndianBig : BaseAudioFile::kEndianLittle);
        ASSERT_TRUE(out.isOpen());
        EXPECT_EQ(out.getErrorFlags(), 0);
        // 12 bytes of container header, 24 of "fmt " chunk (8 + 16) and 8 of "data" chunk header.
        EXPECT_EQ(out.getPCMOffset(), 44u);
        // Equals the size field of an empty file: 44 less the 8 bytes of the container's tag and
        // size.
        EXPECT_EQ(out.getHeaderSize(), 36u);
        EXPECT_EQ(out.getPosition(), 0u);
        Bytes expected(big);
        expected.tag(big ? "RIFX" : "RIFF").u32(36).tag("WAVE").tag("fmt ").u32(16).u16(1).u16(2).u32(48000);
        // Bytes per second are 48000 x 4, where 4 is the frame size: 2 channels of 2 bytes. The
        // data size is 0 until something is written.
        expected.u32(192000).u16(4).u16(16).tag("data").u32(0);
        EXPECT_EQ(readFile(p), expected.data) << big;
    }
}

// Both writers stay open while their files are read back, so the sizes must be current after a
// write and not only after closing.
TEST_F(OAudioFileTest, WaveSizesAfterWrites)
{
    const std::string p = path("s.wav");
    OAudioFile stereo(p, BaseAudioFile::kFileTypeWAVE, BaseAudioFile::kPCMInt16, 2, 48000.0);
    const float frames[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    ASSERT_TRUE(stereo.writeInterleaved(frames, 3));
    EXPECT_EQ(stereo.getFrames(), 3u);
    std::vector<unsigned char> b = readFile(p);
    // 44 bytes of header and 3 frames of 4 bytes. The container size is 56 - 8 = 48 and the data
    // size 3 x 4 = 12.
    EXPECT_EQ(b.size(), 56u);
    EXPECT_EQ(numberAt(b, 4, 4, false), 48u);
    EXPECT_EQ(numberAt(b, 40, 4, false), 12u);

    const std::string q = path("m.wav");
    // One channel of one byte per sample makes an odd data length possible, which brings in the
    // pad byte.
    OAudioFile mono(q, BaseAudioFile::kFileTypeWAVE, BaseAudioFile::kPCMInt8, 1, 8000.0);
    const double samples[3] = {0.0, -1.0, 1.0};
    ASSERT_TRUE(mono.writeInterleaved(samples, 3));
    b = readFile(q);
    ASSERT_EQ(b.size(), 48u);   // 44 + 3 + the pad byte
    // The container size counts the pad byte (48 - 8), while the data size below it does not.
    EXPECT_EQ(numberAt(b, 4, 4, false), 40u);
    EXPECT_EQ(numberAt(b, 40, 4, false), 3u);
    EXPECT_EQ(b[44], 128);   // unsigned 8-bit: 0.0
    EXPECT_EQ(b[45], 0);     // -1.0
    EXPECT_EQ(b[46], 255);   // 1.0 limited to 127
    EXPECT_EQ(b[47], 0);     // pad
    // The next write goes over the pad byte.
    ASSERT_TRUE(mono.writeInterleaved(samples, 3));
    b = readFile(q);
    // Six samples are an even length, so no pad follows: 44 + 6 = 50. Had the old pad been kept,
    // the second block would start one byte late and byte 47 would be 0, not 128.
    EXPECT_EQ(b.size(), 50u);
    EXPECT_EQ(numberAt(b, 4, 4, false), 42u);
    EXPECT_EQ(b[47], 128);
}

TEST_F(OAudioFileTest, AifcHeaderAndSizes)
{
    const std::string p = path("h.aifc");
    OAudioFile out(p, BaseAudioFile::kFileTypeAIFC, BaseAudioFile::kPCMInt24, 1, 44100.0);
    ASSERT_TRUE(out.isOpen());
    // FORM header 12, FVER chunk 12, COMM chunk 8 + 38, then 16 bytes of SSND header including its
    // offset and block size fields.
    EXPECT_EQ(out.getPCMOffset(), 86u);
    EXPECT_EQ(out.getHeaderSize(), 78u);
    Bytes expected(true);
    // The COMM size of 38 is 2 for channels, 4 for frames, 2 for bits, 10 for the rate, 4 for the
    // compression type and 16 for its name.
    expected.tag("FORM").u32(78).tag("AIFC").tag("FVER").u32(4).u32(0xA2805140).tag("COMM").u32(38);
    expected.u16(1).u32(0).u16(24).raw(rate44100()).tag("NONE").u8(14);
    for (const char c : std::string("not compressed"))
        expected.u8(uint8_t(c));
    // The name takes a length byte and 14 characters, 15 in all, so a zero byte makes it even. The
    // SSND size starts at 8 because it counts the offset and block size fields even without audio.
    expected.u8(0).tag("SSND").u32(8).u32(0).u32(0);
    ASSERT_EQ(readFile(p), expected.data);

    std::vector<double> ten(10, 0.25);
    ASSERT_TRUE(out.writeInterleaved(ten.data(), 10));
    const std::vector<unsigned char> b = readFile(p);
    // Ten frames of 3 bytes add 30: the frame count at 34 becomes 10, the SSND size at 74 goes
    // from 8 to 38 and the FORM size from 78 to 108.
    EXPECT_EQ(numberAt(b, 34, 4, true), 10u);
    EXPECT_EQ(numberAt(b, 74, 4, true), 38u);
    EXPECT_EQ(numberAt(b, 4, 4, true), 108u);

    // Float formats carry a longer compression name; AIFF requests write AIFC.
    OAudioFile floats(path("f.aiff"), BaseAudioFile::kFileTypeAIFF, BaseAudioFile::kPCMFloat32, 2, 96000.0);
    EXPECT_EQ(floats.getFileType(), BaseAudioFile::kFileTypeAIFC);
    // Six bytes more than the integer header, as the name field grows from 16 to 22 bytes. The
    // COMM size checked at the end grows by the same 6, from 38 to 44.
    EXPECT_EQ(floats.getPCMOffset(), 92u);
    const std::vector<unsigned char> f = readFile(path("f.aiff"));
    ASSERT_EQ(f.size(), 92u);
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 12), "AIFC");
    EXPECT_EQ(std::string(f.begin() + 50, f.begin() + 54), "fl32");
    EXPECT_EQ(f[54], 21);
    EXPECT_EQ(std::string(f.begin() + 55, f.begin() + 76), "32-bit floating point");
    EXPECT_EQ(numberAt(f, 28, 4, true), 44u);
}

// The value is scaled by 2^(bits - 1), rounded to nearest with halves away from zero, and limited
// to the signed range. At 16 bits 1/65536 scales to 0.5 and gives 1, while -1/131072 scales to
// -0.25 and gives 0. NaN and bit depths outside 1 to 32 give 0.
TEST(OAudioFile, IntegerConversion)
{
    struct Case
    {
        double value;
        uint32_t bits;
        int64_t written;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {1.0, 16, 32767},           {-1.0, 16, -32768},        {0.5, 16, 16384},
        {1.5, 16, 32767},           {-1.5, 16, -32768},        {-1.0 / 131072.0, 16, 0},
        {1.0 / 65536.0, 16, 1},     {-1.0 / 65536.0, 16, -1},  {nan, 16, 0},
        {1.0, 32, 2147483647},      {0.5, 32, 1073741824},     {-1.0, 32, -2147483647 - 1},
        {1.0, 8, 127},              {-1.0, 8, -128},           {1.0, 24, 8388607},
        {-0.5, 24, -4194304},       {1.0, 0, 0},               {1.0, 33, 0},
    };
    // Casting the expected value to 32 unsigned bits requires negative results to be sign-extended
    // over the whole word: -32768 at 16 bits must come back as 0xFFFF8000.
    for (const Case &c : cases)
        EXPECT_EQ(OAudioFile::inputToU32(c.value, c.bits), uint32_t(c.written)) << c.value << " " << c.bits;
}

TEST(OAudioFile, ExtendedNumbersAndPStrings)
{
    struct Case
    {
        double value;
        std::vector<unsigned char> bytes;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The ten bytes are a sign and 15-bit exponent biased by 16383, then a 64-bit mantissa with an
    // explicit leading one. 44100 is 0xAC44 with its top bit at 2^15, so the exponent is 16383 +
    // 15 = 0x400E. One third fills only the 53 bits a double has, leaving the low 11 at zero. NaN
    // is stored like positive infinity.
    const Case cases[] = {
        {44100.0, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {96000.0, {0x40, 0x0F, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
        {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1.0, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {-1.0, {0xBF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {inf, {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        {-inf, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        {std::numeric_limits<double>::quiet_NaN(), {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1.0 / 3.0, {0x3F, 0xFD, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xA8, 0x00}},
    };
    for (const Case &c : cases)
    {
        unsigned char b[10];
        Vexmora::_af_convert_to_ieee_extended(c.value, b);
        EXPECT_EQ(std::vector<unsigned char>(b, b + 10), c.bytes) << c.value;
    }
    // The length is one count byte plus the text, rounded up to even: 1 + 14 gives 16, and the
    // empty string still takes 2. The count byte holds at most 255, so 300 characters are cut to
    // 255 and take 256.
    EXPECT_EQ(Vexmora::lengthAsPString("not compressed"), 16u);
    EXPECT_EQ(Vexmora::lengthAsPString("32-bit floating point"), 22u);
    EXPECT_EQ(Vexmora::lengthAsPString(""), 2u);
    EXPECT_EQ(Vexmora::lengthAsPString("a"), 2u);
    EXPECT_EQ(Vexmora::lengthAsPString(std::string(300, 'x')), 256u);
}

// What the reader gives for a value the writer wrote: integers quantised, left-aligned into 32
// bits and scaled by 271/256 x 2^-31; floats as stored.
double expectedReadBack(double v, BaseAudioFile::PCMFormat format)
{
    if (format == BaseAudioFile::kPCMFloat32)
        return double(float(v));
    if (format == BaseAudioFile::kPCMFloat64)
        return v;
    const int bits = BaseAudioFile::findBitDepth(format);
    const double full = std::ldexp(1.0, bits - 1);
    // Clamping comes before rounding so that the product stays in range. Positive full scale has
    // no code of its own, hence the limit of full - 1: at 16 bits 1.0 gives 32767, but -1.0 gives
    // -32768.
    const int64_t q = std::min<int64_t>(std::llround(std::clamp(v, -1.0, 1.0) * full), int64_t(full) - 1);
    // The shift is done unsigned because q may be negative. At 16 bits 0.5 is 16384, which becomes
    // 2^30 and reads back as 0.5 x 271/256.
    return double(int32_t(uint32_t(q) << (32 - bits))) * kScale;
}

TEST_F(OAudioFileTest, RoundTripEveryContainerFormatAndByteOrder)
{
    // The fixed seed gives the same input on each run, so a reported value index can be
    // reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    constexpr uint32_t kFrames = 1500;   // more than one read block
    std::vector<double> in(kFrames * 3);
    for (double &v : in)
        v = uniform(rng);
    // Full scale, values beyond it and values near zero. Integer formats limit 1.5 and -2.0 while
    // float formats keep them; 1e-9 rounds to 0 up to 24 bits but to 2 at 32 bits.
    const double specials[] = {0.0, 1.0, -1.0, 0.5, -0.5, 1.5, -2.0, 1e-9, -1e-9};
    std::copy(std::begin(specials), std::end(specials), in.begin());

    for (const auto type : {BaseAudioFile::kFileTypeWAVE, BaseAudioFile::kFileTypeAIFC})
        for (int f = 0; f <= 5; f++)
            for (const auto order : {BaseAudioFile::kEndianLittle, BaseAudioFile::kEndianBig})
            {
                const auto format = static_cast<BaseAudioFile::PCMFormat>(f);
                const std::string label = std::to_string(type) + "/" + std::to_string(f) + "/" + std::to_string(order);
                // The name has no extension, so the reader can tell the container only from the
                // contents. All combinations reuse this path, each opening replacing the previous
                // file.
                const std::string p = path("rt");
                {
                    // The inner scope destroys the writer before the reader opens the file.
                    OAudioFile out(p, type, format, 3, 44100.0, order);
                    ASSERT_TRUE(out.isOpen()) << label;
                    // In two writes, float then double input.
                    std::vector<float> head(in.begin(), in.begin() + 300);
                    ASSERT_TRUE(out.writeInterleaved(head.data(), 100)) << label;
                    // The count is in frames but the pointer moves in samples: 100 frames of 3
                    // channels are the 300 values already written.
                    ASSERT_TRUE(out.writeInterleaved(in.data() + 300, kFrames - 100)) << label;
                    EXPECT_EQ(out.getErrorFlags(), 0) << label;
                }
                IAudioFile r(p);
                ASSERT_EQ(r.getErrorFlags(), 0) << label;
                EXPECT_EQ(r.getFileType(), type) << label;
                EXPECT_EQ(r.getPCMFormat(), format) << label;
                EXPECT_EQ(r.getChannels(), 3) << label;
                EXPECT_EQ(r.getFrames(), kFrames) << label;
                EXPECT_EQ(r.getSamplingRate(), 44100.0) << label;
                // AIFC floats are big-endian whatever was asked; little-endian AIFC integers are "sowt".
                const bool aifcFloat = type == BaseAudioFile::kFileTypeAIFC && f >= 4;
                EXPECT_EQ(r.getAudioEndianness(), aifcFloat ? BaseAudioFile::kEndianBig : order) << label;

                std::vector<double> back(in.size());
                r.readInterleaved(back.data(), kFrames);
                for (size_t i = 0; i < in.size(); i++)
                {
                    // The first 300 values went in as floats.
                    const double v = i < 300 ? double(float(in[i])) : in[i];
                    // The comparison is exact, with no tolerance, since both sides go through the
                    // same quantisation. ASSERT stops at the first difference rather than
                    // reporting thousands.
                    ASSERT_EQ(back[i], expectedReadBack(v, format)) << label << " value " << i;
                }
            }
}

TEST_F(OAudioFileTest, ChannelWrites)
{
    const std::string p = path("c.wav");
    std::vector<float> ramp(100);
    // Steps of 1/128 are exact in 16 bits (256 codes each) and the last value, 99/128, stays below
    // full scale, so neither rounding nor limiting plays a part.
    for (int i = 0; i < 100; i++)
        ramp[i] = float(i) / 128.0f;
    {
        OAudioFile out(p, BaseAudioFile::kFileTypeWAVE, BaseAudioFile::kPCMInt16, 2, 44100.0);
        // Writing the second channel of an empty file creates whole frames; the first channel must
        // then read as silence.
        ASSERT_TRUE(out.writeChannel(ramp.data(), 100, 1));
        EXPECT_EQ(out.getFrames(), 100u);
        EXPECT_EQ(out.getPosition(), 100u);
        // A refused channel returns false without raising an error flag, so the return value is
        // the only sign of it.
        EXPECT_FALSE(out.writeChannel(ramp.data(), 100, 2));   // no third channel
        EXPECT_EQ(out.getErrorFlags(), 0);
    }
    IAudioFile r(p);
    ASSERT_EQ(r.getErrorFlags(), 0);
    ASSERT_EQ(r.getFrames(), 100u);
    std::vector<float> left(100), right(100);
    r.readChannel(left.data(), 100, 0);
    // Reading a channel moves the position past its frames, so the second read must start again
    // from frame 0.
    r.seek(0);
    r.readChannel(right.data(), 100, 1);
    for (int i = 0; i < 100; i++)
    {
        EXPECT_EQ(left[i], 0.0f) << i;
        EXPECT_EQ(right[i], float(expectedReadBack(ramp[i], BaseAudioFile::kPCMInt16))) << i;
    }

    // Over existing frames a channel write leaves the other channel alone; a mono channel write is
    // a plain write.
    const std::string q = path("o.aifc");
    {
        OAudioFile out(q, BaseAudioFile::kFileTypeAIFC, BaseAudioFile::kPCMFloat32, 2, 44100.0);
        const float both[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        ASSERT_TRUE(out.writeInterleaved(both, 4));
        // From frame 1, two frames of channel 0 are samples 2 and 4 of the interleaved data. The
        // position ends at 3 and the length stays 4, as nothing goes beyond the existing frames.
        out.seek(1);
        const float zeros[2] = {-1, -2};
        ASSERT_TRUE(out.writeChannel(zeros, 2, 0));
        EXPECT_EQ(out.getFrames(), 4u);
        EXPECT_EQ(out.getPosition(), 3u);
    }
    IAudioFile o(q);
    float got[8];
    o.readInterleaved(got, 4);
    const float want[8] = {1, 2, -1, 4, -2, 6, 7, 8};
    EXPECT_TRUE(std::equal(got, got + 8, want));
}

// Channel writes of tens of thousands of frames go through the writer's block buffer many blocks
// at a time: overlapping writes of three channels from different frames, one extending the data,
// give the frames an interleaved write of the same values gives, and unwritten samples stay 0.
TEST_F(OAudioFileTest, ChannelWritesAcrossBlocksMatchTheFrames)
{
    struct Span
    {
        uint16_t channel;
        uint32_t first, frames;
    };
    // The third span extends the data from 40000 to 60000 frames; the last rewrites frames 39990
    // to 39996 of channel 0. Channel 1 stays 0 before frame 5000 and from frame 35000 on.
    const Span spans[] = {{0, 0, 40000}, {1, 5000, 30000}, {2, 20000, 40000}, {0, 39990, 7}};
    const uint32_t total = 60000;
    std::vector<double> expected(size_t(total) * 3, 0.0);
    for (const BaseAudioFile::PCMFormat format : {BaseAudioFile::kPCMInt24, BaseAudioFile::kPCMFloat64})
    {
        const std::string p = path("blocks.wav");
        {
            OAudioFile out(p, BaseAudioFile::kFileTypeWAVE, format, 3, 48000.0);
            for (const Span &span : spans)
            {
                std::vector<double> values(span.frames);
                for (uint32_t i = 0; i < span.frames; i++)
                {
                    // The value depends on frame, channel and starting frame, so a block written
                    // to the wrong place or channel shows up as a mismatch.
                    values[i] = std::sin(0.001 * (i + 1) * (span.channel + 1) + span.first);
                    // Filled in the order of the writes, so where spans overlap the later value
                    // wins here as it must in the file.
                    expected[size_t(span.first + i) * 3 + span.channel] = expectedReadBack(values[i], format);
                }
                out.seek(span.first);
                ASSERT_TRUE(out.writeChannel(values.data(), span.frames, span.channel));
                // The position follows the span just written, not the end of the data: after the
                // last span it is 39997 although the file has 60000 frames.
                EXPECT_EQ(out.getPosition(), span.first + span.frames);
            }
            EXPECT_EQ(out.getFrames(), total);
            EXPECT_EQ(out.getErrorFlags(), 0);
        }
        IAudioFile in(p);
        ASSERT_EQ(in.getErrorFlags(), 0);
        ASSERT_EQ(in.getFrames(), total);
        std::vector<double> got(expected.size());
        in.readInterleaved(got.data(), total);
        // Differences are counted, so a fault across 180000 samples gives one failure message.
        size_t mismatches = 0;
        for (size_t i = 0; i < got.size(); i++)
            mismatches += got[i] != expected[i];
        EXPECT_EQ(mismatches, 0u) << BaseAudioFile::findBitDepth(format) << " bits";
    }
}

TEST_F(OAudioFileTest, NaNIsWrittenAsZeroInIntegerFormats)
{
    const std::string p = path("n.wav");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double in[2] = {nan, -nan};
    {
        OAudioFile out(p, BaseAudioFile::kFileTypeWAVE, BaseAudioFile::kPCMInt24, 2, 44100.0);
        ASSERT_TRUE(out.writeInterleaved(in, 1));
    }
    const std::vector<unsigned char> b = readFile(p);
    // One frame of two 3-byte samples follows the 44-byte header, and both signs of NaN must give
    // zero bytes.
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 44, b.end()), std::vector<unsigned char>(6, 0));
    {
        OAudioFile out(p, BaseAudioFile::kFileTypeWAVE, BaseAudioFile::kPCMFloat64, 1, 44100.0);
        ASSERT_TRUE(out.writeInterleaved(in, 1));
    }
    IAudioFile r(p);
    double back = 0.0;
    r.readInterleaved(&back, 1);
    EXPECT_TRUE(std::isnan(back));   // floats are not touched
}

TEST_F(OAudioFileTest, RefusedRequests)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char *name;
        BaseAudioFile::FileType type;
        // Held as a plain integer so that the table can list values outside the enumeration; the
        // cast happens at the call.
        int32_t format;
        uint16_t channels;
        double rate;
    };
    const Case cases[] = {
        {"format 6", BaseAudioFile::kFileTypeWAVE, 6, 2, 44100.0},
        {"format -1", BaseAudioFile::kFileTypeAIFC, -1, 2, 44100.0},
        {"0 channels", BaseAudioFile::kFileTypeWAVE, 1, 0, 44100.0},
        {"0 channels AIFC", BaseAudioFile::kFileTypeAIFC, 1, 0, 44100.0},
        {"rate 0", BaseAudioFile::kFileTypeWAVE, 1, 2, 0.0},
        {"rate NaN", BaseAudioFile::kFileTypeAIFC, 1, 2, nan},
        {"rate -1", BaseAudioFile::kFileTypeAIFC, 1, 2, -1.0},
        {"rate inf", BaseAudioFile::kFileTypeAIFC, 1, 2, std::numeric_limits<double>::infinity()},
        {"WAVE rate 2^32", BaseAudioFile::kFileTypeWAVE, 1, 2, 4294967296.0},
    };
    for (const Case &c : cases)
    {
        const std::string p = path("r");
        OAudioFile out;
        EXPECT_FALSE(out.open(p, c.type, static_cast<BaseAudioFile::PCMFormat>(c.format), c.channels, c.rate))
            << c.name;
        EXPECT_FALSE(out.isOpen()) << c.name;
        // Refusal has to come before the file is created, so that a bad request leaves nothing
        // behind.
        EXPECT_FALSE(std::filesystem::exists(p)) << c.name;
    }

    OAudioFile unopenable(path("no/such/folder/x.wav"), BaseAudioFile::kFileTypeWAVE, BaseAudioFile::kPCMInt16, 2,
                          44100.0);
    EXPECT_FALSE(unopenable.isOpen());
    // A path that cannot be opened raises no flag, so a caller has to test isOpen() as well as the
    // error flags.
    EXPECT_EQ(unopenable.getErrorFlags(), 0);

    // A closed writer writes nothing and reports no position or header.
    OAudioFile closed;
    const float one = 0.5f;
    EXPECT_FALSE(closed.writeInterleaved(&one, 1));
    EXPECT_FALSE(closed.writeChannel(&one, 1, 0));
    EXPECT_FALSE(closed.writePCMData(&one, 1));
    EXPECT_FALSE(closed.resize(10));
    EXPECT_FALSE(closed.updateHeader());
    closed.seek(5);
    EXPECT_EQ(closed.getPosition(), 0u);
    EXPECT_EQ(closed.getHeaderSize(), 0u);
    EXPECT_EQ(closed.getErrorFlags(), 0);
}

TEST_F(OAudioFileTest, RawDataAndResize)
{
    const std::string p = path("raw.wav");
    {
        OAudioFile out(p, BaseAudioFile::kFileTypeWAVE, BaseAudioFile::kPCMInt16, 1, 22050.0);
        // Raw data goes to the file without conversion and is counted in frames. As little-endian
        // 16-bit samples these bytes are 0x4000 and 0xC000, that is 16384 and -16384, or 0.5 and
        // -0.5.
        const unsigned char pcm[4] = {0x00, 0x40, 0x00, 0xC0};
        ASSERT_TRUE(out.writePCMData(pcm, 2));
        // Lengthening from 2 to 5 frames adds silence, which the reader confirms below.
        ASSERT_TRUE(out.resize(5));
        EXPECT_EQ(out.getPosition(), 2u);   // resize keeps the write position
        ASSERT_TRUE(out.resize(3));         // already long enough
        out.seek(5);
        ASSERT_TRUE(out.updateHeader());
        EXPECT_EQ(out.getFrames(), 5u);
    }
    IAudioFile r(p);
    ASSERT_EQ(r.getFrames(), 5u);
    double v[5];
    r.readInterleaved(v, 5);
    // The reader's scale of 271/256 applies to integer formats, so 0.5 comes back as 0.529296875.
    EXPECT_EQ(v[0], 0.5 * 271.0 / 256.0);
    EXPECT_EQ(v[1], -0.5 * 271.0 / 256.0);
    EXPECT_EQ(v[2], 0.0);
    EXPECT_EQ(v[4], 0.0);
}

// Exits with 0 when, with files limited to 200 bytes, the header went out but a longer write
// reported its failure.
void writeWithLimitedFileSize(const std::string &p)
{
    // The default action of this signal would kill the process at the limit; ignored, the write
    // fails with an error the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // The 44-byte header fits within 200 bytes, but 100 frames of 4 bytes would need 444.
    const rlimit limit = {200, 200};
    setrlimit(RLIMIT_FSIZE, &limit);
    OAudioFile out(p, BaseAudioFile::kFileTypeWAVE, BaseAudioFile::kPCMInt16, 2, 44100.0);
    const bool opened = out.isOpen() && out.getErrorFlags() == 0;
    std::vector<float> frames(2 * 100, 0.25f);
    const bool wrote = out.writeInterleaved(frames.data(), 100);
    // The exit code is the only result passed to the parent. The flags must equal the write error
    // exactly, so an additional flag also counts as failure.
    std::exit(opened && !wrote && out.getErrorFlags() == BaseAudioFile::kErrFileCouldntWrite ? 0 : 1);
}

// A write that the file system refuses after opening is reported: false and flag 512.
TEST_F(OAudioFileTest, FailedWritesAreReported)
{
    const std::string p = path("limit.wav");
    // The death test runs the function in a child process, which keeps the lowered limit and the
    // ignored signal away from the other tests.
    EXPECT_EXIT(writeWithLimitedFileSize(p), ::testing::ExitedWithCode(0), "");

    // This Linux device accepts opening but fails writes as if the disk were full; systems without
    // it skip this part.
    if (std::filesystem::exists("/dev/full"))
    {
        OAudioFile full("/dev/full", BaseAudioFile::kFileTypeAIFC, BaseAudioFile::kPCMInt16, 1, 44100.0);
        EXPECT_TRUE(full.isOpen());
        // The header write fails, yet the writer stays open, so isOpen() alone does not show that
        // the header reached the file.
        EXPECT_EQ(full.getErrorFlags(), BaseAudioFile::kErrFileCouldntWrite);
    }
}

}   // namespace
