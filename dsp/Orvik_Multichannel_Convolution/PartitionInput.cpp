// A frame is the newest hop followed by the one before it, transformed straight from the two hop
// buffers (the FFT layer's real-signal forms). The spread schedule runs the staged transform,
// which ends by the quarter hop; the spectrum goes into the spectrum buffer that is not the
// latest, so the latest stays valid for the sections that read it during the rest of the hop and
// the next one.
#include "dsp/Orvik_Multichannel_Convolution/PartitionInput.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <limits>

namespace Vexmora
{

namespace {

constexpr size_t kAlignment = 64;   // [bytes] cache line; keeps every array SSE-aligned

std::atomic<long> gForcedPhase{-1};           // test hook; see forceStartPhase
std::atomic<uint64_t> gInstanceCounter{0};    // seeds the per-instance generators

} // namespace

AlignedFloats alignedFloats(size_t count)
{
    void *p = nullptr;
    if (count > std::numeric_limits<size_t>::max() / sizeof(float) ||
        posix_memalign(&p, kAlignment, (count > 0 ? count : 1) * sizeof(float)) != 0)
        return nullptr;
    return AlignedFloats(static_cast<float *>(p));
}

PartitionInput::PartitionInput(size_t fftSize, HopSchedule schedule, OpaqueFFTSetup *borrowedSetup)
    : mSchedule(schedule), mRandom(SplitMix64(gInstanceCounter.fetch_add(1, std::memory_order_relaxed)).next())
{
    if (fftSize < 32 || !std::has_single_bit(fftSize))
        return;
    const unsigned long log2 = static_cast<unsigned long>(std::bit_width(fftSize) - 1);
    if (schedule == HopSchedule::kSpread)
    {
        mStaged.reset(vexmora_create_staged_f(log2));
        if (!mStaged)
            return;
        mSteps = vexmora_staged_steps_f(mStaged.get(), false);
    }
    else if (borrowedSetup)
    {
        mSetup = borrowedSetup;
    }
    else
    {
        mOwnSetup.reset(vexmora_create_setup_f(log2));
        if (!mOwnSetup)
            return;
        mSetup = mOwnSetup.get();
    }
    AlignedFloats block = alignedFloats(3 * fftSize / 2 + 2 * fftSize);
    if (!block)
        return;

    mFFTSize = fftSize;
    mFFTSizeLog2 = log2;
    mHop = fftSize / 2;
    mBlock = std::move(block);
    for (size_t i = 0; i < 3; i++)
        mHops[i] = mBlock.get() + i * mHop;
    for (size_t i = 0; i < 2; i++)
    {
        float *spectrum = mBlock.get() + 3 * mHop + i * fftSize;
        mSpectra[i] = {spectrum, spectrum + mHop};
    }
    memset(mBlock.get() + 3 * mHop, 0, 2 * fftSize * sizeof(float));
    mStepsDone = mSteps;
    clear();
}

void PartitionInput::forceStartPhase(long phase)
{
    gForcedPhase.store(phase < 0 ? -1 : phase, std::memory_order_relaxed);
}

// Uniform integers 0 .. 2^31 - 1 (the top 31 bits of a splitmix64 step): the distribution of the
// runtime's rand(), without its process-wide lock.
uint32_t PartitionInput::nextRandom() { return static_cast<uint32_t>(mRandom.next() >> 33); }

void PartitionInput::clear()
{
    if (mBlock)
        memset(mBlock.get(), 0, 3 * mHop * sizeof(float));
    mCurrent = 0;
    mStepsDone = mSteps;   // nothing in flight
    mCompleted = 0;
}

void PartitionInput::restart()
{
    const long forced = gForcedPhase.load(std::memory_order_relaxed);
    if (mHop == 0)
        return;
    if (forced >= 0)
    {
        mPhase = size_t(forced) < mHop ? size_t(forced) : mHop;
    }
    else
    {
        const size_t divisor = size_t(0x7FFFFFFF) / mHop;
        do
            mPhase = nextRandom() / divisor;
        while (mPhase > mHop);
    }
    mPosition = mPhase % mHop;
    clear();
}

void PartitionInput::restartAt(size_t position)
{
    if (mHop == 0)
        return;
    mPhase = position % mHop;
    mPosition = mPhase;
    clear();
}

void PartitionInput::ingest(const float *input, size_t count)
{
    while (count > 0)
    {
        size_t chunk = mHop - mPosition;
        if (chunk > count)
            chunk = count;
        memcpy(mHops[mCurrent] + mPosition, input, chunk * sizeof(float));
        mPosition += chunk;
        input += chunk;
        count -= chunk;

        if (mStepsDone < mSteps)
        {
            const size_t quarter = mHop / kSpreadQuarter;
            spreadSteps(mPosition >= quarter ? mSteps : mPosition * mSteps / quarter);
        }
        if (mPosition == mHop)
            boundary();
    }
}

void PartitionInput::boundary()
{
    const size_t newest = mCurrent, older = (mCurrent + 2) % 3;
    mCurrent = (mCurrent + 1) % 3;
    mPosition = 0;
    const size_t writing = 1 - mLatest;
    if (mSchedule == HopSchedule::kSpread)
    {
        mNewest = newest;
        mOlder = older;
        mWriting = writing;
        mStepsDone = 0;
        return;
    }
    vexmora_rfft_halves_f(mSetup, mHops[newest], mHops[older], &mSpectra[writing], mFFTSizeLog2);
    mLatest = writing;
    mCompleted++;
}

void PartitionInput::spreadSteps(size_t target)
{
    for (; mStepsDone < target; mStepsDone++)
        vexmora_staged_rfft_halves_f(mStaged.get(), mHops[mNewest], mHops[mOlder], &mSpectra[mWriting], mStepsDone);
    if (mStepsDone == mSteps)
    {
        mLatest = mWriting;
        mCompleted++;
    }
}

} // namespace Vexmora
