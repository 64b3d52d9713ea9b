#include "platform/file/replace_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Links followed before the chain counts as a loop (the kernel's own limit for a path).
constexpr int kMaxLinkHops = 40;
// Serial numbers tried when a temporary's name is taken (by a stale file of a reused pid, say).
constexpr int kCreateAttempts = 16;

ReplaceStatus failure(ReplaceStep step, int error) { return ReplaceStatus{step, error}; }

std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows path link by link to the name that is no link (which need not exist). Only the last
// component is followed: links among the folders are resolved by the kernel on every call, and
// the rename happens in the folder where the final name lives. Returns 0, or the errno of the
// step that failed.
int resolveLinks(const std::string &path, std::string *resolved)
{
    std::string current = path;
    for (int hop = 0;; hop++)
    {
        struct stat info;
        if (::lstat(current.c_str(), &info) != 0)
        {
            if (errno != ENOENT && errno != ENOTDIR)
                return errno;
            break;   // a new file (or a missing folder, which the creation reports)
        }
        if (!S_ISLNK(info.st_mode))
            break;
        if (hop == kMaxLinkHops)
            return ELOOP;
        std::string text(size_t(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        ssize_t n;
        while ((n = ::readlink(current.c_str(), text.data(), text.size())) >= ssize_t(text.size()))
            text.resize(text.size() * 2);   // the link grew since lstat
        if (n < 0)
            return errno;
        text.resize(size_t(n));
        if (text.empty())
            return ENOENT;
        current = text[0] == '/' ? text : folderOf(current) + "/" + text;
    }
    *resolved = current;
    return 0;
}

// The process id in a temporary's name of the target called name, or 0 when entry is no such
// temporary: exactly "." name "." <pid> "." <serial> ".tmp", both numbers decimal.
pid_t temporaryOwner(std::string_view entry, std::string_view name)
{
    const std::string_view suffix = ".tmp";
    if (entry.size() < name.size() + 2 + suffix.size() || entry[0] != '.' || entry.substr(1, name.size()) != name ||
        entry[name.size() + 1] != '.' || entry.substr(entry.size() - suffix.size()) != suffix)
        return 0;
    std::string_view numbers = entry.substr(name.size() + 2, entry.size() - name.size() - 2 - suffix.size());
    const size_t dot = numbers.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == numbers.size())
        return 0;
    long long pid = 0;
    for (size_t i = 0; i < numbers.size(); i++)
    {
        const char c = numbers[i];
        if (i == dot)
            continue;
        if (c < '0' || c > '9')
            return 0;
        if (i < dot && (pid = pid * 10 + (c - '0')) > 0x7FFFFFFF)
            return 0;
    }
    return pid_t(pid);
}

bool processIsRunning(pid_t pid)
{
    // EPERM: the process exists but belongs to another user.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Removes the temporaries of the target called name in folder whose writer no longer runs.
// Best effort: an unreadable folder or a file that cannot be removed is left as it is.
void removeStaleTemporaries(const std::string &folder, const std::string &name)
{
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir))
    {
        const pid_t owner = temporaryOwner(entry->d_name, name);
        if (owner <= 0 || processIsRunning(owner))
            continue;
        struct stat info;
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            (void)::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace

std::string ReplaceStatus::message() const
{
    switch (step)
    {
    case ReplaceStep::kNone:
        return "";
    case ReplaceStep::kNotRegular:
        return "it is not a regular file";
    case ReplaceStep::kCreate:
        return std::string("no file can be made in its folder: ") + std::strerror(error);
    case ReplaceStep::kResolve:
        return std::string("its symbolic links cannot be followed: ") + std::strerror(error);
    case ReplaceStep::kState:
        return "no replacement was begun";
    case ReplaceStep::kMode:
    case ReplaceStep::kWrite:
    case ReplaceStep::kSync:
    case ReplaceStep::kRename:
        break;
    }
    return std::strerror(error);
}

FileReplacement::~FileReplacement() { Abandon(); }

ReplaceStatus FileReplacement::Begin(const std::string &target, mode_t newFileMode)
{
    Abandon();
    mTarget.clear();
    std::string resolved;
    if (const int error = resolveLinks(target, &resolved))
        return failure(ReplaceStep::kResolve, error);

    struct stat old;
    const bool exists = ::stat(resolved.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return failure(ReplaceStep::kNotRegular, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);

    const std::string folder = folderOf(resolved);
    const std::string name = nameOf(resolved);
    removeStaleTemporaries(folder, name);

    static std::atomic<unsigned> serial{0};   // tells apart the temporaries of this process
    const std::string stem = folder + "/." + name + "." + std::to_string(::getpid()) + ".";
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < kCreateAttempts && fd < 0; attempt++)
    {
        temporary = stem + std::to_string(serial.fetch_add(1)) + ".tmp";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return failure(ReplaceStep::kCreate, errno);

    mTarget = resolved;
    mFolder = folder;
    mTemporary = temporary;
    mFd = fd;
    if (exists && ::fchmod(fd, old.st_mode & 07777) != 0)
    {
        const int error = errno;
        Abandon();
        return failure(ReplaceStep::kMode, error);
    }
    return {};
}

ReplaceStatus FileReplacement::Write(const void *data, size_t size)
{
    if (mFd < 0)
        return failure(ReplaceStep::kState, EBADF);
    const char *bytes = static_cast<const char *>(data);
    size_t done = 0;
    while (done < size)
    {
        const ssize_t n = ::write(mFd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            const int error = n < 0 ? errno : EIO;
            Abandon();
            return failure(ReplaceStep::kWrite, error);
        }
        done += size_t(n);
    }
    return {};
}

ReplaceStatus FileReplacement::Commit()
{
    if (mFd < 0)
        return failure(ReplaceStep::kState, EBADF);
    int error = ::fsync(mFd) == 0 ? 0 : errno;
    // A close can report a write that failed late (on a network file system, say).
    if (::close(mFd) != 0 && error == 0)
        error = errno;
    mFd = -1;
    if (error != 0)
    {
        Abandon();
        return failure(ReplaceStep::kSync, error);
    }
    if (::rename(mTemporary.c_str(), mTarget.c_str()) != 0)
    {
        error = errno;
        Abandon();
        return failure(ReplaceStep::kRename, error);
    }
    mTemporary.clear();
    const int dirFd = ::open(mFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
    {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

void FileReplacement::Abandon()
{
    if (mFd >= 0)
    {
        ::close(mFd);
        mFd = -1;
    }
    if (!mTemporary.empty())
    {
        ::unlink(mTemporary.c_str());
        mTemporary.clear();
    }
}

ReplaceStatus ReplaceFileWhole(const std::string &target, const void *data, size_t size, mode_t newFileMode)
{
    FileReplacement replacement;
    if (ReplaceStatus status = replacement.Begin(target, newFileMode); !status.ok())
        return status;
    if (ReplaceStatus status = replacement.Write(data, size); !status.ok())
        return status;
    return replacement.Commit();
}
