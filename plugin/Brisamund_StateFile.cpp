// The state's layout in one place (see the header). The strict reading walks the layout once,
// checking each field before it is used and copying the slots as it goes, so that a refused file
// leaves the caller's record as it was; the lenient reading follows the framework's rule of a
// chunk that restores what fits.
#include "plugin/Brisamund_StateFile.h"

#include "platform/file/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

using S = BrisamundState;

constexpr int kChunkGranularity = 4096;   // [bytes] the written state grows in steps of it

// The state's numbers are stored in the machine's byte order, which is little-endian here.
static_assert(std::endian::native == std::endian::little, "the state layout is little-endian");
static_assert(sizeof(int32_t) == S::kCountBytes && sizeof(double) == S::kValueBytes, "the state's field sizes");

template <class T>
T readAt(const uint8_t *data, size_t position)
{
    T value;
    std::memcpy(&value, data + position, sizeof(T));
    return value;
}

// The text of format with its (up to three) %d filled from a, b and c.
std::string describe(const char *format, int a, int b = 0, int c = 0)
{
    char text[128];
    std::snprintf(text, sizeof(text), format, a, b, c);
    return text;
}

// The whole of a regular file of at most kMaxFileBytes into bytes. Opened without blocking,
// so that a named pipe or a device given as the path is refused instead of waited on.
bool readWholeFile(const std::string &path, std::vector<uint8_t> &bytes, std::string &problem)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
    {
        problem = std::strerror(errno);
        return false;
    }
    struct stat info;
    bool ok = false;
    if (::fstat(fd, &info) != 0)
        problem = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        problem = "it is not a regular file";
    else if (info.st_size > BrisamundState::kMaxFileBytes)
        problem = "it is larger than any state file";
    else
    {
        bytes.resize(size_t(info.st_size));
        size_t done = 0;
        ok = true;
        while (ok && done < bytes.size())
        {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                problem = n < 0 ? std::strerror(errno) : "it became shorter while it was read";
                ok = false;
            }
            else
                done += size_t(n);
        }
    }
    if (::close(fd) != 0 && ok)
    {
        problem = std::strerror(errno);
        ok = false;
    }
    return ok;
}

} // namespace

bool DecodeState(const uint8_t *data, size_t size, BrisamundState *record, std::string *problem)
{
    auto fail = [problem](std::string why) {
        if (problem)
            *problem = std::move(why);
        return false;
    };
    if (!data || size == 0)
        return fail("it is empty");
    if (size > size_t(S::kMaxFileBytes))
        return fail("it is larger than any state file");
    if (size < size_t(S::kEmptyStateBytes))
        return fail(describe("it has %d bytes, fewer than the %d of the smallest state", int(size),
                             S::kEmptyStateBytes));
    BrisamundState state;
    state.mCurrentPreset = readAt<int32_t>(data, 0);
    if (state.mCurrentPreset < S::kNoPreset || state.mCurrentPreset >= S::kNumPresets)
        return fail(describe("its current preset %d is not one of -1 .. 9", state.mCurrentPreset));
    size_t position = S::kCountBytes;
    for (int slot = 0; slot < S::kNumPresets; slot++)
    {
        if (size - position < size_t(S::kCountBytes))
            return fail(describe("it ends inside the length of preset %d", slot + 1));
        const int32_t length = readAt<int32_t>(data, position);
        position += S::kCountBytes;
        if (length < 0)
            return fail(describe("preset %d has a negative length (%d)", slot + 1, length));
        if (size_t(length) > size - position)
            return fail(describe("preset %d reaches past the end of the file", slot + 1));
        // A recall applies a slot's values from the first: one shorter than a block would set
        // part of a preset, the next parameter to 0 and leave the rest as they were.
        if (length > 0 && length < S::kParamBlockBytes)
            return fail(describe("preset %d holds %d bytes, fewer than the %d of a whole preset", slot + 1, length,
                                 S::kParamBlockBytes));
        const int values = std::min(S::kNumValues, length / S::kValueBytes);
        for (int v = 0; v < values; v++)
            if (!std::isfinite(readAt<double>(data, position + size_t(v) * S::kValueBytes)))
                return fail(describe("value %d of preset %d is not a finite number", v + 1, slot + 1));
        if (length > 0 && state.mSlots[slot].AppendBytes(data + position, length) <= 0)
            return fail("out of memory");
        position += size_t(length);
    }
    if (size - position != size_t(S::kParamBlockBytes))
        return fail(size - position < size_t(S::kParamBlockBytes) ? "it ends inside the parameter values"
                                                                  : "it has bytes after the parameter values");
    for (int v = 0; v < S::kNumValues; v++)
    {
        state.mValues[v] = readAt<double>(data, position + size_t(v) * S::kValueBytes);
        if (!std::isfinite(state.mValues[v]))
            return fail(describe("value %d of the current parameters is not a finite number", v + 1));
    }
    if (record)
        *record = std::move(state);
    return true;
}

BrisamundStatePrefix DecodeStatePrefix(const uint8_t *data, int size, int position, BrisamundState *record)
{
    BrisamundStatePrefix found;
    // A field lies wholly inside when its bytes fit between position and the end.
    const auto fits = [&](int at, int64_t n) { return at >= 0 && n >= 0 && n <= int64_t(size) - at; };
    if (!record || !data || !fits(position, S::kCountBytes))
        return found;
    const int32_t current = readAt<int32_t>(data, size_t(position));
    // The index picks a slot and a button: one outside the slots means no current preset.
    record->mCurrentPreset = current >= 0 && current < S::kNumPresets ? current : S::kNoPreset;
    found.mCurrentRead = true;
    position += S::kCountBytes;
    for (int slot = 0; slot < S::kNumPresets; slot++)
    {
        if (!fits(position, S::kCountBytes))
            return found;
        const int32_t length = readAt<int32_t>(data, size_t(position));
        position += S::kCountBytes;
        if (!fits(position, length))
            return found;
        ByteChunk bytes;
        if (length > 0 && bytes.AppendBytes(data + position, length) <= 0)
            return found;   // out of memory: as if it did not fit
        record->mSlots[slot] = std::move(bytes);
        found.mSlotsRead = slot + 1;
        position += length;
    }
    found.mValuesAt = position;
    return found;
}

bool EncodeState(const BrisamundState &record, ByteChunk *chunk)
{
    if (!chunk || chunk->Append(record.mCurrentPreset) <= 0)
        return false;
    for (const ByteChunk &slot : record.mSlots)
    {
        const int32_t length = slot.Size();
        if (chunk->Append(length) <= 0 || (length > 0 && chunk->AppendBytes(slot.Data(), length) <= 0))
            return false;
    }
    for (double value : record.mValues)
        if (chunk->Append(value) <= 0)
            return false;
    return true;
}

BrisamundStateRead ReadStateFile(const std::string &path, BrisamundState *record, std::string *problem)
{
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, bytes, *problem))
        return BrisamundStateRead::kUnreadable;
    return DecodeState(bytes.data(), bytes.size(), record, problem) ? BrisamundStateRead::kTaken
                                                                    : BrisamundStateRead::kNotAState;
}

bool WriteStateFile(const std::string &path, const BrisamundState &record, std::string *problem)
{
    ByteChunk chunk(kChunkGranularity);
    if (!EncodeState(record, &chunk))
    {
        *problem = "out of memory";
        return false;
    }
    const ReplaceStatus status = ReplaceFileWhole(path, chunk.Data(), size_t(chunk.Size()));
    if (!status.ok())
        *problem = status.message();
    return status.ok();
}
