/*
 * Builds and edits a popup menu's ordered item list. The text, submenu and separator forms of
 * adding each create an item and hand it to the AddItem that takes an item pointer, so placement
 * and ownership are decided there alone. Lookups by index go through GetItem, which turns an index
 * outside the list into null for its callers to test.
 */
#include "framework/IPopupMenu.h"

IPopupMenuItem::IPopupMenuItem(const char *text, int flags) : mItemText(text ? text : ""), mItemFlags(flags) {}

IPopupMenuItem::IPopupMenuItem(const char *text, IPopupMenu *submenu) : mItemText(text ? text : ""), mChildMenu(submenu)
{
}

void IPopupMenuItem::SetChecked(bool checked)
{
    if (checked)
        mItemFlags |= kItemChecked;
    else
        mItemFlags &= ~kItemChecked;
}

IPopupMenuItem *IPopupMenu::GetItem(int index) const
{
    return (index >= 0 && index < GetNItems()) ? mMenuItems[size_t(index)].get() : nullptr;
}

const char *IPopupMenu::GetItemText(int index) const
{
    const IPopupMenuItem *item = GetItem(index);
    return item ? item->GetText() : "";
}

IPopupMenuItem *IPopupMenu::AddItem(IPopupMenuItem *item, int index)
{
    if (!item)
        return nullptr;
    // Owned before the list is touched, so the item is deleted if growing the vector throws.
    std::unique_ptr<IPopupMenuItem> owned(item);
    // Only -1 appends; with three items, -5 inserts at 0 and 7 at 3.
    if (index == -1)
        mMenuItems.push_back(std::move(owned));
    else
    {
        if (index < 0)
            index = 0;
        if (index > GetNItems())
            index = GetNItems();
        // Later items move up one index, but pointers to them stay valid because the vector holds
        // only their owners.
        mMenuItems.insert(mMenuItems.begin() + index, std::move(owned));
    }
    return item;
}

IPopupMenuItem *IPopupMenu::AddItem(const char *text, int index, int flags)
{
    return AddItem(new IPopupMenuItem(text, flags), index);
}

IPopupMenuItem *IPopupMenu::AddItem(const char *text, int index, IPopupMenu *submenu)
{
    return AddItem(new IPopupMenuItem(text, submenu), index);
}

IPopupMenuItem *IPopupMenu::AddItem(const char *text, IPopupMenu *submenu)
{
    return AddItem(new IPopupMenuItem(text, submenu), -1);
}

IPopupMenuItem *IPopupMenu::AddSeparator(int index)
{
    return AddItem(new IPopupMenuItem("", IPopupMenuItem::kItemSeparator), index);
}

void IPopupMenu::SetPrefix(int prefix)
{
    if (prefix >= 0 && prefix <= 3)
        mNumberingPrefix = prefix;
}

bool IPopupMenu::CheckItem(int index, bool checked)
{
    IPopupMenuItem *item = GetItem(index);
    if (!item)
        return false;
    item->SetChecked(checked);
    return true;
}

void IPopupMenu::CheckItemAlone(int index)
{
    // Visits the whole list, so an earlier check is cleared wherever it was.
    for (int i = 0; i < GetNItems(); i++)
        mMenuItems[size_t(i)]->SetChecked(i == index);
}

bool IPopupMenu::IsItemChecked(int index) const
{
    const IPopupMenuItem *item = GetItem(index);
    return item && item->GetChecked();
}
