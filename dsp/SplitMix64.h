// splitmix64: a small, fixed 64-bit generator whose sequence is the same on every platform (the
// standard library's distributions are not specified bit for bit). The convolver's start phases
// and the generated impulse responses both draw from it.
#pragma once

#include <cstdint>

namespace Vexmora
{

class SplitMix64
{
public:
    // Any thread; the object belongs to one thread at a time.
    explicit SplitMix64(uint64_t seed) : mState(seed) {}

    // The next 64 random bits.
    uint64_t next()
    {
        uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1), from the top 53 bits.
    double uniform() { return double(next() >> 11) * 0x1.0p-53; }

private:
    uint64_t mState;   // generator state
};

} // namespace Vexmora
