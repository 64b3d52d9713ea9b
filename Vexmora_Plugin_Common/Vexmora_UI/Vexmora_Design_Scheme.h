// Design schemes: the toolkit's tables of named style values. Every drawing control reads its look
// from a scheme once, in its constructor: sizes, line widths, angles, flags, text styles, colours
// (flat or gradients) and drop shadows. Each value is stored under a key such as "ButtonHeight" and
// optionally a subscheme word such as "tight"; a lookup passes a string of space-separated words
// ("small nolabel") and gets the entry of the first word that has one, otherwise the first entry
// of the key whatever its word, otherwise the caller's default.
//
// Ownership: a scheme owns every text style, colour and shadow from the first time its pointer is
// added to a list (later entries of that list with the same pointer do not own it), and deletes
// each exactly once with itself; it also owns the colours of the shadows of its default table.
// Lookups hand out the stored objects themselves: controls keep the pointers, so a scheme outlives
// every control built from it.
//
// Threads: schemes are built during start-up and read by control constructors on the main thread;
// a scheme has no lock.
#pragma once

#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_Color_Spec.h"
#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_Shadow.h"
#include "Vexmora_Plugin_Common/Vexmora_Graphics/Vexmora_Text.h"

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// One entry of a scheme.
template <class T>
struct Vexmora_Label
{
    std::string mName;        // the key; compared exactly and case-sensitively
    std::string mSubscheme;   // the subscheme word; empty for none
    T mValue;                 // a double, a bool, or a pointer to a text style, colour or shadow
    bool mOwner;              // this entry owns the object mValue points to (pointer kinds)
};

class Vexmora_Design_Scheme
{
public:
    static constexpr size_t kMaxSubschemeLength = 4095;   // [characters] considered of a subscheme string

    // Five empty lists; with setDefaults the default table of 163 entries.
    explicit Vexmora_Design_Scheme(bool setDefaults);
    virtual ~Vexmora_Design_Scheme();
    Vexmora_Design_Scheme(const Vexmora_Design_Scheme &) = delete;
    Vexmora_Design_Scheme &operator=(const Vexmora_Design_Scheme &) = delete;

    // Appends the default table in its fixed order.
    void setDefaults();

    // Append an entry; names and subscheme words are copied (null or empty: no subscheme).
    void addDimension(const char *name, const char *subscheme, double value);
    void addFlag(const char *name, const char *subscheme, bool value);
    // For mTexts, mColors and mShadows: the entry owns the object unless the list holds the same
    // pointer already. A null pointer is stored like any other.
    template <class T>
    void addPointer(std::vector<Vexmora_Label<T *>> &list, const char *name, const char *subscheme,
                    std::type_identity_t<T *> value)
    {
        bool known = false;
        for (const Vexmora_Label<T *> &entry : list)
            known = known || entry.mValue == value;
        list.push_back({name ? name : "", subscheme ? subscheme : "", value, !known});
    }

    // The value of the entry the lookup rule chooses, or defaultValue (see the file comment).
    template <class T>
    T findByName(const std::vector<Vexmora_Label<T>> &list, const char *name, const char *subscheme,
                 std::type_identity_t<T> defaultValue) const
    {
        if (!name || !*name)
            return defaultValue;
        if (subscheme && *subscheme)
        {
            const size_t length = strnlen(subscheme, kMaxSubschemeLength);
            for (size_t start = 0; start < length;)
            {
                while (start < length && subscheme[start] == ' ')
                    start++;
                size_t end = start;
                while (end < length && subscheme[end] != ' ')
                    end++;
                if (end > start)
                    for (const Vexmora_Label<T> &entry : list)
                        if (!entry.mSubscheme.empty() && entry.mName == name &&
                            entry.mSubscheme.compare(0, std::string::npos, subscheme + start, end - start) == 0)
                            return entry.mValue;
                start = end;
            }
        }
        for (const Vexmora_Label<T> &entry : list)
            if (entry.mName == name)
                return entry.mValue;
        return defaultValue;
    }

    // The five lookups as controls use them (default 0, false or null).
    double findDimension(const char *name, const char *subscheme) const
    {
        return findByName(mDimensions, name, subscheme, 0.0);
    }
    bool findFlag(const char *name, const char *subscheme) const { return findByName(mFlags, name, subscheme, false); }
    Vexmora_Text *findText(const char *name, const char *subscheme) const
    {
        return findByName(mTexts, name, subscheme, nullptr);
    }
    Vexmora_Color_Spec *findColor(const char *name, const char *subscheme) const
    {
        return findByName(mColors, name, subscheme, nullptr);
    }
    Vexmora_Shadow *findShadow(const char *name, const char *subscheme) const
    {
        return findByName(mShadows, name, subscheme, nullptr);
    }

    // The lists, in the order of their entries.
    std::vector<Vexmora_Label<Vexmora_Text *>> mTexts;
    std::vector<Vexmora_Label<Vexmora_Color_Spec *>> mColors;
    std::vector<Vexmora_Label<Vexmora_Shadow *>> mShadows;
    std::vector<Vexmora_Label<double>> mDimensions;
    std::vector<Vexmora_Label<bool>> mFlags;

private:
    // A shadow of the default table with a colour of its own, which the scheme owns.
    Vexmora_Shadow *newShadow(double red, double green, double blue, double alpha, double xOffset, double yOffset,
                              double blur);

    std::vector<std::unique_ptr<Vexmora_Color_Spec>> mShadowColors;   // colours of newShadow's shadows
};

// The default scheme: the default table, built before every other object of static storage
// duration but defaultColor and the font cache, destroyed after them (Vexmora_Color_Spec.h).
extern Vexmora_Design_Scheme DefaultDesignScheme;
