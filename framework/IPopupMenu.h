// IPopupMenu: the platform-neutral description of a popup menu: an ordered list of items, each
// with a text, flags and an optional submenu, a numbering style and the item the user chose. The
// graphics host builds one from a parameter's display texts; the editor view turns it into a
// platform menu and writes the choice back into it. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

class IPopupMenu;

class IPopupMenuItem
{
public:
    enum Flags
    {
        kNoFlags = 0,
        kItemDisabled = 1,    // shown disabled
        kItemTitle = 2,       // a title, shown indented
        kItemChecked = 4,     // shown checked
        kItemSeparator = 8    // a separator line
    };

    // A null text counts as empty.
    explicit IPopupMenuItem(const char *text, int flags = kNoFlags);
    IPopupMenuItem(const char *text, IPopupMenu *submenu);

    const char *GetText() const { return mItemText.c_str(); }
    IPopupMenu *GetSubmenu() const { return mChildMenu; }
    int GetFlags() const { return mItemFlags; }
    bool GetEnabled() const { return !(mItemFlags & kItemDisabled); }
    bool GetChecked() const { return (mItemFlags & kItemChecked) != 0; }
    bool GetIsTitle() const { return (mItemFlags & kItemTitle) != 0; }
    bool GetIsSeparator() const { return (mItemFlags & kItemSeparator) != 0; }

    void SetChecked(bool checked);

private:
    std::string mItemText;             // the item's title
    IPopupMenu *mChildMenu = nullptr;  // submenu, not owned; null when none
    int mItemFlags = kNoFlags;         // Flags bit set
};

class IPopupMenu
{
public:
    IPopupMenu() = default;
    ~IPopupMenu() = default;   // deletes every item; submenus are not deleted
    IPopupMenu(const IPopupMenu &) = delete;
    IPopupMenu &operator=(const IPopupMenu &) = delete;

    // The item, or null for an index outside the list.
    IPopupMenuItem *GetItem(int index) const;
    // The item's text; "" for an index outside the list.
    const char *GetItemText(int index) const;
    int GetNItems() const { return int(mMenuItems.size()); }

    // Index -1 appends; any other index inserts at the index clamped to 0 .. item count. The menu
    // owns the item from now on. Returns the item; null (nothing added) for a null item.
    IPopupMenuItem *AddItem(IPopupMenuItem *item, int index = -1);
    // A new item with that text and flags and no submenu, placed as above.
    IPopupMenuItem *AddItem(const char *text, int index = -1, int flags = IPopupMenuItem::kNoFlags);
    // A new item with that text and submenu and no flags, placed as above / appended.
    IPopupMenuItem *AddItem(const char *text, int index, IPopupMenu *submenu);
    IPopupMenuItem *AddItem(const char *text, IPopupMenu *submenu);
    // A new item with an empty text and kItemSeparator, placed as above.
    IPopupMenuItem *AddSeparator(int index = -1);

    // Numbering of the items from 1: 0 none, 1, 2, 3 at least that many digits, zero-padded,
    // followed by ": ". Any other value leaves the prefix unchanged.
    void SetPrefix(int prefix);
    int GetPrefix() const { return mNumberingPrefix; }

    // Sets or clears kItemChecked of that item; false when there is no such item.
    [[nodiscard]] bool CheckItem(int index, bool checked);
    // kItemChecked on that item only (cleared on all when the index is outside the list).
    void CheckItemAlone(int index);
    // Whether that item is checked; false outside the list.
    bool IsItemChecked(int index) const;

    int GetChosenItemIdx() const { return mChosenIndex; }
    void SetChosenItemIdx(int index) { mChosenIndex = index; }

    int mChosenIndex = -1;   // index of the chosen item in this menu, -1 none; written by the editor view

private:
    int mNumberingPrefix = 0;                                // 0 .. 3
    std::vector<std::unique_ptr<IPopupMenuItem>> mMenuItems; // owned, in menu order
};
