/*
 * Keeps the shared description of an audio file at a known zero state and answers questions about
 * sample formats and error flags. The constructor and close() set the same values, so a closed
 * object reads like a new one. Format lookups go through two tables behind one range check, and
 * error words are split into single flags that can then be turned into messages.
 */
#include "dsp/BaseAudioFile.h"

namespace Vexmora
{

namespace
{
// Indexed by PCMFormat.
constexpr uint16_t kBitDepths[6] = {8, 16, 24, 32, 32, 64};
// Entries follow the PCMFormat values, as in the table above. Formats 3 and 4 are both 32 bits
// wide and differ only here.
constexpr BaseAudioFile::NumberFormat kNumberFormats[6] = {
    BaseAudioFile::kNumberInteger, BaseAudioFile::kNumberInteger, BaseAudioFile::kNumberInteger,
    BaseAudioFile::kNumberInteger, BaseAudioFile::kNumberFloat,   BaseAudioFile::kNumberFloat};

// The enum has a fixed 32-bit underlying type, so a cast value such as 6 or -1 can arrive and
// would index outside the tables.
bool inTable(BaseAudioFile::PCMFormat format)
{
    return format >= BaseAudioFile::kPCMInt8 && format <= BaseAudioFile::kPCMFloat64;
}
}   // namespace

BaseAudioFile::BaseAudioFile()
    : mFileType(kFileTypeNone), mPCMFormat(kPCMInt8), mHeaderEndianness(kEndianLittle),
      mAudioEndianness(kEndianLittle), mSamplingRate(0.0), mNumChannels(0), mNumFrames(0), mPCMOffset(0),
      mErrorFlags(0)
{
}

BaseAudioFile::~BaseAudioFile() = default;

// A field added to the class needs its reset here as well as in the constructor.
void BaseAudioFile::close()
{
    mFileType = kFileTypeNone;
    mPCMFormat = kPCMInt8;
    mHeaderEndianness = kEndianLittle;
    mAudioEndianness = kEndianLittle;
    mSamplingRate = 0.0;
    mNumChannels = 0;
    mNumFrames = 0;
    mPCMOffset = 0;
    mErrorFlags = 0;
}

uint16_t BaseAudioFile::findBitDepth(PCMFormat format)
{
    // The 0 for an unknown format carries through getByteDepth() and getFrameByteCount(), so check
    // it before dividing by either.
    return inTable(format) ? kBitDepths[format] : 0;
}

BaseAudioFile::NumberFormat BaseAudioFile::findNumberFormat(PCMFormat format)
{
    return inTable(format) ? kNumberFormats[format] : kNumberInteger;
}

std::vector<BaseAudioFile::Error> BaseAudioFile::extractErrorsFromFlags(int32_t flags)
{
    std::vector<Error> errors;
    // A word of 10 yields 2 and then 8. Bits 10 to 15 are returned too, although no enumerator
    // names them.
    for (int bit = 0; bit < 16; bit++)
        if (flags & (int32_t(1) << bit))
            errors.push_back(static_cast<Error>(int32_t(1) << bit));
    return errors;
}

std::string BaseAudioFile::getErrorString(Error error)
{
    switch (error)
    {
    case kErrNone: return "no error";
    case kErrMemCouldNotAllocate: return "mem could not allocate";
    case kErrFileError: return "file error";
    case kErrFileCouldntOpen: return "file couldn't open";
    case kErrFileBadFormat: return "file bad format";
    case kErrFileUnknownFormat: return "file unknown format";
    case kErrFileUnsupportedPCMFormat: return "file unsupported pcm format";
    case kErrAIFCWrongVersion: return "aifc wrong version";
    case kErrAIFCUnsupportedFormat: return "aifc unsupported format";
    case kErrWaveUnsupportedFormat: return "wave unsupported format";
    case kErrFileCouldntWrite: return "file couldn't write";
    }
    // Combined flags such as 10 match no case and end here.
    return std::string();
}

}   // namespace Vexmora
