// The one folder where tests leave what a person may look at (sheets, screenshots, the actual and
// difference images of a golden-image mismatch): the build tree's test-output/, by the absolute
// path that the build gives every test (BRISAMUND_TEST_OUTPUT_DIR), whatever the working
// directory. Nothing is written into the source tree.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef BRISAMUND_TEST_OUTPUT_DIR
#error "the build defines BRISAMUND_TEST_OUTPUT_DIR for every test"
#endif

namespace testsupport {

// Any thread. The folder, made (with its parents) when missing; a line on stderr when it cannot
// be, and the path all the same (the write that follows then fails and says so).
inline const std::string &OutputFolder()
{
    static const std::string folder = [] {
        std::error_code ec;
        std::filesystem::create_directories(BRISAMUND_TEST_OUTPUT_DIR, ec);
        if (ec)
            std::fprintf(stderr, "cannot make %s: %s\n", BRISAMUND_TEST_OUTPUT_DIR, ec.message().c_str());
        return std::string(BRISAMUND_TEST_OUTPUT_DIR);
    }();
    return folder;
}

// The path of a file named name in the output folder.
inline std::string OutputPath(const std::string &name) { return OutputFolder() + "/" + name; }

} // namespace testsupport
