/*
 * Keeps the registered dialog and menu resources in two maps and builds, searches and edits menus
 * as trees of plain items. Live menus are listed in one set, and a call that takes a menu handle
 * looks it up there before following it. SWELL_LoadMenu turns a registered item list into a fresh
 * tree, and later calls work on that tree, not on the registration. The owned flag ties a menu to
 * one parent menu or window: an owned menu can be neither destroyed directly nor given to a second
 * owner.
 */
#include "platform/window/resources.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <unordered_set>

// A menu: its items in order. Each item owns its submenu.
struct HMENU__
{
    struct Item
    {
        std::string title;         // UTF-8, mnemonic marks kept
        UINT id = 0;               // command id
        UINT type = MFT_STRING;    // MFT_STRING or MFT_SEPARATOR
        UINT state = MFS_ENABLED;  // MFS_* bits
        HMENU submenu = nullptr;   // owned
    };
    std::vector<Item> items;
    bool bar = false;     // made by CreateMenu (a menu bar)
    bool owned = false;   // a submenu of another menu, or a window's menu bar
};

namespace {

std::map<int, DialogResource> &dialogs()
{
    static std::map<int, DialogResource> registered;
    return registered;
}

std::map<int, std::vector<MenuResourceItem>> &menus()
{
    static std::map<int, std::vector<MenuResourceItem>> registered;
    return registered;
}

// Every live menu, so that a stale or foreign handle is refused instead of followed.
std::unordered_set<HMENU> &liveMenus()
{
    static std::unordered_set<HMENU> live;
    return live;
}

HMENU newMenu(bool bar)
{
    HMENU menu = new (std::nothrow) HMENU__;
    if (!menu)
        return nullptr;
    menu->bar = bar;
    liveMenus().insert(menu);
    return menu;
}

// Taking the menu out of the live set comes first: it doubles as the check that the handle is
// still live, so a null or already freed menu ends the call. Submenus are freed before the menu
// that holds their handles.
void freeMenu(HMENU menu)
{
    if (!menu || !liveMenus().erase(menu))
        return;
    for (HMENU__::Item &item : menu->items)
        freeMenu(item.submenu);
    delete menu;
}

// Entries with a submenu drop their id and keep 0; for a separator both id and submenu are
// ignored. The top menu is left unowned, the nested ones are marked as owned.
HMENU fromResource(const std::vector<MenuResourceItem> &items, bool bar)
{
    HMENU menu = newMenu(bar);
    if (!menu)
        return nullptr;
    for (const MenuResourceItem &entry : items)
    {
        HMENU__::Item item;
        item.title = entry.title;
        if (entry.separator)
            item.type = MFT_SEPARATOR;
        else if (!entry.submenu.empty())
        {
            item.submenu = fromResource(entry.submenu, false);
            if (item.submenu)
                item.submenu->owned = true;
        }
        else
            item.id = entry.id;
        menu->items.push_back(std::move(item));
    }
    return menu;
}

HMENU duplicate(HMENU menu)
{
    HMENU copy = newMenu(menu->bar);
    if (!copy)
        return nullptr;
    for (const HMENU__::Item &item : menu->items)
    {
        HMENU__::Item c = item;
        // The item copy still holds the original's submenu handle; it must be replaced with a
        // copy, or two menus would free the same submenu.
        c.submenu = item.submenu ? duplicate(item.submenu) : nullptr;
        if (c.submenu)
            c.submenu->owned = true;
        copy->items.push_back(std::move(c));
    }
    return copy;
}

// The menu and position of the first item with the command id, searched depth first.
[[nodiscard]] bool findCommand(HMENU menu, UINT id, HMENU *owner, size_t *position)
{
    for (size_t i = 0; i < menu->items.size(); i++)
    {
        const HMENU__::Item &item = menu->items[i];
        // An item that opens a submenu is passed over itself, whatever its id, and its contents
        // are searched before the next item. With duplicate ids the earliest in this order wins.
        if (!item.submenu && item.id == id)
        {
            *owner = menu;
            *position = i;
            return true;
        }
        if (item.submenu && findCommand(item.submenu, id, owner, position))
            return true;
    }
    return false;
}

// The item that a position or command names, or null.
HMENU__::Item *locate(HMENU menu, UINT item, bool byPosition, HMENU *owner = nullptr, size_t *position = nullptr)
{
    if (!IsMenu(menu))
        return nullptr;
    HMENU where = menu;
    size_t at = item;
    // By position only the given menu is looked at; by command the search may end in a submenu, so
    // DeleteMenu needs the owner and position handed back here.
    if (!byPosition && !findCommand(menu, item, &where, &at))
        return nullptr;
    if (at >= where->items.size())
        return nullptr;
    if (owner)
        *owner = where;
    if (position)
        *position = at;
    return &where->items[at];
}

} // namespace

bool RegisterDialogResource(const DialogResource &resource)
{
    if (resource.width < 0 || resource.height < 0)
        return false;
    // emplace leaves an existing entry as it is and reports false, so the first registration of an
    // id stands.
    return dialogs().emplace(resource.id, resource).second;
}

const DialogResource *FindDialogResource(int id)
{
    const auto found = dialogs().find(id);
    // The pointer goes into the map itself. It stays valid through later registrations, as
    // std::map does not move its entries and none are erased here.
    return found == dialogs().end() ? nullptr : &found->second;
}

bool RegisterMenuResource(int id, const std::vector<MenuResourceItem> &items)
{
    return menus().emplace(id, items).second;
}

bool IsMenu(HMENU menu) { return menu && liveMenus().count(menu) > 0; }

HMENU CreateMenu() { return newMenu(true); }
HMENU CreatePopupMenu() { return newMenu(false); }

BOOL DestroyMenu(HMENU menu)
{
    if (!IsMenu(menu) || menu->owned)
        return 0;
    freeMenu(menu);
    return 1;
}

HMENU SWELL_LoadMenu(int resourceId)
{
    const auto found = menus().find(resourceId);
    return found == menus().end() ? nullptr : fromResource(found->second, true);
}

HMENU SWELL_DuplicateMenu(HMENU menu) { return IsMenu(menu) ? duplicate(menu) : nullptr; }

int GetMenuItemCount(HMENU menu) { return IsMenu(menu) ? int(menu->items.size()) : -1; }

HMENU GetSubMenu(HMENU menu, int position)
{
    const HMENU__::Item *item = position < 0 ? nullptr : locate(menu, UINT(position), true);
    return item ? item->submenu : nullptr;
}

UINT GetMenuItemID(HMENU menu, int position)
{
    const HMENU__::Item *item = position < 0 ? nullptr : locate(menu, UINT(position), true);
    if (!item || item->submenu)
        return UINT(-1);
    return item->type == MFT_SEPARATOR ? 0 : item->id;
}

BOOL GetMenuItemInfo(HMENU menu, UINT position, BOOL byPosition, MENUITEMINFO *info)
{
    const HMENU__::Item *item = info ? locate(menu, position, byPosition != 0) : nullptr;
    if (!item)
        return 0;
    if (info->fMask & MIIM_ID)
        info->wID = item->id;
    if (info->fMask & MIIM_STATE)
        info->fState = item->state;
    if (info->fMask & MIIM_SUBMENU)
        info->hSubMenu = item->submenu;
    if (info->fMask & MIIM_TYPE)
    {
        info->fType = item->type;
        const std::string title = item->type == MFT_SEPARATOR ? std::string() : item->title;
        if (info->dwTypeData && info->cch > 0)
        {
            // One byte is kept for the NUL. With "né" (3 bytes) and cch 3, n starts at 2, which
            // would split the é; the loop steps back to 1 and only "n" is copied.
            size_t n = std::min<size_t>(title.size(), info->cch - 1);
            while (n > 0 && n < title.size() && (static_cast<unsigned char>(title[n]) & 0xC0) == 0x80)
                n--;   // never inside a UTF-8 character
            std::memcpy(info->dwTypeData, title.data(), n);
            info->dwTypeData[n] = '\0';
        }
        // The full title length is returned even after a cut, so a caller can ask without a buffer
        // first and then come back with length + 1 bytes.
        info->cch = UINT(title.size());
    }
    return 1;
}

BOOL InsertMenuItem(HMENU menu, UINT position, BOOL byPosition, const MENUITEMINFO *info)
{
    if (!IsMenu(menu) || !info)
        return 0;
    HMENU where = menu;
    size_t at = position;
    // A position past the end is clamped and appends: UINT(-1) in a menu of three items inserts at
    // 3.
    if (byPosition)
        at = std::min<size_t>(position, menu->items.size());
    else if (!findCommand(menu, position, &where, &at))
        return 0;
    HMENU__::Item item;
    if (info->fMask & MIIM_TYPE)
    {
        item.type = info->fType & MFT_SEPARATOR;
        if (item.type != MFT_SEPARATOR && info->dwTypeData)
            item.title = info->dwTypeData;
    }
    if (info->fMask & MIIM_ID)
        item.id = info->wID;
    if (info->fMask & MIIM_STATE)
        item.state = info->fState;
    if (info->fMask & MIIM_SUBMENU)
    {
        // A submenu can have one owner only, and never contain its owner.
        if (info->hSubMenu && (!IsMenu(info->hSubMenu) || info->hSubMenu->owned || info->hSubMenu == menu))
            return 0;
        item.submenu = info->hSubMenu;
        if (item.submenu)
            item.submenu->owned = true;
    }
    where->items.insert(where->items.begin() + std::ptrdiff_t(at), std::move(item));
    return 1;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags)
{
    HMENU owner = nullptr;
    size_t at = 0;
    if (!locate(menu, position, (flags & MF_BYPOSITION) != 0, &owner, &at))
        return 0;
    // The handle is read before erase destroys the item. freeMenu is used because DestroyMenu
    // refuses a menu marked as owned, as submenus are.
    HMENU submenu = owner->items[at].submenu;
    owner->items.erase(owner->items.begin() + std::ptrdiff_t(at));
    freeMenu(submenu);
    return 1;
}

bool TakeMenuOwnership(HMENU menu)
{
    if (!IsMenu(menu) || menu->owned)
        return false;
    menu->owned = true;
    return true;
}

void ReleaseMenuOwnership(HMENU menu)
{
    if (IsMenu(menu))
        menu->owned = false;
}
