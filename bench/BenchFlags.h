// Command-line flags of the benchmark programs with a main of their own, taken out of argv before
// Google Benchmark reads the rest (it refuses flags it does not know).
#pragma once

#include <string>

namespace benchflags {

// Removes "--name=value" or "--name" from argv (main thread, before benchmark::Initialize);
// returns whether it was there, and its value ("" for the bare form) when value is given.
inline bool takeFlag(int &argc, char **argv, const std::string &name, std::string *value = nullptr)
{
    for (int i = 1; i < argc; i++)
    {
        const std::string arg = argv[i];
        const bool bare = arg == "--" + name;
        const bool withValue = arg.rfind("--" + name + "=", 0) == 0;
        if (!bare && !withValue)
            continue;
        if (value)
            *value = withValue ? arg.substr(name.size() + 3) : "";
        for (int k = i; k + 1 < argc; k++)
            argv[k] = argv[k + 1];
        argc--;
        return true;
    }
    return false;
}

} // namespace benchflags
