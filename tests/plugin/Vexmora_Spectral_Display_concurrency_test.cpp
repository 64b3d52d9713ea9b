// The spectral display's curve lock: a second thread stores and hides curves, holding the plug-in
// mutex as the spectrum feed does, while the main thread draws frame after frame. Every frame must
// show one whole state of the curve (the one spectrum, the other, or none), never a mixture of
// sizes, rates and powers. Run under ThreadSanitizer by scripts/checks/tsan.sh.
#include "plugin/Vexmora_Spectral_Display.h"
#include "tests/support/ToolkitFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One frame: the display's rectangle cleared (as the page's background would be under it), the
// display drawn, and the rectangle's pixels.
std::vector<LICE_pixel> frameOf(ToolkitFixture &f, Vexmora_Spectral_Display *d)
{
    const IRECT &r = d->mDrawRect;
    LICE_FillRect(f.graphics->GetDrawBitmap(), r.mLeft, r.mTop, r.W(), r.H(), LICE_ARGB(255, 140, 140, 140), 1.0f,
                  LICE_BLIT_MODE_COPY);
    f.graphics->mDrawClipRect = r;
    d->Draw(f.graphics);
    std::vector<LICE_pixel> pixels;
    for (int y = r.mTop; y < r.mBottom; y++)
        for (int x = r.mLeft; x < r.mRight; x++)
            pixels.push_back(LICE_GetPixel(f.graphics->GetDrawBitmap(), x, y));
    return pixels;
}

} // namespace

TEST(SpectralDisplayConcurrency, CurvesStoredWhileDrawingAreDrawnWhole)
{
    ToolkitFixture f;
    auto *d = f.attach(new Vexmora_Spectral_Display(&f.plug, &f.lib, 10, 10, 240, 120, 4096, 2, nullptr, nullptr));
    // Two spectra of different sizes, rates and shapes.
    std::vector<double> a(2049), b(513);
    for (size_t k = 0; k < a.size(); k++)
        a[k] = 1.0 / double(1 + k);
    for (size_t k = 0; k < b.size(); k++)
        b[k] = 1e-4 * (1.0 + std::cos(double(k) * 0.3));

    ASSERT_TRUE(d->storeCurve(0, a.data(), 4096, 44100.0));
    const std::vector<LICE_pixel> showsA = frameOf(f, d);
    ASSERT_TRUE(d->storeCurve(0, b.data(), 1024, 32000.0));
    const std::vector<LICE_pixel> showsB = frameOf(f, d);
    d->hideCurve(0);
    const std::vector<LICE_pixel> showsNone = frameOf(f, d);
    ASSERT_NE(showsA, showsB);
    ASSERT_NE(showsA, showsNone);

    std::atomic<bool> stop{false};
    std::atomic<int> stores{0};
    std::thread feed([&] {
        for (int i = 0; !stop.load(); i++)
        {
            // The feed's lock order: the plug-in mutex, then the curve lock.
            std::lock_guard<std::recursive_mutex> lock(f.plug.GetMutex());
            if (i % 3 == 0)
                (void)d->storeCurve(0, a.data(), 4096, 44100.0);
            else if (i % 3 == 1)
                (void)d->storeCurve(0, b.data(), 1024, 32000.0);
            else
                d->hideCurve(0);
            stores++;
        }
    });
    int frames = 0, mixed = 0;
    while (frames < 60 || stores.load() < 60)
    {
        const std::vector<LICE_pixel> frame = frameOf(f, d);
        mixed += frame != showsA && frame != showsB && frame != showsNone;
        frames++;
    }
    stop = true;
    feed.join();
    EXPECT_EQ(mixed, 0) << "of " << frames << " frames";
}
