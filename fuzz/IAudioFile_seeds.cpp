// seed_IAudioFile <folder>: the reader fuzzer's seed corpus, written with the writer: WAVE (RIFF
// and RIFX) and AIFC (big-endian and "sowt") files of every sample format, mono and stereo, a few
// frames each. Exits 1 when a file cannot be written.
#include "dsp/OAudioFile.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argc > 0 ? argv[0] : "seed_IAudioFile");
        return 2;
    }
    using Vexmora::BaseAudioFile;
    const std::string folder = argv[1];
    std::vector<double> samples(2 * 12);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = std::sin(0.7 * double(i)) * 0.9;
    samples[0] = 1.0;
    samples[1] = -1.0;

    int written = 0;
    for (const auto type : {BaseAudioFile::kFileTypeWAVE, BaseAudioFile::kFileTypeAIFC})
        for (int format = BaseAudioFile::kPCMInt8; format <= BaseAudioFile::kPCMFloat64; format++)
            for (const auto order : {BaseAudioFile::kEndianLittle, BaseAudioFile::kEndianBig})
                for (const uint16_t channels : {uint16_t(1), uint16_t(2)})
                {
                    const std::string path = folder + "/" + (type == BaseAudioFile::kFileTypeWAVE ? "wave" : "aifc") +
                                             "-" + std::to_string(format) + "-" + std::to_string(order) + "-" +
                                             std::to_string(channels);
                    Vexmora::OAudioFile out;
                    if (!out.open(path, type, static_cast<BaseAudioFile::PCMFormat>(format), channels, 44100.0, order) ||
                        !out.writeInterleaved(samples.data(), uint32_t(samples.size() / channels)))
                    {
                        std::fprintf(stderr, "seed_IAudioFile: could not write %s\n", path.c_str());
                        return 1;
                    }
                    written++;
                }
    std::printf("seed_IAudioFile: %d files in %s\n", written, folder.c_str());
    return 0;
}
