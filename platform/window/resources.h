// The window layer's resources and menus, headless: dialog and menu resources registered from
// item lists when the program starts, and menus (HMENU) as plain data that the Win32 menu calls
// read and change. A window shows a menu as its menu bar (SetMenu, window_layer.h).
//
// Threads: main thread only (registration happens before any window exists).
#pragma once

#include "platform/window/win32_types.h"

#include <string>
#include <vector>

// ---- Dialog resources ----

enum DialogItemKind
{
    kDialogStaticText = 0,   // a left-aligned label
    kDialogComboBox,         // a drop-down list (style 3); its height is that of the open list
    kDialogCheckBox,         // a check box with its text, ticked by a click
    kDialogPushButton,
    kDialogDefaultPushButton,   // Return anywhere in the dialog presses it
    kDialogGroupBox             // a frame with a title around other items
};

// One item at its place [points from the dialog's top left].
struct DialogItem
{
    DialogItemKind kind = kDialogStaticText;
    std::string text;   // label, button or frame title (UTF-8)
    int id = -1;        // control id for WM_COMMAND and GetDlgItem; -1 none
    int x = 0, y = 0, w = 0, h = 0;
};

// Window-type flags of a dialog resource.
enum DialogFlags : unsigned
{
    kDialogFlagWindow = 4,       // a window of its own, with title and close box (every dialog here)
    kDialogFlagNoAutoSize = 8    // items keep the listed sizes instead of growing to their natural one
};

struct DialogResource
{
    int id = 0;
    std::string title;              // the window title (UTF-8)
    int width = 0, height = 0;      // the content area below any menu bar [points]
    unsigned flags = 0;             // DialogFlags
    std::vector<DialogItem> items;  // in creation order (earlier items lie below later ones)
};

// Registers a dialog resource under its id. False when the id is taken or a size is negative.
[[nodiscard]] bool RegisterDialogResource(const DialogResource &resource);
// The resource registered under id, or null.
const DialogResource *FindDialogResource(int id);

// ---- Menu resources ----

// One entry of a menu resource: a command, a separator or a submenu. Titles mark their mnemonic
// with "&" ("&File"); "&&" is a literal "&"; text after a tab is an accelerator's name.
struct MenuResourceItem
{
    std::string title;                       // UTF-8; ignored for separators
    UINT id = 0;                             // command id for WM_COMMAND; 0 for separators and submenus
    std::vector<MenuResourceItem> submenu;   // non-empty: the entry opens this submenu
    bool separator = false;
};

// Registers a menu resource (a menu bar: its entries are usually submenus). False when the id is
// taken.
[[nodiscard]] bool RegisterMenuResource(int id, const std::vector<MenuResourceItem> &items);

// ---- Menus ----
//
// A menu owns its submenus. Positions count from 0. On failure a call returns 0 (FALSE, null) or,
// where noted, -1.

HMENU CreateMenu();        // an empty menu bar
HMENU CreatePopupMenu();   // an empty menu
// Frees the menu and its submenus. FALSE for a null menu and for a menu that belongs to another
// (a submenu) or to a window (given with SetMenu; the window destroys it with itself).
[[nodiscard]] BOOL DestroyMenu(HMENU menu);
// A new menu holding a copy of the registered resource; null when none is registered under id.
HMENU SWELL_LoadMenu(int resourceId);
// A deep copy; null for a null menu.
HMENU SWELL_DuplicateMenu(HMENU menu);

int GetMenuItemCount(HMENU menu);           // -1 for a null menu
HMENU GetSubMenu(HMENU menu, int position); // null when the item opens no submenu
// The command id of the item at the position: 0 for a separator, (UINT) -1 for an item that
// opens a submenu or a position outside the menu.
UINT GetMenuItemID(HMENU menu, int position);
// Fills the fields of info that its fMask names for the item at the position (byPosition) or
// with the command id (searched in submenus too). A title is copied cut to info->cch bytes with
// its NUL, and info->cch becomes the title's length; with no buffer only the length is set.
[[nodiscard]] BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFO *info);
// Inserts a new item before the item at the position (the item count appends) or before the item
// with the command id, from the fields that info's fMask names; the menu takes over a submenu
// (FALSE when that submenu already belongs to a menu or a window).
[[nodiscard]] BOOL InsertMenuItem(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO *info);
// Removes the item at the position (MF_BYPOSITION) or the first item with the command id
// (MF_BYCOMMAND, submenus searched too) and destroys its submenu.
[[nodiscard]] BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);

// Whether a menu handle is one of the layer's live menus (for the window layer's checks).
bool IsMenu(HMENU menu);
// For the window layer's SetMenu: a window takes a menu that belongs to nothing yet (false
// otherwise) and lets go of it again.
[[nodiscard]] bool TakeMenuOwnership(HMENU menu);
void ReleaseMenuOwnership(HMENU menu);
