// Design schemes: the lookup rule as one table (word order, spaces, general entries, defaults,
// case), the default table's sizes and shared objects, the global objects built before everything
// else, and every owned object deleted exactly once (this binary records what operator delete
// frees while a scheme is destroyed).
#include "Vexmora_Plugin_Common/Vexmora_UI/Vexmora_Design_Scheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <new>
#include <set>
#include <string>

// ---- Recording deletes ----

namespace {
bool gRecording = false;
constexpr int kMaxFreed = 4096;
void *gFreed[kMaxFreed];
int gFreedCount = 0;

void *allocate(std::size_t n) { return std::malloc(n ? n : 1); }
void release(void *p)
{
    if (gRecording && p && gFreedCount < kMaxFreed)
        gFreed[gFreedCount++] = p;
    std::free(p);
}
} // namespace

void *operator new(std::size_t n)
{
    if (void *p = allocate(n))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return allocate(n); }
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept { return allocate(n); }
void operator delete(void *p) noexcept { release(p); }
void operator delete[](void *p) noexcept { release(p); }
void operator delete(void *p, std::size_t) noexcept { release(p); }
void operator delete[](void *p, std::size_t) noexcept { release(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { release(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { release(p); }

namespace {

// What the default scheme held when this file's own globals were built (after the toolkit's).
const size_t gColorsAtStart = DefaultDesignScheme.mColors.size();
const double gDefaultAlphaAtStart = defaultColor.mAlpha;

// A scheme derived like the editor's: the defaults, then its own entries.
class DerivedScheme : public Vexmora_Design_Scheme
{
public:
    DerivedScheme() : Vexmora_Design_Scheme(true)
    {
        shared = new Vexmora_Color_Spec(0.7, 0, 0, 0.9);
        addPointer(mColors, "SpectralCurve1", nullptr, shared);
        addPointer(mColors, "ButtonHandleOn", "1", shared);
        addPointer(mColors, "DialIndicator", "1", shared);
        addPointer(mColors, "ButtonHandleOn", "preset", new Vexmora_Color_Spec(0.4, 0.4, 0.9, 0.9));
        addPointer(mColors, "SpectralDisplayBackground", nullptr, new Vexmora_Color_Spec(1, 1, 1, 1));
        addPointer<Vexmora_Color_Spec>(mColors, "Nothing", nullptr, nullptr);
        addPointer<Vexmora_Color_Spec>(mColors, "Nothing", "again", nullptr);
        addDimension("OnlyWords", "a", 1.0);
        addDimension("OnlyWords", "b", 2.0);
        addFlag("ValueDrawTriangle", "small", false);
    }
    Vexmora_Color_Spec *shared;
};

} // namespace

TEST(DesignScheme, LookupRule)
{
    DerivedScheme scheme;
    const std::string far(4100, ' '), near(4000, ' ');
    struct Case
    {
        const char *key;
        std::string subscheme;
        bool nullSubscheme;
        double want;
    };
    for (const Case &c : {
             Case{"ButtonRoundness", "tight", false, 2.0},
             Case{"ButtonRoundness", "", true, -1.0},
             Case{"ButtonRoundness", "", false, -1.0},
             Case{"ButtonRoundness", "preset tight", false, 2.0},   // preset has no entry, tight has
             Case{"DialDiameter", "small tiny", false, 60.0},       // the earlier word wins,
             Case{"DialDiameter", "tiny small", false, 40.0},       // not the earlier entry
             Case{"DialDiameter", "   small  nolabel   ", false, 60.0},
             Case{"DialDiameter", "smalltiny", false, 90.0},
             Case{"DialDiameter", "small\ttiny", false, 90.0},     // only the space separates
             Case{"DialRefValue", "small bipolar", false, 0.5},
             Case{"OnlyWords", "", true, 1.0},                     // only worded entries: the first
             Case{"OnlyWords", "c", false, 1.0},
             Case{"OnlyWords", "c b", false, 2.0},
             Case{"dialdiameter", "", true, 0.0},                  // keys are case-sensitive
             Case{"DialDiameter", "Small", false, 90.0},           // and so are the words
             Case{"NoSuchKey", "small", false, 0.0},
             Case{"ButtonRoundness", near + "tight", false, 2.0},
             Case{"ButtonRoundness", far + "tight", false, -1.0},  // beyond the 4095th character
         })
        EXPECT_EQ(scheme.findDimension(c.key, c.nullSubscheme ? nullptr : c.subscheme.c_str()), c.want)
            << c.key << " '" << c.subscheme.substr(0, 40) << "'";

    EXPECT_FALSE(scheme.findFlag("ShowUnits", "nounits"));
    EXPECT_TRUE(scheme.findFlag("ShowUnits", "small"));
    EXPECT_FALSE(scheme.findFlag("ValueDrawTriangle", "small nolabel"));
    EXPECT_TRUE(scheme.findFlag("ValueDrawTriangle", nullptr));
    EXPECT_FALSE(scheme.findFlag("ValueFlipTriangle", nullptr));   // not in the table: the default
    EXPECT_FALSE(scheme.findFlag(nullptr, "small"));

    // A later general entry never changes a lookup: the first general entry answers.
    Vexmora_Color_Spec *background = scheme.findColor("SpectralDisplayBackground", nullptr);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->mRed, 0.1);
    EXPECT_EQ(scheme.findColor("ButtonHandleOn", "tight preset")->mBlue, 0.9);
    EXPECT_EQ(scheme.findColor("DialIndicator", "bipolar 1"), scheme.shared);
    EXPECT_EQ(scheme.findColor("DialIndicator", "small 3"), scheme.findColor("DialIndicator", nullptr));
    EXPECT_EQ(scheme.findColor("ValuePanelHilite", nullptr), nullptr);
    EXPECT_EQ(scheme.findShadow("Value", nullptr), nullptr);
    EXPECT_EQ(scheme.findShadow("TextBlock", nullptr), nullptr);   // stored without a shadow
}

TEST(DesignScheme, DefaultTable)
{
    const Vexmora_Design_Scheme &d = DefaultDesignScheme;
    EXPECT_EQ(d.mDimensions.size(), 72u);
    EXPECT_EQ(d.mFlags.size(), 11u);
    EXPECT_EQ(d.mShadows.size(), 10u);
    EXPECT_EQ(d.mTexts.size(), 11u);
    EXPECT_EQ(d.mColors.size(), 59u);

    // Shared objects, and which entry owns them.
    EXPECT_EQ(d.findColor("ButtonOutline", nullptr), d.findColor("SpectralDisplayFrame", nullptr));
    EXPECT_TRUE(d.mColors[0].mOwner);
    EXPECT_EQ(d.mColors[0].mName, "SpectralDisplayTick");
    EXPECT_FALSE(d.mColors[1].mOwner);
    EXPECT_EQ(d.findColor("DialValue", nullptr), d.findColor("Value", nullptr));
    EXPECT_EQ(d.findColor("DialPointerOutline", nullptr), d.findColor("ValuePanelOutline", nullptr));
    EXPECT_EQ(d.findColor("DialIndicator", "red"), d.findColor("DialIndicator", nullptr));
    EXPECT_NE(d.findColor("DialIndicator", "green"), d.findColor("DialIndicator", nullptr));
    EXPECT_EQ(d.findShadow("DialOutline", nullptr), d.findShadow("ValuePanel", nullptr));
    EXPECT_EQ(d.findText("Button", nullptr), d.findText("Value", nullptr));
    EXPECT_EQ(d.findText("DialValue", "small"), d.findText("DialLabel", "small"));

    // The values controls build on.
    const Vexmora_Text *value = d.findText("ValueLabel", nullptr);
    EXPECT_STREQ(value->mFontName, "Helvetica");
    EXPECT_EQ(value->mSize, 13);
    EXPECT_EQ(value->mStyle, 1);
    EXPECT_EQ(value->mCachedFont, nullptr);
    EXPECT_EQ(d.findText("DialLabel", "tiny")->mSize, 8);
    const Vexmora_Shadow *button = d.findShadow("Button", nullptr);
    EXPECT_EQ(button->mXOffset, 1.0);
    EXPECT_EQ(button->mYOffset, 3.0);
    EXPECT_EQ(button->mBlurSize, 4.0);
    EXPECT_EQ(button->mColor->mAlpha, 0.65);
    EXPECT_EQ(d.findShadow("DialPointer", nullptr)->mBlurSize, 6.0);
    EXPECT_DOUBLE_EQ(d.findDimension("SpectralDisplayGridOctaveSpacing", nullptr), 1.0 / 3.0);
    const auto *panel = dynamic_cast<const Vexmora_LICE_VGradient *>(d.findColor("ValuePanel", nullptr));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->mNumStops, 2);
    EXPECT_EQ(panel->mStopPositions[1], 0.9);
    EXPECT_EQ(panel->mStopColors[1].a, 0.75);
    // Two-way gradients stand only under keys no control reads.
    for (const auto &entry : d.mColors)
        if (dynamic_cast<const Vexmora_LICE_HVGradient *>(entry.mValue))
        {
            EXPECT_TRUE(entry.mName == "Progress" || entry.mName.rfind("VU", 0) == 0) << entry.mName;
        }
}

TEST(DesignScheme, GlobalsAreBuiltFirst)
{
    EXPECT_EQ(gColorsAtStart, 59u);
    EXPECT_EQ(gDefaultAlphaAtStart, 1.0);
}

TEST(DesignScheme, EveryOwnedObjectIsDeletedOnce)
{
    auto *scheme = new DerivedScheme;
    std::set<void *> objects;
    for (const auto &e : scheme->mColors)
        objects.insert(e.mValue);
    for (const auto &e : scheme->mTexts)
        objects.insert(e.mValue);
    for (const auto &e : scheme->mShadows)
        if (e.mValue)
        {
            objects.insert(e.mValue);
            objects.insert(e.mValue->mColor);   // the shadows' colours belong to the scheme too
        }
    objects.erase(nullptr);
    ASSERT_GT(objects.size(), 50u);

    gFreedCount = 0;
    gRecording = true;
    delete scheme;
    gRecording = false;
    std::map<void *, int> freed;
    for (int i = 0; i < gFreedCount; i++)
        freed[gFreed[i]]++;
    for (void *object : objects)
        EXPECT_EQ(freed[object], 1) << object;
}
