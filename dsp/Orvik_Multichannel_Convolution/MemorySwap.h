// A slot for one block of memory that a processing thread uses while another thread may replace
// it. A spin lock (one compare-and-swap flag) guards the block: the processing thread makes one
// attempt per block and does without the memory when the slot is busy; the replacing thread
// spins. Only the holder reads or changes the block, its size and its free function.
#pragma once

#include "dsp/Threadsafety.h"

#include <cstddef>

namespace Vexmora
{

template <typename T> class MemorySwap
{
public:
    using FreeFunction = void (*)(T *);

    // Any thread. Empty: no block, size 0, no free function.
    MemorySwap() = default;

    // Frees a block still held. The owner makes sure no thread uses the slot any more.
    ~MemorySwap()
    {
        if (mMemory && mFreeFunction)
            mFreeFunction(mMemory);
    }

    MemorySwap(const MemorySwap &) = delete;
    MemorySwap &operator=(const MemorySwap &) = delete;

    // Any non-real-time thread: spins (no sleep) until the slot is held.
    void acquire() { mLock.acquire(); }

    // Any thread, real-time included: one compare-and-swap; true when the slot is now held.
    [[nodiscard]] bool attempt() { return mLock.attempt(); }

    // The holder. Returns false when the slot was not held.
    bool release() { return mLock.release(); }

    // The holder. The block (null when none) and the size it was obtained for (0 when none).
    T *get() const { return mMemory; }
    size_t size() const { return mSize; }

    // The holder. Frees the old block through its free function (when one was set), then stores
    // the new block, its size (0 when the block is null) and its free function.
    void replace(T *memory, size_t size, FreeFunction freeFunction)
    {
        if (mMemory && mFreeFunction)
            mFreeFunction(mMemory);
        mMemory = memory;
        mSize = memory ? size : 0;
        mFreeFunction = freeFunction;
    }

    // The holder. Frees the block and leaves the slot empty.
    void clear() { replace(nullptr, 0, nullptr); }

private:
    SpinLock mLock;                         // free or held; changed only by compare-and-swap
    T *mMemory = nullptr;                   // the block, or null
    FreeFunction mFreeFunction = nullptr;   // frees mMemory; null when none was set
    size_t mSize = 0;                       // what the block was obtained for [elements]; 0 when none
};

} // namespace Vexmora
