// Reader of uncompressed audio files: WAVE (RIFF little-endian, RIFX big-endian), AIFF and AIFC
// ("NONE", "twos", "sowt", "fl32"/"FL32", "fl64"/"FL64"), 8/16/24/32-bit integer and 32/64-bit
// float samples. Opening parses the header; reads deliver frames as float or double, all channels
// interleaved or one channel.
//
// The reader takes files from anywhere on disk, so every header field is distrusted: a damaged
// file ends up with error flags, never with a read outside a buffer. A file is usable when
// isOpen() is true and getErrorFlags() is 0.
//
// Threads: one thread at a time (the engine uses readers on its loading thread). Nothing here
// throws or locks.
#pragma once

#include "dsp/BaseAudioFile.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace Vexmora
{

class IAudioFile : public BaseAudioFile
{
public:
    enum AiffTag : int32_t
    {
        kAiffTagNone = 0,   // another chunk
        kAiffTagFVER = 1,
        kAiffTagCOMM = 2,
        kAiffTagSSND = 4,
    };

    // Opens path at once (see open); an empty path gives a closed reader without flags.
    explicit IAudioFile(const std::string &path = std::string());
    ~IAudioFile() override;

    // Closes what is open, then opens path and parses its header. Outcome:
    //  - empty path: closed, flags 0;
    //  - path that cannot be opened: closed, flags 8 (file bad format), zero record;
    //  - header rejected: isOpen() true, at least one flag set;
    //  - accepted: isOpen() true, flags 0, position frame 0.
    // The read buffer's allocation can fail for huge frames (flag 1); it never throws.
    void open(const std::string &path);
    // Closes the file, zeroes the record (flags included) and frees the read buffer.
    void close() override;
    bool isOpen() const override;
    // Positions at frame (the PCM offset plus frame times the frame size). Reports nothing: a frame
    // beyond the end is not refused, later reads then deliver zeros.
    void seek(uint32_t frame) override;
    // (file position - PCM offset) / frame size; 0 while no sample data is located or frames have
    // no size.
    uint32_t getPosition() override;

    // Read `frames` frames from the current position and advance by them. Interleaved: frames x
    // getChannels() values. One channel: `frames` values of that channel; a channel at or above
    // getChannels() gives zeros. Whatever the file does not deliver (its end, a rejected header)
    // is 0. Integer samples are scaled by 271/256 x 2^-31, float samples taken unchanged.
    void readInterleaved(float *out, uint32_t frames);
    void readInterleaved(double *out, uint32_t frames);
    void readChannel(float *out, uint32_t frames, uint16_t channel);
    void readChannel(double *out, uint32_t frames, uint16_t channel);
    // frames x frame size bytes as they stand in the file; bytes the file does not deliver are 0.
    void readRaw(void *out, uint32_t frames);

    // For a bit count and number format: the format (and 0), or flag 32 when there is none.
    static int32_t findPCMFormat(uint16_t bits, NumberFormat numberFormat, PCMFormat &format);

private:
    enum Compression : int32_t
    {
        kCompressionUnknown,
        kCompressionIntBig,
        kCompressionIntLittle,
        kCompressionFloat,
    };

    // Frames per read block; the read buffer holds this many frames.
    static constexpr uint32_t kBlockFrames = 1024;

    void parseHeader();
    void parseWaveHeader(bool bigEndian);
    void parseAIFFHeader(bool aifc);
    // Limits the frame count to the frames the file holds after the PCM offset.
    void limitFramesToFileLength();
    // Stores the format for a bit count and number format, or raises flag 32.
    using BaseAudioFile::setPCMFormat;
    void setPCMFormat(uint16_t bits, NumberFormat numberFormat);

    template <typename T>
    void readAudio(T *out, uint32_t frames, bool interleaved, uint16_t channel);
    template <typename T>
    void convert(T *out, const unsigned char *in, size_t count, size_t stride) const;

    bool readChunkHeader(char id[4], uint32_t &size);
    bool findChunk(const char *id, uint32_t &size);
    bool readChunk(unsigned char *data, uint32_t n, uint32_t size);
    bool getAIFFChunkHeader(AiffTag &tag, uint32_t &size);
    static Compression getAIFCCompression(const unsigned char type[4]);

    bool readInternal(void *data, uint64_t n);
    size_t readAvailable(void *data, uint64_t n);
    bool seekInternal(uint64_t position);
    bool advanceInternal(uint64_t n);
    // The current byte position, or -1 when the stream has none.
    int64_t positionInternal();

    static uint64_t getU16(const unsigned char *bytes, Endianness order);
    static uint64_t getU24(const unsigned char *bytes, Endianness order);
    static uint64_t getU32(const unsigned char *bytes, Endianness order);
    static uint64_t getU64(const unsigned char *bytes, Endianness order);
    static double extendedToDouble(const unsigned char bytes[10]);
    static bool matchTag(const char *a, const char *b);

    std::ifstream mFile;             // the open file; its state is cleared before every read and seek
    unsigned char *mBuffer;          // read buffer of mBufferBytes bytes, owned; null when closed
    size_t mBufferBytes;             // kBlockFrames x the frame size when allocated [bytes]
};

}   // namespace Vexmora
