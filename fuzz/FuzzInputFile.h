// For fuzz targets whose code under test reads a path: each input goes through one file of the
// process's own (in memory when /dev/shm exists).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

namespace fuzzing
{
// The file of this process for inputs of the given kind (a word of the file name); removed when
// the process exits normally (libFuzzer ends a timed run with exit()).
inline std::string inputPath(const char *kind)
{
    struct RemoveAtExit
    {
        std::vector<std::string> paths;
        ~RemoveAtExit()
        {
            for (const std::string &path : paths)
                unlink(path.c_str());
        }
    };
    static RemoveAtExit created;
    std::string path = (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : std::string("/tmp")) +
                       "/brisamund-fuzz-" + kind + "-" + std::to_string(getpid());
    created.paths.push_back(path);
    return path;
}

// Replaces the file's content with size bytes at data; false when that failed.
inline bool writeInput(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}
}   // namespace fuzzing
