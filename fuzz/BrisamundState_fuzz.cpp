// The engine's state readers on arbitrary bytes:
//  - the state's own decoders: a state DecodeState takes encodes back to the very same bytes, and
//    the lenient DecodeStatePrefix reads all ten slots of it and finds its values where they are;
//  then, each input from the same starting state of the plug-in:
//  - UnserializeState on the bytes as a chunk (the framework preset's road, which restores what
//    fits): afterwards the current preset is -1 .. 9 and every value is finite and in its range;
//  - ReadState on the bytes as a file: it takes the file exactly when DecodeState does; a
//    refused file changes nothing, and a taken one gives back its slots and current preset byte
//    for byte and its values limited to their ranges (the view's parameters as the editor shows
//    the selection), and saves as a state that reads again.
// The plug-in reads no response file (no resource folder); its loading thread runs the passes
// that the restores request. The sanitizers report any read outside a buffer, undefined operation
// or leak; a broken property aborts.
#include "fuzz/FuzzInputFile.h"
#include "plugin/Brisamund.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

const std::string &inputPath()
{
    static const std::string path = fuzzing::inputPath("state");
    return path;
}

void require(bool condition, const char *what)
{
    if (!condition)
    {
        std::fprintf(stderr, "fuzz_BrisamundState: %s\n", what);
        std::abort();
    }
}

Bytes stateOf(Brisamund &plug)
{
    ByteChunk chunk;
    require(plug.SerializeState(&chunk), "the state could not be serialised");
    return Bytes(chunk.Data(), chunk.Data() + chunk.Size());
}

ByteChunk chunkOf(const uint8_t *data, size_t size)
{
    ByteChunk chunk;
    if (chunk.Resize(int(size)) && size > 0)
        std::memcpy(chunk.Data(), data, size);
    return chunk;
}

// The one plug-in, made with a starting state: two filled slots, preset 3, "Amp" 7.
struct Subject
{
    std::unique_ptr<Brisamund> plug;
    Bytes start;

    Subject()
    {
        plug = std::make_unique<Brisamund>(IEffectInstanceInfo(), BrisamundOptions());
        IParam *amp = plug->GetParam(Brisamund::IRParam(0, Brisamund::kAmp));
        {
            std::lock_guard<std::recursive_mutex> lock(plug->GetMutex());
            amp->SetClamped(-5.0);
        }
        plug->SavePreset(3);
        {
            std::lock_guard<std::recursive_mutex> lock(plug->GetMutex());
            amp->SetClamped(12.0);
        }
        plug->SavePreset(8);
        plug->SetPreset(3);
        {
            std::lock_guard<std::recursive_mutex> lock(plug->GetMutex());
            amp->SetClamped(7.0);
        }
        start = stateOf(*plug);
    }

    void restart()
    {
        const ByteChunk chunk = chunkOf(start.data(), start.size());
        require(plug->UnserializeState(&chunk, 0) == int(start.size()), "the starting state did not restore");
        require(stateOf(*plug) == start, "the starting state did not restore whole");
    }

    void requireSound()
    {
        const Bytes state = stateOf(*plug);
        BrisamundState record;
        require(DecodeStatePrefix(state.data(), int(state.size()), 0, &record).mValuesAt > 0,
                "the plug-in's state does not read back");
        require(record.mCurrentPreset >= -1 && record.mCurrentPreset < Brisamund::kNumPresets,
                "the current preset is outside -1 .. 9");
        for (int i = 0; i < Brisamund::kNumParams; i++)
        {
            const IParam *p = plug->GetParam(i);
            const double v = p->mValue.load();
            require(std::isfinite(v) && v >= p->mMinValue && v <= p->mMaxValue, "a value is outside its range");
        }
    }
};
}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Subject subject;
    Brisamund &plug = *subject.plug;

    BrisamundState record;
    const bool valid = DecodeState(data, size, &record, nullptr);
    if (valid)
    {
        ByteChunk encoded;
        require(EncodeState(record, &encoded) && size_t(encoded.Size()) == size &&
                    std::memcmp(encoded.Data(), data, size) == 0,
                "a taken state does not encode back to its bytes");
    }
    const ByteChunk chunk = chunkOf(data, size);
    BrisamundState prefix;
    const BrisamundStatePrefix found = DecodeStatePrefix(chunk.Data(), chunk.Size(), 0, &prefix);
    require(found.mValuesAt <= chunk.Size() && found.mSlotsRead >= 0 && found.mSlotsRead <= BrisamundState::kNumPresets,
            "the lenient reading reports outside the chunk");
    require(!valid || (found.mSlotsRead == BrisamundState::kNumPresets &&
                       size_t(found.mValuesAt) == size - size_t(BrisamundState::kParamBlockBytes)),
            "the lenient reading disagrees with a taken state");

    subject.restart();
    const int end = plug.UnserializeState(&chunk, 0);
    require(end == -1 || (end > 0 && size_t(end) <= size), "the chunk's end position is outside the chunk");
    subject.requireSound();

    subject.restart();
    if (!fuzzing::writeInput(inputPath(), data, size))
        return 0;
    const bool read = plug.ReadState(inputPath());
    require(read == valid, "ReadState and DecodeState disagree");
    if (!read)
    {
        require(stateOf(plug) == subject.start, "a refused file changed the state");
        return 0;
    }
    subject.requireSound();
    // Slots and current preset as in the file; the values limited to their ranges, but the view's:
    // the editor shows the selected response, or the last one when fewer exist, with its tab on
    // and the other two off.
    Bytes expected(data, data + size);
    const size_t values = size - size_t(BrisamundState::kParamBlockBytes);
    double limited[Brisamund::kNumParams];
    for (int i = 0; i < Brisamund::kNumParams; i++)
    {
        std::memcpy(&limited[i], data + values + 8 * size_t(i), 8);
        const IParam *p = plug.GetParam(i);
        limited[i] = std::min(std::max(limited[i], p->mMinValue), p->mMaxValue);
    }
    const int shown = std::min(Brisamund::ClampedInt(limited[Brisamund::kSelectedIR], 1, Brisamund::kNumIRs),
                               Brisamund::ClampedInt(limited[Brisamund::kNumberOfIRs], 1, Brisamund::kNumIRs));
    limited[Brisamund::kSelectedIR] = shown;
    for (int j = 0; j < Brisamund::kNumIRs; j++)
        limited[Brisamund::kTabIR1 + j] = j == shown - 1 ? 1.0 : 0.0;
    for (int i = 0; i < Brisamund::kNumParams; i++)
        std::memcpy(expected.data() + values + 8 * size_t(i), &limited[i], 8);
    const Bytes saved = stateOf(plug);
    require(saved == expected, "a taken file did not restore byte for byte");
    require(DecodeState(saved.data(), saved.size(), nullptr, nullptr), "a restored state does not read again");
    return 0;
}
