// IParam: one parameter of a plug-in. A typed plain value with a range, a step that the
// non-continuous kinds snap to, a shape exponent that bends the mapping to the normalised position
// 0 .. 1 that controls work with, a default, a name, a unit label, a group and display texts for
// integer values. No lock of its own: the plug-in mutex (IEffectBase) guards writers; the engine's
// loading thread reads mValue without it, which the atomic storage makes well defined.
// Numbers are printed in the C locale whatever the process locale is ("0.50", never "0,50").
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// A double that one thread writes (under the plug-in mutex) while another may read it without the
// mutex: every load and store is one whole 64-bit access. Relaxed order: the mutex orders the
// writers; a lock-free reader only needs an untorn value.
class IParamValue
{
public:
    IParamValue(double value = 0.0) : mValue(value) {}
    IParamValue(const IParamValue &other) : mValue(other.load()) {}
    IParamValue &operator=(const IParamValue &other)
    {
        store(other.load());
        return *this;
    }
    IParamValue &operator=(double value)
    {
        store(value);
        return *this;
    }
    operator double() const { return load(); }

    double load() const { return mValue.load(std::memory_order_relaxed); }
    void store(double value) { mValue.store(value, std::memory_order_relaxed); }

private:
    std::atomic<double> mValue;   // the plain value
    static_assert(std::atomic<double>::is_always_lock_free, "parameter values must be read without a lock");
};

class IParam
{
public:
    enum EParamKind
    {
        kParamNone = 0,
        kParamBool = 1,
        kParamInt = 2,
        kParamEnum = 3,
        kParamDouble = 4
    };

    static constexpr int kTextSize = 32;   // bytes of every text field, the terminating zero included
    static constexpr int kMaxDecimals = 6;

    struct DisplayText
    {
        int32_t mValue;          // the integer value the text stands for
        char mText[kTextSize];   // zero-terminated, at most 31 characters
    };

    EParamKind mKind = kParamNone;   // set by the first Init only
    IParamValue mValue = 0.0;        // current plain value
    double mMinValue = 0.0;          // minimum
    double mMaxValue = 1.0;          // maximum
    double mStepValue = 1.0;         // grid the non-double kinds snap to
    double mShapeExponent = 1.0;     // normalised = ((v - min) / (max - min))^(1 / shape); never 0
    double mDefaultValue = 0.0;      // default plain value
    int32_t mDisplayDecimals = 0;    // decimals of the display string, 0 .. 6
    char mParamName[kTextSize];      // name, zero-terminated
    char mUnitLabel[kTextSize];      // unit label shown after the value
    char mGroupName[kTextSize];      // group name
    bool mDisplayNegated = false;    // show the value negated
    bool mDisplaySigned = false;     // show a sign in front of non-zero values
    bool mAutomatable = true;        // may be automated (nothing in this program reads it)
    std::vector<DisplayText> mValueTexts;   // display texts in the order they were added

    IParam();

    // Declaration, main thread (the plug-in's constructor). Each copies name, label and group into
    // their fields (null counts as empty; longer than 31 characters is cut), sets value and
    // default to the default, clears mDisplaySigned and sets the kind only while it is still
    // kParamNone.
    // Range 0 .. 1, step 1, shape 1, decimals 0; appends the texts (0, "off") and (1, "on").
    void InitBool(const char *name, bool defaultValue, const char *label = "", const char *group = "");
    // Range 0 .. count - 1 (0 .. 1 when count is below 2), step 1, shape 1, decimals 0.
    void InitEnum(const char *name, int defaultValue, int count, const char *label = "", const char *group = "");
    // Range min .. the larger of max and min + 1, step 1, shape 1, decimals 0.
    void InitInt(const char *name, int defaultValue, int minValue, int maxValue, const char *label = "",
                 const char *group = "");
    // Range min .. the larger of max and min + step; the step as given; the shape only when it is
    // not 0 (0 keeps the current one); decimals from the step (up to 6).
    void InitDouble(const char *name, double defaultValue, double minValue, double maxValue, double step,
                    const char *label = "", const char *group = "", double shape = 1.0);

    // Appends one (value, text) record; earlier records of the same value stay and are found first.
    void SetDisplayText(int value, const char *text);
    // Stores the shape when it is not 0 (and not NaN).
    void SetShape(double shape);

    // Values. Writers hold the plug-in mutex.
    // value := min + (max - min) * n^shape, snapped to the step for every kind but kParamDouble
    // (halves away from zero), then limited to the maximum only. A position or a result that is no
    // number leaves the value unchanged.
    void SetNormalized(double normalized);
    // The normalised position of the current value / of a plain value: clamped to the range, then
    // ((v - min) / (max - min))^(1 / shape). 0 for a range of zero width (or no range at all) and
    // for a value that is no number.
    double GetNormalized() const;
    double GetNormalized(double value) const;
    // min + (max - min) * n^shape, neither rounded nor limited.
    double GetNonNormalized(double normalized) const;
    // value := v limited to [min, max], with no notification; a v that is no number is ignored.
    void SetClamped(double value);
    // The value taken as decibels, as a gain: exp(value * 0.1151292546497).
    double DBToAmp() const;
    void GetBounds(double *minValue, double *maxValue) const;

    // Texts. Any thread that holds the plug-in mutex or owns the parameter.
    // Writes the display string of a value into out (at most size - 1 characters, always
    // zero-terminated; nothing when out is null or size is 0). normalized: the value is a position
    // (mapped without snapping or limiting). withDisplayText: a record for the value truncated
    // towards zero with a non-empty text is shown as that text. Numbers are printed in full in the
    // C locale, cut to the buffer; minus zero shows as zero.
    void GetDisplayForHost(double value, bool normalized, char *out, size_t size, bool withDisplayText = true) const;
    template <size_t N>
    void GetDisplayForHost(double value, bool normalized, char (&out)[N], bool withDisplayText = true) const
    {
        GetDisplayForHost(value, normalized, out, N, withDisplayText);
    }

    // The text of the first record with that value, or "".
    const char *GetDisplayText(int value) const;
    int GetNDisplayTexts() const { return int(mValueTexts.size()); }
    // The text of record index and its value in *value (when not null); "" (value untouched) for an
    // index outside the records.
    const char *GetDisplayTextAtIdx(int index, int *value = nullptr) const;
    // Searches the records in order for one whose text equals text exactly (case-sensitive); on a
    // match stores its value and returns true, else returns false and leaves *value alone.
    [[nodiscard]] bool MapDisplayText(const char *text, int *value) const;

    const char *GetNameForHost() const { return mParamName; }
    const char *GetParamGroupForHost() const { return mGroupName; }
    // The unit label, or "" while a record with a non-empty text exists for the integer part of the
    // current value (so "off"/"on" values show no unit).
    const char *GetLabelForHost() const;

private:
    void InitCommon(const char *name, const char *label, const char *group, EParamKind kind, double defaultValue);
    const DisplayText *FindText(double value) const;   // record of the value truncated towards zero, or null
};
