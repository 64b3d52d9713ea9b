// Golden-image tests: a drawing compared with a small PNG fixture under tests/golden/, channel by
// channel within a tolerance. On a mismatch the actual image and a difference image go to the
// build's test-output/golden/ and the failure names them (and the fixture) for a person to look
// at. Fixtures are written only when a reviewer asks for it on purpose: with
// BRISAMUND_UPDATE_GOLDEN=1 in the environment (scripts/update-golden.sh, `make golden`) each
// comparison writes its fixture from the actual image and passes; a normal run never writes
// them.
//
// The build gives the fixtures' folder (BRISAMUND_GOLDEN_DIR) to the targets that compare.
//
// Threads: the test's thread.
#pragma once

#include "tests/support/PngFiles.h"
#include "tests/support/TestOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef BRISAMUND_GOLDEN_DIR
#error "the build defines BRISAMUND_GOLDEN_DIR for targets that compare golden images"
#endif

namespace testsupport {

// The largest difference of one channel that still matches [levels of 255]. The drawing is
// deterministic on one machine (repeated runs differ in no byte); the margin is for the last bit
// of a sum that another order of floating-point work (an FFT plan, a compiler) may round the
// other way at an anti-aliased edge. A lost indicator, a shifted colour or a moved glyph differs
// by far more.
constexpr int kGoldenTolerance = 2;

// Whether this run writes the fixtures (BRISAMUND_UPDATE_GOLDEN set, and not to "0").
inline bool UpdatingGolden()
{
    const char *v = std::getenv("BRISAMUND_UPDATE_GOLDEN");
    return v && *v && std::strcmp(v, "0") != 0;
}

// The largest difference of one channel between the two images' pixels at (x, y) [levels of 255].
inline int PixelDifference(const RgbImage &expected, const RgbImage &actual, int x, int y)
{
    const uint8_t *e = expected.at(x, y), *a = actual.at(x, y);
    int worst = 0;
    for (int c = 0; c < 3; c++)
        worst = std::max(worst, std::abs(int(e[c]) - int(a[c])));
    return worst;
}

// The difference image: pixels within the tolerance as a dim grey of the fixture's (so that the
// drawing shows where they lie), the others magenta.
inline RgbImage GoldenDifference(const RgbImage &expected, const RgbImage &actual, int tolerance)
{
    RgbImage diff = actual;
    for (int y = 0; y < actual.height; y++)
        for (int x = 0; x < actual.width; x++)
        {
            const uint8_t *e = expected.at(x, y);
            uint8_t *d = diff.at(x, y);
            if (PixelDifference(expected, actual, x, y) > tolerance)
            {
                d[0] = 255;
                d[1] = 0;
                d[2] = 255;
            }
            else
                d[0] = d[1] = d[2] = uint8_t((int(e[0]) + int(e[1]) + int(e[2])) / 9);
        }
    return diff;
}

// The image against the fixture tests/golden/<name>.png: a success when both have one size and
// no channel differs by more than tolerance.
inline ::testing::AssertionResult MatchesGolden(const RgbImage &actual, const std::string &name,
                                                int tolerance = kGoldenTolerance)
{
    const std::string fixture = std::string(BRISAMUND_GOLDEN_DIR) + "/" + name + ".png";
    if (UpdatingGolden())
    {
        if (!WriteRgbPng(fixture, actual))
            return ::testing::AssertionFailure() << "cannot write the fixture " << fixture;
        std::printf("golden: wrote %s (%d x %d)\n", fixture.c_str(), actual.width, actual.height);
        return ::testing::AssertionSuccess();
    }
    if (actual.width <= 0 || actual.height <= 0)
        return ::testing::AssertionFailure() << name << ": nothing was drawn to compare";

    std::error_code ec;
    std::filesystem::create_directories(OutputPath("golden"), ec);
    const std::string actualPath = OutputPath("golden/" + name + "-actual.png");
    const std::string diffPath = OutputPath("golden/" + name + "-diff.png");
    // A mismatch of an earlier run is not left to be taken for this one's.
    std::filesystem::remove(actualPath, ec);
    std::filesystem::remove(diffPath, ec);

    RgbImage expected;
    std::string error;
    if (!ReadRgbPng(fixture, &expected, &error))
    {
        const bool written = WriteRgbPng(actualPath, actual);
        return ::testing::AssertionFailure()
               << name << ": " << error << "; actual image " << (written ? actualPath : "(not written)")
               << "; a new fixture is made by scripts/update-golden.sh";
    }
    if (expected.width != actual.width || expected.height != actual.height)
    {
        const bool written = WriteRgbPng(actualPath, actual);
        return ::testing::AssertionFailure()
               << name << ": " << actual.width << " x " << actual.height << " pixels drawn, the fixture " << fixture
               << " has " << expected.width << " x " << expected.height << "; actual image "
               << (written ? actualPath : "(not written)");
    }
    long over = 0;
    int worst = 0, worstX = 0, worstY = 0;
    for (int y = 0; y < actual.height; y++)
        for (int x = 0; x < actual.width; x++)
        {
            const int d = PixelDifference(expected, actual, x, y);
            over += d > tolerance;
            if (d > worst)
            {
                worst = d;
                worstX = x;
                worstY = y;
            }
        }
    if (over == 0)
        return ::testing::AssertionSuccess();
    const bool written = WriteRgbPng(actualPath, actual) &&
                         WriteRgbPng(diffPath, GoldenDifference(expected, actual, tolerance));
    return ::testing::AssertionFailure()
           << name << ": " << over << " of " << long(actual.width) * actual.height << " pixels differ from "
           << fixture << " by more than " << tolerance << " in a channel (the largest, " << worst << ", at (" << worstX
           << ", " << worstY << ")); actual image " << actualPath << ", difference image " << diffPath
           << (written ? "" : " (not written)");
}

} // namespace testsupport
