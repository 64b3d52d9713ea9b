// Vexmora_RefPtr: a handle to a shared, reference-counted array of elements. The engine keeps every
// impulse response in one (the three designed responses and the mix, left and right), so that the
// loading thread, the hand-over and the spectral display can share a buffer without copying it:
// the block is freed when the last handle lets go of it.
//
// Threads: the count is changed by atomic adds with a full barrier, so handles to one block may be
// copied and destroyed on any threads at once. One handle object is not itself thread-safe: a
// thread that replaces a handle and a thread that copies that same handle need a common lock (the
// plug-in mutex, in the engine).
//
// Memory: the block and its array come from new (std::nothrow). When either allocation fails the
// handle is empty, so get() is null and getSize() 0: a caller checks getSize() against the size it
// asked for.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

template <typename T> class Vexmora_RefPtr
{
public:
    // The shared block: the array, its length and the number of handles that share it.
    struct Block
    {
        T *mData;                        // mSize elements, not initialised; owned
        size_t mSize;                    // [elements]
        std::atomic<int32_t> mRefCount;  // handles sharing the block
    };

    // Any thread. An empty handle.
    Vexmora_RefPtr() = default;

    // Any thread. A new block of size elements (contents not initialised) with count 1; empty when
    // memory ran out. Size 0 gives a block with no elements (get() null, getSize() 0).
    explicit Vexmora_RefPtr(size_t size) : mBlock(new (std::nothrow) Block{nullptr, size, {1}})
    {
        if (!mBlock || size == 0)
            return;
        mBlock->mData = new (std::nothrow) T[size];
        if (!mBlock->mData)
        {
            delete mBlock;
            mBlock = nullptr;
        }
    }

    // Any thread. Shares other's block (adds 1).
    Vexmora_RefPtr(const Vexmora_RefPtr &other) : mBlock(other.mBlock) { retain(); }

    // Any thread. Takes other's block over without touching the count; other becomes empty.
    Vexmora_RefPtr(Vexmora_RefPtr &&other) noexcept : mBlock(std::exchange(other.mBlock, nullptr)) {}

    // Any thread. Releases this handle's block (freed when the count falls to zero) and shares
    // other's. Assigning a handle to itself, or a handle of the same block, changes nothing.
    Vexmora_RefPtr &operator=(const Vexmora_RefPtr &other)
    {
        if (mBlock != other.mBlock)
        {
            Block *old = mBlock;
            mBlock = other.mBlock;
            retain();
            release(old);
        }
        return *this;
    }

    Vexmora_RefPtr &operator=(Vexmora_RefPtr &&other) noexcept
    {
        if (this != &other)
        {
            Block *old = mBlock;
            mBlock = std::exchange(other.mBlock, nullptr);
            release(old);
        }
        return *this;
    }

    ~Vexmora_RefPtr() { release(mBlock); }

    // Any thread. The element array; null for an empty handle or a block of no elements.
    T *get() const { return mBlock ? mBlock->mData : nullptr; }

    // Any thread. The number of elements; 0 for an empty handle or when the array is null.
    size_t getSize() const { return mBlock && mBlock->mData ? mBlock->mSize : 0; }

    // Any thread. The handle becomes empty (releasing its block).
    void reset() { release(std::exchange(mBlock, nullptr)); }

    // Any thread. Exchanges the blocks of two handles; no count changes.
    void swap(Vexmora_RefPtr &other) noexcept { std::swap(mBlock, other.mBlock); }

    // Any thread. The number of handles sharing the block, 0 for an empty handle (a snapshot).
    int32_t useCount() const { return mBlock ? mBlock->mRefCount.load() : 0; }

private:
    void retain()
    {
        if (mBlock)
            mBlock->mRefCount.fetch_add(1, std::memory_order_seq_cst);
    }

    // Subtracts 1; the handle that brings the count to zero (or below) frees the block.
    static void release(Block *block)
    {
        if (block && block->mRefCount.fetch_add(-1, std::memory_order_seq_cst) <= 1)
        {
            delete[] block->mData;
            delete block;
        }
    }

    Block *mBlock = nullptr;   // the shared block; null for an empty handle
};
