// The audio-file reader on arbitrary bytes: open, then every kind of read and seek, with reads
// bounded so that one input stays fast. The sanitizers report any read outside a buffer, any
// undefined operation and any leak.
#include "dsp/IAudioFile.h"
#include "fuzz/FuzzInputFile.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
const std::string &inputPath()
{
    static const std::string path = fuzzing::inputPath("audiofile");
    return path;
}
}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzzing::writeInput(inputPath(), data, size))
        return 0;
    Vexmora::IAudioFile file(inputPath());
    if (!file.isOpen())
        return 0;

    const uint32_t channels = std::max<uint32_t>(1, file.getChannels());
    // At most 4096 values per read (enough to cross a block), but at least one frame (a frame may
    // hold 65535 channels).
    const uint32_t frames = std::max<uint32_t>(1, std::min<uint32_t>(file.getFrames() + 2, 4096 / channels));
    std::vector<float> f(size_t(frames) * channels);
    std::vector<double> d(size_t(frames) * channels);
    std::vector<unsigned char> raw(size_t(frames) * file.getFrameByteCount());

    file.readInterleaved(f.data(), frames);
    (void)file.getPosition();
    file.seek(0);
    file.readInterleaved(d.data(), frames);
    file.seek(0);
    file.readChannel(f.data(), frames, 0);
    file.seek(frames / 2);
    file.readChannel(d.data(), frames, uint16_t(channels - 1));
    file.readChannel(f.data(), frames, uint16_t(channels));   // one past the last channel
    file.seek(1);
    file.readRaw(raw.data(), frames);
    (void)file.getPosition();
    file.seek(0xFFFFFFFFu);
    file.readInterleaved(f.data(), 1);
    (void)file.getPosition();
    file.close();
    return 0;
}
