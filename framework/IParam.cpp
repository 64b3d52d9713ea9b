/*
 * Declares a parameter's range and converts between its plain value, its normalised position and
 * its text. An Init call fills the range, step, shape and decimals that every later conversion
 * reads, so it has to come first. Setters work on a local copy and store into mValue once, so a
 * reader without the mutex never meets a half-finished result. Display text comes from the value's
 * records first and from number formatting otherwise.
 */
#include "framework/IParam.h"

#include "framework/TextCopy.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace
{

// The value truncated towards zero as an int, when it is one (a NaN or a value outside int has no
// integer part that a display text could carry).
[[nodiscard]] bool integerPart(double value, int *result)
{
    // Converting a double outside int's range is undefined, hence the test first. The open bounds
    // let through fractions that truncate back into range, such as 2147483647.9, and the negated
    // form also rejects NaN.
    if (!(value > double(INT32_MIN) - 1.0 && value < double(INT32_MAX) + 1.0))
        return false;
    *result = int(value);
    return true;
}

}   // namespace

IParam::IParam()
{
    mParamName[0] = mUnitLabel[0] = mGroupName[0] = '\0';
}

void IParam::InitCommon(const char *name, const char *label, const char *group, EParamKind kind, double defaultValue)
{
    // A second Init replaces range and value but keeps the first kind, and SetNormalized decides
    // by that kind whether to snap.
    if (mKind == kParamNone)
        mKind = kind;
    CopyTextCut(mParamName, sizeof mParamName, name);
    CopyTextCut(mUnitLabel, sizeof mUnitLabel, label);
    CopyTextCut(mGroupName, sizeof mGroupName, group);
    mValue = defaultValue;
    mDefaultValue = defaultValue;
    mDisplaySigned = false;
}

void IParam::InitBool(const char *name, bool defaultValue, const char *label, const char *group)
{
    InitCommon(name, label, group, kParamBool, defaultValue ? 1.0 : 0.0);
    mMinValue = 0.0;
    mMaxValue = 1.0;
    mStepValue = 1.0;
    mShapeExponent = 1.0;
    mDisplayDecimals = 0;
    SetDisplayText(0, "off");
    SetDisplayText(1, "on");
}

void IParam::InitEnum(const char *name, int defaultValue, int count, const char *label, const char *group)
{
    InitCommon(name, label, group, kParamEnum, double(defaultValue));
    mMinValue = 0.0;
    // A count of 5 gives 0 .. 4. Below 2 the maximum stays at 1, so the range never has zero
    // width.
    mMaxValue = count < 2 ? 1.0 : double(count) - 1.0;
    mStepValue = 1.0;
    mShapeExponent = 1.0;
    mDisplayDecimals = 0;
}

void IParam::InitInt(const char *name, int defaultValue, int minValue, int maxValue, const char *label,
                     const char *group)
{
    InitCommon(name, label, group, kParamInt, double(defaultValue));
    mMinValue = double(minValue);
    // In double, so that min + 1 cannot overflow.
    mMaxValue = std::fmax(double(maxValue), double(minValue) + 1.0);
    mStepValue = 1.0;
    mShapeExponent = 1.0;
    mDisplayDecimals = 0;
}

void IParam::InitDouble(const char *name, double defaultValue, double minValue, double maxValue, double step,
                        const char *label, const char *group, double shape)
{
    InitCommon(name, label, group, kParamDouble, defaultValue);
    mMinValue = minValue;
    // With minimum 0, maximum 0 and step 0.01 the maximum becomes 0.01. A NaN maximum fails the
    // comparison and is replaced in the same way.
    mMaxValue = maxValue > minValue + step ? maxValue : minValue + step;
    mStepValue = step;
    SetShape(shape);
    // Decimals from the step: one per factor of ten until the step is whole, at most six.
    double s = step;
    int decimals = 0;
    // A step of 0.25 goes 2.5, then 25, giving 2 decimals. The cap ends the loop for steps that
    // never become whole, such as a third.
    while (s != std::floor(s) && decimals < kMaxDecimals)
    {
        decimals++;
        s *= 10.0;
    }
    mDisplayDecimals = decimals;
}

void IParam::SetDisplayText(int value, const char *text)
{
    DisplayText record;
    record.mValue = value;
    CopyTextCut(record.mText, sizeof record.mText, text);
    // Growing the vector may move the records, so text pointers handed out earlier by the getters
    // do not survive this call.
    mValueTexts.push_back(record);
}

void IParam::SetShape(double shape)
{
    if (shape != 0.0 && !std::isnan(shape))
        mShapeExponent = shape;
}

void IParam::SetNormalized(double normalized)
{
    // With range 0 .. 10, shape 2 and position 0.5 this gives 2.5; an int parameter with step 1
    // then stores 3.
    double value = mMinValue + (mMaxValue - mMinValue) * std::pow(normalized, mShapeExponent);
    if (mKind != kParamDouble && mStepValue != 0.0)
        value = std::round(value / mStepValue) * mStepValue;   // std::round: halves away from zero
    if (value > mMaxValue)
        value = mMaxValue;
    // NaN arises, for instance, from a negative position with a fractional shape, and it passes
    // the maximum test above unchanged.
    if (std::isnan(value))
        return;
    mValue = value;
}

double IParam::GetNormalized() const { return GetNormalized(mValue.load()); }

double IParam::GetNormalized(double value) const
{
    const double range = mMaxValue - mMinValue;
    // Guards the division below against a zero, reversed or NaN range.
    if (!(range > 0.0) || std::isnan(value))
        return 0.0;
    if (value < mMinValue)
        value = mMinValue;
    else if (value > mMaxValue)
        value = mMaxValue;
    // Inverse of the mapping in SetNormalized: 2.5 in 0 .. 10 with shape 2 is 0.25^(1/2) = 0.5.
    const double normalized = std::pow((value - mMinValue) / range, 1.0 / mShapeExponent);
    return std::isnan(normalized) ? 0.0 : normalized;
}

double IParam::GetNonNormalized(double normalized) const
{
    return mMinValue + (mMaxValue - mMinValue) * std::pow(normalized, mShapeExponent);
}

void IParam::SetClamped(double value)
{
    // Tested first because NaN fails both comparisons below and would be stored.
    if (std::isnan(value))
        return;
    if (value < mMinValue)
        value = mMinValue;
    else if (value > mMaxValue)
        value = mMaxValue;
    mValue = value;
}

// 0 gives a gain of 1, 20 about 10 and -20 about 0.1.
double IParam::DBToAmp() const { return std::exp(mValue.load() * 0.1151292546497); }

void IParam::GetBounds(double *minValue, double *maxValue) const
{
    if (minValue)
        *minValue = mMinValue;
    if (maxValue)
        *maxValue = mMaxValue;
}

const IParam::DisplayText *IParam::FindText(double value) const
{
    int integer = 0;
    // Truncation makes everything between -1 and 1, both excluded, find the record for 0.
    if (!integerPart(value, &integer))
        return nullptr;
    for (const DisplayText &record : mValueTexts)
        if (record.mValue == integer)
            return &record;
    return nullptr;
}

void IParam::GetDisplayForHost(double value, bool normalized, char *out, size_t size, bool withDisplayText) const
{
    if (!out || size == 0)
        return;
    if (normalized)
        value = GetNonNormalized(value);

    if (withDisplayText)
    {
        // Looked up before the negation below, so records match the parameter's own value, not the
        // negated one.
        const DisplayText *record = FindText(value);
        if (record && record->mText[0])
        {
            CopyTextCut(out, size, record->mText);
            return;
        }
    }

    if (mDisplayNegated)
        value = -value;

    // std::to_chars prints in the C locale whatever the process locale is, and prints every double
    // in full (a huge value has some 309 digits before the point), so nothing depends on an int
    // conversion or on the caller's buffer size.
    char text[400];
    char *first = text;
    int decimals = mDisplayDecimals < 0 ? 0 : (mDisplayDecimals > kMaxDecimals ? kMaxDecimals : mDisplayDecimals);
    // Rounded here because to_chars would take an exact half to the even neighbour: 2.5 shows as
    // 3, not 2.
    if (decimals == 0)
        value = std::round(value);   // halves away from zero
    if (value == 0.0)
        value = 0.0;   // minus zero shows as zero
    if (decimals > 0 && mDisplaySigned && value > 0.0)
        *first++ = '+';
    const std::to_chars_result result =
        std::to_chars(first, text + sizeof(text), value, std::chars_format::fixed, decimals);
    // Counted from text, not first, so a leading plus is included: 0.5 with two decimals and a
    // sign is "+0.50", length 5.
    const size_t length = result.ec == std::errc() ? size_t(result.ptr - text) : 0;
    CopyTextCut(out, size, text, length);
}

const char *IParam::GetDisplayText(int value) const
{
    for (const DisplayText &record : mValueTexts)
        if (record.mValue == value)
            return record.mText;
    return "";
}

const char *IParam::GetDisplayTextAtIdx(int index, int *value) const
{
    if (index < 0 || index >= GetNDisplayTexts())
        return "";
    const DisplayText &record = mValueTexts[size_t(index)];
    if (value)
        *value = record.mValue;
    return record.mText;
}

bool IParam::MapDisplayText(const char *text, int *value) const
{
    if (!text)
        return false;
    for (const DisplayText &record : mValueTexts)
    {
        if (std::strcmp(record.mText, text) == 0)
        {
            if (value)
                *value = record.mValue;
            return true;
        }
    }
    return false;
}

const char *IParam::GetLabelForHost() const
{
    // Uses the same lookup as GetDisplayForHost, so the unit disappears exactly when a text
    // replaces the number.
    const DisplayText *record = FindText(mValue.load());
    return (record && record->mText[0]) ? "" : mUnitLabel;
}
