// ByteChunk: the growable byte buffer that state is serialised into (parameter blocks, preset
// slots, state files). Values are stored as their raw in-memory bytes, so numbers keep the
// machine's native byte order (little-endian here) and width; a chunk has no header, no type tags
// and no padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

class ByteChunk
{
public:
    // Any thread. granularity: the capacity grows in multiples of it [bytes] (0 or less: exactly
    // as needed, rounded to 16). Allocates nothing until the first byte is added.
    explicit ByteChunk(int granularity = 0);
    ~ByteChunk();
    ByteChunk(const ByteChunk &other);              // a copy holding the same bytes (empty if memory ran out)
    ByteChunk &operator=(const ByteChunk &other);   // the same; on lack of memory the chunk keeps its bytes
    ByteChunk(ByteChunk &&other) noexcept;
    ByteChunk &operator=(ByteChunk &&other) noexcept;

    // Any thread (one thread per chunk). Appends the raw bytes of one value of a plain type.
    // Returns the new size in bytes, or 0 when the chunk could not grow (it is then unchanged).
    template <class T>
    [[nodiscard]] int Append(const T &value)
    {
        static_assert(std::is_trivially_copyable_v<T>, "only plain values can be appended");
        return AppendBytes(&value, int(sizeof(T)));
    }

    // Appends n raw bytes (n 0: nothing). Returns the new size, or 0 when the chunk could not grow
    // or the arguments are invalid (null data, negative n); the chunk is then unchanged.
    [[nodiscard]] int AppendBytes(const void *data, int n);

    // Appends strlen(text) as an int32, then the text's bytes without the terminating zero. A null
    // text counts as empty. Returns the new size, or 0 when the chunk could not grow (unchanged).
    [[nodiscard]] int AppendString(const char *text);

    // Copies the value's bytes at position into *value when the position is not negative and the
    // bytes lie wholly inside the chunk. Returns the position after them, or -1 (value untouched).
    template <class T>
    [[nodiscard]] int Read(T *value, int position) const
    {
        static_assert(std::is_trivially_copyable_v<T>, "only plain values can be read");
        return ReadBytes(value, int(sizeof(T)), position);
    }

    // The same rule for n raw bytes. Returns the position after them, or -1 (destination untouched;
    // also for a null destination or a negative n).
    [[nodiscard]] int ReadBytes(void *destination, int n, int position) const;

    // Reads an int32 length L at position, then L bytes, and sets *text to them (stopping early at
    // a zero byte); L = 0 gives an empty text. Returns position + 4 + L, or -1 (text untouched)
    // when the length cannot be read, is negative, or its bytes run past the end of the chunk.
    [[nodiscard]] int ReadString(std::string *text, int position) const;

    int Size() const { return mSize; }                                  // bytes held
    const uint8_t *Data() const { return mSize ? mBytes : nullptr; }    // null while empty
    uint8_t *Data() { return mSize ? mBytes : nullptr; }                // null while empty

    // Sets the size to n (negative counts as 0): added bytes are zeroed, bytes beyond n dropped.
    // Returns false (chunk unchanged) when the memory cannot be had.
    [[nodiscard]] bool Resize(int n);

    // Empties the chunk (Resize (0)); keeps its memory for reuse.
    void Clear() { mSize = 0; }

    // Same size and bytes.
    bool IsEqual(const ByteChunk &other) const
    {
        return mSize == other.mSize && (mSize == 0 || std::memcmp(mBytes, other.mBytes, size_t(mSize)) == 0);
    }

private:
    [[nodiscard]] bool Reserve(size_t bytes);   // capacity for at least that many bytes; false when out of memory

    uint8_t *mBytes = nullptr;   // owned (malloc), mCapacity bytes; null before the first growth
    int mSize = 0;               // bytes held [bytes], never above mCapacity
    size_t mCapacity = 0;        // bytes allocated [bytes]
    int mGranularity = 0;        // growth step of the capacity [bytes]; 0 means as needed
};
