#include "dsp/Threadsafety.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(Atomic32, SwapAndCount)
{
    Vexmora::Atomic32 a;
    EXPECT_TRUE(a.atomicSwap(0, 1));
    EXPECT_EQ(a.value(), 1);
    EXPECT_FALSE(a.atomicSwap(0, 1));
    EXPECT_EQ(a.atomicDecrementBarrier(), 0);
    EXPECT_EQ(a.atomicIncrementBarrier(), 1);
}

TEST(SpinLock, AttemptAndRelease)
{
    Vexmora::SpinLock lock;
    EXPECT_TRUE(lock.attempt());
    EXPECT_FALSE(lock.attempt());   // held: fails at once
    EXPECT_TRUE(lock.release());
    EXPECT_FALSE(lock.release());   // releasing a free lock changes nothing
    EXPECT_TRUE(lock.attempt());
    EXPECT_TRUE(lock.release());
}

TEST(LockScope, NullLockDoesNotCrash)
{
    Vexmora::LockScope scope(nullptr);
}

// Four threads increment a plain counter under the lock; with mutual exclusion and the barrier no
// increment is lost.
TEST(LockScope, ExcludesOtherThreads)
{
    Vexmora::SpinLock lock;
    long counter = 0;
    Vexmora::Atomic32 atomicCounter;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; i++)
            {
                Vexmora::LockScope scope(&lock);
                counter++;
                atomicCounter.atomicIncrementBarrier();
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
    EXPECT_EQ(atomicCounter.value(), 80000);
    EXPECT_TRUE(lock.attempt());   // every scope released it
}

} // namespace
