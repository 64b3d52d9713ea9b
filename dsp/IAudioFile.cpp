/*
 * Reads WAVE, AIFF and AIFC files and delivers their samples as float or double. Opening a path
 * walks the chunks of the header and stores the channel count, rate, sample format, frame count
 * and offset of the first sample, then cuts the frame count to what the file holds and allocates
 * one block buffer. Reads pull blocks of whole frames from the stream and convert them. The
 * stream's byte position is the only record of where the next read starts, so reads, seeks and
 * position queries all share it. Failures are kept as error bits, after which reads fill the
 * output with zeros.
 */
#include "dsp/IAudioFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace Vexmora
{

namespace
{
// Integer samples, left-aligned in 32 bits, are scaled by 271/256 x 2^-31 = 271 x 2^-39 (not by
// 2^-31): stored files and the engine's levels were made with this scale.
constexpr double kIntegerScale = 271.0 / 549755813888.0;

// Chunk bodies are followed by a pad byte when their size is odd, and the size field does not
// count it: 5 becomes 6, 6 stays 6. The sum is 64 bits wide, so a size of 0xFFFFFFFF gives
// 0x100000000 instead of wrapping to 0, which would stall a chunk walk.
constexpr uint64_t padded(uint32_t size)
{
    return uint64_t(size) + (size & 1u);
}
}   // namespace

IAudioFile::IAudioFile(const std::string &path)
{
    open(path);
}

IAudioFile::~IAudioFile()
{
    close();
}

// An empty path just leaves the object closed, with no error bit set here.
void IAudioFile::open(const std::string &path)
{
    close();
    if (path.empty())
        return;
    mFile.open(path, std::ios::in | std::ios::binary);
    // The stream's open result is not tested on its own: if the file could not be opened, the
    // first header read gets no bytes and sets kErrFileBadFormat.
    parseHeader();
    if (getErrorFlags() == 0)
        limitFramesToFileLength();

    // A header may declare up to 65535 channels of 8 bytes: the block buffer is then 512 MiB, so
    // its allocation must be able to fail without throwing.
    const uint64_t frameBytes = getFrameByteCount();
    // Without a frame size there is no buffer, and readAudio then takes its zero-filling path.
    if (frameBytes > 0)
    {
        mBuffer.reset(new (std::nothrow) unsigned char[kBlockFrames * frameBytes]);
        if (!mBuffer)
            setErrorBit(kErrMemCouldNotAllocate);
    }
    // Parsing and the length check leave the stream elsewhere, the latter at the end of the file,
    // so it has to be put back on the first frame before any read.
    seek(0);
}

void IAudioFile::close()
{
    if (mFile.is_open())
        mFile.close();
    mFile.clear();
    BaseAudioFile::close();
    mBuffer.reset();
}

bool IAudioFile::isOpen() const
{
    return mFile.is_open();
}

// Turns a frame index into a byte offset, in 64 bits so that large indices do not wrap. With
// samples starting at byte 44 and 4-byte frames, frame 10 is byte 84.
void IAudioFile::seek(uint32_t frame)
{
    // A position beyond the end is not refused (the stream goes there); reads then find no data.
    (void)seekInternal(getPCMOffset() + uint64_t(frame) * getFrameByteCount());
}

// Derived from the stream on every call. A position inside a frame rounds down: samples at byte
// 44, 4-byte frames and position 54 give (54 - 44) / 4 = 2. An offset of 0 means no sample data
// was located. Results beyond 32 bits saturate.
uint32_t IAudioFile::getPosition()
{
    const uint64_t frameBytes = getFrameByteCount();
    const int64_t position = positionInternal();
    if (getPCMOffset() == 0 || frameBytes == 0 || position < 0 || uint64_t(position) < getPCMOffset())
        return 0;
    const uint64_t frame = (uint64_t(position) - getPCMOffset()) / frameBytes;
    return frame > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(frame);
}

// out must hold frames times the channel count values; whatever the file cannot supply is written
// as 0.
void IAudioFile::readInterleaved(float *out, uint32_t frames)
{
    readAudio(out, frames, true, 0);
}

void IAudioFile::readInterleaved(double *out, uint32_t frames)
{
    readAudio(out, frames, true, 0);
}

// out receives one value per frame. The stream still passes over whole frames, so reading a second
// channel of the same frames needs a seek back first.
void IAudioFile::readChannel(float *out, uint32_t frames, uint16_t channel)
{
    readAudio(out, frames, false, channel);
}

void IAudioFile::readChannel(double *out, uint32_t frames, uint16_t channel)
{
    readAudio(out, frames, false, channel);
}

// Copies frames in the file's own byte order and sample format, without scaling. The tail that
// could not be read is filled with zero bytes, which is not silence for 8-bit WAVE data.
void IAudioFile::readRaw(void *out, uint32_t frames)
{
    const uint64_t bytes = uint64_t(frames) * getFrameByteCount();
    if (bytes == 0)
        return;
    const size_t got = getIsError() ? 0 : readAvailable(out, bytes);
    std::memset(static_cast<unsigned char *>(out) + got, 0, bytes - got);
}

// format is written only when kErrNone is returned, so callers must look at the result before
// using it.
int32_t IAudioFile::findPCMFormat(uint16_t bits, NumberFormat numberFormat, PCMFormat &format)
{
    if (numberFormat == kNumberInteger)
    {
        switch (bits)
        {
        case 8: format = kPCMInt8; return kErrNone;
        case 16: format = kPCMInt16; return kErrNone;
        case 24: format = kPCMInt24; return kErrNone;
        case 32: format = kPCMInt32; return kErrNone;
        default: break;
        }
    }
    else if (numberFormat == kNumberFloat)
    {
        switch (bits)
        {
        case 32: format = kPCMFloat32; return kErrNone;
        case 64: format = kPCMFloat64; return kErrNone;
        default: break;
        }
    }
    return kErrFileUnsupportedPCMFormat;
}

// An unsupported combination leaves the stored format alone and sets an error bit; the header
// parsers test for that bit right after calling this.
void IAudioFile::setPCMFormat(uint16_t bits, NumberFormat numberFormat)
{
    PCMFormat format = kPCMInt8;
    if (findPCMFormat(bits, numberFormat, format) == kErrNone)
        BaseAudioFile::setPCMFormat(format);
    else
        setErrorBit(kErrFileUnsupportedPCMFormat);
}

// Parsing --------------------------------------------------------------------------------------

void IAudioFile::parseHeader()
{
    // The 12 bytes are the container id, its size and the form type. The size in bytes 4 to 7 is
    // not used; the chunk walk relies on the real end of the file instead. Afterwards the stream
    // stands on the first chunk header, where both parsers expect it.
    unsigned char header[12];
    if (!readInternal(header, 12))
    {
        setErrorBit(kErrFileBadFormat);
        return;
    }
    const char *id = reinterpret_cast<const char *>(header);
    const char *form = reinterpret_cast<const char *>(header + 8);
    if (matchTag(id, "FORM") && matchTag(form, "AIFF"))
        parseAIFFHeader(false);
    else if (matchTag(id, "FORM") && matchTag(form, "AIFC"))
        parseAIFFHeader(true);
    else if ((matchTag(id, "RIFF") || matchTag(id, "RIFX")) && matchTag(form, "WAVE"))
        parseWaveHeader(matchTag(id, "RIFX"));
    else
        setErrorBit(kErrFileUnknownFormat);
}

// The search for chunks only runs forward, so \"fmt \" must come before \"data\"; other chunks
// before or between them are passed over. RIFX files differ from RIFF in byte order alone, for
// header fields and samples alike.
void IAudioFile::parseWaveHeader(bool bigEndian)
{
    const Endianness order = bigEndian ? kEndianBig : kEndianLittle;
    setHeaderEndianness(order);
    setAudioEndianness(order);

    uint32_t size = 0;
    // Bytes 0-1 hold the format tag, 2-3 the channels, 4-7 the rate and 14-15 the bits per sample.
    // Bytes 8 to 13 are not consulted, and a longer chunk has its remainder skipped by readChunk.
    unsigned char fmt[16];
    if (!findChunk("fmt ", size) || !readChunk(fmt, 16, size))
    {
        setErrorBit(kErrFileBadFormat);
        return;
    }
    const uint64_t tag = getU16(fmt, order);
    if (tag != 1 && tag != 3)
    {
        setErrorBit(kErrWaveUnsupportedFormat);
        return;
    }
    setChannels(uint16_t(getU16(fmt + 2, order)));
    setSamplingRate(double(getU32(fmt + 4, order)));
    // Without channels a frame has no size and no frame count can be derived; without a rate
    // the file cannot be resampled.
    if (getChannels() == 0 || getSamplingRate() <= 0.0)
    {
        setErrorBit(kErrFileBadFormat);
        return;
    }
    setPCMFormat(uint16_t(getU16(fmt + 14, order)), tag == 3 ? kNumberFloat : kNumberInteger);
    if (getIsError())
        return;

    if (!findChunk("data", size))
    {
        setErrorBit(kErrFileBadFormat);
        return;
    }
    // findChunk stops on the first byte of the body, so the current position is the offset of the
    // first sample.
    const int64_t body = positionInternal();
    if (body < 0)
    {
        setErrorBit(kErrFileBadFormat);
        return;
    }
    // Needs the channels and sample format set above. An incomplete last frame is dropped: 10
    // bytes of 4-byte frames count as 2.
    setFrames(uint32_t(size / getFrameByteCount()));
    setPCMOffset(uint64_t(body));
    setFileType(kFileTypeWAVE);
}

// Visits every chunk until no full chunk header is left, collecting a bit for each kind seen, and
// only then checks that the required ones were there. Any handler that returns false has already
// set an error bit, so the walk just stops.
void IAudioFile::parseAIFFHeader(bool aifc)
{
    setHeaderEndianness(kEndianBig);
    const int32_t required = aifc ? (kAiffTagFVER | kAiffTagCOMM | kAiffTagSSND) : (kAiffTagCOMM | kAiffTagSSND);
    if (aifc)
        setFileType(kFileTypeAIFC);

    // COMM and SSND may come in either order; a later one overrides an earlier one.
    int32_t found = 0;
    AiffTag tag = kAiffTagNone;
    uint32_t size = 0;
    while (getAIFFChunkHeader(tag, size))
    {
        bool go = true;
        switch (tag)
        {
        case kAiffTagFVER:
            found |= kAiffTagFVER;
            go = parseFVERChunk(size);
            break;
        case kAiffTagCOMM:
            found |= kAiffTagCOMM;
            go = parseCOMMChunk(size, aifc, found);
            break;
        case kAiffTagSSND:
            go = parseSSNDChunk(size);
            if (go)
                found |= kAiffTagSSND;
            break;
        case kAiffTagNone:
            // Unknown chunks are stepped over with their pad byte, keeping the next header read
            // aligned.
            go = advanceInternal(padded(size));
            if (!go)
                setErrorBit(kErrFileBadFormat);
            break;
        }
        if (!go)
            return;
    }
    if ((found & required) != required)
        setErrorBit(kErrFileBadFormat);
}

bool IAudioFile::parseFVERChunk(uint32_t size)
{
    unsigned char version[4];
    if (!readChunk(version, 4, size))
    {
        setErrorBit(kErrFileBadFormat);
        return false;
    }
    // Checked in AIFF files that carry the chunk as well.
    if (getU32(version, kEndianBig) != kAIFCVersion1)
    {
        setErrorBit(kErrAIFCWrongVersion);
        return false;
    }
    return true;
}

bool IAudioFile::parseCOMMChunk(uint32_t size, bool aifc, int32_t &found)
{
    // 18 bytes for AIFF, 22 with the AIFC compression type; a body shorter than 18 bytes fails the
    // read.
    unsigned char comm[22] = {};
    // A size of 10 gives 18, which readChunk refuses because the body is shorter; 20 stays 20; 40
    // gives 22 and the rest is skipped.
    const uint32_t n = std::max<uint32_t>(18, std::min<uint32_t>(size, 22));
    if (!readChunk(comm, n, size))
    {
        setErrorBit(kErrFileBadFormat);
        return false;
    }
    setChannels(uint16_t(getU16(comm, kEndianBig)));
    setFrames(uint32_t(getU32(comm + 2, kEndianBig)));
    setSamplingRate(extendedToDouble(comm + 8));
    setAudioEndianness(kEndianBig);
    if (getFrames() == 0)
        found |= kAiffTagSSND;   // a file without frames needs no sound data
    // The negated comparison also catches NaN, and isfinite catches the infinity that
    // extendedToDouble returns for special or huge exponents.
    if (getChannels() == 0 || !(getSamplingRate() > 0.0) || !std::isfinite(getSamplingRate()))
    {
        setErrorBit(kErrFileBadFormat);
        return false;
    }
    NumberFormat numberFormat = kNumberInteger;
    if (!aifc)
        setFileType(kFileTypeAIFF);
    else
    {
        // A COMM body of 18 to 21 bytes holds no complete compression type.
        const Compression compression = n >= 22 ? getAIFCCompression(comm + 18) : kCompressionUnknown;
        if (compression == kCompressionUnknown)
        {
            setErrorBit(kErrAIFCUnsupportedFormat);
            return false;
        }
        if (compression == kCompressionIntLittle)
            setAudioEndianness(kEndianLittle);
        numberFormat = compression == kCompressionFloat ? kNumberFloat : kNumberInteger;
    }
    setPCMFormat(uint16_t(getU16(comm + 6, kEndianBig)), numberFormat);
    return !getIsError();
}

bool IAudioFile::parseSSNDChunk(uint32_t size)
{
    // The first frame lies 8 + the data offset bytes into the body; reading the offset skips the
    // whole sound data.
    const int64_t body = positionInternal();
    unsigned char offset[4];
    if (body < 0 || !readChunk(offset, 4, size))
    {
        setErrorBit(kErrFileBadFormat);
        return false;
    }
    // The 8 bytes are the offset field and the block size field that precede the sound data. A
    // body at byte 54 with offset 0 puts the first frame at byte 62.
    setPCMOffset(uint64_t(body) + 8 + getU32(offset, kEndianBig));
    return true;
}

// Only ever lowers the count. With samples at byte 44, 4-byte frames and a file of 1044 bytes, 250
// frames are available: a declared 1000 becomes 250, a declared 100 stays. The stream is left at
// the end of the file.
void IAudioFile::limitFramesToFileLength()
{
    // A header may announce more sample data than the file holds (a truncated file, or a size
    // field left at 0xFFFFFFFF by a recorder that never finished). Callers size their buffers
    // by getFrames(), so it must not promise frames that are not there.
    const uint64_t frameBytes = getFrameByteCount();
    mFile.clear();
    mFile.seekg(0, std::ios::end);
    const int64_t length = positionInternal();
    if (frameBytes == 0 || length < 0)
        return;
    const uint64_t available = uint64_t(length) > getPCMOffset() ? (uint64_t(length) - getPCMOffset()) / frameBytes : 0;
    if (getFrames() > available)
        setFrames(uint32_t(available));
}

// Samples --------------------------------------------------------------------------------------

template <typename T>
void IAudioFile::readAudio(T *out, uint32_t frames, bool interleaved, uint16_t channel)
{
    if (frames == 0)
        return;
    const uint64_t frameBytes = getFrameByteCount();
    const uint64_t byteDepth = getByteDepth();
    const uint64_t valuesPerFrame = interleaved ? getChannels() : 1;
    // A rejected header describes no samples: it delivers zeros and reads nothing.
    if (!mBuffer || frameBytes == 0 || getIsError())
    {
        std::fill(out, out + uint64_t(frames) * valuesPerFrame, T(0));
        return;
    }
    // A channel the file does not have reads as silence; the frames are still passed over.
    const bool present = interleaved || channel < getChannels();
    // For 16-bit stereo, channel 1 starts at byte 2 and steps 4 bytes per sample, while an
    // interleaved read starts at 0 and steps 2.
    const size_t start = interleaved ? 0 : size_t(channel) * byteDepth;
    const size_t stride = interleaved ? byteDepth : frameBytes;

    uint32_t remaining = frames;
    while (remaining > 0)
    {
        const uint32_t block = std::min(remaining, kBlockFrames);
        const size_t got = readAvailable(mBuffer.get(), size_t(block) * frameBytes);
        const size_t count = size_t(block) * valuesPerFrame;
        // Only the samples whose bytes all came are converted; the others are 0, since a zero byte
        // is not silence in every format (8-bit WAVE samples are offset by 128).
        size_t complete = 0;
        // Example for channel 1 of 16-bit stereo with 10 bytes read: (10 - 2 - 2) / 4 + 1 = 2
        // samples, at bytes 2 and 6; the next would need bytes 10 and 11. The comparison before
        // the subtraction keeps the unsigned difference from wrapping.
        if (present)
            complete = interleaved ? got / byteDepth : (got >= start + byteDepth ? (got - start - byteDepth) / stride + 1 : 0);
        complete = std::min(complete, count);
        convert(out, mBuffer.get() + start, complete, stride);
        std::fill(out + complete, out + count, T(0));
        out += count;
        remaining -= block;
    }
}

// Decodes count samples lying stride bytes apart; the caller guarantees that all their bytes were
// read. Integer samples get the fixed scale, so 16-bit -32768 becomes -271/256, about -1.059, and
// may exceed 1 in magnitude. Float samples pass through unscaled and unclamped.
template <typename T>
void IAudioFile::convert(T *out, const unsigned char *in, size_t count, size_t stride) const
{
    const Endianness order = getAudioEndianness();
    const T scale = T(kIntegerScale);
    // Integer samples are left-aligned into 32 bits (two's complement, so the unsigned shift then
    // the conversion to int32_t give the value times 2^(32 - bits)).
    switch (getPCMFormat())
    {
    case kPCMInt8:
    {
        // Flipping the top bit turns offset samples into two's complement: 128 becomes 0, 0
        // becomes -128 and 255 becomes 127.
        const unsigned char offset = getFileType() == kFileTypeWAVE ? 0x80 : 0x00;   // WAVE: unsigned
        for (size_t i = 0; i < count; i++, in += stride)
            out[i] = T(int32_t(uint32_t(in[0] ^ offset) << 24)) * scale;
        break;
    }
    case kPCMInt16:
        for (size_t i = 0; i < count; i++, in += stride)
            out[i] = T(int32_t(uint32_t(getU16(in, order)) << 16)) * scale;
        break;
    case kPCMInt24:
        // The shift by 8 moves the 24-bit sign into bit 31, so 0xFFFFFF becomes 0xFFFFFF00, which
        // is -1 times 256.
        for (size_t i = 0; i < count; i++, in += stride)
            out[i] = T(int32_t(uint32_t(getU24(in, order)) << 8)) * scale;
        break;
    case kPCMInt32:
        for (size_t i = 0; i < count; i++, in += stride)
            out[i] = T(int32_t(uint32_t(getU32(in, order)))) * scale;
        break;
    case kPCMFloat32:
        for (size_t i = 0; i < count; i++, in += stride)
        {
            // The bit pattern is assembled in the file's byte order first; memcpy then
            // reinterprets it without breaking the aliasing rules.
            const uint32_t bits = uint32_t(getU32(in, order));
            float value;
            std::memcpy(&value, &bits, sizeof value);
            out[i] = T(value);
        }
        break;
    case kPCMFloat64:
        for (size_t i = 0; i < count; i++, in += stride)
        {
            const uint64_t bits = getU64(in, order);
            double value;
            std::memcpy(&value, &bits, sizeof value);
            out[i] = T(value);
        }
        break;
    default:
        std::fill(out, out + count, T(0));
        break;
    }
}

// Chunks ---------------------------------------------------------------------------------------

bool IAudioFile::readChunkHeader(char id[4], uint32_t &size)
{
    // Fails when fewer than 8 bytes remain, which is how the chunk walks notice the end of the
    // file. The size follows the header byte order, so that must be set beforehand.
    unsigned char header[8];
    if (!readInternal(header, 8))
        return false;
    std::memcpy(id, header, 4);
    size = uint32_t(getU32(header + 4, getHeaderEndianness()));
    return true;
}

// On success the stream stands on the first byte of the body and size holds its unpadded length.
bool IAudioFile::findChunk(const char *id, uint32_t &size)
{
    char found[4];
    // Every pass moves at least 8 bytes forward, so the walk ends at the end of the file.
    while (readChunkHeader(found, size))
    {
        if (matchTag(found, id))
            return true;
        if (!advanceInternal(padded(size)))
            return false;
    }
    return false;
}

// Reads the first n bytes of a body and skips the rest with its pad byte, so the stream ends on
// the next chunk header. With size 17 and n 4 it skips 18 - 4 = 14 bytes. The test of size against
// n also keeps that subtraction from going negative.
bool IAudioFile::readChunk(unsigned char *data, uint32_t n, uint32_t size)
{
    if (n > 0 && (size < n || !readInternal(data, n)))
        return false;
    return advanceInternal(padded(size) - n);
}

// An unknown id is still a success, reported as kAiffTagNone; false means only that no further
// header could be read.
bool IAudioFile::getAIFFChunkHeader(AiffTag &tag, uint32_t &size)
{
    char id[4];
    if (!readChunkHeader(id, size))
        return false;
    if (matchTag(id, "FVER"))
        tag = kAiffTagFVER;
    else if (matchTag(id, "COMM"))
        tag = kAiffTagCOMM;
    else if (matchTag(id, "SSND"))
        tag = kAiffTagSSND;
    else
        tag = kAiffTagNone;
    return true;
}

// Gives number kind and byte order only. The sample width comes from the COMM bit count, even for
// the types that name 32 or 64.
IAudioFile::Compression IAudioFile::getAIFCCompression(const unsigned char type[4])
{
    const char *t = reinterpret_cast<const char *>(type);
    if (matchTag(t, "NONE") || matchTag(t, "twos"))
        return kCompressionIntBig;
    if (matchTag(t, "sowt"))
        return kCompressionIntLittle;
    if (matchTag(t, "fl32") || matchTag(t, "FL32") || matchTag(t, "fl64") || matchTag(t, "FL64"))
        return kCompressionFloat;
    return kCompressionUnknown;
}

// Stream primitives ----------------------------------------------------------------------------

bool IAudioFile::readInternal(void *data, uint64_t n)
{
    // All or nothing in its result, but a short read has still moved the stream and may have
    // filled part of data.
    return readAvailable(data, n) == n;
}

size_t IAudioFile::readAvailable(void *data, uint64_t n)
{
    // An earlier read that hit the end leaves the stream's fail flag set, and every later read
    // would then deliver nothing.
    mFile.clear();
    if (n == 0 || n > uint64_t(std::numeric_limits<std::streamsize>::max()))
        return 0;
    mFile.read(static_cast<char *>(data), std::streamsize(n));
    return size_t(mFile.gcount());
}

// Reports success only when the stream confirms the requested position. Positions that do not fit
// a signed 64-bit offset are refused before the conversion.
bool IAudioFile::seekInternal(uint64_t position)
{
    mFile.clear();
    if (position > uint64_t(std::numeric_limits<int64_t>::max()))
        return false;
    mFile.seekg(std::streamoff(position), std::ios::beg);
    return positionInternal() == int64_t(position);
}

bool IAudioFile::advanceInternal(uint64_t n)
{
    const int64_t position = positionInternal();
    if (position < 0)
        return false;
    return seekInternal(uint64_t(position) + n);
}

// Returns -1 when the stream has no position, as when no file is open. The flags are cleared first
// because tellg also returns -1 while the fail flag is set.
int64_t IAudioFile::positionInternal()
{
    mFile.clear();
    return int64_t(mFile.tellg());
}

// Assembles the value from single bytes, so neither the host's byte order nor alignment matters.
// Bytes 0x12 0x34 give 0x1234 in big-endian order and 0x3412 in little-endian order.
uint64_t IAudioFile::getU16(const unsigned char *b, Endianness order)
{
    return order == kEndianBig ? (uint64_t(b[0]) << 8 | b[1]) : (uint64_t(b[1]) << 8 | b[0]);
}

uint64_t IAudioFile::getU24(const unsigned char *b, Endianness order)
{
    return order == kEndianBig ? (uint64_t(b[0]) << 16 | uint64_t(b[1]) << 8 | b[2])
                               : (uint64_t(b[2]) << 16 | uint64_t(b[1]) << 8 | b[0]);
}

uint64_t IAudioFile::getU32(const unsigned char *b, Endianness order)
{
    return order == kEndianBig ? (getU16(b, order) << 16 | getU16(b + 2, order))
                               : (getU16(b + 2, order) << 16 | getU16(b, order));
}

uint64_t IAudioFile::getU64(const unsigned char *b, Endianness order)
{
    return order == kEndianBig ? (getU32(b, order) << 32 | getU32(b + 4, order))
                               : (getU32(b + 4, order) << 32 | getU32(b, order));
}

// Decodes an 80-bit extended number: a sign bit, a 15-bit exponent biased by 16383 and a 64-bit
// mantissa with an explicit integer bit. For 44100 the exponent is 16398 and hi is 0xAC440000, so
// hi is scaled by 2^(16398 - 16383 - 31) = 2^-16, giving 0xAC44 = 44100.
double IAudioFile::extendedToDouble(const unsigned char b[10])
{
    const bool negative = (b[0] & 0x80) != 0;
    const int exponent = (b[0] & 0x7F) << 8 | b[1];
    const uint64_t hi = getU32(b + 2, kEndianBig);
    const uint64_t lo = getU32(b + 6, kEndianBig);
    if (exponent == 0 && hi == 0 && lo == 0)
        return 0.0;
    // This exponent marks infinities and NaNs; both come back as positive infinity, which the COMM
    // parser rejects as a rate.
    if (exponent == 0x7FFF)
        return std::numeric_limits<double>::infinity();
    // ldexp saturates to infinity or flushes to 0 instead of overflowing.
    const double value = std::ldexp(double(hi), exponent - 16383 - 31) + std::ldexp(double(lo), exponent - 16383 - 63);
    return negative ? -value : value;
}

// Compares exactly four bytes, so file tags need no terminator. Case and trailing spaces count, as
// in \"fmt \".
bool IAudioFile::matchTag(const char *a, const char *b)
{
    return std::memcmp(a, b, 4) == 0;
}

}   // namespace Vexmora
