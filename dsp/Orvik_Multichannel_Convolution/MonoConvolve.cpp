// The slot lock is the only synchronisation: set, reset, resize and destruction spin on it,
// process() makes one attempt. Every section is used only while the slot is held, so sections
// never run concurrently with their own set/reset. Allocation uses the nothrow forms throughout,
// because the largest partition is rebuilt on the audio thread when the engine hands over a
// response of a new length: running out of memory there means silence and kConvolveNoMemory, not
// termination.
#include "dsp/Orvik_Multichannel_Convolution/MonoConvolve.h"

#include <emmintrin.h>

#include <cstdint>
#include <new>

namespace Vexmora
{

namespace {

constexpr size_t kLargestFFT = 16384;   // [points]

PartitionedConvolve *buildLargest(size_t length, size_t offset)
{
    const size_t covered = length > kLargestFFT ? length : kLargestFFT;
    auto *partition = new (std::nothrow) PartitionedConvolve(kLargestFFT, covered - offset, offset, 0);
    if (partition && !partition->valid())
    {
        delete partition;
        partition = nullptr;
    }
    return partition;
}

PartitionedConvolve *buildSection(size_t fftSize, size_t length, size_t offset)
{
    auto *partition = new (std::nothrow) PartitionedConvolve(fftSize, length, offset, length);
    if (partition && !partition->valid())
    {
        delete partition;
        partition = nullptr;
    }
    return partition;
}

} // namespace

PartitionedConvolve *largest_partition_time_alloc(size_t length, size_t) { return buildLargest(length, 8192); }
PartitionedConvolve *largest_partition_fft1_alloc(size_t length, size_t) { return buildLargest(length, 8064); }
PartitionedConvolve *largest_partition_fft2_alloc(size_t length, size_t) { return buildLargest(length, 7680); }

void largest_partition_free(PartitionedConvolve *partition) { delete partition; }

MonoConvolve::MonoConvolve(size_t maxLength, t_convolve_latency_mode mode)
    : mHead(nullptr), mPartition256(nullptr), mPartition1024(nullptr), mPartition4096(nullptr), mLength(0),
      mLatencyMode(static_cast<uint32_t>(mode) > kLatencyMedium ? kLatencyMedium : mode), mSectionsBuilt(false)
{
    switch (mLatencyMode)
    {
    case kLatencyZero:
        mHead = new (std::nothrow) TimeDomainConvolve(0, 128);
        mPartition256 = buildSection(256, 384, 128);
        mPartition1024 = buildSection(1024, 1536, 512);
        mPartition4096 = buildSection(4096, 6144, 2048);
        mSectionsBuilt = mHead && mHead->valid() && mPartition256 && mPartition1024 && mPartition4096;
        break;
    case kLatencyShort:
        mPartition256 = buildSection(256, 384, 0);
        mPartition1024 = buildSection(1024, 1536, 384);
        mPartition4096 = buildSection(4096, 6144, 1920);
        mSectionsBuilt = mPartition256 && mPartition1024 && mPartition4096;
        break;
    default:
        mPartition1024 = buildSection(1024, 1536, 0);
        mPartition4096 = buildSection(4096, 6144, 1536);
        mSectionsBuilt = mPartition1024 && mPartition4096;
        break;
    }
    if (maxLength > 0)
        mLargest.replace(builder()(maxLength, maxLength), maxLength, largest_partition_free);
}

MonoConvolve::~MonoConvolve()
{
    mLargest.acquire();
    deleteSections();
    mLargest.clear();
    mLargest.release();
}

void MonoConvolve::deleteSections()
{
    delete mHead;
    delete mPartition256;
    delete mPartition1024;
    delete mPartition4096;
    mHead = nullptr;
    mPartition256 = mPartition1024 = mPartition4096 = nullptr;
}

MonoConvolve::Builder MonoConvolve::builder() const
{
    switch (mLatencyMode)
    {
    case kLatencyShort:
        return largest_partition_fft1_alloc;
    case kLatencyMedium:
        return largest_partition_fft2_alloc;
    default:
        return largest_partition_time_alloc;
    }
}

t_convolve_status MonoConvolve::set(const float *impulse, size_t length, bool resize)
{
    mLargest.acquire();
    mLength = 0;

    if (resize && length != mLargest.size())
    {
        // Free the old partition first so that both never need memory at the same time.
        mLargest.clear();
        mLargest.replace(builder()(length, length), length, largest_partition_free);
    }

    PartitionedConvolve *largest = mLargest.get();
    const bool usable = largest && mSectionsBuilt;
    if (usable)
    {
        if (mHead)
            mHead->set(impulse, length);
        if (mPartition256)
            mPartition256->set(impulse, length);
        mPartition1024->set(impulse, length);
        mPartition4096->set(impulse, length);
        largest->set(impulse, length);
        mLength = length;
    }

    t_convolve_status status = kConvolveNoError;
    if (length > 0 && !usable)
        status = kConvolveNoMemory;
    else if (mLargest.size() < length)
        status = kConvolveTooLong;
    mLargest.release();
    return status;
}

t_convolve_status MonoConvolve::reset()
{
    mLargest.acquire();
    if (PartitionedConvolve *largest = mLargest.get())
    {
        if (mHead)
            mHead->reset();
        if (mPartition256)
            mPartition256->reset();
        if (mPartition1024)
            mPartition1024->reset();
        if (mPartition4096)
            mPartition4096->reset();
        largest->reset();
    }
    mLargest.release();
    return kConvolveNoError;
}

PartitionedConvolve *MonoConvolve::resize(size_t length)
{
    mLargest.acquire();
    mLength = 0;
    if (length != mLargest.size())
    {
        mLargest.clear();
        mLargest.replace(builder()(length, length), length, largest_partition_free);
    }
    PartitionedConvolve *largest = mLargest.get();
    mLargest.release();
    return largest;
}

void MonoConvolve::process(const float *input, float *temp, float *accumulator, size_t count)
{
    if (!mLargest.attempt())
        return;

    PartitionedConvolve *largest = mLargest.get();
    if (mLength > 0 && largest && mLargest.size() >= mLength)
    {
        if (mHead)
        {
            mHead->process(input, temp, count);
            sum(accumulator, temp, count);
        }
        PartitionedConvolve *sections[4] = {mPartition256, mPartition1024, mPartition4096, largest};
        for (PartitionedConvolve *section : sections)
        {
            if (section && section->process(input, temp, count))
                sum(accumulator, temp, count);
        }
    }
    mLargest.release();
}

void MonoConvolve::sum(float *accumulator, const float *addend, size_t count)
{
    const auto a = reinterpret_cast<uintptr_t>(accumulator);
    const auto b = reinterpret_cast<uintptr_t>(addend);
    const uintptr_t bytes = count * sizeof(float);
    const bool disjoint = a + bytes <= b || b + bytes <= a || a == b;
    size_t i = 0;
    if (disjoint)
    {
        for (; i + 8 <= count; i += 8)
        {
            _mm_storeu_ps(accumulator + i, _mm_add_ps(_mm_loadu_ps(accumulator + i), _mm_loadu_ps(addend + i)));
            _mm_storeu_ps(accumulator + i + 4,
                          _mm_add_ps(_mm_loadu_ps(accumulator + i + 4), _mm_loadu_ps(addend + i + 4)));
        }
    }
    for (; i < count; i++)
        accumulator[i] += addend[i];
}

} // namespace Vexmora
