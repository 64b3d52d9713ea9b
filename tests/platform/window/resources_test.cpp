// The window layer's resources and menus, headless.
#include "platform/window/resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The command ids must not be 0, because describe() and the merge test below read an id of 0 as
// the mark of a separator.
constexpr int kMenuId = 40004;
constexpr UINT kAbout = 40005, kPreferences = 40006, kQuit = 40007;

// An id can be registered only once per process, so the static runs the registration on the first
// call and later calls just check its result. Any test can therefore come first or run alone.
void registerShellMenu()
{
    static const bool once = [] {
        std::vector<MenuResourceItem> file(3);
        file[0].title = "Preferences...";
        file[0].id = kPreferences;
        file[1].separator = true;
        file[2].title = "&Quit";
        file[2].id = kQuit;
        std::vector<MenuResourceItem> help(1);
        help[0].title = "&About";
        help[0].id = kAbout;
        std::vector<MenuResourceItem> bar(2);
        bar[0].title = "&File";
        bar[0].submenu = file;
        bar[1].title = "&Help";
        bar[1].submenu = help;
        return RegisterMenuResource(kMenuId, bar);
    }();
    ASSERT_TRUE(once);
}

// The title of the item at a position (the 1 in the call selects by position, not by command). The
// buffer starts empty, so a failed lookup is reported and still returns a valid, empty string.
std::string title(HMENU menu, int position)
{
    char buffer[64] = "";
    MENUITEMINFO info;
    info.fMask = MIIM_TYPE;
    info.dwTypeData = buffer;
    info.cch = sizeof buffer;
    EXPECT_TRUE(GetMenuItemInfo(menu, UINT(position), 1, &info));
    return buffer;
}

// The menu as text: titles, ids, separators ("-") and submenus in brackets.
std::string describe(HMENU menu)
{
    // A destroyed menu has a count of -1, so the loop does not run and the text stays empty.
    std::string text;
    for (int i = 0; i < GetMenuItemCount(menu); i++)
    {
        if (!text.empty())
            text += ", ";
        // Submenus are tested first, because GetMenuItemID gives UINT(-1) for them, which the last
        // branch would print as if it were a command id.
        if (HMENU sub = GetSubMenu(menu, i))
            text += title(menu, i) + " [" + describe(sub) + "]";
        else if (GetMenuItemID(menu, i) == 0)
            text += "-";
        else
            text += title(menu, i) + " " + std::to_string(GetMenuItemID(menu, i));
    }
    return text;
}

// Appends an empty submenu and returns it for filling. From the insertion on it belongs to bar, so
// callers must not destroy it themselves.
HMENU addSubmenu(HMENU bar, const char *name)
{
    HMENU sub = CreatePopupMenu();
    MENUITEMINFO info;
    info.fMask = MIIM_TYPE | MIIM_SUBMENU;
    // The field is a writable pointer because the same structure serves GetMenuItemInfo, which
    // writes the title through it.
    info.dwTypeData = const_cast<char *>(name);
    info.hSubMenu = sub;
    EXPECT_TRUE(InsertMenuItem(bar, UINT(GetMenuItemCount(bar)), 1, &info));
    return sub;
}

void addCommand(HMENU menu, const char *name, UINT id)
{
    MENUITEMINFO info;
    info.fMask = MIIM_TYPE | MIIM_ID;
    info.dwTypeData = const_cast<char *>(name);
    info.wID = id;
    EXPECT_TRUE(InsertMenuItem(menu, UINT(GetMenuItemCount(menu)), 1, &info));
}

TEST(MenuTest, LoadsTheResource)
{
    registerShellMenu();
    HMENU bar = SWELL_LoadMenu(kMenuId);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(describe(bar), "&File [Preferences... 40006, -, &Quit 40007], &Help [&About 40005]");
    EXPECT_EQ(GetMenuItemID(bar, 0), UINT(-1)) << "an item with a submenu";
    EXPECT_EQ(GetMenuItemID(bar, 5), UINT(-1)) << "a position outside";
    HMENU second = SWELL_LoadMenu(kMenuId);
    EXPECT_NE(second, bar) << "each load is a copy of its own";
    EXPECT_TRUE(DestroyMenu(second));
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_EQ(GetMenuItemCount(bar), -1) << "a destroyed menu is refused, not followed";
    EXPECT_EQ(SWELL_LoadMenu(12345), nullptr);
    EXPECT_FALSE(RegisterMenuResource(kMenuId, {})) << "the id is taken";
}

// The shell's merge of its menu resource into an application menu bar, step by step: insert the
// resource's first menu behind the application menu, remove its commands by id, the separators
// left at its end, and the menu itself again.
TEST(MenuTest, TheShellsMenuMergeLeavesTheApplicationBar)
{
    registerShellMenu();
    HMENU app = CreateMenu();
    addCommand(addSubmenu(app, "Brisamund"), "About Brisamund", kAbout);
    addCommand(addSubmenu(app, "Window"), "Minimize", 99);
    const std::string before = describe(app);

    // The merge works on a duplicate, so app stays as it was and describe(app) remains the text to
    // compare with at the end.
    HMENU bar = SWELL_DuplicateMenu(app);
    HMENU loaded = SWELL_LoadMenu(kMenuId);
    // The last menu of the resource, Help, is left out: with two menus the loop runs for i = 0
    // only.
    for (int i = 0; i < GetMenuItemCount(loaded) - 1; i++)
    {
        MENUITEMINFO info;
        info.fMask = MIIM_TYPE | MIIM_SUBMENU;
        // A named string, because info keeps a pointer into it until InsertMenuItem has run.
        const std::string name = title(loaded, i);
        info.dwTypeData = const_cast<char *>(name.c_str());
        // The original submenu belongs to loaded and a submenu can have only one owner, so a
        // duplicate is inserted instead.
        info.hSubMenu = SWELL_DuplicateMenu(GetSubMenu(loaded, i));
        // For i = 0 this is position 1, behind the application menu at 0; Window moves from 1 to
        // 2.
        ASSERT_TRUE(InsertMenuItem(bar, UINT(i + 1), 1, &info));
    }
    EXPECT_EQ(describe(bar), "Brisamund [About Brisamund 40005], &File [Preferences... 40006, -, &Quit 40007], "
                             "Window [Minimize 99]");
    // This handle is usable only until the item at position 1 is deleted below.
    HMENU file = GetSubMenu(bar, 1);
    EXPECT_TRUE(DeleteMenu(file, kQuit, MF_BYCOMMAND));
    EXPECT_TRUE(DeleteMenu(file, kPreferences, MF_BYCOMMAND));
    // Going backwards keeps the remaining positions valid, and the loop stops at the first item
    // that is not a separator. Here one separator is left: i = 0 is deleted, then i = -1 ends the
    // loop.
    for (int i = GetMenuItemCount(file) - 1; i >= 0 && GetMenuItemID(file, i) == 0; i--)
        EXPECT_TRUE(DeleteMenu(file, UINT(i), MF_BYPOSITION));
    EXPECT_EQ(GetMenuItemCount(file), 0);
    EXPECT_TRUE(DeleteMenu(bar, 1, MF_BYPOSITION));
    EXPECT_EQ(describe(bar), before);

    // By command, submenus are searched too; a command that is not there fails.
    EXPECT_TRUE(DeleteMenu(bar, 99, MF_BYCOMMAND));
    EXPECT_EQ(describe(bar), "Brisamund [About Brisamund 40005], Window []");
    EXPECT_FALSE(DeleteMenu(bar, 99, MF_BYCOMMAND));
    EXPECT_FALSE(DeleteMenu(bar, 7, MF_BYPOSITION));
    for (HMENU m : {app, bar, loaded})
        EXPECT_TRUE(DestroyMenu(m));
}

TEST(MenuTest, ItemInfoAndOwnership)
{
    HMENU menu = CreatePopupMenu();
    // 13 bytes: three letters, two for the accented one and eight for the rest. The space after
    // \xA9 also ends the hex escape, which a letter from a to f would have continued.
    addCommand(menu, "Caf\xC3\xA9 au lait", 7);
    MENUITEMINFO info;
    info.fMask = MIIM_TYPE | MIIM_ID | MIIM_STATE;
    EXPECT_TRUE(GetMenuItemInfo(menu, 7, 0, &info)) << "by command";
    EXPECT_EQ(info.cch, 13u) << "without a buffer: the title's length";
    EXPECT_EQ(info.wID, 7u);
    EXPECT_EQ(info.fState, MFS_ENABLED);
    // Five bytes hold four and the terminator. Four would end in the middle of the two-byte
    // letter, so the title is cut to three.
    char small[5] = "####";
    info.dwTypeData = small;
    info.cch = 5;
    EXPECT_TRUE(GetMenuItemInfo(menu, 0, 1, &info));
    EXPECT_STREQ(small, "Caf") << "cut before the two bytes of the accented letter";
    EXPECT_FALSE(GetMenuItemInfo(menu, 1, 1, &info));

    // A separator and a grayed, checked item.
    MENUITEMINFO separator;
    separator.fMask = MIIM_TYPE;
    separator.fType = MFT_SEPARATOR;
    EXPECT_TRUE(InsertMenuItem(menu, 0, 1, &separator));
    MENUITEMINFO flagged;
    flagged.fMask = MIIM_TYPE | MIIM_ID | MIIM_STATE;
    flagged.dwTypeData = const_cast<char *>("Flagged");
    flagged.wID = 8;
    flagged.fState = MFS_GRAYED | MFS_CHECKED;
    EXPECT_TRUE(InsertMenuItem(menu, 7, 0, &flagged)) << "before the item with command 7";
    EXPECT_EQ(describe(menu), "-, Flagged 8, Caf\xC3\xA9 au lait 7");
    MENUITEMINFO state;
    state.fMask = MIIM_STATE;
    EXPECT_TRUE(GetMenuItemInfo(menu, 8, 0, &state));
    EXPECT_EQ(state.fState, MFS_GRAYED | MFS_CHECKED);

    // A submenu has one owner: a second insertion and its own destruction are refused.
    HMENU bar = CreateMenu();
    HMENU sub = addSubmenu(bar, "Sub");
    MENUITEMINFO again;
    again.fMask = MIIM_TYPE | MIIM_SUBMENU;
    again.dwTypeData = const_cast<char *>("Again");
    again.hSubMenu = sub;
    // Refused because sub already belongs to bar; the same structure is then reused with another
    // submenu.
    EXPECT_FALSE(InsertMenuItem(menu, 0, 1, &again));
    again.hSubMenu = menu;
    EXPECT_FALSE(InsertMenuItem(menu, 0, 1, &again)) << "a menu inside itself";
    EXPECT_FALSE(DestroyMenu(sub));
    // Stands in for a window taking the menu: a second taker is refused, and so is destruction,
    // until the ownership is released.
    EXPECT_TRUE(TakeMenuOwnership(menu));
    EXPECT_FALSE(TakeMenuOwnership(menu));
    EXPECT_FALSE(DestroyMenu(menu)) << "a window's menu";
    ReleaseMenuOwnership(menu);
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(sub)) << "the submenu went with its owner";
}

TEST(DialogResourceTest, RegistersOnceWithValidSizes)
{
    DialogResource resource;
    resource.id = 41001;
    resource.title = "Test";
    resource.width = 100;
    resource.height = 50;
    resource.items.push_back(DialogItem{kDialogPushButton, "OK", 1, 10, 10, 50, 20});
    EXPECT_TRUE(RegisterDialogResource(resource));
    EXPECT_FALSE(RegisterDialogResource(resource)) << "the id is taken";
    // A fresh id, so that the negative width is the only reason left for refusing the resource.
    resource.id = 41002;
    resource.width = -1;
    EXPECT_FALSE(RegisterDialogResource(resource));
    // A fatal check, because the next line dereferences the result.
    ASSERT_NE(FindDialogResource(41001), nullptr);
    EXPECT_EQ(FindDialogResource(41001)->items.size(), 1u);
    EXPECT_EQ(FindDialogResource(41002), nullptr);
}

} // namespace
