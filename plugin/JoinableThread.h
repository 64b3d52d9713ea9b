// JoinableThread: one POSIX thread that is always joined, never detached. Starting reports failure
// as a result instead of an exception (std::thread throws when the system refuses a thread), and
// the object joins in its destructor, so a thread can never outlive the object that owns its
// handle unnoticed.
//
// Threads: one thread at a time uses an object (the plug-in guards its handle with its mutex);
// a thread must not join itself.
#pragma once

#include <pthread.h>

class JoinableThread
{
public:
    using Entry = void *(*)(void *);

    JoinableThread() = default;   // no thread
    ~JoinableThread() { join(); }
    JoinableThread(const JoinableThread &) = delete;
    JoinableThread &operator=(const JoinableThread &) = delete;

    // Any thread. Starts entry(argument) on a new thread with the default stack size. False when
    // this object holds a thread already or the system refused one (nothing started; the caller
    // still owns argument).
    [[nodiscard]] bool start(Entry entry, void *argument)
    {
        if (mJoinable || !entry)
            return false;
        mJoinable = pthread_create(&mThread, nullptr, entry, argument) == 0;
        return mJoinable;
    }

    // Any thread but the one held. Waits for the thread to end; nothing when none is held.
    void join()
    {
        if (mJoinable)
        {
            (void)pthread_join(mThread, nullptr);
            mJoinable = false;
        }
    }

    bool joinable() const { return mJoinable; }

private:
    pthread_t mThread{};      // valid while mJoinable
    bool mJoinable = false;   // a started thread not yet joined
};
