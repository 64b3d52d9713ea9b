// The editor view's logic on the fake platform view: pointer positions, painted and invalidated
// rectangles at both scales, drag and wheel units with their rounding, modifier mapping, click
// counting, key numbers, the in-place text field and its filter, popup menus (numbering, flags,
// submenus, position) and the view's removal, also from inside a modal loop.
#include "framework/IGraphicsView.h"

#include "tests/framework/EditorFixture.h"
#include "tests/support/EventNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::eventNames;

} // namespace

// Drives the editor view from both sides. Presses, drags, wheel steps and keys enter through the
// fake platform view and come out as records in e.events, while repaint requests, text fields and
// popups are recorded on the fake. The fixture supplies the host and four controls: 0 is the
// background, and 1 to 3 are hit at x = 150, 350 and 550 with y = 60. A view exists only after
// e.open(), and the host takes over a 2x scale at the first paint, so tests at 2x paint before
// they check positions. Popup answers are queued before the call that opens the menu.
TEST(IGraphicsView, OpensSizedInPointsWithTheTimerAtTheFrameRate)
{
    EditorFixture e(1.0, 10);
    FakePlatformView *view = e.open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parent, &e.parentToken);
    EXPECT_EQ(view->width, 760);
    EXPECT_EQ(view->height, 720);
    EXPECT_TRUE(view->timerRunning);
    // The fixture's second argument is the frame rate, so 10 frames per second give 1 / 10 = 0.1
    // seconds.
    EXPECT_DOUBLE_EQ(view->timerInterval, 0.1);

    // The control is made dirty after the timer has stopped and everything else is clean, so a
    // rectangle invalidated by the tick could only come from a poll that should no longer run.
    e.editorView()->KillTimer();
    EXPECT_FALSE(view->timerRunning);
    e.cleanAll();
    e.control(1)->SetDirty(false);
    view->Tick();
    EXPECT_TRUE(view->invalidated.empty()) << "no poll after KillTimer";
}

TEST(IGraphicsView, PointerPositionsInDevicePixels)
{
    struct Case
    {
        double scale;     // host scale after the first paint
        double x, y;      // view points, origin top left
        // The position is scaled first, then moved by 2 device pixels, and then loses its
        // fraction: at scale 2, 100.7 becomes 201.4, 199.4 and finally 199. Moving it by 2 points
        // before scaling would give 197 instead.
        int px, py;
    };
    // (100.7, 500.2) from the bottom of a 720-point view is (100.7, 219.8) from its top.
    const Case cases[] = {
        {1.0, 100.7, 219.8, 98, 217},
        {2.0, 100.7, 219.8, 199, 437},
        {1.0, 2.0, 3.5, 0, 1},
        {1.0, 759.99, 719.99, 757, 717},
        {2.0, 1.75, 1.25, 1, 0},
    };
    for (const Case &c : cases)
    {
        EditorFixture e(c.scale);
        FakePlatformView *view = e.open();
        view->PaintAll();   // switches the host to the view's scale
        ASSERT_EQ(e.graphics->mDisplayScale, c.scale);
        e.events.clear();
        view->Move(c.x, c.y);   // hover is off: nothing reaches a control...
        EXPECT_TRUE(e.events.empty());
        view->Down(c.x, c.y);   // ...a press does
        // This has to stop the test, because reading e.events[0] from an empty vector is undefined
        // behaviour.
        ASSERT_FALSE(e.events.empty());
        EXPECT_EQ(e.events[0].x, c.px) << c.x << " at " << c.scale;
        EXPECT_EQ(e.events[0].y, c.py) << c.y << " at " << c.scale;
    }
}

TEST(IGraphicsView, PaintedAndInvalidatedRectangles)
{
    // Static conversions, both ways and at both scales.
    EXPECT_EQ(IGraphicsView::ToPixelRect(PlatformRect{10, 660, 30, 40}, 1.0), IRECT(10, 660, 40, 700));
    // Coordinates are multiplied by the scale and the fraction is dropped: 10.5 x 2 is 21, and
    // 660.25 x 2 = 1320.5 becomes 1320.
    EXPECT_EQ(IGraphicsView::ToPixelRect(PlatformRect{10.5, 660.25, 30.4, 40.6}, 2.0), IRECT(21, 1320, 81, 1401));
    EXPECT_EQ(IGraphicsView::ToViewRect(IRECT(10, 660, 40, 700), 1.0), (PlatformRect{10, 660, 31, 41}));
    // The extra point is added after the division by the scale: (80 - 20) / 2 + 1 = 31. ToViewRect
    // is therefore no exact inverse of ToPixelRect, and converting a rectangle back and forth
    // makes it grow.
    EXPECT_EQ(IGraphicsView::ToViewRect(IRECT(20, 1320, 80, 1400), 2.0), (PlatformRect{10, 660, 31, 41}));
    // The popup's rectangle of the host tests, in bottom-left terms (100, 649, 101, 21).
    const PlatformRect popup = IGraphicsView::ToViewRect(IRECT(100, 50, 200, 70), 1.0);
    EXPECT_EQ(popup, (PlatformRect{100, 50, 101, 21}));
    EXPECT_EQ(720 - popup.y - popup.h, 649);

    // A paint draws the pixel area; a dirty control invalidates its rectangle, one point larger.
    EditorFixture e;
    FakePlatformView *view = e.open();
    view->Paint(PlatformRect{10, 660, 30, 40});
    ASSERT_FALSE(e.draws.empty());
    EXPECT_EQ(e.draws[0].clip, IRECT(10, 660, 40, 700)) << "the background's full pass over the painted area";
    e.cleanAll();
    view->Tick();
    EXPECT_TRUE(view->invalidated.empty()) << "a clean editor costs one check and no drawing";
    e.control(1)->SetDirty(false);
    view->Tick();
    ASSERT_EQ(view->invalidated.size(), 1u);
    EXPECT_EQ(view->invalidated[0], IGraphicsView::ToViewRect(EditorFixture::kGainRect, 1.0));
}

TEST(IGraphicsView, DragMovementInThousandthsOfAPoint)
{
    struct Case
    {
        int button;
        double fromX, fromY, toX, toY;
        int dX, dY;
    };
    // The movement is the difference in view points times 1000, rounded to an int: 61.5 - 60 = 1.5
    // gives 1500. The coordinates are exact in binary, so 0.0625 x 1000 is a true tie at 62.5 and
    // really tests the rounding.
    const Case cases[] = {
        {kPlatformButtonLeft, 150, 60, 149.75, 61.5, -250, 1500},
        {kPlatformButtonRight, 150, 60, 149.75, 61.5, -250, 1500},
        {kPlatformButtonLeft, 150, 60, 150.0625, 59.9375, 63, -63},   // halves away from zero
        {kPlatformButtonLeft, 150, 60, 150.001953125, 60, 2, 0},      // 1.953125 rounds to 2
    };
    for (const Case &c : cases)
    {
        EditorFixture e;
        FakePlatformView *view = e.open();
        view->Down(c.fromX, c.fromY, c.button);
        view->Drag(c.toX, c.toY, c.button);
        ASSERT_EQ(eventNames(e.events), (std::vector<std::string>{"down1", "drag1"}));
        EXPECT_EQ(e.events[1].dX, c.dX);
        EXPECT_EQ(e.events[1].dY, c.dY);
        EXPECT_EQ(e.events[1].mod.mRightButton, c.button == kPlatformButtonRight);
    }

    // Successive drags measure from the previous one; an unmoved drag is dropped by the host.
    EditorFixture e;
    FakePlatformView *view = e.open();
    view->Down(150, 60);
    view->Drag(150, 61);
    view->Drag(150, 61);
    // Measured from (150, 61), this is 1 point across and 2 down. Measured from the press at (150,
    // 60) it would be 3000 in y.
    view->Drag(151, 63);
    view->Up(151, 63);
    ASSERT_EQ(eventNames(e.events), (std::vector<std::string>{"down1", "drag1", "drag1", "up1"}));
    EXPECT_EQ(e.events[1].dY, 1000);
    EXPECT_EQ(e.events[2].dX, 1000);
    EXPECT_EQ(e.events[2].dY, 2000);
    // A middle button is ignored.
    e.events.clear();
    view->Down(150, 60, kPlatformButtonOther);
    view->Up(150, 60, kPlatformButtonOther);
    EXPECT_TRUE(e.events.empty());
}

TEST(IGraphicsView, WheelInThousandthsOfAStep)
{
    EditorFixture e;
    FakePlatformView *view = e.open();
    // A wheel step of 0 still reaches the control, unlike an unmoved drag, so five calls give five
    // events. -1.0625 x 1000 = -1062.5 rounds away from zero to -1063.
    for (double steps : {1.0, -2.0, 2.5, -1.0625, 0.0})
        view->Wheel(150, 60, steps);
    ASSERT_EQ(e.events.size(), 5u);
    const int expected[] = {1000, -2000, 2500, -1063, 0};
    for (int i = 0; i < 5; i++)
    {
        EXPECT_EQ(e.events[size_t(i)].what, "wheel");
        EXPECT_EQ(e.events[size_t(i)].id, 1);
        EXPECT_EQ(e.events[size_t(i)].d, expected[i]);
        EXPECT_TRUE(e.events[size_t(i)].mod.mLeftButton);
    }
}

TEST(IGraphicsView, ModifierMapping)
{
    struct Case
    {
        const char *what;
        int button;
        unsigned bits;
        IMouseMod expected;   // left, right, shift, control, alt
    };
    // Command adds the right flag without clearing the left one. A control that wants to treat
    // this as a right click must therefore test the right flag first.
    const Case cases[] = {
        {"left", kPlatformButtonLeft, 0, IMouseMod(true, false, false, false, false)},
        {"left, all held", kPlatformButtonLeft, kPlatformModShift | kPlatformModControl | kPlatformModAlt,
         IMouseMod(true, false, true, true, true)},
        {"left with command", kPlatformButtonLeft, kPlatformModCommand, IMouseMod(true, true, false, false, false)},
        {"right", kPlatformButtonRight, 0, IMouseMod(false, true, false, false, false)},
        {"right with shift", kPlatformButtonRight, kPlatformModShift, IMouseMod(false, true, true, false, false)},
    };
    for (const Case &c : cases)
    {
        EditorFixture e;
        FakePlatformView *view = e.open();
        view->Down(550, 60, c.button, 0, c.bits);
        view->Up(550, 60, c.button, 0, c.bits);
        ASSERT_EQ(e.events.size(), 2u) << c.what;
        // The press and the release must both carry the flags, so a handler can rely on them at
        // either end of the click.
        for (const EventRecord &r : e.events)
        {
            EXPECT_EQ(r.mod.mLeftButton, c.expected.mLeftButton) << c.what << " " << r.what;
            EXPECT_EQ(r.mod.mRightButton, c.expected.mRightButton) << c.what << " " << r.what;
            EXPECT_EQ(r.mod.mShift, c.expected.mShift) << c.what;
            EXPECT_EQ(r.mod.mControl, c.expected.mControl) << c.what;
            EXPECT_EQ(r.mod.mAlt, c.expected.mAlt) << c.what;
        }
    }
    // Wheel and hover are left-button events; command still turns on the right flag.
    EditorFixture e;
    FakePlatformView *view = e.open();
    e.graphics->HandleMouseOver(true);
    view->Wheel(550, 60, 1.0, kPlatformModCommand | kPlatformModAlt);
    view->Move(550, 60, kPlatformModShift);
    ASSERT_EQ(eventNames(e.events), (std::vector<std::string>{"wheel3", "over3"}));
    EXPECT_TRUE(e.events[0].mod.mLeftButton);
    EXPECT_TRUE(e.events[0].mod.mRightButton);
    EXPECT_TRUE(e.events[0].mod.mAlt);
    EXPECT_TRUE(e.events[1].mod.mShift);
    EXPECT_FALSE(e.events[1].mod.mRightButton);
}

TEST(IGraphicsView, ClickCounting)
{
    struct Press
    {
        int button;
        uint32_t timeMs;
        double x;
    };
    struct Case
    {
        const char *what;
        std::vector<Press> presses;
        std::vector<std::string> expected;   // what reaches control 1 (presses only)
    };
    // The gap is measured from the press just before, and the limit itself still counts: 400 ms is
    // a double click, 401 is not. The third quick press comes 600 ms after the first but 300 after
    // the second, so it counts. In the last row the unsigned 32-bit difference 0x50 - 0xFFFFFF00
    // is 0x150, or 336 ms; a signed or wider subtraction would break this case.
    const Case cases[] = {
        {"two quick presses", {{0, 1000, 150}, {0, 1300, 150}}, {"down1", "dbl1"}},
        {"a third counts as a double click too", {{0, 1000, 150}, {0, 1300, 150}, {0, 1600, 150}},
         {"down1", "dbl1", "dbl1"}},
        {"too slow", {{0, 1000, 150}, {0, 1401, 150}}, {"down1", "down1"}},
        {"exactly the double-click time", {{0, 1000, 150}, {0, 1400, 150}}, {"down1", "dbl1"}},
        {"moved too far", {{0, 1000, 150}, {0, 1100, 156}}, {"down1", "down1"}},
        {"another button breaks the series", {{1, 1000, 150}, {0, 1100, 150}}, {"down1", "down1"}},
        {"the right button is always a press", {{1, 1000, 150}, {1, 1100, 150}}, {"down1", "down1"}},
        {"across the wrap of the time stamp", {{0, 0xFFFFFF00u, 150}, {0, 0x50u, 150}}, {"down1", "dbl1"}},
    };
    for (const Case &c : cases)
    {
        EditorFixture e;
        FakePlatformView *view = e.open();
        for (const Press &p : c.presses)
        {
            view->Down(p.x, 60, p.button, p.timeMs);
            view->Up(p.x, 60, p.button, p.timeMs + 10);
        }
        // Releases are filtered out, since the table is about how a press is classed.
        std::vector<std::string> presses;
        for (const std::string &w : eventNames(e.events))
            if (w != "up1")
                presses.push_back(w);
        EXPECT_EQ(presses, c.expected) << c.what;
    }
}

TEST(IGraphicsView, KeyNumbers)
{
    struct Case
    {
        int key;
        const char *text;
        int number;   // -1 passed on, -2 dropped
    };
    // Space and the arrows take 0 to 4, digits count from 5 and letters of either case from 15:
    // "9" is 5 + 9 = 14 and "z" is 15 + 25 = 40. Length is counted in characters, not bytes, so
    // the two UTF-8 bytes of the accented letter are one character and give -1, while "ab" gives
    // -2.
    const Case cases[] = {
        {kPlatformKeyOther, "a", 15}, {kPlatformKeyOther, "A", 15}, {kPlatformKeyOther, "z", 40},
        {kPlatformKeyOther, "Z", 40}, {kPlatformKeyOther, "0", 5},  {kPlatformKeyOther, "9", 14},
        {kPlatformKeySpace, " ", 0},  {kPlatformKeyUp, "", 1},      {kPlatformKeyDown, "", 2},
        {kPlatformKeyLeft, "", 3},    {kPlatformKeyRight, "", 4},   {kPlatformKeyOther, "\t", -1},
        {kPlatformKeyOther, "-", -1}, {kPlatformKeyOther, "\xc3\xa9", -1},   // one character, not a letter
        {kPlatformKeyOther, "", -2},  {kPlatformKeyOther, "ab", -2},
    };
    for (const Case &c : cases)
    {
        PlatformKeyEvent event;
        event.key = c.key;
        event.text = c.text;
        EXPECT_EQ(IGraphicsView::MapKey(event), c.number) << "\"" << c.text << "\" key " << c.key;
    }

    // The route: the number goes to the host at the last pointer position; a key nobody takes is
    // passed on, a key without one character is dropped.
    EditorFixture e;
    FakePlatformView *view = e.open();
    view->Move(150, 60);
    // Control 1 sees this key but does not take it, so the result is false. The empty key further
    // down returns true although no control saw it: true means "do not pass on", not "a control
    // used it".
    EXPECT_FALSE(view->Key(kPlatformKeyOther, "A", kPlatformModShift));
    e.control(1)->mTakesKeys = true;
    EXPECT_TRUE(view->Key(kPlatformKeyOther, "a"));
    EXPECT_FALSE(view->Key(kPlatformKeyOther, "\t"));
    EXPECT_TRUE(view->Key(kPlatformKeyOther, ""));
    ASSERT_EQ(eventNames(e.events), (std::vector<std::string>{"key1", "key1"}));
    EXPECT_EQ(e.events[0].key, 15);
    // The key carries the last pointer position with the usual shift of 2 device pixels: 150 - 2
    // and 60 - 2.
    EXPECT_EQ(e.events[0].x, 148);
    EXPECT_EQ(e.events[0].y, 58);
}

TEST(IGraphicsView, TextFieldOpensWithTheStyleAndFiltersInsertionsOnly)
{
    EditorFixture e;
    FakePlatformView *view = e.open();
    RecordingControl *gain = e.control(1);
    gain->mPromptDisabled = false;
    gain->mTextStyle.mSize = 13;
    gain->mTextStyle.mAlign = IText::kAlignFar;
    gain->mTextStyle.mEntryBackground = IColor(255, 0, 0, 255);
    // Set before the prompt, because the field takes its opening text from the value at that
    // moment.
    e.plug.GetParam(kTestGain)->mValue = -12.5;
    gain->PromptUserInput();
    ASSERT_EQ(view->textEntries.size(), 1u);
    const PlatformTextEntry &entry = view->textEntries[0];
    // The 40 x 16 field around the control's centre (150, 60), one point larger.
    EXPECT_EQ(entry.rect, (PlatformRect{130, 52, 41, 17}));
    EXPECT_EQ(entry.fontName, "Monaco");
    EXPECT_EQ(entry.fontSize, 11) << "trunc(13 x 0.9)";
    EXPECT_EQ(entry.align, 2);
    // The entry's colours run red, green, blue, alpha from 0 to 1, while IColor takes alpha first
    // and counts to 255. The blue of IColor(255, 0, 0, 255) therefore lands at index 2.
    EXPECT_EQ(entry.background[2], 1.0);
    EXPECT_EQ(entry.background[0], 0.0);
    EXPECT_EQ(entry.foreground[3], 1.0);
    EXPECT_EQ(entry.text, "-12.5");
    EXPECT_TRUE(e.editorView()->IsEditingText());

    // A double parameter takes digits, the point and signs, at most 7 characters.
    view->text.clear();
    EXPECT_EQ(view->Type("1e2x.5"), 4);
    EXPECT_EQ(view->text, "12.5");
    // The filter judges characters and length, not whether the text is a number, so "12.5-+1" gets
    // in. Four characters plus three fill the limit of 7, and the remaining "2" and "3" are
    // refused.
    EXPECT_EQ(view->Type("-+123"), 3) << "the eighth character is refused";
    EXPECT_EQ(view->text, "12.5-+1");
    EXPECT_FALSE(view->Paste("9"));
    view->Backspace();
    view->Backspace();
    view->Backspace();
    // The three deletions left "12.5", so two more characters would fit and the letter is the sole
    // reason for the refusal.
    EXPECT_FALSE(view->Paste("1a")) << "one bad character refuses the whole insertion";
    EXPECT_TRUE(view->Paste("25"));
    EXPECT_EQ(view->text, "12.525");

    // A second field while one is open is ignored.
    gain->PromptUserInput();
    EXPECT_EQ(view->textEntries.size(), 1u);

    view->text = "-7.5";
    // Ending the edit applies the text, forgets the field and asks for one full repaint. Because
    // the field is forgotten, a repeated end neither applies the text again nor repaints.
    view->EndEditing();
    EXPECT_FALSE(e.editorView()->IsEditingText());
    EXPECT_FALSE(view->textOpen);
    EXPECT_NEAR(e.plug.GetParam(kTestGain)->mValue.load(), -7.5, 1e-9);
    EXPECT_EQ(view->invalidateAll, 1);
    view->EndEditing();   // nothing open any more: nothing happens
    EXPECT_EQ(view->invalidateAll, 1);
}

TEST(IGraphicsView, AnOverLongValueCanBeShortened)
{
    EditorFixture e;
    FakePlatformView *view = e.open();
    RecordingControl *gain = e.control(1);
    gain->mPromptDisabled = false;
    e.plug.GetParam(kTestGain)->mValue = -12.3;
    gain->mEntryMaxLength = 3;
    gain->PromptUserInput();
    ASSERT_EQ(view->text, "-12.3");   // five characters, above the limit of 3
    EXPECT_EQ(view->Type("4"), 0);
    // Deletions pass even while the text is over the limit; a filter that checked the length after
    // every change would leave the user stuck with five characters.
    view->Backspace();
    view->Backspace();
    view->Backspace();
    EXPECT_EQ(view->text, "-1");
    // "-1" has room for one more character: the "5" reaches the limit of 3 and the "6" is refused.
    EXPECT_EQ(view->Type("56"), 1);
    EXPECT_EQ(view->text, "-15");
}

TEST(IGraphicsView, FilterCharactersPerParameterKind)
{
    struct Case
    {
        int param;
        const char *typed;
        const char *kept;
    };
    // Typed characters are judged one at a time, and a refused one does not stop those after it.
    // "1.5-" in an integer field becomes "15-", so what remains can be a different number from the
    // one typed.
    const Case cases[] = {
        {kTestGain, "-1.5e", "-1.5"},      // double: no "e"
        {kTestCount, "1.5-", "15-"},       // integer: no point
        {kTestPlainBool, "+1x", "+1"},     // boolean without texts: integer characters
    };
    for (const Case &c : cases)
    {
        EditorFixture e;
        FakePlatformView *view = e.open();
        RecordingControl *control = e.add(IRECT(0, 600, 50, 620), c.param);
        control->mPromptDisabled = false;
        control->PromptUserInput();
        ASSERT_TRUE(view->textOpen) << c.param;
        // Removes the opening text so that only the typed characters are compared.
        view->text.clear();
        view->Type(c.typed);
        EXPECT_EQ(view->text, c.kept) << c.param;
    }

    // A control without a parameter gets a field without a filter; its text goes to the control.
    EditorFixture e;
    FakePlatformView *view = e.open();
    RecordingControl *button = e.control(3);
    // The null pointer stands for "no parameter". No length limit applies either: the 4 opening
    // characters and the 14 pasted ones all arrive, well above the 7 of a double parameter.
    e.editorView()->CreateTextEntry(button, nullptr, IText(), "name", IRECT(10, 10, 50, 30));
    ASSERT_TRUE(view->textOpen);
    EXPECT_TRUE(view->Paste("ééé long text!"));
    view->EndEditing();
    EXPECT_EQ(button->mEnteredText, "nameééé long text!");
}

TEST(IGraphicsView, WheelAndDragWhileTheFieldIsOpen)
{
    EditorFixture e;
    FakePlatformView *view = e.open();
    RecordingControl *gain = e.control(1);
    gain->mPromptDisabled = false;
    const double before = e.plug.GetParam(kTestGain)->mValue.load();
    gain->PromptUserInput();
    // Stands for text typed but not confirmed, so the later checks can tell closing a field from
    // applying it.
    view->text = "5";
    e.events.clear();

    // A press still reaches the control under the pointer while the field is open, but the drag
    // that follows does not.
    view->Down(350, 60);
    view->Drag(350, 70);   // swallowed while the field is open
    EXPECT_EQ(eventNames(e.events), (std::vector<std::string>{"down2"}));
    view->Up(350, 70);

    e.events.clear();
    view->Wheel(150, 60, 1.0);   // closes the field without applying it, then reaches the control
    EXPECT_FALSE(view->textOpen);
    EXPECT_FALSE(e.editorView()->IsEditingText());
    EXPECT_EQ(e.plug.GetParam(kTestGain)->mValue.load(), before);
    EXPECT_EQ(eventNames(e.events), (std::vector<std::string>{"wheel1"}));

    // A field the platform cannot make leaves nothing open.
    view->failTextEntry = true;
    // The view has to drop its own record of the field when the platform fails. If it stayed set,
    // each later prompt would be ignored as a second field.
    gain->PromptUserInput();
    EXPECT_FALSE(e.editorView()->IsEditingText());
}

// Escape: the field is gone and its text dropped; a later field opens as usual.
TEST(IGraphicsView, EscapeClosesTheFieldWithNothingChanged)
{
    EditorFixture e;
    FakePlatformView *view = e.open();
    RecordingControl *gain = e.control(1);
    gain->mPromptDisabled = false;
    e.plug.GetParam(kTestGain)->mValue = -12.5;
    gain->PromptUserInput();
    view->text = "3";
    e.plug.log.clear();
    view->CancelEditing();
    EXPECT_FALSE(e.editorView()->IsEditingText());
    EXPECT_EQ(e.editorView()->GetEditedControl(), nullptr);
    EXPECT_EQ(e.graphics->GetTextEntryControl(), nullptr) << "the control learns that its field went";
    EXPECT_EQ(e.plug.GetParam(kTestGain)->mValue.load(), -12.5);
    EXPECT_TRUE(e.plug.log.empty()) << "nothing pushed";
    EXPECT_EQ(view->invalidateAll, 1);
    view->CancelEditing();   // nothing open any more: nothing happens
    EXPECT_EQ(view->invalidateAll, 1);

    gain->PromptUserInput();
    ASSERT_TRUE(view->textOpen);
    view->text = "-7.5";
    view->EndEditing();
    EXPECT_NEAR(e.plug.GetParam(kTestGain)->mValue.load(), -7.5, 1e-9);
}

TEST(IGraphicsView, PopupMenusAreNumberedAndFlagged)
{
    // Declared before the menu so that it is destroyed after it: the menu keeps a pointer to this
    // object, as the &sub returned below shows.
    IPopupMenu sub;
    sub.SetPrefix(1);
    sub.AddItem("x");
    sub.AddItem("y");
    IPopupMenu menu;
    menu.SetPrefix(2);
    menu.AddItem("alpha");
    menu.AddItem("beta", -1, IPopupMenuItem::kItemChecked | IPopupMenuItem::kItemDisabled);
    menu.AddSeparator();
    menu.AddItem("title", -1, IPopupMenuItem::kItemTitle);
    menu.AddItem("more", &sub);
    // The prefix is the number of digits, and a submenu uses its own: 2 gives "05" here and 1
    // gives "2" inside. Numbers follow the position in the menu, so the separator uses up 03 and
    // the title after it gets 04.
    const std::vector<PlatformMenuItem> items = IGraphicsView::BuildMenu(menu);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].title, "01: alpha");
    EXPECT_EQ(items[0].kind, PlatformMenuItem::kAction);
    EXPECT_TRUE(items[0].enabled);
    EXPECT_FALSE(items[0].checked);
    EXPECT_EQ(items[1].title, "02: beta");
    EXPECT_TRUE(items[1].checked);
    EXPECT_FALSE(items[1].enabled);
    EXPECT_EQ(items[2].kind, PlatformMenuItem::kSeparator);
    EXPECT_EQ(items[3].title, "04: title");
    EXPECT_EQ(items[3].indent, 1);
    EXPECT_EQ(items[4].kind, PlatformMenuItem::kSubmenu);
    EXPECT_EQ(items[4].title, "05: more");
    ASSERT_EQ(items[4].submenu.size(), 2u);
    EXPECT_EQ(items[4].submenu[1].title, "2: y");

    IPopupMenu three;
    three.SetPrefix(3);
    three.AddItem("a");
    IPopupMenu none;
    none.AddItem("plain");
    EXPECT_EQ(IGraphicsView::BuildMenu(three)[0].title, "001: a");
    EXPECT_EQ(IGraphicsView::BuildMenu(none)[0].title, "plain");

    // The choice maps back to the model it was made in.
    EditorFixture e;
    FakePlatformView *view = e.open();
    // Each answer is a path of indices counted from 0, from the outer menu inwards: {4, 1} is item
    // 1 of the submenu at item 4. The six calls below use them up in this order.
    view->popupAnswers = {{4, 1}, {1}, {}, {4, 7}, {9}, {0, 0}};
    IRECT rect(100, 50, 200, 70);
    // The result tells which menu holds the choice. A caller must ask that menu for the chosen
    // index, not the one it passed in.
    EXPECT_EQ(e.graphics->CreateIPopupMenu(&menu, &rect), &sub);
    EXPECT_EQ(sub.GetChosenItemIdx(), 1);
    EXPECT_EQ(e.graphics->CreateIPopupMenu(&menu, &rect), &menu);
    EXPECT_EQ(menu.GetChosenItemIdx(), 1);
    EXPECT_EQ(e.graphics->CreateIPopupMenu(&menu, &rect), nullptr) << "nothing chosen";
    EXPECT_EQ(e.graphics->CreateIPopupMenu(&menu, &rect), nullptr) << "no such submenu item";
    EXPECT_EQ(e.graphics->CreateIPopupMenu(&menu, &rect), nullptr) << "no such item";
    EXPECT_EQ(e.graphics->CreateIPopupMenu(&menu, &rect), nullptr) << "item 0 has no submenu";
    ASSERT_EQ(view->popups.size(), 6u);
    // Below the view rectangle (100, 50, 101, 21), 4 points further down, in view points.
    EXPECT_EQ(view->popups[0].x, 100);
    // Top 50, height 21 and the gap of 4 add up to 75.
    EXPECT_EQ(view->popups[0].y, 75);
}

TEST(IGraphicsView, PopupPositionIsNotScaledTwice)
{
    EditorFixture e(2.0);
    FakePlatformView *view = e.open();
    // Opening alone leaves the host at 1x; this paint switches it, and the rectangle below is
    // given in the pixels of that scale.
    view->PaintAll();
    ASSERT_EQ(e.graphics->mDisplayScale, 2.0);
    IPopupMenu menu;
    menu.AddItem("a");
    IRECT rect(200, 100, 400, 140);   // (100, 50, 200, 70) in points
    e.graphics->CreateIPopupMenu(&menu, &rect);
    ASSERT_EQ(view->popups.size(), 1u);
    EXPECT_EQ(view->popups[0].x, 100);
    // 100 / 2 = 50, then 21 for the height and 4 for the gap give 75, the same as at 1x. The gap
    // is added in points, after the division; halving it as well would give 73.
    EXPECT_EQ(view->popups[0].y, 75);
}

TEST(IGraphicsView, RemovedByThePlatform)
{
    EditorFixture e;
    FakePlatformView *view = e.open();
    RecordingControl *gain = e.control(1);
    gain->mPromptDisabled = false;
    gain->PromptUserInput();
    ASSERT_TRUE(view->textOpen);
    view->Remove();   // deletes the view
    // The view pointer dangles from here on, so the checks go through the factory and the host.
    EXPECT_EQ(e.factory.last, nullptr);
    EXPECT_EQ(e.factory.destroyed, 1);
    EXPECT_FALSE(e.graphics->WindowIsOpen());
    EXPECT_EQ(e.graphics->GetWindow(), nullptr);
    IRECT area(0, 0, 10, 10);
    EXPECT_FALSE(e.graphics->DrawScreen(&area)) << "no view: nothing shown";
}

TEST(IGraphicsView, RemovedWhileAModalLoopRuns)
{
    // A control opens a popup from its mouse handler; while the menu's loop runs the window goes.
    // The view must outlive the handlers on the stack and go when the outermost one returns.
    EditorFixture e;
    FakePlatformView *view = e.open();
    RecordingControl *mode = e.control(2);
    mode->mPromptDisabled = false;
    // Starts at -1 so that a modal loop that never ran cannot pass for "nothing destroyed", which
    // is 0.
    int destroyedInside = -1;
    // Runs inside the popup call, with the press handler and the view's own methods still on the
    // stack. Deleting the view here would make them return into freed memory.
    view->duringModal = [&] {
        view->Remove();
        destroyedInside = e.factory.destroyed;
    };
    view->popupAnswers = {{2}};
    IMouseMod right(false, true);
    // The qualified call runs the base handler directly, without virtual dispatch, so it cannot
    // land in this control's own override again. The base handler opens the popup for a right
    // press.
    mode->mOnMouseDown = [&] { mode->IControl::OnMouseDown(0, 0, &right); };
    // When this returns, the outermost handler has finished and the view is gone, so the pointer
    // must not be used below.
    view->Down(350, 60, kPlatformButtonRight);

    EXPECT_EQ(destroyedInside, 0) << "not deleted while its handlers are on the stack";
    EXPECT_EQ(e.factory.destroyed, 1);
    EXPECT_FALSE(e.graphics->WindowIsOpen());
    EXPECT_EQ(mode->mNormValue, 1.0) << "the choice made before the window went still counts";
    // The controls belong to the host and not to the view, which is why the mode control can still
    // be read after the window has gone.
    EXPECT_EQ(e.deleted.load(), 0);
}
