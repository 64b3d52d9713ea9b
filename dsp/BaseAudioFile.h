// The description of an open audio file shared by the reader (IAudioFile) and the writer
// (OAudioFile): container, sample format, byte orders, rate, channel and frame counts, where the
// sample frames begin, and an accumulated word of single-bit error flags with fixed messages.
// The base owns no file.
//
// Threads: an object belongs to one thread at a time; nothing here locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vexmora
{

class BaseAudioFile
{
public:
    enum FileType : int32_t
    {
        kFileTypeNone = 0,
        kFileTypeAIFF = 1,
        kFileTypeAIFC = 2,
        kFileTypeWAVE = 3,   // RIFF (little-endian header) or RIFX (big-endian header)
    };

    enum PCMFormat : int32_t
    {
        kPCMInt8 = 0,
        kPCMInt16 = 1,
        kPCMInt24 = 2,
        kPCMInt32 = 3,
        kPCMFloat32 = 4,
        kPCMFloat64 = 5,
    };

    enum Endianness : int32_t
    {
        kEndianLittle = 0,   // least significant byte first
        kEndianBig = 1,      // most significant byte first
    };

    enum NumberFormat : int32_t
    {
        kNumberInteger = 0,
        kNumberFloat = 1,
    };

    enum Error : int32_t
    {
        kErrNone = 0,
        kErrMemCouldNotAllocate = 1,
        kErrFileError = 2,
        kErrFileCouldntOpen = 4,
        kErrFileBadFormat = 8,
        kErrFileUnknownFormat = 16,
        kErrFileUnsupportedPCMFormat = 32,
        kErrAIFCWrongVersion = 64,
        kErrAIFCUnsupportedFormat = 128,
        kErrWaveUnsupportedFormat = 256,
        kErrFileCouldntWrite = 512,
    };

    // The FVER timestamp of AIFC version 1, the one version read and written.
    static constexpr uint32_t kAIFCVersion1 = 0xA2805140;

    // A zero record: no type, kPCMInt8, little-endian, rate 0, no channels, frames or flags.
    BaseAudioFile();
    virtual ~BaseAudioFile();

    BaseAudioFile(const BaseAudioFile &) = delete;
    BaseAudioFile &operator=(const BaseAudioFile &) = delete;

    // Zeroes every field, error flags included. The derived classes close their file as well and
    // call this before opening another.
    virtual void close();
    virtual bool isOpen() const = 0;
    // Positions at a frame index; what a position beyond the data means is the derived class's.
    virtual void seek(uint32_t frame) = 0;
    // The current frame index; 0 while no sample data is located.
    virtual uint32_t getPosition() = 0;

    // Queries. None fails.
    FileType getFileType() const { return mFileType; }
    PCMFormat getPCMFormat() const { return mPCMFormat; }
    Endianness getHeaderEndianness() const { return mHeaderEndianness; }
    Endianness getAudioEndianness() const { return mAudioEndianness; }
    double getSamplingRate() const { return mSamplingRate; }
    uint16_t getChannels() const { return mNumChannels; }
    uint32_t getFrames() const { return mNumFrames; }
    uint64_t getPCMOffset() const { return mPCMOffset; }
    uint16_t getBitDepth() const { return findBitDepth(mPCMFormat); }
    uint16_t getByteDepth() const { return static_cast<uint16_t>(getBitDepth() / 8); }
    uint64_t getFrameByteCount() const { return uint64_t(getByteDepth()) * mNumChannels; }
    NumberFormat getNumberFormat() const { return findNumberFormat(mPCMFormat); }
    int32_t getErrorFlags() const { return mErrorFlags; }
    bool getIsError() const { return mErrorFlags != 0; }
    // The flags set in bits 0 to 15, lowest first.
    std::vector<Error> getErrors() const { return extractErrorsFromFlags(mErrorFlags); }

    // Bit depth and number format of any format value: 0 and integer outside the six formats (a
    // bit depth of 0 is how a format value is known not to be one of them).
    static uint16_t findBitDepth(PCMFormat format);
    static NumberFormat findNumberFormat(PCMFormat format);
    // The flags set in bits 0 to 15 of a flag word, lowest bit first; empty for 0.
    static std::vector<Error> extractErrorsFromFlags(int32_t flags);
    // The message of one flag value; an empty text for anything that is not one of the eleven
    // values (a word with several flags set included).
    static std::string getErrorString(Error error);

    // The flag word. setErrorBit ORs one flag in (0 changes nothing).
    void setErrorBit(Error error) { mErrorFlags |= error; }
    void setErrorFlags(int32_t flags) { mErrorFlags = flags; }
    void clearErrorFlags() { mErrorFlags = 0; }

protected:
    // Used by the derived classes while they parse or write a header; they must keep their own
    // buffers consistent with what they store here.
    void setFileType(FileType type) { mFileType = type; }
    void setPCMFormat(PCMFormat format) { mPCMFormat = format; }
    void setHeaderEndianness(Endianness endianness) { mHeaderEndianness = endianness; }
    void setAudioEndianness(Endianness endianness) { mAudioEndianness = endianness; }
    void setSamplingRate(double rate) { mSamplingRate = rate; }
    void setChannels(uint16_t channels) { mNumChannels = channels; }
    void setFrames(uint32_t frames) { mNumFrames = frames; }
    void setPCMOffset(uint64_t offset) { mPCMOffset = offset; }

private:
    FileType mFileType;              // container
    PCMFormat mPCMFormat;            // sample format of the data
    Endianness mHeaderEndianness;    // byte order of the numbers in the header's chunks
    Endianness mAudioEndianness;     // byte order of the samples
    double mSamplingRate;            // [Hz]
    uint16_t mNumChannels;           // channels per frame
    uint32_t mNumFrames;             // [frames]
    uint64_t mPCMOffset;             // file position of the first frame [bytes]; 0 = not located
    int32_t mErrorFlags;             // OR of the Error flags raised since the last reset
};

}   // namespace Vexmora
