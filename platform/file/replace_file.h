// Replacing a file whole or not at all: the state writer, the settings writer and the
// response generator write through here, so that a failed or interrupted save never leaves a
// half-written file in place of the old one.
//
// How a replacement goes: the new bytes go to a temporary file beside the target (same folder, so
// the rename cannot cross file systems), created with O_EXCL | O_CLOEXEC and named
// ".<name>.<pid>.<serial>.tmp" after the target's name and the writer's process id; they are
// written in full (short writes and EINTR retried), flushed with fsync, and only then renamed over
// the target; the folder is flushed last, so that the rename itself reaches the disk. Whatever
// step fails, the temporary is removed and the target is left byte for byte as it was.
//
// The target: a symbolic link is followed link by link to the file it finally names, and that
// file is replaced (the temporary goes beside it): the link stays a link, and a link to a file that
// does not exist yet gets that file. An existing target must be a regular file; it keeps its
// permission bits. A new one gets the mode the caller passes, under the process's umask.
//
// Left-over temporaries: a writer killed during a save leaves its temporary behind. Each new
// replacement of a target first removes the temporaries of that target whose process id belongs to
// no running process; the temporaries of a live process (another writer at work, or this one) are
// never touched. A writer in another PID namespace sharing the folder counts as a dead one.
//
// Threads: any thread but the audio thread (every call here waits for the disk). A FileReplacement
// belongs to one thread at a time; any number of replacements, of the same target or others, may
// run at once in one process or several: each has its own temporary, and the last rename wins.
// Nothing here throws.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// The mode a new file gets before the umask (0644 under the usual umask 022).
constexpr mode_t kReplaceNewFileMode = 0666;

// The step at which a replacement failed.
enum class ReplaceStep
{
    kNone,         // nothing failed
    kResolve,      // a symbolic link of the target could not be read, or the chain is too long
    kNotRegular,   // the target exists and is no regular file (a folder, a device, a pipe)
    kCreate,       // no temporary file could be made in the target's folder
    kMode,         // the temporary could not be given the old file's permissions
    kWrite,        // writing the bytes failed (a full disk, the file-size limit, an I/O error)
    kSync,         // flushing or closing the temporary failed
    kRename,       // the rename over the target failed
    kState,        // the call does not fit the object's state (Write or Commit without a Begin)
};

// What a replacement call reports: the failed step and the errno of the system call that failed.
struct [[nodiscard]] ReplaceStatus
{
    ReplaceStep step = ReplaceStep::kNone;   // where it failed; kNone: it succeeded
    int error = 0;                           // errno of the failed call; 0 on success

    bool ok() const { return step == ReplaceStep::kNone; }
    // Any thread. The reason as a console line can show it after the file's name: "it is not a
    // regular file", "no file can be made in its folder: <errno text>", "its symbolic links
    // cannot be followed: <errno text>", else the errno text; "" on success.
    std::string message() const;
};

// A replacement in steps, for a writer that produces the bytes itself or opens the file by its
// name (TemporaryPath). Begin, any number of Writes, then Commit; an object destroyed or abandoned
// before Commit removes its temporary and leaves the target as it was. A default-constructed
// object owns nothing.
class FileReplacement
{
public:
    FileReplacement() = default;
    // Removes an uncommitted temporary.
    ~FileReplacement();
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // Resolves the target's links, removes its stale temporaries (see above) and creates a new
    // empty temporary beside it, with the old file's permission bits or newFileMode under the
    // umask. A replacement already begun is abandoned first. Failure (nothing created): kResolve,
    // kNotRegular (error EISDIR for a folder, EINVAL otherwise), kCreate (a missing or read-only
    // folder, ...), kMode.
    [[nodiscard]] ReplaceStatus Begin(const std::string &target, mode_t newFileMode = kReplaceNewFileMode);
    // The temporary's path while a replacement is begun, for a writer that opens it by name (it
    // exists and is empty after Begin); "" otherwise.
    const std::string &TemporaryPath() const { return mTemporary; }
    // The file that the replacement replaces (the end of the link chain); "" before Begin.
    const std::string &TargetPath() const { return mTarget; }

    // Appends size bytes at data to the temporary. Failure: kWrite (the replacement is abandoned:
    // its temporary is removed), kState when nothing is begun.
    [[nodiscard]] ReplaceStatus Write(const void *data, size_t size);
    // Flushes the temporary and renames it over the target, then flushes the folder (a failure of
    // that last flush is not reported: the new file is in place). Failure (the temporary removed,
    // the target as it was): kSync, kRename, kState when nothing is begun.
    [[nodiscard]] ReplaceStatus Commit();
    // Closes and removes the temporary; does nothing when nothing is begun.
    void Abandon();

private:
    std::string mTarget;      // the file replaced, links resolved; "" before Begin
    std::string mFolder;      // the target's folder, where the temporary lives
    std::string mTemporary;   // the temporary's path; "" when nothing is begun
    int mFd = -1;             // the temporary, open for writing; -1 when nothing is begun
};

// Any thread but the audio thread. Replaces target with size bytes at data in one call: Begin,
// Write and Commit above. Returns the first failure, the target then as it was and no temporary
// left.
[[nodiscard]] ReplaceStatus ReplaceFileWhole(const std::string &target, const void *data, size_t size,
                                             mode_t newFileMode = kReplaceNewFileMode);
