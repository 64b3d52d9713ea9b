#include "platform/file/replace_file.h"

#include "tests/support/TextFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::FolderEntries;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Mounts a tmpfs of the given size on folder, in a mount namespace that this test process makes
// for itself the first time, so the mount goes with the process whatever happens. Root passes every
// permission check, so a file system that refuses it (read-only, full) is the way to make a folder
// that root cannot write. Returns "" when mounted, else why it cannot be (not root, no namespaces).
std::string mountTmpfs(const std::string &folder, size_t bytes)
{
    static const int unshared = [] {
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return errno;
        return 0;
    }();
    if (unshared != 0)
        return std::string("no mount namespace of its own: ") + std::strerror(unshared);
    const std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return std::string("no tmpfs: ") + std::strerror(errno);
    return "";
}

class ReplaceFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/brisamund-replace-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        for (const std::string &mounted : mounts)
            umount2(mounted.c_str(), MNT_DETACH);
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    static mode_t modeOf(const std::string &path)
    {
        struct stat info;
        return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
    static bool isLink(const std::string &path)
    {
        struct stat info;
        return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    }

    std::string dir;                    // the test's own folder, removed afterwards
    std::vector<std::string> mounts;    // tmpfs mounts made under dir, undone afterwards
};

const std::string kOld = "[audio]\ndriver=1\n; the old file, which must survive whole\n";

// Every failure leaves the old file byte for byte as it was and no temporary beside it, and says
// at which step and why it failed.
TEST_F(ReplaceFileTest, FailuresLeaveTheOldFileWholeAndNoTemporary)
{
    const std::string large(256 * 1024, 'n');   // more than the small file systems below hold
    struct Case
    {
        const char *what;
        // Makes the folder to write in and the old file (or what stands in its place); sets undo to
        // what puts the process back. Returns "" when ready, else why the case cannot run here.
        std::function<std::string(const std::string &folder, std::function<void()> &undo)> prepare;
        ReplaceStep step;
        int error;
    };
    const auto onTmpfs = [this](const std::string &folder, bool readOnly) {
        if (std::string why = mountTmpfs(folder, 64 * 1024); !why.empty())
            return why;
        mounts.push_back(folder);
        WriteFile(folder + "/settings.ini", kOld);
        if (readOnly && mount("none", folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("no read-only remount: ") + std::strerror(errno);
        return std::string();
    };
    const Case cases[] = {
        {"a read-only folder (a read-only tmpfs)",
         [&](const std::string &folder, std::function<void()> &) { return onTmpfs(folder, true); },
         ReplaceStep::kCreate, EROFS},
        {"a write that fails part way: the file system fills up (a 64 KiB tmpfs)",
         [&](const std::string &folder, std::function<void()> &) { return onTmpfs(folder, false); },
         ReplaceStep::kWrite, ENOSPC},
        {"a write that fails part way: the file-size limit (SIGXFSZ ignored)",
         [](const std::string &folder, std::function<void()> &undo) {
             WriteFile(folder + "/settings.ini", kOld);
             struct sigaction ignore = {}, old = {};
             ignore.sa_handler = SIG_IGN;
             rlimit limit, small;
             if (sigaction(SIGXFSZ, &ignore, &old) != 0 || getrlimit(RLIMIT_FSIZE, &limit) != 0)
                 return std::string("no file-size limit");
             small = limit;
             small.rlim_cur = 4096;
             if (setrlimit(RLIMIT_FSIZE, &small) != 0)
                 return std::string("no file-size limit");
             undo = [limit, old] {
                 setrlimit(RLIMIT_FSIZE, &limit);
                 sigaction(SIGXFSZ, &old, nullptr);
             };
             return std::string();
         },
         ReplaceStep::kWrite, EFBIG},
        {"a target that is a folder",
         [](const std::string &folder, std::function<void()> &) {
             mkdir((folder + "/settings.ini").c_str(), 0755);
             WriteFile(folder + "/settings.ini/inside", kOld);
             return std::string();
         },
         ReplaceStep::kNotRegular, EISDIR},
        {"a missing folder",
         [](const std::string &folder, std::function<void()> &) {
             rmdir(folder.c_str());
             return std::string();
         },
         ReplaceStep::kCreate, ENOENT},
    };
    std::vector<std::string> notRun;
    int index = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string folder = dir + "/case" + std::to_string(index++);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const std::string target = folder + "/settings.ini";
        std::function<void()> undo = [] {};
        if (const std::string why = c.prepare(folder, undo); !why.empty())
        {
            notRun.push_back(std::string(c.what) + ": " + why);
            continue;
        }
        const std::vector<std::string> before = FolderEntries(folder);
        const ReplaceStatus status = ReplaceFileWhole(target, large.data(), large.size());
        undo();
        EXPECT_FALSE(status.ok());
        EXPECT_EQ(int(status.step), int(c.step));
        EXPECT_EQ(status.error, c.error) << std::strerror(status.error);
        EXPECT_FALSE(status.message().empty());
        EXPECT_EQ(FolderEntries(folder), before) << "a temporary was left";
        if (c.step == ReplaceStep::kNotRegular)
        {
            EXPECT_EQ(ReadFile(target + "/inside"), kOld);
        }
        else if (c.error != ENOENT)
        {
            EXPECT_EQ(ReadFile(target), kOld);
        }
    }
    if (!notRun.empty())
    {
        for (const std::string &line : notRun)
            std::printf("not run: %s\n", line.c_str());
        GTEST_SKIP() << notRun.size() << " case(s) could not be prepared here";
    }
}

// The steps one by one: a replacement abandoned (or destroyed) before Commit, a rename that fails
// at Commit, and calls out of order, each leaving the old file and no temporary.
TEST_F(ReplaceFileTest, StepsThatDoNotCommitLeaveTheOldFile)
{
    const std::string target = dir + "/state.brisa";
    WriteFile(target, kOld);
    {
        FileReplacement replacement;
        ASSERT_TRUE(replacement.Begin(target).ok());
        EXPECT_EQ(ReadFile(replacement.TemporaryPath()), "");
        ASSERT_TRUE(replacement.Write("partial", 7).ok());
        EXPECT_EQ(FolderEntries(dir).size(), 2u);
    }
    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"state.brisa"});
    EXPECT_EQ(ReadFile(target), kOld);

    // The target turns into a folder that holds something between Begin and Commit.
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(target).ok());
    ASSERT_TRUE(replacement.Write("new", 3).ok());
    ASSERT_EQ(rename(target.c_str(), (dir + "/kept").c_str()), 0);
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    WriteFile(target + "/inside", "x");
    const ReplaceStatus committed = replacement.Commit();
    EXPECT_EQ(int(committed.step), int(ReplaceStep::kRename));
    EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{"kept", "state.brisa"}));
    EXPECT_EQ(replacement.TemporaryPath(), "");

    EXPECT_EQ(int(replacement.Write("x", 1).step), int(ReplaceStep::kState));
    EXPECT_EQ(int(replacement.Commit().step), int(ReplaceStep::kState));
    EXPECT_EQ(int(FileReplacement().Commit().step), int(ReplaceStep::kState));
}

// A link is followed to the file it finally names: the links stay links, that file gets the bytes,
// the temporary lived beside it and is gone.
TEST_F(ReplaceFileTest, SymbolicLinksAreWrittenThrough)
{
    const std::string dotfiles = dir + "/dotfiles";
    const std::string config = dir + "/config";
    ASSERT_EQ(mkdir(dotfiles.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(config.c_str(), 0755), 0);
    WriteFile(dotfiles + "/settings.ini", kOld);
    // config/settings.ini -> ../dotfiles/current.ini -> settings.ini (each relative to its folder)
    ASSERT_EQ(symlink("../dotfiles/current.ini", (config + "/settings.ini").c_str()), 0);
    ASSERT_EQ(symlink("settings.ini", (dotfiles + "/current.ini").c_str()), 0);
    // A link to a file that is not made yet, and a loop.
    ASSERT_EQ(symlink((dotfiles + "/later.ini").c_str(), (config + "/later.ini").c_str()), 0);
    ASSERT_EQ(symlink("loop-b", (config + "/loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", (config + "/loop-b").c_str()), 0);

    const std::string text = "[audio]\ndriver=2\n";
    ASSERT_TRUE(ReplaceFileWhole(config + "/settings.ini", text.data(), text.size()).ok());
    EXPECT_TRUE(isLink(config + "/settings.ini"));
    EXPECT_TRUE(isLink(dotfiles + "/current.ini"));
    EXPECT_EQ(ReadFile(dotfiles + "/settings.ini"), text);

    ASSERT_TRUE(ReplaceFileWhole(config + "/later.ini", text.data(), text.size()).ok());
    EXPECT_TRUE(isLink(config + "/later.ini"));
    EXPECT_EQ(ReadFile(dotfiles + "/later.ini"), text);

    const ReplaceStatus loop = ReplaceFileWhole(config + "/loop-a", text.data(), text.size());
    EXPECT_EQ(int(loop.step), int(ReplaceStep::kResolve));
    EXPECT_EQ(loop.error, ELOOP);

    EXPECT_EQ(FolderEntries(config), (std::vector<std::string>{"later.ini", "loop-a", "loop-b", "settings.ini"}));
    EXPECT_EQ(FolderEntries(dotfiles), (std::vector<std::string>{"current.ini", "later.ini", "settings.ini"}));
}

// An existing file keeps its permission bits; a new one gets the mode asked for under the umask.
TEST_F(ReplaceFileTest, ModeIsKeptOrGiven)
{
    struct Case
    {
        const char *what;
        mode_t existing;   // the old file's mode; 0: no old file
        mode_t asked;      // the mode passed for a new file
        mode_t expected;
    };
    const Case cases[] = {
        {"an old file's mode is kept", 0600, kReplaceNewFileMode, 0600},
        {"also when another mode is passed", 0640, 0600, 0640},
        {"a new file: 0666 under the umask", 0, kReplaceNewFileMode, 0644},
        {"a new file: the caller's mode", 0, 0600, 0600},
    };
    const mode_t mask = umask(022);
    int index = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string target = dir + "/file" + std::to_string(index++);
        if (c.existing != 0)
        {
            WriteFile(target, kOld);
            ASSERT_EQ(chmod(target.c_str(), c.existing), 0);
        }
        EXPECT_TRUE(ReplaceFileWhole(target, "new", 3, c.asked).ok());
        EXPECT_EQ(ReadFile(target), "new");
        EXPECT_EQ(modeOf(target), c.expected);
    }
    umask(mask);
}

// A writer killed during a save leaves its temporary; the next save of that target removes it, but
// leaves a live process's temporary, another target's and names that are not of this form.
TEST_F(ReplaceFileTest, StaleTemporariesOfDeadWritersAreRemoved)
{
    const std::string target = dir + "/settings.ini";
    WriteFile(target, kOld);
    std::fflush(nullptr);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0)
    {
        FileReplacement replacement;
        const std::string big(1 << 20, 's');
        if (replacement.Begin(target).ok() && replacement.Write(big.data(), big.size()).ok())
            raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The child's serial number carries on from this process's, so only the start is known.
    const std::vector<std::string> left = FolderEntries(dir);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].rfind(".settings.ini." + std::to_string(writer) + ".", 0), 0u) << left[0];
    EXPECT_EQ(ReadFile(dir + "/" + left[0]).size(), size_t(1) << 20) << "the killed writer's temporary";

    const std::vector<std::string> kept = {
        ".settings.ini." + std::to_string(getpid()) + ".99.tmp",   // this live process
        ".other.ini." + std::to_string(writer) + ".0.tmp",        // another target's
        ".settings.ini.x" + std::to_string(writer) + ".0.tmp",    // not a number
        ".settings.ini." + std::to_string(writer) + ".tmp",       // no serial
        "settings.ini." + std::to_string(writer) + ".0.tmp",      // not hidden
    };
    for (const std::string &name : kept)
        WriteFile(dir + "/" + name, "someone's");
    ASSERT_TRUE(ReplaceFileWhole(target, "new", 3).ok());
    EXPECT_EQ(ReadFile(target), "new");
    std::vector<std::string> expected = kept;
    expected.push_back("settings.ini");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderEntries(dir), expected);
}

} // namespace
