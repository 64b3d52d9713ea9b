// The toolkit's controls at the editor's two display scales: one whole Draw of a dial (outline
// ring under its shadow, circle, label, indicator, line, pointer under its shadow, value text),
// and one whole Draw of the spectral display with four curves of 2^20-point spectra (half a
// million bins each, merged to about two segments per point of width) over the editor's
// 700 x 300-point plot. Each Draw is clipped to the control's own rectangle, as in a partial
// redraw of that control. Fonts are the installed ones.
#include "Vexmora_Plugin_Common/Vexmora_UI/Vexmora_Controls.h"
#include "plugin/Vexmora_Spectral_Display.h"
#include "tests/support/ToolkitFixture.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

void DialDraw(benchmark::State &state)
{
    const double scale = double(state.range(0));
    ToolkitFixture f(scale);
    auto *dial = f.attach(new Vexmora_Dial(&f.plug, kTkLevel, &f.lib, 40, 530, "bipolar", nullptr));
    f.plug.setValue(kTkLevel, -6.5);
    f.graphics->mDrawClipRect = dial->mDrawRect;
    for (auto _ : state)
    {
        dial->Draw(f.graphics);
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = double(dial->mDrawRect.W()) * double(dial->mDrawRect.H());
}

void SpectralDisplayDraw(benchmark::State &state)
{
    const double scale = double(state.range(0));
    ToolkitFixture f(scale);
    auto *display = f.attach(new Vexmora_Spectral_Display(&f.plug, &f.lib, 30, 30, 700, 300, 1050000, 4, nullptr, nullptr));
    display->setYRange(-80, 20, false);
    // Four responses' worth of spectra: a falling tilt with seeded ripple, 2^20 points at 44.1 kHz.
    const size_t n = size_t(1) << 20;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> ripple(0.2, 1.0);
    std::vector<double> powers(n / 2 + 1);
    for (int c = 0; c < 4; c++)
    {
        for (size_t k = 0; k < powers.size(); k++)
            powers[k] = ripple(rng) / (1.0 + double(k) * (1.0 + c) * 1e-3);
        if (!display->storeCurve(c, powers.data(), n, 44100.0))
        {
            state.SkipWithError("the curves could not hold a 2^20-point spectrum");
            return;
        }
    }
    f.graphics->mDrawClipRect = display->mDrawRect;
    for (auto _ : state)
    {
        display->Draw(f.graphics);
        benchmark::ClobberMemory();
    }
    state.counters["bins"] = double(4 * powers.size());
}

} // namespace

BENCHMARK(DialDraw)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpectralDisplayDraw)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
