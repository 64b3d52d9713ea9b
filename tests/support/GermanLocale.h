// Test fixture: the process in the German locale (decimal comma) for one test. When the locale is
// not installed it is compiled from the system's locale sources (Debian package "locales") with
// localedef into a temporary folder and found through LOCPATH; only when that is impossible is the
// test skipped, and it says why. The C locale is back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace testsupport {

class GermanLocale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!activate())
        {
            char folder[] = "/tmp/brisamund-locale-XXXXXX";
            if (mkdtemp(folder))
            {
                mFolder = folder;
                const std::string target = mFolder + "/de_DE.UTF-8";
                // -c: write the locale even when the definition draws warnings.
                const char *argv[] = {"localedef", "-c", "-i", "de_DE", "-f", "UTF-8", target.c_str(), nullptr};
                posix_spawn_file_actions_t actions;
                posix_spawn_file_actions_init(&actions);
                posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
                posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
                pid_t pid = 0;
                if (posix_spawnp(&pid, "localedef", &actions, nullptr, const_cast<char **>(argv), environ) == 0)
                {
                    int status = 0;
                    waitpid(pid, &status, 0);
                }
                posix_spawn_file_actions_destroy(&actions);
                setenv("LOCPATH", mFolder.c_str(), 1);
            }
        }
        if (!activate())
            GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed and could not be generated with localedef "
                            "(Debian package \"locales\")";
    }

    void TearDown() override
    {
        std::setlocale(LC_ALL, "C");
        if (!mFolder.empty())
        {
            unsetenv("LOCPATH");
            std::error_code ignored;
            std::filesystem::remove_all(mFolder, ignored);
        }
    }

    // True when the German locale is now the process locale and really prints a decimal comma.
    static bool activate()
    {
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
            return false;
        char text[16];
        std::snprintf(text, sizeof(text), "%.2f", 0.5);
        return std::string(text) == "0,50";
    }

    std::string mFolder;   // generated locale folder; empty when the installed locale was used
};

} // namespace testsupport
