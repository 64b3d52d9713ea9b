// Fixtures for the audio-file tests: a small byte writer for hand-made WAVE/AIFF files and a
// temporary folder per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace audiofile_test
{

// Bytes appended in a chosen byte order.
struct Bytes
{
    std::vector<unsigned char> data;
    bool big = false;   // byte order of the numbers

    explicit Bytes(bool bigEndian = false) : big(bigEndian) {}

    Bytes &tag(const char *t)
    {
        data.insert(data.end(), t, t + 4);
        return *this;
    }
    Bytes &number(uint64_t v, int bytes)
    {
        for (int i = 0; i < bytes; i++)
            data.push_back(uint8_t(v >> (8 * (big ? bytes - 1 - i : i))));
        return *this;
    }
    Bytes &u8(uint64_t v) { return number(v, 1); }
    Bytes &u16(uint64_t v) { return number(v, 2); }
    Bytes &u24(uint64_t v) { return number(v, 3); }
    Bytes &u32(uint64_t v) { return number(v, 4); }
    Bytes &raw(const std::vector<unsigned char> &b)
    {
        data.insert(data.end(), b.begin(), b.end());
        return *this;
    }
    Bytes &raw(const Bytes &b) { return raw(b.data); }
    // A chunk: id, size (the body's, or `size` when given), body, and a pad byte after an odd
    // body unless pad is false.
    Bytes &chunk(const char *id, const Bytes &body, bool pad = true, int64_t size = -1)
    {
        tag(id);
        u32(size >= 0 ? uint64_t(size) : body.data.size());
        raw(body);
        if (pad && body.data.size() % 2)
            data.push_back(0);
        return *this;
    }
    Bytes &truncate(size_t n)
    {
        data.resize(std::min(n, data.size()));
        return *this;
    }
    size_t size() const { return data.size(); }
};

// "RIFF"/"RIFX"/"FORM" + size + form type + chunks.
inline Bytes container(const char *id, const char *form, const Bytes &chunks)
{
    Bytes c(chunks.big);
    c.tag(id).u32(4 + chunks.size()).tag(form).raw(chunks);
    return c;
}

// The 16-byte body of a WAVE "fmt " chunk.
inline Bytes waveFmt(bool big, uint64_t tag, uint64_t channels, uint64_t rate, uint64_t bits)
{
    Bytes f(big);
    const uint64_t frame = channels * (bits / 8);
    f.u16(tag).u16(channels).u32(rate).u32(rate * frame).u16(frame).u16(bits);
    return f;
}

// A whole WAVE file: fmt, then data.
inline Bytes waveFile(bool big, uint64_t tag, uint64_t channels, uint64_t rate, uint64_t bits, const Bytes &samples)
{
    Bytes chunks(big);
    chunks.chunk("fmt ", waveFmt(big, tag, channels, rate, bits)).chunk("data", samples);
    return container(big ? "RIFX" : "RIFF", "WAVE", chunks);
}

// 44100 Hz as an 80-bit extended number.
inline std::vector<unsigned char> rate44100()
{
    return {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
}

// The body of a COMM chunk; `compression` (4 characters) and a one-byte-name string for AIFC.
inline Bytes comm(uint64_t channels, uint64_t frames, uint64_t bits, const std::vector<unsigned char> &rate,
                  const char *compression = nullptr)
{
    Bytes c(true);
    c.u16(channels).u32(frames).u16(bits).raw(rate);
    if (compression)
        c.tag(compression).u8(0).u8(0);
    return c;
}

// The body of an SSND chunk: data offset, block size 0, `offset` filler bytes, samples.
inline Bytes ssnd(uint32_t offset, const Bytes &samples)
{
    Bytes s(true);
    s.u32(offset).u32(0);
    for (uint32_t i = 0; i < offset; i++)
        s.u8(0xEE);
    s.raw(samples);
    return s;
}

inline Bytes fver(uint32_t version = 0xA2805140)
{
    Bytes v(true);
    v.u32(version);
    return v;
}

inline void writeFile(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data.data()), std::streamsize(bytes.data.size()));
}

inline std::vector<unsigned char> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets its own folder (tests run as separate processes, possibly in parallel).
class TempDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        mDir = std::filesystem::temp_directory_path() /
               ("brisamund-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                std::to_string(getpid()));
        std::error_code ec;
        std::filesystem::create_directories(mDir, ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
    }
    std::string path(const std::string &name) const { return (mDir / name).string(); }

    std::filesystem::path mDir;
};

// The reader's integer scale: 271/256 x 2^-31.
constexpr double kScale = 271.0 / 549755813888.0;

}   // namespace audiofile_test
