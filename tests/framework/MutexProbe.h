// Test helper: whether some thread holds a mutex right now, asked from a second thread.
#pragma once

#include <mutex>
#include <thread>

// True when another thread cannot take the mutex now, i.e. some thread (the caller) holds it.
inline bool heldByThisThread(std::recursive_mutex &mutex)
{
    bool taken = false;
    std::thread other([&] {
        taken = mutex.try_lock();
        if (taken)
            mutex.unlock();
    });
    other.join();
    return !taken;
}
