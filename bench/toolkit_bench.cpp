// The vector toolkit's drawing costs at the editor's two display scales, into an editor-sized
// bitmap (760 x 720 points): one dial-sized shape under its shadow (the dial's outline ring with
// the default "DialOutline" shadow: recording, blur, shadow and composite), a filled circle of the
// dial's diameter, and one centred line of text in the default "Value" style. Each draw sets the
// clip to the shape's own rectangle, as a control's Draw does.
#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_LICE_Vec_Lib.h"
#include "Vexmora_Plugin_Common/Vexmora_UI/Vexmora_Design_Scheme.h"

#include <benchmark/benchmark.h>

namespace {

constexpr double kCentreX = 400, kCentreY = 300, kRadius = 45;   // a dial of diameter 90 [points]

struct Editor
{
    LICE_SysBitmap bitmap;
    Vexmora_LICE_Vec_Lib lib;
    Vexmora_Color_Spec background{0.55, 0.55, 0.55, 1.0};

    explicit Editor(double scale) : bitmap(int(760 * scale), int(720 * scale))
    {
        lib.setBitmap(&bitmap);
        lib.setScale(scale);
        lib.setColor(&background);
        lib.fillRect(0, 0, 760, 720);
        // The rectangle a dial's Draw clips to: the dial and its shadows.
        lib.setClip(kCentreX - 70, kCentreY - 70, kCentreX + 70, kCentreY + 70);
    }
};

void ShadowedDialOutline(benchmark::State &state)
{
    const double scale = double(state.range(0));
    Editor editor(scale);
    const Vexmora_Design_Scheme &scheme = DefaultDesignScheme;
    Vexmora_Shadow *shadow = scheme.findShadow("DialOutline", nullptr);
    Vexmora_Color_Spec *outline = scheme.findColor("DialOutline", nullptr);
    const double width = scheme.findDimension("DialOutline", nullptr);
    for (auto _ : state)
    {
        editor.lib.startShadow(shadow);
        editor.lib.setColor(outline);
        editor.lib.frameCircle(kCentreX, kCentreY, kRadius, width);
        editor.lib.renderShadow(true);
        benchmark::ClobberMemory();
    }
    state.counters["kernel_taps"] = shadow->kernelLength();
}

void FillCircle(benchmark::State &state)
{
    const double scale = double(state.range(0));
    Editor editor(scale);
    editor.lib.setColor(DefaultDesignScheme.findColor("DialCircleFill", nullptr));
    for (auto _ : state)
    {
        editor.lib.fillCircle(kCentreX, kCentreY, kRadius);
        benchmark::ClobberMemory();
    }
    const double r = kRadius * scale;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(3.14159 * r * r));   // pixels
}

void ValueText(benchmark::State &state)
{
    const double scale = double(state.range(0));
    Editor editor(scale);
    Vexmora_Text *style = DefaultDesignScheme.findText("Value", nullptr);
    editor.lib.setColor(DefaultDesignScheme.findColor("Value", nullptr));
    if (!editor.lib.text(style, "-12.5 dB", kCentreX - 30, kCentreY - 8, 60, 16))
    {
        state.SkipWithError("no font: fonts-dejavu-core must be installed");
        return;
    }
    for (auto _ : state)
    {
        (void)editor.lib.text(style, "-12.5 dB", kCentreX - 30, kCentreY - 8, 60, 16);   // checked before the loop
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(ShadowedDialOutline)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(FillCircle)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(ValueText)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
