/*
 * Writes sample data into a WAVE or AIFC container and keeps the header in step with it. Opening
 * puts down a header with zero sizes and stores where the samples begin; that PCM offset doubles
 * as the sign that a header exists, and the seek, position and write methods test it. A write of
 * samples encodes values into a block, sends it out, then lets the header update derive the frame
 * count from the stream position, so the stream must stand right after the last written frame at
 * that point. Failures gather in a bool that ends in report(), which turns false into the error
 * flag. The single fstream serves both reading and writing, so each switch between them goes
 * through a seek.
 */
#include "dsp/OAudioFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace Vexmora
{

namespace
{
// 12 bytes of RIFF id, size and "WAVE", 8 + 16 of the "fmt " chunk and 8 of the "data" chunk
// header.
constexpr uint64_t kWaveHeaderBytes = 44;
constexpr uint64_t kMaxU32 = std::numeric_limits<uint32_t>::max();
// Size of the block buffer of a one-channel write, at least one frame [bytes].
constexpr size_t kChannelBlockBytes = 65536;

// The low n bytes of value in the byte order.
void storeUInt(uint64_t value, size_t n, BaseAudioFile::Endianness order, unsigned char *out)
{
    // For value 0x0102 and n = 2, big-endian shifts by 8 then 0 and stores 01 02; little-endian
    // shifts by 0 then 8 and stores 02 01.
    for (size_t i = 0; i < n; i++)
        out[i] = uint8_t(value >> (8 * (order == BaseAudioFile::kEndianBig ? n - 1 - i : i)));
}

uint32_t saturateU32(double value)
{
    // The negated comparison catches NaN as well as zero and negatives. Both limits are needed
    // because converting a double outside the range of uint32_t is undefined.
    if (!(value > 0.0))
        return 0;
    return value >= double(kMaxU32) ? uint32_t(kMaxU32) : uint32_t(value);
}
}   // namespace

uint32_t lengthAsPString(const std::string &text)
{
    const uint32_t length = uint32_t(std::min<size_t>(text.size(), 255));
    // Count byte plus text, rounded up to even: 14 characters give 16 (one pad byte), 21
    // characters give 22 (no pad). putPString must write exactly this many bytes, since chunk
    // sizes and the PCM offset are computed from it.
    return (length + 2) & ~uint32_t(1);
}

void _af_convert_to_ieee_extended(double value, unsigned char *bytes)
{
    uint32_t sign = 0;
    if (value < 0)
    {
        sign = 0x8000;
        value = -value;
    }
    uint32_t exponent = 0, hi = 0, lo = 0;
    if (value != 0)
    {
        int e = 0;
        // frexp gives value = m * 2^e with m in [0.5, 1). Infinity and NaN come back as they are
        // and fail the m < 1 test below.
        double m = std::frexp(value, &e);
        if (e > 16384 || !(m < 1))   // beyond the format, infinity or NaN
            exponent = sign | 0x7FFF;
        else
        {
            // The format's bias is 16383 for a mantissa in [1, 2); m is half of that, hence 16382.
            // For 48000, m = 0.732421875 and e = 16, so the exponent is 16398 (0x400E) and the
            // upper mantissa word 0xBB800000.
            e += 16382;
            if (e < 0)
            {
                m = std::ldexp(m, e);
                e = 0;
            }
            exponent = uint32_t(e) | sign;
            // The 64-bit mantissa is taken in two halves: the integer part after scaling by 2^32
            // is the upper word, and the remainder scaled again gives the lower one. The leading 1
            // is stored explicitly in this format.
            m = std::ldexp(m, 32);
            const double high = std::floor(m);
            hi = uint32_t(high);
            m = std::ldexp(m - high, 32);
            lo = uint32_t(std::floor(m));
        }
    }
    else
        exponent = sign;
    bytes[0] = uint8_t(exponent >> 8);
    bytes[1] = uint8_t(exponent);
    for (int i = 0; i < 4; i++)
    {
        bytes[2 + i] = uint8_t(hi >> (24 - 8 * i));
        bytes[6 + i] = uint8_t(lo >> (24 - 8 * i));
    }
}

OAudioFile::OAudioFile() = default;

OAudioFile::OAudioFile(const std::string &path, FileType type, PCMFormat format, uint16_t channels, double rate)
{
    (void)open(path, type, format, channels, rate);   // the outcome is in isOpen() and the flags
}

OAudioFile::OAudioFile(const std::string &path, FileType type, PCMFormat format, uint16_t channels, double rate,
                       Endianness endianness)
{
    (void)open(path, type, format, channels, rate, endianness);   // the outcome is in isOpen() and the flags
}

OAudioFile::~OAudioFile()
{
    close();
}

bool OAudioFile::open(const std::string &path, FileType type, PCMFormat format, uint16_t channels, double rate)
{
    return open(path, type, format, channels, rate, type == kFileTypeWAVE ? kEndianLittle : kEndianBig);
}

bool OAudioFile::open(const std::string &path, FileType type, PCMFormat format, uint16_t channels, double rate,
                      Endianness endianness)
{
    // Comes before the checks, so a refused request still leaves the previous file closed.
    close();
    const bool wave = type == kFileTypeWAVE;
    if (findBitDepth(format) == 0 || channels == 0 || !std::isfinite(rate) || rate <= 0.0 ||
        (wave && rate >= double(kMaxU32) + 1.0))
        return false;

    // Read access is needed by writeOneChannel, which reads frames back; trunc creates the file or
    // empties an existing one.
    mFile.open(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    mFile.clear();
    mFile.seekp(0);
    if (!mFile.is_open() || positionInternal() != 0)
        return false;

    const Endianness order = endianness == kEndianBig ? kEndianBig : kEndianLittle;
    // Every container but WAVE is written as AIFC, whose header is big-endian and whose float
    // types ("fl32", "fl64") mean big-endian samples.
    setFileType(wave ? kFileTypeWAVE : kFileTypeAIFC);
    setPCMFormat(format);
    setHeaderEndianness(wave ? order : kEndianBig);
    setAudioEndianness(!wave && findNumberFormat(format) == kNumberFloat ? kEndianBig : order);
    setSamplingRate(rate);
    setChannels(channels);
    setFrames(0);
    // Zero means "no header" to hasHeader() until the header writer sets the real offset.
    setPCMOffset(0);

    const bool written = wave ? writeWaveHeader() : writeAIFCHeader();
    // The position check proves that the computed PCM offset matches the bytes actually put out,
    // and that the stream stands at frame 0 for the first write.
    return report(written && flushInternal() && positionInternal() == int64_t(getPCMOffset()));
}

void OAudioFile::close()
{
    if (mFile.is_open())
        mFile.close();
    // A failing close sets the stream's fail bit; clearing it keeps that state from the next file.
    mFile.clear();
    BaseAudioFile::close();
}

bool OAudioFile::isOpen() const
{
    return mFile.is_open();
}

void OAudioFile::seek(uint32_t frame)
{
    // The product is formed in 64 bits because a frame number times the frame size can pass 4 GiB.
    if (hasHeader())
        (void)report(seekInternal(getPCMOffset() + uint64_t(frame) * getFrameByteCount()));   // kept in the flags
}

uint32_t OAudioFile::getPosition()
{
    const uint64_t frameBytes = getFrameByteCount();
    const int64_t position = positionInternal();
    if (!hasHeader() || frameBytes == 0 || position < 0 || uint64_t(position) < getPCMOffset())
        return 0;
    // Rounds down inside a frame: with offset 44 and 4-byte frames, byte 1046 is frame 250.
    const uint64_t frame = (uint64_t(position) - getPCMOffset()) / frameBytes;
    return uint32_t(std::min(frame, kMaxU32));
}

uint64_t OAudioFile::getHeaderSize() const
{
    return hasHeader() ? getPCMOffset() - 8 : 0;
}

bool OAudioFile::writeInterleaved(const float *in, uint32_t frames)
{
    return writeAudio(in, frames, true, 0);
}

bool OAudioFile::writeInterleaved(const double *in, uint32_t frames)
{
    return writeAudio(in, frames, true, 0);
}

bool OAudioFile::writeChannel(const float *in, uint32_t frames, uint16_t channel)
{
    return writeAudio(in, frames, false, channel);
}

bool OAudioFile::writeChannel(const double *in, uint32_t frames, uint16_t channel)
{
    return writeAudio(in, frames, false, channel);
}

bool OAudioFile::writePCMData(const void *data, uint32_t frames)
{
    // The end of the write must fit the 32-bit frame count. The bytes are not converted, so they
    // must already have the file's sample format and byte order.
    if (!isOpen() || !hasHeader() || uint64_t(getPosition()) + frames > kMaxU32)
        return false;
    bool ok = writeInternal(data, size_t(uint64_t(frames) * getFrameByteCount()));
    // The update runs even after a failed write, hence the call to the left of ok.
    ok = updateHeader() && ok;
    return report(flushInternal() && ok);
}

bool OAudioFile::resize(uint32_t frames)
{
    if (!isOpen() || !hasHeader())
        return false;
    if (getFrames() >= frames)
        return true;
    const int64_t position = positionInternal();
    bool ok = position >= 0;
    // Zeros start at the end of the counted frames, not at the write position, so existing samples
    // survive. Going from 100 to 150 frames of 4 bytes writes 200 zero bytes.
    ok = ok && seekInternal(getPCMOffset() + uint64_t(getFrames()) * getFrameByteCount());
    ok = ok && writeZeros(uint64_t(frames - getFrames()) * getFrameByteCount());
    // The caller's position is restored because writeOneChannel starts from it. The frame count is
    // not changed here; updateHeader raises it once the position has moved on.
    ok = ok && seekInternal(uint64_t(position));
    return report(ok);
}

bool OAudioFile::updateHeader()
{
    if (!isOpen() || !hasHeader())
        return false;
    // The current position is taken as the end of the data. Rewriting earlier frames leaves it at
    // or below the known count, and then the header needs no change.
    const uint32_t end = getPosition();
    if (end <= getFrames())
        return true;
    setFrames(end);
    const uint64_t dataBytes = getFrameByteCount() * end;
    const int64_t position = positionInternal();
    bool ok = position >= 0;

    // An odd data size is followed by a pad byte; the next write of samples overwrites it.
    const uint64_t pad = dataBytes & 1;
    // Has to come before the seeks below, while the stream still stands right after the last
    // sample.
    if (pad)
        ok = putUInt(0, 1, kEndianBig) && ok;
    // Beyond 4 GiB the size fields cannot describe the data: they stay at their largest value and
    // the update reports the failure.
    const uint64_t containerBytes = getPCMOffset() + dataBytes + pad - 8;
    // The SSND chunk size also counts its 8 bytes of data offset and block size. For 1000 frames
    // of 4 bytes, WAVE stores 4000 here and 4036 for the container; AIFC stores 4008.
    const uint64_t chunkBytes = getFileType() == kFileTypeWAVE ? dataBytes : dataBytes + 8;
    ok = ok && containerBytes <= kMaxU32;
    const Endianness order = getHeaderEndianness();
    ok = seekInternal(4) && putUInt(std::min(containerBytes, kMaxU32), 4, order) && ok;
    if (getFileType() == kFileTypeWAVE)
        ok = seekInternal(getPCMOffset() - 4) && putUInt(std::min(chunkBytes, kMaxU32), 4, order) && ok;
    else
    {
        // Byte 34 is the frame count in COMM: 12 bytes of FORM header, 12 of FVER, 8 of COMM
        // header and 2 of channel count precede it. The SSND size lies 12 bytes before the
        // samples, ahead of the two 4-byte fields.
        ok = seekInternal(34) && putUInt(getFrames(), 4, kEndianBig) && ok;
        ok = seekInternal(getPCMOffset() - 12) && putUInt(std::min(chunkBytes, kMaxU32), 4, kEndianBig) && ok;
    }
    // Goes back to the end of the samples, before any pad byte, so that the next write continues
    // there.
    ok = position >= 0 && seekInternal(uint64_t(position)) && ok;
    return report(ok);
}

const char *OAudioFile::getCompressionTag(PCMFormat format, Endianness audioEndianness)
{
    switch (format)
    {
    case kPCMFloat32: return "fl32";
    case kPCMFloat64: return "fl64";
    default: return audioEndianness == kEndianLittle ? "sowt" : "NONE";
    }
}

const char *OAudioFile::getCompressionString(PCMFormat format)
{
    switch (format)
    {
    case kPCMFloat32: return "32-bit floating point";
    case kPCMFloat64: return "64-bit floating point";
    default: return "not compressed";
    }
}

uint32_t OAudioFile::inputToU32(double value, uint32_t bits)
{
    if (bits == 0 || bits > 32)
        return 0;
    // Must precede the clamp, which lets NaN through; converting NaN to an integer is undefined.
    if (std::isnan(value))
        value = 0.0;
    value = std::clamp(value, -1.0, 1.0);
    const double full = std::ldexp(1.0, int(bits) - 1);
    // With 16 bits full is 32768: 0.5 gives 16384, -1.0 gives -32768, and 1.0 would give 32768,
    // which the limit brings to 32767.
    const double rounded = std::min(std::round(value * full), full - 1.0);
    return uint32_t(int64_t(rounded));
}

// Samples --------------------------------------------------------------------------------------

template <typename T>
bool OAudioFile::writeAudio(const T *in, uint32_t frames, bool interleaved, uint16_t channel)
{
    const uint16_t channels = getChannels();
    if (!isOpen() || !hasHeader() || (!interleaved && channel >= channels))
        return false;
    const uint64_t start = getPosition();
    if (start + frames > kMaxU32)
        return false;
    if (frames == 0)
        return true;

    bool ok = true;
    // With a single channel the samples are contiguous, so the read-back path is not needed.
    if (interleaved || channels == 1)
    {
        // Converted in blocks so that each block is one write.
        const size_t byteDepth = getByteDepth();
        unsigned char block[8192];
        // Whole samples only, so none is split between blocks: 2730 samples for a 3-byte depth.
        const size_t perBlock = sizeof block / byteDepth;
        const uint64_t count = uint64_t(frames) * (interleaved ? channels : 1);
        for (uint64_t done = 0; done < count && ok;)
        {
            const size_t n = size_t(std::min<uint64_t>(perBlock, count - done));
            for (size_t i = 0; i < n; i++)
                encode(double(in[done + i]), block + i * byteDepth);
            ok = writeInternal(block, n * byteDepth);
            done += n;
        }
    }
    else
    {
        // Every frame must exist before a channel's samples go into it.
        ok = resize(uint32_t(start + frames)) && writeOneChannel(in, frames, channel);
    }
    // Both paths leave the stream after the last frame written, which is what updateHeader
    // measures.
    ok = updateHeader() && ok;
    return report(flushInternal() && ok);
}

template <typename T>
bool OAudioFile::writeOneChannel(const T *in, uint32_t frames, uint16_t channel)
{
    // The other channels' bytes stay as they are: each block of whole frames is read, the channel's
    // samples put in, and the block written back, two seeks per block rather than per sample.
    const size_t byteDepth = getByteDepth();
    const size_t frameBytes = size_t(getFrameByteCount());
    // Stereo 16-bit gives 16384 frames per block. A frame larger than the block size still gets a
    // block of one frame.
    const size_t blockFrames = std::max<size_t>(1, kChannelBlockBytes / frameBytes);
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[blockFrames * frameBytes]);
    if (!block)
    {
        setErrorBit(kErrMemCouldNotAllocate);
        return false;
    }
    const int64_t first = positionInternal();
    bool ok = first >= 0;
    for (uint32_t done = 0; done < frames && ok;)
    {
        const size_t n = std::min<size_t>(blockFrames, frames - done);
        const uint64_t at = uint64_t(first) + uint64_t(done) * frameBytes;
        // The whole frames must be readable, which the preceding resize ensures. The second seek
        // below returns to the block's start, since the read moved the shared position.
        ok = seekInternal(at) && readInternal(block.get(), n * frameBytes);
        for (size_t i = 0; i < n && ok; i++)
            encode(double(in[done + i]), block.get() + i * frameBytes + size_t(channel) * byteDepth);
        ok = ok && seekInternal(at) && writeInternal(block.get(), n * frameBytes);
        done += uint32_t(n);
    }
    return ok;
}

void OAudioFile::encode(double value, unsigned char *out) const
{
    const Endianness order = getAudioEndianness();
    const PCMFormat format = getPCMFormat();
    uint64_t bits = 0;
    switch (format)
    {
    case kPCMFloat32:
    {
        const float single = float(value);
        // Copies the bit pattern into an integer so that storeUInt can apply the byte order.
        uint32_t b32;
        std::memcpy(&b32, &single, sizeof b32);
        bits = b32;
        break;
    }
    case kPCMFloat64:
        std::memcpy(&bits, &value, sizeof bits);
        break;
    default:
        bits = inputToU32(value, getBitDepth());
        // The shift maps -1.0 to 0, 0.0 to 128 and 1.0 to 255.
        if (format == kPCMInt8 && getFileType() == kFileTypeWAVE)
            bits = (bits + 128) & 0xFF;   // WAVE's 8-bit samples are unsigned
        break;
    }
    // Only the low bytes are stored, so the sign extension of narrower integers drops away.
    storeUInt(bits, getByteDepth(), order, out);
}

// Headers --------------------------------------------------------------------------------------

bool OAudioFile::writeWaveHeader()
{
    const Endianness order = getHeaderEndianness();
    const uint64_t frameBytes = getFrameByteCount();
    bool ok = putTag(order == kEndianBig ? "RIFX" : "RIFF");
    ok = putUInt(kWaveHeaderBytes - 8, 4, order) && ok;
    ok = putTag("WAVE") && ok;
    ok = putChunk("fmt ", 16) && ok;
    // Format code 3 is IEEE float, 1 is integer PCM.
    ok = putUInt(getNumberFormat() == kNumberFloat ? 3 : 1, 2, order) && ok;
    ok = putUInt(getChannels(), 2, order) && ok;
    ok = putUInt(saturateU32(std::trunc(getSamplingRate())), 4, order) && ok;
    ok = putUInt(saturateU32(double(frameBytes) * getSamplingRate()), 4, order) && ok;
    ok = putUInt(std::min<uint64_t>(frameBytes, 0xFFFF), 2, order) && ok;   // WAVE's block alignment is 16-bit
    ok = putUInt(getBitDepth(), 2, order) && ok;
    ok = putChunk("data", 0) && ok;
    // Set even when a put failed, so the header counts as present and the failure shows only in
    // the result and the flag.
    setPCMOffset(kWaveHeaderBytes);
    return ok;
}

bool OAudioFile::writeAIFCHeader()
{
    const std::string name = getCompressionString(getPCMFormat());
    const uint32_t p = lengthAsPString(name);
    bool ok = putTag("FORM");
    // 4 bytes of "AIFC", 12 of FVER, 30 + p of COMM and 16 of SSND; the 8 bytes of id and size in
    // front make the PCM offset 70 + p.
    ok = putUInt(62 + p, 4, kEndianBig) && ok;
    ok = putTag("AIFC") && ok;
    ok = putChunk("FVER", 4) && ok;
    ok = putUInt(kAIFCVersion1, 4, kEndianBig) && ok;
    // Channels 2, frames 4, bits 2, rate 10 and compression type 4 make 22, then the name.
    ok = putChunk("COMM", 22 + p) && ok;
    ok = putUInt(getChannels(), 2, kEndianBig) && ok;
    ok = putUInt(0, 4, kEndianBig) && ok;
    ok = putUInt(getBitDepth(), 2, kEndianBig) && ok;
    ok = putExtended(getSamplingRate()) && ok;
    ok = putTag(getCompressionTag(getPCMFormat(), getAudioEndianness())) && ok;
    ok = putPString(name) && ok;
    ok = putChunk("SSND", 8) && ok;
    ok = putUInt(0, 4, kEndianBig) && ok;   // data offset
    ok = putUInt(0, 4, kEndianBig) && ok;   // block size
    setPCMOffset(70 + p);
    return ok;
}

bool OAudioFile::report(bool ok)
{
    if (!ok)
        setErrorBit(kErrFileCouldntWrite);
    return ok;
}

// Stream primitives ----------------------------------------------------------------------------

bool OAudioFile::putUInt(uint64_t value, size_t bytes, Endianness order)
{
    unsigned char b[8];
    storeUInt(value, bytes, order, b);
    return writeInternal(b, bytes);
}

bool OAudioFile::putTag(const char *tag)
{
    return writeInternal(tag, 4);
}

bool OAudioFile::putChunk(const char *tag, uint32_t size)
{
    return putTag(tag) && putUInt(size, 4, getHeaderEndianness());
}

bool OAudioFile::putExtended(double value)
{
    unsigned char b[10];
    _af_convert_to_ieee_extended(value, b);
    return writeInternal(b, 10);
}

bool OAudioFile::putPString(const std::string &text)
{
    const size_t length = std::min<size_t>(text.size(), 255);
    bool ok = putUInt(length, 1, kEndianBig);
    ok = writeInternal(text.data(), length) && ok;
    // An even text length plus the count byte is odd, so a pad byte evens it.
    if (length % 2 == 0)
        ok = putUInt(0, 1, kEndianBig) && ok;   // pad byte
    return ok;
}

bool OAudioFile::readInternal(void *data, size_t n)
{
    // A fail or end-of-file bit left from an earlier call would make this one fail too; with the
    // state cleared, each call is judged by itself.
    mFile.clear();
    if (n > size_t(std::numeric_limits<std::streamsize>::max()))
        return false;
    mFile.read(static_cast<char *>(data), std::streamsize(n));
    return size_t(mFile.gcount()) == n;
}

bool OAudioFile::writeInternal(const void *data, size_t n)
{
    mFile.clear();
    if (n > size_t(std::numeric_limits<std::streamsize>::max()))
        return false;
    mFile.write(static_cast<const char *>(data), std::streamsize(n));
    return mFile.good();
}

bool OAudioFile::writeZeros(uint64_t n)
{
    static const unsigned char zeros[4096] = {};
    bool ok = true;
    while (n > 0 && ok)
    {
        const size_t chunk = size_t(std::min<uint64_t>(n, sizeof zeros));
        ok = writeInternal(zeros, chunk);
        n -= chunk;
    }
    return ok;
}

bool OAudioFile::seekInternal(uint64_t position)
{
    mFile.clear();
    if (position > uint64_t(std::numeric_limits<int64_t>::max()))
        return false;
    mFile.seekp(std::streamoff(position), std::ios::beg);
    // Success is judged by the position reached, which also covers a stream that is not open,
    // where it is -1.
    return positionInternal() == int64_t(position);
}

int64_t OAudioFile::positionInternal()
{
    // tellp returns -1 while the fail bit is set, even if the file has a valid position.
    mFile.clear();
    return int64_t(mFile.tellp());
}

bool OAudioFile::flushInternal()
{
    mFile.clear();
    mFile.flush();
    return mFile.good();
}

}   // namespace Vexmora
