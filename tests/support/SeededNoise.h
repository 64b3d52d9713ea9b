// Test helper: seeded uniform noise, the same samples for the same seed on every run and machine
// (std::mt19937 and a uniform distribution in double precision).
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace testsupport {

// length samples uniform in [-1, 1).
inline std::vector<double> uniformNoise(size_t length, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(length);
    for (double &s : v)
        s = dist(rng);
    return v;
}

} // namespace testsupport
