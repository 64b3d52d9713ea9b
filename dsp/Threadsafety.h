// Atomic counters and spin locks. Every operation is sequentially consistent (a full barrier):
// writes made before a release are visible to the thread whose compare-and-swap then takes the lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace Vexmora
{

class Atomic32
{
public:
    explicit Atomic32(int32_t value = 0) : mValue(value) {}

    // Any thread. When the value equals comparand it becomes exchange and true is returned;
    // else false and nothing changes.
    [[nodiscard]] bool atomicSwap(int32_t comparand, int32_t exchange)
    {
        return mValue.compare_exchange_strong(comparand, exchange, std::memory_order_seq_cst);
    }

    // Any thread. Add 1 / -1 and return the new value.
    int32_t atomicIncrementBarrier() { return mValue.fetch_add(1, std::memory_order_seq_cst) + 1; }
    int32_t atomicDecrementBarrier() { return mValue.fetch_sub(1, std::memory_order_seq_cst) - 1; }

    int32_t value() const { return mValue.load(std::memory_order_seq_cst); }

private:
    std::atomic<int32_t> mValue;   // the counter
};

class Lock
{
public:
    virtual ~Lock() = default;
    virtual bool acquire() = 0;   // waits until held; returns true
    [[nodiscard]] virtual bool attempt() = 0;   // never waits; returns whether it took the lock
    virtual bool release() = 0;   // returns whether the lock was held
};

// Not recursive and without owner: a thread must not acquire a lock it holds, and any thread may
// release it. For short sections on threads that may not sleep; real-time threads use attempt().
class SpinLock : public Lock
{
public:
    SpinLock() = default;
    ~SpinLock() override = default;

    // Busy-waits with no sleep and no back-off.
    bool acquire() override
    {
        while (!mFlag.atomicSwap(0, 1))
        {
        }
        return true;
    }

    [[nodiscard]] bool attempt() override { return mFlag.atomicSwap(0, 1); }

    // Releasing a free lock changes nothing and returns false.
    bool release() override { return mFlag.atomicSwap(1, 0); }

private:
    Atomic32 mFlag;   // 0 free, 1 held
};

// Holds a lock (which may be null) for its lifetime.
class LockScope
{
public:
    explicit LockScope(Lock *lock) : mLock(lock)
    {
        if (mLock)
            mLock->acquire();
    }

    ~LockScope()
    {
        if (mLock)
            mLock->release();
        mLock = nullptr;
    }

    LockScope(const LockScope &) = delete;
    LockScope &operator=(const LockScope &) = delete;

private:
    Lock *mLock;   // the lock held, or null
};

} // namespace Vexmora
