// A benchmark program for the smoke stage's test: families whose instances are listed out of
// order of size, and one whose check fails (SkipWithError) at its smallest size when
// BENCH_SMOKE_FIXTURE_FAIL is set. Every instance but the smallest of each family fails its check,
// so a stage that runs more than the smallest is caught too. With BENCH_SMOKE_FIXTURE_EXIT set the
// program lists as usual, but after running its benchmarks exits with status 3, as a main of its
// own does when a check of its own fails.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

bool smallest(benchmark::State &state, int64_t size)
{
    if (state.range(0) == size)
        return true;
    state.SkipWithError("not the smallest size");
    return false;
}

void Sizes(benchmark::State &state)
{
    if (!smallest(state, 2))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(state.range(0));
}

void Scaled(benchmark::State &state)
{
    if (!smallest(state, 1))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(state.range(0));
}

void Checked(benchmark::State &state)
{
    if (!smallest(state, 1))
        return;
    if (std::getenv("BENCH_SMOKE_FIXTURE_FAIL"))
    {
        state.SkipWithError("the result is wrong");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(state.range(0));
}

} // namespace

BENCHMARK(Sizes)->Arg(8)->Arg(2)->Arg(4);
BENCHMARK(Scaled)->ArgName("scale")->Arg(2)->Arg(1);
BENCHMARK(Checked)->Arg(1)->Arg(3)->Iterations(1);

int main(int argc, char **argv)
{
    bool listing = false;
    for (int i = 1; i < argc; i++)
        listing = listing || std::string(argv[i]).rfind("--benchmark_list_tests", 0) == 0;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return !listing && std::getenv("BENCH_SMOKE_FIXTURE_EXIT") ? 3 : 0;
}
