// The editor at its two display scales: one whole draw of the page (the grey panel, the spectral
// display with the curves of three responses designed from the generated set and their mix, and
// every control of the page), as the host draws it after a rebuild or an expose; and the spectrum
// feed's work for one curve (the transform and powers of a response of 2^k samples, and the
// store), which a loading pass does per changed response.
#include "plugin/Vexmora_Spectral_Display.h"
#include "tests/support/BrisamundEditor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using B = Brisamund;

void EditorPageDraw(benchmark::State &state)
{
    BrisamundEditor e(double(state.range(0)));
    if (!e.plug || plugintest::GeneratedRoot().empty())
    {
        state.SkipWithError("no plug-in with the generated responses");
        return;
    }
    const struct
    {
        int param;
        double value;
    } design[] = {{B::kNumberOfIRs, 3},
                  {B::IRParam(0, B::kInstrument), 0},
                  {B::IRParam(1, B::kInstrument), 3},
                  {B::IRParam(2, B::kInstrument), 7},
                  {B::IRParam(0, B::kHPFOn), 1},
                  {B::kSelectedIR, 1}};
    for (const auto &d : design)
        (void)e.setFromEditor(d.param, d.value);
    IRECT whole(0, 0, e.graphics->Width(), e.graphics->Height());
    size_t bins = 0;
    for (int i = 0; i < 4; i++)
        bins += e.plug->SpectralDisplay()->mCurves[size_t(i)]->mPowerSpectrum.mFFTSize / 2 + 1;
    for (auto _ : state)
    {
        e.graphics->GetControl(0)->SetDirty(false);   // a full pass
        benchmark::DoNotOptimize(e.graphics->Draw(&whole));
        e.view()->presents.clear();
        e.view()->log.clear();
    }
    state.counters["controls"] = e.graphics->NControls();
    state.counters["curve bins"] = double(bins);
}

void SpectrumFeed(benchmark::State &state)
{
    BrisamundEditor e(1.0, "");
    if (!e.plug)
    {
        state.SkipWithError("no plug-in");
        return;
    }
    const size_t length = size_t(1) << state.range(0);
    Vexmora_RefPtr<double> ir(length);
    for (size_t i = 0; i < length; i++)
        ir.get()[i] = std::exp(-double(i) / double(length / 8)) * std::sin(0.05 * double(i));
    for (auto _ : state)
        e.plug->DisplaySpectrum(ir, 0, 44100.0);
    state.counters["samples"] = double(length);
}

} // namespace

BENCHMARK(EditorPageDraw)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(SpectrumFeed)->ArgName("log2 length")->Arg(15)->Arg(17)->Arg(20)->Unit(benchmark::kMillisecond);
