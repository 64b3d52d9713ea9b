// IParam: declaration, the normalised mapping with shape and snapping, display texts and labels,
// and number printing that ignores the process locale.
#include "framework/IParam.h"

#include "tests/support/GermanLocale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

// Checks a parameter's declaration, its mapping between host positions and values, and its display
// strings, mostly through tables whose rows name themselves in the failure message. The builders
// return a fresh parameter by value with its default at the minimum, so a test can change fields
// without affecting another. A position from 0 to 1 goes in through SetNormalized, is shaped,
// scaled and, for int and bool, snapped, and comes back through GetNormalized. The display table
// is a plain function because two tests run it, the second under a German locale.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The 512 characters leave room for the longest string in the display table, the 301 digits of
// 1e300.
std::string display(const IParam &p, double value, bool normalized = false, bool withText = true)
{
    char out[512];
    p.GetDisplayForHost(value, normalized, out, withText);
    return out;
}

TEST(IParam, ConstructionDefaults)
{
    IParam p;
    EXPECT_EQ(p.mKind, IParam::kParamNone);
    EXPECT_EQ(p.mValue, 0.0);
    EXPECT_EQ(p.mMinValue, 0.0);
    EXPECT_EQ(p.mMaxValue, 1.0);
    EXPECT_EQ(p.mStepValue, 1.0);
    EXPECT_EQ(p.mShapeExponent, 1.0);
    EXPECT_EQ(p.mDisplayDecimals, 0);
    EXPECT_STREQ(p.GetNameForHost(), "");
    EXPECT_STREQ(p.GetLabelForHost(), "");
    EXPECT_TRUE(p.mAutomatable);
    EXPECT_EQ(p.GetNDisplayTexts(), 0);
}

TEST(IParam, InitSetsRangeStepShapeAndDecimals)
{
    struct Case
    {
        const char *what;
        std::function<void(IParam &)> init;
        IParam::EParamKind kind;
        double min, max, step, shape;
        int decimals;
        double value;
        int texts;
    };
    // Init raises a maximum that lies below minimum plus step: int 5..5 becomes 5..6, an enum of 0
    // or 1 entries gets 0..1, and 0..0.05 with step 0.1 becomes 0..0.1. At INT32_MAX that sum has
    // to be made in double, as an int would overflow. The decimals follow the step, 0.25 giving 2
    // and 0.1 giving 1, and stop at 6 for 1e-9. The default is not clamped: 0 stays 0 in the range
    // 10..11.
    const Case cases[] = {
        {"bool", [](IParam &p) { p.InitBool("b", true); }, IParam::kParamBool, 0, 1, 1, 1, 0, 1, 2},
        {"enum of 1", [](IParam &p) { p.InitEnum("e", 0, 1); }, IParam::kParamEnum, 0, 1, 1, 1, 0, 0, 0},
        {"enum of 0", [](IParam &p) { p.InitEnum("e", 0, 0); }, IParam::kParamEnum, 0, 1, 1, 1, 0, 0, 0},
        {"enum of 4", [](IParam &p) { p.InitEnum("e", 2, 4); }, IParam::kParamEnum, 0, 3, 1, 1, 0, 2, 0},
        {"int 5..5", [](IParam &p) { p.InitInt("i", 5, 5, 5); }, IParam::kParamInt, 5, 6, 1, 1, 0, 5, 0},
        {"int 1..3", [](IParam &p) { p.InitInt("i", 1, 1, 3); }, IParam::kParamInt, 1, 3, 1, 1, 0, 1, 0},
        {"int max below min", [](IParam &p) { p.InitInt("i", 0, 10, 3); }, IParam::kParamInt, 10, 11, 1, 1, 0, 0, 0},
        {"int at INT_MAX", [](IParam &p) { p.InitInt("i", 0, INT32_MAX, INT32_MAX); }, IParam::kParamInt,
         double(INT32_MAX), double(INT32_MAX) + 1.0, 1, 1, 0, 0, 0},
        {"double step 0.25", [](IParam &p) { p.InitDouble("d", 0, 0, 1, 0.25); }, IParam::kParamDouble, 0, 1, 0.25, 1, 2,
         0, 0},
        {"double step 0.5", [](IParam &p) { p.InitDouble("d", 0, 0, 1, 0.5); }, IParam::kParamDouble, 0, 1, 0.5, 1, 1, 0,
         0},
        {"double step 0.1", [](IParam &p) { p.InitDouble("d", 0, -30, 30, 0.1); }, IParam::kParamDouble, -30, 30, 0.1, 1,
         1, 0, 0},
        {"double step 0.01 shape 2", [](IParam &p) { p.InitDouble("d", 1, 0, 1, 0.01, "", "", 2.0); },
         IParam::kParamDouble, 0, 1, 0.01, 2, 2, 1, 0},
        {"double step 1e-9", [](IParam &p) { p.InitDouble("d", 0, 0, 1, 1e-9); }, IParam::kParamDouble, 0, 1, 1e-9, 1, 6,
         0, 0},
        {"double step 1", [](IParam &p) { p.InitDouble("d", 1000, 10, 20000, 1, "Hz", "", 2); }, IParam::kParamDouble, 10,
         20000, 1, 2, 0, 1000, 0},
        {"double step 0, shape 0 keeps 1", [](IParam &p) { p.InitDouble("d", 5, 5, 5, 0, "", "", 0); },
         IParam::kParamDouble, 5, 5, 0, 1, 0, 5, 0},
        {"double max below min + step", [](IParam &p) { p.InitDouble("d", 0, 0, 0.05, 0.1); }, IParam::kParamDouble, 0,
         0.1, 0.1, 1, 1, 0, 0},
        {"second Init keeps the first kind", [](IParam &p) {
             // InitDouble replaces the enum's range, step, decimals and value, but a kind that is
             // already set is kept.
             p.InitEnum("e", 1, 4);
             p.InitDouble("d", 0.5, 0, 2, 0.5);
         },
         IParam::kParamEnum, 0, 2, 0.5, 1, 1, 0.5, 0},
        {"InitBool twice appends its texts again", [](IParam &p) {
             // Each call adds one text for 0 and one for 1 without clearing earlier records, so
             // two calls leave 4.
             p.InitBool("b", false);
             p.InitBool("b", false);
         },
         IParam::kParamBool, 0, 1, 1, 1, 0, 0, 4},
    };
    for (const Case &c : cases)
    {
        IParam p;
        c.init(p);
        EXPECT_EQ(p.mKind, c.kind) << c.what;
        EXPECT_EQ(p.mMinValue, c.min) << c.what;
        EXPECT_EQ(p.mMaxValue, c.max) << c.what;
        EXPECT_EQ(p.mStepValue, c.step) << c.what;
        EXPECT_EQ(p.mShapeExponent, c.shape) << c.what;
        EXPECT_EQ(p.mDisplayDecimals, c.decimals) << c.what;
        EXPECT_EQ(p.mValue, c.value) << c.what;
        EXPECT_EQ(p.mDefaultValue, c.value) << c.what;
        EXPECT_EQ(p.GetNDisplayTexts(), c.texts) << c.what;
    }
}

TEST(IParam, InitCopiesTextsCutTo31CharactersAndClearsSigned)
{
    IParam p;
    // Set before Init to show that Init resets it; code that wants a plus sign must set the flag
    // after declaring the parameter.
    p.mDisplaySigned = true;
    const std::string longName(40, 'n');
    p.InitDouble(longName.c_str(), 0, 0, 1, 0.1, "dB", "group");
    EXPECT_EQ(std::string(p.GetNameForHost()), std::string(31, 'n'));
    EXPECT_STREQ(p.mUnitLabel, "dB");
    EXPECT_STREQ(p.GetParamGroupForHost(), "group");
    EXPECT_FALSE(p.mDisplaySigned);
    // Null name, label and group are accepted, and the name becomes empty instead of keeping the
    // earlier one.
    p.InitInt(nullptr, 0, 0, 1, nullptr, nullptr);
    EXPECT_STREQ(p.GetNameForHost(), "");
    // The value 3 lies outside the declared range 0..1, yet its text is stored, cut from 50
    // characters to 31 like the name.
    p.SetDisplayText(3, std::string(50, 't').c_str());
    EXPECT_EQ(std::string(p.GetDisplayText(3)), std::string(31, 't'));
}

// Builders of the parameters the mapping and display tables use.
IParam intParam(int min, int max)
{
    IParam p;
    p.InitInt("i", min, min, max);
    return p;
}

IParam doubleParam(double min, double max, double step, double shape = 1.0)
{
    IParam p;
    p.InitDouble("d", min, min, max, step, "", "", shape);
    return p;
}

IParam boolParam()
{
    IParam p;
    p.InitBool("b", false);
    return p;
}

TEST(IParam, NormalisedMappingBothWays)
{
    struct Case
    {
        const char *what;
        IParam param;
        double normalized;
        double value;         // after SetNormalized
        double backToNormal;  // GetNormalized of that value
    };
    // The position is raised to the shape, scaled by the width and added to the minimum: 10 +
    // 19990 * 0.5^2 = 5007.5, which a double parameter keeps although its step is 1. Int and bool
    // go to the nearest step, halves up: 0.5 * 3 = 1.5 becomes 2, so reading back gives 2/3 and
    // not the 0.5 that was sent.
    const Case cases[] = {
        {"int 0..3 at 1", intParam(0, 3), 1.0, 3, 1.0},
        {"int 0..3 at 0.5: 1.5 goes up", intParam(0, 3), 0.5, 2, 2.0 / 3.0},
        {"int 0..3 at 0.4 snaps down", intParam(0, 3), 0.4, 1, 1.0 / 3.0},
        {"int 0..3 at 0", intParam(0, 3), 0.0, 0, 0.0},
        {"int 1..3 at 0.75: 2.5 goes up", intParam(1, 3), 0.75, 3, 1.0},
        {"int 0..3 past 1 is limited", intParam(0, 3), 1.5, 3, 1.0},
        {"bool at 0.5", boolParam(), 0.5, 1, 1.0},
        {"bool at 0.49", boolParam(), 0.49, 0, 0.0},
        {"double is not snapped", doubleParam(0, 1, 0.01), 0.37, 0.37, 0.37},
        {"double shape 2", doubleParam(10, 20000, 1, 2), 0.5, 10 + 19990 * 0.25, 0.5},
        {"double shape 2 at 1", doubleParam(10, 20000, 1, 2), 1.0, 20000, 1.0},
        {"double -30..30", doubleParam(-30, 30, 0.1), 0.25, -15, 0.25},
    };
    for (const Case &c : cases)
    {
        IParam p = c.param;
        p.SetNormalized(c.normalized);
        EXPECT_DOUBLE_EQ(p.mValue, c.value) << c.what;
        EXPECT_DOUBLE_EQ(p.GetNormalized(), c.backToNormal) << c.what;
        // The overload with an argument must agree with the one that reads mValue.
        EXPECT_DOUBLE_EQ(p.GetNormalized(c.value), c.backToNormal) << c.what;
    }
}

TEST(IParam, GetNormalizedClampsAndGuards)
{
    const IParam shaped = doubleParam(10, 20000, 1, 2);
    // The value has to be limited before the shape is undone: for -5 the ratio is -15 / 19990, and
    // its square root would be no number.
    EXPECT_EQ(shaped.GetNormalized(-5.0), 0.0);
    EXPECT_EQ(shaped.GetNormalized(1e9), 1.0);
    EXPECT_EQ(shaped.GetNormalized(kNaN), 0.0);
    EXPECT_EQ(shaped.GetNormalized(-std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_DOUBLE_EQ(shaped.GetNonNormalized(0.5), 10 + 19990 * 0.25);

    // A range of zero width has no position; it must not divide by zero.
    IParam flat = doubleParam(5, 5, 0);
    // Only step 0 leaves the range flat, since Init widens it for a positive step; this assertion
    // makes sure that the zero width is really what gets tested.
    ASSERT_EQ(flat.mMinValue, flat.mMaxValue);
    EXPECT_EQ(flat.GetNormalized(), 0.0);
    EXPECT_EQ(flat.GetNormalized(5.0), 0.0);
}

TEST(IParam, NoNumberNeverReachesTheValue)
{
    IParam p = doubleParam(-30, 30, 0.1);
    p.SetClamped(12.0);
    // The value is 12 beforehand so that an ignored NaN can be told from one turned into 0 or a
    // limit.
    p.SetNormalized(kNaN);
    EXPECT_EQ(p.mValue, 12.0);
    p.SetClamped(kNaN);
    EXPECT_EQ(p.mValue, 12.0);
    // Infinity can be compared, unlike NaN, so it is clamped to the maximum instead of being
    // ignored.
    p.SetClamped(std::numeric_limits<double>::infinity());
    EXPECT_EQ(p.mValue, 30.0);
    p.SetClamped(-100.0);
    EXPECT_EQ(p.mValue, -30.0);

    IParam i = intParam(0, 3);
    i.mStepValue = 0.0;   // never declared so, but snapping must not divide by it
    i.SetNormalized(0.5);
    // Without a step the raw 0 + 0.5 * 3 = 1.5 is kept, although the kind is int.
    EXPECT_EQ(i.mValue, 1.5);
}

TEST(IParam, SmallHelpers)
{
    IParam p = doubleParam(-30, 30, 0.1);
    p.SetClamped(20.0);
    // Amplitude is 10^(dB / 20), so 20 dB gives 10; the tolerance allows for rounding in the
    // power.
    EXPECT_NEAR(p.DBToAmp(), 10.0, 1e-9);
    double lo = 0, hi = 0;
    p.GetBounds(&lo, &hi);
    EXPECT_EQ(lo, -30.0);
    EXPECT_EQ(hi, 30.0);
    // An exponent of 0 would send every position to the same value, so it is not taken over.
    p.SetShape(0.0);
    EXPECT_EQ(p.mShapeExponent, 1.0);
    p.SetShape(3.0);
    EXPECT_EQ(p.mShapeExponent, 3.0);
}

TEST(IParam, DisplayTextsLookupAndLabels)
{
    IParam b = boolParam();
    std::strcpy(b.mUnitLabel, "unit");
    int value = 7;
    // The lookup is case sensitive, and a miss leaves the output as it was, which the 7 shows.
    EXPECT_FALSE(b.MapDisplayText("On", &value));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(b.MapDisplayText("on", &value));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(b.MapDisplayText(nullptr, &value));
    // The label depends on the current value, so the test writes mValue directly before asking for
    // it.
    b.mValue = 1.0;
    EXPECT_STREQ(b.GetLabelForHost(), "");   // "on" has a text, so no unit

    IParam e;
    e.InitEnum("e", 0, 3, "st");
    e.SetDisplayText(0, "low");
    e.SetDisplayText(1, "");   // an empty text counts as none
    e.SetDisplayText(0, "other");
    EXPECT_STREQ(e.GetDisplayText(0), "low");   // the first record of a value wins
    EXPECT_STREQ(e.GetDisplayText(2), "");
    EXPECT_STREQ(e.GetLabelForHost(), "");
    e.mValue = 1.0;
    EXPECT_STREQ(e.GetLabelForHost(), "st");
    e.mValue = 2.0;
    EXPECT_STREQ(e.GetLabelForHost(), "st");
    // A later record of the same value can still be found by its text, although "low" is the one
    // shown for 0.
    EXPECT_TRUE(e.MapDisplayText("other", &value));
    EXPECT_EQ(value, 0);

    // The index counts records in the order they were added, not values: 0 is "low", 1 the empty
    // text and 2 "other".
    EXPECT_STREQ(e.GetDisplayTextAtIdx(2, &value), "other");
    EXPECT_EQ(value, 0);
    value = 9;
    EXPECT_STREQ(e.GetDisplayTextAtIdx(3, &value), "");
    EXPECT_STREQ(e.GetDisplayTextAtIdx(-1, &value), "");
    EXPECT_EQ(value, 9);
}

// The display cases; run in the C locale and again with the process in a German locale.
void checkDisplayTable()
{
    IParam b = boolParam();
    IParam two = doubleParam(-10, 10, 0.01);
    IParam twoSigned = two;
    twoSigned.mDisplaySigned = true;
    // Wide enough for values far beyond int. The width of 2e308 overflows a double, so this
    // parameter serves only rows with plain values, not normalised ones.
    IParam whole = doubleParam(-1e308, 1e308, 1);
    IParam negated = doubleParam(-10, 10, 0.1);
    negated.mDisplayNegated = true;
    IParam hz = doubleParam(10, 20000, 1, 2);
    IParam enumTexts;
    enumTexts.InitEnum("e", 0, 4);
    enumTexts.SetDisplayText(2, "Mezzo");

    struct Case
    {
        const char *what;
        const IParam *param;
        double value;
        bool normalized, withText;
        const char *expected;
    };
    // With 0 decimals a half rounds away from zero, 2.5 to 3, whereas with decimals an exact tie
    // goes to the even digit, 2.25 to 2.2. A result of zero shows neither minus nor plus. The
    // normalised row maps 0.5 to 5007.5 and shows 5008. Texts are looked up by the truncated
    // value, 2.7 giving 2; a value outside int must skip the lookup, because converting it is
    // undefined.
    const Case cases[] = {
        {"bool with texts", &b, 1, false, true, "on"},
        {"bool without texts", &b, 1, false, false, "1"},
        {"two decimals", &two, 0.5, false, true, "0.50"},
        {"minus zero", &two, -0.0, false, true, "0.00"},
        {"signed positive", &twoSigned, 3, false, true, "+3.00"},
        {"signed zero", &twoSigned, 0, false, true, "0.00"},
        {"signed negative", &twoSigned, -3, false, true, "-3.00"},
        {"0 decimals, half up", &whole, 2.5, false, true, "3"},
        {"0 decimals, half down", &whole, -2.5, false, true, "-3"},
        {"0 decimals, rounds to minus zero", &whole, -0.4, false, true, "0"},
        {"0 decimals beyond int", &whole, 3e10, false, true, "30000000000"},
        {"negated", &negated, 5, false, true, "-5.0"},
        {"negated zero", &negated, 0, false, true, "0.0"},
        {"negated negative", &negated, -2.25, false, true, "2.2"},
        {"normalised, shape 2", &hz, 0.5, true, true, "5008"},
        {"text of the truncated value", &enumTexts, 2.7, false, true, "Mezzo"},
        {"no text for the value", &enumTexts, 1, false, true, "1"},
        {"text not wanted", &enumTexts, 2, false, false, "2"},
        {"huge value outside int has no text", &enumTexts, 1e300, false, true, nullptr},
    };
    for (const Case &c : cases)
    {
        const std::string shown = display(*c.param, c.value, c.normalized, c.withText);
        if (c.expected)
            EXPECT_EQ(shown, c.expected) << c.what;
        else
        {
            EXPECT_EQ(shown.size(), 301u) << c.what;   // "1" and 300 digits
            // A double cannot hold 1e300 exactly, so the digits further on are not simply zeros
            // and are left uncompared.
            EXPECT_EQ(shown.substr(0, 2), "10") << c.what;
        }
    }
}

TEST(IParam, DisplayStrings) { checkDisplayTable(); }

TEST(IParam, DisplayIsCutToTheBufferAndAlwaysTerminated)
{
    IParam whole = doubleParam(-1e308, 1e308, 1);
    char small[8];
    // Filled with a visible character so that a missing terminator would show up in the
    // comparison.
    std::memset(small, 'x', sizeof(small));
    whole.GetDisplayForHost(-1.5e300, false, small, sizeof(small));
    // Seven characters and the terminator fill the 8 bytes. A cut number reads as a different
    // value, so callers need a buffer that is large enough.
    EXPECT_STREQ(small, "-150000");

    IParam b = boolParam();
    char tiny[3];
    b.GetDisplayForHost(0.0, false, tiny, sizeof(tiny), true);
    EXPECT_STREQ(tiny, "of");

    char one[1] = {'x'};
    b.GetDisplayForHost(0.0, false, one, sizeof(one), true);
    // With room for one character, only the terminator fits.
    EXPECT_EQ(one[0], '\0');

    b.GetDisplayForHost(0.0, false, nullptr, 16, true);   // nothing to write into: no crash
}

using IParamInGermanLocale = testsupport::GermanLocale;

// Locale-dependent printing would give "0,50" here; the same table must still see "0.50".
TEST_F(IParamInGermanLocale, DisplayStringsIgnoreTheProcessLocale) { checkDisplayTable(); }

}   // namespace
