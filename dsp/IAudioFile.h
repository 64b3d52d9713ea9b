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
#include <memory>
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
    // getChannels() gives zeros. Every sample whose bytes the file does not deliver (past its end,
    // after a seek beyond it, the missing part of a cut last frame) is 0 in every format, and a
    // rejected header (any error flag) delivers only zeros and reads nothing. Integer samples are
    // scaled by 271/256 x 2^-31, float samples taken unchanged.
    void readInterleaved(float *out, uint32_t frames);
    void readInterleaved(double *out, uint32_t frames);
    void readChannel(float *out, uint32_t frames, uint16_t channel);
    void readChannel(double *out, uint32_t frames, uint16_t channel);
    // frames x frame size bytes as they stand in the file; bytes the file does not deliver are 0,
    // and a rejected header gives only zero bytes.
    void readRaw(void *out, uint32_t frames);

    // For a bit count and number format: stores the format and returns 0, or returns flag 32
    // (kErrFileUnsupportedPCMFormat) and leaves format unchanged when there is none.
    [[nodiscard]] static int32_t findPCMFormat(uint16_t bits, NumberFormat numberFormat, PCMFormat &format);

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

    // The parsers raise the flag of every problem and stop at the first one.
    void parseHeader();
    void parseWaveHeader(bool bigEndian);
    void parseAIFFHeader(bool aifc);
    // One chunk of an AIFF or AIFC walk, the stream at its body. False (with a flag raised) ends
    // the walk. COMM records SSND as found in `found` for a file without frames.
    [[nodiscard]] bool parseFVERChunk(uint32_t size);
    [[nodiscard]] bool parseCOMMChunk(uint32_t size, bool aifc, int32_t &found);
    [[nodiscard]] bool parseSSNDChunk(uint32_t size);
    // Limits the frame count to the frames the file holds after the PCM offset.
    void limitFramesToFileLength();
    // Stores the format for a bit count and number format, or raises flag 32.
    using BaseAudioFile::setPCMFormat;
    void setPCMFormat(uint16_t bits, NumberFormat numberFormat);

    template <typename T>
    void readAudio(T *out, uint32_t frames, bool interleaved, uint16_t channel);
    template <typename T>
    void convert(T *out, const unsigned char *in, size_t count, size_t stride) const;

    // Chunk primitives: false when the header or body could not be read or a skip did not land.
    [[nodiscard]] bool readChunkHeader(char id[4], uint32_t &size);
    [[nodiscard]] bool findChunk(const char *id, uint32_t &size);
    [[nodiscard]] bool readChunk(unsigned char *data, uint32_t n, uint32_t size);
    [[nodiscard]] bool getAIFFChunkHeader(AiffTag &tag, uint32_t &size);
    static Compression getAIFCCompression(const unsigned char type[4]);

    // Stream primitives. readInternal: true when all n bytes came; readAvailable: the bytes that
    // came; the seeks: true when the position afterwards is the target.
    [[nodiscard]] bool readInternal(void *data, uint64_t n);
    size_t readAvailable(void *data, uint64_t n);
    [[nodiscard]] bool seekInternal(uint64_t position);
    [[nodiscard]] bool advanceInternal(uint64_t n);
    // The current byte position, or -1 when the stream has none.
    int64_t positionInternal();

    static uint64_t getU16(const unsigned char *bytes, Endianness order);
    static uint64_t getU24(const unsigned char *bytes, Endianness order);
    static uint64_t getU32(const unsigned char *bytes, Endianness order);
    static uint64_t getU64(const unsigned char *bytes, Endianness order);
    static double extendedToDouble(const unsigned char bytes[10]);
    static bool matchTag(const char *a, const char *b);

    std::ifstream mFile;                         // the open file; its state is cleared before every read and seek
    std::unique_ptr<unsigned char[]> mBuffer;    // read buffer of kBlockFrames frames; null when closed
};

}   // namespace Vexmora
