// A forward plus inverse real transform pair through the packed split-complex interface: both
// precisions at the convolver's largest partition size, and the staged float transform (all its
// steps in a row) at the sizes the convolver spreads, beside the plain one.
#include "platform/fft/vexmora_fft.h"
#include "platform/fft/vexmora_staged_fft.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// The setup and transform functions are template arguments, so one body times both precisions and
// each instantiation is bound to its four functions at compile time. Create and Destroy must be a
// matching pair for the same SetupPtr.
template <typename T, typename Split, typename SetupPtr, SetupPtr (*Create)(unsigned long), void (*Destroy)(SetupPtr),
          void (*Forward)(SetupPtr, Split *, unsigned long), void (*Inverse)(SetupPtr, Split *, unsigned long)>
void realPair(benchmark::State &state)
{
    const unsigned long log2 = static_cast<unsigned long>(state.range(0));
    // A real block of N = 2^log2 samples is packed into N/2 complex values, so each array holds
    // half the block: log2 = 10 gives N = 1024 and half = 512.
    const size_t half = (size_t(1) << log2) / 2;
    SetupPtr setup = Create(log2);
    std::vector<T> re(half, T(0.25)), im(half, T(-0.5));
    // The split only borrows the vectors' storage, so neither vector may be resized while it is in
    // use.
    Split split{re.data(), im.data()};
    // With log2 = 10, 4 * half is 2048, which is 2N for N = 1024.
    const T scale = T(1) / T(4 * half);   // the pair multiplies by 2N; keep the values bounded
    for (auto _ : state)
    {
        Forward(setup, &split, log2);
        Inverse(setup, &split, log2);
        re[0] *= scale;
        im[0] *= scale;
        benchmark::DoNotOptimize(re.data());
        benchmark::ClobberMemory();
    }
    // One iteration counts as N items although it runs two transforms, so the rate is samples per
    // round trip.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(2 * half));
    Destroy(setup);
}

void stagedPair(benchmark::State &state)
{
    const unsigned long log2 = static_cast<unsigned long>(state.range(0));
    const size_t half = (size_t(1) << log2) / 2;
    VexmoraStaged setup(vexmora_create_staged_f(log2));
    std::vector<float> re(half, 0.25f), im(half, -0.5f);
    DSPSplitComplex split{re.data(), im.data()};
    // The two directions are asked for their step counts separately, and before the loop so that
    // the queries are not timed.
    const size_t forward = vexmora_staged_steps_f(setup.get(), false);
    const size_t inverse = vexmora_staged_steps_f(setup.get(), true);
    for (auto _ : state)
    {
        // Steps run in ascending order on the same split, and the forward ones all finish before
        // the inverse begins.
        for (size_t step = 0; step < forward; step++)
            vexmora_staged_rfft_f(setup.get(), &split, step);
        for (size_t step = 0; step < inverse; step++)
            vexmora_staged_rifft_f(setup.get(), &split, step);
        re[0] *= 1.0f / float(4 * half);
        im[0] *= 1.0f / float(4 * half);
        benchmark::DoNotOptimize(re.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(2 * half));
}

// The arguments are log2 sizes: 1024, 4096 and 16384 samples.
BENCHMARK(realPair<float, DSPSplitComplex, OpaqueFFTSetup *, vexmora_create_setup_f, vexmora_destroy_setup_f,
                   vexmora_rfft_f, vexmora_rifft_f>)
    ->Name("RealPair/float")
    ->Arg(10)
    ->Arg(12)
    ->Arg(14);
BENCHMARK(realPair<double, DSPDoubleSplitComplex, OpaqueFFTSetupD *, vexmora_create_setup_d, vexmora_destroy_setup_d,
                   vexmora_rfft_d, vexmora_rifft_d>)
    ->Name("RealPair/double")
    ->Arg(14);
// These are the sizes of RealPair/float, so rows with equal arguments compare directly.
BENCHMARK(stagedPair)->Name("StagedPair/float")->Arg(10)->Arg(12)->Arg(14);

} // namespace
