/*
 * Fills a scheme with the toolkit's default look and frees what the scheme owns. The constructor
 * may run setDefaults, which appends plain numbers and flags first, then shadows, text styles and
 * colours made by the small helpers here. What a helper returns has no owner until addPointer
 * registers it, so each object made must reach a list. Several keys often share one object, and
 * the destructor relies on the owner mark to free it once. Lookups scan the lists from the front,
 * so the order of the rows below is part of their meaning.
 */
#include "Vexmora_Plugin_Common/Vexmora_UI/Vexmora_Design_Scheme.h"

#include <initializer_list>
#include <new>

// Passing true fills the table during construction, so a control built with a null scheme, which
// falls back to this object, finds its values there. The macro carries the early place in the
// start-up order that the header promises.
Vexmora_Design_Scheme DefaultDesignScheme VEXMORA_INIT_DESIGN_SCHEME(true);

Vexmora_Design_Scheme::Vexmora_Design_Scheme(bool defaults)
{
    // With false the lists stay empty and each lookup gives the caller's default until entries are
    // added.
    if (defaults)
        setDefaults();
}

Vexmora_Design_Scheme::~Vexmora_Design_Scheme()
{
    // Only the entry marked as owner deletes; the others merely repeat its pointer. The mark is
    // worked out within one list of one scheme, so registering the same object in two schemes
    // would delete it twice.
    for (const auto &entry : mColors)
        if (entry.mOwner)
            delete entry.mValue;
    // The colours made by newShadow sit in mShadowColors, which is destroyed only after this body,
    // so each shadow is deleted while its colour still exists.
    for (const auto &entry : mShadows)
        if (entry.mOwner)
            delete entry.mValue;
    for (const auto &entry : mTexts)
        if (entry.mOwner)
            delete entry.mValue;
    // The lists go after this body, flags first and texts last (the reverse of their declaration).
}

void Vexmora_Design_Scheme::addDimension(const char *name, const char *subscheme, double value)
{
    // Nothing checks for duplicates: a second entry with the same name and subscheme is stored but
    // not found, because the lookup stops at the first match. A null name becomes an empty one,
    // which no lookup can reach. The last field is false since a number owns nothing.
    mDimensions.push_back({name ? name : "", subscheme ? subscheme : "", value, false});
}

void Vexmora_Design_Scheme::addFlag(const char *name, const char *subscheme, bool value)
{
    mFlags.push_back({name ? name : "", subscheme ? subscheme : "", value, false});
}

// Returns a shadow that the caller must still register with addPointer; its colour is already
// owned by the scheme and cannot be looked up by name. Returns null when either allocation fails.
Vexmora_Shadow *Vexmora_Design_Scheme::newShadow(double red, double green, double blue, double alpha, double xOffset,
                                                 double yOffset, double blur)
{
    Vexmora_Color_Spec *color = new (std::nothrow) Vexmora_Color_Spec(red, green, blue, alpha);
    // No shadow is built around a null colour. The callers register the null result as it is, and
    // a control such as the dial tests its shadow pointer before using it.
    if (!color)
        return nullptr;
    // Stored before the shadow is made, so the colour is still freed with the scheme if the next
    // allocation fails.
    mShadowColors.emplace_back(color);
    return new (std::nothrow) Vexmora_Shadow(color, xOffset, yOffset, blur);
}

namespace {

Vexmora_Color_Spec *flat(double red, double green, double blue, double alpha)
{
    // Arguments are red, green, blue and alpha, given in this table as fractions from 0 to 1. A
    // failed allocation yields null, which addPointer accepts.
    return new (std::nothrow) Vexmora_Color_Spec(red, green, blue, alpha);
}

struct Stop
{
    Vexmora_RGBA color;
    // Place along the gradient; the rows here run from 0 at its start to at most 1.
    double position;
};

// Returns the same pointer it was given, with its own type, so a helper can create, fill and
// return a gradient in one expression. Stops are added in the order written, and a null gradient
// passes through untouched.
template <class Gradient>
Gradient *withStops(Gradient *gradient, std::initializer_list<Stop> stops)
{
    if (gradient)
        for (const Stop &stop : stops)
            gradient->addStop(stop.color, stop.position);
    return gradient;
}

// A top-to-bottom gradient of two grey levels at the same alpha.
Vexmora_Color_Spec *greyGradient(double top, double bottom, double bottomPosition, double alpha)
{
    // For example, greyGradient(0.3, 0.15, 0.9, 0.75) sets grey 0.3 at position 0 and grey 0.15 at
    // position 0.9, both with alpha 0.75.
    return withStops(new (std::nothrow) Vexmora_LICE_VGradient,
                     {{{top, top, top, alpha}, 0.0}, {{bottom, bottom, bottom, alpha}, bottomPosition}});
}

Vexmora_Color_Spec *vertical(std::initializer_list<Stop> stops)
{
    // The list refers to a temporary array that lives until the caller's full expression ends, so
    // it may be passed on but not kept.
    return withStops(new (std::nothrow) Vexmora_LICE_VGradient, stops);
}

Vexmora_Color_Spec *across(std::initializer_list<Stop> stops)
{
    return withStops(new (std::nothrow) Vexmora_LICE_HVGradient(false), stops);
}

Vexmora_Text *textStyle(int size, int style) { return new (std::nothrow) Vexmora_Text("Helvetica", size, style); }

} // namespace

// Appends without clearing. Entries added before this call therefore win over a default with the
// same name and subscheme, while those added after it lose.
void Vexmora_Design_Scheme::setDefaults()
{
    // Dimensions. Dial angles are in turns (0 up, clockwise); lengths in points.
    const struct
    {
        // A null subscheme marks the plain row of a key, and it must stand before the rows with
        // words: a word without a row falls back to the first row of the key. With "DialDiameter",
        // "small" gives 60 and "bipolar" gives 90; were the small row first, both would give 60.
        const char *name, *subscheme;
        // The dial angle is value times throw plus start: 0 lies at 0.58 turns, 0.5 at 0.58 + 0.42
        // = 1.0, straight up, and 1 at 1.42, which is 0.42. The gap of 0.16 turns is centred at
        // the bottom. The bipolar reference of 0.5 makes the indicator arc grow from the top.
        double value;
    } dimensions[] = {
        {"DialRefValue", nullptr, 0.0},
        {"DialRefValue", "bipolar", 0.5},
        {"DialStartAngle", nullptr, 0.58},
        {"DialThrowAngle", nullptr, 0.84},
        {"DialPointerRatio", nullptr, 0.6},
        {"DialTipRatio", nullptr, 1.3},
        {"DialPointerAngle", nullptr, 0.03},
        {"DialPointerAngle", "tiny", 0.1},
        {"DialPromptPadding", nullptr, 1.0},
        {"DialPromptRatio", nullptr, 0.5},
        {"SpectralDisplayFrame", nullptr, 1.0},
        {"SpectralDisplayGrid", nullptr, 1.0},
        {"SpectralDisplayTick", nullptr, 1.0},
        {"ValuePanelOutline", nullptr, 0.75},
        {"DialPointerOutline", nullptr, 0.5},
        {"DialOutline", nullptr, 1.5},
        {"DialIndicatorLineWidth", nullptr, 0.4},
        {"ButtonOutline", nullptr, 0.6},
        {"SwitchHandleOutline", nullptr, 0.6},
        {"SwitchBoxOutline", nullptr, 0.6},
        {"MatrixShadowOutline", nullptr, 1.0},
        {"MatrixOutline", nullptr, 0.6},
        {"MatrixHilite", nullptr, 1.0},
        {"MatrixShadowOutline", "round", 1.0},
        {"MatrixOutline", "round", 0.6},
        {"ProgressOutline", nullptr, 0.6},
        {"VUOutline", nullptr, 0.6},
        {"VUTick", nullptr, 1.0},
        {"VUPeakHold", nullptr, 1.0},
        {"PanelOutline", nullptr, 0.6},
        {"ValuePanelRoundness", nullptr, -1.0},
        {"ButtonRoundness", nullptr, -1.0},
        {"ButtonRoundness", "tight", 2.0},
        {"MatrixHandleRoundness", nullptr, 2.0},
        {"MatrixHandleRoundness", "round", -1.0},
        {"SwitchRoundness", nullptr, -1.0},
        {"PanelRoundnessTL", nullptr, 5.0},
        {"PanelRoundnessTR", nullptr, 5.0},
        {"PanelRoundnessBL", nullptr, 5.0},
        {"PanelRoundnessBR", nullptr, 5.0},
        {"PanelRoundnessTL", "tight", 2.0},
        {"PanelRoundnessTR", "tight", 2.0},
        {"PanelRoundnessBL", "tight", 2.0},
        {"PanelRoundnessBR", "tight", 2.0},
        {"DialDiameter", nullptr, 90.0},
        {"DialDiameter", "small", 60.0},
        {"DialDiameter", "tiny", 40.0},
        {"DialTextArea", nullptr, 25.0},
        {"ValueTextArea", nullptr, 20.0},
        {"ButtonWidth", nullptr, 100.0},
        {"ButtonHeight", nullptr, 30.0},
        {"ButtonTextPad", nullptr, 10.0},
        {"SwitchWidth", nullptr, 40.0},
        {"SwitchHeight", nullptr, 20.0},
        {"MatrixHandleSize", nullptr, 12.0},
        {"MatrixHandleGap", nullptr, 2.0},
        {"MatrixHandleSize", "round", 12.0},
        {"MatrixHandleGap", "round", 2.0},
        {"PanelWidth", nullptr, 100.0},
        {"PanelHeight", nullptr, 100.0},
        {"SpectralDisplayFreqMin", nullptr, 20.0},
        {"SpectralDisplayFreqMax", nullptr, 22050.0},
        {"SpectralDisplayDbMin", nullptr, -100.0},
        {"SpectralDisplayDbMax", nullptr, 20.0},
        {"SpectralDisplayGridOctaveSpacing", nullptr, 1.0 / 3.0},
        {"SpectralDisplayGridFreqReference", nullptr, 1000.0},
        {"SpectralDisplayGridDbSpacing", nullptr, 10.0},
        {"SpectralDisplayGridDbReference", nullptr, 0.0},
        {"MenuTriangleWidthRatio", nullptr, 0.6},
        {"MenuTriangleHeightRatio", nullptr, 0.5},
        {"SpectralCurve", nullptr, 3.0},
        {"SpectralCurveSubSample", nullptr, 1.0},
    };
    // One control may pass several words, and each key picks its own: "small bipolar" gives a
    // diameter of 60 and a reference value of 0.5. When two words both have a row, the caller's
    // order decides, so "tiny small" gives 40.
    for (const auto &d : dimensions)
        addDimension(d.name, d.subscheme, d.value);

    const struct
    {
        const char *name, *subscheme;
        bool value;
    } flags[] = {
        {"ButtonLabelMode", nullptr, false},  {"ButtonLabelMode", "label", true},
        {"DialBiPolar", nullptr, false},      {"DialBiPolar", "bipolar", true},
        {"ValueDrawTriangle", nullptr, true}, {"ValueDrawSeparator", nullptr, true},
        {"ShowUnits", nullptr, true},         {"ShowUnits", "nounits", false},
        {"ValueDrawLabel", nullptr, true},    {"VUOverlayFixedGradientBox", nullptr, false},
        {"PanelDrawOutline", nullptr, true},
    };
    // The plain false rows are needed although a missing flag also reads as false: without the
    // first "ButtonLabelMode" row, a button with no word would fall back to the "label" row and
    // get true.
    for (const auto &f : flags)
        addFlag(f.name, f.subscheme, f.value);

    // Shadows: colour, offset and blur in points.
    Vexmora_Shadow *valuePanel = newShadow(0.05, 0.05, 0.05, 0.4, 3.0, 3.0, 8.0);
    Vexmora_Shadow *dialPointer = newShadow(0.0, 0.0, 0.0, 0.5, 4.0, 4.0, 6.0);
    Vexmora_Shadow *button = newShadow(0.0, 0.0, 0.0, 0.65, 1.0, 3.0, 4.0);
    // This first registration makes "ValuePanel" the owner; "DialOutline" and "Meter" below share
    // the shadow, so a change to the object shows in all three.
    addPointer(mShadows, "ValuePanel", nullptr, valuePanel);
    addPointer(mShadows, "DialOutline", nullptr, valuePanel);
    addPointer(mShadows, "DialPointer", nullptr, dialPointer);
    addPointer(mShadows, "Button", nullptr, button);
    addPointer(mShadows, "Switch", nullptr, button);
    Vexmora_Shadow *matrix = newShadow(0.0, 0.0, 0.0, 0.5, 1.0, 2.0, 3.0);
    addPointer(mShadows, "Matrix", nullptr, matrix);
    addPointer(mShadows, "Meter", nullptr, valuePanel);
    addPointer(mShadows, "Progress", nullptr, button);
    addPointer(mShadows, "Panel", nullptr, matrix);
    // The null is found like any value and reads the same as a missing key: no shadow. Deleting it
    // has no effect.
    addPointer<Vexmora_Shadow>(mShadows, "TextBlock", nullptr, nullptr);

    // Text styles.
    Vexmora_Text *value = textStyle(13, 1), *small = textStyle(11, 1), *tiny = textStyle(8, 1);
    addPointer(mTexts, "Value", nullptr, value);
    addPointer(mTexts, "ValueLabel", nullptr, value);
    addPointer(mTexts, "DialLabel", nullptr, value);
    addPointer(mTexts, "DialValue", nullptr, value);
    // The words match those of "DialDiameter", so a single "small" or "tiny" shrinks the dial and
    // its texts together.
    addPointer(mTexts, "DialLabel", "small", small);
    addPointer(mTexts, "DialValue", "small", small);
    addPointer(mTexts, "DialLabel", "tiny", tiny);
    addPointer(mTexts, "DialValue", "tiny", tiny);
    addPointer(mTexts, "Button", nullptr, value);
    addPointer(mTexts, "TextBlock", nullptr, textStyle(12, 0));
    addPointer(mTexts, "TextBlock", "small", textStyle(10, 0));

    // Colours. The black of the frame is first registered (and owned) as the tick colour.
    Vexmora_Color_Spec *black = flat(0.0, 0.0, 0.0, 1.0);
    Vexmora_Color_Spec *light = flat(0.9, 0.9, 0.9, 1.0);
    Vexmora_Color_Spec *outline = flat(0.17, 0.17, 0.17, 1.0);
    Vexmora_Color_Spec *label = flat(0.05, 0.05, 0.05, 1.0);
    // Laid over the finished knob when the dial is grayed; the alpha of 0.6 lets the drawing
    // beneath show through.
    Vexmora_Color_Spec *inactive = flat(0.7, 0.7, 0.7, 0.6);
    Vexmora_Color_Spec *red = vertical({{{0.54, 0.0, 0.0, 1.0}, 0.0}, {{0.91, 0.0, 0.0, 1.0}, 0.6}});
    addPointer(mColors, "SpectralDisplayTick", nullptr, black);
    addPointer(mColors, "SpectralDisplayFrame", nullptr, black);
    addPointer(mColors, "SpectralDisplayGrid", nullptr, flat(0.2, 0.2, 0.2, 1.0));
    addPointer(mColors, "SpectralDisplayBackground", nullptr, flat(0.1, 0.1, 0.1, 1.0));
    addPointer(mColors, "Value", nullptr, light);
    addPointer(mColors, "ValuePanel", nullptr, greyGradient(0.3, 0.15, 0.9, 0.75));
    addPointer(mColors, "ValuePanelOutline", nullptr, outline);
    addPointer(mColors, "ValueHilite", nullptr, flat(0.75, 0.82, 0.6, 1.0));
    addPointer(mColors, "DialPointerFill", nullptr, greyGradient(0.6, 0.15, 0.9, 1.0));
    addPointer(mColors, "DialCircleFill", nullptr, greyGradient(0.3, 0.86, 0.6, 0.5));
    addPointer(mColors, "DialValue", nullptr, light);
    addPointer(mColors, "DialLabel", nullptr, label);
    addPointer(mColors, "ValueLabel", nullptr, label);
    addPointer(mColors, "DialInactiveOverlay", nullptr, inactive);
    // The dial draws both its ring and the line from centre to rim in this colour. The same key
    // also names a width and a shadow, without a clash, because each kind has its own list.
    addPointer(mColors, "DialOutline", nullptr, flat(0.0, 0.0, 0.0, 0.7));
    addPointer(mColors, "DialPointerOutline", nullptr, outline);
    addPointer(mColors, "DialIndicator", nullptr, red);
    // Not redundant with the plain row: for "red green" this row makes the first word match,
    // whereas without it the lookup would go on to green.
    addPointer(mColors, "DialIndicator", "red", red);
    addPointer(mColors, "DialIndicator", "green",
               vertical({{{0.0, 0.42, 0.0, 1.0}, 0.0}, {{0.0, 0.7, 0.0, 1.0}, 0.6}}));
    addPointer(mColors, "ButtonHandleOn", nullptr, greyGradient(0.66, 0.33, 1.0, 1.0));
    addPointer(mColors, "ButtonHandleOff", nullptr, greyGradient(0.415, 0.169, 1.0, 1.0));
    addPointer(mColors, "ButtonOutline", nullptr, black);
    addPointer(mColors, "ButtonHandleLabel", nullptr, light);
    addPointer(mColors, "ButtonBackgroundLabel", nullptr, label);
    addPointer(mColors, "ButtonInactiveOverlay", nullptr, inactive);
    addPointer(mColors, "SpectralCurve", nullptr, flat(1.0, 1.0, 1.0, 1.0));

    // Colours of controls this program does not have; the two-way gradients stand only here.
    addPointer(mColors, "Progress", nullptr, across({{{0.2, 0.4, 0.7, 1.0}, 0.0}, {{0.4, 0.6, 0.9, 1.0}, 1.0}}));
    addPointer(mColors, "ProgressOutline", nullptr, outline);
    addPointer(mColors, "ProgressBackground", nullptr, flat(0.2, 0.2, 0.2, 1.0));
    addPointer(mColors, "TextBlock", nullptr, label);
    addPointer(mColors, "SwitchHandleFill", nullptr, greyGradient(0.66, 0.33, 1.0, 1.0));
    addPointer(mColors, "SwitchHandleOutline", nullptr, black);
    addPointer(mColors, "SwitchBoxFill", nullptr, greyGradient(0.2, 0.35, 1.0, 1.0));
    addPointer(mColors, "SwitchOutline", nullptr, black);
    addPointer(mColors, "SwitchInactiveOverlay", nullptr, inactive);
    addPointer(mColors, "MatrixOutline", nullptr, black);
    addPointer(mColors, "MatrixHilite", nullptr, flat(1.0, 1.0, 1.0, 0.3));
    addPointer(mColors, "MatrixState0", nullptr, flat(0.3, 0.3, 0.3, 1.0));
    addPointer(mColors, "MatrixState1", nullptr, flat(0.8, 0.1, 0.1, 1.0));
    addPointer(mColors, "MatrixState2", nullptr, flat(0.9, 0.6, 0.1, 1.0));
    addPointer(mColors, "MatrixState3", nullptr, flat(0.1, 0.7, 0.2, 1.0));
    addPointer(mColors, "VUBackground", nullptr, flat(0.1, 0.1, 0.1, 1.0));
    addPointer(mColors, "VUOutline", nullptr, black);
    addPointer(mColors, "VU1", nullptr, across({{{0.0, 0.6, 0.0, 1.0}, 0.0}, {{0.9, 0.9, 0.0, 1.0}, 0.8}, {{0.9, 0.0, 0.0, 1.0}, 1.0}}));
    addPointer(mColors, "VU2", nullptr, across({{{0.0, 0.5, 0.6, 1.0}, 0.0}, {{0.0, 0.8, 0.9, 1.0}, 1.0}}));
    addPointer(mColors, "VUSide", nullptr, across({{{0.5, 0.5, 0.5, 1.0}, 0.0}, {{0.8, 0.8, 0.8, 1.0}, 1.0}}));
    // Each peak colour repeats the last stop of its meter's gradient, here 0.9, 0.0, 0.0 as in
    // "VU1"; change them together.
    addPointer(mColors, "VU1Peak", nullptr, flat(0.9, 0.0, 0.0, 1.0));
    addPointer(mColors, "VU2Peak", nullptr, flat(0.0, 0.8, 0.9, 1.0));
    addPointer(mColors, "VUSidePeak", nullptr, flat(0.8, 0.8, 0.8, 1.0));
    addPointer(mColors, "PanelFill", nullptr, greyGradient(0.55, 0.45, 1.0, 1.0));
    addPointer(mColors, "PanelFill", "grey", flat(0.5, 0.5, 0.5, 1.0));
    addPointer(mColors, "PanelOutline", nullptr, outline);
    // Row i holds the red, green, blue and alpha for ledKeys[i], so both arrays and the loop bound
    // must keep the same length and order.
    const double leds[7][4] = {{0.2, 0.2, 0.2, 1.0}, {0.0, 0.6, 0.0, 1.0}, {0.0, 0.8, 0.0, 1.0}, {0.6, 0.8, 0.0, 1.0},
                               {0.9, 0.8, 0.0, 1.0}, {0.9, 0.4, 0.0, 1.0}, {0.9, 0.0, 0.0, 1.0}};
    const char *ledKeys[7] = {"MatrixState0", "MatrixState1", "MatrixState2", "MatrixState3",
                              "MatrixState4", "MatrixState5", "MatrixState6"};
    // States 0 to 3 have plain rows above, so only the exact word "VU_Leds" reaches these:
    // "MatrixState0" gives grey 0.3 without it and 0.2 with it. States 4 to 6 exist only here, so
    // a lookup without the word falls back to these rows.
    for (int i = 0; i < 7; i++)
        addPointer(mColors, ledKeys[i], "VU_Leds", flat(leds[i][0], leds[i][1], leds[i][2], leds[i][3]));
}
