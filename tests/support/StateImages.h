// Test helpers for the engine's state: state images built byte by byte (little-endian, the state
// file's layout), the parameter defaults they are made of, chunks and byte vectors made from each
// other, and bytes written as a whole file.
#pragma once

#include "framework/Containers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace statetest
{

using Bytes = std::vector<uint8_t>;

// The 47 parameter defaults, from the parameter table.
inline std::vector<double> Defaults()
{
    std::vector<double> v = {1, 1};
    for (int k = 0; k < 3; k++)
        v.insert(v.end(), {2, 0, 0, 1000, 1000, 0, 0, 0, 0, 0, 0});
    v.insert(v.end(), {0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
    return v;
}

// The defaults with "Amp" of response 1 (parameter 3) at amp.
inline std::vector<double> DefaultsWithAmp(double amp)
{
    std::vector<double> v = Defaults();
    v[3] = amp;
    return v;
}

inline void AppendInt32(Bytes &b, int32_t v)
{
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; i++)
        b.push_back(uint8_t(u >> (8 * i)));
}

inline void AppendDoubles(Bytes &b, const std::vector<double> &values)
{
    for (double v : values)
    {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int i = 0; i < 8; i++)
            b.push_back(uint8_t(u >> (8 * i)));
    }
}

// A parameter block: the values as doubles.
inline Bytes BlockBytes(const std::vector<double> &values)
{
    Bytes b;
    AppendDoubles(b, values);
    return b;
}

// A state image: the current preset, ten slots (those not given are empty), the values.
inline Bytes Image(int32_t current, const std::vector<Bytes> &slots, const std::vector<double> &values)
{
    Bytes b;
    AppendInt32(b, current);
    for (size_t i = 0; i < 10; i++)
    {
        const Bytes empty;
        const Bytes &slot = i < slots.size() ? slots[i] : empty;
        AppendInt32(b, int32_t(slot.size()));
        b.insert(b.end(), slot.begin(), slot.end());
    }
    AppendDoubles(b, values);
    return b;
}

// The bytes a chunk holds.
inline Bytes BytesOf(const ByteChunk &chunk)
{
    return chunk.Size() ? Bytes(chunk.Data(), chunk.Data() + chunk.Size()) : Bytes();
}

// A chunk holding the bytes (a test failure when memory for them could not be had).
inline ByteChunk ChunkOf(const Bytes &bytes)
{
    ByteChunk chunk;
    EXPECT_TRUE(chunk.Resize(int(bytes.size())));
    if (!bytes.empty() && chunk.Size() == int(bytes.size()))
        std::memcpy(chunk.Data(), bytes.data(), bytes.size());
    return chunk;
}

// The bytes as the whole file at path; false when they could not be written.
inline bool WriteBytes(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace statetest
