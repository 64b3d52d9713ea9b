/*
 * Keeps serialised bytes in one malloc block and addresses them by position. Appends get their
 * room from Reserve, the one place that allocates, and raise mSize only after the bytes are in
 * place, so a failed append leaves the old content. Reading keeps no cursor: each read returns the
 * position to pass to the next one, so values must be read in the order and with the types they
 * were written.
 */
#include "framework/Containers.h"

#include <climits>
#include <cstdlib>
#include <utility>

ByteChunk::ByteChunk(int granularity) : mGranularity(granularity > 0 ? granularity : 0) {}

ByteChunk::~ByteChunk() { std::free(mBytes); }

ByteChunk::ByteChunk(const ByteChunk &other) : mGranularity(other.mGranularity)
{
    if (other.mSize > 0 && Reserve(size_t(other.mSize)))
    {
        std::memcpy(mBytes, other.mBytes, size_t(other.mSize));
        mSize = other.mSize;
    }
}

ByteChunk &ByteChunk::operator=(const ByteChunk &other)
{
    // A non-empty chunk assigned to itself would hand memcpy two overlapping ranges.
    if (this == &other)
        return *this;
    if (other.mSize > 0)
    {
        // The growth step is not taken over here, unlike in the move assignment: the target keeps
        // its own mGranularity.
        if (!Reserve(size_t(other.mSize)))
            return *this;
        std::memcpy(mBytes, other.mBytes, size_t(other.mSize));
    }
    mSize = other.mSize;
    return *this;
}

ByteChunk::ByteChunk(ByteChunk &&other) noexcept
    : mBytes(std::exchange(other.mBytes, nullptr)), mSize(std::exchange(other.mSize, 0)),
      mCapacity(std::exchange(other.mCapacity, 0)), mGranularity(other.mGranularity)
{
}

ByteChunk &ByteChunk::operator=(ByteChunk &&other) noexcept
{
    if (this != &other)
    {
        std::free(mBytes);
        mBytes = std::exchange(other.mBytes, nullptr);
        mSize = std::exchange(other.mSize, 0);
        mCapacity = std::exchange(other.mCapacity, 0);
        mGranularity = other.mGranularity;
    }
    return *this;
}

bool ByteChunk::Reserve(size_t bytes)
{
    if (bytes <= mCapacity)
        return true;
    // Positions are int, so a chunk never holds more than INT_MAX bytes.
    if (bytes > size_t(INT_MAX))
        return false;
    // Rounds up to a whole step. Without a granularity, 20 bytes become (20 + 15) / 16 * 16 = 32;
    // if 33 are needed next, rounding gives 48 but doubling gives 64, which wins.
    const size_t step = mGranularity > 0 ? size_t(mGranularity) : 16;
    size_t capacity = (bytes + step - 1) / step * step;
    if (mGranularity <= 0)
    {
        // Without a granularity, grow geometrically so that byte-by-byte appends stay linear.
        const size_t doubled = mCapacity * 2;
        if (doubled > capacity)
            capacity = doubled;
    }
    if (capacity > size_t(INT_MAX))
        capacity = size_t(INT_MAX);
    // A failed realloc leaves the old block valid, so mBytes is replaced only after the null
    // check.
    void *grown = std::realloc(mBytes, capacity);
    if (!grown)
        return false;
    mBytes = static_cast<uint8_t *>(grown);
    mCapacity = capacity;
    return true;
}

int ByteChunk::AppendBytes(const void *data, int n)
{
    if (n < 0 || (n > 0 && !data))
        return 0;
    if (n == 0)
        return mSize;
    const size_t newSize = size_t(mSize) + size_t(n);
    if (!Reserve(newSize))
        return 0;
    std::memcpy(mBytes + mSize, data, size_t(n));
    mSize = int(newSize);
    return mSize;
}

int ByteChunk::AppendString(const char *text)
{
    const size_t length = text ? std::strlen(text) : 0;
    // The first test bounds length alone, so the sum in the second cannot wrap around.
    if (length > size_t(INT_MAX) - sizeof(int32_t) || size_t(mSize) + sizeof(int32_t) + length > size_t(INT_MAX))
        return 0;
    // Reserve both parts first so that a failure leaves the chunk as it was.
    if (!Reserve(size_t(mSize) + sizeof(int32_t) + length))
        return 0;
    // Both appends fit the reserved memory and cannot fail.
    const int32_t n = int32_t(length);
    (void)Append(n);
    return length ? AppendBytes(text, n) : mSize;
}

int ByteChunk::ReadBytes(void *destination, int n, int position) const
{
    if (position < 0 || n < 0 || (n > 0 && !destination))
        return -1;
    // Adding as size_t keeps two large int values from overflowing before the comparison.
    if (size_t(position) + size_t(n) > size_t(mSize))
        return -1;
    if (n > 0)
        std::memcpy(destination, mBytes + position, size_t(n));
    return position + n;
}

int ByteChunk::ReadString(std::string *text, int position) const
{
    int32_t length = 0;
    const int afterLength = Read(&length, position);
    if (afterLength < 0 || length < 0 || !text)
        return -1;
    if (size_t(afterLength) + size_t(length) > size_t(mSize))
        return -1;
    const char *start = reinterpret_cast<const char *>(mBytes) + afterLength;
    // A zero byte shortens the text but not the step: the bytes a, b, 0, d stored with length 4 at
    // position 0 give "ab" and return 8.
    const void *zero = length ? std::memchr(start, 0, size_t(length)) : nullptr;
    text->assign(start, zero ? static_cast<const char *>(zero) : start + length);
    return afterLength + length;
}

bool ByteChunk::Resize(int n)
{
    if (n < 0)
        n = 0;
    if (n > mSize)
    {
        if (!Reserve(size_t(n)))
            return false;
        // Shrinking leaves the old bytes in memory; without this they would reappear on growth.
        // Going from 4 to 10 clears 6 bytes at offset 4.
        std::memset(mBytes + mSize, 0, size_t(n - mSize));
    }
    mSize = n;
    return true;
}
