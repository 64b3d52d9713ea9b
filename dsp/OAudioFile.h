// Writer of uncompressed audio files: WAVE (RIFF, or RIFX with a big-endian header) and AIFC
// (a request for AIFF writes AIFC). Opening writes a complete header for a file without samples;
// every write of samples converts them to the file's format, writes them at the current frame
// position and brings the header's size fields up to date and flushes, so the file on disk is
// valid after every write. The file is open for reading as well: a write of one channel reads each
// block of frames back, puts the channel's samples in and writes the block once.
//
// Threads: one thread at a time. Nothing here throws or locks. Every failed read, write, seek or
// header update after a successful opening raises flag 512 ("file couldn't write") besides
// returning false.
#pragma once

#include "dsp/BaseAudioFile.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace Vexmora
{

class OAudioFile : public BaseAudioFile
{
public:
    // Closed, owns nothing.
    OAudioFile();
    // Build and call the matching open.
    OAudioFile(const std::string &path, FileType type, PCMFormat format, uint16_t channels, double rate);
    OAudioFile(const std::string &path, FileType type, PCMFormat format, uint16_t channels, double rate,
               Endianness endianness);
    ~OAudioFile() override;

    // Closes what is open, creates (truncates) path and writes the header. `endianness` is the
    // byte order of the samples and, for WAVE, of the header (RIFF little, RIFX big); an AIFC
    // header is big-endian, its little-endian integer samples are labelled "sowt" and its float
    // samples are always big-endian. The five-argument form picks little for WAVE, big otherwise.
    // Returns true when the header went out completely. Refused (false, nothing created, no flag):
    // a format outside the six, 0 channels, a rate that is not a positive finite number (for
    // WAVE also one of 2^32 Hz or more). A file that cannot be created: false, isOpen() false, no
    // flag. A header that did not go out completely: false, isOpen() true, flag 512.
    [[nodiscard]] bool open(const std::string &path, FileType type, PCMFormat format, uint16_t channels, double rate,
                            Endianness endianness);
    [[nodiscard]] bool open(const std::string &path, FileType type, PCMFormat format, uint16_t channels, double rate);
    // Closes the stream and zeroes the record, error flags included; writes nothing (the header is
    // already current).
    void close() override;
    bool isOpen() const override;
    // Positions at a frame; does nothing while no header is written.
    void seek(uint32_t frame) override;
    // The current frame; 0 while no header is written.
    uint32_t getPosition() override;
    // Bytes of the header after the container's id and size (PCM offset - 8); 0 with no header.
    uint64_t getHeaderSize() const;

    // Write `frames` frames at the current position and update the header. Interleaved: frames x
    // getChannels() values. One channel: `frames` values into that channel of consecutive frames
    // (the data is first extended with zero frames so that every frame exists), leaving the other
    // channels' bytes as they are; the frames go through a block buffer, one read and one write
    // per block. Integer formats clamp to -1..1 and write NaN as 0; float formats take values
    // unchanged. Return false (and raise flag 512) when a read, write, seek or the header update
    // failed, with flag 1 as well when the block buffer of a channel write could not be allocated;
    // false without writing for a closed writer, a channel at or above getChannels(), or a write whose
    // end lies beyond frame 2^32 - 1.
    [[nodiscard]] bool writeInterleaved(const float *in, uint32_t frames);
    [[nodiscard]] bool writeInterleaved(const double *in, uint32_t frames);
    [[nodiscard]] bool writeChannel(const float *in, uint32_t frames, uint16_t channel);
    [[nodiscard]] bool writeChannel(const double *in, uint32_t frames, uint16_t channel);
    // frames x frame size bytes as they stand, then the header update; false as above.
    [[nodiscard]] bool writePCMData(const void *data, uint32_t frames);
    // Extends the sample data with zero bytes up to `frames` frames, keeping the write position;
    // true at once when the data is already that long; false when a write or seek failed.
    [[nodiscard]] bool resize(uint32_t frames);
    // Brings the size fields up to date when the data grew; false when a write or seek failed or
    // the data no longer fits the 32-bit size fields (they are then left at their largest value).
    [[nodiscard]] bool updateHeader();

    // AIFC compression type and name of a format: "NONE" (or "sowt" for little-endian samples)
    // "not compressed"; "fl32" "32-bit floating point"; "fl64" "64-bit floating point".
    static const char *getCompressionTag(PCMFormat format, Endianness audioEndianness);
    static const char *getCompressionString(PCMFormat format);
    // The b-bit integer of a sample (NaN as 0, clamped to -1..1, times 2^(b-1), rounded half away
    // from zero, limited to 2^(b-1) - 1) as two's complement in 32 bits, without the 8-bit WAVE
    // offset; 0 for a bit count outside 1..32.
    static uint32_t inputToU32(double value, uint32_t bits);

private:
    template <typename T>
    [[nodiscard]] bool writeAudio(const T *in, uint32_t frames, bool interleaved, uint16_t channel);
    // One sample in the file's format and audio byte order into out (byte depth bytes).
    void encode(double value, unsigned char *out) const;
    // Frames of one channel, from the current position on, through a block buffer.
    template <typename T>
    [[nodiscard]] bool writeOneChannel(const T *in, uint32_t frames, uint16_t channel);
    [[nodiscard]] bool writeWaveHeader();
    [[nodiscard]] bool writeAIFCHeader();
    bool hasHeader() const { return getPCMOffset() != 0; }
    // Raises flag 512 when ok is false; returns ok.
    [[nodiscard]] bool report(bool ok);

    // Header and stream primitives; each is true when everything was written (read, reached).
    // putUInt writes the low `bytes` bytes of value in the byte order.
    [[nodiscard]] bool putUInt(uint64_t value, size_t bytes, Endianness order);
    [[nodiscard]] bool putTag(const char *tag);
    [[nodiscard]] bool putChunk(const char *tag, uint32_t size);
    [[nodiscard]] bool putExtended(double value);
    [[nodiscard]] bool putPString(const std::string &text);
    [[nodiscard]] bool readInternal(void *data, size_t n);
    [[nodiscard]] bool writeInternal(const void *data, size_t n);
    [[nodiscard]] bool writeZeros(uint64_t n);
    [[nodiscard]] bool seekInternal(uint64_t position);
    // The current byte position, or -1 when the stream has none.
    int64_t positionInternal();
    [[nodiscard]] bool flushInternal();

    std::fstream mFile;   // the file, binary; read back by writes of one channel
};

// Bytes a length-prefixed string takes: a count byte, the text (at most 255 bytes) and a zero pad
// byte when needed to make the total even. Any thread.
uint32_t lengthAsPString(const std::string &text);

// The 80-bit IEEE extended form of value, most significant byte first, into bytes[0..9]. Zero
// gives all zeros; infinity, NaN and values beyond the format give exponent 0x7FFF (with the sign
// of the value) and a zero mantissa. Any thread.
void _af_convert_to_ieee_extended(double value, unsigned char *bytes);

}   // namespace Vexmora
