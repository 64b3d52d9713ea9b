// The controls answering the mouse through the whole editor road: gestures on the fake platform
// view, through the editor view's logic and the Linux graphics host, to the controls and on to the
// plug-in's parameters. Button toggles and double-clicks; the value box's stepping, wrap, popup,
// text field, Shift-click default and drag sweep; the dial's drags, wheel steps, fine mode and typed
// values; text entries that close without a value; and the tabs' visibility.
#include "Vexmora_Plugin_Common/Vexmora_UI/Vexmora_Controls.h"
#include "tests/support/ToolkitFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The parameter's normalised value.
double norm(ToolkitFixture &f, int param) { return f.plug.GetParam(param)->GetNormalized(); }

// How an open text field closes without a typed value.
enum FieldEnd
{
    kByWheel,    // the wheel at (x, y) ends the edit
    kByEscape,   // the user cancels it
    kByText      // the user ends it with a text
};

void endField(ToolkitFixture &f, FieldEnd end, const char *text, double x, double y)
{
    switch (end)
    {
    case kByWheel: f.wheel(x, y, 1); break;
    case kByEscape: f.view()->CancelEditing(); break;
    case kByText:
        f.view()->text = text;
        f.view()->EndEditing();
        break;
    }
}

struct SlopeScheme : Vexmora_Design_Scheme
{
    SlopeScheme() : Vexmora_Design_Scheme(true)
    {
        addFlag("ValueDrawTriangle", "small", false);
        addFlag("ValueDrawLabel", "nolabel", false);
    }
};

} // namespace

// ---- Button ----

TEST(ButtonMouse, ClickTogglesAndDoubleClickTogglesTwice)
{
    struct Case
    {
        const char *gesture;
        double start, end;
    } cases[] = {{"click", 0, 1}, {"click", 1, 0}, {"double-click", 0, 0}, {"double-click", 1, 1}};
    for (double s : {1.0, 2.0})
        for (const Case &c : cases)
        {
            SCOPED_TRACE(::testing::Message() << c.gesture << " from " << c.start << " at scale " << s);
            ToolkitFixture f(s);
            auto *b = f.attach(new Vexmora_Button(&f.plug, kTkMute, &f.lib, 270, 660, 70, 20, nullptr, nullptr));
            f.plug.setValue(kTkMute, c.start);
            ASSERT_EQ(b->mNormValue, c.start);
            const std::string gesture = c.gesture;
            if (gesture == "click")
                f.click(305 * s, 670 * s);
            else
                f.doubleClick(305 * s, 670 * s);
            EXPECT_EQ(b->mNormValue, c.end);
            EXPECT_EQ(f.plug.value(kTkMute), c.end);
        }
}

TEST(ButtonMouse, UnboundButtonTogglesWithoutPushing)
{
    ToolkitFixture f;
    auto *b = f.attach(new Vexmora_Button(&f.plug, -1, &f.lib, 270, 660, 70, 20, nullptr, nullptr));
    f.click(305, 670);
    EXPECT_EQ(b->mNormValue, 1.0);
    EXPECT_EQ(f.plug.value(kTkMute), 0.0);
}

// ---- Value box ----

// The "Instrument" box of 150 x 30 at (40, 460): its text part ends at the separator (about
// 162.78), the menu part lies right of it.
TEST(ValueMouse, EnumeratedBoxStepsWrapsAndOpensTheMenu)
{
    struct Case
    {
        const char *name;
        int start;
        double x;                  // where the click falls [points]
        bool twice;                // a double-click
        std::vector<int> answer;   // the popup's choice; empty: cancelled
        int end;
        size_t popups;
    } cases[] = {
        {"last entry wraps", 7, 100, false, {}, 0, 0},
        {"next entry", 2, 100, false, {}, 3, 0},
        {"double-click steps twice", 2, 100, true, {}, 4, 0},
        {"menu part opens the popup", 2, 180, false, {5}, 5, 1},
        {"a cancelled popup changes nothing", 2, 180, false, {}, 2, 1},
        {"just left of the separator", 2, 162, false, {}, 3, 0},
    };
    for (double s : {1.0, 2.0})
        for (const Case &c : cases)
        {
            SCOPED_TRACE(::testing::Message() << c.name << " at scale " << s);
            ToolkitFixture f(s);
            auto *v = f.attach(new Vexmora_Value(&f.plug, kTkInstrument, &f.lib, 40, 460, 150, 30, nullptr, nullptr));
            f.plug.setValue(kTkInstrument, c.start);
            f.open()->popupAnswers.push_back(c.answer);
            if (c.twice)
                f.doubleClick(c.x * s, 475 * s);
            else
                f.click(c.x * s, 475 * s);
            EXPECT_EQ(f.plug.value(kTkInstrument), c.end);
            EXPECT_NEAR(v->mNormValue, c.end / 7.0, 1e-12);
            ASSERT_EQ(f.view()->popups.size(), c.popups);
            if (c.popups)
            {
                EXPECT_EQ(f.view()->popups[0].items.size(), 8u);
                // Below the panel, from the separator (device pixels to view points).
                EXPECT_NEAR(f.view()->popups[0].x, std::floor(v->panel()->separatorX() * s) / s, 1e-9);
            }
        }
}

TEST(ValueMouse, EveryClickInsideABoxWithoutTriangleOpensTheMenu)
{
    ToolkitFixture f;
    SlopeScheme scheme;
    auto *v = f.attach(new Vexmora_Value(&f.plug, kTkInstrument, &f.lib, 270, 630, 70, 20, "small nolabel", &scheme));
    EXPECT_EQ(v->label()->text(), "");
    for (double x : {275.0, 300.0, 335.0})
        f.click(x, 640);
    EXPECT_EQ(f.view()->popups.size(), 3u);
    EXPECT_EQ(f.plug.value(kTkInstrument), 0.0);
}

TEST(ValueMouse, LevelBoxLightsOpensTheTextFieldAndTakesATypedValue)
{
    for (double s : {1.0, 2.0})
    {
        SCOPED_TRACE(s);
        ToolkitFixture f(s);
        auto *v = f.attach(new Vexmora_Value(&f.plug, kTkLevel, &f.lib, 230, 420, 60, 20, nullptr, nullptr));
        f.down(260 * s, 430 * s);
        EXPECT_TRUE(v->panel()->hilited());
        EXPECT_EQ(v->panel()->textColor(), DefaultDesignScheme.findColor("ValueHilite", nullptr));
        f.up();
        FakePlatformView *view = f.view();
        ASSERT_EQ(view->textEntries.size(), 1u);
        EXPECT_TRUE(view->textOpen);
        EXPECT_TRUE(v->panel()->hilited());   // lit while the field is open
        // Over the text field rectangle (421.5 .. 436.5 points high), as the view shows it.
        const PlatformRect expected = IGraphicsView::ToViewRect(Vexmora_deviceRect({230, 421.5, 60, 15}, s), s);
        EXPECT_DOUBLE_EQ(view->textEntries[0].rect.y, expected.y);
        EXPECT_DOUBLE_EQ(view->textEntries[0].rect.h, expected.h);
        EXPECT_EQ(view->text, "0.0");
        f.tick();
        EXPECT_TRUE(v->panel()->hilited());

        view->text = "-6.5";
        view->EndEditing();
        EXPECT_FALSE(view->textOpen);
        EXPECT_DOUBLE_EQ(f.plug.value(kTkLevel), -6.5);
        EXPECT_FALSE(v->panel()->hilited());
        EXPECT_EQ(v->panel()->textColor(), DefaultDesignScheme.findColor("Value", nullptr));
    }
}

// The knob base measures a drag against the height of the drawing rectangle at scale 1: 52 points
// for this box (label strip and shadow included), gearing 4, so 208 points sweep the range, at
// scale 2 as well.
TEST(ValueMouse, DragSweepsLikeAKnob)
{
    struct Case
    {
        const char *name;
        unsigned mods;
        double dy;   // [points], negative upwards
        double end;  // normalised
    } cases[] = {
        {"a quarter", 0, -52, 0.25},
        {"the whole range", 0, -208, 1.0},
        {"Shift: ten times finer", kPlatformModShift, -208, 0.1},
        {"Control: ten times finer", kPlatformModControl, -208, 0.1},
        {"downwards stops at 0", 0, 52, 0.0},
    };
    for (const Case &c : cases)
    for (double s : {1.0, 2.0})
    {
        SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(s));
        ToolkitFixture f(s);
        auto *v = f.attach(new Vexmora_Value(&f.plug, kTkLevel, &f.lib, 230, 420, 60, 20, nullptr, nullptr));
        if (s == 1.0)
        {
            ASSERT_EQ(v->mDrawRect.H(), 52);
        }
        ASSERT_EQ(v->mDragExtent, 52.0);
        f.plug.setValue(kTkLevel, -24.0);
        f.down(260 * s, 430 * s);   // (a press with Shift would return to the default)
        f.dragBy(0, c.dy / 2, c.mods);
        f.dragBy(0, c.dy / 2, c.mods);
        EXPECT_NEAR(v->mNormValue, c.end, 1e-9);
        EXPECT_NEAR(norm(f, kTkLevel), c.end, 1e-9);
        EXPECT_TRUE(v->panel()->hilited());
        f.up(c.mods);
        EXPECT_FALSE(v->panel()->hilited());
        EXPECT_TRUE(f.view()->textEntries.empty());   // a drag opens no text field
    }
}

TEST(ValueMouse, ShiftClickReturnsToTheDefault)
{
    ToolkitFixture f;
    auto *v = f.attach(new Vexmora_Value(&f.plug, kTkLevel, &f.lib, 230, 420, 60, 20, nullptr, nullptr));
    EXPECT_EQ(v->mDefaultNormValue, 0.5);   // 0 dB, the first value pushed
    f.plug.setValue(kTkLevel, 12.0);
    f.down(260, 430, kPlatformModShift);
    EXPECT_DOUBLE_EQ(f.plug.value(kTkLevel), 0.0);
    EXPECT_FALSE(v->panel()->hilited());
    // The release acts on the drag flag of the press before: none, so the text field opens.
    f.up(kPlatformModShift);
    EXPECT_EQ(f.view()->textEntries.size(), 1u);

    // A box that was never given a value has no default: Shift-click is a plain press.
    auto *fresh = new Vexmora_Value(&f.plug, kTkDelay, &f.lib, 230, 500, 60, 20, nullptr, nullptr);
    f.graphics->AttachControl(fresh);
    ASSERT_LT(fresh->mDefaultNormValue, 0.0);
    f.down(260, 510, kPlatformModShift);
    EXPECT_TRUE(fresh->panel()->hilited());
}

// ---- Dial ----

// The dial at (40, 530): its drawing rectangle is 121 device pixels high at scale 1, so with gearing
// 4 an upward drag of 121 points moves a quarter of the range, at scale 2 as well.
TEST(DialMouse, DragAndWheelSteps)
{
    struct Case
    {
        const char *name;
        bool wheel;
        unsigned mods;
        double amount;   // drag [points, negative upwards] or wheel steps
        double delta;    // normalised
    } cases[] = {
        {"drag up", false, 0, -121, 0.25},
        {"drag down", false, 0, 60.5, -0.125},
        {"drag with Shift", false, kPlatformModShift, -121, 0.025},
        {"drag with Control", false, kPlatformModControl, -121, 0.025},
        {"wheel up", true, 0, 1, 0.01},
        {"wheel down twice", true, 0, -2, -0.02},
        {"wheel with Shift", true, kPlatformModShift, 1, 0.001},
    };
    for (const Case &c : cases)
    for (double s : {1.0, 2.0})
    {
        SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(s));
        ToolkitFixture f(s);
        auto *d = f.attach(new Vexmora_Dial(&f.plug, kTkLevel, &f.lib, 40, 530, nullptr, nullptr));
        if (s == 1.0)
        {
            ASSERT_EQ(d->mDrawRect.H(), 121);
        }
        ASSERT_EQ(d->mDragExtent, 121.0);
        const double start = d->mNormValue;
        if (c.wheel)
            f.wheel(85 * s, 575 * s, c.amount, c.mods);
        else
        {
            f.down(85 * s, 575 * s, c.mods);
            EXPECT_EQ(d->mNormValue, start);   // a press alone changes nothing
            f.dragBy(0, c.amount, c.mods);
            f.up(c.mods);
        }
        EXPECT_NEAR(d->mNormValue, start + c.delta, 1e-9);
        EXPECT_NEAR(norm(f, kTkLevel), start + c.delta, 1e-9);
        EXPECT_FALSE(d->prompting());
    }
}

TEST(DialMouse, ShiftClickReturnsToTheDefault)
{
    ToolkitFixture f;
    auto *d = f.attach(new Vexmora_Dial(&f.plug, kTkLevel, &f.lib, 40, 530, nullptr, nullptr));
    f.plug.setValue(kTkLevel, 12.0);
    f.click(85, 575);
    EXPECT_DOUBLE_EQ(f.plug.value(kTkLevel), 12.0);   // a plain click does nothing
    f.click(85, 575, kPlatformModShift);
    EXPECT_DOUBLE_EQ(f.plug.value(kTkLevel), 0.0);
    f.plug.setValue(kTkLevel, 12.0);
    f.doubleClick(85, 575, kPlatformModShift);        // Shift double-click: the same
    EXPECT_DOUBLE_EQ(f.plug.value(kTkLevel), 0.0);
    EXPECT_FALSE(d->prompting());

    // Without a default Shift-click does nothing.
    auto *fresh = new Vexmora_Dial(&f.plug, kTkDelay, &f.lib, 300, 530, nullptr, nullptr);
    f.graphics->AttachControl(fresh);
    fresh->mNormValue = 0.7;
    f.click(345, 575, kPlatformModShift);
    EXPECT_EQ(fresh->mNormValue, 0.7);
}

TEST(DialMouse, DoubleClickTypesAValue)
{
    for (double s : {1.0, 2.0})
    {
        SCOPED_TRACE(s);
        ToolkitFixture f(s);
        auto *d = f.attach(new Vexmora_Dial(&f.plug, kTkLevel, &f.lib, 40, 530, nullptr, nullptr));
        f.doubleClick(85 * s, 575 * s);
        EXPECT_TRUE(d->prompting());
        FakePlatformView *view = f.view();
        ASSERT_TRUE(view->textOpen);
        // Over the value text: x from the knob's left, y = centre - (1 + 13/2 + 1) + 7.5 - 7.5.
        const IRECT rect = Vexmora_deviceRect({40, 575 - 8.5, 90, 15}, s);
        EXPECT_DOUBLE_EQ(view->textEntries[0].rect.x, IGraphicsView::ToViewRect(rect, s).x);
        EXPECT_DOUBLE_EQ(view->textEntries[0].rect.y, IGraphicsView::ToViewRect(rect, s).y);
        f.tick();
        EXPECT_TRUE(d->prompting());   // still open
        view->text = "-6";
        view->EndEditing();
        EXPECT_FALSE(d->prompting());
        EXPECT_DOUBLE_EQ(f.plug.value(kTkLevel), -6.0);
    }
}

// An entry can close without a value: the wheel, Escape, or a text that names none (an emptied
// field, no leading number, no finite number). The value stays as it was, the value text comes
// back with the next redraw poll, and the control is redrawn.
TEST(DialMouse, AnEntryClosedWithoutAValueShowsTheValueTextAgain)
{
    struct Case
    {
        const char *name;
        FieldEnd end;
        const char *text;   // kByText: the text the field ends with
    } cases[] = {
        {"the wheel ends the edit", kByWheel, nullptr},
        {"Escape", kByEscape, nullptr},
        {"a text that is no finite number", kByText, "inf"},
        {"an emptied field", kByText, ""},
        {"a sign alone", kByText, "-"},
        {"no leading number", kByText, "dB"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ToolkitFixture f;
        auto *d = f.attach(new Vexmora_Dial(&f.plug, kTkLevel, &f.lib, 40, 530, nullptr, nullptr));
        auto *other = f.attach(new Vexmora_Dial(&f.plug, kTkDelay, &f.lib, 300, 530, nullptr, nullptr));
        f.plug.setValue(kTkLevel, -6.5);
        const double shown = d->GetValue();
        f.doubleClick(85, 575);
        ASSERT_TRUE(d->prompting());
        ASSERT_TRUE(f.view()->textOpen);
        endField(f, c.end, c.text, 345, 575);
        EXPECT_FALSE(f.view()->textOpen);
        EXPECT_DOUBLE_EQ(f.plug.value(kTkLevel), -6.5);
        EXPECT_EQ(d->GetValue(), shown);
        d->SetClean();
        other->SetClean();
        f.tick();
        EXPECT_FALSE(d->prompting());
        EXPECT_TRUE(d->IsDirty());
    }
}

TEST(ValueMouse, AFieldClosedWithoutAValuePutsTheColourBack)
{
    for (FieldEnd end : {kByWheel, kByEscape, kByText})
    {
        SCOPED_TRACE(end == kByWheel ? "the wheel" : end == kByEscape ? "Escape" : "an emptied field");
        ToolkitFixture f;
        auto *v = f.attach(new Vexmora_Value(&f.plug, kTkLevel, &f.lib, 230, 420, 60, 20, nullptr, nullptr));
        f.plug.setValue(kTkLevel, 12.0);
        f.click(260, 430);
        ASSERT_TRUE(f.view()->textOpen);
        ASSERT_TRUE(v->panel()->hilited());
        endField(f, end, "", 500, 100);   // the wheel over nothing: the edit ends, nothing else happens
        EXPECT_DOUBLE_EQ(f.plug.value(kTkLevel), 12.0) << "an emptied field sets no value";
        v->SetClean();
        f.tick();
        EXPECT_FALSE(v->panel()->hilited());
        EXPECT_TRUE(v->IsDirty());
    }
}

TEST(DialMouse, EnumeratedDialAsksWithAPopup)
{
    ToolkitFixture f;
    auto *d = f.attach(new Vexmora_Dial(&f.plug, kTkInstrument, &f.lib, 40, 530, nullptr, nullptr));
    f.doubleClick(85, 575);   // cancelled
    EXPECT_EQ(f.view()->popups.size(), 1u);
    EXPECT_FALSE(d->prompting());   // the popup has closed: the value text shows at once
    f.view()->popupAnswers.push_back({3});
    f.doubleClick(85, 575);
    EXPECT_EQ(f.plug.value(kTkInstrument), 3.0);
    EXPECT_FALSE(d->prompting());
}

TEST(DialMouse, GreyedDialIgnoresTheMouse)
{
    ToolkitFixture f;
    auto *d = f.attach(new Vexmora_Dial(&f.plug, kTkLevel, &f.lib, 40, 530, nullptr, nullptr));
    d->GrayOut(true);
    f.down(85, 575);
    f.dragBy(0, -100);
    f.up();
    f.wheel(85, 575, 3);
    f.doubleClick(85, 575);
    EXPECT_EQ(d->mNormValue, 0.5);
    EXPECT_FALSE(d->prompting());
}

// ---- Tabs ----

namespace {

struct TabPage
{
    ToolkitFixture f;
    Vexmora_Invisible_Tabs *tabs;
    IControl *a, *b, *c, *shared;   // on tab 0, 1, 2, and on tabs 0 and 1

    TabPage(int param = kTkSelected)
    {
        tabs = f.attach(new Vexmora_Invisible_Tabs(&f.plug, param));
        a = f.attach(new Vexmora_Button(&f.plug, -1, &f.lib, 10, 10, 50, 20, nullptr, nullptr));
        b = f.attach(new Vexmora_Button(&f.plug, -1, &f.lib, 10, 40, 50, 20, nullptr, nullptr));
        c = f.attach(new Vexmora_Button(&f.plug, -1, &f.lib, 10, 70, 50, 20, nullptr, nullptr));
        shared = f.attach(new Vexmora_Dial(&f.plug, kTkLevel, &f.lib, 100, 10, nullptr, nullptr));
        tabs->attachControl(a, 0);
        tabs->attachControl(b, 1);
        tabs->attachControl(c, 2);
        tabs->attachControl(shared, 0);
        tabs->attachControl(shared, 1);
    }
    std::string shown() const
    {
        std::string s;
        s += a->mHidden ? "" : "a";
        s += b->mHidden ? "" : "b";
        s += c->mHidden ? "" : "c";
        s += shared->mHidden ? "" : "s";
        return s;
    }
};

} // namespace

TEST(Tabs, ShowTheControlsOfTheSelectedTab)
{
    struct Case
    {
        double plain;
        bool fromPlug;   // pushed by the plug-in, else written and re-applied as the editor does
        int tab;
        const char *shown;
    } cases[] = {
        {2, true, 1, "bs"},   {3, true, 2, "c"},    {1, true, 0, "as"},   {2.9, false, 1, "bs"},
        {0, false, 0, "as"},  {7, false, 2, "c"},   {-5, false, 0, "as"},
    };
    TabPage page;
    EXPECT_EQ(page.tabs->highestTab(), 2);
    EXPECT_EQ(page.shown(), "as");   // "Selected IR" 1 at construction
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.plain);
        if (c.fromPlug)
            page.f.plug.setValue(kTkSelected, c.plain);
        else
        {
            page.f.plug.GetParam(kTkSelected)->mValue = c.plain;
            page.tabs->tabSetDirty(false);
        }
        EXPECT_EQ(page.tabs->currentTab(), c.tab);
        EXPECT_EQ(page.shown(), c.shown);
    }
}

TEST(Tabs, AttachLimitsTheTabAndShowsAtOnce)
{
    TabPage page;
    page.f.plug.setValue(kTkSelected, 3);
    auto *low = page.f.attach(new Vexmora_Button(&page.f.plug, -1, &page.f.lib, 200, 10, 50, 20, nullptr, nullptr));
    auto *high = page.f.attach(new Vexmora_Button(&page.f.plug, -1, &page.f.lib, 200, 40, 50, 20, nullptr, nullptr));
    page.tabs->attachControl(low, -1);
    page.tabs->attachControl(high, 7);
    EXPECT_EQ(page.tabs->items()[5].mTab, 0);
    EXPECT_EQ(page.tabs->items()[6].mTab, 2);
    EXPECT_TRUE(low->mHidden);
    EXPECT_FALSE(high->mHidden);   // its tab is current

    page.tabs->Hide(true);
    auto *late = page.f.attach(new Vexmora_Button(&page.f.plug, -1, &page.f.lib, 200, 70, 50, 20, nullptr, nullptr));
    page.tabs->attachControl(late, 2);
    EXPECT_TRUE(late->mHidden);    // the tab set is hidden
}

TEST(Tabs, HidingTheTabSetHidesEveryControl)
{
    TabPage page;
    page.f.plug.setValue(kTkSelected, 2);
    page.tabs->Hide(true);
    EXPECT_TRUE(page.tabs->mHidden);
    EXPECT_EQ(page.shown(), "");
    page.tabs->Hide(false);
    EXPECT_EQ(page.shown(), "bs");
}

TEST(Tabs, WithoutAParameterEveryControlIsOnTabZero)
{
    TabPage page(-1);
    EXPECT_EQ(page.tabs->highestTab(), 0);
    EXPECT_EQ(page.shown(), "abcs");
    for (const Vexmora_Tabs::TabItem &item : page.tabs->items())
        EXPECT_EQ(item.mTab, 0);
}
