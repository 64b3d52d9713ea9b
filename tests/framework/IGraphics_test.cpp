// The graphics host on a headless host: the redraw decision, the full and partial drawing passes
// (draw order and clip per call, neighbours touching each side, hidden controls erased, a control
// that re-dirties itself), the fill clipped to the bitmap, the mouse, wheel, key and hover routes
// with capture, the parameter push, both prompts, reading a prompt's text in the C locale, and
// the rebuild with a second thread holding the plug-in mutex.
#include "framework/IGraphics.h"

#include "tests/framework/GraphicsTestSupport.h"
#include "tests/support/EventNames.h"
#include "tests/support/GermanLocale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

const IRECT kWhole(0, 0, 100, 100);

// A host of 100 x 100 pixels over a test plug-in, with a recording background (id 0) and the
// controls a test adds.
struct Host
{
    TestEditorPlug plug;
    HeadlessGraphics *graphics = new HeadlessGraphics(&plug, 100, 100);
    std::vector<DrawRecord> draws;
    std::vector<EventRecord> events;

    Host()
    {
        add(kWhole);   // the background
        plug.AttachGraphics(graphics);
    }
    RecordingControl *add(const IRECT &rect, int param = -1)
    {
        auto *c = new RecordingControl(&plug, rect, graphics->NControls(), &draws, &events, param);
        graphics->AttachControl(c);
        return c;
    }
    RecordingControl *at(int i) { return static_cast<RecordingControl *>(graphics->GetControl(i)); }
    void cleanAll()
    {
        for (int i = 0; i < graphics->NControls(); i++)
            graphics->GetControl(i)->SetClean();
        draws.clear();
        events.clear();
    }
    std::vector<std::string> whats() const { return testsupport::eventNames(events); }
};

} // namespace

TEST(IGraphics, Construction)
{
    TestEditorPlug plug;
    HeadlessGraphics g(&plug, 760, 720);
    EXPECT_EQ(g.FPS(), 25) << "frame rate 0 becomes 25";
    EXPECT_EQ(g.Width(), 760);
    EXPECT_EQ(g.Height(), 720);
    EXPECT_EQ(g.mDisplayScale, 1.0);
    EXPECT_EQ(g.mDrawBitmap, nullptr);
    EXPECT_EQ(g.NControls(), 0);
    EXPECT_EQ(g.GetCapturedControl(), -1);
    EXPECT_TRUE(g.mDrawClipRect.IsEmpty());
    g.PrepDraw();
    ASSERT_NE(g.mDrawBitmap, nullptr);
    EXPECT_EQ(g.mDrawBitmap->getWidth(), 760);
    EXPECT_EQ(g.mDrawBitmap->getHeight(), 720);
    IRECT area;
    EXPECT_TRUE(g.Draw(&area)) << "no controls: true, nothing drawn";
    EXPECT_TRUE(g.screens.empty());
    EXPECT_EQ(g.AttachControl(nullptr), -1);
}

TEST(IGraphics, IsDirtyUnitesTheDirtyRectangles)
{
    Host h;
    h.add(IRECT(10, 10, 20, 20));
    h.add(IRECT(50, 60, 70, 80));
    h.add(IRECT());   // no rectangle
    h.cleanAll();
    IRECT area;
    EXPECT_FALSE(h.graphics->IsDirty(&area));
    EXPECT_TRUE(area.IsEmpty());

    h.at(1)->SetDirty(false);
    h.at(2)->SetDirty(false);
    h.at(3)->SetDirty(false);
    EXPECT_TRUE(h.graphics->IsDirty(&area));
    EXPECT_EQ(area, IRECT(10, 10, 70, 80));
    EXPECT_TRUE(h.at(3)->IsDirty()) << "an empty rectangle is passed over and stays dirty";

    h.cleanAll();
    h.at(3)->SetDirty(false);
    area = IRECT();
    EXPECT_FALSE(h.graphics->IsDirty(&area)) << "only an empty rectangle is dirty: nothing to redraw";
}

TEST(IGraphics, FullPassDrawsEverythingInTheArea)
{
    Host h;
    h.add(IRECT(10, 10, 30, 30));                 // 1: inside
    h.add(IRECT(90, 90, 120, 120))->mHidden = true;   // 2: hidden, partly outside
    h.add(IRECT(100, 0, 110, 10));                // 3: starts where the area ends (right)
    h.add(IRECT(-10, 0, 0, 10));                  // 4: ends where the area begins (left)
    h.add(IRECT(40, 40, 60, 60))->mHidden = true; // 5: hidden, inside
    // All dirty from creation: the background is dirty, so this is a full pass.
    IRECT area = kWhole;
    EXPECT_TRUE(h.graphics->Draw(&area));

    // The area overlaps a control touching its right edge (zero-width intersection) but not one
    // touching its left edge; hidden controls are skipped (but cleaned when inside).
    const std::vector<DrawRecord> expected = {{0, kWhole}, {1, kWhole}, {3, kWhole}};
    EXPECT_EQ(h.draws, expected);
    EXPECT_FALSE(h.at(0)->IsDirty());
    EXPECT_FALSE(h.at(1)->IsDirty());
    EXPECT_TRUE(h.at(2)->IsDirty()) << "partly outside: stays dirty";
    EXPECT_TRUE(h.at(3)->IsDirty()) << "not contained: stays dirty";
    EXPECT_TRUE(h.at(4)->IsDirty());
    EXPECT_FALSE(h.at(5)->IsDirty());
    ASSERT_EQ(h.graphics->screens.size(), 1u);
    EXPECT_EQ(h.graphics->screens[0], kWhole);
}

TEST(IGraphics, OnlyTheBackgroundDrawsOnceAndShowsTheScreen)
{
    TestEditorPlug plug;
    HeadlessGraphics *g = new HeadlessGraphics(&plug, 100, 100);
    std::vector<DrawRecord> draws;
    g->AttachControl(new RecordingControl(&plug, kWhole, 0, &draws));
    plug.AttachGraphics(g);
    IRECT area = kWhole;
    EXPECT_TRUE(g->Draw(&area));
    EXPECT_EQ(draws, (std::vector<DrawRecord>{{0, kWhole}}));
    EXPECT_FALSE(g->GetControl(0)->IsDirty());
    EXPECT_EQ(g->screens.size(), 1u);
    g->screenResult = false;
    EXPECT_FALSE(g->Draw(&area)) << "Draw answers what DrawScreen answers";
}

TEST(IGraphics, PartialPassRepaintsUnderAndOverEachDirtyControl)
{
    const IRECT dirtyRect(40, 40, 60, 60);
    struct Case
    {
        const char *what;
        IRECT neighbour;   // control 2, clean; control 3 is the dirty one at dirtyRect
        bool drawn;        // whether the neighbour is drawn with control 3's clip
    };
    const Case cases[] = {
        {"overlapping", IRECT(30, 30, 50, 50), true},
        {"containing", IRECT(0, 0, 100, 100), true},
        {"touching its left side", IRECT(20, 40, 40, 60), true},     // neighbour.right == clip.left
        {"touching its top side", IRECT(40, 20, 60, 40), true},      // neighbour.bottom == clip.top
        {"touching its right side", IRECT(60, 40, 80, 60), false},   // neighbour.left == clip.right
        {"touching its bottom side", IRECT(40, 60, 60, 80), false},  // neighbour.top == clip.bottom
        {"apart", IRECT(0, 0, 10, 10), false},
    };
    for (const Case &c : cases)
    {
        Host h;
        h.add(IRECT(0, 0, 5, 5));   // 1
        h.add(c.neighbour);         // 2
        h.add(dirtyRect);           // 3
        h.add(IRECT(50, 50, 70, 70));   // 4: over control 3
        h.cleanAll();
        h.at(3)->SetDirty(false);
        IRECT area = kWhole;
        EXPECT_TRUE(h.graphics->Draw(&area));
        std::vector<DrawRecord> expected = {{0, dirtyRect}};
        if (c.drawn)
            expected.push_back({2, dirtyRect});
        expected.push_back({3, dirtyRect});
        expected.push_back({4, dirtyRect});
        EXPECT_EQ(h.draws, expected) << c.what;
        EXPECT_FALSE(h.at(3)->IsDirty()) << c.what;
        EXPECT_FALSE(h.at(2)->IsDirty()) << c.what;
        EXPECT_EQ(h.graphics->mDrawClipRect, IRECT(50, 50, 70, 70)) << "the clip of the last control considered";
    }
}

TEST(IGraphics, PartialPassCases)
{
    // Two dirty controls repaint one after the other, each with its own clip, back to front.
    {
        Host h;
        h.add(IRECT(10, 10, 30, 30));   // 1
        h.add(IRECT(20, 20, 40, 40));   // 2
        h.add(IRECT(60, 60, 80, 80));   // 3
        h.cleanAll();
        h.at(1)->SetDirty(false);
        h.at(3)->SetDirty(false);
        IRECT area = kWhole;
        EXPECT_TRUE(h.graphics->Draw(&area));
        const std::vector<DrawRecord> expected = {{0, IRECT(10, 10, 30, 30)}, {1, IRECT(10, 10, 30, 30)},
                                                  {2, IRECT(10, 10, 30, 30)}, {0, IRECT(60, 60, 80, 80)},
                                                  {3, IRECT(60, 60, 80, 80)}};
        EXPECT_EQ(h.draws, expected);
    }
    // A dirty control that sticks out of the area is neither drawn nor cleaned, and reported again.
    {
        Host h;
        h.add(IRECT(40, 40, 60, 60));
        h.cleanAll();
        h.at(1)->SetDirty(false);
        IRECT area(0, 0, 50, 50);
        EXPECT_TRUE(h.graphics->Draw(&area));
        EXPECT_TRUE(h.draws.empty());
        EXPECT_TRUE(h.at(1)->IsDirty());
        IRECT again;
        EXPECT_TRUE(h.graphics->IsDirty(&again));
        EXPECT_EQ(again, IRECT(40, 40, 60, 60));
        EXPECT_EQ(h.graphics->screens.size(), 1u) << "the screen is shown all the same";
    }
    // A hidden dirty control is erased: what lies under and over it is drawn, it is not, and it
    // becomes clean. Hidden neighbours are not drawn either.
    {
        Host h;
        h.add(IRECT(30, 30, 50, 50));                     // 1 under
        h.add(IRECT(40, 40, 60, 60))->mHidden = true;     // 2 the hidden dirty one
        h.add(IRECT(45, 45, 55, 55))->mHidden = true;     // 3 hidden, over it
        h.add(IRECT(50, 50, 70, 70));                     // 4 over
        h.cleanAll();
        h.at(2)->SetDirty(false);
        IRECT area = kWhole;
        EXPECT_TRUE(h.graphics->Draw(&area));
        const IRECT clip(40, 40, 60, 60);
        EXPECT_EQ(h.draws, (std::vector<DrawRecord>{{0, clip}, {1, clip}, {4, clip}}));
        EXPECT_FALSE(h.at(2)->IsDirty());
    }
    // A control that marks itself dirty while drawing stays dirty (in both passes).
    {
        Host h;
        h.add(IRECT(10, 10, 20, 20))->mRedirtyInDraw = true;
        IRECT area = kWhole;
        EXPECT_TRUE(h.graphics->Draw(&area));   // full pass
        EXPECT_TRUE(h.at(1)->IsDirty());
        h.draws.clear();
        EXPECT_TRUE(h.graphics->Draw(&area));   // partial pass: the background is clean now
        EXPECT_EQ(h.draws, (std::vector<DrawRecord>{{0, IRECT(10, 10, 20, 20)}, {1, IRECT(10, 10, 20, 20)}}));
        EXPECT_TRUE(h.at(1)->IsDirty());
    }
}

TEST(IGraphics, FillIsClippedToTheRedrawRectangleAndToTheBitmap)
{
    TestEditorPlug plug;
    HeadlessGraphics g(&plug, 8, 6);
    g.PrepDraw();
    const LICE_pixel white = LICE_ARGB(255, 255, 255, 255);
    struct Case
    {
        IRECT clip, rect, filled;   // filled: what must change (empty: nothing)
    };
    const Case cases[] = {
        {IRECT(0, 0, 8, 6), IRECT(2, 1, 5, 3), IRECT(2, 1, 5, 3)},
        {IRECT(3, 0, 8, 6), IRECT(2, 1, 5, 3), IRECT(3, 1, 5, 3)},
        // A redraw rectangle that sticks out of the bitmap on every side.
        {IRECT(-20, -20, 50, 50), IRECT(-10, -10, 30, 30), IRECT(0, 0, 8, 6)},
        {IRECT(-20, -20, 50, 50), IRECT(6, 4, 30, 30), IRECT(6, 4, 8, 6)},
        {IRECT(0, 0, 8, 6), IRECT(8, 0, 12, 6), IRECT()},   // right of the bitmap
        {IRECT(), IRECT(1, 1, 4, 4), IRECT()},             // empty clip
        {IRECT(0, 0, 3, 3), IRECT(3, 0, 6, 3), IRECT()},   // zero-width intersection
    };
    for (const Case &c : cases)
    {
        LICE_Clear(g.GetDrawBitmap(), white);
        g.mDrawClipRect = c.clip;
        const IColor red = COLOR_RED;
        EXPECT_TRUE(g.FillIRect(&red, const_cast<IRECT *>(&c.rect)));
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 8; x++)
                EXPECT_EQ(LICE_GetPixel(g.GetDrawBitmap(), x, y), c.filled.ContainsPoint(x, y) ? COLOR_RED.ToPixel() : white)
                    << x << "," << y;
    }

    // The blend methods select the fill modes.
    struct Blend
    {
        IChannelBlend blend;
        IColor color;
        LICE_pixel expected;
    };
    const Blend blends[] = {
        {IChannelBlend(IChannelBlend::kBlendPlain, 1.0f), IColor(0, 0, 0, 0), white},   // transparent: nothing
        {IChannelBlend(IChannelBlend::kBlendCopy, 1.0f), IColor(0, 0, 0, 0), LICE_ARGB(0, 0, 0, 0)},
        {IChannelBlend(IChannelBlend::kBlendPlain, 0.5f), IColor(255, 0, 0, 0), LICE_ARGB(255, 128, 128, 128)},
        {IChannelBlend(IChannelBlend::kBlendAdditive, 1.0f), IColor(255, 10, 0, 0), white},
        {IChannelBlend(9, 1.0f), IColor(255, 1, 2, 3), LICE_ARGB(255, 1, 2, 3)},   // unknown method: plain
    };
    for (const Blend &b : blends)
    {
        LICE_Clear(g.GetDrawBitmap(), white);
        g.mDrawClipRect = IRECT(0, 0, 8, 6);
        IRECT r(0, 0, 1, 1);
        EXPECT_TRUE(g.FillIRect(&b.color, &r, &b.blend));
        EXPECT_EQ(LICE_GetPixel(g.GetDrawBitmap(), 0, 0), b.expected) << b.blend.mBlendMethod;
    }
}

TEST(IGraphics, HitTestPicksTheLastShownControlThatTakesEvents)
{
    Host h;
    RecordingControl *below = h.add(IRECT(10, 10, 50, 50));   // 1
    RecordingControl *above = h.add(IRECT(30, 30, 70, 70));   // 2
    IMouseMod mod(true);

    h.graphics->OnMouseDown(40, 40, &mod);
    h.graphics->OnMouseUp(40, 40, &mod);
    above->GrayOut(true);
    h.graphics->OnMouseDown(40, 40, &mod);
    h.graphics->OnMouseUp(40, 40, &mod);
    above->mMouseEventsWhenGrayed = true;
    h.graphics->OnMouseDown(40, 40, &mod);
    h.graphics->OnMouseUp(40, 40, &mod);
    above->mHidden = true;
    h.graphics->OnMouseDown(40, 40, &mod);
    h.graphics->OnMouseUp(40, 40, &mod);
    h.graphics->OnMouseDown(5, 5, &mod);   // only the background is there
    h.graphics->OnMouseUp(5, 5, &mod);
    below->mHitRect = IRECT(0, 0, 10, 10);   // the hit rectangle counts, not the drawing one
    h.graphics->OnMouseDown(5, 5, &mod);
    h.graphics->OnMouseUp(5, 5, &mod);
    EXPECT_EQ(h.whats(), (std::vector<std::string>{"down2", "up2", "down1", "up1", "down2", "up2", "down1", "up1",
                                                   "down0", "up0", "down1", "up1"}));
}

TEST(IGraphics, CaptureCarriesAGestureAndSendsItsNotices)
{
    Host h;
    RecordingControl *knob = h.add(IRECT(10, 10, 20, 20), kTestGain);   // 1
    h.add(IRECT(50, 50, 60, 60));                                      // 2, unbound
    IMouseMod mod(true);

    h.graphics->OnMouseDown(15, 15, &mod);
    EXPECT_EQ(h.graphics->GetCapturedControl(), 1);
    EXPECT_EQ(h.graphics->GetLastMouseX(), 15);
    h.graphics->OnMouseDrag(80, 80, 0, 0, &mod);       // no movement: dropped
    h.graphics->OnMouseDrag(80, 81, 250, -1500, &mod); // far outside the control: still the captured one
    h.graphics->OnMouseWheel(55, 55, &mod, 1000);      // the captured control takes the wheel too
    EXPECT_FALSE(h.graphics->OnKeyDown(55, 55, 3));
    h.graphics->OnMouseUp(95, 95, &mod);               // released outside every control
    EXPECT_EQ(h.graphics->GetCapturedControl(), -1);
    EXPECT_EQ(h.graphics->GetLastMouseX(), -1);
    EXPECT_EQ(h.whats(), (std::vector<std::string>{"down1", "drag1", "wheel1", "key1", "up1"}));
    EXPECT_EQ(h.events[1].dX, 250);
    EXPECT_EQ(h.events[1].dY, -1500);
    EXPECT_EQ(h.events[2].d, 1000);
    EXPECT_EQ(h.plug.log, (std::vector<std::string>{"begin 0", "end 0"}));
    (void)knob;

    // Without capture the wheel and drags go by position, drags not at all.
    h.events.clear();
    h.graphics->OnMouseDrag(55, 55, 100, 100, &mod);
    h.graphics->OnMouseWheel(55, 55, &mod, -2000);
    h.graphics->OnMouseUp(55, 55, &mod);   // a release without a press still reaches the control
    EXPECT_EQ(h.whats(), (std::vector<std::string>{"wheel2", "up2"}));
    EXPECT_EQ(h.plug.log.size(), 2u) << "an unbound control sends no notices";

    // The pixel form of the drag measures from the last position.
    h.events.clear();
    h.graphics->OnMouseDown(12, 12, &mod);
    h.graphics->OnMouseDrag(12, 12, &mod);   // no movement
    h.graphics->OnMouseDrag(15, 10, &mod);
    ASSERT_EQ(h.whats(), (std::vector<std::string>{"down1", "drag1"}));
    EXPECT_EQ(h.events[1].dX, 3);
    EXPECT_EQ(h.events[1].dY, -2);
}

TEST(IGraphics, StaleCaptureNeverReachesPastTheList)
{
    Host h;
    h.add(IRECT(10, 10, 20, 20));
    IMouseMod mod(true);
    h.graphics->OnMouseDown(15, 15, &mod);
    ASSERT_EQ(h.graphics->GetCapturedControl(), 1);
    // The control goes while captured (a control of the page removing another, say).
    h.graphics->mControls.pop_back();
    h.events.clear();
    h.graphics->OnMouseDrag(16, 16, 10, 10, &mod);
    h.graphics->OnMouseWheel(16, 16, &mod, 1000);
    h.graphics->OnMouseUp(16, 16, &mod);
    EXPECT_EQ(h.whats(), (std::vector<std::string>{"wheel0", "up0"})) << "the hit test takes over";
}

TEST(IGraphics, DoubleClickRoutes)
{
    Host h;
    RecordingControl *button = h.add(IRECT(10, 10, 20, 20), kTestSwitch);   // 1
    button->mDblAsSingleClick = true;
    RecordingControl *knob = h.add(IRECT(30, 30, 40, 40), kTestGain);       // 2
    IMouseMod mod(true);

    EXPECT_TRUE(h.graphics->OnMouseDblClick(15, 15, &mod));
    EXPECT_EQ(h.graphics->GetCapturedControl(), 1);
    h.graphics->OnMouseUp(15, 15, &mod);
    EXPECT_FALSE(h.graphics->OnMouseDblClick(35, 35, &mod));
    EXPECT_EQ(h.graphics->GetCapturedControl(), -1);
    EXPECT_FALSE(h.graphics->OnMouseDblClick(150, 150, &mod)) << "nothing there";
    EXPECT_EQ(h.whats(), (std::vector<std::string>{"down1", "up1", "dbl2"}));
    // The single-click path sends no begin notice, its release still ends the gesture.
    EXPECT_EQ(h.plug.log, (std::vector<std::string>{"end 2"}));
    (void)knob;
}

TEST(IGraphics, KeysGoToAControlAboveTheBackgroundOrToTheKeyCatcher)
{
    Host h;
    RecordingControl *taker = h.add(IRECT(10, 10, 20, 20));
    taker->mTakesKeys = true;
    EXPECT_TRUE(h.graphics->OnKeyDown(15, 15, 7));
    EXPECT_FALSE(h.graphics->OnKeyDown(50, 50, 7)) << "the background never takes keys, and no catcher";

    auto *catcher = new RecordingControl(&h.plug, IRECT(), 99, nullptr, &h.events);
    catcher->mTakesKeys = true;
    h.graphics->SetKeyCatcher(catcher);
    EXPECT_TRUE(h.graphics->OnKeyDown(50, 50, 8));
    taker->mTakesKeys = false;
    EXPECT_FALSE(h.graphics->OnKeyDown(15, 15, 9)) << "a control that refuses answers; the catcher is not asked";
    EXPECT_EQ(h.whats(), (std::vector<std::string>{"key1", "key99", "key1"}));
    EXPECT_EQ(h.events[1].key, 8);
}

TEST(IGraphics, HoverOnlyWhenTracked)
{
    Host h;
    RecordingControl *a = h.add(IRECT(10, 10, 20, 20));
    RecordingControl *b = h.add(IRECT(30, 30, 40, 40));
    IMouseMod mod(true);
    EXPECT_FALSE(h.graphics->OnMouseOver(15, 15, &mod));
    EXPECT_TRUE(h.events.empty());

    h.graphics->HandleMouseOver(true);
    EXPECT_TRUE(h.graphics->OnMouseOver(15, 15, &mod));
    EXPECT_TRUE(h.graphics->OnMouseOver(16, 16, &mod));
    b->GrayOut(true);
    h.graphics->OnMouseOver(35, 35, &mod);   // greyed without mMouseOverWhenGrayed: the background
    b->mMouseOverWhenGrayed = true;
    h.graphics->OnMouseOver(35, 35, &mod);
    EXPECT_EQ(h.whats(), (std::vector<std::string>{"over1", "over1", "over0", "out1", "over2", "out0"}));
    EXPECT_EQ(h.graphics->GetHoveredControl(), 2);
    (void)a;
}

TEST(IGraphics, ParameterPushReachesBoundControlsAndAuxiliaryBindings)
{
    Host h;
    RecordingControl *gain = h.add(IRECT(0, 0, 5, 5), kTestGain);
    RecordingControl *other = h.add(IRECT(0, 0, 5, 5), kTestCount);
    other->AddAuxParam(kTestGain);
    // AttachGraphics pushed every value already: the gain's default is its first value.
    EXPECT_DOUBLE_EQ(gain->mDefaultNormValue, -1.0) << "attached after the plug-in's push";

    h.graphics->SetParameterFromPlug(kTestGain, 0.75, true);
    EXPECT_EQ(gain->mNormValue, 0.75);
    EXPECT_EQ(other->GetAuxParam(0)->mValue, 0.75);
    h.graphics->SetParameterFromPlug(kTestGain, -24.0, false);   // plain: normalised by the parameter
    EXPECT_DOUBLE_EQ(gain->mNormValue, 0.5);
    EXPECT_DOUBLE_EQ(other->GetAuxParam(0)->mValue, 0.5);
    EXPECT_EQ(other->mNormValue, 0.0) << "its own parameter is another";
    h.graphics->SetParameterFromPlug(99, 1.0, false);   // no such parameter: nothing
    EXPECT_TRUE(h.plug.log.empty());
}

TEST(IGraphics, PopupPromptForEnumeratedAndSwitchParameters)
{
    Host h;
    RecordingControl *mode = h.add(IRECT(10, 10, 50, 20), kTestMode);
    h.graphics->SetParameterFromPlug(kTestMode, 0.5, true);   // first value: the default 0.5 (mid)
    IRECT rect(10, 10, 50, 20);

    h.graphics->popupChoice = 2;
    h.graphics->PromptUserInput(mode, h.plug.GetParam(kTestMode), &rect);
    ASSERT_EQ(h.graphics->popups.size(), 1u);
    EXPECT_EQ(h.graphics->popups[0].texts, (std::vector<std::string>{"low", "mid", "high"}));
    EXPECT_EQ(h.graphics->popups[0].flags,
              (std::vector<int>{0, IPopupMenuItem::kItemChecked, 0}));
    EXPECT_EQ(mode->mNormValue, 1.0) << "GetNormalized (2.0)";
    EXPECT_EQ(h.plug.GetParam(kTestMode)->mValue.load(), 2.0);

    h.graphics->popupChoice = -1;   // cancelled: nothing changes
    h.graphics->PromptUserInput(mode, h.plug.GetParam(kTestMode), &rect);
    EXPECT_EQ(mode->mNormValue, 1.0);
    EXPECT_EQ(h.graphics->popups[1].flags, (std::vector<int>{0, 0, IPopupMenuItem::kItemChecked}));

    RecordingControl *sw = h.add(IRECT(10, 30, 50, 40), kTestSwitch);
    h.graphics->popupChoice = 1;
    h.graphics->PromptUserInput(sw, h.plug.GetParam(kTestSwitch), &rect);
    EXPECT_EQ(h.graphics->popups[2].texts, (std::vector<std::string>{"off", "on"}));
    EXPECT_EQ(sw->mNormValue, 1.0);

    // A switch without display texts, and every other kind, gets the text field with the plain
    // display string (no display texts) and a copy of the control's style.
    RecordingControl *plain = h.add(IRECT(0, 0, 5, 5), kTestPlainBool);
    RecordingControl *gain = h.add(IRECT(0, 0, 5, 5), kTestGain);
    gain->mTextStyle.mSize = 14;
    h.graphics->SetParameterFromPlug(kTestGain, -12.5, false);
    h.plug.GetParam(kTestGain)->mValue = -12.5;
    h.graphics->PromptUserInput(plain, h.plug.GetParam(kTestPlainBool), &rect);
    h.graphics->PromptUserInput(gain, h.plug.GetParam(kTestGain), &rect);
    ASSERT_EQ(h.graphics->textEntries.size(), 2u);
    EXPECT_EQ(h.graphics->textEntries[0].text, "0");
    EXPECT_EQ(h.graphics->textEntries[1].text, "-12.5");
    EXPECT_EQ(h.graphics->textEntries[1].style.mSize, 14);
    EXPECT_EQ(h.graphics->textEntries[1].control, gain);

    h.graphics->PromptUserInput(nullptr, h.plug.GetParam(kTestGain), &rect);
    h.graphics->PromptUserInput(gain, nullptr, &rect);
    h.graphics->PromptUserInput(gain, h.plug.GetParam(kTestGain), nullptr);
    EXPECT_EQ(h.graphics->textEntries.size(), 2u);
    EXPECT_EQ(h.graphics->popups.size(), 3u);
}

namespace {

struct PromptCase
{
    int param;
    const char *text;
    double expected;   // plain value afterwards
};

void checkPromptTexts()
{
    const PromptCase cases[] = {
        {kTestGain, "-3.5", -3.5},
        {kTestGain, "  7.25 dB", 7.25},
        {kTestGain, "+4", 4.0},
        {kTestGain, ".5", 0.5},
        {kTestGain, "1.5e1", 12.0},     // 15 limited to the maximum
        {kTestGain, "2e", 2.0},        // no exponent digits: the number ends before the "e"
        {kTestGain, "1,5", 1.0},       // no decimal comma, whatever the locale
        {kTestGain, "0x10", 0.0},      // no hexadecimal numbers
        {kTestGain, "x12", -9.0},      // no leading number: unchanged
        {kTestGain, "", -9.0},         // an emptied field: unchanged
        {kTestGain, "  ", -9.0},
        {kTestGain, "-", -9.0},        // a sign or a point alone is no number
        {kTestGain, ".", -9.0},
        {kTestGain, "e5", -9.0},
        {kTestGain, "nan", -9.0},      // non-finite text changes nothing
        {kTestGain, "-inf", -9.0},
        {kTestGain, "Infinity", -9.0},
        {kTestGain, "1e999", -9.0},    // beyond a double
        {kTestGain, "1e-999", 0.0},    // underflows to 0
        {kTestNegated, "-3.5", 3.5},   // shown negated: read back negated
        {kTestMode, "high", 2.0},
        {kTestMode, "HIGH", -9.0},     // neither in the table nor a number: unchanged
        {kTestMode, "2", 2.0},         // an entry's number
        {kTestMode, "", -9.0},
        {kTestSwitch, "on", 1.0},
        {kTestPlainBool, "1", 1.0},    // its field takes digits only: they are its value
        {kTestPlainBool, "", -9.0},
        {kTestCount, "5", 5.0},
        {kTestCount, "5.7", 6.0},      // snapped by the parameter
    };
    for (const PromptCase &c : cases)
    {
        Host h;
        RecordingControl *control = h.add(IRECT(0, 0, 5, 5), c.param);
        IParam *param = h.plug.GetParam(c.param);
        param->mValue = -9.0;   // outside most ranges: tells "unchanged" apart
        control->mNormValue = -1.0;
        h.graphics->SetFromStringAfterPrompt(control, param, c.text);
        EXPECT_NEAR(param->mValue.load(), c.expected, 1e-9) << "\"" << c.text << "\" for parameter " << c.param;
    }
}

using IGraphicsInGermanLocale = testsupport::GermanLocale;

} // namespace

// The same answers with a decimal comma in the process locale.
TEST_F(IGraphicsInGermanLocale, PromptTextIsReadAsACLocaleDecimal) { checkPromptTexts(); }

TEST(IGraphics, PromptTextIsReadAsACLocaleDecimal)
{
    checkPromptTexts();
    Host h;
    RecordingControl *control = h.add(IRECT(0, 0, 5, 5), kTestGain);
    h.graphics->SetFromStringAfterPrompt(control, nullptr, "3");     // no parameter: nothing
    h.graphics->SetFromStringAfterPrompt(nullptr, h.plug.GetParam(kTestGain), "3");
    h.plug.GetParam(kTestGain)->mValue = -7.0;
    h.graphics->SetFromStringAfterPrompt(control, h.plug.GetParam(kTestGain), nullptr);   // as "": unchanged
    EXPECT_NEAR(h.plug.GetParam(kTestGain)->mValue.load(), -7.0, 1e-9);
    EXPECT_TRUE(h.plug.log.empty()) << "nothing pushed";
}

TEST(IGraphics, ResizeOrderAndTheSecondThreadHoldingTheMutex)
{
    Host h;
    std::atomic<int> deleted{0};
    for (int i = 0; i < 3; i++)
        h.add(IRECT(i * 10, 0, i * 10 + 5, 5))->mDeleted = &deleted;
    h.at(0)->mDeleted = &deleted;
    const int oldCount = h.graphics->NControls();
    const std::vector<IControl *> oldControls = controlPointers(*h.graphics);

    IMouseMod mod(true);
    h.graphics->OnMouseDown(12, 2, &mod);
    ASSERT_EQ(h.graphics->GetCapturedControl(), 2);

    // A second thread holds the plug-in mutex (the loading thread, say) while it still reads the
    // old page; the rebuild must wait for it before the old controls go.
    std::atomic<bool> holding{false}, attached{false}, sawAlive{false};
    std::atomic<int> oldValueSum{0};
    std::thread other([&] {
        std::lock_guard<std::recursive_mutex> lock(h.plug.GetMutex());
        holding = true;
        while (!attached)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));   // the rebuild reaches the mutex
        sawAlive = deleted.load() == 0;
        int sum = 0;
        for (IControl *c : oldControls)   // touches every old control: freed memory would show
            sum += c->mDrawRect.mRight;
        oldValueSum = sum;
    });
    while (!holding)
        std::this_thread::yield();

    std::vector<std::string> order;
    h.plug.onWindowResize = [&] {
        order.push_back("OnWindowResize");
        EXPECT_EQ(h.graphics->NControls(), 0) << "the list is empty, nothing deleted";
        EXPECT_EQ(deleted.load(), 0);
        EXPECT_EQ(h.graphics->mDrawBitmap->getWidth(), 200) << "the new bitmap exists";
        EXPECT_EQ(h.graphics->GetCapturedControl(), -1);
        h.graphics->AttachPanelBackground(&COLOR_BLACK);
        h.graphics->AttachControl(new RecordingControl(&h.plug, IRECT(0, 0, 20, 20), 10));
        attached = true;
    };
    h.graphics->mDisplayScale = 2.0;
    h.graphics->Resize(200, 200);
    other.join();

    EXPECT_TRUE(sawAlive) << "old controls must live while another thread holds the mutex";
    EXPECT_EQ(oldValueSum.load(), 100 + 5 + 15 + 25);
    EXPECT_EQ(deleted.load(), oldCount);
    EXPECT_EQ(order, (std::vector<std::string>{"OnWindowResize"}));
    EXPECT_EQ(h.plug.resizes, (std::vector<std::pair<int, int>>{{100, 100}}));
    EXPECT_EQ(h.graphics->NControls(), 2);
    EXPECT_EQ(h.graphics->Width(), 200);
    EXPECT_EQ(h.graphics->mDrawBitmap->getHeight(), 200);
}
