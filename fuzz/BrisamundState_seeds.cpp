// seed_BrisamundState <folder>: the state fuzzer's seed corpus, state images built byte by byte:
// every slot empty (420 bytes), every slot one parameter block (4180 bytes), a few slots filled,
// a slot longer than one block, the last preset current, an image cut inside a slot, and a slot
// shorter than one block (a file that is refused). Exits 1 when a file cannot be written.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// The 47 parameter defaults; `amp` replaces the level of response 1.
std::vector<double> values(double amp)
{
    std::vector<double> v = {1, 1};
    for (int k = 0; k < 3; k++)
        v.insert(v.end(), {2, 0, 0, 1000, 1000, 0, 0, 0, 0, 0, 0});
    v.insert(v.end(), {0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
    v[3] = amp;
    return v;
}

void appendInt32(Bytes &b, int32_t v)
{
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; i++)
        b.push_back(uint8_t(u >> (8 * i)));
}

void appendDoubles(Bytes &b, const std::vector<double> &doubles)
{
    for (double d : doubles)
    {
        uint64_t u;
        std::memcpy(&u, &d, sizeof(u));
        for (int i = 0; i < 8; i++)
            b.push_back(uint8_t(u >> (8 * i)));
    }
}

// current preset, then per slot the number of bytes it holds (a parameter block, cut or padded
// with zero bytes), then the values.
Bytes state(int32_t current, const std::vector<int> &slotBytes)
{
    Bytes b;
    appendInt32(b, current);
    for (size_t s = 0; s < 10; s++)
    {
        const int n = s < slotBytes.size() ? slotBytes[s] : 0;
        appendInt32(b, n);
        Bytes block;
        appendDoubles(block, values(double(s)));
        block.resize(size_t(n), 0);
        b.insert(b.end(), block.begin(), block.end());
    }
    appendDoubles(b, values(-4.5));
    return b;
}
}   // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argc > 0 ? argv[0] : "seed_BrisamundState");
        return 2;
    }
    const std::string folder = argv[1];
    const Bytes full = state(4, std::vector<int>(10, 376));
    const struct
    {
        const char *name;
        Bytes bytes;
    } seeds[] = {
        {"empty", state(-1, {})},
        {"full", full},
        {"some", state(0, {376, 0, 0, 0, 0, 0, 0, 376})},
        {"long-slot", state(2, {0, 0, 400})},
        {"last-current", state(9, {0, 0, 0, 0, 0, 0, 0, 0, 0, 376})},
        {"cut-in-slot-2", Bytes(full.begin(), full.begin() + 900)},
        {"short-slot", state(1, {0, 200})},
    };
    for (const auto &seed : seeds)
    {
        const std::string path = folder + "/" + seed.name;
        FILE *file = std::fopen(path.c_str(), "wb");
        const bool ok = file && std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), file) == seed.bytes.size();
        if (!file || std::fclose(file) != 0 || !ok)
        {
            std::fprintf(stderr, "seed_BrisamundState: could not write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("seed_BrisamundState: %zu files in %s\n", sizeof(seeds) / sizeof(seeds[0]), folder.c_str());
    return 0;
}
