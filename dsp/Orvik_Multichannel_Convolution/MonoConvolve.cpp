// The slot lock is the only synchronisation: set, reset, resize and destruction spin on it,
// process makes one attempt. Every section is used only while the slot is held, so sections
// never run concurrently with their own set/reset. Allocation uses the nothrow forms throughout,
// because the largest partition is rebuilt on the audio thread when the engine hands over a
// response of a new length: running out of memory there means silence and kConvolveNoMemory, not
// termination.
//
// A section on a shared input must see every sample the input sees, or its hops no longer line
// up with the input's: a convolver that misses a call in which its input ran (its slot was busy,
// or its output was not asked for) restarts at the next call it runs. Every operation that takes
// the slot ends in a restart or in silence anyway.
#include "dsp/Orvik_Multichannel_Convolution/MonoConvolve.h"

#include <emmintrin.h>

#include <cstdint>
#include <new>

namespace Vexmora
{

namespace {

constexpr size_t kLargestFFT = 16384;   // [points]

// The largest partition covers at least one partition beyond its offset.
PartitionedConvolve *buildLargest(size_t length, size_t offset)
{
    const size_t covered = length > offset + kLargestFFT / 2 ? length : offset + kLargestFFT / 2;
    auto *partition = new (std::nothrow) PartitionedConvolve(kLargestFFT, covered - offset, offset, 0,
                                                             HopSchedule::kSpread);
    if (partition && !partition->valid())
    {
        delete partition;
        partition = nullptr;
    }
    return partition;
}

std::unique_ptr<PartitionedConvolve> buildSection(const SectionPlan &plan, PartitionInput *input)
{
    std::unique_ptr<PartitionedConvolve> section(
        new (std::nothrow) PartitionedConvolve(plan.fftSize, plan.length, plan.offset, plan.length, plan.schedule));
    if (!section || !section->valid() || !input)
        return nullptr;
    section->attach(input);
    return section;
}

} // namespace

PartitionedConvolve *largest_partition_time_alloc(size_t length, size_t)
{
    return buildLargest(length, ConvolveInput::plan(kLatencyZero, ConvolveInput::kSections - 1).offset);
}
PartitionedConvolve *largest_partition_fft1_alloc(size_t length, size_t)
{
    return buildLargest(length, ConvolveInput::plan(kLatencyShort, ConvolveInput::kSections - 1).offset);
}
PartitionedConvolve *largest_partition_fft2_alloc(size_t length, size_t)
{
    return buildLargest(length, ConvolveInput::plan(kLatencyMedium, ConvolveInput::kSections - 1).offset);
}

void largest_partition_free(PartitionedConvolve *partition) { delete partition; }

MonoConvolve::MonoConvolve(size_t maxLength, t_convolve_latency_mode mode, ConvolveInput *input)
    : mInput(input), mLength(0),
      mLatencyMode(static_cast<uint32_t>(mode) > kLatencyMedium ? kLatencyMedium : mode), mSectionsBuilt(false),
      mRestartPending(true), mInputBlocks(0)
{
    if (!mInput)
    {
        mOwnedInput.reset(new (std::nothrow) ConvolveInput(mLatencyMode));
        mInput = mOwnedInput.get();
    }
    if (!mInput || !mInput->valid())
        return;

    if (mLatencyMode == kLatencyZero)
        mHead.reset(new (std::nothrow) TimeDomainConvolve(0, 128));
    bool built = mLatencyMode != kLatencyZero || (mHead && mHead->valid());
    for (size_t k = 0; k + 1 < ConvolveInput::kSections; k++)
    {
        const SectionPlan p = ConvolveInput::plan(mLatencyMode, k);
        if (p.fftSize == 0)
            continue;
        mSections[k] = buildSection(p, mInput->section(k));
        built = built && mSections[k];
    }
    mSectionsBuilt = built;
    if (maxLength > 0)
        rebuildLargest(maxLength);
}

MonoConvolve::~MonoConvolve()
{
    mLargest.acquire();
    mHead.reset();
    for (auto &section : mSections)
        section.reset();
    mLargest.clear();
    mLargest.release();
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

// Slot held. Frees the old partition first so that both never need memory at the same time.
void MonoConvolve::rebuildLargest(size_t length)
{
    mLargest.clear();
    PartitionedConvolve *largest = mInput && mInput->valid() ? builder()(length, length) : nullptr;
    if (largest)
        largest->attach(mInput->section(ConvolveInput::kSections - 1));
    mLargest.replace(largest, length, largest_partition_free);
}

t_convolve_status MonoConvolve::set(const float *impulse, size_t length, bool resize)
{
    mLargest.acquire();
    mLength = 0;
    if (resize && length != mLargest.size())
        rebuildLargest(length);

    PartitionedConvolve *largest = mLargest.get();
    const bool usable = largest && mSectionsBuilt;
    if (usable)
    {
        // The sections' own statuses say only that they took their part (a cut cannot happen:
        // each holds its whole section, the largest was built for this length or checked below).
        if (mHead)
            (void)mHead->set(impulse, length);
        for (auto &section : mSections)
            if (section)
                (void)section->set(impulse, length);
        (void)largest->set(impulse, length);
        mLength = length;
        mRestartPending = true;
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
    mRestartPending = true;
    mLargest.release();
    return kConvolveNoError;
}

PartitionedConvolve *MonoConvolve::resize(size_t length)
{
    mLargest.acquire();
    mLength = 0;
    if (length != mLargest.size())
        rebuildLargest(length);
    PartitionedConvolve *largest = mLargest.get();
    mLargest.release();
    return largest;
}

PairState MonoConvolve::beginBlock()
{
    if (!mLargest.attempt())
        return PairState::kBusy;
    if (!(mLength > 0 && mSectionsBuilt && mLargest.get() && mLargest.size() >= mLength))
        return PairState::kSilent;
    return mRestartPending || mInputBlocks != mInput->blocks() ? PairState::kRestarting : PairState::kRunning;
}

// Section k in the order of the input's sizes (the largest last), or null.
PartitionedConvolve *MonoConvolve::section(size_t k) const
{
    return k + 1 < ConvolveInput::kSections ? mSections[k].get() : mLargest.get();
}

void MonoConvolve::restartBlock(const bool *joined)
{
    if (mHead)
        mHead->reset();
    for (size_t k = 0; k < ConvolveInput::kSections; k++)
        if (PartitionedConvolve *s = section(k))
            s->restart(joined[k]);
    mRestartPending = false;
}

void MonoConvolve::runBlock(const float *input, float *temp, float *accumulator, size_t count)
{
    if (mHead)
    {
        mHead->process(input, temp, count);
        sum(accumulator, temp, count);
    }
    PartitionedConvolve *sections[4] = {mSections[0].get(), mSections[1].get(), mSections[2].get(), mLargest.get()};
    for (PartitionedConvolve *section : sections)
    {
        if (section && section->processShared(input, temp, count))
            sum(accumulator, temp, count);
    }
}

void MonoConvolve::endBlock(PairState state)
{
    if (state == PairState::kBusy)
        return;
    if (state != PairState::kSilent)
        mInputBlocks = mInput->blocks();
    mLargest.release();
}

bool MonoConvolve::startInput(ConvolveInput &input, const PairRun *runs, size_t count)
{
    auto takesPart = [](PairState state) { return state == PairState::kRunning || state == PairState::kRestarting; };
    bool any = false;
    for (size_t r = 0; r < count; r++)
        any = any || takesPart(runs[r].state);
    if (!any)
        return false;

    bool joined[ConvolveInput::kSections] = {};
    for (size_t k = 0; k < ConvolveInput::kSections; k++)
    {
        bool needed = false, continuing = false;
        for (size_t r = 0; r < count; r++)
        {
            const PartitionedConvolve *s = takesPart(runs[r].state) ? runs[r].pair->section(k) : nullptr;
            if (s && s->partitionCount() > 0)
            {
                needed = true;
                continuing = continuing || runs[r].state == PairState::kRunning;
            }
        }
        joined[k] = !continuing || !input.active(k);
        if (needed && joined[k])
            input.section(k)->restart();
        input.setActive(k, needed);
    }
    for (size_t r = 0; r < count; r++)
        if (runs[r].state == PairState::kRestarting)
            runs[r].pair->restartBlock(joined);
    input.beginBlock();
    return true;
}

void MonoConvolve::runAlone(ConvolveInput &input, const float *samples, float *temp, float *accumulator,
                            size_t count)
{
    const PairRun run{this, beginBlock(), 0, 0};
    if (startInput(input, &run, 1))
    {
        for (size_t done = 0; done < count; done += ConvolveInput::kMaxBlock)
        {
            const size_t n = count - done < ConvolveInput::kMaxBlock ? count - done : ConvolveInput::kMaxBlock;
            input.ingest(samples + done, n);
            runBlock(samples + done, temp, accumulator + done, n);
        }
    }
    endBlock(run.state);
}

void MonoConvolve::process(const float *input, float *temp, float *accumulator, size_t count)
{
    if (mOwnedInput)
        runAlone(*mOwnedInput, input, temp, accumulator, count);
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
