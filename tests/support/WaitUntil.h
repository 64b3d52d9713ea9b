// Test helper: polling for a condition that another thread, process or server brings about.
//
// Threads: the calling thread; done() runs on it.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// Calls done() until it returns true or the time-out has passed, sleeping `every` in between;
// whether done() returned true.
template <class Done>
bool WaitUntil(Done &&done, std::chrono::nanoseconds timeout,
               std::chrono::nanoseconds every = std::chrono::milliseconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(every);
    }
    return true;
}

} // namespace testsupport
